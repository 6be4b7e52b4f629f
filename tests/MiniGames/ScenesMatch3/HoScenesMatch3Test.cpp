/*
 * Runs the match-3 scene without a window and checks what it leaves on its cells, figures, script
 * variables and log. A test describes a board as rows of characters, has Board turn them into the
 * scene's level object, then lets the scene play by calling ticks or settle and reads the rows
 * back. Script reports arrive as variables such as #destroyed or #moves, which the tests compare
 * after play. Tests of timing skip the tick and call stepEffects or updatePicture themselves, with
 * board.now as the clock, so one step or one millisecond count can be checked alone. A level has
 * to be changed before the first tick that would read it, which is why the spoiling tests call
 * level and not load.
 */
#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/ScenesMatch3/Match3Support.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/SceneTypeResolver.h"

namespace {

using match3test::Board;
using Figure = HoScenesMatch3::Figure;

// A 5 x 5 board without any match: colours in a pattern that never lines up
// three.
const std::vector<std::string> kCalm = {
    "RGBYR",
    "GBYRG",
    "BYRGB",
    "YRGBY",
    "RGBYR",
};

// Counts the characters that are neither an empty cell nor a blocked one. A spawning cell without
// a figure has to read back as '.', since the test without drop chances expects zero from a board
// that contains an S.
int countFigures(const Board& board)
{
    int count = 0;
    for (const std::string& row : board.rows())
        for (char c : row)
            count += c != '.' && c != '#';
    return count;
}

TEST(HoScenesMatch3Test, TheFactoryMakesTheKindForMatch3Names)
{
    // The resolver gets no configuration, so the name alone has to lead to the kind. The two names
    // carry "match3" at the start and at the end.
    SceneTypeResolver resolver(static_cast<HoConfiguration*>(nullptr));
    for (const char* name : {"match3_cellar", "alt_ho_match3"}) {
        // The pointer takes ownership of the scene that resolve returns, so it is destroyed at the
        // end of every round, including one that an ASSERT leaves early.
        std::unique_ptr<HoScene> scene(resolver.resolve(name, nullptr));
        auto* game = dynamic_cast<HoScenesMatch3*>(scene.get());
        ASSERT_NE(game, nullptr) << name;
        EXPECT_STREQ(game->kindName, "HoScenesMatch3");
        EXPECT_FALSE(game->ready);
    }
}

TEST(HoScenesMatch3Test, TheLevelBuildsCellsPoolKindsAndDropTable)
{
    Board board;
    ASSERT_NE(board.scene, nullptr);
    ASSERT_TRUE(board.load(kCalm, {{"movingSpeed", 12.0f}}));
    HoScenesMatch3& scene = *board.scene;
    EXPECT_EQ(scene.cols(), 5);
    EXPECT_EQ(scene.rows(), 5);
    // One figure for each of the 25 cells and four more, 29 in all.
    EXPECT_EQ(scene.pool.size(), 25u + 4u);
    EXPECT_FLOAT_EQ(scene.cellWidth, 80.0f);
    EXPECT_FLOAT_EQ(scene.tableLeft, 100.0f);
    // Cell (2, 1): corner and centre in board coordinates.
    const HoScenesMatch3::Cell* cell = scene.cellAt(2, 1);
    // The table spans 100 to 500 and a cell is 80 wide, so column 2 starts at 100 + 2 x 80 = 260
    // and row 1 has its centre at 100 + 1.5 x 80 = 220.
    EXPECT_FLOAT_EQ(cell->left, 260.0f);
    EXPECT_FLOAT_EQ(cell->centreY, 220.0f);
    EXPECT_EQ(board.rows(), kCalm);
    EXPECT_FLOAT_EQ(scene.movingSpeed, 12.0f);
    // Four kinds drop, ten times each, in kind order.
    ASSERT_EQ(scene.dropTable.size(), 40u);
    // Entries 0 to 9 hold kind 0 and entries 30 to 39 hold kind 3, so an index divided by ten
    // gives the kind here. The tutorial drop test counts on the same layout.
    EXPECT_EQ(scene.dropTable[0], 0);
    EXPECT_EQ(scene.dropTable[39], 3);
    EXPECT_EQ(scene.dropTotal, 40);
    EXPECT_FLOAT_EQ(board.figure(0, 0)->width, 36.0f);
}

TEST(HoScenesMatch3Test, IncompleteLevelsLeaveTheSceneUnready)
{
    // One way to break a good level. A null error or logLine means that check is skipped, not that
    // the scene must stay silent. The spoil functions capture nothing, so plain function pointers
    // can hold them.
    struct Case {
        const char* what;
        void (*spoil)(Board&, HoScriptObject*);
        const char* error;
        const char* logLine = nullptr;
    };
    // The first case sets "created" to 2, not 0: a number other than zero is not enough to make
    // the level count as created. The second puts a plain number where the level needs an element.
    const Case cases[] = {
        {"not created", [](Board&, HoScriptObject* o) { Board::number(o, "created", 2.0f); }, nullptr},
        {"table no element", [](Board&, HoScriptObject* o) { Board::number(o, "table", 3.0f); },
         "#mg_match3Properties.table je nepostojeci element"},
        {"kind without colour",
         [](Board&, HoScriptObject* o) {
             EValueArray* figures = o->getProperty(contenttest::name("figures"), false)->asArray();
             (*figures)[2]->asObject()->properties.findValue(contenttest::name("color"), false)->value.clear();
         },
         "#mg_match3Properties.figures[2] je neispravno"},
        {"fields one short",
         [](Board&, HoScriptObject* o) {
             // Drops the last of the 25 fields, so 24 are left for a board of 5 x 5.
             EValueArray* fields = o->getProperty(contenttest::name("fields"), false)->asArray();
             fields->removeAt(fields->count() - 1);
         },
         nullptr, "\"#mg_match3Properties\" has \"fields\" that do not fit its board of 5 x 5 cells"},
        {"no kinds",
         [](Board& b, HoScriptObject* o) { Board::set(o, "figures", EValue::makeObject(b.script->newArray(), vtArray)); },
         nullptr, "\"#mg_match3Properties\" has no \"figures\""},
    };
    for (const Case& c : cases) {
        Board board;
        HoScriptObject* level = board.level(kCalm);
        // The spoiling comes before the first tick because the scene reads the level while it
        // steps. Done later, the scene would already be ready with the good level.
        c.spoil(board, level);
        board.ticks(3);
        EXPECT_FALSE(board.scene->ready) << c.what;
        if (c.error != nullptr) {
            EXPECT_TRUE(board.hasError(c.error)) << c.what;
        }
        if (c.logLine != nullptr) {
            EXPECT_TRUE(board.fixture.logHas(c.logLine)) << c.what;
        }
    }
}

TEST(HoScenesMatch3Test, NineColumnsNeedEightyOneFields)
{
    std::vector<std::string> rows(9, "RGBYRGBYR");
    // Turns row i to the left by i % 4 places, so row 1 reads GBYRGBYRR. Some reds end up in pairs
    // where the row wraps, but no three equal colours line up in a row or a column.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = rows[i].substr(i % 4) + rows[i].substr(0, i % 4);
    Board board;
    ASSERT_TRUE(board.load(rows));
    EXPECT_EQ(board.scene->cells.size(), 81u);

    Board shortOne;
    HoScriptObject* level = shortOne.level(rows);
    // Index 80 is the last of the 81 fields. The 80 that remain would fill no board of nine by
    // nine, and the level is not accepted.
    level->getProperty(contenttest::name("fields"), false)->asArray()->removeAt(80);
    shortOne.ticks(2);
    EXPECT_FALSE(shortOne.scene->ready);
}

// Times the log holds the text.
int countLoggedMatch3Lines(const std::string& text)
{
    // The log is shared by the boards of the whole run, so a plain count says little. Callers take
    // a count before and after and compare the two.
    const std::string log = logEarlyBuffer();
    int count = 0;
    // The search goes on behind the whole match, so overlapping hits count once and a line that
    // holds the text twice counts twice. The text must not be empty, because the search advances
    // by its length.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// A board that finds no level keeps trying each step; after a second of
// play the log says once what it lacks, naming the scene and the object.
// A level that comes within that second is read without a word.
TEST(HoScenesMatch3Test, ABoardWithoutItsLevelSaysSoInTheLogOnce)
{
    struct Case {
        const char* what;
        void (*spoil)(Board&);
        const char* logLine;
    };
    const Case cases[] = {
        {"no variable", [](Board&) {},
         "match3 match3_board: cannot read its level: \"#mg_match3Properties\" holds no script object"},
        {"variable none (as a saved game gives it back)",
         [](Board& b) {
             b.level(kCalm);
             // The variable stays and only its value is emptied, which must read the same as a
             // variable that never held a level.
             b.script->getVariable("#mg_match3Properties")->value->clear();
         },
         "match3 match3_board: cannot read its level: \"#mg_match3Properties\" holds no script object"},
        {"not created",
         [](Board& b) { Board::number(b.level(kCalm), "created", 0.0f); },
         "match3 match3_board: cannot read its level: the script object \"*level\" in \"#mg_match3Properties\" "
         "is not marked \"created\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        // Both counts are taken before the level is touched. The general phrase catches a message
        // with some other reason, while the full line checks that the right reason is given.
        const int before = countLoggedMatch3Lines("cannot read its level");
        const int beforeCase = countLoggedMatch3Lines(c.logLine);
        c.spoil(board);
        // The start may have stepped the board already.
        board.ticks(HoScenesMatch3::kLevelWaitSteps - 1 - board.scene->stepCounter);
        // One step short of the limit nothing may be logged yet. The steps the board already took
        // at its start were subtracted above, so the single tick that follows is exactly step
        // kLevelWaitSteps.
        EXPECT_EQ(countLoggedMatch3Lines("cannot read its level"), before);
        board.ticks(1);
        EXPECT_FALSE(board.scene->ready);
        EXPECT_EQ(countLoggedMatch3Lines(c.logLine), beforeCase + 1);
        // Two more full waiting periods pass, enough for a message that repeats each period to
        // show up twice.
        board.ticks(HoScenesMatch3::kLevelWaitSteps * 2);
        EXPECT_EQ(countLoggedMatch3Lines("cannot read its level"), before + 1) << "said once";
    }

    // Half the waiting time passes without a level, then a good one arrives. The ticks after it
    // carry the board well beyond the limit, so a wait counter that ignored the loaded level would
    // still write the message.
    Board late;
    const int before = countLoggedMatch3Lines("cannot read its level");
    late.ticks(HoScenesMatch3::kLevelWaitSteps / 2);
    ASSERT_TRUE(late.load(kCalm));
    late.ticks(HoScenesMatch3::kLevelWaitSteps * 2);
    EXPECT_EQ(countLoggedMatch3Lines("cannot read its level"), before);
}

TEST(HoScenesMatch3Test, BadNumbersFallBackToPlayableDefaults)
{
    Board board;
    ASSERT_TRUE(board.load(kCalm, {{"movingSpeed", 0.0f}, {"hintTime", -5.0f}}));
    // A speed of 0 would never bring a figure to its cell, so it is replaced by 20. The negative
    // hint time becomes 200 steps.
    EXPECT_FLOAT_EQ(board.scene->movingSpeed, 20.0f);
    EXPECT_FLOAT_EQ(board.scene->hintTime, 200.0f);
    EXPECT_TRUE(board.fixture.logHas("match3_board.script' is damaged: its match-3 level \"#mg_match3Properties\" "
                                     "has a \"movingSpeed\" out of range"));

    Board huge;
    HoScriptObject* level = huge.level(kCalm);
    // With the default of ten columns and the five rows of the level the board asks for 50 fields,
    // while the level holds 25. The range message comes with the first step and does not wait for
    // the second of play that the missing level message needs.
    Board::number(level, "cols", 100000.0f);
    huge.ticks(1);
    // Ten columns by default: the 25 fields no longer fit and the level waits.
    EXPECT_FALSE(huge.scene->ready);
    EXPECT_TRUE(
        huge.fixture.logHas("\"#mg_match3Properties\" has \"cols\" 100000, out of range (1 to 64); 10 are used"));
}

// Pattern shapes: every step set visits n distinct cells apart from the
// tested one, lines stay on one line, and a board holding exactly a
// pattern's shape finds a pattern of that same shape.
TEST(HoScenesMatch3Test, EveryMovePatternMatchesItsOwnShape)
{
    // Partners per pattern, without the tested cell itself: a length of 2 is a line of three. The
    // lengths fall from 6 to 2, and the first 26 patterns, those with three partners or more, are
    // the ones that give a special figure.
    const int sizes[] = {6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2};
    Board board;
    // The filler repeats three colours along (col + row) % 3, so neighbours in a row or column
    // always differ, and it holds no R. The reds placed later are then the only figures that can
    // match.
    std::vector<std::string> filler(9, std::string(9, 'G'));
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 9; ++col)
            filler[size_t(row)][size_t(col)] = "GBY"[(col + row) % 3];
    for (int p = 0; p < HoScenesMatch3::kPatternCount; ++p) {
        const HoScenesMatch3::Pattern& pattern = HoScenesMatch3::kPatterns[p];
        EXPECT_EQ(pattern.length, sizes[p]) << p;
        EXPECT_EQ(pattern.special, p < 26 ? 16 : 0) << p;
        std::set<std::pair<int, int>> cells;
        // Each step counts from the cell before it, not from the start, so c and r add up along
        // the walk. Starting at the middle of a 9 x 9 board leaves four cells of room on every
        // side.
        int c = 4, r = 4;
        for (const auto& step : pattern.steps) {
            c += step[0];
            r += step[1];
            cells.insert({c, r});
        }
        // The set merges cells visited twice, so a size equal to the length shows that the walk
        // never counts one cell as two partners.
        EXPECT_EQ(int(cells.size()), pattern.length) << p;
        EXPECT_EQ(cells.count({4, 4}), 0u) << p;
        if (p >= 22) {
            bool sameRow = true, sameCol = true;
            for (const auto& [cc, rr] : cells) {
                sameRow = sameRow && rr == 4;
                sameCol = sameCol && cc == 4;
            }
            EXPECT_TRUE(sameRow || sameCol) << "line " << p;
        }
        std::vector<std::string> rows = filler;
        rows[4][4] = 'R';
        for (const auto& [cc, rr] : cells)
            rows[size_t(rr)][size_t(cc)] = 'R';
        ASSERT_TRUE(board.load(rows)) << p;
        const int found = board.scene->matchPattern(board.figure(4, 4), 4, 4);
        ASSERT_GE(found, 0) << p;
        // The pattern found may be another one, since some shapes can be read in more than one
        // way. Its length must agree, though: a large shape can contain a plain line of three, and
        // the larger pattern has to win over it.
        EXPECT_EQ(HoScenesMatch3::kPatterns[found].length, pattern.length) << p;
        // The same Board serves the next pattern, so the current level is dropped before another
        // is loaded.
        board.scene->resetGame(nullptr);
    }
}

TEST(HoScenesMatch3Test, MatchesNeedSameColourStillFiguresOnTheBoard)
{
    Board board;
    ASSERT_TRUE(board.load({"RRGBY", "GBYRG", "BYRGB", "YRGBY", "RGBYR"}));
    HoScenesMatch3& scene = *board.scene;
    // This red stands in the bottom left corner, far from the tested cell. matchPattern asks what
    // would line up if the figure stood at the given cell, so the figure need not be there.
    Figure* red = board.figure(0, 4);
    // Tested at (2, 0): the two reds to its left make a line of three.
    EXPECT_EQ(scene.matchPattern(red, 2, 0), 28);
    // A moving partner ends the pattern; so does the figure itself.
    board.figure(1, 0)->moving = true;
    EXPECT_EQ(scene.matchPattern(red, 2, 0), -1);
    // The flag is put back before the next check. Left set, it would end the pattern by itself and
    // hide whether a figure is kept from being its own partner.
    board.figure(1, 0)->moving = false;
    EXPECT_EQ(scene.matchPattern(board.figure(0, 0), 2, 0), -1);
    // At the edge the walker leaves the board.
    EXPECT_EQ(scene.matchPattern(red, 4, 4), -1);
}

TEST(HoScenesMatch3Test, ASwapWithoutMatchGoesThereAndBack)
{
    Board board;
    ASSERT_TRUE(board.load(kCalm));
    Figure* a = board.figure(0, 0);
    Figure* b = board.figure(1, 0);
    board.clickCell(0, 0);
    EXPECT_EQ(board.scene->firstSelected, a);
    EXPECT_EQ(board.var("#selected"), 1.0f);
    board.clickCell(1, 0);
    EXPECT_EQ(board.scene->secondSelected, b);
    // Input waits while the figures travel.
    EXPECT_GT(board.scene->inputLock, board.scene->stepCounter);
    // The rows are the same before and after, so the end state alone could not tell a swap that
    // went back from one that never began. Figure a starts to the left of b, and a larger x proves
    // that they passed each other.
    bool crossed = false;
    for (int i = 0; i < 30; ++i) {
        board.ticks(1);
        crossed = crossed || a->x > b->x;
    }
    EXPECT_TRUE(crossed);
    ASSERT_TRUE(board.settle());
    EXPECT_EQ(board.rows(), kCalm);
    EXPECT_EQ(a->x, board.scene->cellAt(0, 0)->centreX);
    // Only a swap that makes a match counts as a move.
    EXPECT_EQ(board.var("#moves"), 0.0f);
    EXPECT_EQ(board.scene->firstSelected, nullptr);
    EXPECT_EQ(board.scene->secondSelected, nullptr);
}

TEST(HoScenesMatch3Test, ASwapThatMatchesDestroysThreeAndKeepsTheSwap)
{
    Board board;
    // Moving the red at (2, 1) up makes R R R in the top row.
    const std::vector<std::string> rows = {"RRGBY", "GBRYG", "BYRGB", "YRGBY", "RGBYR"};
    ASSERT_TRUE(board.load(rows));
    // The drag exchanges the R at (2, 1) with the G at (2, 0). No cell of this board spawns, so
    // the gap left in the top row stays open and the rows can be compared exactly.
    board.drag(2, 1, 2, 0);
    ASSERT_TRUE(board.settle());
    EXPECT_EQ(board.var("#moves"), 1.0f);
    EXPECT_EQ(board.var("#destroying"), 3.0f);
    EXPECT_EQ(board.var("#destroyed"), 3.0f);
    EXPECT_EQ(board.scene->destroyedCount, 3);
    // The three went; the G from (2, 0) stays at (2, 1) and reported its
    // landing.
    EXPECT_EQ(board.rows()[0], "...BY");
    EXPECT_EQ(board.rows()[1], "GBGYG");
    EXPECT_EQ(board.var("#dropped"), 1.0f);
}

TEST(HoScenesMatch3Test, SpawningCellsDropNewFiguresFromACellAboveUntilTheBoardIsFull)
{
    Board board;
    ASSERT_TRUE(board.load({"S.", "..", ".."}));
    board.ticks(1);
    Figure* first = board.figure(0, 0);
    ASSERT_NE(first, nullptr);
    const HoScenesMatch3::Cell* cell = board.scene->cellAt(0, 0);
    EXPECT_LT(first->y, cell->centreY);
    // After the first step the figure still waits a full cell height above its cell, so it enters
    // from outside the board and does not pop up in place.
    EXPECT_FLOAT_EQ(first->y, cell->centreY - board.scene->cellHeight);
    ASSERT_TRUE(board.settle());
    // Column 0 fills from the top; what cannot go straight down slides
    // into the column beside it, which nothing feeds.
    EXPECT_EQ(board.rows()[0][1], '.');
    EXPECT_EQ(countFigures(board), 5) << "the top right cell has nothing above it";
}

TEST(HoScenesMatch3Test, FourInARowMakeTheMovedFigureSpecialAndShakeTheTable)
{
    Board board;
    const std::vector<std::string> rows = {"RRGRY", "GBRYG", "BYGGB", "YRBBY", "RGBYR"};
    ASSERT_TRUE(board.load(rows));
    ESceneElement* table = board.scene->findElement("table");
    board.drag(2, 1, 2, 0);
    board.ticks(40);
    // The report counts all four reds of the line, the moved one too, although that one stays on
    // the board as the special figure.
    EXPECT_EQ(board.var("#destroying"), 4.0f);
    EXPECT_EQ(board.rows()[0][2], 'r');
    EXPECT_EQ(board.figure(2, 0)->type, HoScenesMatch3::kSpecial);
    ASSERT_NE(board.scene->runningTableShake, nullptr);
    float furthest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        // The table's shake lives in the scene's own effect list, which the test steps by hand
        // beside each tick. The figures' effects advance within the tick.
        board.scene->stepEffects(board.scene->sceneEffects, nullptr);
        board.ticks(1);
        furthest = std::max(furthest, std::fabs(table->x.payload.number - 300.0f));
    }
    EXPECT_GT(furthest, 0.0f);
    EXPECT_EQ(board.scene->runningTableShake, nullptr);
    // The table has to end exactly on its old place. An offset left behind by the shake would move
    // the table for the rest of the game.
    EXPECT_FLOAT_EQ(table->x.payload.number, 300.0f);
    EXPECT_FLOAT_EQ(table->y.payload.number, 300.0f);
}

TEST(HoScenesMatch3Test, FiguresFallStraightOrSlideBesideABlockedCell)
{
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // In the second case the R falls to (0, 1), finds G below it and slides to the free cell at
    // (1, 2). In the third the G cannot pass the blocked cell, slides to (0, 1) and falls on to
    // (0, 2). None of these boards spawns, so the figures only change places.
    const Case cases[] = {
        {"straight", {"R..", "...", "GBY"}, {"...", "R..", "GBY"}},
        {"straight, then beside", {"R..", "...", "G.B"}, {"...", "...", "GRB"}},
        {"to the lower left", {".G.", ".#.", "..."}, {"...", ".#.", "G.."}},
        // The lower left is fed by the R above it: the G goes right.
        {"to the lower right", {"RG.", ".#.", "..."}, {"...", ".#.", "R.G"}},
        {"nowhere", {"RGB", "Y#Y", "BGB"}, {"RGB", "Y#Y", "BGB"}},
        {"a fixed figure stays", {"f.", ".."}, {"f.", ".."}},
    };
    for (const Case& c : cases) {
        Board board;
        ASSERT_TRUE(board.load(c.before)) << c.what;
        ASSERT_TRUE(board.settle()) << c.what;
        EXPECT_EQ(board.rows(), c.after) << c.what;
    }
}

TEST(HoScenesMatch3Test, ALandedFigureBouncesAndReportsItsDrop)
{
    Board board;
    ASSERT_TRUE(board.load({"R..", "...", "GBY"}));
    // Set after the load, so the bounce of this test is 10 pixels high with a speed of 4, whatever
    // the level gave.
    board.scene->pingPongOffset->setNumber(10.0f);
    board.scene->pingPongSpeed->setNumber(4.0f);
    Figure* red = board.figure(0, 0);
    // Y grows downwards, so the highest point of the bounce is the smallest y. It starts at a huge
    // value so that the first sample replaces it.
    float highest = 1e9f;
    bool bounced = false;
    for (int i = 0; i < 200 && !bounced; ++i) {
        board.ticks(1);
        if (board.var("#dropped") > 0.0f) {
            bounced = true;
            for (int j = 0; j < 100; ++j) {
                board.ticks(1);
                highest = std::min(highest, red->y);
            }
        }
    }
    ASSERT_TRUE(bounced);
    // The R lands in row 1, because the G at the bottom of its column already fills row 2. The
    // bounce may rise above this line by at most the 10 pixels set above and must come back to it.
    const float rest = board.scene->cellAt(0, 1)->centreY;
    EXPECT_LT(highest, rest);
    EXPECT_GE(highest, rest - 10.0f);
    EXPECT_FLOAT_EQ(red->y, rest);
    EXPECT_TRUE(red->effects.empty());
}

TEST(HoScenesMatch3Test, AHintShakesAfterTheIdleTimeAndAStuckBoardReshuffles)
{
    Board board;
    // One move: the R at (2, 1) up makes a line of three.
    ASSERT_TRUE(board.load({"RRGBY", "GBRYG", "BYBGB", "YRGBY", "RGBYR"}, {{"hintTime", 200.0f}}));
    // No hint after 199 steps but one after 201: the limit is 200, and the check leaves a step of
    // play around it.
    board.ticks(199);
    EXPECT_EQ(board.scene->hintFigure, nullptr);
    board.ticks(2);
    Figure* hinted = board.scene->hintFigure;
    ASSERT_NE(hinted, nullptr);
    // Home is read from the cell, because the figure's own x may already be swung aside by the
    // shake.
    const float home = hinted->cell->centreX;
    EXPECT_FALSE(hinted->effects.empty());
    ASSERT_TRUE(board.settle());
    EXPECT_FLOAT_EQ(hinted->x, home);

    Board stuck;
    ASSERT_TRUE(stuck.load(kCalm, {{"hintTime", 20.0f}}));
    stuck.ticks(25);
    EXPECT_EQ(stuck.var("#resets"), 25.0f);
    stuck.ticks(200);
    // Nothing spawns on this board: every figure imploded and went.
    EXPECT_EQ(countFigures(stuck), 0);
    EXPECT_EQ(stuck.var("#destroyed"), 25.0f);
}

TEST(HoScenesMatch3Test, ImmovableAndFixedFiguresRefuseTheSwap)
{
    Board board;
    ASSERT_TRUE(board.load({"RiGBY", "fBYRG", "BYRGB", "YRGBY", "RGBYR"}));
    Figure* ice = board.figure(1, 0);
    // Taken before the click, since the refused click starts a shake that moves x.
    const float home = ice->x;
    board.clickCell(1, 0);
    EXPECT_EQ(board.scene->firstSelected, nullptr);
    EXPECT_FALSE(ice->effects.empty()) << "a refused click shakes";
    board.ticks(40);
    EXPECT_FLOAT_EQ(ice->x, home);
    board.clickCell(0, 1);
    EXPECT_EQ(board.scene->firstSelected, nullptr);
    // A red next to the ice: selected, but the swap is refused.
    board.clickCell(0, 0);
    board.clickCell(1, 0);
    EXPECT_EQ(board.scene->secondSelected, nullptr);
    EXPECT_EQ(board.rows()[0], "RiGBY");
}

TEST(HoScenesMatch3Test, ReleasingOverAFigureReportsTheClick)
{
    Board board;
    ASSERT_TRUE(board.load(kCalm));
    board.clickCell(3, 2);
    EXPECT_EQ(board.var("#clicks"), 1.0f);
    EXPECT_EQ(board.var("#click_col"), 3.0f);
    EXPECT_EQ(board.var("#click_row"), 2.0f);
    // Disabled cells take no clicks; the far edge of the table is the last
    // cell, not one past it.
    board.scene->cellAt(3, 2)->enabled = false;
    // The count stays at 1 because the cell was disabled after the first click, so this second
    // click on the same place is not reported.
    board.clickCell(3, 2);
    EXPECT_EQ(board.var("#clicks"), 1.0f);
    // The table ends at 100 + 5 x 80 = 500. Dividing the offset by the cell size gives (500 - 100)
    // / 80 = 5, one past the last index, and it has to be held at 4. The click is reported on
    // release, hence the second tick.
    board.pointer = {500.0f, 500.0f, true};
    board.ticks(1);
    board.pointer.down = false;
    board.ticks(1);
    EXPECT_EQ(board.var("#click_col"), 4.0f);
    EXPECT_EQ(board.var("#click_row"), 4.0f);
}

// ---- effects ----

TEST(HoScenesMatch3Test, MovesShakesImplodesAndExpandsTakeTheirSteps)
{
    // No tick runs in this test, so the red does not begin to fall into the empty cell below it.
    // Only stepEffects moves it, one step per call.
    Board board;
    ASSERT_TRUE(board.load({"R.", ".."}));
    HoScenesMatch3& scene = *board.scene;
    Figure* red = board.figure(0, 0);
    const float x = red->x;

    // 45 pixels at 20: 20 pixels, then a snap over the remaining 25.
    scene.startEffect(red->effects, scene.makeMove(red, x + 45.0f, red->y, 20.0f));
    scene.stepEffects(red->effects, red);
    EXPECT_FLOAT_EQ(red->x, x + 20.0f);
    EXPECT_TRUE(red->moving);
    scene.stepEffects(red->effects, red);
    EXPECT_FLOAT_EQ(red->x, x + 45.0f);
    EXPECT_TRUE(red->effects.empty());
    EXPECT_FALSE(red->moving);
    EXPECT_TRUE(red->landed);

    // A shake of strength 5 swings and comes back where it started.
    red->x = x;
    scene.startEffect(red->effects, scene.makeShake(red, 5));
    float widest = 0.0f;
    int steps = 0;
    // The step limit turns an effect that never ends into a failed check and keeps the test from
    // hanging.
    while (!red->effects.empty() && steps < 100) {
        scene.stepEffects(red->effects, red);
        widest = std::max(widest, std::fabs(red->x - x));
        ++steps;
    }
    EXPECT_FLOAT_EQ(red->x, x);
    EXPECT_FLOAT_EQ(widest, 12.0f);

    // Implode at 0.05 from scale 1 ends in its 19th step.
    scene.startEffect(red->effects, scene.makeImplode(red, 0.05f));
    steps = 0;
    while (!red->effects.empty() && steps < 100) {
        scene.stepEffects(red->effects, red);
        ++steps;
    }
    // Eighteen steps of 0.05 take the scale from 1 to about 0.1, and the nineteenth ends the
    // effect with the scale at or below 0.1.
    EXPECT_EQ(steps, 19);
    EXPECT_LE(red->scaleX, 0.1f);

    // Expand back to 1 at 0.05; a newer move takes over from it.
    scene.startEffect(red->effects, scene.makeExpand(red, 1.0f, 0.05f));
    scene.stepEffects(red->effects, red);
    EXPECT_GT(red->scaleX, 0.1f);
    scene.startEffect(red->effects, scene.makeMove(red, x + 1000.0f, red->y, 20.0f));
    scene.stepEffects(red->effects, red);
    // The expand is gone and the move is still running: its target lies 1000 pixels away at 20 a
    // step, so one step cannot finish it.
    EXPECT_EQ(red->effects.count(), 1);
}

TEST(HoScenesMatch3Test, WeakOrBadBouncesStillEnd)
{
    Board board;
    ASSERT_TRUE(board.load({"R.", ".."}));
    HoScenesMatch3& scene = *board.scene;
    Figure* red = board.figure(0, 0);
    const float rest = red->y;
    // Height and speed of one bounce. Besides a normal pair the list holds a speed too low for its
    // height, a huge height, no speed, a negative height and NAN, which makes every ordered
    // comparison false. All run on the same figure, so a bounce that ended off its rest would
    // spoil the next one too.
    struct Case {
        float height;
        float speed;
    };
    // A speed of 3 never climbs 15 pixels: the bounce still dies out.
    for (const Case& c : {Case{15.0f, 15.0f}, Case{15.0f, 3.0f}, Case{1e30f, 2.0f}, Case{15.0f, 0.0f},
                          Case{-4.0f, 5.0f}, Case{NAN, 5.0f}}) {
        scene.startEffect(red->effects, scene.makePingPong(red, c.height, c.speed));
        int steps = 0;
        while (!red->effects.empty() && steps < 10000) {
            scene.stepEffects(red->effects, red);
            ++steps;
        }
        EXPECT_LT(steps, 10000) << c.height << " " << c.speed;
        EXPECT_FLOAT_EQ(red->y, rest) << c.height << " " << c.speed;
    }
}

TEST(HoScenesMatch3Test, AThunderboltClearsItsCrossUpToBlockedCellsAndEndsByTheClock)
{
    Board board;
    // The bolt at (2, 2); a blocked cell above it at (2, 1); the gold
    // survives.
    ASSERT_TRUE(board.load({"GBRYG", "YR#GB", "BYtsB", "YBGBY", "RBYGR"}, {{"effectThunderbolt", 10.0f}}));
    HoScenesMatch3& scene = *board.scene;
    ASSERT_NE(scene.thunderboltTemplate, nullptr);
    // The bolt marks its victims within this call, so the checks below need no tick.
    scene.destroyFigure(board.figure(2, 2), false);
    // Up: stopped at once by the blocked cell; right: (3, 2) survives,
    // (4, 2) goes; down: two; left: two.
    EXPECT_TRUE(board.figure(3, 2)->destroying == false);
    // The gold at (3, 2) survives but does not stop the bolt, which goes on to (4, 2). A blocked
    // cell does stop it, so (2, 0) behind the one at (2, 1) is spared.
    EXPECT_TRUE(board.figure(4, 2)->destroying);
    EXPECT_TRUE(board.figure(2, 3)->destroying && board.figure(2, 4)->destroying);
    EXPECT_TRUE(board.figure(0, 2)->destroying && board.figure(1, 2)->destroying);
    EXPECT_FALSE(board.figure(2, 0)->destroying);
    ASSERT_EQ(scene.sceneEffects.count(), 1);
    scene.stepEffects(scene.sceneEffects, nullptr);
    // The bolt's life is measured in time and not in steps: 150 ms leaves it running, and 60 more
    // make 210, past its 200 ms.
    board.now += 150.0;
    scene.stepEffects(scene.sceneEffects, nullptr);
    EXPECT_EQ(scene.sceneEffects.count(), 1) << "200 ms not yet passed";
    board.now += 60.0;
    scene.stepEffects(scene.sceneEffects, nullptr);
    EXPECT_TRUE(scene.sceneEffects.empty());
    // The bolt's own figure implodes after it.
    EXPECT_FALSE(board.figure(2, 2)->effects.empty());
}

TEST(HoScenesMatch3Test, ABombDestroysItsNeighboursForAHundredSteps)
{
    Board board;
    ASSERT_TRUE(board.load({"GRYBG", "sbBGY", "YGRYB", "BYGBY", "YBYGB"}, {{"effectExplosion", 10.0f}}));
    HoScenesMatch3& scene = *board.scene;
    Figure* bomb = board.figure(1, 1);
    scene.destroyFigure(bomb, false);
    board.ticks(1);
    EXPECT_EQ(bomb->layer, 2);
    EXPECT_TRUE(bomb->slots[0].visible);
    // Seven of the eight neighbours. The missing one, (0, 1), holds the gold.
    for (auto [c, r] : {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}})
        EXPECT_TRUE(board.figure(c, r)->destroying) << c << "," << r;
    EXPECT_FALSE(board.figure(0, 1)->destroying) << "the gold survives";
    // A figure placed next to it half-way through goes too.
    board.ticks(50);
    Figure* late = scene.newFigure(0, 2, 0);
    board.ticks(1);
    EXPECT_TRUE(late->destroying);
    board.ticks(300);
    // In the end the bomb's own figure goes as well and is free in the pool again.
    EXPECT_TRUE(bomb->free);
}

TEST(HoScenesMatch3Test, ASecondSpecialWhileTheTableShakesProlongsTheShake)
{
    Board board;
    // The reds stand in the bottom row, so the ticks cannot make them fall and only the two
    // changes act on the table.
    ASSERT_TRUE(board.load({"...", "...", "RR."}));
    HoScenesMatch3& scene = *board.scene;
    scene.startEffect(board.figure(0, 2)->effects, scene.makeChange(board.figure(0, 2), 4));
    board.ticks(1);
    HoScenesMatch3::Effect* shake = scene.runningTableShake;
    ASSERT_NE(shake, nullptr);
    scene.startEffect(board.figure(1, 2)->effects, scene.makeChange(board.figure(1, 2), 4));
    board.ticks(1);
    // The running shake is kept and made longer. A second one beside it would move the table as
    // well, and the two could disagree on where to put it back.
    EXPECT_EQ(scene.runningTableShake, shake);
    EXPECT_EQ(scene.sceneEffects.count(), 1);
    int steps = 0;
    while (scene.runningTableShake != nullptr && steps < 1000) {
        board.ticks(1);
        scene.stepEffects(scene.sceneEffects, nullptr);
        ++steps;
    }
    // 25 + 50 shakes, one a step, and the step that puts the table back.
    EXPECT_EQ(steps, 76);
}

TEST(HoScenesMatch3Test, SheetPicturesAdvanceByTheClockOnlyWhileAnimating)
{
    Board board;
    ASSERT_TRUE(board.load({"R.", ".."}));
    HoScenesMatch3& scene = *board.scene;
    Figure* red = board.figure(0, 0);
    auto* image = static_cast<HoSceneImage*>(red->slots[1].picture);
    ASSERT_NE(image, nullptr);
    image->setGrid(4, 2);
    image->setFramesPerSecond(10.0f);
    HoScenesMatch3::PictureSlot& slot = red->slots[1];
    slot.lastFrameTime = board.now;
    scene.updatePicture(red, slot);
    EXPECT_EQ(slot.frameIndex, 0);
    slot.animating = true;
    // At ten frames a second a frame lasts 100 ms, so 250 ms lead to frame 2. The 600 ms that
    // follow add six frames, which makes 8, and the 4 x 2 sheet starts again at 0.
    board.now += 250.0;
    scene.updatePicture(red, slot);
    EXPECT_EQ(slot.frameIndex, 2);
    board.now += 600.0;
    scene.updatePicture(red, slot);
    EXPECT_EQ(slot.frameIndex, 0) << "wraps after 8 frames";
    slot.life = slot.updateCount + 1;
    // Life is compared with the slot's update count: set to one more than the present count, it
    // lets the picture show for this update and hides it in the next.
    scene.updatePicture(red, slot);
    EXPECT_TRUE(slot.visible);
    scene.updatePicture(red, slot);
    EXPECT_FALSE(slot.visible);
    image->setGrid(1, 1);
}

TEST(HoScenesMatch3Test, ScreenPositionsFollowTheTablesScaleAngleAndZoom)
{
    Board board;
    ASSERT_TRUE(board.load({"R.", ".."}));
    HoScenesMatch3& scene = *board.scene;
    Figure* red = board.figure(0, 0);
    scene.updateScreenPosition(red);
    // Unscaled: the board position itself, 36 pixels wide.
    EXPECT_FLOAT_EQ(red->screenX, red->x - screenMetrics.offsetX);
    EXPECT_FLOAT_EQ(red->screenRight - red->screenLeft, 36.0f);
    // Twice the scale doubles the offset from the table's centre and the
    // size; a quarter turn puts the top left cell at the top right.
    scene.tableScaleX = scene.tableScaleY = 2.0f;
    // Cells are 200 wide here, so the red's centre (200, 200) lies (-100, -100) from the table's
    // centre at (300, 300). Doubled that is (-200, -200), and the quarter turn makes it (-200,
    // 200), which gives x 100 and y 500. The checks allow a small error because the cosine of 90
    // degrees is not exactly zero in floating point.
    scene.tableAngle = 90.0f;
    scene.updateScreenPosition(red);
    EXPECT_NEAR(red->screenX + screenMetrics.offsetX, 300.0f - 200.0f, 0.01f);
    EXPECT_NEAR(red->screenY, 300.0f + 200.0f, 0.01f);
    EXPECT_FLOAT_EQ(red->screenRight - red->screenLeft, 72.0f);
}

// ---- drops, tutorial and natives ----

TEST(HoScenesMatch3Test, TutorialDropsStayInsideAShortDropTable)
{
    Board board;
    // One spawning cell over an empty column; the tutorial's first picture
    // keeps the tutorial running.
    ASSERT_TRUE(board.load({"S", ".", ".", ".", "."}, {{"tutorial1", 0.0f}}));
    HoScenesMatch3& scene = *board.scene;
    // Marks the tutorial as active. Without it the drops would be drawn at random from the first
    // call on.
    scene.updateTutorialCells();
    ASSERT_TRUE(scene.tutorialActive);
    // Only the four normal kinds drop: a table of 40 entries, so 120, 230,
    // 501 and 340 wrap.
    std::vector<int> kinds;
    for (int i = 0; i < 12; ++i)
        kinds.push_back(scene.nextDropKind());
    // Each number is wrapped to the 40 entries and divided by ten to get the kind: 230 % 40 = 30
    // gives kind 3, 501 % 40 = 21 gives kind 2. Used without wrapping, 501 would read far behind
    // the end of the table.
    const int expected[9] = {120 % 40 / 10, 5 / 10, 230 % 40 / 10, 501 % 40 / 10, 501 % 40 / 10,
                             1 / 10,        340 % 40 / 10, 120 % 40 / 10, 5 / 10};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(kinds[size_t(i)], expected[i]) << i;
    // After the sequence, drops are drawn at random from the table.
    for (int i = 9; i < 12; ++i) {
        EXPECT_GE(kinds[size_t(i)], 0);
        EXPECT_LT(kinds[size_t(i)], 4);
    }
    // The counter stops at the end of the nine fixed drops, although twelve were drawn.
    EXPECT_EQ(scene.tutorialDropCounter, 9);
}

TEST(HoScenesMatch3Test, TheTutorialStepsThroughItsCellsAndEnds)
{
    std::vector<std::string> rows(8, "RGBYRGBY");
    // Rows are turned by i % 4 as in the nine column test. Eight is a multiple of four, so the
    // colours run on evenly across the wrap and equal ones never touch.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = rows[i].substr(i % 4) + rows[i].substr(0, i % 4);
    Board board;
    ASSERT_TRUE(board.load(rows, {{"tutorial1", 0.0f}, {"tutorial2", 1.0f}, {"tutorial3", 2.0f}}));
    HoScenesMatch3& scene = *board.scene;
    board.ticks(1);
    EXPECT_TRUE(scene.tutorialActive);
    EXPECT_TRUE(scene.cellAt(4, 3)->enabled);
    EXPECT_TRUE(scene.cellAt(4, 4)->enabled);
    EXPECT_FALSE(scene.cellAt(0, 0)->enabled);
    EXPECT_TRUE(scene.tutorial[0]->slots[1].visible);
    EXPECT_FALSE(scene.tutorial[1]->slots[1].visible);
    // Releasing the figure of the current stage leads to the next stage. The enabled cells change
    // only with the tick that follows.
    scene.releaseFigure(scene.tutorial[0]);
    board.ticks(1);
    EXPECT_FALSE(scene.cellAt(4, 3)->enabled);
    EXPECT_TRUE(scene.cellAt(3, 6)->enabled);
    scene.releaseFigure(scene.tutorial[1]);
    board.ticks(1);
    EXPECT_TRUE(scene.cellAt(5, 5)->enabled);
    EXPECT_FALSE(scene.cellAt(3, 7)->enabled);
    board.script->getFunction("match3_skipTutorial")->call(true);
    board.ticks(1);
    EXPECT_FALSE(scene.tutorialActive);
    EXPECT_TRUE(scene.cellAt(0, 0)->enabled);
}

TEST(HoScenesMatch3Test, TheNativeFunctionsActOnTheBoard)
{
    // The second call in "lock" names cell (9, 9), which lies outside the 5 x 5 board and must be
    // passed over without harm.
    Board board("fun ask {\n call match3_hintPosition #found #hx #hy\n}\n"
                "fun gild {\n call match3_changeFigure 0 16 0 0\n}\n"
                "fun lock {\n call match3_fieldInputEnable 1 1 0\n call match3_fieldInputEnable 9 9 0\n}\n"
                "fun restart {\n call match3_reset *level\n}\n");
    ASSERT_TRUE(board.load({"RRGBY", "GBRYG", "BYBGB", "YRGBY", "RGBYR"}));
    board.script->getFunction("ask")->call(true);
    EXPECT_EQ(board.var("#found"), 1.0f);
    ASSERT_NE(board.scene->hintFigure, nullptr);
    // Screen positions have the horizontal screen offset taken off. The script gets it added
    // again, so it works in the coordinates of the scene.
    EXPECT_FLOAT_EQ(board.var("#hx"), board.scene->hintFigure->screenX + screenMetrics.offsetX);

    board.script->getFunction("gild")->call(true);
    board.ticks(1);
    EXPECT_EQ(board.rows()[0][0], 'r');
    EXPECT_EQ(board.var("#destroyed"), 1.0f) << "a change reports the old figure";

    board.script->getFunction("lock")->call(true);
    EXPECT_FALSE(board.scene->cellAt(1, 1)->enabled);

    // Leaves a figure half destroyed and the cell (1, 1) locked, so the restart has something to
    // undo: running effects go, locks are lifted and the changed corner is a plain R again. Called
    // from outside a step, the reset acts at once and needs no tick.
    board.scene->destroyFigure(board.figure(4, 4), false);
    board.script->getFunction("restart")->call(true);
    EXPECT_TRUE(board.scene->ready);
    EXPECT_EQ(board.rows()[0], "RRGBY");
    EXPECT_TRUE(board.scene->cellAt(1, 1)->enabled);
    EXPECT_TRUE(board.figure(4, 4)->effects.empty());
}

TEST(HoScenesMatch3Test, AResetFromAReportWaitsForTheEndOfTheStep)
{
    Board board("fun onStartDestroying {\n call match3_reset *level\n}\n", false);
    const std::vector<std::string> rows = {"RRGBY", "GBRYG", "BYRGB", "YRGBY", "RGBYR"};
    ASSERT_TRUE(board.load(rows));
    // The match raises onStartDestroying in the middle of a step, while the scene is still walking
    // the figures that the reset would replace.
    board.drag(2, 1, 2, 0);
    board.ticks(30);
    // The match's report reset the board; nothing was walked after it went.
    EXPECT_TRUE(board.scene->ready);
    // The rows are those of the level, not those after the swap: the R is back at (2, 1), although
    // the drag had moved it up.
    EXPECT_EQ(board.rows(), rows);
}

TEST(HoScenesMatch3Test, NoDropChancesMeanNoDropsAndNoCrash)
{
    Board board;
    HoScriptObject* level = board.level({"S..", "...", "..."});
    EValueArray* figures = level->getProperty(contenttest::name("figures"), false)->asArray();
    for (int i = 0; i < figures->count(); ++i)
        Board::number((*figures)[i]->asObject(), "drop_chance", 0.0f);
    // With all chances at zero the drop table has no entry to draw, so the spawning cell has to
    // stay empty. The level still counts as complete, unlike one without figure kinds.
    board.ticks(50);
    EXPECT_TRUE(board.scene->ready);
    EXPECT_EQ(countFigures(board), 0);
    EXPECT_TRUE(board.fixture.logHas("\"#mg_match3Properties\" gives no figure kind a drop chance; nothing drops"));
}

} // namespace
