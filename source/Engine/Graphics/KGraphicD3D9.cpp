// Direct3D 9 surfaces: loading and uploading pictures, render targets and
// their stack, reading pixels back, device loss, and the window link.

#include "Engine/Graphics/KGraphicD3D9.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KBatchD3D9.h"
#include "Engine/Graphics/KGraphicD3D9_state.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KLog.h"
#include "Platform/D3D9/D3D9Math.h"
#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform;

namespace d3d9renderer {

// The one record of window, device, cached device settings and target stack that the surfaces and
// the window link share. It is built on first use, so the order in which source files initialise
// does not matter.
RendererState& state()
{
    static RendererState s;
    return s;
}

// Forgets what the device is believed to hold, without calling the device. The -1 values match no
// real setting, and textureKnown = false keeps the null boundTexture from being read as "no
// texture is bound".
void emptyCaches()
{
    RendererState& st = state();
    st.boundTexture = nullptr;
    st.textureKnown = false;
    st.boundWidth = 1;
    st.boundHeight = 1;
    st.filter = -1;
    st.address = -1;
    st.sourceBlend = -1;
    st.destBlend = -1;
    st.blending = -1;
}

// Puts the device into a known state and records exactly that state. Callers run it after
// emptyCaches, because the reverse order would throw away what is recorded here. Without a device
// it changes nothing.
void resetDeviceState()
{
    RendererState& st = state();
    if (!st.device)
        return;
    st.device->setTexture(0, nullptr);
    st.boundTexture = nullptr;
    st.textureKnown = true;
    st.boundWidth = 1;
    st.boundHeight = 1;
    st.device->setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
    st.blending = 0;
    st.device->setTransform(D3D9TransformKind::World, matrixIdentity());
    st.worldChanged = false;
}

void takeWindowOffsets()
{
    RendererState& st = state();
    // With no window the values become the neutral ones, no offset and scale 1, so nothing of a
    // previous window lingers.
    if (!st.window) {
        st.offsetX = st.offsetY = 0;
        st.scale = 1;
        st.borders = false;
        return;
    }
    st.offsetX = static_cast<float>(st.window->getDrawnOffsetX());
    st.offsetY = static_cast<float>(st.window->getDrawnOffsetY());
    st.scale = st.window->getScale();
    st.borders = st.window->areBordersDrawn();
}

void forgetTarget(KGraphicD3D9* surface)
{
    auto& stack = state().stack;
    // std::remove closes the gaps and keeps the order, and the freed tail is then filled with
    // nullptr: {A, B, A, null} without A becomes {B, null, null, null}. A surface can be on the
    // stack more than once, so one search would not do.
    auto end = std::remove(stack.begin(), stack.end(), surface);
    std::fill(end, stack.end(), nullptr);
}

uint32_t colorWord(float r, float g, float b, float a)
{
    // Truncation toward zero, then the low 8 bits, as the device's colour
    // macro does; values that are not numbers or far out of range give 0.
    auto channel = [](float c) -> uint32_t {
        const float v = c * 255.0f;
        // Written as a negated range test so that NaN, which fails both comparisons, also lands
        // here; converting such a value to int32_t would be undefined.
        if (!(v > -2147483648.0f && v < 2147483648.0f))
            return 0;
        // Half intensity is 127.5 and becomes 127. Values above 1 wrap instead of saturating: 1.5
        // gives 382, which is 0x17E, and so 0x7E.
        return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu;
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace d3d9renderer

using namespace d3d9renderer;

namespace {

constexpr size_t kMaxFileName = 259;

// Format index of the window's support flags (X8R8G8B8, A8R8G8B8, DXT1,
// DXT5) and the device format, by trueColour and hasAlpha.
int formatIndex(bool trueColour, bool hasAlpha)
{
    if (trueColour)
        return hasAlpha ? 1 : 0;
    return hasAlpha ? 3 : 2;
}

D3D9Format formatOfIndex(int index)
{
    // The order must match formatIndex, whose results are 0 to 3, and also the index order of the
    // window's support queries.
    static const D3D9Format formats[4] = {D3D9Format::X8R8G8B8, D3D9Format::A8R8G8B8, D3D9Format::Dxt1,
                                          D3D9Format::Dxt5};
    return formats[index];
}

// Words a pixel block of width x height takes: 32-bit pixels, or DXT blocks
// (8 or 16 bytes per 4 x 4 block) for a compressed picture.
size_t pictureWords(int width, int height, bool trueColour, bool hasAlpha)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (trueColour)
        return pixels;
    const size_t blocks = static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4);
    // Small or narrow pictures need more than one word per pixel: 5 x 1 with alpha takes two
    // blocks of 16 bytes, 8 words against 5 pixels. Larger ones need fewer, and then the pixel
    // count wins because the caller's words are copied by that count.
    return std::max(pixels, blocks * (hasAlpha ? 16 : 8) / 4);
}

} // namespace

KObjectList<KGraphicD3D9>& KGraphicD3D9::surfaces()
{
    static KObjectList<KGraphicD3D9> list;
    return list;
}

KGraphicD3D9::KGraphicD3D9()
{
    // Registration lets device loss, restoring and the out-of-memory flush reach the surface; the
    // destructor takes it off the list again.
    surfaces().append(this);
}

KGraphicD3D9::~KGraphicD3D9()
{
    freePicture();
    delete[] m_keptPixels;
    m_keptPixels = nullptr;
    // A target still on the stack would be ended or begun again later.
    forgetTarget(this);
    surfaces().remove(this);
}

// ---- renderer-wide state read by the batches ----

KWindowD3D9* KGraphicD3D9::boundWindow()
{
    return state().window;
}

D3D9Device* KGraphicD3D9::boundDevice()
{
    return state().device;
}

bool KGraphicD3D9::worldMatrixChanged()
{
    return state().worldChanged;
}

// The flag is cleared even without a device, since there is then no matrix left to put back.
void KGraphicD3D9::resetWorldMatrix()
{
    RendererState& st = state();
    if (st.device)
        st.device->setTransform(D3D9TransformKind::World, matrixIdentity());
    st.worldChanged = false;
}

float KGraphicD3D9::drawingOffsetX()
{
    return state().offsetX;
}

float KGraphicD3D9::drawingOffsetY()
{
    return state().offsetY;
}

float KGraphicD3D9::drawingScale()
{
    return state().scale;
}

bool KGraphicD3D9::drawingBorders()
{
    return state().borders;
}

bool KGraphicD3D9::deviceUsable()
{
    const RendererState& st = state();
    // The pointers are tested first because the later calls go through them. The cooperative level
    // is what Direct3D 9 reports for a lost device, so this can turn false between two frames.
    return st.device && st.window && !st.window->isResetting() && st.device->testCooperativeLevel() == kD3D9Ok;
}

// ---- loading ----

bool KGraphicD3D9::loadPicture(const char* path, int mode)
{
    // Uploading reads no file, so the path may be null here; the null data is never looked at in
    // this mode.
    if (mode == kLoadUploadDecoded)
        return loadPictureFromBuffer(path, nullptr, 0, kLoadUploadDecoded);
    if ((mode != kLoadDecodeAndUpload && mode != kLoadDecodeOnly) || !path)
        return false;
    char* data = nullptr;
    uint32_t size = 0;
    if (!loadResource(path, &data, &size))
        return false;
    // Copied before the load, which clears m_fileName: a path that points into that string would
    // otherwise be gone by the time it is stored.
    const std::string name(path, std::min(std::strlen(path), kMaxFileName));
    const bool ok = loadPictureFromBuffer(path, reinterpret_cast<const uint8_t*>(data), size, mode);
    // Stored after the call because loadPictureFromBuffer clears it. It is stored even when
    // decoding or uploading failed, so restoreSurface can try the file again.
    m_fileName = name;
    delete[] data;
    return ok;
}

bool KGraphicD3D9::loadPictureFromBuffer(const char* name, const uint8_t* data, size_t size, int mode)
{
    if (mode == kLoadDecodeAndUpload || mode == kLoadDecodeOnly) {
        // The old picture goes before the new bytes are decoded, so a failed decode leaves the
        // surface empty and not showing the previous picture. Mode 2 skips this, as it would free
        // the pixels it is about to upload.
        freePicture();
        // A picture given as a buffer is not the file loaded before; restoring
        // must not bring that file back in its place.
        m_fileName.clear();
        int type = -1;
        if (!decodePicture(name, data, size, type))
            return false;
        if (mode == kLoadDecodeOnly)
            return true;
    } else if (mode != kLoadUploadDecoded) {
        return false;
    }
    // An upload with no earlier decode, or a second upload after one decode, ends here.
    if (!m_picture.pixels)
        return false;
    const bool ok = uploadPixels(m_picture.pixels, m_picture.width, m_picture.height);
    // Freed whether or not the upload worked, so a failed mode 2 load has to start again from
    // decoding.
    m_picture.freePixels();
    return ok;
}

bool KGraphicD3D9::loadPictureFromPixels(const uint32_t* pixels, int width, int height, bool trueColour,
                                         bool hasAlpha)
{
    if (!pixels || !imageSizeAcceptable(width, height))
        return false;
    // The copy is sized for what the upload reads: for a compressed picture
    // that is whole 4 x 4 blocks, which can exceed width x height words.
    const size_t words = pictureWords(width, height, trueColour, hasAlpha);
    // An existing copy is reused when it holds the same number of words, even if its sides differ.
    if (!m_keptPixels || pictureWords(m_keptWidth, m_keptHeight, trueColour, hasAlpha) != words) {
        delete[] m_keptPixels;
        m_keptPixels = new uint32_t[words];
    }
    const size_t given = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Reads width x height words from the caller whatever the format, so a compressed picture must
    // be handed over in an array of at least that size.
    std::memcpy(m_keptPixels, pixels, given * 4);
    // Clears the words beyond the caller's data, so that whole blocks read past them are defined.
    std::fill(m_keptPixels + given, m_keptPixels + words, 0u);
    m_keptWidth = width;
    m_keptHeight = height;
    // With no file name, createTexture's flush passes over this picture, which is needed because
    // it could not be loaded again from a file.
    m_fileName.clear();
    m_width = static_cast<float>(width);
    m_height = static_cast<float>(height);
    m_trueColour = trueColour;
    m_hasAlpha = hasAlpha;
    const bool ok = uploadPixels(m_keptPixels, width, height);
    // The copy lives only for the upload. Afterwards restoreSurface has no source for this
    // picture, and the managed texture itself has to carry it through a device reset.
    delete[] m_keptPixels;
    m_keptPixels = nullptr;
    m_keptWidth = m_keptHeight = 0;
    return ok;
}

// The target surface is level 0 of the texture, so both references must go before the memory can
// be released. Format -1 matches no device format.
void KGraphicD3D9::releaseTexture()
{
    m_targetSurface.reset();
    m_texture.reset();
    m_format = -1;
}

void KGraphicD3D9::freePicture()
{
    releaseTexture();
    m_picture.freePixels();
    // The surface stays a render target without a texture: restoreSurface can rebuild it, and
    // isRenderTargetLost reports that its contents are gone.
    if (m_renderTarget)
        m_lost = true;
}

// Relies on m_trueColour and m_hasAlpha already describing the new pixels, because both the
// texture size and the format follow from them; the callers set them first.
bool KGraphicD3D9::uploadPixels(const uint32_t* pixels, int width, int height)
{
    RendererState& st = state();
    if (!st.device || !st.window || !pixels || width <= 0 || height <= 0)
        return false;
    int textureWidth = width, textureHeight = height;
    // A 300 x 200 picture gets a 512 x 256 texture, or 512 x 512 where only square ones are
    // supported. Compressed pictures keep their own size.
    if (m_trueColour) {
        if (st.window->supportsNonSquareTextures()) {
            textureWidth = powerOfTwoAtLeast(width);
            textureHeight = powerOfTwoAtLeast(height);
        } else {
            textureWidth = textureHeight = powerOfTwoAtLeast(std::max(width, height));
        }
    }
    releaseTexture();
    if (!createTexture(textureWidth, textureHeight, false))
        return false;
    m_textureWidth = static_cast<float>(textureWidth);
    m_textureHeight = static_cast<float>(textureHeight);
    // The pixels are copied unscaled into the top-left corner; texture beyond the picture is not
    // written. The picture size and the texture size are therefore kept separately.
    preparePixels(pixels, width, height, width, height);
    return true;
}

// Creates m_texture in the format chosen by the surface's flags. Ordinary pictures go to the
// managed pool, which Direct3D 9 restores by itself after a reset. Render targets must be in the
// default pool, which can run out of video memory and must be emptied before a reset; hence the
// flushing below and the separate release and restore of targets.
bool KGraphicD3D9::createTexture(int width, int height, bool renderTarget)
{
    RendererState& st = state();
    if (!st.device || !st.window)
        return false;
    const int index = formatIndex(m_trueColour, m_hasAlpha);
    const bool accepted =
        renderTarget ? st.window->getRenderTargetFormatOk(index) : st.window->getTextureFormatOk(index);
    if (!accepted) {
        logMessage("D3D9: cannot determine format for %s, %s alpha channel, %s quality",
                   renderTarget ? "render target" : "image", m_hasAlpha ? "with" : "without",
                   m_trueColour ? "high" : "low");
        return false;
    }
    const D3D9Format format = formatOfIndex(index);
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (!renderTarget) {
        // A texture of the same format and size is kept and simply overwritten.
        if (m_texture && m_format == static_cast<int>(format)) {
            D3D9SurfaceDesc desc{};
            if (!d3d9Failed(m_texture->getLevelDesc(0, desc)) && desc.width == w && desc.height == h)
                return true;
        }
        releaseTexture();
        if (d3d9Failed(st.device->createTexture(w, h, 1, 0, format, D3D9Pool::Managed, m_texture)))
            return false;
        m_format = static_cast<int>(format);
        return true;
    }

    releaseTexture();
    auto create = [&] {
        return st.device->createTexture(w, h, 1, kD3D9UsageRenderTarget, format, D3D9Pool::Default, m_texture);
    };
    D3D9Result r = create();
    if (!d3d9Failed(r)) {
        m_format = static_cast<int>(format);
        return true;
    }
    const int formatCode = static_cast<int>(format);
    // Only a shortage of video memory can be cured by freeing pictures; other errors are final.
    if (r != kD3D9OutOfVideoMemory) {
        logMessage("D3D9: CreateSurface returned 0x%08X for a render target, size %dx%d, pixel format %d, ERROR", r,
                   width, height, formatCode);
        return false;
    }
    logMessage("D3D9: out of VRAM for render target, size %dx%d, pixel format %d, flushing", width, height,
               formatCode);
    // Free pictures that can be loaded again from their files, one at a
    // time, until the target fits; then bring them all back.
    int flushed = 0, visited = 0;
    for (KGraphicD3D9* s = surfaces().head(); s; s = KObjectList<KGraphicD3D9>::next(s)) {
        ++visited;
        // Targets and pictures without a file are left alone, since freeing them would lose
        // contents that nothing here can load again.
        if (s == this || s->m_renderTarget || s->m_fileName.empty())
            continue;
        // Frees the texture but leaves the surface on the list, so stepping to the next one still
        // works.
        s->freePicture();
        ++flushed;
        r = create();
        // Stops on success and equally on a different error, which r carries to the check after
        // the restore loop.
        if (r != kD3D9OutOfVideoMemory)
            break;
    }
    int walked = 0;
    // Walks the same leading part of the list again with the same skip test: if the third surface
    // visited made enough room, exactly the first three are considered. Restoring appends nothing
    // to the list, so the count stays valid. No render target is restored here, so this flush
    // cannot start another.
    for (KGraphicD3D9* s = surfaces().head(); s && walked < visited;
         s = KObjectList<KGraphicD3D9>::next(s), ++walked) {
        if (s == this || s->m_renderTarget || s->m_fileName.empty())
            continue;
        s->restoreSurface();
    }
    // If nothing could be flushed, r still holds the first out-of-memory result and the attempt
    // fails here.
    if (d3d9Failed(r)) {
        logMessage("D3D9: CreateSurface (render target) returned 0x%X after flushing managed textures, size %dx%d, "
                   "pixel format %d, ERROR",
                   r, width, height, formatCode);
        m_texture.reset();
        return false;
    }
    m_format = formatCode;
    logMessage("D3D9: render target created after flushing %d texture%s", flushed, flushed > 1 ? "s" : "");
    return true;
}

// Copies pixels into level 0 of the texture. Row length and sizes are in pixels for compressed
// formats too and are converted to blocks below. Failures are logged and leave the texture as it
// was.
void KGraphicD3D9::preparePixels(const uint32_t* pixels, int rowLength, int rows, int copyWidth, int copyHeight)
{
    if (!m_texture)
        return;
    D3D9SurfaceDesc desc{};
    D3D9Result r = m_texture->getLevelDesc(0, desc);
    if (d3d9Failed(r)) {
        logMessage("D3D9: GetLevelDesc returned 0x%X for preparePixels, ERROR", r);
        return;
    }
    D3D9LockedRect locked{};
    r = m_texture->lockRect(0, locked, nullptr, kD3D9LockNoSysLock);
    if (d3d9Failed(r)) {
        logMessage("D3D9: LockRect returned 0x%X for preparePixels, ERROR", r);
        return;
    }
    auto* bits = static_cast<uint8_t*>(locked.bits);
    // Never past the texture's level 0, nor past the source rows.
    copyWidth = std::min<int>(copyWidth, static_cast<int>(desc.width));
    copyHeight = std::min({copyHeight, rows, static_cast<int>(desc.height)});
    switch (desc.format) {
    case D3D9Format::R8G8B8:
    case D3D9Format::A8R8G8B8:
    case D3D9Format::X8R8G8B8:
        copyWidth = std::min(copyWidth, rowLength);
        // Copied row by row because the locked pitch may be wider than a row of pixels.
        for (int y = 0; y < copyHeight; ++y)
            std::memcpy(bits + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(rowLength),
                        static_cast<size_t>(copyWidth) * 4);
        break;
    case D3D9Format::Dxt1:
    case D3D9Format::Dxt5: {
        // Whole 4 x 4 blocks, one row of blocks at a time at the locked pitch
        // (sides need not be multiples of 4).
        const size_t blockBytes = desc.format == D3D9Format::Dxt1 ? 8 : 16;
        // Rounds up to whole blocks: a Dxt1 row of 10 pixels is 3 blocks, 24 bytes, and a height
        // of 6 gives 2 rows of blocks.
        const size_t sourceRow = static_cast<size_t>((rowLength + 3) / 4) * blockBytes;
        const size_t copyRow = std::min(sourceRow, static_cast<size_t>((copyWidth + 3) / 4) * blockBytes);
        const auto* source = reinterpret_cast<const uint8_t*>(pixels);
        const int blockRows = (copyHeight + 3) / 4;
        for (int row = 0; row < blockRows; ++row)
            std::memcpy(bits + static_cast<size_t>(row) * static_cast<size_t>(locked.pitch),
                        source + static_cast<size_t>(row) * sourceRow, copyRow);
        break;
    }
    default:
        logMessage("D3D9: unsupported texture format %d for preparePixels, ERROR", static_cast<int>(desc.format));
        break;
    }
    m_texture->unlockRect(0);
}

// ---- render targets ----

bool KGraphicD3D9::makeRenderTarget(int width, int height, bool trueColour, bool hasAlpha, bool depth)
{
    RendererState& st = state();
    if (!st.window || !st.device)
        return false;
    // A lost device cannot create a target, so this waits, flipping until the device works again.
    // A quit request or a window without a device ends the wait with failure.
    while (st.device && (st.window->isResetting() || d3d9Failed(st.device->testCooperativeLevel()))) {
        logMessage("D3D9: device lost, waiting for reset");
        st.window->flipBackBuffer(true);
        if (st.window->isQuitRequested() || !st.window->getDevice())
            return false;
    }
    return createRenderTargetSurface(width, height, trueColour, hasAlpha, depth);
}

// Does the creation for makeRenderTarget and, without its wait, for restoreSurface. Size and
// m_renderTarget are written only on success, so a target whose rebuilding failed keeps its old
// size and can be tried again.
bool KGraphicD3D9::createRenderTargetSurface(int width, int height, bool trueColour, bool hasAlpha, bool depth)
{
    RendererState& st = state();
    freePicture();
    // Set before createTexture, which picks the format from these two flags.
    m_trueColour = trueColour;
    m_hasAlpha = hasAlpha;
    m_depthWanted = depth;
    if (!st.window || !st.device)
        return false;
    int textureWidth, textureHeight;
    if (st.window->supportsNonSquareTextures()) {
        // Sides are powers of two of at least 64: a 100 x 30 target gets 128 x 64, or 128 x 128
        // where textures must be square.
        textureWidth = std::max(powerOfTwoAtLeast(width), 64);
        textureHeight = std::max(powerOfTwoAtLeast(height), 64);
    } else {
        textureWidth = textureHeight = powerOfTwoAtLeast(std::max({width, height, 64}));
    }
    if (!createTexture(textureWidth, textureHeight, true))
        return false;
    if (d3d9Failed(m_texture->getSurfaceLevel(0, m_targetSurface)) || !m_targetSurface) {
        releaseTexture();
        return false;
    }
    m_width = static_cast<float>(width);
    m_height = static_cast<float>(height);
    m_textureWidth = static_cast<float>(textureWidth);
    m_textureHeight = static_cast<float>(textureHeight);
    m_renderTarget = true;
    // The contents of a new target are undefined, so the first begin has to clear it.
    m_clearOnBegin = true;
    return true;
}

void KGraphicD3D9::clearRenderTarget()
{
    // Only a mark; the next beginRenderToTarget carries it out and takes it back.
    m_clearOnBegin = true;
}

// Slot 0 is the target being drawn to. Shifting from the far end avoids overwriting entries not
// yet moved, and the entry in the last slot drops out.
void KGraphicD3D9::pushStack()
{
    auto& stack = state().stack;
    for (int i = kStackSize - 1; i > 0; --i)
        stack[static_cast<size_t>(i)] = stack[static_cast<size_t>(i - 1)];
    stack[0] = this;
}

namespace {

// Undoes pushStack and returns nullptr when the stack is empty.
KGraphicD3D9* popStack()
{
    auto& stack = state().stack;
    KGraphicD3D9* top = stack[0];
    for (int i = 0; i < kStackSize - 1; ++i)
        stack[static_cast<size_t>(i)] = stack[static_cast<size_t>(i + 1)];
    stack[kStackSize - 1] = nullptr;
    return top;
}

} // namespace

// Redirects the device, and with it the cached drawing offsets, scale and window view, to this
// target. The scene is closed around the switch and opened again on the new target.
void KGraphicD3D9::beginRenderToTarget()
{
    RendererState& st = state();
    if (!m_renderTarget || !m_targetSurface || !st.device || !st.window)
        return;
    pushStack();
    D3D9Device& d = *st.device;
    d.endScene();
    d.setRenderTarget(0, m_targetSurface);
    const auto w = static_cast<uint32_t>(std::max(0.0f, m_width));
    const auto h = static_cast<uint32_t>(std::max(0.0f, m_height));
    // Setting a render target resets the viewport to the whole surface, so this must come
    // afterwards. It covers the requested size, not the larger texture.
    d.setViewport({0, 0, w, h, 0.0f, 1.0f});
    d.beginScene();
    st.offsetX = st.offsetY = 0;
    st.scale = 1;
    st.borders = false;
    st.window->setRenderingToTarget(true, static_cast<int>(w), static_cast<int>(h),
                                    static_cast<int>(m_textureWidth), static_cast<int>(m_textureHeight));
    // The target is cleared to transparent black, whatever the window's
    // clear colour is.
    const uint32_t clearColor = st.window->getClearColor();
    st.window->setClearColor(0, 0, 0, 0);
    st.window->setWorldView(0, 0, 0, 1, m_clearOnBegin);
    auto channel = [clearColor](int shift) {
        // A byte b returns as b + 0.25 after scaling by 255, so truncating still gives b; without
        // the quarter, 128 could come back as 127.99 and drop to 127.
        return (static_cast<float>((clearColor >> shift) & 0xFFu) + 0.25f) / 255.0f;
    };
    st.window->setClearColor(channel(16), channel(8), channel(0), channel(24));
    m_clearOnBegin = false;
    // The caches are emptied last, because the window calls above may have changed device state
    // behind them.
    emptyCaches();
    resetDeviceState();
}

// Switches back to the window's back buffer first and then, if another target lies below, begins
// that one again. It pops whatever is on top without comparing it with this surface, so ends must
// come in the reverse order of begins.
void KGraphicD3D9::endRenderToTarget()
{
    RendererState& st = state();
    if (!m_renderTarget || !st.device || !st.window)
        return;
    D3D9Device& d = *st.device;
    KWindowD3D9& window = *st.window;
    d.endScene();
    if (st.savedBackBuffer)
        d.setRenderTarget(0, st.savedBackBuffer);
    d.setViewport({static_cast<uint32_t>(window.getDrawnOffsetX()), static_cast<uint32_t>(window.getDrawnOffsetY()),
                   static_cast<uint32_t>(window.getActualWidth()), static_cast<uint32_t>(window.getActualHeight()),
                   0.0f, 1.0f});
    d.beginScene();
    emptyCaches();
    resetDeviceState();
    // Brings back the window's offsets, scale and borders, which beginRenderToTarget had set to
    // neutral values.
    takeWindowOffsets();
    window.setRenderingToTarget(false, window.getGameWidth(), window.getGameHeight(), window.getGameWidth(),
                                window.getGameHeight());
    window.setWorldView(0, 0, 0, 1, false);
    popStack();
    if (KGraphicD3D9* below = st.stack[0]) {
        // Popped first because beginRenderToTarget pushes it again. With B begun inside A the
        // stack is {B, A}; ending B leaves {A}, which is popped and pushed back as {A}. A is not
        // cleared unless that was asked for since its last begin.
        popStack();
        below->beginRenderToTarget();
    }
}

bool KGraphicD3D9::isRenderTargetLost()
{
    if (!m_renderTarget)
        return false;
    const bool lost = m_lost;
    m_lost = false;
    return lost;
}

// ---- reading back ----

bool KGraphicD3D9::grabBackBuffer(KGraphicPixelFilter)
{
    RendererState& st = state();
    if (!st.window || !st.device)
        return false;
    const int width = st.window->getGameWidth(), height = st.window->getGameHeight();
    ImageBuffer image;
    if (!st.window->getBackBufferAsImage(width, height, image) || !image.pixels)
        return false;
    // The window's picture holds red in the low byte (the encoders' order);
    // textures take blue there, so the grab shows the same colours.
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = image.pixels[i];
        // Swaps bytes 0 and 2 and keeps alpha and green: 0x11223344 becomes 0x11443322.
        image.pixels[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
    delete[] m_keptPixels;
    // The array changes owner, and the local image lets go of it below so that it is not freed
    // twice. This copy stays after the upload, and restoreSurface uses it in preference to a file
    // name.
    m_keptPixels = image.pixels;
    m_keptWidth = image.width;
    m_keptHeight = image.height;
    image.pixels = nullptr;
    m_trueColour = true;
    m_hasAlpha = false;
    m_width = static_cast<float>(m_keptWidth);
    m_height = static_cast<float>(m_keptHeight);
    return uploadPixels(m_keptPixels, m_keptWidth, m_keptHeight);
}

uint32_t* KGraphicD3D9::readPixels()
{
    RendererState& st = state();
    if (!m_renderTarget || !m_targetSurface || !st.device)
        return nullptr;
    D3D9SurfaceDesc desc{};
    if (d3d9Failed(m_targetSurface->getDesc(desc)))
        return nullptr;
    // A system-memory copy of the target's own size and format (the device
    // copies only between surfaces that match).
    std::shared_ptr<D3D9Texture> copy;
    std::shared_ptr<D3D9Surface> surface;
    if (d3d9Failed(st.device->createTexture(desc.width, desc.height, 1, 0, desc.format, D3D9Pool::SystemMem, copy)) ||
        d3d9Failed(copy->getSurfaceLevel(0, surface)) ||
        d3d9Failed(st.device->getRenderTargetData(m_targetSurface, surface)))
        return nullptr;
    // Only 32-bit formats are read, since the loop below takes one word per pixel.
    if (desc.format != D3D9Format::A8R8G8B8 && desc.format != D3D9Format::X8R8G8B8)
        return nullptr;
    D3D9LockedRect locked{};
    if (d3d9Failed(surface->lockRect(locked, nullptr, kD3D9LockReadOnly)))
        return nullptr;
    const size_t w = desc.width, h = desc.height;
    auto* result = new uint32_t[w * h];
    // The top byte of an X8R8G8B8 pixel has no defined value, so it is forced to opaque.
    const uint32_t alphaOr = desc.format == D3D9Format::X8R8G8B8 ? 0xFF000000u : 0u;
    for (size_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                            y * static_cast<size_t>(locked.pitch));
        for (size_t x = 0; x < w; ++x)
            result[y * w + x] = row[x] | alphaOr;
    }
    surface->unlockRect();
    return result;
}

bool KGraphicD3D9::readBackBufferRect(int x, int y, int width, int height, uint32_t* output)
{
    RendererState& st = state();
    if (!st.device || !output)
        return false;
    std::shared_ptr<D3D9Surface> back;
    if (d3d9Failed(st.device->getBackBuffer(0, 0, back)) || !back)
        return false;
    D3D9SurfaceDesc desc{};
    back->getDesc(desc);
    if (desc.format != D3D9Format::A8R8G8B8 && desc.format != D3D9Format::X8R8G8B8)
        return false;
    D3D9LockedRect locked{};
    // Direct3D 9 lets a back buffer be locked only if it was created lockable; otherwise the read
    // ends here.
    if (d3d9Failed(back->lockRect(locked, nullptr, kD3D9LockReadOnly)))
        return false;
    const uint32_t alphaOr = desc.format == D3D9Format::X8R8G8B8 ? 0xFF000000u : 0u;
    // Computed in 64 bits so that y + height cannot overflow.
    const int64_t rowEnd = std::min<int64_t>(int64_t(y) + height, desc.height);
    const int64_t colEnd = std::min<int64_t>(int64_t(x) + width, desc.width);
    for (int64_t row = std::max(y, 0); row < rowEnd; ++row) {
        const auto* source = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                               row * static_cast<int64_t>(locked.pitch));
        // Clipping keeps positions in the output: with x = -2 and width 5, columns 0 to 2 of the
        // buffer go to output columns 2 to 4, and columns 0 and 1 are left untouched.
        for (int64_t col = std::max(x, 0); col < colEnd; ++col)
            output[(row - y) * width + (col - x)] = source[col] | alphaOr;
    }
    back->unlockRect();
    return true;
}

// ---- device loss ----

void KGraphicD3D9::restoreSurface()
{
    // Sources are tried in a fixed order: a target is rebuilt empty, kept pixels are uploaded
    // again, and only then is the file read. A surface with none of these keeps what it has.
    if (m_renderTarget) {
        createRenderTargetSurface(static_cast<int>(m_width), static_cast<int>(m_height), m_trueColour, m_hasAlpha,
                                  m_depthWanted);
    } else if (m_keptPixels) {
        freePicture();
        uploadPixels(m_keptPixels, m_keptWidth, m_keptHeight);
    } else if (!m_fileName.empty()) {
        freePicture();
        // Copied because loading clears m_fileName while the path is still in use.
        const std::string path = m_fileName;
        loadPicture(path.c_str(), kLoadDecodeAndUpload);
    }
    RendererState& st = state();
    if (st.device) {
        // The texture last bound may be the one just replaced, so the device is unbound and the
        // cache records that.
        st.device->setTexture(0, nullptr);
        st.boundTexture = nullptr;
        st.textureKnown = true;
        st.boundWidth = st.boundHeight = 1;
    }
}

// Points the shared state at a window, or at nothing when given nullptr, and drops what belonged
// to the previous one: the target stack, the cached settings and the saved back buffer. The window
// is stored first because takeWindowOffsets reads it from the state.
void bindRendererToWindow(KWindowD3D9* window)
{
    RendererState& st = state();
    st.window = window;
    st.device = window ? window->getDevice() : nullptr;
    takeWindowOffsets();
    emptyCaches();
    st.stack.fill(nullptr);
    st.savedBackBuffer.reset();
    if (!st.device)
        return;
    resetDeviceState();
    // Kept so that endRenderToTarget can direct drawing back to the window; on failure that step
    // is skipped there.
    const D3D9Result r = st.device->getBackBuffer(0, 0, st.savedBackBuffer);
    if (d3d9Failed(r))
        logMessage("D3D9: GetBackBuffer returned 0x%X, ERROR", r);
}

// Before a device reset only the default-pool objects, the targets and the saved back buffer, have
// to go, so pictures may stay. When the device itself goes away, includePictures releases the
// managed textures as well.
void releaseSurfaceDeviceObjects(bool includePictures)
{
    state().savedBackBuffer.reset();
    for (KGraphicD3D9* s = KGraphicD3D9::surfaces().head(); s; s = KObjectList<KGraphicD3D9>::next(s))
        if (s->m_renderTarget || includePictures)
            s->freePicture();
}

void restoreRenderTargets()
{
    for (KGraphicD3D9* s = KGraphicD3D9::surfaces().head(); s; s = KObjectList<KGraphicD3D9>::next(s))
        if (s->isRenderTarget())
            s->restoreSurface();
}

void resetRendererState()
{
    RendererState& st = state();
    bool ended = false;
    // Ending the top target pops it and begins the one below again, so the stack gets one shorter
    // per pass.
    while (KGraphicD3D9* top = st.stack[0]) {
        logMessage("D3D9: missing endRenderToTarget");
        // Repeats the guards of endRenderToTarget. If that returned early, nothing would be popped
        // and the loop would never finish, so such an entry is removed directly.
        if (top->isRenderTarget() && st.device && st.window) {
            top->endRenderToTarget();
            ended = true;
        } else {
            forgetTarget(top);
        }
    }
    // Ending a target opened a scene; the frame's own scene was already
    // closed by the window.
    if (ended && st.device)
        st.device->endScene();
    emptyCaches();
    resetDeviceState();
}

// ---- the window link ----

namespace {

// Receives the window's calls about its device and frames and passes them on to surfaces, batches
// and pixel shaders. The window pointer is set by installD3D9Graphics and cleared when the window
// is uninstalled or destroyed.
class D3D9GraphicsLink : public KWindowGraphics {
public:
    KWindowD3D9* window = nullptr;

    void attachDevice(D3D9Device* device) override
    {
        if (!device) {
            // The device is going away: nothing of it may be used again.
            releaseSurfaceDeviceObjects(true);
            releaseAllBatches();
            bindRendererToWindow(nullptr);
            bindBatchesToWindow(nullptr);
            return;
        }
        bindRendererToWindow(window);
        bindBatchesToWindow(window);
    }
    // The leading :: selects the free function; without it the method would call itself.
    void releasePixelShaders() override { ::releasePixelShaders(); }
    void releaseBatches() override { releaseAllBatches(); }
    void releaseSurfaces() override { releaseSurfaceDeviceObjects(false); }
    void recreateRenderTargets() override { restoreRenderTargets(); }
    void recreateBatches() override { restoreAllBatches(); }
    void recreatePixelShaders() override { ::recreatePixelShaders(); }
    void endFrame() override
    {
        // Targets left open are ended before the batches are reset for the next frame.
        resetRendererState();
        resetBatchesForFrame();
    }
    void resetCachedState() override { emptyCaches(); }
    // A window deleted while installed (its game ended without its clean-up)
    // is let go of, as uninstalling would.
    void windowDestroyed(KWindowD3D9* going) override
    {
        // Another window's end must not disconnect the one in use.
        if (window != going)
            return;
        attachDevice(nullptr);
        window = nullptr;
    }
    void deleteSharedObjects() override
    {
        delete textBatch;
        // Cleared so that a repeated call deletes nothing.
        textBatch = nullptr;
    }
    std::shared_ptr<D3D9PixelShader> shaderObject(KPixelShader* shader) override
    {
        return pixelShaderDeviceObject(shader);
    }
};

D3D9GraphicsLink& graphicsLink()
{
    static D3D9GraphicsLink link;
    return link;
}

} // namespace

bool installD3D9Graphics(KWindow* anyWindow)
{
    D3D9GraphicsLink& link = graphicsLink();
    if (!anyWindow) {
        // Uninstalling: the renderer and the batches let go of the window and
        // its device before the window goes away.
        if (link.window) {
            // Device objects are released while the window is still linked; only then are the
            // links in both directions cut.
            link.attachDevice(nullptr);
            link.window->setGraphics(nullptr);
            link.window = nullptr;
        }
        // False here too, so installWindowGraphics starts no shader compiler when uninstalling.
        return false;
    }
    auto* window = dynamic_cast<KWindowD3D9*>(anyWindow);
    if (!window)
        return false;
    link.window = window;
    window->setGraphics(&link);
    // If the device already exists, it is bound now; otherwise binding waits for attachDevice.
    if (window->getDevice()) {
        bindRendererToWindow(window);
        bindBatchesToWindow(window);
    }
    return true;
}

void installWindowGraphics(KWindow* window)
{
    // The shaders compile in a helper program: one starts now.
    if (installD3D9Graphics(window))
        platform::prepareShaderCompiler();
}

// Stand-ins until the pixel shaders are linked in; their own definitions
// replace these.
__attribute__((weak)) void releasePixelShaders() {}
__attribute__((weak)) void recreatePixelShaders() {}
__attribute__((weak)) std::shared_ptr<D3D9PixelShader> pixelShaderDeviceObject(KPixelShader*)
{
    return nullptr;
}
