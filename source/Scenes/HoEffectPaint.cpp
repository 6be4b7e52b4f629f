/*
 * Draws an element in its place in two ways: as a quad with a colour at each corner, or as its
 * picture with the shape of a second element rubbed out. The gradient stretches a tiny white
 * texture over the element's corners, which tick() keeps up to date. The brush reads the pixels of
 * both pictures once, in its constructor; after that tick() watches the two boxes and recomposes
 * when one has changed, and render() uploads the result only while it is marked dirty. Composing
 * starts from the untouched pixels each time, so the hole moves with the brush and leaves no
 * trail.
 */
#include "Scenes/HoEffectPaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoPicturePixels.h"

namespace {

// A texture around a surface the effect made itself; not a resource.
class OwnTexture : public HoTexture {
public:
    // The size has to agree with the 2 by 2 picture loaded into the surface and with the source
    // rectangle that render() passes.
    explicit OwnTexture(KGraphic* surface)
    {
        m_surface = surface;
        m_width = 2.0f;
        m_height = 2.0f;
    }
};

} // namespace

// ---- gradient -----------------------------------------------------------------------

HoEffectGradient::HoEffectGradient(ESceneElement* owner, const float top[4], const float bottom[4])
    : HoEffect(owner, kEffectGradient)
{
    stepTotal = kEffectEndless;
    drawsElement = true;
    // Corners run top left, top right, bottom right, bottom left, the order in which render()
    // passes the quad. Corners 0 and 1 therefore take the top colour, 2 and 3 the bottom one:
    // index 9 is corner 2, channel 1, and gets bottom[1].
    for (int corner = 0; corner < 4; ++corner)
        for (int channel = 0; channel < 4; ++channel)
            colours[corner * 4 + channel] = corner < 2 ? top[channel] : bottom[channel];
    if (KGraphic* surface = createGraphic()) {
        // White, so that the corner colours come out as they were given.
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        surface->loadPictureFromPixels(white, 2, 2, true, true);
        m_texture = std::make_unique<OwnTexture>(surface);
    }
    // Taken here as well as in tick(), so that a render before the first tick already has corners.
    effectCorners(owner, quad);
}

HoEffectGradient::~HoEffectGradient() = default;

void HoEffectGradient::tick()
{
    HoEffect::tick();
    effectCorners(element, quad);
}

void HoEffectGradient::render(float alpha)
{
    (void)alpha;
    HoEngine* core = HoEngine::current();
    if (m_texture == nullptr || core == nullptr || core->getBatch() == nullptr)
        return;
    core->bindBatchTexture(m_texture.get(), 0);
    core->getBatch()->blitQuad(0.0f, 0.0f, 2.0f, 2.0f, quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x,
                               quad[2].y, quad[3].x, quad[3].y, colours);
    core->flushBatch();
}

// ---- brush --------------------------------------------------------------------------

HoEffectBrush* HoEffectBrush::create(ESceneElement* element, ESceneElement* brush)
{
    auto* effect = new HoEffectBrush(element, brush);
    if (effect->m_usable)
        return effect;
    delete effect;
    return nullptr;
}

HoEffectBrush::HoEffectBrush(ESceneElement* owner, ESceneElement* brushElement)
    : HoEffect(owner, kEffectBrush), brush(brushElement)
{
    if (brush == nullptr || owner->renderable == nullptr || brush->renderable == nullptr)
        return;
    HoPicturePixels picture;
    HoPicturePixels brushPicture;
    if (!readPicturePixels(owner->renderable, picture))
        return;
    if (!readPicturePixels(brush->renderable, brushPicture)) {
        finished = true;
        return;
    }
    width = picture.width;
    height = picture.height;
    // The pixels are moved, not copied, so the local picture must not be read for them after this.
    m_elementPixels = std::move(picture.pixels);
    m_brushWidth = brushPicture.width;
    m_brushHeight = brushPicture.height;
    m_brushPixels = std::move(brushPicture.pixels);
    // m_elementPixels stays as it was read; only this second buffer is altered and uploaded.
    working = m_elementPixels;
    m_surface = createGraphic();
    if (m_surface != nullptr)
        m_surface->loadPictureFromPixels(working.data(), width, height, true, true);
    m_usable = true;
    observe(0);
    // Shifts the recorded x so that the tick() below sees a difference although nothing has moved.
    // Without it the first comparison could find equal boxes and skip the first composition.
    m_history[0][0] += 2.0f;
    stepTotal = kEffectEndless;
    drawsElement = true;
    tick();
}

HoEffectBrush::~HoEffectBrush()
{
    delete m_surface;
}

// Records the position and size of both boxes, the values whose change calls for a new
// composition. The element's colour is left out because render() applies it while drawing.
void HoEffectBrush::observe(int slot)
{
    float* h = m_history[slot];
    h[0] = effectNumber(element->absolute.x);
    h[1] = effectNumber(element->absolute.y);
    h[2] = effectNumber(brush->absolute.x);
    h[3] = effectNumber(brush->absolute.y);
    h[4] = effectNumber(element->absolute.width);
    h[5] = effectNumber(element->absolute.height);
    h[6] = effectNumber(brush->absolute.width);
    h[7] = effectNumber(brush->absolute.height);
}

void HoEffectBrush::tick()
{
    HoEffect::tick();
    if (finished)
        return;
    // The slots take turns: the new observation overwrites the older one, and the previous tick's
    // stays in the other slot for the comparison.
    m_slot ^= 1;
    observe(m_slot);
    if (std::equal(m_history[0], m_history[0] + 8, m_history[1])) {
        dirty = false;
        return;
    }
    dirty = true;
    compose();
}

void HoEffectBrush::compose()
{
    Overlap overlap;
    effectCorners(element, overlap.picture);
    effectCorners(brush, overlap.brush);
    std::copy(overlap.picture, overlap.picture + 4, m_quad);
    overlap.pictureWidth = effectNumber(element->absolute.width);
    overlap.pictureHeight = effectNumber(element->absolute.height);
    overlap.brushWidth = effectNumber(brush->absolute.width);
    overlap.brushHeight = effectNumber(brush->absolute.height);
    erase(m_elementPixels, width, height, m_brushPixels, m_brushWidth, m_brushHeight, overlap, working);
}

// Lowers the alpha of the picture's pixels by the alpha of the brush pixels lying over them. It
// depends on its arguments alone. Corners 0, 1 and 3 supply the left, right, top and bottom edges,
// so both boxes are treated as upright rectangles.
void HoEffectBrush::erase(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                          const std::vector<uint32_t>& brushPixels, int32_t brushWidth, int32_t brushHeight,
                          const Overlap& overlap, std::vector<uint32_t>& working)
{
    // Done before any early return, so a brush that misses the picture leaves it whole.
    working = pixels;
    const KVector2* e = overlap.picture;
    const KVector2* b = overlap.brush;
    // Picture pixels per unit of the box: 200 pixels shown 100 wide give 2. A box of width 0 gives
    // infinity or NaN, which the check below turns away.
    const float m = static_cast<float>(width) / overlap.pictureWidth;
    const float n = static_cast<float>(height) / overlap.pictureHeight;
    // A box without size, or a brush picture without pixels, erases nothing.
    if (!std::isfinite(m) || !std::isfinite(n) || !(m > 0.0f) || !(n > 0.0f) || brushWidth <= 0 || brushHeight <= 0)
        return;
    // Converting a float outside the integer's range is undefined in C++, hence the clamp before
    // the cast; infinity and NaN become 0.
    auto whole = [](float v) { return std::isfinite(v) ? static_cast<int64_t>(std::clamp(v, -1e9f, 1e9f)) : 0; };
    // With a picture from 0 to 100, m = 2 and a brush from 80 to 130, the first column is 160, the
    // right edge stays 100, and 200 - 160 = 40 columns remain. A brush from 120 to 150 gives 200 -
    // 240 = -40, which means no overlap.
    const int64_t firstColumn = whole(std::max(b[0].x - e[0].x, 0.0f) * m);
    const float right = overlap.pictureWidth + std::min(b[1].x - e[1].x, 0.0f);
    const int64_t columns = whole(right * m) - firstColumn;
    const int64_t firstRow = whole(std::max(b[0].y - e[0].y, 0.0f) * n);
    const float bottom = overlap.pictureHeight + std::min(b[3].y - e[3].y, 0.0f);
    const int64_t rows = whole(bottom * n) - firstRow;
    if (columns <= 0 || rows <= 0)
        return;
    // Picture pixels covered by one brush pixel: a brush of 25 pixels shown 50 wide, with m = 2,
    // gives 4.
    const float p = overlap.brushWidth / static_cast<float>(brushWidth) * m;
    const float q = overlap.brushHeight / static_cast<float>(brushHeight) * n;
    if (!(p > 0.0f) || !(q > 0.0f) || !std::isfinite(p) || !std::isfinite(q))
        return;
    const float ox = std::trunc(std::max(e[0].x - b[0].x, 0.0f));
    const float oy = std::trunc(std::max(e[0].y - b[0].y, 0.0f));
    // The first row is never negative, and the second condition keeps the index inside the picture
    // whatever the rounding gave.
    for (int64_t i = 0; i < rows && firstRow + i < height; ++i) {
        const float brushRow = std::trunc((oy + static_cast<float>(i)) / q);
        if (brushRow < 0.0f || brushRow >= static_cast<float>(brushHeight))
            continue;
        const uint32_t* brushLine = &brushPixels[static_cast<size_t>(brushRow) * static_cast<size_t>(brushWidth)];
        uint32_t* line = &working[static_cast<size_t>(firstRow + i) * static_cast<size_t>(width)];
        for (int64_t j = 0; j < columns && firstColumn + j < width; ++j) {
            // Finds the nearest brush pixel without blending: with ox = 0 and p = 4, columns 8 to
            // 11 of the overlap all read brush column 2.
            const float brushColumn = std::trunc((ox + static_cast<float>(j)) / p);
            if (brushColumn < 0.0f || brushColumn >= static_cast<float>(brushWidth))
                continue;
            const uint32_t brushAlpha = brushLine[static_cast<size_t>(brushColumn)] >> 24;
            uint32_t& pixel = line[static_cast<size_t>(firstColumn + j)];
            const uint32_t alpha = pixel >> 24;
            // The colour bits stay and only the top byte changes: 255 under a brush alpha of 100
            // becomes 155, while 80 becomes 0. Without the comparison the unsigned subtraction
            // would wrap round to a large value.
            pixel = (pixel & 0x00FFFFFFu) | (alpha > brushAlpha ? alpha - brushAlpha : 0u) << 24;
        }
    }
}

void HoEffectBrush::render(float alpha)
{
    if (finished) {
        dirty = false;
        return;
    }
    if (m_surface == nullptr)
        return;
    // Uploading the whole picture is the costly part, so frames without a new composition reuse
    // the surface and the corners from before.
    if (dirty) {
        effectCorners(element, m_quad);
        m_surface->loadPictureFromPixels(working.data(), width, height, true, true);
        dirty = false;
    }
    // Set on each draw, so a change of the element's colour or alpha shows without recomposing any
    // pixels.
    m_surface->setBlitColor(effectNumber(element->r), effectNumber(element->g), effectNumber(element->b),
                            effectNumber(element->alpha) * alpha);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    m_surface->blitAlphaQuadToQuad(0.0f, 0.0f, w, 0.0f, w, h, 0.0f, h, m_quad[0].x, m_quad[0].y, m_quad[1].x,
                                   m_quad[1].y, m_quad[2].x, m_quad[2].y, m_quad[3].x, m_quad[3].y);
}
