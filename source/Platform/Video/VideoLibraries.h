#pragma once

// The decoding libraries under the video clips, loaded when a clip first
// needs them instead of with the program: FFmpeg's libraries with their own
// dependencies are over a hundred shared libraries (libtheora's brings a
// drawing library with it), whose binding would cost every start tens of
// milliseconds and some 20 MB of memory that a game without video never
// uses. Each group is loaded once and kept until the program ends.
//
// Theora needs only FFmpeg's decoding libraries (libavutil, libavcodec), or
// libtheora for the streams FFmpeg's decoder refuses; other clips (MP4)
// need FFmpeg's container and picture-format libraries as well
// (libavformat, libswscale).

#include <string>

#include "Platform/Video/VideoClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <theora/theoradec.h>

namespace platform {

// Calls of libavutil and libavcodec.
#define HO_VIDEO_CODEC_CALLS(X)                                                                                       \
    X(av_free)                                                                                                         \
    X(av_freep)                                                                                                        \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_get_buffer)                                                                                             \
    X(av_frame_unref)                                                                                                  \
    X(av_log_set_level)                                                                                                \
    X(av_malloc)                                                                                                       \
    X(av_mallocz)                                                                                                      \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_unref)                                                                                                 \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_flush_buffers)                                                                                           \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_send_packet)

// Calls of libavformat and libswscale.
#define HO_VIDEO_FORMAT_CALLS(X)                                                                                      \
    X(av_find_best_stream)                                                                                             \
    X(av_guess_frame_rate)                                                                                             \
    X(av_read_frame)                                                                                                   \
    X(av_seek_frame)                                                                                                   \
    X(avformat_alloc_context)                                                                                          \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_open_input)                                                                                             \
    X(avformat_seek_file)                                                                                              \
    X(avio_alloc_context)                                                                                              \
    X(avio_context_free)                                                                                               \
    X(sws_freeContext)                                                                                                 \
    X(sws_getCachedContext)                                                                                            \
    X(sws_scale)

// Calls of libtheoradec.
#define HO_VIDEO_THEORA_CALLS(X)                                                                                      \
    X(th_comment_clear)                                                                                                \
    X(th_comment_init)                                                                                                 \
    X(th_decode_alloc)                                                                                                 \
    X(th_decode_free)                                                                                                  \
    X(th_decode_headerin)                                                                                              \
    X(th_decode_packetin)                                                                                              \
    X(th_decode_ycbcr_out)                                                                                             \
    X(th_info_clear)                                                                                                   \
    X(th_info_init)                                                                                                    \
    X(th_setup_free)

#define HO_VIDEO_DECLARE_CALL(name) decltype(&::name) name = nullptr;

struct FfmpegCodecCalls {
    HO_VIDEO_CODEC_CALLS(HO_VIDEO_DECLARE_CALL)
};

struct FfmpegFormatCalls {
    HO_VIDEO_FORMAT_CALLS(HO_VIDEO_DECLARE_CALL)
};

struct TheoraCalls {
    HO_VIDEO_THEORA_CALLS(HO_VIDEO_DECLARE_CALL)
};

#undef HO_VIDEO_DECLARE_CALL

// A group's calls, its libraries loaded at the first call; null with
// `error` naming the library that is missing (or lacks a call) when they
// cannot be had. A failure is remembered: later calls give it again. Safe
// from any thread.
const FfmpegCodecCalls* ffmpegCodecCalls(std::string* error);
// The container and picture-format calls (loads the decoding calls too).
const FfmpegFormatCalls* ffmpegFormatCalls(std::string* error);
const TheoraCalls* theoraCalls(std::string* error);

// The groups loaded so far (for the tests of the loading).
struct LoadedVideoLibraries {
    bool ffmpegCodec = false;
    bool ffmpegFormat = false;
    bool theora = false;
};
LoadedVideoLibraries loadedVideoLibraries();

// simulateMissingVideoLibraries and isMissingLibraryError: VideoClip.h.

} // namespace platform
