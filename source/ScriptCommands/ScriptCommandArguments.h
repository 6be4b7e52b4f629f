#pragma once

// Parameter readers shared by the command families: each resolves one
// parameter of the running command through its context. Main thread only.

#include <cstdint>

#include "Framework/EValue.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"

class HoContent;

namespace scriptargs {

// The value at a parameter position, or null.
inline EValue* readAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return context->resolveValue(command->parameter(position), false);
}

// The value at a parameter position as a place to store into, or null.
inline EValue* writeAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return context->resolveValue(command->parameter(position), true);
}

// The number at a position, or `fallback` when it is missing or no number.
inline float numberAt(HoScriptContext* context, HoScriptCommand* command, int32_t position, float fallback = 0.0f)
{
    EValue* value = readAt(context, command, position);
    return value != nullptr ? value->numberOr(fallback) : fallback;
}

// Whether the value at a position is a number.
inline bool isNumberAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    return value != nullptr && value->isNumber();
}

// The text at a position, or null when it is no text.
inline const char* textAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    return value != nullptr && value->type == vtText ? value->payload.text : nullptr;
}

// A non-empty text at a position, or null.
inline const char* nameAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    const char* text = textAt(context, command, position);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// The object at a position when the value is of `kind`, else null.
template <typename T>
T* objectAt(HoScriptContext* context, HoScriptCommand* command, int32_t position, int32_t kind)
{
    EValue* value = readAt(context, command, position);
    if (value == nullptr || value->type != kind)
        return nullptr;
    return static_cast<T*>(value->payload.object);
}

// The element at a position, marked as used by the script; null for any other
// kind.
inline ESceneElement* elementAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    auto* element = objectAt<ESceneElement>(context, command, position, vtElement);
    if (element != nullptr)
        element->markUsedByScript();
    return element;
}

// The content that plays the script running the command (its host), or
// null.
HoContent* contentOf(HoScriptContext* context);

} // namespace scriptargs
