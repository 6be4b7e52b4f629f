#pragma once

// Starting SDL's video subsystem for the game's windows.

namespace platform {

// SDL_InitSubSystem(SDL_INIT_VIDEO), true on success. When neither the
// environment nor a hint names a video driver and no Wayland server can be
// reached (no WAYLAND_SOCKET, and no XDG_RUNTIME_DIR for a WAYLAND_DISPLAY
// that is not a path), SDL's drivers are tried in its own order without the
// Wayland one: its probe would print "error: XDG_RUNTIME_DIR is invalid or not
// set in the environment." to the terminal, which says nothing of the game.
bool startSdlVideo();

} // namespace platform
