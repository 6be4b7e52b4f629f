#include "Engine/Image/KImageHandlerPng.h"

#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/Image/KImageLog.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate turns at most 1032 bytes into one (a 258-byte match coded in two
// bits), so a file of n bytes cannot hold more than this much image data.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 4096;

uint32_t readBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void appendBe32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

bool isChunk(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

uint32_t chunkCrc(const uint8_t* typeAndData, std::size_t length)
{
    return uint32_t(crc32(0L, typeAndData, uInt(length)));
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    appendBe32(out, uint32_t(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBe32(out, chunkCrc(out.data() + start, out.size() - start));
}

// NotCgbi: the file is used as it is. Plain: a stray "CgBI" chunk was dropped
// and the rest is an ordinary PNG. Converted: the file is of the variant.
enum class CgbiResult { NotCgbi, Plain, Converted, Failed };

// The Adler-32 of what a raw deflate stream inflates to. A damaged stream
// gives the checksum of what inflated before the damage; libpng then meets the
// same damage and reports it.
bool adlerOfRawDeflate(const std::vector<uint8_t>& raw, uint32_t& adler, std::string& error)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        error = "insufficient memory";
        return false;
    }
    uLong sum = adler32(0L, nullptr, 0);
    uint8_t scratch[65536];
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = uInt(raw.size());
    int status = Z_OK;
    do {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        status = inflate(&stream, Z_NO_FLUSH);
        sum = adler32(sum, scratch, uInt(sizeof scratch - stream.avail_out));
    } while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
    inflateEnd(&stream);
    if (status == Z_MEM_ERROR) {
        error = "insufficient memory";
        return false;
    }
    adler = uint32_t(sum);
    return true;
}

// A "CgBI" file (a chunk "CgBI" of 4 bytes ahead of the image header) keeps
// its image data as raw deflate data. libpng reads only zlib data, so the file
// is rewritten: the "CgBI" chunk is dropped and the image data chunks become
// one chunk holding a zlib header, the raw stream and its Adler-32, with a new
// CRC. Every other chunk is copied as it is (libpng checks their CRCs). A
// "CgBI" chunk of another length is dropped and the file read as a plain PNG.
// A file without "CgBI" ahead of the image header is left alone.
CgbiResult convertCgbi(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out, std::string& error)
{
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return CgbiResult::NotCgbi;

    bool found = false;
    bool variant = false;
    for (std::size_t pos = sizeof kSignature; size - pos >= 12;) {
        uint32_t length = readBe32(data + pos);
        const uint8_t* type = data + pos + 4;
        // A chunk cut short ends the search; libpng reports it.
        if (isChunk(type, "IHDR") || length > size - pos - 12)
            break;
        if (isChunk(type, "CgBI")) {
            found = true;
            if (length == 4) {
                if (chunkCrc(type, 8) != readBe32(data + pos + 12)) {
                    error = "CgBI: CRC error";
                    return CgbiResult::Failed;
                }
                variant = true;
            }
        }
        pos += 12 + std::size_t(length);
    }
    if (!found)
        return CgbiResult::NotCgbi;

    out.clear();
    out.reserve(size + 16);
    out.insert(out.end(), data, data + sizeof kSignature);
    std::vector<uint8_t> raw;
    bool inImageData = false;

    auto flushImageData = [&]() -> bool {
        uint32_t adler = 0;
        if (!adlerOfRawDeflate(raw, adler, error))
            return false;
        std::vector<uint8_t> zlibData;
        zlibData.reserve(raw.size() + 6);
        zlibData.push_back(0x78); // deflate, 32 KB window
        zlibData.push_back(0x9C); // default level; header checksum
        zlibData.insert(zlibData.end(), raw.begin(), raw.end());
        appendBe32(zlibData, adler);
        appendChunk(out, "IDAT", zlibData);
        raw.clear();
        return true;
    };

    std::size_t pos = sizeof kSignature;
    while (pos < size) {
        bool whole = size - pos >= 12 && readBe32(data + pos) <= size - pos - 12;
        if (!whole) {
            // A truncated chunk: hand it on as it is for libpng to report.
            if (inImageData && !flushImageData())
                return CgbiResult::Failed;
            inImageData = false;
            out.insert(out.end(), data + pos, data + size);
            break;
        }
        uint32_t length = readBe32(data + pos);
        const uint8_t* type = data + pos + 4;
        std::size_t chunkSize = 12 + std::size_t(length);
        if (variant && isChunk(type, "IDAT")) {
            if (chunkCrc(type, 4 + std::size_t(length)) != readBe32(type + 4 + length)) {
                error = "IDAT: CRC error";
                return CgbiResult::Failed;
            }
            raw.insert(raw.end(), type + 4, type + 4 + length);
            inImageData = true;
        } else {
            if (inImageData && !flushImageData())
                return CgbiResult::Failed;
            inImageData = false;
            if (!isChunk(type, "CgBI"))
                out.insert(out.end(), data + pos, data + pos + chunkSize);
        }
        pos += chunkSize;
    }
    if (inImageData && !flushImageData())
        return CgbiResult::Failed;
    return variant ? CgbiResult::Converted : CgbiResult::Plain;
}

inline uint32_t unpremultiply(uint32_t colour, uint32_t alpha)
{
    if (alpha == 0)
        return colour;
    // A colour above its alpha is not a valid premultiplied value; it
    // saturates rather than wrapping to a dark one.
    return std::min<uint32_t>(colour * 255 / alpha, 255);
}

} // namespace

KImageHandlerPng::~KImageHandlerPng()
{
    releaseDecode();
    releaseEncode();
}

void KImageHandlerPng::readCallback(png_structp png, png_bytep out, std::size_t length)
{
    auto* self = static_cast<KImageHandlerPng*>(png_get_io_ptr(png));
    std::size_t available = self->m_inputSize - self->m_readPosition;
    std::size_t count = std::min(length, available);
    if (count > 0)
        std::memcpy(out, self->m_input + self->m_readPosition, count);
    self->m_readPosition += count;
    // libpng takes whatever fills its buffer as file data: a read past the end
    // is an error, not a short read.
    if (count < length)
        png_error(png, "Read Error");
}

void KImageHandlerPng::writeCallback(png_structp png, png_bytep data, std::size_t length)
{
    auto* self = static_cast<KImageHandlerPng*>(png_get_io_ptr(png));
    std::size_t room = self->m_outputCapacity - self->m_writePosition;
    std::size_t count = std::min(length, room);
    std::memcpy(self->m_output + self->m_writePosition, data, count);
    self->m_writePosition += count;
    // The buffer is sized for the worst case; should it ever be short, the
    // file would be cut, so the encode fails instead.
    if (count < length)
        png_error(png, "Write Error");
}

void KImageHandlerPng::flushCallback(png_structp)
{
}

void KImageHandlerPng::errorCallback(png_structp png, png_const_charp message)
{
    logImageMessage("PNG: library error: %s", message ? message : "");
    png_longjmp(png, 1);
}

void KImageHandlerPng::warningCallback(png_structp, png_const_charp message)
{
    logImageMessage("PNG: library warning: %s", message ? message : "");
}

void KImageHandlerPng::releaseDecode()
{
    if (m_png)
        png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    m_png = nullptr;
    m_info = nullptr;
    delete[] m_rowData;
    m_rowData = nullptr;
    delete[] m_rows;
    m_rows = nullptr;
    delete[] m_pixels;
    m_pixels = nullptr;
    m_input = nullptr;
    m_inputSize = 0;
    m_readPosition = 0;
    m_converted.clear();
    m_converted.shrink_to_fit();
}

void KImageHandlerPng::releaseEncode()
{
    if (m_png)
        png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr);
    m_png = nullptr;
    m_info = nullptr;
    delete[] m_output;
    m_output = nullptr;
    m_outputCapacity = 0;
    m_writePosition = 0;
    delete[] m_rowData;
    m_rowData = nullptr;
}

bool KImageHandlerPng::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    if (!data)
        size = 0;
    std::string cgbiError;
    CgbiResult conversion = convertCgbi(data, size, m_converted, cgbiError);
    switch (conversion) {
    case CgbiResult::NotCgbi:
        m_input = data;
        m_inputSize = size;
        break;
    case CgbiResult::Converted:
    case CgbiResult::Plain:
        m_input = m_converted.data();
        m_inputSize = m_converted.size();
        break;
    case CgbiResult::Failed:
        logImageMessage("PNG: library error: %s", cgbiError.c_str());
        m_converted.clear();
        return false;
    }
    m_cgbi = conversion == CgbiResult::Converted;
    return decodeInput(picture);
}

bool KImageHandlerPng::decodeInput(ImageBuffer& picture)
{
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, errorCallback, warningCallback);
    if (!m_png) {
        logImageMessage("PNG: k_png_create_read_struct failed to initialize for decoding");
        releaseDecode();
        return false;
    }
    m_info = png_create_info_struct(m_png);
    if (!m_info) {
        logImageMessage("PNG: k_png_create_info_struct failed to initialize for decoding");
        releaseDecode();
        return false;
    }
    // Only members and values fixed before this point are used after a long
    // jump back here.
    if (setjmp(png_jmpbuf(m_png))) {
        releaseDecode();
        return false;
    }

    m_readPosition = 0;
    png_set_read_fn(m_png, this, readCallback);
    // Only the pixels are used: text, colour profiles and the other extra
    // chunks are skipped unread. The library would otherwise allocate (and
    // clear) whatever length a chunk's header claims before finding that the
    // file ends, up to 2 GB for a few hundred bytes of input.
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(m_png, m_info);

    const png_uint_32 width = png_get_image_width(m_png, m_info);
    const png_uint_32 height = png_get_image_height(m_png, m_info);
    const int colourType = png_get_color_type(m_png, m_info);
    if (!imageSizeAcceptable(width, height)) {
        logImageMessage("PNG: unsupported image size (%u x %u)", unsigned(width), unsigned(height));
        releaseDecode();
        return false;
    }
    // The stored image data (before any expansion) has to come out of the
    // file's compressed bytes.
    uint64_t storedBits = uint64_t(png_get_bit_depth(m_png, m_info)) * png_get_channels(m_png, m_info);
    if (uint64_t(width) * height * storedBits / 8 > uint64_t(m_inputSize) * kMaxInflateRatio + kInflateSlack) {
        logImageMessage("PNG: image data too short for %u x %u pixels", unsigned(width), unsigned(height));
        releaseDecode();
        return false;
    }

    // The pixels come out of libpng as the picture's own words: bytes blue,
    // green, red, alpha in memory. A "CgBI" file already stores blue first.
    static_assert(std::endian::native == std::endian::little, "pixel words are stored blue first");
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
    png_set_strip_16(m_png);
    png_set_packing(m_png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(m_png);
    if (colourType == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(m_png);
        png_set_gray_to_rgb(m_png);
    }
    if (png_get_valid(m_png, m_info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(m_png);
    if (!m_cgbi)
        png_set_bgr(m_png);
    if (!alpha)
        png_set_filler(m_png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(m_png);
    png_read_update_info(m_png, m_info);

    const int bitDepth = png_get_bit_depth(m_png, m_info);
    if (bitDepth != 8) {
        logImageMessage("PNG: unsupported bit depth (%d)", bitDepth);
        releaseDecode();
        return false;
    }
    // Grey with alpha is the one type that does not end up as four channels;
    // the filler stands in for a missing alpha channel.
    const int channels = png_get_channels(m_png, m_info);
    if (channels != 4) {
        logImageMessage("PNG: unsupported number of channels (%d)", alpha ? channels : channels - 1);
        releaseDecode();
        return false;
    }

    const std::size_t rowBytes = png_get_rowbytes(m_png, m_info);
    if (rowBytes != std::size_t(width) * 4) {
        logImageMessage("PNG: library error: %s", "row size mismatch");
        releaseDecode();
        return false;
    }
    m_rows = new (std::nothrow) png_bytep[height];
    m_pixels = new (std::nothrow) uint32_t[std::size_t(width) * height];
    if (!m_rows || !m_pixels) {
        logImageMessage("PNG: not enough memory for %u x %u pixels", unsigned(width), unsigned(height));
        releaseDecode();
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        m_rows[y] = reinterpret_cast<png_bytep>(m_pixels + std::size_t(y) * width);
    png_read_image(m_png, m_rows);

    // The variant's colours are premultiplied by alpha.
    if (m_cgbi && alpha) {
        uint32_t* pixel = m_pixels;
        for (std::size_t n = std::size_t(width) * height; n > 0; --n, ++pixel) {
            const uint32_t p = *pixel;
            const uint32_t a = p >> 24;
            *pixel = a << 24 | unpremultiply((p >> 16) & 0xFF, a) << 16 | unpremultiply((p >> 8) & 0xFF, a) << 8 |
                     unpremultiply(p & 0xFF, a);
        }
    }

    png_read_end(m_png, nullptr);

    uint32_t* pixels = m_pixels;
    m_pixels = nullptr;
    releaseDecode();
    picture.adoptPixels(pixels, int32_t(width), int32_t(height), alpha, true);
    return true;
}

bool KImageHandlerPng::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    // Only 32-bit pixel words can be written.
    if (!picture.pixels || picture.kind != 1 || !picture.trueColour ||
        !imageSizeAcceptable(picture.width, picture.height))
        return false;
    const std::size_t width = std::size_t(picture.width);
    const std::size_t height = std::size_t(picture.height);
    const bool alpha = picture.hasAlpha;

    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, errorCallback, warningCallback);
    if (!m_png) {
        logImageMessage("PNG: k_png_create_write_struct failed to initialize for encoding");
        return false;
    }
    m_info = png_create_info_struct(m_png);
    if (!m_info) {
        logImageMessage("PNG: k_png_create_info_struct failed to initialize for encoding");
        releaseEncode();
        return false;
    }
    if (setjmp(png_jmpbuf(m_png))) {
        releaseEncode();
        return false;
    }

    // Large enough for any picture, so the output never grows: 6 bytes a
    // pixel plus room for the chunks around the data.
    m_outputCapacity = height * width * 6 + 4096;
    m_output = new (std::nothrow) uint8_t[m_outputCapacity];
    m_rowData = new (std::nothrow) uint8_t[width * 4];
    if (!m_output || !m_rowData) {
        logImageMessage("PNG: not enough memory to encode %zu x %zu pixels", width, height);
        releaseEncode();
        return false;
    }
    std::memset(m_output, 0xFF, m_outputCapacity);
    m_writePosition = 0;
    png_set_write_fn(m_png, this, writeCallback, flushCallback);

    png_set_IHDR(m_png, m_info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(m_png, m_info);

    for (std::size_t y = 0; y < height; ++y) {
        const uint32_t* src = picture.pixels + y * width;
        uint8_t* dst = m_rowData;
        for (std::size_t x = 0; x < width; ++x) {
            uint32_t p = src[x];
            if (alpha) {
                *dst++ = uint8_t(p >> 16);
                *dst++ = uint8_t(p >> 8);
                *dst++ = uint8_t(p);
                *dst++ = uint8_t(p >> 24);
            } else {
                *dst++ = uint8_t(p);
                *dst++ = uint8_t(p >> 8);
                *dst++ = uint8_t(p >> 16);
            }
        }
        png_write_row(m_png, m_rowData);
    }
    png_write_end(m_png, m_info);

    outData = m_output;
    outSize = m_writePosition;
    m_output = nullptr;
    releaseEncode();
    return true;
}

KImageHandler* createPngImageHandler()
{
    return new KImageHandlerPng;
}
