// Speed of the library-backed codecs (PNG, JPEG) and of our PVR codec on the
// same 1024 x 1024 picture, decoding and encoding, measured side by side.
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerJpg.h"
#include "Engine/Image/KImageHandlerPVR.h"
#include "Engine/Image/KImageHandlerPng.h"
#include "Platform/PVR/Pvrtc.h"

#include "BenchPictures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measures PNG, JPEG and PVR handlers through two templates, decodeBench and encodeBench, so that
// the formats share the same loop and picture source. decodeBench first gets a file from
// encodeWith, outside the timed loop, and skips the benchmark if that is empty. The 2 bpp PVRTC
// case bypasses the handlers and calls the platform decoder on generated data. Rates are based on
// 4 bytes per pixel, whatever the size of the encoded file.
constexpr int kSide = 1024;

void fillPicture(ImageBuffer& picture, bool alpha)
{
    fillBenchPicture(picture, kSide, alpha);
}

template <class Handler> std::vector<uint8_t> encodeWith(bool alpha)
{
    ImageBuffer picture;
    fillPicture(picture, alpha);
    uint8_t* out = nullptr;
    std::size_t size = 0;
    Handler handler;
    if (!handler.encode(out, size, picture, 94))
        return {};
    std::vector<uint8_t> file(out, out + size);
    delete[] out;
    return file;
}

template <class Handler> void decodeBench(benchmark::State& state, bool alpha)
{
    std::vector<uint8_t> file = encodeWith<Handler>(alpha);
    if (file.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    // The JPEG memory destination reports each encode on the error stream.
    for (auto _ : state) {
        ImageBuffer picture;
        Handler handler;
        if (!handler.decode(file.data(), file.size(), picture))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(picture.pixels);
    }
    // Counts decoded pixels, 1024 x 1024 x 4 = 4194304 bytes a pass, so a well-compressed format
    // does not look slower; the compressed size is reported separately as file_bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    state.counters["file_bytes"] = double(file.size());
}

template <class Handler> void encodeBench(benchmark::State& state, bool alpha)
{
    ImageBuffer picture;
    fillPicture(picture, alpha);
    for (auto _ : state) {
        uint8_t* out = nullptr;
        std::size_t size = 0;
        Handler handler;
        if (!handler.encode(out, size, picture, 94))
            state.SkipWithError("encoding failed");
        // The output is released in every pass, so the timing covers the handler's construction,
        // the encoding and this delete.
        delete[] out;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_DecodePng(benchmark::State& state)
{
    decodeBench<KImageHandlerPng>(state, true);
}
void BM_DecodeJpeg(benchmark::State& state)
{
    // JPEG stores no alpha channel, so its picture is filled without one, here and in
    // BM_EncodeJpeg.
    decodeBench<KImageHandlerJpg>(state, false);
}
void BM_DecodePvrtc4(benchmark::State& state)
{
    decodeBench<KImageHandlerPVR>(state, true);
}
void BM_DecodePvrtc2(benchmark::State& state)
{
    // PVRTC 2 bpp has no encoder here: decode arbitrary blocks.
    std::vector<uint8_t> data(platform::pvrtcDataSize(kSide, kSide, true));
    // A linear congruential generator with a fixed seed gives the same blocks in every run. The
    // multiplication wraps modulo 2^32, and the top byte is used because the low bits repeat in
    // short cycles. The first step gives 1015568748, whose top byte is 60.
    uint32_t seed = 1;
    for (uint8_t& byte : data) {
        seed = seed * 1664525u + 1013904223u;
        byte = uint8_t(seed >> 24);
    }
    // Allocated once and overwritten by each pass, so unlike decodeBench this timing holds no
    // handler or picture construction. The flag true must match the one given to pvrtcDataSize,
    // which sized the input.
    std::vector<uint32_t> out(std::size_t(kSide) * kSide);
    for (auto _ : state) {
        platform::pvrtcDecode(data.data(), kSide, kSide, true, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
void BM_EncodePng(benchmark::State& state)
{
    encodeBench<KImageHandlerPng>(state, true);
}
void BM_EncodeJpeg(benchmark::State& state)
{
    encodeBench<KImageHandlerJpg>(state, false);
}
void BM_EncodePvrtc4(benchmark::State& state)
{
    encodeBench<KImageHandlerPVR>(state, true);
}

} // namespace

// Benchmarks are reported in the order registered: the decoders first, then the encoders.
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePvrtc4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePvrtc2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePvrtc4)->Unit(benchmark::kMillisecond);
