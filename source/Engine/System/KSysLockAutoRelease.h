#pragma once

#include <mutex>

// A lock that the thread holding it may take again (each take needs its own
// release). Used for every lock shared between the engine's threads.
class KCriticalSection {
public:
    void lock() { m_mutex.lock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // For std::lock_guard and friends.
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex m_mutex;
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
