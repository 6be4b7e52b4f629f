// Everything else FFmpeg reads (MP4 above all): libavformat over the data
// source, libavcodec for the first video stream, libswscale for pictures
// that are not in planar 8-bit YUV. The libraries are loaded at the first
// such clip (FfmpegLibraries.h).

#include <cstring>

#include "Platform/Video/VideoLibraries.h"
#include "Platform/Video/VideoDecoder.h"

namespace platform {

namespace {

constexpr int kIoBufferSize = 32768;

// FFmpeg's read callback. The end must be reported as AVERROR_EOF, not as 0; a negative count from
// the source is treated as the end too.
int readSource(void* opaque, uint8_t* buffer, int size)
{
    const int got = static_cast<VideoDataSource*>(opaque)->read(buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekSource(void* opaque, int64_t offset, int whence)
{
    auto* source = static_cast<VideoDataSource*>(opaque);
    const int64_t size = source->size();
    // A query for the size only; the position must not move.
    if ((whence & AVSEEK_SIZE) != 0)
        return size;
    // Turns the offset into an absolute position: with 1000 bytes, SEEK_END and -100 give 900.
    // AVSEEK_FORCE is only a hint, so it is masked off. The position right after the last byte is
    // allowed.
    int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        target += source->tell();
        break;
    case SEEK_END:
        target += size;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > size)
        return -1;
    source->seek(uint64_t(target));
    return target;
}

// Planar 8-bit YUV with its chroma shifts, or false for other layouts.
bool planarShifts(int format, int& xShift, int& yShift)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        xShift = yShift = 1;
        return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        xShift = 1;
        yShift = 0;
        return true;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        xShift = yShift = 0;
        return true;
    default:
        return false;
    }
}

// Owns the FFmpeg objects, but only refers to the data source, which must outlive it. open must
// succeed before decodeNext or rewind is called; after a failed open the destructor frees whatever
// was made.
class FfmpegDecoder : public VideoDecoder {
public:
    FfmpegDecoder(VideoDataSource& source, VideoOutputMode mode) : m_source(source)
    {
        m_packsAlpha = mode == VideoOutputMode::Rgba;
    }
    ~FfmpegDecoder() override
    {
        if (m_lib == nullptr)
            return; // the libraries could not be loaded: nothing was made
        m_lib->sws_freeContext(m_scaler);
        m_av->av_frame_free(&m_frame);
        m_av->av_frame_free(&m_planar);
        m_av->av_packet_free(&m_packet);
        m_av->avcodec_free_context(&m_codec);
        // The format context goes before the I/O context it reads through. Closing it leaves a
        // custom I/O context alone, so that one is freed by hand below.
        m_lib->avformat_close_input(&m_format);
        if (m_io != nullptr) {
            // Freed through the context, because FFmpeg may have replaced the buffer that open
            // allocated.
            m_av->av_freep(&m_io->buffer);
            m_lib->avio_context_free(&m_io);
        }
    }

    bool open(std::string* error);
    const char* backEnd() const override { return "FFmpeg"; }
    bool decodeNext(uint8_t* out) override;
    bool rewind() override;

private:
    bool emit(uint8_t* out);

    VideoDataSource& m_source;
    const FfmpegCodecCalls* m_av = nullptr;
    // Null until the libraries are loaded; the destructor takes this as the sign that there is
    // nothing to free.
    const FfmpegFormatCalls* m_lib = nullptr;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    // Holds pictures the scaler converts to YUV420P. Its buffer is made at the first such picture
    // and reused.
    AVFrame* m_planar = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_streamIndex = -1;
    // Set once the decoder was told that no more packets come; only rewind clears it.
    bool m_flushed = false;
};

bool FfmpegDecoder::open(std::string* error)
{
    const FfmpegFormatCalls* lib = ffmpegFormatCalls(error);
    if (lib == nullptr)
        return false;
    m_av = ffmpegCodecCalls(error);
    m_lib = lib;
    auto* buffer = static_cast<uint8_t*>(m_av->av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        *error = "out of memory";
        return false;
    }
    // The 0 and the null callback make the context read-only. Once made, it holds the buffer, so
    // the buffer is freed separately only when this call fails.
    m_io = m_lib->avio_alloc_context(buffer, kIoBufferSize, 0, &m_source, &readSource, nullptr, &seekSource);
    m_format = m_lib->avformat_alloc_context();
    if (m_io == nullptr || m_format == nullptr) {
        if (m_io == nullptr)
            m_av->av_free(buffer);
        *error = "out of memory";
        return false;
    }
    m_format->pb = m_io;
    // Tells FFmpeg that the I/O context belongs to the caller. If opening fails, m_format is set
    // to null, so the destructor's close does nothing.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (m_lib->avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) {
        *error = "not a video file";
        return false; // avformat_open_input freed the context
    }
    if (m_lib->avformat_find_stream_info(m_format, nullptr) < 0) {
        *error = "unreadable stream information";
        return false;
    }
    const AVCodec* codec = nullptr;
    m_streamIndex = m_lib->av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || codec == nullptr) {
        *error = "no video stream";
        return false;
    }
    AVStream* stream = m_format->streams[m_streamIndex];
    m_codec = m_av->avcodec_alloc_context3(codec);
    if (m_codec == nullptr || m_av->avcodec_parameters_to_context(m_codec, stream->codecpar) < 0) {
        *error = "unusable codec parameters";
        return false;
    }
    // Keeps decoding on the thread that calls decodeNext.
    m_codec->thread_count = 1;
    if (m_av->avcodec_open2(m_codec, codec, nullptr) < 0) {
        *error = "the decoder refused the stream";
        return false;
    }
    const int width = stream->codecpar->width;
    const int height = stream->codecpar->height;
    // Packed alpha needs two columns, as half of a width of 1 would be 0. With the upper bound,
    // the largest four-byte picture takes 8192 × 8192 × 4 = 268,435,456 bytes, which fits an
    // int32_t.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || (m_packsAlpha && width < 2)) {
        *error = "unusable picture size";
        return false;
    }
    m_width = width;
    m_height = height;
    m_rgba = m_packsAlpha;
    const AVRational rate = m_lib->av_guess_frame_rate(m_format, stream, nullptr);
    // Without a usable rate, m_fps keeps its default of 25.
    if (rate.num > 0 && rate.den > 0)
        m_fps = av_q2d(rate);
    // nb_frames is 0 when the container does not tell. The count is then estimated from the
    // duration: 128000 ticks of 1/12800 s are 10 s, at 25 fps 250 frames. With neither it stays 0,
    // meaning unknown.
    if (stream->nb_frames > 0 && stream->nb_frames < (1 << 30))
        m_frameCount = int32_t(stream->nb_frames);
    else if (stream->duration > 0 && stream->time_base.den > 0)
        m_frameCount = int32_t(double(stream->duration) * av_q2d(stream->time_base) * m_fps + 0.5);
    m_packet = m_av->av_packet_alloc();
    m_frame = m_av->av_frame_alloc();
    m_planar = m_av->av_frame_alloc();
    if (m_packet == nullptr || m_frame == nullptr || m_planar == nullptr) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool FfmpegDecoder::rewind()
{
    // Tries a seek by timestamp first, then one to byte 0 for formats that cannot do the former.
    if (m_lib->av_seek_frame(m_format, m_streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        m_lib->avformat_seek_file(m_format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
        return false;
    // Drops pictures still held from the old position and lets a drained decoder take packets
    // again, so m_flushed is cleared with it.
    m_av->avcodec_flush_buffers(m_codec);
    m_flushed = false;
    return true;
}

// Asks the decoder for a picture first and feeds it one packet only when it wants more, since one
// packet may yield no picture or several.
bool FfmpegDecoder::decodeNext(uint8_t* out)
{
    for (;;) {
        const int received = m_av->avcodec_receive_frame(m_codec, m_frame);
        if (received == 0) {
            const bool ok = emit(out);
            m_av->av_frame_unref(m_frame);
            if (ok)
                return true;
            // A picture emit refuses is passed over, and the search goes on with the next.
            continue;
        }
        // EAGAIN means that the decoder needs input. Any other failure, the end of the stream
        // among them, ends decoding, as does a call for input after draining began.
        if (received != AVERROR(EAGAIN) || m_flushed)
            return false;
        const int read = m_lib->av_read_frame(m_format, m_packet);
        if (read < 0) {
            // The null packet starts draining: pictures the decoder held back for reordering still
            // come out in the next rounds.
            m_av->avcodec_send_packet(m_codec, nullptr);
            m_flushed = true;
            continue;
        }
        if (m_packet->stream_index == m_streamIndex)
            m_av->avcodec_send_packet(m_codec, m_packet); // a broken packet only loses its picture
        // Runs for packets of other streams too, as each one read holds a reference.
        m_av->av_packet_unref(m_packet);
    }
}

bool FfmpegDecoder::emit(uint8_t* out)
{
    if (m_frame->width != m_width || m_frame->height != m_height)
        return false; // a picture of another size than the stream's
    // Comes after the size check, so that a picture stepped over is accepted or refused just as a
    // converted one; frame numbers after a seek depend on it.
    if (out == nullptr)
        return true;
    int xShift = 0;
    int yShift = 0;
    const AVFrame* picture = m_frame;
    if (!planarShifts(m_frame->format, xShift, yShift)) {
        // Gives back the same context while size and format stay the same, and makes a new one
        // when the pixel format changes. Only the layout changes, not the size.
        m_scaler = m_lib->sws_getCachedContext(m_scaler, m_width, m_height, AVPixelFormat(m_frame->format), m_width,
                                        m_height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (m_scaler == nullptr)
            return false;
        if (m_planar->data[0] == nullptr) {
            // av_frame_get_buffer works out the plane sizes from these three fields, so they are
            // set first.
            m_planar->format = AV_PIX_FMT_YUV420P;
            m_planar->width = m_width;
            m_planar->height = m_height;
            if (m_av->av_frame_get_buffer(m_planar, 0) < 0)
                return false;
        }
        m_lib->sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_height, m_planar->data, m_planar->linesize);
        picture = m_planar;
        xShift = yShift = 1;
    }
    // The planes belong to the frame and are read before decodeNext releases it.
    Planes planes{picture->data[0],     picture->data[1],     picture->data[2], picture->linesize[0],
                  picture->linesize[1], picture->linesize[2], xShift,           yShift};
    convert(planes, out);
    return true;
}

} // namespace

std::unique_ptr<VideoDecoder> openFfmpegDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error)
{
    return openDecoderOf<FfmpegDecoder>(source, mode, error);
}

} // namespace platform
