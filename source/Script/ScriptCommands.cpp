/*
 * Calls the registration function of each script command family in turn, from control and
 * variables to picks and messages. A new family needs its header included and its call added here.
 */
#include "Script/ScriptCommands.h"

#include "Script/HoScriptCommandTable.h"
#include "Script/ScriptCommandsControl.h"
#include "Script/ScriptCommandsElement.h"
#include "Script/ScriptCommandsEvents.h"
#include "Script/ScriptCommandsGeometry.h"
#include "Script/ScriptCommandsMessages.h"
#include "Script/ScriptCommandsNavigation.h"
#include "Script/ScriptCommandsPick.h"
#include "Script/ScriptCommandsSignals.h"
#include "Script/ScriptCommandsTests.h"
#include "Script/ScriptCommandsText.h"
#include "Script/ScriptCommandsTimed.h"
#include "Script/ScriptCommandsVariables.h"

void registerScriptCommandHandlers()
{
    // The functions return nothing, so a registration that fails cannot be noticed here and the
    // next family still runs.
    registerControlCommandHandlers();
    registerVariableCommandHandlers();
    registerGeometryCommandHandlers();
    registerTextCommandHandlers();
    registerTestCommandHandlers();
    registerSignalCommandHandlers();
    registerElementCommandHandlers();
    registerTimedCommandHandlers();
    registerNavigationCommandHandlers();
    registerEventCommandHandlers();
    registerPickCommandHandlers();
    registerMessageCommandHandlers();
}
