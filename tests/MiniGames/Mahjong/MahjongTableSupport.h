#pragma once

// A mahjong table for tests: a content whose scene "mahjong" is made a
// mahjong scene by "data/templates.cfg", with a 600 x 400 "table", eight
// normal and four special tile pictures (60 x 80; prototypes only, no
// pictures behind them), an optional "selection" element and a script that
// counts the board's calls.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Mahjong/HoMahjongBoard.h"
#include "MiniGames/Mahjong/HoSceneMahjong.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "TestSupport.h"

namespace mjtest {

struct TablePlan {
    int normal = 8;
    int special = 4;
    bool table = true;
    bool selection = false;
    // Lines of the script's "init" block ("set #e_cols_count 0" ...).
    std::string init;
};

inline std::string elementRecord(const std::string& name, int w, int h, int x, int y, int z)
{
    return "O " + name + "\nW " + std::to_string(w) + "\nH " + std::to_string(h) + "\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " +
           std::to_string(x) + "\nY 1\nK 0 " + std::to_string(y) + "\nZ 1\nK 0 " + std::to_string(z) + "\n";
}

inline const char* kCounters = "fun e_mj_on_select {\n add #select_calls 1\n}\n"
                               "fun e_mj_on_bad_select {\n add #bad_calls 1\n}\n"
                               "fun e_mj_on_match_normal {\n add #normal_calls 1\n}\n"
                               "fun e_mj_on_match_special {\n add #special_calls 1\n}\n"
                               "fun e_mj_on_finish {\n add #finish_calls 1\n}\n"
                               "fun reset_4 {\n call e_mahjong_reset 4\n}\n"
                               "fun reset_2 {\n call e_mahjong_reset 2\n}\n"
                               "fun reset_plain {\n call e_mahjong_reset\n}\n"
                               "fun reset_text {\n call e_mahjong_reset \"x\"\n}\n"
                               "fun reset_huge {\n call e_mahjong_reset 1000000000\n}\n";

class MahjongTable {
public:
    explicit MahjongTable(const TablePlan& plan = TablePlan()) : fixture(files(plan))
    {
        content = &fixture.start();
        scene = dynamic_cast<HoSceneMahjong*>(content->findScene("mahjong"));
        // The player is at the table: its script holds the saved state.
        content->setCurrentScene(scene);
        if (scene != nullptr && !plan.init.empty())
            scene->scriptContext->getFunction("setup_table")->call(true);
    }

    EValue* var(const char* name) { return scene->scriptContext->getVariable(name)->value; }
    float number(const char* name)
    {
        EValue* value = var(name);
        return value->isNumber() ? value->payload.number : 0.0f;
    }
    HoMahjongBoard* board() { return scene->board(); }
    // Calls a function of the table's script.
    void call(const char* function) { scene->scriptContext->getFunction(function)->call(true); }
    HoMahjongTileLists& lists() { return board()->lists(); }
    // Board steps alone (the tiles' effects stand still).
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->stepBoard();
    }
    // Whole scene steps: the tiles' effects, then the board's step.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->tick();
    }
    // A new game from a fixed seed of the game's generator.
    void newGame(int pairs, uint32_t seed = 1)
    {
        hoSrand(seed);
        scene->newGame(pairs);
    }
    int specialTiles()
    {
        int count = 0;
        for (EFigure* tile : lists().inPlay)
            count += tile->special != 0 ? 1 : 0;
        return count;
    }

    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    HoSceneMahjong* scene = nullptr;

private:
    static std::map<std::string, std::string> files(const TablePlan& plan)
    {
        std::map<std::string, std::string> files;
        files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\ntextures.atlas_format=png\n";
        files["data/templates.cfg"] = "mahjong=HoSceneMahjong\n";
        files["data/main/scenes.cfg"] = "data/main/scenes/mahjong/mahjong\n";
        std::string records;
        if (plan.table)
            records += elementRecord("table", 600, 400, 512, 384, 50);
        for (int i = 0; i < plan.normal; ++i)
            records += elementRecord("mj_normal_0" + std::to_string(i), 60, 80, 40 + 70 * i, 40, 10);
        for (int i = 0; i < plan.special; ++i)
            records += elementRecord("mj_special_0" + std::to_string(i), 60, 80, 40 + 70 * i, 700, 10);
        if (plan.selection)
            records += elementRecord("selection", 50, 70, 0, 0, 5);
        files["data/main/scenes/mahjong/mahjong.scene"] = records;
        std::string script = kCounters;
        if (!plan.init.empty())
            script += "fun setup_table {\n" + plan.init + "}\n";
        files["data/main/scenes/mahjong/mahjong.script"] = script;
        return files;
    }
};

// Whether the board's lists and cells agree: every tile in play is in its
// layer's list once and both its cells point to it; no pool or removed tile
// holds a cell.
inline bool boardConsistent(HoMahjongBoard* board, std::string& why)
{
    HoMahjongTileLists& lists = board->lists();
    for (EFigure* tile : lists.inPlay) {
        if (tile->upperCell == nullptr || tile->lowerCell == nullptr || tile->upperCell->tile != tile ||
            tile->lowerCell->tile != tile) {
            why = "a tile in play and its cells disagree";
            return false;
        }
        if (tile->upperCell->row + 1 != tile->lowerCell->row || tile->upperCell->column != tile->lowerCell->column) {
            why = "a tile's cells are not one above the other";
            return false;
        }
        int listed = 0;
        for (HoMahjongLayer* layer = board->baseLayer.get(); layer != nullptr; layer = layer->above)
            for (EFigure* other : layer->tiles)
                listed += other == tile ? 1 : 0;
        if (listed != 1 || tile->layer->tiles.indexOf(tile) < 0) {
            why = "a tile in play is not in exactly its own layer's list";
            return false;
        }
    }
    for (EArray<EFigure*>* list : {&lists.pool, &lists.removed})
        for (EFigure* tile : *list)
            if (tile->upperCell != nullptr || tile->lowerCell != nullptr) {
                why = "a tile off the board holds a cell";
                return false;
            }
    return true;
}

} // namespace mjtest
