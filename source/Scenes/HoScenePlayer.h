#pragma once

// The content that plays a scene, as the scene model sees it: the pointer,
// held-element and click state that scenes, elements and the content's input
// share, and the services of the content that scenes and elements call. The
// content player (HoContent) is its one implementation; a scene reaches it
// through HoScene::player().

#include <cstdint>

#include "Framework/EArray.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoSceneFamilies.h"
#include "Script/HoScriptHost.h"

class ESceneElement;
class HoContent;
class HoEngine;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoScene;
class HoTexture;

class HoScenePlayer : public HoScriptHost {
public:
    // The layer of a particle instance that the scene draws through
    // drawSceneParticles rather than at a depth of its own.
    static constexpr float kNoLayer = -1.0f;

    explicit HoScenePlayer(HoContent* content) : m_content(content), m_families(*this) {}
    HoScenePlayer(const HoScenePlayer&) = delete;
    HoScenePlayer& operator=(const HoScenePlayer&) = delete;

    // The content player this is.
    HoContent* content() const { return m_content; }

    // ---- services ----
    // The core object; null in tests without one.
    virtual HoEngine* core() const = 0;
    virtual HoScene* getSystemScene() const = 0;
    virtual HoScene* getCurrentScene() const = 0;
    virtual void setCurrentScene(HoScene* scene) = 0;
    // The topmost scene that receives input; null when none.
    virtual HoScene* getActiveScene() const = 0;
    // The largest opening progress (0..1) among the mini-scene records of
    // `scene` (1 while it is shown, falling as it closes); 0 when it has
    // none.
    virtual float miniSceneOpening(const HoScene* scene) const = 0;
    // The item of that interned name, or null.
    virtual HoInventoryItem* findInventoryItem(const char* name) const = 0;
    // A scene's inventory piece raises its item's total and maximum count
    // by one; a numbered piece makes the item complex.
    virtual void countInventoryPiece(HoInventoryItem* item, bool numbered) = 0;
    // The live particle instances, the scene drawing each, and the drawing
    // of a scene's instances that sit on no layer.
    virtual int32_t liveParticleCount() const = 0;
    virtual HoParticleSystemInstance* liveParticleAt(int32_t index) const = 0;
    virtual HoScene* liveParticleScene(int32_t index) const = 0;
    virtual void drawSceneParticles(HoScene* scene) = 0;
    // The HUD's pieces (HoScene::drawHud): the interactive hidden-object
    // scene's item list, the inventory strip with its counters, the picking
    // animations.
    virtual void drawIhoItemList(HoScene* scene) = 0;
    virtual void drawInventoryStrip() = 0;
    virtual void drawPickingAnimations() = 0;
    // The scene's input step asks these of the content: the carried element
    // put back (untake) and forgotten; whether an "on_use" block offered the
    // element a use this tick; the strip's page arrows after the "hud"
    // scene's pointer scan.
    virtual void putBackHeldElement() = 0;
    // A click of this tick beside every target: the held element goes back
    // (putBackHeldElement) and the click is spent when the element belongs
    // to `owner`: it is an element of `owner`, or the place of its
    // hidden-object item is. True when it went back.
    virtual bool dropHeldElementForScene(HoScene* owner) = 0;
    // The held element's picture stays loaded while the element is held,
    // also when its scene gives its resources back: taking an element
    // retains its picture, putting it back or placing it releases it, and so
    // does the content's end. Calls pair up; a second retain without a
    // release in between changes nothing.
    virtual void retainHeldElementPicture() = 0;
    virtual void releaseHeldElementPicture() = 0;
    virtual bool acceptsUse(const ESceneElement* element) const = 0;
    virtual void updateInventoryArrows() = 0;
    // The elements a carried item can be used on.
    virtual const EArray<ESceneElement*>& itemUseTargets(const HoInventoryItem* item) const = 0;
    // Adds the elements of `scene` that the strip's items not used up can be
    // used on to `useTargets`, and those of the carried item to `usableNow`.
    virtual void offerItemUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                                     EArray<ESceneElement*>& usableNow) = 0;

    // ---- settings and scenes the scenes read ----
    // "lazy_load": scene families load on first use.
    bool lazyLoad = false;
    HoScene* hudScene = nullptr;
    // The scene that draws the pointer ("pointers").
    HoScene* pointerScene = nullptr;
    // The "white" picture of the "images" scene (full-screen fills; null
    // until bound).
    HoTexture* whitePicture = nullptr;
    // Logic steps run.
    int32_t stepCount = 0;

    // ---- pointer, held element and click state ----
    // What the pointer is on, carries and clicked this tick, shared by the
    // content's input, the scenes' input steps, the elements and the event
    // commands.
    using ClickTargets = HoClickState::ClickTargets;
    HoClickState& clickState() { return m_clickState; }
    const HoClickState& clickState() const { return m_clickState; }
    // The content is being restored from a saved game.
    bool restoringSave = false;

    // ---- scene families ----
    // Their load stages, loading and letting go, and the state each keeps
    // while away.
    HoSceneFamilies& families() { return m_families; }

private:
    HoContent* m_content;
    HoClickState m_clickState;
    HoSceneFamilies m_families;
};
