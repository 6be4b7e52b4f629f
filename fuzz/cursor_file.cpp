// Reads arbitrary bytes as a cursor file: a read either fails and keeps the
// picture it had, or gives a picture of an allowed size whose hot spot lies
// inside it.

#include <cstddef>
#include <cstdint>

#include "Engine/Image/KCursorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KCursorFile cursor;
    if (!cursor.read(data, size)) {
        if (!cursor.empty() || cursor.error()[0] == '\0')
            __builtin_trap();
        return 0;
    }
    const int32_t w = cursor.width();
    const int32_t h = cursor.height();
    if (w < 1 || h < 1 || w > KCursorFile::kMaxSide || h > KCursorFile::kMaxSide || cursor.hotX() < 0 ||
        cursor.hotY() < 0 || cursor.hotX() >= w || cursor.hotY() >= h)
        __builtin_trap();
    uint32_t sum = 0;
    for (int32_t i = 0; i < w * h; ++i)
        sum += cursor.pixels()[i];
    return int(sum & 0);
}
