/*
 * Hands a cursor picture's pixels, size and hot spot to the platform layer, or restores the
 * default.
 */
#include "Engine/Input/KSystemCursor.h"

#include "Engine/Image/KCursorFile.h"
#include "Platform/Window/SdlCursor.h"

bool showSystemCursor(const KCursorFile& cursor)
{
    return platform::setColorCursor(cursor.pixels(), cursor.width(), cursor.height(), cursor.hotX(), cursor.hotY());
}

void resetSystemCursor()
{
    platform::resetColorCursor();
}
