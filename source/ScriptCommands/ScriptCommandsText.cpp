#include "ScriptCommands/ScriptCommandsText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::textAt;
using scriptargs::writeAt;

constexpr const char* kParametersMessage = "ERROR: Make sure you enter the correct parameters";
constexpr const char* kEnteredParametersMessage = "ERROR: Make sure you entered the correct parameters";
constexpr const char* kStartMessage = "ERROR: There is no third argument or he is not a number";
constexpr const char* kRangeMessage = "ERROR: Entered value exceeds the size of the array.";
constexpr const char* kNoTextMessage = "Element doesn't have text key in localization";

// The calling thread's last conversion (see convertToCodeForm).
thread_local KConvertedText lastConversion;

void report(HoScriptContext* context, const char* message)
{
    reportCommandError(context, "%s", message);
}

HoScriptFunction* functionAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<HoScriptFunction>(context, command, position, vtFunction);
}

const char* internText(const char* begin, size_t length)
{
    return gameStringTable().internString(std::string(begin, length).c_str());
}

// A byte position of a slice: a negative one counts from the end, and the
// sum is cut toward zero afterwards (-1.5 of six bytes is 4.5, so 4).
// Positions beyond the 32-bit range stay out of range (the caller refuses
// them).
int64_t slicePosition(float number, int64_t length)
{
    double position = static_cast<double>(number);
    if (position < 0.0)
        position += static_cast<double>(length);
    double whole = std::trunc(position);
    if (std::isnan(whole))
        return -1;
    if (whole < -4.0e12 || whole > 4.0e12)
        return whole < 0 ? -1 : INT64_MAX / 2;
    return static_cast<int64_t>(whole);
}

// Calls a comparator or filter: its formal parameters 1.. receive the given
// entries (none for an empty entry) and the answer formal `resultIndex` is
// emptied; every other local keeps what the previous call left there (a
// count of calls, a cached value), as a call without clearing gives it.
// Afterwards the formals written here get back what they held before, so a
// function that sorts or filters with itself keeps its own arguments. The
// answer is true when the answer formal then holds a number above 0. A
// function without a body answers false.
bool askFunction(HoScriptFunction* function, EValue* const* entries, int32_t entryCount, int32_t resultIndex)
{
    if (function == nullptr || function->body == nullptr)
        return false;
    constexpr int32_t kMaxEntries = 2;
    entryCount = std::min(entryCount, kMaxEntries);
    EValue saved[kMaxEntries + 1];
    EValue* formals[kMaxEntries + 1] = {};
    for (int32_t i = 0; i < entryCount; ++i)
        formals[i] = function->formalParameterValue(i + 1);
    formals[entryCount] = function->formalParameterValue(resultIndex);
    for (int32_t i = 0; i <= entryCount; ++i)
        if (formals[i] != nullptr)
            saved[i] = *formals[i];
    for (int32_t i = 0; i < entryCount; ++i)
        copyValue(formals[i], entries[i]);
    if (formals[entryCount] != nullptr)
        formals[entryCount]->clear();
    function->call(false, nullptr);
    EValue* result = function->formalParameterValue(resultIndex);
    bool answer = result != nullptr && result->type == vtNumber && result->payload.number > 0.0f;
    for (int32_t i = 0; i <= entryCount; ++i)
        if (formals[i] != nullptr)
            *formals[i] = saved[i];
    return answer;
}

} // namespace

const char* convertToCodeForm(const char* text, int codeForm)
{
    if (text == nullptr)
        return nullptr;
    int form = resolveTextEncoding(codeForm);
    if (form == kTextEncodingUtf8)
        return text;
    if (form < kTextEncodingBytes || form > kTextEncodingUtf32)
        return "";
    lastConversion = convertUtf8ToEncoding(text, form);
    return lastConversion.data();
}

void cmdTextWidth(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* elementValue = readAt(context, command, 0);
    EValue* target = writeAt(context, command, 1);
    if (elementValue == nullptr || elementValue->type != vtElement || elementValue->payload.object == nullptr ||
        target == nullptr)
        return;
    auto* element = static_cast<ESceneElement*>(elementValue->payload.object);
    HoEngine* engine = HoEngine::current();
    KTextFace* face = engine != nullptr ? engine->getFont(element->fontIndex) : nullptr;
    if (face == nullptr)
        return;
    int codeForm = face->getDefaultEncoding();

    HoStringTable& names = gameStringTable();
    EValue* text = element->getProperty(names.internString("text"));
    EValue* key = element->getProperty(names.internString("text_key"));
    const char* measured = nullptr;
    if (text != nullptr && text->type == vtText && text->payload.text != nullptr) {
        measured = convertToCodeForm(text->payload.text, codeForm);
    } else if (key != nullptr && key->type == vtText && key->payload.text != nullptr) {
        // Localized texts come in the font's encoding already: measured as
        // they are, not converted a second time.
        measured = engine->getLocalizedText(key->payload.text, codeForm);
    } else if (text == nullptr) {
        return;
    }
    if (measured == nullptr) {
        report(context, kNoTextMessage);
        return;
    }
    target->setNumber(face->getStringWidth(measured, 0.0f, 1.0f, codeForm));
}

void cmdStringSlice(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    const char* text = textAt(context, command, 1);
    if (target == nullptr || text == nullptr) {
        report(context, kParametersMessage);
        return;
    }
    int64_t length = static_cast<int64_t>(std::strlen(text));
    if (length == 0)
        return;
    EValue* startValue = readAt(context, command, 2);
    if (startValue == nullptr || startValue->type != vtNumber) {
        report(context, kStartMessage);
        return;
    }
    int64_t start = slicePosition(startValue->payload.number, length);
    if (start < 0 || start >= length) {
        report(context, kRangeMessage);
        return;
    }
    int64_t end = length;
    EValue* endValue = readAt(context, command, 3);
    if (endValue != nullptr && endValue->type == vtNumber) {
        end = slicePosition(endValue->payload.number, length);
        if (end <= start || end > length) {
            report(context, kRangeMessage);
            return;
        }
    }
    // Slices of any length are kept whole: nothing is cut.
    target->setText(internText(text + start, static_cast<size_t>(end - start)));
}

void cmdStringSplit(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    const char* text = textAt(context, command, 1);
    const char* separator = textAt(context, command, 2);
    if (target == nullptr || text == nullptr || separator == nullptr) {
        report(context, kParametersMessage);
        return;
    }
    EValueArray* array = context->host()->newGlobalArray();
    auto appendPart = [&](const char* begin, size_t length) {
        EValue* part = context->newValue();
        part->setText(internText(begin, length));
        array->append(part);
    };
    size_t separatorLength = std::strlen(separator);
    const char* rest = text;
    // An empty separator would match everywhere without moving on: the text
    // then stays one part.
    if (separatorLength > 0) {
        while (const char* found = std::strstr(rest, separator)) {
            appendPart(rest, static_cast<size_t>(found - rest));
            rest = found + separatorLength;
        }
    }
    appendPart(rest, std::strlen(rest));
    target->setObject(array, vtArray);
}

void cmdStringContains(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    const char* text = textAt(context, command, 1);
    const char* search = textAt(context, command, 2);
    if (target == nullptr || text == nullptr || search == nullptr) {
        report(context, kParametersMessage);
        return;
    }
    target->setNumber(std::strstr(text, search) != nullptr ? 1.0f : 0.0f);
}

void cmdTextToGroup(HoScriptContext* context, HoScriptCommand* command)
{
    const char* name = textAt(context, command, 1);
    if (name == nullptr || context->scene() == nullptr)
        return;
    ESceneGroup* group = context->scene()->findGroup(name);
    if (group == nullptr)
        return;
    EValue* target = writeAt(context, command, 0);
    if (target != nullptr)
        target->setObject(group, vtGroup);
}

void cmdCountArray(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    EValue* value = readAt(context, command, 1);
    if (target == nullptr || value == nullptr) {
        report(context, kEnteredParametersMessage);
        return;
    }
    if (EValueArray* array = value->asArray()) {
        target->setNumber(static_cast<float>(array->count()));
    } else if (value->type == vtText) {
        if (value->payload.text != nullptr)
            target->setNumber(static_cast<float>(std::strlen(value->payload.text)));
    } else {
        report(context, kEnteredParametersMessage);
    }
}

// Insertion sort: each entry moves left while the comparator answers true
// for it and the entry before it, so equal entries keep their order when the
// comparator is false for them. Entry pointers move; values are not copied.
void cmdSortArray(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* arrayValue = writeAt(context, command, 0);
    EValueArray* array = arrayValue != nullptr ? arrayValue->asArray() : nullptr;
    HoScriptFunction* comparator = functionAt(context, command, 1);
    if (array == nullptr || comparator == nullptr) {
        report(context, kEnteredParametersMessage);
        return;
    }
    for (int32_t i = 1; i < array->count(); ++i) {
        for (int32_t j = i; j > 0; --j) {
            EValue* pair[2] = {(*array)[j], (*array)[j - 1]};
            // The comparator may have shortened the array; stay inside it.
            if (!askFunction(comparator, pair, 2, 3) || j >= array->count())
                break;
            EValue* held = (*array)[j];
            (*array)[j] = (*array)[j - 1];
            (*array)[j - 1] = held;
            if (context->isRunStopped())
                return;
        }
    }
}

void cmdMapArray(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    EValue* sourceValue = writeAt(context, command, 1);
    EValueArray* source = sourceValue != nullptr ? sourceValue->asArray() : nullptr;
    HoScriptFunction* filter = functionAt(context, command, 2);
    if (target == nullptr || source == nullptr || filter == nullptr) {
        report(context, kEnteredParametersMessage);
        return;
    }
    EValueArray* kept = context->newArray();
    // The count is read each round: the filter may change the source.
    for (int32_t i = 0; i < source->count(); ++i) {
        EValue* entry = (*source)[i];
        if (askFunction(filter, &entry, 1, 2))
            kept->append(entry);
        if (context->isRunStopped())
            break;
    }
    target->setObject(kept, vtArray);
}

void cmdGetType(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    EValue* value = readAt(context, command, 1);
    if (target == nullptr || value == nullptr)
        return;
    target->setNumber(static_cast<float>(value->type));
}

void registerTextCommandHandlers()
{
    setCommandHandler("text_width", &cmdTextWidth);
    setCommandHandler("string_slice", &cmdStringSlice);
    setCommandHandler("string_split", &cmdStringSplit);
    setCommandHandler("string_contains", &cmdStringContains);
    setCommandHandler("text_to_group", &cmdTextToGroup);
    setCommandHandler("count_array", &cmdCountArray);
    setCommandHandler("array_count", &cmdCountArray);
    setCommandHandler("sort_array", &cmdSortArray);
    setCommandHandler("array_sort", &cmdSortArray);
    setCommandHandler("map_array", &cmdMapArray);
    setCommandHandler("get_type", &cmdGetType);
}
