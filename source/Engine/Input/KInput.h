#pragma once

// The engine's view of the pointer and the keyboard between window messages.
// The game window writes the view transform, the press latches, the wheel
// and the touch values; the game reads them. Main thread only.
//
// Game coordinates are pixels of the game picture; window pixels are the
// drawing area's. The view transform maps one to the other:
// game = (window - offset) × scale.

#include <cstdint>

class KWindow;
struct ImageBuffer;

namespace platform {
class WindowSystem;
}

// Engine key codes 0 to 99; 100 is no key.
constexpr int kKeyCodeNone = 100;
constexpr int kKeyCodePrintScreen = 97;
constexpr int kKeyCodeAlt = 77;
constexpr int kKeyCodeNumLock = 80;
constexpr int kKeyCodeScrollLock = 81;

// Called by the window when it is made: the key map, the view transform
// (offsets 0, scales 1), the keyboard-driven pointer at (500, 500), the mouse
// enabled, cursor speed 1, wheel 0, and the emulated cursor picture.
void initInput(KWindow* window, platform::WindowSystem* system);
// Forgets the input window (the window is going away).
void shutdownInput(KWindow* window);

// True when any value changed.
bool setViewTransform(int offsetX, int offsetY, float scaleX, float scaleY);
void getViewTransform(int& offsetX, int& offsetY, float& scaleX, float& scaleY);

// The pointer in game coordinates for the game's logic; with the mouse
// disabled the arrow keys move the keyboard-driven pointer on each call.
int getMouseX();
int getMouseY();
// The pointer in game coordinates for event records and cursor drawing
// (nothing moves).
int getPointerX();
int getPointerY();
bool isMouseButtonDown();
// Moves the system cursor to a point in game coordinates.
void setCursorPosition(int x, int y);
void showSystemCursor();
void hideSystemCursor();
bool isSystemCursorHidden();

// The engine key code of a virtual key; 100 for none and above 255.
int keyCodeOfVirtualKey(int virtualKey);
// The virtual key of an engine key code 0 to 99; -1 for 100 and others.
int virtualKeyOfKeyCode(int keyCode);
// Whether a virtual key is down now (the content's key poll).
bool isVirtualKeyDown(int virtualKey);
// The virtual keys of the left and right mouse buttons.
constexpr int kVirtualKeyLeftButton = 0x01;
constexpr int kVirtualKeyRightButton = 0x02;
// Whether a lock key (Num Lock, Scroll Lock) is switched on.
bool isVirtualKeyToggled(int virtualKey);

// Draws the keyboard-driven pointer's picture at the pointer.
void drawEmulatedCursor();
// The emulated cursor's picture (16 × 23, with alpha); null before initInput.
const ImageBuffer* getEmulatedCursorImage();

// Keyboard-driven pointer settings.
void setMouseEnabled(bool enabled);
bool isMouseEnabled();
// Game pixels per poll; truncated.
void setCursorSpeed(float speed);
float getCursorSpeed();
void getKeyboardPointer(int& x, int& y);

// Written by the window procedure, cleared by the content after each logic
// step.
void setLeftPressLatch(bool set);
void setRightPressLatch(bool set);
bool getLeftPressLatch();
bool getRightPressLatch();
// The last wheel movement (120 per notch); takeWheelValue returns it and
// clears it.
void setWheelValue(int16_t value);
int16_t takeWheelValue();

// Touch emulation: the pointer and button stand in for the system cursor.
void setInputTouchEmulation(bool on);
bool getInputTouchEmulation();
void setTouchPointer(int x, int y);
void setTouchButtonDown(bool down);
