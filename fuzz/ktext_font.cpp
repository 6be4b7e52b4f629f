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

    // Metrics are held within 16 bits, so the measures below stay far from
    // the integer limits.
    const auto beyond16 = [](float value) { return !(value >= -32768.0f && value <= 32767.0f); };
    if (beyond16(static_cast<float>(face.getHeight())))
        __builtin_trap();
    for (int32_t i = 0; i < face.getGlyphCount(); ++i) {
        const KTrueTextGlyph& glyph = face.getGlyph(i);
        if (beyond16(glyph.xOffset) || beyond16(glyph.yOffset) || beyond16(glyph.advance))
            __builtin_trap();
        const uint32_t code = static_cast<uint32_t>(glyph.code);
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
        // Every line holds a character of the text or ends a paragraph, and
        // is at most 32768 pixels high.
        const int32_t height = face.getMultilineHeight(text, -1, 0, 60, 0, mode, 0, -1);
        const auto most = static_cast<int32_t>(std::strlen(text) + 1) * 32768;
        if (height < -most || height > most)
            __builtin_trap();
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
