#include "Engine/System/KLog.h"

#include <gtest/gtest.h>

namespace {

std::tm fixedTime()
{
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

class KLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        logSetClock(fixedTime);
    }
    void TearDown() override { logReset(); }
};

TEST_F(KLogTest, LineFormat)
{
    logMessage("System: %s %d", "value", 42);
    EXPECT_EQ(logEarlyBuffer(), "09:05:07: System: value 42\n");
}

TEST_F(KLogTest, LongMessageIsCutAndKeepsLineFeed)
{
    std::string longText(3000, 'x');
    logMessage("%s", longText.c_str());
    std::string buffer = logEarlyBuffer();
    EXPECT_EQ(buffer.size(), 10 + kLogMaxMessage + 1);
    EXPECT_EQ(buffer.back(), '\n');
}

TEST_F(KLogTest, EarlyBufferStopsWhenFull)
{
    for (int i = 0; i < 1000; ++i)
        logMessage("line %d", i);
    EXPECT_EQ(logEarlyBuffer().size(), kLogEarlyBufferSize);
    logMessage("one more");
    EXPECT_EQ(logEarlyBuffer().size(), kLogEarlyBufferSize);
}

} // namespace
