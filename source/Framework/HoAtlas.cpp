#include "Framework/HoAtlas.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"

namespace {

constexpr const char* kAtlasListPath = "data/atlas/atlas_map.cfg";
// Paths built here are cut to 259 characters, as the data files name them.
constexpr size_t kAtlasPathSize = 260;

constexpr const char* kFormatNames[] = {"dds", "pvr", "png", "pkm", "tga", "jpg", "bid"};
constexpr int32_t kFormatCount = int32_t(sizeof kFormatNames / sizeof kFormatNames[0]);

// Reads `count` numbers from the ','-separated tokens of `text` (changed in
// place); a token that is missing reads 0.
void readNumbers(char* text, int32_t* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (text == nullptr) {
            out[i] = 0;
            continue;
        }
        char* comma = std::strchr(text, ',');
        if (comma != nullptr)
            *comma = '\0';
        out[i] = parseDecimalInt(text);
        text = comma != nullptr ? comma + 1 : nullptr;
    }
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether the page picture at `path` is a PNG file cut short: it begins as
// one, but a chunk runs past its end, or it ends before its end chunk "IEND".
// Only the chunk headers are read. A page that is not there, or that is no
// PNG file, is left to the picture's own load to report.
bool pngPageCutShort(const char* path)
{
    std::lock_guard<std::recursive_mutex> hold(fileReadLock());
    char resolved[kSharedPathSize];
    resolveDataPath(path, resolved, sizeof resolved);
    ResourceReader reader;
    if (reader.open(resolved) != kResourceOk)
        return false;
    KResourceFile* file = reader.file();
    int32_t end = 0;
    uint8_t head[sizeof kPngSignature];
    if (file->seek(2, 0) != kResourceOk || file->tell(&end) != kResourceOk || file->seek(0, 0) != kResourceOk ||
        end < int32_t(sizeof head) || file->read(head, sizeof head) != kResourceOk ||
        std::memcmp(head, kPngSignature, sizeof head) != 0)
        return false;
    // A chunk: its length (big-endian), its type, its data and a 4-byte CRC.
    for (int64_t at = sizeof head;;) {
        uint8_t chunk[8];
        if (end - at < 12 || file->seek(0, int32_t(at)) != kResourceOk || file->read(chunk, 8) != kResourceOk)
            return true;
        const uint32_t length =
            uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 | uint32_t(chunk[2]) << 8 | uint32_t(chunk[3]);
        if (length > uint64_t(end - at - 12))
            return true;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return false;
        at += 12 + int64_t(length);
    }
}

// Sums of map numbers wrap as the file format's 32-bit integers do.
int32_t wrappingSum(int32_t a, int32_t b, int32_t c)
{
    return int32_t(uint32_t(a) + uint32_t(b) + uint32_t(c));
}

} // namespace

int32_t atlasFormatCode(const char* name)
{
    if (name == nullptr)
        return -1;
    if (std::strcmp(name, "png") == 0)
        return kAtlasFormatPng;
    if (std::strcmp(name, "pvr") == 0)
        return kAtlasFormatPvr;
    if (std::strcmp(name, "dds") == 0)
        return kAtlasFormatDds;
    if (std::strcmp(name, "pkm") == 0)
        return kAtlasFormatPkm;
    if (std::strcmp(name, "tga") == 0)
        return kAtlasFormatTga;
    if (std::strcmp(name, "jpg") == 0)
        return kAtlasFormatJpg;
    if (std::strcmp(name, "bid") == 0)
        return kAtlasFormatBid;
    return -1;
}

const char* atlasFormatName(int32_t code)
{
    if (code < 0 || code >= kFormatCount)
        return nullptr;
    return gameStringTable().internString(kFormatNames[code]);
}

HoAtlas::HoAtlas(const char* name, HoResourceManager* manager)
    : m_name(name)
    , m_manager(manager)
{
}

HoAtlas::~HoAtlas()
{
    delete[] m_formats;
    m_formats = nullptr;
    m_entries.deleteAll();
    m_pages.clear();
}

HoTexture* HoAtlas::pageTexture(int32_t page) const
{
    if (page < 1 || page > m_pages.count())
        return nullptr;
    return m_pages[page - 1];
}

int32_t HoAtlas::pageFormat(int32_t page) const
{
    if (page < 1 || page > m_pageCount || m_formats == nullptr)
        return -1;
    return m_formats[page - 1];
}

void HoAtlas::readMap(const char* path)
{
    FileBuffer file;
    if (!file.readFile(path)) {
        // A blank line of the atlas list names no map; it is dropped quietly.
        if (m_name != nullptr && m_name[0] != '\0')
            logMessage("Resource: missing atlas map '%s'", path != nullptr ? path : "");
        return;
    }
    reportBinaryText(file, path);
    readMapText(file.data, path);
}

void HoAtlas::readMapText(const char* text, const char* path)
{
    if (path == nullptr)
        path = "";
    TextLineReader reader;
    reader.setText(text);
    while (reader.readLine()) {
        char* line = reader.line();
        char* equals = std::strchr(line, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        const char* key = line;
        char* value = equals + 1;
        if (std::strcmp(key, "pages") == 0) {
            setPageCount(parseDecimalInt(value), path);
        } else if (std::strcmp(key, "scale") == 0) {
            float scale = parseDecimalFloat(value);
            // The trims of a whole-picture draw are divided by the scale.
            if (std::isfinite(scale) && scale > 0.0f)
                m_scale = scale;
            else
                logMessage("Resource: atlas map %s has the scale %s, kept 1, WARNING", path, value);
        } else if (std::strcmp(key, "format") == 0) {
            setFormats(value, path);
        } else {
            addEntry(key, value);
        }
    }
    fetchPages();
}

void HoAtlas::setPageCount(int32_t count, const char* path)
{
    delete[] m_formats;
    m_formats = nullptr;
    m_pageCount = 0;
    if (count > kMaxPages) {
        logMessage("Resource: atlas map %s has %d pages, more than %d, ERROR", path, count, kMaxPages);
        return;
    }
    if (count <= 0)
        return;
    m_formats = new int32_t[size_t(count)]();
    m_pageCount = count;
}

void HoAtlas::setFormats(const char* list, const char* path)
{
    if (m_formats == nullptr)
        return; // only pages already counted get a format
    std::string names(list);
    size_t start = 0;
    bool more = true;
    int32_t code = 0;
    for (int32_t page = 0; page < m_pageCount; ++page) {
        if (more) {
            size_t comma = names.find(',', start);
            std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            more = comma != std::string::npos;
            start = more ? comma + 1 : names.size();
            code = atlasFormatCode(name.c_str());
            if (code < 0) {
                // Without a known format the page has no file extension; it
                // is taken as the default format.
                logMessage("Resource: atlas map %s names the unknown page format \"%s\", WARNING", path,
                           name.c_str());
                code = kAtlasFormatDds;
            }
        }
        m_formats[page] = code; // a short list repeats its last name
    }
}

void HoAtlas::addEntry(const char* key, const char* value)
{
    std::string text(value);
    char* numbers = text.data();
    char* trims = std::strchr(numbers, ':');
    if (trims != nullptr)
        *trims++ = '\0';

    int32_t place[5];
    readNumbers(numbers, place, 5);
    int32_t margin[4] = {0, 0, 0, 0};
    if (trims != nullptr)
        readNumbers(trims, margin, 4);

    auto* entry = new HoAtlasTextureInfo();
    entry->name = gameStringTable().internString(key);
    entry->x = place[0];
    entry->y = place[1];
    entry->leftTrim = margin[0];
    entry->topTrim = margin[1];
    entry->rightTrim = margin[2];
    entry->bottomTrim = margin[3];
    entry->width = wrappingSum(place[2], margin[0], margin[2]);
    entry->height = wrappingSum(place[3], margin[1], margin[3]);
    entry->page = place[4];
    entry->atlas = this;
    try {
        m_entries.append(entry);
    } catch (...) {
        delete entry;
        throw;
    }
    m_index.emplace(std::string_view(entry->name), entry); // the first of a name stays
}

void HoAtlas::fetchPages()
{
    m_pages.clear();
    for (int32_t page = 1; page <= m_pageCount; ++page) {
        char path[kAtlasPathSize];
        std::snprintf(path, sizeof path, "data/atlas/%s_%.2d.%s", m_name != nullptr ? m_name : "", page,
                      atlasFormatName(m_formats[page - 1]));
        // A page is always a picture file of its own: a plain texture, even
        // when an atlas entry bears the same name.
        m_pages.append(m_manager != nullptr ? m_manager->getTexture(path, 0, true) : nullptr);
        // A page is loaded only when a picture on it is first drawn, which a
        // game maker's own play may never do: a page cut short is told now.
        if (m_formats[page - 1] == kAtlasFormatPng && pngPageCutShort(path))
            logDamagedFile(path, "it is cut short");
    }
}

HoAtlasTextureInfo* HoAtlas::findEntry(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    auto found = m_index.find(std::string_view(name));
    return found != m_index.end() ? found->second : nullptr;
}

HoAtlasTextureInfo* findAtlasTextureInfo(const EArray<HoAtlas*>* atlases, const char* name)
{
    if (atlases == nullptr || name == nullptr)
        return nullptr;
    for (HoAtlas* atlas : *atlases)
        if (atlas != nullptr)
            if (HoAtlasTextureInfo* entry = atlas->findEntry(name))
                return entry;
    return nullptr;
}

void deleteAtlasList(EArray<HoAtlas*>& atlases)
{
    atlases.deleteAll();
}

void loadAtlasList(HoResourceManager* manager, EArray<HoAtlas*>& atlases)
{
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());

    // Atlas textures still bound to the old list let go of it before it is
    // deleted, and bind again to the new one afterwards.
    std::vector<HoAtlasTexture*> bound;
    if (manager != nullptr) {
        manager->forEachResource([&bound](HoResource* resource) {
            if (resource->type() != kResourceAtlasTexture)
                return;
            auto* texture = static_cast<HoAtlasTexture*>(resource);
            if (texture->info() != nullptr) {
                texture->unbind();
                bound.push_back(texture);
            }
        });
    }

    deleteAtlasList(atlases);
    FileBuffer list;
    if (list.readFile(kAtlasListPath)) {
        reportBinaryText(list, kAtlasListPath);
        TextLineReader reader;
        reader.setText(list.data);
        while (reader.readLine()) {
            const char* name = gameStringTable().internString(reader.line());
            char path[kAtlasPathSize];
            std::snprintf(path, sizeof path, "data/atlas/%s.map", name);
            auto* atlas = new HoAtlas(name, manager);
            atlas->readMap(path);
            if (atlas->entries().isEmpty())
                delete atlas;
            else
                atlases.append(atlas);
        }
    }

    if (manager != nullptr) {
        manager->setAtlasList(&atlases);
        for (HoAtlasTexture* texture : bound)
            texture->load();
    }
}
