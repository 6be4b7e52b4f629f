// The scene's draw on the software device (draw list, camera view, hooks,
// stencil) and the services beside it.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Game/HoGame.h"
#include "SceneTestSupport.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptClosure.h"

namespace {

using scenetest::StagedScene;

// The names of the elements drawn, in order.
std::vector<std::string> drawn;

// Stands in for real drawing: the call order lands in a list that outlives the scene, and SetUp
// empties it so that names from an earlier test don't count.
void recordDraw(ESceneElement* element, float)
{
    drawn.push_back(element->name);
}

// Writes its name to a shared log before it draws, so even a hook that refuses is seen to have
// run. The answer is fixed when the hook is made. The scene is handed the hook's address, and the
// hook refers to the log, so both must live through each render.
class RecordingHook : public HoSceneRenderHook {
public:
    RecordingHook(std::vector<std::string>& log, const char* name, bool answer) :
        m_log(log), m_name(name), m_answer(answer)
    {
    }
    bool run(HoScene*, float) override
    {
        m_log.push_back(m_name);
        if (draw)
            draw();
        return m_answer;
    }
    std::function<void()> draw;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_answer;
};

class HoSceneDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The screen metrics are global. They are saved before the first assertion because
        // TearDown runs even when SetUp fails, and would otherwise put back zeros for the tests
        // that follow.
        m_savedMetrics = screenMetrics;
        screenMetrics = {64, 64, 32, 32, 0, 0, 64};
        ASSERT_TRUE(d3d.ok());
        test.scene.window = &d3d.window();
        drawn.clear();
    }
    void TearDown() override { screenMetrics = m_savedMetrics; }

    ESceneElement* addElement(const char* elementName, float z)
    {
        auto* element = new ESceneElement();
        element->initialize(&test.scene, elementName);
        element->z.setNumber(z);
        element->drawCallback = recordDraw;
        return test.scene.addElement(element);
    }
    // The left edge of the red pixels in row 22, or -1.
    int redLeftEdge()
    {
        // Row 22 lies in the middle of the squares, which fill rows 20 to 23. The buffer is one
        // run of 64 pixels per row, so pixel x of that row is at 22 * 64 + x.
        const std::vector<uint32_t> pixels = d3d.backBuffer();
        for (int x = 0; x < 64; ++x)
            if (gfxtest::red(pixels[size_t(22) * 64 + size_t(x)]) > 128)
                return x;
        return -1;
    }
    static void square(float x)
    {
        KGraphicD3D9 g;
        g.fillRect(x, 20, x + 4, 24, 1, 0, 0, 1);
    }

    // Declared before the scene on purpose: members are destroyed in reverse order, so the scene,
    // which points to this device's window, goes first.
    gfxtest::D3D9Scene d3d{64, 64};
    StagedScene test{"drawn", "data/none"};

private:
    ScreenMetrics m_savedMetrics{};
};

// Collected from last to first, the elements are d, c, b, a. A stable sort by falling depth then
// gives d (7), c (5), a (5) and b (-2); an unstable one could swap c and a.
TEST_F(HoSceneDrawTest, TheDrawListGoesFromTheLargestDepthToTheSmallest)
{
    addElement("a", 5);
    addElement("b", -2);
    addElement("c", 5);
    addElement("d", 7);
    test.scene.setup();
    test.scene.render(1.0f);
    // Equal depths keep the collection order: elements from the last to the
    // first.
    EXPECT_EQ(drawn, (std::vector<std::string>{"d", "c", "a", "b"}));
}

// The hook draws at x 20 while the scene's view is still set, so a camera at 10 shows the square
// at 10. The same square drawn by hand after the frame lands at 20, which proves the reset. The
// camera exists after setup, not before.
TEST_F(HoSceneDrawTest, TheCameraViewHoldsDuringTheDrawAndIsResetAfterIt)
{
    test.scene.setup();
    test.scene.camera->cameraX()->setNumber(10);
    std::vector<std::string> log;
    RecordingHook post(log, "post", true);
    post.draw = [] { square(20); };
    test.scene.postRenderHooks.append(&post);
    d3d.clear(0xFF000000u);
    test.scene.render(1.0f);
    // The scene's "#CAMERA_X" moves the picture left by its value.
    EXPECT_EQ(redLeftEdge(), 10);
    d3d.clear(0xFF000000u);
    square(20);
    EXPECT_EQ(redLeftEdge(), 20);

    // Without the camera flag the view is left alone.
    d3d.clear(0xFF000000u);
    test.scene.draw(1.0f, nullptr, false);
    EXPECT_EQ(redLeftEdge(), 20);
}

// Each element draws a square at x 20: "free" in rows 20 to 24, "bound" in
// rows 40 to 44.
namespace {
void sceneDrawAtTwenty(ESceneElement* element, float)
{
    KGraphicD3D9 g;
    // The std::string makes this a comparison of letters; two plain pointers would be compared by
    // address.
    const float top = element->name == std::string("free") ? 20.0f : 40.0f;
    g.fillRect(20, top, 24, top + 4, 1, 0, 0, 1);
}
} // namespace

// "free" has the larger depth and is drawn first, so "bound" shows whether the camera view came
// back after it. The value 2 is in the table because a test for anything but zero would wrongly
// let that element out of the camera.
TEST_F(HoSceneDrawTest, AnElementThatIgnoresTheCameraDrawsInThePlainView)
{
    // Only the number 1 sets the camera view aside while the element draws.
    const struct {
        float ignoreCamera;
        int freeLeft;
    } cases[] = {{0.0f, 10}, {1.0f, 20}, {2.0f, 10}};
    for (const auto& c : cases) {
        StagedScene staged("plain", "data/none");
        staged.scene.window = &d3d.window();
        auto* free = new ESceneElement();
        free->initialize(&staged.scene, "free");
        free->z.setNumber(2.0f);
        free->ignoreCamera.setNumber(c.ignoreCamera);
        free->drawCallback = sceneDrawAtTwenty;
        staged.scene.addElement(free);
        auto* bound = new ESceneElement();
        bound->initialize(&staged.scene, "bound");
        bound->z.setNumber(1.0f);
        bound->drawCallback = sceneDrawAtTwenty;
        staged.scene.addElement(bound);
        staged.scene.setup();
        staged.scene.camera->cameraX()->setNumber(10);
        d3d.clear(0xFF000000u);
        staged.scene.render(1.0f);
        const std::vector<uint32_t> pixels = d3d.backBuffer();
        auto leftEdge = [&](int row) {
            for (int x = 0; x < 64; ++x)
                if (gfxtest::red(pixels[size_t(row) * 64 + size_t(x)]) > 128)
                    return x;
            return -1;
        };
        EXPECT_EQ(leftEdge(22), c.freeLeft) << "ignore_camera " << c.ignoreCamera;
        // The element drawn next is seen through the camera again.
        EXPECT_EQ(leftEdge(42), 10) << "ignore_camera " << c.ignoreCamera;
    }
    // Drawn without the camera, the element leaves the view alone.
    StagedScene staged("plain2", "data/none");
    staged.scene.window = &d3d.window();
    auto* free = new ESceneElement();
    free->initialize(&staged.scene, "free");
    free->ignoreCamera.setNumber(1.0f);
    free->drawCallback = sceneDrawAtTwenty;
    staged.scene.addElement(free);
    staged.scene.setup();
    staged.scene.camera->cameraX()->setNumber(10);
    KGraphicD3D9 g;
    // A view shifted by 5 stands in for whatever a caller has set. If the element put in the plain
    // view or restored the camera's, the rectangle drawn afterwards at 20 would not appear at 25,
    // with pixel 20 left black.
    d3d.window().setWorldView(5, 0, 0, 1, false);
    d3d.clear(0xFF000000u);
    staged.scene.draw(1.0f, nullptr, false);
    g.fillRect(20, 40, 24, 44, 1, 0, 0, 1);
    const std::vector<uint32_t> pixels = d3d.backBuffer();
    EXPECT_GT(gfxtest::red(pixels[size_t(42) * 64 + 25]), 128);
    EXPECT_EQ(gfxtest::red(pixels[size_t(42) * 64 + 20]), 0);
    d3d.window().setWorldView(0, 0, 0, 1, false);
}

TEST_F(HoSceneDrawTest, HooksRunInOrderAndAPreRenderRefusalSkipsTheFrame)
{
    addElement("a", 1);
    test.scene.setup();
    test.scene.camera->cameraX()->setNumber(10);
    std::vector<std::string> log;
    RecordingHook first(log, "pre1", true);
    RecordingHook second(log, "pre2", true);
    RecordingHook post1(log, "post1", false);
    RecordingHook post2(log, "post2", true);
    test.scene.preRenderHooks.append(&first);
    test.scene.preRenderHooks.append(&second);
    test.scene.postRenderHooks.append(&post1);
    test.scene.postRenderHooks.append(&post2);
    test.scene.render(1.0f);
    // A post-render hook that answers false skips the ones after it.
    EXPECT_EQ(log, (std::vector<std::string>{"pre1", "pre2", "post1"}));
    EXPECT_EQ(drawn, (std::vector<std::string>{"a"}));

    log.clear();
    drawn.clear();
    RecordingHook refuse(log, "refuse", false);
    // insertAt opens a free place at index 1, which is filled on the next line, so the refusing
    // hook sits between "pre1" and "pre2". Its refusal stops the second pre-render hook, the
    // elements and both post-render hooks.
    test.scene.preRenderHooks.insertAt(1);
    test.scene.preRenderHooks[1] = &refuse;
    test.scene.render(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"pre1", "refuse"}));
    EXPECT_TRUE(drawn.empty());
    // The refused draw still puts the world view back.
    d3d.clear(0xFF000000u);
    square(20);
    EXPECT_EQ(redLeftEdge(), 20);
}

// The scene's own mark, not the device state, decides about the clean-up. That way a stencil
// switched on by someone else outside the scene is kept.
TEST_F(HoSceneDrawTest, AStencilLeftOnIsTurnedOffAtTheEnd)
{
    test.scene.setup();
    d3d.device().setRenderState(platform::D3D9RenderState::StencilEnable, 1u);
    test.scene.stencilUsed = true;
    test.scene.render(1.0f);
    // Starts at 1 so that a read that writes nothing can't look like a stencil that is off.
    uint32_t stencil = 1;
    d3d.device().getRenderState(platform::D3D9RenderState::StencilEnable, stencil);
    EXPECT_EQ(stencil, 0u);
    EXPECT_FALSE(test.scene.stencilUsed);
    // Without the mark the scene leaves the device's stencil state alone.
    d3d.device().setRenderState(platform::D3D9RenderState::StencilEnable, 1u);
    test.scene.render(1.0f);
    d3d.device().getRenderState(platform::D3D9RenderState::StencilEnable, stencil);
    EXPECT_EQ(stencil, 1u);
    d3d.device().setRenderState(platform::D3D9RenderState::StencilEnable, 0u);
}

// "a" covers the whole window in red, "b" the top-left corner in green.
void paint(ESceneElement* element, float)
{
    KGraphicD3D9 g;
    if (element->name == std::string("a"))
        g.fillRect(0, 0, 64, 64, 1, 0, 0, 1);
    else
        g.fillRect(0, 0, 8, 8, 0, 1, 0, 1);
}

// The crop covers 16 to 48 both ways and is turned by 45 degrees about its middle (32, 32), so its
// corners reach about 22.6 from there. (32, 12) is 20 above the middle and inside. (18, 18) would
// be inside the unturned square, but its distances 14 + 14 = 28 exceed 22.6. "b" is drawn after
// "a", so the crop must be lifted in between.
TEST_F(HoSceneDrawTest, AnElementWithACropElementDrawsOnlyInsideItsRectangle)
{
    ESceneElement crop;
    crop.absolute.x.setNumber(32.0f);
    crop.absolute.y.setNumber(32.0f);
    crop.absolute.width.setNumber(32.0f);
    crop.absolute.height.setNumber(32.0f);
    crop.absolute.pivotX.setNumber(0.5f);
    crop.absolute.pivotY.setNumber(0.5f);
    crop.absolute.angle.setNumber(45.0f);
    ESceneElement* a = addElement("a", 5);
    a->cropElement = &crop;
    a->drawCallback = paint;
    addElement("b", 1)->drawCallback = paint;
    test.scene.setup();
    // Twice: the second frame fills the stencil again for the same crop.
    for (int frame = 0; frame < 2; ++frame) {
        d3d.clear(0xFF000000u);
        test.scene.render(1.0f);
        const std::vector<uint32_t> pixels = d3d.backBuffer();
        auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; };
        EXPECT_GT(gfxtest::red(at(32, 32)), 200) << "frame " << frame;
        EXPECT_GT(gfxtest::red(at(32, 12)), 200) << "the turned square's top corner, frame " << frame;
        EXPECT_EQ(gfxtest::red(at(18, 18)), 0) << "beside the turned square, frame " << frame;
        EXPECT_EQ(gfxtest::red(at(60, 60)), 0) << "frame " << frame;
        EXPECT_GT(gfxtest::green(at(2, 2)), 200) << "an element without a crop draws freely, frame " << frame;
        EXPECT_FALSE(test.scene.stencilUsed);
    }
}

// Before setup there is no camera and a point comes back unchanged. With zoom 2 about (40, 20)
// each distance from that point is halved: 40 + (32 - 40) / 2 = 36 and 20 + (32 - 20) / 2 = 26.
TEST_F(HoSceneDrawTest, ScreenToSceneGoesThroughTheCamera)
{
    EXPECT_FLOAT_EQ(test.scene.screenToScene(KVector2(40, 20)).x, 40.0f);
    test.scene.setup();
    test.scene.camera->setZoom(2, 40, 20);
    const KVector2 p = test.scene.screenToScene(KVector2(32, 32));
    EXPECT_FLOAT_EQ(p.x, 36.0f);
    EXPECT_FLOAT_EQ(p.y, 26.0f);
}

// Flushing doesn't wait for time to pass: a closure with 30 steps left runs at once, and running
// animations and fades are brought to their end. It goes on until nothing is queued, since
// finishing one can queue another, so the second flush finds 0.
TEST(HoSceneServicesTest, FlushPendingClosuresTakesEveryContinuation)
{
    StagedScene test("flush", "data/none");
    HoScene& scene = test.scene;
    auto* mover = new ESceneElement();
    mover->initialize(&scene, "mover");
    scene.addElement(mover);
    auto* fader = new ESceneElement();
    fader->initialize(&scene, "fader");
    scene.addElement(fader);
    auto* plainFader = new ESceneElement();
    plainFader->initialize(&scene, "plain_fader");
    scene.addElement(plainFader);
    HoScriptContext* script = scene.scriptContext;

    HoScriptClosure* timed = script->newClosure(nullptr, nullptr, true);
    timed->stepsLeft = 30;
    script->timedClosures().append(timed);
    mover->startAnimation(0, -50, false, script->newClosure(nullptr, nullptr, true), 1.0f);
    fader->startFade(false, 40, false, script->newClosure(nullptr, nullptr, true));
    plainFader->startFade(false, 10, false, nullptr);

    // The timed one, the animation, the fade, and the fade's continuation
    // that finishing it queued; the fade without one is finished on the way.
    EXPECT_EQ(scene.flushPendingClosures(), 4);
    EXPECT_EQ(script->timedClosures().count(), 0);
    EXPECT_EQ(mover->animationContinuation, nullptr);
    EXPECT_EQ(fader->fadeContinuation, nullptr);
    EXPECT_FALSE(scene.hasPendingClosures());
    EXPECT_GE(plainFader->fadeElapsed, plainFader->fadeLength);
    EXPECT_EQ(scene.flushPendingClosures(), 0);
}

// The element bears the name of a text field but has none attached, and the name alone doesn't
// make it the active entry. Resuming with an empty list of paused videos is allowed, and asking
// for a video that was not opened gives null.
TEST(HoSceneServicesTest, WithoutVideosOrTextFieldsNothingIsPausedOrActive)
{
    StagedScene test("media", "data/none");
    auto* element = new ESceneElement();
    element->initialize(&test.scene, "KUIEdit_name");
    test.scene.addElement(element);
    test.scene.buildUpdateOrder();
    EXPECT_EQ(test.scene.findActiveTextEntry(), nullptr);
    test.scene.pauseVideos();
    EXPECT_EQ(test.scene.videosPaused.count(), 0);
    test.scene.resumeVideos();
    EXPECT_EQ(HoScene::getVideo("data/videos/intro.ogv"), nullptr);
}

} // namespace
