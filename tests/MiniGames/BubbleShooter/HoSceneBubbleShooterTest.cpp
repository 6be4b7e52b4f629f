#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Input/KInput.h"
#include "MiniGames/BubbleShooter/BubbleSupport.h"

namespace {

using bubbletest::BubbleTable;
using bubbletest::Kind;
using bubbletest::ShooterPlan;
using BubbleFigure = HoSceneBubbleShooter::Figure;

// An empty field: layout 0 of the field's size without cells.
ShooterPlan bubbleEmptyField()
{
    ShooterPlan plan;
    plan.layouts = ";###0|10|12|\n";
    plan.init = " set #_combination 0\n set #_new_bubbles_after 1000\n";
    return plan;
}

HoSceneBubbleShooter::Field* bubbleSlot(BubbleTable& table, int col, int row)
{
    return table.scene->slotAt(col, row);
}

TEST(HoSceneBubbleShooter, TheTableBindsIntoAFieldOfRandomRows)
{
    BubbleTable table;
    ASSERT_NE(table.scene, nullptr);
    EXPECT_STREQ(table.scene->kindName, "HoSceneBubbleShooter");
    ASSERT_TRUE(table.bind());
    EXPECT_EQ(table.scene->cols(), 10);
    EXPECT_EQ(table.scene->rows(), 12);
    EXPECT_FLOAT_EQ(table.scene->tableTop(), 92.0f);
    // Three random rows: ten, nine (the shifted row's last slot stays out)
    // and ten bubbles.
    EXPECT_EQ(table.fieldCount(), 29);
    EXPECT_TRUE(bubbleSlot(table, 9, 1)->outside);
    EXPECT_FLOAT_EQ(bubbleSlot(table, 0, 0)->x, 332.0f);
    EXPECT_FLOAT_EQ(bubbleSlot(table, 0, 1)->x, 352.0f);
    EXPECT_NEAR(bubbleSlot(table, 0, 1)->y, 112.0f + std::sqrt(1200.0f), 1e-3f);
    EXPECT_EQ(table.number("#_bullet_speed"), 20.0f);
    EXPECT_EQ(table.number("#_new_bubbles_after"), 5.0f);
    EXPECT_NE(table.scene->currentKind(), -1);
    // The limit: the gun's and the loaded bubble's y lie below the table,
    // so the last row is the line.
    EXPECT_EQ(table.scene->limitIndex(), 110);
}

TEST(HoSceneBubbleShooter, MissingPiecesKeepItUnready)
{
    ShooterPlan noTable;
    noTable.table = false;
    ShooterPlan noKinds;
    noKinds.kinds.clear();
    for (const ShooterPlan& plan : {noTable, noKinds}) {
        BubbleTable table(plan);
        table.steps(6);
        EXPECT_FALSE(table.scene->isReady());
        table.clickAt(512.0f, 100.0f);
        EXPECT_EQ(table.scene->bullet(), nullptr);
    }
}

TEST(HoSceneBubbleShooter, TheBulletFliesInOnePixelStepsAndBouncesOffTheWalls)
{
    BubbleTable table(bubbleEmptyField());
    ASSERT_TRUE(table.bind());
    ASSERT_EQ(table.fieldCount(), 0);
    // 45 degrees up and to the right.
    table.clickAt(812.0f, 400.0f);
    ASSERT_NE(table.scene->bullet(), nullptr);
    EXPECT_EQ(table.number("#fired"), 1.0f);
    EXPECT_FALSE(table.element("place_00")->visible);
    const float x0 = table.scene->bullet()->x();
    const float y0 = table.scene->bullet()->y();
    table.steps(1);
    EXPECT_NEAR(std::hypot(table.scene->bullet()->x() - x0, table.scene->bullet()->y() - y0), 20.0f, 0.05f);
    // It meets the right wall, then the top, and sticks nowhere: the
    // ceiling is not sticky, the field is empty; it leaves at the bottom.
    for (int i = 0; i < 200 && table.scene->bullet() != nullptr; ++i)
        table.steps(1);
    EXPECT_EQ(table.scene->bullet(), nullptr);
    EXPECT_GE(table.number("#wall_hits"), 2.0f);
    EXPECT_TRUE(table.element("place_00")->visible);
}

TEST(HoSceneBubbleShooter, TheRightButtonSwapsTheLoadedBubblesOnlyWithoutABullet)
{
    BubbleTable table(bubbleEmptyField());
    ASSERT_TRUE(table.bind());
    const int current = table.scene->currentKind();
    const int next = table.scene->nextKind();
    setRightPressLatch(true);
    table.steps(1);
    setRightPressLatch(false);
    EXPECT_EQ(table.scene->currentKind(), next);
    EXPECT_EQ(table.scene->nextKind(), current);
    EXPECT_EQ(table.number("#swaps"), 1.0f);
    table.clickAt(512.0f, 100.0f);
    ASSERT_NE(table.scene->bullet(), nullptr);
    table.scene->swapBubbles();
    EXPECT_EQ(table.scene->currentKind(), next);
    EXPECT_EQ(table.number("#swaps"), 1.0f);
}

TEST(HoSceneBubbleShooter, ThreeOfAKindBurstAndWhatHungFromThemFalls)
{
    ShooterPlan plan = bubbleEmptyField();
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    // Two reds in the top row at columns 4 and 5, a green hanging below
    // them only, and a nodrop-less blue under the green.
    table.scene->placeBubble(0, bubbleSlot(table, 4, 0));
    table.scene->placeBubble(0, bubbleSlot(table, 5, 0));
    table.scene->placeBubble(1, bubbleSlot(table, 0, 0));
    BubbleFigure* green = table.scene->placeBubble(1, bubbleSlot(table, 4, 1));
    ASSERT_NE(green, nullptr);
    // A red that sticks beside them: row 0, column 6.
    BubbleFigure* shot = table.scene->placeBubble(0, bubbleSlot(table, 6, 0));
    table.scene->testCombination(shot);
    EXPECT_EQ(table.scene->destroyList().size(), 3u);
    EXPECT_EQ(table.scene->busy(), 3);
    EXPECT_EQ(table.number("#drops"), 1.0f);
    ASSERT_EQ(table.scene->falling().size(), 1u);
    EXPECT_EQ(table.scene->falling()[0], green);
    EXPECT_EQ(table.fieldCount(), 1);
    table.steps(40);
    EXPECT_EQ(table.number("#dropped"), 1.0f);
    EXPECT_TRUE(table.element("green")->resourcesLocked) << "the green left on the field still shows its picture";
    EXPECT_EQ(table.number("#destroyed"), 3.0f);
    // Two of a kind stay.
    BubbleFigure* lone = table.scene->placeBubble(1, bubbleSlot(table, 1, 0));
    table.scene->testCombination(lone);
    EXPECT_EQ(table.fieldCount(), 2);
}

TEST(HoSceneBubbleShooter, ANodropBubbleStaysAndAGodBubbleNeverBursts)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.kinds.push_back({"anchor", {{"nodrop", 1}}});
    plan.kinds.push_back({"stone", {{"god", 1}}});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    table.scene->placeBubble(0, bubbleSlot(table, 2, 0));
    table.scene->placeBubble(0, bubbleSlot(table, 3, 0));
    table.scene->placeBubble(3, bubbleSlot(table, 2, 1));
    table.scene->placeBubble(4, bubbleSlot(table, 3, 1));
    BubbleFigure* shot = table.scene->placeBubble(0, bubbleSlot(table, 4, 0));
    table.scene->testCombination(shot);
    EXPECT_EQ(table.scene->destroyList().size(), 3u);
    // The nodrop bubble stays; the god bubble hangs from nothing and falls.
    EXPECT_EQ(table.fieldCount(), 1);
    ASSERT_EQ(table.scene->falling().size(), 1u);
    EXPECT_EQ(table.scene->falling()[0]->kindIndex, 4);
}

TEST(HoSceneBubbleShooter, AShotSticksToTheFieldAndCompletesARun)
{
    ShooterPlan plan;
    plan.kinds = {{"red", {}}};
    // Layout 2: reds at columns 4 and 5 of layout row 8 (the field's row 0).
    plan.layouts = ";###2|10|12|4|8|0|5|8|0|\n";
    plan.init = " set #_combination 2\n set #_new_bubbles_after 1000\n";
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    ASSERT_EQ(table.fieldCount(), 2);
    EXPECT_EQ(bubbleSlot(table, 4, 0)->bubble->kindIndex, 0);
    // A red shot straight up between them sticks below both.
    table.clickAt(512.0f, 300.0f);
    for (int i = 0; i < 100 && table.scene->bullet() != nullptr; ++i)
        table.steps(1);
    EXPECT_EQ(table.number("#bullet_hits"), 1.0f);
    ASSERT_EQ(table.scene->destroyList().size(), 3u);
    EXPECT_EQ(table.scene->destroyList().back()->slot, nullptr);
    EXPECT_EQ(table.fieldCount(), 0);
    ASSERT_TRUE(table.settle());
    EXPECT_EQ(table.number("#destroyed"), 3.0f);
}

TEST(HoSceneBubbleShooter, RowsComeInAfterFiveShotsAndFlipTheParity)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.init = " set #_combination 0\n";
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    EXPECT_TRUE(table.scene->parity());
    EXPECT_EQ(table.scene->layoutCursor(), 8);
    // Straight up: each shot bounces off the top and leaves at the bottom.
    for (int shot = 0; shot < 5; ++shot) {
        ASSERT_TRUE(table.settle());
        EXPECT_EQ(table.number("#new_rows"), 0.0f);
        table.clickAt(512.0f, 100.0f);
        table.steps(1);
    }
    ASSERT_TRUE(table.settle());
    EXPECT_EQ(table.number("#new_rows"), 1.0f);
    EXPECT_EQ(table.scene->shots(), 0);
    EXPECT_FALSE(table.scene->parity());
    // A layout without cells names no rows: the cursor wraps to row 0.
    EXPECT_EQ(table.scene->layoutCursor(), 0);
    EXPECT_TRUE(bubbleSlot(table, 9, 0)->outside);
    EXPECT_FALSE(bubbleSlot(table, 9, 1)->outside);
    EXPECT_FLOAT_EQ(bubbleSlot(table, 0, 0)->x, 352.0f) << "the new top row lies like the row below the old one";
    EXPECT_FLOAT_EQ(bubbleSlot(table, 0, 1)->x, 332.0f);
}

TEST(HoSceneBubbleShooter, LayoutsFeedTheStartAndThePushedRows)
{
    // 10 x 36: the field shows rows 24..35; the first pushed row is 23, and
    // the rows wrap from the lowest named row to the highest.
    std::string cells;
    for (int row : {20, 23, 24, 35})
        cells += "0|" + std::to_string(row) + "|" + std::to_string(row % 3) + "|";
    ShooterPlan plan;
    plan.layouts = ";###7|10|36|" + cells + "\n";
    plan.init = " set #_combination 7\n set #_new_bubbles_after 1000\n";
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    EXPECT_EQ(table.scene->layoutCursor(), 24);
    ASSERT_NE(bubbleSlot(table, 0, 0)->bubble, nullptr);
    EXPECT_EQ(bubbleSlot(table, 0, 0)->bubble->kindIndex, 0);
    ASSERT_NE(bubbleSlot(table, 0, 11)->bubble, nullptr);
    EXPECT_EQ(bubbleSlot(table, 0, 11)->bubble->kindIndex, 2);
    table.call("new_row");
    EXPECT_EQ(table.scene->layoutCursor(), 23);
    ASSERT_NE(bubbleSlot(table, 0, 0)->bubble, nullptr);
    EXPECT_EQ(bubbleSlot(table, 0, 0)->bubble->kindIndex, 2);
    for (int i = 0; i < 3; ++i)
        table.call("new_row");
    EXPECT_EQ(table.scene->layoutCursor(), 20);
    table.call("new_row");
    EXPECT_EQ(table.scene->layoutCursor(), 35) << "below the lowest named row: the highest";
}

TEST(HoSceneBubbleShooter, BadLayoutsGiveAPlayableField)
{
    struct Case {
        const char* what;
        std::string layouts;
        int bubbles;
    } cases[] = {
        {"no block: three random rows", "", 29},
        {"a layout of size 0", ";###0|0|0|\n", 0},
        {"narrower than the field", ";###0|5|20|0|0|1|\n", 0},
        // Cells outside the grid, and values 128..254 that are no kind.
        {"cells outside and kinds past the count", ";###0|10|12|50|8|1|3|900|1|1|8|200|2|8|1|\n", 1},
        {"a block that ends early", ";###0|10|\n", 29},
        {"a huge block", ";###0|99999|99999|\n", 29},
    };
    for (const Case& c : cases) {
        ShooterPlan plan;
        plan.layouts = c.layouts;
        plan.init = " set #_combination 0\n";
        BubbleTable table(plan);
        ASSERT_TRUE(table.bind()) << c.what;
        EXPECT_EQ(table.fieldCount(), c.bubbles) << c.what;
    }
}

// "#_combination" never written reads 0, as a variable never written does:
// layout 0 when the script has one, else the random rows.
TEST(HoSceneBubbleShooter, ALayoutIndexNeverWrittenPicksLayoutZero)
{
    struct Case {
        const char* what;
        std::string layouts;
        int bubbles;
    } cases[] = {
        {"layout 0 there", ";###0|10|12|0|8|1|1|8|2|\n", 2},
        {"no block", "", 29},
    };
    for (const Case& c : cases) {
        ShooterPlan plan;
        plan.layouts = c.layouts;
        plan.init = " set #_new_bubbles_after 1000\n";
        BubbleTable table(plan);
        ASSERT_TRUE(table.bind()) << c.what;
        EXPECT_EQ(table.var("#_combination")->type, vtNone) << c.what;
        EXPECT_EQ(table.fieldCount(), c.bubbles) << c.what;
    }
}

TEST(HoSceneBubbleShooter, AGunWhoseKindsAreAllDisabledStillLoads)
{
    ShooterPlan plan = bubbleEmptyField();
    for (auto& kind : plan.kinds)
        kind.properties.push_back({"gunshot_disable", 1});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    EXPECT_EQ(table.scene->currentKind(), 0);
}

TEST(HoSceneBubbleShooter, AChanceWeighsTheGunsDraw)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.kinds[2].properties.push_back({"chance", 100});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    for (int shot = 0; shot < 3; ++shot) {
        ASSERT_TRUE(table.settle());
        table.clickAt(512.0f, 100.0f);
        for (int i = 0; i < 100 && table.scene->bullet() != nullptr; ++i)
            table.steps(1);
        EXPECT_EQ(table.scene->nextKind(), 2);
    }
    EXPECT_GE(table.number("#loaded"), 3.0f);
}

TEST(HoSceneBubbleShooter, ABubbleOverTheLimitResetsTheGame)
{
    BubbleTable table(bubbleEmptyField());
    ASSERT_TRUE(table.bind());
    table.scene->placeBubble(0, bubbleSlot(table, 3, 11));
    table.steps(1);
    EXPECT_EQ(table.number("#start_resets"), 1.0f);
    EXPECT_EQ(table.fieldCount(), 0);
    table.steps(250);
    EXPECT_EQ(table.number("#resets"), 1.0f);
    ASSERT_TRUE(table.bind());
    EXPECT_EQ(table.scene->busy(), 0);
    // The script's own request does the same.
    table.call("reset_now");
    table.steps(1);
    EXPECT_EQ(table.number("#start_resets"), 2.0f);
}

TEST(HoSceneBubbleShooter, ABombTakesItsSurroundings)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.kinds.push_back({"bomb", {{"bomb", 1}, {"chance", 100}}});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    for (int col = 0; col < 10; ++col)
        table.scene->placeBubble(col % 3, bubbleSlot(table, col, 0));
    for (int i = 0; i < 4 && table.scene->currentKind() != 3; ++i) {
        ASSERT_TRUE(table.settle());
        table.clickAt(512.0f, 650.0f);
        for (int j = 0; j < 100 && table.scene->bullet() != nullptr; ++j)
            table.steps(1);
    }
    ASSERT_EQ(table.scene->currentKind(), 3);
    const int before = table.fieldCount();
    ASSERT_TRUE(table.settle());
    table.clickAt(512.0f, 100.0f);
    for (int j = 0; j < 100 && table.scene->bullet() != nullptr; ++j)
        table.steps(1);
    // The bomb sticks where it meets the field and takes the bubbles within
    // one diameter and a tenth of that point, itself among them, nearest
    // first.
    const auto& burst = table.scene->destroyList();
    ASSERT_GE(burst.size(), 2u);
    int bombs = 0;
    for (const BubbleFigure* bubble : burst)
        bombs += bubble->kindIndex == 3 ? 1 : 0;
    EXPECT_EQ(bombs, 1);
    for (size_t i = 1; i < burst.size(); ++i)
        EXPECT_LE(burst[i - 1]->distance, burst[i]->distance);
    EXPECT_EQ(table.fieldCount(), before + 1 - int(burst.size()));
}

// A bullet in the air, fired from the gun at (512, 700) towards a point.
void bubbleFireTowards(BubbleTable& table, float x, float y)
{
    ASSERT_TRUE(table.settle());
    table.clickAt(x, y);
    ASSERT_NE(table.scene->bullet(), nullptr);
}

TEST(HoSceneBubbleShooter, NostickyBubblesTurnTheBulletAwayAndSquareOnesFlipIt)
{
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        bool square;
        KVector2 target;  // where the shot is aimed
        float contact;    // direction from the bullet to the bubble, degrees
        KVector2 turned;  // the bullet's direction after the contact
    } cases[] = {
        // Round: the direction becomes (b + 90) x 2 - a.
        {"round, head on", false, {512.0f, 100.0f}, 180.0f, {0.0f, 1.0f}},
        {"round, from the side", false, {512.0f, 100.0f}, 135.0f, {-1.0f, 0.0f}},
        {"round, a slanted shot", false, {812.0f, 400.0f}, 150.0f, {-0.258819f, 0.965926f}},
        // Square: a contact within 45 degrees of straight above or below
        // flips the vertical direction, any other the horizontal one.
        {"square, from below", true, {812.0f, 400.0f}, 150.0f, {s, s}},
        {"square, from the side", true, {812.0f, 400.0f}, 90.0f, {-s, -s}},
    };
    for (const Case& c : cases) {
        ShooterPlan plan = bubbleEmptyField();
        Kind pin{"pin", {{"nosticky", 1}}};
        if (c.square)
            pin.properties.push_back({"square", 1});
        plan.kinds.push_back(pin);
        BubbleTable table(plan);
        ASSERT_TRUE(table.bind()) << c.what;
        BubbleFigure* bubble = table.scene->placeBubble(3, bubbleSlot(table, 4, 3));
        ASSERT_NE(bubble, nullptr);
        bubbleFireTowards(table, c.target.x, c.target.y);
        const float radians = c.contact * 3.14159265f / 180.0f;
        const KVector2 at{bubble->x() - 30.0f * std::sin(radians), bubble->y() - 30.0f * std::cos(radians)};
        EXPECT_FALSE(table.scene->hitField(at)) << c.what;
        EXPECT_NEAR(table.scene->direction().x, c.turned.x, 2e-3f) << c.what;
        EXPECT_NEAR(table.scene->direction().y, c.turned.y, 2e-3f) << c.what;
        EXPECT_EQ(table.number("#wall_hits"), 1.0f) << c.what;
        EXPECT_EQ(table.number("#bullet_hits"), 0.0f) << c.what;
        EXPECT_EQ(table.fieldCount(), 1) << c.what << ": the bullet does not stick";
        // Still touching in the same step: no second turn.
        const KVector2 turned = table.scene->direction();
        EXPECT_FALSE(table.scene->hitField(at)) << c.what;
        EXPECT_EQ(table.scene->direction().x, turned.x) << c.what;
        EXPECT_EQ(table.number("#wall_hits"), 1.0f) << c.what;
    }
    // Without "nosticky" a square bubble is one to stick to like any other.
    ShooterPlan plan = bubbleEmptyField();
    plan.kinds.push_back({"box", {{"square", 1}}});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    table.scene->placeBubble(3, bubbleSlot(table, 4, 0));
    bubbleFireTowards(table, 512.0f, 100.0f);
    for (int i = 0; i < 100 && table.scene->bullet() != nullptr; ++i)
        table.steps(1);
    EXPECT_EQ(table.number("#bullet_hits"), 1.0f);
    EXPECT_EQ(table.number("#wall_hits"), 0.0f);
    EXPECT_EQ(table.fieldCount(), 2);
}

TEST(HoSceneBubbleShooter, ABulletThatNeverLandsIsTakenAwayAfterFiveHundredSteps)
{
    BubbleTable table(bubbleEmptyField());
    ASSERT_TRUE(table.bind());
    table.set("#_bullet_speed", 0.0f);
    bubbleFireTowards(table, 512.0f, 100.0f);
    table.steps(500);
    ASSERT_NE(table.scene->bullet(), nullptr);
    table.steps(1);
    EXPECT_EQ(table.scene->bullet(), nullptr);
    EXPECT_EQ(table.scene->destroyList().size(), 1u);
    EXPECT_TRUE(table.element("place_00")->visible) << "the gun reloads";
    EXPECT_TRUE(table.settle());
}

// Shoots straight up until the gun holds `kind` (one whose "chance" is 100).
void bubbleLoadKind(BubbleTable& table, int kind)
{
    for (int i = 0; i < 4 && table.scene->currentKind() != kind; ++i) {
        bubbleFireTowards(table, 512.0f, 100.0f);
        for (int j = 0; j < 100 && table.scene->bullet() != nullptr; ++j)
            table.steps(1);
    }
    ASSERT_EQ(table.scene->currentKind(), kind);
}

TEST(HoSceneBubbleShooter, ACannonballClearsItsWayButSparesGodBubbles)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.kinds.push_back({"cannon", {{"cannonball", 1}, {"chance", 100}}});
    plan.kinds.push_back({"stone", {{"god", 1}}});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    bubbleLoadKind(table, 3);
    // Straight up along x = 512: the columns 4 and 5 of the even rows stand
    // 20 to either side, column 4 of the odd rows on the line.
    BubbleFigure* stone = table.scene->placeBubble(4, bubbleSlot(table, 4, 0));
    BubbleFigure* keep = table.scene->placeBubble(1, bubbleSlot(table, 0, 0));
    for (auto [col, row] : {std::pair{5, 0}, {4, 1}, {4, 2}, {5, 2}, {4, 3}})
        table.scene->placeBubble(col % 3, bubbleSlot(table, col, row));
    bubbleFireTowards(table, 512.0f, 100.0f);
    for (int j = 0; j < 100 && table.scene->bullet() != nullptr; ++j)
        table.steps(1);
    EXPECT_EQ(table.number("#bullet_hits"), 0.0f) << "a cannonball sticks to nothing";
    ASSERT_EQ(table.fieldCount(), 2);
    EXPECT_EQ(bubbleSlot(table, 4, 0)->bubble, stone);
    EXPECT_EQ(bubbleSlot(table, 0, 0)->bubble, keep);
    // The five it passed and itself, once it reached the top.
    EXPECT_EQ(table.scene->destroyList().size(), 6u);
    EXPECT_EQ(table.scene->destroyList().back()->kindIndex, 3);
    ASSERT_TRUE(table.settle());
    EXPECT_EQ(table.number("#destroyed"), 6.0f);
}

// A cannonball does not bounce: at a side wall its flight ends on the
// nearest free slot, after what it passed on the way has burst.
TEST(HoSceneBubbleShooter, ACannonballEndsAtASideWall)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.kinds.push_back({"cannon", {{"cannonball", 1}, {"chance", 100}}});
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    bubbleLoadKind(table, 3);
    // The shots that loaded the gun bounced off the ceiling.
    table.set("#wall_hits", 0.0f);
    // Up and to the right, x = 512 + (700 - y) / 3: through the slots
    // (7, 8) and (8, 4), and to the right wall at y = 160.
    table.scene->placeBubble(0, bubbleSlot(table, 7, 8));
    table.scene->placeBubble(1, bubbleSlot(table, 8, 4));
    bubbleFireTowards(table, 612.0f, 400.0f);
    for (int j = 0; j < 100 && table.scene->bullet() != nullptr; ++j)
        table.steps(1);
    EXPECT_EQ(table.scene->bullet(), nullptr);
    EXPECT_EQ(table.number("#wall_hits"), 0.0f) << "no bounce";
    EXPECT_EQ(table.fieldCount(), 0);
    ASSERT_EQ(table.scene->destroyList().size(), 3u);
    const BubbleFigure* ball = table.scene->destroyList().back();
    EXPECT_EQ(ball->kindIndex, 3);
    // Row 2 (unshifted) column 9 is the free slot nearest (692, 160).
    const HoSceneBubbleShooter::Field* landing = bubbleSlot(table, 9, 2);
    EXPECT_FLOAT_EQ(ball->x(), landing->x);
    EXPECT_FLOAT_EQ(ball->y(), landing->y);
    EXPECT_EQ(landing->bubble, nullptr) << "it takes no slot";
    EXPECT_TRUE(table.element("place_00")->visible) << "the gun reloads";
    ASSERT_TRUE(table.settle());
    EXPECT_EQ(table.number("#destroyed"), 3.0f);
}

TEST(HoSceneBubbleShooter, RandomRowsPlaceTheSpecialKindAndNoOtherSpecials)
{
    struct Case {
        int specialRow;
        int perRow[3];
    } cases[] = {{1, {2, 2, 2}}, {2, {0, 2, 0}}, {3, {0, 0, 2}}};
    for (const Case& c : cases) {
        ShooterPlan plan;
        for (const char* special : {"cannonball", "bomb", "god", "square"})
            plan.kinds.push_back({std::string("k_") + special, {{special, 1}}});
        // Kind 6, the square one, is the one the special rows take.
        plan.init = " set #e_special 6\n set #e_special_row " + std::to_string(c.specialRow) + "\n";
        BubbleTable table(plan, 7);
        ASSERT_TRUE(table.bind());
        ASSERT_EQ(table.fieldCount(), 29);
        int perRow[3] = {0, 0, 0};
        for (const BubbleFigure* bubble : table.scene->field()) {
            const int col = bubble->slot->col;
            const int row = bubble->slot->row;
            ASSERT_LT(row, 3);
            if (bubble->kindIndex == 6) {
                ++perRow[row];
                EXPECT_GE(col, 2) << "row " << row;
            } else {
                EXPECT_LT(bubble->kindIndex, 3) << "column " << col << " row " << row;
            }
        }
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(perRow[row], c.perRow[row]) << "every " << c.specialRow << " rows, row " << row;
    }
}

TEST(HoSceneBubbleShooter, RandomRowsFindTheOnePlainKindAmongManySpecialOnes)
{
    // Sixty bombs and one plain kind last: most slots miss it in every
    // bounded draw, yet no bomb lands in a random row.
    ShooterPlan plan;
    plan.kinds.clear();
    for (int i = 0; i < 60; ++i)
        plan.kinds.push_back({"bomb_" + std::to_string(i), {{"bomb", 1}}});
    plan.kinds.push_back({"plain", {}});
    plan.init = " set #e_special_row 1000\n";
    BubbleTable table(plan, 3);
    ASSERT_TRUE(table.bind());
    ASSERT_EQ(table.fieldCount(), 29);
    for (const BubbleFigure* bubble : table.scene->field())
        EXPECT_EQ(bubble->kindIndex, 60) << "column " << bubble->slot->col << " row " << bubble->slot->row;
}

TEST(HoSceneBubbleShooter, AStickyCeilingHoldsTheShot)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.init += " set #_sticky_ceiling 1\n";
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    bubbleFireTowards(table, 512.0f, 100.0f);
    for (int i = 0; i < 100 && table.scene->bullet() != nullptr; ++i)
        table.steps(1);
    ASSERT_EQ(table.fieldCount(), 1);
    EXPECT_EQ(table.scene->field()[0]->slot->row, 0);
    EXPECT_EQ(table.number("#wall_hits"), 0.0f) << "no bounce off the top";
    EXPECT_TRUE(table.element("place_00")->visible);
}

TEST(HoSceneBubbleShooter, RowsComeInUntilTheMinimumRowHoldsBubbles)
{
    // Three random rows at the start; row 5 must hold bubbles.
    ShooterPlan plan;
    plan.init = " set #_minimum_rows 5\n set #_new_bubbles_after 1000\n";
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    table.steps(10);
    EXPECT_EQ(table.number("#new_rows"), 3.0f);
    int inRow[7] = {};
    for (const BubbleFigure* bubble : table.scene->field())
        if (bubble->slot->row < 7)
            ++inRow[bubble->slot->row];
    EXPECT_GT(inRow[5], 0);
    EXPECT_EQ(inRow[6], 0);
}

TEST(HoSceneBubbleShooter, TheScriptSwapsTheBubblesAndBurstsComeOneEverySecondStep)
{
    ShooterPlan plan = bubbleEmptyField();
    plan.init += " set #_destroying_element $green\n";
    plan.extra = "fun switch {\n call e_switch_bubble\n}\nfun change {\n call change_bubble_in_gun\n}\n";
    BubbleTable table(plan);
    ASSERT_TRUE(table.bind());
    const int current = table.scene->currentKind();
    const int next = table.scene->nextKind();
    table.call("switch");
    EXPECT_EQ(table.scene->currentKind(), next);
    table.call("change");
    EXPECT_EQ(table.scene->currentKind(), current);
    EXPECT_EQ(table.number("#swaps"), 2.0f);

    for (int col : {2, 3, 4})
        table.scene->placeBubble(0, bubbleSlot(table, col, 0));
    table.scene->testCombination(bubbleSlot(table, 4, 0)->bubble);
    ASSERT_EQ(table.scene->destroyList().size(), 3u);
    int announced[3] = {};
    for (int step = 0; step < 6; ++step) {
        table.steps(1);
        announced[step / 2] = int(table.number("#destroyed"));
    }
    EXPECT_EQ(announced[0], 1);
    EXPECT_EQ(announced[1], 2);
    EXPECT_EQ(announced[2], 3);
    for (const BubbleFigure* bubble : table.scene->destroyList())
        EXPECT_EQ(bubble->children().count(), 1) << "each burst carries the particle";
}

} // namespace
