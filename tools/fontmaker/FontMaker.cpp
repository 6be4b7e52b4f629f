/*
 * Turns a list of code points into a bitmap font by way of FreeType and libpng. makeFont drives
 * the work: it renders each character into a Glyph with its own coverage, has packGlyphs give
 * every glyph a page and a position, copies the coverage into the page buffers, and then writes
 * the pages followed by the descriptor. The two parsers at namespace level only append to a
 * caller's list, so their results can be combined; sorting and removing duplicates is left to
 * makeFont. Failures come back as false, with a message from the functions that take `error`.
 */
#include "FontMaker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

namespace {

// Page indices run from 0 to 15. The message in packGlyphs spells the number out, so change both
// together.
constexpr int kMaxPages = 16;

// Filled in two steps: makeFont sets the metrics and coverage while rendering, then packGlyphs
// sets page, left and top.
struct Glyph {
    uint32_t code = 0;
    int width = 0;   // cell size in the page; at least 1 x 1
    int height = 0;
    int advance = 0;
    // Distance from the pen position to the cell's left edge; yOffset is the distance from the top
    // of the line down to the cell's top edge.
    int xOffset = 0;
    int yOffset = 0;
    std::vector<uint8_t> coverage; // width x height, row after row
    int page = 0;
    int left = 0;
    int top = 0;
};

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    ~FreeTypeLibrary()
    {
        if (library)
            FT_Done_FreeType(library);
    }
};

// Must be destroyed before its FreeTypeLibrary, because FT_Done_FreeType also frees the library's
// faces. makeFont ensures this by declaring the library first.
struct FreeTypeFace {
    FT_Face face = nullptr;
    ~FreeTypeFace()
    {
        if (face)
            FT_Done_Face(face);
    }
};

// FreeType's 26.6 values count 64ths of a pixel. Rounding up turns 65 into 2 pixels, while
// round26Dot6 turns 95 into 1 and 96 into 2.
int roundUp26Dot6(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }
int round26Dot6(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

bool parseNumber(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8.
    unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    // strtoul accepts a minus sign and wraps the value round, hence the separate test for it. The
    // upper limit is the last Unicode code point.
    if (errno != 0 || *end != '\0' || parsed > 0x10FFFF || text[0] == '-')
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool writePage(const std::string& path, int width, int height, const std::vector<uint8_t>& alpha, std::string& error)
{
    // Expects one alpha byte per pixel, width x height in all. The colour stays white even where
    // alpha is 0, so filtering at a glyph's edge brings in no dark fringe.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < alpha.size(); ++i) {
        rgba[i * 4 + 0] = 255;
        rgba[i * 4 + 1] = 255;
        rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = alpha[i];
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are tightly packed.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// Places the glyphs row by row ("shelves") on as many pages as they need.
bool packGlyphs(std::vector<Glyph>& glyphs, const FontMakerOptions& options, int& pageCount, std::string& error)
{
    const int pad = std::max(0, options.padding);
    int page = 0;
    int x = pad;
    int y = pad;
    int shelfHeight = 0;
    for (Glyph& glyph : glyphs) {
        // A glyph needs padding on both sides: with a 256-pixel page and padding 1, the widest
        // that fits is 254. Passing this test also means that a fresh page always has room, so the
        // moves below need no second try.
        if (glyph.width + 2 * pad > options.pageWidth || glyph.height + 2 * pad > options.pageHeight) {
            char text[128];
            std::snprintf(text, sizeof text, "glyph U+%04X (%d x %d) does not fit a page of %d x %d", glyph.code,
                          glyph.width, glyph.height, options.pageWidth, options.pageHeight);
            error = text;
            return false;
        }
        // On a page 64 wide with padding 1, glyphs 20 wide go at x = 1, 22 and 43; the third ends
        // exactly at the limit, and the fourth starts a new shelf.
        if (x + glyph.width + pad > options.pageWidth) {
            x = pad;
            y += shelfHeight + pad;
            shelfHeight = 0;
        }
        // Tested after the shelf change, since that may have pushed y too far down. Earlier pages
        // are never revisited, so page numbers only rise along the list.
        if (y + glyph.height + pad > options.pageHeight) {
            ++page;
            x = pad;
            y = pad;
            shelfHeight = 0;
        }
        if (page >= kMaxPages) {
            error = "the glyphs need more than 16 pages; use larger pages";
            return false;
        }
        glyph.page = page;
        glyph.left = x;
        glyph.top = y;
        x += glyph.width + pad;
        shelfHeight = std::max(shelfHeight, glyph.height);
    }
    // An empty font still gets one page, which stays fully transparent.
    pageCount = glyphs.empty() ? 1 : page + 1;
    return true;
}

} // namespace

bool parseCodePointRanges(const std::string& text, std::vector<uint32_t>& out)
{
    size_t start = 0;
    // The <= gives a trailing comma one more, empty item, which parseNumber refuses; an empty text
    // fails the same way.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(start, comma - start);
        // The search starts at 1 so that a leading minus stays in the item and is refused as a
        // number.
        size_t dash = item.find('-', 1);
        uint32_t first = 0;
        uint32_t last = 0;
        if (dash == std::string::npos) {
            if (!parseNumber(item, first))
                return false;
            last = first;
        } else if (!parseNumber(item.substr(0, dash), first) || !parseNumber(item.substr(dash + 1), last) || last < first) {
            return false;
        }
        // `last` is at most 0x10FFFF, so the counter cannot wrap round and loop for ever.
        for (uint32_t code = first; code <= last; ++code)
            out.push_back(code);
        start = comma + 1;
    }
    return true;
}

bool appendUtf8CodePoints(const std::string& text, std::vector<uint32_t>& out)
{
    size_t i = 0;
    while (i < text.size()) {
        // The lead byte's high bits give the number of continuation bytes, and its low bits begin
        // the code. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives 0xE9.
        const auto lead = static_cast<uint8_t>(text[i]);
        int extra = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the text, so a sequence cut short at the end
        // is refused before it is read.
        if (i + extra >= text.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        i += 1 + extra;
        if (code >= 0x20 && code <= 0x10FFFF)
            out.push_back(code);
    }
    return true;
}

bool makeFont(const FontMakerOptions& options, std::string& error)
{
    if (options.pixelSize <= 0 || options.pageWidth <= 0 || options.pageHeight <= 0) {
        error = "the pixel size and the page size must be positive";
        return false;
    }
    if (options.outputStem.empty()) {
        error = "no output stem";
        return false;
    }
    FreeTypeLibrary library;
    if (FT_Init_FreeType(&library.library) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    FreeTypeFace face;
    if (FT_New_Face(library.library, options.fontPath.c_str(), 0, &face.face) != 0) {
        error = "cannot read the font " + options.fontPath;
        return false;
    }
    if (FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(options.pixelSize)) != 0) {
        error = "the font has no size " + std::to_string(options.pixelSize);
        return false;
    }
    const FT_Size_Metrics& metrics = face.face->size->metrics;
    const int ascender = roundUp26Dot6(metrics.ascender);
    const int lineHeight = roundUp26Dot6(metrics.height);

    std::vector<uint32_t> codes = options.codePoints;
    // Sorting gives the descriptor its ascending code order, and it puts duplicates side by side,
    // as std::unique needs.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    std::vector<Glyph> glyphs;
    for (uint32_t code : codes) {
        if (code == 0)
            continue;
        const FT_UInt index = FT_Get_Char_Index(face.face, code);
        // Index 0 is the font's "missing glyph" picture, so the character is left out rather than
        // drawn as that.
        if (index == 0)
            continue;
        if (FT_Load_Glyph(face.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
            continue;
        const FT_GlyphSlot slot = face.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        Glyph glyph;
        glyph.code = code;
        glyph.advance = round26Dot6(slot->advance.x);
        // A character without ink, such as a space, gets a transparent 1 x 1 cell, so its
        // rectangle is never empty and its advance is kept.
        const bool blank = bitmap.width == 0 || bitmap.rows == 0;
        glyph.width = blank ? 1 : static_cast<int>(bitmap.width);
        glyph.height = blank ? 1 : static_cast<int>(bitmap.rows);
        glyph.xOffset = blank ? 0 : slot->bitmap_left;
        // bitmap_top counts upwards from the baseline: with an ascender of 20 and a top of 15, the
        // cell starts 5 pixels below the line's top.
        glyph.yOffset = blank ? 0 : ascender - slot->bitmap_top;
        glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.height, 0);
        if (!blank) {
            for (int row = 0; row < glyph.height; ++row) {
                // Rows are stepped by pitch, which may differ from the width. The copy is needed
                // because the next FT_Load_Glyph reuses the slot.
                const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                std::memcpy(&glyph.coverage[static_cast<size_t>(row) * glyph.width], source, glyph.width);
            }
        }
        glyphs.push_back(std::move(glyph));
    }

    int pageCount = 0;
    if (!packGlyphs(glyphs, options, pageCount, error))
        return false;

    std::vector<std::vector<uint8_t>> pages(pageCount);
    for (auto& page : pages)
        page.assign(static_cast<size_t>(options.pageWidth) * options.pageHeight, 0);
    for (const Glyph& glyph : glyphs) {
        std::vector<uint8_t>& page = pages[glyph.page];
        for (int row = 0; row < glyph.height; ++row)
            std::memcpy(&page[static_cast<size_t>(glyph.top + row) * options.pageWidth + glyph.left],
                        &glyph.coverage[static_cast<size_t>(row) * glyph.width], glyph.width);
    }

    std::string descriptor = "%ktext 2 " + std::to_string(pageCount) + " " + std::to_string(glyphs.size()) + "\n";
    for (const Glyph& glyph : glyphs) {
        char line[256];
        // Right and bottom are inclusive, hence the - 1: a cell 10 wide at left 1 ends at 10.
        std::snprintf(line, sizeof line, "%u %d %d %d %d %d %d %d %d %d\n", glyph.code, glyph.left, glyph.top,
                      glyph.left + glyph.width - 1, glyph.top + glyph.height - 1, glyph.advance, lineHeight,
                      glyph.page, glyph.xOffset, glyph.yOffset);
        descriptor += line;
    }

    // Pages go first, so a page that fails to be written stops the run before the descriptor is
    // touched.
    for (int i = 0; i < pageCount; ++i) {
        const std::string path = options.outputStem + "_" + std::to_string(i) + ".png";
        if (!writePage(path, options.pageWidth, options.pageHeight, pages[i], error))
            return false;
    }
    const std::string descriptorPath = options.outputStem + ".ktext";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(descriptorPath.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot create " + descriptorPath;
        return false;
    }
    // fclose is checked because buffered bytes may only fail to be written there. release() hands
    // the file over, so the deleter does not close it twice; after a short fwrite the deleter
    // still closes it.
    if (std::fwrite(descriptor.data(), 1, descriptor.size(), file.get()) != descriptor.size()
        || std::fclose(file.release()) != 0) {
        error = "cannot write " + descriptorPath;
        return false;
    }
    return true;
}
