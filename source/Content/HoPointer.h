#pragma once

#include <cstdint>

// The pointer's own state: the shape the last render chose and its opacity,
// the light animation of a shape, where the carried item or element sits
// beside the pointer, and the two tooltips (the pointer tooltip, the name of
// what lies under the pointer; the item tooltip, the name of an item that
// just arrived in the bar). The content draws the pointer and owns one
// (HoContent::pointer()). Counters are logic steps (10 ms); offsets are
// design pixels. Main thread only.
class HoPointer {
public:
    // Pointer shapes a game may give (HoContent::kPointerShapes).
    static constexpr int32_t kShapes = 16;
    // Steps a tooltip takes to fade out.
    static constexpr int32_t kTooltipFadeSteps = 25;
    // Bytes of the pointer tooltip's text, terminator included.
    static constexpr int32_t kTooltipTextSize = 1024;

    // The tooltips' counters are the content's interface counters, which
    // its tick runs: steps since the pointer tooltip's text changed and
    // since the item tooltip started (both count up), the pointer tooltip's
    // fade-out steps left and the steps the item tooltip stays (both count
    // down to 0). They must outlive the pointer.
    HoPointer(int32_t& tooltipTyping, int32_t& tooltipFade, int32_t& itemTooltipTyping, float& itemTooltipTimer)
        : m_tooltipTyping(tooltipTyping), m_tooltipFade(tooltipFade), m_itemTooltipTyping(itemTooltipTyping),
          m_itemTooltipTimer(itemTooltipTimer)
    {
    }
    HoPointer(const HoPointer&) = delete;
    HoPointer& operator=(const HoPointer&) = delete;

    // ---- the shape ----
    // The shape chosen by the last render (0..kShapes-1, or what a script
    // forced) and its opacity (0..1).
    int32_t shape() const { return m_shape; }
    float opacity() const { return m_opacity; }
    void setShape(int32_t shape, float opacity)
    {
        m_shape = shape;
        m_opacity = opacity;
    }

    // ---- the light ----
    // The shape whose light plays, -1 when none.
    int32_t litShape() const { return m_litShape; }
    // Steps since the last light and the steps between two lights.
    float lightCounter() const { return m_lightCounter; }
    float lightTimeout() const { return m_lightTimeout; }
    // One step of the light's timer with the timeout of now (steps): while
    // no light plays and the timeout is above 0 the counter counts; true
    // when it reached the timeout (it starts again from 0).
    bool stepLightTimer(float timeout);
    // The light of `shape` plays; endLight stops it.
    void startLight(int32_t shape) { m_litShape = shape; }
    void endLight() { m_litShape = -1; }

    // ---- the carried picture ----
    // Where the carried item or element sits relative to the pointer.
    float elementOffsetX() const { return m_elementOffsetX; }
    float elementOffsetY() const { return m_elementOffsetY; }
    void setElementOffset(float x, float y)
    {
        m_elementOffsetX = x;
        m_elementOffsetY = y;
    }

    // ---- the pointer tooltip ----
    // Its text (UTF-8; the last text shown, also while it fades out) and
    // whether it is shown.
    const char* tooltipText() const { return m_tooltipText; }
    bool tooltipShown() const { return m_tooltipShown; }
    // Showing `text` restarts the typing and the fade: it differs from the
    // text shown, or no text is shown.
    bool isNewTooltip(const char* text) const;
    // Shows `text` (cut to kTooltipTextSize - 1 bytes; the caller cuts it
    // at a whole character), restarting the typing and the fade when it is
    // new.
    void showTooltip(const char* text);
    // Hides the tooltip; one that was shown starts its fade-out.
    void hideTooltip();
    int32_t tooltipTyping() const { return m_tooltipTyping; }
    int32_t tooltipFade() const { return m_tooltipFade; }

    // ---- the item tooltip ----
    // The item's interned name (null when none), the steps the tooltip
    // stays and the steps since it started.
    const char* itemTooltipName() const { return m_itemTooltipName; }
    float itemTooltipTimer() const { return m_itemTooltipTimer; }
    int32_t itemTooltipTyping() const { return m_itemTooltipTyping; }
    // The item of that name arrived: its tooltip types from the start and
    // stays `steps` steps.
    void startItemTooltip(const char* itemName, float steps);
    // The item tooltip ends now (its name stays).
    void endItemTooltip() { m_itemTooltipTimer = 0.0f; }

private:
    int32_t m_shape = 0;
    float m_opacity = 1.0f;
    int32_t m_litShape = -1;
    float m_lightCounter = 0.0f;
    float m_lightTimeout = 0.0f;
    float m_elementOffsetX = 0.0f;
    float m_elementOffsetY = 0.0f;
    char m_tooltipText[kTooltipTextSize] = {};
    bool m_tooltipShown = false;
    const char* m_itemTooltipName = nullptr;
    int32_t& m_tooltipTyping;
    int32_t& m_tooltipFade;
    int32_t& m_itemTooltipTyping;
    float& m_itemTooltipTimer;
};
