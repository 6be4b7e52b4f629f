#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Archive/KResourceNames.h"

// A zip archive read through minizip. Entries protected with the traditional
// zip encryption are decrypted with the archive's password; every entry is
// checked against its CRC and read whole into memory when opened or loaded.
// The entry list is made once by openArchive; look-ups find the first entry in
// directory order whose name matches without regard to ASCII case.
class KResourceArchiveZip : public KResourceArchive {
public:
    KResourceArchiveZip();
    ~KResourceArchiveZip() override;

    // Returns 0 (a zip without entries too) or 1004. The password (cut to 255
    // characters) is kept for the entries that need one.
    int openArchive(const char* path, int flags, const char* password) override;
    bool listFolder(const char* folder, KResourceListCallback callback, void* userData) override;
    // Matches folder entries too (asked with their trailing '/'); reports
    // isFolder false for every entry, as the packages' readers expect.
    bool hasFile(const char* name, ResourceFileInfo* info) override;
    KResourceFile* openFile(const char* name) override;
    bool loadFile(const char* name, char** data, uint32_t* size) override;

    // Entries in directory order, for tests and tools.
    int entryCount() const;

    // Longest entry name kept; longer names (and requests) are cut to it.
    static constexpr size_t kMaxNameLength = 259;
    static constexpr size_t kMaxPasswordLength = 255;

    struct Entry;

private:
    void closeArchive();
    const Entry* findEntry(const char* name, bool filesOnly) const;
    // Whether the directory's sizes can be believed: the data lies inside the
    // file and could inflate to the claimed size. Checked before allocating.
    bool isPlausible(const Entry& entry) const;
    // The entry's uncompressed bytes into out (room for the uncompressed size).
    bool readEntry(const Entry& entry, char* out);
    bool readPlainEntry(const Entry& entry, char* out);
    bool readEncryptedEntry(const Entry& entry, char* out);


    // Guards the entry list and the index: openArchive writes, look-ups read.
    mutable std::shared_mutex m_entriesLock;
    // Guards the minizip handle, whose current entry is shared state.
    std::mutex m_handleLock;
    void* m_zip = nullptr;
    std::string m_password;
    uint64_t m_fileLength = 0;
    KResourceEntryList<Entry> m_entries;
};
