#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"
#include "Content/HoContent.h"
#include "MiniGames/DemoGameSupport.h"
#include "Saves/HoSaveWriter.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "TestSupport.h"

namespace {

using testsupport::HeadlessPlayer;
namespace fs = std::filesystem;

// The demo as a game with a menu would have it: the system scene's
// "new_garden" deletes the player's saved game of the bonus content (as a
// menu's "new game" does before it loads that content) and "forget_single"
// deletes the profile's single saved game (called without a content name);
// the hall takes up the profile's game of the garden while the garden is
// built and counts the signals that tell how that went.
void addDeletingMenuToTheDemo(const demogame::RestartedDemo& demo, bool collectorsEdition)
{
    const fs::path script = demo.gameFolder() / "data/game.script";
    testsupport::writeFile(script, testsupport::readFile(script) +
                                       "\nfun new_garden {\n call delete_savegame bonus\n}\n"
                                       "fun forget_single {\n call delete_savegame\n}\n");
    const fs::path hallScript = demo.gameFolder() / "data/main/scenes/hall/hall.script";
    std::string hall = testsupport::readFile(hallScript);
    const std::string handler = "on !content_loaded {\n";
    ASSERT_NE(hall.find(handler), std::string::npos);
    hall.replace(hall.find(handler), handler.size(), handler + " call game:load_profile\n");
    testsupport::writeFile(hallScript, hall + "\non !profile_loaded {\n add #heard_loaded 1\n}\n"
                                              "on !corrupted_profile {\n add #heard_corrupted 1\n}\n");
    if (collectorsEdition) {
        const fs::path gameXml = demo.gameFolder() / "game.xml";
        std::string xml = testsupport::readFile(gameXml);
        const std::string plain = "<CollectorsEdition>0</CollectorsEdition>";
        ASSERT_NE(xml.find(plain), std::string::npos);
        xml.replace(xml.find(plain), plain.size(), "<CollectorsEdition>1</CollectorsEdition>");
        testsupport::writeFile(gameXml, xml);
    }
}

void callDemoMenu(HeadlessPlayer& player, const char* function)
{
    HoScene* system = player.content()->getSystemScene();
    ASSERT_NE(system, nullptr);
    HoScriptFunction* called = system->scriptContext->getFunction(function);
    ASSERT_NE(called, nullptr);
    called->call(true);
}

// A counter of the hall's script; 0 while it was never counted.
float hallCount(const HeadlessPlayer& player, const char* name)
{
    const float count = player.number(name, "hall");
    return std::isnan(count) ? 0.0f : count;
}

// How the garden came back: its splashes, and which signals the hall heard
// while it was built.
struct DemoGardenVisit {
    float splashes = -1.0f;
    float loadedHeard = 0.0f;
    float corruptedHeard = 0.0f;
};

// From the hall to the garden (its saved game taken up) and back.
DemoGardenVisit visitDemoGarden(HeadlessPlayer& player)
{
    DemoGardenVisit visit;
    const float loaded = hallCount(player, "#heard_loaded");
    const float corrupted = hallCount(player, "#heard_corrupted");
    if (!player.clickElement("bonus_sign") || !player.waitUntilIdle() || player.currentSceneName() != "garden")
        return visit;
    visit.splashes = player.number("#splashes");
    if (!player.clickElement("arrow_back") || !player.waitUntilIdle() || player.currentSceneName() != "hall")
        return DemoGardenVisit();
    visit.loadedHeard = hallCount(player, "#heard_loaded") - loaded;
    visit.corruptedHeard = hallCount(player, "#heard_corrupted") - corrupted;
    return visit;
}

// Keeps the shared writer paused for a scope.
struct DemoDeletePausedWriter {
    DemoDeletePausedWriter() { HoSaveWriter::shared()->pause(); }
    ~DemoDeletePausedWriter() { HoSaveWriter::shared()->resume(); }
};

struct DemoDeleteCase {
    const char* name;
    const char* menu;       // the menu function called: "new_garden" or "forget_single"
    bool damagedBackup;     // the garden's ".bak" is damaged before the delete
    bool collectorsEdition; // the state lies in the "CE" folder
};

} // namespace

// A menu that starts the garden anew deletes its saved game while one save
// of it is on the disk with its backup and the next is still queued for the
// writer: after a quit and a start, the garden taken up is a new one
// ("profile_loaded" heard, no splash of the old game), also when the backup
// was damaged (where it is not "corrupted_profile") and in the collector's
// edition; nothing of the old game is left, but a file set aside as damaged
// earlier stays for rescue. Without a content name the profile's single
// saved game goes with its backup and temporary, and the garden's game is
// untouched.
TEST(DemoRestartTest, ASavedGameDeletedByAScriptStaysDeleted)
{
    const DemoDeleteCase cases[] = {
        {"named, a save queued", "new_garden", false, false},
        {"named, a damaged backup, collector's edition", "new_garden", true, true},
        {"without a name", "forget_single", false, false},
    };
    for (const DemoDeleteCase& test : cases) {
        SCOPED_TRACE(test.name);
        demogame::RestartedDemo demo(false);
        ASSERT_NO_FATAL_FAILURE(addDeletingMenuToTheDemo(demo, test.collectorsEdition));
        const fs::path state = test.collectorsEdition ? demo.state.path() / "CE" : demo.state.path();
        const std::string garden = (state / "profile_Player_bonus").string();
        const std::string single = (state / "profile_Player").string();
        const bool named = std::string(test.menu) == "new_garden";
        {
            HeadlessPlayer player(demo.gameFolder());
            std::optional<DemoDeletePausedWriter> paused;
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_TRUE(player.clickElement("bonus_sign"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "garden");
            // Three splashes, each saved: the third stays queued.
            for (int splash = 1; splash <= 3; ++splash) {
                ASSERT_TRUE(player.clickElement("fountain"));
                ASSERT_TRUE(player.waitUntilIdle());
                if (splash == 3) {
                    if (test.damagedBackup)
                        testsupport::writeFile(garden + ".bak", "a backup cut short");
                    paused.emplace();
                }
                ASSERT_TRUE(player.content()->saveProfile(true));
                if (splash < 3)
                    HoSaveWriter::shared()->waitUntilIdle();
            }
            ASSERT_TRUE(fs::exists(garden + ".sav"));
            ASSERT_TRUE(fs::exists(garden + ".bak"));
            ASSERT_TRUE(HoSaveWriter::shared()->holds(garden + ".sav"));
            ASSERT_TRUE(player.clickElement("arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "hall");
            testsupport::writeFile(garden + ".sav.damaged", "set aside at an earlier start");
            for (const char* suffix : {".sav", ".bak", ".temp"})
                testsupport::writeFile(single + suffix, "the single saved game");

            ASSERT_NO_FATAL_FAILURE(callDemoMenu(player, test.menu));
            for (const char* suffix : {".sav", ".bak", ".temp"}) {
                EXPECT_EQ(fs::exists(garden + suffix), !named && suffix != std::string(".temp")) << suffix;
                EXPECT_EQ(fs::exists(single + suffix), named) << suffix;
            }
            EXPECT_EQ(HoSaveWriter::shared()->holds(garden + ".sav"), !named) << "the queued save is dropped";
            paused.reset();
            demogame::expectNoScriptErrors(player);
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        const DemoGardenVisit visit = visitDemoGarden(player);
        EXPECT_EQ(visit.splashes, named ? 0.0f : 3.0f) << (named ? "a new garden" : "the garden's game is kept");
        EXPECT_EQ(visit.loadedHeard, 1.0f);
        EXPECT_EQ(visit.corruptedHeard, 0.0f);
        EXPECT_EQ(testsupport::readFile(garden + ".sav.damaged"), "set aside at an earlier start");
        EXPECT_FALSE(fs::exists(garden + ".sav.damaged.2")) << "nothing of the deleted game is read";
        demogame::expectNoScriptErrors(player);
    }
}
