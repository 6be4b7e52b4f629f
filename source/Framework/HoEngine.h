#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/System/KSysLockAutoRelease.h"
#include "Framework/EArray.h"
#include "Framework/ENamedArray.h"
#include "Framework/HoErrorReportLog.h"

class HoAtlas;
class HoConfiguration;
class HoEngineWindowLink;
class HoContent;
class HoFont;
class HoGameShell;
class HoLocalization;
class HoResourceManager;
class HoScene;
class HoScriptContext;
class HoScriptFunction;
class HoTexture;
class HoTextEdit;
class KBatch;
class KGraphic;
class KTextFace;
class KThread;

// ---- sine and cosine tables ----

// Entries per table: one turn is 65536 steps.
constexpr int kSineTableSize = 65536;
// Table steps per degree (65536 / 360, as the float the game has always used).
constexpr float kSineTableFactor = 182.04445f;

// sinTable[i] and cosTable[i] are the sine and cosine of i × 2π / 65536, in
// single precision. Filled before main (buildSineTables fills them again with
// the same values at start-up); read-only afterwards, from any thread.
extern float sinTable[kSineTableSize];
extern float cosTable[kSineTableSize];

// Fills both tables.
void buildSineTables();

// The table index of an angle in degrees: the angle times 65536 / 360,
// truncated toward zero, its low 16 bits (a negative angle turns the other
// way round the table). The angle is first reduced by whole turns, so any
// finite angle gives its own index; infinities and NaN give 0.
int sineTableIndex(float degrees);
// The table's sine and cosine of an angle in degrees.
float tableSin(float degrees);
float tableCos(float degrees);

// ---- contents ----

// One line of "data/content.cfg": a content's name and its data folder, both
// interned.
struct EContentInfo {
    const char* name;
    const char* path;
};

// A content made at run time from some scene families of another content.
// Filled and read by the content; the core frees the entries with itself.
struct EGeneratedContentInfo {
    const char* name;         // interned
    const char* path;         // the data folder
    const char* originalName; // the content it derives from
    EArray<const char*, 0> sceneNames;
};

// The content of that name for the current core, built at once on the
// calling thread (the main thread: the frame waits for the whole load). A
// name that is neither in the content list nor a generated content is
// reported ("ERROR: The requested content \"%s\" does not exist!"). The
// current content's own name builds nothing; the pushed content comes back
// as it was; any other content is constructed, initialised and left in the
// loading slot. The current content's active scene gets the signal
// "content_loaded" in each case. Refused (logged) while another load runs or
// a loaded content waits to be switched to.
void loadContentByName(const char* name);

// The scene the next core opens first after a restart ("restart" fills it,
// "quit" empties it; empty lets the content choose). Main thread only.
extern std::string startSceneName;

// The text of a link the game may hand to the desktop: only "http://",
// "https://" and "mailto:" links (scheme in any case) are accepted. Anything
// else (a local file, another scheme, an option-like text) gives false.
bool isWebLink(const char* text);

// Opens the "survey_link" of "links.cfg" with the desktop's browser, when the
// core exists, the key is there and the link is a web link (isWebLink).
// Otherwise logs why and does nothing.
void openSurveyLink();

// Whether a point of the design space lies on the visible screen: from
// (offsetX, offsetY) inclusive to (offsetX + screenWidth, offsetY +
// screenHeight) exclusive.
bool isPointOnScreen(float x, float y);

// The game layer's core object: the one object, created by the shell after
// the splash, that owns the configuration files, the resource manager, the
// atlases, fonts and localization, the list of contents and the current
// content, the frame lock, the key state of the current frame and the shared
// render batch. Every game-layer object reaches it through current().
//
// Threads: everything runs on the main thread except what the content loader
// thread does: it constructs and initialises the new content, moves the load
// percentage and hands the finished content over (atomic). The main thread
// takes it at the start of a frame under the frame lock, puts it into the
// loading slot and raises "content_loaded"; the loader never touches the
// current content or its scripts. The frame lock is held while the current
// content draws and steps.
class HoEngine {
public:
    // Engine keys (see KInput.h) and pointer buttons of the key state.
    static constexpr int kKeyCount = 100;
    static constexpr int kButtonCount = 2;
    // Quads the shared render batch holds.
    static constexpr int kBatchQuads = 1024;

    using ErrorCallback = void (*)(const char* text, void* userData);

    // Registers the fixed names, makes the resource manager, reads
    // "data/game.cfg" and "links.cfg" and the settings taken from them
    // (localization charset, highlight colours). Becomes current(). The game
    // is not owned.
    explicit HoEngine(HoGameShell* game);
    // Runs destroy when it has not run.
    ~HoEngine();
    HoEngine(const HoEngine&) = delete;
    HoEngine& operator=(const HoEngine&) = delete;

    // The start-up after construction: names, command table, character sets,
    // atlases settings, fonts, localization, batch and key state, the other
    // configuration files, the content list, the atlases and the first
    // content with its start scene. Without any content in
    // "data/content.cfg" (or without one named "main") it logs
    // "Loading error: No content to load", shows a message box and requests
    // exit.
    void init();
    // Waits for the loader thread, frees the contents, the resource manager,
    // the batch, the atlases, shuts the sound system down and forgets the
    // notification centre. Runs once; current() is null afterwards.
    void destroy();
    // One frame: the finished content swap, then under the frame lock the
    // draw, the input poll and the logic steps (drawing first: a frame shows
    // the state the previous frame's steps left).
    void frame();
    // The option chores of every logic step: Alt+Enter, forced fullscreen,
    // the window mode, the sound volumes.
    void applyOptions();
    // Fills the key state of this frame from the input state.
    void pollInput();

    // Hands the text to the error callback and logs it, when a callback is
    // installed and the level is not negative; otherwise nothing. A text
    // reported again is counted rather than logged again (HoErrorReportLog;
    // the counts not logged yet go to the log when the core ends).
    void reportError(const char* text);
    void setErrorCallback(ErrorCallback callback, void* userData, int level);
    // Whether reportError reaches a callback (and so the log).
    bool reportsErrors() const { return m_errorCallback != nullptr && m_errorLevel >= 0; }

    // The core of the process, or null.
    static HoEngine* current();
    // Through the current core's error report when it has one (which logs
    // too), else straight to the log.
    static void reportOrLog(const char* text);

    // ---- flags ----
    HoGameShell* getGame() const { return m_game; }
    bool isStarted() const { return m_started; }
    void setStarted(bool started) { m_started = started; }
    // Drawing and logic run only while active (cleared while paused).
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    bool isExitRequested() const { return m_exitRequested; }
    void setExitRequested(bool exit) { m_exitRequested = exit; }
    bool isRestartRequested() const { return m_restartRequested; }
    void setRestartRequested(bool restart) { m_restartRequested = restart; }
    bool isShuttingDown() const { return m_shuttingDown; }
    void setShuttingDown(bool shuttingDown) { m_shuttingDown = shuttingDown; }
    // Whether init found nothing to play (no content list, no "main"
    // content): the exit it requested ends the process with an error.
    bool isLoadFailed() const { return m_loadFailed; }

    // ---- contents ----
    ENamedArray<EContentInfo*>& contentList() { return m_contentList; }
    ENamedArray<EGeneratedContentInfo*>& generatedContents() { return m_generatedContents; }
    HoContent* getCurrentContent() const { return m_currentContent; }
    void setCurrentContent(HoContent* content) { m_currentContent = content; }
    // The content kept alive while another one is pushed over it (null when
    // none): the swap does not delete it, "pop_content" brings it back.
    HoContent* getPushedContent() const { return m_pushedContent; }
    void setPushedContent(HoContent* content) { m_pushedContent = content; }
    // The content loaded and waiting to be swapped in (main thread). The
    // next frame whose current content is switching takes it.
    HoContent* getLoadingContent() const { return m_loadingContent; }
    void setLoadingContent(HoContent* content) { m_loadingContent = content; }
    // Set while a content is being built (on the loader thread or the main
    // thread); cleared when the main thread takes the result.
    bool isLoading() const { return m_loading.load(std::memory_order_acquire); }
    void setLoading(bool loading) { m_loading.store(loading, std::memory_order_release); }
    // 0..100 while a content loads.
    float getLoadingPercentage() const { return m_loadingPercentage.load(std::memory_order_relaxed); }
    void setLoadingPercentage(float percentage) { m_loadingPercentage.store(percentage, std::memory_order_relaxed); }
    // The loader thread's record (owned; null when none). destroy waits for it.
    KThread* getLoaderThread() const { return m_loaderThread; }
    void setLoaderThread(KThread* thread) { m_loaderThread = thread; }
    KCriticalSection& frameLock() { return m_frameLock; }
    // Whether the name (interned here) is a content of the list or a
    // generated content; otherwise reports "ERROR: The requested content
    // \"%s\" does not exist!" and returns false.
    bool hasContent(const char* name);
    // Asks for the content of that name: when "scenes.transition.on_content_change"
    // is 1 the current content starts its content fade; a content to build
    // is built on the content loader thread, the current content and the
    // pushed content are answered at once (see loadContentByName), also
    // while another content loads: the pushed content then takes the place
    // of a content waiting in the loading slot (deleted), and only a build
    // still running refuses it. Loads never overlap: a build is refused, with
    // a log line, while a build runs or a loaded content waits in the
    // loading slot. False when nothing was started.
    bool startContentLoad(const char* name);
    // Keeps the current content alive as the pushed one and asks for the
    // content of that name; nothing for an unknown name. The push is undone
    // when the load is refused.
    bool pushContent(const char* name);
    // Main thread, under the frame lock: takes the content the loader thread
    // finished into the loading slot and tells the current content's script
    // ("content_loaded"). The frame calls it; tests may too.
    void takeLoadedContent();
    // Main thread: waits for a content build in progress, deletes the
    // loader's record and takes what it built (takeLoadedContent), so that
    // the loading slot holds the content to be switched to, if any.
    void finishContentLoader();
    // Main thread: deletes the content in the loading slot (one that failed
    // to take up its saved game) and empties the slot.
    void discardLoadingContent();
    // Asked by the content the game starts with, during its start-up: a
    // saved game it took up failed to load, and part of it may be applied.
    // Once that start has ended the content is deleted and built again, and
    // the new one's start takes up what now stands at the saved game's path
    // (the backup, or nothing). At most kStartingContentBuilds builds a
    // start.
    void rebuildStartingContent() { m_rebuildStartingContent = true; }
    static constexpr int kStartingContentBuilds = 3;
    // The content the loader thread finished and the main thread has not yet
    // taken, or null.
    HoContent* getBuiltContent() const { return m_builtContent.load(std::memory_order_acquire); }
    // The loader thread's last act: the content it built, for the main
    // thread to take.
    void handOverBuiltContent(HoContent* content);

    // ---- owned services ----
    HoResourceManager* getResourceManager() const { return m_resourceManager.get(); }
    HoLocalization* getLocalization() const { return m_localization.get(); }
    EArray<HoAtlas*>& atlases() { return m_atlases; }

    // The configuration files, held (retained) through the resource manager;
    // never null after construction (a missing file is an empty one).
    HoConfiguration* getGameConfig() const { return m_gameConfig; }
    HoConfiguration* getLinksConfig() const { return m_linksConfig; }
    HoConfiguration* getTexturesConfig() const { return m_texturesConfig; }
    HoConfiguration* getHoverConfig() const { return m_hoverConfig; }
    HoConfiguration* getSystemScenesConfig() const { return m_systemScenesConfig; }
    HoConfiguration* getMissingSoundsConfig() const { return m_missingSoundsConfig; }
    HoConfiguration* getContentConfig() const { return m_contentConfig; }
    HoConfiguration* getAtlasConfig() const { return m_atlasConfig; }

    const char* getLanguage() const { return m_language.c_str(); }
    // The hidden-object highlight colours, 0..1: r, g, b of normal, complex,
    // hidden and subzone, in that order (12 values).
    const float* getHighlightColors() const { return m_highlightColors; }

    // ---- localization, fonts, textures (forwarded to their owners) ----
    bool loadCharacterSets();
    int32_t loadLocalization();
    // The text of a key in an encoding (-1: the default); null when unknown.
    const char* getLocalizedText(const char* key, int encoding);
    // The interned text (added to the name table when absent); null for null.
    const char* internString(const char* text);
    // The text face of a font number (0 means 1), or null for a negative or
    // unknown number.
    KTextFace* getFont(int number);
    // Takes (retain true) or drops a reference on a font.
    void retainFont(int number, bool retain);
    // The font table, indexed by number (entry 0 stays empty).
    EArray<HoFont*>& fonts() { return m_fonts; }
    // Reads "data/atlas/atlas.cfg", "data/atlas/atlas_map.cfg" and each
    // atlas's map; the old list is deleted first.
    void loadAtlases();
    // Deletes every atlas.
    void deleteAtlases();
    // The texture of a picture name: an atlas texture when atlases are on,
    // allowAtlas is set, "data/textures.cfg" does not list the name and an
    // atlas holds it; else a plain texture. Not retained.
    HoTexture* getTexture(const char* name, bool allowAtlas = true);

    // ---- key state (written by pollInput, cleared by the content) ----
    uint8_t* keysDown() { return m_keyDown; }
    uint8_t* keysLatched() { return m_keyLatched; }
    uint8_t* keysPressed() { return m_keyPressed; }
    uint8_t* buttonsDown() { return m_buttonDown; }
    uint8_t* buttonsLatched() { return m_buttonLatched; }
    uint8_t* buttonsPressed() { return m_buttonPressed; }
    int16_t getWheel() const { return m_wheel; }
    void setWheel(int16_t wheel) { m_wheel = wheel; }

    // ---- window mode ----
    // Whether the window is fullscreen, as last applied.
    bool isWindowFullscreen() const { return m_windowFullscreen; }
    void setWindowFullscreen(bool fullscreen) { m_windowFullscreen = fullscreen; }
    // The system scene's "on_forced_fullscreen_mode", found by the content.
    HoScriptFunction* getForcedFullscreenFunction() const { return m_forcedFullscreenFunction; }
    void setForcedFullscreenFunction(HoScriptFunction* function) { m_forcedFullscreenFunction = function; }
    // Calls that function with no arguments, when the content found it.
    void callForcedFullscreenFunction();

    // ---- native script functions ----
    // Script functions served by the core, each a native callback of the
    // script language: it gets the calling script context and the calling
    // command (whose parameters from 1 on are the call's arguments; null
    // when game code calls). The content installs them under the names of
    // nativeFunctions().
    static void nativeCheckFullscreenMode(void* context, void* command);
    static void nativeUpdateHardwareCursor(void* context, void* command);
    static void nativeUpdateAspectRatio(void* context, void* command);
    static void nativeUpdateHdGraphics(void* context, void* command);
    static void nativeSaveSettings(void* context, void* command);
    // Takes its first argument, truncated to a whole number (0 when it is not
    // a number), as the inventory scroll target.
    static void nativeScrollInventory(void* context, void* command);
    static void nativeRequestHint(void* context, void* command);
    static void nativeRequestGlitterHint(void* context, void* command);
    static void nativeCheckLocationTasks(void* context, void* command);
    // The scroll itself: the content's scroll target becomes `target` and its
    // speed |target − previous target| × 0.025.
    void scrollInventory(int target);

    struct NativeFunction {
        const char* name;
        void (*function)(void* context, void* command);
    };
    // The nine functions with their script names; ends at a null name.
    static const NativeFunction* nativeFunctions();
    // Installs every native function into the function of its name in a
    // script context (found or created).
    static void installNativeFunctions(HoScriptContext* context);

    // ---- drawing services (main thread) ----
    // Makes the shared batch for the renderer in use (kBatchQuads quads) and
    // clears the key state.
    void initBatch();
    KBatch* getBatch() const { return m_batch; }
    // Makes a texture's surface and blend mode current for the shared batch:
    // nothing when they already are (or the texture has no surface);
    // otherwise the open batch is drawn, the texture's blend factors set and
    // the batch begun on its surface.
    void bindBatchTexture(HoTexture* texture, int blendMode);
    // Draws what the batch holds and unbinds it (nothing when unbound).
    void flushBatch();
    KGraphic* getBoundSurface() const { return m_boundSurface; }
    int getBoundBlendMode() const { return m_boundBlendMode; }

    // Window transforms pushed in groups: each push adds one transform and
    // records a group of one; popTransforms pops the last group (nothing
    // when none is left).
    void pushRotation(float degrees);
    void pushTranslation(float x, float y);
    void pushScaling(float x, float y);
    void popTransforms();
    // Number of groups pushed and not popped.
    int32_t transformGroupCount() const { return m_transformCounts.count(); }

    // The text scale's transform: font pictures made at textScale appear at
    // design size. Three groups; the game's clip rectangle is applied again.
    void pushTextScale();
    void popTextScale();

    // Text in design coordinates; colours are r, g, b, a (0..1). A colour
    // whose alpha is not above 0 is not drawn. When textScale is not 1 the
    // positions are mapped around the centre of the design screen and drawn
    // under pushTextScale.
    void drawText(KTextFace* face, const char* text, float x, float y, const float colour[4]);
    // Alignment 0 left, 2 centred on x; any other draws nothing. The outline
    // is drawn at the four diagonal neighbours first.
    void drawTextOutlined(KTextFace* face, const char* text, int alignment, float x, float y,
                          const float outlineColour[4], const float textColour[4]);
    // A wrapped block from x1 to x2 with its top at y; the outline at every
    // offset up to the outline width (at least 1) in both directions.
    void drawTextBlockOutlined(KTextFace* face, const char* text, int shownCharacters, float x1, float x2, float y,
                               const float outlineColour[4], const float textColour[4], float spacing,
                               int outlineWidth, bool alignRight);
    // A wrapped block of centred lines whose vertical centre is y.
    void drawTextBlockCentered(KTextFace* face, const char* text, int shownCharacters, float x1, float x2, float y,
                               const float outlineColour[4], const float textColour[4], float spacing,
                               int outlineWidth);
    // corners: top-left, top-right, bottom-right, bottom-left as x, y pairs.
    void drawTextOnQuad(KTextFace* face, const char* text, const float corners[8], float spacing, bool rotate,
                        bool centre, bool wrap);

    // A design coordinate mapped for drawing under pushTextScale (unchanged
    // at textScale 1).
    static float textX(float x);
    static float textY(float y);

private:
    void readGameSettings();
    void applyGameClip();
    void registerCommandTable();
    void setUpFonts();
    void setLoadingPercentageVariable(float percentage);
    void fetchConfigurations();
    void fillContentList();
    bool startFirstContent();
    void reportNoContent();
    void reportStartProblems(HoContent* content, HoScene* chosen);
    void freeContents();
    void swapLoadedContent();
    friend void loadContentByName(const char* name);
    bool requestContent(const char* name, bool onLoaderThread);
    bool isLoadBusy() const;
    // The data folder of a content or generated content (interned name), or
    // null.
    const char* contentFolder(const char* name);
    void clearKeyState();

    HoGameShell* m_game;
    bool m_destroyed = false;
    bool m_started = false;
    bool m_active = false;
    bool m_exitRequested = false;
    bool m_restartRequested = false;
    bool m_shuttingDown = false;
    bool m_loadFailed = false;

    ENamedArray<EContentInfo*> m_contentList;
    ENamedArray<EGeneratedContentInfo*> m_generatedContents;
    HoContent* m_currentContent = nullptr;
    HoContent* m_pushedContent = nullptr;
    HoContent* m_loadingContent = nullptr;
    bool m_rebuildStartingContent = false;
    // Written by the loader thread as its last act, taken by the main thread.
    std::atomic<HoContent*> m_builtContent{nullptr};
    std::atomic<bool> m_loading{false};
    std::atomic<float> m_loadingPercentage{0.0f};
    KThread* m_loaderThread = nullptr;
    KCriticalSection m_frameLock;

    std::unique_ptr<HoResourceManager> m_resourceManager;
    std::unique_ptr<HoEngineWindowLink> m_windowLink;
    std::unique_ptr<HoLocalization> m_localization;
    EArray<HoAtlas*> m_atlases;
    EArray<HoFont*> m_fonts;

    HoConfiguration* m_gameConfig = nullptr;
    HoConfiguration* m_linksConfig = nullptr;
    HoConfiguration* m_texturesConfig = nullptr;
    HoConfiguration* m_hoverConfig = nullptr;
    HoConfiguration* m_systemScenesConfig = nullptr;
    HoConfiguration* m_missingSoundsConfig = nullptr;
    HoConfiguration* m_contentConfig = nullptr;
    HoConfiguration* m_atlasConfig = nullptr;

    std::string m_language;
    float m_highlightColors[12] = {};

    uint8_t m_keyDown[kKeyCount] = {};
    uint8_t m_keyLatched[kKeyCount] = {};
    uint8_t m_keyPressed[kKeyCount] = {};
    uint8_t m_buttonDown[kButtonCount] = {};
    uint8_t m_buttonLatched[kButtonCount] = {};
    uint8_t m_buttonPressed[kButtonCount] = {};
    int16_t m_wheel = 0;

    bool m_windowFullscreen = false;
    HoScriptFunction* m_forcedFullscreenFunction = nullptr;

    ErrorCallback m_errorCallback = nullptr;
    void* m_errorUserData = nullptr;
    int m_errorLevel = 0;
    HoErrorReportLog m_errorLog;

    KBatch* m_batch = nullptr;
    KGraphic* m_boundSurface = nullptr;
    int m_boundBlendMode = 0;
    EArray<int> m_transformCounts;
};

// A text-entry field's text drawn in its box (x1, y1)-(x2, y2) in design
// coordinates, scrolled by (dx, dy), with the field's caret callback called
// around the character at caretIndex (textField is its user value). Scaled
// like the core's other text drawing.
void drawTextWithCaret(KTextFace* face, const char* text, float x1, float y1, float x2, float y2, float dx, float dy,
                       float spacing, int32_t caretIndex,
                       void (*caretCallback)(KTextFace* face, void* userData, int phase, float left, float top,
                                             float right, float bottom),
                       void* textField);
