/*
 * Answers questions about the host's folders and user from the environment, the password database
 * and POSIX calls, with empty texts, false or null for failure. The data and documents folders
 * each try their own variable first and then build on the home folder. No state is kept between
 * calls, so a changed environment shows in the next answer.
 */
#include "Platform/System/PlatformFolders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

std::string absoluteEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // Relative values are invalid for these variables and must be ignored.
    if (value && value[0] == '/')
        return value;
    return {};
}

std::string homeFolder()
{
    // A relative or empty HOME is passed over in favour of the password entry.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // The entry's strings live in this buffer, so the result is copied into a std::string before
    // the buffer goes.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only a null `found` tells that.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string currentFolder()
{
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too small, so it doubles from 4096 bytes. 1 MiB still doubles;
    // when 2 MiB fails too, the result is empty.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string applicationDataFolder()
{
    std::string folder = absoluteEnvironment("XDG_DATA_HOME");
    if (!folder.empty())
        return folder;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string documentsFolder()
{
    std::string folder = absoluteEnvironment("XDG_DOCUMENTS_DIR");
    if (!folder.empty())
        return folder;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/Documents";
}

std::string userName()
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* name = std::getenv("USER"))
        return name;
    return {};
}

bool createFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::string::size_type position = 0;
    while (true) {
        // Searching from one past the last slash makes "/a/b" give "/a" and then "/a/b". At npos,
        // substr takes the whole path.
        position = path.find('/', position + 1);
        std::string part = path.substr(0, position);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST && !isFolder(part)) {
            // A parent we may not create (a read-only ancestor) can still
            // exist; only the final folder decides.
            if (position == std::string::npos)
                return false;
        }
        if (position == std::string::npos)
            break;
    }
    // This also catches a plain file at the name, for which mkdir reports EEXIST.
    return isFolder(path);
}

bool pathExists(const char* path)
{
    struct stat info {};
    return path && stat(path, &info) == 0;
}

std::FILE* openFile(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    std::string hostMode;
    for (const char* c = mode; *c; ++c)
        if (*c != 't')
            hostMode += *c;
    // The descriptor is not handed to processes we start (links, tools).
    hostMode += 'e';
    return std::fopen(path, hostMode.c_str());
}

bool listFolder(const char* folder, const std::function<bool(const char* name, bool isFolder)>& visit)
{
    if (!folder)
        return false;
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    while (struct dirent* entry = readdir(dir)) {
        bool folderEntry;
        // Some filesystems leave d_type unknown, and a link may lead to a folder, so those two
        // cases ask stat.
        if (entry->d_type == DT_DIR)
            folderEntry = true;
        else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            folderEntry = isFolder(base + entry->d_name);
        else
            folderEntry = false;
        if (!visit(entry->d_name, folderEntry))
            break;
    }
    closedir(dir);
    return true;
}

} // namespace platform
