#pragma once

// Reference pictures: a drawn frame (ARGB words) compared with a PNG kept
// under tests/, through ImageMagick. HO_UPDATE_REFERENCES=1 writes the
// reference from the run instead (look at it before keeping it).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace refpicture {

// Writes ARGB words as a PNG.
inline bool writePng(const std::vector<uint32_t>& pixels, int width, int height, const std::filesystem::path& path)
{
    const std::filesystem::path raw = path.string() + ".rgba";
    {
        std::ofstream out(raw, std::ios::binary);
        for (uint32_t p : pixels) {
            const char rgba[4] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF), char((p >> 24) & 0xFF)};
            out.write(rgba, 4);
        }
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const bool ok = testsupport::runCommand("/usr/bin/convert -size " + size + " -depth 8 rgba:" +
                                                testsupport::shellQuote(raw.string()) + " " +
                                                testsupport::shellQuote(path.string()),
                                            path.parent_path()) == 0;
    std::filesystem::remove(raw);
    return ok;
}

// A PNG as ARGB words; empty when it cannot be read.
inline std::vector<uint32_t> readPng(const std::filesystem::path& path, const std::filesystem::path& scratch)
{
    const std::filesystem::path raw = scratch / "reference.rgba";
    if (testsupport::runCommand("/usr/bin/convert " + testsupport::shellQuote(path.string()) + " -depth 8 rgba:" +
                                    testsupport::shellQuote(raw.string()),
                                scratch) != 0)
        return {};
    const std::string bytes = testsupport::readFile(raw);
    std::vector<uint32_t> pixels(bytes.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        auto b = [&](size_t k) { return uint32_t(uint8_t(bytes[i * 4 + k])); };
        pixels[i] = b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2);
    }
    return pixels;
}

// The frame against the reference `name` (a path below the source folder):
// a channel may differ by 2 (rounding of the blend) in at most 0.1 % of the
// pixels. A failure names the file the frame was written to.
inline void expectReference(const std::vector<uint32_t>& actual, int width, int height, const std::string& name)
{
    const std::filesystem::path reference = testsupport::sourceDir() / name;
    if (const char* update = std::getenv("HO_UPDATE_REFERENCES"); update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(writePng(actual, width, height, reference));
    }
    testsupport::TempDir scratch;
    const std::vector<uint32_t> expected = readPng(reference, scratch.path());
    ASSERT_EQ(expected.size(), actual.size()) << "reference " << reference;
    int different = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int(actual[i] >> shift & 0xFF) - int(expected[i] >> shift & 0xFF)) > 2) {
                ++different;
                break;
            }
        }
    }
    if (different > int(actual.size() / 1000)) {
        const std::filesystem::path written =
            scratch.path().parent_path() / (reference.stem().string() + "-actual.png");
        writePng(actual, width, height, written);
        ADD_FAILURE() << different << " pixels differ from " << reference << "; the picture drawn is " << written;
    }
}

} // namespace refpicture
