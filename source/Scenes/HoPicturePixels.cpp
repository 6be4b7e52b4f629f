/*
 * Gets a picture's pixels into main memory by decoding its file again rather than reading the
 * texture back. A plain texture yields its whole file; an atlas texture yields the rectangle its
 * entry occupies, cut out of the decoded page. Both paths go through imagePixels, which turns
 * plain or block-compressed image data into one 32-bit value per pixel, rows following each other
 * without gaps. The whole page is decoded on each call for an atlas picture, as nothing is cached
 * here.
 */
#include "Scenes/HoPicturePixels.h"

#include <squish.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/HoResource.h"
#include "Framework/HoTexture.h"
#include "Scenes/HoRenderable.h"

namespace {

// Decodes a picture file read through the archives.
bool decodeFile(const char* name, ImageBuffer& image)
{
    if (name == nullptr)
        return false;
    char resolved[kPathBufferSize];
    resolveDataPath(name, resolved, sizeof resolved);
    char* data = nullptr;
    uint32_t size = 0;
    if (!loadResource(resolved, &data, &size))
        return false;
    // Takes over the loaded buffer, so it is freed whether or not decoding succeeds; it has to
    // outlive the decode call.
    const std::unique_ptr<char[]> owned(data);
    return image.decode(getImageTypeFromSuffix(resolved), reinterpret_cast<const uint8_t*>(data), size, resolved);
}

} // namespace

bool imagePixels(const ImageBuffer& image, std::vector<uint32_t>& out)
{
    out.clear();
    // The size is checked before it is multiplied and used for allocation and copying, so a bad
    // header ends here.
    if (image.pixels == nullptr || !imageSizeAcceptable(image.width, image.height))
        return false;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Kind 1 already holds one 32-bit value per pixel and is copied unchanged; kinds 2 and 3 are
    // compressed blocks, DXT1 and DXT5.
    if (image.kind == 1) {
        out.assign(image.pixels, image.pixels + count);
        return true;
    }
    if (image.kind != 2 && image.kind != 3)
        return false;
    // Blocks decompress to bytes in red, green, blue, alpha order.
    std::vector<uint8_t> rgba(count * 4);
    const int flags = image.kind == 2 ? squish::kDxt1 : squish::kDxt5;
    squish::DecompressImage(rgba.data(), image.width, image.height, image.pixels, flags);
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Packs alpha into the top byte, then red, green and blue: bytes 16, 32, 48, 255 become
        // 0xFF102030.
        out[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                 static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return true;
}

bool readPicturePixels(HoRenderable* picture, HoPicturePixels& out)
{
    // Reset first, so a failed call leaves an empty result and not the pixels of an earlier one.
    out = HoPicturePixels();
    HoTexture* texture = picture != nullptr ? picture->getTexture() : nullptr;
    if (texture == nullptr)
        return false;
    ImageBuffer image;
    std::vector<uint32_t> page;
    if (texture->type() == kResourceTexture) {
        if (!decodeFile(texture->path(), image) || !imagePixels(image, page))
            return false;
        out.width = image.width;
        out.height = image.height;
        out.pixels = std::move(page);
        return true;
    }
    if (texture->type() != kResourceAtlasTexture)
        return false;
    auto* atlasTexture = static_cast<HoAtlasTexture*>(texture);
    const HoAtlasTextureInfo* info = atlasTexture->info();
    HoTexture* pageTexture = atlasTexture->pageTexture();
    // An atlas texture's pixels live in its page's file, so the page's path is decoded, not the
    // picture's own.
    if (info == nullptr || pageTexture == nullptr || !decodeFile(pageTexture->path(), image) ||
        !imagePixels(image, page))
        return false;
    // The packed picture starts at the entry's position, where the atlas
    // drawing takes it from; the rectangle is held inside the page.
    const int32_t width = info->width - info->leftTrim - info->rightTrim;
    const int32_t height = info->height - info->topTrim - info->bottomTrim;
    // Both edges are clamped, not the width: on a page 256 wide, an entry at x 240 with width 50
    // gives x0 240 and x1 256, so 16 columns are copied. A negative trimmed size counts as 0.
    const int32_t x0 = std::clamp(info->x, 0, image.width);
    const int32_t y0 = std::clamp(info->y, 0, image.height);
    const int32_t x1 = std::clamp(info->x + std::max(width, 0), 0, image.width);
    const int32_t y1 = std::clamp(info->y + std::max(height, 0), 0, image.height);
    // An entry that is empty or lies wholly outside the page fails here, before anything is
    // allocated or indexed.
    if (x1 <= x0 || y1 <= y0)
        return false;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    // Copied row by row because rows in the page are image.width apart, while those in the result
    // are out.width apart.
    for (int32_t row = 0; row < out.height; ++row)
        std::memcpy(&out.pixels[static_cast<size_t>(row) * static_cast<size_t>(out.width)],
                    &page[static_cast<size_t>(y0 + row) * static_cast<size_t>(image.width) + static_cast<size_t>(x0)],
                    static_cast<size_t>(out.width) * sizeof(uint32_t));
    return true;
}
