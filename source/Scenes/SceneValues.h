#pragma once

// Readers of script values that name things of a scene: a value holds the
// thing itself or a variable that holds it (followed a few links deep).

#include <vector>

#include "Framework/EValue.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"

class ESceneElement;

namespace scenevalues {

// The value behind variable links; null for a missing value or a loop.
inline const EValue* followVariables(const EValue* value)
{
    for (int hops = 0; value != nullptr && hops < 4; ++hops) {
        if (value->type != vtVariable)
            return value;
        if (value->payload.object == nullptr)
            return nullptr;
        value = static_cast<HoScriptVariable*>(value->payload.object)->value;
    }
    return value != nullptr && value->type != vtVariable ? value : nullptr;
}

// The element a value names, or null (also when the element is gone).
inline ESceneElement* elementOf(const EValue* value)
{
    value = followVariables(value);
    return value != nullptr && value->type == vtElement && !value->namesGone()
               ? static_cast<ESceneElement*>(value->payload.object)
               : nullptr;
}

// The array a value holds, or null.
inline const EValueArray* arrayOf(const EValue* value)
{
    value = followVariables(value);
    return value != nullptr ? value->asArray() : nullptr;
}

// The value of a variable of the scene's script, made when missing; null
// without a script.
inline EValue* scriptVariable(HoScene* scene, const char* name)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    HoScriptVariable* found = scene->scriptContext->getVariable(gameStringTable().internString(name));
    return found != nullptr ? found->value : nullptr;
}

// Appends the elements an array names, in order, skipping other entries.
inline void appendElements(const EValueArray* array, std::vector<ESceneElement*>& out)
{
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < array->count(); ++i)
        if (ESceneElement* element = elementOf((*array)[i]))
            out.push_back(element);
}

} // namespace scenevalues
