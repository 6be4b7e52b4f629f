// The scene's draw, the inventory counters of the HUD scene, and the
// services around them: pending continuations, text entry, videos and the
// pointer conversion.

#include "Scenes/HoScene.h"
#include "Scenes/MaskClip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Scenes/HoScenePlayer.h"
#include "Scenes/HoTextEdit.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoVideo.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"

namespace {

bool textEntryIsActive(const HoTextEdit* field)
{
    return field->active;
}

// One entry of a draw: an element (with its position in the group) or a
// free particle emitter of the content, at its depth.
struct DrawEntry {
    ESceneElement* element;
    HoParticleSystemInstance* emitter;
    float depth;
    int32_t position;
};

} // namespace

void HoScene::render(float alpha)
{
    draw(alpha, &rootGroup, true);
}

void HoScene::draw(float alpha, ESceneGroup* group, bool applyCamera)
{
    drawAlpha = alpha;
    if (group == nullptr)
        group = &rootGroup;
    KWindow* target = window != nullptr ? window : getGameWindow();
    if (camera) {
        camera->updateView();
        if (applyCamera)
            camera->applyWorldView(target);
    }
    const bool cameraApplied = applyCamera && camera;
    if (camera)
        camera->setViewApplied(cameraApplied);
    // Puts the window back as the frame found it: also after a pre-render
    // hook stopped the draw, so that what draws next is not seen through
    // this scene's camera.
    auto restoreView = [&] {
        if (target != nullptr)
            target->setClipRect(false, 0.0f, 0.0f, 0.0f, 0.0f);
        if (cameraApplied)
            HoSceneCamera::resetWorldView(target);
        if (camera)
            camera->setViewApplied(false);
    };
    if (target != nullptr)
        target->setClipRect(false, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < preRenderHooks.count(); ++i) {
        HoSceneRenderHook* hook = preRenderHooks[i];
        if (hook != nullptr && !hook->run(this, alpha)) {
            restoreView();
            return;
        }
    }
    const bool loadOnDraw = runtimeLoadingOn() && (m_player == nullptr || m_player->pointerScene != this);

    std::vector<DrawEntry> list;
    list.reserve(size_t(group->members.count()));
    for (int32_t i = group->members.count() - 1; i >= 0; --i) {
        ESceneElement* element = group->members[i];
        if (element != nullptr)
            list.push_back({element, nullptr, element->z.numberOr(0.0f), i});
    }
    if (m_player != nullptr) {
        for (int32_t i = 0; i < m_player->liveParticleCount(); ++i) {
            HoParticleSystemInstance* emitter = m_player->liveParticleAt(i);
            if (emitter != nullptr && m_player->liveParticleScene(i) == this && emitter->depth() != HoScenePlayer::kNoLayer)
                list.push_back({nullptr, emitter, emitter->depth(), 0});
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const DrawEntry& a, const DrawEntry& b) { return a.depth > b.depth; });
    for (const DrawEntry& entry : list) {
        // The element's third argument allows its glow pass: every element
        // may glow, whatever its place in the group.
        if (entry.element != nullptr)
            entry.element->draw(alpha, loadOnDraw, 0);
        else
            entry.emitter->render(alpha, false, true);
    }

    if (stencilUsed) {
        if (target != nullptr)
            target->disableStencilTest();
        stencilUsed = false;
    }
    // The next draw fills the stencil afresh for the first cropped element.
    forgetCropElement(nullptr);
    if (m_player != nullptr)
        m_player->drawSceneParticles(this);
    for (int32_t i = 0; i < postRenderHooks.count(); ++i) {
        HoSceneRenderHook* hook = postRenderHooks[i];
        if (hook != nullptr && !hook->run(this, alpha))
            break;
    }
    restoreView();
}

// ---- services ----

int32_t HoScene::flushPendingClosures()
{
    int32_t taken = 0;
    // Each round takes one continuation; running one may queue others, so
    // the candidates are searched again every round.
    for (;;) {
        enum Kind { kNone, kTimed, kAnimation, kFade } kind = kNone;
        int32_t best = 9999999;
        int32_t timedIndex = -1;
        ESceneElement* bestElement = nullptr;
        if (scriptContext != nullptr) {
            EArray<HoScriptClosure*>& timed = scriptContext->timedClosures();
            for (int32_t i = timed.count() - 1; i >= 0; --i) {
                HoScriptClosure* closure = timed[i];
                if (closure != nullptr && closure->stepsLeft < best) {
                    best = closure->stepsLeft;
                    kind = kTimed;
                    timedIndex = i;
                }
            }
        }
        for (int32_t i = 0; i < elements.count(); ++i) {
            ESceneElement* element = elements[i];
            if (element == nullptr)
                continue;
            if (element->animationContinuation != nullptr) {
                const int32_t left = static_cast<int32_t>(std::fabs(element->currentTime - float(element->animateTo)));
                if (left < best) {
                    best = left;
                    kind = kAnimation;
                    bestElement = element;
                }
            }
            if (element->fadeLength > 0 && element->fadeElapsed < element->fadeLength) {
                if (element->fadeContinuation == nullptr) {
                    element->finishFade();
                    continue;
                }
                const int32_t left = element->fadeLength - element->fadeElapsed;
                if (left < best) {
                    best = left;
                    kind = kFade;
                    bestElement = element;
                }
            }
        }
        if (kind == kNone)
            return taken;
        ++taken;
        if (kind == kTimed) {
            HoScriptClosure* closure = scriptContext->timedClosures()[timedIndex];
            scriptContext->timedClosures().removeAt(timedIndex);
            closure->run();
            HoScriptClosure::destroy(closure);
        } else if (kind == kAnimation) {
            HoScriptClosure* closure = bestElement->animationContinuation;
            bestElement->animationContinuation = nullptr;
            closure->run();
            HoScriptClosure::destroy(closure);
        } else {
            // Finishing the fade hands its continuation to the script's timed
            // list, where the next round finds it.
            bestElement->finishFade();
        }
    }
}

ESceneElement* HoScene::findActiveTextEntry()
{
    for (ESceneElement* element : updateOrder)
        if (element != nullptr && element->textEdit != nullptr && textEntryIsActive(element->textEdit))
            return element;
    return nullptr;
}

void HoScene::pauseVideos()
{
    for (ESceneElement* element : updateOrder) {
        if (element == nullptr || element->video == nullptr || !element->video->isPlaying())
            continue;
        element->video->stop();
        videosPaused.addUnique(element);
    }
}

void HoScene::resumeVideos()
{
    for (ESceneElement* element : videosPaused) {
        if (element != nullptr && element->video != nullptr && element->isActive())
            element->video->play();
    }
    videosPaused.clear();
}

KVector2 HoScene::screenToScene(KVector2 point) const
{
    return camera ? camera->screenToScene(point) : point;
}

HoVideo* HoScene::getVideo(const char* path)
{
    HoEngine* core = HoEngine::current();
    HoResourceManager* manager = core != nullptr ? core->getResourceManager() : nullptr;
    return manager != nullptr ? manager->getVideo(path) : nullptr;
}
