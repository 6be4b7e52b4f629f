/*
 * Checks that a property bag finds its values by the address of the name, not by its characters.
 * findValue either only looks or, when its second argument is true, makes an absent value and
 * appends it to the list that values() shows. Tests that need equal text to mean the same key take
 * it from a HoStringTable, which gives one pointer for it.
 */
#include "Framework/EPropertiesArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/HoStringTable.h"

TEST(EPropertiesArrayTest, FindWithoutCreateOnAnEmptyBagAddsNothing)
{
    HoStringTable names;
    EPropertiesArray bag;
    EXPECT_EQ(bag.findValue(names.internString("alpha"), false), nullptr);
    EXPECT_EQ(bag.values().count(), 0);
}

TEST(EPropertiesArrayTest, CreateAddsANoneValueOnceByName)
{
    HoStringTable names;
    EPropertiesArray bag;
    const char* alpha = names.internString("alpha");
    ENamedValue* value = bag.findValue(alpha, true);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->name, alpha);
    EXPECT_EQ(value->value.type, kEValueNone);
    EXPECT_EQ(value->value.payload.object, nullptr);

    // Writing through the returned pointer changes the value held in the bag, so the next call,
    // though it allows creation, has to give 2.5 back and not a fresh value.
    value->value.type = kEValueNumber;
    value->value.payload.number = 2.5f;
    ENamedValue* again = bag.findValue(names.internString("alpha"), true);
    EXPECT_EQ(again, value);
    EXPECT_EQ(again->value.payload.number, 2.5f);
    EXPECT_EQ(bag.findValue(alpha, false), value);
    EXPECT_EQ(bag.values().count(), 1);
}

TEST(EPropertiesArrayTest, EqualTextUnderDifferentPointersGivesTwoValues)
{
    std::string first = "x";
    std::string second = "x";
    EPropertiesArray bag;
    ENamedValue* a = bag.findValue(first.c_str(), true);
    // Both strings are alive with buffers of their own, so this address misses the first value.
    ENamedValue* b = bag.findValue(second.c_str(), true);
    EXPECT_NE(a, b);
    EXPECT_EQ(bag.values().count(), 2);
}

TEST(EPropertiesArrayTest, ValuesKeepTheOrderOfFirstUseAcrossPoolBlocks)
{
    HoStringTable names;
    EPropertiesArray bag;
    std::vector<const char*> keys;
    for (int i = 0; i < 250; ++i)
        keys.push_back(names.internString(("key" + std::to_string(i)).c_str()));
    std::vector<ENamedValue*> made;
    // Pointers handed out early must stay valid while the bag grows to 250 values.
    for (const char* key : keys)
        made.push_back(bag.findValue(key, true));
    for (int i = 249; i >= 0; --i)
        EXPECT_EQ(bag.findValue(keys[i], true), made[i]);
    ASSERT_EQ(bag.values().count(), 250);
    for (int i = 0; i < 250; ++i)
        EXPECT_EQ(bag.values()[i]->name, keys[i]);
    EXPECT_EQ(bag.values().findByName(keys[120]), made[120]);
}
