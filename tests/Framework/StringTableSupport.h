#pragma once

// The game's string table for tests: names as the runtime interns them.

#include "Framework/HoStringTable.h"

namespace testsupport {

// The game string table's copy of text (equal names share one pointer).
inline const char* intern(const char* text)
{
    return gameStringTable().internString(text);
}

// The same, under the name the scene and content tests call it by.
inline const char* name(const char* text)
{
    return intern(text);
}

} // namespace testsupport
