// The content object: construction with its settings, the fixed order of
// init, destruction, and the small services other parts call (particles,
// lookups, the held element's picture, asset collection).

#include "Content/HoContent.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include <pugixml.hpp>

#include "Content/HoContentSaves.h"
#include "Content/HoInventoryItem.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/System/KThread.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptContext.h"

namespace {

// The interned pointer of a text already in the name table, else null: a
// key or name never interned cannot be present, and looking it up must not
// grow the table.
const char* findInterned(const char* text)
{
    // A null text is answered here, so callers may pass an optional name straight through.
    if (text == nullptr)
        return nullptr;
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(text);
    // The pointer returned is the table's own text, not the caller's, so it is the one to use
    // where names are matched by interned pointer.
    return entry != nullptr ? entry->text : nullptr;
}

// A setting of "data/game.cfg" looked up without interning its key.
const HoConfigurationValue* findSetting(HoConfiguration* config, const char* key)
{
    // The interned pointer serves only as a gate here. A missing configuration and an unknown key
    // both give null, which the callers read as "keep the default".
    if (config == nullptr || findInterned(key) == nullptr)
        return nullptr;
    return config->findValue(key);
}

// How often the save writer looks at its queue, and the slice it sleeps in
// so that a stop request is seen quickly.

} // namespace

// ---- EContentType and intrusive lists ----

EContentType::EContentType(const char* contentName)
{
    // A longer name is cut to the buffer and still terminated. A null name becomes the empty text,
    // which matches none of the kinds below and leaves m_kind at its initial value.
    std::snprintf(m_name, sizeof m_name, "%s", contentName != nullptr ? contentName : "");
    if (std::strncmp(m_name, "main", kNameSize) == 0)
        m_kind = kMain;
    else if (std::strncmp(m_name, "se", kNameSize) == 0)
        m_kind = kSe;
    else if (std::strncmp(m_name, "ce", kNameSize) == 0)
        m_kind = kCe;
}

// Detaches the nodes without deleting them; they stay with whoever owns them. The head moves on
// before a node's links are cleared, because the loop still needs that node's next.
void clearIntrusiveList(EIntrusiveList& list)
{
    while (list.head != nullptr) {
        EIntrusiveNode* node = list.head;
        list.head = node->next;
        if (list.tail == node)
            list.tail = nullptr;
        node->owner = nullptr;
        node->next = nullptr;
    }
    // Covers a list that came in with no head but a stale tail, where the loop body does not run.
    list.tail = nullptr;
}

// ---- construction ----

HoContent::HoContent(HoEngine* core, const char* path, const char* name)
    : HoScenePlayer(this), m_core(core), m_path(path), m_name(name), m_lock(std::make_unique<KCriticalSection>()),
      m_tasksData(std::make_unique<pugi::xml_document>())
{
    m_scenes.setGrowStep(10);
    m_borrowedScenes.setGrowStep(10);
    inventoryItems.setGrowStep(10);
    m_extraTickables.setGrowStep(10);
    m_extraRenderables.setGrowStep(10);
    // Until readTasksData replaces the whole document, it holds just this empty root.
    m_tasksData->append_child("Content");

    // The files of a content are named "data/<folder>/...": a folder given
    // with its "data/" prefix names the same place.
    const char* folder = path != nullptr ? path : "";
    // For example "/data/chapter" loses its slash here and its prefix below, leaving "chapter".
    // Without that, the paths built later as "data/" plus the folder would carry the prefix twice.
    while (*folder == '/')
        ++folder;
    if (std::strncmp(folder, "data/", 5) == 0)
        folder += 5;
    // The local pointer looks into the caller's text, so the interned text is what gets stored.
    m_dataFolder = gameStringTable().internString(folder);

    if (name != nullptr)
        m_contentType = std::make_unique<EContentType>(name);
    // Read at construction, so the flags are already in place when init runs and when it decides
    // whether to restore task records.
    readSettings();

    // Without an engine there is no manager and the helper stays null. What is taken here goes
    // back through the manager in the destructor.
    if (HoResourceManager* manager = resourceManager()) {
        std::string helper = std::string("data/") + m_dataFolder + "/unload_helper.cfg";
        m_unloadHelper = manager->getConfiguration(helper.c_str(), true);
    }
}

// A key that is absent leaves its member as it was. The flags turn on only for values above zero,
// so -1 reads as off just like 0.
void HoContent::readSettings()
{
    HoConfiguration* config = gameConfiguration();
    if (const HoConfigurationValue* value = findSetting(config, "lazy_load"))
        lazyLoad = value->integer() > 0;
    if (const HoConfigurationValue* value = findSetting(config, "single_scene"))
        m_singleScene = value->integer() > 0;
    if (const HoConfigurationValue* value = findSetting(config, "number_of_neighbors"))
        m_numberOfNeighbors = value->integer();
    if (const HoConfigurationValue* value = findSetting(config, "serialization.xml"))
        m_serializationXml = value->integer() > 0;
}

// Unlike readSettings, an absent key here overwrites the member with a fallback, so a second init
// does not keep old values.
void HoContent::readLateSettings()
{
    HoConfiguration* config = gameConfiguration();
    auto number = [config](const char* key, float fallback) {
        const HoConfigurationValue* value = findSetting(config, key);
        return value != nullptr ? value->number() : fallback;
    };
    // Only exactly 1 turns the bounce on; a value of 2 leaves it off. The other numbers are read
    // either way but readCameraBounce hands them out only when it is on.
    m_cameraBounce.enabled = number("camera_bounce", 0.0f) == 1.0f;
    m_cameraBounce.xAmplitude = number("camera_bounce_x_amplitude", 0.0f);
    m_cameraBounce.xDecay = number("camera_bounce_x_decay", 1.0f);
    m_cameraBounce.xFrequency = number("camera_bounce_x_frequency", 0.0f);
    m_cameraBounce.yAmplitude = number("camera_bounce_y_amplitude", 0.0f);
    m_cameraBounce.yDecay = number("camera_bounce_y_decay", 1.0f);
    m_cameraBounce.yFrequency = number("camera_bounce_y_frequency", 0.0f);
    readParticleMultiplier();
    const HoConfigurationValue* mouse = findSetting(config, "disable_mouse");
    m_mouseDisabled = mouse != nullptr && mouse->integer() != 0;
    m_cursorSpeed = number("cursor_speed", 1.0f);
    // The engine's input state is the main thread's: a content built beside
    // a playing one leaves it alone (the game applies these again on
    // resume).
    if (m_core == nullptr || m_core->getCurrentContent() == nullptr || m_core->getCurrentContent() == this) {
        setMouseEnabled(!m_mouseDisabled);
        setCursorSpeed(m_cursorSpeed);
    }
}

// ---- init ----

void HoContent::init()
{
    // Cleared first and set as the last step. The release order means that a thread which reads
    // true with acquire order also sees what init wrote before it.
    m_initialised.store(false, std::memory_order_release);
    if (m_core != nullptr)
        m_core->setLoadingPercentage(0.0f);

    fillFreeLists();
    loadCatalogue();
    loadInventory();
    loadScenes();
    // After the scenes are read: before it, "ho_punishment" cannot be
    // found and the punishment would never show.
    startPunishmentParticles();
    bindBuiltins();
    initScripts();
    initInventoryItems();
    initProfiles();
    loadProfilesList();
    lockSystemScenes();

    if (m_systemScene != nullptr && m_systemScene->scriptContext != nullptr) {
        // The flag is up only for the duration of the startup function, so code reached from the
        // script can tell this call from later ones.
        m_runningStartup = true;
        m_systemScene->scriptContext->getFunction("on_startup")->call(true);
        m_runningStartup = false;
    }

    bindTextVariables();
    afterLoadScenes();
    // Bindings made while no profile was current read the first profile's variables. By now the
    // startup script has run, so they are moved to the profile that is current, if there is one.
    repointProfileVariables();
    setupScenesLate();
    readLateSettings();

    if (m_serializationXml) {
        // The saved-game code writes the files on the process's save writer,
        // which it starts when a file is first queued. Without a current profile there is nothing to restore; the
        // profiles fill the name in once they exist.
        const char* profileName = currentProfileName();
        // The order of the tests matters: an absent or empty name skips the read, and scene tasks
        // are restored only after records were really read.
        if (profileName != nullptr && profileName[0] != '\0' && readTasksData(profileName))
            restoreSceneTasks();
    }
    m_initialised.store(true, std::memory_order_release);
}

// Everything is taken before anything is given back. Taking and returning one at a time could hand
// out the same object again and leave the pool with a single spare.
void HoContent::fillFreeLists()
{
    HoParticleSystemInstancePool& pool = particlePool();
    HoParticleSystemInstance* instances[kInitialInstances];
    for (HoParticleSystemInstance*& instance : instances)
        instance = pool.takeInstance();
    for (HoParticleSystemInstance* instance : instances)
        pool.giveBack(instance);
    std::vector<HoParticle*> particles(kInitialParticles);
    for (HoParticle*& particle : particles)
        particle = pool.takeParticle();
    for (HoParticle* particle : particles)
        pool.giveBack(particle);
}

void HoContent::startPunishmentParticles()
{
    m_punishmentParticles = nullptr;
    if (particlesScene == nullptr)
        return;
    ESceneElement* element = particlesScene->findLoadedElement(findInterned("ho_punishment"));
    if (element == nullptr)
        return;
    // This instance is kept outside m_liveParticles, so stepParticles and drawSceneParticles do
    // not reach it and the destructor has to give it back separately.
    m_punishmentParticles = takeParticleSystemInstance();
    m_punishmentParticles->start(element, true, nullptr, nullptr, 0.0f, 0.0f, kNoLayer);
}

// The profiles and tasks-data records are served by their own parts once
// they exist; until then these steps leave the defaults.
void HoContent::initProfiles()
{
    HoScriptContext* system = m_systemScene != nullptr ? m_systemScene->scriptContext : nullptr;
    if (system == nullptr)
        return;
    for (int32_t number = 1; number <= kProfileCount; ++number) {
        char variableName[32];
        // The number is padded to two digits: 1 gives "##profile_name_01", whose value goes to
        // m_profiles[0].
        std::snprintf(variableName, sizeof variableName, "##profile_name_%.2d", static_cast<int>(number));
        HoScriptVariable* variable = system->getVariable(gameStringTable().internString(variableName));
        if (variable == nullptr)
            continue;
        variable->saved = false;
        // The profile takes the script variable's own value object, so a name written on one side
        // is seen on the other.
        m_profiles[number - 1].nameValue = variable->value;
    }
}

void HoContent::loadProfilesList()
{
    if (HoContentSaves* service = saves())
        service->loadProfilesList();
}

// Zero stands for "no profile", because profile numbers start at 1. The script holds the number as
// a float, hence the rounding.
int32_t HoContent::currentProfileNumber() const
{
    if (m_profileIndexValue == nullptr || !m_profileIndexValue->isNumber())
        return 0;
    return roundToInt(m_profileIndexValue->payload.number);
}

// Both checks come before any change, so a refused number leaves the selection alone. The number
// must be stored before the repointing, which reads it back through currentProfileNumber.
bool HoContent::selectProfile(int32_t number)
{
    if (profile(number) == nullptr || m_profileIndexValue == nullptr)
        return false;
    m_profileIndexValue->setNumber(static_cast<float>(number));
    repointProfileVariables();
    return true;
}

// Numbers run from 1 to kProfileCount and map to index number - 1, so 1 is the first entry and 0
// gives null.
HoProfile* HoContent::profile(int32_t number)
{
    if (number < 1 || number > kProfileCount)
        return nullptr;
    return &m_profiles[number - 1];
}

const char* HoContent::currentProfileName() const
{
    const int32_t number = currentProfileNumber();
    // The number comes from a script value that may hold anything, so it is checked again before
    // it indexes the array.
    if (number < 1 || number > kProfileCount)
        return nullptr;
    return m_profiles[number - 1].nameText();
}

// Returns one lasting binding per name. Callers can hold on to it across a profile change, because
// repointProfileVariables swaps the value inside it and not the binding itself.
HoScriptVariable* HoContent::profileVariable(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (HoScriptVariable* bound = m_profileBindings.findByName(name))
        return bound;
    auto binding = std::make_unique<HoScriptVariable>();
    binding->name = name;
    HoProfile* current = profile(currentProfileNumber());
    // Without a current profile the name reads the first profile's variable
    // until one is selected.
    binding->value = (current != nullptr ? current : &m_profiles[0])->getVariable(name)->value;
    // The list is for lookup and the store owns the object. The raw pointer has to be taken before
    // the move, which leaves the local empty; that is also why the return reads the list.
    m_profileBindings.append(binding.get());
    m_profileBindingStore.push_back(std::move(binding));
    return m_profileBindings[m_profileBindings.count() - 1];
}

void HoContent::repointProfileVariables()
{
    // With no current profile the bindings keep pointing where they did.
    HoProfile* current = profile(currentProfileNumber());
    if (current == nullptr)
        return;
    for (HoScriptVariable* binding : m_profileBindings)
        binding->value = current->getVariable(binding->name)->value;
}

// Makes the service on first use. While no maker is installed the flag stays down, so a later call
// can still succeed.
HoContentSaves* HoContent::saves()
{
    if (!m_savesMade && contentSavesMaker() != nullptr) {
        // Set before the maker runs: if the maker calls back into saves() it gets null instead of
        // starting a second service, and a maker that returns null is not asked again.
        m_savesMade = true;
        m_saves = contentSavesMaker()(*this);
    }
    return m_saves.get();
}

// False means either that no service exists or that the service refused; callers cannot tell the
// two apart. The profile methods below follow the same rule.
bool HoContent::resetProfile(int32_t number)
{
    HoContentSaves* service = saves();
    return service != nullptr && service->resetProfile(number);
}

bool HoContent::deleteProfile(int32_t number)
{
    HoContentSaves* service = saves();
    return service != nullptr && service->deleteProfile(number);
}

bool HoContent::loadProfileFile(const char* path)
{
    HoContentSaves* service = saves();
    return service != nullptr && service->loadProfileFile(path);
}

bool HoContent::saveProfile(bool forced)
{
    HoContentSaves* service = saves();
    return service != nullptr && service->saveProfile(forced);
}

void HoContent::saveProfilesList()
{
    if (HoContentSaves* service = saves())
        service->saveProfilesList();
}

void HoContent::loadContentByName(const char* name)
{
    // Ignored unless this content's engine is the current one. The leading :: picks the free
    // function; without it the method would call itself endlessly.
    if (m_core != nullptr && m_core == HoEngine::current())
        ::loadContentByName(name);
}

// A scene is queued once however often it is asked for. A null scene adds nothing to the queue but
// still raises the request.
void HoContent::requestSceneSave(HoScene* scene)
{
    if (scene != nullptr && m_scenesToSave.indexOf(scene) < 0)
        m_scenesToSave.append(scene);
    m_saveRequested = true;
}

void HoContent::autoSaveWhenIdle()
{
    // Reads the member and not saves(), so an idle check does not create the service.
    if (m_saves != nullptr)
        m_saves->autoSaveWhenIdle();
}

namespace {

HoContentSavesMaker& installedSavesMaker()
{
    // A static inside the function is initialised on first use, so a maker installed during
    // another file's static initialisation is not lost.
    static HoContentSavesMaker maker = nullptr;
    return maker;
}

} // namespace

// Affects contents that have not made their service yet; one already made by saves() stays.
void installContentSavesMaker(HoContentSavesMaker maker)
{
    installedSavesMaker() = maker;
}

HoContentSavesMaker contentSavesMaker()
{
    return installedSavesMaker();
}
bool HoContent::loadProfileTasksData(const char* profileName)
{
    HoContentSaves* service = saves();
    return service != nullptr && service->loadTasksData(profileName);
}

void HoContent::restoreSceneTasks()
{
    if (HoContentSaves* service = saves())
        service->restoreSceneTasks();
}

// The profile's own records come first and the content's file is the fallback. On false from the
// fallback, m_tasksData has not been changed by it.
bool HoContent::readTasksData(const char* profileName)
{
    if (loadProfileTasksData(profileName))
        return true;
    // The content's own copy, where the assets list puts it.
    std::string path = std::string("data/") + m_dataFolder + "/tasks_data.xml";
    FileBuffer file;
    if (!file.readFile(path.c_str())) {
        logMessage("Content: cannot read %s, task records are not restored", path.c_str());
        return false;
    }
    // Parsed into a separate document, so a broken file does not wipe the records already held.
    auto document = std::make_unique<pugi::xml_document>();
    // load_buffer works on its own copy, so the document does not depend on the file buffer after
    // this method returns.
    pugi::xml_parse_result parsed = document->load_buffer(file.data, file.size);
    if (!parsed) {
        logMessage("Content: %s does not parse (%s at offset %d), task records are not restored", path.c_str(),
                   parsed.description(), static_cast<int>(parsed.offset));
        return false;
    }
    // The document keeps its place: the saved-game code works on it.
    *m_tasksData = std::move(*document);
    return true;
}

void HoContent::stopThreads()
{
    // The saved-game code lets go of the content; what it queued is written
    // by the process's save writer, which the content does not wait for.
    if (m_saves != nullptr)
        m_saves->stop();
    // The loader thread uses the content: it ends before anything it
    // touches.
    delete m_sceneLoaderThread;
    // Cleared so that a repeated call, or one after waitForSceneLoader, deletes null, which does
    // nothing.
    m_sceneLoaderThread = nullptr;
}

// ---- destruction ----

HoContent::~HoContent()
{
    // Must come first: the loader thread may still be using scenes that are torn down below.
    stopThreads();
    // Scenes shown by addScene belong to their maker and may be gone by
    // now: nothing below may touch them.
    for (HoScene* scene : m_borrowedScenes) {
        // Taking the scene out of the list keeps the deleting loop below away from it, and
        // clearing the current scene keeps the video and unlock steps away too.
        m_scenes.remove(scene);
        if (m_currentScene == scene)
            m_currentScene = nullptr;
    }

    // A system scene pauses its element videos; any other current scene
    // gives its resources back.
    if (m_currentScene != nullptr && m_currentScene->isSystem)
        m_currentScene->pauseVideos();
    else if (m_currentScene != nullptr)
        m_currentScene->unlockResources();
    if (music != nullptr) {
        music->stop();
        if (HoResourceManager* manager = resourceManager())
            manager->release(music);
        music = nullptr;
    }
    // Comes before the scenes are deleted, because the live instances were started from elements
    // of those scenes.
    releaseAnimationsAndParticles();
    if (m_punishmentParticles != nullptr) {
        particlePool().giveBack(m_punishmentParticles);
        m_punishmentParticles = nullptr;
    }
    // The lock is undone through the renderable itself, so this has to happen before the scenes
    // and their elements go.
    releaseHeldElementPicture();
    if (m_systemScenesLocked)
        unlockSystemScenes();

    inventoryItems.deleteAll();
    // A separate pass over all scenes, so sounds are released while the whole list is still alive.
    for (HoScene* scene : m_scenes)
        if (scene != nullptr && scene->scriptContext != nullptr)
            scene->scriptContext->releaseSounds();
    // Each scene leaves the list before it goes: a scene that gives its
    // resources back on the way out ("#lock_on_open") looks through the
    // list for its child scenes, and must meet only live ones.
    while (m_scenes.count() > 0)
        delete m_scenes.removeAt(0);
    // Drops the pointers only; the makers of these scenes delete them.
    m_borrowedScenes.clear();
    m_contentType.reset();

    if (m_unloadHelper != nullptr) {
        if (HoResourceManager* manager = resourceManager())
            manager->release(m_unloadHelper);
        m_unloadHelper = nullptr;
    }
    // Left to the end because the steps above still give instances back to this content's pool.
    releaseParticlePool(this);
}

// ---- host services ----

HoScene* HoContent::sceneAt(int32_t index)
{
    return index >= 0 && index < m_scenes.count() ? m_scenes[index] : nullptr;
}

HoConfiguration* HoContent::gameConfiguration()
{
    return m_core != nullptr ? m_core->getGameConfig() : nullptr;
}

HoResourceManager* HoContent::resourceManager()
{
    return m_core != nullptr ? m_core->getResourceManager() : nullptr;
}

// Reads as off when there is no engine or no game.
bool HoContent::runtimeSoundLoading()
{
    return m_core != nullptr && m_core->getGame() != nullptr && m_core->getGame()->getInfo().runtimeSoundLoading;
}

void HoContent::deliverError(const char* text)
{
    // The engine's error report: the callback and the log when the game
    // installed a callback, nothing otherwise (the script-error flag still
    // tells).
    if (m_core != nullptr)
        m_core->reportError(text);
    else
        HoScriptHost::deliverError(text);
}

// ---- the current scene ----

void HoContent::setCurrentScene(HoScene* scene)
{
    // Set even when the script variables cannot be found yet. Their values are looked up once the
    // system scene has a script context, and then kept for later calls.
    m_currentScene = scene;
    if ((m_mainSceneValue == nullptr || m_rootSceneValue == nullptr) && m_systemScene != nullptr &&
        m_systemScene->scriptContext != nullptr) {
        m_mainSceneValue = m_systemScene->scriptContext->getVariable("##main_scene")->value;
        m_rootSceneValue = m_systemScene->scriptContext->getVariable("##root_scene")->value;
    }
    if (m_mainSceneValue != nullptr) {
        if (scene != nullptr)
            m_mainSceneValue->setObject(scene, vtScene);
        else
            m_mainSceneValue->clear();
    }
    if (m_rootSceneValue != nullptr) {
        // Goes up one level only: for a scene whose parent has a parent of its own, the root
        // variable gets the direct parent.
        if (scene != nullptr)
            m_rootSceneValue->setObject(scene->parent != nullptr ? scene->parent : scene, vtScene);
        else
            m_rootSceneValue->clear();
    }
}

// False without a current scene or without a bound variable. Otherwise only a nonzero number hides
// the HUD: 1 gives false, while 0 or a value that is not a number gives true.
bool HoContent::isHudInPlay() const
{
    if (m_currentScene == nullptr || m_currentScene->bound.noHud == nullptr)
        return false;
    const EValue* noHud = m_currentScene->bound.noHud;
    return !noHud->isNumber() || noHud->payload.number == 0.0f;
}

// ---- inventory lookups ----

HoInventoryItem* HoContent::findInventoryItem(const char* name) const
{
    // A name that was never interned cannot belong to an item, so the list is not searched for it.
    const char* key = findInterned(name);
    return key != nullptr ? inventoryItems.findByName(key) : nullptr;
}

void HoContent::readParticleMultiplier()
{
    // An absent setting means full particles. The result is held within 0 to 1: 2.5 becomes 1 and
    // -3 becomes 0.
    const HoConfigurationValue* value = findSetting(gameConfiguration(), "particle_multiplier");
    float multiplier = value != nullptr ? value->number() : 1.0f;
    // NaN reads as "no particles" rather than passing the clamp.
    multiplier = multiplier >= 0.0f ? (multiplier > 1.0f ? 1.0f : multiplier) : 0.0f;
    particlePool().particleMultiplier = multiplier;
}

// ---- the held element's picture ----

void HoContent::retainHeldElementPicture()
{
    // A picture already retained blocks a second one, so there is one lock to undo at most.
    if (m_heldPicture != nullptr || clickState().heldElement() == nullptr ||
        clickState().heldElement()->renderable == nullptr)
        return;
    // Kept in its own member so that the release unlocks this same picture even if another
    // element, or none, is held by then.
    m_heldPicture = clickState().heldElement()->renderable;
    m_heldPicture->lockResources();
}

// Undoes the lock taken by retainHeldElementPicture. Clearing the pointer makes a second call do
// nothing.
void HoContent::releaseHeldElementPicture()
{
    if (m_heldPicture == nullptr)
        return;
    m_heldPicture->unlockResources();
    m_heldPicture = nullptr;
}

bool HoContent::dropHeldElementForScene(HoScene* owner)
{
    const ESceneElement* held = clickState().heldElement();
    if (!clickState().click() || held == nullptr)
        return false;
    const ESceneElement* place = held->hoInfo != nullptr ? held->hoInfo->placementTarget : nullptr;
    // The element counts as the owner's if it lives in that scene or is meant to be placed there.
    // Otherwise it stays in the hand and the answer is false.
    if (held->scene != owner && (place == nullptr || place->scene != owner))
        return false;
    putBackHeldElement();
    clickState().setClick(false);
    return true;
}

// ---- particles ----

HoParticleSystemInstancePool& HoContent::particlePool()
{
    return particlePoolOf(this);
}

HoParticleSystemInstance* HoContent::takeParticleSystemInstance()
{
    return particlePool().takeInstance();
}

HoParticleSystemInstance* HoContent::startParticles(ESceneElement* element, void* ownerData, bool start,
                                                    HoScene* ownerScene, float offsetX, float offsetY, bool keep,
                                                    float layer)
{
    if (element == nullptr)
        return nullptr;
    HoParticleSystemInstance* instance = takeParticleSystemInstance();
    instance->start(element, start, ownerData, nullptr, offsetX, offsetY, layer);
    // A kept instance is stepped, drawn and given back through the live list, and the scene and
    // layer are recorded for it. One not kept is in no list here, so the caller has to see to its
    // stepping and return.
    if (keep)
        m_liveParticles.push_back(LiveParticles{instance, ownerScene, layer});
    return instance;
}

HoParticleSystemInstance* HoContent::startParticlesByName(const char* name, void* ownerData, bool start,
                                                          HoScene* ownerScene, float offsetX, float offsetY,
                                                          bool keep)
{
    if (particlesScene == nullptr)
        return nullptr;
    ESceneElement* element = particlesScene->findElement(name);
    // Started without a layer, so when kept it is among those drawSceneParticles draws.
    return element != nullptr
               ? startParticles(element, ownerData, start, ownerScene, offsetX, offsetY, keep, kNoLayer)
               : nullptr;
}

HoParticleSystemInstance* HoContent::liveParticleAt(int32_t index) const
{
    // An index is good only until the next removal, since returnLiveParticles moves the last entry
    // into the gap.
    return index >= 0 && index < liveParticleCount() ? m_liveParticles[static_cast<size_t>(index)].instance
                                                     : nullptr;
}

// Fills the gap with the last entry, so order is not kept: returning index 1 of A, B, C, D leaves
// A, D, C. The index must be below the size; it is not checked here.
void HoContent::returnLiveParticles(size_t index)
{
    // Read before the entry is overwritten, or the wrong instance would go back to the pool.
    HoParticleSystemInstance* instance = m_liveParticles[index].instance;
    m_liveParticles[index] = m_liveParticles.back();
    m_liveParticles.pop_back();
    particlePool().giveBack(instance);
}

void HoContent::stopParticleEmitters(ESceneElement* element)
{
    if (element == nullptr)
        return;
    // Runs from the end because a removal moves the last entry into place i. That entry has
    // already been looked at, so none is skipped.
    for (size_t i = m_liveParticles.size(); i-- > 0;)
        if (m_liveParticles[i].instance->owner() == element)
            returnLiveParticles(i);
}

void HoContent::stepParticles()
{
    // Backward for the same reason as in stopParticleEmitters; going forward, the entry moved into
    // a gap would miss its step.
    for (size_t i = m_liveParticles.size(); i-- > 0;) {
        HoParticleSystemInstance* instance = m_liveParticles[i].instance;
        instance->step(2);
        // Without a definition an instance can never emit again.
        if (!instance->isRunning() || !instance->hasValidDefinition())
            returnLiveParticles(i);
    }
}

void HoContent::drawSceneParticles(HoScene* scene)
{
    for (size_t i = m_liveParticles.size(); i-- > 0;) {
        const LiveParticles& live = m_liveParticles[i];
        // Instances started with a layer of their own are passed over here.
        if (live.scene == scene && live.layer == kNoLayer)
            live.instance->render(1.0f, false, false);
    }
    // One flush after the whole loop, so the instances can share a batch.
    if (m_core != nullptr)
        m_core->flushBatch();
}

// The caller owns the item, and this method does not add it to inventoryItems.
std::unique_ptr<HoInventoryItem> HoContent::makeUnlistedItem(const char* name)
{
    return std::make_unique<HoInventoryItem>(this, name, 0);
}

// A missing variable or a value that is not a number means saving is allowed, as does a number
// that rounds to zero.
bool HoContent::saveDisabled() const
{
    return m_saveDisabledValue != nullptr && m_saveDisabledValue->isNumber() &&
           roundToInt(m_saveDisabledValue->payload.number) != 0;
}

// When the bounce is off the argument is left untouched, so the result has to be checked before it
// is read.
bool HoContent::readCameraBounce(HoCameraBounce& bounce) const
{
    if (!m_cameraBounce.enabled)
        return false;
    bounce = m_cameraBounce;
    return true;
}

void HoContent::waitForSceneLoader()
{
    delete m_sceneLoaderThread; // waits for a background scene load
    m_sceneLoaderThread = nullptr;
}

void HoContent::releaseAnimationsAndParticles()
{
    m_picking.recycleAll();
    // The last index is used, so the entry is copied onto itself and then dropped; the list
    // shrinks by one per round.
    while (!m_liveParticles.empty())
        returnLiveParticles(m_liveParticles.size() - 1);
    if (HoResourceManager* manager = resourceManager())
        stopAllSounds(manager);
}

// ---- assets ----

void HoContent::collectAssets(EArray<const char*>& assets)
{
    for (HoScene* scene : m_scenes)
        if (scene != nullptr)
            scene->collectAssets(assets);
    if (!m_serializationXml)
        return;
    std::string path = std::string("data/") + m_dataFolder + "/tasks_data.xml";
    char resolved[kPathBufferSize];
    // The resolved path serves only this check. The list gets the plain "data/..." path.
    if (!fileExists(resolveDataPath(path.c_str(), resolved, sizeof resolved)))
        return;
    const char* interned = gameStringTable().internString(path.c_str());
    // Equal texts share one interned pointer, so comparing pointers is enough to keep the file
    // from being listed twice.
    if (assets.indexOf(interned) < 0)
        assets.append(interned);
}


