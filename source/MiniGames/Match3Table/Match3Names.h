#pragma once

// The interned names the match-3 table game compares by pointer.

namespace NSMatch3 {

struct ENames {
    const char* table;
    const char* figure;
    const char* dropSide;
    const char* dropSpeed;
    const char* allowDrop;
    const char* allowSelect;
    const char* allowMatch;
    const char* sleepTime;
    const char* emitPulse;
    const char* hintTime;
    const char* hintDuration;
    const char* hintDownArrowTime;
    const char* disableInput;
    const char* requiredDistance;
    const char* row;
    const char* column;
    const char* rowsCount;
    const char* columnsCount;
    const char* index;
    const char* isAllowedDrop;
    const char* isAllowedSelect;
    const char* isAllowedMatch;
    const char* a;
    const char* z;
};

// Interned on first use (the game's names are entered when its first scene
// is built).
const ENames& names();

} // namespace NSMatch3
