#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "Framework/EArray.h"
#include "Framework/EProducer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/HoResource.h"
#include "Framework/HoSpineAtlasResource.h"
#include "Framework/HoTexture.h"
#include "Framework/HoVideo.h"

class HoAtlas;
class HoSound;

// The one owner of the game's resources (a member of the core object).
//
// It finds a resource by name, creates it on first request from the pool of
// its kind, loads it at its first reference and unloads it at its last,
// reloads changed files on request and keeps the sound lists. Resources are
// never deleted one by one: they live in the pools until the manager is
// destroyed, so a resource pointer stays valid for the manager's life.
//
// Threads: the main thread and the content loader thread both find, create,
// retain and release resources. The name table, the resource list, the pools
// and the path store are guarded by the manager's table lock; reference
// counts, load decisions, loads and unloads by resourceReloadLock(). A load
// may take the table lock (a kind's load can fetch other resources); nothing
// takes the reload lock while holding the table lock.
class HoResourceManager {
public:
    // What the first-reference wait needs of the game window. The window
    // installs it once it exists (setWindow); until then nothing waits.
    class Window {
    public:
        virtual ~Window() = default;
        // Whether the window has the input focus. Called from any thread.
        virtual bool hasFocus() = 0;
        // Whether the window asks to quit. Called from any thread.
        virtual bool isQuitRequested() = 0;
        // Lets the window process its pending events. Called on the main
        // thread only.
        virtual void processEvents() = 0;
        // Whether loads wait for the focus at all (a run that ends by itself
        // after a number of frames does not). Called from any thread.
        virtual bool waitsForFocus() = 0;
    };

    static constexpr int32_t kBucketCount = 6151;
    // Threads that decode pictures ahead of their loads, the caller included.
    static constexpr size_t kDecodeAheadThreads = 4;
    // The pause between two looks at the window's focus, in milliseconds.
    static constexpr int32_t kFocusPollMilliseconds = 10;

    // Builds an empty manager and fetches and retains the sound volume table
    // "data/sounds/volumes.cfg". The calling thread becomes the main thread,
    // the only one that lets the window process events.
    HoResourceManager();
    // Calls HoResource::release of every resource, then destroys the pools
    // (running the kinds' destructors) and the path store.
    ~HoResourceManager();
    HoResourceManager(const HoResourceManager&) = delete;
    HoResourceManager& operator=(const HoResourceManager&) = delete;

    // The window the first-reference wait watches; null for none. Not owned:
    // the window clears it before it goes, once the loader thread has ended.
    void setWindow(Window* window);

    // The newest resource of that name (exact, case-sensitive), or null.
    HoResource* findResource(const char* name);

    // Decodes the picture files of the named plain textures that are not
    // loaded (their next reference loads them) side by side on worker
    // threads, the calling thread among them, and returns when all are
    // decoded: the loads that follow only upload. Names of other kinds, of
    // loaded textures and of missing files are passed over; the decoded
    // pixels wait in the texture until its load (or its unload drops them).
    // Returns the number of pictures decoded ahead.
    int32_t decodePicturesAhead(const EArray<const char*>& names);

    // The configuration file of that data path, created empty on first use;
    // retained (and so read) when retainNow is set. A resource of that name
    // that is not a configuration is never returned: a configuration of the
    // same name is made beside it.
    HoConfiguration* getConfiguration(const char* name, bool retainNow);

    // The texture of that data path, created unloaded on first use (not
    // retained). With plainOnly only a plain texture (type 1) is returned, and
    // one is made beside an atlas texture of the same name; otherwise an atlas
    // texture of that name answers too. The second argument is not used.
    HoTexture* getTexture(const char* name, int32_t unused = 0, bool plainOnly = false);
    // The atlas texture of that picture name, created unbound on first use
    // (not retained). Only an atlas texture (type 6) is returned.
    HoAtlasTexture* getAtlasTexture(const char* name);
    // The skeleton export of that base path (no extension), created empty on
    // first use (not retained). Only a resource of type 8 is returned: one is
    // made beside a resource of another kind that bears the name.
    HoSpineAtlasResource* getSpineAtlas(const char* name);

    // The video of that data path, created unloaded with its playback marks
    // cleared on first use (not retained). Only a video (type 4) is
    // returned.
    HoVideo* getVideo(const char* name);
    // Pausing with the game: every video marked playing whose clip runs and
    // has not finished is stopped and marked paused by the manager (its
    // playing mark kept); resuming plays exactly those again, from the start
    // when one has finished since. Main thread.
    void pauseVideos();
    void resumeVideos();

    // The atlas list atlas textures bind through (not owned; the core's, see
    // loadAtlasList); null for none. Safe from any thread.
    void setAtlasList(const EArray<HoAtlas*>* atlases) { m_atlasList.store(atlases); }
    const EArray<HoAtlas*>* atlasList() const { return m_atlasList.load(); }

    // The sound volume table "data/sounds/volumes.cfg" (retained for the
    // manager's life).
    HoConfiguration* soundVolumes() const { return m_soundVolumes; }

    // Takes a reference; the first one loads the resource. Before that load,
    // every kind but sounds waits while the game window lacks the focus: the
    // main thread lets the window process events in the meantime, any other
    // thread only waits. When the window asks to quit, or its focus waits are
    // off (a run with a frame limit), the wait ends and the resource is loaded
    // at once, so that every retain stays matched by its release. Null is
    // ignored.
    void retain(HoResource* resource);
    // Drops a reference (never below 0); at 0 the resource is unloaded and
    // its stored time cleared, so that the next first reference reads the
    // file again. Null is ignored.
    void release(HoResource* resource);

    // Hot reload: the load decision for every referenced texture, then every
    // referenced atlas texture, then every referenced font.
    void reloadChangedFiles();
    // Unloads every referenced atlas texture, then texture, then font (stored
    // times cleared, references kept), before the packages change.
    void unloadTexturesAndFonts();

    // The sound lists, kept for the sound commands and the run-time sound
    // unloading: looping sounds started by the script and not yet stopped,
    // and every one-shot sound once played. Main thread only.
    EArray<HoSound*>& loopingSounds() { return m_loopingSounds; }
    EArray<HoSound*>& playedSounds() { return m_playedSounds; }

    // Whether the game unloads one-shot sounds that the script loaded on
    // demand once they have finished (the game's RuntimeSoundLoading
    // setting; off unless set).
    void setRuntimeSoundLoading(bool on) { m_runtimeSoundLoading = on; }
    bool runtimeSoundLoading() const { return m_runtimeSoundLoading; }

    // The run-time sound unloading, once per logic step (main thread). Only
    // when runtimeSoundLoading() is on: every finished sound of the played
    // list, then of the looping list, that bears the loaded-on-demand mark
    // loses the mark and one reference (unloaded at 0) and leaves its list.
    // Instantiated where the sound kind is known.
    template <typename Sound = HoSound>
    void unloadFinishedSounds()
    {
        if (!m_runtimeSoundLoading)
            return;
        unloadFinishedSoundList<Sound>(m_playedSounds, true);
        unloadFinishedSoundList<Sound>(m_loopingSounds, false);
    }

    // The walk over one list: a sound is kept when it loops and is not music
    // (only when skipLoopingEffects is set), when it is still playing, or when
    // it lacks the loaded-on-demand mark; otherwise it loses the mark and one
    // reference and is removed, later entries moving down one place (and
    // being looked at in turn). Sound provides isLooping(), isMusic(),
    // isPlaying(), isLoadedOnDemand() and setLoadedOnDemand(bool), and
    // derives from HoResource.
    template <typename Sound>
    void unloadFinishedSoundList(EArray<Sound*>& list, bool skipLoopingEffects)
    {
        for (int32_t index = 0; index < list.count();) {
            Sound* sound = list[index];
            if (sound == nullptr || (skipLoopingEffects && sound->isLooping() && !sound->isMusic()) ||
                sound->isPlaying() || !sound->isLoadedOnDemand()) {
                ++index;
                continue;
            }
            sound->setLoadedOnDemand(false);
            release(sound);
            list.removeAt(index);
        }
    }

    // A rewritable copy of a text in the manager's own store (the kinds that
    // rewrite their path keep it there); lives as long as the manager.
    char* storePath(const char* text);

    // The number of resources in the table.
    int32_t resourceCount();
    // Calls `visit` for every resource in creation order. The list is taken
    // under the table lock, the calls run outside it.
    template <typename Visit>
    void forEachResource(Visit visit)
    {
        for (HoResource* resource : snapshot())
            visit(resource);
    }

    // Finds a resource of that name whose type is in acceptTypes (a mask of
    // 1 << type), else takes a fresh object from `pool`, runs init and the
    // kind's set-up (`setUp(object)`, under the table lock: it must not
    // retain), and links it in at the head of its bucket and the end of the
    // list. The getters of every kind are built on it.
    template <typename Kind, typename SetUp>
    Kind* obtainResource(EProducer<Kind>& pool, const char* name, int32_t type, uint32_t acceptTypes,
                         SetUp setUp)
    {
        if (name == nullptr)
            return nullptr;
        std::lock_guard<std::recursive_mutex> hold(m_tableLock);
        if (HoResource* found = findLocked(name, acceptTypes))
            return static_cast<Kind*>(found);
        Kind* object = pool.allocate();
        object->init(internName(name), type);
        setUp(object);
        linkLocked(object);
        return object;
    }

    // The pool of a kind of resource that another part of the game makes
    // through obtainResource (sounds, fonts, particle definitions): made on
    // first use and destroyed with the manager, after every resource is
    // released. Any thread.
    template <typename Kind>
    EProducer<Kind>& poolFor()
    {
        std::lock_guard<std::mutex> hold(m_kindPoolsLock);
        std::unique_ptr<KindPoolBase>& slot = m_kindPools[std::type_index(typeid(Kind))];
        if (!slot)
            slot = std::make_unique<KindPool<Kind>>();
        return static_cast<KindPool<Kind>*>(slot.get())->pool;
    }

private:
    struct KindPoolBase {
        virtual ~KindPoolBase() = default;
    };
    template <typename Kind>
    struct KindPool : KindPoolBase {
        EProducer<Kind> pool;
    };

    HoResource* findLocked(const char* name, uint32_t acceptTypes);
    void linkLocked(HoResource* resource);
    const char* internName(const char* name);
    std::vector<HoResource*> snapshot();
    // Waits for the window focus; false when the window asks to quit.
    bool waitForFocus();
    void unloadLocked(HoResource* resource);

    std::recursive_mutex m_tableLock;
    std::unique_ptr<HoResource*[]> m_buckets;
    int32_t m_entryCount = 0;
    HoResource* m_listHead = nullptr;
    HoResource* m_listTail = nullptr;

    // The path store: 64 KB chunks; a longer text gets a chunk of its own.
    std::vector<std::unique_ptr<char[]>> m_pathChunks;
    size_t m_pathChunkUsed = 0;
    size_t m_pathChunkSize = 0;

    EProducer<HoConfiguration> m_configurations;
    EProducer<HoTexture> m_textures;
    EProducer<HoAtlasTexture> m_atlasTextures;
    EProducer<HoSpineAtlasResource> m_spineAtlases;
    EProducer<HoVideo> m_videos;
    // The pools of poolFor, by kind; destroyed before the manager's own.
    std::mutex m_kindPoolsLock;
    std::unordered_map<std::type_index, std::unique_ptr<KindPoolBase>> m_kindPools;
    std::atomic<const EArray<HoAtlas*>*> m_atlasList{nullptr};

    HoConfiguration* m_soundVolumes = nullptr;
    EArray<HoSound*> m_loopingSounds;
    EArray<HoSound*> m_playedSounds;
    bool m_runtimeSoundLoading = false;

    std::atomic<Window*> m_window{nullptr};
    // The thread that may let the window process events: the constructing
    // one.
    const std::thread::id m_mainThread;
};
