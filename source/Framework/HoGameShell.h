#pragma once

// The game shell as the core and the layers under the program's top see it:
// the settings of "game.xml", the player's options, the game window, the
// clip rectangle and world view the drawing code shares, and the core
// object. The shell itself (start-up, frame loop, splash, clean-up) is
// HoGame, the one subclass (Game/HoGame.h).

#include "Engine/System/KGame.h"
#include "Engine/System/KSysLockAutoRelease.h"
#include "Framework/EValue.h"
#include "Engine/System/KStateFile.h"
#include "Framework/ScreenMetrics.h"

#include <cstddef>
#include <string>

class HoEngine;
class KWindow;

// Guards the game's pointer to its core object: held while the core is
// published, replaced or deleted. Threads other than the main one read
// HoGameShell::getEngine under it.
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

// Main thread only, except getEngine under engineLock.
class HoGameShell : public KGame {
public:
    HoGameShell(const HoGameShell&) = delete;
    HoGameShell& operator=(const HoGameShell&) = delete;

    // The bytes of SafeGameName that name the state folder and the window
    // class; the rest of a longer name is not used.
    static constexpr size_t kSafeGameNameLimit = 99;

    // The game's name (at most 149 characters), its file-safe name (at most
    // 99), the company folder and the version text.
    const char* getGameName() override;
    const char* getSafeGameName() override;
    const char* getCompanyFolder() override;
    const char* getGameVersion() override;

    // Reads "game.xml" into info (preset first). False when the file cannot
    // be read or parsed or has no "Game" element; the presets then stay.
    // ShowMousePointer, kept on the game object, goes to `showMousePointer`
    // when given (left alone when the file does not name it). A file larger
    // than a configuration file may be is not read. `damage`, when given,
    // gets what is wrong with a game.xml that is there but cannot be used
    // (empty otherwise: read, or not there).
    static bool readGameXml(HoGameInfo& info, bool* showMousePointer = nullptr, std::string* damage = nullptr);
    // Fills screenMetrics from the settings and the effective wide flag.
    void updateScreenMetrics();
    // Reads "options.cfg" (or "CE/options.cfg") of the state folder; a
    // missing file leaves the options as they are. Only a plain file is
    // read, through the save files' door, and nothing waits on what stands
    // at the name: anything else (a named pipe, a device, a folder, a link
    // leading nowhere) is logged ("Game: the options file '%s' cannot be
    // read: it is a named pipe, not a plain file") and leaves the options
    // as they are. The door's answer, for the caller to set such a file
    // aside.
    platform::SaveRead readOptions();
    // The options file's path in the state folder.
    std::string optionsPath() const;
    // Writes the seven option lines to "options.cfg.temp", made afresh (a
    // link at its name removed, never written through), and renames it over
    // the file. When the file cannot be written the old file stays and the
    // log says why. A fullscreen option that checkFullscreenMode forced on is
    // written as the player's own choice, 0.
    void saveOptions();

    // ---- options and settings ----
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
    // The HD or SD package last mounted, or tried ("data_hd.pak" or
    // "data_sd.pak"; a missing one says nothing in the log); empty before.
    const std::string& resolutionPackage() const { return m_resolutionPackage; }
    // Forces the fullscreen option on when the smallest window does not fit
    // on the desktop; true when it did.
    bool checkFullscreenMode();
    // The smallest window (800 × 600 with its frame) does not fit on the
    // desktop; false without a window.
    bool isDesktopTooSmallForAWindow() const;
    // checkFullscreenMode forced the option on over the player's 0.
    bool isFullscreenForced() const { return m_fullscreenForced; }
    // Shows or hides the system cursor by the hardware_cursor option.
    bool applyHardwareCursor();
    // Whether the display takes textures of 4096 × 4096 (the HD pictures).
    bool supportsHdTextures();
    // Registers the fixed names in the name table (once per process; the
    // core calls it).
    void registerNames();
    // Stores the camera and passes it to the window without clearing.
    void setWorldView(float x, float y, float angle, float zoom);

    // ---- state read by the core and the content ----
    const HoGameInfo& getInfo() const { return m_info; }
    HoGameInfo& info() { return m_info; }
    // The game window; null before the shell made it and after the clean-up.
    KWindow* window() const;
    // The core; null until created after the splash. Other threads read it
    // under engineLock.
    HoEngine* getEngine() const { return m_engine; }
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

    // The game object of the process, or null.
    static HoGameShell* instance();

protected:
    HoGameShell() = default;

    // The text scale of the hd_graphics option and FontScale, for an HD game.
    void applyTextScale();
    // Mounts "data_hd.pak" or "data_sd.pak" by the hd_graphics option.
    void mountResolutionPackage();

    HoGameInfo m_info;
    EValue m_options[kOptionCount];
    EValue m_reservedOption;
    HoEngine* m_engine = nullptr;
    bool m_suspended = false;
    bool m_collectorsEdition = false;
    bool m_effectiveWideScreen = false;
    bool m_effectiveHd = false;
    bool m_showMousePointer = true;
    bool m_loadAtlases = true;
    int m_atlasFormat = 0;
    bool m_clipEnabled = false;

private:
    float m_worldX = 0.0f, m_worldY = 0.0f, m_worldAngle = 0.0f, m_worldZoom = 1.0f;
    int m_clipX1 = 0, m_clipY1 = 0, m_clipX2 = 0, m_clipY2 = 0;
    std::string m_gameNameBuffer;
    std::string m_safeNameBuffer;
    std::string m_resolutionPackage;
    bool m_fullscreenForced = false;
};
