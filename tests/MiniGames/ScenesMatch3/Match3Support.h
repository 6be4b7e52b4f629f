#pragma once

// A match-3 board for tests: a content whose scene "match3_board" is the
// property-driven match-3 kind, with a 400 x 400 element "table" at
// (300, 300) and one picture element per figure kind. The level is given
// as rows of letters; the properties object is built through the scene's
// script context as a script would build it. Pointer, button and clock are
// injected.
//
// Letters: R G B Y normal figures of colours 0..3 (kinds 0..3), r special
// red (kind 4, type 0x10, colour 0), b bomb (kind 5, colour 4), t
// thunderbolt (kind 6, colour 5), f fixed (kind 7, colour 6), i immovable
// (kind 8, colour 7), s a survivor (kind 9, type 2, colour 8), '.' empty,
// '#' a blocked empty cell, 'S' an empty spawning cell.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptObject.h"
#include "Script/HoScriptVariable.h"

namespace match3test {

struct KindPlan {
    char letter;
    const char* element;
    int colour;
    int type;
    int dropChance;
};

inline const std::vector<KindPlan>& kindPlans()
{
    static const std::vector<KindPlan> plans = {
        {'R', "red", 0, 0, 10},        {'G', "green", 1, 0, 10},     {'B', "blue", 2, 0, 10},
        {'Y', "yellow", 3, 0, 10},     {'r', "red_star", 0, 0x10, 0}, {'b', "bomb", 4, 0x20, 0},
        {'t', "bolt", 5, 0x40, 0},     {'f', "stone", 6, 0x1, 0},    {'i', "ice", 7, 0x100, 0},
        {'s', "gold", 8, 0x2, 0},      {'z', "zap", 9, 0, 0},
    };
    return plans;
}

inline int kindOf(char letter)
{
    const auto& plans = kindPlans();
    for (size_t i = 0; i < plans.size(); ++i)
        if (plans[i].letter == letter)
            return int(i);
    return -1;
}

// The scene's script: every report counts its calls and keeps its last
// arguments.
inline const char* kReports = "fun onSelected %t %k %x %y %c %r {\n add #selected 1\n set #sel_col %c\n set #sel_row %r\n}\n"
                              "fun onMove {\n add #moves 1\n}\n"
                              "fun onStartDestroying %t %k {\n add #destroying 1\n}\n"
                              "fun onDestroyed %t %k {\n add #destroyed 1\n}\n"
                              "fun onDroped %t %k %x %y %c %r {\n add #dropped 1\n}\n"
                              "fun onClick %t %k %x %y %c %r {\n add #clicks 1\n set #click_col %c\n set #click_row %r\n}\n"
                              "fun onResetFigures {\n add #resets 1\n}\n";

class Board {
public:
    // `reports`: the script has the counting report functions.
    explicit Board(const std::string& extraScript = "", bool reports = true) : fixture(files(extraScript, reports))
    {
        content = &fixture.start();
        scene = dynamic_cast<HoScenesMatch3*>(content->findScene("match3_board"));
        if (scene == nullptr)
            return;
        script = scene->scriptContext;
        scene->pointerSource = [this] { return pointer; };
        scene->clockSource = [this] { return now; };
        fixture.core->setErrorCallback(
            [](const char* text, void* errors) { static_cast<std::vector<std::string>*>(errors)->push_back(text); },
            &errors, 0);
    }

    // The properties object "*level" with the board's rows; `extra` sets
    // more fields (numbers) on it.
    HoScriptObject* level(const std::vector<std::string>& rows, const std::map<std::string, float>& extra = {},
                          const std::string& cellTypes = "")
    {
        HoScriptObject* object = script->getObject("level");
        number(object, "created", 1.0f);
        set(object, "table", EValue::makeObject(scene->findElement("table"), vtElement));
        const int height = int(rows.size());
        const int width = height > 0 ? int(rows[0].size()) : 0;
        number(object, "cols", float(width));
        number(object, "rows", float(height));
        number(object, "hintTime", 0.0f);
        EValueArray* figures = script->newArray();
        for (const KindPlan& plan : kindPlans()) {
            HoScriptObject* kind = script->getObject("");
            set(kind, "background", EValue::makeObject(scene->findElement(plan.element), vtElement));
            set(kind, "foreground", EValue::makeNumber(0.0f));
            number(kind, "color", float(plan.colour));
            number(kind, "type", float(plan.type));
            number(kind, "drop_chance", float(plan.dropChance));
            figures->append(value(EValue::makeObject(kind, vtObject)));
        }
        set(object, "figures", EValue::makeObject(figures, vtArray));
        EValueArray* fields = script->newArray();
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                const char letter = rows[size_t(row)][size_t(col)];
                HoScriptObject* cell = script->getObject("");
                number(cell, "figure", float(kindOf(letter)));
                number(cell, "bottom", -1.0f);
                number(cell, "top", -1.0f);
                int type = letter == '#' ? 2 : letter == 'S' ? 1 : 0;
                const size_t index = size_t(row * width + col);
                if (index < cellTypes.size() && cellTypes[index] != '.')
                    type = cellTypes[index] - '0';
                number(cell, "type", float(type));
                fields->append(value(EValue::makeObject(cell, vtObject)));
            }
        }
        set(object, "fields", EValue::makeObject(fields, vtArray));
        for (const auto& [name, number_] : extra)
            number(object, name.c_str(), number_);
        script->getVariable("#mg_match3Properties")->value->setObject(object, vtObject);
        return object;
    }

    // Builds the level and ticks until the scene read it.
    bool load(const std::vector<std::string>& rows, const std::map<std::string, float>& extra = {},
              const std::string& cellTypes = "")
    {
        level(rows, extra, cellTypes);
        ticks(1);
        return scene->ready;
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            scene->tick();
            now += 10.0;
        }
    }

    // Ticks until nothing moves or changes any more (at most `limit`).
    bool settle(int limit = 2000)
    {
        ticks(1);
        for (int i = 0; i < limit; ++i) {
            if (idle())
                return true;
            ticks(1);
            scene->stepEffects(scene->sceneEffects, nullptr);
        }
        return idle();
    }
    bool idle() const
    {
        if (!scene->sceneEffects.empty())
            return false;
        for (const HoScenesMatch3::Figure& figure : scene->pool)
            if (!figure.free && figure.cell != nullptr && (!figure.effects.empty() || figure.moving || figure.landed))
                return false;
        for (const HoScenesMatch3::Cell& cell : scene->cells)
            if (!cell.occupied && (cell.type & HoScenesMatch3::kCellSpawning) != 0)
                return false;
        return true;
    }

    // The board as rows of letters ('.' empty, '?' a kind without letter).
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (int row = 0; row < scene->rows(); ++row) {
            std::string line;
            for (int col = 0; col < scene->cols(); ++col) {
                const HoScenesMatch3::Cell& cell = scene->cells[size_t(col + row * scene->cols())];
                if (!cell.occupied || cell.figure == nullptr)
                    line += (cell.type & HoScenesMatch3::kCellBlocked) != 0 ? '#' : '.';
                else
                    line += cell.figure->kind >= 0 && cell.figure->kind < int(kindPlans().size())
                                ? kindPlans()[size_t(cell.figure->kind)].letter
                                : '?';
            }
            out.push_back(line);
        }
        return out;
    }

    HoScenesMatch3::Figure* figure(int col, int row)
    {
        HoScenesMatch3::Cell* cell = scene->cellAt(col, row);
        return cell != nullptr && cell->occupied ? cell->figure : nullptr;
    }

    // The game position of a cell's centre (the table is unturned).
    void pointAt(int col, int row)
    {
        const HoScenesMatch3::Cell* cell = scene->cellAt(col, row);
        pointer.x = cell->centreX;
        pointer.y = cell->centreY;
    }
    // Press on one cell, then (one step later) on another: a two-click swap.
    void clickCell(int col, int row)
    {
        pointAt(col, row);
        pointer.down = true;
        ticks(1);
        pointer.down = false;
        ticks(1);
    }
    void drag(int col, int row, int toCol, int toRow)
    {
        pointAt(col, row);
        pointer.down = true;
        ticks(1);
        pointAt(toCol, toRow);
        ticks(1);
        pointer.down = false;
        ticks(1);
    }

    float var(const char* name)
    {
        const EValue* value = script->getVariable(name)->value;
        return value->isNumber() ? value->payload.number : 0.0f;
    }

    EValue* value(const EValue& source)
    {
        EValue* made = script->newValue();
        *made = source;
        return made;
    }
    static void set(HoScriptObject* object, const char* name, const EValue& value)
    {
        *object->getProperty(contenttest::name(name), true) = value;
    }
    static void number(HoScriptObject* object, const char* name, float value)
    {
        set(object, name, EValue::makeNumber(value));
    }

    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    HoScenesMatch3* scene = nullptr;
    HoScriptContext* script = nullptr;
    HoScenesMatch3::PointerState pointer;
    double now = 1000.0;
    // Script errors reported so far.
    std::vector<std::string> errors;
    bool hasError(const std::string& text) const
    {
        for (const std::string& error : errors)
            if (error.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::map<std::string, std::string> files(const std::string& extraScript, bool reports)
    {
        std::map<std::string, std::string> files;
        files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\ntextures.atlas_format=png\n";
        files["data/main/scenes.cfg"] = "data/main/scenes/match3_board/match3_board\n";
        std::string records = "O table\nI table.png\nW 400\nH 400\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 300\nY 1\nK 0 300\nZ 1\nK 0 50\n";
        int i = 0;
        for (const KindPlan& plan : kindPlans()) {
            records += std::string("O ") + plan.element + "\nI " + plan.element +
                       ".png\nW 36\nH 36\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " + std::to_string(-200 - 40 * i) +
                       "\nY 1\nK 0 -200\nZ 1\nK 0 10\n";
            ++i;
        }
        files["data/main/scenes/match3_board/match3_board.scene"] = records;
        files["data/main/scenes/match3_board/match3_board.script"] = std::string(reports ? kReports : "") + extraScript;
        return files;
    }
};

} // namespace match3test
