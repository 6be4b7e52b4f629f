// The property-driven match-3 game: set-up, the level properties, input,
// swaps, matches, destruction, falls, drops, hints, the tutorial and the
// native functions of its script. Effects and drawing are in
// HoScenesMatch3_effects.cpp.

#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Content/HoContent.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptObject.h"
#include "Script/HoScriptVariable.h"

namespace {

// A namespace-scope object whose construction ties the name "HoScenesMatch3" to the factory of
// this class, so the kind is known without a call from elsewhere. The constructor sets the same
// text as kindName; change the two together.
[[maybe_unused]] const SceneKindRegistration registration("HoScenesMatch3", &makeSceneOfKind<HoScenesMatch3>);

constexpr float kPi = 3.14159265358979f;

// Looks up a property of a script object by its interned name. A null object, an absent property
// and one of type vtNone all come back as null, so callers need a single test for "not given".
EValue* field(HoScriptObject* object, const char* name)
{
    if (object == nullptr)
        return nullptr;
    EValue* value = object->getProperty(internName(name), false);
    return value != nullptr && value->type != vtNone ? value : nullptr;
}

// Writes `out` only on success, so a caller can load its default beforehand and ignore the result.
// A value that is not a number, is NaN or is infinite counts as not given.
bool numberField(HoScriptObject* object, const char* name, float& out)
{
    EValue* value = field(object, name);
    if (value == nullptr || !value->isNumber() || !std::isfinite(value->payload.number))
        return false;
    out = value->payload.number;
    return true;
}

// A number saturated into the int range (NaN gives the fallback).
int32_t toInt(float value, int32_t fallback = 0)
{
    // Infinities take the fallback too, so only finite numbers are saturated below.
    if (!std::isfinite(value))
        return fallback;
    // 2147483520 is the largest float below 2^31. The float-to-int cast is undefined outside the
    // int range, so values from here up are turned into INT32_MAX before the cast; the cast itself
    // drops the fraction, so 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Gives the fallback for a missing or non-numeric property, but not for a number outside the range
// the caller wants. Callers check the range themselves, as readProperties does for "cols" and
// "rows".
int32_t intField(HoScriptObject* object, const char* name, int32_t fallback)
{
    float number = 0.0f;
    return numberField(object, name, number) ? toInt(number, fallback) : fallback;
}

// An element value whose element has a picture, else null.
ESceneElement* pictureElement(const EValue* value)
{
    if (value == nullptr || value->type != vtElement)
        return nullptr;
    auto* element = static_cast<ESceneElement*>(value->payload.object);
    return element != nullptr && element->renderable != nullptr ? element : nullptr;
}

// Reads an element's position, scale or angle, which are script values and may hold something
// other than a finite number. Callers pass 0 as the fallback for positions and angles and 1 for
// scales, the values that change nothing.
float elementNumber(const EValue& value, float fallback)
{
    return value.isNumber() && std::isfinite(value.payload.number) ? value.payload.number : fallback;
}

// The natives are bound without user data, so this is how they find their game: through the scene
// of the calling script context. The dynamic_cast gives null when that scene is of another kind,
// and the natives then return without doing anything.
HoScenesMatch3* sceneOfContext(void* context)
{
    auto* script = static_cast<HoScriptContext*>(context);
    return script != nullptr ? dynamic_cast<HoScenesMatch3*>(script->scene()) : nullptr;
}

// A numeric argument of a call (position 1 is the first after the name).
bool numberArgument(void* context, void* command, int32_t index, float& out)
{
    auto* script = static_cast<HoScriptContext*>(context);
    auto* call = static_cast<HoScriptCommand*>(command);
    if (script == nullptr || call == nullptr)
        return false;
    EValue* parameter = call->parameter(index);
    if (parameter == nullptr || parameter->type == vtNone)
        return false;
    // The parameter may be a variable or an expression rather than a literal, so it is resolved
    // first and the result tested for being a finite number.
    const EValue* value = script->resolveValue(parameter, false);
    if (value == nullptr || !value->isNumber() || !std::isfinite(value->payload.number))
        return false;
    out = value->payload.number;
    return true;
}

} // namespace

// Match shapes as walks: a step is relative to the cell reached by the one before, not to the
// start. The first row from cell (4, 4) visits (4, 5), (4, 6), (4, 3), (4, 2), (5, 4) and (6, 4).
// The number after the steps is how many count, the start cell left out, so 2 means three in a
// row; the last number is non-zero for shapes that leave a special figure. Rows go from longest to
// shortest and matchPattern takes the first that fits, so a new shape must be placed by its
// length.
const HoScenesMatch3::Pattern HoScenesMatch3::kPatterns[kPatternCount] = {
    {{{0, 1}, {0, 1}, {0, -3}, {0, -1}, {1, 2}, {1, 0}}, 6, 16},
    {{{-1, 0}, {-1, 0}, {2, -2}, {0, 1}, {1, 1}, {1, 0}}, 6, 16},
    {{{0, -1}, {0, -1}, {-1, 2}, {-1, 0}, {2, 1}, {0, 1}}, 6, 16},
    {{{-1, 0}, {-1, 0}, {2, 1}, {0, 1}, {1, -2}, {1, 0}}, 6, 16},
    {{{0, -1}, {1, 1}, {1, 0}, {-2, 1}, {0, 1}, {0, 0}}, 5, 16},
    {{{0, 1}, {0, -2}, {0, -1}, {1, 2}, {1, 0}, {0, 0}}, 5, 16},
    {{{-1, 0}, {2, 0}, {1, 0}, {-2, 1}, {0, 1}, {0, 0}}, 5, 16},
    {{{-1, 0}, {-1, 0}, {3, 0}, {-1, 1}, {0, 1}, {0, 0}}, 5, 16},
    {{{-1, 0}, {2, 0}, {1, 0}, {-2, -1}, {0, -1}, {0, 0}}, 5, 16},
    {{{1, 0}, {-2, 0}, {-1, 0}, {2, -1}, {0, -1}, {0, 0}}, 5, 16},
    {{{0, -1}, {0, 2}, {0, 1}, {-1, -2}, {-1, 0}, {0, 0}}, 5, 16},
    {{{-1, 0}, {-1, 0}, {2, -1}, {0, -1}, {0, 3}, {0, 0}}, 5, 16},
    {{{1, 0}, {1, 0}, {-2, 1}, {0, 1}, {0, 0}, {0, 0}}, 4, 16},
    {{{-1, 0}, {-1, 0}, {2, 1}, {0, 1}, {0, 0}, {0, 0}}, 4, 16},
    {{{0, -1}, {0, -1}, {1, 2}, {1, 0}, {0, 0}, {0, 0}}, 4, 16},
    {{{-1, 0}, {-1, 0}, {2, -1}, {0, -1}, {0, 0}, {0, 0}}, 4, 16},
    {{{-1, 0}, {2, 0}, {-1, 1}, {0, 1}, {0, 0}, {0, 0}}, 4, 16},
    {{{0, -1}, {0, 2}, {1, -1}, {1, 0}, {0, 0}, {0, 0}}, 4, 16},
    {{{-1, 0}, {2, 0}, {-1, -1}, {0, -1}, {0, 0}, {0, 0}}, 4, 16},
    {{{0, -1}, {0, 2}, {-1, -1}, {-1, 0}, {0, 0}, {0, 0}}, 4, 16},
    {{{0, -1}, {0, -1}, {0, 3}, {0, 1}, {0, 0}, {0, 0}}, 4, 16},
    {{{-1, 0}, {-1, 0}, {3, 0}, {1, 0}, {0, 0}, {0, 0}}, 4, 16},
    {{{-1, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}, 3, 16},
    {{{-1, 0}, {-1, 0}, {3, 0}, {0, 0}, {0, 0}, {0, 0}}, 3, 16},
    {{{0, -1}, {0, 2}, {0, 1}, {0, 0}, {0, 0}, {0, 0}}, 3, 16},
    {{{0, -1}, {0, -1}, {0, 3}, {0, 0}, {0, 0}, {0, 0}}, 3, 16},
    {{{1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2, 0},
    {{{-1, 0}, {2, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2, 0},
    {{{-1, 0}, {-1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2, 0},
    {{{0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2, 0},
    {{{0, -1}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2, 0},
    {{{0, -1}, {0, -1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2, 0},
};

// ---- set-up ----

HoScenesMatch3::HoScenesMatch3(HoContent* content) : HoScene(content)
{
    kindName = "HoScenesMatch3";
    isMiniGame = true;
    setupGame();
}

// Pool records own their emitters through plain pointers that releaseFigure deletes, so the board
// has to be freed explicitly here.
HoScenesMatch3::~HoScenesMatch3()
{
    freeGame();
}

// Puts the fields back to their values before a level is read. It forgets pointers without
// releasing what they point to, so on a scene that has played, freeGame must run first. Clearing
// `ready` makes step read the level again, and setting stepCounter to 0 restarts the wait before
// reportMissingLevel.
void HoScenesMatch3::setupGame()
{
    ready = false;
    table = nullptr;
    tableWidth = tableHeight = tableLeft = tableTop = tableAngle = tableX = tableY = 0.0f;
    tableScaleX = tableScaleY = 1.0f;
    m_cols = m_rows = 10;
    cellWidth = cellHeight = diagonal = 0.0f;
    diagonalRatio = 1.0f;
    thunderboltTemplate = nullptr;
    selectionKind = explosionKind = specialHintKind = -1;
    for (Figure*& figure : tutorial)
        figure = nullptr;
    tutorialActive = false;
    tutorialDropCounter = 0;
    movingSpeed = 20.0f;
    hintTime = 200.0f;
    firstSelected = secondSelected = pressedFigure = hoverFigure = hintFigure = nullptr;
    pressX = pressY = pointerX = pointerY = previousPointerX = previousPointerY = 0.0f;
    pointerMoved = buttonDown = pressEdge = releaseEdge = false;
    stepCounter = inputLock = destroyedCount = 0;
    hintTimer = 0.0f;
    runningTableShake = nullptr;
    bindScript();
}

// Caches the two bounce settings as value pointers, so updateBoard sees later changes by the
// script, and attaches the native functions. It runs from setupGame and again from setup, because
// the script context may still be null when the constructor runs; without a context it does
// nothing.
void HoScenesMatch3::bindScript()
{
    if (scriptContext != nullptr) {
        pingPongOffset = scriptContext->getVariable("#e_ping_pong_offset")->value;
        pingPongSpeed = scriptContext->getVariable("#e_ping_pong_speed")->value;
        static const struct {
            const char* name;
            HoScriptNativeCallback callback;
        } kNatives[] = {{"match3_reset", nativeReset},
                        {"match3_hintPosition", nativeHintPosition},
                        {"match3_fieldInputEnable", nativeFieldInputEnable},
                        {"match3_skipTutorial", nativeSkipTutorial},
                        {"match3_changeFigure", nativeChangeFigure}};
        for (const auto& native : kNatives) {
            HoScriptFunction* function = scriptContext->getFunction(native.name);
            function->nativeCallback = native.callback;
            // The natives get no scene pointer here; they work it out from the context of the call
            // through sceneOfContext.
            function->userData = nullptr;
        }
    }
}

void HoScenesMatch3::setup()
{
    bindScript();
    HoScene::setup();
}

// The figures point at the scene's elements, so they are released before the base class unloads.
// setupGame then leaves the object ready to read its level again.
void HoScenesMatch3::unload()
{
    freeGame();
    HoScene::unload();
    setupGame();
}

// Order matters here: releaseFigure writes to the figure's cell, so it has to run while both
// `cells` and `pool` still exist. The selection pointers are not cleared, so a caller that keeps
// the scene alive must follow with setupGame, as resetGame and unload do.
void HoScenesMatch3::freeGame()
{
    sceneEffects.clear();
    runningTableShake = nullptr;
    for (Figure& figure : pool)
        if (!figure.free)
            releaseFigure(&figure);
    pool.clear();
    cells.clear();
    kinds.clear();
    dropTable.clear();
    dropTotal = 0;
}

// Rebuilds the game from the given properties, or, when there are none, leaves the reading to the
// next step, which takes "#mg_match3Properties". A failed read here is not final either: `ready`
// stays false and step tries again from that variable.
void HoScenesMatch3::resetGame(const EValue* properties)
{
    // While a step runs, the board is being walked with pointers into `cells` and `pool`. The
    // request and a copy of its properties are kept, and tick carries them out after the step.
    if (m_stepping) {
        pendingReset = true;
        pendingProperties.clear();
        if (properties != nullptr)
            pendingProperties = *properties;
        return;
    }
    freeGame();
    setupGame();
    if (properties != nullptr)
        readProperties(properties);
}

std::string HoScenesMatch3::scriptPath() const
{
    return folder + "/" + (name != nullptr ? name : "") + ".script";
}

void HoScenesMatch3::logOnce(const char* what, const std::string& reason)
{
    // Bad level data is reported once per kind of fault, not every step
    // (nor every time the scene is made).
    static const char* const kWhat[] = {"cols",   "rows",  "movingSpeed", "hintTime", "drop",
                                        "fields", "table", "figures",     "cells"};
    for (int32_t i = 0; i < int32_t(sizeof kWhat / sizeof kWhat[0]); ++i) {
        if (std::strcmp(kWhat[i], what) != 0)
            continue;
        // One bit of m_logged stands for one word of the list, by its position, so "cols" is bit 0
        // and "cells" is bit 8. A word that is not in the list has no bit and would be logged each
        // time; a new kind of fault therefore needs its word added above.
        if ((m_logged & (1 << i)) != 0)
            return;
        m_logged |= 1 << i;
    }
    logDamagedFile(scriptPath(), "its match-3 level \"#mg_match3Properties\" " + reason);
}

// Finds the script object with the level: from the given value, or from the scene's
// "#mg_match3Properties" variable when null is passed. A value that refers to a variable is
// followed one level to what that variable holds. Null means there is no object to read yet.
HoScriptObject* HoScenesMatch3::propertiesObject(const EValue* properties) const
{
    if (properties == nullptr) {
        properties = existingVariable("#mg_match3Properties");
        if (properties == nullptr)
            return nullptr;
    }
    if (properties->type == vtVariable) {
        auto* variable = static_cast<HoScriptVariable*>(properties->payload.object);
        properties = variable != nullptr ? variable->value : nullptr;
    }
    return properties != nullptr ? properties->asObject() : nullptr;
}

// Repeats the first two checks of readProperties to say which of them holds the level back. It
// changes nothing, and step goes on trying to read the level after the message.
void HoScenesMatch3::reportMissingLevel() const
{
    const char* scene = name != nullptr ? name : "";
    HoScriptObject* object = propertiesObject(nullptr);
    if (object == nullptr) {
        logMessage("match3 %s: cannot read its level: \"#mg_match3Properties\" holds no script object; the board "
                   "stays empty", scene);
        return;
    }
    float created = 0.0f;
    if (!numberField(object, "created", created) || created != 1.0f)
        logMessage("match3 %s: cannot read its level: the script object \"*%s\" in \"#mg_match3Properties\" is not "
                   "marked \"created\"; the board stays empty", scene, object->name != nullptr ? object->name : "");
}

// Builds the whole board from the level's script object: table geometry, cells, figure kinds,
// starting figures, effect pictures, tutorial and drop table. The order is needed, since cells use
// the geometry and newFigure needs the pool, the cells and the kinds. On false `ready` stays unset
// and step calls again, so the function has to cope with what an earlier, half-finished attempt
// left behind.
bool HoScenesMatch3::readProperties(const EValue* properties)
{
    HoScriptObject* object = propertiesObject(properties);
    if (object == nullptr)
        return false;
    float created = 0.0f;
    // The script sets "created" to 1 to mark the object as filled. Until then the properties are
    // not looked at, and no fault is logged for fields that are still to come.
    if (!numberField(object, "created", created) || created != 1.0f)
        return false;
    EValue* tableValue = field(object, "table");
    if (tableValue == nullptr || tableValue->type != vtElement || tableValue->payload.object == nullptr) {
        if (scriptContext != nullptr)
            scriptContext->reportErrorf("#mg_match3Properties.table je nepostojeci element");
        return false;
    }
    // A previous failed attempt may have left a pool behind.
    for (Figure& figure : pool)
        if (!figure.free)
            releaseFigure(&figure);

    table = static_cast<ESceneElement*>(tableValue->payload.object);
    // The comparison is false for NaN, so a size that is not a positive finite number becomes 0.
    // pointerCell refuses a table of size 0, which also keeps it from dividing by zero.
    tableWidth = table->baseWidth > 0.0f && std::isfinite(table->baseWidth) ? table->baseWidth : 0.0f;
    tableHeight = table->baseHeight > 0.0f && std::isfinite(table->baseHeight) ? table->baseHeight : 0.0f;
    tableX = elementNumber(table->x, 0.0f);
    tableY = elementNumber(table->y, 0.0f);
    // The element's x and y are the centre of the table. The cell positions worked out from this
    // corner are in unscaled, unrotated table space; scale and angle come in where the pointer is
    // converted and where sizes are compared with pointer distances.
    tableLeft = tableX - tableWidth / 2.0f;
    tableTop = tableY - tableHeight / 2.0f;
    tableScaleX = elementNumber(table->sx, 1.0f);
    tableScaleY = elementNumber(table->sy, 1.0f);
    tableAngle = elementNumber(table->angle, 0.0f);
    if (!(tableWidth > 0.0f) || !(tableHeight > 0.0f))
        logOnce("table", "has a \"table\" of no size");

    m_cols = intField(object, "cols", 10);
    m_rows = intField(object, "rows", 10);
    // Grid sizes outside 1 to kMaxSide fall back to 10 rather than to the nearest limit. Cell
    // indexing and the size of the pool rely on both being positive from here on.
    if (m_cols < 1 || m_cols > kMaxSide) {
        logOnce("cols", "has \"cols\" " + std::to_string(m_cols) + ", out of range (1 to " + std::to_string(kMaxSide) +
                            "); 10 are used");
        m_cols = 10;
    }
    if (m_rows < 1 || m_rows > kMaxSide) {
        logOnce("rows", "has \"rows\" " + std::to_string(m_rows) + ", out of range (1 to " + std::to_string(kMaxSide) +
                            "); 10 are used");
        m_rows = 10;
    }
    float number = 0.0f;
    if (numberField(object, "hintTime", number)) {
        hintTime = number;
        if (hintTime < 0.0f) {
            logOnce("hintTime", "has a negative \"hintTime\"; 200 is used");
            hintTime = 200.0f;
        }
    }
    if (numberField(object, "movingSpeed", number)) {
        movingSpeed = number;
        // trySwap divides by movingSpeed, so zero must not get through; the negated comparison
        // would also catch NaN.
        if (!(movingSpeed > 0.0f) || movingSpeed > 10000.0f) {
            logOnce("movingSpeed", "has a \"movingSpeed\" out of range (above 0, at most 10000); 20 is used");
            movingSpeed = 20.0f;
        }
    }
    cellWidth = tableWidth / float(m_cols);
    cellHeight = tableHeight / float(m_rows);
    diagonal = std::sqrt(cellWidth * cellWidth + cellHeight * cellHeight);
    // How much longer a diagonal fall is than a straight one. Cells of 40 x 30 have a diagonal of
    // 50 and a ratio of about 1.67; dropFigure multiplies the speed by it, so both kinds of fall
    // take equally long.
    diagonalRatio = cellHeight > 0.0f ? diagonal / cellHeight : 1.0f;

    // Cells and the pool.
    cells.assign(size_t(m_cols) * size_t(m_rows), Cell{});
    for (int32_t row = 0; row < m_rows; ++row) {
        for (int32_t col = 0; col < m_cols; ++col) {
            Cell& cell = cells[size_t(col + row * m_cols)];
            cell.col = col;
            cell.row = row;
            cell.left = tableLeft + float(col) * cellWidth;
            cell.top = tableTop + float(row) * cellHeight;
            cell.centreX = cell.left + cellWidth / 2.0f;
            cell.centreY = cell.top + cellHeight / 2.0f;
        }
    }
    pool.clear();
    // One record per cell plus four for figures outside the board: the thunderbolt template and up
    // to three tutorial figures, so a 10 x 10 board has 104. Cells, effects and links keep plain
    // pointers to the records, so the vector must not be resized while the game runs.
    pool = std::vector<Figure>(cells.size() + 4);

    // Kinds.
    kinds.clear();
    EValueArray* figures = field(object, "figures") != nullptr ? field(object, "figures")->asArray() : nullptr;
    if (figures == nullptr || figures->count() == 0) {
        logOnce("figures", "has no \"figures\"; the board waits for a level with figure kinds");
        return false;
    }
    // Sized to the full list before filling, so a kind's index equals its position in "figures",
    // which is how the "figure", effect and tutorial properties name it. An entry that is not an
    // object keeps its place with the default values.
    kinds.resize(size_t(figures->count()));
    for (int32_t i = 0; i < figures->count(); ++i) {
        EValue* entry = (*figures)[i];
        HoScriptObject* kindObject = entry != nullptr ? entry->asObject() : nullptr;
        if (kindObject == nullptr)
            continue;
        EValue* background = field(kindObject, "background");
        EValue* foreground = field(kindObject, "foreground");
        float colour = 0.0f, type = 0.0f, chance = 0.0f;
        const bool complete = background != nullptr && foreground != nullptr &&
                              numberField(kindObject, "color", colour) && numberField(kindObject, "type", type) &&
                              numberField(kindObject, "drop_chance", chance);
        // An incomplete kind rejects the whole level. The kinds are emptied, so nothing later can
        // use a half-filled list.
        if (!complete) {
            if (scriptContext != nullptr)
                scriptContext->reportErrorf("#mg_match3Properties.figures[%d] je neispravno", i);
            kinds.clear();
            return false;
        }
        Kind& kind = kinds[size_t(i)];
        kind.background = pictureElement(background);
        kind.foreground = pictureElement(foreground);
        // Figures draw the kinds' pictures wherever their elements are.
        for (ESceneElement* element : {kind.background, kind.foreground})
            if (element != nullptr && !element->resourcesLocked)
                element->lockResources();
        kind.colour = toInt(colour);
        kind.type = toInt(type);
        kind.dropChance = toInt(chance);
    }

    // Cell contents.
    if (EValue* fieldsValue = field(object, "fields")) {
        EValueArray* fields = fieldsValue->asArray();
        if (fields == nullptr || size_t(fields->count()) != cells.size()) {
            // The level waits for fields that fit its board.
            logOnce("fields", "has \"fields\" that do not fit its board of " + std::to_string(m_cols) + " x " +
                                  std::to_string(m_rows) + " cells; the board waits for a level that fits");
            return false;
        }
        int32_t outOfRange = 0;
        for (int32_t i = 0; i < fields->count(); ++i) {
            EValue* entry = (*fields)[i];
            HoScriptObject* cellObject = entry != nullptr ? entry->asObject() : nullptr;
            if (cellObject == nullptr)
                continue;
            EValue* figure = cellObject->getProperty(internName("figure"), false);
            EValue* bottom = cellObject->getProperty(internName("bottom"), false);
            EValue* top = cellObject->getProperty(internName("top"), false);
            EValue* type = cellObject->getProperty(internName("type"), false);
            // An entry must have all four properties to be used; otherwise its cell keeps the
            // defaults. The values may still be non-numbers, which give -1 for the bottom and top
            // kinds and leave figure and type as they were.
            if (figure == nullptr || bottom == nullptr || top == nullptr || type == nullptr)
                continue;
            const int32_t col = i % m_cols;
            const int32_t row = i / m_cols;
            Cell& cell = cells[size_t(i)];
            cell.bottomKind = bottom->isNumber() ? toInt(bottom->payload.number, -1) : -1;
            cell.topKind = top->isNumber() ? toInt(top->payload.number, -1) : -1;
            if (figure->isNumber()) {
                // A kind outside the level's kinds places nothing.
                const int32_t kind = toInt(figure->payload.number, INT32_MIN);
                if (kind >= 0 && kind < int32_t(kinds.size()))
                    newFigure(kind, col, row);
                else if (kind != -1)
                    ++outOfRange;
            }
            if (type->isNumber())
                cell.type = toInt(type->payload.number);
        }
        if (outOfRange > 0)
            logOnce("cells", "has " + std::to_string(outOfRange) + (outOfRange == 1 ? " cell" : " cells") +
                                 " whose \"figure\" is out of range (a kind 0 to " +
                                 std::to_string(int32_t(kinds.size()) - 1) + ", or -1 for none); " +
                                 (outOfRange == 1 ? "it starts" : "they start") + " empty");
    }

    // Effect pictures and the tutorial.
    auto kindIndex = [&](const char* name) {
        const int32_t index = intField(object, name, -1);
        return index >= 0 && index < int32_t(kinds.size()) ? index : -1;
    };
    const int32_t thunderbolt = kindIndex("effectThunderbolt");
    if (thunderbolt >= 0) {
        // Column and row -1 are off the board, so newFigure takes a pool record but ties it to no
        // cell. The board walk does not reach such a figure.
        thunderboltTemplate = newFigure(thunderbolt, -1, -1);
        if (thunderboltTemplate != nullptr) {
            thunderboltTemplate->layer = 3;
            thunderboltTemplate->slots[1].visible = false;
            thunderboltTemplate->slots[2].visible = false;
        }
    }
    selectionKind = kindIndex("effectSelection");
    explosionKind = kindIndex("effectExplosion");
    specialHintKind = kindIndex("hintSpecial");
    static const char* const kTutorialNames[3] = {"tutorial1", "tutorial2", "tutorial3"};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t kind = kindIndex(kTutorialNames[i]);
        if (kind < 0 || kinds[size_t(kind)].background == nullptr)
            continue;
        Figure* figure = newFigure(kind, -1, -1);
        if (figure == nullptr)
            continue;
        ESceneElement* element = kinds[size_t(kind)].background;
        const float ex = elementNumber(element->x, 0.0f);
        const float ey = elementNumber(element->y, 0.0f);
        figure->x = ex - (tableScaleX * (ex - tableX) - (ex - tableX));
        figure->y = ey - (tableScaleY * (ey - tableY) - (ey - tableY));
        // A scale of 0 leaves the size as it is, as dividing by it would give infinity.
        if (tableScaleX != 0.0f)
            figure->width /= tableScaleX;
        if (tableScaleY != 0.0f)
            figure->height /= tableScaleY;
        figure->layer = 2;
        // The first tutorial picture is shown at once; the other two are made now but stay hidden
        // until spawnFigure reveals them in turn.
        figure->slots[1].visible = i == 0;
        figure->slots[2].visible = false;
        tutorial[i] = figure;
    }

    // The drop table.
    dropTable.clear();
    dropTotal = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Each kind goes into the table as often as its drop chance says, so one uniform pick from
        // it is a weighted choice. Chances 3, 0 and 2 give the entries 0, 0, 0, 2, 2 and a total
        // of 5, so kind 0 falls three times out of five. The limit of 10000 per kind bounds the
        // table's memory.
        const int32_t chance = std::clamp(kinds[i].dropChance, 0, 10000);
        for (int32_t n = 0; n < chance; ++n)
            dropTable.push_back(int32_t(i));
        dropTotal += chance;
    }
    if (dropTotal == 0)
        logOnce("drop", "gives no figure kind a drop chance; nothing drops");
    ready = true;
    return true;
}

// ---- figures ----

HoScenesMatch3::Cell* HoScenesMatch3::cellAt(int32_t col, int32_t row)
{
    return onBoard(col, row) && !cells.empty() ? &cells[size_t(col + row * m_cols)] : nullptr;
}

// Replaces the picture in one slot of a figure: slot 0 holds selection and hint effects, 1 the
// background and 2 the foreground. The old emitter is deleted first, because the slot is
// overwritten as a whole. Only the `animating` flag survives, so a figure keeps its animation
// state when its kind changes. A null element empties the slot.
void HoScenesMatch3::setFigurePicture(Figure* figure, int32_t slot, ESceneElement* element)
{
    PictureSlot& picture = figure->slots[slot];
    if (picture.emitter != nullptr) {
        picture.emitter->releaseParticles();
        delete picture.emitter;
        picture.emitter = nullptr;
    }
    const bool animating = picture.animating;
    picture = PictureSlot{};
    picture.animating = animating;
    picture.element = element;
    picture.picture = element != nullptr ? element->renderable : nullptr;
    picture.visible = element != nullptr;
    picture.lastFrameTime = clock();
    // A particle element shows its emitter, started by the next step.
    if (element != nullptr && element->hasParticles && element->particleDefinition != nullptr)
        picture.emitter = new HoParticleSystemInstance(element->particleDefinition);
    // The slot's size is kept relative to the figure's, so a foreground 30 wide on a figure 60
    // wide gets 0.5. The figure's width and height must be set before this call; with a size of 0
    // the factors keep their defaults.
    if (element != nullptr && figure->width > 0.0f && figure->height > 0.0f) {
        picture.sizeFactorX = element->baseWidth * elementNumber(element->sx, 1.0f) / figure->width;
        picture.sizeFactorY = element->baseHeight * elementNumber(element->sy, 1.0f) / figure->height;
    }
}

// Makes an existing record show and behave as the given kind, without touching its cell, position
// or effects. The index must be valid, as it is not checked here. The figure takes its size from
// the background, so that is set before the pictures; the background's own size factors then come
// out as 1.
void HoScenesMatch3::applyKind(Figure* figure, int32_t kindIndex)
{
    const Kind& kind = kinds[size_t(kindIndex)];
    figure->kind = kindIndex;
    figure->colour = kind.colour;
    figure->type = kind.type;
    figure->width = 0.0f;
    figure->height = 0.0f;
    if (kind.background != nullptr) {
        figure->width = kind.background->baseWidth * elementNumber(kind.background->sx, 1.0f);
        figure->height = kind.background->baseHeight * elementNumber(kind.background->sy, 1.0f);
    }
    setFigurePicture(figure, 1, kind.background);
    setFigurePicture(figure, 2, kind.foreground);
    figure->slots[2].animating = true;
}

// Takes the first free pool record and dresses it as the given kind. Null means an unknown kind or
// a full pool, and callers must expect it. On a board cell the figure is placed at its centre and
// a figure already there is released; off the board it belongs to no cell.
HoScenesMatch3::Figure* HoScenesMatch3::newFigure(int32_t kind, int32_t col, int32_t row)
{
    if (kind < 0 || kind >= int32_t(kinds.size()))
        return nullptr;
    Figure* figure = nullptr;
    for (Figure& record : pool) {
        if (record.free) {
            figure = &record;
            break;
        }
    }
    if (figure == nullptr)
        return nullptr;
    figure->free = false;
    figure->moving = figure->landed = figure->destroying = false;
    figure->cell = nullptr;
    figure->scaleX = figure->scaleY = 1.0f;
    figure->rotation = 0.0f;
    figure->layer = 0;
    // Overwriting the slots leaks nothing, because releaseFigure has already deleted the emitters
    // of a record that is free again.
    for (PictureSlot& slot : figure->slots)
        slot = PictureSlot{};
    applyKind(figure, kind);
    if (Cell* cell = cellAt(col, row)) {
        if (cell->occupied && cell->figure != nullptr && cell->figure != figure)
            releaseFigure(cell->figure);
        cell->occupied = true;
        cell->figure = figure;
        figure->cell = cell;
        figure->x = cell->centreX;
        figure->y = cell->centreY;
    }
    return figure;
}

// Returns a record to the pool and cuts the links to it: its cell, the tutorial, hover, press and
// hint pointers and the thunderbolt template. Null or an already free record is ignored, so
// calling twice does no harm. firstSelected and secondSelected are left alone, which is why the
// selection code tests `free` before it uses them.
void HoScenesMatch3::releaseFigure(Figure* figure)
{
    if (figure == nullptr || figure->free)
        return;
    figure->effects.clear();
    for (PictureSlot& slot : figure->slots) {
        if (slot.emitter != nullptr) {
            slot.emitter->releaseParticles();
            delete slot.emitter;
        }
        slot = PictureSlot{};
    }
    // The cell is emptied only if it still holds this figure; after a fall or swap it may already
    // belong to another.
    if (figure->cell != nullptr && figure->cell->figure == figure) {
        figure->cell->figure = nullptr;
        figure->cell->occupied = false;
    }
    figure->cell = nullptr;
    figure->free = true;
    for (Figure*& link : tutorial)
        if (link == figure)
            link = nullptr;
    if (hoverFigure == figure)
        hoverFigure = nullptr;
    if (pressedFigure == figure)
        pressedFigure = nullptr;
    if (hintFigure == figure)
        hintFigure = nullptr;
    if (thunderboltTemplate == figure)
        thunderboltTemplate = nullptr;
}

// ---- script reports ----

void HoScenesMatch3::report(const char* functionName, const Figure* figure, bool margins)
{
    if (scriptContext == nullptr)
        return;
    HoScriptFunction* function = scriptContext->findFunction(internName(functionName));
    if (function == nullptr || function->body == nullptr)
        return;
    if (figure != nullptr) {
        const float values[6] = {float(figure->type),
                                 float(figure->kind),
                                 figure->screenX + (margins ? screenMetrics.offsetX : 0.0f),
                                 figure->screenY + (margins ? screenMetrics.offsetY : 0.0f),
                                 figure->cell != nullptr ? float(figure->cell->col) : -1.0f,
                                 figure->cell != nullptr ? float(figure->cell->row) : -1.0f};
        for (int32_t i = 0; i < 6; ++i)
            if (EValue* formal = function->formalParameterValue(i + 1))
                formal->setNumber(values[i]);
    }
    function->call(false);
}

void HoScenesMatch3::reportPlain(const char* functionName)
{
    if (scriptContext == nullptr)
        return;
    HoScriptFunction* function = scriptContext->findFunction(internName(functionName));
    if (function != nullptr && function->body != nullptr)
        function->call(true);
}

// ---- input ----

double HoScenesMatch3::clock() const
{
    if (clockSource)
        return clockSource();
    if (content() != nullptr)
        return content()->contentClock();
    return double(stepCounter) * 10.0;
}

// Turns the pointer into table coordinates with the origin at the top left corner of the scaled
// table and its rotation undone. It takes the distance and angle from the table's centre,
// subtracts the table's angle and rebuilds the point. With a 400 x 300 table centred on (400,
// 300), unscaled and unrotated, a pointer at (450, 300) has distance 50 and angle 270 and ends up
// at (250, 150).
void HoScenesMatch3::updatePointer()
{
    PointerState state;
    if (pointerSource) {
        state = pointerSource();
    } else {
        state.x = float(getMouseX()) + screenMetrics.offsetX;
        state.y = float(getMouseY()) + screenMetrics.offsetY;
    }
    const float dx = tableX - state.x;
    const float dy = tableY - state.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    float a = std::atan2(dx, dy) * 180.0f / kPi;
    if (a < 0.0f)
        a += 360.0f;
    a -= tableAngle;
    a = std::fmod(a, 360.0f);
    const float radians = a * kPi / 180.0f;
    const float x = tableWidth * tableScaleX / 2.0f - std::sin(radians) * length;
    const float y = tableHeight * tableScaleY / 2.0f - std::cos(radians) * length;
    previousPointerX = pointerX;
    previousPointerY = pointerY;
    pointerX = x;
    pointerY = y;
    // Compared after the conversion, so a table that moves or turns under a resting pointer counts
    // as movement as well.
    pointerMoved = x != previousPointerX || y != previousPointerY;
}

// The cell under the converted pointer, or null when it is outside the table. The conditions are
// written negated so that NaN in a size or a position also leads to null instead of an index.
HoScenesMatch3::Cell* HoScenesMatch3::pointerCell()
{
    const float width = tableWidth * tableScaleX;
    const float height = tableHeight * tableScaleY;
    if (!(width > 0.0f) || !(height > 0.0f))
        return nullptr;
    if (!(pointerX >= 0.0f && pointerX <= width && pointerY >= 0.0f && pointerY <= height))
        return nullptr;
    // The far edges belong to the last column and row.
    const int32_t col = std::min(int32_t(pointerX / (width / float(m_cols))), m_cols - 1);
    const int32_t row = std::min(int32_t(pointerY / (height / float(m_rows))), m_rows - 1);
    return cellAt(col, row);
}

// Enlarges the figure under the pointer and shrinks it again when the pointer leaves. A new hover
// starts only when none is active, so going straight from one figure to its neighbour takes two
// calls: the first lets go of the old figure, the second picks up the new one.
void HoScenesMatch3::updateHover()
{
    Cell* cell = pointerCell();
    if (cell != nullptr && cell->enabled && cell->occupied && hoverFigure == nullptr) {
        Figure* figure = cell->figure;
        // Figures that move, cannot be moved or already run an effect are left alone, so the
        // growth does not mix with another effect on the same figure.
        if (!figure->moving && (figure->type & kImmovable) == 0 && figure->effects.empty()) {
            hoverFigure = figure;
            startEffect(figure->effects, makeExpand(figure, 1.2f, 0.01f));
        }
    }
    if (hoverFigure != nullptr && (cell == nullptr || cell->figure != hoverFigure)) {
        if (!hoverFigure->free && hoverFigure->scaleX > 1.0f && hoverFigure->scaleY > 1.0f)
            startEffect(hoverFigure->effects, makeExpand(hoverFigure, 1.0f, -0.01f));
        hoverFigure = nullptr;
    }
}

void HoScenesMatch3::showSelection()
{
    auto show = [&](Figure* figure, int32_t layer) {
        if (figure == nullptr || figure->free)
            return;
        figure->slots[1].animating = true;
        if (selectionKind >= 0)
            setFigurePicture(figure, 0, kinds[size_t(selectionKind)].background);
        // The layer doubles as a memory of the report: onSelected goes out only when the figure
        // changes to layer 2. trySwap calls showSelection again for the same first figure, and
        // this keeps the script from hearing of it twice. deselect sets the layer to 0, so a later
        // selection is reported again.
        if (layer == 2 && figure->layer != 2) {
            figure->layer = layer;
            report("onSelected", figure);
        }
        figure->layer = layer;
    };
    show(firstSelected, 2);
    show(secondSelected, 1);
}

// Takes the selection look off both figures and forgets them. Released figures are skipped, since
// their slots were reset when they were freed. It is also run as a routine at the end of a swap's
// movement.
void HoScenesMatch3::deselect()
{
    for (Figure* figure : {firstSelected, secondSelected}) {
        if (figure == nullptr || figure->free)
            continue;
        figure->layer = 0;
        figure->slots[0].visible = false;
        figure->slots[1].animating = false;
        figure->slots[1].frameIndex = 0;
    }
    firstSelected = secondSelected = nullptr;
}

// Decides what a press means: clear the selection, select a figure, shake one that cannot be
// moved, or try a swap with the neighbour selected before. A press on a moving figure is ignored
// and leaves the selection as it is, while a press on nothing usable or on a fixed figure clears
// it.
void HoScenesMatch3::onPress()
{
    Cell* cell = pointerCell();
    Figure* pressed = nullptr;
    // Evaluated at most twice: a full selection is dropped first.
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (cell == nullptr || !cell->enabled || !cell->occupied) {
            deselect();
            return;
        }
        pressed = cell->figure;
        if (pressed->moving)
            return;
        if ((pressed->type & kFixed) != 0) {
            deselect();
            return;
        }
        // With both places taken, the selection is dropped and the tests run once more; on the
        // second pass the press counts as the first of a new selection.
        if (firstSelected != nullptr && secondSelected != nullptr) {
            deselect();
            continue;
        }
        break;
    }
    if (firstSelected != nullptr) {
        Figure* selected = firstSelected;
        if (selected->free || pressed == selected) {
            deselect();
            return;
        }
        if ((pressed->type & kImmovable) != 0) {
            deselect();
            startEffect(pressed->effects, makeShake(pressed, 2));
            return;
        }
        const Cell* from = selected->cell;
        if (from != nullptr) {
            const int32_t dc = std::abs(from->col - cell->col);
            const int32_t dr = std::abs(from->row - cell->row);
            // Next to each other means exactly one step along a row or a column. The swap's
            // direction comes from the pointer's way since the first press, which dragSwap
            // measures, not from the pressed cell.
            if ((dc == 1 && dr == 0) || (dc == 0 && dr == 1)) {
                dragSwap();
                return;
            }
        }
        deselect();
        firstSelected = pressed;
        showSelection();
        pressX = pointerX;
        pressY = pointerY;
        return;
    }
    if ((pressed->type & kImmovable) != 0) {
        startEffect(pressed->effects, makeShake(pressed, 2));
        return;
    }
    pressX = pointerX;
    pressY = pointerY;
    pressedFigure = pressed;
    firstSelected = pressed;
    secondSelected = nullptr;
    showSelection();
}

// Swaps the first selected figure with a neighbour once the pointer has gone far enough from the
// press point. It is used both for dragging and for a second press on a neighbour. A selection
// that already has its second figure is refused, so one drag cannot start two swaps.
void HoScenesMatch3::dragSwap()
{
    if (firstSelected == nullptr || secondSelected != nullptr || firstSelected->free || firstSelected->cell == nullptr)
        return;
    const float dx = pointerX - pressX;
    const float dy = pointerY - pressY;
    const float scaledW = cellWidth * tableScaleX;
    const float scaledH = cellHeight * tableScaleY;
    // A fifth of the cell's diagonal on screen: cells of 40 x 30 have a diagonal of 50, so the
    // pointer must go more than 10. The scale is included because the pointer position is in
    // scaled units.
    const float limit = 0.2f * std::sqrt(scaledW * scaledW + scaledH * scaledH);
    if (!(std::sqrt(dx * dx + dy * dy) > limit))
        return;
    int32_t col = firstSelected->cell->col;
    int32_t row = firstSelected->cell->row;
    // The longer axis gives the direction, and equal distances count as vertical. For dx = 12 and
    // dy = -5 the target is the cell to the right.
    if (std::fabs(dx) > std::fabs(dy))
        col += dx > 0.0f ? 1 : -1;
    else
        row += dy > 0.0f ? 1 : -1;
    if (Cell* target = cellAt(col, row))
        trySwap(firstSelected, target);
}

void HoScenesMatch3::onRelease()
{
    Cell* cell = pointerCell();
    if (cell != nullptr && cell->enabled && cell->occupied)
        report("onClick", cell->figure);
}

// ---- swaps and matches ----

namespace {

void routineDeselect(HoScenesMatch3* scene, HoScenesMatch3::Figure*)
{
    scene->deselect();
}

void routineDestroyMatch(HoScenesMatch3* scene, HoScenesMatch3::Figure* figure)
{
    // The figure may have been released between the start of the move and its end, so it is tested
    // before use.
    if (figure != nullptr && !figure->free)
        scene->destroyMatch(figure);
}

void routineReportMove(HoScenesMatch3* scene, HoScenesMatch3::Figure*)
{
    scene->reportPlain("onMove");
}

void routineShowSpecialHint(HoScenesMatch3* scene, HoScenesMatch3::Figure* figure)
{
    if (figure == nullptr || figure->free || scene->specialHintKind < 0)
        return;
    scene->setFigurePicture(figure, 0, scene->kinds[size_t(scene->specialHintKind)].background);
    figure->slots[0].life = 20;
}

} // namespace

// Exchanges two figures if either one makes a match in its new place; otherwise both go across and
// come back. That the cells are neighbours is not checked here, since dragSwap picks the target.
// False means nothing was started.
bool HoScenesMatch3::trySwap(Figure* a, Cell* target)
{
    if (a == nullptr || a->free || a->cell == nullptr || target == nullptr || !target->occupied || !target->enabled ||
        (target->type & (kCellBlocked | kCellSeeDropping)) != 0)
        return false;
    Figure* b = target->figure;
    if (b == nullptr || b == a || (b->type & (kImmovable | kFixed)) != 0)
        return false;
    Cell* source = a->cell;
    // Both tests ask about the new places while the cells still hold the old arrangement.
    // matchPattern ignores the tested figure itself, so the copy in its old cell does not count
    // towards its match.
    const bool bMatches = matchPattern(b, source->col, source->row) >= 0;
    const bool aMatches = matchPattern(a, target->col, target->row) >= 0;
    Effect* moveA = makeMove(a, target->centreX, target->centreY, movingSpeed);
    Effect* moveB = makeMove(b, source->centreX, source->centreY, movingSpeed);
    if (aMatches || bMatches) {
        // The cells change owners at once, before the figures have moved, so the rest of the board
        // already works with the new arrangement. The matches are destroyed by the routines
        // attached to the moves.
        source->figure = b;
        target->figure = a;
        a->cell = target;
        b->cell = source;
        moveA->withRoutine(routineDeselect);
        if (aMatches)
            moveA->withRoutine(routineDestroyMatch);
        moveA->withRoutine(routineReportMove);
        if (bMatches)
            moveB->withRoutine(routineDestroyMatch);
    } else {
        // Without a match the cells stay untouched; the second move returns each figure to its own
        // centre, and the selection goes when the way back is done.
        moveA->then(makeMove(a, source->centreX, source->centreY, movingSpeed));
        moveB->then(makeMove(b, target->centreX, target->centreY, movingSpeed))->withRoutine(routineDeselect);
    }
    startEffect(a->effects, moveA);
    startEffect(b->effects, moveB);
    secondSelected = b;
    showSelection();
    // Ends the drag, so moving on with the button still held does not call dragSwap again.
    pressedFigure = nullptr;
    const float dx = target->centreX - source->centreX;
    const float dy = target->centreY - source->centreY;
    // Input waits for three times the distance divided by the speed. For cells 60 apart at speed
    // 20 that is 9 steps, and step accepts input again from the tenth. movingSpeed is above 0
    // here, as readProperties makes sure.
    inputLock = stepCounter + toInt(std::sqrt(dx * dx + dy * dy) / movingSpeed * 3.0f);
    return true;
}

// Gives the index of the longest shape that `figure` would complete at (col, row), or -1. The
// position need not be the figure's own, so swaps and hints can ask about a move before making it.
// Cells off the board, empty cells, other colours and moving figures break a shape.
int32_t HoScenesMatch3::matchPattern(const Figure* figure, int32_t col, int32_t row)
{
    if (figure == nullptr)
        return -1;
    for (int32_t p = 0; p < kPatternCount; ++p) {
        int32_t c = col;
        int32_t r = row;
        bool matched = true;
        // All six steps are walked, also for shorter shapes. Their unused steps are (0, 0) and
        // test the last cell again, which does not change the result.
        for (const auto& step : kPatterns[p].steps) {
            c += step[0];
            r += step[1];
            const Cell* cell = cellAt(c, r);
            if (cell == nullptr || !cell->occupied || cell->figure == nullptr || cell->figure == figure ||
                cell->figure->colour != figure->colour || cell->figure->moving) {
                matched = false;
                break;
            }
        }
        if (matched)
            return p;
    }
    return -1;
}

// Looks the match up again rather than taking a pattern from the caller, because the board may
// have changed while the figure was moving. The same walk as in matchPattern then destroys the
// cells of the shape. Only the starting figure can turn into a special one, and only for shapes
// that are marked for it.
void HoScenesMatch3::destroyMatch(Figure* figure)
{
    if (figure == nullptr || figure->free || figure->cell == nullptr)
        return;
    const int32_t p = matchPattern(figure, figure->cell->col, figure->cell->row);
    if (p < 0)
        return;
    int32_t c = figure->cell->col;
    int32_t r = figure->cell->row;
    destroyFigure(figure, kPatterns[p].special != 0);
    // Here the count must be used, not all six steps, so that the unused (0, 0) steps are not
    // walked.
    for (int32_t i = 0; i < kPatterns[p].length && i < 6; ++i) {
        c += kPatterns[p].steps[i][0];
        r += kPatterns[p].steps[i][1];
        Cell* cell = cellAt(c, r);
        if (cell != nullptr && cell->occupied && cell->figure != nullptr)
            destroyFigure(cell->figure, false);
    }
}

// Starts the destruction of one figure as a chain of effects; the record is freed later, at the
// chain's end. The `destroying` flag stops a second start when matches overlap or several blasts
// reach the same figure. destroyedCount, raised here, is what moves the tutorial on.
void HoScenesMatch3::destroyFigure(Figure* figure, bool special)
{
    if (figure == nullptr || figure->free || figure->destroying)
        return;
    ++destroyedCount;
    report("onStartDestroying", figure);
    // The script called by the report may have released the figure.
    if (figure->free)
        return;
    figure->destroying = true;
    int32_t target = -1;
    // A special figure needs a kind of type kSpecial in the same colour. If the level has none,
    // the target stays -1 and the figure is removed like the others.
    if (special) {
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (kinds[i].type == kSpecial && kinds[i].colour == figure->colour) {
                target = int32_t(i);
                break;
            }
        }
    }
    // Implode, then turn into the target kind or go.
    auto ending = [&](Effect* implode, bool hint) {
        if (target >= 0) {
            if (hint)
                implode->withRoutine(routineShowSpecialHint);
            implode->then(makeChange(figure, target))->then(makeExpand(figure, 1.0f, 0.05f));
        } else {
            implode->then(makeRemove(figure));
        }
    };
    // A bomb or thunderbolt first plays its own effect and then implodes. The thunderbolt's chain
    // runs in sceneEffects, not in the figure's list as the other two do.
    if ((figure->type & kBomb) != 0) {
        Effect* bomb = makeBomb(figure, figure->cell);
        Effect* implode = bomb->then(makeImplode(figure, 0.05f));
        if (target >= 0)
            implode->then(makeChange(figure, target))->then(makeExpand(figure, 1.0f, 0.05f));
        else
            implode->then(makeTimer(figure, 100))->then(makeRemove(figure));
        startEffect(figure->effects, bomb);
    } else if ((figure->type & kThunderbolt) != 0) {
        Effect* bolt = makeThunderbolt(figure, figure->cell);
        ending(bolt->then(makeImplode(figure, 0.05f)), false);
        startEffect(sceneEffects, bolt);
    } else {
        Effect* implode = makeImplode(figure, 0.05f);
        ending(implode, true);
        startEffect(figure->effects, implode);
    }
}

// ---- falls and drops ----

bool HoScenesMatch3::isFedFromAbove(int32_t col, int32_t row)
{
    Cell* cell = cellAt(col, row);
    if (cell == nullptr)
        return false;
    if ((cell->type & kCellSpawning) != 0)
        return true;
    for (int32_t r = row - 1; r >= 0; --r) {
        Cell* above = cellAt(col, r);
        if ((above->type & kCellBlocked) != 0)
            return false;
        if (above->occupied && above->figure != nullptr && (above->figure->type & kFixed) != 0)
            return false;
        if ((above->type & kCellSpawning) != 0 || above->occupied)
            return true;
    }
    return false;
}

// Moves a figure one row down if it can: straight first, then to the lower left, then to the lower
// right. The cells are updated at once while the figure glides after them, so the cell above is
// free to follow in the same pass. Returns false on the bottom row or when there is no way down.
bool HoScenesMatch3::dropFigure(Figure* figure)
{
    Cell* cell = figure != nullptr ? figure->cell : nullptr;
    if (cell == nullptr || cell->row >= m_rows - 1)
        return false;
    // A cell can be entered when it is empty or holds a figure of type kEnterable, which is
    // released when another figure takes its place.
    auto enterable = [](const Cell* c) {
        return !c->occupied || c->figure == nullptr || (c->figure->type & kEnterable) != 0;
    };
    Cell* below = cellAt(cell->col, cell->row + 1);
    Cell* target = nullptr;
    bool sideways = false;
    if ((below->type & kCellBlocked) == 0 && enterable(below)) {
        target = below;
    } else {
        for (int32_t dc : {-1, 1}) {
            Cell* side = cellAt(cell->col + dc, cell->row + 1);
            if (side == nullptr || (side->type & kCellBlocked) != 0)
                continue;
            if (!isFedFromAbove(side->col, side->row) && enterable(side)) {
                target = side;
                sideways = true;
                break;
            }
        }
    }
    if (target == nullptr)
        return false;
    // For cells of 40 x 30 at speed 20, a diagonal fall runs at about 33.3: 50 / 33.3 and 30 / 20
    // are both 1.5, so it ends together with a straight one.
    const float speed = sideways ? movingSpeed * diagonalRatio : movingSpeed;
    startEffect(figure->effects, makeMove(figure, target->centreX, target->centreY, speed));
    cell->occupied = false;
    cell->figure = nullptr;
    if (target->occupied && target->figure != nullptr && target->figure != figure)
        releaseFigure(target->figure);
    target->occupied = true;
    target->figure = figure;
    figure->cell = target;
    return true;
}

// Picks the kind of the next falling figure, or -1 when no kind has a drop chance. During the
// tutorial a fixed list of table positions is used up first, so the figures fall as planned; after
// that, and in normal play, the pick is random.
int32_t HoScenesMatch3::nextDropKind()
{
    if (dropTable.empty() || dropTotal <= 0)
        return -1;
    const int32_t size = int32_t(dropTable.size());
    constexpr int32_t kSequence = int32_t(sizeof kTutorialDrops / sizeof kTutorialDrops[0]);
    if (tutorialActive && tutorialDropCounter < kSequence) {
        // The sequence was made for a long table: a shorter one wraps.
        const int32_t index = kTutorialDrops[tutorialDropCounter++] % size;
        return dropTable[size_t(index)];
    }
    if (!tutorialActive)
        tutorialDropCounter = 0;
    return dropTable[size_t(hoRand() % size)];
}

// Fills an empty spawning cell and, during the tutorial, first checks whether enough figures are
// destroyed for its next stage. 3 to 5 destroyed figures end the first stage, 7 the second and 12
// the third. Releasing a tutorial figure also clears its link, which is what updateTutorialCells
// goes by on the next step.
void HoScenesMatch3::spawnFigure(Cell* cell)
{
    if (tutorialActive) {
        if (destroyedCount >= 3 && destroyedCount <= 5 && tutorial[0] != nullptr) {
            releaseFigure(tutorial[0]);
            if (tutorial[1] != nullptr)
                tutorial[1]->slots[1].visible = true;
        }
        if (destroyedCount >= 7 && tutorial[1] != nullptr) {
            releaseFigure(tutorial[1]);
            if (tutorial[2] != nullptr)
                tutorial[2]->slots[1].visible = true;
        }
        if (destroyedCount >= 12 && tutorial[2] != nullptr)
            releaseFigure(tutorial[2]);
    }
    const int32_t kind = nextDropKind();
    if (kind < 0)
        return;
    Figure* figure = newFigure(kind, cell->col, cell->row);
    if (figure == nullptr)
        return;
    // newFigure puts the figure at the cell's centre; it is lifted one cell height so that it
    // glides in from above.
    figure->y = cell->centreY - cellHeight;
    startEffect(figure->effects, makeMove(figure, cell->centreX, cell->centreY, movingSpeed));
}

// ---- hints ----

HoScenesMatch3::Figure* HoScenesMatch3::findHint()
{
    std::vector<Figure*> lists[7];
    bool early = false;
    for (int32_t col = 0; col < m_cols && !early; ++col) {
        for (int32_t row = 0; row < m_rows && !early; ++row) {
            Cell* cell = cellAt(col, row);
            if (!cell->occupied || cell->figure == nullptr)
                continue;
            Figure* figure = cell->figure;
            if ((figure->type & (kFixed | kImmovable)) != 0)
                continue;
            // The figure counts as lifted off the board while its four neighbouring places are
            // tried. The mark is put back below, so no early exit may be added in between.
            cell->occupied = false;
            static const int32_t kAround[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
            for (const auto& offset : kAround) {
                Cell* other = cellAt(col + offset[0], row + offset[1]);
                if (other == nullptr || !other->occupied || other->figure == nullptr ||
                    (other->figure->type & kImmovable) != 0 || (other->type & (kCellBlocked | kCellSeeDropping)) != 0)
                    continue;
                const int32_t p = matchPattern(figure, other->col, other->row);
                if (p < 0)
                    continue;
                // Lists are indexed by shape length, 2 to 6, hence seven of them. A figure goes in
                // once for each direction that makes a match, so one with two good moves is picked
                // twice as often.
                std::vector<Figure*>& list = lists[kPatterns[p].length];
                if (int32_t(list.size()) < kHintListSize)
                    list.push_back(figure);
                if (list.size() > 97)
                    early = true;
            }
            cell->occupied = true;
        }
    }
    for (int32_t n = 6; n >= 2; --n)
        if (!lists[n].empty())
            return lists[n][size_t(hoRand()) % lists[n].size()];
    // An empty cell that is not blocked means the board may still be filling, so a missing move
    // says nothing yet.
    for (const Cell& cell : cells)
        if (!cell.occupied && (cell.type & kCellBlocked) == 0)
            return nullptr;
    // No move anywhere on a full board: every figure goes and drops anew.
    for (Cell& cell : cells) {
        if (!cell.occupied || cell.figure == nullptr)
            continue;
        Figure* figure = cell.figure;
        if (figure->destroying)
            continue;
        // The figures go without destroyFigure, so they are not counted as destroyed and send no
        // onStartDestroying. With their type cleared they no longer act as bombs, fixed or other
        // special figures on the way out.
        figure->type = 0;
        figure->destroying = true;
        Effect* implode = makeImplode(figure, 0.01f);
        implode->then(makeRemove(figure));
        startEffect(figure->effects, implode);
        reportPlain("onResetFigures");
    }
    return nullptr;
}

// ---- the step ----

void HoScenesMatch3::updateTutorialCells()
{
    auto enable = [&](int32_t col, int32_t row, bool on) {
        if (Cell* cell = cellAt(col, row))
            cell->enabled = on;
    };
    if (tutorial[0] != nullptr && !tutorialActive) {
        for (Cell& cell : cells)
            cell.enabled = false;
        enable(4, 3, true);
        enable(4, 4, true);
        tutorialActive = true;
    }
    if (tutorial[1] != nullptr && tutorial[0] == nullptr) {
        enable(4, 3, false);
        enable(4, 4, false);
        enable(3, 6, true);
        enable(3, 7, true);
    }
    if (tutorial[2] != nullptr && tutorial[1] == nullptr) {
        enable(3, 6, false);
        enable(3, 7, false);
        enable(5, 5, true);
        enable(5, 6, true);
    }
    if (tutorialActive && tutorial[0] == nullptr && tutorial[1] == nullptr && tutorial[2] == nullptr) {
        for (Cell& cell : cells)
            cell.enabled = true;
        tutorialActive = false;
    }
}

// Advances the board by one step: spawns, effects, falls, landings and the hint timer. Rows are
// walked from the bottom up, so a figure that falls frees its cell before the one above is looked
// at, and a whole column can start falling in one pass.
void HoScenesMatch3::updateBoard()
{
    for (int32_t col = m_cols - 1; col >= 0; --col) {
        for (int32_t row = m_rows - 1; row >= 0; --row) {
            Cell* cell = cellAt(col, row);
            if (!cell->occupied || cell->figure == nullptr) {
                cell->occupied = false;
                cell->figure = nullptr;
                // Records that still name this cell although it no longer holds them are returned
                // to the pool before a new figure is made.
                for (Figure& record : pool)
                    if (!record.free && record.cell == cell)
                        releaseFigure(&record);
                if ((cell->type & kCellSpawning) != 0)
                    spawnFigure(cell);
                continue;
            }
            Figure* figure = cell->figure;
            updateScreenPosition(figure);
            for (PictureSlot& slot : figure->slots)
                if (slot.emitter != nullptr)
                    stepSlotParticles(figure, slot);
            stepEffects(figure->effects, figure);
            // An effect or its routine may have released the figure or moved it to another cell,
            // so nothing below may use it in that case.
            if (figure->free || figure->cell != cell || cell->figure != figure)
                continue;
            // Catches a figure that has come to rest away from its cell's centre, for example when
            // its move was cut short, and sends it back.
            if (figure->effects.empty() && (figure->x != cell->centreX || figure->y != cell->centreY))
                startEffect(figure->effects, makeMove(figure, cell->centreX, cell->centreY, movingSpeed));
            bool fell = false;
            if (!figure->destroying && !figure->moving && (figure->type & kFixed) == 0)
                fell = dropFigure(figure);
            // Landing is handled only when the figure cannot fall any further, so matches are
            // tested where it comes to rest and not at each row it passes.
            if (!fell && figure->landed) {
                figure->landed = false;
                if (!figure->destroying) {
                    if (figure != firstSelected && matchPattern(figure, col, row) >= 0)
                        destroyMatch(figure);
                    // An empty effect list here means no match has started on the figure, so it is
                    // reported as dropped and bounces. Height and speed come from the script's two
                    // variables, or are 15 each if those hold no number.
                    if (figure->effects.empty()) {
                        report("onDroped", figure);
                        if (!figure->free) {
                            const float height = pingPongOffset != nullptr && pingPongOffset->isNumber()
                                                     ? pingPongOffset->payload.number
                                                     : 15.0f;
                            const float speed = pingPongSpeed != nullptr && pingPongSpeed->isNumber()
                                                    ? pingPongSpeed->payload.number
                                                    : 15.0f;
                            startEffect(figure->effects, makePingPong(figure, height, speed));
                        }
                    }
                }
            }
        }
    }
    for (Figure* figure : tutorial)
        if (figure != nullptr)
            updateScreenPosition(figure);
    // A hintTime of 0 turns hints off. Otherwise the timer goes up by one per step, so with 200
    // the first search comes on the 201st step of play and the next ones 200 steps apart.
    if (hintTime != 0.0f) {
        if (hintTimer >= hintTime) {
            Figure* hint = findHint();
            hintFigure = hint;
            if (hint != nullptr && hint->effects.empty() && (hint->type & kImmovable) == 0)
                startEffect(hint->effects, makeShake(hint, 5));
            hintTimer = 0.0f;
        }
    } else if (hintTimer > 500.0f) {
        hintTimer = 0.0f;
    }
    hintTimer += 1.0f;
}

void HoScenesMatch3::applyPendingReset()
{
    if (!pendingReset)
        return;
    pendingReset = false;
    // Works on a copy, because the stored value is cleared before the reset runs; the flag goes
    // first as well, so a request made during the reset is not lost.
    const EValue properties = pendingProperties;
    pendingProperties.clear();
    resetGame(properties.type != vtNone ? &properties : nullptr);
}

// m_stepping marks the time in which a reset must wait. It is cleared before applyPendingReset,
// because resetGame would otherwise only store the request again.
void HoScenesMatch3::tick()
{
    HoScene::tick();
    m_stepping = true;
    step();
    m_stepping = false;
    applyPendingReset();
}

// One game step: button edges, then the level if none is loaded, then input, then the board. The
// edges are worked out even while the level is missing or input is locked, so a button held
// through that time does not count as a new press afterwards.
void HoScenesMatch3::step()
{
    bool down = false;
    if (pointerSource) {
        down = pointerSource().down;
    } else if (HoEngine* core = HoEngine::current()) {
        down = core->buttonsDown()[0] != 0;
    } else {
        down = isMouseButtonDown();
    }
    pressEdge = down && !buttonDown;
    releaseEdge = !down && buttonDown;
    buttonDown = down;
    ++stepCounter;
    if (!ready) {
        // The level is tried again on each step until it can be read, since the script may fill it
        // in later. The message comes once, when the count reaches kLevelWaitSteps.
        if (!readProperties() && stepCounter == kLevelWaitSteps)
            reportMissingLevel();
        return;
    }
    updateTutorialCells();
    // After a swap the board goes on while input pauses. updatePointer has to come before the
    // press and drag handling, which work with the new position.
    if (inputLock < stepCounter) {
        updateHover();
        updatePointer();
        if (pressEdge)
            onPress();
        if (buttonDown && pointerMoved && pressedFigure != nullptr)
            dragSwap();
        if (releaseEdge)
            onRelease();
    }
    updateBoard();
}

// ---- natives ----

void HoScenesMatch3::nativeReset(void* context, void* command)
{
    HoScenesMatch3* scene = sceneOfContext(context);
    if (scene == nullptr)
        return;
    const EValue* properties = nullptr;
    if (auto* call = static_cast<HoScriptCommand*>(command)) {
        EValue* parameter = call->parameter(1);
        if (parameter != nullptr && parameter->type != vtNone)
            properties = static_cast<HoScriptContext*>(context)->resolveValue(parameter, false);
    }
    scene->pendingReset = true;
    scene->pendingProperties.clear();
    if (properties != nullptr)
        scene->pendingProperties = *properties;
    // A reset from inside the step (a report's script) waits for its end,
    // so that nothing of the board goes while it is being walked.
    if (!scene->m_stepping)
        scene->applyPendingReset();
}

// Writes its answer into the three variables passed by the script: 1 or 0 for found, then the
// screen x and y with the margins added. Without a figure, or before the level is read, all three
// become 0.
void HoScenesMatch3::nativeHintPosition(void* context, void* command)
{
    HoScenesMatch3* scene = sceneOfContext(context);
    auto* script = static_cast<HoScriptContext*>(context);
    auto* call = static_cast<HoScriptCommand*>(command);
    if (scene == nullptr || call == nullptr)
        return;
    EValue* targets[3] = {};
    for (int32_t i = 0; i < 3; ++i)
        targets[i] = script->resolveValue(call->parameter(i + 1), true);
    Figure* figure = nullptr;
    if (scene->ready) {
        if (scene->tutorialActive) {
            // During the tutorial the hint is not searched for: the first stage still present
            // points to one of the two cells it leaves open.
            static const int32_t kTutorialHints[3][2] = {{4, 4}, {3, 7}, {5, 5}};
            for (int32_t i = 0; i < 3; ++i) {
                if (scene->tutorial[i] == nullptr)
                    continue;
                Cell* cell = scene->cellAt(kTutorialHints[i][0], kTutorialHints[i][1]);
                figure = cell != nullptr && cell->occupied ? cell->figure : nullptr;
                break;
            }
        } else {
            figure = scene->findHint();
        }
        scene->hintFigure = figure;
    }
    if (figure != nullptr)
        scene->updateScreenPosition(figure);
    const float values[3] = {figure != nullptr ? 1.0f : 0.0f,
                             figure != nullptr ? figure->screenX + screenMetrics.offsetX : 0.0f,
                             figure != nullptr ? figure->screenY + screenMetrics.offsetY : 0.0f};
    for (int32_t i = 0; i < 3; ++i)
        if (targets[i] != nullptr)
            targets[i]->setNumber(values[i]);
}

// Takes column, row and a number that switches input on when above 0. A missing or non-numeric
// argument or a cell off the board leaves everything as it is.
void HoScenesMatch3::nativeFieldInputEnable(void* context, void* command)
{
    HoScenesMatch3* scene = sceneOfContext(context);
    float col = 0.0f, row = 0.0f, on = 0.0f;
    if (scene == nullptr || !numberArgument(context, command, 1, col) || !numberArgument(context, command, 2, row) ||
        !numberArgument(context, command, 3, on))
        return;
    if (Cell* cell = scene->cellAt(toInt(col, -1), toInt(row, -1)))
        cell->enabled = on > 0.0f;
}

// Only the tutorial figures are released here. On the next step updateTutorialCells finds none
// left, opens the board for input and ends the tutorial.
void HoScenesMatch3::nativeSkipTutorial(void* context, void*)
{
    HoScenesMatch3* scene = sceneOfContext(context);
    if (scene == nullptr)
        return;
    for (Figure* figure : scene->tutorial)
        scene->releaseFigure(figure);
}

// Takes colour, type, column and row, and turns the figure in that cell into the first kind with
// this colour and type. An empty cell or a pair that no kind has changes nothing.
void HoScenesMatch3::nativeChangeFigure(void* context, void* command)
{
    HoScenesMatch3* scene = sceneOfContext(context);
    float colour = 0.0f, type = 0.0f, col = 0.0f, row = 0.0f;
    if (scene == nullptr || !numberArgument(context, command, 1, colour) ||
        !numberArgument(context, command, 2, type) || !numberArgument(context, command, 3, col) ||
        !numberArgument(context, command, 4, row))
        return;
    Cell* cell = scene->cellAt(toInt(col, -1), toInt(row, -1));
    if (cell == nullptr || !cell->occupied || cell->figure == nullptr)
        return;
    for (size_t i = 0; i < scene->kinds.size(); ++i) {
        if (scene->kinds[i].type == toInt(type) && scene->kinds[i].colour == toInt(colour)) {
            scene->startEffect(cell->figure->effects, scene->makeChange(cell->figure, int32_t(i)));
            return;
        }
    }
}
