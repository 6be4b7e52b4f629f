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
//
// Failures name what failed, never the password: opening an archive with
// encrypted entries and no password, or a password that opens none of them,
// logs "Resource: cannot decrypt archive '%s': the package password does not
// open it: ..." (none is set, or the files were locked with another); an
// entry that is found but
// cannot be read logs "Resource: cannot decrypt '%s' in archive '%s': ..." or
// "Resource: cannot read '%s' in archive '%s': ..." with the reason (damaged
// data, a CRC that does not match, sizes that do not fit). A name the archive
// does not hold logs nothing.
struct KResourceZipMemory;

class KResourceArchiveZip : public KResourceArchive {
public:
    KResourceArchiveZip();
    ~KResourceArchiveZip() override;

    // Returns 0 (a zip without entries too) or 1004. The password (cut to 255
    // characters) is kept for the entries that need one.
    int openArchive(const char* path, int flags, const char* password) override;
    // The same for a zip already read into memory (a saved file read through
    // the save files' door); `name` names it in the log. The archive keeps
    // the bytes.
    int openArchiveBytes(std::string bytes, const char* name);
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
    // How a read went: kOk, or the kind of failure and its reason for the log
    // (a static text).
    struct ReadResult {
        enum Kind { kOk, kDamaged, kNotDecrypted } kind;
        const char* problem;
    };

    void closeArchive();
    // Lists the entries of the archive just opened (both locks held; the
    // handle lock is let go before the password is checked).
    int listEntries(std::unique_lock<std::mutex>& handleGuard);
    const Entry* findEntry(const char* name, bool filesOnly) const;
    // Why the directory's sizes cannot be believed (the data does not lie
    // inside the file or could not inflate to the claimed size, or the method
    // is not stored or deflated), or null. Checked before allocating.
    const char* implausibility(const Entry& entry) const;
    // The entry's uncompressed bytes into out (room for the uncompressed size).
    ReadResult readEntry(const Entry& entry, char* out);
    ReadResult readPlainEntry(const Entry& entry, char* out);
    ReadResult readEncryptedEntry(const Entry& entry, char* out);
    void logReadFailure(const Entry& entry, const ReadResult& result) const;
    // Whether the password's keys decrypt an entry's 12-byte encryption
    // header to its check byte.
    bool passwordMatches(const unsigned char (&header)[12], const Entry& entry) const;
    // The stored encryption header of an entry.
    bool readEncryptionHeader(const Entry& entry, unsigned char (&header)[12]);
    // Run by openArchive once the entries are listed (the handle lock free):
    // logs an archive whose encrypted entries cannot be decrypted.
    void checkPassword();


    // Guards the entry list and the index: openArchive writes, look-ups read.
    mutable std::shared_mutex m_entriesLock;
    // Guards the minizip handle, whose current entry is shared state.
    std::mutex m_handleLock;
    void* m_zip = nullptr;
    std::string m_password;
    std::string m_path; // for the log
    bool m_passwordRejected = false; // no encrypted entry took the password
    uint64_t m_fileLength = 0;
    // The bytes of an archive opened from memory, and minizip's place in them.
    std::unique_ptr<KResourceZipMemory> m_memory;
    KResourceEntryList<Entry> m_entries;
};
