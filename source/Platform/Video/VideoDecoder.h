#pragma once

// The decoders under a clip: one stream's pictures in order, converted to
// RGB or RGBA rows. A decoder is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Video/VideoClip.h"

namespace platform {

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;

    // Decodes the next picture; with `out` converts it there (pictureWidth ×
    // height pixels of bytesPerPixel), without only steps over it. False at
    // the end of the stream or at data it cannot read.
    virtual bool decodeNext(uint8_t* out) = 0;
    // Back to the first picture; false when the source cannot go back.
    virtual bool rewind() = 0;
    // The library that decodes the pictures ("FFmpeg", "libtheora").
    virtual const char* backEnd() const = 0;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t pictureWidth() const { return m_packsAlpha ? m_width / 2 : m_width; }
    int32_t bytesPerPixel() const { return m_packsAlpha || m_rgba ? 4 : 3; }
    double fps() const { return m_fps; }
    int32_t frameCount() const { return m_frameCount; }
    bool packsAlpha() const { return m_packsAlpha; }
    // The file ends before its stream does (cut short, or its end damaged):
    // the pictures up to there play. Known when the decoder opens.
    bool endsEarly() const { return m_endsEarly; }

protected:
    // A picture of 8-bit planes; chroma shifted right by xShift, yShift.
    struct Planes {
        const uint8_t* y;
        const uint8_t* u;
        const uint8_t* v;
        int32_t yStride;
        int32_t uStride;
        int32_t vStride;
        int32_t xShift;
        int32_t yShift;
    };
    // Converts a picture of width() × height() into `out`.
    void convert(const Planes& planes, uint8_t* out);

    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_fps = 25.0;
    int32_t m_frameCount = 0;
    bool m_packsAlpha = false;
    bool m_rgba = false;
    bool m_endsEarly = false;

private:
    std::vector<uint8_t> m_rowScratch;
};

// A decoder for the source's data: Ogg with a Theora stream (other streams
// of the file, Vorbis sound among them, are passed over), else whatever
// FFmpeg reads. Null with `error` set for data neither reads, or when the
// libraries it needs are missing (VideoLibraries.h).
std::unique_ptr<VideoDecoder> openVideoDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error);

// Makes a back end's decoder and opens it; null (with the reason in `error`)
// when it refuses the data.
template <class Decoder>
std::unique_ptr<VideoDecoder> openDecoderOf(VideoDataSource& source, VideoOutputMode mode, std::string* error)
{
    auto decoder = std::make_unique<Decoder>(source, mode);
    std::string reason;
    if (!decoder->open(&reason)) {
        if (error != nullptr)
            *error = reason;
        return nullptr;
    }
    return decoder;
}

// Which library decodes a Theora stream: FFmpeg's decoder where it takes
// the stream, else libtheora (Any); or only the one named.
enum class TheoraBackEnd { Any, Ffmpeg, Libtheora };

// The two kinds of data (openVideoDecoder picks one by the first bytes).
std::unique_ptr<VideoDecoder> openTheoraDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error,
                                                TheoraBackEnd backEnd = TheoraBackEnd::Any);
std::unique_ptr<VideoDecoder> openFfmpegDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error);

// A data source over bytes in memory (not copied; they must outlive it).
class MemoryVideoDataSource : public VideoDataSource {
public:
    MemoryVideoDataSource(const uint8_t* data, size_t size, std::string name = "memory")
        : m_data(data), m_size(size), m_name(std::move(name))
    {
    }
    int read(void* buffer, int count) override;
    std::string representation() override { return m_name; }
    void seek(uint64_t byteIndex) override { m_position = byteIndex < m_size ? size_t(byteIndex) : m_size; }
    int size() override { return int(m_size); }
    int tell() override { return int(m_position); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    std::string m_name;
};

} // namespace platform
