// The window procedure, the message pump, the wait for the focus and the
// touch emulation.

#include "Engine/Input/KInput.h"
#include "Engine/Window/KWindowD3D9.h"

using namespace platform;

namespace {

// Command the accelerator table gives Alt+Enter and F10; nothing handles it,
// so the keys are swallowed.
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkF10 = 0x79;
// Bit 29 of a key message's lParam is set while Alt is held.
constexpr int32_t kLParamAltDown = 1 << 29;

// Touch emulation state; process-wide, survives switching the emulation off.
struct TouchState {
    // True from the press to the release of the emulated finger.
    bool touchDown = false;
    // The last touch position, handed on as the previous one of the next record; -1 while there is
    // no touch.
    int lastTouchX = -1, lastTouchY = -1;
    // Time left until the delayed mouse release is sent; -1 when none is waiting.
    int releaseCountdown = -1;
    int pendingReleaseX = 0, pendingReleaseY = 0;
    // Time of a press that a second one may turn into a double tap; -1 when there is none.
    int lastPressTime = -1;
    // Double clicks found before the dispatch and sent after it.
    int pendingDoubleClicks = 0;
};

TouchState touch;

// A zeroed record with the key code set to "none", so that mouse and focus records don't seem to
// carry a key.
KWindowEvent blankRecord()
{
    KWindowEvent e{};
    e.keyCode = kKeyCodeNone;
    return e;
}

int buttonOf(uint32_t message)
{
    switch (message) {
    case kWmLButtonDown:
    case kWmLButtonUp:
    case kWmLButtonDblClk:
        return 1;
    case kWmRButtonDown:
    case kWmRButtonUp:
    case kWmRButtonDblClk:
        return 2;
    default:
        // The callers pass button messages alone, so what is left here is the middle button.
        return 3;
    }
}

} // namespace

bool KWindowD3D9::isAcceleratorKey(const WindowMessage& m) const
{
    // Windows sends Alt+Enter and F10 as system key messages, so both kinds of key press are
    // checked.
    if (m.message != kWmKeyDown && m.message != kWmSysKeyDown)
        return false;
    if (m.wParam == kVkF10)
        return true;
    return m.wParam == kVkReturn && (m.lParam & kLParamAltDown) != 0;
}

void KWindowD3D9::processEvents()
{
    WindowMessage message;
    // The window is checked again before each poll, since handling a message may end it.
    while (m_windowExists && m_system->pollMessage(message)) {
        if (isAcceleratorKey(message))
            continue;
        windowProcedure(message);
    }
}

// Works in two stages: the message becomes a record for the game's callback, then the window does
// its own handling. A filter that returns false skips just the first stage. A callback that
// returns false ends the method, so it can also hold back a close.
void KWindowD3D9::windowProcedure(const WindowMessage& m)
{
    const uint32_t msg = m.message;
    const uint32_t wParam = m.wParam;
    const int32_t lParam = m.lParam;

    if (!m_messageFilter || m_messageFilter(m_system, msg, wParam, lParam)) {
        KWindowEvent e = blankRecord();
        switch (msg) {
        case kWmActivate:
            // Fullscreen takes its focus records from this message and windowed mode from the two
            // below, so one change of focus isn't reported twice. A low word of 0 means
            // deactivated.
            if (m_fullscreen)
                e.type = (wParam & 0xFFFF) != 0 ? K_EVENT_ACTIVATED : K_EVENT_DEACTIVATED;
            break;
        case kWmSetFocus:
            if (!m_fullscreen) {
                e.type = K_EVENT_ACTIVATED;
                if (isSystemCursorHidden())
                    m_system->showCursor(false);
            }
            break;
        case kWmKillFocus:
            if (!m_fullscreen) {
                e.type = K_EVENT_DEACTIVATED;
                // The pointer is freed and the system cursor shown, so that the user can work in
                // other windows.
                m_system->confineCursor(nullptr);
                if (isSystemCursorHidden())
                    m_system->showCursor(true);
                // Lets the next waitWhileInactive call return at once, once.
                m_skipInactiveWait = true;
            }
            break;
        case kWmContextMenu:
            e.type = K_EVENT_CONTEXTMENU;
            break;
        case kWmKeyDown:
            e.type = K_EVENT_KEYDOWN;
            e.virtualKey = static_cast<int32_t>(wParam);
            e.keyCode = keyCodeOfVirtualKey(static_cast<int>(wParam));
            // Bits 16 to 23 of lParam hold the scan code: 0x001E0001 gives 0x1E. On key up the
            // field holds the low byte of the virtual key instead.
            e.character = static_cast<uint8_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFF);
            break;
        case kWmKeyUp:
            e.type = K_EVENT_KEYUP;
            e.virtualKey = static_cast<int32_t>(wParam);
            e.keyCode = keyCodeOfVirtualKey(static_cast<int>(wParam));
            e.character = static_cast<uint8_t>(wParam & 0xFF);
            if (e.keyCode == kKeyCodePrintScreen && m_fullscreen)
                copyBackBufferToClipboard();
            break;
        case kWmChar:
            // Characters below 256 are also sent as a narrow record, ahead of the wide one; the
            // callback's answer to it isn't used.
            if (wParam < 256 && m_eventCallback) {
                KWindowEvent c = e;
                c.type = K_EVENT_CHAR;
                c.character = static_cast<uint8_t>(wParam);
                m_eventCallback(&c);
            }
            e.type = K_EVENT_WCHAR;
            e.charCode = static_cast<int32_t>(wParam);
            break;
        case kWmMenuChar:
            // Alt with a key no menu uses: answered at once (no beep), no record.
            return;
        case kWmMouseMove:
            e.type = K_EVENT_MOUSEMOVE;
            break;
        case kWmLButtonDown:
        case kWmRButtonDown:
        case kWmMButtonDown:
            e.type = K_EVENT_MOUSEDOWN;
            e.button = buttonOf(msg);
            if (msg == kWmLButtonDown)
                setLeftPressLatch(true);
            else if (msg == kWmRButtonDown)
                setRightPressLatch(true);
            break;
        case kWmLButtonUp:
        case kWmRButtonUp:
        case kWmMButtonUp:
            e.type = K_EVENT_MOUSEUP;
            e.button = buttonOf(msg);
            break;
        case kWmLButtonDblClk:
        case kWmRButtonDblClk:
        case kWmMButtonDblClk:
            e.type = K_EVENT_DBLCLICK;
            e.button = buttonOf(msg);
            // The second press of a double click comes as this message alone:
            // it latches like any press, or a short second click (a
            // touchpad's tap) would be gone before the next poll.
            if (msg == kWmLButtonDblClk)
                setLeftPressLatch(true);
            else if (msg == kWmRButtonDblClk)
                setRightPressLatch(true);
            break;
        case kWmMouseWheel:
            e.type = K_EVENT_WHEEL;
            // The high word is signed: 0xFF88 becomes -120, one notch towards the user.
            e.wheelDelta = static_cast<int16_t>(wParam >> 16);
            setWheelValue(e.wheelDelta);
            break;
        case kWmPowerBroadcast:
            if (wParam == kPbtApmSuspend) {
                if (m_fullscreen)
                    minimize();
                e.type = K_EVENT_SYSTEMSUSPEND;
            } else if (wParam == kPbtApmResumeAutomatic) {
                e.type = K_EVENT_SYSTEMRESUME;
            } else if (wParam == kPbtApmQuerySuspend) {
                // Refused while the game is fullscreen and focused; there is
                // no answer channel on this platform beyond consuming it.
                return;
            }
            break;
        default:
            break;
        }
        // Filled after the switch, so that the records built there share these fields; the touch
        // emulation below reads the position from x and y.
        e.message = static_cast<int32_t>(msg);
        e.x = getPointerX();
        e.y = getPointerY();
        e.lParam = lParam;

        if (m_eventCallback) {
            bool dispatch = true;
            if (m_touchEmulation) {
                // May rewrite the record into a touch or into K_EVENT_NONE, so it runs before the
                // type is tested.
                touchEmulateBeforeDispatch(e);
                if (e.type == K_EVENT_TOUCH) {
                    // The touch state is updated first, so that it is already current when the
                    // callback sees the record. Phase 0 is the press, 2 the release, and 1 a move
                    // that leaves the button alone.
                    setTouchPointer(e.touchX, e.touchY);
                    if (e.touchPhase == 0)
                        setTouchButtonDown(true);
                    else if (e.touchPhase == 2)
                        setTouchButtonDown(false);
                }
            }
            // Windows replaces the second press with the double click message, so a press is sent
            // ahead of it. With touch emulation on, the type has already changed and this is
            // skipped.
            if (e.type == K_EVENT_DBLCLICK) {
                KWindowEvent press = e;
                press.type = K_EVENT_MOUSEDOWN;
                m_eventCallback(&press);
            }
            if (e.type == K_EVENT_NONE)
                dispatch = false;
            if (dispatch) {
                if (!m_eventCallback(&e))
                    return;
                if (m_touchEmulation)
                    touchEmulateAfterDispatch(e);
            }
        }
    }

    // The window's own handling.
    switch (msg) {
    case kWmClose:
    case kWmDestroy:
        // The waits in the mode switches and in waitWhileInactive look at this flag to stop.
        m_quitRequested = true;
        m_system->postQuit();
        return;
    case kWmNcMouseMove:
        // Over the frame the system cursor is shown even if the game hides it. The flag makes this
        // happen once per visit and is cleared when the pointer returns to the picture.
        if (!m_fullscreen && !m_frameCursorShown) {
            if (isSystemCursorHidden())
                m_system->showCursor(true);
            m_frameCursorShown = true;
        }
        return;
    case kWmMouseMove:
        if (!m_fullscreen && m_frameCursorShown && hasFocus()) {
            if (isSystemCursorHidden())
                m_system->showCursor(false);
            m_frameCursorShown = false;
        }
        return;
    default:
        // System commands, thumbnails and everything else: the platform's
        // default handling (screen savers are held off by the power request).
        return;
    }
}

// Holds the game while its window lacks the focus. Returns false if a quit was requested, and true
// when the game may go on, which includes the window being gone.
bool KWindowD3D9::waitWhileInactive()
{
    if (m_skipInactiveWait) {
        m_skipInactiveWait = false;
        return true;
    }
    while (m_windowExists && !hasFocus()) {
        KWindowEvent e = blankRecord();
        // Sent again on each turn of the loop, so the callback must cope with repeated
        // deactivations.
        e.type = K_EVENT_DEACTIVATED;
        if (m_eventCallback)
            m_eventCallback(&e);
        if (m_quitRequested)
            return false;
        WindowMessage message;
        if (m_system->waitMessage(message, -1) && !isAcceleratorKey(message))
            windowProcedure(message);
        // Restarted on each turn, so that the frame clock doesn't run on from before the pause.
        resetFrameTime();
    }
    return true;
}

// ---- touch emulation -----------------------------------------------------------

void KWindowD3D9::sendTouchRecord(int type, int x, int y, int button)
{
    if (!m_eventCallback)
        return;
    KWindowEvent e{};
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    // A double tap carries its position in the touch fields, while the other types sent here use x
    // and y.
    if (type == K_EVENT_DOUBLETAP) {
        e.x = e.y = 0;
        e.touchX = x;
        e.touchY = y;
    }
    m_eventCallback(&e);
}

// Turns left button input into touch records in place and marks what a finger can't do as
// K_EVENT_NONE, which windowProcedure then drops.
void KWindowD3D9::touchEmulateBeforeDispatch(KWindowEvent& e)
{
    auto makeTouch = [&](int phase, int previousX, int previousY) {
        // Copied first, because x and y are cleared below once the position has moved to the touch
        // fields.
        const int x = e.x, y = e.y;
        e.type = K_EVENT_TOUCH;
        e.touchPhase = phase;
        e.touchCount = 1;
        e.touchIndex = 0;
        e.touchTotal = 1;
        e.touchX = x;
        e.touchY = y;
        e.previousTouchX = previousX;
        e.previousTouchY = previousY;
        e.x = e.y = 0;
    };
    switch (e.type) {
    case K_EVENT_MOUSEDOWN:
    case K_EVENT_DBLCLICK: {
        if (e.button != 1) {
            e.type = K_EVENT_NONE;
            return;
        }
        const int t = now();
        // A release may still be waiting when the next press comes. It is sent now, so that the
        // game sees the mouse button go up before it goes down again.
        if (touch.touchDown || touch.releaseCountdown >= 0) {
            touch.releaseCountdown = -1;
            touch.touchDown = false;
            touch.lastTouchX = touch.lastTouchY = -1;
            sendTouchRecord(K_EVENT_MOUSEUP, touch.pendingReleaseX, touch.pendingReleaseY, 1);
            sendTouchRecord(K_EVENT_MOUSEMOVE, -1000, -1000, 1);
        }
        makeTouch(0, -1, -1);
        touch.touchDown = true;
        touch.lastTouchX = e.touchX;
        touch.lastTouchY = e.touchY;
        // A press less than 500 after the last one is a double tap. With presses at 1000, 1300 and
        // 1500, the second pairs with the first; the time is then cleared, so the third starts
        // afresh.
        if (touch.lastPressTime != -1 && t - touch.lastPressTime < 500) {
            sendTouchRecord(K_EVENT_DOUBLETAP, e.touchX, e.touchY, 0);
            touch.lastPressTime = -1;
            // Sent later by touchEmulateAfterDispatch, so that the double click follows its own
            // mouse press.
            ++touch.pendingDoubleClicks;
        } else {
            touch.lastPressTime = t;
        }
        return;
    }
    case K_EVENT_MOUSEMOVE:
        if (touch.touchDown) {
            makeTouch(1, touch.lastTouchX, touch.lastTouchY);
            touch.lastTouchX = e.touchX;
            touch.lastTouchY = e.touchY;
        } else {
            // A mouse moving with no button down has no counterpart in touch input.
            e.type = K_EVENT_NONE;
        }
        return;
    case K_EVENT_MOUSEUP:
    case K_EVENT_DEACTIVATED:
        // Losing the focus also lifts the finger. A deactivation without a touch passes unchanged,
        // while a stray button release is dropped.
        if (touch.touchDown && (e.type == K_EVENT_DEACTIVATED || e.button == 1)) {
            makeTouch(2, touch.lastTouchX, touch.lastTouchY);
            touch.touchDown = false;
            touch.lastTouchX = touch.lastTouchY = -1;
        } else if (e.type == K_EVENT_MOUSEUP) {
            e.type = K_EVENT_NONE;
        }
        return;
    default:
        return;
    }
}

// Follows each touch with the matching mouse records, for code that listens to the mouse. It isn't
// reached if the callback returned false for the touch.
void KWindowD3D9::touchEmulateAfterDispatch(const KWindowEvent& e)
{
    if (e.type == K_EVENT_TOUCH) {
        switch (e.touchPhase) {
        case 0:
            sendTouchRecord(K_EVENT_MOUSEDOWN, e.touchX, e.touchY, 1);
            sendTouchRecord(K_EVENT_MOUSEMOVE, e.touchX, e.touchY, 0);
            break;
        case 1:
            sendTouchRecord(K_EVENT_MOUSEMOVE, e.touchX, e.touchY, 0);
            break;
        case 2:
            // The mouse release is held back and sent by touchEmulateTick, or by the next press if
            // that comes first.
            touch.pendingReleaseX = e.touchX;
            touch.pendingReleaseY = e.touchY;
            touch.releaseCountdown = 20;
            break;
        default:
            break;
        }
    }
    while (touch.pendingDoubleClicks > 0) {
        sendTouchRecord(K_EVENT_DBLCLICK, e.touchX, e.touchY, 1);
        --touch.pendingDoubleClicks;
    }
}

// Counts the delayed release down. With 20 to go and 16 elapsed, 4 remain; another 16 then sends
// it.
void KWindowD3D9::touchEmulateTick(int elapsed)
{
    if (touch.releaseCountdown < 0)
        return;
    if (elapsed < touch.releaseCountdown) {
        touch.releaseCountdown -= elapsed;
        return;
    }
    // Cleared before the callback runs, so that a press handled inside it doesn't send the same
    // release again.
    touch.releaseCountdown = -1;
    if (m_eventCallback) {
        sendTouchRecord(K_EVENT_MOUSEUP, touch.pendingReleaseX, touch.pendingReleaseY, 1);
        // Moves the mouse far off the picture, since a lifted finger doesn't hover.
        sendTouchRecord(K_EVENT_MOUSEMOVE, -1000, -1000, 1);
    }
}

// For tests: the touch emulation's state starts cleared again.
void resetTouchEmulationState()
{
    touch = TouchState{};
}
