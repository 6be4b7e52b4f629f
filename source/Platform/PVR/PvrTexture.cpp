/*
 * Reads PVR texture files, version 3 and legacy, into one common header, decodes the top level to
 * 32-bit pixels, and builds new PVRTC 4 bpp textures. load or createPvrtc4 fills the header and
 * points m_data at the picture data; the size and decode methods then work from those two. Each of
 * them turns the 64-bit pixel format into a Layout through layoutOf, so a format is accepted or
 * refused in one place. Loading checks only the header, and decodeTopLevel checks that enough
 * picture data is present.
 */
#include "Platform/PVR/PvrTexture.h"

#include "Platform/PVR/Pvrtc.h"

namespace platform {

namespace {

constexpr uint32_t kVersion3 = 0x03525650;        // "PVR" 3, little-endian
constexpr uint32_t kVersion3Swapped = 0x50565203; // the same written big-endian
constexpr uint32_t kLegacyTag = 0x21525650;       // "PVR!"
// Bounds each side so that size arithmetic stays small: 65536 x 65536 at 4 bytes is 2^34, well
// within 64 bits.
constexpr uint32_t kMaxSide = 65536;

// A format code of no known layout (the compressed-code space, unused).
constexpr uint64_t kUnknownFormat = 0xFFFFFFFFu;

// Legacy header flags.
constexpr uint32_t kLegacyAlpha = 0x8000;
constexpr uint32_t kLegacyCubeMap = 0x1000;
constexpr uint32_t kLegacyVolume = 0x4000;

// Built byte by byte, so it works on any host byte order and for unaligned pointers. The caller
// makes sure four bytes are there.
uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A version 3 code of an uncompressed format: channel names in the low four
// bytes, their bit counts in the high four.
constexpr uint64_t plainFormat(const char (&names)[5], uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // Example: "rgba" with 8, 8, 8, 8 gives 0x0808080861626772, with 'r' (0x72) in the lowest
    // byte. The array must have exactly five elements, which is why shorter names are padded with
    // explicit zeros.
    return uint64_t(uint8_t(names[0])) | uint64_t(uint8_t(names[1])) << 8 | uint64_t(uint8_t(names[2])) << 16 |
           uint64_t(uint8_t(names[3])) << 24 | uint64_t(b0) << 32 | uint64_t(b1) << 40 | uint64_t(b2) << 48 |
           uint64_t(b3) << 56;
}

// Translates the low byte of the legacy flags into a version 3 code, so the rest of the class
// handles one kind of format. The alpha flag matters only for the PVRTC cases; the others name
// their channels outright.
uint64_t legacyFormat(uint32_t flags)
{
    bool alpha = flags & kLegacyAlpha;
    switch (flags & 0xFF) {
    case 0x0C: // PVRTC 2 bpp
    case 0x18:
        return alpha ? kPvrFormatPvrtc2Rgba : kPvrFormatPvrtc2Rgb;
    case 0x0D: // PVRTC 4 bpp
    case 0x19:
        return alpha ? kPvrFormatPvrtc4Rgba : kPvrFormatPvrtc4Rgb;
    case 0x10:
        return plainFormat("rgba", 4, 4, 4, 4);
    case 0x11:
        return plainFormat("rgba", 5, 5, 5, 1);
    case 0x12:
        return plainFormat("rgba", 8, 8, 8, 8);
    case 0x13:
        return plainFormat("rgb\0", 5, 6, 5, 0);
    case 0x15:
        return plainFormat("rgb\0", 8, 8, 8, 0);
    case 0x16:
        return plainFormat("i\0\0\0", 8, 0, 0, 0);
    case 0x17:
        return plainFormat("la\0\0", 8, 8, 0, 0);
    case 0x1A:
        return plainFormat("bgra", 8, 8, 8, 8);
    default:
        return kUnknownFormat;
    }
}

// What decoding needs to know about a pixel format. A default-made Layout is Unknown, and layoutOf
// returns one to refuse a format. For Plain, the first channelCount entries of names and bits are
// filled, without gaps.
struct Layout {
    enum Kind { Unknown, Pvrtc2, Pvrtc4, Plain } kind = Unknown;
    uint32_t bitsPerPixel = 0;
    int channelCount = 0;
    char names[4] = {};
    uint32_t bits[4] = {};
    bool wholeBytes = false; // every channel 8 bits: stored byte by byte
};

Layout layoutOf(uint64_t pixelFormat)
{
    Layout layout;
    // A zero upper half means there are no bit counts, so the whole value is a compressed-format
    // code. kUnknownFormat lands here too and stays Unknown.
    if ((pixelFormat >> 32) == 0) {
        switch (pixelFormat) {
        case kPvrFormatPvrtc2Rgb:
        case kPvrFormatPvrtc2Rgba:
            layout.kind = Layout::Pvrtc2;
            break;
        case kPvrFormatPvrtc4Rgb:
        case kPvrFormatPvrtc4Rgba:
            layout.kind = Layout::Pvrtc4;
            break;
        default:
            break;
        }
        return layout;
    }
    bool allBytes = true;
    for (int i = 0; i < 4; ++i) {
        char name = char(pixelFormat >> (8 * i));
        uint32_t bits = uint32_t(pixelFormat >> (32 + 8 * i)) & 0xFF;
        // An unused slot has neither name nor bits. A slot with only one of the two is refused:
        // missing bits by the next test, a missing name by the switch.
        if (name == 0 && bits == 0)
            continue;
        if (bits == 0 || bits > 8)
            return Layout{};
        switch (name) {
        case 'r':
        case 'g':
        case 'b':
        case 'a':
        case 'l':
        case 'i':
        // Padding: it takes up space in the pixel, but decodePlain ignores its value.
        case 'x':
            break;
        default:
            return Layout{};
        }
        layout.names[layout.channelCount] = name;
        layout.bits[layout.channelCount] = bits;
        ++layout.channelCount;
        layout.bitsPerPixel += bits;
        allBytes = allBytes && bits == 8;
    }
    if (layout.channelCount == 0)
        return Layout{};
    layout.wholeBytes = allBytes;
    // Packed pixels are read as one word of one or two bytes, so their bits must fill it: 5+6+5 =
    // 16 passes, 4+4+4 = 12 does not. Formats with only 8-bit channels can have up to four bytes.
    if (!allBytes && layout.bitsPerPixel != 8 && layout.bitsPerPixel != 16)
        return Layout{};
    layout.kind = Layout::Plain;
    return layout;
}

// Bytes of one slice of one level; 0 for an unknown layout or a bad side.
uint64_t sliceSize(const Layout& layout, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    switch (layout.kind) {
    case Layout::Pvrtc2:
        return pvrtcDataSize(width, height, true);
    case Layout::Pvrtc4:
        return pvrtcDataSize(width, height, false);
    case Layout::Plain:
        // The cast comes first so the product is formed in 64 bits. The division is exact, as
        // layoutOf lets only whole-byte pixels through as Plain.
        return uint64_t(width) * height * (layout.bitsPerPixel / 8);
    default:
        return 0;
    }
}

// n-bit value to 8 bits, rounded.
inline uint32_t widen(uint32_t value, uint32_t bits)
{
    // Full scale maps to 255 and the rest is rounded: the 5-bit value 16 gives (16 * 255 + 15) /
    // 31 = 132. `bits` must not be 0, which layoutOf guarantees.
    if (bits == 8)
        return value;
    uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

// Expects a Plain layout, sliceSize bytes at `data` and room for width * height values at `out`;
// decodeTopLevel checks the data length beforehand.
void decodePlain(const Layout& layout, const uint8_t* data, uint32_t width, uint32_t height, uint32_t* out)
{
    const uint32_t bytesPerPixel = layout.bitsPerPixel / 8;
    const std::size_t count = std::size_t(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * bytesPerPixel;
        uint32_t values[4] = {};
        if (layout.wholeBytes) {
            for (int c = 0; c < layout.channelCount; ++c)
                values[c] = p[c];
        } else {
            // Two-byte pixels are little-endian, and the first channel sits in the top bits. With
            // 5, 6, 5 bits the bytes 00 F8 form 0xF800; the shift goes 16 to 11, red reads 31 and
            // widens to 255, and green and blue are 0.
            uint32_t word = bytesPerPixel == 2 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : p[0];
            uint32_t shift = layout.bitsPerPixel;
            for (int c = 0; c < layout.channelCount; ++c) {
                shift -= layout.bits[c];
                values[c] = widen((word >> shift) & ((1u << layout.bits[c]) - 1), layout.bits[c]);
            }
        }
        // Channels a format lacks keep these values, so a picture without alpha comes out opaque.
        uint32_t r = 0, g = 0, b = 0, a = 255;
        for (int c = 0; c < layout.channelCount; ++c) {
            uint32_t v = values[c];
            switch (layout.names[c]) {
            case 'r':
                r = v;
                break;
            case 'g':
                g = v;
                break;
            case 'b':
                b = v;
                break;
            case 'a':
                a = v;
                break;
            case 'l':
                r = g = b = v;
                break;
            case 'i':
                // Intensity fills alpha as well, unlike luminance above, which leaves it alone.
                r = g = b = a = v;
                break;
            default:
                break;
            }
        }
        // The result is 0xAARRGGBB as a number, whatever the channel order in the file.
        out[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

// a + b and a * b that report overflow by leaving `ok` false.
inline uint64_t add(uint64_t a, uint64_t b, bool& ok)
{
    // The wrapped result is still returned. `ok` is never set back to true, so a chain of calls
    // needs just one check at its end.
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r))
        ok = false;
    return r;
}
inline uint64_t mul(uint64_t a, uint64_t b, bool& ok)
{
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        ok = false;
    return r;
}

} // namespace

// Keeps a pointer into `data` rather than a copy, so the caller's buffer must outlive any
// decoding. The old state is cleared first, so a failed load leaves no picture data from before.
bool PvrTexture::load(const uint8_t* data, std::size_t size)
{
    m_owned.clear();
    m_data = nullptr;
    m_dataAvailable = 0;
    m_header = PvrHeader{};
    if (!data || size < 4)
        return fail("file too short for a PVR header");
    uint32_t first = readLe32(data);
    if (first == kVersion3Swapped)
        return fail("big-endian PVR files are not supported");
    // Legacy files begin with their header size instead of a version tag, so any other first word
    // is judged by loadLegacy.
    if (first != kVersion3)
        return loadLegacy(data, size);
    if (size < kPvrHeaderSize)
        return fail("file too short for a PVR header");

    PvrHeader h;
    h.version = first;
    h.flags = readLe32(data + 4);
    h.pixelFormat = uint64_t(readLe32(data + 8)) | uint64_t(readLe32(data + 12)) << 32;
    h.colourSpace = readLe32(data + 16);
    h.channelType = readLe32(data + 20);
    // Height is stored before width, here and in the legacy header.
    h.height = readLe32(data + 24);
    h.width = readLe32(data + 28);
    h.depth = readLe32(data + 32);
    h.numSurfaces = readLe32(data + 36);
    h.numFaces = readLe32(data + 40);
    h.numMipmaps = readLe32(data + 44);
    h.metaDataSize = readLe32(data + 48);
    // The size test above keeps this subtraction from going below zero, and comparing this way
    // avoids a sum that could wrap.
    if (h.metaDataSize > size - kPvrHeaderSize)
        return fail("file shorter than its header and metadata");
    m_header = h;
    m_data = data + kPvrHeaderSize + h.metaDataSize;
    m_dataAvailable = size - kPvrHeaderSize - h.metaDataSize;
    return true;
}

// Called from load, which has cleared the state and checked for the first four bytes. The fields
// are converted to their version 3 meaning.
bool PvrTexture::loadLegacy(const uint8_t* data, std::size_t size)
{
    uint32_t headerSize = readLe32(data);
    // The 44-byte header ends before the tag at offset 44 and the surface count at offset 48, so
    // those are read only from the 52-byte one.
    if (headerSize != 52 && headerSize != 44)
        return fail("not a PVR file");
    if (size < headerSize)
        return fail("file too short for a PVR header");
    if (headerSize == 52 && readLe32(data + 44) != kLegacyTag)
        return fail("not a PVR file");

    uint32_t flags = readLe32(data + 16);
    uint32_t surfaces = headerSize == 52 ? readLe32(data + 48) : 1;
    if (surfaces == 0)
        surfaces = 1;
    PvrHeader h;
    h.height = readLe32(data + 4);
    h.width = readLe32(data + 8);
    // The legacy count leaves out the top level.
    uint32_t extraLevels = readLe32(data + 12);
    // A stored 0 becomes 1 level and 9 becomes 10. The largest value is kept as it is, since
    // adding 1 would wrap to 0 levels.
    h.numMipmaps = extraLevels == UINT32_MAX ? UINT32_MAX : extraLevels + 1;
    h.pixelFormat = legacyFormat(flags);
    h.flags = 0;
    // The one legacy surface count means faces for a cube map, depth for a volume and surfaces
    // otherwise; a cube map flag wins if both are set.
    if (flags & kLegacyCubeMap) {
        h.numFaces = surfaces;
        h.numSurfaces = 1;
    } else if (flags & kLegacyVolume) {
        h.depth = surfaces;
        h.numSurfaces = 1;
    } else {
        h.numSurfaces = surfaces;
    }
    m_header = h;
    m_data = data + headerSize;
    m_dataAvailable = size - headerSize;
    return true;
}

// Makes a single-level texture whose data lives in m_owned, so `pixels` is not needed after the
// call.
bool PvrTexture::createPvrtc4(const uint32_t* pixels, uint32_t width, uint32_t height)
{
    m_owned.clear();
    m_data = nullptr;
    m_dataAvailable = 0;
    m_header = PvrHeader{};
    uint64_t size = pvrtcDataSize(width, height, false);
    if (size == 0 || !pixels)
        return fail("picture size not supported");
    PvrHeader h;
    h.pixelFormat = kPvrFormatPvrtc4Rgba;
    h.channelType = 10;
    h.width = width;
    h.height = height;
    m_header = h;
    m_owned.resize(std::size_t(size));
    pvrtcEncode4(pixels, width, height, m_owned.data());
    // Taken after the resize, which may move the vector's storage.
    m_data = m_owned.data();
    m_dataAvailable = m_owned.size();
    return true;
}

// Bytes of all levels, surfaces and faces together, or 0 when the format is unknown, a dimension
// or count is out of range, or the sum overflows. A 4 x 4 picture of 4-byte pixels with 3 levels
// gives 64 + 16 + 4 = 84 per surface and face.
uint64_t PvrTexture::dataSize() const
{
    const PvrHeader& h = m_header;
    Layout layout = layoutOf(h.pixelFormat);
    if (layout.kind == Layout::Unknown || h.width == 0 || h.height == 0 || h.depth == 0 || h.numSurfaces == 0 ||
        h.numFaces == 0 || h.numMipmaps == 0)
        return 0;
    if (h.width > kMaxSide || h.height > kMaxSide || h.depth > kMaxSide)
        return 0;
    bool ok = true;
    uint64_t total = 0;
    uint32_t level = 0;
    uint32_t w = h.width, hh = h.height, d = h.depth;
    // Runs at most 17 times, since 65536 halves to 1 in 16 steps. A huge level count from a file
    // therefore costs no time here.
    for (; level < h.numMipmaps; ++level) {
        total = add(total, mul(sliceSize(layout, w, hh), d, ok), ok);
        if (w == 1 && hh == 1 && d == 1) {
            // The break skips the loop's own increment, so the level just added is counted here.
            ++level;
            break;
        }
        w = w > 1 ? w / 2 : 1;
        hh = hh > 1 ? hh / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    // Levels past 1 x 1 x 1 all have the size of that one.
    if (level < h.numMipmaps)
        total = add(total, mul(sliceSize(layout, 1, 1), h.numMipmaps - level, ok), ok);
    total = mul(total, h.numSurfaces, ok);
    total = mul(total, h.numFaces, ok);
    return ok ? total : 0;
}

// One slice only, without depth, faces or surfaces: the amount decodeTopLevel reads.
uint64_t PvrTexture::topLevelSize() const
{
    return sliceSize(layoutOf(m_header.pixelFormat), m_header.width, m_header.height);
}

// `out` must have room for width * height values; nothing is written to it when the result is
// false.
bool PvrTexture::decodeTopLevel(uint32_t* out) const
{
    Layout layout = layoutOf(m_header.pixelFormat);
    if (layout.kind == Layout::Unknown)
        return fail("pixel format not supported");
    uint64_t needed = topLevelSize();
    if (needed == 0)
        return fail("picture size not supported");
    // The only place where the picture data is measured against the header; load accepts a file
    // that is cut short after its metadata.
    if (!m_data || needed > m_dataAvailable)
        return fail("file shorter than its picture data");
    switch (layout.kind) {
    case Layout::Pvrtc2:
        pvrtcDecode(m_data, m_header.width, m_header.height, true, out);
        break;
    case Layout::Pvrtc4:
        pvrtcDecode(m_data, m_header.width, m_header.height, false, out);
        break;
    default:
        decodePlain(layout, m_data, m_header.width, m_header.height, out);
        break;
    }
    return true;
}

// Writes 13 words, 52 bytes, in the order load reads them. A texture loaded from a legacy file is
// also written in this version 3 layout.
std::vector<uint8_t> PvrTexture::headerBytes() const
{
    std::vector<uint8_t> out;
    out.reserve(kPvrHeaderSize);
    const PvrHeader& h = m_header;
    writeLe32(out, h.version);
    writeLe32(out, h.flags);
    writeLe32(out, uint32_t(h.pixelFormat));
    writeLe32(out, uint32_t(h.pixelFormat >> 32));
    writeLe32(out, h.colourSpace);
    writeLe32(out, h.channelType);
    writeLe32(out, h.height);
    writeLe32(out, h.width);
    writeLe32(out, h.depth);
    writeLe32(out, h.numSurfaces);
    writeLe32(out, h.numFaces);
    writeLe32(out, h.numMipmaps);
    writeLe32(out, 0); // no metadata follows
    return out;
}

} // namespace platform
