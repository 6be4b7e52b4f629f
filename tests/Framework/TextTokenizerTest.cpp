/*
 * Checks TextTokenizer, which splits a text at a chosen separator, and the number readers built on
 * its tokens: nextInt, readRangePair and readColorRange. Two tables cover the splitting and the
 * range pairs through tokensOf and a fresh tokenizer per case. The single tests cover cut tokens,
 * the state after the text runs out and the values left when tokens are missing.
 */
#include "Framework/TextTokenizer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

std::vector<std::string> tokensOf(const std::string& text, char separator = ' ')
{
    TextTokenizer tokenizer(text.c_str(), separator);
    std::vector<std::string> tokens;
    while (tokenizer.nextToken())
        tokens.emplace_back(tokenizer.token());
    return tokens;
}

struct TokenCase {
    const char* name;
    std::string text;
    char separator;
    std::vector<std::string> tokens;
};

class TextTokenizerTableTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TextTokenizerTableTest, Splits)
{
    EXPECT_EQ(tokensOf(GetParam().text, GetParam().separator), GetParam().tokens) << GetParam().name;
}

// Runs of separators give no empty tokens, and those at either end are skipped. With '=' as
// separator a space is an ordinary character, so "key " keeps its trailing one. A colon is a token
// like any other here; only readRangePair gives it a meaning.
INSTANTIATE_TEST_SUITE_P(
    Table, TextTokenizerTableTest,
    ::testing::Values(
        TokenCase{"spaces", "  a  bc d ", ' ', {"a", "bc", "d"}}, TokenCase{"empty", "", ' ', {}},
        TokenCase{"only separators", "   \t ", ' ', {}}, TokenCase{"controls", "a\tb\x01" "c", ' ', {"a", "b", "c"}},
        // Bytes of 0x80 and above compare below 32: they separate tokens.
        TokenCase{"high bytes", "ab\xC3\xA9" "cd \xFF", ' ', {"ab", "cd"}},
        TokenCase{"equals", "key = some value=2", '=', {"key ", " some value", "2"}},
        TokenCase{"equals runs", "a==b", '=', {"a", "b"}},
        TokenCase{"colon", "1 2 : 3", ' ', {"1", "2", ":", "3"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(TextTokenizer, CutsLongTokensAndSkipsTheirRest)
{
    const std::string text = std::string(1500, 'q') + " next";
    const auto tokens = tokensOf(text);
    // Two tokens, not three: what exceeds kMaxTokenLength is skipped up to the next separator.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], std::string(TextTokenizer::kMaxTokenLength, 'q'));
    EXPECT_EQ(tokens[1], "next");
}

TEST(TextTokenizer, FalseKeepsTheLastToken)
{
    TextTokenizer tokenizer("one  ");
    ASSERT_TRUE(tokenizer.nextToken());
    EXPECT_FALSE(tokenizer.nextToken());
    // The old token stays readable after a failed nextToken, so callers must go by the return
    // value and not by token().
    EXPECT_STREQ(tokenizer.token(), "one");
    EXPECT_FALSE(tokenizer.nextToken());

    // A tokenizer without a text has no tokens, but works once setText gives it one.
    TextTokenizer none;
    EXPECT_FALSE(none.nextToken());
    none.setText("x");
    EXPECT_TRUE(none.nextToken());
    EXPECT_STREQ(none.token(), "x");
}

TEST(TextTokenizer, NextIntFallsBackToTheDefault)
{
    TextTokenizer tokenizer("12 -3 7x");
    EXPECT_EQ(tokenizer.nextInt(99), 12);
    EXPECT_EQ(tokenizer.nextInt(99), -3);
    // Characters are not checked to be digits: 'x' counts as 120 - 48 = 72, so "7x" gives 70 + 72
    // = 142. The default is for a missing token, not a malformed one.
    EXPECT_EQ(tokenizer.nextInt(99), 7 * 10 + ('x' - '0'));
    EXPECT_EQ(tokenizer.nextInt(99), 99);
}

struct RangeCase {
    std::string text;
    float scale;
    std::array<float, 4> expected;
};

class ReadRangePairTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ReadRangePairTest, Reads)
{
    TextTokenizer tokenizer(GetParam().text.c_str());
    // No case expects -1 from a token it reads, so a -1 left over shows that the slot was not
    // written.
    std::array<float, 4> out = {-1, -1, -1, -1};
    tokenizer.readRangePair(GetParam().scale, out.data());
    EXPECT_EQ(out, GetParam().expected) << GetParam().text;
}

// A lone value fills both ends of its pair, and a missing second pair repeats the first. "1 2 : 3"
// at scale 0.5 gives 0.5 and 1, then 3 * 0.5 = 1.5 twice. Without the colon, as in "1 2 3 4", the
// later numbers are not used.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRangePairTest,
    ::testing::Values(RangeCase{"1 2 : 3 4", 2, {2, 4, 6, 8}}, RangeCase{"1", 1, {1, 1, 1, 1}},
                      RangeCase{"1 : 3", 1, {1, 1, 3, 3}}, RangeCase{"1 2", 1, {1, 2, 1, 2}},
                      RangeCase{"1 :", 1, {1, 1, 1, 1}}, RangeCase{"1 2 :", 1, {1, 2, 1, 2}},
                      RangeCase{"1 2 3 4", 1, {1, 2, 1, 2}}, RangeCase{"1 2 : 3", 0.5f, {0.5f, 1, 1.5f, 1.5f}},
                      RangeCase{"-1.5 : 2 5 9", 1, {-1.5f, -1.5f, 2, 5}},
                      // No token: the output stays as it was.
                      RangeCase{"", 1, {-1, -1, -1, -1}}, RangeCase{"   ", 1, {-1, -1, -1, -1}}));

TEST(TextTokenizer, RangePairConsumesTheTokenInPlaceOfTheColon)
{
    TextTokenizer tokenizer("1 2 3 4");
    float out[4];
    tokenizer.readRangePair(1, out);
    // The "3" was read to look for a colon and is not put back, so the next read gives 4.
    EXPECT_STREQ(tokenizer.token(), "3");
    EXPECT_EQ(tokenizer.nextInt(0), 4);
}

TEST(TextTokenizer, ReadsColourRanges)
{
    float out[2] = {-1, -1};
    TextTokenizer both("255 0");
    both.readColorRange(out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);

    TextTokenizer one("51");
    // The array still holds 1 and 0 from the first read, so the check on out[1] proves that one
    // value sets both ends. 51 / 255 is 0.2, which a float cannot hold exactly.
    one.readColorRange(out);
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    EXPECT_EQ(out[1], out[0]);

    float untouched[2] = {-1, -1};
    TextTokenizer empty("");
    empty.readColorRange(untouched);
    EXPECT_EQ(untouched[0], -1.0f);
    EXPECT_EQ(untouched[1], -1.0f);
}

} // namespace
