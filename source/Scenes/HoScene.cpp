#include "Scenes/HoScene.h"

#include "Framework/HoStringTable.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptSceneStandIns.h"

namespace {

const char* lookUpName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(name);
    return entry != nullptr ? entry->text : nullptr;
}

} // namespace

HoScene::HoScene() = default;

HoScene::~HoScene()
{
    delete scriptContext;
    scriptContext = nullptr;
    elements.deleteAll();
    groups.deleteAll();
    taskInfos.deleteAll();
    functionFixups.deleteAll();
}

EValue* HoScene::getProperty(const char* propertyName)
{
    static const char* const nameKey = gameStringTable().internString("name");
    if (propertyName == nameKey) {
        nameValue.setText(name);
        return &nameValue;
    }
    return nullptr;
}

HoInventoryItem* HoScene::findInventoryItem(const char*)
{
    return nullptr;
}

void HoScene::initialize(const char* sceneName, const char* sceneFolder)
{
    name = gameStringTable().internString(sceneName != nullptr ? sceneName : "");
    localName = name;
    folder = sceneFolder != nullptr ? sceneFolder : "";
    selfValue.setObject(this, vtScene);
}

ESceneElement* HoScene::findElement(const char* elementName)
{
    const char* key = lookUpName(elementName);
    if (key == nullptr)
        return nullptr;
    if (isFamilyMember && !isFamilyLoaded)
        loadFamily();
    for (ESceneElement* element : elements)
        if (element != nullptr && element->name == key)
            return element;
    return nullptr;
}

ESceneGroup* HoScene::findGroup(const char* groupName)
{
    const char* key = lookUpName(groupName);
    return key != nullptr ? groups.findByName(key) : nullptr;
}

HoScene* HoScene::getRootScene()
{
    HoScene* scene = this;
    // Parent chains are short; the bound only guards against a cycle.
    for (int32_t i = 0; i < 64 && scene->parent != nullptr; ++i)
        scene = scene->parent;
    return scene;
}

ESceneElement* HoScene::addElement(ESceneElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (element->scene == nullptr)
        element->scene = this;
    elements.append(element);
    if (scriptContext != nullptr && element->name != nullptr && element->name[0] != '\0') {
        std::string variableName = std::string("$") + element->name;
        HoScriptVariable* variable = scriptContext->getVariable(variableName.c_str());
        if (variable != nullptr) {
            variable->value->setObject(element, vtElement);
            variable->saved = false;
        }
    }
    return element;
}

ESceneGroup* HoScene::addGroup(ESceneGroup* group)
{
    if (group != nullptr) {
        if (group->scene == nullptr)
            group->scene = this;
        groups.append(group);
    }
    return group;
}

ETaskInfo* HoScene::addTaskInfo(const char* taskName, const char* stateText)
{
    auto* info = new ETaskInfo();
    info->name = gameStringTable().internString(taskName);
    info->stateText = stateText != nullptr ? stateText : "";
    taskInfos.append(info);
    return info;
}
