/*
 * Carries parsed command blocks from binding to execution. Binding rewrites parameters in place
 * and picks handlers; registration attaches function bodies and task declarations, making one
 * sub-task per element when a task is declared over an array; the init pass and the evaluation of
 * handler lists then run a task's block once for each of those sub-tasks. The walks communicate
 * through the host's current frame and task and the context's current command, so they must put
 * these back, or reset them to null, before going on.
 */
#include "Script/HoScriptCommand.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Engine/System/KRandom.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Script/HoScriptBlockRun.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSceneModel.h"

// --- Binding ---------------------------------------------------------------------

void HoScriptCommand::bindNames(HoScriptContext* context)
{
    // Blocks are bound recursively and names are replaced in place by what they refer to, so later
    // stages read the results straight from the parameters.
    HoScriptHost* host = context->host();
    for (int32_t position = 0; position < parameterCount; ++position) {
        EValue* parameter = &parameters[position];
        char positionLetter = letter(position);
        if (parameter->type == vtBlock && (positionLetter == 'b' || positionLetter == 'B')) {
            auto* block = static_cast<HoScriptBlock*>(parameter->payload.object);
            HoScriptBlock* previousFrame = host->currentFrame;
            // A 'B' block becomes the local frame while its contents are bound; a 'b' block is
            // bound in the frame around it.
            if (positionLetter == 'B')
                host->currentFrame = block;
            if (kind() == kCommandFunction && positionLetter == 'B') {
                // Texts at the 'X' positions are the formal parameters: local
                // variables of the body.
                for (int32_t formal = 0; formal < parameterCount; ++formal) {
                    EValue* word = &parameters[formal];
                    // A formal that is no longer a text, for example because it was already turned
                    // into a variable, is left alone.
                    if (letter(formal) != 'X' || word->type != vtText || word->payload.text == nullptr)
                        continue;
                    // A formal such as "%count" is replaced by a reference to the variable; a word
                    // without the percent sign is reported and stays a text.
                    if (word->payload.text[0] == '%') {
                        HoScriptVariable* variable = context->getVariable(word->payload.text);
                        if (variable != nullptr)
                            word->setObject(variable, vtVariable);
                        else
                            word->clear();
                    } else {
                        context->reportErrorf("Formal function parameters must start with %% - %s",
                                              word->payload.text);
                    }
                }
            }
            // Binding the nested block changes the current command, so this one is put back before
            // the next parameter is handled.
            HoScriptCommand* previousCommand = context->currentCommand();
            HoScriptBlock::bindNames(block, context);
            context->setCurrentCommand(previousCommand);
            host->currentFrame = previousFrame;
        } else if (parameter->type == vtName) {
            // The word is taken out first because the parameter is cleared and then filled with
            // the parsed reference.
            const char* word = parameter->payload.text;
            parameter->clear();
            context->parseReference(positionLetter, word, parameter);
        }
    }
    // Done last, so that a chooser that looks at the parameters sees them bound.
    chooseHandler();
}

// Starts with the handler of the command's description and lets a registered chooser replace it
// after looking at this command. Without a description or a default handler the command has no
// handler, and no chooser is asked.
void HoScriptCommand::chooseHandler()
{
    handlerGeneration = commandHandlerGeneration;
    handler = description != nullptr ? description->handler : nullptr;
    if (handler == nullptr)
        return;
    if (HoScriptCommandHandlerChooser chooser = commandHandlerChooser(description))
        handler = chooser(this);
}

// Goes through the direct commands of this block only; the handlers that the calls return are not
// needed here.
void HoScriptBlock::chooseHandlersAgain()
{
    handlerGeneration = commandHandlerGeneration;
    for (HoScriptCommand* command : commands)
        if (command != nullptr)
            command->currentHandler();
}

void HoScriptBlock::bindNames(HoScriptBlock* list, HoScriptContext* context)
{
    if (list == nullptr)
        return;
    for (HoScriptCommand* command : list->commands) {
        if (command == nullptr)
            continue;
        // Set for each command before it is bound and not restored at the end, which is why a
        // caller in the middle of its own command saves it.
        context->setCurrentCommand(command);
        command->bindNames(context);
    }
}

// --- Running ---------------------------------------------------------------------

void HoScriptBlock::run(HoScriptBlock* block, HoScriptContext* context)
{
    context->runBlock(block);
}

// The variables themselves stay and only their values become none, so references bound to them
// remain usable in the next run.
void HoScriptBlock::clearLocals(HoScriptBlock* block)
{
    if (block == nullptr || block->locals == nullptr)
        return;
    for (HoScriptVariable* variable : *block->locals)
        if (variable != nullptr && variable->value != nullptr)
            variable->value->clear();
}

void HoScriptCommand::runBlockParameter(HoScriptContext* context, int32_t position, bool clearLocals)
{
    runParameterBlock(context, parameter(position), letter(position), clearLocals);
}

// Makes the pending continuation for the block at the given position, or returns null when the
// parameter holds no block. Callers have to expect null for an empty block too.
HoScriptClosure* HoScriptCommand::makeClosure(HoScriptContext* context, int32_t position, bool nonBlocking)
{
    EValue* parameter = this->parameter(position);
    if (parameter == nullptr || parameter->type != vtBlock || parameter->payload.object == nullptr)
        return nullptr;
    auto* block = static_cast<HoScriptBlock*>(parameter->payload.object);
    // With a task current, an empty block still gets a closure: evaluate() does not settle a
    // completed task while its closure list has entries, so a wait with nothing after it still
    // counts.
    if (block->commands.count() == 0 && context->host()->currentTask() == nullptr)
        return nullptr;
    return context->newClosure(this, block, nonBlocking);
}

// Resolves parameter 0 and gives null for anything but a group. A group that is found is also
// marked as used by script.
ESceneGroup* HoScriptCommand::groupParameter(HoScriptContext* context)
{
    EValue* value = context->resolveValue(parameter(0), false);
    if (value == nullptr || value->type != vtGroup || value->payload.object == nullptr)
        return nullptr;
    if (HoScriptObjectKind* groups = scriptObjectKind(vtGroup))
        groups->markUsedByScript(value->payload.object);
    return static_cast<ESceneGroup*>(value->payload.object);
}

// Gives the sound a parameter resolves to, or a random one of its variants when it has some,
// avoiding the variant given last time. Null means that the parameter holds no sound.
HoSound* HoScriptCommand::soundParameter(HoScriptContext* context, int32_t position)
{
    EValue* value = context->resolveValue(parameter(position), false);
    if (value == nullptr || value->type != vtSound || value->payload.object == nullptr)
        return nullptr;
    auto* sound = static_cast<HoSound*>(value->payload.object);
    const EArray<HoSound*>& variants = sound->variants();
    int32_t n = variants.count();
    if (n <= 0)
        return sound;
    // The variant given last, per sound (main thread only).
    static std::unordered_map<const HoSound*, int32_t> lastVariant;
    auto found = lastVariant.find(sound);
    // The value -1 equals no index, so the first draw for a sound is accepted at once.
    int32_t last = found != lastVariant.end() ? found->second : -1;
    int32_t index = 0;
    // With one variant there is nothing else to choose; otherwise draw again
    // while the draw repeats the last one.
    for (int attempt = 0; attempt < 64; ++attempt) {
        float u = randomUnitFloat();
        // Subtracting 0.05 keeps the product below n even for a draw of 1: with n = 3 it is at
        // most 2.95, which truncates to 2. The last variant is therefore drawn slightly less often
        // than the others.
        index = static_cast<int32_t>(u * (static_cast<float>(n) - 0.05f));
        if (index < 0)
            index = 0;
        if (index >= n)
            index = n - 1;
        // The attempts are limited, so after 64 repeated draws in a row the last variant is simply
        // given again.
        if (n == 1 || index != last)
            break;
    }
    lastVariant[sound] = index;
    // An empty variant slot falls back to the sound that owns the list.
    return variants[index] != nullptr ? variants[index] : sound;
}

// --- Handler lists -----------------------------------------------------------------

namespace {

// Reads the task from parameter 0 of a task command. The result may be null even for a task value,
// so callers check it.
HoScriptTask* taskOf(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = context->resolveValue(command->parameter(0), false);
    if (value == nullptr || value->type != vtTask)
        return nullptr;
    return static_cast<HoScriptTask*>(value->payload.object);
}

// Looks at the parameter as it stands, without resolving a reference, since blocks are held
// directly.
HoScriptBlock* blockOf(HoScriptCommand* command, int32_t position)
{
    EValue* value = command->parameter(position);
    if (value == nullptr || value->type != vtBlock)
        return nullptr;
    return static_cast<HoScriptBlock*>(value->payload.object);
}

} // namespace

// Walks a handler list as its own local frame and runs the commands that the current state
// permits. Task commands are entered recursively with their task current; other commands pass
// through the checks below. The frame and command of the caller are restored at the end, so the
// loop is left by break and not by return.
void HoScriptBlock::evaluate(HoScriptBlock* list, HoScriptContext* context)
{
    if (list == nullptr)
        return;
    HoScriptHost* host = context->host();
    HoScriptRunScope run(host);
    HoScriptBlock* previousFrame = host->currentFrame;
    host->currentFrame = list;
    // Locals start as none in every evaluation, so nothing a handler stored in them carries over
    // from the previous one.
    clearLocals(list);
    HoScriptCommand* previousCommand = context->currentCommand();
    for (int32_t i = 0; i < list->commands.count(); ++i) {
        if (host->isStopping())
            break;
        HoScriptCommand* command = list->commands[i];
        if (command == nullptr || command->description == nullptr)
            continue;
        uint32_t kind = command->kind();
        if (kind == kCommandTask) {
            HoScriptTask* task = taskOf(context, command);
            HoScriptBlock* block = blockOf(command, 2);
            if (task == nullptr || block == nullptr)
                continue;
            // A task over three elements has three sub-tasks and its block is evaluated three
            // times, once for each; a task without sub-tasks is its own single target.
            int32_t targets = task->subTasks.count() > 0 ? task->subTasks.count() : 1;
            for (int32_t t = 0; t < targets; ++t) {
                HoScriptTask* target = task->subTasks.count() > 0 ? task->subTasks[t] : task;
                if (target == nullptr)
                    continue;
                host->setCurrentTask(target);
                // Set again before each target, so a value left by the block of the previous
                // target does not carry over.
                if (host->inHintQuery())
                    context->systemContext()->getVariable("##show_hint")->value->setNumber(1.0f);
                evaluate(block, context);
                // A completed task settles only after its block has been evaluated in that state
                // and no continuation is pending. Pointer scans and hint queries leave the state
                // as it is.
                if (!host->inPointerScan() && !host->inHintQuery() && target->state == kTaskCompleted &&
                    target->closures.count() == 0)
                    target->setState(kTaskSettled);
            }
            // The commands that follow in this list run without a current task.
            host->setCurrentTask(nullptr);
            continue;
        }
        HoScriptCommandHandler handler = command->currentHandler();
        if (handler == nullptr)
            continue;
        bool runIt;
        // Outside hint queries, signal handlers run even while the host is waiting; the other
        // kinds are held back then.
        if (kind == kCommandSignalHandler && !host->inHintQuery()) {
            runIt = true;
        } else {
            if (host->waiting && !host->inHintQuery())
                continue;
            // Event blocks need a current task that is enabled. They are also the only kind that
            // can run in a hint query, where signal handlers and all remaining kinds end up with
            // false.
            if (kind == kCommandEventBlock) {
                HoScriptTask* task = host->currentTask();
                runIt = task != nullptr && task->state == kTaskEnabled;
            } else {
                runIt = !host->inHintQuery();
            }
        }
        if (!runIt)
            continue;
        context->setCurrentCommand(command);
        // A refused charge ends this list, but the caller's state is still restored below.
        if (!context->chargeCommand())
            break;
        handler(context, command);
    }
    context->setCurrentCommand(previousCommand);
    host->currentFrame = previousFrame;
}

// --- Start-up stages -----------------------------------------------------------------

namespace {

// Gives the interned pointer of a word, so that it can be compared with a description's name by
// address instead of by characters.
const char* rowName(const char* word)
{
    return gameStringTable().internString(word);
}

// Declares `function` as the body of a "fun" command for `task`.
void declareFunction(HoScriptFunction* function, HoScriptCommand* command, HoScriptTask* task)
{
    // The body is the whole command, not just its block. Declaring a function again replaces its
    // earlier body and task.
    function->body = command;
    function->task = task;
    function->definedValue.setNumber(1.0f);
}

// A task-function "@task.name": the function "@%s.%s" is declared for the
// task and becomes the task's property of that name.
void declareTaskFunction(HoScriptContext* context, HoScriptCommand* command, HoScriptTask* task,
                         const char* property)
{
    // Task "door" with property "open" gives the function name "@door.open".
    std::string functionName = std::string("@") + (task->name != nullptr ? task->name : "") + "." + property;
    HoScriptFunction* function = context->getFunction(functionName.c_str());
    declareFunction(function, command, task);
    // The slot is made when the task has no property of that name yet.
    ENamedValue* slot = task->properties.findValue(property, true);
    slot->value.setObject(function, vtFunction);
}

// Handles the ways a function can be named: a direct reference to a function, a property without
// an object inside a task, or a property of an inventory item or task at root level. Other names
// are reported, while a missing name is passed over silently.
void registerFunction(HoScriptContext* context, HoScriptCommand* command, HoScriptTask* task)
{
    EValue* first = command->parameter(0);
    EValue* resolved = context->resolveValue(first, false);
    if (resolved != nullptr && resolved->type == vtFunction && resolved->payload.object != nullptr) {
        declareFunction(static_cast<HoScriptFunction*>(resolved->payload.object), command, task);
        return;
    }
    if (first != nullptr && first->type == vtProperty && first->payload.object != nullptr) {
        auto* reference = static_cast<EValueProperty*>(first->payload.object);
        const char* property = reference->name;
        if (property == nullptr || property[0] == '\0') {
            context->reportErrorf("Invalid property of task-function");
            return;
        }
        // Inside a task the owner is implied, so ".open" is accepted and a name with an explicit
        // object is refused.
        if (task != nullptr) {
            if (reference->object.type != vtNone) {
                context->reportErrorf("Task-function inside task should be named .function-name");
                return;
            }
            declareTaskFunction(context, command, task, property);
            return;
        }
        EValue& object = reference->object;
        if (object.type == vtInventoryItem && object.payload.object != nullptr) {
            HoScriptObjectKind* items = scriptObjectKind(vtInventoryItem);
            if (items == nullptr)
                return;
            void* item = object.payload.object;
            // Built-in properties take precedence over the item's property bag. The bag is
            // searched without adding to it, so a property that the item does not have leaves the
            // declaration without effect.
            EValue* itemProperty = items->builtInProperty(item, property);
            if (itemProperty == nullptr) {
                EPropertiesArray* bag = items->properties(item);
                ENamedValue* bagValue = bag != nullptr ? bag->findValue(property, false) : nullptr;
                itemProperty = bagValue != nullptr ? &bagValue->value : nullptr;
            }
            if (itemProperty == nullptr)
                return;
            const char* itemName = items->name(item);
            // Item "key" with property "use" gives "^key.use".
            std::string functionName = std::string("^") + (itemName != nullptr ? itemName : "") + "." + property;
            HoScriptFunction* function = context->getFunction(functionName.c_str());
            // With no task of its own, the function leaves the caller's task current while it
            // runs.
            declareFunction(function, command, nullptr);
            itemProperty->setObject(function, vtFunction);
            return;
        }
        if (object.type == vtTask && object.payload.object != nullptr) {
            declareTaskFunction(context, command, static_cast<HoScriptTask*>(object.payload.object), property);
            return;
        }
        context->reportErrorf("Invalid task of task-function");
        return;
    }
    if (first != nullptr && first->type != vtNone)
        context->reportErrorf("Invalid function declaration");
}

// Makes the task record for one element of a task declared over an array. It takes over the
// parent's isTask flag, starts disabled and gets its own element.
HoScriptTask* makeDeclaredSubTask(HoScriptContext* context, HoScriptTask* parent, ESceneElement* element)
{
    HoScriptTask* sub = context->newTaskRecord();
    HoScriptObjectKind* elements = scriptObjectKind(vtElement);
    const char* elementName = elements != nullptr ? elements->name(element) : nullptr;
    // Parent "door" and element "left" give the name value "door_left".
    std::string subName = std::string(parent->name != nullptr ? parent->name : "") + "_" +
                          (elementName != nullptr ? elementName : "");
    sub->init(context, gameStringTable().internString(""));
    sub->nameValue.setText(gameStringTable().internString(subName.c_str()));
    sub->isTask = parent->isTask;
    sub->setElement(element);
    sub->state = kTaskDisabled;
    sub->parent = parent;
    // Once listed here, sub-tasks stand in for their parent: evaluate() and runInitBlocks() take
    // them as targets instead of the parent itself.
    parent->subTasks.append(sub);
    return sub;
}

// Sets up the task named by a root command and registers the declarations in its block, for the
// task itself or, with an array of elements, for a sub-task per element.
void registerTask(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* first = command->parameter(0);
    HoScriptTask* task = nullptr;
    EValue* resolved = context->resolveValue(first, false);
    if (resolved != nullptr && resolved->type == vtTask)
        task = static_cast<HoScriptTask*>(resolved->payload.object);
    else if (first != nullptr && first->type == vtText && first->payload.text != nullptr) {
        task = context->getTask(first->payload.text);
        // The name is replaced by the task, so taskOf() finds it in the later walks over the same
        // command.
        first->setObject(task, vtTask);
    }
    if (task == nullptr)
        return;
    // Commands of the same kind with another name leave the flag untouched.
    if (command->description->name == rowName("task"))
        task->isTask = 1;
    // The first declaration wins: the block of a duplicate is not registered, though the command
    // stays in its list.
    if (task->declaration != nullptr) {
        const char* sceneName = sceneNameOf(context->scene());
        context->reportErrorf("Duplicate task declaration: %s:%s", sceneName != nullptr ? sceneName : "",
                              task->name != nullptr ? task->name : "");
        return;
    }
    task->declaration = command;
    task->state = kTaskDisabled;
    HoScriptBlock* block = blockOf(command, 2);
    EValue* elementParameter = command->parameter(1);
    // Without an element parameter the block belongs to the task directly.
    if (elementParameter == nullptr || elementParameter->type == vtNone) {
        HoScriptBlock::registerDeclarations(block, context, task);
        return;
    }
    EValue* held = context->resolveValue(elementParameter, false);
    if (held == nullptr)
        return;
    if (held->type == vtElement && held->payload.object != nullptr) {
        task->setElement(static_cast<ESceneElement*>(held->payload.object));
        HoScriptBlock::registerDeclarations(block, context, task);
        return;
    }
    EValueArray* array = held->asArray();
    if (array == nullptr)
        return;
    // Makes one sub-task for an element and registers the shared block for it, so functions in the
    // block are declared once per sub-task. Entries that are not elements are skipped.
    auto addEntry = [&](EValue* entry) {
        if (entry == nullptr || entry->type != vtElement || entry->payload.object == nullptr || entry->namesGone())
            return;
        HoScriptTask* sub = makeDeclaredSubTask(context, task, static_cast<ESceneElement*>(entry->payload.object));
        HoScriptBlock::registerDeclarations(block, context, sub);
    };
    for (int32_t i = 0; i < array->count(); ++i) {
        EValue* entry = (*array)[i];
        // Arrays are opened one level deep: an array of a and an inner array of b and c makes
        // three sub-tasks, while an array inside that inner one is skipped.
        if (EValueArray* inner = entry != nullptr ? entry->asArray() : nullptr) {
            for (int32_t j = 0; j < inner->count(); ++j)
                addEntry((*inner)[j]);
        } else {
            addEntry(entry);
        }
    }
}

// Looks only at the direct commands of the block, not into blocks nested in them.
bool blockHasHint(HoScriptBlock* block)
{
    if (block == nullptr)
        return false;
    const char* onHint = rowName("on_hint");
    for (HoScriptCommand* command : block->commands)
        if (command != nullptr && command->description != nullptr && command->description->name == onHint)
            return true;
    return false;
}

} // namespace

// Walks a list once to register its functions and tasks and to report commands in the wrong place.
// A null task means the root list; registerTask() calls back with a task for the list inside it.
void HoScriptBlock::registerDeclarations(HoScriptBlock* list, HoScriptContext* context, HoScriptTask* task)
{
    if (list == nullptr)
        return;
    HoScriptHost* host = context->host();
    host->setCurrentTask(task);
    for (int32_t i = 0; i < list->commands.count(); ++i) {
        HoScriptCommand* command = list->commands[i];
        if (command == nullptr || command->description == nullptr)
            continue;
        context->setCurrentCommand(command);
        switch (command->kind()) {
        case kCommandFunction:
            registerFunction(context, command, task);
            break;
        case kCommandTask:
            // Only the root list declares tasks, so a task command inside a task's block is passed
            // over.
            if (task == nullptr)
                registerTask(context, command);
            // The nested walk for the task's block ends with no current task, so this list's own
            // is set again.
            host->setCurrentTask(task);
            break;
        case kCommandEventBlock:
            if (task == nullptr)
                context->reportErrorf("%s outside of task/action block", command->name());
            break;
        case kCommandPlain:
            // The command is only reported; it stays in the list and the walk goes on.
            context->reportErrorf("%s cannot be used as root command", command->name());
            break;
        default:
            break;
        }
    }
    context->setCurrentCommand(nullptr);
    host->setCurrentTask(nullptr);
}

// Runs the init blocks of a list in their written order, entering the block of a task at the point
// where its command stands. The recursive call uses the same walk for init blocks inside tasks.
void HoScriptBlock::runInitBlocks(HoScriptBlock* list, HoScriptContext* context)
{
    if (list == nullptr)
        return;
    HoScriptHost* host = context->host();
    for (int32_t i = 0; i < list->commands.count(); ++i) {
        if (host->isStopping())
            break;
        HoScriptCommand* command = list->commands[i];
        if (command == nullptr || command->description == nullptr)
            continue;
        context->setCurrentCommand(command);
        if (command->kind() == kCommandInit) {
            // The locals are cleared first, which has an effect only when the init block is its
            // own frame.
            command->runBlockParameter(context, 0, true);
            continue;
        }
        if (command->kind() != kCommandTask)
            continue;
        HoScriptTask* task = taskOf(context, command);
        HoScriptBlock* block = blockOf(command, 2);
        if (task == nullptr || block == nullptr)
            continue;
        int32_t targets = task->subTasks.count() > 0 ? task->subTasks.count() : 1;
        // As in evaluate(), the block is walked once per sub-task, or once for the task itself
        // when it has none.
        for (int32_t t = 0; t < targets; ++t) {
            HoScriptTask* target = task->subTasks.count() > 0 ? task->subTasks[t] : task;
            if (target == nullptr)
                continue;
            host->setCurrentTask(target);
            runInitBlocks(block, context);
        }
        host->setCurrentTask(nullptr);
        EValue* elementParameter = command->parameter(1);
        bool wroteElement = elementParameter != nullptr && elementParameter->type != vtNone;
        // Applies to a task whose element parameter was written but gave it no single element, as
        // with an array. It is put back to disabled after the init blocks, which may have changed
        // its state, unless its block has a hint handler.
        if (task->element == nullptr && wroteElement && !blockHasHint(block))
            task->setState(kTaskDisabled);
    }
    context->setCurrentCommand(nullptr);
}

// Has the context hold the sounds named in a list and, through recursion, in the blocks nested in
// its parameters. Nothing is held during runtime loading.
void HoScriptBlock::holdSounds(HoScriptBlock* list, HoScriptContext* context)
{
    if (list == nullptr || context->runtimeLoading())
        return;
    for (HoScriptCommand* command : list->commands) {
        if (command == nullptr)
            continue;
        for (int32_t i = 0; i < command->parameterCount; ++i) {
            EValue* parameter = &command->parameters[i];
            // A nested block may be null here, since the recursive call returns at once for it.
            // References are not resolved, so only sounds written directly as parameters are held.
            if (parameter->type == vtBlock)
                holdSounds(static_cast<HoScriptBlock*>(parameter->payload.object), context);
            else if (parameter->type == vtSound && parameter->payload.object != nullptr)
                context->holdSound(static_cast<HoSound*>(parameter->payload.object));
        }
    }
}
