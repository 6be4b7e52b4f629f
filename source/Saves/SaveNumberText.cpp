#include "Saves/SaveNumberText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A text the fast readers take: it starts with a digit, or with '-' and a
// digit (a float's may also start with '.'). Other starts are the C
// library's (spaces, '+', "inf", "nan", nothing at all).
bool plainStart(const char* text, bool fraction)
{
    const char first = text[0];
    if (isDigit(first) || (fraction && first == '.'))
        return true;
    return first == '-' && (isDigit(text[1]) || (fraction && text[1] == '.'));
}

// The fast reader's value when it read the whole leading number, as the C
// library would have; nothing when the C library must read it: out of
// range, or a "0x" that strtod reads as hexadecimal.
template <typename T> bool readPlain(const char* text, T& value)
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

float readSavedFloat(const char* text)
{
    double value = 0.0;
    if (plainStart(text, true) && readPlain(text, value))
        return static_cast<float>(value);
    return static_cast<float>(std::strtod(text, nullptr));
}

int32_t readSavedInt(const char* text)
{
    long value = 0;
    if (!(plainStart(text, false) && readPlain(text, value)))
        value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

int64_t readSavedInt64(const char* text)
{
    long long value = 0;
    if (plainStart(text, false) && readPlain(text, value))
        return value;
    return std::strtoll(text, nullptr, 10);
}

unsigned long readSavedUnsigned(const char* text)
{
    unsigned long value = 0;
    if (isDigit(text[0]) && readPlain(text, value))
        return value;
    return std::strtoul(text, nullptr, 10);
}
