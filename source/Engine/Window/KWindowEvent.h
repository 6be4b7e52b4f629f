#pragma once

#include <cstdint>
#include <functional>

// Event type codes of KWindowEvent::type.
enum KWindowEventType : int32_t {
    K_EVENT_NONE = 0,
    K_EVENT_MOUSEMOVE = 1,
    K_EVENT_MOUSEUP = 2,
    K_EVENT_MOUSEDOWN = 3,
    K_EVENT_CHAR = 5,
    K_EVENT_KEYDOWN = 6,
    K_EVENT_KEYUP = 7,
    K_EVENT_DBLCLICK = 8,
    K_EVENT_WHEEL = 11,
    K_EVENT_CONTEXTMENU = 12,
    K_EVENT_ACTIVATED = 13,
    K_EVENT_DEACTIVATED = 14,
    K_EVENT_SYSTEMSUSPEND = 16,
    K_EVENT_SYSTEMRESUME = 17,
    K_EVENT_WCHAR = 50,
    K_EVENT_TOUCH = 100,
    K_EVENT_LOWMEMORY = 102,
    K_EVENT_DOUBLETAP = 106,
};

struct KVectorF2 {
    float x, y;
};

// The record the game window hands to the game's event callback. Every
// record starts all zero. Positions are game coordinates; see the type codes
// for which fields each type fills.
struct KWindowEvent {
    int32_t type;
    int32_t x, y;
    int32_t button;      // 1 left, 2 right, 3 middle, 0 none
    int16_t wheelDelta;  // 120 per notch, signed
    uint8_t character;   // 5: the character; 6: the scan code; 7: low byte of the virtual key
    int32_t virtualKey;
    int32_t message;     // the window message it came from; 0 when synthesised
    int32_t keyCode;     // engine key code, 100 for none
    int32_t lParam;
    int32_t charCode;    // 50: one UTF-16 code unit
    int32_t touchPhase;  // 100: 0 began, 1 moved, 2 ended
    int32_t touchCount, touchIndex, touchTotal;
    int32_t touchX, touchY;
    int32_t previousTouchX, previousTouchY;
    // Sensor and gesture fields; never filled on this platform.
    float values[4];
    KVectorF2 vector;
    int32_t extra[2];
    KVectorF2 vectors[2];
};

// Receives every record. True lets the window go on with its own handling of
// the message; false consumes it. Runs on the main thread, re-entrantly from
// inside window calls that pump messages (flip, fullscreen switch).
using KWindowEventCallback = std::function<bool(KWindowEvent*)>;

// Sees every window message first (window handle, message, wParam, lParam).
// False suppresses the engine record; the window's own handling still runs.
using KWindowMessageFilter = std::function<bool(void*, uint32_t, uint32_t, int32_t)>;
