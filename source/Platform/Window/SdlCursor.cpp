#include "Platform/Window/SdlCursor.h"

#include <SDL.h>

namespace platform {

namespace {

// The cursor setColorCursor made last. SDL frees every cursor it made when
// its video subsystem quits, so this one is only ours to free while it is
// still SDL's current cursor.
SDL_Cursor* madeCursor = nullptr;

bool madeCursorLive()
{
    return madeCursor != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetCursor() == madeCursor;
}

} // namespace

bool setColorCursor(const uint32_t* argb, int width, int height, int hotX, int hotY)
{
    if (argb == nullptr || width <= 0 || height <= 0 || hotX < 0 || hotY < 0 || hotX >= width || hotY >= height)
        return false;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // SDL only reads the pixels while it makes the cursor.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr)
        return false;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    if (cursor == nullptr)
        return false;
    const bool previousLive = madeCursorLive();
    SDL_Cursor* previous = madeCursor;
    SDL_SetCursor(cursor);
    madeCursor = cursor;
    if (previousLive)
        SDL_FreeCursor(previous);
    return true;
}

void resetColorCursor()
{
    if (madeCursorLive()) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(madeCursor);
    }
    madeCursor = nullptr;
}

} // namespace platform
