#pragma once

#include <atomic>
#include <memory>
#include <thread>

// The routine of a thread: called with the argument given at the start and a
// second argument that is always null.
using KThreadRoutine = void (*)(void* argument, void* reserved);

// A started thread. Constructing it starts routine(argument, nullptr) on a new
// thread; the finished flag is set when the routine returns. Deleting the
// object waits, without a time limit, for the routine to end.
//
// The object is created and deleted by one owner thread; isFinished may be
// asked from any thread.
class KThread {
public:
    KThread(KThreadRoutine routine, void* argument);
    virtual ~KThread();

    KThread(const KThread&) = delete;
    KThread& operator=(const KThread&) = delete;

    // True once the routine has returned.
    bool isFinished() const { return m_finished->load(std::memory_order_acquire); }
    // False when the system could not start the thread (the routine never runs).
    bool isStarted() const { return m_started; }

private:
    // Shared with the thread, which may outlive an object deleted by its own
    // routine.
    std::shared_ptr<std::atomic<bool>> m_finished;
    bool m_started = false;
    std::thread m_handle;
};
