#pragma once

// What an element needs of its scene, its content and the objects it shows,
// in one place: the element's code calls these instead of reaching into the
// neighbours, so that an element without a scene, a content or a script
// context (tests, tools, clones being built) simply gets the neutral answer.
// Main thread only.

#include <cstdint>

class ESceneElement;
class HoContent;
class HoScenePlayer;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoRenderable;
class HoSceneElementHoInfo;
class HoScene;
class HoScriptTask;
class HoScriptClosure;
class HoScriptContext;

// The content the element's scene belongs to, or null (no scene, or a scene
// of no content).
HoScenePlayer* elementPlayer(const ESceneElement* element);
// The content player itself (the key of its particle pool), or null.
HoContent* elementContent(const ESceneElement* element);
// The element's scene's script context, or null.
HoScriptContext* elementScript(const ESceneElement* element);
// Raises the busy counter of the current logic step.
void elementRaiseBusy(const ESceneElement* element);
// Hands a finished continuation to the scene's script, which runs it in its
// next step; without a script the continuation is deleted. A continuation
// that is not an effect's keeps the step busy.
void elementQueueFinished(const ESceneElement* element, HoScriptClosure* closure);
// The timeline position whose frame the element's picture shows now: the
// rounded currentTime, 0 when "animate_frames" is a negative number, the
// content's step counter when it is a positive one.
int32_t elementDrawFrameTime(ESceneElement* element);
// The step counter of the element's content (0 without one).
int32_t elementContentStep(const ESceneElement* element);
// The pointer position of the content that plays the element's scene;
// false without one.
bool elementContentPointer(const ESceneElement* element, float& x, float& y);
// The scene's logic-step counter (0 before its first step or without scene).
int32_t elementSceneFrameCounter(const ESceneElement* element);
// The scene has finished its set-up (true without a scene).
bool elementSceneSetUp(const ESceneElement* element);
// The scene's set-up is running (false without a scene).
bool elementSceneInSetUp(const ESceneElement* element);
// The idle motion's alpha offset while it pulses the alpha, else 0.
float elementIdleAlphaOffset(const ESceneElement* element);
// Idle motion and particles of one logic step.
void elementTickMedia(ESceneElement* element);
// A particle instance from the particle pool of the element's content (not
// started); and an instance given back to the pool it came from (null is
// ignored).
HoParticleSystemInstance* elementTakeParticles(const ESceneElement* element);
void elementGiveBackParticles(const ESceneElement* element, HoParticleSystemInstance* instance);
// The picture's loop position of a timeline position; false when it has
// none.
bool elementLoopTime(ESceneElement* element, int32_t time, int32_t& position);
// Steps the running effects; deletes the finished ones.
void elementTickEffects(ESceneElement* element);
// Draws the element's particle instance and its fading one at the element's
// "alpha" times `alpha`; false when the element has no particles (its
// picture is drawn instead).
bool elementDrawParticles(ESceneElement* element, float alpha);
// The element's video: a reference taken (lock) or given back; the logic
// step (seek, play and stop, loop, "video_finished"); the draw pass (false
// without a video).
void elementLockVideo(ESceneElement* element, bool lock);
void elementTickVideo(ESceneElement* element);
bool elementDrawVideo(ESceneElement* element, float alpha);
// The largest opening progress (0..1) among the content's scene-stack
// records of the element's scene; 0 when there is none.
float elementSceneOpening(const ESceneElement* element);
// Deletes every running effect of the element (without finish callbacks).
void elementDeleteEffects(ESceneElement* element);
// The zoom and zoom centre of the scene camera (left as given without one;
// a zoom of 0 is left out too).
void elementCameraZoom(const ESceneElement* element, float& zoom, float& centreX, float& centreY);
// The depth of the first element of the scene's update order (0 without).
float elementFirstUpdateDepth(const ESceneElement* element);
// Links a generated task to the scene it belongs to: the task's custom
// property "scene".
void elementLinkTask(HoScriptTask* task, HoScene* scene);
// A hidden-object record for the element, initialised for it and owned by
// it.
HoSceneElementHoInfo* elementNewHoInfo(ESceneElement* element);
