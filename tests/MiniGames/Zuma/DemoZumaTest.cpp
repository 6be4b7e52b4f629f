// The demo's marble run played end to end through the headless player: the
// library's marble jar opens it, the chain rolls in, and the player shoots
// marbles of the loaded colour next to marbles of that colour (swapping with
// the right button when the chain has none) until thirty are cleared and
// the run is won: the chain stands under a banner that says so, and a click
// a moment later leads back. A won run entered again, a start included,
// shows no marbles and leads back at a click.

#include "Content/HeadlessPlayer.h"
#include "Content/HoContent.h"
#include "MiniGames/DemoGameSupport.h"

#include "MiniGames/Zuma/HoSceneZuma.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Saves/HoProfileFiles.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using testsupport::HeadlessPlayer;
using testsupport::PlayerPicture;

namespace {

// The ink of the run's rules, a pale sand.
constexpr uint32_t kMarbleRulesInk = 0xd8c8a0;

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

// Pixels of the picture in a colour of the run's marbles, the banner's
// plate (its title is golden) and the HUD's hint button (a yellow lantern)
// left out.
int demoMarblePixelsShown(const PlayerPicture& shot)
{
    int count = 0;
    for (uint32_t colour : {0xd83a2au, 0x3ab04au, 0x3a6ad8u, 0xe8c82au})
        count += shot.countNear(0, 0, 1024, 768, colour, 24) - shot.countNear(212, 319, 812, 449, colour, 24) -
                 shot.countNear(900, 0, 1024, 120, colour, 24);
    return count;
}

// The run played to a win in the demo's copy; the game as the win saved it
// is kept for a start (RestartedDemo::saved).
void playDemoMarbleRunToAWin(demogame::RestartedDemo& demo)
{
    HeadlessPlayer player(demo.gameFolder());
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
    ASSERT_NO_FATAL_FAILURE(demogame::expectRulesShown(
        player, kMarbleRulesInk, "Shoot marbles into the chain: three of a colour vanish. Right button: swap."));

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

    // The win is thirty marbles cleared, the chain still standing: the
    // banner says so over it.
    ASSERT_NO_FATAL_FAILURE(demogame::expectWonBannerShown(player));
    // The rules go with the gun: nothing is left to shoot.
    ASSERT_NO_FATAL_FAILURE(demogame::expectRulesGone(player, kMarbleRulesInk));
    EXPECT_EQ(demogame::shownWords(player, "banner_title"), "30 marbles cleared!")
        << "the script wins at the thirtieth";
    EXPECT_EQ(demogame::shownWords(player, "banner_line"), "Run won. Click to go back.");
    EXPECT_GT(run->chain().size(), 5u) << "the chain the banner stands over";
    // The game as the win saved it is what the start below takes up; this
    // session goes on saving in its own folder.
    demo.keepStateOfNow();
    HoProfileFiles::setStateFolderOverride(demo.state.str());
    ASSERT_NO_FATAL_FAILURE(demogame::expectWonGameLeftAMomentAfterTheWin(player, "zuma", 600.0f, 300.0f));
    demogame::expectNoScriptErrors(player);
}

// After a start on the won run (the win saved the game in the run) the
// player sees the banner over no marbles: none on the track and none at the
// gun, which is hidden; a click anywhere leads back at once. Entered again
// from the library, the run is the same.
TEST(DemoZumaTest, TheMarbleRunIsPlayedToAWinAndAStartOnTheWonRunLeadsBack)
{
    demogame::RestartedDemo demo(false);
    ASSERT_NO_FATAL_FAILURE(playDemoMarbleRunToAWin(demo));
    HoProfileFiles::setStateFolderOverride(demo.saved.str());
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    // Frames of 40 ms: the logic steps of a paced run, fewer pictures.
    player.setFrameMilliseconds(40);
    ASSERT_TRUE(player.waitUntilIdle());
    const auto noMarblesNorGun = [&] {
        const PlayerPicture shot = player.picture();
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(demoMarblePixelsShown(shot), 0) << "marbles shown under the banner";
        for (const char* hidden : {"gun", "place_00", "place_01"}) {
            const ESceneElement* element = player.element(hidden);
            ASSERT_NE(element, nullptr) << hidden;
            EXPECT_FALSE(element->visible) << hidden << ": a gun that no longer shoots";
        }
        ASSERT_NO_FATAL_FAILURE(demogame::expectRulesGone(player, kMarbleRulesInk));
    };
    ASSERT_NO_FATAL_FAILURE(
        demogame::expectWonGameEnteredAgainLeadsBack(player, "zuma", "marble_jar", 600.0f, 300.0f, noMarblesNorGun));
    demogame::expectNoScriptErrors(player);
}

} // namespace
