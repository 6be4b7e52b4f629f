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
// included) with FFmpeg's pictures to RGB rows. The Decoder and InProcess
// benchmarks open the clip every iteration, so a frame's time there holds
// a 60th of the opening (FFmpeg's opens its decoder twice: once to read the
// stream's parameters); the Frames benchmarks open it once and go back to
// the start every iteration: the frames alone.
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

// Our decoder over the clip, with the Theora back end of the benchmark's
// argument (0: the layer's choice, FFmpeg; 1: libtheora); null, and the
// benchmark skipped, when it does not open.
std::unique_ptr<platform::VideoDecoder> openLayerDecoder(benchmark::State& state, platform::VideoDataSource& source)
{
    const auto backEnd = state.range(0) == 0 ? platform::TheoraBackEnd::Any : platform::TheoraBackEnd::Libtheora;
    auto decoder = platform::openTheoraDecoder(source, platform::VideoOutputMode::Rgb, nullptr, backEnd);
    if (decoder == nullptr)
        state.SkipWithError("the decoder did not open");
    return decoder;
}

const char* layerBackEndLabel(const benchmark::State& state)
{
    return state.range(0) == 0 ? "FFmpeg back end" : "libtheora back end";
}

// Our decoder and colour conversion, every frame to RGB, with the Theora
// back end of the argument.
// Each iteration opens the decoder and decodes the clip: the opening
// (reading the headers, opening FFmpeg's decoder, its first pictures'
// buffers) counts in the time per frame.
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
        auto decoder = openLayerDecoder(state, *source);
        if (decoder == nullptr)
            return;
        while (decoder->decodeNext(picture.data()))
            ++frames;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(layerBackEndLabel(state));
}
BENCHMARK(BM_VideoLayerDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames alone: the decoder opened once, each iteration goes back to
// the first picture and decodes the clip again.
void BM_VideoLayerFrames(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::vector<uint8_t> picture(1280 * 720 * 3);
    auto source = clip.source();
    auto decoder = openLayerDecoder(state, *source);
    if (decoder == nullptr)
        return;
    int64_t frames = 0;
    for (auto _ : state) {
        if (!decoder->rewind()) {
            state.SkipWithError("the decoder did not go back");
            return;
        }
        int64_t pass = 0;
        while (decoder->decodeNext(picture.data()))
            ++pass;
        if (pass != kFrames) {
            state.SkipWithError("a pass gave another number of frames");
            return;
        }
        frames += pass;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(layerBackEndLabel(state));
}
BENCHMARK(BM_VideoLayerFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole clip: its decoder thread fills the queue while the timer runs
// as fast as frames come. The CPU time is the process's: the decoder
// thread's included.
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
BENCHMARK(BM_VideoLayerClip)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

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
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<MemoryReader*>(opaque);
        const auto size = int64_t(self->bytes->size());
        if ((whence & AVSEEK_SIZE) != 0)
            return size;
        const int64_t target = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? int64_t(self->position) + offset
                               : (whence & ~AVSEEK_FORCE) == SEEK_END ? size + offset
                                                                      : offset;
        if (target < 0 || target > size)
            return -1;
        self->position = size_t(target);
        return target;
    }
};

// FFmpeg's own decoding, one thread, of the same bytes from memory, as a
// player calls libavformat and libavcodec; with `toRgb` each picture is
// turned into RGB rows by libswscale.
class FfmpegPlayer {
public:
    FfmpegPlayer(const std::string& bytes, bool toRgb) : m_reader{&bytes}, m_toRgb(toRgb)
    {
        const int ioSize = 32768;
        m_io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(ioSize)), ioSize, 0, &m_reader,
                                  &MemoryReader::read, nullptr, &MemoryReader::seek);
        m_format = avformat_alloc_context();
        m_format->pb = m_io;
        if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_format, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0)
            return;
        m_context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_context, m_format->streams[m_stream]->codecpar);
        m_context->thread_count = 1;
        if (avcodec_open2(m_context, codec, nullptr) < 0)
            return;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_picture.resize(size_t(m_context->width) * size_t(m_context->height) * 3);
        m_ready = true;
    }
    ~FfmpegPlayer()
    {
        sws_freeContext(m_scaler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
        avformat_close_input(&m_format);
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    bool ready() const { return m_ready; }

    // Decodes the clip to its end; the number of pictures.
    int64_t play()
    {
        int64_t frames = 0;
        while (av_read_frame(m_format, m_packet) >= 0) {
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_context, m_packet);
            av_packet_unref(m_packet);
            frames += drain();
        }
        avcodec_send_packet(m_context, nullptr);
        return frames + drain();
    }
    // Back to the first picture, as our decoder's rewind does.
    bool rewind()
    {
        if (av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(m_format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
            return false;
        avcodec_flush_buffers(m_context);
        return true;
    }

private:
    int64_t drain()
    {
        int64_t frames = 0;
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            if (m_toRgb) {
                m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height,
                                                AVPixelFormat(m_frame->format), m_frame->width, m_frame->height,
                                                AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* rows[1] = {m_picture.data()};
                const int stride[1] = {m_frame->width * 3};
                sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, rows, stride);
            }
            ++frames;
            av_frame_unref(m_frame);
        }
        return frames;
    }

    MemoryReader m_reader;
    bool m_toRgb;
    bool m_ready = false;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_stream = -1;
    std::vector<uint8_t> m_picture;
};

// FFmpeg opening and decoding the clip each iteration (as the layer's
// decoder benchmark does); with the argument 1 each picture is turned into
// RGB rows.
void BM_FfmpegInProcess(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const bool toRgb = state.range(0) == 1;
    int64_t frames = 0;
    for (auto _ : state) {
        FfmpegPlayer player(clip.bytes, toRgb);
        if (!player.ready()) {
            state.SkipWithError("FFmpeg did not open the clip");
            return;
        }
        frames += player.play();
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(toRgb ? "pictures to RGB rows" : "pictures only");
}
BENCHMARK(BM_FfmpegInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames alone: FFmpeg opened once, each iteration goes back to the
// first picture and decodes the clip again (as the layer's frames
// benchmark does).
void BM_FfmpegFrames(benchmark::State& state)
{
    const HdClip& clip = hdClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const bool toRgb = state.range(0) == 1;
    FfmpegPlayer player(clip.bytes, toRgb);
    if (!player.ready()) {
        state.SkipWithError("FFmpeg did not open the clip");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        if (!player.rewind()) {
            state.SkipWithError("FFmpeg did not go back");
            return;
        }
        const int64_t pass = player.play();
        if (pass != kFrames) {
            state.SkipWithError("a pass gave another number of frames");
            return;
        }
        frames += pass;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(toRgb ? "pictures to RGB rows" : "pictures only");
}
BENCHMARK(BM_FfmpegFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A decoded frame (RGB rows, 1280x720) becoming the 32-bit pixels the game
// loads into its surface: ours (the argument 0) against libswscale turning
// the same rows into BGRA (1), the same bytes.
void BM_VideoFrameToGamePixels(benchmark::State& state)
{
    const int width = 1280;
    const int height = 720;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 37 + i / 7);
    std::vector<uint32_t> pixels(size_t(width) * height);
    platform::VideoFrame frame;
    frame.pixels = rgb.data();
    frame.width = width;
    frame.height = height;
    frame.bytesPerPixel = 3;
    SwsContext* scaler = state.range(0) == 1 ? sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height,
                                                              AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr)
                                             : nullptr;
    for (auto _ : state) {
        if (scaler == nullptr) {
            platform::frameToArgb32(frame, pixels.data(), width * height);
        } else {
            const uint8_t* in[1] = {rgb.data()};
            const int inStride[1] = {width * 3};
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
            const int outStride[1] = {width * 4};
            sws_scale(scaler, in, inStride, 0, height, out, outStride);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    sws_freeContext(scaler);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(state.range(0) == 0 ? "ours" : "libswscale");
}
BENCHMARK(BM_VideoFrameToGamePixels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
