// The timed effects of the property-driven match-3 game (moves, shakes,
// implosions, expansions, removal, landing bounces, kind changes,
// thunderbolts, bombs, timers and the table shake), the placement of figures
// on the screen and their drawing.

#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"

#include <algorithm>
#include <cmath>

#include "Engine/System/KRandom.h"
#include "Framework/KVector2.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/HoSceneImage.h"

namespace {

// Advances figures and the table through effects and then turns the result into screen quads. A
// factory makes an effect, startEffect puts it on a list, and stepEffects steps it until it is
// marked finished, then calls its routines, starts its chained effect and deletes it. Effects
// write a figure's position, scale and pictures in table coordinates; drawFigure converts these to
// a screen rectangle first, and drawPicture reads that rectangle. The scene's own list is stepped
// at the end of draw, so thunderbolts paint over the figures.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

} // namespace

using Figure = HoScenesMatch3::Figure;
using Effect = HoScenesMatch3::Effect;

// ---- effect lists ----

void HoScenesMatch3::EffectList::append(Effect* effect)
{
    effect->listPrev = m_last;
    effect->listNext = nullptr;
    if (m_last != nullptr)
        m_last->listNext = effect;
    else
        m_first = effect;
    m_last = effect;
    ++m_count;
}

// The effect has to be on this list, because its neighbours' links and the list's ends are patched
// without a check. Its own links are cleared, so a walk must read listNext before calling this.
void HoScenesMatch3::EffectList::remove(Effect* effect)
{
    if (effect->listPrev != nullptr)
        effect->listPrev->listNext = effect->listNext;
    else
        m_first = effect->listNext;
    if (effect->listNext != nullptr)
        effect->listNext->listPrev = effect->listPrev;
    else
        m_last = effect->listPrev;
    effect->listPrev = effect->listNext = nullptr;
    --m_count;
}

// Unlinks each effect before deleting it, so the list stays consistent while destructors run.
// Neither finish nor the routines are called; chained effects that have not started go with their
// predecessor.
void HoScenesMatch3::EffectList::clear()
{
    while (m_first != nullptr) {
        Effect* effect = m_first;
        remove(effect);
        delete effect;
    }
}

// ---- the base effect ----

HoScenesMatch3::Effect::~Effect()
{
    // A started effect belongs to the list it was put on, so deleting it here as well would free
    // it twice. Deleting an unstarted one runs this destructor again for its own successor and so
    // frees the rest of the chain.
    if (next != nullptr && !nextStarted)
        delete next;
}

// Returns the argument, not this effect, so a->then(b)->then(c) builds a, b, c. The caller has to
// keep the head of the chain for startEffect. A successor set earlier that has not started is
// deleted.
Effect* HoScenesMatch3::Effect::then(Effect* effect)
{
    if (next != nullptr && !nextStarted)
        delete next;
    next = effect;
    nextStarted = false;
    return effect;
}

void HoScenesMatch3::Effect::finish()
{
    if (scene != nullptr && !routines.empty()) {
        // The routines are moved out first, so one that adds a routine to this effect cannot
        // disturb the loop, and none is called twice.
        const std::vector<Routine> calls = std::move(routines);
        routines.clear();
        for (Routine routine : calls)
            routine(scene, figure);
    }
    // Tested after the routines, since one of them may have released the figure. The chain
    // continues on the figure's own list even when this effect was on the scene's list; without a
    // figure it stops here.
    if (figure != nullptr && next != nullptr && !nextStarted && !figure->free) {
        nextStarted = true;
        scene->startEffect(figure->effects, next);
    }
}

// Takes ownership of the effect; null is ignored. Effects that lose to a newcomer are only marked,
// not deleted, because this may be called from inside a walk over the same list. The next walk to
// reach them still runs their finish, and with it their routines and chained effects.
void HoScenesMatch3::startEffect(EffectList& list, Effect* effect)
{
    if (effect == nullptr)
        return;
    list.append(effect);
    const bool takesOver = effect->type == Effect::kMove || effect->type == Effect::kImplode ||
                           effect->type == Effect::kExpand || effect->type == Effect::kPingPong;
    // The loop stops before the last element, which is the newcomer itself. An effect started on
    // the scene's list ends nothing, even if it carries a figure.
    if (takesOver && effect->figure != nullptr && &list == &effect->figure->effects)
        for (Effect* other = list.first(); other != nullptr && other->listNext != nullptr; other = other->listNext)
            other->finished = true;
}

// An effect marked finished from outside is not stepped again but still goes through finish. With
// a null figure, as for the scene's list, the walk runs to the end.
void HoScenesMatch3::stepEffects(EffectList& list, Figure* figure)
{
    // Remembered because finish can release the figure, which empties the list and would leave the
    // saved following pointer dangling.
    Cell* home = figure != nullptr ? figure->cell : nullptr;
    Effect* effect = list.first();
    while (effect != nullptr) {
        if (!effect->finished) {
            effect->step();
            effect->firstStep = false;
        }
        // Read after the step, so an effect that the step itself appended is still reached.
        Effect* following = effect->listNext;
        if (!effect->finished) {
            effect = following;
            continue;
        }
        // Effects a finishing one starts are appended and step from the next
        // walk on.
        list.remove(effect);
        // The effect is already off the list here. If finish releases the figure and its list is
        // cleared, this effect is not among those deleted, and the delete below stays the single
        // one.
        effect->finish();
        delete effect;
        // The figure may have left its cell (removed, released) meanwhile:
        // its list is then emptied or no longer this walk's.
        if (figure != nullptr && (figure->free || figure->cell != home))
            return;
        effect = following;
    }
}

// ---- effect kinds ----

class HoScenesMatch3::EffectMove : public Effect {
public:
    EffectMove(HoScenesMatch3* scene, Figure* figure, float x, float y, float speed)
        : Effect(scene, figure, kMove), targetX(x), targetY(y), speed(speed)
    {
    }
    // Walks straight towards the target by speed units a step and snaps to it once less than 1.5
    // steps remain. With distance 200 and speed 20 it makes nine moves, leaving 20, and arrives on
    // the tenth step.
    void step() override
    {
        const float dx = targetX - figure->x;
        const float dy = targetY - figure->y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (firstStep) {
            // Allows three times the steps the distance needs, 30 for distance 200 at speed 20, so
            // a figure pushed about by another effect still arrives in the end. A limit that is
            // not finite becomes 0 and the figure jumps to its target at once.
            const float limit = distance / speed * 3.0f;
            stepLimit = std::isfinite(limit) ? int32_t(std::min(limit, 100000.0f)) : 0;
            stepCount = 0;
        }
        if (stepCount >= stepLimit) {
            arrive();
            return;
        }
        ++stepCount;
        figure->moving = true;
        // This test also guards the divisions below: past it the distance is at least 1.5 times
        // the speed, which makeMove keeps above zero.
        if (1.5f * speed > distance) {
            arrive();
            return;
        }
        figure->x += dx / distance * speed;
        figure->y += dy / distance * speed;
    }
    // Runs as well when another effect cut the move short. The figure then counts as landed where
    // it stands, since the target is set in arrive and not here. The flags are set before the
    // routines so that these see a figure at rest.
    void finish() override
    {
        figure->moving = false;
        figure->landed = true;
        Effect::finish();
    }

private:
    void arrive()
    {
        figure->x = targetX;
        figure->y = targetY;
        finished = true;
    }
    float targetX;
    float targetY;
    float speed;
    int32_t stepLimit = 0;
};

// Swings the figure sideways in ever shorter runs that add up to zero. Strength 2 gives steps of 5
// units: three right, four left, three right, two left, so x goes +15, -5, +10, 0. The figure is
// back at its start only if the shake runs to its end, because the start position is not stored.
class HoScenesMatch3::EffectShake : public Effect {
public:
    EffectShake(HoScenesMatch3* scene, Figure* figure, int32_t strength)
        : Effect(scene, figure, kShake), remaining(2 * strength + 1), position(strength),
          swingStep(10.0f / float(strength))
    {
    }
    void step() override
    {
        // The counter starts at strength rather than 0, which makes the first run about half as
        // long as a full one and centres the swing. The step that turns the direction does not
        // move the figure.
        if (remaining > position) {
            figure->x += swingStep * direction;
            ++position;
            return;
        }
        --remaining;
        direction = -direction;
        position = 0;
        if (remaining < 2)
            finished = true;
    }

private:
    int32_t remaining;
    int32_t position;
    float swingStep;
    float direction = 1.0f;
};

// Shrinks both scales until neither is above 0.1. At scale 1 and speed 0.25 four steps reach 0 and
// a fifth, finding nothing to shrink, ends the effect. The speed has to be positive for the effect
// to end by itself.
class HoScenesMatch3::EffectImplode : public Effect {
public:
    EffectImplode(HoScenesMatch3* scene, Figure* figure, float speed) : Effect(scene, figure, kImplode), speed(speed) {}
    void step() override
    {
        bool shrank = false;
        for (float* scale : {&figure->scaleX, &figure->scaleY}) {
            if (*scale > 0.1f) {
                *scale = std::max(0.0f, *scale - speed);
                shrank = true;
            }
        }
        if (!shrank)
            finished = true;
    }

private:
    float speed;
};

// Moves both scales towards the target and clamps them there; the sign of the step chooses growing
// or shrinking. From 1 to 1.5 by 0.2 the scale goes 1.2, 1.4, 1.5 and the fourth step ends it. A
// zero step, or a target on the wrong side, ends it at once without a change.
class HoScenesMatch3::EffectExpand : public Effect {
public:
    EffectExpand(HoScenesMatch3* scene, Figure* figure, float target, float step)
        : Effect(scene, figure, kExpand), target(target), stepSize(step)
    {
    }
    void step() override
    {
        bool changed = false;
        for (float* scale : {&figure->scaleX, &figure->scaleY}) {
            if (stepSize > 0.0f && *scale < target) {
                *scale = std::min(target, *scale + stepSize);
                changed = true;
            } else if (stepSize < 0.0f && *scale > target) {
                *scale = std::max(target, *scale + stepSize);
                changed = true;
            }
        }
        if (!changed)
            finished = true;
    }

private:
    float target;
    float stepSize;
};

// Gives the figure back to the pool as the last link of a destruction. The work sits in finish
// because the release must come when this effect is off the figure's list.
class HoScenesMatch3::EffectRemoveFigure : public Effect {
public:
    EffectRemoveFigure(HoScenesMatch3* scene, Figure* figure) : Effect(scene, figure, kRemove) {}
    void step() override { finished = true; }
    void finish() override
    {
        HoScenesMatch3* owner = scene;
        Figure* gone = figure;
        // Reported before the release, while the figure still has the cell and kind that the
        // script is told about.
        owner->report("onDestroyed", gone, true);
        Effect::finish();
        owner->releaseFigure(gone);
    }
};

// Bounces a figure above its resting y, each time to a top 5 units lower, until the top meets the
// resting line. With y growing downwards, base 100, height 20 and speed 6, the tops are 80, 85, 90
// and 95, and the figure then rests at 100. A figure that starts moving ends the bounce where it
// is, without a return to base.
class HoScenesMatch3::EffectPingPong : public Effect {
public:
    EffectPingPong(HoScenesMatch3* scene, Figure* figure, float height, float speed)
        : Effect(scene, figure, kPingPong), height(height), speed(speed), startSpeed(speed)
    {
    }
    void step() override
    {
        // A bounce without height or speed ends at once.
        if (figure->moving || (firstStep && (!(height > 0.0f) || !(startSpeed > 0.0f) || !std::isfinite(height) ||
                                             !std::isfinite(startSpeed)))) {
            finished = true;
            return;
        }
        if (firstStep) {
            base = figure->y;
            // From here on height holds the y coordinate of the current top, no longer a distance.
            height = figure->y - height;
        }
        float& top = height;
        // Positive speed rises and slows by 1 a step; zero or negative speed falls and gains 1 a
        // step. At or below base the start speed is restored for the next bounce.
        if (speed > 0.0f) {
            if (figure->y > top) {
                figure->y -= speed;
                speed -= 1.0f;
                // A bounce too weak to reach the top makes its peak the top,
                // so every bounce is lower than the one before.
                if (speed <= 0.0f && figure->y > top)
                    top = figure->y;
            }
            if (figure->y <= top) {
                top += 5.0f;
                speed = 0.0f;
            }
        } else if (figure->y < base) {
            figure->y -= speed;
            speed -= 1.0f;
        } else {
            speed = startSpeed;
        }
        if (top >= base) {
            // The fall can overshoot the base by part of a step, so the exact resting place is put
            // back at the end.
            figure->y = base;
            finished = true;
        }
    }

private:
    float height;
    float speed;
    float startSpeed;
    float base = 0.0f;
};

// Turns the figure into another kind in a single step, keeping its record and cell. An index
// outside the kinds leaves the figure as it is and reports nothing.
class HoScenesMatch3::EffectChangeFigure : public Effect {
public:
    EffectChangeFigure(HoScenesMatch3* scene, Figure* figure, int32_t kind)
        : Effect(scene, figure, kChange), targetKind(kind)
    {
    }
    void step() override
    {
        finished = true;
        if (targetKind < 0 || targetKind >= int32_t(scene->kinds.size()))
            return;
        // The script hears of the old kind, so this comes before applyKind overwrites it. The call
        // may release the figure, hence the test after it.
        scene->report("onDestroyed", figure, true);
        if (figure->free)
            return;
        scene->applyKind(figure, targetKind);
        // Undoes what a preceding implosion left behind; without it the new figure would stay
        // shrunken and marked as being destroyed.
        figure->scaleX = figure->scaleY = 1.0f;
        figure->destroying = false;
        figure->landed = false;
        if ((scene->kinds[size_t(targetKind)].type & kSpecial) != 0)
            scene->shakeTable();
    }

private:
    int32_t targetKind;
};

// Sends four arms out from a cell. The figures in their way are destroyed in the constructor, thus
// when the effect is made and not when it starts; the steps merely draw the arms for 200
// milliseconds. Without a template figure or a cell nothing is destroyed and the first step ends
// it.
class HoScenesMatch3::EffectThunderbolt : public Effect {
public:
    EffectThunderbolt(HoScenesMatch3* scene, Figure* figure, Cell* cell) : Effect(scene, figure, kThunderbolt), cell(cell)
    {
        if (scene->thunderboltTemplate == nullptr || cell == nullptr)
            return;
        static const int32_t kDirections[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        for (int32_t d = 0; d < 4; ++d) {
            int32_t col = cell->col + kDirections[d][0];
            int32_t row = cell->row + kDirections[d][1];
            int32_t walked = 0;
            // An arm ends at the board's edge or before a blocked cell. Figures that survive
            // blasts are passed over and do not stop it.
            while (Cell* visited = scene->cellAt(col, row)) {
                if ((visited->type & kCellBlocked) != 0)
                    break;
                if (visited->occupied && visited->figure != nullptr && (visited->figure->type & kSurvivesBlasts) == 0)
                    scene->destroyFigure(visited->figure, false);
                ++walked;
                col += kDirections[d][0];
                row += kDirections[d][1];
            }
            active[d] = walked > 0;
            // Even directions are vertical and measure in cell heights, odd ones in cell widths.
            // Three cells of height 50 give a reach of 150.
            reach[d] = float(walked) * (d % 2 == 0 ? scene->cellHeight : scene->cellWidth);
        }
    }
    void step() override
    {
        Figure* bolt = scene->thunderboltTemplate;
        if (bolt == nullptr || cell == nullptr) {
            finished = true;
            return;
        }
        const double now = scene->clock();
        if (firstStep)
            endTime = now + 200.0;
        if (now >= endTime) {
            bolt->slots[1].visible = false;
            bolt->slots[2].visible = false;
            // The routines and the chained effect go to whichever figure now stands in the cell,
            // as the one given at creation may have gone. An empty cell gives the routines a null
            // figure.
            figure = cell->occupied ? cell->figure : nullptr;
            finished = true;
            return;
        }
        for (int32_t d = 0; d < 4; ++d) {
            if (!active[d] || !(bolt->height > 0.0f))
                continue;
            const float length = reach[d];
            bolt->x = cell->centreX;
            bolt->y = cell->centreY;
            bolt->scaleX = 1.0f;
            // Stretches the one template picture over the whole arm and then centres it halfway
            // along. A reach of 150 with a template 75 high gives scale 2 and a shift of 75 from
            // the cell's centre. Horizontal arms are the same picture turned by 90 degrees.
            bolt->scaleY = length / bolt->height;
            bolt->rotation = d % 2 == 0 ? 0.0f : 90.0f;
            if (d == 0)
                bolt->y -= length / 2.0f;
            else if (d == 1)
                bolt->x += length / 2.0f;
            else if (d == 2)
                bolt->y += length / 2.0f;
            else
                bolt->x -= length / 2.0f;
            bolt->slots[1].visible = bolt->slots[1].element != nullptr;
            bolt->slots[2].visible = bolt->slots[2].element != nullptr;
            // Draws at once, because the same template is placed anew for the next arm. This is
            // why the effect has to be stepped during drawing. The slots are hidden again
            // afterwards, so the template shows nothing between steps.
            scene->drawFigure(bolt, 1.0f);
            bolt->slots[1].visible = false;
            bolt->slots[2].visible = false;
        }
    }

    bool active[4] = {false, false, false, false};
    float reach[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    Cell* cell;
    double endTime = 0.0;
};

// Destroys the eight neighbours of a cell on each of 100 steps, so a figure that drops in beside
// it meanwhile is hit as well. The figure in the cell itself is spared here.
class HoScenesMatch3::EffectBomb : public Effect {
public:
    EffectBomb(HoScenesMatch3* scene, Figure* figure, Cell* cell) : Effect(scene, figure, kBomb), cell(cell) {}
    void step() override
    {
        if (cell == nullptr) {
            finished = true;
            return;
        }
        // The explosion picture is laid over whatever figure is in the cell on the first step. Its
        // life of 50 is counted in picture updates, not in steps of this effect.
        if (firstStep && cell->occupied && cell->figure != nullptr && scene->explosionKind >= 0) {
            scene->setFigurePicture(cell->figure, 0, scene->kinds[size_t(scene->explosionKind)].background);
            cell->figure->slots[0].life = 50;
            cell->figure->layer = 2;
        }
        static const int32_t kAround[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}};
        for (const auto& offset : kAround) {
            Cell* other = scene->cellAt(cell->col + offset[0], cell->row + offset[1]);
            if (other != nullptr && other->occupied && other->figure != nullptr &&
                (other->figure->type & kSurvivesBlasts) == 0)
                scene->destroyFigure(other->figure, false);
        }
        if (++stepCount >= 100)
            finished = true;
    }

private:
    Cell* cell;
};

// Waits for a number of game steps and then lets its routines and chain run. The end is fixed when
// the timer is made, so the time a chained timer spends waiting for its predecessor counts too. It
// compares the scene's counter, so being stepped more or less often does not change its length.
class HoScenesMatch3::EffectTimer : public Effect {
public:
    EffectTimer(HoScenesMatch3* scene, Figure* figure, int32_t steps)
        : Effect(scene, figure, kTimer), endStep(scene->stepCounter + steps)
    {
    }
    void step() override
    {
        if (scene->stepCounter >= endStep)
            finished = true;
    }

private:
    int32_t endStep;
};

// Alternates the table between a random offset and its resting place. That place is read when the
// effect is made, so the table must not be displaced by another shake then; shakeTable sees to
// this by prolonging a running one.
class HoScenesMatch3::EffectShakeTable : public Effect {
public:
    explicit EffectShakeTable(HoScenesMatch3* scene) : Effect(scene, nullptr, kShakeTable)
    {
        if (scene->table != nullptr) {
            restX = scene->table->x.numberOr(0.0f);
            restY = scene->table->y.numberOr(0.0f);
        }
    }
    void step() override
    {
        ESceneElement* table = scene->table;
        if (table == nullptr) {
            finished = true;
            return;
        }
        // The scene's list is stepped with every draw, so several calls can fall into one game
        // step. This lets the table move once for each step whatever the frame rate.
        if (lastStep == scene->stepCounter)
            return;
        lastStep = scene->stepCounter;
        if (shakesDone >= allowed) {
            table->setPosition(restX, restY);
            finished = true;
            return;
        }
        if (!displaced) {
            // About a 150th of the table's scaled width, cut to whole units: 1000 gives 6, and
            // anything under 150 gives 0, a shake that does not show.
            const float distance = float(int32_t(scene->tableScaleX * scene->tableWidth * 0.006666667f));
            const float angle = float(hoRand() % 360) * kDegrees;
            table->setPosition(restX + std::sin(angle) * distance, restY + std::cos(angle) * distance);
        } else {
            table->setPosition(restX, restY);
        }
        table->markChanged();
        displaced = !displaced;
        ++shakesDone;
    }
    void finish() override
    {
        // Must happen before stepEffects deletes this effect; otherwise the next shakeTable would
        // prolong a deleted one.
        if (scene->runningTableShake == this)
            scene->runningTableShake = nullptr;
        Effect::finish();
    }

    int32_t allowed = 25;

private:
    int32_t shakesDone = 0;
    int32_t lastStep = -1;
    float restX = 0.0f;
    float restY = 0.0f;
    bool displaced = false;
};

// ---- factories ----

Effect* HoScenesMatch3::makeMove(Figure* figure, float x, float y, float speed)
{
    // A zero, negative or NaN speed falls back to 20, since EffectMove divides by it.
    return new EffectMove(this, figure, x, y, speed > 0.0f ? speed : 20.0f);
}

Effect* HoScenesMatch3::makeShake(Figure* figure, int32_t strength)
{
    // At least 1, because the swing step is 10 divided by the strength.
    return new EffectShake(this, figure, std::max(strength, 1));
}

Effect* HoScenesMatch3::makeImplode(Figure* figure, float speed)
{
    return new EffectImplode(this, figure, speed);
}

Effect* HoScenesMatch3::makeExpand(Figure* figure, float target, float step)
{
    return new EffectExpand(this, figure, target, step);
}

Effect* HoScenesMatch3::makeRemove(Figure* figure)
{
    return new EffectRemoveFigure(this, figure);
}

Effect* HoScenesMatch3::makePingPong(Figure* figure, float height, float speed)
{
    return new EffectPingPong(this, figure, height, speed);
}

Effect* HoScenesMatch3::makeChange(Figure* figure, int32_t kind)
{
    return new EffectChangeFigure(this, figure, kind);
}

Effect* HoScenesMatch3::makeThunderbolt(Figure* figure, Cell* cell)
{
    return new EffectThunderbolt(this, figure, cell);
}

Effect* HoScenesMatch3::makeBomb(Figure* figure, Cell* cell)
{
    return new EffectBomb(this, figure, cell);
}

Effect* HoScenesMatch3::makeTimer(Figure* figure, int32_t steps)
{
    return new EffectTimer(this, figure, steps);
}

Effect* HoScenesMatch3::makeShakeTable()
{
    return new EffectShakeTable(this);
}

// Keeps one table shake at a time. A call during a shake adds 50 swings to it, so the 25 of a
// fresh one become 75.
void HoScenesMatch3::shakeTable()
{
    if (runningTableShake != nullptr) {
        static_cast<EffectShakeTable*>(runningTableShake)->allowed += 50;
        return;
    }
    runningTableShake = makeShakeTable();
    startEffect(sceneEffects, runningTableShake);
}

// ---- screen placement and drawing ----

void HoScenesMatch3::updateScreenPosition(Figure* figure)
{
    const float zoom = camera ? camera->zoom() : 1.0f;
    const float margin = screenMetrics.offsetX;
    const float wide = 2.0f * margin + screenMetrics.screenWidth;
    const float gameHeight = screenMetrics.screenHeight;
    const float width = tableScaleX * zoom * figure->width * figure->scaleX;
    const float height = tableScaleY * zoom * figure->height * figure->scaleY;
    // Scales and turns the figure's offset about the table's point, then moves it back, so figures
    // follow a table that is moved, scaled or rotated.
    const float ox = (figure->x - tableX) * tableScaleX;
    const float oy = (figure->y - tableY) * tableScaleY;
    const float length = std::sqrt(ox * ox + oy * oy);
    const float angle = std::atan2(oy, ox) - tableAngle * kDegrees;
    const float turnedX = std::cos(angle) * length;
    const float turnedY = std::sin(angle) * length;
    // Zooms about the middle of the full width, margins included, and then takes the left margin
    // off again. At zoom 1 the result is the table coordinate less the margin. Vertically, with
    // height 768 and zoom 2, y 484 lies 100 below the middle and lands at 584.
    figure->screenX = (turnedX + tableX - wide / 2.0f) * zoom + wide / 2.0f - margin;
    figure->screenY = (turnedY + tableY - gameHeight / 2.0f) * zoom + gameHeight / 2.0f;
    // The rectangle is not rotated; drawPicture turns it about the centre when it builds the
    // corners.
    figure->screenLeft = figure->screenX - width / 2.0f;
    figure->screenRight = figure->screenX + width / 2.0f;
    figure->screenTop = figure->screenY - height / 2.0f;
    figure->screenBottom = figure->screenY + height / 2.0f;
}

// Chooses the source rectangle of the current animation frame and counts down the slot's life.
// Animation runs on the clock and not on calls, so its speed does not depend on the frame rate.
void HoScenesMatch3::updatePicture(Figure*, PictureSlot& slot)
{
    HoRenderable* picture = slot.picture;
    if (picture == nullptr)
        return;
    HoFrameRect whole;
    picture->getFrameRect(0, whole);
    int32_t columns = 1, rowsOfSheet = 1;
    float rate = 0.0f;
    HoSceneImage* image = picture->kind() == kRenderablePicture ? static_cast<HoSceneImage*>(picture) : nullptr;
    if (image != nullptr && image->columns() >= 1 && image->rows() >= 1) {
        columns = image->columns();
        rowsOfSheet = image->rows();
        rate = image->framesPerSecond();
        // The whole sheet, not the cell the picture shows by itself.
        if (HoTexture* texture = image->getTexture(); texture != nullptr && image->getGraphic() != nullptr) {
            whole.x1 = 0.0f;
            whole.y1 = 0.0f;
            whole.x2 = whole.x1 + (whole.x2 - whole.x1) * float(columns);
            whole.y2 = whole.y1 + (whole.y2 - whole.y1) * float(rowsOfSheet);
        }
    }
    const int32_t frames = columns * rowsOfSheet;
    if (frames > 1 && slot.animating) {
        const double now = clock();
        const double advance = (now - slot.lastFrameTime) * double(rate) * 0.001;
        if (advance >= 1.0 && std::isfinite(advance)) {
            // At 10 frames a second, 250 ms advance two frames. The sum is made in 64 bits and
            // wrapped, so a long pause cannot overflow the index.
            slot.frameIndex = int32_t((int64_t(slot.frameIndex) + int64_t(advance)) % frames);
            slot.lastFrameTime = now;
        }
    } else if (!slot.animating) {
        slot.frameIndex = 0;
    }
    if (frames > 1) {
        const float cellW = (whole.x2 - whole.x1) / float(columns);
        const float cellH = (whole.y2 - whole.y1) / float(rowsOfSheet);
        // Frames run along a row first: in a sheet of 4 columns, frame 5 is column 1 of row 1.
        const int32_t col = slot.frameIndex % columns;
        const int32_t row = slot.frameIndex / columns;
        slot.x1 = whole.x1 + cellW * float(col);
        slot.x2 = slot.x1 + cellW;
        slot.y1 = whole.y1 + cellH * float(row);
        slot.y2 = slot.y1 + cellH;
    } else {
        slot.x1 = whole.x1;
        slot.x2 = whole.x2;
        slot.y1 = whole.y1;
        slot.y2 = whole.y2;
    }
    ++slot.updateCount;
    // A life of 50 shows the picture for 50 updates; the 51st hides it. Life 0 never does.
    if (slot.life != 0 && slot.updateCount > slot.life)
        slot.visible = false;
}

void HoScenesMatch3::stepSlotParticles(Figure* figure, PictureSlot& slot)
{
    ESceneElement* element = slot.element;
    if (element == nullptr || slot.emitter == nullptr)
        return;
    // The element is shared by the figures that use this picture, so it is only borrowed: placed
    // at this figure for the emitter, then put back. The coordinates are saved as EValue, so
    // whatever they held returns and not just a number.
    const EValue savedX = element->x;
    const EValue savedY = element->y;
    const bool savedVisible = element->visible;
    element->setVisible(true);
    element->setPosition(figure->screenX, figure->screenY);
    if (!slot.emitter->isStarted())
        slot.emitter->start(element, true, nullptr, nullptr, 0.0f, 0.0f, -1.0f);
    slot.emitter->setEmitterPosition(figure->screenX, figure->screenY);
    // Once the life is over the emitter is still stepped, so that it can come to its end before it
    // is deleted below.
    slot.emitting = slot.life == 0 || slot.updateCount <= slot.life;
    slot.emitter->step(slot.emitting ? 2 : 1);
    if (slot.emitter->isFinished() || !slot.emitter->isRunning()) {
        slot.emitter->releaseParticles();
        delete slot.emitter;
        slot.emitter = nullptr;
    }
    element->restorePosition(savedX, savedY);
    element->setVisible(savedVisible);
}

void HoScenesMatch3::drawPicture(Figure* figure, PictureSlot& slot, int32_t index, float alpha)
{
    if (slot.element == nullptr || slot.picture == nullptr)
        return;
    // Comes before the visibility test because it may hide a slot whose life has just ended, and
    // because it fills in the source rectangle used below.
    updatePicture(figure, slot);
    if (!slot.visible)
        return;
    float halfW = (figure->screenRight - figure->screenLeft) / 2.0f;
    float halfH = (figure->screenBottom - figure->screenTop) / 2.0f;
    // The background fills the figure's rectangle exactly; the foreground and effect pictures are
    // sized relative to it by their own factors.
    if (index != 1) {
        halfW *= slot.sizeFactorX;
        halfH *= slot.sizeFactorY;
    }
    const float angle = (tableAngle + figure->rotation) * kDegrees;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Corners go round from top left through top right and bottom right to bottom left, matching
    // the source rectangle. At 90 degrees the corner (-20, -30) turns to (30, -20).
    const float local[4][2] = {{-halfW, -halfH}, {halfW, -halfH}, {halfW, halfH}, {-halfW, halfH}};
    KVector2 corners[4];
    for (int32_t i = 0; i < 4; ++i) {
        corners[i].x = figure->screenX + local[i][0] * c - local[i][1] * s;
        corners[i].y = figure->screenY + local[i][0] * s + local[i][1] * c;
    }
    HoFrameRect source;
    source.x1 = slot.x1;
    source.x2 = slot.x2;
    source.y1 = slot.y1;
    source.y2 = slot.y2;
    slot.element->drawPictureQuad(slot.picture, alpha, corners, source);
}

void HoScenesMatch3::drawFigure(Figure* figure, float alpha)
{
    // Refreshed on every draw, since effects change the position and scale that the pictures and
    // their corners depend on.
    updateScreenPosition(figure);
    // Background, foreground, then the effect picture on top. A slot with a live emitter shows its
    // particles instead of the picture.
    for (int32_t index : {1, 2, 0}) {
        PictureSlot& slot = figure->slots[index];
        if (!slot.visible)
            continue;
        if (slot.emitter != nullptr)
            slot.emitter->render(1.0f, false, false);
        else
            drawPicture(figure, slot, index, alpha);
    }
}

void HoScenesMatch3::drawFigures(float alpha)
{
    // Higher layers cover lower ones, and inside a layer the pool's order decides. A figure whose
    // layer is outside 0 to 3 is not drawn. The thunderbolt template is left to its effect, which
    // places it itself.
    for (int32_t layer = 0; layer <= 3; ++layer)
        for (Figure& figure : pool)
            if (!figure.free && figure.layer == layer && &figure != thunderboltTemplate)
                drawFigure(&figure, alpha);
}

void HoScenesMatch3::draw(float alpha, ESceneGroup* group, bool applyCamera)
{
    HoScene::draw(alpha, group, applyCamera);
    if (!ready)
        return;
    drawFigures(alpha);
    // Stepped after the figures because a thunderbolt paints from within its step and has to lie
    // over them.
    stepEffects(sceneEffects, nullptr);
}
