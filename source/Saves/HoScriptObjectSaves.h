#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Framework/EValue.h"

class HoScriptObject;
class XMLDataStore;

// Script objects in data stores (Saves/XMLDataStore.h). A property holding an
// object becomes a sub-store of the property's name; an array becomes one
// entry "<name>.<index>" per entry that is not empty; anything else an entry
// with the typed text "<kind>|<text form>". "is_loaded" and "is_saved" are
// never stored.

// The version of the saved data (XMLDataStore::currentSaveVersion): the
// current content's system-scene variable "#SAVE_VERSION" truncated toward
// zero; 1 without a content, a system scene or that variable; 0 when the
// variable holds no number.
int currentContentSaveVersion();

// The typed text of a value ("1|12", "2|word", "4|$scene:element" ...).
std::string formatStoreValue(const EValue& value);
// Writes the object's properties into the store (an object met again on its
// own path is left out: it would never end).
void writeObjectToStore(HoScriptObject* object, XMLDataStore& store);
// Reads the store's entries into the object's properties (depth 0 for the
// store's root).
void readObjectFromStore(HoScriptObject* object, XMLDataStore& store, int depth);
// The value of a typed text, looked up among the scenes of the object's
// host; kind none when the kind is unknown or its target is not found.
EValue parseStoredValue(HoScriptObject* object, const char* text);
// Reads the store `name` of `folder` into the object at once: "is_loaded"
// becomes 1 and true is returned; an older store calls the script function
// "deprecated_save" (name, stored version, current version) when the object's
// context declares it with three parameters. Without a store, false, and an
// empty store is written in its place (a damaged file is set aside first).
bool loadObjectFromStore(HoScriptObject* object, const char* name, const std::string& folder);

// One save of an object: the store is filled on the main thread when the save
// is queued, so the writer never reads live objects.
struct HoScriptObjectSaveRequest {
    std::string storePath;
    std::unique_ptr<XMLDataStore> store;
    int saveVersion = 0;
    // The objects whose "is_saved" the result sets (null once destroyed).
    std::vector<HoScriptObject*> objects;
    bool taken = false;
    bool written = false;
};

// The queue of object saves and its writer thread. Saves are written first
// in, first out. A save queued while an earlier one of the same store file
// still waits replaces that one's contents in its place (the newer state
// wins); one queued while the same file is being written waits its turn, so
// no update is lost. Destroying the manager writes everything still queued.
//
// Threads: queueSave, applyFinished and forgetObject run on the main thread;
// the lock guards the queue, never a file write.
class HoScriptObjectSaveManager {
public:
    // startThread false leaves the writing to writeNext (tests).
    explicit HoScriptObjectSaveManager(bool startThread = true);
    virtual ~HoScriptObjectSaveManager();
    HoScriptObjectSaveManager(const HoScriptObjectSaveManager&) = delete;
    HoScriptObjectSaveManager& operator=(const HoScriptObjectSaveManager&) = delete;

    // The manager of the program, made on first use.
    static HoScriptObjectSaveManager& instance();

    // "is_saved" := 0, "save_revision" kept or raised by 1, the store filled
    // and queued. Always true.
    bool queueSave(HoScriptObject* object, const char* name, const std::string& folder, bool bumpRevision);
    // Sets "is_saved" of the objects whose saves have ended (1 when written).
    void applyFinished();
    // Forgets an object that is going away.
    void forgetObject(HoScriptObject* object);

    // Writes the first waiting save; false when none waits.
    bool writeNext();
    // Waits until nothing is queued or being written.
    void waitUntilIdle();
    size_t queuedCount() const;

private:
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::list<HoScriptObjectSaveRequest> m_queue;
    std::list<HoScriptObjectSaveRequest> m_finished;
    bool m_stop = false;
    std::thread m_thread;
};
