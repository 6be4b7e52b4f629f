#pragma once

#include <cstddef>
#include <cstdint>

// What a WAV file's "fmt " chunk says.
struct KWavFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
};

// Reads RIFF/WAVE data: the "fmt " chunk gives the format (the format tag is
// not checked) and the bodies of the "data" chunks are appended, in file
// order, to `out` (at most `capacity` bytes; *outSize gets the count). The
// walk is bounded by the RIFF size + 8 and by `size`, steps over the pad byte
// that follows an odd-sized chunk (unless a chunk identifier follows the body
// directly, as some writers leave the pad out), and stops once both chunks
// were seen.
//
// True when a usable "fmt " chunk was found (at least 16 bytes, inside the
// data, with channels, rate and bits all above 0); a file with a format but no
// "data" chunk gives 0 bytes. Never reads outside [data, data + size).
bool readWavData(const uint8_t* data, size_t size, KWavFormat* format, uint8_t* out, size_t capacity,
                 size_t* outSize);
