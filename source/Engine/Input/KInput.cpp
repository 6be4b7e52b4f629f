/*
 * Keeps the input state of one current window and answers questions about pointer, buttons and
 * keys from it. initInput binds the window and its window system, and until then the pointer
 * queries give 0 and keys read as up. The pointer has two modes: the mouse, whose window position
 * is turned into game units through the view transform, and a pointer driven by the arrow keys,
 * already kept in game units. Touch values and press latches are set from outside and mixed into
 * the answers. All of it lives in one file-level record with no locking.
 */
#include "Engine/Input/KInput.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/Window/KWindow.h"
#include "Platform/Window/WindowSystem.h"

#include <array>
#include <memory>

// isMouseButtonDown hands the engine's constants straight to the window system's key query, so the
// two sets must agree.
static_assert(kVirtualKeyLeftButton == platform::kVkLButton && kVirtualKeyRightButton == platform::kVkRButton,
              "the engine's mouse-button keys are the platform's");

namespace {

// Virtual key of each engine key code 0 to 100 (-1: none).
constexpr std::array<int, 101> kVirtualKeys = {
    0x25, 0x26, 0x28, 0x27,                                     // arrows: left, up, down, right
    0x20,                                                       // space
    0xA0, 0xA1,                                                 // left shift, right shift
    0x0D,                                                       // return
    0xA3, 0xA2,                                                 // right control, left control
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, // F1..F12
    0x08, 0x09, 0x1B,                                           // backspace, tab, escape
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, // numeric pad 0..9
    0x6A, 0x6B, 0x6D, 0x6E, 0x6F,                               // multiply, add, subtract, decimal, divide
    0x0C,                                                       // clear
    0x12,                                                       // Alt
    0x5B, 0x5C,                                                 // Windows keys
    0x90, 0x91,                                                 // num lock, scroll lock
    186, 187, 188, 189, 190, 191, 192,                          // ;: =+ ,< -_ .> /? `~
    219, 220, 221, 222,                                         // [{ \| ]} quote
    0x23, 0x24, 0x2E, 0x2D,                                     // end, home, delete, insert
    0x2C,                                                       // print screen
    0x21, 0x22,                                                 // page up, page down
    -1,                                                         // none
};

// The keyboard-driven pointer's picture: a 16 × 23 arrow with alpha.
constexpr uint8_t kCursorPng[] = {
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
  0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x17,
  0x08, 0x06, 0x00, 0x00, 0x00, 0x02, 0xf6, 0xcf, 0xd9, 0x00, 0x00, 0x00,
  0x75, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xdd, 0x92, 0x4b, 0x0e, 0xc0,
  0x20, 0x08, 0x44, 0x87, 0x49, 0xef, 0x7f, 0x65, 0xba, 0xd1, 0xc6, 0x18,
  0x41, 0x40, 0x57, 0x65, 0x63, 0x84, 0xf0, 0x86, 0x1f, 0x00, 0x28, 0x0e,
  0x8c, 0xed, 0xd5, 0x23, 0x80, 0xaa, 0x96, 0x21, 0xbd, 0x82, 0x32, 0x84,
  0xe3, 0xa7, 0x02, 0xe1, 0xec, 0xc8, 0x42, 0xb8, 0x72, 0x66, 0x20, 0xb4,
  0x02, 0x51, 0x08, 0xbd, 0x60, 0x04, 0xc2, 0x9d, 0xc2, 0x0e, 0xc2, 0x48,
  0x9f, 0x1e, 0x84, 0xd1, 0x69, 0x5b, 0x10, 0xe2, 0xd0, 0x7e, 0x00, 0x10,
  0x6f, 0x45, 0x6d, 0x70, 0x10, 0x91, 0x39, 0xe7, 0xb3, 0x67, 0x76, 0x8c,
  0xf9, 0x0b, 0xb1, 0x54, 0x0b, 0xd2, 0x95, 0xaf, 0xdc, 0x41, 0x75, 0x88,
  0xdb, 0x2a, 0xae, 0x6c, 0x21, 0x74, 0xc9, 0x56, 0xde, 0x0b, 0xf2, 0xd9,
  0x38, 0x04, 0xd7, 0xb5, 0xf1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
  0x4e, 0x44, 0xae, 0x42, 0x60, 0x82
};

struct InputState {
    // Both pointers are borrowed: initInput sets them, shutdownInput clears them, and nothing here
    // deletes them.
    KWindow* window = nullptr;
    platform::WindowSystem* system = nullptr;
    // Game position = (window position - offset) * scale; setCursorPosition applies the inverse.
    int offsetX = 0, offsetY = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    bool mouseEnabled = true;
    float cursorSpeed = 1.0f;
    // In game units, so the view transform is not applied to these.
    int keyboardX = 500, keyboardY = 500;
    bool leftLatch = false, rightLatch = false;
    int16_t wheel = 0;
    bool touchEmulation = false;
    int touchX = 0, touchY = 0;
    bool touchDown = false;
    bool cursorHidden = false;
    std::unique_ptr<ImageBuffer> cursorImage;
};

InputState state;

// Virtual key -> engine key code.
std::array<uint8_t, 256> buildKeyMap()
{
    std::array<uint8_t, 256> map;
    // Keys without an engine code must give "none", so the whole map starts that way.
    map.fill(kKeyCodeNone);
    // Turns kVirtualKeys round: code 4 is 0x20, so map[0x20] becomes 4. Code 100 holds -1 and is
    // skipped, as it would index before the array.
    for (int code = 0; code <= 100; ++code)
        if (kVirtualKeys[static_cast<size_t>(code)] >= 0)
            map[static_cast<size_t>(kVirtualKeys[static_cast<size_t>(code)])] = static_cast<uint8_t>(code);
    return map;
}

const std::array<uint8_t, 256> keyMap = buildKeyMap();

bool keyDown(int virtualKey)
{
    return state.system && state.system->isKeyDown(virtualKey);
}

void cursorClient(int& x, int& y)
{
    // Gives 0, 0 when no window system is bound, so callers never see unset values.
    x = y = 0;
    if (state.system)
        state.system->cursorPosition(x, y);
}

} // namespace

void initInput(KWindow* window, platform::WindowSystem* system)
{
    state.window = window;
    state.system = system;
    state.offsetX = state.offsetY = 0;
    // The scale must not start at 0, because setCursorPosition divides by it.
    state.scaleX = state.scaleY = 1.0f;
    state.keyboardX = state.keyboardY = 500;
    state.mouseEnabled = true;
    state.cursorSpeed = 1.0f;
    state.wheel = 0;
    // A new window starts with no button held or latched and its system
    // cursor shown; nothing of the previous window's input carries over.
    state.leftLatch = state.rightLatch = false;
    state.touchDown = false;
    state.touchX = state.touchY = 0;
    state.cursorHidden = false;
    auto image = std::make_unique<ImageBuffer>();
    // On failure the old picture is dropped as well, and drawEmulatedCursor then draws nothing.
    if (image->decode(kImageTypePng, kCursorPng, sizeof(kCursorPng)))
        state.cursorImage = std::move(image);
    else
        state.cursorImage.reset();
}

void shutdownInput(KWindow* window)
{
    // Ignores a window that is not the current one, so closing an old window after a new one has
    // called initInput leaves the new one's state alone.
    if (state.window != window)
        return;
    state.window = nullptr;
    state.system = nullptr;
    state.cursorImage.reset();
}

bool setViewTransform(int offsetX, int offsetY, float scaleX, float scaleY)
{
    // The comparison is exact, floats included, and is made before the fields are overwritten.
    const bool changed = offsetX != state.offsetX || offsetY != state.offsetY || scaleX != state.scaleX ||
                         scaleY != state.scaleY;
    state.offsetX = offsetX;
    state.offsetY = offsetY;
    state.scaleX = scaleX;
    state.scaleY = scaleY;
    return changed;
}

void getViewTransform(int& offsetX, int& offsetY, float& scaleX, float& scaleY)
{
    offsetX = state.offsetX;
    offsetY = state.offsetY;
    scaleX = state.scaleX;
    scaleY = state.scaleY;
}

namespace {

// The keyboard-driven pointer moves by the truncated speed along one axis
// and stays within [10, limit - 10].
void moveKeyboardAxis(int& position, int lessKey, int moreKey, int limit)
{
    // A speed of 2.7 moves by 2, and one below 1 does not move the pointer at all. With both keys
    // held, the lesser direction wins.
    const int step = static_cast<int>(state.cursorSpeed);
    if (keyDown(lessKey))
        position -= step;
    else if (keyDown(moreKey))
        position += step;
    if (position > limit - 10)
        position = limit - 10;
    else if (position < 10)
        position = 10;
}

} // namespace

// In keyboard mode this is more than a query: each call moves the pointer one step if an arrow key
// is held, so calling it twice in a frame doubles the speed. getPointerX reads without moving.
int getMouseX()
{
    if (!state.window)
        return 0;
    if (state.mouseEnabled) {
        int x, y;
        cursorClient(x, y);
        // Only the raw coordinate is replaced, so a touch goes through the same transform as the
        // mouse.
        if (state.touchEmulation)
            x = state.touchX;
        // With offset 20 and scale 2, window x 420 gives (420 - 20) * 2 = 800. The cast cuts
        // towards zero.
        return static_cast<int>((static_cast<float>(x) - static_cast<float>(state.offsetX)) * state.scaleX);
    }
    moveKeyboardAxis(state.keyboardX, 0x25, 0x27, state.window->getGameWidth());
    // The keyboard pointer is kept in game units already.
    return state.keyboardX;
}

// The vertical partner of getMouseX, with the same step on each call in keyboard mode. It should
// be called after getMouseX, because it also places the system cursor using both coordinates.
int getMouseY()
{
    if (!state.window)
        return 0;
    if (state.mouseEnabled) {
        int x, y;
        cursorClient(x, y);
        if (state.touchEmulation)
            y = state.touchY;
        return static_cast<int>((static_cast<float>(y) - static_cast<float>(state.offsetY)) * state.scaleY);
    }
    moveKeyboardAxis(state.keyboardY, 0x26, 0x28, state.window->getGameHeight());
    // Uses keyboardX as getMouseX last left it; called the other way round, the system cursor
    // would trail one step behind in x.
    setCursorPosition(state.keyboardX, state.keyboardY);
    return state.keyboardY;
}

// Reads the position without moving the keyboard pointer and takes no account of touch emulation.
// Half a unit is added to aim at the middle of the window pixel: at scale 2 and offset 0, x 10
// gives 21 where getMouseX gives 20.
int getPointerX()
{
    if (!state.window)
        return 0;
    if (state.mouseEnabled) {
        int x, y;
        cursorClient(x, y);
        return static_cast<int>((static_cast<float>(x) + 0.5f - static_cast<float>(state.offsetX)) * state.scaleX);
    }
    return state.keyboardX;
}

int getPointerY()
{
    if (!state.window)
        return 0;
    if (state.mouseEnabled) {
        int x, y;
        cursorClient(x, y);
        return static_cast<int>((static_cast<float>(y) + 0.5f - static_cast<float>(state.offsetY)) * state.scaleY);
    }
    return state.keyboardY;
}

bool isMouseButtonDown()
{
    // Under touch emulation the real buttons and keys are not asked; only the touch flag and the
    // latch count.
    if (state.touchEmulation)
        return state.touchDown || state.leftLatch;
    int key;
    if (state.mouseEnabled)
        key = (state.system && state.system->buttonsSwapped()) ? kVirtualKeyRightButton : kVirtualKeyLeftButton;
    else
        key = 0x0D;
    // The latch reports a press even when the key is up, and reading it here does not clear it.
    return keyDown(key) || state.leftLatch;
}

// Takes game units and undoes the view transform: 800 at scale 2 and offset 20 goes to 420. The
// result is cut to a whole pixel, so the way back may differ: at scale 3 and offset 0, 100 goes to
// 33, which reads as 99.
void setCursorPosition(int x, int y)
{
    if (!state.window || !state.system)
        return;
    const int cx = static_cast<int>(static_cast<float>(x) / state.scaleX + static_cast<float>(state.offsetX));
    const int cy = static_cast<int>(static_cast<float>(y) / state.scaleY + static_cast<float>(state.offsetY));
    state.system->setCursorPosition(cx, cy);
}

void showSystemCursor()
{
    // The flag is kept even with no window system bound, so isSystemCursorHidden tells what was
    // last asked for.
    state.cursorHidden = false;
    if (state.system)
        state.system->showCursor(true);
}

void hideSystemCursor()
{
    state.cursorHidden = true;
    if (state.system)
        state.system->showCursor(false);
}

bool isSystemCursorHidden()
{
    return state.cursorHidden;
}

int keyCodeOfVirtualKey(int virtualKey)
{
    // Checked at both ends because the value indexes a map of 256 entries.
    if (virtualKey > 255 || virtualKey < 0)
        return kKeyCodeNone;
    return keyMap[static_cast<size_t>(virtualKey)];
}

// Gives -1 both for a code outside 0 to 100 and for code 100 itself, which has no key.
int virtualKeyOfKeyCode(int keyCode)
{
    if (keyCode < 0 || keyCode > 100)
        return -1;
    return kVirtualKeys[static_cast<size_t>(keyCode)];
}

bool isVirtualKeyDown(int virtualKey)
{
    // Lets the -1 of virtualKeyOfKeyCode be passed in directly: it counts as not pressed.
    return virtualKey >= 0 && keyDown(virtualKey);
}

bool isVirtualKeyToggled(int virtualKey)
{
    return virtualKey >= 0 && state.system != nullptr && state.system->isKeyToggled(virtualKey);
}

void drawEmulatedCursor()
{
    KWindow* window = state.window;
    if (!window || !state.cursorImage)
        return;
    window->setWorldView(0, 0, 0, 1, false);
    // Uses getPointerX and getPointerY, so drawing does not advance the keyboard pointer.
    window->drawEmulatedCursorAt(getPointerX() - 1, getPointerY() - 1);
}

const ImageBuffer* getEmulatedCursorImage()
{
    // The image still belongs to this code: the pointer lasts until the next initInput or
    // shutdownInput, and is null when the picture could not be decoded.
    return state.cursorImage.get();
}

void setMouseEnabled(bool enabled)
{
    // Switching modes leaves the keyboard pointer where it was; it is not moved to the mouse's
    // place.
    state.mouseEnabled = enabled;
}

bool isMouseEnabled()
{
    return state.mouseEnabled;
}

void setCursorSpeed(float speed)
{
    state.cursorSpeed = speed;
}

float getCursorSpeed()
{
    return state.cursorSpeed;
}

void getKeyboardPointer(int& x, int& y)
{
    x = state.keyboardX;
    y = state.keyboardY;
}

void setLeftPressLatch(bool set)
{
    // Stays set until the caller clears it or initInput runs.
    state.leftLatch = set;
}

void setRightPressLatch(bool set)
{
    state.rightLatch = set;
}

bool getLeftPressLatch()
{
    return state.leftLatch;
}

bool getRightPressLatch()
{
    return state.rightLatch;
}

void setWheelValue(int16_t value)
{
    // Replaces the old value rather than adding to it, so of two calls before a take only the last
    // counts.
    state.wheel = value;
}

int16_t takeWheelValue()
{
    const int16_t value = state.wheel;
    // Taking empties the value, so one wheel movement is handed out once and the next call gives
    // 0.
    state.wheel = 0;
    return value;
}

void setInputTouchEmulation(bool on)
{
    state.touchEmulation = on;
}

bool getInputTouchEmulation()
{
    return state.touchEmulation;
}

void setTouchPointer(int x, int y)
{
    // In window coordinates, like the mouse, since getMouseX and getMouseY apply the view
    // transform to them.
    state.touchX = x;
    state.touchY = y;
}

void setTouchButtonDown(bool down)
{
    // Has an effect on isMouseButtonDown only while touch emulation is on.
    state.touchDown = down;
}
