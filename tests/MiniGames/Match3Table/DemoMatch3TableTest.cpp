// The demo's token board played end to end through the headless player:
// reached from the library's tile box, a token selected with a click, then
// a hinted swap dragged with the pointer until it matches, and the way back
// to the library.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Content/HoContent.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::HeadlessPlayer;

namespace {

// The centre of a field on the screen.
void fieldCentre(const NSMatch3::EField* field, float& x, float& y)
{
    x = 0.0f;
    y = 0.0f;
    field->pointToScene(x, y);
}

bool boardQuiet(const NSMatch3::ETable* table)
{
    for (const auto& field : table->fields)
        if (field->state != 0 || field->busy() || (field->exists && field->figure == nullptr))
            return false;
    return table->releaseList.empty();
}

// Fields that stand in a line of three or more tokens of one kind.
int standingInLines(const NSMatch3::ETable* table)
{
    int count = 0;
    auto kindAt = [table](int c, int r) {
        const NSMatch3::EField* field = table->field(c, r);
        return field != nullptr && field->exists && field->figure != nullptr ? field->figure->kindNumber : -1;
    };
    for (int r = 0; r < table->rows; ++r)
        for (int c = 0; c < table->columns; ++c) {
            const int kind = kindAt(c, r);
            if (kind < 0)
                continue;
            const bool across = kindAt(c - 1, r) == kind && kindAt(c + 1, r) == kind;
            const bool down = kindAt(c, r - 1) == kind && kindAt(c, r + 1) == kind;
            count += across || down ? 1 : 0;
        }
    return count;
}

TEST(DemoMatch3Table, TheTokenBoardIsPlayedWithThePointer)
{
    HeadlessPlayer player;
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(demogame::openFromLibrary(player, "tile_box"));
    ASSERT_EQ(player.currentSceneName(), "gem_table");
    auto* scene = dynamic_cast<NSMatch3::EMatch3*>(player.currentScene());
    ASSERT_NE(scene, nullptr) << "templates.cfg makes the board a table match-3 scene";
    ASSERT_EQ(scene->tables.size(), 1u);
    NSMatch3::ETable* table = scene->tables[0].get();
    EXPECT_EQ(table->columns, 8);
    EXPECT_EQ(table->rows, 8);
    EXPECT_FALSE(table->field(0, 7)->exists) << "the level's bottom corners are no fields";
    ASSERT_TRUE(player.runUntil([&] { return boardQuiet(table); }, 1500));
    EXPECT_EQ(standingInLines(table), 0) << "lines that form by themselves leave the board";

    // A click selects a token.
    float x = 0.0f;
    float y = 0.0f;
    fieldCentre(table->field(3, 3), x, y);
    ASSERT_TRUE(player.click(x, y));
    EXPECT_EQ(player.number("#selections"), 1.0f);
    EXPECT_EQ(table->selectedField, table->field(3, 3));
    ASSERT_TRUE(player.click(x, y));
    EXPECT_EQ(table->selectedField, nullptr) << "a second click on it lets it go";

    // A swap the hint search finds, dragged from one field to the other.
    table->searchHints();
    ASSERT_FALSE(NSMatch3::ETable::hints().empty()) << "the shuffle leaves a move";
    const NSMatch3::ETable::EHint hint = NSMatch3::ETable::hints().front();
    float toX = 0.0f;
    float toY = 0.0f;
    fieldCentre(hint.field, x, y);
    fieldCentre(hint.other, toX, toY);
    player.movePointer(x, y);
    ASSERT_TRUE(player.frame());
    player.pressButton();
    ASSERT_TRUE(player.frames(2));
    player.movePointer((x + toX) / 2.0f, (y + toY) / 2.0f);
    ASSERT_TRUE(player.frames(2));
    player.movePointer(toX, toY);
    ASSERT_TRUE(player.frames(2));
    player.releaseButton();
    ASSERT_TRUE(player.runUntil([&] { return player.number("#swaps_matched") >= 1.0f; }, 300));
    EXPECT_GE(player.number("#tokens_matched"), 3.0f);
    ASSERT_TRUE(player.runUntil([&] { return boardQuiet(table); }, 1500));
    for (const auto& field : table->fields) {
        if (field->exists) {
            EXPECT_NE(field->figure, nullptr) << "the board refills";
        }
    }
    EXPECT_EQ(standingInLines(table), 0);
    demogame::expectNoScriptErrors(player);

    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
}

} // namespace
