/*
 * Writes an inventory item's built-in "count" value directly and checks the whole number getCount
 * makes of it, with 0 expected for a fresh item and for text.
 */
#include <gtest/gtest.h>

#include "Framework/HoStringTable.h"
#include "Script/ScriptSceneStandIns.h"

namespace {

TEST(ScriptSceneStandInsTest, GetCountRoundsTheCountHalvesAwayFromZero)
{
    HoInventoryItem item;
    EXPECT_EQ(item.getCount(), 0);
    EValue& count = item.builtIns.findValue(gameStringTable().internString("count"), true)->value;
    const struct {
        float value;
        int32_t expected;
    } cases[] = {{2.0f, 2}, {2.5f, 3}, {2.49f, 2}, {-1.5f, -2}, {0.4f, 0}};
    // The same entry is rewritten each round, so getCount must read it afresh.
    for (const auto& c : cases) {
        count.setNumber(c.value);
        EXPECT_EQ(item.getCount(), c.expected) << c.value;
    }
    count.setText(gameStringTable().internString("three"));
    EXPECT_EQ(item.getCount(), 0);
}

} // namespace
