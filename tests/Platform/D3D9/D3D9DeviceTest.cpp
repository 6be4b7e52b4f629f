#include "Platform/D3D9/D3D9Device.h"

#include "D3D9TestSupport.h"

namespace {

using namespace d3d9test;

TEST(D3D9DeviceTest, OneToOneBlitCopiesTexels)
{
    auto device = makeDevice(8, 8);
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 0x0F0A05u);
    auto tex = makeTexture(*device, 4, 4, texels);
    device->setTexture(0, tex);
    ASSERT_EQ(device->beginScene(), kD3D9Ok);
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    drawQuad(*device, 2 - 0.5f, 3 - 0.5f, 6 - 0.5f, 7 - 0.5f, 0, 0, 1, 1);
    ASSERT_EQ(device->endScene(), kD3D9Ok);
    auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t expected = 0;
            if (x >= 2 && x < 6 && y >= 3 && y < 7)
                expected = texels[(y - 3) * 4 + (x - 2)] & 0xFFFFFF;
            EXPECT_EQ(px[y * 8 + x], expected) << x << "," << y;
        }
    }
}

} // namespace
