#pragma once

// Conditions, loops and function calls: "if", "if2", "if3", "if4", "while",
// "for", "for_each" and "call".

#include "Framework/EValue.h"

class HoScriptCommand;
class HoScriptContext;

// The comparison rule shared by the conditions and the test commands. Either
// value may be null (missing). Only the first two characters of `op` count
// ("=", "==", "<", "<=", "<>", ">", ">="); a null operator gives false.
// Numbers are equal within 0.0001; texts compare case-sensitively and know
// only equal and not equal; other values compare by identity, none only
// equalling none.
bool compareValues(const EValue* left, const char* op, const EValue* right);

// Resolves the parameters at `position` (left), `position + 1` (operator
// word) and `position + 2` (right) in read mode and compares them.
bool compareParameters(HoScriptContext* context, HoScriptCommand* command, int position);

void cmdIf(HoScriptContext* context, HoScriptCommand* command);
void cmdIf2(HoScriptContext* context, HoScriptCommand* command);
void cmdIf3(HoScriptContext* context, HoScriptCommand* command);
void cmdIf4(HoScriptContext* context, HoScriptCommand* command);
void cmdWhile(HoScriptContext* context, HoScriptCommand* command);
void cmdFor(HoScriptContext* context, HoScriptCommand* command);
void cmdForEach(HoScriptContext* context, HoScriptCommand* command);
void cmdCall(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerControlCommandHandlers();
