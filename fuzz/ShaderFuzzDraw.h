#pragma once

// Shared by the pixel-shader fuzz targets: a small software device with a
// texture on each sampler, on which an accepted shader draws one quad with
// every filter and address mode it can meet.

#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Interface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace shaderfuzz {

using namespace platform;

inline D3D9Device& device()
{
    static std::unique_ptr<D3D9Device> d = [] {
        D3D9Interface d3d;
        D3D9PresentParameters p;
        p.backBufferWidth = 8;
        p.backBufferHeight = 8;
        std::unique_ptr<D3D9Device> out;
        d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, p, out);
        out->setRenderState(D3D9RenderState::Lighting, 0u);
        out->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
        out->setFVF(kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex2);
        for (uint32_t s = 0; s < 2; ++s) {
            std::shared_ptr<D3D9Texture> t;
            out->createTexture(3 + s, 2, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, t);
            out->setTexture(s, t);
        }
        return out;
    }();
    return *d;
}

// Draws a quad through the shader made from `code` (when the device takes it).
inline void drawWith(const std::vector<uint8_t>& code)
{
    D3D9Device& d = device();
    std::shared_ptr<D3D9PixelShader> shader;
    if (d.createPixelShader(code, shader) != kD3D9Ok)
        return;
    struct V {
        float x, y, z, rhw;
        uint32_t c;
        float u0, v0, u1, v1;
    };
    const V q[4] = {{-0.5f, -0.5f, 0, 1, 0x80FF2040u, -2, -1, 0, 0},
                    {7.5f, -0.5f, 0, 0.5f, 0xFF00FF00u, 3, -1, 1, 0},
                    {-0.5f, 7.5f, 0, 1, 0x00FFFFFFu, -2, 2.5f, 0, 1},
                    {7.5f, 7.5f, 0, 2, 0xFF000000u, 3, 2.5f, 1, 1}};
    const float constants[4] = {0.5f, -1.0f, 1e30f, 0.0f};
    d.setPixelShaderConstantF(0, constants, 1);
    d.setPixelShader(shader);
    d.beginScene();
    for (uint32_t mode = 1; mode <= 3; ++mode) {
        d.setSamplerState(0, D3D9SamplerState::AddressU, mode);
        d.setSamplerState(1, D3D9SamplerState::MagFilter, mode == 2 ? 2u : 1u);
        d.drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, q, sizeof(V));
    }
    d.endScene();
    d.flush();
    d.setPixelShader(nullptr);
}

} // namespace shaderfuzz
