#pragma once

// The level of the table match-3 game: "%s/%s.m3bin" (the scene's data
// folder and name) holds one record per table of the scene: the grid's size,
// the side figures fall to, each cell's flags, first figure and spawner, and
// the 30 figure kinds. Little-endian, read whole, never written.
//
// A file that is missing or fails any check is not used: every table then
// plays the built-in default level (a 9 x 9 board filled from its top row).
//
// Threads: read by the thread that builds the scene; the default record is
// made once per run (thread-safe).

#include <cstddef>
#include <cstdint>

#include "Framework/EArray.h"

namespace NSMatch3 {

constexpr uint32_t kLevelMagic = 0x4D334900u;
constexpr uint32_t kLevelVersion = 1;
constexpr int32_t kLevelHeaderSize = 48;
constexpr int32_t kTableRecordSize = 105856;
constexpr int32_t kCellRecordSize = 264;
constexpr int32_t kMaxSide = 20;
constexpr int32_t kGridCells = kMaxSide * kMaxSide;
constexpr int32_t kPrototypeSlots = 30;
// Growth step of a new, empty record list.
constexpr int32_t kDefaultGrowStep = 10;

// Cell flag bits.
constexpr uint8_t kCellExists = 0x01;
constexpr uint8_t kCellLocked = 0x04;
constexpr uint8_t kCellClosed = 0x08;
constexpr uint8_t kCellNoMatch = 0x40;

struct ECellInfo {
    uint8_t flags = 0;
    // Prototype slot of the figure placed at set-up, -1 for none.
    int32_t slot = -1;
    bool hasSpawner = false;
    // Spawning allowed under drop side 0..3.
    uint8_t sides[4] = {0, 0, 0, 0};
    uint8_t sequenceMode = 0;
    uint8_t repeat = 0;
    int32_t sequence[kPrototypeSlots];
    float weights[kPrototypeSlots];

    ECellInfo();
};

struct EFigureKindInfo {
    int32_t kind = -1;
    // 0xRRGGBBAA.
    uint32_t colour = 0xFFFFFFFFu;
};

// One table's layout.
struct EInfoTable {
    int32_t columns = 0;
    int32_t rows = 0;
    float unused = 0.0f;
    int32_t dropSide = 2;
    // Row-major 20 x 20: cell (c, r) at r * 20 + c.
    ECellInfo cells[kGridCells];
    EFigureKindInfo kinds[kPrototypeSlots];

    const ECellInfo& cell(int32_t column, int32_t row) const { return cells[row * kMaxSide + column]; }
    ECellInfo& cell(int32_t column, int32_t row) { return cells[row * kMaxSide + column]; }

    // A new record with the same content.
    EInfoTable* copy() const;
};

// The level: header fields and the table records in file order (owned).
struct ELevel {
    uint32_t magic = kLevelMagic;
    uint32_t version = kLevelVersion;
    uint32_t size = 0;
    uint8_t reserved[16] = {};
    EArray<EInfoTable*> tables;

    ELevel() { tables.setGrowStep(kDefaultGrowStep); }
    ~ELevel() { tables.deleteAll(); }
    ELevel(const ELevel&) = delete;
    ELevel& operator=(const ELevel&) = delete;
};

// The level of bytes already in memory, or null when they fail a check:
// header, magic, version, size field equal to `size`, the records within the
// size, the growth step positive, each record's columns and rows 1..20 and
// its drop side 0..3. `why` (when given) gets the first failed check.
ELevel* parseLevel(const uint8_t* bytes, size_t size, const char** why = nullptr);

// Reads "%s/%s.m3bin" (data folder, scene name) through the data files.
// Null when the file is missing (silently) or invalid (with a log line
// naming the file and the check it failed).
ELevel* readLevel(const char* folder, const char* sceneName);

// The built-in default record, made once per run and shared (never delete).
const EInfoTable& defaultTable();

// Fills `level` up to `tableCount` records with copies of its last record,
// or of the default record when it has none.
void completeLevel(ELevel& level, int32_t tableCount);

} // namespace NSMatch3
