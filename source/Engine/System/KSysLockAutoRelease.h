#pragma once

#include <atomic>
#include <mutex>

// A lock that the thread holding it may take again (each take needs its own
// release). Used for every lock shared between the engine's threads.
class KCriticalSection {
public:
    void lock()
    {
        if (m_mutex.try_lock())
            return;
        m_waiting.fetch_add(1);
        m_waiting.notify_all();
        m_mutex.lock();
        m_waiting.fetch_sub(1);
    }
    bool tryLock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // For std::lock_guard and friends.
    bool try_lock() { return tryLock(); }

    // The holder's view of the threads held up in lock(): how many wait now,
    // and a wait (without a time limit) until at least `count` do.
    int waitingThreads() const { return m_waiting.load(); }
    void awaitWaitingThreads(int count) const
    {
        for (int now = m_waiting.load(); now < count; now = m_waiting.load())
            m_waiting.wait(now);
    }

private:
    std::recursive_mutex m_mutex;
    std::atomic<int> m_waiting{0};
};

// Holds a critical section for the life of the object: constructing it enters
// the section, destroying it leaves it.
class KSysLockAutoRelease {
public:
    explicit KSysLockAutoRelease(KCriticalSection* section) : m_section(section) { m_section->lock(); }
    explicit KSysLockAutoRelease(KCriticalSection& section) : KSysLockAutoRelease(&section) {}
    virtual ~KSysLockAutoRelease() { m_section->unlock(); }

    KSysLockAutoRelease(const KSysLockAutoRelease&) = delete;
    KSysLockAutoRelease& operator=(const KSysLockAutoRelease&) = delete;

private:
    KCriticalSection* m_section;
};
