// The HUD message: its fades, its duration and the speaker face, and the
// picture swaps that "set_image" and "msg_top" make.

#include "Content/HoContent.h"

#include <cmath>

#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"

namespace {

constexpr float kDefaultFadeSeconds = 0.5f;

} // namespace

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
    const double ticks = std::round(static_cast<double>(seconds) * 100.0);
    // A fade time of 0 (or less) shows and hides at once.
    return ticks > 0.0 && ticks < 1.0e9 ? static_cast<int32_t>(ticks) : 0;
}

float HoContent::hudMessageAlpha()
{
    if (!msgActive)
        return 0.0f;
    const int32_t fade = hudMessageFadeTicks();
    if (fade <= 0)
        return 1.0f;
    const float f = static_cast<float>(fade);
    float a = 1.0f;
    if (msgDuration - fade < msgElapsed)
        a = static_cast<float>(msgDuration - msgElapsed) / f;
    else if (msgElapsed < fade)
        a = static_cast<float>(msgElapsed) / f;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

void HoContent::showHudMessage(const EValue* text, int32_t ticks, bool top)
{
    const int32_t fade = hudMessageFadeTicks();
    const float current = hudMessageAlpha();
    const int32_t reached = roundToInt(static_cast<float>(fade) * current);
    if (ticks > fade) {
        // A new message fades in from where the shown one stands.
        msgDuration = ticks;
        msgElapsed = reached;
        if (messageText != nullptr) {
            if (text != nullptr && text->isText())
                messageText->text = *text;
            else
                messageText->text.setText("");
        }
    } else {
        // A request to hide: the message shown now fades out from its
        // current opacity and keeps its text.
        msgDuration = fade;
        msgElapsed = fade - reached;
    }
    msgTop = top;
    msgActive = true;
}

void HoContent::updateHudMessage()
{
    if (msgActive) {
        ++msgElapsed;
        if (msgElapsed >= msgDuration) {
            msgActive = false;
            msgTop = false;
            if (hudScene != nullptr && messageFaceIcon != nullptr)
                restoreElementPicture(messageFaceIcon, loadsPicturesOnDemand(hudScene));
        }
    }
    const float a = hudMessageAlpha();
    if (messageBack != nullptr)
        messageBack->alpha.setNumber(a > hudMessageMinAlpha ? a : hudMessageMinAlpha);
    if (messageFaceIcon != nullptr)
        messageFaceIcon->alpha.setNumber(a);
    if (messageText != nullptr)
        messageText->alpha.setNumber(a);
}

void HoContent::borrowElementPicture(ESceneElement* element, ESceneElement* imageElement, bool runtimeLoading,
                                     bool unlockPrevious)
{
    if (element == nullptr || imageElement == nullptr)
        return;
    if (element->imageElement == nullptr && element->ownRenderable == nullptr)
        element->ownRenderable = element->renderable;
    if (runtimeLoading && unlockPrevious && element->imageElement != nullptr && element->renderable != nullptr)
        element->renderable->unlockResources();
    element->imageElement = imageElement;
    element->renderable = imageElement->renderable;
    if (runtimeLoading && element->renderable != nullptr)
        element->renderable->lockResources();
    ++animationCount;
}

void HoContent::restoreElementPicture(ESceneElement* element, bool runtimeLoading)
{
    // An element that never borrowed keeps the picture it shows.
    if (element == nullptr || (element->imageElement == nullptr && element->ownRenderable == nullptr))
        return;
    if (runtimeLoading && element->imageElement != nullptr && element->renderable != nullptr)
        element->renderable->unlockResources();
    element->imageElement = nullptr;
    element->renderable = element->ownRenderable;
    element->ownRenderable = nullptr;
}
