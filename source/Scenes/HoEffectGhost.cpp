/*
 * Builds two glowing copies of an element and animates all three together. The constructor derives
 * a constant change per step for scale and alpha from the duration and the mode, and tick() adds
 * these changes, so nearly all the state is running sums that start from the constructor's values.
 * Once the base tick has set the finished flag, tick() gives the element its saved scale back and
 * moves nothing more. The copies stay in the scene's lists until the destructor takes them out, so
 * the element must outlive the effect.
 */
#include "Scenes/HoEffectGhost.h"

#include <cmath>

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoScene.h"

namespace {

float number(const EValue& value)
{
    return value.numberOr(0.0f);
}

// A picture of the copy's own, of the source's kind; null for other kinds.
HoRenderable* ownPictureLike(HoRenderable* source)
{
    if (source == nullptr)
        return nullptr;
    // The picture is loaded again by name instead of being shared, because dropCopy() deletes the
    // copy's picture while the source goes on using its own.
    if (auto* from = dynamic_cast<HoAnimatedImage*>(source)) {
        auto* animation = new HoAnimatedImage();
        animation->loadAnimationFile(from->folder(), from->name());
        return animation;
    }
    if (auto* from = dynamic_cast<HoSceneImage*>(source)) {
        auto* image = new HoSceneImage();
        image->load(from->name());
        image->setGrid(from->columns(), from->rows());
        image->setStartFrame(from->startFrame());
        image->setFramesPerSecond(from->framesPerSecond());
        image->setStartDelay(from->startDelay());
        return image;
    }
    return nullptr;
}

} // namespace

// A constructor cannot return a failure, so it reports one through m_usable. An unusable effect
// was left before any copy was made, and its destructor then finds two null pointers and does
// nothing.
HoEffectGhost* HoEffectGhost::create(ESceneElement* element, float seconds, Mode mode, bool keepsBusy)
{
    auto* effect = new HoEffectGhost(element, seconds, mode, keepsBusy);
    if (effect->m_usable)
        return effect;
    delete effect;
    return nullptr;
}

// Works for both copies: the outer one is made from the element, the inner one from the outer. The
// scene is taken from the effect's element, and dropCopy() looks there again when it removes the
// copy.
ESceneElement* HoEffectGhost::copyOf(ESceneElement* source)
{
    auto* copy = new ESceneElement(*source);
    if (HoScene* scene = element->scene) {
        scene->elements.append(copy);
        scene->updateOrder.append(copy);
    }
    copy->orderPlaced = true;
    copy->hasForcedScaleX = true;
    copy->hasForcedScaleY = true;
    // Replaces the pointer that the copy constructor took over from the source. Left in place, it
    // would make dropCopy() delete the source's picture. It may become null, which the constructor
    // checks before it sets the blend mode.
    copy->renderable = ownPictureLike(source->renderable);
    copy->imageElement = nullptr;
    // The flag tells dropCopy() whether to undo this lock. One flag serves both copies, since they
    // are made in the same constructor call.
    if (element->scene != nullptr && element->scene->resourcesLocked) {
        copy->lockResources();
        m_copiesLocked = true;
    }
    return copy;
}

HoEffectGhost::HoEffectGhost(ESceneElement* owner, float seconds, Mode mode, bool keepsBusy)
    : HoEffect(owner, kEffectGhost), m_mode(mode), m_keepsBusy(keepsBusy)
{
    stepTotal = effectStepsOf(seconds);
    if (owner->renderable == nullptr)
        return;
    m_usable = true;
    // Steps as a divisor: a ghost of no steps ends on its first.
    const float total = stepTotal > 0 ? static_cast<float>(stepTotal) : 1.0f;
    // An infinite or NaN duration counts as 0 here, which makes both alpha steps of the copies 0
    // instead of spreading NaN into their alpha.
    const float span = std::isfinite(seconds) ? seconds : 0.0f;
    // Kept for the end of the effect: tick() writes these two values back into sx and sy.
    m_savedScaleX = number(owner->sx);
    m_savedScaleY = number(owner->sy);
    owner->hasForcedScaleX = owner->hasForcedScaleY = true;
    owner->forcedScaleX = m_savedScaleX;
    owner->forcedScaleY = m_savedScaleY;

    outer = copyOf(owner);
    outer->forcedScaleX = number(outer->sx);
    outer->forcedScaleY = number(outer->sy);
    outer->warpSettings = ESceneElementWarp{10, 10, 10.0f, 1.0f, 10.0f, 1.0f, 0, 0};
    inner = copyOf(outer);
    inner->forcedScaleX = number(inner->sx);
    inner->forcedScaleY = number(inner->sy);
    for (ESceneElement* copy : {outer, inner}) {
        if (copy->renderable != nullptr)
            copy->renderable->setBlendMode(2);
        copy->a.setNumber(0.0f);
    }
    m_halfScaleX = owner->forcedScaleX * 0.5f;
    m_halfScaleY = owner->forcedScaleY * 0.5f;

    // With a scale of 1 and 50 steps, the element changes by -0.01 a step towards 0.5, the outer
    // copy by 0.02 towards 2, and the inner copy by 0.002 towards 1.1. The element fades through
    // startFade(), so m_elementAlphaStep stays 0 in this mode.
    if (mode == kVanish) {
        owner->startFade(false, static_cast<int32_t>(stepTotal), true, nullptr);
        m_elementStepX = -m_halfScaleX / total;
        m_elementStepY = -m_halfScaleY / total;
        m_outerStepX = outer->forcedScaleX / total;
        m_outerStepY = outer->forcedScaleY / total;
        m_innerStepX = 0.1f * inner->forcedScaleX / total;
        m_innerStepY = 0.1f * inner->forcedScaleY / total;
        outer->angle.setNumber(number(outer->angle) - 10.0f);
        // These are amounts per step and are not divided by the number of steps: 2 seconds give
        // 0.1 and -0.04.
        m_alphaStep1 = span * 0.05f;
        m_alphaStep2 = -span * 0.02f;
    } else {
        // The reverse of vanishing: the element starts at half scale and transparent, the copies
        // start enlarged, and all three run to their plain scale.
        owner->visible = outer->visible = inner->visible = true;
        owner->a.setNumber(0.0f);
        owner->forcedScaleX = m_halfScaleX;
        owner->forcedScaleY = m_halfScaleY;
        // Read before the scales are enlarged, because the steps are measured in the plain scale:
        // an outer copy of scale 1 starts at 2 and loses 1 / total a step.
        const float outerX = outer->forcedScaleX, outerY = outer->forcedScaleY;
        const float innerX = inner->forcedScaleX, innerY = inner->forcedScaleY;
        outer->forcedScaleX = 2.0f * outerX;
        outer->forcedScaleY = 2.0f * outerY;
        inner->forcedScaleX = 1.1f * innerX;
        inner->forcedScaleY = 1.1f * innerY;
        m_elementStepX = m_halfScaleX / total;
        m_elementStepY = m_halfScaleY / total;
        m_outerStepX = -outerX / total;
        m_outerStepY = -outerY / total;
        m_innerStepX = -0.1f * innerX / total;
        m_innerStepY = -0.1f * innerY / total;
        outer->angle.setNumber(number(outer->angle) + 10.0f);
        m_elementAlphaStep = 1.0f / total;
        m_alphaStep1 = -span * 0.05f;
        m_alphaStep2 = span * 0.02f;
    }
    owner->markChanged();
}

// Takes the pointer by reference and clears it, so a second call does nothing. The copy leaves
// both lists of the scene before it is deleted, otherwise the scene would keep a dangling pointer.
void HoEffectGhost::dropCopy(ESceneElement*& copy)
{
    if (copy == nullptr)
        return;
    if (HoScene* scene = element->scene) {
        scene->elements.removeAtUnordered(scene->elements.indexOf(copy));
        scene->updateOrder.removeAtUnordered(scene->updateOrder.indexOf(copy));
    }
    if (m_copiesLocked)
        copy->unlockResources();
    delete copy->renderable;
    copy->renderable = nullptr;
    delete copy;
    copy = nullptr;
}

HoEffectGhost::~HoEffectGhost()
{
    dropCopy(inner);
    dropCopy(outer);
}

void HoEffectGhost::tick()
{
    HoEffect::tick();
    // The last tick only restores: a scale set on the element during the effect is overwritten by
    // the saved one.
    if (finished) {
        element->hasForcedScaleX = element->hasForcedScaleY = false;
        element->sx.setNumber(m_savedScaleX);
        element->sy.setNumber(m_savedScaleY);
        element->markChanged();
        return;
    }
    if (m_keepsBusy)
        elementRaiseBusy(element);
    const float total = stepTotal > 0 ? static_cast<float>(stepTotal) : 1.0f;
    // The copies are scene elements with a position of their own, so they have to be moved along
    // with the element on each tick.
    for (ESceneElement* copy : {outer, inner}) {
        copy->x = element->x;
        copy->y = element->y;
    }
    inner->angle = element->angle;
    // Computed afresh from the element's angle, so the copy follows a turning element: at step 25
    // of 50 it is 5 ahead, at step 50 level.
    outer->angle.setNumber(number(element->angle) + 10.0f - static_cast<float>(stepCount) * 10.0f / total);
    element->forcedScaleX += m_elementStepX;
    element->forcedScaleY += m_elementStepY;
    outer->forcedScaleX += m_outerStepX;
    outer->forcedScaleY += m_outerStepY;
    inner->forcedScaleX += m_innerStepX;
    inner->forcedScaleY += m_innerStepY;
    const float percent = static_cast<float>(stepCount) / total * 100.0f;
    auto addAlpha = [](ESceneElement* copy, float step) { copy->a.setNumber(number(copy->a) + step); };
    // The glow rises during the first fifth, holds until the middle and then falls: of 100 steps,
    // step 10 adds, step 30 changes nothing and step 60 subtracts.
    if (m_mode == kVanish) {
        if (percent <= 20.0f)
            addAlpha(outer, m_alphaStep1), addAlpha(inner, m_alphaStep1);
        if (percent > 50.0f)
            addAlpha(outer, m_alphaStep2), addAlpha(inner, m_alphaStep2);
    } else {
        addAlpha(element, m_elementAlphaStep);
        // The two alpha steps have swapped signs and places here: the second one brightens the
        // copies up to the middle, the first one dims them after 80 percent.
        if (percent <= 50.0f)
            addAlpha(outer, m_alphaStep2), addAlpha(inner, m_alphaStep2);
        if (percent > 80.0f)
            addAlpha(outer, m_alphaStep1), addAlpha(inner, m_alphaStep1);
    }
    element->markChanged();
    outer->markChanged();
    inner->markChanged();
}
