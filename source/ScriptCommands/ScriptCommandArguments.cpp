#include "ScriptCommands/ScriptCommandArguments.h"

#include "Scenes/HoScene.h"

namespace scriptargs {

HoContent* contentOf(HoScriptContext* context)
{
    return context->scene() != nullptr ? context->scene()->content() : nullptr;
}

} // namespace scriptargs
