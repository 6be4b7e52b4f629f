/*
 * Turns decoded YUV planes into the RGB or RGBA rows of a clip's frames, and picks the back end
 * for a source by its first four bytes. For packed alpha, convert colours only the left half of
 * the picture, then writes the right half's brightness into the alpha bytes through a lookup
 * table. frameToArgb32 reorders finished rows into 32-bit values.
 */
#include "Platform/Video/VideoDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <libyuv/convert_argb.h>

namespace platform {

namespace {

// Studio-range brightness (16..235) to an alpha of 0..255.
const std::array<uint8_t, 256>& alphaOfBrightness()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> values{};
        // Adding 109, half of 219, rounds to nearest: 16 gives 0, 126 gives 28159 / 219 = 128, 235
        // gives 255. Values outside the range are clamped.
        for (int i = 0; i < 256; ++i)
            values[size_t(i)] = uint8_t(std::clamp(((i - 16) * 255 + 109) / 219, 0, 255));
        return values;
    }();
    return table;
}

} // namespace

int MemoryVideoDataSource::read(void* buffer, int count)
{
    if (count <= 0)
        return 0;
    // Position never passes the size, as seek clamps it, so the subtraction cannot wrap; at the
    // end it gives 0.
    const size_t given = std::min(size_t(count), m_size - m_position);
    std::memcpy(buffer, m_data + m_position, given);
    m_position += given;
    return int(given);
}

void VideoDecoder::convert(const Planes& p, uint8_t* out)
{
    const int32_t width = pictureWidth();
    const int32_t height = m_height;
    const bool rgba = bytesPerPixel() == 4;
    const int32_t stride = width * bytesPerPixel();
    // libyuv names formats by their order in a 32-bit word: RAW is R,G,B in
    // memory, ABGR is R,G,B,A.
    if (!rgba) {
        if (p.xShift == 1 && p.yShift == 1)
            libyuv::I420ToRAW(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, out, stride, width, height);
        else if (p.xShift == 1)
            libyuv::I422ToRAW(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, out, stride, width, height);
        else
            libyuv::I444ToRAW(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, out, stride, width, height);
        return;
    }
    if (p.xShift == 1 && p.yShift == 1)
        libyuv::I420ToABGR(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, out, stride, width, height);
    else if (p.xShift == 1)
        libyuv::I422ToABGR(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, out, stride, width, height);
    else
        libyuv::I444ToABGR(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, out, stride, width, height);
    if (!m_packsAlpha)
        return;
    const std::array<uint8_t, 256>& alpha = alphaOfBrightness();
    for (int32_t row = 0; row < height; ++row) {
        // The mask begins one picture width into the luma row, since the decoded row is twice as
        // wide as the output. The alpha byte is the fourth of each pixel, hence the 3 below.
        const uint8_t* mask = p.y + ptrdiff_t(row) * p.yStride + width;
        uint8_t* pixel = out + ptrdiff_t(row) * stride + 3;
        for (int32_t x = 0; x < width; ++x, pixel += 4)
            *pixel = alpha[mask[x]];
    }
}

void frameToArgb32(const VideoFrame& frame, uint32_t* out, int32_t count)
{
    static_assert(std::endian::native == std::endian::little, "ARGB bytes make the value on little-endian machines");
    if (frame.pixels == nullptr || count <= 0)
        return;
    // One row of `count` pixels: ARGB is B,G,R,A in memory.
    auto* argb = reinterpret_cast<uint8_t*>(out);
    // Frame rows have no padding, so the first `count` pixels lie in one run even across several
    // rows.
    if (frame.bytesPerPixel == 4)
        libyuv::ABGRToARGB(frame.pixels, count * 4, argb, count * 4, count, 1);
    else
        libyuv::RAWToARGB(frame.pixels, count * 3, argb, count * 4, count, 1);
}

std::unique_ptr<VideoDecoder> openVideoDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error)
{
    uint8_t magic[4] = {};
    source.seek(0);
    const int got = source.read(magic, 4);
    // Goes back so that the chosen back end reads from the first byte. A source shorter than four
    // bytes goes to FFmpeg.
    source.seek(0);
    if (got == 4 && std::memcmp(magic, "OggS", 4) == 0)
        return openTheoraDecoder(source, mode, error);
    return openFfmpegDecoder(source, mode, error);
}

} // namespace platform
