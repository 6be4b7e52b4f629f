/*
 * Checks the built-in table of script commands: its size and kinds, its signatures, the shared
 * empty handler and both ways of finding a row. One lookup takes an interned pointer, the other
 * any text. The tables are shared by the whole test program, so the handler test puts back what it
 * changes, while the appended table stays registered.
 */
#include "Script/HoScriptCommandTable.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"

namespace {

using testsupport::intern;

TEST(HoScriptCommandTableTest, CoreTableHas278RowsOfTheRightKinds)
{
    HoScriptCommandDescription* table = coreCommandTable();
    std::map<uint32_t, int> kinds;
    std::set<std::string> names;
    int rows = 0;
    // A row with an empty name ends the table and is not counted.
    for (HoScriptCommandDescription* row = table; row->name[0] != '\0'; ++row, ++rows) {
        ++kinds[row->kind];
        names.insert(row->name);
        EXPECT_EQ(row->signatureLength, std::strlen(row->signature)) << row->name;
        // Both sides are plain char pointers, so this compares addresses and not text.
        EXPECT_EQ(row->name, intern(row->name)) << "row names are the interned pointers";
    }
    EXPECT_EQ(rows, kCoreCommandRowCount);
    EXPECT_EQ(names.size(), size_t(kCoreCommandRowCount)) << "no name twice";
    // The seven expected counts add up to 255 + 1 + 1 + 1 + 2 + 1 + 17 = 278, which leaves no room
    // for a row of another kind.
    EXPECT_EQ(kinds[kCommandPlain], 255);
    EXPECT_EQ(kinds[kCommandInclude], 1);
    EXPECT_EQ(kinds[kCommandInit], 1);
    EXPECT_EQ(kinds[kCommandFunction], 1);
    EXPECT_EQ(kinds[kCommandTask], 2);
    EXPECT_EQ(kinds[kCommandSignalHandler], 1);
    EXPECT_EQ(kinds[kCommandEventBlock], 17);
}

TEST(HoScriptCommandTableTest, RowsKeepTheirSignatures)
{
    struct Case {
        const char* name;
        uint32_t kind;
        const char* signature;
    };
    const Case cases[] = {
        {"include", kCommandInclude, "x"},
        {"fun", kCommandFunction, "fXXXXXXXXB"},
        {"task", kCommandTask, "tvB"},
        {"if", kCommandPlain, "*x*bxb"},
        {"if4", kCommandPlain, "*x*X*x*X*x*X*x*bxb"},
        {"call", kCommandPlain, "f********"},
        {"on", kCommandSignalHandler, "aB"},
        {"on_use", kCommandEventBlock, "**B"},
        {"math", kCommandPlain, "v*X*X*X*X*X*X*X*X*X*"},
        {"quit", kCommandPlain, ""},
        {"fb_requests_dialog", kCommandPlain, "f***"},
        {"show_tooltip", kCommandPlain, "e******"},
    };
    for (const Case& c : cases) {
        // The name has to be interned first, because this lookup matches the pointer and would
        // miss the bare literal.
        HoScriptCommandDescription* row = findCommandDescription(intern(c.name));
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->kind, c.kind) << c.name;
        EXPECT_STREQ(row->signature, c.signature) << c.name;
    }
}

TEST(HoScriptCommandTableTest, RowsThatDoNothingRunTheEmptyHandler)
{
    for (const char* name : {"call_stack", "breakpoint", "wpx_ads", "wpx_splash", "fb_share_detailed",
                             "wpx_custom_report", "show_tooltip", "skip_to", "fb_requests_dialog"}) {
        HoScriptCommandDescription* row = findCommandByWord(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->handler, &cmdNothing) << name;
    }
}

TEST(HoScriptCommandTableTest, LookUpComparesInternedPointers)
{
    EXPECT_EQ(findCommandDescription(nullptr), nullptr);
    EXPECT_EQ(findCommandByWord("no_such_command_word"), nullptr);
    // Neither "?" nor "on_completed" has a row, so a reader that accepts these words has to treat
    // them apart from the table.
    EXPECT_EQ(findCommandByWord("?"), nullptr);
    EXPECT_EQ(findCommandByWord("on_completed"), nullptr);
    // A copy of the text that is not the interned pointer is not a row name.
    char copy[] = "set";
    // The array on the stack has its own address, so the same text misses here, while the lookup
    // by word finds the row.
    EXPECT_EQ(findCommandDescription(copy), nullptr);
    EXPECT_NE(findCommandByWord(copy), nullptr);
}

TEST(HoScriptCommandTableTest, EarlierTableWinsAndAppendedTablesAreFound)
{
    // Static storage keeps the rows alive after the test, since lookups go on walking the appended
    // table. The last row, with its empty name, ends it.
    static HoScriptCommandDescription extra[] = {
        {kCommandPlain, "set", "***", nullptr, 0},
        {kCommandPlain, "test_only_extra_row", "v", nullptr, 0},
        {kCommandPlain, "", "", nullptr, 0},
    };
    appendCommandTable(extra);
    HoScriptCommandDescription* set = findCommandByWord("set");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->signature, "v*") << "the core table comes first";
    HoScriptCommandDescription* added = findCommandByWord("test_only_extra_row");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added, &extra[1]);
    // The row was written with length 0, so the 1 for "v" must have been filled in after the table
    // was handed over.
    EXPECT_EQ(added->signatureLength, 1u);
}

TEST(HoScriptCommandTableTest, NegativeSlotDoesNothing)
{
    EXPECT_EQ(insertCommandTableSlot(-1), nullptr);
}

TEST(HoScriptCommandTableTest, SetCommandHandlerFindsRowsByName)
{
    HoScriptCommandDescription* row = findCommandByWord("get_type");
    ASSERT_NE(row, nullptr);
    // The old handler is kept and put back below, because other tests use the same row.
    HoScriptCommandHandler previous = row->handler;
    EXPECT_TRUE(setCommandHandler("get_type", &cmdNothing));
    EXPECT_EQ(row->handler, &cmdNothing);
    EXPECT_TRUE(setCommandHandler("get_type", previous));
    EXPECT_FALSE(setCommandHandler("not_a_row", &cmdNothing));
}

} // namespace
