#pragma once

#include <functional>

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
    // Deletes the picture.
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

    KGraphic* m_picture = nullptr;
    HoGame* m_game;
    double m_elapsed = 0.0;
    FrameTimeSource m_frameTime;
};
