#pragma once

// Helpers for the software display device's tests: a small device with a
// lockable back buffer, textures made from pixel tables, quads of
// pre-transformed vertices, and reading pixels back.

#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace d3d9test {

using namespace platform;

// Position on screen (pixel centres on integers), 1/w, colour, one texture set.
struct TlVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kTlFvf = kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex1;

// Position, colour and two texture sets.
struct Tl2Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u0, v0, u1, v1;
};
constexpr uint32_t kTl2Fvf = kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex2;

inline D3D9PresentParameters presentParameters(uint32_t width, uint32_t height)
{
    D3D9PresentParameters p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferFormat = D3D9Format::X8R8G8B8;
    p.flags = kD3D9PresentFlagLockableBackBuffer;
    return p;
}

// A device of width × height on one rasteriser thread, with the engine's
// usual 2D state: no lighting, culling or depth test, texture × diffuse on
// stage 0, point sampling with clamping.
inline std::unique_ptr<D3D9Device> makeDevice(uint32_t width, uint32_t height, int threads = 1)
{
    D3D9Interface d3d;
    std::unique_ptr<D3D9Device> device;
    EXPECT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(width, height), device),
              kD3D9Ok);
    device->setThreadCount(threads);
    device->setRenderState(D3D9RenderState::Lighting, 0u);
    device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    device->setRenderState(D3D9RenderState::ZEnable, 0u);
    device->setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    for (uint32_t s = 0; s < 2; ++s) {
        device->setSamplerState(s, D3D9SamplerState::AddressU, D3D9TextureAddress::Clamp);
        device->setSamplerState(s, D3D9SamplerState::AddressV, D3D9TextureAddress::Clamp);
    }
    device->setFVF(kTlFvf);
    return device;
}

// A managed texture holding `pixels` (width × height ARGB words, rows packed).
inline std::shared_ptr<D3D9Texture> makeTexture(D3D9Device& device, uint32_t width, uint32_t height,
                                                const std::vector<uint32_t>& pixels,
                                                D3D9Format format = D3D9Format::A8R8G8B8)
{
    std::shared_ptr<D3D9Texture> texture;
    EXPECT_EQ(device.createTexture(width, height, 1, 0, format, D3D9Pool::Managed, texture), kD3D9Ok);
    D3D9LockedRect locked{};
    EXPECT_EQ(texture->lockRect(0, locked, nullptr, 0), kD3D9Ok);
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < width; ++x)
            row[x] = pixels[y * width + x];
    }
    EXPECT_EQ(texture->unlockRect(0), kD3D9Ok);
    return texture;
}

// The rectangle (x0, y0)-(x1, y1) in screen coordinates with texture
// coordinates (u0, v0)-(u1, v1), as a strip: top-left, top-right,
// bottom-left, bottom-right.
inline void drawQuad(D3D9Device& device, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                     float v1, uint32_t color = 0xFFFFFFFFu)
{
    const TlVertex quad[4] = {{x0, y0, 0, 1, color, u0, v0},
                              {x1, y0, 0, 1, color, u1, v0},
                              {x0, y1, 0, 1, color, u0, v1},
                              {x1, y1, 0, 1, color, u1, v1}};
    EXPECT_EQ(device.drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex)), kD3D9Ok);
}

inline std::vector<uint32_t> backBufferPixels(D3D9Device& device)
{
    std::shared_ptr<D3D9Surface> bb;
    EXPECT_EQ(device.getBackBuffer(0, 0, bb), kD3D9Ok);
    std::vector<uint32_t> pixels = device.readSurface(*bb);
    // The back buffer has no alpha channel: only colour is compared.
    for (uint32_t& p : pixels)
        p &= 0x00FFFFFFu;
    return pixels;
}

// An untextured quad in one colour (stage 0 has no texture).
inline void fillQuad(D3D9Device& device, float x0, float y0, float x1, float y1, uint32_t color)
{
    device.setTexture(0, nullptr);
    drawQuad(device, x0, y0, x1, y1, 0, 0, 0, 0, color);
}

// A render-target texture and its surface.
struct RenderTarget {
    std::shared_ptr<D3D9Texture> texture;
    std::shared_ptr<D3D9Surface> surface;
};

inline RenderTarget makeRenderTarget(D3D9Device& device, uint32_t width, uint32_t height,
                                     D3D9Format format = D3D9Format::A8R8G8B8)
{
    RenderTarget rt;
    EXPECT_EQ(device.createTexture(width, height, 1, kD3D9UsageRenderTarget, format, D3D9Pool::Default, rt.texture),
              kD3D9Ok);
    if (rt.texture) {
        EXPECT_EQ(rt.texture->getSurfaceLevel(0, rt.surface), kD3D9Ok);
    }
    return rt;
}

// A render target's pixels read the way the engine reads them: copied into a
// system-memory texture and locked.
inline std::vector<uint32_t> readRenderTarget(D3D9Device& device, const RenderTarget& rt)
{
    D3D9SurfaceDesc desc{};
    rt.surface->getDesc(desc);
    std::shared_ptr<D3D9Texture> copy;
    EXPECT_EQ(device.createTexture(desc.width, desc.height, 1, 0, desc.format, D3D9Pool::SystemMem, copy), kD3D9Ok);
    std::shared_ptr<D3D9Surface> copySurface;
    copy->getSurfaceLevel(0, copySurface);
    EXPECT_EQ(device.getRenderTargetData(rt.surface, copySurface), kD3D9Ok);
    D3D9LockedRect locked{};
    EXPECT_EQ(copySurface->lockRect(locked, nullptr, kD3D9LockReadOnly), kD3D9Ok);
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < desc.height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
        out.insert(out.end(), row, row + desc.width);
    }
    copySurface->unlockRect();
    return out;
}

// The device's arithmetic, written out independently for expected values.
// round(a·b / 255) (never a tie).
inline uint32_t refMul(uint32_t a, uint32_t b)
{
    return (2 * a * b + 255) / 510;
}

inline uint32_t channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 255;
}

// The linear filter's mix of two colours with an 8-bit weight of the second.
inline uint32_t refMix(uint32_t p, uint32_t q, uint32_t f)
{
    uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8)
        r |= ((channel(p, sh) * (256 - f) + channel(q, sh) * f + 128) >> 8) << sh;
    return r;
}

inline uint32_t refModulate(uint32_t a, uint32_t b)
{
    uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8)
        r |= refMul(channel(a, sh), channel(b, sh)) << sh;
    return r;
}

} // namespace d3d9test
