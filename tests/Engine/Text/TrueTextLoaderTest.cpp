/*
 * Checks how the text descriptor of a bitmap font becomes the glyph list of a face, and how the
 * name of the next page picture is derived. Most tests build a descriptor as a string, hand it to
 * the parser through the fixture and then question the face and the log. The fixture keeps one
 * face per test, so several parses in a test load the same face again, and a later one replaces
 * what an earlier one left. The log buffer is shared as well, so it is emptied around each fixture
 * test and before parses whose messages must be told apart. The last tests read a descriptor from
 * a data folder and one written by the font maker.
 */
#include "Engine/Text/TrueTextLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/Text/KTrueText.h"
#include "Framework/DataFolderSupport.h"
#include "TextTestSupport.h"

using testsupport::ScopedDataFolder;

namespace {

// A glyph line: code, rectangle, advance, line height, page, offsets.
std::string glyphLine(int code, int left = 0, int advance = 10, int lineHeight = 20, int page = 0,
                      const char* end = "\n")
{
    // The ten values are code, left, top, right, bottom, advance, line height, page, x offset and
    // y offset. glyphLine(65) gives "65 0 0 7 15 10 20 0 1 2" and a line feed; an empty end leaves
    // the last line open at the end of the data.
    return std::to_string(code) + " " + std::to_string(left) + " 0 " + std::to_string(left + 7) + " 15 "
        + std::to_string(advance) + " " + std::to_string(lineHeight) + " " + std::to_string(page) + " 1 2" + end;
}

class TrueTextLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    // Makes a new loader for each call but keeps the face, so a test can see whether a failed
    // parse clears the glyphs of the one before.
    bool parse(const std::string& bytes)
    {
        TrueTextLoader loader(&face);
        return loader.parseDescriptor("test.ktext", bytes.data(), bytes.size(), pages, glyphs);
    }
    bool logHas(const char* text) { return logEarlyBuffer().find(text) != std::string::npos; }

    KTrueText face;
    // Both counts are those the header announces, which can exceed what the face ends up with.
    // They start at -1 so that a count the parser never wrote cannot pass for a real one.
    int32_t pages = -1;
    int32_t glyphs = -1;
};

TEST_F(TrueTextLoaderTest, ReadsThreeGlyphsWhateverTheLineEnds)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The third case also has words after the header's counts, a blank line with each kind of line
    // end, and a last glyph line without one.
    const Case cases[] = {
        {"LF", "%ktext 2 1 3\n" + glyphLine(65) + glyphLine(66) + glyphLine(67)},
        {"CR LF", "%ktext 2 1 3\r\n" + glyphLine(65, 0, 10, 20, 0, "\r\n") + glyphLine(66, 0, 10, 20, 0, "\r\n")
                      + glyphLine(67, 0, 10, 20, 0, "\r\n")},
        {"blank lines", "%ktext 2 1 3 made by hand\n\n" + glyphLine(65) + "\n\r\n" + glyphLine(66) + glyphLine(67, 0, 10, 20, 0, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(parse(c.bytes));
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(glyphs, 3);
        ASSERT_EQ(face.getGlyphCount(), 3);
        EXPECT_EQ(face.getGlyph(2).code, 67);
        EXPECT_EQ(face.getGlyphTableCount(), 1);
    }
}

TEST_F(TrueTextLoaderTest, KeepsTheFieldsAsTheFormatSays)
{
    // The last glyph line has a different line height, 24 against 20, so the height check below
    // can tell which line won.
    ASSERT_TRUE(parse("%ktext 2 2 2\n65 70000 40000 12 -3 9 20 1 -4 7\n66 1 2 3 4 5 24 0 0 0\n"));
    const KTrueTextGlyph& a = face.getGlyph(0);
    EXPECT_EQ(a.code, 65);
    EXPECT_EQ(a.left, 4464.0f);   // 70000 modulo 65536
    EXPECT_EQ(a.top, -25536.0f);  // 40000 as a signed 16-bit value
    EXPECT_EQ(a.right, 12.0f);
    EXPECT_EQ(a.bottom, -3.0f);
    EXPECT_EQ(a.advance, 9.0f);
    EXPECT_EQ(a.page, 1);
    EXPECT_EQ(a.xOffset, -4.0f);
    EXPECT_EQ(a.yOffset, 7.0f);
    // The face keeps the line height of the last glyph line.
    EXPECT_EQ(face.getHeight(), 24);
}

TEST_F(TrueTextLoaderTest, RejectsWhatIsNotAVersionTwoDescriptor)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* logLine;
    };
    // The announced count is checked before glyph lines are read: 99999999999 is held at
    // 2147483647, the largest 32-bit value, and then refused like the other counts the data cannot
    // hold.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF%ktext 2 1 1\n" + glyphLine(65), "is not a ktext font, ERROR"},
        {"tab after the marker", "%ktext\t2 1 1\n" + glyphLine(65), "is not a ktext font, ERROR"},
        {"seven bytes", "%ktext ", "is not a ktext font, ERROR"},
        {"other word", "%kfont 2 1 1\n" + glyphLine(65), "is not a ktext font, ERROR"},
        {"version 3", "%ktext 3 1 1\n" + glyphLine(65), "has version 3, not 2, ERROR"},
        {"no counts", "%ktext 2\n", "has no version, page count and glyph count, ERROR"},
        {"negative count", "%ktext 2 1 -1\n" + glyphLine(65), "announces -1 glyphs, more than it holds, ERROR"},
        {"count beyond the file", "%ktext 2 1 1000000000\n" + glyphLine(65),
         "announces 1000000000 glyphs, more than it holds, ERROR"},
        {"count beyond 32 bits", "%ktext 2 1 99999999999\n" + glyphLine(65),
         "announces 2147483647 glyphs, more than it holds, ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good parse first gives the face one glyph; without it the count of 0 below would hold
        // even if a rejected descriptor left the face untouched. The log is then emptied so that
        // the message found belongs to the rejected bytes.
        ASSERT_TRUE(parse("%ktext 2 1 1\n" + glyphLine(65)));
        logReset();
        EXPECT_FALSE(parse(c.bytes));
        EXPECT_TRUE(logHas(c.logLine)) << logEarlyBuffer();
        // The face is left without glyphs and skips every character.
        EXPECT_EQ(face.getGlyphCount(), 0);
        EXPECT_EQ(face.findGlyph('A'), -1);
        EXPECT_EQ(face.getStringWidth("AAA", 0, 1), 0.0f);
    }
}

TEST_F(TrueTextLoaderTest, StopsAtTheEndOfTheData)
{
    // Three glyphs announced, long enough lines for the count to pass, two
    // lines present.
    const std::string twoLines = "65 0 0 7 15 10 20 0 1 2                    \n66 0 0 7 15 10 20 0 1 2          ";
    // Running out of data is a warning, not a failure: the parse succeeds and the glyphs read so
    // far stay.
    ASSERT_TRUE(parse("%ktext 2 1 3\n" + twoLines));
    EXPECT_EQ(face.getGlyphCount(), 2);
    EXPECT_TRUE(logHas("'test.ktext' ends after 2 of 3 glyph lines, WARNING"));
}

TEST_F(TrueTextLoaderTest, ACodeOfZeroEndsTheGlyphList)
{
    ASSERT_TRUE(parse("%ktext 2 1 3\n" + glyphLine(65) + glyphLine(0) + glyphLine(66)));
    // The announced 3 is reported unchanged although the zero code stops the list after one glyph,
    // so 66 is never taken in.
    EXPECT_EQ(glyphs, 3);
    EXPECT_EQ(face.getGlyphCount(), 1);
    EXPECT_FALSE(face.hasGlyph('B'));
}

TEST_F(TrueTextLoaderTest, OnlyTheFirst255CharactersOfAGlyphLineAreRead)
{
    // What follows the 255th character of a line is passed over with the
    // rest of the line, never read as the next glyph line.
    const std::string longLine = "65 0 0 7 15 10 20 0 1 2" + std::string(240, ' ') + "66 0 0 7 15 10 20 0 1 2\n";
    ASSERT_TRUE(parse("%ktext 2 1 2\n" + longLine + glyphLine(67)));
    ASSERT_EQ(face.getGlyphCount(), 2);
    EXPECT_EQ(face.getGlyph(0).code, 65);
    EXPECT_EQ(face.getGlyph(1).code, 67);
    EXPECT_FALSE(face.hasGlyph(66));

    // A line cut inside its values keeps what the first 255 characters hold.
    const std::string cutLine = "68 1 2 3 4 5" + std::string(242, ' ') + "21 0 1 2\r\n";
    ASSERT_TRUE(parse("%ktext 2 1 2\n" + cutLine + glyphLine(69)));
    ASSERT_EQ(face.getGlyphCount(), 2);
    EXPECT_EQ(face.getGlyph(0).advance, 5.0f);
    EXPECT_EQ(face.getGlyph(0).page, 0);
    EXPECT_EQ(face.getGlyph(1).code, 69);
}

TEST_F(TrueTextLoaderTest, HoldsLineHeightsAndOffsetsWithinSixteenBits)
{
    struct Case {
        const char* line;
        int32_t lineHeight;
        float xOffset, yOffset;
        bool warned;
    };
    // The warning counts glyph lines, not values: the first case has three values out of range and
    // still reports 1. The third sits exactly on the limits and must not warn.
    const Case cases[] = {
        {"65 0 0 7 15 10 -2147483648 0 4000000000 -9000000000", -32768, 32767, -32768, true},
        {"65 0 0 7 15 10 2147483647 0 -40000 40000", 32767, -32768, 32767, true},
        {"65 0 0 7 15 10 32767 0 -32768 32767", 32767, -32768, 32767, false},
        {"65 0 0 7 15 10 20 0 1 2", 20, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this the warning of an earlier case would still be found in the cases that
        // expect none.
        logReset();
        ASSERT_TRUE(parse(std::string("%ktext 2 1 1\n") + c.line + "\n"));
        EXPECT_EQ(face.getHeight(), c.lineHeight);
        EXPECT_EQ(face.getGlyph(0).xOffset, c.xOffset);
        EXPECT_EQ(face.getGlyph(0).yOffset, c.yOffset);
        EXPECT_EQ(logHas("'test.ktext' has 1 glyph lines with a line height or offset outside -32768 to 32767; "
                         "they are held at the limits, WARNING"),
                  c.warned);
    }
    // Five lines of the font's own height: measured exactly, no overflow.
    ASSERT_TRUE(parse("%ktext 2 1 1\n65 0 0 7 15 10 -2147483648 0 0 0\n"));
    // Five lines of -32768 make -163840, which fits 32 bits; five times the unheld -2147483648
    // would not.
    EXPECT_EQ(face.getMultilineHeight("A\nA\nA\nA\nA", -1, 0, 100, 0, 0, 0, -1), 5 * -32768);
}

TEST_F(TrueTextLoaderTest, GlyphTablesFollowTheRunsOfBlocks)
{
    ASSERT_TRUE(parse("%ktext 2 1 2\n" + glyphLine(0x41) + glyphLine(0x42)));
    EXPECT_EQ(face.getGlyphTableCount(), 1);
    EXPECT_EQ(face.findGlyph(0x41), 0);
    EXPECT_EQ(face.findGlyph(0x42), 1);
    EXPECT_EQ(face.findGlyph(0x43), 0); // the missing-glyph stand-in
    EXPECT_EQ(face.findGlyph(0xFEFF), -1);
    EXPECT_TRUE(face.hasGlyph(0x42));
    EXPECT_FALSE(face.hasGlyph(0x43));
    EXPECT_TRUE(face.hasCharacter(0x43));
    EXPECT_FALSE(face.hasCharacter(0xFEFF));

    // Block 0, block 9, block 0 again: three tables, and only the first
    // table of block 0 is searched.
    ASSERT_TRUE(parse("%ktext 2 1 3\n" + glyphLine(0x41) + glyphLine(0x4E00) + glyphLine(0x42)));
    EXPECT_EQ(face.getGlyphTableCount(), 3);
    EXPECT_EQ(face.findGlyph(0x4E00), 1);
    EXPECT_EQ(face.findGlyph(0x42), 0);
    EXPECT_TRUE(face.hasGlyph(0x42));
}

TEST_F(TrueTextLoaderTest, WarnsOfGlyphsOnPagesOutsideTheSlots)
{
    // Page 15 is the last slot and is not counted, though the header announces a single page: the
    // check is against the slots, not the announced count.
    ASSERT_TRUE(parse("%ktext 2 1 3\n" + glyphLine(65, 0, 10, 20, 16) + glyphLine(66, 0, 10, 20, -1)
                      + glyphLine(67, 0, 10, 20, 15)));
    EXPECT_TRUE(logHas("'test.ktext' has 2 glyphs on pages outside 0-15; they are not drawn, WARNING"));
    EXPECT_EQ(face.getPage(16), nullptr);
    EXPECT_EQ(face.getPage(-1), nullptr);
}

TEST(NextPageFileName, RaisesTheTrailingNumber)
{
    struct Case {
        const char* before;
        const char* after;
        bool result;
    };
    // Only the last number before the extension is raised, and a name without one gets a 2. A
    // number may grow a digit, as 9 to 10, up to nine digits; a refused name stays as it was.
    const Case cases[] = {
        {"font_3_0.png", "font_3_1.png", true},
        {"font_3_9.png", "font_3_10.png", true},
        {"data/texts/font_1_0.png", "data/texts/font_1_1.png", true},
        {"page.png", "page2.png", true},
        {"page", "page2", true},
        {"font_99", "font_100", true},
        {"font_998999999.png", "font_999000000.png", true},
        {"font_999999999.png", "font_999999999.png", false}, // ten digits would follow
        {"font_12345678901234567890.png", "font_12345678901234567890.png", false},
    };
    for (const Case& c : cases) {
        // The name is changed in place, so the buffer has room for the longest name and its
        // terminator.
        char name[kPageNameMax + 1] = {};
        std::strcpy(name, c.before);
        EXPECT_EQ(nextPageFileName(name), c.result) << c.before;
        EXPECT_STREQ(name, c.after);
    }
}

TEST(NextPageFileName, NeverGrowsBeyond259Characters)
{
    char name[kPageNameMax + 1] = {};
    // The suffix has 6 characters, so the name is exactly kPageNameMax long. Raising 9 to 10 would
    // need one more and is refused, whereas 8 to 9 below keeps the length.
    std::string longName = std::string(kPageNameMax - 6, 'a') + "_9.png"; // 259 characters
    std::strcpy(name, longName.c_str());
    EXPECT_FALSE(nextPageFileName(name));
    EXPECT_EQ(std::string(name), longName);

    longName = std::string(kPageNameMax - 6, 'a') + "_8.png";
    std::strcpy(name, longName.c_str());
    EXPECT_TRUE(nextPageFileName(name));
    EXPECT_EQ(std::string(name), std::string(kPageNameMax - 6, 'a') + "_9.png");
}

TEST_F(TrueTextLoaderTest, ReadsADescriptorThroughTheArchives)
{
    ScopedDataFolder data;
    data.write("fonts/font_1.ktext", "%ktext 2 1 2\n" + glyphLine(65) + glyphLine(66));
    TrueTextLoader loader(&face);
    ASSERT_TRUE(loader.readDescriptor(data.data("fonts/font_1.ktext").c_str(), pages, glyphs));
    EXPECT_EQ(glyphs, 2);
    // A file that cannot be read also empties the face, which held two glyphs from the call
    // before.
    EXPECT_FALSE(loader.readDescriptor(data.data("fonts/none.ktext").c_str(), pages, glyphs));
    EXPECT_TRUE(logHas("Font: cannot read"));
    EXPECT_EQ(face.getGlyphCount(), 0);
}

TEST_F(TrueTextLoaderTest, ReadsWhatTheFontMakerWrites)
{
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::runFontMaker(dir.path(), "font_1", 20, "32-126,0xE9,0x20AC"), 0);
    const std::string bytes = testsupport::readFile(dir / "font_1.ktext");
    ASSERT_TRUE(parse(bytes));
    EXPECT_EQ(pages, 1);
    // Codes 32 to 126 make 95 glyphs, and the two single codes bring them to 97.
    EXPECT_EQ(glyphs, 97);
    EXPECT_EQ(face.getGlyphCount(), 97);
    EXPECT_EQ(face.getGlyph(0).code, 32); // ascending: the space stands for missing characters
    EXPECT_TRUE(face.hasGlyph(0x20AC));
    EXPECT_EQ(face.getGlyphTableCount(), 2); // block 0 and the euro sign's block 4
    EXPECT_GT(face.getHeight(), 20);
    const KTrueTextGlyph& w = face.getGlyph(face.findGlyph('W'));
    EXPECT_GT(w.advance, 10.0f);
    EXPECT_GT(w.right, w.left);
    EXPECT_GT(face.getStringWidth("WW", 0, 1), face.getStringWidth("ii", 0, 1));

    // A font maker without the font file fails plainly.
    EXPECT_NE(testsupport::runFontMaker(dir.path(), "font_2", 20, "32-126", "256x256", "/nonexistent.ttf"), 0);
}

} // namespace
