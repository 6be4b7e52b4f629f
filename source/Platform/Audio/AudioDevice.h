#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The sound output: a software mixer with the calls the engine's sound code
// makes of a sound card. A device owns one output stream (44100 Hz, 2
// channels, 16-bit); buffers hold their own PCM and are mixed into it while
// they play.
//
// Results are 32-bit codes: 0 for success, a negative code for a failure (the
// engine logs them as "0x%X").
//
// Threads: every operation of the device and of its buffers is safe from any
// thread. The real output runs the mixer on SDL's audio thread; a device with
// the manual clock mixes only when advance() is called.

constexpr int32_t kAudioOk = 0;
constexpr int32_t kAudioErrorFailed = int32_t(0x80004005);
constexpr int32_t kAudioErrorInvalidParam = int32_t(0x80070057);
constexpr int32_t kAudioErrorOutOfMemory = int32_t(0x8007000E);
// The buffer's memory was taken away (see AudioDevice::loseBuffers); play and
// lock fail with it until the buffer is restored or made again.
constexpr int32_t kAudioErrorBufferLost = int32_t(0x88780096);
// No output device could be opened.
constexpr int32_t kAudioErrorNoDriver = int32_t(0x88780078);

// Status bits of AudioBuffer::getStatus.
constexpr uint32_t kAudioStatusPlaying = 0x1;
constexpr uint32_t kAudioStatusBufferLost = 0x2;
constexpr uint32_t kAudioStatusLooping = 0x4;

// Attenuation and pan are hundredths of a decibel.
constexpr int32_t kAudioVolumeMin = -10000; // silence
constexpr int32_t kAudioVolumeMax = 0;
constexpr int32_t kAudioPanLeft = -10000;
constexpr int32_t kAudioPanCenter = 0;
constexpr int32_t kAudioPanRight = 10000;

// The mixer's output format.
constexpr uint32_t kAudioOutputRate = 44100;
constexpr uint32_t kAudioOutputChannels = 2;

// PCM layout of a buffer: 8-bit unsigned or 16-bit signed little-endian
// samples, one or two interleaved channels.
struct AudioFormat {
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;

    uint32_t blockAlign() const { return uint32_t(channels) * bitsPerSample / 8; }
    uint32_t bytesPerSecond() const { return sampleRate * blockAlign(); }
};

// Where the device's time comes from.
enum class AudioClock {
    Device, // SDL audio (the "dummy" driver in a headless run)
    Manual, // no output; time moves only through AudioDevice::advance
};

// The calls whose failure a test can force (injectAudioFailure).
enum class AudioCall {
    CreateDevice,
    SetCooperativeLevel,
    CreatePrimary,
    SetPrimaryFormat,
    PlayPrimary,
    CreateBuffer,
    DuplicateBuffer,
    Lock,
    Play,
    Count
};

class AudioDevice;
struct AudioBufferState;

// A buffer of PCM owned by the caller (delete it to release it; the device
// must outlive it). Duplicates share the PCM with their original but play,
// loop, stop and set volume and pan on their own.
class AudioBuffer {
public:
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Starts playing from the play position; looping plays on from the start
    // at the end, otherwise the buffer stops at its end (and its play
    // position goes back to 0).
    int32_t play(bool looping);
    // Stops where it is; the play position stays.
    int32_t stop();
    int32_t getStatus(uint32_t* status);
    // Byte offsets. The write position is where the caller may safely write:
    // a little ahead of the play position (10 ms), wrapping at the end.
    int32_t getCurrentPosition(uint32_t* play, uint32_t* write);
    // Moves the play position (bytes, rounded down to a whole frame; past the
    // end counts as 0).
    int32_t setCurrentPosition(uint32_t position);
    // Attenuation in hundredths of a decibel, kAudioVolumeMin..kAudioVolumeMax.
    int32_t setVolume(int32_t volume);
    int32_t getVolume(int32_t* volume);
    // kAudioPanLeft..kAudioPanRight: a positive pan attenuates the left
    // channel by that much, a negative one the right channel.
    int32_t setPan(int32_t pan);
    int32_t getPan(int32_t* pan);
    // Gives the caller the bytes from offset (wrapping at the end): the first
    // part in (part1, bytes1), the wrapped rest in (part2, bytes2). The
    // pointers reach the buffer's own memory until unlock; the caller writes
    // only where the mixer is not reading (the part it has played).
    int32_t lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2);
    int32_t unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    // Gives a lost buffer its memory back (the contents are then undefined).
    int32_t restore();

    uint32_t size() const { return m_size; }
    const AudioFormat& format() const { return m_format; }

private:
    friend class AudioDevice;
    AudioBuffer(AudioDevice* device, const AudioFormat& format, uint32_t size,
                std::shared_ptr<std::vector<uint8_t>> data);

    AudioDevice* m_device;
    AudioFormat m_format;
    uint32_t m_size;
    std::shared_ptr<std::vector<uint8_t>> m_data;
    std::unique_ptr<AudioBufferState> m_state; // guarded by the device's lock
};

// The output device. Made by createAudioDevice; owned by the caller, who
// deletes it after every buffer it made.
class AudioDevice {
public:
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Kept for the calling convention of a sound card; nothing to arrange here.
    int32_t setCooperativeLevel();
    // The primary buffer: the output stream. Its format must be PCM (the
    // mixer always outputs 44100 Hz, 2 channels, 16 bits and converts);
    // playing it starts the output.
    int32_t createPrimaryBuffer();
    int32_t setPrimaryFormat(const AudioFormat& format);
    int32_t playPrimary();
    void releasePrimaryBuffer();

    // A new silent buffer of `size` bytes (0 allowed) in `format` (1 or 2
    // channels, 8 or 16 bits, 1000..192000 Hz).
    int32_t createBuffer(const AudioFormat& format, uint32_t size, AudioBuffer** buffer);
    // A buffer sharing the original's PCM, stopped, at position 0, with the
    // original's volume and pan.
    int32_t duplicateBuffer(AudioBuffer* original, AudioBuffer** buffer);

    AudioClock clock() const { return m_clock; }

    // Manual clock: mixes `frames` output frames (44100 per second) and moves
    // every playing buffer on by that time. The mixed frames (interleaved
    // left, right) go to `out` when it is not null. Ignored by a device on
    // the real clock.
    void advance(uint32_t frames, int16_t* out = nullptr);
    void advanceMilliseconds(uint32_t milliseconds, std::vector<int16_t>* out = nullptr);
    // Output frames mixed so far.
    uint64_t framesMixed() const;

    // Fault hook: every buffer loses its memory, as when another program takes
    // the sound card: playing buffers stop, and play and lock fail with
    // kAudioErrorBufferLost until restore() or until the buffer is made
    // again.
    void loseBuffers();

    // The number of live buffers and of playing ones (for tests).
    int32_t bufferCount() const;
    int32_t playingCount() const;

    // The mixer itself: adds every playing buffer into `frames` interleaved
    // stereo frames and moves them on. Used by the output thread and by
    // advance; the benchmark calls it directly.
    void mix(int16_t* out, uint32_t frames);

private:
    friend class AudioBuffer;
    friend int32_t createAudioDevice(AudioDevice** device);
    explicit AudioDevice(AudioClock clock);
    int32_t openOutput();
    void mixLocked(int16_t* out, uint32_t frames);

    AudioClock m_clock;
    mutable std::mutex m_lock;
    std::vector<AudioBuffer*> m_buffers;
    std::vector<int32_t> m_accumulator;
    uint64_t m_framesMixed = 0;
    bool m_primaryCreated = false;
    bool m_outputStarted = false;
    uint32_t m_outputId = 0; // SDL's device id, 0 when none
};

// Opens the output on the clock chosen by setAudioClock (the real one unless
// set). Returns kAudioOk with the new device, or a failure code (for example
// kAudioErrorNoDriver when SDL can open no audio output) and null.
int32_t createAudioDevice(AudioDevice** device);

// The clock of the devices made from now on. Tests choose AudioClock::Manual.
void setAudioClock(AudioClock clock);
AudioClock audioClock();

// Fault hook for tests: after `skip` more calls of that kind succeed, the
// next `count` fail with `code`. clearAudioFailures forgets every pending one.
void injectAudioFailure(AudioCall call, int32_t code, int32_t count = 1, int32_t skip = 0);
void clearAudioFailures();

// The attenuation (hundredths of a decibel) as a linear gain in 1/65536
// steps: 0 at kAudioVolumeMin and below, 65536 at 0.
int32_t audioGainOf(int32_t hundredthsOfDecibel);

} // namespace platform
