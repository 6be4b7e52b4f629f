/*
 * Runs the marble chain scene step by step on small scripted boards and checks where balls stand,
 * which ones vanish and what the board's variables report. A BoardPlan gives the path, the kinds
 * and the script lines; a ZumaBoard built from it must be bound before the path and the chain can
 * be used. A typical test starts from a switched-off board, puts balls at exact path positions,
 * sets #zuma_enable to 1 and then counts steps. Results are read from the scene itself and from
 * variables such as #hits and #destroyed. The drawing tests lend elements a picture that logs its
 * draws, so the order of drawing can be compared as a list of names.
 */
#include "MiniGames/Zuma/HoSceneZuma.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Input/KInput.h"
#include "MiniGames/Zuma/ZumaSupport.h"
#include "Scenes/HoRenderable.h"

namespace {

using zumatest::BoardPlan;
using zumatest::ZumaBoard;
using ZumaFigure = HoSceneZuma::Figure;

// The plan of a board that binds but does not run: the chain stands until a test sets #zuma_enable
// to 1. That leaves time to put balls at chosen positions before the first moving step.
BoardPlan zumaStillBoard()
{
    BoardPlan plan;
    // Tests append further set lines to this text with +=, so it has to end in a newline.
    plan.init = " set #zuma_enable 0\n";
    return plan;
}

// A picture that writes the name of each element drawn with it into a log,
// "/0" appended when drawn fully transparent.
class ZumaDrawLog : public HoRenderable {
public:
    // The log is kept by reference and has to outlive the picture; a test can clear it between two
    // draws.
    explicit ZumaDrawLog(std::vector<std::string>& log) : HoRenderable(kRenderablePicture), m_log(log) {}
    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return nullptr; }
    // Every frame is 40 by 40, the ball size the distances in these tests are worked out with.
    void getFrameRect(int32_t, HoFrameRect& rect) override { rect = HoFrameRect{0.0f, 0.0f, 40.0f, 40.0f}; }
    bool getLoopTime(int32_t, int32_t& position) override
    {
        position = 0;
        return false;
    }
    void lockResources() override {}
    void unlockResources() override {}
    void draw(ESceneElement* element, float alpha, const KVector2*, const KVector2*) override
    {
        // The exact comparison with 0 is deliberate: a hidden figure still gets its draw call, and
        // the mark tells it from a visible one at the same place in the order.
        m_log.push_back(std::string(element->name) + (alpha == 0.0f ? "/0" : ""));
    }
    void collectAssets(EArray<const char*>&) override {}

private:
    std::vector<std::string>& m_log;
};

// Lends a picture to elements of a board for the life of a test.
struct ZumaLentPictures {
    // Elements have to be named as the board knows them, since each one found is written to at
    // once. An empty name list lends nothing, which the case without prototypes uses.
    ZumaLentPictures(ZumaBoard& board, HoRenderable* picture, const std::vector<const char*>& names)
    {
        for (const char* elementName : names) {
            ESceneElement* element = board.element(elementName);
            element->renderable = picture;
            elements.push_back(element);
        }
    }
    // Declared after the board and the picture, this object is destroyed before both, so no
    // element is left pointing at a picture that is gone. The elements end with no picture; an
    // earlier one is not put back.
    ~ZumaLentPictures()
    {
        for (ESceneElement* element : elements)
            element->renderable = nullptr;
    }
    std::vector<ESceneElement*> elements;
};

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
    // Nine control points leave eight stretches between them, and each is sampled at 101 places:
    // 808 samples in all. The 2000 path points are a separate, evenly spaced set.
    EXPECT_EQ(board.scene->sampleCount(), 8 * 101);
    EXPECT_EQ(board.scene->markers().size(), 8u);
    EXPECT_NEAR(board.scene->markers()[1]->pathPosition, 250, 1);
    EXPECT_NEAR(board.scene->pathAngle(10), 90.0f, 1e-3f) << "the path runs along +x";
    EXPECT_EQ(board.scene->currentIndex(), 0);
    EXPECT_EQ(board.scene->nextIndex(), 1);
    // The loaded colour is index 0, so the first place at the gun borrows both the picture and the
    // image element of the red prototype.
    EXPECT_EQ(board.element("place_00")->renderable, board.element("red")->renderable);
    EXPECT_EQ(board.element("place_00")->imageElement, board.element("red"));
}

// Each case takes away one thing binding needs. Six steps are well past the second one, on which a
// complete board binds, so a scene still unready here has refused and is not merely waiting.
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
    BoardPlan plan = zumaStillBoard();
    // With 400 points the samples number 399 x 101 = 40299, while 100 x 400 + 200 is 40200, so the
    // path overruns such a store by 99. Up to 301 points it would still fit and the test would
    // show nothing.
    plan.controlPoints = 400;
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    EXPECT_EQ(board.scene->sampleCount(), 399 * 101);
    const int count = board.scene->pointCount();
    EXPECT_NEAR(count, 399 * 250, 400);
    // Positions are clamped to the path: 500 past the count becomes the last index, count - 1, and
    // below, -20 becomes 0. The coordinates have to follow the clamped position, not the requested
    // one.
    ZumaFigure* ball = board.put(0, 0, count + 500);
    EXPECT_EQ(ball->pathPosition, count - 1);
    EXPECT_EQ(ball->x(), board.scene->pathPoint(count - 1).x);
    ball->setPathPosition(-20);
    EXPECT_EQ(ball->pathPosition, 0);
}

// ---- speed ----

TEST(HoSceneZuma, TheSpeedFallsFromTheStartSpeedToTheNormalOne)
{
    ZumaBoard board(zumaStillBoard());
    ASSERT_TRUE(board.bind());
    EXPECT_EQ(board.scene->chainSpeed(), 40.0f);
    // The chain runs: balls enter as the back one moves on.
    board.set("#zuma_enable", 1.0f);
    board.steps(1);
    ASSERT_EQ(board.scene->chain().size(), 1u);
    EXPECT_EQ(board.scene->spawnedCount(), 1.0f);
    // The ball enters at path position 100 and moves the full 40 points in the same step. The
    // speed then drops by 39 / 50 = 0.78, to 39.22, so the fall takes effect from the next step.
    EXPECT_EQ(board.scene->chain()[0]->pathPosition, 140);
    EXPECT_NEAR(board.scene->chainSpeed(), 40.0f - 39.0f / 50.0f, 1e-4f);
}

// Positions are whole points, so a speed below one has to become a wait between moves. In ten
// steps 0.5 gives five points and 0.2 gives two.
TEST(HoSceneZuma, ASlowSpeedAdvancesEveryFewSteps)
{
    struct Case {
        const char* what;
        const char* init;
        int slowBalls;
        // Points the ball has moved after ten steps. A second slow ball lengthens the slow time
        // but does not slow the chain further, so both slow cases expect 2.
        int advanced;
    } cases[] = {
        {"speed 0.5: a point every second step", " set #zuma_start_speed 0.5\n set #zuma_normal_speed 0.5\n", 0, 5},
        {"a slow ball: 0.2, a point every fifth step", " set #zuma_start_speed 3\n", 1, 2},
        {"two slow balls add up", " set #zuma_start_speed 3\n", 2, 2},
    };
    for (const Case& c : cases) {
        BoardPlan plan = zumaStillBoard();
        plan.init += c.init;
        ZumaBoard board(plan);
        ASSERT_TRUE(board.bind());
        for (int i = 0; i < c.slowBalls; ++i) {
            ZumaFigure* slow = board.put(0, 0, 100, HoSceneZuma::kSlow);
            // Destroying the slow ball is what starts the slow time. The call only marks the ball
            // as dying and leaves it in the chain, so the lines below move it to the dying list by
            // hand and the next ball can take index 0.
            board.scene->destroyBallAt(0);
            EXPECT_TRUE(slow->dying);
            board.scene->chain().erase(board.scene->chain().begin());
            board.scene->dyingList().push_back(slow);
        }
        // The slow time adds up instead of restarting: 200 for one ball, 400 for two, and 0 when
        // none was destroyed.
        EXPECT_EQ(board.scene->slowTimer(), 200.0f * float(c.slowBalls)) << c.what;
        ZumaFigure* ball = board.put(0, 0, 100);
        board.set("#zuma_enable", 1.0f);
        board.steps(10);
        EXPECT_EQ(ball->pathPosition, 100 + c.advanced) << c.what;
    }
}

// ---- matches ----

TEST(HoSceneZuma, ThreeTouchingBallsOfOneColourVanish)
{
    // Each case is four balls 40 high, and checkAt is the index the search starts from. It has to
    // look both ways: index 0 finds a run lying ahead, index 2 of the second case has a match on
    // either side.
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
        ZumaBoard board(zumaStillBoard());
        ASSERT_TRUE(board.bind());
        for (int i = 0; i < 4; ++i)
            board.put(i, c.colours[i], c.positions[i]);
        // Two neighbours touch up to 40 + 4 = 44 points apart. At 300 and 344 they still belong
        // together; at 300 and 345 the run is cut to the pair at 345 and 385, too few to vanish.
        board.scene->checkMatch(c.checkAt);
        EXPECT_EQ(board.scene->chain().size(), c.left) << c.what;
        // A vanishing ball leaves the chain for the dying list within this call, so the two sizes
        // add up to four in every case.
        EXPECT_EQ(board.scene->dyingList().size(), 4 - c.left) << c.what;
        EXPECT_EQ(board.number("#destroyed"), float(4 - c.left)) << c.what;
    }
}

TEST(HoSceneZuma, AGapOfOneColourClosesAndItsRunVanishes)
{
    BoardPlan plan = zumaStillBoard();
    // With both speeds at 0 the chain has no drive of its own, so any movement seen below comes
    // from the closing of the gap.
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // Back part (from the entry): blue, red, red; after a gap: red, green.
    board.put(0, 2, 100);
    board.put(1, 0, 140);
    board.put(2, 0, 180);
    ZumaFigure* front = board.put(3, 0, 300);
    ZumaFigure* green = board.put(4, 1, 340);
    board.set("#zuma_enable", 1.0f);
    // The gap closes by five points a step, and the part ahead moves as one piece: red goes from
    // 300 to 295 and green from 340 to 335.
    board.steps(1);
    EXPECT_EQ(front->pathPosition, 295) << "drawn back across the gap";
    EXPECT_EQ(green->pathPosition, 335) << "the part ahead follows";
    // From 295 to 220, one ball beyond the red at 180, takes about fifteen more steps. The front
    // red then touches the two reds behind it and the three vanish, leaving blue and green.
    board.steps(30);
    EXPECT_EQ(board.number("#destroyed"), 3.0f);
    ASSERT_EQ(board.scene->chain().size(), 2u);
    EXPECT_EQ(board.scene->chain()[1], green);

    // Different colours on both sides: the front part waits.
    ZumaBoard other(plan);
    ASSERT_TRUE(other.bind());
    // Blue at 100 and red at 300 do not match across the gap, so nothing pulls the front ball back
    // and it has to wait for the chain to reach it.
    other.put(0, 2, 100);
    ZumaFigure* waiting = other.put(1, 0, 300);
    other.set("#zuma_enable", 1.0f);
    other.steps(10);
    EXPECT_EQ(waiting->pathPosition, 300);
}

TEST(HoSceneZuma, ABombTakesTheBallsWithinItsReach)
{
    BoardPlan plan = zumaStillBoard();
    plan.init += " set #zuma_bomb_radius 2\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // Reach: 2 x 40 + 5 = 85 path points and 2 indexes.
    const int positions[] = {100, 140, 180, 220, 260, 300, 340, 400};
    // The colours go round by threes, so no two neighbours match and every dying ball counted
    // below is the bomb's doing.
    for (int i = 0; i < 8; ++i)
        board.put(i, i % 3, positions[i]);
    ZumaFigure* bomb = board.scene->chain()[4];
    bomb->kind = HoSceneZuma::kBomb;
    bomb->colour = -1;
    // The bomb at index 4 stands at 260, so its reach runs from 175 to 345. Its victims are only
    // marked here and still sit in the chain, which is why the loop below can count them there.
    board.scene->destroyBallAt(4);
    int dying = 0;
    for (ZumaFigure* ball : board.scene->chain())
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
    BoardPlan plan = zumaStillBoard();
    plan.init += " set #zuma_start_speed 1\n set #zuma_normal_speed 1\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    // A packed chain from the entry to the last enterable point; the back
    // ball drives it one point a step.
    const int last = board.scene->pointCount() - 100;
    int first = last;
    // Walks back from the last enterable point in whole ball heights, so the balls touch all the
    // way and a push at the back reaches the front one in the same step.
    while (first - 40 >= 100)
        first -= 40;
    int index = 0;
    for (int position = first; position <= last; position += 40, ++index)
        board.put(index, index % 2, position);
    // A back ball that starts at 137 or less ends the three steps at 140 or less, one ball height
    // past the entry at 100, so the count below should change by the lost ball alone.
    ASSERT_LE(first, 137);
    const size_t balls = board.scene->chain().size();
    board.set("#zuma_enable", 1.0f);
    board.steps(3);
    // The next ball is 40 points behind the lost one, too far to reach the end in three steps, so
    // a second report would have to be about the same ball.
    EXPECT_EQ(board.number("#reached_end"), 1.0f);
    EXPECT_EQ(board.scene->chain().size(), balls - 1);
}

TEST(HoSceneZuma, WhileSwitchedOffTheChainStandsButReportsAndTheGunTurns)
{
    ZumaBoard board(zumaStillBoard());
    ASSERT_TRUE(board.bind());
    ZumaFigure* ball = board.put(0, 0, 500);
    board.pointAt(500.0f, 0.0f);
    board.steps(3);
    EXPECT_EQ(ball->pathPosition, 500);
    // The front ball is reported once a step even though it does not move. The percentage is its
    // position over a hundredth of the point count, about 25 here.
    EXPECT_EQ(board.number("#first_calls"), 3.0f);
    EXPECT_EQ(board.number("#first_position"), 500.0f);
    EXPECT_NEAR(board.number("#first_percent"), 500.0f / (board.scene->pointCount() * 0.01f), 1e-3f);
    // The pointer is straight above the gun, which is 180 degrees. By the same measure a path
    // running along +x has an angle of 90.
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
    // The call only asks for the reset; the chain is cleared on the following step. A script can
    // therefore call it while the scene is still working on its balls.
    board.call("reset_game");
    EXPECT_FALSE(board.scene->chain().empty()) << "the reset waits for the next step";
    board.steps(1);
    EXPECT_TRUE(board.scene->chain().empty());
    EXPECT_EQ(board.scene->spawnedCount(), 0.0f);
    // The reset drops the binding as well, so the board has to bind again before the path has
    // points and a new first ball can enter.
    ASSERT_TRUE(board.bind());
    EXPECT_GT(board.scene->pointCount(), 0);
    board.steps(1);
    EXPECT_EQ(board.scene->chain().size(), 1u);
}

// A chance of 100 or 0 takes the luck out of the draw. The kind is settled as a ball enters, and
// the first ball is left out of it, so the test needs a second one.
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
        // Index 0 is the back of the chain, where the newest ball stands; the first ball is at the
        // other end. A special ball carries its particle as a child figure.
        ZumaFigure* entered = board.scene->chain()[0];
        EXPECT_EQ(entered->kind, c.kind) << c.chance;
        EXPECT_EQ(entered->children().count(), int32_t(c.particles)) << c.chance;
        board.scene->destroyBallAt(0);
        EXPECT_TRUE(entered->dying);
        // The report comes with the next step, not from the destruction itself. It is made for a
        // normal ball too, and the value handed over tells the two apart.
        board.steps(1);
        EXPECT_EQ(board.number("#have_special_calls"), 1.0f) << c.chance;
        EXPECT_EQ(board.number("#special"), c.special) << c.chance;
    }
}

// Bombs and slow balls come by chance once their prototypes have pictures;
// a special ball comes first, a bomb before a slow ball.
TEST(HoSceneZuma, BombAndSlowBallsEnterByChance)
{
    struct Case {
        const char* what;
        int special, bomb, slow;
        bool prototypes;
        int specials, bombs, slows; // expected of 200 balls: -1 any
    } cases[] = {
        {"bombs always", 0, 100, 100, true, 0, 200, 0},
        {"slow balls always", 0, 0, 100, true, 0, 0, 200},
        {"a special ball first", 100, 100, 100, true, 200, 0, 0},
        {"no prototypes, no bombs or slow balls", 0, 100, 100, false, 0, 0, 0},
        {"30 per cent each", 0, 30, 30, true, 0, -1, -1},
    };
    for (const Case& c : cases) {
        BoardPlan plan;
        // Both prototypes exist as elements in every case; what the case without prototypes lacks
        // is their pictures, which are lent below, before the board binds.
        plan.records = zumatest::elementRecord("bomb", 40, 40, 300, 900, 30) +
                       zumatest::elementRecord("slow", 40, 40, 350, 900, 30);
        plan.init += " set #zuma_special_chance " + std::to_string(c.special) + "\n set #zuma_bomb_chanse " +
                     std::to_string(c.bomb) + "\n set #zuma_slow_chanse " + std::to_string(c.slow) +
                     "\n set #zuma_start_speed 40\n set #zuma_normal_speed 40\n set #zuma_normal_speed_after 0\n";
        ZumaBoard board(plan, 7);
        std::vector<std::string> log;
        ZumaDrawLog picture(log);
        const ZumaLentPictures lent(board, &picture,
                                    c.prototypes ? std::vector<const char*>{"bomb", "slow"} : std::vector<const char*>{});
        ASSERT_TRUE(board.bind());
        // Indexed by the kind's own value, so every kind a ball can enter with has to be below 5.
        int counts[5] = {};
        const ZumaFigure* back = nullptr;
        int entered = 0;
        for (int step = 0; step < 1000 && entered < 201; ++step) {
            board.steps(1);
            ASSERT_FALSE(board.scene->chain().empty());
            // A new ball is noticed by a changed pointer at the back of the chain. Counting on
            // entry is necessary because a path of 2000 points cannot hold 200 balls of 40 at
            // once.
            if (board.scene->chain()[0] == back)
                continue;
            back = board.scene->chain()[0];
            if (++entered > 1) // the first ball is always a normal one
                ++counts[back->kind];
        }
        ASSERT_EQ(entered, 201) << c.what;
        const int expected[] = {c.specials, c.bombs, c.slows};
        const int kinds[] = {HoSceneZuma::kSpecial, HoSceneZuma::kBomb, HoSceneZuma::kSlow};
        for (int k = 0; k < 3; ++k) {
            // An expected count of -1 marks a result left to chance, which is checked by range
            // further down.
            if (expected[k] >= 0) {
                EXPECT_EQ(counts[kinds[k]], expected[k]) << c.what << ", kind " << kinds[k];
            }
        }
        if (c.bombs < 0) {
            // 30 % bombs; slow balls come of the other 70 %: 21 %.
            EXPECT_NEAR(counts[HoSceneZuma::kBomb], 60, 20) << c.what;
            // The expected counts are 0.3 x 200 = 60 and 0.21 x 200 = 42. Their standard
            // deviations are about 6.5 and 5.8, so a margin of 20 is a little over three of them.
            EXPECT_NEAR(counts[HoSceneZuma::kSlow], 42, 20) << c.what;
        }
        if (c.bombs > 0) {
            // A bomb has no colour, so it carries -1 and cannot become part of a run.
            EXPECT_EQ(back->colour, -1) << c.what;
        }
    }
}

// ---- gun and bullets ----

TEST(HoSceneZuma, ABulletOffScreenIsGoneAndTheNextKindMovesUp)
{
    ZumaBoard board(zumaStillBoard());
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
    // Thirty steps of 40 pixels are 1200 pixels, enough to carry a shot straight down from the gun
    // past the lower edge. The gun reloads once the bullet is gone.
    board.steps(30);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    EXPECT_TRUE(board.element("place_00")->visible);
    EXPECT_EQ(board.scene->currentIndex(), 1);
    // The new next kind is drawn to differ from the one just loaded, so after kind 1 moves up it
    // can be any other kind but 1.
    EXPECT_NE(board.scene->nextIndex(), 1);
}

TEST(HoSceneZuma, ABulletHitsTheChainAndIsInsertedIntoItsGap)
{
    BoardPlan plan = zumaStillBoard();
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
    // Stops as soon as the gap is made, so that the placeholder can be looked at before the bullet
    // takes its place. A bullet that flew past would end the loop too.
    for (int i = 0; i < 40 && board.scene->insertIndex() == -1 && board.scene->bullet() != nullptr; ++i)
        board.steps(1);
    EXPECT_EQ(board.number("#hits"), 1.0f);
    // In behind or ahead of the ball it hit, whichever neighbour point the
    // bullet is nearer.
    ASSERT_TRUE(board.scene->insertIndex() == 10 || board.scene->insertIndex() == 11) << board.scene->insertIndex();
    // A placeholder keeps the bullet's place in the chain while the gap opens, so indexes from
    // there on are already shifted by one.
    EXPECT_EQ(board.scene->chain()[size_t(board.scene->insertIndex())], board.scene->placeholder());
    board.steps(10);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    EXPECT_EQ(board.number("#destroyed"), 3.0f);
    // Twelve balls and the bullet make thirteen; the three reds vanish and ten are left.
    EXPECT_EQ(board.scene->chain().size(), 10u);
    EXPECT_TRUE(board.element("place_00")->visible);
}

// Where the bullet goes in and how long the gap takes to open: straight up
// from a gun moved to x = 140 onto a ball there, a hair left of its centre,
// so that the point behind the ball is the nearer one. (A back ball further
// on would let a new ball in behind it.)
TEST(HoSceneZuma, AHitGoesInBehindOrAheadAndOpensItsGapInATenthOfItsDistance)
{
    // The gun is 500 pixels below the path, so a first step of 461 leaves 39 pixels to the ball
    // and one of 495 leaves 5. A tenth of that, rounded down, is the number of steps the gap
    // takes: 3 and 0.
    struct Case {
        const char* what;
        std::vector<int> balls;
        float bulletSpeed;
        int insertIndex;
        // Ahead of a front ball the placeholder starts one point further on, 140 + 1 = 141.
        // Between two balls it starts halfway, (100 + 140) / 2 = 120.
        int placeholderPosition;
        int animatedSteps;
    } cases[] = {
        {"the back ball: always ahead of it", {140}, 461.0f, 1, 141, 3},
        {"a ball with one behind it: behind", {100, 140}, 461.0f, 1, 120, 3},
        {"from closer than 10 pixels: in at once", {140}, 495.0f, 1, 141, 0},
    };
    for (const Case& c : cases) {
        BoardPlan plan = zumaStillBoard();
        plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n set #zuma_bullet_speed " +
                     std::to_string(c.bulletSpeed) + "\n";
        ZumaBoard board(plan);
        ASSERT_TRUE(board.bind());
        // Colours from 1 upward, as the loaded bullet is colour 0: no run can form and take balls
        // away before the chain is counted.
        for (size_t i = 0; i < c.balls.size(); ++i)
            board.put(int(i), 1 + int(i), c.balls[i]);
        board.element("gun")->x.setNumber(140.0f);
        board.set("#zuma_enable", 1.0f);
        board.clickAt(138.0f, 0.0f);
        board.steps(1); // out of the gun to 39 (or 5) pixels from the ball
        EXPECT_EQ(board.number("#hits"), 0.0f) << c.what;
        board.steps(1);
        ASSERT_EQ(board.number("#hits"), 1.0f) << c.what;
        EXPECT_EQ(board.scene->insertIndex(), c.insertIndex) << c.what;
        EXPECT_EQ(board.scene->placeholder()->pathPosition, c.placeholderPosition) << c.what;
        // Checked on both sides of the last step: the bullet must still exist after the expected
        // number of steps and be gone one step later.
        board.steps(c.animatedSteps);
        EXPECT_NE(board.scene->bullet(), nullptr) << c.what << ": still on its curve";
        board.steps(1);
        EXPECT_EQ(board.scene->bullet(), nullptr) << c.what;
        EXPECT_EQ(board.scene->chain().size(), c.balls.size() + 1) << c.what;
    }
}

TEST(HoSceneZuma, ABarrierStopsTheBulletWithItsParticle)
{
    BoardPlan plan = zumaStillBoard();
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n set #zuma_barriers $$walls\n"
                 " set #zuma_barrier_particle $blue\n";
    plan.records = "C walls 0 0\nc shield\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    ZumaFigure* ball = board.put(0, 0, 300);
    board.set("#zuma_enable", 1.0f);
    // Straight at the shield (850..950 across), 40 pixels a step from 500:
    // at 820 the probe a radius ahead (840) is still outside, at 860 it is
    // in.
    board.clickAt(900.0f, 700.0f);
    ASSERT_NE(board.scene->bullet(), nullptr);
    // From 500 to 860 takes nine steps of 40, so the limit of 20 is there just to end the loop if
    // the bullet is never stopped.
    for (int i = 0; i < 20 && board.scene->bullet() != nullptr; ++i)
        board.steps(1);
    EXPECT_EQ(board.scene->bullet(), nullptr);
    // The particle is a figure put into the dying list where the bullet stopped, so it plays and
    // goes away like a destroyed ball.
    ASSERT_EQ(board.scene->dyingList().size(), 1u);
    const ZumaFigure* spark = board.scene->dyingList()[0];
    EXPECT_NEAR(spark->x(), 860.0f, 0.01f);
    EXPECT_EQ(spark->element(), board.element("blue"));
    EXPECT_EQ(board.number("#hits"), 0.0f);
    EXPECT_EQ(ball->pathPosition, 300) << "the chain is not touched";
    EXPECT_EQ(board.scene->insertIndex(), -1);
    EXPECT_TRUE(board.element("place_00")->visible) << "the gun reloads";
}

TEST(HoSceneZuma, AClickInTheIgnoreRegionFiresNothing)
{
    BoardPlan plan = zumaStillBoard();
    plan.init += " set #click_ignore_region_00 $shield\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    board.clickAt(900.0f, 700.0f);
    EXPECT_EQ(board.scene->bullet(), nullptr) << "a click on the shield";
    // The second click shows that the gun could have fired all along, so it was the region that
    // held back the first shot.
    board.clickAt(300.0f, 700.0f);
    EXPECT_NE(board.scene->bullet(), nullptr) << "a click beside it";
}

TEST(HoSceneZuma, TheRightButtonSwapsOnlyWithoutABullet)
{
    ZumaBoard board(zumaStillBoard());
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    setRightPressLatch(true);
    board.steps(1);
    // The latch lies outside the board, so it has to be cleared after the step; left set, it would
    // swap again on the next step or reach a later test.
    setRightPressLatch(false);
    EXPECT_EQ(board.scene->currentIndex(), 1);
    EXPECT_EQ(board.scene->nextIndex(), 0);
    board.clickAt(500.0f, 1000.0f);
    ASSERT_NE(board.scene->bullet(), nullptr);
    setRightPressLatch(true);
    board.steps(1);
    setRightPressLatch(false);
    // The script's call is a second way to swap besides the button, and it is refused as well
    // while the bullet is out.
    board.call("swap");
    EXPECT_EQ(board.scene->nextIndex(), 0) << "no swap while a bullet flies";
}

// With one kind a different kind can never be drawn: the reload ends.
TEST(HoSceneZuma, OneKindReloadsWithoutEndlessDraws)
{
    BoardPlan plan = zumaStillBoard();
    plan.kinds = 1;
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    board.set("#zuma_enable", 1.0f);
    board.set("#zuma_start_speed", 0.0f);
    board.set("#zuma_normal_speed", 0.0f);
    // Each shot has to fly out and reload before the next click can fire, so a count of three
    // shows that the reload finished every time.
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
    BoardPlan plan = zumaStillBoard();
    // Two control points give a single stretch of about 250 points, which puts the end of the path
    // within reach of the gun.
    plan.controlPoints = 2;
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n";
    ZumaBoard board(plan);
    ASSERT_TRUE(board.bind());
    const int last = board.scene->pointCount() - 1;
    board.put(0, 2, 100);
    // One point short of the end: a placeholder going in ahead of this ball lands on the last
    // point, where looking further ahead has to be held to the path.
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

// ---- drawing and the dying list ----

// Control points between the balls are drawn in path order among them;
// while a bomb plays out the other dying figures are hidden; the bullet
// comes last.
TEST(HoSceneZuma, TheChainIsDrawnAmongItsMarkersThenTheDyingThenTheBullet)
{
    BoardPlan plan = zumaStillBoard();
    plan.controlPoints = 5; // markers at 0, 250, 500 and 750
    plan.init += " set #zuma_start_speed 0\n set #zuma_normal_speed 0\n";
    ZumaBoard board(plan);
    std::vector<std::string> log;
    ZumaDrawLog picture(log);
    const ZumaLentPictures lent(board, &picture, {"p0x", "p1x", "p2x", "p3x", "p4x", "red", "green", "blue"});
    ASSERT_TRUE(board.bind());
    board.put(0, 0, 100);
    board.put(1, 1, 140);
    board.put(2, 2, 300);
    board.set("#zuma_enable", 1.0f);
    board.clickAt(500.0f, 1000.0f); // a red bullet, below the chain
    ASSERT_NE(board.scene->bullet(), nullptr);
    // These two figures are made loose and pushed into the dying list directly, so they need a
    // position of their own; no path position gives them one.
    ZumaFigure* gone = board.scene->makeBall(board.element("green"), HoSceneZuma::kNormal, 1);
    ZumaFigure* bomb = board.scene->makeBall(board.element("blue"), HoSceneZuma::kBomb, -1);
    gone->setX(600.0f);
    gone->setY(400.0f);
    bomb->setX(650.0f);
    bomb->setY(400.0f);
    board.scene->dyingList().push_back(gone);
    board.scene->dyingList().push_back(bomb);

    board.scene->drawChain(1.0f);
    // A marker is drawn before the balls on the stretch leading up to it: p1x at 250 comes before
    // the balls at 100 and 140, p2x at 500 before the one at 300. The last control point, p4x, has
    // no marker and does not appear.
    const std::vector<std::string> order = {"p0x", "p1x", "red",  "green", "p2x",  "blue",
                                            "p3x", "green/0", "blue", "red"};
    EXPECT_EQ(log, order);
    log.clear();
    // Only the bomb's playing state changes between the two draws. The bomb stays in the list, so
    // the order and length of the log are the same and just the hidden mark goes.
    bomb->setPlaying(false);
    board.scene->drawChain(1.0f);
    ASSERT_EQ(log.size(), order.size());
    EXPECT_EQ(log[7], "green") << "the bomb has played out";
}

TEST(HoSceneZuma, ADyingFigureStopsPlayingThenGoes)
{
    ZumaBoard board(zumaStillBoard());
    ASSERT_TRUE(board.bind());
    ZumaFigure* figure = board.scene->makeBall(board.element("red"), HoSceneZuma::kNormal, 0);
    figure->dying = true;
    // A countdown of n lets n updates pass and acts on the one after: with 1 and 2 the figure
    // stops playing on the second update and leaves the list on the third. After that the test
    // looks at the list alone and no longer touches the figure.
    figure->stopCountdown = 1;
    figure->removalCountdown = 2;
    board.scene->dyingList().push_back(figure);
    board.scene->updateDying();
    EXPECT_TRUE(figure->isPlaying());
    board.scene->updateDying();
    EXPECT_FALSE(figure->isPlaying());
    ASSERT_EQ(board.scene->dyingList().size(), 1u);
    board.scene->updateDying();
    EXPECT_TRUE(board.scene->dyingList().empty());
}

} // namespace
