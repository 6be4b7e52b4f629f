// Reads arbitrary bytes as a skeleton atlas, then finds every region again by
// name and checks that each one points at a page that exists.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Spine/SpineAtlas.h"

using namespace platform::spine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto atlas = Atlas::read(reinterpret_cast<const char*>(data), size, "data/spine",
                             [](AtlasPage& page) {
                                 if (page.width == 0)
                                     page.width = page.height = 256;
                             },
                             error);
    if (!atlas) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    for (const AtlasRegion& region : atlas->regions()) {
        if (region.page < 0 || region.page >= static_cast<int>(atlas->pages().size()))
            __builtin_trap();
        const AtlasRegion* found = atlas->findRegion(region.name);
        if (found == nullptr || found->name != region.name)
            __builtin_trap();
    }
    return 0;
}
