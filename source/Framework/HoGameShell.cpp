/*
 * Turns "game.xml" and the options file into the state the rest of the game reads: screen metrics,
 * text scale, mounted packages, and the camera and clip rectangle kept for drawing. Settings land
 * in m_info and the player's choices in m_options; the two effective flags, wide and HD, are held
 * apart from both and have to be brought up to date by whoever changes a setting or option.
 * Storing an option applies nothing by itself: a separate call carries it to the cursor or the
 * packages. Much of this runs before a window or core exists, so the code that uses those pointers
 * tests them first.
 */
#include "Framework/HoGameShell.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KStateFile.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/EArchiveResourceLoader.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"
#include "Framework/XmlErrors.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

KCriticalSection engineLock;

namespace {

// Indexed by HoOption, so the order must match the enum. readOptions and findOption compare
// against these names, while saveOptions spells them again in its format string; a rename has to
// be made in both places or the saved line is no longer recognised on the next start.
constexpr const char* kOptionNames[kOptionCount] = {
    "fullscreen", "hardware_cursor", "music", "sfx", "voice", "fixed_aspect_ratio", "hd_graphics",
};

constexpr size_t kGameNameLimit = 149;

// Resets the whole value before setting the kind, so nothing of a former value of another kind
// stays behind in it.
void setNumber(EValue& value, float number)
{
    value = EValue();
    value.type = kEValueNumber;
    value.payload.number = number;
}

// The first text or CDATA child of an element; null when it has none.
const char* elementText(const pugi::xml_node& element)
{
    // Walks past child elements, so <A><b/>5</A> yields "5". The pointer belongs to the document
    // and is valid only while that lives, which is why callers copy or convert the text at once.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    return nullptr;
}

// Only the first character counts: "1", "true" and "Yes" are true, while "on" or a text with a
// leading quote is false. withoutText answers for an element that has no text at all.
bool readBoolean(const char* text, bool withoutText)
{
    if (!text)
        return withoutText;
    char c = text[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// strtod takes the longest numeric start: "2048px" gives 2048, and "abc" gives 0 rather than
// withoutText, which stands in only for a missing text.
float readFloat(const char* text, float withoutText)
{
    if (!text)
        return withoutText;
    return static_cast<float>(std::strtod(text, nullptr));
}

// An option line's whole number: an optional '-', then every character above
// the space folds in as a digit, checked or not. Folded in unsigned 32-bit
// arithmetic, so long texts wrap as the game's 32-bit integers did.
int foldWholeNumber(const char* text)
{
    // "12" folds as 1, then 1*10+2 = 12. Other characters count by their distance from '0': in
    // "1.5" the '.' is -2, so the value runs 1, 8, 85. The caller clamps the result to 0 or 1,
    // which hides such odd values.
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint32_t value = 0;
    // The signed char cast makes bytes above 127 negative, so they end the number just as a space,
    // a CR or the final NUL does.
    for (; *text && static_cast<signed char>(*text) > ' '; ++text)
        value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)) - '0');
    // Negated while still unsigned, where wrapping is defined; negating the smallest signed value
    // would overflow.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

} // namespace

// Null when there is no current game, and also when the current one is a KGame of another class;
// callers must test it.
HoGameShell* HoGameShell::instance()
{
    return dynamic_cast<HoGameShell*>(KGame::current());
}

const char* HoGameShell::getGameName()
{
    // The pointer returned refers to a member buffer that the next call rewrites, so a caller that
    // keeps the name has to copy it. The limit counts bytes. getSafeGameName works the same way
    // with its own buffer.
    m_gameNameBuffer = m_info.gameName.substr(0, kGameNameLimit);
    return m_gameNameBuffer.c_str();
}

const char* HoGameShell::getSafeGameName()
{
    m_safeNameBuffer = m_info.safeGameName.substr(0, kSafeGameNameLimit);
    return m_safeNameBuffer.c_str();
}

const char* HoGameShell::getCompanyFolder()
{
    // Points straight into the settings, without a length limit; it goes stale when the company
    // folder there is assigned again.
    return m_info.companyFolder.c_str();
}

const char* HoGameShell::getGameVersion()
{
    return m_info.gameVersion.c_str();
}

void HoGameShell::registerNames()
{
    gameStringTable().registerNames();
}

// When this returns false, `damage` tells two cases apart: it stays empty if the file could not be
// read at all, and holds the reason if the file is there but is too large, malformed or lacks its
// root element.
bool HoGameShell::readGameXml(HoGameInfo& info, bool* showMousePointer, std::string* damage)
{
    // The reset makes a reused structure start from the presets. The failure paths below rely on
    // it too, since presetsUsed logs the values it finds in `info`.
    info = HoGameInfo();
    if (damage != nullptr)
        damage->clear();

    // Without the file the game still runs, on settings that are not its
    // own: a design screen of another size and a state folder (where the
    // player's options live) of another name. The log says so; a file that
    // is there but cannot be used is damage the caller tells the player of.
    auto presetsUsed = [&info, damage](const std::string& why, bool damaged) {
        logMessage("Game: %s; the built-in settings are used (a design screen of %gx%g, the state folder \"%s\")%s",
                   why.c_str(), double(info.screenWidth), double(info.screenHeight), info.safeGameName.c_str(),
                   damaged ? ": the options and saved progress kept under the game's own name are not found until "
                             "game.xml is mended"
                           : "");
        if (damaged && damage != nullptr)
            *damage = why;
    };

    FileBuffer file;
    if (!file.readFile("game.xml", kHoConfigurationMaxFileSize)) {
        if (file.tooLarge)
            presetsUsed("game.xml is " + fileSizeText(file.foundSize) + ", more than the " +
                            fileSizeText(kHoConfigurationMaxFileSize) + " a settings file may have; it is not read",
                        true);
        else
            presetsUsed("game.xml cannot be read (neither data.pak nor the data folder has it)", false);
        return false;
    }

    pugi::xml_document document;
    // load_buffer parses a copy, so file.data still holds the unchanged text when describeXmlError
    // looks into it after a failure.
    pugi::xml_parse_result parsed = document.load_buffer(file.data, static_cast<size_t>(file.size));
    if (!parsed) {
        std::fputs("Cannot load game.xml.\r\n", stdout);
        presetsUsed("game.xml is " + describeXmlError(parsed, file.data, static_cast<size_t>(file.size)), true);
        return false;
    }
    pugi::xml_node game = document.child("Game");
    if (!game) {
        std::fputs("Invalid XML data.\r\n", stdout);
        presetsUsed("game.xml has no \"Game\" element at the top", true);
        return false;
    }

    // Elements apply in file order, so the last of two with the same name wins, and unknown names
    // are passed over. An element without text differs from an absent one: an absent ScreenWidth
    // keeps its preset, while an empty one sets 0. Names are compared with case.
    for (pugi::xml_node element = game.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        const char* name = element.name();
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

// With widths 2048 and 2560 and height 1536, the wide flag gives 2560 by 1536 with its centre at
// 1280, 768; portrait mode turns that into 1536 by 2560 with its centre at 768, 1280. Nothing here
// follows later changes, so call it again after the wide flag or the settings change.
void HoGameShell::updateScreenMetrics()
{
    screenMetrics.offsetX = 0.0f;
    screenMetrics.offsetY = 0.0f;
    float width = m_effectiveWideScreen ? m_info.wideScreenWidth : m_info.screenWidth;
    float height = m_info.screenHeight;
    screenMetrics.screenWidth = width;
    screenMetrics.screenHeight = height;
    // Keeps the wide width as the settings give it; portrait mode does not swap it.
    screenMetrics.wideWidth = m_info.wideScreenWidth;
    if (m_info.portraitMode) {
        screenMetrics.screenWidth = height;
        screenMetrics.screenHeight = width;
    }
    // Computed after the portrait swap, from the final sizes; moved above it, the centre would
    // have its axes exchanged.
    screenMetrics.centreX = screenMetrics.screenWidth / 2.0f;
    screenMetrics.centreY = screenMetrics.screenHeight / 2.0f;
}

// The pointer leads into m_options itself, so writing through it changes the live option. The name
// must match exactly, case included.
EValue* HoGameShell::findOption(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kOptionCount; ++i)
        if (std::strcmp(kOptionNames[i], name) == 0)
            return &m_options[i];
    return nullptr;
}

float HoGameShell::optionNumber(HoOption option) const
{
    const EValue& value = m_options[option];
    return value.type == kEValueNumber ? value.payload.number : 0.0f;
}

int HoGameShell::roundedOption(HoOption option) const
{
    return roundToInt(optionNumber(option));
}

// Stores the number as given. The limits of 0 to 1 are enforced only when the options file is
// read, so callers pass values already in range.
void HoGameShell::setOptionNumber(HoOption option, float value)
{
    setNumber(m_options[option], value);
}

bool HoGameShell::isFullscreenOption() const
{
    return roundedOption(kOptionFullscreen) != 0;
}

bool HoGameShell::isHdGraphicsOption() const
{
    // Differs from the fullscreen test for negative numbers: -1 counts as fullscreen on but as HD
    // off. In both, 0.5 rounds to 1 and is on, and 0.4 is off.
    return roundedOption(kOptionHdGraphics) > 0;
}

std::string HoGameShell::optionsPath() const
{
    // Not yet resolved: readOptions and saveOptions both pass it through resolveDataPath, and must
    // keep doing so alike to reach the same file.
    std::string path = getStatePath();
    path += m_collectorsEdition ? "/CE/options.cfg" : "/options.cfg";
    return path;
}

// Changes only the options the file names, so defaults have to be set beforehand. The result is
// handed back so that the caller can tell a missing file from one that could not be read.
platform::SaveRead HoGameShell::readOptions()
{
    char resolved[kSharedPathSize];
    resolveDataPath(optionsPath().c_str(), resolved, sizeof resolved);
    const std::string path = resolved;
    std::string text;
    const platform::SaveRead read = readStateFile(path, text, kHoConfigurationMaxFileSize);
    if (!read) {
        // A missing file is the one failure left out of the log, since it is normal before the
        // first save.
        if (read.result == platform::SaveRead::kNotAFile)
            logMessage("Game: the options file '%s' cannot be read: it is %s, not a plain file", path.c_str(),
                       read.notAFile.c_str());
        else if (read.result != platform::SaveRead::kMissing)
            logMessage("Game: the options file '%s' cannot be read: %s", path.c_str(),
                       platform::SaveFiles::lastError().c_str());
        return read;
    }
    // Only reported: the lines that can still be made out are read all the same.
    if (const std::string problem = binaryTextProblem(text); !problem.empty())
        logDamagedFile(path, problem);

    TextLineReader reader;
    reader.setText(text.c_str());
    while (reader.readLine()) {
        char* line = reader.line();
        char* equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = '\0';
        // With the '=' replaced by a NUL, `line` is the bare name and `value` the rest. Spaces are
        // not trimmed from the name, so "music =0.5" matches no option.
        const char* value = equals + 1;
        for (int i = 0; i < kOptionCount; ++i) {
            if (std::strcmp(line, kOptionNames[i]) != 0)
                continue;
            // The three volumes keep their fraction, limited to 0 to 1: 1.7 becomes 1 and -0.3
            // becomes 0. The other options are switches and end up as exactly 0 or 1.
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
                // "7" gives 1 and "-1" gives 0. "1.0" folds to 80 and so still gives 1, while
                // "0.9" folds to -11 and gives 0.
                setNumber(m_options[i], number < 0 ? 0.0f : (number > 1 ? 1.0f : static_cast<float>(number)));
            }
            break;
        }
    }
    return read;
}

void HoGameShell::saveOptions()
{
    char resolved[kSharedPathSize];
    resolveDataPath(optionsPath().c_str(), resolved, sizeof resolved);
    std::string path = resolved;
    // The lines go to a fresh file that replaces the old one only once it is
    // complete and synced, so a failed write never leaves the player with
    // half a file; what stands at its name is removed, never written
    // through. The same door and steps as every save.
    auto whole = [this](HoOption option) { return roundedOption(option); };
    auto decimal = [this](HoOption option) { return static_cast<double>(optionNumber(option)); };
    // The options file keeps the line ends of the game's home platform (CR LF).
    char text[512];
    // Switches are written rounded, volumes with three decimals, so 0.12345 comes back as 0.123. A
    // fullscreen mode forced by a small desktop is written as 0, which lets the game try a window
    // again on a larger screen.
    const int length = std::snprintf(text, sizeof text,
                                     "fullscreen=%d\r\nhardware_cursor=%d\r\nmusic=%.3f\r\nsfx=%.3f\r\nvoice=%.3f\r\n"
                                     "fixed_aspect_ratio=%d\r\nhd_graphics=%d\r\n",
                                     m_fullscreenForced ? 0 : whole(kOptionFullscreen), whole(kOptionHardwareCursor),
                                     decimal(kOptionMusic), decimal(kOptionSfx), decimal(kOptionVoice),
                                     whole(kOptionFixedAspectRatio), whole(kOptionHdGraphics));
    // This reason stands when the length test fails, because writeStateFile is then not called.
    // snprintf returns the length it needed, so a result of sizeof text or more means the text was
    // cut off, and a cut text must not replace the old file.
    std::string failure = "the text could not be made";
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text ||
        !writeStateFile(path, std::string_view(text, static_cast<size_t>(length)), "Game", "the options", &failure))
        logMessage("Game: the options cannot be saved to %s (%s)", path.c_str(), failure.c_str());
}

KWindow* HoGameShell::window() const
{
    // An unchecked cast: whatever is stored in m_window must really be a KWindow. Null passes
    // through, so callers test the result.
    return static_cast<KWindow*>(m_window);
}

void HoGameShell::applyTextScale()
{
    // Without HD resolution in the settings the shared text scale is left as it stands.
    if (!m_info.hdResolution)
        return;
    textScale = roundedOption(kOptionHdGraphics) >= 1 ? 1.0f : 0.5f;
    // A font scale from the settings overrides both steps. The exact comparison works because -1
    // is representable as a float; a file that names -1 therefore also means "not set".
    if (m_info.fontScale != -1.0f)
        textScale = m_info.fontScale;
}

void HoGameShell::mountResolutionPackage()
{
    // Chosen by the option, not by m_effectiveHd, so the option must be stored before packages are
    // mounted.
    m_resolutionPackage = isHdGraphicsOption() ? "data_hd.pak" : "data_sd.pak";
    // A game may ship without either: only one that is there is spoken of.
    EArchiveResourceLoader::getInstance()->addArchive(m_resolutionPackage.c_str(), true);
}

bool HoGameShell::supportsHdTextures()
{
    // Asked at start-up, before any core exists: the window knows the
    // display's limit.
    KWindow* gameWindow = window();
    if (!gameWindow)
        return false;
    int width = 0, height = 0;
    if (!gameWindow->getMaxTextureSize(&width, &height))
        return false;
    // Both sides must reach the limit: 4096 by 2048 is refused. Without a window the answer is
    // false, so ask only once the window has been made.
    return width >= 4096 && height >= 4096;
}

bool HoGameShell::setHdGraphics(bool on)
{
    // `on` only decides whether anything happens and updates the flag; the scale and the package
    // come from the hd_graphics option. Set that option first, or the old pictures are mounted
    // again under the new flag.
    if (on == m_effectiveHd)
        return false;
    m_effectiveHd = on;
    // Only the text scale depends on this setting; the packages are remounted either way.
    if (m_info.hdResolution) {
        textScale = isHdGraphicsOption() ? 1.0f : 0.5f;
        if (m_info.fontScale != -1.0f)
            textScale = m_info.fontScale;
    }
    remountPackages();
    return true;
}

void HoGameShell::remountPackages()
{
    // Takes down all mounted archives, and only the two mounted below come back; an archive
    // mounted elsewhere has to be added again by its owner.
    removeResourceArchives();
    EArchiveResourceLoader::getInstance()->addArchive("data.pak");
    mountResolutionPackage();
    // Comes after the mounts so that reloading finds the new packages in place. Before the core
    // exists, mounting is all there is to do. The atlases are loaded even when the core has no
    // resource manager.
    if (m_engine) {
        HoResourceManager* resources = m_engine->getResourceManager();
        if (resources)
            resources->unloadTexturesAndFonts();
        m_engine->loadAtlases();
        if (resources)
            resources->reloadChangedFiles();
    }
}

bool HoGameShell::isDesktopTooSmallForAWindow() const
{
    KWindow* gameWindow = window();
    // Without a window the answer is false, so fullscreen is never forced on a guess.
    return gameWindow != nullptr && !gameWindow->fitsOnDesktop(800, 600);
}

bool HoGameShell::checkFullscreenMode()
{
    // Once forced, the option reads 1, so a second call stops here and the core is not told twice.
    if (roundedOption(kOptionFullscreen) != 0 || !isDesktopTooSmallForAWindow())
        return false;
    setOptionNumber(kOptionFullscreen, 1.0f);
    // The screen's doing, not the player's: the options file keeps 0.
    m_fullscreenForced = true;
    // Told last, when the option and the forced flag are already set, so the core's function sees
    // the new state.
    if (m_engine)
        m_engine->callForcedFullscreenFunction();
    return true;
}

bool HoGameShell::applyHardwareCursor()
{
    if (roundedOption(kOptionHardwareCursor) != 0)
        showSystemCursor();
    else
        hideSystemCursor();
    // The same result for both cases; it tells nothing about the cursor.
    return true;
}

void HoGameShell::setWorldView(float x, float y, float angle, float zoom)
{
    // Kept even when there is no window; a view set that early is only stored, and the getters
    // still return it.
    m_worldX = x;
    m_worldY = y;
    m_worldAngle = angle;
    m_worldZoom = zoom;
    if (KWindow* gameWindow = window())
        gameWindow->setWorldView(x, y, angle, zoom, false);
}

void HoGameShell::setClip(bool enabled, int x1, int y1, int x2, int y2)
{
    // Only remembered, not passed to the window here, and the corners are neither ordered nor
    // limited.
    m_clipEnabled = enabled;
    m_clipX1 = x1;
    m_clipY1 = y1;
    m_clipX2 = x2;
    m_clipY2 = y2;
}

void HoGameShell::getClip(int& x1, int& y1, int& x2, int& y2) const
{
    // Gives the last corners stored even while clipping is off; isClipEnabled tells whether they
    // apply.
    x1 = m_clipX1;
    y1 = m_clipY1;
    x2 = m_clipX2;
    y2 = m_clipY2;
}
