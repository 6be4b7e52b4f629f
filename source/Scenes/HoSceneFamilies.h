#pragma once

// The life of a content's scene families. A family is a scene without a
// parent with every scene below it; in a content that loads lazily
// ("lazy_load") a family loads when it is first needed and may go again at
// a scene change ("single_scene", the unload helper). Here, and only here:
//
//   - the load stages, in their one order, for every caller: the content's
//     start, a family that loads, a scene rebuilt ("goto_clean");
//   - the loaded mark (HoScene::isFamilyLoaded);
//   - a family that loads: its stages, its late set-up and the state the
//     player left it in (kept, else saved);
//   - a family that goes: its state kept until it loads again, and handed
//     to the saves meanwhile (a save writes a scene of a family that is
//     away as it was left);
//   - the kept state forgotten: a loaded game replaces it, a rebuilt scene
//     starts clean.
//
// The state itself is made, read back and written in the content's save
// form by the saved-game layer, which installs how (installStateKeeping);
// this layer only keeps it.
//
// Main thread only, or the thread that builds the content.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class HoScene;
class HoScenePlayer;

// The state a scene was left in when its family went, in the form of the
// content's saved game (made and read by the saved-game layer).
class HoKeptSceneState {
public:
    virtual ~HoKeptSceneState() = default;
};

class HoSceneFamilies {
public:
    // The load stages in their one order. Each runs over all the scenes it
    // is given, in their order, before the next begins.
    enum class Stage : uint8_t {
        kRead,      // the scene's scripts, then its scene file
        kSetup,     // HoScene::setup
        kPreInit,   // the scripts' pre-init
        kInit,      // the scripts' init
        kAfterLoad, // HoScene::afterLoad
        kSetupLate, // HoScene::setupLate
        kRestore,   // the state the player left the scene in: kept, else saved
    };
    // What a caller adds to the stages.
    struct StageCalls {
        // After each scene's part of a stage (the content's load
        // percentage).
        std::function<void(Stage, HoScene&)> sceneDone;
        // Just before each scene's init ("goto_clean" sets "#singleplay").
        std::function<void(HoScene&)> beforeInit;
    };

    explicit HoSceneFamilies(HoScenePlayer& player) : m_player(player) {}
    ~HoSceneFamilies();
    HoSceneFamilies(const HoSceneFamilies&) = delete;
    HoSceneFamilies& operator=(const HoSceneFamilies&) = delete;

    // Runs the stages `first` through `last` over the scenes. The scenes are
    // marked loaded as their reading begins. A caller with steps of its own
    // between stages (the content's start) runs the order in parts, each
    // part after the one before.
    void runStages(const std::vector<HoScene*>& scenes, Stage first, Stage last, const StageCalls& calls = {});

    // HoScene::loadFamily: the family of `member` (its root and every scene
    // below it not loaded yet) marked loaded and taken through every stage,
    // the state the player left it in last; then the content's current
    // scene is what it was, and the references other scenes' scripts hold
    // into it are bound again. A content that does not load lazily has
    // nothing to load.
    void load(HoScene& member);
    // HoScene::unloadFamily: the scene and the scenes below it let go (when
    // loaded). Other scenes' references to its functions are detached, its
    // waiting continuations run, its state kept, its resources released;
    // it is left empty with a new script context.
    void unload(HoScene& scene);
    // "goto_clean": the scenes emptied and loaded again from their files
    // and scripts as the content's start makes them, without the player's
    // state; what was kept of them goes. They are loaded afterwards, whether
    // their family was or not.
    void rebuild(const std::vector<HoScene*>& scenes, const StageCalls& calls);
    // The family of `member` back to how its scripts start it: what was kept
    // of it goes, and a loaded family is let go without keeping its state
    // and loaded again without reading any (for a game loaded in place of
    // the one played). A family that is away stays away. Not for the family
    // of a script that is running (its context goes).
    void resetToStart(HoScene& member);

    // ---- the kept state ----
    // What was kept of a scene whose family went; null when nothing is
    // (the scene is loaded, its family was never loaded in this session, or
    // it is not saved).
    HoKeptSceneState* keptState(const HoScene& scene) const;
    // A loaded game replaces what was kept of the game it replaces.
    void forgetKeptStates() { m_kept.clear(); }

    // The saved-game layer's part, installed at start-up: without it a
    // family keeps nothing and loads as its scripts start it.
    struct StateKeeping {
        // The scene's state as a save would write it now, in the content's
        // form; null when the scene is not saved or its state cannot be kept.
        std::unique_ptr<HoKeptSceneState> (*keep)(HoScene& scene) = nullptr;
        // Puts what was kept back into the scene, whose family just loaded.
        void (*restoreKept)(HoScene& scene, HoKeptSceneState& kept) = nullptr;
        // A scene whose family loaded with nothing kept: its state from the
        // content's saved game, where the form reads one scene at a time (the
        // XML form's scene file; the binary form reads its records with the
        // game, loading the families they name).
        void (*restoreSaved)(HoScene& scene) = nullptr;
    };
    static void installStateKeeping(const StateKeeping& keeping);

    // The one place the loaded mark changes.
    static void markLoaded(HoScene& scene, bool loaded);

private:
    // The root and every scene below it, parents before children.
    std::vector<HoScene*> familyOf(HoScene& root) const;
    // Marks the scenes of the family that are away loaded and takes them
    // through the stages up to `last`; the current scene and the references
    // into them as a family load leaves them.
    void loadAway(const std::vector<HoScene*>& family, Stage last);
    void restoreState(HoScene& scene);
    // The scene and the scenes below it let go, keeping their state or not.
    void letGo(HoScene& scene, bool keep);

    HoScenePlayer& m_player;
    std::map<const HoScene*, std::unique_ptr<HoKeptSceneState>> m_kept;
};
