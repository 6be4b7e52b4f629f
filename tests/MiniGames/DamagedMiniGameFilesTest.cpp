// Damaged files of the mini games: each row plays a small content whose one
// file of a mini game is damaged, reads it a second time as the game would
// (opening the scene again, a reset), and expects the one log line that
// names the file, once. The scene plays on as its file is read. Each play
// gives the log as it stood before its content ended.

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Engine/System/KLog.h"
#include "MiniGames/BubbleShooter/BubbleSupport.h"
#include "MiniGames/Match3Table/Match3TableSupport.h"
#include "MiniGames/ScenesMatch3/Match3Support.h"
#include "MiniGames/StrategyGuide/HoSceneStrategyGuide.h"
#include "Script/HoScriptObject.h"

namespace {

// The search goes on one character after the last match, so a text that appears twice is counted
// twice. That is what lets the test tell "logged once" from "logged again on the second reading".
size_t damagedGameLineCount(const std::string& log, const std::string& line)
{
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

// A strategy guide of one chapter whose page shows `images` besides a good
// one.
std::string playDamagedGuide(const std::string& images)
{
    // The picture a/../b.png goes up one folder but stays inside the one it started from. It must
    // not be reported; if it were, the total of "is damaged" in the test would be one too high.
    std::map<std::string, std::string> files;
    files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\n";
    files["data/templates.cfg"] = "guide=HoSceneStrategyGuide\n";
    files["data/main/scenes.cfg"] = "data/main/scenes/guide/guide\n";
    files["data/strategy_guide/guide.xml"] = "<xml><guide><chapter><h2>Hall</h2><page><ul><li>Look.</li></ul>"
                                             "<img src=\"hall.png\"/><img src=\"a/../b.png\"/>" +
                                             images + "</page></chapter></guide></xml>";
    files["data/main/scenes/guide/guide.scene"] = contenttest::elementRecord("sg_title", 300, 40, 300, 100, 20);
    files["data/main/scenes/guide/guide.script"] = "";
    contenttest::ContentFixture fixture(files);
    auto* guide = dynamic_cast<HoSceneStrategyGuide*>(fixture.start().findScene("guide"));
    // The text returned here and in the other plays contains none of the expected lines, so the
    // case fails on its counts instead of using a null pointer.
    if (guide == nullptr)
        return "no guide";
    guide->onOpen();
    EXPECT_EQ(guide->book.chapters.size(), 1u) << "the guide is read as it stands";
    // The returned string is made before the fixture is destroyed, so nothing logged while the
    // content ends can get into it.
    return logEarlyBuffer();
}

// A bubble shooter whose script holds `layouts` and plays layout 0.
std::string playDamagedBubbleLayouts(const std::string& layouts)
{
    bubbletest::ShooterPlan plan;
    plan.layouts = layouts;
    // #_combination 0 picks layout 0, the one that the damaged blocks below describe.
    plan.init = " set #_combination 0\n set #_new_bubbles_after 1000\n";
    bubbletest::BubbleTable table(plan);
    // Looked up before the reset. Together with the count of one in the test, this shows that the
    // line comes at the start and that the reset does not repeat it.
    EXPECT_NE(logEarlyBuffer().find("out of range"), std::string::npos) << "named as the game starts";
    EXPECT_TRUE(table.bind());
    table.call("bubbleshooter_reset");
    EXPECT_TRUE(table.bind()) << "the game plays on";
    return logEarlyBuffer();
}

// A match-3 board of the scene properties (eleven kinds) whose first cells
// name the figure kinds `kinds`; `extra` sets more numbers of the level.
std::string playDamagedMatch3Cells(const std::vector<float>& kinds, const std::map<std::string, float>& extra)
{
    match3test::Board board;
    if (board.scene == nullptr)
        return "no board";
    HoScriptObject* level = board.level({"RGBY", "GBYR", "BYRG"}, extra);
    EValueArray* fields = level->getProperty(contenttest::name("fields"), false)->asArray();
    // Overwrites the figures of the first cells, so kinds may not be longer than the level's
    // cells. The kinds 11 and -2 used below lie just outside the allowed -1 to 10. This has to
    // come before the first tick, after which the board is expected to be ready.
    for (size_t i = 0; i < kinds.size(); ++i)
        match3test::Board::number((*fields)[int32_t(i)]->asObject(), "figure", kinds[i]);
    board.ticks(1);
    EXPECT_TRUE(board.scene->ready) << "the board plays on";
    // Hands the same level object, still with its bad values, to the scene again. The message must
    // not appear a second time.
    board.scene->resetGame(board.script->getVariable("#mg_match3Properties")->value);
    EXPECT_TRUE(board.scene->ready);
    return logEarlyBuffer();
}

// A table match-3 level of one 3 x 3 table, its bytes changed by `damage`.
std::string playDamagedMatch3Level(const std::function<void(std::string&)>& damage)
{
    // Made once and kept for the later calls. Each call damages its own copy, so one case cannot
    // spoil the level of the next.
    static const std::string good = m3test::makeLevel(R"({"tables": [{"grid": ["SSS", "...", "012"]}]})");
    if (good.empty())
        return "no level tool";
    std::string bytes = good;
    damage(bytes);
    m3test::TableBoardPlan plan;
    plan.level = bytes;
    m3test::TableBoard board(plan);
    if (board.table == nullptr)
        return "no table";
    board.steps(30);
    // The scene set up again reads its level again.
    board.scene->setup();
    board.scene->setupLate();
    // The scene holds its tables itself, so the pointer taken before setup has to be replaced by
    // the first of its present tables.
    board.table = board.scene->tables[0].get();
    board.steps(30);
    return logEarlyBuffer();
}

// Overwrites four bytes in the machine's byte order. memcpy is used because the string gives no
// promise of alignment for an int32_t. The offset plus 4 must lie within the bytes. The length
// never changes, so a size field that disagrees with it comes only from writing that field.
void putDamagedLevelI32(std::string& bytes, size_t offset, int32_t value)
{
    std::memcpy(&bytes[offset], &value, 4);
}

// The offset of cell (column, row) of the level file's first table.
constexpr size_t damagedLevelCell(size_t column, size_t row)
{
    // 64 bytes come before the first cell, and each cell takes 264. Cells lie row by row with 20
    // to a row, even when the table is only 3 wide: cell (1, 0) is at 64 + 264 = 328, and cell (0,
    // 1) at 64 + 20 * 264 = 5344.
    return 48 + 16 + (row * 20 + column) * 264;
}

TEST(DamagedMiniGameFiles, EachDamagedFileIsNamedOnceAndPlaysOn)
{
    const std::string guide = "Data: the file 'data/strategy_guide/guide.xml' is damaged: ";
    const std::string bubbles = "Data: the file 'data/main/scenes/bubbleshooter/bubbleshooter.script' is damaged: ";
    const std::string board = "Data: the file 'data/main/scenes/match3_board/match3_board.script' is damaged: ";
    const std::string level = "Data: the file 'data/main/scenes/board/board.m3bin' is damaged: ";
    // Each play is stored as a function, so it runs inside the loop below and not while the table
    // is built. The entries of lines have no line break; the loop adds it.
    const struct {
        const char* what;
        std::function<std::string()> play;
        std::vector<std::string> lines;
    } cases[] = {
        {"guide pictures out of their folder or without a name",
         [] {
             // The paths differ in how far they go. a/../../x.png steps into a and then up twice,
             // ending one folder above the screenshots, which is a milder message than leaving the
             // game folder. The last picture has no src at all and counts as an empty name.
             return playDamagedGuide("<img src=\"../../../../secret.png\"/><img src=\"/etc/shadow\"/>"
                                     "<img src=\"a/../../x.png\"/><img/>");
         },
         {guide + "its picture '../../../../secret.png' leaves the game folder",
          guide + "its picture '/etc/shadow' leaves the game folder (an absolute path)",
          guide + "its picture 'a/../../x.png' leaves the folder of the screenshots",
          guide + "one of its pictures has an empty name"}},
        {"bubble layouts with cells of no kind or outside their grid, too narrow, past the table, cut short",
         [] {
             // A block is index, width and height, then column, row and kind for each cell. In the
             // first block the kinds 7 and 200 are out of range, and the cell in column 9 lies
             // outside a width of 9, whose columns are 0 to 8. The second block has an index past
             // 99, and the third stops before its height.
             return playDamagedBubbleLayouts(";###0|9|12|0|0|1|1|0|7|2|0|200|9|0|1|\n"
                                             ";###100|10|12|\n"
                                             ";###1|10|\n");
         },
         {bubbles + "its layout 0 has 2 cells out of range (a bubble kind 0 to 2, or 255 for none)",
          bubbles + "its layout 0 has 1 cell outside its 9 x 12 grid; it is left out",
          bubbles + "its layout 0 of 9 x 12 cells is smaller than the field of 10 x 12; the field stays empty",
          bubbles + "its layout index 100 is out of range (0 to 99); the layout is left out",
          bubbles + "a layout block ends before its index, width and height"}},
        {"match-3 cells of kinds the level lacks, a moving speed of 0",
         [] { return playDamagedMatch3Cells({11.0f, -2.0f}, {{"movingSpeed", 0.0f}}); },
         {board + "its match-3 level \"#mg_match3Properties\" has 2 cells whose \"figure\" is out of range (a kind 0 "
                  "to 10, or -1 for none); they start empty",
          board + "its match-3 level \"#mg_match3Properties\" has a \"movingSpeed\" out of range (above 0, at most "
                  "10000); 20 is used"}},
        {"a match-3 level with a figure slot, a spawner's sequence and weight out of range, one table of two",
         [] {
             return playDamagedMatch3Level([](std::string& bytes) {
                 // Names two tables in the header, while the file still holds the one that
                 // makeLevel wrote.
                 putDamagedLevelI32(bytes, 32, 2);
                 // Slot 30 is the first one past the allowed 0 to 29.
                 putDamagedLevelI32(bytes, damagedLevelCell(0, 1) + 4, 30);
                 // This byte and the slot 40 written next belong together: they give the spawner
                 // in cell (1, 0) its sequence entry out of range.
                 bytes[damagedLevelCell(1, 0) + 16] = 1;
                 putDamagedLevelI32(bytes, damagedLevelCell(1, 0) + 24, 40);
                 const float negative = -5.0f;
                 // Goes to the spawner in cell (2, 0), not the one changed above, so the two
                 // faults are counted on different spawners.
                 std::memcpy(&bytes[damagedLevelCell(2, 0) + 144 + 4], &negative, 4);
             });
         },
         {level + "its header names 2 tables, 1 are in the file; those are played",
          level + "its table 1 (played by \"match3\") is out of range: 1 field(s) name a figure slot outside 0 to 29 "
                  "and start empty; 1 spawner(s) name a figure slot outside 0 to 29 in their sequence, which spawns "
                  "nothing there; 1 spawner(s) have weights that are negative or not finite, which count as 0"}},
        {"a match-3 level whose size field is off",
         [] { return playDamagedMatch3Level([](std::string& bytes) { putDamagedLevelI32(bytes, 8, 12); }); },
         {level + "its size field differs from its length; the default level is played"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The counts below hold only if the log of this play starts without the lines of the play
        // before it.
        const std::string log = test.play();
        // The added line break makes the match reach the end of the logged line, so a message that
        // goes on with further words does not count.
        for (const std::string& line : test.lines)
            EXPECT_EQ(damagedGameLineCount(log, line + "\n"), 1u) << line << "\nin\n" << log;
        // Each expected line contains "is damaged" once, so a higher total means that a further
        // complaint was logged, whether about another file or about a part that is in order.
        EXPECT_EQ(damagedGameLineCount(log, "is damaged"), test.lines.size()) << "nothing else is damaged";
    }
}

} // namespace
