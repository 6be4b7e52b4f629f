// The bubble shooter's field rules: the bullet's flight, sticking,
// combinations, bombs, loose bubbles, bursting and falling.

#include <algorithm>
#include <cmath>

#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"

namespace {

// Factor from radians to degrees, since std::atan2 returns radians while the angles in this unit
// are handled in degrees.
constexpr float kDegrees = 180.0f / 3.14159265358979323846f;

float distance(KVector2 a, float x, float y)
{
    return std::hypot(x - a.x, y - a.y);
}

// atan2 of x over y in degrees, 0..360.
float heading(float dx, float dy)
{
    // With the arguments in this order 0 points along +y (down the field), 90 along +x and 180 up.
    // atan2 gives -180..180, so a leftward -90 becomes 270.
    float angle = std::atan2(dx, dy) * kDegrees;
    return angle < 0.0f ? angle + 360.0f : angle;
}

} // namespace

HoSceneBubbleShooter::Field* HoSceneBubbleShooter::nearestFreeSlot(KVector2 point) const
{
    // A plain scan of the slots, skipping occupied ones and those marked outside. On a tie the
    // earlier slot wins, and the result is null when no slot is free, which callers must test.
    Field* best = nullptr;
    float bestDistance = 0.0f;
    for (const auto& slot : m_slots) {
        if (slot->bubble != nullptr || slot->outside)
            continue;
        const float d = distance(point, slot->x, slot->y);
        if (best == nullptr || d < bestDistance) {
            best = slot.get();
            bestDistance = d;
        }
    }
    return best;
}

// Fills the six hexagonal neighbours; callers check each entry for null before using it. The rows
// above and below are offset by half a bubble, so the second diagonal depends on the row: from
// column 3 a shifted row touches columns 3 and 4 there, an unshifted row columns 3 and 2.
void HoSceneBubbleShooter::neighbours(const Field* slot, Field* out[6]) const
{
    const int32_t col = slot->col;
    const int32_t row = slot->row;
    const int32_t diagonal = isShiftedRow(row) ? col + 1 : col - 1;
    out[0] = slotAt(col - 1, row);
    out[1] = slotAt(col + 1, row);
    out[2] = slotAt(col, row - 1);
    out[3] = slotAt(col, row + 1);
    out[4] = slotAt(diagonal, row - 1);
    out[5] = slotAt(diagonal, row + 1);
}

// Undoes both sides of the bubble-slot link and the m_field entry, but does not delete the figure;
// burst and dropLoose pass it on to another list. The slot is cleared only if it still points at
// this bubble, so a newer occupant is kept.
void HoSceneBubbleShooter::removeFromField(Figure* bubble)
{
    m_field.erase(std::remove(m_field.begin(), m_field.end(), bubble), m_field.end());
    if (bubble->slot != nullptr && bubble->slot->bubble == bubble)
        bubble->slot->bubble = nullptr;
    bubble->slot = nullptr;
}

// Moves the bubble from m_field to m_destroy, where updateBursting shrinks and finally deletes it.
// A loop over m_field by index must not advance after this call, because the next bubble has moved
// into the same position.
void HoSceneBubbleShooter::burst(Figure* bubble)
{
    removeFromField(bubble);
    bubble->mark = frameCounter;
    m_destroy.push_back(bubble);
    ++m_busy;
}

void HoSceneBubbleShooter::newRowRule()
{
    // The fraction is cut off, so a setting of 0.9 counts as 0, which switches the rule off.
    const int32_t after = static_cast<int32_t>(numberOr(m_newBubblesAfter, 0.0f));
    if (after != 0 && m_shots >= after)
        pushRow();
}

// Flies the bullet for one frame in small steps of m_direction, testing for contact after each, so
// a fast bullet cannot jump over a bubble. The position is kept in a local point and written to
// the figure when the frame ends or the bullet is stopped. Paths that end the flight clear
// m_bullet before reloadGun.
void HoSceneBubbleShooter::flyBullet()
{
    if (m_bullet == nullptr || m_table == nullptr)
        return;
    m_cooldown = 10;
    if (frameCounter - m_bullet->mark > kBulletLifetime) {
        m_destroy.push_back(m_bullet);
        ++m_busy;
        m_bullet = nullptr;
        reloadGun();
        return;
    }
    KVector2 point{m_bullet->x(), m_bullet->y()};
    // The number of steps this frame: 12.9 gives 12. The upper bound limits the work a single
    // frame can cause.
    const int32_t speed = static_cast<int32_t>(std::clamp(numberOr(m_bulletSpeed, 0.0f), 0.0f, 10000.0f));
    for (int32_t sub = 1; sub <= speed; ++sub) {
        point.x += m_direction.x;
        point.y += m_direction.y;
        if (m_cannonball) {
            // A cannonball does not stick: it bursts every bubble within one diameter of its path,
            // except those marked god, and flies on.
            for (size_t i = 0; i < m_field.size();) {
                Figure* bubble = m_field[i];
                if (!bubble->god && distance(point, bubble->x(), bubble->y()) <= m_diameter)
                    burst(bubble);
                else
                    ++i;
            }
        } else if (hitField(point)) {
            // hitField has already put the bullet into the field, and its combination may even
            // have moved it to m_destroy. It is still alive there, and bombAt needs only its kind
            // and the contact point.
            Figure* stuck = m_bullet;
            m_bullet = nullptr;
            bombAt(stuck, point);
            reloadGun();
            newRowRule();
            return;
        }
        if (point.y - m_radius <= m_top) {
            const float overshoot = m_top - (point.y - m_radius);
            // More than 2 units past the ceiling, the bullet is set back just below it and the
            // rest of this frame's flight is dropped. With the top at 100 and a radius of 20, a
            // bullet at 117 overshoots by 3 and is placed at 122.
            if (overshoot > 2.0f && !m_cannonball) {
                m_bullet->moveTo(point.x, m_top + 2.0f + m_radius);
                m_direction.y = -m_direction.y;
                callWith("onBulletWallHit", m_bullet);
                return;
            }
            if (isNonZeroNumber(m_stickyCeiling) || m_cannonball) {
                Field* slot = nearestFreeSlot(point);
                Figure* bullet = m_bullet;
                m_bullet = nullptr;
                if (m_cannonball || slot == nullptr) {
                    // A bullet without a free slot does not stick.
                    m_destroy.push_back(bullet);
                    ++m_busy;
                    dropLoose();
                } else {
                    // Slot, bubble and m_field must agree, so all three are set together;
                    // removeFromField takes them apart again.
                    bullet->slot = slot;
                    slot->bubble = bullet;
                    bullet->moveTo(slot->x, slot->y);
                    m_field.push_back(bullet);
                    bombAt(bullet, point);
                    // bombAt may have burst the bullet itself, which leaves its slot null; then
                    // there is no combination left to test.
                    if (isNonZeroNumber(m_stickyCeiling) && bullet->slot != nullptr)
                        testCombination(bullet);
                }
                newRowRule();
                reloadGun();
                return;
            }
            // A ceiling that does not hold bullets just turns the flight downwards, and the
            // remaining steps of this frame still run.
            m_direction.y = -m_direction.y;
            callWith("onBulletWallHit", m_bullet);
        }
        // The gun stands below the table: only a bullet coming down leaves
        // through the bottom.
        if (point.y >= m_bottom && m_direction.y > 0.0f) {
            // Deleted directly rather than through m_destroy, so there is no shrinking and m_busy
            // is not raised.
            deleteSharedFigure(m_bullet);
            m_bullet = nullptr;
            newRowRule();
            reloadGun();
            return;
        }
        const bool right = point.x + m_radius >= m_right;
        if (right || point.x - m_radius <= m_left) {
            // Leaves the loop with m_bullet still set; the same wall test after the loop then ends
            // the cannonball's flight.
            if (m_cannonball)
                break;
            const float beyond = right ? point.x + m_radius - m_right : m_left - (point.x - m_radius);
            m_direction.x = -m_direction.x;
            // Up to 1 unit past the wall the bullet turns and flies on in the same frame. Further
            // out it is set back inside and the frame ends: with the right wall at 500 and a
            // radius of 20, x 482 is 2 beyond and becomes 479.
            if (beyond > 1.0f) {
                m_bullet->moveTo(right ? m_right - 1.0f - m_radius : m_left + 1.0f + m_radius, point.y);
                callWith("onBulletWallHit", m_bullet);
                return;
            }
            callWith("onBulletWallHit", m_bullet);
        }
    }
    m_bullet->moveTo(point.x, point.y);
    const bool atWall = point.x + m_radius >= m_right || point.x - m_radius <= m_left;
    if (m_cannonball && atWall) {
        Figure* bullet = m_bullet;
        m_bullet = nullptr;
        m_destroy.push_back(bullet);
        ++m_busy;
        // The cannonball is only drawn at the slot: the slot's bubble is not set, so it stays free
        // for others.
        if (Field* slot = nearestFreeSlot(point))
            bullet->moveTo(slot->x, slot->y);
        // Bubbles shot away along the path may have held up others.
        dropLoose();
        reloadGun();
    }
}

// Turns the bullet's direction at a bubble it does not stick to. For a square one the side is
// chosen by quadrant: a bubble above or below flips y, one to the left or right flips x.
void HoSceneBubbleShooter::bounceOff(const Figure* bubble, KVector2 point)
{
    const float a = heading(m_direction.x, m_direction.y);
    const float b = heading(bubble->x() - point.x, bubble->y() - point.y);
    if (bubble->square) {
        if (b > 315.0f || b < 45.0f || (b > 135.0f && b < 225.0f))
            m_direction.y = -m_direction.y;
        else
            m_direction.x = -m_direction.x;
        return;
    }
    // Mirrors the heading about the tangent at the contact, which lies at b + 90. Flying straight
    // up (180) into a bubble directly above (180) gives 270 * 2 - 180 = 360, straight down; one at
    // 135 gives 270, to the left.
    setDirection((b + 90.0f) * 2.0f - a);
}

// Looks at the nearest bubble alone and returns true only when the bullet has been placed in the
// field. The caller must then give up m_bullet, even if the combination has already burst it.
bool HoSceneBubbleShooter::hitField(KVector2 point)
{
    if (m_field.empty())
        return false;
    Figure* nearest = nullptr;
    float best = 0.0f;
    for (Figure* bubble : m_field) {
        const float d = distance(point, bubble->x(), bubble->y());
        if (nearest == nullptr || d < best) {
            nearest = bubble;
            best = d;
        }
    }
    if (nearest->nosticky && best <= m_diameter) {
        // Each contact renews the stamp, so a bullet that stays in touch turns only once. Contacts
        // in frames 50, 51 and 52 bounce at 50 alone; the next bounce needs a contact in frame 54
        // or later.
        if (m_lastNostickyContact < frameCounter - 1) {
            bounceOff(nearest, point);
            callWith("onBulletWallHit", m_bullet);
        }
        m_lastNostickyContact = frameCounter;
        return false;
    }
    // Below the ceiling the bullet must come within three quarters of a diameter, so it can slip
    // through narrow gaps. With a diameter of 40 it passes at 35 and sticks at 30, but once it
    // touches the ceiling 35 is enough.
    if (best > m_diameter || (best > 0.75f * m_diameter && point.y > m_top + m_radius))
        return false;
    Field* slot = nearestFreeSlot(point);
    if (slot == nullptr)
        return false;
    callWith("onBulletHit", m_bullet);
    m_bullet->slot = slot;
    slot->bubble = m_bullet;
    m_bullet->moveTo(slot->x, slot->y);
    m_field.push_back(m_bullet);
    testCombination(m_bullet);
    return true;
}

void HoSceneBubbleShooter::testCombination(Figure* bubble)
{
    if (m_field.size() < 2 || bubble == nullptr || bubble->slot == nullptr || bubble->god)
        return;
    // A new generation number makes the marks of earlier searches stale, so no bubble's mark has
    // to be cleared first.
    const uint32_t generation = ++m_generation;
    std::vector<Figure*> run{bubble};
    bubble->visit = generation;
    // The vector is both queue and result: it grows while the index walks it, until no unvisited
    // neighbour of the same kind is left.
    for (size_t i = 0; i < run.size(); ++i) {
        Field* around[6];
        neighbours(run[i]->slot, around);
        for (Field* slot : around) {
            Figure* other = slot != nullptr ? slot->bubble : nullptr;
            if (other == nullptr || other->visit == generation || other->god || other->kindIndex != bubble->kindIndex)
                continue;
            other->visit = generation;
            run.push_back(other);
        }
    }
    // Two of a kind stay, three burst.
    if (run.size() <= 2)
        return;
    // Bursting waits until the search is complete, since burst clears the slot that the search
    // reads its neighbours from.
    for (Figure* member : run)
        burst(member);
    dropLoose();
}

// Marks every bubble connected to row 0, whatever its kind, and lets the unmarked ones fall. A
// nodrop bubble stays even when cut off, but does not hold up its neighbours.
void HoSceneBubbleShooter::dropLoose()
{
    const uint32_t generation = ++m_generation;
    std::vector<Figure*> reached;
    for (int32_t col = 0; col < m_cols; ++col) {
        Field* slot = slotAt(col, 0);
        if (slot != nullptr && slot->bubble != nullptr && slot->bubble->visit != generation) {
            slot->bubble->visit = generation;
            reached.push_back(slot->bubble);
        }
    }
    for (size_t i = 0; i < reached.size(); ++i) {
        Field* around[6];
        neighbours(reached[i]->slot, around);
        for (Field* slot : around) {
            Figure* other = slot != nullptr ? slot->bubble : nullptr;
            if (other == nullptr || other->visit == generation)
                continue;
            other->visit = generation;
            reached.push_back(other);
        }
    }
    // Gathered first, because removeFromField erases from m_field and would break a loop running
    // over it.
    std::vector<Figure*> loose;
    for (Figure* bubble : m_field)
        if (bubble->visit != generation && !bubble->nodrop)
            loose.push_back(bubble);
    for (Figure* bubble : loose) {
        removeFromField(bubble);
        m_falling.push_back(bubble);
        callWith("onBubbleDrop", bubble);
    }
}

void HoSceneBubbleShooter::bombAt(Figure* bullet, KVector2 point)
{
    const float k = std::floor(kindProperty(bullet->kindIndex, "bomb"));
    if (k == 0.0f)
        return;
    // A tenth of a diameter is added so that bubbles exactly k places away are caught: with a
    // diameter of 40, k = 1 reaches 44 and k = 2 reaches 84.
    const float reach = m_diameter * k + 0.1f * m_diameter;
    for (size_t i = 0; i < m_field.size();) {
        Figure* bubble = m_field[i];
        const float d = distance(point, bubble->x(), bubble->y());
        if (!bubble->god && d <= reach) {
            bubble->distance = d;
            burst(bubble);
        } else {
            ++i;
        }
    }
    // updateBursting announces from the front of the list, so this order makes the burst spread
    // outwards from the contact point. Bubbles already waiting in the list are sorted along with
    // the new ones.
    std::stable_sort(m_destroy.begin(), m_destroy.end(),
                     [](const Figure* a, const Figure* b) { return a->distance < b->distance; });
    dropLoose();
}

// Runs on even frames in two stages: first the waiting bubbles are announced and given their
// particle, then all of them shrink together. While particles are being handed out the function
// returns early, so shrinking waits until the whole list is announced.
void HoSceneBubbleShooter::updateBursting()
{
    if (frameCounter % 2 != 0)
        return;
    ESceneElement* particle = nullptr;
    if (const EValue* value = variable("#_destroying_element"); value != nullptr && value->type == vtElement)
        particle = static_cast<ESceneElement*>(value->payload.object);
    for (Figure* bubble : m_destroy) {
        if (bubble->announced)
            continue;
        bubble->announced = true;
        callWith("onDestroyed", bubble);
        if (particle != nullptr) {
            auto* child = new HoFigure(this, particle, bubble);
            child->setX(bubble->x());
            child->setY(bubble->y());
            bubble->addChild(child);
            bubble->mark = frameCounter;
            // One burst every second step.
            return;
        }
    }
    for (size_t i = 0; i < m_destroy.size();) {
        Figure* bubble = m_destroy[i];
        if (bubble->scaleX() > 0.0f || bubble->scaleY() > 0.0f) {
            bubble->setScaleX(std::max(0.0f, bubble->scaleX() - 0.01f));
            bubble->setScaleY(std::max(0.0f, bubble->scaleY() - 0.01f));
            // Pushes the removal 1000 frames ahead on each shrinking pass, so the figure stays for
            // that long after reaching zero size. From full scale the shrinking takes about 100
            // passes, or 200 frames.
            bubble->mark = frameCounter + 1000;
            if (bubble->scaleX() <= 0.0f && bubble->scaleY() <= 0.0f) {
                bubble->setPlaying(false);
                --m_busy;
            }
        }
        if (bubble->mark < frameCounter) {
            // A bubble that shrank to nothing was counted off above and stopped playing; this
            // counts off one that did not go through the shrinking.
            if (bubble->isPlaying())
                --m_busy;
            m_destroy.erase(m_destroy.begin() + static_cast<std::ptrdiff_t>(i));
            deleteSharedFigure(bubble);
            // The row check for shots that ended on m_destroy, made once the last burst has
            // finished.
            if (m_destroy.empty())
                newRowRule();
            continue;
        }
        ++i;
    }
}

void HoSceneBubbleShooter::updateFalling()
{
    const float speed = numberOr(m_dropSpeed, 20.0f);
    for (size_t i = 0; i < m_falling.size();) {
        Figure* bubble = m_falling[i];
        // Bubbles fall by a fixed distance per call; one that has reached the bottom is reported
        // to the script while it still exists, then removed and deleted without advancing the
        // index.
        if (bubble->y() < m_bottom - m_radius) {
            bubble->moveTo(bubble->x(), bubble->y() + speed);
            ++i;
            continue;
        }
        callWith("onBubbleDroped", bubble);
        m_falling.erase(m_falling.begin() + static_cast<std::ptrdiff_t>(i));
        deleteSharedFigure(bubble);
    }
}
