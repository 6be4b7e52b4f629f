// The hidden-object scene: rounds, iterations, taking, strike-out and refill,
// finishing, hints and the native functions of its script. The list panel
// and the disappear animation are in HoSceneHo_list.cpp.

#include "MiniGames/Ho/HoSceneHo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Content/HoContent.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Framework/TextPrefix.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"

namespace {

// The element name up to its first '|'.
std::string baseNameOf(const char* name)
{
    // A null name becomes an empty string here, because std::string must not be built from a null
    // pointer.
    std::string base = name != nullptr ? name : "";
    // "ho_key", "ho_key|1" and "ho_key|2" all give "ho_key". collectObjects, relinkSaved and
    // findObject rely on this to gather several elements into one list object.
    const size_t bar = base.find('|');
    if (bar != std::string::npos)
        base.resize(bar);
    return base;
}

bool isNonEmptyText(const EValue* value)
{
    // The type test comes before the read of payload.text, so a number is not taken for a text
    // pointer. A null value, a null text and an empty text all count as "not set".
    return value != nullptr && value->isText() && value->payload.text != nullptr && value->payload.text[0] != '\0';
}

// A script argument's number rounded half away from zero, saturated to the
// 32-bit range; `fallback` when the argument is missing or not a number.
int32_t roundedArgument(HoScriptContext* context, HoScriptCommand* command, int32_t index, int32_t fallback)
{
    if (context == nullptr || command == nullptr)
        return fallback;
    EValue* parameter = command->parameter(index);
    if (parameter == nullptr || parameter->type == vtNone)
        return fallback;
    const EValue* value = context->resolveValue(parameter, false);
    // NaN passes the range comparisons below as false, and converting it to an integer is
    // undefined, so it takes the fallback here.
    if (value == nullptr || !value->isNumber() || std::isnan(value->payload.number))
        return fallback;
    const double x = value->payload.number;
    // 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, and 0.2 becomes 0.7 and gives
    // 0, since the cast at the end cuts towards zero.
    const double rounded = x > 0.0 ? x + 0.5 : x - 0.5;
    // Both limits are tested while the value is still a double, because casting a double outside
    // the 32-bit range is undefined.
    if (rounded >= 2147483647.0)
        return 2147483647;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// j = truncate(r × 2^-32 × span + offset) with the engine's generator.
int32_t randomPlace(double span, double offset)
{
    // Scales the generator's 32-bit number to a fraction below 1, so the result lies between
    // offset and just under offset + span before the cut. The callers add 0.95 instead of 1 to
    // their span, which keeps the highest place inside their range.
    const double r = static_cast<double>(randomNumber()) * 0x1p-32;
    return static_cast<int32_t>(r * span + offset);
}

HoSceneHo* sceneOfContext(void* context)
{
    // The natives get their context as an untyped pointer. A context without a scene, or with a
    // scene of another kind, gives null, and the natives then return without doing anything.
    auto* script = static_cast<HoScriptContext*>(context);
    HoSceneHo* scene = script != nullptr ? dynamic_cast<HoSceneHo*>(script->scene()) : nullptr;
    return scene != nullptr && scene->isHo ? scene : nullptr;
}

void stableSortByForcedIndex(EArray<HoSceneHOItem*>& objects, int32_t count)
{
    // Insertion sort over the first `count` places. The strict comparison leaves equal indices in
    // the order they had: indices 0, 2, 0, 1 become 0, 0, 1, 2 with the first 0 still in front.
    // Places from `count` on are not touched, and `count` must not exceed the array's size.
    for (int32_t i = 1; i < count; ++i) {
        HoSceneHOItem* moving = objects[i];
        int32_t j = i - 1;
        while (j >= 0 && objects[j]->forcedIndex > moving->forcedIndex) {
            objects[j + 1] = objects[j];
            --j;
        }
        objects[j + 1] = moving;
    }
}

} // namespace

// ---- objects ----

HoSceneHOItem::HoSceneHOItem(HoSceneHo* owner, const char* baseName) : scene(owner), name(baseName ? baseName : "")
{
    elements.setGrowStep(10);
}

bool HoSceneHOItem::isConcealed() const
{
    // One concealed instance is enough to make the whole object concealed. selectObjects then
    // treats it like an object with a target when it limits such objects.
    for (ESceneElement* element : elements) {
        ENamedValue* concealed = element != nullptr ? element->getCustomProperty("concealed", false) : nullptr;
        if (concealed != nullptr && concealed->value.isNumber() && concealed->value.payload.number > 0.0f)
            return true;
    }
    return false;
}

// ---- scene ----

namespace {

// Exists for the effect of its construction: it registers the factory for scenes of kind
// "HoSceneHo" during static initialisation. Nothing refers to it by name, hence maybe_unused.
[[maybe_unused]] const SceneKindRegistration registration("HoSceneHo", &makeSceneOfKind<HoSceneHo>);

} // namespace

HoSceneHo::HoSceneHo(HoContent* content) : HoScene(content)
{
    // sceneOfContext tests this flag as well as the type, so the native script functions would
    // ignore the scene without it.
    isHo = true;
    kindName = "HoSceneHo";
    objects.setGrowStep(10);
    silhouettes.setGrowStep(10);
    silhouetteParticles.setGrowStep(10);
    currentIterationValue.setNumber(0.0f);
    totalItemsValue.setNumber(0.0f);
}

HoSceneHo::~HoSceneHo()
{
    // The body runs before the base class destructor, and the list objects are deleted through the
    // same path as between rounds.
    deleteObjects();
}

void HoSceneHo::deleteObjects()
{
    // Records must not keep pointing at deleted objects.
    for (ESceneElement* element : elements)
        if (element != nullptr && element->hoInfo != nullptr)
            for (HoSceneHOItem* object : objects)
                if (element->hoInfo->listEntry == object)
                    element->hoInfo->listEntry = nullptr;
    // The scene owns the list objects and the elements merely refer to them. The links are cut
    // first because ownerOf hands out listEntry unchecked, and updateStrikeOut would follow it on
    // the next tick.
    objects.deleteAll();
    objects.clear();
}

void HoSceneHo::unload()
{
    HoScene::unload();
    deleteObjects();
    finished = false;
    // These pointers lead into the script context and are fetched again by setup, so they are
    // dropped together with the scene's content.
    fnFinished = fnTake = fnUntake = fnFound = fnEnableItem = fnPlaced = fnDoInit = nullptr;
    blockListRender = disappearTypeOverride = iterationsDelay = foundObject = nullptr;
    nextSlotDelay = silhouetteSwitch = silhouetteRefresh = disableItems = nullptr;
    listBackground = nullptr;
    silhouetteRefreshAt = 0;
    emptySilhouettePanel();
}

// Connects the scene with its script. The value pointers taken here are kept, so later ticks read
// the current value of a variable without looking up its name again.
void HoSceneHo::setup()
{
    if (scriptContext != nullptr) {
        HoScriptContext* script = scriptContext;
        fnFinished = script->getFunction("ho_finished");
        fnTake = script->getFunction("ho_take");
        fnUntake = script->getFunction("ho_untake");
        fnFound = script->getFunction("ho_found");
        fnEnableItem = script->getFunction("e_on_enable_ho_item");
        fnPlaced = script->getFunction("ho_placed");
        foundObject = script->getVariable("#ho_found_object")->value;
        nextSlotDelay = script->getVariable("#ho_next_slot_delay")->value;
        iterationsDelay = script->getVariable("#ho_iterations_delay")->value;
        silhouetteRefresh = script->getVariable("#sil_refresh_after")->value;
        silhouetteSwitch = script->getVariable("#ho_is_siluete")->value;
        disableItems = script->getVariable("#e_ho_disable_items")->value;
        static const struct {
            const char* name;
            HoScriptNativeCallback callback;
        } kNatives[] = {{"ho_do_init", nativeDoInit},
                        {"ho_find_random_item", nativeFindRandomItem},
                        {"ho_pick_next_item", nativePickNextItem},
                        {"ho_reset", nativeReset}};
        for (const auto& native : kNatives) {
            HoScriptFunction* function = script->getFunction(native.name);
            // Binding by name makes a script call such as "ho_do_init" run the static C++
            // function, which finds its way back to the scene through sceneOfContext.
            function->nativeCallback = native.callback;
            // The callback then receives the function's own context.
            function->userData = nullptr;
        }
        fnDoInit = script->getFunction("ho_do_init");
    }
    HoScene::setup();
    // Silhouettes and the flying copies of taken objects start hidden. collectObjects hides the
    // "picked_ho_" copies again at the start of a round.
    for (ESceneElement* element : elements)
        if (element != nullptr && (startsWith(element->name, "sil_") || startsWith(element->name, "picked_ho_")))
            element->setVisible(false);
    if (scriptContext != nullptr) {
        blockListRender = scriptContext->getVariable("#e_block_ho_inventory_render")->value;
        disappearTypeOverride = scriptContext->getVariable("#e_override_ho_pick")->value;
    }
}

void HoSceneHo::setupLate()
{
    HoEngine* core = HoEngine::current();
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    // The configuration gives the base values, 0 when it is missing, and the script variables
    // below replace them axis by axis. With 10 and 20 configured and only the y variable set to 5,
    // the counter offset is 10, 5.
    counterOffsetX = config != nullptr ? config->getNumber("hud.sil_inventory.num.counter.x", 0.0f) : 0.0f;
    counterOffsetY = config != nullptr ? config->getNumber("hud.sil_inventory.num.counter.y", 0.0f) : 0.0f;
    if (EValue* x = variable("#e_sil_inventory_counter_x"); x != nullptr && x->isNumber())
        counterOffsetX = x->payload.number;
    if (EValue* y = variable("#e_sil_inventory_counter_y"); y != nullptr && y->isNumber())
        counterOffsetY = y->payload.number;
}

EValue* HoSceneHo::getProperty(const char* name)
{
    // Both answers point at members of the scene, so they stay valid as long as it lives and the
    // caller must not free them.
    if (name != nullptr && std::strcmp(name, "total_items") == 0)
        return &totalItemsValue;
    if (name != nullptr && std::strcmp(name, "current_iteration") == 0) {
        // The iteration is counted in an integer, and applyIteration does not touch the value
        // object. It is therefore brought up to date at the moment someone asks for it.
        currentIterationValue.setNumber(static_cast<float>(currentIteration));
        return &currentIterationValue;
    }
    return HoScene::getProperty(name);
}

void HoSceneHo::tick()
{
    HoScene::tick();
    // The base scene ticks from the start, but the hidden-object work waits until the frame
    // counter has reached 3.
    if (frameCounter < 3)
        return;
    bindListBackground();
    updateStrikeLimits();
    updateSilhouetteParticles();
    updateSilhouetteMode();
    toggleDisabledObjects();
    silhouetteMode = holdsNumber(silhouetteSwitch, 1.0f);
    // The two displays exclude each other: a tick either updates the silhouettes or lays out the
    // text list.
    if (silhouetteMode)
        updateSilhouettes();
    else
        layoutList();
    updateDisappearing();
    // Strike-out runs ahead of the finish check, so an object whose last instance is completed in
    // this tick already counts as done in checkFinished.
    updateStrikeOut();
    // `started` is set by startRound or by a loaded game and cleared when the round ends, so the
    // end of a round is reported once.
    if (started)
        checkFinished();
}

// ---- script helpers ----

EValue* HoSceneHo::variable(const char* name) const
{
    // Can give null for a name the script does not define. The callers in this file test for that
    // or pass the result to a helper that does.
    return existingVariable(name);
}

void HoSceneHo::callFunction(const char* name, const EValue* argument)
{
    if (scriptContext == nullptr)
        return;
    HoScriptFunction* function = scriptContext->getFunction(name);
    if (function == nullptr)
        return;
    // Without an argument the function is called plainly; with one, the caller keeps ownership,
    // and a local EValue on the stack is enough, as in applyIteration.
    if (argument != nullptr)
        function->callWithArgument(argument);
    else
        function->call(true);
}

void HoSceneHo::fireSignal(const char* name)
{
    if (scriptContext == nullptr)
        return;
    // Raising the flag is all that happens here; the call itself runs no script.
    if (HoScriptSignal* signal = scriptContext->getSignal(name))
        signal->fired = true;
}

HoSceneHOItem* HoSceneHo::ownerOf(const ESceneElement* element)
{
    // Only the hidden-object scene sets list entries, and each is an object.
    if (element == nullptr || element->hoInfo == nullptr)
        return nullptr;
    return static_cast<HoSceneHOItem*>(element->hoInfo->listEntry);
}

HoSceneHOItem* HoSceneHo::findObject(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Linear search for an exact name. collectObjects appends an object only when this finds none,
    // so names in a round's list are unique and the first match is the right one.
    for (HoSceneHOItem* object : objects)
        if (object->name == name)
            return object;
    return nullptr;
}

// The places a loaded list shows at once: its saved object count, cut to
// the round's shown places as the round itself placed them. A round that
// lists some of its objects at a time would otherwise come back from a
// saved game laid out for all of them (more columns, other places).
int32_t HoSceneHo::shownPlaces(int32_t savedCount) const
{
    // With 12 places, a saved count of 20 gives 12 and a saved count of 7 gives 7. When slots is
    // below 1 there is no limit to apply and the saved count is returned unchanged.
    return slots >= 1 && savedCount > slots ? slots : savedCount;
}

int32_t HoSceneHo::countObjectsLeft() const
{
    int32_t left = 0;
    // An object counts as left while it has instances not yet taken and not yet found. With 3
    // instances, 3 taken and 1 found it is no longer left, even though two of them are still on
    // their way.
    for (HoSceneHOItem* object : objects)
        if (object->instanceCount() != object->takenCount && object->instanceCount() != object->foundCount)
            ++left;
    return left;
}

bool HoSceneHo::isRiddle() const
{
    // The variable alone is not enough: it is already set during the ordinary part of the round,
    // when the list still holds other objects. The list shrinks to the single reward in
    // startRiddle.
    return objects.count() == 1 && holdsNumber(variable("#ho_is_riddle"), 1.0f);
}

// ---- particles ----

HoParticleSystemInstance* HoSceneHo::startParticles(const char* name, ESceneElement* owner, HoScene* drawScene,
                                                    void* marker)
{
    HoContent* game = content();
    if (game == nullptr || game->particlesScene == nullptr)
        return nullptr;
    // The effect is looked up as an element of the shared particle scene, which carries its
    // definition. A missing scene, element or definition gives null, and callers can store that as
    // "no particles".
    ESceneElement* source = game->particlesScene->findElement(name);
    if (source == nullptr || source->particleDefinition == nullptr)
        return nullptr;
    HoParticleSystemInstance* instance =
        game->startParticles(source, marker, true, drawScene, 0.0f, 0.0f, true, HoContent::kNoLayer);
    // With an owner the new instance is given the source's definition and started again attached
    // to that element. The marker goes along, because stopParticles later compares it to tell
    // whether the instance still belongs to the caller.
    if (instance != nullptr && owner != nullptr) {
        instance->setOwnDefinition(source->particleDefinition);
        instance->start(owner, true, marker, owner, 0.0f, 0.0f, HoContent::kNoLayer);
    }
    return instance;
}

void HoSceneHo::stopParticles(HoParticleSystemInstance* instance, void* marker)
{
    HoContent* game = content();
    if (instance == nullptr || game == nullptr)
        return;
    // Only an instance still live and still ours: the content may have taken
    // it back and handed it to someone else meanwhile.
    for (int32_t i = 0; i < game->liveParticleCount(); ++i) {
        // The pointer is compared with the live list before it is followed, since the instance may
        // be gone by now and the stored pointer stale.
        if (game->liveParticleAt(i) != instance)
            continue;
        if (instance->extraReference() == marker) {
            // Without a definition the content's next particle step gives
            // the instance back to the pool.
            instance->setOwnDefinition(nullptr);
            // Definition and owner are cleared only when the marker matches. If the instance now
            // serves someone else, the function leaves it running and the caller just forgets its
            // pointer.
            instance->setOwner(nullptr);
        }
        return;
    }
}

namespace {

// Stops and forgets the six particle instances of a record.
void stopRecordParticles(HoSceneHo* scene, HoSceneElementHoInfo* info)
{
    if (info == nullptr)
        return;
    // The loop variable is a reference to the pointer, so the null is written into the record
    // itself and a second call finds nothing to stop. The record's own address is the marker, so
    // particles must be started with that same marker to be stopped here.
    for (HoParticleSystemInstance*& instance : info->dissolve) {
        scene->stopParticles(instance, info);
        instance = nullptr;
    }
    scene->stopParticles(info->strikeParticle, info);
    info->strikeParticle = nullptr;
}

} // namespace

// ---- rounds ----

void HoSceneHo::nativeDoInit(void* context, void* command)
{
    HoSceneHo* scene = sceneOfContext(context);
    if (scene == nullptr)
        return;
    auto* script = static_cast<HoScriptContext*>(context);
    auto* call = static_cast<HoScriptCommand*>(command);
    // Arguments are read from index 1. Missing ones fall back to no debug, the default number of
    // places and no iterations.
    const int32_t debug = roundedArgument(script, call, 1, 0);
    const int32_t count = roundedArgument(script, call, 2, kDefaultSlots);
    const int32_t a = roundedArgument(script, call, 3, 0);
    const int32_t b = roundedArgument(script, call, 4, 0);
    // The iteration numbers are narrowed to 16 bits here, so a and b are meaningful from -32768 to
    // 32767.
    scene->initRound(debug != 0, count, static_cast<int16_t>(a), static_cast<int16_t>(b));
}

void HoSceneHo::nativeReset(void* context, void* command)
{
    HoSceneHo* scene = sceneOfContext(context);
    if (scene == nullptr)
        return;
    // Clearing the records first matters: it removes the wasInLastRound marks, so objects from the
    // previous round may be listed again. The same command is then passed on, so both functions
    // take the same arguments in the same places.
    scene->resetObjects();
    nativeDoInit(context, command);
}

void HoSceneHo::nativeFindRandomItem(void* context, void*)
{
    if (HoSceneHo* scene = sceneOfContext(context))
        scene->findRandomItem();
}

void HoSceneHo::nativePickNextItem(void* context, void*)
{
    if (HoSceneHo* scene = sceneOfContext(context))
        scene->takeNextObject();
}

void HoSceneHo::initRound(bool debug, int32_t count, int16_t a, int16_t b)
{
    // With a = 2 and b = 5 the counter is set to 1, and applyIteration raises it to 2 when the
    // round starts, so play begins at iteration 2 of 5. In any other case a is the number of
    // iterations and the counter keeps its value; a = 0 means a round without iterations.
    if (0 < a && a < b) {
        currentIteration = a - 1;
        currentIterationValue.setNumber(static_cast<float>(a - 1));
        totalIterations = b;
    } else {
        totalIterations = a;
    }
    startRound(debug, count);
    if (scriptContext != nullptr) {
        // Written after startRound, so the "init_" functions called in there still see the values
        // of the round before.
        scriptContext->getVariable("#DEBUG_MODE")->value->setNumber(debug ? 1.0f : 0.0f);
        scriptContext->getVariable("#NUM_OBJECTS")->value->setNumber(static_cast<float>(count));
        scriptContext->getVariable("#TOTAL_ITERATIONS")->value->setNumber(static_cast<float>(totalIterations));
    }
    fireSignal("ho_init");
}

// Builds a round in a fixed order: drop the old list, collect candidates, count, reduce, order,
// place, link. Candidates are counted before applyIteration deletes those of other iterations, and
// linking comes last because objects may be deleted freely until records point at them.
void HoSceneHo::startRound(bool debug, int32_t count)
{
    started = true;
    finished = false;
    deleteObjects();
    emptySilhouettePanel();

    collectObjects(debug);
    countTotalsFirst();
    // checkFinished passes 0 when it moves to the next iteration. That gives the default here,
    // which is then replaced by the number of objects the iteration holds.
    slots = count >= 1 ? count : kDefaultSlots;
    if (totalIterations < 1) {
        selectObjects(debug, slots);
    } else {
        applyIteration();
        // An iteration shows its whole group at once, so no object waits behind the visible
        // places.
        slots = objects.count();
    }
    // Objects beyond this number stay in the list as waiting ones, and updateStrikeOut moves them
    // forward as visible ones are completed.
    const int32_t visible = objects.count() < slots ? objects.count() : slots;
    orderObjects();

    int32_t instances = 0;
    for (int32_t i = 0; i < objects.count(); ++i) {
        HoSceneHOItem* object = objects[i];
        // The place is set before the object's script function is called, so the script runs with
        // the object already in position.
        object->place(i, visible);
        callFunction(("init_" + object->name).c_str());
        // The init function may have ended the round (reset, new round).
        if (i >= objects.count() || objects[i] != object)
            break;
        for (ESceneElement* instance : object->elements)
            linkInstance(instance, object);
        // Read after the init function has run, so instances it added or removed are counted as
        // they are now.
        instances += object->instanceCount();
    }
    if (scriptContext != nullptr)
        scriptContext->getVariable("#total_ho_items")->value->setNumber(static_cast<float>(instances));
    bindListBackground();
    countTotalsSecond();
}

void HoSceneHo::linkInstance(ESceneElement* instance, HoSceneHOItem* object)
{
    HoSceneElementHoInfo* info = instance != nullptr ? instance->hoInfo : nullptr;
    if (info == nullptr)
        return;
    info->listEntry = object;
    // Tells the next collectObjects that this element has been used, which keeps it out of later
    // rounds until resetObjects clears the mark.
    info->wasInLastRound = true;
    ESceneElement* target = info->placementTarget;
    // The way back from the place to the element that belongs there. Without it, the target alone
    // could not tell which object it is waiting for.
    if (target != nullptr && target->hoInfo != nullptr)
        target->hoInfo->targetOf = instance;
}

void HoSceneHo::collectObjects(bool debug)
{
    EValue* rewardValue = variable("#reward");
    // The text is borrowed from the script variable and not copied; null stands for "no reward
    // set".
    const char* reward = isNonEmptyText(rewardValue) ? rewardValue->payload.text : nullptr;
    const bool riddle = holdsNumber(variable("#ho_is_riddle"), 1.0f);
    const EValue* ignoreValues[kNamedObjectVariables] = {};
    const EValue* forcedValues[kNamedObjectVariables] = {};
    for (int32_t nn = 1; nn <= kNamedObjectVariables; ++nn) {
        char name[40];
        // The format pads to two digits, so the names run from "#ho_ignore_object_01" on. Numbers
        // start at 1 and array places at 0, hence nn - 1. The lookups are done once here and not
        // again for each element.
        std::snprintf(name, sizeof name, "#ho_ignore_object_%.2d", nn);
        ignoreValues[nn - 1] = variable(name);
        std::snprintf(name, sizeof name, "#ho_forced_object_%.2d", nn);
        forcedValues[nn - 1] = variable(name);
    }

    // By index: the element array does not change here, but stay safe.
    for (int32_t e = 0; e < elements.count(); ++e) {
        ESceneElement* element = elements[e];
        if (element == nullptr)
            continue;
        HoSceneElementHoInfo* info = element->hoInfo;
        if (info != nullptr) {
            // Running animations would be forgotten by the reset and never end.
            stopRecordParticles(this, info);
            info->init(element);
        }
        element->clearZOffset();
        if (!startsWith(element->name, "ho_")) {
            if (startsWith(element->name, "picked_ho_"))
                element->setVisible(false);
            continue;
        }
        // Elements of a top-level scene get no record: they cannot be taken.
        if (info == nullptr)
            continue;
        element->resetCrop();
        const std::string base = baseNameOf(element->name);
        // Skips the leading "ho_": the element "ho_key|2" has the base "ho_key" and the short name
        // "key", the form the script variables use. The pointer leads into `base` and is valid
        // within this pass of the loop.
        const char* shortName = base.c_str() + (base.size() >= 3 ? 3 : base.size());
        const std::string fullName = element->name;
        // Targets and flying copies are found by the full name, so instances of one object can
        // have separate ones: "ho_key|2" belongs to "target_ho_key|2".
        ESceneElement* target = findElement(("target_" + fullName).c_str());

        // Debug mode skips the filter, so ignored objects and those of the last round are listed
        // too.
        if (!debug) {
            // In a riddle round the reward is held back from the ordinary list. checkFinished
            // brings it in through startRiddle once the other objects are done.
            bool ignored = riddle && reward != nullptr && base == reward;
            for (const EValue* ignore : ignoreValues)
                if (!ignored && isNonEmptyText(ignore) && std::strcmp(ignore->payload.text, shortName) == 0)
                    ignored = true;
            if (ignored || info->wasInLastRound) {
                // In later iterations a skipped element keeps the visibility it has, so objects
                // taken earlier do not come back.
                if (currentIteration != 0)
                    continue;
                element->setVisible(true);
                // At the start of a game a skipped element is shown as part of the scenery. The
                // exception is one from the last round that is ignored or has a target: it is
                // hidden along with that target.
                if (info->wasInLastRound && (ignored || target != nullptr)) {
                    element->setVisible(false);
                    if (target != nullptr)
                        target->setVisible(false);
                }
                continue;
            }
        }

        // The first instance met creates the object and later ones join it, so "ho_key|1" and
        // "ho_key|2" make one list entry with two instances.
        HoSceneHOItem* object = findObject(base.c_str());
        if (object == nullptr) {
            object = new HoSceneHOItem(this, base.c_str());
            objects.append(object);
        }
        // Reached by the reward outside a riddle or in debug mode, since otherwise the filter
        // above has skipped it. A forced object is neither shuffled nor cut by selectObjects.
        if (reward != nullptr && base == reward)
            object->forced = true;
        for (int32_t nn = 1; nn <= kNamedObjectVariables; ++nn) {
            const EValue* forced = forcedValues[nn - 1];
            // The variable may name the whole object or a single instance: "key" matches both
            // "ho_key|1" and "ho_key|2", while "ho_key|2" matches that element alone. The lowest
            // matching number wins for an element and becomes its sort index in orderObjects.
            if (isNonEmptyText(forced) &&
                (std::strcmp(forced->payload.text, shortName) == 0 || fullName == forced->payload.text)) {
                object->forcedIndex = nn;
                object->forced = true;
                break;
            }
        }

        info->placementTarget = target;
        if (target != nullptr)
            object->hasTarget = true;
        ESceneElement* picked = findElement(("picked_" + fullName).c_str());
        // Without a separate "picked_" element the object flies as itself. The flying and
        // strikingOut flags live in the record of this copy, so code that tests them has to go
        // through flyCopy.
        info->flyCopy = picked != nullptr ? picked : element;
        if (currentIteration == 0)
            element->setVisible(true);
        if (target != nullptr)
            target->setVisible(true);
        info->found = false;
        if (HoSceneElementHoInfo* pickedInfo = info->flyCopy->hoInfo) {
            pickedInfo->flying = false;
            pickedInfo->strikingOut = false;
        }
        stopRecordParticles(this, info);
        object->elements.append(element);
    }

    // Shuffle; forced objects keep their places.
    const int32_t n = objects.count();
    for (int32_t i = 0; i < n; ++i) {
        if (objects[i]->forced)
            continue;
        // Draws a place from i to n - 1. With n = 5 and i = 2 the span is 2.95 and the sum lies
        // from 2 to just under 4.95, which gives 2, 3 or 4.
        const int32_t j = randomPlace(n - i - 1 + 0.95, i);
        // A draw that hits the place itself or a forced object changes nothing and is not
        // repeated.
        if (i < j && j < n && !objects[j]->forced)
            std::swap(objects[i], objects[j]);
    }
}

void HoSceneHo::selectObjects(bool debug, int32_t slotCount)
{
    if (debug)
        return;
    // With a single place the limit on interactive objects is skipped and the random cut below
    // decides alone.
    if (slotCount > 1) {
        const EValue* limitValue = variable("#ho_num_forced_interactive_items");
        int32_t limit = limitValue != nullptr && limitValue->isNumber() ? static_cast<int32_t>(limitValue->payload.number)
                                                                        : 2;
        // Interactive here means that the object has a place to be put to or is concealed, so it
        // takes more than a plain click on something visible.
        auto interactive = [](const HoSceneHOItem* object) { return object->hasTarget || object->isConcealed(); };
        // Forced objects use up the limit first and may take it below zero; the loop below then
        // keeps no further interactive object.
        for (HoSceneHOItem* object : objects)
            if (object->forced && interactive(object))
                --limit;
        // Runs backwards so that removing an entry does not shift one still to be visited. With a
        // limit of 2, one forced and three free interactive objects, the limit drops to 1, the
        // last free one is kept and the other two are deleted.
        for (int32_t i = objects.count() - 1; i >= 0; --i) {
            HoSceneHOItem* object = objects[i];
            if (object->forced || !interactive(object))
                continue;
            if (limit > 0) {
                // Marked as forced so that the random cut below cannot remove it again.
                object->forced = true;
                --limit;
            } else {
                // A plain delete is enough at this stage, because records are not linked to the
                // new objects until startRound calls linkInstance.
                delete object;
                objects.removeAt(i);
            }
        }
    }
    // 20 objects for 12 places give 8 removals. With fewer objects than places the number is
    // negative and the loop does not run.
    const int32_t cut = objects.count() - slotCount;
    for (int32_t round = 0; round < cut; ++round) {
        int32_t free = 0;
        for (HoSceneHOItem* object : objects)
            if (!object->forced)
                ++free;
        // When only forced objects remain the cut stops early. The list may then be longer than
        // the visible places, and the surplus waits for refill.
        if (free == 0)
            break;
        // Draws a number from 1 to `free`: with 4 free objects the sum lies from 1 to just under
        // 4.95.
        const int32_t r = randomPlace(free - 1 + 0.95, 1);
        int32_t seen = 0;
        for (int32_t i = 0; i < objects.count(); ++i) {
            // The count rises for unforced objects only, as the || stops at a forced one. The
            // object at which it equals r is the one to remove.
            if (objects[i]->forced || ++seen != r)
                continue;
            delete objects[i];
            objects.removeAt(i);
            break;
        }
    }
}

void HoSceneHo::applyIteration()
{
    // Raised before use, so iterations are numbered from 1 and a counter of 0 means that none has
    // begun. collectObjects depends on the 0 to know the first round.
    ++currentIteration;
    char groupName[40];
    std::snprintf(groupName, sizeof groupName, "ho_iteration_%d", currentIteration);
    ESceneGroup* group = findGroup(groupName);
    for (int32_t i = objects.count() - 1; i >= 0; --i) {
        HoSceneHOItem* object = objects[i];
        ESceneElement* first = object->instanceCount() > 0 ? object->elements[0] : nullptr;
        // The first instance decides for the whole object. A missing group removes every object,
        // and checkFinished then treats the empty list as completed and moves on.
        if (group == nullptr || first == nullptr || !group->contains(first)) {
            delete object;
            objects.removeAt(i);
        }
    }
    EValue number;
    number.setNumber(static_cast<float>(currentIteration));
    // The script hears the iteration number after the list has been reduced but before its objects
    // are ordered and placed.
    callFunction("ho_init_iteration", &number);
}

void HoSceneHo::countTotalsFirst()
{
    // Counts once per game over all iteration groups, while the list still holds the candidates of
    // every iteration. totalsPending stays set here, because countTotalsSecond needs it and clears
    // it.
    if (!totalsPending || totalIterations <= 0)
        return;
    totalIterationsCounted = totalIterations;
    float total = totalItemsValue.numberOr(0.0f);
    for (int32_t iteration = 1; iteration <= totalIterations; ++iteration) {
        char groupName[40];
        std::snprintf(groupName, sizeof groupName, "ho_iteration_%d", iteration);
        ESceneGroup* group = findGroup(groupName);
        if (group == nullptr)
            continue;
        // Whole instance counts are added: an object with 3 instances whose first one is in the
        // group adds 3 to the total.
        for (HoSceneHOItem* object : objects)
            if (object->instanceCount() > 0 && group->contains(object->elements[0]))
                total += static_cast<float>(object->instanceCount());
    }
    totalItemsValue.setNumber(total);
}

void HoSceneHo::countTotalsSecond()
{
    if (!totalsPending)
        return;
    // Without iterations the total is what selectObjects left over, so it can be counted only at
    // the end of startRound.
    if (totalIterations == 0) {
        float total = totalItemsValue.numberOr(0.0f);
        for (HoSceneHOItem* object : objects)
            total += static_cast<float>(object->instanceCount());
        totalItemsValue.setNumber(total);
    }
    // Cleared in both cases, so later iterations of the same game do not add their objects a
    // second time.
    totalsPending = false;
}

void HoSceneHo::orderObjects()
{
    const int32_t n = objects.count();
    bool anyForced = false;
    for (int32_t nn = 1; nn <= n && !anyForced; ++nn) {
        char name[40];
        std::snprintf(name, sizeof name, "#ho_forced_object_%.2d", nn);
        // One forced name set among the first n variables is enough to choose the order given by
        // the script over the order by text width.
        anyForced = isNonEmptyText(variable(name));
    }
    if (anyForced) {
        stableSortByForcedIndex(objects, n);
        return;
    }

    HoEngine* core = HoEngine::current();
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    KTextFace* face = core != nullptr ? core->getFont(config != nullptr ? config->getInteger("hud.ho.inventory_font", 0) : 0)
                                      : nullptr;
    // Without an engine or a font nothing can be measured, and the shuffled order from
    // collectObjects stays.
    if (face == nullptr)
        return;
    const int encoding = face->getDefaultEncoding();
    std::vector<std::pair<float, HoSceneHOItem*>> measured;
    for (HoSceneHOItem* object : objects) {
        // The text key starts with the parent's name when there is one: object "ho_key" in a
        // parent "room" is looked up as "room_ho_key". Objects without a text are left out of the
        // measuring.
        const std::string key =
            parent != nullptr && parent->name != nullptr ? std::string(parent->name) + "_" + object->name : object->name;
        const char* text = core->getLocalizedText(key.c_str(), -1);
        if (text == nullptr)
            continue;
        KConvertedText converted = encodeTextPrefix(text, kConversionAllCharacters, encoding);
        // Divided by textScale, so that widths are compared in the unscaled size. The order is the
        // same for any positive scale.
        const float width = face->getStringWidth(converted.data(), 0.0f, 1.0f, encoding) / textScale;
        measured.emplace_back(width, object);
    }
    const int32_t count = static_cast<int32_t>(measured.size());
    // The swaps further down use fixed places up to 11 and count back from the end, so a shorter
    // list keeps its shuffled order.
    if (count < kDefaultSlots)
        return;
    std::stable_sort(measured.begin(), measured.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    // forcedIndex is reused as the rank by width, 0 for the shortest, so the same sort serves both
    // ways of ordering.
    for (int32_t k = 0; k < count; ++k)
        measured[size_t(k)].second->forcedIndex = k;
    stableSortByForcedIndex(objects, count);
    // The longest names go to the outer columns of the four-column list.
    const int32_t swaps[][2] = {{count - 1, 0}, {count - 2, 3}, {count - 3, 4}, {count - 4, 7}, {count - 6, 11}};
    // The swaps run one after the other and build on each other. With 12 objects ranked 0 to 11 by
    // width the result is 11, 1, 2, 10, 9, 5, 0, 8, 7, 4, 3, 6: the four widest stand at places 0,
    // 3, 4 and 7, and the shortest, first moved to 11, ends at 6.
    for (const auto& pair : swaps)
        std::swap(objects[pair[0]], objects[pair[1]]);
}

// Puts the records back to a state before the first round. nativeReset uses it to start afresh,
// and both loaders use it to clear the way for the saved list.
void HoSceneHo::resetObjects()
{
    deleteObjects();
    emptySilhouettePanel();
    for (ESceneElement* element : elements) {
        HoSceneElementHoInfo* info = element != nullptr ? element->hoInfo : nullptr;
        if (info == nullptr)
            continue;
        info->listEntry = nullptr;
        // Without this the next collectObjects would keep the elements of the last round out of
        // the list.
        info->wasInLastRound = false;
        if (info->placementTarget != nullptr && info->placementTarget->hoInfo != nullptr)
            info->placementTarget->hoInfo->targetOf = nullptr;
    }
}

// ---- per tick ----

void HoSceneHo::updateStrikeOut()
{
    // Read once before the loop, as the number of objects does not change while the lines grow.
    const bool riddle = isRiddle();
    const EValue* speedValue = variable("#e_ho_strikeout_speed");
    const float speed = speedValue != nullptr && speedValue->isNumber() ? speedValue->payload.number : 2.0f;
    for (ESceneElement* element : elements) {
        HoSceneElementHoInfo* info = element != nullptr ? element->hoInfo : nullptr;
        HoSceneHOItem* owner = ownerOf(element);
        // The flag sits in the record of the flying copy, while width, order and particle belong
        // to the element's own record. Both records are needed to go on.
        if (owner == nullptr || info->flyCopy == nullptr || info->flyCopy->hoInfo == nullptr ||
            !info->flyCopy->hoInfo->strikingOut)
            continue;
        // A strikeWidth below zero marks the end of the line; until then it grows by `speed` per
        // tick and the name stays fully opaque. A riddle has no line to draw, so it is completed
        // at once.
        if (!riddle && info->strikeWidth >= 0.0f) {
            info->strikeWidth += speed;
            owner->alpha = 1.0f;
            continue;
        }
        stopParticles(info->strikeParticle, info);
        info->strikeParticle = nullptr;
        info->flyCopy->hoInfo->strikingOut = false;
        info->found = true;
        // foundOrder 0 means that this instance has not been counted as taken yet. It then gets
        // the next number, so the instances of an object are numbered from 1, and the test keeps
        // one from being counted twice.
        if (info->foundOrder == 0) {
            ++owner->takenCount;
            info->foundOrder = owner->takenCount;
        }
        ++owner->foundCount;
        // The name fades from the list with its last instance; with 2 of 3 found it stays visible.
        if (owner->foundCount == owner->instanceCount())
            owner->alpha = 0.0f;
    }

    // Refill: a done object in a visible place gives it to the first waiting
    // object behind the visible places.
    const int32_t visible = objects.count() < slots ? objects.count() : slots;
    for (int32_t i = 0; i < visible; ++i) {
        if (!objects[i]->isDone())
            continue;
        for (int32_t j = slots; j < objects.count(); ++j) {
            if (j < 0 || objects[j]->isDone())
                continue;
            // With 3 places and A, B, C, D, E, where B is done, D moves up and the list becomes A,
            // D, C, B, E. Finished objects gather behind the visible places and are passed over in
            // later searches.
            std::swap(objects[i], objects[j]);
            // Both objects are placed again after the swap, because their stored index has to
            // match their new position in the array.
            objects[i]->place(i, visible);
            objects[j]->place(j, visible);
            break;
        }
    }
}

void HoSceneHo::checkFinished()
{
    // Both flags start true and are cleared by the first object that contradicts them, so an empty
    // list counts as taken and done.
    bool allTaken = true;
    bool allDone = true;
    for (HoSceneHOItem* object : objects) {
        if (object->isTaken()) {
            if (!object->isDone())
                allDone = false;
        } else {
            allTaken = false;
            allDone = false;
            // An object that still has to be taken is kept fully opaque from tick to tick.
            object->alpha = 1.0f;
        }
    }
    if (!allTaken) {
        return;
    }
    if (!allDone) {
        // Everything has been taken but some strike-outs are still running, so busy is raised
        // again in each such tick and the round waits for them.
        if (!finished && content() != nullptr)
            content()->raiseBusy();
        return;
    }

    if (totalIterations > 0 && currentIteration < totalIterations) {
        // 0 means that no waiting has begun. With the counter at 500 and a delay of 60 the end is
        // 560, and the next iteration starts in the first tick past it. With no delay it starts
        // one tick later.
        if (iterationDelayEnd == 0) {
            // The delay is counted in frames. Values that are not finite or too large count as 0,
            // because casting them to an integer would be undefined.
            const float delay = iterationsDelay != nullptr ? iterationsDelay->numberOr(0.0f) : 0.0f;
            iterationDelayEnd = frameCounter + (std::isfinite(delay) && std::fabs(delay) < 1.0e9f
                                                    ? static_cast<int32_t>(delay)
                                                    : 0);
        }
        if (frameCounter > iterationDelayEnd) {
            // Set back before the new round, so that the next iteration measures its own delay.
            iterationDelayEnd = 0;
            startRound(false, 0);
        }
        return;
    }

    if (holdsNumber(variable("#ho_is_riddle"), 1.0f)) {
        EValue* rewardValue = variable("#reward");
        ESceneElement* reward = isNonEmptyText(rewardValue) ? findElement(rewardValue->payload.text) : nullptr;
        if (reward != nullptr) {
            HoSceneHOItem* object = findObject(reward->name);
            // The list does not hold the reward yet, so the riddle starts now. In later ticks the
            // object is found, and the round goes on until it has been taken.
            if (object == nullptr) {
                startRiddle(reward);
                return;
            }
            if (!object->isTaken())
                return;
        }
    }

    // The flags are set before the signal and the script call, since "ho_finished" may start a new
    // round at once. Setting them afterwards would switch that round off again.
    started = false;
    finished = true;
    fireSignal("ho_finish");
    callFunction("ho_finished");
}

void HoSceneHo::startRiddle(ESceneElement* reward)
{
    for (ESceneElement* element : elements) {
        if (element == nullptr || element->hoInfo == nullptr)
            continue;
        // Particles are stopped while the record still knows them, as init puts the record back to
        // its start values.
        stopRecordParticles(this, element->hoInfo);
        element->hoInfo->init(element);
    }
    deleteObjects();
    emptySilhouettePanel();
    // The object carries the reward's full name, uncut at a '|', because checkFinished looks for
    // it by exactly that name.
    auto* object = new HoSceneHOItem(this, reward->name);
    objects.append(object);
    object->place(0, 1);
    // The reward needs a record to be taken, also when it is not a hidden
    // object of the scene: one is made and linked to it.
    HoSceneElementHoInfo* info = reward->ensureHoInfo();
    info->found = false;
    const std::string fullName = reward->name;
    ESceneElement* picked = findElement(("picked_" + fullName).c_str());
    info->flyCopy = picked != nullptr ? picked : reward;
    if (HoSceneElementHoInfo* pickedInfo = info->flyCopy->hoInfo) {
        pickedInfo->flying = false;
        pickedInfo->strikingOut = false;
        stopRecordParticles(this, pickedInfo);
    }
    ESceneElement* target = findElement(("target_" + fullName).c_str());
    info->placementTarget = target;
    if (target != nullptr)
        object->hasTarget = true;
    object->elements.append(reward);
    // Links the record to the new object, which lets updateStrikeOut find the owner of the reward
    // as for any other object.
    linkInstance(reward, object);
    callFunction("ho_riddle_activated");
}

void HoSceneHo::toggleDisabledObjects()
{
    const bool disable = holdsNumber(disableItems, 1.0f);
    for (HoSceneHOItem* object : objects) {
        if (disable) {
            // Only objects that were listed are marked as disabled. Switching back therefore
            // restores exactly those, and an object that was unlisted for another reason stays so.
            if (object->listed) {
                object->disabled = true;
                object->listed = false;
            }
        } else if (object->disabled) {
            object->listed = true;
            object->disabled = false;
        }
    }
}

// ---- hints ----

HoSceneHOItem* HoSceneHo::chooseHintObject()
{
    std::vector<HoSceneHOItem*> candidates;
    for (HoSceneHOItem* object : objects) {
        if (object->isTaken())
            continue;
        for (ESceneElement* instance : object->elements) {
            // One instance on which no pick has begun makes the object a candidate. The break
            // keeps an object with several such instances from being entered twice.
            if (instance != nullptr && instance->hoInfo != nullptr && !instance->hoInfo->pickStarted) {
                candidates.push_back(object);
                break;
            }
        }
    }
    const int32_t n = static_cast<int32_t>(candidates.size());
    if (n == 0)
        return nullptr;
    const int32_t choice = n - 1 > 1 ? hoRand() % (n - 1) : 0;
    return candidates[size_t(choice)];
}

// Gives the hint by picking an instance for the player when one is visible or has a target. The
// script is told through "ho_on_find_random_item" only when the chosen object offers no such
// instance.
void HoSceneHo::findRandomItem()
{
    HoSceneHOItem* object = chooseHintObject();
    if (object == nullptr || object->instanceCount() == 0)
        return;
    for (ESceneElement* instance : object->elements) {
        HoSceneElementHoInfo* info = instance->hoInfo;
        // A found instance would ignore the take.
        if (info != nullptr && !info->found && (instance->visible || info->placementTarget != nullptr)) {
            // One instance per call, and the function ends here without setting foundObject.
            instance->pick();
            return;
        }
    }
    // The first instance stands for the whole object. The count was tested above, so it exists.
    ESceneElement* first = object->elements[0];
    if (foundObject != nullptr)
        foundObject->setObject(first, vtElement);
    EValue argument;
    argument.setObject(first, vtElement);
    callFunction("ho_on_find_random_item", &argument);
}

// Takes one instance per call in list order, without chance. Unlike findRandomItem it does not ask
// whether the instance is visible, and it calls the script after the pick.
void HoSceneHo::takeNextObject()
{
    for (HoSceneHOItem* object : objects) {
        if (object->isDone())
            continue;
        for (ESceneElement* instance : object->elements) {
            HoSceneElementHoInfo* info = instance->hoInfo;
            // autoTaken covers the time between the pick and the end of its animation. `found` is
            // still false then, and without the mark a second call would pick the same instance
            // again.
            if (info == nullptr || info->found || info->autoTaken)
                continue;
            instance->pick();
            info->autoTaken = true;
            if (foundObject != nullptr)
                foundObject->setObject(instance, vtElement);
            callFunction("ho_on_find_random_item");
            if (content() != nullptr)
                content()->clickState().setOverClickCount(0);
            return;
        }
    }
}

// ---- saved state ----

namespace {

// The record's fields in their saved order, moved by `move` (one routine
// per archive form; each gets the saved name and the field).
template <typename Move>
void moveRecordFields(HoSceneElementHoInfo& info, bool withTail, Move&& move)
{
    // In the binary form the fields have no names, so this order is the file format: a new field
    // may go only at the end, behind a version test. The XML form finds fields by name, and there
    // the names must stay as they are, even where they differ from the field.
    move("_HOFound", info.found);
    move("_HOFoundIndex", info.foundOrder);
    move("_HOIsDisappearing", info.flying);
    move("_HOIsStrikingout", info.strikingOut);
    move("_HODisappearTimer", info.flyStep);
    move("_HOStrikeoutWidth", info.strikeWidth);
    move("_HODisappearHeight", info.flyProgress);
    move("_HODisappearMinPoint.x", info.flyStart);
    move("_HODisappearMinPoint.y", info.boundsMinY);
    move("_HODisappearMaxPoint.x", info.flyEnd);
    move("_HODisappearMaxPoint.y", info.boundsMaxY);
    // The last two fields are missing in binary files below version 13. When they are left out,
    // the record keeps the values it already has.
    if (withTail) {
        move("_HOFoundTriggered", info.pickStarted);
        move("_WasInLastHo", info.wasInLastRound);
    }
}

template <typename Move>
void moveObjectFields(HoSceneHOItem& object, Move&& move)
{
    // Position and order form the saved format here as well. There is no version test, so a change
    // would make existing binary files unreadable.
    move("_Index", object.index);
    move("_LastFoundIndex", object.takenCount);
    move("_FoundCount", object.foundCount);
    move("_HasTarget", object.hasTarget);
    move("_ShownInInventory", object.shownInList);
    move("_CurrentAlpha", object.alpha);
}

// Binary: each field one raw chunk of its size.
struct BinaryMove {
    HoBinarySaveArchive& archive;
    // Stays false after the first failure, and later fields then do nothing. Callers can move a
    // whole group and test the result once.
    bool ok = true;
    void operator()(const char*, bool& flag)
    {
        // A flag travels as one byte, whatever size bool has in memory, and any byte other than 0
        // is read as true.
        uint8_t byte = flag ? 1 : 0;
        ok = ok && archive.transferBytes(&byte, 1);
        flag = byte != 0;
    }
    void operator()(const char*, int32_t& value) { ok = ok && archive.transferBytes(&value, 4); }
    void operator()(const char*, float& value) { ok = ok && archive.transferBytes(&value, 4); }
};

// XML: each field a named value under the current node.
struct XmlMove {
    HoXmlSaveArchive& archive;
    template <typename Transfer> void field(const char* name, Transfer transfer)
    {
        HoXmlNode node = archive.currentNode();
        if (archive.isSaving()) {
            transfer();
            return;
        }
        // When loading, the archive is pointed at the child with the field's name and then set
        // back to the node it came from. If the child is missing, the transfer is skipped and the
        // field keeps its present value.
        archive.setCurrentNode(node.child(name));
        if (archive.currentNode())
            transfer();
        archive.setCurrentNode(node);
    }
    void operator()(const char* name, bool& flag) { field(name, [&] { archive.transferBool(&flag, name); }); }
    void operator()(const char* name, int32_t& value) { field(name, [&] { archive.transferInt(&value, name); }); }
    void operator()(const char* name, float& value) { field(name, [&] { archive.transferFloat(&value, name); }); }
};

// A binary save is a header, then objects, then element records, then the end mark, with one of
// these bytes in front of each part. The loader chooses by them, so the values belong to the
// format.
constexpr uint8_t kHeaderTag = 'H';
constexpr uint8_t kObjectTag = 'O';
constexpr uint8_t kElementTag = 'L';
constexpr uint8_t kEndTag = 's';

bool serializedElement(const ESceneElement* element)
{
    // A missing number counts as 0, which means "save it"; any value that rounds to something else
    // keeps the element out of the save.
    return element != nullptr && roundToInt(element->noSerialize.numberOr(0.0f)) == 0;
}

} // namespace

// Rebuilds by name the pointers that a save cannot hold: owner, target, flying copy and the
// target's way back. The objects must have been loaded before, as the function gives up when it
// finds none with the base name.
void HoSceneHo::relinkSaved(ESceneElement* element)
{
    HoSceneElementHoInfo* info = element != nullptr ? element->hoInfo : nullptr;
    if (info == nullptr || !startsWith(element->name, "ho_"))
        return;
    HoSceneHOItem* object = findObject(baseNameOf(element->name).c_str());
    if (object == nullptr)
        return;
    const std::string fullName = element->name;
    ESceneElement* target = findElement(("target_" + fullName).c_str());
    info->placementTarget = target;
    if (target != nullptr)
        object->hasTarget = true;
    ESceneElement* picked = findElement(("picked_" + fullName).c_str());
    if (picked != nullptr)
        picked->setVisible(false);
    info->flyCopy = picked != nullptr ? picked : element;
    // An element already found, or on which a pick had begun when the game was saved, must not
    // appear in the scene again.
    if (info->found || info->pickStarted)
        element->setVisible(false);
    stopRecordParticles(this, info);
    info->listEntry = object;
    if (target != nullptr && target->hoInfo != nullptr)
        target->hoInfo->targetOf = element;
    // The test avoids a second entry. A duplicate would raise the instance count, and the object
    // could then never reach as many found instances as it has.
    if (object->elements.indexOf(element) < 0)
        object->elements.append(element);
}

bool HoSceneHo::serializeBinary(HoBinarySaveArchive& archive)
{
    if (!HoScene::serializeBinary(archive))
        return false;
    const int32_t version = archive.version();
    // The value is a copy, because transferByte needs the address of something it may write to.
    auto tag = [&](uint8_t value) { return archive.transferByte(&value); };
    if (archive.isSaving()) {
        BinaryMove move{archive};
        int32_t count = objects.count();
        if (!tag(kHeaderTag))
            return false;
        move("", started);
        move("", finished);
        move("", currentIteration);
        move("", totalIterations);
        move("", slots);
        // An older format is written as that version holds it, so that its
        // own reader finds every record where it looks.
        if (version >= 24)
            move("", count);
        if (!move.ok || (version >= 32 && !archive.transferValue(&totalItemsValue)))
            return false;
        for (HoSceneHOItem* object : objects) {
            const char* objectName = gameStringTable().internString(object->name.c_str());
            if (!tag(kObjectTag) || !archive.transferString(&objectName))
                return false;
            moveObjectFields(*object, move);
        }
        for (ESceneElement* element : elements) {
            if (!serializedElement(element))
                continue;
            const char* elementName = element->name;
            // Elements without a record are written too, with a 0 here, so the loader can still
            // call relinkSaved for them.
            uint8_t present = element->hoInfo != nullptr ? 1 : 0;
            if (!move.ok || !tag(kElementTag) || !archive.transferString(&elementName) ||
                !archive.transferBytes(&present, 1))
                return false;
            if (present == 0)
                continue;
            moveRecordFields(*element->hoInfo, version >= 13, move);
            auto* owner = static_cast<HoSceneHOItem*>(element->hoInfo->listEntry);
            // The owner is saved by name, since a pointer means nothing in a later run. An element
            // without an owner gets a null name.
            const char* ownerName = owner != nullptr ? gameStringTable().internString(owner->name.c_str()) : nullptr;
            if (!move.ok || !archive.transferString(&ownerName))
                return false;
        }
        return move.ok && tag(kEndTag);
    }

    // Stays 0 for files below version 24, which hold no count. shownPlaces then returns 0 as well.
    int32_t objectCount = 0;
    for (;;) {
        uint8_t code = 0;
        if (!archive.transferByte(&code))
            return false;
        BinaryMove move{archive};
        switch (code) {
        case kEndTag:
            return true;
        case kHeaderTag:
            move("", started);
            move("", finished);
            move("", currentIteration);
            move("", totalIterations);
            move("", slots);
            objectCount = 0;
            if (version >= 24)
                move("", objectCount);
            if (!move.ok || (version >= 32 && !archive.transferValue(&totalItemsValue)))
                return false;
            // Clears the old list after the header has been read and before the first object
            // arrives. The header values just loaded are not touched by it.
            resetObjects();
            break;
        case kObjectTag: {
            const char* objectName = nullptr;
            if (!archive.transferString(&objectName))
                return false;
            auto* object = new HoSceneHOItem(this, objectName != nullptr ? objectName : "");
            moveObjectFields(*object, move);
            if (!move.ok) {
                // The object is not in the list yet, so nothing else would free it.
                delete object;
                return false;
            }
            // Has to follow moveObjectFields, which supplies the saved index, and uses the places
            // from the header.
            object->place(object->index, shownPlaces(objectCount));
            objects.append(object);
            break;
        }
        case kElementTag: {
            const char* elementName = nullptr;
            uint8_t present = 0;
            if (!archive.transferString(&elementName) || !archive.transferBytes(&present, 1))
                return false;
            ESceneElement* element = elementName != nullptr ? findLoadedElement(elementName) : nullptr;
            if (present == 0) {
                relinkSaved(element);
                break;
            }
            // A record of an element the scene no longer has is read into a
            // scratch record, so the next records stay in step.
            HoSceneElementHoInfo scratch;
            HoSceneElementHoInfo* info = &scratch;
            if (element != nullptr) {
                if (HoSceneElementHoInfo* own = element->ensureHoInfo())
                    info = own;
            }
            moveRecordFields(*info, version >= 13, move);
            const char* ownerName = nullptr;
            if (!move.ok || !archive.transferString(&ownerName))
                return false;
            if (info != &scratch) {
                // The owner comes from the saved name first. relinkSaved then sets it by the
                // element's own base name when such an object exists.
                info->listEntry = ownerName != nullptr ? findObject(ownerName) : nullptr;
                relinkSaved(element);
            }
            break;
        }
        default:
            // The length of an unknown part cannot be told, so it cannot be skipped and loading
            // fails.
            return false;
        }
    }
}

bool HoSceneHo::serializeXml(HoXmlSaveArchive& archive)
{
    if (!HoScene::serializeXml(archive))
        return false;
    HoXmlNode node = archive.currentNode();
    // A save without a node for this scene is no error, and the state stays as it is.
    if (!node)
        return true;
    XmlMove move{archive};
    // When saving this is the number to write; when loading it is overwritten below and then used
    // to place the objects.
    int32_t count = objects.count();
    if (!archive.isSaving())
        resetObjects();
    move("_IsHOStarted", started);
    move("_IsHOFinished", finished);
    move("_HOCurrentIteration", currentIteration);
    move("_HOTotalIterations", totalIterations);
    move("_HOTotalItems", slots);
    move("HoItemsCount", count);
    move.field("_ExtrasTotalItems", [&] { archive.transferValue(&totalItemsValue, "_ExtrasTotalItems"); });

    if (archive.isSaving()) {
        HoXmlNode items = node.append_child("HO_ITEMS");
        for (HoSceneHOItem* object : objects) {
            archive.setCurrentNode(items);
            archive.transferHoItem(object->name.c_str(), [&](HoXmlSaveArchive& a) {
                const char* objectName = gameStringTable().internString(object->name.c_str());
                a.transferString(&objectName, "Name");
                XmlMove inner{a};
                moveObjectFields(*object, inner);
            });
        }
        // Written after the objects. On loading, the records look up their owners by name, so the
        // objects have to be there first.
        HoXmlNode records = node.append_child("HO_ELEMENTS");
        for (ESceneElement* element : elements) {
            // Unlike the binary form, elements without a record are left out entirely.
            if (!serializedElement(element) || element->hoInfo == nullptr)
                continue;
            HoXmlNode entry = records.append_child("HoElement");
            archive.setCurrentNode(entry);
            ESceneElement* reference = element;
            archive.transferElementRef(&reference);
            auto* owner = static_cast<HoSceneHOItem*>(element->hoInfo->listEntry);
            archive.transferHoInfo(owner != nullptr ? owner->name.c_str() : nullptr, [&](HoXmlSaveArchive& a) {
                XmlMove inner{a};
                moveRecordFields(*element->hoInfo, true, inner);
            });
        }
        // The helpers above moved the current node, so it is set back to the scene's node for the
        // caller.
        archive.setCurrentNode(node);
        return true;
    }

    for (pugi::xml_node entry : node.child("HO_ITEMS").children("HoItem")) {
        auto* object = new HoSceneHOItem(this, entry.attribute("name").as_string());
        archive.setCurrentNode(entry);
        moveObjectFields(*object, move);
        object->place(object->index, shownPlaces(count));
        objects.append(object);
    }
    for (pugi::xml_node entry : node.child("HO_ELEMENTS").children("HoElement")) {
        ESceneElement* element = nullptr;
        // The reference to the element is the first child because saving writes it before the
        // record. It has to be resolved first, to know which record to fill.
        archive.setCurrentNode(entry.first_child());
        archive.transferElementRef(&element);
        pugi::xml_node infoNode = entry.child("HoInfo");
        // Entries are separate nodes here, so one whose element is gone can simply be passed over.
        // The binary loader needs a scratch record for that.
        if (element == nullptr || !infoNode)
            continue;
        if (element->ensureHoInfo() == nullptr)
            continue;
        archive.setCurrentNode(infoNode);
        moveRecordFields(*element->hoInfo, true, move);
        // Without the attribute the link stays empty, as resetObjects left it, unless relinkSaved
        // finds an owner by the element's name.
        if (pugi::xml_attribute owner = infoNode.attribute("name"))
            element->hoInfo->listEntry = findObject(owner.value());
        relinkSaved(element);
    }
    archive.setCurrentNode(node);
    return true;
}
