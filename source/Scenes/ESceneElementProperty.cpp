/*
 * Stores keyframes and turns an element's timeline position into the value of one of its members.
 * A track is set up by init, filled by addKey in rising time order, and then sampled by update for
 * its own element. copyFrom makes a detached copy that apply can sample for another element. Both
 * ways end in sample, which wraps the time, finds the two surrounding keys and interpolates
 * between them.
 */
#include "Scenes/ESceneElementProperty.h"

#include <cmath>

#include "Engine/System/KSystem.h"
#include "Scenes/ESceneElement.h"

namespace {

// Linear interpolation between two keys. Two keys at the same time (a file
// may give them) would divide by zero: the later key wins.
float interpolateLinear(float time0, float time1, float value0, float value1, float time)
{
    if (time1 == time0)
        return value1;
    return value0 + (value1 - value0) * (time - time0) / (time1 - time0);
}

} // namespace

float interpolateAngle(float time0, float time1, float value0, float value1, float time)
{
    // For 350 and 10 the gap is 340, so h is 160 and one turn is added to the smaller: 350 to 370,
    // with 360 halfway. For 0 and 800, h is 620 and two turns give 720 to 800. A gap of exactly
    // 180 is left alone.
    const float h = std::fabs(value1 - value0) - 180.0f;
    if (h > 0.0f) {
        const float turns = (std::floor(h / 360.0f) + 1.0f) * 360.0f;
        if (value0 < value1)
            value0 += turns;
        else
            value1 += turns;
    }
    return interpolateLinear(time0, time1, value0, value1, time);
}

void ESceneElementProperty::init(ESceneElement* element, int32_t keyCount, ETrackTarget target,
                                 EProducer<int32_t>& timePool, EProducer<float>& valuePool)
{
    m_element = element;
    m_member = target;
    m_target = (element != nullptr && target != nullptr) ? &(element->*target) : nullptr;
    m_keyCount = 0;
    m_capacity = 0;
    m_keyTimes = nullptr;
    m_keyValues = nullptr;
    m_ownTimes.clear();
    m_ownValues.clear();
    if (keyCount <= 0)
        return;
    m_keyTimes = timePool.allocateArray(keyCount);
    m_keyValues = valuePool.allocateArray(keyCount);
    // Room is granted only when both arrays were obtained; otherwise the capacity stays 0 and
    // addKey refuses each key instead of writing through null.
    if (m_keyTimes != nullptr && m_keyValues != nullptr)
        m_capacity = keyCount;
}

bool ESceneElementProperty::addKey(int32_t time, float value)
{
    if (m_keyCount >= m_capacity)
        return false;
    // Keys are not sorted here. They must arrive in rising time order, because sample searches
    // them by halving and takes the last one as the loop length.
    m_keyTimes[m_keyCount] = time;
    m_keyValues[m_keyCount] = value;
    ++m_keyCount;
    return true;
}

void ESceneElementProperty::update()
{
    if (m_target != nullptr)
        sample(m_element, m_target, false);
}

void ESceneElementProperty::apply(ESceneElement* element)
{
    if (element != nullptr && m_member != nullptr)
        sample(element, &(element->*m_member), true);
}

void ESceneElementProperty::copyFrom(const ESceneElementProperty& track)
{
    m_ownTimes.assign(track.m_keyTimes, track.m_keyTimes + track.m_keyCount);
    m_ownValues.assign(track.m_keyValues, track.m_keyValues + track.m_keyCount);
    // An "x" track counts as relative only while it still has an element, so a copy of a detached
    // copy is not shifted again; for "y" a second shift subtracts 0.
    const bool relative = track.m_member == &ESceneElement::y ||
                          (track.m_member == &ESceneElement::x && track.m_element != nullptr &&
                           track.m_element->parent == nullptr);
    if (relative && !m_ownValues.empty()) {
        // The first value is kept aside because the loop overwrites it: 100, 130, 90 become 0, 30,
        // -10.
        const float first = m_ownValues[0];
        for (float& value : m_ownValues)
            value -= first;
    }
    m_element = nullptr;
    m_target = nullptr;
    m_member = track.m_member;
    m_keyCount = track.m_keyCount;
    m_capacity = track.m_keyCount;
    // These point into the track's own vectors, which must not be resized while the pointers are
    // in use.
    m_keyTimes = m_ownTimes.data();
    m_keyValues = m_ownValues.data();
}

void ESceneElementProperty::sample(ESceneElement* element, EValue* target, bool keepWhenEmpty) const
{
    if (m_keyCount <= 0) {
        if (!keepWhenEmpty)
            target->setNumber(0.0f);
        return;
    }
    if (m_keyCount == 1 || element == nullptr) {
        target->setNumber(m_keyValues[0]);
        return;
    }
    const float currentTime = element->currentTime;
    int32_t t = roundToInt(currentTime);
    if (t < m_keyTimes[0]) {
        target->setNumber(m_keyValues[0]);
        return;
    }
    const int32_t last = m_keyTimes[m_keyCount - 1];
    if (t > last) {
        if (last <= 0) {
            target->setNumber(m_keyValues[m_keyCount - 1]);
            return;
        }
        // With the last key at 300, time 750 becomes 150. Time 300 itself is not wrapped, so the
        // final value is reached. The test above keeps the divisor from being 0.
        t %= last;
    }
    int32_t low = 0;
    int32_t high = m_keyCount - 1;
    // Narrows to neighbouring keys, keeping high = low + 1 at the end; a time equal to a middle
    // key moves low onto it.
    while (low < high - 1) {
        const int32_t middle = (low + high) / 2;
        if (t < m_keyTimes[middle])
            high = middle;
        else
            low = middle;
    }
    // Wrapping can land before the first key: with keys at 50 and 300, time 310 becomes 10 and
    // takes the first value.
    if (t < m_keyTimes[low]) {
        target->setNumber(m_keyValues[0]);
        return;
    }
    const float time0 = static_cast<float>(m_keyTimes[low]);
    const float time1 = static_cast<float>(m_keyTimes[high]);
    const float value = m_member == &ESceneElement::angle
                            ? interpolateAngle(time0, time1, m_keyValues[low], m_keyValues[high], static_cast<float>(t))
                            : interpolateLinear(time0, time1, m_keyValues[low], m_keyValues[high], static_cast<float>(t));
    target->setNumber(value);
    const int32_t length = element->timelineLength;
    // Uses the unrounded time and the element's timeline length, not the track's last key: time
    // 750 with length 600 gives 1.5, and with length 0 it gives -7.5.
    element->currentFrame.setNumber(length != 0 ? 0.01f * std::fmod(currentTime, static_cast<float>(length))
                                                : -0.01f * currentTime);
}
