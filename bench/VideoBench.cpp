// Video: decoding a 1280x720 Theora clip (2 s at 30 frames a second, made by
// ffmpeg at bench time) through our clip layer — the decoder alone with each
// of its two Theora back ends (FFmpeg's decoder, which the layer uses, and
// libtheora, which it keeps for the streams FFmpeg refuses), and the whole
// clip with its decoder thread, frame queue and timer — against FFmpeg
// decoding the same file in this process with one thread (libavformat and
// libavcodec as a player would call them: the pictures alone, and the
// pictures turned into RGB rows by libswscale as ours are), and against the
// ffmpeg program writing to its null output (process start included).
//
// Items are frames: compare the time a frame of our decoder (RGB rows
// included) with FFmpeg's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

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

// Our decoder and colour conversion, every frame to RGB, with the Theora
// back end of the argument (0: the layer's choice, FFmpeg; 1: libtheora).
void BM_VideoLayerDecoder(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const auto backEnd = state.range(0) == 0 ? platform::TheoraBackEnd::Any : platform::TheoraBackEnd::Libtheora;
    std::vector<uint8_t> picture(1280 * 720 * 3);
    int64_t frames = 0;
    for (auto _ : state) {
        auto source = clip.source();
        auto decoder = platform::openTheoraDecoder(*source, platform::VideoOutputMode::Rgb, nullptr, backEnd);
        if (decoder == nullptr) {
            state.SkipWithError("the decoder did not open");
            return;
        }
        while (decoder->decodeNext(picture.data()))
            ++frames;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(state.range(0) == 0 ? "FFmpeg back end" : "libtheora back end");
}
BENCHMARK(BM_VideoLayerDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Reads the clip's bytes from memory for libavformat.
struct MemoryReader {
    const std::string* bytes;
    size_t position = 0;

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<MemoryReader*>(opaque);
        const size_t given = std::min(size_t(size), self->bytes->size() - self->position);
        if (given == 0)
            return AVERROR_EOF;
        std::memcpy(buffer, self->bytes->data() + self->position, given);
        self->position += given;
        return int(given);
    }
};

// FFmpeg's own decoding, one thread, of the same bytes from memory; with
// the argument 1 each picture is turned into RGB rows by libswscale.
void BM_FfmpegInProcess(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const bool toRgb = state.range(0) == 1;
    std::vector<uint8_t> picture(1280 * 720 * 3);
    int64_t frames = 0;
    for (auto _ : state) {
        MemoryReader reader{&clip.bytes};
        const int ioSize = 32768;
        AVIOContext* io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(ioSize)), ioSize, 0, &reader,
                                             &MemoryReader::read, nullptr, nullptr);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("FFmpeg did not open the clip");
            return;
        }
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                if (toRgb) {
                    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                                  frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                                                  nullptr, nullptr);
                    uint8_t* rows[1] = {picture.data()};
                    const int stride[1] = {frame->width * 3};
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rows, stride);
                }
                ++frames;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(context, nullptr);
        drain();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(toRgb ? "pictures to RGB rows" : "pictures only");
}
BENCHMARK(BM_FfmpegInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ffmpeg program (one decoding thread, like ours), process start
// included: over a hundred libraries to bind make most of its time.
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
