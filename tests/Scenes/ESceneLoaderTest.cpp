/*
 * Converts scene text to its binary form and reads it back, comparing tags, alternatives and field
 * values. convert() runs the text through convertSceneText() and hands the bytes to an
 * ESceneLoader, and decode() then reads each header and lets the schema's type letters decide
 * which read call comes next. Tests of damaged data and unknown tags skip the conversion and give
 * the loader bytes written by hand.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneLoader.h"

namespace {

// One record of a binary form, decoded by the schema for comparison.
struct Record {
    char tag = 0;
    int32_t alternative = 0;
    // Values are sorted by type, so the order between types is lost: "p 0.5 1 0 0.25" becomes ints
    // {1, 0} and floats {0.5, 0.25}.
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<std::string> texts;
};

// Returns the records read completely. A failure within the fields returns before push_back, so a
// half-read record is dropped while those before it are kept.
std::vector<Record> decode(ESceneLoader& loader)
{
    std::vector<Record> records;
    while (!loader.atEnd()) {
        Record record;
        if (!loader.readHeader(record.tag, record.alternative))
            break;
        // The row is null for an unknown tag; the lookup then gives no letters and the loop reads
        // nothing.
        for (char type : sceneSchemaAlternative(findSceneSchemaRow(record.tag), record.alternative)) {
            if (type == 'i') {
                int32_t value = 0;
                if (!loader.readInt(value))
                    return records;
                record.ints.push_back(value);
            } else if (type == 'f') {
                float value = 0;
                if (!loader.readFloat(value))
                    return records;
                record.floats.push_back(value);
            } else {
                const char* text = nullptr;
                if (!loader.readString(text))
                    return records;
                // The text is copied into the record, so it stays valid after convert() has let go
                // of the bytes and the loader.
                record.texts.emplace_back(text);
            }
        }
        records.push_back(record);
    }
    return records;
}

std::vector<Record> convert(const std::string& text)
{
    std::vector<uint8_t> binary = convertSceneText(text);
    ESceneLoader loader;
    loader.setData(binary.data(), int32_t(binary.size()));
    return decode(loader);
}

TEST(ESceneLoaderTest, SchemaTableHoldsTheThirtyEightTagsInOrder)
{
    std::string tags;
    for (int32_t i = 0; i < kSceneSchemaRows; ++i)
        tags += sceneSchemaTable()[i].tag;
    EXPECT_EQ(tags, "OpTPImfsdwhWHUVqQuvFXYZRSABrgbEKtGCcLD");
    EXPECT_EQ(sceneSchemaAlternativeCount(findSceneSchemaRow('K')), 2);
    EXPECT_EQ(sceneSchemaAlternative(findSceneSchemaRow('C'), 0), "sii");
    EXPECT_EQ(sceneSchemaAlternative(findSceneSchemaRow('C'), 1), "s");
    EXPECT_EQ(sceneSchemaAlternative(findSceneSchemaRow('D'), 0).size(), 17u);
    EXPECT_EQ(sceneSchemaAlternative(findSceneSchemaRow('G'), 0).size(), 12u);
    EXPECT_EQ(findSceneSchemaRow('#'), nullptr);
}

TEST(ESceneLoaderTest, AlternativesAreTriedInOrder)
{
    struct Case {
        const char* line;
        char tag;
        int32_t alternative;
        std::vector<int32_t> ints;
        std::vector<float> floats;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"K 10 0.5\n", 'K', 0, {10}, {0.5f}, {}},
        {"K 1.5\n", 'K', 1, {}, {1.5f}, {}},
        {"K word\n", 'K', 1, {}, {0.0f}, {}},
        {"K -3 -2.25\n", 'K', 0, {-3}, {-2.25f}, {}},
        {"C tools:3:4\n", 'C', 0, {3, 4}, {}, {"tools"}},
        {"C tools\n", 'C', 1, {}, {}, {"tools"}},
        {"C my tools:3:4\n", 'C', 0, {3, 4}, {}, {"my tools"}},
        {"O lamp.png extra\n", 'O', 0, {}, {}, {"lamp.png"}},
        {"I pictures/lamp one.png\n", 'I', 0, {}, {}, {"pictures/lamp one.png"}},
        {"X 3\n", 'X', 0, {3}, {}, {}},
        {"X abc\n", 'X', 0, {0}, {}, {}},
        {"p 0.5 1 0 0.25\n", 'p', 0, {1, 0}, {0.5f, 0.25f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<Record> records = convert(c.line);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag, c.tag);
        EXPECT_EQ(records[0].alternative, c.alternative);
        EXPECT_EQ(records[0].ints, c.ints);
        EXPECT_EQ(records[0].floats, c.floats);
        EXPECT_EQ(records[0].texts, c.texts);
    }
}

TEST(ESceneLoaderTest, LinesWithoutRecordsAndLineEnds)
{
    // Unknown tags, tags without field text and a last line without a line
    // break give no record; CR, LF and runs of both end lines.
    std::vector<Record> records = convert("# comment\r\n  O a\r\rX\nW 5\n\n\r\nH 7");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, 'O');
    // Blanks in front of a tag are skipped, so the indented line still gives its record.
    EXPECT_EQ(records[0].texts[0], "a");
    EXPECT_EQ(records[1].tag, 'W');
    EXPECT_EQ(records[1].floats[0], 5.0f);
}

TEST(ESceneLoaderTest, StringFieldsAreLaidOutInWords)
{
    std::vector<uint8_t> binary = convertSceneText("O door.png\nt abc\nt \xC3\xA9\n");
    // A record starts with the tag and the alternative, four bytes each with the low byte first. A
    // text is a length byte, its bytes and at least one zero, filled up to a multiple of four: 1 +
    // 8 + 1 = 10 becomes 12, and 1 + 2 + 1 = 4 stays 4. The length counts bytes, so the accented
    // letter counts as 2.
    const uint8_t expected[] = {
        'O', 0, 0, 0, 0, 0, 0, 0, 8, 'd', 'o', 'o', 'r', '.', 'p', 'n', 'g', 0, 0, 0, // L = 8 takes 12
        't', 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0,                       // L = 3 takes 8
        't', 0, 0, 0, 0, 0, 0, 0, 2, 0xC3, 0xA9, 0,                                    // L = 2 takes 4
    };
    // Has to hold before memcmp, which would otherwise read beyond the shorter of the two.
    ASSERT_EQ(binary.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(binary.data(), expected, sizeof expected), 0);
}

TEST(ESceneLoaderTest, LongTextsAreCutAndTheCutIsTold)
{
    logReset();
    std::string name(200, 'n');
    std::vector<Record> records = convert("O " + name + "\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].texts[0], std::string(127, 'n'));
    std::string problem;
    // Two lines are too long, with 200 and 201 bytes; only the first is told, and the short line
    // before it gives no message.
    convertSceneText("O short\nO " + name + "\nO " + name + "x\n", &problem);
    EXPECT_EQ(problem, "its text '" + std::string(40, 'n') + "...' of 200 bytes is longer than 127 bytes; it is cut "
                       "to 127")
        << "the first cut";

    // Field text beyond 255 characters is dropped before the fields are read.
    records = convert("I " + std::string(300, 'p') + "\n");
    ASSERT_EQ(records.size(), 1u);
    // The 300 characters are first cut to 255 and then, as a text, to 127.
    EXPECT_EQ(records[0].texts[0].size(), 127u);

    // A cut never splits a UTF-8 sequence.
    std::string accented;
    for (int i = 0; i < 70; ++i)
        accented += "\xC3\xA9";
    records = convert("O " + accented + "\n");
    ASSERT_EQ(records.size(), 1u);
    // The text has 140 bytes. Byte 127 would be the first half of the 64th letter, so the cut
    // falls back to 63 letters, 126 bytes.
    EXPECT_EQ(records[0].texts[0].size(), 126u);
    logReset();
}

TEST(ESceneLoaderTest, DamagedBinaryDataStopsTheReader)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t records;
    };
    // The second case holds one whole W record of 12 bytes before a header cut after 2 of its 8
    // bytes, so that record survives. W has only alternative 0 and K has 0 and 1; a higher number
    // is damage and not an empty record.
    const Case cases[] = {
        {"a number past the end", {'W', 0, 0, 0, 0, 0, 0, 0, 1, 2}, 0},
        {"a header past the end", {'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 'H', 0}, 1},
        {"a length byte above 127", {'t', 0, 0, 0, 0, 0, 0, 0, 200, 'a', 0, 0}, 0},
        {"a text without its terminator", {'t', 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'}, 0},
        {"an alternative the tag lacks", {'W', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"K's third alternative", {'K', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ESceneLoader loader;
        loader.setData(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(decode(loader).size(), c.records);
        EXPECT_TRUE(loader.damaged());
        EXPECT_STRNE(loader.damageReason(), "");
        // The reader must not move beyond the data, even when a length or a field claims more than
        // is left.
        EXPECT_LE(loader.position(), loader.size());
    }
}

TEST(ESceneLoaderTest, UnknownTagsInBinaryDataHaveNoFields)
{
    // The unknown tag takes just its 8 header bytes, and the next record follows directly. It is
    // not counted as damage.
    const std::vector<uint8_t> bytes = {'#', 0, 0, 0, 0, 0, 0, 0, 'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
    ESceneLoader loader;
    loader.setData(bytes.data(), int32_t(bytes.size()));
    std::vector<Record> records = decode(loader);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].tag, 'W');
    EXPECT_EQ(records[1].floats[0], 1.0f);
    EXPECT_FALSE(loader.damaged());
}

TEST(ESceneLoaderTest, ReadNameInternsTheText)
{
    std::vector<uint8_t> binary = convertSceneText("c lamp\n");
    ESceneLoader loader;
    loader.setData(binary.data(), int32_t(binary.size()));
    char tag = 0;
    int32_t alternative = -1;
    ASSERT_TRUE(loader.readHeader(tag, alternative));
    const char* name = nullptr;
    ASSERT_TRUE(loader.readName(name));
    // Both sides are plain pointers, so this compares addresses: the name must be the string
    // table's own copy and not merely equal text.
    EXPECT_EQ(name, gameStringTable().internString("lamp"));
    EXPECT_TRUE(loader.atEnd());
}

} // namespace
