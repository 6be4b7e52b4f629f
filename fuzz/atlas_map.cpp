// Reads arbitrary bytes as an atlas map, finds every entry again by name, and
// binds and trim-maps an atlas texture of each of the first entries.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/HoAtlas.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/KVector2.h"

// Each input builds a fresh manager and list, so no atlas carries over. A failed check traps,
// which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader gets no length, so the copy supplies the terminating zero that raw input lacks.
    std::string text(reinterpret_cast<const char*>(data), size);
    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    auto* atlas = new HoAtlas(gameStringTable().internString("fuzz"), &manager);
    atlas->readMapText(text.c_str(), "data/atlas/fuzz.map");
    atlases.append(atlas);
    manager.setAtlasList(&atlases);

    if (atlas->pages().count() != atlas->pageCount())
        __builtin_trap();
    int32_t bound = 0;
    for (HoAtlasTextureInfo* entry : atlas->entries()) {
        HoAtlasTextureInfo* found = findAtlasTextureInfo(&atlases, entry->name);
        if (found == nullptr || found->name != entry->name)
            __builtin_trap(); // every entry's name is found again
        // When two entries share a name, the look-up gives one of them and the other is skipped
        // here. At most 32 textures are bound, which bounds the time per input.
        if (found != entry || bound >= 32)
            continue;
        ++bound;
        HoAtlasTexture* texture = manager.getAtlasTexture(entry->name);
        manager.retain(texture);
        float w = texture->width(), h = texture->height();
        float x1 = 0, y1 = 0, x2 = w, y2 = h;
        KVector2 quad[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        texture->clipToTrim(x1, y1, x2, y2, quad);
        // A part of the picture on a quad of another size: for w = 30 and h = 40, the source
        // 10..30 by 10..20 goes onto 10 by 10.
        x1 = w / 3, y1 = h / 4, x2 = w, y2 = h / 2;
        KVector2 part[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        texture->clipToTrim(x1, y1, x2, y2, part);
        float sx[4] = {1, w / 2, w, 0}, sy[4] = {0, 1, h, h / 3};
        float dx[4] = {0, 10, 10, 0}, dy[4] = {0, 0, 10, 10};
        texture->mapQuadToPage(sx, sy, dx, dy);
        manager.release(texture);
    }

    // The manager outlives the atlases, so it must let go of the list before they are deleted.
    manager.setAtlasList(nullptr);
    deleteAtlasList(atlases);
    return 0;
}
