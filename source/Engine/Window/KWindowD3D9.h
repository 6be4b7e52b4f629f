#pragma once

#include "Engine/Window/KWindow.h"
#include "Engine/Window/Matrix4.h"
#include "Platform/D3D9/D3D9Interface.h"
#include "Platform/Window/WindowSystem.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

struct ImageBuffer;
class KWindowD3D9;

// What the window needs of the renderer, its batches and pixel shaders when
// the device is made, lost, rebuilt or a frame ends. The graphics layer
// installs one with KWindowD3D9::setGraphics; every call has a harmless
// default, so the window works before any renderer exists.
class KWindowGraphics {
public:
    virtual ~KWindowGraphics() = default;
    // The renderer and the batches take this device (made or rebuilt).
    virtual void attachDevice(platform::D3D9Device* device) {}
    // Device objects go before a reset and come back after it.
    virtual void releasePixelShaders() {}
    virtual void releaseBatches() {}
    virtual void releaseSurfaces() {}
    virtual void recreateRenderTargets() {}
    virtual void recreateBatches() {}
    virtual void recreatePixelShaders() {}
    // End of a frame: a render target left open is ended, cached device
    // state forgotten, every batch's per-frame state reset.
    virtual void endFrame() {}
    // After a lost device came back.
    virtual void resetCachedState() {}
    // Clean-up: the text faces' shared batch goes away.
    virtual void deleteSharedObjects() {}
    // The device object of a pixel shader, or none.
    virtual std::shared_ptr<platform::D3D9PixelShader> shaderObject(KPixelShader* shader) { return nullptr; }
    // The window is being destroyed (its device is gone already): nothing
    // may reach it any more.
    virtual void windowDestroyed(KWindowD3D9* window) {}
};

// One back-buffer pixel of a format as the bytes R, G, B, A in memory (a
// little-endian word 0xAABBGGRR) with A = 255, the order the image encoders
// take a screenshot in. 8-bit channels are kept; 5- and 6-bit channels land
// in the top bits.
uint32_t backBufferPixelToRgba(platform::D3D9Format format, uint32_t pixel);

// Clears the process-wide touch emulation state (tests).
void resetTouchEmulationState();

// The game window over the platform's window system and the Direct3D 9
// device. One per process; main thread only.
class KWindowD3D9 : public KWindow {
public:
    using D3D9Factory = std::function<std::unique_ptr<platform::D3D9Interface>(uint32_t sdkVersion)>;
    // Milliseconds of the engine clock, and a sleep of some milliseconds.
    using ClockFunction = std::function<int()>;
    using SleepFunction = std::function<void(int)>;

    // Without a window system the SDL one is made at creation. Without a
    // factory the software device's own is used. The window does not own
    // `system` when one is given.
    explicit KWindowD3D9(platform::WindowSystem* system = nullptr, D3D9Factory factory = nullptr);
    ~KWindowD3D9() override;

    void setAspectCorrection(bool keepAspect) override { m_aspectCorrection = keepAspect; }
    void setMinimumRequirements(int minTextureSize, int minVideoMemory, int flags) override;
    int getDesktopWidth() override;
    int getDesktopHeight() override;
    int getDisplayFrequency() override;
    bool fitsOnDesktop(int width, int height) override;
    bool isDisplayModeAvailable(int width, int height) override;
    bool createGameWindow(int width, int height, int depth, bool windowed, const char* title) override;
    bool toggleFullScreen(bool fullscreen) override;
    bool setGameSize(int width, int height) override;
    void setTitle(const char* title) override;
    void setBrightness(float brightness) override { m_brightness = brightness; }
    const char* getClipboardText() override;
    bool isQuitRequested() override { return m_quitRequested; }
    void setQuitRequested(bool quit) override { m_quitRequested = quit; }
    void quit() override;
    bool hasFocus() override;
    // Starts the window system when there is none yet, so that it can be
    // asked before the window is made.
    bool isHeadless() override;
    void* getWindowHandle() override { return m_windowExists ? m_system : nullptr; }
    bool isPillarboxed() override { return m_pillarboxed; }
    void minimize() override;
    void restore() override;
    int getGameWidth() override { return m_gameWidth; }
    int getGameHeight() override { return m_gameHeight; }
    int getActualWidth() override { return m_drawnWidth; }
    int getActualHeight() override { return m_drawnHeight; }
    int getDepth() override { return m_depth; }
    int getVideoMemoryKb() override;
    int getAvailableVideoMemoryKb() override;
    void getAdapterName(char* buffer, int size) override;
    bool getMaxTextureSize(int* width, int* height) override;
    bool supportsNonSquareTextures() override { return m_nonSquareTextures; }
    void setMaxFrameRate(int rate) override;
    void resetFrameTime() override;
    double getFrameTime() override;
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
    void flipBackBuffer(bool waitWhileInactive) override;
    void setMessageFilter(KWindowMessageFilter filter) override { m_messageFilter = std::move(filter); }
    void setEventCallback(KWindowEventCallback callback) override { m_eventCallback = std::move(callback); }
    void setDrawEmulatedCursor(bool draw) override { m_drawEmulatedCursor = draw; }
    bool isEmulatedCursorVisible() override;
    bool saveBackBuffer(const char* path, int format, int width, int height) override;
    void setPixelShader(KPixelShader* shader) override;
    void setPixelShaderConstant(int reg, float x, float y, float z, float w) override;
    bool isTouchEmulation() override { return m_touchEmulation; }
    void setTouchEmulation(bool on) override;
    void suspendFullScreen() override;
    void pushTransform(float x, float y, float scaleX, float scaleY, float angle, int order) override;
    void pushRotation(float angle, float axisX, float axisY, float axisZ) override;
    void pushTranslation(float x, float y, float z) override;
    void pushScaling(float x, float y, float z) override;
    void popTransform() override;
    void beginStencilWrite() override;
    void beginStencilTest() override;
    void disableStencilTest() override;

    // ---- the Direct3D 9 side ----
    // The back-buffer format for fullscreen: the first format `accepted`
    // takes (a back buffer of that format on a display of the same format),
    // by the requested depth.
    static platform::D3D9Format chooseBackBufferFormat(int requestedDepth,
                                                       const std::function<bool(platform::D3D9Format)>& accepted);
    // Fits the game picture to a desktop in fullscreen (the back-buffer size
    // comes in as the game size and may become the desktop size).
    void computeDrawnSize(int desktopWidth, int desktopHeight, int& backBufferWidth, int& backBufferHeight);
    // The drawn area of the back buffer (see backBufferPixelToRgba),
    // rescaled to width × height.
    bool getBackBufferAsImage(int width, int height, ImageBuffer& image);
    // Fullscreen Print Screen: the back buffer goes to the clipboard.
    bool copyBackBufferToClipboard();
    void setAeroPreviewImage(bool on);
    void setDefaultDeviceStates();
    // The window procedure: one platform message.
    void windowProcedure(const platform::WindowMessage& message);
    // Draws the emulated cursor's picture with its top-left corner at a point
    // of the current view (see drawEmulatedCursor).
    void drawEmulatedCursorAt(int x, int y) override;
    bool areMouseButtonsSwapped() override;

    // The renderer's link; nullptr restores the defaults. Not owned.
    void setGraphics(KWindowGraphics* graphics);
    platform::D3D9Device* getDevice() const { return m_device.get(); }
    platform::D3D9Interface* getDirect3D() const { return m_direct3d.get(); }
    platform::WindowSystem* getWindowSystem() const { return m_system; }
    const platform::D3D9PresentParameters& getPresentParameters() const { return m_presentParams; }
    // The engine clock and the frame cap's sleep; nullptr restores the real ones.
    void setFrameClock(ClockFunction clock, SleepFunction sleep);

    // State read by the renderer, the input state and the tests.
    int getDrawnOffsetX() const { return m_offsetX; }
    int getDrawnOffsetY() const { return m_offsetY; }
    bool areBordersDrawn() const { return m_bordersDrawn; }
    float getScale() const { return m_scale; }
    bool isFullscreen() const { return m_fullscreen; }
    bool isResetting() const { return m_resetting; }
    bool isSceneBegun() const { return m_sceneBegun; }
    uint32_t getClearColor() const { return m_clearColor; }
    int getMaxFrameRate() const { return m_maxFrameRate; }
    double getFrameCarry() const { return m_frameCarry; }
    int getViewWidth() const { return m_viewWidth; }
    int getViewHeight() const { return m_viewHeight; }
    // The renderer switches the view to a render target and back.
    void setRenderingToTarget(bool on, int viewWidth, int viewHeight, int surfaceWidth, int surfaceHeight);
    bool isClipActive() const { return m_clipActive; }
    const Matrix4& getWorldViewMatrix() const { return m_worldView; }
    int getTransformDepth() const { return m_stackDepth; }
    const Matrix4& getTransformEntry(int index) const { return m_stack[static_cast<size_t>(index)]; }
    bool getTextureFormatOk(int index) const { return m_textureFormatOk[static_cast<size_t>(index)]; }
    bool getRenderTargetFormatOk(int index) const { return m_renderTargetFormatOk[static_cast<size_t>(index)]; }
    const char* getTitle() const { return m_title.c_str(); }

private:
    void cleanup();
    int now();
    void releaseDeviceObjects(bool lostDevice);
    void rebuildDevice(bool opaqueClear);
    // The common end of a fullscreen switch and a game-size change: device
    // objects back, input mapping, pointer, cursor, frame clock, new scene.
    void finishModeSwitch(bool fullscreen, int pointerX, int pointerY);
    void clearTwice(uint32_t color);
    void setDrawnViewport();
    void setUnclippedViewport();
    void beginSceneChecked();
    void endSceneIfOpen();
    void confinePointer();
    void refreshInputMapping();
    void drawBorders();
    void fillRect(float x1, float y1, float x2, float y2, uint32_t argb);
    void drawEmulatedCursorPicture();
    void setViewDevice(const Matrix4& view);
    void pushLocal(const Matrix4& local);
    Matrix4 centreTranslation(int viewWidth, int viewHeight) const;
    bool waitWhileInactive();
    bool waitForDevice();
    bool resetUntilDone(const platform::D3D9PresentParameters& params);
    void switchWindowStyle(bool fullscreen, int backWidth, int backHeight, bool setIcons);
    void dispatchEvent(KWindowEvent& event);
    void touchEmulateBeforeDispatch(KWindowEvent& event);
    void touchEmulateAfterDispatch(const KWindowEvent& event);
    void touchEmulateTick(int elapsed);
    void sendTouchRecord(int type, int x, int y, int button);
    bool isAcceleratorKey(const platform::WindowMessage& message) const;
    platform::D3D9Format desktopFormat();
    void fillPresentParameters(int backWidth, int backHeight);

    // The platform.
    platform::WindowSystem* m_system;
    std::unique_ptr<platform::WindowSystem> m_ownedSystem;
    D3D9Factory m_factory;
    KWindowGraphics m_defaultGraphics;
    KWindowGraphics* m_graphics = &m_defaultGraphics;
    ClockFunction m_clock;
    SleepFunction m_sleep;

    // The window's state.
    bool m_aspectCorrection = false;
    int m_minTextureSize = 512;
    int m_minVideoMemory = 4194304;
    int m_requirementFlags = 0;
    std::unique_ptr<platform::D3D9Interface> m_direct3d;
    std::unique_ptr<platform::D3D9Device> m_device;
    bool m_resetting = false;
    bool m_sceneBegun = false;
    bool m_windowExists = false;
    int m_gameWidth = 0, m_gameHeight = 0;
    int m_drawnWidth = 0, m_drawnHeight = 0;
    int m_offsetX = 0, m_offsetY = 0;
    int m_viewWidth = 0, m_viewHeight = 0;
    int m_surfaceWidth = 0, m_surfaceHeight = 0;
    int m_requestedDepth = -1, m_depth = -1;
    int m_refreshRate = 60;
    bool m_pillarboxed = false;
    bool m_bordersDrawn = false;
    float m_scale = 1.0f;
    bool m_fullscreen = false;
    bool m_returnToFullscreen = false;
    bool m_skipInactiveWait = false;
    int m_maxFrameRate = 0;
    int m_lastFrameTime = -1;
    double m_frameCarry = 0.0;
    std::array<double, 8> m_frameHistory{};
    int m_historyCount = 0;
    double m_averageFrameTime = 0.0;
    bool m_renderingToTarget = false;
    bool m_quitRequested = false;
    float m_brightness = 1.0f;
    bool m_clipActive = false;
    float m_clipX1 = 0, m_clipY1 = 0, m_clipX2 = 0, m_clipY2 = 0;
    uint32_t m_clearColor = 0;
    KWindowMessageFilter m_messageFilter;
    KWindowEventCallback m_eventCallback;
    std::string m_title;
    std::string m_adapterName;
    int m_maxTextureWidth = 0, m_maxTextureHeight = 0;
    uint32_t m_videoMemory = 0;
    bool m_nonSquareTextures = false;
    std::array<bool, 4> m_textureFormatOk{};
    std::array<bool, 4> m_renderTargetFormatOk{};
    bool m_drawEmulatedCursor = false;
    bool m_frameCursorShown = false;
    KPixelShader* m_currentPixelShader = nullptr;
    bool m_touchEmulation = false;

    platform::D3D9PresentParameters m_presentParams;
    platform::D3D9Format m_desktopFormat = platform::D3D9Format::X8R8G8B8;
    std::string m_clipboard;
    std::shared_ptr<platform::D3D9Texture> m_cursorTexture;

    // View state.
    Matrix4 m_worldView = Matrix4::identity();
    std::array<Matrix4, 40> m_stack{};
    int m_stackDepth = 0;
};
