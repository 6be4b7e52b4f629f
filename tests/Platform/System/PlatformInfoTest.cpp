/*
 * Checks that the system description is a single line beginning with "Linux " and that a user name
 * is found.
 */
#include "Platform/System/PlatformInfo.h"

#include "Platform/System/PlatformFolders.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformInfoTest, DescribesTheSystemOnOneLine)
{
    std::string description = platform::describeSystem();
    // Searching back from position 0 makes this a prefix test.
    EXPECT_EQ(description.rfind("Linux ", 0), 0u) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos);
}

TEST(PlatformInfoTest, KnowsTheUser)
{
    EXPECT_FALSE(platform::userName().empty());
}

} // namespace
