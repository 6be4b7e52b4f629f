// Reads arbitrary bytes as a fonts list and checks what the list gives.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/HoFontGenerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Texts reach the reader cut at their first zero byte, as files do.
    const std::string text(reinterpret_cast<const char*>(data), size);
    HoFontGenerator generator(nullptr);
    generator.readFontListText(text.c_str(), "fuzz");

    for (const HoFontGenerator::FontData* font : generator.fonts()) {
        if (font == nullptr || font->name == nullptr)
            __builtin_trap();
        // Only the copies made for aliases point at another font's files.
        if (font->aliasOf >= 0) {
            bool listedAlias = false;
            for (const MapedFont* alias : generator.aliases())
                listedAlias = listedAlias || alias->number == font->number;
            if (!listedAlias)
                __builtin_trap();
        }
    }
    // Every token takes at most one number, and every copy comes from an alias.
    if (size_t(generator.aliases().count()) > size || size_t(generator.fonts().count()) > 2 * size + 1)
        __builtin_trap();
    return 0;
}
