#pragma once

// A match-3 table for tests: a content whose scene "board" is made a table
// match-3 scene by "data/templates.cfg", with a 450 x 450 "match3" element,
// five figure prototypes "figure_00".."figure_04" (no pictures), the two
// markers, an optional level file written by the level tool and a script.

#include <map>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"
#include "TestSupport.h"

namespace m3test {

using contenttest::elementRecord;

// The bytes the level tool writes for a JSON description (empty when the
// tool cannot run).
inline std::string makeLevel(const std::string& json)
{
    testsupport::TempDir folder;
    testsupport::writeFile(folder / "level.json", json);
    const std::string tool = (testsupport::sourceDir() / "tools/m3level/make-m3level.py").string();
    if (testsupport::runCommand("/usr/bin/python3 " + testsupport::shellQuote(tool) + " level.json out.m3bin",
                                folder.path()) != 0)
        return std::string();
    return testsupport::readFile(folder / "out.m3bin");
}

struct TableBoardPlan {
    // Table elements (besides or instead of "match3").
    std::vector<std::string> tables = {"match3"};
    int figures = 5;
    std::string level;     // bytes of board.m3bin, none when empty
    std::string script;    // the scene script
    std::vector<std::string> extraRecords;
    std::map<std::string, std::string> extraFiles;
};

class TableBoard {
public:
    explicit TableBoard(const TableBoardPlan& plan = TableBoardPlan()) : fixture(files(plan))
    {
        hoSrand(7);
        content = &fixture.start();
        scene = dynamic_cast<NSMatch3::EMatch3*>(content->findScene("board"));
        if (scene != nullptr && !scene->tables.empty())
            table = scene->tables[0].get();
    }

    EValue* var(const char* name) { return scene->scriptContext->getVariable(name)->value; }
    float number(const char* name)
    {
        EValue* value = var(name);
        return value->isNumber() ? value->payload.number : 0.0f;
    }
    void call(const char* function) { scene->scriptContext->getFunction(function)->call(true); }
    void steps(int count, NSMatch3::ETable* which = nullptr)
    {
        for (int i = 0; i < count; ++i)
            (which != nullptr ? which : table)->step();
    }
    // Steps until no field moves (at most `limit` steps).
    bool settle(int limit = 2000)
    {
        for (int i = 0; i < limit; ++i) {
            table->step();
            if (i > 5 && quiet())
                return true;
        }
        return false;
    }
    bool quiet() const
    {
        for (auto& field : table->fields)
            if (field->state != 0 || field->busy() || (field->exists && field->figure == nullptr))
                return false;
        return table->releaseList.empty();
    }
    int kindAt(int column, int row) const
    {
        NSMatch3::EField* field = table->field(column, row);
        return field != nullptr && field->figure != nullptr ? field->figure->kindNumber : -1;
    }
    // Places figures of the kinds (rows of digits, '.' leaves the field empty).
    void layout(const std::vector<std::string>& rows)
    {
        for (auto& field : table->fields)
            table->releaseFigureOf(field.get());
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[size_t(r)].size()); ++c)
                if (rows[size_t(r)][size_t(c)] != '.')
                    table->createFigure(rows[size_t(r)][size_t(c)] - '0', table->field(c, r));
        for (auto& field : table->fields)
            field->state = 0;
    }
    // A press on the centre of a field, then a release (one step each).
    void clickField(int column, int row)
    {
        const float fw = table->width / float(table->columns);
        const float fh = table->height / float(table->rows);
        table->pointerAt((float(column) + 0.5f) * fw, (float(row) + 0.5f) * fh, true, true);
        table->pointerAt((float(column) + 0.5f) * fw, (float(row) + 0.5f) * fh, true, false);
    }

    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    NSMatch3::EMatch3* scene = nullptr;
    NSMatch3::ETable* table = nullptr;

private:
    static std::map<std::string, std::string> files(const TableBoardPlan& plan)
    {
        std::map<std::string, std::string> files;
        files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\ntextures.atlas_format=png\n";
        files["data/templates.cfg"] = "board=NSMatch3::EMatch3\n";
        files["data/main/scenes.cfg"] = "data/main/scenes/board/board\n";
        std::string records;
        int place = 0;
        for (const std::string& name : plan.tables)
            records += elementRecord(name, 450, 450, 512, 384, 50 + place++);
        for (int i = 0; i < plan.figures; ++i)
            records += elementRecord("figure_0" + std::to_string(i), 50, 50, -100 - 60 * i, -100, 10);
        records += elementRecord("selected_figure", 50, 50, -100, -200, 5);
        records += elementRecord("hint_figure", 50, 50, -100, -300, 5);
        for (const std::string& extra : plan.extraRecords)
            records += extra;
        files["data/main/scenes/board/board.scene"] = records;
        files["data/main/scenes/board/board.script"] = plan.script;
        for (const auto& [path, text] : plan.extraFiles)
            files[path] = text;
        if (!plan.level.empty())
            files["data/main/scenes/board/board.m3bin"] = plan.level;
        return files;
    }
};

} // namespace m3test
