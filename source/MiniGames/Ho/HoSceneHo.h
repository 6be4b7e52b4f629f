#pragma once

// The classic hidden-object scene: the scene shows a cluttered picture, the
// HUD lists the names of objects to find, and the player clicks them in the
// picture. The scene file gives the objects as elements named "ho_..."
// (several elements whose names differ only after a '|' are instances of one
// object); the scene script starts a round through the native function
// "ho_do_init" and hears of progress through "ho_found", "ho_placed",
// "ho_finished" and the other functions bound at set-up.
//
// Threads: built by the content loader thread like every scene, then ticked,
// drawn and called from scripts on the main thread only; nothing locks.
//
// Ownership: the scene owns its objects (HoSceneHOItem, deleted with the
// round, unload and the destructor). Elements, their hidden-object records
// and particle instances are not owned: records live with their elements,
// particle instances with the content's pool.

#include <cstdint>
#include <string>

#include "Engine/Text/KTextEncoding.h"
#include "Framework/EArray.h"
#include "Framework/EValue.h"
#include "Scenes/HoScene.h"

class HoContent;
class HoEffect;
class HoParticleSystemInstance;
class HoSceneHo;
class HoScriptFunction;
class KTextFace;

// The first `count` characters of a UTF-8 text in `encoding`, in a buffer of
// the result's own (never one shared between calls). A null text gives a
// null result; with UTF-8 and kConversionAllCharacters the text itself is
// returned uncopied. Encodings above 5 give an empty text.
KConvertedText encodeTextPrefix(const char* text, int32_t count, int encoding);

// One object to find: its instances in the scene, its place in the list and
// the counters of its instances taken and struck out. The list entry that
// the element code reads (ho_text_x/ho_text_y, the taken counter, the take
// flag) is the base; the references below give those fields their names
// here.
class HoSceneHOItem : public HoSceneHoListEntry {
public:
    // `baseName`: the element name up to its first '|'.
    HoSceneHOItem(HoSceneHo* owner, const char* baseName);
    HoSceneHOItem(const HoSceneHOItem&) = delete;
    HoSceneHOItem& operator=(const HoSceneHOItem&) = delete;

    // Puts the object at list place `place` of a list of `visible` places:
    // sets listed, index, the cell size and the home and current positions
    // (design pixels), and finds the silhouette element.
    void place(int32_t place, int32_t visible);
    // An instance has the custom property "concealed" greater than 0.
    bool isConcealed() const;

    int32_t instanceCount() const { return elements.count(); }
    // Every instance taken / every instance's strike-out finished.
    bool isTaken() const { return takenCount == instanceCount(); }
    bool isDone() const { return foundCount == instanceCount(); }

    HoSceneHo* scene = nullptr;
    // The base name. Kept whole: names longer than the target's 63 bytes
    // neither overrun nor merge.
    std::string name;
    // List place; -1 until placed.
    int32_t index = -1;
    // Text centre x and text baseline + 10 of the list entry, design pixels.
    float& x = textX;
    float& y = textY;
    float cellW = 0.0f;
    float cellH = 0.0f;
    float homeX = 0.0f;
    float homeY = 0.0f;
    // Silhouette found effects started.
    int32_t revealedOnFound = 0;
    // Part of the list: the element code takes an instance only then.
    bool& listed = takeFirst;
    // Every instance of the object in the scene, in element order (not
    // owned).
    EArray<ESceneElement*> elements;
    ESceneElement* silhouette = nullptr;
    // linkedElement (the base's): the element linked by the script command
    // "pick".
    // Must be listed; never moved by the shuffle nor removed by the cut.
    bool forced = false;
    // Sort key: NN of the matching "#ho_forced_object_NN", or the place in
    // the order by text width.
    int32_t forcedIndex = 2147483647;
    // Removed from the list by "#e_ho_disable_items".
    bool disabled = false;
    // An instance has a "target_" element.
    bool hasTarget = false;
    // Instances taken so far; each taken instance gets the next number.
    int32_t& takenCount = foundCounter;
    // Instances whose strike-out finished.
    int32_t foundCount = 0;
    // Drawn in the list this frame.
    bool shownInList = false;
    // Alpha of the list text (0..1).
    float alpha = 0.0f;
};

class HoSceneHo : public HoScene {
public:
    // Places of the list shown at once when the script gives no count.
    static constexpr int32_t kDefaultSlots = 12;
    // Variables "#ho_forced_object_NN" and "#ho_ignore_object_NN" are read
    // for NN = 01 .. 12.
    static constexpr int32_t kNamedObjectVariables = 12;

    // Sets the base scene's hidden-object flag. `content` may be null
    // (tests): content services are then absent.
    explicit HoSceneHo(HoContent* content = nullptr);
    // Deletes the objects.
    ~HoSceneHo() override;

    // ---- scene operations ----
    // HoScene::tick, then from the third tick on the list, strike-out,
    // disappear and finishing steps.
    void tick() override;
    // "total_items" and "current_iteration"; other names as HoScene.
    EValue* getProperty(const char* name) override;
    // HoScene::unload, then the objects, bindings and panel are dropped.
    void unload() override;
    // Binds the script names, installs the native callbacks, runs
    // HoScene::setup and hides the "sil_" and "picked_ho_" elements.
    void setup() override;
    // Reads the silhouette counters' offsets.
    void setupLate() override;
    // The round's saved state after the base scene's: started and finished,
    // the iteration, the objects with their counters and every element's
    // record. Binary: tagged records 'H', 'O', 'L' up to 's'; false when the
    // base state or any field fails, or the input ends first. XML: always
    // true.
    bool serializeBinary(HoBinarySaveArchive& archive) override;
    bool serializeXml(HoXmlSaveArchive& archive) override;

    // ---- rounds ----
    // "ho_do_init": iteration range from a and b (a < b: from iteration a of
    // b; else a iterations), then startRound, the "#DEBUG_MODE",
    // "#NUM_OBJECTS" and "#TOTAL_ITERATIONS" variables and the signal
    // "ho_init".
    void initRound(bool debug, int32_t count, int16_t a, int16_t b);
    // Starts a round (or the next iteration) with `count` list places (12
    // when below 1).
    void startRound(bool debug, int32_t count);
    // Makes the objects from the scene's "ho_" elements, then shuffles them
    // with the engine's generator (forced objects keep their places).
    void collectObjects(bool debug);
    // Forces or drops interactive objects and cuts the list down to `slots`
    // objects at random (nothing when debug).
    void selectObjects(bool debug, int32_t slots);
    // The next iteration: keeps the objects whose first instance is in the
    // group "ho_iteration_N" and calls "ho_init_iteration".
    void applyIteration();
    // Orders the list: by "#ho_forced_object_NN" when one is set, else by
    // text width with the longest names in the outer columns.
    void orderObjects();
    // Deletes every object, empties the silhouette panel and unlinks every
    // element record from its object.
    void resetObjects();

    // ---- per tick ----
    // Grows the strike-outs; ends those that passed their text; moves done
    // objects out of the visible places.
    void updateStrikeOut();
    // Ends an iteration or the game once every object is done; starts the
    // riddle phase.
    void checkFinished();
    // "#e_ho_disable_items" 1 takes every listed object out of the list.
    void toggleDisabledObjects();

    // ---- hints ----
    // The object a hint would show: a random one among the objects not all
    // taken that have an instance not yet triggered (the 15-bit generator),
    // or null when none.
    HoSceneHOItem* chooseHintObject();
    // "ho_find_random_item": takes an instance of chooseHintObject's object,
    // or reports it to "ho_on_find_random_item" when none can be taken.
    void findRandomItem();
    // "ho_pick_next_item": takes the next untaken instance in list order.
    void takeNextObject();

    // ---- queries ----
    // Objects neither all taken nor all struck out.
    int32_t countObjectsLeft() const;
    // The list places shown at once for a loaded list of that many objects.
    int32_t shownPlaces(int32_t savedCount) const;
    // The first object of that name (byte compare), or null.
    HoSceneHOItem* findObject(const char* name) const;
    // The object whose instance this element is, or null.
    static HoSceneHOItem* ownerOf(const ESceneElement* element);

    // ---- list panel (HoSceneHo_list.cpp) ----
    // Per tick when the silhouette panel is off: the alternative HUD list or
    // the inventory layout.
    void layoutList();
    // Inventory scenes: finds "inventory_mho_background" and makes it draw
    // the list.
    void bindListBackground();
    // Ends the strike-outs that passed their text.
    void updateStrikeLimits();
    // The disappear animation of taken instances (types 1, 2 and 3).
    void updateDisappearing();
    // Draws the list (per frame): by the HUD drawing when this scene is the
    // content's current scene, and by the list background's draw hook.
    void drawItemList() override;
    // The round: started and not finished / finished.
    bool isRoundStarted() const override { return started && !finished; }
    bool isRoundFinished() const override { return finished; }
    // countObjectsLeft and findRandomItem, for games played in the
    // scene's place.
    int32_t objectsLeftToFind() const override { return countObjectsLeft(); }
    void findRemainingObject() override { findRandomItem(); }
    // The text of an object's list entry (UTF-8): its localized name, else
    // the name without "ho_", with " (n)" for the instances left when it has
    // several.
    std::string listText(const HoSceneHOItem* object) const;
    // A UTF-8 text's width in the face, in design pixels.
    static float textWidth(KTextFace* face, const char* text);
    // The face of the list ("hud.ho.inventory_font"), or null.
    static KTextFace* listFont();
    // The colour (r, g, b; 0..1) of an instance's list text; `subzoneAlways`
    // gives the subzone colour whenever the instance has "subzone" at all.
    void instanceColour(const HoSceneHOItem* object, ESceneElement* instance, bool subzoneAlways,
                        float colour[3]) const;
    // Riddle mode: exactly one object and "#ho_is_riddle" is 1.
    bool isRiddle() const;

    // ---- silhouette panel (HoSceneHo_silhouettes.cpp) ----
    // While "#ho_is_siluete" is 1 the HUD shows a row of the objects'
    // "sil_" elements instead of their names; only objects in the row can be
    // taken. Found objects dissolve out of the row (sand effect and the
    // "ho_siluete_found" particle) and the row refills by pages or, with
    // "#sil_refresh_after" k > 0, whenever k slots are free.
    //
    // Stops the found particles whose silhouette left the row and forgets
    // those the content took back.
    void updateSilhouetteParticles();
    // Switches between the list and the panel: on only when every object
    // has its silhouette (else "#ho_is_siluete" is set back to 0); off puts
    // every object back at its list place.
    void updateSilhouetteMode();
    // Per tick while the panel is on: fills the row, moves the silhouettes
    // to their slots, dissolves found ones and pulses those whose instance
    // is disappearing.
    void updateSilhouettes();
    // Appends objects to the row by page or by the refresh count.
    void fillSilhouettes();
    // Sizes the object's silhouette to fit one slot, keeping its aspect.
    void fitSilhouette(HoSceneHOItem* object);
    // Draws the particles, the silhouettes and their "%d/%d" counters.
    void drawSilhouettes();
    // Empties the row, stops its particles, forgets a pending page and
    // turns the panel off.
    void emptySilhouettePanel();
    // The slot size, the row centre, the gap and the speed of this tick;
    // false (with an error report) for an inventory scene without its
    // "inventory_mho_background".
    bool silhouetteGeometry(float& centreX, float& centreY, float& gap, float& speed);
    // Silhouettes shown at once (at least 1).
    int32_t silhouetteSlots() const;
    // The completion of a silhouette's sand effect: its object leaves the
    // row.
    static void onSilhouetteSandFinished(HoEffect* effect);

    // The game's switch for the alternative HUD list: six columns by two
    // rows inside the HUD element "_ho_hud_list". Off unless the game sets
    // it.
    static bool alternativeHudList;

    // ---- state ----
    bool started = false;
    EArray<HoSceneHOItem*> objects;
    // Not owned.
    EArray<HoSceneHOItem*> silhouettes;
    EArray<HoParticleSystemInstance*> silhouetteParticles;
    int32_t totalIterations = 0;
    int32_t currentIteration = 0;
    // List places shown at once.
    int32_t slots = 0;
    EValue currentIterationValue;
    // Scene tick at which the next iteration starts; 0 = not waiting.
    int32_t iterationDelayEnd = 0;
    bool finished = false;
    // Bound variables and functions (null until set-up).
    EValue* blockListRender = nullptr;
    EValue* disappearTypeOverride = nullptr;
    HoScriptFunction* fnFinished = nullptr;
    HoScriptFunction* fnTake = nullptr;
    HoScriptFunction* fnUntake = nullptr;
    HoScriptFunction* fnFound = nullptr;
    HoScriptFunction* fnEnableItem = nullptr;
    // Ticks.
    EValue* iterationsDelay = nullptr;
    EValue* foundObject = nullptr;
    EValue* nextSlotDelay = nullptr;
    EValue* silhouetteSwitch = nullptr;
    EValue* silhouetteRefresh = nullptr;
    EValue* disableItems = nullptr;
    HoScriptFunction* fnPlaced = nullptr;
    HoScriptFunction* fnDoInit = nullptr;
    bool silhouetteMode = false;
    int32_t silhouetteRefreshAt = 0;
    EValue totalItemsValue;
    int32_t totalIterationsCounted = 0;
    bool totalsPending = true;
    float counterOffsetX = 0.0f;
    float counterOffsetY = 0.0f;
    float silhouetteCellW = 300.0f;
    float silhouetteCellH = 300.0f;
    ESceneElement* listBackground = nullptr;

    // ---- native callbacks (installed by setup on the scene's functions) ----
    // (the function's context, the calling command or null).
    static void nativeDoInit(void* context, void* command);
    static void nativeFindRandomItem(void* context, void* command);
    static void nativePickNextItem(void* context, void* command);
    static void nativeReset(void* context, void* command);

private:
    void deleteObjects();
    // A loaded element joins its object again: target, picked element,
    // visibility, the object's instance list.
    void relinkSaved(ESceneElement* element);
    // The first and second steps of the "total_items" count.
    void countTotalsFirst();
    void countTotalsSecond();
    // Gives an element's record its object, target and picked links.
    void linkInstance(ESceneElement* element, HoSceneHOItem* object);
    // A "#" variable of the scene's script when it exists, else null.
    EValue* variable(const char* name) const;
    // Calls a scene function by name (created when missing, as scripts do).
    void callFunction(const char* name, const EValue* argument = nullptr);
    void fireSignal(const char* name);
    // Riddle phase: the reward element becomes the only object.
    void startRiddle(ESceneElement* reward);

public:
    // Particles of the hidden-object animations: started from the element of
    // that name of the content's "particles" scene, drawn with `drawScene`;
    // with `owner` they follow that element. `marker` tells the instance
    // apart (it is the instance's extra reference). Null without content,
    // element or definition.
    HoParticleSystemInstance* startParticles(const char* name, ESceneElement* owner, HoScene* drawScene,
                                             void* marker);
    // Stops an instance started by startParticles with that marker: it
    // leaves the content's live list at the content's next particle step.
    // An instance the content already took back is left alone.
    void stopParticles(HoParticleSystemInstance* instance, void* marker);
};
