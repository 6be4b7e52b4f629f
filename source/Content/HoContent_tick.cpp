// The content's frame: its logic steps (update, tick and the passes of one
// tick, the busy accounting and the choice of the active scene) and its
// drawing (render).

#include "Content/HoContent.h"

#include <cmath>

#include "Content/EMiniSceneInfo.h"
#include "Content/HoInventoryItem.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Input/KInput.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/HoVideo.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSignal.h"

namespace {

// The signal becomes fired now: its waits resume and its "on" handlers run
// in this tick's script passes (or the next tick's, once they have run).
void raiseSignal(HoScene* scene, const char* name)
{
    // A missing scene, script context or signal makes this a silent no-op, so callers can pass a
    // scene pointer that may be null.
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    if (HoScriptSignal* signal = scene->scriptContext->getSignal(name))
        signal->fired = true;
}

HoScene* topSceneOf(const HoSceneStack::MiniSceneStack& stack)
{
    // The last entry is the topmost. Null entries and entries without a scene are passed over, so
    // with three entries whose last has no scene, the second one's scene is returned.
    for (int32_t i = stack.count() - 1; i >= 0; --i)
        if (stack[i] != nullptr && stack[i]->scene != nullptr)
            return stack[i]->scene;
    return nullptr;
}

void visitScript(HoScene* scene, void (*visit)(HoScriptContext*, void*), void* data)
{
    if (scene != nullptr && scene->scriptContext != nullptr)
        visit(scene->scriptContext, data);
}

void visitScene(HoScene* scene, void (*visit)(HoScene*, void*), void* data)
{
    if (scene != nullptr)
        visit(scene, data);
}

void visitStack(const HoSceneStack::MiniSceneStack& stack, void (*visit)(HoScene*, void*), void* data)
{
    // Visits run from the bottom of the stack to the top, the same order in which render draws the
    // stack.
    for (int32_t i = 0; i < stack.count(); ++i)
        if (stack[i] != nullptr)
            visitScene(stack[i]->scene, visit, data);
}

void resetSoundTargets(HoScene* scene)
{
    if (scene == nullptr)
        return;
    for (ESceneElement* element : scene->elements)
        if (element != nullptr)
            element->resetHoverSound();
}

void stepSoundVolumes(HoScene* scene)
{
    if (scene == nullptr)
        return;
    for (ESceneElement* element : scene->elements)
        if (element != nullptr)
            element->updateHoverSound();
}

} // namespace

// ---- the frame's logic steps ----

void HoContent::update()
{
    HoGameShell* game = m_core != nullptr ? m_core->getGame() : nullptr;
    // Without a game no steps are pending and no time passes, but the call still goes through, so
    // a requested single step can run.
    runFrameSteps(game != nullptr ? game->getStepCount() : 0, game != nullptr ? game->getLastFrameTime() : 0.0);
}

void HoContent::runFrameSteps(int32_t pendingSteps, double frameMilliseconds)
{
    ++m_updateCount;
    // A requested single step replaces the pending count rather than adding to it: 5 pending steps
    // become 1, and so do 0. The flag is cleared at once, so it acts for one call.
    int32_t steps = pendingSteps;
    if (m_runOneStep) {
        steps = 1;
        m_runOneStep = false;
    }
    // The clock follows real frame time once per call, even when no step runs or steps are
    // skipped.
    m_contentClock += frameMilliseconds;

    for (int32_t i = 0; i < steps; ++i) {
        // A skipped tick still uses up one of the frame's steps. With 3 steps and m_skipTicks at
        // 2, only the third step reaches tick, and the observer hears of that one alone.
        if (m_skipTicks > 0) {
            --m_skipTicks;
            continue;
        }
        forEachPlayedScene([](HoScene* scene, void*) { scene->updateAllTracks(); }, nullptr);
        tick();
        if (m_observer != nullptr)
            m_observer(this, "step");
        // A finished content waits for the switch: the core swaps it in at
        // the start of the next frame, so the rest of this frame's steps
        // would run a content that is about to go.
        if (m_core != nullptr && m_core->getLoadingContent() != nullptr && getState() == kStateSwitching)
            break;
    }
}

void HoContent::tick()
{
    // The order of the calls below matters. Transitions and mini scenes move first, because
    // updateActiveScene reads their state, and the script passes after it walk the scripts around
    // the active scene it has chosen.
    ++stepCount;
    videoManager().update(0.01);
    m_sceneStack.updateTransition();
    m_sceneStack.updateMiniScenes();
    updateActiveScene();
    resetElementSoundTargets();
    processInput();

    // Each pass goes through all active scripts before the next pass begins, so no script starts a
    // later pass while another is still in an earlier one. endTickSignals has to stay last, after
    // the waits and handlers have had their turn.
    forEachActiveScript([](HoScriptContext* script, void*) { script->tickTimedClosures(); }, nullptr);
    forEachActiveScript([](HoScriptContext* script, void*) { script->tickSignals(); }, nullptr);
    forEachActiveScript([](HoScriptContext* script, void*) { script->resumeSignalWaits(); }, nullptr);
    forEachActiveScript([](HoScriptContext* script, void*) { script->evaluateHandlers(); }, nullptr);
    forEachActiveScript([](HoScriptContext* script, void*) { script->endTickSignals(); }, nullptr);

    processMissClick();
    tickInterface();
    forEachPlayedScene([](HoScene* scene, void*) { scene->tick(); }, nullptr);
    m_inventoryBar.update();
    m_pointer.update();
    applyElementSoundVolumes();
    updateMusic();
    // This comes after the script passes but before resetKeyState sets the wheel back to 0. Raised
    // any later, the wheel movement would already be lost.
    raiseWheelSignals();
    for (int32_t i = 0; i < m_extraTickables.count(); ++i)
        if (m_extraTickables[i] != nullptr)
            m_extraTickables[i]->tick();
    // Input edges last for one tick. When a frame runs several steps, the second one finds no
    // fresh presses and a wheel of 0, so one press is not handled twice.
    resetKeyState();
    if (m_core != nullptr && m_core->getResourceManager() != nullptr)
        m_core->getResourceManager()->unloadFinishedSounds();
    if (lazyLoad)
        autoSaveWhenIdle();
}

// ---- busy accounting and the active scene ----

void HoContent::updateActiveScene()
{
    // The counters hold what was reported since the previous call. They are turned into flags here
    // and then zeroed for a new round, so the flags describe the previous tick and stay steady
    // through this one.
    waiting = busyCount > 0;
    // m_transitionShare is the part of busyCount that a scene change accounts for. A change alone
    // gives 1 > 1, so the content waits without being blocked; with one moving mini scene as well
    // it is 2 > 1, and it is blocked.
    m_blocked = busyCount > m_transitionShare || m_animationCount > 0 || runningTaskCount > 0;
    m_tasksRunning = runningTaskCount > 0;
    clickState().setLastStepBusy(waiting);
    busyCount = 0;
    m_transitionShare = 0;
    runningTaskCount = 0;
    m_animationCount = 0;

    // From here on the counts are for the next call. A running scene change adds the same 1 to
    // both counters, which keeps it out of the blocked test.
    if (getState() != kStateIdle) {
        busyCount = 1;
        m_transitionShare = 1;
    }
    // Each mini scene that is not fully in the shown state, in either stack, counts as one busy
    // item.
    for (const HoSceneStack::MiniSceneStack* stack : {&m_sceneStack.lowerStack(), &m_sceneStack.upperStack()})
        for (int32_t i = 0; i < stack->count(); ++i)
            if ((*stack)[i] != nullptr && (*stack)[i]->state != EMiniSceneInfo::kShown)
                ++busyCount;

    // The upper stack wins over the lower one, and the current scene is active only when neither
    // stack holds a scene.
    HoScene* active = topSceneOf(m_sceneStack.upperStack());
    if (active == nullptr)
        active = topSceneOf(m_sceneStack.lowerStack());
    if (active == nullptr)
        active = m_currentScene;

    // Videos change hands only when both scenes exist and differ. A new active scene whose
    // nonBlocking value is 1 leaves the videos of the previous one playing.
    HoScene* previous = m_activeScene;
    if (previous != nullptr && active != nullptr && active != previous) {
        if (!holdsNumber(active->bound.nonBlocking, 1.0f))
            previous->pauseVideos();
        active->resumeVideos();
    }
    m_activeScene = active;
    // The script-visible value is kept in step with m_activeScene, and is cleared when there is
    // none.
    if (m_activeSceneValue != nullptr) {
        if (active != nullptr)
            m_activeSceneValue->setObject(active, vtScene);
        else
            m_activeSceneValue->clear();
    }

    // One of "waiting" and "idle" is raised on every call, never both, and "always" goes with it.
    // As the script passes come later in the same tick, handlers can react at once.
    raiseSignal(m_systemScene, waiting ? "waiting" : "idle");
    raiseSignal(m_systemScene, "always");
}

bool HoContent::isPaused() const
{
    return holdsNumber(m_pausedValue, 1.0f);
}

void HoContent::forEachActiveScript(void (*visit)(HoScriptContext*, void*), void* data)
{
    // The system scene's script goes first and the active scene's comes after the current scene's.
    // When the current scene is itself the active one, the test below fails and its script is
    // visited just once.
    visitScript(m_systemScene, visit, data);
    // A mini scene that does not block leaves the scene beneath running.
    if (m_currentScene != nullptr && m_activeScene != nullptr && m_currentScene != m_activeScene &&
        numberOr(m_activeScene->bound.nonBlocking, 0.0f) > 0.0f)
        visitScript(m_currentScene, visit, data);
    visitScript(m_activeScene, visit, data);
    if (isHudInPlay())
        visitScript(hudScene, visit, data);
    visitScript(inventoryScene, visit, data);
    visitScript(overHudScene, visit, data);
    visitScript(systemMessagesScene, visit, data);
    visitScript(pointerScene, visit, data);
}

void HoContent::forEachPlayedScene(void (*visit)(HoScene*, void*), void* data)
{
    visitScene(m_systemScene, visit, data);
    // While paused, the only scene visited from the stacks is the topmost mini scene; the current
    // scene and the HUD stand still. The system, over-HUD, message and pointer scenes go on in
    // both cases.
    if (isPaused()) {
        HoScene* top = topSceneOf(m_sceneStack.upperStack());
        visitScene(top != nullptr ? top : topSceneOf(m_sceneStack.lowerStack()), visit, data);
    } else {
        if (m_currentScene != nullptr && !m_sceneStack.isCoveredByMiniScene()) {
            // During a cross-fade both scenes are on screen, so the incoming one is visited too.
            // It has to be the pending scene as well, since fadeToScene alone does not show that
            // the change is under way.
            HoScene* fadeTo = m_currentScene->fadeToScene;
            if (fadeTo != nullptr && fadeTo == m_sceneStack.getPendingScene())
                visit(fadeTo, data);
            visit(m_currentScene, data);
        }
        visitStack(m_sceneStack.lowerStack(), visit, data);
        if (isHudInPlay())
            visitScene(hudScene, visit, data);
        visitStack(m_sceneStack.upperStack(), visit, data);
    }
    visitScene(overHudScene, visit, data);
    visitScene(systemMessagesScene, visit, data);
    visitScene(pointerScene, visit, data);
    // The transition scene takes part only while the fade is incomplete, and does so even when
    // paused.
    if (m_sceneStack.getFadeAlpha() < 1.0f)
        visitScene(m_sceneStack.transitionScene(), visit, data);
}

// ---- the interface step ----

void HoContent::tickInterface()
{
    // Pausing halts the item fades, picking, HUD message and particles, but the counters at the
    // end of this step keep running.
    if (!isPaused()) {
        if (isHudInPlay()) {
            if (m_activeScene != nullptr) {
                if (m_currentScene == nullptr || !m_currentScene->isHo)
                    updateItemFades();
                m_picking.update();
            }
            updateHudMessage();
        }
        if (HoParticleSystemInstance* punishment = punishmentParticles()) {
            punishment->setEmitterPosition(clickState().pointerX(), clickState().pointerY());
            // The system is stepped on every unpaused tick, with 2 during the over-click pause and
            // 0 outside it.
            punishment->step(clickState().overClickPause() > 0 ? 2 : 0);
        }
        stepParticles();
    }
    ++m_freeRunningCounters[0];
    ++m_freeRunningCounters[1];
    if (m_countdown > 0)
        --m_countdown;
    // This counter is a float and may end below zero: 0.5 becomes -0.5 and then rests there. Test
    // it with > 0, not against exactly 0.
    if (m_scrollCountdown > 0.0f)
        m_scrollCountdown -= 1.0f;
}

void HoContent::updateItemFades()
{
    for (HoInventoryItem* item : inventoryItems) {
        if (item == nullptr)
            continue;
        // Only an item that is picked and not yet used fades in; all others fade out. At 0.02 a
        // tick a full fade takes about 50 ticks, and the clamp stops it at the target: 0.99 goes
        // to 1.0, not 1.01.
        item->targetAlpha = item->isPicked() && !item->isUsed() ? 1.0f : 0.0f;
        if (item->alpha < item->targetAlpha)
            item->alpha = std::fmin(item->alpha + 0.02f, item->targetAlpha);
        else if (item->alpha > item->targetAlpha)
            item->alpha = std::fmax(item->alpha - 0.02f, item->targetAlpha);
    }
}

// ---- element sounds ----

void HoContent::resetElementSoundTargets()
{
    // Targets are reset before input and stepped towards late in the tick by
    // applyElementSoundVolumes. Both functions walk the same scenes and ignore the pause; a scene
    // added to one belongs in the other too.
    resetSoundTargets(m_systemScene);
    resetSoundTargets(m_currentScene);
    for (int32_t i = 0; i < m_sceneStack.lowerStack().count(); ++i)
        if (m_sceneStack.lowerStack()[i] != nullptr)
            resetSoundTargets(m_sceneStack.lowerStack()[i]->scene);
    if (isHudInPlay())
        resetSoundTargets(hudScene);
    resetSoundTargets(inventoryScene);
    for (int32_t i = 0; i < m_sceneStack.upperStack().count(); ++i)
        if (m_sceneStack.upperStack()[i] != nullptr)
            resetSoundTargets(m_sceneStack.upperStack()[i]->scene);
    resetSoundTargets(overHudScene);
    resetSoundTargets(systemMessagesScene);
    resetSoundTargets(pointerScene);
}

void HoContent::applyElementSoundVolumes()
{
    // This must follow the input and scene steps of the tick, so that the volumes move according
    // to targets set after the reset.
    stepSoundVolumes(m_systemScene);
    stepSoundVolumes(m_currentScene);
    for (int32_t i = 0; i < m_sceneStack.lowerStack().count(); ++i)
        if (m_sceneStack.lowerStack()[i] != nullptr)
            stepSoundVolumes(m_sceneStack.lowerStack()[i]->scene);
    if (isHudInPlay())
        stepSoundVolumes(hudScene);
    stepSoundVolumes(inventoryScene);
    for (int32_t i = 0; i < m_sceneStack.upperStack().count(); ++i)
        if (m_sceneStack.upperStack()[i] != nullptr)
            stepSoundVolumes(m_sceneStack.upperStack()[i]->scene);
    stepSoundVolumes(overHudScene);
    stepSoundVolumes(systemMessagesScene);
    stepSoundVolumes(pointerScene);
}

// ---- keys and wheel ----

void HoContent::raiseWheelSignals()
{
    if (m_core == nullptr)
        return;
    const int16_t wheel = m_core->getWheel();
    if (wheel > 0)
        raiseSignal(m_activeScene, "mouse_wheel_up");
    else if (wheel < 0)
        raiseSignal(m_activeScene, "mouse_wheel_down");
}

void HoContent::resetKeyState()
{
    // The down arrays are left alone. A key still held ends up with down and latched equal and
    // pressed at 0, so the next tick can tell holding from a new press.
    if (m_core != nullptr) {
        m_core->setWheel(0);
        uint8_t* down = m_core->keysDown();
        uint8_t* latched = m_core->keysLatched();
        uint8_t* pressed = m_core->keysPressed();
        for (int key = 0; key < HoEngine::kKeyCount; ++key) {
            latched[key] = down[key];
            pressed[key] = 0;
        }
        uint8_t* buttonsDown = m_core->buttonsDown();
        uint8_t* buttonsLatched = m_core->buttonsLatched();
        uint8_t* buttonsPressed = m_core->buttonsPressed();
        for (int button = 0; button < HoEngine::kButtonCount; ++button) {
            buttonsLatched[button] = buttonsDown[button];
            buttonsPressed[button] = 0;
        }
    }
    setLeftPressLatch(false);
    setRightPressLatch(false);
}

// ---- drawing ----

namespace {

void resetView(HoEngine* core)
{
    if (core == nullptr)
        return;
    // Transform groups left open by earlier drawing would shift what follows, so they are all
    // popped before the view goes back to no offset and a scale of 1.
    while (core->transformGroupCount() > 0)
        core->popTransforms();
    if (HoGameShell* game = core->getGame())
        game->setWorldView(0.0f, 0.0f, 0.0f, 1.0f);
}

// The black backdrop behind mini scenes and the black of fades: a fill of
// the whole wide screen through the "white" picture's surface, after what
// the batch holds so far.
void fillBlack(HoEngine* core, KGraphic* surface, float alpha)
{
    // The surface is used unchecked, so callers must make sure it is not null. The view reset
    // makes the rectangle cover the screen whatever the last scene's camera was.
    resetView(core);
    if (core != nullptr)
        core->flushBatch();
    surface->setBlendingFactors(4, 5);
    surface->setBlitColor(1.0f, 1.0f, 1.0f, 1.0f);
    surface->fillRect(0.0f, 0.0f, screenMetrics.wideWidth, screenMetrics.screenHeight, 0.0f, 0.0f, 0.0f, alpha);
}

} // namespace

void HoContent::drawPauseOverlay()
{
    HoScene* menu = findScene("paused_menu");
    KGraphic* white = whitePicture != nullptr ? whitePicture->surface() : nullptr;
    // Without the menu scene or the white picture nothing is drawn, not even the darkening.
    if (menu == nullptr || white == nullptr)
        return;
    fillBlack(m_core, white, 0.75f);
    if (menu->camera != nullptr) {
        const ScreenMetrics& metrics = screenMetrics;
        // The camera is put back on the screen centre each time, with its zoom unchanged.
        menu->camera->setZoom(menu->camera->zoom(), metrics.offsetX + metrics.centreX,
                              metrics.offsetY + metrics.centreY);
    }
    menu->render(1.0f);
    // The menu's batched drawing is sent out here instead of waiting for a later flush.
    if (m_core != nullptr)
        m_core->flushBatch();
}

void HoContent::render()
{
    ++m_renderCount;
    KGraphic* white = whitePicture != nullptr ? whitePicture->surface() : nullptr;
    resetView(m_core);

    HoScene* current = m_currentScene;
    if (current != nullptr) {
        HoScene* fadeTo = current->fadeToScene;
        // In a cross-fade the new scene is drawn opaque underneath and the old one fades out above
        // it: at a fade alpha of 0.3 the old scene is drawn at 0.3.
        if (fadeTo != nullptr && fadeTo == m_sceneStack.getPendingScene()) {
            fadeTo->render(1.0f);
            current->render(m_sceneStack.getFadeAlpha());
        } else {
            current->render(1.0f);
        }
    }

    auto drawStack = [&](const HoSceneStack::MiniSceneStack& stack) {
        for (int32_t i = 0; i < stack.count(); ++i) {
            EMiniSceneInfo* record = stack[i];
            if (record == nullptr || record->scene == nullptr || !(record->progress > 0.0f))
                continue;
            // The backdrop darkens as the mini scene opens: progress 0.5 with backgroundFade 1
            // gives 0.5 * 0.75 * 1 = 0.375. Without a backgroundFade number the factor is 0 and
            // the fill is invisible.
            if (!record->transparent && white != nullptr)
                fillBlack(m_core, white,
                          record->progress * 0.75f * numberOr(record->scene->bound.backgroundFade, 0.0f));
            record->scene->render(record->alpha);
        }
    };
    drawStack(m_sceneStack.lowerStack());
    if (isHudInPlay() && hudScene != nullptr)
        hudScene->render(1.0f);
    drawStack(m_sceneStack.upperStack());
    if (overHudScene != nullptr)
        overHudScene->render(1.0f);
    if (systemMessagesScene != nullptr)
        systemMessagesScene->render(1.0f);

    // This counts drawn frames, not logic steps, so it moves at a different pace from stepCount
    // when a frame runs several steps or none.
    if (current != nullptr)
        ++current->frameCounter;
    for (int32_t i = 0; i < m_extraRenderables.count(); ++i)
        if (m_extraRenderables[i] != nullptr)
            m_extraRenderables[i]->render(1.0f);
    m_pointer.draw();

    const float fade = m_sceneStack.getFadeAlpha();
    if (fade < 1.0f) {
        // A transition scene takes the place of the black fill and grows stronger as the fade
        // alpha drops: 0.25 draws it at 0.75.
        if (HoScene* scene = m_sceneStack.transitionScene()) {
            scene->render(1.0f - fade);
        } else {
            const int32_t state = getState();
            // A cross-fade has already been shown by the two scenes drawn above, so black on top
            // would darken a change that should go straight from one to the other.
            const bool crossFade = (state == kStateLeaving || state == kStateSwitching) && current != nullptr &&
                                   current->fadeToScene != nullptr &&
                                   current->fadeToScene == m_sceneStack.getPendingScene();
            if (!crossFade && white != nullptr)
                fillBlack(m_core, white, 1.0f - fade);
        }
    }
    // Drawn after the fade, the tooltip is not dimmed by it, unlike the pointer drawn before.
    m_pointer.drawItemTooltip();

    if (m_observer != nullptr)
        m_observer(this, "render");
}
