#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// The door through which saved games reach the disk. Every step that can fail
// answers false (or null) and leaves the reason in lastError(); nothing here
// logs. Paths are UTF-8 with '/' separators.
//
// The saves use it for crash-safe writes: a temporary file is written,
// flushed, synced and closed, renamed over the old file, and the folder is
// synced. A file is always created afresh, never opened through a link or
// a file with other links (createAfresh). Tests swap in
// FaultInjectingSaveFiles to make any step fail.
//
// Threads: the system's implementation may be used from several threads at
// once; lastError() is per thread.

namespace platform {

// What kind of trouble a failed step met; the first three are the player's
// to mend.
enum class SaveTrouble : uint8_t {
    kNone,
    kDiskFull, // no space left on the disk, or the quota is used up
    kNoFolder, // the folder, or a folder on the way to it, is gone
    kNoRight,  // writing there is not allowed (rights, a read-only disk)
    kOther,
    kNameTaken, // something has the name a file was to be renamed to
};

// What stands at a path itself, a link not followed.
enum class SaveEntryKind : uint8_t {
    kAbsent, // nothing (also when a folder on the way is missing or a file, or the name too long)
    kFile,   // a regular file
    kFolder,
    kLink,  // a symbolic link, whatever it leads to
    kOther, // a device, pipe or socket, or a path that cannot be looked at
};
struct SaveEntry {
    SaveEntryKind kind = SaveEntryKind::kAbsent;
    uint64_t size = 0; // of a file, in bytes
};

// How reading a saved file went (SaveFiles::readAll).
struct SaveRead {
    enum Result : uint8_t {
        kRead,     // the file's bytes are read whole
        kMissing,  // nothing stands at the name (also when a folder on the way is missing)
        kNotAFile, // something that is no plain file stands there: a folder, a named pipe, a
                   // device, a socket, or a link leading nowhere or to one of those
        kTooLarge, // a plain file larger than the limit; nothing of it is read
        kFailed,   // it could not be opened or read (the reason in lastError())
    };
    Result result = kMissing;
    // The plain file's size (also of one refused for its size).
    uint64_t size = 0;
    // What stood there instead of a plain file ("a named pipe", "a folder",
    // "a link that leads nowhere"); empty otherwise.
    std::string notAFile;
    explicit operator bool() const { return result == kRead; }
};

// What creating a file found at its name and removed before it made the file
// afresh (see SaveFiles::createAfresh).
enum class SaveFoundAtName : uint8_t {
    kNothing,    // nothing, or a plain file of its own (the file before, a leftover)
    kLink,       // a symbolic link, whatever it leads to (a dangling one too)
    kLinkedFile, // a file with other links: a hard link of a file elsewhere
    kOther,      // a pipe, socket or device
};

class SaveFiles {
public:
    virtual ~SaveFiles() = default;

    // An open file being written; owned by the caller until close().
    struct File;

    // Creates a file afresh for writing (the system's: createAfresh); null
    // on failure. What it found at the name is told by takeFoundAtName().
    virtual File* create(const std::string& path) = 0;
    // Writes all bytes or fails.
    virtual bool write(File* file, const void* data, std::size_t size) = 0;
    // Hands buffered bytes to the system.
    virtual bool flush(File* file) = 0;
    // Waits until the file's bytes are on the disk.
    virtual bool sync(File* file) = 0;
    // Closes and frees the file (also when closing fails).
    virtual bool close(File* file) = 0;
    // Renames over an existing target atomically.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Renames only while nothing has the target's name: no file, folder or
    // link (a dangling one too); otherwise fails with kNameTaken and changes
    // nothing. Nothing that appears at the name in between is replaced
    // either: the system's no-replace rename where the filesystem has it,
    // else renameNoReplaceByHand.
    virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
    // Waits until the folder's entries (a rename) are on the disk.
    virtual bool syncFolder(const std::string& folder) = 0;
    // Removes a file; a missing file counts as success.
    virtual bool remove(const std::string& path) = 0;
    // Removes what stands at the path: a file, a link (never what it leads
    // to), or a folder with everything in it, no link in it followed;
    // nothing there counts as success. Stops at nothing it can remove, and
    // fails when anything stayed.
    virtual bool removeTree(const std::string& path);
    // Creates one folder level; an existing folder counts as success.
    virtual bool makeFolder(const std::string& path) = 0;
    // The whole file, when a plain file stands at the path (or a link
    // leading to one: reading writes nothing through it) of at most maxBytes.
    // Never waits on what it finds: a named pipe, a device, a socket or a
    // folder is not opened (and one put there between the look and the
    // opening is opened without waiting, O_NONBLOCK, and refused), so that
    // nothing read from the state folder can hang the game. out is empty
    // unless the file was read.
    virtual SaveRead readAll(const std::string& path, std::string& out, uint64_t maxBytes = UINT64_MAX) = 0;
    virtual bool exists(const std::string& path) = 0;
    // What stands at the path (lstat: a link is reported as a link, never
    // followed). A path that cannot be looked at is kOther, the reason in
    // lastError(). Implementations that do not give their own answer the
    // system's.
    virtual SaveEntry entry(const std::string& path);

    // Why the last failed step of this thread failed.
    static std::string lastError();
    // The same in the system's words alone, without the step and the path
    // ("Is a directory", "Input/output error").
    static std::string lastCause();
    // The kind of that failure.
    static SaveTrouble lastTrouble();

    // Creates the file afresh and opens it for writing ("wb"), for every file
    // the game writes in its state folder (the saves through create, the log,
    // the options). Nothing that stands at the name is opened or written
    // through: whatever it is but a folder (a leftover file, a symbolic link,
    // a file with other links, a pipe) is removed first, and the file is made
    // new (O_CREAT | O_EXCL | O_NOFOLLOW), so that not a byte reaches a file
    // outside the folder that a link leads to or shares its bytes with. A
    // folder at the name is left, and the creation fails. Null on failure,
    // the reason in lastError() and errno. What was removed, when it was not
    // a plain file of its own, is told by takeFoundAtName().
    static std::FILE* createAfresh(const std::string& path);
    // What the last creation of this thread (createAfresh, the system's
    // create) found at its name and removed; kNothing once taken. The
    // platform does not log: the writer logs it.
    static SaveFoundAtName takeFoundAtName();

    // The system's renameNoReplace on a filesystem without a no-replace
    // rename (public for its tests): a file gets the new name as a second
    // link, which never replaces anything, and loses the old one; a folder,
    // or a file on a filesystem without links, is renamed after a look that
    // nothing has the name (the one way in which something made at that
    // moment could still be replaced).
    static bool renameNoReplaceByHand(const std::string& from, const std::string& to);

protected:
    static void setLastError(const std::string& reason, SaveTrouble trouble = SaveTrouble::kOther);
    // The reason with the kind the system's error number gives.
    static void setLastErrorFromSystem(const std::string& reason, int errorNumber);
    // A failed rename's reason; a taken name (EEXIST) is kNameTaken.
    static void setRenameError(const std::string& from, const std::string& to, int errorNumber);
};

// The installed implementation: the system's, unless a test installed its own.
SaveFiles& saveFiles();
// Installs an implementation the caller keeps alive; null restores the
// system's. Not for use while a save is being written.
void setSaveFiles(SaveFiles* files);
// The system's implementation (stdio files, fsync, rename).
SaveFiles& systemSaveFiles();

// The system's files with one step made to fail: the Nth call (from 1) of
// the chosen step fails without touching the disk. Counts every call of
// every step; records the renames done, in order.
class FaultInjectingSaveFiles : public SaveFiles {
public:
    enum class Step {
        kCreate,
        kWrite,
        kFlush,
        kSync,
        kClose,
        kRename,
        kSyncFolder,
        kRenameNoReplace,
        kRemove,
        kRemoveTree,
        kCount
    };

    // Fails the nth call of the step (0: nothing fails) with that kind of
    // trouble. Resets the counts.
    void failAt(Step step, int nth, SaveTrouble trouble = SaveTrouble::kOther);
    int calls(Step step) const;
    std::string renames() const;

    File* create(const std::string& path) override;
    bool write(File* file, const void* data, std::size_t size) override;
    bool flush(File* file) override;
    bool sync(File* file) override;
    bool close(File* file) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool renameNoReplace(const std::string& from, const std::string& to) override;
    bool syncFolder(const std::string& folder) override;
    bool remove(const std::string& path) override;
    bool removeTree(const std::string& path) override;
    bool makeFolder(const std::string& path) override;
    SaveRead readAll(const std::string& path, std::string& out, uint64_t maxBytes = UINT64_MAX) override;
    bool exists(const std::string& path) override;

private:
    // Counts the call; true when this call is the one to fail.
    bool fails(Step step);

    mutable std::mutex m_lock;
    Step m_failStep = Step::kCount;
    int m_failAt = 0;
    SaveTrouble m_trouble = SaveTrouble::kOther;
    int m_calls[static_cast<int>(Step::kCount)] = {};
    // "from>to\n" per rename done (either kind).
    std::string m_renames;
};

} // namespace platform
