#pragma once

// The fast number readers of the game's text formats. Both read in the C
// locale and never fail: a number ends at the terminator or at the first
// character at or below the space, where characters compare as signed, so
// bytes 0x80-0xFF end a number too. No character is checked to be a digit
// (each adds its distance from '0'), and a null text reads 0.

#include <cstdint>

// Optional leading '-', then decimal digits. A value beyond the 32-bit range
// wraps modulo 2^32, as 32-bit arithmetic does.
int32_t parseDecimalInt(const char* text);

// Optional leading '-', digits, optional '.' and fraction digits, computed in
// 32-bit floats. No exponent form.
float parseDecimalFloat(const char* text);
