#pragma once

#include "Engine/System/KObjectListable.h"

#include <string>

// What the game object needs of its window: handling the pending window
// messages and the measured frame time. The game window class implements it.
class KGameWindow : public KObjectBase {
public:
    // Handles the pending window messages; the game's event callback may run
    // inside.
    virtual void processEvents() = 0;
    // Milliseconds of the last frame as the window measured it.
    virtual double getFrameTime() = 0;
};

// The engine's base of the one game object of a process. It owns the game
// window, knows the player's state folder, turns the measured frame time into
// a whole number of fixed 10 ms logic steps, supplies the built-in texts and
// ends the process when a required file cannot be opened.
//
// Main thread only.
class KGame : public KObjectBase {
public:
    // Logic time is spent in steps of this many milliseconds.
    static constexpr double kStepMilliseconds = 10.0;
    // A frame never owes more logic time than this (20 steps), so a stall
    // does not turn into a burst of steps.
    static constexpr double kMaxOwedMilliseconds = 200.0;

    // Becomes the current game object.
    KGame();
    // Deletes the window when one is left; the current game object is none
    // afterwards.
    ~KGame() override;

    // Supplied by the game: the game's name (window caption, message boxes),
    // its file-safe name (state folder, single-instance probe), the company
    // folder above the state folder, and the version text.
    virtual const char* getGameName() = 0;
    virtual const char* getSafeGameName() = 0;
    virtual const char* getCompanyFolder() = 0;
    virtual const char* getGameVersion() = 0;
    // Start-up and main loop; returns when the game ends.
    virtual void run() = 0;

    // The text of a built-in identifier ("BUILTIN_ERR_FILE" and the others,
    // compared case-sensitively); null, and a log line, for an unknown one.
    virtual const char* getBuiltinString(const char* identifier);
    // Called after the frame is drawn and before it is presented.
    virtual void onFrameRendered() {}
    // Logs the file, shows "Error opening file: %s" in a message dialog with
    // the game name as caption, and ends the process with exit code 1.
    [[noreturn]] virtual void fatalFileError(const char* fileName);

    // Builds the state folder (the application-data folder, the company
    // folder, the safe game name), creates it and logs
    // "Game: state path is %s". A folder that cannot be created is not
    // reported; writes into it fail on their own.
    void createStatePath();
    // The state folder; empty before createStatePath.
    const char* getStatePath() const { return m_statePath.c_str(); }

    // First call of every frame: lets the window handle its messages and
    // turns the frame time into logic steps. Without a window nothing
    // happens (the step count keeps its value).
    void beginFrame();

    // Logic steps to run in this frame (0 to 20).
    int getStepCount() const { return m_stepCount; }
    // Milliseconds of the last frame.
    double getLastFrameTime() const { return m_lastFrameTime; }
    // Milliseconds of logic time owed, in (-10, 0] between frames.
    double getAccumulator() const { return m_accumulator; }
    // Forgets owed logic time; the shell calls it whenever the window's
    // frame clock is reset (creation, resume), so that loading times and
    // pauses do not turn into bursts of steps.
    void resetAccumulator() { m_accumulator = 0.0; }

    KGameWindow* getWindow() const { return m_window; }
    // Gives the game a window it then owns (a window set before is deleted).
    void setWindow(KGameWindow* window);

    // The game object of the process, or null.
    static KGame* current();

protected:
    KGameWindow* m_window = nullptr;

private:
    std::string m_statePath;
    double m_accumulator = 0.0;
    double m_lastFrameTime = 0.0;
    int m_stepCount = 0;
};
