// Loading, set-up, resource locking, lazily loaded families and unloading.

#include "Scenes/HoScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Scenes/HoScenePlayer.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptVariable.h"

namespace {

// Shifts plain numbers; a value of another type is left untouched.
void addTo(EValue& value, float amount)
{
    if (value.isNumber())
        value.setNumber(value.payload.number + amount);
}

} // namespace

// ---- load ----

void HoScene::load()
{
    loadSceneFile(internName(folder.c_str()), localName != nullptr ? localName : internName(""));
    // Taken before a second file is merged in. The shifting loops below rely on the scene's own
    // entries filling the indices under these counts, with merged ones after them.
    const int32_t ownElements = elements.count();
    const int32_t ownTracks = tracks.count();
    bool merged = false;
    // A zoom zone without its own BACKDROP borrows the frame of a shared scene, chosen by the size
    // of its BACKGROUND.
    if (isZoomZone && findLoadedElement(internName("BACKDROP")) == nullptr) {
        ESceneElement* background = findLoadedElement(internName("BACKGROUND"));
        if (background != nullptr && m_player != nullptr) {
            char zoomName[64];
            // A background of 640 by 480 looks for the scene zz_640_480. If there is none, the
            // zone stays as loaded.
            std::snprintf(zoomName, sizeof zoomName, "zz_%d_%d", roundToInt(background->baseWidth),
                          roundToInt(background->baseHeight));
            HoScene* zoom = m_player->findScene(internName(zoomName));
            if (zoom != nullptr && zoom != this) {
                // The shared scene's elements and script are loaded into this scene and its own
                // script context, so the zone gets its own copy of them.
                loadSceneFile(internName(zoom->folder.c_str()), zoom->localName);
                if (scriptContext != nullptr) {
                    std::string path = zoom->folder + "/" + zoomName + ".script";
                    scriptContext->loadScriptFile(path.c_str(), scriptContext->rootList(), zoomName);
                }
                merged = true;
            }
        }
    }
    // Done once both files are in, so that parents can be found across them. The shift below tests
    // for a missing parent and depends on this.
    resolveParents();
    buildUpdateOrder();
    if (merged) {
        ESceneElement* root = findLoadedElement(internName("BACKGROUND_ROOT"));
        if (root != nullptr) {
            const float dx = root->x.numberOr(0.0f);
            const float dy = root->y.numberOr(0.0f);
            const float dz = root->z.numberOr(0.0f);
            for (int32_t i = 0; i < ownElements; ++i) {
                ESceneElement* element = elements[i];
                // A child follows its parent in x and y, so only elements without a parent are
                // moved, but z is added to all. With the root at 100, 50 and z 10, a parentless
                // element at 5, 5, 1 goes to 105, 55, 11, and a child at 20, 0, 2 to 20, 0, 12.
                if (element->parent == nullptr) {
                    addTo(element->x, dx);
                    addTo(element->y, dy);
                }
                addTo(element->z, dz);
            }
            // Key values have to move by the same rule as the elements, or a running track would
            // put its element back at the unshifted place. Tracks of other properties get offset 0
            // and keep their keys.
            for (int32_t i = 0; i < ownTracks; ++i) {
                ESceneElementProperty* track = tracks[i];
                const ETrackTarget member = track->targetMember();
                const bool rootElement = track->element() != nullptr && track->element()->parent == nullptr;
                float offset = 0.0f;
                if (member == &ESceneElement::z)
                    offset = dz;
                else if (rootElement && member == &ESceneElement::x)
                    offset = dx;
                else if (rootElement && member == &ESceneElement::y)
                    offset = dy;
                float* values = track->keyValues();
                for (int32_t k = 0; k < track->keyCount(); ++k)
                    values[k] += offset;
            }
        }
    }
}

// ---- set-up ----

void HoScene::pairCropAndMaskGroups()
{
    for (ESceneGroup* group : groups) {
        if (group == nullptr || group->name == nullptr)
            continue;
        const bool crop = startsWith(group->name, "crop_");
        const bool mask = startsWith(group->name, "mask_");
        if (!crop && !mask)
            continue;
        // The partner element bears the group's full name, prefix included. Without such an
        // element the group stays an ordinary one.
        ESceneElement* paired = findLoadedElement(group->name);
        if (paired == nullptr)
            continue;
        // Masking needs something drawn to mask with; cropping does not ask for it.
        if (mask && paired->renderable == nullptr)
            continue;
        for (ESceneElement* member : group->members) {
            if (member == nullptr)
                continue;
            if (crop)
                member->cropBy(paired);
            else
                member->maskBy(paired);
        }
    }
}

// Variables taken with bind keep their value, those taken with reset start from a default at every
// set-up. An unknown name leaves a null pointer in bound, so users of these fields must test for
// it.
void HoScene::bindSceneVariables()
{
    auto bind = [this](const char* variableName) { return sceneVariable(variableName); };
    auto reset = [this](const char* variableName, float value) {
        EValue* slot = sceneVariable(variableName);
        if (slot != nullptr)
            slot->setNumber(value);
        return slot;
    };
    // The fade is 1 unless the game configuration sets scenes.background_fade.
    float backgroundFade = 1.0f;
    if (m_scriptHost != nullptr && m_scriptHost->gameConfiguration() != nullptr)
        backgroundFade = m_scriptHost->gameConfiguration()->getNumber("scenes.background_fade", 1.0f);
    bound.zoomScale = bind("#zoom_scale");
    bound.zoomAlpha = bind("#zoom_alpha");
    bound.inventoryHoWidth = bind("#e_inventory_ho_w");
    bound.noInventory = reset("#no_inventory", 0.0f);
    bound.noPointer = reset("#no_pointer", 0.0f);
    bound.noHud = reset("#no_hud", 0.0f);
    bound.layer = reset("#layer", 0.0f);
    bound.openTime = reset("#open_time", 0.5f);
    bound.closeTime = reset("#close_time", 0.5f);
    bound.backgroundFade = reset("#background_fade", backgroundFade);
    bound.nonBlocking = reset("#non_blocking", 0.0f);
    bound.backgroundMusic = bind("#background_music");
    bound.backgroundMusicRandomSeek = bind("#background_music_random_seek");
}

void HoScene::setup()
{
    // Pointers from an earlier set-up are dropped before anything can read them.
    bound = BoundVariables();
    if (scriptContext != nullptr)
        m_scriptHost = scriptContext->host();
    // Stays true through the first tick and track update, so code called from there can tell
    // set-up from normal running.
    setupRunning = true;
    panDrag = PanDrag();
    camera = std::make_unique<HoSceneCamera>(this);
    camera->bind();
    mainGroupValue.setObject(&rootGroup, vtGroup);
    for (ESceneElement* element : elements)
        if (element != nullptr)
            element->setup();
    pairCropAndMaskGroups();
    bindSceneVariables();
    // The first step runs with the variables already bound and at their defaults. Task scripts are
    // generated after it, once the tracks have placed the elements.
    tick();
    updateAllTracks();
    for (ESceneElement* element : elements)
        if (element != nullptr)
            element->generateTaskScripts();
    setupRunning = false;
    if (scriptContext != nullptr)
        punishmentFunction = scriptContext->getFunction("ho_punishment");
    setupDone = true;
    // The nearest isIho ancestor binds its pieces in this scene, which needs the elements to be
    // set up; scenes further up are not told.
    for (HoScene* up = parent; up != nullptr && up != this; up = up->parent) {
        if (up->isIho) {
            up->bindIhoPieces(this);
            break;
        }
    }
    // Made once: releaseContents leaves mainMenu alone, so a reload and second set-up keep the
    // same object.
    if (name != nullptr && std::strcmp(name, "main_menu") == 0 && !mainMenu)
        mainMenu = std::make_unique<HoSceneMainMenu>();
}

// ---- resources ----

void HoScene::forEachChildScene(const std::function<void(HoScene*)>& visit)
{
    if (m_player == nullptr)
        return;
    for (int32_t i = 0; i < m_player->sceneCount(); ++i) {
        HoScene* child = m_player->sceneAt(i);
        // Visits direct children that share their parent's locking. Those locked by their own
        // opening are left out, as are gameplay scenes that are not zoom zones. Deeper levels are
        // reached when the visitor calls a method that walks on.
        if (child != nullptr && child != this && child->parent == this && !child->isLockedOnOpen() &&
            (child->isZoomZone || !child->isGameplay))
            visit(child);
    }
}

// The pictures that this scene and the child scenes locked with it are about
// to load decode side by side first (a scene opens with a few large
// pictures); the elements' references then only upload them.
void HoScene::decodePicturesAhead()
{
    HoEngine* core = HoEngine::current();
    HoResourceManager* manager = core != nullptr ? core->getResourceManager() : nullptr;
    if (manager == nullptr)
        return;
    EArray<const char*> names;
    collectLockedPictures(names);
    manager->decodePicturesAhead(names);
}

void HoScene::collectLockedPictures(EArray<const char*>& names)
{
    for (ESceneElement* element : elements) {
        // Elements already locked hold their pictures, so their names are not collected again.
        if (element == nullptr || element->resourcesLocked || element->renderable == nullptr)
            continue;
        if (element->imageElement == nullptr)
            element->renderable->collectAssets(names);
        if (element->ownRenderable != nullptr)
            element->ownRenderable->collectAssets(names);
    }
    forEachChildScene([&names](HoScene* child) {
        // A locked child is skipped along with everything below it.
        if (!child->resourcesLocked)
            child->collectLockedPictures(names);
    });
}

void HoScene::lockResources()
{
    // The family comes first, since its contents are among the things to be locked.
    if (isFamilyMember && !isFamilyLoaded)
        loadFamily();
    EValue* fadeTo = sceneVariable("#e_fade_to_scene");
    if (fadeTo != nullptr && fadeTo->type == vtScene) {
        auto* target = static_cast<HoScene*>(fadeTo->payload.object);
        // A location that the scene fades to is locked along with it. It is remembered only if the
        // lock was made here, so that unlockResources does not release a scene that was already
        // locked.
        if (target != nullptr && target != this && target->isLocation && !target->resourcesLocked) {
            target->lockResources();
            fadeToScene = target;
        }
    }
    resourcesLocked = true;
    const bool pointerScene = m_player != nullptr && m_player->pointerScene == this;
    // Under run-time loading the elements are not locked in advance, except for the pointer
    // scene's. The decoding must come before the loop, as it skips locked elements.
    if (!runtimeLoadingOn() || pointerScene) {
        decodePicturesAhead();
        for (ESceneElement* element : elements)
            if (element != nullptr)
                element->lockResources();
    }
    // The sounds the scripts name (skipped by the script under run-time
    // loading, where "sound" loads them as it plays them).
    if (scriptContext != nullptr)
        HoScriptBlock::holdSounds(scriptContext->rootList(), scriptContext);
    forEachChildScene([](HoScene* child) { child->lockResources(); });
}

void HoScene::unlockResources()
{
    const bool runtime = runtimeLoadingOn();
    // With run-time loading, single elements may hold resources although the scene's own flag is
    // off, so the loop runs regardless and picks out the locked ones.
    if (resourcesLocked || runtime) {
        for (ESceneElement* element : elements)
            if (element != nullptr && (!runtime || element->resourcesLocked))
                element->unlockResources();
        resourcesLocked = false;
        if (scriptContext != nullptr)
            scriptContext->releaseSounds();
    }
    forEachChildScene([](HoScene* child) { child->unlockResources(); });
    // After a fade the target may be the current scene, and unlocking it would take the pictures
    // off the screen. It then stays locked and remembered.
    if (fadeToScene != nullptr && fadeToScene->resourcesLocked &&
        (m_player == nullptr || m_player->getCurrentScene() != fadeToScene)) {
        fadeToScene->unlockResources();
        fadeToScene = nullptr;
    }
}

void HoScene::lockOnOpen()
{
    if (isFamilyMember && !isFamilyLoaded)
        loadFamily();
    // The flag makes repeated openings lock once and tells unlockOnClose that there is a lock to
    // undo. A scene neither kept locked nor locked on open gets no lock here.
    if (keepResourcesLocked && !lockedByOpening) {
        lockResources();
        lockedByOpening = true;
    } else if (!keepResourcesLocked && isLockedOnOpen()) {
        lockResources();
    }
}

void HoScene::unlockOnClose()
{
    if (keepResourcesLocked) {
        if (lockedByOpening) {
            unlockResources();
            lockedByOpening = false;
        }
        return;
    }
    // Run-time loading is included because elements may have been locked while the scene was open,
    // even if opening it locked nothing.
    if (isLockedOnOpen() || runtimeLoadingOn())
        unlockResources();
}

// ---- families ----

void HoScene::loadFamily()
{
    if (m_player != nullptr)
        m_player->families().load(*this);
}

void HoScene::unloadFamily()
{
    if (m_player != nullptr)
        m_player->families().unload(*this);
}

// Lists and pointers that refer to elements and groups are emptied first, then their owners delete
// them. The pools are replaced last, when no element or group remains. The script context is left
// to unload.
void HoScene::releaseContents()
{
    ESceneGroup::releaseScene(this);
    releaseIdleMotions();
    linkList.clear();
    videosPaused.clear();
    useTargets.clear();
    usableNow.clear();
    panDrag = PanDrag();
    updateOrder.clear();
    tracks.clear();
    rootGroup.members.clear();
    groups.clear();
    mediaRecords.clear();
    bound = BoundVariables();
    punishmentFunction = nullptr;
    camera.reset();
    m_ownedElements.deleteAll();
    m_ownedGroups.deleteAll();
    pools = std::make_unique<Pools>();
}

void HoScene::unload()
{
    // Fetched before the context is deleted, since the new context needs it. Without a context the
    // host stored on the scene serves instead.
    HoScriptHost* host = scriptContext != nullptr ? scriptContext->host() : m_scriptHost;
    releaseContents();
    delete scriptContext;
    // Script values of the old context live in the value pool: it is
    // emptied once nothing of that context is left.
    std::destroy_at(&valuePool);
    // The pool is a member, so it is rebuilt in place: the scene's destructor will destroy it
    // again and needs a live object there. The new context must not be made earlier, or its values
    // would be wiped.
    std::construct_at(&valuePool);
    scriptContext = host != nullptr ? new HoScriptContext(host, this) : nullptr;
    // Kept even when no context was made, so a later unload can still find it.
    m_scriptHost = host;
}
