// The life of a content's scene families: the load stages, the loaded mark,
// a family loaded, let go and rebuilt, and the state it keeps while away.

#include "Scenes/HoSceneFamilies.h"

#include <algorithm>

#include "Scenes/HoScene.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoScriptContext.h"

namespace {

HoSceneFamilies::StateKeeping& stateKeeping()
{
    static HoSceneFamilies::StateKeeping keeping;
    return keeping;
}

} // namespace

HoSceneFamilies::~HoSceneFamilies() = default;

void HoSceneFamilies::installStateKeeping(const StateKeeping& keeping)
{
    stateKeeping() = keeping;
}

void HoSceneFamilies::markLoaded(HoScene& scene, bool loaded)
{
    scene.m_familyLoaded = loaded;
}

HoKeptSceneState* HoSceneFamilies::keptState(const HoScene& scene) const
{
    auto found = m_kept.find(&scene);
    return found != m_kept.end() ? found->second.get() : nullptr;
}

// ---- the load stages ----

void HoSceneFamilies::runStages(const std::vector<HoScene*>& scenes, Stage first, Stage last, const StageCalls& calls)
{
    auto each = [&](Stage stage, auto&& step) {
        if (stage < first || stage > last)
            return;
        for (HoScene* scene : scenes) {
            step(*scene);
            if (calls.sceneDone)
                calls.sceneDone(stage, *scene);
        }
    };
    each(Stage::kRead, [](HoScene& scene) {
        markLoaded(scene, true);
        if (scene.scriptContext != nullptr)
            scene.scriptContext->loadScripts();
        scene.load();
    });
    each(Stage::kSetup, [](HoScene& scene) { scene.setup(); });
    each(Stage::kPreInit, [](HoScene& scene) {
        if (scene.scriptContext != nullptr)
            scene.scriptContext->runPreInit();
    });
    each(Stage::kInit, [&](HoScene& scene) {
        if (calls.beforeInit)
            calls.beforeInit(scene);
        if (scene.scriptContext != nullptr)
            scene.scriptContext->runInit();
    });
    // After the scripts' init: a scene kind finds there what its scripts
    // set (the string puzzle's settings), as in a content loaded whole.
    each(Stage::kAfterLoad, [](HoScene& scene) { scene.afterLoad(); });
    // A scene kind's tables and lines, which its family's files hold only
    // now (the credits, a board's level).
    each(Stage::kSetupLate, [](HoScene& scene) { scene.setupLate(); });
    each(Stage::kRestore, [this](HoScene& scene) { restoreState(scene); });
}

void HoSceneFamilies::restoreState(HoScene& scene)
{
    const StateKeeping& keeping = stateKeeping();
    auto found = m_kept.find(&scene);
    if (found == m_kept.end()) {
        if (keeping.restoreSaved != nullptr)
            keeping.restoreSaved(scene);
        return;
    }
    // Taken out first: restoring may load another family, whose scenes
    // change the store.
    std::unique_ptr<HoKeptSceneState> kept = std::move(found->second);
    m_kept.erase(found);
    if (keeping.restoreKept != nullptr)
        keeping.restoreKept(scene, *kept);
}

// ---- a family ----

std::vector<HoScene*> HoSceneFamilies::familyOf(HoScene& root) const
{
    std::vector<HoScene*> family{&root};
    for (size_t i = 0; i < family.size(); ++i)
        for (int32_t s = 0; s < m_player.sceneCount(); ++s) {
            HoScene* scene = m_player.sceneAt(s);
            if (scene != nullptr && scene->parent == family[i] &&
                std::find(family.begin(), family.end(), scene) == family.end())
                family.push_back(scene);
        }
    return family;
}

void HoSceneFamilies::load(HoScene& member)
{
    if (m_player.lazyLoad)
        loadAway(familyOf(*member.getRootScene()), Stage::kRestore);
}

void HoSceneFamilies::loadAway(const std::vector<HoScene*>& family, Stage last)
{
    std::vector<HoScene*> collected;
    for (HoScene* scene : family) {
        if (scene->isFamilyMember && !scene->isFamilyLoaded) {
            // Marked before anything is read: a look-up into the family
            // while it loads finds it loading, not away.
            markLoaded(*scene, true);
            collected.push_back(scene);
        }
    }
    if (collected.empty())
        return;
    HoScene* current = m_player.getCurrentScene();
    runStages(collected, Stage::kRead, last);
    m_player.setCurrentScene(current);
    for (HoScene* scene : collected)
        if (scene->scriptContext != nullptr)
            scene->scriptContext->reattachFunctionReferences();
}

void HoSceneFamilies::unload(HoScene& scene)
{
    letGo(scene, true);
}

void HoSceneFamilies::letGo(HoScene& scene, bool keep)
{
    if (!scene.isFamilyLoaded)
        return;
    if (scene.scriptContext != nullptr) {
        HoScene* root = scene.getRootScene();
        for (int32_t s = 0; s < m_player.sceneCount(); ++s) {
            HoScene* other = m_player.sceneAt(s);
            if (other == nullptr || other->getRootScene() == root || other->scriptContext == nullptr)
                continue;
            scene.scriptContext->detachFunctionReferences(other->scriptContext->rootList(), other);
        }
        for (int32_t s = 0; s < m_player.sceneCount(); ++s) {
            HoScene* child = m_player.sceneAt(s);
            if (child == nullptr || child == &scene || child->parent != &scene)
                continue;
            if (keep)
                child->unloadFamily();
            else
                letGo(*child, false);
        }
    }
    if (scene.scriptContext != nullptr)
        scene.scriptContext->flushTimedClosures();
    // What the player did in the scene stays while the family is away.
    m_kept.erase(&scene);
    if (keep && stateKeeping().keep != nullptr)
        if (std::unique_ptr<HoKeptSceneState> kept = stateKeeping().keep(scene))
            m_kept[&scene] = std::move(kept);
    scene.unlockOnClose();
    markLoaded(scene, false);
    scene.unload();
    scene.setupDone = false;
}

void HoSceneFamilies::rebuild(const std::vector<HoScene*>& scenes, const StageCalls& calls)
{
    auto rebuilt = [&scenes](const HoScene* scene) {
        return std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
    };
    for (HoScene* scene : scenes) {
        m_kept.erase(scene);
        // The other scenes' scripts let go of the functions that go with
        // the old context and take the new ones below.
        if (scene->scriptContext != nullptr)
            for (int32_t s = 0; s < m_player.sceneCount(); ++s) {
                HoScene* other = m_player.sceneAt(s);
                if (other != nullptr && !rebuilt(other) && other->scriptContext != nullptr)
                    scene->scriptContext->detachFunctionReferences(other->scriptContext->rootList(), other, true);
            }
        scene->unload();
    }
    runStages(scenes, Stage::kRead, Stage::kSetupLate, calls);
    for (HoScene* scene : scenes)
        if (scene->scriptContext != nullptr)
            scene->scriptContext->reattachFunctionReferences();
}

void HoSceneFamilies::resetToStart(HoScene& member)
{
    const std::vector<HoScene*> family = familyOf(*member.getRootScene());
    bool loaded = false;
    for (HoScene* scene : family) {
        m_kept.erase(scene);
        loaded = loaded || (scene->isFamilyMember && scene->isFamilyLoaded);
    }
    if (!loaded)
        return;
    // Parents first: a scene let go takes the scenes below it along.
    for (HoScene* scene : family)
        letGo(*scene, false);
    // Loaded again as its scripts start it, no state read back.
    loadAway(family, Stage::kSetupLate);
}
