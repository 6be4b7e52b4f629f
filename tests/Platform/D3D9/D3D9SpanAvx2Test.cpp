#include "Platform/D3D9/D3D9Internal.h"
#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include "D3D9TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

using namespace d3d9test;

// The pixel loops a scene is drawn with: the plain ones, the AVX2 ones (when
// the processor has AVX2) and the widest (AVX-512 when it has that).
enum class SpanLoopsUnderTest { Plain, Avx2, Widest };

void useSpanLoops(D3D9Device& device, SpanLoopsUnderTest loops)
{
    device.setOptimisedSpans(loops != SpanLoopsUnderTest::Plain, loops == SpanLoopsUnderTest::Widest);
}

// The same scene through the plain pixel loops and the optimised ones
// must give the same bits.
std::vector<uint32_t> scene(SpanLoopsUnderTest loops)
{
    auto device = makeDevice(128, 64);
    useSpanLoops(*device, loops);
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
    // The loops a processor lacks fall back to narrower ones: say which of
    // them these comparisons ran.
    const bool avx2 = platform::d3d9detail::haveAvx2(), avx512 = platform::d3d9detail::haveAvx512();
    RecordProperty("avx2", avx2 ? "yes" : "no");
    RecordProperty("avx512", avx512 ? "yes" : "no");
    std::printf("The pixel loops compared with the plain ones: AVX2 %s, AVX-512 %s\n",
                avx2 ? "ran" : "not run (the processor lacks it)",
                avx512 ? "ran" : "not run (the processor lacks it)");
    const auto plain = scene(SpanLoopsUnderTest::Plain);
    EXPECT_EQ(scene(SpanLoopsUnderTest::Avx2), plain);
    EXPECT_EQ(scene(SpanLoopsUnderTest::Widest), plain);
}

// Axis-aligned textured quads, the sprites and layers of a 2D game, which the
// optimised loops draw in one pass: point and linear sampling at one texel a
// pixel, magnified, minified and mirrored, running past the texture's edges,
// with white, alpha-only and coloured tints, opaque and blended, from
// textures with and without alpha, over spans of every length, into a target
// with alpha and one without.
struct AxisQuadCase {
    float x0, y0, x1, y1, u0, v0, u1, v1;
    uint32_t colour;
    bool linear, blend, opaqueTexture, wrapV;
};

const AxisQuadCase kAxisQuadCases[] = {
    {3, 2, 67, 66, 0, 0, 1, 1, 0xFFFFFFFFu, false, true, false, false},          // a sprite
    {-0.5f, -0.5f, 159.5f, 95.5f, 0, 0, 0.8f, 0.75f, 0x80FFFFFFu, true, true, false, false}, // a layer
    {10.25f, 4.5f, 131.75f, 40, -0.3f, 0.1f, 1.2f, 0.9f, 0xC08040FFu, true, true, false, false},
    {1, 50, 41, 90, 0, 0, 3, 2.5f, 0xFFFFFFFFu, true, false, false, true},     // minified, wrapped in v
    {90, 10, 157, 30, 0, 0, 1.7f, 1, 0x40FF8020u, false, false, false, false}, // point, 1.7 texels a pixel
    {60, 60, 73, 73, 1, 0, 0, 1, 0xFFFFFFFFu, true, true, false, false},       // mirrored
    {100, 40, 105, 95, 0.2f, 0, 0.6f, 1, 0xFF00FF00u, false, true, true, false},
    {120.5f, 50, 121.5f, 80, 0.5f, 0, 0.5f, 1, 0x80FFFFFFu, true, true, false, false}, // one pixel wide
    {30, 70, 62, 78, 0, 0.5f, 1, 2.5f, 0xFFFFFFFFu, false, true, true, true},  // opaque texture, wrapped in v
};

std::vector<uint32_t> axisQuadScene(SpanLoopsUnderTest loops, bool targetWithAlpha)
{
    auto device = makeDevice(160, 96);
    useSpanLoops(*device, loops);
    std::vector<uint32_t> texels(32 * 32);
    uint32_t seed = 17;
    for (uint32_t& t : texels) {
        seed = seed * 1664525u + 1013904223u;
        t = seed;
    }
    const auto withAlpha = makeTexture(*device, 32, 32, texels);
    const auto opaque = makeTexture(*device, 32, 32, texels, D3D9Format::X8R8G8B8);
    RenderTarget rt;
    if (targetWithAlpha) {
        rt = makeRenderTarget(*device, 160, 96);
        device->setRenderTarget(0, rt.surface);
    }
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0x60A0B0C0u, 1.0f, 0);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    for (const AxisQuadCase& q : kAxisQuadCases) {
        device->setTexture(0, q.opaqueTexture ? opaque : withAlpha);
        const auto filter = q.linear ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
        device->setSamplerState(0, D3D9SamplerState::MagFilter, filter);
        device->setSamplerState(0, D3D9SamplerState::MinFilter, filter);
        device->setSamplerState(0, D3D9SamplerState::AddressV,
                                q.wrapV ? D3D9TextureAddress::Wrap : D3D9TextureAddress::Clamp);
        device->setRenderState(D3D9RenderState::AlphaBlendEnable, q.blend ? 1u : 0u);
        drawQuad(*device, q.x0, q.y0, q.x1, q.y1, q.u0, q.v0, q.u1, q.v1, q.colour);
    }
    device->endScene();
    return targetWithAlpha ? readRenderTarget(*device, rt) : backBufferPixels(*device);
}

TEST(D3D9SpanAvx2Test, PlainAndOptimisedLoopsAgreeOnAxisAlignedQuads)
{
    for (const bool targetWithAlpha : {false, true}) {
        SCOPED_TRACE(targetWithAlpha ? "target with alpha" : "target without alpha");
        const auto plain = axisQuadScene(SpanLoopsUnderTest::Plain, targetWithAlpha);
        ASSERT_EQ(plain.size(), 160u * 96u);
        EXPECT_EQ(axisQuadScene(SpanLoopsUnderTest::Avx2, targetWithAlpha), plain);
        EXPECT_EQ(axisQuadScene(SpanLoopsUnderTest::Widest, targetWithAlpha), plain);
        EXPECT_GT(std::set<uint32_t>(plain.begin(), plain.end()).size(), 1000u);
    }
}

// Turned and sheared textured quads, the pieces of a skeleton or of a string,
// which the optimised loops draw a vector at a time across texture rows:
// point and linear sampling, magnified and minified, turned by small angles,
// by a right angle and past it, running past the texture's edges (clamped or
// wrapped in each direction; a texture of another size than a power of two
// stays with the general loops), with white, alpha-only and coloured tints,
// opaque and blended, from textures with and without alpha, over spans of
// every length (wider than a shading piece too), into a target with alpha and
// one without.
enum class TurnedQuadTexture { WithAlpha, Opaque, OddSize };

struct TurnedQuadCase {
    float cx, cy, width, height, degrees, u0, v0, u1, v1;
    uint32_t colour;
    bool linear, blend;
    TurnedQuadTexture texture;
    bool wrapU, wrapV;
};

constexpr TurnedQuadTexture kTurnedAlpha = TurnedQuadTexture::WithAlpha;
constexpr TurnedQuadTexture kTurnedOpaque = TurnedQuadTexture::Opaque;
constexpr TurnedQuadTexture kTurnedOdd = TurnedQuadTexture::OddSize;

const TurnedQuadCase kTurnedQuadCases[] = {
    {40, 30, 24, 24, 10, 0, 0, 1, 1, 0xFFFFFFFFu, true, true, kTurnedAlpha, false, false},     // a skeleton's piece
    {90, 40, 30, 12, -35, 0, 0, 1, 1, 0x80FFFFFFu, true, true, kTurnedAlpha, false, false},    // alpha-only tint
    {120, 60, 60, 60, 45, -0.2f, -0.3f, 1.4f, 1.2f, 0xC08040FFu, true, true, kTurnedAlpha, false, false}, // past the edges
    {30, 70, 10, 40, 90, 0, 0, 1, 1, 0xFFFFFFFFu, false, true, kTurnedAlpha, false, false},    // point, a right angle
    {70, 75, 40, 8, 100, 0, 0, 3, 0.5f, 0x40FF8020u, true, false, kTurnedAlpha, false, false}, // minified, opaque
    {20, 20, 16, 16, 3, 0.25f, 0.25f, 0.75f, 0.75f, 0xFFFFFFFFu, true, false, kTurnedOpaque, false, false}, // magnified
    {80, 20, 150, 3, 1, 0, 0, 1, 1, 0xFF00FF00u, true, true, kTurnedAlpha, false, false},      // wider than a piece
    {140, 20, 2, 30, 60, 0.5f, 0, 0.5f, 1, 0x80FFFFFFu, false, true, kTurnedOpaque, false, false}, // one pixel wide
    {50, 50, 30, 30, 20, 0, 0.5f, 1, 2.5f, 0xFFFFFFFFu, true, true, kTurnedAlpha, false, true}, // wrapped in v: the long way
    // A string's pieces: wrapped in u, turned a little or lying level.
    {40, 30, 16, 8, 20, 0, 0, 1, 1, 0xFFFFFFFFu, true, true, kTurnedAlpha, true, false},
    {60, 88, 100, 8, 0, -0.3f, 0, 3.2f, 1, 0xFFFFFFFFu, true, true, kTurnedAlpha, true, false},
    {70, 40, 60, 24, 137, -0.2f, 0, 3.3f, 1, 0xFFFFFFFFu, true, true, kTurnedAlpha, true, true}, // repeated along
    {30, 70, 50, 12, 69, 0.1f, 0, 0.6f, 0.25f, 0xC08040FFu, false, true, kTurnedAlpha, true, true}, // point, magnified
    {100, 20, 18, 60, 3, 0, 0, 6, 4, 0x40FF8020u, true, false, kTurnedAlpha, true, false},     // minified, opaque
    {60, 80, 24, 24, 40, 0, 0, 2, 2, 0xFFFFFFFFu, true, true, kTurnedOdd, true, true},          // 12 x 10 texture
    {80, 60, 3, 40, 11, 0, 0, 1, 3, 0x80FFFFFFu, true, true, kTurnedAlpha, true, true},         // two pixels wide
};

std::vector<uint32_t> turnedQuadScene(SpanLoopsUnderTest loops, bool targetWithAlpha)
{
    auto device = makeDevice(160, 96);
    useSpanLoops(*device, loops);
    std::vector<uint32_t> texels(32 * 32);
    uint32_t seed = 23;
    for (uint32_t& t : texels) {
        seed = seed * 1664525u + 1013904223u;
        t = seed;
    }
    const auto withAlpha = makeTexture(*device, 32, 32, texels);
    const auto opaque = makeTexture(*device, 32, 32, texels, D3D9Format::X8R8G8B8);
    const auto odd = makeTexture(*device, 12, 10, std::vector<uint32_t>(texels.begin(), texels.begin() + 120));
    RenderTarget rt;
    if (targetWithAlpha) {
        rt = makeRenderTarget(*device, 160, 96);
        device->setRenderTarget(0, rt.surface);
    }
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0x60A0B0C0u, 1.0f, 0);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    for (const TurnedQuadCase& q : kTurnedQuadCases) {
        device->setTexture(0, q.texture == kTurnedOpaque ? opaque : q.texture == kTurnedOdd ? odd : withAlpha);
        const auto filter = q.linear ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
        device->setSamplerState(0, D3D9SamplerState::MagFilter, filter);
        device->setSamplerState(0, D3D9SamplerState::MinFilter, filter);
        device->setSamplerState(0, D3D9SamplerState::AddressU,
                                q.wrapU ? D3D9TextureAddress::Wrap : D3D9TextureAddress::Clamp);
        device->setSamplerState(0, D3D9SamplerState::AddressV,
                                q.wrapV ? D3D9TextureAddress::Wrap : D3D9TextureAddress::Clamp);
        device->setRenderState(D3D9RenderState::AlphaBlendEnable, q.blend ? 1u : 0u);
        const float a = q.degrees * 3.14159265f / 180.0f;
        const float ax = std::cos(a) * q.width * 0.5f, ay = std::sin(a) * q.width * 0.5f;
        const float bx = -std::sin(a) * q.height * 0.5f, by = std::cos(a) * q.height * 0.5f;
        const TlVertex quad[4] = {{q.cx - ax - bx, q.cy - ay - by, 0, 1, q.colour, q.u0, q.v0},
                                  {q.cx + ax - bx, q.cy + ay - by, 0, 1, q.colour, q.u1, q.v0},
                                  {q.cx - ax + bx, q.cy - ay + by, 0, 1, q.colour, q.u0, q.v1},
                                  {q.cx + ax + bx, q.cy + ay + by, 0, 1, q.colour, q.u1, q.v1}};
        EXPECT_EQ(device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex)), kD3D9Ok);
    }
    device->endScene();
    return targetWithAlpha ? readRenderTarget(*device, rt) : backBufferPixels(*device);
}

TEST(D3D9SpanAvx2Test, PlainAndOptimisedLoopsAgreeOnTurnedQuads)
{
    for (const bool targetWithAlpha : {false, true}) {
        SCOPED_TRACE(targetWithAlpha ? "target with alpha" : "target without alpha");
        const auto plain = turnedQuadScene(SpanLoopsUnderTest::Plain, targetWithAlpha);
        ASSERT_EQ(plain.size(), 160u * 96u);
        EXPECT_EQ(turnedQuadScene(SpanLoopsUnderTest::Avx2, targetWithAlpha), plain);
        EXPECT_EQ(turnedQuadScene(SpanLoopsUnderTest::Widest, targetWithAlpha), plain);
        EXPECT_GT(std::set<uint32_t>(plain.begin(), plain.end()).size(), 1000u);
    }
}

// A pixel shader whose values run out of 0..1, through zero and into
// infinities and NaN (saturation, min, max, cmp, the colour output and the
// texture coordinates all meet them), over spans of every length, on both
// loops: the same bits.
std::vector<uint32_t> shaderScene(SpanLoopsUnderTest loops)
{
    const char* hlsl = R"(
sampler2D tex : register(s0);
sampler2D tex2 : register(s1);
float4 k : register(c0);
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR
{
    float4 a = tex2D(tex, uv * k.x - k.y);
    float4 b = tex2D(tex2, float2(1 / (uv.x - 0.5), uv.y * 3));
    float4 d = (a - 0.5) * k.z / (col - 0.25);
    float4 m = max(min(d, b * 2 - 0.5), -a);
    float4 c = m.r >= 0 ? saturate(d) : lerp(a, b, frac(d * 7));
    c.a = dot(c.rgb, float3(0.3, 0.6, 0.1)) * 1.5 - 0.2;
    return c + m * 0.25;
}
)";
    auto device = makeDevice(160, 48);
    useSpanLoops(*device, loops);
    device->setFVF(kTl2Fvf);
    std::vector<uint8_t> code;
    std::string errors;
    std::shared_ptr<D3D9PixelShader> shader;
    if (!platform::compileShaderSource(hlsl, "agree", "main", "ps_2_0", code, errors)
        || device->createPixelShader(code, shader) != kD3D9Ok) {
        ADD_FAILURE() << errors << device->shaderError();
        return {};
    }
    std::vector<uint32_t> a(32 * 16), b(8 * 8);
    uint32_t seed = 11;
    for (auto* texels : {&a, &b}) {
        for (uint32_t& t : *texels) {
            seed = seed * 1664525u + 1013904223u;
            t = seed;
        }
    }
    device->setTexture(0, makeTexture(*device, 32, 16, a));
    device->setTexture(1, makeTexture(*device, 8, 8, b));
    device->setPixelShader(shader);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF203040u, 1.0f, 0);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    for (int pass = 0; pass < 6; ++pass) {
        const float k[4] = {1.0f + pass * 0.7f, pass * 0.1f, pass == 3 ? 0.0f : 1.5f, 0};
        device->setPixelShaderConstantF(0, k, 1);
        const auto filter = pass % 2 ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
        for (uint32_t s = 0; s < 2; ++s) {
            device->setSamplerState(s, D3D9SamplerState::MagFilter, filter);
            device->setSamplerState(s, D3D9SamplerState::MinFilter, filter);
            device->setSamplerState(s, D3D9SamplerState::AddressU, 1u + pass % 3);
            device->setSamplerState(s, D3D9SamplerState::AddressV, 1u + (pass + 1) % 3);
        }
        // Wide spans (more than one chunk of the stage) and narrow ones.
        const float x = pass * 3.0f, y = pass * 7.0f, w = pass % 2 ? 157.0f - x : 9.0f + pass;
        const uint32_t colour = 0x40FF8000u + pass * 0x10203040u;
        const Tl2Vertex quad[4] = {{x, y, 0, 1, colour, -0.3f, 0, 0, 0},
                                   {x + w, y + 2, 0, 1, 0xFFFFFFFFu, 1.7f, 0.2f, 1, 0},
                                   {x - 1, y + 14, 0, 1, 0x00000000u, -0.2f, 1.4f, 0, 1},
                                   {x + w + 1, y + 15, 0, 1, colour, 1.6f, 1.1f, 1, 1}};
        device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(Tl2Vertex));
    }
    device->endScene();
    return backBufferPixels(*device);
}

TEST(D3D9SpanAvx2Test, PlainAndOptimisedShaderStagesAgree)
{
    const auto plain = shaderScene(SpanLoopsUnderTest::Plain);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(shaderScene(SpanLoopsUnderTest::Avx2), plain);
    EXPECT_EQ(shaderScene(SpanLoopsUnderTest::Widest), plain);
    // The scene is not all one colour (the shader drew something).
    EXPECT_NE(std::count(plain.begin(), plain.end(), plain[0]), static_cast<long>(plain.size()));
}

} // namespace
