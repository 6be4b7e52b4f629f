#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"
#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPlusInventoryItem.h"
#include "MiniGames/DemoGameSupport.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Framework/HoSound.h"
#include "Platform/System/PlatformMessageBox.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoProfileFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveStopSupport.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptTask.h"
#include "TestSupport.h"

namespace {

using testsupport::HeadlessPlayer;

using demogame::RestartedDemo;

// Where the shelf's list shows each object: "name@x,y", in list order.
std::vector<std::string> shelfListPlaces(const HeadlessPlayer& player)
{
    std::vector<std::string> places;
    const auto* shelf = dynamic_cast<const HoSceneHo*>(player.scene("library_ho_shelf"));
    if (shelf == nullptr)
        return places;
    for (const HoSceneHOItem* object : shelf->objects)
        places.push_back(object->name + "@" + std::to_string(int(object->x)) + "," + std::to_string(int(object->y)));
    return places;
}

// The workshop played to its end from the hall; back in the library the
// crank is fitted in the music box opened from the bar, and the player walks
// into the hall (entering a room saves).
void fitTheCrankAndWalkToTheHall(HeadlessPlayer& player)
{
    ASSERT_TRUE(demogame::finishWorkshop(player));
    // The workshop's row covers the bar: the box is opened in the library.
    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    ASSERT_NO_FATAL_FAILURE(demogame::fitTheCrankFromTheBar(player));
    ASSERT_TRUE(player.clickElement("shade", "music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "hall");
}

} // namespace

// The player lights the candle (it flies into the bar), walks to the library,
// finds the key on the shelf and comes back to the library; quits, and the
// next start puts them back there with the candle in the bar and the key
// found.
TEST(DemoRestartTest, ProgressSurvivesQuittingAndRestartingInBothForms)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        std::vector<std::string> shelfPlaces;
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            EXPECT_EQ(player.number("#candle_lit", "hall"), 0.0f);
            ASSERT_TRUE(player.clickElement("candle"));
            ASSERT_TRUE(player.runFor(600));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.number("#candle_lit", "hall"), 2.0f);
            ASSERT_TRUE(player.clickElement("door"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
            ASSERT_TRUE(player.clickElement("book"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library_ho_shelf");
            ASSERT_TRUE(player.clickElement("ho_key"));
            ASSERT_TRUE(player.runFor(1500));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.number("#objects_found", "library_ho_shelf"), 1.0f);
            // Entering a room saves the game (as it was before the room's
            // enter signal); closing the game saves nothing.
            ASSERT_TRUE(player.clickElement("arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
            ASSERT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
            ASSERT_NE(player.content()->music, nullptr);
            EXPECT_STREQ(player.content()->music->name(), "data/music/library@");
            shelfPlaces = shelfListPlaces(player);
            ASSERT_EQ(shelfPlaces.size(), 12u);
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.currentSceneName(), "library");
        ASSERT_NE(player.content()->music, nullptr) << "the music resumes";
        EXPECT_STREQ(player.content()->music->name(), "data/music/library@");
        EXPECT_TRUE(player.content()->music->isPlaying());
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
        EXPECT_EQ(player.number("#candle_lit", "hall"), 2.0f);
        // One visit saved (the second entry was saved before its enter
        // signal counted it), and the start enters the library again.
        EXPECT_EQ(player.number("#visits", "library"), 2.0f) << "each entry counts once";
        EXPECT_EQ(player.number("#objects_found", "library_ho_shelf"), 1.0f);
        const ESceneElement* key = player.element("ho_key", "library_ho_shelf");
        ASSERT_NE(key, nullptr);
        EXPECT_FALSE(key->visible) << "the key found stays found";
        // The shelf shows six names at a time in three columns, after the
        // start as before the quit.
        EXPECT_EQ(shelfListPlaces(player), shelfPlaces);
        for (const std::string& line : player.logLines("Error in script"))
            ADD_FAILURE() << line;
    }
}

// The workshop gives the music box and its crank; back in the library the
// player opens the box from the bar, fits the crank in its slot, closes the
// close-up and walks into the hall (entering a room saves). After a quit and
// a start the box opened from the bar shows the crank fitted, and the crank
// stays used up.
TEST(DemoRestartTest, TheMusicBoxKeepsItsFittedCrankAcrossAQuitAndAStart)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_NO_FATAL_FAILURE(fitTheCrankAndWalkToTheHall(player));
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"music_box"}) << "the crank stays used";
        ASSERT_TRUE(player.clickStripItem("music_box"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "music_box");
        EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
        const ESceneElement* crank = player.element("crank_fitted", "music_box");
        ASSERT_NE(crank, nullptr);
        EXPECT_TRUE(crank->visible) << "the crank sits in its slot";
        EXPECT_EQ(player.taskState("music_box", "fit_crank"), kTaskSettled);
        EXPECT_EQ(player.number("#lid_tightened", "music_box"), 0.0f) << "the lid waits for the tools";
        demogame::expectNoScriptErrors(player);
    }
}

// The game saves at the end of a scene change into a room, never when it
// is closed (under lazy loading also when a completed task asks for it):
// the candle picked up in the hall and the game closed there is back in
// the hall at the next start; picked up again and carried through
// the door, it stays in the bar across the next close and start.
TEST(DemoRestartTest, ClosingTheGameSavesNothingARoomChangeSavesTheGame)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "hall");
            ASSERT_TRUE(player.clickElement("candle"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
        }
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            EXPECT_EQ(player.currentSceneName(), "hall");
            if (testsupport::demoLazyLoad()) {
                // Under lazy loading the candle's task, completed, asks for
                // a save once the game is idle: the pick was kept.
                EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
                EXPECT_FALSE(player.element("candle")->visible);
            } else {
                EXPECT_TRUE(player.stripItems().empty()) << "the candle was taken after the last save";
                ASSERT_TRUE(player.element("candle")->visible);
                ASSERT_TRUE(player.clickElement("candle"));
                ASSERT_TRUE(player.waitUntilIdle());
            }
            ASSERT_TRUE(player.clickElement("door"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
            demogame::expectNoScriptErrors(player);
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.currentSceneName(), "library");
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
        EXPECT_FALSE(player.element("candle", "hall")->visible) << "the candle left the hall for good";
        demogame::expectNoScriptErrors(player);
    }
}

// The state folder's parent goes away while the game runs: the next save
// makes the whole path again, and the progress survives a restart.
TEST(DemoRestartTest, ASaveMakesTheStateFolderAgainWhenItsParentWentAway)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        const std::filesystem::path parent = demo.state.path() / "parent";
        std::filesystem::create_directories(parent / "state");
        HoProfileFiles::setStateFolderOverride((parent / "state").string());
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            HoSaveWriter::shared()->waitUntilIdle();
            ASSERT_TRUE(std::filesystem::exists(parent / "state"));
            std::filesystem::remove_all(parent);
            ASSERT_TRUE(player.clickElement("candle"));
            ASSERT_TRUE(player.runFor(600));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_TRUE(player.clickElement("door"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
            HoSaveWriter::shared()->waitUntilIdle();
            ASSERT_TRUE(player.frames(2));
            EXPECT_TRUE(player.fixture().messages.messages.empty()) << "nothing to tell";
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.currentSceneName(), "library");
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
    }
}

// A save that fails for want of room tells the player once, in the words of
// the start-up warning; a second failure says no more, and once there is
// room again the next save keeps the progress.
TEST(DemoRestartTest, ASaveThatFindsTheDiskFullIsToldOnce)
{
    RestartedDemo demo(false);
    platform::FaultInjectingSaveFiles fullDisk;
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        const std::vector<platform::RecordingMessageBox::Message>& told = player.fixture().messages.messages;
        ASSERT_TRUE(told.empty());
        // Each room entered saves; the disk is full for the first two.
        for (const char* door : {"door", "arrow_back"}) {
            HoSaveWriter::shared()->waitUntilIdle();
            fullDisk.failAt(platform::FaultInjectingSaveFiles::Step::kCreate, 1, platform::SaveTrouble::kDiskFull);
            platform::setSaveFiles(&fullDisk);
            ASSERT_TRUE(player.clickElement(door));
            ASSERT_TRUE(player.waitUntilIdle());
            HoSaveWriter::shared()->waitUntilIdle();
            platform::setSaveFiles(nullptr);
            ASSERT_TRUE(player.frames(2));
            ASSERT_EQ(told.size(), 1u) << door;
        }
        EXPECT_EQ(told[0].caption, "Saving error.");
        EXPECT_NE(told[0].text.find("The game cannot write into its folder\n" + demo.state.str() + "\n"),
                  std::string::npos)
            << told[0].text;
        EXPECT_NE(told[0].text.find("(the disk is full)"), std::string::npos) << told[0].text;
        EXPECT_NE(told[0].text.find("progress will not be saved"), std::string::npos) << told[0].text;
        EXPECT_TRUE(player.logHas("Save: cannot write '"));
        // Room again: the library is entered and saved.
        ASSERT_EQ(player.currentSceneName(), "hall");
        ASSERT_TRUE(player.clickElement("door"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        EXPECT_EQ(told.size(), 1u);
    }
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
}

// The workshop's room gives the music box and its crank by script: no
// element of any room stands for them. The game closed and started twice
// (each start saves again when the player enters a room) keeps both in the
// bar, picked and ready for their use, as they were.
TEST(DemoRestartTest, ItemsTheScriptGaveSurviveRestartAfterRestart)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_TRUE(demogame::finishWorkshop(player));
            ASSERT_TRUE(player.clickElement("arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
            ASSERT_EQ(player.stripItems(), (std::vector<std::string>{"music_box", "crank"}));
        }
        for (const char* start : {"first start", "second start"}) {
            SCOPED_TRACE(start);
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
            EXPECT_EQ(player.stripItems(), (std::vector<std::string>{"music_box", "crank"}));
            for (const char* name : {"music_box", "crank"}) {
                const HoInventoryItem* item = player.content()->findInventoryItem(name);
                ASSERT_NE(item, nullptr);
                EXPECT_TRUE(item->isPicked()) << name;
                EXPECT_EQ(item->getCount(), 1) << name;
                EXPECT_EQ(item->getTotalCount(), 1) << name << ": all of it is in the bar";
                EXPECT_NE(item->picture, nullptr) << name;
            }
            // Through the hall and back: entering a room saves the game.
            ASSERT_TRUE(player.clickElement("arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_TRUE(player.clickElement("door"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        // The crank is still taken from the bar and fitted in the box.
        ASSERT_NO_FATAL_FAILURE(demogame::fitTheCrankFromTheBar(player));
        demogame::expectNoScriptErrors(player);
    }
}

namespace {

// The ways a binary saved game comes to the disk damaged.
enum class DemoSaveDamage { kEmpty, kRandomBytes, kCutInHalf, kByteFlippedAtAThird };

// What has the name ".sav.damaged" before the start.
enum class DemoAsideBefore { kNothing, kFolder, kEarlierFile };

struct DemoDamagedSaveCase {
    const char* name;
    DemoSaveDamage damage;
    const char* damagedFile; // the newer game's file, damaged: ".sav" or ".temp"
    bool withBackup;         // the older game lies beside it as ".bak"
    const char* aside = ".sav.damaged"; // where the damaged file goes; null: it keeps its place
    DemoAsideBefore before = DemoAsideBefore::kNothing;
    const char* backupAside = nullptr; // the backup, cut to a third, goes there
};

void PrintTo(const DemoDamagedSaveCase& test, std::ostream* out) { *out << test.name; }

std::string damagedDemoSave(const std::string& bytes, DemoSaveDamage damage)
{
    switch (damage) {
    case DemoSaveDamage::kEmpty:
        return std::string();
    case DemoSaveDamage::kRandomBytes: {
        std::mt19937 random(7);
        std::string noise(bytes.size(), '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random() & 0xFF);
        return noise;
    }
    case DemoSaveDamage::kCutInHalf:
        return bytes.substr(0, bytes.size() / 2);
    case DemoSaveDamage::kByteFlippedAtAThird: {
        std::string flipped = bytes;
        flipped[flipped.size() / 3] ^= 0xFF;
        return flipped;
    }
    }
    return bytes;
}

// Two binary saved games of the demo's player, played once per process: the
// older one (the backup) has the candle in the bar and the player entering
// the library; the newer one has the player back in the hall. Empty when
// they could not be played.
struct DemoDamagedSaveGames {
    std::string backup;
    std::string newer;
};

DemoDamagedSaveGames playDemoDamagedSaveGames()
{
    RestartedDemo demo(false);
    const std::filesystem::path saved = demo.state.path() / "profile_Player_main.sav";
    DemoDamagedSaveGames games;
    HeadlessPlayer player(demo.gameFolder());
    if (!player.start() || !player.waitUntilIdle() || !player.clickElement("candle") || !player.runFor(600) ||
        !player.waitUntilIdle() || !player.clickElement("door") || !player.waitUntilIdle() ||
        player.currentSceneName() != "library")
        return {};
    HoSaveWriter::shared()->waitUntilIdle();
    games.backup = testsupport::readFile(saved);
    if (!player.clickElement("arrow_back") || !player.waitUntilIdle() || player.currentSceneName() != "hall")
        return {};
    HoSaveWriter::shared()->waitUntilIdle();
    games.newer = testsupport::readFile(saved);
    return games;
}

// The system's save files, except that nothing can be set aside; installed
// for its life when asked to.
class DemoNothingSetAside : public platform::FaultInjectingSaveFiles {
public:
    explicit DemoNothingSetAside(bool install) : m_installed(install)
    {
        if (m_installed)
            platform::setSaveFiles(this);
    }
    ~DemoNothingSetAside() override
    {
        if (m_installed)
            platform::setSaveFiles(nullptr);
    }
    DemoNothingSetAside(const DemoNothingSetAside&) = delete;
    DemoNothingSetAside& operator=(const DemoNothingSetAside&) = delete;
    bool renameNoReplace(const std::string&, const std::string&) override
    {
        setLastError("no rename here", platform::SaveTrouble::kOther);
        return false;
    }

private:
    bool m_installed;
};

class DemoDamagedSaveTest : public testing::TestWithParam<DemoDamagedSaveCase> {
protected:
    static const DemoDamagedSaveGames& games()
    {
        static const DemoDamagedSaveGames played = playDemoDamagedSaveGames();
        return played;
    }
};

} // namespace

// A binary saved game that is damaged gives way to its backup whole: the
// start sets the damaged file aside (to the first name nothing has) and
// plays from the backup, with nothing of the damaged file applied (not the
// hall it names, which comes first in the file, nor the hall's second
// visit); two rooms entered later, the backup's progress is still on the
// disk for the next start. A damaged file that cannot be set aside keeps
// its place untouched, and the backup is read where it lies. Without a
// whole backup the start is a new game, again with nothing of the damaged
// files, each kept under a name of its own.
TEST_P(DemoDamagedSaveTest, TheGameGoesOnFromTheBackupWhole)
{
    const DemoDamagedSaveCase& test = GetParam();
    const DemoDamagedSaveGames& played = games();
    ASSERT_FALSE(played.backup.empty());
    ASSERT_FALSE(played.newer.empty());
    ASSERT_NE(played.backup, played.newer);
    RestartedDemo demo(false);
    const std::string base = (demo.state.path() / "profile_Player_main").string();
    const std::string damaged = damagedDemoSave(played.newer, test.damage);
    const std::string cutBackup = played.backup.substr(0, played.backup.size() / 3);
    testsupport::writeFile(base + test.damagedFile, damaged);
    if (test.withBackup)
        testsupport::writeFile(base + ".bak", test.backupAside != nullptr ? cutBackup : played.backup);
    if (test.before == DemoAsideBefore::kFolder)
        std::filesystem::create_directory(base + ".sav.damaged");
    if (test.before == DemoAsideBefore::kEarlierFile)
        testsupport::writeFile(base + ".sav.damaged", "set aside at an earlier start");
    auto expectKept = [&] {
        EXPECT_EQ(testsupport::readFile(test.aside != nullptr ? base + test.aside : base + ".sav"), damaged)
            << "set aside or kept in place, never deleted";
        if (test.backupAside != nullptr) {
            EXPECT_EQ(testsupport::readFile(base + test.backupAside), cutBackup);
        }
        if (test.before == DemoAsideBefore::kFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(base + ".sav.damaged"));
        }
        if (test.before == DemoAsideBefore::kEarlierFile) {
            EXPECT_EQ(testsupport::readFile(base + ".sav.damaged"), "set aside at an earlier start");
        }
    };
    {
        DemoNothingSetAside nothingSetAside(test.aside == nullptr);
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        expectKept();
        if (!test.withBackup || test.backupAside != nullptr) {
            EXPECT_EQ(player.currentSceneName(), "hall");
            EXPECT_TRUE(player.stripItems().empty()) << "nothing of the damaged game";
            EXPECT_EQ(player.number("#candle_lit", "hall"), 0.0f);
            EXPECT_EQ(player.number("#visits", "hall"), 1.0f);
            ASSERT_TRUE(player.frames(2));
            ASSERT_EQ(player.fixture().messages.messages.size(), 1u) << "the player hears of it";
            EXPECT_EQ(player.fixture().messages.messages[0].caption, "Loading error.");
            demogame::expectNoScriptErrors(player);
            return;
        }
        EXPECT_EQ(player.currentSceneName(), "library") << "the backup's room, not the damaged game's";
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
        EXPECT_EQ(player.number("#candle_lit", "hall"), 2.0f);
        EXPECT_EQ(player.number("#visits", "hall"), 1.0f) << "the damaged game's visit is not applied";
        // Two rooms entered, two saves: the backup's progress goes on.
        for (const char* door : {"arrow_back", "door"}) {
            ASSERT_TRUE(player.clickElement(door));
            ASSERT_TRUE(player.waitUntilIdle());
        }
        ASSERT_EQ(player.currentSceneName(), "library");
        HoSaveWriter::shared()->waitUntilIdle();
        ASSERT_TRUE(player.frames(2));
        // The player heard of the damaged file, and the game saves: nothing
        // more to tell.
        const std::vector<platform::RecordingMessageBox::Message>& told = player.fixture().messages.messages;
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, "Loading error.");
        EXPECT_NE(told[0].text.find("(\"profile_Player_main.sav\": it is damaged)"), std::string::npos)
            << told[0].text;
        demogame::expectNoScriptErrors(player);
    }
    expectKept();
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"}) << "the backup's progress was kept";
    EXPECT_EQ(player.number("#candle_lit", "hall"), 2.0f);
    EXPECT_EQ(player.number("#visits", "hall"), 2.0f);
    releaseDamagedSaveFile(base + ".sav");
}

INSTANTIATE_TEST_SUITE_P(
    , DemoDamagedSaveTest,
    testing::Values(DemoDamagedSaveCase{"EmptySav", DemoSaveDamage::kEmpty, ".sav", true},
                    DemoDamagedSaveCase{"RandomBytesWithAFolderInTheWay", DemoSaveDamage::kRandomBytes, ".sav", true,
                                        ".sav.damaged.2", DemoAsideBefore::kFolder},
                    DemoDamagedSaveCase{"RandomBytesThatCannotBeSetAside", DemoSaveDamage::kRandomBytes, ".sav",
                                        true, nullptr},
                    DemoDamagedSaveCase{"BothCutBesideAnEarlierSetAside", DemoSaveDamage::kCutInHalf, ".sav", true,
                                        ".sav.damaged.2", DemoAsideBefore::kEarlierFile, ".sav.damaged.3"},
                    DemoDamagedSaveCase{"CutInHalf", DemoSaveDamage::kCutInHalf, ".sav", true},
                    DemoDamagedSaveCase{"ByteFlippedAtAThird", DemoSaveDamage::kByteFlippedAtAThird, ".sav", true},
                    DemoDamagedSaveCase{"CutTempWithoutSav", DemoSaveDamage::kCutInHalf, ".temp", true},
                    DemoDamagedSaveCase{"ByteFlippedWithoutBackup", DemoSaveDamage::kByteFlippedAtAThird, ".sav",
                                        false}),
    [](const testing::TestParamInfo<DemoDamagedSaveCase>& info) { return std::string(info.param.name); });

// The workshop's room calls its "iho_finished" again at the first visit
// after every start, as it does not keep that it was finished; a used item
// the script gave keeps no record in the saved game (the XML form leaves it
// out at once, the binary one at the first save after a start). The room
// gives the music box and the crank only once all the same: after the
// crank was fitted and the game was started twice (a room entered in
// between, which saves), a visit to the workshop leaves the bar as it was.
TEST(DemoRestartTest, TheWorkshopGivesItsCrankOnceWhateverTheStarts)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_NO_FATAL_FAILURE(fitTheCrankAndWalkToTheHall(player));
        }
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(player.start()) << player.failure();
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_TRUE(player.clickElement("door"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_EQ(player.stripItems(), std::vector<std::string>{"music_box"});
        ASSERT_TRUE(player.clickElement("workshop_sign"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "iho_workshop");
        ASSERT_TRUE(player.runFor(1000));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.number("#workshop_done", "iho_workshop"), 1.0f);
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"music_box"}) << "the fitted crank stays in its slot";
        const HoInventoryItem* crank = player.content()->findInventoryItem("crank");
        ASSERT_NE(crank, nullptr);
        EXPECT_EQ(crank->getCount(), 0);
        EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
        demogame::expectNoScriptErrors(player);
    }
}

// A saved game in which the crank came back into the bar after it was fitted
// (as the workshop gave it, before it kept that it had: its "iho_finished"
// gave the music box and the crank at every first visit after a start, and
// the crank, used up, had left the saved game) is taken up as it stands:
// nothing in it tells the load that this crank was fitted (its record reads
// picked and not used, as a crank just given does; the box's
// "#crank_fitted" is the box's own), so the bar keeps it, the box keeps its
// fitted crank, a second one goes into no slot, and a save loses nothing.
TEST(DemoRestartTest, ASavedGameWithTheCrankBackInTheBarIsTakenUpAsItStands)
{
    // A lazily loaded game counts the crank from its inventory list: the
    // used crank never leaves its saved game, and no such game is made.
    if (testsupport::demoLazyLoad())
        GTEST_SKIP() << "the crank stays used in a lazily loaded game";
    RestartedDemo demo(false);
    const std::filesystem::path script = demo.gameFolder() / "data/main/scenes/iho_workshop/iho_workshop.script";
    const std::string keptScript = testsupport::readFile(script);
    const std::string guard = "if #workshop_done = 0 {";
    const size_t at = keptScript.find(guard);
    ASSERT_NE(at, std::string::npos);
    std::string givingScript = keptScript;
    givingScript.replace(at, guard.size(), "if #workshop_done >= 0 {");
    testsupport::writeFile(script, givingScript);
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_NO_FATAL_FAILURE(fitTheCrankAndWalkToTheHall(player));
    }
    {
        SCOPED_TRACE("a start: the used crank leaves the saved game at the next save");
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(player.clickElement("door"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
    }
    {
        SCOPED_TRACE("the next start: the workshop gives the crank again");
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_TRUE(player.clickElement("workshop_sign"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(player.runFor(1000));
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_EQ(player.stripItems(), (std::vector<std::string>{"music_box", "crank"}));
        ASSERT_EQ(player.number("#items_picked", "game"), 4.0f) << "the box and the crank were given twice";
    }
    testsupport::writeFile(script, keptScript);
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_EQ(player.stripItems(), (std::vector<std::string>{"music_box", "crank"}));
        const HoInventoryItem* crank = player.content()->findInventoryItem("crank");
        ASSERT_NE(crank, nullptr);
        EXPECT_TRUE(crank->isPicked());
        EXPECT_FALSE(crank->isUsed());
        EXPECT_EQ(crank->getCount(), 1);
        EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
        // The crank carried onto the box's slot fits nothing: the slot's task
        // is done, the click goes to the shade behind and closes the box.
        ASSERT_TRUE(player.clickStripItem("music_box"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "music_box");
        ASSERT_TRUE(player.clickStripItem("crank"));
        ASSERT_TRUE(player.clickElement("crank_slot", "music_box"));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.activeSceneName(), "library");
        EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
        EXPECT_FALSE(crank->isUsed());
        EXPECT_EQ(player.taskState("music_box", "fit_crank"), kTaskSettled);
        // Entering a room saves the game.
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        demogame::expectNoScriptErrors(player);
    }
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.stripItems(), (std::vector<std::string>{"music_box", "crank"}));
    EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
    EXPECT_EQ(player.number("#items_picked", "game"), 4.0f);
    demogame::expectNoScriptErrors(player);
}

namespace {

// Starts the game over the demo's state and waits until it is idle. Frames
// of 40 ms: the logic steps are those of a paced run, with fewer pictures
// drawn.
bool startKeptStepPlayer(HeadlessPlayer& player)
{
    if (!player.start())
        return false;
    player.setFrameMilliseconds(40);
    return player.waitUntilIdle();
}

// Whether the element of that scene is shown; a missing one fails the test.
bool keptStepElementShown(const HeadlessPlayer& player, const char* name, const char* scene)
{
    const ESceneElement* element = player.element(name, scene);
    EXPECT_NE(element, nullptr) << name;
    return element != nullptr && element->visible;
}

// The workshop's tool drawer searched to its end, from the workshop: its
// six tools found, three a page; it gives the tool set and leads back.
void searchKeptStepDrawer(HeadlessPlayer& player)
{
    ASSERT_TRUE(player.clickElement("toolbox"));
    ASSERT_TRUE(player.waitUntilIdle());
    auto* drawer = dynamic_cast<HoSceneHo*>(player.scene("library_ho_toolbox"));
    ASSERT_NE(drawer, nullptr);
    ASSERT_EQ(player.currentSceneName(), "library_ho_toolbox");
    ASSERT_TRUE(player.frames(5));
    for (const char* tool : {"ho_wrench", "ho_hammer", "ho_saw"})
        ASSERT_TRUE(player.clickElement(tool));
    ASSERT_TRUE(player.runUntil(
        [&] { return !drawer->silhouettes.isEmpty() && std::string(drawer->silhouettes[0]->name) == "ho_pliers"; },
        600));
    for (const char* tool : {"ho_pliers", "ho_ruler", "ho_nail"})
        ASSERT_TRUE(player.clickElement(tool));
    ASSERT_TRUE(player.runUntil([&] { return player.currentSceneName() == "iho_workshop"; }, 600));
    ASSERT_TRUE(player.waitUntilIdle());
}

} // namespace

// Each step a player would hate to redo is kept the moment it is done, with
// no room entered after it: one player goes through the demo's steps and
// closes the game right after each, and every start goes on from the step
// just done. The letter read leaves the hall's desk bare, and the guest book
// it opened comes back with the desk's close-up; the book signed; the candle
// on the lamp; the string puzzle solved, closed before its box shut; the
// music box assembled in its close-up, the demo's last step, its lid screw
// then tight.
TEST(DemoRestartTest, EachStepIsKeptTheMomentItIsDone)
{
    RestartedDemo demo(false);
    {
        SCOPED_TRACE("the letter read");
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        ASSERT_TRUE(keptStepElementShown(player, "desk_letter", "hall")) << "the letter lies on the hall's desk";
        ASSERT_TRUE(player.clickElement("desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "guestbook");
        EXPECT_FALSE(keptStepElementShown(player, "desk_letter", "hall")) << "the letter left the hall's desk";
    }
    {
        SCOPED_TRACE("the guest book signed");
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        EXPECT_EQ(player.currentSceneName(), "hall");
        EXPECT_EQ(player.number("#letter_seen", "hall_zz_desk"), 2.0f);
        EXPECT_FALSE(keptStepElementShown(player, "desk_letter", "hall")) << "the letter stays off the hall's desk";
        ASSERT_EQ(player.activeSceneName(), "guestbook") << "the book left open comes back over the desk";
        ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
        ASSERT_TRUE(player.typeText("Ada\r"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.number("#signed", "guestbook"), 1.0f);
    }
    {
        SCOPED_TRACE("the candle on the lamp and the string puzzle solved");
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        EXPECT_EQ(player.number("#signed", "guestbook"), 1.0f);
        EXPECT_EQ(player.activeSceneName(), "hall_zz_desk") << "the desk's close-up, the book closed";
        EXPECT_FALSE(keptStepElementShown(player, "desk_letter", "hall"));
        ASSERT_TRUE(player.click(100.0f, 100.0f));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "hall");
        ASSERT_TRUE(player.clickElement("candle"));
        ASSERT_TRUE(player.runFor(600));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(player.clickElement("door"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_TRUE(player.clickStripItem("candle"));
        ASSERT_TRUE(player.clickElement("lamp"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.number("#lamp_burning", "library"), 1.0f);
        ASSERT_TRUE(player.clickElement("puzzle_box"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "library_zz_untangle");
        ASSERT_NO_FATAL_FAILURE(demogame::dragUntanglePin(player, "untangle_pin_02", 420.0f, 400.0f));
        ASSERT_NO_FATAL_FAILURE(demogame::dragUntanglePin(player, "untangle_pin_03", 313.0f, 285.0f));
        ASSERT_NO_FATAL_FAILURE(demogame::dragUntanglePin(player, "untangle_pin_05", 313.0f, 515.0f));
        ASSERT_EQ(player.number("#box_solved", "library"), 1.0f);
        ASSERT_EQ(player.activeSceneName(), "library_zz_untangle") << "closed before the box shut";
    }
    {
        SCOPED_TRACE("the music box assembled");
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        ASSERT_EQ(player.currentSceneName(), "library");
        EXPECT_EQ(player.number("#lamp_burning", "library"), 1.0f);
        EXPECT_TRUE(player.stripItems().empty()) << "the candle stays used";
        EXPECT_EQ(player.number("#box_solved", "library"), 1.0f);
        EXPECT_EQ(player.number("#untangle_solved", "library_zz_untangle"), 1.0f);
        ASSERT_EQ(player.activeSceneName(), "library") << "the box left open shut at once";
        ASSERT_TRUE(player.clickElement("workshop_sign"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(demogame::playWorkshopRow(player));
        ASSERT_NO_FATAL_FAILURE(searchKeptStepDrawer(player));
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_EQ(player.stripItems(), (std::vector<std::string>{"music_box", "crank", "tools"}));
        ASSERT_NO_FATAL_FAILURE(demogame::fitTheCrankFromTheBar(player));
        ASSERT_TRUE(player.clickStripItem("tools"));
        ASSERT_TRUE(player.clickElement("lid_screw", "music_box"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.number("#music_box_assembled", "music_box"), 1.0f);
        demogame::expectNoScriptErrors(player);
    }
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
    EXPECT_EQ(player.currentSceneName(), "library");
    EXPECT_EQ(player.stripItems(), std::vector<std::string>{"music_box"});
    EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
    EXPECT_EQ(player.number("#lid_tightened", "music_box"), 1.0f);
    EXPECT_EQ(player.number("#music_box_assembled", "music_box"), 1.0f);
    const auto* box = dynamic_cast<const HoPlusInventoryItem*>(player.content()->findInventoryItem("music_box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentState, 1) << "the box plays";
    EXPECT_TRUE(keptStepElementShown(player, "crank_fitted", "music_box"));
    EXPECT_TRUE(keptStepElementShown(player, "lid_tight", "music_box"));
    demogame::expectNoScriptErrors(player);
}

// The XML form keeps a step the moment it is done too: the letter read and
// the game closed with the guest book open, the next start has the letter
// gone from the hall's desk and opens the book again over the desk.
TEST(DemoRestartTest, TheXmlFormKeepsAStepTheMomentItIsDone)
{
    RestartedDemo demo(true);
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        ASSERT_TRUE(player.clickElement("desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "guestbook");
    }
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
    EXPECT_EQ(player.number("#letter_seen", "hall_zz_desk"), 2.0f);
    EXPECT_FALSE(keptStepElementShown(player, "desk_letter", "hall"));
    EXPECT_EQ(player.activeSceneName(), "guestbook");
    demogame::expectNoScriptErrors(player);
}

// The guest book shut unsigned by a click beside its page is not lost with
// the next save: the player leaves the desk for the library (a room change
// saves) and quits; after the start the book lies on the desk, opens at a
// click and can be signed. In both save forms.
TEST(DemoRestartTest, TheGuestBookShutUnsignedIsStillOnTheDeskAfterAStart)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
            ASSERT_TRUE(player.clickElement("desk"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.activeSceneName(), "guestbook");
            ASSERT_TRUE(player.click(100.0f, 100.0f));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.activeSceneName(), "hall_zz_desk") << "shut unsigned";
            ASSERT_TRUE(player.click(100.0f, 100.0f));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.activeSceneName(), "hall");
            ASSERT_TRUE(player.clickElement("door"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), "library");
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        ASSERT_TRUE(player.clickElement("desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "hall_zz_desk") << "the book shut stays shut";
        EXPECT_FALSE(keptStepElementShown(player, "letter", "hall_zz_desk")) << "the letter stays read";
        EXPECT_TRUE(keptStepElementShown(player, "guest_book", "hall_zz_desk")) << "the book lies on the desk";
        ASSERT_TRUE(player.clickElement("guest_book", "hall_zz_desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "guestbook");
        ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
        ASSERT_TRUE(player.typeText("Ada\r"));
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.number("#signed", "guestbook"), 1.0f);
        demogame::expectNoScriptErrors(player);
    }
}

// The shelf is kept the moment the owl answers its riddle, not a second
// later when the search ends: a quit a few frames after the owl's click
// (before the way back to the library starts) and a start go on with the
// shelf done, the brass key given and the library; the twelve objects are
// not to be found again. In both save forms.
TEST(DemoRestartTest, TheShelfIsKeptTheMomentTheOwlIsFound)
{
    static const char* const kShelfObjects[] = {"ho_key",  "ho_star", "ho_coin",  "ho_feather", "ho_cup",  "ho_spoon",
                                                "ho_ring", "ho_bell", "ho_apple", "ho_pear",    "ho_leaf", "ho_shell"};
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        RestartedDemo demo(xml);
        {
            HeadlessPlayer player(demo.gameFolder());
            ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
            ASSERT_TRUE(demogame::openFromLibrary(player, "book"));
            ASSERT_EQ(player.currentSceneName(), "library_ho_shelf");
            ASSERT_TRUE(player.frames(5));
            for (const char* name : kShelfObjects) {
                ASSERT_TRUE(player.clickElement(name, "library_ho_shelf")) << name;
                ASSERT_TRUE(player.runFor(3000));
            }
            ASSERT_EQ(player.number("#riddle_shown", "library_ho_shelf"), 1.0f);
            ASSERT_TRUE(player.clickElement("ho_owl", "library_ho_shelf"));
            // A quit in the step after the click, within the second the owl
            // takes to go: the search is not over yet.
            ASSERT_TRUE(player.frames(1));
            ASSERT_EQ(player.number("#shelf_done", "library_ho_shelf"), 0.0f);
            HoSaveWriter::shared()->waitUntilIdle();
        }
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(startKeptStepPlayer(player)) << player.failure();
        ASSERT_TRUE(player.runUntil([&] { return player.currentSceneName() == "library" && player.isIdle(); }, 600))
            << "in " << player.currentSceneName();
        EXPECT_EQ(player.number("#shelf_done", "library_ho_shelf"), 1.0f);
        EXPECT_EQ(player.number("#objects_found", "library_ho_shelf"), 13.0f);
        EXPECT_EQ(player.stripItems(), std::vector<std::string>{"key"});
        const auto* shelf = dynamic_cast<const HoSceneHo*>(player.scene("library_ho_shelf"));
        ASSERT_NE(shelf, nullptr);
        EXPECT_TRUE(shelf->isRoundFinished()) << "the search is over";
        demogame::expectNoScriptErrors(player);
    }
}

namespace {

// The demo's XML state folder at two saves, played once per process: the
// shelf entered (the candle lit, the library visited), and the library
// entered again from the shelf with the key found, which changes only the
// global file, the shelf's file and the tasks summary. Empty when they could
// not be played.
struct DemoXmlShelfSaves {
    std::map<std::string, std::string> shelfEntered;
    std::map<std::string, std::string> keyFound;
};

const DemoXmlShelfSaves& demoXmlShelfSaves()
{
    static const DemoXmlShelfSaves played = [] {
        RestartedDemo demo(true);
        DemoXmlShelfSaves saves;
        HeadlessPlayer player(demo.gameFolder());
        if (!player.start() || !player.waitUntilIdle() || !player.clickElement("candle") || !player.runFor(600) ||
            !player.waitUntilIdle() || !player.clickElement("door") || !player.waitUntilIdle() ||
            !player.clickElement("book") || !player.waitUntilIdle() ||
            player.currentSceneName() != "library_ho_shelf")
            return saves;
        HoSaveWriter::shared()->waitUntilIdle();
        saves.shelfEntered = savetest::folderFiles(demo.state.path());
        if (!player.clickElement("ho_key") || !player.runFor(1500) || !player.waitUntilIdle() ||
            !player.clickElement("arrow_back") || !player.waitUntilIdle() || player.currentSceneName() != "library")
            return DemoXmlShelfSaves();
        HoSaveWriter::shared()->waitUntilIdle();
        saves.keyFound = savetest::folderFiles(demo.state.path());
        return saves;
    }();
    return played;
}

void placeDemoXmlFiles(const std::filesystem::path& state, const std::map<std::string, std::string>& files)
{
    for (const auto& [name, bytes] : files)
        testsupport::writeFile(state / name, bytes);
}

// The game the key's save holds, whole: the player in the library, the key
// found on the shelf.
void expectDemoKeyFound(const HeadlessPlayer& player)
{
    EXPECT_EQ(player.currentSceneName(), "library");
    EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
    EXPECT_EQ(player.number("#objects_found", "library_ho_shelf"), 1.0f);
    const ESceneElement* key = player.element("ho_key", "library_ho_shelf");
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->visible) << "the shelf of the key's save, not the one before";
}

} // namespace

// The key's save was made (its record written) but the game stopped before
// putting it in place, and now nothing can be renamed over the shelf's file
// (another program holds it). The start puts in place what it can (the
// global file), plays the key's save whole all the same (the shelf's new
// file read from its temporary, never the shelf before the key beside the
// new global file) and tells the player once; a room entered then saves
// nothing and says nothing more. The next start, the block gone, finishes
// the save and plays it.
TEST(DemoRestartTest, ASaveThatCannotBePutInPlacePlaysWholeAndIsToldOnce)
{
    const DemoXmlShelfSaves& saves = demoXmlShelfSaves();
    ASSERT_FALSE(saves.keyFound.empty());
    RestartedDemo demo(true);
    const std::string profile = "profile_Player_main/";
    const std::filesystem::path folder = demo.state.path() / "profile_Player_main";
    placeDemoXmlFiles(demo.state.path(), saves.shelfEntered);
    std::vector<std::string> named;
    for (const auto& [name, bytes] : saves.keyFound) {
        auto before = saves.shelfEntered.find(name);
        if (before != saves.shelfEntered.end() && before->second == bytes)
            continue;
        ASSERT_EQ(name.compare(0, profile.size(), profile), 0) << name;
        testsupport::writeFile(demo.state.path() / (name + ".tmp"), bytes);
        // The global file first: it is put in place before the refusal.
        named.insert(name == profile + "global.sav" ? named.begin() : named.end(), name.substr(profile.size()));
    }
    ASSERT_EQ(named.front(), "global.sav");
    ASSERT_NE(std::find(named.begin(), named.end(), "library_ho_shelf.sav"), named.end());
    std::string record = "save commit 1 " + std::to_string(named.size()) + "\n";
    for (const std::string& name : named)
        record += name + "\n";
    testsupport::writeFile(folder / "save.commit", record + "end\n");
    {
        savetest::RefusingSaveFiles refused((folder / "library_ho_shelf.sav").string());
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_FALSE(std::filesystem::exists(folder / "global.sav.tmp")) << "the global file went in place";
        expectDemoKeyFound(player);
        const std::vector<platform::RecordingMessageBox::Message>& told = player.fixture().messages.messages;
        ASSERT_TRUE(player.frames(2));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, "Saving error.");
        EXPECT_NE(told[0].text.find("(the game may not write there)"), std::string::npos) << told[0].text;
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        HoSaveWriter::shared()->waitUntilIdle();
        ASSERT_TRUE(player.frames(2));
        EXPECT_EQ(told.size(), 1u) << "told once";
        demogame::expectNoScriptErrors(player);
    }
    // A new process: the saves that did not reach the disk are gone with
    // the last one.
    HoSaveWriter::shared()->discard({folder.string()});
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    expectDemoKeyFound(player);
    EXPECT_FALSE(std::filesystem::exists(folder / "save.commit"));
    EXPECT_EQ(testsupport::readFile(folder / "library_ho_shelf.sav"),
              saves.keyFound.at(profile + "library_ho_shelf.sav"));
    EXPECT_TRUE(player.fixture().messages.messages.empty());
}

// The saved game's "global.sav" is damaged and its folder cannot be set
// aside. The start plays a new game; its saves write nothing into the old
// game's folder, and the player hears once why. The next start, which can
// set the folder aside, does; the new game saves into a folder of its own,
// and a later start never brings back a room of the old game that the new
// one has not entered (the key found on the shelf).
TEST(DemoRestartTest, ADamagedXmlGameThatCannotBeSetAsideNeverMixesWithANewOne)
{
    const DemoXmlShelfSaves& saves = demoXmlShelfSaves();
    ASSERT_FALSE(saves.keyFound.empty());
    RestartedDemo demo(true);
    const std::filesystem::path folder = demo.state.path() / "profile_Player_main";
    placeDemoXmlFiles(demo.state.path(), saves.keyFound);
    const std::string global = testsupport::readFile(folder / "global.sav");
    testsupport::writeFile(folder / "global.sav", global.substr(0, global.size() / 2));
    const std::map<std::string, std::string> before = savetest::folderFiles(folder);
    auto expectNewGame = [](HeadlessPlayer& player) {
        EXPECT_TRUE(player.stripItems().empty()) << "nothing of the old game";
        EXPECT_EQ(player.number("#candle_lit", "hall"), 0.0f);
        // Under lazy loading the shelf is read as the player would find it.
        player.loadFamily("library_ho_shelf");
        EXPECT_EQ(player.number("#objects_found", "library_ho_shelf"), 0.0f);
    };
    {
        savetest::RefusingSaveFiles busy(std::string(), folder.string());
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        EXPECT_EQ(player.currentSceneName(), "hall");
        expectNewGame(player);
        const std::vector<platform::RecordingMessageBox::Message>& told = player.fixture().messages.messages;
        // First that the saved game could not be read, then that the new
        // one cannot be saved.
        ASSERT_TRUE(player.frames(2));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, "Loading error.");
        EXPECT_NE(told[0].text.find("(\"profile_Player_main\": its \"global.sav\" is damaged).\n\nIt could not be "
                                    "set aside and stays where it is"),
                  std::string::npos)
            << told[0].text;
        for (const char* door : {"door", "arrow_back"}) {
            ASSERT_TRUE(player.clickElement(door));
            ASSERT_TRUE(player.waitUntilIdle());
            HoSaveWriter::shared()->waitUntilIdle();
            ASSERT_TRUE(player.frames(2));
            ASSERT_EQ(told.size(), 2u) << door;
        }
        EXPECT_EQ(told[1].caption, "Saving error.");
        EXPECT_NE(told[1].text.find("(the damaged saved game \"profile_Player_main\" cannot be set aside, and the "
                                    "game does not write into it)"),
                  std::string::npos)
            << told[1].text;
        EXPECT_EQ(savetest::folderFiles(folder), before) << "the old game's folder as it was";
        demogame::expectNoScriptErrors(player);
    }
    // A new process holds nothing.
    releaseDamagedSaveFile(folder.string());
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        expectNewGame(player);
        ASSERT_TRUE(player.clickElement("door"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        HoSaveWriter::shared()->waitUntilIdle();
        EXPECT_EQ(testsupport::readFile(folder.string() + ".damaged/library_ho_shelf.sav"),
                  before.at("library_ho_shelf.sav"));
    }
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    expectNewGame(player);
    EXPECT_TRUE(player.element("ho_key", "library_ho_shelf")->visible);
}

namespace {

// The state folder of a demo game played in either form: the candle lit (it
// flies into the bar), the library entered and the hall again, so that the
// saved game and its backup both hold the candle.
std::filesystem::path playDemoForUnreadableFiles(bool xml, const testsupport::TempDir& keep)
{
    RestartedDemo demo(xml);
    {
        HeadlessPlayer player(demo.gameFolder());
        if (!player.start() || !player.waitUntilIdle() || !player.clickElement("candle") || !player.runFor(600) ||
            !player.waitUntilIdle() || !player.clickElement("door") || !player.waitUntilIdle() ||
            !player.clickElement("arrow_back") || !player.waitUntilIdle() || player.currentSceneName() != "hall")
            return {};
        HoSaveWriter::shared()->waitUntilIdle();
    }
    const std::filesystem::path state = keep.path() / (xml ? "xml" : "binary");
    std::filesystem::copy(demo.state.path(), state, std::filesystem::copy_options::recursive);
    return state;
}

// A set-aside entry (".damaged" in its name) of the kind planted, anywhere
// under the folder, a link not followed.
bool demoHasSetAside(const std::filesystem::path& folder, const std::string& kind)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().find(".damaged") == std::string::npos)
            continue;
        const fs::file_status status = fs::symlink_status(it->path());
        if (kind == "pipe" && fs::is_fifo(status))
            return true;
        if (kind == "dangling link" && fs::is_symlink(status))
            return true;
        if (kind == "folder" && fs::is_directory(status) &&
            testsupport::readFile(it->path() / "inside.txt") == "the player's own")
            return true;
    }
    return false;
}

} // namespace

// Whatever stands at the name of a file the start reads from the state
// folder and is no plain file (a named pipe nobody writes into, a folder, a
// link leading nowhere) is no saved file: the start never waits on it and
// ends, the thing is set aside under a ".damaged" name (a pipe still a pipe,
// the folder with what is in it), the log names it, and the rest of the
// saved game is played on (the profile list and the global files:
// DemoStateFolderTest).
TEST(DemoRestartTest, NothingAtTheNameOfAFileTheStartReadsHoldsIt)
{
    namespace fs = std::filesystem;
    struct Case {
        bool xml;
        const char* name;       // in the state folder
        const char* removed;    // taken away before, or null
        bool progressPlayedOn;  // the candle in the bar after the start
    };
    const Case cases[] = {
        {false, "profile_Player_main.sav", nullptr, true},
        {false, "profile_Player_main.bak", "profile_Player_main.sav", false},
        {true, "profile_Player_main/hall.sav", nullptr, true},
        {true, "profile_Player_main/tasks_data.sav", nullptr, true},
        {true, "profile_Player_main/save.commit", nullptr, true},
    };
    testsupport::TempDir played;
    const fs::path binaryState = playDemoForUnreadableFiles(false, played);
    const fs::path xmlState = playDemoForUnreadableFiles(true, played);
    ASSERT_FALSE(binaryState.empty());
    ASSERT_FALSE(xmlState.empty());
    for (const Case& c : cases) {
        for (const std::string kind : {"pipe", "folder", "dangling link"}) {
            const std::string label = std::string(c.xml ? "XML " : "binary ") + c.name + ", " + kind;
            SCOPED_TRACE(label);
            RestartedDemo demo(c.xml);
            fs::remove_all(demo.state.path());
            fs::copy(c.xml ? xmlState : binaryState, demo.state.path(), fs::copy_options::recursive);
            const fs::path at = demo.state.path() / c.name;
            fs::remove_all(at);
            if (c.removed != nullptr)
                fs::remove(demo.state.path() / c.removed);
            fs::create_directories(at.parent_path());
            if (kind == "pipe") {
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            } else if (kind == "folder") {
                testsupport::writeFile(at / "inside.txt", "the player's own");
            } else {
                fs::create_symlink(demo.state.path() / "nowhere", at);
            }
            HeadlessPlayer player(demo.gameFolder());
            {
                testsupport::HangWatchdog watchdog("the start of the demo with " + label);
                ASSERT_TRUE(player.start()) << player.failure();
                ASSERT_TRUE(player.waitUntilIdle());
            }
            EXPECT_TRUE(demoHasSetAside(demo.state.path(), kind)) << "set aside under a name of its own";
            EXPECT_FALSE(fs::exists(fs::symlink_status(demo.state.path() / "nowhere"))) << "nothing made through it";
            EXPECT_NE(player.log().find(at.string()), std::string::npos) << "named in the log\n" << player.log();
            EXPECT_EQ(player.stripItems() == std::vector<std::string>{"candle"}, c.progressPlayedOn);
            demogame::expectNoScriptErrors(player);
        }
    }
}
