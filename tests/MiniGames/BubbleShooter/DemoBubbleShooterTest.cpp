// The demo's bubble board played end to end through the headless player:
// the library's bubble jar opens it; shots aimed at bubbles of the loaded
// colour clear forty bubbles and win; shots that only ever go into the
// right wall let the rows come down to the red line and lose, after which
// the board starts again by itself.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::HeadlessPlayer;

namespace {

class DemoBubbleShooterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(demogame::openFromLibrary(player, "bubble_jar"));
        ASSERT_EQ(player.currentSceneName(), "bubbleshooter");
        board = dynamic_cast<HoSceneBubbleShooter*>(player.scene("bubbleshooter"));
        ASSERT_NE(board, nullptr);
        ASSERT_TRUE(player.runUntil([&] { return board->isReady(); }, 60));
    }

    // Frames until the gun can fire again.
    bool settle()
    {
        return player.runUntil([&] { return board->bullet() == nullptr && board->busy() == 0 && board->cooldown() <= 0; }, 2000);
    }

    // The lowest bubble of the loaded kind, or null.
    const HoSceneBubbleShooter::Figure* target()
    {
        const HoSceneBubbleShooter::Figure* best = nullptr;
        for (const auto* bubble : board->field())
            if (bubble->kindIndex == board->currentKind() && (best == nullptr || bubble->y() > best->y()))
                best = bubble;
        return best;
    }

    float number(const char* name) { return player.number(name, "bubbleshooter"); }

    HeadlessPlayer player;
    HoSceneBubbleShooter* board = nullptr;
};

TEST_F(DemoBubbleShooterTest, TheLayoutIsPlayedToAWin)
{
    EXPECT_EQ(board->cols(), 12);
    EXPECT_EQ(board->rows(), 14);
    EXPECT_EQ(board->field().size(), 58u) << "layout rows 10 to 14 (the shifted ones hold eleven)";
    int shots = 0;
    for (; shots < 300 && number("#bubbles_won") != 1.0f; ++shots) {
        // Once won the gun is off and its cool-down stays.
        ASSERT_TRUE(player.runUntil(
            [&] { return number("#bubbles_won") == 1.0f || (board->bullet() == nullptr && board->busy() == 0 &&
                                                             board->cooldown() <= 0); },
            2000));
        if (number("#bubbles_won") == 1.0f)
            break;
        const auto* bubble = target();
        if (bubble == nullptr) {
            player.pressRightButton();
            ASSERT_TRUE(player.frames(1));
            player.releaseRightButton();
            ASSERT_TRUE(player.frames(1));
            bubble = target();
        }
        if (bubble != nullptr)
            ASSERT_TRUE(player.click(bubble->x(), bubble->y()));
        else
            ASSERT_TRUE(player.click(512.0f, 100.0f));
        ASSERT_TRUE(player.frames(2));
    }
    EXPECT_EQ(number("#bubbles_won"), 1.0f) << shots << " shots, " << number("#bubbles_lost") << " games lost";
    EXPECT_GE(number("#bubbles_popped"), 40.0f);
    // Won: the gun is off.
    ASSERT_TRUE(player.runUntil([&] { return board->bullet() == nullptr; }, 600));
    ASSERT_TRUE(player.click(512.0f, 100.0f));
    ASSERT_TRUE(player.frames(5));
    EXPECT_EQ(board->bullet(), nullptr);
    demogame::expectNoScriptErrors(player);
}

TEST_F(DemoBubbleShooterTest, ShotsIntoTheWallLetTheRowsComeDownToALoss)
{
    int shots = 0;
    for (; shots < 300 && number("#bubbles_lost") < 1.0f; ++shots) {
        ASSERT_TRUE(settle());
        ASSERT_TRUE(player.click(800.0f, 400.0f));
        ASSERT_TRUE(player.frames(2));
    }
    EXPECT_EQ(number("#bubbles_lost"), 1.0f) << shots << " shots";
    EXPECT_EQ(number("#bubbles_won"), 0.0f);
    // The board empties, then starts again with the layout.
    ASSERT_TRUE(player.runUntil([&] { return board->isReady() && board->field().size() == 58u; }, 1200));
    EXPECT_EQ(board->busy(), 0);
    demogame::expectNoScriptErrors(player);
}

} // namespace
