// The match-3 table's own scene graph: transforms, elements with their
// effects and busy counts, the effects, and the spawners.

#include "MiniGames/Match3Table/Match3Elements.h"

#include <algorithm>
#include <cmath>

#include "Engine/System/KRandom.h"
#include "Framework/KVector2.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Level.h"

namespace NSMatch3 {

namespace {

constexpr float kPi = 3.14159265358979323846f;

} // namespace

// ---- transform ----

void ETransform::pointToScene(float& px, float& py, float* outScaleX, float* outScaleY, float* angleOut) const
{
    // Each level applies offset, then scale, then rotation, then position, and the result feeds
    // the parent's space. With offset 1, scale 2, angle 0 and x 10, a px of 3 becomes (3 + 1) * 2
    // + 10 = 18. The scale and angle outputs are accumulated, so callers start them at 1, 1 and 0.
    for (const ETransform* t = this; t != nullptr; t = t->parent) {
        const float u = (px + t->offsetX) * t->scaleX;
        const float v = (py + t->offsetY) * t->scaleY;
        const float c = std::cos(t->angle);
        const float s = std::sin(t->angle);
        px = u * c - v * s + t->x;
        py = v * c + u * s + t->y;
        if (outScaleX != nullptr)
            *outScaleX *= t->scaleX;
        if (outScaleY != nullptr)
            *outScaleY *= t->scaleY;
        if (angleOut != nullptr)
            *angleOut += t->angle;
    }
}

void ETransform::quadToScene(KVector2 quad[4]) const
{
    for (int32_t i = 0; i < 4; ++i)
        pointToScene(quad[i].x, quad[i].y);
}

void ETransform::sceneToLocal(float& px, float& py) const
{
    // The outermost transform is undone first, so the recursion runs before this element's own
    // steps, which reverse pointToScene(): position, rotation, scale, offset.
    if (parent != nullptr)
        parent->sceneToLocal(px, py);
    const float dx = px - x;
    const float dy = py - y;
    const float c = std::cos(-angle);
    const float s = std::sin(-angle);
    const float u = dx * c - dy * s;
    const float v = dy * c + dx * s;
    // A zero scale has no inverse; the point then falls on the origin before the offset is taken
    // off, which avoids a division by zero.
    px = (scaleX != 0.0f ? u / scaleX : 0.0f) - offsetX;
    py = (scaleY != 0.0f ? v / scaleY : 0.0f) - offsetY;
}

// ---- element ----

EElement::~EElement()
{
    // With the flag set, dropEffects() would only mark the effects and nobody would delete them
    // afterwards. Their finish() does not run here.
    m_steppingEffects = false;
    dropEffects();
}

void EElement::addChild(EElement* child)
{
    if (std::find(children.begin(), children.end(), child) == children.end())
        children.push_back(child);
}

void EElement::removeChild(EElement* child)
{
    auto found = std::find(children.begin(), children.end(), child);
    if (found != children.end())
        children.erase(found);
}

void EElement::stepEffects()
{
    m_steppingEffects = true;
    // The index and the size are read afresh each round because a step or an end may append to
    // this list: a finished merge adds an implode to its own target, which then takes its first
    // step in this same pass.
    for (size_t i = 0; i < effects.size();) {
        EEffect* effect = effects[i];
        if (effect->finished) {
            effects.erase(effects.begin() + std::ptrdiff_t(i));
            delete effect;
            continue;
        }
        // step() sees counter values from 1 to duration, and the call after that ends the effect.
        // A duration of 100 gives 100 steps, the end on call 101 and deletion on call 102; a
        // duration of 0 ends on the first call.
        const uint32_t before = effect->counter++;
        if (before < effect->duration)
            effect->step();
        else
            effect->end();
        ++i;
    }
    m_steppingEffects = false;
}

void EElement::dropEffects()
{
    // An effect whose step() is still on the call stack must not be deleted, nor may the list
    // shrink under the loop. Setting finished also turns a later end() into a no-op, so finish()
    // stays uncalled.
    if (m_steppingEffects) {
        for (EEffect* effect : effects) {
            effect->finished = true;
            effect->dropped = true;
        }
        return;
    }
    std::vector<EEffect*> gone;
    gone.swap(effects);
    for (EEffect* effect : gone)
        delete effect;
}

EEffect* EElement::findEffect(int32_t code) const
{
    // Ended effects linger on the list until the next effects step, so they are passed over here.
    for (EEffect* effect : effects)
        if (effect->code == code && !effect->finished)
            return effect;
    return nullptr;
}

void EElement::localQuad(KVector2 quad[4]) const
{
    quad[0] = KVector2(-width / 2.0f, -height / 2.0f);
    quad[1] = KVector2(width / 2.0f, -height / 2.0f);
    quad[2] = KVector2(width / 2.0f, height / 2.0f);
    quad[3] = KVector2(-width / 2.0f, height / 2.0f);
}

void EElement::stepChildren()
{
    // A child's step may take figures out of the list (a swap's evaluation
    // recycles them): walk a copy, kept from step to step.
    if (children.empty())
        return;
    // A nested walk needs a list of its own, since refilling m_walk would invalidate the iterators
    // of the outer loop.
    if (m_walkingChildren) {
        const std::vector<EElement*> list = children;
        for (EElement* child : list)
            if (std::find(children.begin(), children.end(), child) != children.end())
                child->step();
        return;
    }
    m_walkingChildren = true;
    m_walk.assign(children.begin(), children.end());
    // A child removed by an earlier sibling's step is skipped; one added during the walk waits for
    // the next walk.
    for (EElement* child : m_walk)
        if (std::find(children.begin(), children.end(), child) != children.end())
            child->step();
    m_walkingChildren = false;
}

void EElement::settleBusy()
{
    // Effects count up busyCount while they step, and this moves the result into busyLast. Without
    // it busy() would turn false as soon as the count is cleared, although work goes on.
    busyLast = busyCount > 0;
    busyCount = 0;
}

void EElement::step()
{
    stepEffects();
    stepChildren();
    settleBusy();
}

// ---- effects ----

EEffect::EEffect(EElement* effectTarget, int32_t kindCode, uint32_t steps)
    : duration(steps), code(kindCode), target(effectTarget)
{
    // Ending the older effects runs their finish(), so the target is back at rest before the new
    // effect begins. This one joins the list afterwards and so does not end itself.
    for (size_t i = 0; i < target->effects.size(); ++i)
        if (target->effects[i]->code == code)
            target->effects[i]->end();
    // From here the target's list owns the effect and deletes it, so effects must be created with
    // new.
    target->effects.push_back(this);
}

void EEffect::end()
{
    if (finished)
        return;
    // Set before finish() so that a nested end() cannot run it twice.
    finished = true;
    finish();
}

// The base constructor runs before the members are set, so a bounce still running has already put
// the scale back to 1 when the start scales are read. Otherwise repeated bounces would build on
// each other.
EEffectBounce::EEffectBounce(EField* field)
    : EEffect(field, kBounce, 100), frequency(hoRand() % 5 + 1), startScaleX(field->scaleX),
      startScaleY(field->scaleY), startWidth(field->width)
{
}

void EEffectBounce::step()
{
    const float t = float(counter) / 100.0f;
    // A sine that dies away: with frequency 1 and counter 25, t is 0.25, the sine is 1 and d is
    // 0.15 / e^1.25, about 0.043. At t = 1 the divisor is about 148, so the jump to rest is tiny.
    const float d = std::sin(float(frequency) * t * 2.0f * kPi) * 0.15f / std::exp(5.0f * t);
    target->scaleX = startScaleX + d;
    target->scaleY = startScaleY + d;
    // For a square field starting at scale 1, this shift cancels the growth at the edge at -height
    // / 2, which stays almost still while the opposite edge moves.
    target->offsetY = startWidth * d * 0.5f;
}

void EEffectBounce::finish()
{
    target->offsetX = target->offsetY = 0.0f;
    target->scaleX = target->scaleY = 1.0f;
}

EEffectImplode::EEffectImplode(EField* field, ETable* owner) : EEffect(field, kImplode, 100), table(owner)
{
    // Makes the field busy at once, before the effect's first step; each step then renews the
    // count that settleBusy() clears.
    field->busyCount += 1;
}

void EEffectImplode::step()
{
    auto* field = static_cast<EField*>(target);
    field->busyCount += 1;
    const float t = float(counter) / float(duration - 1);
    if (field->figure != nullptr) {
        // Gives two pulses, the second weaker: about 0.91 at t = 0.25 and 0.33 at t = 0.75.
        const float scale = std::fabs(std::sin(2.0f * kPi * t)) * std::exp(-2.0f * t) * 1.5f;
        field->figure->scaleX = field->figure->scaleY = scale;
    }
}

void EEffectImplode::finish()
{
    auto* field = static_cast<EField*>(target);
    // A field that lost its figure has nothing to release, and one already waiting is not queued
    // twice.
    if (field->figure != nullptr &&
        std::find(table->releaseList.begin(), table->releaseList.end(), field) == table->releaseList.end())
        table->releaseList.push_back(field);
}

// The first field is both the effect's target and the point the others slide to, so the list must
// not be empty. The fields are kept as plain pointers and must outlive the effect.
EEffectMatch4::EEffectMatch4(ETable* owner, const std::vector<EField*>& list)
    : EEffect(list.front(), kMatch4, 30), table(owner), fields(list)
{
    for (EField* field : fields)
        field->busyCount += 1;
    EField* first = fields.front();
    if (first->figure != nullptr) {
        table->removeFromDrawing(first->figure);
        table->addToDrawing(first->figure);
    }
}

void EEffectMatch4::step()
{
    EField* first = fields.front();
    first->busyCount += 1;
    for (size_t i = 1; i < fields.size(); ++i) {
        EField* field = fields[i];
        field->busyCount += 1;
        // Only the offset changes, so the field keeps its grid position. With the first field at x
        // 100 and this one at 40, counter 15 gives an offset of 30 and counter 30 the full 60.
        field->offsetX = (first->x - field->x) * float(counter) / 30.0f;
        field->offsetY = (first->y - field->y) * float(counter) / 30.0f;
    }
}

void EEffectMatch4::finish()
{
    for (size_t i = 1; i < fields.size(); ++i) {
        EField* field = fields[i];
        field->offsetX = field->offsetY = 0.0f;
        if (std::find(table->releaseList.begin(), table->releaseList.end(), field) == table->releaseList.end())
            table->releaseList.push_back(field);
        field->busyCount += 1;
    }
    EField* first = fields.front();
    if (first->figure != nullptr) {
        // The constructor hands the implode to the first field's effect list, so the pointer needs
        // no keeping. The merged figure goes to the release list only when that implode finishes.
        auto* implode = new EEffectImplode(first, table);
        first->busyCount += 1;
        (void)implode;
    }
}

// A random value below about 0.51 truncates to 1 and mirrors the path. Time becomes 100 steps a
// second, so 2.5 seconds are 250 steps; a time that is not positive or not finite gives 0 steps,
// and the cap keeps the conversion within 32 bits.
EEffectWhirl::EEffectWhirl(EElement* element, float r, float seconds)
    : EEffect(element, kWhirl, seconds > 0.0f && std::isfinite(seconds) ? uint32_t(std::min(seconds, 1e6f) * 100.0f) : 0u),
      radius(int32_t(randomUnitFloat() * 1.95f + 1.0f) == 1 ? -r : r), centreX(element->x), centreY(element->y)
{
}

void EEffectWhirl::step()
{
    // As t goes from 0 to 2, x swings twice while y swings once, drawing a figure of eight. Both
    // sines are back at 0 on the last step, so no finish() is needed. A duration of 0 never gets
    // here to divide.
    const float t = 2.0f * float(counter) / float(duration);
    target->x = std::sin(2.0f * kPi * t) * radius + centreX;
    target->y = centreY + std::sin(kPi * t) * radius;
}

// ---- spawner ----

void ESpawner::setup(const ECellInfo& cell)
{
    for (int32_t side = 0; side < 4; ++side)
        sides[side] = cell.sides[side] != 0;
    sequenceMode = cell.sequenceMode != 0;
    repeat = cell.repeat != 0;
    sequence.clear();
    position = 0;
    if (sequenceMode)
        sequence.assign(cell.sequence, cell.sequence + kPrototypeSlots);
    float sum = 0.0f;
    for (int32_t i = 0; i < kPrototypeSlots; ++i) {
        chances[i].value = cell.sequence[i];
        chances[i].weight = std::isfinite(cell.weights[i]) && cell.weights[i] > 0.0f ? cell.weights[i] : 0.0f;
        sum += chances[i].weight;
    }
    // Weights become percentages: five weights of 100 turn into 20 each. A sum of 0 or infinity
    // leaves them unscaled.
    if (sum > 0.0f && std::isfinite(sum))
        for (CFigureChanse& chance : chances)
            chance.weight = chance.weight * 100.0f / sum;
}

int32_t ESpawner::drawSlot() const
{
    const float r = float(hoRand() % 10000) * 0.01f;
    float sum = 0.0f;
    for (int32_t i = 0; i < kPrototypeSlots; ++i) {
        // The running sum picks the slot: with five slots of 20, a draw of 45.5 passes 20 and 40
        // and stops at 60, slot 2.
        sum += chances[i].weight;
        if (r <= sum)
            return i;
    }
    // Reached when rounding leaves the sum just under the draw, or when the weights are all 0. The
    // heaviest slot wins, the lowest number on a tie.
    int32_t best = 0;
    for (int32_t i = 1; i < kPrototypeSlots; ++i)
        if (chances[i].weight > chances[best].weight)
            best = i;
    return best;
}

bool ESpawner::spawn()
{
    reentries = 0;
    ETable* table = field->table;
    const int32_t side = table->dropSide;
    if (side >= 0 && side < 4 && !sides[side])
        return false;
    if (field->figure != nullptr)
        return false;
    EField* below = table->neighbour(field, 0, 1);
    if (below == nullptr || below->state != EField::kIdle)
        return false;
    // The figure starts one field spacing back from its field, shifted by the neighbour's current
    // motion, so it follows that neighbour without a gap.
    const float ox = below->motionX + (field->x - below->x);
    const float oy = below->motionY + (field->y - below->y);
    if (sequenceMode) {
        if (repeat && position >= int32_t(sequence.size()))
            position = 0;
        if (position < int32_t(sequence.size())) {
            // The position moves on even if no figure can be made, so a bad entry costs one
            // attempt and does not block the sequence. Past the end without repeat, spawning turns
            // random.
            const int32_t slot = sequence[size_t(position++)];
            if (table->createFigure(slot, field) == nullptr)
                return false;
            return finishSpawn(ox, oy);
        }
    }
    return spawnRandom(ox, oy);
}

bool ESpawner::spawnRandom(float ox, float oy)
{
    if (field->table->createFigure(drawSlot(), field) == nullptr)
        return false;
    return finishSpawn(ox, oy);
}

bool ESpawner::finishSpawn(float ox, float oy)
{
    ETable* table = field->table;
    EValue answer;
    // The script can refuse the figure, write a number into the in/out value to ask for another,
    // or leave both alone to keep it.
    const bool kept = table->events->raise(kOnSpawn, {table->events->tableArgument(),
                                                      EEvents::figureArgument(field->figure),
                                                      EEvents::inOutArgument(&answer)});
    if (!kept) {
        if (EFigure* figure = field->leave())
            figure->recycle();
        return false;
    }
    if (answer.isNumber())
        return respawn(answer.payload.number, ox, oy);
    field->clip = true;
    field->motionX = ox;
    field->motionY = oy;
    if (field->figure != nullptr)
        field->figure->step();
    return true;
}

bool ESpawner::respawn(float value, float ox, float oy)
{
    // Random replacements are put to the script again, which could go on for ever. After 11
    // replacements the next request is ignored and the current figure stays.
    if (reentries > 10) {
        reentries = 0;
        return true;
    }
    ++reentries;
    if (EFigure* figure = field->leave())
        figure->recycle();
    ETable* table = field->table;
    if (!std::isfinite(value) || value < 0.0f)
        return spawnRandom(ox, oy);
    if (table->neighbour(field, 0, 1) != nullptr) {
        field->motionX = ox;
        field->motionY = oy;
        field->clip = true;
    }
    // Compared as a float before the cast, so a huge number cannot overflow it. A value of 2.7
    // means slot 2; one past the last prototype leaves the field empty.
    if (value >= float(table->prototypes.size()))
        return false;
    EFigure* figure = table->createFigure(int32_t(value), field);
    if (figure == nullptr)
        return false;
    figure->step();
    return true;
}

} // namespace NSMatch3
