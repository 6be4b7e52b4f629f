/*
 * Runs the Direct3D 9 surface on a test device that can record its calls, refuse formats, lose
 * itself and run short of video memory. Pictures are loaded, drawn and compared pixel by pixel
 * with the back buffer; where the result on screen could not tell, the recorded calls are counted
 * instead. Render targets go through making, beginning, drawing, ending and reading back. The
 * state cache, the stack of open targets and the bound window and device are shared by the
 * surfaces, so a call on one surface can change what the next one has to send.
 */
#include "Engine/Graphics/KGraphicD3D9.h"

#include "D3D9GraphicsFixture.h"
#include "Engine/Graphics/KBatchD3D9.h"
#include "Engine/Image/ImageBuffer.h"
#include "GraphicsTestScene.h"
#include "Framework/DataFolderSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace platform;
using namespace gfxtest;

namespace {

// A picture whose every pixel differs: red from the column, green from the
// row, blue 0x40, opaque.
std::vector<uint32_t> pattern(int w, int h)
{
    // Column 0 gives red 15, column 1 gives 35 and column 12 gives 255; column 13 would be 275 and
    // the mask brings it to 19. Without the mask the excess would spill into the alpha bits.
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] =
                0xFF000000u | (uint32_t((x * 20 + 15) & 0xFF) << 16) | (uint32_t((y * 20 + 15) & 0xFF) << 8) | 0x40u;
    return p;
}

std::vector<uint32_t> solid(int w, int h, uint32_t argb)
{
    return std::vector<uint32_t>(static_cast<size_t>(w) * h, argb);
}

std::string encodePng(const std::vector<uint32_t>& pixels, int w, int h)
{
    ImageBuffer image;
    // The image is handed an array of its own, which is not deleted here; the caller's vector
    // keeps its pixels.
    auto* copy = new uint32_t[pixels.size()];
    std::memcpy(copy, pixels.data(), pixels.size() * 4);
    image.adoptPixels(copy, w, h, true, true);
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(image.encode(data, size, 3));
    // The encoded bytes are copied into the string first, since the array that encode made belongs
    // to the caller and is freed next.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    delete[] data;
    return bytes;
}

// The vertex colours a recorded draw used (24- or 32-byte vertices with the
// colour after x, y, z).
std::vector<uint32_t> vertexColours(const D3D9CallRecord& r)
{
    std::vector<uint32_t> colours;
    // Stops before an incomplete vertex at the end. The colour sits at byte 12, after three
    // four-byte floats, and is copied out because the byte array promises no alignment for a word.
    for (size_t at = 0; at + r.stride <= r.vertices.size(); at += r.stride) {
        uint32_t c;
        std::memcpy(&c, r.vertices.data() + at + 12, 4);
        colours.push_back(c);
    }
    return colours;
}

// The scene is a member and so is built before SetUp runs: the log reset there also drops whatever
// creating the device logged. A failed check in SetUp keeps the test body from running on a scene
// that did not come up.
class GraphicsD3D9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        ASSERT_TRUE(scene.ok());
        scene.clear(0xFF000000u);
    }
    void TearDown() override { logReset(); }

    // Loads a true colour surface; alpha picks between the formats with and without an alpha
    // channel. The check inside is a non-fatal one, because a fatal one cannot be used in a
    // function that returns a value.
    std::unique_ptr<KGraphicD3D9> picture(const std::vector<uint32_t>& pixels, int w, int h, bool alpha = true)
    {
        auto g = std::make_unique<KGraphicD3D9>();
        EXPECT_TRUE(g->loadPictureFromPixels(pixels.data(), w, h, true, alpha));
        return g;
    }

    D3D9Scene scene{64, 64};
};

// ---- loading and sizes ----

TEST_F(GraphicsD3D9Test, PlainBlitCopiesTexelsOnePerPixel)
{
    const auto p = pattern(8, 8);
    auto g = picture(p, 8, 8);
    EXPECT_EQ(g->getWidth(), 8.0f);
    EXPECT_EQ(g->getTextureWidth(), 8.0f);
    g->blitRect(0, 0, 8, 8, 10, 20);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(scene.pixel(10 + x, 20 + y), p[y * 8 + x]) << x << "," << y;
    // The blit covers columns 10 to 17 and rows 20 to 27. The neighbours stay black, which shows
    // that the right and bottom edges are exclusive and that nothing is shifted by a pixel.
    EXPECT_EQ(scene.pixel(9, 20), 0xFF000000u);
    EXPECT_EQ(scene.pixel(18, 20), 0xFF000000u);
    EXPECT_EQ(scene.pixel(10, 28), 0xFF000000u);
}

TEST_F(GraphicsD3D9Test, FloatAndIntegerBlitsAgree)
{
    const auto p = pattern(6, 5);
    auto g = picture(p, 6, 5);
    // The source (1, 1)-(5, 4) is 4 x 3 texels, edges exclusive. A 6 x 5 picture sits in an 8 x 8
    // texture, so the source must be scaled by the texture's size; scaling by the picture's size
    // would hit other texels.
    g->blitRect(1, 1, 5, 4, 3, 3);
    g->blitRectF(1, 1, 5, 4, 33.0f, 3.0f);
    g->blitAlphaRectF(1, 1, 5, 4, 3.0f, 33.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t expected = p[(y + 1) * 6 + x + 1];
            EXPECT_EQ(scene.pixel(3 + x, 3 + y), expected);
            EXPECT_EQ(scene.pixel(33 + x, 3 + y), expected);
            EXPECT_EQ(scene.pixel(3 + x, 33 + y), expected);
        }
}

TEST_F(GraphicsD3D9Test, FlipsMirrorInsideTheDestination)
{
    const auto p = pattern(4, 3);
    auto g = picture(p, 4, 3);
    struct Case {
        bool flipX, flipY;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        scene.clear(0xFF000000u);
        g->blitAlphaRect(0, 0, 4, 3, 5, 7, c.flipX, c.flipY);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // The destination stays in place and the source is read backwards: with flipX,
                // column 0 shows texel 3 and column 3 shows texel 0.
                const int sx = c.flipX ? 3 - x : x, sy = c.flipY ? 2 - y : y;
                ASSERT_EQ(scene.pixel(5 + x, 7 + y), p[sy * 4 + sx]) << c.flipX << c.flipY << " " << x << "," << y;
            }
        EXPECT_EQ(scene.pixel(9, 7), 0xFF000000u);
    }
}

TEST_F(GraphicsD3D9Test, PowerOfTwoTexturesWithNonSquareSupport)
{
    // Each side is rounded up to a power of two on its own: 300 x 200 becomes 512 x 256 and 64 x 3
    // becomes 64 x 4, while 1 stays 1. The picture's own size is kept apart from the texture's.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{300, 200, 512, 256}, {100, 60, 128, 64}, {1, 1, 1, 1}, {64, 3, 64, 4}, {5, 130, 8, 256}};
    for (const auto& c : cases) {
        auto g = picture(solid(c.w, c.h, 0xFF336699u), c.w, c.h);
        EXPECT_EQ(g->getWidth(), float(c.w));
        EXPECT_EQ(g->getHeight(), float(c.h));
        EXPECT_EQ(g->getTextureWidth(), float(c.tw)) << c.w << "x" << c.h;
        EXPECT_EQ(g->getTextureHeight(), float(c.th)) << c.w << "x" << c.h;
        EXPECT_EQ(g->getCoordinateWidth(), float(c.tw));
        EXPECT_EQ(g->getCoordinateHeight(), float(c.th));
        ASSERT_TRUE(g->getDeviceTexture());
        EXPECT_EQ(g->getDeviceTexture()->format(), D3D9Format::A8R8G8B8);
        // The managed pool is what lets pictures outlive a device reset without being loaded
        // again.
        EXPECT_EQ(g->getDeviceTexture()->pool(), D3D9Pool::Managed);
    }
}

// The words of a graphic's texture level 0, row after row (width words each).
std::vector<uint32_t> d3d9TextureWords(KGraphicD3D9& g)
{
    std::vector<uint32_t> words;
    const auto& texture = g.getDeviceTexture();
    D3D9SurfaceDesc desc{};
    D3D9LockedRect locked{};
    // An absent texture or a failed lock gives an empty list, which the caller's size check then
    // reports.
    if (!texture || texture->getLevelDesc(0, desc) != kD3D9Ok ||
        texture->lockRect(0, locked, nullptr, kD3D9LockReadOnly) != kD3D9Ok)
        return words;
    words.resize(static_cast<size_t>(desc.width) * desc.height);
    // Copied row by row, because the locked pitch may be larger than width * 4.
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&words[static_cast<size_t>(y) * desc.width],
                    static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch, desc.width * 4);
    texture->unlockRect(0);
    return words;
}

// A texture holds its picture word for word, and zeros wherever the picture
// does not reach (the filtered edge samples there), also where a texture of
// the same size held a picture before: no word is left from earlier storage.
// Sizes on either side of the storage that comes straight from the system.
TEST_F(GraphicsD3D9Test, TextureHoldsItsPictureExactlyAndZerosBeyondIt)
{
    struct Case {
        int w, h, tw, th;
    } cases[] = {{8, 8, 8, 8}, {5, 3, 8, 4}, {300, 200, 512, 256}, {1000, 700, 1024, 1024}, {1024, 1024, 1024, 1024}};
    for (const auto& c : cases) {
        // The same size full of one colour first, then freed.
        picture(solid(c.tw, c.th, 0xFFABCDEFu), c.tw, c.th).reset();
        // The freed texture of the same size was filled with 0xABCDEF, so a word left over from it
        // would show up as a non-zero word outside the picture.
        const auto p = pattern(c.w, c.h);
        auto g = picture(p, c.w, c.h);
        const std::vector<uint32_t> words = d3d9TextureWords(*g);
        ASSERT_EQ(words.size(), static_cast<size_t>(c.tw) * c.th) << c.w << "x" << c.h;
        size_t wrong = 0, stale = 0;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x) {
                const uint32_t word = words[static_cast<size_t>(y) * c.tw + x];
                const bool inside = x < c.w && y < c.h;
                // Mismatches are counted and checked once, as a 1024 x 1024 texture has over a
                // million words. For 5 x 3 in an 8 x 4 texture, 15 words are compared with the
                // picture and the other 17 must be zero.
                wrong += inside ? word != p[static_cast<size_t>(y) * c.w + x] : 0;
                stale += inside ? 0 : word != 0u;
            }
        EXPECT_EQ(wrong, 0u) << c.w << "x" << c.h;
        EXPECT_EQ(stale, 0u) << c.w << "x" << c.h;
    }
}

TEST(GraphicsD3D9SquareTest, SquareTexturesTakeTheLargerSide)
{
    // On such a device both sides take the power of two that holds the larger one: 100 x 60 needs
    // 128 x 128, and 3 x 17 needs 32 x 32.
    DeviceOptions options;
    options.squareTexturesOnly = true;
    D3D9Scene scene(64, 64, options);
    ASSERT_TRUE(scene.ok());
    struct Case {
        int w, h, side;
    } cases[] = {{100, 60, 128}, {300, 200, 512}, {3, 17, 32}};
    for (const auto& c : cases) {
        KGraphicD3D9 g;
        const auto p = solid(c.w, c.h, 0xFF000000u);
        ASSERT_TRUE(g.loadPictureFromPixels(p.data(), c.w, c.h, true, false));
        EXPECT_EQ(g.getTextureWidth(), float(c.side));
        EXPECT_EQ(g.getTextureHeight(), float(c.side));
    }
    // Render targets too, at least 64.
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(100, 30, true, true, false));
    EXPECT_EQ(target.getTextureWidth(), 128.0f);
    EXPECT_EQ(target.getTextureHeight(), 128.0f);
}

TEST_F(GraphicsD3D9Test, PixelFormatFollowsColourDepthAndAlpha)
{
    struct Case {
        bool trueColour, alpha;
        D3D9Format format;
    } cases[] = {{true, true, D3D9Format::A8R8G8B8},
                 {true, false, D3D9Format::X8R8G8B8},
                 {false, true, D3D9Format::Dxt5},
                 {false, false, D3D9Format::Dxt1}};
    // 64 words are 256 bytes, more than the compressed cases need: an 8 x 8 picture has four
    // blocks, 64 bytes in Dxt5 and 32 in Dxt1.
    const auto p = solid(8, 8, 0);
    for (const auto& c : cases) {
        KGraphicD3D9 g;
        ASSERT_TRUE(g.loadPictureFromPixels(p.data(), 8, 8, c.trueColour, c.alpha));
        ASSERT_TRUE(g.getDeviceTexture());
        EXPECT_EQ(g.getDeviceTexture()->format(), c.format);
    }
}

TEST(GraphicsD3D9FormatTest, AFormatTheDeviceRefusesIsLoggedAndFails)
{
    DeviceOptions options;
    // With Dxt5 refused, a picture with alpha and without true colour has no format left; loading
    // must fail rather than fall back to another format.
    options.setup = [](D3D9Interface& d3d) { d3d.setFormatSupport(D3D9Format::Dxt5, false, false); };
    // No fixture resets the log for this test, so it is emptied before the scene is made and again
    // at the end.
    logReset();
    D3D9Scene scene(64, 64, options);
    ASSERT_TRUE(scene.ok());
    KGraphicD3D9 g;
    const auto p = solid(8, 8, 0);
    EXPECT_FALSE(g.loadPictureFromPixels(p.data(), 8, 8, false, true));
    EXPECT_FALSE(g.getDeviceTexture());
    EXPECT_TRUE(logHas("D3D9: cannot determine format for image, with alpha channel, low quality"));
    // DXT render targets are not offered by the device at all.
    KGraphicD3D9 target;
    EXPECT_FALSE(target.makeRenderTarget(16, 16, false, false, false));
    EXPECT_TRUE(logHas("D3D9: cannot determine format for render target, without alpha channel, low quality"));
    logReset();
}

// DXT data is copied by whole 4 x 4 blocks at the locked pitch, also when the
// sides are not multiples of 4 (a flat copy of w x h / 2 bytes lost blocks).
TEST_F(GraphicsD3D9Test, CompressedUploadCopiesWholeBlocks)
{
    struct Case {
        int w, h;
        bool alpha;
    } cases[] = {{6, 6, false}, {5, 3, true}, {8, 4, false}, {1, 1, true}, {13, 9, false}};
    for (const auto& c : cases) {
        const int blockBytes = c.alpha ? 16 : 8;
        // Sides are rounded up to whole blocks: 13 x 9 is 4 x 3 blocks, 96 bytes at 8 a block,
        // where 13 * 9 / 2 would give 58.
        const int blocksWide = (c.w + 3) / 4, blocksHigh = (c.h + 3) / 4;
        const size_t bytes = static_cast<size_t>(blocksWide) * blocksHigh * blockBytes;
        // The buffer must satisfy both views of it, the blocks and the w x h words the loader is
        // told of. For 1 x 1 the block is larger, 4 words against 1; for 13 x 9 the words are, 117
        // against 24.
        std::vector<uint32_t> words(std::max(bytes / 4, static_cast<size_t>(c.w) * c.h), 0);
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        // Steps of 7 do not repeat within 256 bytes, so a block that lands in the wrong place or
        // is left out shows as a mismatch.
        for (size_t i = 0; i < bytes; ++i)
            b[i] = static_cast<uint8_t>(i * 7 + 3);
        KGraphicD3D9 g;
        // A 1 x 1 picture's block is larger than its one word: the surface
        // copies what it is given and pads the rest.
        const bool tiny = bytes > static_cast<size_t>(c.w) * c.h * 4;
        ASSERT_TRUE(g.loadPictureFromPixels(words.data(), c.w, c.h, false, c.alpha));
        // Compressed textures keep the picture's size and are not rounded up to a power of two.
        EXPECT_EQ(g.getTextureWidth(), float(c.w));
        EXPECT_EQ(g.getTextureHeight(), float(c.h));
        auto texture = g.getDeviceTexture();
        ASSERT_TRUE(texture);
        D3D9LockedRect locked{};
        ASSERT_EQ(texture->lockRect(0, locked, nullptr, kD3D9LockReadOnly), kD3D9Ok);
        for (int row = 0; row < blocksHigh; ++row) {
            // The locked pitch counts a row of blocks, that is four rows of pixels, so row here is
            // a block row.
            const uint8_t* got = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch;
            for (int i = 0; i < blocksWide * blockBytes; ++i) {
                const size_t at = static_cast<size_t>(row) * blocksWide * blockBytes + i;
                // For the 1 x 1 picture the first 4 of 16 bytes come from its single word and the
                // other 12 must be zero; in the other cases every byte comes from the source.
                const uint8_t expected = tiny && at >= static_cast<size_t>(c.w) * c.h * 4 ? 0 : b[at];
                ASSERT_EQ(got[i], expected) << c.w << "x" << c.h << " block row " << row << " byte " << i;
            }
        }
        texture->unlockRect(0);
    }
}

TEST_F(GraphicsD3D9Test, CompressedPictureDrawsEveryBlock)
{
    // DXT1 blocks of one colour: colour 0 = pure red (5:6:5), indices 0.
    const int w = 6, h = 6;
    std::vector<uint32_t> words(static_cast<size_t>(w) * h, 0);
    auto* b = reinterpret_cast<uint8_t*>(words.data());
    for (int block = 0; block < 4; ++block) {
        // Each block is 8 bytes: two colours of two bytes, then the indices. The buffer starts as
        // zeros, so bytes 4 to 7 are index 0 for all 16 texels and pick colour 0.
        uint8_t* p = b + block * 8;
        // The low byte comes first, so these two read as 0xF800: the five red bits set, green and
        // blue zero.
        p[0] = 0x00, p[1] = 0xF8; // colour 0
        p[2] = 0x00, p[3] = 0x00; // colour 1
    }
    KGraphicD3D9 g;
    ASSERT_TRUE(g.loadPictureFromPixels(words.data(), w, h, false, false));
    g.blitRect(0, 0, w, h, 10, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(scene.pixel(10 + x, 10 + y), 0xFFFF0000u) << x << "," << y;
}

// ---- loading from files ----

class GraphicsD3D9FileTest : public GraphicsD3D9Test {
protected:
    // Pictures are written into this folder by name and loaded through the path that data gives
    // for the same name.
    testsupport::ScopedDataFolder folder;
};

TEST_F(GraphicsD3D9FileTest, LoadModesZeroAndOneThenTwoShowTheSamePicture)
{
    const auto p = pattern(5, 4);
    folder.write("pic.png", encodePng(p, 5, 4));
    const std::string path = folder.data("pic.png");

    KGraphicD3D9 direct;
    ASSERT_TRUE(direct.loadPicture(path.c_str(), KGraphic::kLoadDecodeAndUpload));
    EXPECT_EQ(direct.getFileName(), path);
    // Once the texture is filled the decoded pixels are gone; the surface does not hold the
    // picture twice.
    EXPECT_EQ(direct.getImageBuffer()->pixels, nullptr);

    KGraphicD3D9 twoStep;
    // The first step leaves the decoded pixels in the image buffer and makes no texture, but size
    // and alpha can already be asked. The second step fills the texture from those pixels and then
    // lets them go.
    ASSERT_TRUE(twoStep.loadPicture(path.c_str(), KGraphic::kLoadDecodeOnly));
    EXPECT_FALSE(twoStep.getDeviceTexture());
    ASSERT_NE(twoStep.getImageBuffer()->pixels, nullptr);
    EXPECT_EQ(twoStep.getWidth(), 5.0f);
    EXPECT_EQ(twoStep.getHeight(), 4.0f);
    EXPECT_TRUE(twoStep.hasAlphaChannel());
    ASSERT_TRUE(twoStep.loadPicture(path.c_str(), KGraphic::kLoadUploadDecoded));
    EXPECT_TRUE(twoStep.getDeviceTexture());
    EXPECT_EQ(twoStep.getImageBuffer()->pixels, nullptr);

    direct.blitRect(0, 0, 5, 4, 0, 0);
    twoStep.blitRect(0, 0, 5, 4, 10, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(scene.pixel(x, y), p[y * 5 + x]);
            EXPECT_EQ(scene.pixel(10 + x, y), p[y * 5 + x]);
        }
}

TEST_F(GraphicsD3D9FileTest, UnknownModesMissingFilesAndBrokenPicturesFail)
{
    folder.write("pic.png", encodePng(pattern(2, 2), 2, 2));
    // The first eight bytes are the PNG signature, so this looks like a PNG until its contents are
    // read. The length of 16 is given because it takes in the terminating zero.
    folder.write("broken.png", std::string("\x89PNG\r\n\x1a\n broken", 16));
    KGraphicD3D9 g;
    EXPECT_FALSE(g.loadPicture(folder.data("pic.png").c_str(), 3));
    // An unknown mode is refused before the file name is taken over.
    EXPECT_TRUE(g.getFileName().empty());
    EXPECT_FALSE(g.loadPicture(folder.data("pic.png").c_str(), -1));
    EXPECT_FALSE(g.loadPicture(folder.data("missing.png").c_str(), 0));
    EXPECT_FALSE(g.loadPicture(folder.data("broken.png").c_str(), 0));
    EXPECT_FALSE(g.getDeviceTexture());
    // Mode 2 with nothing decoded.
    KGraphicD3D9 empty;
    EXPECT_FALSE(empty.loadPicture(folder.data("pic.png").c_str(), KGraphic::kLoadUploadDecoded));
    // From a buffer: the name's suffix picks the codec.
    const std::string png = encodePng(pattern(2, 2), 2, 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(png.data());
    // The bytes are the same PNG in each call: the name with .png decodes them, the name with .bmp
    // sends them to another codec, which fails. An unknown mode and an empty buffer fail as well.
    EXPECT_TRUE(g.loadPictureFromBuffer("x.png", bytes, png.size(), 0));
    EXPECT_FALSE(g.loadPictureFromBuffer("x.bmp", bytes, png.size(), 0));
    EXPECT_FALSE(g.loadPictureFromBuffer("x.png", bytes, png.size(), 7));
    EXPECT_FALSE(g.loadPictureFromBuffer("x.png", nullptr, 0, 0));
}

TEST_F(GraphicsD3D9FileTest, CompressedDdsKeepsItsOwnSize)
{
    // The compressed picture is made by an outside program, so the test is skipped where that is
    // not installed.
    if (!testsupport::haveTool("/usr/bin/convert"))
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    const auto file = folder.file("dxt5.dds");
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 256x128 xc:'rgba(255,0,0,0.5)' -define "
                                      "dds:compression=dxt5 -define dds:mipmaps=0 " +
                                      testsupport::shellQuote(file.string())),
              0);
    KGraphicD3D9 g;
    ASSERT_TRUE(g.loadPicture(folder.data("dxt5.dds").c_str(), 0));
    // The file's own compression decides here: no argument asks for it, yet the surface reports no
    // true colour and its texture is Dxt5. A 256 x 128 picture also shows that the sides are not
    // made equal.
    EXPECT_FALSE(g.isTrueColour());
    EXPECT_EQ(g.getTextureWidth(), 256.0f);
    EXPECT_EQ(g.getTextureHeight(), 128.0f);
    ASSERT_TRUE(g.getDeviceTexture());
    EXPECT_EQ(g.getDeviceTexture()->format(), D3D9Format::Dxt5);
}

// ---- state and its cache ----

TEST_F(GraphicsD3D9Test, BlitColourTintsTexturedBlitsOnly)
{
    auto g = picture(solid(4, 4, 0xFFFFFFFFu), 4, 4);
    // White times 0.5 is 127.5, so green may come out a step away from 0x7F; hence the comparison
    // with a tolerance. The filled rectangle stays pure blue, as it takes its own colour and not
    // the tint.
    g->setBlitColor(1, 0.5f, 0, 1);
    g->blitAlphaRect(0, 0, 4, 4, 0, 0);
    EXPECT_TRUE(near(scene.pixel(1, 1), 0xFFFF7F00u)) << std::hex << scene.pixel(1, 1);
    g->fillRect(10, 10, 14, 14, 0, 0, 1, 1);
    EXPECT_EQ(scene.pixel(11, 11), 0xFF0000FFu);
}

TEST_F(GraphicsD3D9Test, OpaqueBlitsReplaceBlendedBlitsCombine)
{
    // Red with alpha 0: the opaque blit ignores alpha, the blended one leaves
    // the background.
    auto g = picture(solid(4, 4, 0x00FF0000u), 4, 4);
    // A green background tells the two blits apart: the opaque one writes red over it, while the
    // blended one has weight 0 for its red and leaves the green.
    scene.clear(0xFF00FF00u);
    g->blitRect(0, 0, 4, 4, 0, 0);
    g->blitAlphaRect(0, 0, 4, 4, 10, 0);
    EXPECT_EQ(scene.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(11, 1), 0xFF00FF00u);
}

// One way of combining source and background. expect works on a single channel and is called three
// times, once each for red, green and blue; lambdas without captures convert to this plain
// function pointer.
struct BlendCase {
    const char* name;
    int mode;   // alpha mode, or -1 to use the two codes
    int source; // blending codes
    int dest;
    // Expected channel from source s, its alpha a (0..1) and background d.
    float (*expect)(float s, float a, float d);
};

float clamp255(float v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST_F(GraphicsD3D9Test, EveryAlphaModeAndBlendFactorCombines)
{
    // Two cases traced for red, with source 100, alpha 128 / 255 and background 200: additive
    // gives 100 * 0.502 + 200 = 250, normal gives 50.2 + 200 * 0.498 = 150. The saturated factor
    // is the smaller of the source alpha and one minus the background alpha; the latter is 0 here,
    // so the background is left alone.
    const BlendCase cases[] = {
        {"additive", 0, 0, 0, [](float s, float a, float d) { return clamp255(s * a + d); }},
        {"normal", 1, 0, 0, [](float s, float a, float d) { return s * a + d * (1 - a); }},
        {"premultiplied", 2, 0, 0, [](float s, float a, float d) { return clamp255(s + d * (1 - a)); }},
        {"erase", 3, 0, 0, [](float, float a, float d) { return d * (1 - a); }},
        {"additive too", 4, 0, 0, [](float s, float a, float d) { return clamp255(s * a + d); }},
        {"multiply", 5, 0, 0, [](float s, float, float d) { return d * s / 255; }},
        {"zero one", -1, 0, 1, [](float, float, float d) { return d; }},
        {"one zero", -1, 1, 0, [](float s, float, float) { return s; }},
        {"dest colour", -1, 2, 0, [](float s, float, float d) { return s * d / 255; }},
        {"inverse dest colour", -1, 3, 0, [](float s, float, float d) { return s * (255 - d) / 255; }},
        {"source alpha, one", -1, 4, 1, [](float s, float a, float d) { return clamp255(s * a + d); }},
        {"inverse source alpha", -1, 5, 0, [](float s, float a, float) { return s * (1 - a); }},
        // The back buffer has no alpha channel: its alpha reads as 1.
        {"dest alpha", -1, 6, 0, [](float s, float, float) { return s; }},
        {"inverse dest alpha", -1, 7, 1, [](float, float, float d) { return d; }},
        {"source alpha saturated", -1, 8, 1, [](float, float, float d) { return d; }},
        {"source colour", -1, 9, 0, [](float s, float, float) { return s * s / 255; }},
        {"inverse source colour", -1, 10, 1,
         [](float s, float, float d) { return clamp255(s * (255 - s) / 255 + d); }},
    };
    const uint32_t background = 0xFFC86432u; // 200, 100, 50
    const uint32_t source = 0x80649BFAu;     // alpha 128: 100, 155, 250
    auto g = picture(solid(4, 4, source), 4, 4);
    const float a = 128.0f / 255.0f;
    for (const auto& c : cases) {
        // Cleared before each case, since the blit would otherwise combine with the result of the
        // case before.
        scene.clear(background);
        if (c.mode >= 0)
            g->setAlphaMode(c.mode);
        else
            g->setBlendingFactors(c.source, c.dest);
        g->blitAlphaRect(0, 0, 4, 4, 0, 0);
        const uint32_t got = scene.pixel(1, 1);
        // Adding 0.5 rounds to the nearest whole number before the cut. The comparison allows 2
        // steps a channel, because the device may round at other points than this formula.
        const int er = static_cast<int>(c.expect(100, a, 200) + 0.5f);
        const int eg = static_cast<int>(c.expect(155, a, 100) + 0.5f);
        const int eb = static_cast<int>(c.expect(250, a, 50) + 0.5f);
        const uint32_t expected = 0xFF000000u | (er << 16) | (eg << 8) | eb;
        EXPECT_TRUE(near(got, expected, 2)) << c.name << ": got " << std::hex << got << " expected " << expected;
    }
}

TEST_F(GraphicsD3D9Test, RepeatedBlitsSendNoStateAgain)
{
    auto a = picture(pattern(4, 4), 4, 4);
    auto b = picture(pattern(4, 4), 4, 4);
    // The first blit sends the state and is not recorded, so the two recorded ones find everything
    // set and cost a draw each.
    a->blitAlphaRect(0, 0, 4, 4, 0, 0);
    scene.record(true);
    a->blitAlphaRect(0, 0, 4, 4, 8, 0);
    a->blitAlphaRect(0, 0, 4, 4, 16, 0);
    EXPECT_EQ(scene.count(D3D9Call::SetTexture), 0u);
    EXPECT_EQ(scene.count(D3D9Call::SetSamplerState), 0u);
    EXPECT_EQ(scene.count(D3D9Call::SetRenderState), 0u);
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 2u);

    // Another picture with other settings: only what differs is sent.
    b->setTextureQuality(true);
    // Each record(true) starts an empty list, so the counts below belong to the next blit alone.
    scene.record(true);
    b->blitAlphaRect(0, 0, 4, 4, 24, 0);
    EXPECT_EQ(scene.count(D3D9Call::SetTexture), 1u);
    EXPECT_EQ(scene.count(D3D9Call::SetSamplerState), 3u); // mag, min, mip filters
    EXPECT_EQ(scene.count(D3D9Call::SetRenderState), 0u);

    // An opaque blit turns blending off, once.
    scene.record(true);
    b->blitRect(0, 0, 4, 4, 32, 0);
    b->blitRect(0, 0, 4, 4, 40, 0);
    // Two opaque blits, one state change: the first turns blending off and the second finds it off
    // already.
    const auto states = scene.calls(D3D9Call::SetRenderState);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].args, (std::vector<uint32_t>{uint32_t(D3D9RenderState::AlphaBlendEnable), 0}));

    // Wrap and blend factors map to the device's values.
    b->setTextureWrap(KGraphic::kWrapMirror);
    b->setBlendingFactors(KGraphic::kBlendDestColor, KGraphic::kBlendInvSrcColor);
    scene.record(true);
    b->blitAlphaRect(0, 0, 4, 4, 48, 0);
    bool sawMirror = false, sawSource = false, sawDest = false;
    // A sampler record holds sampler, state and value; a render state record holds state and
    // value. Should a state be sent more than once, the last value decides, as it is the one the
    // draw uses.
    for (const auto& r : scene.device().records()) {
        if (r.call == D3D9Call::SetSamplerState && r.args[1] == uint32_t(D3D9SamplerState::AddressU))
            sawMirror = r.args[2] == uint32_t(D3D9TextureAddress::Mirror);
        if (r.call == D3D9Call::SetRenderState && r.args[0] == uint32_t(D3D9RenderState::SrcBlend))
            sawSource = r.args[1] == uint32_t(D3D9Blend::DestColor);
        if (r.call == D3D9Call::SetRenderState && r.args[0] == uint32_t(D3D9RenderState::DestBlend))
            sawDest = r.args[1] == uint32_t(D3D9Blend::InvSrcColor);
    }
    EXPECT_TRUE(sawMirror);
    EXPECT_TRUE(sawSource);
    EXPECT_TRUE(sawDest);
    scene.record(false);
}

TEST_F(GraphicsD3D9Test, RepeatAndMirrorWrapSampleBeyondThePicture)
{
    const auto p = pattern(4, 4);
    auto g = picture(p, 4, 4);
    g->setTextureWrap(KGraphic::kWrapRepeat);
    // The source is 8 texels wide on a picture 4 wide, so texels 4 to 7 lie beyond it. Both sides
    // are powers of two and the texture has no padding, so the wrap starts right at the picture's
    // edge.
    g->blitRect(0, 0, 8, 4, 0, 0);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(scene.pixel(x, 1), p[4 + x % 4]) << x;
    g->setTextureWrap(KGraphic::kWrapMirror);
    g->blitRect(0, 0, 8, 4, 0, 10);
    // Mirrored, column 4 shows texel 3 again and column 7 shows texel 0. With clamping, columns 3
    // to 7 all show texel 3.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(scene.pixel(x, 11), p[4 + (x < 4 ? x : 7 - x)]) << x;
    g->setTextureWrap(KGraphic::kWrapClamp);
    g->blitRect(0, 0, 8, 4, 0, 20);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(scene.pixel(x, 21), p[4 + std::min(x, 3)]) << x;
}

TEST_F(GraphicsD3D9Test, LinearQualityFiltersBetweenTexels)
{
    // Black and white columns stretched: nearest keeps hard steps, linear
    // blends.
    const uint32_t px[2] = {0xFF000000u, 0xFFFFFFFFu};
    KGraphicD3D9 g;
    ASSERT_TRUE(g.loadPictureFromPixels(px, 2, 1, true, false));
    g.stretchAlphaRectFx(0, 0, 2, 1, 0, 0, 8, 1, 1, 0);
    g.setTextureQuality(true);
    g.stretchAlphaRectFx(0, 0, 2, 1, 0, 4, 8, 5, 1, 0);
    bool nearestHard = true, linearSoft = false;
    // One value between black and white is enough to prove blending; exact values would tie the
    // test to the precision of the filter.
    for (int x = 0; x < 8; ++x) {
        const int n = red(scene.pixel(x, 0)), l = red(scene.pixel(x, 4));
        nearestHard = nearestHard && (n == 0 || n == 255);
        linearSoft = linearSoft || (l > 0 && l < 255);
    }
    EXPECT_TRUE(nearestHard);
    EXPECT_TRUE(linearSoft);
}

// ---- turning and scaling ----

TEST_F(GraphicsD3D9Test, FxBlitTurnsAboutThePivot)
{
    // Top row red, the rest green: a quarter turn counter-clockwise puts the
    // top edge on the left side.
    std::vector<uint32_t> p = solid(4, 4, 0xFF00FF00u);
    for (int x = 0; x < 4; ++x)
        p[x] = 0xFFFF0000u;
    auto g = picture(p, 4, 4);
    g->blitRectFx(0, 0, 4, 4, 20, 20, 90, 1);
    // The 4 x 4 square turns about its centre (22, 22) and covers the same pixels as before; the
    // red top row becomes column 20.
    for (int y = 20; y < 24; ++y) {
        EXPECT_EQ(scene.pixel(20, y), 0xFFFF0000u) << y;
        EXPECT_EQ(scene.pixel(21, y), 0xFF00FF00u) << y;
        EXPECT_EQ(scene.pixel(23, y), 0xFF00FF00u) << y;
    }
    EXPECT_EQ(scene.pixel(19, 21), 0xFF000000u);
    EXPECT_EQ(scene.pixel(24, 21), 0xFF000000u);

    // Zoom 2 about the centre: 4 x 4 becomes 8 x 8 around (42, 42).
    scene.clear(0xFF000000u);
    // The centre (42, 42) stays and the half size grows from 2 to 4, so columns and rows 38 to 45
    // are covered; the single red row becomes rows 38 and 39.
    g->blitRectFx(0, 0, 4, 4, 40, 40, 0, 2);
    EXPECT_EQ(scene.pixel(38, 38), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(45, 39), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(38, 40), 0xFF00FF00u);
    EXPECT_EQ(scene.pixel(45, 45), 0xFF00FF00u);
    EXPECT_EQ(scene.pixel(37, 40), 0xFF000000u);
    EXPECT_EQ(scene.pixel(46, 40), 0xFF000000u);

    // A pivot moves the fixed point: zoom 2 about the top-left corner.
    scene.clear(0xFF000000u);
    // The pivot counts from the centre of the source, so (-2, -2) is the top-left corner. That
    // corner stays at (10, 10) and the picture grows to the right and down, as far as 17.
    g->blitRectFxF(0, 0, 4, 4, 10.0f, 10.0f, 0, 2, false, false, -2, -2);
    EXPECT_EQ(scene.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(17, 11), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(17, 17), 0xFF00FF00u);
    EXPECT_EQ(scene.pixel(9, 10), 0xFF000000u);
}

TEST_F(GraphicsD3D9Test, FxBlitsLeaveTheWorldMatrixForTheNextDraw)
{
    auto g = picture(solid(4, 4, 0xFFFFFFFFu), 4, 4);
    g->blitAlphaRectFx(0, 0, 4, 4, 10, 10, 45, 1.5f, 1);
    // The turning blit leaves its own world matrix on the device and notes that it did. The next
    // plain draw puts the matrix back first; otherwise the square at (40, 40) would come out
    // turned by 45 degrees and 1.5 times as large.
    EXPECT_TRUE(KGraphicD3D9::worldMatrixChanged());
    g->blitAlphaRect(0, 0, 4, 4, 40, 40);
    EXPECT_FALSE(KGraphicD3D9::worldMatrixChanged());
    EXPECT_EQ(scene.pixel(40, 40), 0xFFFFFFFFu);
    EXPECT_EQ(scene.pixel(43, 43), 0xFFFFFFFFu);
    EXPECT_EQ(scene.pixel(44, 44), 0xFF000000u);
}

TEST_F(GraphicsD3D9Test, NothingToDrawForZeroZoomOrAlphaButStretchStillSubmits)
{
    auto g = picture(solid(4, 4, 0xFFFFFFFFu), 4, 4);
    // The screen alone could not tell a refused blit from a fully transparent one, so the draws
    // are counted.
    scene.record(true);
    g->blitRectFx(0, 0, 4, 4, 10, 10, 0, 0);
    g->blitRectFx(0, 0, 4, 4, 10, 10, 0, -1);
    g->blitRectFxF(0, 0, 4, 4, 10, 10, 30, 0);
    g->blitAlphaRectFx(0, 0, 4, 4, 10, 10, 0, 1, 0);
    g->blitAlphaRectFxF(0, 0, 4, 4, 10, 10, 0, 1, -0.5f);
    g->blitAlphaRectFx(0, 0, 4, 4, 10, 10, 0, 0, 1);
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 0u);
    g->stretchAlphaRectFx(0, 0, 4, 4, 10, 10, 20, 20, 0, 0);
    // The stretch does not test its alpha: it submits one draw whose vertex colours have alpha 0,
    // and blending then leaves the background as it was.
    const auto draws = scene.calls(D3D9Call::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    for (uint32_t c : vertexColours(draws[0]))
        EXPECT_EQ(c, 0x00FFFFFFu);
    scene.record(false);
    EXPECT_EQ(scene.pixel(12, 12), 0xFF000000u);
}

TEST_F(GraphicsD3D9Test, StretchFillsTheDestinationAndTurnsAboutItsCentre)
{
    std::vector<uint32_t> p = solid(2, 2, 0xFF00FF00u);
    p[0] = p[1] = 0xFFFF0000u; // top row red
    auto g = picture(p, 2, 2);
    // Each texel becomes 4 x 2 pixels: red fills rows 10 and 11, green rows 12 and 13. Column 18
    // is the exclusive right edge.
    g->stretchAlphaRectFx(0, 0, 2, 2, 10, 10, 18, 14, 1, 0);
    EXPECT_EQ(scene.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(17, 11), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(17, 13), 0xFF00FF00u);
    EXPECT_EQ(scene.pixel(18, 12), 0xFF000000u);
    scene.clear(0xFF000000u);
    // A half turn: the red row goes to the bottom.
    g->stretchAlphaRectFx(0, 0, 2, 2, 10, 10, 18, 14, 1, 180);
    // The turn is about (14, 12), so the area covered is the same and the rows swap: row 13 is red
    // and row 10 green.
    EXPECT_EQ(scene.pixel(12, 13), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(12, 10), 0xFF00FF00u);
}

TEST_F(GraphicsD3D9Test, WithoutATextureTheRectangleBlitsDrawNothing)
{
    KGraphicD3D9 g;
    // The calls are counted because the screen stays black anyway. Zoom and alpha are 1 where they
    // are asked for, so the absent texture is the only reason left to draw nothing.
    scene.record(true);
    g.blitRect(0, 0, 4, 4, 0, 0);
    g.blitRectF(0, 0, 4, 4, 0, 0);
    g.blitAlphaRect(0, 0, 4, 4, 0, 0);
    g.blitAlphaRectF(0, 0, 4, 4, 0, 0);
    g.blitRectFx(0, 0, 4, 4, 0, 0, 0, 1);
    g.blitRectFxF(0, 0, 4, 4, 0, 0, 0, 1);
    g.blitAlphaRectFx(0, 0, 4, 4, 0, 0, 0, 1, 1);
    g.blitAlphaRectFxF(0, 0, 4, 4, 0, 0, 0, 1, 1);
    g.stretchAlphaRectFx(0, 0, 4, 4, 0, 0, 4, 4, 1, 0);
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 0u);
    scene.record(false);
}

// ---- untextured, quads, polygons and vertex lists ----

TEST_F(GraphicsD3D9Test, UntexturedShapesUseTheirOwnColour)
{
    // No picture is loaded: the shapes below need no texture and draw on an empty surface.
    KGraphicD3D9 g;
    g.setBlitColor(0, 1, 0, 1); // not used by these
    g.fillRect(2, 2, 6, 5, 1, 0, 0, 1);
    EXPECT_EQ(scene.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(5, 4), 0xFFFF0000u);
    // The fill from (2, 2) to (6, 5) covers columns 2 to 5 and rows 2 to 4; its right and bottom
    // edges are exclusive.
    EXPECT_EQ(scene.pixel(6, 4), 0xFF000000u);
    EXPECT_EQ(scene.pixel(5, 5), 0xFF000000u);

    g.fillQuad(20, 2, 28, 2, 28, 10, 20, 10, 0, 0, 1, 1);
    EXPECT_EQ(scene.pixel(20, 2), 0xFF0000FFu);
    EXPECT_EQ(scene.pixel(27, 9), 0xFF0000FFu);
    EXPECT_EQ(scene.pixel(28, 9), 0xFF000000u);

    g.plotPixel(40, 3, 1, 1, 0, 1);
    EXPECT_EQ(scene.pixel(40, 3), 0xFFFFFF00u);
    EXPECT_EQ(scene.pixel(41, 3), 0xFF000000u);

    g.drawLine(2, 20, 12, 20, 1, 1, 1, 1);
    EXPECT_EQ(scene.pixel(2, 20), 0xFFFFFFFFu);
    EXPECT_EQ(scene.pixel(8, 20), 0xFFFFFFFFu);
    EXPECT_EQ(scene.pixel(8, 21), 0xFF000000u);

    // Blended with the surface's factors, whatever the alpha.
    g.fillRect(30, 30, 34, 34, 1, 1, 1, 0.5f);
    // White at alpha 0.5 over black gives a middle grey, where one step is allowed for rounding.
    EXPECT_TRUE(near(scene.pixel(31, 31), 0xFF7F7F7Fu, 1)) << std::hex << scene.pixel(31, 31);
    g.setAlphaMode(KGraphic::kAlphaAdditive);
    g.fillRect(30, 30, 34, 34, 0, 0, 1, 0);
    // In additive mode the source is weighted by its alpha, here 0, so blue adds nothing and the
    // grey from before stays.
    EXPECT_TRUE(near(scene.pixel(31, 31), 0xFF7F7F7Fu, 1));
}

TEST_F(GraphicsD3D9Test, QuadToQuadMapsCornersInOrder)
{
    const auto p = pattern(4, 4);
    auto g = picture(p, 4, 4);
    // The whole picture onto a rectangle twice as wide, mirrored left to right.
    g->blitAlphaQuadToQuad(4, 0, 0, 0, 0, 4, 4, 4, 10, 10, 18, 10, 18, 14, 10, 14);
    // The source corners start at the picture's top right, so the first destination corner shows
    // column 3. Each texel covers two columns: x = 0 and 1 show column 3, x = 6 and 7 show column
    // 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(scene.pixel(10 + x, 10 + y), p[y * 4 + 3 - x / 2]) << x << "," << y;
    EXPECT_EQ(scene.pixel(18, 10), 0xFF000000u);
}

TEST_F(GraphicsD3D9Test, PolygonsOfThreeToEightCornersOnly)
{
    auto g = picture(solid(8, 8, 0xFFFFFFFFu), 8, 8);
    // Both arrays have room for nine corners, so the call with a count of 9 stays inside them even
    // if it were to read them all.
    const float square[] = {0, 0, 8, 0, 8, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const float dest[] = {10, 10, 18, 10, 18, 18, 10, 18, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    scene.record(true);
    g->blitAlphaPolygon(square, dest, 2);
    g->blitAlphaPolygon(square, dest, 9);
    g->blitAlphaPolygon(square, dest, 0);
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 0u);
    g->blitAlphaPolygon(square, dest, 4);
    const auto draws = scene.calls(D3D9Call::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[0], uint32_t(D3D9PrimitiveType::TriangleFan));
    // A fan of n corners is n - 2 triangles: 4 corners give 2.
    EXPECT_EQ(draws[0].args[1], 2u);
    scene.record(false);
    // Polygons are placed half a pixel right of the blits: one column over.
    EXPECT_EQ(scene.pixel(10, 12), 0xFF000000u);
    EXPECT_EQ(scene.pixel(11, 12), 0xFFFFFFFFu);
    EXPECT_EQ(scene.pixel(18, 12), 0xFFFFFFFFu);
    EXPECT_EQ(scene.pixel(19, 12), 0xFF000000u);
}

TEST_F(GraphicsD3D9Test, VertexListsDrawTrianglesAndNeverReadPastTheList)
{
    const auto p = pattern(4, 4);
    auto g = picture(p, 4, 4);
    // Two triangles covering the picture at (30, 30).
    const float points[] = {30, 30, 0, 0, 34, 30, 4, 0, 30, 34, 0, 4, 34, 30, 4, 0, 34, 34, 4, 4, 30, 34, 0, 4};
    // A vertex is four floats: position x and y, then the texel x and y. The arguments after the
    // list are the number of vertices and the number of triangles.
    scene.record(true);
    g->drawVertices(points, 6, 2);
    // More triangles than the list holds: cut to what it has.
    g->drawVertices(points, 3, 5);
    g->drawVertices(points, 2, 1);
    const auto draws = scene.calls(D3D9Call::DrawPrimitiveUP);
    // Three calls, two draws: 3 vertices hold one triangle although five were asked for, and 2
    // vertices hold none, so the last call submits nothing.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[1], 2u);
    EXPECT_EQ(draws[1].args[1], 1u);
    scene.record(false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(scene.pixel(30 + x, 30 + y), p[y * 4 + x]) << x << "," << y;
}

TEST_F(GraphicsD3D9Test, ATriangleListIsOneDrawHereAndAPolygonATriangleByDefault)
{
    const auto p = pattern(4, 4);
    auto g = picture(p, 4, 4);
    // Through the base class both versions can be called: the plain call goes to the Direct3D 9
    // override, the one that names KGraphic to the default.
    KGraphic& surface = *g;
    // Two triangles covering the picture at (30, 30), and a vertex too few
    // for a third.
    const float points[] = {30, 30, 0, 0, 34, 30, 4, 0, 30, 34, 0, 4, 34, 30, 4, 0,
                            34, 34, 4, 4, 30, 34, 0, 4, 30, 30, 0, 0, 34, 30, 4, 0};
    scene.record(true);
    // The result is the number of draws. Eight vertices make two whole triangles, 8 / 3 rounded
    // down, sent together in one list.
    EXPECT_EQ(surface.drawTriangles(points, 8), 1);
    auto draws = scene.calls(D3D9Call::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[0], uint32_t(D3D9PrimitiveType::TriangleList));
    EXPECT_EQ(draws[0].args[1], 2u);
    scene.record(false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(scene.pixel(30 + x, 30 + y), p[y * 4 + x]) << x << "," << y;

    // The default: one three-cornered polygon a triangle, placed as the
    // polygons are (one column over), the spare vertices left out.
    scene.clear(0xFF000000u);
    scene.record(true);
    // Naming the class switches virtual dispatch off, so the base version runs on the same
    // surface; it sends a fan for each triangle and returns 2.
    EXPECT_EQ(surface.KGraphic::drawTriangles(points, 8), 2);
    draws = scene.calls(D3D9Call::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& draw : draws) {
        EXPECT_EQ(draw.args[0], uint32_t(D3D9PrimitiveType::TriangleFan));
        EXPECT_EQ(draw.args[1], 1u);
    }
    scene.record(false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(scene.pixel(31 + x, 30 + y), p[y * 4 + x]) << x << "," << y;
    EXPECT_EQ(scene.pixel(30, 31), 0xFF000000u);
}

// ---- masks ----

class GraphicsD3D9MaskTest : public GraphicsD3D9Test {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it checks that the scene exists before the two pictures are
        // loaded on its device.
        GraphicsD3D9Test::SetUp();
        image = picture(solid(8, 8, 0xFFFF0000u), 8, 8);
        // Opaque left half, transparent right half.
        std::vector<uint32_t> m = solid(8, 8, 0x00FFFFFFu);
        // Both halves of the mask are white and differ in alpha alone, so what is missing on
        // screen was taken away by the mask's alpha.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                m[y * 8 + x] = 0xFFFFFFFFu;
        mask = picture(m, 8, 8);
    }
    void expectLeftHalfDrawn(int left, int top)
    {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(scene.pixel(left + x, top + y), x < 4 ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
    // The mask is bound to the second texture stage for one draw. Were the stage left on, the next
    // ordinary blit would be combined with the mask as well, so its operations must be off and its
    // texture unbound.
    void expectStageOneOff()
    {
        uint32_t colorOp = 0, alphaOp = 0;
        scene.device().getTextureStageState(1, D3D9TextureStageState::ColorOp, colorOp);
        scene.device().getTextureStageState(1, D3D9TextureStageState::AlphaOp, alphaOp);
        EXPECT_EQ(colorOp, uint32_t(D3D9TextureOp::Disable));
        EXPECT_EQ(alphaOp, uint32_t(D3D9TextureOp::Disable));
        EXPECT_FALSE(scene.device().getTexture(1));
    }
    std::unique_ptr<KGraphicD3D9> image, mask;
};

TEST_F(GraphicsD3D9MaskTest, RectangleTakesTheMaskAlpha)
{
    // Source rectangle, mask, mask rectangle and destination follow each other; the two source
    // rectangles need not be alike.
    image->blitRectWithMask(0, 0, 8, 8, mask.get(), 0, 0, 8, 8, 10, 10, 18, 18);
    expectLeftHalfDrawn(10, 10);
    expectStageOneOff();
    // The mask rectangle is sampled on its own: its right half masks all.
    image->blitRectWithMask(0, 0, 8, 8, mask.get(), 4, 0, 8, 8, 30, 10, 38, 18);
    EXPECT_EQ(scene.pixel(31, 12), 0xFF000000u);
    // No mask: nothing.
    image->blitRectWithMask(0, 0, 8, 8, nullptr, 0, 0, 8, 8, 30, 30, 38, 38);
    EXPECT_EQ(scene.pixel(31, 31), 0xFF000000u);
}

TEST_F(GraphicsD3D9MaskTest, PolygonTakesTheMaskAlpha)
{
    const float src[] = {0, 0, 8, 0, 8, 8, 0, 8};
    const float dst[] = {9, 10, 17, 10, 17, 18, 9, 18}; // one column left: polygons sit half a pixel right
    // Picture and mask are both 8 x 8, so the same corner list serves for both.
    image->blitPolygonWithMask(mask.get(), src, src, dst, 4);
    expectLeftHalfDrawn(10, 10);
    expectStageOneOff();
    scene.record(true);
    image->blitPolygonWithMask(mask.get(), src, src, dst, 2);
    image->blitPolygonWithMask(mask.get(), src, src, dst, 9);
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 0u);
    scene.record(false);
}

TEST_F(GraphicsD3D9MaskTest, VerticesWithSecondTextureTakeItsAlpha)
{
    const float points[] = {10, 10, 0, 0, 18, 10, 8, 0, 10, 18, 0, 8, 18, 10, 8, 0, 18, 18, 8, 8, 10, 18, 0, 8};
    // Two numbers a vertex, in the order of the vertices in points, which take four numbers each.
    const float second[] = {0, 0, 8, 0, 0, 8, 8, 0, 8, 8, 0, 8};
    image->drawVerticesWithSecondTexture(mask.get(), second, points, 6, 2);
    expectLeftHalfDrawn(10, 10);
    expectStageOneOff();
}

// ---- render targets ----

TEST_F(GraphicsD3D9Test, RenderTargetSizes)
{
    // Each side goes up to a power of two and is at least 64: 100 x 30 gives 128 x 64, and 65
    // needs 128. The two sides need not be equal here.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{100, 30, 128, 64}, {10, 10, 64, 64}, {300, 65, 512, 128}};
    for (const auto& c : cases) {
        KGraphicD3D9 t;
        ASSERT_TRUE(t.makeRenderTarget(c.w, c.h, true, true, true));
        EXPECT_TRUE(t.isRenderTarget());
        EXPECT_EQ(t.getWidth(), float(c.w));
        EXPECT_EQ(t.getHeight(), float(c.h));
        EXPECT_EQ(t.getTextureWidth(), float(c.tw));
        EXPECT_EQ(t.getTextureHeight(), float(c.th));
        ASSERT_TRUE(t.getDeviceTexture());
        // Direct3D 9 allows render targets in the default pool only; that is why they do not
        // survive a reset, unlike the pictures.
        EXPECT_EQ(t.getDeviceTexture()->pool(), D3D9Pool::Default);
        EXPECT_EQ(t.getDeviceTexture()->usage() & kD3D9UsageRenderTarget, kD3D9UsageRenderTarget);
        EXPECT_FALSE(t.isRenderTargetLost());
    }
}

TEST_F(GraphicsD3D9Test, DrawingIntoATargetAndBack)
{
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(32, 16, true, true, false));
    // White as the window's clear colour shows later whether the target was cleared with it or
    // with transparent black.
    scene.window().setClearColor(1, 1, 1, 1);
    target.beginRenderToTarget();
    // While a target is drawn the window's view takes the target's own size, not that of its 64 x
    // 64 texture; the end puts 64 back.
    EXPECT_EQ(scene.window().getViewWidth(), 32);
    EXPECT_EQ(scene.window().getViewHeight(), 16);
    EXPECT_EQ(scene.window().getClearColor(), 0xFFFFFFFFu); // put back after the clear
    target.fillRect(2, 3, 6, 7, 0, 0, 1, 1);
    target.endRenderToTarget();
    EXPECT_EQ(scene.window().getViewWidth(), 64);

    // The drawing went into the target, not the back buffer.
    EXPECT_EQ(scene.pixel(3, 4), 0xFF000000u);
    // The array is made for the caller, who has to free it with delete[].
    std::unique_ptr<uint32_t[]> pixels(target.readPixels());
    ASSERT_TRUE(pixels);
    // The rows read back are as wide as the texture, 64 here and not 32, so pixel (3, 4) is word 4
    // * 64 + 3 = 259.
    const int tw = static_cast<int>(target.getTextureWidth());
    EXPECT_EQ(pixels[4 * tw + 3], 0xFF0000FFu);
    // Cleared to transparent black on the first begin, not to the window's
    // clear colour.
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[15 * tw + 31], 0u);

    // The target blits like a picture.
    target.blitAlphaRect(0, 0, 32, 16, 20, 20);
    // The target is drawn at (20, 20), so its pixel (3, 4) lands at (23, 24). The rest of it is
    // transparent and leaves the screen black.
    EXPECT_EQ(scene.pixel(23, 24), 0xFF0000FFu);
    EXPECT_EQ(scene.pixel(20, 20), 0xFF000000u);

    // A second begin keeps the contents unless cleared.
    target.beginRenderToTarget();
    target.endRenderToTarget();
    pixels.reset(target.readPixels());
    EXPECT_EQ(pixels[4 * tw + 3], 0xFF0000FFu);
    // Called while the target is not open; after the next begin and end the blue is gone.
    target.clearRenderTarget();
    target.beginRenderToTarget();
    target.endRenderToTarget();
    pixels.reset(target.readPixels());
    EXPECT_EQ(pixels[4 * tw + 3], 0u);
}

// A clip rectangle ended while a target is drawn gives the whole target
// back. The window's drawn size (64 x 64 here) was asked of the device: a
// smaller target refused it and kept the clip's viewport, a larger one took
// it; either way the target's next drawing was squeezed into part of it.
TEST_F(GraphicsD3D9Test, AClipEndedWhileATargetIsDrawnGivesTheWholeTargetBack)
{
    struct Case {
        const char* name;
        int width, height;
        bool clipBeforeBegin; // the window's clip is ended by beginning the target
        bool endByWorldView;
    } cases[] = {
        {"small, clip off", 32, 16, false, false},
        {"small, world view", 32, 16, false, true},
        {"large, clip off", 100, 80, false, false},
        {"large, window clip at begin", 100, 80, true, false},
    };
    for (const Case& c : cases) {
        KGraphicD3D9 target;
        ASSERT_TRUE(target.makeRenderTarget(c.width, c.height, true, true, false));
        if (c.clipBeforeBegin)
            scene.window().setClipRect(true, 4, 4, 8, 8);
        // Beginning a target ends a clip set on the window before, so the target does not start
        // with the window's small viewport.
        target.beginRenderToTarget();
        if (!c.clipBeforeBegin) {
            scene.window().setClipRect(true, 4, 4, 8, 8);
            if (c.endByWorldView)
                scene.window().setWorldView(0, 0, 0, 1, false);
            else
                scene.window().setClipRect(false, 0, 0, 0, 0);
        }
        // Whichever way the clip ended, it must be off and the viewport must be that of the
        // target: 100 x 80 for the large one, though its texture is 128 x 128.
        EXPECT_FALSE(scene.window().isClipActive()) << c.name;
        D3D9Viewport vp{};
        scene.device().getViewport(vp);
        EXPECT_EQ(vp.x, 0u) << c.name;
        EXPECT_EQ(vp.y, 0u) << c.name;
        EXPECT_EQ(vp.width, static_cast<uint32_t>(c.width)) << c.name;
        EXPECT_EQ(vp.height, static_cast<uint32_t>(c.height)) << c.name;
        target.fillRect(0, 0, static_cast<float>(c.width), static_cast<float>(c.height), 0, 1, 0, 1);
        target.endRenderToTarget();
        std::unique_ptr<uint32_t[]> pixels(target.readPixels());
        ASSERT_TRUE(pixels);
        const int tw = static_cast<int>(target.getTextureWidth());
        // First pixel, last pixel and one near the middle, (19, 8) for the small target. With the
        // clip's viewport still in force the fill would not reach the corners.
        const std::pair<int, int> points[] = {{0, 0}, {c.width - 1, c.height - 1}, {c.width / 2 + 3, c.height / 2}};
        for (const auto& [x, y] : points)
            EXPECT_EQ(pixels[y * tw + x], 0xFF00FF00u) << c.name << " at " << x << "," << y;
    }
}

TEST_F(GraphicsD3D9Test, BeginAndEndDoNothingForPictures)
{
    auto g = picture(solid(4, 4, 0xFFFFFFFFu), 4, 4);
    // An ordinary picture must not be made the device's render target. The calls are ignored, and
    // reading its pixels gives null.
    scene.record(true);
    g->beginRenderToTarget();
    g->endRenderToTarget();
    EXPECT_EQ(scene.count(D3D9Call::SetRenderTarget), 0u);
    scene.record(false);
    EXPECT_FALSE(g->isRenderTargetLost());
    EXPECT_EQ(g->readPixels(), nullptr);
}

// Reading a target works for any size (a fixed 256 x 256 copy surface made
// every other size fail).
TEST_F(GraphicsD3D9Test, ReadPixelsOfAnySizeAndFormat)
{
    struct Case {
        int side;
        bool alpha;
    } cases[] = {{512, true}, {256, true}, {64, false}, {100, true}};
    // Sides of 512, 256 and 64 are texture sizes already; 100 is drawn into a texture of 128, so
    // the row length must come from the texture.
    for (const auto& c : cases) {
        KGraphicD3D9 target;
        ASSERT_TRUE(target.makeRenderTarget(c.side, c.side, true, c.alpha, false));
        target.beginRenderToTarget();
        target.fillRect(0, 0, 1, 1, 1, 0, 0, 1);
        target.endRenderToTarget();
        std::unique_ptr<uint32_t[]> pixels(target.readPixels());
        ASSERT_TRUE(pixels) << c.side;
        EXPECT_EQ(pixels[0], 0xFFFF0000u);
        const size_t tw = static_cast<size_t>(target.getTextureWidth());
        // Outside the drawing: transparent black, or opaque black without alpha.
        EXPECT_EQ(pixels[tw * 2 + 2], c.alpha ? 0u : 0xFF000000u);
    }
}

TEST_F(GraphicsD3D9Test, FiveNestedTargetsForgetTheOutermost)
{
    KGraphicD3D9 t[5];
    for (auto& target : t)
        ASSERT_TRUE(target.makeRenderTarget(8, 8, true, true, false));
    // The first begin clears a target to zero, so a first word other than zero means that
    // something was drawn into it.
    auto drawnInto = [](KGraphicD3D9& target) {
        std::unique_ptr<uint32_t[]> p(target.readPixels());
        return p && p[0] != 0;
    };
    for (auto& target : t)
        target.beginRenderToTarget();
    // Each end returns to the one begun before it...
    for (int i = 4; i >= 2; --i) {
        t[i].endRenderToTarget();
        // A fill goes to whatever target the device has at the moment, not to the surface it is
        // called on: after t[4] ends, its white pixel lands in t[3].
        t[i].fillRect(0, 0, 1, 1, 1, 1, 1, 1);
        EXPECT_TRUE(drawnInto(t[i - 1])) << i;
    }
    // ...until the fifth begin's loss: after the second target comes the
    // back buffer, not the first.
    t[1].endRenderToTarget();
    t[1].fillRect(0, 0, 1, 1, 1, 1, 1, 1);
    // Four outer targets are remembered. The fifth begin pushes out the oldest entry, the back
    // buffer's or t[0]'s place in the order, so the end of t[1] finds none left and returns to the
    // back buffer.
    EXPECT_FALSE(drawnInto(t[0]));
    EXPECT_EQ(scene.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(scene.window().getViewWidth(), 64);
}

TEST_F(GraphicsD3D9Test, BeginningATargetForgetsTheCache)
{
    auto g = picture(solid(4, 4, 0xFFFFFFFFu), 4, 4);
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    // Fills the cache with this picture's settings. Without the begin in between, the same blit a
    // second time would send no state at all.
    g->blitAlphaRect(0, 0, 4, 4, 0, 0);
    target.beginRenderToTarget();
    scene.record(true);
    g->blitAlphaRect(0, 0, 4, 4, 0, 0);
    EXPECT_EQ(scene.count(D3D9Call::SetTexture), 1u);
    EXPECT_GE(scene.count(D3D9Call::SetSamplerState), 5u);
    target.endRenderToTarget();
    scene.record(false);
    std::unique_ptr<uint32_t[]> p(target.readPixels());
    ASSERT_TRUE(p);
    // Pixel (3, 3) is the last one of the 4 x 4 blit, which therefore arrived whole in the target.
    EXPECT_EQ(p[static_cast<size_t>(target.getTextureWidth()) * 3 + 3], 0xFFFFFFFFu);
}

TEST_F(GraphicsD3D9Test, ATargetLeftOpenIsEndedAtTheFlip)
{
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    target.beginRenderToTarget();
    // The flip ends the open target itself, logs that the end was missing, and begins the next
    // scene on the back buffer with the window's own view size.
    scene.flip();
    EXPECT_TRUE(logHas("D3D9: missing endRenderToTarget"));
    EXPECT_EQ(scene.window().getViewWidth(), 64);
    EXPECT_TRUE(scene.window().isSceneBegun());
    // The next frame draws into the back buffer again.
    target.fillRect(5, 5, 6, 6, 1, 1, 1, 1);
    EXPECT_EQ(scene.pixel(5, 5), 0xFFFFFFFFu);
}

TEST_F(GraphicsD3D9Test, DeletingAnOpenTargetLeavesTheStack)
{
    auto target = std::make_unique<KGraphicD3D9>();
    ASSERT_TRUE(target->makeRenderTarget(16, 16, true, true, false));
    target->beginRenderToTarget();
    target->endRenderToTarget();
    KGraphicD3D9 other;
    ASSERT_TRUE(other.makeRenderTarget(16, 16, true, true, false));
    // The deleted target is the outer one of the two, so the inner one's end would return to it.
    // Its destructor has to take it out of the stack of open targets.
    target->beginRenderToTarget();
    other.beginRenderToTarget();
    target.reset();
    other.endRenderToTarget(); // would begin the deleted target again
    scene.flip();
    // Nothing is open any more at the flip, so no missing end is logged.
    EXPECT_FALSE(logHas("D3D9: missing endRenderToTarget"));
}

// ---- device loss and video memory ----

TEST_F(GraphicsD3D9Test, TargetsComeBackEmptyAndLostAfterAReset)
{
    auto picture1 = picture(solid(4, 4, 0xFF00FF00u), 4, 4);
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    target.beginRenderToTarget();
    target.fillRect(0, 0, 16, 16, 1, 0, 0, 1);
    target.endRenderToTarget();

    // Blits are skipped from here on. The reset is possible once the device allows it, and the
    // flip carries it out.
    scene.device().loseDevice();
    scene.record(true);
    picture1->blitRect(0, 0, 4, 4, 0, 0); // skipped while lost
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 0u);
    scene.record(false);
    scene.device().allowReset();
    scene.flip();
    ASSERT_FALSE(scene.window().isResetting());

    // The first question answers true and clears the mark, so the second answers false. A caller
    // that needs the answer twice has to keep it.
    EXPECT_TRUE(target.isRenderTargetLost());
    EXPECT_FALSE(target.isRenderTargetLost());
    ASSERT_TRUE(target.getDeviceTexture());
    target.beginRenderToTarget(); // cleared again: it was made anew
    target.endRenderToTarget();
    std::unique_ptr<uint32_t[]> p(target.readPixels());
    ASSERT_TRUE(p);
    // Red was drawn before the loss; zero shows that the new texture was cleared at its first
    // begin and that the old contents did not come back.
    EXPECT_EQ(p[0], 0u);
    // Pictures live in the managed pool and survive.
    picture1->blitRect(0, 0, 4, 4, 0, 0);
    EXPECT_EQ(scene.pixel(1, 1), 0xFF00FF00u);
}

TEST_F(GraphicsD3D9Test, MakingATargetWaitsForALostDevice)
{
    // The device is lost but may be reset at once, so the wait inside makeRenderTarget can end. No
    // flip is needed: the call returns with a working target and the window no longer resetting.
    scene.device().loseDevice();
    scene.device().allowReset();
    KGraphicD3D9 target;
    EXPECT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    EXPECT_TRUE(logHas("D3D9: device lost, waiting for reset"));
    EXPECT_FALSE(scene.window().isResetting());
}

TEST_F(GraphicsD3D9Test, GrabbedBackBufferKeepsItsColoursAndComesBack)
{
    scene.clear(0xFF102030u);
    KGraphicD3D9 pen;
    pen.fillRect(0, 0, 8, 8, 1, 0, 0, 1);
    KGraphicD3D9 grab;
    ASSERT_TRUE(grab.grabBackBuffer(nullptr));
    EXPECT_EQ(grab.getWidth(), 64.0f);
    EXPECT_FALSE(grab.hasAlphaChannel());
    // The screen is made black after the grab, so the red and the dark blue seen below can come
    // only from the grabbed copy.
    scene.clear(0xFF000000u);
    grab.blitRect(0, 0, 64, 64, 0, 0);
    EXPECT_EQ(scene.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(20, 20), 0xFF102030u);
    // The kept copy brings the picture back when the surface is restored.
    grab.freePicture();
    EXPECT_FALSE(grab.getDeviceTexture());
    // The surface was not loaded from a file, so it can be rebuilt only from the pixels kept at
    // the grab.
    grab.restoreSurface();
    scene.clear(0xFF000000u);
    grab.blitRect(0, 0, 64, 64, 0, 0);
    EXPECT_EQ(scene.pixel(2, 2), 0xFFFF0000u);
}

TEST_F(GraphicsD3D9Test, ReadBackBufferRectClipsToTheBuffer)
{
    KGraphicD3D9 pen;
    pen.fillRect(0, 0, 2, 2, 0, 1, 0, 1);
    // A filler value marks the words that the read must leave alone.
    std::vector<uint32_t> out(16, 0x12345678u);
    // The rectangle covers -2 to 1 both ways. Buffer pixel (0, 0) goes to column 2, row 2 of the
    // output; positions outside the buffer are skipped, not moved or zeroed, and the call still
    // succeeds.
    ASSERT_TRUE(pen.readBackBufferRect(-2, -2, 4, 4, out.data()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out[y * 4 + x], (x >= 2 && y >= 2) ? 0xFF00FF00u : 0x12345678u) << x << "," << y;
    std::vector<uint32_t> edge(4, 7);
    // Of this 2 x 2 rectangle only (63, 63) lies in the 64 x 64 buffer, so one word is written and
    // the filler 7 stays in the others.
    ASSERT_TRUE(pen.readBackBufferRect(63, 63, 2, 2, edge.data()));
    EXPECT_EQ(edge[0], 0xFF000000u);
    EXPECT_EQ(edge[1], 7u);
    EXPECT_EQ(edge[3], 7u);
}

TEST_F(GraphicsD3D9Test, FillBlackRectDarkens)
{
    scene.clear(0xFFFFFFFFu);
    scene.record(true);
    // An alpha of 0 or below submits no draw.
    fillBlackRect(0, 0, 8, 8, 1, 1, 1, 0);
    fillBlackRect(0, 0, 8, 8, 1, 1, 1, -1);
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitiveUP), 0u);
    scene.record(false);
    fillBlackRect(0, 0, 8, 8, 1, 0, 0, 0.5f);
    // The colour handed in is red, yet all three channels fall from 255 to about 128: the
    // rectangle is black whatever the colour, and alpha sets how much it darkens.
    EXPECT_TRUE(near(scene.pixel(3, 3), 0xFF808080u, 1)) << std::hex << scene.pixel(3, 3);
    EXPECT_EQ(scene.pixel(9, 9), 0xFFFFFFFFu);
}

class GraphicsD3D9MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }
    // Three pictures of 128 x 128 (64 KiB each) loaded from files.
    void loadPictures()
    {
        folder.write("big.png", encodePng(solid(128, 128, 0xFF808080u), 128, 128));
        // The pictures come from a file, not from pixels, so that a flushed one can be loaded
        // again from its name.
        for (auto& p : pictures) {
            p = std::make_unique<KGraphicD3D9>();
            ASSERT_TRUE(p->loadPicture(folder.data("big.png").c_str(), 0));
        }
    }
    testsupport::ScopedDataFolder folder;
    D3D9Scene scene{64, 64};
    // Declared after the scene and so destroyed before it: the pictures release their textures
    // while the device still exists.
    std::unique_ptr<KGraphicD3D9> pictures[3];
};

TEST_F(GraphicsD3D9MemoryTest, TargetCreatedAfterFlushingTwoTextures)
{
    ASSERT_TRUE(scene.ok());
    loadPictures();
    // The budget is 32 KiB below what is in use and the target needs 64 KiB, so 96 KiB must be
    // freed. One picture gives 64 KiB, which is too little; two give 128.
    scene.device().setVideoMemoryBudget(scene.device().videoMemoryUsed() - 32 * 1024);
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(128, 128, true, true, false));
    EXPECT_TRUE(logHas("D3D9: out of VRAM for render target, size 128x128, pixel format 21, flushing"));
    EXPECT_TRUE(logHas("D3D9: render target created after flushing 2 textures"));
}

TEST_F(GraphicsD3D9MemoryTest, TargetCreatedAfterFlushingOneTexture)
{
    ASSERT_TRUE(scene.ok());
    loadPictures();
    // With 8 KiB to spare the target lacks 56 KiB, and one flushed picture of 64 KiB is enough.
    scene.device().setVideoMemoryBudget(scene.device().videoMemoryUsed() + 8 * 1024);
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(128, 128, true, true, false));
    // The line end belongs to the text looked for; without it the plural would match as well.
    EXPECT_TRUE(logHas("D3D9: render target created after flushing 1 texture\n"));
    // The flushed picture was brought back from its file where it fits.
    int withTexture = 0;
    for (auto& p : pictures)
        withTexture += p->getDeviceTexture() ? 1 : 0;
    // The target takes the place of the flushed picture, so there may be no room to bring that one
    // back. The two that were not flushed must still have their textures.
    EXPECT_GE(withTexture, 2);
}

TEST_F(GraphicsD3D9MemoryTest, TargetThatNeverFitsFails)
{
    ASSERT_TRUE(scene.ok());
    // No pictures are loaded, so there is nothing to flush, and 1 KiB cannot hold a target of 64
    // KiB.
    scene.device().setVideoMemoryBudget(scene.device().videoMemoryUsed() + 1024);
    KGraphicD3D9 target;
    EXPECT_FALSE(target.makeRenderTarget(128, 128, true, true, false));
    EXPECT_TRUE(logHas("D3D9: CreateSurface (render target) returned 0x8876017C after flushing managed textures, "
                       "size 128x128, pixel format 21, ERROR"));
    // After the failure the surface does not pass for a target, so begin and end would do nothing
    // on it.
    EXPECT_FALSE(target.isRenderTarget());
}

// ---- the scene both renderers draw ----

TEST(GraphicsD3D9SceneTest, SharedSceneIsTheSameEveryTime)
{
    const auto first = renderGraphicsTestSceneOnSoftwareDevice();
    ASSERT_EQ(first.size(), size_t(kGraphicsTestSceneWidth) * kGraphicsTestSceneHeight);
    // Drawn a second time from the start; a difference would mean that state from the first run
    // reached the second.
    EXPECT_EQ(renderGraphicsTestSceneOnSoftwareDevice(), first);
    // The picture is stored row by row, so a pixel's place is y * width + x.
    auto at = [&](int x, int y) { return first[static_cast<size_t>(y) * kGraphicsTestSceneWidth + x]; };
    EXPECT_EQ(at(2, 2), 0xFF334C66u);  // background
    EXPECT_EQ(at(4, 4), 0xFFFFFFFFu);  // opaque blit, white texel
    EXPECT_EQ(at(5, 4), 0xFF180860u);  // its neighbour, alpha ignored
    EXPECT_EQ(at(39, 4), 0xFFFF7FFFu); // tinted and flipped: the white texel at the right, green halved
    EXPECT_NE(at(20, 44), at(2, 2));   // the render target's drawing
    EXPECT_EQ(at(110, 86), 0xFF00FFFFu);
}

// ---- the window link ----

TEST(GraphicsD3D9LinkTest, TheWindowGoingAwayTakesTheDeviceObjectsAndTheTextBatch)
{
    const int savedKind = rendererKind;
    rendererKind = 3;
    FakeWindowSystem system;
    // Waiting for the next frame moves this counter forward instead of spending real time. The
    // window keeps references to it, so it is declared before the window and outlives it.
    int clock = 0;
    auto window = std::make_unique<KWindowD3D9>(&system);
    window->setFrameClock([&] { return clock; }, [&](int ms) { clock += ms; });
    // Installed before the game window is created, so that the renderer is bound to the device as
    // soon as there is one.
    installD3D9Graphics(window.get());
    window->setWindowedSize(64, 64);
    ASSERT_TRUE(window->createGameWindow(64, 64, 32, true, "Link"));
    EXPECT_EQ(KGraphicD3D9::boundWindow(), window.get());
    EXPECT_EQ(KGraphicD3D9::boundDevice(), window->getDevice());
    KGraphicD3D9 target, pic;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(pic.loadPictureFromPixels(px, 2, 2, true, true));
    // Not deleted in this test: the window's end deletes the shared text batch and sets the
    // pointer to null.
    textBatch = createBatch();
    ASSERT_NE(textBatch, nullptr);
    ASSERT_TRUE(textBatch->allocate(200));
    // An ordinary batch is treated otherwise than the text batch: the object stays, since it
    // belongs to its owner, and only its device buffer goes.
    KBatchD3D9 other;
    ASSERT_TRUE(other.allocate(10));

    // The surfaces and the batch outlive the window here. They have to let go of their device
    // objects now, because their own destructors run when the device is no longer there.
    window.reset();
    EXPECT_EQ(textBatch, nullptr);
    EXPECT_FALSE(target.getDeviceTexture());
    EXPECT_FALSE(pic.getDeviceTexture());
    EXPECT_FALSE(other.hasDeviceBuffer());
    EXPECT_EQ(KGraphicD3D9::boundWindow(), nullptr);
    EXPECT_EQ(KGraphicD3D9::boundDevice(), nullptr);
    rendererKind = savedKind;
    // The link let go of the deleted window: uninstalling now (the clean-up
    // of a game that made no window of its own) reaches nothing of it.
    installD3D9Graphics(nullptr);
}

TEST(GraphicsD3D9LinkTest, UninstallingLetsGoOfTheWindow)
{
    D3D9Scene scene(32, 32);
    ASSERT_TRUE(scene.ok());
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    // Here the window stays alive and the renderer is taken away: the target loses its texture and
    // the device is no longer bound, as when the window is deleted.
    installD3D9Graphics(nullptr);
    EXPECT_FALSE(target.getDeviceTexture());
    EXPECT_EQ(KGraphicD3D9::boundDevice(), nullptr);
    // The window works on without a renderer.
    scene.flip();
    // The flip got through without a renderer to call and began the next scene.
    EXPECT_TRUE(scene.window().isSceneBegun());
}

} // namespace
