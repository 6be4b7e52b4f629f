#include "Engine/System/KThread.h"

#include <system_error>

KThread::KThread(KThreadRoutine routine, void* argument) : m_finished(std::make_shared<std::atomic<bool>>(false))
{
    try {
        m_handle = std::thread([routine, argument, finished = m_finished] {
            if (routine)
                routine(argument, nullptr);
            finished->store(true, std::memory_order_release);
        });
        m_started = true;
    } catch (const std::system_error&) {
        // No thread could be made: the object stays without a handle and its
        // deletion does not wait.
    }
}

KThread::~KThread()
{
    if (!m_handle.joinable())
        return;
    // A routine that deletes its own thread object cannot wait for itself.
    if (m_handle.get_id() == std::this_thread::get_id())
        m_handle.detach();
    else
        m_handle.join();
}
