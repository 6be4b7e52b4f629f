#include <cstdlib>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"

namespace {

// Every test starts with the log as a process starts it: an empty early
// buffer, no log file, no copy to the terminal, the wall clock. A test reads
// the lines it logged itself, whichever tests ran before it in the process.
class LogResetPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { logReset(); }
};

} // namespace

int main(int argc, char** argv)
{
    // Everything runs headless: no screen, no sound card.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new LogResetPerTest);
    return RUN_ALL_TESTS();
}
