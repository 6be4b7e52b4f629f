/*
 * Turns atlas text into pages and regions and works out their texture coordinates. The parser goes
 * line by line and remembers the open page and region: at the start or after a blank line, text
 * opens a page; then a line without a colon opens a region, and the others set a value on
 * whichever is open. A blank line closes the page, which calls the loader and then computes the
 * coordinates of its regions, tied to it by index. A malformed number in a known key makes the
 * whole read fail.
 */
#include "Platform/Spine/SpineAtlas.h"

#include <charconv>
#include <cstdlib>

namespace platform::spine {

namespace {

// The carriage return is cut as well, so lines ending in CR LF read the same as lines ending in
// LF.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits "a, b, c" into at most four trimmed parts.
int splitTuple(std::string_view value, std::string_view parts[4])
{
    int count = 0;
    // Text past the fourth part is ignored, and an empty value gives one empty part. Entries not
    // reached keep what they held.
    while (count < 4) {
        std::size_t comma = value.find(',');
        parts[count++] = trim(value.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return count;
}

// from_chars takes no plus sign, hence its removal. The whole text has to be used up: 12 is
// accepted, while 12px, an empty text and a number too large for int are refused.
bool toInt(std::string_view s, int& out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Parts after the second are ignored. `a` may already be written when `b` fails.
bool readIntPair(std::string_view value, int& a, int& b)
{
    std::string_view parts[4];
    return splitTuple(value, parts) >= 2 && toInt(parts[0], a) && toInt(parts[1], b);
}

// Names must match exactly, case included; an unknown one falls back to Nearest.
AtlasFilter filterOf(std::string_view s)
{
    static const std::pair<std::string_view, AtlasFilter> names[] = {
        {"Nearest", AtlasFilter::Nearest},
        {"Linear", AtlasFilter::Linear},
        {"MipMap", AtlasFilter::MipMap},
        {"MipMapNearestNearest", AtlasFilter::MipMapNearestNearest},
        {"MipMapLinearNearest", AtlasFilter::MipMapLinearNearest},
        {"MipMapNearestLinear", AtlasFilter::MipMapNearestLinear},
        {"MipMapLinearLinear", AtlasFilter::MipMapLinearLinear},
    };
    for (const auto& [name, filter] : names)
        if (name == s)
            return filter;
    return AtlasFilter::Nearest;
}

struct LineReader {
    const char* data;
    std::size_t size;
    std::size_t pos = 0;

    // Hands out each line as a view into the text, without its newline, so the text must outlive
    // the views. A last line with no newline still counts, and a newline at the very end adds no
    // empty line.
    bool next(std::string_view& line)
    {
        if (pos >= size)
            return false;
        std::size_t start = pos;
        while (pos < size && data[pos] != '\n')
            ++pos;
        line = std::string_view(data + start, pos - start);
        if (pos < size)
            ++pos;
        return true;
    }
};

} // namespace

std::unique_ptr<Atlas> Atlas::read(const char* data, std::size_t size, std::string_view folder,
                                   const PageLoader& loader, std::string& error)
{
    auto atlas = std::make_unique<Atlas>();
    // Null data is read as empty text and ends in the error for an atlas without pages.
    if (data == nullptr)
        size = 0;
    LineReader reader{data, size};
    std::string_view raw;
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool pageDone = false; // the page's own keys are over once a region starts
    int lineNumber = 0;

    // The loader comes first because it may supply the size that the coordinates are divided by.
    // With no page open nothing happens, so repeated blank lines do no harm.
    auto finishPage = [&] {
        if (page != nullptr && loader)
            loader(*page);
        if (page != nullptr)
            atlas->updateTextureCoordinates(static_cast<int>(atlas->m_pages.size()) - 1);
        page = nullptr;
        region = nullptr;
    };

    while (reader.next(raw)) {
        ++lineNumber;
        std::string_view line = trim(raw);
        if (line.empty()) {
            finishPage();
            continue;
        }
        std::size_t colon = line.find(':');
        // Any text is taken as a picture name here, even with a colon in it.
        if (page == nullptr) {
            AtlasPage fresh;
            fresh.name = std::string(line);
            fresh.path = folder.empty() ? fresh.name : std::string(folder) + "/" + fresh.name;
            atlas->m_pages.push_back(std::move(fresh));
            // Earlier regions keep their page by index, so the growth of the
            // page list never leaves a dangling pointer behind.
            page = &atlas->m_pages.back();
            pageDone = false;
            region = nullptr;
            continue;
        }
        if (colon == std::string_view::npos) {
            AtlasRegion fresh;
            fresh.name = std::string(line);
            fresh.page = static_cast<int>(atlas->m_pages.size()) - 1;
            atlas->m_regions.push_back(std::move(fresh));
            // Growing the list can move the earlier regions, so the pointer is taken anew after
            // each push_back.
            region = &atlas->m_regions.back();
            // From here on a key such as size, which both kinds have, belongs to the region.
            pageDone = true;
            continue;
        }
        std::string_view key = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        std::string_view parts[4];
        int count = splitTuple(value, parts);
        bool ok = true;
        if (!pageDone && region == nullptr) {
            if (key == "size") {
                ok = readIntPair(value, page->width, page->height) && page->width >= 0 && page->height >= 0;
            } else if (key == "format") {
                page->format = std::string(value);
            } else if (key == "filter") {
                page->minFilter = filterOf(parts[0]);
                // A single name serves for both filters.
                page->magFilter = count > 1 ? filterOf(parts[1]) : page->minFilter;
            } else if (key == "repeat") {
                // Both directions start clamped and the letters open them: xy repeats both, x only
                // the horizontal one, and none contains neither letter.
                page->uWrap = page->vWrap = AtlasWrap::ClampToEdge;
                if (value.find('x') != std::string_view::npos)
                    page->uWrap = AtlasWrap::Repeat;
                if (value.find('y') != std::string_view::npos)
                    page->vWrap = AtlasWrap::Repeat;
            }
        } else if (region != nullptr) {
            if (key == "rotate")
                region->rotate = value == "true" || value == "90";
            else if (key == "xy")
                ok = readIntPair(value, region->x, region->y);
            else if (key == "size")
                ok = readIntPair(value, region->width, region->height) && region->width >= 0 && region->height >= 0;
            else if (key == "orig")
                ok = readIntPair(value, region->originalWidth, region->originalHeight);
            else if (key == "offset")
                ok = readIntPair(value, region->offsetX, region->offsetY);
            else if (key == "index")
                ok = toInt(value, region->index);
        }
        // Unknown keys leave ok true, which is how they are skipped. The line number in the
        // message counts from 1, blank lines included.
        if (!ok) {
            error = "Bad value of \"" + std::string(key) + "\" on line " + std::to_string(lineNumber);
            return nullptr;
        }
    }
    // The last page need not be followed by a blank line.
    finishPage();
    for (AtlasRegion& r : atlas->m_regions) {
        // Without an original size the region is taken as unstripped, so its packed size serves
        // for both.
        if (r.originalWidth == 0 && r.originalHeight == 0) {
            r.originalWidth = r.width;
            r.originalHeight = r.height;
        }
    }
    if (atlas->m_pages.empty()) {
        error = "No pages in the atlas";
        return nullptr;
    }
    return atlas;
}

std::unique_ptr<Atlas> Atlas::readFile(const std::string& path, const ReadFile& readFile, const PageLoader& loader,
                                       std::string& error)
{
    std::vector<char> bytes;
    // An empty function and a failed read give the same error.
    if (!readFile || !readFile(path, bytes)) {
        error = "Unable to read atlas file: " + path;
        return nullptr;
    }
    // Either kind of slash ends the folder: ui/hero.atlas gives ui, and a bare file name gives an
    // empty folder, so page paths are then just their names.
    std::size_t slash = path.find_last_of("/\\");
    std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
    return read(bytes.data(), bytes.size(), folder, loader, error);
}

// Searches in file order and the first match wins; later regions of the same name are reached only
// through regions(). The pointer leads into the atlas and must not outlive it.
const AtlasRegion* Atlas::findRegion(std::string_view name) const
{
    for (const AtlasRegion& r : m_regions)
        if (r.name == name)
            return &r;
    return nullptr;
}

void Atlas::updateTextureCoordinates(int page)
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return;
    const AtlasPage& p = m_pages[page];
    for (AtlasRegion& r : m_regions) {
        if (r.page != page)
            continue;
        // Without a page size there is nothing to divide by, so the coordinates stay zero until a
        // call made after the size is known.
        if (p.width <= 0 || p.height <= 0) {
            r.u = r.v = r.u2 = r.v2 = 0;
            continue;
        }
        float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
        // On a page of 256 x 128, a region of 40 x 20 at 64, 32 starts at 0.25, 0.25. Turned, it
        // takes 20 across and 40 down, so it ends at 84 / 256 = 0.328 and 72 / 128 = 0.5625.
        r.u = r.x / w;
        r.v = r.y / h;
        // A turned region occupies its height across and its width down.
        r.u2 = (r.x + (r.rotate ? r.height : r.width)) / w;
        r.v2 = (r.y + (r.rotate ? r.width : r.height)) / h;
    }
}

} // namespace platform::spine
