// The run of one script function call, shared by HoScriptFunction::call and
// the "call" command (inlined there: calls run once per round of a script
// loop).
#pragma once

#include "Platform/System/PlatformStack.h"
#include "Script/HoScriptBlockRun.h"
#include "Script/HoScriptContext.h"

// Keeps the host's call depth for the duration of one call. When the
// outermost call returns, a broken call chain is whole again: its caller goes
// on.
class HoScriptCallDepthScope {
public:
    explicit HoScriptCallDepthScope(HoScriptHost* host) : m_host(host) { ++m_host->callDepth; }
    ~HoScriptCallDepthScope()
    {
        if (--m_host->callDepth == 0)
            m_host->callChainBroken = false;
    }
    HoScriptCallDepthScope(const HoScriptCallDepthScope&) = delete;
    HoScriptCallDepthScope& operator=(const HoScriptCallDepthScope&) = delete;

private:
    HoScriptHost* m_host;
};

// The call itself, on whatever stack is running: the body's block (its
// parameter 9; a 'B' block as the local frame, its locals cleared first when
// `clearLocals`) by the body's plan (`plan`: the function's callPlan when it
// has a body, else null), else the native callback. The function's task is
// current during the call.
inline __attribute__((always_inline)) void runScriptCall(HoScriptFunction* function, const HoScriptCallPlan* plan,
                                                         bool clearLocals, void* argument)
{
    HoScriptContext* context = function->context;
    HoScriptHost* host = context->host();
    HoScriptCallDepthScope depth(host);
    HoScriptTask* const task = function->task;
    HoScriptTask* previousTask = nullptr;
    if (task != nullptr) {
        previousTask = host->currentTask();
        host->setCurrentTask(task);
    }
    if (plan != nullptr) {
        if (HoScriptBlock* block = plan->block) {
            if (plan->ownFrame)
                runBlockAsFrame(context, block, clearLocals);
            else
                context->runBlock(block);
        }
    } else if (function->nativeCallback != nullptr) {
        function->nativeCallback(function->userData != nullptr ? function->userData : context, argument);
    }
    if (task != nullptr)
        host->setCurrentTask(previousTask);
}

// HoScriptFunction::call of a function with a body whose plan the caller
// holds, with the common case (room on the running stack, below the depth
// limit) inline: a call that finds too little room takes
// HoScriptFunction::call's way to a fresh stack segment, and one at the depth
// limit its refusal.
inline __attribute__((always_inline)) void callScriptBody(HoScriptFunction* function, const HoScriptCallPlan& plan,
                                                          bool clearLocals, void* argument)
{
    HoScriptContext* context = function->context;
    if (context == nullptr)
        return;
    HoScriptHost* host = context->host();
    if (__builtin_expect(!platform::hasStackRoom(kScriptStackReserve) || host->callDepth >= kScriptCallDepthLimit, 0)) {
        function->call(clearLocals, argument);
        return;
    }
    HoScriptRunScope run(host);
    if (host->isStopping())
        return;
    runScriptCall(function, &plan, clearLocals, argument);
}
