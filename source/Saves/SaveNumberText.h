#pragma once

#include <cstdint>

// Numbers as an XML saved game stores them in its attributes, read back with
// the results the C library's readers give (strtod, strtol, strtoll, strtoul
// in base 10, the rest of the text ignored), whatever the form: plain
// decimal text is read by a fast exact reader, and everything else (leading
// spaces, a '+', hexadecimal, infinities, numbers out of range) by the C
// library itself.

// Each reader tells, through outOfRange when given, whether the text
// holds a number its type cannot hold, which no save writes: one past the
// range ("1e999", "3.5e38" for a float, "99999999999" for an int), or a
// number other than 0 too small to be told from 0 ("1e-50" for a float).
// The value read is the C library's all the same (infinity, the int's
// limit); "inf" and "nan", which a save writes for a float that holds them,
// are in range.

// static_cast<float>(strtod(text)).
float readSavedFloat(const char* text, bool* outOfRange = nullptr);
// strtol(text) saturated to the int range.
int32_t readSavedInt(const char* text, bool* outOfRange = nullptr);
// strtoll(text).
int64_t readSavedInt64(const char* text, bool* outOfRange = nullptr);
// strtoul(text).
unsigned long readSavedUnsigned(const char* text);
