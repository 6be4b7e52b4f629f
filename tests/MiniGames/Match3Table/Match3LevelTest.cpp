/*
 * Checks how level bytes become table records and how those records are made playable. A level
 * built from JSON text is parsed as it is or after one 32-bit field has been overwritten, which
 * separates header faults that refuse the file from damage that is read and kept. Range limits are
 * applied later, when a table takes its shape from a record, so those tests fill records by hand
 * and compare both the bounded shape and the text that accounts for it. The last tests cover the
 * built-in table and the filling up of a level that has too few records.
 */
#include "MiniGames/Match3Table/Match3Level.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Match3TableSupport.h"

namespace {

using NSMatch3::ECellInfo;
using NSMatch3::EInfoTable;
using NSMatch3::ELevel;
using NSMatch3::defaultTable;
using NSMatch3::kCellClosed;
using NSMatch3::kCellExists;
using NSMatch3::kCellLocked;
using NSMatch3::kCellNoMatch;
using NSMatch3::kLevelMagic;
using NSMatch3::kTableRecordSize;
using NSMatch3::parseLevel;

// Two tables of different shape, 3 x 4 and 4 x 3, so that swapped columns and rows or a mixed-up
// record would show. In the grid S is a spawner, L a locked field, C a closed one, N one that does
// not match, a blank no field, and a digit the figure slot the field starts with.
const char* kTwoTables = R"({"grow_step": 4, "tables": [
  {"drop_side": 1, "grid": ["S..", ".L.", "C N", "012"], "spawn_sides": [1, 3],
   "weights": [10, 30], "kinds": [[7, "11223344"], [8, "FFFFFFFF"]]},
  {"drop_side": 0, "grid": ["SSSS", "....", "...."], "sequence": [2, 1, 0], "sequence_repeat": true}]})";

// Takes ownership of the raw pointer that parseLevel returns; a refused file gives a null pointer.
// The reason is passed back through why, which may be left out.
std::unique_ptr<ELevel> parse(const std::string& bytes, const char** why = nullptr)
{
    return std::unique_ptr<ELevel>(parseLevel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), why));
}

// Overwrites four bytes in the machine's own byte order. The offset must leave four bytes before
// the end of the string. memcpy is used because the position in the string need not be aligned for
// an int32_t.
void putI32(std::string& bytes, size_t offset, int32_t value)
{
    std::memcpy(&bytes[offset], &value, 4);
}

TEST(Match3Level, TheToolsFileIsReadFieldByField)
{
    const std::string bytes = m3test::makeLevel(kTwoTables);
    // The file is a 48-byte header followed by records of one fixed size, whatever the grid
    // measures. The offsets in the damage tests below rest on this layout.
    ASSERT_EQ(bytes.size(), size_t(48 + 2 * kTableRecordSize));
    auto level = parse(bytes);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->size, bytes.size());
    EXPECT_EQ(level->tables.growStep(), 4);
    ASSERT_EQ(level->tables.count(), 2);
    const EInfoTable& first = *level->tables[0];
    EXPECT_EQ(first.columns, 3);
    EXPECT_EQ(first.rows, 4);
    EXPECT_EQ(first.dropSide, 1);
    // Cells are addressed by column first and then row: cell(0, 2) is the C that starts the third
    // line, and cell(2, 3) the last digit of the fourth.
    const ECellInfo& spawner = first.cell(0, 0);
    EXPECT_TRUE(spawner.hasSpawner);
    EXPECT_EQ(spawner.flags, kCellExists);
    EXPECT_TRUE(spawner.sides[1] && spawner.sides[3] && !spawner.sides[0] && !spawner.sides[2]);
    EXPECT_FLOAT_EQ(spawner.weights[1], 30.0f);
    EXPECT_EQ(first.cell(1, 1).flags, kCellExists | kCellLocked);
    EXPECT_EQ(first.cell(0, 2).flags, kCellExists | kCellClosed);
    EXPECT_EQ(first.cell(1, 2).flags, 0) << "a blank is no field";
    EXPECT_EQ(first.cell(2, 2).flags, kCellExists | kCellNoMatch);
    EXPECT_EQ(first.cell(2, 3).slot, 2);
    // -1 means that the field names no figure, since 0 is a slot of its own.
    EXPECT_EQ(first.cell(1, 0).slot, -1);
    EXPECT_FALSE(first.cell(1, 0).hasSpawner);
    EXPECT_EQ(first.kinds[0].kind, 7);
    EXPECT_EQ(first.kinds[0].colour, 0x11223344u);
    // The level lists only the first two kinds; an entry it leaves out stands for its own index.
    EXPECT_EQ(first.kinds[5].kind, 5);
    const ECellInfo& sequenced = level->tables[1]->cell(3, 0);
    EXPECT_EQ(sequenced.sequenceMode, 1);
    EXPECT_EQ(sequenced.repeat, 1);
    EXPECT_EQ(sequenced.sequence[0], 2);
    // The sequence gives three slots, and the places after them are filled with -1.
    EXPECT_EQ(sequenced.sequence[3], -1);
}

TEST(Match3Level, AFileFailingAHeaderCheckIsRefusedWhole)
{
    const std::string good = m3test::makeLevel(kTwoTables);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        int sizeChange;
    };
    // Offset 0 holds the magic, 4 the version and 8 the file's size. The last case writes the
    // right magic back, so the bytes change only by the cut, which leaves 40 of the header's 48.
    const Case cases[] = {
        {"the size field one byte off", 8, int32_t(good.size() + 1), 0},
        {"another magic", 0, 0x4D334901, 0},
        {"another version", 4, 2, 0},
        {"a file cut inside its header", 0, int32_t(kLevelMagic), -int(good.size()) + 40},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        putI32(bytes, c.offset, c.value);
        // The field is written before the cut, while the string still has its full length.
        if (c.sizeChange != 0)
            bytes.resize(size_t(int(bytes.size()) + c.sizeChange));
        const char* why = nullptr;
        EXPECT_EQ(parse(bytes, &why), nullptr) << c.what;
        // A refusal has to come with a reason as well as the null pointer.
        EXPECT_NE(why, nullptr) << c.what;
    }
}

// Past the header checks the file is read: a count or growth step that the
// file does not bear out, and records whose fields are out of range, keep
// the records that are there, as they stand.
TEST(Match3Level, AFileThatPassesTheHeaderChecksKeepsItsRecords)
{
    const std::string good = m3test::makeLevel(kTwoTables);
    ASSERT_FALSE(good.empty());
    // Where the second record starts. Within a record the columns are at offset 0, the rows at 4
    // and the drop side at 12.
    const size_t second = 48 + kTableRecordSize;
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        int tables;
        int growStep;
    };
    // Offset 32 holds the table count and 36 the growth step. The number of tables read is the
    // declared count held between 0 and the records present, so 3 gives 2 and -1 gives 0. A growth
    // step of 0 becomes 10 and a huge one 1024.
    const Case cases[] = {
        {"more tables than the file holds", 32, 3, 2, 4},
        {"a huge table count", 32, 0x7FFFFFFF, 2, 4},
        {"one table of two", 32, 1, 1, 4},
        {"a negative table count", 32, -1, 0, 4},
        {"a growth step of 0", 36, 0, 2, 10},
        {"a huge growth step", 36, 0x7FFFFFFF, 2, 1024},
        {"0 columns", 48, 0, 2, 4},
        {"21 rows", second + 4, 21, 2, 4},
        {"drop side 4", 48 + 12, 4, 2, 4},
        {"drop side -1", second + 12, -1, 2, 4},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        putI32(bytes, c.offset, c.value);
        const char* why = nullptr;
        auto level = parse(bytes, &why);
        ASSERT_NE(level, nullptr) << c.what << ": " << (why != nullptr ? why : "");
        // The declared count is kept as the file states it, even when fewer tables are read:
        // 0x7FFFFFFF stays beside a list of two.
        EXPECT_EQ(level->declaredTables, c.offset == 32 ? c.value : 2) << c.what;
        ASSERT_EQ(level->tables.count(), c.tables) << c.what;
        EXPECT_EQ(level->tables.growStep(), c.growStep) << c.what;
        if (c.offset >= 48) {
            // Turns the file offset back into a record and a field. For "21 rows" the offset is
            // second + 4, which gives record 1 and field 4, the rows; 48 + 12 gives record 0 and
            // field 12, the drop side.
            const size_t record = c.offset < second ? 0 : 1;
            const size_t field = c.offset - 48 - record * kTableRecordSize;
            const EInfoTable& table = *level->tables[int32_t(record)];
            const int32_t read = field == 0 ? table.columns : field == 4 ? table.rows : table.dropSide;
            EXPECT_EQ(read, c.value) << c.what << ": kept as it stands";
        }
        // With a negative count there is no first table to look at. Otherwise its cells have fixed
        // places in the record, so cell (2, 3) is still read as 2 when the record claims 0
        // columns.
        if (c.tables > 0) {
            EXPECT_EQ(level->tables[0]->cell(2, 3).slot, 2) << c.what << ": the rest of the record is read";
        }
    }
}

// What a table plays of a record, and the log line's account of it.
TEST(Match3Level, ATableBoundsTheFieldsOutOfRange)
{
    struct Case {
        int32_t columns;
        int32_t rows;
        int32_t dropSide;
        int32_t slot; // of field (0, 0)
        int32_t playedColumns;
        int32_t playedRows;
        int32_t playedSide;
        const char* account;
    };
    // Columns and rows are held to 1 to 20, and a drop side outside 0 to 3 becomes 2. Slot -1 is a
    // proper empty field, so -2 is the first bad value below and 30 the first above. The size is
    // reported as a pair even if one number is wrong, and several findings are joined by
    // semicolons, as the last case shows.
    const Case cases[] = {
        {6, 5, 3, -1, 6, 5, 3, ""},
        {20, 1, 0, 29, 20, 1, 0, ""},
        {0, 5, 1, -1, 1, 5, 1, "0 x 5 fields taken as 1 x 5"},
        {21, -7, 1, -1, 20, 1, 1, "21 x -7 fields taken as 20 x 1"},
        {6, 5, 4, -1, 6, 5, 2, "drop side 4 taken as 2"},
        {6, 5, -1, -1, 6, 5, 2, "drop side -1 taken as 2"},
        {6, 5, 2, 30, 6, 5, 2, "1 field(s) name a figure slot outside 0 to 29 and start empty"},
        {99, 5, 9, -2, 20, 5, 2,
         "99 x 5 fields taken as 20 x 5; drop side 9 taken as 2; 1 field(s) name a figure slot outside 0 to 29 and "
         "start empty"},
    };
    for (const Case& c : cases) {
        EInfoTable record;
        record.columns = c.columns;
        record.rows = c.rows;
        record.dropSide = c.dropSide;
        record.cell(0, 0).slot = c.slot;
        // A bad slot, sequence or weight outside the fields played is not
        // the table's concern.
        record.cell(19, 19).slot = 77;
        // Cell (19, 19) lies outside the board in each case, the 20 x 1 and 20 x 5 ones included.
        // Its four bad values would add to the account if the check went over the whole record.
        record.cell(19, 19).hasSpawner = true;
        record.cell(19, 19).sequenceMode = 1;
        record.cell(19, 19).sequence[0] = 40;
        record.cell(19, 19).weights[0] = -1.0f;
        const NSMatch3::TableShape shape = NSMatch3::playableShape(record);
        EXPECT_EQ(shape.columns, c.playedColumns) << c.account;
        EXPECT_EQ(shape.rows, c.playedRows) << c.account;
        EXPECT_EQ(shape.dropSide, c.playedSide) << c.account;
        // The text is compared whole, and a record with nothing to correct must give an empty one.
        EXPECT_EQ(NSMatch3::outOfRangeFields(record), c.account);
    }
}

// Spawners of the fields played: a sequence naming a slot outside -1..29
// spawns nothing there, a weight that is negative or not finite counts 0.
TEST(Match3Level, ASpawnerOutOfRangeIsAccountedFor)
{
    // Not a number is neither below nor above zero, so a test for negative weights alone would let
    // it through.
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        bool sequenceMode;
        int32_t sequenced;
        float weight;
        const char* account;
    };
    // A sequence counts only while the spawner plays one: the same 30 is reported with the mode on
    // and passed over with it off. The value -1 is allowed in a sequence, which makes -2 the first
    // bad one below.
    const Case cases[] = {
        {"good", true, 29, 0.0f, ""},
        {"a sequence past 29", true, 30, 100.0f,
         "1 spawner(s) name a figure slot outside 0 to 29 in their sequence, which spawns nothing there"},
        {"a sequence below -1", true, -2, 100.0f,
         "1 spawner(s) name a figure slot outside 0 to 29 in their sequence, which spawns nothing there"},
        {"a sequence not played", false, 30, 100.0f, ""},
        {"a negative weight", false, -1, -0.5f,
         "1 spawner(s) have weights that are negative or not finite, which count as 0"},
        {"a weight that is no number", false, -1, nan,
         "1 spawner(s) have weights that are negative or not finite, which count as 0"},
    };
    for (const Case& c : cases) {
        EInfoTable record;
        record.columns = 3;
        record.rows = 3;
        // Field (0, 0) is damaged, field (1, 0) a good spawner.
        for (int32_t column = 0; column < 2; ++column) {
            ECellInfo& cell = record.cell(column, 0);
            cell.hasSpawner = true;
            cell.sequenceMode = c.sequenceMode ? 1 : 0;
            // The damage sits in the second place of the sequence and the third weight, so a check
            // of the first entries alone would miss it. The good spawner beside it has to stay out
            // of the count, which is why the accounts say 1.
            cell.sequence[1] = column == 0 ? c.sequenced : 4;
            cell.weights[2] = column == 0 ? c.weight : 1.0f;
        }
        EXPECT_EQ(NSMatch3::outOfRangeFields(record), c.account) << c.what;
    }
}

TEST(Match3Level, TheDefaultTableFillsANineByNineBoardFromItsEdges)
{
    const EInfoTable& table = defaultTable();
    EXPECT_EQ(&table, &defaultTable()) << "made once";
    EXPECT_EQ(table.columns, 9);
    EXPECT_EQ(table.rows, 9);
    EXPECT_EQ(table.dropSide, 2);
    EXPECT_FLOAT_EQ(table.unused, 3.0f);
    // An edge spawns only for the side opposite to it, where its figures can fall across the
    // board: row 0 for side 2, row 8 for side 0, column 0 for side 1 and column 8 for side 3.
    EXPECT_TRUE(table.cell(4, 0).sides[2]);
    EXPECT_FALSE(table.cell(4, 0).sides[0]);
    EXPECT_TRUE(table.cell(4, 8).sides[0]);
    EXPECT_TRUE(table.cell(0, 4).sides[1]);
    EXPECT_TRUE(table.cell(8, 4).sides[3]);
    EXPECT_TRUE(table.cell(0, 0).sides[1] && table.cell(0, 0).sides[2]) << "a corner allows both of its sides";
    EXPECT_FALSE(table.cell(4, 4).hasSpawner);
    EXPECT_EQ(table.cell(4, 4).flags, kCellExists);
    EXPECT_EQ(table.cell(15, 15).flags, kCellExists) << "every cell exists, used or not";
    // Slot 4 is drawn by default and slot 5 is not, although kinds are set up well past that, as
    // entry 12 shows.
    EXPECT_FLOAT_EQ(table.cell(0, 0).weights[4], 100.0f);
    EXPECT_FLOAT_EQ(table.cell(0, 0).weights[5], 0.0f);
    EXPECT_EQ(table.kinds[1].colour, 0x00FF00FFu);
    EXPECT_EQ(table.kinds[12].kind, 12);
}

TEST(Match3Level, MissingRecordsAreCopiesOfTheLastOneOrOfTheDefault)
{
    auto level = parse(m3test::makeLevel(kTwoTables));
    ASSERT_NE(level, nullptr);
    // Found through its argument, since ELevel belongs to NSMatch3 and the function is not among
    // the using declarations. Two records are present and four are wanted, so the second, with 4
    // columns and drop side 0, is copied twice.
    completeLevel(*level, 4);
    ASSERT_EQ(level->tables.count(), 4);
    EXPECT_EQ(level->tables[2]->columns, 4);
    EXPECT_EQ(level->tables[3]->dropSide, 0);
    EXPECT_NE(level->tables[2], level->tables[3]) << "each table its own copy";
    // Asking for fewer tables than there are must not shorten the list.
    completeLevel(*level, 1);
    EXPECT_EQ(level->tables.count(), 4) << "extra records stay unused";

    // A level that was not read from a file has no last record to copy, so both tables come from
    // the default 9 x 9 one. It carries the right magic all the same.
    ELevel empty;
    completeLevel(empty, 2);
    ASSERT_EQ(empty.tables.count(), 2);
    EXPECT_EQ(empty.tables[1]->columns, 9);
    EXPECT_EQ(empty.magic, kLevelMagic);
}

} // namespace
