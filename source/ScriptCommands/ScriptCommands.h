#pragma once

// Installs the handlers of the script command families into the core command
// table (setCommandHandler, HoScriptCommandTable.h). Called once, while the
// core table is registered: this folder makes it the table's handler
// installer at start-up. Each family's file adds its own registration
// function here and calls it from registerScriptCommandHandlers.
void registerScriptCommandHandlers();
