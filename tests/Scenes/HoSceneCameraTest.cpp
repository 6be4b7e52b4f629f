/*
 * Checks how a scene camera combines script variables, a zoom, a shake and an optional "CAMERA"
 * element into one view of position, scale and angle, and how it turns screen points back into
 * scene points. The fixture makes the camera; a test then changes its inputs, calls updateView and
 * compares the view with sums worked out by hand. The last test draws through Direct3D 9 and reads
 * the pixels back, to hold the view and the point conversion against each other. The screen
 * metrics are global, so a test whose zoom centre depends on them sets them before makeCamera.
 */
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// A scene with a script context and a camera, under screen metrics set for
// the test (and put back afterwards).
class HoSceneCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedMetrics = screenMetrics;
        setMetrics(64, 64, 0, 0);
        buildSineTables();
    }
    void TearDown() override
    {
        // The camera was given a pointer to the scene, so it goes first, while the scene and the
        // test's metrics are still in place.
        camera.reset();
        screenMetrics = m_savedMetrics;
    }

    static void setMetrics(float width, float height, float offsetX, float offsetY)
    {
        // The centre is half the size here, and the last value is the width with the offset on
        // both sides: 64 wide with an offset of 8 gives 80.
        screenMetrics = {width, height, width / 2, height / 2, offsetX, offsetY, width + 2 * offsetX};
    }

    // Makes the camera, optionally with a "CAMERA" element, and binds it.
    void makeCamera(bool withElement)
    {
        if (withElement) {
            // The element must be in the scene before bind, which is where the camera picks it up.
            element = scene.addElement("CAMERA");
            // A neutral start: with zero screen offsets, these values leave the view as it is
            // without an element, so a test changes just the parts it is about.
            element->visible = true;
            element->absolute.scaleX.setNumber(1);
            element->cx.setNumber(screenMetrics.centreX);
            element->cy.setNumber(screenMetrics.centreY);
            element->angle.setNumber(0);
        }
        camera = std::make_unique<HoSceneCamera>(&scene.scene);
        camera->bind();
    }
    void setVariables(float x, float y, float scale)
    {
        camera->cameraX()->setNumber(x);
        camera->cameraY()->setNumber(y);
        camera->cameraScale()->setNumber(scale);
    }

    TestHost host;
    // Built from host, so it must stay declared after it.
    TestScene scene{host, "camera_scene"};
    // Stays null unless makeCamera(true) ran.
    ESceneElement* element = nullptr;
    std::unique_ptr<HoSceneCamera> camera;

private:
    ScreenMetrics m_savedMetrics{};
};

void expectView(const HoCameraView& view, float x, float y, float scale, float angle)
{
    EXPECT_FLOAT_EQ(view.x, x);
    EXPECT_FLOAT_EQ(view.y, y);
    EXPECT_FLOAT_EQ(view.scale, scale);
    EXPECT_FLOAT_EQ(view.angle, angle);
}

TEST_F(HoSceneCameraTest, BindsTheThreeVariablesAndTheCameraElement)
{
    makeCamera(true);
    HoScriptContext* context = scene.context();
    // These compare addresses, not numbers: the camera shares the value objects of the script's
    // variables, so what a script writes reaches the next updateView without another bind.
    EXPECT_EQ(camera->cameraX(), context->getVariable("#CAMERA_X")->value);
    EXPECT_EQ(camera->cameraY(), context->getVariable("#CAMERA_Y")->value);
    EXPECT_EQ(camera->cameraScale(), context->getVariable("#CAMERA_SCALE")->value);
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#CAMERA_X"), 0);
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#CAMERA_Y"), 0);
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#CAMERA_SCALE"), 1);
    EXPECT_EQ(camera->element(), element);
    EXPECT_EQ(camera->zoom(), 1);
    EXPECT_EQ(camera->zoomCentreX(), 32);
    EXPECT_EQ(camera->zoomCentreY(), 32);
}

TEST_F(HoSceneCameraTest, WithoutACameraTheViewIsTheNegatedScreenOffset)
{
    struct Case {
        float offsetX, offsetY;
    } cases[] = {{0, 0}, {128, 0}, {16, 8}};
    for (const auto& c : cases) {
        // Set before the camera is made, because its zoom centre starts at offset plus centre. An
        // offset of 128 puts it at 160, and 32 - 160 gives the expected -128.
        setMetrics(64, 64, c.offsetX, c.offsetY);
        makeCamera(false);
        camera->updateView();
        expectView(camera->view(), -c.offsetX, -c.offsetY, 1, 0);
    }
}

TEST_F(HoSceneCameraTest, ScriptVariablesMoveAndScaleTheView)
{
    makeCamera(false);
    setVariables(5, -3, 2);
    camera->updateView();
    // The script's scale does not multiply the pan: x is -5, not -10. The zoom does multiply it,
    // as the next test shows.
    expectView(camera->view(), -5, 3, 2, 0);
    // A scale of 0 (a script may set it) gives a view of scale 0.
    setVariables(0, 0, 0);
    camera->updateView();
    EXPECT_EQ(camera->view().scale, 0);
    // Values that are not numbers count as 0.
    camera->cameraX()->setText(gameStringTable().internString("left"));
    camera->cameraScale()->setNumber(1);
    camera->updateView();
    expectView(camera->view(), 0, 0, 1, 0);
}

TEST_F(HoSceneCameraTest, ZoomScalesAboutItsCentre)
{
    makeCamera(false);
    setVariables(4, 2, 1);
    camera->setZoom(2, 40, 20);
    camera->updateView();
    // x: 32 - 40 + (0 - 4 + 0) * 2; y: (0 - 2 + 0) * 2 + (32 - 20).
    expectView(camera->view(), -16, 8, 2, 0);
}

TEST_F(HoSceneCameraTest, AVisibleCameraElementTurnsAndScalesTheView)
{
    setMetrics(64, 64, 6, 0);
    makeCamera(true);
    element->absolute.scaleX.setNumber(2);
    element->cx.setNumber(42);
    element->cy.setNumber(22);
    element->angle.setNumber(30);
    camera->updateView();
    // k = 0.5; base x = -(42 - 32) * 0.5, base y = -(22 - 32) * 0.5; extra x = 6.
    expectView(camera->view(), 32 - 38 - 5 + 6, 5 + (32 - 32), 0.5f, 30);

    // Hidden, or of scale 0, it is ignored.
    element->visible = false;
    camera->updateView();
    expectView(camera->view(), -6, 0, 1, 0);
    element->visible = true;
    // The view divides by this scale, so 0 cannot be used and the element must drop out as if
    // hidden.
    element->absolute.scaleX.setNumber(0);
    camera->updateView();
    expectView(camera->view(), -6, 0, 1, 0);
    EXPECT_EQ(camera->activeElement(), nullptr);
}

TEST_F(HoSceneCameraTest, ResetPutsTheZoomCentreOnTheFarSideOfAWideDesign)
{
    makeCamera(false);
    camera->setZoom(3, 1, 2);
    // A quarter of a cycle in, the sine is 1, so the vertical offset is clearly not 0 and reset
    // has something to clear.
    camera->updateShake(0.25f, HoCameraBounce{true, 5, 1, 1, 5, 1, 1});
    // Here the centre lies before the middle, so the longer side is size minus centre: 64 - 30 =
    // 34 across and 48 - 20 = 28 down, each plus its offset.
    screenMetrics = {64, 48, 30, 20, 8, 4, 80};
    camera->reset();
    EXPECT_EQ(camera->zoom(), 1);
    EXPECT_EQ(camera->zoomCentreX(), 8 + 64 - 30);
    EXPECT_EQ(camera->zoomCentreY(), 4 + 48 - 20);
    EXPECT_EQ(camera->shakeOffsetX(), 0);
    EXPECT_EQ(camera->shakeOffsetY(), 0);
    // Now the centre lies past the middle and is itself the longer distance: 40 against 24 across,
    // 30 against 18 down.
    screenMetrics = {64, 48, 40, 30, 8, 4, 80};
    camera->reset();
    EXPECT_EQ(camera->zoomCentreX(), 8 + 40);
    EXPECT_EQ(camera->zoomCentreY(), 4 + 30);
}

TEST_F(HoSceneCameraTest, BounceIsADampedShake)
{
    makeCamera(false);
    setVariables(3, 7, 1);
    HoCameraBounce bounce{true, 10, 2, 1.5f, 10, 0.5f, 2};
    // At 0 the sine is 0 and the cosine 1.
    camera->updateShake(0, bounce);
    EXPECT_FLOAT_EQ(camera->shakeOffsetY(), 7);
    EXPECT_FLOAT_EQ(camera->shakeOffsetX(), 3 - 10);

    const float t = 0.3f;
    camera->updateShake(t, bounce);
    // At 0.3 the sine is about -0.59, so this fails if the absolute value is lost: y is about 7 -
    // 5.06 = 1.94. The cosine keeps its sign, and x swings past its base of 3 to about 8.22.
    EXPECT_NEAR(camera->shakeOffsetY(), 7 - std::fabs(std::sin(6.2831855f * t * 2)) * std::exp(-0.5f * t) * 10, 1e-4);
    EXPECT_NEAR(camera->shakeOffsetX(), 3 - std::cos(6.2831855f * t * 1.5f) * std::exp(-2 * t) * 10, 1e-4);
    // The vertical shake only ever lifts the view.
    for (float s = 0; s < 3; s += 0.01f) {
        camera->updateShake(s, bounce);
        ASSERT_LE(camera->shakeOffsetY(), 7.0f);
    }

    // An axis without frequency or amplitude keeps its last offset.
    const float lastX = camera->shakeOffsetX();
    const float lastY = camera->shakeOffsetY();
    // The fourth number, the horizontal frequency, is 0, and so is the fifth, the vertical
    // amplitude. Each axis thus stops for a different reason.
    camera->updateShake(1.234f, HoCameraBounce{true, 10, 1, 0, 0, 1, 3});
    EXPECT_EQ(camera->shakeOffsetX(), lastX);
    EXPECT_EQ(camera->shakeOffsetY(), lastY);

    // The shake enters the view scaled by the zoom.
    camera->setZoom(2, 32, 32);
    camera->updateShake(0, bounce);
    camera->updateView();
    // The shake offset already contains the camera variable, which the view subtracts, so the 3
    // cancels out: (-3 - 7) * 2 = -20.
    EXPECT_FLOAT_EQ(camera->view().x, (-3 + (3 - 10)) * 2);
}

TEST_F(HoSceneCameraTest, ThePropertiesScaleXAndYReportTheZoom)
{
    makeCamera(false);
    camera->setZoom(1.5f, 20, 24);
    HoStringTable& names = gameStringTable();
    EValue* scale = camera->getProperty(names.internString("scale"));
    ASSERT_NE(scale, nullptr);
    // NAN equals nothing, so a property that holds no number fails here.
    EXPECT_EQ(scale->numberOr(NAN), 1.5f);
    EXPECT_EQ(camera->getProperty(names.internString("x"))->numberOr(NAN), 20);
    EXPECT_EQ(camera->getProperty(names.internString("y"))->numberOr(NAN), 24);
    // Writing to them changes nothing.
    scale->setNumber(9);
    EXPECT_EQ(camera->zoom(), 1.5f);
    // Asking again gives the zoom afresh, so the 9 written above is gone.
    EXPECT_EQ(camera->getProperty(names.internString("scale"))->numberOr(NAN), 1.5f);
    EXPECT_EQ(camera->getProperty(names.internString("angle")), nullptr);
}

TEST_F(HoSceneCameraTest, ScreenToSceneUndoesTheZoomAndTheCameraElement)
{
    makeCamera(false);
    // Without zoom or element: only the offsets.
    setMetrics(64, 64, 10, 4);
    KVector2 p = camera->screenToScene(KVector2(30, 30));
    EXPECT_FLOAT_EQ(p.x, 20);
    EXPECT_FLOAT_EQ(p.y, 26);

    setMetrics(64, 64, 0, 0);
    camera->setZoom(2, 40, 20);
    p = camera->screenToScene(KVector2(32, 32));
    EXPECT_FLOAT_EQ(p.x, 36); // (40 - 32) / 2 + 32
    EXPECT_FLOAT_EQ(p.y, 26); // (20 - 32) / 2 + 32
}

// Draws a small square at a scene point through the camera's world view and
// returns the centre of the lit pixels on the screen.
KVector2 drawnCentre(gfxtest::D3D9Scene& d3d, HoSceneCamera& camera, KVector2 at)
{
    // Without a fresh black picture, the square of the case before would count in the average.
    d3d.clear(0xFF000000u);
    camera.updateView();
    camera.applyWorldView(&d3d.window());
    KGraphicD3D9 g;
    g.fillRect(at.x - 2, at.y - 2, at.x + 2, at.y + 2, 1, 1, 1, 1);
    // Puts the world view back so that the camera's does not carry over into later drawing.
    HoSceneCamera::resetWorldView(&d3d.window());
    const std::vector<uint32_t> pixels = d3d.backBuffer();
    float sumX = 0;
    float sumY = 0;
    int lit = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (gfxtest::red(pixels[size_t(y) * 64 + size_t(x)]) > 128) {
                // A pixel's centre lies half a unit past its index; without the 0.5 the result
                // would sit half a pixel up and to the left.
                sumX += float(x) + 0.5f;
                sumY += float(y) + 0.5f;
                ++lit;
            }
    // Nothing lit means the square fell outside the picture or was not drawn; NAN tells the caller
    // and avoids a division by 0.
    if (lit == 0)
        return KVector2(NAN, NAN);
    return KVector2(sumX / float(lit), sumY / float(lit));
}

TEST_F(HoSceneCameraTest, TheWorldViewAndScreenToSceneAgreeUpToTheScriptPan)
{
    // The conversion reverses the camera element or the zoom; it is not the
    // exact reverse of a view that has both.
    gfxtest::D3D9Scene d3d(64, 64);
    ASSERT_TRUE(d3d.ok());
    makeCamera(true);
    struct Case {
        const char* what;
        float zoom, zoomX, zoomY;
        bool element;
        float elementScale, elementCx, elementCy, elementAngle;
        float cameraX, cameraY;
        KVector2 at;
    } cases[] = {
        {"plain", 1, 32, 32, false, 1, 32, 32, 0, 0, 0, {20, 40}},
        {"panned by the variables", 1, 32, 32, false, 1, 32, 32, 0, 6, -4, {20, 40}},
        {"zoomed", 2, 36, 28, false, 1, 32, 32, 0, 0, 0, {30, 34}},
        {"zoomed and panned", 1.5f, 30, 30, false, 1, 32, 32, 0, 2, 3, {26, 36}},
        {"camera element moved", 1, 32, 32, true, 1, 38, 28, 0, 0, 0, {36, 30}},
        {"camera element scaled", 1, 32, 32, true, 0.5f, 34, 30, 0, 0, 0, {34, 30}},
        {"camera element turned", 1, 32, 32, true, 1, 32, 32, 90, 0, 0, {24, 36}},
        {"camera element turned, moved and scaled", 1, 32, 32, true, 0.8f, 30, 34, 45, 0, 0, {28, 33}},
        {"camera element enlarged", 1, 32, 32, true, 2, 36, 30, 0, 0, 0, {30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setVariables(c.cameraX, c.cameraY, 1);
        camera->setZoom(c.zoom, c.zoomX, c.zoomY);
        // The element stays bound in each case; visibility alone decides whether it counts, and
        // the cases that show it keep the zoom at 1.
        element->visible = c.element;
        element->absolute.scaleX.setNumber(c.elementScale);
        element->cx.setNumber(c.elementCx);
        element->cy.setNumber(c.elementCy);
        element->angle.setNumber(c.elementAngle);
        const KVector2 screen = drawnCentre(d3d, *camera, c.at);
        ASSERT_FALSE(std::isnan(screen.x));
        // The script variables pan the picture only: the pointer conversion
        // (like the element hit test) leaves them out.
        const KVector2 back = camera->screenToScene(screen);
        // For the point (20, 40) panned by (6, -4), the way back gives (14, 44). The tolerance is
        // there because the centre is averaged from whole pixels.
        EXPECT_NEAR(back.x, c.at.x - c.cameraX, 0.75f);
        EXPECT_NEAR(back.y, c.at.y - c.cameraY, 0.75f);
    }
}

} // namespace
