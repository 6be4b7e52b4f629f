#include "Saves/HoXmlSaveArchive.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Engine/System/KLog.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoSaveLinks.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveFolderCommit.h"
#include "Saves/SaveNumberText.h"
#include "Saves/SaveZipFile.h"

namespace {

// The names of the stored kinds; null for kinds that are never saved.
const char* kindName(uint32_t kind)
{
    switch (kind) {
    case vtNone: return "vtNone";
    case vtNumber: return "vtNumber";
    case vtText: return "vtText";
    case vtElement: return "vtElement";
    case vtGroup: return "vtGroup";
    case vtScene: return "vtScene";
    case vtInventoryItem: return "vtInventoryItem";
    case vtSound: return "vtSound";
    case vtFunction: return "vtFunction";
    case vtTask: return "vtTask";
    case vtSignal: return "vtSignal";
    case vtArray: return "vtArray";
    case vtTime: return "vtTime";
    default: return nullptr;
    }
}

bool isScopedKind(int32_t kind)
{
    return kind == vtElement || kind == vtGroup || kind == vtFunction || kind == vtTask || kind == vtSignal;
}

// Per reference kind: the element name when none is given, whether that name
// is always used, the "type", and the attribute holding the name.
struct RefForm {
    const char* element;
    bool always;
    const char* type;
    const char* nameAttribute;
};

RefForm refForm(int32_t kind)
{
    switch (kind) {
    case vtElement: return {"element_ref", false, "element_ref", "name"};
    case vtGroup: return {"item", true, "group", "value"};
    case vtScene: return {"SceneRef", false, "scene_ref", "value"};
    case vtInventoryItem: return {"item", true, "inventoryItem_ref", "value"};
    case vtSound: return {"item", false, "sound", "value"};
    case vtFunction: return {"item", true, "function", "value"};
    case vtTask: return {"item", true, "task_ref", "value"};
    case vtSignal: return {"item", true, "signal", "value"};
    default: return {nullptr, false, nullptr, nullptr};
    }
}

// A recorded document as queued contents: printed by whoever needs the text.
struct XmlTapeSource final : HoSaveSource {
    explicit XmlTapeSource(HoXmlTape recorded) : tape(std::move(recorded)) {}
    std::string make() const override { return tape.print(); }
    HoXmlTape tape;
};

} // namespace

HoXmlSaveArchive::HoXmlSaveArchive(HoSaveLinks* links, HoSaveWriter* writer)
    : m_links(links), m_writer(writer), m_current(m_global)
{
}

HoXmlSaveArchive::~HoXmlSaveArchive() = default;

std::string HoXmlSaveArchive::filePath(const char* name) const { return m_folder + "/" + name + ".sav"; }

bool HoXmlSaveArchive::openForSave(const std::string& folder)
{
    m_folder = folder;
    m_everOpened = true;
    m_saving = true;
    m_loading = false;
    m_global.reset();
    std::string().swap(m_globalLoadedText);
    m_globalText.reset();
    m_current = m_globalText.root();
    return true;
}

bool HoXmlSaveArchive::openForLoad(const std::string& folder, bool alsoScenes, bool setDamagedGlobalAside)
{
    m_folder = folder;
    m_everOpened = true;
    settleFolder(m_writer, m_folder);
    // A folder without "global.sav" must not read the one loaded before.
    m_global.reset();
    std::string().swap(m_globalLoadedText);
    m_globalDamaged = loadDocumentFile(m_global, m_folder + "/global.sav", &m_globalLoadedText,
                                       setDamagedGlobalAside) == FileRead::kDamaged;
    // A folder neither on the disk nor queued holds no scene's file: the
    // scenes are not looked for one by one (a new profile's first save).
    const bool folderHeld = m_writer != nullptr && m_writer->holdsUnder(m_folder);
    if (alsoScenes && m_links != nullptr && (folderHeld || platform::saveFiles().exists(m_folder)))
        for (const char* scene : m_links->sceneNames())
            sceneDocument(scene);
    m_saving = false;
    m_loading = true;
    m_current = m_global;
    return true;
}

pugi::xml_parse_result HoXmlSaveArchive::parseSavedText(pugi::xml_document& document, std::string& text)
{
    // The default options throughout: attribute values unescaped, their line
    // breaks and tabs read as spaces, character data sections kept, as saved
    // games have always been read.
    //
    // pugixml parses a copy of a text with a 0 after it. A text that starts
    // as this game writes one, with an element, is UTF-8 to pugixml's reading
    // of its first bytes, and is parsed where it stands with that same 0
    // after it, the string's own terminator (which the parse only ever sets
    // to 0 again): the same bytes, so cut and damaged texts fail the same
    // way, at the same offset, and no byte is copied. Any other start (a
    // byte order mark, a declaration that may name an encoding, leading
    // spaces) is parsed in a copy.
    if (text.size() >= 2 && text[0] == '<' && text[1] != '\0' && text[1] != '?')
        return document.load_buffer_inplace(text.data(), text.size() + 1, pugi::parse_default, pugi::encoding_auto);
    return document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
}

HoXmlSaveArchive::FileRead HoXmlSaveArchive::loadDocumentFile(pugi::xml_document& document, const std::string& path,
                                                              std::string* keptText, bool setDamagedAside)
{
    m_missingEntriesLeft = kMaxMissingArrayEntries;
    // A damaged saved game held where it lies is not read again.
    if (isHeldDamagedSaveFile(path))
        return FileRead::kMissing;
    std::string text;
    std::optional<std::string> queued;
    if (m_writer != nullptr)
        queued = m_writer->textForLoad(path);
    // The file read: the path, or the temporary of a save made but not yet
    // put in place, which the save's record puts there (never set aside).
    std::string source = path;
    if (queued) {
        text = std::move(*queued);
    } else if (std::string problem; !readCommittedSaveZip(path, text, problem, source)) {
        if (!savedFileStands(source))
            return FileRead::kMissing;
        document.reset();
        logMessage("Save: the saved file '%s' cannot be read: %s", source.c_str(), problem.c_str());
        if (setDamagedAside && source == path)
            setSaveFileAside(path);
        return FileRead::kDamaged;
    }
    pugi::xml_parse_result parsed;
    if (keptText != nullptr) {
        // The document's old text goes only now: a missing file keeps both.
        *keptText = std::move(text);
        parsed = parseSavedText(document, *keptText);
    } else {
        parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    }
    // A save with nothing in it is an empty text, which has no element.
    if (parsed || parsed.status == pugi::status_no_document_element) {
        if (!parsed)
            document.reset();
        return FileRead::kRead;
    }
    // The parser keeps the nodes it built before the fault: a cut file would
    // be half applied.
    document.reset();
    logMessage("Save: the saved file '%s' cannot be read: %s at offset %lld", source.c_str(), parsed.description(),
               static_cast<long long>(parsed.offset));
    if (!queued && setDamagedAside && source == path)
        setSaveFileAside(path);
    return FileRead::kDamaged;
}

void HoXmlSaveArchive::settleFolder(HoSaveWriter* writer, const std::string& folder)
{
    // A save the writer holds is its own to finish; nothing of the folder is
    // queued after this call until the caller queues it.
    if (writer == nullptr || !writer->holdsUnder(folder))
        recoverSaveFolder(folder);
}

HoXmlSaveArchive::SceneSlot& HoXmlSaveArchive::sceneSlot(const char* sceneName)
{
    auto& slot = m_scenes[sceneName];
    if (slot == nullptr)
        slot = std::make_unique<SceneSlot>();
    return *slot;
}

void HoXmlSaveArchive::prepareSceneTexts()
{
    if (m_links != nullptr)
        for (const char* scene : m_links->sceneNames())
            sceneSlot(scene);
}

pugi::xml_document& HoXmlSaveArchive::sceneDocument(const char* sceneName)
{
    m_saving = false;
    m_loading = true;
    // Readers empty a scene's document when done with it: its text goes too.
    if (m_lastSceneSlot != nullptr && !m_lastSceneSlot->document.first_child())
        std::string().swap(m_lastSceneSlot->loadedText);
    SceneSlot& slot = sceneSlot(sceneName);
    loadDocumentFile(slot.document, filePath(sceneName), &slot.loadedText);
    m_lastSceneSlot = &slot;
    return slot.document;
}

HoXmlNode HoXmlSaveArchive::emptySceneText(const char* sceneName)
{
    SceneSlot& slot = sceneSlot(sceneName);
    slot.text.reset();
    return slot.text.root();
}

std::shared_ptr<const HoSaveSource> HoXmlSaveArchive::takeSceneFile(const char* sceneName)
{
    return std::make_shared<XmlTapeSource>(sceneSlot(sceneName).text.takeTape());
}

pugi::xml_document* HoXmlSaveArchive::parseSceneText(const char* sceneName, std::string text)
{
    SceneSlot& slot = sceneSlot(sceneName);
    slot.loadedText = std::move(text);
    m_saving = false;
    m_loading = true;
    m_lastSceneSlot = &slot;
    if (!parseSavedText(slot.document, slot.loadedText)) {
        // The archive's own text: a fault here is the archive's, logged, and
        // the scene stays as its scripts set it.
        logMessage("Save: the kept state of the scene '%s' cannot be read", sceneName);
        slot.document.reset();
        return nullptr;
    }
    return &slot.document;
}

std::string HoXmlSaveArchive::sceneText(const char* sceneName) const
{
    auto found = m_scenes.find(sceneName);
    return found != m_scenes.end() ? found->second->text.closedText() : std::string();
}

std::string HoXmlSaveArchive::finishSceneText(const char* sceneName)
{
    auto found = m_scenes.find(sceneName);
    return found != m_scenes.end() ? found->second->text.finish() : std::string();
}

HoXmlNode HoXmlSaveArchive::globalRoot()
{
    if (m_saving)
        return m_globalText.root();
    return HoXmlNode(m_global);
}

std::string HoXmlSaveArchive::globalText() const { return m_globalText.closedText(); }

void HoXmlSaveArchive::commit(HoFolderSave* save)
{
    // The writer prints each document from its recording, off this thread,
    // and puts the files of the save in place together; it makes the
    // folder.
    HoFolderSave own(m_folder);
    HoFolderSave& files = save != nullptr ? *save : own;
    auto queue = [&files](std::string path, HoXmlTextWriter& text, const void* owner) {
        files.add(std::move(path), std::make_shared<XmlTapeSource>(text.takeTape()), owner);
    };
    queue(m_folder + "/global.sav", m_globalText, nullptr);
    m_global.reset();
    std::string().swap(m_globalLoadedText);
    m_current = m_globalText.root();
    for (auto& [name, slot] : m_scenes) {
        if (slot->text.hasContent() && m_links != nullptr) {
            void* scene = m_links->find(vtScene, nullptr, name.c_str());
            if (scene != nullptr && m_links->sceneFilesWritable(scene))
                queue(filePath(name.c_str()), slot->text, scene);
        }
        // The room of the next recording is taken when it begins.
        slot->text.clear();
        slot->document.reset();
        std::string().swap(slot->loadedText);
    }
    if (save == nullptr)
        HoXmlSaveArchive::writeFolderSave(m_writer, std::move(own));
}

void HoXmlSaveArchive::writeFolderSave(HoSaveWriter* writer, HoFolderSave save)
{
    if (writer != nullptr) {
        writer->enqueue(std::move(save));
        return;
    }
    // Without a writer (tools, tests) the files are written at once, as the
    // writer would.
    HoSaveWriter direct(false);
    direct.enqueue(std::move(save));
    while (direct.writeNext()) {
    }
}

void HoXmlSaveArchive::appendScalar(const char* name, HoXmlTextWriter::Scalar kind,
                                    const HoXmlTextWriter::ScalarValue& value)
{
    if (HoXmlTextWriter* writer = m_current.writer())
        writer->appendScalar(m_current.serial(), name, kind, value);
    else
        m_current.append_child(name); // a loaded node: logged, nothing written
}

HoXmlNode HoXmlSaveArchive::appendValueNode(const char* name, const char* fallback, const char* type)
{
    HoXmlNode node = m_current.append_child(name != nullptr ? name : fallback);
    if (type != nullptr)
        node.append_attribute("type") = type;
    return node;
}

HoXmlNode HoXmlSaveArchive::beginContainer(const char* element, const char* type, const char* name)
{
    HoXmlNode node = appendValueNode(nullptr, element, type);
    if (name != nullptr)
        node.append_attribute("name") = name;
    return node;
}

// ---- scalars ----

void HoXmlSaveArchive::transferChar(char* value, const char* name)
{
    if (!m_current)
        return;
    if (m_saving) {
        HoXmlTextWriter::ScalarValue stored;
        stored.integer = *value;
        appendScalar(name != nullptr ? name : "value", HoXmlTextWriter::Scalar::kChar, stored);
    } else {
        *value = static_cast<char>(readSavedInt(m_current.attribute("value").as_string("0")));
    }
}

void HoXmlSaveArchive::transferFloat(float* value, const char* name)
{
    if (!m_current)
        return;
    if (m_saving) {
        HoXmlTextWriter::ScalarValue stored;
        stored.number = *value;
        appendScalar(name != nullptr ? name : "value", HoXmlTextWriter::Scalar::kFloat, stored);
    } else {
        *value = readSavedFloat(m_current.attribute("value").as_string("0"));
    }
}

void HoXmlSaveArchive::transferBool(bool* value, const char* name)
{
    if (!m_current)
        return;
    if (m_saving) {
        HoXmlTextWriter::ScalarValue stored;
        stored.integer = *value ? 1 : 0;
        appendScalar(name != nullptr ? name : "value", HoXmlTextWriter::Scalar::kBool, stored);
    } else {
        char first = m_current.attribute("value").as_string("")[0];
        *value = first == '1' || first == 'T' || first == 'Y' || first == 't' || first == 'y';
    }
}

void HoXmlSaveArchive::transferInt(int32_t* value, const char* name)
{
    if (!m_current)
        return;
    if (m_saving) {
        HoXmlTextWriter::ScalarValue stored;
        stored.integer = *value;
        appendScalar(name != nullptr ? name : "value", HoXmlTextWriter::Scalar::kInt, stored);
    } else {
        *value = readSavedInt(m_current.attribute("value").as_string("0"));
    }
}

void HoXmlSaveArchive::transferString(const char** text, const char* name)
{
    if (!m_current)
        return;
    if (m_saving) {
        HoXmlTextWriter::ScalarValue stored;
        stored.text = *text;
        appendScalar(name != nullptr ? name : "value", HoXmlTextWriter::Scalar::kString, stored);
    } else if (pugi::xml_attribute stored = m_current.attribute("value")) {
        *text = gameStringTable().internString(stored.value());
    }
}

void HoXmlSaveArchive::transferTime(uint64_t* value)
{
    if (!m_current)
        return;
    if (m_saving) {
        HoXmlTextWriter::ScalarValue stored;
        stored.integer = static_cast<int64_t>(*value);
        appendScalar("item", HoXmlTextWriter::Scalar::kTime, stored);
    } else {
        // Older files hold the low 32 bits as a signed number: strtoll extends
        // them the same way.
        *value = static_cast<uint64_t>(readSavedInt64(m_current.attribute("value").as_string("0")));
    }
}

// ---- references ----

void HoXmlSaveArchive::transferRef(int32_t kind, void** target, const char* name)
{
    RefForm form = refForm(kind);
    if (!m_current || form.type == nullptr)
        return;
    if (m_saving) {
        HoXmlNode node = appendValueNode(form.always ? nullptr : name, form.element, form.type);
        if (*target == nullptr || m_links == nullptr)
            return;
        if (const char* own = m_links->nameOf(kind, *target))
            node.append_attribute(form.nameAttribute) = own;
        if (isScopedKind(kind)) {
            void* scene = m_links->sceneOf(kind, *target);
            const char* sceneName = scene != nullptr ? m_links->nameOf(vtScene, scene) : nullptr;
            if (sceneName != nullptr)
                node.append_attribute("scene") = sceneName;
        }
        return;
    }
    pugi::xml_attribute own = m_current.attribute(form.nameAttribute);
    if (kind == vtScene) {
        // An absent name keeps the scene the target had.
        if (own)
            *target = m_links != nullptr ? m_links->find(vtScene, nullptr, own.value()) : nullptr;
        return;
    }
    *target = nullptr;
    if (!own || m_links == nullptr)
        return;
    void* scene = nullptr;
    if (isScopedKind(kind)) {
        pugi::xml_attribute sceneName = m_current.attribute("scene");
        if (!sceneName || (scene = m_links->find(vtScene, nullptr, sceneName.value())) == nullptr)
            return;
    }
    *target = m_links->find(kind, scene, own.value());
}

// ---- script values ----

void HoXmlSaveArchive::saveValue(EValue* value, const char* name)
{
    // A value whose element or group is gone is saved as none.
    EValue none;
    if (value->namesGone())
        value = &none;
    const char* element = name != nullptr ? name : "value";
    HoXmlTextWriter* writer = m_current.writer();
    if (writer == nullptr) {
        m_current.append_child(element); // a loaded node: logged, nothing written
        return;
    }
    uint32_t kind = static_cast<uint32_t>(value->type);
    const char* kindText = kindName(kind);
    EValueArray* array = value->asArray();
    const bool entered = array != nullptr && enterArray(array);
    if (!entered)
        array = nullptr; // saved empty
    const int32_t length = kindText != nullptr && kind == vtArray ? (array != nullptr ? array->count() : 0) : -1;
    HoXmlNode node = writer->appendValueElement(m_current.serial(), element, kind, kindText, length);
    if (kindText == nullptr || !node) {
        if (entered)
            leaveArray();
        return;
    }
    HoXmlNode previous = m_current;
    m_current = node;
    switch (kind) {
    case vtNumber:
        transferFloat(&value->payload.number);
        break;
    case vtText:
        if (value->payload.text != nullptr)
            transferString(&value->payload.text);
        break;
    case vtElement: case vtGroup: case vtScene: case vtInventoryItem:
    case vtSound: case vtFunction: case vtTask: case vtSignal:
        if (value->payload.object != nullptr)
            transferRef(static_cast<int32_t>(kind), &value->payload.object);
        break;
    case vtArray:
        if (array != nullptr)
            transferArrayItems(array, array->count());
        break;
    case vtTime:
        transferTime(&value->payload.time);
        break;
    default:
        break;
    }
    if (entered)
        leaveArray();
    m_current = previous;
}

bool HoXmlSaveArchive::enterArray(const EValueArray* array)
{
    if (static_cast<int32_t>(m_arrayPath.size()) >= kMaxArrayDepth - 1) {
        logMessage("Save: a saved value nests arrays %d deep; the deepest ones are saved empty", kMaxArrayDepth);
        return false;
    }
    if (array != nullptr && std::find(m_arrayPath.begin(), m_arrayPath.end(), array) != m_arrayPath.end()) {
        logMessage("Save: a saved array holds itself; that entry is saved as an empty array");
        return false;
    }
    m_arrayPath.push_back(array);
    return true;
}

void HoXmlSaveArchive::loadValue(EValue* value)
{
    pugi::xml_node node = m_current.loaded();
    unsigned long kind = readSavedUnsigned(node.attribute("evalue_type2").as_string("0"));
    value->clear();
    // Kinds that are never saved (parsed-command kinds, objects) load as none.
    if (kind > vtTime || kindName(static_cast<uint32_t>(kind)) == nullptr)
        return;
    value->type = static_cast<int32_t>(kind);
    m_current = node.first_child();
    switch (kind) {
    case vtNumber:
        transferFloat(&value->payload.number);
        break;
    case vtText:
        transferString(&value->payload.text);
        break;
    case vtElement: case vtGroup: case vtScene: case vtInventoryItem:
    case vtSound: case vtFunction: case vtTask: case vtSignal:
        transferRef(static_cast<int32_t>(kind), &value->payload.object);
        break;
    case vtArray:
        m_current = node;
        // Saves nest no deeper: a deeper array is damaged and loads as none.
        if (static_cast<int32_t>(m_arrayPath.size()) >= kMaxArrayDepth) {
            logMessage("Save: a saved value nests arrays deeper than %d; it loads as none", kMaxArrayDepth);
        } else if (m_links != nullptr) {
            m_arrayPath.push_back(nullptr);
            if (EValueArray* array = m_links->newArray()) {
                value->payload.object = array;
                transferArrayItems(array, readSavedInt(node.attribute("array_lenght").as_string("0")));
            }
            leaveArray();
        }
        if (value->payload.object == nullptr)
            value->clear();
        break;
    case vtTime:
        transferTime(&value->payload.time);
        break;
    default:
        break;
    }
    // A loaded element or group: the value takes its stamp.
    value->restamp();
    m_current = node;
}

void HoXmlSaveArchive::transferValue(EValue* value, const char* name)
{
    if (!m_current)
        return;
    if (m_saving)
        saveValue(value, name);
    else
        loadValue(value);
}

void HoXmlSaveArchive::transferValuePointer(EValue** value, const char* name)
{
    if (!m_current)
        return;
    if (m_saving) {
        if (*value != nullptr) {
            saveValue(*value, name);
        } else {
            HoXmlNode node = appendValueNode(name, "value", "evalue");
            node.append_attribute("evalue_type2") = "vtNone";
        }
        return;
    }
    if (*value == nullptr) {
        if (m_links == nullptr || (*value = m_links->newValue()) == nullptr)
            return;
    }
    loadValue(*value);
}

void HoXmlSaveArchive::transferArrayItems(EValueArray* array, int32_t storedLength)
{
    if (!m_current)
        return;
    if (m_saving) {
        for (int32_t i = 0; i < array->count(); ++i) {
            EValue* entry = (*array)[i];
            transferValuePointer(&entry);
        }
        return;
    }
    pugi::xml_node node = m_current.loaded();
    int32_t present = 0;
    for (pugi::xml_node child = node.first_child(); child && present < INT32_MAX; child = child.next_sibling())
        ++present;
    // The array grows to the stored length, its entries without an element
    // null; entries past the length are cut. The archive writes every entry,
    // so missing ones are rare: a file that claims more of them than
    // kMaxMissingArrayEntries (over all its arrays) may not make the load
    // allocate in proportion to its claims, and the array keeps the entries
    // present.
    int32_t length = storedLength;
    if (length > present) {
        if (length - present > m_missingEntriesLeft) {
            logMessage("Save: a saved array of length %d holds %d entries; only those are kept", length, present);
            length = present;
        } else {
            m_missingEntriesLeft -= length - present;
        }
    }
    if (length > array->count())
        array->appendSlot(length - 1);
    int32_t index = 0;
    for (pugi::xml_node child = node.first_child(); child && index < length;
         child = child.next_sibling(), ++index) {
        // Entries without a kind, or of a kind that is never saved, leave the
        // entry as it is.
        unsigned long kind = readSavedUnsigned(child.attribute("evalue_type2").as_string("0"));
        if (kind == vtNone || kind > vtTime || kindName(static_cast<uint32_t>(kind)) == nullptr)
            continue;
        m_current = child;
        EValue* entry = (*array)[index];
        transferValuePointer(&entry);
        (*array)[index] = entry;
    }
    m_current = node;
}

void HoXmlSaveArchive::transferVariable(const char* variableName, EValue* value, const char* name)
{
    if (!m_current)
        return;
    if (!m_saving) {
        loadValue(value);
        return;
    }
    HoXmlNode previous = m_current;
    m_current = appendValueNode(name, "var", "var");
    m_current.append_attribute("name") = variableName != nullptr ? variableName : "";
    saveValue(value, nullptr);
    m_current = previous;
}

// ---- records ----

std::string* HoXmlSaveArchive::beginRecord(HoXmlRecordPrint print)
{
    HoXmlTextWriter* writer = m_saving ? m_current.writer() : nullptr;
    return writer != nullptr ? writer->beginRecord(m_current.serial(), print) : nullptr;
}

void HoXmlSaveArchive::endRecord()
{
    if (HoXmlTextWriter* writer = m_current.writer())
        writer->endRecord();
}

void HoXmlSaveArchive::reserveRecords(size_t bytes)
{
    if (HoXmlTextWriter* writer = m_saving ? m_current.writer() : nullptr)
        writer->reserve(bytes);
}

void HoXmlSaveArchive::recordRef(HoXmlRecordWriter& record, int32_t kind, const void* target)
{
    const char* own = nullptr;
    const char* sceneName = nullptr;
    if (target != nullptr && m_links != nullptr) {
        own = m_links->nameOf(kind, target);
        if (isScopedKind(kind)) {
            void* scene = m_links->sceneOf(kind, target);
            sceneName = scene != nullptr ? m_links->nameOf(vtScene, scene) : nullptr;
        }
    }
    record.putText(own);
    record.putText(sceneName);
}

void HoXmlSaveArchive::printRecordedRef(HoXmlPrinter& printer, int32_t kind, const char* name,
                                        HoXmlRecordReader& record)
{
    const RefForm form = refForm(kind);
    size_t ownLength = 0;
    size_t sceneLength = 0;
    const char* own = record.takeText(ownLength);
    const char* sceneName = record.takeText(sceneLength);
    if (form.type == nullptr)
        return;
    printer.open(form.always || name == nullptr ? form.element : name);
    printer.attribute("type", form.type);
    if (own != nullptr)
        printer.attribute(form.nameAttribute, own, ownLength);
    if (sceneName != nullptr)
        printer.attribute("scene", sceneName, sceneLength);
    printer.close();
}

namespace {

// A recorded value starts with one byte: none, a kind below
// kLongKindMark (as kind + 1), or the mark and the kind in 32 bits.
constexpr uint8_t kNoValueMark = 0;
constexpr uint8_t kLongKindMark = 255;

} // namespace

void HoXmlSaveArchive::recordValue(HoXmlRecordWriter& record, const EValue* value)
{
    if (value == nullptr) {
        record.put(kNoValueMark);
        return;
    }
    const auto kind = static_cast<uint32_t>(value->type);
    if (kind < kLongKindMark - 1u) {
        record.put(static_cast<uint8_t>(kind + 1));
    } else {
        record.put(kLongKindMark);
        record.put(kind);
    }
    if (kindName(kind) == nullptr)
        return;
    switch (kind) {
    case vtNumber:
        record.put(value->payload.number);
        break;
    case vtText:
        record.putText(value->payload.text);
        break;
    case vtElement: case vtGroup: case vtScene: case vtInventoryItem:
    case vtSound: case vtFunction: case vtTask: case vtSignal:
        record.put(uint8_t{value->payload.object != nullptr ? uint8_t{1} : uint8_t{0}});
        if (value->payload.object != nullptr)
            recordRef(record, static_cast<int32_t>(kind), value->payload.object);
        break;
    case vtArray: {
        const EValueArray* array = value->asArray();
        const bool entered = array != nullptr && enterArray(array);
        const int32_t count = entered ? array->count() : 0;
        record.put(count);
        for (int32_t i = 0; i < count; ++i)
            recordValue(record, (*array)[i]);
        if (entered)
            leaveArray();
        break;
    }
    case vtTime:
        record.put(value->payload.time);
        break;
    default:
        break;
    }
}

void HoXmlSaveArchive::printRecordedValue(HoXmlPrinter& printer, const char* name, HoXmlRecordReader& record)
{
    const char* element = name != nullptr ? name : "value";
    const auto mark = record.take<uint8_t>();
    if (mark == kNoValueMark) {
        // A missing value (an empty array entry).
        printer.open(element);
        printer.attribute("type", "evalue");
        printer.attribute("evalue_type2", "vtNone");
        printer.close();
        return;
    }
    const uint32_t kind = mark == kLongKindMark ? record.take<uint32_t>() : mark - 1u;
    const char* kindText = kindName(kind);
    if (kindText == nullptr) {
        printer.valueElement(element, std::strlen(element), kind, nullptr, -1);
        printer.close();
        return;
    }
    switch (kind) {
    case vtNumber:
        printer.valueElement(element, std::strlen(element), kind, kindText, -1);
        printer.number("value", record.take<float>());
        break;
    case vtText: {
        printer.valueElement(element, std::strlen(element), kind, kindText, -1);
        size_t length = 0;
        if (const char* text = record.takeText(length))
            printer.string("value", text, length);
        break;
    }
    case vtElement: case vtGroup: case vtScene: case vtInventoryItem:
    case vtSound: case vtFunction: case vtTask: case vtSignal:
        printer.valueElement(element, std::strlen(element), kind, kindText, -1);
        if (record.take<uint8_t>() != 0)
            printRecordedRef(printer, static_cast<int32_t>(kind), nullptr, record);
        break;
    case vtArray: {
        const auto count = record.take<int32_t>();
        printer.valueElement(element, std::strlen(element), kind, kindText, count);
        for (int32_t i = 0; i < count; ++i)
            printRecordedValue(printer, nullptr, record);
        break;
    }
    case vtTime:
        printer.valueElement(element, std::strlen(element), kind, kindText, -1);
        printer.integer("item", "time", static_cast<int64_t>(record.take<uint64_t>()));
        break;
    default:
        printer.valueElement(element, std::strlen(element), kind, kindText, -1);
        break;
    }
    printer.close();
}
