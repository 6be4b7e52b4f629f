// The changes that the script commands and the content make to an element:
// forced values, parent links that keep the place on the screen, borrowed
// pictures, the after-animation continuation, particles and the Spine object.

#include <cmath>

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/Spine/SpineElement.h"
#include "Script/HoScriptClosure.h"

namespace {

// "link_element" turns degrees into radians with these single-precision
// constants.
constexpr float kLinkPi = 3.1415927f;
constexpr float kLinkOneOver180 = 0.0055555557f;

float linkRatio(float numerator, float divisor)
{
    return divisor != 0.0f ? numerator / divisor : 0.0f;
}

} // namespace

void ESceneElement::offerInteraction(Interaction kind)
{
    switch (kind) {
    case Interaction::Look: lookable = true; break;
    case Interaction::Pick: pickable = true; break;
    case Interaction::Click: clickable = true; break;
    case Interaction::Goto: gotoable = true; break;
    case Interaction::Rotate: rotatable = true; break;
    }
}

void ESceneElement::forceColour(float red, float green, float blue, float opacity)
{
    hasForcedColor = true;
    forcedR = red;
    forcedG = green;
    forcedB = blue;
    forcedA = opacity;
}

void ESceneElement::linkKeepingPlace(ESceneElement* newParent)
{
    const EAbsoluteTransform& p = newParent->absolute;
    const EAbsoluteTransform& c = absolute;
    const float parentScaleX = p.scaleX.numberOr(0.0f);
    const float parentScaleY = p.scaleY.numberOr(0.0f);
    const float parentAngle = p.angle.numberOr(0.0f);
    const float dy = p.y.numberOr(0.0f) - c.y.numberOr(0.0f);
    const float dx = c.x.numberOr(0.0f) - p.x.numberOr(0.0f);
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float turn = std::atan2(dy, dx) - parentAngle * kLinkPi * kLinkOneOver180;
    x.setNumber(linkRatio(std::cos(turn) * distance, parentScaleX));
    y.setNumber(linkRatio(std::sin(turn) * distance, parentScaleY));
    sx.setNumber(linkRatio(c.scaleX.numberOr(0.0f), parentScaleX));
    sy.setNumber(linkRatio(c.scaleY.numberOr(0.0f), parentScaleY));
    angle.setNumber(angle.numberOr(0.0f) - parentAngle);

    setParent(newParent);
    if (hasForcedPosition) {
        forcedX = x.numberOr(0.0f);
        forcedY = y.numberOr(0.0f);
    }
    if (hasForcedAngle)
        forcedAngle = angle.numberOr(0.0f);
    if (inheritFlags[2]) {
        // Parent minus child, as scripts written for this command expect.
        const float parentZ = newParent->hasForcedZ ? newParent->forcedZ : newParent->z.numberOr(0.0f);
        if (hasForcedZ)
            forcedZ = parentZ - forcedZ;
        else
            z.setNumber(parentZ - z.numberOr(0.0f));
    }
}

void ESceneElement::unlinkKeepingPlace()
{
    x = absolute.x;
    y = absolute.y;
    sx = absolute.scaleX;
    sy = absolute.scaleY;
    angle = absolute.angle;
    parent = nullptr;
    if (hasForcedPosition) {
        forcedX = x.numberOr(0.0f);
        forcedY = y.numberOr(0.0f);
    }
    if (hasForcedAngle)
        forcedAngle = angle.numberOr(0.0f);
    if (inheritFlags[2]) {
        if (hasForcedZ)
            forcedZ = depth;
        else
            z.setNumber(depth);
    }
}

void ESceneElement::borrowPicture(ESceneElement* source, bool runtimeLoading, bool unlockPrevious)
{
    if (imageElement == nullptr && ownRenderable == nullptr)
        ownRenderable = renderable;
    if (runtimeLoading && unlockPrevious && imageElement != nullptr && renderable != nullptr)
        renderable->unlockResources();
    imageElement = source;
    renderable = source->renderable;
    if (runtimeLoading && renderable != nullptr)
        renderable->lockResources();
}

bool ESceneElement::restoreOwnPicture(bool runtimeLoading)
{
    // An element that never borrowed keeps the picture it shows.
    if (imageElement == nullptr && ownRenderable == nullptr)
        return false;
    if (runtimeLoading && imageElement != nullptr && renderable != nullptr)
        renderable->unlockResources();
    imageElement = nullptr;
    renderable = ownRenderable;
    ownRenderable = nullptr;
    return true;
}

void ESceneElement::setAfterAnimate(HoScriptClosure* continuation, bool isEffect)
{
    // A closure still armed would otherwise stay in its task's list for
    // good, and the task could never settle.
    if (afterAnimateContinuation != nullptr && afterAnimateContinuation != continuation) {
        afterAnimateContinuation->detach();
        delete afterAnimateContinuation;
    }
    afterAnimatePending = true;
    afterAnimateIsEffect = isEffect;
    afterAnimateContinuation = continuation;
}

void ESceneElement::fadeOutParticles(int32_t ticks)
{
    if (particles == nullptr)
        return;
    // Only one emitter fades at a time: an older one still fading goes back
    // to the pool instead of being forgotten there.
    elementGiveBackParticles(this, fadingParticles);
    fadingParticles = particles;
    particles = nullptr;
    fadingParticlesStep = ticks > 0 ? 1.0f / static_cast<float>(ticks) : 0.0f;
}

void ESceneElement::replaceSpine(SpineAnimation* replacement)
{
    elementDeleteSpine(this);
    spine = replacement;
}

void ESceneElement::setFrameEvent(HoScriptSignal* signal, int32_t frame)
{
    int32_t index = -1;
    for (int32_t i = 0; i < frameEvents.count(); ++i)
        if (frameEvents[i] != nullptr && frameEvents[i]->signal == signal) {
            index = i;
            break;
        }
    if (frame >= 0) {
        EScriptEvent* event = index >= 0 ? frameEvents[index] : frameEvents.append(new EScriptEvent());
        event->signal = signal;
        event->frame = frame;
        return;
    }
    if (index >= 0)
        delete frameEvents.removeAtUnordered(index);
}
