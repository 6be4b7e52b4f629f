/*
 * Requests set a target slot and may derive a speed from its distance to the old target; step then
 * moves the position there and clears the speed.
 */
#include "Content/HoInventoryScroll.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void HoInventoryScroll::scrollTo(int32_t target)
{
    // In double: the distance between two 32-bit slots does not fit an int.
    const double distance = static_cast<double>(target) - static_cast<double>(m_target);
    m_target = target;
    // From slot 2 to 10 this gives 0.2 slots a tick: about 40 ticks from rest, whatever the
    // distance.
    m_speed = static_cast<float>(std::fabs(distance) * 0.025);
}

void HoInventoryScroll::bringIntoView(int32_t target, bool withSpeed)
{
    const int32_t previous = m_target;
    m_target = target;
    if (withSpeed)
        m_speed = static_cast<float>(std::abs(target - previous)) * 0.025f;
}

void HoInventoryScroll::step(float barSpeed)
{
    const float speed = m_speed > 0.0f ? m_speed : barSpeed;
    m_target = std::max(m_target, 0);
    const float target = static_cast<float>(m_target);
    // Exact equality is reachable because the clamps below land on the target itself, never past
    // it.
    if (m_position == target)
        m_speed = 0.0f;
    else if (speed <= 0.0f)
        m_position = target;
    else if (m_position < target)
        m_position = std::min(m_position + speed, target);
    else
        m_position = std::max(m_position - speed, target);
}
