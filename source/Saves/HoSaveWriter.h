#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One file waiting to be written: its path, its XML text, and the scene whose
// state it holds (null for files of no scene: "global.sav", "tasks_data.sav").
struct ZipData {
    ZipData(std::string path, std::string text, const void* owner)
        : path(std::move(path)), text(std::move(text)), owner(owner)
    {
    }
    std::string path;
    std::string text;
    const void* owner;
};

// The save queue of a content and its writer thread. The main thread queues
// finished texts; the writer writes each as a ".sav" zip (Saves/SaveZipFile.h)
// crash-safe, newest queued first. A path queued again before it is written
// keeps its place and takes the newer text. The writer polls every 100 ms
// while the queue is empty; destroying it writes everything still queued,
// then ends the thread.
//
// Loaders ask for a path's text before reading the disk (textForLoad): a
// queued text is newer than the file, and a file being written is waited for.
//
// Threads: every operation may be called from any thread; the lock guards
// the queue only and is never held while a file is written.
class HoSaveWriter {
public:
    // startThread false leaves the writing to writeNext (tests, tools).
    explicit HoSaveWriter(bool startThread = true);
    ~HoSaveWriter();
    HoSaveWriter(const HoSaveWriter&) = delete;
    HoSaveWriter& operator=(const HoSaveWriter&) = delete;

    // Queues a file, merging it with a queued file of the same path (exact
    // byte comparison).
    void enqueue(std::string path, std::string text, const void* owner);

    // Takes the newest queued file and writes it; false when none was queued.
    // The thread calls this; without a thread, callers do.
    bool writeNext();

    // The text a loader of path should read instead of the disk, when the
    // file is still queued; waits (logging "Tryed loading while saving: %s"
    // with logName, then sleeping 10 ms, repeatedly) while it is being
    // written. nullopt: read the disk.
    std::optional<std::string> textForLoad(const std::string& path, const char* logName);
    // Waits the same way while a file of the owner (null: a file of no
    // scene) is being written.
    void waitWhileWriting(const void* owner, const char* logName);
    // Whether a file of the owner (null: of no scene) is being written now.
    bool isWriting(const void* owner) const;

    // A paused writer takes nothing from the queue (tests).
    void pause();
    void resume();
    // Waits until the queue is empty and no file is being written.
    void waitUntilIdle();
    size_t queuedCount() const;

private:
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::unique_ptr<ZipData>> m_queue;
    std::string m_writingPath;   // under m_lock
    bool m_writing = false;      // under m_lock
    bool m_paused = false;       // under m_lock
    bool m_stop = false;         // under m_lock
    // Read without the lock by isWriting.
    std::atomic<bool> m_globalBusy{false};
    std::atomic<const void*> m_busyOwner{nullptr};
    std::thread m_thread;
};
