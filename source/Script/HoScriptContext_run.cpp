/*
 * Runs script blocks that were put off until a number of steps has passed or a signal fires.
 * newClosure records the task, the frame and copies of its local values; the tick methods take due
 * closures off their waiting list, and runClosures runs and deletes them. A signal raised by
 * tickSignals stays fired until endTickSignals, so resumeSignalWaits has to be called between the
 * two. Task, frame and stop state are shared through m_host.
 */
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSceneModel.h"

// --- Run scopes and runaway guards ----------------------------------------------

bool HoScriptContext::stopRunawayLoop()
{
    // A host that is already stopping gets no second report. Both paths return false.
    if (m_host->isStopping())
        return false;
    m_host->budgetSpent = true;
    reportErrorAtCommand("Script stopped after %d commands in one step (endless loop?)", kScriptCommandBudget);
    return false;
}

void HoScriptContext::stopAtWorkLimit()
{
    if (m_host->budgetSpent)
        return;
    m_host->budgetSpent = true;
    reportErrorAtCommand("Script stopped: the run's work limit is reached");
}

// --- Closures ------------------------------------------------------------------------

HoScriptClosure* HoScriptContext::newClosure(HoScriptCommand* command, HoScriptBlock* block, bool nonBlocking)
{
    auto* closure = new HoScriptClosure();
    closure->context = this;
    closure->command = command;
    closure->block = block;
    closure->task = m_host->currentTask();
    closure->frame = m_host->currentFrame;
    closure->nonBlocking = nonBlocking;
    if (closure->frame != nullptr && closure->frame->locals != nullptr) {
        // A null local still adds a captured value, because swapCapturedValues pairs locals and
        // captured values by position.
        for (HoScriptVariable* local : *closure->frame->locals) {
            EValue copy;
            copyValue(&copy, local != nullptr ? local->value : nullptr);
            closure->capturedValues.append(copy);
        }
    }
    HoScriptTask* task = closure->task;
    if (task != nullptr) {
        HoScene* taskScene = task->context != nullptr ? task->context->scene() : nullptr;
        // A closure made for another scene's task is also listed under that scene. listedBy
        // remembers the list, so that detach can take the closure out before it is deleted.
        if (m_host->isLazyLoading() && taskScene != nullptr && taskScene != m_scene) {
            scriptSceneModel()->foreignClosures(taskScene).append(closure);
            closure->listedBy = taskScene;
        }
        if (!nonBlocking)
            task->closures.append(closure);
    }
    return closure;
}

// Removes the closure from its task and scene lists, and may be called again without effect. It
// does not touch the timed and signal lists, so callers remove it from those before destroying it.
void HoScriptClosure::detach()
{
    if (task != nullptr) {
        int32_t index = task->closures.indexOf(this);
        if (index >= 0)
            task->closures.removeAt(index);
    }
    if (listedBy != nullptr) {
        EArray<HoScriptClosure*>& listed = scriptSceneModel()->foreignClosures(listedBy);
        int32_t index = listed.indexOf(this);
        if (index >= 0)
            listed.removeAtUnordered(index);
        listedBy = nullptr;
    }
}

void HoScriptContext::destroyClosure(HoScriptClosure* closure)
{
    if (closure == nullptr)
        return;
    closure->detach();
    delete closure;
}

// Exchanges the frame's locals with the captured values. With local 5 and captured 2, the block
// sees 2; if it stores 3, the second swap puts 5 back and keeps 3 in the closure. Only positions
// present in both lists are exchanged.
void HoScriptClosure::swapCapturedValues()
{
    if (frame == nullptr || frame->locals == nullptr)
        return;
    int32_t count = capturedValues.count() < frame->locals->count() ? capturedValues.count() : frame->locals->count();
    for (int32_t i = 0; i < count; ++i) {
        HoScriptVariable* local = (*frame->locals)[i];
        if (local == nullptr || local->value == nullptr)
            continue;
        EValue held = *local->value;
        *local->value = capturedValues[i];
        capturedValues[i] = held;
    }
}

void HoScriptClosure::run()
{
    if (context == nullptr)
        return;
    HoScriptHost* host = context->host();
    HoScriptRunScope scope(host);
    HoScriptTask* previousTask = host->currentTask();
    HoScriptBlock* previousFrame = host->currentFrame;
    host->setCurrentTask(task);
    host->currentFrame = frame;
    swapCapturedValues();
    HoScriptBlock::run(block, context);
    swapCapturedValues();
    host->currentFrame = previousFrame;
    host->setCurrentTask(previousTask);
    // A closure that has run must no longer make isBusy report its task as waiting. The later
    // detach then finds nothing to remove here.
    if (task != nullptr) {
        int32_t index = task->closures.indexOf(this);
        if (index >= 0)
            task->closures.removeAt(index);
    }
}

void HoScriptContext::runClosures(EArray<HoScriptClosure*>& ready)
{
    for (int32_t i = 0; i < ready.count(); ++i) {
        HoScriptClosure* closure = ready[i];
        closure->run();
        destroyClosure(closure);
    }
    ready.clear();
}

void HoScriptContext::tickTimedClosures()
{
    // Due closures are collected first and run after the loop, because a running block may add
    // timed closures. Those additions are not counted down in this call.
    EArray<HoScriptClosure*> ready;
    for (int32_t i = m_timedClosures.count() - 1; i >= 0; --i) {
        HoScriptClosure* closure = m_timedClosures[i];
        if (closure == nullptr) {
            m_timedClosures.removeAtUnordered(i);
            continue;
        }
        // A closure with one step left runs in this call, one with three in the third. Blocking
        // closures that still wait add to the busy count.
        if (--closure->stepsLeft <= 0) {
            m_timedClosures.removeAtUnordered(i);
            ready.append(closure);
        } else if (!closure->nonBlocking) {
            ++m_host->busyCount;
        }
    }
    runClosures(ready);
}

void HoScriptContext::resumeSignalWaits()
{
    EArray<HoScriptClosure*> ready;
    for (int32_t i = m_signalClosures.count() - 1; i >= 0; --i) {
        HoScriptClosure* closure = m_signalClosures[i];
        // A closure without a signal could never resume, so it is deleted without running.
        if (closure == nullptr || closure->signal == nullptr) {
            m_signalClosures.removeAtUnordered(i);
            destroyClosure(closure);
            continue;
        }
        if (closure->signal->fired) {
            m_signalClosures.removeAtUnordered(i);
            ready.append(closure);
        }
    }
    runClosures(ready);
}

void HoScriptContext::flushTimedClosures()
{
    // Fewest steps left first; among equal counts the one nearest the end of
    // the list. Closures run here may add more; they are flushed too.
    while (m_timedClosures.count() > 0) {
        int32_t best = -1;
        for (int32_t i = m_timedClosures.count() - 1; i >= 0; --i) {
            HoScriptClosure* closure = m_timedClosures[i];
            if (closure == nullptr)
                continue;
            // The strict comparison while scanning from the end settles ties: counts 4, 2, 2
            // select the last entry.
            if (best < 0 || closure->stepsLeft < m_timedClosures[best]->stepsLeft)
                best = i;
        }
        // Only null entries are left, and without clearing them the outer loop would not end.
        if (best < 0) {
            m_timedClosures.clear();
            break;
        }
        HoScriptClosure* closure = m_timedClosures.removeAt(best);
        closure->run();
        destroyClosure(closure);
    }
}

void HoScriptContext::tickSignals()
{
    for (HoScriptSignal* signal : m_signals) {
        if (signal == nullptr)
            continue;
        // A countdown of 2 becomes 1 in the first call and 0 in the second, which fires the signal
        // in that same call. A countdown of 0 is idle.
        if (signal->countdown > 0 && --signal->countdown == 0)
            signal->fireNext = true;
        if (signal->fireNext) {
            signal->fired = true;
            signal->fireNext = false;
            signal->waitedOn = false;
        }
    }
}

void HoScriptContext::endTickSignals()
{
    for (HoScriptSignal* signal : m_signals)
        if (signal != nullptr)
            signal->fired = false;
    for (HoScriptTask* task : m_tasks)
        if (task != nullptr && task->state == kTaskCompleted)
            ++m_host->runningTaskCount;
}

void HoScriptContext::evaluateHandlers()
{
    HoScriptBlock::evaluate(&m_rootList, this);
}

// Any entry in the signal list counts as busy, even a non-blocking one, while non-blocking timed
// closures are ignored. Subtasks are checked one level deep.
bool HoScriptContext::isBusy() const
{
    for (HoScriptClosure* closure : m_timedClosures)
        if (closure != nullptr && !closure->nonBlocking)
            return true;
    if (m_signalClosures.count() > 0)
        return true;
    for (HoScriptSignal* signal : m_signals)
        if (signal != nullptr && signal->waitedOn)
            return true;
    for (HoScriptTask* task : m_tasks) {
        if (task == nullptr)
            continue;
        if (task->closures.count() > 0)
            return true;
        for (HoScriptTask* sub : task->subTasks)
            if (sub != nullptr && sub->closures.count() > 0)
                return true;
    }
    return false;
}
