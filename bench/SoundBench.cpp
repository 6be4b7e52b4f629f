// Sound: decoding a 3-minute stereo Ogg Vorbis file whole (our sample load
// against bare libvorbisfile on the same bytes), and the mixer's cost per voice
// with 1 and 32 voices playing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Sound/KSound.h"
#include "Platform/Audio/AudioDevice.h"

#include <vorbis/vorbisfile.h>

namespace {

// The 3-minute file, made once by sox and oggenc in a temporary folder.
struct LongOgg {
    std::filesystem::path folder;
    std::string path;
    std::string bytes;
    // Stays false when either tool fails or the encoded file comes out empty; both load benchmarks
    // test it and skip with an error instead of timing nothing.
    bool ready = false;

    LongOgg()
    {
        // The random suffix keeps two runs at the same time from writing into, or deleting, each
        // other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("hobench-sound-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder);
        std::string wav = (folder / "long.wav").string();
        path = (folder / "long.ogg").string();
        // The && runs oggenc only after sox has succeeded, so the one exit status tested below
        // covers both tools.
        std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 180 sine 220 sine 330 >/dev/null 2>&1 && " +
                           "oggenc -Q -o '" + path + "' '" + wav + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        std::ifstream in(path, std::ios::binary);
        // The whole file is held in memory, so the timed loops read no disk and both decoders
        // start from the same bytes.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ready = !bytes.empty();
    }
    ~LongOgg()
    {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Built on the first call, so the tools run only if a load benchmark does; destroyed at program
// exit, which removes the folder.
LongOgg& longOgg()
{
    static LongOgg file;
    return file;
}

KSound& benchSound()
{
    // Made once and never deleted, so no KSound destructor runs during static destruction. The
    // clock is set before the object is constructed.
    static KSound* sound = [] {
        platform::setAudioClock(platform::AudioClock::Manual);
        return new KSound;
    }();
    return *sound;
}

void BM_LoadOgg3MinutesWhole(benchmark::State& state)
{
    LongOgg& file = longOgg();
    if (!file.ready) {
        state.SkipWithError("sox or oggenc missing");
        return;
    }
    KSound& sound = benchSound();
    for (auto _ : state) {
        bool loaded = sound.loadSampleData(file.bytes.data(), int32_t(file.bytes.size()), KSound::kKindOgg, 100,
                                           false, 1);
        benchmark::DoNotOptimize(loaded);
        if (!loaded)
            state.SkipWithError("load failed");
    }
    // Throughput counts compressed Ogg bytes, not decoded samples, here and in the peer, so the
    // two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}
BENCHMARK(BM_LoadOgg3MinutesWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The peer: libvorbisfile in this process, reading the same bytes from memory
// and decoding them whole into a block of its own sized from the stream's
// length (16-bit little-endian samples, as our load asks for).
struct MemoryOgg {
    const std::string* bytes;
    // Never passes bytes->size(): reads are clamped and seeks outside the range refused. The
    // unsigned subtraction in readMemoryOgg relies on this.
    std::size_t position;
};

std::size_t readMemoryOgg(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* file = static_cast<MemoryOgg*>(source);
    const std::size_t wanted = size * count;
    const std::size_t taken = std::min(wanted, file->bytes->size() - file->position);
    std::memcpy(out, file->bytes->data() + file->position, taken);
    file->position += taken;
    // Counts whole items, as fread does; 0 at the end of the bytes tells the library that the
    // stream is over. The test avoids dividing by a zero item size.
    return size != 0 ? taken / size : 0;
}

int seekMemoryOgg(void* source, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<MemoryOgg*>(source);
    const ogg_int64_t size = ogg_int64_t(file->bytes->size());
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(file->position) : size;
    // An offset equal to the size is allowed, because libvorbisfile seeks to the end to learn the
    // stream's length.
    if (base + offset < 0 || base + offset > size)
        return -1;
    file->position = std::size_t(base + offset);
    return 0;
}

long tellMemoryOgg(void* source)
{
    return long(static_cast<MemoryOgg*>(source)->position);
}

void BM_LoadOgg3MinutesWhole_Libvorbisfile(benchmark::State& state)
{
    LongOgg& file = longOgg();
    if (!file.ready) {
        state.SkipWithError("sox or oggenc missing");
        return;
    }
    // The order is read, seek, close, tell. Close is null because the bytes belong to LongOgg and
    // must survive for the next iteration.
    const ov_callbacks callbacks = {readMemoryOgg, seekMemoryOgg, nullptr, tellMemoryOgg};
    for (auto _ : state) {
        MemoryOgg source{&file.bytes, 0};
        OggVorbis_File decoder;
        if (ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("libvorbisfile refused the file");
            return;
        }
        const vorbis_info* info = ov_info(&decoder, -1);
        // ov_pcm_total counts samples per channel, hence the factors for channels and two bytes
        // each: 180 s at 44100 Hz is 7,938,000 * 2 * 2 = 31,752,000 bytes.
        const std::size_t size = std::size_t(ov_pcm_total(&decoder, -1)) * std::size_t(info->channels) * 2;
        // Plain new leaves the block uninitialised; make_unique would add zeroing it to the
        // measured time.
        std::unique_ptr<char[]> pcm(new char[size]);
        std::size_t used = 0;
        int bitstream = 0;
        while (used < size) {
            // One call may return far less than asked for, so the loop advances by what came back.
            // The arguments 0, 2, 1 mean little-endian, two bytes, signed.
            const long read = ov_read(&decoder, pcm.get() + used, int(std::min<std::size_t>(size - used, 32768)), 0,
                                      2, 1, &bitstream);
            // Zero is the end of the stream and a negative value an error; either leaves used
            // short of size, which is reported after the clean-up.
            if (read <= 0)
                break;
            used += std::size_t(read);
        }
        ov_clear(&decoder);
        benchmark::DoNotOptimize(pcm.get());
        if (used != size)
            state.SkipWithError("decode ended early");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}
BENCHMARK(BM_LoadOgg3MinutesWhole_Libvorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Mixing 1024 output frames (23 ms) with N looping 16-bit voices: stereo
// 44100 Hz (no conversion) or mono 22050 Hz (resampled).
void mixVoices(benchmark::State& state, const platform::AudioFormat& format)
{
    platform::setAudioClock(platform::AudioClock::Manual);
    platform::AudioDevice* made = nullptr;
    if (platform::createAudioDevice(&made) != platform::kAudioOk) {
        state.SkipWithError("no device");
        return;
    }
    std::unique_ptr<platform::AudioDevice> device(made);
    // Also divides the time in ns_per_voice: 1000 blocks with 32 voices in 0.032 s give 1000 ns.
    const int voices = int(state.range(0));
    std::vector<std::unique_ptr<platform::AudioBuffer>> buffers;
    for (int i = 0; i < voices; ++i) {
        platform::AudioBuffer* buffer = nullptr;
        device->createBuffer(format, format.bytesPerSecond(), &buffer);
        void* p1 = nullptr;
        uint32_t n1 = 0;
        buffer->lock(0, buffer->size(), &p1, &n1, nullptr, nullptr);
        auto* samples = static_cast<int16_t*>(p1);
        // The mask keeps samples within 0 to 8191, and the voice number shifts the pattern so that
        // voices differ: for voice 0, sample 222 is 8214 & 0x1FFF = 22.
        for (uint32_t s = 0; s < n1 / 2; ++s)
            samples[s] = int16_t((s * 37 + uint32_t(i) * 101) & 0x1FFF);
        buffer->unlock(p1, n1, nullptr, 0);
        buffer->setVolume(-600);
        // Cycles through -300, 0 and 300, so with 32 voices all three pan settings are mixed.
        buffer->setPan((i % 3 - 1) * 300);
        buffer->setCurrentPosition(uint32_t(i) * 1000 * format.blockAlign());
        buffer->play(true);
        buffers.emplace_back(buffer);
    }
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        device->mix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    // Nanoseconds of mixing per voice per 1024-frame block.
    state.counters["ns_per_voice"] = benchmark::Counter(double(state.iterations()) * voices * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Releases the buffers while the device that created them still exists.
    buffers.clear();
}

void BM_MixStereo44100(benchmark::State& state)
{
    platform::AudioFormat format;
    format.channels = 2;
    format.sampleRate = 44100;
    format.bitsPerSample = 16;
    mixVoices(state, format);
}
// One voice bears the whole fixed cost of a mix call; 32 voices share it, so the two ns_per_voice
// figures can differ.
BENCHMARK(BM_MixStereo44100)->Arg(1)->Arg(32);

void BM_MixMono22050(benchmark::State& state)
{
    platform::AudioFormat format;
    // At half the 44100 Hz output rate, a block of 1024 output frames uses about 512 source frames
    // per voice.
    format.channels = 1;
    format.sampleRate = 22050;
    format.bitsPerSample = 16;
    mixVoices(state, format);
}
BENCHMARK(BM_MixMono22050)->Arg(1)->Arg(32);

} // namespace
