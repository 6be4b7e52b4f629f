/*
 * Runs the game window on a Direct3D 9 style device: it creates both, presents frames and reads
 * the picture back for screenshots. createGameWindow builds up from window system to interface,
 * window, device and input, and cleanup takes down whatever exists of that, so it also serves the
 * failure paths. Once created, the window has a scene open for the game to draw in; flipBackBuffer
 * ends it, presents, handles events, waits out the frame and opens the next. m_sceneBegun records
 * whether a scene is open, and m_resetting suppresses drawing and presenting while the device is
 * lost.
 */
#include "Engine/Window/KWindowD3D9.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowCommon.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

// Not owned. createGameWindow sets it, and cleanup and the destructor clear it only if it still
// points to the window going away.
KWindow* gameWindow = nullptr;

// The order is shared with kCheckedFormats, m_textureFormatOk and m_renderTargetFormatOk, which
// are all used with the same index, so entries have to change together.
const char* const kFormatNames[4] = {"X8R8G8B8", "A8R8G8B8", "DXT1", "DXT5"};
const D3D9Format kCheckedFormats[4] = {D3D9Format::X8R8G8B8, D3D9Format::A8R8G8B8, D3D9Format::Dxt1,
                                       D3D9Format::Dxt5};

// Takes 64 bits so that adding 1023 cannot wrap for a 32-bit byte count near its limit. 1024 bytes
// give 1, 1025 give 2.
int roundUpKb(uint64_t bytes)
{
    return static_cast<int>((bytes + 1023) / 1024);
}

} // namespace

KWindow* getGameWindow()
{
    return gameWindow;
}

void KWindow::setWindowedSize(int width, int height)
{
    m_windowedWidth = width;
    m_windowedHeight = height;
}

KWindow* createDefaultWindow()
{
    return new KWindowD3D9();
}

// Both arguments may be empty: without a system createGameWindow makes an SDL one and owns it, and
// without a factory it calls createD3D9Interface.
KWindowD3D9::KWindowD3D9(WindowSystem* system, D3D9Factory factory)
    : m_system(system)
    , m_factory(std::move(factory))
{
    // The taskbar preview library does not exist on this platform: its entry
    // points stay missing.
    m_stack[0].setIdentity();
}

KWindowD3D9::~KWindowD3D9()
{
    // The callbacks go first, so nothing that happens while the window is taken down can reach the
    // game through them.
    m_eventCallback = nullptr;
    m_messageFilter = nullptr;
    cleanup();
    m_graphics->windowDestroyed(this);
    shutdownInput(this);
    if (gameWindow == this)
        gameWindow = nullptr;
}

void KWindowD3D9::setGraphics(KWindowGraphics* graphics)
{
    // A null argument selects the built-in graphics, which keeps m_graphics non-null; the other
    // methods call through it without a check.
    m_graphics = graphics ? graphics : &m_defaultGraphics;
}

void KWindowD3D9::setFrameClock(ClockFunction clock, SleepFunction sleep)
{
    // Either function may be empty: now then reads getMilliseconds, and the frame cap sleeps on
    // the thread itself. A clock that only advances through the sleep function needs both to be
    // set.
    m_clock = std::move(clock);
    m_sleep = std::move(sleep);
}

int KWindowD3D9::now()
{
    return m_clock ? m_clock() : getMilliseconds();
}

void KWindowD3D9::setMinimumRequirements(int minTextureSize, int minVideoMemory, int flags)
{
    m_minTextureSize = minTextureSize;
    m_minVideoMemory = minVideoMemory;
    m_requirementFlags = flags;
}

void KWindowD3D9::setTitle(const char* title)
{
    if (!m_windowExists || !title)
        return;
    // At most 255 characters, as the caption buffer always held.
    m_title.assign(title, strnlen(title, 255));
    m_system->setTitle(m_title.c_str());
}

const char* KWindowD3D9::getClipboardText()
{
    if (!m_system || !m_system->clipboardText(m_clipboard))
        return nullptr;
    return m_clipboard.c_str();
}

void KWindowD3D9::quit()
{
    setQuitRequested(true);
    if (m_system)
        m_system->postQuit();
}

bool KWindowD3D9::hasFocus()
{
    return m_windowExists && m_system->hasFocus();
}

void KWindowD3D9::minimize()
{
    if (m_windowExists)
        m_system->minimizeWindow();
}

void KWindowD3D9::restore()
{
    if (m_windowExists)
        m_system->restoreWindow();
}

int KWindowD3D9::getVideoMemoryKb()
{
    return roundUpKb(m_videoMemory);
}

int KWindowD3D9::getAvailableVideoMemoryKb()
{
    return m_device ? roundUpKb(m_device->getAvailableTextureMem()) : 0;
}

void KWindowD3D9::getAdapterName(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const size_t n = std::min(m_adapterName.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, m_adapterName.data(), n);
    buffer[n] = '\0';
}

bool KWindowD3D9::getMaxTextureSize(int* width, int* height)
{
    if (width)
        *width = m_maxTextureWidth;
    if (height)
        *height = m_maxTextureHeight;
    return true;
}

void KWindowD3D9::setClearColor(float r, float g, float b, float a)
{
    // Red, green and blue are masked to a byte so that a channel above 1 cannot spill into its
    // neighbour; for alpha the shift by 24 drops the excess. (1, 0.5, 0, 1) gives 0xFFFF7F00.
    const uint32_t ia = static_cast<uint32_t>(static_cast<int>(a * 255.0f));
    const uint32_t ir = static_cast<uint32_t>(static_cast<int>(r * 255.0f)) & 0xFF;
    const uint32_t ig = static_cast<uint32_t>(static_cast<int>(g * 255.0f)) & 0xFF;
    const uint32_t ib = static_cast<uint32_t>(static_cast<int>(b * 255.0f)) & 0xFF;
    m_clearColor = (ia << 24) + (ir << 16) + (ig << 8) + ib;
}

bool KWindowD3D9::isEmulatedCursorVisible()
{
    return !m_frameCursorShown && hasFocus();
}

void KWindowD3D9::setPixelShader(KPixelShader* shader)
{
    // Remembered even without a device, before the early return.
    m_currentPixelShader = shader;
    if (!m_device)
        return;
    if (!shader) {
        m_device->setPixelShader(nullptr);
        return;
    }
    // A shader that has no device object leaves the device's current shader in place.
    if (auto object = m_graphics->shaderObject(shader))
        m_device->setPixelShader(std::move(object));
}

void KWindowD3D9::setPixelShaderConstant(int reg, float x, float y, float z, float w)
{
    if (!m_device || reg < 0)
        return;
    const float v[4] = {x, y, z, w};
    m_device->setPixelShaderConstantF(static_cast<uint32_t>(reg), v, 1);
}

void KWindowD3D9::setTouchEmulation(bool on)
{
    m_touchEmulation = on;
    setInputTouchEmulation(on);
}

// ---- frame clock -----------------------------------------------------------

void KWindowD3D9::resetFrameTime()
{
    m_averageFrameTime = 0.0;
    // -1 means that no frame came before: the cap then does not wait and the next recorded
    // duration is 0. The history itself needs no clearing, as a count of 0 makes its old entries
    // irrelevant.
    m_lastFrameTime = -1;
    m_historyCount = 0;
}

double KWindowD3D9::getFrameTime()
{
    // Until there is an average, one frame at 60 per second is reported, so callers that divide by
    // the result or scale by it do not get zero.
    return m_averageFrameTime > 0.0 ? m_averageFrameTime : 16.666666666666668;
}

// ---- creation ----------------------------------------------------------------

D3D9Format KWindowD3D9::chooseBackBufferFormat(int requestedDepth, const std::function<bool(D3D9Format)>& accepted)
{
    // Tries the deepest format first. X1R5G5B5 is the last resort in both branches and is returned
    // without asking accepted. Any depth other than 24 or 32 goes straight to the 16-bit formats.
    if (requestedDepth == 24 || requestedDepth == 32) {
        for (D3D9Format f : {D3D9Format::X8R8G8B8, D3D9Format::R8G8B8, D3D9Format::R5G6B5})
            if (accepted(f))
                return f;
        return D3D9Format::X1R5G5B5;
    }
    if (accepted(D3D9Format::R5G6B5))
        return D3D9Format::R5G6B5;
    return D3D9Format::X1R5G5B5;
}

D3D9Format KWindowD3D9::desktopFormat()
{
    // Any desktop depth other than 16 is treated as 32-bit.
    return m_system->desktopMode().bitsPerPixel == 16 ? D3D9Format::R5G6B5 : D3D9Format::X8R8G8B8;
}

void KWindowD3D9::fillPresentParameters(int backWidth, int backHeight)
{
    D3D9PresentParameters& p = m_presentParams;
    // Starts from a blank structure so that no value of an earlier mode survives a change between
    // window and fullscreen.
    p = D3D9PresentParameters{};
    p.backBufferWidth = static_cast<uint32_t>(backWidth);
    p.backBufferHeight = static_cast<uint32_t>(backHeight);
    p.backBufferCount = 1;
    p.multiSampleType = 0;
    p.multiSampleQuality = 0;
    // A negative m_maxFrameRate means vertical sync is off, which here selects Discard even in
    // fullscreen and, below, immediate presentation.
    p.swapEffect = (m_fullscreen && m_maxFrameRate >= 0) ? D3D9SwapEffect::Copy : D3D9SwapEffect::Discard;
    p.windowed = !m_fullscreen;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = D3D9Format::D24S8;
    p.flags = kD3D9PresentFlagLockableBackBuffer;
    p.fullScreenRefreshRate = 0;
    p.presentationInterval = m_maxFrameRate < 0 ? kD3D9PresentIntervalImmediate : kD3D9PresentIntervalOne;
    if (m_fullscreen) {
        D3D9Interface* d3d = m_direct3d.get();
        // The same format is asked for display and back buffer. Without an interface every
        // candidate is refused, so the choice falls through to X1R5G5B5.
        p.backBufferFormat = chooseBackBufferFormat(m_requestedDepth, [d3d](D3D9Format f) {
            return d3d && !d3d9Failed(d3d->checkDeviceType(0, f, f, false));
        });
    } else {
        // Relies on m_desktopFormat being up to date; createGameWindow refreshes it just before
        // calling here.
        p.backBufferFormat = m_desktopFormat;
    }
}

bool KWindowD3D9::createGameWindow(int width, int height, int depth, bool windowed, const char* title)
{
    // Takes down an earlier window and device first, so the method can be called again on a live
    // window.
    cleanup();
    logMessage("D3D9: creating %dx%d game window (%s mode)", width, height, windowed ? "windowed" : "fullscreen");
    // The game size divides the drawn size and bounds the cursor's area.
    if (width <= 0 || height <= 0) {
        logMessage("D3D9: invalid game size %dx%d, ERROR", width, height);
        return false;
    }

    if (!m_system) {
        m_ownedSystem = createSdlWindowSystem();
        m_system = m_ownedSystem.get();
        if (!m_system) {
            logMessage("D3D9: couldn't open d3d9.dll, ERROR");
            return false;
        }
    }
    m_direct3d = m_factory ? m_factory(kD3D9SdkVersion) : createD3D9Interface(kD3D9SdkVersion);
    if (!m_direct3d) {
        logMessage("D3D9: failed to initialize Direct3D9 interface, ERROR");
        cleanup();
        return false;
    }

    m_gameWidth = width;
    m_gameHeight = height;
    m_fullscreen = !windowed;
    m_offsetX = m_offsetY = 0;
    m_bordersDrawn = m_returnToFullscreen = m_skipInactiveWait = false;
    m_pillarboxed = false;
    m_scale = 1.0f;
    m_requestedDepth = depth;
    // Read before the display mode is changed, so fullscreen size, default depth and centring all
    // follow the desktop's own mode.
    const DisplayMode desktop = m_system->desktopMode();
    if (m_fullscreen) {
        m_drawnWidth = desktop.width;
        m_drawnHeight = desktop.height;
    } else {
        // In windowed mode the drawing area comes from setWindowedSize; the width and height
        // passed in are the game size only.
        m_drawnWidth = m_windowedWidth;
        m_drawnHeight = m_windowedHeight;
    }
    if (m_requestedDepth == -1)
        m_requestedDepth = desktop.bitsPerPixel;
    m_refreshRate = desktop.refreshRate;
    m_direct3d->setDisplayMode({static_cast<uint32_t>(desktop.width), static_cast<uint32_t>(desktop.height),
                                static_cast<uint32_t>(desktop.refreshRate),
                                desktop.bitsPerPixel == 16 ? D3D9Format::R5G6B5 : D3D9Format::X8R8G8B8});

    // A failed mode change is not fatal: creation goes on, merely without this log line.
    if (m_fullscreen && m_system->changeDisplayMode(m_drawnWidth, m_drawnHeight, m_requestedDepth))
        logMessage("DirectX: switched to fullscreen mode, %dx%dx%d", m_drawnWidth, m_drawnHeight, m_requestedDepth);

    const WindowFrame frame = m_fullscreen ? WindowFrame{} : m_system->windowedFrame();
    const int outerWidth = m_drawnWidth + frame.left + frame.right;
    const int outerHeight = m_drawnHeight + frame.top + frame.bottom;
    m_title.assign(title ? title : "", title ? strnlen(title, 255) : 0);
    // The outer size, frame included, is centred, but the size handed over is that of the drawing
    // area. An 800x600 area with a frame of 8 left, right and below and 31 above is 816x639
    // outside, which puts it at 552, 220 on a 1920x1080 desktop.
    if (!m_system->createWindow(m_title.c_str(), (desktop.width - outerWidth) / 2, (desktop.height - outerHeight) / 2,
                                m_drawnWidth, m_drawnHeight, m_fullscreen)) {
        logMessage("D3D9: CreateWindowEx ERROR");
        cleanup();
        return false;
    }
    // Set as soon as the window exists, since cleanup destroys it only under this flag and the
    // steps below can still fail.
    m_windowExists = true;
    m_system->setScreenSaverAllowed(!m_fullscreen);

    m_desktopFormat = desktopFormat();
    fillPresentParameters(m_drawnWidth, m_drawnHeight);

    D3D9Caps caps{};
    D3D9Result r = m_direct3d->getDeviceCaps(0, caps);
    if (d3d9Failed(r)) {
        logMessage("D3D9: GetDeviceCaps returned 0x%X, ERROR", r);
        cleanup();
        return false;
    }
    // Hardware vertex processing needs an adapter that reports it and whose name is not the
    // excluded one.
    const bool hardware =
        caps.vertexProcessingCaps != 0 && m_adapterName.find("Mobile Intel(R) 965") == std::string::npos;
    uint32_t flags = (hardware ? kD3D9CreateHardwareVertexProcessing : kD3D9CreateSoftwareVertexProcessing) |
                     kD3D9CreateMultithreaded;
    r = m_direct3d->createDevice(0, flags, m_presentParams, m_device, m_system);
    // Only a failed hardware attempt gets a second try, with software processing; if software was
    // the first choice, its failure is final.
    if (d3d9Failed(r) && hardware) {
        flags = kD3D9CreateSoftwareVertexProcessing;
        r = m_direct3d->createDevice(0, flags, m_presentParams, m_device, m_system);
    }
    if (d3d9Failed(r)) {
        logMessage("D3D9: CreateDevice returned 0x%08X, ERROR", r);
        cleanup();
        return false;
    }

    logMessage("D3D9: device created successfully");
    const D3D9Format bb = m_presentParams.backBufferFormat;
    m_depth = (bb == D3D9Format::R8G8B8 || bb == D3D9Format::X8R8G8B8) ? 32 : 16;
    if (m_fullscreen)
        logMessage("D3D9: switched to fullscreen mode, %dx%dx%d", m_drawnWidth, m_drawnHeight, m_depth);
    D3D9CreationParameters creation{};
    m_device->getCreationParameters(creation);
    logMessage((creation.behaviorFlags & kD3D9CreateHardwareVertexProcessing)
                   ? "D3D9: display adapter uses hardware vertex processing"
                   : "D3D9: display adapter uses software vertex processing");

    // The limits kept from here on are those of the created device; they overwrite the adapter's
    // caps asked for earlier.
    r = m_device->getDeviceCaps(caps);
    if (d3d9Failed(r)) {
        logMessage("D3D9: GetDeviceCaps returned 0x%X, ERROR", r);
        cleanup();
        return false;
    }
    m_nonSquareTextures = !caps.squareTexturesOnly;
    m_maxTextureWidth = static_cast<int>(caps.maxTextureWidth);
    m_maxTextureHeight = static_cast<int>(caps.maxTextureHeight);
    logMessage("D3D9: non-square textures are %s", m_nonSquareTextures ? "supported" : "NOT supported");
    logMessage("D3D9: display adapter supports %dx%d textures", m_maxTextureWidth, m_maxTextureHeight);
    m_videoMemory = m_device->getAvailableTextureMem();
    // Rounds up to whole megabytes, so 1048577 bytes show as 2. The sum is made in 64 bits because
    // it could wrap in 32.
    logMessage("D3D9: %u bytes (%u MB) of VRAM available", m_videoMemory,
               static_cast<unsigned>((static_cast<uint64_t>(m_videoMemory) + 1048575) / 1048576));

    // Asks for plain textures first; the second loop asks about the same four formats as render
    // targets. A missing format is only recorded and logged, and does not stop creation.
    for (int i = 0; i < 4; ++i) {
        m_textureFormatOk[static_cast<size_t>(i)] = !d3d9Failed(
            m_direct3d->checkDeviceFormat(0, bb, 0, D3D9ResourceType::Texture, kCheckedFormats[i]));
        logMessage("D3D9: %s textures are %s", kFormatNames[i],
                   m_textureFormatOk[static_cast<size_t>(i)] ? "supported" : "NOT supported");
    }
    for (int i = 0; i < 4; ++i) {
        m_renderTargetFormatOk[static_cast<size_t>(i)] = !d3d9Failed(m_direct3d->checkDeviceFormat(
            0, bb, kD3D9UsageRenderTarget, D3D9ResourceType::Texture, kCheckedFormats[i]));
        logMessage("D3D9: %s render targets are %s", kFormatNames[i],
                   m_renderTargetFormatOk[static_cast<size_t>(i)] ? "supported" : "NOT supported");
    }

    if (m_fullscreen)
        m_system->placeWindow(true, 0, 0, m_drawnWidth, m_drawnHeight);
    m_system->showWindow();

    setDefaultDeviceStates();
    m_viewWidth = m_surfaceWidth = m_gameWidth;
    m_viewHeight = m_surfaceHeight = m_gameHeight;
    m_renderingToTarget = false;

    clearTwice(0xFF000000u);

    const D3D9Viewport viewport{static_cast<uint32_t>(m_offsetX), static_cast<uint32_t>(m_offsetY),
                                static_cast<uint32_t>(m_drawnWidth), static_cast<uint32_t>(m_drawnHeight), 0.0f,
                                1.0f};
    r = m_device->setViewport(viewport);
    if (d3d9Failed(r))
        logMessage("D3D9: SetViewport returned 0x%X, ERROR", r);
    setWorldView(0, 0, 0, 1, false);

    m_system->confineCursor(nullptr);
    if (m_fullscreen) {
        // The rectangle is in game units and its right and bottom edges are the last positions
        // inside, hence the minus 1.
        const CursorRect rect{0, 0, m_gameWidth - 1, m_gameHeight - 1};
        m_system->confineCursor(&rect);
    }

    m_graphics->attachDevice(m_device.get());
    initInput(this, m_system);
    // The factors are game units per drawn pixel: a game 640 wide drawn 1280 pixels wide gives
    // 0.5.
    setViewTransform(m_offsetX, m_offsetY, static_cast<float>(m_gameWidth) / static_cast<float>(m_drawnWidth),
                     static_cast<float>(m_gameHeight) / static_cast<float>(m_drawnHeight));
    // Published before the minimum requirements are checked; if one of them fails, cleanup clears
    // the pointer again.
    gameWindow = this;

    // A device that reports no texture limit passes, and the same goes for an unknown amount of
    // video memory below.
    if (m_maxTextureWidth > 0 && m_maxTextureHeight > 0 &&
        (m_maxTextureWidth < m_minTextureSize || m_maxTextureHeight < m_minTextureSize)) {
        logMessage("D3D9: minimum requirement of %dx%d textures not met, ERROR", m_minTextureSize, m_minTextureSize);
        cleanup();
        return false;
    }
    // A negative minimum is raised to 0 first, as its conversion to unsigned would turn it into a
    // huge requirement.
    if (m_videoMemory != 0 && m_videoMemory < static_cast<uint32_t>(std::max(m_minVideoMemory, 0))) {
        logMessage("D3D9: minimum requirement of %d MB of VRAM not met, ERROR",
                   static_cast<int>((static_cast<int64_t>(m_minVideoMemory) + 1048575) / 1048576));
        cleanup();
        return false;
    }
    if (m_requirementFlags & 1) {
        std::shared_ptr<D3D9Texture> target;
        // Creates a real render target as the test and drops it at once, rather than relying on
        // the format answers collected above.
        const bool ok = !d3d9Failed(m_device->createTexture(256, 256, 1, kD3D9UsageRenderTarget,
                                                            D3D9Format::A8R8G8B8, D3D9Pool::Default, target));
        target.reset();
        logMessage("D3D9: render targets are %s", ok ? "supported" : "NOT supported");
        if (!ok) {
            logMessage("D3D9: minimum requirement of render targets support not met, ERROR");
            cleanup();
            return false;
        }
    }

    logMessage("D3D9: game window successfully created, actual size is %dx%d", m_drawnWidth, m_drawnHeight);
    // Started only now, so that the time spent on creation does not count as a long first frame.
    resetFrameTime();
    processEvents();
    // Leaves a scene open, because the game draws its first frame before any flip has opened one.
    beginSceneChecked();
    if (m_fullscreen)
        setAeroPreviewImage(true);
    return true;
}

void KWindowD3D9::setDefaultDeviceStates()
{
    if (!m_device)
        return;
    D3D9Device& d = *m_device;
    // Plain 2D drawing starts without blending, lighting, depth test or culling. With culling on,
    // quads mirrored by a negative scale would vanish.
    d.setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
    d.setRenderState(D3D9RenderState::DitherEnable, 0u);
    d.setRenderState(D3D9RenderState::SpecularEnable, 0u);
    d.setRenderState(D3D9RenderState::Lighting, 0u);
    d.setRenderState(D3D9RenderState::ColorVertex, 1u);
    d.setRenderState(D3D9RenderState::ZEnable, 0u);
    d.setRenderState(D3D9RenderState::ZWriteEnable, 0u);
    d.setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaArg1, kD3D9TaTexture);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaArg2, kD3D9TaCurrent);
    d.setTextureStageState(0, D3D9TextureStageState::TexCoordIndex, 0u);
    // Disabling stage 1 ends the texture cascade, so the result of stage 0 is what gets drawn.
    d.setTextureStageState(1, D3D9TextureStageState::ColorOp, D3D9TextureOp::Disable);
    d.setTextureStageState(1, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Disable);
    d.setTextureStageState(1, D3D9TextureStageState::TexCoordIndex, 1u);
    d.setPixelShader(nullptr);
}

void KWindowD3D9::clearTwice(uint32_t color)
{
    // Two rounds, so that both the back buffer and the buffer it changes places with start out in
    // this colour. Each round opens its own scene, so none may be open when this is called.
    for (int i = 0; i < 2; ++i) {
        m_device->beginScene();
        m_device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearZBuffer | kD3D9ClearStencil, color, 1.0f, 0);
        m_device->endScene();
        m_device->present();
    }
}

void KWindowD3D9::setDrawnViewport()
{
    const D3D9Viewport viewport{static_cast<uint32_t>(m_offsetX), static_cast<uint32_t>(m_offsetY),
                                static_cast<uint32_t>(m_drawnWidth), static_cast<uint32_t>(m_drawnHeight), 0.0f,
                                1.0f};
    m_device->setViewport(viewport);
}

void KWindowD3D9::beginSceneChecked()
{
    // A failed begin leaves the flag alone, so no endScene is issued for a scene that never
    // started.
    if (m_device && !d3d9Failed(m_device->beginScene()))
        m_sceneBegun = true;
}

void KWindowD3D9::endSceneIfOpen()
{
    if (m_sceneBegun && m_device)
        m_device->endScene();
    // Cleared even if the device is gone, so a later call cannot end a scene that belonged to it.
    m_sceneBegun = false;
}

// Works on any partly built state and may be called repeatedly. The order matters: shared objects,
// textures and graphics resources go while the device still exists, then the device, then the
// interface that made it, and last the window the device drew into.
void KWindowD3D9::cleanup()
{
    if (m_system)
        m_system->confineCursor(nullptr);
    m_graphics->deleteSharedObjects();
    m_cursorTexture.reset();
    if (m_device) {
        m_graphics->releasePixelShaders();
        m_graphics->releaseBatches();
        m_graphics->releaseSurfaces();
        // Detaches the graphics before the device is released, so it does not keep a pointer to a
        // dead device.
        m_graphics->attachDevice(nullptr);
    }
    m_sceneBegun = false;
    m_device.reset();
    m_direct3d.reset();
    if (m_windowExists) {
        m_system->destroyWindow();
        m_windowExists = false;
        logMessage("D3D9: cleaned up");
    }
    if (gameWindow == this)
        gameWindow = nullptr;
}

// ---- presentation ------------------------------------------------------------

void KWindowD3D9::flipBackBuffer(bool waitWhileInactive)
{
    if (!m_device)
        return;
    // An active clip would also cut the cursor, the borders and the darkening drawn below.
    if (m_clipActive)
        setClipRect(false, 0, 0, 0, 0);
    if (m_drawEmulatedCursor && !m_frameCursorShown && hasFocus())
        drawEmulatedCursor();
    // Borders and darkening are placed in unscaled game coordinates, so the game's camera must not
    // apply to them.
    setWorldView(0, 0, 0, 1, false);
    if (m_bordersDrawn)
        drawBorders();
    if (m_brightness < 1.0f) {
        // Darkening is a black rectangle blended over the picture: a brightness of 0.75 gives an
        // alpha of 63, about a quarter. The rectangle reaches one unit past every side so that no
        // edge stays bright.
        const auto alpha = static_cast<uint32_t>(std::clamp(1.0f - m_brightness, 0.0f, 1.0f) * 255.0f);
        fillRect(-1.0f, -1.0f, static_cast<float>(m_gameWidth + 1), static_cast<float>(m_gameHeight + 1),
                 alpha << 24);
    }
    // Direct3D 9 refuses to present while a scene is open.
    endSceneIfOpen();
    m_graphics->endFrame();

    // Device loss: test, and reset when the device allows it.
    if (d3d9Failed(m_device->testCooperativeLevel())) {
        // While this is set, presenting, the next scene and fillRect are skipped. A device that is
        // lost but not yet ready for a reset is simply tested again at the next flip.
        m_resetting = true;
        if (m_device->testCooperativeLevel() == kD3D9DeviceNotReset) {
            logMessage("D3D9: device lost, resetting");
            // Direct3D 9 fails a reset as long as resources in its default pool are still held, so
            // they are released first and rebuilt only after it succeeds.
            releaseDeviceObjects(true);
            const D3D9Result r = m_device->reset(m_presentParams);
            if (d3d9Failed(r)) {
                logMessage("D3D9: Reset returned 0x%X for flipBackBuffer, ERROR", r);
            } else {
                rebuildDevice(true);
                m_graphics->resetCachedState();
            }
        }
    }
    if (!m_resetting)
        m_device->present();

    processEvents();
    // Written with this-> because the parameter hides the method of the same name. A false result
    // leaves the flip without opening a scene.
    if (waitWhileInactive && focusWaits() && !this->waitWhileInactive())
        return;
    // Asked again because the events handled or the wait may have cost the device; the flip then
    // ends with no scene open.
    if (m_resetting || d3d9Failed(m_device->testCooperativeLevel()))
        return;
    if (m_fullscreen)
        confinePointer();

    const int t = now();
    // Also right after a reset of the frame clock (lastFrameTime -1): the
    // whole reading then counts, which ends a pending release at once.
    if (m_touchEmulation && m_eventCallback)
        touchEmulateTick(t - m_lastFrameTime);

    const int current = kwindow::capFrameRate(t, m_lastFrameTime, m_maxFrameRate, m_frameCarry, m_sleep,
                                              [this] { return now(); });
    // Takes the time after the cap's wait, so the average covers the whole frame and not just the
    // work in it.
    m_averageFrameTime = kwindow::recordFrameTime(current, m_lastFrameTime, m_frameHistory, m_historyCount);

    // The new frame starts on the whole drawn area, whatever viewport the last one left behind.
    setDrawnViewport();
    if (d3d9Failed(m_device->beginScene()))
        return;
    m_sceneBegun = true;
    // Done only here, with a working device and an open scene. The flag is cleared after the
    // switch, so it still reads true while toggleFullScreen runs.
    if (m_returnToFullscreen) {
        toggleFullScreen(true);
        m_returnToFullscreen = false;
    }
}

// Untextured rectangle in game coordinates of the current view, blended by
// the colour's alpha (the renderer's black fill).
void KWindowD3D9::fillRect(float x1, float y1, float x2, float y2, uint32_t argb)
{
    if (!m_device || m_resetting)
        return;
    // The field order is what the FVF below announces, position and then diffuse colour, and must
    // change with it.
    struct V {
        float x, y, z;
        uint32_t color;
    };
    // Device coordinates: y negated, pixel centres on integers.
    const V quad[4] = {{x1 - 0.5f, -y1 + 0.5f, 0.0f, argb},
                       {x2 - 0.5f, -y1 + 0.5f, 0.0f, argb},
                       {x1 - 0.5f, -y2 + 0.5f, 0.0f, argb},
                       {x2 - 0.5f, -y2 + 0.5f, 0.0f, argb}};
    D3D9Device& d = *m_device;
    d.setTexture(0, nullptr);
    d.setFVF(kD3D9FvfXyz | kD3D9FvfDiffuse);
    // Both colour and alpha take their second argument, the vertex colour, so the texture stage
    // adds nothing and argb is drawn as given.
    d.setTextureStageState(0, D3D9TextureStageState::ColorOp, D3D9TextureOp::SelectArg2);
    d.setTextureStageState(0, D3D9TextureStageState::ColorArg2, kD3D9TaDiffuse);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::SelectArg2);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaArg2, kD3D9TaDiffuse);
    d.setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    d.setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    d.setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    // The corners run top left, top right, bottom left, bottom right, which a strip turns into two
    // triangles covering the rectangle.
    d.drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(V));
    d.setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
    d.setTextureStageState(0, D3D9TextureStageState::ColorOp, D3D9TextureOp::Modulate);
    d.setTextureStageState(0, D3D9TextureStageState::ColorArg1, kD3D9TaTexture);
    d.setTextureStageState(0, D3D9TextureStageState::ColorArg2, kD3D9TaCurrent);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaArg1, kD3D9TaTexture);
    d.setTextureStageState(0, D3D9TextureStageState::AlphaArg2, kD3D9TaCurrent);
    // The states above were set directly on the device, so what m_graphics remembers of them no
    // longer holds.
    m_graphics->resetCachedState();
}

bool KWindowD3D9::areMouseButtonsSwapped()
{
    return m_system != nullptr && m_system->buttonsSwapped();
}

void KWindowD3D9::drawEmulatedCursorAt(int x, int y)
{
    const ImageBuffer* image = getEmulatedCursorImage();
    if (!m_device || m_resetting || !image || !image->pixels)
        return;
    // Made at the first draw and kept until cleanup. The managed pool lets it survive a device
    // reset without being rebuilt.
    if (!m_cursorTexture) {
        if (d3d9Failed(m_device->createTexture(static_cast<uint32_t>(image->width),
                                               static_cast<uint32_t>(image->height), 1, 0, D3D9Format::A8R8G8B8,
                                               D3D9Pool::Managed, m_cursorTexture)))
            return;
        D3D9LockedRect locked{};
        if (d3d9Failed(m_cursorTexture->lockRect(0, locked, nullptr, 0))) {
            // Dropped again so that the next draw retries instead of using a texture that was
            // never filled.
            m_cursorTexture.reset();
            return;
        }
        // Copied row by row because the pitch of the locked texture may be larger than width times
        // 4 bytes.
        for (int row = 0; row < image->height; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
                        image->pixels + static_cast<size_t>(row) * image->width, static_cast<size_t>(image->width) * 4);
        m_cursorTexture->unlockRect(0);
    }
    struct V {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    // The half-pixel shift lines texels up with Direct3D 9's pixel centres, and y is negated
    // because it points up here: a cursor at 10, 20 starts at 9.5, -19.5, and one 32 wide ends at
    // 41.5.
    const float x1 = static_cast<float>(x) - 0.5f, y1 = -static_cast<float>(y) + 0.5f;
    const float x2 = x1 + static_cast<float>(image->width), y2 = y1 - static_cast<float>(image->height);
    const V quad[4] = {{x1, y1, 0, 0xFFFFFFFFu, 0, 0},
                       {x2, y1, 0, 0xFFFFFFFFu, 1, 0},
                       {x1, y2, 0, 0xFFFFFFFFu, 0, 1},
                       {x2, y2, 0, 0xFFFFFFFFu, 1, 1}};
    D3D9Device& d = *m_device;
    d.setTexture(0, m_cursorTexture);
    d.setFVF(kD3D9FvfXyz | kD3D9FvfDiffuse | kD3D9FvfTex1);
    d.setSamplerState(0, D3D9SamplerState::MagFilter, D3D9TextureFilter::Linear);
    d.setSamplerState(0, D3D9SamplerState::MinFilter, D3D9TextureFilter::Linear);
    d.setTextureStageState(0, D3D9TextureStageState::ColorOp, D3D9TextureOp::Modulate);
    d.setTextureStageState(0, D3D9TextureStageState::ColorArg1, kD3D9TaTexture);
    // The vertices are opaque white, so multiplying by them leaves the picture's colours and alpha
    // unchanged.
    d.setTextureStageState(0, D3D9TextureStageState::ColorArg2, kD3D9TaDiffuse);
    d.setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
    d.setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    d.setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    d.drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, quad, sizeof(V));
    d.setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
    d.setTexture(0, nullptr);
    m_graphics->resetCachedState();
}

// ---- screenshots -------------------------------------------------------------

bool KWindowD3D9::saveBackBuffer(const char* path, int format, int width, int height)
{
    if (width == 0 && height == 0) {
        width = m_gameWidth;
        height = m_gameHeight;
    }
    ImageBuffer image;
    if (!getBackBufferAsImage(width, height, image))
        return false;
    return kwindow::writeImageFile(image, path, format, "D3D9");
}

bool KWindowD3D9::getBackBufferAsImage(int width, int height, ImageBuffer& image)
{
    if (!m_device)
        return false;
    // The back buffer is not read directly: its content is copied into a system-memory surface of
    // the same size and format, as GetRenderTargetData requires, and that copy is locked. Only the
    // drawn area is converted, and scaling comes last.
    std::shared_ptr<D3D9Surface> back;
    D3D9Result r = m_device->getBackBuffer(0, 0, back);
    if (d3d9Failed(r) || !back) {
        logMessage("D3D9: GetBackBuffer returned 0x%X for getBackBufferAsImage, ERROR", r);
        return false;
    }
    D3D9SurfaceDesc desc{};
    r = back->getDesc(desc);
    if (d3d9Failed(r)) {
        logMessage("D3D9: GetDesc returned 0x%X for getBackBufferAsImage, ERROR", r);
        return false;
    }
    std::shared_ptr<D3D9Texture> copy;
    r = m_device->createTexture(desc.width, desc.height, 1, 0, desc.format, D3D9Pool::SystemMem, copy);
    std::shared_ptr<D3D9Surface> surface;
    // r carries the outcome through the three calls, so the first failure skips the rest and ends
    // in the one log line below.
    if (!d3d9Failed(r))
        r = copy->getSurfaceLevel(0, surface);
    if (!d3d9Failed(r))
        r = m_device->getRenderTargetData(back, surface);
    if (d3d9Failed(r)) {
        logMessage("D3D9: CreateTexture returned 0x%X for getBackBufferAsImage, ERROR", r);
        return false;
    }
    D3D9LockedRect locked{};
    r = copy->lockRect(0, locked, nullptr, kD3D9LockReadOnly);
    if (d3d9Failed(r)) {
        logMessage("D3D9: LockRect returned 0x%X for getBackBufferAsImage, ERROR", r);
        return false;
    }
    const int bytesPerPixel =
        (desc.format == D3D9Format::A8R8G8B8 || desc.format == D3D9Format::X8R8G8B8) ? 4
        : (desc.format == D3D9Format::R5G6B5 || desc.format == D3D9Format::X1R5G5B5 ||
           desc.format == D3D9Format::A1R5G5B5)
            ? 2
            : 0;
    // 0 marks a format the conversion below cannot read. From here on the copy is locked, so each
    // early return has to unlock it.
    if (bytesPerPixel == 0) {
        copy->unlockRect(0);
        logMessage("D3D9: unsupported backbuffer format 0x%X in getBackBufferAsImage, ERROR",
                   static_cast<unsigned>(desc.format));
        return false;
    }
    // Only the drawn area, clipped to the surface.
    const int w = std::max(0, std::min(m_drawnWidth, static_cast<int>(desc.width) - m_offsetX));
    const int h = std::max(0, std::min(m_drawnHeight, static_cast<int>(desc.height) - m_offsetY));
    if (w == 0 || h == 0) {
        copy->unlockRect(0);
        return false;
    }
    auto* pixels = new uint32_t[static_cast<size_t>(w) * h];
    for (int y = 0; y < h; ++y) {
        // Rows are found by pitch, not width, and start at the offsets, which keeps the borders
        // out of the image.
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y + m_offsetY) * locked.pitch;
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            if (bytesPerPixel == 4) {
                std::memcpy(&p, row + static_cast<size_t>(x + m_offsetX) * 4, 4);
            } else {
                uint16_t q;
                std::memcpy(&q, row + static_cast<size_t>(x + m_offsetX) * 2, 2);
                p = q;
            }
            pixels[static_cast<size_t>(y) * w + x] = backBufferPixelToRgba(desc.format, p);
        }
    }
    copy->unlockRect(0);
    // The pixel array is handed to the image and is not freed here.
    image.kind = 1;
    image.adoptPixels(pixels, w, h, false, true);
    image.rescale(width, height);
    return true;
}

// Returns red in the lowest byte and blue in the third, with alpha forced to 255 because the back
// buffer's own alpha has no meaning in a screenshot. Channels of 16-bit formats are shifted up
// without filling the low bits: R5G6B5 white, 0xFFFF, becomes 0xFFF8FCF8 and not pure white.
uint32_t backBufferPixelToRgba(D3D9Format format, uint32_t p)
{
    uint32_t r, g, b;
    switch (format) {
    case D3D9Format::A8R8G8B8:
    case D3D9Format::X8R8G8B8:
        r = (p >> 16) & 0xFF;
        g = (p >> 8) & 0xFF;
        b = p & 0xFF;
        break;
    case D3D9Format::R5G6B5:
        r = (p >> 8) & 0xF8;
        g = (p >> 3) & 0xFC;
        b = (p << 3) & 0xF8;
        break;
    default: // X1R5G5B5, A1R5G5B5
        // Five bits per channel, with the top bit ignored: red sits in bits 10 to 14 and moves
        // down to bits 3 to 7.
        r = (p >> 7) & 0xF8;
        g = (p >> 2) & 0xF8;
        b = (p << 3) & 0xF8;
        break;
    }
    return 0xFF000000u | (b << 16) | (g << 8) | r;
}

bool KWindowD3D9::copyBackBufferToClipboard()
{
    if (!m_device)
        return false;
    std::shared_ptr<D3D9Surface> back;
    D3D9Result r = m_device->getBackBuffer(0, 0, back);
    if (d3d9Failed(r) || !back) {
        logMessage("D3D9: GetBackBuffer returned 0x%X for getBackBufferAsImage, ERROR", r);
        return false;
    }
    D3D9SurfaceDesc desc{};
    r = back->getDesc(desc);
    if (d3d9Failed(r)) {
        logMessage("D3D9: GetDesc returned 0x%X for getBackBufferAsImage, ERROR", r);
        return false;
    }
    // Takes the whole surface at its own size, borders included, unlike getBackBufferAsImage,
    // which crops to the drawn area and rescales.
    const std::vector<uint32_t> pixels = m_device->readSurface(*back);
    return m_system->setClipboardImage(pixels.data(), static_cast<int>(desc.width), static_cast<int>(desc.height));
}

// Does nothing but log, and only while a window exists. createGameWindow calls it at the end in
// fullscreen, so the message is normal there and does not mean creation failed.
void KWindowD3D9::setAeroPreviewImage(bool on)
{
    // The desktop composition entry points do not exist on this platform.
    if (m_windowExists)
        logMessage("Cannot change aero state in KWindowD3D9Ex::setAeroPreviewImage");
}
