// A figure of a match-3 table: made from a scene element (prototypes,
// markers) or copied from a prototype into a field; its step places its
// scene element where the table shows it.

#include <algorithm>
#include <cmath>

#include "Framework/HoStringTable.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Names.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoScreenClip.h"
#include "Scenes/HoRenderable.h"

namespace NSMatch3 {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Blend mode of the light's second pass.
constexpr uint8_t kLightBlend = 2;

// An allow flag of a prototype element: true when missing, else true only
// for a number other than 0.
float allowFlag(ESceneElement* element, const char* name)
{
    ENamedValue* named = element->getCustomProperty(name, false);
    if (named == nullptr)
        return 1.0f;
    return isNonZeroNumber(&named->value) ? 1.0f : 0.0f;
}

// Copies of the scene's keyframe tracks of an element; null when it has none.
std::shared_ptr<const EFigureTracks> copyTracks(const ESceneElement* from)
{
    // The tracks belong to the scene and are bound to their own element, so a figure needs copies
    // that it can apply to its element instead.
    const HoScene* scene = from->scene;
    if (scene == nullptr)
        return nullptr;
    auto copies = std::make_shared<EFigureTracks>();
    for (const ESceneElementProperty* track : scene->tracks) {
        if (track == nullptr || track->element() != from)
            continue;
        auto copy = std::make_unique<ESceneElementProperty>();
        copy->copyFrom(*track);
        copies->push_back(std::move(copy));
    }
    if (copies->empty())
        return nullptr;
    return copies;
}

} // namespace

// Interns the names once, at the first call. Property lookups then compare pointers instead of
// text, so a name passed to them must come from the same string table.
const ENames& names()
{
    static const ENames table = [] {
        HoStringTable& t = gameStringTable();
        ENames n{};
        n.table = t.internString("table");
        n.figure = t.internString("figure");
        n.dropSide = t.internString("drop_side");
        n.dropSpeed = t.internString("drop_speed");
        n.allowDrop = t.internString("allow_drop");
        n.allowSelect = t.internString("allow_select");
        n.allowMatch = t.internString("allow_match");
        n.sleepTime = t.internString("sleep_time");
        n.emitPulse = t.internString("emit_pulse");
        n.hintTime = t.internString("hint_time");
        n.hintDuration = t.internString("hint_duration");
        n.hintDownArrowTime = t.internString("hint_down_arrow_time");
        n.disableInput = t.internString("disable_input");
        n.requiredDistance = t.internString("required_distance");
        n.row = t.internString("row");
        n.column = t.internString("column");
        n.rowsCount = t.internString("rows_count");
        n.columnsCount = t.internString("columns_count");
        n.index = t.internString("index");
        n.isAllowedDrop = t.internString("isAllowedDrop");
        n.isAllowedSelect = t.internString("isAllowedSelect");
        n.isAllowedMatch = t.internString("isAllowedMatch");
        n.a = t.internString("a");
        n.z = t.internString("z");
        return n;
    }();
    return table;
}

// Lets scripts and tracks that ask the element reach the figure's own values first. A figure lying
// in the free list no longer answers, and the lookup falls through to the plain element.
EValue* EFigureElement::getProperty(const char* name)
{
    if (figure != nullptr && figure->inUse) {
        if (EValue* own = figure->figureProperty(name))
            return own;
    }
    return ESceneElement::getProperty(name);
}

EFigure::EFigure() : EElement(kFigure)
{
    element.figure = this;
}

EFigure::~EFigure()
{
    dropEffects();
    if (element.resourcesLocked)
        element.unlockResources();
}

// Null for a null element, for an element that is not a figure's, and for a figure that has been
// recycled.
EFigure* EFigure::of(ESceneElement* sceneElement)
{
    auto* shown = dynamic_cast<EFigureElement*>(sceneElement);
    return shown != nullptr && shown->figure != nullptr && shown->figure->inUse ? shown->figure : nullptr;
}

// Brings a reused figure back to a blank state for makeFrom() and copyFrom(). The sub-figure list
// is only forgotten here, not returned to the free list; release() must have done that before.
// Field, parent, row and column are lost, so callers set them afterwards.
void EFigure::resetState(HoScene* scene)
{
    dropEffects();
    busyCount = 0;
    busyLast = false;
    children.clear();
    subFigures.clear();
    field = nullptr;
    parent = nullptr;
    velocityX = velocityY = 0.0f;
    spring = true;
    emitPulseValue.setNumber(0.0f);
    sleepTime.clear();
    rowValue.clear();
    columnValue.clear();
    // The lock belongs to the old content, so it is given up before the element is initialized
    // anew.
    if (element.resourcesLocked)
        element.unlockResources();
    element.initialize(scene, "");
}

// Builds a figure from a scene element, together with the elements hanging from it, each becoming
// a sub-figure through a nested call. Without an element it makes a figure with no picture that
// may drop, match and be selected.
void EFigure::makeFrom(ESceneElement* from, ETable* owner, bool listed)
{
    table = owner;
    x = y = offsetX = offsetY = angle = 0.0f;
    scaleX = scaleY = 1.0f;
    resetState(owner->element->scene);
    source = from;
    animations.reset();
    if (from != nullptr) {
        element.copyFrom(*from);
        animations = copyTracks(from);
        takeParticles(from);
        allowDrop.setNumber(allowFlag(from, names().allowDrop));
        allowMatch.setNumber(allowFlag(from, names().allowMatch));
        allowSelect.setNumber(allowFlag(from, names().allowSelect));
        // Elements that hang from the prototype become its sub-figures.
        HoScene* scene = from->scene;
        if (scene != nullptr) {
            for (ESceneElement* child : scene->elements) {
                if (child == nullptr || child->parent != from || child == from)
                    continue;
                EFigure* sub = owner->newFigure();
                sub->makeFrom(child, owner, listed);
                // Set after the nested call, whose resetState() clears the parent.
                sub->parent = this;
                sub->element.setParent(&element);
                subFigures.push_back(sub);
            }
        }
    } else {
        element.setRenderable(nullptr);
        allowDrop.setNumber(1.0f);
        allowMatch.setNumber(1.0f);
        allowSelect.setNumber(1.0f);
    }
    element.figure = this;
    if (element.parent == nullptr)
        element.setPosition(0.0f, 0.0f);
    depthKey = element.z.numberOr(0.0f);
    if (listed)
        owner->addToDrawing(this);
}

// Makes a playing figure out of a prototype, with its own element and its own copies of the
// sub-figures. The keyframe tracks are shared with the prototype, which works because they are
// constant and are applied to whichever element is passed in. With a field given, the copy enters
// it at the end.
void EFigure::copyFrom(EFigure* prototype, EField* into)
{
    static_cast<ETransform&>(*this) = static_cast<const ETransform&>(*prototype);
    parent = nullptr;
    width = prototype->width;
    height = prototype->height;
    std::copy(prototype->colour, prototype->colour + 4, colour);
    depthKey = prototype->depthKey;
    resetState(prototype->element.scene);
    element.copyFrom(prototype->element);
    element.figure = this;
    element.setVisible(true);
    animations = prototype->animations;
    takeParticles(&prototype->element);
    kindNumber = prototype->kindNumber;
    table = prototype->table;
    source = prototype->source;
    // A busy prototype gives a copy with all three permissions at 0, whatever its own flags say.
    const bool prototypeFree = !prototype->busy();
    allowDrop.setNumber(prototype->allowsDrop() && prototypeFree ? 1.0f : 0.0f);
    allowSelect.setNumber(prototype->allowsSelect() && prototypeFree ? 1.0f : 0.0f);
    allowMatch.setNumber(prototype->allowsMatch() && prototypeFree ? 1.0f : 0.0f);
    std::vector<EFigure*> templates = prototype->subFigures;
    if (table->pattern != nullptr && table->pattern != prototype)
        templates.insert(templates.end(), table->pattern->subFigures.begin(), table->pattern->subFigures.end());
    for (EFigure* subTemplate : templates) {
        EFigure* sub = table->newFigure();
        sub->copyFrom(subTemplate, nullptr);
        sub->parent = this;
        sub->element.setParent(&element);
        subFigures.push_back(sub);
    }
    if (into != nullptr) {
        table->addToDrawing(this);
        // Entering comes last, because resetState() above would wipe the field, parent, row and
        // column that enter() sets.
        into->enter(this);
    } else {
        table->addToDrawing(this);
    }
}

void EFigure::takeParticles(const ESceneElement* from)
{
    // Takes a pooled instance only if the original has particles and this element has a definition
    // but no instance yet, so a second call does not take another one.
    if (!from->hasParticles || element.particleDefinition == nullptr || element.particles != nullptr)
        return;
    if (HoParticleSystemInstance* taken = element.takePooledParticles())
        taken->setStarted(false);
}

void EFigure::giveBackParticles()
{
    element.giveBackPooledParticles();
}

// Gives up what the figure holds and returns its sub-figures to the free list, nested ones
// included. The figure itself stays in use; recycle() takes that last step. A deep release also
// lets go of the shared tracks, which otherwise stay until makeFrom() or copyFrom() replaces them.
void EFigure::release(bool deep)
{
    if (deep)
        animations.reset();
    giveBackParticles();
    dropEffects();
    for (EFigure* sub : subFigures) {
        table->removeFromDrawing(sub);
        sub->release(false);
        // Cleared before the sub-figure joins the free list, so that of() and recycle() treat it
        // as gone.
        sub->inUse = false;
        table->freeFigures.push_back(sub);
    }
    subFigures.clear();
    if (element.resourcesLocked)
        element.unlockResources();
}

void EFigure::recycle()
{
    // A second call does nothing; otherwise the figure would stand twice in the free list and be
    // handed out to two owners.
    if (!inUse)
        return;
    release(false);
    table->removeFromDrawing(this);
    // The field may already hold another figure, which must not be thrown out in place of this
    // one.
    if (field != nullptr && field->figure == this)
        field->leave();
    field = nullptr;
    parent = nullptr;
    inUse = false;
    table->freeFigures.push_back(this);
}

// Returns the address of the live value, so a write through it changes the figure at once. Names
// are compared as pointers and must be interned; an unknown name gives null.
EValue* EFigure::figureProperty(const char* name)
{
    const ENames& n = names();
    if (name == n.row)
        return &rowValue;
    if (name == n.column)
        return &columnValue;
    if (name == n.isAllowedDrop)
        return &allowDrop;
    if (name == n.isAllowedSelect)
        return &allowSelect;
    if (name == n.isAllowedMatch)
        return &allowMatch;
    if (name == n.emitPulse)
        return &emitPulseValue;
    if (name == n.sleepTime)
        return &sleepTime;
    for (EFigure* sub : subFigures)
        if (sub->element.name != nullptr && sub->element.name == name) {
            // The value is refreshed from the element at each lookup, so anything written to it
            // earlier through the returned pointer is lost here.
            sub->elementValue = sub->element.selfValue;
            return &sub->elementValue;
        }
    return nullptr;
}

// The order matters: tracks and the spring change the element and the offset first, then busy
// counts are settled, then the element is placed. Sub-figures step last and so follow a parent
// that already stands in its new place.
void EFigure::step()
{
    if (sleepTime.isNumber()) {
        // Runs down by 0.01 a step, so a value of 0.5 keeps the figure busy for about 50 steps. It
        // goes on below zero, where it has no effect.
        sleepTime.payload.number -= 0.01f;
        if (sleepTime.payload.number > 0.0f)
            busyCount += 1;
    }
    if (animations != nullptr) {
        for (const auto& track : *animations)
            track->apply(&element);
    }
    if (isNonZeroNumber(&emitPulseValue)) {
        const float strength = emitPulseValue.payload.number;
        // Cleared before the pulse goes out: one request gives one pulse, and a value set while
        // the pulse runs is kept for the next step.
        emitPulseValue.setNumber(0.0f);
        emitPulse(strength);
    }
    // A damped spring pulls the offset back to 0. A push of 10 from rest moves x to 10, 18, 23.4
    // and 25.92 while the velocity falls to 8, 5.4, 2.52 and about -0.32, after which the figure
    // swings back. With spring off, x and y stay as set.
    if (spring) {
        x += velocityX;
        y += velocityY;
        velocityX = velocityX * 0.9f - x * 0.1f;
        velocityY = velocityY * 0.9f - y * 0.1f;
    }
    element.updateAnimation();
    stepEffects();
    stepChildren();
    settleBusy();
    element.tickEffects();
    placeElement();
    // Read again each step, since a track may have changed the element's z.
    depthKey = element.z.numberOr(0.0f);
    for (size_t i = 0; i < subFigures.size(); ++i)
        subFigures[i]->step();
}

// Finds the figure's place on the screen and passes it to the element. A sub-figure hangs from
// another figure, neither from a field nor from the table, so it takes the plain branch and
// follows its parent element.
void EFigure::placeElement()
{
    // Under a field (its own, or the selected one for the selection
    // marker) the figure shows where the field shows its figure.
    const EField* onField = nullptr;
    if (parent != nullptr && parent != table)
        onField = parent == field ? field : dynamic_cast<const EField*>(parent);
    const bool onTable = table != nullptr && parent == table;
    if (onField == nullptr && !onTable) {
        element.updateAppearance();
        element.tick();
        return;
    }
    // The field itself stays put during a move; its remaining motion is the starting point here,
    // and that makes the figure travel.
    float px = onField != nullptr ? onField->motionX : 0.0f;
    float py = onField != nullptr ? onField->motionY : 0.0f;
    float sx = 1.0f;
    float sy = 1.0f;
    float turn = 0.0f;
    pointToScene(px, py, &sx, &sy, &turn);
    // pointToScene() gives the turn in radians, while the element takes degrees with the opposite
    // sign: a quarter turn of pi/2 becomes -90.
    element.tickDisplaced(px, py, sx, sy, -(turn * 180.0f / kPi));
}

void EFigure::draw(float alpha)
{
    if (element.parent != nullptr)
        alpha *= element.parent->a.numberOr(1.0f);
    // A figure entering from beyond its field is drawn only inside the
    // field's rectangle on the screen.
    HoScreenClip clip;
    bool clipped = false;
    if (field != nullptr && field->clip) {
        KVector2 quad[4];
        field->localQuad(quad);
        field->quadToScene(quad);
        clipped = clip.begin(quad, element.scene);
    }
    element.draw(alpha, true, 1);
    if (field != nullptr && field->lightCounter > 0.0f && field->lightLength > 0.0f && element.renderable != nullptr) {
        const float c = field->lightCounter;
        const float half = field->lightLength / 2.0f;
        // The light rises and fades evenly over its length. With lightLength 20 the strength is 0
        // at counter 20, 0.5 at 15, 1 at 10 and 0.5 again at 5.
        const float strength = c < half ? c / half : 1.0f - (c - half) / half;
        HoRenderable* picture = element.renderable;
        const uint8_t mode = picture->blendMode();
        picture->setBlendMode(kLightBlend);
        element.draw(alpha * strength, false, 1);
        // The blend mode is kept in the picture, not in this draw call, so it must be put back or
        // the next ordinary pass would be drawn as light.
        picture->setBlendMode(mode);
    }
    // Ended only if begin() reported a clip, so that the two calls stay paired.
    if (clipped)
        clip.end();
}

// The pulse starts from the figure's field. A figure without one, such as a prototype or a
// sub-figure, sends nothing, and a request made through the property is used up all the same.
void EFigure::emitPulse(float strength, float radius)
{
    if (field != nullptr && table != nullptr)
        table->pulse(field, strength, radius);
}

} // namespace NSMatch3
