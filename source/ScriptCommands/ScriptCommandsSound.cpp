/*
 * Carries out the script commands for sounds, music and element videos. The handlers read their
 * parameters by 0-based position, resolve the first one to a sound or element where the command
 * names one, and mostly return quietly when there is nothing to act on. Looping sounds started by
 * cmdSound are entered in the resource manager's loopingSounds() list, which cmdAmbientalSounds
 * walks later, so starting and stopping have to keep that list in step. The video handlers work on
 * state kept in HoVideo (stopped, playing, the range, a pending seek or rewind) and switch the
 * element active or inactive along with it.
 */
#include "ScriptCommands/ScriptCommandsSound.h"

#include <algorithm>

#include "Content/HoContent.h"
#include "Engine/Sound/KSound.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoVideo.h"
#include "Script/HoScriptCommandTable.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

using namespace scriptargs;

namespace {

// The stop form of "sound": a volume at or below this.
constexpr float kSilentVolume = 0.001f;

// Null while no engine is current; callers test for that before they use the manager.
HoResourceManager* resources()
{
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getResourceManager() : nullptr;
}

// A number that rounds (half away from zero) to a non-zero whole number.
bool flagAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    // 0.5 rounds to 1 and counts as set, 0.4 rounds to 0 and does not; -1 counts as set too.
    return roundToInt(numberAt(context, command, position, 0.0f)) != 0;
}

// The number 1.
bool isOneAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    // Stricter than flagAt: a 2 is set there but not here.
    return holdsNumber(readAt(context, command, position), 1.0f);
}

// Pauses (only those playing) or resumes every sound with an engine sound
// that `pick` takes, in the manager's table.
template <typename Pick>
void pauseSounds(bool pause, Pick pick)
{
    HoResourceManager* manager = resources();
    if (manager == nullptr)
        return;
    manager->forEachResource([&](HoResource* resource) {
        // The static_cast below holds only for resources of this type, so the test has to come
        // first.
        if (resource->type() != kResourceSound)
            return;
        auto* sound = static_cast<HoSound*>(resource);
        KSound* engine = sound->engineSound();
        if (engine == nullptr || !pick(sound))
            return;
        // Resuming does not ask isPlaying(), and nothing records which command paused a sound. A
        // sound paused by "control_sound" is therefore resumed here as well when `pick` takes it.
        if (!pause)
            engine->setPaused(false);
        else if (sound->isPlaying())
            engine->setPaused(true);
    });
}

// The element is handed out even when it has no video, so callers test the returned video. A
// non-null video means the element is non-null too.
HoVideo* videoAt(HoScriptContext* context, HoScriptCommand* command, ESceneElement** element = nullptr)
{
    ESceneElement* found = elementAt(context, command, 0);
    if (element != nullptr)
        *element = found;
    return found != nullptr ? found->video : nullptr;
}

} // namespace

void cmdSound(HoScriptContext* context, HoScriptCommand* command)
{
    HoSound* sound = command->soundParameter(context, 0);
    if (sound == nullptr)
        return;
    const float volume = numberAt(context, command, 1, 1.0f);
    HoResourceManager* manager = resources();
    if (volume > kSilentVolume) {
        // A scene that is being left starts no more sounds. The test sits inside the play branch,
        // so the stop form still works during that time.
        const HoScene* scene = context->scene();
        if (scene != nullptr && scene->leaving)
            return;
        // Pairs with releaseSound in the stop form, which is called under the same
        // runtimeLoading() condition.
        if (context->runtimeLoading())
            context->holdSound(sound);
        if (!sound->isLooping()) {
            const bool loop = flagAt(context, command, 2);
            sound->play(volume, false, false, loop);
            // A loop asked for by the flag is listed with the playing loops,
            // so the options re-level it and the content's end stops it.
            if (loop && manager != nullptr)
                manager->loopingSounds().addUnique(sound);
            return;
        }
        // A loop that is already playing only takes the new volume, so a script may repeat the
        // command without starting the loop over.
        if (sound->isPlaying())
            sound->setVolume(volume);
        else
            sound->play(volume);
        if (manager != nullptr)
            manager->loopingSounds().addUnique(sound);
        return;
    }
    // Volume 0 alone stops just a sound whose isLooping() is true; another one plays on unless
    // parameter 3 rounds to non-zero.
    if (!sound->isLooping() && !flagAt(context, command, 3))
        return;
    sound->stop();
    if (context->runtimeLoading())
        context->releaseSound(sound);
    // Once out of the list, the sound is no longer reached by "ambiental_sounds".
    if (manager != nullptr)
        manager->loopingSounds().remove(sound);
}

void cmdHoverSound(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr)
        return;
    // The old sound is stopped while the element still points to it. A null new sound is passed on
    // as well, after the old one has been silenced.
    if (element->hoverSound != nullptr)
        element->hoverSound->stop();
    HoSound* sound = command->soundParameter(context, 1);
    element->setHoverSound(sound, numberAt(context, command, 2, 1.0f));
}

void cmdMusic(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    HoSound* sound = command->soundParameter(context, 0);
    // The random start is asked for only when the track differs from the content's current music,
    // so naming the same track again does not make it jump.
    const bool randomSeek = sound != content->music && flagAt(context, command, 2);
    // A null sound is still a valid request and is passed on with a factor of 1, whatever
    // parameter 1 holds.
    const float factor = sound != nullptr ? numberAt(context, command, 1, 1.0f) : 1.0f;
    content->requestMusicByScript(sound, randomSeek, factor);
}

void cmdPauseAllVoice(HoScriptContext* context, HoScriptCommand* command)
{
    // Exactly 1 pauses the voices; another value resumes them.
    pauseSounds(isOneAt(context, command, 0), [](HoSound* sound) { return sound->isVoice(); });
}

void cmdPauseSounds(HoScriptContext* context, HoScriptCommand* command)
{
    // The filter excludes voices only, so music that is not a voice is paused along with the
    // effects.
    pauseSounds(isOneAt(context, command, 0), [](HoSound* sound) { return !sound->isVoice(); });
}

void cmdControlSound(HoScriptContext* context, HoScriptCommand* command)
{
    HoSound* sound = command->soundParameter(context, 0);
    if (sound != nullptr && sound->engineSound() != nullptr)
        sound->engineSound()->setPaused(isOneAt(context, command, 1));
}

void cmdAmbientalSounds(HoScriptContext* context, HoScriptCommand* command)
{
    // The sense is reversed against the pause commands above: 0 pauses, another number resumes.
    const bool pause = holdsNumber(readAt(context, command, 0), 0.0f);
    HoResourceManager* manager = resources();
    if (manager == nullptr)
        return;
    for (HoSound* sound : manager->loopingSounds()) {
        // The list can also hold music, which this command must leave running.
        if (sound != nullptr && sound->isLooping() && !sound->isMusic() && sound->engineSound() != nullptr)
            sound->engineSound()->setPaused(pause);
    }
}

void cmdVideo(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = nullptr;
    HoVideo* video = videoAt(context, command, &element);
    if (video == nullptr)
        return;
    // Activating the element and clearing `stopped` come before the clip test, so they take effect
    // even while no clip is loaded.
    element->setActive(true);
    video->stopped = false;
    platform::VideoClip* clip = video->clip();
    const float speed = numberAt(context, command, 3, 1.0f);
    if (clip == nullptr) {
        if (speed != 1.0f)
            reportCommandError(context, "%.200s: Video not loaded. Video speed cannot be set until video is loaded.",
                               element->name != nullptr ? element->name : "");
        return;
    }
    if (isOneAt(context, command, 1))
        clip->restart();
    const bool loop = isOneAt(context, command, 2);
    clip->setAutoRestart(loop);
    if (loop)
        video->finished = false;
    clip->setPlaybackSpeed(speed);
}

void cmdVideoSeek(HoScriptContext* context, HoScriptCommand* command)
{
    HoVideo* video = videoAt(context, command);
    if (video == nullptr)
        return;
    platform::VideoClip* clip = video->clip();
    if (!isNumberAt(context, command, 1) || clip == nullptr) {
        reportCommandError(context, "Missing or invalid frame number");
        return;
    }
    const int32_t frame = roundToInt(numberAt(context, command, 1));
    // Frame -5 becomes 0. The inner max keeps the upper bound from dropping below the lower one,
    // which std::clamp requires.
    clip->seekToFrame(std::clamp(frame, 0, std::max(clip->frameCount(), 0)));
}

void cmdVideoPlay(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = nullptr;
    HoVideo* video = videoAt(context, command, &element);
    if (video == nullptr)
        return;
    video->rangeValue = -1.0f;
    if (isNumberAt(context, command, 1)) {
        video->rangeStart = numberAt(context, command, 1);
        // Given only a start of 10, the range is 10 to -1 and the pending seek is 10. Without a
        // number in parameter 1 the earlier range stays as it was.
        video->rangeEnd = isNumberAt(context, command, 2) ? numberAt(context, command, 2) : -1.0f;
        // The range starts at its first frame.
        video->pendingSeek = std::max(0, roundToInt(video->rangeStart));
    }
    element->setActive(true);
    video->stopped = false;
    // The range is stored before this return, so a video already playing takes a new range without
    // its timer being started again.
    if (video->isPlaying())
        return;
    if (platform::VideoClip* clip = video->clip()) {
        // A requested rewind is done once, just before playback, and its flag is cleared so that a
        // later pause and play continues from the same place.
        if (video->rewindPending) {
            clip->timer().seek(0.0);
            video->rewindPending = false;
        }
        clip->timer().play();
    }
    video->playing = true;
}

void cmdVideoPause(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = nullptr;
    HoVideo* video = videoAt(context, command, &element);
    if (video == nullptr)
        return;
    // Stopping and hiding apply even to a video that is not playing; only the timer and the
    // `playing` flag depend on isPlaying().
    video->stopped = true;
    element->setActive(false);
    if (video->isPlaying()) {
        video->clip()->timer().pause();
        video->playing = false;
    }
}

// These strings are the words scripts use. Changing a spelling here, "ambiental_sounds" included,
// cuts off the scripts that use it.
void registerSoundCommandHandlers()
{
    setCommandHandler("sound", &cmdSound);
    setCommandHandler("hover_sound", &cmdHoverSound);
    setCommandHandler("music", &cmdMusic);
    setCommandHandler("pause_all_voice", &cmdPauseAllVoice);
    setCommandHandler("pause_sounds", &cmdPauseSounds);
    setCommandHandler("control_sound", &cmdControlSound);
    setCommandHandler("ambiental_sounds", &cmdAmbientalSounds);
    setCommandHandler("video", &cmdVideo);
    setCommandHandler("video_seek", &cmdVideoSeek);
    setCommandHandler("video_play", &cmdVideoPlay);
    setCommandHandler("video_pause", &cmdVideoPause);
}
