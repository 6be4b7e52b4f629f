/*
 * Bridges a scene element and the Spine object it holds: the object is built unloaded, loaded by
 * the first lock, and then given the element's transform before every update. The element's
 * spineLoaded flag gates stepping, transform updates, drawing and unlocking, so these do nothing
 * until a lock has succeeded. A failed load deletes the object, and the null pointer left behind
 * turns later calls into no-ops.
 */
#include "Scenes/Spine/SpineElement.h"

#include <string>

#include "Scenes/ESceneElement.h"
#include "Scenes/MaskClip.h"
#include "Scenes/Spine/SpineAnimation.h"

namespace {

void handOverTransform(ESceneElement* element, SpineAnimation* spine)
{
    spine->x = element->absolute.x.numberOr(0.0f);
    spine->y = element->absolute.y.numberOr(0.0f);
    // The element's scale multiplies the object's base scale: a base of 0.5 and an element scale
    // of 2 give 1. A scale without a number counts as 1.
    spine->scaleX = spine->baseScale * element->absolute.scaleX.numberOr(1.0f);
    spine->scaleY = spine->baseScale * element->absolute.scaleY.numberOr(1.0f);
    spine->rotation = element->angle.numberOr(0.0f);
}

} // namespace

SpineAnimation* makeSpineAnimation(const char* base, const char* ownerName)
{
    const std::string name = base != nullptr ? base : "";
    const std::string stem = "data/spine/" + name + "/" + name;
    return new SpineAnimation(stem + ".atlas", stem + ".json", ownerName != nullptr ? ownerName : "");
}

void elementStepSpine(ESceneElement* element)
{
    SpineAnimation* spine = element->spine;
    if (spine == nullptr || !element->spineLoaded)
        return;
    handOverTransform(element, spine);
    // Only a value of exactly 1 mirrors an axis; a missing or different number leaves it
    // unmirrored.
    spine->setFlip(element->flipX.numberOr(0.0f) == 1.0f, element->flipY.numberOr(0.0f) == 1.0f);
    // Without a forced colour the object keeps the colour it already has.
    if (element->hasForcedColor) {
        spine->r = element->forcedR;
        spine->g = element->forcedG;
        spine->b = element->forcedB;
        spine->a = element->forcedA;
    }
    spine->update(0.01f);
}

void elementUpdateSpineTransform(ESceneElement* element)
{
    SpineAnimation* spine = element->spine;
    if (spine == nullptr || !element->visible || !element->spineLoaded)
        return;
    handOverTransform(element, spine);
    // Zero seconds applies the new transform without moving the animation on.
    spine->update(0.0f);
}

bool elementDrawSpine(ESceneElement* element, float alpha)
{
    SpineAnimation* spine = element->spine;
    if (spine == nullptr || !element->spineLoaded)
        return false;
    spine->setMaskElement(element->maskElement);
    // The mask cuts what the element draws after its skeleton too: taken on
    // as the crop, it fills the stencil at once, for this frame's text.
    if (element->cropElement == nullptr && element->maskElement != nullptr) {
        element->adoptMaskAsCrop();
        switchCropElement(element->cropElement, element->scene);
    }
    // An element alpha without a number counts as 0, yet the call still reports true.
    spine->render(element->alpha.numberOr(0.0f) * alpha);
    return true;
}

void elementLockSpine(ESceneElement* element)
{
    SpineAnimation* spine = element->spine;
    if (spine == nullptr)
        return;
    if (!element->spineLoaded) {
        if (!spine->load()) {
            elementDeleteSpine(element);
            // The local pointer dangles after the deletion, so nothing below may run.
            return;
        }
        element->spineLoaded = true;
    }
    spine->lockResources();
}

void elementUnlockSpine(ESceneElement* element)
{
    if (element->spine != nullptr && element->spineLoaded)
        element->spine->unlockResources();
}

void elementDeleteSpine(ESceneElement* element)
{
    SpineAnimation* spine = element->spine;
    // The fields are cleared before the deletion, so the element never points at a freed object.
    element->spine = nullptr;
    element->spineLoaded = false;
    if (spine != nullptr) {
        spine->unlockResources();
        delete spine;
    }
}
