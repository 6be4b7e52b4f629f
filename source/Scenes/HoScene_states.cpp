// The state operations the content calls as scenes open, enter, leave and
// close.

#include "Scenes/HoScene.h"

#include "Scenes/HoScenePlayer.h"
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

HoScene::SaveHandlers& saveHandlers()
{
    static HoScene::SaveHandlers handlers;
    return handlers;
}

} // namespace

void HoScene::installSaveHandlers(const SaveHandlers& handlers)
{
    // Each handler is installed by its own part; a null one leaves the
    // installed one.
    if (handlers.binary != nullptr)
        saveHandlers().binary = handlers.binary;
    if (handlers.xml != nullptr)
        saveHandlers().xml = handlers.xml;
}

bool HoScene::serializeBinary(HoBinarySaveArchive& archive)
{
    return saveHandlers().binary == nullptr || saveHandlers().binary(*this, archive);
}

bool HoScene::serializeXml(HoXmlSaveArchive& archive)
{
    return saveHandlers().xml == nullptr || saveHandlers().xml(*this, archive);
}

void HoScene::onEnter()
{
    lockOnOpen();
    panDrag = PanDrag();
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
    // A carried inventory item does not outlive its scene: it stays in the
    // strip and the pointer is free in the next one.
    if (m_player != nullptr)
        m_player->clickState().setTakenItem(nullptr);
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
