/*
 * Mixes PCM buffers in software into one 16-bit stereo stream, which SDL pulls through a callback
 * or a caller pulls by advancing a manual clock. The device lists its buffers, and each mixing
 * pass adds the playing ones into a 32-bit accumulator before cutting the sum to 16 bits. One
 * mutex per device guards that list and the play state of its buffers. A separate global mutex
 * guards the clock choice and the forced failures. On the SDL clock nothing is heard until the
 * primary buffer has been created and played.
 */
#include "Platform/Audio/AudioDevice.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace platform {

// The part of a buffer that changes during play. Callers and the mixer both touch it, so it is
// read and written under the device's lock.
struct AudioBufferState {
    bool playing = false;
    bool looping = false;
    bool lost = false;
    // The play position in frames, 32.32 fixed point.
    uint64_t position = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    // Derived from volume and pan by updateGains, which must run after either changes. 65536 is
    // full level, matching volume 0 and pan 0.
    int32_t gainLeft = 65536;
    int32_t gainRight = 65536;
};

namespace {

// Shared by all devices. It is released before a device's lock is taken, so the two are never held
// together.
std::mutex settingsLock;
AudioClock chosenClock = AudioClock::Device;
struct Failure {
    int32_t code = 0;
    int32_t count = 0;
    int32_t skip = 0;
};
// One slot for each kind of call; a new injection replaces the one still pending there.
std::array<Failure, size_t(AudioCall::Count)> failures;

// The code to fail the call with, or kAudioOk.
int32_t takeFailure(AudioCall call)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    Failure& failure = failures[size_t(call)];
    if (failure.count <= 0)
        return kAudioOk;
    // Skips are used up before failures: skip 1 with count 2 gives a success, two failures, then
    // successes again.
    if (failure.skip > 0) {
        --failure.skip;
        return kAudioOk;
    }
    --failure.count;
    return failure.code;
}

// Admits just the layouts that pickMixer tells apart. The lower rate limit also keeps the mixer's
// step above 0, and mixVoice divides by that step.
bool validFormat(const AudioFormat& format)
{
    return (format.channels == 1 || format.channels == 2) &&
           (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.sampleRate >= 1000 &&
           format.sampleRate <= 192000;
}

// Pan only ever lowers one side. Volume -1000 with pan 2000 gives -3000 on the left and -1000 on
// the right, which are gains of 2072 and 20724.
void updateGains(AudioBufferState& state)
{
    state.gainLeft = audioGainOf(state.volume - std::max(state.pan, 0));
    state.gainRight = audioGainOf(state.volume + std::min(state.pan, 0));
}

// Brings both sample sizes to the 16-bit range: an 8-bit 128 becomes 0 and 255 becomes 32512.
// 16-bit samples are put together from bytes, so neither alignment nor the host's byte order
// matters.
template <int Bits>
inline int32_t readSample(const uint8_t* p)
{
    if constexpr (Bits == 8)
        return (int32_t(p[0]) - 128) * 256;
    else
        return int32_t(int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8));
}

// Adds frames of one buffer into the accumulator, starting at its position,
// and moves the position on. Returns false when a buffer that does not loop
// has reached its end (it then stops).
template <int Bits, int Channels, bool Resample>
bool mixVoice(const uint8_t* data, uint32_t frames, AudioBufferState& state, uint64_t step, int32_t* out,
              uint32_t count)
{
    constexpr uint32_t kFrameBytes = uint32_t(Bits / 8 * Channels);
    // With one channel the offset is 0, so the same sample is read for left and right.
    constexpr uint32_t kSecondChannel = Channels == 2 ? uint32_t(Bits / 8) : 0;
    const uint64_t end = uint64_t(frames) << 32;
    const int64_t gainLeft = state.gainLeft;
    const int64_t gainRight = state.gainRight;
    uint64_t position = state.position;
    while (count > 0) {
        if (position >= end) {
            if (!state.looping)
                return false;
            // The remainder keeps the fraction of a frame, so a loop does not drift. It needs at
            // least one frame; mixLocked leaves out empty buffers.
            position %= end;
        }
        // Frames until the end of the buffer, so the inner loop needs no checks.
        uint64_t left = (end - position + step - 1) / step;
        // left is rounded up, as the last step may start just before the end: with 2.5 frames to
        // go and a step of 1 frame, 3 outputs can still be read.
        uint32_t run = uint32_t(std::min<uint64_t>(left, count));
        for (uint32_t i = 0; i < run; ++i) {
            uint32_t frame = uint32_t(position >> 32);
            const uint8_t* p = data + size_t(frame) * kFrameBytes;
            int32_t l = readSample<Bits>(p);
            int32_t r = readSample<Bits>(p + kSecondChannel);
            if constexpr (Resample) {
                // The last frame blends into the first one when looping, and otherwise into
                // itself, so nothing is read past the data.
                uint32_t nextFrame = frame + 1 < frames ? frame + 1 : (state.looping ? 0 : frame);
                const uint8_t* q = data + size_t(nextFrame) * kFrameBytes;
                // The upper 16 bits of the fraction. At position 2.25 this is 16384, so samples of
                // 1000 and 2000 give 1250. The product needs 64 bits.
                int64_t fraction = int64_t((position >> 16) & 0xFFFF);
                l += int32_t(((readSample<Bits>(q) - l) * fraction) >> 16);
                r += int32_t(((readSample<Bits>(q + kSecondChannel) - r) * fraction) >> 16);
            }
            out[0] += int32_t((l * gainLeft) >> 16);
            out[1] += int32_t((r * gainRight) >> 16);
            out += 2;
            position += step;
        }
        count -= run;
    }
    state.position = position;
    // A buffer that ends exactly with this request stops now and not on the next pass. A looping
    // one may keep a position at or past its end until the next pass wraps it.
    if (position >= end && !state.looping)
        return false;
    return true;
}

using MixFunction = bool (*)(const uint8_t*, uint32_t, AudioBufferState&, uint64_t, int32_t*, uint32_t);

// Picks the loop once per buffer, which keeps format tests out of the per-frame work. Anything but
// 16 bits is taken as 8 and anything but 2 channels as 1, so it relies on validFormat.
MixFunction pickMixer(const AudioFormat& format, bool resample)
{
    if (format.bitsPerSample == 16) {
        if (format.channels == 2)
            return resample ? mixVoice<16, 2, true> : mixVoice<16, 2, false>;
        return resample ? mixVoice<16, 1, true> : mixVoice<16, 1, false>;
    }
    if (format.channels == 2)
        return resample ? mixVoice<8, 2, true> : mixVoice<8, 2, false>;
    return resample ? mixVoice<8, 1, true> : mixVoice<8, 1, false>;
}

void outputCallback(void* device, Uint8* stream, int length)
{
    // SDL gives the length in bytes, and an output frame takes 4: 4096 bytes are 1024 frames.
    static_cast<AudioDevice*>(device)->mix(reinterpret_cast<int16_t*>(stream),
                                           uint32_t(length) / (2 * kAudioOutputChannels));
}

} // namespace

// 2000 hundredths are 20 dB, a factor of ten in amplitude, so -2000 gives 6554. Sums of volume and
// pan below the minimum become silence.
int32_t audioGainOf(int32_t hundredthsOfDecibel)
{
    if (hundredthsOfDecibel <= kAudioVolumeMin)
        return 0;
    if (hundredthsOfDecibel >= 0)
        return 65536;
    return int32_t(std::lround(65536.0 * std::pow(10.0, double(hundredthsOfDecibel) / 2000.0)));
}

void setAudioClock(AudioClock clock)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    chosenClock = clock;
}

AudioClock audioClock()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return chosenClock;
}

void injectAudioFailure(AudioCall call, int32_t code, int32_t count, int32_t skip)
{
    // Count is the size of the table, not a call, so its index would lie past the end.
    if (call >= AudioCall::Count)
        return;
    std::lock_guard<std::mutex> hold(settingsLock);
    failures[size_t(call)] = Failure{code, count, skip};
}

void clearAudioFailures()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    failures.fill(Failure{});
}

int32_t createAudioDevice(AudioDevice** device)
{
    if (device == nullptr)
        return kAudioErrorInvalidParam;
    *device = nullptr;
    if (int32_t failure = takeFailure(AudioCall::CreateDevice))
        return failure;
    auto* made = new AudioDevice(audioClock());
    // On failure openOutput has already given back SDL's audio subsystem and left m_outputId at 0,
    // so the destructor does not release it twice.
    if (int32_t result = made->openOutput()) {
        delete made;
        return result;
    }
    *device = made;
    return kAudioOk;
}

// --- device -----------------------------------------------------------------

AudioDevice::AudioDevice(AudioClock clock) : m_clock(clock) {}

AudioDevice::~AudioDevice()
{
    // Closing comes first: once it returns, the callback no longer runs and cannot reach members
    // that are being destroyed. The quit pairs with the init in openOutput.
    if (m_outputId != 0) {
        SDL_CloseAudioDevice(m_outputId);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

int32_t AudioDevice::openOutput()
{
    // m_outputId stays 0, which the other methods take as "no SDL output".
    if (m_clock == AudioClock::Manual)
        return kAudioOk;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return kAudioErrorNoDriver;
    SDL_AudioSpec wanted{};
    wanted.freq = int(kAudioOutputRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(kAudioOutputChannels);
    wanted.samples = 1024;
    wanted.callback = outputCallback;
    // The callback keeps this pointer, so the device must stay at its address while the output is
    // open. SDL opens it paused; playPrimary starts it.
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the card's own format.
    m_outputId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (m_outputId == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kAudioErrorNoDriver;
    }
    return kAudioOk;
}

int32_t AudioDevice::setCooperativeLevel()
{
    return takeFailure(AudioCall::SetCooperativeLevel);
}

int32_t AudioDevice::createPrimaryBuffer()
{
    if (int32_t failure = takeFailure(AudioCall::CreatePrimary))
        return failure;
    m_primaryCreated = true;
    return kAudioOk;
}

int32_t AudioDevice::setPrimaryFormat(const AudioFormat& format)
{
    if (int32_t failure = takeFailure(AudioCall::SetPrimaryFormat))
        return failure;
    // The format is checked but not stored, since the output format is fixed.
    if (!m_primaryCreated || !validFormat(format))
        return kAudioErrorInvalidParam;
    return kAudioOk;
}

int32_t AudioDevice::playPrimary()
{
    if (int32_t failure = takeFailure(AudioCall::PlayPrimary))
        return failure;
    if (!m_primaryCreated)
        return kAudioErrorInvalidParam;
    if (m_outputId != 0 && !m_outputStarted)
        SDL_PauseAudioDevice(m_outputId, 0);
    m_outputStarted = true;
    return kAudioOk;
}

void AudioDevice::releasePrimaryBuffer()
{
    // Pausing stops time for the buffers but leaves them marked as playing. After a new create and
    // play of the primary buffer they go on from where they were.
    if (m_outputId != 0 && m_outputStarted)
        SDL_PauseAudioDevice(m_outputId, 1);
    m_outputStarted = false;
    m_primaryCreated = false;
}

int32_t AudioDevice::createBuffer(const AudioFormat& format, uint32_t size, AudioBuffer** buffer)
{
    if (buffer == nullptr)
        return kAudioErrorInvalidParam;
    *buffer = nullptr;
    if (int32_t failure = takeFailure(AudioCall::CreateBuffer))
        return failure;
    if (!validFormat(format))
        return kAudioErrorInvalidParam;
    std::shared_ptr<std::vector<uint8_t>> data;
    try {
        // Silence is the middle of the range: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit
        // ones.
        data = std::make_shared<std::vector<uint8_t>>(size, uint8_t(format.bitsPerSample == 8 ? 0x80 : 0));
    } catch (const std::bad_alloc&) {
        return kAudioErrorOutOfMemory;
    }
    auto* made = new AudioBuffer(this, format, size, std::move(data));
    // The mixer may be walking the list on SDL's thread, and push_back can move its storage.
    std::lock_guard<std::mutex> hold(m_lock);
    m_buffers.push_back(made);
    *buffer = made;
    return kAudioOk;
}

int32_t AudioDevice::duplicateBuffer(AudioBuffer* original, AudioBuffer** buffer)
{
    if (buffer == nullptr || original == nullptr || original->m_device != this)
        return kAudioErrorInvalidParam;
    *buffer = nullptr;
    if (int32_t failure = takeFailure(AudioCall::DuplicateBuffer))
        return failure;
    // Passing m_data on shares the samples, so bytes written through either buffer are heard in
    // both. Playing, looping and position start from their defaults.
    auto* made = new AudioBuffer(this, original->m_format, original->m_size, original->m_data);
    std::lock_guard<std::mutex> hold(m_lock);
    made->m_state->volume = original->m_state->volume;
    made->m_state->pan = original->m_state->pan;
    made->m_state->lost = original->m_state->lost;
    updateGains(*made->m_state);
    m_buffers.push_back(made);
    *buffer = made;
    return kAudioOk;
}

void AudioDevice::advance(uint32_t frames, int16_t* out)
{
    if (m_clock != AudioClock::Manual)
        return;
    std::vector<int16_t> scratch;
    // mix writes each output sample, so it needs a real target even when the caller wants only
    // time to pass.
    if (out == nullptr) {
        scratch.resize(size_t(frames) * kAudioOutputChannels);
        out = scratch.data();
    }
    mix(out, frames);
}

void AudioDevice::advanceMilliseconds(uint32_t milliseconds, std::vector<int16_t>* out)
{
    // Rounded down to whole frames: 10 ms are 441, but 1 ms is 44, so many short calls cover
    // slightly less than one long call. The product is made in 64 bits to avoid overflow.
    uint32_t frames = uint32_t(uint64_t(milliseconds) * kAudioOutputRate / 1000);
    std::vector<int16_t> scratch;
    std::vector<int16_t>& target = out ? *out : scratch;
    target.assign(size_t(frames) * kAudioOutputChannels, 0);
    advance(frames, target.data());
}

uint64_t AudioDevice::framesMixed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_framesMixed;
}

void AudioDevice::loseBuffers()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (AudioBuffer* buffer : m_buffers) {
        // The position, volume and pan stay, so a buffer that is restored and played goes on from
        // the same place.
        buffer->m_state->lost = true;
        buffer->m_state->playing = false;
    }
}

int32_t AudioDevice::bufferCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return int32_t(m_buffers.size());
}

int32_t AudioDevice::playingCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    int32_t count = 0;
    for (AudioBuffer* buffer : m_buffers)
        count += buffer->m_state->playing ? 1 : 0;
    return count;
}

void AudioDevice::mix(int16_t* out, uint32_t frames)
{
    std::lock_guard<std::mutex> hold(m_lock);
    mixLocked(out, frames);
}

// Needs m_lock held by the caller, since it changes the accumulator, the play states and the frame
// count.
void AudioDevice::mixLocked(int16_t* out, uint32_t frames)
{
    m_accumulator.assign(size_t(frames) * kAudioOutputChannels, 0);
    for (AudioBuffer* buffer : m_buffers) {
        AudioBufferState& state = *buffer->m_state;
        if (!state.playing || state.lost)
            continue;
        const AudioFormat& format = buffer->m_format;
        uint32_t bufferFrames = buffer->m_size / format.blockAlign();
        // Less than one whole frame of data. Stopping here keeps mixVoice from taking a remainder
        // by 0.
        if (bufferFrames == 0) {
            state.playing = false;
            state.position = 0;
            continue;
        }
        // Source frames per output frame in 32.32 fixed point: 22050 Hz gives one half. At 44100
        // Hz it is exactly one, so positions stay on whole frames and no blending is needed.
        uint64_t step = (uint64_t(format.sampleRate) << 32) / kAudioOutputRate;
        bool resample = format.sampleRate != kAudioOutputRate;
        MixFunction mixer = pickMixer(format, resample);
        if (!mixer(buffer->m_data->data(), bufferFrames, state, step, m_accumulator.data(), frames)) {
            // A buffer that does not loop stops at its end and rewinds.
            state.playing = false;
            state.position = 0;
        }
    }
    // Clamped only after all buffers are added: 30000 + 10000 - 15000 comes out as 25000, which
    // clamping at each addition would spoil.
    for (size_t i = 0; i < m_accumulator.size(); ++i)
        out[i] = int16_t(std::clamp(m_accumulator[i], -32768, 32767));
    m_framesMixed += frames;
}

// --- buffers ----------------------------------------------------------------

AudioBuffer::AudioBuffer(AudioDevice* device, const AudioFormat& format, uint32_t size,
                         std::shared_ptr<std::vector<uint8_t>> data)
    : m_device(device), m_format(format), m_size(size), m_data(std::move(data)),
      m_state(std::make_unique<AudioBufferState>())
{
}

AudioBuffer::~AudioBuffer()
{
    // Waits for a mixing pass under way, so the mixer never holds a buffer that is being
    // destroyed.
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    auto& list = m_device->m_buffers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int32_t AudioBuffer::play(bool looping)
{
    if (int32_t failure = takeFailure(AudioCall::Play))
        return failure;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    if (m_state->lost)
        return kAudioErrorBufferLost;
    // The position is not touched, so play after stop resumes. On a buffer already playing, only
    // the looping choice changes.
    m_state->playing = true;
    m_state->looping = looping;
    return kAudioOk;
}

int32_t AudioBuffer::stop()
{
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    m_state->playing = false;
    return kAudioOk;
}

int32_t AudioBuffer::getStatus(uint32_t* status)
{
    if (status == nullptr)
        return kAudioErrorInvalidParam;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    uint32_t bits = 0;
    if (m_state->lost)
        bits |= kAudioStatusBufferLost;
    if (m_state->playing) {
        bits |= kAudioStatusPlaying;
        // Looping is reported only together with playing; a stopped buffer keeps the flag without
        // showing it.
        if (m_state->looping)
            bits |= kAudioStatusLooping;
    }
    *status = bits;
    return kAudioOk;
}

int32_t AudioBuffer::getCurrentPosition(uint32_t* play, uint32_t* write)
{
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    uint32_t align = m_format.blockAlign();
    uint32_t frames = m_size / align;
    uint32_t frame = uint32_t(m_state->position >> 32);
    // A looping buffer can stand at or past its end between passes; it is reported as being at 0.
    if (frames == 0 || frame >= frames)
        frame = 0;
    uint32_t playByte = frame * align;
    if (play)
        *play = playByte;
    if (write) {
        // 10 ms rounded up to whole frames: 441 frames, or 1764 bytes, for 16-bit stereo at 44100
        // Hz. From byte 9000 of 10000 the write position wraps to 764.
        uint32_t lead = (m_format.sampleRate + 99) / 100 * align;
        *write = m_size == 0 ? 0 : uint32_t((uint64_t(playByte) + lead) % m_size);
    }
    return kAudioOk;
}

int32_t AudioBuffer::setCurrentPosition(uint32_t position)
{
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    // With 4-byte frames, byte 7 falls in frame 1. The product below is made in 64 bits.
    uint32_t frame = position / m_format.blockAlign();
    if (uint64_t(frame) * m_format.blockAlign() >= m_size)
        frame = 0;
    m_state->position = uint64_t(frame) << 32;
    return kAudioOk;
}

int32_t AudioBuffer::setVolume(int32_t volume)
{
    if (volume < kAudioVolumeMin || volume > kAudioVolumeMax)
        return kAudioErrorInvalidParam;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    m_state->volume = volume;
    updateGains(*m_state);
    return kAudioOk;
}

int32_t AudioBuffer::getVolume(int32_t* volume)
{
    if (volume == nullptr)
        return kAudioErrorInvalidParam;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    *volume = m_state->volume;
    return kAudioOk;
}

int32_t AudioBuffer::setPan(int32_t pan)
{
    if (pan < kAudioPanLeft || pan > kAudioPanRight)
        return kAudioErrorInvalidParam;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    m_state->pan = pan;
    updateGains(*m_state);
    return kAudioOk;
}

int32_t AudioBuffer::getPan(int32_t* pan)
{
    if (pan == nullptr)
        return kAudioErrorInvalidParam;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    *pan = m_state->pan;
    return kAudioOk;
}

int32_t AudioBuffer::lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                          uint32_t* bytes2)
{
    if (part1 == nullptr || bytes1 == nullptr)
        return kAudioErrorInvalidParam;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2)
        *part2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    if (int32_t failure = takeFailure(AudioCall::Lock))
        return failure;
    // An empty buffer accepts only offset 0 with 0 bytes. Since bytes cannot exceed the size, the
    // range wraps at most once.
    if (bytes > m_size || (m_size > 0 && offset >= m_size) || (m_size == 0 && offset > 0))
        return kAudioErrorInvalidParam;
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    if (m_state->lost)
        return kAudioErrorBufferLost;
    uint8_t* base = m_data->data();
    // With size 1000, offset 900 and 300 bytes, the first part is 100 bytes at 900 and the second
    // 200 bytes from the start.
    uint32_t first = std::min(bytes, m_size - offset);
    *part1 = base + offset;
    *bytes1 = first;
    if (first < bytes) {
        if (part2 == nullptr || bytes2 == nullptr)
            return kAudioErrorInvalidParam;
        *part2 = base;
        *bytes2 = bytes - first;
    }
    return kAudioOk;
}

int32_t AudioBuffer::unlock(void*, uint32_t, void*, uint32_t)
{
    // Nothing has to be copied back: lock gave out pointers to the PCM itself.
    return kAudioOk;
}

int32_t AudioBuffer::restore()
{
    std::lock_guard<std::mutex> hold(m_device->m_lock);
    // Playback does not resume by itself, as loseBuffers cleared the playing flag. Duplicates
    // carry their own lost flag and are restored one by one.
    m_state->lost = false;
    return kAudioOk;
}

} // namespace platform
