#pragma once

// The commands that write values: "set", the arithmetic commands, random
// numbers and shuffles, group membership, "get_local_number" and "print".

#include <cstdint>

class HoScriptCommand;
class HoScriptContext;

// The joined-text buffer holds at most this many bytes (the terminator
// included); longer joins are cut at its end.
constexpr int32_t kJoinedTextCapacity = 4096;

// Joins the text forms of the parameters `first` to `last` that are given and
// resolve (read mode), with a space before each but the first position when
// `withSpaces`. The text lives in a buffer of the calling thread until that
// thread's next join.
const char* joinValueTexts(HoScriptContext* context, HoScriptCommand* command, int32_t first, int32_t last,
                           bool withSpaces);

void cmdSet(HoScriptContext* context, HoScriptCommand* command);
void cmdAbs(HoScriptContext* context, HoScriptCommand* command);
void cmdAdd(HoScriptContext* context, HoScriptCommand* command);
void cmdSub(HoScriptContext* context, HoScriptCommand* command);
void cmdMul(HoScriptContext* context, HoScriptCommand* command);
void cmdDiv(HoScriptContext* context, HoScriptCommand* command);
void cmdSqrt(HoScriptContext* context, HoScriptCommand* command);
void cmdPow(HoScriptContext* context, HoScriptCommand* command);
void cmdSin(HoScriptContext* context, HoScriptCommand* command);
void cmdCos(HoScriptContext* context, HoScriptCommand* command);
void cmdAtan(HoScriptContext* context, HoScriptCommand* command);
void cmdFloor(HoScriptContext* context, HoScriptCommand* command);
void cmdSetInt(HoScriptContext* context, HoScriptCommand* command);
void cmdSetRandom(HoScriptContext* context, HoScriptCommand* command);
void cmdModulo(HoScriptContext* context, HoScriptCommand* command);
void cmdShuffleArray(HoScriptContext* context, HoScriptCommand* command);
void cmdShuffleArrayA(HoScriptContext* context, HoScriptCommand* command);
void cmdGroupAdd(HoScriptContext* context, HoScriptCommand* command);
void cmdGroupRemove(HoScriptContext* context, HoScriptCommand* command);
void cmdGetLocalNumber(HoScriptContext* context, HoScriptCommand* command);
void cmdPrint(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerVariableCommandHandlers();
