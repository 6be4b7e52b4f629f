#include "Script/ScriptCommands.h"

#include "Script/HoScriptCommandTable.h"

void registerScriptCommandHandlers()
{
}
