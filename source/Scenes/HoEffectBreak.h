#pragma once

// Effects that break an element's picture up while they run: the black hole
// sucks a grid laid over it into a point, the sand lets it crumble row by row
// into falling grains, the explosion cuts it into square pieces that fly
// apart. None changes the element's own values.

#include <memory>
#include <vector>

#include "Framework/KVector2.h"
#include "Scenes/HoEffect.h"

class HoScriptFunction;

class HoEffectBlackHole : public HoEffect {
public:
    static constexpr int kGrid = 11;
    HoEffectBlackHole(ESceneElement* element, float centreX, float centreY, float seconds);
    void tick() override;
    void render(float alpha) override;

    KVector2 grid[kGrid * kGrid];
    KVector2 centre;
    float radius = 0.0f;
};

class HoEffectSand : public HoEffect {
public:
    struct Grain {
        float x = 0.0f, y = 0.0f, speed = 0.0f;
    };
    HoEffectSand(ESceneElement* element, float seconds, int columns, int rows);
    void tick() override;
    void render(float alpha) override;

    int columns = 1;
    int rows = 1;
    int released = 1;
    std::vector<Grain> grains;

private:
    HoFrameRect m_source;
    float m_sourceCellWidth = 0.0f, m_sourceCellHeight = 0.0f;
    float m_cellWidth = 0.0f, m_cellHeight = 0.0f;
    KVector2 m_corners[4];
};

// The tuning of an explosion; the delays are in steps.
struct HoExplosionParameters {
    float parts = 30.0f;
    float angleOffset = 30.0f;
    float gravityX = 0.0f, gravityY = 0.0f;
    float minSpeed = 0.3f, maxSpeed = 4.0f;
    float frictionMin = 1.0f, frictionMax = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float rotationMin = -5.0f, rotationMax = 5.0f;
    float scaleXMin = 0.02f, scaleXMax = 0.003f;
    float scaleYMin = 0.02f, scaleYMax = 0.003f;
    float delayGravity = 0.0f, delayFriction = 0.0f, delayRotate = 0.0f, delayVelocityX = 0.0f,
          delayVelocityY = 0.0f, delayScaleX = 0.0f, delayScaleY = 0.0f;

    // The values the function's variables of the same names hold as numbers;
    // the defaults for the others (and without a function).
    void read(HoScriptFunction* function);
};

class HoEffectExplode : public HoEffect {
public:
    struct Piece {
        KVector2 centre;
        float width = 0.0f, height = 0.0f, angle = 0.0f;
        HoFrameRect source;
        KVector2 velocity;
        float alpha = 1.0f;
        float life = 0.0f;
        float spin = 0.0f;
        float friction = 1.0f;
        float scaleXTarget = 1.0f, scaleYTarget = 1.0f;
    };
    // The largest number of pieces per row and column.
    static constexpr float kMaxParts = 200.0f;

    HoEffectExplode(ESceneElement* element, const HoExplosionParameters& parameters, float seconds);
    void tick() override;
    void render(float alpha) override;

    HoExplosionParameters parameters;
    std::vector<Piece> pieces;
    float pieceWidth = 0.0f, pieceHeight = 0.0f;
};
