/*
 * Each byte is XORed with a key byte and the result rotated by 0 to 7 bits, both drawn from s(q).
 * Nothing carries over from one byte to the next, so a chunk can be handled alone as long as its
 * absolute file position is given.
 */
#include "Saves/SaveScramble.h"

namespace {

// XORs the four bytes of s together. At position 0, s is 0x7F4A7C15 and the key 0x5C, which gives
// a rotation of 1: a 0x00 byte is stored as 0xB8.
inline uint8_t keyOf(uint32_t s) { return static_cast<uint8_t>(s ^ (s >> 8) ^ (s >> 16) ^ (s >> 24)); }

inline uint8_t rotateLeft(uint8_t value, unsigned r)
{
    // r is 0..7; a rotation by 0 gives value | value.
    return static_cast<uint8_t>((value << r) | (value >> ((8 - r) & 7)));
}

inline uint8_t rotateRight(uint8_t value, unsigned r)
{
    return static_cast<uint8_t>((value >> r) | (value << ((8 - r) & 7)));
}

} // namespace

void scrambleSaveBytes(uint8_t* to, const uint8_t* from, uint32_t n, uint32_t position)
{
    uint32_t s = kSaveScrambleMultiplier * position + kSaveScrambleAddend;
    for (uint32_t i = 0; i < n; ++i, s += kSaveScrambleMultiplier) {
        uint8_t k = keyOf(s);
        to[i] = rotateLeft(static_cast<uint8_t>(from[i] ^ k), (k ^ (k >> 4)) & 7);
    }
}

uint8_t scrambleSaveChunk(uint8_t* to, const uint8_t* from, uint32_t n, uint32_t position)
{
    uint8_t check = static_cast<uint8_t>(position ^ (position >> 8) ^ (position >> 16) ^ (position >> 24));
    uint32_t s = kSaveScrambleMultiplier * position + kSaveScrambleAddend;
    // Adding M per byte equals M * (position + i) + A, wrapping at 32 bits.
    for (uint32_t i = 0; i < n; ++i, s += kSaveScrambleMultiplier) {
        uint8_t k = keyOf(s);
        uint8_t stored = rotateLeft(static_cast<uint8_t>(from[i] ^ k), (k ^ (k >> 4)) & 7);
        to[i] = stored;
        check ^= stored;
    }
    return check;
}

void unscrambleSaveBytes(uint8_t* to, const uint8_t* from, uint32_t n, uint32_t position)
{
    uint32_t s = kSaveScrambleMultiplier * position + kSaveScrambleAddend;
    for (uint32_t i = 0; i < n; ++i, s += kSaveScrambleMultiplier) {
        uint8_t k = keyOf(s);
        // Rotates back before the XOR, the reverse of the scrambling order.
        to[i] = static_cast<uint8_t>(rotateRight(from[i], (k ^ (k >> 4)) & 7) ^ k);
    }
}

uint8_t saveChunkCheck(const uint8_t* stored, uint32_t n, uint32_t position)
{
    uint8_t check = static_cast<uint8_t>(position ^ (position >> 8) ^ (position >> 16) ^ (position >> 24));
    for (uint32_t i = 0; i < n; ++i)
        check ^= stored[i];
    return check;
}
