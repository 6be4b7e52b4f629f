// Video clip data (Ogg Theora, MP4 and whatever else FFmpeg takes) opened in
// both output modes, a few pictures decoded, rewound and decoded again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Video/VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    for (platform::VideoOutputMode mode : {platform::VideoOutputMode::Rgb, platform::VideoOutputMode::Rgba}) {
        platform::MemoryVideoDataSource source(data, size);
        std::string error;
        auto decoder = platform::openVideoDecoder(source, mode, &error);
        if (decoder == nullptr)
            continue;
        if (int64_t(decoder->width()) * decoder->height() > (1 << 20))
            continue;
        std::vector<uint8_t> picture(size_t(decoder->pictureWidth()) * size_t(decoder->height()) *
                                     size_t(decoder->bytesPerPixel()));
        for (int pass = 0; pass < 2; ++pass) {
            for (int frame = 0; frame < 8 && decoder->decodeNext(frame & 1 ? nullptr : picture.data()); ++frame) {
            }
            if (!decoder->rewind())
                break;
        }
    }
    return 0;
}
