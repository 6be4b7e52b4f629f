#pragma once

// Keyframe tracks: one number value of an element ("x", "y", "z", "sx", "sy",
// "angle", "a", its play value, "r", "g" or "b") driven along keys of the
// scene file and sampled at the element's timeline position.
//
// Units: key times and the element's `currentTime` are hundredths of a
// second; angles are degrees. Main thread only (tracks are made by the scene
// reader, which may run on the content loader thread while the scene is not
// yet current).

#include <cstdint>
#include <vector>

#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class ESceneElement;

// The element value a track drives: one of the element's number members.
using ETrackTarget = EValue ESceneElement::*;

// The value at `time` between (time0, value0) and (time1, value1), turning
// the short way round: when the two angles are more than 180 degrees apart,
// the smaller one is raised by whole turns until they are not. The result is
// not brought back into 0..360. Equal times give value1.
float interpolateAngle(float time0, float time1, float value0, float value1, float time);

// One keyframe track. Tracks live in the scene's track pool and their keys in
// the scene's integer and float pools; nothing is freed one by one. A
// detached copy (copyFrom) holds its keys itself and names its target only as
// a member, so that it can be applied to any element.
class ESceneElementProperty {
public:
    ESceneElementProperty() = default;
    ESceneElementProperty(const ESceneElementProperty&) = delete;
    ESceneElementProperty& operator=(const ESceneElementProperty&) = delete;

    // Takes key arrays with room for `keyCount` keys from the pools (more
    // than 100 keys get arrays of their own, which the pools keep); no key is
    // stored yet. The element must outlive the track.
    void init(ESceneElement* element, int32_t keyCount, ETrackTarget target, EProducer<int32_t>& timePool,
              EProducer<float>& valuePool);

    // Appends a key (time in hundredths of a second); false, and nothing
    // stored, when the track already holds as many keys as it has room for.
    bool addKey(int32_t time, float value);

    // The scene's sampling of the track at its element's `currentTime`: no
    // keys give the number 0, one key its value; otherwise the time wraps at
    // the last key time and the value is interpolated between the keys around
    // it (the short way for "angle"), and the element's "current_frame" is
    // refreshed. A time before the first key gives the first value and leaves
    // "current_frame" alone. Nothing for a detached copy.
    void update();

    // Makes this track a detached copy of another: the same keys, with the
    // first value subtracted from every value of a "y" track and of an "x"
    // track whose element has no parent (such a copy moves relative to where
    // it is applied).
    void copyFrom(const ESceneElementProperty& track);

    // Samples this track for another element at that element's
    // `currentTime`, as update does, except that a track without keys leaves
    // the value as it is.
    void apply(ESceneElement* element);

    ESceneElement* element() const { return m_element; }
    // Keys stored, and keys there is room for.
    int32_t keyCount() const { return m_keyCount; }
    int32_t capacity() const { return m_capacity; }
    // The key times and values (keyCount() entries; values may be adjusted
    // in place, e.g. when a scene merges another into itself).
    const int32_t* keyTimes() const { return m_keyTimes; }
    float* keyValues() { return m_keyValues; }
    const float* keyValues() const { return m_keyValues; }
    // The driven value (null for a detached copy) and which member it is.
    EValue* target() const { return m_target; }
    ETrackTarget targetMember() const { return m_member; }
    bool isDetached() const { return m_target == nullptr; }

private:
    void sample(ESceneElement* element, EValue* target, bool keepWhenEmpty) const;

    ESceneElement* m_element = nullptr;
    int32_t m_keyCount = 0;
    int32_t* m_keyTimes = nullptr;
    float* m_keyValues = nullptr;
    EValue* m_target = nullptr;
    ETrackTarget m_member = nullptr;
    int32_t m_capacity = 0;
    // The keys of a detached copy.
    std::vector<int32_t> m_ownTimes;
    std::vector<float> m_ownValues;
};
