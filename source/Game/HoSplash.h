#pragma once

#include <functional>
#include <thread>

class HoGame;
class KGraphic;

// The start-up splash: up to four logo pictures, one after another, each for
// 4000 ms (fading in over the first 1000 ms, out from 3000 ms); a press of the
// pointer button between 1000 and 3000 ms skips to the fade-out. A missing
// picture is skipped. The logo index is process-wide and never goes back, so
// the splash runs once per process. Main thread only.
class HoSplash {
public:
    static constexpr int kLogoCount = 4;
    static constexpr double kLogoMilliseconds = 4000.0;
    static constexpr double kFadeInEnd = 1000.0;
    static constexpr double kFadeOutStart = 3000.0;

    // Milliseconds the splash advances in one frame; the default reads the
    // game's last frame time.
    using FrameTimeSource = std::function<double()>;

    // Chooses the HD list when "game.xml" has HDResolution and the
    // hd_graphics option is on, then loads the first logo that loads.
    explicit HoSplash(HoGame* game);
    // Deletes the picture (and the next one, decoded ahead).
    ~HoSplash();
    HoSplash(const HoSplash&) = delete;
    HoSplash& operator=(const HoSplash&) = delete;

    // One frame: clear colour, view, time, skip, the logo and its fade, and
    // the step to the next logo.
    void update();
    // The rectangle the picture is drawn into: the picture scaled to fit the
    // visible screen, keeping its shape, centred.
    void getPlacement(float& x1, float& y1, float& x2, float& y2) const;

    // Milliseconds of the current logo.
    double getElapsed() const { return m_elapsed; }
    // The current logo's picture; null when none is shown.
    KGraphic* getPicture() const { return m_picture; }
    // Whether the last logo has run its time.
    bool isFinished() const;
    void deletePicture();

    void setFrameTimeSource(FrameTimeSource source) { m_frameTime = std::move(source); }

    // The logo shown now (0 to 3; 4 when all are done) and the paths of the
    // chosen list.
    static int currentLogo();
    static const char* logoPath(int index);
    // Starts the logos again from the first one (tests).
    static void resetLogos();

private:
    // Loads the logo at the current index, skipping those that do not load.
    void loadCurrentLogo();
    // Decodes the logo after the current one on a thread of its own while the
    // current one shows; its load then only uploads it.
    void decodeNextLogo();
    // Waits for that decoding; the decoded picture for `index`, or null.
    KGraphic* takeDecodedLogo(int index);

    KGraphic* m_picture = nullptr;
    // The next logo being decoded: its index (-1: none), its picture (made
    // here, filled by the thread) and whether it decoded.
    int m_nextIndex = -1;
    KGraphic* m_nextPicture = nullptr;
    bool m_nextDecoded = false;
    std::thread m_nextDecoder;
    HoGame* m_game;
    double m_elapsed = 0.0;
    FrameTimeSource m_frameTime;
};
