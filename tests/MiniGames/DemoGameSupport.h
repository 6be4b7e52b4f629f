#pragma once

// Shared steps of the tests that play the demo's games from the library.

#include <string>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"

namespace demogame {

// From the hall through the door into the library, then a click on the
// element that opens a game; each step waits until the game is idle.
inline bool openFromLibrary(testsupport::HeadlessPlayer& player, const char* opener)
{
    return player.clickElement("door") && player.waitUntilIdle() && player.clickElement(opener) &&
           player.waitUntilIdle();
}

// Every "Error in script" line of the log fails the test.
inline void expectNoScriptErrors(const testsupport::HeadlessPlayer& player)
{
    for (const std::string& line : player.logLines("Error in script"))
        ADD_FAILURE() << line;
}

} // namespace demogame
