#pragma once

// Effects that draw their element in its place: the page turn, the rope and
// the stretch. Each keeps its simulation apart from its drawing so that the
// numbers can be checked without a renderer.

#include <memory>
#include <vector>

#include "Framework/EValue.h"
#include "Framework/KVector2.h"
#include "Scenes/HoEffect.h"

class KGraphic;

// Turns a page of a book: 270 strips hinged at the spine, each with an angle
// from 0 (flat, on the starting side) to pi (turned over). The element stands
// for the spread; the page shows the "from" picture on its front and the
// "to" picture on its back.
class HoEffectChangePage : public HoEffect {
public:
    static constexpr int kStrips = 270;
    struct Strip {
        float angle = 0.0f;
        float shade = 0.0f;
        float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
    };

    // `toRight`: the page lies right of the spine (else left, mirrored).
    HoEffectChangePage(ESceneElement* element, HoRenderable* from, HoRenderable* to, bool toRight);
    // Gives the element back the colour it had before the strips shaded it,
    // also when the effect is taken out in the middle of a turn.
    ~HoEffectChangePage() override;
    void tick() override;
    void render(float alpha) override;

    Strip strips[kStrips];
    float shadowLeft = 0.0f, shadowRight = 0.0f;

private:
    void moveStrips();
    void place(Strip& strip, float angle) const;

    HoRenderable* m_from;
    HoRenderable* m_to;
    HoFrameRect m_fromFrame, m_toFrame;
    float m_fromWidth = 0.0f, m_toWidth = 0.0f;
    float m_fromStrip = 0.0f, m_toStrip = 0.0f;
    float m_stripLength = 0.0f;
    bool m_toRight = true;
    bool m_shaded = false;
    EValue m_colour[3];
    KGraphic* m_shadow = nullptr;
};

// A hanging rope: a chain of point masses joined by stiff damped springs,
// pulled down by gravity; the custom properties "rope_control_NN" pin point
// NN (from 01) to an element, "pieces_count" sets the points of the drawn
// curve (50 by default).
class HoEffectRope : public HoEffect {
public:
    struct Mass {
        float mass = 0.5f;
        bool pinned = false;
        KVector2 position, velocity, force;
    };
    struct Spring {
        int a = 0, b = 0;
        float stiffness = 50000.0f;
        float restLength = 0.0f;
        float damping = 0.02f;
    };

    // `points` at least 3 and `length` at least 1 (the command checks).
    HoEffectRope(ESceneElement* element, float length, int points, bool roundJoints);
    void tick() override;
    void render(float alpha) override;
    // One simulation step of 2 ms.
    void simulate();
    // The drawn curve from the mass positions now: the Bezier curve whose
    // control points are the masses in order, at evenly spaced parameters.
    void sampleCurve();

    std::vector<Mass> masses;
    std::vector<Spring> springs;
    std::vector<KVector2> curve;
    KVector2 gravity{0.0f, 9810.0f};
    float airFriction = 2.0f;
    bool roundJoints = true;

private:
    void pin();
    void drawSegment(const KVector2 quad[4], const HoFrameRect& source, float alpha);
};

// Tiles the element's picture from one element to another.
class HoEffectStretch : public HoEffect {
public:
    HoEffectStretch(ESceneElement* element, ESceneElement* from, ESceneElement* to);
    void render(float alpha) override;

    // Full tiles of length `tile` over a distance (at most 500) and the part
    // of one more tile that the rest covers (0 when none).
    static void tiles(float distance, float tile, int& full, float& rest);

    ESceneElement* from = nullptr;
    ESceneElement* to = nullptr;
};
