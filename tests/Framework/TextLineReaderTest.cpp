/*
 * Checks how TextLineReader cuts a text into lines at LF, CR and CRLF. A table of texts runs
 * through readAll, and single tests cover over-long lines, a source string that changes and a
 * second setText. Each test sets a text first and then steps with readLine until it returns false.
 */
#include "Framework/TextLineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts from where the reader stands and leaves it at the end of its text, so a line taken
// earlier is not in the result.
std::vector<std::string> readAll(TextLineReader& reader)
{
    std::vector<std::string> lines;
    while (reader.readLine())
        lines.emplace_back(reader.line());
    return lines;
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class TextLineReaderTableTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextLineReaderTableTest, SplitsLines)
{
    TextLineReader reader;
    reader.setText(GetParam().text.c_str());
    EXPECT_EQ(readAll(reader), GetParam().lines) << GetParam().name;
    // The readLine that returned false adds nothing to the count: "a\r\n\rb" ends at 3.
    EXPECT_EQ(reader.lineNumber(), int32_t(GetParam().lines.size()));
    // That same failed call also empties the current line.
    EXPECT_STREQ(reader.line(), "");
}

// CR then LF is one line end, but LF then CR is two, so "a\n\rb" has an empty line between "a" and
// "b". An end that closes the text opens no further line.
INSTANTIATE_TEST_SUITE_P(
    Table, TextLineReaderTableTest,
    ::testing::Values(LineCase{"crlf cr", "a\r\n\rb", {"a", "", "b"}}, LineCase{"lf", "a\nb\n", {"a", "b"}},
                      LineCase{"cr", "a\rb\r", {"a", "b"}}, LineCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      LineCase{"lf cr", "a\n\rb", {"a", "", "b"}}, LineCase{"empty lines", "\n\n", {"", ""}},
                      LineCase{"crlf lf", "a\r\n\nb", {"a", "", "b"}}, LineCase{"no end", "last", {"last"}},
                      LineCase{"empty", "", {}}, LineCase{"spaces kept", " a = b \n", {" a = b "}},
                      LineCase{"high bytes", "\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9"}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(TextLineReader, CutsLongLines)
{
    const std::string text = std::string(20000, 'x') + "\nnext";
    TextLineReader reader;
    reader.setText(text.c_str());
    ASSERT_TRUE(reader.readLine());
    EXPECT_EQ(std::string(reader.line()), std::string(TextLineReader::kMaxLineLength, 'x'));
    EXPECT_EQ(reader.lineLength(), TextLineReader::kMaxLineLength);
    // The cut-off rest of the long line is dropped, not handed out as a second line.
    ASSERT_TRUE(reader.readLine());
    EXPECT_STREQ(reader.line(), "next");
}

TEST(TextLineReader, KeepsItsOwnCopy)
{
    std::string text = "one\ntwo";
    TextLineReader reader;
    reader.setText(text.c_str());
    // As long as the old text, so it can overwrite the same storage; a reader that kept only the
    // pointer would see it.
    text.assign("XXXXXXX");
    EXPECT_EQ(readAll(reader), (std::vector<std::string>{"one", "two"}));
}

TEST(TextLineReader, SetTextRewinds)
{
    TextLineReader reader;
    EXPECT_FALSE(reader.readLine());
    reader.setText("a\r");
    ASSERT_TRUE(reader.readLine());
    // A new text starts afresh: its leading LF is a line end of its own, not
    // the second half of the old text's CR.
    reader.setText("\nb");
    EXPECT_EQ(reader.lineNumber(), 0);
    EXPECT_EQ(readAll(reader), (std::vector<std::string>{"", "b"}));
    // A null text reads as an empty one and still resets the line count.
    reader.setText(nullptr);
    EXPECT_FALSE(reader.readLine());
    EXPECT_EQ(reader.lineNumber(), 0);
}

} // namespace
