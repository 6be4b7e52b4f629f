#include "MiniGames/Zuma/HoSceneZuma.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Input/KInput.h"
#include "MiniGames/Zuma/ZumaSupport.h"

namespace {

using zumatest::BoardPlan;
using zumatest::ZumaBoard;
using Figure = HoSceneZuma::Figure;

BoardPlan stillBoard()
{
    BoardPlan plan;
    plan.init = " set #zuma_enable 0\n";
    return plan;
}

// ---- set-up, binding, path ----

TEST(HoSceneZuma, TheFactoryMakesTheSceneWhichBindsOnItsSecondStep)
{
    ZumaBoard board;
    ASSERT_NE(board.scene, nullptr);
    EXPECT_STREQ(board.scene->kindName, "HoSceneZuma");
    EXPECT_FALSE(board.scene->isReady()) << "binding waits for the scene's steps";
    ASSERT_TRUE(board.bind());
    // Defaults of the tunables the script left alone; the script's own kept.
    EXPECT_EQ(board.number("#zuma_start_speed"), 40.0f);
    EXPECT_EQ(board.number("#zuma_bomb_chanse"), 3.0f);
    EXPECT_EQ(board.number("#zuma_enable"), 1.0f);
    // A straight path of 2000 pixels: one point a pixel, one marker per
    // control point but the last.
    EXPECT_NEAR(board.scene->pathLength(), 2000.0f, 2.0f);
    EXPECT_NEAR(board.scene->pointCount(), 2000, 3);
    EXPECT_EQ(board.scene->sampleCount(), 8 * 101);
    EXPECT_EQ(board.scene->markers().size(), 8u);
    EXPECT_NEAR(board.scene->markers()[1]->pathPosition, 250, 1);
    EXPECT_NEAR(board.scene->pathAngle(10), 90.0f, 1e-3f) << "the path runs along +x";
    EXPECT_EQ(board.scene->currentIndex(), 0);
    EXPECT_EQ(board.scene->nextIndex(), 1);
    EXPECT_EQ(board.element("place_00")->renderable, board.element("red")->renderable);
    EXPECT_EQ(board.element("place_00")->imageElement, board.element("red"));
}

TEST(HoSceneZuma, MissingPiecesKeepTheSceneUnreadyAndQuiet)
{
    struct Case {
        const char* what;
        BoardPlan plan;
    } cases[3];
    cases[0].what = "no gun";
    cases[0].plan.gun = false;
    cases[1].what = "one control point";
    cases[1].plan.controlPoints = 1;
    cases[2].what = "no kinds";
    cases[2].plan.kinds = 0;
    for (const Case& c : cases) {
        ZumaBoard board(c.plan);
        board.steps(6);
        EXPECT_FALSE(board.scene->isReady()) << c.what;
        EXPECT_TRUE(board.scene->chain().empty()) << c.what;
    }
}

// A path of more control points than a store of 100 n + 200 samples holds.
TEST(HoSceneZuma, ALongPathIsSampledWholeAndPositionsStayOnIt)
{
    BoardPlan plan = stillBoard();
    plan.controlPoints = 400;
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    EXPECT_EQ(board.scene->sampleCount(), 399 * 101);
    const int count = board.scene->pointCount();
    EXPECT_NEAR(count, 399 * 250, 400);
    Figure* ball = board.put(0, 0, count + 500);
    EXPECT_EQ(ball->pathPosition, count - 1);
    EXPECT_EQ(ball->x(), board.scene->pathPoint(count - 1).x);
    ball->setPathPosition(-20);
    EXPECT_EQ(ball->pathPosition, 0);
}

// ---- speed ----

TEST(HoSceneZuma, TheSpeedFallsFromTheStartSpeedToTheNormalOne)
{
    ZumaBoard board(stillBoard());
    ASSERT_TRUE(board.bind());
    EXPECT_EQ(board.scene->chainSpeed(), 40.0f);
    // The chain runs: balls enter as the back one moves on.
    board.set("#zuma_enable", 1.0f);
    board.steps(1);
    ASSERT_EQ(board.scene->chain().size(), 1u);
    EXPECT_EQ(board.scene->spawnedCount(), 1.0f);
    EXPECT_EQ(board.scene->chain()[0]->pathPosition, 140);
    EXPECT_NEAR(board.scene->chainSpeed(), 40.0f - 39.0f / 50.0f, 1e-4f);
}

TEST(HoSceneZuma, ASlowSpeedAdvancesEveryFewSteps)
{
    struct Case {
        const char* what;
        const char* init;
        int slowBalls;
        int advanced;
    } cases[] = {
        {"speed 0.5: a point every second step", " set #zuma_start_speed 0.5\n set #zuma_normal_speed 0.5\n", 0, 5},
        {"a slow ball: 0.2, a point every fifth step", " set #zuma_start_speed 3\n", 1, 2},
        {"two slow balls add up", " set #zuma_start_speed 3\n", 2, 2},
    };
    for (const Case& c : cases) {
        BoardPlan plan = stillBoard();
        plan.init += c.init;
        ZumaBoard board(plan);
        ASSERT_TRUE(board.bind());
        for (int i = 0; i < c.slowBalls; ++i) {
            Figure* slow = board.put(0, 0, 100, HoSceneZuma::kSlow);
            board.scene->destroyBallAt(0);
            EXPECT_TRUE(slow->dying);
            board.scene->chain().erase(board.scene->chain().begin());
            board.scene->dyingList().push_back(slow);
        }
        EXPECT_EQ(board.scene->slowTimer(), 200.0f * float(c.slowBalls)) << c.what;
        Figure* ball = board.put(0, 0, 100);
        board.set("#zuma_enable", 1.0f);
        board.steps(10);
        EXPECT_EQ(ball->pathPosition, 100 + c.advanced) << c.what;
    }
}

// ---- matches ----

TEST(HoSceneZuma, ThreeTouchingBallsOfOneColourVanish)
{
    struct Case {
        const char* what;
        int colours[4];
        int positions[4];
        int checkAt;
        size_t left;
    } cases[] = {
        {"two of a colour", {0, 0, 1, 2}, {300, 340, 380, 420}, 1, 4},
        {"three in a row", {1, 0, 0, 0}, {300, 340, 380, 420}, 2, 1},
        {"a third beside two", {0, 0, 0, 1}, {300, 340, 380, 420}, 0, 1},
        {"h + h / 10 apart still touches", {0, 0, 0, 1}, {300, 344, 388, 428}, 1, 1},
        {"h + h / 10 + 1 apart breaks the run", {0, 0, 0, 1}, {300, 345, 385, 425}, 1, 4},
    };
    for (const Case& c : cases) {
        ZumaBoard board(stillBoard());
        ASSERT_TRUE(board.bind());
        for (int i = 0; i < 4; ++i)
            board.put(i, c.colours[i], c.positions[i]);
        board.scene->checkMatch(c.checkAt);
        EXPECT_EQ(board.scene->chain().size(), c.left) << c.what;
        EXPECT_EQ(board.scene->dyingList().size(), 4 - c.left) << c.what;
        EXPECT_EQ(board.number("#destroyed"), float(4 - c.left)) << c.what;
    }
}

TEST(HoSceneZuma, AGapOfOneColourClosesAndItsRunVanishes)
{
    BoardPlan plan = stillBoard();
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // Back part (from the entry): blue, red, red; after a gap: red, green.
    board.put(0, 2, 100);
    board.put(1, 0, 140);
    board.put(2, 0, 180);
    Figure* front = board.put(3, 0, 300);
    Figure* green = board.put(4, 1, 340);
    board.set("#zuma_enable", 1.0f);
    board.steps(1);
    EXPECT_EQ(front->pathPosition, 295) << "drawn back across the gap";
    EXPECT_EQ(green->pathPosition, 335) << "the part ahead follows";
    board.steps(30);
    EXPECT_EQ(board.number("#destroyed"), 3.0f);
    ASSERT_EQ(board.scene->chain().size(), 2u);
    EXPECT_EQ(board.scene->chain()[1], green);

    // Different colours on both sides: the front part waits.
    ZumaBoard other(plan);
    ASSERT_TRUE(other.bind());
    other.put(0, 2, 100);
    Figure* waiting = other.put(1, 0, 300);
    other.set("#zuma_enable", 1.0f);
    other.steps(10);
    EXPECT_EQ(waiting->pathPosition, 300);
}

TEST(HoSceneZuma, ABombTakesTheBallsWithinItsReach)
{
    BoardPlan plan = stillBoard();
    plan.init += " set #zuma_bomb_radius 2\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // Reach: 2 x 40 + 5 = 85 path points and 2 indexes.
    const int positions[] = {100, 140, 180, 220, 260, 300, 340, 400};
    for (int i = 0; i < 8; ++i)
        board.put(i, i % 3, positions[i]);
    Figure* bomb = board.scene->chain()[4];
    bomb->kind = HoSceneZuma::kBomb;
    bomb->colour = -1;
    board.scene->destroyBallAt(4);
    int dying = 0;
    for (Figure* ball : board.scene->chain())
        dying += ball->dying ? 1 : 0;
    // 180, 220, 260 (bomb), 300, 340: 140 and 400 lie beyond the radius.
    EXPECT_EQ(dying, 5);
    EXPECT_TRUE(board.scene->chain()[2]->dying);
    EXPECT_FALSE(board.scene->chain()[1]->dying);
    EXPECT_FALSE(board.scene->chain()[7]->dying);
    EXPECT_EQ(bomb->scaleY(), 0.0f);
}

TEST(HoSceneZuma, ABallPushedPastTheEndIsReportedOnceAndDeleted)
{
    BoardPlan plan = stillBoard();
    plan.init += " set #zuma_start_speed 1\n set #zuma_normal_speed 1\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // A packed chain from the entry to the last enterable point; the back
    // ball drives it one point a step.
    const int last = board.scene->pointCount() - 100;
    int first = last;
    while (first - 40 >= 100)
        first -= 40;
    int index = 0;
    for (int position = first; position <= last; position += 40, ++index)
        board.put(index, index % 2, position);
    ASSERT_LE(first, 137);
    const size_t balls = board.scene->chain().size();
    board.set("#zuma_enable", 1.0f);
    board.steps(3);
    EXPECT_EQ(board.number("#reached_end"), 1.0f);
    EXPECT_EQ(board.scene->chain().size(), balls - 1);
}

TEST(HoSceneZuma, WhileSwitchedOffTheChainStandsButReportsAndTheGunTurns)
{
    ZumaBoard board(stillBoard());
    ASSERT_TRUE(board.bind());
    Figure* ball = board.put(0, 0, 500);
    board.pointAt(500.0f, 0.0f);
    board.steps(3);
    EXPECT_EQ(ball->pathPosition, 500);
    EXPECT_EQ(board.number("#first_calls"), 3.0f);
    EXPECT_EQ(board.number("#first_position"), 500.0f);
    EXPECT_NEAR(board.number("#first_percent"), 500.0f / (board.scene->pointCount() * 0.01f), 1e-3f);
    EXPECT_NEAR(board.element("gun")->angle.numberOr(0.0f), 180.0f, 1e-3f);
    board.clickAt(500.0f, 0.0f);
    EXPECT_EQ(board.scene->bullet(), nullptr) << "no shot while the game is off";
}

TEST(HoSceneZuma, AResetStartsOverAndBindsAgain)
{
    ZumaBoard board;
    ASSERT_TRUE(board.bind());
    board.steps(20);
    ASSERT_FALSE(board.scene->chain().empty());
    board.call("reset_game");
    EXPECT_FALSE(board.scene->chain().empty()) << "the reset waits for the next step";
    board.steps(1);
    EXPECT_TRUE(board.scene->chain().empty());
    EXPECT_EQ(board.scene->spawnedCount(), 0.0f);
    ASSERT_TRUE(board.bind());
    EXPECT_GT(board.scene->pointCount(), 0);
    board.steps(1);
    EXPECT_EQ(board.scene->chain().size(), 1u);
}

TEST(HoSceneZuma, NewBallsAreSpecialByChanceAndTheirDestructionIsReported)
{
    struct Case {
        int chance;
        int kind;
        size_t particles;
        float special;
    } cases[] = {{100, HoSceneZuma::kSpecial, 1, 1.0f}, {0, HoSceneZuma::kNormal, 0, 0.0f}};
    for (const Case& c : cases) {
        BoardPlan plan;
        plan.init += " set #zuma_special_chance " + std::to_string(c.chance) + "\n set #zuma_special_particle $green\n";
        ZumaBoard board(plan);
        ASSERT_TRUE(board.bind());
        for (int i = 0; i < 10 && board.scene->chain().size() < 2; ++i)
            board.steps(1);
        ASSERT_GE(board.scene->chain().size(), 2u);
        EXPECT_EQ(board.scene->chain().back()->kind, HoSceneZuma::kNormal) << "the first ball is a normal one";
        Figure* entered = board.scene->chain()[0];
        EXPECT_EQ(entered->kind, c.kind) << c.chance;
        EXPECT_EQ(entered->children().count(), int32_t(c.particles)) << c.chance;
        board.scene->destroyBallAt(0);
        EXPECT_TRUE(entered->dying);
        board.steps(1);
        EXPECT_EQ(board.number("#have_special_calls"), 1.0f) << c.chance;
        EXPECT_EQ(board.number("#special"), c.special) << c.chance;
    }
}

// ---- gun and bullets ----

TEST(HoSceneZuma, ABulletOffScreenIsGoneAndTheNextKindMovesUp)
{
    ZumaBoard board(stillBoard());
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    board.clickAt(500.0f, 1000.0f);
    ASSERT_NE(board.scene->bullet(), nullptr);
    EXPECT_EQ(board.number("#fired"), 1.0f);
    EXPECT_FALSE(board.element("place_00")->visible);
    EXPECT_NEAR(board.scene->bulletVelocity().y, 40.0f, 1e-3f);
    board.clickAt(500.0f, 1000.0f);
    EXPECT_EQ(board.number("#fired"), 1.0f) << "one bullet at a time";
    board.steps(30);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    EXPECT_TRUE(board.element("place_00")->visible);
    EXPECT_EQ(board.scene->currentIndex(), 1);
    EXPECT_NE(board.scene->nextIndex(), 1);
}

TEST(HoSceneZuma, ABulletHitsTheChainAndIsInsertedIntoItsGap)
{
    BoardPlan plan = stillBoard();
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // A packed chain from the entry (x = path position) with reds at 460
    // and 500, right above the gun; the loaded bullet is red.
    for (int k = 0; k < 12; ++k)
        board.put(k, k == 9 || k == 10 ? 0 : 1 + k % 2, 100 + 40 * k);
    ASSERT_EQ(board.scene->currentIndex(), 0);
    board.set("#zuma_enable", 1.0f);
    board.clickAt(500.0f, 200.0f);
    for (int i = 0; i < 40 && board.scene->insertIndex() == -1 && board.scene->bullet() != nullptr; ++i)
        board.steps(1);
    EXPECT_EQ(board.number("#hits"), 1.0f);
    // In behind or ahead of the ball it hit, whichever neighbour point the
    // bullet is nearer.
    ASSERT_TRUE(board.scene->insertIndex() == 10 || board.scene->insertIndex() == 11) << board.scene->insertIndex();
    EXPECT_EQ(board.scene->chain()[size_t(board.scene->insertIndex())], board.scene->placeholder());
    board.steps(10);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    EXPECT_EQ(board.number("#destroyed"), 3.0f);
    EXPECT_EQ(board.scene->chain().size(), 10u);
    EXPECT_TRUE(board.element("place_00")->visible);
}

TEST(HoSceneZuma, ABarrierStopsTheBulletWithItsParticle)
{
    BoardPlan plan = stillBoard();
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n set #zuma_barriers $$walls\n"
                 " set #zuma_barrier_particle $blue\n";
    plan.records = "C walls 0 0\nc shield\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    Figure* ball = board.put(0, 0, 300);
    board.set("#zuma_enable", 1.0f);
    // Straight at the shield (850..950 across), 40 pixels a step from 500:
    // at 820 the probe a radius ahead (840) is still outside, at 860 it is
    // in.
    board.clickAt(900.0f, 700.0f);
    ASSERT_NE(board.scene->bullet(), nullptr);
    for (int i = 0; i < 20 && board.scene->bullet() != nullptr; ++i)
        board.steps(1);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    ASSERT_EQ(board.scene->dyingList().size(), 1u);
    const Figure* spark = board.scene->dyingList()[0];
    EXPECT_NEAR(spark->x(), 860.0f, 0.01f);
    EXPECT_EQ(spark->element(), board.element("blue"));
    EXPECT_EQ(board.number("#hits"), 0.0f);
    EXPECT_EQ(ball->pathPosition, 300) << "the chain is not touched";
    EXPECT_EQ(board.scene->insertIndex(), -1);
    EXPECT_TRUE(board.element("place_00")->visible) << "the gun reloads";
}

TEST(HoSceneZuma, AClickInTheIgnoreRegionFiresNothing)
{
    BoardPlan plan = stillBoard();
    plan.init += " set #click_ignore_region_00 $shield\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    board.clickAt(900.0f, 700.0f);
    EXPECT_EQ(board.scene->bullet(), nullptr) << "a click on the shield";
    board.clickAt(300.0f, 700.0f);
    EXPECT_NE(board.scene->bullet(), nullptr) << "a click beside it";
}

TEST(HoSceneZuma, TheRightButtonSwapsOnlyWithoutABullet)
{
    ZumaBoard board(stillBoard());
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    setRightPressLatch(true);
    board.steps(1);
    setRightPressLatch(false);
    EXPECT_EQ(board.scene->currentIndex(), 1);
    EXPECT_EQ(board.scene->nextIndex(), 0);
    board.clickAt(500.0f, 1000.0f);
    ASSERT_NE(board.scene->bullet(), nullptr);
    setRightPressLatch(true);
    board.steps(1);
    setRightPressLatch(false);
    board.call("swap");
    EXPECT_EQ(board.scene->nextIndex(), 0) << "no swap while a bullet flies";
}

// With one kind a different kind can never be drawn: the reload ends.
TEST(HoSceneZuma, OneKindReloadsWithoutEndlessDraws)
{
    BoardPlan plan = stillBoard();
    plan.kinds = 1;
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    for (int shot = 0; shot < 3; ++shot) {
        board.clickAt(500.0f, 1000.0f);
        board.steps(30);
        EXPECT_EQ(board.scene->bullet(), nullptr);
        EXPECT_TRUE(board.element("place_00")->visible);
    }
    EXPECT_EQ(board.number("#fired"), 3.0f);
}

// The gap opens at the path's end: the curve's control point looks three
// points ahead of a placeholder that stands on the last point, and the
// placeholder at the end takes the bullet in at once.
TEST(HoSceneZuma, AnInsertionAtThePathsEndReadsNoPointPastIt)
{
    BoardPlan plan = stillBoard();
    plan.controlPoints = 2;
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    const int last = board.scene->pointCount() - 1;
    board.put(0, 2, 100);
    board.put(1, 1, last - 1);
    board.set("#zuma_enable", 1.0f);
    board.clickAt(board.scene->pathPoint(last - 1).x, 200.0f);
    for (int i = 0; i < 60 && board.scene->insertIndex() == -1 && board.scene->bullet() != nullptr; ++i)
        board.steps(1);
    EXPECT_EQ(board.number("#hits"), 1.0f);
    board.steps(20);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    EXPECT_EQ(board.scene->insertIndex(), -1);
}

} // namespace
