#pragma once

// How command handlers report misuse. A handler's error is a run-time error
// of the language: it reads "Error: " and the message, never a script name or
// line, whichever command runs it and wherever that command was written.
// Only the parser (and the runner's own limits) name a script and line.
//
// Every handler reports through reportCommandError. The context's other
// formatted reports are poisoned below for the files that include this
// header, so a handler cannot pick a form that names a line by mistake.

#include "Script/HoScriptContext.h"

// Formats the message (printf rules, no length limit) and reports it through
// the context with line 0: the host's error channel receives
// "Error: <message>" and its script-error flag is set. A null context
// reports nothing.
void reportCommandError(HoScriptContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

#pragma GCC poison reportErrorAtCommand reportErrorf
