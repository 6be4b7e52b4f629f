#pragma once

// The scene script's say in a match-3 table: the ten "e_m3_on_..." functions
// the table raises, each given typed arguments in its formal parameters; the
// answer is "#e_m3_return" (set to 1 before the call; a function the script
// does not define leaves it 1).
//
// Threads: main thread only.

#include <cstdint>
#include <initializer_list>

#include "Framework/EValue.h"

class HoScriptFunction;

namespace NSMatch3 {

class ETable;

enum EEvent : int32_t {
    kOnSelect,
    kOnDiselect,
    kOnDrag,
    kOnDrop,
    kOnDropToBorder,
    kOnSpawn,
    kOnMix,
    kOnMatch,
    kOnIdleReset,
    kOnArrowNeeded,
    kEventCount
};

// One argument: a value of a kind, or (for "&") a value of the caller that
// is passed in and copied back after the call.
struct EEventArgument {
    EValue value;
    EValue* inOut = nullptr;
};

class EEvents {
public:
    // Finds or makes the functions and "#e_m3_return" in the script of the
    // scene that holds the table's element (nothing without a script).
    explicit EEvents(ETable* table);

    // Sets the answer to 1, hands the arguments to the formal parameters,
    // calls the function and reads the answer (true: a number other than 0).
    bool raise(EEvent event, std::initializer_list<EEventArgument> arguments);

    // The argument forms of the signature letters.
    EEventArgument tableArgument() const;
    static EEventArgument figureArgument(class EFigure* figure);
    static EEventArgument numberArgument(float number);
    static EEventArgument arrayArgument(const EValue& array);
    static EEventArgument inOutArgument(EValue* value);

    static const char* const kNames[kEventCount];

    ETable* table;
    HoScriptFunction* functions[kEventCount] = {};
    EValue* answer = nullptr;

private:
    EValue m_ownAnswer;
};

} // namespace NSMatch3
