#pragma once

// The scene of the table match-3 game: one or more tables, each laid over a
// scene element ("match3" and "match3_NN", in the order of their "index"),
// with the figure prototypes "figure_00".."figure_29", the markers
// "selected_figure" and "hint_figure" and the optional "figure_pattern".
// Each table's layout is a record of the level file "%s/%s.m3bin"
// (Match3Level.h); the scene script sees the tables as the array "table" of
// function values and drives them through events and the game's commands.
//
// Threads: built by the content loader like every scene; ticked, drawn and
// called from scripts on the main thread only.
//
// Ownership: the scene owns its tables and its level.

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/EValue.h"
#include "Scenes/HoScene.h"

class HoContent;

namespace NSMatch3 {

class ETable;
struct ELevel;

class EMatch3 : public HoScene {
public:
    static constexpr int32_t kPrototypeSlots = 30;

    explicit EMatch3(HoContent* content = nullptr);
    ~EMatch3() override;

    // The scene's step, then each table whose element is visible.
    void tick() override;
    // "table": the array of the tables' function values.
    EValue* getProperty(const char* name) override;
    // Builds the tables, the prototypes and the level.
    void setup() override;
    // Sets each table up from its level record and starts it.
    void setupLate() override;
    // The tables and the level go before the elements and the script do.
    void unload() override;
    // The level file, then the scene's assets.
    void collectAssets(EArray<const char*>& assets) override;

    // The table whose function value (or element) this is, or null.
    ETable* tableOf(const EValue* value) const;
    ETable* tableOfElement(const ESceneElement* element) const;

    std::vector<std::unique_ptr<ETable>> tables;
    std::vector<ESceneElement*> prototypes;
    ESceneElement* selectedFigure = nullptr;
    ESceneElement* hintFigure = nullptr;
    ESceneElement* patternFigure = nullptr;
    std::unique_ptr<ELevel> level;

private:
    EValueArray m_tableValues;
    EValue m_tableArray;
};

// Enters the game's names and its command table (once per run).
void registerMatch3Commands();

} // namespace NSMatch3
