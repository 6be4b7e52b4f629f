/*
 * Carries out script commands that change, link or copy scene elements. A handler resolves its
 * target from the command's parameters through the scriptargs helpers, returns when something it
 * needs is missing, and then calls setters on the element. Handlers that accept a group go through
 * forElementOrGroup and read their numbers beforehand. Parent links need more care: the ancestor
 * chain is walked to refuse loops, and transforms are refreshed from the top down before a link
 * that must keep the place on screen.
 */
#include "ScriptCommands/ScriptCommandsElement.h"

#include <string>
#include <vector>

#include "Scenes/HoTextEdit.h"
#include "Engine/System/KLog.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"

namespace {

// Longest clone name "clone_element" uses (bytes).
constexpr size_t kCloneNameMax = 255;
// "rgba" takes components in 0..255.
constexpr float kColourScale = 0.003921569f;
// "addElementCopy" puts the copy this far below its source.
constexpr float kCopyDepthOffset = 10000.0f;

using scriptargs::elementAt;
using scriptargs::numberAt;
using scriptargs::readAt;

// Calls `apply` for the first parameter's element, or for every member of
// its group (members marked as used by the script).
template <typename Apply>
void forElementOrGroup(HoScriptContext* context, HoScriptCommand* command, Apply apply)
{
    // An element in parameter 0 wins: the group lookup is reached only when no element was
    // resolved. When neither resolves, `apply` is not called at all.
    if (ESceneElement* element = elementAt(context, command, 0)) {
        apply(element);
        return;
    }
    if (ESceneGroup* group = command->groupParameter(context)) {
        // The member array may hold null entries, so they are skipped here and `apply` can rely on
        // a non-null element.
        for (ESceneElement* member : group->members)
            if (member != nullptr)
                apply(member);
    }
}

// The element and its ancestors, outermost first. A chain that comes back on
// itself is cut where it does.
std::vector<ESceneElement*> chainFromTop(ESceneElement* element)
{
    // The walk goes upwards and the result is reversed on return: for a lamp on a table in a room
    // it collects {lamp, table, room} and returns {room, table, lamp}. The element itself is
    // always the last entry.
    std::vector<ESceneElement*> chain;
    for (ESceneElement* e = element; e != nullptr; e = e->parent) {
        bool seen = false;
        for (ESceneElement* known : chain)
            seen = seen || known == e;
        if (seen)
            break;
        chain.push_back(e);
    }
    return {chain.rbegin(), chain.rend()};
}

// Brings the element's computed transform up to date: its outermost ancestor
// first, then down the chain, so that each reads a fresh parent.
void refreshTransform(ESceneElement* element)
{
    // The order matters: a child updated before its parent would be computed from the parent's old
    // transform.
    for (ESceneElement* e : chainFromTop(element))
        e->updateTransform();
}

// Walks up from `candidate`, so it answers whether `element` is among the candidate's ancestors or
// is the candidate itself. A null candidate gives false, and an element that is its own parent
// ends the walk.
bool isDescendantOrSelf(const ESceneElement* candidate, const ESceneElement* element)
{
    for (const ESceneElement* e = candidate; e != nullptr; e = e->parent) {
        if (e == element)
            return true;
        if (e->parent == e)
            break;
    }
    return false;
}

} // namespace

// --- Visibility -----------------------------------------------------------------

void cmdShow(HoScriptContext* context, HoScriptCommand* command)
{
    // The text-entry field of a single element (not of group members) is
    // shown, takes the keyboard and shows its caret.
    if (ESceneElement* element = elementAt(context, command, 0)) {
        // The field is reached through the element lookup alone, so showing a group leaves its
        // members' fields untouched and cannot give the keyboard to several fields at once.
        if (element->textEdit != nullptr) {
            element->textEdit->active = true;
            element->textEdit->focused = true;
            element->textEdit->blink = 1;
        }
    }
    forElementOrGroup(context, command, [](ESceneElement* element) {
        // The alpha is reset together with the visibility, because an element faded to 0 would
        // otherwise stay unseen although it is visible. cmdHide leaves the alpha alone.
        element->setVisible(true);
        element->setAlpha(1.0f);
    });
}

void cmdHide(HoScriptContext* context, HoScriptCommand* command)
{
    if (ESceneElement* element = elementAt(context, command, 0)) {
        if (element->textEdit != nullptr) {
            element->textEdit->active = false;
            element->textEdit->focused = false;
        }
    }
    forElementOrGroup(context, command, [](ESceneElement* element) { element->setVisible(false); });
}

void cmdIsVisible(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    EValue* out = readAt(context, command, 1);
    // Read mode hands back a literal parameter itself: writing it would
    // change the parsed command.
    if (out == nullptr || out == command->parameter(1))
        return;
    // A missing element reads as not visible, so the script gets 0 rather than an old value left
    // in the variable.
    out->setNumber(element != nullptr && element->visible ? 1.0f : 0.0f);
}

void cmdClearFocus(HoScriptContext* context, HoScriptCommand* command)
{
    // The field stays shown; it only stops taking the keyboard.
    ESceneElement* element = elementAt(context, command, 0);
    if (element != nullptr && element->textEdit != nullptr)
        element->textEdit->focused = false;
}

// --- Forced values ----------------------------------------------------------------

void cmdMove(HoScriptContext* context, HoScriptCommand* command)
{
    // The numbers are read once, before the loop, so that the members of a group get the same
    // position.
    const float x = numberAt(context, command, 1, 0.0f);
    const float y = numberAt(context, command, 2, 0.0f);
    forElementOrGroup(context, command, [x, y](ESceneElement* element) { element->forcePosition(x, y); });
}

void cmdSetZ(HoScriptContext* context, HoScriptCommand* command)
{
    // There is no group form here: a group in parameter 0 resolves to no element and the command
    // does nothing.
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    element->forceZ(numberAt(context, command, 1, 0.0f));
}

void cmdRgba(HoScriptContext* context, HoScriptCommand* command)
{
    float given[4];
    // Here -1 stands for "keep the current value", both as the default for a missing component and
    // when the script writes it. The test below is made on the unscaled number.
    for (int32_t i = 0; i < 4; ++i)
        given[i] = numberAt(context, command, i + 1, -1.0f);
    forElementOrGroup(context, command, [&given](ESceneElement* element) {
        // The current colour is read inside the callback, so each member of a group keeps its own
        // component. With "rgba" 255 -1 0 255 an element whose green is 0.4 ends at about 1.0,
        // 0.4, 0.0, 1.0.
        const float current[4] = {element->r.numberOr(0.0f), element->g.numberOr(0.0f), element->b.numberOr(0.0f),
                                  element->a.numberOr(0.0f)};
        float forced[4];
        for (int32_t i = 0; i < 4; ++i)
            forced[i] = given[i] == -1.0f ? current[i] : given[i] * kColourScale;
        element->forceColour(forced[0], forced[1], forced[2], forced[3]);
    });
}

void cmdRotate(HoScriptContext* context, HoScriptCommand* command)
{
    const float angle = numberAt(context, command, 1, 0.0f);
    forElementOrGroup(context, command, [angle](ESceneElement* element) { element->forceAngle(angle); });
}

void cmdBlend(HoScriptContext* context, HoScriptCommand* command)
{
    // A missing factor means 1.0, unlike the position and the angle, which fall back to 0.
    const float factor = numberAt(context, command, 1, 1.0f);
    forElementOrGroup(context, command, [factor](ESceneElement* element) { element->setBlend(factor); });
}

void cmdSetTooltip(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    EValue* key = readAt(context, command, 1);
    // The type is tested before the payload is read as text, since a number in the same value must
    // not be taken for a pointer. Otherwise setTooltip gets an interned text, not null.
    element->setTooltip(key != nullptr && key->isText() && key->payload.text != nullptr
                            ? key->payload.text
                            : gameStringTable().internString(""));
}

// --- Parent links -----------------------------------------------------------------

void cmdSetParent(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    // setParent refuses, with a log line, a parent chain that would come
    // back to the element.
    if (!element->setParent(elementAt(context, command, 1)))
        return;
    // Done only after the link was accepted, so a refused parent leaves the element's place in the
    // order as it was.
    if (element->scene != nullptr)
        element->scene->moveToDrawOrderEnd(element);
}

void cmdLinkElement(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* child = elementAt(context, command, 0);
    ESceneElement* parent = elementAt(context, command, 1);
    // An existing link to the same parent is left alone, so repeating the command changes nothing.
    if (child == nullptr || parent == nullptr || child == parent || child->parent == parent)
        return;
    // The test walks up from the new parent. If it meets the child, as when linking a table to the
    // lamp that stands on it, the new link would close a loop that upward walks could not leave.
    if (isDescendantOrSelf(parent, child)) {
        logMessage("Script: link_element of %s to its descendant %s would close a parent cycle, refused",
                   child->name != nullptr ? child->name : "", parent->name != nullptr ? parent->name : "");
        return;
    }
    // Both transforms have to be current before the link, because the child's new values are
    // worked out to keep its place on screen. Values the script forced earlier in the same step
    // may not have been applied yet.
    refreshTransform(parent);
    refreshTransform(child);
    child->linkKeepingPlace(parent);
}

void cmdUnlinkElement(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    // An element without a parent already stands by its own values, so there is nothing to
    // convert.
    if (element == nullptr || element->parent == nullptr)
        return;
    element->unlinkKeepingPlace();
}

void cmdForceInheritZ(HoScriptContext* context, HoScriptCommand* command)
{
    if (ESceneElement* element = elementAt(context, command, 0))
        element->inheritParentDepth();
}

// --- Copies -----------------------------------------------------------------------

void cmdCloneElement(HoScriptContext* context, HoScriptCommand* command)
{
    HoScene* scene = context->scene();
    ESceneElement* source = elementAt(context, command, 0);
    EValue* name = readAt(context, command, 1);
    if (scene == nullptr || source == nullptr || name == nullptr || !name->isText() || name->payload.text == nullptr)
        return;
    // The limit counts bytes, not characters. The local string also keeps the shortened name alive
    // for the length of the call below.
    const std::string bounded = std::string(name->payload.text).substr(0, kCloneNameMax);
    scene->cloneElement(source, bounded.c_str());
}

ESceneElement* addElementCopy(ESceneElement* source, HoScriptContext* context)
{
    HoScene* scene = context != nullptr ? context->scene() : nullptr;
    // The pools are tested as well, because the copy is allocated from them and not with new.
    if (source == nullptr || scene == nullptr || scene->pools == nullptr)
        return nullptr;
    ESceneElement* copy = scene->pools->elements.allocate();
    // copyFrom comes first because the steps after it replace what the copy took from the source:
    // its scene, its forced scale and its depth. Run earlier, they would risk being overwritten.
    copy->copyFrom(*source);
    copy->moveToScene(scene);
    copy->markUsedByScript();
    copy->dropForcedScale();
    // A source at z 50 gives a copy at 50 - 10000 = -9950. A source whose "z" holds no number
    // counts as 0.
    copy->setZ(source->z.numberOr(0.0f) - kCopyDepthOffset);
    // Both lists need the copy: the scene keeps its elements and the order it updates them in
    // separately.
    scene->elements.append(copy);
    scene->updateOrder.append(copy);
    if (scene->resourcesLocked)
        copy->lockResources();
    return copy;
}

void registerElementCommandHandlers()
{
    // The names are the words scripts use, so changing one here breaks the scripts that call it.
    // The handlers can be found only after this function has run.
    setCommandHandler("show", &cmdShow);
    setCommandHandler("hide", &cmdHide);
    setCommandHandler("is_visible", &cmdIsVisible);
    setCommandHandler("move", &cmdMove);
    setCommandHandler("set_z", &cmdSetZ);
    setCommandHandler("rgba", &cmdRgba);
    setCommandHandler("rotate", &cmdRotate);
    setCommandHandler("blend", &cmdBlend);
    setCommandHandler("set_tooltip", &cmdSetTooltip);
    setCommandHandler("set_parent", &cmdSetParent);
    setCommandHandler("link_element", &cmdLinkElement);
    setCommandHandler("unlink_element", &cmdUnlinkElement);
    setCommandHandler("force_inherit_z", &cmdForceInheritZ);
    setCommandHandler("clone_element", &cmdCloneElement);
    setCommandHandler("clear_focus", &cmdClearFocus);
}
