#pragma once

// Parameter readers shared by the command families: each resolves one
// parameter of the running command through its context. Main thread only.

#include <cstdint>

#include "Framework/EValue.h"
#include "SceneObjects/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"

namespace scriptargs {

// The value at a parameter position, or null.
inline EValue* readAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return context->resolveValue(command->parameter(position), false);
}

// The number at a position, or `fallback` when it is missing or no number.
inline float numberAt(HoScriptContext* context, HoScriptCommand* command, int32_t position, float fallback)
{
    EValue* value = readAt(context, command, position);
    return value != nullptr ? value->numberOr(fallback) : fallback;
}

// The element at a position, marked as used by the script; null for any other
// kind.
inline ESceneElement* elementAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    if (value == nullptr || value->type != vtElement || value->payload.object == nullptr)
        return nullptr;
    auto* element = static_cast<ESceneElement*>(value->payload.object);
    element->usedByScript = true;
    return element;
}

} // namespace scriptargs
