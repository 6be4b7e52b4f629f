/*
 * Plays a clip by handing decoded pictures from a decoder thread to the main thread through a ring
 * of four slots. The decoder thread fills slots in decodeLoop and sleeps when the ring is full or
 * the stream has ended; getNextFrame picks the slot due by the timer and popFrame frees it. Queue
 * indexes, flags and counters are shared under one lock, while the timer's fields stay with the
 * main thread. A seek joins the thread, rewinds the decoder and starts a new thread. VideoManager
 * owns the clips and advances their timers.
 */
#include "Platform/Video/VideoClip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Video/VideoDecoder.h"

namespace platform {

namespace {

// Frames decoded ahead of the timer.
constexpr int32_t kQueueDepth = 4;

struct QueuedFrame {
    // Left unset until the decoder fills them: only decoded frames are read.
    std::unique_ptr<uint8_t[]> pixels;
    int32_t number = 0;
    int32_t loop = 0; // how often the clip had restarted by itself before it
    double time = 0.0;
};

// Atomic because each decoder thread lowers it itself, and no lock is common to all clips.
std::atomic<int32_t> g_runningDecoderThreads{0};

} // namespace

// The frame queue shared with the decoder thread: a ring of kQueueDepth
// slots; the thread fills the slot after the last queued one outside the
// lock, the main thread reads the first one.
struct VideoClip::Shared {
    std::mutex lock;
    std::condition_variable changed;
    QueuedFrame slots[kQueueDepth];
    int32_t head = 0;
    int32_t count = 0;
    bool stop = false;
    bool ended = false;
    int32_t nextNumber = 0;
    // Pictures numbered below this are decoded but neither converted nor queued.
    int32_t skipTo = 0;
    int32_t loop = 0;
    // The highest count of pictures decoded so far; startDecoding does not reset it. isDone takes
    // the real end from it.
    int32_t decodedCount = 0;
    std::thread thread;
};

void VideoTimer::seek(double seconds)
{
    const double fps = m_clip.fps();
    // The small addend makes up for rounding: 0.29 s at 100 fps multiplies to 28.999..., which
    // floor alone would turn into frame 28 instead of 29.
    m_clip.seekToFrame(int32_t(std::floor(std::max(0.0, seconds) * fps + 1e-6)));
    // Must follow seekToFrame, which sets the time to the frame's start. At 25 fps, 0.05 s picks
    // frame 1 (0.04 s), and the timer still reads 0.05.
    m_time = std::max(0.0, seconds);
}

// The header declares m_source before m_decoder, so the decoder, which may refer to the source, is
// destroyed first.
VideoClip::VideoClip(std::unique_ptr<VideoDataSource> source, std::unique_ptr<VideoDecoder> decoder, bool packsAlpha)
    : m_source(std::move(source)), m_decoder(std::move(decoder)), m_shared(std::make_unique<Shared>()),
      m_timer(*this), m_packsAlpha(packsAlpha)
{
    // Bytes of one converted picture. A 1280 × 720 clip takes 1280 × 720 × 3 = 2,764,800 in Rgb,
    // and 640 × 720 × 4 = 1,843,200 with packed alpha.
    const size_t bytes = size_t(m_decoder->pictureWidth()) * size_t(m_decoder->height()) *
                         size_t(m_decoder->bytesPerPixel());
    for (QueuedFrame& slot : m_shared->slots)
        slot.pixels.reset(new uint8_t[bytes]);
    m_frame.width = m_decoder->pictureWidth();
    m_frame.height = m_decoder->height();
    m_frame.bytesPerPixel = m_decoder->bytesPerPixel();
}

VideoClip::~VideoClip()
{
    // The thread uses this object's members, and destroying a joinable std::thread ends the
    // program, so it is joined first.
    stopDecoding();
}

std::unique_ptr<VideoClip> VideoClip::open(std::unique_ptr<VideoDataSource> source, VideoOutputMode mode,
                                           std::string* error)
{
    if (source == nullptr) {
        if (error != nullptr)
            *error = "no data source";
        return nullptr;
    }
    std::unique_ptr<VideoDecoder> decoder = openVideoDecoder(*source, mode, error);
    if (decoder == nullptr)
        return nullptr;
    // Read before the call below, where the decoder is moved from.
    const bool packsAlpha = decoder->packsAlpha();
    std::unique_ptr<VideoClip> clip(new VideoClip(std::move(source), std::move(decoder), packsAlpha));
    clip->startDecoding(0);
    return clip;
}

int32_t VideoClip::width() const
{
    return m_decoder->width();
}
int32_t VideoClip::height() const
{
    return m_decoder->height();
}
int32_t VideoClip::pictureWidth() const
{
    return m_decoder->pictureWidth();
}
int32_t VideoClip::frameCount() const
{
    return m_decoder->frameCount();
}
double VideoClip::fps() const
{
    return m_decoder->fps();
}
bool VideoClip::endsEarly() const
{
    return m_decoder->endsEarly();
}
double VideoClip::duration() const
{
    return m_decoder->frameCount() > 0 ? double(m_decoder->frameCount()) / m_decoder->fps() : 0.0;
}

// Call only with no decoder thread running: the shared state is reset here without the lock.
// Pictures are always decoded from where the decoder stands, with those before firstFrame stepped
// over.
void VideoClip::startDecoding(int32_t firstFrame)
{
    Shared& shared = *m_shared;
    shared.head = 0;
    shared.count = 0;
    shared.stop = false;
    shared.ended = false;
    shared.nextNumber = 0;
    shared.skipTo = firstFrame;
    shared.loop = 0;
    m_timerLoop = 0;
    g_runningDecoderThreads.fetch_add(1);
    shared.thread = std::thread([this] {
        decodeLoop();
        g_runningDecoderThreads.fetch_sub(1);
    });
}

void VideoClip::stopDecoding()
{
    Shared& shared = *m_shared;
    if (!shared.thread.joinable())
        return;
    {
        // Set under the lock, so that the decoder thread cannot miss it between testing stop and
        // going to sleep.
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.stop = true;
    }
    shared.changed.notify_all();
    // Waits for a picture being decoded at the moment to finish.
    shared.thread.join();
}

void VideoClip::decodeLoop()
{
    Shared& shared = *m_shared;
    std::unique_lock<std::mutex> hold(shared.lock);
    while (!shared.stop) {
        if (shared.ended || shared.count == kQueueDepth) {
            // After the end the thread sleeps here rather than exiting, so it still counts as
            // running until stopDecoding. The loop tests everything again after each wake.
            shared.changed.wait(hold);
            continue;
        }
        const bool skip = shared.nextNumber < shared.skipTo;
        // The slot stays right while the lock is released: taking a frame raises head and lowers
        // count together. With head 1 and count 2 it is slot 3; after a pop, head 2 and count 1
        // give slot 3 again.
        QueuedFrame& slot = shared.slots[(shared.head + shared.count) % kQueueDepth];
        hold.unlock();
        const bool decoded = m_decoder->decodeNext(skip ? nullptr : slot.pixels.get());
        hold.lock();
        if (!decoded) {
            // At the end a clip that restarts by itself goes round again
            // (when it gave a frame at all and can go back).
            if (m_autoRestart && shared.nextNumber > 0 && m_decoder->rewind()) {
                ++shared.loop;
                shared.nextNumber = 0;
                shared.skipTo = 0;
                continue;
            }
            shared.ended = true;
            shared.changed.notify_all();
            continue;
        }
        const int32_t number = shared.nextNumber++;
        // Stepped-over pictures count too, so a seek does not shorten the end isDone works out.
        shared.decodedCount = std::max(shared.decodedCount, shared.nextNumber);
        if (skip)
            continue;
        slot.number = number;
        slot.loop = shared.loop;
        slot.time = double(number) / m_decoder->fps();
        ++shared.count;
        shared.changed.notify_all();
    }
}

const VideoFrame* VideoClip::getNextFrame()
{
    Shared& shared = *m_shared;
    std::lock_guard<std::mutex> hold(shared.lock);
    const double now = m_timer.m_time;
    auto due = [&](const QueuedFrame& frame) {
        // Frames of an earlier round are due whatever their time; frames of a later round wait
        // until update wraps the timer.
        return frame.loop < m_timerLoop || (frame.loop == m_timerLoop && frame.time <= now + 1e-9);
    };
    // A frame whose successor is due too is late: it is passed over.
    bool dropped = false;
    // At 25 fps and 0.1 s, with frames 0 to 3 queued, frames 0 and 1 are dropped since 2 (0.08 s)
    // is due; 3 (0.12 s) is not.
    while (shared.count >= 2 && due(shared.slots[(shared.head + 1) % kQueueDepth])) {
        shared.head = (shared.head + 1) % kQueueDepth;
        --shared.count;
        dropped = true;
    }
    if (dropped)
        shared.changed.notify_all();
    if (shared.count == 0 || !due(shared.slots[shared.head]))
        return nullptr;
    const QueuedFrame& front = shared.slots[shared.head];
    // Points into the slot without copying. The decoder thread may overwrite it once the frame is
    // popped, dropped as late or discarded by a seek.
    m_frame.pixels = front.pixels.get();
    m_frame.number = front.number;
    m_frame.time = front.time;
    return &m_frame;
}

void VideoClip::popFrame()
{
    Shared& shared = *m_shared;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (shared.count == 0)
            return;
        shared.head = (shared.head + 1) % kQueueDepth;
        --shared.count;
    }
    shared.changed.notify_all();
}

bool VideoClip::isDone()
{
    if (m_autoRestart)
        return false;
    Shared& shared = *m_shared;
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.ended || shared.count != 0)
        return false;
    // The stream may hold fewer frames than its header said.
    const double end = double(shared.decodedCount) / m_decoder->fps();
    // If the header tells 100 frames at 25 fps but 90 decode, the end is 3.6 s, not 4.0 s.
    return m_timer.m_time + 1e-9 >= std::min(end, duration() > 0.0 ? duration() : end);
}

bool VideoClip::waitForDecodedFrame(int32_t milliseconds)
{
    Shared& shared = *m_shared;
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                            [&] { return shared.count > 0 || shared.ended; });
    return shared.count > 0;
}

int32_t VideoClip::runningDecoderThreads()
{
    return g_runningDecoderThreads.load();
}

void VideoClip::restart()
{
    seekToFrame(0);
}

void VideoClip::seekToFrame(int32_t frame)
{
    frame = std::max(frame, 0);
    if (frameCount() > 0)
        frame = std::min(frame, frameCount() - 1);
    // The thread must be joined before the rewind, as a decoder serves one thread at a time.
    stopDecoding();
    m_decoder->rewind();
    startDecoding(frame);
    m_timer.m_time = double(frame) / fps();
}

void VideoClip::update(double seconds)
{
    if (m_timer.m_paused)
        return;
    m_timer.m_time += seconds * double(m_speed);
    const double length = duration();
    if (m_autoRestart && length > 0.0 && m_timer.m_time >= length) {
        // Keeps the overshoot: at a length of 4.0 s, 4.1 becomes 0.1 in the next round.
        m_timer.m_time = std::fmod(m_timer.m_time, length);
        ++m_timerLoop;
    }
}

struct VideoManager::Clips {
    // Held by pointer, so the clip addresses given to callers stay valid when the vector grows.
    std::vector<std::unique_ptr<VideoClip>> list;
};

VideoManager::VideoManager() : m_clips(std::make_unique<Clips>()) {}
VideoManager::~VideoManager() = default;

VideoClip* VideoManager::createClip(std::unique_ptr<VideoDataSource> source, VideoOutputMode mode,
                                    std::string* error)
{
    std::unique_ptr<VideoClip> clip = VideoClip::open(std::move(source), mode, error);
    if (clip == nullptr)
        return nullptr;
    m_clips->list.push_back(std::move(clip));
    return m_clips->list.back().get();
}

void VideoManager::destroyClip(VideoClip* clip)
{
    auto& list = m_clips->list;
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& held) { return held.get() == clip; });
    // Erasing runs the clip's destructor, which joins its decoder thread.
    if (found != list.end())
        list.erase(found);
}

void VideoManager::destroyAllClips()
{
    m_clips->list.clear();
}

void VideoManager::update(double seconds)
{
    for (const auto& clip : m_clips->list)
        clip->update(seconds);
}

int32_t VideoManager::clipCount() const
{
    return int32_t(m_clips->list.size());
}

} // namespace platform
