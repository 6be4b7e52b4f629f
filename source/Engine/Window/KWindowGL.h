#pragma once

#include "Engine/Window/KWindow.h"
#include "Engine/Window/Matrix4.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class GlWindow;
}

class KPixelShaderGL;

// The game window of the OpenGL renderer: one window with an OpenGL context,
// the game's view (camera, clip rectangle, transform stack, 3D switches), the
// stencil mask and the frame flip. It keeps only what the OpenGL renderer,
// its batches and pixel shaders need; display modes, touch emulation and the
// emulated cursor belong to the Direct3D 9 window.
//
// Coordinates. The OpenGL surfaces and batches submit a game point (x, y) as
// (x, H - y), H being getDrawingHeight(): the game height while drawing into
// the window, 0 while a render target is drawn. The window's matrices turn
// that into the view: camera, stack and projection, so that game (0, 0) lands
// on the top-left pixel of the drawn area, and on texel row 0 of a render
// target (so a target's texture holds its picture top row first, as
// uploaded pictures do).
//
// One per process; main thread only (the context is current on it).
class KWindowGL : public KWindow {
public:
    // What the context offers the renderer. Tests may narrow it.
    struct Capabilities {
        bool nonSquareTextures = false;
        bool renderTargets = false;
        bool multitexture = false;
        bool compressedTextures = false;
        bool bufferObjects = false;
        bool shaders = false; // GLSL programs or ARB fragment programs
        int maxTextureSize = 0;
    };
    // Milliseconds of the engine clock, and a sleep of some milliseconds.
    using ClockFunction = std::function<int()>;
    using SleepFunction = std::function<void(int)>;

    KWindowGL();
    ~KWindowGL() override;

    void setAspectCorrection(bool keepAspect) override { m_aspectCorrection = keepAspect; }
    void setMinimumRequirements(int minTextureSize, int minVideoMemory, int flags) override;
    int getDesktopWidth() override;
    int getDesktopHeight() override;
    int getDisplayFrequency() override;
    bool fitsOnDesktop(int width, int height) override;
    bool isDisplayModeAvailable(int width, int height) override;
    // Makes the window and its context; logs "OpenGL: ..., ERROR" and returns
    // false when no context can be made. `depth` is recorded (16 or 32).
    bool createGameWindow(int width, int height, int depth, bool windowed, const char* title) override;
    bool toggleFullScreen(bool fullscreen) override;
    bool setGameSize(int width, int height) override;
    void setTitle(const char* title) override;
    void setBrightness(float brightness) override { m_brightness = brightness; }
    const char* getClipboardText() override;
    bool isQuitRequested() override { return m_quitRequested; }
    void setQuitRequested(bool quit) override { m_quitRequested = quit; }
    void quit() override { m_quitRequested = true; }
    bool hasFocus() override;
    void* getWindowHandle() override;
    bool isPillarboxed() override { return m_offsetX > 0; }
    void minimize() override;
    void restore() override;
    int getGameWidth() override { return m_gameWidth; }
    int getGameHeight() override { return m_gameHeight; }
    int getActualWidth() override { return m_drawnWidth; }
    int getActualHeight() override { return m_drawnHeight; }
    int getDepth() override { return m_depth; }
    // OpenGL does not tell the video memory; these report 0.
    int getVideoMemoryKb() override { return 0; }
    int getAvailableVideoMemoryKb() override { return 0; }
    void getAdapterName(char* buffer, int size) override;
    bool getMaxTextureSize(int* width, int* height) override;
    bool supportsNonSquareTextures() override { return m_caps.nonSquareTextures; }
    void setMaxFrameRate(int rate) override;
    void resetFrameTime() override;
    double getFrameTime() override { return m_averageFrameTime; }
    void setClearColor(float r, float g, float b, float a) override;
    void setWorldView(float x, float y, float angle, float zoom, bool clear) override;
    void setDefaultWorldView() override { setWorldView(0, 0, 0, 1, false); }
    void setViewMatrix(const float matrix[4][4]) override;
    void setClipRect(bool enable, float x1, float y1, float x2, float y2) override;
    void begin3D(bool clearDepth, bool depthWrite, int cullMode) override;
    void setTransform(int kind, const float matrix[4][4]) override;
    void setAmbientLight(float r, float g, float b, float a) override;
    void setLight(int index, const KWindowLight* light) override;
    void setMaterialColor(float r, float g, float b, float a) override;
    void end3D() override;
    void processEvents() override;
    // Ends the frame (clip rectangle, camera, darkening, the renderer's
    // end-of-frame hook), presents, handles the pending events and keeps the
    // frame cap.
    void flipBackBuffer(bool waitWhileInactive) override;
    void setMessageFilter(KWindowMessageFilter filter) override { m_messageFilter = std::move(filter); }
    void setEventCallback(KWindowEventCallback callback) override { m_eventCallback = std::move(callback); }
    void setDrawEmulatedCursor(bool draw) override {}
    bool isEmulatedCursorVisible() override { return false; }
    // Formats 0 to 6 as the Direct3D 9 window; GIF and DDS have no encoder.
    bool saveBackBuffer(const char* path, int format, int width, int height) override;
    // A KPixelShaderGL (its program replaces the fixed colour stage), or
    // nullptr for none. A shader without a program changes nothing.
    void setPixelShader(KPixelShader* shader) override;
    // The current fragment program's local parameter `reg`.
    void setPixelShaderConstant(int reg, float x, float y, float z, float w) override;
    bool isTouchEmulation() override { return false; }
    void setTouchEmulation(bool on) override {}
    void suspendFullScreen() override;
    void pushTransform(float x, float y, float scaleX, float scaleY, float angle, int order) override;
    void pushRotation(float angle, float axisX, float axisY, float axisZ) override;
    void pushTranslation(float x, float y, float z) override;
    void pushScaling(float x, float y, float z) override;
    void popTransform() override;

    // ---- the OpenGL side ----
    bool hasContext() const { return m_glWindow != nullptr; }
    const Capabilities& getCapabilities() const { return m_caps; }
    // Narrows (never widens) what the context offers; for tests.
    void restrictCapabilities(const Capabilities& allowed);
    // The video driver the context runs on ("x11", "offscreen", ...).
    const char* getDriverName() const;

    // H of the coordinates above.
    float getDrawingHeight() const { return m_renderingToTarget ? 0.0f : static_cast<float>(m_gameHeight); }
    bool isRenderingToTarget() const { return m_renderingToTarget; }
    int getViewWidth() const { return m_viewWidth; }
    int getViewHeight() const { return m_viewHeight; }
    int getDrawnOffsetX() const { return m_offsetX; }
    int getDrawnOffsetY() const { return m_offsetY; }
    bool isClipActive() const { return m_clipActive; }
    // The renderer switches the view to a render target of viewWidth x
    // viewHeight pixels (its texture size) and back (off: the game view).
    // Either way the camera and the transform stack are reset. The window's
    // clip rectangle is set aside while targets are drawn and comes back
    // with the window; a clip rectangle set inside a target clips the target.
    void setRenderingToTarget(bool on, int viewWidth, int viewHeight);
    // Sends the viewport and scissor of the current destination again.
    void applyViewport();

    // The game area of the back buffer (bottom-up as OpenGL reads it is
    // turned top row first) as ARGB words with alpha 255; false without a
    // context.
    bool readDrawnArea(std::vector<uint32_t>& pixels, int& width, int& height);

    // Stencil masking: clear the stencil and set it up to be written (colour
    // writes off, every drawn pixel gets 1) ...
    void beginStencilWrite() override;
    // ... then test against it (colour writes on, only pixels with 1 pass) ...
    void beginStencilTest() override;
    // ... until the test is switched off.
    void disableStencilTest() override;

    // Uniforms of the current GLSL program, by name (nothing without one).
    void setShaderUniform4ByName(const char* name, float x, float y, float z, float w) override;
    void setShaderSamplerByName(const char* name, int unit) override;
    KPixelShaderGL* getCurrentPixelShader() const { return m_currentShader; }

    // Called at each flip before the picture is presented: the renderer ends
    // a forgotten render target and forgets its cached state. The window does
    // not own the hook.
    void setFrameEndHook(std::function<void()> hook) { m_frameEndHook = std::move(hook); }
    // Called at each flip with the finished picture (the darkening of the
    // brightness included) in the back buffer, just before it is presented:
    // readDrawnArea there reads what the player sees. For tests; the window
    // does not own the hook.
    void setPresentHook(std::function<void()> hook) { m_presentHook = std::move(hook); }
    // The engine clock and the frame cap's sleep; nullptr restores the real ones.
    void setFrameClock(ClockFunction clock, SleepFunction sleep);
    int getMaxFrameRate() const { return m_maxFrameRate; }
    bool isFullscreen() const { return m_fullscreen; }
    const Matrix4& getWorldViewMatrix() const { return m_worldView; }
    int getTransformDepth() const { return m_stackDepth; }

private:
    void computeDrawnArea();
    // setWorldView(0, 0, 0, 1, false) without touching the clip rectangle.
    void resetView();
    void loadProjection();
    void loadModelView();
    Matrix4 centreTranslation(int viewWidth, int viewHeight) const;
    void pushLocal(const Matrix4& local);
    void fillDarkening(float alpha);
    int now();

    std::unique_ptr<platform::GlWindow> m_glWindow;
    Capabilities m_caps;
    ClockFunction m_clock;
    SleepFunction m_sleep;
    std::function<void()> m_frameEndHook;
    std::function<void()> m_presentHook;
    KWindowMessageFilter m_messageFilter;
    KWindowEventCallback m_eventCallback;

    bool m_aspectCorrection = false;
    int m_minTextureSize = 512;
    int m_requirementFlags = 0;
    int m_gameWidth = 0, m_gameHeight = 0;
    int m_backWidth = 0, m_backHeight = 0;   // the drawable
    int m_drawnWidth = 0, m_drawnHeight = 0; // the game area inside it
    int m_offsetX = 0, m_offsetY = 0;        // from the drawable's top-left
    int m_viewWidth = 0, m_viewHeight = 0;
    int m_depth = 32;
    bool m_fullscreen = false;
    bool m_renderingToTarget = false;
    bool m_quitRequested = false;
    bool m_focus = true;
    float m_brightness = 1.0f;
    float m_clearColor[4] = {0, 0, 0, 0};
    bool m_clipActive = false;
    float m_clipX1 = 0, m_clipY1 = 0, m_clipX2 = 0, m_clipY2 = 0;
    struct SavedClip {
        bool active = false;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    } m_savedClip;
    int m_maxFrameRate = 0;
    int m_lastFrameTime = -1;
    double m_frameCarry = 0.0;
    std::array<double, 8> m_frameHistory{};
    int m_historyCount = 0;
    double m_averageFrameTime = 0.0;
    std::string m_title;
    std::string m_clipboard;
    KPixelShaderGL* m_currentShader = nullptr;

    Matrix4 m_projection = Matrix4::identity(); // set by setTransform(0) in 3D
    bool m_customProjection = false;
    Matrix4 m_worldView = Matrix4::identity();
    std::array<Matrix4, 40> m_stack{};
    int m_stackDepth = 0;
    // The view in use: the stack's top entry, or what setViewMatrix or
    // setTransform(1) set until the stack moves again.
    Matrix4 m_view = Matrix4::identity();
    Matrix4 m_world = Matrix4::identity();
};

// The OpenGL window of the process: set when its creation succeeds, cleared
// when it goes away.
KWindowGL* getGLWindow();
