// Theora in Ogg: libogg finds the pages and packets of the first Theora
// stream (pages of the file's other streams are passed over), FFmpeg's
// Theora decoder decodes them: it takes the stream's three headers as its
// setup data. FFmpeg's decoder refuses a few streams that are valid (frames
// smaller than two macro blocks a side); libtheora decodes those, and
// every stream when FFmpeg's libraries are missing. The picture's place in
// the coded frame comes from the first header, read here.

#include <cstring>
#include <vector>

#include <ogg/ogg.h>

#include "Platform/Video/VideoLibraries.h"
#include "Platform/Video/VideoDecoder.h"

namespace platform {

namespace {

constexpr int kReadChunk = 8192;
// The end of the file searched for the last page's granule position.
constexpr int kTailBytes = 65536;
// Header pages read before giving up on finding the stream's headers.
constexpr int kHeaderPageLimit = 1024;
// The identification header's size.
constexpr long kIdentificationBytes = 42;

// What the identification header says of the pictures.
struct TheoraInfo {
    int32_t frameWidth = 0;  // the coded frame, a whole number of macro blocks
    int32_t frameHeight = 0;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    int32_t pictureX = 0;
    int32_t pictureY = 0; // from the top
    uint32_t fpsNumerator = 0;
    uint32_t fpsDenominator = 0;
    int32_t granuleShift = 0;
    int32_t pixelFormat = 0; // 0: 4:2:0, 2: 4:2:2, 3: 4:4:4
    bool granulesFromOne = false; // streams of version 3.2.1 and later
};

uint32_t bigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// Whether a packet is the Theora header of that type (0x80, 0x81, 0x82).
bool isTheoraHeader(const ogg_packet& packet, uint8_t type)
{
    return packet.bytes >= 7 && packet.packet[0] == type && std::memcmp(packet.packet + 1, "theora", 6) == 0;
}

bool readIdentification(const ogg_packet& packet, TheoraInfo& info)
{
    if (!isTheoraHeader(packet, 0x80) || packet.bytes < kIdentificationBytes)
        return false;
    const uint8_t* p = packet.packet;
    const int major = p[7], minor = p[8], revision = p[9];
    if (major != 3 || minor > 2)
        return false;
    info.frameWidth = int32_t(bigEndian(p + 10, 2)) * 16;
    info.frameHeight = int32_t(bigEndian(p + 12, 2)) * 16;
    info.pictureWidth = int32_t(bigEndian(p + 14, 3));
    info.pictureHeight = int32_t(bigEndian(p + 17, 3));
    info.pictureX = p[20];
    const int32_t fromBottom = p[21];
    info.pictureY = info.frameHeight - info.pictureHeight - fromBottom;
    info.fpsNumerator = bigEndian(p + 22, 4);
    info.fpsDenominator = bigEndian(p + 26, 4);
    const uint32_t last = bigEndian(p + 40, 2);
    info.granuleShift = int32_t(last >> 5 & 31);
    info.pixelFormat = int32_t(last >> 3 & 3);
    info.granulesFromOne = minor > 2 || (minor == 2 && revision >= 1);
    return info.pictureWidth <= info.frameWidth && info.pictureHeight <= info.frameHeight &&
           info.pictureX <= info.frameWidth - info.pictureWidth && info.pictureY >= 0 && info.pixelFormat != 1;
}

// The three headers in Xiph lacing, the form the decoder takes them in: 2,
// the sizes of the first two (in pieces of at most 255), the three headers.
std::vector<uint8_t> laceHeaders(const std::vector<uint8_t> (&headers)[3])
{
    std::vector<uint8_t> laced{2};
    for (int i = 0; i < 2; ++i) {
        size_t size = headers[i].size();
        for (; size >= 255; size -= 255)
            laced.push_back(255);
        laced.push_back(uint8_t(size));
    }
    for (const std::vector<uint8_t>& header : headers)
        laced.insert(laced.end(), header.begin(), header.end());
    return laced;
}

class TheoraDecoder : public VideoDecoder {
public:
    TheoraDecoder(VideoDataSource& source, VideoOutputMode mode, TheoraBackEnd backEnd)
        : m_source(source), m_backEnd(backEnd)
    {
        m_packsAlpha = mode == VideoOutputMode::Rgba;
        ogg_sync_init(&m_sync);
    }
    ~TheoraDecoder() override
    {
        if (m_av != nullptr) {
            m_av->av_frame_free(&m_frame);
            m_av->av_packet_free(&m_packet);
            m_av->avcodec_free_context(&m_codec);
        }
        if (m_th != nullptr) {
            if (m_thContext != nullptr)
                m_th->th_decode_free(m_thContext);
            m_th->th_setup_free(m_thSetup);
            m_th->th_info_clear(&m_thInfo);
        }
        if (m_haveStream)
            ogg_stream_clear(&m_stream);
        ogg_sync_clear(&m_sync);
    }

    bool open(std::string* error);
    const char* backEnd() const override { return m_av != nullptr ? "FFmpeg" : "libtheora"; }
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
    bool readHeaders(std::vector<uint8_t> (&headers)[3], std::string* error);
    // The two decoders; each false with the reason when it cannot decode
    // the stream.
    bool openFfmpeg(const std::vector<uint8_t> (&headers)[3], std::string* error);
    bool openLibtheora(const std::vector<uint8_t> (&headers)[3], std::string* error);
    void countFrames();
    // Decodes a data packet (an empty one repeats the picture before it);
    // false when it gives no picture.
    bool decodePacket(const ogg_packet& packet);
    // Converts the last decoded picture into `out`; false for one that is
    // not the stream's picture size.
    bool emit(uint8_t* out);

    VideoDataSource& m_source;
    TheoraBackEnd m_backEnd;
    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_haveStream = false;
    TheoraInfo m_info;
    const FfmpegCodecCalls* m_av = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    bool m_havePicture = false; // m_frame holds the last picture (for repeats)
    const TheoraCalls* m_th = nullptr;
    th_info m_thInfo{};
    th_setup_info* m_thSetup = nullptr;
    th_dec_ctx* m_thContext = nullptr;
    bool m_ended = false;
};

bool TheoraDecoder::readHeaders(std::vector<uint8_t> (&headers)[3], std::string* error)
{
    ogg_page page;
    ogg_packet packet;
    int count = 0;
    int pages = 0;
    // The first stream whose first packet is a Theora identification
    // header, then its two further headers.
    while (count < 3) {
        if (m_haveStream) {
            const int result = ogg_stream_packetout(&m_stream, &packet);
            if (result < 0) {
                *error = "broken Theora header";
                return false;
            }
            if (result == 1) {
                if (!isTheoraHeader(packet, uint8_t(0x80 + count))) {
                    *error = "broken Theora header";
                    return false;
                }
                headers[count++].assign(packet.packet, packet.packet + packet.bytes);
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
        if (ogg_stream_packetout(&probe, &packet) == 1 && isTheoraHeader(packet, 0x80)) {
            if (!readIdentification(packet, m_info)) {
                ogg_stream_clear(&probe);
                *error = "broken Theora header";
                return false;
            }
            m_stream = probe;
            m_haveStream = true;
            headers[count++].assign(packet.packet, packet.packet + packet.bytes);
        } else {
            ogg_stream_clear(&probe);
        }
    }
    return true;
}

bool TheoraDecoder::openFfmpeg(const std::vector<uint8_t> (&headers)[3], std::string* error)
{
    const FfmpegCodecCalls* av = ffmpegCodecCalls(error);
    if (av == nullptr)
        return false;
    const AVCodec* codec = av->avcodec_find_decoder(AV_CODEC_ID_THEORA);
    if (codec == nullptr) {
        *error = "no Theora decoder in the video libraries";
        return false;
    }
    m_av = av;
    m_codec = av->avcodec_alloc_context3(codec);
    m_packet = av->av_packet_alloc();
    m_frame = av->av_frame_alloc();
    const std::vector<uint8_t> setup = laceHeaders(headers);
    if (m_codec != nullptr)
        m_codec->extradata = static_cast<uint8_t*>(av->av_mallocz(setup.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    bool ok = m_codec != nullptr && m_codec->extradata != nullptr && m_packet != nullptr && m_frame != nullptr;
    if (!ok) {
        *error = "out of memory";
    } else {
        std::memcpy(m_codec->extradata, setup.data(), setup.size());
        m_codec->extradata_size = int(setup.size());
        m_codec->thread_count = 1;
        // Whole frames, cut here: the decoder would cut a picture's left
        // edge only to an aligned column.
        m_codec->apply_cropping = 0;
        ok = av->avcodec_open2(m_codec, codec, nullptr) >= 0;
        if (!ok)
            *error = "FFmpeg's Theora decoder refuses the stream";
    }
    if (!ok) {
        av->av_frame_free(&m_frame);
        av->av_packet_free(&m_packet);
        av->avcodec_free_context(&m_codec);
        m_av = nullptr;
    }
    return ok;
}

bool TheoraDecoder::openLibtheora(const std::vector<uint8_t> (&headers)[3], std::string* error)
{
    const TheoraCalls* th = theoraCalls(error);
    if (th == nullptr)
        return false;
    m_th = th;
    th->th_info_init(&m_thInfo);
    th_comment comment;
    th->th_comment_init(&comment);
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(headers[i].data());
        packet.bytes = long(headers[i].size());
        packet.b_o_s = i == 0 ? 1 : 0;
        packet.packetno = i;
        ok = th->th_decode_headerin(&m_thInfo, &comment, &m_thSetup, &packet) > 0;
    }
    th->th_comment_clear(&comment);
    if (ok)
        m_thContext = th->th_decode_alloc(&m_thInfo, m_thSetup);
    if (m_thContext == nullptr) {
        *error = "broken Theora header";
        return false;
    }
    return true;
}

bool TheoraDecoder::open(std::string* error)
{
    std::vector<uint8_t> headers[3];
    if (!readHeaders(headers, error))
        return false;
    const int32_t width = m_info.pictureWidth;
    const int32_t height = m_info.pictureHeight;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || (m_packsAlpha && width < 2)) {
        *error = "unusable Theora picture size or format";
        return false;
    }
    std::string ffmpegError;
    std::string theoraError;
    if ((m_backEnd == TheoraBackEnd::Libtheora || !openFfmpeg(headers, &ffmpegError)) &&
        (m_backEnd == TheoraBackEnd::Ffmpeg || !openLibtheora(headers, &theoraError))) {
        if (m_backEnd == TheoraBackEnd::Ffmpeg)
            *error = ffmpegError;
        else if (m_backEnd == TheoraBackEnd::Libtheora || m_th != nullptr)
            *error = theoraError; // libtheora's word on the data
        else
            *error = ffmpegError + "; " + theoraError; // neither library is there
        return false;
    }
    m_width = width;
    m_height = height;
    m_rgba = m_packsAlpha;
    if (m_info.fpsNumerator > 0 && m_info.fpsDenominator > 0)
        m_fps = double(m_info.fpsNumerator) / double(m_info.fpsDenominator);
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
        // A granule position is the last key frame's number shifted left,
        // plus the frames since; numbered from 1 in newer streams.
        const ogg_int64_t keyFrame = last >> m_info.granuleShift;
        const ogg_int64_t frame =
            keyFrame + (last - (keyFrame << m_info.granuleShift)) - (m_info.granulesFromOne ? 1 : 0);
        if (frame >= 0 && frame < (1 << 30))
            m_frameCount = int32_t(frame + 1);
    }
}

bool TheoraDecoder::rewind()
{
    m_source.seek(0);
    ogg_sync_reset(&m_sync);
    ogg_stream_reset(&m_stream);
    m_havePicture = false;
    if (m_av != nullptr) {
        m_av->avcodec_flush_buffers(m_codec);
        m_av->av_frame_unref(m_frame);
    } else {
        if (m_thContext != nullptr)
            m_th->th_decode_free(m_thContext);
        m_thContext = m_th->th_decode_alloc(&m_thInfo, m_thSetup);
    }
    m_ended = m_av == nullptr && m_thContext == nullptr;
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
        if (!decodePacket(packet))
            continue; // a broken packet: the next one may decode
        if (out != nullptr && !emit(out))
            continue;
        return true;
    }
    return false;
}

bool TheoraDecoder::decodePacket(const ogg_packet& packet)
{
    if (m_av == nullptr) {
        ogg_int64_t granule = 0;
        const int decoded = m_th->th_decode_packetin(m_thContext, &packet, &granule);
        m_havePicture = m_havePicture || decoded == 0;
        return decoded == 0 || (decoded == TH_DUPFRAME && m_havePicture);
    }
    if (packet.bytes == 0)
        return m_havePicture; // an empty packet repeats the picture before it
    // A packet without a buffer of its own: the decoder copies the data.
    m_packet->data = packet.packet;
    m_packet->size = int(packet.bytes);
    const int sent = m_av->avcodec_send_packet(m_codec, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    m_av->av_frame_unref(m_frame);
    m_havePicture = m_av->avcodec_receive_frame(m_codec, m_frame) == 0;
    return m_havePicture;
}

bool TheoraDecoder::emit(uint8_t* out)
{
    if (m_av == nullptr) {
        th_ycbcr_buffer buffer;
        if (m_th->th_decode_ycbcr_out(m_thContext, buffer) != 0)
            return false;
        const int xShift = (m_info.pixelFormat & 1) == 0 ? 1 : 0;
        const int yShift = m_info.pixelFormat == 0 ? 1 : 0;
        const int32_t x = m_info.pictureX;
        const int32_t y = m_info.pictureY;
        Planes planes{buffer[0].data + ptrdiff_t(y) * buffer[0].stride + x,
                      buffer[1].data + ptrdiff_t(y >> yShift) * buffer[1].stride + (x >> xShift),
                      buffer[2].data + ptrdiff_t(y >> yShift) * buffer[2].stride + (x >> xShift),
                      buffer[0].stride,
                      buffer[1].stride,
                      buffer[2].stride,
                      xShift,
                      yShift};
        convert(planes, out);
        return true;
    }
    // The whole coded frame and where the picture lies in it.
    const int32_t x = int32_t(m_frame->crop_left);
    const int32_t y = int32_t(m_frame->crop_top);
    if (m_frame->width - x - int32_t(m_frame->crop_right) != m_width ||
        m_frame->height - y - int32_t(m_frame->crop_bottom) != m_height)
        return false;
    int xShift = 1;
    int yShift = 1;
    switch (m_frame->format) {
    case AV_PIX_FMT_YUV420P:
        break;
    case AV_PIX_FMT_YUV422P:
        yShift = 0;
        break;
    case AV_PIX_FMT_YUV444P:
        xShift = yShift = 0;
        break;
    default:
        return false;
    }
    const int32_t* stride = m_frame->linesize;
    Planes planes{m_frame->data[0] + ptrdiff_t(y) * stride[0] + x,
                  m_frame->data[1] + ptrdiff_t(y >> yShift) * stride[1] + (x >> xShift),
                  m_frame->data[2] + ptrdiff_t(y >> yShift) * stride[2] + (x >> xShift),
                  stride[0],
                  stride[1],
                  stride[2],
                  xShift,
                  yShift};
    convert(planes, out);
    return true;
}

} // namespace

std::unique_ptr<VideoDecoder> openTheoraDecoder(VideoDataSource& source, VideoOutputMode mode, std::string* error,
                                                TheoraBackEnd backEnd)
{
    auto decoder = std::make_unique<TheoraDecoder>(source, mode, backEnd);
    std::string reason;
    if (!decoder->open(&reason)) {
        if (error != nullptr)
            *error = reason;
        return nullptr;
    }
    return decoder;
}

} // namespace platform
