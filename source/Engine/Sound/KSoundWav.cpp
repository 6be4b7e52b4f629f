#include "Engine/Sound/KSoundWav.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Chunks are word-aligned, so an odd-sized body is followed by a pad byte;
// some writers leave it out. An identifier (four printable characters) right
// after the body means the pad is missing; a pad byte, zero as written, never
// starts one.
bool startsChunk(const uint8_t* data, uint64_t end, uint64_t offset)
{
    if (offset + 4 > end)
        return false;
    for (int i = 0; i < 4; ++i)
        if (data[offset + i] < 0x20 || data[offset + i] > 0x7E)
            return false;
    return true;
}

} // namespace

bool readWavData(const uint8_t* data, size_t size, KWavFormat* format, uint8_t* out, size_t capacity,
                 size_t* outSize)
{
    if (outSize)
        *outSize = 0;
    if (data == nullptr || format == nullptr || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    // Sizes are walked in 64 bits so that a chunk size near 4 GB cannot wrap
    // the offset back into the file.
    const uint64_t end = std::min<uint64_t>(uint64_t(read32(data + 4)) + 8, size);
    uint64_t offset = 12;
    bool haveFormat = false;
    bool haveData = false;
    size_t written = 0;
    while (!(haveFormat && haveData) && offset + 8 <= end) {
        const uint8_t* chunk = data + offset;
        const uint64_t bodySize = read32(chunk + 4);
        const uint64_t bodyStart = offset + 8;
        const uint64_t available = end - bodyStart;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read go up to body offset 16; a shorter or cut chunk
            // is not a format.
            if (bodySize < 16 || available < 16)
                return false;
            const uint8_t* body = data + bodyStart;
            KWavFormat found;
            found.channels = read16(body + 2);
            found.sampleRate = read32(body + 4);
            found.bitsPerSample = read16(body + 14);
            if (found.channels == 0 || found.sampleRate == 0 || found.bitsPerSample == 0)
                return false;
            *format = found;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A body is never taken past the end of the data.
            uint64_t take = std::min(bodySize, available);
            take = std::min<uint64_t>(take, capacity - written);
            if (take > 0 && out != nullptr) {
                std::memcpy(out + written, data + bodyStart, size_t(take));
                written += size_t(take);
            }
            haveData = true;
        }
        offset = bodyStart + bodySize;
        if ((bodySize & 1) != 0 && !startsChunk(data, end, offset))
            ++offset;
    }
    if (outSize)
        *outSize = written;
    return haveFormat;
}
