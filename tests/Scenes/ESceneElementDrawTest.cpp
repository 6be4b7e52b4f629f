/*
 * Draws scene elements through Direct3D 9 onto small displays and checks the pixels and device
 * calls that come back. Two fixtures replace the global screenMetrics by a design screen as large
 * as the display, so design coordinates are pixel coordinates, and put the old values back
 * afterwards. A test fills in an element, calls updateAppearance() to refresh its absolute values,
 * draws it with lock on demand, flushes the batch and then reads the back buffer. Pictures and
 * hotspots made inside a test are linked by plain pointers, so an element has to give up its lock
 * on them before they end.
 */
#include "Scenes/ESceneElement.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Text/TextTestSupport.h"
#include "Framework/HoEngine.h"
#include "Framework/HoFont.h"
#include "Framework/HoFontGenerator.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoVideo.h"
#include "Platform/Video/VideoFixtures.h"
#include "Framework/StringTableSupport.h"
#include "Framework/TextsPackage.h"
#include "Scenes/ElementTestSupport.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/Spine/SpineElement.h"
#include "Scenes/Spine/SpineTestSupport.h"
#include "Script/ScriptTestSupport.h"

using namespace picturetest;

namespace {

using testsupport::intern;

// Elements of a scene drawn on the 64 × 64 software display, with the design
// screen of the same size.
class ElementDrawTest : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        // The base set-up may skip, and a skip inside a called function ends just that function,
        // so this body has to stop by itself.
        if (IsSkipped())
            return;
        // screenMetrics is a global shared with the other tests of the program, so its values are
        // kept before they are overwritten.
        savedMetrics = screenMetrics;
        screenMetrics.screenWidth = 64.0f;
        screenMetrics.screenHeight = 64.0f;
        screenMetrics.wideWidth = 64.0f;
        screenMetrics.centreX = 32.0f;
        screenMetrics.centreY = 32.0f;
        screenMetrics.offsetX = 0.0f;
        screenMetrics.offsetY = 0.0f;
        model = std::make_unique<HoScene>();
        model->initialize("gallery", "");
        // As a CSS colour name "lime" is the full green #00FF00, while "green" is the darker
        // #008000; the pixel checks compare with kGreen exactly.
        makeSplitPicture("split.png", 8, 4, "red", "lime");
        image.load(path("split.png"));
    }
    void TearDown() override
    {
        // After a skip the model was never made and savedMetrics is still all zero, so the loop
        // would follow a null pointer and the restore would wipe the global.
        if (!IsSkipped()) {
            for (ESceneElement* e : model->elements)
                e->unlockResources();
            screenMetrics = savedMetrics;
        }
        // The model goes before the base fixture's teardown, while the image its elements point at
        // still exists.
        model.reset();
        PictureTest::TearDown();
    }

    // The split picture on a 40 × 20 box whose pivot stands at (20, 10): it
    // covers (0, 0)-(40, 20), red on the left half, green on the right.
    ESceneElement* picture(const char* name = "sign")
    {
        auto* e = new ESceneElement();
        e->initialize(model.get(), name);
        e->renderable = &image;
        e->x.setNumber(20.0f);
        e->y.setNumber(10.0f);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        e->baseWidth = 40.0f;
        e->baseHeight = 20.0f;
        // No test deletes an element after this call; TearDown() finds it again through
        // model->elements.
        model->addElement(e);
        // A later change of position, angle or alpha needs another call like this one before the
        // next draw.
        e->updateAppearance();
        return e;
    }
    // Draws the element with lock on demand and shows the batch.
    void drawOnce(ESceneElement* e, float alpha = 1.0f)
    {
        e->draw(alpha, true, 1);
        // Quads wait in a batch, so the back buffer and the recorded calls are complete only after
        // this.
        flush();
    }
    // Returns how many DrawPrimitive calls one draw of the element causes. This tells a skipped
    // draw from one that is too faint or too far out to light a pixel, which the back buffer
    // cannot.
    int drawCalls(ESceneElement* e)
    {
        scene.clear(kBlack);
        // Recording starts after clear() and the count is read before it stops, so it covers just
        // the element's draw and the flush.
        scene.record(true);
        drawOnce(e);
        const int calls = static_cast<int>(scene.count(platform::D3D9Call::DrawPrimitive));
        scene.record(false);
        return calls;
    }

    ScreenMetrics savedMetrics{};
    std::unique_ptr<HoScene> model;
    // Declared after model, so it would be destroyed first; TearDown() resets the model by hand to
    // turn that order round.
    HoSceneImage image;
};

} // namespace

TEST_F(ElementDrawTest, ThePicturePassDrawsTheQuadOfTheAbsoluteTransform)
{
    ESceneElement* e = picture();
    scene.clear(kBlack);
    drawOnce(e);
    EXPECT_TRUE(e->resourcesLocked) << "drawing on demand locks the element";
    EXPECT_EQ(scene.pixel(5, 10), kRed);
    EXPECT_EQ(scene.pixel(35, 10), kGreen);
    // x 45 lies right of the box's edge at 40, and y 25 below its edge at 20.
    EXPECT_EQ(scene.pixel(45, 10), kBlack);
    EXPECT_EQ(scene.pixel(20, 25), kBlack);

    // Turned half round about its pivot, the picture shows its halves the
    // other way round.
    e->angle.setNumber(180.0f);
    e->updateAppearance();
    scene.clear(kBlack);
    drawOnce(e);
    // The pixel at x 5 is 15 left of the pivot at 20, so after half a turn it shows what stood 15
    // right of it, at x 35: green.
    EXPECT_EQ(scene.pixel(5, 10), kGreen);
    EXPECT_EQ(scene.pixel(35, 10), kRed);
}

TEST_F(ElementDrawTest, CropPairsCutTheQuadAndItsSourceAlike)
{
    ESceneElement* e = picture();
    // The right half only: the source's green half on the quad's right half.
    e->cropPairX()[0].setNumber(0.5f);
    // Entry 0 is where the crop begins: half of 40 puts the left edge at x 20, and half of the 8
    // source pixels puts it where the green starts. No updateAppearance() is needed, as the draw
    // takes up the crop values itself.
    scene.clear(kBlack);
    drawOnce(e);
    EXPECT_EQ(scene.pixel(5, 10), kBlack);
    // x 25 is a quarter of the way along 20-40. If the quad were cut but not its source, the whole
    // picture would be squeezed in there and this pixel would be red.
    EXPECT_EQ(scene.pixel(25, 10), kGreen);
    EXPECT_EQ(scene.pixel(35, 10), kGreen);
    // The top half of that.
    e->cropPairY()[1].setNumber(0.5f);
    scene.clear(kBlack);
    drawOnce(e);
    // Entry 1 is where the crop ends: half of 20 is y 10, so y 5 stays and y 15 goes. The
    // horizontal crop is still in force, hence two points in the right half.
    EXPECT_EQ(scene.pixel(35, 5), kGreen);
    EXPECT_EQ(scene.pixel(35, 15), kBlack);
}

TEST_F(ElementDrawTest, AHighlightDrawsThePictureASecondTimeBrightening)
{
    // The grey is dark enough that adding it to itself stays below 0xFF. With the split picture's
    // full red a second pass would saturate and change nothing.
    makePicture("grey.png", 4, 4, "#404040");
    HoSceneImage grey;
    grey.load(path("grey.png"));
    ESceneElement* e = picture();
    e->renderable = &grey;
    scene.clear(kBlack);
    drawOnce(e);
    EXPECT_NEAR(gfxtest::red(scene.pixel(20, 10)), 0x40, 2);
    e->highlight.setNumber(1.0f);
    scene.clear(kBlack);
    drawOnce(e);
    EXPECT_NEAR(gfxtest::red(scene.pixel(20, 10)), 0x80, 2) << "added once more at full strength";
    // The mode is kept by the picture, not by the element, so one left behind would show in the
    // picture's next draw.
    EXPECT_EQ(grey.blendMode(), kTextureBlendNormal) << "the picture's own blend mode comes back";
    // The picture is local and ends before TearDown() runs, so the lock is given up here.
    e->unlockResources();
}

// The frame drawn over black must equal the reference: the element drawn
// opaque, every channel scaled by its alpha times the drawing alpha.
TEST_F(ElementDrawTest, AFadingPictureDrawsAtItsAlphaTimesTheDrawingAlpha)
{
    ESceneElement* e = picture();
    scene.clear(kBlack);
    drawOnce(e);
    const std::vector<uint32_t> opaque = scene.backBuffer();
    // Index 5 * 64 + 5 is the pixel (5, 5). Without this check an all-black reference would match
    // frames in which nothing was drawn.
    ASSERT_EQ(opaque[5 * 64 + 5], kRed);

    struct Case {
        const char* what;
        bool fading;
        bool toVisible;
        float a;
        float drawAlpha;
        // The product of the row's a, one half for a fade at step 10 of 20, and drawAlpha: 1.0 *
        // 0.5 * 0.5 = 0.25 in the third row.
        float expected;
    };
    const Case cases[] = {
        {"half way through a fade out", true, false, 1.0f, 1.0f, 0.5f},
        {"half way through a fade in", true, true, 1.0f, 1.0f, 0.5f},
        {"fade out in a scene drawn at half strength", true, false, 1.0f, 0.5f, 0.25f},
        {"base opacity under a half drawing alpha", false, false, 0.5f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        // Ends the fade left by the row before, so that each row starts from a settled element.
        e->finishFade();
        // A fade in starts from a hidden element and a fade out from a visible one. The row
        // without a fade has toVisible false and so stays visible.
        e->visible = !c.toVisible;
        e->a.setNumber(c.a);
        if (c.fading) {
            // The elapsed count is written by hand instead of stepping the scene. At 10 of 20 a
            // fade in and a fade out both stand at one half.
            e->startFade(c.toVisible, 20, true, nullptr);
            e->fadeElapsed = 10;
        }
        e->updateAppearance();
        scene.clear(kBlack);
        drawOnce(e, c.drawAlpha);

        const std::vector<uint32_t> frame = scene.backBuffer();
        ASSERT_EQ(frame.size(), opaque.size());
        int different = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            // The three low bytes hold the colour; the top byte is left out of the comparison.
            for (int shift : {0, 8, 16}) {
                // The shift binds tighter than the mask, so this takes one channel. A channel of
                // 255 at 0.25 gives 63.75, and the tolerance of 2 takes up such rounding.
                const float reference = float(opaque[i] >> shift & 0xFF) * c.expected;
                if (std::fabs(float(frame[i] >> shift & 0xFF) - reference) > 2.0f) {
                    // One differing channel is enough, so a pixel counts once at most.
                    ++different;
                    break;
                }
            }
        }
        EXPECT_EQ(different, 0) << c.what << ": the red half shows " << gfxtest::red(scene.pixel(5, 10));
    }
    e->finishFade();
}

TEST_F(ElementDrawTest, AHighlightFadesWithItsPicture)
{
    makePicture("grey.png", 4, 4, "#404040");
    HoSceneImage grey;
    grey.load(path("grey.png"));
    ESceneElement* e = picture();
    e->renderable = &grey;
    e->highlight.setNumber(1.0f);
    // If the second pass ignored the element's alpha, the sum would be 0x20 + 0x40 = 0x60 and not
    // 0x40.
    e->a.setNumber(0.5f);
    e->updateAppearance();
    scene.clear(kBlack);
    drawOnce(e);
    // 0x40 at half strength, then added once more at half strength.
    EXPECT_NEAR(gfxtest::red(scene.pixel(20, 10)), 0x40, 2);
    e->unlockResources();
}

TEST_F(ElementDrawTest, NothingIsDrawnBelowTheAlphaFloorOffScreenOrHidden)
{
    ESceneElement* e = picture();
    EXPECT_EQ(drawCalls(e), 1);

    struct Case {
        const char* what;
        float a;
        float x;
        bool visible;
        float ignoreCamera;
        int calls;
    };
    // The box reaches 20 to each side of x: at -21 it ends at -1 and is off the screen, at -19 it
    // ends at 1 and is drawn. The alpha floor itself still draws. An element that ignores the
    // camera skips the screen test, so x 200 gives a call although no pixel can show. The hidden
    // row must stay last, because the check after the loop reads the state it leaves.
    const Case cases[] = {
        {"plain", 1.0f, 20.0f, true, 0.0f, 1},
        {"alpha below 0.001", 0.0009f, 20.0f, true, 0.0f, 0},
        {"alpha at 0.001", 0.001f, 20.0f, true, 0.0f, 1},
        {"right of the screen", 1.0f, 200.0f, true, 0.0f, 0},
        {"left of the screen", 1.0f, -21.0f, true, 0.0f, 0},
        {"just on the screen", 1.0f, -19.0f, true, 0.0f, 1},
        {"off screen but ignoring the camera", 1.0f, 200.0f, true, 1.0f, 1},
        {"hidden", 1.0f, 20.0f, false, 0.0f, 0},
    };
    for (const Case& c : cases) {
        e->a.setNumber(c.a);
        e->x.setNumber(c.x);
        e->visible = c.visible;
        e->ignoreCamera.setNumber(c.ignoreCamera);
        e->updateAppearance();
        EXPECT_EQ(drawCalls(e), c.calls) << c.what;
    }
    // A hidden element drawn on demand gives its resources back.
    EXPECT_FALSE(e->resourcesLocked);
}

TEST_F(ElementDrawTest, AnElementWithParticlesShowsThemInsteadOfItsPicture)
{
    ESceneElement* e = picture();
    HoParticleSystem definition; // never read: no particle to draw
    e->particleDefinition = &definition;
    e->hasParticles = true;
    scene.clear(kBlack);
    drawOnce(e);
    EXPECT_EQ(scene.pixel(5, 10), kBlack);
    // The definition is a local object, so the element is unlocked and the pointer cleared before
    // it ends.
    e->unlockResources();
    e->particleDefinition = nullptr;
    e->hasParticles = false;
}

TEST_F(ElementDrawTest, AVideoInsideAMaskShowsOnlyWithinIt)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    // An opaque red clip over the whole display; the mask is the split
    // picture's box, (0, 0)-(40, 20).
    ASSERT_TRUE(videofixtures::makePackedAlpha(data.file("red_a.ogv"), "red", "white", 16, 16, 2));
    ESceneElement* mask = picture("glass");
    // The mask is not drawn in this test, so no draw would lock it on demand.
    mask->lockResources();
    auto* screen = new ESceneElement();
    screen->initialize(model.get(), "screen");
    screen->x.setNumber(32.0f);
    screen->y.setNumber(32.0f);
    screen->sx.setNumber(1.0f);
    screen->sy.setNumber(1.0f);
    screen->baseWidth = 64.0f;
    screen->baseHeight = 64.0f;
    screen->video = manager()->getVideo(path("red_a.ogv"));
    model->addElement(screen);
    screen->updateAppearance();
    screen->lockResources();
    HoVideo* video = screen->video;
    ASSERT_NE(video->clip(), nullptr);
    video->play();
    // Drawing before a frame is decoded would leave the display black and make the pixel checks
    // depend on timing.
    ASSERT_TRUE(video->clip()->waitForDecodedFrame(2000));
    // Video coding is lossy, so the clip's red is tested within limits and not against kRed.
    auto isRed = [](uint32_t p) { return gfxtest::red(p) > 230 && gfxtest::green(p) < 25 && gfxtest::blue(p) < 25; };

    scene.clear(kBlack);
    drawOnce(screen);
    ASSERT_TRUE(video->frameReady());
    EXPECT_TRUE(isRed(scene.pixel(10, 40))) << "unmasked, the clip covers the display";
    EXPECT_TRUE(isRed(scene.pixel(50, 50)));

    screen->maskElement = mask;
    scene.clear(kBlack);
    drawOnce(screen);
    EXPECT_TRUE(isRed(scene.pixel(10, 10)));
    // Close to the mask's corner at (40, 20), so a mask that came out too small would be noticed.
    EXPECT_TRUE(isRed(scene.pixel(38, 18)));
    // The next three points lie below the mask, right of it and beyond its corner, all of them
    // inside the clip's own 64 × 64 box.
    EXPECT_EQ(scene.pixel(10, 40), kBlack);
    EXPECT_EQ(scene.pixel(50, 10), kBlack);
    EXPECT_EQ(scene.pixel(50, 50), kBlack);
    screen->maskElement = nullptr;
}

TEST_F(ElementDrawTest, AHiddenVideoElementDrawnOnDemandGivesItsVideoBack)
{
    auto* screen = new ESceneElement();
    screen->initialize(model.get(), "screen");
    // No clip of this name is made; the test needs just the reference count.
    screen->video = manager()->getVideo(path("none.ogv"));
    model->addElement(screen);
    screen->lockResources();
    // The one reference comes with the lock: it falls to 0 when the draw of the hidden element
    // unlocks it.
    ASSERT_EQ(screen->video->referenceCount(), 1);
    screen->visible = false;
    screen->draw(1.0f, true, 1);
    EXPECT_FALSE(screen->resourcesLocked);
    EXPECT_EQ(screen->video->referenceCount(), 0);
}

TEST_F(ElementDrawTest, OnScreenTestsUseTheCamerasViewOnceTheSceneHasStepped)
{
    scripttest::TestHost host;
    scripttest::TestScene room{host, intern("room")};
    room.scene.camera = std::make_unique<HoSceneCamera>(&room.scene);
    room.scene.camera->bind();
    room.scene.camera->setZoom(2.0f, 32.0f, 32.0f);
    // Carries the zoom into view(), which is what the screen test reads; the assertion below
    // confirms it.
    room.scene.camera->updateView();
    ASSERT_FLOAT_EQ(room.scene.camera->view().scale, 2.0f);
    // Beyond the 64 pixels of the screen, inside twice that.
    const KVector2 beyond[4] = {{70, 10}, {80, 10}, {80, 20}, {70, 20}};
    // Left of the screen's edge at 0, which both the plain and the zoomed view leave outside.
    const KVector2 left[4] = {{-20, 10}, {-10, 10}, {-10, 20}, {-20, 20}};

    struct Case {
        const char* what;
        int32_t steps;
        // When true, the camera's view counts only from a frameCounter of 1 on; when false, it
        // counts at once.
        bool afterFirstStep;
        bool beyondShown;
    };
    const Case cases[] = {
        {"before the first step: the plain view", 0, true, false},
        {"figures use the view at once", 0, false, true},
        {"after the first step", 1, true, true},
    };
    for (const Case& c : cases) {
        room.scene.frameCounter = c.steps;
        EXPECT_EQ(ESceneElement::isQuadOnScreen(&room.scene, beyond, c.afterFirstStep), c.beyondShown) << c.what;
        EXPECT_FALSE(ESceneElement::isQuadOnScreen(&room.scene, left, c.afterFirstStep)) << c.what;
    }
    EXPECT_FALSE(ESceneElement::isQuadOnScreen(nullptr, beyond, false)) << "no scene: the plain view";
    room.scene.camera.reset();
}

// ---- the text pass ----

namespace {

// A 128 × 64 display and design screen, a core with font 1 made by the font
// maker and a localization table, and a scene whose elements show text.
class ElementTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The font is made during set-up by outside tools, so a machine without them skips the
        // tests instead of failing them.
        if (!testsupport::haveTool(testsupport::kDejaVuSans) || !testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts or zip missing";
        ASSERT_TRUE(display.ok());
        savedMetrics = screenMetrics;
        screenMetrics.screenWidth = 128.0f;
        screenMetrics.screenHeight = 64.0f;
        screenMetrics.wideWidth = 128.0f;
        screenMetrics.centreX = 64.0f;
        screenMetrics.centreY = 32.0f;
        screenMetrics.offsetX = 0.0f;
        screenMetrics.offsetY = 0.0f;
        textScale = 1.0f;

        // The made files are read into the package, so nothing needs this folder after SetUp().
        testsupport::TempDir made;
        ASSERT_EQ(testsupport::runFontMaker(made.path(), "font_1", 12, "32-126", "128x128"), 0);
        package.add("data/texts/font_1.ktext", testsupport::readFile(made / "font_1.ktext"));
        package.add("data/texts/font_1_0.png", testsupport::readFile(made / "font_1_0.png"));
        package.add("data/texts/fonts.cfg", "Arial=24 Serif/30 =1\n");
        package.add("data/texts/Localization.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LOCALIZATION>\n"
                    "<TEXT><TEXT_KEY>greeting</TEXT_KEY><TEXT_VALUE>Hello there</TEXT_VALUE></TEXT>\n"
                    "</LOCALIZATION>\n");
        // Mounted before the engine is made, since the localization table and the fonts are read
        // from the package.
        ASSERT_TRUE(package.mount());

        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        engine->loadLocalization();
        ASSERT_NE(engine->getLocalizedText("greeting", 1), nullptr);
        manager = engine->getResourceManager();
        // The font maker writes PNG pages: the atlas format code of "png".
        HoFontGenerator(manager).setup(nullptr, 2, engine->fonts());
        // The labels use font index 1, so at least the entries 0 and 1 have to exist.
        ASSERT_GE(engine->fonts().count(), 2);
        model = std::make_unique<HoScene>();
        model->initialize("letters", "");
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        // TearDown() also runs after a failed assertion in SetUp(), when the model and the engine
        // may not have been made.
        if (model != nullptr)
            for (ESceneElement* e : model->elements)
                e->unlockResources();
        // The order matters: elements give up their fonts first, then the fonts go, then the
        // engine, and last the text batch, all while the display's device still exists.
        model.reset();
        if (engine != nullptr)
            engine->fonts().clear();
        engine.reset();
        // The faces made the shared text batch on this display's device.
        delete textBatch;
        // The pointer is global: left as it is, the next test would use a deleted batch.
        textBatch = nullptr;
        screenMetrics = savedMetrics;
    }

    // A 100 × 30 box centred on the screen, font 1, top-aligned text.
    ESceneElement* label(const char* literal, const char* key)
    {
        auto* e = new ESceneElement();
        e->initialize(model.get(), "label");
        e->fontIndex = 1;
        // A null argument leaves its property unset, so a label can carry a literal, a key, or
        // both.
        if (literal != nullptr)
            e->text.setText(intern(literal));
        if (key != nullptr)
            e->textKey.setText(intern(key));
        e->x.setNumber(64.0f);
        e->y.setNumber(32.0f);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        e->baseWidth = 100.0f;
        e->baseHeight = 30.0f;
        model->addElement(e);
        e->updateAppearance();
        return e;
    }
    // Clears, draws the element and counts the lit pixels inside and
    // outside its box.
    void drawAndCount(ESceneElement* e, int& inside, int& outside)
    {
        display.clear(kBlack);
        e->draw(1.0f, true, 1);
        engine->flushBatch();
        const std::vector<uint32_t> pixels = display.backBuffer();
        inside = 0;
        outside = 0;
        // 50 and 15 are half of the 100 × 30 box that label() makes, so the count holds for such
        // labels alone. For one at (64, 32) the box starts at (14, 17).
        const int left = int(e->absolute.x.numberOr(0.0f) - 50.0f);
        const int top = int(e->absolute.y.numberOr(0.0f) - 15.0f);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x) {
                // The top byte is ignored; a pixel of any colour but black counts as lit.
                if ((pixels[size_t(y) * 128 + size_t(x)] & 0xFFFFFF) == 0)
                    continue;
                if (x >= left && x < left + 100 && y >= top && y < top + 30)
                    ++inside;
                else
                    ++outside;
            }
    }

    // Declared first and therefore destroyed last, after whatever uses its device.
    gfxtest::D3D9Scene display{128, 64};
    testsupport::TextsPackage package;
    std::unique_ptr<HoEngine> engine;
    HoResourceManager* manager = nullptr;
    std::unique_ptr<HoScene> model;
    ScreenMetrics savedMetrics{};
};

} // namespace

TEST_F(ElementTextTest, TheTextIsDrawnInsideTheElementsBox)
{
    ESceneElement* hi = label("Hi", nullptr);
    int inside = 0;
    int outside = 0;
    drawAndCount(hi, inside, outside);
    EXPECT_TRUE(hi->fontRetained) << "drawing on demand holds the font";
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    // Top-aligned from the box's left edge: nothing in its lower half or
    // its right half.
    const std::vector<uint32_t> pixels = display.backBuffer();
    for (int y = 32; y < 64; ++y)
        for (int x = 64; x < 128; ++x)
            EXPECT_EQ(pixels[size_t(y) * 128 + size_t(x)] & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(ElementTextTest, TheLiteralTextWinsOverTheLocalizedKey)
{
    int literalOnly = 0;
    int keyOnly = 0;
    int both = 0;
    int outside = 0;
    // Earlier labels stay in the scene, but each call clears the display and draws one element, so
    // the counts do not mix.
    drawAndCount(label("Hi", nullptr), literalOnly, outside);
    drawAndCount(label(nullptr, "greeting"), keyOnly, outside);
    drawAndCount(label("Hi", "greeting"), both, outside);
    EXPECT_GT(keyOnly, literalOnly) << "\"Hello there\" lights more pixels than \"Hi\"";
    EXPECT_EQ(both, literalOnly);
    int unknown = -1;
    // An unknown key shows nothing at all, not the key's own name.
    drawAndCount(label(nullptr, "no_such_key"), unknown, outside);
    EXPECT_EQ(unknown, 0);
}

TEST_F(ElementTextTest, TheTypewriterShowsOnlyItsCharacters)
{
    ESceneElement* e = label("Hello there", nullptr);
    int all = 0;
    int outside = 0;
    drawAndCount(e, all, outside);
    e->charsCount.setNumber(2.4f); // rounded: "He"
    int two = 0;
    drawAndCount(e, two, outside);
    EXPECT_GT(two, 0);
    EXPECT_LT(two, all);
    // Zero means no characters. Showing the whole text is the state of an element whose count was
    // never set, as in the first draw.
    e->charsCount.setNumber(0.0f);
    int none = -1;
    drawAndCount(e, none, outside);
    EXPECT_EQ(none, 0);
}

TEST_F(ElementTextTest, ASpineElementsMaskCutsItsTextAsItsCrop)
{
    // The puppet skeleton and a white mask picture join the package.
    testsupport::TempDir made;
    ASSERT_TRUE(spinetest::writePuppet(made.path(), "puppet"));
    for (const char* file : {"puppet.atlas", "puppet.json", "puppet.png"})
        package.add(std::string("data/spine/puppet/") + file, testsupport::readFile(made / file));
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 8x8 xc:white PNG32:mask.png", made.path()), 0);
    package.add("data/ui/mask.png", testsupport::readFile(made / "mask.png"));
    // The files were added after SetUp() had mounted the package, so it is mounted again for them
    // to be found.
    ASSERT_TRUE(package.mount());
    HoSceneImage maskPicture;
    maskPicture.load(intern("data/ui/mask.png"));
    // Locked by hand, because the mask element is not drawn here and would not lock it.
    maskPicture.lockResources();

    // The mask covers (24, 12)-(64, 52); the label's text starts at x 14
    // and runs past x 64.
    auto* mask = new ESceneElement();
    mask->initialize(model.get(), "window");
    mask->renderable = &maskPicture;
    mask->x.setNumber(44.0f);
    mask->y.setNumber(32.0f);
    mask->sx.setNumber(1.0f);
    mask->sy.setNumber(1.0f);
    mask->baseWidth = 40.0f;
    mask->baseHeight = 40.0f;
    model->addElement(mask);
    mask->updateAppearance();
    ESceneElement* e = label("Hello there", nullptr);
    e->spine = makeSpineAnimation("puppet", "letters");
    auto litOutsideMask = [&] {
        display.clear(kBlack);
        e->draw(1.0f, true, 1);
        engine->flushBatch();
        const std::vector<uint32_t> pixels = display.backBuffer();
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x)
                if ((pixels[size_t(y) * 128 + size_t(x)] & 0xFFFFFF) != 0 && (x < 24 || x >= 64 || y < 12 || y >= 52))
                    ++lit;
        return lit;
    };

    EXPECT_GT(litOutsideMask(), 20) << "without a mask the text runs beyond the window";
    // Makes sure the element went through the spine path, the one in which a mask also crops the
    // text.
    EXPECT_TRUE(e->spineLoaded);
    e->maskBy(mask);
    EXPECT_EQ(litOutsideMask(), 0) << "the first frame with the mask cuts the text already";
    EXPECT_EQ(e->cropElement, mask);
    // A second frame, with the crop link now in place, must give the same cut.
    EXPECT_EQ(litOutsideMask(), 0);

    // Out of the mask group, the crop taken from the mask goes with it; a
    // crop of the element's own stays.
    e->maskBy(nullptr);
    EXPECT_EQ(e->cropElement, nullptr);
    EXPECT_GT(litOutsideMask(), 20);
    // The crop points at the same element as before, so the pointer alone cannot tell the two
    // cases apart: the element has to remember whether its crop came from maskBy() or cropBy().
    e->cropBy(mask);
    e->maskBy(nullptr);
    EXPECT_EQ(e->cropElement, mask);
    e->cropBy(nullptr);
    // The mask gives up its lock while it still points at the picture. The picture's own unlock
    // then matches the lock taken by hand above.
    mask->unlockResources();
    mask->renderable = nullptr;
    maskPicture.unlockResources();
}

TEST_F(ElementTextTest, TextNeedsItsOwnAlphaFloorAndTheScreen)
{
    struct Case {
        const char* what;
        float a;
        float x;
        bool lit;
    };
    const Case cases[] = {
        {"plain", 1.0f, 64.0f, true},
        {"text alpha below 0.0001", 0.00009f, 64.0f, false},
        {"off the screen", 1.0f, 300.0f, false},
    };
    for (const Case& c : cases) {
        ESceneElement* e = label("Hi", nullptr);
        e->a.setNumber(c.a);
        e->x.setNumber(c.x);
        e->updateAppearance();
        display.clear(kBlack);
        display.record(true);
        e->draw(1.0f, true, 1);
        engine->flushBatch();
        // Calls are counted because text at an alpha of 0.00009 would light no pixel even if it
        // were drawn.
        EXPECT_EQ(display.count(platform::D3D9Call::DrawPrimitive) > 0, c.lit) << c.what;
        display.record(false);
    }

    // A picture too faint to draw leaves its text drawn.
    elementtest::CountingPicture picture;
    ESceneElement* faint = label("Hi", nullptr);
    faint->renderable = &picture;
    // 0.0005 lies between the text's floor of 0.0001 and the picture's floor of 0.001.
    faint->a.setNumber(0.0005f);
    faint->updateAppearance();
    display.record(true);
    faint->draw(1.0f, true, 1);
    engine->flushBatch();
    EXPECT_GT(display.count(platform::D3D9Call::DrawPrimitive), 0u) << "the text is drawn";
    display.record(false);
    EXPECT_EQ(picture.draws, 0) << "the picture is not";
    // Drawn once more at full alpha to show that the picture was linked properly and that the
    // faint alpha alone held it back.
    faint->a.setNumber(1.0f);
    faint->updateAppearance();
    faint->draw(1.0f, true, 1);
    EXPECT_EQ(picture.draws, 1);
    faint->unlockResources();
    faint->renderable = nullptr;
}

TEST_F(ElementTextTest, ADrawablePictureIsAllTheElementShows)
{
    // The text of an element drawn through a picture the player rubs away
    // stays undrawn; with any other picture it is drawn.
    struct Case {
        int32_t kind;
        bool textDrawn;
    };
    const Case cases[] = {{kRenderableDrawable, false}, {kRenderablePicture, true}};
    for (const Case& c : cases) {
        elementtest::CountingPicture picture(c.kind);
        ESceneElement* e = label("Hi", nullptr);
        e->renderable = &picture;
        int inside = 0;
        int outside = 0;
        drawAndCount(e, inside, outside);
        EXPECT_EQ(picture.draws, 1) << c.kind;
        // The counting picture lights no pixels itself, so lit pixels can only be the text.
        EXPECT_EQ(inside > 0, c.textDrawn) << c.kind;
        e->unlockResources();
        e->renderable = nullptr;
    }
}

namespace {

// The lit pixels' bounding box on the element text display.
struct ElementTextExtent {
    // The start values lie outside the display, so the first lit pixel replaces them all. An empty
    // frame keeps right at -1.
    int left = 1000;
    int right = -1;
    int bottom = -1;
};

ElementTextExtent elementTextLitExtent(const std::vector<uint32_t>& pixels)
{
    ElementTextExtent extent;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            if ((pixels[size_t(y) * 128 + size_t(x)] & 0xFFFFFF) == 0)
                continue;
            extent.left = std::min(extent.left, x);
            extent.right = std::max(extent.right, x);
            extent.bottom = std::max(extent.bottom, y);
        }
    return extent;
}

} // namespace

TEST_F(ElementTextTest, TheRecordsOutlineValuesAndVspaceShapeTheBlock)
{
    auto extentOf = [&](const char* literal, float outlineSize, int32_t outlineMode, float lineGap) {
        ESceneElement* e = label(literal, nullptr);
        e->y.setNumber(20.0f);
        e->textHoverForce.setNumber(1.0f);
        e->textOutlineSize = outlineSize;
        e->textOutlineMode = outlineMode;
        // A negative gap leaves "vspace" unset, and the font's own gap is used.
        if (lineGap >= 0.0f)
            e->vspace.setNumber(lineGap);
        e->updateAppearance();
        display.clear(kBlack);
        e->draw(1.0f, true, 1);
        engine->flushBatch();
        return elementTextLitExtent(display.backBuffer());
    };
    const ElementTextExtent plain = extentOf("Hi", 0.0f, 0, -1.0f);
    // With nothing lit, the differences below would be taken from the start values 1000 and -1.
    ASSERT_GE(plain.right, 0);

    // The outline size spaces the characters; the outline mode is the
    // outline's width in pixels on each side (1 at least).
    const struct {
        float outlineSize;
        int32_t outlineMode;
        int left;
        int right;
    } cases[] = {
        {4.0f, 0, 0, 4},
        {0.0f, 1, -1, 1},
        {0.0f, 3, -3, 3},
        {4.0f, 2, -2, 6},
    };
    // "Hi" has one gap between its characters, so a size of 4 moves the right edge by 4. Mode 2
    // adds 2 on each side, which gives -2 and 4 + 2 = 6 in the last row.
    for (const auto& c : cases) {
        const ElementTextExtent extent = extentOf("Hi", c.outlineSize, c.outlineMode, -1.0f);
        EXPECT_EQ(extent.left - plain.left, c.left) << c.outlineSize << " " << c.outlineMode;
        EXPECT_EQ(extent.right - plain.right, c.right) << c.outlineSize << " " << c.outlineMode;
    }

    // "vspace" is the gap between lines, not between characters; the font
    // keeps its own gap for later texts.
    KTextFace* face = engine->getFont(1);
    ASSERT_NE(face, nullptr);
    const float fontGap = face->getLineSpacing();
    const ElementTextExtent narrow = extentOf("H\nH", 0.0f, 0, 2.0f);
    const ElementTextExtent wide = extentOf("H\nH", 0.0f, 0, 12.0f);
    // Two lines have one gap between them: 12 - 2 = 10 pixels.
    EXPECT_EQ(wide.bottom - narrow.bottom, 10);
    EXPECT_EQ(wide.right, narrow.right);
    EXPECT_EQ(extentOf("Hi", 0.0f, 0, 12.0f).right, plain.right);
    // The face is shared by the elements that use font 1, so a gap left on it would move their
    // lines too.
    EXPECT_FLOAT_EQ(face->getLineSpacing(), fontGap);
}

TEST_F(ElementTextTest, TextOnItsHotspotQuadTakesTheTextColour)
{
    // A green block text first leaves its colour on the font.
    ESceneElement* before = label("Hi", nullptr);
    before->textColorR.setNumber(0.0f);
    before->textColorB.setNumber(0.0f);
    int inside = 0;
    int outside = 0;
    drawAndCount(before, inside, outside);
    ASSERT_GT(inside, 0);

    // A turning text on a four-point polygon, in red at half alpha.
    ESceneElement* e = label("Hi", nullptr);
    e->textColorG.setNumber(0.0f);
    e->textColorB.setNumber(0.0f);
    e->a.setNumber(0.5f);
    e->textRotates = true;
    // The first point is repeated at the end to close the outline, but count leaves that copy out.
    KVector2 points[5] = {{-50, -15}, {50, -15}, {50, 15}, {-50, 15}, {-50, -15}};
    ESceneElementHotspot polygon;
    polygon.points = points;
    polygon.count = 4;
    e->hotspots = &polygon;
    e->hotspotCount = 1;
    e->updateAppearance();
    display.clear(kBlack);
    e->draw(1.0f, true, 1);
    engine->flushBatch();
    // The polygon is a local object, so the element lets go of it as soon as the frame is drawn.
    e->hotspots = nullptr;
    e->hotspotCount = 0;
    int red = 0;
    int other = 0;
    int brightest = 0;
    for (uint32_t pixel : display.backBuffer()) {
        if ((pixel & 0xFFFFFF) == 0)
            continue;
        // A pixel with any green in it would come from the colour the first label left on the
        // font.
        if (gfxtest::green(pixel) == 0 && gfxtest::blue(pixel) == 0)
            ++red;
        else
            ++other;
        brightest = std::max(brightest, int(gfxtest::red(pixel)));
    }
    EXPECT_GT(red, 10);
    EXPECT_EQ(other, 0);
    // Half of 255 is about 128; 140 leaves room for rounding and still rules out text drawn at
    // full strength.
    EXPECT_LE(brightest, 140) << "drawn at the text's alpha";
}
