#include <gtest/gtest.h>

#include "Content/HoInventoryItem.h"
#include "Framework/HoStringTable.h"

namespace {

const char* name(const char* text)
{
    return gameStringTable().internString(text);
}

TEST(HoInventoryItemTest, GetCountRoundsTheCountHalvesAwayFromZero)
{
    HoInventoryItem item;
    EXPECT_EQ(item.getCount(), 0);
    const struct {
        float value;
        int32_t expected;
    } cases[] = {{2.0f, 2}, {2.5f, 3}, {2.49f, 2}, {-1.5f, -2}, {0.4f, 0}};
    for (const auto& c : cases) {
        item.countValue.setNumber(c.value);
        EXPECT_EQ(item.getCount(), c.expected) << c.value;
    }
    item.countValue.setText(name("three"));
    EXPECT_EQ(item.getCount(), 0);
}

TEST(HoInventoryItemTest, BuiltInPropertiesAreTheItemsFieldsAndOthersFallThrough)
{
    HoInventoryItem item;
    const struct {
        const char* key;
        EValue* field;
    } cases[] = {
        {"name", &item.nameValue},           {"picked", &item.pickedValue},
        {"used", &item.usedValue},           {"count", &item.countValue},
        {"max_count", &item.maxCountValue},  {"total_count", &item.totalCountValue},
        {"index", &item.indexValue},         {"x", &item.xValue},
        {"y", &item.yValue},                 {"on_hovering", &item.onHoveringValue},
        {"on_hover", &item.onHoverValue},    {"on_mouse_out", &item.onMouseOutValue},
        {"hover_pointer", &item.hoverPointerValue},
    };
    for (const auto& c : cases)
        EXPECT_EQ(item.getProperty(name(c.key)), c.field) << c.key;
    EXPECT_EQ(item.getProperty(name("colour_of_the_key")), nullptr);
    EXPECT_EQ(item.getProperty(nullptr), nullptr);
}

} // namespace
