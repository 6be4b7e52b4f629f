// The pointer the content draws after its scenes: its shape by what lies
// under it, the shape's light, the carried item or element, the system
// cursor, and the two tooltips (pointer and item).

#include "Content/HoContent.h"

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
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// Steps and draws the pointer with what hangs on it. updatePointer advances the light timer and
// the carried thing's offset; drawPointer takes a shape from choosePointerShape, lets script
// variables or the active scene override it, then draws the carried item or element, the cursor
// and the tooltip, in that order. clickState() says what lies under the pointer, while m_pointer
// keeps shape, light, offset and tooltip state from one call to the next. The ease counter and the
// record of the system cursor are file-wide, so contents share them.
constexpr float kHalfPi = 1.57079632679489661923f;
// The text colour of both tooltips unless "tooltip.font.custom_color" is 1.
constexpr float kTooltipTextColour[3] = {0.78f, 0.67f, 0.54f};
// The two picture sets of tooltipPictures.
constexpr int kPointerTooltipSet = 0;
// Index into tooltipPictures, whose sets hold back, left cap and right cap in the order drawPlane
// reads them.
constexpr int kItemTooltipSet = 1;

// The carried picture's ease out from the pointer, in steps. One counter for
// every content: the game shows one pointer.
float carriedMoveCounter = 0.0f;
// The cursor picture that is the system cursor now (null when none of ours
// is): a content sets a cursor only when its choice differs from it.
const KCursorFile* shownCursor = nullptr;

float configNumber(HoContent* content, const char* key, float fallback)
{
    // A content without a configuration gets the fallback as well, so callers need no check of
    // their own.
    HoConfiguration* config = content->gameConfiguration();
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

int32_t configInteger(HoContent* content, const char* key, int32_t fallback)
{
    HoConfiguration* config = content->gameConfiguration();
    return config != nullptr ? config->getInteger(key, fallback) : fallback;
}

// A variable of the scene's own script when it exists (made by nothing
// here), or null.
EValue* sceneNumberVariable(HoScene* scene, const char* name)
{
    EValue* value = scene != nullptr ? scene->existingVariable(name) : nullptr;
    // Rejecting other types here lets callers read payload.number directly after a null check.
    return value != nullptr && value->isNumber() ? value : nullptr;
}

// An element's own pointer shape, or the action's default when it asks for
// none (-1).
int32_t shapeOf(const ESceneElement* element, int32_t fallback)
{
    // Since -1 alone means unset, an element can ask for shape 0 explicitly.
    return element->pointerIndex != -1 ? element->pointerIndex : fallback;
}

int32_t itemShape(HoInventoryItem* item)
{
    return roundToInt(item->hoverPointerValue.numberOr(float(HoContent::kPointerPick)));
}

// Copies UTF-8 text into a buffer of `size` bytes: a text that does not fit
// ends after its last whole character that does.
void copyWholeCharacters(char* out, size_t size, const char* text)
{
    // `size` must be at least 1, because the ending zero is written in every case.
    size_t length = std::strlen(text);
    if (length >= size) {
        length = size - 1;
        // Steps back while the first byte left out is a UTF-8 continuation byte. With size 5 and
        // "aéé" (5 bytes) the length goes from 4 to 3, which keeps "aé" and drops the split
        // character.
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
    // On failure `out` is left untouched, so a caller can try another source for the text.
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
    if (element == nullptr)
        return nullptr;
    if (element->portalScene != nullptr)
        return element->portalScene;
    ENamedValue* gotoScene = element->getCustomProperty("goto_scene", false);
    // The type is checked before the cast because the property can hold other kinds of value.
    if (gotoScene != nullptr && gotoScene->value.type == vtScene)
        return static_cast<HoScene*>(gotoScene->value.payload.object);
    return nullptr;
}

// Hundredths of a second one run of a light's picture lasts: frames × 100 /
// frames per second; 0 when the picture does not say.
float lightLength(ESceneElement* light)
{
    HoRenderable* picture = light->renderable;
    if (picture == nullptr)
        return 0.0f;
    if (picture->kind() == kRenderablePicture) {
        auto* sheet = static_cast<HoSceneImage*>(picture);
        // A sheet of 4 by 2 frames at 16 frames per second lasts 8 × 100 / 16 = 50. An empty grid
        // counts as one frame.
        const int32_t frames = std::max(1, int32_t(sheet->columns()) * int32_t(sheet->rows()));
        return sheet->framesPerSecond() > 0.0f ? float(frames) * 100.0f / sheet->framesPerSecond() : 0.0f;
    }
    if (picture->kind() == kRenderableAnimation) {
        const HoAnimatedImage::Animation* animation = static_cast<HoAnimatedImage*>(picture)->current();
        // The duration is in seconds here, so 1.5 becomes 150. A result of 0 makes drawPointer
        // treat the light as already over.
        return animation != nullptr ? animation->duration * 100.0f : 0.0f;
    }
    return 0.0f;
}

// Draws a picture's source rectangle onto the screen rectangle (x1, y1) -
// (x2, y2) with source-alpha blending, tinted.
void drawRect(HoTexture* texture, const HoFrameRect& source, float x1, float y1, float x2, float y2, float r,
              float g, float b, float a)
{
    // Written as a negated comparison so that a NaN opacity is refused along with zero and
    // negative ones.
    if (texture == nullptr || !(a > 0.0f))
        return;
    // Both arrays run from the top left through the top right to the bottom left; the orders must
    // match or the picture comes out turned or mirrored.
    const KVector2 from[4] = {{source.x1, source.y1}, {source.x2, source.y1}, {source.x2, source.y2},
                              {source.x1, source.y2}};
    const KVector2 to[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    HoSceneImage::drawTextureQuad(texture, kTextureBlendNormal, r, g, b, a, from, to);
}

HoFrameRect wholePicture(HoTexture* texture)
{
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
    // `source` stays as the caller made it in this case, so the returned texture has to be tested
    // before the rectangle is used.
    if (element == nullptr || element->renderable == nullptr)
        return nullptr;
    element->renderable->getFrameRect(roundToInt(element->currentTime), source);
    return element->renderable->getTexture();
}

// A tooltip's plane: the left cap ending at x - 2, the back from x - 2 to
// `backEnd`, the right cap after it, from y - 5 to y + h + 5.
void drawPlane(HoTexture* const pictures[3], float x, float y, float h, float backEnd, const float colour[4])
{
    // The caps keep their picture's width and are stretched in height only. With x 100, h 22 and a
    // left cap 12 wide, that cap covers 86 to 98, the back starts at 98, and the plane is 32 high.
    // A missing picture leaves its part out.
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
    // A countdown this high is still the staying time, so the tooltip is fully opaque whatever its
    // typing count.
    if (countdown >= float(HoContent::kTooltipFadeSteps))
        return 1.0f;
    // Fades in over 25 typing steps and out over the last countdown steps: typing 10 with
    // countdown 0 gives 0.4, and typing 25 with countdown 10 also gives 0.4. A countdown of 0
    // means that no fade-out is running, not that the tooltip is invisible.
    return std::min(1.0f, 0.04f * typing) * (countdown > 0.0f ? 0.04f * countdown : 1.0f);
}

// How many characters of a text the typing shows after `steps`.
int32_t typedCharacters(HoContent* content, const char* text, float steps)
{
    // At speed 1 a text of ten or more characters takes 50 steps whatever its length: 20
    // characters show 10 after 25 steps. Shorter texts count as 10, so 4 characters are complete
    // after 20 steps instead of being stretched over 50. The result grows past the text's length
    // and must not be used as an index.
    const int32_t length = std::max(countCharacters(text, kTextEncodingUtf8), 10);
    return int32_t(float(length) * steps * configNumber(content, "tooltip_typing_speed", 1.0f) * 0.02f);
}

void textColour(HoContent* content, float alpha, float out[4])
{
    // These configured colours run from 0 to 255 and are divided down, unlike the plane's colours,
    // which are configured from 0 to 1. A channel missing from the configuration becomes 1.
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

void planeColour(HoContent* content, bool portal, float alpha, float out[4])
{
    // The configured alpha scales the tooltip's own opacity, so a half-transparent plane still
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

void setSceneNumber(HoScene* scene, const char* name, float number)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    // Unlike sceneNumberVariable, this makes the variable when the script has none, so scripts can
    // read the number without declaring it.
    if (HoScriptVariable* variable = scene->scriptContext->getVariable(name))
        variable->value->setNumber(number);
}

} // namespace

// ---- cursors ----

HoContent::PointerCursors::~PointerCursors()
{
    for (KCursorFile*& cursor : shapes) {
        // shownCursor may point at a cursor of this content. Clearing it before the delete keeps
        // later comparisons from using a dead address; the next content then sets its own cursor.
        if (cursor != nullptr && cursor == shownCursor)
            shownCursor = nullptr;
        delete cursor;
        cursor = nullptr;
    }
}

void HoContent::loadCursors()
{
    for (int32_t shape = 0; shape < kPointerShapes; ++shape) {
        // A cursor read again is set again, even where the new one takes
        // the old one's address.
        if (cursors.shapes[shape] != nullptr && cursors.shapes[shape] == shownCursor)
            shownCursor = nullptr;
        delete cursors.shapes[shape];
        cursors.shapes[shape] = nullptr;
        char path[64];
        // Shape numbers are padded to two digits: shape 3 reads pointer_03.cur.
        std::snprintf(path, sizeof path, "cursors\\pointer_%.2d.cur", static_cast<int>(shape));
        FileBuffer file;
        // A missing file is no error: the shape stays null and cursorForShape answers with shape 0
        // instead.
        if (!file.readFile(path))
            continue;
        auto* cursor = new KCursorFile();
        if (!cursor->read(reinterpret_cast<const uint8_t*>(file.data), size_t(file.size))) {
            logMessage("Cursor: cannot read %s: %s", path, cursor->error());
            delete cursor;
            continue;
        }
        // Stored after a successful read, so a non-null entry is a cursor that can be shown.
        cursors.shapes[shape] = cursor;
    }
}

const KCursorFile* HoContent::cursorForShape(int32_t shape) const
{
    // A shape out of range and a shape without a cursor both fall back to shape 0, which can
    // itself be null; callers must check.
    const KCursorFile* cursor = shape >= 0 && shape < kPointerShapes ? cursors.shapes[shape] : nullptr;
    return cursor != nullptr ? cursor : cursors.shapes[0];
}

// ---- the step ----

void HoContent::updatePointer()
{
    // The timeout is configured in seconds and passed on as steps, 100 to the second. When the
    // timer fires, the light of the current shape starts, if that shape has one.
    if (m_pointer.stepLightTimer(configNumber(this, "pointers.lights.timeout", 0.0f) * 100.0f)) {
        const int32_t shape = m_pointer.shape();
        ESceneElement* light = shape >= 0 && shape < kPointerShapes ? pointerLightElements[shape] : nullptr;
        if (light != nullptr) {
            m_pointer.startLight(shape);
            // drawPointer shows the light while its timeline is shorter than its picture's run, so
            // a light left at its end would not appear without this.
            light->rewindTimeline();
        }
    }

    // Resetting the counter while nothing is carried makes the next thing picked up ease out from
    // the pointer again.
    if (clickState().takenItem() == nullptr && clickState().heldElement() == nullptr) {
        carriedMoveCounter = 0.0f;
        return;
    }
    const float offsetX = configNumber(this, "pointer.element.offset_x", 5.0f);
    const float offsetY = configNumber(this, "pointer.element.offset_y", 5.0f);
    // Without the movement the carried thing sits at its full offset from the first step.
    if (configNumber(this, "pointer.element.move.allowed", 0.0f) != 1.0f) {
        m_pointer.setElementOffset(offsetX, offsetY);
        return;
    }
    // The ease runs over the configured seconds as steps; afterwards the
    // offsets stay where it left them.
    const float steps = configNumber(this, "pointer.element.move.time", 0.5f) * 100.0f;
    if (carriedMoveCounter < steps) {
        // A quarter sine wave, quick at first and slowing towards the end: with 50 steps and an
        // offset of 5, counter 25 gives s = 0.707 and an offset of about 3.5. A configured time of
        // 0 does not get here, so nothing is divided by zero.
        const float s = std::sin(carriedMoveCounter / steps * kHalfPi);
        carriedMoveCounter += 1.0f;
        m_pointer.setElementOffset(s * offsetX, s * offsetY);
    }
}

// ---- the shape ----

int32_t HoContent::choosePointerShape(int32_t current, float& opacity)
{
    // The checks below form a priority list in which the first match wins, so moving one changes
    // which shape is shown when several targets lie under the pointer.
    opacity = 1.0f;
    HoScene* scene = getCurrentScene();
    // Hides the pointer through its opacity and hands back the current shape, so the stored shape
    // does not change while it is hidden.
    if (scene == nullptr || isNonZeroNumber(scene->bound.noPointer)) {
        opacity = 0.0f;
        return current;
    }
    const bool paused = pausedValue != nullptr && pausedValue->isNumber() && pausedValue->payload.number >= 1.0f;
    // The over-click punishment outranks the targets below, but not a paused game, where the
    // pointer has to stay usable.
    if (clickState().overClickPause() > 0 && !paused)
        return kPointerPunishment;
    // While the content waits, a dimmed plain pointer is shown and the targets under it are not
    // looked at.
    if (waiting && getState() == kStateIdle) {
        opacity = 0.33f;
        return kPointerPlain;
    }

    // A pick candidate is tested before a hovered item because it shows at full opacity, while the
    // hovered item dims the pointer to a third.
    if (clickState().pickCandidate() != nullptr)
        return itemShape(clickState().pickCandidate());
    if (clickState().hoveredItem() != nullptr) {
        opacity = 0.33f;
        return itemShape(clickState().hoveredItem());
    }
    if (clickState().targets().lookHover != nullptr)
        return shapeOf(clickState().targets().lookHover, kPointerLook);
    if (clickState().targets().pickHover != nullptr)
        return shapeOf(clickState().targets().pickHover, kPointerPick);
    if (clickState().targets().useOnHover != nullptr)
        return shapeOf(clickState().targets().useOnHover, kPointerUse);
    if (clickState().targets().gotoHover != nullptr)
        return shapeOf(clickState().targets().gotoHover, kPointerPlain);
    // A use target shapes the pointer only while something is carried that could be used on it.
    if ((clickState().takenItem() != nullptr || clickState().heldElement() != nullptr) &&
        clickState().targets().useHover != nullptr)
        return shapeOf(clickState().targets().useHover, kPointerUse);
    // An element being dragged comes before one that could be rotated, so the shape holds when the
    // pointer passes over another element during the drag.
    if (ESceneElement* movable = clickState().targets().dragging != nullptr ? clickState().targets().dragging
                                                                            : clickState().targets().rotateHover)
        return shapeOf(movable, kPointerPlain);
    if (clickState().hoveredElement() != nullptr)
        return shapeOf(clickState().hoveredElement(), kPointerPlain);
    // The swipe arrow of an "on_slide" block takes the pointer without being
    // recorded as a target.
    if (HoScene* active = getActiveScene()) {
        ESceneElement* arrow = active->findElement("e__arrow_empty_");
        if (arrow != nullptr && arrow->visible &&
            arrow->hitTest(KVector2(clickState().pointerX(), clickState().pointerY()), nullptr))
            return shapeOf(arrow, kPointerPlain);
    }
    return kPointerPlain;
}

// ---- drawing ----

void HoContent::drawPointer()
{
    if (m_core != nullptr) {
        // Drops the transforms the scenes left behind and resets the world view, so the pointer is
        // placed in plain screen coordinates and does not move or scale with a scene.
        while (m_core->transformGroupCount() > 0)
            m_core->popTransforms();
        if (HoGameShell* game = m_core->getGame())
            game->setWorldView(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // The tooltips and pictures below are placed relative to the screen offsets, while hit tests
    // use the unshifted pointer position.
    const float px = clickState().pointerX() - screenMetrics.offsetX;
    const float py = clickState().pointerY() - screenMetrics.offsetY;
    if (HoParticleSystemInstance* punishment = punishmentParticles())
        punishment->render(1.0f, false, false);

    // The shape.
    float opacity = 1.0f;
    int32_t shape = choosePointerShape(m_pointer.shape(), opacity);
    // While an item is carried, the scripts' value replaces the chosen shape whatever lies under
    // the pointer; without a numeric variable the choice stands.
    if (clickState().takenItem() != nullptr && m_systemScene != nullptr)
        if (EValue* take = sceneNumberVariable(m_systemScene, "##pointer_take"))
            shape = roundToInt(take->payload.number);
    EValue* disabled = m_systemScene != nullptr ? m_systemScene->existingVariable("##pointers_disabled") : nullptr;
    // In this mode every shape except 2, 3, 6 and 7 turns into the plain one, and the active
    // scene's forced pointer is not asked.
    if (disabled != nullptr && disabled->isNumber() && disabled->payload.number == 1.0f) {
        if (shape != 2 && shape != 3 && shape != 6 && shape != 7)
            shape = kPointerPlain;
    } else if (HoScene* active = getActiveScene()) {
        const int32_t forced = active->getForcedPointer();
        if (forced != -1)
            shape = forced;
    }
    // Stored before drawing because the light test below, the next updatePointer and the next
    // choice of shape all read it from m_pointer.
    m_pointer.setShape(shape, opacity);

    // The carried item or element.
    if (clickState().takenItem() != nullptr) {
        HoInventoryItem* item = clickState().takenItem();
        // The absolute value makes a negative upscale enlarge as well: 1 or -1 with the default
        // 0.3 draws the item at 1.3 times its size.
        const float scale = std::fabs(item->upscale) * configNumber(this, "hud.inventory.upscale_size", 0.3f) + 1.0f;
        const float cx = px + m_pointer.elementOffsetX();
        const float cy = py + m_pointer.elementOffsetY();
        const float halfW = item->width * 0.5f * scale;
        const float halfH = item->height * 0.5f * scale;
        if (item->kind == 2) {
            drawIhoItemPieces(item, cx, cy, scale);
        } else {
            drawRect(item->picture, wholePicture(item->picture), cx - halfW, cy - halfH, cx + halfW, cy + halfH, 1.0f,
                     1.0f, 1.0f, opacity);
            // Picked pieces are drawn over the item's picture in the same rectangle, so a piece's
            // picture has to cover the full item area with the piece at its place.
            if (item->complex != 0)
                for (int32_t i = 0; i < HoInventoryItem::kMaxPieces; ++i)
                    if (item->piecePicked[i] != 0 && item->piecePictures[i] != nullptr)
                        drawRect(item->piecePictures[i], wholePicture(item->piecePictures[i]), cx - halfW,
                                 cy - halfH, cx + halfW, cy + halfH, 1.0f, 1.0f, 1.0f, opacity);
        }
    } else if (clickState().heldElement() != nullptr) {
        HoScene* active = getActiveScene();
        if (active != nullptr && active->isHo && clickState().heldElement()->name != nullptr) {
            char name[160];
            // For an element named "key" the variable is "#key_delta". A non-zero number there,
            // say 12, replaces the offset from updatePointer in both directions.
            std::snprintf(name, sizeof name, "#%s_delta", clickState().heldElement()->name);
            EValue* delta = sceneNumberVariable(active, name);
            if (delta != nullptr && delta->payload.number != 0.0f)
                m_pointer.setElementOffset(delta->payload.number, delta->payload.number);
        }
        // An element that shows another element's picture carries that one.
        ESceneElement* shown = clickState().heldElement()->imageElement != nullptr
                                   ? clickState().heldElement()->imageElement
                                   : clickState().heldElement();
        HoFrameRect source;
        if (HoTexture* picture = elementFrame(shown, source)) {
            const float cx = px + m_pointer.elementOffsetX();
            const float cy = py + m_pointer.elementOffsetY();
            // Uses the base size of the element whose picture is shown, which can differ from the
            // held element's.
            const float halfW = shown->baseWidth * 0.5f;
            const float halfH = shown->baseHeight * 0.5f;
            drawRect(picture, source, cx - halfW, cy - halfH, cx + halfW, cy + halfH, 1.0f, 1.0f, 1.0f, opacity);
        }
    }

    // The tooltip's text.
    char text[kTooltipTextSize] = {};
    // Three sources are tried in order: the hovered item's name, the click target's own tooltip,
    // and the name of a way to another scene. A source without a text passes on to the next.
    bool haveText = false;
    if (clickState().hoveredItem() != nullptr && clickState().hoveredItem()->name != nullptr) {
        // Item names are as long as the inventory list makes them: the key
        // is built whole.
        const char* itemName = clickState().hoveredItem()->name;
        const int32_t state = plusItemState(clickState().hoveredItem());
        std::string key;
        if (state >= 0) {
            char suffix[16];
            // States count from 0 in the item and from 1 in the keys: an item "lamp" in state 0
            // asks for "inventory_lamp_s01".
            std::snprintf(suffix, sizeof suffix, "_s%.2d", static_cast<int>(state + 1));
            key = std::string("inventory_") + itemName + suffix;
        } else if (clickState().hoveredItem()->kind == 2) {
            key = std::string("inventory_iho_") + itemName;
        } else {
            key = std::string("inventory_") + itemName;
        }
        haveText = localizedText(m_core, key.c_str(), text, sizeof text);
    }
    if (!haveText) {
        ESceneElement* target = findClickTarget();
        if (target != nullptr && target->tooltip != nullptr && target->tooltip[0] != '\0' &&
            roundToInt(target->tooltipActive.numberOr(0.0f)) > 0) {
            // The tooltip is tried as a localization key first; without a match it is shown as
            // written.
            if (!localizedText(m_core, target->tooltip, text, sizeof text))
                copyWholeCharacters(text, sizeof text, target->tooltip);
            haveText = true;
        }
    }
    if (!haveText) {
        ESceneElement* target = clickState().targets().gotoHover != nullptr ? clickState().targets().gotoHover
                                                                            : clickState().targets().lookHover;
        // A way to another scene is named by the element's own localized
        // name, not by the scene it leads to.
        if (destinationOf(target) != nullptr && target->name != nullptr)
            haveText = localizedText(m_core, target->name, text, sizeof text);
    }

    // The system cursor, or the pointer's picture.
    EValue* hardware = m_systemScene != nullptr ? m_systemScene->existingVariable("##hardware_cursor") : nullptr;
    if (hardware != nullptr && roundToInt(hardware->numberOr(0.0f)) != 0) {
        const KCursorFile* cursor = cursorForShape(shape);
        // A cursor that could not be set is not recorded, so the next draw tries again.
        if (cursor != nullptr && cursor != shownCursor && showSystemCursor(*cursor))
            shownCursor = cursor;
    } else {
        // The system cursor is reset once on the way back to the drawn pointer, not in each draw.
        if (shownCursor != nullptr) {
            resetSystemCursor();
            shownCursor = nullptr;
        }
        if (pointersPicture != nullptr && shape >= 0 && shape < kPointerShapes) {
            ESceneElement* light = pointerLightElements[shape];
            // The light shows while it belongs to the present shape and its picture has not run
            // out; changing the shape ends it early.
            const bool lit =
                m_pointer.litShape() == shape && light != nullptr && light->currentTime < lightLength(light);
            if (!lit)
                m_pointer.endLight();
            ESceneElement* element = lit ? light : pointerElements[shape];
            HoFrameRect source;
            HoTexture* picture = elementFrame(element, source);
            if (picture != nullptr) {
                const float w = element->absolute.width.numberOr(0.0f);
                const float h = element->absolute.height.numberOr(0.0f);
                // The pivot marks the point of the picture that lies on the pointer position;
                // without one the picture is centred.
                const float left = px - element->absolute.pivotX.numberOr(0.5f) * w;
                const float top = py - element->absolute.pivotY.numberOr(0.5f) * h;
                drawRect(picture, source, left, top, left + w, top + h, 1.0f, 1.0f, 1.0f, opacity);
            } else {
                // Without an element picture the shape is cut from a sheet of 4 by 4 cells,
                // counted row by row. Shape 6 is column 2, row 1, so on a 256 by 256 sheet its
                // cell starts at (128, 64).
                const float w = pointersPicture->width() * 0.25f;
                const float h = pointersPicture->height() * 0.25f;
                HoFrameRect cell;
                cell.x1 = float(shape % 4) * w;
                cell.y1 = float(shape / 4) * h;
                cell.x2 = cell.x1 + w;
                cell.y2 = cell.y1 + h;
                drawRect(pointersPicture, cell, px - w * 0.5f, py - h * 0.5f, px + w * 0.5f, py + h * 0.5f, 1.0f,
                         1.0f, 1.0f, opacity);
            }
        }
    }
    if (m_core != nullptr)
        m_core->flushBatch();

    // The tooltip's state.
    if (haveText && text[0] != '\0') {
        // A new text tells the scripts which item it names before it types.
        if (m_pointer.isNewTooltip(text) && clickState().hoveredItem() != nullptr &&
            inventoryEvents.hoverInventoryItem != nullptr) {
            const EValue item = EValue::makeObject(clickState().hoveredItem(), vtInventoryItem);
            inventoryEvents.hoverInventoryItem->callWithArgument(&item);
        }
        m_pointer.showTooltip(text);
    } else {
        m_pointer.hideTooltip();
    }
    // Draws the text kept in m_pointer, not the local one, because during the fade-out there is no
    // new text and the old one must stay visible.
    if (m_pointer.tooltipShown() || m_pointer.tooltipFade() > 0)
        drawPointerTooltip(px, py, m_pointer.tooltipText(), configNumber(this, "pointer.tooltip.offset_x", 40.0f),
                           configNumber(this, "pointer.tooltip.offset_y", 20.0f), m_pointer.tooltipTyping(),
                           m_pointer.tooltipFade());
}

void HoContent::drawPointerTooltip(float px, float py, const char* text, float offsetX, float offsetY,
                                   int32_t typing, int32_t fade)
{
    KTextFace* face = m_core != nullptr ? m_core->getFont(configInteger(this, "hud.tooltip.font", 0)) : nullptr;
    if (face == nullptr || text == nullptr)
        return;
    const int encoding = face->getDefaultEncoding();
    // The whole text is converted for measuring, so the plane's size does not depend on how much
    // has been typed.
    const KConvertedText converted = convertUtf8ToEncoding(text, encoding);
    if (converted.data() == nullptr || converted.lengthInUnits() == 0)
        return;

    const float w = face->getStringWidth(converted.data(), 0.0f, 1.0f, encoding) / textScale;
    const float h = configNumber(this, "tooltip.plane.height", 22.0f);
    const float fontHeight = float(face->getHeight()) / textScale;
    // Near the right and bottom edges the tooltip stops following the pointer. With a wide width
    // of 1366, an offset of 171 and a text 100 wide, x goes no further than 908.
    const float x = std::min(px + offsetX, screenMetrics.wideWidth - 2.0f * screenMetrics.offsetX - w - 16.0f);
    const float y = std::min(py + offsetY, screenMetrics.screenHeight - screenMetrics.offsetY - fontHeight - 6.0f);
    const float o = tooltipOpacity(float(typing), float(fade));

    // Gives the current scene's scripts the measured size; the width is that of the full text.
    setSceneNumber(getCurrentScene(), "#tooltip_plane_w", w);
    setSceneNumber(getCurrentScene(), "#tooltip_plane_h", h);

    float plane[4];
    planeColour(this, configNumber(this, "tooltip.portal.custom.color", 0.0f) != 0.0f, o, plane);
    // Type 0 draws the plane at full width at once. Type 1 lets it grow with the opacity: at 0.4 a
    // text 100 wide has its back end at x + 46.
    const int32_t type = configInteger(this, "tooltip_type", 0);
    if (type == 0)
        drawPlane(tooltipPictures[kPointerTooltipSet], x, y, h, x + w + 6.0f, plane);
    else if (type == 1)
        drawPlane(tooltipPictures[kPointerTooltipSet], x, y, h, x + o * w + 6.0f, plane);
    if (m_core != nullptr)
        m_core->flushBatch();

    // Other types show the text typed as type 0 does, without a plane.
    float steps = float(typing);
    // Scaling by the opacity keeps the typing in pace with the growing plane. Once the tooltip is
    // hidden the fade count takes over, so the text shrinks again as that count runs down.
    if (type == 1)
        steps = o * float(m_pointer.tooltipShown() ? typing : fade);
    const KConvertedText typed = convertUtf8PrefixToEncoding(text, typedCharacters(this, text, steps), encoding);
    // At the start of the typing no character is due yet, so the plane can appear before its text.
    if (typed.data() == nullptr || typed.lengthInUnits() == 0)
        return;
    float colour[4];
    textColour(this, o, colour);
    m_core->drawText(face, typed.data(), x, y, colour);
}

// Uses the item name kept with the timer and the typing steps.
void HoContent::drawItemTooltip() { drawItemTooltip(m_pointer.itemTooltipName()); }

void HoContent::drawItemTooltip(const char* itemName)
{
    // Timer and typing steps come from m_pointer whatever name is passed, so a different name
    // shares the timing of the stored tooltip.
    if (!(m_pointer.itemTooltipTimer() > 0.0f) || itemName == nullptr || m_core == nullptr)
        return;
    KTextFace* face = m_core->getFont(configInteger(this, "hud.tooltip.font", 0));
    const std::string key = std::string("inventory_") + itemName;
    char text[kTooltipTextSize];
    if (face == nullptr || !localizedText(m_core, key.c_str(), text, sizeof text))
        return;
    // The tooltip is placed by the item's own position, so it is dropped when the content has no
    // item of that name.
    HoInventoryItem* item = findInventoryItem(itemName);
    if (item == nullptr)
        return;
    const int encoding = face->getDefaultEncoding();
    const KConvertedText converted = convertUtf8ToEncoding(text, encoding);
    if (converted.data() == nullptr || converted.lengthInUnits() == 0)
        return;

    const float w = face->getStringWidth(converted.data(), 0.0f, 1.0f, encoding) / textScale;
    const float h = configNumber(this, "tooltip.plane.height", 22.0f);
    const float x = item->x - screenMetrics.offsetX + configNumber(this, "item_tooltip.offset_x", 0.0f);
    const float y = item->y + configNumber(this, "item_tooltip.offset_y", 0.0f);
    // The timer serves as the countdown: the tooltip is opaque while plenty of it is left and
    // fades during its last steps.
    const float o = tooltipOpacity(float(m_pointer.itemTooltipTyping()), m_pointer.itemTooltipTimer());

    float plane[4];
    // Item tooltips pass false and so keep the ordinary plane colours whatever the portal setting
    // says.
    planeColour(this, false, o, plane);
    drawPlane(tooltipPictures[kItemTooltipSet], x, y, h, x + w + 6.0f, plane);
    m_core->flushBatch();

    // The typing follows the plain step count here; tooltip_type has no effect on item tooltips.
    const KConvertedText typed =
        convertUtf8PrefixToEncoding(text, typedCharacters(this, text, float(m_pointer.itemTooltipTyping())), encoding);
    if (typed.data() == nullptr || typed.lengthInUnits() == 0)
        return;
    float colour[4];
    textColour(this, o, colour);
    m_core->drawText(face, typed.data(), x, y, colour);
}

// ---- kinds of items with pieces or states ----

int32_t HoContent::plusItemState(HoInventoryItem* item) const
{
    // The kind is compared before the cast because the item arrives as its base class.
    const auto* plus = item != nullptr && item->kind == HoPlusInventoryItem::kKind
                           ? static_cast<const HoPlusInventoryItem*>(item)
                           : nullptr;
    // -1 stands for an item that is no plus item or has no states; drawPointer then builds the key
    // without a state suffix.
    return plus != nullptr && plus->states.count() > 0 ? plus->currentState : -1;
}

void HoContent::drawIhoItemPieces(HoInventoryItem* item, float x, float y, float scale)
{
    // The item draws its own pieces around the given centre, so the pointer code needs no
    // knowledge of how they are arranged.
    item->drawCarriedPieces(x, y, scale);
}
