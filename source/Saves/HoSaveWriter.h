#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// How a queued file is written.
enum class HoSaveForm : uint8_t {
    kZipText,      // an XML text as a ".sav" zip (Saves/SaveZipFile.h)
    kRotatedBytes, // a binary saved game kept in turns (writeRotatedSave)
    kPlainBytes,   // bytes replacing the file crash-safe (writeSaveFile)
};

// Contents of a queued file that are made only when they are needed: by the
// writer thread, or by a loader that asks for the file first (a saved game
// recorded as plain values, to be printed or encoded). Immutable once
// queued, and making them reads nothing but the source itself, so any thread
// may make them, several at once.
class HoSaveSource {
public:
    virtual ~HoSaveSource() = default;
    // The file's contents in the form the queue asks for (an XML text, or
    // the bytes of a binary file). Bytes that cannot be made come out empty
    // (logged), and the writer then leaves the binary file as it is.
    virtual std::string make() const = 0;
};

// One file waiting to be written: its path, its contents (an XML text or the
// bytes of a binary file, or a source that makes them), the scene whose
// state it holds (null for files of no scene: "global.sav",
// "tasks_data.sav", binary files) and its form.
struct ZipData {
    ZipData(std::string path, std::string text, const void* owner, HoSaveForm form = HoSaveForm::kZipText)
        : path(std::move(path)), text(std::move(text)), owner(owner), form(form)
    {
    }
    std::string path;
    std::string text;
    std::shared_ptr<const HoSaveSource> source; // when set, the contents (text is empty)
    const void* owner;
    HoSaveForm form;
    // The folder whose save the file belongs to (see HoFolderSave); empty for
    // a file written alone.
    std::string folder;
    // Discarded while the writer writes it (the writer's, under its lock).
    bool discarded = false;
};

// The files of one save of a folder (an XML saved game's "global.sav", the
// files of its changed scenes and "tasks_data.sav"), queued together: the
// writer puts them in place as one save (Saves/SaveFolderCommit.h), with
// the files of the folder still queued from earlier saves, so that the
// folder holds the previous save or the new one whole, whenever the game
// stops. A file outside the folder is queued as a file of its own. XML texts
// only.
class HoFolderSave {
public:
    explicit HoFolderSave(std::string folder) : m_folder(std::move(folder)) {}
    void add(std::string path, std::string text, const void* owner);
    void add(std::string path, std::shared_ptr<const HoSaveSource> source, const void* owner);
    const std::string& folder() const { return m_folder; }
    size_t size() const { return m_files.size(); }

private:
    friend class HoSaveWriter;
    void add(std::unique_ptr<ZipData> file);
    std::string m_folder;
    std::vector<std::unique_ptr<ZipData>> m_files;
};

// The save queue of a content and its writer thread. The main thread queues
// finished files; the writer writes each crash-safe in its form, newest
// queued first. A path queued again before it is written keeps its place and
// takes the newer contents. The files of a folder's save (HoFolderSave) are
// written together, as one save. A folder's save that does not reach the disk
// (the disk full, a rename refused, an earlier save there that cannot be
// finished yet) is kept: its files go with the folder's next save, which is
// then the newest save whole, not only what changed since; loaders read them
// as queued files meanwhile. The writer polls every 100 ms while the queue is
// empty; destroying it writes everything still queued, then ends the thread.
//
// Loaders ask for a path's contents before reading the disk (textForLoad):
// the contents queued, or being written, are newer than the file. No caller
// ever waits for a file to be written (but the removal of a saved game that
// is being written at that moment, discardAndWait): the lock guards the
// queue only and is never held while a file is written, so the main
// thread's only wait is for the few list operations of another caller
// (measured: longestCallerWait).
//
// Threads: every operation may be called from any thread.
class HoSaveWriter {
public:
    // startThread false leaves the writing to writeNext (tests, tools).
    explicit HoSaveWriter(bool startThread = true);

    // The process's writer, which every content's saved games share: made
    // on first use and kept to the end of the process, it outlives the
    // contents that queue files. So a content going away never waits for
    // its files, nothing queued is lost, and a loader sees the newest queued
    // contents of a path whichever content queued them.
    static std::shared_ptr<HoSaveWriter> shared();
    // Waits until everything queued on the shared writer is written: the
    // game's clean-up calls it before the game ends (the shared writer is
    // never destroyed, so nothing else waits for it). Nothing when it was
    // never made.
    static void finishShared();
    ~HoSaveWriter();
    HoSaveWriter(const HoSaveWriter&) = delete;
    HoSaveWriter& operator=(const HoSaveWriter&) = delete;

    // Queues a file, merging it with a queued file of the same path.
    void enqueue(std::string path, std::string text, const void* owner, HoSaveForm form = HoSaveForm::kZipText);
    // The same with contents that the writer makes when it writes the file.
    void enqueue(std::string path, std::shared_ptr<const HoSaveSource> source, const void* owner,
                 HoSaveForm form = HoSaveForm::kZipText);
    // Queues the files of one save of a folder at once (see HoFolderSave),
    // each merged with a queued file of the same path.
    void enqueue(HoFolderSave save);

    // Runs a small task on the writer thread before the next file (at once
    // on the caller's thread when the writer has none): preparing memory for
    // the main thread's next save, say.
    void runOnThread(std::function<void()> task);

    // Takes the newest queued file and writes it (with every queued file of
    // its folder's save, when it belongs to one); false when none was
    // queued. The thread calls this; without a thread, callers do.
    bool writeNext();

    // The contents a loader of path should read instead of the disk: the
    // queued contents, else those of the file being written now (made on the
    // caller's thread when they are a source), else those of a folder's save
    // that did not reach the disk. nullopt: read the disk. Never waits for a
    // write.
    std::optional<std::string> textForLoad(const std::string& path) const;
    // Whether the path is queued, being written or kept from a folder's save
    // that did not reach the disk.
    bool holds(const std::string& path) const;
    // The same for any file in the folder (or below it).
    bool holdsUnder(const std::string& folder) const;

    // Forgets the queued (and kept) files at or under the targets (files, or
    // folders whose files go), so that nothing written later brings back what
    // the caller removes. When the file being written now is among them, the
    // writer removes the targets once more after it, in their order.
    void discard(const std::vector<std::string>& targets);
    // The same, and when a file among them is being written, waits until the
    // writer is done with it and has removed the targets: afterwards no
    // write of them is under way, and what the caller removes next stays
    // removed at every moment. The one wait of a caller for the disk, kept
    // for the rare removal of a saved game.
    void discardAndWait(const std::vector<std::string>& targets);

    // A paused writer takes nothing from the queue (tests).
    void pause();
    void resume();
    // Waits until the queue is empty, no file is being written and no task
    // waits or runs.
    void waitUntilIdle();
    size_t queuedCount() const;

    // The longest time a caller of enqueue, textForLoad, holds or discard
    // waited for the lock (microseconds): the whole of the main thread's wait
    // on the writer.
    int64_t longestCallerWait() const { return m_longestWait.load(std::memory_order_relaxed); }
    void resetCallerWait() { m_longestWait.store(0, std::memory_order_relaxed); }

private:
    void queue(std::vector<std::unique_ptr<ZipData>> entries);
    // The writer's part of a folder's save; false (logged) when it fails.
    static bool writeFolder(const std::string& folder, const std::vector<std::unique_ptr<ZipData>>& files);
    const ZipData* writingFile(const std::string& path) const;
    const ZipData* unwrittenFile(const std::string& path) const;
    void run();
    std::unique_lock<std::mutex> lockForCaller() const;
    static bool isUnder(const std::string& path, const std::vector<std::string>& targets);
    // discard's part under the lock; true when a file being written was
    // among the targets.
    bool discardLocked(const std::vector<std::string>& targets);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::unique_ptr<ZipData>> m_queue;
    // The files of folders' saves that did not reach the disk, kept for each
    // folder's next save (under m_lock; one per path).
    std::vector<std::unique_ptr<ZipData>> m_unwritten;
    std::vector<std::function<void()>> m_tasks; // under m_lock
    bool m_runningTasks = false;                // under m_lock
    // The files being written, one or a folder's save (owned by the writer
    // while it writes; read by loaders under the lock).
    std::vector<ZipData*> m_writing;        // under m_lock
    std::vector<std::string> m_removeAfter; // under m_lock
    bool m_paused = false;                  // under m_lock
    bool m_stop = false;                    // under m_lock
    // Writes ended, their removals done (discardAndWait waits for the next).
    uint64_t m_writesEnded = 0; // under m_lock
    mutable std::atomic<int64_t> m_longestWait{0};
    std::thread m_thread;
};
