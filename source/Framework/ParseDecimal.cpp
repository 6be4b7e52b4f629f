#include "Framework/ParseDecimal.h"

namespace {

// The number readers stop at signed characters at or below the space, so
// bytes 0x80-0xFF stop them as well as controls and the terminator.
inline bool endsNumber(char c)
{
    return static_cast<signed char>(c) <= ' ';
}

} // namespace

int32_t parseDecimalInt(const char* text)
{
    if (!text)
        return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour and
    // gives every value, in range or not, the 32-bit result that the data
    // files were made against.
    uint32_t value = 0;
    for (; !endsNumber(*text); ++text)
        value = value * 10u + uint32_t(int32_t(*text) - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

float parseDecimalFloat(const char* text)
{
    if (!text)
        return 0.0f;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    float value = 0.0f;
    bool fraction = false;
    for (; !endsNumber(*text); ++text) {
        if (*text == '.') {
            ++text;
            fraction = true;
            break;
        }
        value = value * 10.0f + float(int32_t(*text) - '0');
    }
    if (fraction) {
        float divisor = 1.0f;
        for (; !endsNumber(*text); ++text) {
            divisor *= 10.0f;
            value += float(int32_t(*text) - '0') / divisor;
        }
    }
    return negative ? -value : value;
}
