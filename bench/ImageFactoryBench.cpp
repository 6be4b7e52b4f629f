// Decoding 2048 x 2048 pictures through the factory against the bare
// libraries on the same bytes, and the 2048 -> 1024 rescale.
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"

#include "BenchPictures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Compares decoding through ImageBuffer with direct libpng and libjpeg calls, and times a rescale
// to half the side. encoded makes the PNG or JPEG bytes on first use and keeps them, so the
// factory benchmark and its bare counterpart read the same file. The bare versions write 4-byte
// BGRA pixels into a new block in each pass. kSide gives both the picture size and their row
// stride, so the two must stay equal.
constexpr int kSide = 2048;

void fillPicture(ImageBuffer& picture, bool alpha)
{
    fillBenchPicture(picture, kSide, alpha);
}

// Caches one file per image type, using the type as index, so it must lie in 0 to 7. An empty
// entry means not made yet; a failed encode leaves it empty, and the next call tries again. Only
// the PNG picture is filled with alpha.
const std::vector<uint8_t>& encoded(int type)
{
    static std::vector<uint8_t> files[8];
    std::vector<uint8_t>& file = files[type];
    if (file.empty()) {
        ImageBuffer picture;
        fillPicture(picture, type == kImageTypePng);
        uint8_t* out = nullptr;
        std::size_t size = 0;
        if (picture.encode(out, size, type)) {
            file.assign(out, out + size);
            delete[] out;
        }
    }
    return file;
}

void BM_FactoryDecode(benchmark::State& state, int type)
{
    const std::vector<uint8_t>& file = encoded(type);
    if (file.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        ImageBuffer picture;
        if (!picture.decode(type, file.data(), file.size()))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(picture.pixels);
    }
}

void BM_BareLibpng(benchmark::State& state)
{
    const std::vector<uint8_t>& file = encoded(kImageTypePng);
    for (auto _ : state) {
        // A fresh block each time, as the factory gives each picture its own.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[std::size_t(kSide) * kSide * 4]);
        // libpng's simplified API needs the struct zeroed and its version set before reading
        // begins. An empty file is refused by the begin call and ends in the skip below.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            state.SkipWithError("libpng refused the file");
            return;
        }
        // Set after the begin call, which fills in the file's own format. The row stride of 0
        // below means tightly packed rows, here 2048 x 4 = 8192 bytes.
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}

// manager must stay the first member: error_exit receives a pointer to it and casts that back to
// the whole struct to reach jump.
struct BareJpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void BM_BareLibjpeg(benchmark::State& state)
{
    const std::vector<uint8_t>& file = encoded(kImageTypeJpg);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[std::size_t(kSide) * kSide * 4]);
        jpeg_decompress_struct info{};
        BareJpegError error{};
        info.err = jpeg_std_error(&error.manager);
        // libjpeg's default error_exit ends the process; this one jumps back to the setjmp below,
        // so a bad file only skips the benchmark.
        error.manager.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<BareJpegError*>(common->err)->jump, 1);
        };
        // Must come before the first libjpeg call that can fail, as error_exit jumps here. pixels
        // is created earlier and so is still released by the return.
        if (setjmp(error.jump)) {
            jpeg_destroy_decompress(&info);
            state.SkipWithError("libjpeg refused the file");
            return;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        // jpeg_read_header sets a default output colour space, so the override goes after it and
        // before jpeg_start_decompress, which fixes the conversion.
        info.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // output_scanline advances with each row read, so it also gives the target offset: row
            // 3 starts at 3 x 2048 x 4 = 24576 bytes.
            JSAMPROW row = pixels.get() + std::size_t(info.output_scanline) * kSide * 4;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void BM_Rescale2048To1024(benchmark::State& state)
{
    ImageBuffer source;
    fillPicture(source, true);
    std::vector<uint32_t> copy(source.pixels, source.pixels + std::size_t(kSide) * kSide);
    for (auto _ : state) {
        state.PauseTiming();
        ImageBuffer picture;
        uint32_t* pixels = new uint32_t[copy.size()];
        std::copy(copy.begin(), copy.end(), pixels);
        picture.adoptPixels(pixels, kSide, kSide, true, true);
        state.ResumeTiming();
        picture.rescale(kSide / 2, kSide / 2);
        benchmark::DoNotOptimize(picture.pixels);
    }
}

} // namespace

// Each factory benchmark is registered next to its bare library, so the two results appear
// together in the report.
BENCHMARK_CAPTURE(BM_FactoryDecode, png2048, int(kImageTypePng))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FactoryDecode, jpeg2048, int(kImageTypeJpg))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rescale2048To1024)->Unit(benchmark::kMillisecond);
