// The match-3 table game's script commands: a command table of its own,
// appended to the global list when the game's first scene is built.

#include <cmath>
#include <mutex>

#include "Engine/System/KLog.h"
#include "Framework/HoStringTable.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptFunction.h"
#include "ScriptCommands/ScriptCommandArguments.h"

namespace NSMatch3 {

namespace {

using scriptargs::numberAt;
using scriptargs::readAt;
using scriptargs::writeAt;

// The table a parameter names by its function value, or null.
ETable* tableAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    // The type is tested before the cast below, which relies on it. A function whose scene is not
    // a match-3 scene gives null, so the commands can be called from elsewhere without effect.
    if (value == nullptr || value->type != vtFunction || value->payload.object == nullptr)
        return nullptr;
    auto* function = static_cast<HoScriptFunction*>(value->payload.object);
    auto* scene = dynamic_cast<EMatch3*>(function->scene);
    return scene != nullptr ? scene->tableOf(value) : nullptr;
}

// Takes the table as a scene element, unlike the commands that go through tableAt. Besides turning
// the fall it recycles the figures of all fields, so the board has to refill from the spawners
// that serve the new side.
void cmdDropSide(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = scriptargs::elementAt(context, command, 0);
    auto* scene = element != nullptr ? dynamic_cast<EMatch3*>(element->scene) : nullptr;
    ETable* table = scene != nullptr ? scene->tableOfElement(element) : nullptr;
    if (table == nullptr)
        return;
    table->dropSide = ETable::sideOf(numberAt(context, command, 1, 2.0f));
    for (auto& field : table->fields)
        table->releaseFigureOf(field.get());
    logMessage("radi");
}

// The sleep time is optional: without it 0 is passed, and detachFigure then leaves the field's
// sleep value untouched.
void cmdDetachFigure(HoScriptContext* context, HoScriptCommand* command)
{
    ETable* table = tableAt(context, command, 0);
    EFigure* figure = EFigure::of(scriptargs::elementAt(context, command, 1));
    if (table != nullptr && figure != nullptr)
        table->detachFigure(figure, numberAt(context, command, 2, 0.0f));
}

void cmdFireLightSurf(HoScriptContext* context, HoScriptCommand* command)
{
    ETable* table = tableAt(context, command, 0);
    if (table == nullptr || table->fields.empty())
        return;
    static constexpr int32_t kDiagonalCorner[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    // The same upstream corner from which applyGravity starts its diagonal pass: top left when
    // figures fall down, bottom right when they fall up.
    const auto& corner = kDiagonalCorner[table->dropSide & 3];
    EField* start = table->field(corner[0] ? table->columns - 1 : 0, corner[1] ? table->rows - 1 : 0);
    const float length = numberAt(context, command, 1, 10.0f);
    // Counter and length start out equal, 10 if the script gives no number. An infinite or NaN
    // length starts nothing.
    if (start != nullptr && std::isfinite(length))
        start->lightCounter = start->lightLength = length;
}

// Writes an array of the resting figures whose element index equals the given one. A bad table or
// an index outside 0 to 29 leaves the result variable unchanged. The array is lent by the table,
// which reclaims such arrays in its step.
void cmdGetFigures(HoScriptContext* context, HoScriptCommand* command)
{
    ETable* table = tableAt(context, command, 1);
    const float index = numberAt(context, command, 2, -1.0f);
    EValue* result = writeAt(context, command, 0);
    if (table == nullptr || result == nullptr || !(index >= 0.0f && index <= 29.0f))
        return;
    std::vector<EFigure*> figures;
    for (auto& field : table->fields) {
        EFigure* figure = field->figure;
        if (!field->exists || field->busy() || figure == nullptr || figure->busy())
            continue;
        // A figure without a numeric index counts as index 0.
        if (figure->element.index.numberOr(0.0f) == index)
            figures.push_back(figure);
    }
    *result = table->lendFigures(figures);
}

// The field at the column and row parameters, or null outside the table.
EField* fieldAt(ETable* table, HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    // A missing coordinate reads as -1 and fails the range test. The test is made on the floats
    // and written so that NaN fails too; after it the fraction is dropped, so 2.7 means column 2.
    const float column = numberAt(context, command, position, -1.0f);
    const float row = numberAt(context, command, position + 1, -1.0f);
    if (table == nullptr || !(column >= 0.0f && column < float(table->columns)) ||
        !(row >= 0.0f && row < float(table->rows)))
        return nullptr;
    return table->field(int32_t(column), int32_t(row));
}

// Hands the script the figure's own element. When the place is outside the table or empty, the
// result variable keeps its old value, so a script should set it beforehand if it needs to tell
// the cases apart.
void cmdGetFigure(HoScriptContext* context, HoScriptCommand* command)
{
    EField* field = fieldAt(tableAt(context, command, 1), context, command, 2);
    EValue* result = writeAt(context, command, 0);
    if (field != nullptr && field->figure != nullptr && result != nullptr)
        result->setObject(&field->figure->element, vtElement);
}

void cmdEmitPulse(HoScriptContext* context, HoScriptCommand* command)
{
    ETable* table = tableAt(context, command, 0);
    EField* field = fieldAt(table, context, command, 1);
    // A field found by fieldAt implies a table, so no second test is needed. An omitted radius
    // arrives as 0, which pulse replaces by half the table's diagonal.
    if (field != nullptr)
        table->pulse(field, numberAt(context, command, 3, 0.0f), numberAt(context, command, 4, 0.0f));
}

// Rearranges the figures on the board through the same shuffle that updateHint uses; it creates no
// new figures and leaves the drop side and the selection as they are.
void cmdReset(HoScriptContext* context, HoScriptCommand* command)
{
    if (ETable* table = tableAt(context, command, 0))
        table->shuffle();
}

void cmdEffectWhirl(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = scriptargs::elementAt(context, command, 0);
    if (element == nullptr)
        return;
    // The element is marked changed even if it turns out not to belong to a figure; the effect
    // itself needs one.
    element->markChanged();
    if (EFigure* figure = EFigure::of(element))
        new EEffectWhirl(figure, numberAt(context, command, 1, 0.0f), numberAt(context, command, 2, 0.0f));
}

void cmdEffectEnd(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = scriptargs::elementAt(context, command, 0);
    if (element == nullptr)
        return;
    element->markChanged();
    EFigure* figure = EFigure::of(element);
    // A missing code becomes -1, which is passed on to findEffect like other codes. NaN, values
    // below -1 and values above a million are turned away before the cast.
    const float code = numberAt(context, command, 1, -1.0f);
    if (figure == nullptr || !(code >= -1.0f) || code > 1e6f)
        return;
    if (EEffect* effect = figure->findEffect(int32_t(code)))
        effect->end();
}

// Counts figures by kindNumber, including moving and busy ones, whereas get_figures skips those
// and compares the element's index. The two can therefore differ while the board is in motion.
void cmdCountByIndex(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* result = writeAt(context, command, 0);
    if (result == nullptr)
        return;
    // Written before the other parameters are checked, so a bad table or kind yields 0 and not a
    // leftover value.
    result->setNumber(0.0f);
    ETable* table = tableAt(context, command, 1);
    const float kind = numberAt(context, command, 2, -1.0f);
    if (table == nullptr || !(kind >= 0.0f && kind <= 30.0f))
        return;
    int32_t count = 0;
    for (auto& field : table->fields)
        if (field->figure != nullptr && float(field->figure->kindNumber) == kind)
            ++count;
    result->setNumber(float(count));
}

// The parameter strings follow the positions the handlers read: v where a result is written, f
// where tableAt expects a function value, e for an element. Changing a handler's positions means
// changing its string too. The row with an empty name and no handler closes the table and has to
// stay last.
HoScriptCommandDescription g_commands[] = {
    {kCommandPlain, "drop_side", "e*", cmdDropSide, 0},
    {kCommandPlain, "detach_figure", "fe*", cmdDetachFigure, 0},
    {kCommandPlain, "fire_light_surf", "f*", cmdFireLightSurf, 0},
    {kCommandPlain, "get_figures", "vf*", cmdGetFigures, 0},
    {kCommandPlain, "get_figure", "vf**", cmdGetFigure, 0},
    {kCommandPlain, "emit_pulse", "f****", cmdEmitPulse, 0},
    {kCommandPlain, "reset", "f", cmdReset, 0},
    {kCommandPlain, "effect_whirl", "***", cmdEffectWhirl, 0},
    {kCommandPlain, "effect_end", "**", cmdEffectEnd, 0},
    {kCommandPlain, "count_by_index", "vf*", cmdCountByIndex, 0},
    {kCommandPlain, "", "", nullptr, 0},
};

} // namespace

// Can be called for each new scene: the once flag lets the names and the table in a single time,
// so the commands are not appended twice, even if two threads arrive together.
void registerMatch3Commands()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const char* const kNames[] = {
            "table", "figure", "drop_side", "drop_speed", "allow_drop", "allow_select", "allow_match",
            "detach_figure", "get_figures", "get_figure", "sleep_time", "effect_whirl", "effect_end",
            "count_by_index", "emit_pulse", "hint_time", "hint_duration", "hint_down_arrow_time", "disable_input",
            "reset", "fire_light_surf", "row", "column", "rows_count", "required_distance", "columns_count",
            "isAllowedDrop", "isAllowedSelect", "isAllowedMatch"};
        // The names are interned before the command table is appended, so they are already in the
        // game's string table when the commands become available.
        for (const char* name : kNames)
            gameStringTable().internString(name);
        appendCommandTable(g_commands);
    });
}

} // namespace NSMatch3
