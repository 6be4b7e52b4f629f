#include "Game/HoGame.h"

#include "Engine/Graphics/KGraphic.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KStateFile.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/EArchiveResourceLoader.h"
#include "Framework/HoEngine.h"
#include "Game/HoGameContent.h"
#include "Game/HoSplash.h"
#include "Saves/SaveFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The largest design width or height that "game.xml" may give: sizes are
// game units that the window maps to its pixels, and past this the picture
// is a smear. The smallest is 1.
constexpr float kMaxDesignSize = 16384.0f;
// The largest FontScale: the font pictures drawn at sixteen times the design.
constexpr float kMaxFontScale = 16.0f;

void setNumber(EValue& value, float number)
{
    value = EValue();
    value.type = kEValueNumber;
    value.payload.number = number;
}

// The safe game name names the state folder: a name that could leave the
// application-data folder, or name no folder at all, is refused.
bool isUsableFolderName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// A design size from "game.xml" that no window can show (not a number, 0 or
// less, or past kMaxDesignSize) is replaced by the preset, with a log line.
void keepUsableDesignSize(float& value, float preset, const char* key)
{
    if (value >= 1.0f && value <= kMaxDesignSize)
        return;
    logMessage("Game: %s %g in game.xml is not a usable size (1 to %g); %g is used", key, double(value),
               double(kMaxDesignSize), double(preset));
    value = preset;
}

// What the player loses, in their words.
constexpr const char* kSettingsAndProgress = "your settings and progress";
constexpr const char* kSettings = "your settings";
constexpr const char* kProgress = "your progress";
constexpr const char* kPlayerList = "the list of players";

// Why the state folder cannot keep some of the game's files, and which: an
// empty reason when it keeps them all.
struct StateFolderProblem {
    std::string reason;
    const char* unsaved = kSettingsAndProgress;
};

// A folder standing at the name of a temporary the game makes in its state
// folder (the write test's, the options') would stop that file for good: it
// is set aside, as a save's temporary is. False when it stays.
bool setFolderAsideAt(const std::filesystem::path& path, const char* writing)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
        return true;
    logMessage("Game: '%s' is a folder and stands in the way of %s", path.c_str(), writing);
    return setSaveFileAside(path.string());
}

// Says only what really fails: a state folder the saves cannot write into,
// or an options file that cannot be put in place (a folder at its name).
// Anything else at "options.cfg" (a link, a pipe) is replaced by the rename
// that puts the options in place, and a folder at a temporary's name is set
// aside, so neither stops a save.
StateFolderProblem stateFolderProblem(const std::string& folder, const std::string& optionsFile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (folder.empty())
        return {"no folder for it could be found"};
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        return {"it does not exist and cannot be made"};
    if (!fs::is_directory(status))
        return {"a file stands in its place"};
    // Every save writes a new file beside the old one: the probe does the
    // same (made afresh as they are) and takes it away again.
    const std::string probe = folder + "/write-test.temp";
    const std::string probeName = "\"write-test.temp\"";
    if (!setFolderAsideAt(probe, "the test that the state folder can be written"))
        return {probeName + " in it is a folder that cannot be set aside"};
    std::FILE* file = createStateFile(probe, "Game", "the test that the state folder can be written");
    if (file == nullptr)
        return {probeName + " cannot be made in it: " + std::strerror(errno)};
    std::fclose(file);
    removeStateFile(probe);
    const fs::path options(optionsFile);
    const std::string optionsName = "\"" + options.filename().string() + "\"";
    if (!setFolderAsideAt(optionsFile + ".temp", "the options"))
        return {"\"" + options.filename().string() + ".temp\" in it is a folder that cannot be set aside", kSettings};
    if (fs::is_directory(fs::symlink_status(options, error)))
        return {optionsName + " in it is a folder", kSettings};
    return {};
}

// The warning that the state folder cannot keep what the game writes, and
// what of it the player loses.
std::string stateFolderWarning(const std::string& folder, const std::string& reason, const char* unsaved)
{
    return "The game cannot write into its folder\n" + folder + "\n(" + reason + ").\n\nYou can play, but " + unsaved +
           " will not be saved.";
}

// What a failed save of the path does not keep: the profile list
// ("profiles.sav", the XML folder "profiles"), else the player's progress.
const char* unsavedBySave(const std::string& path, const std::string& stateFolder)
{
    if (path.compare(0, stateFolder.size() + 1, stateFolder + "/") != 0)
        return kProgress;
    std::string name = path.substr(stateFolder.size() + 1);
    if (name.compare(0, 3, "CE/") == 0)
        name.erase(0, 3);
    const bool list = name == "profiles.sav" || name == "profiles" || name.compare(0, 9, "profiles/") == 0;
    return list ? kPlayerList : kProgress;
}

} // namespace


HoGame* HoGame::instance()
{
    return dynamic_cast<HoGame*>(KGame::current());
}

HoGame::HoGame()
{
    initializeSystem();
    setNumber(m_options[kOptionFullscreen], 1.0f);
    setNumber(m_options[kOptionHardwareCursor], 0.0f);
    setNumber(m_options[kOptionMusic], 0.75f);
    setNumber(m_options[kOptionSfx], 0.75f);
    setNumber(m_options[kOptionVoice], 0.75f);
    setNumber(m_options[kOptionFixedAspectRatio], 0.0f);
    setNumber(m_options[kOptionHdGraphics], 1.0f);
    setNumber(m_reservedOption, 0.0f);

    loadGameInfo();

    m_collectorsEdition = m_info.collectorsEdition;
    m_effectiveWideScreen = m_info.wideScreen;
    m_suspended = false;
    m_effectiveHd = false;
    m_clipEnabled = false;
    updateScreenMetrics();
    m_loadAtlases = true;
}

HoGame::~HoGame()
{
    // A game deleted without its clean-up still takes its core along.
    if (m_engine)
        deleteEngine();
    delete m_splash;
    m_splash = nullptr;
}

void HoGame::deleteEngine()
{
    KSysLockAutoRelease lock(engineLock);
    HoEngine* engine = m_engine;
    m_engine = nullptr;
    releaseGameContentHost();
    engine->destroy();
    delete engine;
}

void HoGame::loadGameInfo()
{
    EArchiveResourceLoader::getInstance()->addArchive("data.pak");
    std::string damage;
    readGameXml(m_info, &m_showMousePointer, &damage);
    if (!damage.empty()) {
        // The built-in state folder holds none of the player's files: without
        // a word the progress would seem lost.
        showMessageBox("Loading error.",
                       "The game's settings file (game.xml) is damaged, so the game starts with its built-in "
                       "settings.\n\nYour options and saved games are not lost, but the game cannot find them "
                       "until it is repaired: please reinstall the game. Games you play now are kept apart.");
    }
    const HoGameInfo presets;
    keepUsableDesignSize(m_info.screenWidth, presets.screenWidth, "ScreenWidth");
    keepUsableDesignSize(m_info.screenHeight, presets.screenHeight, "ScreenHeight");
    keepUsableDesignSize(m_info.wideScreenWidth, presets.wideScreenWidth, "WideScreenWidth");
    // -1 means "not set"; any other scale must draw the text at a size.
    if (m_info.fontScale != -1.0f && !(m_info.fontScale > 0.0f && m_info.fontScale <= kMaxFontScale)) {
        logMessage("Game: FontScale %g in game.xml is not a usable scale (above 0, at most %g); it is not used",
                   double(m_info.fontScale), double(kMaxFontScale));
        m_info.fontScale = -1.0f;
    }
    if (!isUsableFolderName(m_info.safeGameName)) {
        logMessage("Game: SafeGameName '%s' cannot name a folder, using '%s'", m_info.safeGameName.c_str(),
                   HoGameInfo().safeGameName.c_str());
        m_info.safeGameName = HoGameInfo().safeGameName;
    } else if (m_info.safeGameName.size() > kSafeGameNameLimit) {
        // The state folder is named by the name's first bytes, and the window
        // class (which could take 255) by the same: what the rest says is lost.
        logDamagedFile("game.xml", "its SafeGameName is " + std::to_string(m_info.safeGameName.size()) +
                                       " bytes long, more than the " + std::to_string(kSafeGameNameLimit) +
                                       " the game keeps; the state folder and the window class are named by its "
                                       "first " + std::to_string(kSafeGameNameLimit));
    }
}


bool HoGame::checkStateFolder()
{
    const std::string folder = getStatePath();
    const StateFolderProblem problem = stateFolderProblem(folder, optionsPath());
    if (problem.reason.empty())
        return true;
    if (problem.unsaved == kSettings) {
        // The saves go on: a save failing later is still told.
        logMessage("Game: the options cannot be saved in the state folder %s (%s): the settings are not kept",
                   folder.c_str(), problem.reason.c_str());
    } else {
        logMessage("Game: the state folder %s cannot be written (%s): the options, the log and the progress are "
                   "not saved, and a second copy of the game is not noticed",
                   folder.c_str(), problem.reason.c_str());
        // The player is told once a game: a save failing later says no more.
        markSaveTroubleTold();
    }
    showMessageBox("Saving error.", stateFolderWarning(folder, problem.reason, problem.unsaved).c_str());
    return false;
}

void HoGame::tellUnreadSaves()
{
    std::optional<UnreadSaveNotice> unread = takeUnreadSaveToTell();
    if (!unread)
        return;
    // The state folder, or the folder of a file kept elsewhere.
    std::string folder = getStatePath();
    if (unread->path.compare(0, folder.size() + 1, folder + "/") != 0)
        folder = saveFolderOf(unread->path);
    std::string others;
    if (unread->others > 0) {
        others = " and ";
        others += std::to_string(unread->others);
        others += " more";
    }
    logMessage("Game: part of the saved game could not be read ('%s'%s); the player is told", unread->path.c_str(),
               others.c_str());
    showMessageBox("Loading error.", unreadSaveText(*unread, folder).c_str());
}

void HoGame::tellSaveTrouble()
{
    std::optional<SaveTroubleNotice> trouble = takeSaveTroubleToTell();
    if (!trouble)
        return;
    // The state folder, or the folder of a file kept elsewhere.
    std::string folder = getStatePath();
    if (trouble->path.compare(0, folder.size() + 1, folder + "/") != 0)
        folder = saveFolderOf(trouble->path);
    const std::string reason = saveTroubleReason(*trouble, folder);
    if (trouble->setAside) {
        // That save is lost, but saving goes on.
        logMessage("Game: a save in '%s' could not be completed (%s) and was set aside", trouble->path.c_str(),
                   reason.c_str());
        showMessageBox("Saving error.", ("The game could not complete a save in its folder\n" + folder + "\n(" +
                                         reason + ").\n\nThat save was set aside; your progress is saved as before.")
                                            .c_str());
        return;
    }
    const char* unsaved = unsavedBySave(trouble->path, getStatePath());
    logMessage("Game: saving '%s' failed (%s): %s is not saved until it is mended", trouble->path.c_str(),
               reason.c_str(), unsaved == kPlayerList ? "the list of players" : "the progress");
    showMessageBox("Saving error.", stateFolderWarning(folder, reason, unsaved).c_str());
}


void HoGame::setFrameLimit(int frames)
{
    m_frameLimit = frames;
    if (KWindow* gameWindow = window())
        gameWindow->setFocusWaits(frames == 0);
}

void HoGame::createWindow()
{
    windowRendererKind = 3;
    rendererKind = 3;
    KWindow* window = m_windowFactory ? m_windowFactory() : createDefaultWindow();
    setWindow(window);
    if (!window)
        return;
    // Without a display the window would show nowhere and nobody could close
    // it: only a run that ends by itself after its frames plays there. The
    // window is not made, so the log claims none.
    m_noDisplay = m_frameLimit == 0 && window->isHeadless();
    if (m_noDisplay) {
        setWindow(nullptr);
        return;
    }
    window->setFocusWaits(m_frameLimit == 0);
    // The renderer follows the window's device from its creation.
    installWindowGraphics(window);

    m_effectiveHd = roundedOption(kOptionHdGraphics) > 0;
    applyTextScale();
    window->setAspectCorrection(roundedOption(kOptionFixedAspectRatio) != 0);

    const bool portrait = m_info.portraitMode;
    const int base = m_effectiveWideScreen ? 1280 : 1024;
    if (!portrait) {
        window->setWindowedSize(base, 768);
    } else {
        double k = static_cast<double>(window->getDesktopHeight() - 96) / base;
        window->setWindowedSize(static_cast<int>(768 * k), static_cast<int>(base * k));
    }

    if (m_effectiveWideScreen) {
        int desktopWidth = window->getDesktopWidth();
        int desktopHeight = window->getDesktopHeight();
        float desktopAspect = desktopHeight > 0 ? static_cast<float>(desktopWidth) / desktopHeight : 0.0f;
        float wideAspect = m_info.wideScreenWidth / screenMetrics.screenHeight;
        float narrowAspect = m_info.screenWidth / screenMetrics.screenHeight;
        if (wideAspect > desktopAspect && wideAspect - desktopAspect > desktopAspect - narrowAspect) {
            m_effectiveWideScreen = false;
            int width, height;
            float offset = (m_info.wideScreenWidth - m_info.screenWidth) / 2.0f;
            if (!portrait) {
                width = 1024;
                height = 768;
                screenMetrics.screenWidth = m_info.screenWidth;
                screenMetrics.centreX = m_info.screenWidth / 2.0f;
                screenMetrics.offsetX = offset;
            } else {
                width = 768;
                height = 1024;
                screenMetrics.screenHeight = m_info.screenWidth;
                screenMetrics.centreY = m_info.screenWidth / 2.0f;
                screenMetrics.offsetY = offset;
                // A desktop no taller than the allowance would divide by zero.
                int room = desktopHeight - 96;
                int n = room > 0 ? 1024 / room : 0;
                if (n != 0) {
                    width = 768 / n;
                    height = 1024 / n;
                }
            }
            if (!window->fitsOnDesktop(width, height)) {
                width = 800;
                height = 600;
            }
            window->setWindowedSize(width, height);
        }
        if (m_effectiveWideScreen && !window->fitsOnDesktop(1280, 768))
            window->setWindowedSize(1000, 600);
    }

    // A desktop too small for the smallest window is played full screen
    // from the first frame, the splash included, not in a window larger than
    // the screen until the core forces the option at its first step (which
    // then tells the script, and finds the window full screen already).
    const bool windowed = roundedOption(kOptionFullscreen) == 0 && !isDesktopTooSmallForAWindow();
    bool created = window->createGameWindow(static_cast<int>(screenMetrics.screenWidth),
                                            static_cast<int>(screenMetrics.screenHeight), 32, windowed,
                                            getGameName());
    if (!created) {
        setWindow(nullptr);
        return;
    }

    window->setEventCallback(onWindowEvent);
    window->setMaxFrameRate(60);
    if (m_collectorsEdition)
        createFolders((std::string(getStatePath()) + "/CE").c_str());
    if (roundedOption(kOptionHardwareCursor) == 0)
        hideSystemCursor();
    window->setDrawEmulatedCursor(false);
    window->resetFrameTime();
    resetAccumulator();
}

void HoGame::initialize()
{
    // What stands at the options' name and is no file (a named pipe, a
    // device, a link leading nowhere) is damaged and set aside, as a saved
    // file is; a folder there costs the settings only, and was told by the
    // state folder's check.
    if (readOptions().result == platform::SaveRead::kNotAFile) {
        char resolved[kSharedPathSize];
        resolveDataPath(optionsPath().c_str(), resolved, sizeof resolved);
        std::error_code error;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(resolved, error)))
            setSaveFileAside(resolved);
    }
    createWindow();
    if (m_noDisplay)
        return;
    buildSineTables();
    if (m_info.hdResolution) {
        mountResolutionPackage();
        if (isHdGraphicsOption() && !supportsHdTextures()) {
            setOptionNumber(kOptionHdGraphics, 0.0f);
            setHdGraphics(isHdGraphicsOption());
        }
    }
}
