#include "Platform/Window/SdlVideo.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

bool setInEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// What the Wayland client library needs to find a server: a socket handed
// over, a display named by its path, or the runtime folder that holds it.
bool waylandReachable()
{
    if (setInEnvironment("WAYLAND_SOCKET"))
        return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/';
}

} // namespace

bool startSdlVideo()
{
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((named != nullptr && named[0] != '\0') || waylandReachable())
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (driver == nullptr || std::strcmp(driver, "wayland") == 0)
            continue;
        if (!drivers.empty())
            drivers += ',';
        drivers += driver;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return ok;
}

} // namespace platform
