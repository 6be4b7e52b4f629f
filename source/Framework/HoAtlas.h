#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "Framework/EArray.h"

class HoAtlas;
class HoResourceManager;
class HoTexture;

// Page format codes of the atlas maps, each with its page file extension.
// These belong to the maps only: the game's atlas format setting and the image
// codecs number formats differently.
constexpr int32_t kAtlasFormatDds = 0;
constexpr int32_t kAtlasFormatPvr = 1;
constexpr int32_t kAtlasFormatPng = 2;
constexpr int32_t kAtlasFormatPkm = 3;
constexpr int32_t kAtlasFormatTga = 4;
constexpr int32_t kAtlasFormatJpg = 5;
constexpr int32_t kAtlasFormatBid = 6;

// The code of a format name ("dds", "pvr", "png", "pkm", "tga", "jpg", "bid";
// exact, with case); -1 for any other name or null.
int32_t atlasFormatCode(const char* name);
// The interned extension of a code ("dds" for 0 ...); null outside 0..6.
const char* atlasFormatName(int32_t code);

// One picture packed into an atlas page. Read once from the map and never
// changed; owned by its atlas.
struct HoAtlasTextureInfo {
    const char* name = nullptr; // interned
    int32_t x = 0;              // where the packed (trimmed) picture starts in the page, pixels
    int32_t y = 0;
    int32_t width = 0;  // the full picture: packed size plus the trims
    int32_t height = 0;
    int32_t page = 0;   // 1-based page number
    int32_t topTrim = 0; // transparent margins cut off when packing, pixels
    int32_t bottomTrim = 0;
    int32_t leftTrim = 0;
    int32_t rightTrim = 0;
    HoAtlas* atlas = nullptr;

    bool hasTrim() const { return topTrim != 0 || bottomTrim != 0 || leftTrim != 0 || rightTrim != 0; }
};

// One texture atlas: its entries in map-file order and its page textures.
//
// The map "data/atlas/<name>.map" is a text of key=value lines: "pages" (the
// page count), "scale" (atlas pixels per unit of the drawing space), "format"
// (page formats, one name per page, separated by ','), and one line per
// entry, "x,y,w,h,page" or "x,y,w,h,page:left,top,right,bottom".
//
// The page textures belong to the resource manager; the atlas holds them
// without a reference (an atlas texture retains the page it draws from).
// Built and destroyed on the main thread; read by any thread once built.
class HoAtlas {
public:
    // A page count beyond this is refused as corrupt (the page list would
    // otherwise make one texture resource per page).
    static constexpr int32_t kMaxPages = 999;

    // `name` is interned by the caller; `manager` serves the page textures.
    HoAtlas(const char* name, HoResourceManager* manager);
    ~HoAtlas();
    HoAtlas(const HoAtlas&) = delete;
    HoAtlas& operator=(const HoAtlas&) = delete;

    // Reads the map file at the data path `path` into the atlas, then fetches
    // (without a reference) the texture of every page,
    // "data/atlas/<name>_<NN>.<extension>". A missing file leaves the atlas
    // without entries and logs "Resource: missing atlas map '%s'" (not for an
    // atlas without a name). Lines without '=' are ignored; nothing is trimmed.
    void readMap(const char* path);
    // The same from a text already in memory (zero-terminated; null is
    // empty); `path` only names the map in log lines.
    void readMapText(const char* text, const char* path);

    // The first entry of that name (exact, with case), or null.
    HoAtlasTextureInfo* findEntry(const char* name) const;

    const char* name() const { return m_name; }
    const EArray<HoAtlasTextureInfo*>& entries() const { return m_entries; }
    // Page i (1-based) is pages()[i - 1].
    const EArray<HoTexture*>& pages() const { return m_pages; }
    // The page texture of a 1-based page number; null outside 1..pageCount().
    HoTexture* pageTexture(int32_t page) const;
    int32_t pageCount() const { return m_pageCount; }
    // The format code of a 1-based page (0 when not given); -1 outside
    // 1..pageCount().
    int32_t pageFormat(int32_t page) const;
    float scale() const { return m_scale; }
    HoResourceManager* manager() const { return m_manager; }

private:
    void setPageCount(int32_t count, const char* path);
    void setFormats(const char* list, const char* path);
    void addEntry(const char* key, const char* value);
    void fetchPages();

    EArray<HoAtlasTextureInfo*> m_entries;
    EArray<HoTexture*> m_pages;
    const char* m_name = nullptr;
    int32_t m_pageCount = 0;
    int32_t* m_formats = nullptr; // m_pageCount codes, or null
    float m_scale = 1.0f;
    HoResourceManager* m_manager = nullptr;
    // The first entry of each name, for look-ups by name.
    std::unordered_map<std::string_view, HoAtlasTextureInfo*> m_index;
};

// The first entry of that name in the atlases of the list, scanned in list
// order (each atlas answering with its first entry of the name), or null.
// Null list or name: null.
HoAtlasTextureInfo* findAtlasTextureInfo(const EArray<HoAtlas*>* atlases, const char* name);

// Deletes every atlas of the list and empties it.
void deleteAtlasList(EArray<HoAtlas*>& atlases);

// The core's atlas set-up: deletes the atlases of `atlases`, reads the list
// "data/atlas/atlas_map.cfg" (each line, taken whole, names an atlas whose map
// is "data/atlas/<line>.map"), keeps every atlas that has entries in list
// order, and makes `atlases` the list the manager's atlas textures bind
// through. A missing list gives no atlases. The caller keeps `atlases` alive
// as long as the manager (or clears it with setAtlasList(nullptr)). The
// configuration "data/atlas/atlas.cfg" is the caller's. Main thread.
void loadAtlasList(HoResourceManager* manager, EArray<HoAtlas*>& atlases);
