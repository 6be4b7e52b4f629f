#pragma once

// Parsed script statements and blocks.
//
// A command holds its table row and one parameter value per signature letter.
// After parsing a parameter is vtNone (not given), vtName (a word), vtText (a
// word at an 'X' position) or vtBlock; binding at the pre-init stage turns
// every word into the value its letter asks for. Commands, parameters and
// blocks come from their context's pools and live as long as the context.

#include <cstdint>

#include "Framework/ENamedArray.h"
#include "Framework/EValue.h"
#include "Script/HoScriptCommandTable.h"

class HoScriptBlock;
class HoScriptClosure;
class HoScriptContext;
class HoScriptTask;
class HoScriptVariable;
class HoSound;
class ESceneGroup;

// One parameter of a parsed command.
using HoScriptParameter = EValue;

// The local variables of a 'B' block ("%" names).
using HoScriptLocals = ENamedArray<HoScriptVariable*>;

class HoScriptCommand {
public:
    // The row, or null for a command made by no row.
    HoScriptCommandDescription* description = nullptr;
    // What runs the statement: the row's handler, or the form of it that
    // binding chose for the statement's operands (see
    // setCommandHandlerChooser). Null: nothing runs.
    HoScriptCommandHandler handler = nullptr;
    // The commandHandlerGeneration the handler was chosen under.
    uint32_t handlerGeneration = 0;
    // signatureLength values from the context's parameter pool (null when the
    // signature is empty).
    HoScriptParameter* parameters = nullptr;
    int32_t parameterCount = 0;
    // Where the statement was written: the script's name (interned; null for
    // text without a name) and its line (1-based).
    const char* scriptName = nullptr;
    int32_t line = 0;
    // What the row's handler worked out from the bound parameters on its
    // first run, kept for the later runs (0: nothing yet). Only the handler
    // reads and writes it, and only from facts binding has fixed.
    int32_t handlerMemo = 0;

    // The parameter at a position, or null past the signature.
    HoScriptParameter* parameter(int32_t position) const
    {
        return position >= 0 && position < parameterCount ? &parameters[position] : nullptr;
    }
    // The signature letter at a position, or 0.
    char letter(int32_t position) const
    {
        if (description == nullptr || description->signature == nullptr || position < 0 || position >= parameterCount)
            return 0;
        return description->signature[position];
    }
    uint32_t kind() const { return description != nullptr ? description->kind : 0; }
    const char* name() const { return description != nullptr ? description->name : ""; }

    // Binds every word of the command (and of its blocks, depth first) to the
    // value its letter asks for, then chooses the handler for the bound
    // operands.
    void bindNames(HoScriptContext* context);
    // The row's handler, or the form of it the row's chooser picks for the
    // bound parameters.
    void chooseHandler();
    // The handler to run now: chosen again first when a row's handler or
    // chooser changed since.
    HoScriptCommandHandler currentHandler()
    {
        if (__builtin_expect(handlerGeneration != commandHandlerGeneration, 0))
            chooseHandler();
        return handler;
    }

    // Runs the block at a position: nothing unless it holds a block. A 'B'
    // block becomes the current local frame (its locals cleared first when
    // `clearLocals`) and the previous frame is restored; a 'b' block runs in
    // the current frame.
    void runBlockParameter(HoScriptContext* context, int32_t position, bool clearLocals);

    // A new closure of the block at a position (see HoScriptClosure.h), or
    // null when the position holds no block, or the block is empty and there
    // is no current task. Unless non-blocking it joins the current task's
    // closure list. The caller sets its steps or signal and puts it into one
    // of the context's two closure lists.
    HoScriptClosure* makeClosure(HoScriptContext* context, int32_t position, bool nonBlocking);

    // The first parameter resolved as a group (else null); every element of
    // the group gets its used-by-script flag set.
    ESceneGroup* groupParameter(HoScriptContext* context);

    // The parameter resolved as a sound (else null). A sound with variants
    // gives one of them at random, never the one given last time when it has
    // more than one.
    HoSound* soundParameter(HoScriptContext* context, int32_t position);
};

class HoScriptBlock {
public:
    // Statements in source order.
    EArray<HoScriptCommand*> commands;
    // The local variables of a 'B' block, from the context's pool; null for
    // 'b' blocks and the root list.
    HoScriptLocals* locals = nullptr;
    // The commandHandlerGeneration under which every command of the list had
    // its handler chosen last (see chooseHandlers).
    uint32_t handlerGeneration = 0;

    // The commands' handlers, each chosen again when a row's handler or
    // chooser changed since; a run of the block asks once, before its first
    // command.
    void chooseHandlers()
    {
        if (__builtin_expect(handlerGeneration != commandHandlerGeneration, 0))
            chooseHandlersAgain();
    }

    // Runs each command in order through its row's handler (rows without a
    // handler are skipped), each the context's current command while it runs.
    static void run(HoScriptBlock* block, HoScriptContext* context);
    // Sets every local variable of the block to vtNone.
    static void clearLocals(HoScriptBlock* block);
    // Evaluates a handler list: task declarations for their tasks, "on"
    // handlers and event blocks gated by the content's flags.
    static void evaluate(HoScriptBlock* list, HoScriptContext* context);
    // Binds every command of a list.
    static void bindNames(HoScriptBlock* list, HoScriptContext* context);
    // The pre-init work: declarations of functions, tasks, actions and
    // task-functions, with `task` as the current task.
    static void registerDeclarations(HoScriptBlock* list, HoScriptContext* context, HoScriptTask* task);
    // The init work: runs "init" blocks and the init blocks inside tasks.
    static void runInitBlocks(HoScriptBlock* list, HoScriptContext* context);
    // Holds every sound parameter of the command tree (unless runtime sound
    // loading is on).
    static void holdSounds(HoScriptBlock* list, HoScriptContext* context);

private:
    void chooseHandlersAgain();
};
