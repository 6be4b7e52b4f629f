/*
 * Edits one line of text from window events and reports the changes to the scene's script.
 * handleEvent alters the buffer and caret at once but only raises `changed` and `validated`;
 * update clears them later and calls the script functions, so several keys between two steps make
 * one call. `length` and `textWidth` are derived from the buffer, so an edit has to be followed by
 * measure. Drawing and mouse hits use the same box, margin and spacing, so that a click finds the
 * character seen there.
 */
#include "Scenes/HoTextEdit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Window/KWindowEvent.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

// Engine key codes of the keys the field reacts to.
constexpr int32_t kKeyLeft = 0;
constexpr int32_t kKeyRight = 3;
constexpr int32_t kKeyBackspace = 22;
constexpr int32_t kKeyDelete = 95;

constexpr uint32_t kLineFeed = 10;
constexpr uint32_t kReturn = 13;

bool isAsciiLetterOrDigit(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// UTF-8 bytes after a character's first have the form 10xxxxxx: in é (C3 A9), A9 & C0 is 80.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void HoTextEdit::init()
{
    element = nullptr;
    std::memset(text, 0, sizeof text);
    active = true;
    focused = false;
    length = 0;
    maxLength = kDefaultMaxLength;
    textWidth = 0.0f;
    caret = 0;
    blink = 1;
    alphanumericOnly = false;
    changed = false;
    validated = false;
    left = right = top = bottom = 0.0f;
    font = 0;
    colorR = colorG = colorB = 1.0f;
    textScale.clear();
    centered = false;
    m_pendingHighSurrogate = 0;
}

KTextFace* HoTextEdit::face() const
{
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getFont(font) : nullptr;
}

// The buffer is not converted when `font` changes, so the font has to be in place before text is
// set.
int HoTextEdit::encoding() const
{
    KTextFace* f = face();
    return f != nullptr ? resolveTextEncoding(f->getDefaultEncoding()) : kTextEncodingUtf8;
}

void HoTextEdit::syncWithElement()
{
    if (element == nullptr)
        return;
    // The element's position is its centre: x 200 with width 120 gives left 140 and right 260.
    const float w = element->absolute.width.numberOr(0.0f);
    const float h = element->absolute.height.numberOr(0.0f);
    left = element->absolute.x.numberOr(0.0f) - w / 2.0f;
    top = element->absolute.y.numberOr(0.0f) - h / 2.0f;
    right = left + w;
    bottom = top + h;
    font = element->fontIndex;
    colorR = element->textColorR.numberOr(1.0f);
    colorG = element->textColorG.numberOr(1.0f);
    colorB = element->textColorB.numberOr(1.0f);
    textScale = element->vspace;
    centered = element->textCentred;
}

void HoTextEdit::measure()
{
    const int enc = encoding();
    length = countCharacters(text, enc);
    KTextFace* f = face();
    // `::textScale` is the global scale, not this field's `textScale`, which holds the spacing. A
    // scale of 0 or less counts as 1.
    const float scale = ::textScale > 0.0f ? ::textScale : 1.0f;
    textWidth = f != nullptr ? f->getStringWidth(text, 0.0f, 1.0f, enc) / scale : 0.0f;
}

// Clears the buffer before reading, so `utf8` must not point into `text`.
void HoTextEdit::setText(const char* utf8)
{
    const int enc = encoding();
    const int unit = textEncodingUnitSize(enc);
    std::memset(text, 0, sizeof text);
    if (utf8 != nullptr && unit > 0) {
        // Whole characters only, up to the field's length and the buffer's
        // room with the terminator: a cut never splits a character.
        int32_t read = 0;
        int32_t written = 0;
        int32_t count = 0;
        while (count < maxLength) {
            const uint32_t c = decodeCharacter(kTextEncodingUtf8, utf8, read, true);
            if (c == 0)
                break;
            alignas(4) char scratch[8];
            int32_t units = 0;
            encodeCharacter(scratch, units, c, enc);
            const int32_t bytes = units * unit;
            // One unit is kept for the terminator: 253 one-byte units fit, or 126 two-byte units.
            // At the default maxLength of 255 this limit is reached first. A character that
            // encodes to nothing ends the copy.
            if ((written + units) * unit + unit > kTextBytes || bytes == 0)
                break;
            std::memcpy(text + written * unit, scratch, static_cast<size_t>(bytes));
            written += units;
            ++count;
        }
    }
    measure();
    caret = length;
}

void HoTextEdit::textUtf8(char* out, int32_t outBytes) const
{
    if (out == nullptr || outBytes <= 0)
        return;
    const int enc = encoding();
    int32_t read = 0;
    int32_t written = 0;
    for (;;) {
        const uint32_t c = decodeCharacter(enc, text, read, true);
        if (c == 0 || read > kTextBytes + 2)
            break;
        char scratch[8];
        int32_t units = 0;
        encodeCharacter(scratch, units, c, kTextEncodingUtf8);
        // The `>=` leaves a byte for the terminator: with room for 4 and "ab" written, a two-byte
        // character is left out and the result is "ab".
        if (written + units >= outBytes)
            break;
        std::memcpy(out + written, scratch, static_cast<size_t>(units));
        written += units;
    }
    out[written] = '\0';
}

void HoTextEdit::update()
{
    // A click on the element focuses the field; a click elsewhere takes the
    // focus from the active scene's field.
    HoScenePlayer* content = element != nullptr && element->scene != nullptr ? element->scene->player() : nullptr;
    if (content != nullptr && content->clickState().pressedThisTick()) {
        if (content->clickState().targets().clickTarget == element) {
            focused = true;
            // Restarts the blink so that the caret shows at once.
            blink = 1;
        } else if (element->scene == content->getActiveScene() && element->scene->findActiveTextEntry() == element) {
            focused = false;
        }
    }
    syncWithElement();
    if (focused && element != nullptr)
        element->hoverGlow = 1.0f;
    // Runs from 0 to 100, which is 101 steps: drawCaret shows the bar for 0 to 49 and hides it for
    // 50 to 100.
    if (++blink > kBlinkCycle)
        blink = 0;

    HoScene* scene = element != nullptr ? element->scene : nullptr;
    HoScriptContext* script = scene != nullptr ? scene->scriptContext : nullptr;
    if (changed) {
        // Cleared before the script runs, so a change flagged during the call is reported in the
        // next step. Without a script the report is dropped.
        changed = false;
        if (script != nullptr && element->name != nullptr) {
            char utf8[kTextBytes * 2 + 8];
            textUtf8(utf8, sizeof utf8);
            const char* now = internName(utf8);

            std::string variableName = std::string("#") + element->name;
            HoScriptVariable* own = script->getVariable(variableName.c_str());
            EValue* variable = own != nullptr ? own->value : nullptr;
            // Has to be read before setText below replaces it with the new text.
            const char* previous = variable != nullptr && variable->isText() ? variable->payload.text : nullptr;
            if (variable != nullptr)
                variable->setText(now);

            HoScriptFunction* function = script->getFunction(internName("text_changed"));
            if (EValue* first = function->formalParameterValue(1))
                first->setText(now);
            if (EValue* second = function->formalParameterValue(2))
                second->setText(previous);
            if (EValue* third = function->formalParameterValue(3)) {
                const size_t before = previous != nullptr ? std::strlen(previous) : 0;
                const size_t after = std::strlen(now);
                // A shorter text passes the difference in bytes, so removing é gives -2. Otherwise
                // the script gets the tail past the old length: "ab" grown to "abc" gives "c", and
                // an equal length gives an empty text.
                if (after < before) {
                    third->setNumber(static_cast<float>(after) - static_cast<float>(before));
                } else {
                    // The bytes past the old length; an offset inside a
                    // character moves back to that character's start, so the
                    // script never sees a broken UTF-8 sequence.
                    size_t from = before;
                    while (from > 0 && from < after && isContinuationByte(now[from]))
                        --from;
                    third->setText(internName(now + from));
                }
            }
            function->call(false, nullptr);
        }
    }
    // Comes after the change report, so when typing and Return fall in the same step the script's
    // variable is already up to date.
    if (validated) {
        validated = false;
        if (script != nullptr)
            script->getFunction(internName("text_validated"))->call(true, nullptr);
    }
}

bool HoTextEdit::insertTyped(uint32_t codePoint)
{
    if (length >= maxLength)
        return false;
    const int enc = encoding();
    const int32_t before = textLengthInUnits(text, enc);
    // Refuses, whole, a character that would not fit the buffer.
    insertCharacter(enc, text, caret, codePoint);
    if (textLengthInUnits(text, enc) == before)
        return false;
    // measure raises `length` before the caret moves, which keeps the caret within 0..length.
    measure();
    ++caret;
    changed = true;
    return true;
}

// Does not look at `focused`: choosing the field that gets the event is up to the caller. Text
// arrives as character events, while caret moves and deletions come from key codes.
bool HoTextEdit::handleEvent(const KWindowEvent* event)
{
    KTextFace* f = face();
    if (event == nullptr || f == nullptr || !active)
        return true;
    const int enc = encoding();
    switch (event->type) {
    case K_EVENT_WCHAR: {
        // One UTF-16 unit per event: a pair arrives as two events.
        uint32_t c = static_cast<uint32_t>(event->charCode) & 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF) {
            m_pendingHighSurrogate = c;
            return true;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (m_pendingHighSurrogate == 0)
                return true;
            // In hex, D83D then DE00 gives 10000 + (3D << 10) + 200 = 1F600.
            c = 0x10000 + ((m_pendingHighSurrogate - 0xD800) << 10) + (c - 0xDC00);
        }
        // A first half followed by an ordinary character is forgotten here.
        m_pendingHighSurrogate = 0;
        // Other control characters are dropped, so a Backspace arriving as character 8 does
        // nothing here; its key event below does the deleting.
        if (c != kLineFeed && c != kReturn && c <= 31)
            return true;
        if (c == 127 || (c >= 0xE000 && c <= 0xF8FF))
            return true;
        // The exact glyph: the face's missing-glyph stand-in would let every
        // unknown character through.
        if (c > 31 && !f->hasGlyph(c))
            return true;
        // Of the two line ends only 13 passes this filter; a line feed validates only a field
        // without it.
        if (alphanumericOnly && c != kReturn && !isAsciiLetterOrDigit(c))
            return true;
        if (c == kLineFeed || c == kReturn) {
            logMessage("RETURN KEY");
            validated = true;
        } else {
            insertTyped(c);
        }
        break;
    }
    case K_EVENT_KEYDOWN:
        switch (event->keyCode) {
        case kKeyLeft:
            if (caret > 0)
                --caret;
            break;
        case kKeyRight:
            if (caret < length)
                ++caret;
            break;
        case kKeyBackspace:
            if (caret > 0) {
                // Stepping back first makes the deletion hit the character before the caret;
                // Delete below uses the caret as it stands.
                --caret;
                deleteCharacter(enc, text, caret);
                measure();
                changed = true;
            }
            break;
        case kKeyDelete:
            deleteCharacter(enc, text, caret);
            measure();
            changed = true;
            break;
        default:
            break;
        }
        break;
    case K_EVENT_MOUSEDOWN:
    case K_EVENT_TOUCH: {
        const bool mouse = event->type == K_EVENT_MOUSEDOWN;
        if (mouse ? event->button != 1 : event->touchIndex != 0)
            break;
        KVector2 point(static_cast<float>(mouse ? event->x : event->touchX),
                       static_cast<float>(mouse ? event->y : event->touchY));
        // The box is in scene coordinates, so the point has to be converted before the hit test.
        if (element != nullptr && element->scene != nullptr)
            point = element->scene->screenToScene(point);
        const int32_t at =
            f->getCharacterAtF(text, left, top, margin(), textScale.numberOr(0.0f), point.x, false, enc);
        // A negative result leaves the caret alone, and one past the end is cut to `length`. Focus
        // is decided in update, from the click state.
        if (at >= 0)
            caret = at < length ? at : length;
        break;
    }
    default:
        break;
    }
    return true;
}

// Centring is added to the margin, not used in its place: a box 200 wide, text 80 wide and margin
// 10 give 70. Wider text can make it negative: 260 gives -20. Relies on `textWidth` from the last
// measure.
float HoTextEdit::margin() const
{
    float b = kDefaultMargin;
    if (element != nullptr) {
        ENamedValue* own = element->getCustomProperty("text_margin", false);
        if (own != nullptr && own->value.isNumber())
            b = own->value.payload.number;
    }
    if (centered)
        b += (right - left - textWidth) / 2.0f;
    return b;
}

void HoTextEdit::draw(float alpha)
{
    KTextFace* f = face();
    if (!active || f == nullptr)
        return;
    // The text goes straight to the window: the pictures batched before it
    // (the page the field lies on) are drawn first.
    if (HoEngine* core = HoEngine::current())
        core->flushBatch();
    const float scale = ::textScale > 0.0f ? ::textScale : 1.0f;
    // Centres the line vertically: a box 40 high and a font height of 24 at scale 2 give 20 - 6 =
    // 14.
    const float dy = (bottom - top) / 2.0f - (static_cast<float>(f->getHeight()) / scale) / 2.0f;
    f->setColor(colorR, colorG, colorB, alpha);
    drawTextWithCaret(f, text, left, top, right, bottom, margin(), dy, textScale.numberOr(0.0f),
                      focused ? caret : -1, &HoTextEdit::drawCaret, this);
    // The face is fetched from the engine by number, not owned by the field, so its colour is put
    // back to white for whatever draws with it next.
    f->setColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void HoTextEdit::drawCaret(KTextFace*, void* userData, int phase, float left, float top, float, float bottom)
{
    auto* field = static_cast<HoTextEdit*>(userData);
    if (field == nullptr || phase != 0 || field->blink > kBlinkCycle / 2 - 1)
        return;
    HoScenePlayer* content = field->element != nullptr && field->element->scene != nullptr
                             ? field->element->scene->player()
                             : nullptr;
    // Without the white picture no caret is drawn; the text does not depend on it.
    KGraphic* white =
        content != nullptr && content->whitePicture != nullptr ? content->whitePicture->surface() : nullptr;
    if (white == nullptr)
        return;
    // A bar two pixels wide at the left edge of the caret's character.
    white->setBlendingFactors(4, 5);
    // The bar takes the text's colour but full opacity, whatever alpha draw was given.
    white->fillRect(left, top, left + 2.0f, bottom, field->colorR, field->colorG, field->colorB, 1.0f);
}
