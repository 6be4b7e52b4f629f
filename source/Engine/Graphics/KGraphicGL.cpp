/*
 * Draws pictures through OpenGL's fixed-function pipeline and lets a picture's texture serve as a
 * drawing target. Pixels come from decoded files, caller memory or the window's drawn area and go
 * through upload, which picks the texture's target, format and size; bindTexture then makes the
 * texture current for the blits. Free functions and surfaces share one State that mirrors what GL
 * was last told, so repeated settings cost no GL call; code that changes GL directly must update
 * that mirror or reset it. Render targets form a small stack in the same State, and begin and end
 * calls must nest.
 */
#include "Engine/Graphics/KGraphicGL.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KBatchGL.h"
#include "Engine/Graphics/KGraphicGL_state.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/KWindowGL.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace gl = platform::gl;
using namespace glrenderer;

namespace {

KObjectList<KGraphicGL> surfaces;

// Neither filter uses mipmaps, which fits upload, as it fills level 0 alone.
gl::Enum filterOf(bool quality)
{
    return quality ? gl::LINEAR : gl::NEAREST;
}

// Unlisted wrap codes fall back to clamping, so a stray value still gives GL a valid mode.
gl::Enum wrapOf(int wrap)
{
    switch (wrap) {
    case KGraphic::kWrapRepeat:
        return gl::REPEAT;
    case KGraphic::kWrapMirror:
        return gl::MIRRORED_REPEAT;
    default:
        return gl::CLAMP_TO_EDGE;
    }
}

// Bytes of DXT data for a picture: whole 4 x 4 blocks, the last row and
// column of blocks covering the sides that are not multiples of 4.
size_t dxtBytes(int width, int height, bool dxt1)
{
    // Adding 3 before dividing rounds up: a 10 x 6 picture has 3 x 2 = 6 blocks, which is 48 bytes
    // as DXT1 and 96 as DXT5.
    const size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
    return blocks * (dxt1 ? 8u : 16u);
}

} // namespace

// ---- renderer-wide state ------------------------------------------------------

namespace glrenderer {

// Built on first use and kept until the program ends, so the vertex array addresses that
// installStaticArrays hands to GL stay valid.
State& state()
{
    static State s;
    return s;
}

const gl::Api& api()
{
    return platform::glApi();
}

// Asks for the window again on each call, because the window or its context may be gone by the
// time a surface is used or destroyed. GL entry points must not be called without a context.
bool ready()
{
    KWindowGL* window = getGLWindow();
    return window && window->hasContext();
}

gl::Enum blendFactor(int code)
{
    static constexpr gl::Enum kFactors[11] = {gl::ZERO,
                                              gl::ONE,
                                              gl::DST_COLOR,
                                              gl::ONE_MINUS_DST_COLOR,
                                              gl::SRC_ALPHA,
                                              gl::ONE_MINUS_SRC_ALPHA,
                                              gl::DST_ALPHA,
                                              gl::ONE_MINUS_DST_ALPHA,
                                              gl::SRC_ALPHA_SATURATE,
                                              gl::SRC_COLOR,
                                              gl::ONE_MINUS_SRC_COLOR};
    // The table's order is the meaning of the blend codes: 4 gives SRC_ALPHA and 5 gives
    // ONE_MINUS_SRC_ALPHA. Codes outside 0 to 10 become ONE rather than reading past the table.
    return code >= 0 && code <= 10 ? kFactors[code] : gl::ONE;
}

// Points GL at the shared position and texture coordinate arrays and marks them as unowned. The
// colour array goes off so that the single colour from glSetColor applies to the whole shape. The
// texture coordinate array is left as it is, since binding and unbinding a texture switch it.
void installStaticArrays()
{
    State& s = state();
    api().EnableClientState(gl::VERTEX_ARRAY);
    api().VertexPointer(2, gl::FLOAT, 0, s.positions);
    api().TexCoordPointer(2, gl::FLOAT, 0, s.texCoords);
    api().DisableClientState(gl::COLOR_ARRAY);
    s.arraysOwner = nullptr;
}

// A non-null owner means that someone else's vertex pointers are installed, so the shared ones
// must go back before a blit; with no owner they are already in place.
void ensureStaticArrays()
{
    if (state().arraysOwner)
        installStaticArrays();
}

// The cached value has three states: 0, 1 and -1 for unknown. As -1 equals neither request, the
// first call after a reset reaches GL whichever way it asks.
void setBlending(bool on)
{
    State& s = state();
    if (s.blending == (on ? 1 : 0))
        return;
    if (on)
        api().Enable(gl::BLEND);
    else
        api().Disable(gl::BLEND);
    s.blending = on ? 1 : 0;
}

} // namespace glrenderer

// Forgets the cached values first and then brings GL to a matching state: no texture, shared
// arrays, white. Blending is not touched in GL, only marked unknown, so the next setBlending sends
// it. Without a context the cache alone is reset.
void resetGLRendererState()
{
    State& s = state();
    s.boundTexture = -1;
    s.boundTarget = 0;
    s.boundWidth = 1;
    s.boundHeight = 1;
    s.sourceBlend = -1;
    s.destBlend = -1;
    s.blending = -1;
    s.colorKnown = false;
    if (!ready())
        return;
    // Both targets go off because boundTarget 0 tells bindTexture that neither is enabled.
    api().Disable(gl::TEXTURE_2D);
    api().Disable(gl::TEXTURE_RECTANGLE);
    api().DisableClientState(gl::TEXTURE_COORD_ARRAY);
    installStaticArrays();
    // This reaches GL only because colorKnown was cleared above; otherwise a cached white would
    // skip the call.
    glSetColor(1, 1, 1, 1);
}

float glDrawingHeight()
{
    KWindowGL* window = getGLWindow();
    return window ? window->getDrawingHeight() : 0.0f;
}

// Leaves texturing and its coordinate array off for untextured drawing. The bound size returns to
// 1 x 1, the same values a reset gives.
void glUnbindTexture()
{
    State& s = state();
    if (s.boundTexture == -1 && s.boundTarget == 0)
        return;
    if (s.boundTarget != 0) {
        api().BindTexture(s.boundTarget, 0);
        api().Disable(s.boundTarget);
    }
    api().DisableClientState(gl::TEXTURE_COORD_ARRAY);
    s.boundTexture = -1;
    s.boundTarget = 0;
    s.boundWidth = 1;
    s.boundHeight = 1;
}

const void* glArraysOwner()
{
    return state().arraysOwner;
}

// Records the owner and nothing more; whoever calls this installs the pointers. ensureStaticArrays
// reads the mark to learn that the shared arrays were replaced.
void setGLArraysOwner(const void* owner)
{
    state().arraysOwner = owner;
}

void glSetColor(float r, float g, float b, float a)
{
    State& s = state();
    if (s.colorKnown && s.color[0] == r && s.color[1] == g && s.color[2] == b && s.color[3] == a)
        return;
    api().Color4f(r, g, b, a);
    s.color[0] = r;
    s.color[1] = g;
    s.color[2] = b;
    s.color[3] = a;
    s.colorKnown = true;
}

void glEnableBlend(int sourceCode, int destCode)
{
    State& s = state();
    setBlending(true);
    // The codes are compared, not the GL factors, and both are sent together because BlendFunc
    // takes the pair. Turning blending off leaves these two alone, so they still hold when it
    // comes on again.
    if (s.sourceBlend != sourceCode || s.destBlend != destCode) {
        api().BlendFunc(blendFactor(sourceCode), blendFactor(destCode));
        s.sourceBlend = sourceCode;
        s.destBlend = destCode;
    }
}

// Runs from the window's frame-end hook. Targets left open are closed before the batches and the
// cache are reset, so the next frame starts from the window's own framebuffer. The loop has a
// fixed limit because endRenderToTarget can return without popping, for example when the context
// is gone.
void endGLRendererFrame()
{
    State& s = state();
    if (s.targets[0]) {
        logMessage("OpenGL: missing endRenderToTarget");
        // Ending the current target begins the one below it again, so end
        // until none is left open.
        for (int guard = 0; guard < kTargetStackSize && s.targets[0]; ++guard)
            s.targets[0]->endRenderToTarget();
    }
    KBatchGL::resetAllForFrame();
    resetGLRendererState();
}

void bindGLRendererToWindow(KWindowGL* window)
{
    if (!window)
        return;
    window->setFrameEndHook([] { endGLRendererFrame(); });
    State& s = state();
    // Targets begun earlier are dropped without being ended, so the stack starts empty for this
    // window. The surfaces themselves are not changed.
    for (auto& target : s.targets)
        target = nullptr;
    resetGLRendererState();
}

// Gives null instead of throwing when there is no memory for the object.
KGraphic* createGraphicGL()
{
    return new (std::nothrow) KGraphicGL();
}

// ---- the surface ----------------------------------------------------------------

KGraphicGL::KGraphicGL()
{
    // A surface without a texture counts as 1 x 1, the size releaseDeviceObjects also returns to.
    m_textureWidth = 1;
    m_textureHeight = 1;
    surfaces.append(this);
}

KGraphicGL::~KGraphicGL()
{
    // Releasing first also takes this surface off the render-target stack while the object is
    // still whole; a pointer left there would outlive it.
    freePicture();
    surfaces.remove(this);
}

bool KGraphicGL::isRectangleTexture() const
{
    return m_target == gl::TEXTURE_RECTANGLE;
}

// Rectangle textures are addressed in texels and plain ones from 0 to 1, so dividing a texel
// position by this value suits both. Texel 64 of a 256 wide texture gives 0.25, and on a rectangle
// texture it stays 64.
float KGraphicGL::getCoordinateWidth()
{
    return m_target == gl::TEXTURE_RECTANGLE ? 1.0f : m_textureWidth;
}

float KGraphicGL::getCoordinateHeight()
{
    return m_target == gl::TEXTURE_RECTANGLE ? 1.0f : m_textureHeight;
}

// Only marks the change; bindTexture sends it, as GL sets filters on the texture that is bound. An
// unchanged value leaves a pending update pending.
void KGraphicGL::setTextureQuality(bool quality)
{
    if (m_textureQuality != quality)
        m_filterDirty = true;
    m_textureQuality = quality;
}

void KGraphicGL::setTextureWrap(int wrap)
{
    const int before = m_wrap;
    storeTextureWrap(wrap);
    // Compares the stored value before and after, not the argument, so the flag follows what
    // storeTextureWrap really kept.
    if (m_wrap != before)
        m_wrapDirty = true;
}

// Uploading an already decoded picture needs no file, so that mode goes straight on with no data.
// In the other modes the file's bytes belong to this method and are freed after decoding, whether
// or not it worked.
bool KGraphicGL::loadPicture(const char* path, int mode)
{
    if (mode == kLoadUploadDecoded)
        return loadPictureFromBuffer(path, nullptr, 0, mode);
    if (mode != kLoadDecodeAndUpload && mode != kLoadDecodeOnly)
        return false;
    char* data = nullptr;
    uint32_t size = 0;
    if (!path || !loadResource(path, &data, &size) || !data)
        return false;
    const bool ok = loadPictureFromBuffer(path, reinterpret_cast<const uint8_t*>(data), size, mode);
    delete[] data;
    return ok;
}

// Loading can be split in two: kLoadDecodeOnly keeps the pixels in m_picture, and a later
// kLoadUploadDecoded sends them to GL. Decoding needs no context here, while uploading does. Once
// upload has run, the decoded pixels are dropped even if it failed.
bool KGraphicGL::loadPictureFromBuffer(const char* name, const uint8_t* data, size_t size, int mode)
{
    // The range test relies on kLoadDecodeAndUpload being the lowest mode and kLoadUploadDecoded
    // the highest.
    if (mode < kLoadDecodeAndUpload || mode > kLoadUploadDecoded)
        return false;
    if (mode != kLoadUploadDecoded) {
        m_picture.freePixels();
        int type = -1;
        if (!decodePicture(name, data, size, type))
            return false;
        m_imageType = type;
        if (mode == kLoadDecodeOnly)
            return true;
    }
    if (!m_picture.pixels)
        return false;
    const bool ok = upload(m_picture.pixels, m_picture.width, m_picture.height);
    m_picture.freePixels();
    return ok;
}

// The pixels stay the caller's and are read during the call. The colour and alpha flags must be
// set before upload, which picks the format from them; with trueColour false the memory is taken
// as DXT blocks, not as words. The image type is -1 because no file was decoded.
bool KGraphicGL::loadPictureFromPixels(const uint32_t* pixels, int width, int height, bool trueColour,
                                       bool hasAlpha)
{
    if (!pixels || !imageSizeAcceptable(width, height))
        return false;
    m_width = static_cast<float>(width);
    m_height = static_cast<float>(height);
    m_trueColour = trueColour;
    m_hasAlpha = hasAlpha;
    m_imageType = -1;
    return upload(pixels, width, height);
}

void KGraphicGL::useTexture(unsigned int target, unsigned int internalFormat, int texWidth, int texHeight)
{
    m_target = target;
    m_internalFormat = internalFormat;
    m_textureWidth = static_cast<float>(texWidth);
    m_textureHeight = static_cast<float>(texHeight);
    // A new texture starts with GL's own parameters, whose default minifying filter on 2D textures
    // expects mipmaps. Marking both dirty makes the bind below send this surface's settings.
    m_filterDirty = m_wrapDirty = true;
    bindTexture();
}

// Works in three steps: choose target, format and size, then keep or replace the GL texture, then
// send the pixels. Failures in the first step return before the old texture is touched; a GL error
// in the last one empties the surface.
bool KGraphicGL::upload(const uint32_t* pixels, int width, int height)
{
    KWindowGL* window = getGLWindow();
    if (!window || !window->hasContext() || !pixels || width <= 0 || height <= 0)
        return false;
    const KWindowGL::Capabilities& caps = window->getCapabilities();
    int texWidth, texHeight;
    gl::Enum target = gl::TEXTURE_2D;
    gl::Enum internalFormat;
    if (!m_trueColour) {
        if (!caps.compressedTextures)
            return false;
        // Block data cannot be padded with blank rows as plain pixels can, so the texture takes
        // the picture's exact size.
        texWidth = width;
        texHeight = height;
        // The picture's kind says which blocks it holds; DDS files name it,
        // other block data goes by its alpha channel.
        const bool dxt1 = m_picture.pixels == pixels && m_picture.kind != 1 ? m_picture.kind == 2 : !m_hasAlpha;
        internalFormat = dxt1 ? gl::COMPRESSED_RGB_S3TC_DXT1 : gl::COMPRESSED_RGBA_S3TC_DXT5;
    } else {
        if (caps.nonSquareTextures) {
            texWidth = powerOfTwoAtLeast(width);
            texHeight = powerOfTwoAtLeast(height);
            // A 100 x 60 picture rounded up to 128 x 64 becomes a rectangle texture; one rounded
            // to 128 x 128 stays a plain one. Without non-square support the longer side sets
            // both, giving 128 x 128 for the first picture too.
            target = texWidth == texHeight ? gl::TEXTURE_2D : gl::TEXTURE_RECTANGLE;
        } else {
            texWidth = texHeight = powerOfTwoAtLeast(std::max(width, height));
        }
        internalFormat = m_hasAlpha ? gl::RGBA : gl::RGB;
    }
    // A limit of 0 or less counts as unknown and skips the test.
    if (caps.maxTextureSize > 0 && (texWidth > caps.maxTextureSize || texHeight > caps.maxTextureSize))
        return false;

    // The storage can be refilled only if size, format and target all match. A surface with a
    // framebuffer is not reused, so its framebuffer is released and it becomes an ordinary
    // picture.
    const bool reuse = m_texture != -1 && m_framebuffer == 0 && m_textureWidth == static_cast<float>(texWidth) &&
                       m_textureHeight == static_cast<float>(texHeight) && m_internalFormat == internalFormat &&
                       m_target == target;
    if (!reuse) {
        // Must come before the new name is stored, because it deletes the texture in m_texture and
        // clears the fields.
        releaseDeviceObjects();
        gl::Uint name = 0;
        api().GenTextures(1, &name);
        m_texture = static_cast<int>(name);
    }
    useTexture(target, internalFormat, texWidth, texHeight);
    api().PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    if (!m_trueColour) {
        // Whole blocks only: the data holds ceil(w/4) x ceil(h/4) of them.
        const bool dxt1 = internalFormat == gl::COMPRESSED_RGB_S3TC_DXT1;
        const size_t bytes = dxtBytes(width, height, dxt1);
        api().CompressedTexImage2D(target, 0, internalFormat, texWidth, texHeight, 0, static_cast<gl::Sizei>(bytes),
                                   pixels);
    } else {
        // The picture in the texture's top-left corner, the rest zero.
        std::vector<uint32_t> buffer(size_t(texWidth) * size_t(texHeight), 0u);
        // Source rows are width words apart and texture rows texWidth words: with 100 and 128, row
        // 2 is copied from word 200 to word 256.
        for (int row = 0; row < height; ++row)
            std::memcpy(buffer.data() + size_t(row) * size_t(texWidth), pixels + size_t(row) * size_t(width),
                        size_t(width) * sizeof(uint32_t));
        if (reuse)
            api().TexSubImage2D(target, 0, 0, 0, texWidth, texHeight, gl::BGRA, gl::UNSIGNED_INT_8_8_8_8_REV,
                                buffer.data());
        else
            api().TexImage2D(target, 0, static_cast<gl::Int>(internalFormat), texWidth, texHeight, 0, gl::BGRA,
                             gl::UNSIGNED_INT_8_8_8_8_REV, buffer.data());
    }
    if (api().GetError() != 0) {
        freePicture();
        return false;
    }
    return true;
}

// Makes this surface's texture current and sends its pending parameters. With no texture it
// unbinds whatever was bound and returns false, which the blits take as nothing to draw.
bool KGraphicGL::bindTexture()
{
    State& s = state();
    if (m_texture == -1) {
        glUnbindTexture();
        return false;
    }
    if (s.boundTexture != m_texture || s.boundTarget != m_target) {
        // Only one target may stay enabled: with both on, fixed-function GL samples the rectangle
        // texture and ignores the plain one.
        if (s.boundTarget != m_target) {
            if (s.boundTarget != 0)
                api().Disable(s.boundTarget);
            api().Enable(m_target);
            api().Disable(m_target == gl::TEXTURE_2D ? gl::TEXTURE_RECTANGLE : gl::TEXTURE_2D);
        }
        // The coordinate array is off whenever no texture is bound, so it needs switching on only
        // when coming from that state, not between two textures.
        if (s.boundTexture == -1)
            api().EnableClientState(gl::TEXTURE_COORD_ARRAY);
        api().BindTexture(m_target, static_cast<gl::Uint>(m_texture));
        s.boundTexture = m_texture;
        s.boundTarget = m_target;
    }
    s.boundWidth = getCoordinateWidth();
    s.boundHeight = getCoordinateHeight();
    // Filter and wrap belong to the texture object in GL, so they are sent once after a change and
    // survive other textures being bound in between.
    if (m_filterDirty) {
        api().TexParameteri(m_target, gl::TEXTURE_MIN_FILTER, static_cast<gl::Int>(filterOf(m_textureQuality)));
        api().TexParameteri(m_target, gl::TEXTURE_MAG_FILTER, static_cast<gl::Int>(filterOf(m_textureQuality)));
        m_filterDirty = false;
    }
    if (m_wrapDirty) {
        // Rectangle textures only clamp.
        const gl::Enum wrap = m_target == gl::TEXTURE_RECTANGLE ? gl::CLAMP_TO_EDGE : wrapOf(m_wrap);
        api().TexParameteri(m_target, gl::TEXTURE_WRAP_S, static_cast<gl::Int>(wrap));
        api().TexParameteri(m_target, gl::TEXTURE_WRAP_T, static_cast<gl::Int>(wrap));
        m_wrapDirty = false;
    }
    return true;
}

// Sets up GL for a blended blit but draws nothing itself. Without a context or a texture it
// returns early and does not tell the caller.
void KGraphicGL::prepareAlphaBlit(float alpha)
{
    if (!ready())
        return;
    ensureStaticArrays();
    if (!bindTexture())
        return;
    glEnableBlend(m_sourceBlend, m_destBlend);
    const float* c = m_blitColor;
    // A tinted surface multiplies the two alphas, so 0.5 and 0.5 give 0.25. An untinted one uses
    // alpha alone, capped at 1.
    if (c[0] != 1 || c[1] != 1 || c[2] != 1 || c[3] != 1)
        glSetColor(c[0], c[1], c[2], c[3] * alpha);
    else
        glSetColor(1, 1, 1, alpha < 1 ? alpha : 1);
}

void KGraphicGL::prepareOpaqueBlit()
{
    if (!ready())
        return;
    ensureStaticArrays();
    if (!bindTexture())
        return;
    // With blending off the colour's alpha does not mix the picture with what lies below; the
    // colour still tints it.
    setBlending(false);
    glSetColor(m_blitColor[0], m_blitColor[1], m_blitColor[2], m_blitColor[3]);
}

void KGraphicGL::freePicture()
{
    releaseDeviceObjects();
    m_picture.freePixels();
}

// Safe to repeat, since fields already cleared are skipped. An open target has to be ended before
// m_renderTarget and m_framebuffer are cleared, because endRenderToTarget does nothing on a
// surface that is no longer a target.
void KGraphicGL::releaseDeviceObjects()
{
    if (ready()) {
        State& s = state();
        // A target that is being drawn is ended first; one further down
        // the stack is forgotten.
        if (m_framebuffer != 0 && s.targets[0] == this)
            endRenderToTarget();
        for (auto& target : s.targets) {
            if (target == this)
                target = nullptr;
        }
        if (m_framebuffer != 0) {
            api().DeleteFramebuffers(1, &m_framebuffer);
            m_framebuffer = 0;
        }
        if (m_depthBuffer != 0) {
            api().DeleteRenderbuffers(1, &m_depthBuffer);
            m_depthBuffer = 0;
        }
        if (m_texture != -1) {
            // GL may give a deleted name out again. If the cache still held it, bindTexture would
            // take the new texture for the bound one and skip the bind.
            if (s.boundTexture == m_texture)
                glUnbindTexture();
            const auto name = static_cast<gl::Uint>(m_texture);
            api().DeleteTextures(1, &name);
        }
    }
    // Done without a context as well: the names can no longer be deleted then, and must not be
    // used again.
    m_texture = -1;
    m_framebuffer = 0;
    m_depthBuffer = 0;
    m_target = 0;
    m_internalFormat = 0;
    m_textureWidth = 1;
    m_textureHeight = 1;
    m_renderTarget = false;
}

// ---- render targets -----------------------------------------------------------

bool KGraphicGL::makeRenderTarget(int width, int height, bool trueColour, bool hasAlpha, bool depth)
{
    KWindowGL* window = getGLWindow();
    if (!window || !window->hasContext() || !window->getCapabilities().renderTargets)
        return false;
    if (width <= 0 || height <= 0)
        return false;
    // The old contents go before the size check, so a refusal from here on leaves the surface
    // empty.
    freePicture();
    const KWindowGL::Capabilities& caps = window->getCapabilities();
    int texWidth, texHeight;
    gl::Enum target = gl::TEXTURE_2D;
    if (caps.nonSquareTextures) {
        // Each side is at least 64, so a 20 x 100 target gets a 64 x 128 texture.
        texWidth = std::max(powerOfTwoAtLeast(width), 64);
        texHeight = std::max(powerOfTwoAtLeast(height), 64);
        target = texWidth == texHeight ? gl::TEXTURE_2D : gl::TEXTURE_RECTANGLE;
    } else {
        texWidth = texHeight = powerOfTwoAtLeast(std::max({width, height, 64}));
    }
    if (caps.maxTextureSize > 0 && (texWidth > caps.maxTextureSize || texHeight > caps.maxTextureSize))
        return false;
    m_trueColour = trueColour;
    m_hasAlpha = hasAlpha;
    m_imageType = -1;
    const gl::Enum internalFormat = hasAlpha ? gl::RGBA8 : gl::RGB8;

    gl::Uint name = 0;
    api().GenTextures(1, &name);
    m_texture = static_cast<int>(name);
    useTexture(target, internalFormat, texWidth, texHeight);
    // Null data reserves storage with undefined contents, which is why m_clearOnBegin is set
    // below.
    api().TexImage2D(target, 0, static_cast<gl::Int>(internalFormat), texWidth, texHeight, 0, gl::BGRA,
                     gl::UNSIGNED_INT_8_8_8_8_REV, nullptr);

    // Drawing into the texture: a framebuffer object with the texture as its
    // colour buffer (and a depth and stencil buffer when asked for).
    api().GenFramebuffers(1, &m_framebuffer);
    api().BindFramebuffer(gl::FRAMEBUFFER, m_framebuffer);
    api().FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, target, name, 0);
    if (depth) {
        api().GenRenderbuffers(1, &m_depthBuffer);
        api().BindRenderbuffer(gl::RENDERBUFFER, m_depthBuffer);
        api().RenderbufferStorage(gl::RENDERBUFFER, gl::DEPTH24_STENCIL8, texWidth, texHeight);
        // A single buffer holds depth and stencil together and is attached as both.
        api().FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::DEPTH_STENCIL_ATTACHMENT, gl::RENDERBUFFER, m_depthBuffer);
        api().BindRenderbuffer(gl::RENDERBUFFER, 0);
    }
    const gl::Enum status = api().CheckFramebufferStatus(gl::FRAMEBUFFER);
    // Back to where drawing went before.
    State& s = state();
    // Creating a target while another is being drawn must not redirect that drawing, so the
    // binding returns to the top of the stack, or to the window's framebuffer 0.
    api().BindFramebuffer(gl::FRAMEBUFFER, s.targets[0] ? s.targets[0]->m_framebuffer : 0);
    if (status != gl::FRAMEBUFFER_COMPLETE) {
        logMessage("OpenGL: glCheckFramebufferStatus returned 0x%X for a render target, size %dx%d, ERROR", status,
                   texWidth, texHeight);
        // Deletes the texture, framebuffer and depth buffer made above.
        freePicture();
        return false;
    }
    // The requested size is kept apart from the texture's, which may be larger after rounding.
    m_width = static_cast<float>(width);
    m_height = static_cast<float>(height);
    m_renderTarget = true;
    m_clearOnBegin = true;
    return true;
}

// Pushes this surface onto the stack and directs drawing to its framebuffer. The window is told
// the texture's full size, not the picture's.
void KGraphicGL::beginRenderToTarget()
{
    KWindowGL* window = getGLWindow();
    if (!m_renderTarget || m_framebuffer == 0 || !window || !window->hasContext())
        return;
    State& s = state();
    // The stack keeps four targets; a fifth begin forgets the outermost.
    for (int i = kTargetStackSize - 1; i > 0; --i)
        s.targets[i] = s.targets[i - 1];
    s.targets[0] = this;
    api().Flush();
    api().BindFramebuffer(gl::FRAMEBUFFER, m_framebuffer);
    window->setRenderingToTarget(true, static_cast<int>(m_textureWidth), static_cast<int>(m_textureHeight));
    if (m_clearOnBegin) {
        // Targets start transparent black, whatever the window's clear colour.
        api().ClearColor(0, 0, 0, 0);
        api().ClearDepth(1.0);
        api().ClearStencil(0);
        api().Clear(gl::COLOR_BUFFER_BIT | gl::DEPTH_BUFFER_BIT | gl::STENCIL_BUFFER_BIT);
    }
    // Only the first begin after makeRenderTarget clears. Later ones add to the existing picture,
    // which endRenderToTarget relies on when it resumes an enclosing target.
    m_clearOnBegin = false;
    resetGLRendererState();
}

// Pops the top of the stack without comparing it with this surface, so it must be called on the
// target begun last.
void KGraphicGL::endRenderToTarget()
{
    KWindowGL* window = getGLWindow();
    if (!m_renderTarget || !window || !window->hasContext())
        return;
    State& s = state();
    api().Flush();
    api().BindFramebuffer(gl::FRAMEBUFFER, 0);
    window->setRenderingToTarget(false, 0, 0);
    resetGLRendererState();
    for (int i = 0; i < kTargetStackSize - 1; ++i)
        s.targets[i] = s.targets[i + 1];
    s.targets[kTargetStackSize - 1] = nullptr;
    if (KGraphicGL* enclosing = s.targets[0]) {
        // The enclosing target is popped too, because its begin call pushes it again; otherwise it
        // would be listed twice. Ending A on the stack A, B, C leaves B, C, then C, and beginning
        // B restores B, C.
        for (int i = 0; i < kTargetStackSize - 1; ++i)
            s.targets[i] = s.targets[i + 1];
        s.targets[kTargetStackSize - 1] = nullptr;
        enclosing->beginRenderToTarget();
    }
}

// Returns a new array that the caller must free with delete[], or null on failure. It covers the
// whole texture, so a 100 x 60 picture in a 128 x 64 texture gives 8192 words with rows 128 words
// apart.
uint32_t* KGraphicGL::readPixels()
{
    if (!ready() || m_texture == -1 || (m_target != gl::TEXTURE_2D && m_target != gl::TEXTURE_RECTANGLE))
        return nullptr;
    const size_t count = size_t(m_textureWidth) * size_t(m_textureHeight);
    auto* pixels = new (std::nothrow) uint32_t[count];
    if (!pixels)
        return nullptr;
    api().Flush();
    // GetTexImage reads from the bound texture, so this surface has to be current first.
    bindTexture();
    api().PixelStorei(gl::PACK_ALIGNMENT, 1);
    // Words in the order of the pictures (ARGB), not three bytes a pixel in
    // a word array.
    api().GetTexImage(m_target, 0, gl::BGRA, gl::UNSIGNED_INT_8_8_8_8_REV, pixels);
    // Surfaces without alpha come back fully opaque: 0x00123456 would become 0xFF123456.
    if (!m_hasAlpha) {
        for (size_t i = 0; i < count; ++i)
            pixels[i] |= 0xFF000000u;
    }
    return pixels;
}

// Copies the window's drawn area into this surface, passing each pixel through the filter if there
// is one. The old picture is released first, so a failed read leaves the surface empty.
bool KGraphicGL::grabBackBuffer(KGraphicPixelFilter filter)
{
    KWindowGL* window = getGLWindow();
    if (!window || !window->hasContext())
        return false;
    freePicture();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!window->readDrawnArea(pixels, width, height))
        return false;
    if (filter) {
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                uint32_t& p = pixels[size_t(row) * size_t(width) + size_t(column)];
                // Blue is the lowest byte: 0xFF102030 splits into blue 0x30, green 0x20 and red
                // 0x10. The word is rebuilt from these three variables after the filter call, with
                // alpha set to 255.
                auto blue = static_cast<unsigned char>(p);
                auto green = static_cast<unsigned char>(p >> 8);
                auto red = static_cast<unsigned char>(p >> 16);
                filter(column, row, blue, green, red);
                p = 0xFF000000u | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
            }
        }
    }
    // m_picture takes over a block made with new[], which a vector cannot give up, hence the copy.
    auto* block = new (std::nothrow) uint32_t[pixels.size()];
    if (!block)
        return false;
    std::copy(pixels.begin(), pixels.end(), block);
    m_picture.adoptPixels(block, width, height, false, true);
    // A scaled window gives the picture back at the game size.
    m_picture.rescale(window->getGameWidth(), window->getGameHeight());
    // upload reads these two flags to choose an opaque true-colour format, and the size is taken
    // from m_picture because rescaling may have changed it.
    m_trueColour = true;
    m_hasAlpha = false;
    m_width = static_cast<float>(m_picture.width);
    m_height = static_cast<float>(m_picture.height);
    const bool ok = upload(m_picture.pixels, m_picture.width, m_picture.height);
    m_picture.freePixels();
    return ok;
}
