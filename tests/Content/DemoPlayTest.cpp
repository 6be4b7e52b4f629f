// The demo game played end to end through the headless player: the real
// shell, core, content, scenes and scripts of demo/, driven frame by frame
// with a fixed clock, seeded random numbers and scripted pointer input.

#include "Content/HeadlessPlayer.h"

#include "Content/HoContent.h"
#include "Framework/HoGame.h"
#include "Framework/EValue.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testsupport::HeadlessPlayer;
using testsupport::PlayerPicture;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

// The player itself: the same seed, clock and input give the same run.
TEST(DemoPlayerTest, TwoRunsWithTheSameInputShowTheSamePictures)
{
    std::vector<PlayerPicture> shots;
    for (int run = 0; run < 2; ++run) {
        HeadlessPlayer player;
        ASSERT_TRUE(player.start()) << player.failure();
        player.movePointer(300.0f, 300.0f);
        ASSERT_TRUE(player.frames(30));
        shots.push_back(player.picture());
        EXPECT_EQ(player.picture().width, 1024);
        EXPECT_EQ(player.picture().height, 768);
        EXPECT_EQ(player.backBuffer().width, 1024);
    }
    ASSERT_FALSE(shots[0].empty());
    EXPECT_EQ(shots[0].pixels, shots[1].pixels);
}

TEST(DemoPlayerTest, PacedFramesRunTheStepsOfTheirTime)
{
    HeadlessPlayer player;
    ASSERT_TRUE(player.start()) << player.failure();
    const int before = player.clock();
    int steps = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(player.frame());
        steps += player.game().getStepCount();
    }
    // Sixty frames under the 60 Hz cap take a second of the clock: a
    // hundred logic steps of 10 ms.
    EXPECT_NEAR(player.clock() - before, 1000, 17);
    EXPECT_NEAR(steps, 100, 4);
    player.setFrameMilliseconds(40);
    const int fixedStart = player.clock();
    ASSERT_TRUE(player.frames(10));
    EXPECT_EQ(player.clock() - fixedStart, 400);
    EXPECT_EQ(player.framesRun(), 71) << "the first frame of the core and the seventy above";
}

} // namespace
