/*
 * Keeps a message's fade as a length and a count of ticks run; alpha reads the opacity from the
 * two, and show uses that opacity to start a new message or a fade-out without a jump.
 */
#include "Content/HoHudMessage.h"

#include "Engine/System/KSystem.h"

bool HoHudMessage::show(int32_t ticks, bool top, int32_t fadeTicks)
{
    // Read before the timing changes. With a fade of 20 and opacity 0.5 this is 10: a new message
    // starts 10 ticks in, a fade-out 10 ticks before its end.
    const int32_t reached = roundToInt(static_cast<float>(fadeTicks) * alpha(fadeTicks));
    const bool newText = ticks > fadeTicks;
    if (newText) {
        m_duration = ticks;
        m_elapsed = reached;
    } else {
        m_duration = fadeTicks;
        m_elapsed = fadeTicks - reached;
    }
    m_top = top;
    m_active = true;
    return newText;
}

bool HoHudMessage::step()
{
    if (!m_active)
        return false;
    ++m_elapsed;
    if (m_elapsed < m_duration)
        return false;
    m_active = false;
    m_top = false;
    return true;
}

float HoHudMessage::alpha(int32_t fadeTicks) const
{
    if (!m_active)
        return 0.0f;
    if (fadeTicks <= 0)
        return 1.0f;
    const float f = static_cast<float>(fadeTicks);
    float a = 1.0f;
    // Tested first, so the fade-out wins in a message shorter than two fades.
    if (m_duration - fadeTicks < m_elapsed)
        a = static_cast<float>(m_duration - m_elapsed) / f;
    else if (m_elapsed < fadeTicks)
        a = static_cast<float>(m_elapsed) / f;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

void HoHudMessage::restore(bool active, int32_t duration, int32_t elapsed)
{
    m_duration = duration > 0 ? duration : 0;
    m_elapsed = elapsed < 0 ? 0 : (elapsed > m_duration ? m_duration : elapsed);
    m_active = active && m_elapsed < m_duration;
    m_top = false;
}
