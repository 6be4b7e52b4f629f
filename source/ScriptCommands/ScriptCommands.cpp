/*
 * Connects the script command families to the core command table. While static objects are
 * initialised, the file hands registerScriptCommandHandlers to the table as its installer; no
 * handler is set at that point. When the installer runs, it calls each family's registration
 * function, and those bind command names to handlers. A new family needs its header included and
 * its call added to the list.
 */
#include "ScriptCommands/ScriptCommands.h"

#include "Script/HoScriptCommandTable.h"
#include "ScriptCommands/ScriptCommandsApplication.h"
#include "ScriptCommands/ScriptCommandsBranches.h"
#include "ScriptCommands/ScriptCommandsControl.h"
#include "ScriptCommands/ScriptCommandsDrawing.h"
#include "ScriptCommands/ScriptCommandsEffects.h"
#include "ScriptCommands/ScriptCommandsElement.h"
#include "ScriptCommands/ScriptCommandsEvents.h"
#include "ScriptCommands/ScriptCommandsGeometry.h"
#include "ScriptCommands/ScriptCommandsMessages.h"
#include "ScriptCommands/ScriptCommandsNavigation.h"
#include "ScriptCommands/ScriptCommandsObjects.h"
#include "ScriptCommands/ScriptCommandsPick.h"
#include "ScriptCommands/ScriptCommandsSignals.h"
#include "ScriptCommands/ScriptCommandsSound.h"
#include "ScriptCommands/ScriptCommandsSpine.h"
#include "ScriptCommands/ScriptCommandsText.h"
#include "ScriptCommands/ScriptCommandsTimed.h"
#include "ScriptCommands/ScriptCommandsVariables.h"

// The installer is set by a static initialiser in this file, so it depends on this object file
// being linked in. From a static library, a linker normally takes an object file only when
// something refers to one of its symbols.
void registerScriptCommandHandlers()
{
    registerControlCommandHandlers();
    registerVariableCommandHandlers();
    registerGeometryCommandHandlers();
    registerTextCommandHandlers();
    registerBranchCommandHandlers();
    registerSignalCommandHandlers();
    registerElementCommandHandlers();
    registerTimedCommandHandlers();
    registerNavigationCommandHandlers();
    registerEventCommandHandlers();
    registerPickCommandHandlers();
    registerMessageCommandHandlers();
    registerSpineCommandHandlers();
    registerSoundCommandHandlers();
    registerEffectCommandHandlers();
    registerDrawingCommandHandlers();
    registerApplicationCommandHandlers();
    registerObjectCommandHandlers();
}

namespace {

// Before main: the core table runs the families' installer when it is first
// registered.
[[maybe_unused]] const bool installerSet = (setCommandHandlerInstaller(registerScriptCommandHandlers), true);

} // namespace
