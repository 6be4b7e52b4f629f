#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/System/KObjectListable.h"

namespace platform {
class AudioBuffer;
class AudioDevice;
}
struct OggVorbis_File;

// Start and fill functions of a callback stream. The fill function writes up
// to `bytes` bytes of PCM at `place` and returns how many it wrote: 0 at the
// end of its data, a negative value on an error. Both are called from the
// sound stream thread (the fill) and from the thread that starts the stream.
using KSoundStartCallback = void (*)(void* userData);
using KSoundFillCallback = int32_t (*)(void* userData, void* place, int32_t bytes);

// The four operations that a sound of any kind offers.
class KSoundBase {
public:
    virtual ~KSoundBase() = default;
    virtual bool playStream(bool loop, bool randomStart) = 0;
    virtual void stop() = 0;
    virtual bool openCallbackStream(int32_t channels, int32_t bitsPerSample, int32_t sampleRate,
                                    KSoundStartCallback start, KSoundFillCallback fill, void* userData,
                                    int32_t blockSize) = 0;
    virtual void setPaused(bool pause) = 0;
};

// PCM layout of a sound (format tag 1: PCM).
struct KSoundFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// The engine's sound: a sample (a WAV file, or an Ogg Vorbis file decoded
// whole) held in one to sixteen voices played round robin, or a stream (an
// Ogg Vorbis file kept compressed in memory, or a caller's fill function)
// playing through one buffer of two halves that the stream thread refills
// every 20 ms.
//
// Every sound is in one of two process-wide lists, the playing list (streams
// that play) and the idle list; both change only under the sound lock. The
// first sound made starts the sound output and the stream thread;
// KSound::shutdown ends them.
//
// Threads: a sound is made, loaded, played and deleted by one thread at a time
// (the main thread, or the content loader while it builds a content); the
// stream thread refills playing streams under the sound lock, which the
// operations that touch streams and the lists take as well.
class KSound : public KSoundBase, public KObjectListable {
public:
    static constexpr int32_t kMaxVoices = 16;
    static constexpr int32_t kDefaultBlockSize = 0x8000;
    static constexpr int32_t kDecodeBufferInitialSize = 12582912; // 12 MB
    static constexpr int32_t kDecodeBufferGrowStep = 1048576;
    static constexpr int32_t kStreamRefillMilliseconds = 20;

    // Kinds of the file data.
    static constexpr int32_t kKindUnknown = -1;
    static constexpr int32_t kKindWav = 0;
    static constexpr int32_t kKindOgg = 1;

    KSound();
    ~KSound() override;
    KSound(const KSound&) = delete;
    KSound& operator=(const KSound&) = delete;

    // Loads a data file (".wav" or ".ogg", by the suffix without regard to
    // case) decoded whole, with one voice and volume 100. False while all
    // sounds are paused, without an output device, for a file larger than the
    // decode buffer, or when the file cannot be read or decoded.
    bool loadSample(const char* path, bool loop);
    // Loads a data file as an Ogg Vorbis stream (kept compressed). False while
    // all sounds are paused, without a device, or when it does not open.
    bool loadStream(const char* path);

    // The sample from file data in memory (copied; kind 0 WAV, 1 Ogg Vorbis):
    // `voices` voices (0..16), volume 0..100. `name`, the file's path, names
    // the sound in the log lines of a damaged file (none without it).
    bool loadSampleData(const char* data, int32_t size, int32_t kind, int32_t volume, bool loop, int32_t voices,
                        const char* name = nullptr);
    // A stream from Ogg Vorbis file data in memory (copied); `name` as above.
    bool openStreamData(const char* data, int32_t size, const char* name = nullptr);

    // Why the last load of file data failed, in the words of the one who
    // made the file ("its Ogg Vorbis header is damaged"); empty after a load
    // that worked, or one refused for no fault of the file (no output, all
    // sounds paused, no such file).
    const std::string& loadProblem() const { return m_loadProblem; }

    // Plays the next voice from its start (round robin), looping when the
    // sample was loaded to loop or when `loop` is set (for this play; a pause
    // and resume keeps it).
    void playSample(bool loop = false);
    // Stops every voice of a sample.
    void stopSample();
    // Whether a stream plays, or any voice of a sample plays.
    bool isPlaying();
    // Volume 0..100 (a sample's voices take it at once through updateVolume;
    // a stream at its next play or resume).
    void setVolume(int32_t volume) { m_volume = volume; }
    int32_t getVolume() const { return m_volume; }
    // Applies the volume to every voice.
    void updateVolume();

    bool playStream(bool loop, bool randomStart) override;
    void stop() override;
    bool openCallbackStream(int32_t channels, int32_t bitsPerSample, int32_t sampleRate, KSoundStartCallback start,
                            KSoundFillCallback fill, void* userData, int32_t blockSize) override;
    void setPaused(bool pause) override;

    // Pause all sounds when the game loses the focus, resume them when it
    // comes back; keepPaused leaves them paused (for the game's pause menu to
    // resume) and only clears their marks. Main thread.
    static void pauseAll();
    static void resumeAll(bool keepPaused);
    // Ends the stream thread and the output; every sound is left unloaded.
    // A sound made afterwards starts the output again.
    static void shutdown();

    // Runs one refill pass over the playing streams, as the stream thread
    // does every 20 ms (tests drive it by hand with the manual clock).
    static void updateAllStreams();

    // Process-wide state.
    static bool isInitialized();
    // The sound output while it runs (null before the first sound, after
    // shutdown, or when it could not start). Tests advance its manual clock.
    static platform::AudioDevice* outputDevice();
    static bool isDeviceUnavailable();
    static bool isPausedAll();
    // The attenuation of volume 0..100 in hundredths of a decibel.
    static int32_t volumeTable(int32_t volume);
    static int32_t decodeBufferCapacity();
    static int32_t playingListCount();
    static int32_t idleListCount();
    static bool isInPlayingList(const KSound* sound);

    // State of this sound (for the game layer and tests).
    bool isLoaded() const { return m_loaded; }
    bool isPaused() const { return m_paused; }
    bool isStream() const { return m_stream; }
    bool isStreamPlaying() const { return m_playing; }
    bool isEnding() const { return m_ending; }
    bool hasWrapped() const { return m_wrapped; }
    int32_t getKind() const { return m_kind; }
    int32_t getVoiceCount() const { return m_voiceCount; }
    int32_t getNextVoice() const { return m_nextVoice; }
    int32_t getBlockSize() const { return m_blockSize; }
    int32_t getHalfIndex() const { return m_halfIndex; }
    double getFedTime() const { return m_fedTime; }
    const KSoundFormat& getFormat() const { return m_format; }
    platform::AudioBuffer* getVoiceBuffer(int32_t voice) const;
    bool isVoiceDuplicated(int32_t voice) const;
    // Seconds of the whole stream (0 for samples and callback streams).
    double getTotalTime();

    // The Ogg memory reader (read, seek, close, tell over the file data).
    size_t readData(void* place, size_t size, size_t count);
    int seekData(int64_t offset, int whence);
    int closeData();
    long tellData();

private:
    void freeResources();
    bool createVoiceBuffer(int32_t size, int32_t voice);
    bool createStreamBuffer();
    bool decodeWav(const char* data, int32_t size);
    int32_t decodeOggWhole();
    bool openDecoder();
    void closeDecoder();
    bool rebuildSample();
    bool fillStreamHalf(int32_t half);
    void updateStream();
    int32_t readSource(char* place, int32_t bytes);
    void restartSource();
    int32_t playSampleVoices();

    int32_t m_blockSize = kDefaultBlockSize;
    OggVorbis_File* m_decoder = nullptr;
    bool m_decoderOpen = false;
    KSoundFormat m_format;

    platform::AudioBuffer* m_voices[kMaxVoices] = {};
    bool m_duplicated[kMaxVoices] = {};
    uint32_t m_savedPosition[kMaxVoices] = {};
    bool m_voicePlayingAtPause[kMaxVoices] = {};
    bool m_voiceLoopingAtPause[kMaxVoices] = {};
    int32_t m_voiceCount = 0;
    int32_t m_nextVoice = 0;

    bool m_loaded = false;
    bool m_paused = false;
    bool m_pausedByPauseAll = false;
    // Written by the stream thread, read by any thread.
    std::atomic<bool> m_ending{false};
    bool m_sampleLoop = false;
    int32_t m_volume = 100;
    int32_t m_pan = 0;

    bool m_stream = false;
    std::atomic<bool> m_playing{false};
    bool m_streamLoop = false;
    int32_t m_halfIndex = 0;
    bool m_wrapped = false;
    double m_fedTime = 0.0;
    // The play position seen by the last refill pass while ending.
    uint32_t m_lastPlayPosition = 0;

    int32_t m_kind = kKindUnknown;
    char* m_data = nullptr;
    int32_t m_dataSize = 0;
    int64_t m_readPosition = 0;
    char* m_staging = nullptr;

    KSoundStartCallback m_startCallback = nullptr;
    KSoundFillCallback m_fillCallback = nullptr;
    void* m_userData = nullptr;

    // The file's path for the log (empty: none given), and whether the
    // stream's decoding failure was logged since the load.
    std::string m_name;
    bool m_damageLogged = false;
    // Bytes decoded before a decoding error (for the log).
    int64_t m_decodedBeforeError = 0;
    std::string m_loadProblem;
};
