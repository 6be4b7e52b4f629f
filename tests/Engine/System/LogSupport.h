#pragma once

// The log as tests read it.

#include <string>

#include "Engine/System/KLog.h"

namespace testsupport {

// Whether the log's lines so far hold text.
inline bool logHolds(const std::string& text)
{
    return logEarlyBuffer().find(text) != std::string::npos;
}

} // namespace testsupport
