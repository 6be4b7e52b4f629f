#pragma once

// One scene of a content: its elements and element groups, keyframe tracks,
// property bag, script context and the object pools that hold all of them.
//
// Threads: a scene is built (scripts, scene file, set-up) by the content
// loader thread while it is not yet current, and afterwards used on the main
// thread only; nothing locks. Names are interned texts (HoStringTable.h) and
// compare by pointer.
//
// Ownership: everything a scene file creates lives in the scene's pools and
// is freed with them (unload, destructor), never one by one. Elements and
// groups handed to addElement / addGroup (tests, clones) are owned by the
// scene as well and deleted with it.

#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/EArray.h"
#include "Framework/ENamedArray.h"
#include "Framework/EProducer.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"
#include "Framework/KVector2.h"

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementProperty.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoScriptFunction.h"

class ESceneLoader;
class HoBinarySaveArchive;
class HoContent;
class HoInventoryItem;
class HoAnimatedImage;
class HoSceneImage;
class HoTexture;
class HoXmlSaveArchive;
class HoScriptClosure;
class HoScriptContext;
class HoScriptFunction;
class HoScriptHost;
class HoSceneCamera;
class HoVideo;
class KWindow;

// The scene's record of one task name, whose state text the hint and task
// list read: one digit per task state, the task's at 0 and its sub-task i's
// at i + 1.
struct ETaskInfo {
    const char* name = nullptr;
    std::string stateText;
    // One digit per position of stateText: '1' keeps that position out of
    // the hints. Missing digits count as '0'.
    std::string noHintText;
    // The scene the task leads to, or null (not owned).
    HoScene* targetScene = nullptr;
    // The inventory items the task needs, in order (not owned).
    EArray<HoInventoryItem*> items;

    // The sort key of a scene's records: 1 without target scene, 2 for a
    // target with a parent, 3 for a top-level target.
    int32_t getSceneRank() const;
};

// What a search for pending tasks found: the nearest scene with something to
// do, its depth in locations crossed (1 for the scene searched first), and
// the target scene of the record the search started from. `stamp` marks the
// lists one search has visited; newSearch gives each search its own.
struct ETaskSearchResult {
    HoScene* scene = nullptr;
    int32_t depth = 0;
    HoScene* target = nullptr;
    uint32_t stamp = 0;

    static ETaskSearchResult newSearch();
};

// A scene's task records, found by interned task name. Owns nothing (the
// scene deletes the records). Main thread only.
class ETaskInfoList : public ENamedArray<ETaskInfo*> {
public:
    // Searches from the target of every record whose target is top-level and
    // whose task is enabled ('2' first), and keeps the nearest result (the
    // first on ties) with that record's target.
    ETaskSearchResult findNearestPending();
    // Searches `scene` at `depth` (result depth depth + 1) and the scenes its
    // records lead to: zoom and sub scenes at the same depth, other locations
    // one deeper unless `topLevelOnly`. Each list is searched once per
    // search (result.stamp); a result no deeper than this level ends it.
    static void searchPending(ETaskSearchResult& result, HoScene* scene, int32_t depth, bool topLevelOnly);

    // The stamp of the last search that visited this list.
    uint32_t searchStamp = 0;
};

// What the scene file names for an element's media (videos, Spine skeletons,
// shaders), kept as read so that nothing of the file is lost. The reader also
// gives the element its video, its Spine object (loaded at its first lock)
// and its shader.
struct HoSceneMediaRecord {
    enum Kind : int32_t { kVideo, kSpine, kShader };
    ESceneElement* element = nullptr;
    Kind kind = kVideo;
    // Data paths: the video, the Spine atlas and JSON, the shader
    // description.
    std::string path;
    std::string secondPath;
};

// A hook run around a scene's draw (pre-render and post-render lists):
// false from a pre-render hook leaves the scene undrawn in that frame, from a
// post-render hook skips the hooks after it. Hooks are linked into the
// scene's lists and not owned by it.
class HoSceneRenderHook {
public:
    virtual ~HoSceneRenderHook() = default;
    virtual bool run(HoScene* scene, float alpha) = 0;
};

// The main-menu record of the scene "main_menu".
struct HoSceneMainMenu {
    int32_t first = 0;
    int32_t second = 0;
    bool leaving = false;
};

// Nested scene files a load may read through "L" records.
constexpr int32_t kSceneFileMaxDepth = 8;
// The longest "$" variable name of an element (the '$' included).
constexpr int32_t kSceneElementVariableMax = 63;
// The longest base name of a Spine element.
constexpr int32_t kSpineBaseNameMax = 99;

class HoScene : public ERenderable {
public:
    // `content` may be null (tests, tools): content services are then absent.
    explicit HoScene(HoScenePlayer* player = nullptr);
    ~HoScene() override;
    HoScene(const HoScene&) = delete;
    HoScene& operator=(const HoScene&) = delete;

    // ---- virtual operations, in table order ----
    // One logic step.
    void tick() override;
    // draw(alpha, root group, with camera).
    void render(float alpha) override;
    float getDepth() override { return 0.0f; }
    // The built-in value of an interned property name ("name", "local_name",
    // "parent_scene", "main_group", "z_index"; "scale", "x" and "y" from the
    // camera once set-up made it) or null.
    virtual EValue* getProperty(const char* name);
    // "#lock_on_open" is the number 1.
    virtual bool isLockedOnOpen();
    // Reads the scene file, merges a zoom sub-scene, resolves parents and
    // builds the update order. The load stages of the content's families
    // call it (HoSceneFamilies::runStages), which mark the scene loaded.
    virtual void load();
    // Frees what the scene holds and leaves an empty scene with a new script
    // context, ready to load again.
    virtual void unload();
    virtual void afterLoad() {}
    // Reads "%s/%s.scene" (folder, name; both interned) into the scene,
    // adding to what it holds. A name with '/' is a path relative to the
    // folder. A missing file changes nothing.
    virtual void loadSceneFile(const char* folder, const char* name);
    // Reads the records of a loaded scene-file buffer into the scene as
    // loadSceneFile does; `folder` (interned) is where relative paths point,
    // `label` names the data in log lines.
    void readSceneData(ESceneLoader& loader, const char* folder, const char* label);
    virtual void setup();
    virtual void setupLate() {}
    // Run after the scripts' init stage for interactive hidden-object scenes.
    virtual void layoutHook() {}
    virtual void lockResources();
    virtual void unlockResources();
    // Loads a lazily loaded scene family (for lazily loaded contents only)
    // and lets it go again: the content's families do it
    // (HoSceneFamilies::load, unload).
    virtual void loadFamily();
    virtual void unloadFamily();
    virtual void lockOnOpen();
    virtual void unlockOnClose();
    virtual void reserved19(void*, void*) {}
    // Samples the keyframe tracks (only those of changed elements when
    // `changedOnly`).
    virtual void updateTracks(bool changedOnly);
    virtual void updateAllTracks() { updateTracks(false); }
    // Stable sorts of the element array: by depth, by base area.
    virtual void sortElements();
    virtual void sortElementsBySize();
    // The input step of the scene that takes input in this logic step: finds
    // the element under the pointer and fills the content's click state.
    // True when the scene took the pointer.
    virtual bool processInput();
    // Marks the elements a held item or hidden-object item can be used on.
    virtual void updateHoverStates();
    // The hint search's question to scene kinds that answer it themselves:
    // true when the scene added its hint candidates to `candidates`. Plain
    // scenes answer false and the search evaluates their handler list.
    virtual bool queryHint(EArray<ESceneElement*>& candidates);
    virtual void onEnter();
    virtual void onEntered();
    virtual void onLeaving();
    virtual void onLeave();
    virtual void onOpen();
    virtual void onOpened();
    virtual void onClose();
    virtual void onClosed();
    // The "hud" scene's layer, drawn in place of its "inventory_background"
    // (HoScene_hud.cpp): the inventory strip with its counters, or the
    // current hidden-object scene's list, then the picking animations.
    virtual void drawHud();
    // The parent scene's item when there is a parent, else null here (the
    // content answers for scenes without a parent).
    virtual HoInventoryItem* findInventoryItem(const char* name);
    virtual void draw(float alpha, ESceneGroup* group, bool applyCamera);
    // The scene's saved state through a binary or an XML save archive, one
    // routine per form for both directions: what play changed (marked
    // elements, changed variables, tasks, signals, changed groups), moved by
    // the handlers the saved-game code installs (installSaveHandlers). Kinds
    // call these first, then move their own state. Without handlers, true
    // and nothing moved. The archives are the saved-game layer's: this layer
    // only hands them on, so it names them without their definitions.
    virtual bool serializeBinary(HoBinarySaveArchive& archive);
    virtual bool serializeXml(HoXmlSaveArchive& archive);
    struct SaveHandlers {
        bool (*binary)(HoScene& scene, HoBinarySaveArchive& archive) = nullptr;
        bool (*xml)(HoScene& scene, HoXmlSaveArchive& archive) = nullptr;
    };
    static void installSaveHandlers(const SaveHandlers& handlers);
    // Adds every element's assets to `assets`, in element order.
    virtual void collectAssets(EArray<const char*>& assets);

    // ---- a kind's own round, for the HUD, the tasks and the hints ----
    // The list of objects to find, drawn by the HUD while the scene is the
    // current one; a scene without one draws nothing.
    virtual void drawItemList() {}
    // One tick of that list, when the inventory bar steps it instead of its
    // strip (an interactive hidden-object scene's row).
    virtual void updateItemList() {}
    // Binds the pieces a scene (this one or one below it) holds for this
    // scene's list; setup calls it on the nearest interactive hidden-object
    // scene above a scene.
    virtual void bindIhoPieces(HoScene* /*scene*/) {}
    // A round of the scene's game has begun and is not over; a scene without
    // a game has none.
    virtual bool isRoundStarted() const { return false; }
    // The scene's game is over; a scene without a game has none to finish.
    virtual bool isRoundFinished() const { return true; }
    // Called by an element's draw before anything of the element is drawn:
    // a kind that draws a layer of its own at the depth of one of its
    // elements (the strings of a puzzle) draws it here. Plain scenes draw
    // nothing.
    virtual void drawBeforeElement(ESceneElement* /*element*/, float /*alpha*/) {}
    // The objects of the round still to be found; a scene without a round
    // has none.
    virtual int32_t objectsLeftToFind() const { return 0; }
    // Finds one of the round's remaining objects at random, as a hint
    // would; a scene without a round has nothing to find.
    virtual void findRemainingObject() {}

    // ---- identity ----
    // Sets the interned name (and local name), the folder and the self value.
    void initialize(const char* name, const char* folder);
    // Sets the local name and the full name ("%s_%s" of the parent's full
    // name and the local name, or the local name).
    void setNames(const char* localName, HoScene* parent);
    // The content that plays the scene (null in tests without one), as the
    // scene model sees it, and itself.
    HoScenePlayer* player() const { return m_player; }
    HoContent* content() const { return m_player != nullptr ? m_player->content() : nullptr; }
    // The outermost scene along the parent links.
    HoScene* getRootScene();

    // ---- lookups ----
    // The element or group of that name (looked up among interned names,
    // without adding), or null. findElement loads a lazily loaded family
    // first.
    ESceneElement* findElement(const char* name);
    ESceneGroup* findGroup(const char* name);
    // The first element of that interned name, without loading anything.
    ESceneElement* findLoadedElement(const char* name) const;
    // The texture of the named element's picture, or null.
    HoTexture* getElementTexture(const char* name);
    // "#e_forced_pointer" truncated when it is a number, else -1.
    int32_t getForcedPointer();
    // False when "#no_inventory" is a non-zero number or is not bound.
    bool isInventoryEnabled();
    bool hasPendingClosures() const;
    // Runs the scene's pending continuations at once, the one with the least
    // time left first (before a profile is saved). Returns how many it took.
    int32_t flushPendingClosures();
    // The first element in update order whose text-entry field is active, or
    // null.
    ESceneElement* findActiveTextEntry();
    // Pauses the videos of the elements that play one, and resumes those the
    // scene paused (for elements whose "active" rounds above 0).
    void pauseVideos();
    void resumeVideos();
    // A pointer position (game pixels) in scene coordinates, through the
    // camera; unchanged before set-up made the camera.
    KVector2 screenToScene(KVector2 point) const;

    // The video resource of a scene-file media record by data path (the
    // core's resource manager's); null without a core.
    static HoVideo* getVideo(const char* path);

    // ---- logic step parts ----
    // Element timelines, frame triggers and the hand-over of finished
    // animation continuations to the script.
    void updateElementAnimations();
    // Every element in update order with its effects.
    void tickElements();
    // Moves the members of groups that pan (no operation switches panning
    // on: groups start with it off).
    void updatePanning();
    // The pan drag step of the input step, with this frame's pointer.
    void updatePanDrag(KVector2 pointer);

    // ---- elements and groups ----
    // Appends an element or group owned by the scene (deleted with it) and,
    // for an element, binds its "$" variable.
    ESceneElement* addElement(ESceneElement* element);
    ESceneGroup* addGroup(ESceneGroup* group);
    // A new element copied from `source` under the new name, appended to the
    // element array and the update order.
    ESceneElement* cloneElement(ESceneElement* source, const char* newName);
    // Moves the element, then its children recursively, to the end of the
    // update order.
    void moveToDrawOrderEnd(ESceneElement* element);
    // Resolves the parent names and rebuilds the update order (parents
    // before children). A link that would close a parent cycle is dropped
    // with a log line.
    void resolveParents();
    void buildUpdateOrder();

    // The task record of that name, or null; addTaskInfo makes one.
    ETaskInfo* findTaskInfo(const char* name) const { return taskInfos.findByName(name); }
    ETaskInfo* addTaskInfo(const char* name, const char* stateText);

    // ---- identity and catalogue state (set by the content) ----
    // The full name.
    const char* name = nullptr;
    const char* localName = nullptr;
    // The data folder of the scene ("data/scenes/office").
    std::string folder;
    HoScene* parent = nullptr;
    EValue selfValue;
    // Values of the built-in properties.
    EValue nameValue;
    EValue localNameValue;
    EValue parentValue;
    EValue mainGroupValue;
    EValue zIndexValue;
    EPropertiesArray properties;
    // The class the scene-type factory chose ("HoScene", "HoSceneHo" ...).
    // A class name that no scene kind registered makes a plain scene that
    // carries that name here.
    const char* kindName = "HoScene";

    // Kind flags.
    bool isSystem = false;
    bool isGameplay = false;
    bool isZoomZone = false;
    bool isMiniGame = false;
    bool isCutscene = false;
    bool isDialogue = false;
    bool isLocation = false;
    bool isInventory = false;
    bool isHo = false;
    bool isIho = false;
    bool isKho = false;
    bool isDia = false;
    bool keepResourcesLocked = false;
    bool runtimeLoading = false;
    // Lazily loaded (the content's lazy-load setting), and the loaded mark:
    // the scene holds what its files and scripts make. Only the content's
    // families set the mark (HoSceneFamilies::markLoaded).
    bool isFamilyMember = false;
    const bool& isFamilyLoaded = m_familyLoaded;
    // Asks for an automatic save when the scripts are idle.
    bool changed = false;
    // "SkipStarted" restored from the tasks data: the player started the
    // skip of this scene (a task search counts it as pending).
    bool skipStarted = false;

    // ---- state ----
    bool setupDone = false;
    bool setupRunning = false;
    bool resourcesLocked = false;
    bool lockedByOpening = false;
    bool firstTickPending = true;
    bool leaving = false;
    int32_t frameCounter = 0;
    float drawAlpha = 1.0f;
    // Set by mask clipping when it used the stencil buffer in this draw; the
    // draw turns the stencil test off at its end.
    bool stencilUsed = false;
    // Run before and after each draw, in list order (not owned).
    EArray<HoSceneRenderHook*> preRenderHooks;
    EArray<HoSceneRenderHook*> postRenderHooks;
    // The window the scene draws into; null: the game's window.
    KWindow* window = nullptr;
    // Pan drag state: the dragged group, frames the button is held, pointer
    // of this and the previous frame (-1 until known).
    struct PanDrag {
        ESceneGroup* group = nullptr;
        int32_t framesHeld = 0;
        float x = -1.0f;
        float y = -1.0f;
        float previousX = -1.0f;
        float previousY = -1.0f;
    };
    PanDrag panDrag;
    HoScene* fadeToScene = nullptr;
    std::unique_ptr<HoSceneMainMenu> mainMenu;
    HoScriptFunction* punishmentFunction = nullptr;
    // The camera record, made and bound by set-up; null before.
    std::unique_ptr<HoSceneCamera> camera;

    // ---- contents ----
    // The root group "*": its members are the element array, in reading
    // order (re-sorted by depth each tick).
    ESceneGroup rootGroup;
    EArray<ESceneElement*>& elements = rootGroup.members;
    // Groups in file order; the root group is not among them.
    ENamedArray<ESceneGroup*> groups;
    // Every element once, parents before their children.
    EArray<ESceneElement*> updateOrder;
    EArray<ESceneElementProperty*> tracks;
    // Records of object kinds the scene keeps for their loaders, in file
    // order.
    std::vector<HoSceneMediaRecord> mediaRecords;

    // Elements whose video the scene paused (pauseVideos).
    EArray<ESceneElement*> videosPaused;
    // Use targets of this input step: elements a held item or hidden-object
    // item can be used on, and of those the ones it can be used on now.
    EArray<ESceneElement*> useTargets;
    EArray<ESceneElement*> usableNow;
    bool isUseTarget(ESceneElement* element) const { return useTargets.indexOf(element) >= 0; }

    // Script context (owned; null until the content or a test makes one).
    HoScriptContext* scriptContext = nullptr;
    ETaskInfoList taskInfos;
    // Pending closures of tasks of other scenes, run when this scene unloads
    // (lazy loading). Not owned.
    EArray<HoScriptClosure*> foreignClosures;
    // Detached function references of this scene's scripts (owned).
    EArray<HoScriptFunctionFixup*> functionFixups;
    // Script values that link this scene with another (owned records, freed
    // with the scene), and the script side's link list (emptied by unload).
    struct ReferenceLinks {
        HoScene* scene = nullptr;
        EArray<EValue*> values;
    };
    EArray<ReferenceLinks*> referenceLinks;
    EArray<EValue*> linkList;

    // ---- pools ----
    struct Pools {
        EProducer<int32_t> ints;
        EProducer<float> floats;
        EProducer<KVector2> points;
        EProducer<ESceneElement> elements;
        EProducer<HoSceneImage> images;
        EProducer<HoAnimatedImage> animations;
        EProducer<ESceneElementProperty> tracks;
        EProducer<HoSceneElementHoInfo> hoInfos;
        EProducer<ESceneElementHotspot> hotspots;
        EProducer<ESceneGroup> groups;
    };
    std::unique_ptr<Pools> pools;
    // Values that scripts make in this scene.
    EProducer<EValue> valuePool;

    // Bound "#" variables (value addresses; null until set-up binds them).
    struct BoundVariables {
        EValue* zoomScale = nullptr;
        EValue* zoomAlpha = nullptr;
        EValue* inventoryHoWidth = nullptr;
        EValue* noInventory = nullptr;
        EValue* noPointer = nullptr;
        EValue* noHud = nullptr;
        EValue* layer = nullptr;
        EValue* openTime = nullptr;
        EValue* closeTime = nullptr;
        EValue* backgroundFade = nullptr;
        EValue* nonBlocking = nullptr;
        EValue* backgroundMusic = nullptr;
        EValue* backgroundMusicRandomSeek = nullptr;
        EValue* forcedPointer = nullptr;
    };
    BoundVariables bound;

private:
    friend class HoSceneFamilies;
    bool m_familyLoaded = false;

    // Ends the work a leaving or closing scene still has pending (see
    // HoScene_states.cpp).
    void endPendingWork(bool runThem);
    friend class HoSceneFileReader;

    // The value of a scene variable (found or created), or null without a
    // script context.
    EValue* sceneVariable(const char* name);
public:
    // The value of a script variable when it exists, or null; creates
    // neither the variable nor its name.
    EValue* existingVariable(const char* name) const;
protected:
    // Visits every scene whose parent is this one and that is a zoom zone or
    // not a gameplay scene, and is not locked when it opens.
    void forEachChildScene(const std::function<void(HoScene*)>& visit);

private:
    // The steps of processInput: the elements' marks of the step and the
    // pointer scan of the scripts; a carried element or item offered to
    // this scene and the target under the pointer it can be used on; the
    // pass over the elements under the pointer (true when it hit one),
    // where an element that is not clickable offers its action (false when
    // it has none) and a clickable one takes the click; the end of the
    // over-click punishment once an action is clicked; the answer (true
    // when something is hovered) and the script's dummy click.
    void startInputStep();
    bool offersCarriedUse(const ESceneElement* held, const HoInventoryItem* item) const;
    ESceneElement* carriedUseTargetAt(KVector2 pointer, ESceneElement* held, HoInventoryItem* item);
    bool scanElementsUnderPointer(KVector2 pointer, bool clicked, bool hitTaken);
    bool offerElementAction(ESceneElement* element, KVector2 pointer, bool clicked);
    void clickElement(ESceneElement* element, bool clicked);
    void forgiveOverClicksOnAction(bool clicked);
    bool finishInputStep(bool clicked);

    bool runtimeLoadingOn();
    void decodePicturesAhead();
    void collectLockedPictures(EArray<const char*>& names);
    void pairCropAndMaskGroups();
    void bindSceneVariables();
    void releaseContents();
    void releaseIdleMotions();

    HoScenePlayer* m_player = nullptr;
    HoScriptHost* m_scriptHost = nullptr;
    // Elements and groups made with new and handed over (owned).
    EArray<ESceneElement*> m_ownedElements;
    EArray<ESceneGroup*> m_ownedGroups;
    // Scene files being read by this load ("L" records), outermost first.
    std::vector<std::string> m_filesBeingRead;
};
