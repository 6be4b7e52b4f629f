#include "Script/HoScriptClosure.h"

#include "Script/HoScriptContext.h"

namespace {

void removeFrom(EArray<HoScriptClosure*>& list, HoScriptClosure* closure)
{
    const int32_t index = list.indexOf(closure);
    if (index >= 0)
        list.removeAt(index);
}

} // namespace

void HoScriptClosure::destroy(HoScriptClosure* closure)
{
    if (closure == nullptr)
        return;
    // A closure still listed by its context would run (or be freed) again
    // later through a dangling pointer.
    if (closure->context != nullptr) {
        removeFrom(closure->context->timedClosures(), closure);
        removeFrom(closure->context->signalClosures(), closure);
    }
    closure->detach();
    delete closure;
}
