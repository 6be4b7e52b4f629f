#pragma once

#include <cstdint>

// Numbers as an XML saved game stores them in its attributes, read back with
// the results the C library's readers give (strtod, strtol, strtoll, strtoul
// in base 10, the rest of the text ignored), whatever the form: plain
// decimal text is read by a fast exact reader, and everything else (leading
// spaces, a '+', hexadecimal, infinities, numbers out of range) by the C
// library itself.

// static_cast<float>(strtod(text)).
float readSavedFloat(const char* text);
// strtol(text) saturated to the int range.
int32_t readSavedInt(const char* text);
// strtoll(text).
int64_t readSavedInt64(const char* text);
// strtoul(text).
unsigned long readSavedUnsigned(const char* text);
