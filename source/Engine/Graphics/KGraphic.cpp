/*
 * Holds the device-independent half of a drawing surface: blend, wrap and tint settings are
 * checked here before they are stored, and decoding a picture fills in its size and kind. The
 * store methods are meant to be called from a backend's own setters, so a bad value is dropped or
 * replaced before it is recorded. Triangle lists break down into single polygon blits unless a
 * backend overrides that. The factory functions turn a renderer kind into a new surface.
 */
#include "Engine/Graphics/KGraphic.h"

#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/Image/KImageHandlerFactory.h"

#include <algorithm>
#include <cmath>
#include <new>

int rendererKind = -1;
int windowRendererKind = -1;

bool KGraphic::alphaModeFactors(int mode, int& sourceFactor, int& destFactor)
{
    switch (mode) {
    case kAlphaAdditive:
    case kAlphaAdditiveToo:
        sourceFactor = kBlendSrcAlpha;
        destFactor = kBlendOne;
        return true;
    case kAlphaNormal:
        sourceFactor = kBlendSrcAlpha;
        destFactor = kBlendInvSrcAlpha;
        return true;
    case kAlphaPremultiplied:
        sourceFactor = kBlendOne;
        destFactor = kBlendInvSrcAlpha;
        return true;
    case kAlphaErase:
        sourceFactor = kBlendZero;
        destFactor = kBlendInvSrcAlpha;
        return true;
    case kAlphaMultiply:
        sourceFactor = kBlendZero;
        destFactor = kBlendSrcColor;
        return true;
    default:
        return false;
    }
}

int KGraphic::drawTriangles(const float* points, int vertexCount)
{
    int draws = 0;
    // A trailing one or two vertices are ignored: with 7 vertices, i takes 0 and 3, which gives
    // two draws.
    for (int i = 0; i + 2 < vertexCount; i += 3) {
        float source[6], destination[6];
        for (int k = 0; k < 3; ++k) {
            const float* p = points + 4 * (i + k);
            destination[2 * k] = p[0];
            destination[2 * k + 1] = p[1];
            source[2 * k] = p[2];
            source[2 * k + 1] = p[3];
        }
        blitAlphaPolygon(source, destination, 3);
        ++draws;
    }
    return draws;
}

int KGraphic::powerOfTwoAtLeast(int length)
{
    int side = 1;
    // 300 gives 512, and 256 stays 256. The cap stops the shift before it would overflow int, so a
    // length above 1 << 30 still gets 1 << 30.
    while (side < length && side < (1 << 30))
        side <<= 1;
    return side;
}

void KGraphic::storeAlphaMode(int mode)
{
    int source = 0, dest = 0;
    // An unknown mode fails here before either member is touched, so the previous pair stays
    // intact.
    if (alphaModeFactors(mode, source, dest)) {
        m_sourceBlend = source;
        m_destBlend = dest;
    }
}

void KGraphic::storeBlendingFactors(int sourceFactor, int destFactor)
{
    m_sourceBlend = sourceFactorFromCode(sourceFactor);
    m_destBlend = destFactorFromCode(destFactor);
}

void KGraphic::storeTextureWrap(int wrap)
{
    if (wrap >= kWrapClamp && wrap <= kWrapMirror)
        m_wrap = wrap;
}

void KGraphic::storeBlitColor(float r, float g, float b, float a)
{
    // NaN becomes 0: a tint that is not a number must not reach the device.
    auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    m_blitColor[0] = clamp01(r);
    m_blitColor[1] = clamp01(g);
    m_blitColor[2] = clamp01(b);
    m_blitColor[3] = clamp01(a);
}

KGraphic* createGraphic()
{
    return createGraphic(rendererKind);
}

KGraphic* createGraphic(int kind)
{
    switch (kind) {
    case 0:
    case 3:
        // With nothrow, a failed allocation gives nullptr, the same answer as an unknown kind.
        return new (std::nothrow) KGraphicD3D9();
    case 1:
        return createGraphicGL();
    default:
        return nullptr;
    }
}

// Stands in until the OpenGL renderer is linked in; its own definition
// replaces this one.
__attribute__((weak)) KGraphic* createGraphicGL()
{
    return nullptr;
}

bool KGraphic::decodePicture(const char* name, const uint8_t* data, size_t size, int& type)
{
    type = getImageTypeFromSuffix(name ? name : "");
    if (!data || !m_picture.decode(type, data, size, name))
        return false;
    // Reached only after a successful decode; a failed one leaves the old size and kind in place.
    m_width = static_cast<float>(m_picture.width);
    m_height = static_cast<float>(m_picture.height);
    m_trueColour = m_picture.trueColour;
    m_hasAlpha = m_picture.hasAlpha;
    return true;
}
