// Theora in Ogg: libogg finds the pages and packets, libtheora decodes the
// first Theora stream; pages of the file's other streams are passed over.

#include <cstring>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "Platform/Video/VideoDecoder.h"

namespace platform {

namespace {

constexpr int kReadChunk = 8192;
// The end of the file searched for the last page's granule position.
constexpr int kTailBytes = 65536;
// Header pages read before giving up on finding the stream's headers.
constexpr int kHeaderPageLimit = 1024;

class TheoraDecoder : public VideoDecoder {
public:
    TheoraDecoder(VideoDataSource& source, VideoOutputMode mode) : m_source(source)
    {
        m_packsAlpha = mode == VideoOutputMode::Rgba;
        ogg_sync_init(&m_sync);
        th_info_init(&m_info);
        th_comment_init(&m_comment);
    }
    ~TheoraDecoder() override
    {
        if (m_context != nullptr)
            th_decode_free(m_context);
        th_setup_free(m_setup);
        if (m_haveStream)
            ogg_stream_clear(&m_stream);
        th_comment_clear(&m_comment);
        th_info_clear(&m_info);
        ogg_sync_clear(&m_sync);
    }

    bool open(std::string* error);
    bool decodeNext(uint8_t* out) override;
    bool rewind() override;

private:
    // Feeds one more chunk of the file to the page reader; false at the end.
    bool feed()
    {
        char* buffer = ogg_sync_buffer(&m_sync, kReadChunk);
        if (buffer == nullptr)
            return false;
        const int got = m_source.read(buffer, kReadChunk);
        if (got <= 0)
            return false;
        ogg_sync_wrote(&m_sync, got);
        return true;
    }
    // The next page of the file; false at the end.
    bool nextPage(ogg_page& page)
    {
        for (;;) {
            const int result = ogg_sync_pageout(&m_sync, &page);
            if (result == 1)
                return true;
            if (result == 0 && !feed())
                return false;
        }
    }
    void countFrames();

    VideoDataSource& m_source;
    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_haveStream = false;
    th_info m_info{};
    th_comment m_comment{};
    th_setup_info* m_setup = nullptr;
    th_dec_ctx* m_context = nullptr;
    bool m_ended = false;
};

bool TheoraDecoder::open(std::string* error)
{
    ogg_page page;
    ogg_packet packet;
    int headers = 0;
    int pages = 0;
    // The headers: the first stream whose first packet is a Theora header,
    // then its two further headers.
    while (headers < 3) {
        if (m_haveStream) {
            const int result = ogg_stream_packetout(&m_stream, &packet);
            if (result < 0) {
                *error = "broken Theora header";
                return false;
            }
            if (result == 1) {
                if (th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) <= 0) {
                    *error = "broken Theora header";
                    return false;
                }
                ++headers;
                continue;
            }
        }
        if (++pages > kHeaderPageLimit || !nextPage(page)) {
            *error = m_haveStream ? "Theora headers end early" : "no Theora stream";
            return false;
        }
        if (m_haveStream) {
            ogg_stream_pagein(&m_stream, &page);
            continue;
        }
        if (!ogg_page_bos(&page))
            continue;
        ogg_stream_state probe;
        ogg_stream_init(&probe, ogg_page_serialno(&page));
        ogg_stream_pagein(&probe, &page);
        if (ogg_stream_packetout(&probe, &packet) == 1 &&
            th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) > 0) {
            m_stream = probe;
            m_haveStream = true;
            headers = 1;
        } else {
            ogg_stream_clear(&probe);
        }
    }
    const int32_t width = int32_t(m_info.pic_width);
    const int32_t height = int32_t(m_info.pic_height);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || m_info.pixel_fmt == TH_PF_RSVD ||
        (m_packsAlpha && width < 2)) {
        *error = "unusable Theora picture size or format";
        return false;
    }
    m_context = th_decode_alloc(&m_info, m_setup);
    if (m_context == nullptr) {
        *error = "Theora decoder refused the stream";
        return false;
    }
    m_width = width;
    m_height = height;
    m_rgba = m_packsAlpha;
    if (m_info.fps_numerator > 0 && m_info.fps_denominator > 0)
        m_fps = double(m_info.fps_numerator) / double(m_info.fps_denominator);
    countFrames();
    return rewind();
}

void TheoraDecoder::countFrames()
{
    const int size = m_source.size();
    m_source.seek(uint64_t(size > kTailBytes ? size - kTailBytes : 0));
    ogg_sync_reset(&m_sync);
    ogg_page page;
    ogg_int64_t last = -1;
    const int serial = m_stream.serialno;
    // Whether the stream's last page closes it: one cut off or damaged does not.
    bool sawPage = false;
    bool sawStreamPage = false;
    bool closed = false;
    for (;;) {
        const int result = ogg_sync_pageseek(&m_sync, &page);
        if (result == 0 && !feed())
            break;
        if (result > 0)
            sawPage = true;
        if (result > 0 && ogg_page_serialno(&page) == serial) {
            sawStreamPage = true;
            closed = ogg_page_eos(&page) != 0;
            if (ogg_page_granulepos(&page) >= 0)
                last = ogg_page_granulepos(&page);
        }
    }
    m_endsEarly = sawStreamPage ? !closed : !sawPage;
    if (last >= 0) {
        const ogg_int64_t frame = th_granule_frame(m_context, last);
        if (frame >= 0 && frame < (1 << 30))
            m_frameCount = int32_t(frame + 1);
    }
}

bool TheoraDecoder::rewind()
{
    m_source.seek(0);
    ogg_sync_reset(&m_sync);
    ogg_stream_reset(&m_stream);
    if (m_context != nullptr)
        th_decode_free(m_context);
    m_context = th_decode_alloc(&m_info, m_setup);
    m_ended = m_context == nullptr;
    return !m_ended;
}

bool TheoraDecoder::decodeNext(uint8_t* out)
{
    ogg_packet packet;
    ogg_page page;
    while (!m_ended) {
        const int result = ogg_stream_packetout(&m_stream, &packet);
        if (result == 0) {
            if (!nextPage(page)) {
                m_ended = true;
                break;
            }
            ogg_stream_pagein(&m_stream, &page);
            continue;
        }
        // A gap in the stream, or a header packet met again after a rewind.
        if (result < 0 || (packet.bytes > 0 && (packet.packet[0] & 0x80) != 0))
            continue;
        ogg_int64_t granule = 0;
        const int decoded = th_decode_packetin(m_context, &packet, &granule);
        if (decoded != 0 && decoded != TH_DUPFRAME)
            continue; // a broken packet: the next one may decode
        if (out != nullptr) {
            th_ycbcr_buffer buffer;
            if (th_decode_ycbcr_out(m_context, buffer) != 0)
                continue;
            const int xShift = (m_info.pixel_fmt & 1) == 0 ? 1 : 0;
            const int yShift = m_info.pixel_fmt == TH_PF_420 ? 1 : 0;
            const int x = int(m_info.pic_x);
            const int y = int(m_info.pic_y);
            Planes planes{buffer[0].data + ptrdiff_t(y) * buffer[0].stride + x,
                          buffer[1].data + ptrdiff_t(y >> yShift) * buffer[1].stride + (x >> xShift),
                          buffer[2].data + ptrdiff_t(y >> yShift) * buffer[2].stride + (x >> xShift),
                          buffer[0].stride,
                          buffer[1].stride,
                          buffer[2].stride,
                          xShift,
                          yShift};
            convert(planes, out);
        }
        return true;
    }
    return false;
}

} // namespace

std::unique_ptr<VideoDecoder> openTheoraDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error)
{
    return openDecoderOf<TheoraDecoder>(source, mode, error);
}

} // namespace platform
