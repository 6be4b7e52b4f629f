#pragma once

// The system's colour cursor: a picture of the game made the mouse cursor of
// the window system, and the way back to the system's own arrow.
//
// Threads: main thread only (SDL is pumped there). Without a running video
// subsystem (no window system made yet, or one that could not start) every
// call does nothing and reports false. The platform layer does not log.

#include <cstdint>

namespace platform {

// Makes a picture the mouse cursor: `argb` holds width × height words (alpha
// in bits 24 to 31), top row first; (hotX, hotY) is the hot spot in pixels
// from the top-left corner and must lie inside the picture. The pixels are
// copied; the caller keeps its buffer. The cursor made by the previous call
// is freed once this one is shown. False when nothing changed: no video, a
// bad size or hot spot, or the system refused the cursor.
bool setColorCursor(const uint32_t* argb, int width, int height, int hotX, int hotY);

// Puts the system's default cursor back and frees the cursor that
// setColorCursor made, when it is still shown.
void resetColorCursor();

} // namespace platform
