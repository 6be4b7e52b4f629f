/*
 * Draws, measures and hit-tests single lines of text in a bitmap font. The operations decode a
 * text character by character, resolve each code to a glyph record and move a pen by advance plus
 * spacing. Drawing sends glyph rectangles to the one batch that all faces share; the batch is
 * reopened when a glyph lies on another page picture, and each drawing loop ends it before
 * returning. Number, integer and centred forms mostly convert their arguments and hand over to a
 * few common loops. The hit queries have to move the pen as left-aligned drawing does, or carets
 * and clicks would miss the glyphs.
 */
#include "Engine/Text/KTrueText.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"

namespace {

constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kByteOrderMark = 0xFEFF;
constexpr int kTextBatchQuads = 200;
// Numbers are 32-bit on every platform the fonts are made for; the longest,
// -2147483648, takes 12 bytes with its terminator.
constexpr std::size_t kNumberBufferSize = 16;

// Rounds half up, as the integer drawing operations place glyphs.
float roundHalfUp(float value) { return std::floor(value + 0.5f); }

// A number as decimal text, for the length of a call.
class NumberText {
public:
    explicit NumberText(int32_t number) { std::snprintf(m_buffer, sizeof m_buffer, "%" PRId32, number); }
    const char* text() const { return m_buffer; }

private:
    char m_buffer[kNumberBufferSize];
};

} // namespace

KTrueText::KTrueText()
{
    // Only the first face creates the batch; later ones reuse it, which is why the destructor
    // leaves it alone. If creation gives null, faces still measure text, but switchPage never
    // opens a batch and nothing is drawn.
    if (!textBatch) {
        textBatch = createBatch();
        if (textBatch)
            textBatch->allocate(kTextBatchQuads);
    }
}

KTrueText::~KTrueText()
{
    // The face owns its page pictures, so a picture must not sit in two slots or be deleted
    // elsewhere. The glyph records and tables free themselves as members.
    for (int page = kPageCount - 1; page >= 0; --page) {
        delete m_pages[page];
        m_pages[page] = nullptr;
    }
}

int32_t KTrueText::findGlyph(uint32_t codePoint) const
{
    if (m_glyphCount <= 0 || codePoint == kByteOrderMark)
        return -1;
    const auto code = static_cast<int32_t>(codePoint);
    // The code splits into a block number and an offset within that block: 20013 gives block 9 and
    // offset 1581, since 9 * 2048 + 1581 = 20013.
    const int32_t block = code >> kBlockBits;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i] == block) {
            // Entries are stored one too high so that 0 can mean no glyph. After the subtraction
            // that becomes -1, which is turned into glyph 0, the same result as for a block
            // without a table.
            const int32_t entry = m_tables[i][code & (kBlockSize - 1)] - 1;
            return entry >= 0 ? entry : 0;
        }
    }
    return 0;
}

KGraphic* KTrueText::getPage(int32_t page) const
{
    return page >= 0 && page < kPageCount ? m_pages[page] : nullptr;
}

void KTrueText::switchPage(int32_t page, int32_t& openPage, bool& open)
{
    // openPage means something only while open is true, so callers may start it at 0 without page
    // 0 counting as already open.
    if (open && page == openPage)
        return;
    endOpenBatch(open);
    openPage = page;
    KGraphic* graphic = getPage(page);
    // When the page has no picture, open stays false after the previous batch was ended. Callers
    // must test it before each blit, and the next glyph tries again.
    if (graphic && textBatch) {
        textBatch->beginBatch(graphic);
        open = true;
    }
}

void KTrueText::endOpenBatch(bool& open)
{
    if (open && textBatch)
        textBatch->endBatch();
    open = false;
}

int KTrueText::getDefaultEncoding() { return defaultTextEncoding.load(); }

bool KTrueText::hasGlyph(uint32_t codePoint)
{
    // Searches the records themselves because findGlyph answers 0 both for the first glyph and for
    // a missing one, so it can't tell whether the font really has the code.
    for (int32_t i = 0; i < m_glyphCount; ++i)
        if (static_cast<uint32_t>(m_glyphs[i].code) == codePoint)
            return true;
    return false;
}

int KTrueText::getHeight() { return m_lineHeight; }

float KTrueText::getStringWidth(const char* text, float spacing, float scale, int encoding)
{
    if (!text)
        return 0;
    encoding = resolveTextEncoding(encoding);
    float width = 0;
    int32_t position = 0;
    while (uint32_t c = decodeCharacter(encoding, text, position)) {
        // Spacing also follows the last character: three glyphs of advance 10 with spacing 2
        // measure 36, not 34. Skipped characters add neither advance nor spacing.
        if (const KTrueTextGlyph* glyph = glyphFor(c))
            width += glyph->advance + spacing;
    }
    return width * scale;
}

float KTrueText::getCharactersWidth(const char* text, int32_t count, float spacing, float scale)
{
    if (!text || count <= 0)
        return 0;
    const int encoding = resolveTextEncoding(kTextEncodingDefault);
    float width = 0;
    int32_t position = 0;
    // A skipped character still uses up one of the count, in line with the character indexes of
    // the hit queries. A count beyond the end of the text measures the whole text.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = decodeCharacter(encoding, text, position);
        if (c == 0)
            break;
        if (const KTrueTextGlyph* glyph = glyphFor(c))
            width += glyph->advance + spacing;
    }
    return width * scale;
}

float KTrueText::getCharacterWidth(uint32_t codePoint, float spacing)
{
    if (codePoint == 0)
        return 0;
    const KTrueTextGlyph* glyph = glyphFor(codePoint);
    return glyph ? glyph->advance + spacing : 0;
}

float KTrueText::reserved7(uint32_t) { return 0; }

void KTrueText::setColor(float r, float g, float b, float a)
{
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
    // The colour lives in the page pictures, so it affects all later drawing from them, while
    // opacity is kept in the face and passed with each glyph.
    for (KGraphic* page : m_pages)
        if (page)
            page->setBlitColor(r, g, b, a);
}

void KTrueText::setBlitColor(float r, float g, float b, float a) { setColor(r, g, b, a); }

void KTrueText::setOpacity(float opacity) { m_opacity = opacity; }

void KTrueText::setAlphaMode(int mode)
{
    m_alphaMode = mode;
    for (KGraphic* page : m_pages)
        if (page)
            page->setAlphaMode(mode);
}

// Once the face has glyphs this is true for everything except U+FEFF, because missing characters
// resolve to glyph 0. Use hasGlyph to ask about the font's own characters.
bool KTrueText::hasCharacter(uint32_t codePoint) { return findGlyph(codePoint) >= 0; }
float KTrueText::getLineSpacing() { return m_lineSpacing; }
void KTrueText::setLineSpacing(float lineSpacing) { m_lineSpacing = lineSpacing; }
void KTrueText::setSpaceWidth(float spaceWidth) { m_spaceWidth = spaceWidth; }

// ---- single lines ----

void KTrueText::drawStringFromLeft(const char* text, int32_t x, int32_t y, float spacing, int encoding)
{
    if (!text)
        return;
    encoding = resolveTextEncoding(encoding);
    const auto top = static_cast<float>(y);
    float pen = static_cast<float>(x);
    int32_t openPage = 0;
    bool open = false;
    int32_t position = 0;
    while (uint32_t c = decodeCharacter(encoding, text, position)) {
        const KTrueTextGlyph* glyph = glyphFor(c);
        if (!glyph)
            continue;
        switchPage(glyph->page, openPage, open);
        // The inclusive right and bottom edges become exclusive ones by adding 1. Only the drawn
        // position is rounded; the pen keeps its fraction so errors don't add up. With advance
        // 10.5 from x = 0, glyphs land at 0, 11 and 21.
        if (open)
            textBatch->blitAlphaRectScaled(glyph->left, glyph->top, glyph->right + 1, glyph->bottom + 1,
                                           roundHalfUp(pen) + glyph->xOffset, top + glyph->yOffset, 1.0f,
                                           m_opacity, 0, 0);
        // The pen moves even if the glyph's page could not be opened, so the following glyphs keep
        // their places.
        pen += glyph->advance + spacing;
        if (c == kSpace)
            pen += m_spaceWidth;
    }
    endOpenBatch(open);
}

void KTrueText::drawStringFromLeftF(const char* text, float x, float y, float spacing, float scale, int encoding)
{
    if (!text)
        return;
    encoding = resolveTextEncoding(encoding);
    float pen = x;
    int32_t openPage = 0;
    bool open = false;
    int32_t position = 0;
    while (uint32_t c = decodeCharacter(encoding, text, position)) {
        const KTrueTextGlyph* glyph = glyphFor(c);
        if (!glyph)
            continue;
        switchPage(glyph->page, openPage, open);
        if (open)
            textBatch->blitAlphaRectScaled(glyph->left, glyph->top, glyph->right + 1, glyph->bottom + 1,
                                           pen + glyph->xOffset, y + glyph->yOffset, 1.0f, m_opacity, 0, 0);
        // Scale stretches the distance between glyphs only; the pictures and their offsets are
        // still drawn at size 1.
        pen += (glyph->advance + spacing) * scale;
        if (c == kSpace)
            pen += m_spaceWidth * scale;
    }
    endOpenBatch(open);
}

void KTrueText::drawRightAligned(const char* text, float x, float y, float spacing)
{
    if (!text)
        return;
    const int encoding = resolveTextEncoding(kTextEncodingDefault);
    const int32_t count = countCharacters(text, encoding);
    // Starts at the end of the text and decodes backwards, so the line can be placed without
    // measuring it first. The position counts encoding units while the loop counts characters, and
    // either one running out ends the loop.
    int32_t position = textLengthInUnits(text, encoding);
    float pen = x;
    int32_t openPage = 0;
    bool open = false;
    for (int32_t i = 0; i < count && position > 0; ++i) {
        const uint32_t c = decodeCharacter(encoding, text, position, false);
        const KTrueTextGlyph* glyph = glyphFor(c);
        if (!glyph)
            continue;
        // The pen moves before the glyph is drawn, so the last character's spacing lies between it
        // and x: with x = 100, advance 10 and spacing 2 it starts at 88.
        pen -= glyph->advance + spacing;
        switchPage(glyph->page, openPage, open);
        if (open)
            textBatch->blitAlphaRectScaled(glyph->left, glyph->top, glyph->right + 1, glyph->bottom + 1,
                                           roundHalfUp(pen) + glyph->xOffset, y + glyph->yOffset, 1.0f,
                                           m_opacity, 0, 0);
    }
    endOpenBatch(open);
}

void KTrueText::drawStringFromRight(const char* text, int32_t x, int32_t y, float spacing)
{
    drawRightAligned(text, static_cast<float>(x), static_cast<float>(y), spacing);
}

void KTrueText::drawStringFromRightF(const char* text, float x, float y, float spacing)
{
    drawRightAligned(text, x, y, spacing);
}

void KTrueText::drawStringCentered(const char* text, int32_t x1, int32_t x2, int32_t y, float spacing)
{
    const int32_t width = toPixels(getStringWidth(text, spacing, 1.0f, kTextEncodingDefault));
    // Computed in 64 bits because x2 - x1 can exceed the 32-bit range. A span of 100 and a width
    // of 31 leave 69, so the text starts 34 after x1; a text wider than the span gives a negative
    // room and overhangs both sides.
    const int64_t room = static_cast<int64_t>(x2) - x1 - width;
    const int32_t left = toPixels(static_cast<double>(x1 + room / 2));
    drawStringFromLeft(text, left, y, spacing, kTextEncodingDefault);
}

void KTrueText::drawStringCenteredF(const char* text, float x1, float x2, float y, float spacing)
{
    const float width = getStringWidth(text, spacing, 1.0f, kTextEncodingDefault);
    drawStringFromLeftF(text, x1 + (x2 - x1 - width) * 0.5f, y, spacing, 1.0f, kTextEncodingDefault);
}

// ---- numbers ----

void KTrueText::drawNumberFromLeft(int32_t number, int32_t x, int32_t y, float spacing)
{
    // The temporary NumberText lives until the end of this full statement, so its buffer stays
    // valid throughout the call. Keeping the pointer any longer would leave it dangling.
    drawStringFromLeft(NumberText(number).text(), x, y, spacing, kTextEncodingDefault);
}

void KTrueText::drawNumberFromRight(int32_t number, int32_t x, int32_t y, float spacing)
{
    drawStringFromRight(NumberText(number).text(), x, y, spacing);
}

void KTrueText::drawNumberCentered(int32_t number, int32_t x1, int32_t x2, int32_t y, float spacing)
{
    drawStringCentered(NumberText(number).text(), x1, x2, y, spacing);
}

void KTrueText::drawNumberFromLeftF(int32_t number, float x, float y, float spacing, float scale)
{
    drawStringFromLeftF(NumberText(number).text(), x, y, spacing, scale, kTextEncodingDefault);
}

void KTrueText::drawNumberFromRightF(int32_t number, float x, float y, float spacing)
{
    drawStringFromRightF(NumberText(number).text(), x, y, spacing);
}

void KTrueText::drawNumberCenteredF(int32_t number, float x1, float x2, float y, float spacing)
{
    drawStringCenteredF(NumberText(number).text(), x1, x2, y, spacing);
}

// ---- hit queries on one line ----

bool KTrueText::getCharacterPositionF(const char* text, float x, float, float dx, float spacing, int32_t index,
                                      float& left, float& right, int encoding)
{
    encoding = resolveTextEncoding(encoding);
    float pen = x + dx;
    int32_t count = 0;
    int32_t position = 0;
    for (;;) {
        const uint32_t c = text ? decodeCharacter(encoding, text, position) : 0;
        // The end of the text stands for a space after the last character.
        const KTrueTextGlyph* glyph = glyphFor(c == 0 ? kSpace : c);
        // The span covers the advance without the spacing. With x + dx = 105, advance 10 and
        // spacing 2, index 1 spans 117 to 127. The index of a skipped character never matches, so
        // the query ends in false.
        if (count == index && glyph) {
            left = pen;
            right = pen + glyph->advance;
            return true;
        }
        if (c == 0)
            break;
        if (glyph) {
            pen += glyph->advance + spacing;
            if (c == kSpace)
                pen += m_spaceWidth;
        }
        ++count;
    }
    left = x;
    right = x;
    return false;
}

bool KTrueText::getCharacterPosition(const char* text, int32_t x, int32_t y, int32_t dx, float spacing,
                                     int32_t index, int32_t& left, int32_t& right, int encoding)
{
    float penLeft = 0;
    float penRight = 0;
    if (!getCharacterPositionF(text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(dx), spacing,
                               index, penLeft, penRight, encoding)) {
        left = x;
        right = x;
        return false;
    }
    // The width is truncated separately from the rounded left edge, so it doesn't vary with the
    // pen's fraction: a pen at 10.5 and an advance of 7.75 give 11 and 18. The sum is made in
    // double so that toPixels can limit it.
    left = toPixels(roundHalfUp(penLeft));
    right = toPixels(static_cast<double>(left) + toPixels(penRight - penLeft));
    return true;
}

int32_t KTrueText::getCharacterAtF(const char* text, float x, float, float dx, float spacing, float px, bool clamp,
                                   int encoding)
{
    if (clamp && px < x + dx)
        return 0;
    encoding = resolveTextEncoding(encoding);
    float pen = x + dx;
    int32_t count = 0;
    int32_t position = 0;
    while (uint32_t c = text ? decodeCharacter(encoding, text, position) : 0) {
        if (const KTrueTextGlyph* glyph = glyphFor(c)) {
            // Positive spacing belongs to the character before it, leaving no gaps between spans.
            // Negative spacing doesn't shrink the span, so neighbours overlap and the earlier one
            // wins: with advance 10 and spacing -2, px 9 still hits the first character although
            // the second starts at 8.
            float span = glyph->advance + std::max(spacing, 0.0f);
            if (c == kSpace)
                span += std::max(m_spaceWidth, 0.0f);
            if (px >= pen && px < pen + span)
                return count;
            pen += glyph->advance + spacing;
            if (c == kSpace)
                pen += m_spaceWidth;
        }
        ++count;
    }
    // A position within one space's advance after the text counts as the end position even without
    // clamp, matching the span getCharacterPositionF reports for that index.
    if (const KTrueTextGlyph* space = glyphFor(kSpace))
        if (px >= pen && px < pen + space->advance)
            return count;
    return clamp ? count : -1;
}

int32_t KTrueText::getCharacterAt(const char* text, int32_t x, int32_t y, int32_t dx, float spacing, int32_t px,
                                  bool clamp, int encoding)
{
    return getCharacterAtF(text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(dx), spacing,
                           static_cast<float>(px), clamp, encoding);
}
