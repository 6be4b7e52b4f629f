#pragma once

#include <cstdint>

// PVRTC (first generation) texture compression.
//
// A texture is a grid of 64-bit blocks, 4 x 4 pixels at 4 bits per pixel and
// 8 x 4 pixels at 2 bits per pixel. Each block holds two low-resolution
// colours (A and B) and one modulation value per pixel; the decoder stretches
// the A and B images bilinearly over the whole texture (wrapping at its
// edges) and blends them per pixel by the modulation value. The blocks are
// stored in Morton order ("twiddled").
//
// The block grid is at least 2 x 2 blocks and a power of two in each
// direction; a picture whose sides are not powers of two is coded in the
// next larger grid and the pixels beyond its sides are not shown.
//
// Pixel words here are ARGB: alpha in bits 24 to 31, red 16 to 23, green 8
// to 15, blue 0 to 7. Nothing here allocates more than the caller's sizes
// imply, and nothing is thread-unsafe: every call works on its arguments only.

namespace platform {

// Blocks across and down for a picture of width x height pixels.
void pvrtcBlockCounts(uint32_t width, uint32_t height, bool twoBitsPerPixel, uint32_t& blocksX,
                      uint32_t& blocksY);

// Bytes of the compressed data of one picture (8 per block); 0 when a side is
// 0 or above 65536.
uint64_t pvrtcDataSize(uint32_t width, uint32_t height, bool twoBitsPerPixel);

// The position of block (x, y) in the stored order of a blocksX x blocksY grid
// (both powers of two).
uint32_t pvrtcBlockIndex(uint32_t x, uint32_t y, uint32_t blocksX, uint32_t blocksY);

// Decodes `data` (pvrtcDataSize bytes) into width x height ARGB words, top row
// first. Sides must be 1 to 65536.
void pvrtcDecode(const uint8_t* data, uint32_t width, uint32_t height, bool twoBitsPerPixel, uint32_t* out);

// Encodes width x height ARGB words (top row first) at 4 bits per pixel into
// `out` (pvrtcDataSize(width, height, false) bytes). Sides must be 1 to 65536.
void pvrtcEncode4(const uint32_t* pixels, uint32_t width, uint32_t height, uint8_t* out);

} // namespace platform
