/*
 * Checks how a text face loads its glyph pages, measures text, places glyphs and maps between
 * characters and pixels. The fixture supplies an already loaded face, the data folder and a
 * display. Expected positions are worked out from that same face's glyph records, so they don't
 * depend on the exact shape of the font. Most drawing tests put a recording batch in scope and
 * compare its Begin, Blit and End calls. The last two draw through the device instead and read the
 * back buffer, where clipping and half-pixel placement show up.
 */
#include "Engine/Text/KTrueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/System/KLog.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Engine/Text/TrueTextLoader.h"
#include "Framework/DataFolderSupport.h"
#include "TextFaceFixture.h"

using testsupport::BatchCall;
using testsupport::runFontMaker;
using testsupport::ScopedDataFolder;
using testsupport::ScopedRecordingTextBatch;

namespace {

using TrueTextFaceTest = testsupport::TextFaceTest;

TEST_F(TrueTextFaceTest, StartsWithTheDefaultsAndLoadsItsPages)
{
    KTrueText empty;
    EXPECT_EQ(empty.getGlyphCount(), 0);
    EXPECT_EQ(empty.getHeight(), 0);
    EXPECT_EQ(empty.getOpacity(), 1.0f);
    EXPECT_EQ(empty.getAlphaMode(), 1);
    EXPECT_EQ(empty.getLineSpacing(), 0.0f);
    EXPECT_EQ(empty.getSpaceWidth(), 0.0f);
    EXPECT_EQ(empty.reserved7('A'), 0.0f);
    EXPECT_EQ(empty.getDefaultEncoding(), defaultTextEncoding.load());
    ASSERT_NE(textBatch, nullptr);

    ASSERT_NE(face->getPage(0), nullptr);
    // Asking for a slot that was never loaded gives null, so callers can probe pages without
    // knowing their number.
    EXPECT_EQ(face->getPage(1), nullptr);
    EXPECT_EQ(face->getPage(0)->getWidth(), 256.0f);
    EXPECT_TRUE(face->getPage(0)->getTextureQuality());
}

TEST_F(TrueTextFaceTest, LoadsEveryPageByRaisingTheTrailingNumber)
{
    // Small pages spread the glyphs over three pictures.
    auto threePages = loadFont("font_7", 20, "65-90", "64x64");
    ASSERT_TRUE(threePages);
    const std::string descriptor = testsupport::readFile(data.file("font_7.ktext"));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The second number in the header is the page count, here 3, and the glyph count follows it.
    ASSERT_EQ(descriptor.rfind("%ktext 2 3 ", 0), 0u) << descriptor.substr(0, 20);
    for (int page = 0; page < 3; ++page) {
        ASSERT_NE(threePages->getPage(page), nullptr);
        // The file name is known only to the Direct3D graphic, hence the cast. The pages must come
        // from font_7_0.png, font_7_1.png and font_7_2.png, in slot order.
        EXPECT_EQ(static_cast<KGraphicD3D9*>(threePages->getPage(page))->getFileName(),
                  data.file("font_7_" + std::to_string(page) + ".png").string());
    }
    EXPECT_EQ(threePages->getPage(3), nullptr);
}

TEST_F(TrueTextFaceTest, SeventeenPagesLoadSixteenThenFail)
{
    // The header announces 17 pages and one glyph. The record that follows holds the code 65, the
    // rectangle 0 0 3 3 in the page, the advance 5, and further on the page index 0.
    std::string descriptor = "%ktext 2 17 1\n65 0 0 3 3 5 20 0 0 0\n";
    data.write("font_9.ktext", descriptor);
    // All seventeen pictures exist, so the failure below comes from the limit of sixteen slots and
    // not from a missing file.
    for (int page = 0; page < 17; ++page)
        std::filesystem::copy_file(data.file("font_1_0.png"), data.file("font_9_" + std::to_string(page) + ".png"));
    KTrueText many;
    TrueTextLoader loader(&many);
    // Only the picture of page 0 is named here; the loader derives the names of the others from
    // it.
    EXPECT_FALSE(loader.load(data.data("font_9.ktext").c_str(), data.data("font_9_0.png").c_str()));
    for (int page = 0; page < 16; ++page)
        EXPECT_NE(many.getPage(page), nullptr) << page;
    // A failed load doesn't roll back: the glyph record stays, as do the sixteen pages. A caller
    // that needs all or nothing must check the return value.
    EXPECT_EQ(many.getGlyphCount(), 1);
}

TEST_F(TrueTextFaceTest, AMissingPageEndsTheLoadButKeepsTheGlyphs)
{
    // The header promises two pages but only the picture for page 0 is put in place, so the load
    // stops at page 1.
    data.write("font_8.ktext", "%ktext 2 2 1\n65 0 0 3 3 5 20 0 0 0\n");
    std::filesystem::copy_file(data.file("font_1_0.png"), data.file("font_8_0.png"));
    KTrueText partial;
    TrueTextLoader loader(&partial);
    EXPECT_FALSE(loader.load(data.data("font_8.ktext").c_str(), data.data("font_8_0.png").c_str()));
    EXPECT_NE(partial.getPage(0), nullptr);
    EXPECT_NE(partial.getPage(1), nullptr); // the graphic stays in its slot, empty
    EXPECT_EQ(partial.getGlyphCount(), 1);
}

TEST_F(TrueTextFaceTest, ColourAndAlphaModeReachEveryPageIncludingLaterOnes)
{
    // Colour and alpha mode are set while the face has no pages. The face has to remember them and
    // hand them to each page it creates during the load.
    KTrueText later;
    later.setColor(0.25f, 0.5f, 0.75f, 1.0f);
    later.setAlphaMode(2);
    TrueTextLoader loader(&later);
    ASSERT_TRUE(loader.load(data.data("font_1.ktext").c_str(), data.data("font_1_0.png").c_str()));
    KGraphic* page = later.getPage(0);
    // The colour channels all differ, so a mix-up of green with another channel would show here.
    EXPECT_EQ(page->getBlitGreen(), 0.5f);
    EXPECT_EQ(page->getSourceBlend(), KGraphic::kBlendOne);

    // With the page already loaded, the setters must reach it at once; the same page pointer is
    // checked again without another load.
    later.setBlitColor(1, 0, 0, 0.5f);
    EXPECT_EQ(page->getBlitRed(), 1.0f);
    EXPECT_EQ(page->getBlitAlpha(), 0.5f);
    later.setAlphaMode(0);
    EXPECT_EQ(page->getDestBlend(), KGraphic::kBlendOne);
}

TEST_F(TrueTextFaceTest, MeasuresAdvancesPlusSpacing)
{
    const float ab = advance('a') + advance('b');
    EXPECT_FLOAT_EQ(face->getStringWidth("ab", 0, 1), ab);
    // Spacing is counted after every character, the last one included: two characters with spacing
    // 2 add 4, not 2.
    EXPECT_FLOAT_EQ(face->getStringWidth("ab", 2, 1), ab + 4);
    // The scale applies to advances and spacing together, not to the advances alone.
    EXPECT_FLOAT_EQ(face->getStringWidth("ab", 2, 0.5f), (ab + 4) * 0.5f);
    // The space width is never measured.
    face->setSpaceWidth(5);
    EXPECT_FLOAT_EQ(face->getStringWidth("a b", 0, 1), ab + advance(' '));
    // The second argument limits how many characters are measured: two advances plus two spacings
    // of 1. A count of zero or less gives 0, and a count past the end, such as 10 for "ab", stops
    // at the end of the text.
    EXPECT_FLOAT_EQ(face->getCharactersWidth("abc", 2, 1, 1), ab + 2);
    EXPECT_EQ(face->getCharactersWidth("abc", 0, 1, 1), 0.0f);
    EXPECT_EQ(face->getCharactersWidth("abc", -3, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(face->getCharactersWidth("ab", 10, 0, 1), ab);
    EXPECT_FLOAT_EQ(face->getCharacterWidth('a', 3), advance('a') + 3);
    // The terminator and the byte order mark have no width at all; not even the spacing of 3 is
    // added for them.
    EXPECT_EQ(face->getCharacterWidth(0, 3), 0.0f);
    EXPECT_EQ(face->getCharacterWidth(0xFEFF, 3), 0.0f);
    // UTF-16 text measures the same.
    const char16_t wide[] = u"ab";
    // Text is passed as bytes whatever its encoding, so the encoding argument alone decides how
    // they are read.
    EXPECT_FLOAT_EQ(face->getStringWidth(reinterpret_cast<const char*>(wide), 0, 1, kTextEncodingUtf16), ab);
    EXPECT_EQ(face->getStringWidth(nullptr, 0, 1), 0.0f);
}

TEST_F(TrueTextFaceTest, CharactersTheFontLacksUseTheFirstGlyph)
{
    auto letters = loadFont("font_2", 20, "63,65-90"); // '?' comes first
    ASSERT_TRUE(letters);
    // Code 63 sorts before 65 to 90, which makes '?' glyph 0, the one that stands in for missing
    // characters.
    const KTrueTextGlyph& question = letters->getGlyph(0);
    ASSERT_EQ(question.code, '?');
    EXPECT_FLOAT_EQ(letters->getStringWidth("a", 0, 1), question.advance);
    EXPECT_FALSE(letters->hasGlyph('a'));
    EXPECT_TRUE(letters->hasCharacter('a'));

    ScopedRecordingTextBatch rec;
    letters->drawStringFromLeft("a", 0, 0, 0);
    auto blits = rec.batch.blits();
    ASSERT_EQ(blits.size(), 1u);
    // The first two blit values are the left and top of the source rectangle in the page, so they
    // tell which glyph was really drawn.
    EXPECT_EQ(blits[0].v[0], question.left);
    EXPECT_EQ(blits[0].v[1], question.top);
}

TEST_F(TrueTextFaceTest, DrawsFromTheLeftWithTheRecordsRectangles)
{
    face->setOpacity(0.5f);
    ScopedRecordingTextBatch rec;
    face->drawStringFromLeft("Hi!", 10, 30, 1);
    const auto& calls = rec.batch.calls;
    // One Begin, three blits and one End, since all three glyphs lie on the same page.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.front().kind, BatchCall::Begin);
    EXPECT_EQ(calls.front().picture, face->getPage(0));
    EXPECT_EQ(calls.back().kind, BatchCall::End);
    // The pen itself stays unrounded; rounding happens only when a glyph is placed. Rounding the
    // running pen instead would let the error grow along the line.
    float pen = 10;
    const char* text = "Hi!";
    for (int i = 0; i < 3; ++i) {
        const KTrueTextGlyph& g = glyph(text[i]);
        expectGlyphAt(calls[1 + i], text[i], std::floor(pen + 0.5f) + g.xOffset, 30 + g.yOffset);
        EXPECT_EQ(calls[1 + i].v[7], 0.5f);
        pen += g.advance + 1;
    }
}

TEST_F(TrueTextFaceTest, IntegerDrawingRoundsThePenHalfUpAndFloatDrawingDoesNot)
{
    struct Case {
        float pen; // where the second glyph starts
        float integerX;
    };
    // The rule is floor(pen + 0.5). So 10.5 becomes 11 and 10.49 becomes 10, while -0.5 becomes
    // floor(0) = 0 and -0.51 becomes floor(-0.01) = -1. Rounding halves away from zero would fail
    // the third case.
    const Case cases[] = {{10.5f, 11}, {10.49f, 10}, {-0.5f, 0}, {-0.51f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pen);
        // The second glyph starts at the advance of 'a' plus the spacing, so solving for the
        // spacing puts the pen exactly where the case wants it.
        const float spacing = c.pen - advance('a');
        ScopedRecordingTextBatch rec;
        face->drawStringFromLeft("ab", 0, 0, spacing);
        face->drawStringFromLeftF("ab", 0, 0, spacing, 1);
        auto blits = rec.batch.blits();
        ASSERT_EQ(blits.size(), 4u);
        // Blits 0 and 1 come from the integer call, 2 and 3 from the float call. Value 4 is the x
        // position on screen.
        EXPECT_FLOAT_EQ(blits[1].v[4], c.integerX + glyph('b').xOffset);
        EXPECT_NEAR(blits[3].v[4], c.pen + glyph('b').xOffset, 1e-4);
    }
}

TEST_F(TrueTextFaceTest, FloatDrawingScalesThePenMovesButNotTheGlyphs)
{
    face->setSpaceWidth(4);
    ScopedRecordingTextBatch rec;
    face->drawStringFromLeftF("a b", 5, 7, 2, 0.5f);
    auto blits = rec.batch.blits();
    ASSERT_EQ(blits.size(), 3u);
    // With advances of 10 for 'a' and 6 for the space, the pen would go from 5 to 5 + 12 * 0.5 =
    // 11, then to 11 + 8 * 0.5 + 4 * 0.5 = 17. The extra space width is scaled too.
    const float afterA = 5 + (advance('a') + 2) * 0.5f;
    const float afterSpace = afterA + (advance(' ') + 2) * 0.5f + 4 * 0.5f;
    expectGlyphAt(blits[2], 'b', afterSpace + glyph('b').xOffset, 7 + glyph('b').yOffset);
    // Glyphs keep their own size.
    EXPECT_EQ(blits[2].v[6], 1.0f);
}

TEST_F(TrueTextFaceTest, SpaceWidthWidensLeftDrawingOnly)
{
    face->setSpaceWidth(5);
    const float width = face->getStringWidth("a b", 0, 1);
    ScopedRecordingTextBatch rec;
    face->drawStringFromLeft("a b", 0, 0, 0);
    auto fromLeft = rec.batch.blits();
    // The space has a glyph record of its own and is blitted like any other character, hence three
    // blits and not two.
    ASSERT_EQ(fromLeft.size(), 3u);
    // The last glyph ends 5 pixels further right than the measured width.
    EXPECT_FLOAT_EQ(fromLeft[2].v[4] - glyph('b').xOffset + advance('b'), width + 5);

    // The same recorder is used again, so the first drawing must be dropped or the indices below
    // would point at it.
    rec.batch.calls.clear();
    face->drawStringFromRight("a b", 100, 0, 0);
    auto fromRight = rec.batch.blits();
    ASSERT_EQ(fromRight.size(), 3u);
    // Drawn backwards: 'b' first, ending at x; the text is exactly its width.
    expectGlyphAt(fromRight[0], 'b', 100 - advance('b') + glyph('b').xOffset, glyph('b').yOffset);
    expectGlyphAt(fromRight[2], 'a', 100 - width + glyph('a').xOffset, glyph('a').yOffset);
}

TEST_F(TrueTextFaceTest, DrawsFromTheRightInFloatsWithTheRoundedPen)
{
    const float spacing = 0.25f;
    ScopedRecordingTextBatch rec;
    face->drawStringFromRightF("ab", 50.5f, 3.5f, spacing);
    auto blits = rec.batch.blits();
    ASSERT_EQ(blits.size(), 2u);
    // The pen moves back by advance and spacing before the glyph is drawn. With an advance of 10
    // it lands on 50.5 - 10.25 = 40.25, so x becomes 40. Only x is rounded; y keeps its fraction
    // of 3.5.
    const float penB = 50.5f - (advance('b') + spacing);
    expectGlyphAt(blits[0], 'b', std::floor(penB + 0.5f) + glyph('b').xOffset, 3.5f + glyph('b').yOffset);
}

TEST_F(TrueTextFaceTest, CentresWithIntegerDivisionOrInFloats)
{
    // A one-glyph text 101 pixels wide.
    const float spacing = 101 - advance('W');
    struct Case {
        int x1, x2;
        float integerLeft;
        float floatLeft;
    };
    // The integer results equal (x1 + x2 - 101) / 2 cut towards zero: 99 / 2 gives 49, -101 / 2
    // gives -50 and -81 / 2 gives -40. The float form keeps the half. With x1 equal to x2 the text
    // is centred on that point.
    const Case cases[] = {{0, 200, 49, 49.5f}, {0, 0, -50, -50.5f}, {10, 10, -40, -40.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x2);
        ScopedRecordingTextBatch rec;
        face->drawStringCentered("W", c.x1, c.x2, 0, spacing);
        face->drawStringCenteredF("W", static_cast<float>(c.x1), static_cast<float>(c.x2), 0, spacing);
        auto blits = rec.batch.blits();
        ASSERT_EQ(blits.size(), 2u);
        EXPECT_FLOAT_EQ(blits[0].v[4], c.integerLeft + glyph('W').xOffset);
        EXPECT_FLOAT_EQ(blits[1].v[4], c.floatLeft + glyph('W').xOffset);
    }
}

TEST_F(TrueTextFaceTest, NumbersAreDrawnAsTheirDecimalDigits)
{
    struct Case {
        int32_t number;
        const char* text;
    };
    // INT32_MIN has no positive counterpart in 32 bits, so simply negating the number before
    // taking its digits would overflow.
    const Case cases[] = {{-42, "-42"}, {0, "0"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedRecordingTextBatch rec;
        face->drawNumberFromLeft(c.number, 3, 4, 0);
        face->drawNumberFromLeftF(c.number, 3, 4, 0, 1);
        face->drawNumberFromRight(c.number, 300, 4, 0);
        face->drawNumberFromRightF(c.number, 300, 4, 0);
        face->drawNumberCentered(c.number, 0, 300, 4, 0);
        face->drawNumberCenteredF(c.number, 0, 300, 4, 0);
        auto blits = rec.batch.blits();
        const size_t n = std::strlen(c.text);
        // Each of the six calls adds n blits, in call order, so call k starts at index k * n. For
        // "-42" the third call, the first one from the right, starts at index 6 and must show '2'.
        ASSERT_EQ(blits.size(), 6 * n);
        expectGlyphAt(blits[0], c.text[0], 3 + glyph(c.text[0]).xOffset, 4 + glyph(c.text[0]).yOffset);
        // From the right, the last digit comes first.
        EXPECT_EQ(blits[2 * n].v[0], glyph(c.text[n - 1]).left);
    }
}

TEST_F(TrueTextFaceTest, ConsecutiveGlyphsOfOnePageShareABatch)
{
    auto paged = loadFont("font_3", 24, "65-90", "64x64");
    ASSERT_TRUE(paged);
    const int32_t pageA = paged->getGlyph(paged->findGlyph('A')).page;
    const int32_t pageZ = paged->getGlyph(paged->findGlyph('Z')).page;
    // The expected sequence below only makes sense if the two letters lie on different pages, so
    // the test stops here if they don't.
    ASSERT_NE(pageA, pageZ);
    ScopedRecordingTextBatch rec;
    paged->drawStringFromLeft("AAZZA", 0, 0, 0);
    std::vector<BatchCall::Kind> kinds;
    std::vector<KGraphic*> begun;
    for (const BatchCall& call : rec.batch.calls) {
        kinds.push_back(call.kind);
        if (call.kind == BatchCall::Begin)
            begun.push_back(call.picture);
    }
    using K = BatchCall::Kind;
    // "AAZZA" needs three batches, not two. Glyphs are drawn strictly in text order, so returning
    // to the page of 'A' opens a new batch instead of joining the first.
    const std::vector<K> expected = {K::Begin, K::Blit, K::Blit, K::End, K::Begin, K::Blit, K::Blit,
                                     K::End,   K::Begin, K::Blit, K::End};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(begun, (std::vector<KGraphic*>{paged->getPage(pageA), paged->getPage(pageZ), paged->getPage(pageA)}));
}

TEST_F(TrueTextFaceTest, GlyphsOnBadOrEmptyPagesAreNotDrawnButMoveThePen)
{
    // 'B' names page 16 (no such slot), 'C' page 5 (never loaded).
    const KTrueTextGlyph& a = glyph('A');
    // Every record borrows the rectangle of the real 'A' and gets an advance of 10; only the code
    // and the page differ. The casts keep the numbers free of decimals in the text.
    auto line = [&](int code, int page) {
        return std::to_string(code) + " " + std::to_string(static_cast<int>(a.left)) + " "
            + std::to_string(static_cast<int>(a.top)) + " " + std::to_string(static_cast<int>(a.right)) + " "
            + std::to_string(static_cast<int>(a.bottom)) + " 10 20 " + std::to_string(page) + " 0 0\n";
    };
    data.write("font_5.ktext", "%ktext 2 1 3\n" + line('A', 0) + line('B', 16) + line('C', 5));
    std::filesystem::copy_file(data.file("font_1_0.png"), data.file("font_5_0.png"));
    KTrueText bad;
    TrueTextLoader loader(&bad);
    // Bad page numbers in the glyph records don't make the load fail.
    ASSERT_TRUE(loader.load(data.data("font_5.ktext").c_str(), data.data("font_5_0.png").c_str()));
    // Only 'B' is counted in the log. Page 5 of 'C' is within the slot range and merely empty.
    EXPECT_NE(logEarlyBuffer().find("has 1 glyphs on pages outside 0-15"), std::string::npos);

    ScopedRecordingTextBatch rec;
    bad.drawStringFromLeft("ABCA", 0, 0, 0);
    bad.drawTextBox("ABCA", 0, 0, 200, 100, 0, 0, 0, -1, nullptr, nullptr);
    bad.drawStringOnQuad("ABCA", 0, 0, 200, 0, 200, 40, 0, 40, 0, -1, false, false, false);
    auto blits = rec.batch.blits();
    // Three drawing calls with two visible 'A's each. All three paths have to skip glyphs whose
    // page is unusable.
    ASSERT_EQ(blits.size(), 6u);
    EXPECT_FLOAT_EQ(blits[1].v[4], 30); // the second 'A' after three advances of 10
    EXPECT_FLOAT_EQ(blits[3].v[4], 30);
    // Measuring ignores whether a glyph can be drawn: four advances of 10 give 40, which agrees
    // with how far the pen moves.
    EXPECT_FLOAT_EQ(bad.getStringWidth("ABCA", 0, 1), 40);
}

TEST_F(TrueTextFaceTest, TheByteOrderMarkIsSkippedButCounted)
{
    // The literal is split because a 'b' right after \xBF would be read as another hex digit of
    // the escape.
    const char* marked = "a\xEF\xBB\xBF" "b";
    EXPECT_FLOAT_EQ(face->getStringWidth(marked, 0, 1, kTextEncodingUtf8), advance('a') + advance('b'));
    ScopedRecordingTextBatch rec;
    face->drawStringFromLeft(marked, 0, 0, 0, kTextEncodingUtf8);
    ASSERT_EQ(rec.batch.blits().size(), 2u);
    int32_t left = 0;
    int32_t right = 0;
    // The mark takes up index 1 but has no position, so asking for it fails. The 'b' keeps index 2
    // and starts right after 'a'.
    EXPECT_FALSE(face->getCharacterPosition(marked, 0, 0, 0, 0, 1, left, right, kTextEncodingUtf8));
    ASSERT_TRUE(face->getCharacterPosition(marked, 0, 0, 0, 0, 2, left, right, kTextEncodingUtf8));
    EXPECT_EQ(left, static_cast<int32_t>(advance('a')));
    // One pixel into 'b' gives 2, so the reverse lookup counts the mark in the same way as the
    // position lookup.
    EXPECT_EQ(face->getCharacterAt(marked, 0, 0, 0, 0, static_cast<int32_t>(advance('a')) + 1, true,
                                   kTextEncodingUtf8),
              2);
}

TEST_F(TrueTextFaceTest, CharacterPositionsOnOneLine)
{
    face->setSpaceWidth(3);
    int32_t left = -1;
    int32_t right = -1;
    // dx moves the line; the index equal to the count is a space after it.
    ASSERT_TRUE(face->getCharacterPosition("a b", 10, 0, 5, 0, 2, left, right));
    // The line starts at 10 + 5 = 15. Unlike the measured width, this position includes the extra
    // space width of 3, and so matches where drawing from the left puts the 'b'.
    const float penB = 15 + advance('a') + advance(' ') + 3;
    EXPECT_EQ(left, static_cast<int32_t>(std::floor(penB + 0.5f)));
    EXPECT_EQ(right, left + static_cast<int32_t>(advance('b')));
    ASSERT_TRUE(face->getCharacterPosition("a b", 10, 0, 5, 0, 3, left, right));
    EXPECT_EQ(right - left, static_cast<int32_t>(advance(' ')));
    // An index beyond the trailing space fails, and both results are then set to the plain x of
    // 10, without the dx of 5.
    EXPECT_FALSE(face->getCharacterPosition("a b", 10, 0, 5, 0, 4, left, right));
    EXPECT_EQ(left, 10);
    EXPECT_EQ(right, 10);

    float fl = 0;
    float fr = 0;
    ASSERT_TRUE(face->getCharacterPositionF("ab", 0.25f, 0, 0, 0.5f, 1, fl, fr));
    // The float form doesn't round the position. Spacing moves the start of the next character but
    // isn't part of the character's own span.
    EXPECT_FLOAT_EQ(fl, 0.25f + advance('a') + 0.5f);
    EXPECT_FLOAT_EQ(fr, fl + advance('b'));
    EXPECT_FALSE(face->getCharacterPositionF("ab", 0.25f, 0, 7, 0, 3, fl, fr));
    EXPECT_EQ(fl, 0.25f);
}

TEST_F(TrueTextFaceTest, CharacterAtAPointOnOneLine)
{
    const auto wa = static_cast<int32_t>(advance('a'));
    const auto wb = static_cast<int32_t>(advance('b'));
    const auto ws = static_cast<int32_t>(advance(' '));
    struct Case {
        int32_t px;
        bool clamp;
        int32_t expected;
    };
    // The text starts at 90 + 10 = 100. Each span includes its left edge and excludes its right
    // one, so 100 + wa already belongs to 'b'. Outside the spans the result is -1, or with
    // clamping the nearest end: 0 on the left, 2 on the right.
    const Case cases[] = {
        {99, true, 0},                      // left of the line
        {99, false, -1},
        {100, true, 0},                     // on 'a'
        {100 + wa, false, 1},               // on 'b'
        {100 + wa + wb, false, 2},          // the trailing space span
        {100 + wa + wb + ws - 1, false, 2},
        {100 + wa + wb + ws, false, -1},    // beyond it
        {1000, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(face->getCharacterAt("ab", 90, 0, 10, 0, c.px, c.clamp), c.expected) << c.px << " " << c.clamp;
    // Negative spacing does not shrink a character's span.
    EXPECT_EQ(face->getCharacterAt("ab", 0, 0, 0, -2, wa - 1, false), 0);
    // The line starts at dx 0.5, so the point at 0.25 lies left of it and clamping yields the
    // first character.
    EXPECT_EQ(face->getCharacterAtF("ab", 0, 0, 0.5f, 0, 0.25f, true), 0);
}

TEST_F(TrueTextFaceTest, AFaceWithoutGlyphsMeasuresNothingAndDrawsNothing)
{
    KTrueText empty;
    ScopedRecordingTextBatch rec;
    empty.drawStringFromLeft("abc", 0, 0, 0);
    empty.drawStringFromRight("abc", 0, 0, 0);
    empty.drawNumberCentered(12, 0, 100, 0, 0);
    empty.drawStringOnQuad("abc", 0, 0, 10, 0, 10, 10, 0, 10, 0, -1, false, false, true);
    // Not even an empty Begin and End pair may be issued.
    EXPECT_TRUE(rec.batch.calls.empty());
    EXPECT_EQ(empty.getStringWidth("abc", 1, 1), 0.0f);
    // With no glyph 0 there is nothing to stand in for missing characters, so hasCharacter is
    // false as well.
    EXPECT_FALSE(empty.hasCharacter('a'));
    EXPECT_FALSE(empty.hasGlyph('a'));
    int32_t left = 0;
    int32_t right = 0;
    EXPECT_FALSE(empty.getCharacterPosition("abc", 7, 0, 0, 0, 0, left, right));
    EXPECT_EQ(empty.getCharacterAt("abc", 0, 0, 0, 0, 5, false), -1);
}

TEST_F(TrueTextFaceTest, DrawsThroughTheDeviceInOneCallPerPage)
{
    display.clear(0xFF000000);
    // Recording is switched on after the clear and off again right after the draw, so the list
    // holds only what the text itself caused.
    display.record(true);
    face->drawStringFromLeft("Hi", 10, 20, 0);
    auto draws = display.calls(platform::D3D9Call::DrawPrimitive);
    display.record(false);
    ASSERT_EQ(draws.size(), 1u);
    // The third argument of DrawPrimitive is the number of primitives.
    EXPECT_EQ(draws[0].args[2], 4u); // two glyphs, two triangles each
    ASSERT_EQ(draws[0].stride, 24u);
    ASSERT_GE(draws[0].vertices.size(), 24u);
    float vertex[6];
    // Copying the bytes out avoids reading floats through a pointer into storage of another type.
    // The 24-byte stride checked above is exactly six floats.
    std::memcpy(vertex, draws[0].vertices.data(), sizeof vertex);
    // The first corner of 'H', in the view's coordinates (half-pixel offset,
    // y upward), with the glyph's place in the page as texture coordinates.
    const KTrueTextGlyph& h = glyph('H');
    // Direct3D 9 puts pixel centres on whole coordinates, so a quad must be shifted by half a
    // pixel for texels to land squarely on pixels.
    EXPECT_FLOAT_EQ(vertex[0], 10 + h.xOffset - 0.5f);
    EXPECT_FLOAT_EQ(vertex[1], -(20 + h.yOffset - 0.5f));
    // Texture coordinates are fractions of the texture's size, so the divisor is the texture width
    // and not the width of the page's picture.
    EXPECT_FLOAT_EQ(vertex[4], h.left / face->getPage(0)->getTextureWidth());
    EXPECT_FLOAT_EQ(vertex[5], h.top / face->getPage(0)->getTextureHeight());

    // The glyphs reached the back buffer, and nothing else did.
    const std::vector<uint32_t> pixels = display.backBuffer();
    // Counting the lit pixels matters because the bounds are only checked on those; an empty
    // screen would otherwise pass. The mask drops the alpha byte, which the clear colour sets
    // everywhere.
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if ((pixels[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF) != 0) {
                ++lit;
                EXPECT_GE(x, 10 + static_cast<int>(h.xOffset));
                EXPECT_LT(x, 10 + static_cast<int>(face->getStringWidth("Hi", 0, 1)) + 2);
                EXPECT_GE(y, 20 + static_cast<int>(h.yOffset));
                EXPECT_LE(y, 20 + face->getHeight());
            }
    EXPECT_GT(lit, 20);
}

TEST_F(TrueTextFaceTest, ATextBoxKeepsEveryPixelInsideTheBox)
{
    display.clear(0xFF000000);
    // The box cuts through the middle of the glyphs on every side.
    face->drawTextBox("WWWW", 15, 25, 45, 35, -3, -2, 0, -1, nullptr, nullptr);
    const std::vector<uint32_t> pixels = display.backBuffer();
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if ((pixels[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF) != 0) {
                ++lit;
                // The right and bottom edges are exclusive: a box from 15 to 45 owns columns 15 to
                // 44.
                EXPECT_TRUE(x >= 15 && x < 45 && y >= 25 && y < 35) << x << "," << y;
            }
    // Without this minimum, clipping away the whole text would also pass.
    EXPECT_GT(lit, 20);
}

} // namespace
