#include "Saves/HoSaveWriter.h"

#include <filesystem>

#include "Saves/SaveFile.h"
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

void removeTargets(const std::vector<std::string>& targets)
{
    for (const std::string& target : targets) {
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
    }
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
    for (const std::string& target : targets)
        if (path == target || (path.size() > target.size() && path.compare(0, target.size(), target) == 0 &&
                               path[target.size()] == '/'))
            return true;
    return false;
}

void HoSaveWriter::enqueue(std::string path, std::string text, const void* owner, HoSaveForm form)
{
    queue(std::make_unique<ZipData>(std::move(path), std::move(text), owner, form));
}

void HoSaveWriter::enqueue(std::string path, std::shared_ptr<const HoSaveSource> source, const void* owner,
                           HoSaveForm form)
{
    auto entry = std::make_unique<ZipData>(std::move(path), std::string(), owner, form);
    entry->source = std::move(source);
    queue(std::move(entry));
}

void HoSaveWriter::queue(std::unique_ptr<ZipData> entry)
{
    // What a merged entry held is freed after the lock.
    std::unique_ptr<ZipData> replaced;
    {
        auto hold = lockForCaller();
        for (auto& queued : m_queue) {
            if (queued->path == entry->path) {
                // The queued entry keeps its place and its owner.
                std::swap(queued->text, entry->text);
                std::swap(queued->source, entry->source);
                queued->form = entry->form;
                replaced = std::move(entry);
                break;
            }
        }
        if (!replaced)
            m_queue.push_back(std::move(entry));
    }
    m_wake.notify_all();
}

bool HoSaveWriter::writeNext()
{
    std::unique_ptr<ZipData> entry;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_queue.empty() || m_paused || m_writing != nullptr)
            return false;
        entry = std::move(m_queue.back());
        m_queue.pop_back();
        m_writing = entry.get();
    }
    // Contents made from a source are made once, here, and kept in the
    // entry: a loader asking while the file is written copies them instead
    // of making its own.
    // Binary contents that come out empty (their source logged why) leave
    // the file as it is; an empty XML text is a document like any other.
    bool write = true;
    if (entry->source) {
        std::string made = entry->source->make();
        write = !made.empty() || entry->form == HoSaveForm::kZipText;
        std::shared_ptr<const HoSaveSource> source;
        std::lock_guard<std::mutex> hold(m_lock);
        entry->text = std::move(made);
        source.swap(entry->source);
    }
    // Loaders copy the contents under the lock while this reads them: the
    // entry is not changed until it is released below.
    if (write)
        writeEntry(*entry);
    std::vector<std::string> removeAfter;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_writing = nullptr;
        m_writingDiscarded = false;
        removeAfter.swap(m_removeAfter);
    }
    // The file belonged to something removed while it was written.
    removeTargets(removeAfter);
    entry.reset();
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
        if (found == nullptr && m_writing != nullptr && !m_writingDiscarded && m_writing->path == path)
            found = m_writing;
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

bool HoSaveWriter::holds(const std::string& path) const
{
    auto hold = lockForCaller();
    for (const auto& queued : m_queue)
        if (queued->path == path)
            return true;
    return m_writing != nullptr && !m_writingDiscarded && m_writing->path == path;
}

bool HoSaveWriter::holdsUnder(const std::string& folder) const
{
    const std::vector<std::string> targets{folder};
    auto hold = lockForCaller();
    for (const auto& queued : m_queue)
        if (isUnder(queued->path, targets))
            return true;
    return m_writing != nullptr && !m_writingDiscarded && isUnder(m_writing->path, targets);
}

void HoSaveWriter::discard(const std::vector<std::string>& targets)
{
    auto hold = lockForCaller();
    std::erase_if(m_queue, [&](const std::unique_ptr<ZipData>& queued) { return isUnder(queued->path, targets); });
    if (m_writing != nullptr && isUnder(m_writing->path, targets)) {
        m_writingDiscarded = true;
        m_removeAfter.insert(m_removeAfter.end(), targets.begin(), targets.end());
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
    m_idle.wait(hold, [this] {
        return (m_queue.empty() || m_paused) && m_writing == nullptr && m_tasks.empty() && !m_runningTasks;
    });
}

size_t HoSaveWriter::queuedCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_queue.size();
}
