/*
 * Checks the Direct3D 9 style device by drawing onto very small targets and comparing the pixels
 * with values worked out here by hand or with the reference helpers. A typical test makes a
 * device, sets textures and states, draws between beginScene and endScene, then reads the back
 * buffer or a render target. Colours are packed with alpha on top, and back buffer pixels are
 * compared without it. Pixel centres lie on whole coordinates, so pre-transformed quads start at
 * -0.5 to line texels up with pixels. Later tests cover the rules around drawing: scene order,
 * refused calls, device loss and reset, the memory budget and call recording.
 */
#include "Platform/D3D9/D3D9Device.h"

#include "D3D9TestSupport.h"
#include "Platform/D3D9/D3D9Math.h"

#include <cmath>
#include <cstring>

namespace {

using namespace d3d9test;

// A 4 x 4 picture whose texels all differ in every channel.
std::vector<uint32_t> picture4x4()
{
    // Texel 5, for example, is 0x5B50AF26: alpha 16 + 75, red 80, green 255 - 80 and blue 38. For
    // i up to 15 no channel leaves 0 to 255, so none spills into its neighbour.
    std::vector<uint32_t> t(16);
    for (uint32_t i = 0; i < 16; ++i)
        t[i] = ((0x10 + i * 15) << 24) | ((i * 16) << 16) | ((255 - i * 16) << 8) | (i * 7 + 3);
    return t;
}

// Sets both filters, because the scale of the drawing decides whether the magnifying or the
// minifying one applies.
void setFilter(D3D9Device& device, D3D9TextureFilter filter)
{
    device.setSamplerState(0, D3D9SamplerState::MagFilter, filter);
    device.setSamplerState(0, D3D9SamplerState::MinFilter, filter);
}

// ---- blits ------------------------------------------------------------------

class D3D9BlitTest : public testing::TestWithParam<D3D9TextureFilter> {};

// With one texel to a pixel the samples fall on texel centres, so linear filtering gives its
// neighbours no weight and must match point sampling.
TEST_P(D3D9BlitTest, OneToOneBlitCopiesTexelsWithoutBlur)
{
    auto device = makeDevice(8, 8);
    const auto texels = picture4x4();
    device->setTexture(0, makeTexture(*device, 4, 4, texels));
    setFilter(*device, GetParam());
    ASSERT_EQ(device->beginScene(), kD3D9Ok);
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    // The picture's top-left at pixel (2, 3), placed at (x - 0.5, y - 0.5).
    drawQuad(*device, 1.5f, 2.5f, 5.5f, 6.5f, 0, 0, 1, 1);
    ASSERT_EQ(device->endScene(), kD3D9Ok);
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Outside the picture the black of the clear must remain. Pixel (3, 4) inside it shows
            // texel (1, 1), which is index 5.
            uint32_t expected = 0;
            if (x >= 2 && x < 6 && y >= 3 && y < 7)
                expected = texels[(y - 3) * 4 + (x - 2)] & 0xFFFFFFu;
            EXPECT_EQ(px[y * 8 + x], expected) << "pixel " << x << "," << y;
        }
    }
}

// Pixel (0, 0) shows index 12, the first texel of the bottom row, and pixel (1, 0) the one above
// it, index 8.
TEST_P(D3D9BlitTest, QuarterTurnedBlitMapsTexelsExactly)
{
    // Texture coordinates turned a quarter: pixel (x, y) shows texel (y, 3 - x).
    auto device = makeDevice(4, 4);
    const auto texels = picture4x4();
    device->setTexture(0, makeTexture(*device, 4, 4, texels));
    setFilter(*device, GetParam());
    // No clear is needed, as the quad covers the whole target.
    device->beginScene();
    const TlVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                              {3.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {-0.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 1, 1},
                              {3.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 1, 0}};
    ASSERT_EQ(device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex)), kD3D9Ok);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px[y * 4 + x], texels[(3 - x) * 4 + y] & 0xFFFFFFu) << "pixel " << x << "," << y;
}

TEST_P(D3D9BlitTest, WorldMatrixTurnsPictureCounterClockwise)
{
    // Transformed vertices: a 4 x 4 quad centred on the origin, turned by a
    // quarter turn and projected so that it lands on pixels 2..5 of an 8 x 8
    // target with texel centres on pixel centres. The top edge goes to the left.
    auto device = makeDevice(8, 8);
    const auto texels = picture4x4();
    device->setTexture(0, makeTexture(*device, 4, 4, texels));
    setFilter(*device, GetParam());
    // The members follow the order that the vertex format set below implies: position, diffuse
    // colour, one pair of texture coordinates.
    struct LVertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    device->setFVF(kD3D9FvfXyz | kD3D9FvfDiffuse | kD3D9FvfTex1);
    device->setTransform(D3D9TransformKind::World, matrixRotationZ(3.14159265f / 2));
    device->setTransform(D3D9TransformKind::View, matrixIdentity());
    // The window is shifted by half a pixel: the world origin lands on screen 3.5, so the quad's
    // -2 to 2 covers 1.5 to 5.5 on both axes, which holds the pixel centres 2 to 5.
    device->setTransform(D3D9TransformKind::Projection, matrixOrthoOffCenterLH(-3.5f, 4.5f, -4.5f, 3.5f, 0, 1));
    const LVertex quad[4] = {{-2, 2, 0, 0xFFFFFFFFu, 0, 0},
                             {2, 2, 0, 0xFFFFFFFFu, 1, 0},
                             {-2, -2, 0, 0xFFFFFFFFu, 0, 1},
                             {2, -2, 0, 0xFFFFFFFFu, 1, 1}};
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0, 1.0f, 0);
    ASSERT_EQ(device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(LVertex)), kD3D9Ok);
    device->endScene();
    const auto px = backBufferPixels(*device);
    // The corner pixel (2, 2) shows index 3, the picture's top right texel, which the quarter turn
    // has carried to the top left.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t expected = 0;
            if (x >= 2 && x < 6 && y >= 2 && y < 6)
                expected = texels[(x - 2) * 4 + (5 - y)] & 0xFFFFFFu;
            EXPECT_EQ(px[y * 8 + x], expected) << "pixel " << x << "," << y;
        }
    }
}

// Runs the blit tests above once for each filter, with the same expected pixels.
INSTANTIATE_TEST_SUITE_P(Filters, D3D9BlitTest,
                         testing::Values(D3D9TextureFilter::Point, D3D9TextureFilter::Linear));

// Texel and weight of the first sample of a 2x magnification of 4 texels:
// pixel centre x maps to texel coordinate x / 2 - 0.25.
struct Tap {
    // The two neighbouring texels along one axis.
    int i0, i1;
    // Weight of i1 in 256ths; the rest belongs to i0.
    uint32_t f;
};

// Works for 4 texels spread over 8 pixels. Pixel 3 maps to 1.25, giving texels 1 and 2 with weight
// 64. At the borders the index is held inside the texture, so pixel 0 takes texel 0 twice and
// pixel 7 texel 3 twice.
Tap magnifyTap(int x)
{
    const int k = x / 2;
    if (x % 2 == 0)
        return {std::max(k - 1, 0), k, 192}; // k - 0.25: 3/4 of the way from k - 1
    return {k, std::min(k + 1, 3), 64};       // k + 0.25
}

// The centre of pixel x sits at (x + 0.5) / 2 in texel widths: 0.25 and 0.75 for the first two
// pixels, which both fall into texel 0.
TEST(D3D9DeviceTest, TwiceEnlargedBlitWithPointSampling)
{
    auto device = makeDevice(8, 8);
    const auto texels = picture4x4();
    device->setTexture(0, makeTexture(*device, 4, 4, texels));
    device->beginScene();
    drawQuad(*device, -0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 1, 1);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[y * 8 + x], texels[(y / 2) * 4 + x / 2] & 0xFFFFFFu) << "pixel " << x << "," << y;
}

TEST(D3D9DeviceTest, TwiceEnlargedBlitWithLinearFiltering)
{
    auto device = makeDevice(8, 8);
    const auto texels = picture4x4();
    device->setTexture(0, makeTexture(*device, 4, 4, texels));
    setFilter(*device, D3D9TextureFilter::Linear);
    device->beginScene();
    drawQuad(*device, -0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 1, 1);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Tap tx = magnifyTap(x), ty = magnifyTap(y);
            // Mixes down the texture's columns first and across afterwards. The comparison is
            // exact and the mixes give integer channels, so this order belongs to the expected
            // result.
            const uint32_t left = refMix(texels[ty.i0 * 4 + tx.i0], texels[ty.i1 * 4 + tx.i0], ty.f);
            const uint32_t right = refMix(texels[ty.i0 * 4 + tx.i1], texels[ty.i1 * 4 + tx.i1], ty.f);
            EXPECT_EQ(px[y * 8 + x], refMix(left, right, tx.f) & 0xFFFFFFu) << "pixel " << x << "," << y;
        }
    }
}

TEST(D3D9DeviceTest, TwiceEnlargedRotatedBlitWithLinearFiltering)
{
    // The same enlargement with the texture turned a quarter: the span runs
    // along the texture's y axis, so the general filter path is used.
    auto device = makeDevice(8, 8);
    const auto texels = picture4x4();
    device->setTexture(0, makeTexture(*device, 4, 4, texels));
    setFilter(*device, D3D9TextureFilter::Linear);
    device->beginScene();
    // u grows down the screen and v grows to the right, the opposite of the plain enlargement.
    const TlVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {7.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                              {-0.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                              {7.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Tap ts = magnifyTap(y), tt = magnifyTap(x); // texel s follows y, t follows x
            // As before, the mix along the texture's vertical axis comes first, but its weight now
            // follows the pixel's x. For pixel (3, 0) it is a quarter of the way from row 1 to row
            // 2.
            const uint32_t c0 = refMix(texels[tt.i0 * 4 + ts.i0], texels[tt.i1 * 4 + ts.i0], tt.f);
            const uint32_t c1 = refMix(texels[tt.i0 * 4 + ts.i1], texels[tt.i1 * 4 + ts.i1], tt.f);
            EXPECT_EQ(px[y * 8 + x], refMix(c0, c1, ts.f) & 0xFFFFFFu) << "pixel " << x << "," << y;
        }
    }
}

TEST(D3D9DeviceTest, HalvedBlitWithLinearFilteringAveragesFourTexels)
{
    // 8 texels onto 4 pixels: each pixel centre sits between two texel centres.
    auto device = makeDevice(4, 4);
    std::vector<uint32_t> texels(64);
    // With i up to 63 the channels stay within a byte: red reaches 252, green 189, and blue falls
    // to 3.
    for (uint32_t i = 0; i < 64; ++i)
        texels[i] = 0xFF000000u | (i * 4) << 16 | (i * 3) << 8 | (255 - i * 4);
    device->setTexture(0, makeTexture(*device, 8, 8, texels));
    setFilter(*device, D3D9TextureFilter::Linear);
    device->beginScene();
    drawQuad(*device, -0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 1, 1);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The centre of pixel 1 lies at 3.0 texel widths, the border of texels 2 and 3, so x0
            // is 2 and both neighbours weigh one half, 128 of 256.
            const int x0 = 2 * x, y0 = 2 * y;
            const uint32_t left = refMix(texels[y0 * 8 + x0], texels[(y0 + 1) * 8 + x0], 128);
            const uint32_t right = refMix(texels[y0 * 8 + x0 + 1], texels[(y0 + 1) * 8 + x0 + 1], 128);
            EXPECT_EQ(px[y * 4 + x], refMix(left, right, 128) & 0xFFFFFFu) << "pixel " << x << "," << y;
        }
    }
}

// The four numbers are the indices of the colours expected in pixels 0 to 3.
struct AddressCase {
    D3D9TextureAddress mode;
    int texels[4];
};

// u runs from 0 to 2, so the pixel centres sample 0.25, 0.75, 1.25 and 1.75. The last two lie
// outside the texture: wrapping starts over with texels 0 and 1, mirroring runs back through 1 and
// 0, and clamping stays on 1.
TEST(D3D9DeviceTest, TextureAddressModes)
{
    // Stored without alpha so that they compare directly with back buffer pixels; the opaque alpha
    // is added for the texture.
    const uint32_t colours[2] = {0x00112233u, 0x00AABBCCu};
    const AddressCase cases[] = {
        {D3D9TextureAddress::Wrap, {0, 1, 0, 1}},
        {D3D9TextureAddress::Mirror, {0, 1, 1, 0}},
        {D3D9TextureAddress::Clamp, {0, 1, 1, 1}},
    };
    for (const AddressCase& c : cases) {
        auto device = makeDevice(4, 1);
        device->setTexture(0, makeTexture(*device, 2, 1, {0xFF000000u | colours[0], 0xFF000000u | colours[1]}));
        // v stays between 0 and 1 here, so the mode across is enough.
        device->setSamplerState(0, D3D9SamplerState::AddressU, c.mode);
        device->beginScene();
        drawQuad(*device, -0.5f, -0.5f, 3.5f, 0.5f, 0, 0, 2, 1); // two repeats over four pixels
        device->endScene();
        const auto px = backBufferPixels(*device);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px[x], colours[c.texels[x]]) << "mode " << static_cast<int>(c.mode) << " pixel " << x;
    }
}

// ---- colours and blending ----------------------------------------------------

TEST(D3D9DeviceTest, VertexColoursAreInterpolatedAndModulateTheTexture)
{
    auto device = makeDevice(4, 1);
    device->setTexture(0, makeTexture(*device, 1, 1, {0xFF8040FFu}));
    device->beginScene();
    // Grey from 0 at the left edge to 255 at the right edge (x = -0.5 .. 3.5).
    const TlVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF000000u, 0, 0},
                              {3.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                              {-0.5f, 0.5f, 0, 1, 0xFF000000u, 0, 1},
                              {3.5f, 0.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    // Pixel 1, for example, gets 255 * 1.5 / 4 = 95.6, rounded to 96. The colour is sampled at the
    // pixel's centre, so neither end of the ramp is reached.
    const uint32_t grey[4] = {32, 96, 159, 223}; // 255 · (x + 0.5) / 4, rounded
    for (int x = 0; x < 4; ++x) {
        const uint32_t g = grey[x];
        EXPECT_EQ(px[x], refModulate(0xFF8040FFu, 0xFF000000u | g << 16 | g << 8 | g) & 0xFFFFFFu) << "pixel " << x;
    }
}

// The blend factor of a code for one channel (shift) of source s over destination d.
uint32_t refFactor(D3D9Blend code, uint32_t s, uint32_t d, int shift)
{
    // Factors use 0 to 255 with 255 standing for one, so the inverse of a factor is 255 minus it.
    const uint32_t sa = s >> 24, da = d >> 24;
    switch (code) {
    case D3D9Blend::Zero:
        return 0;
    case D3D9Blend::One:
        return 255;
    case D3D9Blend::SrcColor:
        return channel(s, shift);
    case D3D9Blend::InvSrcColor:
        return 255 - channel(s, shift);
    case D3D9Blend::SrcAlpha:
        return sa;
    case D3D9Blend::InvSrcAlpha:
        return 255 - sa;
    case D3D9Blend::DestAlpha:
        return da;
    case D3D9Blend::InvDestAlpha:
        return 255 - da;
    case D3D9Blend::DestColor:
        return channel(d, shift);
    case D3D9Blend::InvDestColor:
        return 255 - channel(d, shift);
    // The saturating factor is the smaller of source alpha and inverse destination alpha for
    // colours, but one for the alpha channel itself. With the alphas 0x9C and 0x60 used below it
    // is min(156, 159) = 156.
    case D3D9Blend::SrcAlphaSat:
        return shift == 24 ? 255 : std::min(sa, 255 - da);
    }
    // A code outside the list counts as zero.
    return 0;
}

// Runs the 11 factor codes against each other, 121 pairs, and works each channel out on its own,
// alpha included.
TEST(D3D9DeviceTest, EveryBlendFactorPair)
{
    // Source and destination with distinct channels and partial alphas, on an
    // A8R8G8B8 target so the destination alpha counts.
    const uint32_t src = 0x9C40C0F0u, dst = 0x6088207Fu;
    auto device = makeDevice(2, 2);
    RenderTarget rt = makeRenderTarget(*device, 2, 2);
    ASSERT_TRUE(rt.surface);
    for (uint32_t sf = 1; sf <= 11; ++sf) {
        for (uint32_t df = 1; df <= 11; ++df) {
            device->setRenderTarget(0, rt.surface);
            device->beginScene();
            // A clear writes its colour unblended, so the destination is exact even though
            // blending is still on from the previous pair.
            device->clear(0, nullptr, kD3D9ClearTarget, dst, 1.0f, 0);
            device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
            device->setRenderState(D3D9RenderState::SrcBlend, sf);
            device->setRenderState(D3D9RenderState::DestBlend, df);
            fillQuad(*device, -0.5f, -0.5f, 1.5f, 1.5f, src);
            device->endScene();
            const auto px = readRenderTarget(*device, rt);
            uint32_t expected = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                const uint32_t fs = refFactor(static_cast<D3D9Blend>(sf), src, dst, sh);
                const uint32_t fd = refFactor(static_cast<D3D9Blend>(df), src, dst, sh);
                // Each product is rounded before the sum, and the sum is capped. With both factors
                // one, blue is 240 + 127 = 367 and becomes 255, while red is 64 + 136 = 200.
                const uint32_t v = refMul(channel(src, sh), fs) + refMul(channel(dst, sh), fd);
                expected |= std::min(v, 255u) << sh;
            }
            for (uint32_t p : px)
                EXPECT_EQ(p, expected) << "source factor " << sf << ", destination factor " << df;
        }
    }
}

TEST(D3D9DeviceTest, BackBufferWithoutAlphaReadsDestinationAlphaAsOne)
{
    auto device = makeDevice(1, 1);
    device->beginScene();
    // The clear colour has alpha 0 on purpose. Were that alpha used, the factors would let the
    // white quad replace the background; read as one, they keep the background unchanged.
    device->clear(0, nullptr, kD3D9ClearTarget, 0x00204060u, 1.0f, 0);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::InvDestAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::DestAlpha);
    fillQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
    device->endScene();
    EXPECT_EQ(backBufferPixels(*device)[0], 0x204060u);
}

TEST(D3D9DeviceTest, TextureWithoutAlphaIsOpaque)
{
    auto device = makeDevice(1, 1);
    // The unused top byte is 0. Taken as alpha, it would make the quad invisible and leave the
    // white background.
    device->setTexture(0, makeTexture(*device, 1, 1, {0x00102030u}, D3D9Format::X8R8G8B8));
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    drawQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 1, 1);
    device->endScene();
    EXPECT_EQ(backBufferPixels(*device)[0], 0x102030u);
}

TEST(D3D9DeviceTest, ColourWriteMaskKeepsMaskedChannels)
{
    auto device = makeDevice(1, 1);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF112233u, 1.0f, 0);
    // Green is masked out, so the result takes AA and CC from the quad but keeps 22 from the
    // clear.
    device->setRenderState(D3D9RenderState::ColorWriteEnable, 1u | 4u); // red and blue
    fillQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFAABBCCu);
    device->endScene();
    EXPECT_EQ(backBufferPixels(*device)[0], 0xAA22CCu);
}

TEST(D3D9DeviceTest, SecondStageMultipliesAlphaByMask)
{
    // The engine's masked draw: stage 1 keeps the colour and multiplies the
    // alpha by the mask texture's alpha.
    auto device = makeDevice(2, 1);
    // This format carries two pairs of texture coordinates, one for each stage.
    device->setFVF(kTl2Fvf);
    device->setTexture(0, makeTexture(*device, 2, 1, {0x80FF0000u, 0xFF00FF00u}));
    device->setTexture(1, makeTexture(*device, 2, 1, {0xFF000000u, 0x40000000u}));
    // Passing on the current value keeps the colour from stage 0; the mask's own colour must not
    // show.
    device->setTextureStageState(1, D3D9TextureStageState::ColorOp, D3D9TextureOp::SelectArg1);
    device->setTextureStageState(1, D3D9TextureStageState::ColorArg1, kD3D9TaCurrent);
    device->setTextureStageState(1, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    device->setTextureStageState(1, D3D9TextureStageState::AlphaArg1, kD3D9TaTexture);
    device->setTextureStageState(1, D3D9TextureStageState::AlphaArg2, kD3D9TaCurrent);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    const Tl2Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0},
                               {1.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0, 1, 0},
                               {-0.5f, 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0, 1},
                               {1.5f, 0.5f, 0, 1, 0xFFFFFFFFu, 1, 1, 1, 1}};
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(Tl2Vertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    // The left pixel has half alpha from the picture under a full mask; the right one is opaque
    // under a quarter mask, so its alpha drops to about 0x40.
    const uint32_t a0 = refMul(0x80, 0xFF), a1 = refMul(0xFF, 0x40);
    // Over a black background, blending leaves just the source colour scaled by its alpha: red on
    // the left, green on the right.
    EXPECT_EQ(px[0], refMul(255, a0) << 16);
    EXPECT_EQ(px[1], refMul(255, a1) << 8);
}

// ---- stencil, scissor, viewport ---------------------------------------------

TEST(D3D9DeviceTest, StencilMaskLimitsDrawingToTheMaskQuad)
{
    // The engine's stencil mask: write the mask quad with colour writes off,
    // then draw only where the stencil equals 1.
    auto device = makeDevice(8, 8);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearStencil, 0xFF000000u, 1.0f, 0);
    // The mask quad must leave its mark in the stencil without showing on the screen.
    device->setRenderState(D3D9RenderState::ColorWriteEnable, 0u);
    device->setRenderState(D3D9RenderState::StencilEnable, 1u);
    device->setRenderState(D3D9RenderState::StencilFunc, D3D9Cmp::Always);
    device->setRenderState(D3D9RenderState::StencilRef, 1u);
    // Limits the compare to the lowest bit, which is enough for a mask of 0 and 1.
    device->setRenderState(D3D9RenderState::StencilMask, 1u);
    device->setRenderState(D3D9RenderState::StencilFail, D3D9StencilOp::Keep);
    device->setRenderState(D3D9RenderState::StencilZFail, D3D9StencilOp::Keep);
    // Writes the reference value 1 wherever the mask shape covers a pixel.
    device->setRenderState(D3D9RenderState::StencilPass, D3D9StencilOp::Replace);
    // The mask: a triangle below the diagonal.
    device->setTexture(0, nullptr);
    // The corners lie exactly on pixel centres, so the result depends on which edges the fill rule
    // counts as inside.
    const TlVertex tri[3] = {{1, 1, 0, 1, 0xFFFFFFFFu, 0, 0}, {1, 7, 0, 1, 0xFFFFFFFFu, 0, 0},
                             {7, 7, 0, 1, 0xFFFFFFFFu, 0, 0}};
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 1, tri, sizeof(TlVertex));
    // The reference value is still 1. The pass operation goes back to Keep so that the red quad
    // tests the mask without changing it.
    device->setRenderState(D3D9RenderState::StencilFunc, D3D9Cmp::Equal);
    device->setRenderState(D3D9RenderState::ColorWriteEnable, 15u);
    device->setRenderState(D3D9RenderState::StencilPass, D3D9StencilOp::Keep);
    fillQuad(*device, -0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000u);
    device->setRenderState(D3D9RenderState::StencilEnable, 0u);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Inside: x >= 1 (a left edge: included), y < 7 (the bottom edge:
            // excluded) and x < y (the diagonal is a right edge: excluded).
            const bool inside = x >= 1 && y < 7 && x < y;
            EXPECT_EQ(px[y * 8 + x], inside ? 0xFF0000u : 0u) << "pixel " << x << "," << y;
        }
    }
}

// One operation with the stencil value it starts from, the reference value set for it and the
// value it must leave.
struct StencilOpCase {
    D3D9StencilOp op;
    uint32_t before, ref, after;
};

// The stencil value is checked indirectly: a first quad applies the operation, and a second one
// shows green just where the stencil equals the expected value. The cases at 0 and 255 separate
// the saturating operations, which stay there, from the plain ones, which wrap round.
TEST(D3D9DeviceTest, StencilOperations)
{
    const StencilOpCase cases[] = {
        {D3D9StencilOp::Keep, 5, 9, 5},      {D3D9StencilOp::Zero, 5, 9, 0},
        {D3D9StencilOp::Replace, 5, 9, 9},   {D3D9StencilOp::IncrSat, 255, 0, 255},
        {D3D9StencilOp::DecrSat, 0, 0, 0},   {D3D9StencilOp::Invert, 0x0F, 0, 0xF0},
        {D3D9StencilOp::Incr, 255, 0, 0},    {D3D9StencilOp::Decr, 0, 0, 255},
        {D3D9StencilOp::IncrSat, 7, 0, 8},   {D3D9StencilOp::DecrSat, 7, 0, 6},
    };
    for (const StencilOpCase& c : cases) {
        // A new device for each case, so no state or stencil value carries over.
        auto device = makeDevice(2, 2);
        device->beginScene();
        device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearStencil, 0, 1.0f, c.before);
        device->setRenderState(D3D9RenderState::StencilEnable, 1u);
        device->setRenderState(D3D9RenderState::StencilFunc, D3D9Cmp::Always);
        device->setRenderState(D3D9RenderState::StencilRef, c.ref);
        device->setRenderState(D3D9RenderState::StencilPass, c.op);
        // Always passes the test, so the pass operation runs once on every pixel.
        fillQuad(*device, -0.5f, -0.5f, 1.5f, 1.5f, 0xFF000000u);
        // Draw green where the stencil now holds the expected value.
        device->setRenderState(D3D9RenderState::StencilPass, D3D9StencilOp::Keep);
        // Function, operation and reference change together before the second quad; otherwise it
        // would alter the value it is meant to test.
        device->setRenderState(D3D9RenderState::StencilFunc, D3D9Cmp::Equal);
        device->setRenderState(D3D9RenderState::StencilRef, c.after);
        fillQuad(*device, -0.5f, -0.5f, 1.5f, 1.5f, 0xFF00FF00u);
        device->endScene();
        for (uint32_t p : backBufferPixels(*device))
            EXPECT_EQ(p, 0x00FF00u) << "operation " << static_cast<int>(c.op);
    }
}

TEST(D3D9DeviceTest, StencilFailAndMaskedCompare)
{
    auto device = makeDevice(1, 1);
    device->beginScene();
    // The stencil starts at 0x12, whose low four bits are 2, the same as those of the reference
    // 0x32.
    device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearStencil, 0, 1.0f, 0x12);
    device->setRenderState(D3D9RenderState::StencilEnable, 1u);
    // (ref & mask) < (stencil & mask): 0x02 < 0x02 fails; the fail operation runs.
    device->setRenderState(D3D9RenderState::StencilFunc, D3D9Cmp::Less);
    device->setRenderState(D3D9RenderState::StencilRef, 0x32u);
    device->setRenderState(D3D9RenderState::StencilMask, 0x0Fu);
    // The failing draw raises the stencil to 0x13, which is what lets the same draw pass the
    // second time.
    device->setRenderState(D3D9RenderState::StencilFail, D3D9StencilOp::Incr);
    fillQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    // A failed stencil test must leave the colour untouched.
    EXPECT_EQ(backBufferPixels(*device)[0], 0u);
    // Now 0x13: 0x02 < 0x03 passes.
    fillQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    device->endScene();
    // Without the mask 0x32 is not less than 0x13, so the red pixel proves that the masked values
    // were compared.
    EXPECT_EQ(backBufferPixels(*device)[0], 0xFF0000u);
}

TEST(D3D9DeviceTest, ScissorLimitsDrawingAndClearing)
{
    auto device = makeDevice(8, 8);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    // Right and bottom are exclusive: columns 2 to 4 and rows 1 to 6 stay open.
    device->setScissorRect({2, 1, 5, 7});
    device->setRenderState(D3D9RenderState::ScissorTestEnable, 1u);
    // Red reaches beyond the scissor area, so any missing clip would leave red pixels outside it;
    // inside, the next clear covers it.
    fillQuad(*device, -0.5f, -0.5f, 7.5f, 3.5f, 0xFFFF0000u);
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF0000FFu, 1.0f, 0);
    const D3D9Rect below{0, 6, 8, 8};
    // The rectangle covers rows 6 and 7 at full width; the scissor cuts it down to row 6, columns
    // 2 to 4.
    device->clear(1, &below, kD3D9ClearTarget, 0xFF00FF00u, 1.0f, 0);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t expected = 0;
            if (x >= 2 && x < 5 && y >= 1 && y < 7)
                expected = y == 6 ? 0x00FF00u : 0x0000FFu;
            EXPECT_EQ(px[y * 8 + x], expected) << "pixel " << x << "," << y;
        }
    }
}

TEST(D3D9DeviceTest, ViewportClipsPreTransformedDrawingAndClear)
{
    auto device = makeDevice(8, 8);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    // Starts at x 4 and is 4 wide and 8 high, the right half of the target.
    ASSERT_EQ(device->setViewport({4, 0, 4, 8, 0.0f, 1.0f}), kD3D9Ok);
    // Pre-transformed vertices are not moved into the viewport, just cut by it. The part in row 2
    // left of x 4 must therefore stay black, while the blue clear covers the rest.
    fillQuad(*device, -0.5f, 1.5f, 7.5f, 2.5f, 0xFFFF0000u);
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF0000FFu, 1.0f, 0);
    fillQuad(*device, -0.5f, 4.5f, 7.5f, 5.5f, 0xFF00FF00u);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t expected = x < 4 ? 0 : (y == 5 ? 0x00FF00u : 0x0000FFu);
            EXPECT_EQ(px[y * 8 + x], expected) << "pixel " << x << "," << y;
        }
    }
    // x 6 plus width 4 passes the target's 8 columns, so the viewport is refused.
    EXPECT_EQ(device->setViewport({6, 0, 4, 8, 0.0f, 1.0f}), kD3D9InvalidCall);
}

// ---- primitives ------------------------------------------------------------

TEST(D3D9DeviceTest, ListStripAndFanDrawTheSamePixels)
{
    // The corners lie off the pixel grid and differ in colour, so the results agree only if both
    // the coverage and the colour interpolation are independent of the vertex order.
    const TlVertex a{0.2f, 0.3f, 0, 1, 0xFFFF0000u, 0, 0}, b{6.7f, 1.1f, 0, 1, 0xFF00FF00u, 0, 0},
        c{5.9f, 6.6f, 0, 1, 0xFF0000FFu, 0, 0}, d{0.9f, 5.2f, 0, 1, 0xFFFFFFFFu, 0, 0};
    const TlVertex list[6] = {a, b, d, b, c, d};
    // The strip's triangles are (a, b, d) and then b, d and c, with the winding of the second
    // reversed by the strip rule; that matches the list above.
    const TlVertex strip[4] = {a, b, d, c};
    const TlVertex fan[4] = {d, a, b, c}; // triangles (d, a, b) and (d, b, c)
    std::vector<uint32_t> results[3];
    for (int k = 0; k < 3; ++k) {
        auto device = makeDevice(8, 8);
        device->setTexture(0, nullptr);
        device->beginScene();
        if (k == 0)
            device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 2, list, sizeof(TlVertex));
        else if (k == 1)
            device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, strip, sizeof(TlVertex));
        else
            device->drawPrimitiveUP(D3D9PrimitiveType::TriangleFan, 2, fan, sizeof(TlVertex));
        device->endScene();
        results[k] = backBufferPixels(*device);
    }
    // The images must be equal to the last bit.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(D3D9DeviceTest, VertexBufferDrawsLikeMemory)
{
    const TlVertex quad[4] = {{0.5f, 0.5f, 0, 1, 0xFFFF8000u, 0, 0},
                              {6.5f, 1.5f, 0, 1, 0xFF00FF00u, 0, 0},
                              {1.5f, 6.5f, 0, 1, 0xFF0000FFu, 0, 0},
                              {7.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 0, 0}};
    auto fromMemory = makeDevice(8, 8);
    fromMemory->setTexture(0, nullptr);
    fromMemory->beginScene();
    fromMemory->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex));
    fromMemory->endScene();

    auto fromBuffer = makeDevice(8, 8);
    std::shared_ptr<D3D9VertexBuffer> vb;
    // Room for six vertices, so that the quad can start at the third one and the start vertex is
    // tested too.
    ASSERT_EQ(fromBuffer->createVertexBuffer(sizeof(TlVertex) * 6, kD3D9UsageDynamic | kD3D9UsageWriteOnly, kTlFvf,
                                             D3D9Pool::Default, vb),
              kD3D9Ok);
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer. Discarding its contents is harmless, as the
    // first two vertices are never drawn.
    ASSERT_EQ(vb->lock(0, 0, &data, kD3D9LockDiscard), kD3D9Ok);
    std::memcpy(static_cast<uint8_t*>(data) + 2 * sizeof(TlVertex), quad, sizeof quad);
    ASSERT_EQ(vb->unlock(), kD3D9Ok);
    fromBuffer->setStreamSource(0, vb, 0, sizeof(TlVertex));
    fromBuffer->setTexture(0, nullptr);
    fromBuffer->beginScene();
    EXPECT_EQ(fromBuffer->drawPrimitive(D3D9PrimitiveType::TriangleStrip, 2, 2), kD3D9Ok);
    // Two strip triangles need four vertices; starting at 3 they would reach vertex 6, but the
    // last one is 5.
    EXPECT_EQ(fromBuffer->drawPrimitive(D3D9PrimitiveType::TriangleStrip, 3, 2), kD3D9InvalidCall); // past the end
    fromBuffer->endScene();
    EXPECT_EQ(backBufferPixels(*fromBuffer), backBufferPixels(*fromMemory));
}

// As in Direct3D 9, a draw from user memory clears the binding of stream 0. The later draw is
// refused although the vertex buffer still exists, so callers must bind it again.
TEST(D3D9DeviceTest, DrawingFromMemoryUnbindsTheStream)
{
    auto device = makeDevice(2, 2);
    std::shared_ptr<D3D9VertexBuffer> vb;
    device->createVertexBuffer(sizeof(TlVertex) * 4, 0, kTlFvf, D3D9Pool::Managed, vb);
    device->setStreamSource(0, vb, 0, sizeof(TlVertex));
    device->beginScene();
    fillQuad(*device, -0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFFu);
    EXPECT_EQ(device->drawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), kD3D9InvalidCall);
    device->endScene();
}

TEST(D3D9DeviceTest, LinesAndPoints)
{
    auto device = makeDevice(8, 8);
    device->setTexture(0, nullptr);
    device->beginScene();
    const TlVertex line[2] = {{1, 2, 0, 1, 0xFFFF0000u, 0, 0}, {6, 2, 0, 1, 0xFFFF0000u, 0, 0}};
    device->drawPrimitiveUP(D3D9PrimitiveType::LineList, 1, line, sizeof(TlVertex));
    // Runs upwards, from y 7 to 4, so the pixel left out is the one at the top.
    const TlVertex column[2] = {{4, 7, 0, 1, 0xFF00FF00u, 0, 0}, {4, 4, 0, 1, 0xFF00FF00u, 0, 0}};
    device->drawPrimitiveUP(D3D9PrimitiveType::LineList, 1, column, sizeof(TlVertex));
    // The second point covers the square from (6, 5) to (7, 6), which touches four pixel centres;
    // just the one on its left and top sides counts.
    const TlVertex points[2] = {{0, 0, 0, 1, 0xFF0000FFu, 0, 0}, {6.5f, 5.5f, 0, 1, 0xFF0000FFu, 0, 0}};
    device->drawPrimitiveUP(D3D9PrimitiveType::PointList, 2, points, sizeof(TlVertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t expected = 0;
            if (y == 2 && x >= 1 && x < 6) // the last pixel of a line is not drawn
                expected = 0xFF0000u;
            if (x == 4 && y > 4 && y <= 7) // drawn from y 7 up to (not including) 4
                expected = 0x00FF00u;
            if ((x == 0 && y == 0) || (x == 6 && y == 5)) // (6.5, 5.5): left and top sides count
                expected = 0x0000FFu;
            EXPECT_EQ(px[y * 8 + x], expected) << "pixel " << x << "," << y;
        }
    }
}

TEST(D3D9DeviceTest, DepthTestKeepsTheNearerQuad)
{
    auto device = makeDevice(2, 1);
    device->setTexture(0, nullptr);
    device->setRenderState(D3D9RenderState::ZEnable, 1u);
    device->setRenderState(D3D9RenderState::ZFunc, D3D9Cmp::Less);
    device->beginScene();
    // Depth starts at 1.0, the far end, so the first quad passes the Less test.
    device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearZBuffer, 0, 1.0f, 0);
    // Draws a one pixel high quad from x0 to x1 at a constant depth.
    auto quadAt = [&](float x0, float x1, float z, uint32_t colour) {
        const TlVertex q[4] = {{x0, -0.5f, z, 1, colour, 0, 0}, {x1, -0.5f, z, 1, colour, 0, 0},
                               {x0, 0.5f, z, 1, colour, 0, 0},  {x1, 0.5f, z, 1, colour, 0, 0}};
        device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, q, sizeof(TlVertex));
    };
    quadAt(-0.5f, 1.5f, 0.25f, 0xFFFF0000u);
    // 0.5 is not less than the 0.25 stored by the red quad.
    quadAt(-0.5f, 0.5f, 0.5f, 0xFF00FF00u); // behind: hidden
    quadAt(0.5f, 1.5f, 0.125f, 0xFF0000FFu); // in front: shown
    device->endScene();
    const auto px = backBufferPixels(*device);
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[1], 0x0000FFu);
}

TEST(D3D9DeviceTest, AmbientAndDirectionalLighting)
{
    auto device = makeDevice(2, 1);
    struct NVertex {
        float x, y, z, nx, ny, nz;
    };
    device->setFVF(kD3D9FvfXyz | kD3D9FvfNormal);
    device->setTexture(0, nullptr);
    // World x -0.5, 0.5 and 1.5 become screen 0, 1 and 2. The centres of both pixels therefore lie
    // on left edges, which count as inside, so each quad covers exactly one pixel.
    device->setTransform(D3D9TransformKind::Projection, matrixOrthoOffCenterLH(-0.5f, 1.5f, -0.5f, 0.5f, 0, 1));
    device->setRenderState(D3D9RenderState::Lighting, 1u);
    device->setRenderState(D3D9RenderState::Ambient, 0xFF404040u);
    D3D9Material material{};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    device->setMaterial(material);
    D3D9Light light{};
    light.type = D3D9LightType::Directional;
    light.diffuse = {0.5f, 0.25f, 0, 1};
    // Seen from the surface the light comes from -z: a normal of -z gets full strength, a normal
    // of +z gets a negative product, which counts as none.
    light.direction = {0, 0, 1}; // shines along +z, onto normals facing -z
    device->setLight(0, light);
    device->lightEnable(0, true);
    // Left pixel faces the light, right pixel faces away.
    const NVertex lit[3] = {{-0.5f, -0.5f, 0, 0, 0, -1}, {-0.5f, 0.5f, 0, 0, 0, -1}, {0.5f, 0.5f, 0, 0, 0, -1}};
    const NVertex away[3] = {{0.5f, -0.5f, 0, 0, 0, 1}, {0.5f, 0.5f, 0, 0, 0, 1}, {1.5f, 0.5f, 0, 0, 0, 1}};
    // Two triangles form each quad, with their corners in clockwise order on the screen.
    const NVertex litQuad[6] = {lit[0], lit[1], lit[2], {-0.5f, -0.5f, 0, 0, 0, -1}, {0.5f, 0.5f, 0, 0, 0, -1},
                                {0.5f, -0.5f, 0, 0, 0, -1}};
    const NVertex awayQuad[6] = {away[0], away[1], away[2], {0.5f, -0.5f, 0, 0, 0, 1}, {1.5f, 0.5f, 0, 0, 0, 1},
                                 {1.5f, -0.5f, 0, 0, 0, 1}};
    device->beginScene();
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 2, litQuad, sizeof(NVertex));
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 2, awayQuad, sizeof(NVertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    // 0x40 / 255 ambient plus 0.5 and 0.25 of the light on red and green.
    const float amb = 64.0f / 255.0f;
    // Caps at full brightness, then scales to 255 and rounds. Green comes to 64 + 63.75, or 128.
    auto ch = [](float v) { return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f + 0.5f); };
    EXPECT_EQ(px[0], ch(amb + 0.5f) << 16 | ch(amb + 0.25f) << 8 | ch(amb));
    // Away from the light, the ambient grey is left alone.
    EXPECT_EQ(px[1], 0x404040u);
}

// ---- render targets -----------------------------------------------------------

TEST(D3D9DeviceTest, RenderTargetDrawnThenBlittedToTheBackBuffer)
{
    auto device = makeDevice(8, 8);
    RenderTarget rt = makeRenderTarget(*device, 4, 4);
    ASSERT_TRUE(rt.surface);
    std::shared_ptr<D3D9Surface> backBuffer;
    device->getBackBuffer(0, 0, backBuffer);
    const auto texels = picture4x4();
    auto picture = makeTexture(*device, 4, 4, texels);

    device->beginScene();
    ASSERT_EQ(device->setRenderTarget(0, rt.surface), kD3D9Ok);
    D3D9Viewport vp{};
    // Setting a render target also resets the viewport to the full size of that target, here 4 by
    // 4 instead of 8 by 8.
    device->getViewport(vp);
    EXPECT_EQ(vp.width, 4u);
    EXPECT_EQ(vp.height, 4u);
    device->clear(0, nullptr, kD3D9ClearTarget, 0, 1.0f, 0);
    device->setTexture(0, picture);
    drawQuad(*device, -0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 1, 1);
    // The back buffer is bound again before the target's texture is used as a source, so the
    // texture is never read while it is being drawn into.
    device->setRenderTarget(0, backBuffer);
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    device->setTexture(0, rt.texture);
    // Puts the copy on pixels 4 to 7 in both directions.
    drawQuad(*device, 3.5f, 3.5f, 7.5f, 7.5f, 0, 0, 1, 1);
    device->endScene();

    // The target has an alpha channel and blending is off, so here the texels must match with
    // their alpha.
    EXPECT_EQ(readRenderTarget(*device, rt), texels);
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t expected = (x >= 4 && y >= 4) ? texels[(y - 4) * 4 + (x - 4)] & 0xFFFFFFu : 0u;
            EXPECT_EQ(px[y * 8 + x], expected) << "pixel " << x << "," << y;
        }
    }
}

TEST(D3D9DeviceTest, RenderTargetRules)
{
    auto device = makeDevice(4, 4);
    std::shared_ptr<D3D9Texture> dxt;
    // A compressed format cannot be drawn into, and the next call shows that a render target
    // cannot live in the managed pool either.
    EXPECT_EQ(device->createTexture(64, 64, 1, kD3D9UsageRenderTarget, D3D9Format::Dxt5, D3D9Pool::Default, dxt),
              kD3D9InvalidCall);
    EXPECT_EQ(device->createTexture(64, 64, 1, kD3D9UsageRenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Managed, dxt),
              kD3D9InvalidCall);
    RenderTarget rt = makeRenderTarget(*device, 8, 8);
    D3D9LockedRect locked{};
    // The pixels of this target cannot be locked directly; they are read through a copy into
    // system memory.
    EXPECT_EQ(rt.surface->lockRect(locked, nullptr, 0), kD3D9InvalidCall);
    // Only same size and format, into system memory.
    std::shared_ptr<D3D9Texture> small;
    device->createTexture(4, 4, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::SystemMem, small);
    std::shared_ptr<D3D9Surface> smallSurface;
    small->getSurfaceLevel(0, smallSurface);
    // The 4 by 4 surface does not match the 8 by 8 target.
    EXPECT_EQ(device->getRenderTargetData(rt.surface, smallSurface), kD3D9InvalidCall);
    // A texture that is not a render target cannot be drawn into.
    EXPECT_EQ(device->setRenderTarget(0, smallSurface), kD3D9InvalidCall);
}

TEST(D3D9DeviceTest, LockableBackBufferCanBeRead)
{
    auto device = makeDevice(2, 2);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF123456u, 1.0f, 0);
    device->endScene();
    std::shared_ptr<D3D9Surface> bb;
    device->getBackBuffer(0, 0, bb);
    D3D9LockedRect locked{};
    const D3D9Rect corner{1, 1, 2, 2};
    ASSERT_EQ(bb->lockRect(locked, &corner, kD3D9LockReadOnly), kD3D9Ok);
    // The locked pointer refers to the corner of the given rectangle, not to the start of the
    // surface.
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.bits) & 0xFFFFFFu, 0x123456u);
    // The pitch stays that of a full row, 2 pixels of 4 bytes, even for a one pixel rectangle.
    EXPECT_EQ(locked.pitch, 8);
    EXPECT_EQ(bb->unlockRect(), kD3D9Ok);
}

// ---- frame, loss and reset ------------------------------------------------------

TEST(D3D9DeviceTest, SceneRules)
{
    auto device = makeDevice(2, 2);
    const TlVertex tri[3] = {};
    // Drawing outside a scene is refused, as are ending a scene that was not begun and beginning
    // one twice.
    EXPECT_EQ(device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 1, tri, sizeof(TlVertex)), kD3D9InvalidCall);
    EXPECT_EQ(device->endScene(), kD3D9InvalidCall);
    EXPECT_EQ(device->beginScene(), kD3D9Ok);
    EXPECT_EQ(device->beginScene(), kD3D9InvalidCall);
    EXPECT_EQ(device->endScene(), kD3D9Ok);
    EXPECT_EQ(device->clear(0, nullptr, kD3D9ClearTarget, 0, 1.0f, 0), kD3D9Ok); // clears need no scene
}

TEST(D3D9DeviceTest, PresentShowsTheBackBufferOnTheTarget)
{
    // Declared before the device, so it outlives the device that keeps a pointer to it.
    class Recorder : public D3D9PresentTarget {
    public:
        bool presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override
        {
            // Copies the pixels during the call. The pitch is added to a pixel pointer, so it is
            // counted in pixels here, not bytes.
            frames.emplace_back(pixels, pixels + pitch * height);
            size = width * height;
            return true;
        }
        std::vector<std::vector<uint32_t>> frames;
        uint32_t size = 0;
    } recorder;
    auto device = makeDevice(2, 2);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFF00FF00u, 1.0f, 0);
    device->endScene();
    ASSERT_EQ(device->present(), kD3D9Ok);
    // Until another target is set, frames go to the device's own memory target.
    EXPECT_EQ(device->memoryTarget().frameCount(), 1u);
    // Index 3 is the last pixel of the 2 by 2 frame.
    EXPECT_EQ(device->memoryTarget().lastFrame()[3] & 0xFFFFFFu, 0x00FF00u);
    device->setPresentTarget(&recorder);
    ASSERT_EQ(device->present(), kD3D9Ok);
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.size, 4u);
    EXPECT_EQ(recorder.frames[0][0] & 0xFFFFFFu, 0x00FF00u);
}

// Follows the whole cycle: a lost device refuses presents and resets, then reports that it may be
// reset, and the reset succeeds once the objects that block it are released.
TEST(D3D9DeviceTest, DeviceLossAndReset)
{
    auto device = makeDevice(4, 4);
    auto managed = makeTexture(*device, 1, 1, {0xFFABCDEFu});
    RenderTarget rt = makeRenderTarget(*device, 4, 4);
    std::shared_ptr<D3D9Surface> bb;
    device->getBackBuffer(0, 0, bb);

    device->loseDevice();
    EXPECT_EQ(device->testCooperativeLevel(), kD3D9DeviceLost);
    EXPECT_EQ(device->present(), kD3D9DeviceLost);
    // While the device is still lost, even a correct reset fails with the lost code.
    EXPECT_EQ(device->reset(presentParameters(4, 4)), kD3D9DeviceLost);
    device->beginScene();
    fillQuad(*device, -0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu); // accepted, shows nothing
    device->endScene();
    EXPECT_EQ(backBufferPixels(*device)[0], 0u);

    device->allowReset();
    EXPECT_EQ(device->testCooperativeLevel(), kD3D9DeviceNotReset);
    // Default-pool objects and outside pointers to the back buffer block a reset.
    EXPECT_EQ(device->reset(presentParameters(4, 4)), kD3D9InvalidCall);
    // Drops the target's texture and surface; the back buffer pointer held by bb still blocks the
    // next try.
    rt = {};
    EXPECT_EQ(device->reset(presentParameters(4, 4)), kD3D9InvalidCall);
    bb.reset();
    // Makes one more reset fail, to show that a failed try does no harm and can be repeated.
    device->failNextResets(1, kD3D9DeviceLost);
    EXPECT_EQ(device->reset(presentParameters(4, 4)), kD3D9DeviceLost);
    // Uses a new size, so the viewport and back buffer checked below must come from this reset and
    // not from before.
    ASSERT_EQ(device->reset(presentParameters(6, 5)), kD3D9Ok);
    EXPECT_EQ(device->testCooperativeLevel(), kD3D9Ok);

    // Every state is back to its default; the managed texture kept its pixels.
    uint32_t lighting = 0;
    device->getRenderState(D3D9RenderState::Lighting, lighting);
    EXPECT_EQ(lighting, 1u);
    EXPECT_EQ(device->getTexture(0), nullptr);
    D3D9Viewport vp{};
    device->getViewport(vp);
    EXPECT_EQ(vp.width, 6u);
    EXPECT_EQ(vp.height, 5u);
    // The pointer to the old back buffer was given up for the reset; a new one has to be fetched.
    device->getBackBuffer(0, 0, bb);
    EXPECT_EQ(bb->desc().width, 6u);
    D3D9LockedRect locked{};
    ASSERT_EQ(managed->lockRect(0, locked, nullptr, kD3D9LockReadOnly), kD3D9Ok);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), 0xFFABCDEFu);
    managed->unlockRect(0);
}

TEST(D3D9DeviceTest, VideoMemoryBudget)
{
    auto device = makeDevice(2, 2);
    device->setVideoMemoryBudget(1024 * 1024);
    EXPECT_EQ(device->getAvailableTextureMem(), 1024u * 1024u);
    std::shared_ptr<D3D9Texture> a, b, c;
    ASSERT_EQ(device->createTexture(256, 256, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, a), kD3D9Ok);
    // 256 * 256 texels of 4 bytes take 262144 bytes, a quarter of the budget.
    EXPECT_EQ(device->getAvailableTextureMem(), 1024u * 1024u - 256u * 256u * 4u);
    ASSERT_EQ(device->createTexture(256, 256, 1, kD3D9UsageRenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Default, b),
              kD3D9Ok);
    // Two quarters of the budget are used, so a texture needing the full 1048576 bytes cannot fit;
    // the output pointer must stay empty.
    EXPECT_EQ(device->createTexture(512, 512, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, c),
              kD3D9OutOfVideoMemory);
    EXPECT_EQ(c, nullptr);
    // System memory does not count; a DXT5 texture takes one byte a texel.
    EXPECT_EQ(device->createTexture(512, 512, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::SystemMem, c), kD3D9Ok);
    // Releasing the texture gives its quarter back at once.
    a.reset();
    // Replaces the system memory texture held by c.
    EXPECT_EQ(device->createTexture(512, 512, 1, 0, D3D9Format::Dxt5, D3D9Pool::Managed, c), kD3D9Ok);
    // The render target and the DXT5 texture take 262144 bytes each.
    EXPECT_EQ(device->videoMemoryUsed(), 256u * 256u * 4u + 512u * 512u);
    // A full mip chain counts every level.
    std::shared_ptr<D3D9Texture> mipped;
    // Raised so that the budget cannot interfere with the mip chain check.
    device->setVideoMemoryBudget(1u << 30);
    const uint64_t before = device->videoMemoryUsed();
    // A level count of 0 asks for the full chain: 4 by 4, 2 by 2 and 1 by 1, 21 texels in all.
    ASSERT_EQ(device->createTexture(4, 4, 0, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, mipped), kD3D9Ok);
    EXPECT_EQ(mipped->levelCount(), 3u);
    EXPECT_EQ(device->videoMemoryUsed() - before, (16u + 4u + 1u) * 4u);
}

TEST(D3D9DeviceTest, CallsAreRecorded)
{
    auto device = makeDevice(2, 2);
    device->setRecording(true);
    device->beginScene();
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setTexture(0, nullptr);
    const TlVertex tri[3] = {{0, 0, 0, 1, 0xFF102030u, 0, 0}, {2, 0, 0, 1, 0xFF102030u, 0, 0},
                             {0, 2, 0, 1, 0xFF102030u, 0, 0}};
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 1, tri, sizeof(TlVertex));
    device->endScene();
    device->present();
    const auto& calls = device->records();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].call, D3D9Call::BeginScene);
    // The text shows the numeric code of the render state; 27 is alpha blending in Direct3D 9.
    EXPECT_EQ(calls[1].text(), "SetRenderState(27, 1)");
    EXPECT_EQ(calls[2].text(), "SetTexture(0, 0)");
    EXPECT_EQ(calls[3].call, D3D9Call::DrawPrimitiveUP);
    // The recorded values are the primitive type, with 4 for a triangle list, the primitive count
    // and the vertex format in force.
    EXPECT_EQ(calls[3].args, (std::vector<uint32_t>{4, 1, kTlFvf}));
    ASSERT_EQ(calls[3].vertices.size(), sizeof tri);
    TlVertex copy[3];
    // The vertices are stored as raw bytes, so they are copied into typed ones before their fields
    // are read.
    std::memcpy(copy, calls[3].vertices.data(), sizeof copy);
    EXPECT_EQ(copy[1].x, 2.0f);
    EXPECT_EQ(copy[2].color, 0xFF102030u);
    EXPECT_EQ(calls[4].call, D3D9Call::EndScene);
    EXPECT_EQ(calls[5].call, D3D9Call::Present);
    device->clearRecords();
    device->setRecording(false);
    // Recording is off by now, so this change must leave no entry.
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
    EXPECT_TRUE(device->records().empty());
}

TEST(D3D9DeviceTest, PixelShaderCodeIsCheckedAndConstantsKept)
{
    auto device = makeDevice(2, 2);
    std::shared_ptr<D3D9PixelShader> shader;
    // These words are not valid shader code: creation must fail, leave a message and keep the
    // output pointer empty.
    EXPECT_EQ(device->createPixelShader({1, 2, 3, 4}, shader), kD3D9InvalidCall);
    EXPECT_FALSE(device->shaderError().empty());
    EXPECT_EQ(shader, nullptr);
    // A null shader is a valid choice and selects the fixed-function stages.
    EXPECT_EQ(device->setPixelShader(nullptr), kD3D9Ok);
    const float constant[4] = {0.5f, 0.25f, 0, 1};
    EXPECT_EQ(device->setPixelShaderConstantF(3, constant, 1), kD3D9Ok);
    EXPECT_EQ(device->pixelShaderConstant(3)[1], 0.25f);
    // Two registers from 31 would reach register 32, past the last one, so the call is refused.
    EXPECT_EQ(device->setPixelShaderConstantF(31, constant, 2), kD3D9InvalidCall);
}

TEST(D3D9DeviceTest, UnknownVertexFormatIsRefused)
{
    auto device = makeDevice(2, 2);
    EXPECT_EQ(device->setFVF(kD3D9FvfDiffuse), kD3D9InvalidCall); // no position
    EXPECT_EQ(device->setFVF(kD3D9FvfXyz | 0x1000u), kD3D9InvalidCall);
    // The refused calls must leave the earlier format in place.
    EXPECT_EQ(device->getFVF(), kTlFvf);
}

// The full product is 0x120000000; cut to 32 bits it would be 0x20000000, a wrong vertex count
// that could slip past a check made after multiplying.
TEST(D3D9DeviceTest, AbsurdPrimitiveCountIsRefused)
{
    // 3 × 0x60000000 does not fit 32 bits; the count must not wrap around.
    auto device = makeDevice(2, 2);
    device->setRecording(true);
    // The array holds just three vertices, so the count must be refused before any vertex is read
    // or recorded.
    const TlVertex tri[3] = {};
    device->beginScene();
    EXPECT_EQ(device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 0x60000000u, tri, sizeof(TlVertex)),
              kD3D9InvalidCall);
    // 9 is no primitive type, so the vertex count cannot be worked out.
    EXPECT_EQ(device->drawPrimitiveUP(static_cast<D3D9PrimitiveType>(9), 1, tri, sizeof(TlVertex)), kD3D9InvalidCall);
    device->endScene();
    // Refused draws are recorded too: begin, two draws and end make four entries.
    ASSERT_EQ(device->records().size(), 4u);
    // The refused draw keeps its entry but copies no vertex data.
    EXPECT_TRUE(device->records()[1].vertices.empty());
}

} // namespace
