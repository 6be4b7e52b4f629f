#pragma once

#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KObjectListable.h"

#include <cstddef>
#include <cstdint>

// The codec of one image file format. A handler lives for one decode or encode
// call (the factory makes a new one each time), so it may keep working tables
// as members; it holds no state between calls.
class KImageHandler : public KObjectBase {
public:
    // Reads a whole file held in memory (`size` bytes; nothing beyond them is
    // read) into `picture`. On success replaces width, height, hasAlpha,
    // trueColour and pixels (the DDS decoder also sets kind) and returns true;
    // on failure returns false and leaves `picture` unchanged.
    virtual bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) = 0;

    // Writes `picture` as a whole file. On success `outData` is a new block
    // (array new; the caller frees it with array delete) and `outSize` its
    // length in bytes. `quality` is used by lossy formats only.
    virtual bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) = 0;
};
