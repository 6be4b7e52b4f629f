#pragma once

#include <string>

namespace platform {

// An advisory, exclusive lock on a file: the single-instance probe of the
// game. The lock belongs to this object (not to the process), so two objects
// in one process exclude each other just as two processes do; the system
// drops it when the holder ends, however it ends. Programs started by the
// game do not inherit it.
class InstanceLock {
public:
    enum class Result {
        Acquired,      // this object holds the lock now (or already did)
        HeldElsewhere, // another holder has it
        Unavailable,   // the lock file cannot be opened or locked
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file when missing and tries to lock it without waiting;
    // the file is never truncated or written. A symbolic link at the path is
    // not followed: it is removed and the file made in its place
    // (removedLink() tells). A lock already held by this object on another
    // file is released first.
    Result acquire(const std::string& path);
    void release();
    bool held() const { return m_descriptor >= 0; }
    // The system's error number of the last Unavailable result (0 after the
    // other results).
    int lastError() const { return m_lastError; }
    // The last acquire removed a symbolic link at the path (for the log).
    bool removedLink() const { return m_removedLink; }

private:
    int m_descriptor = -1;
    int m_lastError = 0;
    bool m_removedLink = false;
    std::string m_path;
};

} // namespace platform
