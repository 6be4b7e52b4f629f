#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"
#include "MiniGames/Credits/ESceneCredits.h"
#include "MiniGames/DemoGameSupport.h"
#include "Content/HoContent.h"
#include "Saves/HoProfileFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Scenes/HoScene.h"
#include "Scenes/ESceneElement.h"
#include "TestSupport.h"

namespace {

using demogame::RestartedDemo;
using testsupport::HeadlessPlayer;

// The demo copied (see RestartedDemo) with its rooms loaded family by
// family as the player first needs them, and, with singleScene, each room's
// family let go when the player leaves it.
struct LazyDemo : RestartedDemo {
    LazyDemo(bool xml, bool lazy, bool singleScene) : RestartedDemo(xml)
    {
        std::string settings;
        if (lazy)
            settings += "\nlazy_load=1\n";
        if (singleScene)
            settings += "single_scene=1\n";
        testsupport::writeFile(gameFolder() / "data/game.cfg",
                               testsupport::readFile(gameFolder() / "data/game.cfg") + settings);
    }
};

struct LazyDemoCase {
    const char* name;
    bool xml;
    bool lazy;
    bool singleScene;
};

const LazyDemoCase kLazyDemoCases[] = {
    {"binary, every room loaded at start", false, false, false},
    {"XML, every room loaded at start", true, false, false},
    {"binary, lazy", false, true, false},
    {"XML, lazy", true, true, false},
    {"binary, lazy, one room at a time", false, true, true},
    {"XML, lazy, one room at a time", true, true, true},
};

// From the current room through its way to the other one (hall <-> library).
bool lazyDemoWalk(HeadlessPlayer& player, const char* to)
{
    const char* way = std::string(to) == "library" ? "door" : "arrow_back";
    return player.clickElement(way) && player.waitUntilIdle() && player.currentSceneName() == to;
}

} // namespace

// The player lights the hall's candle and walks hall, library, hall, library,
// hall (four room changes, each of them saved), quits and starts again: the
// hall and the library count every visit before the quit and the candle
// burns, however the rooms are loaded and in both save forms. Each room
// counts its visits on entering; a room left and entered again within the
// session keeps its count, also when its family was let go meanwhile.
TEST(DemoRestartTest, LazilyLoadedRoomsKeepTheirProgressAcrossARestart)
{
    for (const LazyDemoCase& c : kLazyDemoCases) {
        SCOPED_TRACE(c.name);
        LazyDemo demo(c.xml, c.lazy, c.singleScene);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "hall");
            ASSERT_EQ(player.number("#visits", "hall"), 1.0f);
            ASSERT_TRUE(player.clickElement("candle"));
            ASSERT_TRUE(player.runFor(600));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.number("#candle_lit", "hall"), 2.0f);
            ASSERT_TRUE(lazyDemoWalk(player, "library"));
            EXPECT_EQ(player.number("#visits", "library"), 1.0f);
            ASSERT_TRUE(lazyDemoWalk(player, "hall"));
            EXPECT_EQ(player.number("#visits", "hall"), 2.0f) << "the hall came back as it was left";
            EXPECT_EQ(player.number("#candle_lit", "hall"), 2.0f);
            if (c.singleScene) {
                EXPECT_EQ(player.scene("library")->elements.count(), 0) << "the library's family was let go";
            }
            ASSERT_TRUE(lazyDemoWalk(player, "library"));
            EXPECT_EQ(player.number("#visits", "library"), 2.0f) << "the library came back as it was left";
            ASSERT_TRUE(lazyDemoWalk(player, "hall"));
            EXPECT_EQ(player.number("#visits", "hall"), 3.0f);
            EXPECT_FALSE(player.logHas("cannot be read")) << player.log();
        }
        // Each room change saved the game as it was before the room entered
        // counted: the hall with two visits, the library with two.
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.currentSceneName(), "hall");
        EXPECT_EQ(player.number("#visits", "hall"), 3.0f);
        EXPECT_EQ(player.number("#candle_lit", "hall"), 2.0f);
        ASSERT_TRUE(lazyDemoWalk(player, "library"));
        EXPECT_EQ(player.number("#visits", "library"), 3.0f);
        EXPECT_FALSE(player.logHas("damaged")) << player.log();
        EXPECT_FALSE(player.logHas("cannot be read")) << player.log();
        EXPECT_FALSE(player.logHas("lacks e_credits_target")) << "the credits are set up when their family loads";
    }
}

// The credits of a lazily loaded demo are set up when their family loads,
// each time it loads: every visit shows lines of the credits sheet, also
// after their family was let go, and the start logs no missing template.
TEST(DemoRestartTest, LazilyLoadedCreditsShowTheirLinesAtEveryVisit)
{
    for (bool singleScene : {false, true}) {
        SCOPED_TRACE(singleScene ? "one room at a time" : "rooms kept loaded");
        LazyDemo demo(false, true, singleScene);
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_FALSE(player.logHas("lacks e_credits_target")) << player.log();
        for (int visit = 1; visit <= 2; ++visit) {
            SCOPED_TRACE("visit " + std::to_string(visit));
            ASSERT_EQ(player.currentSceneName(), "hall");
            ASSERT_TRUE(player.clickElement("credits_scroll"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "credits");
            const auto* credits = dynamic_cast<const ESceneCredits*>(player.scene("credits"));
            ASSERT_NE(credits, nullptr);
            EXPECT_FALSE(credits->entries.empty());
            ASSERT_FALSE(credits->lines.empty()) << "the credits came up empty";
            ASSERT_NE(credits->lines.front(), nullptr);
            EXPECT_TRUE(credits->lines.front()->text.isText());
            ASSERT_TRUE(player.clickElement("arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
        }
        EXPECT_FALSE(player.logHas("lacks e_credits_target")) << player.log();
    }
}

namespace {

// The player's saved game as it stands now, copied aside (the writer's queue
// written first): a game another profile could hold.
std::filesystem::path copySavedGameAside(HeadlessPlayer& player, const std::filesystem::path& to)
{
    HoContent* content = player.content();
    auto* files = dynamic_cast<HoProfileFiles*>(content->saves());
    if (files == nullptr || !content->saveProfile(true))
        return {};
    HoSaveWriter::shared()->waitUntilIdle();
    const std::filesystem::path from = files->savedGamePath(content->currentProfileNumber(), content->name());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    return to;
}

} // namespace

// A game loaded while a room's family is loaded shows the loaded game's
// progress in that room, not the progress of the game it replaces: a room
// the loaded game holds comes back as it was saved there, and the room the
// player stands in reads the loaded game too (the candle lit after the first game was saved is out again).
TEST(DemoRestartTest, AGameLoadedWithARoomFamilyLoadedShowsItsOwnProgressThere)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        LazyDemo demo(xml, true, false);
        testsupport::TempDir other;
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        // Another player's games: one saved before the candle was lit, one that
        // left it after two visits.
        const auto neverInLibrary = copySavedGameAside(player, other.path() / "never");
        ASSERT_FALSE(neverInLibrary.empty());
        ASSERT_TRUE(player.clickElement("candle"));
        ASSERT_TRUE(player.runFor(600));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.number("#candle_lit", "hall"), 2.0f);
        for (const char* room : {"library", "hall", "library", "hall"})
            ASSERT_TRUE(lazyDemoWalk(player, room)) << room;
        const auto twoVisits = copySavedGameAside(player, other.path() / "two");
        ASSERT_FALSE(twoVisits.empty());
        // This player goes on: the library counts a third visit and stays
        // loaded.
        ASSERT_TRUE(lazyDemoWalk(player, "library"));
        ASSERT_TRUE(lazyDemoWalk(player, "hall"));
        ASSERT_EQ(player.scene("library")->isFamilyLoaded, true);
        ASSERT_EQ(player.number("#visits", "library"), 3.0f);

        ASSERT_TRUE(player.content()->loadProfileFile(twoVisits.c_str()));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(lazyDemoWalk(player, "library"));
        EXPECT_EQ(player.number("#visits", "library"), 3.0f) << "two saved visits and this one";
        ASSERT_TRUE(lazyDemoWalk(player, "hall"));

        ASSERT_TRUE(player.content()->loadProfileFile(neverInLibrary.c_str()));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        EXPECT_NE(player.number("#candle_lit", "hall"), 2.0f) << "the hall shows the loaded game";
        EXPECT_FALSE(player.logHas("cannot be read")) << player.log();
    }
}
