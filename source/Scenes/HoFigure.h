#pragma once

#include <cstdint>

#include "Framework/EArray.h"

class ESceneElement;
class HoParticleSystemInstance;
class HoScene;
struct KVector2;

// A small display tree built from a scene element and the elements parented
// to it, drawn and moved as one object apart from the element's own place in
// the scene (inventory pictures in the HUD, mini-game pieces).
//
// A node shows its element's picture (or particles) with its own position,
// scale, angle, size and depth; moving, scaling or turning a node moves,
// scales or turns its whole subtree by the same difference. Positions are
// screen units of the pivot point, angles degrees, times hundredths of a
// second, depths relative to the parent node's element.
//
// Made with new by its owner, which moves and tweens it, calls update once
// per logic step and render when it draws; deleting the root deletes the
// tree. While a figure of an element exists the element keeps its resources
// locked. Main thread only.
class HoFigure {
public:
    // Children are kept in an array that grows by this step.
    static constexpr int32_t kChildGrowStep = 10;

    // A node of `scene` for `element` (none: an empty node) under `parent`
    // (none: a root). With an element the node binds it (bindElement).
    HoFigure(HoScene* scene, ESceneElement* element, HoFigure* parent);
    // Unlocks the element's resources when they are locked, gives the
    // emitter's particles back and deletes it, and deletes every child.
    ~HoFigure();
    HoFigure(const HoFigure&) = delete;
    HoFigure& operator=(const HoFigure&) = delete;

    // Takes the element's picture, size, angle, depth, pivots and scales,
    // locks its resources when they are not, makes an emitter for an element
    // with particles, and builds a child node for every element of the scene
    // parented to it (in the scene's element order), sorted by depth.
    void bindElement(ESceneElement* element);

    // Each sets the node's value and moves the whole subtree by the same
    // difference.
    void setX(float value);
    void setY(float value);
    void setAngle(float value);
    void setDepth(float value);
    // As above; a negative scale becomes 0.
    void setScaleX(float value);
    void setScaleY(float value);
    // Sets the unscaled size and resets that axis's scale to 1; every child's
    // size becomes its size × its scale × (old size / new size), down the
    // tree. A new size of 0 leaves the children's sizes (times their scales)
    // as they are.
    void setWidth(float value);
    void setHeight(float value);
    // Runs or stops frame animation and particles of the node and its
    // subtree.
    void setPlaying(bool playing);
    // Appends a child (owned from now on) and makes this node its parent.
    void addChild(HoFigure* child);

    // One logic step of the node and its subtree: the picture's timeline,
    // the alpha tween and the particles.
    void update();
    // Draws the subtree at an opacity factor 0..1: children deeper than the
    // node first, then the node's picture or particles, then the others.
    void render(float alpha);

    ESceneElement* element() const { return m_element; }
    HoScene* scene() const { return m_scene; }
    HoFigure* parent() const { return m_parent; }
    // Owned, sorted by z ascending after binding.
    const EArray<HoFigure*>& children() const { return m_children; }
    HoParticleSystemInstance* emitter() const { return m_emitter; }
    bool hasParticles() const { return m_hasParticles; }

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isPlaying() const { return m_playing; }
    // Opacity of the node's own picture, 0..1.
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha) { m_alpha = alpha; }
    // An alpha tween: `steps` logic steps, each adding `step`.
    void setAlphaTween(int32_t steps, float step)
    {
        m_alphaSteps = steps;
        m_alphaStep = step;
    }
    int32_t alphaSteps() const { return m_alphaSteps; }
    float alphaStep() const { return m_alphaStep; }

    float x() const { return m_x; }
    float y() const { return m_y; }
    float z() const { return m_z; }
    float angle() const { return m_angle; }
    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }
    float width() const { return m_width; }
    float height() const { return m_height; }
    // The bound element's depth.
    float elementDepth() const { return m_elementDepth; }
    // Fractions of the size; 0.5 is the centre.
    float pivotX() const { return m_pivotX; }
    float pivotY() const { return m_pivotY; }
    void setPivot(float pivotX, float pivotY)
    {
        m_pivotX = pivotX;
        m_pivotY = pivotY;
    }
    // Timeline position of the node's picture.
    float time() const { return m_time; }
    void setTime(float time) { m_time = time; }

    // The node's picture corners (top-left, top-right, bottom-right,
    // bottom-left) from its position, scaled size, pivots and angle.
    void pictureCorners(KVector2 corners[4]) const;

private:
    void deleteEmitter();
    void stepTime();
    void stepParticles();
    void drawOwnPicture(float alpha);
    // Whether an element is bound by this node or one above it: a parent
    // link that loops back cannot build an endless tree.
    bool bindsAbove(const ESceneElement* element) const;

    ESceneElement* m_element = nullptr;
    EArray<HoFigure*> m_children;
    HoScene* m_scene = nullptr;
    HoFigure* m_parent = nullptr;
    HoParticleSystemInstance* m_emitter = nullptr;
    bool m_visible = true;
    bool m_playing = true;
    bool m_hasParticles = false;
    float m_alpha = 1.0f;
    float m_angle = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_elementDepth = 0.0f;
    float m_pivotX = 0.5f;
    float m_pivotY = 0.5f;
    float m_time = 0.0f;
    int32_t m_alphaSteps = 0;
    float m_alphaStep = 0.0f;
};
