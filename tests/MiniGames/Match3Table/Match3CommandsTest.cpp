// The table game's script events and commands, run from a scene script.

#include <string>

#include <gtest/gtest.h>

#include "Match3TableSupport.h"
#include "MiniGames/Match3Table/Match3Elements.h"

namespace {

using m3test::TableBoard;
using m3test::TableBoardPlan;
using NSMatch3::EEffect;
using NSMatch3::EFigure;

// Six columns by five rows without an S cell, so no figure is spawned and a field that a test
// empties stays empty.
const char* kPlainLevel = R"({"tables": [{"drop_side": 2, "grid": ["......", "......", "......", "......", "......"]}]})";

// The caller owns the returned board and each test puts it in a unique_ptr. The kind laid at
// (column, row) is (column + row) modulo 5, for example (5, 1) holds 6 % 5 = 1. Neighbours along a
// row or column therefore differ, and no line of equal figures stands at the start to raise a
// match while the script runs. Tests that need other figures, weights or spawners build their own
// plan instead.
TableBoard* plainBoard(const std::string& script)
{
    TableBoardPlan plan;
    plan.level = m3test::makeLevel(kPlainLevel);
    plan.script = script;
    auto* board = new TableBoard(plan);
    board->layout({"012340", "123401", "234012", "340123", "401234"});
    board->steps(2);
    return board;
}

TEST(Match3Commands, FiguresAreFoundCountedAndReadByScript)
{
    // Three functions preset their variable (5, 7 and 3) so that the checks can tell a command
    // that writes 0 from one that writes nothing. Column 6 is one past the last column, 5.
    std::unique_ptr<TableBoard> board(plainBoard(
        "fun count_zeros {\n count_by_index #zeros match3 0\n}\n"
        "fun count_text {\n set #text 5\n count_by_index #text \"match3\" 0\n}\n"
        "fun get_one {\n get_figure #one match3 1 0\n set #one_row #one.row\n set #one_column #one.column\n}\n"
        "fun get_outside {\n set #outside 7\n get_figure #outside match3 6 0\n}\n"
        "fun get_all {\n get_figures #all match3 0\n count_array #all_count #all\n}\n"
        "fun get_none {\n set #none 3\n get_figures #none match3 30\n get_figures #none match3 -1\n}\n"
        "fun read_table {\n set #cols &match3.columns_count\n set #rows &match3.rows_count\n}\n"));
    board->call("count_zeros");
    // Kind 0 lies where column + row is 0 or 5: (0,0), (5,0), (4,1), (3,2), (2,3) and (1,4), six
    // in all.
    EXPECT_EQ(board->number("#zeros"), 6.0f);
    board->call("count_text");
    EXPECT_EQ(board->number("#text"), 0.0f) << "a text in place of the table: 0 and nothing else";
    board->call("get_one");
    ASSERT_EQ(board->var("#one")->type, vtElement);
    // The script variable refers to the element inside the figure itself, so the addresses must be
    // equal; a copy with the same row and column would not pass.
    EXPECT_EQ(board->var("#one")->payload.object, &board->table->field(1, 0)->figure->element);
    EXPECT_EQ(board->number("#one_row"), 0.0f);
    EXPECT_EQ(board->number("#one_column"), 1.0f);
    // A position off the board leaves the variable as it was, unlike the count above, which
    // overwrites its 5 with 0.
    board->call("get_outside");
    EXPECT_EQ(board->number("#outside"), 7.0f);
    board->call("get_all");
    // The figures' elements carry their prototype's index: all are figure_0N
    // with index N.
    EXPECT_EQ(board->number("#all_count"), 6.0f);
    // Index 30 is one past the last figure slot and -1 is below the first; neither call may touch
    // the preset 3.
    board->call("get_none");
    EXPECT_EQ(board->number("#none"), 3.0f);
    board->call("read_table");
    EXPECT_EQ(board->number("#cols"), 6.0f);
    EXPECT_EQ(board->number("#rows"), 5.0f);
}

TEST(Match3Commands, DropSideEmptiesTheBoardAndTheValueDecidesAgain)
{
    // The command sets the side at once and clears each field, but it does not store the
    // "drop_side" value. The next step reads that value again and goes back to 2, so the 1 has to
    // be checked before stepping.
    std::unique_ptr<TableBoard> board(plainBoard("fun turn {\n drop_side $match3 1\n}\n"));
    board->call("turn");
    EXPECT_EQ(board->table->dropSide, 1);
    for (auto& field : board->table->fields)
        EXPECT_EQ(field->figure, nullptr);
    EXPECT_TRUE(board->fixture.logHas("radi"));
    board->steps(1);
    EXPECT_EQ(board->table->dropSide, 2) << "\"drop_side\" is not set: side 2";
}

TEST(Match3Commands, SpawnAnswersReplaceTheNewFigure)
{
    struct Case {
        const char* what;
        const char* body;
        int kind; // -1: any
    };
    // The spawner draws slot 1 each time because slot 0 weighs nothing. Kind 2 at the bottom can
    // therefore only come from the script's answer, and kind 1 is what a kept or redrawn figure
    // has to be.
    const Case cases[] = {
        {"a number in the third parameter", " set %v 2\n", 2},
        {"no answer keeps the drawn figure", "", -1},
        {"a negative number draws again", " set %v -1\n", -1},
    };
    for (const Case& c : cases) {
        TableBoardPlan plan;
        // One column of three rows: the figure enters at row 0 and comes to rest at row 2, which
        // is where its kind is read.
        plan.level = m3test::makeLevel(R"({"tables": [{"grid": ["S", ".", "."], "weights": [0, 100]}]})");
        plan.script = std::string("fun e_m3_on_spawn %t %f %v {\n add #spawns 1\n") + c.body + "}\n";
        TableBoard board(plan);
        ASSERT_TRUE(board.settle()) << c.what;
        if (c.kind >= 0)
            EXPECT_EQ(board.kindAt(0, 2), c.kind) << c.what;
        else
            EXPECT_EQ(board.kindAt(0, 2), 1) << c.what << ": slot 1 has all the weight";
    }
    // Answers without end: the chain stops after ten replacements.
    TableBoardPlan plan;
    plan.level = m3test::makeLevel(R"({"tables": [{"grid": ["S", "."], "weights": [0, 100]}]})");
    plan.script = "fun e_m3_on_spawn %t %f %v {\n add #spawns 1\n set %v -1\n}\n";
    TableBoard board(plan);
    board.steps(3);
    // Within three steps the figure may already have fallen from row 0 to row 1, so either field
    // may hold it.
    EXPECT_TRUE(board.table->field(0, 0)->figure != nullptr || board.table->field(0, 1)->figure != nullptr)
        << "the last figure of the chain stays";
    // The drawn figure raises the event once and its ten replacements once each, which makes 11.
    // The upper bound leaves room for one more, far from the 22 of two full chains.
    EXPECT_LE(board.number("#spawns"), 12.0f);
    EXPECT_GE(board.number("#spawns"), 11.0f);
}

TEST(Match3Commands, EffectsStartAndEndFromTheScript)
{
    // The variable #f outlives the call that sets it: "stop" ends the effect on the figure that
    // "whirl" looked up, so "whirl" has to run first.
    std::unique_ptr<TableBoard> board(plainBoard("fun whirl {\n get_figure #f match3 2 2\n effect_whirl #f 30 2\n}\n"
                                            "fun stop {\n effect_end #f 5\n}\n"
                                            "fun pulse {\n emit_pulse match3 2 2 5 0\n}\n"
                                            "fun shuffle {\n reset match3\n}\n"));
    board->call("whirl");
    EFigure* figure = board->table->field(2, 2)->figure;
    ASSERT_NE(figure->findEffect(EEffect::kWhirl), nullptr);
    // The 2 in the command becomes 200 steps, a hundred to the unit. After the five steps below
    // the effect is still running, so its absence after "stop" is the command's work and not its
    // natural end.
    EXPECT_EQ(figure->findEffect(EEffect::kWhirl)->duration, 200u);
    board->steps(5);
    EXPECT_NE(figure->x, 0.0f);
    board->call("stop");
    EXPECT_EQ(figure->findEffect(EEffect::kWhirl), nullptr);

    EFigure* neighbour = board->table->field(3, 2)->figure;
    // Clearing the velocity first leaves the pulse as the only source of the sign checked below.
    // No step is run in between, so the command itself has to do the pushing.
    neighbour->velocityX = neighbour->velocityY = 0.0f;
    board->call("pulse");
    EXPECT_GT(neighbour->velocityX, 0.0f) << "pushed away, to the right";
}

TEST(Match3Commands, EmitPulsePropertyPushesOnceAndReadsBackZero)
{
    std::unique_ptr<TableBoard> board(plainBoard("fun pulse {\n get_figure #f match3 2 2\n set #f.emit_pulse 5\n}\n"
                                            "fun nap {\n get_figure #g match3 0 0\n set #g.sleep_time 1\n}\n"));
    EFigure* right = board->table->field(3, 2)->figure;
    board->call("pulse");
    board->steps(1);
    // The fallback of -1 differs from the expected 0, so a value that no longer holds a number
    // would fail here.
    EXPECT_EQ(board->table->field(2, 2)->figure->emitPulseValue.numberOr(-1.0f), 0.0f);
    EXPECT_GT(right->x, 0.0f);
    board->call("nap");
    EFigure* sleeper = board->table->field(0, 0)->figure;
    // A sleep_time of 1 lasts about a hundred steps: the figure still sleeps after 98 and is awake
    // after 101.
    board->steps(98);
    EXPECT_TRUE(sleeper->busy());
    board->steps(3);
    EXPECT_FALSE(sleeper->busy());
}

TEST(Match3Commands, ADetachedFigureLeavesItsFieldAndIsRecycledLater)
{
    std::unique_ptr<TableBoard> board(plainBoard("fun detach {\n get_figure #f match3 2 4\n detach_figure match3 #f 0.5\n}\n"));
    // The pointer is taken before the detach because the field lets go of the figure. Reading
    // inUse at the end relies on figures being kept for reuse and not freed.
    EFigure* figure = board->table->field(2, 4)->figure;
    board->call("detach");
    EXPECT_EQ(board->table->field(2, 4)->figure, nullptr);
    ASSERT_EQ(board->table->detached.size(), 1u);
    // The detached figure now hangs directly on the table's element, and the table's detached list
    // keeps track of it until it is recycled.
    EXPECT_EQ(figure->element.parent, board->table->element);
    EXPECT_TRUE(board->table->field(2, 4)->sleep.isNumber());
    board->steps(1000);
    EXPECT_TRUE(board->table->detached.empty());
    EXPECT_FALSE(figure->inUse);
}

TEST(Match3Commands, TheLightSurfRunsFromTheDiagonalCornerOverTheBoard)
{
    std::unique_ptr<TableBoard> board(plainBoard("fun light {\n fire_light_surf match3 10\n}\n"));
    board->call("light");
    // Drop side 2: the diagonal pass starts at column 0, row 0.
    EXPECT_EQ(board->table->field(0, 0)->lightCounter, 10.0f);
    EXPECT_EQ(board->table->field(0, 0)->lightLength, 10.0f);
    // Each field lights the next one across and the next one down when its
    // counter has run down to seven tenths of the length.
    int lit[3] = {-1, -1, -1};
    // Two direct neighbours of the corner and the field farthest from it. For each one only the
    // first step that finds it lit is kept, with -1 meaning not lit yet.
    const std::pair<int, int> watched[3] = {{1, 0}, {0, 1}, {5, 4}};
    for (int step = 1; step <= 60; ++step) {
        board->steps(1);
        for (int i = 0; i < 3; ++i)
            if (lit[i] < 0 && board->table->field(watched[i].first, watched[i].second)->lightCounter > 0.0f)
                lit[i] = step;
    }
    EXPECT_EQ(lit[0], 4);
    EXPECT_EQ(lit[1], 4);
    // Field (5, 4) is 5 + 4 = 9 moves from the corner. The first move shows at step 4 and the
    // other eight take three steps each, as a counter runs from 10 to 7, so it lights at step 28.
    // That leaves 32 of the 60 steps for its light to run out.
    EXPECT_EQ(lit[2], 4 + 8 * 3) << "nine fields on from the corner, three steps each";
    for (auto& field : board->table->fields)
        EXPECT_LE(field->lightCounter, 0.0f) << "the wave has passed";
}

TEST(Match3Commands, SpawnersPlayTheirSequenceThenDrawByWeight)
{
    // Columns are listed from the top, but the first figure spawned falls to the bottom. The
    // sequence 2, 1, 0 therefore fills rows 3, 2 and 1, and the fourth figure stays in row 0: a 3
    // drawn by weight, or a 2 when the sequence starts over.
    struct Case {
        const char* what;
        const char* table;
        int column[4]; // kinds from the top once settled
    } cases[] = {
        {"the sequence, then the weights", R"("sequence": [2, 1, 0], "weights": [0, 0, 0, 100])", {3, 0, 1, 2}},
        {"a repeated sequence", R"("sequence": [2, 1, 0], "sequence_repeat": true, "weights": [0, 0, 0, 100])",
         {2, 0, 1, 2}},
        {"no weight anywhere: the first slot", R"("weights": [0, 0, 0, 0])", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TableBoardPlan plan;
        plan.level = m3test::makeLevel(std::string(R"({"tables": [{"grid": ["S", ".", ".", "."], )") + c.table + "}]}");
        // Stops here when the spliced text gave no level, so that a mistake in a case does not
        // show up as wrong kinds.
        ASSERT_FALSE(plan.level.empty());
        TableBoard board(plan);
        ASSERT_TRUE(board.settle()) << c.what;
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(board.kindAt(0, row), c.column[row]) << c.what << ", row " << row;
    }
}

} // namespace
