/*
 * Draw calls become a few vertices in the renderer's shared static arrays and one DrawArrays.
 * Textured draws first bind the picture through prepareOpaqueBlit or prepareAlphaBlit, then write
 * vertices, because setVertex divides by the bound texture's sizes. Untextured draws write
 * positions first and leave the state changes to untexturedDraw. Callers turn y upside down with
 * glDrawingHeight(), and rotated blits wrap the draw in a pushed modelview matrix. Mask draws also
 * set up texture unit 1 just before drawing and undo it straight after, so later draws find a
 * single active unit.
 */
#include "Engine/Graphics/KGraphicGL.h"

#include "Engine/Graphics/KGraphicGL_state.h"
#include "Engine/Window/KWindowGL.h"

#include <algorithm>
#include <utility>

namespace gl = platform::gl;
using namespace glrenderer;

namespace {

// Writes vertex i of the static arrays: a game point submitted as (x, H - y)
// and a picture point divided by the bound texture's divisors.
void setVertex(int i, float x, float y, float u, float v)
{
    // The caller has already turned y over. With a divisor of 256, u = 64 is stored as 0.25; with
    // a divisor of 1 it stays 64. The index is not tested here, so polygon callers bound their
    // count by kStaticVertices first.
    State& s = state();
    s.positions[2 * i] = x;
    s.positions[2 * i + 1] = y;
    s.texCoords[2 * i] = u / s.boundWidth;
    s.texCoords[2 * i + 1] = v / s.boundHeight;
}

// Leaves the old texture coordinates in place, which is harmless only while no texture is bound.
// It uses no divisors, so it may run before the draw state is set.
void setPosition(int i, float x, float y)
{
    State& s = state();
    s.positions[2 * i] = x;
    s.positions[2 * i + 1] = y;
}

} // namespace

// ---- untextured ----------------------------------------------------------------

void KGraphicGL::untexturedDraw(unsigned int mode, int count, float r, float g, float b, float a)
{
    // The positions are already in the arrays by now. OpenGL reads client arrays at DrawArrays, so
    // it is enough to point it back at them here if a batch had moved the pointers.
    ensureStaticArrays();
    // With a texture still bound, the colour would be mixed with a texel picked by leftover
    // coordinates.
    glUnbindTexture();
    glEnableBlend(m_sourceBlend, m_destBlend);
    glSetColor(r, g, b, a);
    api().DrawArrays(mode, 0, count);
}

void KGraphicGL::plotPixel(float x, float y, float r, float g, float b, float a)
{
    if (a <= 0 || !ready())
        return;
    // Points and lines are rasterised at pixel centres: the half pixel puts
    // (x, y) on the pixel the Direct3D 9 surface lights.
    const float h = glDrawingHeight();
    // With H = 600, the point (10, 20) becomes (10.5, 579.5), the centre of column 10 in row 20
    // from the top.
    setPosition(0, x + 0.5f, h - y - 0.5f);
    untexturedDraw(gl::POINTS, 1, r, g, b, a);
}

void KGraphicGL::drawLine(float x1, float y1, float x2, float y2, float r, float g, float b, float a)
{
    if (a <= 0 || !ready())
        return;
    const float h = glDrawingHeight();
    setPosition(0, x1 + 0.5f, h - y1 - 0.5f);
    setPosition(1, x2 + 0.5f, h - y2 - 0.5f);
    untexturedDraw(gl::LINES, 2, r, g, b, a);
}

void KGraphicGL::fillRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a)
{
    if (a <= 0 || !ready())
        return;
    const float h = glDrawingHeight();
    // No half pixel here: filled shapes cover the pixels whose centres lie inside, so whole
    // coordinates are pixel borders. (10, 20)-(12, 23) fills columns 10 and 11 and rows 20 to 22;
    // the right and bottom edges are exclusive.
    setPosition(0, x1, h - y1);
    setPosition(1, x2, h - y1);
    setPosition(2, x1, h - y2);
    setPosition(3, x2, h - y2);
    untexturedDraw(gl::TRIANGLE_STRIP, 4, r, g, b, a);
}

void KGraphicGL::fillQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float r,
                          float g, float b, float a)
{
    if (a <= 0 || !ready())
        return;
    const float h = glDrawingHeight();
    setPosition(0, x1, h - y1);
    setPosition(1, x2, h - y2);
    // The corners come in order around the outline, but a strip zigzags, so corner 4 goes before
    // corner 3. In the order 1, 2, 3, 4 the two triangles of a square would overlap and leave a
    // wedge on one side empty.
    setPosition(2, x4, h - y4);
    setPosition(3, x3, h - y3);
    untexturedDraw(gl::TRIANGLE_STRIP, 4, r, g, b, a);
}

// ---- rectangles ------------------------------------------------------------------

// The source rectangle onto (left, top)-(right, bottom) of the submitted
// space (y up), as a strip: top-left, top-right, bottom-left, bottom-right.
void KGraphicGL::texturedRect(float sx1, float sy1, float sx2, float sy2, float left, float top, float right,
                              float bottom, bool flipX, bool flipY)
{
    // Flipping exchanges destination edges while the picture coordinates stay with their vertices.
    // With left = 10 and right = 42, sx1 lands on x = 42 and sx2 on x = 10, so the covered area is
    // unchanged.
    if (flipX)
        std::swap(left, right);
    if (flipY)
        std::swap(top, bottom);
    setVertex(0, left, top, sx1, sy1);
    setVertex(1, right, top, sx2, sy1);
    setVertex(2, left, bottom, sx1, sy2);
    setVertex(3, right, bottom, sx2, sy2);
    api().DrawArrays(gl::TRIANGLE_STRIP, 0, 4);
}

void KGraphicGL::plainBlit(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float alpha, bool opaque,
                           bool flipX, bool flipY)
{
    if (m_texture == -1 || !ready())
        return;
    if (opaque)
        prepareOpaqueBlit();
    else
        prepareAlphaBlit(alpha);
    const float h = glDrawingHeight();
    // The destination takes the source's size, so nothing is scaled. With H = 600, a 32 x 16
    // source at (100, 50) spans x 100 to 132 and y 550 down to 534.
    texturedRect(sx1, sy1, sx2, sy2, dx, h - dy, dx + (sx2 - sx1), h - dy - (sy2 - sy1), flipX, flipY);
}

void KGraphicGL::fxBlit(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                        float alpha, bool opaque, bool flipX, bool flipY, float pivotX, float pivotY)
{
    // Alpha counts only for blended draws; the opaque callers pass 1 as a filler. A zoom of 0 or
    // less draws nothing rather than mirroring the picture.
    if (zoom <= 0 || (!opaque && alpha <= 0) || m_texture == -1 || !ready())
        return;
    if (opaque)
        prepareOpaqueBlit();
    else
        prepareAlphaBlit(alpha);
    const float w = sx2 - sx1, hgt = sy2 - sy1;
    // The pivot is an offset from the picture's centre in unzoomed pixels, y downwards, so (0, 0)
    // turns and zooms about the centre.
    const float px = w / 2 + pivotX, py = hgt / 2 + pivotY;
    api().MatrixMode(gl::MODELVIEW);
    api().PushMatrix();
    // OpenGL applies the last call first: vertices are scaled, then rotated, then moved, which
    // keeps the pivot fixed on screen. The angle is in degrees, counter-clockwise for positive
    // values because y points up.
    api().Translatef(dx + px, glDrawingHeight() - dy - py, 0);
    api().Rotatef(angle, 0, 0, 1);
    api().Scalef(zoom, zoom, 1);
    // Corners are relative to the pivot. A 64 x 32 picture at (100, 50) with H = 600 has its pivot
    // at (132, 534); at zoom 2 it spans x 68 to 196, growing around the pivot and not from (dx,
    // dy).
    texturedRect(sx1, sy1, sx2, sy2, -px, py, w - px, py - hgt, flipX, flipY);
    // Without the pop, later draws would inherit this rotation and zoom.
    api().PopMatrix();
}

void KGraphicGL::blitRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX, bool flipY)
{
    plainBlit(sx1, sy1, sx2, sy2, dx, dy, 1, true, flipX, flipY);
}

void KGraphicGL::blitRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX, bool flipY)
{
    plainBlit(sx1, sy1, sx2, sy2, dx, dy, 1, true, flipX, flipY);
}

void KGraphicGL::blitAlphaRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX,
                               bool flipY)
{
    // Alpha 1 leaves the blit colour's own alpha as it is, so fading through setBlitColor still
    // works here.
    plainBlit(sx1, sy1, sx2, sy2, dx, dy, 1, false, flipX, flipY);
}

void KGraphicGL::blitAlphaRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX,
                                bool flipY)
{
    plainBlit(sx1, sy1, sx2, sy2, dx, dy, 1, false, flipX, flipY);
}

void KGraphicGL::blitRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                            float zoom, bool flipX, bool flipY, float pivotX, float pivotY)
{
    fxBlit(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, 1, true, flipX, flipY, pivotX, pivotY);
}

void KGraphicGL::blitRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                             bool flipX, bool flipY, float pivotX, float pivotY)
{
    fxBlit(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, 1, true, flipX, flipY, pivotX, pivotY);
}

void KGraphicGL::blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                                 float zoom, float alpha, bool flipX, bool flipY, float pivotX, float pivotY)
{
    // The alpha multiplies the blit colour's alpha: 0.5 here with 0.5 there gives 0.25.
    fxBlit(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, false, flipX, flipY, pivotX, pivotY);
}

void KGraphicGL::blitAlphaRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                                  float zoom, float alpha, bool flipX, bool flipY, float pivotX, float pivotY)
{
    fxBlit(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, false, flipX, flipY, pivotX, pivotY);
}

void KGraphicGL::stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                    float dy2, float alpha, float angle, bool flipX, bool flipY, float pivotX,
                                    float pivotY)
{
    if (alpha <= 0 || m_texture == -1 || !ready())
        return;
    prepareAlphaBlit(alpha);
    // The scale follows from the destination size, so no Scalef is needed: a 32 x 32 source onto
    // 128 x 64 is stretched four times across and twice down. The pivot offset is therefore in
    // destination pixels.
    const float w = dx2 - dx1, hgt = dy2 - dy1;
    const float px = w / 2 + pivotX, py = hgt / 2 + pivotY;
    api().MatrixMode(gl::MODELVIEW);
    api().PushMatrix();
    api().Translatef(dx1 + px, glDrawingHeight() - dy1 - py, 0);
    api().Rotatef(angle, 0, 0, 1);
    texturedRect(sx1, sy1, sx2, sy2, -px, py, w - px, py - hgt, flipX, flipY);
    api().PopMatrix();
}

void KGraphicGL::blitAlphaQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                     float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                     float dx4, float dy4)
{
    if (m_texture == -1 || !ready())
        return;
    prepareAlphaBlit(1);
    const float h = glDrawingHeight();
    setVertex(0, dx1, h - dy1, sx1, sy1);
    setVertex(1, dx2, h - dy2, sx2, sy2);
    // Corner 4 precedes corner 3 as in fillQuad, for source and destination alike, so picture
    // corners keep their targets. The triangles meet along the line from corner 2 to corner 4 and
    // are mapped separately, so the picture can bend there when the quad is not a parallelogram.
    setVertex(2, dx4, h - dy4, sx4, sy4);
    setVertex(3, dx3, h - dy3, sx3, sy3);
    api().DrawArrays(gl::TRIANGLE_STRIP, 0, 4);
}

void KGraphicGL::blitAlphaPolygon(const float* sourcePoints, const float* destPoints, int count)
{
    // A polygon with more points than the static arrays hold is dropped whole, not cut short.
    if (count < 3 || count > kStaticVertices || !sourcePoints || !destPoints || m_texture == -1 || !ready())
        return;
    prepareAlphaBlit(1);
    const float h = glDrawingHeight();
    for (int i = 0; i < count; ++i)
        setVertex(i, destPoints[2 * i], h - destPoints[2 * i + 1], sourcePoints[2 * i], sourcePoints[2 * i + 1]);
    // The fan joins every triangle to point 0: five points give (0,1,2), (0,2,3) and (0,3,4). The
    // outline should be convex, or at least wholly visible from point 0.
    api().DrawArrays(gl::TRIANGLE_FAN, 0, count);
}

// ---- masks -----------------------------------------------------------------------

// Unit 1 takes the mask: its colour passes the picture's on, its alpha
// multiplies the picture's. False (nothing set) without two units or a mask
// texture.
bool KGraphicGL::beginMaskUnit(KGraphicGL* mask, const float* maskCoordinates)
{
    // Callers test ready() before coming here, as the window is used without a null test.
    KWindowGL* window = getGLWindow();
    if (!mask || mask->m_texture == -1 || !window->getCapabilities().multitexture)
        return false;
    const gl::Enum target = mask->m_target;
    api().ActiveTexture(gl::TEXTURE1);
    api().Enable(target);
    api().BindTexture(target, static_cast<gl::Uint>(mask->m_texture));
    const gl::Int filter = static_cast<gl::Int>(mask->m_textureQuality ? gl::LINEAR : gl::NEAREST);
    api().TexParameteri(target, gl::TEXTURE_MIN_FILTER, filter);
    api().TexParameteri(target, gl::TEXTURE_MAG_FILTER, filter);
    // Rectangle textures do not support the repeating modes, so they are clamped whatever the
    // mask's wrap setting says.
    const gl::Enum wrap = target == gl::TEXTURE_RECTANGLE || mask->m_wrap == kWrapClamp ? gl::CLAMP_TO_EDGE
                          : mask->m_wrap == kWrapRepeat                                 ? gl::REPEAT
                                                                                        : gl::MIRRORED_REPEAT;
    api().TexParameteri(target, gl::TEXTURE_WRAP_S, static_cast<gl::Int>(wrap));
    api().TexParameteri(target, gl::TEXTURE_WRAP_T, static_cast<gl::Int>(wrap));
    // The mask's own settings were just sent: its cache must send them
    // again when it is bound on unit 0.
    mask->m_filterDirty = mask->m_wrapDirty = true;
    // Plain modulation would also tint the picture with the mask's colour, hence the separate
    // colour and alpha rules. A picture alpha of 0.8 under a mask alpha of 0.5 gives 0.4.
    api().TexEnvi(gl::TEXTURE_ENV, gl::TEXTURE_ENV_MODE, static_cast<gl::Int>(gl::COMBINE));
    api().TexEnvi(gl::TEXTURE_ENV, gl::COMBINE_RGB, static_cast<gl::Int>(gl::REPLACE));
    api().TexEnvi(gl::TEXTURE_ENV, gl::SOURCE0_RGB, static_cast<gl::Int>(gl::PREVIOUS));
    api().TexEnvi(gl::TEXTURE_ENV, gl::COMBINE_ALPHA, static_cast<gl::Int>(gl::MODULATE));
    api().TexEnvi(gl::TEXTURE_ENV, gl::SOURCE0_ALPHA, static_cast<gl::Int>(gl::TEXTURE));
    api().TexEnvi(gl::TEXTURE_ENV, gl::SOURCE1_ALPHA, static_cast<gl::Int>(gl::PREVIOUS));
    // The client unit, which receives array pointers, is selected separately from the active unit;
    // both must return to unit 0 before the draw code goes on.
    api().ClientActiveTexture(gl::TEXTURE1);
    api().EnableClientState(gl::TEXTURE_COORD_ARRAY);
    // OpenGL keeps only the pointer, so the caller's array must live until the draw is done and
    // endMaskUnit has switched this array off.
    api().TexCoordPointer(2, gl::FLOAT, 0, maskCoordinates);
    api().ClientActiveTexture(gl::TEXTURE0);
    api().ActiveTexture(gl::TEXTURE0);
    return true;
}

// Call it only after beginMaskUnit returned true, and before the mask coordinates go out of scope.
void KGraphicGL::endMaskUnit(KGraphicGL* mask)
{
    api().ActiveTexture(gl::TEXTURE1);
    api().BindTexture(mask->m_target, 0);
    api().Disable(mask->m_target);
    api().TexEnvi(gl::TEXTURE_ENV, gl::TEXTURE_ENV_MODE, static_cast<gl::Int>(gl::MODULATE));
    api().ClientActiveTexture(gl::TEXTURE1);
    // Left enabled, this array would make the next draw read from the caller's finished stack
    // frame.
    api().DisableClientState(gl::TEXTURE_COORD_ARRAY);
    api().ClientActiveTexture(gl::TEXTURE0);
    api().ActiveTexture(gl::TEXTURE0);
    installStaticArrays();
    glSetColor(1, 1, 1, 1);
}

void KGraphicGL::blitRectWithMask(float sx1, float sy1, float sx2, float sy2, KGraphic* mask, float mx1, float my1,
                                  float mx2, float my2, float dx1, float dy1, float dx2, float dy2, bool flipX,
                                  bool flipY)
{
    // The cast gives null for a null mask or one from another kind of surface, and then nothing is
    // drawn.
    auto* glMask = dynamic_cast<KGraphicGL*>(mask);
    if (m_texture == -1 || !glMask || !ready() || !getGLWindow()->getCapabilities().multitexture)
        return;
    prepareAlphaBlit(1);
    float maskCoordinates[8];
    // The mask needs its own divisors, since those in setVertex belong to the picture on unit 0.
    // For a mask 128 wide, mx2 = 64 becomes 0.5.
    const float mw = glMask->getCoordinateWidth(), mh = glMask->getCoordinateHeight();
    float left = mx1 / mw, right = mx2 / mw, top = my1 / mh, bottom = my2 / mh;
    maskCoordinates[0] = left, maskCoordinates[1] = top;
    maskCoordinates[2] = right, maskCoordinates[3] = top;
    maskCoordinates[4] = left, maskCoordinates[5] = bottom;
    maskCoordinates[6] = right, maskCoordinates[7] = bottom;
    if (!beginMaskUnit(glMask, maskCoordinates))
        return;
    const float h = glDrawingHeight();
    // The flips exchange the picture's corners; the mask stays with the
    // destination.
    float su1 = sx1, su2 = sx2, sv1 = sy1, sv2 = sy2;
    // Unlike texturedRect, this swaps the source: exchanging destination edges would mirror the
    // mask too, as its coordinates are tied to the vertex order.
    if (flipX)
        std::swap(su1, su2);
    if (flipY)
        std::swap(sv1, sv2);
    setVertex(0, dx1, h - dy1, su1, sv1);
    setVertex(1, dx2, h - dy1, su2, sv1);
    setVertex(2, dx1, h - dy2, su1, sv2);
    setVertex(3, dx2, h - dy2, su2, sv2);
    api().DrawArrays(gl::TRIANGLE_STRIP, 0, 4);
    endMaskUnit(glMask);
}

void KGraphicGL::blitPolygonWithMask(KGraphic* mask, const float* sourcePoints, const float* maskPoints,
                                     const float* destPoints, int count)
{
    auto* glMask = dynamic_cast<KGraphicGL*>(mask);
    if (count < 3 || count > kStaticVertices || !sourcePoints || !maskPoints || !destPoints || m_texture == -1 ||
        !glMask || !ready() || !getGLWindow()->getCapabilities().multitexture)
        return;
    prepareAlphaBlit(1);
    // The count test above keeps the loop inside this fixed array. Entry i of the mask, source and
    // destination points describes one and the same vertex.
    float maskCoordinates[kStaticVertices * 2];
    const float mw = glMask->getCoordinateWidth(), mh = glMask->getCoordinateHeight();
    for (int i = 0; i < count; ++i) {
        maskCoordinates[2 * i] = maskPoints[2 * i] / mw;
        maskCoordinates[2 * i + 1] = maskPoints[2 * i + 1] / mh;
    }
    if (!beginMaskUnit(glMask, maskCoordinates))
        return;
    const float h = glDrawingHeight();
    for (int i = 0; i < count; ++i)
        setVertex(i, destPoints[2 * i], h - destPoints[2 * i + 1], sourcePoints[2 * i], sourcePoints[2 * i + 1]);
    api().DrawArrays(gl::TRIANGLE_FAN, 0, count);
    endMaskUnit(glMask);
}
