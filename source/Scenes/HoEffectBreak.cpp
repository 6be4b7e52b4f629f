#include "Scenes/HoEffectBreak.h"

#include <algorithm>
#include <cmath>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Script/HoScriptFunction.h"

namespace {

float between(float a, float b)
{
    return a + (b - a) * randomUnitFloat();
}

// Adds the source rectangle drawn onto a quad to the core's batch.
void batchQuad(HoTexture* texture, const HoFrameRect& s, const KVector2 d[4])
{
    texture->batchStretchAlphaRectFx(s.x1, s.y1, s.x2, s.y1, s.x2, s.y2, s.x1, s.y2, d[0].x, d[0].y, d[1].x, d[1].y,
                                     d[2].x, d[2].y, d[3].x, d[3].y);
}

// Binds the picture's texture to the core's batch and sets the surface's
// colour; false when there is nothing to draw with.
bool bindPicture(ESceneElement* element, HoTexture* texture, float alpha)
{
    HoEngine* core = HoEngine::current();
    if (core == nullptr || texture == nullptr)
        return false;
    core->bindBatchTexture(texture, 0);
    if (KGraphic* surface = core->getBoundSurface())
        surface->setBlitColor(element->r.numberOr(1.0f), element->g.numberOr(1.0f), element->b.numberOr(1.0f), alpha);
    return true;
}

} // namespace

// ---- black hole ---------------------------------------------------------------------

HoEffectBlackHole::HoEffectBlackHole(ESceneElement* owner, float cx, float cy, float seconds)
    : HoEffect(owner, kEffectBlackHole), centre(cx, cy)
{
    if (owner->renderable == nullptr || owner->renderable->getGraphic() == nullptr || !(seconds > 0.0f)) {
        finished = true;
        return;
    }
    drawsElement = true;
    stepTotal = effectStepsOf(seconds);
    KVector2 c[4];
    effectCorners(owner, c);
    const KVector2 middle((c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f);
    int far = 0;
    float farthest = -1.0f;
    for (int i = 0; i < 4; ++i) {
        const float d = std::hypot(c[i].x - cx, c[i].y - cy);
        if (d > farthest) {
            farthest = d;
            far = i;
        }
    }
    const float u = std::atan2(c[far].y - cy, c[far].x - cx);
    const float v = std::atan2(middle.y - cy, middle.x - cx);
    radius = farthest / std::cos(u - v);
    for (int n = 0; n < kGrid; ++n)
        for (int k = 0; k < kGrid; ++k) {
            const float fk = static_cast<float>(k) / 10.0f;
            const float fn = static_cast<float>(n) / 10.0f;
            grid[n * kGrid + k] = KVector2(c[0].x + (c[1].x - c[0].x) * fk + (c[3].x - c[0].x) * fn,
                                           c[0].y + (c[1].y - c[0].y) * fk + (c[3].y - c[0].y) * fn);
        }
}

void HoEffectBlackHole::tick()
{
    HoEffect::tick();
    if (finished)
        return;
    for (KVector2& p : grid) {
        const float dx = p.x - centre.x;
        const float dy = p.y - centre.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (!(d >= 10.0f))
            continue;
        const float a = std::acos(d / radius) + (3.14159265f / 2.0f) / static_cast<float>(stepTotal);
        const float k = std::cos(a) * radius / d;
        // A point the pull would throw off the picture stays where it is.
        if (!std::isfinite(k))
            continue;
        p = KVector2(centre.x + dx * k, centre.y + dy * k);
    }
}

void HoEffectBlackHole::render(float alpha)
{
    HoRenderable* picture = element->renderable;
    if (picture == nullptr || picture->getGraphic() == nullptr) {
        finished = true;
        return;
    }
    HoFrameRect frame;
    effectFrameRect(element, frame);
    const float dx = (frame.x2 - frame.x1) * 0.1f;
    const float dy = (frame.y2 - frame.y1) * 0.1f;
    for (int r = 0; r < 10; ++r)
        for (int k = 0; k < 10; ++k) {
            const float x1 = frame.x1 + static_cast<float>(k) * dx;
            const float y1 = frame.y1 + static_cast<float>(r) * dy;
            const KVector2 source[4] = {KVector2(x1, y1), KVector2(x1 + dx, y1), KVector2(x1 + dx, y1 + dy),
                                        KVector2(x1, y1 + dy)};
            const KVector2 destination[4] = {grid[r * kGrid + k], grid[r * kGrid + k + 1],
                                             grid[(r + 1) * kGrid + k + 1], grid[(r + 1) * kGrid + k]};
            picture->draw(element, alpha, source, destination);
        }
}

// ---- sand ---------------------------------------------------------------------------

HoEffectSand::HoEffectSand(ESceneElement* owner, float seconds, int columnCount, int rowCount)
    : HoEffect(owner, kEffectSand)
{
    HoRenderable* picture = owner->renderable;
    if (picture == nullptr || picture->getTexture() == nullptr || picture->getGraphic() == nullptr) {
        finished = true;
        return;
    }
    picture->getFrameRect(roundToInt(owner->currentTime), m_source);
    columns = std::max(columnCount, 1);
    rows = std::max(rowCount, 1);
    drawsElement = true;
    m_sourceCellWidth = (m_source.x2 - m_source.x1) / static_cast<float>(columns);
    m_sourceCellHeight = (m_source.y2 - m_source.y1) / static_cast<float>(rows);
    grains.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), Grain());
    stepTotal = effectStepsOf(std::max(seconds, 1.0f));
    released = 1;
    tick();
}

void HoEffectSand::tick()
{
    HoEffect::tick();
    if (finished)
        return;
    effectCorners(element, m_corners);
    m_cellWidth = (m_corners[1].x - m_corners[0].x) / static_cast<float>(columns);
    m_cellHeight = (m_corners[3].y - m_corners[0].y) / static_cast<float>(rows);
    if (stepCount % 5 == 0)
        released = std::min(released + 1, rows);
    for (int i = 0; i < released; ++i)
        for (int j = 0; j < columns; ++j) {
            Grain& grain = grains[static_cast<size_t>(i) * static_cast<size_t>(columns) + static_cast<size_t>(j)];
            if (grain.speed == 0.0f) {
                grain.x = m_corners[0].x + static_cast<float>(j) * m_cellWidth;
                grain.y = m_corners[0].y + static_cast<float>(i) * m_cellHeight;
                if (hoRand() & 1)
                    grain.speed = 1.0f;
            } else {
                grain.speed *= 1.0333333f;
                grain.y += grain.speed * randomUnitFloat();
                if (hoRand() & 1)
                    grain.x -= randomUnitFloat();
                else
                    grain.x += randomUnitFloat();
            }
        }
}

void HoEffectSand::render(float alpha)
{
    HoRenderable* picture = element->renderable;
    HoTexture* texture = picture != nullptr ? picture->getTexture() : nullptr;
    flushCoreBatch();
    if (!bindPicture(element, texture, alpha))
        return;
    const KVector2* c = m_corners;
    if (released < rows) {
        const float m = (c[3].y - c[0].y) / static_cast<float>(rows) * static_cast<float>(released);
        const float s = m_source.y1 + m_sourceCellHeight * static_cast<float>(released);
        const HoFrameRect intact{m_source.x1, s, m_source.x2, m_source.y2};
        const KVector2 quad[4] = {KVector2(c[0].x, c[0].y + m), KVector2(c[1].x, c[1].y + m), c[2], c[3]};
        batchQuad(texture, intact, quad);
    }
    for (int i = released - 1; i >= std::max(0, released - 30); --i)
        for (int j = columns - 1; j >= 0; --j) {
            const Grain& grain =
                grains[static_cast<size_t>(i) * static_cast<size_t>(columns) + static_cast<size_t>(j)];
            const float sx = m_source.x1 + static_cast<float>(j) * m_sourceCellWidth;
            const float sy = m_source.y1 + static_cast<float>(i) * m_sourceCellHeight;
            const HoFrameRect cell{sx, sy, sx + m_sourceCellWidth, sy + m_sourceCellHeight};
            const KVector2 quad[4] = {KVector2(grain.x, grain.y), KVector2(grain.x + m_cellWidth, grain.y),
                                      KVector2(grain.x + m_cellWidth, grain.y + m_cellHeight),
                                      KVector2(grain.x, grain.y + m_cellHeight)};
            batchQuad(texture, cell, quad);
        }
    flushCoreBatch();
}

// ---- explosion ----------------------------------------------------------------------

void HoExplosionParameters::read(HoScriptFunction* function)
{
    struct Field {
        const char* name;
        float HoExplosionParameters::*value;
    };
    static const Field fields[] = {
        {"parts", &HoExplosionParameters::parts},
        {"angle_offset", &HoExplosionParameters::angleOffset},
        {"gravity_x", &HoExplosionParameters::gravityX},
        {"gravity_y", &HoExplosionParameters::gravityY},
        {"min_speed", &HoExplosionParameters::minSpeed},
        {"max_speed", &HoExplosionParameters::maxSpeed},
        {"air_friction_min", &HoExplosionParameters::frictionMin},
        {"air_friction_max", &HoExplosionParameters::frictionMax},
        {"offset_explode_x", &HoExplosionParameters::offsetX},
        {"offset_explode_y", &HoExplosionParameters::offsetY},
        {"rotation_min", &HoExplosionParameters::rotationMin},
        {"rotation_max", &HoExplosionParameters::rotationMax},
        {"scale_x_min", &HoExplosionParameters::scaleXMin},
        {"scale_x_max", &HoExplosionParameters::scaleXMax},
        {"scale_y_min", &HoExplosionParameters::scaleYMin},
        {"scale_y_max", &HoExplosionParameters::scaleYMax},
        {"delay_gravity", &HoExplosionParameters::delayGravity},
        {"delay_air_friction", &HoExplosionParameters::delayFriction},
        {"delay_rotate", &HoExplosionParameters::delayRotate},
        {"delay_velocity_x", &HoExplosionParameters::delayVelocityX},
        {"delay_velocity_y", &HoExplosionParameters::delayVelocityY},
        {"delay_scale_x", &HoExplosionParameters::delayScaleX},
        {"delay_scale_y", &HoExplosionParameters::delayScaleY},
    };
    *this = HoExplosionParameters();
    if (function != nullptr)
        for (const Field& field : fields) {
            ENamedValue* value = function->properties.findValue(gameStringTable().internString(field.name), false);
            if (value != nullptr && value->value.isNumber())
                this->*field.value = value->value.payload.number;
        }
    for (float* delay : {&delayGravity, &delayFriction, &delayRotate, &delayVelocityX, &delayVelocityY, &delayScaleX,
                         &delayScaleY})
        *delay *= 100.0f;
}

HoEffectExplode::HoEffectExplode(ESceneElement* owner, const HoExplosionParameters& tuning, float seconds)
    : HoEffect(owner, kEffectExplode), parameters(tuning)
{
    stepTotal = effectStepsOf(seconds);
    drawsElement = true;
    const float parts = std::min(parameters.parts, kMaxParts);
    if (!(parts > 0.0f))
        return;
    pieceWidth = effectNumber(owner->absolute.width) / parts;
    pieceHeight = effectNumber(owner->absolute.height) / parts;
    HoFrameRect frame;
    if (owner->renderable != nullptr)
        owner->renderable->getFrameRect(0, frame);
    const float cellWidth = (frame.x2 - frame.x1) / parts;
    const float cellHeight = (frame.y2 - frame.y1) / parts;
    KVector2 c[4];
    effectCorners(owner, c);
    const KVector2 e(effectNumber(owner->absolute.x) + parameters.offsetX,
                     effectNumber(owner->absolute.y) + parameters.offsetY);
    const int count = static_cast<int>(std::ceil(parts));
    pieces.reserve(static_cast<size_t>(count) * static_cast<size_t>(count));
    for (int column = 0; static_cast<float>(column) < parts; ++column)
        for (int row = 0; static_cast<float>(row) < parts; ++row) {
            Piece piece;
            piece.centre = KVector2(c[0].x + (static_cast<float>(column) + 0.5f) * pieceWidth,
                                    c[0].y + (static_cast<float>(row) + 0.5f) * pieceHeight);
            piece.source = HoFrameRect{static_cast<float>(column) * cellWidth, static_cast<float>(row) * cellHeight,
                                       static_cast<float>(column + 1) * cellWidth,
                                       static_cast<float>(row + 1) * cellHeight};
            piece.width = pieceWidth;
            piece.height = pieceHeight;
            piece.spin = between(parameters.rotationMin, parameters.rotationMax);
            const float dx = piece.centre.x - e.x;
            const float dy = piece.centre.y - e.y;
            const float turn = between(-parameters.angleOffset, parameters.angleOffset) * 3.14159265f / 180.0f;
            const float direction = std::atan2(dy, dx) + turn;
            const float speed = between(parameters.minSpeed, parameters.maxSpeed);
            if (dx == 0.0f && dy == 0.0f)
                piece.velocity = KVector2(speed, 0.0f);
            else
                piece.velocity = KVector2(std::cos(direction) * speed, std::sin(direction) * speed);
            piece.friction = between(parameters.frictionMin, parameters.frictionMax);
            piece.life = static_cast<float>(stepTotal) * randomUnitFloat();
            piece.scaleXTarget = between(parameters.scaleXMin, parameters.scaleXMax);
            piece.scaleYTarget = between(parameters.scaleYMin, parameters.scaleYMax);
            pieces.push_back(piece);
        }
}

void HoEffectExplode::tick()
{
    HoEffect::tick();
    if (finished)
        return;
    const float n = static_cast<float>(stepCount);
    const float total = static_cast<float>(stepTotal);
    const HoExplosionParameters& p = parameters;
    for (Piece& piece : pieces) {
        if (p.delayGravity < n) {
            piece.velocity.x += p.gravityX;
            piece.velocity.y += p.gravityY;
        }
        if (p.delayFriction < n && piece.friction != 0.0f) {
            piece.velocity.x *= 1.0f / piece.friction;
            piece.velocity.y *= 1.0f / piece.friction;
        }
        if (p.delayRotate < n)
            piece.angle += piece.spin;
        if (p.delayVelocityX < n)
            piece.centre.x += piece.velocity.x;
        if (p.delayVelocityY < n)
            piece.centre.y += piece.velocity.y;
        if (p.delayScaleX < n)
            piece.width = (n / total * (piece.scaleXTarget - 1.0f) + 1.0f) * pieceWidth;
        if (p.delayScaleY < n)
            piece.height = (n / total * (piece.scaleYTarget - 1.0f) + 1.0f) * pieceHeight;
    }
}

void HoEffectExplode::render(float alpha)
{
    (void)alpha;
    HoRenderable* picture = element->renderable;
    HoTexture* texture = picture != nullptr ? picture->getTexture() : nullptr;
    if (!bindPicture(element, texture, 1.0f))
        return;
    HoEngine* core = HoEngine::current();
    // The pieces' cells lie in the frame the element shows; an
    // "animate_frames" that is neither below nor above 0 (0, text, any other
    // kind) leaves them at the picture's origin.
    HoFrameRect frame;
    const ENamedValue* frames = element->getCustomProperty("animate_frames", false);
    if (frames == nullptr ||
        (frames->value.isNumber() && (frames->value.payload.number < 0.0f || frames->value.payload.number > 0.0f)))
        effectFrameRect(element, frame);
    const float n = static_cast<float>(stepCount);
    EAbsoluteTransform transform;
    for (size_t i = 0; i < pieces.size();) {
        Piece& piece = pieces[i];
        if (n > 0.8f * piece.life)
            piece.alpha = 1.0f - (n - 0.8f * piece.life) / (piece.life - 0.8f * piece.life);
        if (KGraphic* surface = core->getBoundSurface())
            surface->setBlitColor(element->r.numberOr(1.0f), element->g.numberOr(1.0f), element->b.numberOr(1.0f),
                                  piece.alpha);
        transform.x.setNumber(piece.centre.x);
        transform.y.setNumber(piece.centre.y);
        transform.width.setNumber(piece.width);
        transform.height.setNumber(piece.height);
        transform.angle.setNumber(piece.angle);
        KVector2 corners[4];
        transform.corners(corners);
        const HoFrameRect source{piece.source.x1 + frame.x1, piece.source.y1 + frame.y1, piece.source.x2 + frame.x1,
                                 piece.source.y2 + frame.y1};
        batchQuad(texture, source, corners);
        if (piece.life <= n) {
            piece = pieces.back();
            pieces.pop_back();
            continue;
        }
        ++i;
    }
    flushCoreBatch();
}
