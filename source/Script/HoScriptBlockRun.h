// The run of a block held by a command's parameter, shared by the command's
// own entry and the function call (inlined there: calls run once per round
// of a script loop).
#pragma once

#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"

// Runs `block` as the local frame (its locals cleared first when asked),
// then puts the caller's frame back.
inline __attribute__((always_inline)) void runBlockAsFrame(HoScriptContext* context, HoScriptBlock* block,
                                                           bool clearLocals)
{
    HoScriptHost* host = context->host();
    HoScriptBlock* previousFrame = host->currentFrame;
    host->currentFrame = block;
    if (clearLocals)
        HoScriptBlock::clearLocals(block);
    context->runBlock(block);
    host->currentFrame = previousFrame;
}

// Runs the block of `parameter` when it holds one; a 'B' parameter runs as
// the local frame (its locals cleared first when asked).
inline __attribute__((always_inline)) void runParameterBlock(HoScriptContext* context, EValue* parameter, char letter,
                                                             bool clearLocals)
{
    if (parameter == nullptr || parameter->type != vtBlock || parameter->payload.object == nullptr)
        return;
    auto* block = static_cast<HoScriptBlock*>(parameter->payload.object);
    if (letter == 'B')
        runBlockAsFrame(context, block, clearLocals);
    else
        context->runBlock(block);
}
