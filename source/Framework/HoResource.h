#pragma once

#include <cstdint>
#include <mutex>

class HoResourceManager;

// Type codes of the resource kinds.
constexpr int32_t kResourceTexture = 1;
constexpr int32_t kResourceParticleSystem = 2;
constexpr int32_t kResourceSound = 3;
constexpr int32_t kResourceVideo = 4;
constexpr int32_t kResourceConfiguration = 5;
constexpr int32_t kResourceAtlasTexture = 6;
constexpr int32_t kResourceFont = 7;
constexpr int32_t kResourceSpineAtlas = 8;

// What a resource's load decision does (HoResource::getReloadMode).
constexpr int32_t kReloadNever = 0;
constexpr int32_t kReloadWhenChanged = 1; // when the file's modification time differs
constexpr int32_t kReloadAlways = 2;

// The base of every loadable thing of the game: textures, sounds,
// configuration files and the other kinds.
//
// Resources are made only by the resource manager, from its per-kind pools,
// and live until the manager is destroyed: a pointer to a resource stays
// valid for the whole game. A resource is found by its name (its data path),
// loaded at its first reference and unloaded at its last (see
// HoResourceManager::retain and HoResourceManager::release).
//
// Threads: the reference count and the stored time are read and written only
// under resourceReloadLock(); the kinds' load and unload run under it too.
class HoResource {
public:
    HoResource() = default;
    HoResource(const HoResource&) = delete;
    HoResource& operator=(const HoResource&) = delete;
    virtual ~HoResource() = default;

    // Frees the kind's engine object when the manager is destroyed. Nothing in
    // the base.
    virtual void release() {}
    // kReloadNever, kReloadWhenChanged or kReloadAlways.
    virtual int32_t getReloadMode() = 0;
    // Reads the resource's file. Called under resourceReloadLock().
    virtual void load() = 0;
    // Drops what load made. Called under resourceReloadLock().
    virtual void unload() = 0;
    // Told by the load decision that the file of a resource never loaded is
    // missing (so load is not called), with the resolved path. Nothing in the
    // base: kinds whose absence shows on the screen log it.
    virtual void reportMissingFile(const char* resolvedPath) {}

    // Makes a fresh pool object a resource: `name` must be an interned text
    // (it lives as long as the game); the path starts as the name, the links
    // empty, the reference count and the stored time 0.
    void init(const char* name, int32_t type);

    // The load decision: asks for the reload mode; for kReloadWhenChanged
    // compares the file's modification time with the stored one (a missing
    // file counts as time 0) and loads when they differ, storing the new time;
    // a missing file that was never loaded goes to reportMissingFile. For
    // kReloadAlways loads. Runs under resourceReloadLock(). Returns the mode.
    int32_t loadIfChanged(HoResourceManager* manager);

    // The interned data path that names the resource.
    const char* name() const { return m_name; }
    // The data path of the file that is read: the name, unless the kind keeps
    // a rewritable copy of its own (the text must outlive the resource).
    const char* path() const { return m_path; }
    void setPath(const char* path) { m_path = path; }

    int32_t type() const { return m_type; }

    // References held; never below 0. Read under resourceReloadLock() for an
    // exact answer.
    int16_t referenceCount() const { return m_referenceCount; }

    // The file's modification time (seconds since 1970) recorded by the last
    // load decision that read it; 0 before the first load and after an
    // unload. A kind whose load fails sets it back to 0 so that the next
    // decision tries again.
    int64_t storedTime() const { return m_storedTime; }
    void setStoredTime(int64_t time) { m_storedTime = time; }

private:
    friend class HoResourceManager;

    const char* m_name = nullptr;
    const char* m_path = nullptr;
    HoResource* m_bucketNext = nullptr; // next resource in the same hash bucket
    HoResource* m_listNext = nullptr;   // next resource in creation order
    int16_t m_referenceCount = 0;
    int32_t m_type = 0;
    int64_t m_storedTime = 0;
};

// The resource-reload lock: held around every load decision, every load and
// unload through the manager, and every change of a reference count. A kind's
// load may take it again (it is recursive) and may take the configuration and
// file-read locks inside it; nothing takes it while holding those.
std::recursive_mutex& resourceReloadLock();
