// The demo's mahjong table played end to end through the headless player:
// reached from the library's games box, a blocked tile clicked, then every
// pair clicked with the pointer in the order of the deal until the board is
// cleared and dealt again, and the way back to the library.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Content/HoContent.h"
#include "MiniGames/Mahjong/HoMahjongBoard.h"
#include "MiniGames/Mahjong/HoSceneMahjong.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::HeadlessPlayer;

namespace {

// A point on the tile's face, away from the tiles that lie over its edges.
bool clickTile(HeadlessPlayer& player, const EFigure* tile)
{
    const float x = tile->absolute.x.numberOr(0.0f) + 20.0f;
    const float y = tile->absolute.y.numberOr(0.0f) + 30.0f;
    return player.click(x, y);
}

class DemoMahjongTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(demogame::openFromLibrary(player, "mahjong_box"));
        ASSERT_EQ(player.currentSceneName(), "mahjong");
        table = dynamic_cast<HoSceneMahjong*>(player.currentScene());
        ASSERT_NE(table, nullptr) << "templates.cfg makes the table a mahjong scene";
        ASSERT_TRUE(player.frames(2));
    }

    HeadlessPlayer player;
    HoSceneMahjong* table = nullptr;
};

TEST_F(DemoMahjongTest, TheTableIsClearedPairByPairWithThePointer)
{
    HoMahjongBoard* board = table->board();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->valid);
    EXPECT_TRUE(board->inputEnabled);
    EXPECT_EQ(board->columns, 12);
    EXPECT_EQ(board->rows, 10);
    ASSERT_EQ(board->inPlayCount(), 72);

    // A blocked tile: the bad select of the script.
    for (EFigure* tile : board->lists().inPlay) {
        if (board->isFree(tile) || tile->layer != board->topLayer())
            continue;
        ASSERT_TRUE(clickTile(player, tile));
        EXPECT_EQ(player.number("#bad_clicks"), 1.0f);
        break;
    }

    // Every pair in the deal's order, each tile clicked on its face.
    const std::vector<std::pair<EFigure*, EFigure*>> pairs = board->pairList();
    int matched = 0;
    for (const auto& [first, second] : pairs) {
        ASSERT_TRUE(clickTile(player, first));
        ASSERT_EQ(board->selected, first);
        ASSERT_TRUE(clickTile(player, second));
        ++matched;
        ASSERT_EQ(player.number("#pairs_matched"), float(matched));
    }
    // The stacked seeds slide apart, then go too; the script deals anew.
    ASSERT_TRUE(player.runFor(1500));
    ASSERT_EQ(board->inPlayCount(), 2);
    EFigure* a = nullptr;
    EFigure* b = nullptr;
    ASSERT_TRUE(table->findFreePair(a, b));
    ASSERT_TRUE(clickTile(player, a));
    ASSERT_TRUE(clickTile(player, b));
    EXPECT_EQ(player.number("#boards_cleared"), 1.0f);
    EXPECT_EQ(player.number("#special_pairs"), 12.0f);
    ASSERT_TRUE(player.frames(2));
    // A new board (it may lie where the old one did): 36 tiles again.
    ASSERT_NE(table->board(), nullptr);
    EXPECT_EQ(table->board()->inPlayCount(), 36) << "e_mahjong_reset 6";
    EXPECT_FALSE(player.variable("#e_mahjong_private_saved") == nullptr);
    demogame::expectNoScriptErrors(player);

    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
}

} // namespace
