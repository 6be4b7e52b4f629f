/*
 * Plays a video file through a clip that reads from a data source, and uploads its frames into a
 * surface. HoVideo::load opens the source, hands it to the video manager for a clip and sizes the
 * frame buffer from that clip. After that uploadNextFrame converts one due frame per call, while
 * play and stop run and pause the clip's timer. The manager owns the clips, so a video gives its
 * clip back through destroyClip and never deletes it itself.
 */
#include "Framework/HoVideo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Engine/Archive/KResourceFile.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoEngine.h"

bool HoTheoraNirvoDataSource::open(const char* path)
{
    m_path = path != nullptr ? path : "";
    // Held across both the open and the size query. Being recursive, the lock can also be taken by
    // a thread that already holds it.
    std::lock_guard<std::recursive_mutex> hold(fileReadLock());
    char resolved[kSharedPathSize];
    resolveDataPath(m_path.c_str(), resolved, sizeof resolved);
    if (m_reader.open(resolved) != kResourceOk)
        return false;
    ResourceFileInfo info;
    // A size that does not fit an int is stored as 0, the same as an unknown one, and read then
    // has no end to cut at.
    m_size = resourceExists(resolved, &info) && info.size <= uint64_t(INT32_MAX) ? int(info.size) : 0;
    return true;
}

int HoTheoraNirvoDataSource::read(void* buffer, int count)
{
    KResourceFile* file = m_reader.file();
    if (file == nullptr || count <= 0)
        return 0;
    int32_t before = 0;
    file->tell(&before);
    const int result = file->read(buffer, uint32_t(count));
    int32_t after = before;
    file->tell(&after);
    // Package files move on by the whole count even past their end (giving
    // zeros there); only the bytes up to the end were read. A failed read of
    // a file whose size is unknown gave nothing usable.
    int64_t end = after;
    if (m_size > 0)
        end = std::min<int64_t>(end, m_size);
    else if (result != kResourceOk)
        return 0;
    // With size 1000, a read of 200 bytes at 900 may move a package file to 1100; end is cut to
    // 1000 and 100 is returned. A read starting at 1100 gives -100, which the clamp turns into 0.
    return int(std::clamp<int64_t>(end - before, 0, count));
}

void HoTheoraNirvoDataSource::seek(uint64_t byteIndex)
{
    // Capped because the file takes a signed 32-bit offset, and a larger index would turn negative
    // in the cast.
    if (KResourceFile* file = m_reader.file())
        file->seek(0, int32_t(std::min<uint64_t>(byteIndex, uint64_t(INT32_MAX))));
}

int HoTheoraNirvoDataSource::tell()
{
    int32_t position = 0;
    if (KResourceFile* file = m_reader.file())
        file->tell(&position);
    return position;
}

platform::VideoManager& videoManager()
{
    // Never destroyed: videos released by objects that go at program end
    // still find it. Its clips are destroyed at exit, before the objects
    // their decoder threads read through (archives, the file lock) go, and
    // before the leak check looks at the threads.
    static platform::VideoManager* const manager = [] {
        auto* made = new platform::VideoManager();
        // Exit handlers and static destructors run in reverse order, so this one runs before the
        // destructors of statics completed before the first call here.
        std::atexit([] { videoManager().destroyAllClips(); });
        return made;
    }();
    return *manager;
}

HoVideo::~HoVideo()
{
    release();
}

void HoVideo::destroyClip()
{
    if (m_clip != nullptr)
        videoManager().destroyClip(m_clip);
    // Cleared so that a second release or unload, or the destructor after either, finds nothing
    // left to destroy.
    m_clip = nullptr;
}

void HoVideo::release()
{
    delete m_surface;
    m_surface = nullptr;
    m_frameBuffer.reset();
    m_pixelCount = 0;
    destroyClip();
}

void HoVideo::load()
{
    // A video that already has its clip keeps it, along with its position and frame buffer.
    if (m_clip != nullptr)
        return;
    // An earlier unload may have left the surface, which is then used again.
    if (m_surface == nullptr)
        m_surface = createGraphic();
    const char* file = path();
    m_packsAlpha = file != nullptr && (std::strstr(file, "_a.ogv") != nullptr || std::strstr(file, "_a.mp4") != nullptr);
    auto source = std::make_unique<HoTheoraNirvoDataSource>();
    if (!source->open(file)) {
        HoEngine::reportOrLog("Can't open video.");
        playing = false;
        return;
    }
    std::string error;
    m_clip = videoManager().createClip(std::move(source),
                                       m_packsAlpha ? platform::VideoOutputMode::Rgba : platform::VideoOutputMode::Rgb,
                                       &error);
    if (m_clip == nullptr) {
        // One line that names the clip and what is wrong with it, on the
        // channel the engine's reports take.
        std::string report = std::string("Video: cannot play ") + (file != nullptr ? file : "") + ": ";
        if (platform::isMissingLibraryError(error))
            report += error;
        else
            report += "it is no video the game can read (" + (error.empty() ? std::string("no reason given") : error) +
                      "); is the file damaged or cut short?";
        HoEngine::reportOrLog(report.c_str());
        playing = false;
        return;
    }
    if (m_clip->endsEarly())
        logMessage("Video: %s ends early: the end of the file is missing or damaged (was it cut short?); it plays up "
                   "to there",
                   file != nullptr ? file : "");
    m_pictureWidth = m_clip->pictureWidth();
    // Counts the picture without the mask: a 1280 by 720 clip that packs alpha has a picture 640
    // wide, so 460800 pixels.
    m_pixelCount = m_pictureWidth * m_clip->height();
    m_frameBuffer = std::make_unique<uint32_t[]>(size_t(m_pixelCount));
    // The timer stands still until play starts it, and a false playing mark lets that call past
    // its early return.
    m_clip->timer().pause();
    playing = false;
}

void HoVideo::reportMissingFile(const char*)
{
    HoEngine::reportOrLog("Can't open video.");
}

void HoVideo::unload()
{
    if (playing) {
        if (m_clip != nullptr)
            m_clip->timer().pause();
        playing = false;
    }
    // The surface stays for the next load.
    m_frameBuffer.reset();
    m_pixelCount = 0;
    destroyClip();
}

void HoVideo::uploadNextFrame()
{
    if (m_clip == nullptr)
        return;
    const platform::VideoFrame* frame = m_clip->getNextFrame();
    if (frame == nullptr)
        return;
    m_uploadedFrame = float(frame->number + 1);
    // The smaller count keeps the conversion from writing past m_frameBuffer if a frame is larger
    // than the clip announced.
    const int32_t count = std::min(m_pixelCount, frame->width * frame->height);
    uint32_t* out = m_frameBuffer.get();
    platform::frameToArgb32(*frame, out, count);
    m_frameReady = true;
    if (frame->pixels != nullptr && m_surface != nullptr)
        m_surface->loadPictureFromPixels(out, m_pictureWidth, m_clip->height(), true, m_packsAlpha);
    // Popped last, since the conversion and the upload above still use the frame.
    m_clip->popFrame();
}

bool HoVideo::isPlaying() const
{
    // The mark alone is not enough: play sets it even without a clip, and a clip can reach its end
    // while the mark is still set.
    return playing && m_clip != nullptr && !m_clip->timer().isPaused() && !m_clip->isDone();
}

void HoVideo::play()
{
    if (playing)
        return;
    if (m_clip != nullptr) {
        // A finished clip starts again from 0 seconds, while one that was only stopped goes on
        // from where its timer paused.
        if (finished) {
            m_clip->timer().seek(0.0);
            finished = false;
        }
        m_clip->timer().play();
    }
    playing = true;
}

void HoVideo::stop()
{
    if (playing) {
        if (m_clip != nullptr)
            m_clip->timer().pause();
        playing = false;
    }
    // Marked even when nothing was playing.
    stopped = true;
}
