#pragma once

// A scratch folder inside the data folder, for tests of code that reads data
// files by data-relative path. The mount list is emptied and the data-folder
// archive reset to the system's data path on entry and exit.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KSystem.h"
#include "TestSupport.h"

namespace testsupport {

class ScopedDataFolder {
public:
    ScopedDataFolder()
    {
        initializeSystem();
        createFilesystemArchive(nullptr);
        removeResourceArchives();
        std::random_device device;
        m_name = "hotest-data-" + std::to_string(getpid()) + "-" + std::to_string(device());
        m_root = std::filesystem::path(getDataPath()) / m_name;
        std::filesystem::create_directories(m_root);
    }
    ~ScopedDataFolder()
    {
        removeResourceArchives();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

    // The data-relative path of a file in the folder.
    std::string data(const std::string& relative) const { return m_name + "/" + relative; }
    // Its path in the file system.
    std::filesystem::path file(const std::string& relative) const { return m_root / relative; }
    // The folder's own name (the first component of every data path above).
    const std::string& name() const { return m_name; }

    // Writes a file and gives it a modification time `seconds` after a fixed
    // moment, so that tests can tell loads apart by file time.
    void write(const std::string& relative, const std::string& bytes, int seconds = 0) const
    {
        writeFile(file(relative), bytes);
        setTime(relative, seconds);
    }
    void setTime(const std::string& relative, int seconds) const
    {
        auto base = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000)));
        std::filesystem::last_write_time(file(relative), base + std::chrono::seconds(seconds));
    }

private:
    std::string m_name;
    std::filesystem::path m_root;
};

} // namespace testsupport
