/*
 * Carries out the "sp_" script commands, which give a scene element a Spine skeleton and then
 * drive it. cmdSPLoad and cmdSPCopyAnimation create a SpineAnimation and hand it to the element
 * with replaceSpine; the other handlers reach it through element->spine, so one of those two has
 * to run first. Shared helpers fetch the skeleton and a name and report what is missing, while the
 * speed, unload and "after" handlers return silently when the element has no skeleton. Blocks and
 * functions given to the "after" commands are passed to the SpineAnimation, which may refuse them.
 */
#include "ScriptCommands/ScriptCommandsSpine.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/Spine/SpineAnimation.h"
#include "Scenes/Spine/SpineElement.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptCommandTable.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

using scriptargs::elementAt;
using scriptargs::nameAt;
using scriptargs::numberAt;
using scriptargs::readAt;

namespace {

// The block of "sp_after_animate" (0-based parameter position).
constexpr int32_t kAfterAnimateBlock = 1;
// Spine data paths are cut to this many characters.
constexpr size_t kSpinePathMax = 259;

// The element at a position without marking it as used by the script.
ESceneElement* plainElementAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    // The type is tested before the payload is read as an element, and an element value with a
    // null object counts as no element.
    if (value == nullptr || value->type != vtElement || value->payload.object == nullptr)
        return nullptr;
    return static_cast<ESceneElement*>(value->payload.object);
}

// Null stands for a missing or non-function value. The "after" handlers pass that null on to the
// SpineAnimation instead of stopping.
HoScriptFunction* functionAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    if (value == nullptr || value->type != vtFunction)
        return nullptr;
    return static_cast<HoScriptFunction*>(value->payload.object);
}

bool isNumberAt(HoScriptContext* context, HoScriptCommand* command, int32_t position, float number)
{
    EValue* value = readAt(context, command, position);
    // An exact comparison without rounding: 0.99 is not 1, and a missing or non-number value
    // matches nothing.
    return value != nullptr && value->isNumber() && value->payload.number == number;
}

// The Spine object of the element at a position (marked as used), or null.
SpineAnimation* spineAt(HoScriptContext* context, HoScriptCommand* command, ESceneElement** elementOut = nullptr)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (elementOut != nullptr)
        *elementOut = element;
    return element != nullptr ? element->spine : nullptr;
}

std::string cutPath(const std::string& path)
{
    // A path of 259 characters passes unchanged; one of 300 keeps its first 259.
    return path.size() > kSpinePathMax ? path.substr(0, kSpinePathMax) : path;
}

// The commands of the "sp_animate" family: the element's object, or the
// error reported and null.
SpineAnimation* namedCommandSpine(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = spineAt(context, command);
    if (spine == nullptr)
        reportCommandError(context, "Something is wrong with the element");
    return spine;
}

// The skeleton of the first parameter and the name at `position`, each
// reported when missing; null when either is.
SpineAnimation* spineAndName(HoScriptContext* context, HoScriptCommand* command, int position, const char*& name)
{
    SpineAnimation* spine = namedCommandSpine(context, command);
    if (spine == nullptr)
        return nullptr;
    // `name` is written only once a skeleton was found, so callers must test the returned pointer
    // first. A non-null result means the name is non-null too.
    name = nameAt(context, command, position);
    if (name == nullptr) {
        reportCommandError(context, "There is no name");
        return nullptr;
    }
    return spine;
}

// The skeleton of the first parameter, with `complaint` reported when there
// is none.
SpineAnimation* requiredSpine(HoScriptContext* context, HoScriptCommand* command, const char* complaint)
{
    SpineAnimation* spine = spineAt(context, command);
    if (spine == nullptr)
        reportCommandError(context, "%s", complaint);
    // The complaint goes in as an argument, not as the format, so a percent sign in it would be
    // printed as it stands.
    return spine;
}

} // namespace

void cmdSPLoad(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    const char* name = nameAt(context, command, 1);
    if (element == nullptr || name == nullptr)
        return;
    // The name serves as both folder and file stem: "door" gives data/spine/door/door.atlas and
    // data/spine/door/door.json.
    const std::string stem = std::string("data/spine/") + name + "/" + name;
    HoScene* scene = context->scene();
    auto* spine = new SpineAnimation(cutPath(stem + ".atlas"), cutPath(stem + ".json"),
                                     scene != nullptr && scene->name != nullptr ? scene->name : "");
    // The element gets the new object before loading is tried. If load() fails, the previous
    // skeleton has already been replaced, and the element is neither marked as loaded nor locked
    // by this command.
    element->replaceSpine(spine);
    if (!spine->load())
        return;
    element->markSpineLoaded();
    element->lockResources();
    // An element already locked takes the new object's textures here.
    elementLockSpine(element);
}

void cmdSPUnload(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr || !element->spineLoaded)
        return;
    // Resources are unlocked while the skeleton still exists; after the deletion there would be no
    // object left to release them through.
    element->unlockResources();
    elementDeleteSpine(element);
}

void cmdSPAnimate(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = namedCommandSpine(context, command);
    if (spine == nullptr)
        return;
    // The result value is resolved before the name is checked, so that a missing name can be
    // written to it. It receives 1 when the animation starts, 0 when the skeleton does not have it
    // and -1 when there is no name. Without a skeleton it is left untouched.
    EValue* out = context->resolveValue(command->parameter(4), true);
    const char* name = nameAt(context, command, 1);
    if (name == nullptr) {
        if (out != nullptr)
            out->setNumber(-1.0f);
        reportCommandError(context, "There is no name");
        return;
    }
    // Only an exact 1 loops; 2 or a missing parameter plays without looping.
    const bool loop = isNumberAt(context, command, 2, 1.0f);
    EValue* mixValue = readAt(context, command, 3);
    // Without a number the mix passed on is -1, which keeps "not given" apart from an explicit 0.
    const float mix = mixValue != nullptr && mixValue->isNumber() ? mixValue->payload.number : -1.0f;
    if (spine->playAnimation(name, loop, mix)) {
        if (out != nullptr)
            out->setNumber(1.0f);
        return;
    }
    if (out != nullptr)
        out->setNumber(0.0f);
    reportCommandError(context, "Cannot find animation: %s", name);
}

void cmdSPSetMix(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = namedCommandSpine(context, command);
    if (spine == nullptr)
        return;
    const char* from = nameAt(context, command, 1);
    const char* to = nameAt(context, command, 2);
    if (from == nullptr || to == nullptr) {
        reportCommandError(context, "There is no name");
        return;
    }
    // The pair is ordered, from the first name to the second. A script that wants the mix in the
    // other direction as well gives a second command with the names swapped. Without a time, 0 is
    // passed.
    spine->setMix(from, to, numberAt(context, command, 3, 0.0f));
}

void cmdSPMixAll(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = requiredSpine(context, command, "First parameter must be a spine animation");
    if (spine == nullptr)
        return;
    // The time left out here counts as 1, whereas "sp_set_mix" takes 0.
    spine->mixAll(numberAt(context, command, 1, 1.0f));
}

void cmdSPSetSkin(HoScriptContext* context, HoScriptCommand* command)
{
    const char* name = nullptr;
    SpineAnimation* spine = spineAndName(context, command, 1, name);
    if (spine == nullptr)
        return;
    if (!spine->setSkin(name))
        reportCommandError(context, "Cannot find skin: %s", name);
}

void cmdSPShowSlot(HoScriptContext* context, HoScriptCommand* command)
{
    const char* name = nullptr;
    SpineAnimation* spine = spineAndName(context, command, 1, name);
    if (spine == nullptr)
        return;
    // Only an exact 0 hides the slot. With the parameter left out the slot is shown, so
    // "sp_show_slot" with just an element and a name is enough.
    const bool hide = isNumberAt(context, command, 2, 0.0f);
    if (!spine->showSlot(name, !hide))
        reportCommandError(context, "Cannot find slot: %s", name);
}

void cmdSPShowParentSlot(HoScriptContext* context, HoScriptCommand* command)
{
    const char* name = nullptr;
    SpineAnimation* spine = spineAndName(context, command, 1, name);
    if (spine == nullptr)
        return;
    const bool hidden = isNumberAt(context, command, 2, 0.0f);
    // The flag goes in without being inverted, unlike the one for showSlot: a 0 in the script
    // passes true here and false there.
    if (!spine->showParentSlot(name, hidden))
        reportCommandError(context, "Cannot find slot: %s", name);
}

void cmdSPRotateSlot(HoScriptContext* context, HoScriptCommand* command)
{
    const char* name = nullptr;
    SpineAnimation* spine = spineAndName(context, command, 1, name);
    if (spine == nullptr)
        return;
    // The amount is 1 when the script gives none; a false result is taken to mean that the slot
    // name is unknown.
    if (!spine->rotateSlot(name, numberAt(context, command, 2, 1.0f)))
        reportCommandError(context, "Cannot find slot: %s", name);
}

void cmdSPSetSpeed(HoScriptContext* context, HoScriptCommand* command)
{
    // An element without a skeleton is passed over with no message, unlike in the commands above
    // that use namedCommandSpine.
    if (SpineAnimation* spine = spineAt(context, command))
        spine->setSpeed(numberAt(context, command, 1, 1.0f));
}

void cmdSPAfterAnimate(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = plainElementAt(context, command, 0);
    // Tested before the closure is made, so these early returns have nothing to clean up.
    if (element == nullptr || element->spine == nullptr || !element->spineLoaded)
        return;
    HoScriptClosure* closure = command->makeClosure(context, kAfterAnimateBlock, false);
    if (closure == nullptr)
        return;
    // When the skeleton accepts the closure, this handler must not touch it again. When it
    // refuses, the closure still belongs to this handler and has to be destroyed here, or it would
    // leak.
    if (!element->spine->addAfterAnimate(closure)) {
        reportCommandError(context, "After is not ready");
        HoScriptClosure::destroy(closure);
    }
}

void cmdSPAfterLoop(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = plainElementAt(context, command, 0);
    // The skeleton has to be looping already, so the looping "sp_animate" comes first in the
    // script; otherwise the command does nothing and reports nothing.
    if (element == nullptr || element->spine == nullptr || !element->spine->isLooping())
        return;
    if (!element->spine->setAfterLoop(functionAt(context, command, 1)))
        reportCommandError(context, "After is not ready");
}

void cmdSPAfterEvent(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = plainElementAt(context, command, 0);
    const char* name = nameAt(context, command, 1);
    if (element == nullptr || element->spine == nullptr || name == nullptr)
        return;
    // The function is registered under the event's name. There is no test of spineLoaded here; a
    // skeleton that cannot take the handler yet answers false, and that is what gets reported.
    if (!element->spine->setEventHandler(name, functionAt(context, command, 2)))
        reportCommandError(context, "Spine element not ready for after event");
}

void cmdSPSeek(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = requiredSpine(context, command, "Not spine element.");
    if (spine == nullptr)
        return;
    EValue* time = readAt(context, command, 1);
    // A negative time or a value that is not a number leaves the position as it is, without a
    // message.
    if (time != nullptr && time->isNumber() && time->payload.number >= 0.0f)
        spine->seek(time->payload.number);
}

void cmdSPCopyAnimation(HoScriptContext* context, HoScriptCommand* command)
{
    logMessage("cmdSPCopyAnimation");
    // The source is only read, so it is fetched without being marked as used by the script; the
    // target is changed and goes through elementAt.
    ESceneElement* source = plainElementAt(context, command, 0);
    ESceneElement* target = elementAt(context, command, 1);
    // Copying an element onto itself is ruled out, as replaceSpine would then replace the very
    // object being copied from.
    if (source == nullptr || target == nullptr || source->spine == nullptr || source == target)
        return;
    // The copy is built anew from the source's two file paths. The animation being played, the
    // skin and the slot changes are not carried over by this command.
    auto* spine = new SpineAnimation(source->spine->getAtlasPath(), source->spine->getSkeletonPath(),
                                     source->name != nullptr ? source->name : "");
    target->replaceSpine(spine);
    spine->load();
    target->markSpineLoaded();
    // The source's sx becomes the base scale of the copy: 0.5 there gives 0.5 here, and an unset
    // sx gives 1.
    spine->baseScale = source->sx.numberOr(1.0f);
    // The old renderable has to give up its resources before the next statement drops the pointer
    // to it. This applies only when the target is locked and has no imageElement.
    if (target->renderable != nullptr && target->resourcesLocked && target->imageElement == nullptr)
        target->renderable->unlockResources();
    target->setRenderable(nullptr);
    // A target already locked draws the copy without waiting for its next
    // lock.
    if (target->resourcesLocked)
        spine->lockResources();
}

void cmdSPAttachElement(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = requiredSpine(context, command, "Not spine element.");
    if (spine == nullptr)
        return;
    ESceneElement* element = elementAt(context, command, 1);
    if (element == nullptr) {
        reportCommandError(context, "There is no element to attach");
        return;
    }
    EValue* slot = readAt(context, command, 2);
    // A value can be text and still hold a null pointer, so both are tested before the slot name
    // is used. The checks run in the order skeleton, element, slot, and only the first one missing
    // is reported.
    if (slot == nullptr || !slot->isText() || slot->payload.text == nullptr) {
        reportCommandError(context, "There is no slot defined");
        return;
    }
    spine->attachElement(element, slot->payload.text);
}

void cmdSPDettachElement(HoScriptContext* context, HoScriptCommand* command)
{
    SpineAnimation* spine = requiredSpine(context, command, "Not spine element.");
    if (spine == nullptr)
        return;
    ESceneElement* element = elementAt(context, command, 1);
    if (element == nullptr) {
        reportCommandError(context, "There is no element to attach");
        return;
    }
    // No slot name is needed: the element alone tells the skeleton what to detach.
    spine->detachElement(element);
}

// The strings have to match the words in the scripts letter for letter, including the doubled t in
// "sp_dettach_element".
void registerSpineCommandHandlers()
{
    setCommandHandler("sp_load", &cmdSPLoad);
    setCommandHandler("sp_unload", &cmdSPUnload);
    setCommandHandler("sp_animate", &cmdSPAnimate);
    setCommandHandler("sp_set_mix", &cmdSPSetMix);
    setCommandHandler("sp_mix_all", &cmdSPMixAll);
    setCommandHandler("sp_set_skin", &cmdSPSetSkin);
    setCommandHandler("sp_show_slot", &cmdSPShowSlot);
    setCommandHandler("sp_show_parent_slot", &cmdSPShowParentSlot);
    setCommandHandler("sp_rotate_slot", &cmdSPRotateSlot);
    setCommandHandler("sp_set_speed", &cmdSPSetSpeed);
    setCommandHandler("sp_after_animate", &cmdSPAfterAnimate);
    setCommandHandler("sp_after_loop", &cmdSPAfterLoop);
    setCommandHandler("sp_after_event", &cmdSPAfterEvent);
    setCommandHandler("sp_seek", &cmdSPSeek);
    setCommandHandler("sp_copy_animation", &cmdSPCopyAnimation);
    setCommandHandler("sp_attach_element", &cmdSPAttachElement);
    setCommandHandler("sp_dettach_element", &cmdSPDettachElement);
}
