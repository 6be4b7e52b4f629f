#include "Platform/D3D9/D3D9Internal.h"

#include "D3D9TestSupport.h"

#include <cmath>

namespace {

using namespace d3d9test;

// The same scene through the plain pixel loops and the optimised ones
// (AVX2 when the processor has it) must give the same bits.
std::vector<uint32_t> scene(bool optimised)
{
    auto device = makeDevice(128, 64);
    device->setOptimisedSpans(optimised);
    device->setFVF(kTl2Fvf);
    std::vector<uint32_t> a(32 * 32), b(16 * 16);
    uint32_t seed = 5;
    for (uint32_t& t : a) {
        seed = seed * 1664525u + 1013904223u;
        t = seed;
    }
    for (uint32_t& t : b) {
        seed = seed * 1664525u + 1013904223u;
        t = seed | 0x00FFFFFFu;
    }
    device->setTexture(0, makeTexture(*device, 32, 32, a));
    device->setTexture(1, makeTexture(*device, 16, 16, b));
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF102030u, 1.0f, 0);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    for (int pass = 0; pass < 24; ++pass) {
        const bool twoStages = pass % 4 == 3;
        device->setTextureStageState(1, D3D9TextureStageState::ColorOp,
                                     twoStages ? D3D9TextureOp::SelectArg1 : D3D9TextureOp::Disable);
        device->setTextureStageState(1, D3D9TextureStageState::ColorArg1, kD3D9TaCurrent);
        device->setTextureStageState(1, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
        device->setRenderState(D3D9RenderState::SrcBlend, 1u + pass % 11);
        device->setRenderState(D3D9RenderState::DestBlend, 1u + (pass * 7) % 11);
        const auto filter = pass % 2 ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
        for (uint32_t s = 0; s < 2; ++s) {
            device->setSamplerState(s, D3D9SamplerState::MagFilter, filter);
            device->setSamplerState(s, D3D9SamplerState::MinFilter, filter);
            device->setSamplerState(s, D3D9SamplerState::AddressU, 1u + (pass / 3) % 3);
        }
        const float x = static_cast<float>((pass * 29) % 100), y = static_cast<float>((pass * 13) % 50);
        const float turn = (pass % 3 == 0) ? 0.0f : pass * 0.3f;
        const float c = std::cos(turn) * 30, s = std::sin(turn) * 30;
        const uint32_t colour = (pass % 5 == 0) ? 0xFFFFFFFFu : 0x80C0E0FFu + pass * 0x01020304u;
        const Tl2Vertex quad[4] = {{x, y, 0, 1, colour, 0, 0, 0, 0},
                                   {x + c, y + s, 0, 1, 0xFFFFFFFFu, 1.3f, 0, 1, 0},
                                   {x - s, y + c, 0, 1, colour, 0, 1.3f, 0, 1},
                                   {x + c - s, y + s + c, 0, 1, 0x20FFFFFFu, 1.3f, 1.3f, 1, 1}};
        device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(Tl2Vertex));
    }
    device->endScene();
    return backBufferPixels(*device);
}

TEST(D3D9SpanAvx2Test, PlainAndOptimisedLoopsAgree)
{
    RecordProperty("avx2", platform::d3d9detail::haveAvx2() ? "yes" : "no");
    EXPECT_EQ(scene(true), scene(false));
}

} // namespace
