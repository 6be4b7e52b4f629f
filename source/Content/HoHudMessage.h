#pragma once

#include <cstdint>

// The timing of the HUD's message line ("msg", "msg_top"): whether a message
// shows, whether "msg_top" showed it, its length and the ticks it has run
// (logic steps). It fades in, stays and fades out over a fade length the
// caller gives ("hud.msg.fade_time"). Main thread only.
class HoHudMessage {
public:
    // Shows a message for `ticks`; `top` marks one of "msg_top". A length
    // past the fade starts a new message that fades in from the opacity the
    // shown one has reached, and gives true: the caller shows the new text.
    // A shorter one fades the shown message out from its current opacity
    // (it keeps its text) and gives false.
    bool show(int32_t ticks, bool top, int32_t fadeTicks);
    // One tick of the shown message; true when it ended in this tick.
    bool step();
    // The opacity now, 0..1 (0 when no message shows, 1 without a fade).
    float alpha(int32_t fadeTicks) const;

    // Takes back a saved timing (not shown by "msg_top"). A length below 0
    // reads as 0 and the ticks run are kept within 0..length; a message
    // with nothing left to run is not shown.
    void restore(bool active, int32_t duration, int32_t elapsed);

    bool active() const { return m_active; }
    bool top() const { return m_top; }
    int32_t duration() const { return m_duration; }
    int32_t elapsed() const { return m_elapsed; }

private:
    bool m_active = false;
    bool m_top = false;
    int32_t m_duration = 0;
    int32_t m_elapsed = 0;
};
