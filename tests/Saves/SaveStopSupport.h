#pragma once

// The disk of a process killed in the middle of a save: from a chosen step
// on, nothing more reaches the disk, while the saving code goes on as if
// every step succeeded. What the disk holds then is what the next start
// finds after a kill at that step. And a system that refuses to move one
// path (RefusingSaveFiles).

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/System/PlatformSaveFiles.h"
#include "TestSupport.h"

namespace savetest {

class StoppingSaveFiles : public platform::SaveFiles {
public:
    StoppingSaveFiles() { platform::setSaveFiles(this); }
    ~StoppingSaveFiles() override { platform::setSaveFiles(nullptr); }
    StoppingSaveFiles(const StoppingSaveFiles&) = delete;
    StoppingSaveFiles& operator=(const StoppingSaveFiles&) = delete;

    // Steps counted from 1 again; the nth and every later one are not done
    // (0: every step is done).
    void stopAt(int step)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopAt = step;
        m_steps = 0;
    }
    // The steps that change the disk, counted since stopAt: creating,
    // writing, flushing, syncing and closing a file, renames, folder syncs,
    // removals, new folders.
    int steps() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_steps;
    }

    File* create(const std::string& path) override
    {
        if (stopped())
            return stoppedFile();
        return real().create(path);
    }
    bool write(File* file, const void* data, std::size_t size) override
    {
        return stopped() || file == stoppedFile() || real().write(file, data, size);
    }
    bool flush(File* file) override { return stopped() || file == stoppedFile() || real().flush(file); }
    // Syncs are counted but not waited for: they matter to a power cut,
    // not to a killed process, whose written bytes the system keeps.
    bool sync(File*) override
    {
        stopped();
        return true;
    }
    bool close(File* file) override
    {
        // A file opened before the stop is still closed: bytes handed to it
        // before then reach it, which a killed process might not give. A
        // temporary counts for a save only once it was synced, so this
        // changes nothing that a save keeps.
        const bool stop = stopped();
        if (file == stoppedFile())
            return true;
        const bool closed = real().close(file);
        return stop || closed;
    }
    bool rename(const std::string& from, const std::string& to) override
    {
        return stopped() || real().rename(from, to);
    }
    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        return stopped() || real().renameNoReplace(from, to);
    }
    bool syncFolder(const std::string&) override
    {
        stopped();
        return true;
    }
    bool remove(const std::string& path) override { return stopped() || real().remove(path); }
    bool removeTree(const std::string& path) override { return stopped() || real().removeTree(path); }
    bool makeFolder(const std::string& path) override { return stopped() || real().makeFolder(path); }
    platform::SaveRead readAll(const std::string& path, std::string& out, uint64_t maxBytes = UINT64_MAX) override
    {
        return real().readAll(path, out, maxBytes);
    }
    bool exists(const std::string& path) override { return real().exists(path); }

private:
    static platform::SaveFiles& real() { return platform::systemSaveFiles(); }
    // Counts the step; true when it is not to be done.
    bool stopped()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_steps;
        return m_stopAt > 0 && m_steps >= m_stopAt;
    }
    File* stoppedFile() { return reinterpret_cast<File*>(&m_stoppedFileMark); }

    mutable std::mutex m_lock;
    int m_stopAt = 0;
    int m_steps = 0;
    char m_stoppedFileMark = 0;
};

// The system's save files with one path the system will not move,
// installed for their life: no rename lands on refusedTarget (a file
// another program holds open, "Permission denied") and nothing is renamed
// away from unmovable (a folder that cannot be set aside, "Device or
// resource busy"). An empty path refuses nothing.
class RefusingSaveFiles : public platform::FaultInjectingSaveFiles {
public:
    explicit RefusingSaveFiles(std::string refusedTarget, std::string unmovable = std::string())
        : m_refusedTarget(std::move(refusedTarget)), m_unmovable(std::move(unmovable))
    {
        platform::setSaveFiles(this);
    }
    ~RefusingSaveFiles() override { platform::setSaveFiles(nullptr); }
    RefusingSaveFiles(const RefusingSaveFiles&) = delete;
    RefusingSaveFiles& operator=(const RefusingSaveFiles&) = delete;
    bool rename(const std::string& from, const std::string& to) override
    {
        if (!m_refusedTarget.empty() && to == m_refusedTarget) {
            setLastError("Permission denied", platform::SaveTrouble::kNoRight);
            return false;
        }
        return platform::FaultInjectingSaveFiles::rename(from, to);
    }
    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        if (!m_unmovable.empty() && from == m_unmovable) {
            setLastError("Device or resource busy", platform::SaveTrouble::kOther);
            return false;
        }
        return platform::FaultInjectingSaveFiles::renameNoReplace(from, to);
    }

private:
    std::string m_refusedTarget;
    std::string m_unmovable;
};

// Every file below a folder, by its path relative to it, with its bytes.
inline std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = testsupport::readFile(entry.path());
    return files;
}

} // namespace savetest
