// Fuzzes the ".ktext" font descriptor reader over arbitrary bytes, then the
// glyph look-ups, measuring and multiline layout of the face it filled (no
// display: nothing is drawn), and the page-name step over the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/Text/KTrueText.h"
#include "Engine/Text/TrueTextLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KTrueText face;
    TrueTextLoader loader(&face);
    int32_t pages = 0;
    int32_t glyphs = 0;
    const bool read = loader.parseDescriptor("fuzz.ktext", reinterpret_cast<const char*>(data), size, pages, glyphs);
    if (read && face.getGlyphCount() > glyphs)
        __builtin_trap();
    if (!read && face.getGlyphCount() != 0)
        __builtin_trap();

    for (int32_t i = 0; i < face.getGlyphCount(); ++i) {
        const uint32_t code = static_cast<uint32_t>(face.getGlyph(i).code);
        const int32_t found = face.findGlyph(code);
        if (found < -1 || found >= face.getGlyphCount())
            __builtin_trap();
    }
    static const uint32_t probes[] = {0, 0x20, 0x41, 0x7FF, 0x800, 0x4E00, 0xFEFF, 0x10FFFF, 0xFFFFFFFF};
    for (uint32_t code : probes) {
        const int32_t found = face.findGlyph(code);
        if (found < -1 || found >= std::max(face.getGlyphCount(), 1))
            __builtin_trap();
    }
    const char* text = "The quick brown fox\njumps over\n\nthe lazy dog \xE4\xB8\x80";
    (void)face.getStringWidth(text, 1, 1);
    for (int mode = 0; mode <= 6; ++mode) {
        (void)face.getMultilineHeight(text, -1, 0, 60, 0, mode, 0, -1);
        (void)face.getMultilineCharacterAt(text, -1, 0, 0, 60, 200, mode, 0, 0, 0, 30, 10, -1);
    }
    face.drawMultiline(text, 7, 0, 60, 0, 3, 0, -1);
    face.drawStringOnQuad(text, 0, 0, 60, 0, 60, 40, 0, 40, 0, -1, false, true, true);

    char name[kPageNameMax + 1] = {};
    std::memcpy(name, data, std::min(size, kPageNameMax));
    name[std::strlen(name)] = '\0';
    const std::string before(name);
    if (!nextPageFileName(name) && before != name)
        __builtin_trap();
    if (std::strlen(name) > kPageNameMax)
        __builtin_trap();
    return 0;
}
