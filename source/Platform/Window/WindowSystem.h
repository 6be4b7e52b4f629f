#pragma once

// The game window's door to the operating system: one top-level window, its
// messages, the desktop and its display modes, the cursor, the keyboard and
// mouse state and the clipboard text. The SDL implementation lives beside
// this header; tests drive the engine's window with a scripted one.
//
// Messages reach the engine as records shaped like the original platform's
// window messages (the numbers and the packing of wParam and lParam below), so
// the engine's window procedure is written once for every implementation.
//
// Threads: main thread only (SDL is pumped there). The platform layer does
// not log; failures are reported by the results.

#include "Platform/D3D9/D3D9PresentTarget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Message numbers.
enum : uint32_t {
    kWmDestroy = 0x0002,
    kWmActivate = 0x0006,   // wParam: 0 inactive, 1 active, 2 click-active
    kWmSetFocus = 0x0007,
    kWmKillFocus = 0x0008,
    kWmClose = 0x0010,
    kWmQuit = 0x0012,
    kWmContextMenu = 0x007B,
    kWmNcMouseMove = 0x00A0, // the pointer is over the frame (or has left the client area)
    kWmKeyDown = 0x0100,    // wParam: virtual key; lParam bits 16..23: scan code, bit 30: repeat
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,       // wParam: one UTF-16 code unit
    kWmSysKeyDown = 0x0104, // keys pressed with Alt held, and Alt itself
    kWmSysKeyUp = 0x0105,
    kWmSysChar = 0x0106,
    kWmSysCommand = 0x0112, // wParam: command
    kWmMenuChar = 0x0120,
    kWmMouseMove = 0x0200,  // lParam: client x in the low word, y in the high word (signed)
    kWmLButtonDown = 0x0201,
    kWmLButtonUp = 0x0202,
    kWmLButtonDblClk = 0x0203,
    kWmRButtonDown = 0x0204,
    kWmRButtonUp = 0x0205,
    kWmRButtonDblClk = 0x0206,
    kWmMButtonDown = 0x0207,
    kWmMButtonUp = 0x0208,
    kWmMButtonDblClk = 0x0209,
    kWmMouseWheel = 0x020A, // wParam high word: signed delta, 120 per notch
    kWmPowerBroadcast = 0x0218,
    kWmDwmSendIconicThumbnail = 0x0323,
    kWmDwmSendIconicLivePreviewBitmap = 0x0326,
};

// wParam values of kWmPowerBroadcast and kWmSysCommand.
enum : uint32_t {
    kPbtApmQuerySuspend = 0x0000,
    kPbtApmSuspend = 0x0004,
    kPbtApmResumeAutomatic = 0x0012,
    kScKeyMenu = 0xF100,
    kScScreenSave = 0xF140,
    kScMonitorPower = 0xF170,
};

// Virtual-key numbers of the mouse buttons for WindowSystem::isKeyDown.
constexpr int kVkLButton = 0x01;
constexpr int kVkRButton = 0x02;
constexpr int kVkMButton = 0x04;

struct WindowMessage {
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

inline int32_t packPoint(int x, int y)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                static_cast<uint16_t>(x));
}

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    int bitsPerPixel = 32;
};

// Extra pixels the windowed style (caption, system menu, minimise box) adds
// around the drawing area.
struct WindowFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct CursorRect {
    int left, top, right, bottom; // client pixels, right and bottom inclusive
};

class WindowSystem : public D3D9PresentTarget {
public:
    ~WindowSystem() override = default;

    // ---- desktop ----
    // The current mode of the default display.
    virtual DisplayMode desktopMode() = 0;
    virtual std::vector<DisplayMode> displayModes() = 0;
    virtual WindowFrame windowedFrame() = 0;
    // Switches the display to a mode for fullscreen use; false when refused.
    virtual bool changeDisplayMode(int width, int height, int bitsPerPixel) = 0;

    // ---- the window ----
    // Creates the one window with a drawing area of width × height; (x, y) is
    // the outer top-left corner in screen pixels. Hidden until showWindow.
    virtual bool createWindow(const char* titleUtf8, int x, int y, int width, int height, bool fullscreen) = 0;
    virtual void destroyWindow() = 0;
    virtual bool windowExists() const = 0;
    virtual void setTitle(const char* titleUtf8) = 0;
    // Gives the window its fullscreen (borderless) or windowed style, its
    // outer top-left corner and its drawing-area size.
    virtual void placeWindow(bool fullscreen, int x, int y, int width, int height) = 0;
    // Shows, raises and focuses the window.
    virtual void showWindow() = 0;
    virtual void minimizeWindow() = 0;
    virtual void restoreWindow() = 0;
    // The window has the keyboard focus and is not minimised.
    virtual bool hasFocus() = 0;
    // The driver draws on no screen (SDL's dummy and offscreen drivers, which
    // stand in when there is no display): nobody sees the window.
    virtual bool isHeadless() const { return false; }
    // Screen savers and display power-down: allowed or held off.
    virtual void setScreenSaverAllowed(bool allowed) = 0;

    // ---- messages ----
    // Takes the next pending message of the window without waiting.
    virtual bool pollMessage(WindowMessage& message) = 0;
    // Waits for the next message (at most timeoutMs; -1 waits without limit).
    virtual bool waitMessage(WindowMessage& message, int timeoutMs) = 0;
    // Asks the application to end (the quit message of the thread).
    virtual void postQuit() = 0;
    virtual bool quitPosted() const = 0;

    // ---- pointer, keys, clipboard ----
    // The system cursor in client pixels of the window.
    virtual void cursorPosition(int& x, int& y) = 0;
    virtual void setCursorPosition(int x, int y) = 0;
    virtual void showCursor(bool shown) = 0;
    // Confines the cursor to a rectangle of the drawing area; nullptr frees it.
    virtual void confineCursor(const CursorRect* rect) = 0;
    // Whether a key (virtual-key number, kVk*Button for the mouse buttons)
    // is down now. The generic Shift, Control and Alt keys answer for
    // either side.
    virtual bool isKeyDown(int virtualKey) = 0;
    // Whether a lock key (Num Lock 0x90, Scroll Lock 0x91) is switched on.
    // False for any other key, and where the system cannot tell.
    virtual bool isKeyToggled(int virtualKey) { return false; }
    // Whether the user swapped the primary and secondary mouse buttons.
    virtual bool buttonsSwapped() = 0;
    // Plain text on the clipboard; false when there is none.
    virtual bool clipboardText(std::string& text) = 0;
    // Puts a picture (rows of ARGB words, top row first) on the clipboard;
    // false where the clipboard takes text only.
    virtual bool setClipboardImage(const uint32_t* pixels, int width, int height) = 0;
};

// The window system over SDL's video subsystem (any video driver, the dummy
// and offscreen ones included). Null when SDL's video cannot start.
std::unique_ptr<WindowSystem> createSdlWindowSystem();

// Scripted input for the SDL window system: each call queues one SDL event
// for the window made last, as the driver would (headless runs and tests).
// Scancodes are SDL's (USB usage numbers); modifiers: 1 Shift, 2 Control,
// 4 Alt. Buttons: 1 left, 2 middle, 3 right.
void injectSdlKey(int scancode, bool down, int modifiers, bool repeat = false);
void injectSdlText(const char* utf8);
void injectSdlMouseButton(int button, bool down, int clicks, int x, int y);
void injectSdlMouseMotion(int x, int y);
void injectSdlWheel(int notches);
void injectSdlFocus(bool gained);
void injectSdlClose();
// The window's picture was covered and must be drawn again.
void injectSdlExpose();
// Something outside the game (a window manager) gave the window another
// size than its drawing area.
void injectSdlOutsideResize(int width, int height);

// The Windows virtual-key number of an SDL scancode, or 0 for none. Left and
// right Shift, Control and Alt give their sided numbers (0xA0 to 0xA5).
int virtualKeyOfScancode(int scancode);
// The sided virtual keys become the generic ones that key messages carry
// (Shift 0x10, Control 0x11, Alt 0x12); others are returned unchanged.
int genericVirtualKey(int virtualKey);

} // namespace platform
