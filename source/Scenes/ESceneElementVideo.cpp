// An element's video: its reference, its logic step and its draw pass.

#include <algorithm>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoVideo.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoScene.h"
#include "Scenes/MaskClip.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

HoResourceManager* coreResources()
{
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getResourceManager() : nullptr;
}

// The scene's "video_finished" with the element as its argument.
void sendVideoFinished(ESceneElement* element)
{
    HoScene* scene = element->scene;
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    static const char* const name = gameStringTable().internString("video_finished");
    HoScriptFunction* function = scene->scriptContext->getFunction(name);
    if (EValue* argument = function->formalParameterValue(1))
        argument->setObject(element, vtElement);
    function->call(false, nullptr);
}

} // namespace

void elementLockVideo(ESceneElement* element, bool lock)
{
    HoResourceManager* manager = coreResources();
    if (element->video == nullptr || manager == nullptr)
        return;
    if (lock)
        manager->retain(element->video);
    else
        manager->release(element->video);
}

void elementTickVideo(ESceneElement* element)
{
    HoVideo* video = element->video;
    if (video == nullptr)
        return;
    platform::VideoClip* clip = video->clip();
    if (video->pendingSeek >= 0) {
        if (clip != nullptr)
            clip->seekToFrame(video->pendingSeek);
        video->pendingSeek = -1;
    }
    // A range asked by "video_play" ends once the shown frame has passed
    // its last frame.
    const float shown = video->uploadedFrame() - 1.0f;
    const bool rangeOver = video->rangeEnd >= 0.0f && shown >= 0.0f && video->rangeEnd < shown;
    if (element->visible && roundToInt(element->play.numberOr(0.0f)) != 0 && !rangeOver) {
        const bool active = roundToInt(element->active.numberOr(0.0f)) > 0;
        if (active && !video->isPlaying())
            video->play();
        else if (!active && video->isPlaying())
            video->stop();
        if (!video->playing || clip == nullptr)
            return;
        static const char* const loopName = gameStringTable().internString("loop");
        if (const ENamedValue* loop = element->properties.findValue(loopName, false)) {
            clip->setAutoRestart(loop->value.isNumber() && loop->value.payload.number > 0.0f);
        } else if (clip->isDone()) {
            if (!element->videoFinishedSent) {
                element->videoFinishedSent = true;
                video->finished = true;
                sendVideoFinished(element);
            }
        } else {
            // Played again (restarted or rewound): it may finish again.
            element->videoFinishedSent = false;
        }
        return;
    }
    video->rangeStart = -1.0f;
    if (video->isPlaying())
        video->stop();
    element->active.setNumber(0.0f);
}

bool elementDrawVideo(ESceneElement* element, float alpha)
{
    HoVideo* video = element->video;
    if (video == nullptr)
        return false;
    const float drawAlpha = element->alpha.numberOr(0.0f) * alpha;
    if (video->isPlaying())
        video->uploadNextFrame();
    KGraphic* surface = video->surface();
    if (surface == nullptr || !video->frameReady() || surface->getWidth() <= 0.0f || surface->getHeight() <= 0.0f)
        return true;
    flushCoreBatch();
    // The clip's frames are already cut to the stream's picture area (its
    // offsets inside the coded frame), so the whole surface is the picture.
    float left = 0.0f;
    float top = 0.0f;
    float right = surface->getWidth();
    float bottom = surface->getHeight();
    if (element->flipX.numberOr(0.0f) != 0.0f)
        std::swap(left, right);
    if (element->flipY.numberOr(0.0f) != 0.0f)
        std::swap(top, bottom);
    KVector2 corners[4];
    element->absolute.corners(corners);
    surface->setBlitColor(element->r.numberOr(1.0f), element->g.numberOr(1.0f), element->b.numberOr(1.0f), drawAlpha);
    // Inside a mask the quad is cut to the mask's rectangle and takes its
    // picture's alpha (a mask that lets nothing through draws nothing),
    // blended as a masked picture is.
    if (element->maskElement != nullptr) {
        surface->setBlendingFactors(KGraphic::kBlendSrcAlpha, KGraphic::kBlendInvSrcAlpha);
        drawQuadThroughMask(surface, HoFrameRect{left, top, right, bottom}, corners, element->maskElement);
        return true;
    }
    surface->blitAlphaQuadToQuad(left, top, right, top, right, bottom, left, bottom, corners[0].x, corners[0].y,
                                 corners[1].x, corners[1].y, corners[2].x, corners[2].y, corners[3].x, corners[3].y);
    return true;
}
