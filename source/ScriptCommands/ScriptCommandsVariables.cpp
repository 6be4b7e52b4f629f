#include "ScriptCommands/ScriptCommandsVariables.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextEncoding.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptOperand.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::numberAt;
using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::writeAt;

constexpr double kPi = 3.14159265358979323846;

float radiansOf(float degrees)
{
    return static_cast<float>(degrees * (1.0 / 180.0) * kPi);
}

void markSceneChanged(HoScriptContext* context)
{
    if (context->scene() != nullptr)
        context->scene()->changed = true;
}

// The arithmetic commands share one shape: target, operands, a result from
// the target's number (0 when not a number) and the operand numbers.
template <typename Compute>
void storeNumber(HoScriptContext* context, HoScriptCommand* command, Compute compute)
{
    EValue* target = writeAt(context, command, 0);
    if (target == nullptr)
        return;
    target->setNumber(compute(target->numberOr(0.0f)));
    markSceneChanged(context);
}

EValueArray* arrayAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = readAt(context, command, position);
    return value != nullptr ? value->asArray() : nullptr;
}

void swapEntries(EValueArray* array, int32_t a, int32_t b)
{
    EValue* held = (*array)[a];
    (*array)[a] = (*array)[b];
    (*array)[b] = held;
}

// The element at a position (not marked as used), or null.
ESceneElement* elementAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<ESceneElement>(context, command, position, vtElement);
}

ESceneGroup* groupAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<ESceneGroup>(context, command, position, vtGroup);
}

// The user's regional number settings: the numeric category of the
// environment's locale, or the classic one when the environment names none
// that exists. The process-wide locale stays "C", so reading and writing
// files never depends on the user's settings.
std::locale userNumberLocale()
{
    try {
        return std::locale(std::locale::classic(), "", std::locale::numeric);
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// A zero character appends nothing.
void appendUtf8(std::string& out, wchar_t character)
{
    if (character == 0)
        return;
    char bytes[4];
    int32_t length = 0;
    encodeCharacter(bytes, length, static_cast<uint32_t>(character), kTextEncodingUtf8);
    out.append(bytes, static_cast<size_t>(length));
}

// Integer digits grouped from the right by the locale's grouping: each size
// in turn, the last one repeating; a size of 0 or less, or CHAR_MAX, ends the
// grouping.
std::string groupDigits(const std::string& digits, const std::string& grouping, const std::string& separator)
{
    if (grouping.empty() || separator.empty())
        return digits;
    // Where separators go, as digit counts from the left, right-most first.
    std::vector<size_t> cuts;
    size_t grouped = 0;
    for (size_t index = 0;; ++index) {
        int size = grouping[index < grouping.size() ? index : grouping.size() - 1];
        if (size <= 0 || size == CHAR_MAX || grouped + static_cast<size_t>(size) >= digits.size())
            break;
        grouped += static_cast<size_t>(size);
        cuts.push_back(digits.size() - grouped);
    }
    std::string out;
    size_t from = 0;
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
        out.append(digits, from, *cut - from);
        out += separator;
        from = *cut;
    }
    out.append(digits, from, std::string::npos);
    return out;
}

// Fixed notation in the locale's digit grouping and decimal separator: no
// decimals for an integral number, else two.
std::string formatLocalNumber(double number, const std::locale& regional)
{
    const auto& punctuation = std::use_facet<std::numpunct<wchar_t>>(regional);
    bool integral = number == std::floor(number);
    char plain[400];
    std::to_chars_result written =
        std::to_chars(plain, plain + sizeof(plain), std::fabs(number), std::chars_format::fixed, integral ? 0 : 2);
    if (written.ec != std::errc())
        return std::string();
    std::string digits(plain, written.ptr);
    std::string fraction;
    size_t dot = digits.find('.');
    if (dot != std::string::npos) {
        fraction = digits.substr(dot + 1);
        digits.resize(dot);
    }
    std::string separator;
    appendUtf8(separator, punctuation.thousands_sep());
    std::string text;
    // A negative number that shows as zero gets no sign.
    if (number < 0.0 && (digits + fraction).find_first_not_of('0') != std::string::npos)
        text += '-';
    text += groupDigits(digits, punctuation.grouping(), separator);
    if (!fraction.empty()) {
        std::string point;
        appendUtf8(point, punctuation.decimal_point());
        text += point.empty() ? "." : point;
        text += fraction;
    }
    return text;
}

} // namespace

const char* joinValueTexts(HoScriptContext* context, HoScriptCommand* command, int32_t first, int32_t last,
                           bool withSpaces)
{
    // Per thread: init blocks also run on the content loader thread.
    static thread_local char buffer[kJoinedTextCapacity];
    std::string joined;
    for (int32_t position = first; position <= last; ++position) {
        EValue* parameter = command->parameter(position);
        if (parameter == nullptr || parameter->type == vtNone)
            continue;
        EValue* value = context->resolveValue(parameter, false);
        if (value == nullptr)
            continue;
        if (withSpaces && position != first)
            joined += ' ';
        formatValueText(value, joined);
        if (joined.size() >= kJoinedTextCapacity)
            break;
    }
    size_t length = joined.size() < kJoinedTextCapacity - 1 ? joined.size() : kJoinedTextCapacity - 1;
    std::memcpy(buffer, joined.data(), length);
    buffer[length] = '\0';
    return buffer;
}

void cmdSet(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    if (target == nullptr)
        return;
    copyValue(target, readAt(context, command, 1));
    markSceneChanged(context);
}

void cmdAbs(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 0.0f);
    storeNumber(context, command, [&](float) { return std::fabs(s); });
}

void cmdAdd(HoScriptContext* context, HoScriptCommand* command)
{
    // The loops' own statement: the "add" row ("v*") gives both parameters,
    // read here without the position checks.
    if (command->parameterCount < 2) {
        float s = numberAt(context, command, 1, 0.0f);
        storeNumber(context, command, [&](float t) { return t + s; });
        return;
    }
    EValue* parameters = command->parameters;
    const EValue* operand = context->resolveValue(&parameters[1], false);
    const float s = operand != nullptr ? operand->numberOr(0.0f) : 0.0f;
    EValue* target = context->resolveValue(&parameters[0], true);
    if (target == nullptr)
        return;
    target->setNumber(target->numberOr(0.0f) + s);
    markSceneChanged(context);
}

namespace {

// "add" for the target and operand shapes binding fixed: when both are in
// their shape's common case the sum is stored here, else cmdAdd does the
// whole statement (the common-case reads make nothing, so nothing is done
// twice).
template <HoOperandShape Target, HoOperandShape Operand>
void cmdAddShaped(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* parameters = command->parameters;
    const EValue* operand = fastOperand<Operand>(context, &parameters[1]);
    EValue* target = fastOperand<Target>(context, &parameters[0]);
    if (__builtin_expect(operand == nullptr || target == nullptr, 0)) {
        cmdAdd(context, command);
        return;
    }
    // A number operand's fast case is a number already.
    const float s = Operand == HoOperandShape::kNumber ? operand->payload.number : operand->numberOr(0.0f);
    target->setNumber(target->numberOr(0.0f) + s);
    markSceneChanged(context);
}

template <HoOperandShape Target>
HoScriptCommandHandler addForOperand(HoOperandShape operand)
{
    switch (operand) {
    case HoOperandShape::kNumber:
        return &cmdAddShaped<Target, HoOperandShape::kNumber>;
    case HoOperandShape::kVariable:
        return &cmdAddShaped<Target, HoOperandShape::kVariable>;
    default:
        return &cmdAdd;
    }
}

HoScriptCommandHandler chooseAdd(HoScriptCommand* command)
{
    if (command->description->handler != &cmdAdd || command->parameterCount < 2)
        return command->description->handler;
    const HoOperandShape operand = operandShapeOf(&command->parameters[1]);
    switch (operandShapeOf(&command->parameters[0])) {
    case HoOperandShape::kVariable:
        return addForOperand<HoOperandShape::kVariable>(operand);
    case HoOperandShape::kEntry:
        return addForOperand<HoOperandShape::kEntry>(operand);
    default:
        return &cmdAdd;
    }
}

} // namespace

void cmdSub(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 0.0f);
    storeNumber(context, command, [&](float t) { return t - s; });
}

void cmdMul(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 0.0f);
    storeNumber(context, command, [&](float t) { return t * s; });
}

void cmdDiv(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 1.0f);
    storeNumber(context, command, [&](float t) { return s == 0.0f ? 0.0f : t / s; });
}

void cmdSqrt(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 0.0f);
    storeNumber(context, command, [&](float) { return std::sqrt(s); });
}

void cmdPow(HoScriptContext* context, HoScriptCommand* command)
{
    float base = numberAt(context, command, 1, 0.0f);
    float exponent = numberAt(context, command, 2, 0.0f);
    storeNumber(context, command, [&](float) { return std::pow(base, exponent); });
}

void cmdSin(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 0.0f);
    storeNumber(context, command, [&](float) { return std::sin(radiansOf(s)); });
}

void cmdCos(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 1.0f);
    storeNumber(context, command, [&](float) { return std::cos(radiansOf(s)); });
}

void cmdAtan(HoScriptContext* context, HoScriptCommand* command)
{
    float y = numberAt(context, command, 1, 0.0f);
    float x = numberAt(context, command, 2, 1.0f);
    storeNumber(context, command,
                [&](float) { return static_cast<float>(std::atan2(y, x) * (1.0 / kPi) * 180.0); });
}

void cmdFloor(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 1.0f);
    storeNumber(context, command, [&](float) { return std::floor(s); });
}

void cmdSetInt(HoScriptContext* context, HoScriptCommand* command)
{
    float s = numberAt(context, command, 1, 0.0f);
    storeNumber(context, command, [&](float) { return static_cast<float>(roundToInt(s)); });
}

void cmdSetRandom(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    if (target == nullptr)
        return;
    double low = roundToInt(numberAt(context, command, 1, 0.0f));
    double high = roundToInt(numberAt(context, command, 2, 0.0f));
    // One 32-bit draw scaled into [0, 1): never 1, so the top value stays in range.
    double u = static_cast<double>(randomNumber()) * 0x1p-32;
    target->setNumber(static_cast<float>(std::trunc((high - low + 0.95) * u + low)));
    markSceneChanged(context);
}

// The remainder of the truncated numbers, its sign following the target. A
// divisor that truncates to 0 leaves the target as it is and is reported.
void cmdModulo(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 0);
    if (target == nullptr)
        return;
    double divisor = std::trunc(static_cast<double>(numberAt(context, command, 1, 0.0f)));
    if (divisor == 0.0 || std::isnan(divisor)) {
        reportCommandError(context, "modulo by zero");
        return;
    }
    double dividend = std::trunc(static_cast<double>(target->numberOr(0.0f)));
    // fmod is exact on whole numbers and has no trap for any pair.
    target->setNumber(static_cast<float>(std::fmod(dividend, divisor)));
}

void cmdShuffleArray(HoScriptContext* context, HoScriptCommand* command)
{
    EValueArray* array = arrayAt(context, command, 0);
    if (array == nullptr)
        return;
    int32_t count = array->count();
    for (int32_t i = 0; i + 1 < count; ++i) {
        int32_t j = i + hoRand() / (kHoRandMax / (count - i) + 1);
        if (j >= count)
            j = count - 1;
        swapEntries(array, i, j);
    }
}

void cmdShuffleArrayA(HoScriptContext* context, HoScriptCommand* command)
{
    EValueArray* array = arrayAt(context, command, 0);
    auto given = [&](int32_t position) {
        EValue* parameter = command->parameter(position);
        return parameter != nullptr && parameter->type != vtNone;
    };
    auto seedAt = [&](int32_t position) {
        if (!given(position))
            return 0.0f;
        return numberAt(context, command, position, -1.0f);
    };
    bool seeded = false;
    if (given(1) || given(2)) {
        float a = seedAt(1);
        float b = seedAt(2);
        if (!(a == -1.0f && b == -1.0f)) {
            double seed = std::trunc(static_cast<double>(b) * 100000.0 + a);
            hoSrand(static_cast<uint32_t>(static_cast<int64_t>(seed)));
            seeded = true;
        }
    }
    auto boundAt = [&](int32_t position) -> int64_t {
        if (!given(position))
            return 0;
        EValue* value = readAt(context, command, position);
        if (value == nullptr || value->type != vtNumber)
            return -1;
        double whole = std::trunc(static_cast<double>(value->payload.number));
        return whole < -2147483648.0 ? INT32_MIN : whole > 2147483647.0 ? INT32_MAX : static_cast<int64_t>(whole);
    };
    int64_t first = boundAt(3);
    int64_t last = boundAt(4);
    if (array != nullptr && array->count() > 0) {
        int64_t count = array->count();
        if (first == -1)
            first = 0;
        if (last == -1)
            last = count;
        int64_t n = last - first;
        if (n > 0) {
            int64_t q = kHoRandMax / n;
            if (q < 1)
                q = 1;
            // The draws may name positions past the range; such pairs are
            // skipped so that nothing outside the entries is touched.
            for (int64_t round = 0; round <= n; ++round) {
                int64_t i1 = first + hoRand() / q;
                int64_t i2 = first + 1 + hoRand() / q;
                if (i1 != i2 && i1 >= 0 && i2 >= 0 && i1 < count && i2 < count)
                    swapEntries(array, static_cast<int32_t>(i1), static_cast<int32_t>(i2));
            }
        }
    }
    if (seeded)
        hoSrand(static_cast<uint32_t>(std::time(nullptr)));
}

namespace {

// Whether a group clips its members: a "crop_" group by the scene's element
// of the group's own name, a "mask_" group by that element as a mask.
enum class GroupClip { None, Crop, Mask };

GroupClip clipOf(const ESceneGroup* group)
{
    if (group->name == nullptr)
        return GroupClip::None;
    if (startsWith(group->name, "crop_"))
        return GroupClip::Crop;
    if (startsWith(group->name, "mask_"))
        return GroupClip::Mask;
    return GroupClip::None;
}

// Gives the element its clip holder (null for none).
void setClipHolder(GroupClip clip, ESceneElement* element, ESceneElement* holder)
{
    if (element == nullptr)
        return;
    if (clip == GroupClip::Crop)
        element->cropBy(holder);
    else if (clip == GroupClip::Mask)
        element->maskBy(holder);
}

} // namespace

void cmdGroupAdd(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    ESceneGroup* group = groupAt(context, command, 1);
    if (element == nullptr || group == nullptr || group->contains(element))
        return;
    group->changed = true;
    group->join(element);
    // A "crop_" or "mask_" group clips its members by the scene's element of
    // the group's own name.
    if (const GroupClip clip = clipOf(group); clip != GroupClip::None) {
        ESceneElement* holder = group->scene != nullptr ? group->scene->findElement(group->name) : nullptr;
        if (holder != nullptr)
            for (ESceneElement* member : group->members)
                setClipHolder(clip, member, holder);
    }
}

void cmdGroupRemove(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    ESceneGroup* group = groupAt(context, command, 1);
    if (group == nullptr)
        return;
    group->changed = true;
    int32_t index = group->members.indexOf(element);
    if (element == nullptr || index < 0)
        return;
    setClipHolder(clipOf(group), element, nullptr);
    group->members.removeAt(index);
}

void cmdGetLocalNumber(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = writeAt(context, command, 1);
    if (target == nullptr) {
        reportCommandError(context, "Parameter 2 has to exist.");
        return;
    }
    double number = numberAt(context, command, 0, 0.0f);
    std::string text = formatLocalNumber(number, userNumberLocale());
    target->setText(gameStringTable().internString(text.c_str()));
}

void cmdPrint(HoScriptContext* context, HoScriptCommand* command)
{
    context->host()->deliverError(joinValueTexts(context, command, 0, 7, true));
}

void registerVariableCommandHandlers()
{
    setCommandHandler("set", &cmdSet);
    setCommandHandler("abs", &cmdAbs);
    setCommandHandler("add", &cmdAdd);
    setCommandHandlerChooser("add", &chooseAdd);
    setCommandHandler("sub", &cmdSub);
    setCommandHandler("mul", &cmdMul);
    setCommandHandler("div", &cmdDiv);
    setCommandHandler("sqrt", &cmdSqrt);
    setCommandHandler("pow", &cmdPow);
    setCommandHandler("sin", &cmdSin);
    setCommandHandler("cos", &cmdCos);
    setCommandHandler("atan", &cmdAtan);
    setCommandHandler("floor", &cmdFloor);
    setCommandHandler("set_int", &cmdSetInt);
    setCommandHandler("set_random", &cmdSetRandom);
    setCommandHandler("modulo", &cmdModulo);
    setCommandHandler("shuffle_array", &cmdShuffleArray);
    setCommandHandler("shuffle_array_a", &cmdShuffleArrayA);
    setCommandHandler("group_add", &cmdGroupAdd);
    setCommandHandler("group_remove", &cmdGroupRemove);
    setCommandHandler("get_local_number", &cmdGetLocalNumber);
    setCommandHandler("print", &cmdPrint);
}
