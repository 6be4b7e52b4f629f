// The inventory bar: the content's items read from its inventory list, the
// strip of carried items with its visible window, scroll and page arrows, and
// the slide of the whole bar in and out at the bottom of the screen.

#include "Content/HoContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Content/HoGroupInventoryItem.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Content/HoPlusInventoryItem.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// The longest entry text of the inventory list that is read; longer entries
// are refused (no item name comes near it).
constexpr size_t kInventoryEntryMax = 263;
// The bar stays shown this many steps after a flight that carried an item.
constexpr int32_t kSlideInHoldTicks = 200;

// A variable of the scene's script, made when missing; null without a script.
EValue* variableOf(HoScene* scene, const char* name)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    return scene->scriptContext->getVariable(name)->value;
}

// A script function of the scene that exists and can run (declared or
// served by a native callback), found without creating it; else null.
HoScriptFunction* runnableFunction(HoScene* scene, HoScriptFunction* bound, const char* name)
{
    HoScriptFunction* function = bound;
    if (function == nullptr && scene != nullptr && scene->scriptContext != nullptr) {
        if (const char* key = gameStringTable().findInterned(name))
            function = scene->scriptContext->functions().findByName(key);
    }
    return function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr) ? function
                                                                                                       : nullptr;
}

void callFunction(HoScriptFunction* function)
{
    if (function != nullptr)
        function->call(true);
}

void callWithNumber(HoScriptFunction* function, float number)
{
    if (function == nullptr)
        return;
    const EValue argument = EValue::makeNumber(number);
    function->callWithArgument(&argument);
}

// Runs the system scene's function of that name, made when missing (a
// function no script declared does nothing).
void runSystemFunction(HoScene* system, const char* name)
{
    if (system != nullptr && system->scriptContext != nullptr)
        system->scriptContext->getFunction(name)->call(true);
}

// The state number of an entry ending in "_s" and two digits (the last '_'
// starting exactly those four characters), cut from `entry`; 0 without one.
int32_t cutStateSuffix(std::string& entry)
{
    const size_t underscore = entry.rfind('_');
    if (underscore == std::string::npos || entry.size() - underscore != 4)
        return 0;
    const char* suffix = entry.c_str() + underscore;
    if (suffix[1] != 's' || suffix[2] < '0' || suffix[2] > '9' || suffix[3] < '0' || suffix[3] > '9')
        return 0;
    const int32_t state = (suffix[2] - '0') * 10 + (suffix[3] - '0');
    entry.resize(underscore);
    return state;
}

// A value the content keeps bound, else the scene's existing variable.
EValue* boundOrExisting(EValue* bound, HoScene* scene, const char* name)
{
    if (bound != nullptr)
        return bound;
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

bool isHiddenObjectScene(const HoScene* scene)
{
    return scene != nullptr && scene->isHo;
}

} // namespace

// ---- loading ----

void HoContent::loadInventory()
{
    HoResourceManager* manager = resourceManager();
    if (manager == nullptr)
        return;
    HoConfiguration* config = gameConfiguration();
    const char* folder =
        config != nullptr ? config->getString("scenes.paths.inventory", "data/inventory/") : "data/inventory/";
    const std::string base = std::string("data/") + m_dataFolder + "/" + folder;
    HoConfiguration* list = manager->getConfiguration((base + "inventory.cfg").c_str(), true);
    HoConfiguration* counts = manager->getConfiguration((base + "inventory_num.cfg").c_str(), true);

    for (HoConfigurationValue* line : list->values()) {
        if (line == nullptr)
            continue;
        // The entry is the value, or the key of a line without one.
        const char* text = line->getText();
        if (text == nullptr || text[0] == '\0')
            text = line->key();
        if (text == nullptr || text[0] == '\0' || text[0] == ';')
            continue;
        if (std::strlen(text) > kInventoryEntryMax) {
            logMessage("Inventory: entry longer than %d characters skipped: %.40s...",
                       static_cast<int>(kInventoryEntryMax), text);
            continue;
        }
        std::string entry(text);

        HoInventoryItem* item = nullptr;
        bool isNew = true;
        const size_t colon = entry.find(':');
        if (colon != std::string::npos) {
            // "name:group" makes a group item, a colon and any other word
            // an apparatus item.
            const bool group = entry.compare(colon + 1, std::string::npos, "group") == 0;
            entry.resize(colon);
            if (group)
                item = new HoGroupInventoryItem(this, internName(entry.c_str()));
            else
                item = new HoAparatusInventoryItem(this, internName(entry.c_str()));
        } else {
            std::string itemName = entry;
            const int32_t state = cutStateSuffix(itemName);
            const bool stated = itemName.size() != entry.size();
            const std::string sceneBase = base + itemName + "/" + itemName;
            FileBuffer sceneFile;
            const bool hasScene =
                sceneFile.readFile((sceneBase + ".sceneb").c_str()) || sceneFile.readFile((sceneBase + ".scene").c_str());
            if (hasScene) {
                // A plus item: one per name, however many states list it; it
                // needs the content scene of its name.
                HoPlusInventoryItem* plus = dynamic_cast<HoPlusInventoryItem*>(findInventoryItem(itemName.c_str()));
                if (plus != nullptr) {
                    isNew = false;
                } else {
                    if (findScene(internName(itemName.c_str())) == nullptr)
                        continue;
                    plus = new HoPlusInventoryItem(this, internName(itemName.c_str()));
                }
                if (stated)
                    plus->addState(state);
                item = plus;
            } else {
                // Without an item scene the whole entry (state suffix
                // included) names a plain item.
                item = new HoInventoryItem(this, internName(entry.c_str()), 0);
            }
        }
        if (!isNew)
            continue;

        inventoryItems.append(item);
        if (EValue* self = variableOf(m_systemScene, (std::string("#^") + item->name).c_str()))
            self->setObject(item, vtInventoryItem);
        if (lazyLoad) {
            const int32_t pieces = counts->getInteger(item->name, 1);
            if (pieces > 1)
                item->complex = 1;
            item->totalCountValue.setNumber(static_cast<float>(pieces));
            item->maxCountValue.setNumber(static_cast<float>(pieces));
        }
    }
    manager->release(list);
    manager->release(counts);
}

void HoContent::initInventoryItems()
{
    if (inventoryItems.isEmpty())
        return;
    HoConfiguration* config = gameConfiguration();
    visibleCount = config != nullptr ? config->getInteger("hud.inventory.visible_items", 8) : 8;
    for (HoInventoryItem* item : inventoryItems)
        if (item != nullptr)
            item->loadPictures();

    if (inventoryScene == nullptr || inventoryScene->scriptContext == nullptr)
        return;
    HoScriptContext* script = inventoryScene->scriptContext;
    HoScriptFunction* hover = script->getFunction("s_inventory_item_hover");
    HoScriptFunction* hovering = script->getFunction("s_inventory_item_hovering");
    HoScriptFunction* mouseOut = script->getFunction("s_inventory_item_mouse_out");
    for (HoInventoryItem* item : inventoryItems) {
        if (item == nullptr)
            continue;
        if (item->onHoverValue.type != vtFunction)
            item->onHoverValue.setObject(hover, vtFunction);
        if (item->onHoveringValue.type != vtFunction)
            item->onHoveringValue.setObject(hovering, vtFunction);
        if (item->onMouseOutValue.type != vtFunction)
            item->onMouseOutValue.setObject(mouseOut, vtFunction);
    }
}

// ---- the strip ----

void HoContent::addToInventory(HoInventoryItem* item)
{
    if (item == nullptr)
        return;
    if (strip.indexOf(item) >= 0 || item->isUsed() || item->kind == 2) {
        for (HoInventoryItem* other : strip) {
            if (other != nullptr && other->complex && other->getTotalCount() > 0) {
                other->noSlide = 0;
                other->slideStart = 0;
            }
        }
        return;
    }
    strip.append(item);
    item->stripIndex = strip.count() - 1;
    item->slotPosition = static_cast<float>(item->stripIndex);
    for (HoInventoryItem* other : strip) {
        if (other != nullptr && other != item) {
            other->slideStart = 1;
            other->noSlide = 0;
        }
    }
    item->noSlide = item->complex ? (item->getTotalCount() < 1 ? 1 : 0) : 1;
    item->update();
    if (EValue* size = variableOf(m_systemScene, "##inventory_items"))
        size->setNumber(static_cast<float>(strip.count()));
}

void HoContent::removeFromInventory(HoInventoryItem* item)
{
    const int32_t index = item != nullptr ? strip.indexOf(item) : -1;
    if (index < 0)
        return;
    strip.removeAt(index);
    removedIndex = index;
    for (int32_t i = index; i < strip.count(); ++i)
        if (strip[i] != nullptr)
            strip[i]->stripIndex = i;
    if (visibleCount + index > strip.count() && m_inventoryScroll.target() > 0)
        m_inventoryScroll.setTarget(m_inventoryScroll.target() - 1);
    item->stripIndex = -1;
    for (HoInventoryItem* other : strip) {
        if (other != nullptr) {
            other->slideStart = 1;
            other->noSlide = 0;
        }
    }
    if (EValue* size = variableOf(m_systemScene, "##inventory_items"))
        size->setNumber(static_cast<float>(strip.count()));
}

// ---- scrolling ----

void HoContent::updateInventoryScroll()
{
    HoScene* current = m_currentScene;
    if (current != nullptr && current->isIho) {
        updateIhoItemList(current);
        return;
    }
    if (current != nullptr && !isHiddenObjectScene(current)) {
        HoConfiguration* config = gameConfiguration();
        const float speed = config != nullptr ? config->getNumber("hud.inventory.scroll_speed", 0.04f) : 0.04f;

        if (HoInventoryItem* shown = pickedToShow) {
            pickedToShow = nullptr;
            const int32_t index = shown->stripIndex;
            // An item that left the strip again before this tick has no slot
            // to scroll to.
            if (index >= 0) {
                const int32_t first = m_inventoryScroll.target();
                int32_t target = first;
                if (index < first)
                    target = index;
                else if (index >= first + visibleCount)
                    target = index - visibleCount + 1;
                if (target != first)
                    m_inventoryScroll.bringIntoView(target, speed > 0.0f);
            }
            if (HoScriptFunction* picked =
                    runnableFunction(m_systemScene, inventoryEvents.pickInventoryItem, "on_pick_inventory_item")) {
                EValue* pickedValue = variableOf(m_systemScene, "##picked_inventory");
                if (pickedValue != nullptr)
                    pickedValue->setObject(shown, vtInventoryItem);
                callWithNumber(picked, shown->slotPosition - static_cast<float>(m_inventoryScroll.target()));
                if (pickedValue != nullptr)
                    pickedValue->clear();
            }
        }

        m_inventoryScroll.step(speed);
        const float scrollPosition = m_inventoryScroll.position();
        if (m_inventoryScroll.isMoving())
            callWithNumber(
                runnableFunction(m_systemScene, inventoryEvents.inventoryScrolling, "on_inventory_scrolling"),
                scrollPosition);

        EValue* index = inventoryIndexValue != nullptr ? inventoryIndexValue
                                                       : variableOf(m_systemScene, "##inventory_index");
        if (index != nullptr)
            index->setNumber(scrollPosition);
        // By index: an item's hover callbacks may change the strip.
        for (int32_t i = 0; i < strip.count(); ++i)
            if (strip[i] != nullptr)
                strip[i]->update();
    }
    if (inventoryScene != nullptr) {
        inventoryScene->updateAllTracks();
        inventoryScene->tick();
    }
}

// ---- the page arrows ----

void HoContent::updateInventoryArrows()
{
    if (hudInventoryLeft != nullptr)
        hudInventoryLeft->setActive(false);
    if (hudInventoryRight != nullptr)
        hudInventoryRight->setActive(false);
    runSystemFunction(m_systemScene, "hide_left_arrow");
    runSystemFunction(m_systemScene, "hide_right_arrow");

    HoScene* current = m_currentScene;
    if (m_inventoryScroll.isMoving() || !isHudInPlay() || isHiddenObjectScene(current) ||
        !current->isInventoryEnabled())
        return;
    const int32_t firstVisible = m_inventoryScroll.target();
    if (firstVisible > 0) {
        if (hudInventoryLeft != nullptr)
            hudInventoryLeft->setActive(true);
        runSystemFunction(m_systemScene, "show_left_arrow");
    }
    if (firstVisible + visibleCount < strip.count()) {
        if (hudInventoryRight != nullptr)
            hudInventoryRight->setActive(true);
        runSystemFunction(m_systemScene, "show_right_arrow");
    }
}

// ---- the slide ----

bool HoContent::isPointerInInventoryRange()
{
    HoConfiguration* config = gameConfiguration();
    auto setting = [config](const char* key, float fallback) {
        return config != nullptr ? config->getNumber(key, fallback) : fallback;
    };
    const float xIn = setting("hud.inventory.x_range_in", 0.0f);
    const float xOut = setting("hud.inventory.x_range_out", 0.0f);
    float xRange = setting("hud.inventory.x_range", 150.0f);
    const float yIn = setting("hud.inventory.y_range_in", 40.0f);
    const float yOut = setting("hud.inventory.y_range_out", 140.0f);
    if (xIn > 0.0f && xOut > 0.0f)
        xRange = slideState != 0 ? xOut : xIn;
    const float fullWidth = std::fmax(screenMetrics.wideWidth, screenMetrics.screenWidth);
    const float height = screenMetrics.screenHeight;
    const float band = slideState != 0 ? yOut : yIn;
    return xRange < clickState().pointerX() && clickState().pointerX() <= fullWidth - xRange &&
           height - band <= clickState().pointerY() && clickState().pointerY() < height;
}

// ---- what the picking flights ask of the strip ----

bool HoContent::ownsItem(const HoInventoryItem* item) const
{
    return item->content == this;
}

void HoContent::showFlyingItem(HoInventoryItem* item, bool join)
{
    if (join)
        addToInventory(item);
    pickedToShow = item;
}

void HoContent::holdStripAfterArrival()
{
    slideInHold = kSlideInHoldTicks;
}

void HoContent::drawPickingAnimations()
{
    m_picking.draw();
}

void HoContent::updateInventorySlide()
{
    for (HoInventoryItem* item : inventoryItems)
        if (item != nullptr)
            item->useTargets.clear();

    EValue* overrideValue =
        boundOrExisting(overrideInventoryAnimValue, m_systemScene, "#e_override_inventory_anim");
    if (isNonZeroNumber(overrideValue))
        return;
    if (slideInHold > 0)
        --slideInHold;
    if (slideoutTimer > 0)
        --slideoutTimer;
    HoScene* active = m_activeScene;
    if (active == nullptr)
        return;

    HoConfiguration* config = gameConfiguration();
    HoScene* current = m_currentScene;
    const EValue* disableValue = active->existingVariable("#disable_inventory");
    const bool disabled = disableValue != nullptr && disableValue->isNumber() && disableValue->payload.number > 0.0f;
    bool show = false;
    if (current != nullptr && (current->isHo || current->isIho)) {
        show = true;
    } else {
        const bool switchesOpen = isHudInPlay() && active->isInventoryEnabled();
        if (switchesOpen && !disabled && !waiting && isPointerInInventoryRange()) {
            const float timeout = config != nullptr ? config->getNumber("hud.inventory.slideout_timeout", 1.0f) : 1.0f;
            slideoutTimer = roundToInt(timeout * 100.0f);
        }
        show = switchesOpen && slideoutTimer > 0;
    }
    EValue* forceValue = boundOrExisting(forceInventoryValue, m_systemScene, "#force_inventory");
    if (m_picking.isItemFlightRunning() || roundedNumberOr(forceValue, 0) > 0 || slideInHold > 0)
        show = true;

    const int32_t from = config != nullptr ? config->getInteger("hud.inventory.animate_from", 70) : 70;
    const int32_t to = config != nullptr ? config->getInteger("hud.inventory.animate_to", 0) : 0;
    ESceneElement* background = inventoryBackground;

    if (slideState == 0 && show) {
        slideState = 1;
        callFunction(runnableFunction(m_systemScene, inventoryEvents.inventorySlideIn, "on_inventory_slidein"));
        if (background != nullptr)
            animateInventoryBackground(-from, -to);
        else
            slideState = 2;
    }
    if (slideState == 1 && background != nullptr && !background->isAnimating)
        slideState = 2;
    if (slideState == 2 && !show && slideHold == 0)
        slideHold = 1;
    if (slideHold > 0) {
        if (isPointerInInventoryRange()) {
            slideHold = 0;
        } else if (--slideHold == 0 && !disabled) {
            slideState = 3;
            callFunction(runnableFunction(m_systemScene, inventoryEvents.inventorySlideOut, "on_inventory_slideout"));
            if (background != nullptr)
                animateInventoryBackground(-to, -from);
            else
                slideState = 0;
        }
    }
    if (slideState == 3 && background != nullptr && !background->isAnimating)
        slideState = 0;
}

void HoContent::resetInventorySlide()
{
    if (hudScene == nullptr)
        return;
    if (HoScene* current = m_currentScene) {
        const bool hiddenObject = isHiddenObjectScene(current);
        for (ESceneElement* element : hudScene->elements) {
            if (element == nullptr)
                continue;
            if (element->inHoHud)
                element->setVisible(hiddenObject);
            else if (element->inHud)
                element->setVisible(!hiddenObject);
        }
    }
    m_picking.hidePickupEffects();

    EValue* overrideValue =
        boundOrExisting(overrideInventoryAnimValue, m_systemScene, "#e_override_inventory_anim");
    if (isNonZeroNumber(overrideValue))
        return;
    EValue* forceValue = boundOrExisting(forceInventoryValue, m_systemScene, "#force_inventory");
    const bool shown = isHiddenObjectScene(m_currentScene) || roundedNumberOr(forceValue, 0) > 0;
    slideState = shown ? 2 : 0;
    slideHold = 0;
    slideInHold = 0;
    slideoutTimer = 0;
    HoConfiguration* config = gameConfiguration();
    const int32_t position = shown ? -(config != nullptr ? config->getInteger("hud.inventory.animate_to", 0) : 0)
                                   : -(config != nullptr ? config->getInteger("hud.inventory.animate_from", 70) : 70);
    animateInventoryBackground(position, position);
}

// ---- the interactive hidden-object list ----

void HoContent::updateIhoItemList(HoScene* scene)
{
    scene->updateItemList();
}

void HoContent::drawIhoItemList(HoScene* scene)
{
    scene->drawItemList();
}

void HoContent::offerItemUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                                    EArray<ESceneElement*>& usableNow)
{
    for (HoInventoryItem* item : strip) {
        if (item == nullptr || item->isUsed())
            continue;
        for (ESceneElement* target : item->useTargets) {
            if (target != nullptr && target->scene == scene) {
                useTargets.addUnique(target);
                if (item == clickState().takenItem())
                    usableNow.addUnique(target);
            }
        }
    }
}

const EArray<ESceneElement*>& HoContent::itemUseTargets(const HoInventoryItem* item) const
{
    return item->useTargets;
}

void HoContent::countInventoryPiece(HoInventoryItem* item, bool numbered)
{
    if (item == nullptr)
        return;
    const float raised = static_cast<float>(roundToInt(item->totalCountValue.numberOr(0.0f)) + 1);
    item->totalCountValue.setNumber(raised);
    item->maxCountValue.setNumber(raised);
    if (numbered)
        item->complex = 1;
}
