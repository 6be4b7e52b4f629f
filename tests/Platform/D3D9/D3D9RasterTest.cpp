/*
 * Draws small scenes on fresh devices and compares the back buffer with values worked out by hand,
 * or with a second rendering of the same scene. Each test sets its states and textures, draws
 * between beginScene and endScene, and reads the picture afterwards. The first tests pin down
 * which pixels a triangle covers, including shared edges, very large triangles and vertices that
 * are not finite; the later ones check perspective texturing and that the picture does not depend
 * on the thread count. Pseudo-random input comes from fixed seeds, so a failure repeats.
 */
#include "Platform/D3D9/D3D9Raster.h"

#include "D3D9TestSupport.h"

#include <cmath>
#include <limits>

namespace {

using namespace d3d9test;

struct EdgeCase {
    float from, to;
    int first, last; // covered pixel range, inclusive; first > last: none
};

// The range 1.0..3.0 puts centre 1 on the near edge and centre 3 on the far edge, so pixels 1 and
// 2 are filled. 1.1..1.9 holds no centre and 2.0..2.0 has no width, so both fill nothing; -3..9 is
// cut to the eight pixels of the target.
TEST(D3D9RasterTest, TopLeftFillRule)
{
    // Pixel centres lie on integers; a centre exactly on the left or top edge
    // is inside, one on the right or bottom edge is outside.
    const EdgeCase cases[] = {
        {0.5f, 2.5f, 1, 2}, {1.0f, 3.0f, 1, 2}, {0.9f, 1.1f, 1, 1}, {1.1f, 1.9f, 1, 0},
        {-0.5f, 0.5f, 0, 0}, {2.0f, 2.0f, 1, 0}, {1.99f, 2.01f, 2, 2}, {-3.0f, 9.0f, 0, 7},
    };
    for (const EdgeCase& c : cases) {
        for (int axis = 0; axis < 2; ++axis) {
            auto device = makeDevice(8, 8);
            device->beginScene();
            // Along the other axis the quad runs from -0.5 to 7.5, past all eight centres, so the
            // result depends on the tested edges alone.
            if (axis == 0)
                fillQuad(*device, c.from, -0.5f, c.to, 7.5f, 0xFFFFFFFFu);
            else
                fillQuad(*device, -0.5f, c.from, 7.5f, c.to, 0xFFFFFFFFu);
            device->endScene();
            const auto px = backBufferPixels(*device);
            for (int i = 0; i < 8; ++i) {
                const uint32_t expected = (i >= c.first && i <= c.last) ? 0xFFFFFFu : 0u;
                const uint32_t got = axis == 0 ? px[3 * 8 + i] : px[i * 8 + 3];
                EXPECT_EQ(got, expected) << "edges " << c.from << ".." << c.to << " axis " << axis << " pixel " << i;
            }
        }
    }
}

// A jittered grid of triangles covering the target, drawn with additive
// blending: shared edges must give every pixel exactly one hit.
std::vector<TlVertex> jitteredMesh(int cells, float size, uint32_t colour, bool textured)
{
    std::vector<TlVertex> points;
    uint32_t seed = 12345;
    auto jitter = [&] {
        seed = seed * 1103515245u + 12345u;
        // The offset lies between -0.4 and just under 0.4 of a step, so neighbouring points in a
        // row or column keep their order.
        return ((seed >> 16) % 1000) / 1000.0f * 0.8f - 0.4f;
    };
    const float step = size / cells;
    std::vector<std::pair<float, float>> grid;
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            // Border points stay unmoved, which keeps the outline of the mesh on the outline of
            // the target; a jittered border would leave pixels uncovered.
            const bool border = x == 0 || y == 0 || x == cells || y == cells;
            const float px = x * step - 0.5f + (border ? 0.0f : jitter() * step);
            const float py = y * step - 0.5f + (border ? 0.0f : jitter() * step);
            grid.emplace_back(px, py);
        }
    }
    // Corners are looked up in the finished grid, so triangles that meet have identical
    // coordinates along their common edge. Jittering per triangle would open gaps and overlaps.
    auto vertex = [&](int x, int y) {
        const auto& p = grid[y * (cells + 1) + x];
        return TlVertex{p.first, p.second, 0, 1, colour, textured ? p.first / 7.3f : 0, textured ? p.second / 5.1f : 0};
    };
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const TlVertex a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x + 1, y + 1), d = vertex(x, y + 1);
            points.insert(points.end(), {a, b, c, a, c, d});
        }
    }
    return points;
}

TEST(D3D9RasterTest, SharedEdgesCoverEveryPixelOnce)
{
    auto device = makeDevice(32, 32);
    const auto mesh = jitteredMesh(7, 32.0f, 0xFF010101u, false);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget, 0, 1.0f, 0);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::One);
    // With both factors One the colours simply add up, so a pixel counts its hits: 0x010101 for
    // one, 0x020202 for an overlap, 0 for a gap.
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::One);
    device->setTexture(0, nullptr);
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, static_cast<uint32_t>(mesh.size() / 3), mesh.data(),
                            sizeof(TlVertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(px[i], 0x010101u) << "pixel " << i % 32 << "," << i / 32;
}

TEST(D3D9RasterTest, HugeTrianglesAreCutToTheGuardBand)
{
    auto device = makeDevice(16, 8);
    device->setTexture(0, makeTexture(*device, 4, 1, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}));
    // u runs up to 100000, so only its fraction picks the texel. Pixel 0 lies 200000.5 pixels from
    // the left edge, which gives u = 50000.125; 0.125 of four texels is 0.5, the first texel,
    // whose value is 1.
    device->setSamplerState(0, D3D9SamplerState::AddressU, D3D9TextureAddress::Wrap);
    device->beginScene();
    // One texel per pixel over 400000 pixels, most of them far off screen.
    drawQuad(*device, -200000.5f, -0.5f, 199999.5f, 7.5f, 0, 0, 100000.0f, 1.0f);
    device->endScene();
    const auto px = backBufferPixels(*device);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(px[y * 16 + x], static_cast<uint32_t>(x % 4 + 1)) << "pixel " << x << "," << y;
}

TEST(D3D9RasterTest, BrokenVerticesDrawNothing)
{
    auto device = makeDevice(4, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    device->setTexture(0, nullptr);
    device->beginScene();
    // One vertex of each triangle is unusable: the first has x = NaN, the second x = infinity. The
    // call still returns kD3D9Ok, because such triangles are dropped rather than reported.
    const TlVertex tris[6] = {{nan, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {4, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {0, 4, 0, 1, 0xFFFFFFFFu, 0, 0},   {-1, -1, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {inf, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {0, 5, 0, 1, 0xFFFFFFFFu, 0, 0}};
    EXPECT_EQ(device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 2, tris, sizeof(TlVertex)), kD3D9Ok);
    device->endScene();
    // No clear has run, so this also relies on a new back buffer reading as zero.
    for (uint32_t p : backBufferPixels(*device))
        EXPECT_EQ(p, 0u);
}

TEST(D3D9RasterTest, TextureCoordinatesArePerspectiveCorrect)
{
    // Left edge 1/w = 1, right edge 1/w = 3: at pixel centre x the texture
    // coordinate is 3p / (1 + 2p), p = (x + 0.5) / 4, giving texels 1, 2, 3, 3
    // (an affine mapping would give 0, 1, 2, 3).
    auto device = makeDevice(4, 1);
    device->setTexture(0, makeTexture(*device, 4, 1, {0xFF000000u, 0xFF000001u, 0xFF000002u, 0xFF000003u}));
    device->beginScene();
    // The fourth field is 1/w. At pixel 0, p = 0.125 gives 0.375 / 1.25 = 0.3, or 1.2 in texels,
    // so texel 1; at pixel 1, p = 0.375 gives 1.125 / 1.75 = 0.643, or 2.57 in texels, so texel 2.
    const TlVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {3.5f, -0.5f, 0, 3, 0xFFFFFFFFu, 1, 0},
                              {-0.5f, 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                              {3.5f, 0.5f, 0, 3, 0xFFFFFFFFu, 1, 1}};
    device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(TlVertex));
    device->endScene();
    const auto px = backBufferPixels(*device);
    EXPECT_EQ(px, (std::vector<uint32_t>{1, 2, 3, 3}));
}

// A scene that exercises blending, filtering, rotation, colours and stencil.
std::vector<uint32_t> busyScene(int threads, bool optimised)
{
    auto device = makeDevice(96, 80, threads);
    device->setOptimisedSpans(optimised);
    std::vector<uint32_t> texels(64 * 32);
    uint32_t seed = 99;
    for (uint32_t& t : texels) {
        seed = seed * 1664525u + 1013904223u;
        t = seed;
    }
    auto tex = makeTexture(*device, 64, 32, texels);
    device->beginScene();
    device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearStencil, 0xFF203040u, 1.0f, 0);
    device->setTexture(0, tex);
    device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    const D3D9Blend factors[][2] = {{D3D9Blend::SrcAlpha, D3D9Blend::InvSrcAlpha},
                                    {D3D9Blend::One, D3D9Blend::InvSrcAlpha},
                                    {D3D9Blend::SrcAlpha, D3D9Blend::One},
                                    {D3D9Blend::DestColor, D3D9Blend::SrcColor},
                                    {D3D9Blend::SrcAlphaSat, D3D9Blend::InvDestColor}};
    const D3D9TextureAddress modes[] = {D3D9TextureAddress::Clamp, D3D9TextureAddress::Wrap,
                                        D3D9TextureAddress::Mirror};
    for (int i = 0; i < 30; ++i) {
        // The blend pair changes with each draw and repeats after five, the filter changes after
        // two, and the address modes run through their nine combinations in nine draws, so the
        // settings meet in many mixtures.
        device->setRenderState(D3D9RenderState::SrcBlend, factors[i % 5][0]);
        device->setRenderState(D3D9RenderState::DestBlend, factors[i % 5][1]);
        const auto filter = (i / 2) % 2 ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
        device->setSamplerState(0, D3D9SamplerState::MagFilter, filter);
        device->setSamplerState(0, D3D9SamplerState::MinFilter, filter);
        device->setSamplerState(0, D3D9SamplerState::AddressU, modes[i % 3]);
        device->setSamplerState(0, D3D9SamplerState::AddressV, modes[(i / 3) % 3]);
        // Centres lie in 10..89 by 8..77 and radii in 6..22 on a 96 x 80 target, so quads overlap
        // each other and some cross the border.
        const float cx = 10.0f + (i * 37) % 80, cy = 8.0f + (i * 23) % 70, r = 6.0f + i % 17;
        const float a = i * 0.7f;
        TlVertex q[4];
        for (int k = 0; k < 4; ++k) {
            const float ang = a + k * 1.5707963f;
            // Alpha goes 0x40, 0x7F, 0xBE, 0x40 round the corners. The subtraction never borrows
            // from it: for k = 3 it takes 0x306090 from 0xFFFFFF and leaves 0xCF9F6F.
            const uint32_t colour = 0x40FFFFFFu + 0x3F000000u * (k % 3) - 0x00102030u * k;
            // Texture coordinates run past 0..1 on both sides, otherwise the address modes would
            // make no difference.
            q[k] = {cx + r * std::cos(ang), cy + r * std::sin(ang), 0, 1, colour,
                    (k == 1 || k == 2) ? 1.7f : -0.3f, k >= 2 ? 1.4f : -0.2f};
        }
        device->drawPrimitiveUP(D3D9PrimitiveType::TriangleFan, 2, q, sizeof(TlVertex));
        // Set after draw 10, so from draw 11 on each pixel drawn raises its stencil value by one.
        if (i == 10) {
            device->setRenderState(D3D9RenderState::StencilEnable, 1u);
            device->setRenderState(D3D9RenderState::StencilPass, D3D9StencilOp::Incr);
        }
        // From draw 21 on a pixel passes only if 1 is greater than its stencil value, so only
        // where the value is still 0. A pixel that passes is raised to 1 and shuts out later
        // draws.
        if (i == 20) {
            device->setRenderState(D3D9RenderState::StencilFunc, D3D9Cmp::Greater);
            device->setRenderState(D3D9RenderState::StencilRef, 1u);
        }
    }
    device->endScene();
    return backBufferPixels(*device);
}

// Blending and the stencil count make a pixel depend on the order of the draws that touch it, so
// threads that reordered work within a pixel would change the picture.
TEST(D3D9RasterTest, ThreadCountsGiveIdenticalPictures)
{
    const auto one = busyScene(1, true);
    for (int threads : {2, 3, 5})
        EXPECT_EQ(busyScene(threads, true), one) << threads << " threads";
}

} // namespace
