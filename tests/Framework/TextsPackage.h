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
    // still exists) and mounts the package. False when zip failed.
    bool mount()
    {
        const auto staging = m_dir / "files";
        writeFile(staging / "placeholder.txt", "");
        for (const auto& [path, bytes] : m_files)
            writeFile(staging / path, bytes);
        const std::string package = (m_dir / "texts.pak").string();
        if (runCommand("zip -q -r " + shellQuote(package) + " .", staging) != 0)
            return false;
        return addResourceArchive(package.c_str(), nullptr) == 0;
    }

    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::map<std::string, std::string> m_files;
};

} // namespace testsupport
