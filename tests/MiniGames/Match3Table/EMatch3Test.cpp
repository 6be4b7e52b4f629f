/*
 * Drives table match-3 scenes on a headless board and checks what the level loader, swaps,
 * matches, hints, input, effects and drawing leave behind. Most tests build a TableBoardPlan with
 * level bytes, a script and extra element records, make a TableBoard from it, lay out figure kinds
 * as digit strings, and advance by a counted number of steps. Results are read from the table's
 * fields or from script counters that the board's event handlers raise. Steps are the clock here:
 * effects, idle time and fades are all measured in them, so the order of layout, idle reset and
 * stepping decides the expected numbers.
 */
#include "MiniGames/Match3Table/EMatch3.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Match3TableSupport.h"
#include "Framework/StringTableSupport.h"
#include "Game/HoGame.h"
#include "MiniGames/Match3Table/Match3Level.h"
#include "Scenes/HoParticleSystemInstance.h"

namespace {

using m3test::TableBoard;
using m3test::TableBoardPlan;


// A 6 x 5 board without spawners whose figures are placed by the test.
const char* kM3tPlainLevel = R"({"tables": [{"drop_side": 2, "grid": ["......", "......", "......", "......", "......"]}]})";

// The handlers turn board events into numbers a test can read. For a match, #first and #second
// hold the lengths of the two arrays handed over, so 0 means that side of the swap matched
// nothing. No handler sets #e_m3_return, so the board goes by its default answers.
const char* kM3tCounters = "fun e_m3_on_select %t %f {\n add #selects 1\n}\n"
                        "fun e_m3_on_diselect %t %f {\n add #diselects 1\n}\n"
                        "fun e_m3_on_drag %t %f %d {\n add #drags 1\n set #drag_dir %d\n}\n"
                        "fun e_m3_on_mix %t %a %b {\n add #mixes 1\n}\n"
                        "fun e_m3_on_match %t %a %b %swap {\n add #matches 1\n set #swap %swap\n"
                        " count_array #first %a\n count_array #second %b\n}\n"
                        "fun e_m3_on_drop %t %f {\n add #drops 1\n}\n"
                        "fun e_m3_on_drop_to_border %t %f {\n add #borders 1\n}\n"
                        "fun e_m3_on_idle_reset %t {\n add #idle_resets 1\n}\n"
                        "fun e_m3_on_arrow_needed %t {\n add #arrows 1\n}\n";

// Tests that need other answers from the script pass their own text, and an empty string gives a
// board without handlers. The level has no spawners, so an emptied field stays empty and a layout
// changes through moves alone.
TableBoardPlan m3tPlainPlan(const std::string& script = kM3tCounters)
{
    TableBoardPlan plan;
    plan.level = m3test::makeLevel(kM3tPlainLevel);
    plan.script = script;
    return plan;
}

TEST(EMatch3, TablesPrototypesAndTheTableArrayComeFromTheElements)
{
    TableBoardPlan plan;
    // The names are given in reverse so that the order of scene->tables has to come from sorting
    // or numbering, not from the order of the records.
    plan.tables = {"match3_02", "match3_01", "match3"};
    // The two records differ in their suffix: 07 is a number and takes slot 7, while x is none and
    // must not land in a slot.
    plan.extraRecords = {m3test::elementRecord("figure_07", 50, 50, -500, -100, 10),
                         m3test::elementRecord("figure_x", 50, 50, -500, -100, 10)};
    TableBoard board(plan);
    ASSERT_NE(board.scene, nullptr);
    ASSERT_EQ(board.scene->tables.size(), 3u);
    EXPECT_STREQ(board.scene->tables[0]->element->name, "match3");
    EXPECT_STREQ(board.scene->tables[1]->element->name, "match3_01");
    EXPECT_STREQ(board.scene->tables[2]->element->name, "match3_02");
    ASSERT_NE(board.scene->prototypes[7], nullptr);
    EXPECT_STREQ(board.scene->prototypes[7]->name, "figure_07");
    // Slots 5, 6 and 8 surround the filled one and 29 is the last, so a figure put one slot off,
    // or figure_x stored at the end, would show here.
    for (int slot : {5, 6, 8, 29})
        EXPECT_EQ(board.scene->prototypes[size_t(slot)], nullptr) << slot;

    EValue* array = board.scene->getProperty(gameStringTable().internString("table"));
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->asArray(), nullptr);
    ASSERT_EQ(array->asArray()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EValue* entry = (*array->asArray())[i];
        EXPECT_EQ(entry->type, vtFunction);
        // The array holds function values rather than elements, and a script passes one back to
        // name a table. The round trip through tableOf has to end at the table of the same index.
        EXPECT_EQ(board.scene->tableOf(entry), board.scene->tables[size_t(i)].get());
    }
    // Without a level file every table plays the default 9 x 9 board.
    for (auto& table : board.scene->tables) {
        EXPECT_EQ(table->columns, 9);
        EXPECT_TRUE(table->started);
    }
}

TEST(EMatch3, TheDefaultLevelFillsFromTheTopRowInFiveKinds)
{
    TableBoard board;
    ASSERT_NE(board.table, nullptr);
    ASSERT_TRUE(board.settle());
    // Counting after the board has settled covers every field, and the zero check below shows that
    // each of the five kinds is really drawn, not just that the numbers stay in range.
    int counts[5] = {};
    for (auto& field : board.table->fields) {
        ASSERT_NE(field->figure, nullptr);
        ASSERT_GE(field->figure->kindNumber, 0);
        ASSERT_LT(field->figure->kindNumber, 5);
        ++counts[field->figure->kindNumber];
    }
    for (int count : counts)
        EXPECT_GT(count, 0);
    // Only the top row's spawners (drop side 2) have made figures.
    EXPECT_TRUE(board.table->field(4, 0)->spawner->sides[2]);
    // Field (4, 8) has a spawner too, but its side 2 is off. With the drop going to side 2,
    // figures therefore enter at row 0 and fall through the rows below.
    EXPECT_FALSE(board.table->field(4, 8)->spawner->sides[2]);
}

TEST(EMatch3, ARefusedLevelFileGivesTheDefaultBoardAndALogLine)
{
    std::string bytes = m3test::makeLevel(kM3tPlainLevel);
    ASSERT_FALSE(bytes.empty());
    // One extra byte leaves the records intact but makes the file a byte longer than its size
    // field says. That alone must be enough to refuse the whole file: 9 columns appear instead of
    // the level's 6.
    bytes.push_back('\0');
    TableBoardPlan plan;
    plan.level = bytes;
    TableBoard board(plan);
    ASSERT_NE(board.table, nullptr);
    EXPECT_EQ(board.table->columns, 9);
    EXPECT_TRUE(board.fixture.logHas(
        "board.m3bin' is damaged: its size field differs from its length; the default level is played"));
}

// A header the file does not bear out: the records that are there are
// played, with a log line naming the file.
TEST(EMatch3, AHeaderBeyondTheFileKeepsItsRecordsWithALogLine)
{
    // Each case overwrites one 32-bit header field in a good file: offset 32 holds the number of
    // tables, offset 36 the growth step. Unlike a wrong file size, these values are corrected and
    // the level is still played.
    struct Case {
        size_t offset;
        int32_t value;
        const char* line;
    };
    for (const Case& c : {Case{32, 5,
                               "board.m3bin' is damaged: its header names 5 tables, 1 are in the file; those are "
                               "played"},
                          Case{36, 0, "board.m3bin' is damaged: its growth step 0 is taken as 10"},
                          Case{36, 1 << 30, "board.m3bin' is damaged: its growth step 1073741824 is taken as 1024"}}) {
        TableBoardPlan plan = m3tPlainPlan();
        ASSERT_FALSE(plan.level.empty());
        // The bytes sit in a string, so the value is copied in with memcpy instead of being
        // written through an int pointer, which would break the alignment and aliasing rules.
        std::memcpy(&plan.level[c.offset], &c.value, 4);
        TableBoard board(plan);
        ASSERT_NE(board.table, nullptr);
        EXPECT_EQ(board.table->columns, 6) << c.line;
        EXPECT_TRUE(board.fixture.logHas(c.line)) << c.line;
    }
}

// A record with fields out of range costs its own table those fields only:
// the other tables play their records, and the log names file and table.
TEST(EMatch3, ARecordOutOfRangeIsBoundedAtItsTablesSetUp)
{
    TableBoardPlan plan;
    plan.tables = {"match3", "match3_01", "match3_02"};
    // The first record is good and the other two are each wrong in their own way. The second
    // claims 25 columns though its rows are 4 characters wide, and its drop side 7 lies outside 0
    // to 3.
    plan.level = m3test::makeLevel(R"({"tables": [
      {"drop_side": 3, "grid": ["......", "......", "......", "......", "......"]},
      {"drop_side": 7, "columns": 25, "grid": ["S...", "....", "...."], "spawn_sides": [2]},
      {"drop_side": 1, "grid": ["0..", "..."]}]})");
    ASSERT_FALSE(plan.level.empty());
    // Table 3's first figure names slot 40.
    const int32_t slot = 40;
    // The offset passes the 48 bytes before the records and two whole records, then reaches into
    // the third. The level is patched after it was built so that the loader, not the builder,
    // meets the bad slot.
    std::memcpy(&plan.level[48 + 2 * NSMatch3::kTableRecordSize + 16 + 4], &slot, 4);
    TableBoard board(plan);
    ASSERT_EQ(board.scene->tables.size(), 3u);
    NSMatch3::ETable& first = *board.scene->tables[0];
    NSMatch3::ETable& second = *board.scene->tables[1];
    NSMatch3::ETable& third = *board.scene->tables[2];
    EXPECT_EQ(first.columns, 6) << "the file's own record, not the default";
    EXPECT_EQ(first.rows, 5);
    EXPECT_EQ(first.dropSide, 3);
    // 25 columns are cut to 20, while the 3 rows are in range and stay as they are.
    EXPECT_EQ(second.columns, 20);
    EXPECT_EQ(second.rows, 3);
    EXPECT_EQ(second.dropSide, 2) << "a drop side out of range gives a reset table's";
    ASSERT_NE(second.field(0, 0)->spawner, nullptr) << "the cells are read";
    EXPECT_TRUE(second.field(0, 0)->spawner->sides[2]);
    EXPECT_EQ(third.columns, 3);
    EXPECT_EQ(third.dropSide, 1);
    EXPECT_EQ(third.field(0, 0)->figure, nullptr) << "slot 40 places no figure";
    // The newline at the end of the expected text pins the end of the message, so a further
    // complaint about the same table would make this fail.
    EXPECT_TRUE(board.fixture.logHas(
        "board.m3bin' is damaged: its table 2 (played by \"match3_01\") is out of range: 25 x 3 fields taken as 20 "
        "x 3; drop side 7 taken as 2\n"));
    EXPECT_TRUE(board.fixture.logHas(
        "board.m3bin' is damaged: its table 3 (played by \"match3_02\") is out of range: 1 field(s) name a figure "
        "slot outside 0 to 29 and start empty\n"));
    // The undamaged table must not be mentioned. The closing quote in the pattern keeps it from
    // matching match3_01 or match3_02.
    EXPECT_FALSE(board.fixture.logHas("(played by \"match3\")"));
}

TEST(EMatch3, ASwapWithoutAMatchGoesThereAndBack)
{
    TableBoard board(m3tPlainPlan());
    ASSERT_NE(board.table, nullptr);
    // The kind at column c and row r is (c + r) % 5, so neighbours always differ. Swapping (0, 0)
    // with (1, 0) puts two 1s on top of each other in column 0, one short of a line.
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(3);
    board.clickField(0, 0);
    EXPECT_EQ(board.number("#selects"), 1.0f);
    EXPECT_EQ(board.table->selectedField, board.table->field(0, 0));
    // A click on a neighbour of the selected field counts as a drag towards it, which is why
    // #drags and #drag_dir are set without any pointer movement.
    board.clickField(1, 0);
    EXPECT_EQ(board.number("#drags"), 1.0f);
    EXPECT_EQ(board.number("#drag_dir"), 1.0f) << "right";
    EXPECT_EQ(board.number("#mixes"), 0.0f) << "no match in sight";
    // The kinds change places as soon as the swap starts, before it has been judged. The way back
    // comes later, once the match handler has been asked.
    EXPECT_EQ(board.kindAt(0, 0), 1) << "the figures moved";
    EXPECT_EQ(board.number("#diselects"), 1.0f);
    ASSERT_TRUE(board.settle());
    // The match handler runs for a failed swap as well, with #swap at 1 and both arrays empty.
    // That call gives a script its chance to keep the swap.
    EXPECT_EQ(board.number("#matches"), 1.0f);
    EXPECT_EQ(board.number("#swap"), 1.0f);
    EXPECT_EQ(board.number("#first"), 0.0f);
    EXPECT_EQ(board.number("#second"), 0.0f);
    EXPECT_EQ(board.kindAt(0, 0), 0) << "and moved back";
    EXPECT_EQ(board.kindAt(1, 0), 1);
}

TEST(EMatch3, AFalseMatchAnswerKeepsTheSwappedFigures)
{
    // The script defines the match handler a second time after the counting one. Its answer of 0
    // has to be the one that counts, and it stops the swap from being undone.
    TableBoard board(m3tPlainPlan(std::string(kM3tCounters) + "fun e_m3_on_match %t %a %b %s {\n set #e_m3_return 0\n}\n"));
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(3);
    board.clickField(0, 0);
    board.clickField(1, 0);
    ASSERT_TRUE(board.settle());
    EXPECT_EQ(board.kindAt(0, 0), 1);
    EXPECT_EQ(board.kindAt(1, 0), 0);
}

TEST(EMatch3, AMatchingSwapImplodesTheLineAndNothingRefillsWithoutSpawners)
{
    TableBoard board(m3tPlainPlan());
    // Swapping the 0 of (2,1) up into row 0 makes 0 0 0 there.
    board.layout({"001234", "120401", "234012", "340123", "401234"});
    board.steps(3);
    // The click order matters: the selected figure is the 0 from row 1, and the field clicked
    // second is where it arrives. The match array for that field is the first one, so #first is 3
    // and #second is 0.
    board.clickField(2, 1);
    board.clickField(2, 0);
    EXPECT_EQ(board.number("#mixes"), 1.0f);
    board.steps(20);
    EXPECT_EQ(board.number("#matches"), 1.0f);
    EXPECT_EQ(board.number("#first"), 3.0f) << "the line at the field the 0 came to";
    EXPECT_EQ(board.number("#second"), 0.0f) << "the 1 that went down matches nothing";
    // The implode takes 100 steps; then the three go, and nothing refills.
    EXPECT_NE(board.table->field(0, 0)->findEffect(NSMatch3::EEffect::kImplode), nullptr);
    // Together with the 20 steps before, this outlasts the 100 steps of the implode. The line lies
    // in the top row with nothing above it, so the three holes stay where they are instead of
    // being filled by falling figures.
    board.steps(110);
    int empty = 0;
    for (auto& field : board.table->fields)
        empty += field->figure == nullptr ? 1 : 0;
    EXPECT_EQ(empty, 3);
    EXPECT_EQ(board.table->field(2, 0)->figure, nullptr);
}

TEST(EMatch3, AMatchOfFiveMergesIntoTheFirstField)
{
    TableBoard board(m3tPlainPlan());
    // Row 0 reads 0 0 1 0 0 4. Bringing up the 0 from (2, 1) closes the gap and makes five in a
    // row, with the 1 going down to a place where it matches nothing.
    board.layout({"001004", "120421", "234012", "340123", "401234"});
    board.steps(3);
    board.clickField(2, 1);
    board.clickField(2, 0);
    // Stepping one at a time stops at the step where the merge appears, so the counts of 15 and 25
    // below run from its start. The limit of 20 keeps a board that never merges from looping for
    // good.
    for (int i = 0; i < 20 && board.table->field(2, 0)->findEffect(NSMatch3::EEffect::kMatch4) == nullptr; ++i)
        board.steps(1);
    ASSERT_NE(board.table->field(2, 0)->findEffect(NSMatch3::EEffect::kMatch4), nullptr);
    EXPECT_EQ(board.number("#first"), 5.0f);
    board.steps(15);
    // The slide is an offset of the field from its resting place. At 15 steps field (0, 0) must be
    // well on its way, while its figure is still there.
    EXPECT_GT(std::fabs(board.table->field(0, 0)->offsetX), 10.0f) << "the others slide towards the first";
    board.steps(25);
    EXPECT_NE(board.table->field(2, 0)->findEffect(NSMatch3::EEffect::kImplode), nullptr) << "the first field implodes next";
    // After 40 steps the merged figures are gone, but the one at (2, 0), where the swap arrived,
    // is kept until its own implode has run.
    EXPECT_EQ(board.table->field(0, 0)->figure, nullptr);
    EXPECT_EQ(board.table->field(4, 0)->figure, nullptr);
    EXPECT_NE(board.table->field(2, 0)->figure, nullptr);
}

TEST(EMatch3, AnUnselectableAnswerKeepsTheSelectionEmpty)
{
    TableBoard board(m3tPlainPlan("fun e_m3_on_select %t %f {\n set #e_m3_return 0\n}\n"));
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(3);
    board.clickField(2, 2);
    EXPECT_EQ(board.table->selectedField, nullptr);
}

TEST(EMatch3, TheDropSideComesFromTheValueAsARemainderOfFour)
{
    TableBoard board(m3tPlainPlan());
    struct Case {
        float value;
        int side;
    };
    // A negative side is taken as side 0; a side that is no number as 2.
    for (const Case& c : {Case{6.0f, 2}, Case{1.7f, 1}, Case{3.0f, 3}, Case{-1.0f, 0}, Case{-6.0f, 0}, Case{7.0f, 3}}) {
        board.table->value("drop_side")->setNumber(c.value);
        board.steps(1);
        EXPECT_EQ(board.table->dropSide, c.side) << c.value;
        EXPECT_GE(board.table->dropSide, 0);
    }
    // Clearing leaves a value that is not a number, which differs from setting 0: zero would be
    // the valid side 0.
    board.table->value("drop_side")->clear();
    board.steps(1);
    EXPECT_EQ(board.table->dropSide, 2);
}

TEST(EMatch3, ZeroHintPeriodsFallBackToTheirDefaults)
{
    TableBoard board(m3tPlainPlan());
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    // Zero is a number, so the fallback for an unset value does not cover it and each period needs
    // its own check. The 600 steps must be enough for the arrow handler to be called with the
    // default period.
    board.table->value("hint_time")->setNumber(0.0f);
    board.table->value("hint_down_arrow_time")->setNumber(0.0f);
    board.table->value("hint_duration")->setNumber(0.0f);
    board.steps(600);
    EXPECT_GE(board.number("#arrows"), 1.0f);
}

TEST(EMatch3, AStuckBoardShufflesAfterAHundredIdleSteps)
{
    TableBoard board(m3tPlainPlan());
    // No swap anywhere makes three in a row.
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(2);
    // The steps before have already counted as idle, so the counter is put back to 0 to make the
    // hundredth idle step fall inside the 101 that follow.
    board.table->idle = 0;
    std::string before;
    for (auto& field : board.table->fields)
        before += char('0' + field->figure->kindNumber);
    board.steps(101);
    std::string after;
    for (auto& field : board.table->fields)
        after += char('0' + (field->figure != nullptr ? field->figure->kindNumber : 9));
    EXPECT_NE(before, after);
    // Without a reset by the shuffle the counter would stand at exactly 101 now.
    EXPECT_LT(board.table->idle, 101);
}

TEST(EMatch3, TheHintArrowFadesInAfterTheHintTime)
{
    TableBoard board(m3tPlainPlan());
    // This layout contains a move, the 0 at (2, 1) going up. A board without one would shuffle
    // after 100 idle steps and never reach the hint time.
    board.layout({"001234", "120401", "234012", "340123", "401234"});
    board.steps(2);
    board.table->idle = 0;
    // The default hint time is 1000 steps. At 999 the marker is still below the first fade-in
    // value, and the single step after it brings 0.1.
    board.steps(999);
    ASSERT_NE(board.table->hintMarker, nullptr);
    EXPECT_LT(board.table->hintMarker->element.a.numberOr(1.0f), 0.1f);
    board.steps(1);
    EXPECT_NEAR(board.table->hintMarker->element.a.numberOr(0.0f), 0.1f, 1e-5f);
    board.steps(9);
    EXPECT_NEAR(board.table->hintMarker->element.a.numberOr(0.0f), 1.0f, 1e-5f);
    // That is idle step 1109. Each fading step keeps nine tenths of the alpha, so a value below
    // 0.5 takes at least seven of them (0.9 to the seventh is about 0.48).
    board.steps(100);
    EXPECT_LT(board.table->hintMarker->element.a.numberOr(1.0f), 0.5f);
}

// The arrow of a hint time of 200 and a duration of 30: shown at idle step
// 200 with alpha 0.1, 0.1 more each step up to 1, fading by a tenth a step
// from step 30 of the period, shown again at 400.
TEST(EMatch3, TheHintArrowFadesByItsTimeAndDuration)
{
    TableBoard board(m3tPlainPlan());
    board.layout({"001234", "120401", "234012", "340123", "401234"});
    board.table->value("hint_time")->setNumber(200.0f);
    board.table->value("hint_duration")->setNumber(30.0f);
    board.steps(2);
    board.table->idle = 0;
    ASSERT_NE(board.table->hintMarker, nullptr);
    // The reference stays on the marker's own alpha, so every case reads the value as it is after
    // its steps.
    const EValue& alpha = board.table->hintMarker->element.a;
    struct Case {
        int idle;
        float alpha;
    };
    // The idle steps must rise from case to case, because the loop can only step forward by the
    // difference. Steps 229 and 230 lie on either side of the fade's start at 200 + 30, and 231
    // shows that it multiplies: 0.9 * 0.9 = 0.81.
    for (const Case& c : {Case{200, 0.1f}, Case{201, 0.2f}, Case{209, 1.0f}, Case{229, 1.0f}, Case{230, 0.9f},
                          Case{231, 0.81f}, Case{400, 0.1f}, Case{409, 1.0f}}) {
        board.steps(c.idle - board.table->idle);
        // Anything that resets the idle counter on the way would make the alpha below belong to
        // another step, so the count is checked first.
        ASSERT_EQ(board.table->idle, c.idle);
        EXPECT_NEAR(alpha.numberOr(-1.0f), c.alpha, 1e-5f) << "idle step " << c.idle;
    }
}

// Input is read unless "disable_input" rounds to 1.
TEST(EMatch3, DisabledInputLeavesTheBoardAlone)
{
    TableBoard board(m3tPlainPlan());
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(3);
    NSMatch3::EField* target = board.table->field(2, 2);
    float x = 0.0f;
    float y = 0.0f;
    target->pointToScene(x, y);
    board.content->clickState().setPointer(x, y);
    struct Case {
        bool set;
        float value;
        bool selects;
    };
    // 0.6 and 1.4 both round to 1 and block the input. 2.0 does not, so the test is for equality
    // with 1 and not for any value other than zero.
    for (const Case& c : {Case{false, 0.0f, true}, Case{true, 0.0f, true}, Case{true, 1.0f, false},
                          Case{true, 0.6f, false}, Case{true, 1.4f, false}, Case{true, 2.0f, true}}) {
        if (c.set)
            board.table->value("disable_input")->setNumber(c.value);
        else
            board.table->value("disable_input")->clear();
        // The selection is emptied before each case. Otherwise a field left selected by the case
        // before would pass for a fresh selection, or the new click would let it go.
        board.table->selectedField = nullptr;
        board.table->selectedFigure = nullptr;
        // The button is held for one step and then released for one, so each case is a complete
        // click and the next one starts with the button up.
        board.fixture.core->buttonsDown()[0] = 1;
        board.steps(1);
        board.fixture.core->buttonsDown()[0] = 0;
        board.steps(1);
        EXPECT_EQ(board.table->selectedField == target, c.selects) << (c.set ? c.value : -1.0f);
    }
}

// A press drags once the pointer has moved "required_distance" (20 when not
// a number) from where it went down, along the larger of the two movements.
TEST(EMatch3, ADragNeedsTheRequiredDistance)
{
    // The cases sit just below and exactly at the limit, so the distance itself already drags. In
    // the last one neither movement reaches 20, but the straight line is about 21.2. Both
    // movements are equally large there, and the sideways one wins with direction 3, to the left.
    struct Case {
        const char* what;
        float required; // < 0: not set
        float dx, dy;
        float drags;
        float direction;
    } cases[] = {
        {"19 of 20", -1.0f, 19.0f, 0.0f, 0.0f, 0.0f},     {"20 of 20", -1.0f, 20.0f, 0.0f, 1.0f, 1.0f},
        {"49 of 50", 50.0f, 0.0f, -49.0f, 0.0f, 0.0f},    {"50 of 50, upwards", 50.0f, 0.0f, -50.0f, 1.0f, 0.0f},
        {"15 and 15 make 21", -1.0f, -15.0f, 15.0f, 1.0f, 3.0f},
    };
    for (const Case& c : cases) {
        // A new board for each case starts the counters at 0 and leaves no selection or
        // half-finished swap from the case before.
        TableBoard board(m3tPlainPlan());
        board.layout({"012340", "123401", "234012", "340123", "401234"});
        board.steps(3);
        if (c.required >= 0.0f)
            board.table->value("required_distance")->setNumber(c.required);
        // The centre of field (2, 2) in the table's space.
        const float x = 2.5f * 75.0f;
        // Five rows share the 450 units of height, so a row is 90 high and the press lands at
        // (187.5, 225).
        const float y = 2.5f * 90.0f;
        board.table->pointerAt(x, y, true, true);
        ASSERT_EQ(board.table->selectedField, board.table->field(2, 2)) << c.what;
        // The first call pressed on the field, this one moves with the button still held, and the
        // next one releases it at the same place. The distance is measured from the press.
        board.table->pointerAt(x + c.dx, y + c.dy, true, true);
        board.table->pointerAt(x + c.dx, y + c.dy, true, false);
        EXPECT_EQ(board.number("#drags"), c.drags) << c.what;
        // Without a drag the handler never sets the direction, so there is nothing to compare.
        if (c.drags > 0.0f) {
            EXPECT_EQ(board.number("#drag_dir"), c.direction) << c.what;
        }
    }
}

// A field that lands again while it still bounces ends the first bounce
// (its scale back to 1) and bounces anew.
TEST(EMatch3, ASecondLandingRestartsTheBounce)
{
    TableBoard board(m3tPlainPlan());
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(3);
    NSMatch3::EField* field = board.table->field(2, 2);
    // Setting the state by hand stands in for a fall. The next step turns it into a bounce whose
    // counter starts at 0, so ten more steps bring it to 10.
    field->state = NSMatch3::EField::kLanded;
    board.steps(1);
    NSMatch3::EEffect* first = field->findEffect(NSMatch3::EEffect::kBounce);
    ASSERT_NE(first, nullptr);
    board.steps(10);
    EXPECT_EQ(first->counter, 10u);
    EXPECT_FALSE(first->finished);
    field->state = NSMatch3::EField::kLanded;
    board.steps(1);
    // The ended bounce stays in the field's list until the following step, so this pointer can
    // still be read here. After that step it must not be used again.
    EXPECT_TRUE(first->finished);
    EXPECT_EQ(field->scaleX, 1.0f);
    // Both bounces are in the list at this moment, and the search has to pass over the finished
    // one.
    NSMatch3::EEffect* second = field->findEffect(NSMatch3::EEffect::kBounce);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->counter, 0u);
    board.steps(1);
    ASSERT_EQ(field->effects.size(), 1u) << "the ended bounce is gone";
    EXPECT_EQ(field->effects[0], second);
    // With the step above this makes 100 since the second landing. The bounce is still running at
    // 100 and ends on the next step.
    board.steps(99);
    EXPECT_FALSE(second->finished) << "a full 100 steps from the second landing";
    board.steps(1);
    EXPECT_TRUE(second->finished);
}

TEST(EMatch3, TheFillQueryOfATallEmptyColumnIsAskedOncePerField)
{
    // A 20 x 12 board without spawners: nothing can fill it, and asking
    // about its fields must not branch up every column three ways (3^11
    // answers for a field of the last row).
    std::string grid = R"({"tables": [{"drop_side": 2, "grid": [)";
    for (int r = 0; r < 12; ++r)
        grid += std::string(r ? "," : "") + "\"....................\"";
    grid += "]}]}";
    TableBoardPlan plan;
    plan.level = m3test::makeLevel(grid);
    TableBoard board(plan);
    ASSERT_EQ(board.table->rows, 12);
    // Setting up the board may already have asked, so the counter is cleared to measure a single
    // step.
    board.table->fillQueries = 0;
    board.steps(1);
    EXPECT_GT(board.table->fillQueries, 0);
    // The board has 20 * 12 = 240 fields, so the limit is four questions a field, 960 in all.
    // Branching three ways would need 177147 for one field of the last row. The check above it
    // makes sure that the counter works at all.
    EXPECT_LE(board.table->fillQueries, 4 * 240);
}

TEST(EMatch3, FiguresTakeTheirPrototypesTracksAndParticles)
{
    TableBoardPlan plan = m3tPlainPlan("");
    // The standard figures take slots 0 to 2, which leaves 3 and 4 free for the two records below.
    plan.figures = 3;
    // Prototype 3 fades out over one second and moves 40 to the right;
    // prototype 4 is an emitter.
    plan.extraRecords.push_back("O figure_03\nW 50\nH 50\nX 2\nK 0 -300\nK 100 -260\nY 1\nK 0 -100\nZ 1\nK 0 10\n"
                                "B 2\nK 0 1\nK 100 0\n");
    plan.extraRecords.push_back("O figure_04:m3spark.particles\nW 50\nH 50\nX 1\nK 0 -400\nY 1\nK 0 -100\n");
    plan.extraFiles["data/particles/m3spark.particles"] = "E 100\nL 1\n";
    TableBoard board(plan);
    ASSERT_NE(board.table, nullptr);
    ASSERT_EQ(board.table->prototypes.size(), 30u);
    board.layout({"340"});
    NSMatch3::EFigure* fading = board.table->field(0, 0)->figure;
    NSMatch3::EFigure* sparkling = board.table->field(1, 0)->figure;
    NSMatch3::EFigure* plain = board.table->field(2, 0)->figure;
    ASSERT_TRUE(fading != nullptr && sparkling != nullptr && plain != nullptr);

    ASSERT_NE(board.table->prototypes[3]->animations, nullptr);
    // The x and the B lines have two keys each and become tracks. The y and z lines have one key,
    // a fixed value, and need none.
    EXPECT_EQ(board.table->prototypes[3]->animations->size(), 2u);
    EXPECT_EQ(fading->animations, board.table->prototypes[3]->animations) << "copies share the tracks";
    EXPECT_EQ(plain->animations, nullptr);
    // The time is set to the middle of the 0 to 100 track, where alpha is near 0.5 and the figure
    // has moved about 20.
    fading->element.currentTime = 50.0f;
    board.steps(1);
    const float alpha = fading->element.a.numberOr(-1.0f);
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 1.0f);
    // Both tracks run over the same time, so the expected x is worked out from the alpha that was
    // read and does not depend on how far the step moved the clock. The prototype's own x of -300
    // must not show up in it.
    EXPECT_NEAR(fading->element.x.numberOr(-1.0f), 40.0f * (1.0f - alpha), 1.0f)
        << "the x track moves the figure from where its field shows it";

    ASSERT_TRUE(board.table->prototypes[4]->element.hasParticles);
    EXPECT_TRUE(sparkling->element.hasParticles);
    EXPECT_NE(sparkling->element.particles, nullptr);
    // Tracks are shared between copies but particle instances are not, because each figure emits
    // at its own place.
    EXPECT_NE(sparkling->element.particles, board.table->prototypes[4]->element.particles);
    EXPECT_EQ(plain->element.particles, nullptr);
    ASSERT_NE(sparkling->field, nullptr);
    // Releasing recycles the figure and does not delete it, so the pointer can still be read
    // afterwards.
    board.table->releaseFigureOf(sparkling->field);
    EXPECT_EQ(sparkling->element.particles, nullptr) << "a recycled figure gives its instance back";
}

TEST(EMatch3, ASubFigureNamedByAScriptStaysItsElementAfterTheValueIsWritten)
{
    TableBoardPlan plan = m3tPlainPlan("");
    plan.figures = 1;
    // The P line makes the element a child of figure_00, and figures made from that prototype
    // carry a copy of it as a sub-figure.
    plan.extraRecords.push_back("O m3t_shine\nP figure_00\nW 10\nH 10\n");
    TableBoard board(plan);
    ASSERT_NE(board.table, nullptr);
    board.layout({"0"});
    NSMatch3::EFigure* figure = board.table->field(0, 0)->figure;
    ASSERT_NE(figure, nullptr);
    ASSERT_EQ(figure->subFigures.size(), 1u);
    ESceneElement* shine = &figure->subFigures[0]->element;
    const char* shineName = testsupport::intern("m3t_shine");

    // The value handed out is a separate slot that refers to the element. A script may overwrite
    // it, and the next lookup has to refer to the element afresh.
    EValue* slot = figure->element.getProperty(shineName);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->type, vtElement);
    EXPECT_EQ(slot->payload.object, shine);
    // A script's assignment to the name writes the slot it was handed.
    slot->setNumber(5.0f);
    EXPECT_EQ(shine->selfValue.type, vtElement) << "the element's own value is not the slot";
    EXPECT_EQ(shine->selfValue.payload.object, shine);
    EValue* again = figure->element.getProperty(shineName);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->payload.object, shine) << "named again, the sub-figure's element is there";
}

// Records the game's clip while an element draws.
struct ClipProbe : ESceneElementRenderHook {
    bool beforeDraw(ESceneElement*, float) override
    {
        HoGame* game = HoGame::instance();
        clipped = game != nullptr && game->isClipEnabled();
        if (clipped)
            game->getClip(rect[0], rect[1], rect[2], rect[3]);
        ++draws;
        // Returning true lets the element go on drawing.
        return true;
    }
    bool clipped = false;
    int rect[4] = {0, 0, 0, 0};
    int draws = 0;
};

TEST(EMatch3, AnEnteringFigureIsDrawnInsideItsField)
{
    TableBoard board;
    ASSERT_NE(board.table, nullptr);
    ASSERT_NE(HoGame::instance(), nullptr);
    board.steps(1);
    // The spawner of field (4, 0) made a figure that comes in from above.
    NSMatch3::EField* field = board.table->field(4, 0);
    ASSERT_NE(field->figure, nullptr);
    ASSERT_TRUE(field->clip);
    // The probe is a local object and the figure holds a bare pointer to it, so the hook has to be
    // taken off before the test ends.
    ClipProbe probe;
    field->figure->element.renderHooks = &probe;
    field->figure->draw(1.0f);
    EXPECT_EQ(probe.draws, 1);
    EXPECT_TRUE(probe.clipped);
    // The 450 x 450 table at (512, 384) in nine columns of 50.
    EXPECT_EQ(probe.rect[0], 487);
    EXPECT_EQ(probe.rect[1], 159);
    // The last two numbers are the right and bottom edges, not a size. The left edge is 512 - 225
    // + 4 * 50 = 487 and the right one 50 further; the top is 384 - 225 = 159.
    EXPECT_EQ(probe.rect[2], 537);
    EXPECT_EQ(probe.rect[3], 209);
    EXPECT_FALSE(HoGame::instance()->isClipEnabled()) << "the clip is put back after the figure";
    // Landed, the figure draws uncut.
    field->figure->element.renderHooks = nullptr;
    // The board fills through the top row, so the first figure may fall on to a lower field. The
    // hook came off before that, and the field's figure is looked up again afterwards.
    ASSERT_TRUE(board.settle());
    ASSERT_FALSE(field->clip);
    field->figure->element.renderHooks = &probe;
    field->figure->draw(1.0f);
    field->figure->element.renderHooks = nullptr;
    EXPECT_EQ(probe.draws, 2);
    EXPECT_FALSE(probe.clipped);
}

TEST(EMatch3, TheSelectionMarkerStandsOnTheSelectedField)
{
    TableBoard board(m3tPlainPlan());
    ASSERT_NE(board.table, nullptr);
    board.layout({"012340", "123401", "234012", "340123", "401234"});
    board.steps(2);
    NSMatch3::EFigure* marker = board.table->selectionMarker;
    ASSERT_NE(marker, nullptr);
    board.clickField(2, 3);
    ASSERT_EQ(board.table->selectedField, board.table->field(2, 3));
    // The marker is placed during a step, so one more is needed after the selection before its
    // position can be read.
    board.steps(1);
    EXPECT_TRUE(marker->element.visible);
    // The 450 x 450 table at (512, 384) in six columns of 75 and five rows
    // of 90: the field's centre (lifted a little while the pointer hovers
    // over it).
    EXPECT_NEAR(marker->element.absolute.x.numberOr(0.0f), 512.0f - 225.0f + 2.5f * 75.0f, 0.5f);
    // For column 2 and row 3 the centre is (474.5, 474). The wider tolerance in y leaves room for
    // the hover lift, which does not move the marker sideways.
    EXPECT_NEAR(marker->element.absolute.y.numberOr(0.0f), 384.0f - 225.0f + 3.5f * 90.0f, 5.0f);
}

} // namespace
