/*
 * Checks how a text face breaks paragraphs into lines, aligns and measures them, answers position
 * queries, and clips text to a box with caret callbacks. A typical test installs a recording
 * batch, calls one drawing method, and reads the result back as strings through lines(), as
 * positioned glyphs through placed(), or as raw blits. Measuring and hit queries are run on the
 * same kinds of text, because they have to agree with drawing on where lines break. Expected
 * positions are built from the face's own widths and offsets. The charset setting is global, while
 * line spacing and space width live on the face, so calls within one test can influence later
 * ones.
 */
#include "Engine/Text/KTrueText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "TextFaceFixture.h"

using testsupport::BatchCall;
using testsupport::ScopedRecordingTextBatch;

namespace {

using Lines = std::vector<std::string>;

// Adds a charset reset and two shorthands to the common face fixture, so that a test can state a
// wrapping case as text, box width and mode.
class TextLayoutTest : public testsupport::TextFaceTest {
protected:
    void TearDown() override
    {
        // The charset setting is a global that changes where lines may break. Without this reset,
        // a test that sets it to 1 would alter the wrapping seen by the tests that run after it.
        localizationCharset = 0;
        TextFaceTest::TearDown();
    }

    // Measures with no extra character spacing, so boxes and positions can be expressed in text
    // ("as wide as abcde") instead of in pixels that hold for one font only.
    float width(const char* text) { return face->getStringWidth(text, 0, 1); }

    // The lines drawMultiline draws between 0 and `right`.
    Lines drawn(const char* text, float right, int mode, int32_t shown = -1)
    {
        // The recorder has to exist before the draw call and stay alive until lines() has read its
        // batch, which is why the strings are built inside this scope.
        ScopedRecordingTextBatch rec;
        // The box starts at x 0 and the text at y 0, with no extra character spacing; the final -1
        // selects the font's own line height.
        face->drawMultiline(text, shown, 0, right, 0, mode, 0, -1);
        return lines(rec.batch);
    }
};

// One caret callback as received: its phase and the rectangle passed with it. Tests keep these in
// a vector, so the order of the calls can be checked as well as their number.
struct CaretCall {
    int phase;
    float left, top, right, bottom;
};

// The user pointer must be the address of a std::vector<CaretCall>, since the cast is unchecked.
// Appending keeps call order, so the element at index 0 is the first call made.
void recordCaret(KTextFace*, void* user, int phase, float left, float top, float right, float bottom)
{
    static_cast<std::vector<CaretCall>*>(user)->push_back({phase, left, top, right, bottom});
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndTrimsThemExceptInModeFive)
{
    // The box is exactly as wide as the expected first line, so this also fixes the limit: a line
    // whose width equals the box still fits.
    const float box = width("one two");
    EXPECT_EQ(drawn("one two three", box, kTextAlignLeft), (Lines{"one two", "three"}));
    // In this mode the blank at the break is not dropped but opens the next line, giving " three"
    // with its leading space.
    EXPECT_EQ(drawn("one two three", box, kTextAlignJustifiedKeepSpaces), (Lines{"one two", " three"}));
    // Trailing spaces at the end of a paragraph go as well.
    EXPECT_EQ(drawn("one   ", box, kTextAlignLeft), (Lines{"one"}));
}

TEST_F(TextLayoutTest, BreaksInsideWordsOnlyWhereTheModeOrTheCharsetSays)
{
    // Half of the ten letters fit. Where breaking inside words is allowed the result is two lines
    // of five; elsewhere the word has no break point and stays whole, running past the box.
    const float box = width("abcde");
    struct Case {
        int mode;
        int charset;
        Lines expected;
    };
    // Modes 0 to 2 by name keep words whole only while the charset is 0: the left and centred rows
    // with charset 1 split the same word that charset 0 leaves intact.
    const Case cases[] = {
        {kTextAlignLeft, 0, {"abcdefghij"}},
        {kTextAlignRight, 0, {"abcdefghij"}},
        {kTextAlignJustified, 0, {"abcdefghij"}},
        {kTextAlignJustifiedAnywhere, 0, {"abcde", "fghij"}},
        {kTextAlignJustifiedKeepSpaces, 0, {"abcde", "fghij"}},
        {kTextAlignCenteredAnywhere, 0, {"abcde", "fghij"}},
        {kTextAlignLeft, 1, {"abcde", "fghij"}},
        {kTextAlignCentered, 1, {"abcde", "fghij"}},
        {17, 0, {"abcdefghij"}}, // an unknown mode lays out as mode 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " charset " << c.charset);
        // Set anew for each row, because a value left from the row before would decide the breaks
        // of the next one.
        localizationCharset = c.charset;
        EXPECT_EQ(drawn("abcdefghij", box, c.mode), c.expected);
    }
}

TEST_F(TextLayoutTest, AWordThatOverflowsBeforeAnyBreakTakesTheRestOfItsParagraph)
{
    // Words are never broken: once a line overflows with nowhere to break,
    // it runs on to the end of the paragraph, spaces and later words
    // included, and the next paragraph starts a new line as usual.
    struct Case {
        const char* text;
        const char* box; // the box fits exactly this
        Lines expected;
    };
    // In the second row the line breaks at the blank after "abc". Then "defghijklmnop" overflows
    // with no blank before it on its own line, so the later blank is no longer used as a break and
    // "xyz" stays on that line.
    const Case cases[] = {
        {"abcdefghij kl", "abcde", {"abcdefghij kl"}},
        {"abc defghijklmnop xyz", "abc", {"abc", "defghijklmnop xyz"}},
        {"abc defghijklmnop xyz\nuv", "abc", {"abc", "defghijklmnop xyz", "uv"}},
        {"ab cd abcdefghij kl", "ab cd", {"ab cd", "abcdefghij kl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const float box = width(c.box);
        EXPECT_EQ(drawn(c.text, box, kTextAlignLeft), c.expected);
        // Measuring must find the same number of lines as drawing. Line spacing is untouched here,
        // so two lines of height 20 give 40 and three give 60.
        EXPECT_EQ(face->getMultilineHeight(c.text, -1, 0, static_cast<int32_t>(box), 0, kTextAlignLeft, 0, 20),
                  20 * static_cast<int32_t>(c.expected.size()));
    }

    // The hit queries see the same single line: "kl" sits on the first row.
    const int32_t box = static_cast<int32_t>(width("abcde"));
    // The x is one pixel short of the right edge of 'k'. Ten letters and a blank come before it,
    // so the answer is index 11, although the point lies far to the right of the box.
    EXPECT_EQ(face->getMultilineCharacterAt("abcdefghij kl", -1, 0, 0, box, 100, kTextAlignLeft, 0, 0, 0,
                                            static_cast<int32_t>(width("abcdefghij k")) - 1, 5, 20),
              11);
    // With rows 20 high, y 25 would be in a second row. The text has only one, so there is no
    // character to report.
    EXPECT_EQ(face->getMultilineCharacterAt("abcdefghij kl", -1, 0, 0, box, 100, kTextAlignLeft, 0, 0, 0, 1, 25, 20),
              -1);

    // Justified: the overflowing line is its paragraph's last and stays
    // unjustified, with plain spaces.
    ScopedRecordingTextBatch rec;
    // Twenty glyphs are expected: 3 for "abc", 13 for the long word, 1 for the blank and 3 for
    // "xyz". Glyph 3 is therefore 'd' at the start of the second line, and glyph 17 is 'x' after a
    // blank of normal width.
    face->drawMultiline("abc defghijklmnop xyz", -1, 0, width("abc"), 0, kTextAlignJustified, 0, -1);
    auto glyphs = placed(rec.batch);
    ASSERT_EQ(glyphs.size(), 20u);
    EXPECT_EQ(glyphs[3].x, 0.0f);
    EXPECT_FLOAT_EQ(glyphs[17].x, width("defghijklmnop "));
}

// The box is 3 wide, less than a 'W'. The width grows to the advance of 'W' and stays that way, so
// 'i' on the next line is centred in the wider box: with advances of 20 and 6 it would start at 7,
// not at a negative x.
TEST_F(TextLayoutTest, AGlyphWiderThanTheBoxWidensItForTheRestOfTheCall)
{
    ScopedRecordingTextBatch rec;
    face->drawMultiline("W i", -1, 0, 3, 0, kTextAlignCentered, 0, -1);
    EXPECT_EQ(lines(rec.batch), (Lines{"W", "i"}));
    auto glyphs = placed(rec.batch);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(glyphs[0].x, 0);
    EXPECT_FLOAT_EQ(glyphs[1].x, (advance('W') - advance('i')) * 0.5f);
}

TEST_F(TextLayoutTest, LineFeedsMakeParagraphsAndEmptyOnesStillTakeALine)
{
    face->setLineSpacing(5);
    // Line spacing is added between lines and not after the last one: three lines of 20 and two
    // gaps of 5 make 70.
    EXPECT_EQ(face->getMultilineHeight("a\n\nb", -1, 0, 500, 0, kTextAlignLeft, 0, 20), 70);
    // Starting at y 10 instead of 0 leaves the result unchanged, since it is a height and not a
    // bottom coordinate.
    EXPECT_EQ(face->getMultilineHeight("a\n\nb", -1, 0, 500, 10, kTextAlignLeft, 0, 20), 70);
    // A feed at the end opens one more, empty line: 2 * 20 + 5 = 45. Empty text likewise counts as
    // one line, without any gap.
    EXPECT_EQ(face->getMultilineHeight("a\n", -1, 0, 500, 0, kTextAlignLeft, 0, 20), 45);
    EXPECT_EQ(face->getMultilineHeight("", -1, 0, 500, 0, kTextAlignLeft, 0, 20), 20);
    // A negative line height means the font's own.
    EXPECT_EQ(face->getMultilineHeight("a", -1, 0, 500, 0, kTextAlignLeft, 0, -1), face->getHeight());

    ScopedRecordingTextBatch rec;
    face->drawMultiline("a\n\nb", -1, 0, 500, 100, kTextAlignLeft, 0, 20);
    auto glyphs = placed(rec.batch);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].y, 100.0f);
    // 'b' is on the third line, and the empty second one advances y like a full one: 100 + 2 * (20
    // + 5) = 150.
    EXPECT_EQ(glyphs[1].y, 150.0f);
}

TEST_F(TextLayoutTest, TabsAndCarriageReturnsAreDroppedAndTakeNoRoom)
{
    ScopedRecordingTextBatch rec;
    // The carriage return sits directly before the feed, so text with CR LF endings yields the
    // same lines as text with plain feeds.
    face->drawMultiline("a\tb\r\nc", -1, 0, 500, 0, kTextAlignLeft, 0, -1);
    EXPECT_EQ(lines(rec.batch), (Lines{"ab", "c"}));
    EXPECT_FLOAT_EQ(placed(rec.batch)[1].x, advance('a'));
    EXPECT_EQ(face->getMultilineWidth("a\tb", -1, 0, 500, 0, kTextAlignLeft, 0, -1),
              static_cast<int32_t>(width("ab")));
}

// The box runs from 10 to 110, so the spare room is 100 - w: all of it goes before the line when
// aligned right, half of it when centred. The justified line is the last of its paragraph and
// therefore stays at the left edge.
TEST_F(TextLayoutTest, PositionsLinesLeftRightOrCentred)
{
    const float w = width("ab");
    struct Case {
        int mode;
        float x;
    };
    const Case cases[] = {
        {kTextAlignLeft, 10},
        {kTextAlignRight, 110 - w},
        {kTextAlignCentered, 10 + (100 - w) * 0.5f},
        {kTextAlignCenteredAnywhere, 10 + (100 - w) * 0.5f},
        {kTextAlignJustified, 10},
    };
    for (const Case& c : cases) {
        ScopedRecordingTextBatch rec;
        face->drawMultiline("ab", -1, 10, 110, 0, c.mode, 0, -1);
        auto glyphs = placed(rec.batch);
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_FLOAT_EQ(glyphs[0].x, c.x) << c.mode;
    }
}

TEST_F(TextLayoutTest, JustifiesEveryLineButTheLastOfAParagraph)
{
    // "a b c" with two spaces and ten pixels to spare; "WWW" does not fit.
    const float box = width("a b c") + 10;
    ScopedRecordingTextBatch rec;
    face->drawMultiline("a b c WWW\nd e", -1, 0, box, 0, kTextAlignJustified, 0, -1);
    EXPECT_EQ(lines(rec.batch), (Lines{"a b c", "WWW", "d e"}));
    auto glyphs = placed(rec.batch);
    // Blanks inside a line are recorded as glyphs too: 5 for "a b c", 3 for "WWW" and 3 for "d e".
    // The blank at the break is dropped, so index 10 is the 'e'.
    ASSERT_EQ(glyphs.size(), 11u);
    const float space = advance(' ');
    EXPECT_FLOAT_EQ(glyphs[2].x, advance('a') + space + 5);
    EXPECT_FLOAT_EQ(glyphs[4].x, advance('a') + space + 5 + advance('b') + space + 5);
    // The paragraph's last lines are not widened.
    EXPECT_FLOAT_EQ(glyphs[10].x, advance('d') + space);
    // Justifying works through the face's space width, which must be back at 0 afterwards, or
    // later drawing with this face would get widened blanks.
    EXPECT_EQ(face->getSpaceWidth(), 0.0f);
}

TEST_F(TextLayoutTest, JustifiesByCharacterSpacingWhenBreakingAnywhere)
{
    // Five letters and a little room to spare: the spacing grows by the
    // spare width over the four gaps.
    const float box = width("abcde") + 2;
    ScopedRecordingTextBatch rec;
    face->drawMultiline("abcdefghij", -1, 0, box, 0, kTextAlignJustifiedAnywhere, 0, -1);
    auto glyphs = placed(rec.batch);
    ASSERT_EQ(glyphs.size(), 10u);
    EXPECT_FLOAT_EQ(glyphs[4].x, width("abcd") + 4 * 0.5f);
    EXPECT_FLOAT_EQ(glyphs[9].x, width("fghi")); // the last line
}

TEST_F(TextLayoutTest, ShownCharactersRevealTheTextCharacterByCharacter)
{
    struct Case {
        const char* text;
        int32_t shown;
        Lines expected;
    };
    // A count of -1, or one beyond the length, shows everything. Line feeds do not use up the
    // count: in "ab\ncd" a count of 3 shows "ab" and "c".
    const Case cases[] = {
        {"abcde", 4, {"abcd"}},
        {"abcde", 0, {}},
        {"abcde", -1, {"abcde"}},
        {"abcde", 99, {"abcde"}},
        {"ab\ncd", 3, {"ab", "c"}},
        {"ab\ncd", 2, {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.shown);
        EXPECT_EQ(drawn(c.text, 500, kTextAlignLeft, c.shown), c.expected);
    }
    // Measuring ignores the count.
    EXPECT_EQ(face->getMultilineWidth("abcde", 0, 0, 500, 0, kTextAlignLeft, 0, -1),
              static_cast<int32_t>(width("abcde")));
}

TEST_F(TextLayoutTest, EveryMultilineOperationLeavesTheSpaceWidthAtZero)
{
    const float box = width("a b c") + 10;
    const char* text = "a b c WWW";
    // Starts from a nonzero width so that the zero afterwards must come from the call. A caller
    // that wants its own space width has to set it again after these operations.
    face->setSpaceWidth(7);
    face->getMultilineCharacterAt(text, -1, 0, 0, static_cast<int32_t>(box), 100, kTextAlignJustified, 0, 0, 0, 1, 1,
                                  -1);
    EXPECT_EQ(face->getSpaceWidth(), 0.0f);
    face->setSpaceWidth(7);
    face->getMultilineHeight(text, -1, 0, static_cast<int32_t>(box), 0, kTextAlignJustified, 0, -1);
    EXPECT_EQ(face->getSpaceWidth(), 0.0f);
    face->setSpaceWidth(7);
    // Left alignment widens no blanks, yet the width set before the call is cleared here too.
    face->drawMultiline(text, -1, 0, box, 0, kTextAlignLeft, 0, -1);
    EXPECT_EQ(face->getSpaceWidth(), 0.0f);
}

TEST_F(TextLayoutTest, MeasuresTheWidestLine)
{
    EXPECT_EQ(face->getMultilineWidth("a\nWWW\nbb", -1, 0, 500, 0, kTextAlignLeft, 0, -1),
              static_cast<int32_t>(width("WWW")));
    // With extra character spacing, the result has to match getStringWidth for the widest line at
    // the same spacing, cut down to a whole number.
    EXPECT_EQ(face->getMultilineWidth("a\nWWW\nbb", -1, 0, 500, 0, kTextAlignLeft, 2, -1),
              static_cast<int32_t>(face->getStringWidth("WWW", 2, 1)));
}

// Converting a float that does not fit in int32_t is undefined behaviour in C++, so oversized
// results have to be limited before the cast.
TEST_F(TextLayoutTest, MeasuresBeyondTheIntegerRangeAreHeldAtItsLimits)
{
    const char* fiveLines = "a\nb\nc\nd\ne";
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    // Five lines of 1e9 make 5e9, above the int32_t maximum of 2147483647.
    EXPECT_EQ(face->getMultilineHeight(fiveLines, -1, 0, 500, 0, kTextAlignLeft, 0, 1e9f), most);
    EXPECT_EQ(face->getMultilineHeight(fiveLines, -1, 0, 500, -100, kTextAlignLeft, 0, 1e9f), most);
    face->setLineSpacing(-1e9f);
    // Four gaps of -1e9 outweigh the five lines of 20, so the sum is about -4e9 and is held at the
    // lower limit.
    EXPECT_EQ(face->getMultilineHeight(fiveLines, -1, 0, 500, 100, kTextAlignLeft, 0, 20), least);
    face->setLineSpacing(0);
    EXPECT_EQ(face->getMultilineWidth("abcde", -1, 0, 500, 0, kTextAlignLeft, 1e9f, -1), most);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Index 8 is 'e' on the fifth line, whose top would be 4e9. The query still succeeds with a
    // box only 500 high, so the position is limited rather than refused.
    ASSERT_TRUE(face->getMultilineCharacterRect(fiveLines, -1, 0, 0, 500, 500, kTextAlignLeft, 0, 0, 0, 8, left, top,
                                                right, bottom, 1e9f));
    EXPECT_EQ(top, most);
    EXPECT_EQ(bottom, most);
}

TEST_F(TextLayoutTest, KeepsAtMost4094CharactersOfAParagraph)
{
    const std::string longText(5000, 'a');
    const float box = width("aaaaaaaaaa");
    // 4094 kept characters, ten per line.
    EXPECT_EQ(face->getMultilineHeight(longText.c_str(), -1, 0, static_cast<int32_t>(box), 0,
                                       kTextAlignJustifiedAnywhere, 0, 10),
              410 * 10);
    // The dropped ones still count: the next paragraph starts at 5001.
    const std::string twoParagraphs = longText + "\nb";
    // The a's take indices 0 to 4999 and the feed 5000. With rows of 20, y 30 is in the second
    // row, where 'b' must answer with its place in the source text, not among the kept characters.
    EXPECT_EQ(face->getMultilineCharacterAt(twoParagraphs.c_str(), -1, 0, 0, 500, 9999, kTextAlignLeft, 0, 0, 0, 0,
                                            30, 20),
              5001);
}

TEST_F(TextLayoutTest, TextBoxCaretAtTheEndGetsThreeCallsAfterTheLastGlyph)
{
    std::vector<CaretCall> carets;
    ScopedRecordingTextBatch rec;
    // Index 2 is one past the last letter. No glyph exists there, so the caret borrows the offset
    // and advance of the blank for its rectangle.
    face->drawTextBox("ab", 10, 20, 300, 60, 0, 0, 0, 2, recordCaret, &carets);
    ASSERT_EQ(carets.size(), 3u);
    const float left = 10 + advance('a') + advance('b') + glyph(' ').xOffset;
    for (int phase = 0; phase < 3; ++phase) {
        EXPECT_EQ(carets[phase].phase, phase);
        EXPECT_FLOAT_EQ(carets[phase].left, left);
        EXPECT_FLOAT_EQ(carets[phase].right, left + advance(' '));
        EXPECT_FLOAT_EQ(carets[phase].top, 20);
        EXPECT_FLOAT_EQ(carets[phase].bottom, 20.0f + static_cast<float>(face->getHeight()));
    }
    // Only the two letters are drawn, in one batch.
    std::vector<BatchCall::Kind> kinds;
    for (const BatchCall& call : rec.batch.calls)
        kinds.push_back(call.kind);
    using K = BatchCall::Kind;
    // A caret behind the text leaves a single Begin and End pair, unlike a caret on a character,
    // which splits the batch.
    EXPECT_EQ(kinds, (std::vector<K>{K::Begin, K::Blit, K::Blit, K::End}));
}

TEST_F(TextLayoutTest, TextBoxCaretOnACharacterBracketsItsGlyph)
{
    struct Event {
        int phase;
        size_t callsBefore;
    };
    std::vector<CaretCall> carets;
    ScopedRecordingTextBatch rec;
    // The caret is on 'b', so its left edge is the pen position after 'a' plus the glyph's own
    // offset.
    face->drawTextBox("abc", 0, 0, 300, 100, 0, 0, 0, 1, recordCaret, &carets);
    ASSERT_EQ(carets.size(), 3u);
    EXPECT_FLOAT_EQ(carets[0].left, advance('a') + glyph('b').xOffset);
    auto glyphs = placed(rec.batch);
    ASSERT_EQ(glyphs.size(), 3u);
    // The batch is ended around each callback, so the callback may draw.
    EXPECT_FALSE(rec.batch.begun);
    int ends = 0;
    for (const BatchCall& call : rec.batch.calls)
        ends += call.kind == BatchCall::End;
    // One End closes the drawing as usual; the other two come from interrupting the batch for the
    // callbacks.
    EXPECT_EQ(ends, 3);

    // A caret on a character the box clips away, or beyond its right edge,
    // gets no call.
    carets.clear();
    // The box is only as wide as 'a', so 'c' lies beyond its right edge. The next call shifts the
    // text 200 up and out of the box. Both append to the same vector, so one check covers them.
    face->drawTextBox("abc", 0, 0, static_cast<int32_t>(advance('a')), 100, 0, 0, 0, 2, recordCaret, &carets);
    face->drawTextBox("abc", 0, 0, 300, 100, 0, -200, 0, 0, recordCaret, &carets);
    EXPECT_TRUE(carets.empty());
    // Without a callback nothing is called, and null texts draw nothing.
    face->drawTextBox(nullptr, 0, 0, 300, 100, 0, 0, 0, 0, nullptr, nullptr);
}

TEST_F(TextLayoutTest, TextBoxClipsGlyphsToTheBox)
{
    const KTrueTextGlyph& w = glyph('W');
    // A glyph's right and bottom name its last column and row, so sizes need the added 1.
    const float glyphWidth = w.right + 1 - w.left;
    const float glyphHeight = w.bottom + 1 - w.top;
    // Moved 5 pixels left and 5 up out of a box at (10, 10).
    ScopedRecordingTextBatch rec;
    // Subtracting the glyph's offsets puts its top left pixel at (5, 5), and the box starts at
    // (10, 10). Five columns and five rows are cut: the source corner moves in by 5 while the
    // destination stays on the box corner.
    face->drawTextBox("W", 10, 10, 100, 100, -5 - static_cast<int32_t>(w.xOffset),
                      -5 - static_cast<int32_t>(w.yOffset), 0, -1, nullptr, nullptr);
    auto blits = rec.batch.blits();
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].v[0], w.left + 5);
    EXPECT_EQ(blits[0].v[1], w.top + 5);
    EXPECT_EQ(blits[0].v[2], w.right + 1);
    EXPECT_EQ(blits[0].v[3], w.bottom + 1);
    EXPECT_EQ(blits[0].v[4], 10.0f);
    EXPECT_EQ(blits[0].v[5], 10.0f);

    // Cut at the right and bottom edges; the next glyph starts beyond x2.
    rec.batch.calls.clear();
    // Four columns and three rows of the first 'W' remain inside the box. The minimum covers a
    // font whose glyph is smaller than that.
    face->drawTextBox("WW", 0, 0, static_cast<int32_t>(w.xOffset) + 4, static_cast<int32_t>(w.yOffset) + 3,
                      0, 0, 0, -1, nullptr, nullptr);
    blits = rec.batch.blits();
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].v[2], w.left + std::min(4.0f, glyphWidth));
    EXPECT_EQ(blits[0].v[3], w.top + std::min(3.0f, glyphHeight));
}

TEST_F(TextLayoutTest, TextBoxGlyphWhoseBottomReachesTheBoxTopStillCounts)
{
    // Rows of 'W' run from its top to top + height; the box's top is moved
    // around its bottom edge and its bottom around its top edge. A glyph
    // that counts gets its caret calls even when no row of it is drawn.
    const KTrueTextGlyph& w = glyph('W');
    const auto glyphTop = static_cast<int32_t>(w.yOffset);
    const auto glyphBottom = glyphTop + static_cast<int32_t>(w.bottom + 1 - w.top);
    struct Case {
        const char* name;
        int32_t y1, y2;
        size_t carets;
        size_t blits;
    };
    // The two edges are treated differently. For a glyph covering rows 4 to 15, a box top of 15
    // shows one row, 16 shows none but still brings the caret calls, and 17 brings nothing. A box
    // bottom equal to the glyph's top, 4, already excludes it.
    const Case cases[] = {
        {"box top one row above the bottom", glyphBottom - 1, glyphBottom + 50, 3, 1},
        {"box top at the bottom", glyphBottom, glyphBottom + 50, 3, 0},
        {"box top one row below the bottom", glyphBottom + 1, glyphBottom + 50, 0, 0},
        {"box bottom one row below the top", glyphTop - 50, glyphTop + 1, 3, 1},
        {"box bottom at the top", glyphTop - 50, glyphTop, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CaretCall> carets;
        ScopedRecordingTextBatch rec;
        // The line's top is at 0 whatever the box: dy = -y1.
        face->drawTextBox("W", 0, c.y1, 300, c.y2, 0, -c.y1, 0, 0, recordCaret, &carets);
        EXPECT_EQ(carets.size(), c.carets);
        EXPECT_EQ(rec.batch.blits().size(), c.blits);
    }
}

TEST_F(TextLayoutTest, TextBoxWithInvertedCornersBehavesAsAnEmptyBox)
{
    std::vector<CaretCall> first;
    std::vector<CaretCall> second;
    ScopedRecordingTextBatch rec;
    // The bottom, 10, is above the top, 20. The outcome is compared with a box of zero height at
    // the same top, so both must record the same number of batch calls and caret calls.
    face->drawTextBox("ab", 0, 20, 300, 10, 0, -30, 0, 0, recordCaret, &first);
    const auto inverted = rec.batch.calls.size();
    rec.batch.calls.clear();
    face->drawTextBox("ab", 0, 20, 300, 20, 0, -30, 0, 0, recordCaret, &second);
    EXPECT_EQ(rec.batch.calls.size(), inverted);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(rec.batch.blits().empty());
}

TEST_F(TextLayoutTest, TextBoxFloatsAreNotRounded)
{
    ScopedRecordingTextBatch rec;
    // The box edge 0.25 and the shift 0.5 add up to 0.75 before the glyph's offset; rounding
    // either would move the glyph by a visible fraction.
    face->drawTextBoxF("a", 0.25f, 0, 300, 100, 0.5f, 0, 0, -1, nullptr, nullptr);
    auto blits = rec.batch.blits();
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_FLOAT_EQ(blits[0].v[4], 0.75f + glyph('a').xOffset);
    rec.batch.calls.clear();
    face->drawTextBox("a", 0, 0, 300, 100, 1, 0, 0, -1, nullptr, nullptr);
    EXPECT_FLOAT_EQ(rec.batch.blits()[0].v[4], 1 + glyph('a').xOffset);
}

TEST_F(TextLayoutTest, MultilineRangeClipsLinesToTheBoxAndPlacesTheCaret)
{
    std::vector<CaretCall> carets;
    ScopedRecordingTextBatch rec;
    // Lines at 0, 20 and 40; the box ends at 30, so the third is not drawn.
    face->drawMultilineRange("a\nb\nc", -1, 5, 0, 200, 30, kTextAlignLeft, 0, 0, 0, 2, recordCaret, &carets, 20);
    const Lines drawnLines = lines(rec.batch);
    ASSERT_FALSE(drawnLines.empty());
    EXPECT_EQ(drawnLines[0], "a");
    // Only ten rows of the second line fit, and whether 'b' has pixels there depends on the font,
    // so the check fixes just 'a' and 'c'.
    for (const std::string& line : drawnLines)
        EXPECT_NE(line, "c");
    ASSERT_EQ(carets.size(), 3u);
    EXPECT_FLOAT_EQ(carets[0].top, 20);
    EXPECT_FLOAT_EQ(carets[0].bottom, 30);
    EXPECT_FLOAT_EQ(carets[0].left, 5 + glyph('b').xOffset);

    // Scrolled up by 20: the first line leaves the box, the caret after the
    // last character sits at the end of the last line.
    carets.clear();
    rec.batch.calls.clear();
    // The shift of -20 moves the lines to -20, 0 and 20. Index 5 is the text's length, so the
    // caret stands after 'c' on the line now at 20.
    face->drawMultilineRange("a\nb\nc", -1, 5, 0, 200, 30, kTextAlignLeft, 0, -20, 0, 5, recordCaret, &carets, 20);
    ASSERT_EQ(carets.size(), 3u);
    EXPECT_FLOAT_EQ(carets[0].top, 20);
    EXPECT_FLOAT_EQ(carets[0].left, 5 + advance('c') + glyph(' ').xOffset);
}

TEST_F(TextLayoutTest, CharacterRectanglesAndHitsAcrossWrappedLines)
{
    // The added pixel makes up for the fraction lost in the cast, so "one two" still fits on the
    // first line.
    const int32_t box = static_cast<int32_t>(width("one two")) + 1;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // 't' of "three" starts the second line; tops are measured from the box.
    ASSERT_TRUE(face->getMultilineCharacterRect("one two three", -1, 10, 100, 10 + box, 300, kTextAlignLeft, 0, 0, 0,
                                                8, left, top, right, bottom, 20));
    EXPECT_EQ(left, 10);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(bottom, 40);
    EXPECT_EQ(right, 10 + static_cast<int32_t>(advance('t')));
    // The index after the last character belongs to the last line.
    ASSERT_TRUE(face->getMultilineCharacterRect("one two three", -1, 10, 100, 10 + box, 300, kTextAlignLeft, 0, 0, 0,
                                                13, left, top, right, bottom, 20));
    EXPECT_EQ(left, 10 + static_cast<int32_t>(width("three")));
    // Index 13, the text's length, is the last valid one; 14 is refused.
    EXPECT_FALSE(face->getMultilineCharacterRect("one two three", -1, 10, 100, 10 + box, 300, kTextAlignLeft, 0, 0,
                                                 0, 14, left, top, right, bottom, 20));

    struct Case {
        int32_t px, py;
        int32_t expected;
    };
    // Points use the same mixed coordinates as the rectangles: x includes the box's left edge, y
    // starts at its top. Sideways misses are clamped to the row's ends, vertical ones give -1. The
    // two rows cover y 0 to 39.
    const Case cases[] = {
        {10, 5, 0},                                              // 'o' of "one"
        {10, 25, 8},                                             // 't' of "three"
        {10 + static_cast<int32_t>(advance('t')), 25, 9},        // 'h'
        {9999, 25, 13},                                          // right of the second line: its end
        {0, 5, 0},                                               // left of the box: clamped
        {10, 45, -1},                                            // below the last row
        {10, -1, -1},                                            // above the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(face->getMultilineCharacterAt("one two three", -1, 10, 100, 10 + box, 300, kTextAlignLeft, 0, 0, 0,
                                                c.px, c.py, 20),
                  c.expected)
            << c.px << "," << c.py;
}

TEST_F(TextLayoutTest, AFaceWithoutGlyphsAnswersNothing)
{
    // A default-constructed face has no glyphs to measure or draw. Sizes are 0, hits -1 and
    // rectangles false, and drawing must not even open a batch or call the caret callback.
    KTrueText empty;
    ScopedRecordingTextBatch rec;
    std::vector<CaretCall> carets;
    int32_t l = 0, t = 0, r = 0, b = 0;
    EXPECT_EQ(empty.getMultilineHeight("abc", -1, 0, 100, 0, 0, 0, 20), 0);
    EXPECT_EQ(empty.getMultilineWidth("abc", -1, 0, 100, 0, 0, 0, 20), 0);
    EXPECT_EQ(empty.getMultilineCharacterAt("abc", -1, 0, 0, 100, 100, 0, 0, 0, 0, 1, 1, 20), -1);
    EXPECT_FALSE(empty.getMultilineCharacterRect("abc", -1, 0, 0, 100, 100, 0, 0, 0, 0, 0, l, t, r, b, 20));
    empty.drawMultilineRange("abc", -1, 0, 0, 100, 100, 0, 0, 0, 0, 0, recordCaret, &carets, 20);
    empty.drawMultiline("abc", -1, 0, 100, 0, 0, 0, 20);
    EXPECT_TRUE(rec.batch.calls.empty());
    EXPECT_TRUE(carets.empty());
}

} // namespace
