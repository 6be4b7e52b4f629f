/*
 * Writes, reads and removes state files through the platform's save-file layer, and logs what was
 * found standing at a name. A full replacement goes to a temporary file beside the target, which
 * takes the target's name only after its bytes have been synced. Failures come back to the caller,
 * through errno or a text, and are not logged here.
 */
#include "Engine/System/KStateFile.h"

#include <cerrno>

#include "Engine/System/KLog.h"

namespace {

// The folder of a path ("." for a bare name).
std::string saveFolderOfStateFile(const std::string& path)
{
    // "saves/a.dat" gives "saves", and "/a.dat" gives "/" rather than an empty name.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

void logFoundAtName(platform::SaveFoundAtName found, const char* who, const std::string& path, const char* writing)
{
    const char* what = nullptr;
    switch (found) {
    case platform::SaveFoundAtName::kNothing:
        return;
    case platform::SaveFoundAtName::kLink:
        what = "is a link";
        break;
    case platform::SaveFoundAtName::kLinkedFile:
        what = "is a file with other links";
        break;
    case platform::SaveFoundAtName::kOther:
        what = "is not a plain file";
        break;
    }
    logMessage("%s: '%s' %s and stands in the way of %s: it is removed, and nothing is written through it", who,
               path.c_str(), what, writing);
}

std::FILE* createStateFile(const std::string& path, const char* who, const char* writing)
{
    std::FILE* file = platform::SaveFiles::createAfresh(path);
    // Kept because logging may change errno, which the caller reads for the reason.
    const int error = errno;
    logFoundAtName(platform::SaveFiles::takeFoundAtName(), who, path, writing);
    errno = error;
    return file;
}

bool writeStateFile(const std::string& path, std::string_view bytes, const char* who, const char* writing,
                    std::string* failure)
{
    platform::SaveFiles& files = platform::saveFiles();
    const std::string temporary = path + ".temp";
    platform::SaveFiles::File* file = files.create(temporary);
    logFoundAtName(platform::SaveFiles::takeFoundAtName(), who, temporary, writing);
    // The first failing step skips the rest. The sync must precede the rename, or a power cut
    // could leave the new name on incomplete data.
    bool written = file != nullptr && files.write(file, bytes.data(), bytes.size()) && files.flush(file) &&
                   files.sync(file);
    // Closed also after a failure.
    if (file != nullptr)
        written = files.close(file) && written;
    // Replaces the old file in one step, and only when every step before it succeeded, the close
    // included.
    written = written && files.rename(temporary, path);
    if (!written) {
        // The reason is read before the temporary is removed, since that call may fail with a
        // reason of its own.
        if (failure != nullptr)
            *failure = platform::SaveFiles::lastError();
        if (file != nullptr)
            files.remove(temporary);
        return false;
    }
    // In place, but a power cut may still lose the rename: the caller hears
    // of it.
    if (!files.syncFolder(saveFolderOfStateFile(path))) {
        // False here does not mean the old content is back: path already names the new file.
        if (failure != nullptr)
            *failure = platform::SaveFiles::lastError();
        return false;
    }
    return true;
}

platform::SaveRead readStateFile(const std::string& path, std::string& out, uint64_t maxBytes)
{
    return platform::saveFiles().readAll(path, out, maxBytes);
}

bool removeStateFile(const std::string& path)
{
    return platform::saveFiles().remove(path);
}
