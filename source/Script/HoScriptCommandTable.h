#pragma once

// The command tables of the script language. The language has no keywords of
// its own: every statement names a row, and the row gives the statement's
// kind, the letters its parameters are bound by, and the handler that runs it.
//
// Tables are static arrays of rows ending with a row whose name is empty; a
// global list holds them in look-up order, the core table first. The list is
// filled once per process (registerCoreCommandTable, run on first use from
// any entry point below) and never emptied. Rows are read-only afterwards.
//
// Signature letters: x text word, X raw text (never bound), * any value,
// v variable, e element, g group, c scene, i inventory item, s sound,
// m music, f function, t task, a signal, b block, B block with its own locals,
// o script object.

#include <cstdint>

class HoScriptContext;
class HoScriptCommand;

// Statement kinds.
enum HoScriptCommandKind : uint32_t {
    kCommandPlain = 0,       // run by its handler inside a block
    kCommandInclude = 1,     // "include": read at parse time, never stored
    kCommandInit = 2,        // "init": block run once at the init stage
    kCommandFunction = 3,    // "fun": function declaration
    kCommandTask = 4,        // "task", "action"
    kCommandSignalHandler = 5, // "on"
    kCommandEventBlock = 6,  // "on_click" and the other element event blocks
};

// A command handler: reads its parameters through the context's
// resolveValue, reports misuse through reportCommandError
// (ScriptCommandErrors.h, never with a script line), never throws.
using HoScriptCommandHandler = void (*)(HoScriptContext* context, HoScriptCommand* command);

struct HoScriptCommandDescription {
    uint32_t kind;
    // Interned once registered.
    const char* name;
    const char* signature;
    // Null: the row parses and binds but nothing runs.
    HoScriptCommandHandler handler;
    // 0 in the static table, the signature's length once registered.
    uint32_t signatureLength;
};

// The number of rows of the core table (without the closing empty row).
constexpr int32_t kCoreCommandRowCount = 278;

// Opens a slot at `index` of the global list of tables (later entries move
// up; an index past the end extends the list; a negative index does nothing)
// and returns the slot for the caller to fill, or null.
HoScriptCommandDescription** insertCommandTableSlot(int32_t index);

// Appends a table after the tables already registered (the match-3 table);
// its row names are interned and signature lengths set.
void appendCommandTable(HoScriptCommandDescription* table);

// Puts the core table at place 0 of the global list, interns its row names,
// sets its signature lengths and runs the handler installer. Runs once per
// process; later calls do nothing. Thread-safe.
void registerCoreCommandTable();

// The function that installs the command families' handlers when the core
// table is registered. The families set it at start-up (before main), from
// their own folder; without one the rows parse and bind, and nothing runs.
void setCommandHandlerInstaller(void (*installer)());

// The first row, in list order and row order, whose name is this interned
// pointer; null when none. Registers the core table first when needed.
HoScriptCommandDescription* findCommandDescription(const char* internedName);
// The same for a word that may not be interned (looked up without adding).
HoScriptCommandDescription* findCommandByWord(const char* word);

// Installs the handler of the core row of that name (a command family calls
// this from its installer). False when no row has the name.
bool setCommandHandler(const char* name, HoScriptCommandHandler handler);

// Counts the changes of row handlers and choosers (main thread): a statement
// whose handler was chosen under an older count chooses again before it
// runs, so a row's new handler takes effect at once.
extern uint32_t commandHandlerGeneration;

// Picks, once a statement is bound, the handler that runs it: the row's
// handler or a form of it for the statement's operand shapes (a constant, a
// variable, an array entry). A chosen form behaves exactly as the row's
// handler for every value the operands may take at run time; it only
// expects the common shape first. It must return the row's handler when the
// row's handler is not the one it was written for.
using HoScriptCommandHandlerChooser = HoScriptCommandHandler (*)(HoScriptCommand* command);

// Installs the chooser of the core row of that name (a command family calls
// this from its installer). False when no row has the name.
bool setCommandHandlerChooser(const char* name, HoScriptCommandHandlerChooser chooser);
// The chooser of a row, or null.
HoScriptCommandHandlerChooser commandHandlerChooser(const HoScriptCommandDescription* row);

// The core table (278 rows and the empty row).
HoScriptCommandDescription* coreCommandTable();

// The handler of the rows that parse but do nothing when run.
void cmdNothing(HoScriptContext* context, HoScriptCommand* command);
