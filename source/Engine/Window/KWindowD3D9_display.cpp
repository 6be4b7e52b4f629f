// Display modes, fullscreen switching, fitting the picture to the desktop,
// the frame-rate setting and the release and rebuild of the device.

#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/KWindowD3D9.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace platform;

// Answers questions about the desktop and moves the picture between window and fullscreen by
// resetting the Direct3D 9 device. A mode switch follows a fixed order: choose the drawn size,
// fill the present parameters, release the device objects, wait until the device can be reset,
// reset it, place the window, then rebuild. The drawn size, offsets and border flags it leaves
// behind are read later by the input mapping, the pointer confinement and the border drawing. The
// desktop queries create the window system on first use, so they also work before there is a
// window.
int KWindowD3D9::getDesktopWidth()
{
    if (!m_system) {
        // The owning pointer keeps the created system alive; m_system is just a view of it. If
        // creation yields null, the queries fall back to 0 or false.
        m_ownedSystem = createSdlWindowSystem();
        m_system = m_ownedSystem.get();
    }
    return m_system ? m_system->desktopMode().width : 0;
}

bool KWindowD3D9::isHeadless()
{
    // Called for its side effect of creating the window system; the width is dropped. The queries
    // below do the same.
    if (!m_system)
        getDesktopWidth();
    return m_system != nullptr && m_system->isHeadless();
}

int KWindowD3D9::getDesktopHeight()
{
    if (!m_system)
        getDesktopWidth();
    return m_system ? m_system->desktopMode().height : 0;
}

int KWindowD3D9::getDisplayFrequency()
{
    // In fullscreen this is the rate noted at the last mode switch, so the desktop isn't asked
    // again.
    if (m_fullscreen)
        return m_refreshRate;
    if (!m_system)
        getDesktopWidth();
    return m_system ? m_system->desktopMode().refreshRate : 0;
}

// Tests the outer window, frame included, and a window exactly as large as the desktop still fits.
// With a frame of 8 left and right, 31 on top and 8 below, a 1280x720 picture needs 1296x759.
bool KWindowD3D9::fitsOnDesktop(int width, int height)
{
    if (!m_system)
        getDesktopWidth();
    if (!m_system)
        return false;
    const WindowFrame frame = m_system->windowedFrame();
    const DisplayMode desktop = m_system->desktopMode();
    return width + frame.left + frame.right <= desktop.width && height + frame.top + frame.bottom <= desktop.height;
}

bool KWindowD3D9::isDisplayModeAvailable(int width, int height)
{
    if (!m_system)
        getDesktopWidth();
    if (!m_system)
        return false;
    const DisplayMode desktop = m_system->desktopMode();
    // A quick exit for a size larger than the desktop both ways; whatever passes still has to
    // match a listed mode exactly.
    if (width > desktop.width && height > desktop.height)
        return false;
    for (const DisplayMode& mode : m_system->displayModes())
        if (mode.width == width && mode.height == height)
            return true;
    return false;
}

// Works out where the game picture lies on the fullscreen back buffer. The back buffer arguments
// are in-out: paths that return without writing them, such as windowed mode, leave the caller's
// values in force. Needs a game size above zero, which setGameSize ensures for the sizes it takes.
void KWindowD3D9::computeDrawnSize(int desktopWidth, int desktopHeight, int& backBufferWidth, int& backBufferHeight)
{
    // Start from an unscaled picture at the origin, so that nothing from an earlier mode survives
    // the early returns.
    m_drawnWidth = m_gameWidth;
    m_drawnHeight = m_gameHeight;
    m_offsetX = m_offsetY = 0;
    m_pillarboxed = m_bordersDrawn = false;
    m_scale = 1.0f;
    if (!m_fullscreen)
        return;
    // Without aspect correction the picture fills the desktop both ways, so the offsets stay 0.
    if (!m_aspectCorrection) {
        logMessage("D3D9: actual game window: %d x %d", m_gameWidth, m_gameHeight);
        m_bordersDrawn = true;
        m_drawnWidth = backBufferWidth = desktopWidth;
        m_drawnHeight = backBufferHeight = desktopHeight;
        m_scale = static_cast<float>(m_gameHeight) / static_cast<float>(desktopHeight);
        logMessage("D3D9: stretch game window: %d x %d", desktopWidth, desktopHeight);
        return;
    }
    // d and g are width over height of desktop and game; comparing them tells which side runs out
    // of room first.
    const float d = static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight);
    const float g = static_cast<float>(m_gameWidth) / static_cast<float>(m_gameHeight);
    // The desktop width limits the picture, and the spare height is split above and below. A
    // 1280x720 game on a 1024x768 desktop gets scale 0.8, is drawn 1024x576 and starts at y 96.
    auto narrow = [&] {
        m_bordersDrawn = true;
        m_scale = static_cast<float>(desktopWidth) / static_cast<float>(m_gameWidth);
        m_drawnWidth = static_cast<int>(std::floor(static_cast<float>(m_gameWidth) * m_scale));
        m_drawnHeight = static_cast<int>(std::floor(static_cast<float>(m_gameHeight) * m_scale));
        m_offsetX = 0;
        m_offsetY = (desktopHeight - m_drawnHeight) / 2;
    };
    bool logResize = true;
    // The desktop height limits the picture, and the spare width is split left and right. A
    // 640x480 game on a 1280x720 desktop has d 1.78 and g 1.33: scale 1.5, drawn 960x720, starting
    // at x 160.
    if (d >= g && d < 2.0f) {
        logMessage("D3D9: desktop dimensions are %dx%d: widescreen", desktopWidth, desktopHeight);
        m_pillarboxed = m_bordersDrawn = true;
        m_scale = static_cast<float>(desktopHeight) / static_cast<float>(m_gameHeight);
        m_drawnWidth = static_cast<int>(std::floor(static_cast<float>(m_gameWidth) * m_scale));
        m_drawnHeight = static_cast<int>(std::floor(static_cast<float>(m_gameHeight) * m_scale));
        m_offsetX = (desktopWidth - m_drawnWidth) / 2;
        m_offsetY = 0;
    } else if (d < g - 0.01f && d > 1.0f) {
        logMessage("D3D9: desktop dimensions are %dx%d: narrow", desktopWidth, desktopHeight);
        narrow();
    } else if (d < 1.0f) {
        narrow();
        logResize = false;
    } else {
        logMessage("D3D9: desktop dimensions are %dx%d: 4:3 screen", desktopWidth, desktopHeight);
        // The defaults set at the top stay, and so does the caller's back buffer size.
        return;
    }
    backBufferWidth = desktopWidth;
    backBufferHeight = desktopHeight;
    if (logResize)
        logMessage("D3D9: enabling 4:3 aspect correction, actual game window resized to %dx%d", m_drawnWidth,
                   m_drawnHeight);
}

// ---- release, reset, rebuild -------------------------------------------------

void KWindowD3D9::releaseDeviceObjects(bool lostDevice)
{
    // Stays set until rebuildDevice clears it, so a switch that gives up halfway still counts as
    // resetting.
    m_resetting = true;
    // The open scene is closed before the objects it may be using are let go.
    endSceneIfOpen();
    if (lostDevice) {
        m_graphics->releaseSurfaces();
        m_graphics->releaseBatches();
        m_graphics->releasePixelShaders();
    } else {
        // Direct3D 9 refuses a reset while resources in the default pool are still held, so this
        // must come before reset(). The order here is the reverse of the one in which
        // rebuildDevice creates them again.
        m_graphics->releasePixelShaders();
        m_graphics->releaseBatches();
        m_graphics->releaseSurfaces();
    }
}

// Brings back what a reset loses: render states, viewport, transforms and the graphics objects.
// Call it after releaseDeviceObjects and the reset; it does not open a scene, so the caller has
// to.
void KWindowD3D9::rebuildDevice(bool opaqueClear)
{
    // Drawing starts over on the back buffer in game size, whatever target was active before the
    // reset.
    m_viewWidth = m_surfaceWidth = m_gameWidth;
    m_viewHeight = m_surfaceHeight = m_gameHeight;
    m_renderingToTarget = false;
    m_resetting = false;
    setDefaultDeviceStates();
    // A Direct3D 9 clear is limited to the viewport. It is opened to the whole back buffer first,
    // so that the area around the picture is cleared too, and narrowed to the picture afterwards.
    m_device->setViewport({0, 0, m_presentParams.backBufferWidth, m_presentParams.backBufferHeight, 0.0f, 1.0f});
    clearTwice(opaqueClear ? 0xFF000000u : 0x00000000u);
    setDrawnViewport();
    setWorldView(0, 0, 0, 1, false);
    m_graphics->recreateRenderTargets();
    m_graphics->recreateBatches();
    m_graphics->recreatePixelShaders();
    m_graphics->attachDevice(m_device.get());
}

// The waits of a mode switch pump the messages between tries and give up
// only when the game is asked to quit (the window closed meanwhile): the
// device then stays resetting and the flips go on trying to reset it.
bool KWindowD3D9::waitForDevice()
{
    bool logged = false;
    for (;;) {
        const D3D9Result r = m_device->testCooperativeLevel();
        // "Not reset" counts as ready, since it means the device was lost but can now be reset,
        // which is the caller's next step.
        if (r == kD3D9Ok || r == kD3D9DeviceNotReset)
            return true;
        // Logged on the first failed try alone, or a long wait would flood the log with a line
        // every 3 ms.
        if (!logged) {
            logMessage("D3D8: waiting for device in toggleFullScreen, TestCooperativeLevel returned 0x%X", r);
            logged = true;
        }
        processEvents();
        if (m_quitRequested) {
            logMessage("D3D9: stopped waiting for device in toggleFullScreen, quit requested");
            return false;
        }
        if (m_sleep)
            m_sleep(3);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// Repeats the reset with the same parameters until it succeeds. The device objects must be
// released beforehand, or the tries could not succeed. Returns false once a quit is requested.
bool KWindowD3D9::resetUntilDone(const D3D9PresentParameters& params)
{
    bool logged = false;
    for (;;) {
        const D3D9Result r = m_device->reset(params);
        if (!d3d9Failed(r))
            return true;
        if (!logged) {
            logMessage("D3D9: waiting for device in toggleFullScreen, Reset returned 0x%X", r);
            logged = true;
        }
        // Pumping keeps the window responsive and lets a close message set m_quitRequested, which
        // is the way out of this loop. Event handlers can therefore run in the middle of a mode
        // switch.
        processEvents();
        if (m_quitRequested) {
            logMessage("D3D9: stopped waiting for device in toggleFullScreen, quit requested");
            return false;
        }
        if (m_sleep)
            m_sleep(3);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

void KWindowD3D9::switchWindowStyle(bool fullscreen, int backWidth, int backHeight, bool setIcons)
{
    if (fullscreen) {
        m_system->placeWindow(true, 0, 0, backWidth, backHeight);
        return;
    }
    // Centres the window by its outer size but passes the inner size on. On a 1920x1080 desktop, a
    // 640x480 picture with a frame of 8, 8, 31 and 8 is 656x519 outside and goes to 632, 280.
    const WindowFrame frame = m_system->windowedFrame();
    const DisplayMode desktop = m_system->desktopMode();
    const int outerWidth = m_drawnWidth + frame.left + frame.right;
    const int outerHeight = m_drawnHeight + frame.top + frame.bottom;
    m_system->placeWindow(false, (desktop.width - outerWidth) / 2, (desktop.height - outerHeight) / 2, m_drawnWidth,
                          m_drawnHeight);
    m_system->showWindow();
}

// Returns true when the mode is already right or the switch is done, and false when a quit ended
// one of the waits. Keep the order of steps in line with setGameSize, which follows the same
// sequence.
bool KWindowD3D9::toggleFullScreen(bool fullscreen)
{
    if (fullscreen == m_fullscreen)
        return true;
    // With no device or window there is nothing to reset, so just the wish is recorded.
    if (!m_device || !m_windowExists) {
        m_fullscreen = fullscreen;
        return true;
    }
    const DisplayMode desktop = m_system->desktopMode();
    int backWidth, backHeight;
    if (fullscreen) {
        backWidth = desktop.width;
        backHeight = desktop.height;
    } else {
        backWidth = m_windowedWidth;
        backHeight = m_windowedHeight;
    }
    m_drawnWidth = backWidth;
    m_drawnHeight = backHeight;
    if (fullscreen && m_windowedHeight > m_windowedWidth) {
        // A portrait game keeps its shape, drawn from the top-left corner.
        const float s =
            static_cast<float>(desktop.height - m_windowedHeight) / static_cast<float>(desktop.height) + 1.0f;
        // The factor is 2 minus the game's share of the desktop height. A 600x800 game on a 1080
        // high desktop gets 1.259 and is drawn 755x1007; at full desktop height the factor is 1.
        m_drawnWidth = static_cast<int>(static_cast<float>(m_windowedWidth) * s);
        m_drawnHeight = static_cast<int>(static_cast<float>(m_windowedHeight) * s);
    }

    // Set before the waits below, because they pump messages and windowProcedure handles focus
    // differently in each mode.
    m_fullscreen = fullscreen;
    // The pointer position is taken before the sizes and the mapping change; finishModeSwitch puts
    // it back.
    const int pointerX = getPointerX(), pointerY = getPointerY();
    m_system->confineCursor(nullptr);
    m_system->setScreenSaverAllowed(!fullscreen);
    if (fullscreen)
        m_refreshRate = desktop.refreshRate;

    fillPresentParameters(backWidth, backHeight);
    // Replaces the interval that fillPresentParameters chose, so this must stay after that call.
    if (!fullscreen)
        m_presentParams.presentationInterval = kD3D9PresentIntervalDefault;

    releaseDeviceObjects(false);
    if (!waitForDevice())
        return false;
    const D3D9Format bb = m_presentParams.backBufferFormat;
    // The two 8-bit-per-channel formats count as 32 bits deep, the rest as 16.
    m_depth = (bb == D3D9Format::R8G8B8 || bb == D3D9Format::X8R8G8B8) ? 32 : 16;
    logMessage("D3D9: toggling display mode to %s, depth %d", fullscreen ? "fullscreen" : "windowed", m_depth);
    if (!resetUntilDone(m_presentParams))
        return false;

    if (fullscreen) {
        logMessage("D3D9: toggled to fullscreen mode, %dx%d", backWidth, backHeight);
        switchWindowStyle(true, backWidth, backHeight, false);
    } else {
        // A window shows the picture unscaled and without borders, so values left from fullscreen
        // are cleared before the window is placed.
        m_offsetX = m_offsetY = 0;
        m_bordersDrawn = false;
        m_scale = 1.0f;
        switchWindowStyle(false, backWidth, backHeight, true);
    }

    finishModeSwitch(fullscreen, pointerX, pointerY);
    return true;
}

bool KWindowD3D9::setGameSize(int width, int height)
{
    // The game size divides the drawn size, and a back buffer of no area
    // could never be reset: refused as at creation.
    if (width <= 0 || height <= 0) {
        logMessage("D3D9: invalid game size %dx%d, ERROR", width, height);
        return false;
    }
    m_gameWidth = width;
    m_gameHeight = height;
    // Before creation the new size is just kept.
    if (!m_device || !m_windowExists)
        return true;
    const int pointerX = getPointerX(), pointerY = getPointerY();
    m_system->confineCursor(nullptr);
    m_system->setScreenSaverAllowed(!m_fullscreen);

    // In a window the back buffer has the game's size; in fullscreen computeDrawnSize may replace
    // it with the desktop's.
    int backWidth = width, backHeight = height;
    const DisplayMode desktop = m_system->desktopMode();
    if (m_fullscreen) {
        computeDrawnSize(desktop.width, desktop.height, backWidth, backHeight);
        m_refreshRate = desktop.refreshRate;
    }
    fillPresentParameters(backWidth, backHeight);

    releaseDeviceObjects(false);
    if (!waitForDevice())
        return false;
    const D3D9Format bb = m_presentParams.backBufferFormat;
    m_depth = (bb == D3D9Format::R8G8B8 || bb == D3D9Format::X8R8G8B8) ? 32 : 16;
    logMessage("D3D9: toggling display mode to %s, depth %d", m_fullscreen ? "fullscreen" : "windowed", m_depth);
    if (!resetUntilDone(m_presentParams))
        return false;

    if (m_fullscreen) {
        logMessage("D3D9: toggled to fullscreen mode, %dx%d", backWidth, backHeight);
        switchWindowStyle(true, backWidth, backHeight, false);
    } else {
        m_drawnWidth = width;
        m_drawnHeight = height;
        m_offsetX = m_offsetY = 0;
        m_bordersDrawn = false;
        m_scale = 1.0f;
        switchWindowStyle(false, backWidth, backHeight, false);
    }

    finishModeSwitch(m_fullscreen, pointerX, pointerY);
    return true;
}

// The shared end of both mode switches, run after the reset succeeded and the window was placed.
// The rebuild comes first because the later steps need a working device.
void KWindowD3D9::finishModeSwitch(bool fullscreen, int pointerX, int pointerY)
{
    rebuildDevice(false);
    // Skipped for a bordered fullscreen picture; confinePointer sets the same mapping from the
    // offsets and the drawn size.
    if (!(fullscreen && m_bordersDrawn))
        refreshInputMapping();
    setCursorPosition(pointerX, pointerY);

    // The system cursor may have been shown over the window frame. The switch ends that state, so
    // it is hidden again if the game wants it hidden.
    if (m_frameCursorShown) {
        if (isSystemCursorHidden())
            m_system->showCursor(false);
        m_frameCursorShown = false;
    }
    // Restarted after the waits, which can take long.
    resetFrameTime();
    processEvents();
    // Reopens the scene that releaseDeviceObjects closed, so that drawing can go on.
    beginSceneChecked();
    setAeroPreviewImage(fullscreen);
}

// A negative rate means presenting at once, and 0 or more means waiting for the vertical blank.
// The device is reset just when the sign changes: 60 to 30 stores the number alone, while 60 to -1
// resets.
void KWindowD3D9::setMaxFrameRate(int rate)
{
    const int old = m_maxFrameRate;
    m_maxFrameRate = rate;
    if ((old < 0) == (rate < 0) || !m_device)
        return;
    m_presentParams.swapEffect = (m_fullscreen && rate >= 0) ? D3D9SwapEffect::Copy : D3D9SwapEffect::Discard;
    m_presentParams.presentationInterval = rate < 0 ? kD3D9PresentIntervalImmediate : kD3D9PresentIntervalOne;
    releaseDeviceObjects(false);
    const D3D9Result r = m_device->reset(m_presentParams);
    if (d3d9Failed(r))
        logMessage("D3D9: Reset returned 0x%X for setMaxFrameRate, ERROR", r);
    rebuildDevice(false);
    m_resetting = false;
    beginSceneChecked();
}

void KWindowD3D9::suspendFullScreen()
{
    if (!m_fullscreen)
        return;
    // toggleFullScreen doesn't touch the return flag, so it can be set after the switch. In
    // windowed mode the early return leaves the flag as it was.
    toggleFullScreen(false);
    m_returnToFullscreen = true;
}

// ---- per-frame pieces ------------------------------------------------------------

void KWindowD3D9::refreshInputMapping()
{
    // The drawn size is a divisor below.
    if (m_drawnWidth <= 0 || m_drawnHeight <= 0)
        return;
    // The factors are game units per drawn pixel: a 640 wide game drawn 960 wide gives 0.667.
    setViewTransform(m_offsetX, m_offsetY, static_cast<float>(m_gameWidth) / static_cast<float>(m_drawnWidth),
                     static_cast<float>(m_gameHeight) / static_cast<float>(m_drawnHeight));
}

// Keeps the pointer on the picture and brings the input mapping up to date with the drawn size.
void KWindowD3D9::confinePointer()
{
    const int pointerX = getPointerX(), pointerY = getPointerY();
    CursorRect rect{0, 0, m_drawnWidth - 1, m_drawnHeight - 1};
    // The rectangle moves with the picture when it has aspect borders. It stays at the origin if
    // the system cursor is hidden and the picture is at least as high as the game.
    if (m_bordersDrawn && m_aspectCorrection && !(isSystemCursorHidden() && m_drawnHeight >= m_gameHeight))
        rect = {m_offsetX, m_offsetY, m_offsetX + m_drawnWidth - 1, m_offsetY + m_drawnHeight - 1};
    bool changed = false;
    if (m_drawnWidth > 0 && m_drawnHeight > 0)
        changed = setViewTransform(m_offsetX, m_offsetY,
                                   static_cast<float>(m_gameWidth) / static_cast<float>(m_drawnWidth),
                                   static_cast<float>(m_gameHeight) / static_cast<float>(m_drawnHeight));
    m_system->confineCursor(&rect);
    // Under a new mapping the same screen spot means another game position, so the position read
    // at the start is set again.
    if (changed)
        setCursorPosition(pointerX, pointerY);
}

// Blacks out the edges around the picture. It starts in game coordinates and leaves the drawn
// viewport and the world view set again.
void KWindowD3D9::drawBorders()
{
    const float gw = static_cast<float>(m_gameWidth), gh = static_cast<float>(m_gameHeight);
    // Thin strips over the right and bottom edges, starting half a unit inside the picture.
    fillRect(gw - 0.5f, -1.0f, gw + 2.0f, gh + 1.0f, 0xFF000000u);
    fillRect(-1.0f, gh - 0.5f, gw + 1.0f, gh + 2.0f, 0xFF000000u);
    if (m_offsetX <= 0 && m_offsetY <= 0)
        return;
    const uint32_t bw = m_presentParams.backBufferWidth, bh = m_presentParams.backBufferHeight;
    // The bars lie outside the drawn viewport, so the whole back buffer is opened for them, with a
    // projection of one unit per pixel.
    endSceneIfOpen();
    m_device->setViewport({0, 0, bw, bh, 0.0f, 1.0f});
    beginSceneChecked();
    m_device->setTransform(D3D9TransformKind::Projection,
                           Matrix4::ortho(static_cast<float>(bw), static_cast<float>(bh)).toDevice());
    m_device->setTransform(D3D9TransformKind::View,
                           Matrix4::translation(-static_cast<float>(bw / 2), static_cast<float>(bh / 2), 0.0f)
                               .toDevice());
    m_device->setTransform(D3D9TransformKind::World, Matrix4::identity().toDevice());
    const float ox = static_cast<float>(m_offsetX), oy = static_cast<float>(m_offsetY);
    const float dw = static_cast<float>(m_drawnWidth), dh = static_cast<float>(m_drawnHeight);
    if (m_offsetX > 0) {
        fillRect(-1.0f, -1.0f, ox, dh + 1.0f, 0xFF000000u);
        // The extra 1 covers an odd gap, where the offset was rounded down: with 341 spare columns
        // the offset is 170, and 170 + 170 + 1 reaches the edge.
        fillRect(ox + dw, -1.0f, 2.0f * ox + dw + 1.0f, dh + 1.0f, 0xFF000000u);
    } else {
        fillRect(-1.0f, -1.0f, dw + 1.0f, oy, 0xFF000000u);
        fillRect(-1.0f, oy + dh, dw + 1.0f, 2.0f * oy + dh + 1.0f, 0xFF000000u);
    }
    endSceneIfOpen();
    // Back to the picture's own viewport and view, or later drawing would land in back buffer
    // coordinates.
    setDrawnViewport();
    beginSceneChecked();
    setWorldView(0, 0, 0, 1, false);
}
