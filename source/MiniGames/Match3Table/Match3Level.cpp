#include "MiniGames/Match3Table/Match3Level.h"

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

// False (with the reason) when the record's grid or side is out of range.
bool readTable(const uint8_t* p, EInfoTable& table, const char** why)
{
    table.columns = readI32(p);
    table.rows = readI32(p + 4);
    table.unused = readF32(p + 8);
    table.dropSide = readI32(p + 12);
    if (table.columns < 1 || table.columns > kMaxSide || table.rows < 1 || table.rows > kMaxSide) {
        *why = "columns and rows must be 1 to 20";
        return false;
    }
    if (table.dropSide < 0 || table.dropSide > 3) {
        *why = "the drop side must be 0 to 3";
        return false;
    }
    for (int32_t i = 0; i < kGridCells; ++i)
        readCell(p + 16 + i * kCellRecordSize, table.cells[i]);
    const uint8_t* kinds = p + 16 + kGridCells * kCellRecordSize;
    for (int32_t j = 0; j < kPrototypeSlots; ++j) {
        table.kinds[j].kind = readI32(kinds + 8 * j);
        table.kinds[j].colour = readU32(kinds + 8 * j + 4);
    }
    return true;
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
    const int32_t count = readI32(bytes + 32);
    const int32_t growStep = readI32(bytes + 36);
    if (count < 0 || uint64_t(kLevelHeaderSize) + uint64_t(count) * uint64_t(kTableRecordSize) > size) {
        *why = "its tables do not fit in it";
        return nullptr;
    }
    if (growStep <= 0) {
        *why = "its growth step is not positive";
        return nullptr;
    }
    std::unique_ptr<ELevel> level(new ELevel());
    level->magic = kLevelMagic;
    level->version = kLevelVersion;
    level->size = static_cast<uint32_t>(size);
    std::memcpy(level->reserved, bytes + 12, sizeof level->reserved);
    level->tables.setGrowStep(growStep);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<EInfoTable> table(new EInfoTable());
        if (!readTable(bytes + kLevelHeaderSize + size_t(i) * kTableRecordSize, *table, why))
            return nullptr;
        level->tables.append(table.release());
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
    if (level == nullptr)
        logMessage("Match-3 level %s: %s; the default level is played", path.c_str(), why != nullptr ? why : "invalid");
    return level;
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
