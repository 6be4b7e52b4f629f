#pragma once

#include <cstdint>

#include "Engine/System/KObjectListable.h"
#include "Engine/Text/KTextEncoding.h"

class KTextFace;

// Called by the text-box operations around the character that holds the
// caret: phase 0 before its glyph is drawn, 1 after it, 2 after the whole
// line. The rectangle (left, top, right, bottom) is in view pixels. No batch
// is open during the call, so the callback may draw.
using KTextCaretCallback = void (*)(KTextFace* face, void* userData, int phase, float left, float top, float right,
                                    float bottom);

// The game's "localization.charset" setting (0 when absent), written by the
// core object at start. 1 lets multiline text and wrapped quad text break
// between any two characters (languages written without spaces).
extern int localizationCharset;

// Alignment modes of the multiline operations.
constexpr int kTextAlignLeft = 0;
constexpr int kTextAlignRight = 1;
constexpr int kTextAlignCentered = 2;
constexpr int kTextAlignJustified = 3;
constexpr int kTextAlignJustifiedAnywhere = 4;    // breaks at any character
constexpr int kTextAlignJustifiedKeepSpaces = 5;  // breaks anywhere, keeps spaces at breaks
constexpr int kTextAlignCenteredAnywhere = 6;     // centred, breaks at any character

// The engine's interface for drawing and measuring text.
//
// Texts are zero-terminated in their encoding (kTextEncoding*; -1 means
// `defaultTextEncoding`); texts in 16- or 32-bit encodings are passed as
// their bytes. A null text is an empty text. Widths and positions are view
// pixels; the y coordinate of a line is its top. "spacing" is added after
// every character. Character indexes count code points from 0, including
// characters the face skips. Integer coordinates are 32-bit.
//
// Main thread only: drawing shares one batch and the multiline layout one
// paragraph buffer.
class KTextFace : public KObjectBase {
public:
    ~KTextFace() override = default;

    virtual int getDefaultEncoding() = 0;
    // True when a glyph record has exactly that code.
    virtual bool hasGlyph(uint32_t codePoint) = 0;
    // The font's line height in pixels.
    virtual int getHeight() = 0;
    // Sum of advance + spacing over the characters, times scale; the space
    // width is not included.
    virtual float getStringWidth(const char* text, float spacing, float scale, int encoding = -1) = 0;
    // As getStringWidth over the first `count` characters (default encoding).
    virtual float getCharactersWidth(const char* text, int32_t count, float spacing, float scale) = 0;
    // advance + spacing; 0 for the code 0 or a skipped character.
    virtual float getCharacterWidth(uint32_t codePoint, float spacing) = 0;
    // Always 0.
    virtual float reserved7(uint32_t codePoint) = 0;
    // Colour of every page picture.
    virtual void setColor(float r, float g, float b, float a) = 0;
    virtual void setBlitColor(float r, float g, float b, float a) = 0;
    // Alpha of every glyph drawn by the rectangle-based operations.
    virtual void setOpacity(float opacity) = 0;
    virtual void setAlphaMode(int mode) = 0;
    // Text mapped onto the quadrilateral (x1, y1) top-left, (x2, y2)
    // top-right, (x3, y3) bottom-right, (x4, y4) bottom-left.
    virtual void drawStringOnQuad(const char* text, float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, float spacing, int encoding, bool rotateGlyphs, bool centre,
                                  bool wrap) = 0;
    virtual void drawNumberFromLeft(int32_t number, int32_t x, int32_t y, float spacing) = 0;
    virtual void drawStringFromLeft(const char* text, int32_t x, int32_t y, float spacing, int encoding = -1) = 0;
    // The text ends at x (default encoding).
    virtual void drawNumberFromRight(int32_t number, int32_t x, int32_t y, float spacing) = 0;
    virtual void drawStringFromRight(const char* text, int32_t x, int32_t y, float spacing) = 0;
    // Centred between x1 and x2 (default encoding).
    virtual void drawNumberCentered(int32_t number, int32_t x1, int32_t x2, int32_t y, float spacing) = 0;
    virtual void drawStringCentered(const char* text, int32_t x1, int32_t x2, int32_t y, float spacing) = 0;
    // One line clipped to the box (x1, y1)-(x2, y2), starting at (x1 + dx,
    // y1 + dy); the caret callback (may be null) brackets the character at
    // `caretIndex` (the character count: after the text).
    virtual void drawTextBox(const char* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                             int32_t dy, float spacing, int32_t caretIndex, KTextCaretCallback callback,
                             void* userData, int encoding = -1) = 0;
    // The span [left, right) of the character at `index` on a line starting
    // at x + dx (the character count: a space after the text). False, with
    // left = right = x, when the index is not reached.
    virtual bool getCharacterPosition(const char* text, int32_t x, int32_t y, int32_t dx, float spacing,
                                      int32_t index, int32_t& left, int32_t& right, int encoding = -1) = 0;
    // The index of the character under px on a line starting at x + dx;
    // with clamp, 0 left of the line and the character count right of it,
    // without clamp -1 outside.
    virtual int32_t getCharacterAt(const char* text, int32_t x, int32_t y, int32_t dx, float spacing, int32_t px,
                                   bool clamp, int encoding = -1) = 0;
    // Float forms: the pen is not rounded; `scale` multiplies each move.
    virtual void drawNumberFromLeftF(int32_t number, float x, float y, float spacing, float scale) = 0;
    virtual void drawStringFromLeftF(const char* text, float x, float y, float spacing, float scale,
                                     int encoding = -1) = 0;
    virtual void drawNumberFromRightF(int32_t number, float x, float y, float spacing) = 0;
    virtual void drawStringFromRightF(const char* text, float x, float y, float spacing) = 0;
    virtual void drawNumberCenteredF(int32_t number, float x1, float x2, float y, float spacing) = 0;
    virtual void drawStringCenteredF(const char* text, float x1, float x2, float y, float spacing) = 0;
    virtual void drawTextBoxF(const char* text, float x1, float y1, float x2, float y2, float dx, float dy,
                              float spacing, int32_t caretIndex, KTextCaretCallback callback, void* userData,
                              int encoding = -1) = 0;
    virtual bool getCharacterPositionF(const char* text, float x, float y, float dx, float spacing, int32_t index,
                                       float& left, float& right, int encoding = -1) = 0;
    virtual int32_t getCharacterAtF(const char* text, float x, float y, float dx, float spacing, float px,
                                    bool clamp, int encoding = -1) = 0;
    // True when the code point resolves to a glyph (the font's own, or the
    // missing-glyph stand-in).
    virtual bool hasCharacter(uint32_t codePoint) = 0;
    virtual float getLineSpacing() = 0;
    // The gap in pixels between lines of multiline text.
    virtual void setLineSpacing(float lineSpacing) = 0;
    // Extra width after every space when drawing and in hit queries. Every
    // multiline operation leaves it at 0.
    virtual void setSpaceWidth(float spaceWidth) = 0;

    // Multiline text between left and right from top. `shownCharacters`
    // reveals the text character by character (-1: all). A negative
    // lineHeight means getHeight(). The text is read in the default encoding.
    virtual void drawMultiline(const char* text, int32_t shownCharacters, float left, float right, float top,
                               int mode, float spacing, float lineHeight) = 0;
    virtual void drawMultiline2(const char* text, int32_t shownCharacters, float left, float right, float top,
                                int mode, float spacing, float lineHeight) = 0;
    // The widest line's width, truncated.
    virtual int32_t getMultilineWidth(const char* text, int32_t shownCharacters, int32_t left, int32_t right,
                                      int32_t top, int mode, float spacing, float lineHeight) = 0;
    // The bottom of the last line minus top; 0 for a face without glyphs.
    virtual int32_t getMultilineHeight(const char* text, int32_t shownCharacters, int32_t left, int32_t right,
                                       int32_t top, int mode, float spacing, float lineHeight) = 0;
    // Multiline text clipped to the box (x1, y1)-(x2, y2) and scrolled by
    // (dx, dy), with a caret callback as drawTextBox.
    virtual void drawMultilineRange(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2, int mode, int32_t dx, int32_t dy, float spacing,
                                    int32_t caretIndex, KTextCaretCallback callback, void* userData,
                                    float lineHeight) = 0;
    // The rectangle of the character at `index`: left and right absolute,
    // top and bottom measured from the box's top. False when not found.
    virtual bool getMultilineCharacterRect(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1,
                                           int32_t x2, int32_t y2, int mode, int32_t dx, int32_t dy,
                                           float spacing, int32_t index, int32_t& left, int32_t& top,
                                           int32_t& right, int32_t& bottom, float lineHeight) = 0;
    // The index of the character at (px, py), or -1 when py is on no line's
    // row. px is a view coordinate; py is measured from the box's top (y1),
    // as the rectangles of getMultilineCharacterRect are.
    virtual int32_t getMultilineCharacterAt(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1,
                                            int32_t x2, int32_t y2, int mode, int32_t dx, int32_t dy,
                                            float spacing, int32_t px, int32_t py, float lineHeight) = 0;
};
