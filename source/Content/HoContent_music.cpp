// The content's music player: the music each scene asks for, fades between
// musics, the scene factor and the ducking under voice lines.

#include <algorithm>
#include <cmath>

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Scenes/HoScene.h"

// Fades the content's music from the sound playing now to the one asked for. A scene's variable, a
// script or a restored save records the wanted sound, and updateMusic, run step by step, fades the
// old one out, swaps them and lets the new one rise towards its target. musicVolume holds the
// faded volume alone; the scene factor is multiplied in when the volume is handed to the sound.
// The last factor is static, so contents share it.
float HoContent::lastMusicSceneFactor = 1.0f;

namespace {

// Volume steps per logic step.
constexpr float kFadeOutStep = 0.02f;
constexpr float kGameplaySilenceStep = 0.0025f;
constexpr float kRiseStep = 0.005f;
constexpr float kTransitionStep = 0.02f;
// Below this the fading music stops.
constexpr float kSilentVolume = 0.01f;
// The music's ceiling under a voice line, times the voice option.
constexpr float kDuckFactor = 0.2f;

const EValue* variableOf(const HoScene* scene, const char* name)
{
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

// -1 means no factor (1.0); others are clamped to 0..1.
float factorOf(float value)
{
    // Compares with exactly -1 before clamping: -0.5 becomes 0 and 1.5 becomes 1, but -1 becomes
    // 1.
    return value == -1.0f ? 1.0f : std::clamp(value, 0.0f, 1.0f);
}

// Sets the voices' engine volumes again from their own volumes; whether one
// plays. Voices are one-shot or looping sounds that were played, so the
// manager's two lists hold every voice that can play.
bool refreshVoices(HoResourceManager* manager)
{
    bool playing = false;
    if (manager == nullptr)
        return false;
    for (EArray<HoSound*>* list : {&manager->playedSounds(), &manager->loopingSounds()}) {
        for (HoSound* sound : *list) {
            if (sound == nullptr || !sound->isVoice() || sound->engineSound() == nullptr)
                continue;
            // Runs for the remaining voices too, so the loop must not stop at the first one found
            // playing.
            sound->setVolume(sound->baseVolume());
            playing = playing || sound->isPlaying();
        }
    }
    return playing;
}

} // namespace

void HoContent::requestSceneMusic(HoScene* scene)
{
    if (scene == nullptr)
        return;
    const EValue* asked = variableOf(scene, "#background_music");
    HoSound* wanted = asked != nullptr && asked->type == vtSound ? static_cast<HoSound*>(asked->payload.object) : nullptr;
    if (wanted != nullptr && !wanted->isMusic())
        wanted = nullptr;
    // Asking again for the music that plays is ignored, unless a different change is pending: then
    // the request must be replaced.
    if (wanted == music && (!m_musicChangeRequested || m_requestedMusic == wanted))
        return;
    m_musicChangeRequested = true;
    m_requestedMusic = wanted;
    // Ties the new music's target to the scene fade in updateMusic until the target is reached
    // while idle.
    musicFadeWithTransition = wanted != nullptr;
    requestedMusicRandomSeek = roundToInt(numberOr(variableOf(scene, "#background_music_random_seek"), 0.0f)) != 0;
    musicFactor = 1.0f;
}

bool HoContent::isMusicChangeRequested() const
{
    return m_musicChangeRequested;
}

void HoContent::updateMusic()
{
    if (m_core == nullptr || m_core->isLoading())
        return;
    m_core->applyOptions();
    HoGameShell* game = m_core->getGame();
    const float musicOption = game != nullptr ? game->optionNumber(kOptionMusic) : 1.0f;
    const float voiceOption = game != nullptr ? game->optionNumber(kOptionVoice) : 1.0f;
    // Turns the steps below into 1.0, the whole volume range, so a fade ends in one step.
    const bool fadeOff = game != nullptr && numberOr(&game->reservedOption(), 0.0f) == 1.0f;
    HoResourceManager* manager = resourceManager();

    bool voicePlaying = refreshVoices(manager);
    // A voice nobody can hear must not duck the music.
    if (voicePlaying && voiceOption < 0.01f)
        voicePlaying = false;

    // The scene factor.
    float factor = lastMusicSceneFactor;
    HoScene* active = getActiveScene();
    HoScene* current = getCurrentScene();
    if (active != nullptr && active->scriptContext != nullptr) {
        float value = numberOr(variableOf(active, "#e_music_factor"), -1.0f);
        if (active->isGameplay || active == current) {
            // A scene without its own factor takes its parent's: with -1 here and 0.4 in the
            // parent, the factor is 0.4. If neither sets one, it is 1.
            if (active->parent != nullptr && value == -1.0f)
                value = numberOr(variableOf(active->parent, "#e_music_factor"), 1.0f);
            factor = factorOf(value);
        } else {
            factor = factorOf(lastMusicSceneFactor);
        }
    }

    if (m_musicChangeRequested) {
        if (music != nullptr) {
            // During a cross-fade the old music is cut at once instead of fading, so the new one
            // can start in this same step.
            if (m_requestedMusic != nullptr && getState() == kStateLeaving && m_sceneStack.isCrossFading()) {
                music->stop();
                if (manager != nullptr)
                    manager->release(music);
                music = nullptr;
            } else {
                // From full volume the normal step needs about 50 steps to fall silent; going to
                // silence in a gameplay scene takes about 400.
                float step = kFadeOutStep;
                if (m_requestedMusic == nullptr && current != nullptr && current->isGameplay)
                    step = kGameplaySilenceStep;
                if (fadeOff)
                    step = 1.0f;
                musicVolume = std::max(0.0f, musicVolume - step);
                if (musicVolume > kSilentVolume) {
                    music->setVolume(musicVolume * factor);
                } else {
                    music->stop();
                    if (manager != nullptr)
                        manager->release(music);
                    music = nullptr;
                }
            }
        }
        if (music == nullptr) {
            // The old scene is still leaving, so the request stays pending and the new music
            // starts in a later step.
            if (getState() == kStateLeaving && !m_sceneStack.isCrossFading())
                return;
            music = m_requestedMusic;
            m_musicChangeRequested = false;
            musicVolume = 0.0f;
            if (music != nullptr) {
                if (manager != nullptr)
                    manager->retain(music);
                // Starts almost silent, matching the musicVolume of 0 set above; the reference
                // taken here is given back when the music is stopped.
                music->play(0.001f, requestedMusicRandomSeek);
            }
            m_requestedMusic = nullptr;
            requestedMusicRandomSeek = false;
        }
        return;
    }
    if (music == nullptr)
        return;

    float target = musicFactor * musicOption;
    if (musicFadeWithTransition)
        target *= m_sceneStack.getFadeAlpha();
    float step = m_sceneStack.getFadeAlpha() < 1.0f ? kTransitionStep : kRiseStep;
    if (fadeOff)
        step = 1.0f;
    // With the voice option at 0.5 the ceiling is 0.1. Taking the minimum means a quieter target
    // is not raised.
    if (voicePlaying && numberOr(variableOf(current, "#voice_affect_music"), 0.0f) == 1.0f)
        target = std::min(target, voiceOption * kDuckFactor);
    float volume = musicVolume;
    // A changed factor enters here even when the volume has reached its target: the minimum keeps
    // it there, and setVolume below applies the new factor.
    if (target > volume || factor != lastMusicSceneFactor) {
        volume = std::min(volume + step, target);
    } else if (volume > target) {
        volume = std::max(volume - step, target);
    } else {
        if (getState() == kStateIdle)
            musicFadeWithTransition = false;
        lastMusicSceneFactor = factor;
        return;
    }
    musicVolume = volume;
    music->setVolume(volume * factor);
    lastMusicSceneFactor = factor;
}

void HoContent::requestMusicByScript(HoSound* sound, bool randomSeek, float factor)
{
    // Asking for the playing sound starts no change and just sets its factor; asking for silence
    // leaves the factor as it was.
    if (sound != music) {
        m_musicChangeRequested = true;
        m_requestedMusic = sound;
        requestedMusicRandomSeek = randomSeek;
    }
    if (sound != nullptr)
        musicFactor = factor;
    ++m_animationCount;
}

void HoContent::restoreSavedMusic(HoSound* saved, float volume)
{
    const bool playing = saved == music;
    if (!playing) {
        // Music that is not playing yet is requested only while a scene other than a cutscene is
        // pending.
        HoScene* pending = m_sceneStack.getPendingScene();
        if (pending == nullptr || pending->isCutscene)
            return;
        m_musicChangeRequested = true;
        m_requestedMusic = saved;
        requestedMusicRandomSeek = false;
    }
    if (saved == nullptr || std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (playing)
        musicVolume = volume;
    HoGameShell* game = m_core != nullptr ? m_core->getGame() : nullptr;
    const float musicOption = game != nullptr ? game->optionNumber(kOptionMusic) : 1.0f;
    // Divides the option out because updateMusic multiplies it in again: a saved 0.4 with the
    // option at 0.8 gives a factor of 0.5 and a target of 0.4. A near-zero option is left out of
    // the division.
    if (musicOption >= kSilentVolume)
        musicFactor = std::clamp(volume / musicOption, 0.0f, 1.0f);
}
