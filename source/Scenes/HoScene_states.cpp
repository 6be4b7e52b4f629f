// The state operations the content calls as scenes open, enter, leave and
// close, and the scene's draw.

#include "Scenes/HoScene.h"

#include <algorithm>
#include <vector>

#include "Content/HoContent.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSignal.h"

namespace {

void fireSignal(HoScriptContext* context, const char* signalName)
{
    if (context == nullptr)
        return;
    HoScriptSignal* signal = context->getSignal(signalName);
    if (signal != nullptr)
        signal->fired = true;
}

} // namespace

void HoScene::onEnter()
{
    lockOnOpen();
    if (camera)
        camera->reset();
    fireSignal(scriptContext, "enter");
    for (ESceneElement* element : elements) {
        if (element == nullptr)
            continue;
        if (element->currentTime > 0.0f)
            element->currentTime = 0.0f;
        if (element->renderable != nullptr)
            element->hoverGlow = 0.0f;
    }
    if (mainMenu)
        mainMenu->leaving = false;
}

void HoScene::onEntered()
{
    fireSignal(scriptContext, "entered");
}

void HoScene::onLeaving()
{
    fireSignal(scriptContext, "leaving");
    if (mainMenu)
        mainMenu->leaving = true;
}

// Flushes the timed closures and ends the elements' animation, after-animate
// and fade continuations: run first when `runThem` (a closing scene finishes
// what it started), else dropped (a scene left for another).
void HoScene::endPendingWork(bool runThem)
{
    leaving = true;
    if (scriptContext != nullptr)
        scriptContext->flushTimedClosures();
    for (ESceneElement* element : elements) {
        if (element == nullptr)
            continue;
        for (HoScriptClosure** slot :
             {&element->animationContinuation, &element->afterAnimateContinuation, &element->fadeContinuation}) {
            HoScriptClosure* closure = *slot;
            *slot = nullptr;
            if (closure != nullptr && scriptContext != nullptr) {
                if (runThem)
                    closure->run();
                scriptContext->destroyClosure(closure);
            }
        }
    }
    leaving = false;
}

void HoScene::onLeave()
{
    unlockOnClose();
    fireSignal(scriptContext, "leave");
    endPendingWork(false);
}

void HoScene::onOpen()
{
    lockOnOpen();
    fireSignal(scriptContext, "open");
    for (ESceneElement* element : elements)
        if (element != nullptr && element->renderable != nullptr)
            element->hoverGlow = 0.0f;
}

void HoScene::onOpened()
{
    fireSignal(scriptContext, "opened");
}

void HoScene::onClose()
{
    fireSignal(scriptContext, "close");
}

void HoScene::onClosed()
{
    unlockOnClose();
    fireSignal(scriptContext, "closed");
    endPendingWork(true);
}

void HoScene::render(float alpha)
{
    draw(alpha, &rootGroup, true);
}

void HoScene::draw(float alpha, ESceneGroup* group, bool)
{
    drawAlpha = alpha;
    if (group == nullptr)
        group = &rootGroup;
    const bool loadOnDraw = runtimeLoadingOn() && (m_content == nullptr || m_content->pointerScene != this);
    struct Entry {
        ESceneElement* element;
        float depth;
    };
    std::vector<Entry> list;
    list.reserve(size_t(group->members.count()));
    for (int32_t i = group->members.count() - 1; i >= 0; --i) {
        ESceneElement* element = group->members[i];
        if (element != nullptr)
            list.push_back({element, element->z.numberOr(0.0f)});
    }
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.depth > b.depth; });
    for (const Entry& entry : list)
        entry.element->draw(alpha, loadOnDraw, 0);
}
