#include "Platform/System/PlatformInstanceLock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

using Result = platform::InstanceLock::Result;
using testsupport::TempDir;

TEST(PlatformInstanceLockTest, TwoHoldersInOneProcessExcludeEachOther)
{
    TempDir dir;
    const std::string file = (dir / "game.lock").string();
    platform::InstanceLock first;
    platform::InstanceLock second;
    EXPECT_EQ(first.acquire(file), Result::Acquired);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(first.acquire(file), Result::Acquired);
    EXPECT_EQ(second.acquire(file), Result::HeldElsewhere);
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_EQ(second.acquire(file), Result::Acquired);
}

TEST(PlatformInstanceLockTest, TheLockEndsWithItsHolder)
{
    TempDir dir;
    const std::string file = (dir / "game.lock").string();
    {
        platform::InstanceLock holder;
        ASSERT_EQ(holder.acquire(file), Result::Acquired);
    }
    platform::InstanceLock next;
    EXPECT_EQ(next.acquire(file), Result::Acquired);
}

TEST(PlatformInstanceLockTest, AChildProcessSeesTheLockAndDoesNotInheritIt)
{
    if (!testsupport::haveTool("flock"))
        HO_SKIP_WITHOUT_TOOL() << "flock is not installed";
    TempDir dir;
    const std::string file = (dir / "game.lock").string();
    platform::InstanceLock holder;
    ASSERT_EQ(holder.acquire(file), Result::Acquired);
    EXPECT_NE(testsupport::runCommand("flock -n " + testsupport::shellQuote(file) + " true"), 0);
    // A program started while the lock is held (a browser opened by a link)
    // must not keep the game locked after the game ends.
    ASSERT_EQ(testsupport::runCommand("sleep 3 &"), 0);
    holder.release();
    EXPECT_EQ(testsupport::runCommand("flock -n " + testsupport::shellQuote(file) + " true"), 0);
}

TEST(PlatformInstanceLockTest, MovingToAnotherFileReleasesTheFirst)
{
    TempDir dir;
    platform::InstanceLock holder;
    platform::InstanceLock other;
    ASSERT_EQ(holder.acquire((dir / "a.lock").string()), Result::Acquired);
    ASSERT_EQ(holder.acquire((dir / "b.lock").string()), Result::Acquired);
    EXPECT_EQ(other.acquire((dir / "a.lock").string()), Result::Acquired);
}

TEST(PlatformInstanceLockTest, AFileThatCannotBeMadeIsUnavailable)
{
    TempDir dir;
    platform::InstanceLock holder;
    EXPECT_EQ(holder.acquire((dir / "missing/folder/game.lock").string()), Result::Unavailable);
    EXPECT_FALSE(holder.held());
    EXPECT_EQ(holder.lastError(), ENOENT) << "the caller can tell why";
    ASSERT_EQ(holder.acquire((dir / "game.lock").string()), Result::Acquired);
    EXPECT_EQ(holder.lastError(), 0);
}

// The lock file is never truncated or written, so a file with other links
// keeps its bytes; a symbolic link at its name is not followed (nothing is
// made where a dangling one leads): it is removed, said, and the lock taken
// on a file of the folder's own, which a second holder sees.
TEST(PlatformInstanceLockTest, ALinkAtTheLockFileIsNotFollowed)
{
    namespace fs = std::filesystem;
    for (const char* planted : {"symbolic", "dangling", "hard"}) {
        SCOPED_TRACE(planted);
        TempDir dir;
        TempDir outside;
        const fs::path lock = dir / "game.lock";
        testsupport::writeFile(outside / "victim", "outside");
        const std::string kind = planted;
        if (kind == "hard")
            fs::create_hard_link(outside / "victim", lock);
        else
            fs::create_symlink(outside / (kind == "symbolic" ? "victim" : "nowhere"), lock);
        platform::InstanceLock holder;
        ASSERT_EQ(holder.acquire(lock.string()), Result::Acquired);
        EXPECT_EQ(holder.removedLink(), kind != "hard");
        EXPECT_EQ(testsupport::readFile(outside / "victim"), "outside");
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "nowhere")));
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(lock)));
        platform::InstanceLock second;
        EXPECT_EQ(second.acquire(lock.string()), Result::HeldElsewhere);
        EXPECT_FALSE(second.removedLink());
    }
}

} // namespace
