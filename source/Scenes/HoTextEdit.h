#pragma once

// A one-line text-entry field attached to a scene element (profile names and
// the like). The element owns it (ESceneElement::textEdit) and steps and
// draws it; the game hands it the window's character, key and mouse events
// while it is the active scene's active field (HoScene::findActiveTextEntry).
//
// The text is kept in the font's encoding, in a fixed buffer that never holds
// more than kTextBytes bytes with its terminator and never more than
// `maxLength` characters; a character that does not fit whole is refused and
// a longer text given to setText is cut after its last whole character.
// Scripts see the text in UTF-8: the scene variable "#" + element name and
// the script functions "text_changed" (new text, previous text, what changed)
// and "text_validated" (Return typed).
//
// Main thread only.

#include <cstdint>

#include "Framework/EValue.h"

class ESceneElement;
class KTextFace;
struct KWindowEvent;

class HoTextEdit {
public:
    // Room of the text buffer in bytes, terminator included; typed or set
    // text never goes beyond it.
    static constexpr int32_t kTextBytes = 254;
    // Characters a field accepts unless it is a "KUIEdit_" field.
    static constexpr int32_t kDefaultMaxLength = 255;
    // Characters and filter of the fields made for "KUIEdit_" elements.
    static constexpr int32_t kEditElementMaxLength = 12;
    // The x margin of the text in its box when the element names none.
    static constexpr float kDefaultMargin = 10.0f;
    // Ticks of one caret blink cycle (shown while blink <= 49).
    static constexpr int32_t kBlinkCycle = 100;

    HoTextEdit() { init(); }

    // No element, empty text, active, not focused, maxLength 255, blink 1,
    // no filter, empty box, white text.
    void init();
    // The box from the element's "abs_x", "abs_y", "w", "h"; font, text
    // colour, spacing and centring from its text settings. Needs `element`.
    void syncWithElement();
    // Replaces the text (UTF-8; null empties it), cut to what the field
    // holds; the caret goes to its end. Raises no script event.
    void setText(const char* utf8);
    // Once per logic step from the element's tick: sync, blink, and the
    // script events of what input changed since the last step.
    void update();
    // One window event (character 50, key down 6, mouse down 3, touch 100);
    // only while the font exists and the field is active. Always true: the
    // field takes every event it is given.
    bool handleEvent(const KWindowEvent* event);
    // Draws the text with its caret (while focused) at an opacity 0..1.
    void draw(float alpha);
    // The caret callback of the text drawing (userData is the field): draws
    // the caret bar before the caret's character, in view pixels, with the
    // content's "white" picture.
    static void drawCaret(KTextFace* face, void* userData, int phase, float left, float top, float right,
                          float bottom);

    // The text in UTF-8 (a copy of the buffer, converted).
    void textUtf8(char* out, int32_t outBytes) const;
    // The encoding of the field's font (UTF-8 without a font).
    int encoding() const;
    // The field's font, or null.
    KTextFace* face() const;

    ESceneElement* element = nullptr;
    bool active = true;
    // In the font's encoding, zero-terminated; see kTextBytes. Two spare
    // bytes keep a 16-bit terminator inside the array.
    char text[kTextBytes + 2] = {};
    bool focused = false;
    // Characters of `text`.
    int32_t length = 0;
    int32_t maxLength = kDefaultMaxLength;
    float textWidth = 0.0f;
    // Caret position in characters (0..length).
    int32_t caret = 0;
    int32_t blink = 1;
    // Only digits, ASCII letters and Return are accepted.
    bool alphanumericOnly = false;
    bool changed = false;
    bool validated = false;
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    int32_t font = 0;
    float colorR = 1.0f;
    float colorG = 1.0f;
    float colorB = 1.0f;
    // The element's text spacing ("vspace"), passed where the text drawing
    // takes its spacing.
    EValue textScale;
    bool centered = false;

private:
    // Inserts one character at the caret when it passes the filters and
    // fits; true when the text changed.
    bool insertTyped(uint32_t codePoint);
    void measure();
    // The x margin of the text in the box (centring included).
    float margin() const;
    // The first half of a UTF-16 surrogate pair typed as two events.
    uint32_t m_pendingHighSurrogate = 0;
};
