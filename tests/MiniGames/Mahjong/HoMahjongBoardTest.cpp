// The mahjong board: its geometry from the scene, the deal's counts and
// seeds, the special pairs, and that every deal clears in the order of its
// pair list.

#include "MahjongTableSupport.h"

#include "Engine/System/KLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

using mjtest::MahjongTable;
using mjtest::TablePlan;

namespace {

// Lines of the log holding `text`.
int mahjongBoardLogCount(const std::string& text)
{
    const std::string log = logEarlyBuffer();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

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
        if (c.rows == 2) {
            table.newGame(2);
            EXPECT_EQ(mahjongBoardLogCount("Mahjong: scene mahjong sets \"#e_rows_count\" to -3: 1 row cannot hold a "
                                           "tile; the board takes 2"),
                      1)
                << "named once over two games";
        }
    }
}

// Where the tiles of the table's board lie (after a step), in play order.
std::vector<std::pair<float, float>> mahjongBoardTilePlaces(MahjongTable& table)
{
    table.scene->tick();
    std::vector<std::pair<float, float>> places;
    for (EFigure* tile : table.lists().inPlay)
        places.emplace_back(tile->absolute.x.numberOr(NAN), tile->absolute.y.numberOr(NAN));
    return places;
}

TEST(HoMahjongBoardTest, OffsetsAndShadowsBeyondHalfTheTileCountAsUnsetAndAreLoggedOnce)
{
    // The table is 600 x 400 at (512, 384), the tiles 60 x 80.
    struct Case {
        const char* variable;
        float value;
        const char* line; // logged once for a value not kept; null when kept
    };
    const Case cases[] = {
        {"#e_x_offset", 1e30f,
         "Mahjong: scene mahjong sets \"#e_x_offset\" to 1e+30, out of range (-30 to 30, half the tile's width); 20 is "
         "used"},
        {"#e_x_offset", -1e30f, "sets \"#e_x_offset\" to -1e+30, out of range"},
        {"#e_x_offset", NAN, "sets \"#e_x_offset\" to nan, out of range"},
        {"#e_y_offset", 1e30f, "sets \"#e_y_offset\" to 1e+30, out of range (-40 to 40, half the tile's height); 10 is used"},
        {"#e_y_offset", -INFINITY, "sets \"#e_y_offset\" to -inf, out of range"},
        {"#e_x_shadow", 1e30f,
         "sets \"#e_x_shadow\" to 1e+30, out of range (-50 to 10, half the tile's width less the offset); 0 is used"},
        {"#e_y_shadow", NAN, "sets \"#e_y_shadow\" to nan, out of range"},
        {"#e_x_offset", 31.0f, "sets \"#e_x_offset\" to 31, out of range"},
        // With the default offset 10, a shadow of 31 leaves cells of less
        // than half the tile.
        {"#e_y_shadow", 31.0f, "sets \"#e_y_shadow\" to 31, out of range (-50 to 30, half the tile's height less"},
        // Up to half the tile, a layer steps as the scene says.
        {"#e_x_offset", 30.0f, nullptr},
        {"#e_x_offset", -30.0f, nullptr},
        {"#e_y_offset", 40.0f, nullptr},
        {"#e_y_shadow", 30.0f, nullptr},
        {"#e_x_shadow", -50.0f, nullptr},
    };
    MahjongTable plain;
    plain.newGame(12, 5);
    plain.newGame(12, 6);
    const std::vector<std::pair<float, float>> plainPlaces = mahjongBoardTilePlaces(plain);
    for (const auto& [x, y] : plainPlaces) {
        ASSERT_TRUE(x >= 212.0f && x + 60.0f <= 812.0f) << "the plain board lies on its table";
        ASSERT_TRUE(y >= 184.0f && y <= 584.0f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variable << " " << c.value);
        MahjongTable table;
        table.var(c.variable)->setNumber(c.value);
        table.newGame(12, 5);
        table.newGame(12, 6);
        HoMahjongBoard* board = table.board();
        ASSERT_TRUE(board->valid);
        const float held[] = {board->offsetX, board->offsetY, board->shadowX, board->shadowY};
        const char* names[] = {"#e_x_offset", "#e_y_offset", "#e_x_shadow", "#e_y_shadow"};
        const float defaults[] = {20.0f, 10.0f, 0.0f, 0.0f};
        const bool kept = c.line == nullptr;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(held[i], kept && std::strcmp(names[i], c.variable) == 0 ? c.value : defaults[i]) << names[i];
        if (kept) {
            EXPECT_EQ(mahjongBoardLogCount("out of range"), 0);
            continue;
        }
        EXPECT_EQ(mahjongBoardLogCount(c.line), 1) << "named once over two games";
        EXPECT_EQ(mahjongBoardTilePlaces(table), plainPlaces) << "the board of an unset value";
    }
}

// A tile picture scaled to nothing leaves no face: the cells take the
// tile's own size, and the scene's log says so once over its games.
TEST(HoMahjongBoardTest, ATileWithoutAFaceIsLoggedOnceAndTheBoardStillDeals)
{
    logReset();
    MahjongTable table;
    ESceneElement* first = table.scene->findLoadedElement(gameStringTable().internString("mj_normal_00"));
    ASSERT_NE(first, nullptr);
    first->sx.setNumber(0.0f);
    first->sy.setNumber(0.0f);
    table.newGame(2);
    table.newGame(2);
    HoMahjongBoard* board = table.board();
    ASSERT_TRUE(board->valid);
    EXPECT_FLOAT_EQ(board->cellWidth, 1.0f);
    EXPECT_FLOAT_EQ(board->cellHeight, 1.0f);
    EXPECT_EQ(mahjongBoardLogCount("Mahjong: tile 0x0 leaves no face after offsets and shadows; cells take the tile's size"),
              1);
    EXPECT_GT(board->inPlayCount(), 0);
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
