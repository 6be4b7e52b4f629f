// The element's logic step: timeline and animation ends, fades, the computed
// transform with parent inheritance, parallax, alpha, hover glow and hover
// sound.

#include <cmath>

#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoSound.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoScenePlayer.h"
#include "Scenes/HoShader.h"
#include "Scenes/HoTextEdit.h"
#include "Scenes/Spine/SpineElement.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSignal.h"

namespace {

float clampUnit(float value)
{
    return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace

// ---- timeline ----

void ESceneElement::updateAnimation()
{
    // One logic step of the shader's clock.
    if (shader != nullptr)
        shader->update(0.01f);
    // Both values are taken before the step: the end of a run shows as wasAnimating true with
    // isAnimating now false, and a wrap shows by comparing the old position with the new one.
    const bool wasAnimating = isAnimating;
    const float oldTime = currentTime;
    if (isActive()) {
        // The order of the range sets the direction, not the sign of the speed. From 100 to 0 at
        // speed 30 the position goes 70, 40, 10 and is then held at 0.
        if (animateFrom > animateTo) {
            currentTime -= animateSpeed;
            if (currentTime <= static_cast<float>(animateTo)) {
                currentTime = static_cast<float>(animateTo);
                isAnimating = false;
            }
        } else {
            currentTime += animateSpeed;
            if (animateFrom >= 0) {
                // Positive ranges loop the timeline: the position keeps
                // growing while the element is active.
                isAnimating = false;
            } else if (currentTime >= static_cast<float>(animateTo)) {
                // Only a range that starts below zero plays forward to an end: from -50 to 0 at
                // speed 1 takes 50 steps, then stays at 0 on later steps.
                currentTime = static_cast<float>(animateTo);
                isAnimating = false;
            }
        }
        elementStepSpine(this);
    }

    // Events are matched on the rounded position within one pass of the timeline: with a length of
    // 100, position 250 meets frame 50.
    const int32_t now = roundToInt(currentTime);
    // Without a timeline to wrap on, the position itself meets the frame.
    const int32_t frame = now >= 0 && timelineLength > 0 ? now % timelineLength : now;
    for (EScriptEvent* event : frameEvents) {
        if (event != nullptr && event->signal != nullptr && event->frame == frame)
            event->signal->fired = true;
    }

    if (isAnimating)
        return;
    bool wrapped = false;
    // A looping range has already cleared isAnimating, so its later passes are told by the
    // quotient: with a length of 200, going from 199 to 200 changes it from 0 to 1. Nothing is
    // divided unless a continuation is pending and the length is positive.
    if (afterAnimatePending && timelineLength > 0)
        wrapped = now / timelineLength > roundToInt(oldTime) / timelineLength;
    if (!wasAnimating && !wrapped)
        return;
    if (animationContinuation != nullptr) {
        // The field is emptied before the closure is handed over, so that a later startAnimation
        // does not detach and delete a closure that is already queued.
        HoScriptClosure* closure = animationContinuation;
        animationContinuation = nullptr;
        elementQueueFinished(this, closure);
    }
    if (afterAnimatePending) {
        afterAnimatePending = false;
        if (afterAnimateContinuation != nullptr) {
            HoScriptClosure* closure = afterAnimateContinuation;
            afterAnimateContinuation = nullptr;
            elementQueueFinished(this, closure);
        }
    }
}

// Arms a run that updateAnimation then advances while the element is active. A closure left from
// an earlier run is detached and deleted here, not queued, so its end is not reported.
void ESceneElement::startAnimation(int32_t from, int32_t to, bool isEffect, HoScriptClosure* continuation, float speed)
{
    // While a forced position is set, updateTransform writes it over x and y at each call and
    // would hide any movement of the animation.
    hasForcedPosition = false;
    isAnimating = true;
    animateFrom = from;
    animateTo = to;
    // The floor keeps a zero or negative speed from leaving a run that never reaches its end.
    animateSpeed = speed < 0.01f ? 0.01f : speed;
    animateIsEffect = isEffect;
    currentTime = static_cast<float>(from);
    // The same closure may be passed in again; it is then kept, since deleting it would leave the
    // field pointing at freed memory.
    if (animationContinuation != nullptr && animationContinuation != continuation) {
        animationContinuation->detach();
        delete animationContinuation;
    }
    animationContinuation = continuation;
}

// ---- fades ----

void ESceneElement::startFade(bool toVisible, int32_t frames, bool isEffect, HoScriptClosure* continuation)
{
    int32_t elapsed = 0;
    // Elapsed below length is the mark of a running fade. Its progress is carried over in
    // proportion: 5 of 20 steps becomes 10 of 40. The product is taken in 64 bits so that it
    // cannot overflow.
    if (fadeElapsed < fadeLength) {
        elapsed = fadeLength > 0 ? static_cast<int32_t>(static_cast<int64_t>(fadeElapsed) * frames / fadeLength) : 0;
        // A fade with another continuation is completed first, so its closure is queued and not
        // dropped. The progress has to be computed before this, because finishFade zeroes both
        // counters.
        if (continuation != fadeContinuation)
            finishFade();
    }
    // During shutdown the length becomes zero, so the check at the end of this method finishes the
    // fade at once.
    if (HoEngine* core = HoEngine::current()) {
        if (core->isShuttingDown())
            frames = 0;
    }
    fadeElapsed = elapsed;
    fadeIsEffect = isEffect;
    fadeToVisible = toVisible;
    // This compares with the visibility before the fade, so it must come before visible is set
    // below. updateAppearance scales a fade-in only when this flag is set.
    if (toVisible != visible)
        fadeChangesVisibility = true;
    // A fade-in shows the element from its first step, while a fade-out leaves it visible until
    // finishFade; a hidden element gets alpha 0 whatever the fade's progress.
    if (toVisible)
        visible = true;
    fadeLength = frames;
    if (fadeContinuation != nullptr && fadeContinuation != continuation) {
        fadeContinuation->detach();
        delete fadeContinuation;
    }
    fadeContinuation = continuation;
    if (fadeElapsed >= fadeLength)
        finishFade();
}

// Ends the fade by zeroing both counters, which makes every "elapsed below length" test false, and
// applies the hiding that a fade-out put off. The closure leaves its field before it is queued, so
// startFade cannot delete it.
void ESceneElement::finishFade()
{
    fadeElapsed = 0;
    fadeLength = 0;
    if (!fadeToVisible)
        visible = false;
    if (fadeContinuation != nullptr) {
        HoScriptClosure* closure = fadeContinuation;
        fadeContinuation = nullptr;
        elementQueueFinished(this, closure);
    }
}

// ---- logic step ----

void ESceneElement::tick()
{
    // Busy is raised anew at each step for as long as the animation lasts; one marked as an effect
    // does not hold up the rest.
    if (isActive() && isAnimating && !animateIsEffect)
        elementRaiseBusy(this);
    if (afterAnimatePending && !afterAnimateIsEffect)
        elementRaiseBusy(this);

    if (fadeElapsed < fadeLength) {
        // The step that reaches the length finishes the fade without raising busy, so a fade of 10
        // steps raises it on 9.
        ++fadeElapsed;
        if (fadeElapsed >= fadeLength)
            finishFade();
        else if (!fadeIsEffect)
            elementRaiseBusy(this);
    }

    elementTickMedia(this);
    updateSpineTransform();
    if (textEdit != nullptr)
        textEdit->update();

    if (renderable != nullptr) {
        int32_t position = 0;
        // The position is in hundredths of a second and the current frame in seconds: 150 becomes
        // 1.5.
        if (elementLoopTime(this, static_cast<int32_t>(currentTime), position))
            currentFrame.setNumber(static_cast<float>(position) * 0.01f);
    }
}

void ESceneElement::tickEffects()
{
    elementTickEffects(this);
}

// ---- transform ----

void ESceneElement::updateTransform()
{
    // Forced values are written into the ordinary properties, so these keep the last forced value
    // after the force is lifted, until something else sets them.
    if (hasForcedPosition) {
        x.setNumber(forcedX);
        y.setNumber(forcedY);
    }
    if (hasForcedZ)
        z.setNumber(forcedZ);
    if (hasForcedColor) {
        r.setNumber(forcedR);
        g.setNumber(forcedG);
        b.setNumber(forcedB);
        a.setNumber(forcedA);
    }
    if (hasForcedAngle)
        angle.setNumber(forcedAngle);
    if (hasForcedScaleX)
        sx.setNumber(forcedScaleX);
    if (hasForcedScaleY)
        sy.setNumber(forcedScaleY);

    const float ex = x.numberOr(0.0f);
    const float ey = y.numberOr(0.0f);
    float absX = ex;
    float absY = ey;
    float absScaleX = sx.numberOr(0.0f);
    float absScaleY = sy.numberOr(0.0f);
    float absAngle = angle.numberOr(0.0f);
    depth = offsetZ.numberOr(0.0f) + z.numberOr(0.0f);

    if (parent != nullptr && parent != this) {
        // The parent's transform is read as it stands, so a parent updated after its child reaches
        // the child one update late.
        const EAbsoluteTransform& p = parent->absolute;
        const float pX = p.x.numberOr(0.0f);
        const float pY = p.y.numberOr(0.0f);
        float px = p.scaleX.numberOr(0.0f) * ex;
        float py = p.scaleY.numberOr(0.0f) * ey;
        // Without the inherit flag the scaled coordinate counts as a screen position; taking the
        // parent's position off here cancels its addition below when the parent is not turned.
        if (!inheritFlags[0])
            px -= pX;
        if (!inheritFlags[1])
            py -= pY;
        if (inheritFlags[2])
            depth += parent->depth;
        const float theta = p.angle.numberOr(0.0f);
        const float s = tableSin(theta);
        const float c = tableCos(theta);
        float dx;
        float dy;
        // With either position flag set, the child's y runs upwards: at angle 0, a child at (10,
        // 5) under a parent at (100, 100) with scale 2 lands at (120, 90). linkKeepingPlace
        // inverts this form, so the two must change together.
        if (inheritFlags[0] || inheritFlags[1]) {
            dx = c * px - s * py;
            dy = -s * px - c * py;
        } else {
            dx = c * px + s * py;
            dy = c * py - s * px;
        }
        if (inheritFlags[4])
            absAngle += theta;
        absX = pX + dx;
        absY = pY + dy;
        if (inheritFlags[6])
            absScaleX *= p.scaleX.numberOr(0.0f);
        if (inheritFlags[7])
            absScaleY *= p.scaleY.numberOr(0.0f);
    }

    absolute.x.setNumber(absX);
    absolute.y.setNumber(absY);
    absolute.scaleX.setNumber(absScaleX);
    absolute.scaleY.setNumber(absScaleY);
    absolute.angle.setNumber(absAngle);
    // Taken before updateAppearance adds its parallax shift, so the start position is free of it.
    if (elementSceneFrameCounter(this) == 1) {
        startPosition[0] = absX;
        startPosition[1] = absY;
        startPosition[2] = absAngle;
    }
    cx.setNumber(absX + hotspotCentre.x);
    cy.setNumber(absY + hotspotCentre.y);
    absolute.width.setNumber(baseWidth * absScaleX);
    absolute.height.setNumber(baseHeight * absScaleY);
}

void ESceneElement::updateSpineTransform()
{
    elementUpdateSpineTransform(this);
}

// ---- appearance ----

void ESceneElement::updateAppearance()
{
    HoScenePlayer* content = elementPlayer(this);
    // The glow moves by 0.05 a step, 20 steps from none to full, and holds its value while the
    // last step was busy.
    if ((renderable != nullptr || textEdit != nullptr) &&
        !(content != nullptr && content->clickState().lastStepBusy())) {
        if (content != nullptr && content->clickState().hoveredElement() == this) {
            hoverGlow = hoverGlow + 0.05f > 1.0f ? 1.0f : hoverGlow + 0.05f;
        } else {
            hoverGlow = hoverGlow - 0.05f < 0.0f ? 0.0f : hoverGlow - 0.05f;
        }
    }

    // A negative or non-numeric count does not advance.
    if (charsCount.isNumber() && charsCount.payload.number >= 0.0f)
        charsCount.setNumber(charsCount.payload.number + charsSpeed.numberOr(0.0f));

    // This rebuilds the absolute position before the parallax shift is subtracted from it;
    // otherwise the shifts would add up from step to step.
    updateTransform();

    if (content != nullptr && elementSceneSetUp(this)) {
        const float px = content->clickState().pointerX();
        const float py = content->clickState().pointerY();
        const float width = screenMetrics.offsetX * 2.0f + screenMetrics.screenWidth;
        const float height = screenMetrics.offsetY * 2.0f + screenMetrics.screenHeight;
        // A pointer more than 2 units outside the screen leaves the last target in place. The zero
        // checks guard the divisions below.
        if (px >= -2.0f && py >= -2.0f && px <= width + 2.0f && py <= height + 2.0f &&
            screenMetrics.centreX != 0.0f && screenMetrics.centreY != 0.0f) {
            // The target runs from -1 to 1 with 0 at the centre: with a centre of 512, a pointer
            // at 768 gives 0.5.
            m_parallaxTargetX = clampUnit(px / screenMetrics.centreX - 1.0f);
            m_parallaxTargetY = clampUnit(py / screenMetrics.centreY - 1.0f);
        }
        // Each step covers a fixed share of the remaining way: with smoothing 0.1 and target 1,
        // the offset goes 0, 0.1, 0.19.
        parallaxOffsetX = m_parallaxTargetX * parallaxSmoothing + (1.0f - parallaxSmoothing) * parallaxOffsetX;
        parallaxOffsetY = m_parallaxTargetY * parallaxSmoothing + (1.0f - parallaxSmoothing) * parallaxOffsetY;
        // Only elements without a parent are shifted; a child reads its parent's already shifted
        // position in updateTransform.
        if (parent == nullptr) {
            if (parallaxX != 0 && std::fabs(parallaxOffsetX * parallaxAmount) > 0.1f)
                absolute.x.setNumber(absolute.x.numberOr(0.0f) - parallaxOffsetX * parallaxAmount);
            if (parallaxY != 0 && std::fabs(parallaxOffsetY * parallaxAmount) > 0.1f)
                absolute.y.setNumber(absolute.y.numberOr(0.0f) - parallaxOffsetY * parallaxAmount);
        }
    }

    float value = 0.0f;
    if (visible) {
        value = a.numberOr(0.0f);
        if (fadeElapsed < fadeLength && fadeLength > 0) {
            // The phase runs from 0 to pi, so the fade eases at both ends: at 10 of 40 steps a
            // fade-out still has a factor of about 0.85, at 20 exactly half.
            const float phi = static_cast<float>(fadeElapsed) * 3.14159265f / static_cast<float>(fadeLength);
            if (!fadeToVisible)
                value *= (std::cos(phi) + 1.0f) * 0.5f;
            else if (fadeChangesVisibility)
                value *= (1.0f - std::cos(phi)) * 0.5f;
        } else {
            fadeChangesVisibility = false;
        }
        // The idle offset is added after the factors, so neither the fade nor customAlpha scales
        // it.
        value = customAlpha * value + elementIdleAlphaOffset(this);
    }
    alpha.setNumber(value);
}

// ---- hover sound ----

void ESceneElement::updateHoverSound()
{
    // The level rises by 0.01 and falls by 0.005 a step, so a full rise takes about 100 steps and
    // a full fall about 200. The clamps stop it from swinging around the target.
    if (hoverSoundLevel < hoverSoundTarget) {
        hoverSoundLevel += 0.01f;
        if (hoverSoundLevel > hoverSoundTarget)
            hoverSoundLevel = hoverSoundTarget;
    } else if (hoverSoundLevel > hoverSoundTarget) {
        hoverSoundLevel -= 0.005f;
        if (hoverSoundLevel < hoverSoundTarget)
            hoverSoundLevel = hoverSoundTarget;
    }
    // The sound may name another element as its hover element; only the named one sets its volume,
    // though the level above keeps moving.
    if (hoverSound == nullptr || hoverSound->hoverElement() != this)
        return;
    float volume = hoverVolume * hoverSoundLevel;
    HoScenePlayer* content = elementPlayer(this);
    if (content != nullptr && scene != nullptr && content->getActiveScene() == scene)
        volume *= 1.0f - elementSceneOpening(this);
    if (hoverSound->isPlaying()) {
        hoverSound->setVolume(volume);
    } else {
        HoEngine* core = HoEngine::current();
        if (core != nullptr && core->getCurrentContent() != nullptr && hoverSound->engineSound() != nullptr)
            hoverSound->play(volume, false, false);
    }
}
