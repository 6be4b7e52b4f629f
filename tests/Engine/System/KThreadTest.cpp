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

// A thread object that says when its deletion has begun: its own destructor
// runs before KThread's, which is where the wait is.
class KThreadTestSignallingThread : public KThread {
public:
    KThreadTestSignallingThread(KThreadRoutine routine, void* argument, std::atomic<bool>& deleting)
        : KThread(routine, argument), m_deleting(deleting)
    {
    }
    ~KThreadTestSignallingThread() override
    {
        m_deleting = true;
        m_deleting.notify_all();
    }

private:
    std::atomic<bool>& m_deleting;
};

TEST(KThreadTest, DeletingWaitsForTheRoutine)
{
    Work work;
    std::atomic<bool> deleting{false};
    KThread* thread = new KThreadTestSignallingThread(routine, &work, deleting);
    // The routine is let go only once the deletion is under way.
    std::thread releaser([&] {
        deleting.wait(false);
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
    bool wentOn = false;
};

TEST(KThreadTest, ARoutineMayDeleteItsOwnThread)
{
    SelfDeleting state;
    state.thread = new KThread(
        [](void* argument, void*) {
            auto* s = static_cast<SelfDeleting*>(argument);
            s->ready.wait(false);
            delete s->thread;
            // Deleting its own thread object returns, and the routine goes on.
            s->wentOn = true;
            s->done = true; // the last touch of the state, which the test owns
        },
        &state);
    state.ready = true;
    state.ready.notify_all();
    while (!state.done.load())
        std::this_thread::yield();
    EXPECT_TRUE(state.wentOn);
}

} // namespace
