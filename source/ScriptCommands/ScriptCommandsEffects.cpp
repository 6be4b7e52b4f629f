/*
 * Starts, tunes and ends visual effects on scene elements for scripts. Most handlers read their
 * numbers, build one effect for each target and pass it to attachScriptEffect, which publishes its
 * id, binds the script callbacks found from a given parameter position on and attaches it to its
 * element. That position is fixed for most commands, but rotations and the gradient must work it
 * out, because numbers can be left out and blocks are filed in a fixed slot. The wobbles bypass
 * this path. The ending commands look effects up by id in the script's scene, or take those of one
 * element.
 */
#include "ScriptCommands/ScriptCommandsEffects.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Scenes/ESceneGroup.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoEffectDrawn.h"
#include "Scenes/HoEffectGhost.h"
#include "Scenes/HoEffectPaint.h"
#include "Scenes/HoEffectTransform.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptFunction.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

using scriptargs::elementAt;
using scriptargs::isNumberAt;
using scriptargs::numberAt;
using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::writeAt;

namespace {

// Looks at the parameter as written, without resolving it through the context. A block type with
// no object behind it does not count, so a true result means there is something to build a closure
// from.
bool isBlockAt(HoScriptCommand* command, int position)
{
    const EValue* parameter = command->parameter(position);
    return parameter != nullptr && parameter->type == vtBlock && parameter->payload.object != nullptr;
}

HoScriptFunction* functionAt(HoScriptContext* context, HoScriptCommand* command, int position)
{
    // A block is turned away before anything is resolved, so callers can test for functions and
    // blocks separately and tell the two apart.
    if (isBlockAt(command, position))
        return nullptr;
    return objectAt<HoScriptFunction>(context, command, position, vtFunction);
}

// Nothing is resolved here: what counts is that the parameter has a type, not what value it would
// yield.
bool isPresentAt(HoScriptCommand* command, int position)
{
    const EValue* parameter = command->parameter(position);
    return parameter != nullptr && parameter->type != vtNone;
}

// The element of the first parameter, or every member of its group; the
// single element is marked as used by the script (the group reader marks
// its members).
void forEachTarget(HoScriptContext* context, HoScriptCommand* command,
                   const std::function<void(ESceneElement*)>& start)
{
    // An element takes precedence, and the group is read just when there is none. With neither,
    // `start` is not called and the command has no effect.
    if (ESceneElement* element = elementAt(context, command, 0)) {
        start(element);
        return;
    }
    if (ESceneGroup* group = command->groupParameter(context))
        for (ESceneElement* member : group->members)
            if (member != nullptr)
                start(member);
}

// ---- transform effects --------------------------------------------------------------

void cmdEffectMove(HoScriptContext* context, HoScriptCommand* command)
{
    const float x = numberAt(context, command, 1);
    const float y = numberAt(context, command, 2);
    const float bend = numberAt(context, command, 3);
    // The numbers are read once, before the targets are walked, so all members of a group move by
    // the same values.
    const uint32_t steps = effectStepsOf(numberAt(context, command, 4));
    forEachTarget(context, command, [&](ESceneElement* element) {
        // Each target gets its own effect object. After a group command "#effect_id" and
        // "#effect_element" therefore describe the last member started, not the whole group. The
        // callbacks start at 5, behind the four numbers.
        attachScriptEffect(context, command, new HoEffectMove(element, x, y, bend, steps), 5);
    });
}

// The first block position of the rotations ("e**bb" and "e***bb").
constexpr int kRotateBlockSlot = 3;
// The element is position 0 and the three optional numbers take 1 to 3, so the first block
// position is 4, one further than for the plain rotation.
constexpr int kRotateToBlockSlot = 4;

// The position the callbacks of a rotation are read from: `counted`, or the
// block slot when a block was written at `counted` (the reader files a
// block in the first block position, past the numbers left out).
int rotationCallbacks(HoScriptCommand* command, int counted, int blockSlot)
{
    // `counted` stands when all numbers were given, when something was written at that position,
    // or when no block waits in the slot. Otherwise the block may have been moved past omitted
    // numbers.
    if (counted >= blockSlot || isPresentAt(command, counted) || !isBlockAt(command, blockSlot))
        return counted;
    // `written` becomes the position after the last parameter present before the slot. For
    // effect_rotate with 90 and a block, both `counted` and `written` are 2, so the callbacks are
    // read from slot 3. If effect_rotate_to has just its third number, `counted` is 2 but
    // `written` is 4, and the block is not taken.
    int written = 1;
    for (int position = 1; position < blockSlot; ++position)
        if (isPresentAt(command, position))
            written = position + 1;
    return written == counted ? blockSlot : counted;
}

void cmdEffectRotate(HoScriptContext* context, HoScriptCommand* command)
{
    // The callbacks follow the last number given.
    const int callbacks = rotationCallbacks(
        command, 1 + (isPresentAt(command, 1) ? 1 : 0) + (isPresentAt(command, 2) ? 1 : 0), kRotateBlockSlot);
    // A block standing where a number belongs gives 0 and is not resolved as a number; the same
    // holds for the steps.
    const float added = isBlockAt(command, 1) ? 0.0f : numberAt(context, command, 1);
    const uint32_t steps = isBlockAt(command, 2) ? 0 : effectStepsOf(numberAt(context, command, 2));
    forEachTarget(context, command, [&](ESceneElement* element) {
        attachScriptEffect(context, command, new HoEffectRotate(element, added, steps), callbacks);
    });
}

void cmdEffectRotateTo(HoScriptContext* context, HoScriptCommand* command)
{
    // Starts at 1, just past the element, and moves on by one for each number present. With all
    // three given it reaches 4, which is already the block slot.
    int callbacks = 1;
    for (int position = 1; position <= 3; ++position)
        if (isPresentAt(command, position))
            ++callbacks;
    callbacks = rotationCallbacks(command, callbacks, kRotateToBlockSlot);
    const float target = isBlockAt(command, 1) ? 0.0f : numberAt(context, command, 1);
    // Zero and negative numbers both give false, as does a block in this place.
    const bool clockwise = !isBlockAt(command, 2) && numberAt(context, command, 2) > 0.0f;
    const uint32_t steps = isBlockAt(command, 3) ? 0 : effectStepsOf(numberAt(context, command, 3));
    forEachTarget(context, command, [&](ESceneElement* element) {
        attachScriptEffect(context, command, new HoEffectRotateTo(element, target, clockwise, steps), callbacks);
    });
}

void cmdEffectRotateAround(HoScriptContext* context, HoScriptCommand* command)
{
    const float cx = numberAt(context, command, 1);
    const float cy = numberAt(context, command, 2);
    const float angle = numberAt(context, command, 3);
    // Exactly 1 switches this on; other nonzero numbers such as 2 do not. The duration is handed
    // over in seconds here, not converted to steps as in effect_move.
    const bool turns = numberAt(context, command, 4) == 1.0f;
    const float seconds = numberAt(context, command, 5);
    forEachTarget(context, command, [&](ESceneElement* element) {
        attachScriptEffect(context, command, new HoEffectRotateAround(element, cx, cy, angle, turns, seconds), 6);
    });
}

// The hover block stands in the signature's block slot and is bound there.
constexpr int kHoverBlock = 3;

// Shared by the four hover commands. Unlike the move and rotate handlers it takes a single
// element: a group is reported as an error and not walked. The default target depends on the
// direction, 1 for in and 0 for out.
void hover(HoScriptContext* context, HoScriptCommand* command, bool in, bool keepsBusy)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr) {
        reportCommandError(context, "ERROR: First parameter is not element");
        return;
    }
    const float seconds = numberAt(context, command, 1);
    const float target = numberAt(context, command, 2, in ? 1.0f : 0.0f);
    attachScriptEffect(context, command, newHoverEffect(element, seconds, in, keepsBusy, target), kHoverBlock);
}

void cmdEffectHoverIn(HoScriptContext* context, HoScriptCommand* command)
{
    hover(context, command, true, true);
}
void cmdEffectHoverOut(HoScriptContext* context, HoScriptCommand* command)
{
    hover(context, command, false, true);
}
void cmdEffectHoverInFx(HoScriptContext* context, HoScriptCommand* command)
{
    // The _fx forms differ from the plain ones just in passing false for `keepsBusy`.
    hover(context, command, true, false);
}
void cmdEffectHoverOutFx(HoScriptContext* context, HoScriptCommand* command)
{
    hover(context, command, false, false);
}

// Drives a script variable rather than a picture. An effect still needs an element to run on, so
// the scene's first one carries it; an empty scene, or a null first entry, means nothing is
// started. The variable must be writable, since the effect is handed its value object.
void cmdEffectTick(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* variable = writeAt(context, command, 0);
    HoScene* scene = context->scene();
    if (variable == nullptr || scene == nullptr || scene->elements.count() == 0 || scene->elements[0] == nullptr)
        return;
    const float target = numberAt(context, command, 1);
    const float seconds = numberAt(context, command, 2);
    // Zero, negative and NaN durations all fail the comparison and become 0.01, so the effect gets
    // a positive time.
    attachScriptEffect(context, command,
                       newTickEffect(scene->elements[0], variable, target, seconds > 0.0f ? seconds : 0.01f), 3);
}

void cmdEffectWobble(HoScriptContext* context, HoScriptCommand* command)
{
    // Because attachScriptEffect is bypassed, "#effect_id" and "#effect_element" still describe
    // whichever effect was attached before this command.
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    // Added directly: no id, no callbacks, nothing cancelled.
    element->addEffect(new HoEffectWobble(element, numberAt(context, command, 1), numberAt(context, command, 2)));
}

void cmdEffectWobbleOnce(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    // While one is running a further call is ignored entirely, so its new numbers do not reach the
    // running wobble.
    if (element == nullptr || HoEffectWobbleOnce::isRunningOn(element))
        return;
    auto* effect = new HoEffectWobbleOnce(element);
    effect->amplitudeX = numberAt(context, command, 1, -0.2f);
    effect->amplitudeY = numberAt(context, command, 2, -0.2f);
    effect->phaseStep = numberAt(context, command, 3, 10.0f);
    effect->strength = numberAt(context, command, 4, 1.0f);
    effect->decay = numberAt(context, command, 5, 0.97f);
    effect->smoothing = numberAt(context, command, 6, 5.0f);
    // Without an explicit base the scale the element has at this moment is used, with 0 standing
    // in when the scale holds no number.
    effect->baseScaleX = numberAt(context, command, 7, element->sx.numberOr(0.0f));
    effect->baseScaleY = numberAt(context, command, 8, element->sy.numberOr(0.0f));
    element->addEffect(effect);
}

// ---- drawing effects ---------------------------------------------------------------

// The most points a rope simulates: its settling runs 10000 steps over all
// of them at once.
constexpr float kRopeMaxPoints = 1000.0f;

void cmdEffectChangePage(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    ESceneElement* from = elementAt(context, command, 1);
    ESceneElement* to = elementAt(context, command, 2);
    // Both pages need a renderable with a graphic behind it, while the element that shows the
    // effect needs no picture for this check. The effect receives the renderables, not the
    // elements, so the pictures are chosen when the command runs.
    if (element == nullptr || from == nullptr || to == nullptr || from->renderable == nullptr ||
        to->renderable == nullptr || from->renderable->getGraphic() == nullptr ||
        to->renderable->getGraphic() == nullptr)
        return;
    const bool toRight = numberAt(context, command, 3) != 0.0f;
    attachScriptEffect(context, command, new HoEffectChangePage(element, from->renderable, to->renderable, toRight),
                       4);
}

void cmdEffectRope(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr || !isNumberAt(context, command, 1))
        return;
    const float length = numberAt(context, command, 1);
    // Negated so that NaN is refused along with lengths below 1.
    if (!(length >= 1.0f))
        return;
    // A point count that is not a number falls back to 3. One that is given but below 3, or NaN,
    // cancels the command instead of being raised.
    float points = 3.0f;
    if (isNumberAt(context, command, 2)) {
        points = numberAt(context, command, 2);
        if (!(points >= 3.0f))
            return;
    }
    // Limited before the cast to int, so even an infinite count becomes 1000. Smaller fractions
    // are cut: 12.7 gives 12 points.
    points = std::min(points, kRopeMaxPoints);
    const bool joints = numberAt(context, command, 3, 1.0f) != 0.0f;
    attachScriptEffect(context, command, new HoEffectRope(element, length, static_cast<int>(points), joints), 4);
}

void cmdEffectStretch(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    ESceneElement* from = elementAt(context, command, 1);
    ESceneElement* to = elementAt(context, command, 2);
    // The stretched element must have a texture, whereas the two end elements just have to exist,
    // with or without a picture.
    if (element == nullptr || from == nullptr || to == nullptr || element->renderable == nullptr ||
        element->renderable->getTexture() == nullptr)
        return;
    attachScriptEffect(context, command, new HoEffectStretch(element, from, to), 3);
}

void cmdEffectBlackHole(HoScriptContext* context, HoScriptCommand* command)
{
    const float cx = numberAt(context, command, 1);
    const float cy = numberAt(context, command, 2);
    const float seconds = numberAt(context, command, 3);
    forEachTarget(context, command, [&](ESceneElement* element) {
        attachScriptEffect(context, command, new HoEffectBlackHole(element, cx, cy, seconds), 4);
    });
}

// A count parameter as a whole number held to what a picture can be cut
// into; what is not a number gives 0.
int countAt(HoScriptContext* context, HoScriptCommand* command, int position)
{
    const float value = numberAt(context, command, position);
    // The finite test comes first because clamping NaN leaves NaN, which has no valid int value.
    // So 2.9 gives 2, -5 gives -1 and 5000 gives 1000, but infinity gives 0 and not the upper
    // limit.
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0f, 1000.0f)) : 0;
}

void cmdEffectSand(HoScriptContext* context, HoScriptCommand* command)
{
    const float seconds = numberAt(context, command, 1);
    const int columns = countAt(context, command, 2);
    const int rows = countAt(context, command, 3);
    forEachTarget(context, command, [&](ESceneElement* element) {
        attachScriptEffect(context, command, new HoEffectSand(element, seconds, columns, rows), 4);
    });
}

void cmdEffectExplode(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    HoRenderable* picture = element->renderable;
    // A hidden element, or one lacking a texture or graphic, is left alone before any explosion
    // parameters are read.
    if (!element->visible || picture == nullptr || picture->getTexture() == nullptr ||
        picture->getGraphic() == nullptr)
        return;
    HoExplosionParameters parameters;
    // The function in position 1 supplies settings and is not a callback; those start at 3. It is
    // null when a block or nothing usable stands there, so read() has to accept null.
    parameters.read(functionAt(context, command, 1));
    attachScriptEffect(context, command, new HoEffectExplode(element, parameters, numberAt(context, command, 2)), 3);
}

// The gradient's callbacks come from its second argument, a function or a
// block, which then stands in for the first red (read as 255). The reader
// files a block in the signature's first block slot, so a block counts as
// written where it followed the last word before that slot: second when no
// colour was given, third after a step function.
constexpr int kGradientCallbacks = 1;
// Eight colour parameters fill positions 1 to 8, which makes 9 the first block position.
constexpr int kGradientBlockSlot = 9;

// The parameter position at which the block of the block slot was written.
int gradientBlockWrittenAt(HoScriptCommand* command)
{
    // With no parameter before the slot the result is 1. With just a step function or just a red
    // value in position 1 it is 2, so the caller has to look at what stands there to tell these
    // apart.
    int last = 0;
    for (int position = 1; position < kGradientBlockSlot; ++position)
        if (isPresentAt(command, position))
            last = position;
    return last + 1;
}

void cmdEffectGradient(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    constexpr float kByteToUnit = 0.003921569f;
    // Colour parts are given as 0..255 and scaled to 0..1, so 128 becomes about 0.502. The alphas
    // at positions 4 and 8 are taken as they are, and parts left out make opaque white.
    const float top[4] = {numberAt(context, command, 1, 255.0f) * kByteToUnit,
                          numberAt(context, command, 2, 255.0f) * kByteToUnit,
                          numberAt(context, command, 3, 255.0f) * kByteToUnit, numberAt(context, command, 4, 1.0f)};
    const float bottom[4] = {numberAt(context, command, 5, 255.0f) * kByteToUnit,
                             numberAt(context, command, 6, 255.0f) * kByteToUnit,
                             numberAt(context, command, 7, 255.0f) * kByteToUnit, numberAt(context, command, 8, 1.0f)};
    auto* effect = new HoEffectGradient(element, top, bottom);
    HoScriptFunction* stepper = functionAt(context, command, kGradientCallbacks);
    // With a step function the block must have come second in line, otherwise first. If just a red
    // of 200 precedes the block, it was written at 2 while 1 is expected, so it is not bound.
    const bool blockFollows = isBlockAt(command, kGradientBlockSlot) &&
                              gradientBlockWrittenAt(command) == (stepper != nullptr ? 2 : 1);
    if (!blockFollows) {
        attachScriptEffect(context, command, effect, kGradientCallbacks);
        return;
    }
    // Reading from the slot binds the block as the finish callback but does not see the function
    // at position 1, so the step callback is set by hand afterwards. This relies on the effect
    // still existing once it is attached.
    attachScriptEffect(context, command, effect, kGradientBlockSlot);
    if (stepper != nullptr)
        effect->stepCallback = {HoEffectCallback::kFunction, nullptr, stepper, {}};
}

void cmdEffectBrush(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    ESceneElement* brush = elementAt(context, command, 1);
    if (element == nullptr || brush == nullptr)
        return;
    HoEffectBrush* effect = HoEffectBrush::create(element, brush);
    // Creation can fail even with both elements present, and nothing has been attached or
    // published by then.
    if (effect == nullptr) {
        reportCommandError(context, "effect_brush don't created");
        return;
    }
    attachScriptEffect(context, command, effect, 2);
}

// ---- ghosts ------------------------------------------------------------------------

void ghost(HoScriptContext* context, HoScriptCommand* command, bool in, bool keepsBusy)
{
    EValue* first = readAt(context, command, 0);
    // Checked once up front, so a wrong first parameter is reported instead of forEachTarget
    // silently finding no target.
    if (first == nullptr || (first->type != vtElement && first->type != vtGroup)) {
        reportCommandError(context, "ERROR: First parameter is not element or group");
        return;
    }
    const float seconds = numberAt(context, command, 1);
    forEachTarget(context, command, [&](ESceneElement* element) {
        if (element->hasParticles || element->video != nullptr) {
            element->startFade(true, static_cast<int32_t>(effectStepsOf(seconds)), true, nullptr);
            // Leaves just this call of the lambda, so the other members of a group still get their
            // turn. No ghost is attached here, so the callbacks stay unbound and "#effect_id" is
            // not updated for this element.
            return;
        }
        HoEffectGhost* effect =
            HoEffectGhost::create(element, seconds, in ? HoEffectGhost::kAppear : HoEffectGhost::kVanish, keepsBusy);
        // Reported for each element that fails, and the walk then goes on with the next member.
        if (effect == nullptr) {
            reportCommandError(context,
                               "ERROR: effect_%s it is not created, make sure that element or elements having an image",
                               in ? "ghostin" : "ghostout");
            return;
        }
        attachScriptEffect(context, command, effect, 2);
    });
}

void cmdEffectGhostIn(HoScriptContext* context, HoScriptCommand* command)
{
    ghost(context, command, true, true);
}
void cmdEffectGhostOut(HoScriptContext* context, HoScriptCommand* command)
{
    ghost(context, command, false, true);
}
void cmdEffectGhostInFx(HoScriptContext* context, HoScriptCommand* command)
{
    ghost(context, command, true, false);
}
void cmdEffectGhostOutFx(HoScriptContext* context, HoScriptCommand* command)
{
    ghost(context, command, false, false);
}

// ---- ending effects -----------------------------------------------------------------

// The first effect of the script's scene with the id: elements in scene
// order, effects in list order.
HoEffect* findEffect(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = readAt(context, command, 0);
    HoScene* scene = context->scene();
    if (value == nullptr || !value->isNumber() || scene == nullptr)
        return nullptr;
    // The fraction is cut before comparing, so 12.7 finds the effect with id 12, while NaN equals
    // no id. Effects marked removed are passed over, but finished ones still in the list can be
    // found.
    const double wanted = static_cast<double>(value->payload.number);
    for (ESceneElement* element : scene->elements) {
        if (element == nullptr)
            continue;
        for (HoEffect* effect : element->effects)
            if (effect != nullptr && !effect->removed && static_cast<double>(effect->id) == std::trunc(wanted))
                return effect;
    }
    return nullptr;
}

void cmdEffectFinishOnElement(HoScriptContext* context, HoScriptCommand* command)
{
    // Sets the flag on the element's effects without taking them out of its list, so the loop does
    // not change what it walks. Groups are not expanded here.
    if (ESceneElement* element = elementAt(context, command, 0))
        for (HoEffect* effect : element->effects)
            if (effect != nullptr)
                effect->finished = true;
}

void cmdEffectFinish(HoScriptContext* context, HoScriptCommand* command)
{
    // Marks the effect as finished and leaves the rest to whoever updates it, in contrast to
    // effect_remove, which asks for its removal at once.
    if (HoEffect* effect = findEffect(context, command))
        effect->finished = true;
}

void cmdEffectRemove(HoScriptContext* context, HoScriptCommand* command)
{
    // An unknown id gives null, which is passed on, so removeElementEffect must accept it.
    removeElementEffect(findEffect(context, command));
}

} // namespace

// Common last step for the commands that take callbacks. From `position` on it accepts a block or
// one function as the finish callback, two functions as step and finish, or a function followed by
// a block in the same roles. Anything else leaves the callbacks as the effect was built. A null
// effect is ignored.
void attachScriptEffect(HoScriptContext* context, HoScriptCommand* command, HoEffect* effect, int position)
{
    if (effect == nullptr)
        return;
    effect->scriptContext = context;
    context->getVariable("#effect_id")->value->setNumber(static_cast<float>(effect->id));
    if (isBlockAt(command, position)) {
        effect->finishCallback.kind = HoEffectCallback::kBlock;
    } else if (HoScriptFunction* first = functionAt(context, command, position)) {
        // The second parameter decides the role of the first. For effect_move, functions at 5 and
        // 6 become step and finish, but a function at 5 alone is the finish callback.
        if (HoScriptFunction* second = functionAt(context, command, position + 1)) {
            effect->stepCallback = {HoEffectCallback::kFunction, nullptr, first, {}};
            effect->finishCallback = {HoEffectCallback::kFunction, nullptr, second, {}};
        } else if (isBlockAt(command, position + 1)) {
            effect->stepCallback = {HoEffectCallback::kFunction, nullptr, first, {}};
            effect->finishCallback.kind = HoEffectCallback::kBlock;
            // Moves on to the block, because the closure below is made from the parameter at
            // `position`.
            ++position;
        } else {
            effect->finishCallback = {HoEffectCallback::kFunction, nullptr, first, {}};
        }
    }
    // Both block cases meet here, after `position` has settled, so the closure is built in one
    // place and before the effect is attached.
    if (effect->finishCallback.kind == HoEffectCallback::kBlock)
        effect->finishCallback.closure = command->makeClosure(context, position, false);
    attachElementEffect(effect);
    // The effect is read again after being attached, so attachElementEffect must not destroy it.
    context->getVariable("#effect_element")->value->setObject(effect->element, vtElement);
}

// The parameter positions fixed in the handlers, above all the block slots, must agree with the
// signatures of these commands. A changed signature needs the matching constants changed too.
void registerEffectCommandHandlers()
{
    setCommandHandler("effect_move", &cmdEffectMove);
    setCommandHandler("effect_rotate", &cmdEffectRotate);
    setCommandHandler("effect_rotate_to", &cmdEffectRotateTo);
    setCommandHandler("effect_rotate_around", &cmdEffectRotateAround);
    setCommandHandler("effect_hoverin", &cmdEffectHoverIn);
    setCommandHandler("effect_hoverout", &cmdEffectHoverOut);
    setCommandHandler("effect_hoverin_fx", &cmdEffectHoverInFx);
    setCommandHandler("effect_hoverout_fx", &cmdEffectHoverOutFx);
    setCommandHandler("effect_tick", &cmdEffectTick);
    setCommandHandler("effect_wobble", &cmdEffectWobble);
    setCommandHandler("effect_wobble_once", &cmdEffectWobbleOnce);
    setCommandHandler("effect_changepage", &cmdEffectChangePage);
    setCommandHandler("effect_rope", &cmdEffectRope);
    setCommandHandler("effect_stretch", &cmdEffectStretch);
    setCommandHandler("effect_blackhole", &cmdEffectBlackHole);
    setCommandHandler("effect_sand", &cmdEffectSand);
    setCommandHandler("effect_explode", &cmdEffectExplode);
    setCommandHandler("effect_gradient", &cmdEffectGradient);
    setCommandHandler("effect_brush", &cmdEffectBrush);
    setCommandHandler("effect_ghostin", &cmdEffectGhostIn);
    setCommandHandler("effect_ghostout", &cmdEffectGhostOut);
    setCommandHandler("effect_ghostin_fx", &cmdEffectGhostInFx);
    setCommandHandler("effect_ghostout_fx", &cmdEffectGhostOutFx);
    setCommandHandler("effect_finish_on_element", &cmdEffectFinishOnElement);
    setCommandHandler("effect_finish", &cmdEffectFinish);
    setCommandHandler("effect_remove", &cmdEffectRemove);
}
