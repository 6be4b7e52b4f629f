// Text boxes (one clipped line with a caret callback) and the multiline
// layout shared by every multiline operation of KTrueText.

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Text/KTrueText.h"

namespace {

// Clips one line of text into a box, and wraps longer text into lines that are drawn, measured or
// searched. Each multiline operation fills a LayoutRequest and hands it to layout(), which decodes
// a paragraph at a time into layoutLineBuffer, wraps and aligns it, then acts on each line as the
// request's operation says. Lines travel on as zero-terminated UTF-32 slices of that buffer; the
// box operation passes them to drawTextBoxF. Word justification travels through the member
// m_spaceWidth, which layout() sets for each line and clears before it returns. Since buffer and
// member are shared, one layout must finish before another starts.
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kLineFeed = 0x0A;
constexpr uint32_t kByteOrderMark = 0xFEFF;

// The paragraph being laid out, as UTF-32 with a zero after it. Shared by all
// faces (main thread only); lines are cut in place by writing a zero and
// restoring the character afterwards, so laying out never allocates.
constexpr int32_t kLayoutBufferSize = 4096;
constexpr int32_t kLayoutParagraphMax = kLayoutBufferSize - 2;
uint32_t layoutLineBuffer[kLayoutBufferSize];

// Selects what layout() does with each finished line. Height and width need no step of their own,
// because they come from the running y and the widest line.
enum LayoutOperation { kLayoutHeight, kLayoutDraw, kLayoutBox, kLayoutCharacterRect, kLayoutCharacterAt, kLayoutWidth };

// Charset 1 turns this on for every mode, so plain kTextAlignJustified then also breaks between
// any two characters and spreads its free space over all gaps instead of over the spaces.
bool breaksAnywhere(int mode)
{
    return mode == kTextAlignJustifiedAnywhere || mode == kTextAlignJustifiedKeepSpaces
        || mode == kTextAlignCenteredAnywhere || localizationCharset == 1;
}

bool isJustified(int mode)
{
    return mode == kTextAlignJustified || mode == kTextAlignJustifiedAnywhere || mode == kTextAlignJustifiedKeepSpaces;
}

// The integer part, as the box operations place lines.
float truncated(float value) { return std::trunc(value); }

// Holds a line of the paragraph buffer as a zero-terminated UTF-32 text for
// the length of a call.
class CutLine {
public:
    // The end index is exclusive: its character is saved and replaced by the zero. Cuts may nest,
    // as in the partly shown line of layout(), because destructors run in reverse order and each
    // puts back what it found.
    CutLine(int32_t start, int32_t end) : m_end(end), m_saved(layoutLineBuffer[end])
    {
        layoutLineBuffer[end] = 0;
        m_text = reinterpret_cast<const char*>(&layoutLineBuffer[start]);
    }
    ~CutLine() { layoutLineBuffer[m_end] = m_saved; }
    // A copy would restore the same character a second time, possibly after the buffer has moved
    // on to other text.
    CutLine(const CutLine&) = delete;
    CutLine& operator=(const CutLine&) = delete;
    const char* text() const { return m_text; }

private:
    int32_t m_end;
    uint32_t m_saved;
    const char* m_text;
};

} // namespace

// Carries the inputs of one operation into layout() and its results back out. The column
// operations leave bottom, dx and dy at zero; the range operations set the whole box.
struct KTrueText::LayoutRequest {
    // What every multiline operation asks.
    LayoutRequest(LayoutOperation op, const char* requestText, int32_t shown, int requestMode, float requestSpacing,
                  float requestLineHeight)
        : operation(op), text(requestText), shownCharacters(shown), mode(requestMode), spacing(requestSpacing),
          lineHeight(requestLineHeight)
    {
    }

    // The column of the draw, width and height operations.
    void setColumn(float columnLeft, float columnRight, float columnTop)
    {
        left = columnLeft;
        right = columnRight;
        top = columnTop;
    }

    // The box and the offset of the range operations.
    void setBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t offsetX, int32_t offsetY)
    {
        left = static_cast<float>(x1);
        top = static_cast<float>(y1);
        right = static_cast<float>(x2);
        bottom = static_cast<float>(y2);
        dx = static_cast<float>(offsetX);
        dy = static_cast<float>(offsetY);
    }

    LayoutOperation operation = kLayoutHeight;
    const char* text = nullptr;
    // Negative means the whole text. Only the draw operation reads it; the others lay out and
    // measure everything.
    int32_t shownCharacters = -1;
    float left = 0;   // a
    float top = 0;    // b
    float right = 0;  // c
    float bottom = 0; // d
    float dx = 0;     // e
    float dy = 0;     // f
    int mode = 0;
    float spacing = 0;
    // Negative means the face's own height; zero is taken as given.
    float lineHeight = -1;
    int32_t index = -1; // caret or character index
    KTextCaretCallback callback = nullptr;
    void* userData = nullptr;
    float px = 0;
    // Measured from the top of the box, not in the coordinates of top and bottom.
    float py = 0;
    // Results.
    bool found = false;
    float rectLeft = 0;
    float rectTop = 0;
    float rectRight = 0;
    float rectBottom = 0;
    int32_t characterAt = -1;
};

// ---- one line in a box ----

template <class Number>
void KTrueText::drawTextBoxImpl(const char* text, Number x1, Number y1, Number x2, Number y2, Number dx, Number dy,
                                float spacing, int32_t caretIndex, KTextCaretCallback callback, void* userData,
                                int encoding)
{
    // Only the integer version snaps glyphs to whole pixels across the line. The pen itself stays
    // fractional, so rounding errors do not add up along the text.
    constexpr bool kRounded = std::is_integral_v<Number>;
    // An inverted box collapses to an empty one, so the clipping below never meets a right edge
    // left of the left edge.
    if (x2 < x1)
        x2 = x1;
    if (y2 < y1)
        y2 = y1;
    const auto left = static_cast<float>(x1);
    const auto boxTop = static_cast<float>(y1);
    const auto right = static_cast<float>(x2);
    const auto boxBottom = static_cast<float>(y2);
    const float lineTop = static_cast<float>(y1) + static_cast<float>(dy);
    float pen = static_cast<float>(x1) + static_cast<float>(dx);
    encoding = resolveTextEncoding(encoding);

    int32_t openPage = 0;
    bool open = false;
    bool caretMade = false;
    float caret[4] = {};
    int32_t position = 0;
    // The count advances for characters without a glyph too, so caretIndex counts decoded
    // characters, not drawn ones. A null text behaves like an empty one and can still show a caret
    // at index 0.
    for (int32_t count = 0;; ++count) {
        const uint32_t c = text ? decodeCharacter(encoding, text, position) : 0;
        const bool terminator = c == 0;
        // The end of the text is measured as a space but never drawn.
        const KTrueTextGlyph* glyph = glyphFor(terminator ? kSpace : c);
        if (!glyph) {
            if (terminator)
                break;
            continue;
        }
        if (!terminator)
            switchPage(glyph->page, openPage, open);
        float x = pen + glyph->xOffset;
        if (kRounded)
            x = std::floor(x + 0.5f);
        // The line ends at the first glyph that starts on or past the right edge, so a caret
        // beyond it gets no callback at all.
        if (x >= right)
            break;

        // Vertical clipping.
        const float glyphTop = lineTop + glyph->yOffset;
        // The glyph's bounds are inclusive: top 10 and bottom 21 make 12 rows.
        float height = glyph->bottom + 1 - glyph->top;
        if (glyphTop + height > boxBottom)
            height = boxBottom - glyphTop;
        // A glyph whose (cut) bottom edge lies exactly on the box's top
        // still counts: it draws no row but takes the caret.
        const bool visibleRows = boxBottom > glyphTop && glyphTop + height >= boxTop;
        float skippedRows = 0;
        float drawTop = glyphTop;
        // Rows above the box are skipped in the source and the target moves down by the same
        // amount. With boxTop 100, glyphTop 95 and 12 rows, skippedRows is 5 and the remaining 7
        // rows are drawn from 100.
        if (glyphTop < boxTop) {
            skippedRows = boxTop - glyphTop;
            drawTop = boxTop;
        }
        // Horizontal clipping.
        float advance = glyph->advance;
        float width = glyph->right + 1 - glyph->left;
        // Tested on the full advance before it is cut at the right edge. The advance decides here,
        // not the picture's width, so a space with little or no picture can still take the caret.
        const bool visibleColumns = x + advance > left;
        if (x + width > right)
            width = right - x;
        if (x + advance > right)
            advance = right - x;
        float skippedColumns = 0;
        if (x < left) {
            skippedColumns = left - x;
            x = left;
        }
        const bool visible = visibleRows && visibleColumns;
        // A caretIndex of -1 matches no count, which is how layout() draws the lines that do not
        // hold the caret.
        const bool isCaret = visible && callback && count == caretIndex;

        if (isCaret) {
            caret[0] = x;
            caret[1] = std::max(lineTop, boxTop);
            // x may already have moved to the left edge, so the skipped part is taken off again.
            // With left 100, a glyph at 96 and advance 10 wider than its picture, x is 100, 4
            // columns are skipped and the caret ends at 106, which is 96 + 10.
            caret[2] = x + std::max(advance, width) - skippedColumns;
            caret[3] = std::min(lineTop + static_cast<float>(m_lineHeight), boxBottom);
            caretMade = true;
            // The batch is closed before the callback so that the callback can draw for itself,
            // and opened again afterwards for the glyph. Phase 0 comes before the caret's
            // character is drawn, phase 1 after it and phase 2 after the whole line.
            endOpenBatch(open);
            callback(this, userData, 0, caret[0], caret[1], caret[2], caret[3]);
            if (!terminator) {
                openPage = glyph->page + 1; // forces the page's batch to begin again
                switchPage(glyph->page, openPage, open);
            }
        }
        // Skips glyphs with nothing left after clipping, such as one that only touches the top of
        // the box and was let through for the caret's sake.
        if (visible && !terminator && open && width > skippedColumns && height > skippedRows)
            textBatch->blitAlphaRectScaled(glyph->left + skippedColumns, glyph->top + skippedRows,
                                           glyph->left + width, glyph->top + height, x, drawTop, 1.0f, m_opacity,
                                           0, 0);
        // Uses the glyph's own advance, since the local one may have been cut at the right edge.
        pen += glyph->advance + spacing;
        // The extra width that layout() gives each space of a line justified by words; it is zero
        // for other lines.
        if (c == kSpace)
            pen += m_spaceWidth;
        if (isCaret) {
            endOpenBatch(open);
            callback(this, userData, 1, caret[0], caret[1], caret[2], caret[3]);
            if (!terminator) {
                openPage = glyph->page + 1;
                switchPage(glyph->page, openPage, open);
            }
        }
        if (terminator)
            break;
    }
    // The batch must be closed before the last callback, for the same reason as around the other
    // two.
    endOpenBatch(open);
    if (caretMade)
        callback(this, userData, 2, caret[0], caret[1], caret[2], caret[3]);
}

void KTrueText::drawTextBox(const char* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                            float spacing, int32_t caretIndex, KTextCaretCallback callback, void* userData,
                            int encoding)
{
    drawTextBoxImpl<int32_t>(text, x1, y1, x2, y2, dx, dy, spacing, caretIndex, callback, userData, encoding);
}

void KTrueText::drawTextBoxF(const char* text, float x1, float y1, float x2, float y2, float dx, float dy,
                             float spacing, int32_t caretIndex, KTextCaretCallback callback, void* userData,
                             int encoding)
{
    drawTextBoxImpl<float>(text, x1, y1, x2, y2, dx, dy, spacing, caretIndex, callback, userData, encoding);
}

// ---- the multiline layout ----

float KTrueText::layout(LayoutRequest& request)
{
    // The mode fixes three things: where a line may break, whether spaces at a break are dropped,
    // and how the free width is used.
    const int mode = request.mode;
    const bool anywhere = breaksAnywhere(mode);
    const bool keepSpaces = mode == kTextAlignJustifiedKeepSpaces;
    const bool justified = isJustified(mode);
    const float a = request.left;
    const float b = request.top;
    const float c = request.right;
    const float d = request.bottom;
    // With h as line height and m as the gap between lines, line n of the text, counted from zero,
    // starts at top + n * (h + m).
    const float h = request.lineHeight < 0 ? static_cast<float>(getHeight()) : request.lineHeight;
    const float m = m_lineSpacing;
    const int encoding = resolveTextEncoding(kTextEncodingDefault);

    float available = c - a;
    float y = b;
    float widest = 0;
    int32_t shown = request.shownCharacters;
    int32_t paragraphIndex = 0; // index in the text of the paragraph's first character
    int32_t position = 0;
    // The loop runs at least once and each line feed starts another paragraph, so an empty text
    // takes one line and "a" followed by a line feed takes two.
    bool moreText = true;

    while (moreText) {
        // Decode one paragraph.
        int32_t length = 0;
        int32_t decoded = 0;
        for (;;) {
            const uint32_t ch = request.text ? decodeCharacter(encoding, request.text, position) : 0;
            if (ch == 0) {
                moreText = false;
                break;
            }
            // Counted before the filters below, so paragraphIndex stays an index into the source
            // text, line feeds and dropped characters included.
            ++decoded;
            if (ch == kLineFeed)
                break;
            if (ch < 0x20 || ch == kByteOrderMark)
                continue;
            // Characters past the 4094th of a paragraph are left out of the layout but still
            // counted in decoded. The limit leaves room for the closing zero.
            if (length < kLayoutParagraphMax)
                layoutLineBuffer[length++] = ch;
        }
        layoutLineBuffer[length] = 0;

        // Wrap it into lines.
        int32_t lineStart = 0;
        // Runs once even for an empty paragraph, which is how blank lines get their height.
        do {
            float running = -reserved7(layoutLineBuffer[lineStart]);
            int32_t candidate = -1;
            int32_t scan = lineStart;
            while (running <= available && scan < length) {
                const uint32_t ch = layoutLineBuffer[scan];
                // The candidate is the index the next line would start from, noted before the
                // character's width is added. With room for 25 and characters 10 wide, the third
                // brings running to 30; when breaking anywhere the candidate is then 2, so the
                // line holds characters 0 and 1.
                if (ch == kSpace || anywhere)
                    candidate = scan;
                const float width = getCharacterWidth(ch, request.spacing);
                // A character wider than the column widens the column, so that it can stand on a
                // line. The wider value stays in force for the rest of the text and enters its
                // wrapping, justifying and centring.
                if (width > available)
                    available = width;
                running += width;
                ++scan;
            }
            // A line that overflows ends at its last break candidate; with
            // none, words are not broken and the line runs on to the
            // paragraph's end, later spaces and words included.
            int32_t lineEnd = length;
            int32_t next = length;
            if (running > available && candidate >= 0) {
                lineEnd = candidate;
                next = candidate;
            }
            // Spaces around a break belong to neither line. For "ab cd" broken at its space,
            // lineEnd stays 2 while next moves to 3, so the next line starts at "c". Trailing
            // spaces of a paragraph are trimmed too and do not count towards its width.
            if (!keepSpaces) {
                while (lineEnd > lineStart && layoutLineBuffer[lineEnd - 1] == kSpace)
                    --lineEnd;
                while (next < length && layoutLineBuffer[next] == kSpace)
                    ++next;
            }
            // Without this step a break at the line's own start would repeat the same line
            // forever.
            if (next <= lineStart && lineStart < length) {
                // The layout always moves on by at least one character.
                next = lineStart + 1;
                lineEnd = std::max(lineEnd, next);
            }
            const bool lastLine = next >= length;

            // Justify every line of the paragraph but its last.
            float lineSpacing = request.spacing;
            // Cleared before measuring, so that the extra space width of the previous line does
            // not carry over into this one.
            m_spaceWidth = 0;
            // Stays in force to the end of this pass, including the early return below. The cut
            // character must be back before the next pass, which may start its line with it.
            CutLine line(lineStart, lineEnd);
            const int32_t lineLength = lineEnd - lineStart;
            if (justified && !lastLine) {
                const float free = available - getStringWidth(line.text(), lineSpacing, 1.0f, kTextEncodingUtf32);
                if (anywhere) {
                    // The free width goes into the gaps between characters: 12 pixels over 5
                    // characters add 3 to each of the 4 gaps. A single character has no gap, and
                    // the test also avoids a division by zero.
                    if (lineLength >= 2)
                        lineSpacing += free / static_cast<float>(lineLength - 1);
                } else {
                    int32_t spaces = 0;
                    for (int32_t k = lineStart; k < lineEnd; ++k)
                        if (layoutLineBuffer[k] == kSpace)
                            ++spaces;
                    // Only the spaces grow here: 12 free pixels over 3 spaces give each 4 more. A
                    // line with a single word stays at its natural width.
                    if (spaces > 0)
                        m_spaceWidth = free / static_cast<float>(spaces);
                }
            }

            // Measured again, because justification may have changed the spacing since the first
            // measurement.
            const float lineWidth = getStringWidth(line.text(), lineSpacing, 1.0f, kTextEncodingUtf32);
            // Left-aligned and justified lines start at the column's left edge; a justified line
            // fills the column through its spacing, not its position.
            float x = a;
            if (mode == kTextAlignRight)
                x = c - lineWidth;
            else if (mode == kTextAlignCentered || mode == kTextAlignCenteredAnywhere)
                x = a + (available - lineWidth) * 0.5f;
            widest = std::max(widest, lineWidth);

            // The index, local to this line, of the caret or the asked
            // character; the paragraph's last line also owns the index just
            // after its last character.
            int32_t local = -1;
            if (request.index >= 0) {
                // For "ab", a line feed and "cd", index 2 falls just after "b" on the first line,
                // and index 3 gives local 0 on the second, since paragraphIndex is then 3.
                const int32_t candidateLocal = request.index - paragraphIndex - lineStart;
                if (candidateLocal >= 0 && (candidateLocal < lineLength || (lastLine && candidateLocal == lineLength)))
                    local = candidateLocal;
            }

            switch (request.operation) {
            case kLayoutDraw:
                if (shown < 0 || lineStart < shown) {
                    // The cut comes after wrapping and alignment, so x belongs to the full line
                    // and text revealed bit by bit does not shift as more of it appears.
                    if (shown >= 0 && shown < lineEnd) {
                        CutLine cut(lineStart, shown);
                        drawStringFromLeftF(cut.text(), x, y, lineSpacing, 1.0f, kTextEncodingUtf32);
                    } else {
                        drawStringFromLeftF(line.text(), x, y, lineSpacing, 1.0f, kTextEncodingUtf32);
                    }
                }
                break;
            case kLayoutBox: {
                const float top = truncated(y) + request.dy;
                // Skips lines that end above the box or start at or below its bottom. A line that
                // just touches the top is kept, to match the caret rule of drawTextBoxImpl.
                if (top + truncated(h) >= b && d > top)
                    drawTextBoxF(line.text(), a, b, c, d, (x - a) + request.dx, top - b, lineSpacing, local,
                                 request.callback, request.userData, kTextEncodingUtf32);
                break;
            }
            case kLayoutCharacterRect:
                if (local >= 0) {
                    float left = 0;
                    float right = 0;
                    if (getCharacterPositionF(line.text(), a, c, (x - a) + request.dx, lineSpacing, local, left,
                                              right, kTextEncodingUtf32)) {
                        request.rectLeft = left;
                        request.rectRight = right;
                        // Relative to the top of the box, unlike y, which runs in the coordinates
                        // of b.
                        request.rectTop = truncated(y) - truncated(b) + request.dy;
                        request.rectBottom = request.rectTop + h;
                        request.found = true;
                    }
                }
                break;
            case kLayoutCharacterAt: {
                const float top = truncated(y) - truncated(b) + request.dy;
                // The gap below a line belongs to that line. With h 20, m 4 and dy 0, the second
                // line takes a py from 24 up to but not including 48.
                if (request.py >= top && request.py < top + h + m) {
                    request.characterAt = getCharacterAtF(line.text(), a, c, (x - a) + request.dx, lineSpacing,
                                                          request.px, true, kTextEncodingUtf32)
                        + paragraphIndex + lineStart;
                    // This return bypasses the reset at the end, so the space width is cleared
                    // here as well. The caller reads characterAt and ignores the returned y.
                    m_spaceWidth = 0;
                    return y;
                }
                break;
            }
            case kLayoutHeight:
            case kLayoutWidth:
                break;
            }
            y += h + m;
            lineStart = next;
        } while (lineStart < length);

        // What is left over goes to the next paragraph, without counting line feeds: 5 shown
        // characters over "abc" and "defg" leave 2, so "de" is drawn. The count stops at zero,
        // because a negative one would show everything.
        if (request.operation == kLayoutDraw && shown > 0)
            shown = std::max(0, shown - length);
        paragraphIndex += decoded;
    }
    // Otherwise text drawn later through drawTextBox would still get the last line's widened
    // spaces.
    m_spaceWidth = 0;
    // y has moved past the last line by h + m, so m is taken off: two lines end at top + 2h + m.
    return request.operation == kLayoutWidth ? widest : y - m;
}

// ---- the multiline operations ----

int32_t KTrueText::toPixels(double value)
{
    // NaN and values outside the range are handled before the cast, whose result would be
    // undefined for them. A double holds both limits of int32_t exactly, which a float does not.
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void KTrueText::drawMultiline(const char* text, int32_t shownCharacters, float left, float right, float top, int mode,
                              float spacing, float lineHeight)
{
    LayoutRequest request(kLayoutDraw, text, shownCharacters, mode, spacing, lineHeight);
    request.setColumn(left, right, top);
    layout(request);
}

void KTrueText::drawMultiline2(const char* text, int32_t shownCharacters, float left, float right, float top,
                               int mode, float spacing, float lineHeight)
{
    drawMultiline(text, shownCharacters, left, right, top, mode, spacing, lineHeight);
}

int32_t KTrueText::getMultilineWidth(const char* text, int32_t shownCharacters, int32_t left, int32_t right,
                                     int32_t top, int mode, float spacing, float lineHeight)
{
    // The top has no influence on the result, and the width covers the whole text whatever
    // shownCharacters says.
    LayoutRequest request(kLayoutWidth, text, shownCharacters, mode, spacing, lineHeight);
    request.setColumn(static_cast<float>(left), static_cast<float>(right), static_cast<float>(top));
    return toPixels(layout(request));
}

int32_t KTrueText::getMultilineHeight(const char* text, int32_t shownCharacters, int32_t left, int32_t right,
                                      int32_t top, int mode, float spacing, float lineHeight)
{
    if (m_glyphCount <= 0)
        return 0;
    LayoutRequest request(kLayoutHeight, text, shownCharacters, mode, spacing, lineHeight);
    request.setColumn(static_cast<float>(left), static_cast<float>(right), static_cast<float>(top));
    // layout() returns the bottom of the text, not its height. That bottom is cut to whole pixels
    // before top is subtracted: top -10 and one line of 20.5 give 10.5, then 10, then a height of
    // 20. Subtracting as double keeps extreme values from overflowing.
    return toPixels(static_cast<double>(toPixels(layout(request))) - top);
}

void KTrueText::drawMultilineRange(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2, int mode, int32_t dx, int32_t dy, float spacing, int32_t caretIndex,
                                   KTextCaretCallback callback, void* userData, float lineHeight)
{
    if (m_glyphCount <= 0)
        return;
    LayoutRequest request(kLayoutBox, text, shownCharacters, mode, spacing, lineHeight);
    request.setBox(x1, y1, x2, y2, dx, dy);
    request.index = caretIndex;
    request.callback = callback;
    request.userData = userData;
    layout(request);
}

bool KTrueText::getMultilineCharacterRect(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1,
                                          int32_t x2, int32_t y2, int mode, int32_t dx, int32_t dy, float spacing,
                                          int32_t index, int32_t& left, int32_t& top, int32_t& right,
                                          int32_t& bottom, float lineHeight)
{
    if (m_glyphCount <= 0)
        return false;
    LayoutRequest request(kLayoutCharacterRect, text, shownCharacters, mode, spacing, lineHeight);
    request.setBox(x1, y1, x2, y2, dx, dy);
    // A negative index matches no line, so the result is false.
    request.index = index;
    layout(request);
    // The output parameters are written only on success; on false the caller's values are left as
    // they were.
    if (!request.found)
        return false;
    left = toPixels(request.rectLeft);
    top = toPixels(request.rectTop);
    right = toPixels(request.rectRight);
    bottom = toPixels(request.rectBottom);
    return true;
}

int32_t KTrueText::getMultilineCharacterAt(const char* text, int32_t shownCharacters, int32_t x1, int32_t y1,
                                           int32_t x2, int32_t y2, int mode, int32_t dx, int32_t dy, float spacing,
                                           int32_t px, int32_t py, float lineHeight)
{
    if (m_glyphCount <= 0)
        return -1;
    LayoutRequest request(kLayoutCharacterAt, text, shownCharacters, mode, spacing, lineHeight);
    request.setBox(x1, y1, x2, y2, dx, dy);
    request.px = static_cast<float>(px);
    request.py = static_cast<float>(py);
    layout(request);
    // Still -1 when py lies above the first line or below the last one.
    return request.characterAt;
}
