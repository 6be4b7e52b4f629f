// The demo's gem board played end to end through the headless player: the
// library's gem box opens it, swaps made with the pointer clear gems (and a
// swap that lines nothing up goes back), the drawn board shows the gems, and
// the arrow leads back to the library.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Content/HoContent.h"
#include "Framework/EValue.h"
#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::HeadlessPlayer;

namespace {

struct Swap {
    int col = -1, row = -1, toCol = -1, toRow = -1;
};

// A swap of neighbours that lines up three or more, or (matching false) one
// that lines up nothing.
Swap findSwap(HoScenesMatch3& board, bool matching)
{
    for (int row = 0; row < board.rows(); ++row) {
        for (int col = 0; col < board.cols(); ++col) {
            for (auto [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}}) {
                HoScenesMatch3::Cell* a = board.cellAt(col, row);
                HoScenesMatch3::Cell* b = board.cellAt(col + dc, row + dr);
                if (a == nullptr || b == nullptr || !a->occupied || !b->occupied)
                    continue;
                const bool makes = board.matchPattern(a->figure, b->col, b->row) >= 0 ||
                                   board.matchPattern(b->figure, a->col, a->row) >= 0;
                if (makes == matching)
                    return {col, row, col + dc, row + dr};
            }
        }
    }
    return {};
}

class DemoMatch3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle()) << "the start scene never settled";
    }

    void enterBoard()
    {
        ASSERT_TRUE(demogame::openFromLibrary(player, "gem_box"));
        ASSERT_EQ(player.currentSceneName(), "match3_gems");
        board = dynamic_cast<HoScenesMatch3*>(player.scene("match3_gems"));
        ASSERT_NE(board, nullptr) << "the factory makes the match-3 kind";
        ASSERT_TRUE(player.runUntil([&] { return board->ready; }, 100));
    }

    // Drags from one cell to its neighbour with the pointer, then lets the
    // board settle.
    bool drag(const Swap& swap)
    {
        const HoScenesMatch3::Cell* from = board->cellAt(swap.col, swap.row);
        const HoScenesMatch3::Cell* to = board->cellAt(swap.toCol, swap.toRow);
        player.movePointer(from->centreX, from->centreY);
        if (!player.frames(2))
            return false;
        player.pressButton();
        if (!player.frames(2))
            return false;
        player.movePointer(to->centreX, to->centreY);
        if (!player.frames(2))
            return false;
        player.releaseButton();
        // Away from the board, so no hover starts.
        player.movePointer(980.0f, 700.0f);
        return player.runFor(4000);
    }

    void expectNoScriptError()
    {
        for (const std::string& line : player.logLines("Error"))
            ADD_FAILURE() << line;
    }

    HeadlessPlayer player;
    HoScenesMatch3* board = nullptr;
};

TEST_F(DemoMatch3Test, TheGemBoardIsReadFromItsScript)
{
    enterBoard();
    EXPECT_EQ(board->cols(), 8);
    EXPECT_EQ(board->rows(), 8);
    EXPECT_EQ(board->kinds.size(), 12u);
    EXPECT_EQ(board->dropTable.size(), 50u);
    EXPECT_FLOAT_EQ(board->movingSpeed, 12.0f);
    int figures = 0;
    for (const HoScenesMatch3::Cell& cell : board->cells)
        figures += cell.occupied;
    EXPECT_EQ(figures, 64);
    expectNoScriptError();
}

TEST_F(DemoMatch3Test, SwapsWithThePointerClearGemsAndTheArrowLeadsBack)
{
    enterBoard();

    // A swap that lines nothing up goes there and back.
    const Swap idle = findSwap(*board, false);
    ASSERT_GE(idle.col, 0);
    HoScenesMatch3::Figure* first = board->cellAt(idle.col, idle.row)->figure;
    ASSERT_TRUE(drag(idle));
    EXPECT_EQ(board->cellAt(idle.col, idle.row)->figure, first);
    EXPECT_EQ(player.number("#gem_moves"), 0.0f);

    // Three swaps that match: each clears gems and the board fills again.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Swap swap = findSwap(*board, true);
        ASSERT_GE(swap.col, 0) << "the board always offers a move (it reshuffles otherwise)";
        const float cleared = player.number("#gems_cleared");
        ASSERT_TRUE(drag(swap));
        EXPECT_EQ(player.number("#gem_moves"), float(i + 1));
        EXPECT_GE(player.number("#gems_cleared"), cleared + 3.0f);
        int figures = 0;
        for (const HoScenesMatch3::Cell& cell : board->cells)
            figures += cell.occupied;
        EXPECT_EQ(figures, 64);
    }
    // The gems are drawn over the board's chequer: the centre of nearly
    // every cell shows a gem's colour, not the dark blue of the board.
    const testsupport::PlayerPicture picture = player.picture();
    ASSERT_FALSE(picture.empty());
    int gems = 0;
    for (const HoScenesMatch3::Cell& cell : board->cells) {
        const uint32_t pixel = picture.at(int(cell.centreX), int(cell.centreY));
        const int red = int((pixel >> 16) & 0xFF), green = int((pixel >> 8) & 0xFF), blue = int(pixel & 0xFF);
        const bool boardBlue = blue < 110 && blue > red + 20 && blue > green + 20;
        gems += !boardBlue;
    }
    EXPECT_GE(gems, 48) << "cells whose centre shows a gem";

    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    expectNoScriptError();
}

} // namespace
