#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// PowerVR texture files (".pvr") in memory.
//
// Reads version 3 files ("PVR" 3, a 52-byte header, metadata, then the data)
// and the legacy version 2 and 1 files (a 52-byte header tagged "PVR!", or
// the older 44-byte header), and writes version 3 files. A legacy header is
// turned into the version 3 fields on reading.
//
// The data of a file is ordered by mipmap level, then surface, then face, then
// depth slice; the top level of the first surface, face and slice comes
// first, and that is the one picture this class decodes.
//
// Decodable pixel formats: PVRTC 2 and 4 bits per pixel (with or without
// alpha) and uncompressed formats whose channels (red, green, blue, alpha,
// luminance, or unused) have 8 bits or fewer each and fill 8, 16, 24 or 32
// bits. Channels of whole bytes are stored in their listed order; channels
// packed into a 16-bit little-endian word list the most significant first
// (red 4 bits, green 4, blue 4, alpha 4 puts red in bits 12 to 15).
//
// A texture keeps a pointer to the bytes it was loaded from; they must stay
// alive while it is used. Nothing is ever read beyond the size given.
// Failures are reported as a short English reason, never logged.

namespace platform {

// Pixel format codes of version 3 files whose high 32 bits are 0.
enum PvrCompressedFormat : uint64_t {
    kPvrFormatPvrtc2Rgb = 0,
    kPvrFormatPvrtc2Rgba = 1,
    kPvrFormatPvrtc4Rgb = 2,
    kPvrFormatPvrtc4Rgba = 3,
};

// The version 3 header (all fields little-endian 32-bit, the pixel format
// 64-bit).
struct PvrHeader {
    uint32_t version = 0x03525650; // "PVR" 3
    uint32_t flags = 0;            // 2: colours premultiplied by alpha
    uint64_t pixelFormat = 0;
    uint32_t colourSpace = 0; // 0 linear, 1 sRGB
    uint32_t channelType = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t depth = 1;
    uint32_t numSurfaces = 1;
    uint32_t numFaces = 1;
    uint32_t numMipmaps = 1; // levels, the top level included
    uint32_t metaDataSize = 0;
};

constexpr std::size_t kPvrHeaderSize = 52;

class PvrTexture {
public:
    // Reads the header of a file held in `data` (`size` bytes) and finds its
    // data. False with a reason when the header is not a PVR header or the
    // file is shorter than its header and metadata.
    bool load(const uint8_t* data, std::size_t size);

    // A texture of one level, surface and face in PVRTC 4 bits per pixel
    // (pixel format 3, channel type 10), made from width x height ARGB words
    // (alpha in bits 24 to 31, blue 0 to 7; in memory: blue, green, red,
    // alpha). False with a reason for a side of 0 or above 65536.
    bool createPvrtc4(const uint32_t* pixels, uint32_t width, uint32_t height);

    const PvrHeader& header() const { return m_header; }

    // Bytes of the data over all levels, surfaces and faces as the header
    // describes them; 0 when any of its counts or sides is 0, when the pixel
    // format is unknown, or when the sum does not fit 64 bits.
    uint64_t dataSize() const;

    // Bytes of the top level of the first surface and face, one slice.
    uint64_t topLevelSize() const;

    // Decodes the top level (first surface, face and slice) into width x
    // height ARGB words (alpha in bits 24 to 31, red 16 to 23, green 8 to 15,
    // blue 0 to 7), top row first. `out` must hold width x height words. A
    // format without alpha gives alpha 255. False with a reason for a format
    // that cannot be decoded or data shorter than that level.
    bool decodeTopLevel(uint32_t* out) const;

    // The texture's data (as loaded, or as made by createPvrtc4) and the
    // bytes of it that are present.
    const uint8_t* data() const { return m_data; }
    std::size_t dataAvailable() const { return m_dataAvailable; }

    // The 52-byte version 3 header as stored in a file (no metadata).
    std::vector<uint8_t> headerBytes() const;

    const char* error() const { return m_error; }

private:
    bool fail(const char* reason) const
    {
        m_error = reason;
        return false;
    }
    bool loadLegacy(const uint8_t* data, std::size_t size);

    PvrHeader m_header;
    const uint8_t* m_data = nullptr;
    std::size_t m_dataAvailable = 0;
    std::vector<uint8_t> m_owned;
    mutable const char* m_error = "";
};

} // namespace platform
