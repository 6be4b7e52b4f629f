/*
 * Turns a sound's name into options, a file path and a kind, then loads, plays and scales the
 * engine sound behind it. getSound finds or makes the object in the manager's pool and has setUp
 * parse the name; load later creates the KSound, which play, stop and the volume methods use.
 * Playing needs both a loaded engine sound and an installed host with running content. The base
 * volume is kept apart from the other factors, so refreshVolume can work out the engine volume
 * again whenever an option or the music factor changes.
 */
#include "Framework/HoSound.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Sound/KSound.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/EProducer.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"

namespace {

constexpr const char* kMusicFolder = "data/music/";
// Longest name probed for its ".ogg" file, as the data paths of the packages.
constexpr size_t kMaxProbedName = 259;

// Atomic because load reads it too, and load may run on the content loader thread.
std::atomic<HoSoundHost*> installedHost{nullptr};

// Removes the first `mark` from the text; whether there was one.
bool takeMark(std::string& text, char mark)
{
    size_t at = text.find(mark);
    if (at == std::string::npos)
        return false;
    text.erase(at, 1);
    return true;
}

} // namespace

void setSoundHost(HoSoundHost* host)
{
    installedHost.store(host);
}

HoSoundHost* soundHost()
{
    return installedHost.load();
}

HoSound::~HoSound()
{
    delete m_engineSound;
}

void HoSound::release()
{
    delete m_engineSound;
    // Cleared so that the destructor, which deletes the same pointer, finds null afterwards.
    m_engineSound = nullptr;
}

int32_t HoSound::getReloadMode()
{
    return m_variants.count() > 0 ? kReloadAlways : kReloadWhenChanged;
}

void HoSound::setUp(HoResourceManager* manager)
{
    m_manager = manager;
    m_engineSound = nullptr;
    m_loop = m_music = m_voice = m_loadedOnDemand = m_exempt = false;
    m_volumeEntry = nullptr;
    m_baseVolume = 1.0f;
    m_kind = kSoundKindStreamed;
    m_variants.clear();

    std::string path = name() ? name() : "";
    if (takeMark(path, '@'))
        m_loop = true;
    if (takeMark(path, '!'))
        m_voice = true;
    // Tested after the marks are gone, so "@data/music/theme" still counts as music.
    m_music = path.compare(0, std::strlen(kMusicFolder), kMusicFolder) == 0;

    if (path.find(':') == std::string::npos) {
        // A name without extension: the Ogg Vorbis file when there is one.
        std::string probe = path.substr(0, kMaxProbedName) + ".ogg";
        bool haveOgg;
        {
            std::lock_guard<std::recursive_mutex> hold(fileReadLock());
            char resolved[kSharedPathSize];
            resolveDataPath(probe.c_str(), resolved, sizeof resolved);
            haveOgg = resourceExists(resolved, nullptr);
        }
        path = haveOgg ? probe : path + ".wav";
    }
    setPath(manager != nullptr ? manager->storePath(path.c_str()) : name());

    // The volume entry is looked up by file name alone, so files of the same name in different
    // folders share one entry.
    size_t slash = path.rfind('/');
    std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (manager != nullptr && manager->soundVolumes() != nullptr)
        m_volumeEntry = manager->soundVolumes()->findValue(fileName.c_str());

    size_t dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    if (extension == "wav")
        m_kind = kSoundKindSample;
    else if (extension == "caf")
        m_kind = kSoundKindCaf;
    else
        m_kind = kSoundKindStreamed;

    // With "data/sounds/hit:3" the count is 3 and the variants are "data/sounds/hit01", "hit02"
    // and "hit03" in that folder. Each goes through getSound and, having no ':', picks its own
    // ".ogg" or ".wav". Only one digit is read, and a ':' followed by anything but 1 to 9 gives no
    // variants.
    size_t colon = path.find(':');
    if (manager != nullptr && colon != std::string::npos && colon + 1 < path.size() && path[colon + 1] >= '1' &&
        path[colon + 1] <= '9') {
        int count = path[colon + 1] - '0';
        for (int i = 1; i <= count; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%.2d", i);
            std::string variant = path.substr(0, colon) + number + path.substr(colon + 2);
            m_variants.append(getSound(manager, variant.c_str(), false));
        }
    }
}

void HoSound::load()
{
    delete m_engineSound;
    m_engineSound = nullptr;
    if (KSound::isDeviceUnavailable())
        return;
    // A sound with variants gets no engine sound of its own, so play on it does nothing; it only
    // holds a reference on each variant, which unload gives back.
    if (m_variants.count() > 0) {
        for (HoSound* variant : m_variants)
            m_manager->retain(variant);
        return;
    }
    auto* sound = new KSound();
    bool loaded;
    bool exists = false;
    {
        std::lock_guard<std::recursive_mutex> hold(fileReadLock());
        char resolved[kSharedPathSize];
        resolveDataPath(path(), resolved, sizeof resolved);
        if (m_kind == kSoundKindStreamed)
            loaded = sound->loadStream(resolved);
        else
            loaded = sound->loadSample(resolved, m_loop);
        // Checked only after a failure, while the resolved path is still in scope, to tell a
        // missing file from one that cannot be played.
        exists = !loaded && resourceExists(resolved, nullptr);
    }
    if (loaded) {
        m_engineSound = sound;
        return;
    }
    // Copied out before the sound that reports it is deleted.
    const std::string problem = sound->loadProblem();
    delete sound;
    setStoredTime(0);
    // A missing file ends here without any message.
    if (!exists)
        return;
    if (m_kind != kSoundKindStreamed) {
        if (HoSoundHost* host = soundHost()) {
            std::string text = std::string("Error loading sound ") + path() +
                               ", (potential problem: max file size is 12MB)";
            host->reportError(text.c_str());
        }
    }
    // What is wrong with the file: the line above only guesses.
    if (!problem.empty())
        logMessage("Sound: cannot play %s: %s", path(), problem.c_str());
}

void HoSound::unload()
{
    if (m_engineSound != nullptr) {
        stop();
        delete m_engineSound;
        m_engineSound = nullptr;
    }
    if (m_manager != nullptr)
        for (HoSound* variant : m_variants)
            m_manager->release(variant);
}

bool HoSound::isPlaying() const
{
    return m_engineSound != nullptr && m_engineSound->isPlaying();
}

void HoSound::play(float volume, bool randomStart, bool exempt, bool loop)
{
    HoSoundHost* host = soundHost();
    if (host == nullptr || !host->isContentRunning() || m_engineSound == nullptr)
        return;
    // Sounds with the loop mark stay out of the played list, even though they play.
    if (!m_loop && m_manager != nullptr)
        m_manager->playedSounds().addUnique(this);
    // Must be set before setVolume, whose calculation reads it to decide whether the music factor
    // applies.
    m_exempt = exempt;
    setVolume(volume);
    if (m_kind == kSoundKindStreamed)
        m_engineSound->playStream(m_loop || loop, randomStart);
    else
        m_engineSound->playSample(loop);
}

void HoSound::stop()
{
    if (m_engineSound == nullptr)
        return;
    if (m_kind == kSoundKindStreamed)
        m_engineSound->stop();
    else
        m_engineSound->stopSample();
}

void HoSound::setVolume(float volume)
{
    HoSoundHost* host = soundHost();
    if (host == nullptr || !host->isContentRunning() || m_engineSound == nullptr)
        return;
    // Stored only past the guard: a volume set while no content runs is dropped, not kept for
    // later.
    m_baseVolume = volume;
    refreshVolume();
}

void HoSound::refreshVolume()
{
    if (soundHost() == nullptr || m_engineSound == nullptr)
        return;
    m_engineSound->setVolume(computeEngineVolume());
    if (m_engineSound->isPlaying())
        m_engineSound->updateVolume();
}

// For a sound effect with base volume 0.8, a file entry of 0.5, "sfx" at 1 and a music factor of
// 0.5, the product is 0.2 and the result 20. Without a host, anything but music gives 0.
int32_t HoSound::computeEngineVolume() const
{
    float volume = m_baseVolume;
    if (m_volumeEntry != nullptr)
        volume *= m_volumeEntry->number();
    if (!m_music) {
        HoSoundHost* host = soundHost();
        volume *= host != nullptr ? host->optionValue(m_voice ? "voice" : "sfx") : 0.0f;
        if (!m_exempt)
            volume *= host != nullptr ? host->musicFactor() : 0.0f;
    }
    return roundToInt(volume * 100.0f);
}

HoSound* getSound(HoResourceManager* manager, const char* name, bool retainNow)
{
    if (manager == nullptr || name == nullptr)
        return nullptr;
    EProducer<HoSound>& pool = manager->poolFor<HoSound>();
    // setUp runs inside this call and may call getSound for variants, so obtainResource is entered
    // again before the outer sound is finished.
    HoSound* sound = manager->obtainResource(pool, name, kResourceSound, 1u << kResourceSound,
                                             [manager](HoSound* made) { made->setUp(manager); });
    if (retainNow)
        manager->retain(sound);
    return sound;
}

void updateSoundVolumes(HoResourceManager* manager)
{
    if (manager == nullptr)
        return;
    for (HoSound* sound : manager->loopingSounds())
        if (sound != nullptr)
            sound->refreshVolume();
}

void stopAllSounds(HoResourceManager* manager)
{
    if (manager == nullptr)
        return;
    for (HoSound* sound : manager->loopingSounds())
        if (sound != nullptr)
            sound->stop();
    // Once the list is empty, updateSoundVolumes no longer reaches these sounds until they are
    // listed again.
    manager->loopingSounds().clear();
}

