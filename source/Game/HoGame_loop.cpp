// The running game shell: the main loop, the game's step in a frame, the
// window's event callback, pause and resume, and the clean-up at exit.

#include "Game/HoGame.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Sound/KSound.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Engine/Window/KWindowEvent.h"
#include "Framework/EArchiveResourceLoader.h"
#include "Framework/ENotificationCenter.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoEngine.h"
#include "Game/HoGameContent.h"
#include "Game/HoSplash.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {

// Whether a core was made before in this process (a restart posts key 6).
bool coreCreatedBefore = false;

// While suspended the frame still lets the window handle its messages, so
// the resume notice can arrive; between two looks it sleeps this long.
constexpr int kSuspendedSleepMilliseconds = 10;

// The game's listener of the core's error report. Installing it is what
// turns the report on: script errors and the engine's error reports then go
// to the log (the report logs each text once and counts its repeats). The
// game shows none of them on the screen, so the listener has nothing more
// to do.
void listenToErrorReport(const char*, void*) {}

} // namespace

void HoGame::run()
{
    if (!start())
        return;
    while (frame()) {
    }
}

bool HoGame::start()
{
    if (checkSingleInstance(getSafeGameName())) {
        logMessage("Game: another copy of %s is running; this one ends", getGameName());
        m_exitCode = kExitAnotherInstance;
        return false;
    }
    // Only the one running instance writes the log file.
    openLogFile();
    resetSaveTrouble();
    checkStateFolder();
    initialize();
    if (m_noDisplay) {
        logMessage("Loading error: there is no display to show the game on (HO_QUIT_AFTER_FRAMES=N plays N frames "
                   "without one)");
        m_exitCode = kExitLoadError;
        cleanup();
        return false;
    }
    if (!window()) {
        logMessage("Loading error: the game window could not be made");
        showMessageBox("Loading error.", "The game window could not be made");
        m_exitCode = kExitLoadError;
        return false;
    }
    ENotificationCenter::staticCenter().postKey(kNotificationKeyWindowReady, this, nullptr);
    m_splash = new HoSplash(this);
    return true;
}

bool HoGame::frame()
{
    KWindow* gameWindow = window();
    if (!gameWindow)
        return false;

    if (!m_suspended) {
        beginFrame();
        updateEngine();
        gameWindow->setWorldView(0.0f, 0.0f, 0.0f, 1.0f, false);
        onFrameRendered();
        std::this_thread::yield();
        // A run with a frame limit counts its frames with or without the
        // focus (paused without it), so the limit ends it whatever the focus.
        gameWindow->flipBackBuffer(m_frameLimit == 0);
    } else {
        gameWindow->processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(kSuspendedSleepMilliseconds));
    }

    ++m_framesRun;
    if (m_frameLimit > 0 && m_framesRun >= m_frameLimit)
        gameWindow->setQuitRequested(true);

    if (gameWindow->isQuitRequested()) {
        cleanup();
        return false;
    }
    if (!gameWindow->hasFocus())
        pauseGame();
    return true;
}

void HoGame::updateEngine()
{
    if (m_splash) {
        updateSplash();
        if (m_splash)
            return;
    }
    if (!m_engine)
        createEngine();
    if (!m_engine || !m_engine->isStarted())
        return;

    m_engine->frame();
    tellUnreadSaves();
    tellSaveTrouble();

    if (m_engine->isExitRequested()) {
        if (m_engine->isRestartRequested()) {
            deleteEngine();
        } else if (KWindow* gameWindow = window()) {
            if (m_engine->isLoadFailed())
                m_exitCode = kExitLoadError;
            gameWindow->setQuitRequested(true);
        }
    }
}

void HoGame::updateSplash()
{
    if (!m_splash)
        return;
    m_splash->update();
    if (m_splash->isFinished() && (!m_engine || m_engine->isStarted())) {
        m_splash->deletePicture();
        delete m_splash;
        m_splash = nullptr;
    }
}

void HoGame::createEngine()
{
    HoEngine* engine = new HoEngine(this);
    engine->setErrorCallback(&listenToErrorReport, this, 0);
    engine->init();
    engine->setStarted(true);
    engine->setActive(true);
    {
        KSysLockAutoRelease lock(engineLock);
        m_engine = engine;
        installGameContentHost(this);
        if (KWindow* gameWindow = window())
            gameWindow->resetFrameTime();
        resetAccumulator();
    }
    ENotificationCenter::staticCenter().postKey(kNotificationKeyCoreCreated, this, engine);
    if (coreCreatedBefore)
        ENotificationCenter::staticCenter().postKey(kNotificationKeyCoreRecreated, this, engine);
    coreCreatedBefore = true;
}

bool HoGame::cleanup()
{
    if (m_engine) {
        callSystemFunction(m_engine, "on_cleanup");
        m_engine->setShuttingDown(true);
        if (gameConfigInteger(m_engine, "game.is_survey") > 0)
            openSurveyLink();
        deleteEngine();
    }
    // The contents are gone without waiting for their saved games: the
    // files they queued reach the disk before the game ends.
    HoSaveWriter::finishShared();
    delete textBatch;
    textBatch = nullptr;
    shutdownResources();
    shutdownEngine();
    installWindowGraphics(nullptr);
    setWindow(nullptr);
    delete EArchiveResourceLoader::getInstance();
    saveOptions();
    return true;
}

bool HoGame::openLogFile()
{
    std::string path = std::string(getStatePath()) + "/log.txt";
    if (logOpenFile(path.c_str()))
        return true;
    const int error = errno;
    std::error_code ignored;
    const std::string reason =
        std::filesystem::is_directory(path, ignored) ? "a folder stands in its place" : std::strerror(error);
    // A log nobody can read helps nobody: its lines so far, and from now on,
    // go to the terminal (where the program may send them already).
    if (!logConsoleEnabled()) {
        std::fputs(logEarlyBuffer().c_str(), stderr);
        logSetConsole(true);
    }
    logMessage("Game: the log file %s cannot be written (%s); its lines go to the terminal instead", path.c_str(),
               reason.c_str());
    return false;
}

bool onWindowEvent(KWindowEvent* event)
{
    HoGame* game = HoGame::instance();
    if (!game || !event)
        return true;
    switch (event->type) {
    case K_EVENT_MOUSEDOWN:
    case K_EVENT_KEYDOWN:
    case K_EVENT_WCHAR:
        if (HoEngine* engine = game->getEngine())
            sendToTextEntry(engine, event);
        break;
    case K_EVENT_ACTIVATED:
        resumeGame();
        break;
    case K_EVENT_DEACTIVATED:
        pauseGame();
        break;
    case K_EVENT_SYSTEMSUSPEND:
        if (game->isFullscreenOption())
            game->setSuspended(true);
        break;
    case K_EVENT_SYSTEMRESUME:
        game->setSuspended(false);
        break;
    case K_EVENT_LOWMEMORY:
        logMessage("LOW MEMORY");
        break;
    default:
        break;
    }
    return true;
}

void pauseGame()
{
    HoGame* game = HoGame::instance();
    KSound::pauseAll();
    if (!game)
        return;
    HoEngine* engine = game->getEngine();
    if (!engine || !engine->isStarted())
        return;
    dropHeldElement(engine);
    drawPauseOverlay(engine);
    engine->setActive(false);
    if (HoResourceManager* resources = engine->getResourceManager())
        resources->pauseVideos();
}

void resumeGame()
{
    HoGame* game = HoGame::instance();
    if (!game)
        return;
    KWindow* gameWindow = game->window();
    if (!gameWindow || !gameWindow->hasFocus())
        return;
    game->setSuspended(false);
    HoEngine* engine = game->getEngine();
    bool started = engine && engine->isStarted();
    KSound::resumeAll(started && hasPausedMenu(engine));
    if (!started)
        return;
    if (HoResourceManager* resources = engine->getResourceManager())
        resources->resumeVideos();
    engine->setActive(true);
    applyResumeSettings(engine);
    callSystemFunction(engine, "on_resume");
    requestOneStep(engine);
    gameWindow->resetFrameTime();
    game->resetAccumulator();
    applyResumeInput(engine);
}

int startGame(int frameLimit)
{
    hoSrand(static_cast<uint32_t>(std::time(nullptr)));
    HoGame* game = new HoGame();
    game->createStatePath();
    game->setWindow(nullptr);
    game->setFrameLimit(frameLimit);
    game->run();
    const int exitCode = game->exitCode();
    delete game;
    return exitCode;
}
