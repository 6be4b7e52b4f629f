/*
 * Checks the adapter-level object that answers format and capability queries and creates devices.
 * A test sets its D3D9Interface up through setters or caps(), queries it, and then creates a
 * device to see that the same limits reach it. Settings are made before createDevice, so a device
 * is expected to carry what the interface held at that point. Refusals are checked by result code,
 * and in places followed by a call that succeeds, which shows that a failure leaves the interface
 * usable.
 */
#include "Platform/D3D9/D3D9Interface.h"

#include "D3D9TestSupport.h"

namespace {

using namespace d3d9test;

TEST(D3D9InterfaceTest, OnlySdkVersion32)
{
    EXPECT_NE(createD3D9Interface(32), nullptr);
    EXPECT_EQ(createD3D9Interface(31), nullptr);
}

TEST(D3D9InterfaceTest, DisplayModeAndFormats)
{
    D3D9Interface d3d;
    d3d.setDisplayMode({1920, 1080, 75, D3D9Format::X8R8G8B8});
    D3D9DisplayMode mode{};
    ASSERT_EQ(d3d.getAdapterDisplayMode(0, mode), kD3D9Ok);
    EXPECT_EQ(mode.width, 1920u);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_EQ(d3d.getAdapterDisplayMode(1, mode), kD3D9InvalidCall);

    EXPECT_EQ(d3d.checkDeviceType(0, D3D9Format::X8R8G8B8, D3D9Format::X8R8G8B8, false), kD3D9Ok);
    // A 32-bit display mode does not accept a 16-bit back buffer; the pair above, with equal
    // formats, passes.
    EXPECT_NE(d3d.checkDeviceType(0, D3D9Format::X8R8G8B8, D3D9Format::R5G6B5, false), kD3D9Ok);

    const auto tex = D3D9ResourceType::Texture;
    for (D3D9Format f : {D3D9Format::X8R8G8B8, D3D9Format::A8R8G8B8, D3D9Format::Dxt1, D3D9Format::Dxt5})
        EXPECT_EQ(d3d.checkDeviceFormat(0, D3D9Format::X8R8G8B8, 0, tex, f), kD3D9Ok);
    EXPECT_EQ(d3d.checkDeviceFormat(0, D3D9Format::X8R8G8B8, kD3D9UsageRenderTarget, tex, D3D9Format::A8R8G8B8),
              kD3D9Ok);
    // Dxt5 passed as a plain texture in the loop above, so it is the render target usage that gets
    // it refused here.
    EXPECT_NE(d3d.checkDeviceFormat(0, D3D9Format::X8R8G8B8, kD3D9UsageRenderTarget, tex, D3D9Format::Dxt5), kD3D9Ok);
    EXPECT_NE(d3d.checkDeviceFormat(0, D3D9Format::X8R8G8B8, 0, tex, D3D9Format::R5G6B5), kD3D9Ok);

    // Dxt1 was accepted earlier in this test, so the refusals below come from this call, first in
    // the query and then in createTexture on a device made afterwards.
    d3d.setFormatSupport(D3D9Format::Dxt1, false, false);
    EXPECT_NE(d3d.checkDeviceFormat(0, D3D9Format::X8R8G8B8, 0, tex, D3D9Format::Dxt1), kD3D9Ok);
    std::unique_ptr<D3D9Device> device;
    ASSERT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(4, 4), device), kD3D9Ok);
    std::shared_ptr<D3D9Texture> texture;
    EXPECT_EQ(device->createTexture(4, 4, 1, 0, D3D9Format::Dxt1, D3D9Pool::Managed, texture), kD3D9InvalidCall);
}

TEST(D3D9InterfaceTest, HardwareVertexProcessingFallsBackToSoftware)
{
    D3D9Interface d3d;
    d3d.setHardwareVertexProcessingFails(true);
    std::unique_ptr<D3D9Device> device;
    EXPECT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing | kD3D9CreateMultithreaded,
                               presentParameters(4, 4), device),
              kD3D9NotAvailable);
    // A failed creation must leave the pointer null, since the same variable is passed to the
    // retry.
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(d3d.createDevice(0, kD3D9CreateSoftwareVertexProcessing, presentParameters(4, 4), device), kD3D9Ok);
    D3D9CreationParameters params{};
    device->getCreationParameters(params);
    // Exact equality: none of the flags from the refused attempt may remain.
    EXPECT_EQ(params.behaviorFlags, kD3D9CreateSoftwareVertexProcessing);
}

TEST(D3D9InterfaceTest, CreationFailures)
{
    D3D9Interface d3d;
    std::unique_ptr<D3D9Device> device;
    d3d.queueCreateDeviceFailure(kD3D9OutOfVideoMemory);
    EXPECT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(4, 4), device),
              kD3D9OutOfVideoMemory);
    // The queued failure is used up by one call: this one fails for its zero width with a
    // different code, and the last call of the test succeeds.
    EXPECT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(0, 4), device),
              kD3D9InvalidCall);
    D3D9PresentParameters odd = presentParameters(4, 4);
    odd.backBufferFormat = D3D9Format::Dxt1;
    EXPECT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, odd, device), kD3D9InvalidCall);
    // Behaviour flags of 0 choose no kind of vertex processing, which is refused even though the
    // sizes and format are valid.
    EXPECT_EQ(d3d.createDevice(0, 0, presentParameters(4, 4), device), kD3D9InvalidCall);
    EXPECT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(4, 4), device), kD3D9Ok);
}

TEST(D3D9InterfaceTest, CapabilitiesLimitTextures)
{
    D3D9Interface d3d;
    d3d.caps().maxTextureWidth = 256;
    d3d.caps().maxTextureHeight = 256;
    d3d.caps().squareTexturesOnly = true;
    D3D9Caps caps{};
    d3d.getDeviceCaps(0, caps);
    EXPECT_EQ(caps.maxTextureWidth, 256u);
    std::unique_ptr<D3D9Device> device;
    ASSERT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(4, 4), device), kD3D9Ok);
    device->getDeviceCaps(caps);
    EXPECT_TRUE(caps.squareTexturesOnly);
    std::shared_ptr<D3D9Texture> texture;
    // Square, so only the 256 limit can refuse it.
    EXPECT_EQ(device->createTexture(512, 512, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, texture),
              kD3D9InvalidCall);
    // Within both limits, so only the square rule can refuse it.
    EXPECT_EQ(device->createTexture(256, 128, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, texture),
              kD3D9InvalidCall);
    // The limit itself is still allowed.
    EXPECT_EQ(device->createTexture(256, 256, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, texture), kD3D9Ok);
}

} // namespace
