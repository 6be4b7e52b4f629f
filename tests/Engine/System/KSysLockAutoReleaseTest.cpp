/*
 * Checks that the scoped guard nests on one thread, frees the section at the end of its scope and
 * keeps other threads out meanwhile.
 */
#include "Engine/System/KSysLockAutoRelease.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(KSysLockAutoReleaseTest, TheHolderMayTakeTheLockAgain)
{
    KCriticalSection section;
    {
        KSysLockAutoRelease outer(section);
        KSysLockAutoRelease inner(&section);
        bool otherGotIt = true;
        // Asked from a second thread, since the holder's own attempt would succeed on a lock it
        // may take again.
        std::thread([&] { otherGotIt = section.tryLock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
    bool freeAgain = false;
    std::thread([&] {
        freeAgain = section.tryLock();
        if (freeAgain)
            section.unlock();
    }).join();
    EXPECT_TRUE(freeAgain);
}

TEST(KSysLockAutoReleaseTest, SerialisesThreads)
{
    KCriticalSection section;
    // A plain long: without the guard, increments from the four threads would race and be lost.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                KSysLockAutoRelease guard(section);
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

} // namespace
