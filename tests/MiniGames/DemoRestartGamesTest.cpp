// The demo's games after a restart: a first session walks into the library,
// plays a move on the gem board and walks back to the hall (entering a room
// saves the game); a new engine takes that saved game up over the same state
// and opens every game and scene kind of the demo, each with its board or
// level there and a move or a click answered.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Framework/EValue.h"
#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"
#include "MiniGames/Credits/ESceneCredits.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "MiniGames/Iho/HoInventoryIhoItem.h"
#include "MiniGames/Iho/HoSceneIho.h"
#include "MiniGames/Mahjong/HoMahjongBoard.h"
#include "MiniGames/Mahjong/HoSceneMahjong.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"
#include "MiniGames/StrategyGuide/HoSceneStrategyGuide.h"
#include "MiniGames/Untangle/HoSceneUntangle.h"
#include "MiniGames/Zuma/HoSceneZuma.h"
#include "Saves/HoProfileFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::HeadlessPlayer;

namespace {

using demogame::RestartedDemo;

// Names the two neighbouring cells of a swap as grid positions. A default-made value holds -1 in
// all four, which stands for "no swap found", so a caller tests col before it uses the rest.
struct RestartGemSwap {
    int col = -1, row = -1, toCol = -1, toRow = -1;
};

// A swap of neighbours on the gem board that lines up three or more.
RestartGemSwap matchingGemSwap(HoScenesMatch3& board)
{
    // Pairs each cell with its right and its lower neighbour only: the left and upper pairs were
    // already tried from the other cell. The first fitting swap in row order is returned.
    for (int row = 0; row < board.rows(); ++row)
        for (int col = 0; col < board.cols(); ++col)
            for (auto [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}}) {
                // A neighbour position may lie past the last column or row, so both pointers are
                // tested before anything is read from them.
                HoScenesMatch3::Cell* a = board.cellAt(col, row);
                HoScenesMatch3::Cell* b = board.cellAt(col + dc, row + dr);
                if (a == nullptr || b == nullptr || !a->occupied || !b->occupied)
                    continue;
                // Tries each figure at the other's place without moving anything on the board. One
                // fitting side is enough, and a result of 0 counts as a match, so the test is for
                // >= 0 and not for a true value.
                if (board.matchPattern(a->figure, b->col, b->row) >= 0 ||
                    board.matchPattern(b->figure, a->col, a->row) >= 0)
                    return {col, row, col + dc, row + dr};
            }
    // No swap lines anything up: the -1 defaults go back, and playTheGemBoard stops at its check
    // of swap.col.
    return {};
}

// Drags with the pointer from one point to another in a few steps.
bool dragAfterRestart(HeadlessPlayer& player, float fromX, float fromY, float toX, float toY)
{
    // The pointer must stand on the piece before the button goes down, since pressButton takes no
    // position. The frames between the calls let the game see the move, the press and the release
    // one after another.
    player.movePointer(fromX, fromY);
    if (!player.frames(2))
        return false;
    player.pressButton();
    if (!player.frames(2))
        return false;
    // Goes a quarter of the way per step, so the last step lands exactly on the target. From x 313
    // to 420 the pointer passes 339.75, 366.5 and 393.25 and ends at 420.
    for (int step = 1; step <= 4; ++step) {
        player.movePointer(fromX + (toX - fromX) * float(step) / 4.0f, fromY + (toY - fromY) * float(step) / 4.0f);
        if (!player.frames(2))
            return false;
    }
    // The release comes at the target, after frames in which the pointer already stood there. The
    // result tells that the frames ran, not that the game accepted the move; callers check that
    // through the game's own numbers.
    player.releaseButton();
    return player.frames(2);
}

// The gem board, entered: it reads its level, all 64 gems stand on it and
// show on the screen, and a swap that lines up three clears gems and counts
// as a move.
void playTheGemBoard(HeadlessPlayer& player)
{
    // Also tells whether the caller really stands in the game. A failed ASSERT leaves only this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(player.currentSceneName(), "match3_gems");
    auto* board = dynamic_cast<HoScenesMatch3*>(player.scene("match3_gems"));
    ASSERT_NE(board, nullptr);
    // When the board does not get ready in the limit, the log's lines about the level go into the
    // failure message, so that the reason shows in the test's output.
    if (!player.runUntil([&] { return board->ready; }, 100)) {
        std::string lines;
        for (const std::string& line : player.logLines("cannot read its level"))
            lines += "\n" + line;
        FAIL() << "the board never read its level" << lines;
    }
    // Waits for the board to come to rest: a gem still moving does not count, and the figure is
    // looked at only in an occupied cell. Searching for a swap or sampling pixels earlier would
    // meet a half-filled board.
    ASSERT_TRUE(player.runUntil(
        [&] {
            int gems = 0;
            for (const HoScenesMatch3::Cell& cell : board->cells)
                gems += cell.occupied && !cell.figure->moving ? 1 : 0;
            return gems == 64;
        },
        600));
    player.movePointer(980.0f, 700.0f);
    ASSERT_TRUE(player.frames(2));
    // The centre of nearly every cell shows a gem, not the board's dark blue.
    const testsupport::PlayerPicture picture = player.picture();
    ASSERT_FALSE(picture.empty());
    int shown = 0;
    for (const HoScenesMatch3::Cell& cell : board->cells) {
        // The picture is sampled at whole pixels, and the colour is unpacked with red in bits 16
        // to 23, green in 8 to 15 and blue in 0 to 7.
        const uint32_t pixel = picture.at(int(cell.centreX), int(cell.centreY));
        const int red = int((pixel >> 16) & 0xFF), green = int((pixel >> 8) & 0xFF), blue = int(pixel & 0xFF);
        // A pixel counts as bare board when its blue is below 110 and more than 20 above both red
        // and green. (20, 30, 80) is board and adds 0; (200, 30, 60) is a gem and adds 1.
        shown += blue < 110 && blue > red + 20 && blue > green + 20 ? 0 : 1;
    }
    // Asks for three quarters of the 64 cells, which leaves room for gems whose centre pixel
    // itself passes for the board's blue.
    EXPECT_GE(shown, 48) << "cells whose centre shows a gem";

    // Searched for at run time, so the test does not depend on which gems the board was filled
    // with.
    const RestartGemSwap swap = matchingGemSwap(*board);
    ASSERT_GE(swap.col, 0);
    // Both counters are read before the move and compared as differences, because they carry over
    // from a saved game. After the first session's move the second one starts at 1 and expects 2.
    const float moves = player.number("#gem_moves");
    const float cleared = player.number("#gems_cleared");
    // Neither pointer can be null here: matchingGemSwap returns only positions whose cells it has
    // tested.
    const HoScenesMatch3::Cell* from = board->cellAt(swap.col, swap.row);
    const HoScenesMatch3::Cell* to = board->cellAt(swap.toCol, swap.toRow);
    ASSERT_TRUE(dragAfterRestart(player, from->centreX, from->centreY, to->centreX, to->centreY));
    player.movePointer(980.0f, 700.0f);
    ASSERT_TRUE(player.runFor(2000));
    // One drag is exactly one move, but the gems cleared are only bounded from below: a longer
    // line, or lines formed by gems that fall in afterwards, raise the count above three.
    EXPECT_EQ(player.number("#gem_moves"), moves + 1.0f);
    EXPECT_GE(player.number("#gems_cleared"), cleared + 3.0f);
}

// From the hall into the library and on into the gem board (each room
// entered saves).
void enterTheGemBoardFromTheHall(HeadlessPlayer& player)
{
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    ASSERT_TRUE(player.clickElement("gem_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "match3_gems");
}

// Starts the game over the demo's state. Frames of 40 ms: the logic
// steps are those of a paced run, with fewer pictures drawn.
bool startRestartGamesPlayer(HeadlessPlayer& player)
{
    if (!player.start())
        return false;
    // Set before the wait, so that the start scene already settles in the longer frames. On false
    // the callers print player.failure().
    player.setFrameMilliseconds(40);
    return player.waitUntilIdle();
}

// The first session: from the hall through the library into the gem board
// and a move on it; then, when asked, back through the library into the
// hall. The state kept is what the last room entered saved.
void playTheSessionBeforeTheRestart(RestartedDemo& demo, bool backToTheHall)
{
    // The player is local, so this session's engine is gone before the caller makes the next one
    // over the same demo.
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(startRestartGamesPlayer(player)) << player.failure();
    ASSERT_NO_FATAL_FAILURE(enterTheGemBoardFromTheHall(player));
    ASSERT_NO_FATAL_FAILURE(playTheGemBoard(player));
    if (backToTheHall) {
        // The order is the way back: the first arrow leads from the gem board to the library, the
        // second from there to the hall.
        for (const char* room : {"library", "hall"}) {
            ASSERT_TRUE(player.clickElement("arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), room);
        }
    }
    // Has to run while this player still lives and after the last room change. It waits for the
    // pending saves, copies the state and points the next engine at the copy. Without the walk
    // back, the last save is the one made on entering the gem board, before the move.
    demo.keepStateOfNow();
    demogame::expectNoScriptErrors(player);
}

// Nothing in the run said that a game lacked its level, and no script
// failed.
void expectEveryLevelReadAfterRestart(const HeadlessPlayer& player)
{
    // ADD_FAILURE does not stop the loop, so all such lines are reported. The tests call this
    // last, when the log covers their whole run.
    for (const std::string& line : player.logLines("cannot read its level"))
        ADD_FAILURE() << line;
    demogame::expectNoScriptErrors(player);
}

// The element of the workshop's row of that name, or null.
HoInventoryIhoItem* restartRowEntry(HoSceneIho* room, const char* name)
{
    // Entries without a name are passed over, since strcmp must not get a null pointer.
    for (HoInventoryIhoItem* entry : room->entries)
        if (entry->name != nullptr && std::strcmp(entry->name, name) == 0)
            return entry;
    return nullptr;
}

// One player goes through all the blocks in order, and each block starts in the room where the one
// before it ended: first the hall, then the library. The order matters for the workshop, whose row
// gives the music box and the crank that the last block takes from the bar.
TEST(DemoRestartGamesTest, EveryGameAndSceneKindIsPlayedAfterARestart)
{
    // Declared before the player and so destroyed after it: the folders and the state override
    // outlast both engines.
    RestartedDemo demo(false);
    ASSERT_NO_FATAL_FAILURE(playTheSessionBeforeTheRestart(demo, true));

    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(startRestartGamesPlayer(player)) << player.failure();
    ASSERT_EQ(player.currentSceneName(), "hall") << "the saved game is taken up";
    // Read while the player stands in the hall, so the number comes from the saved game and not
    // from entering the board again.
    EXPECT_EQ(player.number("#gem_moves", "match3_gems"), 1.0f) << "the first session's move was saved";
    // Both helpers return void because a failed ASSERT returns from the function it stands in,
    // here the lambda.
    auto backTo = [&](const char* room) {
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), room);
    };
    // Checks the active scene rather than the current one, so that it serves close-ups such as
    // hall_zz_desk as well as whole rooms.
    auto enter = [&](const char* opener, const char* scene) {
        ASSERT_TRUE(player.clickElement(opener));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), scene);
    };

    {
        SCOPED_TRACE("the desk's close-up and the guest book");
        enter("desk", "hall_zz_desk");
        ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
        // The click on the letter sets the number at once; the guest book then opens without a
        // further click, which is why the wait follows this check.
        EXPECT_EQ(player.number("#letter_seen", "hall_zz_desk"), 1.0f);
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "guestbook");
        ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
        // The carriage return ends the input; without it the name would stand in the field but not
        // be entered.
        ASSERT_TRUE(player.typeText("Ada\r"));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.number("#signed", "guestbook"), 1.0f);
        // A click beside the book closes it. The hall is active afterwards, so the desk's close-up
        // does not remain open under it.
        ASSERT_TRUE(player.click(100.0f, 100.0f));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "hall");
    }
    {
        SCOPED_TRACE("the credits");
        enter("credits_scroll", "credits");
        auto* credits = dynamic_cast<ESceneCredits*>(player.scene("credits"));
        ASSERT_NE(credits, nullptr);
        ASSERT_FALSE(credits->entries.empty());
        ASSERT_FALSE(credits->lines.empty());
        // Kept as a plain number, since the line's own y changes as it scrolls. Screen y grows
        // downwards, so a smaller value means further up.
        const float y = credits->lines[0]->y.numberOr(0.0f);
        ASSERT_TRUE(player.frames(20));
        EXPECT_LT(credits->lines[0]->y.numberOr(0.0f), y) << "the lines scroll up";
        backTo("hall");
    }
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    {
        SCOPED_TRACE("the gem board");
        enter("gem_box", "match3_gems");
        ASSERT_NO_FATAL_FAILURE(playTheGemBoard(player));
        backTo("library");
    }
    {
        SCOPED_TRACE("the token board");
        enter("tile_box", "gem_table");
        auto* scene = dynamic_cast<NSMatch3::EMatch3*>(player.currentScene());
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->tables.size(), 1u);
        NSMatch3::ETable* table = scene->tables[0].get();
        // The tokens fall in and lines that form by themselves go.
        ASSERT_TRUE(player.runUntil(
            [&] {
                // The table is at rest when no field is in a state other than 0 or busy, no
                // existing field lacks its figure, and nothing waits in the release list. A click
                // before that could meet a token still on its way.
                for (const auto& field : table->fields)
                    if (field->state != 0 || field->busy() || (field->exists && field->figure == nullptr))
                        return false;
                return table->releaseList.empty();
            },
            1500));
        float x = 0.0f;
        float y = 0.0f;
        // The field works out its own point in the scene, so the click needs no fixed coordinates
        // for the table.
        table->field(3, 3)->pointToScene(x, y);
        const float selections = player.number("#selections");
        ASSERT_TRUE(player.click(x, y));
        EXPECT_EQ(player.number("#selections"), selections + 1.0f);
        EXPECT_EQ(table->selectedField, table->field(3, 3));
        backTo("library");
    }
    {
        SCOPED_TRACE("the mahjong table");
        enter("mahjong_box", "mahjong");
        auto* table = dynamic_cast<HoSceneMahjong*>(player.currentScene());
        ASSERT_NE(table, nullptr);
        // The board is asked for only after the scene has had two frames.
        ASSERT_TRUE(player.frames(2));
        ASSERT_NE(table->board(), nullptr);
        EXPECT_TRUE(table->board()->valid);
        EXPECT_EQ(table->board()->inPlayCount(), 72);
        EFigure* first = nullptr;
        EFigure* second = nullptr;
        // The pair comes from the table itself, so the test does not depend on how the tiles were
        // dealt.
        ASSERT_TRUE(table->findFreePair(first, second));
        const float pairs = player.number("#pairs_matched");
        // The tile's place is moved by (20, 30) to click inside it and not on its corner: a tile
        // at (100, 200) is clicked at (120, 230). The two clicks together make one pair.
        for (const EFigure* tile : {first, second})
            ASSERT_TRUE(player.click(tile->absolute.x.numberOr(0.0f) + 20.0f, tile->absolute.y.numberOr(0.0f) + 30.0f));
        EXPECT_EQ(player.number("#pairs_matched"), pairs + 1.0f);
        backTo("library");
    }
    {
        SCOPED_TRACE("the marble run");
        enter("marble_jar", "zuma");
        auto* run = dynamic_cast<HoSceneZuma*>(player.scene("zuma"));
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(player.runUntil([&] { return run->isReady() && run->chain().size() >= 12; }, 600));
        // No bullet may be under way before the click; otherwise the one seen afterwards would not
        // prove that this click fired it.
        ASSERT_EQ(run->bullet(), nullptr);
        ASSERT_TRUE(player.click(640.0f, 100.0f));
        EXPECT_TRUE(player.runUntil([&] { return run->bullet() != nullptr; }, 20)) << "the gun shoots";
        ASSERT_TRUE(player.runFor(700));
        backTo("library");
    }
    {
        SCOPED_TRACE("the bubble board");
        enter("bubble_jar", "bubbleshooter");
        auto* board = dynamic_cast<HoSceneBubbleShooter*>(player.scene("bubbleshooter"));
        ASSERT_NE(board, nullptr);
        ASSERT_TRUE(player.runUntil([&] { return board->isReady(); }, 60));
        EXPECT_EQ(board->field().size(), 58u);
        // As in the marble run, an empty barrel beforehand ties the bullet seen later to this
        // click.
        ASSERT_EQ(board->bullet(), nullptr);
        ASSERT_TRUE(player.click(372.0f, 250.0f));
        EXPECT_TRUE(player.runUntil([&] { return board->bullet() != nullptr; }, 20)) << "the gun shoots";
        ASSERT_TRUE(player.runFor(1000));
        backTo("library");
    }
    {
        SCOPED_TRACE("the string puzzle");
        enter("puzzle_box", "library_zz_untangle");
        auto* puzzle = dynamic_cast<HoSceneUntangle*>(player.scene("library_zz_untangle"));
        ASSERT_NE(puzzle, nullptr);
        EXPECT_EQ(puzzle->pins.count(), 6);
        EXPECT_EQ(puzzle->strings.count(), 6);
        EXPECT_TRUE(puzzle->playing);
        // The pins into a ring: the box is solved and closes.
        ASSERT_TRUE(dragAfterRestart(player, 313.0f, 285.0f, 420.0f, 400.0f));
        // Each drag fills the place that the one before left free: the first clears (313, 285),
        // this pin moves there from (313, 515), and the next takes (313, 515). The coordinates are
        // the pins' starting places, so the order is fixed and the puzzle must be untouched.
        ASSERT_TRUE(dragAfterRestart(player, 313.0f, 515.0f, 313.0f, 285.0f));
        ASSERT_TRUE(dragAfterRestart(player, 711.0f, 515.0f, 313.0f, 515.0f));
        // The number belongs to the library, not to the close-up, and is checked before the box
        // has had time to close. No arrow is needed afterwards: the close-up goes by itself.
        EXPECT_EQ(player.number("#box_solved", "library"), 1.0f);
        ASSERT_TRUE(player.runFor(2500));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "library");
    }
    {
        SCOPED_TRACE("the strategy guide");
        enter("guide_book", "strategy_guide");
        auto* guide = dynamic_cast<HoSceneStrategyGuide*>(player.scene("strategy_guide"));
        ASSERT_NE(guide, nullptr);
        EXPECT_TRUE(guide->ready);
        ASSERT_TRUE(player.clickElement("e_sg_toc_01", "strategy_guide"));
        ASSERT_TRUE(player.frames(5));
        // Chapters are counted from 0, so the contents entry ending in 01 opens chapter 0.
        EXPECT_EQ(guide->currentChapter, 0);
        ASSERT_TRUE(player.clickElement("next_page", "strategy_guide"));
        ASSERT_TRUE(player.frames(5));
        EXPECT_EQ(guide->currentPage, 1);
        backTo("library");
    }
    {
        SCOPED_TRACE("the hidden-object shelf");
        enter("book", "library_ho_shelf");
        auto* shelf = dynamic_cast<HoSceneHo*>(player.scene("library_ho_shelf"));
        ASSERT_NE(shelf, nullptr);
        ASSERT_TRUE(player.frames(5));
        EXPECT_EQ(shelf->objects.count(), 12);
        ASSERT_TRUE(player.clickElement("ho_key", "library_ho_shelf"));
        EXPECT_EQ(player.number("#objects_found", "library_ho_shelf"), 1.0f);
        ASSERT_TRUE(player.runFor(1500));
        backTo("library");
    }
    {
        SCOPED_TRACE("the workshop's row");
        enter("workshop_sign", "iho_workshop");
        auto* room = dynamic_cast<HoSceneIho*>(player.scene("iho_workshop"));
        ASSERT_NE(room, nullptr);
        // Three pieces go into two entries: the gear's halves share one, which is why its count
        // reaches 2 below while the oil can's reaches 1.
        ASSERT_EQ(room->entries.count(), 2);
        HoInventoryIhoItem* gear = restartRowEntry(room, "gear");
        HoInventoryIhoItem* oilcan = restartRowEntry(room, "oilcan");
        ASSERT_NE(gear, nullptr);
        ASSERT_NE(oilcan, nullptr);
        for (const char* piece : {"iho_gear_01", "iho_gear_02", "iho_oilcan_01"}) {
            ASSERT_TRUE(player.frames(5));
            ASSERT_TRUE(player.clickElement(piece));
            ASSERT_TRUE(player.waitUntilIdle());
        }
        EXPECT_EQ(gear->countValue.numberOr(0.0f), 2.0f);
        EXPECT_EQ(oilcan->countValue.numberOr(0.0f), 1.0f);
        // The click on the entry takes the gear in hand, and the click on the clock then uses it.
        // Both halves must have arrived first, as the count above shows.
        ASSERT_TRUE(player.click(gear->xValue.numberOr(0.0f), gear->yValue.numberOr(0.0f)));
        ASSERT_TRUE(player.clickElement("clock"));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.number("#clock_mended", "iho_workshop"), 1.0f);
        ASSERT_TRUE(player.click(oilcan->xValue.numberOr(0.0f), oilcan->yValue.numberOr(0.0f)));
        ASSERT_TRUE(player.clickElement("cart"));
        ASSERT_TRUE(player.runFor(1000));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.number("#workshop_done", "iho_workshop"), 1.0f);
    }
    {
        SCOPED_TRACE("the workshop's drawer");
        // The toolbox stands in the workshop, where the block before ended. That is why two steps
        // back follow, first to the workshop and then to the library.
        enter("toolbox", "library_ho_toolbox");
        auto* drawer = dynamic_cast<HoSceneHo*>(player.scene("library_ho_toolbox"));
        ASSERT_NE(drawer, nullptr);
        ASSERT_TRUE(player.frames(5));
        EXPECT_TRUE(drawer->silhouetteMode);
        EXPECT_EQ(drawer->silhouettes.count(), 3);
        ASSERT_TRUE(player.clickElement("ho_wrench"));
        EXPECT_EQ(player.number("#tools_found", "library_ho_toolbox"), 1.0f);
        ASSERT_TRUE(player.runFor(1000));
        backTo("iho_workshop");
        backTo("library");
    }
    {
        SCOPED_TRACE("the music box's close-up");
        // Works only with the workshop's row played to its end, since both items are clicked in
        // the bar.
        ASSERT_NO_FATAL_FAILURE(demogame::fitTheCrankFromTheBar(player));
        ASSERT_TRUE(player.clickElement("shade", "music_box"));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.activeSceneName(), "library");
    }
    expectEveryLevelReadAfterRestart(player);
}

// In the XML form a game saved on entering the gem board starts again in
// it, with its gems.
TEST(DemoRestartGamesTest, AGameSavedOnEnteringTheGemBoardStartsInItWithItsGemsInTheXmlForm)
{
    // With true, the demo's game.cfg gets the line serialization.xml=1 before either session
    // starts, so the same setting holds for saving and for loading.
    RestartedDemo demo(true);
    // With false the session ends on the gem board, so the state kept is the save made on entering
    // it.
    ASSERT_NO_FATAL_FAILURE(playTheSessionBeforeTheRestart(demo, false));
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(startRestartGamesPlayer(player)) << player.failure();
    // Called without any walk: its first check, that the current scene is match3_gems, proves that
    // the start went straight into the board.
    ASSERT_NO_FATAL_FAILURE(playTheGemBoard(player));
    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    expectEveryLevelReadAfterRestart(player);
}

} // namespace
