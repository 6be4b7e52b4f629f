/*
 * Reaches the content that plays a script through its context's host.
 */
#include "ScriptCommands/ScriptCommandArguments.h"

#include "Script/HoScriptHost.h"

namespace scriptargs {

HoContent* contentOf(HoScriptContext* context)
{
    return context->host() != nullptr ? context->host()->playingContent() : nullptr;
}

} // namespace scriptargs
