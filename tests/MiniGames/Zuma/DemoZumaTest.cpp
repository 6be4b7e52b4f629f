// The demo's marble run played end to end through the headless player: the
// library's marble jar opens it, the chain rolls in, and the player shoots
// marbles of the loaded colour next to marbles of that colour (swapping with
// the right button when the chain has none) until thirty are cleared and
// the chain breaks.

#include "Content/HeadlessPlayer.h"
#include "Content/HoContent.h"
#include "MiniGames/DemoGameSupport.h"

#include "MiniGames/Zuma/HoSceneZuma.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using testsupport::HeadlessPlayer;
using testsupport::PlayerPicture;

namespace {

// The marble to aim at: one of the loaded colour beside another of it (the
// one furthest along), else any of the colour; null when the chain has none.
const HoSceneZuma::Figure* target(HoSceneZuma* run)
{
    const auto& chain = run->chain();
    const HoSceneZuma::Figure* single = nullptr;
    for (size_t i = chain.size(); i-- > 0;) {
        const HoSceneZuma::Figure* ball = chain[i];
        if (ball->dying || ball->kind != HoSceneZuma::kNormal || ball->colour != run->currentIndex())
            continue;
        if (ball->x() < 20.0f || ball->x() > 1000.0f || ball->y() < 20.0f)
            continue;
        const bool pair = (i > 0 && chain[i - 1]->colour == ball->colour) ||
                          (i + 1 < chain.size() && chain[i + 1]->colour == ball->colour);
        if (pair)
            return ball;
        if (single == nullptr)
            single = ball;
    }
    return single;
}

TEST(DemoZumaTest, TheMarbleRunIsPlayedToAWin)
{
    HeadlessPlayer player;
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(demogame::openFromLibrary(player, "marble_jar"));
    ASSERT_EQ(player.currentSceneName(), "zuma");
    auto* run = dynamic_cast<HoSceneZuma*>(player.scene("zuma"));
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(player.runUntil([&] { return run->isReady() && run->chain().size() >= 12; }, 600));
    EXPECT_GT(run->pointCount(), 3000);
    // No marble rolls under the HUD's hint button (marbles are 36 pixels).
    ESceneElement* hint = player.element("hint_button", "hud");
    ASSERT_NE(hint, nullptr);
    const float hintLeft = hint->absolute.x.numberOr(0.0f) - hint->absolute.width.numberOr(0.0f) / 2.0f;
    const float hintBottom = hint->absolute.y.numberOr(0.0f) + hint->absolute.height.numberOr(0.0f) / 2.0f;
    int underHint = 0;
    for (int32_t position = 0; position < run->pointCount(); ++position) {
        const KVector2 at = run->pathPoint(position);
        underHint += at.x + 18.0f > hintLeft && at.y - 18.0f < hintBottom ? 1 : 0;
    }
    EXPECT_EQ(underHint, 0) << "path positions under the hint button";

    // With its logic steps swallowed the board stands still: once the
    // frame's rows settled, a frame repeats the last one and the software
    // device draws no row of it again.
    player.content()->setSkipTicks(INT32_MAX);
    ASSERT_TRUE(player.frames(3));
    const PlayerPicture still = player.picture();
    ASSERT_TRUE(player.frames(2));
    ASSERT_NE(player.window()->getDevice(), nullptr);
    EXPECT_EQ(player.window()->getDevice()->drawnRows(), 0u);
    EXPECT_EQ(player.picture().pixels, still.pixels);
    player.content()->setSkipTicks(0);

    int shots = 0;
    for (int turn = 0; turn < 600 && player.number("#marbles_won", "zuma") != 1.0f; ++turn) {
        if (run->bullet() != nullptr) {
            ASSERT_TRUE(player.frames(1));
            continue;
        }
        const HoSceneZuma::Figure* ball = target(run);
        if (ball == nullptr) {
            player.pressRightButton();
            ASSERT_TRUE(player.frames(1));
            player.releaseRightButton();
            ASSERT_TRUE(player.frames(1));
            if (target(run) == nullptr) {
                // Neither colour is in the chain: a shot into the floor.
                ASSERT_TRUE(player.click(470.0f, 760.0f));
                ++shots;
            }
            continue;
        }
        ASSERT_TRUE(player.click(ball->x(), ball->y()));
        ++shots;
        ASSERT_TRUE(player.frames(2));
    }
    EXPECT_EQ(player.number("#marbles_won", "zuma"), 1.0f) << shots << " shots, "
                                                              << player.number("#marbles_lost", "zuma")
                                                              << " runs lost";
    EXPECT_GE(player.number("#marbles_cleared", "zuma"), 30.0f);
    // Won: the chain stands.
    std::vector<int> positions;
    for (const auto* ball : run->chain())
        positions.push_back(ball->pathPosition);
    ASSERT_TRUE(player.frames(20));
    ASSERT_EQ(run->chain().size(), positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_EQ(run->chain()[i]->pathPosition, positions[i]);
    demogame::expectNoScriptErrors(player);
}

} // namespace
