// The demo's untangle puzzle played end to end through the headless player:
// the box in the library opens it, the strings of the star show tangled, the
// player drags the pins into a ring, the puzzle ends with the ring in sight
// and the box closes. Its rule stays in sight when the inventory bar rises
// over the board.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Content/HoContent.h"
#include "MiniGames/Untangle/HoSceneUntangle.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using testsupport::HeadlessPlayer;

namespace {

class DemoUntangleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle()) << "the start scene never settled";
    }

    HoSceneUntangle* puzzle() { return dynamic_cast<HoSceneUntangle*>(player.scene("library_zz_untangle")); }

    // Drags a pin from where it is to (x, y) in a few pointer steps.
    void drag(const char* pin, float x, float y)
    {
        ASSERT_NO_FATAL_FAILURE(demogame::dragUntanglePin(player, pin, x, y));
        const ESceneElement* element = player.element(pin, "library_zz_untangle");
        EXPECT_NEAR(element->x.numberOr(0.0f), x, 2.0f) << pin;
        EXPECT_NEAR(element->y.numberOr(0.0f), y, 2.0f) << pin;
    }

    HeadlessPlayer player;
};

TEST_F(DemoUntangleTest, TheBoxInTheLibraryIsSolvedByDraggingThePinsIntoARing)
{
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    ASSERT_TRUE(player.clickElement("puzzle_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_NE(puzzle(), nullptr);
    ASSERT_EQ(puzzle()->pins.count(), 6);
    ASSERT_EQ(puzzle()->strings.count(), 6);
    ASSERT_TRUE(player.frames(3));
    int tangled = 0;
    for (auto* string : puzzle()->strings)
        tangled += string->tangled ? 1 : 0;
    EXPECT_GE(tangled, 4) << "the star crosses itself";
    EXPECT_TRUE(puzzle()->playing);

    // The pointer at the bottom edge brings the bar up over the board: the
    // rule "No string may cross another" stays in sight (its light brown
    // letters, which nothing else of the board shows).
    player.movePointer(512.0f, 760.0f);
    ASSERT_TRUE(player.runUntil([&] { return player.content()->inventoryBar().slideState() == 2; }, 300));
    const testsupport::PlayerPicture shot = player.picture();
    ASSERT_FALSE(shot.empty());
    int ruleLetters = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.at(x, y);
            ruleLetters += std::abs(int((p >> 16) & 0xFF) - 0xc9) < 12 && std::abs(int((p >> 8) & 0xFF) - 0xa9) < 12 &&
                                   std::abs(int(p & 0xFF) - 0x8a) < 12
                               ? 1
                               : 0;
        }
    EXPECT_GT(ruleLetters, 200) << "the rule is seen over the risen bar";

    // The ring in the order the strings join them, 1 3 5 2 4 6: pin 2 goes
    // inside, pins 3 and 5 move up one place each.
    drag("untangle_pin_02", 420.0f, 400.0f);
    drag("untangle_pin_03", 313.0f, 285.0f);
    EXPECT_TRUE(puzzle()->playing);
    drag("untangle_pin_05", 313.0f, 515.0f);
    ASSERT_TRUE(player.frames(3));
    for (auto* string : puzzle()->strings)
        EXPECT_FALSE(string->tangled);
    EXPECT_FALSE(puzzle()->playing);
    EXPECT_EQ(player.number("#box_solved", "library"), 1.0f);
    // Solved, the ring stays in sight until the box shuts: its six strings
    // are drawn in the cream of an untangled string (about 2,800 pixels),
    // not taken off the board at the end.
    const testsupport::PlayerPicture solved = player.picture();
    ASSERT_FALSE(solved.empty());
    EXPECT_GT(solved.countNear(150, 120, 874, 740, 0xe8dcc0, 12), 1500) << "pixels of the solved ring's strings";
    // The box closes by itself and stays shut.
    ASSERT_TRUE(player.runFor(2500));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    demogame::expectNoScriptErrors(player);
}

} // namespace
