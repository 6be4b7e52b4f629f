#pragma once

// The small scene graph beneath each match-3 table: a transform chain, the
// elements (size, children, effects, busy count), the fields of the grid with
// their motion state machine, the figures (each showing a scene element's
// picture) and the spawners that make new figures; and the timed effects of
// the fields and figures (implode, merge, bounce, whirl).
//
// Threads: main thread only.
//
// Ownership: a table owns its fields; a field owns its spawner; figures are
// records of the table's pool, never deleted one by one; an element owns the
// effects on its list.

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/EValue.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementProperty.h"

struct KVector2;

namespace NSMatch3 {

struct ECellInfo;
class EEffect;
class EField;
class EFigure;
class ETable;

// Position, scale, offset and angle (radians) relative to a parent.
class ETransform {
public:
    virtual ~ETransform() = default;

    // A point of this element's space in scene space; `scaleX`, `scaleY` and
    // `angleOut` (when given) are multiplied by the scales and added to by
    // the angles met on the way.
    void pointToScene(float& px, float& py, float* scaleX = nullptr, float* scaleY = nullptr,
                      float* angleOut = nullptr) const;
    void quadToScene(KVector2 quad[4]) const;
    // A scene point in this element's space.
    void sceneToLocal(float& px, float& py) const;

    float x = 0.0f;
    float y = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float angle = 0.0f;
    const ETransform* parent = nullptr;
};

class EElement : public ETransform {
public:
    enum Kind : int32_t { kTable = 1, kField = 2, kFigure = 3 };

    explicit EElement(int32_t kind) : kind(kind) {}
    ~EElement() override;
    EElement(const EElement&) = delete;
    EElement& operator=(const EElement&) = delete;

    // Effects step, children's steps, busy bookkeeping.
    virtual void step();
    virtual void draw(float) {}
    // Steps each effect once; deletes the ones finished before.
    void stepEffects();
    // Deletes every effect without finishing it (one stepping now is only
    // marked and goes at the next effects step).
    void dropEffects();
    // The first running effect of the kind code, or null.
    EEffect* findEffect(int32_t kindCode) const;
    void localQuad(KVector2 quad[4]) const;

    bool busy() const { return busyLast || busyCount > 0; }
    void addChild(EElement* child);
    void removeChild(EElement* child);

    int32_t kind;
    int32_t busyCount = 0;
    bool busyLast = false;
    std::vector<EElement*> children;
    float width = 0.0f;
    float height = 0.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<EEffect*> effects;

protected:
    void stepChildren();
    void settleBusy();

private:
    bool m_steppingEffects = false;
    bool m_walkingChildren = false;
    std::vector<EElement*> m_walk;
};

// ---- effects ----

class EEffect {
public:
    enum Code : int32_t { kBounce = 0, kImplode = 1, kMatch4 = 3, kWhirl = 5 };

    // Ends every effect of the same code on the target, then joins its list.
    EEffect(EElement* target, int32_t code, uint32_t duration);
    virtual ~EEffect() = default;
    EEffect(const EEffect&) = delete;
    EEffect& operator=(const EEffect&) = delete;

    virtual void step() {}
    virtual void finish() {}
    // Marks finished and finishes (once).
    void end();

    uint32_t counter = 0;
    uint32_t duration;
    bool finished = false;
    bool dropped = false;
    int32_t code;
    EElement* target;
};

class EEffectBounce : public EEffect {
public:
    explicit EEffectBounce(EField* field);
    void step() override;
    void finish() override;

    int32_t frequency;
    float startScaleX, startScaleY, startWidth;
};

class EEffectImplode : public EEffect {
public:
    EEffectImplode(EField* field, ETable* table);
    void step() override;
    void finish() override;
    ETable* table;
};

class EEffectMatch4 : public EEffect {
public:
    EEffectMatch4(ETable* table, const std::vector<EField*>& fields);
    void step() override;
    void finish() override;
    ETable* table;
    std::vector<EField*> fields;
};

class EEffectWhirl : public EEffect {
public:
    EEffectWhirl(EElement* target, float radius, float seconds);
    void step() override;
    float radius, centreX, centreY;
};

// ---- spawners ----

class ESpawner {
public:
    struct CFigureChanse {
        int32_t value = -1;
        float weight = 0.0f;
    };

    explicit ESpawner(EField* field) : field(field) {}
    void setup(const ECellInfo& cell);
    // A new figure in the empty field (see the .cpp); false when none came.
    bool spawn();
    // The slot a random draw gives.
    int32_t drawSlot() const;

    EField* field;
    bool sides[4] = {false, false, false, false};
    bool sequenceMode = false;
    bool repeat = false;
    std::vector<int32_t> sequence;
    int32_t position = 0;
    CFigureChanse chances[30];
    int32_t reentries = 0;

private:
    bool spawnRandom(float ox, float oy);
    // The figure of the slot made, asked about and kept or replaced.
    bool finishSpawn(float ox, float oy);
    bool respawn(float value, float ox, float oy);
};

// ---- fields ----

class EField : public EElement {
public:
    enum State : int32_t {
        kIdle = 0, kSwapping = 1, kSwapArrived = 2, kSwappingBack = 3, kFalling = 4, kWait1 = 5, kWait2 = 6,
        kLanded = 7
    };

    EField(ETable* table, int32_t column, int32_t row);
    ~EField() override;

    void setupFromCell(const ECellInfo& cell);
    void enter(EFigure* figure);
    EFigure* leave();
    void clearMotion();
    void takeFigure(EField* source, bool loose);
    void step() override;
    void stepMotion();

    bool inLevel() const { return exists; }

    ETable* table;
    bool exists = false;
    bool closed = false;
    bool locked = false;
    bool noMatch = false;
    int32_t column;
    int32_t row;
    EFigure* figure = nullptr;
    float motionX = 0.0f;
    float motionY = 0.0f;
    float speedFactor = 1.0f;
    float motionAngle = 0.0f;
    int32_t state = kIdle;
    std::unique_ptr<ESpawner> spawner;
    EField* partner = nullptr;
    int32_t pending = -1;
    std::vector<EField*> matches;
    float hoverPulse = 0.0f;
    float lightCounter = 0.0f;
    float lightLength = 10.0f;
    bool clip = false;
    EValue sleep = EValue::makeNumber(-1.0f);
    bool restart = false;
};

// ---- figures ----

// The scene element that shows a figure; scripts see the figure through it.
class EFigureElement : public ESceneElement {
public:
    // The figure's own values ("row", "column", "isAllowed...", "emit_pulse",
    // "sleep_time", a sub-figure's element by name), then the element's.
    EValue* getProperty(const char* name) override;
    EFigure* figure = nullptr;
};

// Keyframe tracks of a prototype's element, copied from the scene once and
// shared by every figure copied from that prototype.
using EFigureTracks = std::vector<std::unique_ptr<ESceneElementProperty>>;

class EFigure : public EElement {
public:
    EFigure();
    ~EFigure() override;

    // The figure whose element this is, or null.
    static EFigure* of(ESceneElement* element);

    // A fresh figure bound to the scene, copied from the element (or without
    // a picture), with its sub-figures; `listed` adds it to the drawing list.
    void makeFrom(ESceneElement* element, ETable* owner, bool listed);
    // This figure becomes a copy of the prototype, shown in the field.
    void copyFrom(EFigure* prototype, EField* into);
    // Lets go of effects and sub-figures; `deep` also forgets the shared
    // animations.
    void release(bool deep);
    // Release, leave the drawing list, join the free list.
    void recycle();
    void step() override;
    void draw(float alpha) override;
    void emitPulse(float strength, float radius = 0.0f);
    EValue* figureProperty(const char* name);

    bool allowsDrop() const { return isNonZeroNumber(&allowDrop); }
    bool allowsSelect() const { return isNonZeroNumber(&allowSelect); }
    bool allowsMatch() const { return isNonZeroNumber(&allowMatch); }

    EFigureElement element;
    // The element this figure is made from (null for none).
    ESceneElement* source = nullptr;
    int32_t kindNumber = -1;
    EValue allowDrop = EValue::makeNumber(1.0f);
    EValue allowSelect = EValue::makeNumber(1.0f);
    EValue allowMatch = EValue::makeNumber(1.0f);
    ETable* table = nullptr;
    EField* field = nullptr;
    EValue rowValue;
    EValue columnValue;
    std::vector<EFigure*> subFigures;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    bool spring = true;
    EValue emitPulseValue = EValue::makeNumber(0.0f);
    EValue sleepTime;
    bool inUse = false;
    float depthKey = 0.0f;
    // Applied to the scene element at every step (none without tracks).
    std::shared_ptr<const EFigureTracks> animations;
    // What the parent figure hands out when a script names this figure's
    // element: a copy of the element's own value, taken at each lookup, so
    // that a script writing it leaves the element's own value alone.
    EValue elementValue;

private:
    void placeElement();
    // An instance of the content's particle pool for a figure whose source
    // has an emitter; and giving it back.
    void takeParticles(const ESceneElement* from);
    void giveBackParticles();
    // Effects, busy state, links, motion and script values back to those of
    // a new figure; the scene element bound anew to the scene.
    void resetState(HoScene* scene);
};

} // namespace NSMatch3
