#pragma once

#include "Engine/System/KGame.h"
#include "Engine/System/KSysLockAutoRelease.h"
#include "Framework/EValue.h"
#include "Framework/ScreenMetrics.h"

#include <functional>
#include <string>

class HoEngine;
class HoSplash;
class KWindow;
struct KWindowEvent;

// Guards the game's pointer to its core object: held while the core is
// published, replaced or deleted. Threads other than the main one read
// HoGame::getEngine under it.
extern KCriticalSection engineLock;

// The settings of "game.xml" (root element "Game"). Preset before the file is
// read; the reader overwrites what the file names.
struct HoGameInfo {
    std::string gameName = "TarvokGame";
    std::string safeGameName = "TarvokGame";
    std::string gameVersion;
    // No key in "game.xml".
    std::string companyFolder = "Tarvok";
    bool collectorsEdition = false;
    float screenWidth = 2048.0f;
    float screenHeight = 1536.0f;
    bool wideScreen = true;
    float wideScreenWidth = 2560.0f;
    bool hdResolution = true;
    bool iPhone = false;
    // -1: not set.
    float fontScale = -1.0f;
    bool forceEngineFonts = false;
    bool runtimeSoundLoading = false;
    bool portraitMode = false;
};

// The player's options: number values with a kind tag (a value of another
// kind reads as 0), in the order of the options file.
enum HoOption : int {
    kOptionFullscreen,
    kOptionHardwareCursor,
    kOptionMusic,
    kOptionSfx,
    kOptionVoice,
    kOptionFixedAspectRatio,
    kOptionHdGraphics,
    kOptionCount
};

// The exit codes of the process.
enum HoExitCode : int {
    // The game ran and the player (or the script, or the frame limit) ended it.
    kExitNormal = 0,
    // The game could not start: no window could be made, or the core found
    // nothing to play ("No content to load").
    kExitLoadError = 1,
    // Another copy of the game runs already; this one ended before its window.
    kExitAnotherInstance = 2,
};

// The game shell: the one game object of the process. Holds the settings of
// "game.xml", the player's options, the game window, the splash and the core
// object; runs start-up, the frame loop, pause and resume and the clean-up
// at exit. Main thread only, except getEngine under engineLock.
class HoGame : public KGame {
public:
    // Makes the game window; the default makes a KWindowD3D9 over the SDL
    // window system. Tests install one over a scripted window system.
    using WindowFactory = std::function<KWindow*()>;

    // Runs the system probe, sets the option defaults, mounts "data.pak" and
    // reads "game.xml". The state path is built afterwards by the caller
    // (createStatePath).
    HoGame();
    ~HoGame() override;
    HoGame(const HoGame&) = delete;
    HoGame& operator=(const HoGame&) = delete;

    // The game's name (at most 149 characters), its file-safe name (at most
    // 99), the company folder and the version text.
    const char* getGameName() override;
    const char* getSafeGameName() override;
    const char* getCompanyFolder() override;
    const char* getGameVersion() override;

    // Start-up and main loop: start, then frame until it returns false.
    void run() override;
    // The start-up part of run: the single-instance probe, the log file, the
    // check of the state folder, initialize, notification key 7 and the
    // splash. False when the run ends here (another instance runs, or no
    // window could be made; exitCode tells which).
    bool start();
    // One frame of the main loop; false ends it (after the clean-up ran).
    virtual bool frame();

    // ---- start-up ----
    // Gets the archive loader, mounts "data.pak", reads "game.xml".
    void loadGameInfo();
    // Reads "game.xml" into info (preset first). False when the file cannot
    // be read or parsed or has no "Game" element; the presets then stay.
    // ShowMousePointer, kept on the game object, goes to `showMousePointer`
    // when given (left alone when the file does not name it).
    static bool readGameXml(HoGameInfo& info, bool* showMousePointer = nullptr);
    // Fills screenMetrics from the settings and the effective wide flag.
    void updateScreenMetrics();
    // Options file, window, sine tables, HD or SD package.
    void initialize();
    // Reads "options.cfg" (or "CE/options.cfg") of the state folder; a
    // missing file leaves the options as they are.
    void readOptions();
    // Makes the window; on failure the window pointer stays null.
    void createWindow();
    // The options file's path in the state folder.
    std::string optionsPath() const;
    // Writes the seven option lines. When the file cannot be written the old
    // file stays and the log says why.
    void saveOptions();
    // Tells the player, once, that the state folder cannot keep what the
    // game writes there (options, log, progress, the single-instance lock):
    // a log line and a message box with the folder and the reason. False
    // when that was the case. The game goes on either way.
    bool checkStateFolder();

    // ---- options and settings ----
    static const char* optionName(HoOption option);
    EValue& option(HoOption option) { return m_options[option]; }
    const EValue& option(HoOption option) const { return m_options[option]; }
    // By name as in the options file; null for another name.
    EValue* findOption(const char* name);
    // The value as a number; 0 when the option holds another kind.
    float optionNumber(HoOption option) const;
    // optionNumber rounded halves away from zero.
    int roundedOption(HoOption option) const;
    void setOptionNumber(HoOption option, float value);
    // The eighth value: a number fixed at 0 that the content reads.
    EValue& reservedOption() { return m_reservedOption; }

    // The fullscreen option rounds to non-zero; the hd_graphics option rounds
    // above zero.
    bool isFullscreenOption() const;
    bool isHdGraphicsOption() const;
    // Switches the HD pictures on or off: text scale and packages follow.
    // False when they already were.
    bool setHdGraphics(bool on);
    // Unmounts every package and mounts "data.pak" and the HD or SD package
    // again; with a core, textures, atlases and fonts reload.
    void remountPackages();
    // Forces the fullscreen option on when the smallest window does not fit
    // on the desktop; true when it did.
    bool checkFullscreenMode();
    // Shows or hides the system cursor by the hardware_cursor option.
    bool applyHardwareCursor();
    // Whether the display takes textures of 4096 × 4096 (the HD pictures).
    bool supportsHdTextures();
    // Registers the fixed names in the name table (once per process; the
    // core calls it).
    void registerNames();
    // Stores the camera and passes it to the window without clearing.
    void setWorldView(float x, float y, float angle, float zoom);

    // ---- the frame ----
    // The game's step in a frame: splash, core creation, the core's frame,
    // its exit or restart.
    void updateEngine();
    void updateSplash();
    void createEngine();
    // The exit work: the core, the shared text batch, the archives, the
    // window, the archive loader, then the options file. Returns true.
    bool cleanup();

    // ---- state read by the core and the content ----
    const HoGameInfo& getInfo() const { return m_info; }
    HoGameInfo& info() { return m_info; }
    // The game window; null before createWindow and after the clean-up.
    KWindow* window() const;
    // The core; null until created after the splash. Other threads read it
    // under engineLock.
    HoEngine* getEngine() const { return m_engine; }
    HoSplash* getSplash() const { return m_splash; }
    bool isSuspended() const { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }
    bool isCollectorsEdition() const { return m_collectorsEdition; }
    bool isEffectiveWideScreen() const { return m_effectiveWideScreen; }
    bool isEffectiveHd() const { return m_effectiveHd; }
    bool showMousePointer() const { return m_showMousePointer; }
    // Whether the core loads the atlases, and their format code; the core
    // replaces both from "textures.atlas" and "textures.atlas_format".
    bool loadAtlases() const { return m_loadAtlases; }
    void setLoadAtlases(bool load) { m_loadAtlases = load; }
    int atlasFormat() const { return m_atlasFormat; }
    void setAtlasFormat(int format) { m_atlasFormat = format; }
    // The world view as last set through setWorldView.
    float worldViewX() const { return m_worldX; }
    float worldViewY() const { return m_worldY; }
    float worldViewAngle() const { return m_worldAngle; }
    float worldViewZoom() const { return m_worldZoom; }
    // The clip rectangle the core's text drawing re-applies.
    bool isClipEnabled() const { return m_clipEnabled; }
    void setClip(bool enabled, int x1, int y1, int x2, int y2);
    void getClip(int& x1, int& y1, int& x2, int& y2) const;

    // ---- hooks for tests and headless runs ----
    void setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }
    // Ends the run by the window's quit flag once this many frames have run
    // (0: no limit). For headless runs of the game.
    void setFrameLimit(int frames) { m_frameLimit = frames; }
    int framesRun() const { return m_framesRun; }

    // Opens the log file "log.txt" in the state folder (the lines logged
    // before are written at its head). False when it cannot be written.
    bool openLogFile();

    // The process's exit code once run has returned (HoExitCode).
    int exitCode() const { return m_exitCode; }

    // The game object of the process, or null.
    static HoGame* instance();

private:
    void mountResolutionPackage();
    void applyTextScale();

    HoGameInfo m_info;
    EValue m_options[kOptionCount];
    EValue m_reservedOption;
    HoEngine* m_engine = nullptr;
    HoSplash* m_splash = nullptr;
    bool m_suspended = false;
    bool m_collectorsEdition = false;
    bool m_effectiveWideScreen = false;
    bool m_effectiveHd = false;
    bool m_showMousePointer = true;
    bool m_loadAtlases = true;
    int m_atlasFormat = 0;
    float m_worldX = 0.0f, m_worldY = 0.0f, m_worldAngle = 0.0f, m_worldZoom = 1.0f;
    bool m_clipEnabled = false;
    int m_clipX1 = 0, m_clipY1 = 0, m_clipX2 = 0, m_clipY2 = 0;
    WindowFactory m_windowFactory;
    int m_frameLimit = 0;
    int m_framesRun = 0;
    int m_exitCode = kExitNormal;
    std::string m_gameNameBuffer;
    std::string m_safeNameBuffer;
};

// The whole process: seeds the 15-bit generator with the time, creates the
// game, builds its state path, runs it, deletes it. Returns the exit code
// (HoExitCode). frameLimit > 0 ends the run after that many frames.
int startGame(int frameLimit = 0);

// The window's event callback; always true.
bool onWindowEvent(KWindowEvent* event);
// Pause (the window lacks the focus) and resume of the one game object.
void pauseGame();
void resumeGame();
