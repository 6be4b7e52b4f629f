// Direct3D 9 surfaces: preparing the device for a draw and every drawing
// operation.
//
// Vertices are given in device coordinates, which the window's view maps to
// the screen: y is negated and, for textured shapes, 0.5 is subtracted so
// that texel centres land on pixel centres.

#include "Engine/Graphics/KGraphicD3D9.h"

#include "Engine/Graphics/KGraphicD3D9_state.h"
#include "Platform/D3D9/D3D9Math.h"

#include <algorithm>
#include <numbers>
#include <utility>
#include <vector>

using namespace platform;
using namespace d3d9renderer;

namespace {

// Turns each drawing call into a few vertices built in system memory and hands them straight to
// the device. A surface's draw first goes through prepare, which brings the device's texture,
// sampler and blend state in line with the surface and puts back an identity world matrix; only
// then may texture coordinates be computed, because they are divided by the size of the texture
// bound last. The shared state() holds what the device was last told, so a device setting changed
// past that cache has to be undone or flagged, as the mask stage and the world matrix are.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The device reads vertices by the byte layout that kFvf describes: position (12 bytes), colour
// (4), one texture pair (8). Reordering the fields, or padding between them, would make it read
// wrong data.
static_assert(sizeof(Vertex) == 24);
constexpr uint32_t kFvf = kD3D9FvfXyz | kD3D9FvfDiffuse | kD3D9FvfTex1;

// With a second set of texture coordinates for the mask stage.
struct MaskVertex {
    float x, y, z;
    uint32_t color;
    float u0, v0, u1, v1;
};
// Position 12, colour 4 and two texture pairs of 8 make 32 bytes. The pair u0, v0 addresses the
// picture on stage 0, and u1, v1 the mask on stage 1.
static_assert(sizeof(MaskVertex) == 32);
constexpr uint32_t kMaskFvf = kD3D9FvfXyz | kD3D9FvfDiffuse | kD3D9FvfTex2;

// Size of the stack arrays in the two polygon blits. A polygon with more points is not drawn at
// all, rather than cut short.
constexpr int kMaxPolygon = 8;

// Indexed directly by the blend codes a surface stores, without a range check, so a code must be 0
// to 10 and the order here must stay in step with KGraphic's constants.
const D3D9Blend kBlendOfCode[11] = {D3D9Blend::Zero,        D3D9Blend::One,         D3D9Blend::DestColor,
                                    D3D9Blend::InvDestColor, D3D9Blend::SrcAlpha,    D3D9Blend::InvSrcAlpha,
                                    D3D9Blend::DestAlpha,   D3D9Blend::InvDestAlpha, D3D9Blend::SrcAlphaSat,
                                    D3D9Blend::SrcColor,    D3D9Blend::InvSrcColor};

// An unknown wrap code falls back to clamping.
D3D9TextureAddress addressOfWrap(int wrap)
{
    switch (wrap) {
    case KGraphic::kWrapRepeat:
        return D3D9TextureAddress::Wrap;
    case KGraphic::kWrapMirror:
        return D3D9TextureAddress::Mirror;
    default:
        return D3D9TextureAddress::Clamp;
    }
}

D3D9TextureFilter filterOfQuality(bool quality)
{
    return quality ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
}

// Sets a stage's sampler without looking at the cache or updating it. The cached filter and
// address describe stage 0 only, so using this for stage 0 would leave them out of date.
void setSampler(D3D9Device& d, uint32_t stage, bool quality, int wrap)
{
    const D3D9TextureFilter filter = filterOfQuality(quality);
    d.setSamplerState(stage, D3D9SamplerState::MagFilter, filter);
    d.setSamplerState(stage, D3D9SamplerState::MinFilter, filter);
    d.setSamplerState(stage, D3D9SamplerState::MipFilter, filter);
    const D3D9TextureAddress address = addressOfWrap(wrap);
    d.setSamplerState(stage, D3D9SamplerState::AddressU, address);
    d.setSamplerState(stage, D3D9SamplerState::AddressV, address);
}

void bindTexture(const std::shared_ptr<D3D9Texture>& texture, float width, float height)
{
    RendererState& st = state();
    // A null texture is a valid binding, so a null boundTexture alone can't tell "nothing is
    // bound" from "not known". textureKnown makes the first bind go through even when the texture
    // is null.
    if (!st.textureKnown || st.boundTexture != texture.get()) {
        st.device->setTexture(0, texture);
        st.boundTexture = texture.get();
        st.textureKnown = true;
    }
    // The size is stored even when the texture was already bound, since texU and texV divide by
    // it. With no texture it becomes 1, which keeps those divisions harmless.
    st.boundWidth = texture ? width : 1.0f;
    st.boundHeight = texture ? height : 1.0f;
}

void setBlending(bool on)
{
    RendererState& st = state();
    // The cached value is compared as an int, so it can also hold a value that is neither 0 nor 1
    // and thereby force the next call through to the device.
    if (st.blending != int(on)) {
        st.device->setRenderState(D3D9RenderState::AlphaBlendEnable, on ? 1u : 0u);
        st.blending = on;
    }
}

// The cache keeps the blend codes, not the device values they map to. Source and destination are
// tracked apart, so changing one sends one state.
void setBlendFactors(int source, int dest)
{
    RendererState& st = state();
    if (st.sourceBlend != source) {
        st.device->setRenderState(D3D9RenderState::SrcBlend, kBlendOfCode[source]);
        st.sourceBlend = source;
    }
    if (st.destBlend != dest) {
        st.device->setRenderState(D3D9RenderState::DestBlend, kBlendOfCode[dest]);
        st.destBlend = dest;
    }
}

// Whether the world matrix needs setting back, then whether the device can
// take a draw now.
bool finishPrepare()
{
    RendererState& st = state();
    // An Fx blit leaves its matrix on the device and only sets the flag. The next prepare undoes
    // it here, so a draw that needs its own matrix must set it after prepare, never before.
    if (st.worldChanged) {
        st.device->setTransform(D3D9TransformKind::World, matrixIdentity());
        st.worldChanged = false;
    }
    return KGraphicD3D9::deviceUsable();
}

// Converts picture pixels to the 0..1 range of the bound texture: x = 32 on a texture 128 wide
// gives 0.25. It is meaningful only after prepare has bound the picture being drawn.
float texU(float x)
{
    return x / state().boundWidth;
}

float texV(float y)
{
    return y / state().boundHeight;
}

} // namespace

// Common entry of the surface draws. False means the caller must not draw: either there is no
// device, and nothing was touched, or the device can't take a draw now, which is asked last, after
// the state was sent.
bool KGraphicD3D9::prepare(Prepare kind)
{
    RendererState& st = state();
    if (!st.device)
        return false;
    // Sampler state is left alone here, because without a texture nothing is sampled; the cached
    // filter and address stay valid for the next textured draw.
    if (kind == Prepare::Untextured) {
        bindTexture(nullptr, 1, 1);
        setBlending(true);
        setBlendFactors(m_sourceBlend, m_destBlend);
    } else {
        bindTexture(m_texture, m_textureWidth, m_textureHeight);
        const int filter = static_cast<int>(filterOfQuality(m_textureQuality));
        // Stage 0 sampler state belongs to the device, not to the texture, so two pictures with
        // different quality or wrap settings must switch it between their draws even though each
        // keeps its own settings.
        if (st.filter != filter) {
            st.device->setSamplerState(0, D3D9SamplerState::MagFilter, static_cast<uint32_t>(filter));
            st.device->setSamplerState(0, D3D9SamplerState::MinFilter, static_cast<uint32_t>(filter));
            st.device->setSamplerState(0, D3D9SamplerState::MipFilter, static_cast<uint32_t>(filter));
            st.filter = filter;
        }
        const int address = static_cast<int>(addressOfWrap(m_wrap));
        if (st.address != address) {
            st.device->setSamplerState(0, D3D9SamplerState::AddressU, static_cast<uint32_t>(address));
            st.device->setSamplerState(0, D3D9SamplerState::AddressV, static_cast<uint32_t>(address));
            st.address = address;
        }
        if (kind == Prepare::Opaque) {
            // The blend factors are not sent, since they have no effect while blending is off. The
            // cache still holds the old ones, so the next blended draw compares against what the
            // device really has.
            setBlending(false);
        } else {
            setBlending(true);
            setBlendFactors(m_sourceBlend, m_destBlend);
        }
    }
    return finishPrepare();
}

void KGraphicD3D9::prepareAlphaBlit()
{
    // The result of prepare is dropped, so a caller that needs to know whether it may draw has to
    // ask deviceUsable itself.
    prepare(Prepare::Alpha);
}

// ---- untextured ----

void KGraphicD3D9::plotPixel(float x, float y, float r, float g, float b, float a)
{
    if (!prepare(Prepare::Untextured))
        return;
    const Vertex v{x, -y, 0, colorWord(r, g, b, a), 0, 0};
    // The vertex format is not cached and is set before each draw, because a masked draw leaves
    // the two-texture format behind.
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::PointList, 1, &v, sizeof(Vertex));
}

void KGraphicD3D9::drawLine(float x1, float y1, float x2, float y2, float r, float g, float b, float a)
{
    if (!prepare(Prepare::Untextured))
        return;
    const uint32_t c = colorWord(r, g, b, a);
    const Vertex v[2] = {{x1, -y1, 0, c, 0, 0}, {x2, -y2, 0, c, 0, 0}};
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::LineList, 1, v, sizeof(Vertex));
}

void KGraphicD3D9::fillRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a)
{
    if (!prepare(Prepare::Untextured))
        return;
    const uint32_t c = colorWord(r, g, b, a);
    // A strip of four vertices makes the triangles 0-1-2 and 1-2-3, so the corners go in Z order:
    // top left, top right, bottom left, bottom right.
    const Vertex v[4] = {{x1, -y1, 0, c, 0, 0}, {x2, -y1, 0, c, 0, 0}, {x1, -y2, 0, c, 0, 0}, {x2, -y2, 0, c, 0, 0}};
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
}

void KGraphicD3D9::fillQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float r,
                            float g, float b, float a)
{
    if (!prepare(Prepare::Untextured))
        return;
    const uint32_t c = colorWord(r, g, b, a);
    // The caller gives the corners in order around the outline, but a strip zigzags, so the last
    // two are exchanged: 1, 2, 4, 3 gives triangles 1-2-4 and 2-4-3. In the order 1, 2, 3, 4 the
    // two triangles would overlap and leave part of the quad empty.
    const Vertex v[4] = {{x1, -y1, 0, c, 0, 0}, {x2, -y2, 0, c, 0, 0}, {x4, -y4, 0, c, 0, 0}, {x3, -y3, 0, c, 0, 0}};
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
}

// Belongs to no surface, so it can't use prepare and repeats its steps with fixed blend factors.
// Going through the same cached helpers keeps the cache true for whatever is drawn next.
void fillBlackRect(float x1, float y1, float x2, float y2, float, float, float, float alpha)
{
    RendererState& st = state();
    // Written as a negated comparison so that a NaN alpha also draws nothing.
    if (!(alpha > 0) || !st.device)
        return;
    bindTexture(nullptr, 1, 1);
    setBlending(true);
    // The result is black * alpha + screen * (1 - alpha), so an alpha of 0.25 leaves three
    // quarters of the brightness.
    setBlendFactors(KGraphic::kBlendSrcAlpha, KGraphic::kBlendInvSrcAlpha);
    if (!finishPrepare())
        return;
    const uint32_t c = colorWord(0, 0, 0, alpha);
    const Vertex v[4] = {{x1, -y1, 0, c, 0, 0}, {x2, -y1, 0, c, 0, 0}, {x1, -y2, 0, c, 0, 0}, {x2, -y2, 0, c, 0, 0}};
    st.device->setFVF(kFvf);
    st.device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
}

// ---- textured rectangles ----

void KGraphicD3D9::drawTexturedRect(float left, float top, float right, float bottom, float sx1, float sy1,
                                    float sx2, float sy2, bool flipX, bool flipY, float alpha)
{
    // Flipping swaps the positions and leaves the texture coordinates as they are, so the picture
    // is mirrored inside the same rectangle. One flip alone reverses the winding of the triangles,
    // so flipped blits rely on the device not culling by winding.
    if (flipX)
        std::swap(left, right);
    if (flipY)
        std::swap(top, bottom);
    // The alpha argument scales the blit colour's alpha: a blit alpha of 0.5 with alpha 0.5 gives
    // 0.25.
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3] * alpha);
    const float u1 = texU(sx1), u2 = texU(sx2), v1 = texV(sy1), v2 = texV(sy2);
    const Vertex v[4] = {{left, top, 0, c, u1, v1},
                         {right, top, 0, c, u2, v1},
                         {left, bottom, 0, c, u1, v2},
                         {right, bottom, 0, c, u2, v2}};
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
}

// Draws at the source's own size. The four unrotated, unscaled blits end here and differ only in
// the opaque flag and the type of their coordinates.
void KGraphicD3D9::blitPlain(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX, bool flipY,
                             bool opaque)
{
    if (!m_texture || !prepare(opaque ? Prepare::Opaque : Prepare::Alpha))
        return;
    // With dx = 100 and dy = 50, left is 99.5 and top is -49.5. The source height is then
    // subtracted from top, because y grows upwards here.
    const float left = dx - 0.5f, top = 0.5f - dy;
    drawTexturedRect(left, top, left + (sx2 - sx1), top - (sy2 - sy1), sx1, sy1, sx2, sy2, flipX, flipY, 1.0f);
}

// Draws the rectangle around its pivot at the origin and lets the world matrix zoom, turn and move
// it into place.
void KGraphicD3D9::blitFx(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                          float alpha, bool flipX, bool flipY, float pivotX, float pivotY, bool opaque)
{
    // Tested before prepare, so a blit that would show nothing changes no device state. An opaque
    // blit ignores alpha. The negated comparisons also reject NaN.
    if (!(zoom > 0) || (!opaque && !(alpha > 0)))
        return;
    if (!m_texture || !prepare(opaque ? Prepare::Opaque : Prepare::Alpha))
        return;
    const float w = sx2 - sx1, h = sy2 - sy1;
    // The pivot is measured from the centre of the rectangle, so 0, 0 turns and zooms about the
    // centre; pivotX = -w / 2 would use the left edge.
    const float px = w / 2 + pivotX, py = h / 2 + pivotY;
    const float radians = angle * static_cast<float>(std::numbers::pi / 180.0);
    // Zoom and rotation come before the translation, so both work about the pivot, which then
    // lands on its place on screen. For a 64 by 32 source at 100, 50 with zoom 1 and angle 0, the
    // pivot is 32, 16 and moves to 131.5, -65.5; the left edge is 131.5 - 32 = 99.5 and the top
    // -65.5 + 16 = -49.5, just where blitPlain puts them.
    const D3D9Matrix world =
        matrixMultiply(matrixMultiply(matrixScaling(zoom, zoom, 1), matrixRotationZ(radians)),
                       matrixTranslation(dx + px - 0.5f, -(dy + py - 0.5f), 0));
    state().device->setTransform(D3D9TransformKind::World, world);
    // Without this flag the next prepare would keep the matrix, and later draws would come out
    // turned and moved as well.
    state().worldChanged = true;
    drawTexturedRect(-px, py, w - px, py - h, sx1, sy1, sx2, sy2, flipX, flipY, opaque ? 1.0f : alpha);
}

void KGraphicD3D9::blitRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX,
                            bool flipY)
{
    // The 16-bit coordinates convert to float exactly, so this draws the same as blitRectF at the
    // same whole-number position.
    blitPlain(sx1, sy1, sx2, sy2, dx, dy, flipX, flipY, true);
}

void KGraphicD3D9::blitRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX, bool flipY)
{
    blitPlain(sx1, sy1, sx2, sy2, dx, dy, flipX, flipY, true);
}

void KGraphicD3D9::blitAlphaRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX,
                                 bool flipY)
{
    blitPlain(sx1, sy1, sx2, sy2, dx, dy, flipX, flipY, false);
}

void KGraphicD3D9::blitAlphaRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX,
                                  bool flipY)
{
    blitPlain(sx1, sy1, sx2, sy2, dx, dy, flipX, flipY, false);
}

void KGraphicD3D9::blitRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                              float zoom, bool flipX, bool flipY, float pivotX, float pivotY)
{
    blitFx(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, 1.0f, flipX, flipY, pivotX, pivotY, true);
}

void KGraphicD3D9::blitRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                               float zoom, bool flipX, bool flipY, float pivotX, float pivotY)
{
    blitFx(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, 1.0f, flipX, flipY, pivotX, pivotY, true);
}

void KGraphicD3D9::blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                                   float zoom, float alpha, bool flipX, bool flipY, float pivotX, float pivotY)
{
    blitFx(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, flipX, flipY, pivotX, pivotY, false);
}

void KGraphicD3D9::blitAlphaRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                                    float zoom, float alpha, bool flipX, bool flipY, float pivotX, float pivotY)
{
    blitFx(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, flipX, flipY, pivotX, pivotY, false);
}

// Like blitFx, but the size comes from the destination rectangle, so the stretch is already in the
// vertices and the matrix only turns and moves. Rotation therefore happens after the stretch and
// doesn't skew the picture when the two axes are scaled differently.
void KGraphicD3D9::stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                      float dy2, float alpha, float angle, bool flipX, bool flipY, float pivotX,
                                      float pivotY)
{
    if (!m_texture || !prepare(Prepare::Alpha))
        return;
    const float w = dx2 - dx1, h = dy2 - dy1;
    // The pivot offset is in destination pixels, from the centre of the destination rectangle.
    const float px = w / 2 + pivotX, py = h / 2 + pivotY;
    const float radians = angle * static_cast<float>(std::numbers::pi / 180.0);
    const D3D9Matrix world =
        matrixMultiply(matrixRotationZ(radians), matrixTranslation(dx1 + px - 0.5f, -(dy1 + py - 0.5f), 0));
    state().device->setTransform(D3D9TransformKind::World, world);
    state().worldChanged = true;
    drawTexturedRect(-px, py, w - px, py - h, sx1, sy1, sx2, sy2, flipX, flipY, alpha);
}

void KGraphicD3D9::blitAlphaQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                       float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                       float dx4, float dy4)
{
    if (!prepare(Prepare::Alpha))
        return;
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
    // Source and destination corners are paired by number and go around the outline; the last two
    // are exchanged for the strip, as in fillQuad. The quad is drawn as two triangles split along
    // the line from corner 2 to corner 4, and the texture is interpolated in each separately, so a
    // strongly uneven quad can show a bend there.
    const Vertex v[4] = {{dx1 - 0.5f, 0.5f - dy1, 0, c, texU(sx1), texV(sy1)},
                         {dx2 - 0.5f, 0.5f - dy2, 0, c, texU(sx2), texV(sy2)},
                         {dx4 - 0.5f, 0.5f - dy4, 0, c, texU(sx4), texV(sy4)},
                         {dx3 - 0.5f, 0.5f - dy3, 0, c, texU(sx3), texV(sy3)}};
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
}

// ---- polygons and vertex lists ----

void KGraphicD3D9::blitAlphaPolygon(const float* sourcePoints, const float* destPoints, int count)
{
    // The count is checked before prepare and before the fixed array is filled. Both point arrays
    // must hold count pairs of x, y.
    if (count < 3 || count > kMaxPolygon || !sourcePoints || !destPoints || !prepare(Prepare::Alpha))
        return;
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
    Vertex v[kMaxPolygon];
    for (int i = 0; i < count; ++i)
        v[i] = {destPoints[2 * i] + 0.5f, 0.5f - destPoints[2 * i + 1], 0, c, texU(sourcePoints[2 * i]),
                texV(sourcePoints[2 * i + 1])};
    state().device->setFVF(kFvf);
    // A fan shares its first vertex among all its triangles, so n points make n - 2 of them: 8
    // points give 6. The outline must be convex, or at least wholly visible from its first point,
    // to be filled properly.
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleFan, static_cast<uint32_t>(count - 2), v,
                                    sizeof(Vertex));
}

void KGraphicD3D9::drawVertices(const float* points, int vertexCount, int triangleCount)
{
    // The device reads 3 vertices per triangle: never more than were given.
    triangleCount = std::min(triangleCount, vertexCount / 3);
    // A vertexCount below 3, negative ones included, brings triangleCount to 0 or less and stops
    // here, before the count is used as a vector size.
    if (!points || triangleCount <= 0 || !prepare(Prepare::Alpha))
        return;
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
    // All vertexCount vertices are converted, even when fewer triangles are drawn, so points must
    // hold 4 * vertexCount floats.
    std::vector<Vertex> v(static_cast<size_t>(vertexCount));
    for (size_t i = 0; i < v.size(); ++i) {
        const float* p = points + 4 * i;
        v[i] = {p[0] - 0.5f, 0.5f - p[1], 0, c, texU(p[2]), texV(p[3])};
    }
    state().device->setFVF(kFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, static_cast<uint32_t>(triangleCount), v.data(),
                                    sizeof(Vertex));
}

int KGraphicD3D9::drawTriangles(const float* points, int vertexCount)
{
    // Leftover vertices are ignored: 7 vertices draw 2 triangles. The result is 1 even when
    // nothing was drawn, so it doesn't report success.
    drawVertices(points, vertexCount, vertexCount / 3);
    return 1;
}

// ---- masks ----

void KGraphicD3D9::bindMask(KGraphicD3D9* mask)
{
    D3D9Device& d = *state().device;
    d.setTexture(1, mask->m_texture);
    setSampler(d, 1, mask->m_textureQuality, mask->m_wrap);
    // The colour passes through from stage 0 unchanged, while the alpha is multiplied by the mask
    // texture's alpha: a picture alpha of 0.5 under a mask alpha of 0.5 gives 0.25. The mask's own
    // colours don't show.
    d.setTextureStageState(1, D3D9TextureStageState::ColorOp, D3D9TextureOp::SelectArg1);
    d.setTextureStageState(1, D3D9TextureStageState::ColorArg1, kD3D9TaCurrent);
    d.setTextureStageState(1, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    d.setTextureStageState(1, D3D9TextureStageState::AlphaArg1, kD3D9TaTexture);
    d.setTextureStageState(1, D3D9TextureStageState::AlphaArg2, kD3D9TaCurrent);
}

// Stage 1 is not in the cache, so prepare would not notice a mask left on. Without this step later
// ordinary draws would go on being multiplied by it.
void KGraphicD3D9::unbindMask()
{
    D3D9Device& d = *state().device;
    d.setTexture(1, nullptr);
    d.setTextureStageState(1, D3D9TextureStageState::ColorOp, D3D9TextureOp::Disable);
    d.setTextureStageState(1, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Disable);
}

void KGraphicD3D9::blitRectWithMask(float sx1, float sy1, float sx2, float sy2, KGraphic* mask, float mx1, float my1,
                                    float mx2, float my2, float dx1, float dy1, float dx2, float dy2, bool flipX,
                                    bool flipY)
{
    auto* maskSurface = dynamic_cast<KGraphicD3D9*>(mask);
    if (!maskSurface || !m_texture || !prepare(Prepare::Alpha))
        return;
    // Both corners of the destination are given, so the picture is stretched to fit, and the mask
    // rectangle is stretched over the same area independently of the picture's size.
    float left = dx1 - 0.5f, right = dx2 - 0.5f, top = 0.5f - dy1, bottom = 0.5f - dy2;
    // Only positions are swapped, so picture and mask are mirrored together.
    if (flipX)
        std::swap(left, right);
    if (flipY)
        std::swap(top, bottom);
    // Mask coordinates are divided by the mask's own size, since texU and texV know only the
    // picture on stage 0. A mask without a size divides by 1 instead of 0.
    const float mw = maskSurface->m_textureWidth > 0 ? maskSurface->m_textureWidth : 1.0f;
    const float mh = maskSurface->m_textureHeight > 0 ? maskSurface->m_textureHeight : 1.0f;
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
    const float u1 = texU(sx1), u2 = texU(sx2), v1 = texV(sy1), v2 = texV(sy2);
    const MaskVertex v[4] = {{left, top, 0, c, u1, v1, mx1 / mw, my1 / mh},
                             {right, top, 0, c, u2, v1, mx2 / mw, my1 / mh},
                             {left, bottom, 0, c, u1, v2, mx1 / mw, my2 / mh},
                             {right, bottom, 0, c, u2, v2, mx2 / mw, my2 / mh}};
    bindMask(maskSurface);
    state().device->setFVF(kMaskFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, v, sizeof(MaskVertex));
    unbindMask();
}

void KGraphicD3D9::blitPolygonWithMask(KGraphic* mask, const float* sourcePoints, const float* maskPoints,
                                       const float* destPoints, int count)
{
    auto* maskSurface = dynamic_cast<KGraphicD3D9*>(mask);
    // A mask of another graphics kind fails the cast and, like a null one, draws nothing; it does
    // not fall back to an unmasked blit.
    if (count < 3 || count > kMaxPolygon || !maskSurface || !sourcePoints || !maskPoints || !destPoints ||
        !prepare(Prepare::Alpha))
        return;
    const float mw = maskSurface->m_textureWidth > 0 ? maskSurface->m_textureWidth : 1.0f;
    const float mh = maskSurface->m_textureHeight > 0 ? maskSurface->m_textureHeight : 1.0f;
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
    MaskVertex v[kMaxPolygon];
    // The three arrays run in parallel: entry i gives one corner's place in the picture, in the
    // mask and on the screen.
    for (int i = 0; i < count; ++i)
        v[i] = {destPoints[2 * i] + 0.5f,
                0.5f - destPoints[2 * i + 1],
                0,
                c,
                texU(sourcePoints[2 * i]),
                texV(sourcePoints[2 * i + 1]),
                maskPoints[2 * i] / mw,
                maskPoints[2 * i + 1] / mh};
    bindMask(maskSurface);
    state().device->setFVF(kMaskFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleFan, static_cast<uint32_t>(count - 2), v,
                                    sizeof(MaskVertex));
    unbindMask();
}

void KGraphicD3D9::drawVerticesWithSecondTexture(KGraphic* second, const float* secondCoords, const float* points,
                                                 int vertexCount, int triangleCount)
{
    auto* maskSurface = dynamic_cast<KGraphicD3D9*>(second);
    // Cut to whole triangles as in drawVertices, so the device never reads past the vertices built
    // below.
    triangleCount = std::min(triangleCount, vertexCount / 3);
    if (!maskSurface || !secondCoords || !points || triangleCount <= 0 || !prepare(Prepare::Alpha))
        return;
    const float mw = maskSurface->m_textureWidth > 0 ? maskSurface->m_textureWidth : 1.0f;
    const float mh = maskSurface->m_textureHeight > 0 ? maskSurface->m_textureHeight : 1.0f;
    const uint32_t c = colorWord(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
    // As in drawVertices, each given vertex is converted whatever the triangle count, so points
    // needs 4 and secondCoords 2 floats per vertex.
    std::vector<MaskVertex> v(static_cast<size_t>(vertexCount));
    for (size_t i = 0; i < v.size(); ++i) {
        const float* p = points + 4 * i;
        v[i] = {p[0] - 0.5f, 0.5f - p[1], 0, c, texU(p[2]), texV(p[3]), secondCoords[2 * i] / mw,
                secondCoords[2 * i + 1] / mh};
    }
    bindMask(maskSurface);
    state().device->setFVF(kMaskFvf);
    state().device->drawPrimitiveUP(D3D9PrimitiveType::TriangleList, static_cast<uint32_t>(triangleCount), v.data(),
                                    sizeof(MaskVertex));
    unbindMask();
}
