#pragma once

#include <cstdint>

#include "Engine/System/KSystem.h"
#include "Framework/EArray.h"
#include "Framework/EObjectStamps.h"

// The tagged script value: a 64-bit payload and a 32-bit kind. Plain data,
// copied bytewise by arrays and pools; a default-made value is of kind none
// with a cleared payload. A value never owns what its payload points to:
// texts are interned, objects and arrays live in pools of their owners.
//
// An element or a group can go while values still name it (its scene is
// unloaded or rebuilt): such a value carries the object's stamp
// (EObjectStamps.h), and once the object is gone the value names something
// gone (namesGone) and is read as none.
//
// Kinds 12, 13, 15, 16, 17 and 18 exist only inside parsed script commands;
// the script context resolves them into one of the stored kinds when a
// command reads them.
enum EValueType : int32_t {
    vtNone = 0,
    vtNumber = 1,          // payload.number
    vtText = 2,            // payload.text (interned)
    vtElement = 4,         // ESceneElement*
    vtGroup = 5,           // ESceneGroup*
    vtScene = 6,           // HoScene*
    vtInventoryItem = 7,   // HoInventoryItem*
    vtSound = 8,           // HoSound*
    vtFunction = 9,        // HoScriptFunction*
    vtTask = 10,           // HoScriptTask*
    vtSignal = 11,         // HoScriptSignal*
    vtBlock = 12,          // HoScriptBlock*
    vtVariable = 13,       // HoScriptVariable*
    vtArray = 14,          // EArray<EValue*, 0>*
    vtIndexing = 15,       // EValueIndexing*
    vtProperty = 16,       // EValueProperty*
    vtSceneObject = 17,    // EValueSceneObject*
    vtName = 18,           // payload.text: an unbound word (interned)
    vtObject = 19,         // HoScriptObject*
    vtTime = 21,           // payload.time: seconds
};

// The earlier names of the stored kinds.
constexpr EValueType kEValueNone = vtNone;
constexpr EValueType kEValueNumber = vtNumber;
constexpr EValueType kEValueText = vtText;
constexpr EValueType kEValueElement = vtElement;
constexpr EValueType kEValueGroup = vtGroup;
constexpr EValueType kEValueScene = vtScene;
constexpr EValueType kEValueInventoryItem = vtInventoryItem;
constexpr EValueType kEValueSound = vtSound;
constexpr EValueType kEValueFunction = vtFunction;
constexpr EValueType kEValueTask = vtTask;
constexpr EValueType kEValueSignal = vtSignal;
constexpr EValueType kEValueArray = vtArray;
constexpr EValueType kEValueTime = vtTime;

struct EValue;
class HoScriptObject;

// The growable array of value pointers that script arrays are made of. Its
// entries may be null (an empty entry).
using EValueArray = EArray<EValue*, 0>;

struct EValue {
    union Word {
        float number;
        int32_t integer;
        const char* text;
        void* object;
        uint64_t time;
    };

    Word payload;
    int32_t type;
    // The stamp of the element or group the value names (0 for other kinds);
    // it sits where the payload's alignment leaves room.
    uint32_t stamp;

    EValue() : type(vtNone), stamp(0) { payload.time = 0; }

    static EValue makeNumber(float number)
    {
        EValue value;
        value.setNumber(number);
        return value;
    }
    static EValue makeText(const char* text)
    {
        EValue value;
        value.setText(text);
        return value;
    }
    static EValue makeObject(void* object, int32_t type)
    {
        EValue value;
        value.setObject(object, type);
        return value;
    }

    void clear()
    {
        payload.time = 0;
        type = vtNone;
        stamp = 0;
    }
    void setNumber(float number)
    {
        payload.time = 0;
        payload.number = number;
        type = vtNumber;
        stamp = 0;
    }
    void setText(const char* text)
    {
        payload.time = 0;
        payload.text = text;
        type = vtText;
        stamp = 0;
    }
    // An element or a group must be alive here: the value takes its stamp.
    void setObject(void* object, int32_t kind)
    {
        payload.time = 0;
        payload.object = object;
        type = kind;
        stamp = isStampedKind(kind) ? readObjectStamp(kind, object) : 0;
    }
    void setTime(uint64_t seconds)
    {
        payload.time = seconds;
        type = vtTime;
        stamp = 0;
    }
    // Takes the stamp of the object the payload names, for a value whose
    // kind and payload were set field by field (a loaded save).
    void restamp() { stamp = isStampedKind(type) ? readObjectStamp(type, payload.object) : 0; }

    // The kinds whose objects may go while values still name them.
    static bool isStampedKind(int32_t kind) { return kind == vtElement || kind == vtGroup; }
    // Whether the value names an element or a group that is gone.
    bool namesGone() const
    {
        return isStampedKind(type) && payload.object != nullptr && !objectStampHolds(stamp, payload.object);
    }

    bool isNumber() const { return type == vtNumber; }
    bool isText() const { return type == vtText; }
    // The float of a number, else the fallback.
    float numberOr(float fallback) const { return type == vtNumber ? payload.number : fallback; }

    // The payload as an array (kind vtArray) or a script object (kind
    // vtObject); null for any other kind.
    EValueArray* asArray() const
    {
        return type == vtArray ? static_cast<EValueArray*>(payload.object) : nullptr;
    }
    HoScriptObject* asObject() const
    {
        return type == vtObject ? static_cast<HoScriptObject*>(payload.object) : nullptr;
    }
};

static_assert(sizeof(EValue) == 16, "a value stays two words: the stamp fills the payload's padding");

// Readers of a value that may be missing (null).

// The number of a value, or `fallback` when it is missing or no number.
inline float numberOr(const EValue* value, float fallback)
{
    return value != nullptr ? value->numberOr(fallback) : fallback;
}

// The number of a value rounded as the script rounds (roundToInt), or
// `fallback` when it is missing or no number.
inline int32_t roundedNumberOr(const EValue* value, int32_t fallback)
{
    return value != nullptr && value->isNumber() ? roundToInt(value->payload.number) : fallback;
}

// Whether a value is exactly the number `number`.
inline bool holdsNumber(const EValue* value, float number)
{
    return value != nullptr && value->isNumber() && value->payload.number == number;
}

// Whether a value is a number other than 0.
inline bool isNonZeroNumber(const EValue* value)
{
    return value != nullptr && value->isNumber() && value->payload.number != 0.0f;
}

// Copying from a missing value gives a value of kind none.
inline void copyValue(EValue* target, const EValue* source)
{
    if (target == nullptr)
        return;
    if (source == nullptr)
        target->clear();
    else
        *target = *source;
}
