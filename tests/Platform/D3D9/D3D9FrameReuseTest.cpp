// A frame that repeats the previous one keeps its picture without being drawn
// again; anything that could change the picture makes the device draw.

#include "D3D9TestSupport.h"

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

} // namespace
