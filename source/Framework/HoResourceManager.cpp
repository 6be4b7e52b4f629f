/*
 * Finds resources by name in a hash table, creates them from pools and loads or unloads them as
 * their reference counts leave or reach 0. The getters go through obtainResource, which searches
 * with findLocked and adds new objects with linkLocked; retain and release then drive the loading.
 * Bulk operations walk a snapshot of the creation-order list instead of the buckets. Two recursive
 * locks are involved, and where both are needed the reload lock is taken before the table lock.
 */
#include "Framework/HoResourceManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "Engine/Archive/KResourceFile.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"

#include "Framework/HoStringTable.h"

namespace {

constexpr size_t kPathChunkSize = 65536;
constexpr const char* kSoundVolumesPath = "data/sounds/volumes.cfg";

} // namespace

HoResourceManager::HoResourceManager()
    : m_buckets(new HoResource*[kBucketCount]())
    , m_mainThread(std::this_thread::get_id())
{
    // Done in the body because the getter needs the buckets, pools and locks already built. No
    // window is set yet, so the focus wait inside retain returns at once.
    m_soundVolumes = getConfiguration(kSoundVolumesPath, true);
}

// The release called here is the resource's own virtual one, not the manager's, so it runs
// whatever the reference count is. The objects stay in their pools until the members are destroyed
// after this body, which is why the bucket link can still be read after the call.
HoResourceManager::~HoResourceManager()
{
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    for (int32_t bucket = 0; bucket < kBucketCount; ++bucket) {
        for (HoResource* resource = m_buckets[bucket]; resource != nullptr; resource = resource->m_bucketNext)
            resource->release();
        m_buckets[bucket] = nullptr;
    }
    m_entryCount = 0;
    m_listHead = m_listTail = nullptr;
    m_loopingSounds.clear();
    m_playedSounds.clear();
}

void HoResourceManager::setWindow(Window* window)
{
    m_window.store(window);
}

const char* HoResourceManager::internName(const char* name)
{
    return gameStringTable().internString(name);
}

// The caller holds the table lock. A name can occur several times in a bucket with different
// types, so a match of the wrong type is skipped and the walk goes on.
HoResource* HoResourceManager::findLocked(const char* name, uint32_t acceptTypes)
{
    uint32_t bucket = hashString(name) % uint32_t(kBucketCount);
    for (HoResource* resource = m_buckets[bucket]; resource != nullptr; resource = resource->m_bucketNext) {
        if (std::strcmp(resource->m_name, name) != 0)
            continue;
        // The range test keeps the shift defined for a 32-bit mask. Type 6 tests bit 64, so a mask
        // of 66 accepts types 1 and 6.
        if (resource->m_type >= 0 && resource->m_type < 32 && (acceptTypes & (1u << resource->m_type)) != 0)
            return resource;
    }
    return nullptr;
}

// The caller holds the table lock and has already set the name. Inserting at the bucket's head
// makes the newest resource win a look-up: a plain texture made beside an atlas texture of the
// same name is then found first by a search that accepts both. The separate list is appended at
// its tail to keep creation order.
void HoResourceManager::linkLocked(HoResource* resource)
{
    uint32_t bucket = hashString(resource->m_name) % uint32_t(kBucketCount);
    resource->m_bucketNext = m_buckets[bucket];
    m_buckets[bucket] = resource;
    ++m_entryCount;
    resource->m_listNext = nullptr;
    if (m_listTail != nullptr)
        m_listTail->m_listNext = resource;
    else
        m_listHead = resource;
    m_listTail = resource;
}

HoResource* HoResourceManager::findResource(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    return findLocked(name, ~0u);
}

int32_t HoResourceManager::decodePicturesAhead(const EArray<const char*>& names)
{
    // Under the reload lock: no other thread loads or unloads these textures
    // while their pictures are decoded for them.
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    // A job keeps its picture apart from the texture until all workers have ended; the file size
    // serves only for the sorting.
    struct Job {
        HoTexture* texture;
        std::unique_ptr<HoTexture::DecodedAhead> ahead;
        uint32_t fileSize;
    };
    std::vector<Job> jobs;
    for (int32_t i = 0; i < names.count(); ++i) {
        HoResource* found = findResource(names.at(i));
        // The look-up gives the newest resource of that name whatever its kind, so a name whose
        // newest holder is not a plain texture is passed over.
        if (found == nullptr || found->type() != kResourceTexture || found->referenceCount() > 0)
            continue;
        auto* texture = static_cast<HoTexture*>(found);
        if (texture->hasDecodedAhead() || texture->path() == nullptr)
            continue;
        // The same texture may be named twice, and hasDecodedAhead cannot tell yet because results
        // are handed over only at the end. The jobs gathered so far are searched instead.
        bool listed = false;
        for (const Job& job : jobs)
            listed = listed || job.texture == texture;
        if (listed)
            continue;
        char resolved[kSharedPathSize];
        resolveDataPath(texture->path(), resolved, sizeof resolved);
        ResourceFileInfo info;
        if (!resourceExists(resolved, &info) || info.isFolder)
            continue;
        auto ahead = std::make_unique<HoTexture::DecodedAhead>();
        // Path and time are recorded with the pixels, so they describe the file as it was before
        // decoding.
        ahead->resolvedPath = resolved;
        ahead->fileTime = info.modificationTime;
        ahead->surface = createGraphic(); // made here: the workers only decode into it
        if (ahead->surface == nullptr)
            continue;
        jobs.push_back({texture, std::move(ahead), info.size});
    }
    if (jobs.empty())
        return 0;
    // The largest files first, so that no large one is left to the end.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.fileSize > b.fileSize; });
    // The shared counter deals out the jobs: each increment yields a different index, so no two
    // threads touch the same job, and a thread that finishes early simply takes the next one.
    std::atomic<size_t> next{0};
    auto work = [&jobs, &next] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            HoTexture::DecodedAhead& ahead = *jobs[i].ahead;
            ahead.decoded = ahead.surface->loadPicture(ahead.resolvedPath.c_str(), KGraphic::kLoadDecodeOnly);
        }
    };
    // hardware_concurrency may return 0, and the lower bound of 1 keeps the subtraction below from
    // wrapping around.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The caller works too, hence one less in each term. Ten jobs on 8 cores give min(9, 7, 3) = 3
    // helpers; a single job gives none.
    const size_t helpers = std::min<size_t>({jobs.size() - 1, cores - 1, kDecodeAheadThreads - 1});
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    // The workers refer to the local jobs and counter, so they must end before either goes away
    // and before the pictures are moved out.
    for (std::thread& thread : threads)
        thread.join();
    for (Job& job : jobs)
        job.texture->setDecodedAhead(std::move(job.ahead));
    return static_cast<int32_t>(jobs.size());
}

HoConfiguration* HoResourceManager::getConfiguration(const char* name, bool retainNow)
{
    HoConfiguration* configuration = obtainResource(m_configurations, name, kResourceConfiguration,
                                                    1u << kResourceConfiguration, [](HoConfiguration*) {});
    // The table lock was dropped when obtainResource returned. Retaining inside the set-up would
    // take the reload lock under the table lock, against the lock order. A null name gives a null
    // configuration, which retain ignores.
    if (retainNow)
        retain(configuration);
    return configuration;
}

HoTexture* HoResourceManager::getTexture(const char* name, int32_t, bool plainOnly)
{
    uint32_t accept = 1u << kResourceTexture;
    if (!plainOnly)
        accept |= 1u << kResourceAtlasTexture; // both kinds are textures
    // The set-up gives a new texture its own rewritable path, since the interned name is shared.
    // storePath takes the table lock again, which works because that lock is recursive.
    return obtainResource(m_textures, name, kResourceTexture, accept,
                          [this](HoTexture* made) { made->setPath(storePath(made->name())); });
}

HoAtlasTexture* HoResourceManager::getAtlasTexture(const char* name)
{
    return obtainResource(m_atlasTextures, name, kResourceAtlasTexture, 1u << kResourceAtlasTexture,
                          [this](HoAtlasTexture* made) { made->setUp(this); });
}

HoSpineAtlasResource* HoResourceManager::getSpineAtlas(const char* name)
{
    return obtainResource(m_spineAtlases, name, kResourceSpineAtlas, 1u << kResourceSpineAtlas,
                          [this](HoSpineAtlasResource* made) { made->setUp(this); });
}

HoVideo* HoResourceManager::getVideo(const char* name)
{
    return obtainResource(m_videos, name, kResourceVideo, 1u << kResourceVideo, [](HoVideo*) {});
}

void HoResourceManager::pauseVideos()
{
    forEachResource([](HoResource* resource) {
        if (resource->type() != kResourceVideo)
            return;
        auto* video = static_cast<HoVideo*>(resource);
        platform::VideoClip* clip = video->clip();
        // A clip that is already paused is left unmarked, so resumeVideos will not start a video
        // that something else had paused.
        if (clip == nullptr || !video->playing || clip->timer().isPaused() || clip->isDone())
            return;
        video->pausedByManager = true;
        video->stop();
        // Set after stop so that the video still counts as playing while the manager holds it
        // paused.
        video->playing = true;
    });
}

void HoResourceManager::resumeVideos()
{
    forEachResource([](HoResource* resource) {
        if (resource->type() != kResourceVideo)
            return;
        auto* video = static_cast<HoVideo*>(resource);
        if (!video->pausedByManager)
            return;
        // Clearing the mark first makes a second resume without a pause in between do nothing.
        video->pausedByManager = false;
        video->playing = false;
        if (platform::VideoClip* clip = video->clip()) {
            if (clip->isDone())
                clip->timer().seek(0.0);
            clip->timer().play();
        }
        video->playing = true;
    });
}

int32_t HoResourceManager::resourceCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    return m_entryCount;
}

// Copies the pointers under the lock so that callers can visit them without holding it. The
// pointers stay valid because resources are not deleted before the manager; those created after
// the copy are not in it.
std::vector<HoResource*> HoResourceManager::snapshot()
{
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    std::vector<HoResource*> resources;
    resources.reserve(size_t(m_entryCount));
    for (HoResource* resource = m_listHead; resource != nullptr; resource = resource->m_listNext)
        resources.push_back(resource);
    return resources;
}

// Texts are packed one after another into the last chunk, and the chunks never move when the
// vector grows. A copy has exactly the text's length plus its terminator, so a rewritten path must
// not be longer than the original.
char* HoResourceManager::storePath(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text) + 1;
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    // With 65530 bytes used, a text of 10 bytes would end at 65540, past 65536, so a new chunk
    // starts and the last 6 bytes stay unused. A text of 70000 bytes gets a chunk it fills
    // completely.
    if (m_pathChunks.empty() || m_pathChunkUsed + length > m_pathChunkSize) {
        size_t chunkSize = length > kPathChunkSize ? length : kPathChunkSize;
        m_pathChunks.emplace_back(new char[chunkSize]);
        m_pathChunkSize = chunkSize;
        m_pathChunkUsed = 0;
    }
    char* copy = m_pathChunks.back().get() + m_pathChunkUsed;
    std::memcpy(copy, text, length);
    m_pathChunkUsed += length;
    return copy;
}

bool HoResourceManager::waitForFocus()
{
    for (;;) {
        // Read anew each round, so clearing the window during the wait ends it.
        Window* window = m_window.load();
        if (window == nullptr || !window->waitsForFocus() || window->hasFocus())
            return true;
        if (window->isQuitRequested())
            return false;
        // Only the main thread may run the window's event handling; another
        // thread waits for the main thread to bring the focus back.
        if (std::this_thread::get_id() == m_mainThread)
            window->processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFocusPollMilliseconds));
    }
}

// The count is tested under the lock, the lock is dropped for the focus wait, and the count is
// then raised under the lock again. Only the thread that takes it from 0 to 1 loads.
void HoResourceManager::retain(HoResource* resource)
{
    if (resource == nullptr)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
        if (resource->m_referenceCount > 0) {
            ++resource->m_referenceCount;
            return;
        }
    }
    // Loading waits while the game is in the background (its display device
    // may be lost then); sounds do not need the device. The wait runs without
    // any lock so the other thread keeps going. When the window asks to quit
    // the wait ends and the load runs anyway: a reference that was counted is
    // always backed by a load.
    if (resource->m_type != kResourceSound)
        waitForFocus();

    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    ++resource->m_referenceCount;
    // Another thread may have loaded it meanwhile; the load runs once, and
    // a second taker returns only once the first one's load is done.
    if (resource->m_referenceCount == 1)
        resource->loadIfChanged(this);
}

// The caller holds the reload lock. Without clearing the time, the next load decision would find
// an unchanged file equal to the stored time and skip the load.
void HoResourceManager::unloadLocked(HoResource* resource)
{
    resource->unload();
    resource->m_storedTime = 0;
}

void HoResourceManager::release(HoResource* resource)
{
    if (resource == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    // Only the last reference unloads: a release beyond it changes nothing,
    // so a kind's unload never runs twice for one load.
    if (resource->m_referenceCount <= 0) {
        resource->m_referenceCount = 0;
        return;
    }
    if (--resource->m_referenceCount == 0)
        unloadLocked(resource);
}

// Resources emptied by unloadTexturesAndFonts are read again here too: their count is still above
// 0 and their stored time is 0, which differs from that of an existing file.
void HoResourceManager::reloadChangedFiles()
{
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    std::vector<HoResource*> resources = snapshot();
    for (int32_t type : {kResourceTexture, kResourceAtlasTexture, kResourceFont}) {
        for (HoResource* resource : resources)
            if (resource->m_type == type && resource->m_referenceCount > 0)
                resource->loadIfChanged(this);
    }
}

// Counts stay as they are, so a later retain only adds to them and does not load;
// reloadChangedFiles brings the contents back.
void HoResourceManager::unloadTexturesAndFonts()
{
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    std::vector<HoResource*> resources = snapshot();
    for (int32_t type : {kResourceAtlasTexture, kResourceTexture, kResourceFont}) {
        for (HoResource* resource : resources)
            if (resource->m_type == type && resource->m_referenceCount > 0)
                unloadLocked(resource);
    }
}
