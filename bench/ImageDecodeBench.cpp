// Decoding speed of the engine's own image formats and of rescaling, on a
// 1024 x 1024 picture. Pictures are made in memory by our encoders (BMP,
// TGA) or by ImageMagick (GIF, RLE8 BMP) when it is installed.
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerBmp.h"
#include "Engine/Image/KImageHandlerGif.h"
#include "Engine/Image/KImageHandlerTga.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Times the BMP, TGA and GIF handlers and ImageBuffer's rescale. A decode benchmark gets its file
// from encodeWith or makeWithImageMagick, keeps it in a local static and passes it to decodeLoop
// for timing. Both makers return an empty vector on failure, which decodeLoop turns into a skipped
// benchmark. kSide sizes both the pattern and the item counts.
constexpr int kSide = 1024;

// Packs pixels as 0xAARRGGBB. With alpha, x = 3 and y = 5 give alpha 3 ^ 5 = 6, red 3, green 5 and
// blue 15, so 0x0603050F; without it the top byte is 255.
void fillPattern(ImageBuffer& picture, bool alpha)
{
    uint32_t* pixels = new uint32_t[std::size_t(kSide) * kSide];
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[y * kSide + x] = (uint32_t(alpha ? (x ^ y) & 0xFF : 255) << 24) | (uint32_t(x & 0xFF) << 16) |
                                    (uint32_t(y & 0xFF) << 8) | uint32_t((x * y) & 0xFF);
    picture.adoptPixels(pixels, kSide, kSide, alpha, true);
}

std::vector<uint8_t> encodeWith(KImageHandler& handler, bool alpha)
{
    ImageBuffer picture;
    fillPattern(picture, alpha);
    uint8_t* out = nullptr;
    std::size_t size = 0;
    if (!handler.encode(out, size, picture, 94))
        return {};
    // The handler hands back a new[] array, so the bytes are copied out before it is released with
    // delete[].
    std::vector<uint8_t> file(out, out + size);
    delete[] out;
    return file;
}

// A file made by ImageMagick from a plasma picture, or empty.
std::vector<uint8_t> makeWithImageMagick(const std::string& arguments, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ho_image_bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    // The size is spelled out here and must change together with kSide, or decodeLoop's item count
    // no longer fits. The quotes keep a temp path with spaces whole, while arguments stays
    // unquoted so that it splits into separate options.
    const std::string command = "/usr/bin/convert -size 1024x1024 plasma:fractal -seed 4 " + arguments + " '" +
                                path.string() + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class Handler>
void decodeLoop(benchmark::State& state, const std::vector<uint8_t>& file)
{
    if (file.empty()) {
        state.SkipWithError("fixture not available");
        return;
    }
    for (auto _ : state) {
        // Handler and picture are made anew in each pass, so their construction and destruction
        // are part of the measured time.
        Handler handler;
        ImageBuffer picture;
        bool ok = handler.decode(file.data(), file.size(), picture);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(picture.pixels);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_DecodeBmp24(benchmark::State& state)
{
    KImageHandlerBmp encoder;
    // Google Benchmark may call this function several times while settling the iteration count;
    // the static keeps the encoding to one run.
    static const std::vector<uint8_t> file = encodeWith(encoder, false);
    decodeLoop<KImageHandlerBmp>(state, file);
}
BENCHMARK(BM_DecodeBmp24);

void BM_DecodeBmp32(benchmark::State& state)
{
    KImageHandlerBmp encoder;
    static const std::vector<uint8_t> file = encodeWith(encoder, true);
    decodeLoop<KImageHandlerBmp>(state, file);
}
BENCHMARK(BM_DecodeBmp32);

void BM_DecodeBmpRle8(benchmark::State& state)
{
    static const std::vector<uint8_t> file = makeWithImageMagick("-colors 200 -compress RLE", "bench.bmp");
    decodeLoop<KImageHandlerBmp>(state, file);
}
BENCHMARK(BM_DecodeBmpRle8);

void BM_DecodeTga32(benchmark::State& state)
{
    KImageHandlerTga encoder;
    static const std::vector<uint8_t> file = encodeWith(encoder, true);
    decodeLoop<KImageHandlerTga>(state, file);
}
BENCHMARK(BM_DecodeTga32);

void BM_DecodeTgaRle24(benchmark::State& state)
{
    static const std::vector<uint8_t> file = makeWithImageMagick("-compress RLE", "bench.tga");
    decodeLoop<KImageHandlerTga>(state, file);
}
BENCHMARK(BM_DecodeTgaRle24);

void BM_DecodeGif(benchmark::State& state)
{
    static const std::vector<uint8_t> file = makeWithImageMagick("-colors 256", "bench.gif");
    decodeLoop<KImageHandlerGif>(state, file);
}
BENCHMARK(BM_DecodeGif);

void BM_RescaleHalf(benchmark::State& state)
{
    ImageBuffer source;
    fillPattern(source, true);
    for (auto _ : state) {
        // rescale changes the picture itself, so each pass needs a fresh full-size copy, made
        // while the clock is stopped.
        state.PauseTiming();
        ImageBuffer picture;
        uint32_t* copy = new uint32_t[std::size_t(kSide) * kSide];
        std::copy(source.pixels, source.pixels + std::size_t(kSide) * kSide, copy);
        picture.adoptPixels(copy, kSide, kSide, true, true);
        state.ResumeTiming();
        picture.rescale(kSide / 2, kSide / 2);
        benchmark::DoNotOptimize(picture.pixels);
    }
    // Counts result pixels, 512 x 512 = 262144 a pass, where the decode benchmarks count 1048576.
    state.SetItemsProcessed(state.iterations() * (kSide / 2) * (kSide / 2));
}
BENCHMARK(BM_RescaleHalf);

} // namespace
