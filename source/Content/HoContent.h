#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Content/HoContentSaves.h"
#include "Content/HoHints.h"
#include "Content/HoHudMessage.h"
#include "Content/HoInventoryBar.h"
#include "Content/HoPicking.h"
#include "Content/HoPointer.h"
#include "Content/HoSceneStack.h"
#include "Engine/System/KSysLockAutoRelease.h"
#include "Framework/EArray.h"
#include "Framework/ENamedArray.h"
#include "Framework/EValue.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoProfile.h"
#include "Script/HoScriptHost.h"

namespace pugi {
class xml_document;
}

class ERenderable;
class ESceneElement;
class ETickable;
class HoConfiguration;
class HoEngine;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoParticleSystemInstancePool;
class HoRenderable;
class HoResource;
class HoScene;
class HoScriptFunction;
class HoSound;
class KThread;
class SceneTypeResolver;

// The kind of a content, taken from its name when the content is made.
class EContentType {
public:
    static constexpr int32_t kOther = 0;
    static constexpr int32_t kMain = 10;
    static constexpr int32_t kSe = 20;
    static constexpr int32_t kCe = 30;
    // Longest name kept, terminator included; longer names are cut.
    static constexpr int32_t kNameSize = 32;

    // "main" gives kMain, "se" kSe, "ce" kCe, anything else kOther (names
    // compared over at most kNameSize characters).
    explicit EContentType(const char* contentName);
    virtual ~EContentType() = default;

    int32_t kind() const { return m_kind; }
    const char* name() const { return m_name; }

private:
    int32_t m_kind = kOther;
    char m_name[kNameSize] = {};
};

// A node of an intrusive singly linked list: the list that holds it (or
// whatever owner word its user keeps) and the next node.
struct EIntrusiveNode {
    void* owner = nullptr;
    EIntrusiveNode* next = nullptr;
};

// An intrusive singly linked list: first and last node; the nodes are not
// owned.
struct EIntrusiveList {
    EIntrusiveNode* head = nullptr;
    EIntrusiveNode* tail = nullptr;
};

// Unlinks every node of the list, first to last: each node leaves the head
// (the tail follows when it was the last one) and both of its words are
// cleared. Nodes are not deleted.
void clearIntrusiveList(EIntrusiveList& list);

// One loaded content: a playable body of scenes with its own data folder
// (one line of "data/content.cfg"). It owns its scene catalogue, the scenes'
// scripts (it is their script host), its particle instances and everything
// the player meets while it is the core's current content. The core makes
// "main" at start-up on the main thread; other contents are made and
// initialised on the content loader thread while the current one plays.
//
// Threads: construction and init run on the thread that builds the content
// and touch only this content, the name table, the resource manager and the
// core's load percentage. Everything else runs on the main thread once the
// core has swapped the content in. Saved games are written by the
// process's save writer (Saves/), which never touches the content.
//
// Scene flags the catalogue sets are the scene model's fields: top-level is
// HoScene::isLocation, plus (the inventory folder) HoScene::isInventory,
// common non-system HoScene::keepResourcesLocked, deferred is
// HoScene::isFamilyMember without HoScene::isFamilyLoaded, loaded is
// HoScene::isFamilyLoaded.
class HoContent : public HoScenePlayer, private HoPointer::View, private HoPicking::View,
                  private HoSceneStack::View,
                  private HoHints::View,
                  private HoInventoryBar::View,
                  private HoSavedContent {
public:
    // The transition state while the current scene is switching: a finished
    // content waiting in the loading slot is swapped in then.
    static constexpr int32_t kStateSwitching = 2;
    // What init puts on the free lists before anything runs.
    static constexpr int32_t kInitialInstances = 100;
    static constexpr int32_t kInitialParticles = 1000;

    // `path` is the content's data folder and `name` its interned name (both
    // from "data/content.cfg"; neither is owned, both must outlive the
    // content). Reads the content's settings of "data/game.cfg" and retains
    // "data/%s/unload_helper.cfg"; loads nothing else. `core` may be null
    // (tests): every service of the core is then absent.
    HoContent(HoEngine* core, const char* path, const char* name);
    // Stops and joins the content's threads first, then frees the scenes,
    // items, particles and records the content owns.
    ~HoContent() override;
    HoContent(const HoContent&) = delete;
    HoContent& operator=(const HoContent&) = delete;

    // Loads the whole content: catalogue, scenes, scripts, built-in
    // variables, inventory, profiles and system resources, in that fixed
    // order, moving the core's load percentage from 0 to 100. Runs once, on
    // the thread that built the content.
    void init();
    // Draws the content (once per frame, under the core's frame lock).
    void render();
    // The frame's logic steps.
    void update();
    // Drawn in every frame of a pause (the core draws nothing then), when
    // the content has the scene "paused_menu" and its "white" picture: the
    // wide screen dimmed with black at 0.75, then that scene with its zoom
    // centred on the visible screen. The scene is drawn, not opened.
    void drawPauseOverlay();
    // The particle multiplier from "particle_multiplier" of the game
    // configuration: 1 when absent, held to 0..1, NaN gives 0. Read at
    // start-up and again when the game resumes.
    void readParticleMultiplier();

    // Adds the assets of every scene, then "data/%s/tasks_data.xml" of the
    // data folder when "serialization.xml" is set and the file exists.
    // Entries are interned paths; none is added twice.
    virtual void collectAssets(EArray<const char*>& assets);

    // ---- identity and settings ----
    const char* name() const override { return m_name; }
    // The data folder as "data/content.cfg" gives it.
    const char* path() const { return m_path; }
    // The folder the content's files are named by ("data/%s/scenes.cfg"):
    // the data folder without a leading "data/" (interned).
    const char* dataFolder() const { return m_dataFolder; }
    HoEngine* core() const override { return m_core; }
    const EContentType* contentType() const override { return m_contentType.get(); }
    // Set once init has finished (also when it ended early).
    bool isInitialised() const { return m_initialised.load(std::memory_order_acquire); }
    // True while init runs the system scene's "on_startup".
    bool isRunningStartup() const { return m_runningStartup; }

    bool isSingleScene() const override { return m_singleScene; }
    bool usesXmlSerialization() const override { return m_serializationXml; }
    // "number_of_neighbors" (1 when absent).
    int32_t numberOfNeighbors() const { return m_numberOfNeighbors; }
    // "data/%s/unload_helper.cfg" (retained; empty when the file is missing).
    HoConfiguration* unloadHelper() const override { return m_unloadHelper; }

    // The camera bounce of "data/game.cfg" (read by init): on when
    // "camera_bounce" is 1; amplitudes and frequencies 0, decays 1 unless
    // set. The current scene's camera gets it at each scene change.
    const HoCameraBounce& cameraBounce() const { return m_cameraBounce; }

    // ---- what the scripts ask of their host ----
    HoScene* findScene(const char* name) override;
    int32_t sceneCount() override { return m_scenes.count(); }
    HoScene* sceneAt(int32_t index) override;
    HoScene* systemScene() override { return m_systemScene; }
    HoConfiguration* gameConfiguration() override;
    HoResourceManager* resourceManager() override;
    bool isLazyLoading() override { return lazyLoad; }
    bool runtimeSoundLoading() override;
    void deliverError(const char* text) override;
    HoContent* playingContent() override { return this; }

    // ---- system scenes (found by the catalogue; any may be null) ----
    // The system scene "game": its script context holds the game-wide
    // variables and functions ("on_resume", "on_cleanup", ...).
    HoScene* getSystemScene() const override { return m_systemScene; }
    void setSystemScene(HoScene* scene) { m_systemScene = scene; }
    HoScene* imagesScene = nullptr;
    HoScene* overHudScene = nullptr;
    HoScene* systemMessagesScene = nullptr;
    HoScene* journalScene = nullptr;
    HoScene* particlesScene = nullptr;
    HoScene* inventoryScene = nullptr;
    // The system scene's "on_generic_dummy_use" (bound with the built-in
    // variables), or null.
    HoScriptFunction* genericDummyUseFunction() const { return m_genericDummyUseFunction; }

    // ---- the scene the player is in ----
    HoScene* getCurrentScene() const override { return m_currentScene; }
    // Stores the scene and mirrors it into "##main_scene" and its root scene
    // (itself without a parent) into "##root_scene" of the system scene.
    void setCurrentScene(HoScene* scene) override;
    // The topmost scene that receives input; null when none.
    HoScene* getActiveScene() const override { return m_activeScene; }
    float miniSceneOpening(const HoScene* scene) const override { return m_sceneStack.openingProgressOf(scene); }
    void setActiveScene(HoScene* scene) { m_activeScene = scene; }
    // The current scene exists, its "#no_hud" is bound and is not a number
    // or is 0.
    bool isHudInPlay() const override;

    // The transition state (0..4); the core swaps a loaded content in while
    // it is kStateSwitching. The scripts read it too ("get_scene_state").
    int32_t getState() const override { return m_transitionState; }
    void setState(int32_t state) override { m_transitionState = state; }
    int32_t transitionState() override { return m_transitionState; }

    // ---- particles started by the content ----
    // The content's recycling pool of particles and instances; its particle
    // multiplier is the content's ("particle_multiplier", 0..1).
    HoParticleSystemInstancePool& particlePool() override;
    // A recycled instance, else a new one from the pool; not started.
    HoParticleSystemInstance* takeParticleSystemInstance();
    // Starts an instance on `element` (null gives null): `start` makes it
    // loop, `ownerData` is kept for the caller, the offset moves it from the
    // element. `ownerScene` is the scene whose drawSceneParticles draws it
    // when `layer` is kNoLayer. With `keep` it joins the live instances that
    // stepParticles steps; otherwise the caller steps and returns it.
    HoParticleSystemInstance* startParticles(ESceneElement* element, void* ownerData, bool start,
                                             HoScene* ownerScene, float offsetX, float offsetY, bool keep,
                                             float layer);
    // startParticles on the element of that name of the "particles" scene,
    // on no layer; null without that scene or element.
    HoParticleSystemInstance* startParticlesByName(const char* name, void* ownerData, bool start,
                                                   HoScene* ownerScene, float offsetX, float offsetY, bool keep);
    // Returns every live instance owned by `element` to the free list (the
    // last live instance fills each hole). Null does nothing.
    void stopParticleEmitters(ESceneElement* element);
    // One logic step of every live instance, last to first; instances that
    // stopped running, or have no definition to run, go back to the free
    // list.
    void stepParticles();
    // Draws, last to first, the live instances of `scene` that sit on no
    // layer, with alpha 1, then flushes the core's batch.
    void drawSceneParticles(HoScene* scene) override;
    // Ends every picking animation, returns every live instance and stops
    // every sound of the resource manager (their references kept).
    void releaseAnimationsAndParticles() override;
    int32_t liveParticleCount() const override { return static_cast<int32_t>(m_liveParticles.size()); }
    HoParticleSystemInstance* liveParticleAt(int32_t index) const override;
    // The scene that draws the live instance at `index` (its owner scene), or
    // null for an index out of range.
    HoScene* liveParticleScene(int32_t index) const override
    {
        return index >= 0 && index < liveParticleCount() ? m_liveParticles[size_t(index)].scene : nullptr;
    }
    // The over-click punishment's instance on "ho_punishment" of the
    // "particles" scene (not live, owned by the pool); null without one.
    HoParticleSystemInstance* punishmentParticles() const override { return m_punishmentParticles; }

    // ---- scene catalogue (HoContent_catalogue.cpp) ----
    // Makes a scene known to findScene and the walks over the catalogue
    // without handing it over (tests, tools): the content does not delete
    // it. A scene without a name takes `name`.
    void addScene(const char* name, HoScene* scene);
    // Builds the catalogue: the system scene "game", the scenes of
    // "data/%s/scenes.cfg", then finds the named system scenes.
    void loadCatalogue();
    void readSceneList();
    // Creates, flags and appends one scene (owned); null when the scene-type
    // factory makes none. `folder` is the scene's folder path, `parent` may
    // be null, `force` makes a system scene.
    HoScene* createScene(const char* folder, HoScene* parent, const char* localName, bool force);
    // The start's parts of the load stages (HoSceneFamilies::runStages,
    // their one order), over the scenes outside lazily loaded families, with
    // the content's own steps between them: scripts and scene files, set-up;
    // script pre-init and init; the system scenes' resources; after-load
    // (afterLoadScenes); late set-up. Each adds its share to the core's load
    // percentage, a scene of a lazily loaded family too (it loads later).
    void loadScenes();
    void initScripts();
    void lockSystemScenes();
    void unlockSystemScenes();
    void afterLoadScenes();
    // Late set-up, then the load percentage becomes 100.
    void setupScenesLate();
    bool systemScenesLocked() const { return m_systemScenesLocked; }

    // ---- inventory (the bar and items come with the inventory) ----
    // Every item of the content, in creation order (owned).
    ENamedArray<HoInventoryItem*> inventoryItems;
    // The item of that name, by interned lookup only (never adds the
    // name), or null.
    HoInventoryItem* findInventoryItem(const char* name) const override;
    // Counts one more piece of an inventory item: its "total_count" rounded
    // and raised by one, "max_count" (the pieces still to use) set to the new
    // total, and the item made complex when the element's name carried a
    // two-digit suffix.
    void countInventoryPiece(HoInventoryItem* item, bool numbered) override;
    // The strip's items with their hover effects and counters
    // (HoContent_hud.cpp).
    void drawInventoryStrip() override;
    const EArray<ESceneElement*>& itemUseTargets(const HoInventoryItem* item) const override;
    void offerItemUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                             EArray<ESceneElement*>& usableNow) override;
    // Reads "data/%s/%sinventory.cfg" (data folder, "scenes.paths.inventory")
    // into inventoryItems and binds "#^" + name to each new item
    // (HoContent_inventory.cpp). Runs once, after the catalogue.
    void loadInventory();
    // Visible slots, item pictures and the "inventory_scene" hover functions;
    // runs once, after the scripts' init stage.
    void initInventoryItems();

    // ---- the element held by the pointer ----
    // One lock on the held element's picture (HoScenePlayer).
    void retainHeldElementPicture() override;
    void releaseHeldElementPicture() override;
    bool dropHeldElementForScene(HoScene* owner) override;

    // ---- profiles ----
    static constexpr int32_t kProfileCount = 10;
    // Binds each profile's name to the system variable "##profile_name_NN"
    // (which then is no longer saved with the system scene).
    void initProfiles();
    void loadProfilesList();
    // Points every profile-bound variable ("#&" names) at the current
    // profile's variable of that name (made there when missing).
    void repointProfileVariables() override;
    // The current profile's name, or null without one.
    const char* currentProfileName() const override;
    // "##profile_index" rounded half away from zero; 0 when it is no number.
    int32_t currentProfileNumber() const override;
    // Makes profile `number` (1 to 10) the current one ("##profile_index")
    // and points the profile-bound variables at it; false, changing
    // nothing, without that profile or before the built-in variables are
    // bound.
    bool selectProfile(int32_t number);
    // Profile 1 to 10; null outside.
    HoProfile* profile(int32_t number) override;
    // The profile-bound variable of a "#&" name: one per name for the whole
    // content, showing the current profile's variable.
    HoScriptVariable* profileVariable(const char* name) override;
    // The saved-game code of this content (made on first use); null when
    // none is installed.
    HoContentSaves* saves();
    // The content as the saved-game code sees it (tools that make their own
    // saved-game code on a content).
    HoSavedContent& savedContent() { return *this; }
    bool resetProfile(int32_t number);
    bool deleteProfile(int32_t number);
    bool loadProfileFile(const char* path);
    // The save request of "complete" under lazy loading: the scenes whose
    // state changed wait here until the content is idle (autoSaveWhenIdle,
    // each logic step).
    void requestSceneSave(HoScene* scene) override;
    // Whether scenes wait for the idle save, and forgetting them once it is
    // made.
    bool sceneSaveWaiting() const override { return m_saveRequested && m_scenesToSave.count() != 0; }
    void clearSceneSaveRequest() override
    {
        m_saveRequested = false;
        m_scenesToSave.clear();
    }

    // ---- tasks-data document ----
    // Reads the tasks-data document of a profile: the profile's
    // "tasks_data.sav", else "data/%s/tasks_data.xml" of the data folder.
    // False when neither can be read or parsed (logged).
    bool readTasksData(const char* profileName);
    // The summary of every scene's task states (Saves/HoTasksDataDocument.h
    // reads and writes it); one object for the content's life, holding
    // "Content" when empty.
    pugi::xml_document& tasksData() override { return *m_tasksData; }
    // The heap lock of the content.
    KCriticalSection& contentLock() { return *m_lock; }

    // ---- music (HoContent_music.cpp) ----
    // The playing music (referenced), or null; stopped and released with
    // the content. Its current volume before the scene factor.
    HoSound* music = nullptr;
    float musicVolume = 0.0f;
    // The music fades with the transition's fade alpha.
    bool musicFadeWithTransition = false;
    // Whether it starts at a random place, when a change of music waits.
    bool requestedMusicRandomSeek = false;
    // The "music" command's factor (1 after every scene request).
    float musicFactor = 1.0f;
    // The scene factor applied last, for every content of the process.
    static float lastMusicSceneFactor;
    // The "music" command: a sound other than the playing one waits for the
    // music player (null: silence); a sound also sets the command's factor.
    // The request counts as interface work of this tick.
    void requestMusicByScript(HoSound* sound, bool randomSeek, float factor);
    // The music of a restored saved game. Another music than the playing
    // one is requested (from its start) when the restored game goes to a
    // scene that is not a cutscene (the pending scene). The saved volume (the
    // level the music had settled at, the factor times the music option) is
    // the level the restored music settles at again: the factor becomes the
    // volume over the music option, and a saved music that plays already
    // takes the volume at once. A volume that is not a number in 0..1 is
    // clamped (NaN is ignored); with the music option off the factor stays.
    void restoreSavedMusic(HoSound* saved, float volume) override;

    // Extra objects stepped after the scenes and drawn after the HUD (not
    // owned): `tickable` is stepped, `renderable` drawn from now on; nothing
    // when it is there already.
    void addExtraTickable(ETickable* tickable) { m_extraTickables.addUnique(tickable); }
    void addExtraRenderable(ERenderable* renderable) { m_extraRenderables.addUnique(renderable); }

    // ---- pointer, frame and step state read by scenes and elements ----
    // Runs one logic step at the next update even when no time passed.
    void setRunOneStep(bool run) { m_runOneStep = run; }
    bool getRunOneStep() const { return m_runOneStep; }

    // What the content did, for the core's tests: frames drawn and updates
    // run (the logic steps are stepCount).
    int32_t renderCount() const { return m_renderCount; }
    int32_t updateCount() const { return m_updateCount; }
    // Called, when set, after each draw ("render") and each logic step
    // ("step"): tests observe the order of the frame's work through it.
    // Null (the default) calls nothing.
    using Observer = void (*)(HoContent* content, const char* event);
    void setObserver(Observer observer) { m_observer = observer; }

    // ---- steps owned by the built-in variables (HoContent_variables.cpp) ----
    // Creates the built-in variables and native callbacks (during init, once
    // the scenes are read and before their scripts start) and the "##txt_"
    // variables (once "on_startup" has run).
    void bindBuiltins();
    void bindTextVariables();

private:
    // The steps of bindBuiltins, in its order: the system script's handlers,
    // identity and option variables; the inventory's event handlers; the
    // values the content keeps (with the profile operations); the pictures
    // of the interface and the pointer; the HUD's elements; the journal's
    // objectives.
    void bindSystemVariables(class HoScriptContext* system);
    void bindInventoryEvents(class HoScriptContext* system);
    void bindKeptValues(class HoScriptContext* system);
    void bindInterfacePictures();
    void bindHudElements();
    void bindJournalObjectives();

public:

    // ==== Sections: each is grown by the file named in it. Keep members of
    // one concern together in its section so the files stay independent. ====

    // ---- Tick and render, busy accounting, active scene (HoContent_tick.cpp)
    //
    // update() runs the frame's logic steps: the game's step count, or one
    // step when the run-one-step (force-one-tick) flag is set; each step is
    // the scene track pass and tick(), unless skipTicks swallows it. tick()
    // runs the fixed order of passes of one 10 ms step. Main thread only.

    // update's work for a frame that owes `pendingSteps` logic steps and
    // lasted `frameMilliseconds`. The steps stop early when the core holds
    // a finished content and the transition is switching: the core swaps
    // it in at the next frame.
    void runFrameSteps(int32_t pendingSteps, double frameMilliseconds);
    // One logic step.
    void tick();
    // Derives waiting, blocked and tasksRunning from the counts of the
    // previous tick, restarts the counts, chooses the active scene (top of
    // the upper stack, else of the lower, else the current scene) and raises
    // "waiting" or "idle", then "always", in the system scene's script.
    void updateActiveScene();
    // Calls `visit` for each script context that runs this tick's script
    // passes: the system scene; the current scene only when a mini scene
    // above it is "#non_blocking"; the active scene; the HUD when in play;
    // "inventory_scene", "over_hud", "system_messages", "pointers".
    void forEachActiveScript(void (*visit)(class HoScriptContext* script, void* data), void* data);
    // Calls `visit` for each scene that ticks (and samples its tracks) this
    // tick, in order: the system scene; the current scene (after its
    // cross-fade target) unless a blocking mini scene covers it; the lower
    // mini scenes and the HUD; the upper mini scenes; the overlay scenes and
    // the transition scene while a fade runs. While "##paused" is 1 only the
    // system scene, the topmost mini scene and the overlays tick.
    void forEachPlayedScene(void (*visit)(HoScene* scene, void* data), void* data);
    // The interface step: item fades, picking animations, HUD message,
    // punishment particles and the content's particles (all frozen while
    // "##paused" is 1), then the free-running counters and countdowns.
    void tickInterface();
    // Moves each item's alpha toward 1 while it is picked and not used,
    // else toward 0, by 0.02 a tick.
    void updateItemFades();
    // The sound target of every element of the played scenes drops to 0
    // before input; applyElementSoundVolumes then moves each element's
    // volume toward its target.
    void resetElementSoundTargets();
    void applyElementSoundVolumes();
    // "mouse_wheel_up" / "mouse_wheel_down" in the active scene's script for
    // the wheel polled this frame.
    void raiseWheelSignals();
    // The end of a step's input: the wheel is cleared, every key's and
    // button's latch follows its down state, the pressed edges and the
    // window's press latches are cleared.
    void resetKeyState();
    // Whether "##paused" holds the number 1.
    bool isPaused() const;

    // The interface's passes of the tick (scroll, music, message); the
    // pointer's are its own (pointer()).
    void updateMusic();           // music volume, fades and changes
    void updateHudMessage();      // HUD message fade and text
    void autoSaveWhenIdle();      // saves a lazily loaded content when idle

    // Busy accounting (busyCount, waiting and runningTaskCount, the task
    // count, are the script host's): the running picking animations and
    // timed interface work of this tick, and the two flags derived once a
    // tick: blocked (more is busy than the transition, or animations or
    // tasks ran) and tasks running.
    int32_t animationCount() const { return m_animationCount; }
    bool isBlocked() const override { return m_blocked; }
    bool tasksRunning() const { return m_tasksRunning; }
    // Ticks still to be swallowed whole by update (track pass included).
    int32_t skipTicks() const { return m_skipTicks; }
    void setSkipTicks(int32_t ticks) { m_skipTicks = ticks; }
    // Milliseconds of frame time since the content started.
    double contentClock() const { return m_contentClock; }

    // ---- Built-in variables and native callbacks (HoContent_variables.cpp)
    //
    // bindBuiltins (during init, before the scripts start) creates the
    // engine's variables in the system scene's script (and a few in the
    // HUD's), binds the option variables to the game's options, installs the
    // native callbacks and finds the elements the interface uses; the
    // content keeps what it binds (value slots of script variables, handler
    // functions, elements) to itself.

    // The system scene's functions the inventory calls on its events
    // ("on_untake_element", "on_take_inventory_item", ...); null until bound.
    const HoInventoryEvents& inventoryFunctions() const override { return m_inventoryEvents; }
    // The journal's objective elements of entry `index` (0 to
    // kJournalObjectives - 1): "objective_title_%.2d", "objective_text_%.2d"
    // and "completed_title_%.2d" of the "journal" scene; null when missing,
    // unbound or out of range.
    static constexpr int32_t kJournalObjectives = 10;
    struct JournalObjective {
        ESceneElement* title = nullptr;
        ESceneElement* text = nullptr;
        ESceneElement* completedTitle = nullptr;
    };
    JournalObjective journalObjective(int32_t index) const;

    // ---- Scene catalogue and load stages (HoContent_catalogue.cpp)

    // ---- Scene stack, transitions and zoom zones (HoSceneStack.h)
    //
    // The transition state is getState/setState: 0 idle, 1 leaving, 2
    // switching (kStateSwitching), 3 entering, 4 content fade; the scene
    // stack moves it.
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateLeaving = 1;
    static constexpr int32_t kStateEntering = 3;
    static constexpr int32_t kStateContentFade = 4;
    HoSceneStack& sceneStack() override { return m_sceneStack; }
    const HoSceneStack& sceneStack() const { return m_sceneStack; }
    HoSceneFamilies& sceneFamilies() override { return families(); }

    // Scene changes reach the music player (HoContent_music.cpp), the
    // inventory bar (HoContent_inventory.cpp) and the saved games (the
    // content's saved-game code, saves(); without it saving does nothing)
    // through these.
    // Records the music the scene asks for.
    void requestSceneMusic(HoScene* scene) override;
    // A music change was requested and not yet served; the music it asks
    // for (null: silence).
    bool isMusicChangeRequested() const override;
    HoSound* requestedMusic() const { return m_requestedMusic; }
    // Puts the inventory bar back at rest at a scene change
    // (HoInventoryBar::resetSlide).
    void resetInventorySlide() override { m_inventoryBar.resetSlide(); }
    // Saves the current profile's game of this content; the profile list.
    bool saveProfile(bool forced) override;
    void saveProfilesList() override;
    // Builds the content of that name for the switch to it (the core's
    // loading slot receives it).
    void loadContentByName(const char* name);
    // The content name the last "change_content" of this content's scripts
    // asked for (interned), or null.
    const char* requestedContentName() const { return m_requestedContentName; }
    void requestContentChange(const char* internedName) { m_requestedContentName = internedName; }

private:
    HoSceneStack m_sceneStack{*this};

public:

    // ---- Keyboard and pointer input, click state (HoContent_input.cpp)
    //
    // The click state it writes is the scene player's (clickState()):
    // processInput takes the pointer in design coordinates and the click,
    // clears the tick's record and hovered element and counts the over-clicks.

    // An object asked, in list order, before each tick's input is processed:
    // an answer of false ends that tick's input processing right after the
    // pointer position is taken. Hooks are linked through `next`; the content
    // does not own them.
    class PointerHook {
    public:
        virtual ~PointerHook() = default;
        virtual bool beforeInput(HoContent* content, int32_t reserved) = 0;
        PointerHook* next = nullptr;
    };
    // Appends a hook to the list (once); removePointerHook unlinks it.
    void addPointerHook(PointerHook* hook);
    void removePointerHook(PointerHook* hook);


    // One tick's input (after the active scene is updated, before the
    // scripts' timers and signals) and the miss clicks (after the scripts'
    // handlers).
    void processInput();
    void processMissClick();
    // The first of look hover, pick hover, use-on hover, use hover, element
    // under the pointer, goto hover; null when none is set.
    ESceneElement* findClickTarget() const override;
    // The HUD's input; true when the HUD or the strip took the pointer.
    bool processHudInput();
    // Puts the carried element back (untake) and forgets it.
    void putBackHeldElement() override;

    // "on_use" with an element offers it for use on the task's element: the
    // offered element accepts "use" and "click" and names its use-on target.
    // In pointer scan the task's element then accepts held elements. The
    // offers are made again every tick (emptied by processInput).
    void offerUse(ESceneElement* element, ESceneElement* target);
    void acceptElementUse(ESceneElement* target);
    bool acceptsUse(const ESceneElement* element) const override;
    ESceneElement* useOnTargetOf(const ESceneElement* element) const override;
    bool acceptsElementUse(const ESceneElement* element) const;

    // The swipe of an "on_slide" block, one per task: whether a swipe runs,
    // its progress and the highest progress (0..1), whether the arrows were
    // shown, the two arrow elements (copies in the task's scene) and where
    // the swipe started (design coordinates).
    struct SlideRecord {
        HoScriptTask* task = nullptr;
        bool active = false;
        float progress = 0.0f;
        float highestProgress = 0.0f;
        bool shown = false;
        ESceneElement* emptyArrow = nullptr;
        float startX = 0.0f;
        float startY = 0.0f;
        ESceneElement* fullArrow = nullptr;
    };
    // The task's record, made empty on first use; it lives as long as the
    // content.
    SlideRecord& slideRecord(HoScriptTask* task);

private:
    struct UseOffer {
        ESceneElement* element;
        ESceneElement* target;
        bool acceptsElements;
    };
    void raiseGenericClick();
    void updateDrag();
    void processEscape();
    void updateOverclick();

    PointerHook* m_pointerHooks = nullptr;
    EArray<UseOffer> m_useOffers;
    // Owns its records.
    struct SlideRecords {
        SlideRecords() = default;
        SlideRecords(const SlideRecords&) = delete;
        SlideRecords& operator=(const SlideRecords&) = delete;
        ~SlideRecords();
        EArray<SlideRecord*> records;
    };
    SlideRecords m_slideRecords;

public:

    // ---- Inventory bar (HoInventoryBar.h)
    //
    // The strip of carried items, its visible window and scroll, the page
    // arrows, the bar's HUD elements and its slide in and out. Items belong
    // to inventoryItems; the strip only points at them.
    HoInventoryBar& inventoryBar() { return m_inventoryBar; }
    const HoInventoryBar& inventoryBar() const { return m_inventoryBar; }
    // Appends an item to the strip (HoInventoryBar::add).
    void addToInventory(HoInventoryItem* item) override { m_inventoryBar.add(item); }
    // The page arrows of this tick (HoInventoryBar::updateArrows), run by the
    // "hud" scene's input step after its pointer scan.
    void updateInventoryArrows() override { m_inventoryBar.updateArrows(); }

    // The interactive hidden-object scene's own item list, which replaces the
    // strip while that scene is current: its drawing. It does nothing until
    // that scene kind exists.
    void drawIhoItemList(HoScene* scene) override;

    // ---- Hints and skip (HoHints.h)
    //
    // The hint button, the glitter hint and the journal's location check;
    // the element event blocks record their targets there in hint-query
    // mode.
    HoHints& hints() { return m_hints; }
    const HoHints& hints() const { return m_hints; }

private:
    HoHints m_hints{*this};

public:

    // ---- HUD messages (HoContent_hud.cpp)
    //
    // One line of text on the HUD ("msg_text") over its back ("msg_back")
    // with a speaker face ("face_icon"), shown by "msg" and "msg_top": it
    // fades in, stays and fades out over "hud.msg.fade_time" (0.5 s). The
    // elements are bound with the built-in variables; times are ticks. Main
    // thread only.

    // Shows `text` for `ticks` (a value that is not a text shows the empty
    // text). A duration not longer than the fade hides the message shown now
    // from its current opacity and keeps its text; a longer one fades the
    // new text in from the current opacity. `top` marks a message of
    // "msg_top".
    void showHudMessage(const EValue* text, int32_t ticks, bool top);
    // The fade time in ticks ("hud.msg.fade_time" × 100, rounded).
    int32_t hudMessageFadeTicks();
    // The message's opacity now (0 when none is shown).
    float hudMessageAlpha();
    // The message's timing: shown, shown by "msg_top", its length and the
    // ticks it has run.
    const HoHudMessage& hudMessage() const override { return m_hudMessage; }
    // The message timing of a restored saved game (its text is the HUD
    // scene's, restored with that scene); see HoHudMessage::restore.
    void restoreHudMessage(bool active, int32_t duration, int32_t elapsed) override;

    // Picture swaps of "set_image", "msg_top" and the face icon's return. An
    // element borrows the picture of `imageElement`; its own picture is kept
    // the first time and comes back with restoreElementPicture. With
    // `runtimeLoading` the borrowed picture is locked while shown;
    // `unlockPrevious` also unlocks a borrowed picture that the new one
    // replaces.
    void borrowElementPicture(ESceneElement* element, ESceneElement* imageElement, bool runtimeLoading,
                              bool unlockPrevious);
    void restoreElementPicture(ESceneElement* element, bool runtimeLoading);
    // The scene's "#runtime_loading" is the number 1: its pictures are
    // loaded and released on demand (false without a scene or script).
    static bool loadsPicturesOnDemand(HoScene* scene);

public:

    // ---- Pointer, pointer lights and tooltips (HoPointer.h)
    //
    // The shape, light, carried picture and tooltips of the pointer, drawn
    // by render after the scenes; the tooltips' counters are the tick's
    // interface counters (tickInterface runs them): the pointer tooltip's
    // typing and fade are the first free-running counter and the countdown,
    // the item tooltip's typing and stay the second and the float countdown.
    HoPointer& pointer() { return m_pointer; }
    const HoPointer& pointer() const { return m_pointer; }

    // ---- Picking flights (HoPicking.h)
    //
    // Flights of pictures into the inventory strip, into the journal and of
    // a carried item back to its slot; stepped by the interface step, drawn
    // from the HUD layer after the strip.
    HoPicking& picking() override { return m_picking; }
    const HoPicking& picking() const { return m_picking; }
    // The HUD layer's drawing of the flights (HoScenePlayer).
    void drawPickingAnimations() override;

private:
    HoHudMessage m_hudMessage;
    // The interface counters (the interface step runs them): two that count
    // every tick, a countdown (ticks) that stops at 0 and a float countdown
    // that goes down by 1 while positive (the strip's scroll arrows stop it).
    int32_t m_freeRunningCounters[2] = {0, 0};
    int32_t m_countdown = 0;
    float m_scrollCountdown = 0.0f;
    HoPointer m_pointer{*this, clickState(), m_freeRunningCounters[0], m_countdown, m_freeRunningCounters[1],
                        m_scrollCountdown};
    HoPicking m_picking{*this, clickState()};
    HoInventoryBar m_inventoryBar{*this, clickState(), m_picking};

private:
    // ---- what the parts ask of the content (their views) ----
    // The pointer (HoPointer::View).
    bool pausedForPointer() const override
    {
        return m_pausedValue != nullptr && m_pausedValue->isNumber() && m_pausedValue->payload.number >= 1.0f;
    }
    bool waitingWhileIdle() const override { return waiting && getState() == kStateIdle; }
    HoScriptFunction* itemHoverFunction() const override { return m_inventoryEvents.hoverInventoryItem; }
    // The picking flights (HoPicking::View).
    HoScriptFunction* diaryPickedFunction() const override { return m_inventoryEvents.diaryPicked; }
    bool ownsItem(const HoInventoryItem* item) const override;
    HoParticleSystemInstance* startHudParticles(const char* name, bool start, bool keep) override
    {
        return startParticlesByName(name, nullptr, start, hudScene, 0.0f, 0.0f, keep);
    }
    void showFlyingItem(HoInventoryItem* item, bool join) override;
    void holdStripAfterArrival() override;
    void countRunningFlight(bool holdsClicks) override
    {
        if (holdsClicks)
            ++busyCount;
        ++m_animationCount;
    }
    // The scene stack (HoSceneStack::View).
    HoScene* hudInPlay() const override { return isHudInPlay() ? hudScene : nullptr; }
    void addBusy() override { ++busyCount; }
    bool readCameraBounce(HoCameraBounce& bounce) const override;
    void waitForSceneLoader() override;
    void stopStripScroll() override { m_scrollCountdown = 0.0f; }
    // The inventory bar (HoInventoryBar::View).
    HoScene* inventorySystemScene() const override { return inventoryScene; }
    bool isWaiting() const override { return waiting; }
    EValue* inventoryIndexSlot() const override { return m_inventoryIndexValue; }
    EValue* forceInventorySlot() const override { return m_forceInventoryValue; }
    EValue* overrideAnimationSlot() const override { return m_overrideInventoryAnimValue; }
    // The hints (HoHints::View).
    HoScene* hud() const override { return hudScene; }
    HoScriptHost& scriptHost() override { return *this; }
    // The saved-game code (HoSavedContent).
    HoScene* overHud() const override { return overHudScene; }
    HoClickState& clicks() override { return clickState(); }
    bool isBusy() const override { return waiting || m_blocked || m_tasksRunning; }
    ENamedArray<HoInventoryItem*>& items() override { return inventoryItems; }
    const EArray<HoInventoryItem*>& stripItems() override { return m_inventoryBar.strip(); }
    HoSound* playingMusic(float& volume) const override
    {
        volume = musicVolume;
        return music;
    }
    EValue* pausedSlot() override { return m_pausedValue; }
    bool saveDisabled() const override;
    std::unique_ptr<HoInventoryItem> makeUnlistedItem(const char* name) override;

private:
    struct LiveParticles {
        HoParticleSystemInstance* instance;
        HoScene* scene;
        float layer;
    };

    void readSettings();
    void readLateSettings();
    void fillFreeLists();
    void startPunishmentParticles();
    void stopThreads();
    void returnLiveParticles(size_t index);
    void addLoadPercentage(float amount);
    float loadShare(const char* key, float defaultShare) const;
    HoScene* findNamedScene(const char* name);
    bool isSystemScenePath(const char* path) const;
    // The scenes the content's start loads: those outside lazily loaded
    // families, in catalogue order.
    std::vector<HoScene*> scenesOfTheStart() const;
    // Runs one stage of the start over its scenes, each adding `share` to
    // the load percentage; the scenes that wait for their family add theirs
    // at the end.
    void runStartStage(HoSceneFamilies::Stage stage, float share);
    // The profile's own "tasks_data.sav"; false when it cannot be read.
    bool loadProfileTasksData(const char* profileName);
    // Hands every gameplay scene to the tasks-data document.
    void restoreSceneTasks();

    HoEngine* m_core;
    const char* m_path;
    const char* m_name;
    const char* m_dataFolder = nullptr;
    std::unique_ptr<EContentType> m_contentType;
    HoProfile m_profiles[kProfileCount];
    // The profile-bound variables by name (values point into the current
    // profile).
    ENamedArray<HoScriptVariable*> m_profileBindings;
    std::vector<std::unique_ptr<HoScriptVariable>> m_profileBindingStore;
    std::unique_ptr<HoContentSaves> m_saves;
    bool m_savesMade = false;
    std::atomic<bool> m_initialised{false};
    bool m_runningStartup = false;
    std::unique_ptr<KCriticalSection> m_lock;

    bool m_singleScene = false;
    bool m_serializationXml = false;
    int32_t m_numberOfNeighbors = 1;
    HoConfiguration* m_unloadHelper = nullptr;

    HoScene* m_systemScene = nullptr;
    HoScene* m_currentScene = nullptr;
    HoScene* m_activeScene = nullptr;
    // The catalogue in creation order; scenes added by addScene are kept in
    // m_borrowedScenes too and not deleted.
    ENamedArray<HoScene*> m_scenes;
    EArray<HoScene*> m_borrowedScenes;
    std::unique_ptr<SceneTypeResolver> m_sceneTypes;
    bool m_systemScenesLocked = false;

    std::vector<LiveParticles> m_liveParticles;
    HoParticleSystemInstance* m_punishmentParticles = nullptr;
    // The picture locked for the held element (not owned).
    HoRenderable* m_heldPicture = nullptr;

    std::unique_ptr<pugi::xml_document> m_tasksData;

    bool m_runOneStep = false;
    // The transition state (getState).
    int32_t m_transitionState = 0;
    // The record of a background scene load, waited for before a
    // transition switches scenes (owned; null when none).
    KThread* m_sceneLoaderThread = nullptr;
    // The save request of "complete" under lazy loading (requestSceneSave).
    bool m_saveRequested = false;
    EArray<HoScene*> m_scenesToSave;
    // A change of music waits (isMusicChangeRequested, requestedMusic).
    bool m_musicChangeRequested = false;
    HoSound* m_requestedMusic = nullptr;
    // renderCount, updateCount, setObserver.
    int32_t m_renderCount = 0;
    int32_t m_updateCount = 0;
    Observer m_observer = nullptr;
    // The settings readLateSettings reads: the camera bounce,
    // "disable_mouse" non-zero (the Return key stands for the left button)
    // and "cursor_speed" (1 when absent).
    HoCameraBounce m_cameraBounce;
    bool m_mouseDisabled = false;
    float m_cursorSpeed = 1.0f;
    // Busy accounting (animationCount, isBlocked, tasksRunning): the part of
    // busyCount that belongs to the transition.
    int32_t m_transitionShare = 0;
    int32_t m_animationCount = 0;
    bool m_blocked = false;
    bool m_tasksRunning = false;
    int32_t m_skipTicks = 0;
    double m_contentClock = 0.0;
    EArray<ETickable*> m_extraTickables;
    EArray<ERenderable*> m_extraRenderables;
    // requestContentChange.
    const char* m_requestedContentName = nullptr;

    // ---- what bindBuiltins binds (HoContent_variables.cpp) ----
    // The value slots belong to script variables: they never move, are null
    // until bound (or when the scene that holds them is missing) and are
    // read and written by the content on the main thread. System scene:
    // "##paused", "##active_scene", "##transition_scene", "##pointer_x",
    // "##pointer_y", "#@" and "#$", "##inventory_index", "#force_inventory",
    // "#instant_hints_count", "##show_hint", "##inventory_scene",
    // "##profile_index", "##save_disabled", "#e_override_inventory_anim";
    // "##main_scene" and "##root_scene" (setCurrentScene binds them when the
    // system scene has a script).
    EValue* m_pausedValue = nullptr;
    EValue* m_activeSceneValue = nullptr;
    EValue* m_transitionSceneValue = nullptr;
    EValue* m_pointerXValue = nullptr;
    EValue* m_pointerYValue = nullptr;
    EValue* m_currentTaskValue = nullptr;
    EValue* m_currentTaskElementValue = nullptr;
    EValue* m_inventoryIndexValue = nullptr;
    EValue* m_forceInventoryValue = nullptr;
    EValue* m_instantHintsCountValue = nullptr;
    EValue* m_showHintValue = nullptr;
    EValue* m_inventorySceneValue = nullptr;
    EValue* m_profileIndexValue = nullptr;
    EValue* m_saveDisabledValue = nullptr;
    EValue* m_overrideInventoryAnimValue = nullptr;
    EValue* m_mainSceneValue = nullptr;
    EValue* m_rootSceneValue = nullptr;
    // The system scene's handlers of invalid uses, generic dummy uses and
    // right clicks, and of the inventory's events.
    HoScriptFunction* m_invalidUseFunction = nullptr;
    HoScriptFunction* m_genericDummyUseFunction = nullptr;
    HoScriptFunction* m_genericRightClickFunction = nullptr;
    HoInventoryEvents m_inventoryEvents;
    // Pictures and elements the interface draws or moves (none owned; any
    // may be null when its scene or element is missing): the "white"
    // element of the "images" scene; the HUD message's elements and
    // "hud.msg.min_alpha" of "data/game.cfg" (0 when absent); the journal's
    // objective titles, texts and completed titles. The pointer's are its
    // own (HoPointer::Pictures), and so are the inventory bar's
    // (HoInventoryBar).
    ESceneElement* m_whiteElement = nullptr;
    float m_hudMessageMinAlpha = 0.0f;
    ESceneElement* m_messageBack = nullptr;
    ESceneElement* m_messageFaceIcon = nullptr;
    ESceneElement* m_messageText = nullptr;
    ESceneElement* m_objectiveTitles[kJournalObjectives] = {};
    ESceneElement* m_objectiveTexts[kJournalObjectives] = {};
    ESceneElement* m_completedTitles[kJournalObjectives] = {};
    // The hook that draws the HUD's layer (HoScene::drawHud) in place of
    // "inventory_background"; owned here, linked into that element.
    struct HudLayerHook {
        HudLayerHook() = default;
        HudLayerHook(const HudLayerHook&) = delete;
        HudLayerHook& operator=(const HudLayerHook&) = delete;
        ~HudLayerHook();
        class ESceneElementRenderHook* hook = nullptr;
    };
    HudLayerHook m_hudLayerHook;
};
