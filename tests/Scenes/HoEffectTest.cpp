// The drawing effects' own numbers: page strips, rope, stretch tiles, the
// black hole's grid, sand rows and explosion pieces, and the element's
// corners they all start from.

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoEffectDrawn.h"
#include "Scenes/EffectTestSupport.h"

namespace {

using effecttest::box;
using effecttest::RecordingPicture;

// A quarter turn swaps the sides: the 10 × 20 box around (100, 100) then spans 90 to 110 across
// and 95 to 105 down. The corners are compared by index, so their order counts too; the lower left
// comes first here.
TEST(HoEffectTest, CornersOfATurnedBox)
{
    auto element = box(100.0f, 100.0f, 10.0f, 20.0f);
    element->absolute.angle.setNumber(90.0f);
    KVector2 corners[4];
    element->absolute.corners(corners);
    const KVector2 expected[4] = {{90, 105}, {90, 95}, {110, 95}, {110, 105}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-3f) << i;
    }
}

TEST(HoEffectTest, PageStripsFollowTheLeadStrip)
{
    // Half of the 1080 pixels is 540, shared by 270 strips of 2 pixels each; the last strip has
    // index 269.
    auto element = box(540.0f, 300.0f, 1080.0f, 400.0f);
    RecordingPicture from(270.0f, 400.0f);
    RecordingPicture to(270.0f, 400.0f);
    HoEffectChangePage page(element.get(), &from, &to, true);
    EXPECT_NEAR(page.strips[269].x1, 540.0f, 1e-3f) << "strips 2 pixels long cover half the element";
    page.tick();
    // The lead strip turns by a sixtieth of pi, and each strip behind it by 0.0116355 less than
    // the one before: strip 4 gets 0.0523599 - 4 × 0.0116355 = 0.0058178, and strip 5 is already
    // below zero.
    const float after1[] = {0.05235988f, 0.0407244f, 0.0290888f, 0.0174533f, 0.0058178f, -0.0058178f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(page.strips[i].angle, after1[i], 1e-6f) << "strip " << i;
    // Strip 6 sets the limit to 9; from there on the strips relax flat.
    EXPECT_NEAR(page.strips[8].angle, -0.0407244f, 1e-6f);
    // Strip 9 repeats the angle of strip 8 instead of falling further, which shows where the limit
    // takes hold.
    EXPECT_NEAR(page.strips[9].angle, page.strips[8].angle, 1e-6f);

    // One tick has run already, so this loop brings the count to 60. The sum of sixty rounded
    // floats ends a little below pi, and only the tick after it stops the lead strip exactly on
    // pi.
    for (int step = 2; step <= 60; ++step)
        page.tick();
    EXPECT_LT(page.strips[0].angle, 3.1415927f) << "sixty additions stay below pi";
    page.tick();
    EXPECT_EQ(page.strips[0].angle, 3.1415927f);
    // The loop ends at step 99 on purpose: the page must still be open there, with strip 267 short
    // of pi, so that finishing is pinned to step 100 and not earlier.
    for (int step = 62; step <= 99; ++step)
        page.tick();
    EXPECT_FALSE(page.finished);
    EXPECT_LT(page.strips[267].angle, 3.1415927f);
    page.tick();
    EXPECT_TRUE(page.finished) << "step 100 snaps strips 267 to 269";
    EXPECT_EQ(page.strips[269].angle, 3.1415927f);
}

TEST(HoEffectTest, PageDrawsTheFromPictureBeforeTheToPicture)
{
    auto element = box(540.0f, 300.0f, 1080.0f, 400.0f);
    element->startPosition[0] = 540.0f;
    element->startPosition[1] = 300.0f;
    RecordingPicture from(270.0f, 400.0f);
    RecordingPicture to(270.0f, 400.0f);
    HoEffectChangePage page(element.get(), &from, &to, false);
    // The two angles lie on either side of a quarter turn, 1.5708. A strip below it still shows
    // the old page and a strip above it the new one, so one strip of the 270 goes to the second
    // picture and 269 to the first.
    page.strips[0].angle = 1.56f;
    page.strips[1].angle = 1.58f;
    page.render(1.0f);
    EXPECT_EQ(from.sources.size(), 269u);
    ASSERT_EQ(to.sources.size(), 1u);
    // Mirrored: the page lies left of the spine.
    EXPECT_FLOAT_EQ(to.destinations[0][0].x, 540.0f - page.strips[1].x0);
    // The top edge of the element: centre 300 less half of the height 400.
    EXPECT_FLOAT_EQ(from.destinations[0][0].y, 100.0f);
}

TEST(HoEffectTest, APageTakenOutMidTurnGivesTheElementItsColourBack)
{
    auto element = box(540.0f, 300.0f, 1080.0f, 400.0f);
    // Three kinds of colour are set up: two different numbers and one cleared value, so that a
    // swap of channels or a default written into the unset one would show.
    element->r.setNumber(0.5f);
    element->g.setNumber(0.25f);
    element->b.clear();
    RecordingPicture from(270.0f, 400.0f);
    RecordingPicture to(270.0f, 400.0f);
    auto* page = new HoEffectChangePage(element.get(), &from, &to, true);
    // The page now runs with the element's effects, and the test does not delete it itself. After
    // removeElementEffect() the pointer must not be used.
    attachElementEffect(page);
    for (int step = 0; step < 30; ++step)
        runElementEffects(element.get());
    page->render(1.0f);
    // Without this check the test could pass on an effect that never changes the colour. Thirty of
    // the 100 steps leave the page in the middle of its turn.
    ASSERT_NE(element->r.numberOr(0.0f), 0.5f) << "the strips shade the element while it turns";
    removeElementEffect(page);
    EXPECT_EQ(element->r.numberOr(0.0f), 0.5f);
    EXPECT_EQ(element->g.numberOr(0.0f), 0.25f);
    EXPECT_FALSE(element->b.isNumber()) << "a colour never set stays unset";
}

// Runs an element's effect pass from the destructor of a thread-local made
// before the thread's first pass: it runs after the thread-locals made later
// are destroyed, as a game that a program's statics end at its exit.
struct EffectTestLatePass {
    // Stays null until the thread hands over an element, so the destructor then has nothing to
    // run.
    ESceneElement* element = nullptr;
    ~EffectTestLatePass()
    {
        if (element != nullptr)
            runElementEffects(element);
    }
};

TEST(HoEffectTest, APassRunsWhileItsThreadEnds)
{
    auto element = box(10.0f, 10.0f, 20.0f, 20.0f);
    auto* effect = new HoEffect(element.get(), kEffectTick);
    // The effect is given far more steps than the two the test runs, so it leaves the element
    // through the callback and not by coming to its own end.
    effect->stepTotal = 100;
    int steps = 0;
    effect->stepCallback.kind = HoEffectCallback::kNative;
    effect->stepCallback.native = [&steps](HoEffect* running) {
        ++steps;
        // If the inner call were let through, it would run this callback again and the count would
        // pass 2. It also must not disturb the outer pass, which is still using the effect.
        runElementEffects(running->element); // the element's own pass: refused
        // The effect removes itself while its own callback is running, so it has to stay alive
        // until the pass is over.
        if (steps == 2)
            removeElementEffect(running); // deleted after the pass
    };
    attachElementEffect(effect);
    std::thread([&element] {
        // Thread-locals are destroyed in the reverse order of their making. This one is made
        // before the first pass, so its destructor runs the second pass after any that the first
        // pass created are gone.
        thread_local EffectTestLatePass late;
        late.element = element.get();
        runElementEffects(element.get());
    }).join();
    // One step comes from the thread's body and one from the destructor at its end. join() returns
    // only after the thread's own destructors have run, so the counter can be read here without a
    // lock.
    EXPECT_EQ(steps, 2);
    // The removal asked for in the second step has been carried out, although that pass ran while
    // the thread was ending.
    EXPECT_EQ(element->effects.count(), 0);
}

TEST(HoEffectTest, AFreeRopeFallsAtItsTerminalSpeed)
{
    auto element = box(100.0f, 50.0f, 8.0f, 8.0f);
    HoEffectRope rope(element.get(), 300.0f, 3, true);
    ASSERT_EQ(rope.masses.size(), 3u);
    // The spacing is the length divided by the number of points, 300 / 3 = 100, and not by the two
    // gaps between them. The first mass is at the element's x, 100, and the second at 200.
    EXPECT_FLOAT_EQ(rope.masses[1].position.x, 200.0f);
    EXPECT_FLOAT_EQ(rope.springs[0].restLength, 100.0f);
    EXPECT_EQ(rope.curve.size(), 50u);
    rope.tick();
    // The masses start exactly one rest length apart and fall alike, so the springs do not pull
    // and each mass has the same speed after a single tick.
    for (const HoEffectRope::Mass& mass : rope.masses)
        EXPECT_NEAR(mass.velocity.y, 2452.5f, 0.5f);
}

TEST(HoEffectTest, APinnedRopeHangsBetweenItsPins)
{
    auto element = box(0.0f, 0.0f, 8.0f, 8.0f);
    auto left = box(10.0f, 20.0f, 1.0f, 1.0f);
    auto right = box(210.0f, 20.0f, 1.0f, 1.0f);
    // The numbers in the property names count from 1: 01 holds masses[0] and 03 holds masses[2].
    // The middle mass gets no pin and is free to sag.
    element->getCustomProperty("rope_control_01", true)->value.setObject(left.get(), vtElement);
    element->getCustomProperty("rope_control_03", true)->value.setObject(right.get(), vtElement);
    // Two pieces are fewer than the three points of the rope, so the count is raised to three.
    element->getCustomProperty("pieces_count", true)->value.setNumber(2.0f);
    HoEffectRope rope(element.get(), 300.0f, 3, false);
    EXPECT_EQ(rope.curve.size(), 3u) << "raised to the points";
    rope.tick();
    EXPECT_EQ(rope.masses[0].position.x, 10.0f);
    EXPECT_EQ(rope.masses[2].position.x, 210.0f);
    EXPECT_GT(rope.masses[1].position.y, 20.0f) << "the middle sags";
    // Pins are read again at each tick, so a moved element takes its mass along at once.
    right->absolute.x.setNumber(300.0f);
    rope.tick();
    EXPECT_EQ(rope.masses[2].position.x, 300.0f);
    EXPECT_EQ(rope.curve.front().x, 10.0f);
}

TEST(HoEffectTest, TheRopeCurveIsTheBezierCurveOfItsMasses)
{
    // Reference: repeated linear interpolation in double precision.
    auto reference = [](const std::vector<HoEffectRope::Mass>& masses, double t) {
        // Works on copies of the positions, so the rope is left as it was for the comparisons that
        // follow.
        std::vector<double> x, y;
        for (const HoEffectRope::Mass& mass : masses) {
            x.push_back(mass.position.x);
            y.push_back(mass.position.y);
        }
        // Each round replaces a point by the mix of itself and its right neighbour and leaves one
        // point fewer, until x[0] and y[0] are the answer. For x values 0, 300, 600 at t = 0.5
        // this gives 150, 450 and then 300. Going upwards in j keeps each neighbour unmixed until
        // it has been read.
        for (size_t level = masses.size() - 1; level >= 1; --level)
            for (size_t j = 0; j < level; ++j) {
                x[j] += (x[j + 1] - x[j]) * t;
                y[j] += (y[j + 1] - y[j]) * t;
            }
        return std::make_pair(x[0], y[0]);
    };
    struct Case {
        int points, pieces;
    };
    // The large counts test the arithmetic. Among 300 points the binomial weights reach about 10
    // to the power 88, more than a float can hold, so a plain sum of weighted floats would fail
    // there.
    const Case cases[] = {{3, 50}, {3, 3}, {40, 50}, {300, 300}};
    for (const Case& c : cases) {
        auto element = box(0.0f, 0.0f, 8.0f, 8.0f);
        element->getCustomProperty("pieces_count", true)->value.setNumber(static_cast<float>(c.pieces));
        HoEffectRope rope(element.get(), 600.0f, c.points, false);
        // A wavy chain with a sharp kink.
        for (size_t i = 0; i < rope.masses.size(); ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(rope.masses.size() - 1);
            // The second mass is pushed 400 off the wave to make the kink, which only a curve that
            // weighs every mass correctly will follow.
            rope.masses[i].position = KVector2(600.0f * u, 80.0f * std::sin(u * 12.0f) + (i == 1 ? 400.0f : 0.0f));
        }
        // The curve is sampled directly and without a tick, which would move the masses away from
        // the places just given to them.
        rope.sampleCurve();
        ASSERT_EQ(rope.curve.size(), static_cast<size_t>(c.pieces));
        // The ends must match exactly, because the rope has to meet its first and last mass; the
        // points between are allowed a small rounding error.
        EXPECT_EQ(rope.curve.front().x, rope.masses.front().position.x) << c.points;
        EXPECT_EQ(rope.curve.back().y, rope.masses.back().position.y) << c.points;
        for (size_t k = 0; k < rope.curve.size(); ++k) {
            // Dividing by one less than the number of pieces makes t run from 0 to 1 with both
            // ends included: with 50 pieces, k = 49 gives 1.
            const auto [x, y] = reference(rope.masses, static_cast<double>(k) / static_cast<double>(c.pieces - 1));
            EXPECT_NEAR(rope.curve[k].x, x, 2e-3) << c.points << " points, piece " << k;
            EXPECT_NEAR(rope.curve[k].y, y, 2e-3) << c.points << " points, piece " << k;
        }
    }
}

TEST(HoEffectTest, StretchTileCounts)
{
    struct Case {
        float distance, tile;
        int full;
        float rest;
    };
    // 1000 over tiles of 98 gives 10 whole ones, 980, and a rest of 20, told as a share of a tile.
    // The third case would need 1000 tiles and is cut to 500 without a rest. A tile of size 0 or a
    // distance that is not a number gives none.
    const Case cases[] = {
        {1000.0f, 98.0f, 10, 20.0f / 98.0f},
        {0.0f, 98.0f, 0, 0.0f},
        {98.0f * 1000.0f, 98.0f, 500, 0.0f},
        {50.0f, 0.0f, 0, 0.0f},
        {NAN, 10.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // Both outputs start at -1, which no case expects, so a path that returns without setting
        // them is caught.
        int full = -1;
        float rest = -1.0f;
        HoEffectStretch::tiles(c.distance, c.tile, full, rest);
        EXPECT_EQ(full, c.full) << c.distance;
        EXPECT_NEAR(rest, c.rest, 1e-5f) << c.distance;
    }
}

TEST(HoEffectTest, BlackHoleSucksItsGridIn)
{
    auto element = box(50.0f, 50.0f, 100.0f, 100.0f);
    RecordingPicture picture(100.0f, 100.0f);
    element->renderable = &picture;
    HoEffectBlackHole hole(element.get(), 200.0f, 200.0f, 1.0f);
    // The distance from the hole to the farthest corner of the box: from (200, 200) to (0, 0) is
    // 200 × 1.41421 = 282.84.
    EXPECT_NEAR(hole.radius, 282.84f, 0.01f);
    EXPECT_EQ(hole.stepTotal, 100u);
    const KVector2 corner = hole.grid[0];
    hole.tick();
    EXPECT_LT(std::hypot(hole.grid[0].x - 200.0f, hole.grid[0].y - 200.0f), std::hypot(corner.x - 200.0f, corner.y - 200.0f));
    // Together with the tick above this makes 99 of the 100 steps. The points have come close to
    // the hole by then, where a division by their distance could give values that are not finite.
    for (int i = 0; i < 98; ++i)
        hole.tick();
    for (const KVector2& p : hole.grid)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    hole.render(1.0f);
    EXPECT_EQ(picture.sources.size(), 100u);

    auto bare = box(0.0f, 0.0f, 10.0f, 10.0f);
    HoEffectBlackHole none(bare.get(), 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(none.finished) << "no picture";
    // The picture is declared after the element and so is destroyed before it; the pointer is
    // cleared so that the element does not end with one to a dead picture.
    element->renderable = nullptr;
}

TEST(HoEffectTest, ExplosionPiecesFollowTheirParameters)
{
    seedRandom(7);
    auto element = box(100.0f, 100.0f, 100.0f, 50.0f);
    RecordingPicture picture(100.0f, 50.0f);
    element->renderable = &picture;
    HoExplosionParameters parameters;
    // A value other than the default is set first, so that the check below shows read()
    // overwriting it.
    parameters.parts = 2.5f;
    parameters.read(nullptr);
    EXPECT_EQ(parameters.parts, 30.0f) << "read without a function gives the defaults";
    parameters.parts = 2.5f;
    parameters.delayGravity = 50.0f;
    parameters.gravityY = 1.0f;
    // With no starting speed, a change in velocity.y can only come from gravity.
    parameters.minSpeed = parameters.maxSpeed = 0.0f;
    HoEffectExplode explosion(element.get(), parameters, 1.0f);
    // A part count of 2.5 gives pieces of 100 / 2.5 = 40 by 50 / 2.5 = 20, and the count is
    // rounded up to 3 each way to cover the box: nine pieces.
    ASSERT_EQ(explosion.pieces.size(), 9u);
    EXPECT_FLOAT_EQ(explosion.pieceWidth, 40.0f);
    EXPECT_FLOAT_EQ(explosion.pieceHeight, 20.0f);
    for (const HoEffectExplode::Piece& piece : explosion.pieces)
        EXPECT_TRUE(piece.life >= 0.0f && piece.life < 100.0f);
    // Fifty ticks are the whole delay. The next one is the first to add gravity, and it adds
    // exactly gravityY once.
    for (int i = 0; i < 50; ++i)
        explosion.tick();
    EXPECT_EQ(explosion.pieces[0].velocity.y, 0.0f) << "gravity waits 50 steps";
    explosion.tick();
    EXPECT_EQ(explosion.pieces[0].velocity.y, 1.0f);

    HoExplosionParameters huge;
    // The count per side is limited to 200 before the pieces are made, so a huge number gives 200
    // × 200 = 40000 of them. A count that is not a number gives none.
    huge.parts = 1e30f;
    HoEffectExplode capped(element.get(), huge, 1.0f);
    EXPECT_EQ(capped.pieces.size(), 40000u) << "at most 200 per row and column";
    HoExplosionParameters nothing;
    nothing.parts = NAN;
    HoEffectExplode none(element.get(), nothing, NAN);
    EXPECT_TRUE(none.pieces.empty());
    element->renderable = nullptr;
}

// A texture around a test picture's surface that notes where each quad it
// batches starts in the picture.
class EffectSheetTexture : public HoTexture {
public:
    explicit EffectSheetTexture(KGraphic* surface)
    {
        m_surface = surface;
        m_width = m_height = 100.0f;
    }
    // The surface belongs to the picture that lent it, so the pointer is dropped here, before the
    // base class destructor runs.
    ~EffectSheetTexture() override { m_surface = nullptr; }
    // Only the left edge of the source is kept, and nothing is drawn. One entry is added per quad,
    // so the length of the list also gives the number of quads.
    void batchStretchAlphaRectFx(float sx1, float, float, float, float, float, float, float, float, float, float,
                                 float, float, float, float, float) override
    {
        sourceLeft.push_back(sx1);
    }
    std::vector<float> sourceLeft;
};

// A sprite sheet of 10 x 10 frames side by side, frame t starting at x = 10 t.
class EffectSheetPicture : public RecordingPicture {
public:
    // The base class is built before the members, so getGraphic() already works when the texture
    // is made. The texture is also destroyed first, while the surface it borrowed still exists.
    EffectSheetPicture() : RecordingPicture(10.0f, 10.0f), texture(getGraphic()) {}
    HoTexture* getTexture() override { return &texture; }
    void getFrameRect(int32_t time, HoFrameRect& rect) override
    {
        // The time is not clamped, so time -1 would give a left edge of -10. A result of 0
        // therefore proves that frame 0 was asked for.
        rect = HoFrameRect{static_cast<float>(time) * 10.0f, 0.0f, static_cast<float>(time) * 10.0f + 10.0f, 10.0f};
    }
    EffectSheetTexture texture;
};

TEST(HoEffectTest, SandReleasesARowEveryFiveSteps)
{
    auto element = box(50.0f, 50.0f, 100.0f, 100.0f);
    EffectSheetPicture picture;
    element->renderable = &picture;
    HoEffectSand least(element.get(), 0.0f, 0, 0);
    EXPECT_EQ(least.stepTotal, 100u) << "at least one second";
    EXPECT_EQ(least.columns, 1);
    EXPECT_EQ(least.rows, 1);
    // Two seconds are 200 steps, yet the last of the 30 rows still goes at step 145: the pace is
    // fixed by the rows and not by the length of the effect.
    HoEffectSand sand(element.get(), 2.0f, 50, 30);
    EXPECT_EQ(sand.stepCount, 1u) << "construction runs one step";
    while (sand.stepCount < 144)
        sand.tick();
    EXPECT_EQ(sand.released, 29);
    sand.tick();
    EXPECT_EQ(sand.released, 30) << "the last row goes at step 145";
    element->renderable = nullptr;
}

// The pieces are cut from the frame the element shows, by its
// "animate_frames": none, the frame of its time; below 0, frame 0; 0 or
// anything but a number, the picture's origin.
TEST(HoEffectTest, ExplosionPiecesComeFromTheShownFrame)
{
    HoEngine core(nullptr);
    struct Case {
        const char* name;
        int kind; // 0 no property, 1 a number, 2 a text
        float number;
        float left;
    };
    // Time 3 stands at x = 30 in the sheet, so only the case without the property may give 30. The
    // other three must give 0, whatever the element's time is.
    const Case cases[] = {
        {"no animate_frames", 0, 0.0f, 30.0f},
        {"a negative animate_frames", 1, -1.0f, 0.0f},
        {"animate_frames 0", 1, 0.0f, 0.0f},
        {"a text", 2, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        auto element = box(50.0f, 50.0f, 10.0f, 10.0f);
        EffectSheetPicture picture;
        element->renderable = &picture;
        element->currentTime = 3.0f;
        if (c.kind == 1)
            element->getCustomProperty("animate_frames", true)->value.setNumber(c.number);
        else if (c.kind == 2)
            element->getCustomProperty("animate_frames", true)->value.setText("x");
        HoExplosionParameters parameters;
        // read() puts all the values back to their defaults, so the part count has to be set after
        // it.
        parameters.read(nullptr);
        // A single part covers the whole frame, so exactly one quad is drawn and its left edge is
        // the left edge of the frame.
        parameters.parts = 1.0f;
        HoEffectExplode explosion(element.get(), parameters, 1.0f);
        explosion.render(1.0f);
        ASSERT_EQ(picture.texture.sourceLeft.size(), 1u) << c.name;
        EXPECT_EQ(picture.texture.sourceLeft[0], c.left) << c.name;
        element->renderable = nullptr;
    }
}

} // namespace
