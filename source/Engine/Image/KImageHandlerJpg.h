#pragma once

#include "Engine/Image/KImageHandler.h"

struct jpeg_compress_struct;

// JPEG over libjpeg, entirely in memory.
//
// Decoding gives opaque ARGB words from grey (1 component) or colour
// (3 components) files; other component counts (CMYK) are refused with
// "Jpeg: unsupported number of color components (%d)". Data that ends early
// is completed with an end-of-image marker (libjpeg warns "Premature end of
// JPEG file") and decodes with the rows the library makes of it.
//
// Encoding writes 3-component files at the given quality (94 from the
// factory). Pixel words are read as ARGB when the picture has alpha (the
// alpha itself is dropped), else with red in bits 0 to 7 (the window's
// back-buffer order).
//
// Library errors are logged as "Jpeg: library error: %s" and make the call
// return false, leaving the picture as it was.
class KImageHandlerJpg : public KImageHandler {
public:
    ~KImageHandlerJpg() override;

    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;

private:
    void releaseBuffers();

    // Buffers of one call, kept in the object because a library error comes
    // back to the call's recovery point with a long jump.
    uint8_t* m_row = nullptr;
    uint32_t* m_pixels = nullptr;
    uint8_t* m_output = nullptr;
};

// Makes `buffer` (`size` bytes, owned by the caller) the compressor's
// destination. The destination record comes from the library's permanent pool
// when the object has none. The buffer must be large enough for the whole
// file: a full buffer is library error 24 ("Buffer passed to JPEG library is
// too small"), as is a null buffer.
void jpeg_memory_dest(jpeg_compress_struct* cinfo, uint8_t* buffer, std::size_t size);
