#pragma once

// What the script core asks of the objects its values name (elements,
// groups, scenes, inventory items) and of the scene a script belongs to.
// Those objects live in the layers above: each installs the answers for its
// own kind at start-up, before main. A kind nobody installed has no
// properties and no name; without a scene model no scene is known.

#include <cstdint>
#include <string>

#include "Framework/EArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class EPropertiesArray;
struct ETaskInfo;
class HoScene;
class HoScriptContext;
class HoScriptClosure;
struct HoScriptFunctionFixup;

// One kind of object a value can name.
class HoScriptObjectKind {
public:
    virtual ~HoScriptObjectKind() = default;
    // The object's own property bag, or null when the kind has none.
    virtual EPropertiesArray* properties(void* object) = 0;
    // The built-in property of that interned name, or null.
    virtual EValue* builtInProperty(void* object, const char* name) = 0;
    // The value naming the object (its "self"), or null.
    virtual EValue* selfValue(void* object) = 0;
    virtual const char* name(const void* object) = 0;
    // The scene the object belongs to, or null.
    virtual HoScene* sceneOf(const void* object) = 0;
    // A script names the object: elements (a group's elements) remember it.
    virtual void markUsedByScript(void* object) = 0;
};

// Installs the answers for values of `type` (vtElement, vtGroup, vtScene,
// vtInventoryItem). Start-up only.
void registerScriptObjectKind(EValueType type, HoScriptObjectKind* kind);
// The kind installed for `type`, or null.
HoScriptObjectKind* scriptObjectKind(EValueType type);

// The common scripts a scene loads before its own, by its kind.
struct HoScriptSceneKinds {
    bool gameplay = false;
    bool zoomZone = false;
    bool miniGame = false;
    bool ho = false;
    bool iho = false;
    bool kho = false;
    bool dia = false;
};

// The scenes as their scripts see them. Every call takes a scene that is not
// null.
class HoScriptSceneModel {
public:
    virtual ~HoScriptSceneModel() = default;
    // The full interned name and the data folder ("data/scenes/office").
    virtual const char* name(const HoScene* scene) = 0;
    virtual std::string folder(const HoScene* scene) = 0;
    virtual HoScriptSceneKinds kinds(const HoScene* scene) = 0;
    virtual HoScene* parent(HoScene* scene) = 0;
    // The outermost parent (the scene itself without one).
    virtual HoScene* root(HoScene* scene) = 0;
    virtual HoScriptContext* script(HoScene* scene) = 0;
    // The scene's pool of values, living as long as the scene.
    virtual EProducer<EValue>& valuePool(HoScene* scene) = 0;
    // The function references other scene families hold into this scene
    // while this one is unloaded.
    virtual EArray<HoScriptFunctionFixup*>& functionFixups(HoScene* scene) = 0;
    // The closures of this scene's tasks that other scenes' contexts made
    // while the content loads lazily.
    virtual EArray<HoScriptClosure*>& foreignClosures(HoScene* scene) = 0;
    // The scene lays out what it builds before its script starts.
    virtual void layoutHook(HoScene* scene) = 0;
    virtual ETaskInfo* findTaskInfo(HoScene* scene, const char* name) = 0;
    // The state text of a task record: one digit per task state, the task's
    // at 0 and its sub-task i's at i + 1.
    virtual std::string& taskStateText(ETaskInfo* info) = 0;
    // The element, group or inventory item of that name, or null.
    virtual void* findElement(HoScene* scene, const char* name) = 0;
    virtual void* findGroup(HoScene* scene, const char* name) = 0;
    virtual void* findInventoryItem(HoScene* scene, const char* name) = 0;
};

// Installs the scene model. Start-up only.
void setScriptSceneModel(HoScriptSceneModel* model);
// The installed scene model, or null.
HoScriptSceneModel* scriptSceneModel();

// The scene's name; "" for no scene, a scene without a name or no model.
const char* sceneNameOf(const HoScene* scene);
// Whether the scene's interned name is `internedName` (a pointer compare).
bool sceneIsNamed(const HoScene* scene, const char* internedName);
