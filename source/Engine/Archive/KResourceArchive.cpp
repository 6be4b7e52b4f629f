#include "Engine/Archive/KResourceArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Archive/KResourceArchiveDirect.h"
#include "Engine/Archive/KResourceArchiveTar.h"
#include "Engine/Archive/KResourceArchiveZip.h"
#include "Engine/Archive/KResourceNames.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Platform/System/PlatformFolders.h"

namespace {

// Longest name handed to the mounted archives; longer requests are cut, as
// the archives cut the names they hold.
constexpr size_t kMaxArchiveName = 259;

// The mount list and the data-folder archive. Look-ups (from the main thread
// and the content loader) share the lock; mounting and unmounting take it
// alone, so an archive is never deleted while a look-up is inside it.
std::shared_mutex mountLock;
KObjectList<KResourceArchive> mounted;
KResourceArchiveDirect* filesystemArchive = nullptr;

// The name the mounted archives are asked for: the data path (in any letter
// case) and its separator dropped, cut to 259 characters, '\' turned into '/'.
std::string archiveName(const char* path)
{
    std::string_view rest(path);
    if (filesystemArchive) {
        const std::string& dataPath = filesystemArchive->dataFolder();
        // Only a whole folder name counts: "<data path>2/x" is another folder.
        if (!dataPath.empty() && rest.size() >= dataPath.size() &&
            resourceNamesEqual(rest.substr(0, dataPath.size()), dataPath)) {
            std::string_view after = rest.substr(dataPath.size());
            if (after.empty())
                rest = after;
            else if (after.front() == '/' || after.front() == '\\' || after.front() == ':')
                rest = after.substr(1);
        }
    }
    return requestedResourceName(std::string(rest).c_str(), kMaxArchiveName);
}

// Whether a 512-byte block carries octal digits in a tar header's checksum
// field, or the ustar mark: the block was meant as a tar header.
bool looksLikeTarHeader(const unsigned char* block)
{
    if (std::memcmp(block + 257, "ustar", 5) == 0)
        return true;
    size_t i = 148;
    while (i < 156 && block[i] == ' ')
        ++i;
    size_t digits = 0;
    for (; i < 156 && block[i] >= '0' && block[i] <= '7'; ++i)
        ++digits;
    return digits >= 6;
}

// Why a package file that is there opened as neither a zip nor a tar, in the
// words of the one who made it; empty when no file is there.
std::string unusablePackageReason(const char* path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return {};
    if (fs::is_directory(status))
        return "it is a folder, not a package file";
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return std::string("it cannot be opened (") + std::strerror(errno) + ")";
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    unsigned char head[512] = {};
    const size_t headSize = std::fread(head, 1, sizeof head, file);
    // The zip end record lies in the last 22 bytes plus a comment of up to 64 KB.
    const long tailStart = length > 65557 ? length - 65557 : 0;
    std::vector<unsigned char> tail(size_t(length > tailStart ? length - tailStart : 0));
    std::fseek(file, tailStart, SEEK_SET);
    tail.resize(std::fread(tail.data(), 1, tail.size(), file));
    std::fclose(file);

    if (length <= 0)
        return "it is empty (0 bytes); build or copy the package again";
    static const unsigned char kEndRecord[4] = {'P', 'K', 5, 6};
    if (headSize >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] < 9 && head[3] < 9) {
        const bool haveEndRecord = std::search(tail.begin(), tail.end(), kEndRecord, kEndRecord + 4) != tail.end();
        return haveEndRecord ? "it begins as a zip package, but the directory at its end is damaged; build or copy "
                               "the package again"
                             : "it begins as a zip package, but the directory at its end is missing (the file was "
                               "probably cut short while it was copied); build or copy the package again";
    }
    if (headSize == sizeof head && looksLikeTarHeader(head))
        return "it begins as a tar package, but its first header is damaged (its checksum does not match); build or "
               "copy the package again";
    if (headSize < sizeof head)
        return "it is too short to be a package (" + std::to_string(length) +
               " bytes); build or copy the package again";
    return "it is neither a zip nor a tar package (" + std::to_string(length) + " bytes of something else)";
}

} // namespace

void createFilesystemArchive(const char* dataPath)
{
    auto* archive = new KResourceArchiveDirect(dataPath ? dataPath : getDataPath());
    // The state and player folders lie there; resolveDataPath keeps their paths.
    archive->allowFolder(platform::applicationDataFolder());
    archive->allowFolder(platform::documentsFolder());
    std::unique_lock guard(mountLock);
    delete filesystemArchive;
    filesystemArchive = archive;
}

int addResourceArchive(const char* path, const char* password, bool optional)
{
    KResourceArchive* archive = new KResourceArchiveZip();
    if (archive->openArchive(path, 0, password) != kResourceOk) {
        delete archive;
        archive = new KResourceArchiveTar();
        if (archive->openArchive(path, 0, password) != kResourceOk) {
            delete archive;
            // A package that is not there is missing; one that is there but
            // unusable is not: its one line says what is wrong with it.
            const std::string reason = path ? unusablePackageReason(path) : std::string();
            if (reason.empty()) {
                if (!optional)
                    logMessage("Resource: missing archive '%s'", path ? path : "");
            } else {
                logMessage("Resource: the package '%s' is there, but the game cannot read it: %s", path,
                           reason.c_str());
            }
            return kResourceNotArchive;
        }
    }
    std::unique_lock guard(mountLock);
    mounted.append(archive);
    return kResourceOk;
}

void removeResourceArchives()
{
    std::unique_lock guard(mountLock);
    while (KResourceArchive* archive = mounted.head()) {
        mounted.remove(archive);
        delete archive;
    }
}

void shutdownResources()
{
    removeResourceArchives();
    std::unique_lock guard(mountLock);
    delete filesystemArchive;
    filesystemArchive = nullptr;
}

bool resourceExists(const char* path, ResourceFileInfo* info)
{
    if (!path)
        return false;
    ResourceFileInfo ignored;
    if (!info)
        info = &ignored;
    std::shared_lock guard(mountLock);
    const std::string name = archiveName(path);
    for (KResourceArchive* archive = mounted.head(); archive; archive = mounted.next(archive)) {
        if (archive->hasFile(name.c_str(), info))
            return true;
    }
    return filesystemArchive && filesystemArchive->hasFile(path, info);
}

bool loadResource(const char* path, char** data, uint32_t* size)
{
    if (!path || !data || !size)
        return false;
    std::shared_lock guard(mountLock);
    const std::string name = archiveName(path);
    for (KResourceArchive* archive = mounted.head(); archive; archive = mounted.next(archive)) {
        if (archive->loadFile(name.c_str(), data, size))
            return true;
    }
    return filesystemArchive && filesystemArchive->loadFile(path, data, size);
}

int ResourceReader::open(const char* path)
{
    close();
    if (!path)
        return kResourceOpenFailed;
    std::shared_lock guard(mountLock);
    const std::string name = archiveName(path);
    for (KResourceArchive* archive = mounted.head(); archive && !m_file; archive = mounted.next(archive))
        m_file = archive->openFile(name.c_str());
    if (!m_file && filesystemArchive)
        m_file = filesystemArchive->openFile(path);
    return m_file ? kResourceOk : kResourceOpenFailed;
}

void ResourceReader::close()
{
    delete m_file;
    m_file = nullptr;
}
