// Cost of the software device's pixel-shader stage: one full-screen
// 1024 x 768 element (alpha-blended, linear filtering), drawn with a ps_2_0
// shader of 20 arithmetic and 2 texture instructions, against the same quad
// through the fixed texture stage, on 1 and 2 rasteriser threads, in one run.
// Goal: the shaded quad within 3x the plain one.

#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Interface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace platform;

// Fields must stay in this order with no gaps: kFvf describes the same layout (position with rhw,
// colour, one texture coordinate pair) and sizeof(Vertex) is the stride given to drawPrimitiveUP.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kFvf = kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex1;
constexpr uint32_t kWidth = 1024, kHeight = 768;

// Values go straight into the token's type field, so they must keep their numbers.
enum Reg : uint32_t { R = 0, V = 1, C = 2, T = 3, OC = 8, S = 10 };

// Builds a destination token. The type is split: its low three bits go to bits 28-30, its next two
// to bits 11-12. So dst(OC, 0), type 8, gives 0x800F0800. The mask has one bit per component, x
// lowest.
uint32_t dst(Reg type, uint32_t n, uint32_t mask = 0xF, bool sat = false)
{
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | n | (mask << 16) | (sat ? 1u << 20 : 0u);
}

// Splits the type as dst does. The swizzle holds two bits per component, x lowest, so 0xE4 keeps
// x, y, z, w in place. A mod of 1 negates: src(C, 7, 0xE4, 1) is 0xA1E40007.
uint32_t src(Reg type, uint32_t n, uint32_t swizzle = 0xE4, uint32_t mod = 0)
{
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | n | (swizzle << 16) | (mod << 24);
}

// Copies a component index into all four swizzle fields: 2 gives 0xAA, which reads z everywhere.
// The index must be 0 to 3, or the fields run into each other.
uint32_t rep(uint32_t c)
{
    return c * 0x55u;
}

std::vector<uint8_t> shaderCode()
{
    std::vector<uint32_t> t{0xFFFF0200u};
    auto ins = [&](uint32_t op, std::initializer_list<uint32_t> p) {
        // The length in bits 24-27 counts the parameter tokens but not this one; an add with three
        // parameters starts with 0x03000002.
        t.push_back(op | (static_cast<uint32_t>(p.size()) << 24));
        t.insert(t.end(), p);
    };
    auto def = [&](uint32_t n, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        t.push_back(81u | (5u << 24));
        t.push_back(dst(C, n));
        for (float f : v) {
            uint32_t b;
            // The token holds the float's bit pattern, so the bits are copied rather than the
            // value converted.
            std::memcpy(&b, &f, 4);
            t.push_back(b);
        }
    };
    def(0, 0.01f, 0.02f, 0, 0);
    def(1, 0.5f, 0.25f, 0.125f, 3.0f);
    def(2, 0.299f, 0.587f, 0.114f, 0);
    def(3, 1.1f, 1.0f, 0.9f, 1);
    def(4, 0.02f, 0.0f, -0.02f, 0);
    def(5, 0, 0, 0, 0);
    def(6, 1, 1, 1, 1);
    def(7, 0.5f, 0.5f, 0.5f, 0.5f);
    def(8, 0.1f, 0.05f, 0.0f, 0);
    def(9, -0.1f, 0, 0, 0);
    def(10, 1, 1, 1, 0.9f);
    t.insert(t.end(), {31u | (2u << 24), 0x80000000u, dst(T, 0)});
    t.insert(t.end(), {31u | (2u << 24), 0x80000000u, dst(V, 0)});
    t.insert(t.end(), {31u | (2u << 24), 0x80000000u | (2u << 27), dst(S, 0)});
    ins(2, {dst(R, 2), src(T, 0), src(C, 0)});                     // 1 add
    ins(66, {dst(R, 0), src(T, 0), src(S, 0)});                    // texld
    // Samples at the coordinate computed in R2, 0.01 and 0.02 away from the first sample: about 5
    // by 10 texels of the 512 x 512 picture.
    ins(66, {dst(R, 1), src(R, 2), src(S, 0)});                    // texld
    ins(18, {dst(R, 0), src(C, 1, rep(0)), src(R, 0), src(R, 1)}); // 2 lrp
    ins(5, {dst(R, 0), src(R, 0), src(V, 0)});                     // 3 mul
    ins(8, {dst(R, 3), src(R, 0), src(C, 2)});                     // 4 dp3
    // Mask 0x7 leaves alpha alone. The weight 0.25 keeps a quarter of the colour and takes three
    // quarters from the grey value in R3.
    ins(18, {dst(R, 0, 0x7), src(C, 1, rep(1)), src(R, 0), src(R, 3)}); // 5 lrp
    ins(4, {dst(R, 0, 0x7), src(R, 0), src(C, 3), src(C, 4)});     // 6 mad
    ins(11, {dst(R, 0), src(R, 0), src(C, 5)});                    // 7 max
    ins(10, {dst(R, 0), src(R, 0), src(C, 6)});                    // 8 min
    ins(5, {dst(R, 4), src(R, 0), src(R, 0)});                     // 9 mul
    ins(4, {dst(R, 0, 0x7), src(R, 4), src(C, 1, rep(2)), src(R, 0)}); // 10 mad
    ins(2, {dst(R, 5), src(R, 0), src(C, 7, 0xE4, 1)});            // 11 add (sub)
    // Chooses per channel: where R0 is at least 0.5 (R5 not negative) it stays, otherwise the
    // second sample in R1 replaces it.
    ins(88, {dst(R, 0, 0x7), src(R, 5), src(R, 0), src(R, 1)});    // 12 cmp
    ins(5, {dst(R, 6, 0x1), src(R, 3, rep(0)), src(C, 1, rep(3))}); // 13 mul
    // Keeps the fraction of three times the grey value: grey 0.5 gives 1.5, then 0.5, and the next
    // mad adds 0.05 to red and 0.025 to green.
    ins(19, {dst(R, 6, 0x2), src(R, 6, rep(0))});                  // 14 frc
    ins(4, {dst(R, 0, 0x7), src(R, 6, rep(1)), src(C, 8), src(R, 0)}); // 15 mad
    // The reciprocal of 1 is 1, so the following mul costs an instruction but leaves the colour as
    // it was.
    ins(6, {dst(R, 6, 0x4), src(C, 6, rep(0))});                   // 16 rcp
    ins(5, {dst(R, 0, 0x7), src(R, 0), src(R, 6, rep(2))});        // 17 mul
    ins(2, {dst(R, 0, 0x8), src(R, 0), src(C, 9, rep(0))});        // 18 add
    // Saturation matters for alpha, which the add before can push below zero: 0.05 becomes -0.05,
    // then -0.045, and is clamped to 0. An alpha of 0.5 ends at 0.36.
    ins(5, {dst(R, 0, 0xF, true), src(R, 0), src(C, 10)});         // 19 mul_sat
    ins(1, {dst(OC, 0), src(R, 0)});                               // 20 mov
    t.push_back(0x0000FFFFu);
    std::vector<uint8_t> bytes(t.size() * 4);
    std::memcpy(bytes.data(), t.data(), bytes.size());
    return bytes;
}

std::shared_ptr<D3D9Texture> makeTexture(D3D9Device& device, uint32_t w, uint32_t h)
{
    std::shared_ptr<D3D9Texture> tex;
    device.createTexture(w, h, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, tex);
    D3D9LockedRect locked{};
    tex->lockRect(0, locked, nullptr, 0);
    uint32_t state = 7;
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stepped by the locked pitch in bytes, which may be larger than w * 4.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // Alpha rises from left to right, at width 512 from 0 through 127 in the middle to
            // 254, so the blend meets many different weights. The colour skips the generator's
            // lowest eight bits, which repeat with short periods.
            row[x] = (((x * 255 / w) & 0xFF) << 24) | (state >> 8 & 0xFFFFFF);
        }
    }
    tex->unlockRect(0);
    return tex;
}

void shadedElement(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const bool shaded = state.range(1) != 0;
    D3D9Interface d3d;
    D3D9PresentParameters params;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    std::unique_ptr<D3D9Device> device;
    if (d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, params, device) != kD3D9Ok) {
        state.SkipWithError("no device");
        return;
    }
    device->setThreadCount(threads);
    device->setRenderState(D3D9RenderState::Lighting, 0u);
    device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    device->setRenderState(D3D9RenderState::ZEnable, 0u);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    device->setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    device->setSamplerState(0, D3D9SamplerState::AddressU, D3D9TextureAddress::Clamp);
    device->setSamplerState(0, D3D9SamplerState::AddressV, D3D9TextureAddress::Clamp);
    device->setSamplerState(0, D3D9SamplerState::MagFilter, D3D9TextureFilter::Linear);
    device->setSamplerState(0, D3D9SamplerState::MinFilter, D3D9TextureFilter::Linear);
    device->setFVF(kFvf);
    device->setTexture(0, makeTexture(*device, 512, 512));
    std::shared_ptr<D3D9PixelShader> shader;
    if (shaded && device->createPixelShader(shaderCode(), shader) != kD3D9Ok) {
        state.SkipWithError(device->shaderError().c_str());
        return;
    }
    // Without the shader argument the pointer is still null here, which selects the fixed texture
    // stage.
    device->setPixelShader(shader);
    const float w = kWidth, h = kHeight;
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift makes the quad's
    // edges meet the pixel edges. The 512 x 512 picture is enlarged 2 times across and 1.5 times
    // down, so linear filtering has neighbouring texels to mix.
    const Vertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                         {w - 0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                         {-0.5f, h - 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                         {w - 0.5f, h - 0.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    for (auto _ : state) {
        device->beginScene();
        device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, q, sizeof(Vertex));
        device->endScene();
        // The flush is inside the timed loop, so drawing it completes counts towards the
        // iteration. Nothing clears the target between iterations; each quad blends over the last
        // result.
        device->flush();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetLabel(shaded ? "ps_2_0 shader, 20 arithmetic + 2 texld" : "plain quad");
}

} // namespace

// Compare rows with equal thread counts to get the shader's cost. Wall time sets the rate, while
// the CPU column covers the whole process, including rasteriser threads.
BENCHMARK(shadedElement)
    ->ArgNames({"threads", "shader"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
