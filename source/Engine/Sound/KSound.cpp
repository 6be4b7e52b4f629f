/*
 * Plays sound effects and streamed music through one shared output device. A sample is decoded
 * whole into a shared buffer and copied into one or more voices that take turns; a stream keeps
 * its compressed data or a callback and feeds a two-half ring buffer that a background thread
 * refills. The first sound made starts the device and, if there is one, the thread; shutdown
 * undoes both, and a later sound starts them anew. Streams move between an idle and a playing
 * list, and the thread refills the playing one. Where both locks are needed, soundLock is taken
 * before decodeLock.
 */
#include "Engine/Sound/KSound.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Sound/KSoundWav.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSysLockAutoRelease.h"
#include "Engine/System/KSystem.h"
#include "Engine/System/KThread.h"
#include "Platform/Audio/AudioDevice.h"

namespace {

// The process-wide sound state. Made on first use and never destroyed, so a
// sound deleted during the program's exit still finds its lists.
struct SoundGlobals {
    // Null until startDevice gets a device, and again after shutdown; loading checks it and fails
    // without one.
    platform::AudioDevice* device = nullptr;
    bool primaryCreated = false;
    // Set once a start was tried, even when no device was found, so that each new sound does not
    // ask again.
    bool initialized = false;
    bool deviceUnavailable = false;
    // Outlives shutdown, so the message box appears at most once in the life of the process.
    bool failureShown = false;
    // One entry for each volume from 0 to 100; all zeros until the first device is found.
    int32_t volumeTable[101] = {};

    // The shared decode buffer of samples and the lock of its use.
    std::mutex decodeLock;
    // Comes from malloc, because decodeOggWhole grows it with realloc and shutdown releases it
    // with free.
    char* decodeBuffer = nullptr;
    int32_t decodeCapacity = 0;

    // Guards both lists, the streams' playing flags and pausedAll.
    KCriticalSection soundLock;
    // Holds started streams only. Samples stay in the idle list even while they sound, which is
    // why pauseAll walks both.
    KObjectList<KSound> playing;
    KObjectList<KSound> idle;
    // Atomic because most methods test it without taking soundLock.
    std::atomic<bool> pausedAll{false};

    KThread* thread = nullptr;
    std::atomic<bool> quit{false};
    // Wakes the stream thread from its pause between refills at shutdown, so
    // that the shutdown does not wait out the pause.
    std::mutex quitLock;
    std::condition_variable quitSignal;
};

// The first call may come from any thread: C++ runs the initializer of a local static once, and
// other callers wait for it.
SoundGlobals& globals()
{
    static SoundGlobals* state = new SoundGlobals;
    return *state;
}

// Turns a volume into the device's attenuation. The index stops at 99, so a volume of 100 sounds
// as 99 does, at -12 and not at 0.
int32_t attenuationOf(int32_t volume)
{
    return globals().volumeTable[std::clamp(volume, 0, 99)];
}

// Each entry is -100 times the number of 0.92 steps that lead from full volume down to i percent.
// For 50: ln 0.5 / ln 0.92 is about 8.31, which gives -831; 100 gives 0 and 1 gives -5523. Entry 0
// is set apart because its logarithm does not exist.
void buildVolumeTable()
{
    SoundGlobals& g = globals();
    g.volumeTable[0] = platform::kAudioVolumeMin;
    for (int32_t i = 1; i <= 100; ++i) {
        double value = -100.0 * std::log(double(i) / 100.0) / std::log(0.92);
        g.volumeTable[i] = std::max(platform::kAudioVolumeMin, int32_t(value));
    }
}

// The body of the refill thread. It sleeps on quitSignal and not in a plain sleep, so shutdown can
// end the pause early; when the wait ends because of quit, it leaves without another refill.
void streamThread(void*, void*)
{
    SoundGlobals& g = globals();
    while (!g.quit.load()) {
        {
            std::unique_lock<std::mutex> pause(g.quitLock);
            if (g.quitSignal.wait_for(pause, std::chrono::milliseconds(KSound::kStreamRefillMilliseconds),
                                      [&g] { return g.quit.load(); }))
                break;
        }
        KSound::updateAllStreams();
    }
}

// Called by the constructor with soundLock held. Once the device object exists it is kept even if
// a later step on the primary buffer fails: such a failure is logged, and sounds can still create
// their own buffers.
void startDevice()
{
    SoundGlobals& g = globals();
    platform::AudioDevice* device = nullptr;
    int32_t result = platform::createAudioDevice(&device);
    if (result != platform::kAudioOk || device == nullptr) {
        g.deviceUnavailable = true;
        if (!g.failureShown) {
            g.failureShown = true;
            showMessageBox("Error", "Sound card is disabled or not available");
        }
        logMessage("Sound: DirectSoundCreate returned 0x%X, ERROR", unsigned(result));
        return;
    }
    g.device = device;
    // A later start (after shutdown) that finds a device makes sound usable
    // again.
    g.deviceUnavailable = false;
    // Built before the steps that may return early, so the table is filled whenever there is a
    // device.
    buildVolumeTable();
    logMessage("Sound: DirectSound initialized");

    if ((result = device->setCooperativeLevel()) != platform::kAudioOk) {
        logMessage("Sound: SetCooperativeLevel returned 0x%X, ERROR", unsigned(result));
        return;
    }
    if ((result = device->createPrimaryBuffer()) != platform::kAudioOk) {
        logMessage("Sound: CreateSoundBuffer (primary) returned 0x%X, ERROR", unsigned(result));
        return;
    }
    // Set as soon as the primary buffer exists, because shutdown must release it even if its
    // format or its start is refused below.
    g.primaryCreated = true;
    platform::AudioFormat primary;
    primary.channels = 2;
    primary.sampleRate = 44100;
    primary.bitsPerSample = 16;
    if ((result = device->setPrimaryFormat(primary)) != platform::kAudioOk) {
        logMessage("Sound: SetFormat (primary) returned 0x%X, ERROR", unsigned(result));
        return;
    }
    if ((result = device->playPrimary()) != platform::kAudioOk) {
        logMessage("Sound: play (primary) returned 0x%X, ERROR", unsigned(result));
        return;
    }
    logMessage("Sound: primary buffer started");
}

// The Ogg Vorbis decoder reads the file data in memory through these.
size_t oggRead(void* place, size_t size, size_t count, void* sound)
{
    return static_cast<KSound*>(sound)->readData(place, size, count);
}

int oggSeek(void* sound, ogg_int64_t offset, int whence)
{
    return static_cast<KSound*>(sound)->seekData(offset, whence);
}

int oggClose(void* sound)
{
    return static_cast<KSound*>(sound)->closeData();
}

long oggTell(void* sound)
{
    return static_cast<KSound*>(sound)->tellData();
}

// The data source given to the decoder is the KSound itself, so the object must stay at its
// address while its decoder is open.
const ov_callbacks oggMemoryCallbacks = {oggRead, oggSeek, oggClose, oggTell};

// Expects `lower` in lower case already and folds only A to Z. Both texts must end together:
// "wave" against "wav" fails at the last comparison.
bool equalsIgnoringCase(const char* text, const char* lower)
{
    for (; *text != '\0' && *lower != '\0'; ++text, ++lower) {
        char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
        if (c != *lower)
            return false;
    }
    return *text == *lower;
}

// Goes by the name alone, not by the data: "theme.OGG" is Ogg, while "theme" and "theme.mp3" are
// unknown and loadSampleData refuses them.
int32_t kindOfPath(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr)
        return KSound::kKindUnknown;
    if (equalsIgnoringCase(dot + 1, "wav"))
        return KSound::kKindWav;
    if (equalsIgnoringCase(dot + 1, "ogg"))
        return KSound::kKindOgg;
    return KSound::kKindUnknown;
}

// What an Ogg Vorbis open failure means for the one who made the file; the
// data's first bytes tell a damaged Ogg file from another kind of file.
const char* oggOpenProblem(int result, const char* data, int32_t size)
{
    // Tested before the switch, because the decoder gives the same code for a broken Ogg file as
    // for a file of another kind.
    if (result == OV_ENOTVORBIS && size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        return "it begins as an Ogg Vorbis sound, but the rest of it is damaged or cut short";
    switch (result) {
    case OV_ENOTVORBIS:
        return "it is not an Ogg Vorbis sound (is it another kind of file with an .ogg name?)";
    case OV_EBADHEADER:
        return "its Ogg Vorbis header is damaged";
    case OV_EVERSION:
        return "it was made by an Ogg Vorbis version the game cannot play";
    default:
        return "it is not an Ogg Vorbis sound the game can read (the file is damaged or cut short)";
    }
}

// How Ogg data ends. Whole: with a whole page that closes its stream. Cut:
// inside a page, or after a page that does not close the stream (the file
// was cut short). Otherwise its last bytes are no page (its body is
// damaged): `wholeUpTo` is the end of the last whole page.
struct OggEnding {
    bool whole = false;
    bool cut = false;
    int64_t wholeUpTo = 0;
};

// Finds the last page by walking backwards to an "OggS" mark with version 0, then adds up its
// length. With a page at 1000 and two segments of 255 and 45 bytes, the end is 1000 + 27 + 2 + 300
// = 1329. A file of 1329 bytes is whole if the page has the end-of-stream flag, one of 1200 is cut
// with wholeUpTo 1000, and one of 1400 is damaged after 1329.
OggEnding oggEnding(const char* data, int32_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    constexpr int32_t kPageHeader = 27;
    // Starts where a full 27-byte header still fits, so the fixed header fields can be read
    // without passing the end. Shorter data skips the loop.
    for (int32_t at = size - kPageHeader; at >= 0; --at) {
        if (bytes[at] != 'O' || std::memcmp(bytes + at, "OggS", 4) != 0 || bytes[at + 4] != 0)
            continue;
        const int32_t segments = bytes[at + 26];
        int64_t end = int64_t(at) + kPageHeader + segments;
        // The segment table itself may be cut off, so each entry is checked against the size
        // before it is read.
        for (int32_t i = 0; i < segments && at + kPageHeader + i < size; ++i)
            end += bytes[at + kPageHeader + i];
        OggEnding ending;
        ending.wholeUpTo = end > size ? at : end;
        ending.cut = end > size || (end == size && (bytes[at + 5] & 0x04) == 0);
        ending.whole = end == size && !ending.cut;
        return ending;
    }
    // No page at all: neither whole nor cut, which logPartialOgg reports as damaged from byte 0.
    return {};
}

// Logs an Ogg file that is not whole; it plays up to there.
void logPartialOgg(const char* name, const char* data, int32_t size)
{
    const OggEnding ending = oggEnding(data, size);
    if (ending.whole || size <= 0)
        return;
    if (ending.cut)
        logMessage("Sound: '%s' ends early: the end of the file is missing (was it cut short?); it plays up to "
                   "there",
                   name);
    else
        logMessage("Sound: '%s' is damaged: its data cannot be read after byte %lld of %d (%d%%); it plays up to "
                   "there",
                   name, static_cast<long long>(ending.wholeUpTo), size, int(ending.wholeUpTo * 100 / size));
}

// Samples of 8 bits are unsigned and rest at 0x80; wider ones are signed and rest at 0.
void fillSilence(void* place, uint32_t bytes, uint16_t bitsPerSample)
{
    if (place != nullptr && bytes > 0)
        std::memset(place, bitsPerSample == 8 ? 0x80 : 0, bytes);
}

} // namespace

// --- life -------------------------------------------------------------------

KSound::KSound()
{
    SoundGlobals& g = globals();
    KSysLockAutoRelease hold(g.soundLock);
    // The lock keeps two threads that make their first sounds together from starting two devices.
    // After shutdown this branch runs again.
    if (!g.initialized) {
        startDevice();
        if (g.device != nullptr) {
            g.quit.store(false);
            // Without a device no stream can be created, so no thread is started.
            g.thread = new KThread(streamThread, nullptr);
        }
        g.initialized = true;
    }
    // New sounds join the idle list under the lock: the loader thread makes
    // sounds while the main thread may walk the list in pauseAll.
    g.idle.append(this);
}

KSound::~KSound()
{
    SoundGlobals& g = globals();
    {
        KSysLockAutoRelease hold(g.soundLock);
        if (m_playing)
            g.playing.remove(this);
        else
            g.idle.remove(this);
        // Cleared so that freeResources does not put this dying object back into the idle list.
        m_playing = false;
    }
    freeResources();
    // freeResources has already closed the decoder, so only the structure's memory is left to
    // release.
    delete m_decoder;
}

// Returns the sound to its unloaded state: voices, file copy, staging buffer, callbacks and all
// playing state go. The name, load problem, volume and pan stay, so a failed load can still tell
// its reason. Callers such as shutdown already hold soundLock, so the lock must allow the same
// thread to enter again.
void KSound::freeResources()
{
    // Under the lock: a playing stream may be in the middle of a refill.
    KSysLockAutoRelease hold(globals().soundLock);
    if (m_playing) {
        globals().playing.remove(this);
        globals().idle.append(this);
        m_playing = false;
    }
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        if (m_voices[i] != nullptr) {
            m_voices[i]->stop();
            delete m_voices[i];
            m_voices[i] = nullptr;
        }
        m_duplicated[i] = false;
        m_savedPosition[i] = 0;
        m_voicePlayingAtPause[i] = false;
        m_voiceLoopingAtPause[i] = false;
    }
    // Closed before m_data is deleted, since the open decoder reads from that memory.
    closeDecoder();
    delete[] m_data;
    m_data = nullptr;
    m_dataSize = 0;
    m_readPosition = 0;
    delete[] m_staging;
    m_staging = nullptr;
    m_voiceCount = 0;
    m_nextVoice = 0;
    m_loaded = false;
    m_paused = false;
    m_ending = false;
    m_stream = false;
    m_streamLoop = false;
    m_halfIndex = 0;
    m_wrapped = false;
    m_fedTime = 0.0;
    m_damageLogged = false;
    m_startCallback = nullptr;
    m_fillCallback = nullptr;
    m_userData = nullptr;
    m_kind = kKindUnknown;
}

// --- loading ----------------------------------------------------------------

bool KSound::loadSample(const char* path, bool loop)
{
    if (path == nullptr || globals().pausedAll)
        return false;
    char* data = nullptr;
    uint32_t size = 0;
    // Cleared before the file is read, so a file that cannot be loaded does not report the problem
    // of an earlier one.
    m_loadProblem.clear();
    if (!loadResource(path, &data, &size))
        return false;
    // The size is tested first, because the cast would turn anything above INT32_MAX into a
    // negative number.
    bool loaded =
        size <= uint32_t(INT32_MAX) && loadSampleData(data, int32_t(size), kindOfPath(path), 100, loop, 1, path);
    delete[] data;
    return loaded;
}

bool KSound::loadStream(const char* path)
{
    if (path == nullptr || globals().pausedAll || globals().device == nullptr)
        return false;
    char* data = nullptr;
    uint32_t size = 0;
    m_loadProblem.clear();
    if (!loadResource(path, &data, &size))
        return false;
    bool loaded = size <= uint32_t(INT32_MAX) && openStreamData(data, int32_t(size), path);
    delete[] data;
    return loaded;
}

// Decodes file data into the shared buffer, creates the voices and copies the sound into each.
// Refusals in the first checks leave an earlier sound in place; from freeResources on, a failure
// leaves the object unloaded. `data` must not be the object's own m_data, which freeResources
// deletes.
bool KSound::loadSampleData(const char* data, int32_t size, int32_t kind, int32_t volume, bool loop, int32_t voices,
                            const char* name)
{
    SoundGlobals& g = globals();
    m_loadProblem.clear();
    if (size < 0 || (data == nullptr && size > 0) || g.pausedAll)
        return false;
    {
        std::lock_guard<std::mutex> hold(g.decodeLock);
        if (g.decodeBuffer == nullptr) {
            g.decodeBuffer = static_cast<char*>(std::malloc(size_t(kDecodeBufferInitialSize)));
            g.decodeCapacity = g.decodeBuffer ? kDecodeBufferInitialSize : 0;
        }
        if (g.device == nullptr)
            return false;
        // Compares the file's size, not the decoded size, with the present capacity. The shift
        // turns bytes into whole MB for the message.
        if (size > g.decodeCapacity) {
            m_loadProblem = "it is larger than the " + std::to_string(g.decodeCapacity >> 20) +
                            " MB a sound effect may have";
            return false;
        }
    }
    freeResources();
    m_name = name != nullptr ? name : "";

    // Released before any freeResources below: that takes the sound lock,
    // and resuming under the sound lock may rebuild a sample (and so take
    // this lock).
    std::unique_lock<std::mutex> decodeHold(g.decodeLock);
    // The copy outlives decoding because rebuildSample needs it when the device loses its buffers.
    // The extra byte gives even empty data an array of its own.
    m_data = new char[size_t(size) + 1];
    if (size > 0)
        std::memcpy(m_data, data, size_t(size));
    m_dataSize = size;
    m_kind = kind;
    m_sampleLoop = loop;
    // May be 0; one voice is made even then, and playSample also counts at least one.
    m_voiceCount = std::clamp(voices, 0, kMaxVoices);

    int32_t decoded = -1;
    if (kind == kKindWav) {
        KWavFormat wav;
        size_t written = 0;
        if (readWavData(reinterpret_cast<const uint8_t*>(m_data), size_t(size), &wav,
                        reinterpret_cast<uint8_t*>(g.decodeBuffer), size_t(g.decodeCapacity), &written)) {
            m_format.formatTag = 1;
            m_format.channels = wav.channels;
            m_format.sampleRate = wav.sampleRate;
            m_format.bitsPerSample = wav.bitsPerSample;
            // Bytes for one moment across all channels: 2 channels of 16 bits give 4, and at 44100
            // Hz that makes 176400 bytes per second.
            m_format.blockAlign = uint16_t(uint32_t(wav.channels) * wav.bitsPerSample / 8);
            m_format.bytesPerSecond = wav.sampleRate * m_format.blockAlign;
            decoded = int32_t(written);
        } else {
            m_loadProblem = "it is not a WAV sound the game can read (it lacks the RIFF WAVE header or a usable "
                            "\"fmt \" part)";
        }
    } else if (kind == kKindOgg) {
        if (openDecoder()) {
            decoded = decodeOggWhole();
            // m_decodedBeforeError stays -1 when decoding stopped for lack of memory, so only true
            // data errors are described as damage. With 352800 bytes decoded at 176400 per second
            // the text says 2.0 seconds.
            if (decoded < 0 && m_decodedBeforeError >= 0 && m_format.bytesPerSecond > 0) {
                char text[128];
                std::snprintf(text, sizeof text, "its sound data is damaged after %.1f seconds",
                              double(m_decodedBeforeError) / double(m_format.bytesPerSecond));
                m_loadProblem = text;
            }
        }
    } else {
        m_loadProblem = "its name ends neither in .wav nor in .ogg";
    }
    // A sample is fully decoded by now, so only its file data is kept, not the decoder.
    closeDecoder();
    m_readPosition = 0;
    if (decoded >= 0 && kind == kKindOgg && name != nullptr)
        logPartialOgg(name, m_data, size);
    // Undone by hand because decodeLock is still held here and freeResources would take soundLock.
    // No voice has been made yet, so the data is all there is to release.
    if (decoded < 0) {
        delete[] m_data;
        m_data = nullptr;
        m_dataSize = 0;
        m_kind = kKindUnknown;
        return false;
    }

    const int32_t voicesMade = std::max(m_voiceCount, 1);
    if (!createVoiceBuffer(decoded, 0)) {
        decodeHold.unlock();
        freeResources();
        return false;
    }
    // Further voices are duplicates of voice 0 where the device allows it; otherwise each gets a
    // buffer of its own with the same size.
    for (int32_t voice = 1; voice < voicesMade; ++voice) {
        platform::AudioBuffer* duplicate = nullptr;
        if (g.device->duplicateBuffer(m_voices[0], &duplicate) == platform::kAudioOk && duplicate != nullptr) {
            // A duplicate takes its volume only once it has been set on it.
            int32_t current = 0;
            duplicate->getVolume(&current);
            // Goes by way of the end of the range that differs from the current value, so that
            // setting the current value afterwards is a real change.
            duplicate->setVolume(current == platform::kAudioVolumeMin ? platform::kAudioVolumeMax
                                                                      : platform::kAudioVolumeMin);
            duplicate->setVolume(current);
            m_voices[voice] = duplicate;
            m_duplicated[voice] = true;
        } else if (!createVoiceBuffer(decoded, voice)) {
            decodeHold.unlock();
            freeResources();
            return false;
        }
    }
    for (int32_t voice = 0; voice < voicesMade; ++voice) {
        platform::AudioBuffer* buffer = m_voices[voice];
        void* part1 = nullptr;
        void* part2 = nullptr;
        uint32_t bytes1 = 0;
        uint32_t bytes2 = 0;
        // The lock starts at offset 0 and does not run past the buffer's end, so the sound goes
        // into the first part alone.
        int32_t result = buffer->lock(0, uint32_t(decoded), &part1, &bytes1, &part2, &bytes2);
        if (result != platform::kAudioOk) {
            logMessage("Sound: Lock (sample) returned 0x%X, ERROR", unsigned(result));
            decodeHold.unlock();
            freeResources();
            return false;
        }
        if (bytes1 > 0)
            std::memcpy(part1, g.decodeBuffer, bytes1);
        buffer->unlock(part1, bytes1, part2, bytes2);
        buffer->setVolume(attenuationOf(volume));
        buffer->setPan(m_pan);
    }
    m_volume = volume;
    m_sampleLoop = loop;
    // Set only after every voice is filled, because playSample, stopSample and setPaused take it
    // as leave to use them.
    m_loaded = true;
    m_nextVoice = 0;
    return true;
}

// Opens m_data with the Vorbis decoder and takes the output format from it. Also serves samples,
// which close the decoder after decoding, and streams, which keep it open. On failure
// m_loadProblem holds the reason and the decoder is closed.
bool KSound::openDecoder()
{
    closeDecoder();
    // Allocated once and reused for later loads; the destructor deletes it.
    if (m_decoder == nullptr)
        m_decoder = new OggVorbis_File;
    m_readPosition = 0;
    const int opened = ov_open_callbacks(this, m_decoder, nullptr, 0, oggMemoryCallbacks);
    if (opened != 0) {
        m_loadProblem = oggOpenProblem(opened, m_data, m_dataSize);
        return false;
    }
    m_decoderOpen = true;
    vorbis_info* info = ov_info(m_decoder, -1);
    // The channel count must fit the 16-bit field of m_format, and a rate of 0 would make the time
    // calculations meaningless.
    if (info == nullptr || info->channels <= 0 || info->channels > 0xFFFF || info->rate <= 0) {
        m_loadProblem = oggOpenProblem(OV_EBADHEADER, m_data, m_dataSize);
        closeDecoder();
        return false;
    }
    m_format.formatTag = 1;
    m_format.channels = uint16_t(info->channels);
    m_format.sampleRate = uint32_t(info->rate);
    // Matches the sample width of 2 bytes that the ov_read calls ask for.
    m_format.bitsPerSample = 16;
    m_format.blockAlign = uint16_t(m_format.channels * 2);
    m_format.bytesPerSecond = m_format.sampleRate * m_format.blockAlign;
    return true;
}

void KSound::closeDecoder()
{
    // The flag keeps ov_clear away from a structure that was never opened or is already cleared.
    if (m_decoderOpen) {
        ov_clear(m_decoder);
        m_decoderOpen = false;
    }
}

// Decodes the open decoder whole into the shared decode buffer (the caller
// holds its lock), growing the buffer in 1 MB steps. Returns the decoded
// size, or -1 on a decoder error.
int32_t KSound::decodeOggWhole()
{
    SoundGlobals& g = globals();
    int64_t used = 0;
    m_decodedBeforeError = -1;
    for (;;) {
        // Keeps a full block free before each read, so ov_read cannot write past the end of the
        // buffer.
        if (g.decodeCapacity - used < kDefaultBlockSize) {
            // Sizes are kept in 32 bits, so the buffer stops growing before its capacity could
            // overflow.
            if (int64_t(g.decodeCapacity) + kDecodeBufferGrowStep > INT32_MAX)
                return -1;
            int32_t capacity = g.decodeCapacity + kDecodeBufferGrowStep;
            // realloc can extend a large block in place (without copying it
            // and touching its pages again), which keeps the 1 MB steps cheap.
            auto* grown = static_cast<char*>(std::realloc(g.decodeBuffer, size_t(capacity)));
            // On failure realloc leaves the old block valid, and decodeBuffer still points to it.
            if (grown == nullptr)
                return -1;
            g.decodeBuffer = grown;
            g.decodeCapacity = capacity;
        }
        int bitstream = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. One call may return
        // far less than a block, hence the loop; 0 means the end.
        long result = ov_read(m_decoder, g.decodeBuffer + used, kDefaultBlockSize, 0, 2, 1, &bitstream);
        if (result == 0)
            break;
        // Any decoder error gives up the whole sample; the bytes decoded so far only serve the
        // message.
        if (result < 0) {
            m_decodedBeforeError = used;
            return -1;
        }
        used += result;
    }
    return int32_t(used);
}

// Prepares an Ogg stream from data in memory. The copy in m_data and the open decoder live as long
// as the stream, since refills decode from them bit by bit. Apart from a refusal while everything
// is paused, a failure leaves the sound unloaded.
bool KSound::openStreamData(const char* data, int32_t size, const char* name)
{
    m_loadProblem.clear();
    if (globals().pausedAll)
        return false;
    freeResources();
    m_name = name != nullptr ? name : "";
    if (size < 0 || (data == nullptr && size > 0))
        return false;
    m_data = new char[size_t(size) + 1];
    if (size > 0)
        std::memcpy(m_data, data, size_t(size));
    m_dataSize = size;
    m_blockSize = kDefaultBlockSize;
    m_kind = kKindOgg;
    if (!openDecoder() || !createStreamBuffer()) {
        freeResources();
        return false;
    }
    if (name != nullptr)
        logPartialOgg(name, m_data, m_dataSize);
    return true;
}

// Prepares a stream whose samples come from `fill`; `start`, which may be null, is called to begin
// the source again. The old sound is released before the arguments are checked, so bad arguments
// unload it too.
bool KSound::openCallbackStream(int32_t channels, int32_t bitsPerSample, int32_t sampleRate,
                                KSoundStartCallback start, KSoundFillCallback fill, void* userData,
                                int32_t blockSize)
{
    freeResources();
    // The ring buffer is two blocks long and its size is a 32-bit number, hence the limit of half
    // INT32_MAX.
    if (fill == nullptr || blockSize <= 0 || channels <= 0 || bitsPerSample <= 0 || sampleRate <= 0 ||
        channels > 0xFFFF || bitsPerSample > 0xFFFF || blockSize > INT32_MAX / 2)
        return false;
    m_blockSize = blockSize;
    m_startCallback = start;
    m_fillCallback = fill;
    m_userData = userData;
    // Callback streams carry the Ogg kind as well; other methods tell the two sources apart by
    // m_fillCallback.
    m_kind = kKindOgg;
    m_format.formatTag = 1;
    m_format.channels = uint16_t(channels);
    m_format.sampleRate = uint32_t(sampleRate);
    m_format.bitsPerSample = uint16_t(bitsPerSample);
    m_format.blockAlign = uint16_t(uint32_t(channels) * uint32_t(bitsPerSample) / 8);
    m_format.bytesPerSecond = m_format.sampleRate * m_format.blockAlign;
    if (!createStreamBuffer()) {
        freeResources();
        return false;
    }
    return true;
}

// Makes the ring buffer of two blocks and a staging block of one, in which fillStreamHalf gathers
// data before it locks the buffer. Needs m_format and m_blockSize to be set.
bool KSound::createStreamBuffer()
{
    delete[] m_staging;
    m_staging = new char[size_t(m_blockSize)];
    if (!createVoiceBuffer(m_blockSize * 2, 0))
        return false;
    m_loaded = true;
    m_voiceCount = 1;
    m_stream = true;
    return true;
}

// Replaces one voice with a new silent buffer in m_format. The old buffer is deleted first, so
// after a failure the voice may be null and callers have to check it.
bool KSound::createVoiceBuffer(int32_t size, int32_t voice)
{
    if (voice < 0 || voice >= kMaxVoices || size < 0)
        return false;
    if (m_voices[voice] != nullptr) {
        m_voices[voice]->stop();
        delete m_voices[voice];
        m_voices[voice] = nullptr;
    }
    platform::AudioDevice* device = globals().device;
    if (device == nullptr)
        return false;
    platform::AudioFormat format;
    format.channels = m_format.channels;
    format.sampleRate = m_format.sampleRate;
    format.bitsPerSample = m_format.bitsPerSample;
    platform::AudioBuffer* buffer = nullptr;
    int32_t result = device->createBuffer(format, uint32_t(size), &buffer);
    if (result != platform::kAudioOk || buffer == nullptr) {
        logMessage("Sound: CreateSoundBuffer (secondary) returned 0x%X, ERROR", unsigned(result));
        return false;
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    result = buffer->lock(0, uint32_t(size), &part1, &bytes1, &part2, &bytes2);
    if (result != platform::kAudioOk) {
        logMessage("Sound: Lock (create secondary) returned 0x%X, ERROR", unsigned(result));
        delete buffer;
        return false;
    }
    // New buffers start silent, so parts that no fill reaches make no noise.
    fillSilence(part1, bytes1, m_format.bitsPerSample);
    buffer->unlock(part1, bytes1, part2, bytes2);
    m_voices[voice] = buffer;
    return true;
}

// Loads the sample again from its kept file data, after the output lost its
// buffers. The pause state and the round-robin position survive.
bool KSound::rebuildSample()
{
    // Taken out of the object first, because loadSampleData calls freeResources, which would
    // delete the data it is about to copy.
    char* data = m_data;
    int32_t size = m_dataSize;
    m_data = nullptr;
    m_dataSize = 0;
    bool paused = m_paused;
    int32_t nextVoice = m_nextVoice;
    uint32_t saved[kMaxVoices];
    bool wasPlaying[kMaxVoices];
    bool wasLooping[kMaxVoices];
    // Saved because freeResources clears these arrays, and playSampleVoices needs them to resume
    // after the reload.
    std::memcpy(saved, m_savedPosition, sizeof saved);
    std::memcpy(wasPlaying, m_voicePlayingAtPause, sizeof wasPlaying);
    std::memcpy(wasLooping, m_voiceLoopingAtPause, sizeof wasLooping);
    bool loaded = data != nullptr && loadSampleData(data, size, m_kind, m_volume, m_sampleLoop, m_voiceCount);
    // On success the object holds a fresh copy; on failure the sample is unloaded and cannot be
    // rebuilt again.
    delete[] data;
    if (loaded) {
        m_paused = paused;
        m_nextVoice = nextVoice;
        std::memcpy(m_savedPosition, saved, sizeof saved);
        std::memcpy(m_voicePlayingAtPause, wasPlaying, sizeof wasPlaying);
        std::memcpy(m_voiceLoopingAtPause, wasLooping, sizeof wasLooping);
    }
    return loaded;
}

// --- samples ----------------------------------------------------------------

void KSound::playSample(bool loop)
{
    if (!m_loaded || m_paused || globals().pausedAll)
        return;
    int32_t voice = m_nextVoice;
    if (voice < 0 || voice >= std::max(m_voiceCount, 1))
        voice = 0;
    if (m_voices[voice] != nullptr) {
        // Reads the voice afresh on each call, because rebuildSample replaces the buffers between
        // the first try and the second.
        auto start = [&]() {
            platform::AudioBuffer* buffer = m_voices[voice];
            buffer->setVolume(attenuationOf(m_volume));
            buffer->setPan(m_pan);
            buffer->setCurrentPosition(0);
            return buffer->play(m_sampleLoop || loop);
        };
        int32_t result = start();
        if (result == platform::kAudioErrorBufferLost) {
            logMessage("Sound: buffer lost, reloading sample before playing");
            if (rebuildSample() && m_voices[voice] != nullptr)
                result = start();
        }
        if (result != platform::kAudioOk)
            logMessage("Sound: Play returned 0x%X for sample when playing, WARNING", unsigned(result));
    }
    m_nextVoice = voice + 1 >= m_voiceCount ? 0 : voice + 1;
}

void KSound::stopSample()
{
    if (!m_loaded || globals().pausedAll)
        return;
    for (platform::AudioBuffer* buffer : m_voices)
        if (buffer != nullptr)
            buffer->stop();
    // Stopping also ends a pause, so playSample works again and a later resume does nothing.
    m_paused = false;
}

// A stream counts as playing until stop takes it off the list, including its silent tail. Samples
// are judged by the status of their voices. Anything paused reports false.
bool KSound::isPlaying()
{
    if (!m_loaded || m_paused || globals().pausedAll)
        return false;
    if (m_stream && m_playing)
        return true;
    for (platform::AudioBuffer* buffer : m_voices) {
        uint32_t status = 0;
        if (buffer != nullptr && buffer->getStatus(&status) == platform::kAudioOk &&
            (status & (platform::kAudioStatusPlaying | platform::kAudioStatusLooping)) != 0)
            return true;
    }
    return false;
}

void KSound::updateVolume()
{
    // Nothing is lost by returning here: resuming sets the volume of each voice again from
    // m_volume.
    if (globals().pausedAll)
        return;
    for (platform::AudioBuffer* buffer : m_voices)
        if (buffer != nullptr)
            buffer->setVolume(attenuationOf(m_volume));
}

// Resumes the voices that were playing when the sample was paused; the first
// failing result, or 0.
int32_t KSound::playSampleVoices()
{
    int32_t failure = platform::kAudioOk;
    for (int32_t voice = 0; voice < kMaxVoices; ++voice) {
        platform::AudioBuffer* buffer = m_voices[voice];
        if (buffer == nullptr || !m_voicePlayingAtPause[voice])
            continue;
        buffer->setVolume(attenuationOf(m_volume));
        buffer->setPan(m_pan);
        buffer->setCurrentPosition(m_savedPosition[voice]);
        int32_t result = buffer->play(m_sampleLoop || m_voiceLoopingAtPause[voice]);
        // Keeps the first failure but goes on, so one bad voice does not hold back the others. The
        // flags are left set, so setPaused can repeat the call after a rebuild.
        if (result != platform::kAudioOk && failure == platform::kAudioOk)
            failure = result;
    }
    return failure;
}

// --- pause ------------------------------------------------------------------

void KSound::setPaused(bool pause)
{
    SoundGlobals& g = globals();
    if (!m_loaded || g.pausedAll)
        return;
    if (!m_stream) {
        if (pause) {
            // A second pass would find the voices stopped and overwrite the record of which ones
            // to resume.
            if (m_paused)
                return;
            m_paused = true;
            for (int32_t voice = 0; voice < kMaxVoices; ++voice) {
                platform::AudioBuffer* buffer = m_voices[voice];
                uint32_t status = 0;
                m_voicePlayingAtPause[voice] = false;
                m_voiceLoopingAtPause[voice] = false;
                if (buffer == nullptr || buffer->getStatus(&status) != platform::kAudioOk ||
                    (status & platform::kAudioStatusPlaying) == 0)
                    continue;
                buffer->getCurrentPosition(&m_savedPosition[voice], nullptr);
                buffer->stop();
                m_voicePlayingAtPause[voice] = true;
                m_voiceLoopingAtPause[voice] = (status & platform::kAudioStatusLooping) != 0;
            }
            return;
        }
        if (!m_paused)
            return;
        int32_t result = playSampleVoices();
        if (result == platform::kAudioErrorBufferLost) {
            logMessage("Sound: buffer lost, reloading sample before resuming");
            result = rebuildSample() ? playSampleVoices() : platform::kAudioErrorBufferLost;
        }
        // The sample stays paused with its flags intact, so resuming can be tried again.
        if (result != platform::kAudioOk) {
            logMessage("Sound: Play returned 0x%X for sample when resuming, WARNING", unsigned(result));
            return;
        }
        m_paused = false;
        for (bool& playing : m_voicePlayingAtPause)
            playing = false;
        return;
    }

    KSysLockAutoRelease hold(g.soundLock);
    platform::AudioBuffer* buffer = m_voices[0];
    if (!m_playing || buffer == nullptr)
        return;
    if (pause) {
        buffer->getCurrentPosition(&m_savedPosition[0], nullptr);
        buffer->stop();
        // updateStream returns at once while this is set, so the halves keep their data.
        m_paused = true;
        return;
    }
    buffer->setVolume(attenuationOf(m_volume));
    buffer->setPan(m_pan);
    buffer->setCurrentPosition(m_savedPosition[0]);
    int32_t result = buffer->play(true);
    if (result == platform::kAudioErrorBufferLost) {
        logMessage("Sound: buffer lost, re-creating for stream");
        if (createVoiceBuffer(m_blockSize * 2, 0)) {
            // The halves went with the lost memory: fill them again from
            // where the source stands, so the stream goes on without a gap.
            m_halfIndex = 0;
            if (fillStreamHalf(0))
                fillStreamHalf(1);
            m_voices[0]->setVolume(attenuationOf(m_volume));
            m_voices[0]->setPan(m_pan);
            result = m_voices[0]->play(true);
        }
    }
    if (result != platform::kAudioOk) {
        logMessage("Sound: Play returned 0x%X for stream, WARNING", unsigned(result));
        return;
    }
    m_paused = false;
}

// Pauses what is sounding and marks it, so that resumeAll leaves alone the sounds that were paused
// one by one before.
void KSound::pauseAll()
{
    SoundGlobals& g = globals();
    KSysLockAutoRelease hold(g.soundLock);
    if (!g.initialized || g.device == nullptr || g.pausedAll)
        return;
    for (KSound* sound = g.playing.head(); sound != nullptr;) {
        KSound* next = KObjectList<KSound>::next(sound);
        if (!sound->m_paused) {
            sound->setPaused(true);
            if (sound->m_paused)
                sound->m_pausedByPauseAll = true;
        }
        sound = next;
    }
    for (KSound* sound = g.idle.head(); sound != nullptr;) {
        KSound* next = KObjectList<KSound>::next(sound);
        // Playing samples are found here. The test leaves silent ones out, which would otherwise
        // be marked as paused.
        if (!sound->m_paused && sound->isPlaying()) {
            sound->setPaused(true);
            if (sound->m_paused)
                sound->m_pausedByPauseAll = true;
        }
        sound = next;
    }
    // Set last, because setPaused does nothing once it is true.
    g.pausedAll = true;
}

// Undoes pauseAll for the marked sounds. With keepPaused they stay paused but lose the mark, so
// each must then be resumed by its own setPaused call.
void KSound::resumeAll(bool keepPaused)
{
    SoundGlobals& g = globals();
    KSysLockAutoRelease hold(g.soundLock);
    if (!g.initialized || g.device == nullptr || !g.pausedAll)
        return;
    // Cleared before the walk: setPaused, and the reload of a lost sample, both refuse to work
    // while it is true.
    g.pausedAll = false;
    for (KObjectList<KSound>* list : {&g.playing, &g.idle}) {
        for (KSound* sound = list->head(); sound != nullptr;) {
            KSound* next = KObjectList<KSound>::next(sound);
            if (sound->m_pausedByPauseAll) {
                sound->setPaused(keepPaused);
                sound->m_pausedByPauseAll = false;
            }
            sound = next;
        }
    }
}

// --- streams ----------------------------------------------------------------

int32_t KSound::readSource(char* place, int32_t bytes)
{
    if (m_fillCallback != nullptr)
        return m_fillCallback(m_userData, place, bytes);
    if (!m_decoderOpen)
        return -1;
    int bitstream = 0;
    return int32_t(ov_read(m_decoder, place, bytes, 0, 2, 1, &bitstream));
}

void KSound::restartSource()
{
    if (m_fillCallback != nullptr) {
        if (m_startCallback != nullptr)
            m_startCallback(m_userData);
    } else if (m_decoderOpen) {
        ov_raw_seek(m_decoder, 0);
    }
}

// Gathers one block from the source and copies it into the given half, with silence after the
// data. With a block of 4000 and 5000 bytes left, the first fill is full, the next has 1000 bytes
// and 3000 of silence and still reports true, and the third is all silence and reports false.
// updateStream takes that false as the end.
bool KSound::fillStreamHalf(int32_t half)
{
    platform::AudioBuffer* buffer = m_voices[0];
    if (buffer == nullptr || m_staging == nullptr)
        return false;
    int32_t filled = 0;
    bool failed = false;
    while (filled < m_blockSize) {
        int32_t result = readSource(m_staging + filled, m_blockSize - filled);
        // A looping source starts over within the same half, so the join has no gap: a sound of
        // 1000 bytes goes four times into a block of 4000. It is restarted once per pass, and a
        // source that is still empty then ends the loop below instead of spinning forever.
        if (result <= 0 && m_streamLoop) {
            restartSource();
            result = readSource(m_staging + filled, m_blockSize - filled);
            m_fedTime = 0.0;
            m_wrapped = true;
        }
        if (result < 0) {
            failed = true;
            // Once per load: a stream that is damaged stops at the same place
            // on every play.
            if (m_fillCallback == nullptr && !m_damageLogged) {
                m_damageLogged = true;
                logMessage("Sound: '%s' is damaged: its sound data cannot be decoded after %.1f seconds; it stops "
                           "there",
                           m_name.empty() ? "(a sound from memory)" : m_name.c_str(), m_fedTime);
            }
            break;
        }
        if (result == 0)
            break;
        // Holds the reported count to the room left, so `filled` cannot pass the block size
        // whatever a callback returns.
        result = std::min(result, m_blockSize - filled);
        filled += result;
        if (m_format.bytesPerSecond > 0)
            m_fedTime += double(result) / double(m_format.bytesPerSecond);
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    int32_t lockResult = buffer->lock(uint32_t(half * m_blockSize), uint32_t(m_blockSize), &part1, &bytes1, &part2,
                                      &bytes2);
    if (lockResult != platform::kAudioOk) {
        logMessage("Sound: Lock (stream) returned 0x%X, FAILED", unsigned(lockResult));
        return false;
    }
    uint32_t copied = std::min(uint32_t(filled), bytes1);
    if (copied > 0)
        std::memcpy(part1, m_staging, copied);
    fillSilence(static_cast<char*>(part1) + copied, bytes1 - copied, m_format.bitsPerSample);
    buffer->unlock(part1, bytes1, part2, bytes2);
    // A decoding failure counts as the end even if some bytes were copied before it.
    return !failed && filled > 0;
}

// Starts the stream from its beginning, or from a random place, with both halves filled in
// advance. The fills run without soundLock: after stop the stream is off the playing list, so the
// refill thread does not touch it until it is added at the end.
bool KSound::playStream(bool loop, bool randomStart)
{
    SoundGlobals& g = globals();
    if (m_paused && !g.pausedAll)
        return false;
    stop();
    if (!m_loaded || m_voices[0] == nullptr)
        return false;

    // Two attempts: a buffer lost at play is made again and started afresh.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        m_fedTime = 0.0;
        m_playing = false;
        // The loop flag holds during the first fills too, so that a looping
        // stream shorter than a half has no silent gap in its first lap.
        m_streamLoop = loop;
        m_halfIndex = 0;
        m_wrapped = false;
        // The first attempt used up part of the source, so the second must rewind it. On the first
        // attempt stop has already rewound a decoder, and only a callback source needs its start
        // call.
        if (attempt > 0)
            restartSource();
        else if (m_fillCallback != nullptr && m_startCallback != nullptr)
            m_startCallback(m_userData);
        // A buffer lost while the stream was stopped cannot take the fills.
        uint32_t status = 0;
        if (m_voices[0]->getStatus(&status) == platform::kAudioOk && (status & platform::kAudioStatusBufferLost)) {
            logMessage("Sound: buffer lost, re-creating for stream");
            if (!createVoiceBuffer(m_blockSize * 2, 0)) {
                m_streamLoop = false;
                return false;
            }
        }
        // Applies to the first lap only, as restartSource goes back to the very beginning. A
        // random value of half kHoRandMax in a sound of 120 seconds starts it at 60.
        if (randomStart && m_decoderOpen) {
            double total = ov_time_total(m_decoder, -1);
            if (total > 0)
                ov_time_seek(m_decoder, double(hoRand()) * total * (1.0 / double(kHoRandMax)));
        }
        if (!fillStreamHalf(0)) {
            m_streamLoop = false;
            return false;
        }
        // The result is not needed: a source shorter than one block leaves this half silent, and
        // updateStream then finds the end.
        fillStreamHalf(1);

        platform::AudioBuffer* buffer = m_voices[0];
        buffer->setVolume(attenuationOf(m_volume));
        buffer->setPan(m_pan);
        buffer->setCurrentPosition(0);
        // The buffer itself always loops, since it is a ring; updateStream decides when a stream
        // that does not loop is over.
        int32_t result = buffer->play(true);
        if (result == platform::kAudioOk)
            break;
        if (result == platform::kAudioErrorBufferLost) {
            logMessage("Sound: buffer lost, re-creating for stream");
            createVoiceBuffer(m_blockSize * 2, 0);
        }
        logMessage("Sound: Play returned 0x%X for stream, WARNING", unsigned(result));
        // Only a lost buffer that could be made again earns the second attempt.
        if (result != platform::kAudioErrorBufferLost || attempt == 1 || m_voices[0] == nullptr) {
            m_streamLoop = false;
            if (!m_fillCallback && m_decoderOpen)
                ov_raw_seek(m_decoder, 0);
            return false;
        }
    }

    // Only now may the refill thread see the stream, with its halves filled and the buffer
    // running.
    KSysLockAutoRelease hold(g.soundLock);
    g.idle.remove(this);
    g.playing.append(this);
    m_playing = true;
    m_streamLoop = loop;
    m_lastPlayPosition = 0;
    return true;
}

// Ends a stream and rewinds its decoder for the next play; a callback source is restarted by
// playStream instead. Called with soundLock already held when updateStream reaches the end.
void KSound::stop()
{
    SoundGlobals& g = globals();
    KSysLockAutoRelease hold(g.soundLock);
    if (m_playing) {
        g.playing.remove(this);
        g.idle.append(this);
    }
    if (m_loaded && m_stream && m_voices[0] != nullptr) {
        m_voices[0]->stop();
        if (m_fillCallback == nullptr && m_decoderOpen)
            ov_raw_seek(m_decoder, 0);
    }
    for (uint32_t& position : m_savedPosition)
        position = 0;
    m_paused = false;
    m_playing = false;
    m_streamLoop = false;
    m_ending = false;
}

// Runs under soundLock for each playing stream. m_halfIndex names the half to refill next, which
// is done once playback has moved into the other one. With a block of 4000, a position of 4100
// refills half 0, and a later position of 300 refills half 1. The thread must therefore come round
// at least once per half.
void KSound::updateStream()
{
    platform::AudioBuffer* buffer = m_voices[0];
    if (buffer == nullptr || m_paused)
        return;
    uint32_t play = 0;
    uint32_t write = 0;
    buffer->getCurrentPosition(&play, &write);
    const uint32_t block = uint32_t(m_blockSize);
    if (!m_ending) {
        bool cameUpEmpty = false;
        if (m_halfIndex == 0 && play >= block) {
            cameUpEmpty = !fillStreamHalf(0);
            m_halfIndex = 1;
        } else if (m_halfIndex == 1 && play < block) {
            cameUpEmpty = !fillStreamHalf(1);
            m_halfIndex = 0;
        }
        m_lastPlayPosition = play;
        // A looping stream goes on even if a fill came up empty. Otherwise the half now playing
        // holds the last data, and the ending begins.
        if (!cameUpEmpty || m_streamLoop)
            return;
        m_ending = true;
    } else {
        // The source is spent: each half that has played is silenced, so the
        // buffer never plays old data again before it stops.
        int32_t playedHalf = -1;
        if (m_halfIndex == 0 && play >= block) {
            playedHalf = 0;
            m_halfIndex = 1;
        } else if (m_halfIndex == 1 && play < block) {
            playedHalf = 1;
            m_halfIndex = 0;
        }
        if (playedHalf >= 0) {
            void* part1 = nullptr;
            void* part2 = nullptr;
            uint32_t bytes1 = 0;
            uint32_t bytes2 = 0;
            if (buffer->lock(uint32_t(playedHalf) * block, block, &part1, &bytes1, &part2, &bytes2) ==
                platform::kAudioOk) {
                fillSilence(part1, bytes1, m_format.bitsPerSample);
                buffer->unlock(part1, bytes1, part2, bytes2);
            }
        }
    }
    // Stops once the play position reaches the write position (that is, at
    // the end of the buffer, where the write position has wrapped) or, when a
    // refill pass missed that moment, once the play position has wrapped.
    bool wrapped = play < m_lastPlayPosition;
    // Remembered for the next pass, where a smaller position shows that the ring has come round.
    m_lastPlayPosition = play;
    if (play >= write || wrapped)
        stop();
}

void KSound::updateAllStreams()
{
    SoundGlobals& g = globals();
    KSysLockAutoRelease hold(g.soundLock);
    for (KSound* sound = g.playing.head(); sound != nullptr;) {
        // An update may stop the stream, which moves it to the idle list.
        KSound* next = KObjectList<KSound>::next(sound);
        sound->updateStream();
        sound = next;
    }
}

// The length in seconds, known only while a decoder is open, which means for Ogg streams. Samples
// and callback streams give 0, as does a negative answer from the decoder.
double KSound::getTotalTime()
{
    if (!m_decoderOpen)
        return 0.0;
    double total = ov_time_total(m_decoder, -1);
    return total > 0 ? total : 0.0;
}

// --- Ogg memory reader ------------------------------------------------------

size_t KSound::readData(void* place, size_t size, size_t count)
{
    if (size == 0 || count == 0 || m_data == nullptr)
        return 0;
    int64_t left = int64_t(m_dataSize) - m_readPosition;
    if (left <= 0)
        return 0;
    uint64_t wanted = uint64_t(size) * uint64_t(count);
    // Dividing back shows whether the product overflowed; if so, everything that is left is
    // wanted.
    if (count != 0 && wanted / count != size)
        wanted = UINT64_MAX;
    size_t bytes = size_t(std::min<uint64_t>(wanted, uint64_t(left)));
    std::memcpy(place, m_data + m_readPosition, bytes);
    m_readPosition += int64_t(bytes);
    return bytes / size;
}

// Moves the read position and holds it within the data. In 1000 bytes, -200 from the end gives
// 800, and 300 on from 900 gives 1000. Only an unknown `whence` is refused.
int KSound::seekData(int64_t offset, int whence)
{
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = m_readPosition;
    else if (whence == SEEK_END)
        base = m_dataSize;
    else if (whence != SEEK_SET)
        return -1;
    // Kept within 0 and the size (an offset that would overflow counts as
    // out of range too).
    int64_t position;
    if (__builtin_add_overflow(base, offset, &position))
        position = offset < 0 ? 0 : int64_t(m_dataSize);
    m_readPosition = std::clamp<int64_t>(position, 0, m_dataSize);
    return 0;
}

// The decoder calls this when it is cleared. The data belongs to the KSound and stays, so only the
// position is reset.
int KSound::closeData()
{
    m_readPosition = 0;
    return 0;
}

long KSound::tellData()
{
    // The position never exceeds the 32-bit data size, so it fits a long on every platform.
    return long(m_readPosition);
}

// --- process-wide -----------------------------------------------------------

void KSound::shutdown()
{
    SoundGlobals& g = globals();
    if (!g.initialized)
        return;
    {
        std::lock_guard<std::mutex> pause(g.quitLock);
        // Changed under quitLock so that the thread cannot test the flag, miss the signal and then
        // sleep through its whole pause.
        g.quit.store(true);
    }
    g.quitSignal.notify_all();
    // Done without soundLock: the thread may be waiting for that lock in updateAllStreams, and
    // joining it while holding the lock would never end.
    delete g.thread; // waits for the stream thread
    g.thread = nullptr;
    g.quit.store(false);
    {
        KSysLockAutoRelease hold(g.soundLock);
        while (KSound* sound = g.playing.head()) {
            g.playing.remove(sound);
            g.idle.append(sound);
            // With this cleared, freeResources leaves the lists alone, so the walk over the idle
            // list below stays valid.
            sound->m_playing = false;
        }
        for (KSound* sound = g.idle.head(); sound != nullptr; sound = KObjectList<KSound>::next(sound))
            sound->freeResources();
    }
    {
        std::lock_guard<std::mutex> hold(g.decodeLock);
        std::free(g.decodeBuffer);
        g.decodeBuffer = nullptr;
        g.decodeCapacity = 0;
    }
    if (g.device != nullptr) {
        if (g.primaryCreated) {
            g.device->releasePrimaryBuffer();
            g.primaryCreated = false;
            logMessage("Sound: primary buffer released");
        }
        // The voices were deleted with their sounds above, so no buffer outlives the device that
        // made it.
        delete g.device;
        g.device = nullptr;
        logMessage("Sound: DirectSound released");
    }
    g.pausedAll = false;
    // The next start asks for the device again: sounds loaded after a
    // shutdown must not be refused for a device that was missing before it.
    g.deviceUnavailable = false;
    g.initialized = false;
}

platform::AudioDevice* KSound::outputDevice()
{
    return globals().device;
}

bool KSound::isInitialized()
{
    return globals().initialized;
}

bool KSound::isDeviceUnavailable()
{
    return globals().deviceUnavailable;
}

bool KSound::isPausedAll()
{
    return globals().pausedAll;
}

// Looks up the table over its full range to 100, unlike playback, which stops at entry 99.
int32_t KSound::volumeTable(int32_t volume)
{
    return globals().volumeTable[std::clamp(volume, 0, 100)];
}

int32_t KSound::decodeBufferCapacity()
{
    std::lock_guard<std::mutex> hold(globals().decodeLock);
    return globals().decodeCapacity;
}

int32_t KSound::playingListCount()
{
    KSysLockAutoRelease hold(globals().soundLock);
    return globals().playing.count();
}

int32_t KSound::idleListCount()
{
    KSysLockAutoRelease hold(globals().soundLock);
    return globals().idle.count();
}

// Compares addresses only and never reads through `sound`, so the pointer need not lead to a live
// object.
bool KSound::isInPlayingList(const KSound* sound)
{
    KSysLockAutoRelease hold(globals().soundLock);
    for (KSound* s = globals().playing.head(); s != nullptr; s = KObjectList<KSound>::next(s))
        if (s == sound)
            return true;
    return false;
}

// The buffer still belongs to the sound: unloading, or making the voice again, deletes it. Null
// for an index out of range or a voice not made.
platform::AudioBuffer* KSound::getVoiceBuffer(int32_t voice) const
{
    return voice >= 0 && voice < kMaxVoices ? m_voices[voice] : nullptr;
}

bool KSound::isVoiceDuplicated(int32_t voice) const
{
    return voice >= 0 && voice < kMaxVoices && m_duplicated[voice];
}
