#include "Engine/Archive/KResourceArchive.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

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

int addResourceArchive(const char* path, const char* password)
{
    KResourceArchive* archive = new KResourceArchiveZip();
    if (archive->openArchive(path, 0, password) != kResourceOk) {
        delete archive;
        archive = new KResourceArchiveTar();
        if (archive->openArchive(path, 0, password) != kResourceOk) {
            delete archive;
            logMessage("Resource: missing archive '%s'", path ? path : "");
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
