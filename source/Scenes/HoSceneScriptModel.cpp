// The scene layer's answers to the script core: its scenes, elements and
// groups as script values see them. Installed before main.

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptSceneModel.h"

namespace {

// Lets the script core work on elements, groups and scenes through untyped pointers. Three kind
// objects without state turn such a pointer back into its type and answer for properties, self
// value, name and owning scene; a fourth object answers questions about a scene itself. The casts
// are unchecked, so the registration at the end must pair each type tag with the kind that casts
// to the same type. It runs during static initialization, after the four objects declared above
// it.
class ElementKind final : public HoScriptObjectKind {
public:
    static ESceneElement* of(const void* object) { return static_cast<ESceneElement*>(const_cast<void*>(object)); }
    EPropertiesArray* properties(void* object) override { return &of(object)->properties; }
    // The mark is set before the lookup, so merely asking for a name counts as use, whatever
    // getProperty answers.
    EValue* builtInProperty(void* object, const char* name) override
    {
        ESceneElement* element = of(object);
        element->usedByScript = true;
        return element->getProperty(name);
    }
    // The result points into the element, so it must not be kept longer than the element lives.
    EValue* selfValue(void* object) override
    {
        ESceneElement* element = of(object);
        element->usedByScript = true;
        return &element->selfValue;
    }
    const char* name(const void* object) override { return of(object)->name; }
    HoScene* sceneOf(const void* object) override { return of(object)->scene; }
    void markUsedByScript(void* object) override { of(object)->usedByScript = true; }
};

// Scripts get a group's self value, name and scene; both property lookups answer null, so callers
// must test for it.
class GroupKind final : public HoScriptObjectKind {
public:
    static ESceneGroup* of(const void* object) { return static_cast<ESceneGroup*>(const_cast<void*>(object)); }
    // A group's own bag is for the scene's records, not for scripts.
    EPropertiesArray* properties(void*) override { return nullptr; }
    EValue* builtInProperty(void*, const char*) override { return nullptr; }
    EValue* selfValue(void* object) override { return &of(object)->selfValue; }
    const char* name(const void* object) override { return of(object)->name; }
    HoScene* sceneOf(const void* object) override { return of(object)->scene; }
    // A group has no mark of its own: use spreads to the members it has at this moment. An element
    // added later is not marked by this call.
    void markUsedByScript(void* object) override
    {
        for (ESceneElement* element : of(object)->members)
            if (element != nullptr)
                element->usedByScript = true;
    }
};

class SceneKind final : public HoScriptObjectKind {
public:
    static HoScene* of(const void* object) { return static_cast<HoScene*>(const_cast<void*>(object)); }
    EPropertiesArray* properties(void* object) override { return &of(object)->properties; }
    EValue* builtInProperty(void* object, const char* name) override { return of(object)->getProperty(name); }
    // A scene offers no self value, unlike elements and groups.
    EValue* selfValue(void*) override { return nullptr; }
    const char* name(const void* object) override { return of(object)->name; }
    HoScene* sceneOf(const void* object) override { return of(object); }
    void markUsedByScript(void*) override {}
};

class SceneModel final : public HoScriptSceneModel {
public:
    const char* name(const HoScene* scene) override { return scene->name; }
    std::string folder(const HoScene* scene) override { return scene->folder; }
    // Copies the flags, so a result kept by the caller does not follow later changes of the scene.
    HoScriptSceneKinds kinds(const HoScene* scene) override
    {
        HoScriptSceneKinds kinds;
        kinds.gameplay = scene->isGameplay;
        kinds.zoomZone = scene->isZoomZone;
        kinds.miniGame = scene->isMiniGame;
        kinds.ho = scene->isHo;
        kinds.iho = scene->isIho;
        kinds.kho = scene->isKho;
        kinds.dia = scene->isDia;
        return kinds;
    }
    HoScene* parent(HoScene* scene) override { return scene->parent; }
    HoScene* root(HoScene* scene) override { return scene->getRootScene(); }
    HoScriptContext* script(HoScene* scene) override { return scene->scriptContext; }
    // This and the next two hand out the scene's own containers by reference: changes made through
    // them land in the scene.
    EProducer<EValue>& valuePool(HoScene* scene) override { return scene->valuePool; }
    EArray<HoScriptFunctionFixup*>& functionFixups(HoScene* scene) override { return scene->functionFixups; }
    EArray<HoScriptClosure*>& foreignClosures(HoScene* scene) override { return scene->foreignClosures; }
    void layoutHook(HoScene* scene) override { scene->layoutHook(); }
    ETaskInfo* findTaskInfo(HoScene* scene, const char* name) override { return scene->findTaskInfo(name); }
    // Dereferences info untested, so null must not be passed on from a failed search.
    std::string& taskStateText(ETaskInfo* info) override { return info->stateText; }
    void* findElement(HoScene* scene, const char* name) override { return scene->findElement(name); }
    void* findGroup(HoScene* scene, const char* name) override { return scene->findGroup(name); }
    void* findInventoryItem(HoScene* scene, const char* name) override { return scene->findInventoryItem(name); }
};

ElementKind elementKind;
GroupKind groupKind;
SceneKind sceneKind;
SceneModel sceneModel;

// Nothing reads this constant; its initializer exists to run the registrations. It must stay below
// the objects whose addresses it hands out.
[[maybe_unused]] const bool installed = [] {
    registerScriptObjectKind(vtElement, &elementKind);
    registerScriptObjectKind(vtGroup, &groupKind);
    registerScriptObjectKind(vtScene, &sceneKind);
    setScriptSceneModel(&sceneModel);
    return true;
}();

} // namespace
