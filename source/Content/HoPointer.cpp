#include "Content/HoPointer.h"

#include <algorithm>
#include <cstring>

bool HoPointer::stepLightTimer(float timeout)
{
    m_lightTimeout = timeout;
    if (m_litShape >= 0 || !(m_lightTimeout > 0.0f))
        return false;
    m_lightCounter += 1.0f;
    if (m_lightCounter < m_lightTimeout)
        return false;
    m_lightCounter = 0.0f;
    return true;
}

bool HoPointer::isNewTooltip(const char* text) const
{
    return !m_tooltipShown || std::strcmp(text, m_tooltipText) != 0;
}

void HoPointer::showTooltip(const char* text)
{
    if (isNewTooltip(text)) {
        m_tooltipTyping = 0;
        m_tooltipFade = 0;
    }
    const size_t length = std::min(std::strlen(text), size_t(kTooltipTextSize - 1));
    std::memcpy(m_tooltipText, text, length);
    m_tooltipText[length] = '\0';
    m_tooltipShown = true;
}

void HoPointer::hideTooltip()
{
    if (m_tooltipShown)
        m_tooltipFade = kTooltipFadeSteps;
    m_tooltipShown = false;
}

void HoPointer::startItemTooltip(const char* itemName, float steps)
{
    m_itemTooltipTimer = steps;
    m_itemTooltipTyping = 0;
    m_itemTooltipName = itemName;
}
