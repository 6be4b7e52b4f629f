#pragma once

#include <string>

// Script objects and time stamps: "new_object", "reset_obj", "dump",
// "obj_to_store", "store_to_obj", "get_timestamp", "get_timestamp_local",
// "get_time_sec" and "get_time_sec_local".
//
// The two store commands reach the saved-games layer through the
// HoScriptObjectStore it installs; without one they do nothing.

class HoScriptCommand;
class HoScriptContext;
class HoScriptObject;

// Writing script objects into their data stores and reading them back.
class HoScriptObjectStore {
public:
    virtual ~HoScriptObjectStore() = default;
    // Queues a save of the object into the store `name` of `folder` (empty:
    // the state folder); "save_revision" is raised when `bumpRevision`.
    virtual bool queueSave(HoScriptObject* object, const char* name, const std::string& folder,
                           bool bumpRevision) = 0;
    // Reads the store into the object at once; false when there was none.
    virtual bool loadFromStore(HoScriptObject* object, const char* name, const std::string& folder) = 0;
};

void setScriptObjectStore(HoScriptObjectStore* store);
HoScriptObjectStore* scriptObjectStore();

void cmdDump(HoScriptContext* context, HoScriptCommand* command);
void cmdNewObject(HoScriptContext* context, HoScriptCommand* command);
void cmdResetObj(HoScriptContext* context, HoScriptCommand* command);
void cmdObjToStore(HoScriptContext* context, HoScriptCommand* command);
void cmdStoreToObj(HoScriptContext* context, HoScriptCommand* command);
void cmdGetTimestamp(HoScriptContext* context, HoScriptCommand* command);
void cmdGetTimestampLocal(HoScriptContext* context, HoScriptCommand* command);
void cmdGetTimeSec(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerObjectCommandHandlers();
