/*
 * Carries out the file operations for saves on Linux; failures show in the return value, with the
 * reason, cause and trouble kept per thread. SystemSaveFiles does the real work, and
 * FaultInjectingSaveFiles passes calls on to it but can make a chosen one fail. saveFiles() gives
 * the installed object or, without one, the system one. A handle from create() stays valid until
 * close(), which frees it whatever the result. Success does not clear the stored reason, so read
 * it right after a failure, on the same thread.
 */
#include "Platform/System/PlatformSaveFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Has no destructor of its own: close() must be called to close the stream and free the object.
struct SaveFiles::File {
    std::FILE* stream = nullptr;
};

namespace {

// Kept per thread, so a failure on one thread cannot replace the reason another is about to read.
thread_local std::string lastFailure;
// The system's text alone, such as "Permission denied", where the reason also names the step and
// often the path. Without an error number the two are equal.
thread_local std::string lastFailureCause;
thread_local SaveTrouble lastFailureTrouble = SaveTrouble::kNone;
// Filled by createAfresh and emptied by takeFoundAtName, so that each finding is reported once.
thread_local SaveFoundAtName lastFoundAtName = SaveFoundAtName::kNothing;

// How often a creation removes what stands at its name before it gives up:
// something put there again each time between the removal and the creation.
constexpr int kCreateTries = 3;

// Gives for example "cannot open '/a/b': Permission denied". The caller passes the error number
// because building strings may change errno.
std::string describeErrno(const char* step, const std::string& path, int error)
{
    return std::string(step) + " '" + path + "': " + std::strerror(error);
}

// Sorts error numbers into the few troubles a caller can tell apart. ENOTDIR joins ENOENT because
// a file standing where a parent folder should be also means that there is no such folder.
SaveTrouble troubleOf(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return SaveTrouble::kDiskFull;
    case ENOENT:
    case ENOTDIR:
        return SaveTrouble::kNoFolder;
    case EACCES:
    case EPERM:
    case EROFS:
        return SaveTrouble::kNoRight;
    default:
        return SaveTrouble::kOther;
    }
}

// What a creation reports of the entry it removes.
SaveFoundAtName foundAtNameOf(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return SaveFoundAtName::kLink;
    // A plain file with one name is the ordinary case and goes unreported. From two links on,
    // another name shares the bytes and keeps them after this name is removed.
    if (S_ISREG(info.st_mode))
        return info.st_nlink > 1 ? SaveFoundAtName::kLinkedFile : SaveFoundAtName::kNothing;
    return SaveFoundAtName::kOther;
}

// Something has the name: a file, a folder, a link (a dangling one too).
bool nameTaken(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// What a mode other than a plain file's is, as the log names it.
const char* kindOf(mode_t mode)
{
    // The results are string literals, so the pointer stays valid for the whole run.
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISLNK(mode))
        return "a link";
    return "not a plain file";
}

// Has no fields, so one object serves all callers; what is open lives in File, and failures go to
// the thread's variables.
class SystemSaveFiles : public SaveFiles {
public:
    File* create(const std::string& path) override
    {
        // On failure createAfresh has already stored the reason, so null is enough here.
        std::FILE* stream = createAfresh(path);
        return stream != nullptr ? new File{stream} : nullptr;
    }

    bool write(File* file, const void* data, std::size_t size) override
    {
        // An empty write does not touch the stream, so `data` is not looked at.
        if (size == 0)
            return true;
        // fwrite may only fill the stdio buffer, so a full disk can show up first in flush() or
        // close().
        if (std::fwrite(data, 1, size, file->stream) != size) {
            const int error = errno;
            setLastErrorFromSystem(std::string("write failed: ") + std::strerror(error), error);
            return false;
        }
        return true;
    }

    bool flush(File* file) override
    {
        // Moves the bytes from the stdio buffer to the kernel.
        if (std::fflush(file->stream) != 0) {
            const int error = errno;
            setLastErrorFromSystem(std::string("flush failed: ") + std::strerror(error), error);
            return false;
        }
        return true;
    }

    bool sync(File* file) override
    {
        // fsync covers only what has reached the kernel, so flush() has to come first: bytes still
        // in the stdio buffer are not synced.
        if (::fsync(fileno(file->stream)) != 0) {
            const int error = errno;
            setLastErrorFromSystem(std::string("fsync failed: ") + std::strerror(error), error);
            return false;
        }
        return true;
    }

    bool close(File* file) override
    {
        // fclose writes out what is still buffered and ends the stream even when it fails. The
        // handle is therefore deleted on both paths and must not be used again.
        int result = std::fclose(file->stream);
        delete file;
        if (result != 0) {
            const int error = errno;
            setLastErrorFromSystem(std::string("close failed: ") + std::strerror(error), error);
            return false;
        }
        return true;
    }

    bool rename(const std::string& from, const std::string& to) override
    {
        // An existing file at `to` is replaced in one step, so a reader opening that name gets the
        // old file or the new one, not a mixture.
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot rename", from, error) + " to '" + to + "'", error);
            return false;
        }
        return true;
    }

    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        // The kernel checks that `to` is free and renames in one step. A taken name gives EEXIST,
        // which setRenameError turns into kNameTaken.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        const int error = errno;
        // The filesystem (or an old system) has no no-replace rename.
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP)
            return renameNoReplaceByHand(from, to);
        setRenameError(from, to, error);
        return false;
    }

    bool syncFolder(const std::string& folder) override
    {
        // Syncing a file does not cover its name; after a creation or rename the folder must be
        // synced too. An empty text means the working folder.
        int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot open folder", folder, error), error);
            return false;
        }
        bool synced = ::fsync(fd) == 0;
        if (!synced) {
            // Copied before the descriptor is closed, since closing may change errno.
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot sync folder", folder, error), error);
        }
        ::close(fd);
        return synced;
    }

    bool remove(const std::string& path) override
    {
        // A name that is already gone counts as removed, so the call can be repeated. A folder
        // fails here and needs removeTree.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot remove", path, error), error);
            return false;
        }
        return true;
    }

    bool removeTree(const std::string& path) override { return removeEntryAt(AT_FDCWD, path.c_str(), path); }

    bool makeFolder(const std::string& path) override
    {
        // Only the last folder is made: for "a/b" without "a", mkdir gives ENOENT, which is
        // reported as kNoFolder. The umask narrows the 0777.
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot create folder", path, error), error);
            return false;
        }
        return true;
    }

    // Looks at the name, opens it, looks again through the descriptor and then reads to the end,
    // checking against maxBytes at each stage. `out` holds data only with kRead; every other
    // result leaves it empty.
    SaveRead readAll(const std::string& path, std::string& out, uint64_t maxBytes) override
    {
        out.clear();
        SaveRead read;
        // Looked at first, so that nothing but a plain file is ever opened:
        // opening a pipe for reading waits for a writer, and a device may do
        // anything on opening.
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot open", path, error), error);
            // With these three errors no file can be reached by that name, so it is missing.
            // Others, such as EACCES, leave open whether a file exists and count as failed.
            read.result = error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? SaveRead::kMissing
                                                                                      : SaveRead::kFailed;
            return read;
        }
        // For a link, stat overwrites `info` with the target's data, so the checks below judge
        // what the link leads to. A broken or looping chain is told apart from a missing file,
        // because something does stand at the name.
        if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR && error != ELOOP && error != ENAMETOOLONG) {
                setLastErrorFromSystem(describeErrno("cannot open", path, error), error);
                read.result = SaveRead::kFailed;
                return read;
            }
            return notAFile(path, "a link that leads nowhere");
        }
        if (!S_ISREG(info.st_mode))
            return notAFile(path, kindOf(info.st_mode));
        // Refused before opening, so an oversized file costs no reading. A file of exactly
        // maxBytes passes.
        if (static_cast<uint64_t>(info.st_size) > maxBytes)
            return tooLarge(path, static_cast<uint64_t>(info.st_size));
        // Whatever was put at the name since the look is opened without
        // waiting, and looked at again through the open file.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot open", path, error), error);
            // ENOENT at this point means that the name vanished after the first look.
            read.result = error == ENOENT ? SaveRead::kMissing : SaveRead::kFailed;
            return read;
        }
        // fstat asks about the file that was opened, so later changes to the name cannot affect
        // the answer.
        if (::fstat(descriptor, &info) != 0) {
            const int error = errno;
            ::close(descriptor);
            setLastErrorFromSystem(describeErrno("cannot look at", path, error), error);
            read.result = SaveRead::kFailed;
            return read;
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(descriptor);
            return notAFile(path, kindOf(info.st_mode));
        }
        read.size = static_cast<uint64_t>(info.st_size);
        if (read.size > maxBytes) {
            ::close(descriptor);
            return tooLarge(path, read.size);
        }
        // The size only saves reallocations; the loop goes by what read() returns, since the file
        // may change length meanwhile.
        out.reserve(static_cast<size_t>(read.size));
        char piece[65536];
        for (;;) {
            // A short count is normal, and only 0 marks the end of the file.
            const ssize_t got = ::read(descriptor, piece, sizeof piece);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                const int error = errno;
                ::close(descriptor);
                out.clear();
                setLastErrorFromSystem(describeErrno("cannot read", path, error), error);
                read.result = SaveRead::kFailed;
                return read;
            }
            if (got == 0)
                break;
            // A file that grows while it is read stops at the limit.
            if (out.size() + static_cast<size_t>(got) > maxBytes) {
                ::close(descriptor);
                out.clear();
                return tooLarge(path, out.size() + static_cast<size_t>(got));
            }
            out.append(piece, static_cast<size_t>(got));
        }
        ::close(descriptor);
        // The number of bytes really read replaces the size from fstat.
        read.size = out.size();
        read.result = SaveRead::kRead;
        return read;
    }

    bool exists(const std::string& path) override
    {
        struct stat info;
        // stat follows links, so a dangling link does not exist here although entry() reports it
        // as kLink.
        return ::stat(path.c_str(), &info) == 0;
    }

    SaveEntry entry(const std::string& path) override
    {
        struct stat info;
        // lstat describes a link itself, so it comes back as kLink whatever it leads to.
        if (::lstat(path.c_str(), &info) != 0) {
            const int error = errno;
            // No file can stand there.
            if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
                return SaveEntry{};
            // Other errors leave open what stands there, so the name is reported as occupied by
            // kOther and the reason is stored.
            setLastErrorFromSystem(describeErrno("cannot look at", path, error), error);
            return SaveEntry{SaveEntryKind::kOther, 0};
        }
        if (S_ISREG(info.st_mode))
            return SaveEntry{SaveEntryKind::kFile, static_cast<uint64_t>(info.st_size)};
        if (S_ISDIR(info.st_mode))
            return SaveEntry{SaveEntryKind::kFolder, 0};
        if (S_ISLNK(info.st_mode))
            return SaveEntry{SaveEntryKind::kLink, 0};
        return SaveEntry{SaveEntryKind::kOther, 0};
    }

private:
    static SaveRead notAFile(const std::string& path, const char* kind)
    {
        SaveRead read;
        read.result = SaveRead::kNotAFile;
        read.notAFile = kind;
        // The refusal comes from the rule here and not from a system call, so there is no error
        // number and the trouble is the default one.
        setLastError("cannot read '" + path + "': it is " + kind + ", not a plain file");
        return read;
    }

    static SaveRead tooLarge(const std::string& path, uint64_t size)
    {
        SaveRead read;
        read.result = SaveRead::kTooLarge;
        read.size = size;
        setLastError("cannot read '" + path + "': it is too large (" + std::to_string(size) + " bytes)");
        return read;
    }

    // Removes the entry `name` of the folder open as `folder` (AT_FDCWD: the
    // working folder, `name` a path), a folder with everything in it; `path`
    // names it in the reason of a failure. A link is removed itself, and a
    // folder is opened without following one, so nothing outside is reached.
    static bool removeEntryAt(int folder, const char* name, const std::string& path)
    {
        // Plain removal is tried first and settles everything but folders. An entry that something
        // else removed meanwhile is no failure.
        if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
            return true;
        // Linux answers EISDIR for a folder, other systems EPERM.
        const int unlinkError = errno;
        if (unlinkError != EISDIR && unlinkError != EPERM) {
            setLastErrorFromSystem(describeErrno("cannot remove", path, unlinkError), unlinkError);
            return false;
        }
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            // ENOTDIR means the entry was no folder after all, so the refusal of the first unlink
            // is the true reason, as with a file that may not be deleted.
            const int error = errno == ENOTDIR ? unlinkError : errno;
            setLastErrorFromSystem(describeErrno("cannot remove", path, error), error);
            return false;
        }
        // On success the listing owns the descriptor and closedir closes it; on failure it is
        // still closed by hand.
        DIR* listing = ::fdopendir(inner);
        if (listing == nullptr) {
            const int error = errno;
            ::close(inner);
            setLastErrorFromSystem(describeErrno("cannot read the folder", path, error), error);
            return false;
        }
        // The names first: a listing read while its entries go may skip some.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                names.push_back(entryName);
        }
        // The recursive call stands to the left of &&, so one entry that fails does not keep its
        // siblings from being removed. The listing stays open through the loop because the names
        // are resolved relative to its descriptor.
        bool removed = true;
        for (const std::string& entryName : names)
            removed = removeEntryAt(::dirfd(listing), entryName.c_str(), path + "/" + entryName) && removed;
        ::closedir(listing);
        // The folder still has entries, so removing it would fail and replace the more exact
        // reason stored by the inner call.
        if (!removed)
            return false;
        // An entry added since the listing makes this fail with ENOTEMPTY.
        if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const int error = errno;
            setLastErrorFromSystem(describeErrno("cannot remove the folder", path, error), error);
            return false;
        }
        return true;
    }
};

// Not owned: the installed object must live until it is replaced. The pointer has no lock, so set
// it before other threads call saveFiles().
SaveFiles* installed = nullptr;

} // namespace

// EEXIST gets its own branch because troubleOf would sort it under kOther. The cause is set after
// setLastError, which fills it with the whole reason.
void SaveFiles::setRenameError(const std::string& from, const std::string& to, int errorNumber)
{
    const std::string reason = describeErrno("cannot rename", from, errorNumber) + " to '" + to + "'";
    if (errorNumber == EEXIST) {
        setLastError(reason, SaveTrouble::kNameTaken);
        lastFailureCause = std::strerror(errorNumber);
    } else {
        setLastErrorFromSystem(reason, errorNumber);
    }
}

// Fallback for when the system has no such rename. Anything but a folder gets its new name by a
// hard link, as link() refuses a taken name with EEXIST, and then loses the old one. Folders
// cannot be hard-linked, so they go straight to the look at `to` and a plain rename, as do files
// where links are refused.
bool SaveFiles::renameNoReplaceByHand(const std::string& from, const std::string& to)
{
    struct stat info;
    // lstat, so that a link at `from` is moved as a link, whatever it leads to.
    if (::lstat(from.c_str(), &info) != 0) {
        setRenameError(from, to, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            // The new name exists before the old one goes, so an interruption here leaves the file
            // with two names rather than none.
            if (::unlink(from.c_str()) == 0)
                return true;
            // Both names lead to the file: the new one goes again.
            const int error = errno;
            ::unlink(to.c_str());
            setRenameError(from, to, error);
            return false;
        }
        const int error = errno;
        // Only a filesystem without links goes on to the look below.
        if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) {
            setRenameError(from, to, error);
            return false;
        }
    }
    // A plain rename would replace a file at `to`, hence the look. EEXIST is passed by hand so
    // that the failure reads like the kernel's own.
    if (nameTaken(to)) {
        setRenameError(from, to, EEXIST);
        return false;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        setRenameError(from, to, errno);
        return false;
    }
    return true;
}

// Removes what stands at the name and opens a new file there. O_EXCL makes open succeed only when
// it creates the file itself, so the stream does not lead into an existing one. If the name is
// taken again in between, the loop starts over.
std::FILE* SaveFiles::createAfresh(const std::string& path)
{
    lastFoundAtName = SaveFoundAtName::kNothing;
    // errno is put back at the end because building the text may change it.
    auto failed = [&](const char* step, int error) -> std::FILE* {
        setLastErrorFromSystem(describeErrno(step, path, error), error);
        errno = error;
        return nullptr;
    };
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        // Whatever stands at the name goes first: a link is never followed,
        // and a file with other links never written through.
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0) {
            // A folder is not removed to make room; the creation fails and the folder stays.
            if (S_ISDIR(info.st_mode))
                return failed("cannot create", EISDIR);
            const SaveFoundAtName found = foundAtNameOf(info);
            // Stored only when there is something to report, so a later try that meets an ordinary
            // file does not wipe out an earlier finding.
            if (found != SaveFoundAtName::kNothing)
                lastFoundAtName = found;
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return failed("cannot remove what stands at", errno);
        }
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            // Something was put at the name again in between: once more.
            if (errno == EEXIST)
                continue;
            return failed("cannot create", errno);
        }
        // From here the stream owns the descriptor, and fclose will close it.
        if (std::FILE* stream = ::fdopen(descriptor, "wb"))
            return stream;
        // Without a stream the new, empty file is of no use, so it is removed again. The error is
        // copied first because the two calls below may change errno.
        const int error = errno;
        ::close(descriptor);
        ::unlink(path.c_str());
        return failed("cannot create", error);
    }
    // Reached when all three tries found the name taken again.
    return failed("cannot create", EEXIST);
}

SaveFoundAtName SaveFiles::takeFoundAtName()
{
    // Reading clears the finding: a second call gives kNothing until another creation on this
    // thread finds something.
    const SaveFoundAtName found = lastFoundAtName;
    lastFoundAtName = SaveFoundAtName::kNothing;
    return found;
}

std::string SaveFiles::lastError() { return lastFailure; }

std::string SaveFiles::lastCause() { return lastFailureCause; }

SaveTrouble SaveFiles::lastTrouble() { return lastFailureTrouble; }

// Default for a subclass without its own version: the real filesystem answers. SystemSaveFiles
// overrides both this and removeTree, so the calls do not come back here.
SaveEntry SaveFiles::entry(const std::string& path) { return systemSaveFiles().entry(path); }

bool SaveFiles::removeTree(const std::string& path) { return systemSaveFiles().removeTree(path); }

void SaveFiles::setLastError(const std::string& reason, SaveTrouble trouble)
{
    lastFailure = reason;
    lastFailureCause = reason;
    lastFailureTrouble = trouble;
}

void SaveFiles::setLastErrorFromSystem(const std::string& reason, int errorNumber)
{
    setLastError(reason, troubleOf(errorNumber));
    // Must follow setLastError, which has just put the whole reason into the cause.
    lastFailureCause = std::strerror(errorNumber);
}

SaveFiles& systemSaveFiles()
{
    // Made on first use; C++ runs this initialisation once even when several threads arrive
    // together.
    static SystemSaveFiles files;
    return files;
}

SaveFiles& saveFiles() { return installed != nullptr ? *installed : systemSaveFiles(); }

void setSaveFiles(SaveFiles* files) { installed = files; }

// ---- fault injection ----

void FaultInjectingSaveFiles::failAt(Step step, int nth, SaveTrouble trouble)
{
    // Begins a new run with all counts at zero. With nth 2, the first call of the step passes, the
    // second fails and the third passes again, because the count equals nth only once. With nth 0
    // no call fails.
    std::lock_guard<std::mutex> hold(m_lock);
    m_failStep = step;
    m_failAt = nth;
    m_trouble = trouble;
    for (int& count : m_calls)
        count = 0;
    m_renames.clear();
}

int FaultInjectingSaveFiles::calls(Step step) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Includes calls that were made to fail, since fails() counts before it decides.
    return m_calls[static_cast<int>(step)];
}

std::string FaultInjectingSaveFiles::renames() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_renames;
}

// Counts the call and tells whether it is the chosen one, storing the injected reason if so.
// Callers ask it before the real operation, so except in close() an injected failure leaves the
// disk untouched. The lock is released on return and not held during the file operation.
bool FaultInjectingSaveFiles::fails(Step step)
{
    std::lock_guard<std::mutex> hold(m_lock);
    int count = ++m_calls[static_cast<int>(step)];
    if (step == m_failStep && count == m_failAt) {
        setLastError("injected failure", m_trouble);
        return true;
    }
    return false;
}

SaveFiles::File* FaultInjectingSaveFiles::create(const std::string& path)
{
    // The handle comes from the system object, so the other methods can pass it straight back
    // there.
    return fails(Step::kCreate) ? nullptr : systemSaveFiles().create(path);
}

bool FaultInjectingSaveFiles::write(File* file, const void* data, std::size_t size)
{
    return !fails(Step::kWrite) && systemSaveFiles().write(file, data, size);
}

bool FaultInjectingSaveFiles::flush(File* file) { return !fails(Step::kFlush) && systemSaveFiles().flush(file); }

bool FaultInjectingSaveFiles::sync(File* file) { return !fails(Step::kSync) && systemSaveFiles().sync(file); }

bool FaultInjectingSaveFiles::close(File* file)
{
    if (fails(Step::kClose)) {
        systemSaveFiles().close(file); // the handle is still released
        // fails() has released the lock, so it is taken again to read m_trouble. The reason is
        // stored a second time because the real close may have put its own in place.
        std::lock_guard<std::mutex> hold(m_lock);
        setLastError("injected failure", m_trouble);
        return false;
    }
    return systemSaveFiles().close(file);
}

bool FaultInjectingSaveFiles::rename(const std::string& from, const std::string& to)
{
    if (fails(Step::kRename) || !systemSaveFiles().rename(from, to))
        return false;
    // Only renames that succeeded are logged, one per line: "a" to "b" adds "a>b". Both kinds of
    // rename share this log.
    std::lock_guard<std::mutex> hold(m_lock);
    m_renames += from + ">" + to + "\n";
    return true;
}

bool FaultInjectingSaveFiles::renameNoReplace(const std::string& from, const std::string& to)
{
    if (fails(Step::kRenameNoReplace) || !systemSaveFiles().renameNoReplace(from, to))
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_renames += from + ">" + to + "\n";
    return true;
}

bool FaultInjectingSaveFiles::syncFolder(const std::string& folder)
{
    return !fails(Step::kSyncFolder) && systemSaveFiles().syncFolder(folder);
}

bool FaultInjectingSaveFiles::remove(const std::string& path)
{
    return !fails(Step::kRemove) && systemSaveFiles().remove(path);
}

bool FaultInjectingSaveFiles::removeTree(const std::string& path)
{
    return !fails(Step::kRemoveTree) && systemSaveFiles().removeTree(path);
}

// Making folders, reading and exists() are passed on without asking fails(), so they are neither
// counted nor made to fail.
bool FaultInjectingSaveFiles::makeFolder(const std::string& path) { return systemSaveFiles().makeFolder(path); }

SaveRead FaultInjectingSaveFiles::readAll(const std::string& path, std::string& out, uint64_t maxBytes)
{
    return systemSaveFiles().readAll(path, out, maxBytes);
}

bool FaultInjectingSaveFiles::exists(const std::string& path) { return systemSaveFiles().exists(path); }

} // namespace platform
