#include "ScriptCommands/ScriptCommandsControl.h"

#include <cmath>
#include <cstring>

#include "Engine/System/KSystem.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCallRun.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptOperand.h"
#include "Script/HoScriptWork.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::readAt;
using scriptargs::writeAt;

constexpr float kEqualTolerance = 0.0001f;

// Moves the work of the records made so far into the host's count.
inline void countRecordWork(HoScriptHost* host)
{
    if (const int64_t work = takeNamedRecordWork())
        host->addWork(work);
}

// The text of an operator or logic word parameter, or null.
const char* wordOf(const EValue* parameter)
{
    if (parameter == nullptr || (parameter->type != vtText && parameter->type != vtName))
        return nullptr;
    return parameter->payload.text;
}

float numberSide(const EValue* value)
{
    return value != nullptr && value->type == vtNumber ? value->payload.number : 0.0f;
}

const char* textSide(const EValue* value)
{
    return value != nullptr && value->type == vtText && value->payload.text != nullptr ? value->payload.text : "";
}

bool isNoneSide(const EValue* value)
{
    return value == nullptr || value->type == vtNone;
}

// Inlined into the loops and branches: it runs once per round.
inline __attribute__((always_inline)) bool compareNumbers(float left, const char* op, float right)
{
    bool equal = std::fabs(left - right) <= kEqualTolerance;
    switch (op[0]) {
    case '=':
        return equal;
    case '<':
        if (op[1] == '\0')
            return !equal && left < right;
        if (op[1] == '=')
            return equal || left < right;
        if (op[1] == '>')
            return !equal;
        return false;
    case '>':
        if (op[1] == '\0')
            return !equal && left > right;
        if (op[1] == '=')
            return equal || left > right;
        return false;
    default:
        return false;
    }
}

// The block parameter at a position runs in the current local frame (the
// blocks of these commands are all 'b' blocks).
inline void runBlock(HoScriptContext* context, HoScriptCommand* command, int position)
{
    EValue* parameter = command->parameter(position);
    if (parameter != nullptr && parameter->type == vtBlock)
        context->runBlock(static_cast<HoScriptBlock*>(parameter->payload.object));
}

// compareParameters, with two numbers compared on the spot.
inline __attribute__((always_inline)) bool compareAt(HoScriptContext* context, HoScriptCommand* command,
                                                     int position)
{
    EValue* left = context->resolveValue(command->parameter(position), false);
    const char* op = wordOf(command->parameter(position + 1));
    EValue* right = context->resolveValue(command->parameter(position + 2), false);
    if (left != nullptr && right != nullptr && op != nullptr && left->type == vtNumber && right->type == vtNumber)
        return compareNumbers(left->payload.number, op, right->payload.number);
    return compareValues(left, op, right);
}

// The comparison operators as "if" and "while" keep them in their memo,
// decoded once: binding fixed the operator word.
enum CompareCode : int32_t {
    kCompareNever = 1, // a missing or unknown operator
    kCompareEqual,
    kCompareLess,
    kCompareLessOrEqual,
    kCompareNotEqual,
    kCompareGreater,
    kCompareGreaterOrEqual,
};

int32_t compareCodeOf(const char* op)
{
    if (op == nullptr)
        return kCompareNever;
    switch (op[0]) {
    case '=':
        return kCompareEqual;
    case '<':
        if (op[1] == '\0')
            return kCompareLess;
        if (op[1] == '=')
            return kCompareLessOrEqual;
        return op[1] == '>' ? kCompareNotEqual : kCompareNever;
    case '>':
        if (op[1] == '\0')
            return kCompareGreater;
        return op[1] == '=' ? kCompareGreaterOrEqual : kCompareNever;
    default:
        return kCompareNever;
    }
}

// compareNumbers with the operator decoded.
inline bool compareNumbersByCode(float left, int32_t code, float right)
{
    const bool equal = std::fabs(left - right) <= kEqualTolerance;
    switch (code) {
    case kCompareEqual:
        return equal;
    case kCompareLess:
        return !equal && left < right;
    case kCompareLessOrEqual:
        return equal || left < right;
    case kCompareNotEqual:
        return !equal;
    case kCompareGreater:
        return !equal && left > right;
    case kCompareGreaterOrEqual:
        return equal || left > right;
    default:
        return false;
    }
}

// compareAt at position 0 for "if" and "while", whose command memo keeps the
// decoded operator.
inline __attribute__((always_inline)) bool compareFirst(HoScriptContext* context, HoScriptCommand* command)
{
    if (command->parameterCount < 3)
        return compareAt(context, command, 0);
    EValue* parameters = command->parameters;
    int32_t code = command->handlerMemo;
    if (code == 0) {
        code = compareCodeOf(wordOf(&parameters[1]));
        command->handlerMemo = code;
    }
    EValue* left = context->resolveValue(&parameters[0], false);
    EValue* right = context->resolveValue(&parameters[2], false);
    if (left != nullptr && right != nullptr && left->type == vtNumber && right->type == vtNumber)
        return compareNumbersByCode(left->payload.number, code, right->payload.number);
    return compareValues(left, wordOf(&parameters[1]), right);
}

// "if2" .. "if4": `comparisons` comparisons joined left to right by "&" and
// "|" words.
void runConditionChain(HoScriptContext* context, HoScriptCommand* command, int comparisons)
{
    bool result = compareAt(context, command, 0);
    for (int k = 1; k < comparisons; ++k) {
        bool next = compareAt(context, command, 4 * k);
        const char* logic = wordOf(command->parameter(4 * k - 1));
        if (logic == nullptr) {
            reportCommandError(context, "Missing logic operand");
            return;
        }
        if (logic[0] == '&') {
            result = result && next;
        } else if (logic[0] == '|') {
            if (result)
                break;
            result = next;
        } else {
            reportCommandError(context, "Unknown logic operand \"%s\"", logic);
        }
    }
    runBlock(context, command, result ? 4 * comparisons - 1 : 4 * comparisons + 1);
}

// The function a "call" names, loading a detached reference's scene family
// first under lazy loading.
HoScriptFunction* functionOfCall(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* raw = command->parameter(0);
    EValue* value = context->resolveValue(raw, false);
    if (value != nullptr && value->type == vtFunction && value->payload.object != nullptr)
        return static_cast<HoScriptFunction*>(value->payload.object);
    if (raw == nullptr || raw->type != vtNumber || !context->host()->isLazyLoading() || context->scene() == nullptr)
        return nullptr;
    for (HoScriptFunctionFixup* fixup : context->scene()->functionFixups) {
        if (fixup == nullptr || fixup->parameter == nullptr || fixup->parameter->type != vtNumber ||
            fixup->parameter->payload.number != raw->payload.number)
            continue;
        if (fixup->scene != nullptr)
            fixup->scene->loadFamily();
        value = readAt(context, command, 0);
        if (value != nullptr && value->type == vtFunction && value->payload.object != nullptr)
            return static_cast<HoScriptFunction*>(value->payload.object);
        return nullptr;
    }
    return nullptr;
}

// The rounds of a "while": the statement counts as work once, then each
// round that `condition` lets through counts again, is charged to the loop
// budget and runs `block`; a spent budget or a stopping host ends the loop.
template <class Condition>
inline __attribute__((always_inline)) void runWhileRounds(HoScriptContext* context, HoScriptCommand* command,
                                                          HoScriptBlock* block, Condition&& condition)
{
    HoScriptHost* host = context->host();
    countRecordWork(host);
    const int64_t start = host->workDone;
    while (condition()) {
        context->setCurrentCommand(command);
        countRecordWork(host);
        if (!context->chargeLoopRound(start))
            return;
        context->runBlock(block);
        if (host->isStopping())
            return;
    }
}

} // namespace

bool compareValues(const EValue* left, const char* op, const EValue* right)
{
    if (op == nullptr)
        return false;
    bool leftNumber = left != nullptr && left->type == vtNumber;
    bool rightNumber = right != nullptr && right->type == vtNumber;
    if (leftNumber || rightNumber)
        return compareNumbers(numberSide(left), op, numberSide(right));

    bool leftText = left != nullptr && left->type == vtText;
    bool rightText = right != nullptr && right->type == vtText;
    if (leftText || rightText) {
        bool equal = std::strcmp(textSide(left), textSide(right)) == 0;
        return op[0] == '=' ? equal : !equal;
    }

    bool leftNone = isNoneSide(left);
    bool rightNone = isNoneSide(right);
    if (leftNone || rightNone) {
        if (op[0] == '<' && op[1] == '>')
            return !(leftNone && rightNone);
        if (op[0] == '=')
            return leftNone && rightNone;
    }
    const void* leftObject = left != nullptr ? left->payload.object : nullptr;
    const void* rightObject = right != nullptr ? right->payload.object : nullptr;
    bool same = leftObject == rightObject;
    return op[0] == '=' ? same : !same;
}

bool compareParameters(HoScriptContext* context, HoScriptCommand* command, int position)
{
    EValue* left = readAt(context, command, position);
    const char* op = wordOf(command->parameter(position + 1));
    EValue* right = readAt(context, command, position + 2);
    return compareValues(left, op, right);
}

void cmdIf(HoScriptContext* context, HoScriptCommand* command)
{
    runBlock(context, command, compareFirst(context, command) ? 3 : 5);
}

void cmdIf2(HoScriptContext* context, HoScriptCommand* command)
{
    runConditionChain(context, command, 2);
}

void cmdIf3(HoScriptContext* context, HoScriptCommand* command)
{
    runConditionChain(context, command, 3);
}

void cmdIf4(HoScriptContext* context, HoScriptCommand* command)
{
    runConditionChain(context, command, 4);
}

// The loop's work (its rounds, the commands inside it and the names they
// make) is bounded, so a loop whose comparison never fails stops with a
// script error naming this statement, and the run with it.
void cmdWhile(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* body = command->parameter(3);
    HoScriptBlock* block =
        body != nullptr && body->type == vtBlock ? static_cast<HoScriptBlock*>(body->payload.object) : nullptr;
    runWhileRounds(context, command, block, [&] { return compareFirst(context, command); });
}

namespace {

// compareShaped's way for anything but two numbers in their shapes' common
// case: the sides not read yet are resolved, then compared by the general
// rules.
__attribute__((noinline)) bool compareResolved(HoScriptContext* context, HoScriptCommand* command, EValue* left,
                                               EValue* right)
{
    EValue* parameters = command->parameters;
    if (left == nullptr)
        left = context->resolveValue(&parameters[0], false);
    if (right == nullptr)
        right = context->resolveValue(&parameters[2], false);
    if (left != nullptr && right != nullptr && left->type == vtNumber && right->type == vtNumber)
        return compareNumbersByCode(left->payload.number, command->handlerMemo, right->payload.number);
    return compareValues(left, wordOf(&parameters[1]), right);
}

// compareFirst for the operand shapes binding fixed. The chooser decoded the
// operator into the memo; `Code` is that operator when the form was made for
// it (0: read the memo).
template <HoOperandShape Left, HoOperandShape Right, int32_t Code>
inline __attribute__((always_inline)) bool compareShaped(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* parameters = command->parameters;
    EValue* left = fastOperand<Left>(context, &parameters[0]);
    EValue* right = fastOperand<Right>(context, &parameters[2]);
    // A number side's common case is a number already.
    if (__builtin_expect(left != nullptr && right != nullptr &&
                             (Left == HoOperandShape::kNumber || left->type == vtNumber) &&
                             (Right == HoOperandShape::kNumber || right->type == vtNumber),
                         1))
        return compareNumbersByCode(left->payload.number, Code != 0 ? Code : command->handlerMemo,
                                    right->payload.number);
    return compareResolved(context, command, left, right);
}

template <HoOperandShape Left, HoOperandShape Right, int32_t Code>
struct IfForm {
    static void run(HoScriptContext* context, HoScriptCommand* command)
    {
        // The chooser made sure both branch positions exist.
        EValue* branch = &command->parameters[compareShaped<Left, Right, Code>(context, command) ? 3 : 5];
        if (branch->type == vtBlock)
            context->runBlock(static_cast<HoScriptBlock*>(branch->payload.object));
    }
};

// cmdWhile with compareShaped.
template <HoOperandShape Left, HoOperandShape Right, int32_t Code>
struct WhileForm {
    static void run(HoScriptContext* context, HoScriptCommand* command)
    {
        EValue* body = &command->parameters[3];
        HoScriptBlock* block = body->type == vtBlock ? static_cast<HoScriptBlock*>(body->payload.object) : nullptr;
        runWhileRounds(context, command, block, [&] { return compareShaped<Left, Right, Code>(context, command); });
    }
};

// The form for a right side's shape; a variable or an entry compared with a
// number or a variable also gets its operator built in.
template <template <HoOperandShape, HoOperandShape, int32_t> class Form, HoOperandShape Left,
          HoOperandShape Right>
HoScriptCommandHandler formForCode(int32_t code)
{
    if constexpr ((Left == HoOperandShape::kVariable || Left == HoOperandShape::kEntry) &&
                  (Right == HoOperandShape::kNumber || Right == HoOperandShape::kVariable)) {
        switch (code) {
        case kCompareEqual:
            return &Form<Left, Right, kCompareEqual>::run;
        case kCompareLess:
            return &Form<Left, Right, kCompareLess>::run;
        case kCompareLessOrEqual:
            return &Form<Left, Right, kCompareLessOrEqual>::run;
        case kCompareNotEqual:
            return &Form<Left, Right, kCompareNotEqual>::run;
        case kCompareGreater:
            return &Form<Left, Right, kCompareGreater>::run;
        case kCompareGreaterOrEqual:
            return &Form<Left, Right, kCompareGreaterOrEqual>::run;
        default:
            break;
        }
    }
    return &Form<Left, Right, 0>::run;
}

template <template <HoOperandShape, HoOperandShape, int32_t> class Form, HoOperandShape Left>
HoScriptCommandHandler formForRight(HoOperandShape right, int32_t code)
{
    switch (right) {
    case HoOperandShape::kNumber:
        return formForCode<Form, Left, HoOperandShape::kNumber>(code);
    case HoOperandShape::kVariable:
        return formForCode<Form, Left, HoOperandShape::kVariable>(code);
    default:
        return formForCode<Form, Left, HoOperandShape::kOther>(code);
    }
}

// The shaped form of "if" or "while" for the shapes of both sides.
template <template <HoOperandShape, HoOperandShape, int32_t> class Form>
HoScriptCommandHandler compareForm(HoOperandShape left, HoOperandShape right, int32_t code)
{
    switch (left) {
    case HoOperandShape::kNumber:
        return formForRight<Form, HoOperandShape::kNumber>(right, code);
    case HoOperandShape::kVariable:
        return formForRight<Form, HoOperandShape::kVariable>(right, code);
    case HoOperandShape::kEntry:
        return formForRight<Form, HoOperandShape::kEntry>(right, code);
    default:
        return formForRight<Form, HoOperandShape::kOther>(right, code);
    }
}

// "if" and "while" with both sides and the operator present: the operator is
// decoded now (binding fixed its word) and the form for the sides' shapes
// runs the statement.
HoScriptCommandHandler chooseIf(HoScriptCommand* command)
{
    if (command->description->handler != &cmdIf || command->parameterCount < 6)
        return command->description->handler;
    command->handlerMemo = compareCodeOf(wordOf(&command->parameters[1]));
    return compareForm<IfForm>(operandShapeOf(&command->parameters[0]), operandShapeOf(&command->parameters[2]),
                               command->handlerMemo);
}

HoScriptCommandHandler chooseWhile(HoScriptCommand* command)
{
    if (command->description->handler != &cmdWhile || command->parameterCount < 4)
        return command->description->handler;
    command->handlerMemo = compareCodeOf(wordOf(&command->parameters[1]));
    return compareForm<WhileForm>(operandShapeOf(&command->parameters[0]),
                                  operandShapeOf(&command->parameters[2]), command->handlerMemo);
}

} // namespace

void cmdFor(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* slot = writeAt(context, command, 0);
    if (slot == nullptr)
        return;
    EValue saved = *slot;
    auto integerOf = [&](int position, int32_t fallback) {
        EValue* value = readAt(context, command, position);
        return value != nullptr && value->type == vtNumber ? roundToInt(value->payload.number) : fallback;
    };
    int64_t start = integerOf(1, 1);
    int64_t end = integerOf(2, 0);
    int64_t step = integerOf(3, 1);
    EValue* body = command->parameter(4);
    HoScriptBlock* block =
        body != nullptr && body->type == vtBlock ? static_cast<HoScriptBlock*>(body->payload.object) : nullptr;
    if (step != 0) {
        for (int64_t i = start; step > 0 ? i <= end : i >= end; i += step) {
            // A round is work even when its block is empty, so a harness's
            // work limit ends a loop of a billion empty rounds.
            if (!context->chargeCommand())
                break;
            slot->setNumber(static_cast<float>(i));
            context->runBlock(block);
            if (context->isRunStopped())
                break;
        }
    }
    *slot = saved;
}

void cmdForEach(HoScriptContext* context, HoScriptCommand* command)
{
    if (context->scene() == nullptr)
        return;
    EValue* slot = writeAt(context, command, 0);
    if (slot == nullptr)
        return;
    EValue saved = *slot;
    EValue* collection = readAt(context, command, 1);
    if (collection != nullptr && collection->type == vtGroup && collection->payload.object != nullptr) {
        auto* group = static_cast<ESceneGroup*>(collection->payload.object);
        // The group is checked and its count read again each round: the
        // block may change the group, or unload or rebuild its scene.
        const EValue held = *collection;
        for (int32_t i = 0; !held.namesGone() && i < group->members.count(); ++i) {
            slot->setObject(group->members[i], vtElement);
            runBlock(context, command, 2);
            if (context->isRunStopped())
                break;
        }
    } else if (EValueArray* array = collection != nullptr ? collection->asArray() : nullptr) {
        for (int32_t i = 0; i < array->count(); ++i) {
            copyValue(slot, (*array)[i]);
            runBlock(context, command, 2);
            if (context->isRunStopped())
                break;
        }
    }
    *slot = saved;
}

namespace {

// ---- "call" ----

// At most this many arguments are passed (positions 1-8).
constexpr int kMaxCallArguments = 8;

// A value slot made only when used.
union CallSlot {
    CallSlot() {}
    EValue value;
};

// The last argument position that holds something (0: none), kept in the
// command's memo (as position + 1): binding fixes which positions are empty.
inline int32_t lastCallArgument(HoScriptCommand* command)
{
    if (command->handlerMemo != 0)
        return command->handlerMemo - 1;
    int32_t last = command->parameterCount - 1 < kMaxCallArguments ? command->parameterCount - 1 : kMaxCallArguments;
    while (last >= 1 && command->parameters[last].type == vtNone)
        --last;
    if (last < 0)
        last = 0;
    command->handlerMemo = last + 1;
    return last;
}

// The body's locals belong to the body, not to one call: a recursive call
// clears its caller's too.
inline void clearBodyLocals(const HoScriptCallPlan& plan)
{
    HoScriptLocals* locals = plan.localsBlock != nullptr ? plan.localsBlock->locals : nullptr;
    if (locals != nullptr)
        for (HoScriptVariable* variable : *locals)
            if (variable != nullptr && variable->value != nullptr)
                variable->value->clear();
}

} // namespace

void cmdCall(HoScriptContext* context, HoScriptCommand* command)
{
    // A function named in the script is its own value; anything else is
    // resolved.
    EValue* named = command->parameterCount > 0 ? &command->parameters[0] : nullptr;
    HoScriptFunction* function = named != nullptr && named->type == vtFunction && named->payload.object != nullptr
                                     ? static_cast<HoScriptFunction*>(named->payload.object)
                                     : functionOfCall(context, command);
    if (function == nullptr)
        return;
    HoScene* owner = function->scene;
    if (owner != nullptr && owner->isFamilyMember && !owner->isFamilyLoaded && owner != context->scene() &&
        context->host()->isLazyLoading())
        owner->getRootScene()->loadFamily();

    if (function->nativeCallback != nullptr) {
        function->call(true, command);
        return;
    }
    if (function->body == nullptr)
        return;
    const HoScriptCallPlan& plan = function->callPlan();

    // The arguments given (positions 1-8 holding something) are read and
    // copied before anything changes; those with a declared formal are kept
    // with it.
    CallSlot values[kMaxCallArguments];
    EValue* formals[kMaxCallArguments];
    int given = 0;
    EValue* parameters = command->parameters;
    const int32_t last = lastCallArgument(command);
    for (int32_t i = 1; i <= last; ++i) {
        if (parameters[i].type == vtNone)
            continue;
        EValue* argument = context->resolveValue(&parameters[i], false);
        if (EValue* formal = plan.formals[i - 1]) {
            values[given].value = argument != nullptr ? *argument : EValue();
            formals[given++] = formal;
        }
    }
    clearBodyLocals(plan);
    // Each formal that gets an argument keeps its value (as the clearing left
    // it) and receives the argument; the call clears nothing, then the
    // formals get their kept values back.
    CallSlot saved[kMaxCallArguments];
    for (int k = 0; k < given; ++k) {
        saved[k].value = *formals[k];
        *formals[k] = values[k].value;
    }
    callScriptBody(function, plan, false, command);
    for (int k = 0; k < given; ++k)
        *formals[k] = saved[k].value;
}

void registerControlCommandHandlers()
{
    setCommandHandler("if", &cmdIf);
    setCommandHandler("if2", &cmdIf2);
    setCommandHandler("if3", &cmdIf3);
    setCommandHandler("if4", &cmdIf4);
    setCommandHandler("while", &cmdWhile);
    setCommandHandlerChooser("if", &chooseIf);
    setCommandHandlerChooser("while", &chooseWhile);
    setCommandHandler("for", &cmdFor);
    setCommandHandler("for_each", &cmdForEach);
    setCommandHandler("call", &cmdCall);
}
