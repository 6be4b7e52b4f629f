// View transforms, the clip rectangle, the transform stack and 3D state.
//
// Every matrix works on device coordinates: the renderers hand vertices with
// y negated and 0.5 subtracted from x and y, so y grows upward here.

#include "Engine/Window/KWindowD3D9.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

using namespace platform;

namespace {

// Integer halves as the view has always centred them (toward zero).
float half(int value)
{
    return static_cast<float>(value / 2);
}

} // namespace

// Moves from the game's centre to the view's centre, and is zero when both sizes agree. With an
// 800x600 game and a 256x256 view it is (400 - 128, 128 - 300) = (272, -172), which takes the
// game's top left corner from (-400, 300) to (-128, 128), the corner of the smaller view.
Matrix4 KWindowD3D9::centreTranslation(int viewWidth, int viewHeight) const
{
    return Matrix4::translation(half(m_gameWidth) - half(viewWidth), half(viewHeight) - half(m_gameHeight), 0.0f);
}

// The viewport when no clip rectangle is in force: the whole render target
// while one is drawn (its view size, as beginning it set), else the drawn
// area of the back buffer. The window's drawn size does not fit a smaller
// target: the device would refuse it and keep the clip's viewport, so the
// rest of the target's drawing would be squeezed into the clip rectangle.
void KWindowD3D9::setUnclippedViewport()
{
    if (m_renderingToTarget)
        m_device->setViewport({0, 0, static_cast<uint32_t>(std::max(m_viewWidth, 0)),
                               static_cast<uint32_t>(std::max(m_viewHeight, 0)), 0.0f, 1.0f});
    else
        setDrawnViewport();
}

void KWindowD3D9::setViewDevice(const Matrix4& view)
{
    if (m_device)
        m_device->setTransform(D3D9TransformKind::View, view.toDevice());
}

// Ends the clip rectangle, resets the transform stack and loads all three device transforms. Row
// vectors pass through the factors from left to right: the game's centre moves to the origin, then
// come rotation, zoom and shift, so x and y are neither turned nor zoomed. The angle is in
// degrees.
void KWindowD3D9::setWorldView(float x, float y, float angle, float zoom, bool clear)
{
    // The clip's viewport has to go first: the projection below spans the full view, and the
    // device's clear reaches only the current viewport. An open scene is ended around the change
    // and begun again.
    if (m_clipActive) {
        const bool open = m_sceneBegun;
        if (m_device) {
            if (open)
                m_device->endScene();
            setUnclippedViewport();
            if (open)
                m_device->beginScene();
        }
        m_clipActive = false;
    }
    const Matrix4 projection = Matrix4::ortho(static_cast<float>(m_viewWidth), static_cast<float>(m_viewHeight));
    const float radians = angle * static_cast<float>(std::numbers::pi / 180.0);
    m_worldView = Matrix4::translation(-half(m_gameWidth), half(m_gameHeight), 0.0f)
                      .multiply(Matrix4::fromDevice(matrixRotationZ(radians)))
                      .multiply(Matrix4::scaling(zoom, zoom, 1.0f))
                      .multiply(Matrix4::translation(x, y, 0.0f));
    // m_worldView is kept without this centring, because setClipRect joins it to a different one.
    const Matrix4 view = m_worldView.multiply(centreTranslation(m_viewWidth, m_viewHeight));
    m_stack[0] = view;
    m_stackDepth = 0;
    if (!m_device)
        return;
    m_device->setTransform(D3D9TransformKind::Projection, projection.toDevice());
    m_device->setTransform(D3D9TransformKind::View, view.toDevice());
    m_device->setTransform(D3D9TransformKind::World, Matrix4::identity().toDevice());
    if (clear)
        m_device->clear(0, nullptr, kD3D9ClearTarget | kD3D9ClearZBuffer | kD3D9ClearStencil, m_clearColor, 1.0f, 0);
}

// Puts the caller's matrix in front of the usual centring. The stack is not touched, so the next
// push or pop replaces this view with one built from the stack.
void KWindowD3D9::setViewMatrix(const float matrix[4][4])
{
    Matrix4 m;
    std::copy(&matrix[0][0], &matrix[0][0] + 16, &m.m[0][0]);
    Matrix4 w = m.multiply(Matrix4::translation(-half(m_gameWidth), half(m_gameHeight), 0.0f));
    // Under a clip the projection is centred on the rectangle, so the picture moves by the
    // distance between the two centres. For a view 800 wide and a clip from 100 to 300 that is 0.5
    // * (800 - 300) - 0.5 * 100 = 200. The y term has the opposite sign because y grows upward.
    if (m_clipActive)
        w = w.multiply(Matrix4::translation(0.5f * (static_cast<float>(m_viewWidth) - m_clipX2) - 0.5f * m_clipX1,
                                            0.5f * m_clipY1 - 0.5f * (static_cast<float>(m_viewHeight) - m_clipY2),
                                            0.0f));
    m_worldView = w;
    setViewDevice(w.multiply(centreTranslation(m_viewWidth, m_viewHeight)));
}

// Clips by narrowing the viewport, so projection and view must be narrowed to the same rectangle
// or the picture would be squeezed into it. Coordinates are view units with y downward. Nothing
// happens during a device reset.
void KWindowD3D9::setClipRect(bool enable, float x1, float y1, float x2, float y2)
{
    if (m_resetting || !m_device)
        return;
    if (enable) {
        const float vw = static_cast<float>(m_viewWidth), vh = static_cast<float>(m_viewHeight);
        x1 = std::clamp(x1, 0.0f, vw);
        x2 = std::clamp(x2, 0.0f, vw);
        y1 = std::clamp(y1, 0.0f, vh);
        y2 = std::clamp(y2, 0.0f, vh);
        int ix1 = static_cast<int>(x1), iy1 = static_cast<int>(y1);
        int ix2 = static_cast<int>(x2), iy2 = static_cast<int>(y2);
        // Only the window needs scaling to back buffer pixels; a target uses view units directly.
        // Multiplying before dividing keeps the precision: with 1200 pixels drawn for a view of
        // 800 and an offset of 40, edge 101 becomes 121200 / 800 + 40 = 191.
        if (!m_renderingToTarget && m_viewWidth > 0 && m_viewHeight > 0) {
            ix1 = m_drawnWidth * ix1 / m_viewWidth + m_offsetX;
            ix2 = m_drawnWidth * ix2 / m_viewWidth + m_offsetX;
            iy1 = m_drawnHeight * iy1 / m_viewHeight + m_offsetY;
            iy2 = m_drawnHeight * iy2 / m_viewHeight + m_offsetY;
        }
        const bool open = m_sceneBegun;
        if (open)
            m_device->endScene();
        m_device->setViewport({static_cast<uint32_t>(ix1), static_cast<uint32_t>(iy1),
                               static_cast<uint32_t>(std::max(0, ix2 - ix1)),
                               static_cast<uint32_t>(std::max(0, iy2 - iy1)), 0.0f, 1.0f});
        if (open)
            m_device->beginScene();
        m_clipX1 = x1;
        m_clipY1 = y1;
        m_clipX2 = x2;
        m_clipY2 = y2;
        const float w = x2 - x1, h = y2 - y1;
        m_device->setTransform(D3D9TransformKind::Projection, Matrix4::ortho(w, h).toDevice());
        // Moves the clip's corner to the view's corner, then trades the game's half size for the
        // clip's. With a game 800 wide, an unmoved world view and a clip from 100 to 300, x 100
        // becomes -300, then -400, then -100, the left edge of a projection 200 wide.
        const Matrix4 view = m_worldView.multiply(Matrix4::translation(-x1, y1, 0.0f))
                                 .multiply(Matrix4::translation(half(m_gameWidth) - w / 2.0f,
                                                                h / 2.0f - half(m_gameHeight), 0.0f));
        setViewDevice(view);
        m_clipActive = true;
        return;
    }
    if (!m_clipActive)
        return;
    const bool open = m_sceneBegun;
    if (open)
        m_device->endScene();
    setUnclippedViewport();
    if (open)
        m_device->beginScene();
    m_device->setTransform(D3D9TransformKind::Projection,
                           Matrix4::ortho(static_cast<float>(m_viewWidth), static_cast<float>(m_viewHeight)).toDevice());
    setViewDevice(m_worldView.multiply(centreTranslation(m_viewWidth, m_viewHeight)));
    m_clipActive = false;
}

// Only records the sizes. Viewport, projection and centring follow when setWorldView or
// setClipRect next reads these fields.
void KWindowD3D9::setRenderingToTarget(bool on, int viewWidth, int viewHeight, int surfaceWidth, int surfaceHeight)
{
    m_renderingToTarget = on;
    m_viewWidth = viewWidth;
    m_viewHeight = viewHeight;
    m_surfaceWidth = surfaceWidth;
    m_surfaceHeight = surfaceHeight;
}

// Loads one matrix straight to the device: 0 projection, 1 view, 2 world, others ignored. The
// stack does not learn of it, so a later push, pop or setWorldView overwrites a view set this way.
void KWindowD3D9::setTransform(int kind, const float matrix[4][4])
{
    if (!m_device)
        return;
    Matrix4 m;
    std::copy(&matrix[0][0], &matrix[0][0] + 16, &m.m[0][0]);
    switch (kind) {
    case 0: {
        Matrix4 offset;
        offset.setHalfPixelOffset();
        m_device->setTransform(D3D9TransformKind::Projection, offset.multiply(m).toDevice());
        break;
    }
    case 1:
        m_device->setTransform(D3D9TransformKind::View, m.toDevice());
        break;
    case 2:
        m_device->setTransform(D3D9TransformKind::World, m.toDevice());
        break;
    default:
        break;
    }
}

void KWindowD3D9::begin3D(bool clearDepth, bool depthWrite, int cullMode)
{
    if (!m_device)
        return;
    m_device->setRenderState(D3D9RenderState::ZEnable, 1u);
    m_device->setRenderState(D3D9RenderState::ZWriteEnable, depthWrite ? 1u : 0u);
    m_device->setRenderState(D3D9RenderState::CullMode,
                             cullMode == 1 ? D3D9Cull::Clockwise
                             : cullMode == 2 ? D3D9Cull::CounterClockwise
                                             : D3D9Cull::None);
    if (clearDepth)
        m_device->clear(0, nullptr, kD3D9ClearZBuffer, 0, 1.0f, 0);
}

namespace {

D3D9Material whiteMaterial()
{
    D3D9Material m{};
    m.diffuse = m.ambient = m.specular = {1, 1, 1, 1};
    m.emissive = {0, 0, 0, 0};
    m.power = 0;
    return m;
}

// Packs to 0xAARRGGBB by truncation: (1, 0.5, 0, 1) gives 255, 127, 0 and 255, so 0xFFFF7F00. The
// masks keep a colour out of its neighbour's bits; alpha needs none, since the shift drops its
// upper bits.
uint32_t packColour(float r, float g, float b, float a)
{
    const uint32_t ia = static_cast<uint32_t>(static_cast<int>(a * 255.0f));
    const uint32_t ir = static_cast<uint32_t>(static_cast<int>(r * 255.0f)) & 0xFF;
    const uint32_t ig = static_cast<uint32_t>(static_cast<int>(g * 255.0f)) & 0xFF;
    const uint32_t ib = static_cast<uint32_t>(static_cast<int>(b * 255.0f)) & 0xFF;
    return (ia << 24) + (ir << 16) + (ig << 8) + ib;
}

} // namespace

// Puts back the state for flat drawing. Single lights stay enabled on the device without effect
// while lighting is off; the next setAmbientLight or setLight brings them back.
void KWindowD3D9::end3D()
{
    if (!m_device)
        return;
    m_device->setRenderState(D3D9RenderState::ZEnable, 0u);
    m_device->setRenderState(D3D9RenderState::ZWriteEnable, 0u);
    m_device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    m_device->setRenderState(D3D9RenderState::Lighting, 0u);
    m_device->setRenderState(D3D9RenderState::Ambient, 0u);
    m_device->setMaterial(whiteMaterial());
}

// Replaces the material by the white one, so setMaterialColor has to come after this call to last.
void KWindowD3D9::setAmbientLight(float r, float g, float b, float a)
{
    if (!m_device)
        return;
    m_device->setRenderState(D3D9RenderState::Lighting, 1u);
    m_device->setRenderState(D3D9RenderState::Ambient, packColour(r, g, b, a));
    m_device->setMaterial(whiteMaterial());
}

// Fills and enables one of eight lights and turns lighting on. A null light switches off that
// index alone, so ambient light and the other lights still apply.
void KWindowD3D9::setLight(int index, const KWindowLight* light)
{
    if (!m_device || index < 0 || index > 7)
        return;
    if (!light) {
        m_device->lightEnable(static_cast<uint32_t>(index), false);
        return;
    }
    D3D9Light l{};
    l.type = light->kind == 1 ? D3D9LightType::Directional : D3D9LightType::Point;
    l.diffuse = {light->r, light->g, light->b, light->a};
    l.specular = {1, 1, 1, 1};
    l.ambient = {0, 0, 0, 0};
    l.position = {light->positionX, light->positionY, light->positionZ};
    l.direction = {-light->directionX, -light->directionY, -light->directionZ};
    // The largest range Direct3D 9 accepts, so that only the attenuation factors dim a point light
    // with distance.
    l.range = std::sqrt(FLT_MAX);
    l.falloff = 1.0f;
    l.attenuation0 = light->attenuationConstant;
    l.attenuation1 = light->attenuationLinear;
    l.attenuation2 = light->attenuationQuadratic;
    l.theta = l.phi = 0.0f;
    m_device->setLight(static_cast<uint32_t>(index), l);
    m_device->lightEnable(static_cast<uint32_t>(index), true);
    m_device->setRenderState(D3D9RenderState::Lighting, 1u);
}

// Only diffuse takes the colour; ambient stays white, so ambient light reaches the surface
// untinted.
void KWindowD3D9::setMaterialColor(float r, float g, float b, float a)
{
    if (!m_device)
        return;
    D3D9Material m = whiteMaterial();
    m.diffuse = {r, g, b, a};
    m_device->setMaterial(m);
}

// ---- transform stack ---------------------------------------------------------

void KWindowD3D9::pushLocal(const Matrix4& local)
{
    // Entry 0 is the base view and 39 the deepest index; a push beyond it is ignored.
    if (m_stackDepth >= 39)
        return;
    ++m_stackDepth;
    // The new matrix stands on the left and acts before the outer ones: after pushTranslation(10,
    // 0, 0) and pushScaling(2, 2, 1), x 5 becomes 10 and then 20.
    m_stack[static_cast<size_t>(m_stackDepth)] = local.multiply(m_stack[static_cast<size_t>(m_stackDepth - 1)]);
    setViewDevice(m_stack[static_cast<size_t>(m_stackDepth)]);
}

// order selects one of the six sequences of scaling, rotation and translation. Without rotation,
// scale 2 and shift 10 take x 5 to 20 in order 0, where scaling comes first, and to 30 in order 4,
// where the shift does.
void KWindowD3D9::pushTransform(float x, float y, float scaleX, float scaleY, float angle, int order)
{
    if (m_stackDepth >= 39)
        return;
    const Matrix4 t = Matrix4::translation(x, -y, 0.0f);
    const Matrix4 s = Matrix4::scaling(scaleX, scaleY, 1.0f);
    const Matrix4 r = Matrix4::rotationZ(angle);
    switch (order) {
    case 0:
        pushLocal(s.multiply(r).multiply(t));
        return;
    case 1:
        pushLocal(s.multiply(t).multiply(r));
        return;
    case 2:
        pushLocal(r.multiply(s).multiply(t));
        return;
    case 3:
        pushLocal(r.multiply(t).multiply(s));
        return;
    case 4:
        pushLocal(t.multiply(s).multiply(r));
        return;
    case 5:
        pushLocal(t.multiply(r).multiply(s));
        return;
    default:
        // An unknown order keeps the current transform (the depth still grows).
        ++m_stackDepth;
        // The copy gives the caller's matching popTransform something to take off, so an outer
        // transform is not lost.
        m_stack[static_cast<size_t>(m_stackDepth)] = m_stack[static_cast<size_t>(m_stackDepth - 1)];
        return;
    }
}

void KWindowD3D9::pushRotation(float angle, float axisX, float axisY, float axisZ)
{
    pushLocal(Matrix4::rotationAxis(angle, axisX, axisY, axisZ));
}

void KWindowD3D9::pushTranslation(float x, float y, float z)
{
    pushLocal(Matrix4::translation(x, -y, z));
}

void KWindowD3D9::pushScaling(float x, float y, float z)
{
    pushLocal(Matrix4::scaling(x, y, z));
}

// Loads the entry beneath, which also replaces a view set by setViewMatrix or setTransform. The
// base entry stays, so surplus pops do nothing.
void KWindowD3D9::popTransform()
{
    if (m_stackDepth <= 0)
        return;
    --m_stackDepth;
    setViewDevice(m_stack[static_cast<size_t>(m_stackDepth)]);
}

// First of three steps: shapes drawn after this call mark the stencil with 1, beginStencilTest
// then limits drawing to the marked pixels, and disableStencilTest ends it.
void KWindowD3D9::beginStencilWrite()
{
    platform::D3D9Device* device = getDevice();
    if (device == nullptr)
        return;
    using platform::D3D9RenderState;
    device->clear(0, nullptr, kD3D9ClearStencil, 0, 1.0f, 0);
    device->setRenderState(D3D9RenderState::ColorWriteEnable, 0u);
    device->setRenderState(D3D9RenderState::StencilEnable, 1u);
    device->setRenderState(D3D9RenderState::StencilFunc, static_cast<uint32_t>(platform::D3D9Cmp::Always));
    device->setRenderState(D3D9RenderState::StencilRef, 1u);
    device->setRenderState(D3D9RenderState::StencilMask, 1u);
    device->setRenderState(D3D9RenderState::StencilFail, static_cast<uint32_t>(platform::D3D9StencilOp::Keep));
    // A pixel that fails the depth test keeps its 0, so hidden parts of a shape do not join the
    // mask.
    device->setRenderState(D3D9RenderState::StencilZFail, static_cast<uint32_t>(platform::D3D9StencilOp::Keep));
    device->setRenderState(D3D9RenderState::StencilPass, static_cast<uint32_t>(platform::D3D9StencilOp::Replace));
}

// Relies on the stencil enable, reference value and mask set by beginStencilWrite, which must come
// first.
void KWindowD3D9::beginStencilTest()
{
    platform::D3D9Device* device = getDevice();
    if (device == nullptr)
        return;
    using platform::D3D9RenderState;
    device->setRenderState(D3D9RenderState::StencilFunc, static_cast<uint32_t>(platform::D3D9Cmp::Equal));
    // 15 is 1 + 2 + 4 + 8, the write bits for red, green, blue and alpha.
    device->setRenderState(D3D9RenderState::ColorWriteEnable, 15u);
    device->setRenderState(D3D9RenderState::StencilFail, static_cast<uint32_t>(platform::D3D9StencilOp::Keep));
    device->setRenderState(D3D9RenderState::StencilZFail, static_cast<uint32_t>(platform::D3D9StencilOp::Keep));
    device->setRenderState(D3D9RenderState::StencilPass, static_cast<uint32_t>(platform::D3D9StencilOp::Keep));
}

void KWindowD3D9::disableStencilTest()
{
    platform::D3D9Device* device = getDevice();
    if (device == nullptr)
        return;
    device->setRenderState(platform::D3D9RenderState::StencilEnable, 0u);
    device->setRenderState(platform::D3D9RenderState::ColorWriteEnable, 15u);
}
