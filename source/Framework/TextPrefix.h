#pragma once

// Prefix tests of texts and names.

#include <cstring>

// Whether `text` begins with `prefix`; false when either is null. Every text
// begins with the empty prefix.
inline bool startsWith(const char* text, const char* prefix)
{
    return text != nullptr && prefix != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
