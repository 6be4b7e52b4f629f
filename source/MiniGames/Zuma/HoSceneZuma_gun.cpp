// The ball-chain shooter's gun: aiming, firing, swapping and reloading, the
// bullet's flight and its insertion into the chain, and the drawing of the
// game through the stand-in picture on "render".

#include <algorithm>
#include <cmath>

#include "Content/HoContent.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Framework/ScreenMetrics.h"
#include "MiniGames/Zuma/HoSceneZuma.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Script/HoScriptVariable.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// v is not clamped: 0 gives a and 1 gives b. updateBullet nests three of these to get a point on a
// curve.
KVector2 lerp(const KVector2& a, const KVector2& b, float v)
{
    return KVector2{a.x + (b.x - a.x) * v, a.y + (b.y - a.y) * v};
}

} // namespace

// Turns the gun to the pointer. atan2 takes x first, so the angle is counted from the +y axis: a
// pointer straight along +y gives 0 degrees, one straight along +x gives 90. fire() uses the same
// convention, so the shot follows the picture.
void HoSceneZuma::aimGun()
{
    if (m_gun == nullptr)
        return;
    HoContent* game = content();
    const float px = game != nullptr ? game->clickState().pointerX() : 0.0f;
    const float py = game != nullptr ? game->clickState().pointerY() : 0.0f;
    const float gx = m_gun->x.numberOr(0.0f);
    const float gy = m_gun->y.numberOr(0.0f);
    m_gun->setAngle(std::atan2(px - gx, py - gy) * (1.0f / kPi) * 180.0f);
    m_gun->markChanged();
}

// Launches the current kind towards the pointer. Each refusal comes before makeBall, so no ball is
// made that m_bullet does not take.
void HoSceneZuma::fire()
{
    HoContent* game = content();
    const float px = game != nullptr ? game->clickState().pointerX() : 0.0f;
    const float py = game != nullptr ? game->clickState().pointerY() : 0.0f;
    // A click on an element of this list is not a shot. Entries that are not elements are skipped.
    if (const EValue* region = m_tunables.clickIgnoreRegion; region != nullptr && region->type == vtArray) {
        const EValueArray* entries = region->asArray();
        for (int32_t i = 0; i < entries->count(); ++i) {
            const EValue* entry = (*entries)[i];
            if (entry == nullptr || entry->type != vtElement || entry->payload.object == nullptr)
                continue;
            if (static_cast<ESceneElement*>(entry->payload.object)->hitTest(KVector2{px, py}, nullptr))
                return;
        }
    }
    if (m_bullet != nullptr || m_gun == nullptr || !m_ready)
        return;
    ESceneElement* kind = normalKind(m_currentIndex);
    if (kind == nullptr)
        return;
    m_bullet = makeBall(kind, kNormal, m_currentIndex);
    // The hidden place marks the gun as empty: reloadGun does nothing while m_place0 is visible.
    if (m_place0 != nullptr)
        m_place0->setVisible(false);
    const float gx = m_gun->x.numberOr(0.0f);
    const float gy = m_gun->y.numberOr(0.0f);
    m_bullet->setX(gx);
    m_bullet->setY(gy);
    const int index = sineTableIndex(std::atan2(px - gx, py - gy) * 180.0f / kPi);
    const float speed = numberOr(m_tunables.bulletSpeed, 0.0f);
    // Sine goes with x and cosine with y because the angle starts at the +y axis. The velocity is
    // the distance covered by one updateBullet call.
    m_velocity = KVector2{sinTable[index] * speed, cosTable[index] * speed};
    report("onGunFired", m_bullet);
}

void HoSceneZuma::swapBullets()
{
    if (m_bullet != nullptr || !m_ready)
        return;
    // Both pictures are set from the indices before these are exchanged, so each place gets the
    // other's kind. Swapping first would leave the pictures as they were.
    showBallKind(m_place0, normalKind(m_nextIndex));
    showBallKind(m_place1, normalKind(m_currentIndex));
    std::swap(m_currentIndex, m_nextIndex);
}

// Moves the waiting kind into the gun and draws a new one to wait. It works only after fire() has
// hidden m_place0, so a second call in a row cannot use up another kind.
void HoSceneZuma::reloadGun()
{
    if (m_place0 == nullptr || m_place0->visible || m_kinds.empty())
        return;
    const int32_t count = normalKindCount();
    // A different kind is drawn a bounded number of times; with one kind
    // there is no other to draw.
    int32_t pick = m_nextIndex;
    if (count > 1) {
        int32_t draws = 0;
        do {
            pick = hoRand() % count;
        } while (pick == m_nextIndex && ++draws < kReloadDraws);
        // If every draw repeated the waiting kind, its neighbour is taken, wrapping at the end:
        // with 4 kinds and m_nextIndex 3 the pick is 0.
        if (pick == m_nextIndex)
            pick = (m_nextIndex + 1) % count;
    }
    m_currentIndex = m_nextIndex;
    m_nextIndex = pick;
    showBallKind(m_place0, normalKind(m_currentIndex));
    showBallKind(m_place1, normalKind(m_nextIndex));
    m_place0->setVisible(true);
}

// Advances the bullet by one step, either along its curve into the chain or in free flight. Free
// flight tests the present position against the screen, the barriers and the chain in that order,
// and moves only when none of them ends it.
void HoSceneZuma::updateBullet()
{
    if (m_bullet == nullptr)
        return;
    if (m_insertIndex != -1) {
        // This also catches an insertion of zero steps, so the division by m_insertTotal below
        // never meets 0.
        if (m_insertLeft <= 0) {
            finishInsertion();
            return;
        }
        m_placeholder->setWidth(m_placeholder->width() * m_placeholder->scaleX() + m_widthStep);
        const int32_t p = m_placeholder->pathPosition;
        const KVector2 here = pathPoint(p);
        const KVector2 ahead = pathPoint(p + 3);
        // Taking 90 degrees off the path's direction gives its normal. Where the path runs along
        // +x, the control point lies one ball size away along +y.
        const int index = sineTableIndex(std::atan2(ahead.x - here.x, ahead.y - here.y) * 180.0f / kPi - 90.0f);
        const float size = m_bullet->size();
        const KVector2 control{here.x + sinTable[index] * size, here.y + cosTable[index] * size};
        // v runs from 0 up to just below 1: with 4 steps it is 0, 0.25, 0.5 and 0.75. The call
        // after that puts the bullet in the placeholder's slot.
        const float v = static_cast<float>(m_insertTotal - m_insertLeft) / static_cast<float>(m_insertTotal);
        const KVector2 end{m_placeholder->x(), m_placeholder->y()};
        // A quadratic Bezier curve from the point of impact to the placeholder. The end is read
        // again on each step, so the curve follows a placeholder that moves.
        const KVector2 at = lerp(lerp(m_insertStart, control, v), lerp(control, end, v), v);
        m_bullet->setX(at.x);
        m_bullet->setY(at.y);
        --m_insertLeft;
        return;
    }

    const float r = m_bullet->halfSize();
    const float x = m_bullet->x();
    const float y = m_bullet->y();
    const float width = screenMetrics.screenWidth;
    const float height = screenMetrics.screenHeight;
    const float margin = screenMetrics.offsetX;
    if (x < -r || x > width + 2.0f * margin + r || y < -r || y > height + r) {
        deleteSharedFigure(m_bullet);
        m_bullet = nullptr;
        reloadGun();
        return;
    }
    if (m_barriers != nullptr) {
        const float speed = std::hypot(m_velocity.x, m_velocity.y);
        // The probe lies one radius ahead of the centre, at the bullet's leading edge: velocity
        // (3, 4) and r 20 give an offset of (12, 16). At zero speed it is the centre itself.
        const float scale = speed > 0.0f ? r / speed : 0.0f;
        const KVector2 probe{x + m_velocity.x * scale, y + m_velocity.y * scale};
        for (ESceneElement* barrier : m_barriers->members) {
            if (barrier == nullptr || !barrier->hitTest(probe, nullptr))
                continue;
            if (const EValue* particle = m_tunables.barrierParticle;
                particle != nullptr && particle->type == vtElement && particle->payload.object != nullptr) {
                Figure* spark = makeBall(static_cast<ESceneElement*>(particle->payload.object), kNormal, 0);
                spark->setX(x);
                spark->setY(y);
                spark->dying = true;
                spark->removalCountdown = 400;
                spark->stopCountdown = 100;
                m_dying.push_back(spark);
            }
            deleteSharedFigure(m_bullet);
            m_bullet = nullptr;
            reloadGun();
            return;
        }
    }
    // Only balls nearer than the screen height count, and of two equally near the earlier one
    // wins.
    float best = height;
    int32_t bestIndex = -1;
    for (size_t i = 0; i < m_chain.size(); ++i) {
        const float d = std::hypot(m_chain[i]->x() - x, m_chain[i]->y() - y);
        if (d < best) {
            best = d;
            bestIndex = static_cast<int32_t>(i);
        }
    }
    if (bestIndex >= 0 && m_placeholder != nullptr && best <= m_chain[size_t(bestIndex)]->halfSize() + r) {
        Figure* ball = m_chain[size_t(bestIndex)];
        m_insertStart = KVector2{x, y};
        const KVector2 behind = pathPoint(ball->pathPosition - 1);
        const KVector2 ahead = pathPoint(ball->pathPosition + 1);
        const float dB = std::hypot(behind.x - x, behind.y - y);
        const float dA = std::hypot(ahead.x - x, ahead.y - y);
        // One step for each 10 units between the centres, rounded down: a distance of 32 gives 3
        // steps, one below 10 gives none. The width steps add up to the bullet's diameter.
        m_insertTotal = m_insertLeft = static_cast<int32_t>(best * 0.1f);
        m_widthStep = m_insertTotal > 0 ? 2.0f * r / static_cast<float>(m_insertTotal) : 0.0f;
        m_placeholder->setWidth(1.0f);
        m_inserting = true;
        report("onHit", ball);
        // The nearer of the two path points beside the ball picks the side. Higher chain indices
        // lie further along the path, so "behind" takes the ball's own index and "ahead" the next
        // one. The first ball always takes the bullet ahead of it.
        if (dA > dB && bestIndex > 0) {
            m_placeholder->setPathPosition(ball->pathPosition - static_cast<int32_t>(ball->halfSize()));
            m_insertIndex = bestIndex;
        } else {
            m_placeholder->setPathPosition(ball->pathPosition + 1);
            m_insertIndex = bestIndex + 1;
        }
        insertBall(m_insertIndex, m_placeholder);
        return;
    }
    m_bullet->setX(x + m_velocity.x);
    m_bullet->setY(y + m_velocity.y);
}

// Puts the bullet into the slot that the placeholder held. The slot is searched for again, so it
// is found even if balls before it have come or gone. If the placeholder has left the chain, the
// state is reset and a remaining bullet flies on.
void HoSceneZuma::finishInsertion()
{
    const auto at = std::find(m_chain.begin(), m_chain.end(), m_placeholder);
    if (m_bullet == nullptr || at == m_chain.end()) {
        m_insertIndex = -1;
        m_inserting = false;
        return;
    }
    const int32_t index = static_cast<int32_t>(at - m_chain.begin());
    *at = m_bullet;
    m_bullet->setPathPosition(m_placeholder->pathPosition);
    m_bullet->kind = kNormal;
    // The chain holds the ball from here on. Keeping the pointer would make drawChain render it
    // twice and block the next shot.
    m_bullet = nullptr;
    m_insertIndex = -1;
    m_inserting = false;
    checkMatch(index);
    reloadGun();
}

// ---- drawing ----

void HoSceneZuma::drawChain(float alpha)
{
    if (!m_ready)
        return;
    HoEngine* engine = HoEngine::current();
    // Merges markers and balls by path position, which needs both lists in ascending order; m is
    // the last marker drawn. Markers at 0, 100 and 200 with balls at 50 and 150 come out as 0, 50,
    // 100, 150, 200.
    size_t m = 0;
    if (!m_markers.empty())
        m_markers[0]->render(alpha);
    for (Figure* ball : m_chain) {
        while (m + 1 < m_markers.size() && ball->pathPosition >= m_markers[m]->pathPosition) {
            ++m;
            m_markers[m]->render(alpha);
            if (engine != nullptr)
                engine->flushBatch();
        }
        ball->render(alpha);
    }
    for (size_t i = m + 1; i < m_markers.size(); ++i)
        m_markers[i]->render(alpha);
    // While a bomb plays, the other dying figures are rendered with alpha 0.
    const bool bombPlaying = std::any_of(m_dying.begin(), m_dying.end(),
                                         [](const Figure* f) { return f->kind == kBomb && f->isPlaying(); });
    for (Figure* figure : m_dying)
        figure->render(bombPlaying && figure->kind != kBomb ? 0.0f : alpha);
    if (m_bullet != nullptr)
        m_bullet->render(alpha);
}
