/*
 * Checks the silhouette panel, the row of pictures that replaces the text list of a hidden-object
 * scene while "#ho_is_siluete" is 1. silhouetteRoom() describes a room with generated pictures for
 * its objects, and SilhouettePanel opens it with a fixed random seed, starts the round and gives
 * the row as names. The tests change a script variable or an object's state, step the room by
 * ticks and then read the scene's row, the pinned elements and the particles. The scene answers
 * such a change in its tick, so the order is set, tick, check. The last test compares the drawn
 * panel with a stored picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KRandom.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "MiniGames/Ho/HoRoomSupport.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/ReferencePictureSupport.h"

namespace {

using hotest::HoRoom;
using hotest::RoomPlan;

// A room of `count` objects "ho_a", "ho_b", ...; each but those in
// `without` has its silhouette "sil_<letter>", a 40 × 20 picture of its own
// colour. The script counts "e_on_enable_ho_item".
RoomPlan silhouetteRoom(int count, const std::string& gameConfig = "", const std::string& without = "")
{
    // The colours repeat after eight objects, through i % 8.
    static const char* const kColours[] = {"red", "lime", "blue", "yellow", "magenta", "cyan", "orange", "white"};
    RoomPlan plan;
    for (int i = 0; i < count; ++i) {
        const std::string letter(1, char('a' + i));
        // The object is added before the check on `without`, so an object named there still joins
        // the round and lacks only its picture.
        plan.elements.push_back("ho_" + letter);
        if (without.find(letter) != std::string::npos)
            continue;
        // The silhouettes get scene positions of their own, x 100, 150, 200 and so on at y 50.
        // These differ from the slots the tests expect, so a silhouette found in its slot was put
        // there by the panel.
        plan.sceneRecords += "O sil_" + letter + "\nI sil_" + letter + ".png\nW 40\nH 20\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " +
                             std::to_string(100 + 50 * i) + "\nY 1\nK 0 50\nZ 1\nK 0 " + std::to_string(60 + i) + "\n";
        // The value is the argument text for ImageMagick's convert, where "xc:" makes a plain
        // canvas of one colour.
        plan.pictures["data/main/scenes/hall/ho_room/sil_" + letter + ".png"] =
            std::string("-size 40x20 xc:") + kColours[i % 8];
    }
    plan.gameConfig = gameConfig;
    plan.particles = true;
    // The handler adds 1 for each call and not for each object, so an object announced twice would
    // raise "#enabled" above the number of objects.
    plan.script = "fun start {\n call ho_do_init 1 12\n}\n"
                  "fun e_on_enable_ho_item %n {\n add #enabled 1\n set #last_enabled %n\n}\n";
    return plan;
}

bool haveImageMagick()
{
    // The silhouette pictures are made with convert, so the tests ask here first and skip where it
    // is not installed.
    return testsupport::haveTool("/usr/bin/convert");
}

// Holds one room with a running round, ready for the panel to be switched on. The room is public
// because the tests reach the scene, the script variables and the content through it.
class SilhouettePanel {
public:
    // seeded() is called in the initialiser so that the generator is set before the room is built
    // and before "start" deals the objects. In the body it would run only after the room's
    // construction.
    explicit SilhouettePanel(const RoomPlan& plan) : room(seeded(plan))
    {
        // The pictures load with the room, as when the room opens.
        room.scene->lockResources();
        room.call("start");
        // The text list has alpha 0 until the third tick, so after three ticks the panel takes
        // over from a list that is already up.
        room.ticks(3);
    }
    // The tick belongs to the switch: when this returns, the row is filled and its objects have
    // made their first step towards the slots.
    void switchOn(float value = 1.0f)
    {
        room.var("#ho_is_siluete")->setNumber(value);
        room.ticks(1);
    }
    std::vector<std::string> row() const
    {
        std::vector<std::string> names;
        for (HoSceneHOItem* object : room.scene->silhouettes)
            names.push_back(object->name);
        return names;
    }
    // The range is half open, so objects(0, 5) gives the first five in the order of the deal. `to`
    // must not exceed the number of objects.
    std::vector<std::string> objects(int from, int to) const
    {
        std::vector<std::string> names;
        for (int i = from; i < to; ++i)
            names.push_back(room.scene->objects[i]->name);
        return names;
    }
    bool inRow(HoSceneHOItem* object) const { return room.scene->silhouettes.indexOf(object) >= 0; }
    // Every instance struck out, as the strike-out leaves it.
    static void markDone(HoSceneHOItem* object) { object->foundCount = object->instanceCount(); }
    // Ticks until the object has left the row; the ticks taken (-1 when it
    // stayed 600 ticks).
    int ticksUntilGone(HoSceneHOItem* object)
    {
        // The check follows the tick, so an object that had already left gives 1 and not 0, and
        // one that leaves in the last allowed tick gives 600.
        for (int ticks = 1; ticks <= 600; ++ticks) {
            room.ticks(1);
            if (!inRow(object))
                return ticks;
        }
        return -1;
    }

    HoRoom room;

private:
    // The deal of the objects depends on the generator.
    static const RoomPlan& seeded(const RoomPlan& plan)
    {
        // The plan is handed back unchanged, so that seeding and passing it on fit into one
        // initialiser.
        seedRandom(1);
        return plan;
    }
};

TEST(HoSceneHoSilhouettesTest, ThePanelNeedsEveryObjectsSilhouetteAndSwitchesBack)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    {
        // This panel lives in a block of its own, so its room is gone before the next one is
        // built.
        SilhouettePanel panel(silhouetteRoom(3, "", "b"));
        panel.switchOn();
        // The variable itself goes back to 0, so a script that reads it can tell that the panel
        // stayed off.
        EXPECT_EQ(panel.room.number("#ho_is_siluete"), 0.0f) << "refused: ho_b has no silhouette";
        EXPECT_FALSE(panel.room.scene->silhouetteMode);
        EXPECT_TRUE(panel.room.scene->silhouettes.isEmpty());
        for (HoSceneHOItem* object : panel.room.scene->objects)
            EXPECT_TRUE(object->listed) << object->name << " stays in the text list";
    }
    SilhouettePanel panel(silhouetteRoom(3));
    // A value other than 1 does not switch the panel on.
    panel.switchOn(2.0f);
    EXPECT_FALSE(panel.room.scene->silhouetteMode);
    panel.switchOn();
    EXPECT_TRUE(panel.room.scene->silhouetteMode);
    EXPECT_EQ(panel.row().size(), 3u);
    EXPECT_EQ(panel.room.number("#enabled"), 3.0f) << "each object announced once as it enters the row";
    // In these extra ticks an object announced again while it stands in the row would push the
    // counter past 3.
    panel.room.ticks(5);
    EXPECT_EQ(panel.room.number("#enabled"), 3.0f);
    HoSceneHOItem* first = panel.room.scene->objects[0];
    // The row moves x but leaves homeX alone, and the way back to the list below depends on that.
    EXPECT_NE(first->x, first->homeX);
    panel.room.var("#ho_is_siluete")->setNumber(0.0f);
    panel.room.ticks(1);
    EXPECT_FALSE(panel.room.scene->silhouetteMode);
    for (HoSceneHOItem* object : panel.room.scene->objects) {
        EXPECT_TRUE(object->listed);
        EXPECT_FLOAT_EQ(object->x, object->homeX) << object->name << " back at its list place";
        EXPECT_FLOAT_EQ(object->y, object->homeY);
    }
}

TEST(HoSceneHoSilhouettesTest, SlotsFitMotionAndTheRowCentre)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    // slotX holds the slot centres, one slot width plus the gap apart: 100 + 10 = 110 around 500
    // gives 390, 500 and 610. The 2 : 1 picture keeps its shape and takes the tighter fit: in 100
    // x 80 the width decides, for 100 x 50, and in 200 x 30 the height decides, for 60 x 30. A
    // speed of 10000 covers the way in the single tick of switchOn(), so the slots can be checked
    // at once.
    struct Case {
        const char* what;
        const char* config;
        float slotX[3];
        float y;
        float width, height;
    };
    // Pictures are 40 × 20. Default slots 300 × 300 around (650, 512).
    const Case cases[] = {
        {"defaults", "hud.inventory_ho.scroll_speed=10000\n", {350.0f, 650.0f, 950.0f}, 512.0f, 300.0f, 150.0f},
        {"slots, gap and centre from the settings",
         "hud.inventory_ho.scroll_speed=10000\nhud.inventory_ho.sil_x=500\nhud.inventory_ho.sil_y=600\n"
         "hud.inventory_ho.sil_w=100\nhud.inventory_ho.sil_h=80\nhud.inventory_ho.sil_dist=10\n",
         {390.0f, 500.0f, 610.0f},
         600.0f,
         100.0f,
         50.0f},
        {"a slot wider than the picture's shape fits the height",
         "hud.inventory_ho.scroll_speed=10000\nhud.inventory_ho.sil_w=200\nhud.inventory_ho.sil_h=30\n",
         {450.0f, 650.0f, 850.0f},
         512.0f,
         60.0f,
         30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SilhouettePanel panel(silhouetteRoom(3, c.config));
        panel.switchOn();
        ASSERT_EQ(panel.row().size(), 3u);
        for (int p = 0; p < 3; ++p) {
            HoSceneHOItem* object = panel.room.scene->silhouettes[p];
            ESceneElement* shape = object->silhouette;
            EXPECT_FLOAT_EQ(object->x, c.slotX[p]);
            EXPECT_FLOAT_EQ(object->y, c.y);
            EXPECT_FLOAT_EQ(shape->absolute.x.numberOr(0.0f), c.slotX[p]);
            EXPECT_FLOAT_EQ(shape->baseWidth, c.width);
            EXPECT_FLOAT_EQ(shape->baseHeight, c.height);
            // Hidden silhouettes are pinned: their own update keeps the slot.
            EXPECT_TRUE(shape->hasForcedPosition);
        }
        // One more tick lets the elements run their own update, which must not take a silhouette
        // back to its scene position at x 100 to 200.
        panel.room.ticks(1);
        EXPECT_FLOAT_EQ(panel.room.scene->silhouettes[0]->silhouette->absolute.x.numberOr(0.0f), c.slotX[0]);
    }

    // The default speed: a pixel a tick towards the slot.
    SilhouettePanel slow(silhouetteRoom(1, "hud.inventory_ho.sil_x=600\n"));
    HoSceneHOItem* object = slow.room.scene->objects[0];
    const float home = object->homeX;
    slow.switchOn();
    // switchOn() contains the first tick, so x is already 1 past its list place, 512 to 513. Nine
    // more ticks bring it to 522, still on the way to the slot at 600.
    EXPECT_FLOAT_EQ(object->x, home + 1.0f);
    slow.room.ticks(9);
    EXPECT_FLOAT_EQ(object->x, home + 10.0f);
}

TEST(HoSceneHoSilhouettesTest, PagesRefillOnlyOnceTheWholePageLeftAfterTheDelay)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    SilhouettePanel panel(silhouetteRoom(7));
    panel.room.var("#ho_next_slot_delay")->setNumber(10.0f);
    panel.switchOn();
    // With no count given, the row takes five objects, so the seven make pages of 5 and 2.
    EXPECT_EQ(panel.row(), panel.objects(0, 5)) << "the first page";
    HoSceneHo* scene = panel.room.scene;
    HoSceneHOItem* waiting = scene->objects[6];
    EXPECT_FALSE(waiting->listed) << "only objects in the row can be taken";
    // An object that is not listed refuses the take and pickStarted stays unset; the same call
    // works below, once the object is in the row.
    waiting->elements[0]->takeHoItem();
    EXPECT_FALSE(waiting->elements[0]->hoInfo->pickStarted);

    for (int i = 0; i < 4; ++i)
        SilhouettePanel::markDone(scene->objects[i]);
    // The four objects were marked together, so the first call waits for the dissolve and a later
    // one may find its object already gone and return after one tick. For this reason only -1
    // counts as a failure.
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(panel.ticksUntilGone(scene->objects[i]), 0);
    EXPECT_EQ(panel.row(), panel.objects(4, 5)) << "no refill while the page has an object left";
    SilhouettePanel::markDone(scene->objects[4]);
    ASSERT_GT(panel.ticksUntilGone(scene->objects[4]), 0);
    EXPECT_TRUE(panel.row().empty());
    EXPECT_GT(scene->silhouetteRefreshAt, 0);
    int waited = 0;
    // The row is empty and the time of the refill is set. Ten ticks of delay pass, and the tick
    // after them, the 11th, fills the row; the limit of 100 only keeps the loop from running on.
    while (panel.row().empty() && waited < 100) {
        panel.room.ticks(1);
        ++waited;
    }
    EXPECT_EQ(waited, 11) << "the next page waits #ho_next_slot_delay ticks";
    EXPECT_EQ(panel.row(), panel.objects(5, 7));
    EXPECT_EQ(scene->silhouetteRefreshAt, 0);
    // Five announcements came from the first page and two from the second, none of them repeated.
    EXPECT_EQ(panel.room.number("#enabled"), 7.0f);
    EXPECT_TRUE(waiting->listed);
    waiting->elements[0]->takeHoItem();
    EXPECT_TRUE(waiting->elements[0]->hoInfo->pickStarted) << "in the row it can be taken";
}

TEST(HoSceneHoSilhouettesTest, RefreshCountRefillsWhenThatManySlotsAreFree)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    SilhouettePanel panel(silhouetteRoom(7));
    HoSceneHo* scene = panel.room.scene;
    // Both variables are set before the panel is switched on, so the first fill already follows
    // them: four slots, refilled once two are free.
    panel.room.var("#sil_refresh_after")->setNumber(2.0f);
    panel.room.var("#e_ho_siluete_visible_items_count")->setNumber(4.0f);
    panel.switchOn();
    EXPECT_EQ(panel.row(), panel.objects(0, 4));
    SilhouettePanel::markDone(scene->objects[1]);
    ASSERT_GT(panel.ticksUntilGone(scene->objects[1]), 0);
    panel.room.ticks(2);
    EXPECT_EQ(panel.row().size(), 3u) << "one free slot is not enough";
    SilhouettePanel::markDone(scene->objects[3]);
    ASSERT_GT(panel.ticksUntilGone(scene->objects[3]), 0);
    panel.room.ticks(1);
    // Objects 0 and 2 close up and keep their order, and the next two of the deal, 4 and 5, join
    // behind them. The new ones do not take over the gaps at places 1 and 3.
    const std::vector<std::string> expected = {scene->objects[0]->name, scene->objects[2]->name,
                                               scene->objects[4]->name, scene->objects[5]->name};
    EXPECT_EQ(panel.row(), expected);

    // A negative refresh count reads as pages.
    panel.room.var("#sil_refresh_after")->setNumber(-3.0f);
    SilhouettePanel::markDone(scene->objects[0]);
    ASSERT_GT(panel.ticksUntilGone(scene->objects[0]), 0);
    panel.room.ticks(2);
    // Object 6 is still waiting, so a row of three means that the refill was held back and not
    // that the objects had run out. If -3 were taken as a count, the one free slot would be
    // enough.
    EXPECT_EQ(panel.row().size(), 3u);
}

TEST(HoSceneHoSilhouettesTest, AFoundSilhouetteDissolvesAndLeavesOnlyAfterItsSand)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    SilhouettePanel panel(silhouetteRoom(2));
    HoSceneHo* scene = panel.room.scene;
    panel.switchOn();
    HoSceneHOItem* found = scene->objects[0];
    ESceneElement* shape = found->silhouette;
    SilhouettePanel::markDone(found);
    panel.room.ticks(1);
    // This counts the ticks since the reveal: 1 after the first, and above 100 by the time the
    // sand has ended and the object leaves the row.
    EXPECT_EQ(found->revealedOnFound, 1);
    EXPECT_FALSE(shape->visible);
    ASSERT_EQ(shape->effects.count(), 1);
    EXPECT_EQ(shape->effects[0]->type, kEffectSand);
    EXPECT_TRUE(panel.inRow(found)) << "kept while the sand runs";
    ASSERT_EQ(scene->silhouetteParticles.count(), 1);
    EXPECT_EQ(scene->silhouetteParticles[0]->owner(), shape);
    panel.room.ticks(100);
    EXPECT_TRUE(panel.inRow(found));
    EXPECT_EQ(shape->effects.count(), 1) << "one effect, started once";
    const int more = panel.ticksUntilGone(found);
    ASSERT_GT(more, 0);
    EXPECT_GT(found->revealedOnFound, 100);
    EXPECT_EQ(shape->effects.count(), 0);
    // The particle of a silhouette that left the row is stopped, then
    // forgotten once the content took it back.
    panel.room.content->stepParticles();
    panel.room.ticks(1);
    EXPECT_EQ(scene->silhouetteParticles.count(), 0);

    // A new round empties the panel.
    panel.room.call("start");
    // Dealing the round clears the row and the mode although "#ho_is_siluete" is still 1. The next
    // tick reads the variable again and builds the row anew.
    EXPECT_TRUE(scene->silhouettes.isEmpty());
    EXPECT_FALSE(scene->silhouetteMode);
    panel.room.ticks(1);
    EXPECT_TRUE(scene->silhouetteMode) << "the switch still stands";
    EXPECT_EQ(panel.row().size(), 2u);
}

// The panel shows no names, yet the "ho_found" particles of a taken object
// run along its (unseen) strike-out from its place in the row.
TEST(HoSceneHoSilhouettesTest, TheFoundParticlesFollowTheStrikeFromTheSilhouette)
{
    if (!haveImageMagick() || !HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick or DejaVu fonts missing";
    RoomPlan plan = silhouetteRoom(2);
    // The strike's length comes from the measured width of the name, so a real font is needed
    // although the panel draws no text.
    plan.font = true;
    SilhouettePanel panel(plan);
    HoSceneHo* scene = panel.room.scene;
    panel.switchOn();
    HoSceneHOItem* taken = scene->objects[0];
    HoSceneElementHoInfo* info = taken->elements[0]->hoInfo;
    taken->elements[0]->pick();
    // The strike-out starts when the sweep lands; the limit of 500 ticks keeps a sweep that never
    // lands from hanging the test.
    for (int ticks = 0; info->flying && ticks < 500; ++ticks)
        panel.room.ticks(1);
    ASSERT_NE(info->strikeParticle, nullptr);
    panel.room.ticks(4);
    ASSERT_GT(info->strikeWidth, 0.0f);
    const float width = HoSceneHo::textWidth(HoSceneHo::listFont(), scene->listText(taken).c_str());
    // The strike has grown by the second frame, so the particles must have moved along with it and
    // not merely have started in the right place.
    for (int frame = 0; frame < 2; ++frame) {
        scene->drawItemList();
        // The strike is 20 wider than the name and centred on the object, so its left end is x -
        // (width + 20) / 2 and the particles are strikeWidth to the right of it. A name 80 wide at
        // x 600 with a strikeWidth of 8 gives 600 - 50 + 8 = 558.
        EXPECT_FLOAT_EQ(info->strikeParticle->emitterX(), taken->x - (width + 20.0f) / 2.0f + info->strikeWidth);
        EXPECT_FALSE(taken->shownInList) << "no name is drawn";
        panel.room.ticks(1);
    }
}

TEST(HoSceneHoSilhouettesTest, ASilhouettePulsesWhileItsInstanceDisappears)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    SilhouettePanel panel(silhouetteRoom(1, "hud.inventory_ho.sil_w=100\nhud.inventory_ho.sil_h=100\n"));
    panel.room.var("#e_override_ho_pick")->setNumber(3.0f);
    panel.switchOn();
    HoSceneHOItem* object = panel.room.scene->objects[0];
    ESceneElement* shape = object->silhouette;
    // At rest the 2 : 1 picture fills the 100 x 100 slot as 100 x 50, the base that both factors
    // below are applied to.
    EXPECT_FLOAT_EQ(shape->absolute.width.numberOr(0.0f), 100.0f);
    HoSceneElementHoInfo* info = object->elements[0]->hoInfo;
    // For step -53, t is 18, past the middle, so 35 - 18 = 17 is used: 17 x 0.5714286 = 9.71
    // degrees with a sine of 0.1687, which makes the picture 116.87 x 58.44. Steps -71 and -36
    // give t = 0 and t = 35, both with d = 0, so the pulse returns to the plain size every 35
    // steps.
    struct Case {
        int32_t flyStep;
        float factor;
    };
    // t = step + 71; d = t mod 35; angle (d or 35 - d) x 0.5714286 degrees.
    const Case cases[] = {{-71, 1.0f}, {-61, 1.0f + std::sin(10.0f * 0.5714286f * 3.14159265f / 180.0f)},
                          {-36, 1.0f}, {-53, 1.0f + std::sin(17.0f * 0.5714286f * 3.14159265f / 180.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flyStep);
        // The instance is never picked: its flag and step are written by hand before each tick, so
        // a chosen point of the pulse can be checked without playing the animation up to it.
        info->flying = true;
        info->flyStep = c.flyStep;
        panel.room.ticks(1);
        EXPECT_NEAR(shape->absolute.width.numberOr(0.0f), 100.0f * c.factor, 0.01f);
        EXPECT_NEAR(shape->absolute.height.numberOr(0.0f), 50.0f * c.factor, 0.01f);
    }
    info->flying = false;
    panel.room.ticks(2);
    EXPECT_FLOAT_EQ(shape->absolute.width.numberOr(0.0f), 100.0f) << "the size comes back";
}

TEST(HoSceneHoSilhouettesTest, InventoryLayoutUsesTheListBackground)
{
    if (!haveImageMagick())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    // An inventory scene takes these panel settings from "hud.inventory_mho" and not from
    // "hud.inventory_ho", which the other tests use.
    RoomPlan plan = silhouetteRoom(2, "hud.inventory_mho.sil_visible_items=2\nhud.inventory_mho.sil_dist=20\n");
    plan.sceneRecords += "O inventory_mho_background\nI band.png\nW 400\nH 100\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 300\nY 1\nK 0 "
                         "700\nZ 1\nK 0 1\n";
    plan.pictures["data/main/scenes/hall/ho_room/band.png"] = "-size 400x100 xc:gray";
    SilhouettePanel panel(plan);
    HoSceneHo* scene = panel.room.scene;
    // The flag is set before switchOn(), so the first fill of the row already measures its slots
    // from the band.
    scene->isInventory = true;
    panel.switchOn();
    // Slots (400 x 0.9 - 20) / 2 = 170 wide, 100 - 20 = 80 high, around
    // the band's centre; the inventory speed is 10 a tick.
    EXPECT_FLOAT_EQ(scene->silhouetteCellW, 170.0f);
    EXPECT_FLOAT_EQ(scene->silhouetteCellH, 80.0f);
    // The height is taken over at once and only x scrolls. The 100 ticks below allow 1000 units of
    // way at 10 a tick, more than the objects need.
    EXPECT_FLOAT_EQ(scene->objects[0]->y, 700.0f);
    panel.room.ticks(100);
    // The row is 2 x 170 + 20 = 360 wide around 300, so the slot centres are 205 and 395.
    EXPECT_FLOAT_EQ(scene->silhouettes[0]->x, 300.0f - 170.0f - 10.0f + 85.0f);
    EXPECT_FLOAT_EQ(scene->silhouettes[1]->x, 300.0f + 10.0f + 85.0f);

    // Without the band the panel stands still and says why.
    SilhouettePanel bare(silhouetteRoom(2));
    std::vector<std::string> errors;
    HoEngine* core = HoEngine::current();
    core->setErrorCallback([](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                           &errors, 0);
    bare.room.scene->isInventory = true;
    bare.switchOn();
    bare.room.ticks(5);
    EXPECT_TRUE(bare.row().empty());
    for (HoSceneHOItem* object : bare.room.scene->objects)
        EXPECT_FLOAT_EQ(object->x, object->homeX);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Missing element \"inventory_mho_background\" in scene hall_ho_room");
    // The callback points at `errors`, which is destroyed before the two rooms declared above it,
    // so it is taken off while the vector still exists.
    core->setErrorCallback(nullptr, nullptr, -1);
}

// The panel alone drawn into the game's window: three silhouettes in their
// slots, the second object with two instances and its "1/2" counter.
TEST(HoSceneHoSilhouettesTest, ThePanelDrawsItsReferencePicture)
{
    if (!haveImageMagick() || !HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick or DejaVu fonts missing";
    // Slots 120 wide with a gap of 20 are centred at 260, 400 and 540, and a 40 x 20 picture fits
    // 120 x 90 as 120 x 60. The high speed puts the row at rest in one tick, so the drawn picture
    // does not depend on how far it has scrolled.
    RoomPlan plan = silhouetteRoom(3, "hud.inventory_ho.scroll_speed=10000\nhud.inventory_ho.sil_x=400\n"
                                      "hud.inventory_ho.sil_y=300\nhud.inventory_ho.sil_w=120\n"
                                      "hud.inventory_ho.sil_h=90\nhud.inventory_ho.sil_dist=20\nhud.inventory.font=1\n");
    // This joins the plan's "ho_b" as a second instance, so the round still has three objects.
    plan.elements.push_back("ho_b|2");
    plan.font = true;
    // A shape on a transparent ground shows in the picture whether transparency is kept, and the
    // triangle of sil_c also shows which way is up; a plain rectangle shows neither.
    plan.pictures["data/main/scenes/hall/ho_room/sil_a.png"] =
        "-size 40x20 xc:none -fill red -draw 'ellipse 20,10 19,9 0,360'";
    plan.pictures["data/main/scenes/hall/ho_room/sil_c.png"] =
        "-size 40x20 xc:none -fill blue -draw 'polygon 20,0 39,19 0,19'";
    SilhouettePanel panel(plan);
    HoSceneHo* scene = panel.room.scene;
    HoSceneHOItem* pair = scene->findObject("ho_b");
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->instanceCount(), 2);
    // One of two found gives the "1/2" counter. It is below instanceCount(), so the object is not
    // done and keeps its slot.
    pair->foundCount = 1;
    panel.switchOn();
    ASSERT_EQ(panel.row().size(), 3u);

    HoEngine* core = HoEngine::current();
    auto* window = dynamic_cast<KWindowD3D9*>(core->getGame()->window());
    ASSERT_NE(window, nullptr);
    window->setWorldView(0.0f, 0.0f, 0.0f, 1.0f, true);
    scene->drawItemList();
    // The picture is read from the back buffer next, so the collected draws have to be sent out
    // first.
    core->flushBatch();
    ImageBuffer image;
    ASSERT_TRUE(window->getBackBufferAsImage(window->getActualWidth(), window->getActualHeight(), image));
    ASSERT_NE(image.pixels, nullptr);
    // The window reads its back buffer as bytes R, G, B, A; the reference
    // holds ARGB words.
    std::vector<uint32_t> pixels(image.pixels, image.pixels + image.width * image.height);
    // Red and blue change places, alpha and green stay. On a little-endian machine the bytes FF 00
    // 00 FF of opaque red read as the word 0xFF0000FF, which becomes 0xFFFF0000.
    for (uint32_t& pixel : pixels)
        pixel = (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
    refpicture::expectReference(pixels, image.width, image.height,
                                "tests/MiniGames/Ho/data/silhouette_panel.png");
}

} // namespace
