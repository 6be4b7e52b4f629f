/*
 * Runs the game's window on OpenGL: it creates the context, fits the game picture into the
 * drawable with bars, turns view and transform calls into matrices, and drives the frame cycle.
 * The view methods change stored matrices and clip values first; loadProjection, loadModelView and
 * applyViewport then send them to OpenGL. computeDrawnArea has to run before applyViewport, which
 * reads its results. flipBackBuffer closes a frame: it resets shader, clip and view, swaps,
 * handles events, paces the loop and clears for the next frame.
 */
#include "Engine/Window/KWindowGL.h"

#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Graphics/KPixelShaderGL.h"
#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowCommon.h"
#include "Platform/GL/GlApi.h"
#include "Platform/GL/GlWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace gl = platform::gl;

namespace {

// Not an owner: set once createGameWindow has succeeded and cleared by the destructor of that same
// window, so it is null before the first window exists.
KWindowGL* currentGLWindow = nullptr;

float half(int value)
{
    return static_cast<float>(value / 2);
}

const gl::Api& api()
{
    return platform::glApi();
}

void loadMatrix(gl::Enum mode, const Matrix4& m)
{
    // A row-vector matrix read column by column is its transpose, which is
    // what OpenGL's column vectors need.
    api().MatrixMode(mode);
    api().LoadMatrixf(&m.m[0][0]);
}

} // namespace

KWindowGL* getGLWindow()
{
    return currentGLWindow;
}

KWindowGL::KWindowGL() = default;

// The shader pointer is dropped without unbinding. If a newer window has taken over
// currentGLWindow, that one stays registered.
KWindowGL::~KWindowGL()
{
    m_currentShader = nullptr;
    m_glWindow.reset();
    if (currentGLWindow == this)
        currentGLWindow = nullptr;
}

// Has to come before createGameWindow, which tests these values. Bit 0 of flags demands render
// targets; minVideoMemory is not kept.
void KWindowGL::setMinimumRequirements(int minTextureSize, int minVideoMemory, int flags)
{
    m_minTextureSize = minTextureSize;
    m_requirementFlags = flags;
}

int KWindowGL::getDesktopWidth()
{
    int w = 0, h = 0, rate = 0;
    return platform::GlWindow::desktopSize(w, h, rate) ? w : m_backWidth;
}

int KWindowGL::getDesktopHeight()
{
    int w = 0, h = 0, rate = 0;
    return platform::GlWindow::desktopSize(w, h, rate) ? h : m_backHeight;
}

int KWindowGL::getDisplayFrequency()
{
    int w = 0, h = 0, rate = 0;
    return platform::GlWindow::desktopSize(w, h, rate) && rate > 0 ? rate : 60;
}

// When the desktop size cannot be read, the size is taken to fit.
bool KWindowGL::fitsOnDesktop(int width, int height)
{
    int w = 0, h = 0, rate = 0;
    if (!platform::GlWindow::desktopSize(w, h, rate))
        return true;
    return width <= w && height <= h;
}

bool KWindowGL::isDisplayModeAvailable(int width, int height)
{
    // Fullscreen keeps the desktop's mode and scales the picture.
    return fitsOnDesktop(width, height);
}

// Creates the window with its context, then checks the capabilities, then sets up state; each step
// needs the one before, since the OpenGL calls depend on the context. A second call is refused
// while a window exists, but after a failure m_glWindow is empty again and another attempt is
// possible.
bool KWindowGL::createGameWindow(int width, int height, int depth, bool windowed, const char* title)
{
    if (m_glWindow) {
        logMessage("OpenGL: the window exists already, ERROR");
        return false;
    }
    if (width <= 0 || height <= 0) {
        logMessage("OpenGL: invalid game size %dx%d, ERROR", width, height);
        return false;
    }
    m_gameWidth = width;
    m_gameHeight = height;
    m_depth = depth == 16 ? 16 : 32;
    m_fullscreen = !windowed;
    m_title = title ? title : "";
    // A separate window size counts only in windowed mode and only when positive; computeDrawnArea
    // later scales the game to the drawable that results.
    const int windowWidth = windowed && m_windowedWidth > 0 ? m_windowedWidth : width;
    const int windowHeight = windowed && m_windowedHeight > 0 ? m_windowedHeight : height;
    std::string error;
    m_glWindow = platform::GlWindow::create(m_title.c_str(), windowWidth, windowHeight, m_fullscreen, true, &error);
    if (!m_glWindow) {
        logMessage("OpenGL: cannot create a window with a context (%s), ERROR", error.c_str());
        return false;
    }
    const auto& caps = platform::glCapabilities();
    m_caps.nonSquareTextures = caps.nonSquareTextures;
    m_caps.renderTargets = caps.framebufferObjects;
    m_caps.multitexture = caps.multitexture;
    m_caps.compressedTextures = caps.compressedTextures;
    m_caps.bufferObjects = caps.bufferObjects;
    m_caps.shaders = caps.glsl || caps.fragmentPrograms;
    m_caps.maxTextureSize = caps.maxTextureSize;
    if (m_caps.maxTextureSize < m_minTextureSize || ((m_requirementFlags & 1) && !m_caps.renderTargets)) {
        logMessage("OpenGL: the renderer does not meet the minimum requirements, ERROR");
        m_glWindow.reset();
        return false;
    }
    const char* renderer = reinterpret_cast<const char*>(api().GetString(gl::RENDERER));
    const char* version = reinterpret_cast<const char*>(api().GetString(gl::VERSION));
    logMessage("OpenGL: %s, %s", renderer ? renderer : "?", version ? version : "?");

    computeDrawnArea();
    m_viewWidth = m_gameWidth;
    m_viewHeight = m_gameHeight;
    api().Disable(gl::DEPTH_TEST);
    api().Disable(gl::CULL_FACE);
    api().Disable(gl::LIGHTING);
    // Rows are packed without padding. With OpenGL's default alignment of 4, a row of three 3-byte
    // pixels would be taken as 12 bytes instead of 9.
    api().PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    api().PixelStorei(gl::PACK_ALIGNMENT, 1);
    api().EnableClientState(gl::VERTEX_ARRAY);
    api().ClearColor(0, 0, 0, 1);
    api().Disable(gl::SCISSOR_TEST);
    api().Viewport(0, 0, m_backWidth, m_backHeight);
    api().Clear(gl::COLOR_BUFFER_BIT | gl::DEPTH_BUFFER_BIT | gl::STENCIL_BUFFER_BIT);
    applyViewport();
    setWorldView(0, 0, 0, 1, false);
    currentGLWindow = this;
    m_lastFrameTime = -1;
    // The renderer draws through this context from now on (this also links
    // the OpenGL surfaces and batches into every program that makes an
    // OpenGL window).
    bindGLRendererToWindow(this);
    return true;
}

// Can only take capabilities away: flags are combined with and, the texture size with the minimum.
// createGameWindow overwrites m_caps, so a restriction must be applied after it.
void KWindowGL::restrictCapabilities(const Capabilities& allowed)
{
    m_caps.nonSquareTextures = m_caps.nonSquareTextures && allowed.nonSquareTextures;
    m_caps.renderTargets = m_caps.renderTargets && allowed.renderTargets;
    m_caps.multitexture = m_caps.multitexture && allowed.multitexture;
    m_caps.compressedTextures = m_caps.compressedTextures && allowed.compressedTextures;
    m_caps.bufferObjects = m_caps.bufferObjects && allowed.bufferObjects;
    m_caps.shaders = m_caps.shaders && allowed.shaders;
    m_caps.maxTextureSize = std::min(m_caps.maxTextureSize, allowed.maxTextureSize);
}

const char* KWindowGL::getDriverName() const
{
    return m_glWindow ? m_glWindow->driverName() : "";
}

// Finds the size and place of the game picture in the drawable, in pixels counted from the top
// left. It changes no OpenGL state, so callers with a window follow it with applyViewport.
void KWindowGL::computeDrawnArea()
{
    m_backWidth = m_gameWidth;
    m_backHeight = m_gameHeight;
    if (m_glWindow)
        m_glWindow->drawableSize(m_backWidth, m_backHeight);
    // A size of 0 would make the scaling below meaningless or divide by 0, so the picture takes
    // the game size at offset 0.
    if (m_backWidth <= 0 || m_backHeight <= 0 || m_gameWidth <= 0 || m_gameHeight <= 0) {
        m_drawnWidth = m_gameWidth;
        m_drawnHeight = m_gameHeight;
        m_offsetX = m_offsetY = 0;
        return;
    }
    // The game picture keeps its shape: it fills the drawable's width or
    // height and is centred, bars on the other sides.
    const int64_t byWidth = int64_t(m_backWidth) * m_gameHeight;
    // Comparing cross products avoids fractions, and 64 bits keep them from overflowing. A
    // 1920x1080 drawable and an 800x600 game give 1152000 against 864000: the drawable is wider,
    // so the height is 1080, the width 864000 / 600 = 1440 and the side offset (1920 - 1440) / 2 =
    // 240.
    const int64_t byHeight = int64_t(m_backHeight) * m_gameWidth;
    if (byWidth > byHeight) {
        m_drawnHeight = m_backHeight;
        m_drawnWidth = static_cast<int>(byHeight / m_gameHeight);
    } else {
        m_drawnWidth = m_backWidth;
        m_drawnHeight = static_cast<int>(byWidth / m_gameWidth);
    }
    m_offsetX = (m_backWidth - m_drawnWidth) / 2;
    m_offsetY = (m_backHeight - m_drawnHeight) / 2;
}

// m_fullscreen changes only after the switch has worked. The drawable may have a new size, so the
// drawn area is found again before the viewport is set; setWorldView also drops the clip and the
// pushed transforms.
bool KWindowGL::toggleFullScreen(bool fullscreen)
{
    if (!m_glWindow)
        return false;
    if (!m_glWindow->setFullscreen(fullscreen)) {
        logMessage("OpenGL: cannot switch to %s mode, ERROR", fullscreen ? "fullscreen" : "windowed");
        return false;
    }
    m_fullscreen = fullscreen;
    computeDrawnArea();
    applyViewport();
    setWorldView(0, 0, 0, 1, false);
    return true;
}

// While a target is drawn the view size belongs to it and stays; setRenderingToTarget takes up the
// new game size when the target ends. In fullscreen the window is left alone and only the scaling
// changes.
bool KWindowGL::setGameSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    m_gameWidth = width;
    m_gameHeight = height;
    if (!m_renderingToTarget) {
        m_viewWidth = width;
        m_viewHeight = height;
    }
    if (m_glWindow && !m_fullscreen)
        m_glWindow->setSize(m_windowedWidth > 0 ? m_windowedWidth : width,
                            m_windowedHeight > 0 ? m_windowedHeight : height);
    computeDrawnArea();
    if (m_glWindow) {
        applyViewport();
        setWorldView(0, 0, 0, 1, false);
    }
    return true;
}

void KWindowGL::setTitle(const char* title)
{
    m_title = title ? title : "";
    if (m_glWindow)
        m_glWindow->setTitle(m_title.c_str());
}

// The pointer refers to m_clipboard, so it holds until the next call or the end of this object.
const char* KWindowGL::getClipboardText()
{
    if (!m_glWindow || !m_glWindow->clipboardText(m_clipboard))
        return nullptr;
    return m_clipboard.c_str();
}

// Needs both the flag kept by processEvents and the window's own answer.
bool KWindowGL::hasFocus()
{
    return m_glWindow && m_focus && m_glWindow->hasFocus();
}

void* KWindowGL::getWindowHandle()
{
    return m_glWindow.get();
}

void KWindowGL::minimize()
{
    if (m_glWindow)
        m_glWindow->minimize();
}

void KWindowGL::restore()
{
    if (m_glWindow)
        m_glWindow->restore();
}

void KWindowGL::suspendFullScreen()
{
    if (m_fullscreen)
        minimize();
}

void KWindowGL::getAdapterName(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const char* name = m_glWindow ? reinterpret_cast<const char*>(api().GetString(gl::RENDERER)) : nullptr;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", name ? name : "");
}

bool KWindowGL::getMaxTextureSize(int* width, int* height)
{
    if (!m_glWindow)
        return false;
    if (width)
        *width = m_caps.maxTextureSize;
    if (height)
        *height = m_caps.maxTextureSize;
    return true;
}

// A negative rate turns off waiting for the display's refresh; 0 or more asks for one refresh per
// swap. The cap itself is applied in flipBackBuffer, which reads m_maxFrameRate.
void KWindowGL::setMaxFrameRate(int rate)
{
    m_maxFrameRate = rate;
    if (m_glWindow)
        m_glWindow->setSwapInterval(rate < 0 ? 0 : 1);
}

// Starts timing afresh, with -1 for no previous frame, so a long pause before the call does not
// enter the average.
void KWindowGL::resetFrameTime()
{
    m_lastFrameTime = -1;
    m_frameCarry = 0.0;
    m_historyCount = 0;
    m_frameHistory.fill(0.0);
    m_averageFrameTime = 0.0;
}

void KWindowGL::setFrameClock(ClockFunction clock, SleepFunction sleep)
{
    m_clock = std::move(clock);
    m_sleep = std::move(sleep);
}

int KWindowGL::now()
{
    return m_clock ? m_clock() : getMilliseconds();
}

void KWindowGL::setClearColor(float r, float g, float b, float a)
{
    m_clearColor[0] = std::clamp(r, 0.0f, 1.0f);
    m_clearColor[1] = std::clamp(g, 0.0f, 1.0f);
    m_clearColor[2] = std::clamp(b, 0.0f, 1.0f);
    m_clearColor[3] = std::clamp(a, 0.0f, 1.0f);
}

// ---- view ----

Matrix4 KWindowGL::centreTranslation(int viewWidth, int viewHeight) const
{
    // Shifts from the game's centre to the view's centre. For an 800x600 game drawn to a 200x100
    // target it is (400 - 100, 50 - 300) = (300, -250), so the corner at (-400, 300) lands on
    // (-100, 50).
    return Matrix4::translation(half(m_gameWidth) - half(viewWidth), half(viewHeight) - half(m_gameHeight), 0.0f);
}

void KWindowGL::loadProjection()
{
    if (!m_glWindow)
        return;
    // A projection given through setTransform stays in use until setWorldView, resetView or end3D
    // clears the flag.
    Matrix4 projection = m_customProjection
                             ? m_projection
                             : Matrix4::ortho(static_cast<float>(m_viewWidth), static_cast<float>(m_viewHeight));
    // A target's top row goes to texel row 0, the bottom of OpenGL's
    // framebuffer.
    if (m_renderingToTarget)
        projection = projection.multiply(Matrix4::scaling(1.0f, -1.0f, 1.0f));
    loadMatrix(gl::PROJECTION, projection);
    api().MatrixMode(gl::MODELVIEW);
}

// OpenGL holds only the finished product, so a change to m_world or m_view has no effect on
// drawing until this is called.
void KWindowGL::loadModelView()
{
    if (!m_glWindow)
        return;
    // Submitted (x, H - y) becomes (x, -y), the y-up coordinates the view
    // matrices work on; then the world (3D only) and the stack's entry.
    const Matrix4 modelView = Matrix4::translation(0.0f, -getDrawingHeight(), 0.0f)
                                  .multiply(m_world)
                                  .multiply(m_view);
    loadMatrix(gl::MODELVIEW, modelView);
}

// Clipping uses the scissor and leaves the viewport at full size, so the matrices are the same
// with and without a clip. It must follow a change to the drawn area, the view size, the clip or
// the target flag.
void KWindowGL::applyViewport()
{
    if (!m_glWindow)
        return;
    const int ix1 = static_cast<int>(m_clipX1), iy1 = static_cast<int>(m_clipY1);
    const int ix2 = static_cast<int>(m_clipX2), iy2 = static_cast<int>(m_clipY2);
    if (m_renderingToTarget) {
        api().Viewport(0, 0, m_viewWidth, m_viewHeight);
        if (!m_clipActive) {
            api().Disable(gl::SCISSOR_TEST);
            return;
        }
        // A target's rows run top first (see loadProjection).
        api().Enable(gl::SCISSOR_TEST);
        api().Scissor(ix1, iy1, std::max(0, ix2 - ix1), std::max(0, iy2 - iy1));
        return;
    }
    // OpenGL counts from the bottom: a drawable 1081 high with 900 drawn rows and 90 rows above
    // them leaves 1081 - 90 - 900 = 91 below.
    const int y = m_backHeight - m_offsetY - m_drawnHeight;
    api().Viewport(m_offsetX, y, m_drawnWidth, m_drawnHeight);
    if (!m_clipActive) {
        api().Disable(gl::SCISSOR_TEST);
        return;
    }
    // Multiplies before the integer division to keep precision. With 1440 pixels for a view of 800
    // and an offset of 240, edge 100 becomes 144000 / 800 + 240 = 420. A view size of 0 collapses
    // the edges onto the offset instead of dividing by it.
    const int x1 = m_viewWidth > 0 ? m_drawnWidth * ix1 / m_viewWidth + m_offsetX : m_offsetX;
    const int x2 = m_viewWidth > 0 ? m_drawnWidth * ix2 / m_viewWidth + m_offsetX : m_offsetX;
    const int y1 = m_viewHeight > 0 ? m_drawnHeight * iy1 / m_viewHeight + m_offsetY : m_offsetY;
    const int y2 = m_viewHeight > 0 ? m_drawnHeight * iy2 / m_viewHeight + m_offsetY : m_offsetY;
    api().Enable(gl::SCISSOR_TEST);
    // y2 is the lower edge on the screen, so it gives the scissor's bottom: edge 270 in a drawable
    // 1080 high starts at 810. Crossed edges give an empty scissor, which lets nothing through.
    api().Scissor(x1, m_backHeight - y2, std::max(0, x2 - x1), std::max(0, y2 - y1));
}

// Switches view size, clip and matrices between the window and a target; it binds no framebuffer
// itself. Pushed transforms and a custom projection are lost in both directions.
void KWindowGL::setRenderingToTarget(bool on, int viewWidth, int viewHeight)
{
    // Going from one target straight to another must not save again, or the first target's clip
    // would replace the window's.
    if (on && !m_renderingToTarget) {
        // The window's clip rectangle waits for the end of the target.
        m_savedClip = {m_clipActive, m_clipX1, m_clipY1, m_clipX2, m_clipY2};
    }
    m_clipActive = false;
    m_renderingToTarget = on;
    if (on) {
        m_viewWidth = viewWidth;
        m_viewHeight = viewHeight;
    } else {
        m_viewWidth = m_gameWidth;
        m_viewHeight = m_gameHeight;
        m_clipActive = m_savedClip.active;
        m_clipX1 = m_savedClip.x1;
        m_clipY1 = m_savedClip.y1;
        m_clipX2 = m_savedClip.x2;
        m_clipY2 = m_savedClip.y2;
        m_savedClip.active = false;
    }
    // The matrices depend on the view size just set, so they are rebuilt before they are loaded.
    // setWorldView would not do here, as it would drop the clip restored above.
    resetView();
    applyViewport();
    loadProjection();
    loadModelView();
}

void KWindowGL::resetView()
{
    m_customProjection = false;
    m_world = Matrix4::identity();
    m_worldView = Matrix4::translation(-half(m_gameWidth), half(m_gameHeight), 0.0f);
    m_stack[0] = m_worldView.multiply(centreTranslation(m_viewWidth, m_viewHeight));
    m_stackDepth = 0;
    m_view = m_stack[0];
}

// Row vectors pass through the factors from left to right: the game's centre moves to the origin,
// then come rotation, zoom and the shift by x and y, which is therefore not zoomed. Without
// rotation at zoom 2, a point 10 right of the centre lands at 20 + x. The stack and clip are
// reset.
void KWindowGL::setWorldView(float x, float y, float angle, float zoom, bool clear)
{
    m_clipActive = false;
    m_customProjection = false;
    m_world = Matrix4::identity();
    m_worldView = Matrix4::translation(-half(m_gameWidth), half(m_gameHeight), 0.0f)
                      .multiply(Matrix4::rotationZ(angle))
                      .multiply(Matrix4::scaling(zoom, zoom, 1.0f))
                      .multiply(Matrix4::translation(x, y, 0.0f));
    m_stack[0] = m_worldView.multiply(centreTranslation(m_viewWidth, m_viewHeight));
    m_stackDepth = 0;
    m_view = m_stack[0];
    if (!m_glWindow)
        return;
    // This also switches the scissor off, which matters for the clear: glClear obeys the scissor
    // but ignores the viewport, so it is not confined to the drawn area.
    applyViewport();
    loadProjection();
    loadModelView();
    if (clear) {
        api().ClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
        api().ClearDepth(1.0);
        api().ClearStencil(0);
        api().Clear(gl::COLOR_BUFFER_BIT | gl::DEPTH_BUFFER_BIT | gl::STENCIL_BUFFER_BIT);
    }
}

void KWindowGL::setViewMatrix(const float matrix[4][4])
{
    Matrix4 m;
    std::copy(&matrix[0][0], &matrix[0][0] + 16, &m.m[0][0]);
    // The clip rectangle is a scissor here: the mapping of game points does
    // not change with it, so no compensation is needed.
    m_worldView = m.multiply(Matrix4::translation(-half(m_gameWidth), half(m_gameHeight), 0.0f));
    // The view alone: the transform stack keeps its entries.
    m_view = m_worldView.multiply(centreTranslation(m_viewWidth, m_viewHeight));
    loadModelView();
}

// The rectangle is in view units with y downward and is held inside the view; applyViewport
// converts it to pixels. Disabling an inactive clip touches nothing.
void KWindowGL::setClipRect(bool enable, float x1, float y1, float x2, float y2)
{
    if (!enable) {
        if (!m_clipActive)
            return;
        m_clipActive = false;
        applyViewport();
        return;
    }
    const float vw = static_cast<float>(m_viewWidth), vh = static_cast<float>(m_viewHeight);
    m_clipX1 = std::clamp(x1, 0.0f, vw);
    m_clipY1 = std::clamp(y1, 0.0f, vh);
    m_clipX2 = std::clamp(x2, 0.0f, vw);
    m_clipY2 = std::clamp(y2, 0.0f, vh);
    m_clipActive = true;
    applyViewport();
}

// Does not test the depth, so each caller must first make sure it is below 39. The new matrix
// stands on the left and acts before the outer ones: inside a shift of 10, a scaling of 2 takes x
// 5 to 10 and then 20.
void KWindowGL::pushLocal(const Matrix4& local)
{
    ++m_stackDepth;
    m_stack[static_cast<size_t>(m_stackDepth)] = local.multiply(m_stack[static_cast<size_t>(m_stackDepth - 1)]);
    m_view = m_stack[static_cast<size_t>(m_stackDepth)];
    loadModelView();
}

void KWindowGL::pushTransform(float x, float y, float scaleX, float scaleY, float angle, int order)
{
    if (m_stackDepth >= 39)
        return;
    // The three parts in the order each composition applies them.
    const Matrix4 parts[3] = {Matrix4::scaling(scaleX, scaleY, 1.0f), Matrix4::rotationZ(angle),
                              Matrix4::translation(x, -y, 0.0f)};
    // Each row lists indexes into parts: 0 scales, 1 rotates, 2 moves. Order 1 is {0, 2, 1}:
    // scale, move, then rotate about the outer origin. The rows match the cases in the Direct3D 9
    // window and must stay in step with them.
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    if (order < 0 || order > 5) {
        // An unknown order keeps the current transform (the depth still grows).
        ++m_stackDepth;
        m_stack[static_cast<size_t>(m_stackDepth)] = m_stack[static_cast<size_t>(m_stackDepth - 1)];
        return;
    }
    const int* o = kOrders[order];
    pushLocal(parts[o[0]].multiply(parts[o[1]]).multiply(parts[o[2]]));
}

void KWindowGL::pushRotation(float angle, float axisX, float axisY, float axisZ)
{
    if (m_stackDepth >= 39)
        return;
    pushLocal(Matrix4::rotationAxis(angle, axisX, axisY, axisZ));
}

void KWindowGL::pushTranslation(float x, float y, float z)
{
    if (m_stackDepth >= 39)
        return;
    // Game y grows downward and the matrices' y upward, hence the sign.
    pushLocal(Matrix4::translation(x, -y, z));
}

void KWindowGL::pushScaling(float x, float y, float z)
{
    if (m_stackDepth >= 39)
        return;
    pushLocal(Matrix4::scaling(x, y, z));
}

// Reloads the entry beneath; with only the base left it does nothing, so m_stack[0] survives
// surplus pops.
void KWindowGL::popTransform()
{
    if (m_stackDepth <= 0)
        return;
    --m_stackDepth;
    m_view = m_stack[static_cast<size_t>(m_stackDepth)];
    loadModelView();
}

// ---- 3D ----

void KWindowGL::begin3D(bool clearDepth, bool depthWrite, int cullMode)
{
    if (!m_glWindow)
        return;
    api().Enable(gl::DEPTH_TEST);
    // Equal depth passes, so of two surfaces at the same depth the later one shows.
    api().DepthFunc(gl::LEQUAL);
    api().DepthMask(depthWrite ? 1 : 0);
    // Culling names the winding that is dropped, as seen on the screen
    // (the device's y axis points up, as in Direct3D's device space).
    if (cullMode == 1 || cullMode == 2) {
        api().Enable(gl::CULL_FACE);
        // BACK is dropped in both modes, so the choice lies in the front winding: mode 1 makes
        // counter-clockwise the front and drops clockwise triangles.
        api().FrontFace(cullMode == 1 ? gl::CCW : gl::CW);
        api().CullFace(gl::BACK);
    } else {
        api().Disable(gl::CULL_FACE);
    }
    if (clearDepth) {
        api().ClearDepth(1.0);
        api().Clear(gl::DEPTH_BUFFER_BIT);
    }
}

// Replaces one stored factor, which loading then combines with the rest: the projection with a
// target's flip, view and world with the drawing height shift. The stack does not see a new view,
// so the next push or pop replaces it.
void KWindowGL::setTransform(int kind, const float matrix[4][4])
{
    Matrix4 m;
    std::copy(&matrix[0][0], &matrix[0][0] + 16, &m.m[0][0]);
    switch (kind) {
    case 0:
        m_projection = m;
        m_customProjection = true;
        loadProjection();
        return;
    case 1:
        m_view = m;
        loadModelView();
        return;
    case 2:
        m_world = m;
        loadModelView();
        return;
    default:
        return;
    }
}

void KWindowGL::setAmbientLight(float r, float g, float b, float a)
{
    if (!m_glWindow)
        return;
    const float ambient[4] = {r, g, b, a};
    api().Enable(gl::LIGHTING);
    api().LightModelfv(gl::LIGHT_MODEL_AMBIENT, ambient);
    // Resets the material to white, so setMaterialColor must follow this call to have effect.
    setMaterialColor(1, 1, 1, 1);
}

// Takes index 0 to 7. A null light disables that one and leaves lighting itself on.
void KWindowGL::setLight(int index, const KWindowLight* light)
{
    if (!m_glWindow || index < 0 || index > 7)
        return;
    const gl::Enum id = gl::LIGHT0 + static_cast<gl::Enum>(index);
    if (!light) {
        api().Disable(id);
        return;
    }
    const float diffuse[4] = {light->r, light->g, light->b, light->a};
    const float specular[4] = {1, 1, 1, 1};
    const float none[4] = {0, 0, 0, 0};
    // A directional light's position is its direction towards the light.
    const float position[4] = {light->kind == 1 ? -light->directionX : light->positionX,
                               light->kind == 1 ? -light->directionY : light->positionY,
                               light->kind == 1 ? -light->directionZ : light->positionZ,
                               light->kind == 1 ? 0.0f : 1.0f};
    api().Lightfv(id, gl::DIFFUSE, diffuse);
    api().Lightfv(id, gl::SPECULAR, specular);
    api().Lightfv(id, gl::AMBIENT, none);
    // OpenGL transforms this position by the modelview matrix loaded at the moment of the call, so
    // later changes of the view do not move the light. The last component tells the kinds apart: 0
    // marks a direction, 1 a point.
    api().Lightfv(id, gl::POSITION, position);
    api().Lightf(id, gl::CONSTANT_ATTENUATION, light->attenuationConstant);
    api().Lightf(id, gl::LINEAR_ATTENUATION, light->attenuationLinear);
    api().Lightf(id, gl::QUADRATIC_ATTENUATION, light->attenuationQuadratic);
    api().Enable(id);
    api().Enable(gl::LIGHTING);
}

// Ambient stays white, so ambient light is not tinted by the colour.
void KWindowGL::setMaterialColor(float r, float g, float b, float a)
{
    if (!m_glWindow)
        return;
    const float diffuse[4] = {r, g, b, a};
    const float white[4] = {1, 1, 1, 1};
    const float none[4] = {0, 0, 0, 0};
    api().Materialfv(gl::FRONT_AND_BACK, gl::DIFFUSE, diffuse);
    api().Materialfv(gl::FRONT_AND_BACK, gl::AMBIENT, white);
    api().Materialfv(gl::FRONT_AND_BACK, gl::SPECULAR, white);
    api().Materialfv(gl::FRONT_AND_BACK, gl::EMISSION, none);
    api().Materialf(gl::FRONT_AND_BACK, gl::SHININESS, 0.0f);
}

// Takes projection and world back to the 2D ones, but a view given through setTransform stays
// until the stack or setWorldView loads another. Single lights stay enabled, without effect while
// lighting is off.
void KWindowGL::end3D()
{
    if (!m_glWindow)
        return;
    api().Disable(gl::DEPTH_TEST);
    api().DepthMask(0);
    api().Disable(gl::CULL_FACE);
    api().Disable(gl::LIGHTING);
    const float none[4] = {0, 0, 0, 0};
    api().LightModelfv(gl::LIGHT_MODEL_AMBIENT, none);
    setMaterialColor(1, 1, 1, 1);
    if (m_customProjection) {
        m_customProjection = false;
        loadProjection();
    }
    m_world = Matrix4::identity();
    loadModelView();
}

// ---- stencil ----

void KWindowGL::beginStencilWrite()
{
    if (!m_glWindow)
        return;
    api().ClearStencil(0);
    api().Clear(gl::STENCIL_BUFFER_BIT);
    // With colour writes off, the shapes that follow show nothing and only mark the stencil with 1
    // where the depth test lets them pass.
    api().ColorMask(0, 0, 0, 0);
    api().Enable(gl::STENCIL_TEST);
    api().StencilFunc(gl::ALWAYS, 1, 1);
    api().StencilOp(gl::KEEP, gl::KEEP, gl::REPLACE);
}

void KWindowGL::beginStencilTest()
{
    if (!m_glWindow)
        return;
    api().ColorMask(1, 1, 1, 1);
    // Draws only where the mask holds 1, and the operations below leave the mask unchanged so
    // several draws can share it. The test itself was enabled by beginStencilWrite, which must
    // come first.
    api().StencilFunc(gl::EQUAL, 1, 1);
    api().StencilOp(gl::KEEP, gl::KEEP, gl::KEEP);
}

void KWindowGL::disableStencilTest()
{
    if (!m_glWindow)
        return;
    api().ColorMask(1, 1, 1, 1);
    api().Disable(gl::STENCIL_TEST);
}

// ---- shaders ----

void KWindowGL::setPixelShader(KPixelShader* shader)
{
    if (!m_glWindow)
        return;
    auto* glShader = dynamic_cast<KPixelShaderGL*>(shader);
    // A shader of another kind or without a program is refused and the current one stays bound;
    // only null returns to drawing without a shader.
    if (shader && (!glShader || !glShader->hasProgram()))
        return;
    if (m_currentShader)
        m_currentShader->unbind();
    m_currentShader = glShader;
    if (glShader)
        glShader->bind();
}

void KWindowGL::setPixelShaderConstant(int reg, float x, float y, float z, float w)
{
    // Values go to the shader bound at the time and are dropped without one, so setPixelShader
    // comes first.
    if (m_currentShader && reg >= 0)
        m_currentShader->setLocalParameter(reg, x, y, z, w);
}

void KWindowGL::setShaderUniform4ByName(const char* name, float x, float y, float z, float w)
{
    if (m_currentShader)
        m_currentShader->setUniform4ByName(name, x, y, z, w);
}

void KWindowGL::setShaderSamplerByName(const char* name, int unit)
{
    if (m_currentShader)
        m_currentShader->setUniformByName(name, unit);
}

// ---- frames ----

void KWindowGL::fillDarkening(float alpha)
{
    // A black rectangle over the drawn area, drawn straight with the fixed
    // pipeline: no texture, no shader, normal blending. It runs after the
    // renderer set up its arrays for the next frame, so the arrays go back
    // as they were: the vertex array must not be left on this stack.
    const float v[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    api().PushClientAttrib(gl::CLIENT_VERTEX_ARRAY_BIT);
    api().MatrixMode(gl::PROJECTION);
    api().PushMatrix();
    // With both matrices at identity the corners at -1 and 1 are the edges of the viewport, so the
    // rectangle covers the drawn area and not the bars.
    api().LoadIdentity();
    api().MatrixMode(gl::MODELVIEW);
    api().PushMatrix();
    api().LoadIdentity();
    api().Disable(gl::TEXTURE_2D);
    api().Disable(gl::TEXTURE_RECTANGLE);
    api().DisableClientState(gl::TEXTURE_COORD_ARRAY);
    api().DisableClientState(gl::COLOR_ARRAY);
    api().EnableClientState(gl::VERTEX_ARRAY);
    api().Enable(gl::BLEND);
    api().BlendFunc(gl::SRC_ALPHA, gl::ONE_MINUS_SRC_ALPHA);
    api().Color4f(0, 0, 0, alpha);
    api().VertexPointer(2, gl::FLOAT, 0, v);
    api().DrawArrays(gl::TRIANGLE_STRIP, 0, 4);
    api().Color4f(1, 1, 1, 1);
    api().PopMatrix();
    api().MatrixMode(gl::PROJECTION);
    api().PopMatrix();
    api().MatrixMode(gl::MODELVIEW);
    api().PopClientAttrib();
}

// The order matters: the end hook runs with the frame's shader and view still set, the darkening
// needs the shader and clip gone, the present hook comes after the darkening, and the clear has to
// wait for the swap.
void KWindowGL::flipBackBuffer(bool waitWhileInactive)
{
    if (!m_glWindow)
        return;
    if (m_frameEndHook)
        m_frameEndHook();
    if (m_currentShader) {
        m_currentShader->unbind();
        m_currentShader = nullptr;
    }
    if (m_clipActive)
        setClipRect(false, 0, 0, 0, 0);
    setWorldView(0, 0, 0, 1, false);
    // Blending black with alpha 0.3 at brightness 0.7 leaves 0.7 of each colour. A brightness of 1
    // or more draws nothing.
    if (m_brightness < 1.0f)
        fillDarkening(std::clamp(1.0f - m_brightness, 0.0f, 1.0f));
    if (m_presentHook)
        m_presentHook();
    m_glWindow->swapBuffers();

    processEvents();
    if (waitWhileInactive && focusWaits()) {
        // Events must be read inside the loop, since they bring the focus change or the close
        // request that ends the wait.
        while (!m_quitRequested && !hasFocus()) {
            if (m_sleep)
                m_sleep(10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            processEvents();
        }
    }

    const int current = kwindow::capFrameRate(now(), m_lastFrameTime, m_maxFrameRate, m_frameCarry, m_sleep,
                                              [this] { return now(); });
    // The time returned by the cap is what gets recorded, not a reading taken before it.
    m_averageFrameTime = kwindow::recordFrameTime(current, m_lastFrameTime, m_frameHistory, m_historyCount);

    // The next frame starts on a cleared back buffer (the bars included):
    // after a swap its contents are undefined.
    api().Disable(gl::SCISSOR_TEST);
    api().ColorMask(1, 1, 1, 1);
    api().ClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
    api().ClearDepth(1.0);
    api().ClearStencil(0);
    api().Viewport(0, 0, m_backWidth, m_backHeight);
    api().Clear(gl::COLOR_BUFFER_BIT | gl::DEPTH_BUFFER_BIT | gl::STENCIL_BUFFER_BIT);
    applyViewport();
}

void KWindowGL::processEvents()
{
    if (!m_glWindow)
        return;
    platform::GlWindowEvent event;
    while (m_glWindow->pollEvent(event)) {
        KWindowEvent record{};
        switch (event.kind) {
        case platform::GlWindowEvent::Close:
            // Closing only raises the flag; the window itself stays open here.
            m_quitRequested = true;
            continue;
        case platform::GlWindowEvent::FocusGained:
        case platform::GlWindowEvent::Restored:
            m_focus = true;
            record.type = K_EVENT_ACTIVATED;
            break;
        case platform::GlWindowEvent::FocusLost:
        case platform::GlWindowEvent::Minimized:
            m_focus = false;
            record.type = K_EVENT_DEACTIVATED;
            break;
        default:
            continue;
        }
        // The record lives on this stack, so the callback must not keep the pointer. Its answer is
        // ignored.
        if (m_eventCallback)
            m_eventCallback(&record);
    }
}

bool KWindowGL::readDrawnArea(std::vector<uint32_t>& pixels, int& width, int& height)
{
    if (!m_glWindow || m_drawnWidth <= 0 || m_drawnHeight <= 0)
        return false;
    width = m_drawnWidth;
    height = m_drawnHeight;
    std::vector<uint32_t> bottomUp(size_t(width) * size_t(height));
    api().PixelStorei(gl::PACK_ALIGNMENT, 1);
    // Starts at the lower left corner of the drawn area. BGRA with the reversed 8_8_8_8 type gives
    // 0xAARRGGBB in each 32-bit value.
    api().ReadPixels(m_offsetX, m_backHeight - m_offsetY - m_drawnHeight, width, height, gl::BGRA,
                     gl::UNSIGNED_INT_8_8_8_8_REV, bottomUp.data());
    pixels.resize(bottomUp.size());
    for (int row = 0; row < height; ++row) {
        // OpenGL delivers the bottom row first: with 600 rows, output row 0 is taken from row 599.
        const uint32_t* from = bottomUp.data() + size_t(height - 1 - row) * size_t(width);
        uint32_t* to = pixels.data() + size_t(row) * size_t(width);
        // Alpha is forced to 255, so what the back buffer holds there cannot make the image
        // transparent.
        for (int x = 0; x < width; ++x)
            to[x] = from[x] | 0xFF000000u;
    }
    return true;
}

// Has to run before flipBackBuffer, which clears the back buffer. If either size is 0 or less,
// both are replaced by the game size; a drawn area of, say, 1440x1080 is then scaled to the
// result.
bool KWindowGL::saveBackBuffer(const char* path, int format, int width, int height)
{
    if (width <= 0 || height <= 0) {
        width = m_gameWidth;
        height = m_gameHeight;
    }
    std::vector<uint32_t> pixels;
    int drawnWidth = 0, drawnHeight = 0;
    if (!readDrawnArea(pixels, drawnWidth, drawnHeight)) {
        logMessage("OpenGL: cannot read the back buffer for saveBackBuffer, ERROR");
        return false;
    }
    ImageBuffer image;
    // The block is handed to image and not freed here, so it has to be separate from the vector's
    // own storage.
    auto* block = new uint32_t[pixels.size()];
    std::copy(pixels.begin(), pixels.end(), block);
    image.adoptPixels(block, drawnWidth, drawnHeight, false, true);
    image.rescale(width, height);
    return kwindow::writeImageFile(image, path, format, "OpenGL");
}
