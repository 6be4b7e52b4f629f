#include "MiniGames/Match3Table/Match3Level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"

namespace NSMatch3 {

namespace {

uint32_t readU32(const uint8_t* p)
{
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

// A weight the spawner can sum: negative, infinite and NaN weights count 0.
float saneWeight(float weight)
{
    return std::isfinite(weight) && weight > 0.0f ? weight : 0.0f;
}

void readCell(const uint8_t* p, ECellInfo& cell)
{
    cell.flags = p[0];
    cell.slot = readI32(p + 4);
    cell.hasSpawner = p[8] != 0;
    if (!cell.hasSpawner)
        return;
    for (int32_t side = 0; side < 4; ++side)
        cell.sides[side] = p[12 + side];
    cell.sequenceMode = p[16];
    cell.repeat = p[17];
    for (int32_t i = 0; i < kPrototypeSlots; ++i) {
        cell.sequence[i] = readI32(p + 24 + 4 * i);
        cell.weights[i] = saneWeight(readF32(p + 144 + 4 * i));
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
        sequence[i] = -1;
        weights[i] = 0.0f;
    }
}

EInfoTable* EInfoTable::copy() const
{
    auto* table = new EInfoTable();
    *table = *this;
    return table;
}

ELevel* parseLevel(const uint8_t* bytes, size_t size, const char** why)
{
    const char* reason = nullptr;
    if (why == nullptr)
        why = &reason;
    if (bytes == nullptr || size < size_t(kLevelHeaderSize)) {
        *why = "shorter than its header";
        return nullptr;
    }
    if (readU32(bytes) != kLevelMagic) {
        *why = "not a level file";
        return nullptr;
    }
    if (readU32(bytes + 4) != kLevelVersion) {
        *why = "of another version";
        return nullptr;
    }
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
    const int32_t count = level->declaredTables > 0 ? int32_t(std::min(size_t(level->declaredTables), fitting)) : 0;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<EInfoTable> table(new EInfoTable());
        readTable(bytes + kLevelHeaderSize + size_t(i) * kTableRecordSize, *table);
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
        if (file.tooLarge)
            logMessage("Match-3 level %s: larger than 64 tables; the default level is played", path.c_str());
        return nullptr;
    }
    const char* why = nullptr;
    ELevel* level = parseLevel(reinterpret_cast<const uint8_t*>(file.data), size_t(file.size), &why);
    if (level == nullptr) {
        logMessage("Match-3 level %s: %s; the default level is played", path.c_str(), why != nullptr ? why : "invalid");
        return nullptr;
    }
    if (level->declaredTables != level->tables.count())
        logMessage("Match-3 level %s: the header names %d tables, %d are in the file; those are played",
                   path.c_str(), level->declaredTables, level->tables.count());
    if (growStepOf(level->declaredGrowStep) != level->declaredGrowStep)
        logMessage("Match-3 level %s: growth step %d taken as %d", path.c_str(), level->declaredGrowStep,
                   growStepOf(level->declaredGrowStep));
    return level;
}

TableShape playableShape(const EInfoTable& record)
{
    TableShape shape;
    shape.columns = std::clamp(record.columns, 1, kMaxSide);
    shape.rows = std::clamp(record.rows, 1, kMaxSide);
    shape.dropSide = record.dropSide >= 0 && record.dropSide <= 3 ? record.dropSide : 2;
    return shape;
}

std::string outOfRangeFields(const EInfoTable& record)
{
    const TableShape shape = playableShape(record);
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (shape.columns != record.columns || shape.rows != record.rows)
        add(std::to_string(record.columns) + " x " + std::to_string(record.rows) + " fields taken as " +
            std::to_string(shape.columns) + " x " + std::to_string(shape.rows));
    if (shape.dropSide != record.dropSide)
        add("drop side " + std::to_string(record.dropSide) + " taken as " + std::to_string(shape.dropSide));
    int32_t badSlots = 0;
    for (int32_t row = 0; row < shape.rows; ++row)
        for (int32_t column = 0; column < shape.columns; ++column) {
            const int32_t slot = record.cell(column, row).slot;
            badSlots += slot != -1 && (slot < 0 || slot >= kPrototypeSlots) ? 1 : 0;
        }
    if (badSlots > 0)
        add(std::to_string(badSlots) + " field(s) name a figure slot outside 0 to 29 and start empty");
    return text;
}

const EInfoTable& defaultTable()
{
    static const std::unique_ptr<EInfoTable> table(makeDefaultTable());
    return *table;
}

void completeLevel(ELevel& level, int32_t tableCount)
{
    // The template is a record of its own on the heap: growing the list
    // moves only the pointers.
    const EInfoTable* templateTable = level.tables.count() > 0 ? level.tables[level.tables.count() - 1] : &defaultTable();
    while (level.tables.count() < tableCount)
        level.tables.append(templateTable->copy());
}

} // namespace NSMatch3
