// The HUD message: its fades, its duration and the speaker face, and the
// picture swaps that "set_image" and "msg_top" make; the inventory strip's
// drawing.

#include "Content/HoContent.h"

#include <cmath>
#include <cstdio>

#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"

namespace {

// Stands in when there is no configuration and amounts to 50 ticks.
constexpr float kDefaultFadeSeconds = 0.5f;

} // namespace

// True only for a number equal to exactly 1: a null scene, a variable that does not exist, a text
// or a value such as 2 gives false.
bool HoContent::loadsPicturesOnDemand(HoScene* scene)
{
    const EValue* flag = scene != nullptr ? scene->existingVariable("#runtime_loading") : nullptr;
    return flag != nullptr && flag->isNumber() && flag->payload.number == 1.0f;
}

int32_t HoContent::hudMessageFadeTicks()
{
    HoConfiguration* config = gameConfiguration();
    const float seconds = config != nullptr ? config->getNumber("hud.msg.fade_time", kDefaultFadeSeconds)
                                            : kDefaultFadeSeconds;
    // Ticks are hundredths of a second, so 0.25 seconds becomes 25. The bounds below also keep the
    // cast inside int32_t and turn a NaN into 0.
    const double ticks = std::round(static_cast<double>(seconds) * 100.0);
    // A fade time of 0 (or less) shows and hides at once.
    return ticks > 0.0 && ticks < 1.0e9 ? static_cast<int32_t>(ticks) : 0;
}

float HoContent::hudMessageAlpha()
{
    return m_hudMessage.alpha(hudMessageFadeTicks());
}

void HoContent::showHudMessage(const EValue* text, int32_t ticks, bool top)
{
    // The text changes only when show() returns true; otherwise the earlier text stays. A message
    // shown with null or non-text content empties the text element, so no old words remain.
    if (m_hudMessage.show(ticks, top, hudMessageFadeTicks()) && m_messageText != nullptr) {
        if (text != nullptr && text->isText())
            m_messageText->setTextValue(*text);
        else
            m_messageText->clearText();
    }
}

void HoContent::restoreHudMessage(bool active, int32_t duration, int32_t elapsed)
{
    m_hudMessage.restore(active, duration, elapsed);
}

void HoContent::updateHudMessage()
{
    // The step comes before the alpha is read, so the elements below show this tick's state. When
    // it returns true, the face goes back to its own picture.
    if (m_hudMessage.step() && hudScene != nullptr && m_messageFaceIcon != nullptr)
        restoreElementPicture(m_messageFaceIcon, loadsPicturesOnDemand(hudScene));
    const float a = hudMessageAlpha();
    // The back panel does not drop below its minimum: with a minimum of 0.3, a message alpha of
    // 0.1 leaves the panel at 0.3 while face and text go to 0.1.
    if (m_messageBack != nullptr)
        m_messageBack->setAlpha(a > m_hudMessageMinAlpha ? a : m_hudMessageMinAlpha);
    if (m_messageFaceIcon != nullptr)
        m_messageFaceIcon->setAlpha(a);
    if (m_messageText != nullptr)
        m_messageText->setAlpha(a);
}

void HoContent::borrowElementPicture(ESceneElement* element, ESceneElement* imageElement, bool runtimeLoading,
                                     bool unlockPrevious)
{
    if (element == nullptr || imageElement == nullptr)
        return;
    element->borrowPicture(imageElement, runtimeLoading, unlockPrevious);
    // Reached only with both elements present, so a null argument leaves the count as it was.
    ++m_animationCount;
}

void HoContent::restoreElementPicture(ESceneElement* element, bool runtimeLoading)
{
    // An element that never borrowed keeps the picture it shows.
    if (element != nullptr)
        element->restoreOwnPicture(runtimeLoading);
}

void HoContent::drawInventoryStrip()
{
    HoEngine* core = HoEngine::current();
    if (core == nullptr)
        return;
    HoConfiguration* config = core->getGameConfig();
    auto setting = [config](const char* key, float fallback) {
        return config != nullptr ? config->getNumber(key, fallback) : fallback;
    };
    const float counterX = setting("hud.inventory.num.counter.x", 0.0f);
    const float counterY = setting("hud.inventory.num.counter.y", 0.0f);
    HoContent* content = this;
    const EArray<HoInventoryItem*>& strip = content->inventoryBar().strip();
    // The strip's hover effects are rendered before its first item, with a flush between them,
    // which keeps the effects beneath the items.
    for (HoInventoryItem* item : strip)
        if (item != nullptr && item->hoverEffect != nullptr)
            item->hoverEffect->render(1.0f, false, false);
    core->flushBatch();

    const float growth = setting("hud.inventory.upscale_size", 0.3f);
    KTextFace* face = core->getFont(config != nullptr ? config->getInteger("hud.inventory.font", 0) : 0);
    ESceneElement* background = content->inventoryBar().background();
    const float backgroundAlpha = background != nullptr ? background->alpha.numberOr(1.0f) : 1.0f;
    // By index: drawing runs no script, but stays safe if the strip changes.
    for (int32_t i = 0; i < strip.count(); ++i) {
        HoInventoryItem* item = strip[i];
        if (item == nullptr || item == content->clickState().takenItem())
            continue;
        // An item still flying in before its first piece arrived, or flying
        // back to its slot, is drawn by its flight.
        if (const HoPickingAnimation* flight = content->picking().find(item))
            if (item->getCount() <= 0 || flight->kind == HoPickingAnimation::kBackToSlot)
                continue;
        item->draw(growth);
        // The counter follows the item's own fade and is left out once this product reaches 0.
        const float shown = item->visibility * item->alpha;
        if (face == nullptr || item->getTotalCount() <= 1 || shown <= 0.0f)
            continue;
        char text[32];
        // Gives for example "2/5". Two 32-bit numbers of up to 11 characters, the slash and the
        // terminator need 24 bytes, so the buffer suffices.
        std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(item->getCount()),
                      static_cast<int>(roundToInt(item->maxCountValue.numberOr(0.0f))));
        const KConvertedText converted = convertUtf8ToEncoding(text, face->getDefaultEncoding());
        const float noOutline[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The counter fades with the bar as well as with the item: 0.5 for each gives 0.25.
        const float white[4] = {1.0f, 1.0f, 1.0f, backgroundAlpha * shown};
        // Rounded before the configured offset is added: an item at x 100 with width 64 gives 161
        // plus counterX, so a fractional offset survives.
        const float x = static_cast<float>(roundToInt(item->x + item->width - 3.0f)) + counterX;
        const float y = static_cast<float>(roundToInt(item->y + item->height - 23.0f)) + counterY;
        core->drawTextOutlined(face, converted.data(), kTextAlignCentered, x, y, noOutline, white);
    }
}
