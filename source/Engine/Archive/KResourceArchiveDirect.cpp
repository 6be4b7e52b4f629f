/*
 * Answers resource look-ups straight from the file system, keeping no index: hasFile, openFile and
 * loadFile each pass the name to resolve and then work on the path it returns, so a file added or
 * removed on disk shows at the next call. The data folder is fixed at construction. The list of
 * allowed folders can grow later, so m_lock guards that list while resolve scans it; the disk work
 * runs outside the lock.
 */
#include "Engine/Archive/KResourceArchiveDirect.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <system_error>

#include "Engine/Archive/KResourceNames.h"

namespace fs = std::filesystem;

namespace {

std::string withoutTrailingSlashes(std::string folder)
{
    // The size test keeps a lone "/" whole, while "/data//" becomes "/data".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

// The entry of folder named like component without regard to case; the
// smallest such name when several differ only in case, so the answer does not
// depend on the order of the folder's listing.
std::optional<fs::path> findWithoutCase(const fs::path& folder, const std::string& component)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::optional<std::string> best;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string name = it->path().filename().string();
        // Names compare by byte value, so of "Readme" and "README" the second wins, as 'E' sorts
        // before 'e'.
        if (resourceNamesEqual(name, component) && (!best || name < *best))
            best = std::move(name);
    }
    if (!best)
        return std::nullopt;
    return folder / *best;
}

FILE* openRegularFile(const fs::path& path)
{
    std::error_code error;
    // A folder must be turned away here, since fopen can succeed on one in read mode on POSIX
    // systems.
    if (!fs::is_regular_file(path, error))
        return nullptr;
    return std::fopen(path.c_str(), "rb");
}

} // namespace

KResourceArchiveDirect::KResourceArchiveDirect(std::string dataFolder)
    : m_dataFolder(withoutTrailingSlashes(std::move(dataFolder)))
{
    // Being first in the list, the data folder wins when an absolute name also lies in a folder
    // allowed later.
    m_allowedFolders.push_back(m_dataFolder);
}

void KResourceArchiveDirect::allowFolder(std::string folder)
{
    folder = withoutTrailingSlashes(std::move(folder));
    // A relative folder could never match, because resolve compares the list with names that begin
    // with '/'.
    if (folder.empty() || folder.front() != '/')
        return;
    std::unique_lock guard(m_lock);
    m_allowedFolders.push_back(std::move(folder));
}

// Picks a base folder, splits the rest into components, then tries the exact spelling before the
// slower search by letter case. An empty name yields the data folder itself.
std::optional<fs::path> KResourceArchiveDirect::resolve(const char* name) const
{
    if (!name)
        return std::nullopt;
    std::string text(name);
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }

    // The folder the name starts from, and the rest below it.
    std::string base;
    // A view into text, which must stay unchanged from here on.
    std::string_view rest = text;
    if (!text.empty() && text.front() == '/') {
        std::shared_lock guard(m_lock);
        for (const std::string& folder : m_allowedFolders) {
            // The folder may be named in another letter case, as it would
            // be found on the authoring system.
            if (text.size() >= folder.size() && resourceNamesEqual(std::string_view(text).substr(0, folder.size()), folder) &&
                (text.size() == folder.size() || text[folder.size()] == '/' || folder == "/")) {
                // The stored spelling replaces the caller's. With "/data" allowed, "/DATA/x"
                // leaves "/x", but "/data2/x" does not match because '2' follows the folder name.
                // The copy stays valid once the lock is released.
                base = folder;
                rest = std::string_view(text).substr(folder.size());
                break;
            }
        }
        if (base.empty())
            return std::nullopt;
    } else {
        base = m_dataFolder;
    }

    std::vector<std::string> components;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Doubled and trailing slashes give empty components, so "ui//./a.png/" becomes "ui",
        // "a.png".
        if (component.empty() || component == ".")
            continue;
        // Refused even where the path would stay inside, as in "a/../b".
        if (component == "..")
            return std::nullopt;
        components.emplace_back(component);
    }

    std::error_code error;
    fs::path exact = base;
    for (const std::string& component : components)
        exact /= component;
    if (fs::exists(exact, error))
        return exact;

    fs::path found = base;
    // The exact spelling is preferred at each level, and a folder is listed just where that fails.
    // A level once chosen is not revisited: if "UI" exists but lacks the file, "ui" is not tried.
    for (const std::string& component : components) {
        fs::path next = found / component;
        if (fs::exists(next, error)) {
            found = std::move(next);
            continue;
        }
        std::optional<fs::path> match = findWithoutCase(found, component);
        if (!match)
            return std::nullopt;
        found = std::move(*match);
    }
    return found;
}

int KResourceArchiveDirect::openArchive(const char*, int, const char*)
{
    return kResourceNotAvailable;
}

bool KResourceArchiveDirect::listFolder(const char*, KResourceListCallback, void*)
{
    return true;
}

bool KResourceArchiveDirect::hasFile(const char* name, ResourceFileInfo* info)
{
    const std::optional<fs::path> path = resolve(name);
    if (!path)
        return false;
    std::error_code error;
    const fs::file_status status = fs::status(*path, error);
    if (error || !fs::exists(status))
        return false;
    if (info) {
        info->isFolder = fs::is_directory(status);
        info->inArchive = false;
        info->size = 0;
        if (!info->isFolder) {
            const uintmax_t size = fs::file_size(*path, error);
            // Sizes beyond 32 bits are reported as 4294967295 instead of wrapping.
            info->size = error ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(size, std::numeric_limits<uint32_t>::max()));
        }
        const fs::file_time_type written = fs::last_write_time(*path, error);
        // The file clock's epoch is up to the library, so the time is converted to the system
        // clock to give seconds since 1970.
        info->modificationTime = error ? 0
            : std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
    }
    return true;
}

KResourceFile* KResourceArchiveDirect::openFile(const char* name)
{
    const std::optional<fs::path> path = resolve(name);
    FILE* file = path ? openRegularFile(*path) : nullptr;
    return file ? new KResourceFileDirect(file) : nullptr;
}

bool KResourceArchiveDirect::loadFile(const char* name, char** data, uint32_t* size)
{
    const std::optional<fs::path> path = resolve(name);
    FILE* file = path ? openRegularFile(*path) : nullptr;
    if (!file)
        return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        // The strict limit leaves room for the final 0: the largest accepted length is 4294967294.
        // An empty file succeeds with a buffer of one byte.
        if (length >= 0 && static_cast<uint64_t>(length) < std::numeric_limits<uint32_t>::max() &&
            std::fseek(file, 0, SEEK_SET) == 0) {
            const size_t count = static_cast<size_t>(length);
            char* buffer = new char[count + 1];
            // A short read frees the buffer and leaves the caller's data and size untouched.
            if (std::fread(buffer, 1, count, file) == count) {
                buffer[count] = 0;
                *data = buffer;
                *size = static_cast<uint32_t>(count);
                ok = true;
            } else {
                delete[] buffer;
            }
        }
    }
    // Reached on success and failure alike, as the branches above set ok instead of returning.
    std::fclose(file);
    return ok;
}
