#include "Scenes/HoEffectDrawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"

namespace {

constexpr float kPi = 3.1415927f;
// The lead strip's turn per step (3 degrees) and the lag of each following
// strip behind the one before it.
constexpr float kLeadStep = 0.05235988f;
constexpr float kStripLag = 0.011635529f;
// The page is half the element: 270 strips of 1/540 of its width.
constexpr float kStripFraction = 0.0018518518f;
constexpr float kFrameFraction = 0.0037037036f;
// Strips laid over per step once the lead strip lies turned over.
constexpr int kSnapsPerStep = 7;

} // namespace

// ---- page turn ----------------------------------------------------------------------

HoEffectChangePage::HoEffectChangePage(ESceneElement* owner, HoRenderable* from, HoRenderable* to, bool toRight)
    : HoEffect(owner, kEffectChangePage), m_from(from), m_to(to), m_toRight(toRight)
{
    drawsElement = true;
    stepTotal = kStrips;
    from->getFrameRect(0, m_fromFrame);
    to->getFrameRect(0, m_toFrame);
    m_fromWidth = m_fromFrame.x2 - m_fromFrame.x1;
    m_toWidth = m_toFrame.x2 - m_toFrame.x1;
    m_fromStrip = m_fromWidth * kFrameFraction;
    m_toStrip = m_toWidth * kFrameFraction;
    KVector2 corners[4];
    effectCorners(owner, corners);
    m_stripLength = (corners[1].x - corners[0].x) * kStripFraction;
    for (int i = 0; i < kStrips; ++i) {
        strips[i].x0 = static_cast<float>(i) * m_stripLength;
        strips[i].x1 = static_cast<float>(i + 1) * m_stripLength;
    }
    m_colour[0] = owner->r;
    m_colour[1] = owner->g;
    m_colour[2] = owner->b;
    m_shadow = createGraphic();
    if (m_shadow != nullptr) {
        const uint32_t white = 0xFFFFFFFFu;
        m_shadow->loadPictureFromPixels(&white, 1, 1, true, true);
        m_shadow->setBlitColor(1.0f, 1.0f, 1.0f, 0.3f);
        // Zero and one minus source alpha: darkens what lies under it.
        m_shadow->setBlendingFactors(0, 5);
    }
}

HoEffectChangePage::~HoEffectChangePage()
{
    if (m_shaded) {
        element->r = m_colour[0];
        element->g = m_colour[1];
        element->b = m_colour[2];
    }
    delete m_shadow;
}

void HoEffectChangePage::place(Strip& strip, float angle) const
{
    strip.angle = angle;
    strip.x1 = strip.x0 + std::cos(angle) * m_stripLength;
    strip.y1 = strip.y0 - std::sin(angle) * m_stripLength;
    strip.shade = std::fabs(std::cos(angle));
}

void HoEffectChangePage::tick()
{
    HoEffect::tick();
    KVector2 corners[4];
    effectCorners(element, corners);
    m_stripLength = (corners[1].x - corners[0].x) * kStripFraction;
    if (!std::isfinite(m_stripLength))
        m_stripLength = 0.0f;
    moveStrips();
}

void HoEffectChangePage::moveStrips()
{
    shadowLeft = shadowRight = 0.0f;
    int b = 0;
    if (strips[0].angle < kPi) {
        float angle = strips[0].angle + kLeadStep;
        if (angle > kPi)
            angle = kPi;
        place(strips[0], angle);
        b = 1;
    } else {
        int snapped = 0;
        for (int i = 1; i < kStrips && snapped < kSnapsPerStep; ++i) {
            if (!(strips[i].angle < kPi))
                continue;
            strips[i].x0 = strips[i - 1].x1;
            strips[i].y0 = strips[i - 1].y1;
            place(strips[i], kPi);
            b = i + 1;
            ++snapped;
        }
    }
    shadowLeft = std::min({0.0f, strips[0].x0, strips[0].x1});
    shadowRight = std::max({0.0f, strips[0].x0, strips[0].x1});
    if (b == 0 || b == kStrips) {
        finished = true;
        return;
    }
    const float table = strips[0].y0;
    auto widen = [this](const Strip& strip) {
        shadowLeft = std::min({shadowLeft, strip.x0, strip.x1});
        shadowRight = std::max({shadowRight, strip.x0, strip.x1});
    };
    int g = kStrips;
    for (int j = b; j < g; ++j) {
        const Strip& previous = strips[j - 1];
        if (previous.angle < 0.0f && g == kStrips)
            g = std::min(j + j / 2, kStrips);
        Strip& strip = strips[j];
        const float old = strip.angle;
        strip.x0 = previous.x1;
        strip.y0 = previous.y1;
        place(strip, std::min(previous.angle - kStripLag, kPi));
        // The end never dips through the table.
        if (strip.y1 > table)
            place(strip, old);
        widen(strip);
    }
    if (g < kStrips) {
        const float d = strips[g].angle / static_cast<float>(kStrips - g);
        for (int k = g; k < kStrips; ++k) {
            Strip& strip = strips[k];
            strip.x0 = strips[k - 1].x1;
            strip.y0 = strips[k - 1].y1;
            place(strip, std::min(strips[k - 1].angle - d, 0.0f));
            if (strip.y1 > table)
                place(strip, 0.0f);
            widen(strip);
        }
    }
}

void HoEffectChangePage::render(float alpha)
{
    if (m_from->getGraphic() == nullptr || m_to->getGraphic() == nullptr)
        return;
    const int32_t step = elementContentStep(element);
    m_from->getFrameRect(step, m_fromFrame);
    m_to->getFrameRect(step, m_toFrame);
    const float spine = element->startPosition[0];
    const float top = element->startPosition[1] - element->baseHeight * 0.5f;
    const float bottom = top + element->baseHeight;
    if (m_shadow != nullptr) {
        const float left = m_toRight ? spine + shadowLeft - 5.0f : spine - shadowLeft - 5.0f;
        const float right = m_toRight ? spine + shadowRight + 5.0f : spine - shadowRight + 5.0f;
        m_shadow->stretchAlphaRectFx(0, 0, 1, 1, left, top, right, bottom, 1.0f, 0.0f);
    }
    m_shaded = true;
    for (int i = 0; i < kStrips; ++i) {
        const Strip& strip = strips[i];
        flushCoreBatch();
        element->r.setNumber(strip.shade);
        element->g.setNumber(strip.shade);
        element->b.setNumber(strip.shade);
        const float e0 = m_toRight ? spine + strip.x0 : spine - strip.x0;
        const float e1 = m_toRight ? spine + strip.x1 : spine - strip.x1;
        const bool front = strip.angle < 1.57f;
        HoRenderable* picture = front ? m_from : m_to;
        const HoFrameRect& frame = front ? m_fromFrame : m_toFrame;
        float h = 0.0f;
        float h2 = 0.0f;
        if (front) {
            h = m_toRight ? frame.x1 + static_cast<float>(i) * m_fromStrip
                          : m_fromWidth - (frame.x1 + static_cast<float>(i) * m_fromStrip);
            h2 = m_toRight ? h + m_fromStrip : h - m_fromStrip;
        } else {
            h = m_toRight ? m_toWidth - (frame.x1 + static_cast<float>(i) * m_toStrip)
                          : frame.x1 + static_cast<float>(i) * m_toStrip;
            h2 = m_toRight ? h - m_toStrip : h + m_toStrip;
        }
        KVector2 source[4] = {KVector2(h, frame.y1), KVector2(h2, frame.y1), KVector2(h2, frame.y2),
                              KVector2(h, frame.y2)};
        KVector2 destination[4] = {KVector2(e0, top), KVector2(e1, top), KVector2(e1, bottom), KVector2(e0, bottom)};
        picture->draw(element, alpha, source, destination);
    }
}

// ---- rope ---------------------------------------------------------------------------

namespace {

constexpr float kRopeStep = 0.002f;
constexpr float kRopeSpeedLimit = 5000.0f;
constexpr int kRopeSettleSteps = 10000;
constexpr int kRopeStepsPerTick = 5;
constexpr int kRopeDefaultPieces = 50;

} // namespace

HoEffectRope::HoEffectRope(ESceneElement* owner, float length, int points, bool joints)
    : HoEffect(owner, kEffectRope), roundJoints(joints)
{
    stepTotal = kEffectEndless;
    drawsElement = true;
    owner->renderEffect = this;
    const int n = std::max(points, 2);
    const float rest = length / static_cast<float>(n);
    const float mass = static_cast<float>(n) * 0.5f / static_cast<float>(n);
    masses.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        masses[static_cast<size_t>(i)].mass = mass;
        masses[static_cast<size_t>(i)].position =
            KVector2(effectNumber(owner->x) + static_cast<float>(i) * rest, effectNumber(owner->y));
    }
    for (int i = 0; i + 1 < n; ++i) {
        Spring spring;
        spring.a = i;
        spring.b = i + 1;
        spring.restLength = rest;
        springs.push_back(spring);
    }
    int pieces = kRopeDefaultPieces;
    if (ENamedValue* property = owner->getCustomProperty("pieces_count", false)) {
        const float count = property->value.isNumber() ? property->value.payload.number : 50.0f;
        // Held to what a frame can draw.
        pieces = std::isfinite(count) ? static_cast<int>(std::clamp(count, 0.0f, 100000.0f)) : kRopeDefaultPieces;
        pieces = std::max(pieces, n);
    }
    curve.assign(static_cast<size_t>(pieces), KVector2(0.0f, 0.0f));
}

void HoEffectRope::simulate()
{
    for (Mass& mass : masses)
        mass.force = KVector2(0.0f, 0.0f);
    for (const Spring& spring : springs) {
        Mass& a = masses[static_cast<size_t>(spring.a)];
        Mass& b = masses[static_cast<size_t>(spring.b)];
        const float dx = a.position.x - b.position.x;
        const float dy = a.position.y - b.position.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        float fx = 0.0f;
        float fy = 0.0f;
        if (length != 0.0f) {
            const float pull = -spring.stiffness * (length - spring.restLength) / length;
            fx = pull * dx;
            fy = pull * dy;
        }
        fx -= spring.damping * (a.velocity.x - b.velocity.x);
        fy -= spring.damping * (a.velocity.y - b.velocity.y);
        a.force.x += fx;
        a.force.y += fy;
        b.force.x -= fx;
        b.force.y -= fy;
    }
    for (Mass& mass : masses) {
        mass.force.x += gravity.x * mass.mass - airFriction * mass.velocity.x;
        mass.force.y += gravity.y * mass.mass - airFriction * mass.velocity.y;
    }
    for (Mass& mass : masses) {
        if (mass.pinned) {
            mass.velocity = KVector2(0.0f, 0.0f);
            continue;
        }
        mass.velocity.x += mass.force.x / mass.mass * kRopeStep;
        mass.velocity.y += mass.force.y / mass.mass * kRopeStep;
        mass.position.x += mass.velocity.x * kRopeStep;
        mass.position.y += mass.velocity.y * kRopeStep;
    }
}

void HoEffectRope::pin()
{
    const int n = std::min<int>(static_cast<int>(masses.size()), 99);
    for (int k = 1; k <= n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "rope_control_%02d", k);
        ENamedValue* property = element->getCustomProperty(name, false);
        if (property == nullptr || property->value.type != vtElement || property->value.payload.object == nullptr ||
            property->value.namesGone())
            continue;
        const auto* pin = static_cast<const ESceneElement*>(property->value.payload.object);
        Mass& mass = masses[static_cast<size_t>(k - 1)];
        mass.pinned = true;
        mass.position = KVector2(effectNumber(pin->absolute.x), effectNumber(pin->absolute.y));
    }
}

void HoEffectRope::sampleCurve()
{
    // The Bezier curve over every mass position, point by point in its
    // Bernstein form: the weights are walked out from the largest one (index
    // m, scaled to 1) by their running ratio until they no longer count, so a
    // point costs about the square root of the chain's length and needs no
    // working copy of the chain.
    const size_t n = masses.size();
    const size_t pieces = curve.size();
    if (n == 0)
        return;
    const size_t degree = n - 1;
    constexpr double kNegligible = 1e-17;
    for (size_t k = 0; k < pieces; ++k) {
        const float t = pieces > 1 ? static_cast<float>(k) * (1.0f / static_cast<float>(pieces - 1)) : 0.0f;
        if (!(t > 0.0f) || degree == 0) {
            curve[k] = masses.front().position;
            continue;
        }
        if (!(t < 1.0f)) {
            curve[k] = masses.back().position;
            continue;
        }
        const double up = static_cast<double>(t) / (1.0 - static_cast<double>(t));
        const size_t m = std::min(degree, static_cast<size_t>(static_cast<double>(t) * static_cast<double>(n)));
        double sum = 1.0;
        double x = masses[m].position.x;
        double y = masses[m].position.y;
        double weight = 1.0;
        for (size_t i = m; i < degree; ++i) {
            weight *= static_cast<double>(degree - i) / static_cast<double>(i + 1) * up;
            if (weight < kNegligible)
                break;
            sum += weight;
            x += weight * masses[i + 1].position.x;
            y += weight * masses[i + 1].position.y;
        }
        weight = 1.0;
        for (size_t i = m; i > 0; --i) {
            weight *= static_cast<double>(i) / static_cast<double>(degree - i + 1) / up;
            if (weight < kNegligible)
                break;
            sum += weight;
            x += weight * masses[i - 1].position.x;
            y += weight * masses[i - 1].position.y;
        }
        curve[k] = KVector2(static_cast<float>(x / sum), static_cast<float>(y / sum));
    }
}

void HoEffectRope::tick()
{
    pin();
    for (Mass& mass : masses) {
        const float speed = std::hypot(mass.velocity.x, mass.velocity.y);
        if (speed > kRopeSpeedLimit) {
            mass.velocity.x *= kRopeSpeedLimit / speed;
            mass.velocity.y *= kRopeSpeedLimit / speed;
        }
    }
    if (stepCount == 0)
        for (int i = 0; i < kRopeSettleSteps; ++i)
            simulate();
    HoEffect::tick();
    for (int i = 0; i < kRopeStepsPerTick; ++i)
        simulate();
    sampleCurve();
}

void HoEffectRope::drawSegment(const KVector2 quad[4], const HoFrameRect& source, float alpha)
{
    element->drawPictureQuad(element->renderable, alpha, quad, source);
}

void HoEffectRope::render(float alpha)
{
    if (element->renderable == nullptr)
        return;
    const bool clipped = beginClip(element->maskElement);
    const float drawAlpha = effectNumber(element->alpha) * alpha;
    HoFrameRect frame;
    element->renderable->getFrameRect(roundToInt(element->currentTime), frame);
    const HoFrameRect source{frame.x1 + 1.0f, frame.y1 + 1.0f, frame.x2 - 1.0f, frame.y2 - 1.0f};
    const float middle = (source.x1 + source.x2) * 0.5f;
    const HoFrameRect leftHalf{source.x1, source.y1, middle, source.y2};
    const HoFrameRect rightHalf{middle, source.y1, source.x2, source.y2};
    const float w = effectNumber(element->absolute.width) * 0.5f;
    auto around = [w](const KVector2& centre, float angle) {
        return KVector2(centre.x + w * std::cos(angle), centre.y + w * std::sin(angle));
    };
    for (size_t h = 1; h < curve.size(); ++h) {
        const KVector2& a = curve[h - 1];
        const KVector2& b = curve[h];
        const float theta = std::atan2(b.y - a.y, b.x - a.x);
        const KVector2 v(std::cos(theta + 1.57f) * w, std::sin(theta + 1.57f) * w);
        const KVector2 quad[4] = {KVector2(a.x + v.x, a.y + v.y), KVector2(a.x - v.x, a.y - v.y),
                                  KVector2(b.x - v.x, b.y - v.y), KVector2(b.x + v.x, b.y + v.y)};
        drawSegment(quad, source, drawAlpha);
        if (!roundJoints || h < 2)
            continue;
        const KVector2& before = curve[h - 2];
        const float alphaAngle = std::atan2(a.y - before.y, a.x - before.x);
        float s = alphaAngle - theta;
        if (s < 0.0f)
            s += 6.283185f;
        if (s > 0.0f && s < kPi) {
            float u = alphaAngle + 1.57f;
            KVector2 q = around(a, u);
            for (int i = 0; i < 6; ++i) {
                u -= s * 0.16666667f;
                const KVector2 next = around(a, u);
                const KVector2 wedge[4] = {q, a, a, next};
                drawSegment(wedge, leftHalf, drawAlpha);
                q = next;
            }
        } else if (s != 0.0f) {
            float u = alphaAngle - 1.57f;
            KVector2 q = around(a, u);
            const float e = (6.283f - s) * 0.16666667f;
            for (int i = 0; i < 6; ++i) {
                u += e;
                const KVector2 next = around(a, u);
                const KVector2 wedge[4] = {a, q, next, a};
                drawSegment(wedge, rightHalf, drawAlpha);
                q = next;
            }
        }
    }
    flushCoreBatch();
    if (clipped)
        endClip();
}

// ---- stretch ------------------------------------------------------------------------

namespace {

constexpr int kStretchMaxTiles = 500;

} // namespace

HoEffectStretch::HoEffectStretch(ESceneElement* owner, ESceneElement* fromElement, ESceneElement* toElement)
    : HoEffect(owner, kEffectStretch), from(fromElement), to(toElement)
{
    stepTotal = kEffectEndless;
    drawsElement = true;
    owner->renderEffect = this;
    if (from == nullptr || to == nullptr) {
        finished = true;
        return;
    }
    owner->absolute.pivotX.setNumber(0.5f);
    owner->absolute.pivotY.setNumber(0.5f);
}

void HoEffectStretch::tiles(float distance, float tile, int& full, float& rest)
{
    full = 0;
    rest = 0.0f;
    if (!(tile > 0.0f) || !(distance > 0.0f) || !std::isfinite(distance))
        return;
    const float count = std::trunc(distance * (1.0f / tile));
    full = count > static_cast<float>(kStretchMaxTiles) ? kStretchMaxTiles : static_cast<int>(count);
    rest = std::fmod(distance, tile) / tile;
}

void HoEffectStretch::render(float alpha)
{
    if (finished || element->renderable == nullptr || element->renderable->getGraphic() == nullptr)
        return;
    const float tile = effectNumber(element->sy) * element->baseHeight - 2.0f;
    if (effectNumber(element->sx) * element->baseWidth <= 0.0f || !(tile > 0.0f))
        return;
    const float drawAlpha = effectNumber(element->alpha) * alpha;
    const KVector2 f(effectNumber(from->absolute.x), effectNumber(from->absolute.y));
    const KVector2 g(effectNumber(to->absolute.x), effectNumber(to->absolute.y));
    const float dx = g.x - f.x;
    const float dy = g.y - f.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float theta = std::atan2(dy, dx);
    HoFrameRect source;
    effectFrameRect(element, source);
    element->absolute.angle.setNumber(90.0f - theta * 0.31830987f * 180.0f);
    const KVector2 step(std::cos(theta) * tile, std::sin(theta) * tile);
    flushCoreBatch();
    int full = 0;
    float rest = 0.0f;
    tiles(distance, tile, full, rest);
    KVector2 centre(f.x + step.x * 0.5f, f.y + step.y * 0.5f);
    KVector2 corners[4];
    for (int i = 0; i < full; ++i) {
        element->absolute.x.setNumber(centre.x);
        element->absolute.y.setNumber(centre.y);
        element->absolute.corners(corners);
        element->drawPictureQuad(element->renderable, drawAlpha, corners, source);
        centre.x += step.x;
        centre.y += step.y;
    }
    if (rest > 0.0f) {
        element->absolute.x.setNumber(centre.x);
        element->absolute.y.setNumber(centre.y);
        element->absolute.corners(corners);
        corners[3] = KVector2(corners[0].x + (corners[3].x - corners[0].x) * rest,
                              corners[0].y + (corners[3].y - corners[0].y) * rest);
        corners[2] = KVector2(corners[1].x + (corners[2].x - corners[1].x) * rest,
                              corners[1].y + (corners[2].y - corners[1].y) * rest);
        HoFrameRect part = source;
        part.y2 = source.y1 + (source.y2 - source.y1) * rest;
        element->drawPictureQuad(element->renderable, drawAlpha, corners, part);
    }
    flushCoreBatch();
}
