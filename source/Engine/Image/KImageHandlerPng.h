#pragma once

#include "Engine/Image/KImageHandler.h"

#include <vector>

struct png_struct_def;
struct png_info_def;

// PNG over libpng, entirely in memory.
//
// Decoding reads every colour type and depth that ends up as 8-bit RGB or
// RGBA: 16-bit channels are cut to 8 bits, palette and grey pictures are
// expanded to RGB, a transparency chunk becomes an alpha channel. Grey with
// alpha is refused ("PNG: unsupported number of channels (2)"). Files of the
// "CgBI" variant (raw deflate data, blue-green-red order, colours
// premultiplied by alpha) are rewritten into a plain PNG before libpng sees
// them and then turned back into plain ARGB words.
//
// Encoding writes 8-bit RGBA when the picture has alpha (ARGB words), else
// 8-bit RGB from words holding red in bits 0 to 7 (the window's back-buffer
// order).
//
// Every library error is logged as "PNG: library error: %s" and makes the
// call return false, leaving the picture as it was.
class KImageHandlerPng : public KImageHandler {
public:
    ~KImageHandlerPng() override;

    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;

private:
    static void readCallback(png_struct_def* png, unsigned char* out, std::size_t length);
    static void writeCallback(png_struct_def* png, unsigned char* data, std::size_t length);
    static void flushCallback(png_struct_def* png);
    [[noreturn]] static void errorCallback(png_struct_def* png, const char* message);
    // The library's warnings go to the log (naming the file) instead of the
    // standard error stream.
    static void warningCallback(png_struct_def* png, const char* message);

    // Decodes m_input (a plain PNG; m_cgbi tells how to read its pixels).
    bool decodeInput(ImageBuffer& picture);

    // Releases what a decode or encode made so far (the library structures
    // and every buffer this object still holds).
    void releaseDecode();
    void releaseEncode();

    // Library state and cursors. They live in the object rather than on the
    // stack because a library error returns to the call's recovery point with
    // a long jump.
    png_struct_def* m_png = nullptr;
    png_info_def* m_info = nullptr;
    const uint8_t* m_input = nullptr;
    std::size_t m_inputSize = 0;
    std::size_t m_readPosition = 0;
    uint8_t* m_output = nullptr;
    std::size_t m_outputCapacity = 0;
    std::size_t m_writePosition = 0;

    // Work buffers of one call.
    uint8_t* m_rowData = nullptr;
    unsigned char** m_rows = nullptr;
    uint32_t* m_pixels = nullptr;
    std::vector<uint8_t> m_converted; // a "CgBI" file rewritten as a plain PNG
    bool m_cgbi = false;              // pixels in blue-green-red order, premultiplied
};
