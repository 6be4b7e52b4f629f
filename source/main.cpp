#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoGame.h"

#include <algorithm>
#include <cstdlib>

// The program plays the data folder it starts in and takes no arguments.
// HO_QUIT_AFTER_FRAMES=N in the environment ends the run after N frames, as
// if the player had closed the window (headless runs and CI).
int main()
{
    logSetConsole(true);
    initializeSystem();
    int frameLimit = 0;
    if (const char* text = std::getenv("HO_QUIT_AFTER_FRAMES"))
        frameLimit = std::max(0, std::atoi(text));
    return startGame(frameLimit);
}
