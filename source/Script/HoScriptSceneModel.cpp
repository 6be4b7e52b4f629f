/*
 * Holds the process-wide table of object kinds and the single scene model, and answers lookups
 * from them. Until they are installed, lookups give null, scene names are empty and no scene
 * matches a name. Installing again replaces the earlier entry.
 */
#include "Script/HoScriptSceneModel.h"

namespace {

// Constant-initialised, so an installation made before main by another
// file's start-up is never undone by this file's own.
constexpr int kKindSlots = 32;
HoScriptObjectKind* objectKinds[kKindSlots] = {};
HoScriptSceneModel* installedSceneModel = nullptr;

} // namespace

void registerScriptObjectKind(EValueType type, HoScriptObjectKind* kind)
{
    const int slot = static_cast<int>(type);
    // Types outside 0 to 31 are ignored, and looking them up gives null.
    if (slot >= 0 && slot < kKindSlots)
        objectKinds[slot] = kind;
}

HoScriptObjectKind* scriptObjectKind(EValueType type)
{
    const int slot = static_cast<int>(type);
    return slot >= 0 && slot < kKindSlots ? objectKinds[slot] : nullptr;
}

void setScriptSceneModel(HoScriptSceneModel* model)
{
    installedSceneModel = model;
}

HoScriptSceneModel* scriptSceneModel()
{
    return installedSceneModel;
}

const char* sceneNameOf(const HoScene* scene)
{
    const char* name = scene != nullptr && installedSceneModel != nullptr ? installedSceneModel->name(scene) : nullptr;
    return name != nullptr ? name : "";
}

bool sceneIsNamed(const HoScene* scene, const char* internedName)
{
    // Equal text at another address does not match, so the caller must pass an interned pointer.
    return scene != nullptr && installedSceneModel != nullptr && installedSceneModel->name(scene) == internedName;
}
