#include "Engine/Image/KImageHandlerJpg.h"

#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/Image/KImageLog.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The standard error manager with an exit that returns to the caller's
// recovery point instead of ending the process.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    logImageMessage("Jpeg: library error: %s", text);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

// The library's warnings and trace messages go to the log (naming the file)
// instead of the standard error stream.
void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    logImageMessage("Jpeg: library warning: %s", text);
}

// In-memory source: the whole file is the one input buffer.
struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    std::size_t size;
    // The data ran out before the picture did.
    bool ranOut;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = src->size;
}

// Asked for more only when the data has run out: warn and end the image.
// The memory managers' lines go to the log (naming the file), never to the
// terminal.
boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    logImageMessage("jmem_src: fill_input_buffer: should not be called.");
    reinterpret_cast<MemorySource*>(cinfo->src)->ranOut = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

// Skipping past the end of the data meets the end-of-image marker that the
// fill supplies. Skipping on through repeated markers lands where a loop of
// fills would, with one fill (and one warning) instead of one per two bytes.
void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    std::size_t n = std::size_t(count);
    if (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        fillInputBuffer(cinfo);
        n = (n - 1) % 2 + 1;
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

void termSource(j_decompress_ptr)
{
}

// In-memory destination: one buffer that must hold the whole file.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    std::size_t size;
};

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (!dest->buffer) {
        logImageMessage("jmem_dest: init_destination: buffer not allocated");
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->size;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    logImageMessage("jmem_dest: empty_output_buffer: buffer should not ever be full");
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
    return FALSE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    logImageMessage("jmem_dest: term_destination: datacount %li", long(dest->size - dest->pub.free_in_buffer));
}

} // namespace

void jpeg_memory_dest(jpeg_compress_struct* cinfo, uint8_t* buffer, std::size_t size)
{
    if (!buffer) {
        logImageMessage("jpeg_memory_dest: memory buffer needs to be allocated");
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
    }
    if (!cinfo->dest) {
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
    } else if (cinfo->dest->init_destination != initDestination) {
        // Another kind of destination is installed; its record may be smaller
        // than ours.
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
    }
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.init_destination = initDestination;
    dest->pub.empty_output_buffer = emptyOutputBuffer;
    dest->pub.term_destination = termDestination;
    dest->buffer = buffer;
    dest->size = size;
}

KImageHandlerJpg::~KImageHandlerJpg()
{
    releaseBuffers();
}

void KImageHandlerJpg::releaseBuffers()
{
    delete[] m_row;
    m_row = nullptr;
    delete[] m_pixels;
    m_pixels = nullptr;
    delete[] m_output;
    m_output = nullptr;
}

bool KImageHandlerJpg::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    jpeg_decompress_struct cinfo = {};
    ErrorManager errors;
    MemorySource source;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.output_message = outputMessage;
    source.pub.init_source = initSource;
    source.pub.fill_input_buffer = fillInputBuffer;
    source.pub.skip_input_data = skipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = termSource;
    source.pub.next_input_byte = nullptr;
    source.pub.bytes_in_buffer = 0;
    source.data = data;
    source.size = data ? size : 0;
    source.ranOut = false;
    // Only members and values fixed before this point are used after a long
    // jump back here.
    if (setjmp(errors.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        releaseBuffers();
        return false;
    }
    jpeg_create_decompress(&cinfo);

    cinfo.src = &source.pub;

    jpeg_read_header(&cinfo, TRUE);
    if (!imageSizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        logImageMessage("Jpeg: unsupported image size (%u x %u)", unsigned(cinfo.image_width),
                        unsigned(cinfo.image_height));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Every 8 x 8 block of the picture costs at least one bit of coded data:
    // a header that claims more blocks than the file has bits would only
    // make the library paint megapixels of grey after the data runs out.
    const uint64_t blocks = ((uint64_t(cinfo.image_width) + 7) / 8) * ((uint64_t(cinfo.image_height) + 7) / 8);
    if (blocks > uint64_t(source.size) * 8) {
        logImageMessage("Jpeg: image data too short for %u x %u pixels", unsigned(cinfo.image_width),
                        unsigned(cinfo.image_height));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Colour pictures decode straight into the pixel words: blue, green, red,
    // alpha bytes are one ARGB word on this little-endian machine, and the
    // library sets alpha to 255.
    static_assert(std::endian::native == std::endian::little);
    const bool direct = cinfo.out_color_space == JCS_RGB;
    if (direct)
        cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);

    const int components = direct ? 3 : cinfo.output_components;
    if (components != 1 && components != 3) {
        logImageMessage("Jpeg: unsupported number of color components (%d)", components);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const std::size_t width = cinfo.output_width;
    const std::size_t height = cinfo.output_height;
    if (!imageSizeAcceptable(int64_t(width), int64_t(height))) {
        logImageMessage("Jpeg: unsupported image size (%zu x %zu)", width, height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    m_row = direct ? nullptr : new (std::nothrow) uint8_t[width * components];
    m_pixels = new (std::nothrow) uint32_t[width * height];
    if ((!direct && !m_row) || !m_pixels) {
        logImageMessage("Jpeg: not enough memory for %zu x %zu pixels", width, height);
        jpeg_destroy_decompress(&cinfo);
        releaseBuffers();
        return false;
    }

    while (direct && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(8, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = reinterpret_cast<JSAMPROW>(m_pixels + std::size_t(first + i) * width);
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {
            logImageMessage("Jpeg: library error: %s", "no scanline returned");
            jpeg_destroy_decompress(&cinfo);
            releaseBuffers();
            return false;
        }
    }
    while (!direct && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = m_row;
        // The memory source never suspends, so every call gives one row.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            logImageMessage("Jpeg: library error: %s", "no scanline returned");
            jpeg_destroy_decompress(&cinfo);
            releaseBuffers();
            return false;
        }
        uint32_t* dst = m_pixels + std::size_t(cinfo.output_scanline - 1) * width;
        const uint8_t* src = m_row;
        if (components == 1) {
            for (std::size_t x = 0; x < width; ++x) {
                uint32_t v = src[x];
                dst[x] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        } else {
            for (std::size_t x = 0; x < width; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | uint32_t(src[2]);
        }
    }

    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (source.ranOut)
        logImageMessage("Jpeg: the file ends before its picture does (was it cut short?); the missing part is drawn "
                        "grey");

    uint32_t* pixels = m_pixels;
    m_pixels = nullptr;
    releaseBuffers();
    picture.adoptPixels(pixels, int32_t(width), int32_t(height), false, true);
    return true;
}

bool KImageHandlerJpg::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    // Only 32-bit pixel words can be written.
    if (!picture.pixels || picture.kind != 1 || !picture.trueColour ||
        !imageSizeAcceptable(picture.width, picture.height))
        return false;
    const std::size_t width = std::size_t(picture.width);
    const std::size_t height = std::size_t(picture.height);

    // Large enough for any picture at any quality: 6 bytes a pixel plus room
    // for the headers.
    const std::size_t capacity = width * height * 6 + 4096;
    m_output = new (std::nothrow) uint8_t[capacity];
    m_row = new (std::nothrow) uint8_t[width * 3];
    if (!m_output || !m_row) {
        logImageMessage("Jpeg: not enough memory to encode %zu x %zu pixels", width, height);
        releaseBuffers();
        return false;
    }

    jpeg_compress_struct cinfo = {};
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.output_message = outputMessage;
    if (setjmp(errors.recovery)) {
        jpeg_destroy_compress(&cinfo);
        releaseBuffers();
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_memory_dest(&cinfo, m_output, capacity);

    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    for (std::size_t y = 0; y < height; ++y) {
        const uint32_t* src = picture.pixels + y * width;
        // The window's back buffer (no alpha) holds red in the low byte;
        // pictures with alpha are ARGB words.
        const int redShift = picture.hasAlpha ? 16 : 0;
        uint8_t* dst = m_row;
        for (std::size_t x = 0; x < width; ++x) {
            uint32_t p = src[x];
            *dst++ = uint8_t(p >> redShift);
            *dst++ = uint8_t(p >> 8);
            *dst++ = uint8_t(p >> (16 - redShift));
        }
        JSAMPROW row = m_row;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    outSize = capacity - cinfo.dest->free_in_buffer;
    jpeg_destroy_compress(&cinfo);

    outData = m_output;
    m_output = nullptr;
    releaseBuffers();
    return true;
}

KImageHandler* createJpgImageHandler()
{
    return new KImageHandlerJpg;
}
