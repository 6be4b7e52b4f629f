#pragma once

#include <cstdint>

// The key stream of the binary save files. Every byte of a file is keyed by
// its absolute position q through s(q) = M * q + A (32-bit unsigned), so the
// two constants are part of the file format: changing either makes every
// existing binary save unreadable.
constexpr uint32_t kSaveScrambleMultiplier = 0x9E3779B1u; // M, odd
constexpr uint32_t kSaveScrambleAddend = 0x7F4A7C15u;     // A

// Scrambles n bytes that start at file position `position` (to may equal from).
void scrambleSaveBytes(uint8_t* to, const uint8_t* from, uint32_t n, uint32_t position);
// Scrambles a chunk as scrambleSaveBytes does and answers its check byte
// (saveChunkCheck of the scrambled bytes), both in one pass; to must not
// overlap from.
uint8_t scrambleSaveChunk(uint8_t* to, const uint8_t* from, uint32_t n, uint32_t position);
// The inverse of scrambleSaveBytes.
void unscrambleSaveBytes(uint8_t* to, const uint8_t* from, uint32_t n, uint32_t position);
// The check byte of a chunk: the XOR of the four bytes of its position and of
// its n stored (scrambled) bytes.
uint8_t saveChunkCheck(const uint8_t* stored, uint32_t n, uint32_t position);
