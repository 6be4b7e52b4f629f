// A field of a match-3 table: its set-up from a level cell, figures that
// enter and leave it, and the motion state machine of falls and swaps.

#include <algorithm>
#include <cmath>

#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Names.h"
#include "MiniGames/Match3Table/Match3Level.h"

namespace NSMatch3 {

namespace {

// Pixels per step of a move when the table's "drop_speed" is unset or not a
// positive number.
constexpr float kDefaultDropSpeed = 10.0f;

} // namespace

EField::EField(ETable* owner, int32_t c, int32_t r) : EElement(kField), table(owner), column(c), row(r) {}

EField::~EField()
{
    dropEffects();
}

// Applies a level cell's flags, figure and spawner. The flags are taken at each call, but a field
// that does not exist or is still busy stops there and gets neither figure nor spawner.
void EField::setupFromCell(const ECellInfo& cell)
{
    exists = (cell.flags & kCellExists) != 0;
    locked = (cell.flags & kCellLocked) != 0;
    closed = (cell.flags & kCellClosed) != 0;
    noMatch = (cell.flags & kCellNoMatch) != 0;
    if (!exists || busy())
        return;
    // Slot -1 means the cell brings no figure; a figure already standing here is kept.
    if (cell.slot != -1 && figure == nullptr) {
        if (EFigure* placed = table->createFigure(cell.slot, this)) {
            EValue ignored;
            table->events->raise(kOnSpawn, {table->events->tableArgument(), EEvents::figureArgument(placed),
                                            EEvents::inOutArgument(&ignored)});
        }
        // enter() turns an idle field to kFalling. Going back to kIdle lets a starting figure
        // stand still instead of landing with a bounce.
        state = kIdle;
    }
    if (cell.hasSpawner) {
        if (!spawner)
            spawner = std::make_unique<ESpawner>(this);
        spawner->setup(cell);
    }
}

// Expects an empty field: a figure still held would be overwritten without being detached. Only an
// idle field starts to fall, so the kSwapping that takeFigure() has set beforehand stays.
void EField::enter(EFigure* g)
{
    figure = g;
    g->rowValue.setNumber(float(row));
    g->columnValue.setNumber(float(column));
    g->field = this;
    g->parent = this;
    addChild(g);
    if (state == kIdle)
        state = kFalling;
}

// Hands the figure to the caller, null for an empty field. The state becomes kIdle either way,
// while the motion and the partner stay as they were.
EFigure* EField::leave()
{
    EFigure* g = figure;
    if (g != nullptr) {
        g->field = nullptr;
        removeChild(g);
    }
    figure = nullptr;
    state = kIdle;
    return g;
}

void EField::clearMotion()
{
    if (figure != nullptr)
        figure->dropEffects();
    state = kIdle;
    offsetX = offsetY = 0.0f;
    motionX = motionY = 0.0f;
    sleep.setNumber(-1.0f);
    pending = -1;
    matches.clear();
}

// Moves the source's figure here. If this field is occupied, the nested call first sends its
// figure to the source, which leave() has just emptied, so the nesting ends after one level. With
// loose set the exchanged figures fall like dropped ones; otherwise both fields go to kSwapping
// and are judged on arrival.
void EField::takeFigure(EField* source, bool loose)
{
    // Where the figure is shown now, before the exchange moves the other.
    const float shownX = source->x + source->motionX;
    const float shownY = source->y + source->motionY;
    // Read early as well: the nested call overwrites the source's speedFactor.
    const float speed = source->speedFactor;
    EFigure* g = source->leave();
    if (figure != nullptr) {
        source->takeFigure(this, loose);
        if (!loose)
            state = source->state = kSwapping;
    } else {
        state = kFalling;
    }
    if (g == nullptr)
        return;
    enter(g);
    partner = source;
    // The motion is the way still to go, seen from the new field. A figure from a field 60 pixels
    // to the right starts with motionX 60 and runs down to 0, so it does not jump on the screen.
    motionX = shownX - x;
    motionY = shownY - y;
    motionAngle = std::atan2(motionY, motionX);
    speedFactor = speed;
}

void EField::step()
{
    --pending;
    if (sleep.isNumber() && sleep.payload.number > 0.0f) {
        sleep.payload.number -= 0.01f;
        busyCount += 1;
    }
    // Puts a resting field in order when the counter hits a multiple of 2000. A positive value set
    // in pending fires that many steps later; from -1 it takes 1999 steps to reach -2000. A field
    // busy at that moment misses its turn.
    if (pending % 2000 == 0 && exists && !busy()) {
        state = kIdle;
        offsetX = offsetY = 0.0f;
        motionX = motionY = 0.0f;
        if (std::find(table->landed.begin(), table->landed.end(), this) == table->landed.end())
            table->landed.push_back(this);
        sleep.setNumber(-1.0f);
        pending = -1;
        restart = true;
        matches.clear();
    }
    stepEffects();
    stepChildren();
    settleBusy();
    if (exists && !busy() && figure != nullptr && state == kIdle && !locked && figure->allowsSelect() && pending < 0) {
        scaleX = scaleY = 1.0f + hoverPulse * 0.05f;
        offsetY = height * -0.05f * hoverPulse;
    } else {
        scaleX = scaleY = 1.0f;
    }
    hoverPulse *= 0.9f;
    stepMotion();
    // The light runs on as a wave: with lightLength 20 the neighbours are lit when the counter has
    // come down to 14, six steps after this field.
    if (int32_t(lightCounter) == int32_t(lightLength * 0.7f)) {
        for (EField* next : {table->neighbour(this, 1, 0), table->neighbour(this, 0, 1)}) {
            if (next != nullptr)
                next->lightCounter = next->lightLength = lightLength;
        }
    }
    // The counter rests below zero; the light spreads only from a lit field.
    if (lightCounter > -1.0f)
        lightCounter -= 1.0f;
    // Clipping matters only while a figure moves in; at rest the figure is drawn whole again.
    if (state == kIdle)
        clip = false;
}

void EField::stepMotion()
{
    float speed = table->valueNumber(names().dropSpeed, kDefaultDropSpeed);
    // The negated test also catches NaN, which would otherwise spoil the motion.
    if (!(speed > 0.0f))
        speed = kDefaultDropSpeed;
    if (state != kIdle)
        table->resetIdle();
    switch (state) {
    case kSwapping:
    case kSwappingBack:
    case kFalling: {
        const float length = std::sqrt(motionX * motionX + motionY * motionY);
        const float stepLength = speedFactor * speed;
        // With speed 10 and factor 1, a motion of 60 shrinks to 50, 40, 30, 20 and 10; the sixth
        // step finds 10 not greater than 10 and snaps to 0, so the figure never overshoots.
        if (length > stepLength) {
            motionX -= motionX / length * stepLength;
            motionY -= motionY / length * stepLength;
            table->resetIdle();
            break;
        }
        motionX = motionY = 0.0f;
        speedFactor = 1.0f;
        if (state == kSwapping) {
            state = kSwapArrived;
        } else if (state == kSwappingBack) {
            state = kIdle;
            partner = nullptr;
        } else {
            // While the field below is in motion this one stays in kFalling with no way left and
            // asks again each step. If the field below can receive a figure, this one goes idle
            // without a bounce or an entry in the landed list.
            EField* below = table->neighbour(this, 0, 1);
            if (below == nullptr)
                state = kLanded;
            else if (below->state != kIdle)
                ; // waits for the field below
            else if (table->canReceive(below))
                state = kIdle;
            else
                state = kLanded;
        }
        break;
    }
    case kSwapArrived:
        // The field that arrives first waits here; the second one to step finds both arrived and
        // judges the swap once for the pair.
        if (partner != nullptr && partner->state == kSwapArrived) {
            EField* other = partner;
            state = other->state = kIdle;
            if (!table->evaluateSwap(this, other)) {
                // A refused swap is exchanged back. takeFigure() sets kSwapping, which must be
                // replaced, or the return trip would be judged again and the figures would swap
                // without end.
                takeFigure(other, false);
                state = other->state = kSwappingBack;
            }
        }
        break;
    case kWait1:
        state = kWait2;
        break;
    case kWait2:
        state = kLanded;
        break;
    case kLanded:
        state = kIdle;
        motionX = motionY = 0.0f;
        speedFactor = 1.0f;
        if (std::find(table->landed.begin(), table->landed.end(), this) == table->landed.end())
            table->landed.push_back(this);
        new EEffectBounce(this);
        break;
    default:
        break;
    }
}

} // namespace NSMatch3
