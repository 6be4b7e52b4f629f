/*
 * Lets scripts erase parts of an element's picture, draw scene members into a picture and collect
 * elements by name. The handlers read their parameters by position through the scriptargs helpers
 * and return quietly when something they need is missing. draw_init replaces an element's
 * renderable with an erasable drawable; restoring, erasing and measuring find it again through the
 * renderable's kind, so they have no effect on an element that has none. render fills a
 * render-target picture in one go and then places it over the element.
 */
#include "ScriptCommands/ScriptCommandsDrawing.h"

#include <cctype>
#include <cstring>

#include "Engine/Graphics/KGraphic.h"
#include "Framework/HoEngine.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoDrawableImage.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptHost.h"
#include "ScriptCommands/ScriptCommandArguments.h"

using scriptargs::elementAt;
using scriptargs::numberAt;
using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::textAt;
using scriptargs::writeAt;

namespace {

// Checking the kind first is what makes the cast below valid. A null element gives null, so
// callers can pass the result of elementAt straight in.
HoDrawableImage* drawableOf(ESceneElement* element)
{
    if (element == nullptr || element->renderable == nullptr || element->renderable->kind() != kRenderableDrawable)
        return nullptr;
    return static_cast<HoDrawableImage*>(element->renderable);
}

void cmdDrawInit(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    // An element that already has a drawable is left as it is, so a second draw_init does not
    // replace it and lose what was erased.
    if (element == nullptr || element->renderable == nullptr || drawableOf(element) != nullptr)
        return;
    HoDrawableImage* drawable = newElementDrawable(element);
    // The drawable is filled while the element still holds its old renderable, the source picture;
    // the swap has to come after.
    drawable->initFromElement(element, element->renderable);
    element->setRenderable(drawable);
}

void cmdDrawRestore(HoScriptContext* context, HoScriptCommand* command)
{
    if (HoDrawableImage* drawable = drawableOf(elementAt(context, command, 0)))
        drawable->restore();
}

void cmdDrawEraser(HoScriptContext* context, HoScriptCommand* command)
{
    HoDrawableImage* drawable = drawableOf(elementAt(context, command, 0));
    if (drawable == nullptr)
        return;
    // Strength is scaled from 0..1 to 0..255, so 0.5 arrives as 127.5; left out it counts as full.
    // Hardness is passed unscaled.
    drawable->erase(numberAt(context, command, 1), numberAt(context, command, 2), numberAt(context, command, 3),
                    numberAt(context, command, 4, 1.0f) * 255.0f, numberAt(context, command, 5, 1.0f));
}

void cmdDrawTotalAlpha(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    HoDrawableImage* drawable = drawableOf(elementAt(context, command, 1));
    // Without a drawable the variable keeps its earlier value instead of becoming 0.
    if (target != nullptr && drawable != nullptr)
        target->setNumber(static_cast<float>(drawable->alphaTotal()));
}

void cmdRender(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    // Just an empty element or one that already shows a render target is accepted, because the
    // cast to HoCustomImage below relies on that kind.
    if (element == nullptr ||
        (element->renderable != nullptr && element->renderable->kind() != kRenderableRenderTarget))
        return;
    ESceneGroup* group = objectAt<ESceneGroup>(context, command, 1, vtGroup);
    // Wraps a lone element so that the draw call can take a group either way. It lives on the
    // stack until the handler returns, which covers the draw.
    ESceneGroup single;
    if (group == nullptr) {
        ESceneElement* member = elementAt(context, command, 1);
        if (member == nullptr)
            return;
        single.members.append(member);
        group = &single;
    }
    if (element->renderable == nullptr)
        element->setRenderable(newElementCustomImage(element));
    auto* picture = static_cast<HoCustomImage*>(element->renderable);
    KGraphic* surface = picture->getGraphic();
    HoScene* scene = objectAt<HoScene>(context, command, 2, vtScene);
    if (scene == nullptr)
        scene = element->scene;
    if (surface == nullptr || scene == nullptr)
        return;
    const float offset = screenMetrics.offsetX;
    const float width = 2.0f * offset + screenMetrics.screenWidth;
    // Written as a negated range so that NaN is refused too, and so that the casts to int stay in
    // range. With an offset of 100 and a screen width of 1024 the width is 1224.
    if (!(width >= 1.0f && width <= 16384.0f && screenMetrics.screenHeight >= 1.0f &&
          screenMetrics.screenHeight <= 16384.0f))
        return;
    surface->makeRenderTarget(static_cast<int>(width), static_cast<int>(screenMetrics.screenHeight), true, true,
                              false);
    surface->beginRenderToTarget();
    scene->draw(1.0f, group, true);
    // Flushed before the target is released, so that drawing still held in the batch ends up in
    // this surface.
    if (HoEngine* core = HoEngine::current())
        core->flushBatch();
    surface->endRenderToTarget();
    picture->keepPixels();
    // Moves the picture's origin from the element's centre to its left edge, less the side margin
    // drawn into the target: x 400, base width 200 and offset 100 give 200. The target has no
    // vertical margin, so y needs no such term.
    picture->offsetX = element->x.numberOr(0.0f) - element->baseWidth * 0.5f - offset;
    picture->offsetY = element->y.numberOr(0.0f) - element->baseHeight * 0.5f;
    picture->width = element->baseWidth;
    picture->height = element->baseHeight;
}

void cmdSetSpriteAnimation(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    EValue* value = readAt(context, command, 1);
    if (element != nullptr && value != nullptr)
        element->setSpriteAnimation(*value);
}

// The name followed by "_" and exactly two digits.
bool isNumberedName(const char* candidate, const char* name, size_t length)
{
    // The chain stops at the first mismatch, so a short candidate is not read past its terminator.
    // For "door", "door_07" matches, while "door_7" and "door_007" do not.
    return std::strncmp(candidate, name, length) == 0 && candidate[length] == '_' &&
           std::isdigit(static_cast<unsigned char>(candidate[length + 1])) &&
           std::isdigit(static_cast<unsigned char>(candidate[length + 2])) && candidate[length + 3] == '\0';
}

void cmdElementsByName(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    const char* name = textAt(context, command, 1);
    HoScene* scene = context->scene();
    if (target == nullptr || name == nullptr)
        return;
    EValueArray* array = target->asArray();
    // An array already in the variable is kept and appended to, so repeating the command lists the
    // same elements again. A new one is stored before the scene check, which leaves an empty array
    // when there is no scene.
    if (array == nullptr) {
        array = context->host()->newGlobalArray();
        target->setObject(array, vtArray);
    }
    if (scene == nullptr)
        return;
    const float prefix = numberAt(context, command, 2);
    const size_t length = std::strlen(name);
    for (ESceneElement* element : scene->elements) {
        if (element == nullptr || element->name == nullptr)
            continue;
        bool wanted = false;
        if (prefix > 0.0f) {
            // Compared as floats first, so a huge prefix becomes the name's length instead of
            // overflowing the cast. Fractions are cut: 2.9 compares two characters.
            const size_t n = prefix >= static_cast<float>(length) ? length : static_cast<size_t>(prefix);
            wanted = std::strncmp(element->name, name, n) == 0;
        } else {
            wanted = std::strcmp(element->name, name) == 0 || isNumberedName(element->name, name, length);
        }
        if (!wanted)
            continue;
        EValue* entry = context->newValue();
        entry->setObject(element, vtElement);
        array->append(entry);
    }
}

} // namespace

void registerDrawingCommandHandlers()
{
    setCommandHandler("draw_init", &cmdDrawInit);
    setCommandHandler("draw_restore", &cmdDrawRestore);
    setCommandHandler("draw_eraser", &cmdDrawEraser);
    setCommandHandler("draw_total_alpha", &cmdDrawTotalAlpha);
    setCommandHandler("render", &cmdRender);
    setCommandHandler("set_sprite_animation", &cmdSetSpriteAnimation);
    setCommandHandler("elements_by_name", &cmdElementsByName);
}
