/*
 * Sets the game up around the core: it reads "game.xml", keeps the player's options, creates the
 * window and mounts the resource packages. The constructor fills in default options, then takes
 * names and design sizes from "game.xml" and derives the screen metrics. initialize() reads the
 * saved options before it creates the window and picks the resolution package, since both depend
 * on them. m_options holds what the player wants, while m_effectiveHd and m_effectiveWideScreen
 * hold what is in use; setHdGraphics compares the two for HD graphics and remounts the packages on
 * a change.
 */
#include "Framework/HoGame.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/EArchiveResourceLoader.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameContent.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSplash.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"
#include "Platform/System/PlatformFolders.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Held by the destructor from the moment it clears m_engine until the core is deleted.
KCriticalSection engineLock;

namespace {

// Indexed by HoOption, so the order has to follow that enumeration. The names are also the keys
// readOptions looks for, while saveOptions spells them out again in its format string: a renamed
// or added option has to change in both places.
constexpr const char* kOptionNames[kOptionCount] = {
    "fullscreen", "hardware_cursor", "music", "sfx", "voice", "fixed_aspect_ratio", "hd_graphics",
};

// Both limits count bytes of the string, without the terminating zero.
constexpr size_t kGameNameLimit = 149;
constexpr size_t kSafeNameLimit = 99;

// The largest design width or height that "game.xml" may give: sizes are
// game units that the window maps to its pixels, and past this the picture
// is a smear. The smallest is 1.
constexpr float kMaxDesignSize = 16384.0f;
// The largest FontScale: the font pictures drawn at sixteen times the design.
constexpr float kMaxFontScale = 16.0f;

void setNumber(EValue& value, float number)
{
    // Starts from a fresh value so that nothing of an earlier type or payload stays behind.
    value = EValue();
    value.type = kEValueNumber;
    value.payload.number = number;
}

// The first text or CDATA child of an element; null when it has none.
const char* elementText(const pugi::xml_node& element)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    return nullptr;
}

bool readBoolean(const char* text, bool withoutText)
{
    if (!text)
        return withoutText;
    // Only the first character counts, and blanks are not skipped: "true", "Yes" and "1" are true;
    // "on", " true" and an empty text are false.
    char c = text[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

float readFloat(const char* text, float withoutText)
{
    if (!text)
        return withoutText;
    // A text that starts with no number gives 0, and "1024px" gives 1024. For the design sizes a 0
    // is replaced later by keepUsableDesignSize.
    return static_cast<float>(std::strtod(text, nullptr));
}

// The safe game name names the state folder: a name that could leave the
// application-data folder, or name no folder at all, is refused.
bool isUsableFolderName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The backslash is refused on every platform, though only some treat it as a separator.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// An option line's whole number: an optional '-', then every character above
// the space folds in as a digit, checked or not. Folded in unsigned 32-bit
// arithmetic, so long texts wrap as the game's 32-bit integers did.
int foldWholeNumber(const char* text)
{
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint32_t value = 0;
    // Nothing checks for digits: "1.5" folds to 1, then 10 - 2 = 8, then 85. Bytes from 128 on are
    // negative as signed characters, so they end the number just as a blank does.
    for (; *text && static_cast<signed char>(*text) > ' '; ++text)
        value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)) - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// A design size from "game.xml" that no window can show (not a number, 0 or
// less, or past kMaxDesignSize) is replaced by the preset, with a log line.
void keepUsableDesignSize(float& value, float preset, const char* key)
{
    // States the accepted range, because a NaN fails both comparisons and so goes on to the
    // preset.
    if (value >= 1.0f && value <= kMaxDesignSize)
        return;
    logMessage("Game: %s %g in game.xml is not a usable size (1 to %g); %g is used", key, double(value),
               double(kMaxDesignSize), double(preset));
    value = preset;
}

// Why the state folder cannot keep the game's files; empty when it can.
std::string stateFolderProblem(const std::string& folder, const std::string& optionsFile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (folder.empty())
        return "no folder for it could be found";
    // The forms taking an error code do not throw, so a folder that cannot be examined comes out
    // as a reason and not as an exception.
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        return "it does not exist and cannot be made";
    if (!fs::is_directory(status))
        return "a file stands in its place";
    // A directory named like the options file would make every later save fail at the rename, even
    // though the folder itself can be written.
    if (fs::exists(optionsFile, error) && !fs::is_regular_file(optionsFile, error))
        return fs::path(optionsFile).filename().string() + " in it is not a file";
    // Every save writes a new file beside the old one: the probe does the
    // same and takes it away again.
    const std::string probe = folder + "/write-test.temp";
    std::FILE* file = openFileUtf8(probe.c_str(), "wb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    // A failed removal is not reported: the next probe opens the same name with "wb" and
    // overwrites what was left.
    fs::remove(probe, error);
    return {};
}

} // namespace

HoGame* HoGame::instance()
{
    // Gives null both when no game is current and when the current one is of another class.
    return dynamic_cast<HoGame*>(KGame::current());
}

HoGame::HoGame()
{
    initializeSystem();
    // These values stand for each option that the options file does not name, and for all of them
    // when there is no file.
    setNumber(m_options[kOptionFullscreen], 1.0f);
    setNumber(m_options[kOptionHardwareCursor], 0.0f);
    setNumber(m_options[kOptionMusic], 0.75f);
    setNumber(m_options[kOptionSfx], 0.75f);
    setNumber(m_options[kOptionVoice], 0.75f);
    setNumber(m_options[kOptionFixedAspectRatio], 0.0f);
    setNumber(m_options[kOptionHdGraphics], 1.0f);
    setNumber(m_reservedOption, 0.0f);

    // Has to come before the lines below, which copy from m_info, and before updateScreenMetrics,
    // which computes from it.
    loadGameInfo();

    m_collectorsEdition = m_info.collectorsEdition;
    m_effectiveWideScreen = m_info.wideScreen;
    m_suspended = false;
    // Stays false until createWindow takes the state from the options, which have not been read
    // yet.
    m_effectiveHd = false;
    m_clipEnabled = false;
    updateScreenMetrics();
    m_loadAtlases = true;
}

HoGame::~HoGame()
{
    // A game deleted without its clean-up still takes its core along.
    if (m_engine) {
        KSysLockAutoRelease lock(engineLock);
        HoEngine* engine = m_engine;
        // Cleared before the core is taken apart, so that code reached from destroy() finds no
        // core here; remountPackages and checkFullscreenMode both test m_engine. destroy() has to
        // run before the delete.
        m_engine = nullptr;
        releaseGameContentHost();
        engine->destroy();
        delete engine;
    }
    delete m_splash;
    m_splash = nullptr;
}

const char* HoGame::getGameName()
{
    // The text is kept in a member because the caller gets a bare pointer; it holds until the next
    // call or the end of the game object.
    m_gameNameBuffer = m_info.gameName.substr(0, kGameNameLimit);
    return m_gameNameBuffer.c_str();
}

const char* HoGame::getSafeGameName()
{
    m_safeNameBuffer = m_info.safeGameName.substr(0, kSafeNameLimit);
    return m_safeNameBuffer.c_str();
}

const char* HoGame::getCompanyFolder()
{
    return m_info.companyFolder.c_str();
}

const char* HoGame::getGameVersion()
{
    return m_info.gameVersion.c_str();
}

void HoGame::registerNames()
{
    gameStringTable().registerNames();
}

void HoGame::loadGameInfo()
{
    // The package has to be mounted first, because "game.xml" may be inside it.
    EArchiveResourceLoader::getInstance()->addArchive("data.pak");
    readGameXml(m_info, &m_showMousePointer);
    // A fresh object carries the built-in values, since m_info has already been overwritten by the
    // file.
    const HoGameInfo presets;
    keepUsableDesignSize(m_info.screenWidth, presets.screenWidth, "ScreenWidth");
    keepUsableDesignSize(m_info.screenHeight, presets.screenHeight, "ScreenHeight");
    keepUsableDesignSize(m_info.wideScreenWidth, presets.wideScreenWidth, "WideScreenWidth");
    // -1 means "not set"; any other scale must draw the text at a size.
    if (m_info.fontScale != -1.0f && !(m_info.fontScale > 0.0f && m_info.fontScale <= kMaxFontScale)) {
        // A NaN arrives here as well: it differs from -1 and fails both range comparisons.
        logMessage("Game: FontScale %g in game.xml is not a usable scale (above 0, at most %g); it is not used",
                   double(m_info.fontScale), double(kMaxFontScale));
        m_info.fontScale = -1.0f;
    }
    if (!isUsableFolderName(m_info.safeGameName)) {
        logMessage("Game: SafeGameName '%s' cannot name a folder, using '%s'", m_info.safeGameName.c_str(),
                   HoGameInfo().safeGameName.c_str());
        m_info.safeGameName = HoGameInfo().safeGameName;
    }
}

bool HoGame::readGameXml(HoGameInfo& info, bool* showMousePointer)
{
    // The presets go in first, so the failed returns below leave usable settings, and elements the
    // file does not have keep their preset.
    info = HoGameInfo();

    // Without the file the game still runs, on settings that are not its
    // own: a design screen of another size and a state folder (where the
    // player's options live) of another name. The log says so.
    auto presetsUsed = [&info](const std::string& why) {
        logMessage("Game: %s; the built-in settings are used (a design screen of %gx%g, the state folder \"%s\")",
                   why.c_str(), double(info.screenWidth), double(info.screenHeight), info.safeGameName.c_str());
    };

    FileBuffer file;
    if (!file.readFile("game.xml")) {
        presetsUsed("game.xml cannot be read (neither data.pak nor the data folder has it)");
        return false;
    }

    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(file.data, static_cast<size_t>(file.size));
    if (!parsed) {
        std::fputs("Cannot load game.xml.\r\n", stdout);
        presetsUsed(std::string("game.xml is not well-formed XML (") + parsed.description() + " at byte " +
                    std::to_string(parsed.offset) + ")");
        return false;
    }
    pugi::xml_node game = document.child("Game");
    if (!game) {
        std::fputs("Invalid XML data.\r\n", stdout);
        presetsUsed("game.xml has no \"Game\" element at the top");
        return false;
    }

    for (pugi::xml_node element = game.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        const char* name = element.name();
        // An empty element is not the same as an absent one. An empty ScreenWidth gives 0, which
        // loadGameInfo then replaces with a log line, and an empty ShowMousePointer gives true
        // where the other switches give false. When an element is repeated, the last one wins.
        const char* text = elementText(element);
        if (std::strcmp(name, "GameName") == 0)
            info.gameName = text ? text : "";
        else if (std::strcmp(name, "SafeGameName") == 0)
            info.safeGameName = text ? text : "";
        else if (std::strcmp(name, "GameVersion") == 0)
            info.gameVersion = text ? text : "";
        else if (std::strcmp(name, "CollectorsEdition") == 0)
            info.collectorsEdition = readBoolean(text, false);
        else if (std::strcmp(name, "ScreenWidth") == 0)
            info.screenWidth = readFloat(text, 0.0f);
        else if (std::strcmp(name, "ScreenHeight") == 0)
            info.screenHeight = readFloat(text, 0.0f);
        else if (std::strcmp(name, "WideScreen") == 0)
            info.wideScreen = readBoolean(text, false);
        else if (std::strcmp(name, "WideScreenWidth") == 0)
            info.wideScreenWidth = readFloat(text, 0.0f);
        else if (std::strcmp(name, "HDResolution") == 0)
            info.hdResolution = readBoolean(text, false);
        else if (std::strcmp(name, "iPhone") == 0)
            info.iPhone = readBoolean(text, false);
        else if (std::strcmp(name, "FontScale") == 0)
            info.fontScale = readFloat(text, -1.0f);
        else if (std::strcmp(name, "ForceEngineFonts") == 0)
            info.forceEngineFonts = readBoolean(text, false);
        else if (std::strcmp(name, "RuntimeSoundLoading") == 0)
            info.runtimeSoundLoading = readBoolean(text, false);
        else if (std::strcmp(name, "PortraitMode") == 0)
            info.portraitMode = readBoolean(text, false);
        else if (std::strcmp(name, "ShowMousePointer") == 0 && showMousePointer != nullptr)
            *showMousePointer = readBoolean(text, true);
    }
    return true;
}

void HoGame::updateScreenMetrics()
{
    // The offsets become other than 0 only in createWindow, when it gives up the wide picture for
    // the narrow one.
    screenMetrics.offsetX = 0.0f;
    screenMetrics.offsetY = 0.0f;
    float width = m_effectiveWideScreen ? m_info.wideScreenWidth : m_info.screenWidth;
    float height = m_info.screenHeight;
    screenMetrics.screenWidth = width;
    screenMetrics.screenHeight = height;
    screenMetrics.wideWidth = m_info.wideScreenWidth;
    // Portrait turns the screen on its side: a design of 1024 by 768 becomes 768 by 1024.
    // wideWidth is not turned, and the centres are computed afterwards so that they fit the turned
    // size.
    if (m_info.portraitMode) {
        screenMetrics.screenWidth = height;
        screenMetrics.screenHeight = width;
    }
    screenMetrics.centreX = screenMetrics.screenWidth / 2.0f;
    screenMetrics.centreY = screenMetrics.screenHeight / 2.0f;
}

// ---- options ----

const char* HoGame::optionName(HoOption option)
{
    return option >= 0 && option < kOptionCount ? kOptionNames[option] : "";
}

EValue* HoGame::findOption(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kOptionCount; ++i)
        if (std::strcmp(kOptionNames[i], name) == 0)
            return &m_options[i];
    return nullptr;
}

float HoGame::optionNumber(HoOption option) const
{
    const EValue& value = m_options[option];
    // An option can be changed through findOption's pointer, so its type is tested: anything but a
    // number reads as 0.
    return value.type == kEValueNumber ? value.payload.number : 0.0f;
}

int HoGame::roundedOption(HoOption option) const
{
    return roundToInt(optionNumber(option));
}

void HoGame::setOptionNumber(HoOption option, float value)
{
    setNumber(m_options[option], value);
}

bool HoGame::isFullscreenOption() const
{
    return roundedOption(kOptionFullscreen) != 0;
}

bool HoGame::isHdGraphicsOption() const
{
    // Here a negative value counts as off, while isFullscreenOption takes anything that does not
    // round to 0 as on.
    return roundedOption(kOptionHdGraphics) > 0;
}

std::string HoGame::optionsPath() const
{
    std::string path = getStatePath();
    // The collector's edition keeps its options apart, in a folder that createWindow makes once
    // the window exists.
    path += m_collectorsEdition ? "/CE/options.cfg" : "/options.cfg";
    return path;
}

void HoGame::readOptions()
{
    FileBuffer file;
    // Without a file, as on a first start, the constructor's defaults stay in force.
    if (!file.readFile(optionsPath().c_str()))
        return;

    TextLineReader reader;
    reader.setText(file.data);
    while (reader.readLine()) {
        char* line = reader.line();
        // The line is split at its first '=' by writing a zero into the reader's own text, so line
        // then holds only the name. Lines without '=' are passed over, and a name that is not in
        // the table changes nothing.
        char* equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = '\0';
        const char* value = equals + 1;
        for (int i = 0; i < kOptionCount; ++i) {
            if (std::strcmp(line, kOptionNames[i]) != 0)
                continue;
            // Volumes keep their fraction and are held to 0 to 1, so "sfx=1.5" gives 1. The other
            // options are switches: "2" gives 1 and "-3" gives 0.
            if (i == kOptionMusic || i == kOptionSfx || i == kOptionVoice) {
                float number = parseDecimalFloat(value);
                // A NaN compares false both ways; it counts as 0.
                if (!(number >= 0.0f))
                    number = 0.0f;
                if (number > 1.0f)
                    number = 1.0f;
                setNumber(m_options[i], number);
            } else {
                int number = foldWholeNumber(value);
                setNumber(m_options[i], number < 0 ? 0.0f : (number > 1 ? 1.0f : static_cast<float>(number)));
            }
            break;
        }
    }
}

void HoGame::saveOptions()
{
    char resolved[kSharedPathSize];
    // Resolved before ".temp" is added, so that the fresh file lies in the same folder as the one
    // it replaces and a rename is enough.
    resolveDataPath(optionsPath().c_str(), resolved, sizeof resolved);
    std::string path = resolved;
    // The lines go to a fresh file that replaces the old one only once it is
    // complete, so a failed write never leaves the player with half a file.
    std::string temporary = path + ".temp";
    std::FILE* file = openFileUtf8(temporary.c_str(), "wb");
    if (!file) {
        logMessage("Game: the options cannot be saved to %s (%s)", path.c_str(), std::strerror(errno));
        return;
    }
    auto whole = [this](HoOption option) { return roundedOption(option); };
    auto decimal = [this](HoOption option) { return static_cast<double>(optionNumber(option)); };
    // The options file keeps the line ends of the game's home platform (CR LF).
    int written = std::fprintf(file,
                               "fullscreen=%d\r\nhardware_cursor=%d\r\nmusic=%.3f\r\nsfx=%.3f\r\nvoice=%.3f\r\n"
                               "fixed_aspect_ratio=%d\r\nhd_graphics=%d\r\n",
                               whole(kOptionFullscreen), whole(kOptionHardwareCursor), decimal(kOptionMusic),
                               decimal(kOptionSfx), decimal(kOptionVoice), whole(kOptionFixedAspectRatio),
                               whole(kOptionHdGraphics));
    // Buffered text may reach the disk only at the flush or the close, so a full disk can show up
    // after fprintf has succeeded; all three results count.
    bool ok = written > 0 && std::fflush(file) == 0;
    // fclose stands first in the condition so that the file is closed even when the writing has
    // failed.
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok)
        std::filesystem::rename(temporary, path, error);
    if (!ok || error) {
        logMessage("Game: the options cannot be saved to %s (%s)", path.c_str(),
                   error ? error.message().c_str() : "the file could not be written whole");
        // The message above is already built, so the error code can be used again here. The old
        // options file is untouched on this path.
        std::filesystem::remove(temporary, error);
    }
}

bool HoGame::checkStateFolder()
{
    const std::string folder = getStatePath();
    const std::string reason = stateFolderProblem(folder, optionsPath());
    // An empty reason means that the probe file could be opened for writing. Otherwise the log and
    // the player are told, and the game can still go on: a later saveOptions logs its own failure.
    if (reason.empty())
        return true;
    logMessage("Game: the state folder %s cannot be written (%s): the options, the log and the progress are not "
               "saved, and a second copy of the game is not noticed",
               folder.c_str(), reason.c_str());
    const std::string text = "The game cannot write into its folder\n" + folder + "\n(" + reason +
                             ").\n\nYou can play, but your settings and progress will not be saved.";
    showMessageBox("Saving error.", text.c_str());
    return false;
}

// ---- window ----

KWindow* HoGame::window() const
{
    // The cast is not checked at run time, so only a KWindow may be set as m_window. A null stays
    // null.
    return static_cast<KWindow*>(m_window);
}

void HoGame::applyTextScale()
{
    // Without HDResolution in "game.xml" the text scale is left alone, and FontScale has no effect
    // here either.
    if (!m_info.hdResolution)
        return;
    textScale = roundedOption(kOptionHdGraphics) >= 1 ? 1.0f : 0.5f;
    // A FontScale from "game.xml" wins over both values above; -1 means that none was given.
    // setHdGraphics applies the same rule, so a change belongs in both.
    if (m_info.fontScale != -1.0f)
        textScale = m_info.fontScale;
}

void HoGame::createWindow()
{
    windowRendererKind = 3;
    rendererKind = 3;
    KWindow* window = m_windowFactory ? m_windowFactory() : new KWindowD3D9();
    // Set before the null test, so a factory that makes no window leaves window() null.
    setWindow(window);
    if (!window)
        return;
    // The Direct3D 9 renderer follows the window's device from its creation.
    if (auto* d3dWindow = dynamic_cast<KWindowD3D9*>(window))
        installD3D9Graphics(d3dWindow);

    // Records the HD state the start-up begins with; without it a later setHdGraphics would
    // compare against the constructor's false.
    m_effectiveHd = roundedOption(kOptionHdGraphics) > 0;
    applyTextScale();
    window->setAspectCorrection(roundedOption(kOptionFixedAspectRatio) != 0);

    const bool portrait = m_info.portraitMode;
    const int base = m_effectiveWideScreen ? 1280 : 1024;
    if (!portrait) {
        window->setWindowedSize(base, 768);
    } else {
        // Fits the height into the desktop less 96 pixels and scales the width along. With a
        // desktop height of 1080 and a base of 1024 the factor is 984 / 1024, which gives a window
        // of 738 by 984.
        double k = static_cast<double>(window->getDesktopHeight() - 96) / base;
        window->setWindowedSize(static_cast<int>(768 * k), static_cast<int>(base * k));
    }

    if (m_effectiveWideScreen) {
        int desktopWidth = window->getDesktopWidth();
        int desktopHeight = window->getDesktopHeight();
        float desktopAspect = desktopHeight > 0 ? static_cast<float>(desktopWidth) / desktopHeight : 0.0f;
        float wideAspect = m_info.wideScreenWidth / screenMetrics.screenHeight;
        float narrowAspect = m_info.screenWidth / screenMetrics.screenHeight;
        // The narrow picture is chosen when the desktop's shape is nearer to it than to the wide
        // one. Take landscape designs of 1280 and 1024 by 768, shapes 1.667 and 1.333. A 1280 by
        // 1024 desktop, 1.25, goes narrow because 0.417 exceeds -0.083; a 1440 by 900 desktop,
        // 1.6, stays wide because 0.067 does not exceed 0.267.
        if (wideAspect > desktopAspect && wideAspect - desktopAspect > desktopAspect - narrowAspect) {
            // Only the effective flag changes; m_info.wideScreen keeps what the file asked for.
            // The check for a wide window further down is skipped as a result.
            m_effectiveWideScreen = false;
            int width, height;
            // Half of the width by which the two designs differ: 1280 against 1024 gives 128.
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
        // The smaller size has the same 5 to 3 shape as 1280 by 768, so the picture keeps its
        // proportions.
        if (m_effectiveWideScreen && !window->fitsOnDesktop(1280, 768))
            window->setWindowedSize(1000, 600);
    }

    // The design size passed here is separate from the windowed size set above. The fourth
    // argument is true for a window and false for fullscreen.
    bool created = window->createGameWindow(static_cast<int>(screenMetrics.screenWidth),
                                            static_cast<int>(screenMetrics.screenHeight), 32,
                                            roundedOption(kOptionFullscreen) == 0, getGameName());
    if (!created) {
        // The method returns nothing, so a null window() is the sign of failure;
        // supportsHdTextures, checkFullscreenMode and setWorldView test for it.
        setWindow(nullptr);
        return;
    }

    window->setEventCallback(onWindowEvent);
    window->setMaxFrameRate(60);
    // The options path of this edition points into this folder, and saveOptions makes no folders
    // itself.
    if (m_collectorsEdition)
        platform::createFolders(std::string(getStatePath()) + "/CE");
    if (roundedOption(kOptionHardwareCursor) == 0)
        hideSystemCursor();
    window->setDrawEmulatedCursor(false);
    window->resetFrameTime();
    resetAccumulator();
}

void HoGame::mountResolutionPackage()
{
    // Chosen by the option, not by m_effectiveHd, so the option has to be set before a remount.
    EArchiveResourceLoader::getInstance()->addArchive(isHdGraphicsOption() ? "data_hd.pak" : "data_sd.pak");
}

void HoGame::initialize()
{
    // Comes first because fullscreen, aspect correction, cursor and HD state are all taken from
    // the options while the window is made.
    readOptions();
    createWindow();
    buildSineTables();
    if (m_info.hdResolution) {
        mountResolutionPackage();
        // Needs the window made above, since the texture limit is asked of it; without a window
        // the answer is no.
        if (isHdGraphicsOption() && !supportsHdTextures()) {
            // The option is lowered first, because setHdGraphics and the remount read it again.
            // createWindow recorded HD as in effect, so the call sees a change and swaps the HD
            // package for "data_sd.pak".
            setOptionNumber(kOptionHdGraphics, 0.0f);
            setHdGraphics(isHdGraphicsOption());
        }
    }
}

bool HoGame::supportsHdTextures()
{
    // Asked at start-up, before any core exists: the window knows the
    // display's limit.
    KWindow* gameWindow = window();
    if (!gameWindow)
        return false;
    int width = 0, height = 0;
    // A limit that cannot be read counts as too small.
    if (!gameWindow->getMaxTextureSize(&width, &height))
        return false;
    return width >= 4096 && height >= 4096;
}

bool HoGame::setHdGraphics(bool on)
{
    // Callers set the option first and pass its state: text scale and package below follow the
    // option, while the parameter only decides whether there is a change. True means that the
    // packages were mounted again.
    if (on == m_effectiveHd)
        return false;
    m_effectiveHd = on;
    if (m_info.hdResolution) {
        textScale = isHdGraphicsOption() ? 1.0f : 0.5f;
        if (m_info.fontScale != -1.0f)
            textScale = m_info.fontScale;
    }
    remountPackages();
    return true;
}

void HoGame::remountPackages()
{
    // Takes all archives away, so "data.pak" has to be added again before the resolution package.
    removeResourceArchives();
    EArchiveResourceLoader::getInstance()->addArchive("data.pak");
    mountResolutionPackage();
    // During initialize() there may be no core yet, and then only the packages change. With a core
    // the order counts: textures and fonts from the old package go before the atlases are loaded
    // from the new one, and the changed files are read last.
    if (m_engine) {
        HoResourceManager* resources = m_engine->getResourceManager();
        if (resources)
            resources->unloadTexturesAndFonts();
        m_engine->loadAtlases();
        if (resources)
            resources->reloadChangedFiles();
    }
}

bool HoGame::checkFullscreenMode()
{
    KWindow* gameWindow = window();
    // Forces fullscreen only when the option says windowed and the desktop cannot hold 800 by 600.
    // A missing window also gives false.
    if (!gameWindow || roundedOption(kOptionFullscreen) != 0 || gameWindow->fitsOnDesktop(800, 600))
        return false;
    // Only the option is changed here, not the window; the core's script function is told
    // afterwards, so it already finds the new value.
    setOptionNumber(kOptionFullscreen, 1.0f);
    if (m_engine)
        callForcedFullscreenFunction(m_engine);
    return true;
}

bool HoGame::applyHardwareCursor()
{
    if (roundedOption(kOptionHardwareCursor) != 0)
        showSystemCursor();
    else
        hideSystemCursor();
    return true;
}

void HoGame::setWorldView(float x, float y, float angle, float zoom)
{
    // The view is stored even while there is no window to pass it to.
    m_worldX = x;
    m_worldY = y;
    m_worldAngle = angle;
    m_worldZoom = zoom;
    if (KWindow* gameWindow = window())
        gameWindow->setWorldView(x, y, angle, zoom, false);
}

void HoGame::setClip(bool enabled, int x1, int y1, int x2, int y2)
{
    // Only stores the state. The corners are taken as given, neither put in order nor held to the
    // screen.
    m_clipEnabled = enabled;
    m_clipX1 = x1;
    m_clipY1 = y1;
    m_clipX2 = x2;
    m_clipY2 = y2;
}

void HoGame::getClip(int& x1, int& y1, int& x2, int& y2) const
{
    // Gives the last rectangle set, even when clipping is switched off.
    x1 = m_clipX1;
    y1 = m_clipY1;
    x2 = m_clipX2;
    y2 = m_clipY2;
}
