#pragma once

#include "Engine/System/KGame.h"
#include "Engine/Window/KWindowEvent.h"

#include <atomic>
#include <cstdint>

class KPixelShader;

// A light for KWindow::setLight.
struct KWindowLight {
    int32_t kind; // 1 directional, anything else point
    float r, g, b, a;
    float positionX, positionY, positionZ;
    float directionX, directionY, directionZ;
    float attenuationConstant, attenuationLinear, attenuationQuadratic;
};

// The one game window of the process and the owner of the display device
// every renderer draws through. Sizes are pixels; the game draws in game
// coordinates (origin top-left, y down) of the game size, which the window
// maps onto its drawing area. Main thread only; the event callback can run
// inside processEvents, flipBackBuffer and the fullscreen switches.
class KWindow : public KGameWindow {
public:
    ~KWindow() override = default;

    virtual void setAspectCorrection(bool keepAspect) = 0;
    // Checked by createGameWindow: minimum texture side, minimum video memory
    // in bytes, flags (bit 0: render targets are required).
    virtual void setMinimumRequirements(int minTextureSize, int minVideoMemory, int flags) = 0;
    virtual int getDesktopWidth() = 0;
    virtual int getDesktopHeight() = 0;
    // Hz.
    virtual int getDisplayFrequency() = 0;
    // Whether a window whose drawing area is width × height fits on the
    // screen with its frame.
    virtual bool fitsOnDesktop(int width, int height) = 0;
    virtual bool isDisplayModeAvailable(int width, int height) = 0;
    // Size of the drawing area in windowed mode.
    virtual void setWindowedSize(int width, int height);
    // Makes the window and its device; false (with a log line) on failure.
    virtual bool createGameWindow(int width, int height, int depth, bool windowed, const char* title) = 0;
    virtual bool toggleFullScreen(bool fullscreen) = 0;
    virtual bool setGameSize(int width, int height) = 0;
    virtual void setTitle(const char* title) = 0;
    // Below 1 the picture is darkened.
    virtual void setBrightness(float brightness) = 0;
    virtual void reserved14(int) {}
    virtual void reserved15(int) {}
    // Plain text on the clipboard, or nullptr. The text stays valid until the
    // next call.
    virtual const char* getClipboardText() = 0;
    virtual bool isQuitRequested() = 0;
    virtual void setQuitRequested(bool quit) = 0;
    virtual void quit() = 0;
    virtual bool hasFocus() = 0;
    virtual void* getWindowHandle() = 0;
    virtual bool reserved22() { return true; }
    virtual bool isPillarboxed() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual int getGameWidth() = 0;
    virtual int getGameHeight() = 0;
    // Size in back-buffer pixels of the area the game picture fills.
    virtual int getActualWidth() = 0;
    virtual int getActualHeight() = 0;
    // Bits per pixel in use: 16 or 32.
    virtual int getDepth() = 0;
    virtual int getVideoMemoryKb() = 0;
    virtual int getAvailableVideoMemoryKb() = 0;
    // Copies the adapter description, at most size - 1 characters, always
    // terminated.
    virtual void getAdapterName(char* buffer, int size) = 0;
    virtual bool getMaxTextureSize(int* width, int* height) = 0;
    virtual bool supportsNonSquareTextures() = 0;
    virtual void reserved36(int) {}
    // Frames per second; 0 or less: no cap; negative also turns vertical
    // sync off.
    virtual void setMaxFrameRate(int rate) = 0;
    virtual void resetFrameTime() = 0;
    // Mean frame time in milliseconds over the last frames (at most eight).
    double getFrameTime() override = 0;
    // Channels 0..1.
    virtual void setClearColor(float r, float g, float b, float a) = 0;
    // Camera: position in game pixels, angle in degrees (counter-clockwise),
    // zoom about the game centre; clear fills the target with the clear
    // colour.
    virtual void setWorldView(float x, float y, float angle, float zoom, bool clear) = 0;
    virtual void setDefaultWorldView() = 0;
    virtual void setViewMatrix(const float matrix[4][4]) = 0;
    virtual void setClipRect(bool enable, float x1, float y1, float x2, float y2) = 0;
    virtual void begin3D(bool clearDepth, bool depthWrite, int cullMode) = 0;
    // kind 0 projection, 1 view, 2 world.
    virtual void setTransform(int kind, const float matrix[4][4]) = 0;
    virtual void setAmbientLight(float r, float g, float b, float a) = 0;
    // Indices 0 to 7; nullptr switches the light off.
    virtual void setLight(int index, const KWindowLight* light) = 0;
    virtual void setMaterialColor(float r, float g, float b, float a) = 0;
    virtual void end3D() = 0;
    void processEvents() override = 0;
    virtual void flipBackBuffer(bool waitWhileInactive) = 0;
    virtual void setMessageFilter(KWindowMessageFilter filter) = 0;
    virtual void setEventCallback(KWindowEventCallback callback) = 0;
    virtual void setDrawEmulatedCursor(bool draw) = 0;
    virtual bool isEmulatedCursorVisible() = 0;
    // Screenshot of the game picture in an image format 0 to 6 (BMP, JPEG,
    // TGA, PNG, GIF, DDS, PVR), scaled to width × height (0: the game size).
    virtual bool saveBackBuffer(const char* path, int format, int width, int height) = 0;
    virtual void setPixelShader(KPixelShader* shader) = 0;
    virtual void setPixelShaderConstant(int reg, float x, float y, float z, float w) = 0;
    virtual bool isTouchEmulation() = 0;
    virtual void setTouchEmulation(bool on) = 0;
    virtual void suspendFullScreen() = 0;
    // Local transforms for nested drawing; angles in degrees; order 0 to 5
    // picks the composition (see the implementation).
    virtual void pushTransform(float x, float y, float scaleX, float scaleY, float angle, int order) = 0;
    virtual void pushRotation(float angle, float axisX, float axisY, float axisZ) = 0;
    virtual void pushTranslation(float x, float y, float z) = 0;
    virtual void pushScaling(float x, float y, float z) = 0;
    virtual void popTransform() = 0;
    // Stencil masking: clear the stencil and set it up to be written (colour
    // writes off, every drawn pixel gets 1) ...
    virtual void beginStencilWrite() {}
    // ... then test against it (colour writes on, only pixels with 1 pass) ...
    virtual void beginStencilTest() {}
    // ... until the test is turned off again, which also lets every colour
    // channel be written. A window without a renderer does nothing.
    virtual void disableStencilTest() {}
    // Whether the window shows on no screen: without a display the platform
    // makes it on a driver that draws nowhere. False where it cannot tell.
    virtual bool isHeadless() { return false; }
    // Whether the system swaps the pointer's buttons (the left one acts as
    // the right). False where the window cannot tell.
    virtual bool areMouseButtonsSwapped() { return false; }
    // Draws the keyboard-driven pointer's picture with its top-left corner
    // at a point of the current view (see drawEmulatedCursor in KInput). A
    // window without a renderer of its own for it draws nothing.
    virtual void drawEmulatedCursorAt(int, int) {}
    // Constants of the current pixel shader by name, for a renderer whose
    // shaders take them by name (setPixelShaderConstant takes registers);
    // nothing where shaders have no names.
    virtual void setShaderUniform4ByName(const char*, float, float, float, float) {}
    virtual void setShaderSamplerByName(const char*, int) {}
    // Whether anything waits for the window's focus: the flip asked to wait
    // while the window is inactive, and the resource loads that wait for the
    // focus (HoResourceManager). A run that ends by itself after a number of
    // frames turns the waits off, so that it ends whatever the focus. On
    // until set; read from any thread.
    void setFocusWaits(bool waits) { m_focusWaits.store(waits, std::memory_order_relaxed); }
    bool focusWaits() const { return m_focusWaits.load(std::memory_order_relaxed); }

protected:
    int m_windowedWidth = 0;
    int m_windowedHeight = 0;

private:
    std::atomic<bool> m_focusWaits{true};
};

// The window of the process: set when creation succeeds, cleared when the
// window goes away.
KWindow* getGameWindow();

// A new game window of the engine's renderer, over the platform's window
// system; it shows once createGameWindow succeeds. The caller owns it.
KWindow* createDefaultWindow();
