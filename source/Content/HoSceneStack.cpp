// The scene stack of a content: the timed transition from one location to
// the next (fade out, switch, fade in; cross-fades into a fade-to scene and
// the zoom toward the clicked element), the two stacks of mini scenes that
// open and close over the current scene, and the zoom zones' cameras.

#include "Content/HoSceneStack.h"

#include <algorithm>
#include <cmath>

#include "Content/EMiniSceneInfo.h"
#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Engine/System/KSystem.h"
#include "Engine/System/KThread.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoStringTable.h"
#include "Framework/KVector2.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptContext.h"

namespace {

// Null for a null scene. A null result is safe to hand to isNumber and isNonZeroNumber-style
// tests, so callers need no check of the scene first.
const EValue* sceneValue(const HoScene* scene, const char* name)
{
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

// Process-wide, as the game has them: the hold of the transition scene
// during a content fade (counter and its total) and during a switch (-1 when
// no hold runs), the guard against a scene change started from inside one,
// and the mark that a fade-to scene already chose the music.
int32_t fadeHoldCounter = 0;
int32_t fadeHoldTotal = 0;
// -1 means no hold has begun, a positive value counts down one per call of switchScenes, and 0
// lets the switch go on.
int32_t switchHoldCounter = -1;
// False while gotoScene runs. A request made meanwhile returns at once: it is dropped, not queued.
bool gotoSceneReady = true;
// Set on the first step of a cross-fade and cleared by every completed switch, so it suppresses
// one music request at most.
bool musicAlreadyChosen = false;

bool isNumber(const EValue* value)
{
    return value != nullptr && value->type == vtNumber;
}

// A scene variable's number when it is one, else the fallback.
float sceneNumber(const HoScene* scene, const char* name, float fallback)
{
    const EValue* value = sceneValue(scene, name);
    return isNumber(value) ? value->payload.number : fallback;
}

// The steps of an open or close time: max(1, round(seconds × 100)); 50 when
// the scene never bound the variable, a value that is not a number reads 0.
int32_t stepsOf(const EValue* seconds)
{
    if (seconds == nullptr)
        return 50;
    // The result is at least 1, so the fades and openings timed by it can divide by it: 0.25
    // seconds gives 25 steps, 0 gives 1.
    return std::max(1, roundToInt(seconds->numberOr(0.0f) * 100.0f));
}

// The field is chosen by a pointer to member, such as &ESceneElement::cx. A null element and a
// value that is not a number both read 0.
float elementNumber(const ESceneElement* element, const EValue ESceneElement::*field)
{
    return element != nullptr ? (element->*field).numberOr(0.0f) : 0.0f;
}

// A custom named value of an element as a number (0 when missing or not a
// number).
float customNumber(ESceneElement* element, const char* name)
{
    if (element == nullptr)
        return 0.0f;
    ENamedValue* value = element->getCustomProperty(name, false);
    return value != nullptr ? value->value.numberOr(0.0f) : 0.0f;
}

HoSceneCamera* cameraOf(HoScene* scene)
{
    return scene != nullptr ? scene->camera.get() : nullptr;
}

// A scene without a camera counts as unscaled, which makes the offset corrections in
// miniSceneOrigin cancel out.
float zoomOf(HoScene* scene)
{
    HoSceneCamera* camera = cameraOf(scene);
    return camera != nullptr ? camera->zoom() : 1.0f;
}

// The scene must not be null. A name the string table does not hold cannot belong to an element,
// so the search ends there with null.
ESceneElement* findNamedElement(HoScene* scene, const char* name)
{
    const char* key = gameStringTable().findInterned(name);
    return key != nullptr ? scene->findElement(key) : nullptr;
}

// Frees the records that advanceMiniSceneRecord marked by clearing their scene, and drops null
// entries too. After a removal the index stays put, so the entry that moves into the gap is
// examined as well.
void deleteFinished(EArray<EMiniSceneInfo*>& stack)
{
    for (int32_t i = 0; i < stack.count();) {
        EMiniSceneInfo* record = stack[i];
        if (record == nullptr || record->scene == nullptr) {
            stack.removeAt(i);
            delete record;
        } else {
            ++i;
        }
    }
}

// The index of the scene's first record, or -1. A record that has finished closing holds no scene
// and so no longer matches one.
int32_t recordIndex(const EArray<EMiniSceneInfo*>& stack, const HoScene* scene)
{
    for (int32_t i = 0; i < stack.count(); ++i)
        if (stack[i] != nullptr && stack[i]->scene == scene)
            return i;
    return -1;
}

// The game's configuration ("data/game.cfg"), or null without a core.
HoConfiguration* gameConfigOf(const HoSceneStack::View& content)
{
    HoEngine* core = content.core();
    return core != nullptr ? core->getGameConfig() : nullptr;
}

// A number of the zoom zones' settings in the game's configuration, or the
// fallback without one.
float zoomZoneSetting(const HoConfiguration* config, const char* key, float fallback)
{
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

// One logic step of a record's opening or closing; the scene gets its opened
// event at the last opening step and its closed event at the last closing
// step. False when the record had already closed: its scene is forgotten
// and the record waits to be deleted.
bool advanceMiniSceneRecord(EMiniSceneInfo* record, HoScene* scene)
{
    auto clamp01 = [](float value) { return std::clamp(value, 0.0f, 1.0f); };
    if (record->state == EMiniSceneInfo::kOpening) {
        ++record->step;
        // With a total of 50, step 25 gives a progress of 0.5 and step 50 takes the other branch.
        // With a total of 1 the scene is fully open after its first step.
        if (record->step < record->total) {
            record->progress = clamp01(static_cast<float>(record->step) / static_cast<float>(record->total));
        } else {
            scene->onOpened();
            record->progress = 1.0f;
            record->state = EMiniSceneInfo::kShown;
        }
    } else if (record->state == EMiniSceneInfo::kClosing) {
        ++record->step;
        // A close of 50 steps fires the closed event at step 50 and forgets the scene at step 51.
        // With a total of 0 the first step is already past the total, so the event is not fired
        // here; closeMiniScene has fired it by then.
        if (record->step == record->total) {
            record->progress = 0.0f;
            scene->onClosed();
        } else if (record->step > record->total) {
            // The cleared scene is the mark by which deleteFinished finds the record; nothing is
            // freed here because the caller still holds the pointer.
            record->scene = nullptr;
            record->progress = 0.0f;
            record->state = EMiniSceneInfo::kShown;
            return false;
        } else {
            record->progress =
                clamp01(1.0f - static_cast<float>(record->step) / static_cast<float>(record->total));
        }
    }
    return true;
}

// A growing mini scene's view slides from the mirror of where it grows from
// to the centre of the screen; an origin at 0 stays centred.
float slideTowardCentreX(float originX, float progress)
{
    const ScreenMetrics& m = screenMetrics;
    if (originX == 0.0f)
        return m.centreX + m.offsetX;
    // With a width of 1000, a centre of 500 and no offset, an origin of 200 starts at 800, stands
    // at 650 at progress 0.5 and reaches 500 at progress 1.
    const float start = 2.0f * m.offsetX + m.screenWidth - originX;
    return start + (m.centreX + m.offsetX - start) * progress;
}

// The vertical counterpart. The start is the plain mirror, screen height minus origin, without the
// offset; the offset enters through the end point, the screen's centre.
float slideTowardCentreY(float originY, float progress)
{
    const ScreenMetrics& m = screenMetrics;
    if (originY == 0.0f)
        return m.offsetY + m.centreY;
    return (m.screenHeight - originY) + (m.offsetY + m.centreY - (m.screenHeight - originY)) * progress;
}

// The view of a mini scene that opens as a window over the screen: it
// slides from the mirror of its origin to where its window zone ("WINDOW_ZONE",
// else "BACKDROP") fits between the screen's edges, clear of the bar at the
// bottom and of the inventory strip.
KVector2 windowZoneCentre(HoScene* scene, KVector2 origin, float progress, HoConfiguration* config)
{
    const ScreenMetrics& m = screenMetrics;
    const float W = m.screenWidth;
    const float H = m.screenHeight;
    const float X0 = m.offsetX;
    const float margin = zoomZoneSetting(config, "scenes.zoom_zones.margin_bar", 100.0f);
    ESceneElement* window = findNamedElement(scene, "WINDOW_ZONE");
    if (window == nullptr)
        window = findNamedElement(scene, "BACKDROP");
    // Half the window's size, as the limits below are set for its centre. With neither element
    // present both halves are 0 and the window is treated as a point.
    const float hw = window != nullptr ? window->absolute.width.numberOr(0.0f) * 0.5f : 0.0f;
    const float hh = window != nullptr ? window->absolute.height.numberOr(0.0f) * 0.5f : 0.0f;
    // A scene whose noInventory variable is a number other than 0 has no strip to keep clear of.
    const float mi = isNonZeroNumber(scene->bound.noInventory)
                         ? 0.0f
                         : zoomZoneSetting(config, "scenes.zoom_zones.margin_inventory", 310.0f);
    // The mirrored origin is the start and, as far as the window fits there, also the end. With a
    // width of 1000 and a half width of 300, an origin of 100 mirrors to 900 and is held at 700;
    // an origin of 900 mirrors to 100 and the final maximum lifts it to 300.
    const float l = W - origin.x;
    const float hx = W < hw + l ? W - hw : l;
    const float my = H - origin.y;
    // With a height of 768, a half height of 150, a bar margin of 100 and an origin of 100, the
    // mirror 668 is held at 768 - 150 - 100 = 518.
    const float wy = H < hh + my + margin ? H - hh - margin : my;
    // The strip's limit is applied last and so wins when both cannot be met. In the same example
    // it is 150 + 310 = 460, and 518 stands.
    const float ty = wy < hh + mi ? hh + mi : wy;
    // Both coordinates run linearly from the mirror at progress 0 to the fitted position at
    // progress 1.
    return KVector2((l + X0) + (X0 + std::max(hw, hx) - (l + X0)) * progress, my + (ty - my) * progress);
}

} // namespace

// The stack owns its records, so those still held when it goes are deleted with it. The scenes
// they point to are not the records' to free.
HoSceneStack::MiniSceneStack::~MiniSceneStack()
{
    deleteAll();
}

// ---- small queries ----

int32_t HoSceneStack::openSteps(HoScene* scene) const
{
    return stepsOf(scene != nullptr ? scene->bound.openTime : nullptr);
}

// Takes 50 steps for a null scene as well as for one without a bound close time, as openSteps does
// for opening.
int32_t HoSceneStack::closeSteps(HoScene* scene) const
{
    return stepsOf(scene != nullptr ? scene->bound.closeTime : nullptr);
}

// The answer depends on the pending scene, which switchScenes clears half way through; it must
// therefore be asked before that and the result kept.
bool HoSceneStack::isCrossFading() const
{
    HoScene* current = m_content.getCurrentScene();
    return current != nullptr && current->fadeToScene != nullptr && current->fadeToScene == m_pendingScene;
}

// The type is checked before the payload is cast. Null, for a missing variable or one holding
// something else, means that neither hold in the transition waits for a scene.
HoScene* HoSceneStack::transitionScene() const
{
    const EValue* value = sceneValue(m_content.getSystemScene(), "##transition_scene");
    if (value == nullptr || value->type != vtScene)
        return nullptr;
    return static_cast<HoScene*>(value->payload.object);
}

// A scene covers once it is fully open. While it opens, and from the first step of a timed close,
// its progress is below 1 and it does not count.
bool HoSceneStack::isCoveredByMiniScene() const
{
    for (const MiniSceneStack* stack : {&m_lowerStack, &m_upperStack})
        for (EMiniSceneInfo* record : *stack)
            if (record != nullptr && record->scene != nullptr && record->progress >= 1.0f &&
                !isNonZeroNumber(record->scene->bound.nonBlocking))
                return true;
    return false;
}

// Both stacks are searched because openMiniScene looks for an existing record just in the stack
// its layer selects, so a scene whose layer changed can have one in each. The larger progress
// counts; 0 when the scene is in neither.
float HoSceneStack::openingProgressOf(const HoScene* scene) const
{
    float largest = 0.0f;
    if (scene == nullptr)
        return largest;
    for (const MiniSceneStack* stack : {&m_lowerStack, &m_upperStack})
        for (const EMiniSceneInfo* record : *stack)
            if (record != nullptr && record->scene == scene && record->progress > largest)
                largest = record->progress;
    return largest;
}

// Remembers the zone for the end of the next fade-in, where updateTransition opens it again if its
// parent is the scene entered. Passing a null zone forgets the opener too.
void HoSceneStack::setZoomZoneToReopen(HoScene* zone, ESceneElement* opener)
{
    m_reopenZone = zone;
    m_reopenOpener = zone != nullptr ? opener : nullptr;
}

// The array holds pointers to non-const scenes, so the cast serves the lookup alone; the scene is
// not changed.
bool HoSceneStack::isMarkedForUnloading(const HoScene* scene) const
{
    return m_unloadMarks.indexOf(const_cast<HoScene*>(scene)) >= 0;
}

// The scene is entered at most once however often it is asked for, so a single call with false
// undoes any number of earlier calls with true.
void HoSceneStack::setKeepLoaded(HoScene* scene, bool keep)
{
    if (keep)
        m_keepLoaded.addUnique(scene);
    else
        m_keepLoaded.remove(scene);
}

bool HoSceneStack::isKeptLoaded(const HoScene* scene) const
{
    return m_keepLoaded.indexOf(const_cast<HoScene*>(scene)) >= 0;
}

// Clears the pointers held here to elements of this scene, so it has to run before those elements
// are destroyed. The mini scene records stay open; without an opener, miniSceneOrigin falls back
// to the screen's centre.
void HoSceneStack::forgetElementsOf(const HoScene* scene)
{
    auto owned = [scene](ESceneElement* element) { return element != nullptr && element->scene == scene; };
    if (owned(m_transitionParameter))
        m_transitionParameter = nullptr;
    if (owned(m_reopenOpener))
        m_reopenOpener = nullptr;
    for (MiniSceneStack* stack : {&m_lowerStack, &m_upperStack})
        for (EMiniSceneInfo* record : *stack)
            if (record != nullptr && owned(record->opener))
                record->opener = nullptr;
}

// ---- transition ----

void HoSceneStack::gotoScene(HoScene* target, ESceneElement* opener)
{
    if (!gotoSceneReady)
        return;
    gotoSceneReady = false;
    // The guard is already down here because closing the mini scenes runs their script handlers,
    // and one of those may ask for another scene.
    closeAllMiniScenes();
    // Asking again for the scene already pending starts nothing new. A null target with nothing
    // pending does go on, and switchScenes then looks up the configured startup scene.
    if (m_pendingScene == nullptr || m_pendingScene != target) {
        m_pendingScene = target;
        m_transitionParameter = opener;
        if (HoScene* current = m_content.getCurrentScene()) {
            m_transitionStep = 0;
            // With 50 steps and a brightness of 0.4, the fade below starts at step 30, so its next
            // step gives 1 - 31/50 = 0.38 instead of jumping back to nearly full brightness.
            m_transitionTotal = closeSteps(current);
            // A fade already running continues from its present brightness.
            if (m_fadeAlpha != 1.0f)
                m_transitionStep = static_cast<int32_t>(static_cast<float>(m_transitionTotal) -
                                                        static_cast<float>(m_transitionTotal) * m_fadeAlpha);
            current->onLeaving();
            m_content.stopStripScroll();
            m_content.waitForSceneLoader();
            // A scene left while it was still fading in gets one last step: the next update
            // reaches the total and ends the fade-out. The state has to be read before it is
            // changed to leaving.
            if (m_content.getState() == HoContent::kStateEntering)
                m_transitionStep = m_transitionTotal - 1;
            m_content.setState(HoContent::kStateLeaving);
        } else {
            // With no current scene there is nothing to fade out, so the next update goes straight
            // to the switch.
            m_content.setState(HoContent::kStateSwitching);
        }
        // Requested at the start of the fade-out. switchScenes asks again after the switch unless
        // a cross-fade has already settled the music.
        m_content.requestSceneMusic(m_pendingScene);
        m_content.addBusy();
    }
    gotoSceneReady = true;
}

void HoSceneStack::updateTransition()
{
    // A blocked content freezes the transition whole: step, brightness, holds and camera zoom stay
    // as they are until it is released.
    if (m_content.isBlocked())
        return;
    HoScene* holdScene = transitionScene();
    // The content fade has its own counter and returns before the scene phases, so the two never
    // run in the same step. Without a transition scene this branch changes neither brightness nor
    // state.
    if (m_content.getState() == HoContent::kStateContentFade) {
        if (holdScene != nullptr) {
            // A counter that has run out marks the first step of a fade. The time is read just
            // then, so a change of the variable during the fade waits for the next one.
            if (fadeHoldCounter <= 0) {
                fadeHoldTotal = static_cast<int32_t>(sceneNumber(holdScene, "#transition_scene_time", 0.0f) * 100.0f);
                fadeHoldCounter = fadeHoldTotal;
            }
            if (fadeHoldTotal <= 0) {
                // No hold time: the fade ends at once instead of dividing by
                // zero and never reaching 0.
                m_fadeAlpha = 0.0f;
                fadeHoldCounter = 0;
                m_content.setState(HoContent::kStateIdle);
            } else if (m_fadeAlpha > 0.0f) {
                // The brightness is taken before the counter drops: with a total of 50 the first
                // step gives 50/50 and the second 49/50.
                m_fadeAlpha = static_cast<float>(fadeHoldCounter) / static_cast<float>(fadeHoldTotal);
                --fadeHoldCounter;
                if (fadeHoldCounter <= 0)
                    m_content.setState(HoContent::kStateIdle);
            }
        }
        return;
    }

    // The three phases run in this order within one step: a fade-out that
    // ends switches in the next step, a switch starts the fade-in at once.
    if (m_content.getState() == HoContent::kStateSwitching)
        switchScenes();

    if (m_content.getState() == HoContent::kStateLeaving) {
        HoScene* current = m_content.getCurrentScene();
        // Kept in a local because the leave events further down run in between and both uses must
        // agree.
        const bool crossFade = isCrossFading();
        // Preparation for a cross-fade, done once on its first step: the zoom scenes of the scene
        // to come are loaded, then its own function is called.
        if (m_transitionStep == 0 && crossFade) {
            HoScene* fadeTo = current->fadeToScene;
            if (m_content.isLazyLoading() && !m_content.isSingleScene()) {
                for (ESceneElement* element : fadeTo->elements)
                    if (element != nullptr && element->zoomScene != nullptr &&
                        !isMarkedForUnloading(element->zoomScene))
                        element->zoomScene->loadFamily();
            }
            if (fadeTo->scriptContext != nullptr) {
                // A name the string table does not hold means no script can have defined the
                // function, and the call is skipped.
                if (const char* key = gameStringTable().findInterned("e_fun_fade_to_scene"))
                    if (HoScriptFunction* function = fadeTo->scriptContext->functions().findByName(key))
                        function->call(true, nullptr);
            }
            // A music change requested by now is kept: the mark makes switchScenes leave out its
            // own request.
            if (m_content.isMusicChangeRequested())
                musicAlreadyChosen = true;
        }
        ++m_transitionStep;
        // With 50 steps the brightness falls by 0.02 a step to 0.02 at step 49; step 50 ends the
        // fade in the other branch.
        if (m_transitionStep < m_transitionTotal) {
            m_fadeAlpha = 1.0f - static_cast<float>(m_transitionStep) / static_cast<float>(m_transitionTotal);
        } else {
            if (HoScene* hud = m_content.hudInPlay())
                hud->onLeave();
            if (current != nullptr)
                current->onLeave();
            // Closing with 0 steps fires both close events now, while the old scene is still
            // current. These events can change the stacks, so the index is tested again each time.
            // The records themselves are deleted later by updateMiniScenes.
            for (int32_t i = m_upperStack.count() - 1; i >= 0; --i)
                if (i < m_upperStack.count() && m_upperStack[i] != nullptr && m_upperStack[i]->scene != nullptr)
                    closeMiniScene(m_upperStack[i]->scene, 0);
            for (int32_t i = m_lowerStack.count() - 1; i >= 0; --i)
                if (i < m_lowerStack.count() && m_lowerStack[i] != nullptr && m_lowerStack[i]->scene != nullptr)
                    closeMiniScene(m_lowerStack[i]->scene, 0);
            // A cross-fade keeps its last brightness, so the screen does not turn black before the
            // new scene is shown at full brightness by its single entering step.
            if (!crossFade)
                m_fadeAlpha = 0.0f;
            m_content.setState(HoContent::kStateSwitching);
        }
    }

    if (m_content.getState() == HoContent::kStateEntering) {
        ++m_transitionStep;
        // switchScenes gives a cross-fade a total of 1, so its first step here is also its last.
        if (m_transitionStep < m_transitionTotal) {
            m_fadeAlpha = static_cast<float>(m_transitionStep) / static_cast<float>(m_transitionTotal);
        } else {
            m_fadeAlpha = 1.0f;
            HoScene* current = m_content.getCurrentScene();
            if (current != nullptr)
                current->onEntered();
            HoScene* zone = m_reopenZone;
            // The zone has to belong to the scene just entered. Otherwise both pointers are kept,
            // and a later return to its parent can still open it.
            if (zone != nullptr && zone->isZoomZone && zone->parent != nullptr && zone->parent == current) {
                ESceneElement* opener = m_reopenOpener;
                // Cleared before the setting is read and the zone opened, so the zone is opened
                // once and a refusal by the configuration forgets it as well.
                m_reopenZone = nullptr;
                m_reopenOpener = nullptr;
                HoConfiguration* config = gameConfigOf(m_content);
                // Reopening is the default, both without a configuration and without the key.
                if (config == nullptr || config->getInteger("scenes.zoom_zones.reopen", 1) == 1)
                    openMiniScene(zone, opener, false);
            }
            m_content.setState(HoContent::kStateIdle);
        }
    }

    // Comes after the phases so that the zoom uses this step's brightness. On the last step of a
    // fade-out the state is already switching, and the camera keeps the zoom of the step before.
    updateTransitionZoom();
}

// The switch of a transition: the old scene goes, the pending scene becomes
// the current one, its family is loaded (lazily loaded contents) and locks its
// resources, and its fade-in starts.
void HoSceneStack::switchScenes()
{
    m_content.releaseAnimationsAndParticles();
    // Read now because the pending scene is cleared below, while the length of the fade-in at the
    // end still depends on the answer.
    const bool crossFade = isCrossFading();
    HoScene* holdScene = transitionScene();
    if (!crossFade && m_pendingScene != nullptr && holdScene != nullptr) {
        // The state stays at switching during the hold, so each update comes back here. A time of
        // 0.5 sets 50 on the first call, the next 50 calls count down, and the one after them
        // switches.
        if (switchHoldCounter == -1) {
            switchHoldCounter =
                static_cast<int32_t>(sceneNumber(holdScene, "#transition_scene_time", 0.0f) * 100.0f);
            return;
        }
        if (switchHoldCounter > 0) {
            --switchHoldCounter;
            return;
        }
        switchHoldCounter = -1;
    } else if (holdScene == nullptr) {
        // A transition scene taken away during its hold ends the hold, and the counter is ready
        // for the next transition.
        switchHoldCounter = -1;
    }

    // Without a target the scene named by "startup" is used. If that cannot be found either, the
    // pending scene stays null, and the steps below allow for a current scene of null.
    if (m_pendingScene == nullptr) {
        HoConfiguration* config = gameConfigOf(m_content);
        const char* startup = config != nullptr ? config->getString("startup", nullptr) : nullptr;
        const char* name = startup != nullptr ? gameStringTable().findInterned(startup) : nullptr;
        m_pendingScene = name != nullptr ? m_content.findScene(name) : nullptr;
    }

    // The loader has to be finished and its thread gone before resources are unlocked, loaded and
    // locked below. The engine's pointer is cleared at once because the thread object no longer
    // exists.
    m_content.waitForSceneLoader();
    if (m_content.core() != nullptr) {
        delete m_content.core()->getLoaderThread(); // waits for the loader's routine to end
        m_content.core()->setLoaderThread(nullptr);
    }

    // The system scene keeps its resources and just has its videos paused; other scenes release
    // theirs.
    if (HoScene* old = m_content.getCurrentScene()) {
        if (old->isSystem)
            old->pauseVideos();
        else
            old->unlockResources();
    }
    m_content.setCurrentScene(m_pendingScene);
    // From here on isCrossFading answers false, until another gotoScene sets a target.
    m_pendingScene = nullptr;
    HoScene* current = m_content.getCurrentScene();

    // Entering a gameplay scene saves the progress. A content found among the engine's generated
    // ones skips its own profile, but the list of profiles is saved in both cases.
    if (current != nullptr && current->isGameplay && m_content.getActiveScene() != nullptr) {
        HoEngine* core = m_content.core();
        const bool generated = core != nullptr && core->generatedContents().findByName(m_content.name()) != nullptr;
        if (!generated)
            m_content.saveProfile(true);
        m_content.saveProfilesList();
    }

    // Resources already locked mean the scene is ready, so neither its family nor the marks for
    // unloading are looked at.
    if (current != nullptr && !current->isSystem && !current->resourcesLocked)
        loadFamiliesOnSwitch(current);

    if (current != nullptr) {
        current->resumeVideos();
        current->frameCounter = 0;
    }
    m_content.resetInventorySlide();
    // The HUD gets its enter event before the scene does, in the same order as the leave events at
    // the end of the fade-out.
    if (HoScene* hud = m_content.hudInPlay())
        hud->onEnter();
    if (current != nullptr)
        current->onEnter();
    if (!musicAlreadyChosen)
        m_content.requestSceneMusic(current);
    // Cleared on every switch, so the mark cannot silence the music of a later one.
    musicAlreadyChosen = false;

    if (m_content.core() != nullptr) {
        // The frame time and the accumulator start afresh, so that the time spent loading is not
        // made up afterwards by a burst of logic steps.
        if (HoContent* running = m_content.core()->getCurrentContent())
            running->setRunOneStep(true);
        if (HoGameShell* game = m_content.core()->getGame()) {
            if (KWindow* window = game->window())
                window->resetFrameTime();
            game->resetAccumulator();
        }
    }

    m_content.setState(HoContent::kStateEntering);
    // updateTransition tests for entering right after this call, so the first step of the fade-in
    // belongs to the same update.
    m_transitionStep = 0;
    m_transitionTotal = crossFade ? 1 : openSteps(current);
}

// Expects a scene that is not null. Families are swapped for gameplay locations outside cutscenes
// in lazily loaded contents; for other scenes just the lock and the zoom scenes at the end apply.
void HoSceneStack::loadFamiliesOnSwitch(HoScene* scene)
{
    if (m_content.isLazyLoading() && scene->isLocation && scene->isGameplay && !scene->isCutscene) {
        if (!m_content.isSingleScene()) {
            // The helper pairs a scene's name with the name of a scene to unload when it is
            // entered; several entries may share a key. The lock is held while its values are
            // walked.
            if (HoConfiguration* helper = m_content.unloadHelper()) {
                std::lock_guard<std::recursive_mutex> hold(configurationLock());
                for (HoConfigurationValue* entry : helper->values()) {
                    if (entry == nullptr || entry->key() != scene->name)
                        continue;
                    const char* otherName = gameStringTable().findInterned(entry->getText());
                    HoScene* other = otherName != nullptr ? m_content.findScene(otherName) : nullptr;
                    // A family that is not loaded needs no unloading, and a name without a scene
                    // is passed over.
                    if (other != nullptr && other->isFamilyLoaded)
                        m_unloadMarks.addUnique(other);
                }
            }
        }
        scene->loadFamily();
        HoScene* root = scene->getRootScene();
        for (int32_t i = 0; i < m_content.sceneCount(); ++i) {
            HoScene* other = m_content.sceneAt(i);
            // Scenes with the same root belong to the family just loaded and must be left alone,
            // or the scene being entered would lose what it needs.
            if (other == nullptr || !other->isFamilyMember || other->getRootScene() == root)
                continue;
            // In single scene mode every other loaded family goes. Otherwise the marked ones go,
            // the ones to keep are loaded, and the rest stay as they are; a mark wins over a wish
            // to keep.
            if (isMarkedForUnloading(other) || m_content.isSingleScene()) {
                if (other->isFamilyLoaded)
                    other->unloadFamily();
            } else if (isKeptLoaded(other)) {
                other->loadFamily();
            }
        }
    }
    // A scene with keepResourcesLocked set is not locked again here, unless it is the system
    // scene.
    if (!(scene->keepResourcesLocked && !scene->isSystem))
        scene->lockResources();
    if (m_content.isLazyLoading() && !m_content.isSingleScene())
        for (ESceneElement* element : scene->elements)
            if (element != nullptr && element->zoomScene != nullptr)
                element->zoomScene->loadFamily();
}

// While a scene is left for the element that asked for it, its camera zooms
// toward that element as the scene fades out.
void HoSceneStack::updateTransitionZoom()
{
    HoScene* current = m_content.getCurrentScene();
    ESceneElement* target = m_transitionParameter;
    // Without an element that asked for the change there is nothing to zoom toward, and the shake
    // at the end is left out too.
    if (m_content.getState() != HoContent::kStateLeaving || current == nullptr || target == nullptr)
        return;
    HoConfiguration* config = gameConfigOf(m_content);
    float zoom = config != nullptr ? config->getNumber("scenes.transition.camera_zoom", 2.0f) : 2.0f;
    // The kind of scene being entered may replace the general zoom, but just with a value above 0;
    // a missing or lower one leaves the general setting. isHo is tested first and wins over
    // isMiniGame.
    if (config != nullptr && m_pendingScene != nullptr) {
        const char* key = nullptr;
        if (m_pendingScene->isHo)
            key = "scenes.transition_ho.camera_zoom";
        else if (m_pendingScene->isMiniGame)
            key = "scenes.transition_mg.camera_zoom";
        if (key != nullptr) {
            HoConfigurationValue* value = config->findValue(key);
            if (value != nullptr && value->number() > 0.0f)
                zoom = value->number();
        }
    }
    HoSceneCamera* camera = cameraOf(current);
    if (zoom > 0.0f && camera != nullptr) {
        const ScreenMetrics& m = screenMetrics;
        const float a = m_fadeAlpha;
        const float ex = elementNumber(target, &ESceneElement::cx);
        const float ey = elementNumber(target, &ESceneElement::cy);
        // The zoom is 1 at full brightness and grows to its target as the scene darkens: with a
        // target of 2 and a brightness of 0.25 it is 1.75.
        const float u = (1.0f - zoom) * a + zoom;
        // The centre moves on the same scale, from the screen's centre at brightness 1 to the
        // element at brightness 0.
        float x = (m.offsetX + m.centreX - ex) * a + ex;
        float y = (m.offsetY + m.centreY - ey) * a + ey;
        // The limits widen with the zoom. With a width of 1000, a centre of 500 and no offset, a
        // zoom of 1 pins x to 500, while 1.75 allows 125 to 875. An element near the edge is thus
        // approached no further than the zoom permits.
        x = std::min(x, m.offsetX * u + m.centreX * u);
        x = std::max(x, m.screenWidth - m.centreX * u + m.offsetX * u);
        y = std::min(y, m.centreY * u + m.offsetY);
        y = std::max(y, m.screenHeight - m.centreY * u + m.offsetY);
        camera->setZoom(u, x, y);
    }
    HoCameraBounce bounce;
    // Independent of the zoom, so a setting of 0 or less still shakes the camera. An element can
    // opt out by a "block_bounce" other than 0.
    if (camera != nullptr && m_content.readCameraBounce(bounce) && customNumber(target, "block_bounce") == 0.0f)
        camera->updateShake(m_fadeAlpha, bounce);
}

// ---- mini scenes ----

void HoSceneStack::openMiniScene(HoScene* scene, ESceneElement* opener, bool transparent)
{
    // Mini scenes are refused while the current scene fades out, since the end of that fade closes
    // them all.
    if (scene == nullptr || m_content.getState() == HoContent::kStateLeaving)
        return;
    // Inventory scenes work as a toggle and exclude one another: each open one is closed, and if
    // the requested scene was among them the call ends there.
    if (scene->isInventory) {
        bool wasOpen = false;
        for (MiniSceneStack* stack : {&m_lowerStack, &m_upperStack})
            for (int32_t i = 0; i < stack->count(); ++i) {
                EMiniSceneInfo* record = (*stack)[i];
                if (record == nullptr || record->scene == nullptr || !record->scene->isInventory)
                    continue;
                if (record->scene == scene)
                    wasOpen = true;
                closeMiniScene(record->scene, -1);
            }
        if (wasOpen)
            return;
    }

    // A layer that rounds to less than 2 selects the lower stack, 2 or more the upper. A missing
    // layer, or one that is not a number, reads 0.
    const EValue* layer = scene->bound.layer;
    MiniSceneStack& stack = roundToInt(layer != nullptr ? layer->numberOr(0.0f) : 0.0f) < 2 ? m_lowerStack
                                                                                                : m_upperStack;
    const int32_t index = recordIndex(stack, scene);
    // A scene already in the stack gets no second record: it moves to the top, and its opening or
    // closing goes on unchanged.
    if (index >= 0) {
        if (stack.count() >= 2) {
            EMiniSceneInfo* record = stack.removeAt(index);
            stack.append(record);
        }
        return;
    }

    // The bounce is read anew at each opening and shared by all zoom zones, so one opening affects
    // those already open. Without a configuration the values from before stay.
    if (HoConfiguration* config = gameConfigOf(m_content)) {
        m_zoomZoneBounce = config->getInteger("scenes.zoom_zones.bounce", 0) == 1;
        static const char* const kKeys[5] = {"scenes.zoom_zones.bounce.t1", "scenes.zoom_zones.bounce.t2",
                                             "scenes.zoom_zones.bounce.t3", "scenes.zoom_zones.bounce.t4",
                                             "scenes.zoom_zones.bounce.t5"};
        // Factors of progress to the powers 1 to 5. These sum to 1, so miniSceneZoom ends at full
        // size.
        static const float kDefaults[5] = {-0.3f, 5.1f, -5.0f, 2.5475f, -1.3475f};
        for (int i = 0; i < 5; ++i)
            m_zoomZoneBounceT[i] = config->getNumber(kKeys[i], kDefaults[i]);
    }

    auto* record = new EMiniSceneInfo();
    record->scene = scene;
    record->opener = opener;
    record->state = EMiniSceneInfo::kOpening;
    record->step = 0;
    record->total = openSteps(scene);
    record->progress = 0.0f;
    record->alpha = 0.0f;
    record->transparent = transparent;
    // The open event runs before the record is in its stack, so closeMiniScene and the queries do
    // not find the scene during it.
    scene->onOpen();
    stack.append(record);
    m_content.addBusy();
}

void HoSceneStack::closeMiniScene(HoScene* scene, int32_t ticks)
{
    // Null closes the topmost mini scene: the last of the upper stack, or of the lower one when
    // the upper is empty.
    if (scene == nullptr) {
        EMiniSceneInfo* top = m_upperStack.count() > 0 ? m_upperStack[m_upperStack.count() - 1]
                              : m_lowerStack.count() > 0 ? m_lowerStack[m_lowerStack.count() - 1]
                                                         : nullptr;
        if (top == nullptr || top->scene == nullptr)
            return;
        scene = top->scene;
    }
    int32_t index = recordIndex(m_upperStack, scene);
    EMiniSceneInfo* record = index >= 0 ? m_upperStack[index] : nullptr;
    if (record == nullptr) {
        index = recordIndex(m_lowerStack, scene);
        record = index >= 0 ? m_lowerStack[index] : nullptr;
    }
    if (record != nullptr) {
        record->step = 0;
        record->state = EMiniSceneInfo::kClosing;
        // A negative count takes the scene's own close time, 0 closes at once and a positive count
        // is used as it is.
        record->total = ticks < 0 ? closeSteps(scene) : ticks;
        scene->onClose();
        // With a total of 0 the record's next step skips the point where the closed event is
        // fired, so it is fired here. The record itself stays in the stack until that step.
        if (ticks == 0)
            scene->onClosed();
    }
    m_content.addBusy();
}

void HoSceneStack::closeAllMiniScenes()
{
    for (MiniSceneStack* stack : {&m_lowerStack, &m_upperStack}) {
        // From the top down, with the index tested again because the events and handlers run here
        // can shorten the stack.
        for (int32_t i = stack->count() - 1; i >= 0; --i) {
            if (i >= stack->count())
                continue;
            EMiniSceneInfo* record = (*stack)[i];
            HoScene* scene = record != nullptr ? record->scene : nullptr;
            // Skips entries without a scene and scenes that refuse automatic closing by a nonzero
            // "#e_block_autoclose". The end of the fade-out in updateTransition does not ask for
            // that variable and closes those too.
            if (scene == nullptr || isNonZeroNumber(sceneValue(scene, "#e_block_autoclose")))
                continue;
            closeMiniScene(scene, -1);
            // The scene's script runs once now, so that its "close" handlers
            // see the event before the scene stops being ticked.
            HoScriptContext* context = scene->scriptContext;
            if (context == nullptr)
                continue;
            context->tickTimedClosures();
            context->tickSignals();
            context->resumeSignalWaits();
            {
                // The scope covers the handlers alone and ends with its block, before the signals
                // of this extra tick are ended.
                HoScriptHost::DispatchScope scan(*context->host(), HoScriptHost::DispatchScope::PointerScan);
                context->evaluateHandlers();
            }
            context->endTickSignals();
        }
    }
}

void HoSceneStack::updateMiniScenes()
{
    // Indexes, not iterators: the events fired here run continuations that
    // may open or close mini scenes.
    for (int32_t i = 0; i < m_lowerStack.count(); ++i)
        if (m_lowerStack[i] != nullptr)
            updateMiniScene(m_lowerStack[i]);
    for (int32_t i = 0; i < m_upperStack.count(); ++i)
        if (m_upperStack[i] != nullptr)
            updateMiniScene(m_upperStack[i]);
    // Deletion waits until both stacks are done, so a record stays valid for the whole of its own
    // update even when its events close it or others.
    deleteFinished(m_upperStack);
    deleteFinished(m_lowerStack);
}

void HoSceneStack::updateMiniScene(EMiniSceneInfo* record)
{
    HoScene* scene = record != nullptr ? record->scene : nullptr;
    if (scene == nullptr)
        return;
    ESceneElement* opener = record->opener;
    // Worked out before the step is advanced, so it uses the zoom the scene's camera was given in
    // the previous update.
    const KVector2 origin = miniSceneOrigin(scene, opener);
    if (!advanceMiniSceneRecord(record, scene))
        return;
    const float progress = record->progress;
    HoConfiguration* config = gameConfigOf(m_content);

    // All open mini scenes share the current scene's camera, so the bottom record alone moves it.
    if (opener != nullptr && isBottomRecord(record))
        zoomCurrentSceneToward(scene, origin, progress, config);

    // The scene's own variable wins over the configuration, and 0 is the last resort. With a floor
    // of 0.25 and a progress of 0.5 the alpha is 0.625.
    const float alphaFloor = sceneNumber(scene, "#zoom_alpha", zoomZoneSetting(config, "scenes.zoom_zones.zoom_alpha", 0.0f));
    record->alpha = (1.0f - alphaFloor) * progress + alphaFloor;

    HoSceneCamera* camera = cameraOf(scene);
    if (camera == nullptr)
        return;
    const float zoom = miniSceneZoom(scene, camera->zoom(), progress, config);
    const KVector2 centre = miniSceneViewCentre(
        scene, opener, origin, zoom, progress, config, KVector2(camera->zoomCentreX(), camera->zoomCentreY()));
    camera->setZoom(zoom, centre.x, centre.y);
}

KVector2 HoSceneStack::miniSceneOrigin(HoScene* scene, ESceneElement* opener) const
{
    const ScreenMetrics& m = screenMetrics;
    HoInventoryItem* item = scene->isInventory ? m_content.findInventoryItem(scene->name) : nullptr;
    // The top-left corner of the item's picture box on the strip (the
    // scripts' "x" and "y" are the slot's centre).
    if (item != nullptr)
        return KVector2(item->x, item->y);
    // The correction vanishes at a zoom of 1, where x is simply the opener's centre.
    if (opener != nullptr)
        return KVector2(opener->cx.numberOr(0.0f) + m.offsetX - zoomOf(scene) * m.offsetX,
                              opener->cy.numberOr(0.0f));
    return KVector2((1.0f - zoomOf(scene)) * m.offsetX + m.centreX + m.offsetX, m.offsetY + m.centreY);
}

bool HoSceneStack::isBottomRecord(const EMiniSceneInfo* record) const
{
    // A record in neither stack counts as the bottom one too; the stacks'
    // own update never passes one.
    return (m_lowerStack.count() > 0 && m_lowerStack[0] == record) ||
           (m_lowerStack.indexOf(const_cast<EMiniSceneInfo*>(record)) < 0 &&
            m_upperStack.indexOf(const_cast<EMiniSceneInfo*>(record)) < 0);
}

// The scene passed in is the mini scene, which supplies the settings; the camera moved is the
// current scene's. At progress 0 the zoom is 1 again, so the last closing step restores the
// scene's size.
void HoSceneStack::zoomCurrentSceneToward(HoScene* scene, KVector2 origin, float progress,
                                          HoConfiguration* config)
{
    HoScene* current = m_content.getCurrentScene();
    HoSceneCamera* camera = current != nullptr ? cameraOf(current) : nullptr;
    if (camera == nullptr)
        return;
    const ScreenMetrics& m = screenMetrics;
    const float scale =
        sceneNumber(scene, "#e_zz_camera_scale", zoomZoneSetting(config, "scenes.zoom_zones.camera_scale", 1.0f));
    // A scale of 1.2 gives 1.1 at progress 0.5. The default of 1 leaves the size alone.
    const float zoom = (scale - 1.0f) * progress + 1.0f;
    const float reach =
        sceneNumber(scene, "#e_zz_camera_zoom", zoomZoneSetting(config, "scenes.zoom_zones.camera_zoom", 1.0f));
    float x = camera->zoomCentreX();
    float y = camera->zoomCentreY();
    // The reach is the share of the way from the screen's centre to the origin covered at full
    // progress: 1 arrives there, 0.5 stops half way. At 0 or below the camera's centre is left as
    // it is.
    if (reach > 0.0f) {
        x = (m.centreX + m.offsetX) + (origin.x - m.centreX - m.offsetX) * reach * progress;
        y = m.centreY + (origin.y - m.centreY) * reach * progress;
    }
    camera->setZoom(zoom, x, y);
}

float HoSceneStack::miniSceneZoom(HoScene* scene, float zoom, float progress, HoConfiguration* config) const
{
    const float scale =
        sceneNumber(scene, "#zoom_scale", zoomZoneSetting(config, "scenes.zoom_zones.zoom_scale", 0.75f));
    // A missing variable counts as enabled; a number other than 1 hands back the camera's present
    // zoom unchanged.
    const EValue* enabled = sceneValue(scene, "#e_zz_zoom_enabled");
    if (isNumber(enabled) && static_cast<int32_t>(enabled->payload.number) != 1)
        return zoom;
    // The plain case is linear: with a scale of 0.75 the zoom is 0.875 at progress 0.5 and 1 when
    // open.
    if (!(m_zoomZoneBounce && scene->isZoomZone))
        return (1.0f - scale) * progress + scale;
    const float* t = m_zoomZoneBounceT;
    const float p = progress;
    const float p2 = p * p;
    const float p3 = p2 * p;
    const float p4 = p3 * p;
    const float p5 = p4 * p;
    // There is no constant term, so the zone grows from nothing and the scale is ignored. With the
    // default factors the zoom is about 0.617 at progress 0.5 and about 1.066 at 0.8, an overshoot
    // that settles back to 1.
    const float bounced = t[4] * p5 + t[3] * p4 + t[2] * p3 + t[1] * p2 + t[0] * p;
    // Coefficients that sum to 1 end at 1 in single precision too, so a
    // fully open zone is drawn unscaled.
    if (p >= 1.0f && std::fabs(bounced - 1.0f) < 1e-5f)
        return 1.0f;
    return bounced;
}

KVector2 HoSceneStack::miniSceneViewCentre(HoScene* scene, ESceneElement* opener, KVector2 origin,
                                                 float zoom, float progress, HoConfiguration* config,
                                                 KVector2 unmoved) const
{
    const ScreenMetrics& m = screenMetrics;
    // The scene's own mode wins over the configuration's, and 0 is used without either.
    const EValue* modeValue = sceneValue(scene, "#scene_transition");
    const int32_t mode = isNumber(modeValue)
                             ? static_cast<int32_t>(modeValue->payload.number)
                             : (config != nullptr ? config->getInteger("scenes.zoom_zones.transition", 0) : 0);
    // Starts from the camera's present centre, which therefore stands for an unknown mode, for
    // mode 3 without an opener, and vertically for mode 4 in portrait.
    KVector2 centre = unmoved;
    switch (mode) {
    case 0:
        centre.x = (1.0f - zoom) * m.offsetX + m.centreX;
        centre.y = m.offsetY + m.centreY;
        break;
    case 1:
        centre.x = slideTowardCentreX(origin.x, progress);
        centre.y = slideTowardCentreY(origin.y, progress);
        break;
    case 2:
        // This mode ignores progress: the view sits at the mirrored origin from the first step,
        // shifted by the opener's own offsets, which read 0 without an opener.
        centre.x = 2.0f * m.offsetX + m.screenWidth - origin.x - customNumber(opener, "scene_offset_x");
        centre.y = m.screenHeight - origin.y - customNumber(opener, "scene_offset_y");
        break;
    case 3:
        if (opener != nullptr)
            centre = windowZoneCentre(scene, origin, progress, config);
        break;
    case 4: {
        centre.x = slideTowardCentreX(origin.x, progress);
        const HoGameShell* game = m_content.core() != nullptr ? m_content.core()->getGame() : nullptr;
        // Without a game the screen counts as landscape, so the vertical slide applies as well.
        if (game == nullptr || !game->getInfo().portraitMode)
            centre.y = slideTowardCentreY(origin.y, progress);
        break;
    }
    default:
        break;
    }
    return centre;
}
