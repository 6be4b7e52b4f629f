#pragma once

#include <cstdint>

#include "Framework/EArray.h"

class EMiniSceneInfo;
class ESceneElement;
class HoConfiguration;
class HoEngine;
class HoInventoryItem;
class HoScene;
struct HoCameraBounce;
struct KVector2;

// The scene stack of a content: the timed transition from one location to
// the next (fade out, switch, fade in; cross-fades into a fade-to scene and
// the zoom toward the clicked element), the two stacks of mini scenes that
// open and close over the current scene, and the zoom zones' cameras.
//
// The transition state is the content's (View::getState/setState: 0 idle,
// 1 leaving, 2 switching, 3 entering, 4 content fade); this object moves
// it. Durations are logic steps (10 ms); scene times ("#open_time",
// "#close_time") are seconds. Main thread only.
class HoSceneStack {
public:
    // A stack of mini-scene records, bottom first; it owns its records and
    // deletes those left when it goes.
    class MiniSceneStack : public EArray<EMiniSceneInfo*> {
    public:
        MiniSceneStack() = default;
        ~MiniSceneStack() override;
        MiniSceneStack(const MiniSceneStack&) = delete;
        MiniSceneStack& operator=(const MiniSceneStack&) = delete;
    };

    // The content as the stack sees it: its scene list and the scenes in
    // play, the transition state and busy accounting, and what a scene
    // change asks of the content's other parts.
    class View {
    public:
        // The core object; null in tests without one.
        virtual HoEngine* core() const = 0;
        // The content's name.
        virtual const char* name() const = 0;

        // ---- the scene list ----
        virtual HoScene* findScene(const char* name) = 0;
        virtual int32_t sceneCount() = 0;
        virtual HoScene* sceneAt(int32_t index) = 0;
        virtual HoScene* getSystemScene() const = 0;
        virtual HoScene* getCurrentScene() const = 0;
        virtual void setCurrentScene(HoScene* scene) = 0;
        virtual HoScene* getActiveScene() const = 0;
        // The HUD scene while it is in play, else null.
        virtual HoScene* hudInPlay() const = 0;
        // The item of an inventory scene's name, or null.
        virtual HoInventoryItem* findInventoryItem(const char* name) const = 0;
        // Scene families are loaded and unloaded as the player moves (lazy
        // loading), unless the content is a single scene; the unload helper
        // lists the families that go together ("data/%s/unload_helper.cfg").
        virtual bool isLazyLoading() = 0;
        virtual bool isSingleScene() const = 0;
        virtual HoConfiguration* unloadHelper() const = 0;

        // ---- the transition ----
        virtual int32_t getState() const = 0;
        virtual void setState(int32_t state) = 0;
        // The content is blocked this tick; addBusy counts one more piece
        // of work that keeps it busy.
        virtual bool isBlocked() const = 0;
        virtual void addBusy() = 0;
        // The camera bounce of "data/game.cfg" into `bounce`; false when it
        // is off.
        virtual bool readCameraBounce(HoCameraBounce& bounce) const = 0;

        // ---- what a scene change asks of the other parts ----
        // Waits for a background scene load and forgets it.
        virtual void waitForSceneLoader() = 0;
        // The strip's scroll arrows stop counting.
        virtual void stopStripScroll() = 0;
        virtual void requestSceneMusic(HoScene* scene) = 0;
        virtual bool isMusicChangeRequested() const = 0;
        virtual void resetInventorySlide() = 0;
        virtual void releaseAnimationsAndParticles() = 0;
        virtual bool saveProfile(bool forced) = 0;
        virtual void saveProfilesList() = 0;

    protected:
        ~View() = default;
    };

    // The content whose scenes change; it outlives this object.
    explicit HoSceneStack(View& content) : m_content(content) {}
    HoSceneStack(const HoSceneStack&) = delete;
    HoSceneStack& operator=(const HoSceneStack&) = delete;

    // ---- the transition ----

    // Starts the change to `target` (null: the pending scene of a content
    // being switched to, else the "startup" scene of "data/game.cfg");
    // `opener` is the element that asked for it (zoom toward it), or null.
    // Closes the open mini scenes. A call made while one runs (from a
    // handler it raised) does nothing, as does a target already pending.
    void gotoScene(HoScene* target, ESceneElement* opener);
    // One logic step of the transition and of the transition zoom.
    void updateTransition();

    // The target of the running transition, or null. The content switching
    // sets it on a content being loaded.
    HoScene* getPendingScene() const { return m_pendingScene; }
    void setPendingScene(HoScene* scene) { m_pendingScene = scene; }
    // The element that asked for the running transition, or null.
    ESceneElement* getTransitionParameter() const { return m_transitionParameter; }
    int32_t getTransitionStep() const { return m_transitionStep; }
    int32_t getTransitionTotal() const { return m_transitionTotal; }
    // 1 shows the current scene fully, 0 is black (the first scene fades in
    // from black). The content switching starts a content fade at 1.
    float getFadeAlpha() const { return m_fadeAlpha; }
    void setFadeAlpha(float alpha) { m_fadeAlpha = alpha; }
    // Whether the running transition cross-fades into the current scene's
    // fade-to scene (drawn beneath it, no black frame).
    bool isCrossFading() const;
    // The scene held by the system scene's "##transition_scene", or null.
    HoScene* transitionScene() const;

    // ---- mini scenes ----

    // Opens `scene` over the current one, or brings it to the top of its
    // stack when it is open there already; a plus scene that is open is
    // closed instead. Nothing while the current scene is leaving.
    void openMiniScene(HoScene* scene, ESceneElement* opener, bool transparent);
    // Starts closing `scene` (null: the topmost mini scene) over `ticks`
    // steps; a negative count takes the scene's "#close_time", 0 closes at
    // once.
    void closeMiniScene(HoScene* scene, int32_t ticks);
    // Closes every mini scene whose "#e_block_autoclose" is not set; each
    // scene's script runs once right away so that its "close" handlers see
    // the event.
    void closeAllMiniScenes();
    // One logic step of every record; finished records are deleted.
    void updateMiniScenes();
    // A fully open mini scene that is not "#non_blocking" hides the current
    // scene.
    bool isCoveredByMiniScene() const;
    // The largest opening progress (0..1) among the records of `scene` in
    // either stack; 0 when it has none. A shown record keeps 1.
    float openingProgressOf(const HoScene* scene) const;

    // The open mini scenes, bottom first. Records are owned by this object.
    // A scene goes to the lower stack when its "#layer" rounds below 2.
    const MiniSceneStack& lowerStack() const { return m_lowerStack; }
    const MiniSceneStack& upperStack() const { return m_upperStack; }

    // ---- zoom zones and scene families ----

    // A zoom zone open in a restored saved game: opened again with its
    // opener after the next fade-in into its parent scene.
    void setZoomZoneToReopen(HoScene* zone, ESceneElement* opener);
    HoScene* getZoomZoneToReopen() const { return m_reopenZone; }
    ESceneElement* getZoomZoneOpener() const { return m_reopenOpener; }

    // Scene families marked for unloading stay marked for the content's
    // life: a lazily loaded content unloads them when the player is
    // elsewhere. Kept-loaded families (listed by a restored saved game) are
    // loaded again instead.
    bool isMarkedForUnloading(const HoScene* scene) const;
    void setKeepLoaded(HoScene* scene, bool keep);
    bool isKeptLoaded(const HoScene* scene) const;

    // Forgets every pointer the stacks and the transition hold to elements
    // of `scene` (before the scene's elements are rebuilt).
    void forgetElementsOf(const HoScene* scene);

private:
    // The switch of a transition: the old scene goes, the pending scene
    // becomes the current one and its fade-in starts.
    void switchScenes();
    // The current scene's camera zooms toward the transition's element.
    void updateTransitionZoom();
    void loadFamiliesOnSwitch(HoScene* scene);
    // One logic step of a record: its opening or closing, the current
    // scene's zoom toward its opener, its alpha, then its own camera.
    void updateMiniScene(EMiniSceneInfo* record);
    // Where a mini scene grows from, in design pixels: the strip slot of the
    // item of a plus scene, else its opener, else the centre of the screen.
    KVector2 miniSceneOrigin(HoScene* scene, ESceneElement* opener) const;
    // The record is the bottom one of the lower stack, or in neither stack.
    bool isBottomRecord(const EMiniSceneInfo* record) const;
    // The current scene's camera follows a zoom zone's opening toward its
    // origin.
    void zoomCurrentSceneToward(HoScene* scene, KVector2 origin, float progress, HoConfiguration* config);
    // The mini scene's camera zoom at `progress`: linear from its zoom
    // scale, or the overshooting curve of a bouncing zoom zone; `zoom`
    // (the camera's own) when the scene turned its zoom off.
    float miniSceneZoom(HoScene* scene, float zoom, float progress, HoConfiguration* config) const;
    // Where the mini scene's view stands while it grows, by its transition
    // mode; `unmoved` (the camera's centre) for a mode that leaves it.
    KVector2 miniSceneViewCentre(HoScene* scene, ESceneElement* opener, KVector2 origin, float zoom, float progress,
                                 HoConfiguration* config, KVector2 unmoved) const;
    int32_t openSteps(HoScene* scene) const;
    int32_t closeSteps(HoScene* scene) const;

    View& m_content;

    HoScene* m_pendingScene = nullptr;
    ESceneElement* m_transitionParameter = nullptr;
    int32_t m_transitionStep = 0;
    int32_t m_transitionTotal = 0;
    float m_fadeAlpha = 0.0f;
    MiniSceneStack m_lowerStack;
    MiniSceneStack m_upperStack;
    // The zoom-zone bounce of "data/game.cfg", read at each open: the flag
    // and the polynomial t1..t5 of the opening zoom.
    bool m_zoomZoneBounce = false;
    float m_zoomZoneBounceT[5] = {-0.3f, 5.1f, -5.0f, 2.5475f, -1.3475f};
    HoScene* m_reopenZone = nullptr;
    ESceneElement* m_reopenOpener = nullptr;
    EArray<HoScene*> m_unloadMarks;
    EArray<HoScene*> m_keepLoaded;
};
