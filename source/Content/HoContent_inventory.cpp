// The content's inventory items: read from its inventory list, given their
// pictures and hover functions, counted by the scenes' pieces, and what the
// scenes and the picking flights ask of them. The strip that carries them is
// the inventory bar's (HoInventoryBar).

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

// A variable of the scene's script, made when missing; null without a script.
EValue* variableOf(HoScene* scene, const char* name)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    return scene->scriptContext->getVariable(name)->value;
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
    m_inventoryBar.setVisibleCount(config != nullptr ? config->getInteger("hud.inventory.visible_items", 8) : 8);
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

// ---- what the picking flights ask of the strip ----

bool HoContent::ownsItem(const HoInventoryItem* item) const
{
    return item->content == this;
}

void HoContent::showFlyingItem(HoInventoryItem* item, bool join)
{
    if (join)
        m_inventoryBar.add(item);
    m_inventoryBar.showItem(item);
}

void HoContent::holdStripAfterArrival()
{
    m_inventoryBar.holdAfterArrival();
}

void HoContent::drawPickingAnimations()
{
    m_picking.draw();
}

// ---- the interactive hidden-object list ----

void HoContent::drawIhoItemList(HoScene* scene)
{
    scene->drawItemList();
}

void HoContent::offerItemUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                                    EArray<ESceneElement*>& usableNow)
{
    m_inventoryBar.offerUseTargets(scene, useTargets, usableNow);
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
