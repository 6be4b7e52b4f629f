/*
 * Finds the value slot that a script reference stands for, and writes values as text.
 * resolveReference picks a resolver by the reference's type, and the resolvers evaluate their own
 * parts through resolveValue, so an index or a scene name can itself be a reference. The write
 * flag goes down into indexing and property lookups, where it permits missing entries to be
 * created; a read of something absent gives null. The text half appends to one string and passes a
 * depth count through nested variables and objects.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Framework/HoSound.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSceneModel.h"

namespace {

// An index value as an element number: a number rounded half away from zero
// (roundToInt, done here for the common small index); anything else counts
// as 0.
int32_t indexNumber(const EValue* value)
{
    // The number 2.5 selects element 3, while the text "2" selects element 0, just as a missing
    // value does.
    if (value == nullptr || value->type != vtNumber)
        return 0;
    const float number = value->payload.number;
    // The sum is done in double because in float the largest number below 0.5, plus 0.5, rounds up
    // to 1 and would select the wrong element. NaN fails this test and goes to roundToInt.
    if (number >= 0.0f && number < 1048576.0f)
        return static_cast<int32_t>(static_cast<double>(number) + 0.5);
    return roundToInt(number);
}

// The property bag of an object value, or null for kinds without one.
EPropertiesArray* bagOf(const EValue* object)
{
    if (object->payload.object == nullptr)
        return nullptr;
    switch (object->type) {
    case vtElement:
    case vtScene:
    case vtInventoryItem: {
        HoScriptObjectKind* kind = scriptObjectKind(static_cast<EValueType>(object->type));
        return kind != nullptr ? kind->properties(object->payload.object) : nullptr;
    }
    case vtFunction:
        return &static_cast<HoScriptFunction*>(object->payload.object)->properties;
    case vtTask:
        return &static_cast<HoScriptTask*>(object->payload.object)->properties;
    case vtSignal:
        return &static_cast<HoScriptSignal*>(object->payload.object)->properties;
    default:
        return nullptr;
    }
}

} // namespace

bool HoScriptContext::usesSystemPool(const EValue* base) const
{
    if (base == nullptr || base->type != vtVariable || base->payload.object == nullptr)
        return false;
    const char* name = static_cast<HoScriptVariable*>(base->payload.object)->name;
    // The length test rules out the bare prefixes: "##a" qualifies, "##" does not. It also ensures
    // that both characters read here exist.
    return name != nullptr && std::strlen(name) > 2 && name[0] == '#' && (name[1] == '#' || name[1] == '&');
}

// Gives the slot behind a reference, or null. A value that is not a reference is its own slot for
// reading but has none for writing, so callers must test the result in both modes.
EValue* HoScriptContext::resolveReference(EValue* value, bool write)
{
    switch (value->type) {
    case vtIndexing: {
        auto* indexing = static_cast<EValueIndexing*>(value->payload.object);
        // The loops' common case first: an entry that exists, of an array
        // variable, at one small index. Anything else takes the full way.
        if (indexing != nullptr && indexing->second == nullptr && indexing->base.type == vtVariable) {
            const EValue* first = resolveValue(&indexing->first, false);
            auto* variable = static_cast<HoScriptVariable*>(indexing->base.payload.object);
            const EValue* slot = variable != nullptr ? variable->value : nullptr;
            const EValueArray* array = slot != nullptr ? slot->asArray() : nullptr;
            if (first != nullptr && first->type == vtNumber && array != nullptr) {
                const float number = first->payload.number;
                if (number >= 0.0f && number < 1048576.0f) {
                    const int32_t position = static_cast<int32_t>(static_cast<double>(number) + 0.5);
                    EValue* entry = array->at(position);
                    // A missing entry settles a read at once, but a write goes on to
                    // resolveIndexing, which creates the entry in the right context.
                    if (entry != nullptr || !write)
                        return entry;
                }
            }
        }
        return resolveIndexing(indexing, write);
    }
    case vtProperty:
        return resolveProperty(static_cast<EValueProperty*>(value->payload.object), write);
    case vtSceneObject:
        return resolveSceneObject(static_cast<EValueSceneObject*>(value->payload.object));
    case vtObject: {
        auto* object = static_cast<HoScriptObject*>(value->payload.object);
        if (object == nullptr)
            return nullptr;
        if (!write)
            return &object->selfValue;
        // Reads give selfValue and writes give valueSlot, so an assignment through the returned
        // pointer leaves the object's own reference intact. On first use the slot starts as a copy
        // of that reference.
        if (object->valueSlot.type == vtNone)
            object->valueSlot = object->selfValue;
        return &object->valueSlot;
    }
    default:
        return write ? nullptr : value;
    }
}

// Finds the array entry for one or two index parts. A write turns a base that is not an array into
// one and adds a missing entry; a read does neither and returns null.
EValue* HoScriptContext::resolveIndexing(EValueIndexing* indexing, bool write)
{
    if (indexing == nullptr)
        return nullptr;
    // The index is kept in 64 bits because a first part of 300000000 times ten no longer fits in
    // 32; the range test can then reject it.
    int64_t index = indexNumber(resolveValue(&indexing->first, false));
    // The first part counts tens and the second is added to it: 3 and 4 give 34, and 3 and 12 give
    // 42.
    if (indexing->second != nullptr)
        index = index * 10 + indexNumber(resolveValue(indexing->second, false));
    // An index past what an array can hold is as absent as a negative one.
    if (index < 0 || index > 0x7FFFFFF)
        return nullptr;
    int32_t position = static_cast<int32_t>(index);

    // The base is resolved as a read even for a write. A missing base therefore gives null and is
    // handled after this block, where only a property of a script object can be created.
    EValue* slot = resolveValue(&indexing->base, false);
    if (slot != nullptr) {
        EValueArray* array = slot->asArray();
        if (!write)
            return array != nullptr ? array->at(position) : nullptr;
        EValue* entry = array != nullptr ? array->at(position) : nullptr;
        if (entry != nullptr)
            return entry;
        // Arrays and entries of "##" and "#&" variables live as long as the
        // system scene.
        HoScriptContext* owner = usesSystemPool(&indexing->base) ? systemContext() : this;
        // A former value in the slot, such as a number, is overwritten here. Array and entry come
        // from the same owner so that they share one lifetime.
        if (array == nullptr) {
            array = owner->newArray();
            slot->setObject(array, vtArray);
        }
        entry = owner->newValue();
        array->setAt(position, entry);
        return entry;
    }

    // An indexed property of a script object that does not exist yet.
    if (indexing->base.type != vtProperty || indexing->base.payload.object == nullptr)
        return nullptr;
    auto* property = static_cast<EValueProperty*>(indexing->base.payload.object);
    EValue* objectValue = resolveValue(&property->object, false);
    HoScriptObject* object = objectValue != nullptr ? objectValue->asObject() : nullptr;
    if (object == nullptr)
        return nullptr;
    EValue* propertyValue = object->getProperty(property->name, write);
    // A read ends here whatever was found, because the base has already resolved to nothing. Only
    // a write may build the array.
    if (!write || propertyValue == nullptr)
        return nullptr;
    EValueArray* array = propertyValue->asArray();
    if (array == nullptr) {
        array = newArray();
        propertyValue->setObject(array, vtArray);
    }
    EValue* entry = array->at(position);
    if (entry == nullptr) {
        entry = newValue();
        array->setAt(position, entry);
    }
    return entry;
}

// Asks for a built-in property first and then searches the object's bag, so a built-in wins over a
// bag entry of the same name. The write flag affects only the bag and vtObject values, which do
// their own lookup.
EValue* HoScriptContext::resolveProperty(EValueProperty* property, bool write)
{
    if (property == nullptr || property->name == nullptr)
        return nullptr;
    EValue* object = resolveValue(&property->object, false);
    if (object == nullptr || object->payload.object == nullptr)
        return nullptr;
    const char* name = property->name;
    EValue* builtIn = nullptr;
    switch (object->type) {
    case vtElement:
    case vtScene:
    case vtInventoryItem: {
        HoScriptObjectKind* kind = scriptObjectKind(static_cast<EValueType>(object->type));
        if (kind == nullptr)
            return nullptr;
        builtIn = kind->builtInProperty(object->payload.object, name);
        break;
    }
    case vtFunction:
        builtIn = static_cast<HoScriptFunction*>(object->payload.object)->getProperty(name);
        break;
    case vtTask:
        builtIn = static_cast<HoScriptTask*>(object->payload.object)->getProperty(name);
        break;
    case vtSignal:
        builtIn = static_cast<HoScriptSignal*>(object->payload.object)->getProperty(name);
        break;
    case vtObject:
        return static_cast<HoScriptObject*>(object->payload.object)->getProperty(name, write);
    default:
        return nullptr;
    }
    if (builtIn != nullptr)
        return builtIn;
    EPropertiesArray* bag = bagOf(object);
    if (bag == nullptr)
        return nullptr;
    ENamedValue* named = bag->findValue(name, write);
    return named != nullptr ? &named->value : nullptr;
}

// Resolves an object by scene and name; parts of the wrong type or with empty payloads give null.
// A variable yields the slot of its current value, the other kinds yield the object's self value.
EValue* HoScriptContext::resolveSceneObject(EValueSceneObject* reference)
{
    if (reference == nullptr)
        return nullptr;
    EValue* sceneValue = resolveValue(&reference->scene, false);
    EValue* nameValue = resolveValue(&reference->name, false);
    if (sceneValue == nullptr || nameValue == nullptr || sceneValue->type != vtScene ||
        sceneValue->payload.object == nullptr || nameValue->type != vtText || nameValue->payload.text == nullptr)
        return nullptr;
    auto* scene = static_cast<HoScene*>(sceneValue->payload.object);
    const char* name = nameValue->payload.text;
    HoScriptSceneModel* scenes = scriptSceneModel();
    if (scenes == nullptr)
        return nullptr;
    // Elements and groups come from the scene model alone, so they resolve even for a scene
    // without a script context. The remaining kinds need that context.
    switch (reference->kind) {
    case vtElement:
    case vtGroup: {
        void* object = reference->kind == vtElement ? scenes->findElement(scene, name) : scenes->findGroup(scene, name);
        HoScriptObjectKind* kind = scriptObjectKind(static_cast<EValueType>(reference->kind));
        return object != nullptr && kind != nullptr ? kind->selfValue(object) : nullptr;
    }
    default:
        break;
    }
    HoScriptContext* context = scenes->script(scene);
    if (context == nullptr)
        return nullptr;
    switch (reference->kind) {
    case vtFunction:
        // This case and the next two rely on getting an object back for the name, whereas
        // getVariable may return null and is tested.
        return &context->getFunction(name)->selfValue;
    case vtTask:
        return &context->getTask(name)->selfValue;
    case vtSignal:
        return &context->getSignal(name)->selfValue;
    case vtVariable: {
        HoScriptVariable* variable = context->getVariable(name);
        return variable != nullptr ? variable->value : nullptr;
    }
    default:
        return nullptr;
    }
}

// --- Text form -------------------------------------------------------------------

namespace {

// Prefix "&", scene "hall" and name "open" give "&hall:open". The colon is written even when the
// name is null.
void appendNamed(std::string& out, const char* prefix, const HoScene* scene, const char* name)
{
    out += prefix;
    out += sceneNameOf(scene);
    out += ':';
    if (name != nullptr)
        out += name;
}

} // namespace

namespace {

// Objects may hold each other in their value slots; the text of such a
// chain stops after this many nested objects.
constexpr int kMaxTextDepth = 8;

void appendValueText(const EValue* value, std::string& out, int depth);

// The name of an object of the layers above; "" for none.
const char* objectName(EValueType type, const void* object)
{
    // The result is never null, because callers append it straight to a std::string, which does
    // not accept a null pointer.
    HoScriptObjectKind* kind = object != nullptr ? scriptObjectKind(type) : nullptr;
    const char* name = kind != nullptr ? kind->name(object) : nullptr;
    return name != nullptr ? name : "";
}

const HoScene* objectScene(EValueType type, const void* object)
{
    HoScriptObjectKind* kind = object != nullptr ? scriptObjectKind(type) : nullptr;
    return kind != nullptr ? kind->sceneOf(object) : nullptr;
}

} // namespace

// Appends to out without clearing it, so a longer text can be built from several values. A null
// value adds nothing.
void formatValueText(const EValue* value, std::string& out)
{
    appendValueText(value, out, 0);
}

namespace {

void appendValueText(const EValue* value, std::string& out, int depth)
{
    // The outermost value has depth 0, so eight nested levels are still written and the ninth adds
    // nothing. Variables count as levels too.
    if (value == nullptr || depth > kMaxTextDepth)
        return;
    if (value->namesGone()) {
        out += '?';
        return;
    }
    void* object = value->payload.object;
    switch (value->type) {
    case vtNone:
        out += '?';
        return;
    case vtNumber: {
        float x = value->payload.number;
        // The number rounded to hundredths decides the form: 2.5 gives 250 and prints "2.50",
        // while 2.999 gives 300 and prints "3". Testing the rounded value keeps small float errors
        // from printing as "3.00".
        int32_t hundredths = roundToInt(x * 100.0f);
        char buffer[64];
        if (hundredths % 100 != 0)
            std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(x));
        else
            std::snprintf(buffer, sizeof buffer, "%d", roundToInt(x));
        out += buffer;
        return;
    }
    case vtText:
        if (value->payload.text != nullptr)
            out += value->payload.text;
        return;
    case vtElement:
        out += '$';
        if (object != nullptr) {
            out += sceneNameOf(objectScene(vtElement, object));
            out += ':';
            out += objectName(vtElement, object);
        }
        return;
    case vtGroup:
        out += "$$";
        out += objectName(vtGroup, object);
        return;
    case vtScene:
        out += "c'";
        out += objectName(vtScene, object);
        return;
    case vtInventoryItem:
        out += '^';
        out += objectName(vtInventoryItem, object);
        return;
    case vtSound:
        out += "s'";
        if (object != nullptr && static_cast<HoSound*>(object)->name() != nullptr)
            out += static_cast<HoSound*>(object)->name();
        return;
    case vtFunction:
        if (object == nullptr) {
            out += '&';
            return;
        }
        appendNamed(out, "&", static_cast<HoScriptFunction*>(object)->scene,
                    static_cast<HoScriptFunction*>(object)->name);
        return;
    case vtTask: {
        if (object == nullptr) {
            out += '@';
            return;
        }
        auto* task = static_cast<HoScriptTask*>(object);
        appendNamed(out, "@", task->context != nullptr ? task->context->scene() : nullptr, task->name);
        return;
    }
    case vtSignal: {
        if (object == nullptr) {
            out += '!';
            return;
        }
        auto* signal = static_cast<HoScriptSignal*>(object);
        appendNamed(out, "!", signal->context != nullptr ? signal->context->scene() : nullptr, signal->name);
        return;
    }
    case vtVariable:
        if (object != nullptr) {
            const EValue* held = static_cast<HoScriptVariable*>(object)->value;
            // A variable holding itself would recurse; it cannot, since a
            // variable's value is never a variable reference.
            if (held != nullptr && held->type != vtVariable)
                appendValueText(held, out, depth + 1);
        }
        return;
    case vtObject: {
        auto* scriptObject = static_cast<HoScriptObject*>(object);
        out += "Object: ";
        if (scriptObject == nullptr)
            return;
        if (scriptObject->name != nullptr)
            out += scriptObject->name;
        // An unset slot leaves the value part out. The slot may lead back to this same object, and
        // the raised depth is what ends that recursion.
        if (scriptObject->valueSlot.type != vtNone) {
            out += " Value: ";
            appendValueText(&scriptObject->valueSlot, out, depth + 1);
        }
        return;
    }
    case vtTime: {
        char buffer[32];
        // Mask and cast give the same text whether unsigned long has 32 or 64 bits. The largest
        // value has ten digits, well within the buffer.
        std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value->payload.time & 0xFFFFFFFFu));
        out += buffer;
        return;
    }
    default:
        return;
    }
}

} // namespace
