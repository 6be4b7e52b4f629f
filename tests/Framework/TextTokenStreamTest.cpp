/*
 * Checks the tokens TextTokenStream makes of a text: words, braces as tokens of their own, and a
 * null token for each line end. Since token() is also null before the first nextToken and after
 * the last, only a false from nextToken tells that the text is over. streamOf turns the whole
 * sequence into strings the tests can compare.
 */
#include "Framework/TextTokenStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token of a stream, with "<eol>" for each end-of-line mark.
std::vector<std::string> streamOf(const char* text)
{
    TextTokenStream stream(text);
    std::vector<std::string> tokens;
    EXPECT_EQ(stream.token(), nullptr);
    // The loop goes by nextToken's result; stopping at a null token would end it after the first
    // line.
    while (stream.nextToken())
        tokens.emplace_back(stream.token() ? stream.token() : "<eol>");
    EXPECT_EQ(stream.token(), nullptr);
    return tokens;
}

using Tokens = std::vector<std::string>;

TEST(TextTokenStream, SplitsBracesOff)
{
    // The text has no line end, yet its last line still closes with a mark.
    EXPECT_EQ(streamOf("abc{def}"), (Tokens{"abc", "{", "def", "}", "<eol>"}));
    EXPECT_EQ(streamOf("a{b}c"), (Tokens{"a", "{", "b", "}", "c", "<eol>"}));
    EXPECT_EQ(streamOf("}}{"), (Tokens{"}", "}", "{", "<eol>"}));
    EXPECT_EQ(streamOf("f { x }"), (Tokens{"f", "{", "x", "}", "<eol>"}));
}

TEST(TextTokenStream, MarksEveryLineEnd)
{
    EXPECT_EQ(streamOf("set a 1\r\nrun b"), (Tokens{"set", "a", "1", "<eol>", "run", "b", "<eol>"}));
    // An empty line or one of spaces is an end-of-line mark alone.
    EXPECT_EQ(streamOf("a\n\n  \nb\n"), (Tokens{"a", "<eol>", "<eol>", "<eol>", "b", "<eol>"}));
    // Without any characters there is no line, hence not even a mark.
    EXPECT_EQ(streamOf(""), Tokens{});
    EXPECT_EQ(streamOf(nullptr), Tokens{});
}

TEST(TextTokenStream, HighBytesSeparateTokens)
{
    // The two bytes of the accented letter split the word once and are lost.
    EXPECT_EQ(streamOf("say h\xC3\xA9llo"), (Tokens{"say", "h", "llo", "<eol>"}));
}

TEST(TextTokenStream, CountsLines)
{
    TextTokenStream stream("a\nb c");
    ASSERT_TRUE(stream.nextToken());
    EXPECT_EQ(stream.lineNumber(), 1);
    ASSERT_TRUE(stream.nextToken()); // end of line 1
    ASSERT_TRUE(stream.nextToken());
    EXPECT_STREQ(stream.token(), "b");
    EXPECT_EQ(stream.lineNumber(), 2);
}

TEST(TextTokenStream, KeepsItsOwnCopy)
{
    std::string text = "x{y";
    TextTokenStream stream(text.c_str());
    // Changed before the first nextToken, so all three tokens must come from the stream's copy.
    text.assign("zzz");
    ASSERT_TRUE(stream.nextToken());
    EXPECT_STREQ(stream.token(), "x");
    ASSERT_TRUE(stream.nextToken());
    EXPECT_STREQ(stream.token(), "{");
    ASSERT_TRUE(stream.nextToken());
    EXPECT_STREQ(stream.token(), "y");
}

} // namespace
