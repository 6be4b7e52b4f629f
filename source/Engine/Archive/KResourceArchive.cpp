#include "Engine/Archive/KResourceArchive.h"

#include "Engine/System/KLog.h"

void createFilesystemArchive(const char*) {}
void allowResourceFolder(const char*) {}

int addResourceArchive(const char* path, const char*)
{
    logMessage("Resource: missing archive '%s'", path ? path : "");
    return kResourceNotArchive;
}

void removeResourceArchives() {}
void shutdownResources() {}

bool resourceExists(const char*, ResourceFileInfo*) { return false; }

bool loadResource(const char*, char**, uint32_t*) { return false; }

int ResourceReader::open(const char*)
{
    close();
    return kResourceOpenFailed;
}

void ResourceReader::close()
{
    delete m_file;
    m_file = nullptr;
}
