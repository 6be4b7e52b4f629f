#pragma once

// Operand shapes of bound statements. Binding fixes what kind of thing a
// parameter is (a constant, a variable, an array entry reference), never its
// value: a handler chosen for a shape reads the operand by the way that shape
// takes first, and every other case by the general resolveValue, so it gives
// the same value for any shape it meets.

#include <cstdint>

#include "Framework/EValue.h"
#include "Script/EValueReferences.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"

enum class HoOperandShape : int32_t {
    kOther,
    // A plain number written in the script.
    kNumber,
    // A variable (global, scene or local): its value is read at every run.
    kVariable,
    // base[index] of an array variable with one index.
    kEntry,
};

// The shape of a bound parameter.
inline HoOperandShape operandShapeOf(const EValue* parameter)
{
    if (parameter == nullptr)
        return HoOperandShape::kOther;
    if (parameter->type == vtNumber)
        return HoOperandShape::kNumber;
    if (parameter->type == vtVariable && parameter->payload.object != nullptr)
        return HoOperandShape::kVariable;
    if (parameter->type == vtIndexing && parameter->payload.object != nullptr) {
        const auto* indexing = static_cast<const EValueIndexing*>(parameter->payload.object);
        if (indexing->second == nullptr && indexing->base.type == vtVariable &&
            indexing->base.payload.object != nullptr)
            return HoOperandShape::kEntry;
    }
    return HoOperandShape::kOther;
}

// The value of a parameter of `Shape` by that shape's own way, or null when
// the parameter is not in that shape's common case (the caller then takes
// the general resolveValue). Reads only: nothing is made.
template <HoOperandShape Shape>
inline __attribute__((always_inline)) EValue* fastOperand(HoScriptContext* context, EValue* parameter)
{
    if constexpr (Shape == HoOperandShape::kNumber) {
        return parameter->type == vtNumber ? parameter : nullptr;
    } else if constexpr (Shape == HoOperandShape::kVariable) {
        if (parameter->type != vtVariable || parameter->payload.object == nullptr)
            return nullptr;
        return static_cast<HoScriptVariable*>(parameter->payload.object)->value;
    } else if constexpr (Shape == HoOperandShape::kEntry) {
        // An entry that exists at a small whole index of an array variable.
        if (parameter->type != vtIndexing || parameter->payload.object == nullptr)
            return nullptr;
        const auto* indexing = static_cast<const EValueIndexing*>(parameter->payload.object);
        if (indexing->second != nullptr || indexing->base.type != vtVariable)
            return nullptr;
        const EValue* first = context->resolveValue(const_cast<EValue*>(&indexing->first), false);
        const auto* variable = static_cast<const HoScriptVariable*>(indexing->base.payload.object);
        const EValue* slot = variable != nullptr ? variable->value : nullptr;
        if (first == nullptr || first->type != vtNumber || slot == nullptr || slot->type != vtArray ||
            slot->payload.object == nullptr)
            return nullptr;
        const float number = first->payload.number;
        if (!(number >= 0.0f && number < 1048576.0f))
            return nullptr;
        const auto* array = static_cast<const EValueArray*>(slot->payload.object);
        return array->at(static_cast<int32_t>(static_cast<double>(number) + 0.5));
    } else {
        (void)context;
        (void)parameter;
        return nullptr;
    }
}

// context->resolveValue(parameter, write), taking the way of `Shape` first.
template <HoOperandShape Shape>
inline __attribute__((always_inline)) EValue* resolveOperand(HoScriptContext* context, EValue* parameter, bool write)
{
    if constexpr (Shape == HoOperandShape::kNumber) {
        // A plain value is no place to store into.
        if (!write && parameter->type == vtNumber)
            return parameter;
    } else if (EValue* value = fastOperand<Shape>(context, parameter)) {
        return value;
    }
    return context->resolveValue(parameter, write);
}
