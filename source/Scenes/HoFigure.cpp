/*
 * Builds a tree of nodes from an element and the elements parented to it, then moves, steps and
 * draws it as one picture. Binding recurses through the constructor: each node scans the scene for
 * its element's direct children and makes a node for each. Nodes hold finished values, not offsets
 * from their parent, so a setter hands its change down and drawing needs no walk upward. update
 * advances time, opacity and particles, and render draws the result; neither changes the order of
 * the children.
 */
#include "Scenes/HoFigure.h"

#include <algorithm>
#include <cmath>

#include "Engine/System/KSystem.h"
#include "Framework/KVector2.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"

HoFigure::HoFigure(HoScene* scene, ESceneElement* element, HoFigure* parent) : m_scene(scene), m_parent(parent)
{
    m_children.setGrowStep(kChildGrowStep);
    if (element != nullptr)
        bindElement(element);
}

// Deleting a node frees its whole subtree, since each child's destructor does the same for its own
// children.
HoFigure::~HoFigure()
{
    if (m_element != nullptr && m_element->resourcesLocked)
        m_element->unlockResources();
    deleteEmitter();
    m_children.deleteAll();
}

// The particles go back to their pool before the emitter that holds them is deleted.
void HoFigure::deleteEmitter()
{
    if (m_emitter == nullptr)
        return;
    m_emitter->releaseParticles();
    delete m_emitter;
    m_emitter = nullptr;
}

bool HoFigure::bindsAbove(const ESceneElement* element) const
{
    for (const HoFigure* node = this; node != nullptr; node = node->m_parent)
        if (node->m_element == element)
            return true;
    return false;
}

// m_element is set before the scene is scanned, because bindsAbove has to see this node's element
// too: an element that is its own parent is then skipped.
void HoFigure::bindElement(ESceneElement* element)
{
    deleteEmitter();
    m_hasParticles = false;
    m_element = element;
    if (element == nullptr)
        return;
    if (!element->resourcesLocked)
        element->lockResources();

    if (element->renderable != nullptr && element->hasParticles && element->particleDefinition != nullptr) {
        // Made for this node and deleted by it; its particles come from and
        // go back to the content's pool like any emitter's.
        m_emitter = new HoParticleSystemInstance(element->particleDefinition);
        m_emitter->start(element, true, nullptr, nullptr, 0.0f, 0.0f, -1.0f);
        // Stays true after the emitter is gone, so a burnt-out particle node draws nothing instead
        // of its plain picture.
        m_hasParticles = true;
    }

    m_width = element->baseWidth;
    m_height = element->baseHeight;
    m_angle = element->angle.numberOr(0.0f);
    m_elementDepth = element->depth;
    m_pivotX = element->absolute.pivotX.numberOr(0.5f);
    m_pivotY = element->absolute.pivotY.numberOr(0.5f);
    // A scale that is not a number becomes 0 and leaves the picture without size. No children have
    // been made yet on a first binding, so only this node takes the value.
    setScaleX(element->absolute.scaleX.numberOr(0.0f));
    setScaleY(element->absolute.scaleY.numberOr(0.0f));

    if (m_scene != nullptr) {
        for (ESceneElement* candidate : m_scene->elements) {
            if (candidate == nullptr || candidate->parent != element || bindsAbove(candidate))
                continue;
            // The parent goes in through the constructor, since the child binds its own subtree
            // there and bindsAbove climbs these links before addChild runs.
            auto* child = new HoFigure(m_scene, candidate, this);
            // The child built its subtree while standing at 0, and this call shifts all of it.
            // With this node at 0, a child at 30 and a grandchild at 5, the grandchild is first
            // placed at 5 and then moved to 35.
            child->setX(candidate->x.numberOr(0.0f) + m_x);
            child->setY(candidate->y.numberOr(0.0f) + m_y);
            // Depths add up the same way: for element depths 10, 12 and 15 the child gets 2, and
            // the grandchild 3 and then 5, its distance from the top element.
            child->setDepth(candidate->depth - m_elementDepth);
            addChild(child);
        }
    }
    // Sorting waits until the depths are set; a stable sort keeps elements of equal depth in scene
    // order.
    std::stable_sort(m_children.begin(), m_children.end(),
                     [](const HoFigure* a, const HoFigure* b) { return a->m_z < b->m_z; });
}

void HoFigure::setX(float value)
{
    const float difference = value - m_x;
    m_x = value;
    for (HoFigure* child : m_children)
        child->setX(child->m_x + difference);
}

void HoFigure::setY(float value)
{
    const float difference = value - m_y;
    m_y = value;
    for (HoFigure* child : m_children)
        child->setY(child->m_y + difference);
}

// Children turn by the same difference about their own pivots; their positions do not swing round
// this node.
void HoFigure::setAngle(float value)
{
    const float difference = value - m_angle;
    m_angle = value;
    for (HoFigure* child : m_children)
        child->setAngle(child->m_angle + difference);
}

void HoFigure::setDepth(float value)
{
    const float difference = value - m_z;
    m_z = value;
    for (HoFigure* child : m_children)
        child->setDepth(child->m_z + difference);
}

void HoFigure::setScaleX(float value)
{
    if (value < 0.0f)
        value = 0.0f;
    // Taken after the clamp, so children receive the change that really happened: from 1 to -0.5
    // passes on -1. The change is added, not multiplied: going from 1 to 1.5 lifts a child at 2 to
    // 2.5.
    const float difference = value - m_scaleX;
    m_scaleX = value;
    for (HoFigure* child : m_children)
        child->setScaleX(child->m_scaleX + difference);
}

void HoFigure::setScaleY(float value)
{
    if (value < 0.0f)
        value = 0.0f;
    const float difference = value - m_scaleY;
    m_scaleY = value;
    for (HoFigure* child : m_children)
        child->setScaleY(child->m_scaleY + difference);
}

void HoFigure::setWidth(float value)
{
    // Old over new, as the figures have always scaled their children. A new
    // width of 0 would make that ratio infinite.
    const float ratio = value != 0.0f ? m_width / value : 1.0f;
    m_width = value;
    m_scaleX = 1.0f;
    // The child's scale is folded into its new size before its own call resets that scale to 1.
    // When this node goes from 100 to 50, a child 40 wide at scale 1 becomes 80, and passes 40 /
    // 80 = 0.5 to its own children.
    for (HoFigure* child : m_children)
        child->setWidth(child->m_width * child->m_scaleX * ratio);
}

void HoFigure::setHeight(float value)
{
    const float ratio = value != 0.0f ? m_height / value : 1.0f;
    m_height = value;
    m_scaleY = 1.0f;
    for (HoFigure* child : m_children)
        child->setHeight(child->m_height * child->m_scaleY * ratio);
}

void HoFigure::setPlaying(bool playing)
{
    m_playing = playing;
    for (HoFigure* child : m_children)
        child->setPlaying(playing);
}

// The child keeps its values and goes to the end of the array without sorting. It must not remain
// in another node's array, since both nodes would delete it.
void HoFigure::addChild(HoFigure* child)
{
    if (child == nullptr)
        return;
    m_children.append(child);
    child->m_parent = this;
}

void HoFigure::stepTime()
{
    ESceneElement* element = m_element;
    const float from = float(element->animateFrom);
    const float to = float(element->animateTo);
    if (from > to) {
        // Backward run: a time of 2 with speed 6 would reach -4 and is held at an end of 0. The
        // time belongs to this node, but isAnimating is written on the element itself.
        m_time -= element->animateSpeed;
        if (m_time <= to) {
            m_time = to;
            element->isAnimating = false;
        }
        return;
    }
    m_time += element->animateSpeed;
    if (from >= 0.0f) {
        element->isAnimating = false;
    } else if (m_time >= to) {
        m_time = to;
        element->isAnimating = false;
    }
}

// Needs an emitter, which update checks beforehand.
void HoFigure::stepParticles()
{
    ESceneElement* element = m_element;
    element->visible = true;
    const float play = element->play.numberOr(0.0f);
    if (!m_emitter->isStarted()) {
        m_emitter->start(element, true, nullptr, nullptr, 0.0f, 0.0f, -1.0f);
        if (play > 0.5f)
            m_emitter->prewarm();
    } else if (m_emitter->isRunning()) {
        m_emitter->setEmitterPosition(m_x, m_y);
    }
    // A play value of 1 passes 2, 0.5 passes 1 and 0.2 rounds to 0; a stopped node passes 0.
    m_emitter->step(m_playing ? roundToInt(play * 2.0f) : 0);
    // Tested after the step, as the step itself may be what ends the emitter.
    if (!m_emitter->isRunning())
        deleteEmitter();
}

void HoFigure::update()
{
    if (m_playing && m_element != nullptr)
        stepTime();
    // The tween also runs while the node is stopped, and nothing clamps the result: steps and step
    // size must together end within 0..1.
    if (m_alphaSteps != 0) {
        m_alphaSteps -= 1;
        m_alpha += m_alphaStep;
    }
    if (m_element != nullptr && m_element->hasParticles && m_emitter != nullptr)
        stepParticles();
    for (HoFigure* child : m_children)
        child->update();
}

// The scale is folded into the size, so 40 wide at scale 1.5 is laid out as 60.
void HoFigure::pictureCorners(KVector2 corners[4]) const
{
    EAbsoluteTransform transform;
    transform.x.setNumber(m_x);
    transform.y.setNumber(m_y);
    transform.width.setNumber(m_width * m_scaleX);
    transform.height.setNumber(m_height * m_scaleY);
    transform.pivotX.setNumber(m_pivotX);
    transform.pivotY.setNumber(m_pivotY);
    transform.angle.setNumber(m_angle);
    transform.corners(corners);
}

void HoFigure::drawOwnPicture(float alpha)
{
    ESceneElement* element = m_element;
    if (element == nullptr || element->renderable == nullptr)
        return;
    if (m_hasParticles) {
        if (m_emitter != nullptr) {
            // Set again here because the node may have been moved since its last update.
            m_emitter->setEmitterPosition(m_x, m_y);
            m_emitter->render(element->alpha.numberOr(1.0f) * alpha, false, false);
        }
        return;
    }
    KVector2 corners[4];
    pictureCorners(corners);
    // A picture outside the screen is dropped before its frame is looked up.
    if (!ESceneElement::isQuadOnScreen(m_scene, corners, false))
        return;
    HoFrameRect source;
    element->renderable->getFrameRect(roundToInt(m_time), source);
    element->drawPictureQuad(element->renderable, m_alpha * alpha, corners, source);
}

// A hidden node hides its whole subtree. Children get the same alpha as this node received, so
// m_alpha fades only the node's own picture.
void HoFigure::render(float alpha)
{
    if (!m_visible)
        return;
    for (HoFigure* child : m_children)
        if (child->m_z > m_z)
            child->render(alpha);
    drawOwnPicture(alpha);
    for (HoFigure* child : m_children)
        if (!(child->m_z > m_z))
            child->render(alpha);
}
