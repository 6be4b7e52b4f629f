/*
 * Computes image layouts, owns their pixel storage and decodes compressed textures. makeImage()
 * takes the pitch from rowPitch() and the size from imageBytes(), then gets zeroed words from
 * PixelWords, which holds either a memory mapping or a heap block. texels() gives one 32-bit word
 * per pixel for either kind of format: uncompressed images return their own words, compressed ones
 * a copy decoded on first use.
 */
#include "Platform/D3D9/D3D9Internal.h"

#include <squish.h>
#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace platform::d3d9detail {

namespace {

// Bytes per 4 by 4 block. Only meaningful for the two compressed formats, as anything but Dxt1
// yields 16.
uint32_t blockBytes(D3D9Format format)
{
    return format == D3D9Format::Dxt1 ? 8u : 16u;
}

// For compressed formats this is the size of a row of blocks, not of pixels: width 10 makes 3
// blocks, so 24 bytes in Dxt1 and 48 in Dxt5, against 40 uncompressed.
int32_t rowPitch(D3D9Format format, uint32_t width)
{
    if (format == D3D9Format::Dxt1 || format == D3D9Format::Dxt5)
        return static_cast<int32_t>(((width + 3) / 4) * blockBytes(format));
    return static_cast<int32_t>(width * 4);
}

} // namespace

bool isTextureFormat(D3D9Format format)
{
    return format == D3D9Format::A8R8G8B8 || format == D3D9Format::X8R8G8B8 || format == D3D9Format::Dxt1
           || format == D3D9Format::Dxt5;
}

bool isRenderTargetFormat(D3D9Format format)
{
    return format == D3D9Format::A8R8G8B8 || format == D3D9Format::X8R8G8B8;
}

// Heights round up to whole blocks too: 10 by 6 in Dxt1 is 2 rows of 24 bytes, 48 in all.
size_t imageBytes(D3D9Format format, uint32_t width, uint32_t height)
{
    const size_t rows = (format == D3D9Format::Dxt1 || format == D3D9Format::Dxt5) ? (height + 3) / 4 : height;
    return static_cast<size_t>(rowPitch(format, width)) * rows;
}

size_t Image::byteSize() const
{
    return imageBytes(format, width, height);
}

PixelWords::PixelWords(size_t count) : m_count(count)
{
    if (count == 0)
        return;
    const size_t bytes = count * sizeof(uint32_t);
    if (bytes >= kMappedBytes) {
        // One huge page of slack, so that the words can start on a huge-page
        // boundary; the slack is handed back at once.
        const size_t huge = kMappedBytes;
        const size_t rounded = (bytes + 4095) & ~size_t(4095);
        void* mapped = ::mmap(nullptr, rounded + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            auto start = reinterpret_cast<uintptr_t>(mapped);
            // The mask works only if kMappedBytes is a power of two. If it were 0x200000, a start
            // of 0x1234000 would move up to 0x1400000, handing back 0x1cc000 bytes in front and
            // 0x34000 behind.
            const uintptr_t aligned = (start + huge - 1) & ~uintptr_t(huge - 1);
            if (aligned > start)
                ::munmap(mapped, aligned - start);
            const uintptr_t tail = aligned + rounded;
            const uintptr_t mappedEnd = start + rounded + huge;
            if (mappedEnd > tail)
                ::munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
            m_mapping = reinterpret_cast<void*>(aligned);
            m_mappingBytes = rounded;
#ifdef MADV_HUGEPAGE
            ::madvise(m_mapping, m_mappingBytes, MADV_HUGEPAGE);
#endif
            m_words = static_cast<uint32_t*>(m_mapping);
            return;
        }
    }
    // Reached by smaller buffers and by large ones whose mapping failed. calloc keeps the promise
    // of zeroed words that an anonymous mapping gives.
    m_words = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (m_words == nullptr) {
        m_count = 0;
        throw std::bad_alloc();
    }
}

PixelWords::~PixelWords()
{
    free();
}

// The source is left empty, so its destructor releases nothing.
PixelWords::PixelWords(PixelWords&& other) noexcept
    : m_words(std::exchange(other.m_words, nullptr))
    , m_count(std::exchange(other.m_count, 0))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_mappingBytes(std::exchange(other.m_mappingBytes, 0))
{
}

PixelWords& PixelWords::operator=(PixelWords&& other) noexcept
{
    // Without this test a self-move would free the words it is about to keep.
    if (this != &other) {
        free();
        m_words = std::exchange(other.m_words, nullptr);
        m_count = std::exchange(other.m_count, 0);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappingBytes = std::exchange(other.m_mappingBytes, 0);
    }
    return *this;
}

// m_mapping tells which allocator owns the words. Resetting the fields makes a second call
// harmless.
void PixelWords::free()
{
    if (m_mapping != nullptr)
        ::munmap(m_mapping, m_mappingBytes);
    else
        std::free(m_words);
    m_words = nullptr;
    m_count = 0;
    m_mapping = nullptr;
    m_mappingBytes = 0;
}

std::shared_ptr<Image> makeImage(D3D9Format format, uint32_t width, uint32_t height)
{
    auto image = std::make_shared<Image>();
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = rowPitch(format, width);
    image->words = PixelWords((imageBytes(format, width, height) + 3) / 4);
    return image;
}

// The decoded copy is reused while decodedValid is set, so whoever changes the words of a
// compressed image must clear that flag.
const uint32_t* Image::texels()
{
    if (!compressed())
        return words.data();
    if (!decodedValid) {
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        squish::DecompressImage(rgba.data(), static_cast<int>(width), static_cast<int>(height), words.data(),
                                format == D3D9Format::Dxt1 ? squish::kDxt1 : squish::kDxt5);
        decoded.resize(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < decoded.size(); ++i) {
            const uint8_t* p = &rgba[i * 4];
            // squish writes bytes in the order R, G, B, A; the word has alpha on top. Bytes 10,
            // 20, 30, FF (hex) become 0xFF102030.
            decoded[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        decodedValid = true;
    }
    return decoded.data();
}

} // namespace platform::d3d9detail
