// A frame that repeats the previous one keeps its picture without being drawn
// again; anything that could change the picture makes the device draw.

#include "D3D9TestSupport.h"
#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace d3d9test;

// Counts full and skipped presents, and keeps the pixels of full ones.
class CountingTarget : public D3D9PresentTarget {
public:
    bool presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override
    {
        ++full;
        last.clear();
        for (uint32_t y = 0; y < height; ++y)
            last.insert(last.end(), pixels + y * pitch, pixels + y * pitch + width);
        return true;
    }
    bool presentSameFrame() override
    {
        ++same;
        return keepsPicture;
    }
    int full = 0, same = 0;
    bool keepsPicture = true;
    std::vector<uint32_t> last;
};

// What one frame draws: a clear, a blended textured quad and a plain one.
struct Scene {
    uint32_t clearColor = 0xFF102030u;
    uint32_t quadColor = 0x80FFFFFFu;
    uint32_t texel = 0xFFC08040u;
    float right = 12.0f;
    bool clearFirst = true;
    bool backdrop = false; // an opaque quad over the whole back buffer first
};

class FrameReuseTest : public testing::Test {
protected:
    void SetUp() override
    {
        device = makeDevice(16, 16);
        device->setPresentTarget(&target);
        texture = makeTexture(*device, 2, 2, std::vector<uint32_t>(4, scene.texel));
    }

    void drawFrame(D3D9Device& d, const std::shared_ptr<D3D9Texture>& t)
    {
        d.beginScene();
        if (scene.clearFirst)
            d.clear(0, nullptr, kD3D9ClearTarget, scene.clearColor, 1.0f, 0);
        if (scene.backdrop)
            fillQuad(d, -0.5f, -0.5f, 15.5f, 15.5f, 0xFF204060u);
        d.setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
        d.setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
        d.setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
        d.setTexture(0, t);
        drawQuad(d, 1.5f, 1.5f, scene.right, 9.5f, 0, 0, 1, 1, scene.quadColor);
        fillQuad(d, 3.5f, 10.5f, 6.5f, 13.5f, 0x40FF0000u);
        d.endScene();
    }

    D3D9Result frame()
    {
        drawFrame(*device, texture);
        return device->present();
    }

    // The picture a fresh device draws for the current scene.
    std::vector<uint32_t> expected()
    {
        auto fresh = makeDevice(16, 16);
        auto t = makeTexture(*fresh, 2, 2, std::vector<uint32_t>(4, scene.texel));
        drawFrame(*fresh, t);
        return backBufferPixels(*fresh);
    }

    void setTexel(uint32_t texel)
    {
        scene.texel = texel;
        D3D9LockedRect locked{};
        ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), kD3D9Ok);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = texel;
        texture->unlockRect(0);
    }

    CountingTarget target;
    Scene scene;
    std::unique_ptr<D3D9Device> device;
    std::shared_ptr<D3D9Texture> texture;
};

TEST_F(FrameReuseTest, RepeatedFrameKeepsItsPictureAndSkipsThePresent)
{
    ASSERT_EQ(frame(), kD3D9Ok);
    const std::vector<uint32_t> first = backBufferPixels(*device);
    EXPECT_EQ(first, expected());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(frame(), kD3D9Ok);
    EXPECT_EQ(device->reusedFrames(), 3u);
    EXPECT_EQ(target.full, 1);
    EXPECT_EQ(target.same, 3);
    EXPECT_EQ(backBufferPixels(*device), first);

    // A target that cannot keep its picture gets the whole frame.
    target.keepsPicture = false;
    ASSERT_EQ(frame(), kD3D9Ok);
    EXPECT_EQ(target.full, 2);
    for (uint32_t& p : target.last)
        p &= 0x00FFFFFFu;
    EXPECT_EQ(target.last, first);
}

TEST_F(FrameReuseTest, AnyChangeDrawsTheFrameAgain)
{
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"clear colour", [&] { scene.clearColor = 0xFF405060u; }},
        {"vertex colour", [&] { scene.quadColor = 0xC0FFFFFFu; }},
        {"vertex position", [&] { scene.right = 13.0f; }},
        {"texture contents", [&] { setTexel(0xFF00FF00u); }},
        {"render state", [&] { device->setRenderState(D3D9RenderState::TextureFactor, 0u); }},
        {"back buffer written",
         [&] {
             std::shared_ptr<D3D9Surface> bb;
             device->getBackBuffer(0, 0, bb);
             D3D9LockedRect locked{};
             ASSERT_EQ(bb->lockRect(locked, nullptr, 0), kD3D9Ok);
             static_cast<uint32_t*>(locked.bits)[0] = 0xFFFFFFFFu;
             bb->unlockRect();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame();
        frame();
        const uint64_t reused = device->reusedFrames();
        const int full = target.full;
        c.change();
        frame();
        EXPECT_EQ(device->reusedFrames(), reused);
        EXPECT_EQ(target.full, full + 1);
        EXPECT_EQ(backBufferPixels(*device), expected());
    }
}

TEST_F(FrameReuseTest, FrameThatBuildsOnTheLastPictureIsKeptOnlyOnceItSettles)
{
    // Without a clear each frame blends over the one before, until the
    // rounding of the blend stops changing anything.
    scene.clearFirst = false;
    std::vector<std::vector<uint32_t>> pictures;
    uint64_t reused = 0;
    for (int i = 0; i < 40 && reused == 0; ++i) {
        frame();
        reused = device->reusedFrames();
        pictures.push_back(backBufferPixels(*device));
    }
    ASSERT_EQ(reused, 1u);
    const size_t n = pictures.size();
    ASSERT_GE(n, 4u);
    EXPECT_NE(pictures[0], pictures[1]);
    // The last frame drawn left the picture as it found it.
    EXPECT_EQ(pictures[n - 1], pictures[n - 2]);
    EXPECT_EQ(pictures[n - 2], pictures[n - 3]);
    EXPECT_NE(pictures[n - 3], pictures[n - 4]);
    frame();
    EXPECT_EQ(device->reusedFrames(), 2u);
    EXPECT_EQ(backBufferPixels(*device), pictures.back());
}

TEST_F(FrameReuseTest, MovingQuadRedrawsOnlyItsRows)
{
    // With a clear, and with a backdrop drawn without one.
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear" : "backdrop");
        scene.clearFirst = clear;
        scene.backdrop = !clear;
        scene.right = 12.0f;
        for (int i = 0; i < 3; ++i)
            frame();
        for (float right : {13.0f, 14.0f, 14.0f, 14.0f, 12.5f}) {
            scene.right = right;
            frame();
            EXPECT_EQ(backBufferPixels(*device), expected());
            EXPECT_LT(device->drawnRows(), 16u);
        }
        // The quad's rows only: the plain quad lower down stays as it was.
        scene.right = 13.0f;
        frame();
        EXPECT_LE(device->drawnRows(), 12u);
    }
}

TEST_F(FrameReuseTest, CallRecordAndDeviceLossAreUnchanged)
{
    device->setRecording(true);
    frame();
    const size_t perFrame = device->records().size();
    std::vector<std::string> first;
    for (const auto& r : device->records())
        first.push_back(r.text());
    device->clearRecords();
    frame();
    ASSERT_EQ(device->reusedFrames(), 1u);
    std::vector<std::string> second;
    for (const auto& r : device->records())
        second.push_back(r.text());
    EXPECT_EQ(second, first);
    EXPECT_EQ(device->records().size(), perFrame);

    // A lost device presents nothing; after the reset the frame is drawn
    // on the new back buffer.
    device->loseDevice();
    const int full = target.full, calls = target.full + target.same;
    EXPECT_EQ(frame(), kD3D9DeviceLost);
    EXPECT_EQ(target.full + target.same, calls);
    device->allowReset();
    ASSERT_EQ(device->reset(presentParameters(16, 16)), kD3D9Ok);
    device->setRenderState(D3D9RenderState::Lighting, 0u);
    device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    device->setRenderState(D3D9RenderState::ZEnable, 0u);
    device->setFVF(kTlFvf);
    frame();
    frame();
    EXPECT_EQ(target.full, full + 1);
    EXPECT_EQ(device->reusedFrames(), 2u);
}

// A wide frame where only a sprite and a shaded patch change: a linearly
// filtered background stretched over the whole back buffer (drawn after a
// clear, or with nothing under it), a turned sprite blended over it, a patch
// drawn by a pixel shader whose constant changes, and lines and points.
struct ReusePanorama {
    float spriteX = 40.0f;
    float glow = 0.25f;
    bool clearFirst = true;
};

class ReusePanoramaDraw {
public:
    explicit ReusePanoramaDraw(D3D9Device& device)
        : m_device(device)
    {
        std::vector<uint32_t> texels(37 * 11);
        uint32_t seed = 7;
        for (uint32_t& t : texels) {
            seed = seed * 1664525u + 1013904223u;
            t = seed | 0xFF000000u;
        }
        m_background = makeTexture(device, 37, 11, texels);
        for (uint32_t& t : texels) {
            seed = seed * 1664525u + 1013904223u;
            t = seed;
        }
        m_sprite = makeTexture(device, 37, 11, texels);
        std::vector<uint8_t> code;
        std::string errors;
        EXPECT_TRUE(compileShaderSource("sampler2D s : register(s0); float4 glow : register(c0);\n"
                                        "float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR\n"
                                        "{ return tex2D(s, uv) * col + glow * uv.x; }",
                                        "glow.psh", "main", "ps_2_0", code, errors))
            << errors;
        EXPECT_EQ(device.createPixelShader(code, m_shader), kD3D9Ok) << device.shaderError();
    }

    D3D9Result frame(const ReusePanorama& p)
    {
        D3D9Device& d = m_device;
        d.beginScene();
        if (p.clearFirst)
            d.clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
        for (D3D9SamplerState f : {D3D9SamplerState::MagFilter, D3D9SamplerState::MinFilter})
            d.setSamplerState(0, f, D3D9TextureFilter::Linear);
        // Repeated many times over, so the texture coordinates grow large
        // and their rounding shows wherever a row is shaded from elsewhere.
        d.setSamplerState(0, D3D9SamplerState::AddressU, D3D9TextureAddress::Wrap);
        d.setSamplerState(0, D3D9SamplerState::AddressV, D3D9TextureAddress::Wrap);
        d.setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
        d.setTexture(0, m_background);
        drawQuad(d, -0.5f, -0.5f, 399.5f, 39.5f, 0.013f, 0.029f, 47.971f, 9.983f);
        d.setSamplerState(0, D3D9SamplerState::AddressU, D3D9TextureAddress::Clamp);
        d.setSamplerState(0, D3D9SamplerState::AddressV, D3D9TextureAddress::Clamp);
        d.setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
        d.setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
        d.setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
        d.setTexture(0, m_sprite);
        TlVertex q[4];
        for (int k = 0; k < 4; ++k) {
            const float angle = 0.3f + static_cast<float>(k) * 1.5707963f;
            q[k] = {p.spriteX + 13.0f * std::cos(angle), 20.0f + 13.0f * std::sin(angle), 0, 1,
                    0xC0FFFFFFu - 0x00101010u * static_cast<uint32_t>(k), k == 1 || k == 2 ? 1.0f : 0.0f,
                    k >= 2 ? 1.0f : 0.0f};
        }
        d.drawPrimitiveUP(D3D9PrimitiveType::TriangleFan, 2, q, sizeof(TlVertex));
        const float glow[4] = {p.glow, p.glow * 0.5f, 0.0f, 0.0f};
        d.setPixelShader(m_shader);
        d.setPixelShaderConstantF(0, glow, 1);
        drawQuad(d, 230.3f, 4.6f, 301.7f, 30.2f, 0.1f, 0.2f, 0.9f, 0.7f, 0xE0FFFFFFu);
        d.setPixelShader(nullptr);
        d.setTexture(0, nullptr);
        const TlVertex marks[4] = {{100.2f, 2.5f, 0, 1, 0xFF00FF00u, 0, 0},
                                   {300.7f, 37.4f, 0, 1, 0x80FF00FFu, 0, 0},
                                   {127.6f, 30.5f, 0, 1, 0xFFFFFF00u, 0, 0},
                                   {256.4f, 9.5f, 0, 1, 0xFF00FFFFu, 0, 0}};
        d.drawPrimitiveUP(D3D9PrimitiveType::LineList, 1, marks, sizeof(TlVertex));
        d.drawPrimitiveUP(D3D9PrimitiveType::PointList, 2, marks + 2, sizeof(TlVertex));
        d.endScene();
        return d.present();
    }

private:
    D3D9Device& m_device;
    std::shared_ptr<D3D9Texture> m_background, m_sprite;
    std::shared_ptr<D3D9PixelShader> m_shader;
};

TEST(FrameReusePanoramaTest, ChangesRedrawOnlyAroundThemAndEqualAWholeDraw)
{
    struct Step {
        float spriteX, glow;
    };
    // Across the columns where the device starts a new piece of a row
    // (multiples of 128), out at the edges, and a frame with no change.
    const std::vector<Step> steps = {{40.0f, 0.25f},  {41.3f, 0.25f},  {126.6f, 0.25f}, {129.2f, 0.5f},
                                     {255.1f, 0.5f},  {257.9f, 0.75f}, {383.4f, 0.75f}, {384.6f, 0.75f},
                                     {399.0f, 0.75f}, {2.2f, 0.1f},    {2.2f, 0.1f},    {2.2f, 0.1f}};
    // Runs start at any column, in the middle of a piece too: through the
    // plain pixel loops and the optimised ones alike.
    struct Setting {
        bool clearFirst, optimised;
    };
    for (const Setting setting : {Setting{true, false}, Setting{true, true}, Setting{false, false}, Setting{false, true}}) {
        const bool clearFirst = setting.clearFirst, optimised = setting.optimised;
        SCOPED_TRACE(clearFirst ? "cleared" : "drawn over the last picture");
        SCOPED_TRACE(optimised ? "optimised loops" : "plain loops");
        auto device = makeDevice(400, 40);
        device->setOptimisedSpans(optimised);
        ReusePanoramaDraw draw(*device);
        ReusePanorama scene;
        scene.clearFirst = clearFirst;
        ASSERT_EQ(draw.frame(scene), kD3D9Ok);
        ASSERT_EQ(draw.frame(scene), kD3D9Ok);
        bool movedBefore = true;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.spriteX);
            const bool moved = step.spriteX != scene.spriteX || step.glow != scene.glow;
            const bool nudged = moved && std::fabs(step.spriteX - scene.spriteX) < 5.0f && step.glow == scene.glow;
            // Drawn over the last picture, the pixels a change reached are
            // drawn once more before the frame counts as settled.
            const bool settled = !moved && (clearFirst || !movedBefore);
            movedBefore = moved;
            scene.spriteX = step.spriteX;
            scene.glow = step.glow;
            ASSERT_EQ(draw.frame(scene), kD3D9Ok);
            auto fresh = makeDevice(400, 40);
            fresh->setOptimisedSpans(optimised);
            ReusePanoramaDraw freshDraw(*fresh);
            ASSERT_EQ(freshDraw.frame(scene), kD3D9Ok);
            ASSERT_EQ(backBufferPixels(*device), backBufferPixels(*fresh));
            if (settled)
                EXPECT_EQ(device->drawnPixels(), 0u);
            else if (nudged)
                EXPECT_LT(device->drawnPixels(), 400u * 40u / 2u);
            else
                EXPECT_LT(device->drawnPixels(), 400u * 40u);
        }
    }
}

// Two turned sprites drawn by one call (a triangle list of both quads), far
// apart on a 400 x 40 back buffer, cleared first or drawn over a backdrop.
void drawReuseSpritePair(D3D9Device& d, const std::shared_ptr<D3D9Texture>& sprite, float leftX, float rightX,
                         bool clearFirst)
{
    d.beginScene();
    if (clearFirst)
        d.clear(0, nullptr, kD3D9ClearTarget, 0xFF000000u, 1.0f, 0);
    else
        fillQuad(d, -0.5f, -0.5f, 399.5f, 39.5f, 0xFF204060u);
    d.setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    d.setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    d.setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    for (D3D9SamplerState f : {D3D9SamplerState::MagFilter, D3D9SamplerState::MinFilter})
        d.setSamplerState(0, f, D3D9TextureFilter::Linear);
    d.setTexture(0, sprite);
    TlVertex list[12];
    int n = 0;
    for (float centre : {leftX, rightX}) {
        TlVertex q[4];
        for (int k = 0; k < 4; ++k) {
            const float angle = 0.4f + static_cast<float>(k) * 1.5707963f;
            q[k] = {centre + 12.0f * std::cos(angle), 20.0f + 12.0f * std::sin(angle), 0, 1, 0xE0FFFFFFu,
                    k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f};
        }
        for (int k : {0, 1, 3, 1, 2, 3})
            list[n++] = q[k];
    }
    d.drawPrimitiveUP(D3D9PrimitiveType::TriangleList, 4, list, sizeof(TlVertex));
    d.endScene();
}

TEST(FrameReuseSpritePairTest, MovingOneQuadOfADrawRedrawsOnlyAroundIt)
{
    struct Case {
        const char* what;
        float leftX, rightX;
        bool onlyLeft; // only the left sprite's columns are drawn again
    };
    const Case cases[] = {
        {"the left one moves", 31.0f, 360.0f, true},
        {"the left one moves back", 30.0f, 360.0f, true},
        {"both move", 31.0f, 361.0f, false},
        {"the right one moves", 31.0f, 362.0f, false},
    };
    std::vector<uint32_t> texels(8 * 8);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (static_cast<uint32_t>(0x40 + 24 * (i % 8)) << 24) | static_cast<uint32_t>(0x00305070u + 0x1F0B03u * i);
    for (bool clearFirst : {true, false}) {
        SCOPED_TRACE(clearFirst ? "cleared" : "drawn over a backdrop");
        auto device = makeDevice(400, 40);
        auto sprite = makeTexture(*device, 8, 8, texels);
        drawReuseSpritePair(*device, sprite, 30.0f, 360.0f, clearFirst);
        ASSERT_EQ(device->present(), kD3D9Ok);
        drawReuseSpritePair(*device, sprite, 30.0f, 360.0f, clearFirst);
        ASSERT_EQ(device->present(), kD3D9Ok);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            drawReuseSpritePair(*device, sprite, c.leftX, c.rightX, clearFirst);
            ASSERT_EQ(device->present(), kD3D9Ok);
            auto fresh = makeDevice(400, 40);
            auto freshSprite = makeTexture(*fresh, 8, 8, texels);
            drawReuseSpritePair(*fresh, freshSprite, c.leftX, c.rightX, clearFirst);
            ASSERT_EQ(fresh->present(), kD3D9Ok);
            EXPECT_EQ(backBufferPixels(*device), backBufferPixels(*fresh));
            // Around a sprite (24 pixels across, turned) at most 32 x 32
            // pixels are drawn again, and never the columns between the two.
            constexpr uint64_t kAroundSprite = 32u * 32u;
            EXPECT_GT(device->drawnPixels(), 0u);
            EXPECT_LE(device->drawnPixels(), (c.onlyLeft ? 1u : 2u) * kAroundSprite);
        }
    }
}

} // namespace
