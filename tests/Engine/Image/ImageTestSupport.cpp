/*
 * Makes test pictures by running ImageMagick in a temporary folder and turns files and decoded
 * buffers into vectors that can be compared. A codec test writes the source picture, converts it,
 * decodes the result and holds pixelsOf against referencePixels through maxChannelDifference. A
 * failed conversion or encoding comes back as false or an empty result, which callers must check
 * first, since two empty vectors compare as equal.
 */
#include "ImageTestSupport.h"

#include <cstdlib>

#include "Engine/Image/KImageHandlerFactory.h"

namespace imagetest {

using testsupport::TempDir;

bool haveConvert()
{
    return testsupport::haveTool(kConvert);
}

bool convert(const TempDir& dir, const std::string& arguments)
{
    return testsupport::runCommand(std::string(kConvert) + " " + arguments, dir.path()) == 0;
}

bool makeSourcePicture(const TempDir& dir)
{
    return convert(dir, "-size 13x9 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '(i*j)%7/7' "
                        "+channel source.png");
}

std::vector<uint32_t> referencePixels(const TempDir& dir, const std::string& name, int width, int height)
{
    const std::string raw = name + ".reference.rgba";
    // The quotes keep the shell from taking "[0]" as a file name pattern.
    if (!convert(dir, testsupport::shellQuote(name + "[0]") + " -depth 8 rgba:" + testsupport::shellQuote(raw)))
        return {};
    std::vector<uint8_t> bytes = readBytes(dir, raw);
    // Raw RGBA has no header, so the byte count is the one check on the size: 13 x 9 needs 468
    // bytes.
    if (bytes.size() != std::size_t(width) * std::size_t(height) * 4)
        return {};
    std::vector<uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = &bytes[4 * i];
        // Bytes 1, 2, 3, 4 (red first) become 0x04010203.
        words[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    return words;
}

std::vector<uint8_t> readBytes(const TempDir& dir, const std::string& name)
{
    std::string text = testsupport::readFile(dir / name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint32_t> pixelsOf(const ImageBuffer& picture)
{
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0)
        return {};
    return std::vector<uint32_t>(picture.pixels, picture.pixels + std::size_t(picture.width) * picture.height);
}

std::string smallPng(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight)
{
    ImageBuffer picture;
    picture.adoptPixels(new uint32_t[4]{topLeft, topRight, bottomLeft, bottomRight}, 2, 2, false, true);
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!picture.encode(data, size, kImageTypePng))
        return std::string();
    std::string png(reinterpret_cast<const char*>(data), size);
    // The encoder hands over a new[] array, freed here once the string holds its copy.
    delete[] data;
    return png;
}

int maxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // One more than the largest real difference, 255, so no tolerance of a channel lets it pass.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            int d = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
            if (d > worst)
                worst = d;
        }
    }
    return worst;
}

} // namespace imagetest
