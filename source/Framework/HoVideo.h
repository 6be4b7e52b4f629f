#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/Archive/KResourceArchive.h"
#include "Framework/HoResource.h"
#include "Platform/Video/VideoClip.h"

class KGraphic;

// The data source of a video clip: a data file opened through the packages
// and the data folder. Read on the clip's decoder thread.
class HoTheoraNirvoDataSource : public platform::VideoDataSource {
public:
    // Opens the data path (resolved against the data folder); false when it
    // cannot be opened. The size comes from resourceExists (0 when it does
    // not answer).
    bool open(const char* path);

    // The bytes given: the position after the read minus the one before,
    // never past the end of the file and never more than asked for.
    int read(void* buffer, int count) override;
    std::string representation() override { return m_path; }
    void seek(uint64_t byteIndex) override;
    int size() override { return m_size; }
    int tell() override;

private:
    ResourceReader m_reader;
    std::string m_path;
    int m_size = 0;
};

// The process's video manager: makes the clips and runs their timers (the
// content advances it once a logic step). Main thread only. The clips it
// still holds at program end are destroyed then, their threads joined.
platform::VideoManager& videoManager();

// A video of a scene element: one clip, decoded frames uploaded into a
// surface that the element draws. A resource of type code 4, named by its
// data path. A name holding "_a.ogv" or "_a.mp4" packs an alpha mask beside
// the colour picture: the surface is half as wide as the clip.
//
// Loaded at its first reference with its clip paused; a file that is missing
// or that the clip reader refuses is reported through the core's error
// report and leaves the video without clip (it never plays).
//
// Threads: main thread; the clip decodes on a thread of its own.
class HoVideo : public HoResource {
public:
    HoVideo() = default;
    ~HoVideo() override;

    // Deletes the surface, frees the frame buffer, destroys the clip.
    void release() override;
    int32_t getReloadMode() override { return kReloadWhenChanged; }
    void load() override;
    // Pauses a playing clip (the playing mark is cleared), then as release
    // (the surface stays).
    void unload() override;
    // A missing file is reported as one that cannot be opened.
    void reportMissingFile(const char* resolvedPath) override;

    // Takes the clip's next due frame, if any, into the frame buffer and the
    // surface.
    void uploadNextFrame();
    bool isPlaying() const;
    void play();
    void stop();

    platform::VideoClip* clip() const { return m_clip; }
    KGraphic* surface() const { return m_surface; }
    const uint32_t* frameBuffer() const { return m_frameBuffer.get(); }
    int32_t pixelCount() const { return m_pixelCount; }
    int32_t pictureWidth() const { return m_pictureWidth; }
    bool packsAlpha() const { return m_packsAlpha; }
    bool frameReady() const { return m_frameReady; }
    // The uploaded frame's number plus one (0 before the first).
    float uploadedFrame() const { return m_uploadedFrame; }

    // Playback marks the element and the script commands keep.
    bool playing = false;
    bool finished = false;
    bool pausedByManager = false;
    bool stopped = false;
    bool rewindPending = false;
    // The frame range "video_play" asks for (-1: none) and the third value
    // it clears; a frame to seek to at the element's next step (-1: none).
    float rangeStart = -1.0f;
    float rangeEnd = -1.0f;
    float rangeValue = -1.0f;
    int32_t pendingSeek = -1;

private:
    void destroyClip();

    platform::VideoClip* m_clip = nullptr;
    KGraphic* m_surface = nullptr;
    std::unique_ptr<uint32_t[]> m_frameBuffer;
    int32_t m_pixelCount = 0;
    int32_t m_pictureWidth = 0;
    bool m_packsAlpha = false;
    bool m_frameReady = false;
    float m_uploadedFrame = 0.0f;
};
