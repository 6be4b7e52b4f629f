#pragma once

// The pixels of an element's picture read back from its file, for the
// effects and pictures that change them on the processor (the brush, the
// drawable picture).

#include <cstdint>
#include <vector>

class HoRenderable;
struct ImageBuffer;

struct HoPicturePixels {
    int32_t width = 0;
    int32_t height = 0;
    // width x height ARGB words, top row first.
    std::vector<uint32_t> pixels;
};

// Reads the picture of a plain texture (its whole file) or of an atlas
// entry (its packed rectangle in the page, at the entry's position, held
// inside the page). Block-compressed pages are decompressed first. False for
// any other picture, a file that cannot be read or decoded, or an empty
// rectangle.
bool readPicturePixels(HoRenderable* picture, HoPicturePixels& out);

// ARGB words of a decoded image of any kind (DXT1 and DXT5 blocks are
// decompressed); false for an empty or unknown kind.
bool imagePixels(const ImageBuffer& image, std::vector<uint32_t>& out);
