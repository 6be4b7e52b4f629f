/*
 * Translates between live game objects and the names a save stores for them. Going out, nameOf
 * gives an object's name and sceneOf the scene that name belongs to. Coming back, find takes the
 * same kind, scene and name and returns the object, or null when nothing matches. The kind decides
 * every cast from void*, so it must match the pointer's real type.
 */
#include "Saves/HoHostSaveLinks.h"

#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptTask.h"

namespace {

HoScene* sceneOfContext(const HoScriptContext* context)
{
    return context != nullptr ? context->scene() : nullptr;
}

} // namespace

const char* HoHostSaveLinks::nameOf(int32_t kind, const void* target)
{
    if (target == nullptr)
        return nullptr;
    switch (kind) {
    case vtElement: return static_cast<const ESceneElement*>(target)->name;
    case vtGroup: return static_cast<const ESceneGroup*>(target)->name;
    case vtScene: return static_cast<const HoScene*>(target)->name;
    case vtInventoryItem: return static_cast<const HoInventoryItem*>(target)->name;
    case vtSound: return static_cast<const HoSound*>(target)->name();
    case vtFunction: return static_cast<const HoScriptFunction*>(target)->name;
    case vtTask: return static_cast<const HoScriptTask*>(target)->name;
    case vtSignal: return static_cast<const HoScriptSignal*>(target)->name;
    default: return nullptr;
    }
}

// Scenes, inventory items and sounds fall to the default and give null: find looks them up through
// the host and ignores the scene for them.
void* HoHostSaveLinks::sceneOf(int32_t kind, const void* target)
{
    if (target == nullptr)
        return nullptr;
    switch (kind) {
    case vtElement: return static_cast<const ESceneElement*>(target)->scene;
    case vtGroup: return static_cast<const ESceneGroup*>(target)->scene;
    case vtFunction: return sceneOfContext(static_cast<const HoScriptFunction*>(target)->context);
    case vtTask: return sceneOfContext(static_cast<const HoScriptTask*>(target)->context);
    case vtSignal: return sceneOfContext(static_cast<const HoScriptSignal*>(target)->context);
    default: return nullptr;
    }
}

void* HoHostSaveLinks::find(int32_t kind, void* scenePointer, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // This look-up adds nothing to the string table; a null key ends the scene, item, element and
    // group cases in null.
    const char* key = gameStringTable().findInterned(name);
    auto* scene = static_cast<HoScene*>(scenePointer);
    switch (kind) {
    case vtScene:
        return key != nullptr ? m_host.findScene(key) : nullptr;
    case vtInventoryItem: {
        HoContent* content = m_host.playingContent();
        return content != nullptr && key != nullptr ? content->findInventoryItem(key) : nullptr;
    }
    case vtSound:
        // Goes by the raw name, so a null key does not matter here. The sound found carries a
        // reference that the receiver has to release, as HoProfileFiles::restoreMusic does.
        return m_host.resourceManager() != nullptr ? getSound(m_host.resourceManager(), name, true) : nullptr;
    case vtElement:
        return scene != nullptr && key != nullptr ? scene->findLoadedElement(key) : nullptr;
    case vtGroup:
        return scene != nullptr && key != nullptr ? scene->findGroup(key) : nullptr;
    default:
        break;
    }
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    // Interned rather than only looked up, because the context may have to make a record under a
    // name not met before.
    const char* made = gameStringTable().internString(name);
    switch (kind) {
    case vtFunction: return scene->scriptContext->getFunction(made);
    case vtTask: return scene->scriptContext->getTask(made);
    case vtSignal: return scene->scriptContext->getSignal(made);
    default: return nullptr;
    }
}

EValueArray* HoHostSaveLinks::newArray()
{
    return m_host.newGlobalArray();
}

EValue* HoHostSaveLinks::newValue()
{
    return m_values.allocate();
}

std::vector<const char*> HoHostSaveLinks::sceneNames()
{
    std::vector<const char*> names;
    // Empty slots are skipped, so positions here can differ from the host's: slots A, null, B give
    // two names, with B at 1.
    for (int32_t i = 0; i < m_host.sceneCount(); ++i)
        if (HoScene* scene = m_host.sceneAt(i))
            names.push_back(scene->name);
    return names;
}

bool HoHostSaveLinks::sceneFilesWritable(void* scenePointer)
{
    auto* scene = static_cast<HoScene*>(scenePointer);
    // A scene outside the lazily loaded families passes whatever its isFamilyLoaded says; a family
    // member passes only while its family is loaded.
    return scene != nullptr && !(scene->isFamilyMember && !scene->isFamilyLoaded);
}
