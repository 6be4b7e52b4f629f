#pragma once

// A data package made by zip from files the test writes, mounted for the life
// of the object, so that code reading fixed data paths ("data/texts/...")
// finds the test's files before anything in the data folder.

#include <map>
#include <string>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KSystem.h"
#include "TestSupport.h"

namespace testsupport {

class TextsPackage {
public:
    TextsPackage()
    {
        initializeSystem();
        removeResourceArchives();
    }
    ~TextsPackage() { removeResourceArchives(); }
    TextsPackage(const TextsPackage&) = delete;
    TextsPackage& operator=(const TextsPackage&) = delete;

    // Adds a file (data path, bytes) to the package made by mount().
    void add(const std::string& path, const std::string& bytes) { m_files[path] = bytes; }

    // Zips the files added so far (with a placeholder, so an empty package
    // still exists) and mounts the package. `touchDate` (a date for touch -d,
    // e.g. "2024-01-02 03:04:00") sets the files' modification time; the
    // package's entries keep it. False when a tool failed.
    bool mount(const std::string& touchDate = "")
    {
        const auto staging = m_dir / ("files" + std::to_string(++m_mounts));
        writeFile(staging / "placeholder.txt", "");
        for (const auto& [path, bytes] : m_files)
            writeFile(staging / path, bytes);
        if (!touchDate.empty() &&
            runCommand("find . -type f -exec touch -d " + shellQuote(touchDate) + " {} +", staging) != 0)
            return false;
        const std::string package = (m_dir / ("texts" + std::to_string(m_mounts) + ".pak")).string();
        if (runCommand("zip -q -r " + shellQuote(package) + " .", staging) != 0)
            return false;
        return addResourceArchive(package.c_str(), nullptr) == 0;
    }

    // Unmounts every package (files added stay for the next mount).
    void unmount() { removeResourceArchives(); }

    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::map<std::string, std::string> m_files;
    int m_mounts = 0;
};

} // namespace testsupport
