// The mahjong board: its geometry from the scene, the deal's counts and
// seeds, the special pairs, and that every deal clears in the order of its
// pair list.

#include "MahjongTableSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using mjtest::MahjongTable;
using mjtest::TablePlan;

namespace {

TEST(HoMahjongBoardTest, TheFactoryMakesTheKindAndTheBoardTakesItsGridFromTheScene)
{
    struct Case {
        const char* init;
        int columns;
        int rows;
    };
    const Case cases[] = {
        {"", 15, 15},
        {" set #e_cols_count 0\n set #e_rows_count 35\n", 1, 20},
        {" set #e_cols_count 7.9\n set #e_rows_count -3\n", 7, 2}, // one row cannot hold a tile
        {" set #e_cols_count \"wide\"\n set #e_rows_count 12\n", 15, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.init);
        TablePlan plan;
        plan.init = c.init;
        MahjongTable table(plan);
        ASSERT_NE(table.scene, nullptr) << "templates.cfg makes the mahjong kind";
        table.newGame(2);
        HoMahjongBoard* board = table.board();
        ASSERT_TRUE(board->valid);
        EXPECT_EQ(board->columns, c.columns);
        EXPECT_EQ(board->rows, c.rows);
        // Cells from the first normal picture less the default offsets.
        EXPECT_FLOAT_EQ(board->cellWidth, 60.0f - 20.0f);
        EXPECT_FLOAT_EQ(board->cellHeight, (80.0f - 10.0f) * 0.5f);
        EXPECT_FLOAT_EQ(board->scaleX, 600.0f / (board->cellWidth * float(c.columns)));
        std::string why;
        EXPECT_TRUE(mjtest::boardConsistent(board, why)) << why;
    }
}

TEST(HoMahjongBoardTest, ABoardWithoutTableOrPicturesLogsAndStaysEmpty)
{
    const TablePlan plans[] = {{8, 4, false, false, ""}, {0, 4, true, false, ""}, {8, 0, true, false, ""}};
    for (const TablePlan& plan : plans) {
        MahjongTable table(plan);
        table.newGame(4);
        HoMahjongBoard* board = table.board();
        EXPECT_FALSE(board->valid);
        EXPECT_EQ(board->inPlayCount(), 0);
        EXPECT_TRUE(table.fixture.logHas("Mahjong: scene mahjong has no"));
        // Steps, clicks and hints do nothing.
        table.steps(3);
        table.scene->clickAt(512.0f, 384.0f);
        EArray<ESceneElement*> hints;
        EXPECT_FALSE(table.scene->queryHint(hints));
    }
}

TEST(HoMahjongBoardTest, DealCountsAndTheStackedSpecialSeeds)
{
    MahjongTable table;
    struct Case {
        int asked;
        int laid;
    };
    for (const Case c : {Case{3, 10}, Case{11, 12}, Case{72, 72}}) {
        hoSrand(7);
        table.scene->newGame(1);
        HoMahjongBoard* board = table.board();
        board->deal(c.asked, HoMahjongBoard::kDealLayers);
        board->assignKinds(HoMahjongBoard::kAssignAttempts, 1);
        EXPECT_EQ(board->inPlayCount(), c.laid) << c.asked;
        // The first two tiles: the centre seeds, one on the other, the
        // special pair of special picture 0.
        EFigure* bottom = table.lists().inPlay[0];
        EFigure* top = table.lists().inPlay[1];
        EXPECT_EQ(bottom->layer->index, 0);
        EXPECT_EQ(top->layer->index, 1);
        EXPECT_EQ(bottom->upperCell->above, top->upperCell);
        for (EFigure* seed : {bottom, top}) {
            EXPECT_EQ(seed->special, 1);
            EXPECT_EQ(seed->kind, 0);
            EXPECT_EQ(seed->imageElement, board->specialPrototypes[0]);
        }
        std::string why;
        EXPECT_TRUE(mjtest::boardConsistent(board, why)) << why;
        EXPECT_LE(board->topLayer()->index, HoMahjongBoard::kDealLayers - 1);
        EXPECT_FALSE(board->topLayer()->tiles.isEmpty()) << "empty top layers are pruned";
    }
}

TEST(HoMahjongBoardTest, SpecialPairsFollowTheCountOrTheSpecialTilesInPlay)
{
    MahjongTable table;
    // A board of its own with no special tile in play and no count: 12
    // special pairs of 72 tiles, every pair of 20.
    for (const auto& [tiles, specials] : {std::pair{72, 24}, std::pair{20, 20}}) {
        HoMahjongBoard board(table.scene);
        board.deal(tiles, HoMahjongBoard::kDealLayers);
        board.assignKinds(HoMahjongBoard::kAssignAttempts, 0);
        int special = 0;
        for (EFigure* tile : board.lists().inPlay)
            special += tile->special;
        EXPECT_EQ(special, specials) << tiles;
    }
    // A new game of n pairs asks for n; a shuffle keeps what is in play.
    table.newGame(5, 3);
    EXPECT_EQ(table.specialTiles(), 10);
    table.board()->deal(0, HoMahjongBoard::kDealLayers);
    table.board()->assignKinds(HoMahjongBoard::kAssignAttempts, 0);
    EXPECT_EQ(table.specialTiles(), 10);
    // Pairs share their kind and flag.
    for (const auto& pair : table.board()->pairList()) {
        EXPECT_EQ(pair.first->kind, pair.second->kind);
        EXPECT_EQ(pair.first->special, pair.second->special);
    }
}

TEST(HoMahjongBoardTest, MoreSpecialPairsThanPairsOrOneSpecialPictureStillDeal)
{
    // Asking for more special pairs than the deal has makes every pair
    // special; one special picture serves every special pair.
    TablePlan plan;
    plan.special = 1;
    MahjongTable table(plan);
    table.newGame(1);
    HoMahjongBoard* board = table.board();
    board->deal(20, HoMahjongBoard::kDealLayers);
    board->assignKinds(HoMahjongBoard::kAssignAttempts, 500);
    EXPECT_EQ(table.specialTiles(), 20);
    for (EFigure* tile : table.lists().inPlay) {
        EXPECT_EQ(tile->kind, 0);
        EXPECT_EQ(tile->imageElement, board->specialPrototypes[0]);
    }
}

TEST(HoMahjongBoardTest, FloorShadingDarkensTheLowerLayers)
{
    for (const auto& [shade, baseLevel] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 1.0f / 3.0f}}) {
        MahjongTable table;
        table.var("mj_floor_shadow")->setNumber(shade);
        // A deal of three layers.
        table.newGame(12, 11);
        for (uint32_t seed = 12; seed < 100 && table.board()->topLayer()->index != 2; ++seed)
            table.newGame(12, seed);
        ASSERT_EQ(table.board()->topLayer()->index, 2);
        for (EFigure* tile : table.board()->baseLayer->tiles)
            EXPECT_FLOAT_EQ(tile->r.numberOr(-1.0f), baseLevel) << shade;
        for (EFigure* tile : table.board()->topLayer()->tiles)
            EXPECT_FLOAT_EQ(tile->g.numberOr(-1.0f), 1.0f) << "the top layer at full brightness";
    }
}

TEST(HoMahjongBoardTest, TheExplodeParametersAreThoseOfTheFirstBoard)
{
    MahjongTable table;
    table.newGame(2);
    HoScriptFunction& parameters = HoMahjongBoard::explodeParameters();
    const char* name = gameStringTable().internString("offset_explode_x");
    ENamedValue* offset = parameters.properties.findValue(name, false);
    ASSERT_NE(offset, nullptr);
    const float first = offset->value.numberOr(0.0f);
    table.var("#e_cols_count")->setNumber(5.0f);
    table.newGame(2);
    EXPECT_EQ(table.board()->columns, 5);
    EXPECT_FLOAT_EQ(offset->value.numberOr(0.0f), first);
    EXPECT_FLOAT_EQ(parameters.properties.findValue(gameStringTable().internString("parts"), false)->value.numberOr(0),
                    10.0f);
}

// Every deal can be cleared: its pairs, removed in list order, are free
// when their turn comes; the stacked special pair that is left slides
// apart and goes last.
TEST(HoMahjongBoardTest, EveryDealOfAThousandSeedsClearsByItsPairList)
{
    MahjongTable table;
    std::set<std::string> layouts;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        table.newGame(seed % 3 == 0 ? 4 : 12, seed);
        HoMahjongBoard* board = table.board();
        const int tiles = board->inPlayCount();
        std::string layout;
        for (EFigure* tile : table.lists().inPlay)
            layout += std::to_string(tile->layer->index * 1000 + tile->upperCell->row * 20 + tile->upperCell->column) + ",";
        layouts.insert(layout);
        const auto pairs = board->pairList();
        ASSERT_EQ(int(pairs.size()) * 2 + 2, tiles) << "seed " << seed;
        for (const auto& [first, second] : pairs) {
            ASSERT_TRUE(board->isFree(first) && board->isFree(second)) << "seed " << seed;
            for (EFigure* tile : {first, second}) {
                board->takeOffBoard(tile);
                table.lists().removed.append(tile);
            }
        }
        ASSERT_EQ(board->inPlayCount(), 2) << "seed " << seed;
        EFigure* a = nullptr;
        EFigure* b = nullptr;
        ASSERT_FALSE(table.scene->findFreePair(a, b)) << "the seeds lie one on the other";
        table.steps(101);
        ASSERT_TRUE(table.scene->findFreePair(a, b)) << "seed " << seed << ": the upper seed slid aside";
        table.scene->selectTile(a, true);
        table.scene->selectTile(b, true);
        ASSERT_EQ(board->inPlayCount(), 0) << "seed " << seed;
    }
    EXPECT_GT(layouts.size(), 900u) << "seeds give different layouts";
}

} // namespace
