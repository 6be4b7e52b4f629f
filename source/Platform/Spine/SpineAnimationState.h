#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Spine/SpineData.h"

// Plays animations on tracks, cross-fading between them, and reports what
// happens to listeners.
//
// Events, in the numbering the game layer uses:
// - Start: an entry became the current one of its track.
// - End: an entry stopped being current: replaced by another animation
//   (setAnimation, or a queued entry whose time came), cleared, or a
//   non-looping entry that ran past its end.
// - Complete: a loop finished (looping entries, once per loop, with the
//   count of loops so far) or a non-looping entry reached its end.
// - Event: a key of the animation's event timeline was passed.
// Listeners may start other animations from inside a call.

namespace platform::spine {

class Skeleton;
class AnimationState;

enum class EventType { Start = 0, End = 1, Complete = 2, Event = 3 };

using AnimationListener =
    std::function<void(AnimationState& state, int track, EventType type, const Event* event, int loopCount)>;

// Mix (cross-fade) durations between pairs of animations, in seconds.
class AnimationStateData {
public:
    explicit AnimationStateData(const SkeletonData& data) : m_skeletonData(&data) {}
    const SkeletonData& skeletonData() const { return *m_skeletonData; }
    void setMix(const Animation* from, const Animation* to, float duration);
    // False when either name is unknown.
    bool setMix(std::string_view from, std::string_view to, float duration);
    // The duration set for the pair, else defaultMix.
    float getMix(const Animation* from, const Animation* to) const;
    float defaultMix = 0;

private:
    const SkeletonData* m_skeletonData;
    std::map<std::pair<const Animation*, const Animation*>, float> m_mix;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    bool loop = false;
    float delay = 0;       // queued entries: seconds after the previous one starts
    float time = 0;        // seconds played; may be set to seek
    float lastTime = -1;
    float endTime = 0;     // the animation's duration
    float timeScale = 1;
    float mix = 1;         // how strongly the entry is applied, 0..1
    float mixTime = 0, mixDuration = 0;
    std::shared_ptr<TrackEntry> previous; // the entry faded out while this one fades in
    std::shared_ptr<TrackEntry> next;     // queued after this one
    AnimationListener listener;           // this entry's own listener, called before the state's
};

class AnimationState {
public:
    explicit AnimationState(const AnimationStateData& data) : m_data(&data) {}

    const AnimationStateData& data() const { return *m_data; }
    float timeScale = 1;
    void* userData = nullptr; // the owner's, untouched here
    void setListener(AnimationListener listener) { m_listener = std::move(listener); }
    const AnimationListener& listener() const { return m_listener; }

    // Advances every track by `seconds` × timeScale; starts queued entries
    // whose time came and clears finished non-looping ones.
    void update(float seconds);
    // Poses the skeleton from the current entries (fading out the previous
    // ones) and fires Event and Complete.
    void apply(Skeleton& skeleton);

    // Replaces the track's current entry (and drops its queue). Null when the
    // animation is null.
    TrackEntry* setAnimation(int track, const Animation* animation, bool loop);
    TrackEntry* setAnimation(int track, std::string_view name, bool loop);
    // Queues an animation after the track's last entry. A delay of 0 or less
    // starts it when the last entry ends, less the mix time.
    TrackEntry* addAnimation(int track, const Animation* animation, bool loop, float delay);
    TrackEntry* current(int track);
    void clearTrack(int track);
    void clearTracks();
    int trackCount() const { return static_cast<int>(m_tracks.size()); }

private:
    void setCurrent(int track, std::shared_ptr<TrackEntry> entry);
    void fire(int track, TrackEntry& entry, EventType type, const Event* event, int loopCount);

    const AnimationStateData* m_data;
    std::vector<std::shared_ptr<TrackEntry>> m_tracks;
    std::vector<Event> m_events;
    AnimationListener m_listener;
};

} // namespace platform::spine
