#pragma once

#include "Framework/HoGameShell.h"

#include <functional>

class HoSplash;
class KWindow;
struct KWindowEvent;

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
// object (HoGameShell: what the layers below see of it); runs start-up, the
// frame loop, pause and resume and the clean-up at exit. Main thread only,
// except getEngine under engineLock.
class HoGame : public HoGameShell {
public:
    // Makes the game window; the default makes the engine's
    // (createDefaultWindow). Tests install one over a scripted window system.
    using WindowFactory = std::function<KWindow*()>;

    // Runs the system probe, sets the option defaults, mounts "data.pak" and
    // reads "game.xml". The state path is built afterwards by the caller
    // (createStatePath).
    HoGame();
    ~HoGame() override;

    // Start-up and main loop: start, then frame until it returns false. A
    // window on no display without a frame limit ends the run after start
    // (kExitLoadError).
    void run() override;
    // The start-up part of run: the single-instance probe, the log file, the
    // check of the state folder, initialize, notification key 7 and the
    // splash. False when the run ends here (another instance runs, there is
    // no display and no frame limit, or no window could be made; exitCode
    // tells which).
    bool start();
    // One frame of the main loop; false ends it (after the clean-up ran).
    virtual bool frame();

    // ---- start-up ----
    // Gets the archive loader, mounts "data.pak", reads "game.xml".
    void loadGameInfo();
    // Options file, window, sine tables, HD or SD package (only the options
    // and no window without a display and without a frame limit).
    void initialize();
    // Makes the window; on failure, or without a display and without a
    // frame limit, the window pointer stays null.
    void createWindow();
    // Tells the player, once, that the state folder cannot keep what the
    // game writes there (options, log, progress, the single-instance lock),
    // or only the options (a folder where "options.cfg" goes): a log line
    // and a message box with the folder, what stands in the way and what
    // will not be saved. A folder at the name of a temporary made there
    // (the write test's, the options') is set aside first, as a save's is.
    // False when something cannot be kept. The game goes on either way.
    bool checkStateFolder();
    // Tells the player, once a game, of a save that failed while playing,
    // whatever the reason (the disk is full, the folder is gone, writing
    // there is not allowed, something in the way, an error of the disk), in
    // the words of the start-up warning, naming what will not be saved (the
    // progress, or the list of players). Nothing when the start-up warning
    // about the whole folder was given. Main thread, once a frame.
    void tellSaveTrouble();
    // Tells the player what of the saved game a load could not read (a
    // damaged file, something at a saved file's name that is no saved file,
    // a number out of range) and what became of it, in a message box
    // "Loading error.": the first one noted, with the count of the others,
    // which the log names. Main thread, once a frame, before tellSaveTrouble.
    void tellUnreadSaves();

    // ---- the frame ----
    // The game's step in a frame: splash, core creation, the core's frame,
    // its exit or restart.
    void updateEngine();
    void updateSplash();
    void createEngine();
    // The exit work: the core, the shared text batch, the archives, the
    // window, the archive loader, then the options file. Returns true.
    bool cleanup();

    HoSplash* getSplash() const { return m_splash; }

    // ---- hooks for tests and headless runs ----
    void setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }
    // Ends the run by the window's quit flag once this many frames have run
    // (0: no limit). For headless runs of the game: with a limit nothing
    // waits for the window's focus (the frames go on, paused, and the loads
    // do not wait: KWindow::setFocusWaits), and run() plays without a
    // display.
    void setFrameLimit(int frames);
    int framesRun() const { return m_framesRun; }

    // Opens the log file "log.txt" in the state folder (the lines logged
    // before are written at its head). False when it cannot be written: the
    // log's lines then go to the standard error stream, with one saying why.
    bool openLogFile();

    // The process's exit code once run has returned (HoExitCode).
    int exitCode() const { return m_exitCode; }

    // The game object of the process, or null.
    static HoGame* instance();

private:
    // Unpublishes the core under engineLock, removes the sound host, then
    // destroys and deletes the core. Only with a core.
    void deleteEngine();

    HoSplash* m_splash = nullptr;
    WindowFactory m_windowFactory;
    int m_frameLimit = 0;
    // No display and no frame limit: the window was not made (createWindow).
    bool m_noDisplay = false;
    int m_framesRun = 0;
    int m_exitCode = kExitNormal;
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
