// The demo's bubble board played end to end through the headless player:
// the library's bubble jar opens it; shots aimed at bubbles of the loaded
// colour pop forty bubbles and win, and the banner says so; shots that only
// ever go into the right wall let the rows come down to the red line and
// lose, after which the board starts again by itself. A won board entered
// again, a start included, shows no fresh board and leads back at a click.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::HeadlessPlayer;

namespace {

// The ink of the board's rules, a pale blue.
constexpr uint32_t kBubbleRulesInk = 0xa8c8e8;

// The lowest bubble of the loaded kind, or null.
const HoSceneBubbleShooter::Figure* demoBubbleTarget(HoSceneBubbleShooter& board)
{
    const HoSceneBubbleShooter::Figure* best = nullptr;
    for (const auto* bubble : board.field())
        if (bubble->kindIndex == board.currentKind() && (best == nullptr || bubble->y() > best->y()))
            best = bubble;
    return best;
}

// Shoots at the lowest bubble of the loaded kind (the gun's two bubbles
// swapped when the board holds none of it) until the board is won, at most
// 300 shots; stops at the frame the win is known.
void playDemoBubbleBoardToAWin(HeadlessPlayer& player, HoSceneBubbleShooter& board)
{
    const auto won = [&] { return player.number("#bubbles_won", "bubbleshooter") == 1.0f; };
    int shots = 0;
    for (; shots < 300 && !won(); ++shots) {
        // Once won the gun is off and its cool-down stays.
        ASSERT_TRUE(player.runUntil(
            [&] { return won() || (board.bullet() == nullptr && board.busy() == 0 && board.cooldown() <= 0); },
            2000));
        if (won())
            break;
        const auto* bubble = demoBubbleTarget(board);
        if (bubble == nullptr) {
            player.pressRightButton();
            ASSERT_TRUE(player.frames(1));
            player.releaseRightButton();
            ASSERT_TRUE(player.frames(1));
            bubble = demoBubbleTarget(board);
        }
        if (bubble != nullptr)
            ASSERT_TRUE(player.click(bubble->x(), bubble->y()));
        else
            ASSERT_TRUE(player.click(512.0f, 100.0f));
        ASSERT_TRUE(player.frames(2));
    }
    ASSERT_TRUE(won()) << shots << " shots, " << player.number("#bubbles_lost", "bubbleshooter") << " games lost";
}

// Pixels of the picture in a colour of the board's bubbles: on the board
// above its red line and at the gun below it.
int demoBubblePixelsShown(const testsupport::PlayerPicture& shot)
{
    int count = 0;
    for (uint32_t colour : {0xe84a3au, 0x4ac05au, 0x4a7ae8u, 0xf0d83au})
        count += shot.countNear(272, 88, 752, 540, colour, 24) + shot.countNear(460, 640, 640, 735, colour, 24);
    return count;
}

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

    float number(const char* name) { return player.number(name, "bubbleshooter"); }

    HeadlessPlayer player;
    HoSceneBubbleShooter* board = nullptr;
};

TEST_F(DemoBubbleShooterTest, TheLayoutIsPlayedToAWin)
{
    EXPECT_EQ(board->cols(), 12);
    EXPECT_EQ(board->rows(), 14);
    EXPECT_EQ(board->field().size(), 58u) << "layout rows 10 to 14 (the shifted ones hold eleven)";
    ASSERT_NO_FATAL_FAILURE(playDemoBubbleBoardToAWin(player, *board));
    EXPECT_GE(number("#bubbles_popped"), 40.0f);
    // Won: the gun is off.
    ASSERT_TRUE(player.runUntil([&] { return board->bullet() == nullptr; }, 600));
    ASSERT_TRUE(player.click(512.0f, 100.0f));
    ASSERT_TRUE(player.frames(5));
    EXPECT_EQ(board->bullet(), nullptr);
    demogame::expectNoScriptErrors(player);
}

// The win is forty bubbles popped, not an empty board: the banner says so
// over the board as it was won. A click right after the win (meant as one
// more shot) keeps the board in sight; a moment later a click anywhere
// leads back to the library.
TEST_F(DemoBubbleShooterTest, TheWonBoardsBannerNamesTheWinAndAClickThenLeadsBack)
{
    ASSERT_NO_FATAL_FAILURE(demogame::expectRulesShown(
        player, kBubbleRulesInk, "Aim with the pointer, click to shoot; three of a colour burst."));
    ASSERT_NO_FATAL_FAILURE(playDemoBubbleBoardToAWin(player, *board));
    ASSERT_NO_FATAL_FAILURE(demogame::expectWonBannerShown(player));
    // The rules go with the gun: nothing is left to shoot.
    ASSERT_TRUE(player.frames(2));
    ASSERT_NO_FATAL_FAILURE(demogame::expectRulesGone(player, kBubbleRulesInk));
    EXPECT_EQ(demogame::shownWords(player, "banner_title"), "40 bubbles popped!")
        << "the script wins at the fortieth";
    EXPECT_EQ(demogame::shownWords(player, "banner_line"), "Board won. Click to go back.");
    EXPECT_GT(board->field().size(), 20u) << "the board the banner stands over is far from empty";

    ASSERT_NO_FATAL_FAILURE(demogame::expectWonGameLeftAMomentAfterTheWin(player, "bubbleshooter", 700.0f, 200.0f));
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

// The board is not kept in a saved game. After a start on the won board
// (the win saved the game there) the player sees the banner over no fresh
// board: no bubble on it and none in the gun; a click anywhere leads back
// at once. Entered again from the library, the board is the same.
TEST(DemoBubbleShooterRestartTest, AStartOnTheWonBoardShowsNoFreshBoardAndAClickLeadsBack)
{
    demogame::RestartedDemo demo(false);
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(demogame::openFromLibrary(player, "bubble_jar"));
        auto* board = dynamic_cast<HoSceneBubbleShooter*>(player.scene("bubbleshooter"));
        ASSERT_NE(board, nullptr);
        ASSERT_TRUE(player.runUntil([&] { return board->isReady(); }, 60));
        ASSERT_NO_FATAL_FAILURE(playDemoBubbleBoardToAWin(player, *board));
    }
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    const auto noBubbles = [&] {
        const testsupport::PlayerPicture shot = player.picture();
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(demoBubblePixelsShown(shot), 0) << "bubbles shown under the banner";
        ASSERT_NO_FATAL_FAILURE(demogame::expectRulesGone(player, kBubbleRulesInk));
    };
    ASSERT_NO_FATAL_FAILURE(
        demogame::expectWonGameEnteredAgainLeadsBack(player, "bubbleshooter", "bubble_jar", 700.0f, 200.0f, noBubbles));
    demogame::expectNoScriptErrors(player);
}

} // namespace
