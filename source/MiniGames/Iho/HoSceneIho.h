#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/ENamedArray.h"
#include "MiniGames/Iho/HoInventoryIhoItem.h"
#include "Scenes/HoScene.h"

class HoScriptFunction;

// The interactive hidden-object scene: instead of a list of names the HUD
// shows a row of entries, one per element "sil_<name>", each an inventory
// item whose pieces ("iho_<name>" elements of the scene and of its sub-scenes)
// fly into it when found. The player may take an entry and use it; a used
// entry shrinks away and the row closes the gap. When every entry is used the
// scene calls "iho_finished".
class HoSceneIho : public HoScene {
public:
    explicit HoSceneIho(HoContent* content);
    ~HoSceneIho() override;

    void unload() override;
    void setup() override;
    void layoutHook() override;
    void lockResources() override;
    void unlockResources() override;
    void updateHoverStates() override;
    HoInventoryItem* findInventoryItem(const char* name) override;
    bool serializeBinary(HoBinarySaveArchive& archive) override;
    bool serializeXml(HoXmlSaveArchive& archive) override;
    void updateItemList() override;
    void drawItemList() override;
    void bindIhoPieces(HoScene* scene) override;

    // Stable by "index"; the entries not used get "index" 0, 1, 2 ...
    void sortEntries();
    // The entry of an interned name, or null.
    HoInventoryIhoItem* findEntry(const char* name) const { return entries.findByName(name); }

    ENamedArray<HoInventoryIhoItem*> entries;
    int32_t scrollBase = 0;
    float listX = 0.0f;
    float listY = 0.0f;
    float listW = 0.0f;
    float listH = 0.0f;
    float slotW = 0.0f;
    float slotH = 0.0f;
    float padding = 10.0f;
    int32_t visibleSlots = 5;
    int32_t shownCount = 5;
    float scrollStep = 1.0f;
    float centreOffset = 0.0f;
    float scrollLeft = 0.0f;
    int32_t listClock = 0;
    uint8_t finished = 0;
    uint8_t spreadPending = 0;
    HoScriptFunction* fnFinished = nullptr;
    EValue* inputBlock = nullptr;
    // "hud.inventory_iho.scroll_time" and "spread_time", read at set-up.
    float scrollTime = 20.0f;
    float spreadTime = 20.0f;

private:
    void deleteEntries();
    // Writes the task of an entry's new pieces in `scene` into its script.
    void declarePieceTask(HoScene* scene, const std::string& entryName, const std::vector<ESceneElement*>& pieces);
};
