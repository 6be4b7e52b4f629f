// The game shell's dealings with the core's current content.

#include "Framework/HoGameContent.h"

#include "Content/HoContent.h"
#include "Content/HoTextEdit.h"
#include "Engine/Input/KInput.h"
#include "Engine/Window/KWindowEvent.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGame.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

#include <algorithm>

namespace {

// What the sound resources ask of the running game.
class GameSoundHost : public HoSoundHost {
public:
    explicit GameSoundHost(HoGame* game)
        : m_game(game)
    {
    }
    // All three must hold: a core exists, it has started, and it has a current content. The null
    // check comes first because the core is made only after the splash and sound may ask before
    // that.
    bool isContentRunning() override
    {
        HoEngine* engine = m_game->getEngine();
        return engine && engine->isStarted() && engine->getCurrentContent();
    }
    float musicFactor() override { return 1.0f; }
    // Options are looked up by the name used in the options file. An unknown name, or an option
    // that holds another kind of value, gives 0.
    float optionValue(const char* name) override
    {
        const EValue* value = m_game->findOption(name);
        return value && value->type == kEValueNumber ? value->payload.number : 0.0f;
    }
    // The text goes to the current core, not through m_game; without a core it is dropped.
    void reportError(const char* text) override
    {
        if (HoEngine* engine = HoEngine::current())
            engine->reportError(text);
    }

private:
    // Not owned. The game must stay alive until releaseGameContentHost has run, since every option
    // look-up goes through this pointer.
    HoGame* m_game;
};

// Owned here: made by installGameContentHost, deleted by releaseGameContentHost, null in between.
GameSoundHost* installedHost = nullptr;

HoConfiguration* gameConfig(HoEngine* engine)
{
    return engine ? engine->getGameConfig() : nullptr;
}

} // namespace

// Releasing first lets a second call replace the host without leaking the earlier one.
void installGameContentHost(HoGame* game)
{
    releaseGameContentHost();
    installedHost = new GameSoundHost(game);
    setSoundHost(installedHost);
}

void releaseGameContentHost()
{
    // Another host registered in the meantime stays in place. Ours is unregistered before the
    // delete, so the sound code is not left with a dangling pointer.
    if (soundHost() == installedHost)
        setSoundHost(nullptr);
    delete installedHost;
    installedHost = nullptr;
}

// A missing core, a missing configuration and a missing key all read as 0, so a caller cannot tell
// them from a stored 0.
int gameConfigInteger(HoEngine* engine, const char* key)
{
    HoConfiguration* config = gameConfig(engine);
    return config ? config->getInteger(key, 0) : 0;
}

// Without a configuration the mouse is enabled and the cursor speed is 1. Both values are set on
// each call, so nothing from an earlier state lingers.
void applyResumeInput(HoEngine* engine)
{
    HoConfiguration* config = gameConfig(engine);
    bool mouseDisabled = config && config->findValue("disable_mouse") && config->getInteger("disable_mouse", 0) != 0;
    setMouseEnabled(!mouseDisabled);
    setCursorSpeed(config ? config->getNumber("cursor_speed", 1.0f) : 1.0f);
}

void callSceneFunction(HoScene* scene, const char* name)
{
    if (!scene || !scene->scriptContext || !name)
        return;
    // The name is interned before the look-up, and a scene that does not define the function is
    // passed over silently.
    if (HoScriptFunction* function = scene->scriptContext->getFunction(gameStringTable().internString(name)))
        function->call(true);
}

void callSystemFunction(HoEngine* engine, const char* name)
{
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    if (content)
        callSceneFunction(content->getSystemScene(), name);
}
// Only the active scene is asked. The event is dropped when that scene has no active text entry or
// the entry has no editor.
void sendToTextEntry(HoEngine* engine, KWindowEvent* event)
{
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    HoScene* active = content ? content->getActiveScene() : nullptr;
    ESceneElement* entry = active ? active->findActiveTextEntry() : nullptr;
    if (entry && entry->textEdit)
        entry->textEdit->handleEvent(event);
}
void dropHeldElement(HoEngine* engine) {}
bool hasPausedMenu(HoEngine* engine)
{
    HoContent* content = engine ? engine->getCurrentContent() : nullptr;
    return content && content->findScene("paused_menu") != nullptr;
}
void drawPauseOverlay(HoEngine* engine) {}
void applyResumeSettings(HoEngine* engine) {}
void requestOneStep(HoEngine* engine)
{
    if (HoContent* content = engine ? engine->getCurrentContent() : nullptr)
        content->setRunOneStep(true);
}
void callForcedFullscreenFunction(HoEngine* engine)
{
    if (engine)
        engine->callForcedFullscreenFunction();
}
