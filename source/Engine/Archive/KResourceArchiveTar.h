#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Archive/KResourceNames.h"

// A tar archive (ustar and GNU long names). Entries are read from the
// archive's file on demand. Every header's checksum is verified: a file whose
// first header fails it is no tar, and a later one that fails it ends the
// archive there (logged as invalid, the records before it kept). Look-ups find
// the first entry in archive order whose name matches without regard to ASCII
// case.
class KResourceArchiveTar : public KResourceArchive {
public:
    KResourceArchiveTar();
    ~KResourceArchiveTar() override;

    // Returns 0, 1003 (the file cannot be opened) or 1004 (an empty file, or
    // one whose first header is no tar header); the password is ignored.
    // Logs "Resource: added archive '%s' with %d %s" on success.
    int openArchive(const char* path, int flags, const char* password) override;
    bool listFolder(const char* folder, KResourceListCallback callback, void* userData) override;
    bool hasFile(const char* name, ResourceFileInfo* info) override;
    // The file reads through the archive's file, which it keeps open.
    KResourceFile* openFile(const char* name) override;
    bool loadFile(const char* name, char** data, uint32_t* size) override;

    int entryCount() const;

    static constexpr size_t kMaxNameLength = 255;
    static constexpr size_t kMaxLongNameLength = 259;
    static constexpr size_t kMaxRequestLength = 259;

    struct Entry {
        std::string name;
        uint64_t dataOffset = 0; // header position + 512; 0 for a folder
        int32_t size = 0;        // 0 for a folder
        int64_t modificationTime = 0;
        bool isFolder = false;
    };

private:
    // False when the file holds no tar: no whole block, or a first header
    // whose checksum fails.
    bool readHeaders(const char* path);
    const Entry* findEntry(const char* name, bool filesOnly) const;


    // Guards the entry list and the index: openArchive writes, look-ups read.
    mutable std::shared_mutex m_lock;
    std::shared_ptr<KResourceArchiveFile> m_file;
    KResourceEntryList<Entry> m_entries;
};
