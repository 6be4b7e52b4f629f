// A table's grid seen through its drop side, figures that come to rest, and
// gravity towards a side other than the bottom.

#include "MiniGames/Match3Table/ETable.h"

#include <string>

#include <gtest/gtest.h>

#include "Match3TableSupport.h"

namespace {

using m3test::TableBoard;
using m3test::TableBoardPlan;

const char* kEtabLevel = R"({"tables": [{"drop_side": 2, "grid": ["......", "......", "......", "......", "......"]}]})";

const char* kEtabEvents = "fun e_m3_on_drop %t %f {\n add #drops 1\n}\n"
                          "fun e_m3_on_drop_to_border %t %f {\n add #borders 1\n}\n"
                          "fun e_m3_on_match %t %a %b %swap {\n add #matches 1\n set #swap %swap\n"
                          " count_array #first %a\n count_array #second %b\n}\n"
                          "fun e_m3_on_idle_reset %t {\n add #idle_resets 1\n}\n";

TableBoardPlan etabPlan()
{
    TableBoardPlan plan;
    plan.level = m3test::makeLevel(kEtabLevel);
    plan.script = kEtabEvents;
    return plan;
}

// "Below" follows gravity, and a screen direction turned relative to the
// side names the same neighbour as the screen offset itself.
TEST(ETable, TheGridIsSeenThroughTheDropSide)
{
    TableBoard board(etabPlan());
    ASSERT_NE(board.table, nullptr);
    NSMatch3::ETable& table = *board.table;
    const NSMatch3::EField* centre = table.field(2, 2);
    struct Case {
        int side;
        int belowColumn, belowRow;
    };
    const int screen[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (const Case& c : {Case{0, 2, 1}, Case{1, 3, 2}, Case{2, 2, 3}, Case{3, 1, 2}}) {
        table.dropSide = c.side;
        EXPECT_EQ(table.neighbour(centre, 0, 1), table.field(c.belowColumn, c.belowRow)) << "side " << c.side;
        for (int d = 0; d < 4; ++d) {
            const int relative = table.relativeDirection(d);
            ASSERT_GE(relative, 0);
            ASSERT_LT(relative, 4);
            EXPECT_EQ(table.neighbour(centre, screen[relative][0], screen[relative][1]),
                      table.field(2 + screen[d][0], 2 + screen[d][1]))
                << "side " << c.side << ", screen direction " << d;
        }
    }
    // The last field of a line has nothing below it.
    table.dropSide = 1;
    EXPECT_EQ(table.neighbour(table.field(5, 0), 0, 1), nullptr);
    EXPECT_TRUE(table.onBorder(table.field(5, 3)));
    EXPECT_FALSE(table.onBorder(table.field(4, 3)));
}

// A figure that falls into a line of its kind is reported as landed, on the
// border, and as a match with 0; the table itself removes nothing.
TEST(ETable, ALandingIsReportedAndItsMatchIsLeftToTheScript)
{
    TableBoard board(etabPlan());
    ASSERT_NE(board.table, nullptr);
    board.layout({"..0...", "......", "......", "......", "00.1.."});
    for (int i = 0; i < 200 && board.number("#matches") == 0.0f; ++i)
        board.steps(1);
    ASSERT_EQ(board.number("#matches"), 1.0f);
    EXPECT_EQ(board.number("#swap"), 0.0f);
    EXPECT_EQ(board.number("#first"), 3.0f);
    EXPECT_EQ(board.number("#second"), 0.0f);
    EXPECT_EQ(board.number("#drops"), 1.0f) << "only the figure that moved";
    EXPECT_EQ(board.number("#borders"), 1.0f) << "it rests on the last row";
    board.steps(30);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(board.kindAt(column, 4), 0) << column;
        EXPECT_TRUE(board.table->field(column, 4)->effects.empty() ||
                    board.table->field(column, 4)->findEffect(NSMatch3::EEffect::kImplode) == nullptr)
            << column;
    }
    EXPECT_EQ(board.number("#matches"), 1.0f) << "reported once";
    EXPECT_GE(board.number("#idle_resets"), 1.0f);
}

// With drop side 1 figures fall towards the last column and the spawners of
// column 0 (the only ones allowed under side 1 in the default level) refill.
TEST(ETable, SideOneFallsToTheLastColumnAndColumnZeroRefills)
{
    TableBoard board;
    ASSERT_NE(board.table, nullptr);
    NSMatch3::ETable& table = *board.table;
    table.value("drop_side")->setNumber(1.0f);
    board.steps(1);
    ASSERT_EQ(table.dropSide, 1);
    ASSERT_TRUE(board.settle());
    NSMatch3::EFigure* left = table.field(3, 4)->figure;
    ASSERT_NE(left, nullptr);
    table.releaseFigureOf(table.field(4, 4));
    board.steps(1);
    EXPECT_EQ(table.field(4, 4)->figure, left) << "the figure on its left falls in";
    ASSERT_TRUE(board.settle());
    for (auto& field : table.fields)
        EXPECT_NE(field->figure, nullptr) << field->column << ", " << field->row;
}

} // namespace
