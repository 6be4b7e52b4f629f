/*
 * Chooses the game's pointer shape and draws the pointer, whatever it carries and the two
 * tooltips. Each draw() picks a shape from the click state, lets scripts override it, then draws
 * the carried picture, the pointer and its tooltip in that order, with one opacity shared by the
 * shape and the carried picture. update() works ahead of it: it starts the shapes' light
 * animations and eases the carried picture's offset away from the pointer. Settings are read from
 * the configuration at each use, so a changed value shows at the next step or draw. The carried
 * ease counter and the record of the current system cursor are file-wide, shared by every
 * HoPointer.
 */
#include "Content/HoPointer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Content/HoInventoryItem.h"
#include "Content/HoPlusInventoryItem.h"
#include "Engine/Image/KCursorFile.h"
#include "Engine/Input/KSystemCursor.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/KVector2.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;
// The text colour of both tooltips unless "tooltip.font.custom_color" is 1.
constexpr float kTooltipTextColour[3] = {0.78f, 0.67f, 0.54f};
// The two sets of Pictures::tooltips.
constexpr int kPointerTooltipSet = 0;
constexpr int kItemTooltipSet = 1;

// The carried picture's ease out from the pointer, in steps. One counter for
// every content: the game shows one pointer.
float carriedMoveCounter = 0.0f;
// The cursor picture that is the system cursor now (null when none of ours
// is): a content sets a cursor only when its choice differs from it.
const KCursorFile* shownCursor = nullptr;

// The fallback serves twice: for a content without a configuration and, handed on to getNumber, as
// the default for the key.
float configNumber(HoPointer::View& content, const char* key, float fallback)
{
    HoConfiguration* config = content.gameConfiguration();
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

int32_t configInteger(HoPointer::View& content, const char* key, int32_t fallback)
{
    HoConfiguration* config = content.gameConfiguration();
    return config != nullptr ? config->getInteger(key, fallback) : fallback;
}

// A variable of the scene's own script when it exists (made by nothing
// here), or null.
EValue* sceneNumberVariable(HoScene* scene, const char* name)
{
    // A variable that holds something other than a number counts as absent, so callers may read
    // payload.number without checking the type again.
    EValue* value = scene != nullptr ? scene->existingVariable(name) : nullptr;
    return value != nullptr && value->isNumber() ? value : nullptr;
}

// An element's own pointer shape, or the action's default when it asks for
// none (-1).
int32_t shapeOf(const ESceneElement* element, int32_t fallback)
{
    return element->pointerIndex != -1 ? element->pointerIndex : fallback;
}

int32_t itemShape(HoInventoryItem* item)
{
    // The item's own hover value is a float and is rounded to a shape index; a value that is not a
    // number gives the pick shape.
    return roundToInt(item->hoverPointerValue.numberOr(float(HoPointer::kPick)));
}

// Copies UTF-8 text into a buffer of `size` bytes: a text that does not fit
// ends after its last whole character that does.
void copyWholeCharacters(char* out, size_t size, const char* text)
{
    // `size` must be at least 1, since one byte is kept for the terminator. When the cut falls on
    // a continuation byte (10xxxxxx) it moves back to that character's first byte, which is
    // dropped too. With size 4 and "abé" (4 bytes) the length becomes 3, byte 3 is a continuation
    // byte, so it drops to 2 and "ab" is copied.
    size_t length = std::strlen(text);
    if (length >= size) {
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The localized text of a key as UTF-8, copied into `out` (cut as
// copyWholeCharacters cuts); false when the localization has no such key.
bool localizedText(HoEngine* core, const char* key, char* out, size_t outSize)
{
    // On false `out` is left untouched, which lets findTooltipText try one source after another
    // with the same buffer.
    const char* text = core != nullptr ? core->getLocalizedText(key, kTextEncodingUtf8) : nullptr;
    if (text == nullptr)
        return false;
    copyWholeCharacters(out, outSize, text);
    return true;
}

// The scene an element leads to: its portal scene, else a scene held by its
// "goto_scene" value.
HoScene* destinationOf(ESceneElement* element)
{
    // The portal scene wins over "goto_scene". The value's type is checked before the cast because
    // a script value can hold other kinds of object, or none.
    if (element == nullptr)
        return nullptr;
    if (element->portalScene != nullptr)
        return element->portalScene;
    ENamedValue* gotoScene = element->getCustomProperty("goto_scene", false);
    if (gotoScene != nullptr && gotoScene->value.type == vtScene)
        return static_cast<HoScene*>(gotoScene->value.payload.object);
    return nullptr;
}

// Hundredths of a second one run of a light's picture lasts: frames × 100 /
// frames per second; 0 when the picture does not say.
float lightLength(ESceneElement* light)
{
    // A sheet of 4 columns and 2 rows at 16 frames per second lasts 8 × 100 / 16 = 50. An
    // animation's duration is in seconds and only needs the factor 100. A result of 0 makes
    // drawShape treat the light as already over.
    HoRenderable* picture = light->renderable;
    if (picture == nullptr)
        return 0.0f;
    if (picture->kind() == kRenderablePicture) {
        auto* sheet = static_cast<HoSceneImage*>(picture);
        const int32_t frames = std::max(1, int32_t(sheet->columns()) * int32_t(sheet->rows()));
        return sheet->framesPerSecond() > 0.0f ? float(frames) * 100.0f / sheet->framesPerSecond() : 0.0f;
    }
    if (picture->kind() == kRenderableAnimation) {
        const HoAnimatedImage::Animation* animation = static_cast<HoAnimatedImage*>(picture)->current();
        return animation != nullptr ? animation->duration * 100.0f : 0.0f;
    }
    return 0.0f;
}

// Draws a picture's source rectangle onto the screen rectangle (x1, y1) -
// (x2, y2) with source-alpha blending, tinted.
void drawRect(HoTexture* texture, const HoFrameRect& source, float x1, float y1, float x2, float y2, float r,
              float g, float b, float a)
{
    // Written as !(a > 0) so that a NaN opacity is rejected along with zero and negative ones.
    if (texture == nullptr || !(a > 0.0f))
        return;
    // Both arrays list the corners in the same order, starting at (x1, y1) and going round; corner
    // i of the source lands on corner i of the target, so they must be changed together.
    const KVector2 from[4] = {{source.x1, source.y1}, {source.x2, source.y1}, {source.x2, source.y2},
                              {source.x1, source.y2}};
    const KVector2 to[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    HoSceneImage::drawTextureQuad(texture, kTextureBlendNormal, r, g, b, a, from, to);
}

HoFrameRect wholePicture(HoTexture* texture)
{
    // Only the far corner is set; the near one keeps HoFrameRect's default. A null texture yields
    // the default rectangle, which does no harm because drawRect skips a null texture.
    HoFrameRect rect;
    if (texture != nullptr) {
        rect.x2 = texture->width();
        rect.y2 = texture->height();
    }
    return rect;
}

// An element's picture at its timeline position: the frame's texture and
// source rectangle; null without a picture.
HoTexture* elementFrame(ESceneElement* element, HoFrameRect& source)
{
    if (element == nullptr || element->renderable == nullptr)
        return nullptr;
    // The timeline position is rounded to a whole number before the frame is looked up. Without an
    // element or a renderable the function has already returned and `source` keeps what the caller
    // put there.
    element->renderable->getFrameRect(roundToInt(element->currentTime), source);
    return element->renderable->getTexture();
}

// A tooltip's plane: the left cap ending at x - 2, the back from x - 2 to
// `backEnd`, the right cap after it, from y - 5 to y + h + 5.
void drawPlane(HoTexture* const pictures[3], float x, float y, float h, float backEnd, const float colour[4])
{
    // The order in the array is back, left, right. The caps keep their own width and are stretched
    // only in height, while the back is stretched both ways. With y = 100 and h = 22 the plane
    // reaches from 95 to 127. Each picture may be missing on its own.
    HoTexture* back = pictures[0];
    HoTexture* left = pictures[1];
    HoTexture* right = pictures[2];
    const float top = y - 5.0f;
    const float bottom = y + h + 5.0f;
    if (left != nullptr)
        drawRect(left, wholePicture(left), x - 2.0f - left->width(), top, x - 2.0f, bottom, colour[0], colour[1],
                 colour[2], colour[3]);
    if (back != nullptr)
        drawRect(back, wholePicture(back), x - 2.0f, top, backEnd, bottom, colour[0], colour[1], colour[2],
                 colour[3]);
    if (right != nullptr)
        drawRect(right, wholePicture(right), backEnd, top, backEnd + right->width(), bottom, colour[0], colour[1],
                 colour[2], colour[3]);
}

// A tooltip's opacity from its typing steps and its countdown (fade steps
// or steps left to stay).
float tooltipOpacity(float typing, float countdown)
{
    // A countdown at or above the fade length means full opacity, whatever the typing has reached.
    // Below it the two factors multiply: 10 typing steps with countdown 0 give 0.4, and 25 steps
    // give 1. A countdown of 0 leaves the second factor at 1, because for the pointer's tooltip it
    // means that no fade is running.
    if (countdown >= float(HoPointer::kTooltipFadeSteps))
        return 1.0f;
    return std::min(1.0f, 0.04f * typing) * (countdown > 0.0f ? 0.04f * countdown : 1.0f);
}

// How many characters of a text the typing shows after `steps`.
int32_t typedCharacters(HoPointer::View& content, const char* text, float steps)
{
    // At speed 1 a text of ten or more characters is complete after 50 steps, whatever its length.
    // Shorter texts are typed at the pace of a ten-character one: 3 characters need 15 steps (10 ×
    // 15 × 0.02 = 3). The result is not capped at the text's length.
    const int32_t length = std::max(countCharacters(text, kTextEncodingUtf8), 10);
    return int32_t(float(length) * steps * configNumber(content, "tooltip_typing_speed", 1.0f) * 0.02f);
}

void textColour(HoPointer::View& content, float alpha, float out[4])
{
    // The configured channels run from 0 to 255 and are scaled to 0..1 here; a channel that is not
    // set counts as 255. The built-in colour is in 0..1 already.
    if (configInteger(content, "tooltip.font.custom_color", 0) == 1) {
        out[0] = configNumber(content, "tooltip.font.color_r", 255.0f) / 255.0f;
        out[1] = configNumber(content, "tooltip.font.color_g", 255.0f) / 255.0f;
        out[2] = configNumber(content, "tooltip.font.color_b", 255.0f) / 255.0f;
    } else {
        out[0] = kTooltipTextColour[0];
        out[1] = kTooltipTextColour[1];
        out[2] = kTooltipTextColour[2];
    }
    out[3] = alpha;
}

void planeColour(HoPointer::View& content, bool portal, float alpha, float out[4])
{
    // Unlike the text colour, these channels are used as 0..1 values without scaling. The
    // configured alpha is multiplied by the tooltip's opacity, so a half-transparent plane still
    // fades together with its text.
    if (portal) {
        out[0] = configNumber(content, "tooltip.portal.plane.color_r", 1.0f);
        out[1] = configNumber(content, "tooltip.portal.plane.color_g", 1.0f);
        out[2] = configNumber(content, "tooltip.portal.plane.color_b", 1.0f);
        out[3] = configNumber(content, "tooltip.portal.plane.alpha", 1.0f) * alpha;
    } else {
        out[0] = configNumber(content, "tooltip.plane.color_r", 1.0f);
        out[1] = configNumber(content, "tooltip.plane.color_g", 1.0f);
        out[2] = configNumber(content, "tooltip.plane.color_b", 1.0f);
        out[3] = configNumber(content, "tooltip.plane.alpha", 1.0f) * alpha;
    }
}

// A tooltip text's width in design pixels, or a negative width when it
// shows nothing in the face's encoding.
float tooltipTextWidth(KTextFace* face, const char* text, int encoding)
{
    // The negative result is the signal on which both tooltip functions give up before they draw a
    // plane, so a text that shows nothing leaves no empty frame behind.
    const KConvertedText converted = convertUtf8ToEncoding(text, encoding);
    if (converted.data() == nullptr || converted.lengthInUnits() == 0)
        return -1.0f;
    return face->getStringWidth(converted.data(), 0.0f, 1.0f, encoding) / textScale;
}

// Draws as much of a tooltip text as the typing shows after `steps`.
void drawTypedTooltipText(HoPointer::View& content, HoEngine* core, KTextFace* face, const char* text, float steps,
                          int encoding, float x, float y, float opacity)
{
    // The prefix is counted in characters of the UTF-8 text and converted afterwards, so the
    // typing never splits a character. In the first steps the count can be 0, and then nothing is
    // drawn.
    const KConvertedText typed =
        convertUtf8PrefixToEncoding(text, typedCharacters(content, text, steps), encoding);
    if (typed.data() == nullptr || typed.lengthInUnits() == 0)
        return;
    float colour[4];
    textColour(content, opacity, colour);
    core->drawText(face, typed.data(), x, y, colour);
}

void setSceneNumber(HoScene* scene, const char* name, float number)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    if (HoScriptVariable* variable = scene->scriptContext->getVariable(name))
        variable->value->setNumber(number);
}

// The picture state of a plus item with states, -1 for any other item.
int32_t plusItemState(HoInventoryItem* item)
{
    // The kind is compared before the cast, as only that kind is a HoPlusInventoryItem. A plus
    // item without states also gives -1 and so takes the tooltip key without a state suffix.
    const auto* plus = item != nullptr && item->kind == HoPlusInventoryItem::kKind
                           ? static_cast<const HoPlusInventoryItem*>(item)
                           : nullptr;
    return plus != nullptr && plus->states.count() > 0 ? plus->currentState : -1;
}

} // namespace

// ---- cursors ----

HoPointer::Cursors::~Cursors()
{
    // The record of the current system cursor is cleared before the cursor is deleted, otherwise
    // later comparisons would run against a dangling pointer. The loop variable is a reference so
    // that the slot itself is nulled.
    for (KCursorFile*& cursor : shapes) {
        if (cursor != nullptr && cursor == shownCursor)
            shownCursor = nullptr;
        delete cursor;
        cursor = nullptr;
    }
}

void HoPointer::loadCursors()
{
    // Each slot is emptied before its file is read, so the function can be called again. A shape
    // whose file is gone by then ends up null rather than keeping its old cursor.
    for (int32_t shape = 0; shape < kShapes; ++shape) {
        // A cursor read again is set again, even where the new one takes
        // the old one's address.
        if (m_cursors.shapes[shape] != nullptr && m_cursors.shapes[shape] == shownCursor)
            shownCursor = nullptr;
        delete m_cursors.shapes[shape];
        m_cursors.shapes[shape] = nullptr;
        char path[64];
        // The index is padded to two digits: shape 3 reads "cursors\pointer_03.cur".
        std::snprintf(path, sizeof path, "cursors\\pointer_%.2d.cur", static_cast<int>(shape));
        FileBuffer file;
        // A missing file is normal and passes silently, since cursorForShape puts shape 0 in its
        // place; only a file that exists but cannot be parsed is logged.
        if (!file.readFile(path))
            continue;
        auto* cursor = new KCursorFile();
        if (!cursor->read(reinterpret_cast<const uint8_t*>(file.data), size_t(file.size))) {
            // The message is taken from the cursor object, so it has to be logged before the
            // object is deleted.
            logMessage("Cursor: cannot read %s: %s", path, cursor->error());
            delete cursor;
            continue;
        }
        m_cursors.shapes[shape] = cursor;
    }
}

const KCursorFile* HoPointer::cursorForShape(int32_t shape) const
{
    // Shapes out of range and shapes without a cursor fall back to shape 0. The result is still
    // null when shape 0 has no cursor either, so callers must check it.
    const KCursorFile* cursor = shape >= 0 && shape < kShapes ? m_cursors.shapes[shape] : nullptr;
    return cursor != nullptr ? cursor : m_cursors.shapes[0];
}

// ---- the pointer's own state ----

bool HoPointer::stepLightTimer(float timeout)
{
    // The count stands still while a light is lit, so the timeout measures the gap between lights,
    // not the time from start to start. A timeout of 0 or less turns the lights off. With 300 and
    // a counter at 0, the 300th call returns true and the count begins again.
    m_lightTimeout = timeout;
    if (m_litShape >= 0 || !(m_lightTimeout > 0.0f))
        return false;
    m_lightCounter += 1.0f;
    if (m_lightCounter < m_lightTimeout)
        return false;
    m_lightCounter = 0.0f;
    return true;
}

bool HoPointer::isNewTooltip(const char* text) const
{
    // A tooltip that was hidden counts as new even with the same text, so it types again from the
    // start. The comparison is with the stored copy, which holds at most kTooltipTextSize - 1
    // bytes; a longer text would look new at each call, so callers pass one already cut to that
    // size, as findTooltipText does.
    return !m_tooltipShown || std::strcmp(text, m_tooltipText) != 0;
}

void HoPointer::showTooltip(const char* text)
{
    // This runs at each draw while there is a text. The typing restarts only for a new one, and a
    // fade left over from the previous tooltip is cancelled with it.
    if (isNewTooltip(text)) {
        m_tooltipTyping = 0;
        m_tooltipFade = 0;
    }
    const size_t length = std::min(std::strlen(text), size_t(kTooltipTextSize - 1));
    std::memcpy(m_tooltipText, text, length);
    m_tooltipText[length] = '\0';
    m_tooltipShown = true;
}

void HoPointer::hideTooltip()
{
    // The fade starts only on the change from shown to hidden. The function is called at each draw
    // without a text, and without this check the fade would be set back to its full length every
    // time. The old text is kept because the fading tooltip is still drawn from it.
    if (m_tooltipShown)
        m_tooltipFade = kTooltipFadeSteps;
    m_tooltipShown = false;
}

void HoPointer::startItemTooltip(const char* itemName, float steps)
{
    // `steps` is both the lifetime and the fade countdown: drawItemTooltip draws as long as the
    // timer is above 0 and passes it to tooltipOpacity, which dims the tooltip over the last
    // kTooltipFadeSteps.
    m_itemTooltipTimer = steps;
    m_itemTooltipTyping = 0;
    m_itemTooltipName = itemName;
}

// ---- the step ----

void HoPointer::update()
{
    // The factor 100 turns the configured seconds into steps of a hundredth of a second. When the
    // current shape has no light, the timer has still been reset and simply counts again.
    if (stepLightTimer(configNumber(m_content, "pointers.lights.timeout", 0.0f) * 100.0f)) {
        const int32_t shape = m_shape;
        ESceneElement* light = shape >= 0 && shape < kShapes ? m_pictures.lights[shape] : nullptr;
        if (light != nullptr) {
            startLight(shape);
            // drawShape ends a light once its time has reached its length, so a light still
            // standing at the end of its last run must go back to the start or it would be over at
            // once.
            light->rewindTimeline();
        }
    }

    // Resetting the counter while nothing is carried makes the next carried picture start its ease
    // at the pointer again.
    if (m_clicks.takenItem() == nullptr && m_clicks.heldElement() == nullptr) {
        carriedMoveCounter = 0.0f;
        return;
    }
    const float offsetX = configNumber(m_content, "pointer.element.offset_x", 5.0f);
    const float offsetY = configNumber(m_content, "pointer.element.offset_y", 5.0f);
    // Without the ease the picture sits at the full offset from the first step.
    if (configNumber(m_content, "pointer.element.move.allowed", 0.0f) != 1.0f) {
        setElementOffset(offsetX, offsetY);
        return;
    }
    // The ease runs over the configured seconds as steps; afterwards the
    // offsets stay where it left them.
    const float steps = configNumber(m_content, "pointer.element.move.time", 0.5f) * 100.0f;
    // The sine's first quarter starts fast and slows down. With 0.5 seconds there are 50 steps:
    // step 0 gives no offset, step 25 about 0.71 of it, and step 49, the last, almost all. A
    // configured time of 0 never enters the branch, which also keeps the division from meeting
    // zero.
    if (carriedMoveCounter < steps) {
        const float s = std::sin(carriedMoveCounter / steps * kHalfPi);
        carriedMoveCounter += 1.0f;
        setElementOffset(s * offsetX, s * offsetY);
    }
}

// ---- the shape ----

int32_t HoPointer::chooseShape(int32_t current, float& opacity)
{
    // The tests run from the strongest claim on the pointer to the weakest and the first that
    // applies decides, so moving one changes which shape wins where several targets overlap. The
    // opacity set here also applies to the carried picture.
    opacity = 1.0f;
    HoScene* scene = m_content.getCurrentScene();
    if (scene == nullptr || isNonZeroNumber(scene->bound.noPointer)) {
        // A hidden pointer is one with opacity 0. The current shape is returned unchanged, so the
        // shape is still the same when the pointer comes back.
        opacity = 0.0f;
        return current;
    }
    if (m_clicks.overClickPause() > 0 && !m_content.pausedForPointer())
        return kPunishment;
    if (m_content.waitingWhileIdle()) {
        opacity = 0.33f;
        return kPlain;
    }

    const HoClickState::ClickTargets& targets = m_clicks.targets();
    // A pick candidate gives its shape at full opacity. It has to be tested before the merely
    // hovered item, which gives the same kind of shape at a third of it.
    if (m_clicks.pickCandidate() != nullptr)
        return itemShape(m_clicks.pickCandidate());
    if (m_clicks.hoveredItem() != nullptr) {
        opacity = 0.33f;
        return itemShape(m_clicks.hoveredItem());
    }
    if (targets.lookHover != nullptr)
        return shapeOf(targets.lookHover, kLook);
    if (targets.pickHover != nullptr)
        return shapeOf(targets.pickHover, kPick);
    if (targets.useOnHover != nullptr)
        return shapeOf(targets.useOnHover, kUse);
    if (targets.gotoHover != nullptr)
        return shapeOf(targets.gotoHover, kPlain);
    // A "use" target counts only while an item or element is carried; with an empty hand the
    // search goes on to the weaker targets.
    if ((m_clicks.takenItem() != nullptr || m_clicks.heldElement() != nullptr) && targets.useHover != nullptr)
        return shapeOf(targets.useHover, kUse);
    // An element being dragged wins over a rotatable one under the pointer, so the shape does not
    // flicker as the drag passes over others.
    if (ESceneElement* movable = targets.dragging != nullptr ? targets.dragging : targets.rotateHover)
        return shapeOf(movable, kPlain);
    if (m_clicks.hoveredElement() != nullptr)
        return shapeOf(m_clicks.hoveredElement(), kPlain);
    // The swipe arrow of an "on_slide" block takes the pointer without being
    // recorded as a target.
    if (HoScene* active = m_content.getActiveScene()) {
        // Only a pointer shape of the arrow's own makes a difference here, since without one the
        // result is the plain shape anyway. The hit test takes the raw pointer position, not the
        // shifted one that draw() uses for drawing.
        ESceneElement* arrow = active->findElement("e__arrow_empty_");
        if (arrow != nullptr && arrow->visible &&
            arrow->hitTest(KVector2(m_clicks.pointerX(), m_clicks.pointerY()), nullptr))
            return shapeOf(arrow, kPlain);
    }
    return kPlain;
}

int32_t HoPointer::applyScriptShape(int32_t shape)
{
    // The overrides apply in order. "##pointer_take" replaces the shape while an item is taken.
    // Then "##pointers_disabled" set to 1 turns all but four shapes into the plain one and also
    // shuts out the scene's forced pointer. Otherwise a forced pointer other than -1 wins over
    // everything before it. A taken item with "##pointer_take" at 5 thus shows 5, or the plain
    // shape while pointers are disabled.
    HoScene* system = m_content.getSystemScene();
    if (m_clicks.takenItem() != nullptr && system != nullptr)
        if (EValue* take = sceneNumberVariable(system, "##pointer_take"))
            shape = roundToInt(take->payload.number);
    EValue* disabled = system != nullptr ? system->existingVariable("##pointers_disabled") : nullptr;
    if (disabled != nullptr && disabled->isNumber() && disabled->payload.number == 1.0f) {
        if (shape != 2 && shape != 3 && shape != 6 && shape != 7)
            shape = kPlain;
    } else if (HoScene* active = m_content.getActiveScene()) {
        const int32_t forced = active->getForcedPointer();
        if (forced != -1)
            shape = forced;
    }
    return shape;
}

// ---- drawing ----

void HoPointer::draw()
{
    HoEngine* core = m_content.core();
    if (core != nullptr) {
        // Transform groups left open by earlier drawing would move or scale the pointer, so all of
        // them are closed before the view is reset.
        while (core->transformGroupCount() > 0)
            core->popTransforms();
        if (HoGameShell* game = core->getGame())
            game->setWorldView(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // The click state holds the position with the screen offset included, while the drawing below
    // works without it.
    const float px = m_clicks.pointerX() - screenMetrics.offsetX;
    const float py = m_clicks.pointerY() - screenMetrics.offsetY;
    if (HoParticleSystemInstance* punishment = m_content.punishmentParticles())
        punishment->render(1.0f, false, false);

    float opacity = 1.0f;
    const int32_t shape = applyScriptShape(chooseShape(m_shape, opacity));
    // The shape is recorded before anything is drawn; the next chooseShape gets it back as the
    // current one, and update() takes it to pick the light to start.
    setShape(shape, opacity);
    drawCarried(px, py, opacity);
    char text[kTooltipTextSize] = {};
    const bool haveText = findTooltipText(text);
    drawShape(shape, px, py, opacity);
    if (core != nullptr)
        core->flushBatch();
    updateTooltip(haveText, text, px, py);
}

void HoPointer::drawCarried(float px, float py, float opacity)
{
    if (m_clicks.takenItem() != nullptr) {
        HoInventoryItem* item = m_clicks.takenItem();
        // With an upscale of 1 and the default size of 0.3 the scale is 1.3, so an item 100 wide
        // is drawn 130 wide. Through fabs a negative upscale enlarges the picture as well.
        const float scale =
            std::fabs(item->upscale) * configNumber(m_content, "hud.inventory.upscale_size", 0.3f) + 1.0f;
        const float cx = px + m_elementOffsetX;
        const float cy = py + m_elementOffsetY;
        const float halfW = item->width * 0.5f * scale;
        const float halfH = item->height * 0.5f * scale;
        // This kind draws its own pieces around the same centre and gets no opacity, so it does
        // not dim with the pointer.
        if (item->kind == 2) {
            item->drawCarriedPieces(cx, cy, scale);
        } else {
            drawRect(item->picture, wholePicture(item->picture), cx - halfW, cy - halfH, cx + halfW, cy + halfH, 1.0f,
                     1.0f, 1.0f, opacity);
            // Collected pieces are laid over the base picture in the very same rectangle, so each
            // piece picture must be drawn on a canvas with the proportions of the whole item.
            if (item->complex != 0)
                for (int32_t i = 0; i < HoInventoryItem::kMaxPieces; ++i)
                    if (item->piecePicked[i] != 0 && item->piecePictures[i] != nullptr)
                        drawRect(item->piecePictures[i], wholePicture(item->piecePictures[i]), cx - halfW,
                                 cy - halfH, cx + halfW, cy + halfH, 1.0f, 1.0f, 1.0f, opacity);
        }
    } else if (ESceneElement* held = m_clicks.heldElement()) {
        // In such a scene a number "#<name>_delta" other than 0 replaces both offsets, after
        // update() has set them and just before they are used: for an element "key", "#key_delta"
        // at 12 puts the picture 12 right of and 12 below the pointer.
        HoScene* active = m_content.getActiveScene();
        if (active != nullptr && active->isHo && held->name != nullptr) {
            char name[160];
            std::snprintf(name, sizeof name, "#%s_delta", held->name);
            EValue* delta = sceneNumberVariable(active, name);
            if (delta != nullptr && delta->payload.number != 0.0f)
                setElementOffset(delta->payload.number, delta->payload.number);
        }
        // An element that shows another element's picture carries that one.
        ESceneElement* shown = held->imageElement != nullptr ? held->imageElement : held;
        // Size and frame both come from the element whose picture is shown, so a borrowed picture
        // keeps its own proportions.
        HoFrameRect source;
        if (HoTexture* picture = elementFrame(shown, source)) {
            const float cx = px + m_elementOffsetX;
            const float cy = py + m_elementOffsetY;
            const float halfW = shown->baseWidth * 0.5f;
            const float halfH = shown->baseHeight * 0.5f;
            drawRect(picture, source, cx - halfW, cy - halfH, cx + halfW, cy + halfH, 1.0f, 1.0f, 1.0f, opacity);
        }
    }
}

bool HoPointer::findTooltipText(char* text)
{
    HoEngine* core = m_content.core();
    HoInventoryItem* hovered = m_clicks.hoveredItem();
    if (hovered != nullptr && hovered->name != nullptr) {
        // Item names are as long as the inventory list makes them: the key
        // is built whole.
        const char* itemName = hovered->name;
        // States count from 0 in the code but from 1 in the keys: an item "lamp" in state 0 looks
        // up "inventory_lamp_s01".
        const int32_t state = plusItemState(hovered);
        std::string key;
        if (state >= 0) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_s%.2d", static_cast<int>(state + 1));
            key = std::string("inventory_") + itemName + suffix;
        } else if (hovered->kind == 2) {
            key = std::string("inventory_iho_") + itemName;
        } else {
            key = std::string("inventory_") + itemName;
        }
        // An item without a localized text does not end the search; the click target and the way
        // to another scene still get their turn.
        if (localizedText(core, key.c_str(), text, kTooltipTextSize))
            return true;
    }
    ESceneElement* target = m_content.findClickTarget();
    if (target != nullptr && target->tooltip != nullptr && target->tooltip[0] != '\0' &&
        roundToInt(target->tooltipActive.numberOr(0.0f)) > 0) {
        // The element's tooltip is tried as a localization key first and shown literally when
        // there is no such key.
        if (!localizedText(core, target->tooltip, text, kTooltipTextSize))
            copyWholeCharacters(text, kTooltipTextSize, target->tooltip);
        return true;
    }
    const HoClickState::ClickTargets& targets = m_clicks.targets();
    // When both are hovered, only the goto element is considered; a look element does not step in
    // if the goto one leads nowhere.
    ESceneElement* way = targets.gotoHover != nullptr ? targets.gotoHover : targets.lookHover;
    // A way to another scene is named by the element's own localized name,
    // not by the scene it leads to.
    return destinationOf(way) != nullptr && way->name != nullptr &&
           localizedText(core, way->name, text, kTooltipTextSize);
}

void HoPointer::drawShape(int32_t shape, float px, float py, float opacity)
{
    HoScene* system = m_content.getSystemScene();
    EValue* hardware = system != nullptr ? system->existingVariable("##hardware_cursor") : nullptr;
    if (hardware != nullptr && roundToInt(hardware->numberOr(0.0f)) != 0) {
        const KCursorFile* cursor = cursorForShape(shape);
        // The system cursor is set only when the choice differs from the current one. It is
        // recorded only on success, so a failed attempt is repeated at the next draw.
        if (cursor != nullptr && cursor != shownCursor && showSystemCursor(*cursor))
            shownCursor = cursor;
        return;
    }
    // Reached only when the pointer is drawn by the game: the first such draw after a hardware
    // cursor gives the system its own cursor back, once.
    if (shownCursor != nullptr) {
        resetSystemCursor();
        shownCursor = nullptr;
    }
    HoTexture* sheet = m_pictures.sheet;
    // The sheet is required even for shapes with a picture of their own; without it no pointer is
    // drawn.
    if (sheet == nullptr || shape < 0 || shape >= kShapes)
        return;
    ESceneElement* light = m_pictures.lights[shape];
    // The light is shown only while it belongs to the current shape and still has time left. A
    // change of shape, a missing light or a finished run ends it, which lets stepLightTimer count
    // again.
    const bool lit = m_litShape == shape && light != nullptr && light->currentTime < lightLength(light);
    if (!lit)
        endLight();
    ESceneElement* element = lit ? light : m_pictures.shapes[shape];
    HoFrameRect source;
    HoTexture* picture = elementFrame(element, source);
    if (picture != nullptr) {
        const float w = element->absolute.width.numberOr(0.0f);
        const float h = element->absolute.height.numberOr(0.0f);
        // The pivot is a fraction of the size and marks the point that sits on the pointer
        // position: a width of 64 with pivot 0.25 starts 16 left of it. Without a pivot the
        // picture is centred.
        const float left = px - element->absolute.pivotX.numberOr(0.5f) * w;
        const float top = py - element->absolute.pivotY.numberOr(0.5f) * h;
        drawRect(picture, source, left, top, left + w, top + h, 1.0f, 1.0f, 1.0f, opacity);
    } else {
        // Shapes without a picture come from the sheet, a grid of 4 by 4 cells counted row by row.
        // On a 256 × 256 sheet shape 6 is column 2, row 1, the cell from (128, 64) to (192, 128).
        // It is centred on the pointer.
        const float w = sheet->width() * 0.25f;
        const float h = sheet->height() * 0.25f;
        HoFrameRect cell;
        cell.x1 = float(shape % 4) * w;
        cell.y1 = float(shape / 4) * h;
        cell.x2 = cell.x1 + w;
        cell.y2 = cell.y1 + h;
        drawRect(sheet, cell, px - w * 0.5f, py - h * 0.5f, px + w * 0.5f, py + h * 0.5f, 1.0f, 1.0f, 1.0f,
                 opacity);
    }
}

void HoPointer::updateTooltip(bool haveText, const char* text, float px, float py)
{
    if (haveText && text[0] != '\0') {
        // A new text tells the scripts which item it names before it types.
        HoScriptFunction* hover = m_content.itemHoverFunction();
        // This has to be asked before showTooltip, which stores the text and would make it look
        // old; the script is thus called once per new text and not at each draw.
        if (isNewTooltip(text) && m_clicks.hoveredItem() != nullptr && hover != nullptr) {
            const EValue item = EValue::makeObject(m_clicks.hoveredItem(), vtInventoryItem);
            hover->callWithArgument(&item);
        }
        showTooltip(text);
    } else {
        hideTooltip();
    }
    // The stored text is drawn, not the parameter, because during the fade the parameter no longer
    // holds the tooltip's text.
    if (m_tooltipShown || m_tooltipFade > 0)
        drawTooltip(px, py, m_tooltipText, configNumber(m_content, "pointer.tooltip.offset_x", 40.0f),
                    configNumber(m_content, "pointer.tooltip.offset_y", 20.0f), m_tooltipTyping, m_tooltipFade);
}

void HoPointer::drawTooltip(float px, float py, const char* text, float offsetX, float offsetY, int32_t typing,
                            int32_t fade)
{
    HoEngine* core = m_content.core();
    KTextFace* face = core != nullptr ? core->getFont(configInteger(m_content, "hud.tooltip.font", 0)) : nullptr;
    if (face == nullptr || text == nullptr)
        return;
    const int encoding = face->getDefaultEncoding();
    const float w = tooltipTextWidth(face, text, encoding);
    if (w < 0.0f)
        return;

    const float h = configNumber(m_content, "tooltip.plane.height", 22.0f);
    const float fontHeight = float(face->getHeight()) / textScale;
    // The tooltip is pushed back from the right and bottom edges. With a wide width of 1366, no
    // screen offset and a text 200 wide, x stops at 1366 - 200 - 16 = 1150.
    const float x = std::min(px + offsetX, screenMetrics.wideWidth - 2.0f * screenMetrics.offsetX - w - 16.0f);
    const float y = std::min(py + offsetY, screenMetrics.screenHeight - screenMetrics.offsetY - fontHeight - 6.0f);
    const float o = tooltipOpacity(float(typing), float(fade));

    // The measured size is published to the current scene's script, whichever tooltip type is
    // drawn.
    setSceneNumber(m_content.getCurrentScene(), "#tooltip_plane_w", w);
    setSceneNumber(m_content.getCurrentScene(), "#tooltip_plane_h", h);

    float plane[4];
    // The portal colours are chosen by this setting alone, for every pointer tooltip, not by
    // whether the text names a way to another scene.
    planeColour(m_content, configNumber(m_content, "tooltip.portal.custom.color", 0.0f) != 0.0f, o, plane);
    const int32_t type = configInteger(m_content, "tooltip_type", 0);
    if (type == 0)
        drawPlane(m_pictures.tooltips[kPointerTooltipSet], x, y, h, x + w + 6.0f, plane);
    else if (type == 1)
        drawPlane(m_pictures.tooltips[kPointerTooltipSet], x, y, h, x + o * w + 6.0f, plane);
    // The plane is flushed before the text is drawn so that the text lies on top of it.
    core->flushBatch();

    // Other types show the text typed as type 0 does, without a plane.
    float steps = float(typing);
    // In type 1 the plane and the text grow and shrink with the opacity. At 10 typing steps the
    // opacity is 0.4, so a text 100 wide has its plane's back end at x + 46 instead of x + 106,
    // and the text is typed as after 4 steps. Once hidden, the fade countdown takes the place of
    // the typing steps and the text retracts.
    if (type == 1)
        steps = o * float(m_tooltipShown ? typing : fade);
    drawTypedTooltipText(m_content, core, face, text, steps, encoding, x, y, o);
}

void HoPointer::drawItemTooltip()
{
    const char* itemName = m_itemTooltipName;
    HoEngine* core = m_content.core();
    // Nothing is drawn once the timer has run out or before a tooltip was ever started.
    if (!(m_itemTooltipTimer > 0.0f) || itemName == nullptr || core == nullptr)
        return;
    KTextFace* face = core->getFont(configInteger(m_content, "hud.tooltip.font", 0));
    const std::string key = std::string("inventory_") + itemName;
    char text[kTooltipTextSize];
    if (face == nullptr || !localizedText(core, key.c_str(), text, sizeof text))
        return;
    // The item is looked up by name at each draw, so the tooltip follows it when it moves and is
    // not drawn when no such item is found.
    HoInventoryItem* item = m_content.findInventoryItem(itemName);
    if (item == nullptr)
        return;
    const int encoding = face->getDefaultEncoding();
    const float w = tooltipTextWidth(face, text, encoding);
    if (w < 0.0f)
        return;

    const float h = configNumber(m_content, "tooltip.plane.height", 22.0f);
    const float x = item->x - screenMetrics.offsetX + configNumber(m_content, "item_tooltip.offset_x", 0.0f);
    const float y = item->y + configNumber(m_content, "item_tooltip.offset_y", 0.0f);
    // The remaining time is the countdown here, so the tooltip fades in with the typing and out
    // over its last steps, without a separate hidden state.
    const float o = tooltipOpacity(float(m_itemTooltipTyping), m_itemTooltipTimer);

    float plane[4];
    // This tooltip takes the ordinary plane colours even when the portal colours are switched on,
    // and its own set of plane pictures.
    planeColour(m_content, false, o, plane);
    drawPlane(m_pictures.tooltips[kItemTooltipSet], x, y, h, x + w + 6.0f, plane);
    core->flushBatch();

    drawTypedTooltipText(m_content, core, face, text, float(m_itemTooltipTyping), encoding, x, y, o);
}
