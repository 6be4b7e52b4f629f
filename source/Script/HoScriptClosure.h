#pragma once

#include <cstdint>

#include "Framework/EArray.h"
#include "Framework/EValue.h"

class HoScriptBlock;
class HoScriptCommand;
class HoScriptContext;
class HoScriptSignal;
class HoScriptTask;

// A pending continuation: a block that runs later, after a number of logic
// steps or when a signal fires, on behalf of the task that was current when
// it was made, with the local values of its frame as they were then.
// Owned by the context list it sits in; deleted after it ran.
class HoScriptClosure {
public:
    HoScriptClosure() = default;
    ~HoScriptClosure() = default;
    HoScriptClosure(const HoScriptClosure&) = delete;
    HoScriptClosure& operator=(const HoScriptClosure&) = delete;

    // Runs the block with the closure's task current and its captured values
    // swapped into the frame's locals, then swaps them back and leaves the
    // task's closure list.
    void run();
    // Exchanges the i-th captured value with the i-th local's value, for i
    // below the smaller count.
    void swapCapturedValues();
    // Leaves the task's closure list and the foreign scene's listing.
    void detach();
    // Drops a pending continuation without running it: takes it off its
    // context's timed and signal lists, its task's list and the listing of
    // the scene that holds it, frees its captured values and deletes it.
    // Null is ignored. For effects and commands that drop a continuation.
    static void destroy(HoScriptClosure* closure);

    HoScriptContext* context = nullptr;
    HoScriptCommand* command = nullptr;
    HoScriptBlock* block = nullptr;
    HoScriptTask* task = nullptr;
    HoScriptBlock* frame = nullptr;
    EArray<EValue> capturedValues;
    int32_t stepsLeft = 0;
    HoScriptSignal* signal = nullptr;
    bool nonBlocking = false;
    // The scene of another family that lists this closure (lazy loading).
    class HoScene* listedBy = nullptr;
};
