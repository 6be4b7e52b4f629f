/*
 * Keeps the process's game object reachable through one pointer and runs its frame clock, window
 * ownership, state folder and fatal exit. The constructor publishes the object and the destructor
 * withdraws it. beginFrame lets the window deliver its messages first, then turns the measured
 * time into a step count and carries the remainder over in m_accumulator. fatalFileError hands its
 * text to the dialog through the system's shared message buffer.
 */
#include "Engine/System/KGame.h"

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Platform/System/PlatformFolders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

KGame* currentGame = nullptr;

struct BuiltinString {
    const char* identifier;
    const char* text;
};

// Some texts are printf formats: a changed text must keep the same conversions in the same order,
// since fatalFileError passes exactly one string.
constexpr BuiltinString kBuiltinStrings[] = {
    {"BUILTIN_ERR_FILE", "Error opening file: %s"},
    {"BUILTIN_REPORT_CAPTION", "Crash report"},
    {"BUILTIN_ASSERTION", "Assertion failed at %s:%d"},
    {"BUILTIN_CRASH", "Exception 0x%08x (%s)"},
    {"BUILTIN_CRASH_PARAM", "Exception data: 0x%08x"},
    {"BUILTIN_REPORT_BODY", "OS: %s\nRenderer: %s\n\nStack trace:"},
    {"BUILTIN_REPORT_SEND", "Report to developer"},
    {"BUILTIN_REPORT_QUIT", "Quit"},
    {"BUILTIN_REPORT_EMAIL_SUBJECT", "%s crash report"},
};

// The company and game names come from the game's data: one name each, so
// that the state folder stays inside the application-data folder.
std::string folderName(const char* name)
{
    std::string result = name ? name : "";
    for (char& c : result)
        if (c == '/' || c == '\\')
            c = '_';
    // These two hold no separator, yet they would name the same or the parent folder; they become
    // "_" and "__".
    if (result == "." || result == "..")
        result.assign(result.size(), '_');
    return result;
}

} // namespace

KGame::KGame()
{
    currentGame = this;
}

KGame::~KGame()
{
    // The window goes while current() still returns this object, so code run by its destructor can
    // find the game.
    delete m_window;
    m_window = nullptr;
    // A game object created later has taken the pointer over and must keep it.
    if (currentGame == this)
        currentGame = nullptr;
}

KGame* KGame::current()
{
    return currentGame;
}

void KGame::setWindow(KGameWindow* window)
{
    // Setting the same window again would otherwise delete it and keep a pointer to freed memory.
    if (window == m_window)
        return;
    delete m_window;
    m_window = window;
}

const char* KGame::getBuiltinString(const char* identifier)
{
    if (identifier) {
        for (const BuiltinString& entry : kBuiltinStrings)
            if (std::strcmp(entry.identifier, identifier) == 0)
                return entry.text;
    }
    logMessage("Game: unknown built-in string ID '%s'", identifier ? identifier : "");
    return nullptr;
}

void KGame::fatalFileError(const char* fileName)
{
    const char* name = fileName ? fileName : "";
    const char* format = getBuiltinString("BUILTIN_ERR_FILE");
    std::snprintf(getMessageBuffer(), kMessageBufferSize, format, name);
    logMessage("Game: error opening file: %s", name);
    showMessageDialog(getGameName(), getBuiltinString("BUILTIN_REPORT_QUIT"));
    // A required file is missing: the run failed, and the exit code says so.
    std::exit(1);
}

void KGame::createStatePath()
{
    // getAppDataFolder returns a shared buffer that later path calls overwrite, so its text is
    // copied at once.
    m_statePath = std::string(getAppDataFolder()) + "/" + folderName(getCompanyFolder());
    platform::createFolders(m_statePath);
    m_statePath += '/';
    m_statePath += folderName(getSafeGameName());
    platform::createFolders(m_statePath);
    logMessage("Game: state path is %s", m_statePath.c_str());
}

void KGame::beginFrame()
{
    if (!m_window)
        return;
    m_window->processEvents();
    double frameTime = m_window->getFrameTime();
    m_lastFrameTime = frameTime;

    // Owed time is negative. With -4 carried over, a 27 ms frame gives -31: three steps run and -1
    // is carried on. A 900 ms stall is clamped to -200, which gives 20 steps and leaves nothing.
    m_accumulator -= frameTime;
    if (m_accumulator < -kMaxOwedMilliseconds)
        m_accumulator = -kMaxOwedMilliseconds;
    if (m_accumulator < 0.0) {
        int steps = static_cast<int>(std::trunc(-m_accumulator * 0.1));
        m_accumulator += kStepMilliseconds * steps;
        m_stepCount = steps;
    } else {
        m_stepCount = 0;
    }
}
