// The game shell's dealings with the core's current content.

#include "Game/HoGameContent.h"

#include "Content/HoContent.h"
#include "Engine/Input/KInput.h"
#include "Engine/Window/KWindowEvent.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoContentDriver.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoSound.h"

#include <algorithm>

namespace {

// What the sound resources ask of the running game.
class GameSoundHost : public HoSoundHost {
public:
    explicit GameSoundHost(HoGame* game)
        : m_game(game)
    {
    }
    bool isContentRunning() override
    {
        // The core is asked for anew on each call because a restart deletes one core and publishes
        // another; a stored pointer would outlive it.
        HoEngine* engine = m_game->getEngine();
        return engine && engine->isStarted() && engine->getCurrentContent();
    }
    // The "music" command's factor of the playing content.
    float musicFactor() override
    {
        HoEngine* engine = m_game->getEngine();
        HoContent* content = engine != nullptr ? engine->getCurrentContent() : nullptr;
        // Without a content the factor is 1, which leaves a volume multiplied by it unchanged.
        return content != nullptr ? content->musicFactor : 1.0f;
    }
    float optionValue(const char* name) override
    {
        const EValue* value = m_game->findOption(name);
        // The payload is read as a number only once the type confirms it; a missing option and one
        // of another type both give 0.
        return value && value->type == kEValueNumber ? value->payload.number : 0.0f;
    }
    void reportError(const char* text) override
    {
        // This goes to HoEngine::current() and not to the core the game has published; with no
        // current core the text is dropped.
        if (HoEngine* engine = HoEngine::current())
            engine->reportError(text);
    }

private:
    HoGame* m_game;
};

// Owned here; the sound side is only handed the pointer. Null while no host is installed.
GameSoundHost* installedHost = nullptr;

// Folds a null core and a core without a configuration into one null, so callers test once and
// fall back to their defaults.
HoConfiguration* gameConfig(HoEngine* engine)
{
    return engine ? engine->getGameConfig() : nullptr;
}

} // namespace

void installGameContentHost(HoGame* game)
{
    // Releasing first lets a second install replace the old host without leaking it.
    releaseGameContentHost();
    installedHost = new GameSoundHost(game);
    setSoundHost(installedHost);
}

void releaseGameContentHost()
{
    // The registration is cleared before the delete so that no sound resource can reach a deleted
    // host. A different host registered since then is left in place. A second call does no harm,
    // as the pointer is null by then.
    if (soundHost() == installedHost)
        setSoundHost(nullptr);
    delete installedHost;
    installedHost = nullptr;
}

int gameConfigInteger(HoEngine* engine, const char* key)
{
    HoConfiguration* config = gameConfig(engine);
    return config ? config->getInteger(key, 0) : 0;
}

void applyResumeInput(HoEngine* engine)
{
    HoConfiguration* config = gameConfig(engine);
    // The mouse is off only when the key exists and is not 0: "disable_mouse" 1 disables it, while
    // 0, no key or no configuration enables it.
    bool mouseDisabled = config && config->findValue("disable_mouse") && config->getInteger("disable_mouse", 0) != 0;
    setMouseEnabled(!mouseDisabled);
    setCursorSpeed(config ? config->getNumber("cursor_speed", 1.0f) : 1.0f);
}

void callSceneFunction(HoScene* scene, const char* name)
{
    if (HoContentDriver* driver = contentDriver())
        driver->callSceneFunction(scene, name);
}

void callSystemFunction(HoEngine* engine, const char* name)
{
    // Both the content and the driver are needed. cleanup calls this before it deletes the core,
    // while the content's scripts can still run.
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    HoContentDriver* driver = contentDriver();
    if (content && driver)
        driver->callSystemFunction(content, name);
}
void sendToTextEntry(HoEngine* engine, KWindowEvent* event)
{
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    HoContentDriver* driver = contentDriver();
    if (content && driver)
        driver->sendToTextEntry(content, event);
}
void dropHeldElement(HoEngine* engine)
{
    // pauseGame calls this before it draws the overlay, and it runs again in every unsuspended
    // frame without focus, so a repeated call must be harmless.
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    if (HoContentDriver* driver = contentDriver(); content && driver)
        driver->putBackHeldElement(content);
}
bool hasPausedMenu(HoEngine* engine)
{
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    HoContentDriver* driver = contentDriver();
    return content && driver && driver->hasScene(content, "paused_menu");
}
void drawPauseOverlay(HoEngine* engine)
{
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    if (HoContentDriver* driver = contentDriver(); content && driver)
        driver->drawPauseOverlay(content);
}
void applyResumeSettings(HoEngine* engine)
{
    // resumeGame does this before it calls "on_resume", so the script runs with the settings
    // already read again.
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    if (HoContentDriver* driver = contentDriver(); content && driver)
        driver->applyResumeSettings(content);
}
void requestOneStep(HoEngine* engine)
{
    // resumeGame resets the frame time and the accumulator right after this call, so the step
    // cannot depend on elapsed time.
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    if (HoContentDriver* driver = contentDriver(); content && driver)
        driver->requestOneStep(content);
}
void callForcedFullscreenFunction(HoEngine* engine)
{
    if (engine)
        engine->callForcedFullscreenFunction();
}
