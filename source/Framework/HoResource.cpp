/*
 * Decides when a resource's file is read: init gives a pooled object stored time 0, and
 * loadIfChanged compares that time with the file's under one process-wide lock before calling
 * load.
 */
#include "Framework/HoResource.h"

#include <string>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KSystem.h"

std::recursive_mutex& resourceReloadLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void HoResource::init(const char* name, int32_t type)
{
    m_name = name;
    m_path = name;
    m_bucketNext = nullptr;
    m_listNext = nullptr;
    m_referenceCount = 0;
    m_type = type;
    m_storedTime = 0;
}

int32_t HoResource::loadIfChanged(HoResourceManager* manager)
{
    int32_t mode = getReloadMode();
    if (mode == kReloadNever)
        return mode;
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    if (mode == kReloadWhenChanged) {
        char resolved[kSharedPathSize];
        resolveDataPath(m_path != nullptr ? m_path : "", resolved, sizeof resolved);
        ResourceFileInfo info;
        const bool exists = resourceExists(resolved, &info);
        int64_t time = exists ? info.modificationTime : 0;
        if (time == m_storedTime) {
            if (!exists && m_storedTime == 0)
                reportMissingFile(resolved);
            return mode;
        }
        // Stored before load runs, so a load that fails can still set it back to 0. A file deleted
        // after being stored at 500 gives time 0, which differs, so load runs once more.
        m_storedTime = time;
        load();
    } else if (mode == kReloadAlways) {
        load();
    }
    return mode;
}
