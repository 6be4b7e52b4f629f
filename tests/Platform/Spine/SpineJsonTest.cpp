/*
 * Runs the JSON parser on short texts and checks the value tree, the typed getters with their
 * fallbacks, and the refusal of malformed or too deeply nested input. The tests go through
 * parseExact, which hands over a copy of the text without a terminating zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Spine/SpineJson.h"

using platform::spine::JsonValue;
using platform::spine::parseJson;

namespace {

// The text in a block of exactly its size, so reading past the end is caught
// by the address checker.
bool parseExact(const std::string& text, JsonValue& out, std::string& error)
{
    std::vector<char> block(text.begin(), text.end());
    return parseJson(block.data(), block.size(), out, error);
}

} // namespace

TEST(SpineJson, ReadsValuesAndKeepsMemberOrder)
{
    JsonValue v;
    std::string error;
    // The raw string passes the backslashes on to the parser. The first escape becomes two UTF-8
    // bytes, and the surrogate pair must be joined into one character of four bytes.
    ASSERT_TRUE(parseExact(R"( {"z": 1, "a": [true, false, null, -2.5e1, "x\"\u00e9\ud83d\ude00"], "m": {}} )", v, error))
        << error;
    ASSERT_TRUE(v.isObject());
    ASSERT_EQ(v.members.size(), 3u);
    // Members stay in file order, not sorted by name; the skeleton reader's tests expect the same
    // order for skins and animations.
    EXPECT_EQ(v.members[0].first, "z");
    EXPECT_EQ(v.members[1].first, "a");
    EXPECT_EQ(v.members[2].first, "m");
    const JsonValue* a = v.get("a");
    ASSERT_TRUE(a && a->isArray());
    ASSERT_EQ(a->items.size(), 5u);
    EXPECT_TRUE(a->items[0].boolean);
    EXPECT_EQ(a->items[2].type, JsonValue::Type::Null);
    EXPECT_DOUBLE_EQ(a->items[3].number, -25);
    EXPECT_EQ(a->items[4].text, "x\"\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(v.getInt("z", 0), 1);
    EXPECT_EQ(v.getFloat("missing", 4), 4);
    // A member of the wrong type gives the fallback, just as an absent one does.
    EXPECT_EQ(v.getString("z", "fallback"), "fallback");
}

TEST(SpineJson, RejectsMalformedTextWithinItsLength)
{
    // Most of these break the grammar or stop too early, but "1e999" is well formed and is refused
    // because it overflows a double.
    const char* cases[] = {
        "",        "{",          "{\"a\"",   "{\"a\":",  "{\"a\":1",    "[1,",        "[1 2]",  "\"abc",
        "\"a\\",   "\"\\u12",    "tru",      "nul",      "-",           "1e",         "{1:2}",  "{\"a\" 1}",
        "[1]x",    "01.2.3",     "\"\\q\"",  "1e999",    "[--1]",       "{\"a\":1,}",
    };
    for (const char* text : cases) {
        JsonValue v;
        std::string error;
        EXPECT_FALSE(parseExact(text, v, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SpineJson, RefusesDeepNesting)
{
    JsonValue v;
    std::string error;
    std::string deep(100000, '[');
    // The brackets balance, so only the depth can be the reason for refusal.
    EXPECT_FALSE(parseExact(deep + std::string(100000, ']'), v, error));
    EXPECT_NE(error.find("deep"), std::string::npos);
    // Nesting of 32 levels has to stay accepted; the limit lies somewhere above that.
    std::string fine = std::string(32, '[') + std::string(32, ']');
    EXPECT_TRUE(parseExact(fine, v, error)) << error;
}
