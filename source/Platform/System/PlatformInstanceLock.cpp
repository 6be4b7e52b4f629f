#include "Platform/System/PlatformInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::string& path)
{
    m_lastError = 0;
    m_removedLink = false;
    if (held() && path == m_path)
        return Result::Acquired;
    release();

    // Nothing is written into the lock file, nor is it truncated: a file
    // with other links keeps its bytes. A link at its name is never
    // followed (a dangling one would make a file where it leads): it is
    // removed and the file made in its place.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int descriptor = open(path.c_str(), flags, 0644);
    if (descriptor < 0 && errno == ELOOP && unlink(path.c_str()) == 0) {
        m_removedLink = true;
        descriptor = open(path.c_str(), flags, 0644);
    }
    if (descriptor < 0) {
        m_lastError = errno;
        return Result::Unavailable;
    }
    int status;
    while ((status = flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (status != 0) {
        const int error = errno;
        close(descriptor);
        if (error == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_lastError = error;
        return Result::Unavailable;
    }
    m_descriptor = descriptor;
    m_path = path;
    return Result::Acquired;
}

void InstanceLock::release()
{
    if (m_descriptor >= 0) {
        close(m_descriptor);
        m_descriptor = -1;
        m_path.clear();
    }
}

} // namespace platform
