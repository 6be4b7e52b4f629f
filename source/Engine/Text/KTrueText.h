#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Text/KTextFace.h"

class KGraphic;

// One glyph of a bitmap font: its rectangle in a page picture (right and
// bottom inclusive, pixels), how far the pen moves after it, and where it
// sits relative to the pen and the line's top.
struct KTrueTextGlyph {
    int32_t code = 0;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float advance = 0;
    int32_t page = 0;
    float xOffset = 0;
    float yOffset = 0;
};

// The bitmap-font text face: draws glyphs from up to 16 page pictures
// through the shared text batch (`textBatch`, made by the first face).
// Fonts are loaded into it by TrueTextLoader.
//
// A character the font lacks draws and measures as the font's first glyph;
// U+FEFF is skipped; a face that never read a descriptor skips everything.
// Main thread only.
class KTrueText : public KTextFace {
public:
    static constexpr int kPageCount = 16;
    static constexpr int kBlockBits = 11; // a glyph table covers 2048 code points
    static constexpr int kBlockSize = 1 << kBlockBits;

    KTrueText();
    // Deletes the pages, the glyph tables and the glyph records.
    ~KTrueText() override;

    // The glyph index of a code point; the missing-glyph index 0 when the
    // font lacks it; -1 for U+FEFF or when the face has no glyphs.
    int32_t findGlyph(uint32_t codePoint) const;

    int32_t getGlyphCount() const { return m_glyphCount; }
    // The glyph record at an index below getGlyphCount().
    const KTrueTextGlyph& getGlyph(int32_t index) const { return m_glyphs[index]; }
    // The number of glyph tables (runs of glyphs of one 2048-code block).
    int32_t getGlyphTableCount() const { return static_cast<int32_t>(m_blocks.size()); }
    // The picture of a page slot; null when empty or outside 0..15.
    KGraphic* getPage(int32_t page) const;
    float getSpaceWidth() const { return m_spaceWidth; }
    float getOpacity() const { return m_opacity; }
    int getAlphaMode() const { return m_alphaMode; }

    // ---- KTextFace ----
    int getDefaultEncoding() override;
    bool hasGlyph(uint32_t codePoint) override;
    int getHeight() override;
    float getStringWidth(const char* text, float spacing, float scale, int encoding = -1) override;
    float getCharactersWidth(const char* text, int32_t count, float spacing, float scale) override;
    float getCharacterWidth(uint32_t codePoint, float spacing) override;
    float reserved7(uint32_t codePoint) override;
    void setColor(float r, float g, float b, float a) override;
    void setBlitColor(float r, float g, float b, float a) override;
    void setOpacity(float opacity) override;
    void setAlphaMode(int mode) override;
    void drawStringOnQuad(const char* text, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, float spacing, int encoding, bool rotateGlyphs, bool centre, bool wrap) override;
    void drawNumberFromLeft(int32_t number, int32_t x, int32_t y, float spacing) override;
    void drawStringFromLeft(const char* text, int32_t x, int32_t y, float spacing, int encoding = -1) override;
    void drawNumberFromRight(int32_t number, int32_t x, int32_t y, float spacing) override;
    void drawStringFromRight(const char* text, int32_t x, int32_t y, float spacing) override;
    void drawNumberCentered(int32_t number, int32_t x1, int32_t x2, int32_t y, float spacing) override;
    void drawStringCentered(const char* text, int32_t x1, int32_t x2, int32_t y, float spacing) override;
    void drawTextBox(const char* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                     float spacing, int32_t caretIndex, KTextCaretCallback callback, void* userData,
                     int encoding = -1) override;
    bool getCharacterPosition(const char* text, int32_t x, int32_t y, int32_t dx, float spacing, int32_t index,
                              int32_t& left, int32_t& right, int encoding = -1) override;
    int32_t getCharacterAt(const char* text, int32_t x, int32_t y, int32_t dx, float spacing, int32_t px,
                           bool clamp, int encoding = -1) override;
    void drawNumberFromLeftF(int32_t number, float x, float y, float spacing, float scale) override;
    void drawStringFromLeftF(const char* text, float x, float y, float spacing, float scale,
                             int encoding = -1) override;
    void drawNumberFromRightF(int32_t number, float x, float y, float spacing) override;
    void drawStringFromRightF(const char* text, float x, float y, float spacing) override;
    void drawNumberCenteredF(int32_t number, float x1, float x2, float y, float spacing) override;
    void drawStringCenteredF(const char* text, float x1, float x2, float y, float spacing) override;
    void drawTextBoxF(const char* text, float x1, float y1, float x2, float y2, float dx, float dy, float spacing,
                      int32_t caretIndex, KTextCaretCallback callback, void* userData, int encoding = -1) override;
    bool getCharacterPositionF(const char* text, float x, float y, float dx, float spacing, int32_t index,
                               float& left, float& right, int encoding = -1) override;
    int32_t getCharacterAtF(const char* text, float x, float y, float dx, float spacing, float px, bool clamp,
                            int encoding = -1) override;
    bool hasCharacter(uint32_t codePoint) override;
    float getLineSpacing() override;
    void setLineSpacing(float lineSpacing) override;
    void setSpaceWidth(float spaceWidth) override;
    void drawMultiline(const char* text, int32_t shownCharacters, float left, float right, float top, int mode,
                       float spacing, float lineHeight) override;
    void drawMultiline2(const char* text, int32_t shownCharacters, float left, float right, float top, int mode,
                        float spacing, float lineHeight) override;
    int32_t getMultilineWidth(const char* text, int32_t shownCharacters, int32_t left, int32_t right, int32_t top,
                              int mode, float spacing, float lineHeight) override;
    int32_t getMultilineHeight(const char* text, int32_t shownCharacters, int32_t left, int32_t right, int32_t top,
                               int mode, float spacing, float lineHeight) override;
    void drawMultilineRange(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, int mode, int32_t dx, int32_t dy, float spacing, int32_t caretIndex,
                            KTextCaretCallback callback, void* userData, float lineHeight) override;
    bool getMultilineCharacterRect(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2, int mode, int32_t dx, int32_t dy, float spacing, int32_t index,
                                   int32_t& left, int32_t& top, int32_t& right, int32_t& bottom,
                                   float lineHeight) override;
    int32_t getMultilineCharacterAt(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2, int mode, int32_t dx, int32_t dy, float spacing, int32_t px,
                                    int32_t py, float lineHeight) override;

private:
    friend class TrueTextLoader;
    struct LayoutRequest;

    // The glyph of a code point, or null when the character is skipped.
    const KTrueTextGlyph* glyphFor(uint32_t codePoint) const
    {
        int32_t index = findGlyph(codePoint);
        return index >= 0 ? &m_glyphs[index] : nullptr;
    }
    // Ends the batch open on another page and begins one on `page`. A page
    // outside 0..15 or an empty slot begins nothing, so its glyphs are not
    // drawn.
    void switchPage(int32_t page, int32_t& openPage, bool& open);
    static void endOpenBatch(bool& open);
    void drawRightAligned(const char* text, float x, float y, float spacing);
    template <class Number>
    void drawTextBoxImpl(const char* text, Number x1, Number y1, Number x2, Number y2, Number dx, Number dy,
                         float spacing, int32_t caretIndex, KTextCaretCallback callback, void* userData,
                         int encoding);
    float layout(LayoutRequest& request);
    // The integer part of a measure, held within the 32-bit range (NaN gives
    // 0): measures grow with the caller's text, spacing and line height, and
    // an integer result must never wrap.
    static int32_t toPixels(double value);

    float m_color[4] = {1, 1, 1, 1};
    float m_opacity = 1;
    int m_alphaMode = 1;
    float m_spaceWidth = 0;
    float m_lineSpacing = 0;
    int32_t m_lineHeight = 0;
    KGraphic* m_pages[kPageCount] = {};

    // Glyph records in file order; the record after the last has code 0.
    std::unique_ptr<KTrueTextGlyph[]> m_glyphs;
    int32_t m_glyphCount = 0;
    // Glyph tables: m_blocks[i] is the block (code >> 11) of m_tables[i];
    // a table entry is glyph index + 1, 0 for none.
    std::vector<int32_t> m_blocks;
    std::vector<std::unique_ptr<int32_t[]>> m_tables;
};
