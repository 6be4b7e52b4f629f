// The software device's pixel-shader stage: ps_2_0 byte code and compiled
// HLSL drawn on a small render target, against values worked out by hand.

#include "Platform/D3D9/D3D9Device.h"

#include "D3D9TestSupport.h"
#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace {

using namespace d3d9test;

// ---- a small assembler for ps_2_0 tokens -------------------------------------

enum Reg : uint32_t { R = 0, V = 1, C = 2, T = 3, OC = 8, S = 10 };
constexpr uint32_t kXYZW = 0xE4, kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF, kWZYX = 0x1B;

uint32_t op(uint32_t code, uint32_t params, uint32_t control = 0)
{
    return code | (control << 16) | (params << 24);
}

uint32_t dst(Reg type, uint32_t n, uint32_t mask = 0xF, bool sat = false)
{
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | n | (mask << 16) | (sat ? 1u << 20 : 0u);
}

uint32_t src(Reg type, uint32_t n, uint32_t swizzle = kXYZW, uint32_t mod = 0)
{
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | n | (swizzle << 16) | (mod << 24);
}

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

struct Asm {
    std::vector<uint32_t> t{0xFFFF0200u};
    // Sources c0-c5 read r6-r11 instead (see perPixelConstants).
    bool constantsInTemps = false;

    Asm& def(uint32_t n, float x, float y, float z, float w)
    {
        t.insert(t.end(), {op(81, 5), dst(C, n), bits(x), bits(y), bits(z), bits(w)});
        return *this;
    }
    Asm& dclSampler(uint32_t n)
    {
        t.insert(t.end(), {op(31, 2), 0x80000000u | (2u << 27), dst(S, n)});
        return *this;
    }
    Asm& dcl(Reg type, uint32_t n)
    {
        t.insert(t.end(), {op(31, 2), 0x80000000u, dst(type, n)});
        return *this;
    }
    Asm& ins(uint32_t code, std::initializer_list<uint32_t> params, uint32_t control = 0)
    {
        t.push_back(op(code, static_cast<uint32_t>(params.size()), control));
        for (const uint32_t* p = params.begin(); p != params.end(); ++p) {
            const bool constant = ((*p >> 28) & 7u) == C && ((*p >> 8) & 0x18u) == 0 && (*p & 0x7FFu) <= 5;
            t.push_back(constantsInTemps && p != params.begin() && constant ? (*p & ~0x700007FFu) | (6 + (*p & 0x7FFu))
                                                                              : *p);
        }
        return *this;
    }
    // r6-r11 = c0-c5 · v0, with a white v0: the same numbers, but per pixel,
    // so that the program's steps run over the pixels rather than once per
    // draw.
    Asm& perPixelConstants()
    {
        dcl(V, 0);
        for (uint32_t n = 0; n <= 5; ++n)
            ins(5, {dst(R, 6 + n), src(C, n), src(V, 0)});
        constantsInTemps = true;
        return *this;
    }
    std::vector<uint8_t> bytes(bool end = true) const
    {
        std::vector<uint32_t> w = t;
        if (end)
            w.push_back(0x0000FFFFu);
        std::vector<uint8_t> b(w.size() * 4);
        std::memcpy(b.data(), w.data(), b.size());
        return b;
    }
};

// Opcodes used below.
enum : uint32_t {
    MOV = 1, ADD = 2, SUB = 3, MAD = 4, MUL = 5, RCP = 6, RSQ = 7, DP3 = 8, DP4 = 9, MIN = 10, MAX = 11,
    EXP = 14, LOG = 15, LRP = 18, FRC = 19, M3X3 = 23, POW = 32, ABS = 35, NRM = 36, REP = 38, TEXKILL = 65,
    TEX = 66, CMP = 88, DP2ADD = 90, DSX = 91,
};

// ---- drawing -------------------------------------------------------------------

// A device drawing into a 4 x 1 A8R8G8B8 render target.
struct Stage {
    std::unique_ptr<D3D9Device> device = makeDevice(4, 4);
    RenderTarget rt = makeRenderTarget(*device, 4, 1);

    Stage() { device->setRenderTarget(0, rt.surface); }

    D3D9Result make(const std::vector<uint8_t>& code, std::shared_ptr<D3D9PixelShader>& shader)
    {
        return device->createPixelShader(code, shader);
    }

    void constant(uint32_t reg, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        device->setPixelShaderConstantF(reg, v, 1);
    }

    // Draws the quad over the 4 pixels with texture coordinates u0..u1 along
    // x (v fixed) and one vertex colour; returns the pixels.
    std::vector<uint32_t> draw(const std::shared_ptr<D3D9PixelShader>& shader, uint32_t color = 0xFFFFFFFFu,
                               float u0 = 0, float u1 = 1, float v = 0.25f)
    {
        device->setPixelShader(shader);
        device->beginScene();
        device->clear(0, nullptr, kD3D9ClearTarget, 0x00000000u, 1.0f, 0);
        drawQuad(*device, -0.5f, -0.5f, 3.5f, 0.5f, u0, v, u1, v, color);
        device->endScene();
        return readRenderTarget(*device, rt);
    }
};

// A float channel as the stage stores it.
uint32_t byteOf(double x)
{
    x = x > 0 ? (x < 1 ? x : 1) : 0;
    return static_cast<uint32_t>(x * 255.0 + 0.5);
}

uint32_t argb(double r, double g, double b, double a)
{
    return (byteOf(a) << 24) | (byteOf(r) << 16) | (byteOf(g) << 8) | byteOf(b);
}

// ---- arithmetic, swizzles, write masks, saturate ------------------------------

struct ArithmeticCase {
    const char* name;
    std::function<void(Asm&)> body; // leaves the colour in r0
    uint32_t expected;
};

TEST(D3D9PixelShaderTest, ArithmeticMatchesHandValues)
{
    // Constants shared by every case.
    const auto prelude = [](Asm& a) {
        a.def(0, 0.25f, 0.5f, 0.75f, 1.0f)
            .def(1, 0.5f, 0.25f, 0.125f, 0.0f)
            .def(2, 0.125f, 0.125f, 0.125f, 0.5f)
            .def(3, -1.0f, 0.0f, 2.0f, -0.25f)
            .def(4, 4.0f, 0.5f, 8.0f, 0.0f)
            .def(5, std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.5f, 3.0f)
            .def(6, 0.0f, 0.0f, 0.0f, 0.0f)
            .def(7, 1.0f, 1.0f, 1.0f, 1.0f);
    };
    const ArithmeticCase cases[] = {
        {"add", [](Asm& a) { a.ins(ADD, {dst(R, 0), src(C, 0), src(C, 1)}); }, argb(0.75, 0.75, 0.875, 1)},
        {"sub", [](Asm& a) { a.ins(SUB, {dst(R, 0), src(C, 0), src(C, 2)}); }, argb(0.125, 0.375, 0.625, 0.5)},
        {"mul", [](Asm& a) { a.ins(MUL, {dst(R, 0), src(C, 0), src(C, 1)}); }, argb(0.125, 0.125, 0.09375, 0)},
        {"mad", [](Asm& a) { a.ins(MAD, {dst(R, 0), src(C, 0), src(C, 1), src(C, 2)}); },
         argb(0.25, 0.25, 0.21875, 0.5)},
        // 0.25·0.5 + 0.5·0.25 + 0.75·0.125 = 0.34375 in every channel.
        {"dp3", [](Asm& a) { a.ins(DP3, {dst(R, 0), src(C, 0), src(C, 1)}); }, argb(0.34375, 0.34375, 0.34375, 0.34375)},
        {"dp4", [](Asm& a) { a.ins(DP4, {dst(R, 0), src(C, 0), src(C, 2)}); }, argb(0.6875, 0.6875, 0.6875, 0.6875)},
        {"dp2add", [](Asm& a) { a.ins(DP2ADD, {dst(R, 0), src(C, 0), src(C, 1), src(C, 2, kWWWW)}); },
         argb(0.75, 0.75, 0.75, 0.75)},
        // cmp: c3 >= 0 ? c0 : c1 per channel (-1, 0, 2, -0.25).
        {"cmp", [](Asm& a) { a.ins(CMP, {dst(R, 0), src(C, 3), src(C, 0), src(C, 1)}); }, argb(0.5, 0.5, 0.75, 0)},
        // lrp: c1·(c0 − c2) + c2.
        {"lrp", [](Asm& a) { a.ins(LRP, {dst(R, 0), src(C, 1), src(C, 0), src(C, 2)}); },
         argb(0.1875, 0.21875, 0.203125, 0.5)},
        {"min max", [](Asm& a) {
             a.ins(MIN, {dst(R, 1), src(C, 0), src(C, 1)}).ins(MAX, {dst(R, 0), src(R, 1), src(C, 2)});
         }, argb(0.25, 0.25, 0.125, 0.5)},
        // Scalar operations on replicated channels: 1/4, 1/sqrt(4), 2^-1, log2(8)/4, 0.5^2 (via pow).
        {"scalar", [](Asm& a) {
             a.ins(RCP, {dst(R, 0, 0x1), src(C, 4, kXXXX)})
                 .ins(RSQ, {dst(R, 0, 0x2), src(C, 4, kXXXX)})
                 .ins(EXP, {dst(R, 0, 0x4), src(C, 3, kXXXX)})
                 .ins(LOG, {dst(R, 1, 0x1), src(C, 4, kZZZZ)})
                 .ins(MUL, {dst(R, 0, 0x8), src(R, 1, kXXXX), src(C, 2, kXXXX)});
         }, argb(0.25, 0.5, 0.5, 0.375)},
        {"pow frc abs", [](Asm& a) {
             a.ins(POW, {dst(R, 0, 0x1), src(C, 4, kYYYY), src(C, 3, kZZZZ)})
                 .ins(ADD, {dst(R, 1), src(C, 0), src(C, 4)})
                 .ins(FRC, {dst(R, 0, 0x2), src(R, 1, kYYYY)})
                 .ins(ABS, {dst(R, 0, 0xC), src(C, 3, kWWWW)});
         }, argb(0.25, 0.0, 0.25, 0.25)},
        // Swizzles: c0.wzyx, a replicate and a negated source.
        {"swizzle", [](Asm& a) { a.ins(MOV, {dst(R, 0), src(C, 0, kWZYX)}); }, argb(1, 0.75, 0.5, 0.25)},
        {"replicate", [](Asm& a) { a.ins(MOV, {dst(R, 0), src(C, 0, kYYYY)}); }, argb(0.5, 0.5, 0.5, 0.5)},
        {"negate", [](Asm& a) { a.ins(ADD, {dst(R, 0), src(C, 0), src(C, 2, kXYZW, 1)}); },
         argb(0.125, 0.375, 0.625, 0.5)},
        // Write masks: only x and z of c1 land on c0.
        {"write mask", [](Asm& a) { a.ins(MOV, {dst(R, 0), src(C, 0)}).ins(MOV, {dst(R, 0, 0x5), src(C, 1)}); },
         argb(0.5, 0.5, 0.125, 1)},
        // Saturate clamps the intermediate: (2·c0 clamped)·0.5 and (c3 clamped) + 0.125.
        {"saturate", [](Asm& a) {
             a.ins(ADD, {dst(R, 0, 0xF, true), src(C, 0), src(C, 0)})
                 .ins(MUL, {dst(R, 0, 0x3), src(R, 0), src(C, 4, kYYYY)})
                 .ins(MOV, {dst(R, 1, 0xF, true), src(C, 3)})
                 .ins(ADD, {dst(R, 0, 0xC), src(R, 1), src(C, 2, kXXXX)});
         }, argb(0.25, 0.5, 1.0, 0.125)},
        // min(max(x, 0), 1), x·1 and a·1 + b give exactly saturate(x), x and a + b, NaN and −0 included.
        {"clamp", [](Asm& a) {
             a.ins(MAX, {dst(R, 1), src(C, 5), src(C, 6)}).ins(MIN, {dst(R, 0), src(R, 1), src(C, 7)});
         }, argb(0, 0, 0.5, 1)},
        {"times one", [](Asm& a) { a.ins(MUL, {dst(R, 0, 0xF, true), src(C, 5), src(C, 7)}); }, argb(0, 0, 0.5, 1)},
        {"mad by one", [](Asm& a) { a.ins(MAD, {dst(R, 0), src(C, 0), src(C, 7), src(C, 1)}); },
         argb(0.75, 0.75, 0.875, 1)},
        // m3x3 with c0..c2 as rows: (c4 · c0, c4 · c1, c4 · c2) of (4, 0.5, 8).
        {"m3x3", [](Asm& a) {
             a.ins(MOV, {dst(R, 1), src(C, 4)})
                 .ins(MUL, {dst(R, 1), src(R, 1), src(C, 2, kXXXX)})
                 .ins(M3X3, {dst(R, 0, 0x7), src(R, 1), src(C, 0)})
                 .ins(MOV, {dst(R, 0, 0x8), src(C, 0, kWWWW)});
         }, argb(0.90625, 0.390625, 0.1953125, 1)},
    };
    // Each case twice: on constants (worked out once per draw) and on the
    // same numbers per pixel.
    for (bool perPixel : {false, true}) {
        for (const ArithmeticCase& c : cases) {
            Asm a;
            prelude(a);
            if (perPixel)
                a.perPixelConstants();
            c.body(a);
            a.constantsInTemps = false;
            a.ins(MOV, {dst(OC, 0), src(R, 0)});
            Stage stage;
            std::shared_ptr<D3D9PixelShader> shader;
            ASSERT_EQ(stage.make(a.bytes(), shader), kD3D9Ok) << c.name << ": " << stage.device->shaderError();
            const auto px = stage.draw(shader);
            for (uint32_t p : px)
                EXPECT_EQ(p, c.expected) << c.name << (perPixel ? " per pixel" : "") << std::hex << " got " << p
                                         << " want " << c.expected;
        }
    }
}

TEST(D3D9PixelShaderTest, InputsAndConstantsOfTheDevice)
{
    // oC0 = v0 · c5 + t0.xyxy (constants set on the device, colour and
    // coordinates interpolated).
    Asm a;
    a.dcl(V, 0).dcl(T, 0);
    a.ins(MAD, {dst(R, 0), src(V, 0), src(C, 5), src(T, 0, 0x44)}).ins(MOV, {dst(OC, 0), src(R, 0)});
    Stage stage;
    std::shared_ptr<D3D9PixelShader> shader;
    ASSERT_EQ(stage.make(a.bytes(), shader), kD3D9Ok) << stage.device->shaderError();
    stage.constant(5, 0.5f, 1.0f, 0.0f, 1.0f);
    // Colour 0x80FF4000: r = 1, g = 64/255, b = 0, a = 128/255; u across the
    // pixels 0.125, 0.375, 0.625, 0.875 (quad u 0..1), v = 0.25.
    const auto px = stage.draw(shader, 0x80FF4000u);
    for (int x = 0; x < 4; ++x) {
        const double u = 0.125 + 0.25 * x;
        EXPECT_EQ(px[x], argb(0.5 + u, 64.0 / 255 + 0.25, u, 128.0 / 255 + 0.25)) << x;
    }
    // A new constant changes the next draw.
    stage.constant(5, 0, 0, 0, 0);
    EXPECT_EQ(stage.draw(shader, 0x80FF4000u)[0], argb(0.125, 0.25, 0.125, 0.25));
}

// ---- texld with each filter and address mode -------------------------------------

// What the sampler gives at texture coordinate u (row 0 of a 4 × 2 texture),
// worked out from the Direct3D rules: texel centres at +0.5, 1/256 steps.
uint32_t referenceSample(const std::vector<uint32_t>& row, double u, bool linear, D3D9TextureAddress mode)
{
    const int w = 4;
    auto address = [&](int i) {
        switch (mode) {
        case D3D9TextureAddress::Wrap:
            return ((i % w) + w) % w;
        case D3D9TextureAddress::Mirror: {
            int m = ((i % (2 * w)) + 2 * w) % (2 * w);
            return m < w ? m : 2 * w - 1 - m;
        }
        default:
            return i < 0 ? 0 : (i >= w ? w - 1 : i);
        }
    };
    const double s = std::floor((u * w - 0.5) * 256 + 0.5) / 256;
    if (!linear)
        return row[address(static_cast<int>(std::floor(s + 0.5)))];
    const int i = static_cast<int>(std::floor(s));
    const uint32_t f = static_cast<uint32_t>((s - i) * 256);
    return refMix(row[address(i)], row[address(i + 1)], f);
}

TEST(D3D9PixelShaderTest, TexldReadsTheSamplerWithItsFilterAndAddressMode)
{
    const std::vector<uint32_t> texels = {0xFF102030u, 0x80405060u, 0x40708090u, 0xC0A0B0C0u,
                                          0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    const std::vector<uint32_t> row(texels.begin(), texels.begin() + 4);
    Asm a;
    a.dcl(T, 0).dclSampler(0);
    a.ins(TEX, {dst(R, 0), src(T, 0), src(S, 0)}).ins(MOV, {dst(OC, 0), src(R, 0)});
    for (bool linear : {false, true}) {
        for (D3D9TextureAddress mode :
             {D3D9TextureAddress::Wrap, D3D9TextureAddress::Clamp, D3D9TextureAddress::Mirror}) {
            Stage stage;
            std::shared_ptr<D3D9PixelShader> shader;
            ASSERT_EQ(stage.make(a.bytes(), shader), kD3D9Ok) << stage.device->shaderError();
            stage.device->setTexture(0, makeTexture(*stage.device, 4, 2, texels));
            const auto filter = linear ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
            stage.device->setSamplerState(0, D3D9SamplerState::MagFilter, filter);
            stage.device->setSamplerState(0, D3D9SamplerState::MinFilter, filter);
            stage.device->setSamplerState(0, D3D9SamplerState::AddressU, mode);
            // u runs -0.5..1.5: pixel centres at -0.25, 0.25, 0.75, 1.25 reach
            // past both edges; v = 0.25 is row 0's centre.
            const auto px = stage.draw(shader, 0xFFFFFFFFu, -0.5f, 1.5f, 0.25f);
            for (int x = 0; x < 4; ++x) {
                const double u = -0.25 + 0.5 * x;
                EXPECT_EQ(px[x], referenceSample(row, u, linear, mode))
                    << "linear " << linear << " mode " << static_cast<int>(mode) << " pixel " << x << std::hex
                    << " got " << px[x];
            }
        }
    }
}

// Where a chunk's texture coordinates stay on one texture row, the stage
// samples through its own row sampler: it must give the fixed stage's texels
// bit for bit, magnified and minified, inside the texture and past both
// edges (clamped or wrapped), on textures one and two texels wide, at NaN
// and wholly negative coordinates, with and without an alpha channel, over spans
// of many lengths, on the plain and the optimised loops.
TEST(D3D9PixelShaderTest, TexldAlongATextureRowGivesTheFixedStagesTexels)
{
    Asm a;
    a.dcl(T, 0).dclSampler(0);
    a.ins(TEX, {dst(R, 0), src(T, 0), src(S, 0)}).ins(MOV, {dst(OC, 0), src(R, 0)});
    std::vector<uint32_t> texels(37 * 3);
    uint32_t seed = 3;
    for (uint32_t& t : texels) {
        seed = seed * 1664525u + 1013904223u;
        t = seed;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // u at the left and right ends of the quad; {0.014, 0.985} keeps every
    // pixel's pair of columns just inside the 37-texel texture.
    const float ranges[][2] = {{0.0f, 1.0f},     {-0.3f, 1.4f}, {0.1f, 0.35f},  {-2.0f, 5.0f}, {0.9f, 0.1f},
                               {0.014f, 0.985f}, {0.5f, 0.5f},  {-3.0f, -1.5f}, {nan, nan}};
    const uint32_t sizes[][2] = {{37, 3}, {2, 1}, {1, 1}};
    for (bool optimised : {false, true}) {
        for (bool linear : {false, true}) {
            for (D3D9Format format : {D3D9Format::A8R8G8B8, D3D9Format::X8R8G8B8}) {
                for (const auto& size : sizes) {
                    for (D3D9TextureAddress mode : {D3D9TextureAddress::Clamp, D3D9TextureAddress::Wrap}) {
                        auto device = makeDevice(4, 4);
                        device->setOptimisedSpans(optimised);
                        RenderTarget rt = makeRenderTarget(*device, 300, 3);
                        device->setRenderTarget(0, rt.surface);
                        std::vector<uint32_t> own(texels.begin(), texels.begin() + size[0] * size[1]);
                        device->setTexture(0, makeTexture(*device, size[0], size[1], own, format));
                        const auto filter = linear ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
                        device->setSamplerState(0, D3D9SamplerState::MagFilter, filter);
                        device->setSamplerState(0, D3D9SamplerState::MinFilter, filter);
                        device->setSamplerState(0, D3D9SamplerState::AddressU, mode);
                        device->setSamplerState(0, D3D9SamplerState::AddressV, mode);
                        std::shared_ptr<D3D9PixelShader> shader;
                        ASSERT_EQ(device->createPixelShader(a.bytes(), shader), kD3D9Ok) << device->shaderError();
                        for (const auto& range : ranges) {
                            auto draw = [&](const std::shared_ptr<D3D9PixelShader>& with) {
                                device->setPixelShader(with);
                                device->beginScene();
                                device->clear(0, nullptr, kD3D9ClearTarget, 0u, 1.0f, 0);
                                // Level texture rows: v is the same at every
                                // vertex (0.4 of the rows; 1.2 wraps to row 0
                                // or clamps to the last).
                                const float v = mode == D3D9TextureAddress::Wrap ? 1.2f : 0.4f;
                                drawQuad(*device, -0.5f, -0.5f, 299.5f, 2.5f, range[0], v, range[1], v);
                                device->endScene();
                                return readRenderTarget(*device, rt);
                            };
                            EXPECT_EQ(draw(shader), draw(nullptr))
                                << "optimised " << optimised << " linear " << linear << " format "
                                << static_cast<int>(format) << " size " << size[0] << "x" << size[1] << " mode "
                                << static_cast<int>(mode) << " u " << range[0] << ".." << range[1];
                        }
                    }
                }
            }
        }
    }
}

// Packing the output colour saturates it; where every output channel's last
// step already saturated (or read a texture or the vertex colour) that is
// skipped. Either way the pixels must be those of the same program without
// the saturation, for numbers inside and outside 0..1, infinities, NaN and
// negative zero, with a white and a tinted vertex colour.
TEST(D3D9PixelShaderTest, SaturatedOutputsGiveThePixelsOfUnsaturatedOnes)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float sets[][2][4] = {{{0.5f, 0.25f, 1.0f, 0.75f}, {0.1f, 0.2f, 0.0f, 0.25f}},
                                {{3.0f, -2.0f, 1.5f, -0.5f}, {-0.5f, 0.9f, 0.2f, 1.2f}},
                                {{inf, -inf, nan, 0.0f}, {0.0f, 0.5f, 0.5f, -0.0f}},
                                {{-0.0f, 1.0f, 2.0f, nan}, {-0.0f, -0.0f, 1.0f, 0.5f}}};
    // r0 = t0.x · c0 + c1 (saturated or not), times v0 when `tinted`.
    auto program = [](bool saturate, bool tinted) {
        Asm a;
        a.dcl(T, 0).dcl(V, 0);
        a.ins(MAD, {dst(R, 0, 0xF, saturate && !tinted), src(T, 0, kXXXX), src(C, 0), src(C, 1)});
        if (tinted)
            a.ins(MUL, {dst(R, 0, 0xF, saturate), src(R, 0), src(V, 0)});
        a.ins(MOV, {dst(OC, 0), src(R, 0)});
        return a.bytes();
    };
    for (bool tinted : {false, true}) {
        for (uint32_t colour : {0xFFFFFFFFu, 0x80FF4020u}) {
            Stage stage;
            std::shared_ptr<D3D9PixelShader> saturated, plain;
            ASSERT_EQ(stage.make(program(true, tinted), saturated), kD3D9Ok) << stage.device->shaderError();
            ASSERT_EQ(stage.make(program(false, tinted), plain), kD3D9Ok) << stage.device->shaderError();
            for (const auto& set : sets) {
                stage.constant(0, set[0][0], set[0][1], set[0][2], set[0][3]);
                stage.constant(1, set[1][0], set[1][1], set[1][2], set[1][3]);
                EXPECT_EQ(stage.draw(saturated, colour, -1.0f, 2.0f), stage.draw(plain, colour, -1.0f, 2.0f))
                    << "tinted " << tinted << " colour " << std::hex << colour << " c0.x " << set[0][0];
            }
        }
    }
}

// An untinted element's v0 is opaque white, and steps on a program's own
// numbers are worked out when it is made; neither may change a bit against
// the same program given the same numbers through constants (infinities,
// NaN and negative zero included).
TEST(D3D9PixelShaderTest, WhiteColourAndStepsOnLiteralsGiveTheBitsOfConstants)
{
    const float k0[4] = {2.0f, -1.0f, 0.5f, 1.0f}, k3[4] = {1e30f, 3.0f, 0.0f, -0.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    auto program = [&](bool literals) {
        Asm a;
        if (literals)
            a.def(0, k0[0], k0[1], k0[2], k0[3]).def(3, k3[0], k3[1], k3[2], k3[3]);
        a.dcl(T, 0).dcl(V, 0).dclSampler(0);
        a.ins(TEX, {dst(R, 0), src(T, 0), src(S, 0)});
        a.ins(RCP, {dst(R, 1, 0x1), src(C, 0, kXXXX)});                                       // 0.5
        a.ins(MAD, {dst(R, 1, 0x2), src(C, 0, kYYYY), src(C, 0, kZZZZ), src(C, 0, kWWWW)});  // 0.5
        a.ins(CMP, {dst(R, 1, 0x4), src(C, 0, kYYYY), src(C, 0, kZZZZ), src(C, 0, kWWWW)});  // 1
        a.ins(MUL, {dst(R, 2, 0x1), src(C, 3, kXXXX), src(C, 3, kXXXX)});                    // inf
        a.ins(MUL, {dst(R, 2, 0x2), src(R, 2, kXXXX), src(C, 3, kZZZZ)});                    // NaN
        a.ins(MAX, {dst(R, 2, 0x4), src(R, 2, kYYYY), src(C, 0, kZZZZ)});                    // 0.5
        a.ins(MIN, {dst(R, 2, 0x8), src(C, 3, kWWWW), src(C, 3, kZZZZ)});                    // 0
        a.ins(LRP, {dst(R, 3, 0x1), src(C, 0, kZZZZ), src(C, 0, kXXXX), src(C, 0, kYYYY)});  // 0.5
        a.ins(MUL, {dst(R, 0), src(R, 0), literals ? src(V, 0) : src(C, 4)});
        a.ins(MAD, {dst(R, 0), src(R, 0), src(R, 1, kXXXX), src(R, 1, kYYYY)});
        a.ins(MUL, {dst(R, 0, 0x7), src(R, 0), src(R, 1, kZZZZ)});
        a.ins(ADD, {dst(R, 0, 0x1), src(R, 0), src(R, 2, kZZZZ)});
        a.ins(ADD, {dst(R, 0, 0x2), src(R, 0), src(R, 2, kWWWW)});
        a.ins(MUL, {dst(R, 0, 0x4), src(R, 0), src(R, 3, kXXXX)});
        a.ins(ADD, {dst(R, 0, 0x8, true), src(R, 0), src(R, 2, kXXXX)});
        a.ins(MOV, {dst(OC, 0), src(R, 0)});
        return a.bytes();
    };
    std::vector<uint32_t> texels(16 * 2);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint32_t>(i * 0x0A0B0C0Du);
    for (bool optimised : {false, true}) {
        auto device = makeDevice(4, 4);
        device->setOptimisedSpans(optimised);
        RenderTarget rt = makeRenderTarget(*device, 200, 2);
        device->setRenderTarget(0, rt.surface);
        device->setTexture(0, makeTexture(*device, 16, 2, texels));
        device->setPixelShaderConstantF(0, k0, 1);
        device->setPixelShaderConstantF(3, k3, 1);
        device->setPixelShaderConstantF(4, white, 1);
        std::vector<uint32_t> pictures[2];
        for (bool literals : {true, false}) {
            std::shared_ptr<D3D9PixelShader> shader;
            ASSERT_EQ(device->createPixelShader(program(literals), shader), kD3D9Ok) << device->shaderError();
            device->setPixelShader(shader);
            device->beginScene();
            device->clear(0, nullptr, kD3D9ClearTarget, 0u, 1.0f, 0);
            drawQuad(*device, -0.5f, -0.5f, 199.5f, 1.5f, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
            device->endScene();
            pictures[literals] = readRenderTarget(*device, rt);
        }
        EXPECT_EQ(pictures[1], pictures[0]) << "optimised " << optimised;
        EXPECT_NE(std::count(pictures[1].begin(), pictures[1].end(), pictures[1][0]),
                  static_cast<long>(pictures[1].size()));
    }
}

TEST(D3D9PixelShaderTest, EmptySamplerReadsOpaqueBlackAndTexkillDiscards)
{
    // texkill of t0 - 0.5: pixels with u < 0.5 keep the cleared colour.
    Asm a;
    a.def(0, 0.5f, 0.5f, 0.5f, 0.5f).dcl(T, 0).dclSampler(1);
    a.ins(SUB, {dst(R, 1), src(T, 0, kXXXX), src(C, 0)})
        .ins(TEXKILL, {dst(R, 1)})
        .ins(TEX, {dst(R, 0), src(T, 0), src(S, 1)})
        .ins(MOV, {dst(OC, 0), src(R, 0)});
    Stage stage;
    std::shared_ptr<D3D9PixelShader> shader;
    ASSERT_EQ(stage.make(a.bytes(), shader), kD3D9Ok) << stage.device->shaderError();
    const auto px = stage.draw(shader);
    EXPECT_EQ(px, (std::vector<uint32_t>{0, 0, 0xFF000000u, 0xFF000000u}));
}

// ---- refusals ------------------------------------------------------------------------

TEST(D3D9PixelShaderTest, ByteCodeOutsidePs20IsRefusedAtLoad)
{
    const auto out = [](Asm& a) { a.ins(MOV, {dst(OC, 0), src(R, 0)}); };
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* message;
    };
    auto program = [&](std::function<void(Asm&)> body, bool end = true) {
        Asm a;
        body(a);
        return a.bytes(end);
    };
    std::vector<uint8_t> vertex = program([](Asm& a) { a.def(0, 1, 1, 1, 1); });
    vertex[0] = 0x00;
    vertex[1] = 0x02;
    vertex[2] = 0xFE; // vs_2_0
    const Case cases[] = {
        {"version", vertex, "is not ps_2_0"},
        {"no end", program([&](Asm& a) { a.def(0, 1, 1, 1, 1).ins(MOV, {dst(OC, 0), src(C, 0)}); }, false),
         "no end token"},
        {"unwritten temp", program(out), "reads r0.x before it is written"},
        {"partly written temp",
         program([&](Asm& a) { a.def(0, 1, 1, 1, 1).ins(MOV, {dst(R, 0, 0x7), src(C, 0)}); out(a); }),
         "reads r0.w before it is written"},
        {"temp out of range",
         program([&](Asm& a) { a.def(0, 1, 1, 1, 1).ins(MOV, {dst(R, 12), src(C, 0)}); }), "r12 does not exist"},
        {"constant out of range", program([&](Asm& a) { a.ins(MOV, {dst(OC, 0), src(C, 40)}); }),
         "c40 does not exist"},
        {"undeclared input", program([&](Asm& a) { a.ins(MOV, {dst(OC, 0), src(T, 0)}); }), "not declared"},
        {"undeclared sampler", program([&](Asm& a) {
             a.dcl(T, 0).ins(TEX, {dst(R, 0), src(T, 0), src(S, 0)});
             out(a);
         }),
         "not declared"},
        {"third sampler", program([&](Asm& a) { a.dclSampler(2); }), "the device has 2 samplers"},
        {"loop", program([&](Asm& a) { a.ins(REP, {src(C, 0)}); }), "instruction 38 is not allowed"},
        {"derivative", program([&](Asm& a) { a.ins(DSX, {dst(R, 0), src(C, 0)}); }), "instruction 91 is not allowed"},
        {"relative address", program([&](Asm& a) { a.ins(MOV, {dst(OC, 0), src(C, 0) | 0x2000u}); }),
         "relative addressing"},
        {"colour not written", program([&](Asm& a) { a.def(0, 1, 1, 1, 1).ins(MOV, {dst(OC, 0, 0x7), src(C, 0)}); }),
         "not written in full"},
        {"runs past the end", {0x00, 0x02, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x02}, "past the end"},
        {"comment past the end", {0x00, 0x02, 0xFF, 0xFF, 0xFE, 0xFF, 0x09, 0x00}, "past the end"},
        {"odd size", {0x00, 0x02, 0xFF, 0xFF, 0xFF}, "32-bit words"},
    };
    Stage stage;
    for (const Case& c : cases) {
        std::shared_ptr<D3D9PixelShader> shader;
        EXPECT_EQ(stage.make(c.code, shader), kD3D9InvalidCall) << c.name;
        EXPECT_EQ(shader, nullptr) << c.name;
        EXPECT_NE(stage.device->shaderError().find(c.message), std::string::npos)
            << c.name << ": " << stage.device->shaderError();
    }
}

TEST(D3D9PixelShaderTest, ADeviceWithoutShaderSupportMakesNone)
{
    D3D9Interface d3d;
    d3d.caps().pixelShaderVersion = 0;
    std::unique_ptr<D3D9Device> device;
    ASSERT_EQ(d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, presentParameters(2, 2), device), kD3D9Ok);
    std::shared_ptr<D3D9PixelShader> shader;
    Asm a;
    a.def(0, 1, 1, 1, 1).ins(MOV, {dst(OC, 0), src(C, 0)});
    EXPECT_EQ(device->createPixelShader(a.bytes(), shader), kD3D9NotAvailable);
    EXPECT_EQ(shader, nullptr);
}

// ---- HLSL through the compiler ------------------------------------------------------

std::shared_ptr<D3D9PixelShader> compiled(D3D9Device& device, const std::string& hlsl)
{
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_TRUE(compileShaderSource(hlsl, "test.psh", "main", "ps_2_0", code, errors)) << errors;
    std::shared_ptr<D3D9PixelShader> shader;
    EXPECT_EQ(device.createPixelShader(code, shader), kD3D9Ok) << device.shaderError();
    return shader;
}

TEST(D3D9PixelShaderTest, HlslShaderDrawsWithBranchesConstantsAndDiscard)
{
    const char* hlsl = R"(
sampler2D tex : register(s0);
float4 tint : register(c2);
float fade;
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR
{
    float4 c = tex2D(tex, uv) * col;
    if (c.r > 0.5)
        c.g = 1;
    else
        c.b = saturate(c.b * 4);
    clip(uv.x - 0.25);
    return lerp(c, tint, fade);
}
)";
    for (int threads : {1, 2}) {
        Stage stage;
        stage.device->setThreadCount(threads);
        auto shader = compiled(*stage.device, hlsl);
        ASSERT_NE(shader, nullptr);
        const std::vector<uint32_t> texels = {0xFF804020u, 0xFF204080u, 0x80FF0000u, 0xFF000010u};
        stage.device->setTexture(0, makeTexture(*stage.device, 4, 1, texels));
        stage.constant(2, 0, 0, 1, 1); // tint
        stage.constant(0, 0.5f, 0, 0, 0); // fade: the first free register
        const auto px = stage.draw(shader, 0xFFFFFFFFu, 0, 1, 0.5f);
        auto expect = [&](uint32_t t) {
            double r = ((t >> 16) & 255) / 255.0, g = ((t >> 8) & 255) / 255.0, b = (t & 255) / 255.0,
                   a = (t >> 24) / 255.0;
            if (r > 0.5)
                g = 1;
            else
                b = std::min(1.0, b * 4);
            return argb(r * 0.5, g * 0.5, b * 0.5 + 0.5, a * 0.5 + 0.5);
        };
        EXPECT_EQ(px[0], 0u) << "discarded (u = 0.125)";
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(px[x], expect(texels[x])) << threads << " threads, pixel " << x << std::hex << " got " << px[x];
    }
}

// The compiler runs in a process of its own. Started while other threads
// allocate (rasteriser workers start and stop, sound and video threads run),
// it must still finish: a copy of this process could inherit a lock one of
// them held and wait on it for ever.
TEST(D3D9PixelShaderTest, HlslCompilesWhileOtherThreadsAllocate)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int k = 0; k < 3; ++k) {
        busy.emplace_back([&stop] {
            while (!stop.load()) {
                std::vector<std::vector<uint8_t>> blocks;
                for (int i = 0; i < 64; ++i)
                    blocks.emplace_back(static_cast<size_t>(64 + i * 97));
            }
        });
    }
    for (int round = 0; round < 4; ++round) {
        std::vector<uint8_t> code;
        std::string errors;
        EXPECT_TRUE(compileShaderSource("float4 k; float4 main(float2 uv : TEXCOORD0) : COLOR { return k * uv.x; }",
                                        "busy.psh", "main", "ps_2_0", code, errors))
            << "round " << round << ": " << errors;
        EXPECT_FALSE(code.empty());
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
}

TEST(D3D9PixelShaderTest, HlslOutsidePs20IsRefusedWithTheReason)
{
    struct Case {
        const char* name;
        const char* hlsl;
        const char* message; // in the compiler's errors or the device's
        bool compiles;
    } cases[] = {
        {"syntax", "float4 main() : COLOR { return undefinedThing; }", "undefinedThing", false},
        {"loop",
         "float n; float4 main(float2 uv : TEXCOORD0) : COLOR { float4 c = 0; for (int i = 0; i < n; ++i) c += 0.1; "
         "return c; }",
         "loops are not allowed", true},
        {"derivative", "float4 main(float2 uv : TEXCOORD0) : COLOR { return ddx(uv).xyxy; }", "derivatives", true},
        {"position input", "float4 main(float2 p : VPOS) : COLOR { return p.xyxy; }", "not supported", true},
        {"third sampler",
         "sampler2D s : register(s3); float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv); }",
         "samplers", true},
    };
    Stage stage;
    for (const Case& c : cases) {
        std::vector<uint8_t> code;
        std::string errors;
        const bool ok = compileShaderSource(c.hlsl, "bad.psh", "main", "ps_2_0", code, errors);
        EXPECT_EQ(ok, c.compiles) << c.name << ": " << errors;
        if (!ok) {
            EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
            continue;
        }
        std::shared_ptr<D3D9PixelShader> shader;
        EXPECT_EQ(stage.make(code, shader), kD3D9InvalidCall) << c.name;
        EXPECT_NE(stage.device->shaderError().find(c.message), std::string::npos)
            << c.name << ": " << stage.device->shaderError();
    }
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_FALSE(compileShaderSource("float4 main() : COLOR { return 1; }", "a.psh", "main", "ps_3_0", code, errors));
    EXPECT_NE(errors.find("ps_3_0"), std::string::npos);
    // A NUL inside the text (which the compiler itself would read past).
    const std::string withNul("float4 main() : COLOR { return 1; }\0float4 x;", 45);
    EXPECT_FALSE(compileShaderSource(withNul, "nul.psh", "main", "ps_2_0", code, errors));
    EXPECT_NE(errors.find("NUL"), std::string::npos);
    // An entry point whose parameter list is broken crashes the compiler
    // itself: the shader is refused and the program goes on.
    const char* crashing = "struct PSOUT { float4 c : COLOR0; };\n"
                           "PSOUT main(float: uv : TEXCOORD0, float2 uv2 : TEXCOORD1)\n"
                           "{ PSOUT o; o.c = 1; return o; }\n";
    EXPECT_FALSE(compileShaderSource(crashing, "crash.psh", "main", "ps_2_0", code, errors));
    EXPECT_TRUE(code.empty());
    EXPECT_NE(errors.find("crash.psh"), std::string::npos) << errors;
    // The next shader compiles as before.
    EXPECT_TRUE(compileShaderSource("float4 main() : COLOR { return 1; }", "ok.psh", "main", "ps_2_0", code, errors))
        << errors;
    EXPECT_FALSE(code.empty());
}

TEST(D3D9PixelShaderTest, ResetDropsTheBoundShaderAndItsState)
{
    Stage stage;
    Asm a;
    a.def(0, 1, 0, 0, 1).ins(MOV, {dst(OC, 0), src(C, 0)});
    std::shared_ptr<D3D9PixelShader> shader;
    ASSERT_EQ(stage.make(a.bytes(), shader), kD3D9Ok);
    stage.device->setPixelShader(shader);
    stage.device->setRecording(true);
    stage.device->setPixelShader(nullptr);
    ASSERT_EQ(stage.device->records().size(), 1u);
    EXPECT_EQ(stage.device->records()[0].text(), "SetPixelShader(0)");
    stage.device->setPixelShader(shader);
    stage.rt = {};
    ASSERT_EQ(stage.device->reset(presentParameters(4, 4)), kD3D9Ok);
    EXPECT_EQ(stage.device->getPixelShader(), nullptr);
}

} // namespace
