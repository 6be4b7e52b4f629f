#include "Scenes/HoEffect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "Engine/Window/KWindow.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

// One counter for every effect of the run. The loader thread ticks the
// scenes it sets up, so effects are made on two threads.
std::atomic<uint32_t> g_nextEffectId{0};

// The effect passes running on this thread, innermost first (a callback may
// start the pass of another element: nested, never the same one twice). Each
// pass keeps its link on its own stack; the thread keeps only a plain
// pointer, which has no destructor: a game ended while the thread's
// thread-locals are being destroyed (a program's statics at exit) still runs
// its passes safely.
struct EffectPass;
thread_local EffectPass* g_innermostPass = nullptr;

struct EffectPass {
    explicit EffectPass(const ESceneElement* passed) : element(passed), outer(g_innermostPass)
    {
        g_innermostPass = this;
    }
    ~EffectPass() { g_innermostPass = outer; }
    EffectPass(const EffectPass&) = delete;
    EffectPass& operator=(const EffectPass&) = delete;

    const ESceneElement* element;
    EffectPass* outer;
};

bool inPass(const ESceneElement* element)
{
    for (const EffectPass* pass = g_innermostPass; pass != nullptr; pass = pass->outer)
        if (pass->element == element)
            return true;
    return false;
}

// Deletes the effects marked removed, keeping the order of the others.
void purgeRemoved(ESceneElement* element)
{
    EArray<HoEffect*>& list = element->effects;
    int32_t kept = 0;
    std::vector<HoEffect*> gone;
    for (int32_t i = 0; i < list.count(); ++i) {
        HoEffect* effect = list[i];
        if (effect == nullptr)
            continue;
        if (effect->removed)
            gone.push_back(effect);
        else
            list[kept++] = effect;
    }
    while (list.count() > kept)
        list.removeAt(list.count() - 1);
    // Deleted after the list is consistent: a destructor may look at it.
    for (HoEffect* effect : gone)
        delete effect;
}

} // namespace

uint32_t effectStepsOf(float seconds)
{
    if (!(seconds > 0.0f))
        return 0;
    const double steps = std::trunc(static_cast<double>(seconds) * 100.0);
    if (steps >= static_cast<double>(kEffectEndless))
        return kEffectEndless - 1;
    return static_cast<uint32_t>(steps);
}

HoEffect::HoEffect(ESceneElement* owner, int32_t kind) : type(kind), element(owner), id(g_nextEffectId.fetch_add(1, std::memory_order_relaxed))
{
    scriptContext = elementScript(owner);
}

HoEffect::~HoEffect()
{
    if (element != nullptr && element->renderEffect == this)
        element->renderEffect = nullptr;
    HoScriptClosure::destroy(finishCallback.closure);
    finishCallback.closure = nullptr;
}

void HoEffect::call(HoEffectCallback& callback)
{
    switch (callback.kind) {
    case HoEffectCallback::kBlock:
        if (callback.closure != nullptr && scriptContext != nullptr) {
            scriptContext->getVariable("#effect_id")->value->setNumber(static_cast<float>(id));
            scriptContext->getVariable("#effect_element")->value->setObject(element, vtElement);
            callback.closure->run();
        }
        break;
    case HoEffectCallback::kFunction:
        if (HoScriptFunction* function = callback.function) {
            if (EValue* first = function->formalParameterValue(1))
                first->setObject(element, vtElement);
            if (EValue* second = function->formalParameterValue(2))
                second->setNumber(static_cast<float>(id));
            function->call(false);
        }
        break;
    case HoEffectCallback::kNative:
    case HoEffectCallback::kSceneNative:
        if (callback.native)
            callback.native(this);
        break;
    default:
        break;
    }
}

void HoEffect::tick()
{
    ++stepCount;
    if (stepCount < stepTotal)
        call(stepCallback);
    else
        finished = true;
    if (!finished && drawsElement && element != nullptr)
        element->renderEffect = this;
}

void HoEffect::render(float alpha)
{
    (void)alpha;
}

bool HoEffect::beginClip(ESceneElement* crop)
{
    if (crop == nullptr && element != nullptr)
        crop = element->cropElement;
    if (crop == nullptr)
        return false;
    KVector2 corners[4];
    crop->absolute.corners(corners);
    return m_clip.begin(corners, crop->scene);
}

void HoEffect::endClip()
{
    m_clip.end();
}

void HoEffect::finish()
{
    call(finishCallback);
}

void HoEffect::cancelIfSame(HoEffect* other)
{
    if (other == nullptr || other == this || other->type != type)
        return;
    // The value-driving kinds compare what they drive.
    const bool same = drivenValue() != nullptr ? other->drivenValue() == drivenValue() : other->element == element;
    if (same)
        other->finished = true;
}

void effectFrameRect(ESceneElement* element, HoFrameRect& rect)
{
    rect = HoFrameRect();
    if (element == nullptr || element->renderable == nullptr)
        return;
    element->renderable->getFrameRect(elementDrawFrameTime(element), rect);
}

void effectCorners(const ESceneElement* element, KVector2 out[4])
{
    element->absolute.corners(out);
}

void flushCoreBatch()
{
    if (HoEngine* core = HoEngine::current())
        core->flushBatch();
}

float effectNumber(const EValue& value)
{
    const float number = value.numberOr(0.0f);
    return std::isfinite(number) ? number : 0.0f;
}

void runElementEffects(ESceneElement* element)
{
    if (element == nullptr || inPass(element))
        return;
    {
        const EffectPass pass(element);
        // By index: a callback may start new effects on the element.
        for (int32_t i = 0; i < element->effects.count(); ++i) {
            HoEffect* effect = element->effects[i];
            if (effect == nullptr || effect->removed)
                continue;
            if (effect->finished) {
                // The effect goes after the pass whatever its callback does.
                effect->removed = true;
                effect->finish();
            } else {
                effect->tick();
            }
        }
    }
    purgeRemoved(element);
}

void attachElementEffect(HoEffect* effect)
{
    if (effect == nullptr || effect->element == nullptr)
        return;
    for (int32_t i = 0; i < effect->element->effects.count(); ++i)
        effect->cancelIfSame(effect->element->effects[i]);
    effect->element->effects.append(effect);
}

void removeElementEffect(HoEffect* effect)
{
    if (effect == nullptr)
        return;
    effect->removed = true;
    if (effect->element != nullptr && !inPass(effect->element))
        purgeRemoved(effect->element);
}

void deleteElementEffects(ESceneElement* element)
{
    if (element == nullptr)
        return;
    for (HoEffect* effect : element->effects)
        if (effect != nullptr)
            effect->removed = true;
    if (!inPass(element))
        purgeRemoved(element);
}
