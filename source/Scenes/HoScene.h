#pragma once

// One scene of a content. Main thread only; names are interned texts
// (HoStringTable.h) and compare by pointer.

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

#include "SceneObjects/ESceneElement.h"
#include "Scenes/ESceneGroup.h"

class HoInventoryItem;
class HoScriptContext;
class HoScriptClosure;


// A function reference of another scene family that was detached while that
// family is unloaded: the parameter holds the record's position in its
// scene's list until the family loads again.
struct HoScriptFunctionFixup {
    EValue* parameter = nullptr;
    HoScene* scene = nullptr;
    const char* name = nullptr;
};

// The scene's record of one task name, whose state text the hint and task
// list read: one digit per task state, the task's at 0 and its sub-task i's
// at i + 1.
struct ETaskInfo {
    const char* name = nullptr;
    std::string stateText;
};

// The scene as the scripts see it: its name, folder and catalogue flags, its
// elements and groups, its variables' value pool, its script context and the
// task records.
class HoScene {
public:
    HoScene();
    virtual ~HoScene();
    HoScene(const HoScene&) = delete;
    HoScene& operator=(const HoScene&) = delete;

    // The built-in value of an interned property name ("name" ...) or null.
    virtual EValue* getProperty(const char* name);
    // The inventory item of that name, or null. Scenes without items answer
    // null; the content's scenes ask the content.
    virtual HoInventoryItem* findInventoryItem(const char* name);
    // Run after the scripts' init stage for interactive hidden-object scenes.
    virtual void layoutHook() {}
    // Loads a lazily loaded scene family (re-attaching function references).
    virtual void loadFamily() {}

    // Sets the interned name (and local name) and the self value.
    void initialize(const char* name, const char* folder);

    // The element or group of that name (looked up among interned names,
    // without adding), or null.
    ESceneElement* findElement(const char* name);
    ESceneGroup* findGroup(const char* name);
    // The outermost scene along the parent links.
    HoScene* getRootScene();

    // Appends an element or group owned by the scene (deleted with it) and,
    // for an element, makes its "$" variable when the scene has a context.
    ESceneElement* addElement(ESceneElement* element);
    ESceneGroup* addGroup(ESceneGroup* group);
    // The task record of that name, or null; addTaskInfo makes one.
    ETaskInfo* findTaskInfo(const char* name) const { return taskInfos.findByName(name); }
    ETaskInfo* addTaskInfo(const char* name, const char* stateText);

    const char* name = nullptr;
    const char* localName = nullptr;
    // The data folder of the scene ("data/scenes/office").
    std::string folder;
    HoScene* parent = nullptr;
    EValue selfValue;
    // The "name" property's value.
    EValue nameValue;
    EPropertiesArray properties;

    // Catalogue flags that choose the common scripts.
    bool isSystem = false;
    bool isGameplay = false;
    bool isZoomZone = false;
    bool isMiniGame = false;
    bool isHo = false;
    bool isIho = false;
    bool isKho = false;
    bool isDia = false;
    // Lazy loading: the scene belongs to a family loaded on demand.
    bool isFamilyMember = false;
    bool isFamilyLoaded = true;
    // Asks for an automatic save when the scripts are idle.
    bool changed = false;

    // Values that scripts make in this scene.
    EProducer<EValue> valuePool;
    // Owned; null until the content makes it.
    HoScriptContext* scriptContext = nullptr;
    EArray<ESceneElement*> elements;
    ENamedArray<ESceneGroup*> groups;
    ENamedArray<ETaskInfo*> taskInfos;
    // Pending closures of tasks of other scenes, run when this scene unloads
    // (lazy loading). Not owned.
    EArray<HoScriptClosure*> foreignClosures;
    // Detached function references of this scene's scripts (owned).
    EArray<HoScriptFunctionFixup*> functionFixups;
};
