#pragma once

#include <cstddef>
#include <cstdint>

// One picture on its way between a file and a renderer surface.
//
// kind 1: `pixels` holds width x height 32-bit ARGB words (alpha in bits 24 to
// 31, red 16 to 23, green 8 to 15, blue 0 to 7), top row first; a picture
// without alpha has 255 in every alpha byte.
// kind 2 and 3: `pixels` holds DXT1 or DXT5 blocks as stored in the file
// (trueColour false); the block is word-aligned and its byte length is rounded
// up to whole words.
//
// The record owns `pixels` (a block made with array new): freePixels releases
// it, a successful decode or rescale replaces it, and the record releases it
// when it goes away. An owner that keeps the block sets `pixels` to nullptr.
//
// A record is used by one thread at a time; distinct records may be decoded
// at the same time on different threads.
struct ImageBuffer {
    int32_t kind = 1;
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
    bool trueColour = true;
    uint32_t* pixels = nullptr;

    ImageBuffer() = default;
    ~ImageBuffer() { freePixels(); }
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Decodes a file of an image type (see getImageTypeFromSuffix) held in
    // memory. On failure the record is left as it was. Types outside 0 to 7
    // fail at once. With the file's name, every line the decoder logs names
    // the file (see KImageLog.h), and a failure the decoder did not explain,
    // an unknown type included, logs "Image: cannot decode '%s'" or
    // "Image: '%s' is not a picture of a known type"; without it nothing more
    // is logged.
    bool decode(int type, const uint8_t* data, std::size_t size, const char* fileName = nullptr);

    // Encodes the record as a file of an image type with quality 94. On
    // success `outData` is a new block (array new; the caller frees it with
    // array delete) and `outSize` its length in bytes. Types without an
    // encoder (7 BID, anything outside 0 to 6) fail; GIF and DDS log why.
    bool encode(uint8_t*& outData, std::size_t& outSize, int type) const;

    void freePixels();

    // Resamples the 32-bit pixels to newWidth x newHeight (see the .cpp for
    // the filter). Does nothing for an empty record, a zero target size, the
    // same width and height, or block-compressed data.
    void rescale(int32_t newWidth, int32_t newHeight);

    // For decoders: releases the old pixels and takes `block` with the new
    // size and flags. The kind is left as it is.
    void adoptPixels(uint32_t* block, int32_t newWidth, int32_t newHeight, bool alpha, bool isTrueColour);
};

// Limits every decoder applies before it allocates: a picture with a side
// of 0 or below, or with more than kImageMaxPixels pixels, is refused. The
// cap (256 MiB of pixel words) keeps a small corrupt file from asking for
// gigabytes; it is well above the largest texture a game ships.
constexpr int64_t kImageMaxPixels = int64_t(1) << 26;

inline bool imageSizeAcceptable(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kImageMaxPixels && height <= kImageMaxPixels &&
           width * height <= kImageMaxPixels;
}
