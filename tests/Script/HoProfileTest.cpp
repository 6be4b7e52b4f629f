/*
 * Exercises a script profile's variable table through lookup by name, clearing and swapping.
 * getVariable makes a name that is missing, so the tests read the table by position or by
 * findByName where they must not create anything.
 */
#include "Script/HoProfile.h"

#include <gtest/gtest.h>

#include "Framework/HoStringTable.h"
#include "Script/HoScriptVariable.h"

TEST(HoProfileTest, EntryNameMakesItsBaseAnArraySharingTheValue)
{
    HoProfile profile;
    HoScriptVariable* entry = profile.getVariable("#&level_03");
    HoScriptVariable* base = profile.variables().findByName(gameStringTable().internString("#&level"));
    ASSERT_NE(base, nullptr);
    EValueArray* array = base->value->asArray();
    ASSERT_NE(array, nullptr);
    // The suffix _03 is read as index 3, so the base array grows to 3 + 1 = 4 slots.
    EXPECT_EQ(array->count(), 4);
    EXPECT_EQ((*array)[3], entry->value);
    EXPECT_EQ(profile.getVariable("#&level_03"), entry) << "found, not made again";
    EXPECT_TRUE(entry->saved);
    EXPECT_EQ(entry->context, nullptr);
}

TEST(HoProfileTest, ClearEmptiesValuesAndKeepsVariables)
{
    HoProfile profile;
    profile.setNameText("Ann");
    profile.getVariable("#&coins")->value->setNumber(12.0f);
    profile.clear();
    EXPECT_EQ(profile.nameText(), nullptr);
    ASSERT_EQ(profile.variables().count(), 1);
    EXPECT_EQ(profile.variables()[0]->value->type, vtNone);
}

TEST(HoProfileTest, SwapMovesTablesBetweenProfiles)
{
    HoProfile first;
    HoProfile second;
    first.getVariable("#&a")->value->setNumber(1.0f);
    second.getVariable("#&b")->value->setNumber(2.0f);
    first.swapVariables(second);
    ASSERT_EQ(first.variables().count(), 1);
    EXPECT_STREQ(first.variables()[0]->name, "#&b");
    // getVariable would make a missing "#&a" without a number, so finding 1 here proves that the
    // table itself moved.
    EXPECT_TRUE(holdsNumber(second.getVariable("#&a")->value, 1.0f));
}
