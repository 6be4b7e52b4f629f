#include "Framework/EObjectStamps.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(EObjectStampsTest, AStampPassesForItsObjectOnlyUntilGivenBack)
{
    int first = 0;
    int second = 0;
    const uint32_t stamp = issueObjectStamp(&first);
    ASSERT_NE(stamp, 0u);
    EXPECT_TRUE(objectStampHolds(stamp, &first));
    EXPECT_FALSE(objectStampHolds(stamp, &second)) << "another object";
    EXPECT_FALSE(objectStampHolds(0, &first)) << "no stamp";
    retireObjectStamp(stamp);
    EXPECT_FALSE(objectStampHolds(stamp, &first));
    retireObjectStamp(stamp); // given back twice: nothing happens
    retireObjectStamp(0);
    EXPECT_FALSE(objectStampHolds(stamp, &first));
}

TEST(EObjectStampsTest, AnOldStampNeverPassesForANewObjectAtTheSameAddress)
{
    int object = 0;
    const uint32_t old = issueObjectStamp(&object);
    retireObjectStamp(old);
    // Many objects made and destroyed at the one address: the slots come
    // round again, each with a new count.
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 40000; ++i) {
        const uint32_t stamp = issueObjectStamp(&object);
        ASSERT_NE(stamp, old);
        ASSERT_FALSE(objectStampHolds(old, &object)) << "round " << i;
        stamps.push_back(stamp);
        retireObjectStamp(stamp);
    }
    for (uint32_t stamp : stamps)
        ASSERT_FALSE(objectStampHolds(stamp, &object));
}

} // namespace
