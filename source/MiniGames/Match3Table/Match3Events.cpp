/*
 * Connects a table to its scene's script. The constructor looks up the event functions and the
 * answer variable once; the argument builders then wrap values for raise(), which places them in
 * the function's formal parameters, calls it and reads the answer as yes or no. Without a script
 * the functions stay null and the answer lives in this object, so raise() says yes.
 */
#include "MiniGames/Match3Table/Match3Events.h"

#include "Framework/HoStringTable.h"
#include "MiniGames/Match3Table/ETable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace NSMatch3 {

// Indexed by EEvent, so the order here must match the enum.
const char* const EEvents::kNames[kEventCount] = {
    "e_m3_on_select", "e_m3_on_diselect", "e_m3_on_drag",  "e_m3_on_drop",        "e_m3_on_drop_to_border",
    "e_m3_on_spawn",  "e_m3_on_mix",      "e_m3_on_match", "e_m3_on_idle_reset", "e_m3_on_arrow_needed"};

EEvents::EEvents(ETable* owner) : table(owner), answer(&m_ownAnswer)
{
    HoScene* scene = table->element != nullptr ? table->element->scene : nullptr;
    HoScriptContext* context = scene != nullptr ? scene->scriptContext : nullptr;
    if (context == nullptr)
        return;
    for (int32_t i = 0; i < kEventCount; ++i)
        functions[i] = context->getFunction(kNames[i]);
    // Points at the variable's own value, so what the script assigns is seen without a copy.
    if (HoScriptVariable* variable = context->getVariable("#e_m3_return"))
        answer = variable->value;
}

EEventArgument EEvents::tableArgument() const
{
    EEventArgument argument;
    argument.value.setObject(table->function, vtFunction);
    return argument;
}

EEventArgument EEvents::figureArgument(EFigure* figure)
{
    EEventArgument argument;
    argument.value.setObject(figure != nullptr ? &figure->element : nullptr, vtElement);
    return argument;
}

EEventArgument EEvents::numberArgument(float number)
{
    EEventArgument argument;
    argument.value.setNumber(number);
    return argument;
}

EEventArgument EEvents::arrayArgument(const EValue& array)
{
    EEventArgument argument;
    argument.value = array;
    return argument;
}

EEventArgument EEvents::inOutArgument(EValue* value)
{
    EEventArgument argument;
    if (value != nullptr)
        argument.value = *value;
    // Written to after the call, so the caller's value must outlive raise().
    argument.inOut = value;
    return argument;
}

bool EEvents::raise(EEvent event, std::initializer_list<EEventArgument> arguments)
{
    if (event != kOnIdleReset && event != kOnArrowNeeded)
        table->resetIdle();
    // Reset each time so that an earlier event's answer cannot decide this one.
    answer->setNumber(1.0f);
    HoScriptFunction* function = functions[event];
    if (function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr)) {
        EValue* formals[8] = {};
        int32_t position = 1;
        for (const EEventArgument& argument : arguments) {
            EValue* formal = function->formalParameterValue(position);
            if (formal != nullptr)
                *formal = argument.value;
            // Positions count from 1 and this array from 0. Formals are remembered for the copy
            // back; arguments past the eighth are ignored.
            formals[position - 1] = formal;
            if (++position > 8)
                break;
        }
        function->call(false);
        position = 1;
        for (const EEventArgument& argument : arguments) {
            if (argument.inOut != nullptr)
                copyValue(argument.inOut, formals[position - 1]);
            if (++position > 8)
                break;
        }
    }
    // An answer that is not a number counts as no.
    return answer->isNumber() && answer->payload.number != 0.0f;
}

} // namespace NSMatch3
