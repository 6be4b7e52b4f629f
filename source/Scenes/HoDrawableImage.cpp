#include "Scenes/HoDrawableImage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "Engine/Graphics/KGraphic.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoPicturePixels.h"

namespace {

// The pictures made for each element (main thread only).
std::unordered_multimap<const ESceneElement*, std::unique_ptr<HoRenderable>>& elementPictures()
{
    static std::unordered_multimap<const ESceneElement*, std::unique_ptr<HoRenderable>> pictures;
    return pictures;
}

float finite(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Walks the brush along one axis of a picture `size` pixels long: its offsets
// run from `from` (-s·radius) in steps of 1 while below -from, and an offset
// lands on the pixel trunc(centre + offset), taken as unsigned so that
// positions at -1 or below fall outside. Truncation goes toward zero, so the
// offsets that land between -1 and 1 both reach pixel 0: pixel 0 takes up to
// two offsets, every other pixel one. Only the offsets that land on the
// picture are visited (a huge brush ends), in rising order; `visit`(pixel,
// offset) is called for each.
template <typename Visit>
void forEachBrushStep(double from, double centre, int32_t size, Visit&& visit)
{
    // The offset that lands on `pixel`: the first step at or past it, or the
    // pixel's middle when the steps are too coarse to be told apart there.
    auto offsetFor = [&](int32_t pixel) {
        double offset = from + std::ceil(pixel - centre - from);
        if (std::trunc(centre + offset) != pixel)
            offset = pixel + 0.5 - centre;
        return offset;
    };
    auto visitInside = [&](int32_t pixel, double offset) {
        if (offset >= from && offset < -from)
            visit(pixel, static_cast<float>(offset));
    };
    const auto first = static_cast<int32_t>(std::clamp(std::floor(centre + from), 0.0, double(size)));
    const auto last = static_cast<int32_t>(std::clamp(std::ceil(centre - from), 0.0, double(size - 1)));
    for (int32_t pixel = first; pixel <= last; ++pixel) {
        const double offset = offsetFor(pixel);
        // The step before the one in [0, 1) lands in (-1, 0) unless it hits -1.
        if (pixel == 0 && centre + offset > 0.0)
            visitInside(0, offset - 1.0);
        visitInside(pixel, offset);
    }
}

} // namespace

// ---- drawable picture ---------------------------------------------------------------

HoDrawableImage::HoDrawableImage() : HoRenderable(kRenderableDrawable) {}

HoDrawableImage::~HoDrawableImage()
{
    delete m_surface;
}

void HoDrawableImage::upload()
{
    if (m_surface == nullptr)
        m_surface = createGraphic();
    if (m_surface != nullptr && !m_pixels.empty())
        m_surface->loadPictureFromPixels(m_pixels.data(), m_width, m_height, true, true);
    m_changed = false;
}

void HoDrawableImage::initFromElement(ESceneElement* element, HoRenderable* source)
{
    if (!m_pixels.empty()) {
        upload();
        return;
    }
    delete m_surface;
    m_surface = nullptr;
    m_savedAlpha.clear();
    m_width = m_height = 0;
    std::fill(std::begin(m_totals), std::end(m_totals), 0u);
    m_element = element;
    m_source = source;
    if (element == nullptr || source == nullptr || source->kind() == kRenderableDrawable)
        return;
    m_name = source->name();
    HoPicturePixels read;
    if (!readPicturePixels(source, read))
        return;
    m_width = read.width;
    m_height = read.height;
    m_pixels = std::move(read.pixels);
    m_savedAlpha.resize(m_pixels.size());
    for (size_t i = 0; i < m_pixels.size(); ++i) {
        const uint32_t p = m_pixels[i];
        m_savedAlpha[i] = static_cast<uint8_t>(p >> 24);
        m_totals[0] += (p >> 16) & 0xFF;
        m_totals[1] += (p >> 8) & 0xFF;
        m_totals[2] += p & 0xFF;
        m_totals[3] += p >> 24;
    }
    upload();
}

void HoDrawableImage::lockResources()
{
    if (!m_pixels.empty())
        upload();
    else
        initFromElement(m_element, m_source);
}

void HoDrawableImage::unlockResources()
{
    delete m_surface;
    m_surface = nullptr;
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_savedAlpha.clear();
    m_savedAlpha.shrink_to_fit();
}

void HoDrawableImage::erase(float x, float y, float radius, float strength, float hardness)
{
    if (!(radius >= 0.0f) || m_pixels.empty() || m_surface == nullptr || m_element == nullptr)
        return;
    const float sx = static_cast<float>(m_width) / m_element->absolute.width.numberOr(0.0f);
    const float sy = static_cast<float>(m_height) / m_element->absolute.height.numberOr(0.0f);
    // A box without size (or a position that is not a number) has no pixels
    // to reach: the strokes would never end.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !(sx > 0.0f) || !(sy > 0.0f) || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(radius * sx) || !std::isfinite(radius * sy))
        return;
    strength = std::clamp(finite(strength, 0.0f), 0.0f, 255.0f);
    hardness = std::clamp(finite(hardness, 1.0f), 0.0f, 1.0f);
    const float inner = radius * hardness;
    const double fromX = -static_cast<double>(sx) * radius;
    const double fromY = -static_cast<double>(sy) * radius;
    const double centreX = static_cast<double>(sx) * x;
    const double centreY = static_cast<double>(sy) * y;
    forEachBrushStep(fromY, centreY, m_height, [&](int32_t row, float dy) {
        forEachBrushStep(fromX, centreX, m_width, [&](int32_t column, float dx) {
            const float ux = dx / sx;
            const float uy = dy / sy;
            const float d = std::sqrt(ux * ux + uy * uy);
            if (!(d <= radius))
                return;
            uint32_t amount = 0;
            if (d < inner)
                amount = static_cast<uint32_t>(strength);
            else if (d != radius)
                amount = static_cast<uint32_t>(strength / (radius - inner) * (radius - d));
            uint32_t& pixel =
                m_pixels[static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(column)];
            amount = std::min(amount, pixel >> 24);
            if (amount == 0)
                return;
            pixel -= amount << 24;
            m_totals[3] -= amount;
            m_changed = true;
        });
    });
}

void HoDrawableImage::restore()
{
    if (m_pixels.empty() || m_surface == nullptr)
        return;
    m_totals[3] = 0;
    for (size_t i = 0; i < m_pixels.size(); ++i) {
        m_pixels[i] = (m_pixels[i] & 0x00FFFFFFu) | static_cast<uint32_t>(m_savedAlpha[i]) << 24;
        m_totals[3] += m_savedAlpha[i];
    }
    upload();
}

void HoDrawableImage::draw(ESceneElement* element, float alpha, const KVector2*, const KVector2*)
{
    if (m_surface == nullptr || element == nullptr)
        return;
    if (m_changed)
        upload();
    const float a = element->alpha.numberOr(0.0f) * alpha;
    m_surface->setBlitColor(element->r.numberOr(1.0f), element->g.numberOr(1.0f), element->b.numberOr(1.0f), a);
    const float x = element->absolute.x.numberOr(0.0f);
    const float y = element->absolute.y.numberOr(0.0f);
    const float w = element->absolute.width.numberOr(0.0f) * 0.5f;
    const float h = element->absolute.height.numberOr(0.0f) * 0.5f;
    // The blit colour carries the alpha; the stretch multiplies its own alpha
    // in, so it gets 1 (the alpha once, not squared).
    m_surface->stretchAlphaRectFx(0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height), x - w, y - h,
                                  x + w, y + h, 1.0f, 0.0f);
}

void HoDrawableImage::collectAssets(EArray<const char*>& assets)
{
    if (m_name != nullptr)
        assets.append(m_name);
}

// ---- render-target picture ----------------------------------------------------------

HoCustomImage::HoCustomImage() : HoRenderable(kRenderableRenderTarget), m_surface(createGraphic()) {}

HoCustomImage::~HoCustomImage()
{
    delete m_surface;
}

void HoCustomImage::lockResources()
{
    if (m_surface == nullptr)
        m_surface = createGraphic();
}

void HoCustomImage::unlockResources()
{
    delete m_surface;
    m_surface = nullptr;
    m_pixels.reset();
}

void HoCustomImage::keepPixels()
{
    m_pixels.reset();
    if (m_surface == nullptr)
        return;
    m_pixels.reset(m_surface->readPixels());
    m_pixelsWidth = static_cast<int>(m_surface->getTextureWidth());
    m_pixelsHeight = static_cast<int>(m_surface->getTextureHeight());
}

void HoCustomImage::draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination)
{
    if (m_surface == nullptr || source == nullptr || destination == nullptr)
        return;
    // Loaded as a plain picture, which the device keeps; the next render
    // makes the surface a target again.
    if (m_pixels != nullptr && m_surface->isRenderTargetLost())
        m_surface->loadPictureFromPixels(m_pixels.get(), m_pixelsWidth, m_pixelsHeight, true, true);
    if (element != nullptr)
        m_surface->setBlitColor(element->r.numberOr(1.0f), element->g.numberOr(1.0f), element->b.numberOr(1.0f), alpha);
    m_surface->blitAlphaQuadToQuad(source[0].x + offsetX, source[0].y + offsetY, source[1].x + offsetX,
                                   source[1].y + offsetY, source[2].x + offsetX, source[2].y + offsetY,
                                   source[3].x + offsetX, source[3].y + offsetY, destination[0].x, destination[0].y,
                                   destination[1].x, destination[1].y, destination[2].x, destination[2].y,
                                   destination[3].x, destination[3].y);
}

// ---- ownership ----------------------------------------------------------------------

HoDrawableImage* newElementDrawable(ESceneElement* element)
{
    auto* picture = new HoDrawableImage();
    elementPictures().emplace(element, picture);
    return picture;
}

HoCustomImage* newElementCustomImage(ESceneElement* element)
{
    auto* picture = new HoCustomImage();
    elementPictures().emplace(element, picture);
    return picture;
}

void releaseElementPictures(ESceneElement* element)
{
    elementPictures().erase(element);
}
