#pragma once

// Fixtures for the image codec tests: pictures made by ImageMagick in a
// temporary folder, and the pixels ImageMagick reads back from a file, as ARGB
// words, to compare a decoder's output with.

#include "Engine/Image/ImageBuffer.h"
#include "TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

// An ARGB word of its four channels.
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

constexpr const char* kConvert = "/usr/bin/convert";

bool haveConvert();

// Runs "/usr/bin/convert <arguments>" in the folder; arguments are test-made.
bool convert(const testsupport::TempDir& dir, const std::string& arguments);

// A 13 x 9 colour picture "source.png" in the folder: every pixel differs
// from its neighbours, and the odd width exercises row padding.
bool makeSourcePicture(const testsupport::TempDir& dir);

// The pixels of a file as ImageMagick reads them (first frame), as ARGB words,
// top row first. Empty on failure.
std::vector<uint32_t> referencePixels(const testsupport::TempDir& dir, const std::string& name, int width,
                                      int height);

std::vector<uint8_t> readBytes(const testsupport::TempDir& dir, const std::string& name);

// The decoded pixels of a record as a vector (kind 1).
std::vector<uint32_t> pixelsOf(const ImageBuffer& picture);

// The PNG file the game's own encoder writes for 2 x 2 ARGB pixels, top row
// first; empty when encoding fails.
std::string smallPng(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight);

// Largest difference of any channel between two equal-sized pictures, or 256
// when the sizes differ.
int maxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

} // namespace imagetest
