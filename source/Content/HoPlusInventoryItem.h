#pragma once

#include <cstdint>

#include "Content/HoInventoryItem.h"

class HoScriptFunction;

// An inventory item with a close-up scene of its own (the content's scene of
// the item's name): a click on it in the bar opens that scene, its picture
// follows the script-controlled "state" (one picture per state entry of the
// inventory list) and a frame from the content's "inventory_plus" scene is
// drawn around it, its front marking whether the item is active.
class HoPlusInventoryItem : public HoInventoryItem {
public:
    static constexpr int32_t kKind = 3;

    // `itemName` may carry a state suffix ("_s" and two digits), which is cut.
    HoPlusInventoryItem(HoContent* content, const char* itemName);
    ~HoPlusInventoryItem() override;

    // The inventory list names the item once per state; each adds its number.
    void addState(int32_t state);

    void loadPictures() override;
    // The state pictures, the template scene and its figures; once, and not
    // for a used item.
    void createFrameScene() override;
    void release() override;
    void update() override;
    void draw(float growth) override;
    EValue* getProperty(const char* name) override;
    void collectAssets(EArray<const char*>& assets) override;

    // Right after a click in the bar made the item the taken one: unless
    // "disable_scene" is set, the item is put back, the scene's
    // "on_click_item" runs and the scene opens as a mini scene.
    void openScene();

    // "_State", "_MarkActive", "_IsDisabledScene", "_IsDisabledTemplate",
    // then the base fields.
    template <typename Archive>
    bool serializeXmlFields(Archive& archive);
    // From version 10 on the four values, then the base fields.
    template <typename Archive>
    bool serializeBinaryFields(Archive& archive);

    EValue stateValue;
    EValue markActiveValue;
    EValue isPlusValue;
    EValue disableSceneValue;
    EValue disableTemplateValue;
    HoScene* plusScene = nullptr;
    // The item holds its close-up's resources locked (from createFrameScene
    // to release), with or without the frame template.
    bool plusSceneLocked = false;
    HoScene* templateScene = nullptr;
    ESceneElement* templateRoot = nullptr;
    HoFigure* templateBack = nullptr;
    HoFigure* templateFrontActive = nullptr;
    HoFigure* templateFrontInactive = nullptr;
    int32_t tickCount = 0;
    HoScriptFunction* alwaysCheck = nullptr;
    // The plus scene's "#this_item".
    EValue* thisItem = nullptr;
    EArray<int32_t> states;
    EArray<HoTexture*> statePictures;
    int32_t currentState = 0;

private:
    bool templateOff() const;
    void drawFigure(HoFigure* figure, float scale, float opacity);
};

template <typename Archive>
bool HoPlusInventoryItem::serializeXmlFields(Archive& archive)
{
    auto node = archive.currentNode();
    if (!node)
        return true;
    const bool saving = archive.isSaving();
    auto field = [&](EValue* value, const char* childName) {
        if (!saving)
            archive.setCurrentNode(node.child(childName));
        archive.transferValue(value, childName);
        archive.setCurrentNode(node);
    };
    field(&stateValue, "_State");
    field(&markActiveValue, "_MarkActive");
    field(&disableSceneValue, "_IsDisabledScene");
    field(&disableTemplateValue, "_IsDisabledTemplate");
    return HoInventoryItem::serializeXmlFields(archive);
}

template <typename Archive>
bool HoPlusInventoryItem::serializeBinaryFields(Archive& archive)
{
    if (archive.version() >= 10) {
        for (EValue* value : {&stateValue, &markActiveValue, &disableSceneValue, &disableTemplateValue})
            if (!archive.transferValue(value))
                return false;
    }
    return HoInventoryItem::serializeBinaryFields(archive);
}
