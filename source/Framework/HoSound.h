#pragma once

#include <cstdint>

#include "Engine/System/KObjectListable.h"
#include "Framework/EArray.h"
#include "Framework/HoResource.h"

class ESceneElement;
class HoConfigurationValue;
class HoResourceManager;
class KSound;

// What the sound resources need of the running game: whether a content runs,
// its music factor, the player's options and the core's error report. The
// game shell installs one (setSoundHost) once its core exists; without one no
// sound plays and volume changes do nothing. Called on the main thread, and
// reportError also from the content loader thread.
class HoSoundHost {
public:
    virtual ~HoSoundHost() = default;
    // Whether the core has a current content that runs.
    virtual bool isContentRunning() = 0;
    // The current content's music factor (0..1).
    virtual float musicFactor() = 0;
    // The value of a player option ("sfx", "voice"); an option that is not a
    // number reads 0.
    virtual float optionValue(const char* name) = 0;
    // The core's error report.
    virtual void reportError(const char* text) = 0;
};

// The host in use (not owned); null for none.
void setSoundHost(HoSoundHost* host);
HoSoundHost* soundHost();

// Kinds of sound resource.
constexpr int32_t kSoundKindSample = 0;   // decoded whole at load (".wav")
constexpr int32_t kSoundKindStreamed = 1; // Ogg Vorbis decoded while it plays
constexpr int32_t kSoundKindCaf = 2;      // loaded as a sample

// A sound effect, music or voice line: a resource (type code 3) wrapping one
// engine sound.
//
// The name carries the options: an '@' loops, a '!' makes a voice line, ":N"
// (N 1..9) stands for N numbered variants "...01" to "...0N" that are sounds
// of their own; a name without ':' names a file without extension (".ogg"
// when that file exists, else ".wav"). A path under "data/music/" is music.
// The engine volume is the product of the volume passed to play or
// setVolume, the file's entry in "data/sounds/volumes.cfg", the player's
// "sfx" or "voice" option (not for music) and the content's music factor
// (neither for music nor for an exempt play), × 100 rounded.
//
// Sounds come only from getSound and live as long as their manager's sound
// pool. Play, stop and volume changes run on the main thread; loads run under
// the resource-reload lock and read the file under the file-read lock.
class HoSound : public HoResource, public KObjectListable {
public:
    HoSound() = default;
    ~HoSound() override;

    // Deletes the engine sound (the manager's end).
    void release() override;
    // kReloadAlways for a sound with variants, else kReloadWhenChanged.
    int32_t getReloadMode() override;
    void load() override;
    void unload() override;

    // The name's options parsed and the path rewritten; run once by getSound
    // on a fresh sound, under the manager's table lock.
    void setUp(HoResourceManager* manager);

    // Plays at `volume` (a factor, 1 = as authored). Nothing without a running
    // content or without an engine sound. A sound without the loop mark
    // joins the manager's played list once. Streams may start at a random
    // place. `loop` loops this play of a sound without the loop mark (one
    // with the mark always loops).
    void play(float volume, bool randomStart = false, bool exempt = false, bool loop = false);
    void stop();
    // Keeps `volume` as the base volume and sets the engine volume from it.
    // Nothing without a running content or without an engine sound.
    void setVolume(float volume);
    // Sets the engine volume again from the base volume (the options or the
    // music factor may have changed). Nothing without a host or engine sound.
    void refreshVolume();
    // The engine volume (0..100 for factors 0..1) the current factors give.
    int32_t computeEngineVolume() const;

    bool isLooping() const { return m_loop; }
    bool isMusic() const { return m_music; }
    bool isVoice() const { return m_voice; }
    bool isExempt() const { return m_exempt; }
    bool isLoadedOnDemand() const { return m_loadedOnDemand; }
    void setLoadedOnDemand(bool on) { m_loadedOnDemand = on; }
    // Whether the engine sound plays.
    bool isPlaying() const;
    int32_t kind() const { return m_kind; }
    float baseVolume() const { return m_baseVolume; }
    HoConfigurationValue* volumeEntry() const { return m_volumeEntry; }
    // The engine sound; null while unloaded or when loading failed.
    KSound* engineSound() const { return m_engineSound; }
    const EArray<HoSound*>& variants() const { return m_variants; }
    HoResourceManager* manager() const { return m_manager; }

    // The element whose hover sound this is and that the scene's hover pass
    // chose last (not owned; null at first).
    ESceneElement* hoverElement() const { return m_hoverElement; }
    void setHoverElement(ESceneElement* element) { m_hoverElement = element; }

private:
    HoResourceManager* m_manager = nullptr;
    KSound* m_engineSound = nullptr;
    int32_t m_kind = kSoundKindStreamed;
    bool m_loop = false;
    bool m_music = false;
    bool m_voice = false;
    bool m_loadedOnDemand = false;
    float m_baseVolume = 1.0f;
    bool m_exempt = false;
    HoConfigurationValue* m_volumeEntry = nullptr;
    ESceneElement* m_hoverElement = nullptr;
    EArray<HoSound*> m_variants;
};

// The sound of that name in the manager, made and set up on first request;
// retained (and so loaded) when retainNow is set. Safe from the main thread
// and the content loader thread.
HoSound* getSound(HoResourceManager* manager, const char* name, bool retainNow);

// Sets the engine volume of every sound of the manager's looping list again
// from its base volume (once per logic step, after the options). Main thread.
void updateSoundVolumes(HoResourceManager* manager);

// Stops every sound of the manager's looping list and empties the list; the
// references stay. Main thread.
void stopAllSounds(HoResourceManager* manager);

