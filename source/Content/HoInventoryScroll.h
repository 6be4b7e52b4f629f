#pragma once

#include <cstdint>

// The visible window of the inventory strip: the first visible slot it
// scrolls to (the target), the animated first slot that moves toward it (the
// position) and the speed of the scroll started last. Slots are strip
// indices; the speed is slots a tick, 0 when no scroll of its own runs (the
// bar's speed then applies). Main thread only.
class HoInventoryScroll {
public:
    // "scroll_inventory": the window scrolls to `target` at
    // |target − previous target| × 0.025 slots a tick.
    void scrollTo(int32_t target);
    // A picked item's slot comes into view: the window moves to `target`;
    // with `withSpeed` at float |target − previous target| × 0.025 slots a
    // tick, else at the speed it has.
    void bringIntoView(int32_t target, bool withSpeed);
    // The target moves without a scroll of its own (the page arrows, a
    // removal at the strip's end); the speed stays.
    void setTarget(int32_t target) { m_target = target; }
    // The position jumps (a window put in place at once).
    void setPosition(float position) { m_position = position; }

    // One tick: the target is held at 0 and above; a position that already
    // stands on it ends the scroll's speed; otherwise the position moves
    // toward it by the scroll's speed, or by `barSpeed` without one (a speed
    // of 0 or less jumps there).
    void step(float barSpeed);

    int32_t target() const { return m_target; }
    float position() const { return m_position; }
    float speed() const { return m_speed; }
    // The position has not reached the target.
    bool isMoving() const { return m_position != static_cast<float>(m_target); }

private:
    int32_t m_target = 0;
    float m_position = 0.0f;
    float m_speed = 0.0f;
};
