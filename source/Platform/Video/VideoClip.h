#pragma once

// Video clips: Theora in Ogg (libogg, libtheora) and what FFmpeg reads (MP4
// and the rest), decoded on a thread of each clip's own into a small queue of
// converted frames that the main thread takes at the times of the clip's
// timer. The clip reads its bytes through a data source of the caller, so a
// clip may come from a package.
//
// A clip opened with the output mode Rgba packs an alpha mask beside its
// colour picture: the left half of each decoded picture is the colour, the
// brightness of the right half the alpha. Its frames are half as wide as the
// clip.
//
// Threads: a clip, its timer and the manager are used from one thread (the
// main thread); only the clip's decoder thread runs beside it, and it reaches
// the data source only. The data source is read on the decoder thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Where a clip's bytes come from. Reads return the count of bytes given
// (0 at the end); positions count from the start.
class VideoDataSource {
public:
    virtual ~VideoDataSource() = default;
    virtual int read(void* buffer, int count) = 0;
    // A text naming the source (its path), for the caller's reports.
    virtual std::string representation() = 0;
    virtual void seek(uint64_t byteIndex) = 0;
    virtual int size() = 0;
    virtual int tell() = 0;
};

// Three bytes a pixel (red, green, blue) or four (red, green, blue, alpha).
enum class VideoOutputMode : int32_t { Rgb = 1, Rgba = 2 };

// A decoded, converted picture; valid until the clip's popFrame.
struct VideoFrame {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;  // pixels a row (the picture width)
    int32_t height = 0;
    int32_t bytesPerPixel = 3;
    int32_t number = 0; // frame index in the clip, from 0
    double time = 0.0;  // seconds from the clip's start
};

// The frame's first `count` pixels as 32-bit values alpha × 2^24 + red ×
// 2^16 + green × 2^8 + blue (alpha 255 for three-byte pixels).
void frameToArgb32(const VideoFrame& frame, uint32_t* out, int32_t count);

class VideoClip;

// The clock a clip's frames are shown by: seconds that run while it plays,
// scaled by the clip's speed, advanced by VideoManager::update.
class VideoTimer {
public:
    void pause() { m_paused = true; }
    void play() { m_paused = false; }
    bool isPaused() const { return m_paused; }
    // Moves the clip to that time (its frame from there on).
    void seek(double seconds);
    double time() const { return m_time; }

private:
    friend class VideoClip;
    explicit VideoTimer(VideoClip& clip) : m_clip(clip) {}
    VideoClip& m_clip;
    double m_time = 0.0;
    bool m_paused = false;
};

class VideoDecoder;

class VideoClip {
public:
    ~VideoClip();
    VideoClip(const VideoClip&) = delete;
    VideoClip& operator=(const VideoClip&) = delete;

    // Opens the clip and starts its decoder thread (the timer runs); null
    // with `error` set when the data is no clip this layer reads.
    static std::unique_ptr<VideoClip> open(std::unique_ptr<VideoDataSource> source, VideoOutputMode mode,
                                           std::string* error);

    // The oldest frame due by the timer (later frames that are due as well
    // make it skipped); null when none is ready. The same frame comes back
    // until popFrame.
    const VideoFrame* getNextFrame();
    void popFrame();
    // The timer has reached the end and every frame was taken (never for a
    // clip that restarts by itself).
    bool isDone();

    int32_t width() const;         // the decoded picture's width
    int32_t height() const;
    int32_t pictureWidth() const;  // the frames' width: half of a packed-alpha clip
    bool packsAlpha() const { return m_packsAlpha; }
    int32_t frameCount() const;    // 0 when the stream does not tell
    double fps() const;
    double duration() const;       // seconds; 0 when unknown
    // The file ends before the video does (cut short, or its end damaged);
    // the clip plays the pictures up to there. Known from the opening.
    bool endsEarly() const;
    VideoTimer& timer() { return m_timer; }

    // Back to frame 0 (the timer keeps running or paused).
    void restart();
    // The timer's pace (1 = as recorded).
    void setPlaybackSpeed(float speed) { m_speed = speed; }
    float playbackSpeed() const { return m_speed; }
    // Jumps to a frame (clamped to the clip).
    void seekToFrame(int32_t frame);
    // A clip that restarts by itself at its end.
    void setAutoRestart(bool on) { m_autoRestart.store(on); }
    bool autoRestart() const { return m_autoRestart.load(); }

    // Runs the timer for `seconds` of game time (nothing while paused).
    void update(double seconds);
    // Waits up to `milliseconds` until a decoded frame waits in the queue or
    // the stream has ended; true when a frame waits.
    bool waitForDecodedFrame(int32_t milliseconds);

    // Decoder threads of all clips that have not ended yet. A clip's thread
    // ends (and is joined) when the clip is destroyed or seeks.
    static int32_t runningDecoderThreads();

private:
    friend class VideoTimer;
    struct Shared;
    VideoClip(std::unique_ptr<VideoDataSource> source, std::unique_ptr<VideoDecoder> decoder, bool packsAlpha);
    void startDecoding(int32_t firstFrame);
    void stopDecoding();
    void decodeLoop();

    std::unique_ptr<VideoDataSource> m_source;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<Shared> m_shared;
    VideoTimer m_timer;
    VideoFrame m_frame;
    bool m_packsAlpha = false;
    std::atomic<bool> m_autoRestart{false};
    float m_speed = 1.0f;
    int32_t m_timerLoop = 0;
};

// Whether an error of VideoClip::open says that a decoding library could
// not be loaded (the clip's data may well be sound). The libraries are
// loaded when the first clip that needs them opens.
bool isMissingLibraryError(const std::string& error);

// A fault hook for tests: from now on FFmpeg's libraries, libtheora's or
// both count as missing (those loaded already stay, unused); false, false
// ends it.
void simulateMissingVideoLibraries(bool ffmpeg, bool theora);

// Makes and destroys clips and runs their timers. Its destruction destroys
// the clips it still holds.
class VideoManager {
public:
    VideoManager();
    ~VideoManager();
    VideoManager(const VideoManager&) = delete;
    VideoManager& operator=(const VideoManager&) = delete;

    // The clip (owned by the manager) or null with `error` set. The source
    // goes to the clip, also on failure (then deleted).
    VideoClip* createClip(std::unique_ptr<VideoDataSource> source, VideoOutputMode mode, std::string* error);
    // Destroys the clip (its decoder thread ended and joined); a clip the
    // manager does not hold is left alone.
    void destroyClip(VideoClip* clip);
    // Destroys every clip: at program end, so that no decoder thread
    // outlives the program's objects.
    void destroyAllClips();
    // Runs every clip's timer.
    void update(double seconds);
    int32_t clipCount() const;

private:
    struct Clips;
    std::unique_ptr<Clips> m_clips;
};

} // namespace platform
