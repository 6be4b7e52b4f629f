/*
 * Poses a skeleton at one moment of an animation. Animation::mix folds the times of a looping
 * animation into one pass and runs the timelines in their stored order; they look up the keys
 * around the time and write to a bone, slot, constraint, the draw order or the event list. Bones,
 * colours, IK mix and vertices are interpolated through the earlier key's curve, then approached
 * by alpha, while attachments, draw order and events take whole keys. The attachment and event
 * timelines also read the last time, and a last time above the current one tells them that a loop
 * has wrapped.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Platform/Spine/SpineData.h"
#include "Platform/Spine/SpineSkeleton.h"

namespace platform::spine {

namespace {

// Brings an angle into the half turn either side of zero, so a difference passed through it goes
// the shorter way round: 350 becomes 530, then 170 after fmod, then -10. fmod keeps the sign of
// its input, hence the correction for negative values: -190 gives -10, then 350, then 170.
float wrapDegrees(float angle)
{
    angle = std::fmod(angle + 180, 360.0f);
    if (angle < 0)
        angle += 360;
    return angle - 180;
}

// Index of the first key later than `time`; keys are in time order.
template <typename Keys>
std::size_t firstKeyAfter(const Keys& keys, float time)
{
    // A key lying exactly at `time` falls before the result, so the result less one is the key in
    // force.
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const auto& key) { return t < key.time; });
    return static_cast<std::size_t>(it - keys.begin());
}

// For a time strictly inside the keys: the key before it and the eased
// progress towards the next one.
template <typename Keys>
std::size_t segmentAt(const Keys& keys, float time, float& percent)
{
    // Callers have already ruled out times before the first key and at or after the last, so next
    // is at least 1 and still inside the list.
    std::size_t next = firstKeyAfter(keys, time);
    std::size_t prev = next - 1;
    float span = keys[next].time - keys[prev].time;
    float linear = span > 0 ? (time - keys[prev].time) / span : 1;
    linear = std::clamp(linear, 0.0f, 1.0f);
    // The easing belongs to the key being left; the next key's curve plays no part until that key
    // is reached.
    percent = keys[prev].curve.apply(linear);
    return prev;
}

// One coordinate of a cubic Bezier curve from 0 to 1. The start point is 0, so its term is left
// out.
float bezierComponent(float t, float c1, float c2)
{
    float u = 1 - t;
    return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

} // namespace

float Curve::apply(float percent) const
{
    switch (kind) {
    case Kind::Linear: return percent;
    // Zero progress holds the earlier key's value until the next key is reached.
    case Kind::Stepped: return 0;
    case Kind::Bezier: break;
    }
    // The x of the curve grows with t when both control x lie in 0..1, which
    // the reader ensures; halving finds t for the given x.
    float lo = 0, hi = 1;
    // Each pass halves the interval, so 24 passes leave about 0.00000006, close to the resolution
    // of a float.
    for (int i = 0; i < 24; ++i) {
        float mid = (lo + hi) / 2;
        if (bezierComponent(mid, cx1, cx2) < percent)
            lo = mid;
        else
            hi = mid;
    }
    return bezierComponent((lo + hi) / 2, cy1, cy2);
}

// Key angles are offsets from the bone's setup rotation. Before the first key the bone is left as
// it is, and from the last key on that key's angle holds.
void RotateTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    if (keys.empty() || time < keys[0].time)
        return;
    Bone& b = skeleton.bones()[bone];
    float angle;
    if (time >= keys.back().time) {
        angle = keys.back().angle;
    } else {
        float percent;
        std::size_t i = segmentAt(keys, time, percent);
        // Going from 170 to -170 is a difference of -340, wrapped to 20, so halfway the angle is
        // 180 and not 0.
        angle = keys[i].angle + wrapDegrees(keys[i + 1].angle - keys[i].angle) * percent;
    }
    // The gap to the target is wrapped too, so a partial alpha also turns the shorter way. At
    // alpha 1 the bone lands on the target or a whole number of turns from it.
    b.rotation += wrapDegrees(b.data->rotation + angle - b.rotation) * alpha;
}

void TranslateTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    if (keys.empty() || time < keys[0].time)
        return;
    Bone& b = skeleton.bones()[bone];
    float vx, vy;
    if (time >= keys.back().time) {
        vx = keys.back().x;
        vy = keys.back().y;
    } else {
        float percent;
        std::size_t i = segmentAt(keys, time, percent);
        vx = keys[i].x + (keys[i + 1].x - keys[i].x) * percent;
        vy = keys[i].y + (keys[i + 1].y - keys[i].y) * percent;
    }
    // Translation keys are added to the setup position, while scale keys multiply the setup scale:
    // a setup of 2 and a key of 1.5 aim at 3, and alpha 0.5 takes a bone now at 2 to 2.5.
    if (kind == Kind::Translate) {
        b.x += (b.data->x + vx - b.x) * alpha;
        b.y += (b.data->y + vy - b.y) * alpha;
    } else {
        b.scaleX += (b.data->scaleX * vx - b.scaleX) * alpha;
        b.scaleY += (b.data->scaleY * vy - b.scaleY) * alpha;
    }
}

void ColorTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    if (keys.empty() || time < keys[0].time)
        return;
    float c[4];
    if (time >= keys.back().time) {
        const Key& k = keys.back();
        c[0] = k.r, c[1] = k.g, c[2] = k.b, c[3] = k.a;
    } else {
        float p;
        std::size_t i = segmentAt(keys, time, p);
        const Key& a = keys[i];
        const Key& n = keys[i + 1];
        c[0] = a.r + (n.r - a.r) * p;
        c[1] = a.g + (n.g - a.g) * p;
        c[2] = a.b + (n.b - a.b) * p;
        c[3] = a.a + (n.a - a.a) * p;
    }
    Slot& s = skeleton.slots()[slot];
    if (alpha < 1) {
        s.r += (c[0] - s.r) * alpha;
        s.g += (c[1] - s.g) * alpha;
        s.b += (c[2] - s.b) * alpha;
        s.a += (c[3] - s.a) * alpha;
    } else {
        s.r = c[0], s.g = c[1], s.b = c[2], s.a = c[3];
    }
}

void AttachmentTimeline::apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events,
                               float alpha) const
{
    if (keys.empty())
        return;
    // With FLT_MAX as its time the nested call picks the last key and cannot take itself for
    // another wrap.
    if (time < keys[0].time) {
        // Wrapped past the end of a loop: the keys after the last time still count.
        if (lastTime > time)
            apply(skeleton, lastTime, FLT_MAX, events, alpha);
        return;
    }
    // After a wrap the keys from the start of the loop up to `time` count as passed; -1 lies
    // before a key at zero.
    if (lastTime > time)
        lastTime = -1;
    std::size_t i = time >= keys.back().time ? keys.size() - 1 : firstKeyAfter(keys, time) - 1;
    // Only a key that was passed since the last time changes the slot, so an
    // attachment set by other means stays until the next key.
    if (keys[i].time < lastTime)
        return;
    Slot& s = skeleton.slots()[slot];
    // A key without a name empties the slot.
    const Attachment* attachment = keys[i].name.empty() ? nullptr : skeleton.getAttachment(slot, keys[i].name);
    if (attachment != s.attachment)
        skeleton.setSlotAttachment(s, attachment);
}

// Adds the keys later than lastTime and up to `time` inclusive, so adjoining steps report a key
// once. In a loop of 1 second, going from 0.9 to 0.1 first adds a key at 0.95, then one at 0.05.
void EventTimeline::apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events,
                          float alpha) const
{
    if (events == nullptr || keys.empty())
        return;
    if (lastTime > time) {
        // Wrapped: first the events up to the end, then from the start.
        apply(skeleton, lastTime, FLT_MAX, events, alpha);
        lastTime = -1;
    } else if (lastTime >= keys.back().time) {
        return;
    }
    if (time < keys[0].time)
        return;
    std::size_t i = lastTime < keys[0].time ? 0 : firstKeyAfter(keys, lastTime);
    for (; i < keys.size() && time >= keys[i].time; ++i)
        events->push_back(keys[i]);
}

void DrawOrderTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float) const
{
    if (keys.empty() || time < keys[0].time)
        return;
    std::size_t i = time >= keys.back().time ? keys.size() - 1 : firstKeyAfter(keys, time) - 1;
    std::vector<int>& order = skeleton.drawOrder();
    // An empty key stands for ascending slot order: 0, 1, 2 and so on.
    if (keys[i].order.empty()) {
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(k);
    } else {
        order = keys[i].order;
    }
}

void FfdTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    Slot& s = skeleton.slots()[slot];
    // The keys hold vertices for one attachment, so nothing is written while the slot shows
    // another.
    if (keys.empty() || s.attachment != attachment || time < keys[0].time)
        return;
    // The first key sets the count. The loops below index the other keys by it, so none may hold
    // fewer values.
    std::size_t n = keys[0].vertices.size();
    if (s.attachmentVertices.size() != n) {
        // A buffer of another size holds no shape to blend from, so alpha 1 makes the result the
        // key's own vertices.
        s.attachmentVertices.assign(n, 0);
        alpha = 1;
    }
    std::vector<float>& out = s.attachmentVertices;
    if (time >= keys.back().time) {
        const std::vector<float>& last = keys.back().vertices;
        for (std::size_t k = 0; k < n; ++k)
            out[k] += (last[k] - out[k]) * alpha;
        return;
    }
    float p;
    std::size_t i = segmentAt(keys, time, p);
    const std::vector<float>& a = keys[i].vertices;
    const std::vector<float>& b = keys[i + 1].vertices;
    for (std::size_t k = 0; k < n; ++k) {
        float v = a[k] + (b[k] - a[k]) * p;
        out[k] += (v - out[k]) * alpha;
    }
}

void IkTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    if (keys.empty() || time < keys[0].time)
        return;
    IkConstraint& c = skeleton.ikConstraints()[constraint];
    if (time >= keys.back().time) {
        c.mix += (keys.back().mix - c.mix) * alpha;
        c.bendDirection = keys.back().bendDirection;
        return;
    }
    float p;
    std::size_t i = segmentAt(keys, time, p);
    float mix = keys[i].mix + (keys[i + 1].mix - keys[i].mix) * p;
    c.mix += (mix - c.mix) * alpha;
    // The bend direction is not interpolated: it switches when a key is reached, whatever alpha
    // is.
    c.bendDirection = keys[i].bendDirection;
}

void Animation::mix(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
                    float alpha) const
{
    // In a loop of 1 second, a step from 0.9 to 1.1 becomes 0.9 to 0.1, the falling pair that
    // timelines take for a wrap. The duration test keeps a zero divisor out of fmod.
    if (loop && duration > 0) {
        time = std::fmod(time, duration);
        // A start before zero stays there, so keys at zero still count as passed.
        if (lastTime > 0)
            lastTime = std::fmod(lastTime, duration);
    }
    for (const auto& timeline : timelines)
        timeline->apply(skeleton, lastTime, time, events, alpha);
}

} // namespace platform::spine
