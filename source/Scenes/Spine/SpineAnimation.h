#pragma once

// The skeletal animation an element shows when its picture name ends in
// ".spine", driven by the script's "sp_" commands.
//
// It plays, mixes and loops animations, switches skins, hides slots, turns
// bones, tells script code about the end of an animation, completed loops and
// user events, moves other elements along with a slot, and draws the
// skeleton's region and mesh attachments through the atlas pages' surfaces,
// masked by another element's picture when the element has a mask.
//
// Life: created (nothing loaded; play, set mix, mix all, show slot and show
// parent slot are queued), loaded (skeleton, animation state and mix table
// exist), locked (the page textures are retained: the first update replays
// the queue, then updates animate and render draws). The element deletes it.
//
// Elements it points at (attached elements, the mask element) are forgotten
// by every live object when the element is destroyed
// (spineForgetElement). Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Scenes/Spine/SpineSkeleton.h"

namespace platform::spine {
class AnimationState;
class AnimationStateData;
struct Animation;
struct Attachment;
struct Event;
} // namespace platform::spine

class ESceneElement;
struct MaskVertex;
class HoScriptClosure;
class HoScriptFunction;
class KGraphic;

// An operation received before the load, replayed in order once the object
// is loaded and locked.
struct SpineCommand {
    enum Kind : int32_t { kPlay = 1, kSetMix = 2, kMixAll = 3, kShowSlot = 4, kShowParentSlot = 5 };
    int32_t kind = 0;
    std::string name;
    std::string secondName;
    bool flag = false;
    float number = 0.0f;
};

// Blend modes of setBlendMode.
constexpr uint8_t kSpineBlendNormal = 0;
constexpr uint8_t kSpineBlendAdditive = 1;
constexpr uint8_t kSpineBlendErase = 2;

// Meshes with this many coordinates (two per vertex) or more are not drawn.
constexpr int32_t kSpineMaxMeshCoordinates = 1000;

class SpineAnimation : public SpineSkeleton {
public:
    // Position (-500, -500) until the element gives one.
    SpineAnimation(std::string atlasPath, std::string skeletonPath, std::string ownerName,
                   HoResourceManager* manager = nullptr);
    // Disposes the state, deletes the pending closures, drops the queue.
    // Page textures are released only by unlockResources.
    ~SpineAnimation() override;

    // Runs the closures due since the last update, advances the skeleton's
    // time, and once loaded and locked: replays the queue, poses the root
    // with the element's scales and rotation, moves the attached elements,
    // advances and applies the animation state, steps the fade-in.
    void update(float seconds) override;
    virtual void applyBlendMode(KGraphic* graphic);
    virtual void installListener();
    virtual void runQueuedCommands();
    // Before the load: queued, true. Once loaded: false (also when set).
    virtual bool setMix(const std::string& from, const std::string& to, float duration);
    // The mix table's duration of the pair; false unless loaded.
    virtual bool setMixData(const platform::spine::Animation* from, const platform::spine::Animation* to,
                            float duration);
    // Loads the skeleton; needs at least one animation and one skin. Sets the
    // first skin, turns the y axis downward and makes the state.
    virtual bool load();
    // Draws the attachments at the alpha; before the object is loaded and
    // locked draws nothing and restarts the fade-in.
    virtual void render(float alpha);
    virtual void setBlendMode(uint8_t code) { m_blendMode = code; }
    // Plays an animation on track 0 from the setup pose; mix -1 for none,
    // else the mix from the animation to itself. Queued before the load.
    virtual bool playAnimation(const std::string& name, bool loop, float mix);
    // The same duration for every ordered pair of different animations.
    virtual bool mixAll(float duration);
    virtual bool setSkin(const std::string& name);
    // Hides or shows a slot by name (kept by name through skin and
    // animation changes).
    virtual bool showSlot(const std::string& name, bool visible);
    // As showSlot, and the slots of every bone below a bone of that name.
    // True in every case.
    virtual bool showParentSlot(const std::string& name, bool hidden);
    virtual void showAllSlots(bool visible);
    // The setup rotation of the slot's bone (shared data: every skeleton of
    // the same files turns) becomes the bone's rotation + angle.
    virtual bool rotateSlot(const std::string& slotName, float angle);
    virtual bool setSpeed(float speed);
    // Deletes the pending closures, then (once loaded) keeps this one to run
    // at the next update after an animation ends. False before the load: the
    // caller keeps and frees the closure.
    virtual bool addAfterAnimate(HoScriptClosure* closure);
    virtual bool setAfterLoop(HoScriptFunction* function);
    virtual bool setEventHandler(const std::string& eventName, HoScriptFunction* function);
    // Drops the pending closures and the after-loop function.
    virtual void clearAfterAnimate();

    // Retains (releases) the textures of the atlas pages.
    void lockResources();
    void unlockResources();
    // Binds an element to every draw-order position of a slot of that name
    // (an earlier binding of the element is dropped first).
    void attachElement(ESceneElement* element, const std::string& slotName);
    void detachElement(ESceneElement* element);
    // Drops every link to an element about to be destroyed.
    void forgetElement(ESceneElement* element);
    // Every track entry of the state gets the time (0 or more); false before
    // the load or for a negative time.
    bool seek(float time);

    // Set by the element before every draw; null for none.
    void setMaskElement(ESceneElement* element) { m_maskElement = element; }
    void setFlip(bool flipX, bool flipY);

    float baseScale = 1.0f;

    // For the element and for tests.
    bool isResourcesRetained() const { return m_resourcesRetained; }
    bool isFading() const { return m_fading; }
    float fade() const { return m_fade; }
    uint8_t blendMode() const { return m_blendMode; }
    bool isSlotHidden(const std::string& name) const;
    int32_t queuedCommandCount() const { return static_cast<int32_t>(m_commands.size()); }
    int32_t pendingClosureCount() const { return static_cast<int32_t>(m_afterAnimate.size()); }
    HoScriptFunction* afterLoopFunction() const { return m_afterLoopFunction; }
    // The last animation was started looping.
    bool isLooping() const { return m_loopAnimation; }
    platform::spine::AnimationState* state() const { return m_state.get(); }
    const std::vector<ESceneElement*>& attachedElements() const { return m_attachedElements; }
    const std::vector<int32_t>& attachedSlots() const { return m_attachedSlots; }
    ESceneElement* maskElement() const { return m_maskElement; }
    // Draw calls of the last render (one per drawn attachment or piece).
    int32_t lastDrawCount() const { return m_drawCount; }

protected:
    virtual void drawRegionAttachment(float alpha, int32_t slotIndex, const platform::spine::Attachment* attachment);
    virtual void drawMeshAttachment(float alpha, int32_t slotIndex, const platform::spine::Attachment* attachment);
    virtual void drawSkinnedMeshAttachment(float alpha, int32_t slotIndex,
                                           const platform::spine::Attachment* attachment);

private:
    struct PendingClosure {
        HoScriptClosure* closure = nullptr;
        bool due = false;
    };
    // A script function the state's listener asked for, with its number.
    struct ScriptCall {
        HoScriptFunction* function;
        float value;
    };

    void stateListener(int32_t track, int32_t kind, const platform::spine::Event* event, int32_t loopCount);
    void deletePendingClosures();
    // The page surface of an attachment with its page (null when the page
    // has no texture or the texture no surface).
    KGraphic* pageGraphic(const void* page) const;
    // Blit colour and blend mode of an attachment's colour.
    void prepareGraphic(KGraphic* graphic, float alpha, int32_t slotIndex, float ar, float ag, float ab, float aa);
    // Draws the triangles of a mesh (x, y, u, v per vertex, u and v in page
    // pixels), through the mask when there is one.
    void drawTriangles(KGraphic* graphic, const float* vertices, int32_t vertexCount);
    void drawMeshVertices(float alpha, int32_t slotIndex, const platform::spine::Attachment* attachment,
                          bool skinned);
    // Cuts a convex piece to the mask element's rectangle and draws it with
    // the mask picture's alpha multiplied in.
    void drawMaskedPolygon(KGraphic* graphic, MaskVertex* corners, int count);

    uint8_t m_blendMode = kSpineBlendNormal;
    bool m_fading = false;
    float m_fade = 0.0f;
    std::vector<ESceneElement*> m_attachedElements;
    std::vector<int32_t> m_attachedSlots;
    ESceneElement* m_maskElement = nullptr;
    std::unique_ptr<platform::spine::AnimationStateData> m_stateData;
    std::unique_ptr<platform::spine::AnimationState> m_state;
    bool m_loopAnimation = false;
    HoScriptFunction* m_afterLoopFunction = nullptr;
    std::vector<PendingClosure> m_afterAnimate;
    std::map<std::string, HoScriptFunction*> m_eventHandlers;
    std::map<std::string, bool> m_hiddenSlots;
    // hiddenSlots by slot index, rebuilt at the next draw after a change.
    std::vector<uint8_t> m_hiddenByIndex;
    std::vector<ScriptCall> m_scriptCalls;
    std::unique_ptr<float[]> m_worldVertices;
    std::vector<float> m_meshList;
    bool m_resourcesRetained = false;
    std::deque<SpineCommand> m_commands;
    int32_t m_drawCount = 0;
    // Cleared by the destructor: an update that runs script code learns
    // from it that the code deleted the object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Every live SpineAnimation drops its links to the element (called by the
// element's destructor).
void spineForgetElement(ESceneElement* element);
