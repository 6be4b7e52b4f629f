#include "Saves/SaveNumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every form a number may take in a saved attribute: what this game prints
// ("%d", "%g", "%lld"), what other builds and hand-edited files hold, and
// what damage leaves.
const std::vector<std::string>& savedNumberForms()
{
    static const std::vector<std::string> forms = [] {
        std::vector<std::string> list = {
            "0", "-0", "7", "-7", "1.5", "-1.5", "0.1", ".5", "-.5", "5.", "1e5", "1E5", "1.5e+06",
            "-2.5e-07", "3.40282e+38", "3.4028235e38", "3.5e38", "-3.5e38", "1e39", "1e308", "1e309",
            "1e-38", "1.17549e-38", "1e-45", "1.4e-45", "7e-46", "1e-320", "1e-400", "4.9e-324",
            "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
            "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
            "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
            "0.1000000000000000055511151231257827", "16777217", "0.30000001192092896",
            " 12", "\t-3", "+12", "+1.5", "-", "+", "", ".", "-.", "e5", "0x1A", "0X1p3", "-0x10", "1x",
            "inf", "-inf", "INF", "infinity", "nan", "-nan", "NaN(123)", "1.5abc", "12abc", "1e", "1e+",
            "1.2.3", "--1", "- 1", "00012", "-00012", "1,5", "true", "3.7", "-3.7",
            // Around the limits of the one-pass reader: digits a 64-bit
            // number holds, integers a double holds, powers of ten a double
            // holds, exponents without digits or with many.
            "123456789012345678", "-123456789012345678", "1234567890123456789", "-1234567890123456789",
            "9999999999999999999", "12345678901234567890", "0.0000000000000000001", "0.00000000000000000001",
            "000000000000000000000001", "9007199254740992", "9007199254740993", "9007199254740993e-5",
            "9007199254740991.5", "1e22", "1e23", "2e22", "1e-22", "1e-23", "123.456e-2", "0.1e1", "4.5e15",
            "1e-", "1.5e", "1.5E-3", "7.e3", "-.0", "-0.0", "0e5", "0e999", "1e0005", "1e00005", "1e99999",
            "1e+5.5", ".e1", "-e1", "e", "0x", "-0", "0.", "-5e-1x",
        };
        // Every float this game prints for a range of values, as "%g" prints it.
        for (float value : {0.25f, 1.0f / 3.0f, 123456.7f, 1234567.0f, -0.0001234f, 6.0221e23f}) {
            char text[48];
            std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
            list.emplace_back(text);
        }
        return list;
    }();
    return forms;
}

} // namespace

// Each reader gives, for every stored form, exactly what the C library's
// reader it stands for gives (the same bits for floats, NaNs by kind).
TEST(SaveNumberTextTest, ReadsEveryFormAsTheCLibraryDoes)
{
    for (const std::string& form : savedNumberForms()) {
        SCOPED_TRACE("\"" + form + "\"");
        const char* text = form.c_str();
        const float expectedFloat = static_cast<float>(std::strtod(text, nullptr));
        const float readFloat = readSavedFloat(text);
        if (expectedFloat != expectedFloat)
            EXPECT_NE(readFloat, readFloat);
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(readFloat), std::bit_cast<uint32_t>(expectedFloat))
                << readFloat << " vs " << expectedFloat;
        const long wide = std::strtol(text, nullptr, 10);
        EXPECT_EQ(readSavedInt(text), static_cast<int32_t>(std::clamp<long>(wide, INT32_MIN, INT32_MAX)));
        EXPECT_EQ(readSavedInt64(text), static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
        EXPECT_EQ(readSavedUnsigned(text), std::strtoul(text, nullptr, 10));
    }
}

// Every float a save prints ("%g" of the float) reads back the same float
// as the C library reads it, over a spread of bit patterns.
TEST(SaveNumberTextTest, ReadsPrintedFloatsAsTheCLibraryDoes)
{
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 0x00012345ull) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
        if (value != value)
            continue;
        char text[48];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        const float expected = static_cast<float>(std::strtod(text, nullptr));
        ASSERT_EQ(std::bit_cast<uint32_t>(readSavedFloat(text)), std::bit_cast<uint32_t>(expected)) << text;
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        ASSERT_EQ(std::bit_cast<uint32_t>(readSavedFloat(text)), std::bit_cast<uint32_t>(value)) << text;
    }
}

// A number its kind cannot hold, which no save writes, is told apart from
// every number a save does write: past the range or too small to be told
// from 0, for floats and ints alike; "inf" and "nan", which a save prints
// for a float holding them, are in range. The value read is still the C
// library's.
TEST(SaveNumberTextTest, TellsANumberNoSaveHoldsFromEveryOneASaveWrites)
{
    const struct {
        const char* text;
        bool floatPast;
        bool intPast;
        bool int64Past;
    } cases[] = {
        {"1e999", true, false, false},
        {"-1e999", true, false, false},
        {"3.5e38", true, false, false},
        {"-1e39", true, false, false},
        {"1e309", true, false, false},
        {"1e-50", true, false, false},
        {"-1e-400", true, false, false},
        {"0x1p200", true, false, false},
        {"2147483648", false, true, false},
        {"-2147483649", false, true, false},
        {"99999999999", false, true, false},
        {"9223372036854775808", false, true, true},
        {"-99999999999999999999", false, true, true},
        {"inf", false, false, false},
        {"-nan", false, false, false},
        {"3.40282e+38", false, false, false},
        {"3.4028235e38", false, false, false},
        {"1.4013e-45", false, false, false},
        {"0e999", false, false, false},
        {"2147483647", false, false, false},
        {"-9223372036854775808", false, true, false},
        {"12abc", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool past = !c.floatPast;
        const float number = readSavedFloat(c.text, &past);
        EXPECT_EQ(past, c.floatPast);
        EXPECT_EQ(std::bit_cast<uint32_t>(number),
                  std::bit_cast<uint32_t>(static_cast<float>(std::strtod(c.text, nullptr))))
            << "the C library's value";
        past = !c.intPast;
        readSavedInt(c.text, &past);
        EXPECT_EQ(past, c.intPast);
        past = !c.int64Past;
        readSavedInt64(c.text, &past);
        EXPECT_EQ(past, c.int64Past);
    }
    // Every float a save prints, and every int, is in range.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 0x00012345ull) {
        char text[48];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits))));
        bool past = true;
        readSavedFloat(text, &past);
        ASSERT_FALSE(past) << text;
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(static_cast<uint32_t>(bits)));
        past = true;
        readSavedInt(text, &past);
        ASSERT_FALSE(past) << text;
    }
    for (float edge : {FLT_MAX, -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(), -0.0f}) {
        char text[48];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(edge));
        bool past = true;
        readSavedFloat(text, &past);
        EXPECT_FALSE(past) << text;
    }
}
