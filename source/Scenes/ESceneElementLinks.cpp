/*
 * Connects a scene element to the things around it: its scene, player, script, camera and particle
 * pool. The small lookups go from element to scene to the wanted object and give null when a link
 * is absent; the other functions build on them and fall back to a neutral value. For animation,
 * elementTickMedia advances idle motion, particles and video in that order, and
 * elementDrawParticles later renders the instances the ticks left in place. Particle instances are
 * borrowed from a pool and have to be handed back, after which the element's pointer is cleared.
 */
#include "Scenes/ESceneElementLinks.h"

#include "Scenes/HoScenePlayer.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptTask.h"

#include <memory>

HoContent* elementContent(const ESceneElement* element)
{
    return element != nullptr && element->scene != nullptr ? element->scene->content() : nullptr;
}

HoScenePlayer* elementPlayer(const ESceneElement* element)
{
    return element != nullptr && element->scene != nullptr ? element->scene->player() : nullptr;
}

HoScriptContext* elementScript(const ESceneElement* element)
{
    return element != nullptr && element->scene != nullptr ? element->scene->scriptContext : nullptr;
}

void elementRaiseBusy(const ESceneElement* element)
{
    if (HoScriptContext* script = elementScript(element)) {
        if (script->host() != nullptr)
            script->host()->raiseBusy();
    }
}

// Takes over the closure: it ends up in the script's list or is deleted here, so the caller must
// not touch it afterwards.
void elementQueueFinished(const ESceneElement* element, HoScriptClosure* closure)
{
    if (closure == nullptr)
        return;
    HoScriptContext* script = elementScript(element);
    if (script == nullptr) {
        // Without a script nothing could ever run the closure, so it is detached and deleted
        // instead of being queued.
        closure->detach();
        delete closure;
        return;
    }
    // A timed closure with no steps left runs in the script's next step.
    closure->stepsLeft = 0;
    script->timedClosures().append(closure);
    // Only a closure that others wait for marks the host as busy; a non-blocking one is queued
    // silently.
    if (!closure->nonBlocking)
        elementRaiseBusy(element);
}

int32_t elementSceneFrameCounter(const ESceneElement* element)
{
    return element != nullptr && element->scene != nullptr ? element->scene->frameCounter : 0;
}

bool elementSceneSetUp(const ESceneElement* element)
{
    // An element without a scene counts as set up here and as not in set-up in
    // elementSceneInSetUp, so code that waits for the scene does not wait for one that is absent.
    return element == nullptr || element->scene == nullptr || element->scene->setupDone;
}

bool elementSceneInSetUp(const ESceneElement* element)
{
    return element != nullptr && element->scene != nullptr && element->scene->setupRunning;
}

float elementIdleAlphaOffset(const ESceneElement* element)
{
    // 0 is the neutral offset, returned when there is no idle motion or when it does not pulse the
    // alpha.
    if (element == nullptr || element->idleMotion == nullptr || !element->idleMotion->pulsesAlpha())
        return 0.0f;
    return element->idleMotion->alphaOffset();
}

HoParticleSystemInstance* elementTakeParticles(const ESceneElement* element)
{
    return particlePoolOf(elementContent(element)).takeInstance();
}

void elementGiveBackParticles(const ESceneElement* element, HoParticleSystemInstance* instance)
{
    if (instance == nullptr)
        return;
    // An instance goes back to the pool it was taken from.
    HoParticleSystemInstancePool* pool = instance->pool();
    (pool != nullptr ? *pool : particlePoolOf(elementContent(element))).giveBack(instance);
}

namespace {

bool hasLiveParticles(const HoParticleSystemInstance& instance)
{
    // Searches the whole tree of children, because an instance with no particles of its own can
    // still have a child that shows some.
    if (instance.particles().count() > 0)
        return true;
    for (const HoParticleSystemInstance* child : instance.children())
        if (child != nullptr && hasLiveParticles(*child))
            return true;
    return false;
}

// The particles' part of the element's media tick, after its idle motion and
// before its video: the running instance and the one fading out after the
// script replaced it.
void tickParticles(ESceneElement* element)
{
    HoParticleSystemInstance* instance = element->particles;
    // While the element is hidden or its scene is being set up, the particles are dropped but the
    // instance is kept for later. The early return also pauses the fading instance, which is
    // neither stepped nor given back meanwhile.
    if (!element->visible || elementSceneInSetUp(element)) {
        if (instance != nullptr) {
            instance->setOwner(element);
            instance->releaseParticles();
        }
        return;
    }
    if (instance != nullptr) {
        const float play = element->play.numberOr(0.0f);
        if (!instance->isStarted()) {
            // The element's own emitter runs as long as the element shows
            // it; its particles follow the element.
            instance->start(element, true, nullptr, element, 0.0f, 0.0f, -1.0f);
            // Prewarming happens only in the tick that starts the instance, and only if the
            // element is active and playing at more than half speed.
            if (play > 0.5f && element->isActive())
                instance->prewarm();
        }
        // A negative active value works as a one-time order: drop the present particles, then
        // become 0, so the next tick does not repeat it.
        if (element->active.isNumber() && element->active.payload.number < 0.0f) {
            instance->releaseParticles();
            element->active.setNumber(0.0f);
        }
        // Normal play means two steps per tick: play 1 gives 2, play 0.5 gives 1. An inactive
        // element passes 0 steps.
        instance->step(element->isActive() ? roundToInt(play * 2.0f) : 0);
        if (!instance->isRunning()) {
            elementGiveBackParticles(element, instance);
            // The instance now belongs to the pool again, so the pointer must go before anything
            // renders or steps it.
            element->particles = nullptr;
        }
    }
    if (HoParticleSystemInstance* fading = element->fadingParticles) {
        fading->step(1);
        // Stepped without emitting, a looping instance would run for ever:
        // once its last particle is gone it can show nothing more.
        if (fading->isRunning() && hasLiveParticles(*fading)) {
            // Lowers the colour factor by a fixed amount per tick and stops at 0: 0.05 with a step
            // of 0.1 gives 0, not -0.05. Reaching 0 does not end the fade; the instance goes back
            // once it stops running or has no live particles.
            const float factor = fading->colourFactor() - element->fadingParticlesStep;
            fading->setColourFactor(factor < 0.0f ? 0.0f : factor);
        } else {
            elementGiveBackParticles(element, fading);
            element->fadingParticles = nullptr;
        }
    }
}

} // namespace

void elementTickMedia(ESceneElement* element)
{
    if (element == nullptr)
        return;
    if (element->idleMotion != nullptr)
        element->idleMotion->update();
    tickParticles(element);
    elementTickVideo(element);
}

bool elementLoopTime(ESceneElement* element, int32_t time, int32_t& position)
{
    // Written before the checks, so the caller finds 0 in position even when the result is false.
    position = 0;
    if (element == nullptr || element->renderable == nullptr)
        return false;
    return element->renderable->getLoopTime(time, position);
}

int32_t elementDrawFrameTime(ESceneElement* element)
{
    int32_t frameTime = roundToInt(element->currentTime);
    if (element->animateFrames == nullptr)
        element->animateFrames = element->getCustomProperty("animate_frames", false);
    // The property is looked up without creating it and then remembered in the element, which
    // saves the search on later draws. As long as it is absent, each call searches again.
    const ENamedValue* frames = element->animateFrames;
    if (frames != nullptr && frames->value.isNumber()) {
        const HoScenePlayer* content = elementPlayer(element);
        // A negative value freezes the picture at time 0, and a positive one follows the player's
        // step counter. With 0, or without a player, the element's own rounded currentTime
        // remains.
        if (frames->value.payload.number < 0.0f)
            frameTime = 0;
        else if (frames->value.payload.number > 0.0f && content != nullptr)
            frameTime = content->stepCount;
    }
    return frameTime;
}

int32_t elementContentStep(const ESceneElement* element)
{
    const HoScenePlayer* content = elementPlayer(element);
    return content != nullptr ? content->stepCount : 0;
}

bool elementContentPointer(const ESceneElement* element, float& x, float& y)
{
    const HoScenePlayer* content = elementPlayer(element);
    // x and y keep the caller's values when there is no player.
    if (content == nullptr)
        return false;
    x = content->clickState().pointerX();
    y = content->clickState().pointerY();
    return true;
}

void elementTickEffects(ESceneElement* element)
{
    runElementEffects(element);
}

bool elementDrawParticles(ESceneElement* element, float alpha)
{
    if (element == nullptr || !element->hasParticles)
        return false;
    // The element's alpha and the caller's multiply: 0.5 and 0.5 draw at 0.25. The running and the
    // fading instance both use the result.
    const float particleAlpha = element->alpha.numberOr(0.0f) * alpha;
    if (element->particles != nullptr)
        element->particles->render(particleAlpha, false, false);
    if (element->fadingParticles != nullptr)
        element->fadingParticles->render(particleAlpha, false, false);
    // True means the element is of the particle kind, even if neither instance was there to be
    // drawn.
    return true;
}

float elementSceneOpening(const ESceneElement* element)
{
    const HoScenePlayer* content = elementPlayer(element);
    if (content == nullptr || element->scene == nullptr)
        return 0.0f;
    return content->miniSceneOpening(element->scene);
}

void elementDeleteEffects(ESceneElement* element)
{
    deleteElementEffects(element);
}

void elementCameraZoom(const ESceneElement* element, float& zoom, float& centreX, float& centreY)
{
    // On each early return the three outputs keep what the caller put in. hitTest depends on this:
    // it passes values that amount to no zoom.
    if (element == nullptr || element->scene == nullptr || element->scene->camera == nullptr)
        return;
    const HoSceneCamera& camera = *element->scene->camera;
    if (camera.zoom() == 0.0f)
        return;
    zoom = camera.zoom();
    centreX = camera.zoomCentreX();
    centreY = camera.zoomCentreY();
}

float elementFirstUpdateDepth(const ESceneElement* element)
{
    if (element == nullptr || element->scene == nullptr || element->scene->elements.count() == 0)
        return 0.0f;
    // Takes the first entry of the scene's list as it stands, without searching for the smallest
    // or largest depth. pick() uses the result to place the flying copy.
    ESceneElement* first = element->scene->elements[0];
    return first != nullptr ? first->depth : 0.0f;
}

void elementLinkTask(HoScriptTask* task, HoScene* scene)
{
    if (task == nullptr || scene == nullptr)
        return;
    // Stores the scene in the task's "scene" property, which is created if needed. Linking the
    // same task again replaces the earlier scene.
    task->properties.findValue(gameStringTable().internString("scene"), true)->value.setObject(scene, vtScene);
}

HoSceneElementHoInfo* elementNewHoInfo(ESceneElement* element)
{
    if (element == nullptr)
        return nullptr;
    // The record is allocated once and belongs to the element. A later call runs init on the same
    // object, so pointers handed out before stay valid, and callers must not delete what they get.
    if (element->ownHoInfo == nullptr)
        element->ownHoInfo = std::make_unique<HoSceneElementHoInfo>();
    element->ownHoInfo->init(element);
    return element->ownHoInfo.get();
}
