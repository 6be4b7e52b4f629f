#pragma once

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Engine/Archive/KResourceArchive.h"

// The data folder seen as an archive. A name is a path relative to the data
// folder, or an absolute path inside it or inside another allowed folder; '\'
// means '/'. Names never leave those folders: ".." components and absolute
// paths elsewhere are refused. A name that does not match the folder's letter
// case exactly is matched without regard to ASCII case, component by
// component, as on the case-blind system the games are authored on.
class KResourceArchiveDirect : public KResourceArchive {
public:
    explicit KResourceArchiveDirect(std::string dataFolder);

    // Does nothing: the data folder needs no opening. Returns 1000.
    int openArchive(const char* path, int flags, const char* password) override;
    // Lists nothing and returns true.
    bool listFolder(const char* folder, KResourceListCallback callback, void* userData) override;
    bool hasFile(const char* name, ResourceFileInfo* info) override;
    KResourceFile* openFile(const char* name) override;
    bool loadFile(const char* name, char** data, uint32_t* size) override;

    // Allows absolute names below another folder too.
    void allowFolder(std::string folder);

    const std::string& dataFolder() const { return m_dataFolder; }

    // The existing file or folder that a name stands for, or nothing.
    std::optional<std::filesystem::path> resolve(const char* name) const;

private:
    std::string m_dataFolder; // without a trailing '/'
    mutable std::shared_mutex m_lock;
    std::vector<std::string> m_allowedFolders; // the data folder first
};
