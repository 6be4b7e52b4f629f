/*
 * Feeds small XML spreadsheets, built as strings, to readCredits and checks the entries it gives
 * back. The helpers nest: row writes one row, sheet wraps rows in a workbook with a fixed set of
 * styles, read parses that, and columns reduces the entries to their column numbers. The tests
 * cover row numbers and styles, the layout of long runs of names in three columns, and input that
 * is broken or asks for too many rows.
 */
#include "MiniGames/Credits/CreditsReader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A sheet with a plain style "n", a bold centred heading style "h" and the
// rows given as XML.
std::string sheet(const std::string& rows)
{
    return "<?xml version=\"1.0\"?>\n"
           "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
           " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
           " <Styles>\n"
           "  <Style ss:ID=\"Default\"><Alignment ss:Vertical=\"Bottom\"/></Style>\n"
           "  <Style ss:ID=\"n\"><Font ss:Bold=\"0\"/></Style>\n"
           "  <Style ss:ID=\"b\"><Font ss:Bold=\"1\"/></Style>\n"
           "  <Style ss:ID=\"h\"><Alignment ss:Horizontal=\"Center\"/><Font ss:Bold=\"1\"/></Style>\n"
           " </Styles>\n"
           " <Worksheet ss:Name=\"Credits\"><Table>\n" +
           rows + " </Table></Worksheet>\n</Workbook>\n";
}

// Both text and attributes go into the XML unescaped. attributes follows "<Row" directly, so it
// has to begin with a space, as in " ss:Index=\"5\"". An empty style still writes an ss:StyleID,
// with nothing in it.
std::string row(const std::string& text, const std::string& style = "n", const std::string& attributes = "")
{
    return "  <Row" + attributes + "><Cell ss:StyleID=\"" + style + "\"><Data ss:Type=\"String\">" + text +
           "</Data></Cell></Row>\n";
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A failed parse
// marks the test as failed, and the caller still gets the entries.
std::vector<CreditsEnty> read(const std::string& xml, int32_t split = 10)
{
    std::vector<CreditsEnty> entries;
    EXPECT_TRUE(readCredits(xml.data(), xml.size(), split, entries).parsed);
    return entries;
}

std::vector<int32_t> columns(const std::vector<CreditsEnty>& entries)
{
    std::vector<int32_t> out;
    for (const CreditsEnty& entry : entries)
        out.push_back(entry.column);
    return out;
}

TEST(CreditsReader, RowsStylesAndGaps)
{
    const std::vector<CreditsEnty> entries =
        read(sheet(row("Lantern Keep", "h") + row("Producer", "b") + row("Ann", "n", " ss:Index=\"5\"") +
                   "  <Row/>\n  <Row><Cell><Data/></Cell></Row>\n" + row("Bo", "")));
    // An ASSERT, since the checks below index up to entry 7. The eight are the heading, the
    // producer, two gap rows, Ann, the row without a cell, the one with an empty cell, and Bo.
    ASSERT_EQ(entries.size(), 8u);
    // Row 5 after row 2: rows 3 and 4 are empty lines.
    const int32_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].row, rows[i]) << i;
    EXPECT_EQ(entries[0].text, "Lantern Keep");
    EXPECT_TRUE(entries[0].bold) << "a centred style sets bold";
    EXPECT_TRUE(entries[1].bold);
    EXPECT_FALSE(entries[2].hasText);
    EXPECT_EQ(entries[2].style, "Default");
    EXPECT_EQ(entries[4].text, "Ann");
    EXPECT_FALSE(entries[4].bold);
    EXPECT_FALSE(entries[5].hasText) << "a row without a cell";
    // hasText tells a cell with empty data from a row that has no cell, though both show nothing.
    EXPECT_TRUE(entries[6].hasText);
    EXPECT_EQ(entries[6].text, "") << "a cell without text";
    EXPECT_EQ(entries[7].style, "Default") << "an empty style name";
}

TEST(CreditsReader, LongRunsAreSetThreeToARow)
{
    struct Case {
        const char* what;
        int names;
        int32_t split;
        std::vector<int32_t> expected; // the names', then the closing row's
    };
    // A run has to be longer than split to be set in threes, in the order centre (0), left (-1),
    // right (1). Eleven names make three full rows and leave two, which take 1 and -1. Four names
    // with a split of 2 leave one, which stays in the centre.
    const Case cases[] = {
        {"ten names stay one to a row", 10, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The last row would hold a centre and a left name: right and left.
        {"eleven names", 11, 10, {0, -1, 1, 0, -1, 1, 0, -1, 1, 1, -1, 0}},
        {"twelve names end on a full row", 12, 10, {0, -1, 1, 0, -1, 1, 0, -1, 1, 0, -1, 1, 0}},
        {"a split of 2", 4, 2, {0, -1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string rows;
        for (int i = 0; i < c.names; ++i)
            rows += row("Name " + std::to_string(i));
        // This empty row is expected at column 0 in each case, so it does not count towards the
        // run: ten names and this row would otherwise make eleven and exceed the split of 10.
        rows += "  <Row/>\n";
        EXPECT_EQ(columns(read(sheet(rows), c.split)), c.expected) << c.what;
    }
}

// Three names exceed the split of 2 on both sides of the heading. If the run went on across it, B0
// would be the fifth of the run and stand at -1 instead of 0.
TEST(CreditsReader, AHeadingStartsANewRun)
{
    std::string rows;
    for (int i = 0; i < 3; ++i)
        rows += row("A" + std::to_string(i));
    rows += row("Heading", "h");
    for (int i = 0; i < 3; ++i)
        rows += row("B" + std::to_string(i));
    rows += row("unknown style", "zz");
    const std::vector<CreditsEnty> entries = read(sheet(rows), 2);
    EXPECT_EQ(columns(entries), (std::vector<int32_t>{0, -1, 1, 0, 0, -1, 1, 0}));
    EXPECT_TRUE(entries[3].bold);
    EXPECT_FALSE(entries[7].bold);
}

TEST(CreditsReader, BadSheetsGiveWhatCanBeRead)
{
    // Starts with one entry, so that the check for emptiness shows that a failed read clears what
    // the caller passed in.
    std::vector<CreditsEnty> entries{CreditsEnty{}};
    const std::string notXml = "Workbook, but not XML <";
    EXPECT_FALSE(readCredits(notXml.data(), notXml.size(), 10, entries).parsed);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(readCredits(nullptr, 0, 10, entries).parsed);

    // A row asking for billions of empty rows ends the reading at the limit.
    const std::string huge = sheet(row("First") + row("Far", "n", " ss:Index=\"2000000000\"") + row("After"));
    const CreditsReadResult result = readCredits(huge.data(), huge.size(), 10, entries);
    EXPECT_TRUE(result.parsed);
    EXPECT_TRUE(result.truncated);
    // Filling the gap up to row 2000000000 stops exactly at the limit, and the result still counts
    // as parsed.
    EXPECT_EQ(static_cast<int32_t>(entries.size()), kMaxCreditsEntries);

    // An index going back renumbers the rows that follow; nothing is added.
    const std::vector<CreditsEnty> back =
        read(sheet(row("One") + row("Two") + row("Back", "n", " ss:Index=\"-7\"") + row("Next")));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[2].row, -7);
    EXPECT_EQ(back[3].row, -6);

    // A workbook without a table has no lines.
    EXPECT_TRUE(read("<Workbook/>").empty());
}

} // namespace
