/*
 * Reads a scene's match-3 level from a binary file into table records and supplies replacements
 * where data is lacking. readLevel() loads and logs, parseLevel() checks the header before it
 * reads any record, and completeLevel() then fills the list up to the number of tables wanted.
 * Records keep their values as read; playableShape() bounds the size and drop side on use, and
 * outOfRangeFields() puts such deviations into words.
 */
#include "MiniGames/Match3Table/Match3Level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Engine/System/KDamagedFile.h"
#include "Framework/FileBuffer.h"

namespace NSMatch3 {

namespace {

uint32_t readU32(const uint8_t* p)
{
    // Built byte by byte, so the result depends neither on the machine's byte order nor on the
    // alignment of p.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t readI32(const uint8_t* p)
{
    return static_cast<int32_t>(readU32(p));
}

float readF32(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A weight the spawner can sum: negative, infinite and NaN weights count 0
// (the spawner's set-up reads them so).
bool isSaneWeight(float weight)
{
    return std::isfinite(weight) && weight >= 0.0f;
}

void readCell(const uint8_t* p, ECellInfo& cell)
{
    cell.flags = p[0];
    cell.slot = readI32(p + 4);
    cell.hasSpawner = p[8] != 0;
    // Without a spawner the cell keeps its constructor's values: sequence entries of -1 and
    // weights of 0.
    if (!cell.hasSpawner)
        return;
    for (int32_t side = 0; side < 4; ++side)
        cell.sides[side] = p[12 + side];
    cell.sequenceMode = p[16];
    cell.repeat = p[17];
    for (int32_t i = 0; i < kPrototypeSlots; ++i) {
        // The 30 sequence entries fill bytes 24 to 143 and the weights bytes 144 to 263, so a cell
        // needs 264 readable bytes.
        cell.sequence[i] = readI32(p + 24 + 4 * i);
        cell.weights[i] = readF32(p + 144 + 4 * i);
    }
}

// The record's fields as they stand: a size or side out of range is bounded
// when a table is set up from it (playableShape).
void readTable(const uint8_t* p, EInfoTable& table)
{
    table.columns = readI32(p);
    table.rows = readI32(p + 4);
    table.unused = readF32(p + 8);
    table.dropSide = readI32(p + 12);
    // The record holds the full grid whatever its columns and rows say, which keeps the kinds at a
    // fixed place behind it. Nothing here checks bounds; parseLevel() passes whole records only.
    for (int32_t i = 0; i < kGridCells; ++i)
        readCell(p + 16 + i * kCellRecordSize, table.cells[i]);
    const uint8_t* kinds = p + 16 + kGridCells * kCellRecordSize;
    for (int32_t j = 0; j < kPrototypeSlots; ++j) {
        table.kinds[j].kind = readI32(kinds + 8 * j);
        table.kinds[j].colour = readU32(kinds + 8 * j + 4);
    }
}

EInfoTable* makeDefaultTable()
{
    auto* table = new EInfoTable();
    table->columns = 9;
    table->rows = 9;
    table->unused = 3.0f;
    table->dropSide = 2;
    for (ECellInfo& cell : table->cells)
        cell.flags = kCellExists;
    const int32_t last = 8;
    for (int32_t row = 0; row <= last; ++row) {
        for (int32_t column = 0; column <= last; ++column) {
            ECellInfo& cell = table->cell(column, row);
            // Spawners sit on the border, each open to the side it lies on; a corner gets two,
            // such as sides 2 and 1 at column 0, row 0. With drop side 2, ESpawner::spawn() lets
            // only the row 0 spawners work.
            if (row == 0)
                cell.sides[2] = 1;
            if (row == last)
                cell.sides[0] = 1;
            if (column == 0)
                cell.sides[1] = 1;
            if (column == last)
                cell.sides[3] = 1;
            if (row != 0 && row != last && column != 0 && column != last)
                continue;
            cell.hasSpawner = true;
            // Five equal weights, which the spawner's set-up turns into 20 percent each.
            for (int32_t i = 0; i < 5; ++i)
                cell.weights[i] = 100.0f;
        }
    }
    const uint32_t colours[5] = {0xFF00FFFFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu};
    for (int32_t j = 0; j < kPrototypeSlots; ++j) {
        table->kinds[j].kind = j;
        table->kinds[j].colour = j < 5 ? colours[j] : 0xFFFFFFFFu;
    }
    return table;
}

// The list's growth step: a step that is not positive gives the default;
// one beyond kMaxGrowStep (a list of a few records) is taken as that, so the
// first record cannot reserve gigabytes.
int32_t growStepOf(int32_t declared)
{
    if (declared <= 0)
        return kDefaultGrowStep;
    return std::min(declared, kMaxGrowStep);
}

} // namespace

ECellInfo::ECellInfo()
{
    for (int32_t i = 0; i < kPrototypeSlots; ++i) {
        // -1 stands for no figure, and outOfRangeFields() accepts it as such.
        sequence[i] = -1;
        weights[i] = 0.0f;
    }
}

EInfoTable* EInfoTable::copy() const
{
    // The caller owns the new record.
    auto* table = new EInfoTable();
    *table = *this;
    return table;
}

ELevel* parseLevel(const uint8_t* bytes, size_t size, const char** why)
{
    const char* reason = nullptr;
    // A caller that wants no reason gets a local one, so the checks below can write it
    // unconditionally.
    if (why == nullptr)
        why = &reason;
    // Must come first, since the header reads below rely on those bytes being there.
    if (bytes == nullptr || size < size_t(kLevelHeaderSize)) {
        *why = "it is cut short (shorter than its header of 48 bytes)";
        return nullptr;
    }
    if (readU32(bytes) != kLevelMagic) {
        *why = "it is no match-3 level (another magic number)";
        return nullptr;
    }
    if (readU32(bytes + 4) != kLevelVersion) {
        *why = "it is of another version than 1";
        return nullptr;
    }
    // An exact match is required, so both a truncated file and one with extra bytes are refused.
    if (readU32(bytes + 8) != size) {
        *why = "its size field differs from its length";
        return nullptr;
    }
    std::unique_ptr<ELevel> level(new ELevel());
    level->magic = kLevelMagic;
    level->version = kLevelVersion;
    level->size = static_cast<uint32_t>(size);
    std::memcpy(level->reserved, bytes + 12, sizeof level->reserved);
    level->declaredTables = readI32(bytes + 32);
    level->declaredGrowStep = readI32(bytes + 36);
    level->tables.setGrowStep(growStepOf(level->declaredGrowStep));
    // Only whole records inside the file are read.
    const size_t fitting = (size - size_t(kLevelHeaderSize)) / size_t(kTableRecordSize);
    // A header naming 5 tables in a file that holds 2 gives 2, and a negative number gives 0. The
    // smaller value is taken before narrowing, so the cast cannot overflow. A level without tables
    // is still valid.
    const int32_t count = level->declaredTables > 0 ? int32_t(std::min(size_t(level->declaredTables), fitting)) : 0;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<EInfoTable> table(new EInfoTable());
        readTable(bytes + kLevelHeaderSize + size_t(i) * kTableRecordSize, *table);
        // The smart pointer lets go only after the list has the record, so an exception in
        // append() does not leak it.
        level->tables.append(table.get());
        table.release();
    }
    return level.release();
}

ELevel* readLevel(const char* folder, const char* sceneName)
{
    const std::string path = std::string(folder != nullptr ? folder : "") + "/" + (sceneName != nullptr ? sceneName : "") +
                             ".m3bin";
    FileBuffer file;
    // A level of 64 tables is 6.8 MB; nothing larger is read.
    constexpr uint32_t kMaxLevelBytes = kLevelHeaderSize + 64u * kTableRecordSize;
    if (!file.readFile(path.c_str(), kMaxLevelBytes)) {
        // Only an oversized file is logged here; a level that cannot be read for another reason
        // returns null silently, and the caller falls back.
        if (file.tooLarge)
            logDamagedFile(path, "it is larger than 64 tables; the default level is played");
        return nullptr;
    }
    const char* why = nullptr;
    ELevel* level = parseLevel(reinterpret_cast<const uint8_t*>(file.data), size_t(file.size), &why);
    if (level == nullptr) {
        logDamagedFile(path, std::string(why != nullptr ? why : "it is no match-3 level") +
                                 "; the default level is played");
        return nullptr;
    }
    // A differing count or growth step is reported but does not reject the level.
    if (level->declaredTables != level->tables.count())
        logDamagedFile(path, "its header names " + std::to_string(level->declaredTables) + " tables, " +
                                 std::to_string(level->tables.count()) + " are in the file; those are played");
    if (growStepOf(level->declaredGrowStep) != level->declaredGrowStep)
        logDamagedFile(path, "its growth step " + std::to_string(level->declaredGrowStep) + " is taken as " +
                                 std::to_string(growStepOf(level->declaredGrowStep)));
    return level;
}

TableShape playableShape(const EInfoTable& record)
{
    TableShape shape;
    // A size of 0 or less becomes 1, and a drop side outside 0 to 3, such as 7, becomes 2.
    shape.columns = std::clamp(record.columns, 1, kMaxSide);
    shape.rows = std::clamp(record.rows, 1, kMaxSide);
    shape.dropSide = record.dropSide >= 0 && record.dropSide <= 3 ? record.dropSide : 2;
    return shape;
}

std::string outOfRangeFields(const EInfoTable& record)
{
    const TableShape shape = playableShape(record);
    std::string text;
    // Joins the findings with semicolons; an empty result means that nothing was out of range.
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (shape.columns != record.columns || shape.rows != record.rows)
        add(std::to_string(record.columns) + " x " + std::to_string(record.rows) + " fields taken as " +
            std::to_string(shape.columns) + " x " + std::to_string(shape.rows));
    if (shape.dropSide != record.dropSide)
        add("drop side " + std::to_string(record.dropSide) + " taken as " + std::to_string(shape.dropSide));
    auto badSlot = [](int32_t slot) { return slot != -1 && (slot < 0 || slot >= kPrototypeSlots); };
    int32_t badSlots = 0;
    int32_t badSequences = 0;
    int32_t badWeights = 0;
    for (int32_t row = 0; row < shape.rows; ++row)
        for (int32_t column = 0; column < shape.columns; ++column) {
            // Only cells inside the bounded shape are looked at, as the rest of the grid is not
            // played.
            const ECellInfo& cell = record.cell(column, row);
            badSlots += badSlot(cell.slot) ? 1 : 0;
            if (!cell.hasSpawner)
                continue;
            // One flag per spawner, so several bad entries in it count once.
            bool sequence = false;
            bool weights = false;
            for (int32_t i = 0; i < kPrototypeSlots; ++i) {
                // Sequence entries matter only in sequence mode, while the spawner's set-up reads
                // the weights in both modes.
                sequence = sequence || (cell.sequenceMode != 0 && badSlot(cell.sequence[i]));
                weights = weights || !isSaneWeight(cell.weights[i]);
            }
            badSequences += sequence ? 1 : 0;
            badWeights += weights ? 1 : 0;
        }
    if (badSlots > 0)
        add(std::to_string(badSlots) + " field(s) name a figure slot outside 0 to 29 and start empty");
    if (badSequences > 0)
        add(std::to_string(badSequences) +
            " spawner(s) name a figure slot outside 0 to 29 in their sequence, which spawns nothing there");
    if (badWeights > 0)
        add(std::to_string(badWeights) + " spawner(s) have weights that are negative or not finite, which count as 0");
    return text;
}

const EInfoTable& defaultTable()
{
    // Built on the first call and shared afterwards, hence const; completeLevel() appends copies
    // of it.
    static const std::unique_ptr<EInfoTable> table(makeDefaultTable());
    return *table;
}

void completeLevel(ELevel& level, int32_t tableCount)
{
    // The template is a record of its own on the heap: growing the list
    // moves only the pointers.
    const EInfoTable* templateTable = level.tables.count() > 0 ? level.tables[level.tables.count() - 1] : &defaultTable();
    // The last table is repeated: a level with 2 tables asked for 5 gets three copies of its
    // second. Surplus tables are left in place.
    while (level.tables.count() < tableCount)
        level.tables.append(templateTable->copy());
}

} // namespace NSMatch3
