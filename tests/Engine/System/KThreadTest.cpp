#include "Engine/System/KThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Work {
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    void* reserved = reinterpret_cast<void*>(1);
};

void routine(void* argument, void* reserved)
{
    auto* work = static_cast<Work*>(argument);
    work->reserved = reserved;
    while (!work->release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    work->runs.fetch_add(1);
}

TEST(KThreadTest, RunsTheRoutineAndSetsFinished)
{
    Work work;
    auto* thread = new KThread(routine, &work);
    EXPECT_TRUE(thread->isStarted());
    EXPECT_FALSE(thread->isFinished());
    work.release = true;
    while (!thread->isFinished())
        std::this_thread::yield();
    EXPECT_EQ(work.runs.load(), 1);
    EXPECT_EQ(work.reserved, nullptr);
    delete thread;
}

TEST(KThreadTest, DeletingWaitsForTheRoutine)
{
    Work work;
    auto* thread = new KThread(routine, &work);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        work.release = true;
    });
    delete thread;
    // The routine had to end before the object could go.
    EXPECT_EQ(work.runs.load(), 1);
    releaser.join();
}

struct SelfDeleting {
    KThread* thread = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
};

TEST(KThreadTest, ARoutineMayDeleteItsOwnThread)
{
    SelfDeleting state;
    state.thread = new KThread(
        [](void* argument, void*) {
            auto* s = static_cast<SelfDeleting*>(argument);
            while (!s->ready.load())
                std::this_thread::yield();
            delete s->thread;
            s->done = true;
        },
        &state);
    state.ready = true;
    while (!state.done.load())
        std::this_thread::yield();
    SUCCEED();
}

} // namespace
