// Video: decoding a 1280x720 Theora clip (2 s at 30 frames a second, made by
// ffmpeg at bench time) through our clip layer — the decoder alone, and the
// whole clip with its decoder thread, frame queue and timer — against the
// ffmpeg program decoding the same file to its null output.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Video/VideoClip.h"
#include "Platform/Video/VideoDecoder.h"

namespace {

constexpr int kFrames = 60;

struct HdClip {
    std::filesystem::path folder;
    std::string path;
    std::string bytes;
    bool ready = false;

    HdClip()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("hobench-video-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder);
        path = (folder / "hd.ogv").string();
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v " +
                                 std::to_string(kFrames) + " -c:v libtheora -q:v 7 '" + path + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ready = !bytes.empty();
    }
    ~HdClip()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::unique_ptr<platform::MemoryVideoDataSource> source() const
    {
        return std::make_unique<platform::MemoryVideoDataSource>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                 bytes.size());
    }
};

const HdClip& hdClip()
{
    static const HdClip clip;
    return clip;
}

// Our decoder and colour conversion, every frame to RGB.
void BM_VideoLayerDecoder(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::vector<uint8_t> picture(1280 * 720 * 3);
    int64_t frames = 0;
    for (auto _ : state) {
        auto source = clip.source();
        auto decoder = platform::openVideoDecoder(*source, platform::VideoOutputMode::Rgb, nullptr);
        while (decoder != nullptr && decoder->decodeNext(picture.data()))
            ++frames;
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_VideoLayerDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole clip: its decoder thread fills the queue while the timer runs
// as fast as frames come.
void BM_VideoLayerClip(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        auto playing = platform::VideoClip::open(clip.source(), platform::VideoOutputMode::Rgb, nullptr);
        while (playing != nullptr && !playing->isDone()) {
            playing->waitForDecodedFrame(1000);
            if (playing->getNextFrame() != nullptr) {
                playing->popFrame();
                ++frames;
            }
            playing->update(1.0 / playing->fps());
        }
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_VideoLayerClip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the ffmpeg program (one decoding thread, like ours), process
// start included.
void BM_FfmpegNullOutput(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::string command = "ffmpeg -v error -threads 1 -i '" + clip.path + "' -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_FfmpegNullOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
