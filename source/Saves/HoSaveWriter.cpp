#include "Saves/HoSaveWriter.h"

#include <chrono>

#include "Engine/System/KLog.h"
#include "Saves/SaveZipFile.h"

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr auto kLoaderWait = std::chrono::milliseconds(10);

} // namespace

HoSaveWriter::HoSaveWriter(bool startThread)
{
    // Thread priorities are not ours to raise here: the writer runs at the
    // system's normal priority.
    if (startThread)
        m_thread = std::thread([this] { run(); });
}

HoSaveWriter::~HoSaveWriter()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_paused = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    else
        while (writeNext()) {
        }
}

void HoSaveWriter::enqueue(std::string path, std::string text, const void* owner)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& queued : m_queue) {
            if (queued->path == path) {
                queued->text = std::move(text);
                return;
            }
        }
        m_queue.push_back(std::make_unique<ZipData>(std::move(path), std::move(text), owner));
    }
    m_wake.notify_all();
}

bool HoSaveWriter::writeNext()
{
    std::unique_ptr<ZipData> entry;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_queue.empty() || m_paused || m_writing)
            return false;
        entry = std::move(m_queue.back());
        m_queue.pop_back();
        m_writing = true;
        m_writingPath = entry->path;
        if (entry->owner != nullptr)
            m_busyOwner.store(entry->owner, std::memory_order_release);
        else
            m_globalBusy.store(true, std::memory_order_release);
    }
    // Failures are logged by the write; the file keeps its previous state.
    writeSaveZip(entry->path, entry->text);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_writing = false;
        m_writingPath.clear();
        m_busyOwner.store(nullptr, std::memory_order_release);
        m_globalBusy.store(false, std::memory_order_release);
    }
    m_idle.notify_all();
    return true;
}

void HoSaveWriter::run()
{
    for (;;) {
        if (writeNext())
            continue;
        std::unique_lock<std::mutex> hold(m_lock);
        // The stop flag is honoured only once the queue is empty, so every
        // file queued before the end is written.
        if (m_stop && m_queue.empty())
            return;
        m_wake.wait_for(hold, kPoll, [this] { return (m_stop || !m_queue.empty()) && !m_paused; });
    }
}

std::optional<std::string> HoSaveWriter::textForLoad(const std::string& path, const char* logName)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (auto& queued : m_queue)
                if (queued->path == path)
                    return queued->text;
            if (!m_writing || m_writingPath != path)
                return std::nullopt;
        }
        logMessage("Tryed loading while saving: %s", logName != nullptr ? logName : path.c_str());
        std::this_thread::sleep_for(kLoaderWait);
    }
}

bool HoSaveWriter::isWriting(const void* owner) const
{
    if (owner == nullptr)
        return m_globalBusy.load(std::memory_order_acquire);
    return m_busyOwner.load(std::memory_order_acquire) == owner;
}

void HoSaveWriter::waitWhileWriting(const void* owner, const char* logName)
{
    while (isWriting(owner)) {
        logMessage("Tryed loading while saving: %s", logName != nullptr ? logName : "");
        std::this_thread::sleep_for(kLoaderWait);
    }
}

void HoSaveWriter::pause()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_paused = true;
}

void HoSaveWriter::resume()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_paused = false;
    }
    m_wake.notify_all();
}

void HoSaveWriter::waitUntilIdle()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait(hold, [this] { return (m_queue.empty() || m_paused) && !m_writing; });
}

size_t HoSaveWriter::queuedCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_queue.size();
}
