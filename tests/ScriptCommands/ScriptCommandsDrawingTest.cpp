// The drawing and look-up commands: "draw_init" and its kin rub an
// element's picture away, "render" draws a group into the element's own
// render-target picture, "elements_by_name" collects elements by name.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Scenes/EffectTestSupport.h"
#include "Scenes/HoDrawableImage.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// With no number the command takes the name itself or the name plus an underscore and exactly two
// digits, so "key_01" matches but "key_1" and "key_100" do not. With a number it compares that
// many leading characters: "key 2" looks for "ke" and so also takes "kettle".
TEST(ScriptCommandsDrawingTest, ElementsByNameTakeNumberedNamesOrAPrefix)
{
    TestHost host;
    TestScene scene{host, "hall"};
    for (const char* name : {"key", "key_01", "keyhole", "key_1", "key_99", "key_100", "kettle", "lamp"})
        scene.addElement(name);
    scene.load("init {\n"
               " elements_by_name #exact key\n"
               " elements_by_name #prefix key 2\n"
               " elements_by_name #long key 9\n"
               " elements_by_name #prefix lamp\n"
               " set #number 5\n"
               " elements_by_name #number nothing\n"
               "}\n");
    // Failures come back as marker strings, so a missing array or a foreign entry shows up in the
    // comparison as text. The element type is checked before the payload is cast, because the
    // payload is only an element pointer for that type.
    auto names = [&](const char* variable) {
        std::vector<std::string> found;
        const EValueArray* array = scene.context()->getVariable(variable)->value->asArray();
        if (array == nullptr)
            return std::vector<std::string>{"(no array)"};
        for (int32_t i = 0; i < array->count(); ++i) {
            const EValue* entry = (*array)[i];
            found.emplace_back(entry != nullptr && entry->type == vtElement
                                   ? static_cast<const ESceneElement*>(entry->payload.object)->name
                                   : "(not an element)");
        }
        return found;
    };
    EXPECT_EQ(names("#exact"), (std::vector<std::string>{"key", "key_01", "key_99"}));
    // A held array is appended to, in the scene's element order.
    EXPECT_EQ(names("#prefix"),
              (std::vector<std::string>{"key", "key_01", "keyhole", "key_1", "key_99", "key_100", "kettle", "lamp"}));
    EXPECT_EQ(names("#long"), (std::vector<std::string>{"key", "key_01", "keyhole", "key_1", "key_99", "key_100"}))
        << "a length beyond the name takes the whole name as the prefix";
    EXPECT_TRUE(names("#number").empty()) << "a number is replaced by an empty array";
}

// "lamp" paints a red square at (4, 4)-(12, 12); "chair" a green one at
// (20, 4)-(28, 12).
void drawingPaint(ESceneElement* element, float)
{
    // One callback serves both elements and picks its square by name, so the place and colour of a
    // pixel tell which element was drawn.
    KGraphicD3D9 g;
    if (element->name == std::string("lamp"))
        g.fillRect(4, 4, 12, 12, 1, 0, 0, 1);
    else
        g.fillRect(20, 4, 28, 12, 0, 1, 0, 1);
}

TEST(ScriptCommandsDrawingTest, RenderDrawsAGroupIntoTheElementsOwnPicture)
{
    gfxtest::D3D9Scene d3d{64, 64};
    ASSERT_TRUE(d3d.ok());
    // The metrics are global to the process, so they are kept here and put back at the end for the
    // tests that run later.
    const ScreenMetrics saved = screenMetrics;
    screenMetrics = {48, 32, 24, 16, 8, 0, 64};
    HoEngine engine(nullptr);
    engine.initBatch();
    TestHost host;
    TestScene scene{host, "hall"};
    scene.scene.window = &d3d.window();
    ESceneElement* shot = scene.addElement("shot");
    ESceneElement* lamp = scene.addElement("lamp");
    ESceneElement* chair = scene.addElement("chair");
    ESceneElement* plain = scene.addElement("plain");
    lamp->drawCallback = drawingPaint;
    chair->drawCallback = drawingPaint;
    scene.addGroup("both", {lamp, chair});
    shot->x.setNumber(40.0f);
    shot->y.setNumber(30.0f);
    shot->baseWidth = 20.0f;
    shot->baseHeight = 10.0f;
    // This picture is declared after the scene and therefore destroyed before it. The pointer to
    // it is cleared at the end of the test so that no element still holds it when the scene is
    // torn down.
    effecttest::RecordingPicture picture(8.0f, 8.0f);
    plain->renderable = &picture;
    // A picture made by an earlier render is drawn into again.
    HoCustomImage* made = newElementCustomImage(shot);
    shot->renderable = made;

    // The first render passes a single element and the second a group held in a variable, both
    // into the same target. The last two must change nothing: one has an unsuitable picture as its
    // target, the other a number as its source.
    scene.load("init {\n render shot $lamp\n get_group #g both\n render shot #g\n render plain $lamp\n render lamp 5\n}\n");
    ASSERT_EQ(shot->renderable, made);
    EXPECT_EQ(plain->renderable, &picture) << "an element with another kind of picture is left alone";
    EXPECT_EQ(lamp->renderable, nullptr) << "no group and no element: nothing is made";
    // The target spans the game's whole width, 2 × 8 + 48.
    EXPECT_EQ(made->getGraphic()->getWidth(), 64.0f);
    EXPECT_EQ(made->getGraphic()->getHeight(), 32.0f);
    // The offset is the corner of the element's box, its centre less half its size, moved left by
    // the side margin of 8: 40 - 10 - 8 = 22. Vertically there is no margin, which gives 30 - 5 =
    // 25.
    EXPECT_FLOAT_EQ(made->offsetX, 40.0f - 10.0f - 8.0f);
    EXPECT_FLOAT_EQ(made->offsetY, 30.0f - 5.0f);
    EXPECT_FLOAT_EQ(made->width, 20.0f);
    EXPECT_FLOAT_EQ(made->height, 10.0f);
    // The caller owns the pixel array, so it is held as an array pointer that frees it with
    // delete[].
    std::unique_ptr<uint32_t[]> pixels(made->getGraphic()->readPixels());
    ASSERT_TRUE(pixels);
    // Rows are stepped by the texture's width, because it need not equal the 64 units the graphic
    // reports.
    const size_t stride = static_cast<size_t>(made->getGraphic()->getTextureWidth());
    // Pixel (8, 8) is the middle of the lamp's square and (24, 8) the middle of the chair's, so
    // both were drawn at their own coordinates. (40, 20) lies outside both and must keep zero
    // alpha.
    EXPECT_TRUE(gfxtest::near(pixels[8 * stride + 8], 0xFFFF0000u, 1)) << std::hex << pixels[8 * stride + 8];
    EXPECT_TRUE(gfxtest::near(pixels[8 * stride + 24], 0xFF00FF00u, 1)) << std::hex << pixels[8 * stride + 24];
    EXPECT_EQ(pixels[20 * stride + 40] >> 24, 0u) << "the rest stays clear";
    plain->renderable = nullptr;
    screenMetrics = saved;
}

// GoogleTest wants one fixture class per suite name, so the picture tests need a name apart from
// the plain tests above.
class ScriptCommandsDrawingPictureTest : public picturetest::PictureTest {};

// The eraser, restore and alpha commands run once before "draw_init" to show that they do nothing
// and report no error without a drawable. "draw_init" then runs twice, and the picture must still
// be whole afterwards.
TEST_F(ScriptCommandsDrawingPictureTest, ErasingCommandsWorkOnADrawableCopyOfThePicture)
{
    makePicture("card.png", 20, 10, "red");
    HoSceneImage image;
    image.load(path("card.png"));
    image.lockResources();
    TestHost host;
    TestScene room{host, "hall"};
    ESceneElement* card = room.addElement("card");
    card->renderable = &image;
    // The brush works in the element's box: one picture pixel a unit here.
    card->absolute.width.setNumber(20.0f);
    card->absolute.height.setNumber(10.0f);
    room.load("init {\n"
              " draw_eraser card 10 5 2\n"
              " draw_restore card\n"
              " draw_total_alpha #before card\n"
              " draw_init card\n"
              " draw_init card\n"
              " draw_total_alpha #full card\n"
              " draw_eraser card 10 5 2\n"
              " draw_total_alpha #hard card\n"
              " draw_eraser card 3 5 2 0.5 0\n"
              " draw_total_alpha #soft card\n"
              " draw_restore card\n"
              " draw_total_alpha #restored card\n"
              "}\n");
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(card->usedByScript);
    EXPECT_TRUE(std::isnan(scripttest::numberOf(room.context(), "#before"))) << "no drawable yet: nothing written";
    ASSERT_NE(card->renderable, &image);
    ASSERT_EQ(card->renderable->kind(), kRenderableDrawable);
    // The total is the sum of alpha over all pixels: 20 × 10 × 255 = 51000. Nine erased pixels
    // take away 2295 and leave 48705.
    const float full = 20.0f * 10.0f * 255.0f;
    EXPECT_FLOAT_EQ(scripttest::numberOf(room.context(), "#full"), full);
    // Strength 1 (255) and hardness 1 take the nine pixels inside the radius.
    EXPECT_FLOAT_EQ(scripttest::numberOf(room.context(), "#hard"), full - 9.0f * 255.0f);
    // Half strength with a soft edge: at most half of each of the nine.
    const float soft = scripttest::numberOf(room.context(), "#soft");
    // The second dab at x 3 does not touch the first at x 10, so the losses add up. Half strength
    // removes at most 128 from each pixel, which puts the result between 47553 and just under
    // 48705.
    EXPECT_LT(soft, full - 9.0f * 255.0f);
    EXPECT_GE(soft, full - 9.0f * 255.0f - 9.0f * 128.0f);
    EXPECT_FLOAT_EQ(scripttest::numberOf(room.context(), "#restored"), full);
}

} // namespace
