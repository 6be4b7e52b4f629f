// The table game's script events: the answers that stop a move, the
// direction a drag reports under each drop side, the hint candidates a
// rebuilt table leaves behind, a swap onto the border and a hidden table.

#include <string>

#include <gtest/gtest.h>

#include "Match3TableSupport.h"
#include "MiniGames/Match3Table/Match3Level.h"

namespace {

using m3test::TableBoard;
using m3test::TableBoardPlan;

// A 6 x 5 board without spawners; the script counts drags, mixes and matches.
TableBoardPlan m3eventsPlan(const std::string& dragAnswer, const std::string& mixAnswer = "")
{
    TableBoardPlan plan;
    plan.level = m3test::makeLevel(
        R"({"tables": [{"drop_side": 2, "grid": ["......", "......", "......", "......", "......"]}]})");
    plan.script = "fun e_m3_on_drag %t %f %d {\n add #drags 1\n set #drag_dir %d\n" + dragAnswer +
                  "}\n"
                  "fun e_m3_on_mix %t %a %b {\n add #mixes 1\n" +
                  mixAnswer +
                  "}\n"
                  "fun e_m3_on_match %t %a %b %s {\n add #matches 1\n}\n";
    return plan;
}

TEST(Match3Events, ANoFromTheScriptStopsTheSwap)
{
    struct Case {
        const char* what;
        const char* dragAnswer;
        const char* mixAnswer;
        float mixes;
    };
    const Case cases[] = {
        {"a drag answered 0", " set #e_m3_return 0\n", "", 0.0f},
        {"a mix answered 0", "", " set #e_m3_return 0\n", 1.0f},
    };
    for (const Case& c : cases) {
        TableBoard board(m3eventsPlan(c.dragAnswer, c.mixAnswer));
        // Moving the 0 of (2,1) up would make 0 0 0 in row 0.
        board.layout({"001234", "120401", "234012", "340123", "401234"});
        board.steps(3);
        board.clickField(2, 1);
        board.clickField(2, 0);
        EXPECT_EQ(board.number("#drags"), 1.0f) << c.what;
        EXPECT_EQ(board.number("#mixes"), c.mixes) << c.what;
        board.steps(30);
        EXPECT_EQ(board.kindAt(2, 1), 0) << c.what << ": nothing moved";
        EXPECT_EQ(board.kindAt(2, 0), 1) << c.what;
        EXPECT_EQ(board.number("#matches"), 0.0f) << c.what;
    }
}

// A board whose script counts selections, dropped selections, idle resets
// and arrow requests.
TableBoardPlan m3eventsSelectPlan()
{
    TableBoardPlan plan = m3eventsPlan("");
    plan.script += "fun e_m3_on_select %t %f {\n add #selects 1\n set #select_row %f.row\n}\n"
                   "fun e_m3_on_diselect %t %f {\n add #diselects 1\n set #diselect_row %f.row\n}\n"
                   "fun e_m3_on_idle_reset %t {\n add #idle_resets 1\n}\n"
                   "fun e_m3_on_arrow_needed %t {\n add #arrows 1\n}\n";
    return plan;
}

// A click away from the selection drops it and selects the clicked figure; a
// click on the selected field drops it, once.
TEST(Match3Events, AClickElsewhereMovesTheSelectionAndAClickOnItDropsIt)
{
    TableBoard board(m3eventsSelectPlan());
    board.layout({"001234", "120401", "234012", "340123", "401234"});
    board.steps(3);
    board.clickField(0, 0);
    EXPECT_EQ(board.number("#selects"), 1.0f);
    EXPECT_EQ(board.number("#diselects"), 0.0f);
    board.clickField(3, 3);
    EXPECT_EQ(board.number("#diselects"), 1.0f);
    EXPECT_EQ(board.number("#diselect_row"), 0.0f) << "the figure selected before";
    EXPECT_EQ(board.number("#selects"), 2.0f);
    EXPECT_EQ(board.number("#select_row"), 3.0f);
    EXPECT_EQ(board.table->selectedField, board.table->field(3, 3));
    board.clickField(3, 3);
    EXPECT_EQ(board.number("#diselects"), 2.0f);
    EXPECT_EQ(board.table->selectedField, nullptr);
    board.steps(2);
    EXPECT_EQ(board.number("#diselects"), 2.0f) << "the step has nothing left to drop";
    EXPECT_EQ(board.number("#selects"), 2.0f);
}

// Idle steps raise "e_m3_on_idle_reset" once, at the first one, and
// "e_m3_on_arrow_needed" at every multiple of "hint_down_arrow_time".
TEST(Match3Events, TheArrowIsAskedForAtEveryPeriodOfIdleSteps)
{
    struct Case {
        float period; // 0: not set
        float arrows;
    };
    const Case cases[] = {{0.0f, 2.0f}, {300.0f, 3.0f}, {1001.0f, 0.0f}};
    for (const Case& c : cases) {
        TableBoard board(m3eventsSelectPlan());
        board.layout({"001234", "120401", "234012", "340123", "401234"});
        if (c.period > 0.0f)
            board.table->value("hint_down_arrow_time")->setNumber(c.period);
        board.steps(3);
        board.table->idle = 0;
        const float arrows = board.number("#arrows");
        const float resets = board.number("#idle_resets");
        board.steps(1000);
        EXPECT_EQ(board.number("#arrows") - arrows, c.arrows) << c.period;
        EXPECT_EQ(board.number("#idle_resets") - resets, 1.0f) << c.period;
        EXPECT_EQ(board.table->idle, 1000) << c.period << ": a board with a move to hint never shuffles";
    }
    // A stuck board shuffles when the idle count passes 100, which sets it
    // to 0: an arrow is asked for in that step.
    TableBoard stuck(m3eventsSelectPlan());
    stuck.layout({"012340", "123401", "234012", "340123", "401234"});
    stuck.steps(3);
    stuck.table->idle = 0;
    const float arrows = stuck.number("#arrows");
    stuck.steps(100);
    EXPECT_EQ(stuck.number("#arrows"), arrows);
    stuck.steps(1);
    EXPECT_EQ(stuck.number("#arrows"), arrows + 1.0f) << "the step of the shuffle";
}

// A drag on the screen swaps with the screen neighbour and reports the
// direction turned by the drop side (0 towards row 0, 1 towards the last
// column, 2 towards the last row, 3 towards column 0).
TEST(Match3Events, ADragReportsItsDirectionRelativeToTheDropSide)
{
    struct Case {
        int side;
        int screen; // 0 up, 1 right, 2 down, 3 left
        int relative;
    };
    const Case cases[] = {
        {2, 0, 0}, {2, 1, 1}, {2, 2, 2}, {2, 3, 3}, {0, 1, 3}, {0, 0, 2},
        {1, 1, 2}, {1, 0, 1}, {3, 1, 0}, {3, 2, 1},
    };
    static constexpr int kScreenStep[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (const Case& c : cases) {
        TableBoard board(m3eventsPlan(""));
        board.layout({"012340", "123401", "234012", "340123", "401234"});
        board.table->value("drop_side")->setNumber(float(c.side));
        board.steps(3);
        ASSERT_EQ(board.table->dropSide, c.side);
        const int toColumn = 2 + kScreenStep[c.screen][0];
        const int toRow = 2 + kScreenStep[c.screen][1];
        const int movingKind = board.kindAt(2, 2);
        const int otherKind = board.kindAt(toColumn, toRow);
        // Press on field (2, 2), then move the held pointer 40 units away.
        const float fw = board.table->width / float(board.table->columns);
        const float fh = board.table->height / float(board.table->rows);
        const float x = 2.5f * fw;
        const float y = 2.5f * fh;
        board.table->pointerAt(x, y, true, true);
        board.table->pointerAt(x + 40.0f * float(kScreenStep[c.screen][0]), y + 40.0f * float(kScreenStep[c.screen][1]),
                               true, true);
        EXPECT_EQ(board.number("#drags"), 1.0f) << "side " << c.side << " screen " << c.screen;
        EXPECT_EQ(board.number("#drag_dir"), float(c.relative)) << "side " << c.side << " screen " << c.screen;
        EXPECT_EQ(board.kindAt(toColumn, toRow), movingKind) << "side " << c.side << " screen " << c.screen;
        EXPECT_EQ(board.kindAt(2, 2), otherKind) << "side " << c.side << " screen " << c.screen;
    }
}

// Hint candidates point into a table's fields: a table built again from its
// level must not show an arrow over the fields it had before.
TEST(Match3Events, ARebuiltTableForgetsItsHintCandidates)
{
    TableBoard board(m3eventsPlan(""));
    board.layout({"001234", "120401", "234012", "340123", "401234"});
    board.steps(2);
    board.table->idle = 0;
    board.steps(102);
    ASSERT_FALSE(NSMatch3::ETable::hints().empty()) << "the swap of (2,1) up was found";
    board.table->setupFromLevel(*board.scene->level->tables[0]);
    for (const auto& hint : NSMatch3::ETable::hints())
        EXPECT_NE(hint.owner, board.table);
    // A short hint time asks for an arrow before the next search.
    board.table->value("hint_time")->setNumber(50.0f);
    board.steps(60);
    ASSERT_NE(board.table->hintMarker, nullptr);
    EXPECT_EQ(board.table->hintMarker->x, 0.0f) << "no arrow placed on an empty board";
    EXPECT_EQ(board.table->hintMarker->y, 0.0f);
}

// A matching swap reports "e_m3_on_drop_to_border" for each swapped figure
// with no field below it, before the match; a hidden table does not step.
TEST(Match3Events, ASwapOntoTheBorderIsReportedAndAHiddenTableRests)
{
    TableBoardPlan plan = m3eventsPlan("");
    plan.script += "fun e_m3_on_drop_to_border %t %f {\n add #borders 1\n set #border_row %f.row\n}\n";
    TableBoard board(plan);
    board.layout({"234012", "340123", "412340", "120401", "001234"});
    board.steps(3);

    board.table->element->visible = false;
    const int32_t before = board.table->stepCount;
    for (int i = 0; i < 5; ++i)
        board.scene->tick();
    EXPECT_EQ(board.table->stepCount, before) << "hidden";
    board.table->element->visible = true;
    board.scene->tick();
    EXPECT_EQ(board.table->stepCount, before + 1);

    // The 0 of (2,3) goes down into the last row: 0 0 0 there.
    board.clickField(2, 3);
    board.clickField(2, 4);
    board.steps(20);
    EXPECT_EQ(board.number("#matches"), 1.0f);
    EXPECT_EQ(board.number("#borders"), 1.0f) << "only the figure in the last row";
    EXPECT_EQ(board.number("#border_row"), 4.0f);
}

} // namespace
