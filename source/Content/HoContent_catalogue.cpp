// The scene catalogue of a content: the scenes of "data/%s/scenes.cfg" as a
// tree by their folders, their flags from folders and name prefixes, and the
// load stages that bring them up with the core's load percentage.

#include "Content/HoContent.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoScene.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptContext.h"

namespace {

// Looks the text up without adding it to the string table. A text that was never interned gives
// null, which callers can treat as "no such scene", and a found one can be compared with other
// interned names by address.
const char* findInterned(const char* text)
{
    if (text == nullptr)
        return nullptr;
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(text);
    return entry != nullptr ? entry->text : nullptr;
}

// `name` is `word` or begins with `word` and "_".
bool isOrBegins(const char* name, const char* word)
{
    // The character after the word decides: "ho" and "ho_kitchen" match "ho", "hotel" does not.
    // Reading name[length] is in range because strncmp has already matched that many characters.
    const size_t length = std::strlen(word);
    return std::strncmp(name, word, length) == 0 && (name[length] == 0 || name[length] == '_');
}

// The part of a scene path after its second '/' (the path itself with fewer):
// "data/main/scenes/hall" gives "scenes/hall".
const char* pathBelowContent(const char* path)
{
    const char* first = std::strchr(path, '/');
    const char* second = first != nullptr ? std::strchr(first + 1, '/') : nullptr;
    return second != nullptr ? second + 1 : path;
}

void setFlagVariable(HoScene* scene, const char* name, bool on)
{
    // The value is created when the scene lacks it, so a script reads 0 for a flag that is off
    // instead of finding no variable.
    scene->properties.findValue(internName(name), true)->value.setNumber(on ? 1.0f : 0.0f);
}

// The data folder's name in file paths: a folder given with its "data/"
// prefix names the same place.
std::string folderKey(const char* folder)
{
    if (folder == nullptr)
        return std::string();
    // Leading slashes go first, then the prefix: "/data/common", "data/common" and "common" all
    // give "common". Null gives an empty string.
    while (*folder == '/')
        ++folder;
    return startsWith(folder, "data/") ? folder + 5 : folder;
}

// One scene of a generated content's list before its scene exists: the
// scenes.cfg lines form a tree of these, and only the families the content
// names are created.
class SceneFound {
public:
    SceneFound(const char* sceneName, const char* folderPath, SceneFound* parentRecord)
        : name(sceneName), folder(folderPath), parent(parentRecord)
    {
        // The parent keeps a raw pointer to this record, so a record must stay at one address for
        // as long as the tree is used.
        if (parent != nullptr)
            parent->children.push_back(this);
    }

    // Creates this record's scene under `parentScene` and then the families
    // of its children; nothing when already created.
    void createFamily(HoContent* content, HoScene* parentScene)
    {
        // Several records can lead to the same root, so a family may be asked for repeatedly. This
        // test makes each later request do nothing.
        if (created)
            return;
        HoScene* scene = content->createScene(folder, parentScene, name, false);
        // On failure the record stays uncreated and its children are skipped, since they would
        // have no scene to hang under.
        if (scene == nullptr)
            return;
        created = true;
        for (SceneFound* child : children)
            child->createFamily(content, scene);
    }

    // The topmost record above this one. Families are created from there, so naming a nested scene
    // brings its parents and siblings as well.
    SceneFound* root()
    {
        SceneFound* record = this;
        while (record->parent != nullptr)
            record = record->parent;
        return record;
    }

    const char* name;   // interned
    const char* folder; // interned
    SceneFound* parent;
    bool created = false;
    std::vector<SceneFound*> children;
};

} // namespace

// ---- lookups ----

HoScene* HoContent::findScene(const char* name)
{
    // A name missing from the string table cannot belong to a listed scene, so the search is
    // skipped.
    const char* key = findInterned(name);
    return key != nullptr ? m_scenes.findByName(key) : nullptr;
}

HoScene* HoContent::findNamedScene(const char* name)
{
    return findScene(name);
}

void HoContent::addScene(const char* name, HoScene* scene)
{
    if (scene == nullptr)
        return;
    // A scene that already has a name keeps it, and `name` is then ignored.
    if (scene->name == nullptr)
        scene->initialize(name, "");
    m_scenes.append(scene);
    // Scenes handed in from outside are listed a second time here. createScene does not do this,
    // so the two origins stay distinguishable.
    m_borrowedScenes.append(scene);
}

// ---- creation ----

bool HoContent::isSystemScenePath(const char* path) const
{
    // Without a core or a list no path counts as a system path. A match needs the whole path, not
    // a prefix.
    HoConfiguration* list = m_core != nullptr ? m_core->getSystemScenesConfig() : nullptr;
    if (list == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    for (const HoConfigurationValue* line : list->values())
        if (line != nullptr && std::strcmp(line->getText(), path) == 0)
            return true;
    return false;
}

HoScene* HoContent::createScene(const char* folder, HoScene* parent, const char* localName, bool force)
{
    if (folder == nullptr || localName == nullptr)
        return nullptr;
    // The resolver is made on first use and kept for later scenes. The cast picks the constructor,
    // because a bare nullptr would convert to either pointer type.
    if (!m_sceneTypes) {
        HoResourceManager* manager = resourceManager();
        m_sceneTypes = manager != nullptr ? std::make_unique<SceneTypeResolver>(manager)
                                          : std::make_unique<SceneTypeResolver>(static_cast<HoConfiguration*>(nullptr));
    }
    HoScene* scene = m_sceneTypes->resolve(localName, this);
    if (scene == nullptr)
        return nullptr;

    // The names must be set before the rules below, which read localName for the prefixes and name
    // for the "inventory_plus" test.
    scene->setNames(localName, parent);
    if (parent != nullptr)
        scene->parentValue.setObject(parent, vtScene);
    scene->folder = folder;
    // A scene that arrives with its own script context keeps it.
    if (scene->scriptContext == nullptr)
        scene->scriptContext = new HoScriptContext(this, scene);

    HoConfiguration* config = gameConfiguration();
    auto setting = [config](const char* key, const char* fallback) {
        return config != nullptr ? config->getString(key, fallback) : fallback;
    };
    // The folder rules look only at the part below the content: "data/main/common/hud" is tested
    // as "common/hud" and so matches the default common prefix.
    const char* below = pathBelowContent(folder);
    // With the setting at 1, a common folder alone no longer makes a system scene: its path must
    // be in the system scene list. Otherwise the scene only keeps its resources locked.
    const bool customSystemScenes = config != nullptr && config->getInteger("scenes.custom_system_scenes", 0) == 1;
    if (startsWith(below, setting("scenes.paths.common", "common/"))) {
        if (!customSystemScenes)
            scene->isSystem = true;
        else if (isSystemScenePath(folder))
            scene->isSystem = true;
        else
            scene->keepResourcesLocked = true;
    }
    // Comes after the folder rule and before the next test, so a forced scene is system whatever
    // its folder and does not pick up keepResourcesLocked.
    if (force)
        scene->isSystem = true;
    if (customSystemScenes && !scene->isSystem)
        scene->keepResourcesLocked = true;
    // A system scene is never the common non-system kind.
    if (scene->isSystem)
        scene->keepResourcesLocked = false;

    if (startsWith(below, setting("scenes.paths.gameplay", "data/scenes/")))
        scene->isGameplay = true;
    // A cutscene is gameplay too, so the name prefixes below apply to it when it has a parent.
    if (startsWith(below, setting("scenes.paths.cutscenes", "data/cutscenes/"))) {
        scene->isCutscene = true;
        scene->isGameplay = true;
    }
    if (startsWith(below, setting("scenes.paths.inventory", "data/inventory/"))) {
        scene->isZoomZone = true;
        scene->isInventory = true;
    }

    // Only a gameplay scene with a parent gets its kind from its name. "mg_lock" becomes a mini
    // game, "mho_desk" both a zoom zone and a hidden-object scene, while "hotel" matches nothing
    // and stays unregistered.
    if (scene->isGameplay && parent != nullptr) {
        const char* name = scene->localName;
        bool registered = true;
        if (startsWith(name, "zz_")) {
            scene->isZoomZone = true;
        } else if (startsWith(name, "mg_")) {
            scene->isMiniGame = true;
        } else if (isOrBegins(name, "ho")) {
            scene->isHo = true;
        } else if (isOrBegins(name, "iho")) {
            // The interactive hidden-object kind marks itself.
        } else if (isOrBegins(name, "mho")) {
            scene->isZoomZone = true;
            scene->isHo = true;
        } else if (isOrBegins(name, "kho")) {
            scene->isKho = true;
        } else if (isOrBegins(name, "dia")) {
            scene->isDia = true;
            scene->isDialogue = true;
        } else {
            registered = false;
        }
        // A child with a recognised prefix becomes a value of its parent under its local name.
        if (registered)
            parent->properties.findValue(scene->localName, true)->value.setObject(scene, vtScene);
    }
    // Must follow the flag rules: a top-level inventory scene was marked as a zoom zone above and
    // is therefore no location.
    if (parent == nullptr && !scene->isZoomZone)
        scene->isLocation = true;

    // The variables are copies taken once all rules have run. Code that changes a flag later has
    // to write its variable again, as loadCatalogue does for the particles scene.
    setFlagVariable(scene, "is_system", scene->isSystem);
    setFlagVariable(scene, "is_gameplay", scene->isGameplay);
    setFlagVariable(scene, "is_zoom_zone", scene->isZoomZone);
    setFlagVariable(scene, "is_mini_game", scene->isMiniGame);
    setFlagVariable(scene, "is_ho", scene->isHo);
    setFlagVariable(scene, "is_iho", scene->isIho);
    setFlagVariable(scene, "is_kho", scene->isKho);
    setFlagVariable(scene, "is_dia", scene->isDia);
    setFlagVariable(scene, "is_plus", scene->isInventory);
    setFlagVariable(scene, "is_cutscene", scene->isCutscene);

    // Clearing isFamilyMember puts the scene among those that scenesOfTheStart returns, so the
    // start stages load it. The others are left to their families.
    if (scene->isSystem || scene->isInventory || std::strcmp(scene->name, "inventory_plus") == 0)
        scene->isFamilyMember = false;
    m_scenes.append(scene);
    return scene;
}

// ---- the list ----

void HoContent::loadCatalogue()
{
    // The list has to be read before the lookups below. A name without a scene leaves its member
    // null.
    readSceneList();
    imagesScene = findNamedScene("images");
    hudScene = findNamedScene("hud");
    overHudScene = findNamedScene("over_hud");
    systemMessagesScene = findNamedScene("system_messages");
    journalScene = findNamedScene("journal");
    particlesScene = findNamedScene("particles");
    inventoryScene = findNamedScene("inventory_scene");
    pointerScene = findNamedScene("pointers");
    // The particles scene is made a system scene whatever its folder. The same rules as in
    // createScene are kept by hand: system, not keepResourcesLocked, not a family member, and the
    // script variable in step.
    if (particlesScene != nullptr) {
        particlesScene->isFamilyMember = false;
        particlesScene->isSystem = true;
        particlesScene->keepResourcesLocked = false;
        setFlagVariable(particlesScene, "is_system", true);
    }
}

void HoContent::readSceneList()
{
    // Stays null unless the core knows this content by name as a generated one. It decides below
    // between creating scenes line by line and collecting records first.
    EGeneratedContentInfo* generated = nullptr;
    if (m_core != nullptr && m_name != nullptr)
        generated = m_core->generatedContents().findByName(m_name);

    // Created before the list is read, so it exists even when scenes.cfg is missing or empty. It
    // is forced to be a system scene.
    m_systemScene = createScene(internName("data"), nullptr, internName("game"), true);

    std::string listPath = std::string("data/") + m_dataFolder + "/scenes.cfg";
    HoResourceManager* manager = resourceManager();
    HoConfiguration* list = nullptr;
    std::unique_ptr<HoConfiguration> ownList;
    if (manager != nullptr) {
        list = manager->getConfiguration(listPath.c_str(), true);
    } else {
        // Without a core (tools, tests) the list is read directly.
        FileBuffer file;
        // Owned by this function and freed at its end. A file that cannot be read leaves the list
        // empty.
        ownList = std::make_unique<HoConfiguration>();
        if (file.readFile(listPath.c_str()))
            ownList->readText(file.data);
        list = ownList.get();
    }

    // Held by unique_ptr because parents and children point at each other: growth of the vector
    // moves the pointers, not the records.
    std::vector<std::unique_ptr<SceneFound>> records;
    HoScene* previous = nullptr;
    SceneFound* previousRecord = nullptr;
    std::vector<std::pair<std::string, std::string>> lines;
    if (list != nullptr) {
        // The lines are copied under the lock and become scenes only after it is released, so no
        // scene is created while this function holds it.
        std::lock_guard<std::recursive_mutex> hold(configurationLock());
        for (const HoConfigurationValue* line : list->values()) {
            if (line == nullptr)
                continue;
            std::string path = line->getText();
            const size_t slash = path.rfind('/');
            // A line without '/' has no folder and is skipped. "data/main/scenes/hall/hall" splits
            // into the folder "data/main/scenes/hall" and the scene "hall".
            if (slash == std::string::npos)
                continue;
            lines.emplace_back(path.substr(0, slash), path.substr(slash + 1));
        }
    }
    for (const auto& line : lines) {
        const std::string& folder = line.first;
        const std::string& sceneName = line.second;
        // The nearest enclosing scene: lines list a parent before its
        // children, and a child's folder lies inside its parent's.
        auto encloses = [&folder](const char* parentFolder) {
            // Asking for '/' right after the parent's folder keeps ".../hall" from enclosing
            // ".../hall2", and keeps two scenes of one folder from being parent and child.
            const size_t length = std::strlen(parentFolder);
            return folder.size() >= length + 1 && folder.compare(0, length, parentFolder) == 0 &&
                   folder[length] == '/';
        };
        if (generated == nullptr) {
            HoScene* parent = previous;
            // Climbs from the scene made last. After "hall/zz_box", a line in "hall/mg_lock" fails
            // on zz_box, then finds hall. Reaching null makes the scene top-level.
            while (parent != nullptr && !encloses(parent->folder.c_str()))
                parent = parent->parent;
            previous = createScene(internName(folder.c_str()), parent, internName(sceneName.c_str()), false);
        } else {
            SceneFound* parent = previousRecord;
            while (parent != nullptr && !encloses(parent->folder))
                parent = parent->parent;
            records.push_back(
                std::make_unique<SceneFound>(internName(sceneName.c_str()), internName(folder.c_str()), parent));
            previousRecord = records.back().get();
        }
    }
    // Pairs with getConfiguration above. Nothing below reads the list: the records hold interned
    // names of their own.
    if (manager != nullptr && list != nullptr)
        manager->release(list);

    if (generated == nullptr)
        return;
    // The common content's scenes always exist in a generated content.
    EContentInfo* common = m_core->contentList().findByName(findInterned("common"));
    if (common != nullptr) {
        // Rebuilt in the form the record folders have, so a common path given with or without
        // "data/" compares equal.
        const std::string commonFolder = "data/" + folderKey(common->path);
        for (const auto& record : records)
            if (startsWith(record->folder, commonFolder.c_str()))
                record->root()->createFamily(this, nullptr);
    }
    for (const char* sceneName : generated->sceneNames) {
        // Record names are interned, so comparing pointers is enough, and a name nobody interned
        // matches no record.
        const char* key = findInterned(sceneName);
        for (const auto& record : records) {
            if (record->name != key)
                continue;
            SceneFound* root = record->root();
            // The first record with the name settles it: its family is created, or exists already,
            // and later records of the same name are not looked at.
            if (root->created)
                break;
            root->createFamily(this, nullptr);
            break;
        }
    }
}

// ---- load stages ----

float HoContent::loadShare(const char* key, float defaultShare) const
{
    // The default shares of all the stages add up to 100: 35 + 15 + 10 for loading, 5 + 10 for
    // scripts, 20 for locking and 5 for the late set-up.
    HoConfiguration* config = m_core != nullptr ? m_core->getGameConfig() : nullptr;
    return config != nullptr ? config->getNumber(key, defaultShare) : defaultShare;
}

void HoContent::addLoadPercentage(float amount)
{
    if (m_core != nullptr)
        m_core->setLoadingPercentage(m_core->getLoadingPercentage() + amount);
}

std::vector<HoScene*> HoContent::scenesOfTheStart() const
{
    // A copy of the pointers, so scenes added to m_scenes while a stage runs do not join that
    // stage.
    std::vector<HoScene*> scenes;
    for (HoScene* scene : m_scenes)
        if (!scene->isFamilyMember)
            scenes.push_back(scene);
    return scenes;
}

void HoContent::runStartStage(HoSceneFamilies::Stage stage, float share)
{
    const std::vector<HoScene*> scenes = scenesOfTheStart();
    HoSceneFamilies::StageCalls calls;
    // Each start scene adds its share when it is done. The shares of the scenes left out are added
    // at the end, so a stage advances by its full amount. With 40 scenes, 10 of them at the start,
    // and 1.25 each, that is 12.5 and then 37.5, together 50.
    calls.sceneDone = [this, share](HoSceneFamilies::Stage, HoScene&) { addLoadPercentage(share); };
    families().runStages(scenes, stage, stage, calls);
    addLoadPercentage(share * static_cast<float>(m_scenes.count() - static_cast<int32_t>(scenes.size())));
}

void HoContent::loadScenes()
{
    // At least 1, so an empty catalogue does not divide by zero.
    const float count = static_cast<float>(m_scenes.count() > 0 ? m_scenes.count() : 1);
    const float sceneLoad = loadShare("load_percentage_scene_load", 35.0f) / count;
    const float scriptLoad = loadShare("load_percentage_script_load", 15.0f) / count;
    const float sceneInit = loadShare("load_percentage_scene_init", 10.0f) / count;
    // Scripts and scenes are read in one stage, so it carries both shares. Reading is requested
    // for all start scenes before any is set up.
    runStartStage(HoSceneFamilies::Stage::kRead, scriptLoad + sceneLoad);
    runStartStage(HoSceneFamilies::Stage::kSetup, sceneInit);
}

void HoContent::initScripts()
{
    const float count = static_cast<float>(m_scenes.count() > 0 ? m_scenes.count() : 1);
    // Pre-init is run over all the start scenes before the first init is requested.
    runStartStage(HoSceneFamilies::Stage::kPreInit, loadShare("load_percentage_script_pre_init", 5.0f) / count);
    runStartStage(HoSceneFamilies::Stage::kInit, loadShare("load_percentage_script_init", 10.0f) / count);
}

void HoContent::afterLoadScenes()
{
    // Only the start's own scenes: a family that loaded meanwhile (an
    // element looked up by a script's init or by "on_startup") ran its own.
    runStartStage(HoSceneFamilies::Stage::kAfterLoad, 0.0f);
}

void HoContent::lockSystemScenes()
{
    int32_t locking = 0;
    // Counted first so that the share divides evenly: 5 such scenes add 4 points each. The loop
    // below has to use the same condition, or the stage would not add up to its share.
    for (HoScene* scene : m_scenes)
        if (scene->isSystem && !scene->isLockedOnOpen())
            ++locking;
    const float share = loadShare("load_percentage_lock_resources", 20.0f) / static_cast<float>(locking > 0 ? locking : 1);
    for (int32_t i = 0; i < m_scenes.count(); ++i) {
        HoScene* scene = m_scenes[i];
        if (!scene->isSystem || scene->isLockedOnOpen())
            continue;
        addLoadPercentage(share);
        scene->lockResources();
    }
    m_systemScenesLocked = true;
}

void HoContent::unlockSystemScenes()
{
    for (int32_t i = 0; i < m_scenes.count(); ++i) {
        HoScene* scene = m_scenes[i];
        // The same condition as in lockSystemScenes, so locks and unlocks pair up. A scene whose
        // flags changed in between would lose its partner call.
        if (scene->isSystem && !scene->isLockedOnOpen())
            scene->unlockResources();
    }
    m_systemScenesLocked = false;
}

void HoContent::setupScenesLate()
{
    const float count = static_cast<float>(m_scenes.count() > 0 ? m_scenes.count() : 1);
    // Only whole percent points are added here: with many scenes and the
    // default share the stage adds nothing before the final 100. A scene of
    // a lazily loaded family has nothing to set up yet: its late set-up runs
    // each time its family loads.
    runStartStage(HoSceneFamilies::Stage::kSetupLate,
                  std::trunc(loadShare("load_percentage_scene_post_init", 5.0f) / count));
    // Ends at exactly 100 whatever truncation left out: with 40 scenes 5 / 40 truncates to 0, with
    // 3 scenes 5 / 3 gives 1 point each.
    if (m_core != nullptr)
        m_core->setLoadingPercentage(100.0f);
}

namespace {

// The scene factory's plain scene, made where the content that plays it is
// known.
[[maybe_unused]] const SceneKindRegistration plainScene("HoScene", &makeSceneOfKind<HoScene>);

} // namespace
