/*
 * Saves script objects to XML data stores and loads them back. A save copies the object's
 * properties into a store on the calling thread and queues it; the writer thread writes one
 * request at a time and moves it to a finished list, from which a per-step tick sets "is_saved". A
 * load runs at once, walking the store's nodes and turning them into new objects, arrays and
 * values. One lock guards both lists and the stop flag. Objects are reached from the main thread
 * only, so the writer works on filled stores alone.
 */
#include "Saves/HoScriptObjectSaves.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveNumberText.h"
#include "Saves/XMLDataStore.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptObject.h"
#include "ScriptCommands/ScriptCommandsObjects.h"

namespace {

// Entry names and typed texts are cut to these lengths.
constexpr size_t kEntryNameChars = 99;
// The limit covers the whole typed text, kind and bar included, so a text value stored as "2|..."
// keeps at most 507 characters.
constexpr size_t kTypedTextChars = 509;

const char* internedKey(const char* text)
{
    return gameStringTable().internString(text);
}

// Compares addresses, not characters, so property names must come from the same string table. An
// equal name held elsewhere would not match, and the marker would be saved.
bool isLoadMarker(const char* name)
{
    static const char* const loaded = internedKey("is_loaded");
    static const char* const saved = internedKey("is_saved");
    return name == loaded || name == saved;
}

// Cuts silently: a name of 120 characters is stored under its first 99.
std::string entryName(std::string name)
{
    if (name.size() > kEntryNameChars)
        name.resize(kEntryNameChars);
    return name;
}

void setNumberProperty(HoScriptObject* object, const char* name, float number)
{
    if (EValue* value = object->getProperty(name, true))
        value->setNumber(number);
}

// Looks only at the objects above, not at everything written so far. An object held by two sibling
// properties is therefore written twice, and loading makes two separate objects of it.
bool isOnPath(const HoScriptObject* object, const std::vector<HoScriptObject*>& path)
{
    for (const HoScriptObject* above : path)
        if (above == object)
            return true;
    return false;
}

// Sub-stores nest at most this deep in a store; deeper objects are left
// out when saving and not read when loading (a damaged or hand-made file).
constexpr int kMaxStoreDepth = 64;

// path: the objects from the store's root down to this one. A property that
// leads back onto the path is left out (it would never end), and so is one
// nested past kMaxStoreDepth.
void writeObject(HoScriptObject* object, XMLDataStore& store, std::vector<HoScriptObject*>& path)
{
    // The object joins the path before its properties are visited, so a property that refers to
    // the object itself is caught too. It leaves the path at the end, so that a sibling may still
    // write it.
    path.push_back(object);
    const ENamedArray<ENamedValue*>& values = object->properties.values();
    for (int32_t i = 0; i < values.count(); ++i) {
        const ENamedValue* property = values[i];
        const EValue& value = property->value;
        if (value.type == vtNone || property->name == nullptr || isLoadMarker(property->name))
            continue;
        // The root counts as one, so a path holds at most 64 objects. At that depth nested objects
        // are dropped while plain values are still written. The loader's limit agrees, with depths
        // 0 to 63.
        const bool deepest = path.size() >= static_cast<size_t>(kMaxStoreDepth);
        if (HoScriptObject* nested = value.asObject()) {
            if (!deepest && !isOnPath(nested, path))
                writeObject(nested, *store.childStore(entryName(property->name).c_str()), path);
        } else if (EValueArray* array = value.asArray()) {
            for (int32_t k = 0; k < array->count(); ++k) {
                const EValue* entry = (*array)[k];
                if (entry == nullptr || entry->type == vtNone)
                    continue;
                // The original index goes into the name, so skipped empty entries leave gaps: an
                // array "a" whose entry 1 is empty gives "a.0" and "a.2". readArray refills such a
                // gap, but empty entries at the end are not restored.
                const std::string name = entryName(std::string(property->name) + "." + std::to_string(k));
                if (HoScriptObject* entryObject = entry->asObject()) {
                    if (!deepest && !isOnPath(entryObject, path))
                        writeObject(entryObject, *store.childStore(name.c_str()), path);
                } else {
                    store.setValue(name.c_str(), formatStoreValue(*entry).c_str());
                }
            }
        } else {
            store.setValue(entryName(property->name).c_str(), formatStoreValue(value).c_str());
        }
    }
    path.pop_back();
}

// Declared ahead because readNestedObject and readObjectEntries call each other. The file argument
// is the root store's path, handed down so that a bad number inside a sub-store is still reported
// under the file it came from.
void readObjectEntries(HoScriptObject* object, XMLDataStore& store, int depth, const std::string& file);
EValue parseStoredValueOf(HoScriptObject* object, const char* text, const std::string& file);

// A new object of the context read from a sub-store entry of the file.
HoScriptObject* readNestedObject(HoScriptObject* owner, pugi::xml_node node, int depth, const std::string& file)
{
    // The depth is checked before an object is created. On null, an array keeps an empty entry in
    // that place, so the later indices do not shift.
    if (depth + 1 >= kMaxStoreDepth) {
        logMessage("Store: sub-stores nest deeper than %d; the deeper ones are not read", kMaxStoreDepth);
        return nullptr;
    }
    HoScriptObject* nested = owner->context != nullptr ? owner->context->createUniqueObject() : nullptr;
    if (nested != nullptr) {
        std::unique_ptr<XMLDataStore> sub = XMLDataStore::constructSubStore(node);
        readObjectEntries(nested, *sub, depth + 1, file);
    }
    return nested;
}

// Whether name is base, ".", and at least one digit; the number in index.
bool isArrayEntryOf(const char* name, const std::string& base, int32_t& index)
{
    // The matching prefix proves that name is at least as long as base, so the character after it
    // can be read, even if it is the terminator. For base "a", "a.12" gives 12, while "ab.1" and
    // "a.b" are refused.
    if (std::strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.')
        return false;
    const char* digits = name + base.size() + 1;
    if (*digits < '0' || *digits > '9')
        return false;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    // The upper bound keeps readArray from filling a huge gap: an entry "a.2000000000" is passed
    // over instead of creating that many empty values. A number too large for long ends at its
    // maximum and is refused here as well.
    if (*end != '\0' || number > 100000)
        return false;
    index = static_cast<int32_t>(number);
    return true;
}

// Collects the whole array in one pass over the first entry and its later siblings, passing over
// nodes of other names. It relies on ascending indices, the order in which writeObject sets them.
void readArray(HoScriptObject* object, pugi::xml_node first, const std::string& base, int depth,
               const std::string& file)
{
    HoScriptContext* context = object->context;
    EValue* property = object->getProperty(base.c_str(), true);
    if (context == nullptr || property == nullptr)
        return;
    EValueArray* array = context->newArray();
    property->setObject(array, vtArray);
    for (pugi::xml_node node = first; node; node = node.next_sibling()) {
        int32_t index = 0;
        if (!isArrayEntryOf(node.name(), base, index))
            continue;
        // Fills gaps so that the entry lands on its own index: after "a.0" the count is 1, so
        // "a.3" first appends two empty values and then its own at index 3.
        while (array->count() < index)
            array->append(context->newValue());
        EValue* entry = context->newValue();
        // A "type" attribute marks a sub-store, which holds an object; other nodes carry their
        // typed text in "data".
        if (node.attribute("type")) {
            if (HoScriptObject* nested = readNestedObject(object, node, depth, file))
                entry->setObject(nested, vtObject);
        } else {
            *entry = parseStoredValueOf(object, node.attribute("data").value(), file);
        }
        array->append(entry);
    }
}

// "<scene>:<name>" after the first character of the text.
bool splitSceneAndName(const char* text, std::string& scene, std::string& name)
{
    // An empty text must stop here, since the search below starts at the second character.
    // "$scene:element" gives "scene" and "element"; further colons stay in the name.
    if (text[0] == '\0')
        return false;
    const char* colon = std::strchr(text + 1, ':');
    if (colon == nullptr)
        return false;
    scene.assign(text + 1, colon);
    name = colon + 1;
    return true;
}

// What the store commands call.
class ManagedObjectStore : public HoScriptObjectStore {
public:
    bool queueSave(HoScriptObject* object, const char* name, const std::string& folder, bool bump) override
    {
        return HoScriptObjectSaveManager::instance().queueSave(object, name, folder, bump);
    }
    bool loadFromStore(HoScriptObject* object, const char* name, const std::string& folder) override
    {
        return loadObjectFromStore(object, name, folder);
    }
};

ManagedObjectStore g_store;
// Null until instance() is first called, and again once that manager is destroyed; the tick and
// the destroy hook then do nothing. A manager constructed directly is not entered here.
HoScriptObjectSaveManager* g_manager = nullptr;

// Results of saves reach their objects once per logic step of the playing
// content.
class FinishedSavesStep : public ETickable {
public:
    void tick() override
    {
        if (g_manager != nullptr)
            g_manager->applyFinished();
    }
};

FinishedSavesStep g_finishedStep;

// Requests hold plain pointers to their objects. Without this hook applyFinished would set
// "is_saved" on an object that no longer exists.
void forgetDestroyedObject(HoScriptObject* object)
{
    if (g_manager != nullptr)
        g_manager->forgetObject(object);
}

// Runs during static initialization, before main uses the program's objects. It must stay below
// g_store, so that the store is constructed before its address is handed out.
[[maybe_unused]] const bool installed = [] {
    setScriptObjectStore(&g_store);
    HoScriptObject::setDestroyHook(forgetDestroyedObject);
    XMLDataStore::setSaveVersionSource(currentContentSaveVersion);
    return true;
}();

} // namespace

int currentContentSaveVersion()
{
    HoEngine* engine = HoEngine::current();
    HoContent* content = engine != nullptr ? engine->getCurrentContent() : nullptr;
    HoScene* system = content != nullptr ? content->systemScene() : nullptr;
    if (system == nullptr || system->scriptContext == nullptr)
        return 1;
    HoScriptVariable* variable = system->scriptContext->findVariable(internedKey("#SAVE_VERSION"));
    if (variable == nullptr || variable->value == nullptr)
        return 1;
    // A variable that holds no number (a text, or nothing yet) is version 0.
    if (!variable->value->isNumber() || std::isnan(variable->value->payload.number))
        return 0;
    // Truncated toward zero; a number beyond the int range stays at its end.
    const double number = std::trunc(static_cast<double>(variable->value->payload.number));
    // Clamped as a double before the cast, because converting an out-of-range number to int is
    // undefined. 3.9 gives 3, -1.5 gives -1, and 1e20 gives INT_MAX.
    return static_cast<int>(std::clamp(number, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string formatStoreValue(const EValue& value)
{
    // The kind's number goes into the file, so renumbering the value kinds would make existing
    // stores read back as other kinds.
    std::string text = std::to_string(value.type) + "|";
    formatValueText(&value, text);
    if (text.size() > kTypedTextChars)
        text.resize(kTypedTextChars);
    return text;
}

void writeObjectToStore(HoScriptObject* object, XMLDataStore& store)
{
    std::vector<HoScriptObject*> path;
    path.reserve(8);
    writeObject(object, store, path);
}

void readObjectFromStore(HoScriptObject* object, XMLDataStore& store, int depth)
{
    readObjectEntries(object, store, depth, store.storePath());
}

namespace {

void readObjectEntries(HoScriptObject* object, XMLDataStore& store, int depth, const std::string& file)
{
    for (pugi::xml_node node = store.root().first_child(); node; node = node.next_sibling()) {
        const char* name = node.name();
        if (std::strcmp(name, "save_version") == 0)
            continue;
        // The last dot separates the index, so "a.b.2" belongs to the array "a.b".
        const char* dot = std::strrchr(name, '.');
        if (dot == nullptr) {
            if (node.attribute("type")) {
                HoScriptObject* nested = readNestedObject(object, node, depth, file);
                if (EValue* property = object->getProperty(name, true); property != nullptr && nested != nullptr)
                    property->setObject(nested, vtObject);
            } else if (EValue* property = object->getProperty(name, true)) {
                *property = parseStoredValueOf(object, node.attribute("data").value(), file);
            }
            continue;
        }
        const std::string base(name, dot);
        const char* key = internedKey(base.c_str());
        // The first entry met makes readArray take all the later ones, so "a.1" and "a.2" are
        // passed over once "a.0" has been handled. Reading again from "a.1" would replace the
        // finished array.
        if (object->loadedArrayNames.indexOf(key) >= 0)
            continue;
        object->loadedArrayNames.append(key);
        readArray(object, node, base, depth, file);
    }
    // Without this, a second load into the same object would take its arrays for already read and
    // skip them.
    if (depth == 0)
        object->loadedArrayNames.clear();
}

// A number of a store that no save writes (Saves/SaveNumberText.h): logged
// naming the store's file and noted to be told; it reads as 0.
void storedNumberOutOfRange(const std::string& file, const char* text)
{
    logMessage("Store: the data store '%s' holds the number \"%.40s\", out of the range of its kind; it is read as 0",
               file.c_str(), text);
    // A text parsed through parseStoredValue comes without a file, so its bad number is logged but
    // no notice is made.
    if (file.empty())
        return;
    UnreadSaveNotice notice;
    notice.path = file;
    notice.problem = "it holds the number \"";
    notice.problem.append(text, std::min<size_t>(std::strlen(text), 40));
    notice.problem += "\", which no save holds";
    notice.outcome = UnreadSaveNotice::Outcome::kReadAs0;
    noteUnreadSave(std::move(notice));
}

EValue parseStoredValueOf(HoScriptObject* object, const char* text, const std::string& file)
{
    EValue result;
    if (text == nullptr)
        return result;
    // Only the first bar separates, so "2|a|b" is the text "a|b". A text without a bar gives the
    // empty result.
    const char* bar = std::strchr(text, '|');
    if (bar == nullptr)
        return result;
    const int kind = std::atoi(text);
    const char* v = bar + 1;
    HoScriptHost* host = object != nullptr && object->context != nullptr ? object->context->host() : nullptr;
    switch (kind) {
    case vtNumber: {
        bool past = false;
        const float number = readSavedFloat(v, &past);
        if (past)
            storedNumberOutOfRange(file, v);
        result.setNumber(past ? 0.0f : number);
        return result;
    }
    case vtText:
        result.setText(internedKey(v));
        return result;
    case vtTime: {
        // Whole seconds: past 2^64 no time holds them.
        constexpr double kTimeLimit = 18446744073709551616.0;
        // strtod sets errno on a range error but does not reset it on success; a leftover ERANGE
        // would reject a good time.
        errno = 0;
        const double seconds = std::strtod(v, nullptr);
        if (errno == ERANGE || seconds >= kTimeLimit || std::isnan(seconds)) {
            storedNumberOutOfRange(file, v);
            return result;
        }
        // The limit was checked above because casting 2^64 or more to uint64_t is undefined. The
        // cast drops the fraction, so 12.7 becomes 12; zero, negative or unreadable input leaves
        // the result empty.
        if (seconds > 0.0)
            result.setTime(static_cast<uint64_t>(seconds));
        return result;
    }
    default:
        break;
    }
    // Numbers, texts and times are finished by now and need no host; the remaining kinds are links
    // to be looked up. A host also implies a context, which is why the group case uses it
    // unchecked.
    if (host == nullptr)
        return result;
    HoHostSaveLinks links(*host);
    void* target = nullptr;
    switch (kind) {
    case vtGroup:
        // The name starts after two leading characters; the length check keeps v + 2 inside the
        // text.
        if (std::strlen(v) >= 2)
            target = links.find(vtGroup, object->context->scene(), v + 2);
        break;
    case vtScene:
    case vtSound:
        if (std::strlen(v) >= 2)
            target = links.find(kind, nullptr, v + 2);
        break;
    case vtElement:
    case vtFunction:
    case vtTask:
    case vtSignal: {
        std::string sceneName;
        std::string name;
        if (!splitSceneAndName(v, sceneName, name))
            break;
        // These kinds are looked up inside their scene, so the scene has to be found first. If
        // either lookup fails, the result stays empty.
        if (void* scene = links.find(vtScene, nullptr, sceneName.c_str()))
            target = links.find(kind, scene, name.c_str());
        break;
    }
    default:
        break;
    }
    if (target != nullptr)
        result.setObject(target, kind);
    return result;
}

} // namespace

EValue parseStoredValue(HoScriptObject* object, const char* text)
{
    return parseStoredValueOf(object, text, std::string());
}

bool loadObjectFromStore(HoScriptObject* object, const char* name, const std::string& folder)
{
    // Reset before reading, so that a failed load cannot leave the 1 of an earlier one.
    setNumberProperty(object, "is_loaded", 0.0f);
    XMLDataStore store(name, folder.c_str());
    bool loaded = store.load();
    if (loaded) {
        readObjectFromStore(object, store, 0);
        setNumberProperty(object, "is_loaded", 1.0f);
        HoScriptContext* context = object->context;
        HoScriptFunction* deprecated =
            context != nullptr ? context->findFunction(internedKey("deprecated_save")) : nullptr;
        // Called only after the properties are read and "is_loaded" is 1, so the script function
        // finds the object filled and can convert its old data.
        if (store.isDeprecated() && deprecated != nullptr && deprecated->formalParameterValue(3) != nullptr) {
            deprecated->formalParameterValue(1)->setText(object->name);
            deprecated->formalParameterValue(2)->setNumber(static_cast<float>(store.saveVersion()));
            deprecated->formalParameterValue(3)->setNumber(static_cast<float>(XMLDataStore::currentSaveVersion()));
            deprecated->call(false);
        }
    } else {
        store.saveEmpty();
    }
    object->loadedArrayNames.clear();
    return loaded;
}

// ---- the save queue ----

HoScriptObjectSaveManager::HoScriptObjectSaveManager(bool startThread)
{
    // Started in the body, when all members are constructed, because run() uses the lock and the
    // queue at once.
    if (startThread)
        m_thread = std::thread([this] { run(); });
}

HoScriptObjectSaveManager::~HoScriptObjectSaveManager()
{
    {
        // The flag is set under the lock, so the writer cannot miss it between testing its wait
        // condition and falling asleep.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Without a thread (or after it), whatever still waits is written now.
    while (writeNext()) {
    }
    if (g_manager == this)
        g_manager = nullptr;
}

HoScriptObjectSaveManager& HoScriptObjectSaveManager::instance()
{
    static HoScriptObjectSaveManager manager;
    g_manager = &manager;
    return manager;
}

bool HoScriptObjectSaveManager::queueSave(HoScriptObject* object, const char* name, const std::string& folder,
                                          bool bumpRevision)
{
    // Earlier results are applied before "is_saved" is reset below. Left for the next tick, an
    // older finished save would set the flag to 1 while this one still waits.
    applyFinished();
    if (HoScriptContext* context = object->context) {
        if (HoContent* content = context->host() != nullptr ? context->host()->playingContent() : nullptr)
            content->addExtraTickable(&g_finishedStep);
    }
    setNumberProperty(object, "is_saved", 0.0f);
    // Raised before the store is filled, so the file holds the new revision. A missing or
    // non-number revision counts as 0 and becomes 1 with a bump.
    EValue* revision = object->getProperty("save_revision", true);
    const float previous = revision->isNumber() ? revision->payload.number : 0.0f;
    revision->setNumber(bumpRevision ? previous + 1.0f : previous);

    auto store = std::make_unique<XMLDataStore>(name, folder.c_str());
    store->clear();
    writeObjectToStore(object, *store);
    // Read here because it comes from a script variable, which the writer thread must not touch;
    // the request carries the plain number.
    const int version = XMLDataStore::currentSaveVersion();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (HoScriptObjectSaveRequest& waiting : m_queue) {
            // A taken request is left alone, since the writer is using its store outside the lock.
            // With A being written, a second save of A is queued anew, and a third replaces the
            // contents of the second.
            if (waiting.taken || waiting.storePath != store->storePath())
                continue;
            waiting.store = std::move(store);
            waiting.saveVersion = version;
            bool known = false;
            // Different objects may save to the same file. Each is listed once, and all of them
            // get the result of the one write.
            for (HoScriptObject* saved : waiting.objects)
                known = known || saved == object;
            if (!known)
                waiting.objects.push_back(object);
            return true;
        }
        HoScriptObjectSaveRequest& request = m_queue.emplace_back();
        // The path is copied before the store is moved away; the other order would read it through
        // a null pointer.
        request.storePath = store->storePath();
        request.store = std::move(store);
        request.saveVersion = version;
        request.objects.push_back(object);
    }
    m_wake.notify_all();
    return true;
}

void HoScriptObjectSaveManager::applyFinished()
{
    std::list<HoScriptObjectSaveRequest> finished;
    {
        // The list is swapped out so that the lock is not held while properties are set.
        // forgetObject cannot reach the local list, which holds only because both run on the main
        // thread.
        std::lock_guard<std::mutex> lock(m_lock);
        finished.swap(m_finished);
    }
    for (const HoScriptObjectSaveRequest& request : finished)
        for (HoScriptObject* object : request.objects)
            if (object != nullptr)
                setNumberProperty(object, "is_saved", request.written ? 1.0f : 0.0f);
}

void HoScriptObjectSaveManager::forgetObject(HoScriptObject* object)
{
    // Pointers are set to null and the requests stay, so the save of a destroyed object is still
    // written from its filled store. Requests being written are covered too, as they remain in the
    // queue until done.
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::list<HoScriptObjectSaveRequest>* list : {&m_queue, &m_finished})
        for (HoScriptObjectSaveRequest& request : *list)
            for (HoScriptObject*& saved : request.objects)
                if (saved == object)
                    saved = nullptr;
}

bool HoScriptObjectSaveManager::writeNext()
{
    XMLDataStore* store = nullptr;
    int version = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A taken front means another caller is writing, so two writes never overlap and the queue
        // order holds.
        if (m_queue.empty() || m_queue.front().taken)
            return false;
        m_queue.front().taken = true;
        store = m_queue.front().store.get();
        version = m_queue.front().saveVersion;
    }
    // Runs without the lock, so queueSave does not wait for the disk. The pointer stays valid
    // because list nodes do not move when others are appended, and a taken request's store is not
    // replaced.
    const bool written = store->save(version);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The front is still the request taken above, since new ones join only at the back. Its
        // store is released here, as the finished list needs just the result and the objects.
        m_queue.front().written = written;
        m_queue.front().store.reset();
        m_finished.splice(m_finished.end(), m_queue, m_queue.begin());
    }
    m_idle.notify_all();
    return true;
}

void HoScriptObjectSaveManager::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A request being written still counts as queued, so an empty queue means its write has ended.
    // Without a writer thread this blocks until another thread empties the queue. "is_saved" still
    // changes only in applyFinished.
    m_idle.wait(lock, [this] { return m_queue.empty(); });
}

size_t HoScriptObjectSaveManager::queuedCount() const
{
    // Includes the save being written at the moment.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size();
}

void HoScriptObjectSaveManager::run()
{
    for (;;) {
        while (writeNext()) {
        }
        // The lock is taken only after writeNext has returned, because writeNext locks the same
        // mutex, which is not recursive. The thread ends only when a stop is asked for and nothing
        // is queued.
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_stop && m_queue.empty())
            return;
        // The condition is tested before sleeping, so a save queued just after writeNext returned
        // false is picked up even though its wake-up came too early.
        m_wake.wait(lock, [this] { return m_stop || (!m_queue.empty() && !m_queue.front().taken); });
    }
}
