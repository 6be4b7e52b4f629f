#include "Framework/HoEngine.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Input/KInput.h"
#include "Engine/Sound/KSound.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/System/KThread.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Window/KWindow.h"
#include "Framework/ENotificationCenter.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoContentDriver.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoLocalization.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"

std::string startSceneName;

namespace {

HoEngine* currentEngine = nullptr;

// Whether a data-relative path has a ".." component (either separator).
bool climbsOutOfDataFolder(const char* path)
{
    const char* part = path;
    for (const char* c = path;; ++c) {
        if (*c == '/' || *c == '\\' || *c == 0) {
            if (c - part == 2 && part[0] == '.' && part[1] == '.')
                return true;
            if (*c == 0)
                return false;
            part = c + 1;
        }
    }
}

constexpr int kVirtualKeyReturn = 0x0D;

// The highlight colour keys of "data/game.cfg", in the order of
// HoEngine::getHighlightColors.
const char* const kHighlightKeys[12] = {
    "ho.color.normal_r",  "ho.color.normal_g",  "ho.color.normal_b",  "ho.color.complex_r",
    "ho.color.complex_g", "ho.color.complex_b", "ho.color.hidden_r",  "ho.color.hidden_g",
    "ho.color.hidden_b",  "ho.color.subzone_r", "ho.color.subzone_g", "ho.color.subzone_b",
};

// The fonts the core keeps loaded for the interface.
const char* const kInterfaceFontKeys[4] = {
    "hud.inventory.font",
    "hud.tooltip.font",
    "hud.ho.inventory_font",
    "hud.ho_riddle.inventory_font",
};

// The pointer's secondary button (the left one when the system swaps them).
bool isSecondaryButtonDown()
{
    KWindow* window = getGameWindow();
    const bool swapped = window != nullptr && window->areMouseButtonsSwapped();
    return isVirtualKeyDown(swapped ? kVirtualKeyLeftButton : kVirtualKeyRightButton);
}

KWindow* gameWindowOf(HoGameShell* game)
{
    return game != nullptr ? game->window() : nullptr;
}

} // namespace

// What the resource manager's first-reference wait needs of the game window.
class HoEngineWindowLink : public HoResourceManager::Window {
public:
    explicit HoEngineWindowLink(KWindow* window) : m_window(window) {}
    bool hasFocus() override { return m_window->hasFocus(); }
    bool isQuitRequested() override { return m_window->isQuitRequested(); }
    void processEvents() override { m_window->processEvents(); }
    bool waitsForFocus() override { return m_window->focusWaits(); }

private:
    KWindow* m_window;
};

HoEngine* HoEngine::current()
{
    return currentEngine;
}

// ---- construction ----

HoEngine::HoEngine(HoGameShell* game) : m_game(game)
{
    currentEngine = this;
    // The fixed names go in before any key is read: a key of the first
    // configuration files that equals a fixed name must be found under the
    // same pointer as the name itself.
    if (m_game != nullptr)
        m_game->registerNames();
    else
        gameStringTable().registerNames();

    m_resourceManager = std::make_unique<HoResourceManager>();
    // Sounds the script loads as they play are unloaded again once they end
    // when the game says so in "game.xml".
    if (m_game != nullptr)
        m_resourceManager->setRuntimeSoundLoading(m_game->getInfo().runtimeSoundLoading);
    if (KWindow* window = gameWindowOf(m_game)) {
        m_windowLink = std::make_unique<HoEngineWindowLink>(window);
        m_resourceManager->setWindow(m_windowLink.get());
    }
    m_gameConfig = m_resourceManager->getConfiguration("data/game.cfg", true);
    m_linksConfig = m_resourceManager->getConfiguration("links.cfg", true);

    m_language = "English";
    readGameSettings();
    m_localization = std::make_unique<HoLocalization>();
    m_transformCounts.setGrowStep(10);
}

HoEngine::~HoEngine()
{
    destroy();
}

void HoEngine::readGameSettings()
{
    localizationCharset = m_gameConfig->getInteger("localization.charset", 0);
    for (int i = 0; i < 12; ++i)
        m_highlightColors[i] = static_cast<float>(m_gameConfig->getInteger(kHighlightKeys[i], 255)) * (1.0f / 255.0f);
}

// ---- start-up ----

void HoEngine::init()
{
    // The video manager is the process's (videoManager()); the videos of
    // this core's resource manager end their clips when it goes.
    if (m_game != nullptr)
        m_game->registerNames();
    registerCommandTable();
    loadCharacterSets();

    // Atlas settings, kept in the game object for the font set-up.
    if (m_game != nullptr) {
        m_game->setLoadAtlases(m_gameConfig->getInteger("textures.atlas", 1) == 1);
        std::string format = m_gameConfig->getString("textures.atlas_format", "dds");
        m_game->setAtlasFormat(atlasFormatSettingCode(format.data()));
    }

    setUpFonts();
    for (const char* key : kInterfaceFontKeys)
        retainFont(m_gameConfig->getInteger(key, 0), true);

    loadLocalization();
    initBatch();
    fetchConfigurations();
    fillContentList();

    if (m_contentList.count() == 0) {
        logMessage("Game: data/content.cfg lists no content (the file is missing, empty or holds only comments)");
        reportNoContent();
        return;
    }
    if (m_game == nullptr || m_game->loadAtlases())
        loadAtlases();
    if (!startFirstContent())
        return;

    if (KWindow* window = gameWindowOf(m_game))
        window->resetFrameTime();
    if (m_game != nullptr)
        m_game->resetAccumulator();
}

void HoEngine::fetchConfigurations()
{
    m_texturesConfig = m_resourceManager->getConfiguration("data/textures.cfg", true);
    m_hoverConfig = m_resourceManager->getConfiguration("data/hover.cfg", true);
    m_systemScenesConfig = m_resourceManager->getConfiguration("data/systemScenes.cfg", true);
    m_missingSoundsConfig = m_resourceManager->getConfiguration("data/missing_sounds.cfg", true);
    m_contentConfig = m_resourceManager->getConfiguration("data/content.cfg", true);
}

void HoEngine::fillContentList()
{
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    const ENamedArray<HoConfigurationValue*>& values = m_contentConfig->values();
    for (int32_t i = 0; i < values.count(); ++i) {
        const HoConfigurationValue* value = values.at(i);
        // A content's files are found inside the data folder; a path that
        // climbs out of it names nothing the game may read.
        if (climbsOutOfDataFolder(value->getText())) {
            logMessage("Loading error: content \"%s\" of data/content.cfg names \"%s\", outside the data folder; "
                       "it is left out",
                       value->key(), value->getText());
            continue;
        }
        auto* info = new EContentInfo;
        info->name = internString(value->key());
        info->path = internString(value->getText());
        m_contentList.append(info);
    }
}

void HoEngine::reportNoContent()
{
    logMessage("Loading error: No content to load");
    showMessageBox("Loading error.", "No content to load");
    m_loadFailed = true;
    m_exitRequested = true;
    m_restartRequested = false;
    startSceneName.clear();
}

bool HoEngine::startFirstContent()
{
    char buffer[60];
    std::snprintf(buffer, sizeof buffer, "%s", "main");
    EContentInfo* info = m_contentList.findByName(internString(buffer));
    if (info == nullptr) {
        // Entries, but none named "main": nothing defines what to start, so
        // the game ends as it does without any content.
        logMessage("Loading error: No content named \"main\" in data/content.cfg");
        reportNoContent();
        return false;
    }
    HoContentDriver* driver = contentDriver();
    if (driver == nullptr) {
        reportNoContent();
        return false;
    }
    HoContent* content = nullptr;
    for (int build = 1;; ++build) {
        m_rebuildStartingContent = false;
        content = driver->makeContent(this, info->path, info->name);
        m_currentContent = content;
        driver->initContent(content);
        if (!m_rebuildStartingContent)
            break;
        if (build == kStartingContentBuilds) {
            logMessage("Game: content \"%s\" keeps what it loaded: its saved games failed %d times", info->name,
                       build);
            break;
        }
        // What the damaged saved game applied goes with the content; the new
        // one takes up the backup put in its place, or starts a new game.
        logMessage("Game: content \"%s\" is built again: the saved game it took up at its start failed to load",
                   info->name);
        m_currentContent = nullptr;
        driver->deleteContent(content);
    }
    m_rebuildStartingContent = false;

    // An empty name (the first start) finds nothing and lets the content
    // choose its start scene.
    driver->openStartScene(this, content, startSceneName.empty() ? nullptr : internString(startSceneName.c_str()));
    return true;
}

// ---- end ----

void HoEngine::destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;

    delete m_loaderThread; // waits for the routine to end
    m_loaderThread = nullptr;
    if (m_resourceManager != nullptr)
        m_resourceManager->setWindow(nullptr);

    m_started = false;
    m_active = false;
    m_shuttingDown = true;

    freeContents();

    // The contents released their resources into the manager above; the
    // sound system goes after the manager.
    flushBatch();
    setTextureRenderBatch(nullptr);
    delete m_batch;
    m_batch = nullptr;
    deleteAtlases();
    if (m_resourceManager != nullptr)
        m_resourceManager->setAtlasList(nullptr);
    m_fonts.clear();
    m_resourceManager.reset();
    KSound::shutdown();

    ENotificationCenter::destroyInstance();
    m_errorLog.flush();
    if (currentEngine == this)
        currentEngine = nullptr;
}

void HoEngine::freeContents()
{
    m_contentList.deleteAll();
    // Each content goes once, whichever slots hold it.
    HoContent* contents[4] = {m_builtContent.exchange(nullptr), m_loadingContent, m_pushedContent, m_currentContent};
    if (HoContentDriver* driver = contentDriver()) {
        for (int i = 0; i < 4; ++i) {
            bool seen = contents[i] == nullptr;
            for (int j = 0; j < i; ++j)
                seen = seen || contents[j] == contents[i];
            if (!seen)
                driver->deleteContent(contents[i]);
        }
    }
    m_loadingContent = nullptr;
    m_pushedContent = nullptr;
    m_currentContent = nullptr;
    for (int32_t i = 0; i < m_generatedContents.count(); ++i)
        delete m_generatedContents[i];
    m_generatedContents.clear();
}

// ---- frame ----

void HoEngine::frame()
{
    HoContentDriver* driver = contentDriver();
    if (m_currentContent == nullptr || driver == nullptr)
        return;

    // The lock comes first: the loader's hand-over and the swap read the
    // slots the main thread's own steps write.
    KSysLockAutoRelease hold(m_frameLock);
    takeLoadedContent();
    swapLoadedContent();
    if (isLoading())
        setLoadingPercentageVariable(getLoadingPercentage());
    if (m_active) {
        driver->render(m_currentContent);
        if (m_active) {
            pollInput();
            driver->update(m_currentContent);
        }
    }
}

// ---- per-step chores ----

void HoEngine::applyOptions()
{
    if (m_game == nullptr)
        return;
    KWindow* window = gameWindowOf(m_game);

    if (m_keyDown[kKeyCodeAlt] && isVirtualKeyDown(kVirtualKeyReturn)) {
        // One switch per press: wait for Return to come up. A window that is
        // closing ends the wait too, so a lost key-up cannot hang the game.
        while (isVirtualKeyDown(kVirtualKeyReturn)) {
            std::this_thread::yield();
            if (window == nullptr)
                break;
            window->processEvents();
            if (window->isQuitRequested())
                break;
        }
        m_game->setOptionNumber(kOptionFullscreen, m_game->roundedOption(kOptionFullscreen) == 0 ? 1.0f : 0.0f);
    }

    m_game->checkFullscreenMode();

    const bool wanted = m_game->roundedOption(kOptionFullscreen) != 0;
    if (wanted != m_windowFullscreen && window != nullptr) {
        if (window->toggleFullScreen(wanted))
            m_windowFullscreen = wanted;
        else
            m_game->setOptionNumber(kOptionFullscreen, wanted ? 0.0f : 1.0f);
    }

    updateSoundVolumes(m_resourceManager.get());
}

void HoEngine::clearKeyState()
{
    std::memset(m_keyDown, 0, sizeof m_keyDown);
    std::memset(m_keyLatched, 0, sizeof m_keyLatched);
    std::memset(m_keyPressed, 0, sizeof m_keyPressed);
    std::memset(m_buttonDown, 0, sizeof m_buttonDown);
    std::memset(m_buttonLatched, 0, sizeof m_buttonLatched);
    std::memset(m_buttonPressed, 0, sizeof m_buttonPressed);
    m_wheel = 0;
}

void HoEngine::pollInput()
{
    for (int key = 0; key < kKeyCount; ++key) {
        const int virtualKey = virtualKeyOfKeyCode(key);
        // Num Lock and Scroll Lock report whether they are switched on.
        const bool lockKey = key == kKeyCodeNumLock || key == kKeyCodeScrollLock;
        m_keyDown[key] = lockKey ? (isVirtualKeyToggled(virtualKey) ? 1 : 0)
                                 : (virtualKey >= 0 && isVirtualKeyDown(virtualKey) ? 1 : 0);
        if (m_keyDown[key] && !m_keyLatched[key]) {
            m_keyLatched[key] = 1;
            m_keyPressed[key] = 1;
        }
    }

    const bool emulated = getInputTouchEmulation();
    m_buttonDown[0] = isMouseButtonDown() ? 1 : 0;
    bool right = getRightPressLatch();
    if (!emulated && isSecondaryButtonDown())
        right = true;
    m_buttonDown[1] = right ? 1 : 0;
    const int16_t wheel = takeWheelValue();
    m_wheel = emulated ? 0 : wheel;

    for (int button = 0; button < kButtonCount; ++button) {
        if (m_buttonDown[button] && !m_buttonLatched[button]) {
            m_buttonLatched[button] = 1;
            m_buttonPressed[button] = 1;
        }
    }
}

// ---- errors ----

void HoEngine::setErrorCallback(ErrorCallback callback, void* userData, int level)
{
    m_errorCallback = callback;
    m_errorUserData = userData;
    m_errorLevel = level;
}

void HoEngine::reportError(const char* text)
{
    if (m_errorCallback == nullptr || m_errorLevel < 0)
        return;
    m_errorCallback(text, m_errorUserData);
    m_errorLog.add(text);
}

void HoEngine::reportOrLog(const char* text)
{
    HoEngine* core = current();
    if (core != nullptr && core->reportsErrors())
        core->reportError(text);
    else
        logMessage("%s", text != nullptr ? text : "");
}

// ---- localization, textures, atlases ----

bool HoEngine::loadCharacterSets()
{
    return m_localization->loadCharacterSets(m_resourceManager.get());
}

int32_t HoEngine::loadLocalization()
{
    return m_localization->loadLocalization();
}

const char* HoEngine::getLocalizedText(const char* key, int encoding)
{
    return m_localization->getLocalizedText(key, encoding);
}

const char* HoEngine::internString(const char* text)
{
    return gameStringTable().internString(text);
}

void HoEngine::loadAtlases()
{
    m_atlasConfig = m_resourceManager->getConfiguration("data/atlas/atlas.cfg", true);
    loadAtlasList(m_resourceManager.get(), m_atlases);
}

void HoEngine::deleteAtlases()
{
    deleteAtlasList(m_atlases);
}

HoTexture* HoEngine::getTexture(const char* name, bool allowAtlas)
{
    const bool atlasesOn = m_game == nullptr || m_game->loadAtlases();
    return chooseTexture(m_resourceManager.get(), &m_atlases, m_texturesConfig, atlasesOn, name, allowAtlas);
}

// ---- links and the screen ----

bool isWebLink(const char* text)
{
    if (text == nullptr)
        return false;
    auto startsWith = [text](const char* prefix) {
        for (size_t i = 0; prefix[i] != '\0'; ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
                return false;
        return true;
    };
    const char* rest = nullptr;
    if (startsWith("http://"))
        rest = text + 7;
    else if (startsWith("https://"))
        rest = text + 8;
    else if (startsWith("mailto:"))
        rest = text + 7;
    // A link needs a host (an address for mail); control characters have no
    // place in one, and an address never starts like an option.
    if (rest == nullptr || *rest == '\0' || *rest == '/' || *rest == '-')
        return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            return false;
    return true;
}

void openSurveyLink()
{
    HoEngine* engine = HoEngine::current();
    if (engine == nullptr || engine->getLinksConfig() == nullptr)
        return;
    const char* link = engine->getLinksConfig()->getString(engine->internString("survey_link"), nullptr);
    if (link == nullptr)
        return;
    char buffer[260];
    std::snprintf(buffer, sizeof buffer, "%s", link);
    if (!isWebLink(buffer)) {
        logMessage("Game: survey_link is not an http, https or mailto link, not opened");
        return;
    }
    shellOpen(buffer);
}

bool isPointOnScreen(float x, float y)
{
    const ScreenMetrics& m = screenMetrics;
    return x >= m.offsetX && x < m.offsetX + m.screenWidth && y >= m.offsetY && y < m.offsetY + m.screenHeight;
}
