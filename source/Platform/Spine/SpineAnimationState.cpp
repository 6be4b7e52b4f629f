/*
 * Advances and applies a list of tracks, each with one current entry that may have another fading
 * out behind it and a chain of queued ones ahead. A frame calls update, which moves the clocks and
 * starts or clears entries, then apply, which poses the skeleton, fires events and records the
 * time reached in lastTime. The next update decides from lastTime, so the two have to alternate.
 * Entries become current in setCurrent, which also sets up the fade. Listeners run in the middle
 * of these methods and may change the tracks, so shared pointers keep the entry in hand alive.
 */
#include "Platform/Spine/SpineAnimationState.h"

#include <cmath>

#include "Platform/Spine/SpineSkeleton.h"

namespace platform::spine {

void AnimationStateData::setMix(const Animation* from, const Animation* to, float duration)
{
    // The pair is ordered: a duration for one direction says nothing about the way back. Setting a
    // pair again replaces its value, and a null on either side is ignored.
    if (from != nullptr && to != nullptr)
        m_mix[{from, to}] = duration;
}

bool AnimationStateData::setMix(std::string_view from, std::string_view to, float duration)
{
    const Animation* a = m_skeletonData->findAnimation(from);
    const Animation* b = m_skeletonData->findAnimation(to);
    if (a == nullptr || b == nullptr)
        return false;
    setMix(a, b, duration);
    return true;
}

float AnimationStateData::getMix(const Animation* from, const Animation* to) const
{
    auto it = m_mix.find({from, to});
    return it == m_mix.end() ? defaultMix : it->second;
}

void AnimationState::fire(int track, TrackEntry& entry, EventType type, const Event* event, int loopCount)
{
    // Copies: a listener may replace either while it runs.
    if (AnimationListener own = entry.listener)
        own(*this, track, type, event, loopCount);
    if (AnimationListener shared = m_listener)
        shared(*this, track, type, event, loopCount);
}

void AnimationState::update(float seconds)
{
    seconds *= timeScale;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        std::shared_ptr<TrackEntry> current = m_tracks[i];
        if (!current)
            continue;
        current->time += seconds * current->timeScale;
        if (current->previous) {
            float previousDelta = seconds * current->previous->timeScale;
            // The fade clock advances at the outgoing entry's speed: with its timeScale at 0.5, a
            // step of 0.1 adds 0.05 to mixTime.
            current->previous->time += previousDelta;
            current->mixTime += previousDelta;
        }
        if (std::shared_ptr<TrackEntry> next = current->next) {
            // The queued entry starts with the overshoot: with a delay of 2 and a lastTime of 2.1
            // it begins at 0.1. Its own lastTime is still -1, so the next apply reports the keys
            // in between. Below zero it keeps waiting.
            next->time = current->lastTime - next->delay;
            if (next->time >= 0)
                setCurrent(static_cast<int>(i), next);
        } else if (!current->loop && current->lastTime >= current->endTime) {
            // lastTime shows that apply has already posed the end, so the final pose is applied
            // before the track is cleared. An entry with another queued behind it stays until that
            // one starts.
            clearTrack(static_cast<int>(i));
        }
    }
}

void AnimationState::apply(Skeleton& skeleton)
{
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        std::shared_ptr<TrackEntry> current = m_tracks[i];
        if (!current)
            continue;
        m_events.clear();
        float time = current->time;
        // A finished entry holds its last pose while its clock runs on.
        if (!current->loop && time > current->endTime)
            time = current->endTime;
        if (std::shared_ptr<TrackEntry> previous = current->previous) {
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime)
                previousTime = previous->endTime;
            // The outgoing entry sets the pose that the current one is blended over, so it has to
            // come first. It gets no event list, so its event keys are not reported during the
            // fade.
            previous->animation->apply(skeleton, previousTime, previousTime, previous->loop, nullptr);
            // With 0.1 of 0.4 seconds gone and a mix of 1, alpha is 0.25.
            float alpha = current->mixDuration > 0 ? current->mixTime / current->mixDuration * current->mix : 1;
            if (alpha >= 1) {
                alpha = 1;
                current->previous.reset();
            }
            current->animation->mix(skeleton, current->lastTime, time, current->loop, &m_events, alpha);
        } else if (current->mix == 1) {
            current->animation->apply(skeleton, current->lastTime, time, current->loop, &m_events);
        } else {
            current->animation->mix(skeleton, current->lastTime, time, current->loop, &m_events, current->mix);
        }

        // Listeners may change the track: the events are copied first.
        std::vector<Event> events = std::move(m_events);
        // The pointer given to listeners leads into this local list, so it is good only during the
        // call.
        for (const Event& e : events)
            fire(static_cast<int>(i), *current, EventType::Event, &e, 0);

        float end = current->endTime;
        bool complete;
        // A loop is complete when its phase falls: with an end of 1, a step from 0.9 to 1.1 takes
        // the phase from 0.9 to 0.1, and the count is 1. A non-looping entry must cross its end
        // between the last time and this one, so later calls do not report it again.
        if (current->loop)
            complete = end > 0 && std::fmod(current->lastTime, end) > std::fmod(time, end);
        else
            complete = current->lastTime < end && time >= end;
        if (complete) {
            // A length of zero cannot be divided by, so such an entry counts as played once.
            int count = end > 0 ? static_cast<int>(time / end) : 1;
            fire(static_cast<int>(i), *current, EventType::Complete, nullptr, count);
        }
        current->lastTime = current->time;
    }
}

// Puts `entry` in the track and fades to it from the one that was there. The replaced entry gives
// up its own previous and its queue, so fades do not build up a chain.
void AnimationState::setCurrent(int track, std::shared_ptr<TrackEntry> entry)
{
    if (track >= static_cast<int>(m_tracks.size()))
        m_tracks.resize(static_cast<std::size_t>(track) + 1);
    std::shared_ptr<TrackEntry> current = m_tracks[track];
    if (current) {
        std::shared_ptr<TrackEntry> previous = std::move(current->previous);
        current->previous.reset();
        current->next.reset();
        // End goes out while the old entry is still in the track, and Start only after the new one
        // is stored.
        fire(track, *current, EventType::End, nullptr, 0);
        entry->mixDuration = m_data->getMix(current->animation, entry->animation);
        // A duration of zero leaves previous empty, which makes a hard cut. Otherwise, an entry
        // replaced at 0.1 of 0.4 had reached 0.25, so the older one goes on fading; replaced at
        // 0.3, it fades out itself.
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            // Keep fading from the older entry when the newer one had barely
            // started to show.
            if (previous && current->mixDuration > 0 && current->mixTime / current->mixDuration < 0.5f)
                entry->previous = previous;
            else
                entry->previous = current;
        }
    }
    m_tracks[track] = entry;
    fire(track, *entry, EventType::Start, nullptr, 0);
}

// Start fires before this returns, so a listener put on the returned entry misses it. The state
// owns the entry, and the pointer ends with it.
TrackEntry* AnimationState::setAnimation(int track, const Animation* animation, bool loop)
{
    if (animation == nullptr || track < 0)
        return nullptr;
    auto entry = std::make_shared<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    entry->endTime = animation->duration;
    setCurrent(track, entry);
    return entry.get();
}

TrackEntry* AnimationState::setAnimation(int track, std::string_view name, bool loop)
{
    return setAnimation(track, m_data->skeletonData().findAnimation(name), loop);
}

TrackEntry* AnimationState::addAnimation(int track, const Animation* animation, bool loop, float delay)
{
    if (animation == nullptr || track < 0)
        return nullptr;
    auto entry = std::make_shared<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    entry->endTime = animation->duration;
    if (track >= static_cast<int>(m_tracks.size()))
        m_tracks.resize(static_cast<std::size_t>(track) + 1);
    TrackEntry* last = m_tracks[track].get();
    // There is nothing to wait for, so the entry starts at once and the given delay is dropped.
    if (last == nullptr) {
        entry->delay = 0;
        setCurrent(track, entry);
        return entry.get();
    }
    while (last->next)
        last = last->next.get();
    // The delay counts from the start of the entry before. With an end of 2 and a mix of 0.2, a
    // delay of 0 becomes 1.8, so the fade runs out as the old animation ends; -0.5 becomes 1.3.
    if (delay <= 0)
        delay += last->endTime - m_data->getMix(last->animation, animation);
    entry->delay = delay;
    last->next = entry;
    return entry.get();
}

TrackEntry* AnimationState::current(int track)
{
    if (track < 0 || track >= static_cast<int>(m_tracks.size()))
        return nullptr;
    return m_tracks[track].get();
}

void AnimationState::clearTrack(int track)
{
    if (track < 0 || track >= static_cast<int>(m_tracks.size()))
        return;
    std::shared_ptr<TrackEntry> current = m_tracks[track];
    if (!current)
        return;
    fire(track, *current, EventType::End, nullptr, 0);
    // The End listener may have started another animation on this track, and that one must stay.
    if (m_tracks[track] == current)
        m_tracks[track].reset();
    current->previous.reset();
    current->next.reset();
}

void AnimationState::clearTracks()
{
    for (std::size_t i = 0; i < m_tracks.size(); ++i)
        clearTrack(static_cast<int>(i));
    m_tracks.clear();
}

} // namespace platform::spine
