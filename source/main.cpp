#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Game/HoGame.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define HO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HO_LEAK_CHECKED 1
#endif
#endif

#ifdef HO_LEAK_CHECKED
// A sanitizer build checks for leaks at exit and fails the run when it finds
// one. The desktop-bus library that SDL loads on an X display keeps a buffer
// it never frees; nothing of the game can free it, so it is not reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif

// The program plays the data folder it starts in and takes no arguments.
// HO_QUIT_AFTER_FRAMES=N in the environment ends the run after N frames, as
// if the player had closed the window (headless runs and CI), whether or not
// the window has the focus; without a display the game plays only with it.
// The exit code is 0 after a normal run, 1 when the game could not start (no
// window, no display without a frame limit, nothing to play) and 2 when
// another copy of the game runs already.
int main()
{
    logSetConsole(true);
    initializeSystem();
    int frameLimit = 0;
    if (const char* text = std::getenv("HO_QUIT_AFTER_FRAMES"))
        frameLimit = std::max(0, std::atoi(text));
    return startGame(frameLimit);
}
