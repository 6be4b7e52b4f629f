#pragma once

// The level of the table match-3 game: "%s/%s.m3bin" (the scene's data
// folder and name) holds one record per table of the scene: the grid's size,
// the side figures fall to, each cell's flags, first figure and spawner, and
// the 30 figure kinds. Little-endian, read whole, never written.
//
// A file that is missing, shorter than its header, of another magic or
// version, or whose size field differs from its length is not used: every
// table then plays the built-in default level (a 9 x 9 board filled from its
// top row). Within a file that passes, each record is taken as it stands;
// a table bounds the fields out of range when it is set up from it. A file
// that is there but damaged gets one log line per fault naming it
// ("Data: the file '...' is damaged: ...").
//
// Threads: read by the thread that builds the scene; the default record is
// made once per run (thread-safe).

#include <cstddef>
#include <cstdint>
#include <string>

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
// Growth step of a new, empty record list, and the largest one a file gives.
constexpr int32_t kDefaultGrowStep = 10;
constexpr int32_t kMaxGrowStep = 1024;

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
    // The header's table count and growth step as written (the list holds
    // the records that fit in the file; its step is bounded to 1..1024, 10
    // for a step that is not positive).
    int32_t declaredTables = 0;
    int32_t declaredGrowStep = kDefaultGrowStep;
    EArray<EInfoTable*> tables;

    ELevel() { tables.setGrowStep(kDefaultGrowStep); }
    ~ELevel() { tables.deleteAll(); }
    ELevel(const ELevel&) = delete;
    ELevel& operator=(const ELevel&) = delete;
};

// The level of bytes already in memory, or null when they fail a check:
// shorter than the header, another magic or version, a size field other than
// `size`. `why` (when given) gets the failed check. The header's tables are
// read as far as whole records fit in the bytes (none for a count below 1).
ELevel* parseLevel(const uint8_t* bytes, size_t size, const char** why = nullptr);

// Reads "%s/%s.m3bin" (data folder, scene name) through the data files.
// Null when the file is missing (silently) or refused (with a damaged-file
// line naming the file and the check it failed); a table count or growth
// step that the file does not bear out gets such a line too.
ELevel* readLevel(const char* folder, const char* sceneName);

// What a table plays of its record: columns and rows bounded to 1..20, and
// the drop side, or 2 (a reset table's) for one outside 0..3.
struct TableShape {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t dropSide = 2;
};
TableShape playableShape(const EInfoTable& record);

// The record's fields that a table's set-up bounds or leaves out, for a log
// line: the size, the drop side, the figure slots of the fields played
// outside -1..29, spawner sequences naming such slots and spawner weights
// that are negative or not finite. Empty when there are none.
std::string outOfRangeFields(const EInfoTable& record);

// The built-in default record, made once per run and shared (never delete).
const EInfoTable& defaultTable();

// Fills `level` up to `tableCount` records with copies of its last record,
// or of the default record when it has none.
void completeLevel(ELevel& level, int32_t tableCount);

} // namespace NSMatch3
