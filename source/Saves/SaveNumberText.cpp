#include "Saves/SaveNumberText.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// ---- the plain forms this game prints, read in one pass ----

// The decimal digits a 64-bit number holds whatever they are.
constexpr long kMaxPlainDigits = 19;

// Reads the digits at `at` into `value` (wrapping past kMaxPlainDigits: the
// caller checks the count); gives the first character that is no digit.
const char* readDigits(const char* at, uint64_t& value)
{
    for (; isDigit(*at); ++at)
        value = value * 10 + static_cast<uint64_t>(*at - '0');
    return at;
}

// "[-]digits" of at most kMaxPlainDigits - 1 digits, read as the C library's
// integer readers read it (the rest of the text ignored). False for any other
// start, and for longer numbers.
bool readPlainInteger(const char* text, bool allowMinus, int64_t& value)
{
    const char* at = text;
    const bool negative = allowMinus && *at == '-';
    if (negative)
        ++at;
    uint64_t magnitude = 0;
    const char* end = readDigits(at, magnitude);
    if (end == at || end - at >= kMaxPlainDigits)
        return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;

// "[-]digits[.digits][(e|E)[+|-]digits]" whose digits (at most
// kMaxPlainDigits of them, leading zeros included) make an integer a double
// holds exactly, scaled by a power of ten a double holds exactly: both are
// exact, so one multiplication or division rounds the result once,
// correctly, to what strtod gives. False for every other text (the caller
// reads it another way).
bool readPlainDecimal(const char* text, double& value)
{
    const char* at = text;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    // strtod reads "0x..." as hexadecimal.
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X'))
        return false;
    uint64_t mantissa = 0;
    const char* end = readDigits(at, mantissa);
    long digits = end - at;
    long exponent = 0;
    if (*end == '.') {
        const char* fraction = end + 1;
        end = readDigits(fraction, mantissa);
        exponent = -(end - fraction);
        digits -= exponent;
    }
    if (digits == 0 || digits > kMaxPlainDigits)
        return false;
    if (*end == 'e' || *end == 'E') {
        // An exponent without digits is not part of the number.
        const char* stated = end + 1;
        const bool negativeExponent = *stated == '-';
        if (*stated == '-' || *stated == '+')
            ++stated;
        uint64_t magnitude = 0;
        const char* last = readDigits(stated, magnitude);
        if (last - stated > 4)
            return false;
        exponent += negativeExponent ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    }
    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (mantissa > kMaxExactMantissa || exponent < -kMaxExactPower || exponent > kMaxExactPower)
        return false;
    double result = static_cast<double>(mantissa);
    result = exponent < 0 ? result / kExactPowersOfTen[-exponent] : result * kExactPowersOfTen[exponent];
    value = negative ? -result : result;
    return true;
}

// ---- every other form a fast reader still takes ----

// A text the library's fast readers take: it starts with a digit, or with
// '-' and a digit (a float's may also start with '.'). Other starts are the
// C library's (spaces, '+', "inf", "nan", nothing at all).
bool plainStart(const char* text, bool fraction)
{
    const char first = text[0];
    if (isDigit(first) || (fraction && first == '.'))
        return true;
    return first == '-' && (isDigit(text[1]) || (fraction && text[1] == '.'));
}

// std::from_chars's value when it read the whole leading number, as the C
// library would have; nothing when the C library must read it: out of
// range, or a "0x" that strtod reads as hexadecimal.
template <typename T> bool readWithFromChars(const char* text, T& value)
{
    const char* end = text + std::strlen(text);
    std::from_chars_result read{};
    if constexpr (std::is_floating_point_v<T>)
        read = std::from_chars(text, end, value, std::chars_format::general);
    else
        read = std::from_chars(text, end, value, 10);
    return read.ec == std::errc() && *read.ptr != 'x' && *read.ptr != 'X';
}

} // namespace

float readSavedFloat(const char* text, bool* outOfRange)
{
    double value = 0.0;
    bool past = false;
    // The plain decimal forms make a double the float holds (at most
    // 2^53 * 10^22 and at least 10^-22): they are in range.
    if (!readPlainDecimal(text, value) && !(plainStart(text, true) && readWithFromChars(text, value))) {
        errno = 0;
        value = std::strtod(text, nullptr);
        past = errno == ERANGE;
    }
    const auto number = static_cast<float>(value);
    if (outOfRange != nullptr)
        *outOfRange = past || (std::isfinite(value) && !std::isfinite(number)) || (value != 0.0 && number == 0.0f);
    return number;
}

int32_t readSavedInt(const char* text, bool* outOfRange)
{
    int64_t plain = 0;
    long value = 0;
    bool past = false;
    if (readPlainInteger(text, true, plain)) {
        value = static_cast<long>(std::clamp<int64_t>(plain, LONG_MIN, LONG_MAX));
    } else if (!(plainStart(text, false) && readWithFromChars(text, value))) {
        errno = 0;
        value = std::strtol(text, nullptr, 10);
        past = errno == ERANGE;
    }
    if (outOfRange != nullptr)
        *outOfRange = past || value < INT32_MIN || value > INT32_MAX;
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

int64_t readSavedInt64(const char* text, bool* outOfRange)
{
    if (outOfRange != nullptr)
        *outOfRange = false;
    int64_t plain = 0;
    if (readPlainInteger(text, true, plain))
        return plain;
    long long value = 0;
    if (plainStart(text, false) && readWithFromChars(text, value))
        return value;
    errno = 0;
    value = std::strtoll(text, nullptr, 10);
    if (outOfRange != nullptr)
        *outOfRange = errno == ERANGE;
    return value;
}

unsigned long readSavedUnsigned(const char* text)
{
    int64_t plain = 0;
    if (readPlainInteger(text, false, plain))
        return static_cast<unsigned long>(plain);
    unsigned long value = 0;
    if (isDigit(text[0]) && readWithFromChars(text, value))
        return value;
    return std::strtoul(text, nullptr, 10);
}
