#include "Saves/HoSaveWriter.h"

#include <algorithm>

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveFolderCommit.h"
#include "Saves/SaveZipFile.h"

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

// Failures are logged by the writes; the file keeps its previous state.
void writeEntry(const ZipData& entry)
{
    const std::string& contents = entry.text;
    switch (entry.form) {
    case HoSaveForm::kZipText:
        writeSaveZip(entry.path, contents);
        break;
    case HoSaveForm::kRotatedBytes:
        writeRotatedSave(entry.path, std::string_view(contents));
        break;
    case HoSaveForm::kPlainBytes:
        writeSaveFile(entry.path, contents);
        break;
    }
}

// Through the save files' door, as every other step of the state folder:
// a link among them is removed, never followed.
void removeTargets(const std::vector<std::string>& targets)
{
    for (const std::string& target : targets)
        if (!platform::saveFiles().removeTree(target))
            logMessage("Save: cannot remove '%s' after its write: %s", target.c_str(),
                       platform::SaveFiles::lastError().c_str());
}

std::mutex sharedWriterLock;
std::shared_ptr<HoSaveWriter>& sharedWriterSlot()
{
    // Never destroyed: a process forked from this one (a test's child) holds
    // the writer without its thread, and joining that thread at its exit
    // would never end. The game waits for the queue in its clean-up
    // (finishShared) instead.
    static auto* writer = new std::shared_ptr<HoSaveWriter>();
    return *writer;
}

} // namespace

std::shared_ptr<HoSaveWriter> HoSaveWriter::shared()
{
    std::lock_guard<std::mutex> hold(sharedWriterLock);
    std::shared_ptr<HoSaveWriter>& slot = sharedWriterSlot();
    if (!slot)
        slot = std::make_shared<HoSaveWriter>(true);
    return slot;
}

void HoSaveWriter::finishShared()
{
    std::shared_ptr<HoSaveWriter> writer;
    {
        std::lock_guard<std::mutex> hold(sharedWriterLock);
        writer = sharedWriterSlot();
    }
    if (writer) {
        writer->resume();
        writer->waitUntilIdle();
    }
}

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

std::unique_lock<std::mutex> HoSaveWriter::lockForCaller() const
{
    std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
    if (hold.owns_lock())
        return hold;
    const auto start = std::chrono::steady_clock::now();
    hold.lock();
    const int64_t waited =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    int64_t longest = m_longestWait.load(std::memory_order_relaxed);
    while (waited > longest && !m_longestWait.compare_exchange_weak(longest, waited, std::memory_order_relaxed)) {
    }
    return hold;
}

bool HoSaveWriter::isUnder(const std::string& path, const std::vector<std::string>& targets)
{
    return std::any_of(targets.begin(), targets.end(),
                       [&](const std::string& target) { return isSavePathUnder(path, target); });
}

void HoFolderSave::add(std::string path, std::string text, const void* owner)
{
    add(std::make_unique<ZipData>(std::move(path), std::move(text), owner));
}

void HoFolderSave::add(std::string path, std::shared_ptr<const HoSaveSource> source, const void* owner)
{
    auto file = std::make_unique<ZipData>(std::move(path), std::string(), owner);
    file->source = std::move(source);
    add(std::move(file));
}

void HoFolderSave::add(std::unique_ptr<ZipData> file)
{
    const std::string& path = file->path;
    if (!m_folder.empty() && path.size() > m_folder.size() + 1 && path.compare(0, m_folder.size(), m_folder) == 0 &&
        path[m_folder.size()] == '/')
        file->folder = m_folder;
    m_files.push_back(std::move(file));
}

void HoSaveWriter::enqueue(std::string path, std::string text, const void* owner, HoSaveForm form)
{
    std::vector<std::unique_ptr<ZipData>> entries;
    entries.push_back(std::make_unique<ZipData>(std::move(path), std::move(text), owner, form));
    queue(std::move(entries));
}

void HoSaveWriter::enqueue(std::string path, std::shared_ptr<const HoSaveSource> source, const void* owner,
                           HoSaveForm form)
{
    std::vector<std::unique_ptr<ZipData>> entries;
    entries.push_back(std::make_unique<ZipData>(std::move(path), std::string(), owner, form));
    entries.back()->source = std::move(source);
    queue(std::move(entries));
}

void HoSaveWriter::enqueue(HoFolderSave save)
{
    queue(std::move(save.m_files));
}

void HoSaveWriter::queue(std::vector<std::unique_ptr<ZipData>> entries)
{
    // What merged entries held is freed after the lock. A folder's files
    // go in under one hold: the writer never takes part of a save.
    std::vector<std::unique_ptr<ZipData>> replaced;
    {
        auto hold = lockForCaller();
        for (std::unique_ptr<ZipData>& entry : entries) {
            bool merged = false;
            for (auto& queued : m_queue) {
                if (queued->path == entry->path) {
                    // The queued entry keeps its place and its owner.
                    std::swap(queued->text, entry->text);
                    std::swap(queued->source, entry->source);
                    queued->form = entry->form;
                    queued->folder = entry->folder;
                    merged = true;
                    break;
                }
            }
            if (merged)
                replaced.push_back(std::move(entry));
            else
                m_queue.push_back(std::move(entry));
        }
    }
    m_wake.notify_all();
}

bool HoSaveWriter::writeFolder(const std::string& folder, const std::vector<std::unique_ptr<ZipData>>& files)
{
    std::vector<std::string> zips;
    zips.reserve(files.size());
    for (const auto& file : files) {
        zips.push_back(makeSaveZip(file->text));
        if (zips.back().empty()) {
            logMessage("Save: cannot write '%s': the zip could not be made", file->path.c_str());
            return false;
        }
    }
    std::vector<SaveFolderFile> named;
    named.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        named.push_back(SaveFolderFile{files[i]->path.substr(folder.size() + 1), zips[i]});
    return writeSaveFolder(folder, named);
}

bool HoSaveWriter::writeNext()
{
    // The newest file, and when it belongs to a folder's save, every file of
    // that folder still queued: together they are the folder's newest save
    // (a file queued again took the newer contents).
    std::vector<std::unique_ptr<ZipData>> files;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_queue.empty() || m_paused || !m_writing.empty())
            return false;
        files.push_back(std::move(m_queue.back()));
        m_queue.pop_back();
        const std::string folder = files.front()->folder;
        if (!folder.empty()) {
            for (auto queued = m_queue.begin(); queued != m_queue.end();) {
                if ((*queued)->folder == folder) {
                    files.push_back(std::move(*queued));
                    queued = m_queue.erase(queued);
                } else {
                    ++queued;
                }
            }
            // The files of the folder's saves that did not reach the disk,
            // each unless a newer one of its path is among the files.
            for (auto kept = m_unwritten.begin(); kept != m_unwritten.end();) {
                if ((*kept)->folder != folder) {
                    ++kept;
                    continue;
                }
                const std::string& path = (*kept)->path;
                if (std::none_of(files.begin(), files.end(), [&](const auto& file) { return file->path == path; }))
                    files.push_back(std::move(*kept));
                kept = m_unwritten.erase(kept);
            }
        }
        for (const auto& file : files)
            m_writing.push_back(file.get());
    }
    // Contents made from a source are made once, here, and kept in the
    // entry: a loader asking while the file is written copies them instead
    // of making its own.
    // Binary contents that come out empty (their source logged why) leave
    // the file as it is; an empty XML text is a document like any other.
    bool write = true;
    for (const auto& file : files) {
        if (!file->source)
            continue;
        std::string made = file->source->make();
        write = write && (!made.empty() || file->form == HoSaveForm::kZipText);
        std::shared_ptr<const HoSaveSource> source;
        std::lock_guard<std::mutex> hold(m_lock);
        file->text = std::move(made);
        source.swap(file->source);
    }
    // Loaders copy the contents under the lock while this reads them: the
    // entries are not changed until they are released below.
    bool written = true;
    if (write) {
        if (files.front()->folder.empty())
            writeEntry(*files.front());
        else
            written = writeFolder(files.front()->folder, files);
    }
    std::vector<std::string> removeAfter;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_writing.clear();
        removeAfter.swap(m_removeAfter);
        // A folder's save that did not reach the disk goes with the next
        // one: a save of what changed since, put over the previous one,
        // would mix the two. Not kept: a file discarded, one whose name no
        // save may write (it would stop every later save) and one of a
        // damaged saved game held where it lies (none may be written in
        // this process).
        if (!written)
            for (auto& file : files)
                if (!file->discarded && isSavedFileName(file->path.substr(file->folder.size() + 1)) &&
                    !isHeldDamagedSaveFile(file->path))
                    m_unwritten.push_back(std::move(file));
    }
    // The files belonged to something removed while they were written.
    removeTargets(removeAfter);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_writesEnded;
    }
    files.clear();
    m_idle.notify_all();
    return true;
}

void HoSaveWriter::runOnThread(std::function<void()> task)
{
    if (!m_thread.joinable()) {
        task();
        return;
    }
    {
        auto hold = lockForCaller();
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void HoSaveWriter::run()
{
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            tasks.swap(m_tasks);
            m_runningTasks = !tasks.empty();
        }
        if (!tasks.empty()) {
            for (std::function<void()>& task : tasks)
                task();
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_runningTasks = false;
            }
            m_idle.notify_all();
        }
        if (writeNext())
            continue;
        std::unique_lock<std::mutex> hold(m_lock);
        // The stop flag is honoured only once the queue is empty, so every
        // file queued before the end is written.
        if (m_stop && m_queue.empty() && m_tasks.empty())
            return;
        m_wake.wait_for(hold, kPoll,
                        [this] { return !m_tasks.empty() || ((m_stop || !m_queue.empty()) && !m_paused); });
    }
}

std::optional<std::string> HoSaveWriter::textForLoad(const std::string& path) const
{
    std::shared_ptr<const HoSaveSource> source;
    std::string contents;
    bool binary = false;
    {
        auto hold = lockForCaller();
        const ZipData* found = nullptr;
        for (const auto& queued : m_queue)
            if (queued->path == path) {
                found = queued.get();
                break;
            }
        if (found == nullptr)
            found = writingFile(path);
        if (found == nullptr)
            found = unwrittenFile(path);
        if (found == nullptr)
            return std::nullopt;
        binary = found->form != HoSaveForm::kZipText;
        if (!found->source)
            contents = found->text;
        else
            source = found->source;
    }
    // Made here, outside the lock, while the writer may make its own copy.
    if (source)
        contents = source->make();
    // Binary contents that could not be made leave the file on disk as it
    // is: that file is what a load reads.
    if (binary && contents.empty())
        return std::nullopt;
    return contents;
}

const ZipData* HoSaveWriter::writingFile(const std::string& path) const
{
    for (const ZipData* file : m_writing)
        if (!file->discarded && file->path == path)
            return file;
    return nullptr;
}

const ZipData* HoSaveWriter::unwrittenFile(const std::string& path) const
{
    for (const auto& file : m_unwritten)
        if (file->path == path)
            return file.get();
    return nullptr;
}

bool HoSaveWriter::holds(const std::string& path) const
{
    auto hold = lockForCaller();
    for (const auto& queued : m_queue)
        if (queued->path == path)
            return true;
    return writingFile(path) != nullptr || unwrittenFile(path) != nullptr;
}

bool HoSaveWriter::holdsUnder(const std::string& folder) const
{
    const std::vector<std::string> targets{folder};
    auto hold = lockForCaller();
    for (const auto& queued : m_queue)
        if (isUnder(queued->path, targets))
            return true;
    for (const ZipData* file : m_writing)
        if (!file->discarded && isUnder(file->path, targets))
            return true;
    for (const auto& file : m_unwritten)
        if (isUnder(file->path, targets))
            return true;
    return false;
}

void HoSaveWriter::discard(const std::vector<std::string>& targets)
{
    auto hold = lockForCaller();
    discardLocked(targets);
}

void HoSaveWriter::discardAndWait(const std::vector<std::string>& targets)
{
    auto hold = lockForCaller();
    if (!discardLocked(targets))
        return;
    // One write at a time: the next to end is the one under way now.
    const uint64_t ended = m_writesEnded;
    m_idle.wait(hold, [&] { return m_writesEnded != ended; });
}

bool HoSaveWriter::discardLocked(const std::vector<std::string>& targets)
{
    std::erase_if(m_queue, [&](const std::unique_ptr<ZipData>& queued) { return isUnder(queued->path, targets); });
    std::erase_if(m_unwritten, [&](const std::unique_ptr<ZipData>& kept) { return isUnder(kept->path, targets); });
    bool writing = false;
    for (ZipData* file : m_writing)
        if (isUnder(file->path, targets)) {
            file->discarded = true;
            writing = true;
        }
    if (writing)
        m_removeAfter.insert(m_removeAfter.end(), targets.begin(), targets.end());
    return writing;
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
    m_idle.wait(hold, [this] {
        return (m_queue.empty() || m_paused) && m_writing.empty() && m_tasks.empty() && !m_runningTasks;
    });
}

size_t HoSaveWriter::queuedCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_queue.size();
}
