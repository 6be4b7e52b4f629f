/*
 * Checks how a hidden-object scene lays out, colours, words and draws its list of objects, and
 * which particles and errors go with it. A test describes a room in a RoomPlan, builds a HoRoom
 * from it, calls the script's "start" to deal a round and steps time with ticks(), as fades,
 * sweeps and strike-outs advance by ticks. The layout tests place a loose HoSceneHOItem instead
 * and read its coordinates. The drawing tests render the list alone through drawnPixels() and
 * compare counts and positions of lit pixels, so they do not depend on exact glyph shapes.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KRandom.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/HoEngine.h"
#include "Framework/ScreenMetrics.h"
#include "Game/HoGame.h"
#include "MiniGames/Ho/HoRoomSupport.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"

namespace {

using hotest::HoRoom;
using hotest::RoomPlan;

// Elements are lettered from 'a', so plainRoom(3) holds ho_a, ho_b and ho_c; a count above 26
// would run past the letters. The script only defines the function, so a test that needs a dealt
// round calls "start" itself.
RoomPlan plainRoom(int objects, const std::string& gameConfig = "")
{
    RoomPlan plan;
    for (int i = 0; i < objects; ++i)
        plan.elements.push_back(std::string("ho_") + char('a' + i));
    plan.gameConfig = gameConfig;
    plan.script = "fun start {\n call ho_do_init 1 12\n}\n";
    return plan;
}

// Places fill rows from left to right, and the first row has the largest y. Place 11 of 12 is
// column 3, row 2 of a 4 x 3 grid: x = 512 - 252 + 3 x 168 = 764, y = 711 + 23 - 2 x 23 = 688.
// With 16 places the three-row cap still sets the top at 734, so place 13 falls in a fourth row at
// 734 - 69 = 665. With 0 places the top is half a cell below the centre, at 699.5, and place 2
// lies at 653.5.
TEST(HoSceneHoListTest, PlacesFollowTheGrid)
{
    struct Case {
        int visible;
        int place;
        float x;
        float y;
    };
    // Defaults: cells 168 x 23 around (512, 711); one column up to 1 place,
    // two up to 4, three below 10, else four; at most three rows high.
    const Case cases[] = {
        {1, 0, 512.0f, 711.0f},   {4, 3, 596.0f, 699.5f},  {5, 4, 512.0f, 699.5f}, {9, 0, 344.0f, 734.0f},
        {12, 11, 764.0f, 688.0f}, {16, 13, 428.0f, 665.0f}, {0, 2, 512.0f, 653.5f},
    };
    HoRoom room(plainRoom(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.visible) + " places, place " + std::to_string(c.place));
        // The item is built by hand and belongs to no dealt round, so the layout read below comes
        // from place() and the settings alone.
        HoSceneHOItem object(room.scene, "ho_x");
        object.place(c.place, c.visible);
        EXPECT_TRUE(object.listed);
        EXPECT_EQ(object.index, c.place);
        EXPECT_FLOAT_EQ(object.x, c.x);
        EXPECT_FLOAT_EQ(object.y, c.y);
        // The home is the list place an object goes back to after the silhouette row has moved its
        // x and y, so place() has to set both pairs.
        EXPECT_FLOAT_EQ(object.homeX, c.x);
        EXPECT_FLOAT_EQ(object.homeY, c.y);
        EXPECT_FLOAT_EQ(object.cellW, 168.0f);
        EXPECT_FLOAT_EQ(object.cellH, 23.0f);
    }
}

TEST(HoSceneHoListTest, CellWidthAndCentreFromTheSettings)
{
    HoRoom room(plainRoom(1, "hud.inventory_ho.x=300\nhud.inventory_ho.y=500\nhud.inventory_ho.h=30\n"));
    HoSceneHOItem object(room.scene, "ho_x");
    room.var("#e_inventory_ho_dw")->setNumber(80.0f);
    // Place 1 of 4 is the right column of the first row in a 2 x 2 grid: x = 300 - 40 + 80 = 340
    // and y = 500 + 30 / 2 = 515.
    object.place(1, 4);
    EXPECT_FLOAT_EQ(object.cellW, 80.0f);
    EXPECT_FLOAT_EQ(object.x, 300.0f - 40.0f + 80.0f);
    EXPECT_FLOAT_EQ(object.y, 500.0f + 15.0f);
    // The 80 of the other variable is still set but loses: x becomes 300 - 50 + 100 = 350. place()
    // is called again to work the cell out anew.
    room.var("#e_inventory_ho_w")->setNumber(100.0f);
    object.place(1, 4);
    EXPECT_FLOAT_EQ(object.cellW, 100.0f) << "the width variable comes first";
    EXPECT_FLOAT_EQ(object.x, 300.0f - 50.0f + 100.0f);
}

// Each colour setting has its own red value, so red alone tells which one was chosen; green has no
// setting here and stays at the full 1.0. A non-zero "subzone" goes before the target's colour,
// and the target's colour before "concealed". With subzoneAlways a "subzone" property of 0 counts
// as well.
TEST(HoSceneHoListTest, ColoursOfInstances)
{
    const std::string colours = "ho.color.normal_r=10\nho.color.complex_r=20\nho.color.hidden_r=30\n"
                                "ho.color.subzone_r=40\n";
    RoomPlan plan = plainRoom(8, colours);
    HoRoom room(plan);
    struct Case {
        bool hasTarget;
        const char* property; // custom property set to the number `value`
        float value;
        bool subzoneAlways;
        float red;
    };
    const Case cases[] = {
        {false, nullptr, 0, false, 10},    {false, "concealed", 1, false, 30}, {false, "subzone", 1, false, 40},
        {false, "subzone", 0, false, 10},  {false, "subzone", 0, true, 40},    {true, nullptr, 0, false, 20},
        {true, "subzone", 2, false, 40},   {true, "concealed", 1, false, 20},
    };
    char elementName[] = "ho_a";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property ? c.property : "-") + " " + std::to_string(c.value));
        // An element of its own for each case: properties are never removed.
        ESceneElement* element = room.element(elementName);
        ASSERT_NE(element, nullptr);
        // Index 3 is the letter after "ho_", so the cases use ho_a to ho_h in turn. A ninth case
        // would need a ninth object in the plan.
        ++elementName[3];
        if (c.property != nullptr)
            element->getCustomProperty(c.property, true)->value.setNumber(c.value);
        HoSceneHOItem object(room.scene, "ho_a");
        object.hasTarget = c.hasTarget;
        float colour[3] = {};
        room.scene->instanceColour(&object, element, c.subzoneAlways, colour);
        EXPECT_FLOAT_EQ(colour[0], c.red / 255.0f);
        EXPECT_FLOAT_EQ(colour[1], 1.0f);
    }
}

// Only ho_key has a text of its own, under "hall_ho_key"; the others fall back to their name
// without its leading ho_. The two ho_cup elements are instances of one object, which is where the
// "(2)" comes from.
TEST(HoSceneHoListTest, TheTextOfAnEntry)
{
    RoomPlan plan = plainRoom(0);
    plan.elements = {"ho_cup|1", "ho_cup|2", "ho_key", "ho_ho_x"};
    plan.texts = {{"hall_ho_key", "Golden key"}};
    HoRoom room(plan);
    room.call("start");
    EXPECT_EQ(room.scene->listText(room.scene->findObject("ho_key")), "Golden key") << "by the parent's key";
    EXPECT_EQ(room.scene->listText(room.scene->findObject("ho_cup")), "cup (2)");
    EXPECT_EQ(room.scene->listText(room.scene->findObject("ho_ho_x")), "ho_x") << "one leading ho_ goes";
}

// With twelve places in four columns, places 0, 4 and 8 form the left column and 3, 7 and 11 the
// right one. The longest names go left, then right, row by row: ho_l to 0, ho_k to 3, ho_j to 4,
// ho_i to 7 and ho_g, the sixth, to 11. The order rests on measured widths, so the test needs a
// real font.
TEST(HoSceneHoListTest, LongestNamesGoToTheOuterColumns)
{
    if (!HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    RoomPlan plan;
    plan.font = true;
    // Twelve names whose widths grow with their length.
    for (int i = 0; i < 12; ++i) {
        const std::string object = std::string("ho_") + char('a' + i);
        plan.elements.push_back(object);
        plan.texts["hall_" + object] = std::string(size_t(i + 1), 'm');
    }
    plan.script = "fun start {\n call ho_do_init 0 12\n}\n";
    HoRoom room(plan);
    room.call("start");
    ASSERT_EQ(room.scene->objects.count(), 12);
    // ho_l is the longest, then ho_k, ho_j, ho_i, ho_h (fifth), ho_g.
    EXPECT_EQ(room.scene->objects[0]->name, "ho_l");
    EXPECT_EQ(room.scene->objects[3]->name, "ho_k");
    EXPECT_EQ(room.scene->objects[4]->name, "ho_j");
    EXPECT_EQ(room.scene->objects[7]->name, "ho_i");
    EXPECT_EQ(room.scene->objects[11]->name, "ho_g");
    // The index gives the grid place, so after the reordering it must agree with the position in
    // the array.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(room.scene->objects[i]->index, i);
}

// Lit pixels of the back buffer after the list alone was drawn, and of
// those the bright ones (the white text, not the grey struck part).
struct Drawn {
    // A value of -1 means that no picture could be read, so a failed read cannot pass for an empty
    // list, which gives 0.
    int lit = -1;
    int bright = -1;
    // The box of the lit pixels (back-buffer pixels; empty when none).
    int left = 1 << 30;
    int right = -1;
    int top = 1 << 30;
    int bottom = -1;
    // Back-buffer pixels per design pixel.
    double scaleX = 1.0;
    double scaleY = 1.0;
    // The middle of the box is divided by the scale, so it can be compared with design coordinates
    // such as 400 whatever the size of the back buffer.
    double centreX() const { return (left + right) / 2.0 / scaleX; }
    double centreY() const { return (top + bottom) / 2.0 / scaleY; }
};

Drawn drawnPixels(HoRoom& room)
{
    Drawn drawn;
    HoEngine* core = HoEngine::current();
    auto* window = dynamic_cast<KWindowD3D9*>(core->getGame()->window());
    if (window == nullptr)
        return drawn;
    window->setWorldView(0.0f, 0.0f, 0.0f, 1.0f, true);
    room.scene->drawItemList();
    // Draws are collected in a batch; without the flush the back buffer could be read before the
    // names have reached it.
    core->flushBatch();
    ImageBuffer image;
    if (!window->getBackBufferAsImage(window->getActualWidth(), window->getActualHeight(), image) ||
        image.pixels == nullptr)
        return drawn;
    drawn.lit = drawn.bright = 0;
    drawn.scaleX = static_cast<double>(image.width) / screenMetrics.screenWidth;
    drawn.scaleY = static_cast<double>(image.height) / screenMetrics.screenHeight;
    for (int i = 0; i < image.width * image.height; ++i) {
        const uint32_t pixel = image.pixels[i];
        // Alpha is masked off, so an opaque black pixel does not count as lit.
        if ((pixel & 0x00FFFFFFu) != 0) {
            ++drawn.lit;
            const int x = i % image.width;
            const int y = i / image.width;
            drawn.left = std::min(drawn.left, x);
            drawn.right = std::max(drawn.right, x);
            drawn.top = std::min(drawn.top, y);
            drawn.bottom = std::max(drawn.bottom, y);
        }
        // Green lies in bits 8 to 15 whether red or blue is the lowest byte, so the test for white
        // needs no swap of channels.
        if (((pixel >> 8) & 0xFFu) >= 0xC0u)
            ++drawn.bright;
    }
    return drawn;
}

TEST(HoSceneHoListTest, TheListIsDrawnUnlessBlockedOrDisabled)
{
    if (!HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    RoomPlan plan = plainRoom(3);
    plan.font = true;
    for (const char* key : {"hall_ho_a", "hall_ho_b", "hall_ho_c"})
        plan.texts[key] = "MMMMMMMM";
    HoRoom room(plan);
    room.call("start");
    EXPECT_EQ(drawnPixels(room).lit, 0) << "alpha 0 until the third tick";
    room.ticks(3);
    const Drawn shown = drawnPixels(room);
    EXPECT_GT(shown.lit, 300);
    EXPECT_GT(shown.bright, 100);
    for (HoSceneHOItem* object : room.scene->objects)
        EXPECT_TRUE(object->shownInList);

    // Either variable alone hides the list. Each is set back to 0 before the next step, and the
    // last count must equal the first, which shows that blocking the list does not change what it
    // draws later.
    room.var("#e_block_ho_inventory_render")->setNumber(1.0f);
    EXPECT_EQ(drawnPixels(room).lit, 0);
    room.var("#e_block_ho_inventory_render")->setNumber(0.0f);
    room.var("#e_ho_disable_items")->setNumber(1.0f);
    EXPECT_EQ(drawnPixels(room).lit, 0);
    room.var("#e_ho_disable_items")->setNumber(0.0f);
    EXPECT_EQ(drawnPixels(room).lit, shown.lit);

    // A struck-out name stays in grey: the white of one name of three goes.
    HoSceneHOItem* first = room.scene->objects[0];
    room.var("#e_override_ho_pick")->setNumber(3.0f);
    first->elements[0]->pick();
    // One tick past the 70 of the disappearing, so the strike-out is under way; the 300 ticks
    // after it let the strike reach its end.
    room.ticks(71);
    EXPECT_TRUE(first->elements[0]->hoInfo->strikingOut);
    room.ticks(300);
    EXPECT_TRUE(first->isDone());
    // Two of three equal names stay white, so about 2/3 of the bright pixels remain, between the
    // limits of 1/2 and 3/4. The struck name is still drawn in grey, which keeps the lit count
    // above half.
    const Drawn done = drawnPixels(room);
    EXPECT_GT(done.lit, shown.lit / 2);
    EXPECT_LT(done.bright, shown.bright * 3 / 4);
    EXPECT_GT(done.bright, shown.bright / 2);
}

// A riddle round lists its single object as a wrapped block centred in the
// riddle box (around "hud.inventory_ho.x", raised by the box's dy), whose
// left edge "#e_inventory_ho_x" moves; its strike-out completes at once and
// draws no line.
TEST(HoSceneHoListTest, ARiddleIsACentredBlockWithoutAStrike)
{
    if (!HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    RoomPlan plan = plainRoom(1, "hud.inventory_ho.x=400\nhud.inventory_ho.y=600\nhud.inventory_ho.dy=100\n");
    plan.font = true;
    plan.texts["hall_ho_a"] = "MMMM";
    HoRoom room(plan);
    room.var("#ho_is_riddle")->setNumber(1.0f);
    room.call("start");
    room.ticks(3);
    ASSERT_TRUE(room.scene->isRiddle());
    const Drawn riddle = drawnPixels(room);
    ASSERT_GT(riddle.lit, 50);
    EXPECT_NEAR(riddle.centreX(), 400.0, 2.0);

    // The box from x 100 to 700 keeps its right edge: the text moves left.
    room.var("#e_inventory_ho_x")->setNumber(100.0f);
    EXPECT_NEAR(drawnPixels(room).centreX(), 400.0, 2.0);
    // The right edge stays at 700, so the centre is (-200 + 700) / 2 = 250.
    room.var("#e_inventory_ho_x")->setNumber(-200.0f);
    EXPECT_NEAR(drawnPixels(room).centreX(), 250.0, 2.0);
    room.var("#e_inventory_ho_x")->setText(nullptr);
    // The variable dy replaces the setting's: 100 more raises the block 100.
    room.var("#e_inventory_ho_dy")->setNumber(200.0f);
    // The block rises by 200 - 100 = 100. Picture rows count down from the top, so a higher block
    // has a smaller centreY.
    EXPECT_NEAR(drawnPixels(room).centreY(), riddle.centreY() - 100.0, 2.0);
    // Both overrides are taken back before the strike-out, because its picture is compared with
    // the one drawn before they were set.
    room.var("#e_inventory_ho_dy")->setText(nullptr);

    HoSceneHOItem* object = room.scene->objects[0];
    room.var("#e_override_ho_pick")->setNumber(3.0f);
    object->elements[0]->pick();
    // This stops one tick short of the 70 of the disappearing, so the single tick after it shows
    // that the strike-out starts and ends together.
    room.ticks(69);
    EXPECT_FALSE(object->isDone());
    room.ticks(1);
    EXPECT_TRUE(object->isDone()) << "the strike-out completes in the tick it starts";
    const Drawn done = drawnPixels(room);
    EXPECT_EQ(done.lit, riddle.lit) << "the block alone, no strike line";
}

TEST(HoSceneHoListTest, ParticlesOfTheSweepAndOfTheStrike)
{
    // The deal decides the order the two taken objects are stepped in, so
    // which of them lands first; with this seed both land in the same tick,
    // while the shown one's strike-out is still running.
    seedRandom(1);
    RoomPlan plan = plainRoom(7);
    plan.particles = true;
    // Five of the seven objects are listed at once, so object 0 has a visible place and object 6
    // waits behind the list.
    plan.script = "fun start {\n call ho_do_init 1 5\n}\n";
    HoRoom room(plan);
    ASSERT_NE(room.content->particlesScene, nullptr);
    room.call("start");
    room.ticks(3);
    HoSceneHOItem* shown = room.scene->objects[0];
    HoSceneHOItem* waiting = room.scene->objects[6];
    ASSERT_EQ(waiting->index, 6);
    HoSceneElementHoInfo* shownInfo = shown->elements[0]->hoInfo;
    HoSceneElementHoInfo* waitingInfo = waiting->elements[0]->hoInfo;
    shown->elements[0]->pick();
    waiting->elements[0]->pick();
    // The later counts are taken as differences from this one, so particles that are already alive
    // do not matter.
    const int before = room.content->liveParticleCount();
    room.ticks(70);
    // The sweep starts 70 ticks after the take, with five dissolves each.
    for (HoParticleSystemInstance* instance : shownInfo->dissolve)
        EXPECT_NE(instance, nullptr);
    // Two objects with five dissolves each make the 10.
    EXPECT_EQ(room.content->liveParticleCount(), before + 10);
    int ticks = 0;
    // The limit of 500 ticks ends the loop even if a sweep never lands, so the checks below fail
    // and the test does not hang.
    while ((shownInfo->flying || waitingInfo->flying) && ticks++ < 500)
        room.ticks(1);
    for (HoParticleSystemInstance* instance : shownInfo->dissolve)
        EXPECT_EQ(instance, nullptr) << "stopped with the sweep";
    EXPECT_NE(shownInfo->strikeParticle, nullptr) << "a visible place gets the found particles";
    EXPECT_EQ(waitingInfo->strikeParticle, nullptr) << "a place behind the shown list does not";
    // A stopped instance counts as live until the content's particle step takes it back, so the
    // step has to come before the count. What remains is the one strike particle.
    room.content->stepParticles();
    EXPECT_EQ(room.content->liveParticleCount(), before + 1) << "stopped instances go back to the pool";
    room.ticks(3);
    EXPECT_EQ(shownInfo->strikeParticle, nullptr) << "the strike-out ended";
    room.content->stepParticles();
    EXPECT_EQ(room.content->liveParticleCount(), before);
}

TEST(HoSceneHoListTest, AnInventorySceneNeedsItsListBackground)
{
    HoRoom room(plainRoom(2));
    HoEngine* core = HoEngine::current();
    std::vector<std::string> errors;
    // A lambda without captures converts to a plain function pointer, so the vector reaches it
    // through the user pointer.
    core->setErrorCallback([](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                           &errors, 0);
    room.scene->isInventory = true;
    room.call("start");
    room.ticks(3);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Missing element \"inventory_mho_background\" in scene hall_ho_room");
    const size_t before = errors.size();
    room.ticks(2);
    EXPECT_EQ(errors.size(), before + 2) << "reported every tick while missing";
    // The callback points at the local vector, which is destroyed before the room declared above
    // it, so it is taken off first.
    core->setErrorCallback(nullptr, nullptr, -1);
}

} // namespace
