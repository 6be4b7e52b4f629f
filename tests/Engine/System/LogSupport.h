#pragma once

// The log as tests read it.

#include <cstddef>
#include <initializer_list>
#include <string>

#include "Engine/System/KLog.h"

namespace testsupport {

// Whether the log's lines so far hold text.
inline bool logHolds(const std::string& text)
{
    return logEarlyBuffer().find(text) != std::string::npos;
}

// How many times the log's lines so far hold text.
inline size_t logCount(const std::string& text)
{
    const std::string log = logEarlyBuffer();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Bytes written as numbers (a damaged file's fixture).
inline std::string bytesOf(std::initializer_list<int> bytes)
{
    std::string out;
    for (int byte : bytes)
        out += static_cast<char>(byte);
    return out;
}

} // namespace testsupport
