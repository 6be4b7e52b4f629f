// The untangle puzzle's script commands, installed into the core command
// table from here: "new_untangle_string" (pin, pin) and
// "clear_untangle_strings".

#include "Engine/System/KLog.h"
#include "MiniGames/Untangle/HoSceneUntangle.h"
#include "Script/HoScriptCommandTable.h"
#include "ScriptCommands/ScriptCommandArguments.h"

namespace {

HoSceneUntangle* untangleScene(HoScriptContext* context)
{
    return context != nullptr ? dynamic_cast<HoSceneUntangle*>(context->scene()) : nullptr;
}

void cmdNewUntangleString(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* pinA = scriptargs::elementAt(context, command, 0);
    ESceneElement* pinB = scriptargs::elementAt(context, command, 1);
    if (pinA == nullptr || pinB == nullptr) {
        logMessage("new_untangle_string() called with invalid params.");
        return;
    }
    if (HoSceneUntangle* scene = untangleScene(context))
        scene->addString(pinA, pinB);
}

void cmdClearUntangleStrings(HoScriptContext* context, HoScriptCommand*)
{
    HoSceneUntangle* scene = untangleScene(context);
    if (scene == nullptr)
        return;
    scene->clearStrings();
    // The puzzle starts again with the pins where they are now.
    scene->afterLoad();
}

// The table's rows are static data: their handlers can be set before the
// table is registered, in any order of start-up.
[[maybe_unused]] const bool installed = setCommandHandler("new_untangle_string", cmdNewUntangleString) &&
                                        setCommandHandler("clear_untangle_strings", cmdClearUntangleStrings);

} // namespace
