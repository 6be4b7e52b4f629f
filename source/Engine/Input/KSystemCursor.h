#pragma once

// The window system's mouse cursor: a cursor picture of the game shown as
// the system cursor, and the way back to the system's own arrow.
//
// Threads: main thread only. Without a window system every call does
// nothing (and showing reports false).

class KCursorFile;

// Shows the cursor picture as the system cursor (its pixels are copied).
// False when nothing changed: no window system, a picture it refuses.
bool showSystemCursor(const KCursorFile& cursor);

// Puts the system's default cursor back.
void resetSystemCursor();
