// The content layer's answers to the core and the game shell: the driver
// installed before main.

#include "Content/HoContent.h"
#include "Scenes/HoTextEdit.h"
#include "Engine/System/KLog.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoContentDriver.h"
#include "Framework/HoEngine.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"

#include <cmath>

namespace {

// A content without scenes, or a start scene that names none, leaves the
// window black: the log says why.
void reportStartProblems(HoEngine* core, HoContent* content, HoScene* chosen)
{
    // Becomes true at the first scene that is neither null nor the system scene, so a content
    // holding just its system scene is reported as having none.
    bool hasScenes = false;
    for (int32_t i = 0; i < content->sceneCount() && !hasScenes; ++i) {
        HoScene* scene = content->sceneAt(i);
        hasScenes = scene != nullptr && scene != content->getSystemScene();
    }
    // This message does not end the function: a content without scenes can also get one of the
    // start scene messages below.
    if (!hasScenes)
        logMessage("Game: content \"%s\" has no scenes (data/%s/scenes.cfg is missing or lists none)", content->name(),
                   content->dataFolder());
    // The scene asked for by name was found, so neither the restart name nor the "startup" setting
    // needs a word.
    if (chosen != nullptr)
        return;
    if (!startSceneName.empty())
        logMessage("Game: the scene \"%s\" named for the restart is not a scene of content \"%s\"; the start scene "
                   "opens instead",
                   startSceneName.c_str(), content->name());
    HoConfiguration* gameConfig = core->getGameConfig();
    // The null default lets a missing "startup" key and a missing configuration end in the same
    // null, and so in the same message.
    const char* startup = gameConfig != nullptr ? gameConfig->getString("startup", nullptr) : nullptr;
    if (startup == nullptr) {
        logMessage("Game: data/game.cfg names no start scene (\"startup\"); no scene opens");
        return;
    }
    // A null from the string table settles the matter: the test below then stops before findScene
    // is asked.
    const char* name = gameStringTable().findInterned(startup);
    if (name == nullptr || content->findScene(name) == nullptr)
        logMessage("Game: the start scene \"%s\" (\"startup\" of data/game.cfg) is not a scene of content \"%s\"; no "
                   "scene opens",
                   startup, content->name());
}

// Keeps no fields of its own, so the single instance can serve several contents: the methods work
// on the content, scene or script object they are handed.
class ContentDriver final : public HoContentDriver {
public:
    HoContent* makeContent(HoEngine* core, const char* folder, const char* name) override
    {
        // Construction and init are separate steps: the caller gets a bare object, runs
        // initContent on it, and gives it back through deleteContent, which ends its life.
        return new HoContent(core, folder, name);
    }
    void initContent(HoContent* content) override { content->init(); }
    void deleteContent(HoContent* content) override { delete content; }
    const char* contentName(HoContent* content) override { return content->name(); }
    void openStartScene(HoEngine* core, HoContent* content, const char* sceneName) override
    {
        // An empty name (the first start) finds nothing and lets the content
        // choose its start scene, unless a saved game taken up while the
        // content started (its scripts' "load_profile") named the scene the
        // player was in.
        HoScene* scene = sceneName != nullptr ? content->findScene(sceneName) : nullptr;
        // The pending scene is taken out and cleared even when a named scene wins below. Left in
        // place, it could be picked up again by a later start that has nothing to do with that
        // saved game.
        HoScene* restored = content->sceneStack().getPendingScene();
        content->sceneStack().setPendingScene(nullptr);
        // A null name and "" both count as a first start; any other text is a request for a
        // particular scene.
        const bool firstStart = sceneName == nullptr || sceneName[0] == '\0';
        // Three outcomes. A name that is found opens that scene. A name that is not found passes
        // null, and the restored scene is ignored. With no name, the restored scene is passed,
        // which is null too when no saved game named one.
        content->sceneStack().gotoScene(scene != nullptr || !firstStart ? scene : restored, nullptr);
        content->setRunOneStep(true);
        // Gets the scene found by name, not the restored one. It only logs, so the start goes on
        // the same way whatever it reports.
        reportStartProblems(core, content, scene);
    }

    // Switching is one value of the content's single state, so startContentFade, which sets
    // another value, also ends the switching.
    bool isSwitching(HoContent* content) override { return content->getState() == HoContent::kStateSwitching; }
    void setSwitching(HoContent* content) override { content->setState(HoContent::kStateSwitching); }
    void render(HoContent* content) override { content->render(); }
    void update(HoContent* content) override { content->update(); }
    void requestOneStep(HoContent* content) override { content->setRunOneStep(true); }

    void putBackHeldElement(HoContent* content) override { content->putBackHeldElement(); }
    void drawPauseOverlay(HoContent* content) override { content->drawPauseOverlay(); }
    void applyResumeSettings(HoContent* content) override { content->readParticleMultiplier(); }

    void registerCommandTable() override { registerCoreCommandTable(); }
    void signalContentLoaded(HoContent* content) override
    {
        HoScene* active = content->getActiveScene();
        // Without an active scene or its script context the notice is dropped; it is not kept for
        // a scene that opens later.
        if (active == nullptr || active->scriptContext == nullptr)
            return;
        // Only marks the signal to fire: its handlers do not run inside this call.
        if (HoScriptSignal* signal = active->scriptContext->getSignal("content_loaded"))
            signal->fireNext = true;
    }
    void startContentFade(HoContent* content) override
    {
        content->setState(HoContent::kStateContentFade);
        // The fade begins at full alpha; this call sets the starting point and does not step it.
        content->sceneStack().setFadeAlpha(1.0f);
    }
    void resumePushedContent(HoContent* content) override
    {
        content->loadProfilesList();
        // A content without music just has its profile list read again. Otherwise the music plays
        // at its own base volume, whatever volume it had before.
        if (HoSound* music = content->music)
            music->play(music->baseVolume());
    }
    void showLoadingPercentage(HoContent* content, float percentage) override
    {
        // Null is accepted for the content here and ends, like a missing scene or script context,
        // in doing nothing.
        HoScene* scene = content != nullptr ? content->getActiveScene() : nullptr;
        if (scene == nullptr || scene->scriptContext == nullptr)
            return;
        HoScriptVariable* variable = scene->scriptContext->getVariable("#e_content_loading_percentage", nullptr);
        // The number is stored as given, without scaling or clamping: 42.5 reaches the scripts as
        // 42.5.
        if (variable != nullptr && variable->value != nullptr)
            variable->value->setNumber(percentage);
    }
    void callFunction(HoScriptFunction* function) override { function->call(true, nullptr); }
    void callSceneFunction(HoScene* scene, const char* name) override
    {
        if (!scene || !scene->scriptContext || !name)
            return;
        // The lookup gets the string table's pointer for the name, not the caller's. A scene that
        // lacks the function is passed over silently.
        if (HoScriptFunction* function = scene->scriptContext->getFunction(gameStringTable().internString(name)))
            function->call(true);
    }
    void callSystemFunction(HoContent* content, const char* name) override
    {
        // The null checks are left to callSceneFunction, so a content without a system scene does
        // nothing here.
        callSceneFunction(content->getSystemScene(), name);
    }
    void installNativeFunction(HoScriptContext* context, const char* name,
                               void (*callback)(void* context, void* command)) override
    {
        HoScriptFunction* function = context->getFunction(name);
        function->nativeCallback = callback;
        function->userData = nullptr;
    }
    float firstArgument(void* context, void* command) override
    {
        // These are the two untyped pointers a native callback receives. The casts check nothing,
        // so the caller must pass them on unchanged and in the same order.
        auto* scriptContext = static_cast<HoScriptContext*>(context);
        auto* call = static_cast<HoScriptCommand*>(command);
        // The first argument sits at index 1 of the command, not 0.
        EValue* argument = call != nullptr ? call->parameter(1) : nullptr;
        if (scriptContext == nullptr || argument == nullptr)
            return 0.0f;
        EValue* value = scriptContext->resolveValue(argument, false);
        // Zero stands for every failure: no command, no context, no argument, an unresolved value
        // or one that is not a number. The caller cannot tell these from a real 0.
        return value != nullptr ? value->numberOr(0.0f) : 0.0f;
    }

    void scrollInventory(HoContent* content, int target) override
    {
        content->inventoryBar().scroll().scrollTo(target);
    }
    void requestHint(HoContent* content) override { content->hints().requestHint(); }
    void requestGlitterHint(HoContent* content) override { content->hints().requestGlitterHint(); }
    void checkLocationTasks(HoContent* content) override { content->hints().checkLocationTasks(nullptr, nullptr); }
    bool hasScene(HoContent* content, const char* name) override { return content->findScene(name) != nullptr; }
    void sendToTextEntry(HoContent* content, KWindowEvent* event) override
    {
        HoScene* active = content->getActiveScene();
        ESceneElement* entry = active ? active->findActiveTextEntry() : nullptr;
        // The event is dropped when the active scene has no active text entry, or the entry has no
        // editor attached.
        if (entry && entry->textEdit)
            entry->textEdit->handleEvent(event);
    }
};

// Before main: the core finds the driver in place. Never deleted, so a core
// taken down late still finds it.
[[maybe_unused]] const bool driverInstalled = (setContentDriver(new ContentDriver), true);

} // namespace
