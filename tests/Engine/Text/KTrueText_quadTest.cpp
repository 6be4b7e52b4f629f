/*
 * Checks drawing a string into an arbitrary four-cornered area: placement along its edges,
 * centring, quarter-turned glyphs, wrapping and colour. Each test records the batch calls of
 * drawStringOnQuad, and most compare the destination corners with values computed from the face's
 * metrics. The corner arguments run clockwise from the top left, and the three closing flags
 * select rotation, centring and wrapping in that order. Wrapping also depends on the global
 * charset setting, which is put back after each test.
 */
#include "Engine/Text/KTrueText.h"

#include <gtest/gtest.h>

#include <vector>

#include "TextFaceFixture.h"

using testsupport::BatchCall;
using testsupport::ScopedRecordingTextBatch;

namespace {

class TextOnQuadTest : public testsupport::TextFaceTest {
protected:
    void TearDown() override
    {
        // Restores the global charset setting, which one test changes to 1, so that it cannot
        // affect wrapping in tests run later.
        localizationCharset = 0;
        TextFaceTest::TearDown();
    }

    // The destination corners of a recorded quad: top-left, top-right,
    // bottom-right, bottom-left as the glyph's source corners map.
    struct Corners {
        float x[4];
        float y[4];
    };
    // A quad call holds eight source values and then eight destination values, as x and y pairs.
    // Corner 2, the bottom right, is therefore read from v[12] and v[13]. It applies to quad calls
    // only; plain blits keep their destination in v[4] and v[5].
    static Corners corners(const BatchCall& call)
    {
        Corners c{};
        for (int i = 0; i < 4; ++i) {
            c.x[i] = call.v[8 + 2 * i];
            c.y[i] = call.v[9 + 2 * i];
        }
        return c;
    }
};

TEST_F(TextOnQuadTest, AnAxisAlignedRectanglePlacesGlyphsAsLeftDrawingWithoutXOffsets)
{
    const float lineHeight = static_cast<float>(face->getHeight());
    ScopedRecordingTextBatch rec;
    face->drawStringOnQuad("Ab", 20, 10, 220, 10, 220, 50, 20, 50, 1, -1, false, false, false);
    // The quad spans y 10 to 50, so a line centred in it starts half a line height above 30. Calls
    // 0 and 1 are the quads, 2 and 3 the plain blits they are compared with.
    face->drawStringFromLeftF("Ab", 20, 30 - lineHeight * 0.5f, 1, 1);
    auto calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 4u);
    const char* text = "Ab";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KTrueTextGlyph& g = glyph(text[i]);
        ASSERT_EQ(calls[i].kind, BatchCall::Quad);
        // Source corners: the glyph's rectangle, right and bottom exclusive.
        EXPECT_EQ(calls[i].v[0], g.left);
        EXPECT_EQ(calls[i].v[1], g.top);
        EXPECT_EQ(calls[i].v[4], g.right + 1);
        EXPECT_EQ(calls[i].v[5], g.bottom + 1);
        const Corners c = corners(calls[i]);
        // The plain blit includes the glyph's x offset and the quad does not, so the offset is
        // taken off before comparing. The y offset is applied in both.
        EXPECT_NEAR(c.x[0], calls[2 + i].v[4] - g.xOffset, 1e-3);
        EXPECT_NEAR(c.y[0], calls[2 + i].v[5], 1e-3);
        EXPECT_NEAR(c.x[2] - c.x[0], g.right + 1 - g.left, 1e-3);
        EXPECT_NEAR(c.y[2] - c.y[0], g.bottom + 1 - g.top, 1e-3);
    }
}

TEST_F(TextOnQuadTest, ATrapezoidSpreadsTopCornersTwiceAsFarAsBottomOnes)
{
    ScopedRecordingTextBatch rec;
    // The top edge is 200 wide and the bottom one 100. Using the same letter twice cancels the
    // glyph's size, leaving just the pen's step between the two quads.
    face->drawStringOnQuad("aa", 0, 0, 200, 0, 150, 40, 50, 40, 0, -1, false, false, false);
    auto calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 2u);
    const Corners a = corners(calls[0]);
    const Corners b = corners(calls[1]);
    EXPECT_NEAR(b.x[0] - a.x[0], 2 * (b.x[3] - a.x[3]), 1e-3);
    EXPECT_NEAR(b.x[1] - a.x[1], 2 * (b.x[2] - a.x[2]), 1e-3);
    // The middle width is 150: the pen's share of it is the share of each edge.
    EXPECT_NEAR(b.x[0] - a.x[0], advance('a') / 150 * 200, 1e-3);
}

TEST_F(TextOnQuadTest, CentringStartsAtHalfTheSpareWidth)
{
    const float w = face->getStringWidth("ab", 0, 1);
    ScopedRecordingTextBatch rec;
    face->drawStringOnQuad("ab", 0, 0, 200, 0, 200, 40, 0, 40, 0, -1, false, true, false);
    auto calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 2u);
    // For a text 30 wide the first glyph starts at 85, again without its x offset.
    EXPECT_NEAR(corners(calls[0]).x[0], (200 - w) * 0.5f, 1e-3);
}

TEST_F(TextOnQuadTest, RotatedGlyphsTurnAQuarterAndAdvanceByTheLineHeight)
{
    const float lineHeight = static_cast<float>(face->getHeight());
    ScopedRecordingTextBatch rec;
    face->drawStringOnQuad("ab", 0, 0, 200, 0, 200, 100, 0, 100, 2, -1, true, false, false);
    auto calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 2u);
    const KTrueTextGlyph& g = glyph('a');
    const float gw = g.right + 1 - g.left;
    const float gh = g.bottom + 1 - g.top;
    const Corners c = corners(calls[0]);
    // The source's top-left lands on the quad's bottom-left corner of the
    // glyph's cell: the cell is gh wide and gw tall, centred on the middle.
    const float cellTop = 50 - gw * 0.5f;
    EXPECT_NEAR(c.x[0], 0, 1e-3);
    EXPECT_NEAR(c.y[0], cellTop + gw - g.xOffset, 1e-3);
    EXPECT_NEAR(c.x[1], 0, 1e-3);
    EXPECT_NEAR(c.y[1], cellTop - g.xOffset, 1e-3);
    EXPECT_NEAR(c.x[2], gh, 1e-3);
    // Turned glyphs advance by the line height plus the spacing of 2, not by their own advance.
    EXPECT_NEAR(corners(calls[1]).x[1], lineHeight + 2, 1e-3);
}

TEST_F(TextOnQuadTest, WrapsAtBlanksAndDropsTheBlankBeforeABreak)
{
    const float lineHeight = static_cast<float>(face->getHeight());
    const float w = face->getStringWidth("aa b", 0, 1);
    ScopedRecordingTextBatch rec;
    // The area holds "aa b" but not the second 'b', so the line goes back to the blank and all of
    // "bb" moves down. Wrapped text starts at the quad's top edge instead of being centred
    // vertically.
    face->drawStringOnQuad("aa bb", 10, 5, 10 + w, 5, 10 + w, 100, 10, 100, 0, -1, false, false, true);
    auto calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 4u); // the space before the break is not drawn
    const Corners second = corners(calls[2]);
    EXPECT_NEAR(second.x[0], 10, 1e-3);
    EXPECT_NEAR(second.y[0], 5 + lineHeight + glyph('b').yOffset, 1e-3);

    // A line feed always breaks.
    rec.batch.calls.clear();
    face->drawStringOnQuad("a\nb", 10, 5, 500, 5, 500, 100, 10, 100, 0, -1, false, false, true);
    calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NEAR(corners(calls[1]).y[0], 5 + lineHeight + glyph('b').yOffset, 1e-3);
}

TEST_F(TextOnQuadTest, WithTheCharsetSettingALineBreaksBeforeTheCharacterThatOverflows)
{
    localizationCharset = 1;
    const float lineHeight = static_cast<float>(face->getHeight());
    // Nine letters fit, with one pixel to spare. 'i', call 8, stays on the first line and 'j',
    // call 9, starts the second.
    const float w = face->getStringWidth("abcdefghi", 0, 1) + 1;
    ScopedRecordingTextBatch rec;
    face->drawStringOnQuad("abcdefghijkl", 0, 0, w, 0, w, 100, 0, 100, 0, -1, false, false, true);
    auto calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_NEAR(corners(calls[8]).y[0], glyph('i').yOffset, 1e-3);
    EXPECT_NEAR(corners(calls[9]).x[0], 0, 1e-3);
    EXPECT_NEAR(corners(calls[9]).y[0], lineHeight + glyph('j').yOffset, 1e-3);

    // Without the setting, a word without blanks breaks where it overflows
    // as well (there is no better place).
    localizationCharset = 0;
    rec.batch.calls.clear();
    // This differs from drawMultiline with left alignment, where a word without a break point runs
    // on past the box.
    face->drawStringOnQuad("abcdefghijkl", 0, 0, w, 0, w, 100, 0, 100, 0, -1, false, false, true);
    calls = rec.batch.blits();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_NEAR(corners(calls[9]).x[0], 0, 1e-3);
}

TEST_F(TextOnQuadTest, DrawsInTheFacesColourWithoutItsOpacity)
{
    face->setColor(0.5f, 0.25f, 1, 0.75f);
    face->setOpacity(0.1f);
    // Clears the page's colour first, so the values read afterwards must have been set by the draw
    // call.
    face->getPage(0)->setBlitColor(0, 0, 0, 0);
    ScopedRecordingTextBatch rec;
    face->drawStringOnQuad("a", 0, 0, 100, 0, 100, 40, 0, 40, 0, -1, false, false, false);
    EXPECT_EQ(face->getPage(0)->getBlitRed(), 0.5f);
    // The alpha is that of the colour, 0.75; multiplied by the opacity it would be 0.075.
    EXPECT_EQ(face->getPage(0)->getBlitAlpha(), 0.75f);
    // A degenerate quad draws nothing.
    rec.batch.calls.clear();
    face->drawStringOnQuad("a", 0, 0, 0, 0, 0, 40, 0, 40, 0, -1, false, false, false);
    EXPECT_TRUE(rec.batch.calls.empty());
}

TEST_F(TextOnQuadTest, ManyBreaksNeverOverrunTheBreakList)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "a ";
    ScopedRecordingTextBatch rec;
    // One "a " fills a line, so every following 'a' asks for a break.
    const float w = advance('a') + advance(' ');
    face->drawStringOnQuad(text.c_str(), 0, 0, w, 0, w, 10, 0, 10, 0, -1, false, false, true);
    // A break drops its blank, and at most 100 breaks are made. Of 600 characters 100 blanks
    // disappear, and the other 500 are still drawn, however low the quad is.
    EXPECT_EQ(rec.batch.blits().size(), 300u + 300u - 100u);
}

} // namespace
