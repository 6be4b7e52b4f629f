/*
 * Runs a hidden-object room whose goals are shown as a row of inventory entries. setup() reads the
 * row's geometry, makes the entries from the scene's silhouettes and then binds the pieces to
 * them, writing a script task for the pieces of each entry. After that updateItemList() drives
 * everything with a step counter: it sorts the entries, slides the row, and reports the end, while
 * drawItemList() only draws. Loading fills entries that already exist, matched by name, so it
 * needs setup() to have run first.
 */
#include "MiniGames/Iho/HoSceneIho.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Framework/TextPrefix.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// Nothing in this file reads the object; it exists for what its constructor does with the name and
// the factory function, hence maybe_unused.
[[maybe_unused]] const SceneKindRegistration registration("HoSceneIho", &makeSceneOfKind<HoSceneIho>);

// Letters, digits and "_": what a script's task and element names may hold.
bool isIdentifier(const std::string& text)
{
    if (text.empty())
        return false;
    // Only ASCII passes, so any byte of an accented UTF-8 letter refuses the whole name. A leading
    // digit is accepted.
    for (unsigned char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The entry name of a piece element: "iho_<name>" or "iho_<name>_NN".
std::string pieceEntryName(const char* elementName)
{
    std::string text = elementName;
    const size_t n = text.size();
    // Exactly two digits after an underscore count as a number: "iho_key_07" is cut to "iho_key"
    // and gives "key", while "iho_key_7" keeps its ending and gives "key_7".
    if (n >= 3 && text[n - 3] == '_' && text[n - 2] >= '0' && text[n - 2] <= '9' && text[n - 1] >= '0' &&
        text[n - 1] <= '9')
        text.resize(n - 3);
    return text.substr(4);
}

} // namespace

HoSceneIho::HoSceneIho(HoContent* owner) : HoScene(owner)
{
    isIho = true;
    kindName = "HoSceneIho";
    entries.setGrowStep(10);
}

HoSceneIho::~HoSceneIho()
{
    // The body runs before the base destructor, so content() can still be asked for the bar.
    deleteEntries();
}

void HoSceneIho::deleteEntries()
{
    // The content's bar may still hold an entry (the one its flight brought
    // in, to be shown at the next step): it forgets each first.
    HoContent* owner = content();
    for (HoInventoryIhoItem* entry : entries) {
        if (owner != nullptr)
            owner->inventoryBar().forget(entry);
        delete entry;
    }
    // The emptied list keeps a second call, as from unload() and then the destructor, from
    // deleting the same entries twice.
    entries.clear();
}

void HoSceneIho::unload()
{
    HoScene::unload();
    deleteEntries();
}

// Can run again on the same scene: the clock, the slide and the finished flag start over and the
// entries are rebuilt. With no offset, a 1024x768 screen and no configuration, the row is 512 wide
// and 153.6 high, starts at x 256 and y 614.4, and has five slots of 102.4.
void HoSceneIho::setup()
{
    HoScene::setup();
    if (scriptContext != nullptr) {
        fnFinished = scriptContext->getFunction("iho_finished");
        // Keeps the address of the value, not its content, so updateItemList() sees each change a
        // script makes during play.
        inputBlock = scriptContext->getVariable("#e_block_iho_inventory_input")->value;
    }
    HoEngine* core = content() != nullptr ? content()->core() : nullptr;
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    // Without a configuration every setting takes its fallback, so the row still gets a usable
    // layout.
    auto number = [&](const char* key, float fallback) {
        return config != nullptr ? config->getNumber(key, fallback) : fallback;
    };
    const float left = screenMetrics.offsetX;
    const float width = screenMetrics.screenWidth;
    const float height = screenMetrics.screenHeight;
    listW = number("hud.inventory_iho.w", (2.0f * left + width) / 2.0f);
    listH = number("hud.inventory_iho.h", height * 0.2f);
    // The configured y is the gap between the row and the bottom edge of the screen, not a
    // distance from the top.
    listY = height - number("hud.inventory_iho.y", 0.0f) - listH;
    listX = number("hud.inventory_iho.x", -1.0f);
    // -1 stands for "not set" and centres the row on left + width / 2. A configured x of exactly
    // -1 therefore centres it too.
    if (listX == -1.0f)
        listX = (2.0f * left + width - listW) / 2.0f;
    padding = number("hud.inventory_iho.padding", 10.0f);
    visibleSlots = config != nullptr ? config->getInteger("hud.inventory_iho.visible_items", 5) : 5;
    scrollTime = number("hud.inventory_iho.scroll_time", 20.0f);
    spreadTime = number("hud.inventory_iho.spread_time", 20.0f);
    // A count of zero slots would divide by zero here, so the one slot then takes the whole width.
    slotW = visibleSlots > 0 ? listW / static_cast<float>(visibleSlots) : listW;
    slotH = listH;
    // Starts at the full row even when there are fewer entries. The first updateItemList() then
    // finds fewer remaining than shown and slides the short row to the centre.
    shownCount = visibleSlots;
    scrollStep = 1.0f;
    centreOffset = scrollLeft = 0.0f;
    listClock = 0;
    finished = spreadPending = 0;

    deleteEntries();
    for (ESceneElement* element : elements) {
        if (element == nullptr || !startsWith(element->name, "sil_"))
            continue;
        element->setVisible(false);
        auto* entry = new HoInventoryIhoItem(this, element);
        // Marks the entry as not yet seen in the row; updateItemList() tells a newcomer by this.
        entry->shownInList = 0;
        entries.append(entry);
    }
    // Has to follow the loop above, since pieces are matched to entries by name and find none
    // before the entries exist.
    bindIhoPieces(this);
}

// Links the "iho_" elements of the given scene, which may be another scene than this one, to this
// room's entries. A piece without a matching entry is passed over. Tasks go into the script of the
// scene that holds the pieces.
void HoSceneIho::bindIhoPieces(HoScene* scene)
{
    if (scene == nullptr)
        return;
    // The new pieces of each entry in this scene, in the scene's order; each
    // entry's task is written once they are all known.
    struct NewPieces {
        std::string entryName;
        std::vector<ESceneElement*> elements;
    };
    std::vector<NewPieces> fresh;
    for (ESceneElement* element : scene->elements) {
        if (element == nullptr || !startsWith(element->name, "iho_"))
            continue;
        const std::string entryName = pieceEntryName(element->name);
        // findEntry() needs an interned name. A name the string table does not know cannot be the
        // name of an entry, so it is dropped without a search.
        const char* key = entryName.empty() ? nullptr : gameStringTable().findInterned(entryName.c_str());
        HoInventoryIhoItem* entry = key != nullptr ? findEntry(key) : nullptr;
        if (entry == nullptr)
            continue;
        // The link to the entry is made in either case, but a piece that addPiece() does not
        // report as added gets no further task, so binding a scene again does not declare its
        // tasks twice.
        const bool added = entry->addPiece(element);
        element->setInventoryItem(entry);
        if (!added || scene->scriptContext == nullptr)
            continue;
        // The task names the element in script text: only names a script
        // can spell are written into it.
        if (!isIdentifier(entryName) || !isIdentifier(element->name)) {
            logMessage("Interactive hidden-object scene %s: piece element \"%s\" has no task (its name is not a "
                       "script name)",
                       name != nullptr ? name : "", element->name);
            continue;
        }
        auto same = std::find_if(fresh.begin(), fresh.end(),
                                 [&](const NewPieces& pieces) { return pieces.entryName == entryName; });
        if (same == fresh.end())
            fresh.push_back({entryName, {element}});
        else
            same->elements.push_back(element);
    }
    for (const NewPieces& pieces : fresh)
        declarePieceTask(scene, pieces.entryName, pieces.elements);
}

void HoSceneIho::declarePieceTask(HoScene* scene, const std::string& entryName,
                                  const std::vector<ESceneElement*>& pieces)
{
    // One piece: the task is bound to it. Several pieces of one entry in one
    // scene share the task, one sub-task each: a declaration per piece would
    // declare the same task again, which the script refuses, leaving every
    // piece after the first without its task. Numbered pieces
    // ("iho_<entry>_NN") are the scene's array "$iho_<entry>", and a task
    // declared on an array makes a sub-task per element.
    std::string target = pieces.front()->name;
    // With entry "key", the single piece "iho_key_01" gives "task iho_key $iho_key_01 { ... }",
    // while "iho_key_01" and "iho_key_02" together give "task iho_key $iho_key { ... }".
    if (pieces.size() > 1) {
        const std::string arrayName = "iho_" + entryName;
        bool numbered = true;
        // A plain "iho_key" also yields the entry name "key", so the comparison with the array's
        // name is what finds it out.
        for (ESceneElement* piece : pieces)
            numbered = numbered && pieceEntryName(piece->name) == entryName && arrayName != piece->name;
        if (numbered) {
            target = arrayName;
        } else {
            // Starts at 1 because the first piece is still the target and keeps its task.
            for (size_t i = 1; i < pieces.size(); ++i)
                logMessage("Interactive hidden-object scene %s: piece element \"%s\" has no task (its entry's "
                           "pieces mix numbered and plain names)",
                           name != nullptr ? name : "", pieces[i]->name);
        }
    }
    // The names go into the script text unquoted; the caller has let through only those that pass
    // isIdentifier().
    const std::string text = "task iho_" + entryName + " $" + target + " { include task_iho_inventory }";
    scene->scriptContext->parseScriptText(text.c_str(), nullptr, "inline task_inventory", false);
}

void HoSceneIho::layoutHook()
{
    sortEntries();
    for (HoInventoryIhoItem* entry : entries)
        entry->loadPictures();
}

// Sorts, then numbers the unused entries afresh, while a used one keeps its old number. With A at
// 0, B used at 1 and C at 2, C becomes 1.
void HoSceneIho::sortEntries()
{
    // Stable insertion sort by "index".
    for (int32_t i = 1; i < entries.count(); ++i) {
        HoInventoryIhoItem* moving = entries[i];
        const float key = moving->indexValue.numberOr(0.0f);
        int32_t j = i - 1;
        // Only a strictly larger key moves, so entries with equal numbers keep their order. A used
        // entry at 1 thus stays ahead of the follower that has just been renumbered to 1.
        while (j >= 0 && entries[j]->indexValue.numberOr(0.0f) > key) {
            entries[j + 1] = entries[j];
            --j;
        }
        entries[j + 1] = moving;
    }
    float index = 0.0f;
    for (HoInventoryIhoItem* entry : entries)
        if (!entry->isUsed())
            entry->indexValue.setNumber(index++);
}

namespace {

// The scenes under the room whose pictures come and go with the room's: its
// inventory scenes (the close-ups of its entries) and its scenes that are not
// gameplay. `locked` picks those in the other state, so that a scene the
// base pass already handled is not locked a second time.
template <typename Visit> void forEachRoomScene(HoSceneIho* room, bool locked, Visit visit)
{
    HoContent* game = room->content();
    if (game == nullptr)
        return;
    for (int32_t i = 0; i < game->sceneCount(); ++i) {
        HoScene* child = game->sceneAt(i);
        if (child != nullptr && child != room && child->parent == room && (child->isInventory || !child->isGameplay) &&
            child->resourcesLocked == locked)
            visit(child);
    }
}

} // namespace

void HoSceneIho::lockResources()
{
    HoScene::lockResources();
    forEachRoomScene(this, false, [](HoScene* child) { child->lockResources(); });
}

void HoSceneIho::unlockResources()
{
    HoScene::unlockResources();
    forEachRoomScene(this, true, [](HoScene* child) { child->unlockResources(); });
}

// Hands each unused entry's targets to the scenes that own them, which need not be this one. A
// target is usable now only while its entry is picked. updateItemList() empties the entries'
// target lists on each step until the end, so they have to be filled again in between.
void HoSceneIho::updateHoverStates()
{
    for (HoInventoryIhoItem* entry : entries) {
        if (entry->isUsed())
            continue;
        for (ESceneElement* target : entry->useTargets) {
            HoScene* owner = target != nullptr ? target->scene : nullptr;
            if (owner == nullptr)
                continue;
            // Two entries may share a target, which must still be listed once.
            owner->useTargets.addUnique(target);
            if (entry->isPicked())
                owner->usableNow.addUnique(target);
        }
    }
}

HoInventoryItem* HoSceneIho::findInventoryItem(const char* itemName)
{
    const char* key = itemName != nullptr ? gameStringTable().findInterned(itemName) : nullptr;
    return key != nullptr ? findEntry(key) : nullptr;
}

// ---- the row ----

void HoSceneIho::updateItemList()
{
    if (finished)
        return;
    // Guards the divisions below: a scroll time of zero or less makes each slide last one step.
    const float t = scrollTime > 0.0f ? scrollTime : 1.0f;
    ++listClock;
    sortEntries();
    int32_t remaining = 0;
    for (HoInventoryIhoItem* entry : entries) {
        if (!entry->isUsed())
            ++remaining;
        entry->useTargets.clear();
    }
    if (remaining < shownCount) {
        // Half a slot for each entry that went keeps the row centred. With slots of 100, a time of
        // 20 and four entries left of five, the offset has 50 to go at 2.5 a step.
        scrollLeft = static_cast<float>(shownCount - remaining) * 0.5f * slotW;
        scrollStep = scrollLeft / t;
        shownCount = remaining;
    }
    if (scrollLeft > 0.0f) {
        scrollLeft -= scrollStep;
        centreOffset += scrollStep;
    } else if (visibleSlots > remaining) {
        // Once the slide has run out, the offset is set to its exact value, which removes the
        // rounding gathered over the steps.
        centreOffset = static_cast<float>(visibleSlots - remaining) * 0.5f * slotW;
    }

    const bool pointerAllowed = !(inputBlock != nullptr && inputBlock->isNumber() && inputBlock->payload.number >= 1.0f);
    int32_t k = 1;
    HoInventoryIhoItem* prev = nullptr;
    bool allDone = true;
    bool sliding = false;
    // k counts the occupied slots from 1 and prev is the last entry that holds one. Used entries
    // still leaving count as occupied, so no newcomer gets a place before the gap has closed.
    for (HoInventoryIhoItem* entry : entries) {
        const bool used = entry->isUsed();
        if (!used) {
            allDone = false;
            if (k <= visibleSlots) {
                float a = centreOffset + listX;
                if (prev != nullptr) {
                    // xValue is the middle of a slot, so half a slot further is its right edge.
                    // Behind a used entry the follower moves in by a share of a slot: with slots
                    // of 100 and a time of 20, five steps after the use it has moved 25.
                    const float shift = prev->isUsed() ? static_cast<float>(listClock - prev->usedClock) * slotW / t
                                                       : 0.0f;
                    a = prev->xValue.numberOr(0.0f) + slotW / 2.0f - shift;
                }
                // The newcomer that takes the last slot once a used entry
                // has left the row spreads open there.
                if (spreadPending && k == visibleSlots && !entry->shownInList) {
                    entry->spreadTicks = spreadTime;
                    entry->spreadElapsed = 0.0f;
                    spreadPending = 0;
                }
                entry->updateHover(a, listY, pointerAllowed);
                entry->shownInList = 1;
            }
        }
        // After its t steps a used entry neither takes a slot nor becomes prev. The follower's
        // shift would reach one full slot at this very step, so it does not jump. isUsed() is
        // asked again because `used` was read before updateHover().
        if (entry->isUsed() && static_cast<float>(entry->usedClock) + t <= static_cast<float>(listClock))
            continue;
        ++k;
        if (entry->isUsed()) {
            sliding = true;
            const float x = prev != nullptr ? prev->xValue.numberOr(0.0f) + slotW : centreOffset + listX + slotW / 2.0f;
            entry->xValue.setNumber(x);
        }
        prev = entry;
    }
    if (!sliding && !allDone && spreadPending) {
        // No used entry is leaving any more: no newcomer waits to spread.
        bool waiting = false;
        for (HoInventoryIhoItem* entry : entries)
            waiting = waiting || (!entry->isUsed() && !entry->shownInList);
        if (!waiting)
            spreadPending = 0;
    }
    // Reached as soon as no unused entry is left, without waiting for the last one to leave; a
    // room without entries ends at its first update. The flag stops later updates, so the script
    // function is called once per setup().
    if (allDone) {
        finished = 1;
        if (fnFinished != nullptr)
            fnFinished->call(true);
    }
}

void HoSceneIho::drawItemList()
{
    // Nothing is filtered here: used entries and those beyond the visible slots are handed to
    // draw() as well.
    for (HoInventoryIhoItem* entry : entries)
        entry->draw(1.0f);
    if (HoEngine* core = content() != nullptr ? content()->core() : nullptr)
        core->flushBatch();
}

// ---- saved state ----

bool HoSceneIho::serializeBinary(HoBinarySaveArchive& archive)
{
    if (!HoScene::serializeBinary(archive))
        return false;
    int32_t count = entries.count();
    if (!archive.transferInt(&count))
        return false;
    if (archive.isSaving()) {
        for (HoInventoryIhoItem* entry : entries) {
            // A local copy is passed, so transferString() cannot change the entry's own pointer.
            const char* entryName = entry->name;
            if (!archive.transferString(&entryName) || !entry->serializeBinaryFields(archive))
                return false;
        }
        return true;
    }
    if (count != entries.count())
        return false;
    // Records are matched by name and not by position, since the saved order is the one the row
    // had at that moment. An unknown name fails the load, because its fields could not be skipped.
    for (int32_t i = 0; i < count; ++i) {
        const char* entryName = nullptr;
        if (!archive.transferString(&entryName))
            return false;
        HoInventoryIhoItem* entry = entryName != nullptr ? findEntry(entryName) : nullptr;
        if (entry == nullptr || !entry->serializeBinaryFields(archive))
            return false;
    }
    return true;
}

// More lenient than the binary form: an item with an unknown name is skipped, and an entry without
// an item keeps its present state.
bool HoSceneIho::serializeXml(HoXmlSaveArchive& archive)
{
    HoScene::serializeXml(archive);
    HoXmlNode node = archive.currentNode();
    if (!node)
        return true;
    if (archive.isSaving()) {
        HoXmlNode items = node.append_child("IHO_ITEMS");
        for (HoInventoryIhoItem* entry : entries) {
            // Set again for each entry, so that every item is written directly under IHO_ITEMS.
            archive.setCurrentNode(items);
            archive.transferInventoryItem(entry->name, [&](HoXmlSaveArchive& a) { entry->serializeXmlFields(a); });
        }
    } else {
        for (pugi::xml_node child : node.child("IHO_ITEMS").children()) {
            const char* key = gameStringTable().findInterned(child.attribute("name").as_string());
            HoInventoryIhoItem* entry = key != nullptr ? findEntry(key) : nullptr;
            if (entry == nullptr)
                continue;
            archive.setCurrentNode(child);
            entry->serializeXmlFields(archive);
        }
    }
    // The caller goes on from the node it had, wherever the items have moved the archive.
    archive.setCurrentNode(node);
    return true;
}
