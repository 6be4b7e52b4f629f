/*
 * Builds trees of HoFigure nodes from scene elements and checks how a tree follows its root in
 * position, angle, depth, scale, size, time, visibility and drawing. The fixture makes a scene and
 * fills it with elements that show solid-colour pictures. A test sets the element fields it needs
 * before it constructs the figure, because binding copies them into the nodes. Setters are then
 * mostly called on the root and their effect is read from the children. Drawing tests render,
 * flush, and then read pixels or count draw calls. The screen metrics are shared beyond the
 * fixture, so they are saved and put back.
 */
#include "Scenes/HoFigure.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/HoGame.h"
#include "Framework/KVector2.h"
#include "PictureTestSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoScene.h"

using namespace picturetest;

namespace {

// A scene of elements with solid-colour 10 × 10 pictures, drawn on a 64 × 64
// design screen.
class HoFigureTest : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        // After a skip there is no scene and no saved metrics, which is why TearDown asks the same
        // question before it restores them.
        if (IsSkipped())
            return;
        buildSineTables(); // the corners turn through the game's tables
        savedMetrics = screenMetrics;
        screenMetrics.screenWidth = 64.0f;
        screenMetrics.screenHeight = 64.0f;
        screenMetrics.wideWidth = 64.0f;
        model = std::make_unique<HoScene>();
        model->initialize("figures", "");
    }
    void TearDown() override
    {
        // The scene's elements hold raw pointers to the pictures, so the scene goes first and the
        // pictures after it.
        model.reset();
        images.clear();
        if (!IsSkipped())
            screenMetrics = savedMetrics;
        PictureTest::TearDown();
    }

    // An element of the scene showing a 10 × 10 picture of one colour, at
    // (x, y) relative to its parent, with a depth.
    ESceneElement* addElement(const std::string& name, const std::string& colour, ESceneElement* parent, float x,
                              float y, float depth)
    {
        makePicture(name + ".png", 10, 10, colour);
        auto image = std::make_unique<HoSceneImage>();
        image->load(path(name + ".png"));
        // The element is handed to the scene by addElement below, and no test deletes it.
        auto* element = new ESceneElement;
        element->initialize(model.get(), name.c_str());
        element->renderable = image.get();
        element->parent = parent;
        element->x.setNumber(x);
        element->y.setNumber(y);
        element->depth = depth;
        element->baseWidth = 10.0f;
        element->baseHeight = 10.0f;
        element->sx.setNumber(1.0f);
        element->sy.setNumber(1.0f);
        model->addElement(element);
        // A figure takes its scale from the absolute fields: the binding test sets them to -2 and
        // 3, leaves sx and sy at 1, and expects the node to follow the former.
        element->absolute.scaleX.setNumber(1.0f);
        element->absolute.scaleY.setNumber(1.0f);
        // Pictures are kept in the order of the addElement calls, so images[0] belongs to the
        // first element a test adds.
        images.push_back(std::move(image));
        return element;
    }

    // Lists the x of a node and then, child by child, of everything below it. A chain of root,
    // child and grandchild therefore gives three values from top to bottom.
    std::vector<float> xs(const HoFigure& node)
    {
        std::vector<float> out{node.x()};
        for (const HoFigure* child : node.children()) {
            std::vector<float> more = xs(*child);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }

    ScreenMetrics savedMetrics{};
    std::vector<std::unique_ptr<HoSceneImage>> images;
    std::unique_ptr<HoScene> model;
};

// Binding picks out the elements whose parent link leads to the root, so "other", which has no
// parent, must not appear. The children are added deepest first to show that the node list is
// sorted by depth and not by insertion.
TEST_F(HoFigureTest, BindingTakesTheElementAndBuildsItsChildren)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 5);
    ESceneElement* far = addElement("far", "lime", root, 3, 4, 9);
    ESceneElement* near = addElement("near", "blue", root, -2, 1, 1);
    ESceneElement* leaf = addElement("leaf", "white", near, 1, 1, 2);
    addElement("other", "black", nullptr, 0, 0, 0);
    root->angle.setNumber(30.0f);
    root->absolute.pivotX.setNumber(0.25f);
    root->absolute.scaleX.setNumber(-2.0f);
    root->absolute.scaleY.setNumber(3.0f);
    root->baseWidth = 20.0f;

    HoFigure figure(model.get(), root, nullptr);
    EXPECT_EQ(figure.element(), root);
    EXPECT_TRUE(root->resourcesLocked);
    EXPECT_NE(images[0]->getGraphic(), nullptr) << "binding loads the picture";
    EXPECT_FLOAT_EQ(figure.width(), 20.0f);
    EXPECT_FLOAT_EQ(figure.height(), 10.0f);
    EXPECT_FLOAT_EQ(figure.angle(), 30.0f);
    EXPECT_FLOAT_EQ(figure.elementDepth(), 5.0f);
    EXPECT_FLOAT_EQ(figure.pivotX(), 0.25f);
    // The test leaves pivotY alone, so this is the element's default, the middle.
    EXPECT_FLOAT_EQ(figure.pivotY(), 0.5f);
    EXPECT_FLOAT_EQ(figure.scaleX(), 0.0f) << "a negative scale is 0";
    EXPECT_FLOAT_EQ(figure.scaleY(), 3.0f);

    ASSERT_EQ(figure.children().count(), 2);
    const HoFigure* first = figure.children()[0];
    const HoFigure* second = figure.children()[1];
    EXPECT_EQ(first->element(), near) << "sorted by depth";
    EXPECT_EQ(second->element(), far);
    EXPECT_EQ(first->parent(), &figure);
    // A child's z is its depth minus the depth of its parent's element, plus the parent node's z.
    // With the root at depth 5 and z 0, near gives 1 - 5 = -4 and far gives 9 - 5 = 4.
    EXPECT_FLOAT_EQ(first->z(), -4.0f);
    EXPECT_FLOAT_EQ(second->z(), 4.0f);
    EXPECT_FLOAT_EQ(second->x(), 3.0f);
    EXPECT_FLOAT_EQ(second->y(), 4.0f);
    ASSERT_EQ(first->children().count(), 1);
    const HoFigure* grandchild = first->children()[0];
    EXPECT_EQ(grandchild->element(), leaf);
    EXPECT_FLOAT_EQ(grandchild->x(), -1.0f) << "its own x plus its parent node's";
    EXPECT_FLOAT_EQ(grandchild->y(), 2.0f);
    // Leaf has depth 2 and its parent near has depth 1 and z -4, so z is 2 - 1 - 4 = -3.
    EXPECT_FLOAT_EQ(grandchild->z(), -3.0f) << "depth relative to its parent's element, plus the parent's z";
}

// Setters on the root pass the change on, so the distances between nodes stay as they were. The x
// values 0, 5 and 7 become 10, 15 and 17 when the root moves by 10.
TEST_F(HoFigureTest, MovingTurningAndDepthMoveTheWholeTree)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    ESceneElement* child = addElement("child", "lime", root, 5, 0, 1);
    addElement("grandchild", "blue", child, 2, 0, 2);
    HoFigure figure(model.get(), root, nullptr);
    EXPECT_EQ(xs(figure), (std::vector<float>{0.0f, 5.0f, 7.0f}));

    figure.setX(10.0f);
    EXPECT_EQ(xs(figure), (std::vector<float>{10.0f, 15.0f, 17.0f}));
    figure.setY(-4.0f);
    const HoFigure* leaf = figure.children()[0]->children()[0];
    EXPECT_FLOAT_EQ(leaf->y(), -4.0f);
    figure.setAngle(45.0f);
    EXPECT_FLOAT_EQ(leaf->angle(), 45.0f);
    // The root's depth rises from 0 to 3, so the child's z goes from 1 to 4 and the grandchild's
    // from 2 to 5.
    figure.setDepth(3.0f);
    EXPECT_FLOAT_EQ(figure.children()[0]->z(), 4.0f);
    EXPECT_FLOAT_EQ(leaf->z(), 5.0f);
}

// A parent's scale change is added to the child's scale, not multiplied into it. The difference is
// taken after clamping at 0.
TEST_F(HoFigureTest, ScalesPassTheirDifferenceDown)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    addElement("child", "lime", root, 0, 0, 1);
    HoFigure figure(model.get(), root, nullptr);
    HoFigure* child = figure.children()[0];
    child->setScaleX(3.0f);
    // The root goes from 1 to a clamped 0, a difference of -1, so the child goes from 3 to 2. With
    // the unclamped -1 the child would end at 1.
    figure.setScaleX(-1.0f);
    EXPECT_FLOAT_EQ(figure.scaleX(), 0.0f);
    EXPECT_FLOAT_EQ(child->scaleX(), 2.0f);
    // From 1 to 2.5 is a difference of 1.5, which takes the child from 1 to 2.5 as well. The step
    // back to 0 then subtracts 2.5.
    figure.setScaleY(2.5f);
    EXPECT_FLOAT_EQ(child->scaleY(), 2.5f);
    figure.setScaleY(0.0f);
    EXPECT_FLOAT_EQ(child->scaleY(), 0.0f);
}

// A new size folds the children's scale into their size: a child's size becomes size × scale ×
// (old parent size / new parent size), and its scale goes back to 1. Each level uses the ratio of
// its own parent.
TEST_F(HoFigureTest, SizeChangeResizesTheChildrenByOldOverNew)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    ESceneElement* child = addElement("child", "lime", root, 0, 0, 1);
    addElement("grandchild", "blue", child, 0, 0, 2);
    HoFigure figure(model.get(), root, nullptr);
    HoFigure* node = figure.children()[0];
    HoFigure* leaf = node->children()[0];
    figure.setScaleX(2.0f); // every scale x becomes 2
    ASSERT_FLOAT_EQ(node->scaleX(), 2.0f);

    figure.setWidth(5.0f); // halved: ratio 2
    EXPECT_FLOAT_EQ(figure.width(), 5.0f);
    EXPECT_FLOAT_EQ(figure.scaleX(), 1.0f);
    EXPECT_FLOAT_EQ(node->width(), 40.0f) << "10 × scale 2 × ratio 2";
    EXPECT_FLOAT_EQ(node->scaleX(), 1.0f);
    EXPECT_FLOAT_EQ(leaf->width(), 10.0f * 2.0f * 0.25f) << "the child's own ratio, 10 / 40";

    figure.setHeight(20.0f); // doubled: ratio 0.5
    EXPECT_FLOAT_EQ(node->height(), 5.0f);
    // Old over new would divide by zero here, so the child keeps its height of 5 and the
    // grandchild must stay finite.
    figure.setHeight(0.0f); // no infinite sizes
    EXPECT_FLOAT_EQ(figure.height(), 0.0f);
    EXPECT_FLOAT_EQ(node->height(), 5.0f);
    EXPECT_TRUE(std::isfinite(leaf->height()));
}

// One update adds the speed to the time, or subtracts it when animateFrom is greater than
// animateTo. Reaching the end clears isAnimating on the element.
TEST_F(HoFigureTest, UpdateStepsTheTimelineAndTheAlphaTween)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    struct Case {
        int32_t from;
        int32_t to;
        float start;
        float speed;
        float time;
        bool animating;
    };
    // In the second case 1 - 2 = -1 lies past the end and is clamped to 0. In the last, -101 + 2 =
    // -99 lies past -100 and is clamped back to it.
    const Case cases[] = {
        {100, 0, 50.0f, 2.0f, 48.0f, true},    // backwards
        {100, 0, 1.0f, 2.0f, 0.0f, false},     // backwards onto the end: clamped
        {0, 100, 99.5f, 2.0f, 101.5f, false},  // a start of 0 or more: stops at once, not clamped
        {-300, -100, -150.0f, 2.0f, -148.0f, true},
        {-300, -100, -101.0f, 2.0f, -100.0f, false}, // a negative start clamps at the end
    };
    HoFigure figure(model.get(), root, nullptr);
    for (const Case& c : cases) {
        root->animateFrom = c.from;
        root->animateTo = c.to;
        root->animateSpeed = c.speed;
        root->isAnimating = true;
        figure.setTime(c.start);
        figure.update();
        EXPECT_FLOAT_EQ(figure.time(), c.time) << c.from << " " << c.to << " " << c.start;
        EXPECT_EQ(root->isAnimating, c.animating) << c.from << " " << c.to << " " << c.start;
    }

    figure.setPlaying(false);
    figure.setTime(10.0f);
    figure.update();
    EXPECT_FLOAT_EQ(figure.time(), 10.0f) << "a stopped node keeps its time";

    figure.setAlpha(0.0f);
    // Two steps of 0.25 lift the alpha from 0 to 0.5. The third update finds no steps left,
    // otherwise the alpha would be 0.75.
    figure.setAlphaTween(2, 0.25f);
    figure.update();
    figure.update();
    figure.update();
    EXPECT_FLOAT_EQ(figure.alpha(), 0.5f);
    EXPECT_EQ(figure.alphaSteps(), 0);
}

// The grandchild is checked because a setter that stopped at the direct children would go
// unnoticed one level up.
TEST_F(HoFigureTest, PlayingReachesTheWholeTree)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    ESceneElement* child = addElement("child", "lime", root, 0, 0, 1);
    addElement("grandchild", "blue", child, 0, 0, 2);
    HoFigure figure(model.get(), root, nullptr);
    figure.setPlaying(false);
    EXPECT_FALSE(figure.children()[0]->children()[0]->isPlaying());
    figure.setPlaying(true);
    EXPECT_TRUE(figure.children()[0]->children()[0]->isPlaying());
}

// Element a is b's parent and b is a's parent. Since a is already in the tree above b, it is not
// added again below it, and the building ends there.
TEST_F(HoFigureTest, ParentLinksThatLoopBuildAFiniteTree)
{
    ESceneElement* a = addElement("a", "red", nullptr, 0, 0, 0);
    ESceneElement* b = addElement("b", "lime", a, 0, 0, 1);
    a->parent = b; // a loop the scene file could describe
    HoFigure figure(model.get(), a, nullptr);
    ASSERT_EQ(figure.children().count(), 1);
    EXPECT_EQ(figure.children()[0]->element(), b);
    EXPECT_EQ(figure.children()[0]->children().count(), 0);
    // The loop is undone before the figure and then the scene are destroyed.
    a->parent = nullptr;
}

// Pictures are centred on their node. The root and "behind" cover x 15 to 25, and "front", 5
// further right, covers 20 to 30. Thus x = 17 shows the root over the deeper child, 22 the
// overlap, 27 the front child alone, and 12 the background.
TEST_F(HoFigureTest, DeeperChildrenAreDrawnBeforeTheParentsPicture)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 5);
    addElement("behind", "lime", root, 0, 0, 9);  // drawn first, hidden by the root
    addElement("front", "blue", root, 5, 0, 1);   // drawn after the root, over it
    HoFigure figure(model.get(), root, nullptr);
    figure.setX(20.0f);
    figure.setY(20.0f);
    scene.clear(kBlack);
    figure.render(1.0f);
    // Quads may still be waiting in a batch after render, so flush comes before pixels are read or
    // draw calls are counted.
    flush();
    EXPECT_EQ(scene.pixel(17, 20), kRed) << "the root over the deeper child";
    EXPECT_EQ(scene.pixel(22, 20), kBlue) << "the nearer child over the root";
    EXPECT_EQ(scene.pixel(27, 20), kBlue);
    EXPECT_EQ(scene.pixel(12, 20), kBlack);
}

TEST_F(HoFigureTest, HiddenOrOffscreenNodesDrawNothing)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    addElement("child", "lime", root, 0, 0, 1);
    HoFigure figure(model.get(), root, nullptr);
    scene.clear(kBlack);
    scene.record(true);
    figure.setY(20.0f);
    figure.setX(-100.0f); // the whole tree is left of the screen
    figure.render(1.0f);
    figure.setX(20.0f);
    figure.setVisible(false);
    figure.render(1.0f);
    flush();
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive), 0u);
    scene.record(false);

    figure.setVisible(true);
    figure.children()[0]->setVisible(false);
    figure.setAlpha(0.5f);
    figure.render(1.0f);
    flush();
    const uint32_t centre = scene.pixel(20, 20);
    // Red at alpha 0.5 over black gives about 255 × 0.5 = 128.
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 128, 2) << "the node's alpha, not the element's";
    EXPECT_EQ(centre & 0xFF00, 0u) << "the hidden child is not drawn";
}

// Binding locks the elements and loads their pictures. The inner block ends the figure's life
// while the scene still stands, so the release can be seen on the elements.
TEST_F(HoFigureTest, DestroyingTheFigureUnlocksItsElements)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    ESceneElement* child = addElement("child", "lime", root, 0, 0, 1);
    {
        HoFigure figure(model.get(), root, nullptr);
        EXPECT_TRUE(child->resourcesLocked);
        EXPECT_NE(images[1]->getGraphic(), nullptr);
    }
    EXPECT_FALSE(root->resourcesLocked);
    EXPECT_FALSE(child->resourcesLocked);
    EXPECT_EQ(images[0]->getGraphic(), nullptr);
}

TEST_F(HoFigureTest, ElementWithParticlesShowsThemInsteadOfThePicture)
{
    ESceneElement* root = addElement("root", "red", nullptr, 0, 0, 0);
    HoParticleSystem definition; // never read: its emitter emits nothing
    root->particleDefinition = &definition;
    root->hasParticles = true;
    root->play.setNumber(1.0f);
    root->visible = false;
    HoFigure figure(model.get(), root, nullptr);
    ASSERT_TRUE(figure.hasParticles());
    ASSERT_NE(figure.emitter(), nullptr);
    EXPECT_EQ(figure.emitter()->owner(), root);
    figure.setX(20.0f);
    figure.setY(20.0f);

    scene.clear(kBlack);
    figure.render(1.0f);
    flush();
    EXPECT_EQ(scene.pixel(20, 20), kBlack) << "no picture for a node with particles";

    figure.update();
    EXPECT_TRUE(root->visible) << "the element is made visible";
    // The element is visible by now, so a black pixel no longer follows from it being hidden.
    figure.render(1.0f);
    flush();
    EXPECT_EQ(scene.pixel(20, 20), kBlack);
    // The element lives on in the scene after the local definition is gone, so its pointer is
    // cleared first.
    root->hasParticles = false;
    root->particleDefinition = nullptr;
}

} // namespace
