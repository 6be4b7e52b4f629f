/*
 * Connects scene elements to the engine, the script host, the content and the inventory through
 * free functions. Script work goes from an element to its scene's context: a finished closure is
 * queued there, and a blocking one raises the host's busy count. Retaining and releasing the held
 * picture share one global pointer, so at most one picture is locked that way at a time. Several
 * scene, camera and particle queries answer fixed neutral values.
 */
#include "SceneObjects/ESceneElementLinks.h"

#include "Content/HoContent.h"
#include "Framework/HoEngine.h"
#include "SceneObjects/ESceneElement.h"
#include "SceneObjects/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptTask.h"
#include "Script/ScriptSceneStandIns.h"
#include "Framework/HoStringTable.h"

#include <memory>

HoContent* elementContent(const ESceneElement* element)
{
    (void)element;
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getCurrentContent() : nullptr;
}

HoScriptContext* elementScript(const ESceneElement* element)
{
    return element != nullptr && element->scene != nullptr ? element->scene->scriptContext : nullptr;
}

void elementRaiseBusy(const ESceneElement* element)
{
    if (HoScriptContext* script = elementScript(element)) {
        if (script->host() != nullptr)
            ++script->host()->busyCount;
    }
}

// Takes over the closure: it is queued in the script or, with no script to run it, deleted here,
// so the caller must not use it afterwards.
void elementQueueFinished(const ESceneElement* element, HoScriptClosure* closure)
{
    if (closure == nullptr)
        return;
    HoScriptContext* script = elementScript(element);
    if (script == nullptr) {
        closure->detach();
        delete closure;
        return;
    }
    // A timed closure with no steps left runs in the script's next step.
    closure->stepsLeft = 0;
    script->timedClosures().append(closure);
    if (!closure->nonBlocking)
        elementRaiseBusy(element);
}

int32_t elementSceneFrameCounter(const ESceneElement* element)
{
    (void)element;
    return 0;
}

bool elementSceneSetUp(const ESceneElement* element)
{
    (void)element;
    return true;
}

float elementIdleAlphaOffset(const ESceneElement* element)
{
    (void)element;
    return 0.0f;
}

void elementTickMedia(ESceneElement* element)
{
    (void)element;
}

bool elementLoopTime(ESceneElement* element, int32_t time, int32_t& position)
{
    // Set before the checks, so a false result from them still leaves 0 in position.
    position = 0;
    if (element == nullptr || element->renderable == nullptr)
        return false;
    return element->renderable->getLoopTime(time, position);
}

void elementTickEffects(ESceneElement* element)
{
    (void)element;
}

void elementCameraView(const ESceneElement* element, float& zoom, float& viewX, float& viewY)
{
    (void)element;
    zoom = 1.0f;
    viewX = 0.0f;
    viewY = 0.0f;
}

bool elementDrawParticles(ESceneElement* element, float alpha)
{
    (void)alpha;
    (void)element;
    return false;
}

float elementSceneOpening(const ESceneElement* element)
{
    // The content keeps no scene stack yet: no scene is opening.
    (void)element;
    return 0.0f;
}

void elementDeleteEffects(ESceneElement* element)
{
    // No effect kind exists yet, so the list is always empty.
    if (element != nullptr)
        element->effects.clear();
}

// Leaves the three outputs as the caller filled them, unlike elementCameraView, which writes all
// three; they need values before the call.
void elementCameraZoom(const ESceneElement* element, float& zoom, float& centreX, float& centreY)
{
    (void)element;
    (void)zoom;
    (void)centreX;
    (void)centreY;
}

namespace {

// The picture retained for the held element (main thread only).
HoRenderable* g_heldPicture = nullptr;

} // namespace

void elementRetainHeldPicture(HoContent* content)
{
    if (content == nullptr || content->heldElement == nullptr || g_heldPicture != nullptr)
        return;
    // The picture itself is remembered, not the element, so the release unlocks the very picture
    // locked here even when the held element has changed since.
    g_heldPicture = content->heldElement->renderable;
    if (g_heldPicture != nullptr)
        g_heldPicture->lockResources();
}

void elementReleaseHeldPicture(HoContent* content)
{
    (void)content;
    if (g_heldPicture == nullptr)
        return;
    g_heldPicture->unlockResources();
    g_heldPicture = nullptr;
}

float elementFirstUpdateDepth(const ESceneElement* element)
{
    if (element == nullptr || element->scene == nullptr || element->scene->elements.count() == 0)
        return 0.0f;
    ESceneElement* first = element->scene->elements[0];
    return first != nullptr ? first->depth : 0.0f;
}

// Adds one to "total_count" and overwrites "count" with the new total: a total of 4 gives 5 in
// both, whatever "count" held. A total that is not a number counts as 0 and becomes 1. An item
// without "total_count" stays as it is.
void elementCountInventoryPiece(HoInventoryItem* item, bool numbered)
{
    (void)numbered;
    if (item == nullptr)
        return;
    HoStringTable& names = gameStringTable();
    EValue* total = item->getProperty(names.internString("total_count"));
    if (total == nullptr)
        return;
    const float raised = static_cast<float>(roundScriptNumber(total->numberOr(0.0f)) + 1);
    total->setNumber(raised);
    if (EValue* count = item->getProperty(names.internString("count")))
        count->setNumber(raised);
}

void elementLinkTask(HoScriptTask* task, HoScene* scene)
{
    if (task == nullptr || scene == nullptr)
        return;
    // The true asks for the entry to be added when absent, which is why the result is used without
    // a null check.
    task->properties.findValue(gameStringTable().internString("scene"), true)->value.setObject(scene, vtScene);
}

// The element owns one record and reuses it: a second call returns the same address with its
// contents reset, so pointers from an earlier call stay valid but see the fresh values.
HoSceneElementHoInfo* elementNewHoInfo(ESceneElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (element->ownHoInfo == nullptr)
        element->ownHoInfo = std::make_unique<HoSceneElementHoInfo>();
    element->ownHoInfo->init(element);
    return element->ownHoInfo.get();
}
