/*
 * Checks how a scene element handles a displaced tick, opacity steps and its hidden object record.
 * Elements are built through the fixture, so they are initialized against the scene and added to
 * it before use. The first two tests also put text where a number is usual, to see that the
 * arithmetic leaves it alone.
 */
#include "Scenes/ESceneElement.h"

#include <gtest/gtest.h>

#include "Framework/EValue.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/HoScene.h"

namespace {

using testsupport::intern;

class ElementListsTest : public ::testing::Test {
protected:
    void SetUp() override { scene.initialize(intern("ledger"), "data/scenes/ledger"); }

    ESceneElement* make(const char* text)
    {
        auto* element = new ESceneElement();
        element->initialize(&scene, text);
        return scene.addElement(element);
    }

    HoScene scene;
};

} // namespace

TEST_F(ElementListsTest, ADisplacedTickSeesTheMovedValuesAndPutsThemBack)
{
    ESceneElement* lamp = make("lamp");
    lamp->setY(20.0f);
    lamp->setScale(1.0f, 2.0f);
    lamp->setAngle(30.0f);
    // A script may leave any kind of value in "x".
    lamp->x.setText(intern("left"));

    // Offsets and angle are added while scales multiply: y becomes 20 + 6 = 26, scaleY 2 * 3 = 6
    // and angle 30 + 45 = 75. The results remain in absolute after the element's own fields are
    // back at their earlier values.
    lamp->tickDisplaced(5.0f, 6.0f, 2.0f, 3.0f, 45.0f);

    EXPECT_EQ(lamp->absolute.x.numberOr(-1.0f), 0.0f) << "a text is not moved";
    EXPECT_EQ(lamp->absolute.y.numberOr(-1.0f), 26.0f);
    EXPECT_EQ(lamp->absolute.scaleX.numberOr(-1.0f), 2.0f);
    EXPECT_EQ(lamp->absolute.scaleY.numberOr(-1.0f), 6.0f);
    EXPECT_EQ(lamp->absolute.angle.numberOr(-1.0f), 75.0f);
    ASSERT_TRUE(lamp->x.isText());
    EXPECT_STREQ(lamp->x.payload.text, "left");
    EXPECT_EQ(lamp->y.numberOr(-1.0f), 20.0f);
    EXPECT_EQ(lamp->sx.numberOr(-1.0f), 1.0f);
    EXPECT_EQ(lamp->sy.numberOr(-1.0f), 2.0f);
    EXPECT_EQ(lamp->angle.numberOr(-1.0f), 30.0f);
}

TEST_F(ElementListsTest, OpacityStepsLeaveAValueThatIsNotANumberAlone)
{
    ESceneElement* marker = make("marker");
    marker->setOpacity(0.95f);
    // 0.95 + 0.1 would give 1.05, so the second argument caps the result at 1.0.
    marker->raiseOpacity(0.1f, 1.0f);
    EXPECT_EQ(marker->a.numberOr(-1.0f), 1.0f) << "raised up to the limit, not past it";
    marker->dimOpacity(0.5f);
    EXPECT_EQ(marker->a.numberOr(-1.0f), 0.5f);

    marker->a.setText(intern("half"));
    marker->raiseOpacity(0.1f, 1.0f);
    marker->dimOpacity(0.5f);
    ASSERT_TRUE(marker->a.isText());
    EXPECT_STREQ(marker->a.payload.text, "half");
}

TEST_F(ElementListsTest, AHiddenObjectRecordIsMadeOnceAndASharedOneIsKept)
{
    ESceneElement* vase = make("ho_vase");
    ASSERT_EQ(vase->hoInfo, nullptr);
    HoSceneElementHoInfo* made = vase->ensureHoInfo();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(vase->hoInfo, made);
    EXPECT_EQ(made->element, vase);
    EXPECT_EQ(vase->ensureHoInfo(), made);

    ESceneElement* copy = make("copy");
    copy->copyFrom(*vase);
    // copyFrom hands over the record pointer itself, so ensureHoInfo finds one already set and
    // makes no second record.
    EXPECT_EQ(copy->ensureHoInfo(), made) << "a copy's shared record stays";
}
