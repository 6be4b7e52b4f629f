#include "Saves/HoProfileFiles.h"

#include <algorithm>
#include <vector>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <pugixml.hpp>

#include "Content/EMiniSceneInfo.h"
#include "Content/HoContent.h"
#include "Content/HoSceneStack.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Content/HoPlusInventoryItem.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoKeptSceneStates.h"
#include "Saves/HoProfileSaves.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoSceneSaveState.h"
#include "Saves/HoTasksDataDocument.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/HoXmlTextWriter.h"
#include "Saves/SaveFile.h"
#include "Saves/XMLDataStore.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"

namespace {

// An item's saved fields: a plus item adds its state values to the base ones.
bool binaryItemFields(HoInventoryItem* item, HoBinarySaveArchive& archive)
{
    if (auto* plus = dynamic_cast<HoPlusInventoryItem*>(item))
        return plus->serializeBinaryFields(archive);
    return item->serializeBinaryFields(archive);
}

bool xmlItemFields(HoInventoryItem* item, HoXmlSaveArchive& archive)
{
    if (auto* plus = dynamic_cast<HoPlusInventoryItem*>(item))
        return plus->serializeXmlFields(archive);
    return item->serializeXmlFields(archive);
}

std::string& stateFolderOverride()
{
    static std::string folder;
    return folder;
}

constexpr uint8_t kItemTag = 'I';
constexpr uint8_t kStripTag = 'K';
constexpr uint8_t kMiniSceneTag = 'M';
constexpr uint8_t kSceneTag = HoKeptBinaryScene::kRecordTag;
// A tag on the disk: its byte and its check byte.
constexpr size_t kTagChunkBytes = 2;
// The oldest saved game a content still loads.
constexpr int32_t kOldestLoadedFormat = 35;

EValue* systemVariable(HoSavedContent& content, const char* name)
{
    HoScene* system = content.getSystemScene();
    if (system == nullptr || system->scriptContext == nullptr)
        return nullptr;
    return system->scriptContext->getVariable(gameStringTable().internString(name))->value;
}

void callSystemFunction(HoSavedContent& content, const char* name)
{
    HoScene* system = content.getSystemScene();
    if (system == nullptr || system->scriptContext == nullptr)
        return;
    HoScriptFunction* function =
        system->scriptContext->functions().findByName(gameStringTable().findInterned(name));
    if (function != nullptr)
        function->call(true);
}

// The content's scenes in catalogue order.
std::vector<HoScene*> scenesOf(HoSavedContent& content)
{
    std::vector<HoScene*> scenes;
    for (int32_t i = 0; i < content.sceneCount(); ++i)
        if (HoScene* scene = content.sceneAt(i))
            scenes.push_back(scene);
    return scenes;
}

bool fileExists(const std::string& path)
{
    return platform::saveFiles().exists(path);
}

// A mini scene that a saved game reopens: a zoom zone that is open and not
// closing. Only the first one of each stack is saved.
bool isSavedMiniScene(const EMiniSceneInfo* record)
{
    return record != nullptr && record->scene != nullptr && record->scene->isZoomZone &&
           record->state != EMiniSceneInfo::kClosing;
}

const EMiniSceneInfo* savedMiniScene(const HoSceneStack::MiniSceneStack& stack)
{
    for (EMiniSceneInfo* record : stack)
        if (isSavedMiniScene(record))
            return record;
    return nullptr;
}

// The scene a saved game starts in: the one being changed to during a
// scene change, else the current one.
HoScene* savedMainScene(HoSavedContent& content)
{
    HoScene* pending = content.sceneStack().getPendingScene();
    return pending != nullptr ? pending : content.getCurrentScene();
}

// An item is saved while it is in play: its count is a number above 0.
// Which count decides is each form's own rule, kept because the files of
// other builds of the game follow it. The XML form follows the rule of its
// content record: "INVENTORY_ITEMS" lists the items whose "max_count" is
// above 0, the count the item's own record keeps ("_MaxCountValue"). The
// binary form follows the rule of its content record: an 'I' record for each
// item whose "total_count" is above 0, the piece count, which no item record
// keeps (a restored game takes it from the content again, or makes it 1 for
// an item a script gave whole). The content raises the two together (each
// element that stands for the item, and a pick of an item without pieces);
// they differ only where a script set one by name, or for an item puzzle's
// item, whose "total_count" counts up from 0 while its "max_count" is 1.
bool isSavedItem(const HoInventoryItem* item, EValue HoInventoryItem::*count)
{
    return item != nullptr && (item->*count).isNumber() && (item->*count).payload.number > 0.0f;
}

bool isContentTag(uint8_t tag)
{
    return tag == kItemTag || tag == kStripTag || tag == kMiniSceneTag || tag == kSceneTag;
}

// Through the save files' door: a link in it is removed, never followed.
void removeFolder(const std::string& folder)
{
    if (!platform::saveFiles().removeTree(folder))
        logMessage("Profiles: the saved game '%s' cannot be removed whole: %s", folder.c_str(),
                   platform::SaveFiles::lastError().c_str());
}

} // namespace

HoProfileFiles::HoProfileFiles(HoSavedContent& content) : m_content(content), m_links(content.scriptHost())
{
    // Data stores made with no folder (script objects) live in the state folder.
    XMLDataStore::setStateFolder(stateFolder());
}

HoProfileFiles::~HoProfileFiles()
{
    stop();
}

void HoProfileFiles::stop()
{
    // The shared writer writes what this content queued after it is gone.
    m_writer.reset();
}

void HoProfileFiles::setStateFolderOverride(const std::string& folder)
{
    stateFolderOverride() = folder;
}

std::string HoProfileFiles::stateFolder() const
{
    std::string folder = stateFolderOverride();
    if (folder.empty() && m_content.core() != nullptr && m_content.core()->getGame() != nullptr)
        folder = m_content.core()->getGame()->getStatePath();
    if (m_content.core() != nullptr && m_content.core()->getGame() != nullptr &&
        m_content.core()->getGame()->isCollectorsEdition())
        folder += "/CE";
    return folder;
}

std::string HoProfileFiles::fileNamePart(const char* name)
{
    std::string out;
    if (name == nullptr)
        return "(null)";
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ' ' || c == '-' || c == '_' || (c == '.' && p != name) || c >= 0x80;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

bool HoProfileFiles::xmlMode() const
{
    return m_content.usesXmlSerialization();
}

std::string HoProfileFiles::savedGamePath(int32_t profileNumber, const char* contentName) const
{
    HoProfile* profile = m_content.profile(profileNumber);
    return savedGamePathOf(profile != nullptr ? profile->nameText() : nullptr, contentName);
}

std::string HoProfileFiles::savedGamePathOf(const char* profileName, const char* contentName) const
{
    return stateFolder() + "/profile_" + fileNamePart(profileName) + "_" + fileNamePart(contentName) +
           (xmlMode() ? "" : ".sav");
}

std::string HoProfileFiles::profileListPath() const
{
    return stateFolder() + (xmlMode() ? "/profiles" : "/profiles.sav");
}

HoSaveWriter& HoProfileFiles::writer()
{
    if (!m_writer)
        m_writer = HoSaveWriter::shared();
    return *m_writer;
}

// ---- profile list ----

bool HoProfileFiles::transferProfileListBinary(HoBinarySaveArchive& archive)
{
    EValue* index = systemVariable(m_content, "##profile_index");
    int32_t current = m_content.currentProfileNumber();
    int32_t count = HoContent::kProfileCount;
    if (!archive.transferInt(&current) || !archive.transferInt(&count))
        return false;
    if (archive.isLoading() && index != nullptr)
        index->setNumber(static_cast<float>(current));
    for (int32_t number = 1; number <= count && number <= HoContent::kProfileCount; ++number)
        if (!transferProfileBinary(*m_content.profile(number), archive))
            return false;
    return true;
}

void HoProfileFiles::transferProfileListXml(HoXmlSaveArchive& archive)
{
    HoXmlNode root = archive.currentNode();
    if (!root)
        return;
    EValue* index = systemVariable(m_content, "##profile_index");
    if (archive.isSaving()) {
        HoXmlNode data = root.append_child("DATA");
        archive.setCurrentNode(data);
        int32_t current = m_content.currentProfileNumber();
        int32_t count = HoContent::kProfileCount;
        archive.transferInt(&current, "ProfileIndex");
        archive.transferInt(&count, "ProfilesCount");
        HoXmlNode list = data.append_child("PROFILES");
        for (int32_t number = 1; number <= HoContent::kProfileCount; ++number) {
            archive.setCurrentNode(list.append_child("PROFIL"));
            transferProfileXml(*m_content.profile(number), archive);
        }
        archive.setCurrentNode(root);
        return;
    }
    pugi::xml_node data = root.child("DATA");
    if (pugi::xml_node indexNode = data.child("ProfileIndex")) {
        int32_t current = 0;
        archive.setCurrentNode(indexNode);
        archive.transferInt(&current, "ProfileIndex");
        if (index != nullptr)
            index->setNumber(static_cast<float>(current));
    }
    int32_t number = 1;
    for (pugi::xml_node entry : data.child("PROFILES").children()) {
        if (number > HoContent::kProfileCount)
            break;
        archive.setCurrentNode(entry);
        transferProfileXml(*m_content.profile(number++), archive);
    }
    archive.setCurrentNode(root);
}

void HoProfileFiles::corruptedList(const std::string& path)
{
    // Every profile starts over, but nothing of the player's is deleted:
    // the unreadable list is set aside, and so is every saved game of the
    // profiles it held ("profile_" files with their backups, or "profile_"
    // folders in XML mode), so that a new profile given an old name starts a
    // new game instead of taking up the old one. Those set aside before stay
    // beside them.
    for (int32_t number = 1; number <= HoContent::kProfileCount; ++number)
        m_content.profile(number)->clear();
    if (EValue* index = systemVariable(m_content, "##profile_index"))
        index->setNumber(0.0f);
    // A list that cannot be set aside stays where it lies, and no list is
    // written over it (the player is told that the game cannot save).
    if (!path.empty() && !setSaveFileAside(path))
        holdDamagedSaveFile(path);
    // The saved games in this content's form: files in binary mode, folders
    // in XML mode.
    const std::string folder = stateFolder();
    const bool folders = xmlMode();
    std::vector<std::string> games;
    std::error_code error;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code kindError;
        const bool ofForm = folders ? entry.is_directory(kindError) : entry.is_regular_file(kindError);
        if (name.rfind("profile_", 0) == 0 && !isSetAsideName(name) && ofForm)
            games.push_back(folder + "/" + name);
    }
    std::sort(games.begin(), games.end());
    for (const std::string& game : games)
        setSaveFileAside(game);
    if (!games.empty())
        logMessage("Profiles: the %d saved games of the unreadable profile list were set aside in '%s' "
                   "(each named above); no profile takes them up",
                   static_cast<int>(games.size()), folder.c_str());
    callSystemFunction(m_content, "on_corrupted_profiles_list");
}

void HoProfileFiles::loadProfilesList()
{
    const std::string path = profileListPath();
    if (xmlMode()) {
        prepareXmlSaves();
        // A damaged list kept where it lies is not read again: the profiles
        // held stand.
        const std::string list = path + "/global.sav";
        if (isHeldDamagedSaveFile(list))
            return;
        HoXmlSaveArchive archive(&m_links, &writer());
        archive.openForLoad(path, false, false);
        if (archive.globalFileDamaged()) {
            logMessage("Profiles: the profile list '%s' cannot be read", path.c_str());
            corruptedList(list);
            return;
        }
        archive.setCurrentNode(archive.globalRoot());
        transferProfileListXml(archive);
        return;
    }
    prepareBinarySaves();
    // A list still waiting for the writer is newer than the file. A damaged
    // list kept where it lies is not read again: the profiles held stand.
    std::optional<std::string> queued = queuedContents(path);
    if (!queued && (!savedFileStands(path) || isHeldDamagedSaveFile(path)))
        return;
    HoBinarySaveArchive archive(&m_links);
    bool valid = queued ? archive.openForReadBytes(std::move(*queued)) : archive.openForRead(path);
    if (valid && archive.version() >= 10)
        valid = transferProfileListBinary(archive);
    archive.close();
    if (!valid && !queued) {
        logMessage("Profiles: the profile list '%s' cannot be read", path.c_str());
        corruptedList(path);
    }
}

void HoProfileFiles::saveProfilesList()
{
    const std::string path = profileListPath();
    makeFoldersOnWriter(stateFolder());
    if (xmlMode()) {
        HoXmlSaveArchive archive(&m_links, &writer());
        archive.openForSave(path);
        transferProfileListXml(archive);
        archive.commit();
        return;
    }
    HoBinarySaveArchive archive(&m_links);
    if (!archive.beginWrite() || !transferProfileListBinary(archive))
        return;
    writer().enqueue(path, archive.takeBytes(), nullptr, HoSaveForm::kPlainBytes);
}

std::optional<std::string> HoProfileFiles::queuedContents(const std::string& path) const
{
    // Another content may have queued the path: the shared writer knows.
    return HoSaveWriter::shared()->textForLoad(path);
}

// ---- content game state ----

bool HoProfileFiles::sceneIsSaved(HoScene* scene)
{
    if (scene == nullptr)
        return false;
    // A plus scene (an inventory item's close-up, under the inventory
    // folder) keeps what the player did in it like a room does.
    if (scene == m_content.hud() || scene == m_content.getSystemScene() || scene->isGameplay ||
        scene->isInventory)
        return true;
    if (!scene->isSystem || scene->scriptContext == nullptr)
        return false;
    HoScriptVariable* serialize =
        scene->scriptContext->variables().findByName(gameStringTable().findInterned("#serialize"));
    return serialize != nullptr && holdsNumber(serialize->value, 1.0f);
}

void HoProfileFiles::releaseFoundSound(HoSound* sound)
{
    if (sound != nullptr && m_content.resourceManager() != nullptr)
        m_content.resourceManager()->release(sound);
}

void HoProfileFiles::restoreMusic(HoSound* music, float volume)
{
    m_content.restoreSavedMusic(music, volume);
    // Finding the saved sound took a reference on it; the content's request
    // holds none (the music player takes its own when the music starts).
    releaseFoundSound(music);
}

namespace {

// A record of a binary saved game after the content's header: its tag, its
// name, and, while saving, what it holds (a load finds that by the name).
struct ContentRecord {
    uint8_t tag = 0;
    const char* name = nullptr;
    HoInventoryItem* item = nullptr;
    const EMiniSceneInfo* miniScene = nullptr;
    HoScene* scene = nullptr;
    // Saving a scene whose family is not loaded: its kept record.
    const HoKeptBinaryScene* keptScene = nullptr;
};

// What follows a record's tag and name, in both directions. A scene's own
// record begins with its tag and name, which the content reads for it.
bool transferContentRecord(HoSavedContent& content, HoBinarySaveArchive& archive, const ContentRecord& record)
{
    const bool saving = archive.isSaving();
    switch (record.tag) {
    case kItemTag: {
        HoInventoryItem* item = saving ? record.item
                                       : (record.name != nullptr ? content.findInventoryItem(record.name) : nullptr);
        if (item != nullptr)
            return binaryItemFields(item, archive);
        // An item the content no longer has is read into a scratch item, so
        // that the file stays in step.
        return content.makeUnlistedItem(record.name)->serializeBinaryFields(archive);
    }
    case kStripTag:
        if (!saving)
            if (HoInventoryItem* item = record.name != nullptr ? content.findInventoryItem(record.name) : nullptr)
                content.addToInventory(item);
        return true;
    case kMiniSceneTag: {
        const EMiniSceneInfo* saved = record.miniScene;
        const char* portal = saved == nullptr          ? nullptr
                             : saved->opener != nullptr ? saved->opener->name
                                                        : gameStringTable().internString("");
        if (!archive.transferString(&portal))
            return false;
        if (saving)
            return true;
        HoSceneStack& stack = content.sceneStack();
        HoScene* zone = record.name != nullptr ? content.findScene(record.name) : nullptr;
        HoScene* pending = stack.getPendingScene();
        ESceneElement* opener =
            pending != nullptr && portal != nullptr && portal[0] != '\0' ? pending->findLoadedElement(portal) : nullptr;
        stack.setZoomZoneToReopen(zone, opener);
        return true;
    }
    case kSceneTag: {
        HoScene* scene =
            saving ? record.scene : (record.name != nullptr ? content.findScene(record.name) : nullptr);
        // A scene of a lazily loaded family is read loaded, as its element
        // look-ups load it: its family loads first.
        if (!saving && scene != nullptr && scene->isFamilyMember && !scene->isFamilyLoaded)
            scene->loadFamily();
        return scene != nullptr && scene->serializeBinary(archive);
    }
    default:
        logMessage("Unknown serialization type");
        return false;
    }
}

} // namespace

bool HoProfileFiles::transferContentBinary(HoBinarySaveArchive& archive)
{
    const bool saving = archive.isSaving();
    const int32_t version = archive.version();
    HoSceneStack& stack = m_content.sceneStack();
    HoScene* main = savedMainScene(m_content);
    if (version >= 10) {
        if (!archive.transferSceneRef(&main))
            return false;
        // A scene the content no longer has keeps the pending scene (one a
        // content switch set), as the XML form does.
        if (!saving && main != nullptr)
            stack.setPendingScene(main);
    }
    if (version >= 12) {
        const HoHudMessage& message = m_content.hudMessage();
        uint8_t active = message.active() ? 1 : 0;
        int32_t total = message.duration();
        int32_t timer = message.elapsed();
        if (!archive.transferByte(&active) || !archive.transferInt(&total) || !archive.transferInt(&timer))
            return false;
        if (!saving)
            m_content.restoreHudMessage(active != 0, total, timer);
    }
    if (version >= 10) {
        float volume = 0.0f;
        HoSound* music = m_content.playingMusic(volume);
        if (!archive.transferSoundRef(&music) || !archive.transferFloat(&volume))
            return false;
        if (!saving)
            restoreMusic(music, volume);
    }

    if (saving) {
        // The records in their order: the items in play, the strip, the
        // first open zoom zone of each stack (none during a scene change),
        // the saved scenes.
        std::vector<ContentRecord> records;
        for (HoInventoryItem* item : m_content.items())
            if (isSavedItem(item, &HoInventoryItem::totalCountValue))
                records.push_back({kItemTag, item->name, item});
        for (HoInventoryItem* item : m_content.stripItems())
            records.push_back({kStripTag, item != nullptr ? item->name : nullptr, item});
        if (stack.getPendingScene() == nullptr)
            for (const HoSceneStack::MiniSceneStack* zones : {&stack.lowerStack(), &stack.upperStack()})
                if (const EMiniSceneInfo* zone = savedMiniScene(*zones))
                    records.push_back({kMiniSceneTag, zone->scene->name, nullptr, zone});
        for (HoScene* scene : scenesOf(m_content)) {
            if (!sceneIsSaved(scene))
                continue;
            // A scene whose lazily loaded family is not loaded holds nothing:
            // its record is the one kept when the family went, written as it
            // was left; a family never loaded has none (its scenes are as
            // their scripts start them).
            const HoKeptBinaryScene* kept = nullptr;
            if (scene->isFamilyMember && !scene->isFamilyLoaded) {
                kept = dynamic_cast<const HoKeptBinaryScene*>(m_content.sceneFamilies().keptState(*scene));
                if (kept == nullptr)
                    continue;
            }
            records.push_back({kSceneTag, scene->name, nullptr, nullptr, scene, kept});
        }
        for (ContentRecord& record : records) {
            if (record.keptScene != nullptr) {
                if (!record.keptScene->writeInto(archive))
                    return false;
                continue;
            }
            // A scene's record writes its own tag and name.
            if (record.tag != kSceneTag &&
                (!archive.transferByte(&record.tag) || !archive.transferString(&record.name)))
                return false;
            if (!transferContentRecord(m_content, archive, record))
                return false;
        }
        return true;
    }

    for (;;) {
        ContentRecord record;
        if (!archive.transferByte(&record.tag)) {
            // The end of the file, or a last tag that fails its check: both
            // end the load. A damaged tag with records after it is damage
            // in the middle of the file, and the load fails like any other.
            if (archive.remaining() > kTagChunkBytes) {
                logMessage("Profiles: the saved game has a damaged record tag with %zu bytes after it",
                           archive.remaining());
                return false;
            }
            if (archive.remaining() != 0)
                logMessage("Profiles: the saved game ends at a damaged record tag; %zu bytes were left unread",
                           archive.remaining());
            break;
        }
        if (!isContentTag(record.tag)) {
            logMessage("Unknown serialization type");
            return false;
        }
        if (!archive.transferString(&record.name) || !transferContentRecord(m_content, archive, record))
            return false;
    }
    if (EValue* deserialized = systemVariable(m_content, "##hud_deserialized"))
        deserialized->setNumber(1.0f);
    return true;
}

// The content's state in its XML form, both directions: the "CONTENT"
// section of "global.sav" in its steps, then every scene's own file.
void HoProfileFiles::transferContentXml(HoXmlSaveArchive& archive)
{
    HoXmlNode root = archive.currentNode();
    if (!root)
        return;
    archive.transferSection("CONTENT", m_content.name(), [&] {
        transferMainSceneXml(archive);
        transferItemsXml(archive);
        transferStripXml(archive);
        transferMiniScenesXml(archive);
        transferLoadedFamiliesXml(archive);
        // Every scene's state is a file of its own: "SCENES" stays empty.
        archive.transferSection("SCENES", nullptr, [] {});
    });
    transferSceneFilesXml(archive);
    archive.setCurrentNode(root);
    if (!archive.isSaving())
        if (EValue* deserialized = systemVariable(m_content, "##hud_deserialized"))
            deserialized->setNumber(1.0f);
}

// The scene a restored game starts in (a missing or unknown name keeps the
// pending scene), the HUD message's timing and the music (zeros where a file
// has none).
void HoProfileFiles::transferMainSceneXml(HoXmlSaveArchive& archive)
{
    const bool saving = archive.isSaving();
    HoScene* main = saving ? savedMainScene(m_content) : nullptr;
    archive.transferField("MainScene", [&](const char* key) { archive.transferSceneRef(&main, key); });
    if (!saving && main != nullptr)
        m_content.sceneStack().setPendingScene(main);
    const HoHudMessage& message = m_content.hudMessage();
    bool active = saving && message.active();
    int32_t total = saving ? message.duration() : 0;
    int32_t timer = saving ? message.elapsed() : 0;
    float volume = 0.0f;
    HoSound* music = saving ? m_content.playingMusic(volume) : nullptr;
    archive.transferField("_ShowingMessageActive", [&](const char* key) { archive.transferBool(&active, key); });
    archive.transferField("_ShowingMessageTotalTime", [&](const char* key) { archive.transferInt(&total, key); });
    archive.transferField("_ShowingMessageTimer", [&](const char* key) { archive.transferInt(&timer, key); });
    const bool musicKept =
        archive.transferField("Music", [&](const char* key) { archive.transferSoundRef(&music, key); });
    archive.transferField("_TargetMusicVolume", [&](const char* key) { archive.transferFloat(&volume, key); });
    if (saving)
        return;
    m_content.restoreHudMessage(active, total, timer);
    // A saved game written before the music was kept leaves the music alone.
    if (musicKept)
        restoreMusic(music, volume);
}

// The items in play, each under its name; an entry naming no item of the
// content is passed over.
void HoProfileFiles::transferItemsXml(HoXmlSaveArchive& archive)
{
    archive.transferSection("INVENTORY_ITEMS", nullptr, [&] {
        auto entry = [&](HoInventoryItem* item) {
            archive.transferInventoryItem(item->name, [&](HoXmlSaveArchive& a) { xmlItemFields(item, a); });
        };
        if (archive.isSaving())
            for (HoInventoryItem* item : m_content.items())
                if (isSavedItem(item, &HoInventoryItem::maxCountValue))
                    entry(item);
        archive.forEachLoadedEntry([&](pugi::xml_node node) {
            const char* itemName = gameStringTable().findInterned(node.attribute("name").as_string());
            if (HoInventoryItem* item = itemName != nullptr ? m_content.findInventoryItem(itemName) : nullptr)
                entry(item);
        });
    });
}

// The inventory strip, by item names.
void HoProfileFiles::transferStripXml(HoXmlSaveArchive& archive)
{
    archive.transferSection("PICKED_INVENTORY_ITEM", nullptr, [&] {
        auto entry = [&](const HoInventoryItem* item) {
            const char* itemName = item != nullptr ? item->name : nullptr;
            archive.transferString(&itemName);
            if (archive.isSaving() || itemName == nullptr)
                return;
            if (HoInventoryItem* found = m_content.findInventoryItem(itemName))
                m_content.addToInventory(found);
        };
        if (archive.isSaving())
            for (HoInventoryItem* item : m_content.stripItems())
                entry(item);
        archive.forEachLoadedEntry([&](pugi::xml_node) { entry(nullptr); });
    });
}

// The first open zoom zone of each stack. Each record up to it gets an info
// element; those passed over (all of them while a scene change is pending)
// stay empty, and the load skips them. The name and the portal are child
// elements with a "value" (as saved here) or attributes of the info element.
void HoProfileFiles::transferMiniScenesXml(HoXmlSaveArchive& archive)
{
    const bool saving = archive.isSaving();
    HoSceneStack& stack = m_content.sceneStack();
    auto infoText = [&](const char* key, const char*& text) {
        HoXmlNode info = archive.currentNode();
        if (saving) {
            info.append_child(key).append_attribute("value") = text;
            return;
        }
        pugi::xml_node child = info.child(key);
        text = gameStringTable().findInterned(child ? child.attribute("value").as_string()
                                                    : info.attribute(key).as_string());
    };
    auto infoEntry = [&](const EMiniSceneInfo* record) {
        const char* zoneName = record != nullptr ? record->scene->name : nullptr;
        const char* portalName = record != nullptr ? (record->opener != nullptr ? record->opener->name : "") : nullptr;
        infoText("MiniSceneName", zoneName);
        infoText("MiniScenePortal", portalName);
        if (saving)
            return;
        HoScene* zone = zoneName != nullptr ? m_content.findScene(zoneName) : nullptr;
        HoScene* pending = stack.getPendingScene();
        ESceneElement* portal =
            pending != nullptr && portalName != nullptr ? pending->findLoadedElement(portalName) : nullptr;
        if (zone != nullptr)
            stack.setZoomZoneToReopen(zone, portal);
    };
    const char* const stackNodes[2][2] = {{"MINI_SCENE_BOTTOM", "MiniSceneBottomInfo"},
                                          {"MINI_SCENE_TOP", "MiniSceneTopInfo"}};
    const HoSceneStack::MiniSceneStack* stacks[2] = {&stack.lowerStack(), &stack.upperStack()};
    for (int i = 0; i < 2; ++i) {
        archive.transferSection(stackNodes[i][0], nullptr, [&] {
            if (saving) {
                HoXmlNode list = archive.currentNode();
                for (const EMiniSceneInfo* record : *stacks[i]) {
                    HoXmlNode info = list.append_child(stackNodes[i][1]);
                    if (stack.getPendingScene() != nullptr || !isSavedMiniScene(record))
                        continue;
                    archive.setCurrentNode(info);
                    infoEntry(record);
                    archive.setCurrentNode(list);
                    break;
                }
            }
            archive.forEachLoadedEntry([&](pugi::xml_node) { infoEntry(nullptr); });
        });
    }
}

// The scenes of lazily loaded families that are loaded: a restored game
// keeps their families loaded.
void HoProfileFiles::transferLoadedFamiliesXml(HoXmlSaveArchive& archive)
{
    archive.transferSection("lOADED_SCENES", nullptr, [&] {
        if (archive.isSaving())
            for (HoScene* scene : scenesOf(m_content))
                if (scene->isFamilyMember && scene->isFamilyLoaded)
                    archive.currentNode().append_child("LoadedScene").append_attribute("SceneName") = scene->name;
        archive.forEachLoadedEntry(
            [&](pugi::xml_node entry) {
                const char* sceneName = gameStringTable().findInterned(entry.attribute("SceneName").as_string());
                if (HoScene* scene = sceneName != nullptr ? m_content.findScene(sceneName) : nullptr)
                    m_content.sceneStack().setKeepLoaded(scene, true);
            },
            "LoadedScene");
    });
}

// A save writes the scenes whose state changed (each saved scene's file is
// emptied, so an unchanged one keeps its file); a load reads every scene
// outside the lazily loaded families or in a loaded one.
void HoProfileFiles::transferSceneFilesXml(HoXmlSaveArchive& archive)
{
    const bool saving = archive.isSaving();
    for (HoScene* scene : scenesOf(m_content)) {
        if (!saving) {
            if (!scene->isFamilyMember || scene->isFamilyLoaded)
                readSavedXmlState(*scene);
            continue;
        }
        if (!sceneIsSaved(scene) || (scene->isFamilyMember && !scene->isFamilyLoaded))
            continue;
        HoXmlNode document = archive.emptySceneText(scene->name);
        if (!scene->changed)
            continue;
        archive.setCurrentNode(document);
        archive.transferScene(scene->name, [&](HoXmlSaveArchive& a) { scene->serializeXml(a); });
        scene->changed = false;
        if (scene->isGameplay)
            recordSceneTasks(*scene);
    }
}

void HoProfileFiles::readSavedXmlState(HoScene& scene)
{
    // Nothing to read before a saved game's folder is known.
    if (!m_xml || !m_xml->everOpened())
        return;
    HoXmlNode previous = m_xml->currentNode();
    pugi::xml_document& document = m_xml->sceneDocument(scene.name);
    pugi::xml_node first = document.first_child();
    if (first) {
        m_xml->setCurrentNode(first);
        scene.serializeXml(*m_xml);
    }
    document.reset();
    m_xml->setCurrentNode(previous);
}

// ---- tasks-data summary ----

std::string HoProfileFiles::tasksDataPath(const char* profileName) const
{
    return stateFolder() + "/profile_" + fileNamePart(profileName) + "_" + fileNamePart(m_content.name()) +
           "/tasks_data.sav";
}

namespace {

HoScene* outermostScene(HoScene& scene)
{
    HoScene* root = &scene;
    // Bounded: a loop of parents ends at the scene it started from.
    for (int depth = 0; root->parent != nullptr && root->parent != &scene && depth < 64; ++depth)
        root = root->parent;
    return root;
}

HoSceneTaskSummary::Entry summaryEntry(const HoScriptTask& task)
{
    HoSceneTaskSummary::Entry entry;
    entry.state = task.state;
    const ESceneElement* element = task.element;
    entry.noHint = element != nullptr &&
                   HoTasksDataDocument::noHintOf(true, element->noHint.numberOr(0.0f), element->visible,
                                                 element->proActive.numberOr(0.0f));
    return entry;
}

} // namespace

void HoProfileFiles::recordSceneTasks(HoScene& scene)
{
    HoSceneTaskSummary summary;
    summary.rootName = outermostScene(scene)->name;
    summary.sceneName = scene.name;
    HoScriptContext* context = scene.scriptContext;
    HoScriptVariable* skip =
        context != nullptr ? context->variables().findByName(gameStringTable().findInterned("#skip_started")) : nullptr;
    scene.skipStarted = skip != nullptr && holdsNumber(skip->value, 1.0f);
    summary.skipStarted = scene.skipStarted;
    if (context != nullptr)
        for (HoScriptTask* task : context->tasks()) {
            // Actions are not summarised (no task leads to another scene
            // here, so that is the whole rule).
            if (task == nullptr || task->isTask == 0)
                continue;
            HoSceneTaskSummary::Task entry;
            entry.name = task->name;
            entry.entries.push_back(summaryEntry(*task));
            for (HoScriptTask* sub : task->subTasks)
                if (sub != nullptr)
                    entry.entries.push_back(summaryEntry(*sub));
            if (task->taskInfo != nullptr)
                for (HoInventoryItem* item : task->taskInfo->items)
                    if (item != nullptr)
                        entry.items.push_back(item->name);
            summary.tasks.push_back(std::move(entry));
        }
    HoTasksDataDocument(m_content.tasksData()).writeScene(summary);
}

bool HoProfileFiles::loadTasksData(const char* profileName)
{
    if (profileName == nullptr || profileName[0] == '\0')
        return false;
    const std::string path = tasksDataPath(profileName);
    // A damaged saved game held where it lies is not read again.
    if (isHeldDamagedSaveFile(path))
        return false;
    // The summary is read before the game: a save cut short is settled
    // first, so that both come from the same save.
    HoXmlSaveArchive::settleFolder(&writer(), saveFolderOf(path));
    HoTasksDataDocument document(m_content.tasksData());
    if (document.load(path, false, &writer()))
        return true;
    // Missing is a new game; present but unreadable is kept aside for the
    // player, and the next save writes a whole summary again.
    if (savedFileStands(path) && !writer().holds(path)) {
        logMessage("Profiles: the tasks data '%s' cannot be read", path.c_str());
        setSaveFileAside(path);
    }
    return false;
}

void HoProfileFiles::restoreSceneTasks()
{
    const HoTasksDataDocument document(m_content.tasksData());
    for (HoScene* scene : scenesOf(m_content)) {
        if (!scene->isGameplay)
            continue;
        std::optional<HoSceneTaskRecords> records = document.readScene(outermostScene(*scene)->name, scene->name);
        if (!records)
            continue;
        if (records->skipStarted)
            scene->skipStarted = true;
        for (const HoTaskRecord& record : records->tasks) {
            ETaskInfo* info = scene->findTaskInfo(record.name);
            if (info == nullptr)
                info = scene->addTaskInfo(record.name, nullptr);
            if (record.hasStates) {
                info->stateText = record.states;
                info->noHintText = record.noHint;
            }
            if (!record.linkedScene.empty()) {
                const char* linked = gameStringTable().findInterned(record.linkedScene.c_str());
                if (HoScene* target = linked != nullptr ? m_content.findScene(linked) : nullptr)
                    info->targetScene = target;
            }
            for (const char* itemName : record.items)
                if (HoInventoryItem* item = m_content.findInventoryItem(itemName))
                    info->items.append(item);
        }
        std::stable_sort(scene->taskInfos.begin(), scene->taskInfos.end(),
                         [](const ETaskInfo* a, const ETaskInfo* b) { return a->getSceneRank() < b->getSceneRank(); });
        // The scene's tasks were linked to their records when its script
        // started, before the records existed: link them now, so that their
        // states go on into the records.
        if (scene->scriptContext != nullptr)
            for (HoScriptTask* task : scene->scriptContext->tasks())
                if (task != nullptr && task->taskInfo == nullptr)
                    task->taskInfo = scene->findTaskInfo(task->name);
    }
}

// ---- saving a game ----

namespace {

// A scene's script is idle when nothing of it waits to run: no busy context,
// no timed or signal-waiting closure at all, no task completed whose
// closures are still pending (kTaskCompleted, not yet settled) and no
// element's continuation.
bool sceneScriptIdle(HoScene& scene)
{
    if (HoScriptContext* context = scene.scriptContext) {
        if (context->isBusy() || context->timedClosures().count() != 0 || context->signalClosures().count() != 0)
            return false;
        for (HoScriptTask* task : context->tasks())
            if (task != nullptr && task->state == kTaskCompleted)
                return false;
    }
    return !scene.hasPendingClosures();
}

// Rounds of continuations run before a save; a continuation that queues
// another without end stops here instead of holding the game.
constexpr int kFlushRounds = 1000;

} // namespace

void HoProfileFiles::settleBeforeSave(HoScene* scene)
{
    // Neither a carried element nor a drag is saved midway.
    m_content.putBackHeldElement();
    if (ESceneElement* moved = m_content.clicks().movedElement()) {
        m_content.clicks().setMovedElement(nullptr);
        moved->fireEndMove();
    }
    // The binary form keeps no continuation: what waits to run is run now,
    // so that the state saved is the one it leads to.
    const HoSceneStack& stack = m_content.sceneStack();
    if (!xmlMode() || stack.getPendingScene() != nullptr) {
        for (int round = 0; round < kFlushRounds; ++round) {
            // Running one may open or close mini scenes: the scenes are
            // listed before the round.
            std::vector<HoScene*> scenes;
            if (scene != nullptr && !scene->isCutscene) {
                scenes.push_back(scene);
                for (const HoSceneStack::MiniSceneStack* records : {&stack.lowerStack(), &stack.upperStack()})
                    for (const EMiniSceneInfo* record : *records)
                        if (record != nullptr && record->scene != nullptr)
                            scenes.push_back(record->scene);
            }
            for (HoScene* overlay : {m_content.hud(), m_content.overHud()})
                if (overlay != nullptr)
                    scenes.push_back(overlay);
            int32_t ran = 0;
            for (HoScene* each : scenes)
                ran += each->flushPendingClosures();
            if (ran == 0)
                break;
        }
    }
    // No item is saved in flight.
    m_content.picking().endAll();
}

bool HoProfileFiles::contentIdle()
{
    if (m_content.isBusy())
        return false;
    const HoSceneStack& scenes = m_content.sceneStack();
    if (scenes.getPendingScene() != nullptr || m_content.getState() != 0)
        return false;
    for (const HoSceneStack::MiniSceneStack* stack : {&scenes.lowerStack(), &scenes.upperStack()})
        for (EMiniSceneInfo* record : *stack)
            if (record != nullptr && record->state != EMiniSceneInfo::kShown)
                return false;
    for (int32_t i = 0; i < m_content.picking().count(); ++i) {
        const HoPickingAnimation* flight = m_content.picking().at(i);
        if (flight != nullptr && flight->kind != HoPickingAnimation::kFinished)
            return false;
    }
    HoScene* current = m_content.getCurrentScene();
    if (current == nullptr || !current->isGameplay || !sceneScriptIdle(*current))
        return false;
    HoScene* active = m_content.getActiveScene();
    if (active != nullptr && !active->isGameplay)
        return false;
    for (const HoSceneStack::MiniSceneStack* stack : {&scenes.lowerStack(), &scenes.upperStack()})
        for (EMiniSceneInfo* record : *stack)
            if (record != nullptr && record->scene != nullptr && !sceneScriptIdle(*record->scene))
                return false;
    return !m_content.saveDisabled();
}

bool HoProfileFiles::saveProfile(bool forced)
{
    const int32_t number = m_content.currentProfileNumber();
    if (number < 1 || number > HoContent::kProfileCount)
        return false;
    HoScene* active = m_content.getActiveScene();
    HoScene* scene = active != nullptr && active->isGameplay ? active : m_content.getCurrentScene();
    if (scene != nullptr && scene->scriptContext != nullptr) {
        HoScriptVariable* single =
            scene->scriptContext->variables().findByName(gameStringTable().findInterned("#singleplay"));
        if (single != nullptr && holdsNumber(single->value, 1.0f))
            return false;
    }
    // The menu content keeps no saved game, unless it is the game's only
    // content or it is played in (its scene is a gameplay scene).
    if (m_content.contentType() != nullptr && m_content.contentType()->kind() == EContentType::kMain &&
        m_content.core() != nullptr && m_content.core()->contentList().count() > 1 &&
        (scene == nullptr || !scene->isGameplay))
        return false;
    settleBeforeSave(scene);
    if (!forced && !contentIdle())
        return false;
    if (EValue* paused = m_content.pausedSlot())
        paused->setNumber(0.0f);
    makeFoldersOnWriter(stateFolder());
    const std::string path = savedGamePath(number, m_content.name());
    const bool saved = xmlMode() ? saveXmlGame(path) : saveBinaryGame(path);
    if (saved)
        saveProfilesList();
    return saved;
}

size_t HoProfileFiles::expectedBinaryGameBytes()
{
    if (m_lastBinaryGameBytes != 0)
        return m_lastBinaryGameBytes;
    // Before the first save of a content: about this much per element.
    constexpr size_t kBytesPerElement = 256;
    size_t expected = 0;
    for (HoScene* scene : scenesOf(m_content))
        expected += static_cast<size_t>(scene->elements.count()) * kBytesPerElement;
    return expected;
}

void HoProfileFiles::prepareBinarySaves()
{
    // Once per content, with its scenes read: the writer thread maps the
    // memory of the first saves ahead, which the main thread would otherwise
    // fault in page by page during them.
    if (xmlMode() || m_tapeSpare || m_content.sceneCount() == 0)
        return;
    m_tapeSpare = std::make_shared<HoBinaryTapeSpare>();
    keepBinarySavesReady(expectedBinaryGameBytes());
}

void HoProfileFiles::keepBinarySavesReady(size_t saveBytes)
{
    // The blocks of three saves: one the writer is making the file's bytes
    // from, one waiting in the queue (a newer save takes its place and gives
    // its blocks back), and one for the next save, ready whatever the writer
    // holds. They are mapped once, on the writer's thread, and taken again
    // save after save; a save that grew has them mapped larger.
    const size_t perSave = saveBytes + saveBytes / 16;
    if (perSave <= m_binarySaveRoom)
        return;
    m_binarySaveRoom = perSave + perSave / 8;
    m_tapeSpare->setKeep(kBinarySavesKept * m_binarySaveRoom);
    writer().runOnThread([spare = m_tapeSpare, bytes = kBinarySavesKept * m_binarySaveRoom] { spare->prepare(bytes); });
}

void HoProfileFiles::prepareXmlSaves()
{
    // Once per content, with its scenes read: the writer thread maps the
    // memory of the saves' element records ahead (a buffer per saved scene
    // and save), which the main thread would otherwise fault in page by page
    // during them.
    if (m_xmlSavesPrepared || m_content.sceneCount() == 0)
        return;
    m_xmlSavesPrepared = true;
    // The archive and its scene texts are made now rather than by the first
    // save; it opens the saved game's folder when a save or a load first
    // needs it (the profile is not known yet).
    if (!m_xml)
        m_xml = std::make_unique<HoXmlSaveArchive>(&m_links, &writer());
    m_xml->prepareSceneTexts();
    // The scene's own elements, its root and other records fit in this,
    // with room for the next recording's margin and some growth.
    constexpr size_t kSceneMargin = 4096;
    std::vector<size_t> rooms;
    size_t saveBytes = 0;
    for (HoScene* scene : scenesOf(m_content)) {
        const size_t records = xmlElementRecordRoom(*scene);
        const size_t room = records + records / 4 + kSceneMargin;
        if (sceneIsSaved(scene) && room >= HoXmlTextWriter::kSmallestStocked) {
            rooms.push_back(room);
            saveBytes += room;
        }
    }
    if (rooms.empty())
        return;
    // Three saves' buffers, as for the binary form's blocks (see
    // keepBinarySavesReady): the buffers of a save's tapes come back to
    // the stock once the writer has printed them, so the next save finds
    // mapped memory whatever the writer holds.
    HoXmlTextWriter::raiseStockLimit(kXmlSavesKept * saveBytes + saveBytes / 4);
    writer().runOnThread([rooms = std::move(rooms)] {
        for (size_t save = 0; save < kXmlSavesKept; ++save)
            for (size_t room : rooms) {
                std::string buffer(room, '\0'); // every page written once
                buffer.clear();
                HoXmlTextWriter::stockBuffer(std::move(buffer));
            }
    });
}

bool HoProfileFiles::saveBinaryGame(const std::string& path)
{
    // The main thread takes the state as plain chunks and records, copies
    // of the moment; the writer thread keys them into the file and puts it
    // in place (kept in turns with its backup), so the main thread neither
    // keys the bytes nor waits for the disk.
    const size_t expected = expectedBinaryGameBytes();
    if (!m_tapeSpare)
        m_tapeSpare = std::make_shared<HoBinaryTapeSpare>();
    HoBinarySaveArchive archive(&m_links);
    if (!archive.beginDeferredWrite(HoBinarySaveArchive::kFormatVersion, expected, m_tapeSpare) ||
        !transferContentBinary(archive))
        return false;
    m_lastBinaryGameBytes = archive.size();
    writer().enqueue(path, archive.takeDeferred(), nullptr, HoSaveForm::kRotatedBytes);
    keepBinarySavesReady(m_lastBinaryGameBytes);
    return true;
}

bool HoProfileFiles::saveXmlGame(const std::string& folder)
{
    // The first save of an archive that no load has opened starts from what
    // the folder holds.
    if (!m_xml)
        m_xml = std::make_unique<HoXmlSaveArchive>(&m_links, &writer());
    if (!m_xml->everOpened())
        m_xml->openForLoad(folder, true);
    m_xml->openForSave(folder);
    transferContentXml(*m_xml);
    // The game's files and the summary go in place together, as one save.
    HoFolderSave save(folder);
    m_xml->commit(&save);
    addKeptSceneFilesXml(save);
    // The summary goes whole with every save; the next start reads it back.
    if (const char* profileName = m_content.currentProfileName())
        HoTasksDataDocument(m_content.tasksData()).addTo(save, tasksDataPath(profileName));
    writer().enqueue(std::move(save));
    return true;
}

void HoProfileFiles::makeFoldersOnWriter(const std::string& folder)
{
    // Before the files queued after it; a file whose folder is gone by when
    // it is written makes the path again itself.
    writer().runOnThread([folder] { makeSaveFolders(folder); });
}

void HoProfileFiles::autoSaveWhenIdle()
{
    if (!m_content.sceneSaveWaiting() || m_content.saveDisabled())
        return;
    if (!contentIdle())
        return;
    m_content.clearSceneSaveRequest();
    // The profile list goes out also when the game itself is not saved (a
    // single-play room, say), so the profiles' own variables are kept.
    if (!saveProfile(false))
        saveProfilesList();
}

// ---- loading a game ----

bool HoProfileFiles::loadBinaryFile(const std::string& path, bool* applied)
{
    if (applied != nullptr)
        *applied = false;
    HoBinarySaveArchive archive(&m_links);
    std::optional<std::string> queued = queuedContents(path);
    if (queued ? !archive.openForReadBytes(std::move(*queued)) : !archive.openForRead(path))
        return false;
    if (archive.version() < kOldestLoadedFormat) {
        archive.close();
        return false;
    }
    if (applied != nullptr)
        *applied = true;
    const bool loaded = transferContentBinary(archive);
    archive.close();
    return loaded;
}

bool HoProfileFiles::loadProfileFile(const char* pathText)
{
    if (pathText == nullptr)
        return false;
    std::string path = pathText;
    if (path.find('/') == std::string::npos)
        path = stateFolder() + "/" + path;
    m_failedLoad = FailedLoad();
    // What was kept of unloaded families belongs to the game being replaced.
    m_content.sceneFamilies().forgetKeptStates();
    bool loaded = false;
    if (xmlMode()) {
        if (!m_xml)
            m_xml = std::make_unique<HoXmlSaveArchive>(&m_links, &writer());
        // A damaged "global.sav" applies nothing; its folder goes aside
        // whole with it (or is held where it lies).
        m_xml->openForLoad(path, false, false);
        loaded = !m_xml->globalFileDamaged();
        if (loaded) {
            m_xml->setCurrentNode(m_xml->globalRoot());
            transferContentXml(*m_xml);
        } else {
            setDamagedXmlGameAside(path);
        }
    } else if (writer().holds(path)) {
        // Saved in this session and not yet on the disk: the newest state.
        loaded = loadBinaryFile(path);
    } else {
        loaded = loadBinaryGame(path);
    }
    if (!loaded)
        return false;
    loadProfilesList();
    // The display flags are this machine's, whatever the loaded game held.
    HoGameShell* game = m_content.core() != nullptr ? m_content.core()->getGame() : nullptr;
    if (EValue* hd = systemVariable(m_content, "##hd_support"))
        hd->setNumber(game != nullptr && game->supportsHdTextures() ? 1.0f : 0.0f);
    if (EValue* wide = systemVariable(m_content, "##widescreen"))
        wide->setNumber(game != nullptr && game->isEffectiveWideScreen() ? 1.0f : 0.0f);
    return true;
}

bool HoProfileFiles::loadBinaryGame(const std::string& path)
{
    // The file read: the saved game, or its backup where it lies when the
    // saved game is a damaged file kept in place (never read again) or the
    // backup could not be put in its place.
    std::string source = path;
    if (isHeldDamagedSaveFile(path) || recoverRotatedSave(path) == SaveRecovery::kNothing) {
        source = SaveRotation(path).backup();
        // Nothing to read: a new game.
        if (isHeldDamagedSaveFile(source) || !fileExists(source))
            return true;
    }
    if (loadBinaryFile(source, &m_failedLoad.partlyApplied)) {
        if (source != path)
            logMessage("Profiles: the game goes on from the backup '%s', read where it lies", source.c_str());
        return true;
    }
    setDamagedBinaryGameAside(path, source);
    return false;
}

void HoProfileFiles::setDamagedBinaryGameAside(const std::string& path, const std::string& damaged)
{
    // The damaged file is kept aside, or, when it cannot be moved, where it
    // lies: untouched, and never read again nor written over in this
    // process. Its backup is what the caller's next try reads: put in the
    // saved game's place, or read where it lies. Nothing good is written
    // over: the saves that follow rotate around a file kept in place.
    if (setSaveFileAside(damaged)) {
        m_failedLoad.setAside = true;
    } else {
        holdDamagedSaveFile(damaged);
        m_failedLoad.kept = true;
        logMessage("Profiles: the damaged saved game '%s' stays where it lies; nothing is written over it",
                   damaged.c_str());
    }
    const std::string backup = SaveRotation(path).backup();
    if (damaged == backup || isHeldDamagedSaveFile(backup) || !fileExists(backup))
        return;
    m_failedLoad.backupNext = true;
    if (m_failedLoad.kept) {
        logMessage("Profiles: the backup '%s' is read where it lies", backup.c_str());
    } else if (platform::saveFiles().renameNoReplace(backup, path)) {
        logMessage("Profiles: the backup '%s' takes the place of the damaged saved game", backup.c_str());
    } else {
        logMessage("Profiles: the backup '%s' cannot take the place of the damaged saved game (%s); it is read where "
                   "it lies",
                   backup.c_str(), platform::SaveFiles::lastError().c_str());
    }
}

void HoProfileFiles::setDamagedXmlGameAside(const std::string& folder)
{
    // The scene files beside a damaged "global.sav" are whole, but of a game
    // that can no longer be taken up: the folder goes aside whole, as the
    // saved games of an unreadable profile list do, so that the new game
    // starts in a folder of its own and neither writes over them nor reads
    // them back; inside it the damaged file is set aside as well. A save the
    // writer still holds for the folder is put in place first, so that none
    // of it lands in the new folder.
    if (writer().holdsUnder(folder))
        writer().waitUntilIdle();
    std::string aside;
    if (!setSaveFileAside(folder, &aside)) {
        // The new game would have to save beside the old game's scene files:
        // the folder is held where it lies instead, the damaged file in it,
        // so that the next start finds it again. Nothing is written into it
        // in this process (the player is told when a save is refused) and
        // nothing of it is read again.
        holdDamagedSaveFolder(folder);
        m_failedLoad.kept = true;
        logMessage("Profiles: the saved game '%s' cannot be taken up nor set aside; it stays where it lies, and "
                   "nothing is written into it",
                   folder.c_str());
        return;
    }
    setSaveFileAside(aside + "/global.sav");
    m_failedLoad.setAside = true;
    logMessage("Profiles: the saved game '%s' cannot be taken up; its folder was set aside whole, and a new game "
               "starts in a new one",
               folder.c_str());
}

bool HoProfileFiles::loadCurrentProfile()
{
    return loadProfileFile(savedGamePath(m_content.currentProfileNumber(), m_content.name()).c_str());
}

bool HoProfileFiles::loadSavedGameOf(const char* profileName)
{
    return loadProfileFile(savedGamePathOf(profileName, m_content.name()).c_str());
}

bool HoProfileFiles::hasSavedGameOf(const char* profileName)
{
    const std::string path = savedGamePathOf(profileName, m_content.name());
    if (xmlMode() ? writer().holdsUnder(path) : writer().holds(path))
        return true;
    if (!xmlMode())
        return fileExists(path);
    // A first save cut short after it was made is put in place first.
    HoXmlSaveArchive::settleFolder(&writer(), path);
    return fileExists(path + "/global.sav");
}

// ---- profiles ----

bool HoProfileFiles::resetProfile(int32_t number)
{
    HoProfile* profile = m_content.profile(number);
    if (profile == nullptr)
        return false;
    std::vector<const char*> contents;
    if (m_content.core() != nullptr)
        for (EContentInfo* info : m_content.core()->contentList())
            if (info != nullptr)
                contents.push_back(info->name);
    if (contents.empty())
        contents.push_back(m_content.name());
    for (const char* contentName : contents) {
        const std::string path = savedGamePath(number, contentName);
        // Only the profile's own files, each named in full: nothing outside
        // them is touched.
        if (xmlMode()) {
            // Nothing still queued may bring the removed files back.
            writer().discard({path});
            removeFolder(path);
            releaseDamagedSaveFile(path);
        } else {
            removeBinarySavedGame(path);
        }
    }
    profile->clear();
    saveProfilesList();
    return true;
}

bool HoProfileFiles::deleteProfile(int32_t number)
{
    if (!resetProfile(number))
        return false;
    for (int32_t k = number + 1; k <= HoContent::kProfileCount; ++k) {
        HoProfile* lower = m_content.profile(k - 1);
        HoProfile* upper = m_content.profile(k);
        lower->setNameText(upper->nameText());
        lower->swapVariables(*upper);
    }
    m_content.profile(HoContent::kProfileCount)->clear();
    m_content.repointProfileVariables();
    saveProfilesList();
    return true;
}

void HoProfileFiles::deleteSavedGame(const char* contentName)
{
    // The binary names in either mode: an XML saved game's folder is not
    // touched.
    const char* profileName = m_content.currentProfileName();
    std::string path = stateFolder() + "/profile_" + fileNamePart(profileName);
    if (contentName != nullptr)
        path += "_" + fileNamePart(contentName);
    removeBinarySavedGame(path + ".sav");
}

void HoProfileFiles::removeBinarySavedGame(const std::string& path)
{
    // A load takes the ".sav", else the ".temp", else the ".bak"
    // (SaveRotation::loadOrder): they go in the reverse order, each removal on
    // the disk before the next, so that a game stopped between two of them
    // finds the newest save still in place or nothing, never an older one.
    // A file that cannot be removed ends the deletion there, for the same
    // reason. Files set aside as damaged stay: they are kept for rescue.
    const std::vector<std::string> files = SaveRotation(path).removalOrder();
    // No write of the game, queued or under way, lands after the removals.
    writer().discardAndWait(files);
    platform::SaveFiles& disk = platform::saveFiles();
    const std::string folder = saveFolderOf(path);
    for (const std::string& file : files) {
        if (!disk.remove(file)) {
            logMessage("Profiles: the saved game '%s' cannot be deleted: '%s' cannot be removed (%s)", path.c_str(),
                       file.c_str(), platform::SaveFiles::lastError().c_str());
            return;
        }
        // A damaged file held where it lies goes with the game.
        releaseDamagedSaveFile(file);
        disk.syncFolder(folder);
    }
}

namespace {

std::unique_ptr<HoContentSaves> makeProfileFiles(HoSavedContent& content)
{
    return std::make_unique<HoProfileFiles>(content);
}

const struct ProfileFilesRegistration {
    ProfileFilesRegistration()
    {
        installContentSavesMaker(makeProfileFiles);
    }
} registration;

} // namespace
