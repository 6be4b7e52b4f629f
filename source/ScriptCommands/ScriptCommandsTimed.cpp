/*
 * Turns script commands into timed work: delays become closures in the context's timed list, while
 * animations, curve moves and fades are started on scene elements together with a closure that
 * carries the completion block. Thin handlers in pairs choose the blocking or the effect form and
 * pass it as a flag to one shared routine per command. That flag travels on into the closure and
 * the element call, and it also decides whether the routine may raise the host's busy count.
 * Targets are resolved as an element first and, where groups are accepted, as a group second. The
 * immediate command works on the same timed list that the delay command fills.
 */
#include "ScriptCommands/ScriptCommandsTimed.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Engine/System/KSystem.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::elementAt;
using scriptargs::isNumberAt;
using scriptargs::numberAt;
using scriptargs::readAt;

// The longest "beizer_animate" the command builds tracks for: an hour, two
// tracks of 360,001 keys. Longer durations would ask for tracks of a size
// no scene can hold.
constexpr float kBezierMaxSeconds = 3600.0f;

// Block positions (0-based) of the commands' completion blocks.
constexpr int32_t kAfterBlock = 1;
// Element, from, to and speed take positions 0 to 3. The block is looked up at 4 even in the short
// group form, where position 1 holds the speed.
constexpr int32_t kAnimateBlock = 4;
constexpr int32_t kAfterAnimateBlock = 1;
constexpr int32_t kBezierBlock = 3;
constexpr int32_t kFadeBlock = 2;

// Seconds as logic steps (or as hundredths of a second).
int32_t stepsOf(float seconds)
{
    // 1.5 seconds gives 150. Callers that need a timeline position negate the seconds before the
    // call, so 2 seconds becomes -200.
    return roundToInt(seconds * 100.0f);
}

void addBusy(HoScriptContext* context)
{
    context->host()->raiseBusy();
}

// A group's stored time (whole tenths of a second) as a timeline position,
// held to the 32-bit range.
int32_t groupPosition(int32_t tenths)
{
    // The product is formed in 64 bits because ten times a large stored value would overflow 32. A
    // stored 25 (2.5 seconds) gives -250.
    const int64_t position = -10 * static_cast<int64_t>(tenths);
    return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
}

// --- after --------------------------------------------------------------------------

void after(HoScriptContext* context, HoScriptCommand* command, bool effect)
{
    const int32_t steps = stepsOf(numberAt(context, command, 0, 0.0f));
    // The delay is written before the closure enters the list, so a countdown never meets it
    // without one. A null closure is not scheduled.
    if (HoScriptClosure* closure = command->makeClosure(context, kAfterBlock, effect)) {
        closure->stepsLeft = steps;
        context->timedClosures().append(closure);
    }
    if (!effect)
        addBusy(context);
}

// --- animate ------------------------------------------------------------------------

// Starts one element's timeline; true when the blocking form counts it.
bool startAnimation(HoScriptContext* context, HoScriptCommand* command, ESceneElement* element, int32_t from,
                    int32_t to, float speed, bool effect)
{
    // A closure is made on each call, so the members of a group do not share one, and the block
    // belongs to every member's animation separately. The return value only reports whether to
    // count; raising the busy count is left to the caller, which lets the stored-range form ignore
    // it.
    element->startAnimation(from, to, effect, command->makeClosure(context, kAnimateBlock, effect), speed);
    return !effect && from < 0;
}

void animate(HoScriptContext* context, HoScriptCommand* command, bool effect)
{
    if (ESceneElement* element = elementAt(context, command, 0)) {
        const float from = numberAt(context, command, 1, 0.0f);
        const float to = numberAt(context, command, 2, from);
        const float speed = numberAt(context, command, 3, 1.0f);
        // From 1 to 3 seconds becomes -100 to -300 and is counted in the blocking form. From 0
        // gives position 0, which is not below zero, so that animation starts without being
        // counted.
        if (startAnimation(context, command, element, stepsOf(-from), stepsOf(-to), speed, effect))
            addBusy(context);
        return;
    }
    ESceneGroup* group = command->groupParameter(context);
    if (group == nullptr) {
        // With no target there is no animation to hand the block over at its end, so it is run
        // here instead of being lost.
        command->runBlockParameter(context, kAnimateBlock, false);
        return;
    }
    // A number at position 2 or 3 marks the explicit form. A group followed by 2 and 5 plays from
    // 2 to 5 seconds, whereas a group followed by 1.5 alone plays its stored range at speed 1.5.
    if (isNumberAt(context, command, 2) || isNumberAt(context, command, 3)) {
        const float from = numberAt(context, command, 1, 0.0f);
        const float to = numberAt(context, command, 2, from);
        const float speed = numberAt(context, command, 3, 1.0f);
        for (ESceneElement* member : group->members)
            if (member != nullptr && startAnimation(context, command, member, stepsOf(-from), stepsOf(-to), speed, effect))
                addBusy(context);
        return;
    }
    // The group's own range; the second parameter is the speed here, and the
    // busy count is left alone.
    const float speed = numberAt(context, command, 1, 1.0f);
    for (ESceneElement* member : group->members)
        if (member != nullptr)
            startAnimation(context, command, member, groupPosition(group->fileValue1), groupPosition(group->fileValue2),
                           speed, effect);
}

// --- after_animate --------------------------------------------------------------------

void afterAnimate(HoScriptContext* context, HoScriptCommand* command, bool effect)
{
    // Only an element is looked up here; unlike the animate and fade routines, there is no group
    // branch.
    if (ESceneElement* element = elementAt(context, command, 0)) {
        element->setAfterAnimate(command->makeClosure(context, kAfterAnimateBlock, effect), effect);
    }
    if (!effect)
        addBusy(context);
}

// --- beizer_animate -------------------------------------------------------------------

void bezierAnimate(HoScriptContext* context, HoScriptCommand* command, bool effect)
{
    // All checks come before the first pool allocation, so a refused call leaves no half-built
    // track in the scene.
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr) {
        reportCommandError(context, "Prvi parametar mora biti element koji ce se animirat");
        return;
    }
    EValue* pointsValue = readAt(context, command, 1);
    EValueArray* points = pointsValue != nullptr ? pointsValue->asArray() : nullptr;
    if (points == nullptr) {
        reportCommandError(context, "Drugi parametar mora biti niz sa x i y koordinatama!");
        return;
    }
    const int32_t length = points->count();
    if (length < 4 || length % 2 != 0) {
        reportCommandError(context, "Drugi parametar mora biti niz najmanje duzine 4 tj. dvije tacke: [x,y,x,y]");
        return;
    }
    EValue* durationValue = readAt(context, command, 2);
    const float duration = durationValue != nullptr && durationValue->isNumber() ? durationValue->payload.number : 0.0f;
    // Written as a negated comparison so that NaN is refused too, since every comparison with it
    // is false. A missing or non-numeric duration arrives as 0 and is refused here as well.
    if (!(duration >= 0.01f)) {
        reportCommandError(context, "Treci parametar mora biti duzina animacije u sekundama, ne manji od 1 stotinke");
        return;
    }
    if (duration > kBezierMaxSeconds) {
        reportCommandError(context, "beizer_animate: %g s is longer than the longest animation, %g s",
                           static_cast<double>(duration), static_cast<double>(kBezierMaxSeconds));
        return;
    }
    HoScene* scene = element->scene;
    if (scene == nullptr || scene->pools == nullptr)
        return;

    const int32_t count = length / 2;
    // Steps and start both truncate toward zero, so start equals -steps and the last key falls on
    // time 0. For 0.255 seconds they are 25 and -25, while `step` keeps the untruncated 1/25.5.
    const int32_t steps = static_cast<int32_t>(duration * 100.0f);
    const float step = 1.0f / (duration * 100.0f);
    const int32_t start = static_cast<int32_t>(-100.0f * duration);

    HoScene::Pools& pools = *scene->pools;
    ESceneElementProperty* trackX = pools.tracks.allocate();
    // The capacity of steps + 1 matches the keys added below, whose loop includes both ends. A
    // change to one needs the same change to the other.
    trackX->init(element, steps + 1, &ESceneElement::x, pools.ints, pools.floats);
    scene->tracks.append(trackX);
    ESceneElementProperty* trackY = pools.tracks.allocate();
    trackY->init(element, steps + 1, &ESceneElement::y, pools.ints, pools.floats);
    scene->tracks.append(trackY);

    std::vector<float> controlX(static_cast<size_t>(count));
    std::vector<float> controlY(static_cast<size_t>(count));
    // Splits the interleaved list into one array per axis. A null entry counts as 0.
    for (int32_t j = 0; j < count; ++j) {
        const EValue* x = points->at(2 * j);
        const EValue* y = points->at(2 * j + 1);
        controlX[static_cast<size_t>(j)] = x != nullptr ? x->numberOr(0.0f) : 0.0f;
        controlY[static_cast<size_t>(j)] = y != nullptr ? y->numberOr(0.0f) : 0.0f;
    }
    std::vector<float> workX(controlX.size());
    std::vector<float> workY(controlY.size());
    for (int32_t i = 0; i <= steps; ++i) {
        // De Casteljau's reduction: weight 1 ends on the last control point,
        // 0 on the first.
        const float weight = i == steps ? 0.0f : 1.0f - static_cast<float>(i) * step;
        // The reduction overwrites its input, so each key starts from a fresh copy of the control
        // points.
        workX = controlX;
        workY = controlY;
        // Each pass leaves one point fewer until index 0 holds the curve point. Going upwards in j
        // is what allows working in place, as entry j + 1 still has its value from the previous
        // pass. Values 0, 10, 20 at weight 0.5 become 5, 15 and then 10.
        for (int32_t level = count - 1; level >= 1; --level) {
            for (int32_t j = 0; j < level; ++j) {
                const auto at = static_cast<size_t>(j);
                workX[at] += (workX[at + 1] - workX[at]) * weight;
                workY[at] += (workY[at + 1] - workY[at]) * weight;
            }
        }
        const int32_t time = start + i;
        trackX->addKey(time, workX[0]);
        trackY->addKey(time, workY[0]);
        element->setTimelineLength(time);
    }
    // Playback runs from 0 down to start, the reverse of the order in which the keys were added.
    // The element therefore begins at the first control point and ends at the last; for 2 seconds
    // it plays from 0 to -200.
    element->startAnimation(0, start, effect, command->makeClosure(context, kBezierBlock, effect), 1.0f);
}

// --- fades --------------------------------------------------------------------------------

enum class FadeKind { In, Out, Invert };

void fade(HoScriptContext* context, HoScriptCommand* command, FadeKind kind, bool effect)
{
    const int32_t steps = stepsOf(numberAt(context, command, 1, 0.0f));
    int32_t faded = 0;
    auto fadeOne = [&](ESceneElement* element) {
        // Invert decides for each element by itself and reads its visibility before the fade
        // starts, so one group can have members fading in and others fading out.
        const bool toVisible = kind == FadeKind::In || (kind == FadeKind::Invert && !element->visible);
        element->startFade(toVisible, steps, effect, command->makeClosure(context, kFadeBlock, effect));
        ++faded;
    };
    if (ESceneElement* element = elementAt(context, command, 0)) {
        fadeOne(element);
    } else if (ESceneGroup* group = command->groupParameter(context)) {
        // A group that is found but has no members starts no fade and does not run the block
        // either, because the fallback below applies only when no target was resolved.
        for (ESceneElement* member : group->members)
            if (member != nullptr)
                fadeOne(member);
    } else if (kind != FadeKind::Invert) {
        command->runBlockParameter(context, kFadeBlock, false);
    }
    if (effect)
        return;
    // In and out fades raise the count by the number of fades started: a group of three gives 3,
    // no target gives 0.
    if (kind == FadeKind::Invert)
        addBusy(context);
    else
        context->host()->raiseBusy(faded);
}

} // namespace

// Handlers are installed as plain functions of context and command, with no room for the effect
// flag, so each form has a wrapper of its own.
void cmdAfter(HoScriptContext* context, HoScriptCommand* command)
{
    after(context, command, false);
}

void cmdAfterFx(HoScriptContext* context, HoScriptCommand* command)
{
    after(context, command, true);
}

void cmdAnimate(HoScriptContext* context, HoScriptCommand* command)
{
    animate(context, command, false);
}

void cmdAnimateFx(HoScriptContext* context, HoScriptCommand* command)
{
    animate(context, command, true);
}

void cmdAfterAnimate(HoScriptContext* context, HoScriptCommand* command)
{
    afterAnimate(context, command, false);
}

void cmdAfterAnimateFx(HoScriptContext* context, HoScriptCommand* command)
{
    afterAnimate(context, command, true);
}

void cmdBeizerAnimate(HoScriptContext* context, HoScriptCommand* command)
{
    bezierAnimate(context, command, false);
}

void cmdBeizerAnimateFx(HoScriptContext* context, HoScriptCommand* command)
{
    bezierAnimate(context, command, true);
}

void cmdFadein(HoScriptContext* context, HoScriptCommand* command)
{
    fade(context, command, FadeKind::In, false);
}

void cmdFadeinFx(HoScriptContext* context, HoScriptCommand* command)
{
    fade(context, command, FadeKind::In, true);
}

void cmdFadeout(HoScriptContext* context, HoScriptCommand* command)
{
    fade(context, command, FadeKind::Out, false);
}

void cmdFadeoutFx(HoScriptContext* context, HoScriptCommand* command)
{
    fade(context, command, FadeKind::Out, true);
}

void cmdInvert(HoScriptContext* context, HoScriptCommand* command)
{
    fade(context, command, FadeKind::Invert, false);
}

void cmdInvertFx(HoScriptContext* context, HoScriptCommand* command)
{
    fade(context, command, FadeKind::Invert, true);
}

void cmdExecuteImmediately(HoScriptContext* context, HoScriptCommand* command)
{
    // A reference to the live list, not a copy: closures appended while the block or a countdown
    // runs show up in the counts read below.
    EArray<HoScriptClosure*>& timed = context->timedClosures();
    const int32_t remembered = timed.count();
    command->runBlockParameter(context, 0, false);
    // Ends when the scheduled closures stop scheduling more; a chain that
    // never stops is guarded as a "while" is: it stops with the loop guard's
    // error once its work passes the budget.
    const int64_t start = context->host()->workDone;
    while (timed.count() > remembered && context->chargeLoopRound(start)) {
        // Entries before `remembered` keep their own delays. If the list held 2 closures and the
        // block scheduled 3, entries 2, 3 and 4 are set to zero, whatever delay they asked for,
        // and the tick then makes them due.
        for (int32_t i = remembered; i < timed.count(); ++i)
            if (timed[i] != nullptr)
                timed[i]->stepsLeft = 0;
        context->tickTimedClosures();
    }
}

void cmdDo(HoScriptContext* context, HoScriptCommand* command)
{
    // The last argument is true only here; the other direct block runs in these commands pass
    // false and so do not ask for a separate local frame.
    command->runBlockParameter(context, 0, true);
}

void registerTimedCommandHandlers()
{
    // The strings are the names scripts use, so the spelling "beizer" is part of the script
    // interface and cannot be changed here alone.
    setCommandHandler("after", &cmdAfter);
    setCommandHandler("after_fx", &cmdAfterFx);
    setCommandHandler("animate", &cmdAnimate);
    setCommandHandler("animate_fx", &cmdAnimateFx);
    setCommandHandler("after_animate", &cmdAfterAnimate);
    setCommandHandler("after_animate_fx", &cmdAfterAnimateFx);
    setCommandHandler("beizer_animate", &cmdBeizerAnimate);
    setCommandHandler("beizer_animate_fx", &cmdBeizerAnimateFx);
    setCommandHandler("fadein", &cmdFadein);
    setCommandHandler("fadein_fx", &cmdFadeinFx);
    setCommandHandler("fadeout", &cmdFadeout);
    setCommandHandler("fadeout_fx", &cmdFadeoutFx);
    setCommandHandler("invert", &cmdInvert);
    setCommandHandler("invert_fx", &cmdInvertFx);
    setCommandHandler("execute_immediately", &cmdExecuteImmediately);
    setCommandHandler("do", &cmdDo);
}
