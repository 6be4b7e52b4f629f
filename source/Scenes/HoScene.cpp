/*
 * Keeps a scene's elements, names, parent links and script-visible values, and runs its logic
 * step. Two lists share the elements: the root group's member array, which is searched by name and
 * re-sorted by depth, and the update order, which puts parents before children. Parent names have
 * to be resolved before the update order is built, because the order is derived from the links. A
 * tick then advances timelines, samples tracks, ticks the elements and sorts the array. Names are
 * interned, so most comparisons here are between pointers, not texts.
 */
#include "Scenes/HoScene.h"

#include <algorithm>
#include <cmath>

#include "Scenes/HoScenePlayer.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"

namespace {

// Turns a text into its interned pointer without adding it to the table. Null means the text was
// never interned, so nothing in the scene can carry it as a name.
const char* lookUpName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(name);
    return entry != nullptr ? entry->text : nullptr;
}

} // namespace

HoScene::HoScene(HoScenePlayer* owner) : pools(std::make_unique<Pools>()), m_player(owner)
{
    rootGroup.initialize(this, "*");
    rootGroup.members.setGrowStep(50);
    groups.setGrowStep(10);
    // Without an owner the flag stays false, and findElement never tries to load a family.
    if (owner != nullptr)
        isFamilyMember = owner->lazyLoad;
    mainGroupValue.setObject(&rootGroup, vtGroup);
}

HoScene::~HoScene()
{
    // Before any element goes: elements of other scenes lose the crops and
    // masks this scene gave them.
    ESceneGroup::releaseScene(this);
    // The closures belong to others, so only the pointers are dropped.
    foreignClosures.clear();
    if (scriptContext != nullptr)
        unlockOnClose();
    mainMenu.reset();
    camera.reset();
    // Elements leave the script's lists as they go, so the context goes last.
    releaseIdleMotions();
    // Elements from the scene file live in the pools, those handed over or cloned in the owned
    // lists; each is freed by its own holder.
    pools.reset();
    m_ownedElements.deleteAll();
    m_ownedGroups.deleteAll();
    delete scriptContext;
    scriptContext = nullptr;
    taskInfos.deleteAll();
    functionFixups.deleteAll();
    referenceLinks.deleteAll();
}

// Must run while the elements still exist, since it walks the member array; the destructor
// therefore calls it before the pools and owned lists go.
void HoScene::releaseIdleMotions()
{
    // The records the scene file gave; nulled, so that an element that
    // frees its own record finds none.
    for (ESceneElement* element : rootGroup.members) {
        if (element != nullptr && element->idleMotion != nullptr) {
            delete element->idleMotion;
            element->idleMotion = nullptr;
        }
    }
}

// ---- identity ----

void HoScene::initialize(const char* sceneName, const char* sceneFolder)
{
    // A null name becomes the interned empty text, so the name is not null afterwards.
    name = internName(sceneName != nullptr ? sceneName : "");
    localName = name;
    folder = sceneFolder != nullptr ? sceneFolder : "";
    selfValue.setObject(this, vtScene);
}

// The full name builds on the parent's full name: local name "desk" under "office" gives
// "office_desk", and "drawer" under that gives "office_desk_drawer". The parent must have its name
// first, as a later change to it does not reach its children.
void HoScene::setNames(const char* local, HoScene* parentScene)
{
    parent = parentScene;
    localName = internName(local != nullptr ? local : "");
    if (parentScene != nullptr && parentScene->name != nullptr) {
        std::string full = std::string(parentScene->name) + "_" + localName;
        name = internName(full.c_str());
    } else {
        name = localName;
    }
    selfValue.setObject(this, vtScene);
}

HoScene* HoScene::getRootScene()
{
    HoScene* scene = this;
    // Parent chains are short; the bound only guards against a cycle.
    for (int32_t i = 0; i < 64 && scene->parent != nullptr; ++i)
        scene = scene->parent;
    // On a cycle this is just the scene reached after 64 steps, not a true root.
    return scene;
}

// The argument must be an interned pointer: equal text at another address matches none of the
// keys. The values returned are members of the scene or its camera, so callers get an address they
// do not own. Name, local name and parent are refreshed on each request, so they follow later
// changes.
EValue* HoScene::getProperty(const char* propertyName)
{
    static const char* const nameKey = internName("name");
    static const char* const localNameKey = internName("local_name");
    static const char* const parentKey = internName("parent_scene");
    static const char* const mainGroupKey = internName("main_group");
    static const char* const zIndexKey = internName("z_index");
    if (propertyName == nameKey) {
        nameValue.setText(name);
        return &nameValue;
    }
    if (propertyName == localNameKey) {
        localNameValue.setText(localName);
        return &localNameValue;
    }
    if (propertyName == parentKey) {
        if (parent != nullptr)
            parentValue.setObject(parent, vtScene);
        else
            parentValue.clear();
        return &parentValue;
    }
    if (propertyName == mainGroupKey)
        return &mainGroupValue;
    if (propertyName == zIndexKey)
        return &zIndexValue;
    return camera ? camera->getProperty(propertyName) : nullptr;
}

// Passes the question up the parent chain; the topmost scene asks its player.
HoInventoryItem* HoScene::findInventoryItem(const char* itemName)
{
    if (parent != nullptr)
        return parent->findInventoryItem(itemName);
    return m_player != nullptr ? m_player->findInventoryItem(itemName) : nullptr;
}

// ---- scene variables ----

EValue* HoScene::sceneVariable(const char* variableName)
{
    if (scriptContext == nullptr)
        return nullptr;
    HoScriptVariable* variable = scriptContext->getVariable(variableName);
    return variable != nullptr ? variable->value : nullptr;
}

// Both lookups only search. sceneVariable would create the variable, which a mere question must
// not do.
EValue* HoScene::existingVariable(const char* variableName) const
{
    if (scriptContext == nullptr)
        return nullptr;
    const char* key = gameStringTable().findInterned(variableName);
    if (key == nullptr)
        return nullptr;
    HoScriptVariable* variable = scriptContext->variables().findByName(key);
    return variable != nullptr ? variable->value : nullptr;
}

bool HoScene::isLockedOnOpen()
{
    EValue* value = sceneVariable("#lock_on_open");
    // The comparison is exact: 2 or a text does not count as locked.
    return value != nullptr && value->isNumber() && value->payload.number == 1.0f;
}

int32_t HoScene::getForcedPointer()
{
    // The value's address is kept after the first lookup, but its number is read on each call, so
    // script changes are seen at once. A value of 2.9 gives 2.
    if (bound.forcedPointer == nullptr)
        bound.forcedPointer = sceneVariable("#e_forced_pointer");
    if (bound.forcedPointer != nullptr && bound.forcedPointer->isNumber())
        return static_cast<int32_t>(bound.forcedPointer->payload.number);
    return -1;
}

bool HoScene::isInventoryEnabled()
{
    EValue* value = bound.noInventory;
    if (value == nullptr)
        return false;
    // Once bound, the variable disables the inventory only with a non-zero number; 0 or a value
    // that is not a number leaves it enabled.
    return !(value->isNumber() && value->payload.number != 0.0f);
}

bool HoScene::runtimeLoadingOn()
{
    if (runtimeLoading)
        return true;
    EValue* value = sceneVariable("#runtime_loading");
    return value != nullptr && value->isNumber() && value->payload.number == 1.0f;
}

// ---- lookups ----

ESceneElement* HoScene::findLoadedElement(const char* key) const
{
    // Unnamed elements have a null name, which a null key would otherwise match.
    if (key == nullptr)
        return nullptr;
    // Among elements with the same name, the first in the array's present order wins.
    for (ESceneElement* element : rootGroup.members)
        if (element != nullptr && element->name == key)
            return element;
    return nullptr;
}

ESceneElement* HoScene::findElement(const char* elementName)
{
    if (elementName == nullptr)
        return nullptr;
    // Loading first: the family's files intern their names.
    if (isFamilyMember && !isFamilyLoaded)
        loadFamily();
    return findLoadedElement(lookUpName(elementName));
}

ESceneGroup* HoScene::findGroup(const char* groupName)
{
    // Unlike findElement, this does not load a lazy family first, so groups of an unloaded scene
    // are not found.
    const char* key = lookUpName(groupName);
    return key != nullptr ? groups.findByName(key) : nullptr;
}

HoTexture* HoScene::getElementTexture(const char* elementName)
{
    ESceneElement* element = findElement(elementName);
    if (element == nullptr || element->renderable == nullptr)
        return nullptr;
    return element->renderable->getTexture();
}

bool HoScene::hasPendingClosures() const
{
    for (ESceneElement* element : rootGroup.members)
        if (element != nullptr && (element->animationContinuation != nullptr ||
                                   element->afterAnimateContinuation != nullptr || element->fadeContinuation != nullptr))
            return true;
    return false;
}

// ---- elements and groups ----

ESceneElement* HoScene::addElement(ESceneElement* element)
{
    if (element == nullptr)
        return nullptr;
    m_ownedElements.append(element);
    if (element->scene == nullptr)
        element->scene = this;
    // The element joins the member array but not the update order, so tickElements passes it by
    // until something such as buildUpdateOrder places it there.
    elements.append(element);
    if (scriptContext != nullptr && element->name != nullptr && element->name[0] != '\0') {
        std::string variableName = std::string("$") + element->name;
        // The limit of 63 includes the "$": a name of 62 characters gets a variable, one of 63
        // gets none.
        if (variableName.size() <= size_t(kSceneElementVariableMax)) {
            HoScriptVariable* variable = scriptContext->getVariable(variableName.c_str());
            if (variable != nullptr) {
                variable->value->setObject(element, vtElement);
                variable->saved = false;
            }
        }
    }
    return element;
}

ESceneGroup* HoScene::addGroup(ESceneGroup* group)
{
    if (group != nullptr) {
        m_ownedGroups.append(group);
        if (group->scene == nullptr)
            group->scene = this;
        groups.append(group);
    }
    return group;
}

// Does not look for an existing record, so a second call with the same name adds a second one.
ETaskInfo* HoScene::addTaskInfo(const char* taskName, const char* stateText)
{
    auto* info = new ETaskInfo();
    info->name = internName(taskName);
    info->stateText = stateText != nullptr ? stateText : "";
    taskInfos.append(info);
    return info;
}

// Unlike addElement, this places the copy in the update order at once, but binds no "$" variable
// for it. The copy is owned by the scene and deleted with it.
ESceneElement* HoScene::cloneElement(ESceneElement* source, const char* newName)
{
    if (source == nullptr || newName == nullptr)
        return nullptr;
    auto* copy = new ESceneElement(*source);
    copy->name = internName(newName);
    copy->nameValue.setText(copy->name);
    copy->sourceName = nullptr;
    copy->noSerialize.setNumber(0.0f);
    copy->stateTouched = false;
    m_ownedElements.append(copy);
    elements.append(copy);
    updateOrder.append(copy);
    return copy;
}

// With order A, B, C, D, X, where B and C are children of A and D is a child of B, moving A gives
// X, A, B, C, D. Parents stay ahead of their children because a child is queued only once its
// parent has been moved.
void HoScene::moveToDrawOrderEnd(ESceneElement* element)
{
    // Walks children breadth-first with a list of its own, so that a parent
    // cycle (which resolveParents refuses, but scripts may build) ends.
    std::vector<ESceneElement*> pending{element};
    std::vector<ESceneElement*> moved;
    while (!pending.empty()) {
        ESceneElement* current = pending.front();
        pending.erase(pending.begin());
        if (current == nullptr || std::find(moved.begin(), moved.end(), current) != moved.end())
            continue;
        moved.push_back(current);
        int32_t index = updateOrder.indexOf(current);
        if (index >= 0)
            updateOrder.removeAt(index);
        updateOrder.append(current);
        for (ESceneElement* candidate : updateOrder)
            if (candidate != nullptr && candidate->parent == current)
                pending.push_back(candidate);
    }
}

void HoScene::resolveParents()
{
    // Links are taken as the file names them; buildUpdateOrder breaks the
    // cycles they may form.
    for (ESceneElement* element : rootGroup.members) {
        if (element == nullptr)
            continue;
        // A name that matches no element of this scene, or the element's own name, leaves it
        // without a parent.
        ESceneElement* found = element->parentName != nullptr ? findLoadedElement(element->parentName) : nullptr;
        element->parent = found != element ? found : nullptr;
    }
}

// Places the elements without a parent first, then repeats passes that add those whose parent is
// already placed. For an array C, B, A with C under B and B under A, the first step places A, one
// pass places B, the next places C and a last pass finds nothing. Siblings need not keep their
// array order across passes.
void HoScene::buildUpdateOrder()
{
    updateOrder.clear();
    EArray<ESceneElement*>& all = rootGroup.members;
    for (ESceneElement* element : all)
        if (element != nullptr)
            element->orderPlaced = false;
    for (ESceneElement* element : all) {
        if (element != nullptr && element->parent == nullptr) {
            element->orderPlaced = true;
            updateOrder.append(element);
        }
    }
    bool placedAny = true;
    while (placedAny) {
        placedAny = false;
        for (ESceneElement* element : all) {
            // The parent is not null here, since elements without one were placed in the loop
            // before.
            if (element != nullptr && !element->orderPlaced && element->parent->orderPlaced) {
                element->orderPlaced = true;
                updateOrder.append(element);
                placedAny = true;
            }
        }
    }
    // What is left lies on a parent cycle or below one; it goes last, in
    // element order. Each cycle then loses the link of its first element in
    // that order, so that every walk up a chain ends and the cycle's
    // elements follow their parents (two elements naming each other: the
    // first becomes the parent of the second).
    const int32_t firstLeft = updateOrder.count();
    for (ESceneElement* element : all) {
        if (element != nullptr && !element->orderPlaced) {
            element->orderPlaced = true;
            updateOrder.append(element);
        }
    }
    for (int32_t i = firstLeft; i < updateOrder.count(); ++i) {
        ESceneElement* element = updateOrder[i];
        int32_t steps = 0;
        // The step limit is needed for elements that hang below a cycle: their walk enters the
        // loop but never meets themselves, so it would not end while the cycle stands. Such
        // elements keep their link.
        for (ESceneElement* up = element->parent; up != nullptr && steps <= all.count(); up = up->parent, ++steps) {
            if (up != element)
                continue;
            logMessage("Scene %s: parent link of %s to %s dropped, it would close a cycle", name != nullptr ? name : "",
                       element->name != nullptr ? element->name : "",
                       element->parent->name != nullptr ? element->parent->name : "");
            // Cleared after the log line, which still reads the parent's name.
            element->parent = nullptr;
            break;
        }
    }
}

void HoScene::collectAssets(EArray<const char*>& assets)
{
    for (ESceneElement* element : rootGroup.members)
        if (element != nullptr && element->renderable != nullptr)
            element->renderable->collectAssets(assets);
}

// ---- per-tick work ----

void HoScene::tick()
{
    ++frameCounter;
    updateElementAnimations();
    // The first tick samples every track, whether or not its element is marked as changed, so that
    // all elements start from their keyframed state.
    if (firstTickPending) {
        firstTickPending = false;
        updateAllTracks();
    }
    // Runs before the elements tick, so an element marked as changed during tickElements is
    // sampled in the next tick.
    updateTracks(true);
    tickElements();
    sortElements();
    updatePanning();
}

void HoScene::updateElementAnimations()
{
    // The element's timeline step fires its frame triggers and hands its
    // finished animation and after-animate continuations to the script.
    for (int32_t i = 0; i < rootGroup.members.count(); ++i) {
        ESceneElement* element = rootGroup.members[i];
        if (element != nullptr && element->active.isNumber() && roundToInt(element->active.payload.number) >= 1)
            element->updateAnimation();
    }
}

void HoScene::tickElements()
{
    // By index: a script run from an element's tick may append elements.
    for (int32_t i = 0; i < updateOrder.count(); ++i) {
        ESceneElement* element = updateOrder[i];
        if (element == nullptr)
            continue;
        // "active" is not tested here, so inactive elements are ticked as well.
        element->tick();
        element->tickEffects();
    }
}

// Works in two passes: all tracks write their values first, then each element updates its
// appearance from them. The changed flag is cleared only in the second pass; clearing it after the
// first track would make a changedOnly call skip the element's other tracks.
void HoScene::updateTracks(bool changedOnly)
{
    for (ESceneElementProperty* track : tracks) {
        ESceneElement* element = track != nullptr ? track->element() : nullptr;
        if (element == nullptr || (changedOnly && !element->changed))
            continue;
        track->update();
    }
    // Going through the update order lets a parent's appearance be updated before its children's.
    for (ESceneElement* element : updateOrder) {
        if (element == nullptr || (changedOnly && !element->changed))
            continue;
        element->updateAppearance();
        element->changed = false;
    }
}

// Reorders the member array itself, so positions in it do not stay valid from one tick to the
// next.
void HoScene::sortElements()
{
    ESceneElement::sortByDepth(rootGroup.members);
}

// Sorts the same array as sortElements, so the order by size lasts only until the next depth sort.
void HoScene::sortElementsBySize()
{
    ESceneElement::sortBySize(rootGroup.members);
}
