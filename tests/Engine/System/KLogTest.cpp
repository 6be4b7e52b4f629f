/*
 * Checks the log's line format, its limits and its use from several threads, then the lock that
 * tells a game whether another instance is running. The log tests read the early buffer, or a log
 * file once one is open, under a fixed clock. The lock tests point XDG_DATA_HOME at a temporary
 * folder and call checkSingleInstance, which builds a window class name from the safe name and
 * locks a file named after it. It returns true when someone else holds that file. The lock is
 * process-wide state, so it carries over from one call to the next.
 */
#include "Engine/System/KLog.h"

#include "Engine/System/KGame.h"
#include "Platform/System/PlatformInstanceLock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fixed time makes the stamp "09:05:07: " the same 10 characters on each line.
std::tm logClockTime()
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
        logSetClock(logClockTime);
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
    // 10 characters of time stamp, the message cut to its limit, and the line feed, which is added
    // after the cut and so is not lost.
    EXPECT_EQ(buffer.size(), 10 + kLogMaxMessage + 1);
    EXPECT_EQ(buffer.back(), '\n');
}

TEST_F(KLogTest, EarlyBufferStopsWhenFull)
{
    // The lines are 17 to 19 bytes long and come to 18890 in all, enough to fill the buffer to its
    // last byte; later text is dropped.
    for (int i = 0; i < 1000; ++i)
        logMessage("line %d", i);
    EXPECT_EQ(logEarlyBuffer().size(), kLogEarlyBufferSize);
    logMessage("one more");
    EXPECT_EQ(logEarlyBuffer().size(), kLogEarlyBufferSize);
}

TEST_F(KLogTest, LinesFromManyThreadsStayWhole)
{
    testsupport::TempDir dir;
    const auto path = dir / "game.log";
    ASSERT_TRUE(logOpenFile(path.c_str()));
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logMessage("Test: thread %d line %d %s", t, i, "with some text to widen the window");
        });
    for (std::thread& thread : threads)
        thread.join();
    // Closes the file before it is read back; the threads have been joined, so no line is still on
    // its way.
    logOpenFile(nullptr);

    std::istringstream lines(testsupport::readFile(path));
    std::string line;
    std::vector<int> next(kThreads, 0);
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1;
        int i = -1;
        char tail[64] = {};
        // Three fields must match: 63 characters and the closing zero just fit tail, and comparing
        // the tail exposes a line mixed with another thread's.
        ASSERT_EQ(std::sscanf(line.c_str(), "09:05:07: Test: thread %d line %d %63[^\n]", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "with some text to widen the window");
        // Checked before t is used as an index into next.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Each thread's lines keep their order.
        EXPECT_EQ(i, next[t]++);
        ++count;
    }
    // No line may be lost: 4 threads of 500 lines make 2000.
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace

namespace {

// Sets XDG_DATA_HOME for one test and puts the former state back on the way out, even when an
// ASSERT leaves the test early.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::string& value)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_old = old;
        setenv("XDG_DATA_HOME", value.c_str(), 1);
    }
    ~ScopedDataHome()
    {
        if (m_old)
            setenv("XDG_DATA_HOME", m_old->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    // Empty when the variable was not set, so that the destructor unsets it instead of leaving an
    // empty value.
    std::optional<std::string> m_old;
};

TEST(SingleInstanceTest, BuildsTheWindowClassNameFromTheSafeName)
{
    testsupport::TempDir home;
    ScopedDataHome data(home.str());

    checkSingleInstance("TarvokGame");
    EXPECT_TRUE(isWindowClassNameBuilt());
    EXPECT_EQ(getWindowClassName(), u"__nirvo_wclass_TarvokGame__");

    // Bytes are widened with their sign, as the original platform did.
    checkSingleInstance("Caf\xC3\xA9");
    // As a signed byte 0xC3 is -61, which widens to 0xFFC3, and 0xA9 likewise becomes 0xFFA9.
    EXPECT_EQ(getWindowClassName(), std::u16string(u"__nirvo_wclass_Caf") + char16_t(0xFFC3) + char16_t(0xFFA9) + u"__");

    std::string longName(300, 'n');
    checkSingleInstance(longName.c_str());
    // The 15-character prefix, 300 letters and 2 underscores would make 317 characters; the name
    // is cut to 255 and keeps its start.
    EXPECT_EQ(getWindowClassName().size(), 255u);
    EXPECT_EQ(getWindowClassName().substr(0, 15), u"__nirvo_wclass_");
}

TEST(SingleInstanceTest, ASecondHolderInThisProcessIsAnotherInstance)
{
    testsupport::TempDir home;
    ScopedDataHome data(home.str());
    // With no current game the lock file lies directly in the data home; its name is the window
    // class name plus ".lock".
    const std::string lockFile = home.str() + "/__nirvo_wclass_HolderGame__.lock";

    platform::InstanceLock other;
    ASSERT_EQ(other.acquire(lockFile), platform::InstanceLock::Result::Acquired);
    EXPECT_TRUE(checkSingleInstance("HolderGame"));
    EXPECT_FALSE(checkSingleInstance("SomeOtherGame"));

    other.release();
    EXPECT_FALSE(checkSingleInstance("HolderGame"));
    // Asking again keeps the lock this process already holds.
    EXPECT_FALSE(checkSingleInstance("HolderGame"));
    // The lock shuts out a second holder even within the same process, which lets other stand in
    // for another instance.
    EXPECT_EQ(other.acquire(lockFile), platform::InstanceLock::Result::HeldElsewhere);
}

TEST(SingleInstanceTest, AnotherProcessSeesTheLock)
{
    if (!testsupport::haveTool("flock"))
        HO_SKIP_WITHOUT_TOOL() << "flock is not installed";
    testsupport::TempDir home;
    ScopedDataHome data(home.str());
    const std::string lockFile = home.str() + "/__nirvo_wclass_ChildGame__.lock";

    EXPECT_FALSE(checkSingleInstance("ChildGame"));
    // With -n, flock fails at once instead of waiting, so a nonzero exit shows that the lock is
    // held.
    EXPECT_NE(testsupport::runCommand("flock -n " + testsupport::shellQuote(lockFile) + " true"), 0);

    // While a child process holds it, this process is the second instance.
    checkSingleInstance("ReleaseTheFirstLock");
    std::string childLock = home.str() + "/__nirvo_wclass_HeldByChild__.lock";
    std::string ready = home.str() + "/ready";
    // The trailing & lets runCommand return while the child lives on. The ready file is touched
    // only once flock has the lock, and the sleep then keeps it held for 2 seconds, in which the
    // check below must run.
    std::string command = "flock -n " + testsupport::shellQuote(childLock) + " sh -c 'touch " +
                          testsupport::shellQuote(ready) + "; sleep 2' &";
    ASSERT_EQ(testsupport::runCommand(command), 0);
    // Waits up to 200 times 10 ms for the child.
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(ready));
    EXPECT_TRUE(checkSingleInstance("HeldByChild"));
}

// A link at the lock file's name leads nowhere the game follows: it is
// removed, the log says so, and the lock is taken on a file of its own.
TEST(SingleInstanceTest, ALinkAtTheLockFileIsRemovedAndSaid)
{
    testsupport::TempDir home;
    testsupport::TempDir outside;
    ScopedDataHome data(home.str());
    logReset();
    const std::string lockFile = home.str() + "/__nirvo_wclass_LinkedGame__.lock";
    // The link dangles: creating a file through it would make "nowhere" appear in the outside
    // folder.
    std::filesystem::create_symlink(outside / "nowhere", lockFile);
    EXPECT_FALSE(checkSingleInstance("LinkedGame"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside / "nowhere")));
    // symlink_status looks at the name itself, so a link left in place would not pass as a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lockFile)));
    EXPECT_NE(logEarlyBuffer().find("System: '" + lockFile +
                                    "' is a link and stands in the way of the single-instance lock: it is removed, "
                                    "and nothing is written through it"),
              std::string::npos)
        << logEarlyBuffer();
    checkSingleInstance("ReleaseTheLinkedLock");
    logReset();
}

TEST(SingleInstanceTest, TheLockLivesInTheCurrentGamesStateFolder)
{
    testsupport::TempDir home;
    ScopedDataHome data(home.str() + "/share");
    struct Game : KGame {
        const char* getGameName() override { return "Game"; }
        const char* getSafeGameName() override { return "StateGame"; }
        const char* getCompanyFolder() override { return "Tarvok"; }
        const char* getGameVersion() override { return "1"; }
        void run() override {}
    } game;
    // The state path must exist before the check, because the lock file is placed inside it.
    game.createStatePath();
    EXPECT_FALSE(checkSingleInstance(game.getSafeGameName()));
    EXPECT_TRUE(std::filesystem::exists(home.str() + "/share/Tarvok/StateGame/__nirvo_wclass_StateGame__.lock"));
}

} // namespace
