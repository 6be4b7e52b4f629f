/*
 * Checks how textures and vertex buffers are locked, written, drawn and released. The lock tests
 * probe bounds, pool rules and the pairing of lock and unlock. The DXT tests build blocks with
 * squish, copy them in through a lock, draw one texel per pixel and compare the back buffer with
 * the source colours. The remaining tests cover timing: contents replaced while a draw is queued,
 * and resources still held after their device is gone.
 */
#include "Platform/D3D9/D3D9Resources.h"

#include "D3D9TestSupport.h"

#include <squish.h>

#include <cstring>

namespace {

using namespace d3d9test;

TEST(D3D9ResourcesTest, TextureLockRules)
{
    auto device = makeDevice(2, 2);
    std::shared_ptr<D3D9Texture> managed, plainDefault, dynamic;
    ASSERT_EQ(device->createTexture(8, 4, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, managed), kD3D9Ok);
    ASSERT_EQ(device->createTexture(8, 4, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Default, plainDefault), kD3D9Ok);
    ASSERT_EQ(device->createTexture(8, 4, 1, kD3D9UsageDynamic, D3D9Format::A8R8G8B8, D3D9Pool::Default, dynamic),
              kD3D9Ok);
    D3D9LockedRect whole{}, part{};
    ASSERT_EQ(managed->lockRect(0, whole, nullptr, 0), kD3D9Ok);
    EXPECT_EQ(whole.pitch, 32);
    EXPECT_EQ(managed->lockRect(0, part, nullptr, 0), kD3D9InvalidCall); // already locked
    EXPECT_EQ(managed->unlockRect(0), kD3D9Ok);
    EXPECT_EQ(managed->unlockRect(0), kD3D9InvalidCall);
    // The right and bottom edges are exclusive, so bottom = 4 is still valid on a texture four
    // rows high.
    const D3D9Rect rect{3, 2, 5, 4};
    ASSERT_EQ(managed->lockRect(0, part, &rect, 0), kD3D9Ok);
    // Row 2 at a pitch of 32 plus column 3 at 4 bytes gives 76. The comparison uses the pointer
    // from the first lock, so it also needs the storage to stay in place between locks.
    EXPECT_EQ(static_cast<uint8_t*>(part.bits) - static_cast<uint8_t*>(whole.bits), 2 * 32 + 3 * 4);
    managed->unlockRect(0);
    const D3D9Rect outside{6, 0, 9, 1};
    EXPECT_EQ(managed->lockRect(0, part, &outside, 0), kD3D9InvalidCall);
    // In the default pool only the texture created with the dynamic usage can be locked.
    EXPECT_EQ(plainDefault->lockRect(0, part, nullptr, 0), kD3D9InvalidCall);
    EXPECT_EQ(dynamic->lockRect(0, part, nullptr, kD3D9LockDiscard), kD3D9Ok);
    EXPECT_EQ(managed->lockRect(1, part, nullptr, 0), kD3D9InvalidCall); // one level only
    D3D9SurfaceDesc desc{};
    ASSERT_EQ(managed->getLevelDesc(0, desc), kD3D9Ok);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.format, D3D9Format::A8R8G8B8);
    EXPECT_EQ(desc.pool, D3D9Pool::Managed);
}

// Texels whose colours survive DXT compression exactly (5-6-5 values).
std::vector<uint32_t> exactColours(bool alpha)
{
    const uint32_t palette[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu};
    std::vector<uint32_t> texels(8 * 8);
    // Each 4x4 block holds a single colour: red and green on top, blue and white below. With alpha
    // set, the two right-hand blocks, green and white, become fully transparent.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels[y * 8 + x] = palette[(x / 4 + 2 * (y / 4)) % 4] | (alpha && (x / 4) ? 0x00000000u : 0xFF000000u);
    return texels;
}

std::vector<uint8_t> compress(const std::vector<uint32_t>& texels, int flags)
{
    std::vector<uint8_t> rgba;
    // squish reads bytes in the order R, G, B, A, while the texels are words with alpha on top, so
    // 0xFF0000FF (blue) becomes 00 00 FF FF.
    for (uint32_t t : texels)
        rgba.insert(rgba.end(), {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), uint8_t(t >> 24)});
    std::vector<uint8_t> blocks(squish::GetStorageRequirements(8, 8, flags));
    squish::CompressImage(rgba.data(), 8, 8, blocks.data(), flags);
    return blocks;
}

// The parameter is the compressed format, so each TEST_P below runs once for Dxt1 and once for
// Dxt5.
class D3D9DxtTest : public testing::TestWithParam<D3D9Format> {};

TEST_P(D3D9DxtTest, CompressedTextureIsDecodedForDrawing)
{
    const bool dxt5 = GetParam() == D3D9Format::Dxt5;
    const auto texels = exactColours(dxt5);
    const auto blocks = compress(texels, dxt5 ? squish::kDxt5 : squish::kDxt1);
    auto device = makeDevice(8, 8);
    std::shared_ptr<D3D9Texture> texture;
    ASSERT_EQ(device->createTexture(8, 8, 1, 0, GetParam(), D3D9Pool::Managed, texture), kD3D9Ok);
    D3D9LockedRect locked{};
    ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), kD3D9Ok);
    EXPECT_EQ(locked.pitch, dxt5 ? 32 : 16); // one row of 4x4 blocks
    // One copy is enough because the pitch has no padding: two block rows of 16 or 32 bytes make
    // up the 32 or 64 bytes that squish produced.
    std::memcpy(locked.bits, blocks.data(), blocks.size());
    texture->unlockRect(0);
    // The left edge, 2, falls inside a block; compressed data can only be addressed in whole 4x4
    // blocks.
    const D3D9Rect unaligned{2, 0, 4, 4};
    EXPECT_EQ(texture->lockRect(0, locked, &unaligned, 0), kD3D9InvalidCall);

    device->setTexture(0, texture);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    // The pixels read back carry no alpha, so blending over black is what makes the decoded alpha
    // visible: a transparent texel must leave 0.
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    drawQuad(*device, -0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 1, 1);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int i = 0; i < 64; ++i) {
        const uint32_t expected = (texels[i] >> 24) ? texels[i] & 0xFFFFFFu : 0u;
        EXPECT_EQ(px[i], expected) << "pixel " << i % 8 << "," << i / 8;
    }
}

TEST_P(D3D9DxtTest, RewrittenBlocksAreDecodedAgain)
{
    const bool dxt5 = GetParam() == D3D9Format::Dxt5;
    const int flags = dxt5 ? squish::kDxt5 : squish::kDxt1;
    auto device = makeDevice(8, 8);
    std::shared_ptr<D3D9Texture> texture;
    device->createTexture(8, 8, 1, 0, GetParam(), D3D9Pool::Managed, texture);
    std::shared_ptr<D3D9Surface> level;
    texture->getSurfaceLevel(0, level);
    // Red is drawn before blue is written, so a decoded copy kept from the first round would show
    // up as red in the second. The writes go through the level's surface, not the texture, and
    // must be noticed all the same.
    for (uint32_t colour : {0xFFFF0000u, 0xFF0000FFu}) {
        const auto blocks = compress(std::vector<uint32_t>(64, colour), flags);
        D3D9LockedRect locked{};
        ASSERT_EQ(level->lockRect(locked, nullptr, 0), kD3D9Ok);
        std::memcpy(locked.bits, blocks.data(), blocks.size());
        level->unlockRect();
        device->setTexture(0, texture);
        device->beginScene();
        drawQuad(*device, -0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 1, 1);
        device->endScene();
        // Pixel 27 is x = 3, y = 3; the picture is one flat colour, so a single pixel is enough.
        EXPECT_EQ(backBufferPixels(*device)[27], colour & 0xFFFFFFu);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, D3D9DxtTest, testing::Values(D3D9Format::Dxt1, D3D9Format::Dxt5));

TEST(D3D9ResourcesTest, TextureRewrittenAfterQueuedDrawKeepsTheDrawnPicture)
{
    // A draw is queued with the texture's first contents; locking the texture
    // runs it before the new contents go in.
    auto device = makeDevice(2, 1);
    auto texture = makeTexture(*device, 1, 1, {0xFF00FF00u});
    device->setTexture(0, texture);
    device->beginScene();
    drawQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 1, 1);
    D3D9LockedRect locked{};
    ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), kD3D9Ok);
    *static_cast<uint32_t*>(locked.bits) = 0xFFFF0000u;
    texture->unlockRect(0);
    // Both draws belong to one scene and use the same texture object. If the first ran only at
    // endScene, it would read the new texel and both pixels would be red.
    drawQuad(*device, 0.5f, -0.5f, 1.5f, 0.5f, 0, 0, 1, 1);
    device->endScene();
    EXPECT_EQ(backBufferPixels(*device), (std::vector<uint32_t>{0x00FF00u, 0xFF0000u}));
}

TEST(D3D9ResourcesTest, VertexBufferLockBounds)
{
    auto device = makeDevice(2, 2);
    std::shared_ptr<D3D9VertexBuffer> vb;
    ASSERT_EQ(device->createVertexBuffer(64, kD3D9UsageWriteOnly, kTlFvf, D3D9Pool::Default, vb), kD3D9Ok);
    void* data = nullptr;
    // The range would end at 60 + 8 = 68, past the 64 bytes of the buffer.
    EXPECT_EQ(vb->lock(60, 8, &data, 0), kD3D9InvalidCall);
    // A size of 0 is accepted, and the pointer still starts at the given offset.
    ASSERT_EQ(vb->lock(16, 0, &data, kD3D9LockNoOverwrite), kD3D9Ok);
    EXPECT_EQ(static_cast<const uint8_t*>(data) - vb->data(), 16);
    EXPECT_EQ(vb->lock(0, 0, &data, 0), kD3D9InvalidCall); // already locked
    EXPECT_EQ(vb->unlock(), kD3D9Ok);
    EXPECT_EQ(vb->unlock(), kD3D9InvalidCall);
    EXPECT_EQ(vb->length(), 64u);
    EXPECT_EQ(device->createVertexBuffer(0, 0, kTlFvf, D3D9Pool::Default, vb), kD3D9InvalidCall);
}

TEST(D3D9ResourcesTest, ResourcesOutliveTheirDevice)
{
    std::shared_ptr<D3D9Texture> texture;
    std::shared_ptr<D3D9VertexBuffer> vb;
    {
        // The device lives only in this block, while the texture and the vertex buffer are held
        // outside it. The texture is also bound and drawn with, so the device has used it before
        // it goes away.
        auto device = makeDevice(2, 2, 2);
        texture = makeTexture(*device, 2, 2, {1, 2, 3, 4});
        device->createVertexBuffer(32, 0, kTlFvf, D3D9Pool::Managed, vb);
        device->setTexture(0, texture);
        device->beginScene();
        drawQuad(*device, -0.5f, -0.5f, 1.5f, 1.5f, 0, 0, 1, 1);
        device->endScene();
    }
    D3D9LockedRect locked{};
    // Locking must work without a device to turn to. Index 3 is the last texel, since two 4-byte
    // texels fill a row without padding.
    ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), kD3D9Ok);
    EXPECT_EQ(static_cast<uint32_t*>(locked.bits)[3], 4u);
    texture->unlockRect(0);
    // The last references go after the device, so releasing a resource must not reach back into
    // it.
    texture.reset();
    vb.reset();
}

} // namespace
