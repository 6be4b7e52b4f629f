#include "Framework/ParseDecimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct IntCase {
    std::string text;
    int32_t expected;
};

class ParseDecimalIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseDecimalIntTest, Reads)
{
    EXPECT_EQ(parseDecimalInt(GetParam().text.c_str()), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDecimalIntTest,
    ::testing::Values(IntCase{"0", 0}, IntCase{"42", 42}, IntCase{"-17", -17}, IntCase{"", 0}, IntCase{"-", 0},
                      // No digit check: every character adds its distance from '0'.
                      IntCase{"12x", 12 * 10 + ('x' - '0')}, IntCase{"1.5", (10 + ('.' - '0')) * 10 + 5},
                      IntCase{"+5", ('+' - '0') * 10 + 5},
                      // The number ends at a space, a control character or a byte of 0x80 and above.
                      IntCase{"12 34", 12}, IntCase{"12\t3", 12}, IntCase{"12\r\n", 12},
                      IntCase{"12\xC3\xA9" "3", 12}, IntCase{"\xFF" "12", 0}, IntCase{" 12", 0},
                      // The extremes of the 32-bit range read exactly.
                      IntCase{"2147483647", 2147483647}, IntCase{"-2147483647", -2147483647},
                      IntCase{"-2147483648", std::numeric_limits<int32_t>::min()},
                      // Beyond the range the value wraps modulo 2^32.
                      IntCase{"2147483648", std::numeric_limits<int32_t>::min()}, IntCase{"4294967295", -1},
                      IntCase{"4294967296", 0}, IntCase{"-4294967297", -1},
                      IntCase{"99999999999999999999", int32_t(uint32_t(1661992959u))}));

TEST(ParseDecimal, NullReadsZero)
{
    EXPECT_EQ(parseDecimalInt(nullptr), 0);
    EXPECT_EQ(parseDecimalFloat(nullptr), 0.0f);
}

struct FloatCase {
    std::string text;
    float expected;
};

class ParseDecimalFloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(ParseDecimalFloatTest, Reads)
{
    // Exact: the result must be what the same 32-bit float steps give.
    EXPECT_EQ(parseDecimalFloat(GetParam().text.c_str()), GetParam().expected) << GetParam().text;
}

float steps(float integerPart, std::initializer_list<int> fraction)
{
    float value = integerPart;
    float divisor = 1.0f;
    for (int digit : fraction) {
        divisor *= 10.0f;
        value += float(digit) / divisor;
    }
    return value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDecimalFloatTest,
    ::testing::Values(FloatCase{"-0.25", -0.25f}, FloatCase{"3", 3.0f}, FloatCase{".5", 0.5f}, FloatCase{"", 0.0f},
                      FloatCase{"1.", 1.0f}, FloatCase{"0.1", steps(0, {1})}, FloatCase{"12.345", steps(12, {3, 4, 5})},
                      FloatCase{"-7.5 8", -7.5f}, FloatCase{"2.5\xC2\xB0", 2.5f},
                      // No exponent form and no digit check.
                      FloatCase{"1e3", float(('e' - '0') + 10) * 10.0f + 3.0f}, FloatCase{"1.2.3", steps(1, {2, '.' - '0', 3})},
                      FloatCase{"16777217", 16777216.0f}));

} // namespace
