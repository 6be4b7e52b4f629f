// The HUD layer: what the "hud" scene draws in place of its element
// "inventory_background": the inventory strip with its counters, or the
// object list of a hidden-object scene, then the picking animations.

#include "Scenes/HoScene.h"

#include <cstdio>

#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Script/HoScriptCommand.h"

void HoScene::drawHud()
{
    HoContent* content = m_content;
    HoEngine* core = HoEngine::current();
    if (content == nullptr || core == nullptr)
        return;
    HoConfiguration* config = core->getGameConfig();
    auto setting = [config](const char* key, float fallback) {
        return config != nullptr ? config->getNumber(key, fallback) : fallback;
    };
    const float counterX = setting("hud.inventory.num.counter.x", 0.0f);
    const float counterY = setting("hud.inventory.num.counter.y", 0.0f);
    core->flushBatch();

    HoScene* current = content->getCurrentScene();
    if (current != nullptr && current->isHo) {
        // The flag alone does not make the kind: only a hidden-object scene
        // has a list to draw.
        current->drawItemList();
        return;
    }
    if (current != nullptr && current->isIho) {
        content->drawIhoItemList(current);
        content->drawPickingAnimations();
        return;
    }

    EArray<HoInventoryItem*>& strip = content->strip;
    for (HoInventoryItem* item : strip)
        if (item != nullptr && item->hoverEffect != nullptr)
            item->hoverEffect->render(1.0f, false, false);
    core->flushBatch();

    const float growth = setting("hud.inventory.upscale_size", 0.3f);
    KTextFace* face = core->getFont(config != nullptr ? config->getInteger("hud.inventory.font", 0) : 0);
    ESceneElement* background = content->inventoryBackground;
    const float backgroundAlpha = background != nullptr ? background->alpha.numberOr(1.0f) : 1.0f;
    // By index: drawing runs no script, but stays safe if the strip changes.
    for (int32_t i = 0; i < strip.count(); ++i) {
        HoInventoryItem* item = strip[i];
        if (item == nullptr || item == content->takenItem)
            continue;
        // An item still flying in before its first piece arrived, or flying
        // back to its slot, is drawn by its flight.
        if (const HoPickingAnimation* flight = content->findPickingAnimation(item))
            if (item->getCount() <= 0 || flight->kind == HoPickingAnimation::kBackToSlot)
                continue;
        item->draw(growth);
        const float shown = item->visibility * item->alpha;
        if (face == nullptr || item->getTotalCount() <= 1 || shown <= 0.0f)
            continue;
        char text[32];
        std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(item->getCount()),
                      static_cast<int>(roundToInt(item->maxCountValue.numberOr(0.0f))));
        const KConvertedText converted = convertUtf8ToEncoding(text, face->getDefaultEncoding());
        const float noOutline[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float white[4] = {1.0f, 1.0f, 1.0f, backgroundAlpha * shown};
        const float x = static_cast<float>(roundToInt(item->x + item->width - 3.0f)) + counterX;
        const float y = static_cast<float>(roundToInt(item->y + item->height - 23.0f)) + counterY;
        core->drawTextOutlined(face, converted.data(), kTextAlignCentered, x, y, noOutline, white);
    }
    content->drawPickingAnimations();
}
