#include "Saves/HoProfileFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Content/EMiniSceneInfo.h"
#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoSceneStack.h"
#include "Engine/System/KLog.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoStringTable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoScriptObjectSaves.h"
#include "Saves/SaveStopSupport.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveZipFile.h"
#include "Saves/XMLDataStore.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"
#include "Script/ScriptTestSupport.h"
#include "TestSupport.h"

namespace {

using scripttest::intern;
using testsupport::GameFixture;
namespace fs = std::filesystem;

// A content over three scenes ("game" the system scene, "hall" a gameplay
// scene with a door, "hud"), its state folder a scratch folder.
class SavesContent {
public:
    explicit SavesContent(const std::string& folder, const std::string& gameCfg = "")
    {
        HoProfileFiles::setStateFolderOverride(folder);
        fixture.mountPackage({{"game.xml", GameFixture::gameXml("<GameName>Saves</GameName>")},
                              {"data/game.cfg", gameCfg},
                              {"data/content.cfg", "main=data/main\n"}});
        HoGame& game = fixture.makeGame();
        core = std::make_unique<HoEngine>(&game);
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());
        content->setSystemScene(add("game"));
        hall = add("hall");
        hall->isGameplay = true;
        door = new ESceneElement();
        door->initialize(hall, "door");
        hall->addElement(door);
        content->hudScene = add("hud");
        for (auto& scene : scenes)
            scene->setup();
        content->bindBuiltins();
        content->initProfiles();
        content->setCurrentScene(hall);
    }
    ~SavesContent()
    {
        // The shared writer outlives the content: its files reach the disk
        // before the test's folder goes.
        HoSaveWriter::shared()->waitUntilIdle();
        core->setCurrentContent(nullptr);
        content.reset();
        scenes.clear();
        core.reset();
        HoProfileFiles::setStateFolderOverride("");
    }
    HoScene* add(const char* name)
    {
        auto scene = std::make_unique<HoScene>(content.get());
        HoScene* raw = scene.get();
        raw->initialize(intern(name), intern("data/test"));
        raw->scriptContext = new HoScriptContext(content.get(), raw);
        content->addScene(raw->name, raw);
        scenes.push_back(std::move(scene));
        return raw;
    }
    HoProfileFiles& files() { return *static_cast<HoProfileFiles*>(content->saves()); }
    // Waits until the writer thread has put every saved file on the disk.
    void settle() { files().writer().waitUntilIdle(); }
    EValue* system(const char* name) { return content->getSystemScene()->scriptContext->getVariable(intern(name))->value; }
    void selectProfile(int number)
    {
        system("##profile_index")->setNumber(float(number));
        content->repointProfileVariables();
    }
    // The hall's progress counter.
    EValue* progress() { return hall->scriptContext->getVariable(intern("#progress"))->value; }

    GameFixture fixture;
    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    std::vector<std::unique_ptr<HoScene>> scenes;
    HoScene* hall = nullptr;
    ESceneElement* door = nullptr;
};

void nameProfiles(SavesContent& c, int count)
{
    for (int n = 1; n <= count; ++n)
        c.content->profile(n)->setNameText(("player" + std::to_string(n)).c_str());
}

// Keeps the shared writer paused for a scope.
struct PausedSharedWriter {
    PausedSharedWriter()
    {
        HoSaveWriter::shared()->waitUntilIdle();
        HoSaveWriter::shared()->pause();
    }
    ~PausedSharedWriter() { HoSaveWriter::shared()->resume(); }
};

// The hall's script: a task on the door, an action, and the skip flag.
std::string profileFilesTasksText(const std::string& families)
{
    return "<Content>" + families + "</Content>";
}

// Adds a script text to the hall's and runs the start-up stages (every
// init block the hall has, again).
void runHallScript(SavesContent& c, const char* text)
{
    HoScriptContext* hall = c.hall->scriptContext;
    hall->parseScriptText(text, nullptr, "hall", false);
    hall->runPreInit();
    hall->runInit();
}

void runHallTasksScript(SavesContent& c)
{
    runHallScript(c, "task open_door $door {\n on_click {\n }\n}\n"
                     "action peek $door {\n on_click {\n }\n}\n"
                     "init {\n enable @open_door\n set #skip_started 1\n}\n");
}

} // namespace

TEST(HoProfileFilesTest, TenProfilesCreatedSwitchedResetAndDeleted)
{
    testsupport::TempDir state;
    {
        SavesContent c(state.str());
        nameProfiles(c, 10);
        HoScriptVariable* coins = c.content->profileVariable(intern("#&coins"));
        for (int n = 1; n <= 10; ++n) {
            c.selectProfile(n);
            coins->value->setNumber(float(n * 10));
            c.progress()->setNumber(float(n));
            c.hall->changed = true;
            ASSERT_TRUE(c.content->saveProfile(true)) << n;
        }
        c.settle();
        for (int n = 1; n <= 10; ++n)
            EXPECT_TRUE(fs::exists(state / ("profile_player" + std::to_string(n) + "_main.sav"))) << n;
        c.selectProfile(4);
        c.content->saveProfilesList();
    }
    SavesContent c(state.str());
    c.content->loadProfilesList();
    EXPECT_EQ(c.content->currentProfileNumber(), 4);
    HoScriptVariable* coins = c.content->profileVariable(intern("#&coins"));
    EXPECT_TRUE(holdsNumber(coins->value, 40.0f));
    c.selectProfile(7);
    EXPECT_TRUE(holdsNumber(coins->value, 70.0f)) << "switching repoints the bound variable";
    ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(7, "main").c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 7.0f));

    ASSERT_TRUE(c.content->resetProfile(2));
    EXPECT_FALSE(fs::exists(state / "profile_player2_main.sav"));
    EXPECT_TRUE(fs::exists(state / "profile_player3_main.sav"));
    EXPECT_EQ(c.content->profile(2)->nameText(), nullptr);

    ASSERT_TRUE(c.content->deleteProfile(3));
    EXPECT_STREQ(c.content->profile(3)->nameText(), "player4");
    EXPECT_STREQ(c.content->profile(9)->nameText(), "player10");
    EXPECT_EQ(c.content->profile(10)->nameText(), nullptr);
    EXPECT_TRUE(holdsNumber(c.content->profile(3)->getVariable("#&coins")->value, 40.0f));
    EXPECT_TRUE(fs::exists(state / "profile_player4_main.sav")) << "saved games go by name";
}

TEST(HoProfileFilesTest, SavesRotateAndADamagedSaveFallsBackToTheBackup)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 1);
    c.selectProfile(1);
    const std::string path = c.files().savedGamePath(1, "main");
    c.progress()->setNumber(1.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(SaveRotation(path).backup()));
    c.progress()->setNumber(2.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    EXPECT_TRUE(fs::exists(SaveRotation(path).backup()));
    EXPECT_FALSE(fs::exists(SaveRotation(path).temporary()));

    // A chunk damaged in the middle: the load fails rather than ending
    // "normally" with half the state, the file is set aside and the backup
    // (progress 1) takes its place.
    std::string bytes = testsupport::readFile(path);
    bytes[bytes.size() / 2] ^= 0x5A;
    testsupport::writeFile(path, bytes);
    c.progress()->setNumber(0.0f);
    EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(fs::exists(path + ".damaged"));
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 1.0f));

    // A crash between the two renames leaves ".temp" and ".bak": the load
    // takes the newer ".temp".
    c.progress()->setNumber(3.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    fs::rename(path, SaveRotation(path).temporary());
    c.progress()->setNumber(0.0f);
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 3.0f));
    // A save of a format older than the content reads is refused like a
    // damaged one: set aside, and the backup (progress 1) comes back.
    HoBinarySaveArchive old;
    ASSERT_TRUE(old.beginWrite(34));
    const std::vector<uint8_t>& oldBytes = old.bytes();
    testsupport::writeFile(path, std::string(oldBytes.begin(), oldBytes.end()));
    EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 1.0f));
}

// Saving only queues the files: a load before the writer has written them
// reads the queued state, and a reset drops them so that they never reach
// the disk; in both forms.
TEST(HoProfileFilesTest, SavesStillQueuedLoadAndResetsDropThem)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        SCOPED_TRACE(cfg);
        testsupport::TempDir state;
        SavesContent c(state.str(), cfg);
        nameProfiles(c, 2);
        c.selectProfile(1);
        c.progress()->setNumber(1.0f);
        c.hall->changed = true;
        ASSERT_TRUE(c.content->saveProfile(true));
        c.settle();
        c.files().writer().pause();
        c.progress()->setNumber(2.0f);
        c.hall->changed = true;
        ASSERT_TRUE(c.content->saveProfile(true));
        c.content->profile(2)->setNameText("renamed");
        c.content->saveProfilesList();
        c.progress()->setNumber(0.0f);
        c.content->profile(2)->setNameText("player2");
        ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
        EXPECT_TRUE(holdsNumber(c.progress(), 2.0f));
        EXPECT_STREQ(c.content->profile(2)->nameText(), "renamed") << "the queued list was read";

        const std::string path = c.files().savedGamePath(1, "main");
        ASSERT_TRUE(c.content->resetProfile(1));
        c.files().writer().resume();
        c.settle();
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(SaveRotation(path).backup()));
        EXPECT_TRUE(fs::exists(c.files().profileListPath()));
    }
}

// A binary saved game queued while the writer waits holds the state of the
// save's moment: what play changes before the file is written is not in it.
TEST(HoProfileFilesTest, AQueuedBinarySaveKeepsTheStateOfItsMoment)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 1);
    c.selectProfile(1);
    c.progress()->setNumber(3.0f);
    c.door->stateTouched = true;
    c.door->hasForcedPosition = true;
    c.door->forcedX = 40.0f;
    c.files().writer().waitUntilIdle();
    c.files().writer().pause();
    ASSERT_TRUE(c.content->saveProfile(true));
    c.progress()->setNumber(9.0f);
    c.door->forcedX = 80.0f;
    c.door->hasForcedPosition = false;
    c.files().writer().resume();
    c.settle();

    const std::string path = c.files().savedGamePath(1, "main");
    ASSERT_FALSE(c.files().writer().holds(path));
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 3.0f));
    EXPECT_TRUE(c.door->hasForcedPosition);
    EXPECT_FLOAT_EQ(c.door->forcedX, 40.0f);
}

// An unreadable profile list clears every profile. Nothing of the player's
// is deleted: the list and the saved games of its profiles (with their
// backups) are set aside, a game set aside earlier stays beside them, the
// log names each, and a new profile given an old name starts a new game.
TEST(HoProfileFilesTest, UnreadableListSetsItselfAndTheSavedGamesAside)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    c.content->getSystemScene()->scriptContext->parseScriptText(
        "fun on_corrupted_profiles_list {\n add #corrupted 1\n}\n", nullptr, "game", false);
    c.content->getSystemScene()->scriptContext->runPreInit();
    c.content->getSystemScene()->scriptContext->runInit();
    nameProfiles(c, 2);
    c.selectProfile(1);
    c.progress()->setNumber(5.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    const std::string game = c.files().savedGamePath(1, "main");
    ASSERT_TRUE(fs::exists(SaveRotation(game).backup()));
    const std::string gameBytes = testsupport::readFile(game);
    testsupport::writeFile(state / "profile_player2_main.sav", "second");
    testsupport::writeFile(state / "profile_player2_main.sav.damaged", "set aside before");
    const std::string list = c.files().profileListPath();
    std::string bytes = testsupport::readFile(list);
    bytes[17] ^= 0x33;
    testsupport::writeFile(list, bytes);

    logReset();
    c.content->loadProfilesList();
    EXPECT_EQ(c.content->profile(1)->nameText(), nullptr);
    EXPECT_EQ(c.content->currentProfileNumber(), 0);
    EXPECT_TRUE(holdsNumber(c.system("#corrupted"), 1.0f));
    EXPECT_TRUE(fs::exists(list + ".damaged"));
    EXPECT_FALSE(fs::exists(game));
    EXPECT_FALSE(fs::exists(SaveRotation(game).backup()));
    EXPECT_EQ(testsupport::readFile(game + ".damaged"), gameBytes) << "the saved game is kept whole";
    EXPECT_TRUE(fs::exists(SaveRotation(game).backup() + ".damaged"));
    EXPECT_FALSE(fs::exists(state / "profile_player2_main.sav"));
    EXPECT_EQ(testsupport::readFile(state / "profile_player2_main.sav.damaged"), "set aside before");
    EXPECT_EQ(testsupport::readFile(state / "profile_player2_main.sav.damaged.2"), "second");
    EXPECT_NE(logEarlyBuffer().find("set aside as '" + game + ".damaged'"), std::string::npos) << logEarlyBuffer();
    EXPECT_NE(logEarlyBuffer().find("were set aside in '" + state.str() + "'"), std::string::npos);

    // A new player named like the old one starts a new game.
    c.content->profile(1)->setNameText("player1");
    c.selectProfile(1);
    c.progress()->setNumber(0.0f);
    EXPECT_FALSE(c.content->saves()->hasSavedGameOf("player1"));
    ASSERT_TRUE(c.content->loadProfileFile(game.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 0.0f));
}

TEST(HoProfileFilesTest, ProfileNamesNeverLeaveTheStateFolder)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    c.content->profile(1)->setNameText("../../evil/x");
    c.selectProfile(1);
    const std::string path = c.files().savedGamePath(1, "main");
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(state.str()));
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    EXPECT_TRUE(fs::exists(path));
    ASSERT_TRUE(c.content->resetProfile(1));
    EXPECT_TRUE(fs::exists(c.files().profileListPath())) << "reset touches the profile's own files only";
}

TEST(HoProfileFilesTest, XmlModeProgressSurvivesARestart)
{
    testsupport::TempDir state;
    {
        SavesContent c(state.str(), "serialization.xml=1\n");
        ASSERT_TRUE(c.content->usesXmlSerialization());
        nameProfiles(c, 1);
        c.selectProfile(1);
        c.progress()->setNumber(6.0f);
        c.door->stateTouched = true;
        c.door->visible = false;
        c.hall->changed = true;
        ASSERT_TRUE(c.content->saveProfile(true));
    }
    SavesContent c(state.str(), "serialization.xml=1\n");
    c.content->loadProfilesList();
    EXPECT_STREQ(c.content->profile(1)->nameText(), "player1");
    ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 6.0f));
    EXPECT_FALSE(c.door->visible);
}

namespace {

// Who writes a name of the state folder, for the links planted there.
enum class LinkedNameWriter { kBinaryGame, kXmlGame, kDataStore, kOptions, kLog, kWriteTest };

struct LinkedName {
    LinkedNameWriter writer;
    const char* name; // in the folder the writer writes
    // Made afresh at its name (a temporary, the log); the others are put in
    // place by a rename.
    bool created;
};

// The link planted at a name, leading out of the state folder.
enum class PlantedLink { kSymbolic, kHard, kDangling };

// The folder the writer writes the name in.
std::string linkedNameFolder(SavesContent& c, LinkedNameWriter writer)
{
    switch (writer) {
    case LinkedNameWriter::kOptions:
    case LinkedNameWriter::kWriteTest:
        return c.fixture.optionsFile().parent_path().string();
    default:
        return c.files().stateFolder();
    }
}

// Writes as the game does, and checks that what was written is whole.
void writeThroughLinkedName(SavesContent& c, LinkedNameWriter writer)
{
    const std::string folder = linkedNameFolder(c, writer);
    switch (writer) {
    case LinkedNameWriter::kBinaryGame:
    case LinkedNameWriter::kXmlGame: {
        nameProfiles(c, 1);
        c.selectProfile(1);
        // Two saves: the second rotates the first to the backup, or commits
        // over the first folder's files.
        for (float progress : {1.0f, 2.0f}) {
            c.progress()->setNumber(progress);
            c.hall->changed = true;
            ASSERT_TRUE(c.content->saveProfile(true));
            c.content->saveProfilesList();
            c.settle();
        }
        c.content->profile(1)->setNameText(nullptr);
        c.progress()->setNumber(0.0f);
        c.content->loadProfilesList();
        EXPECT_STREQ(c.content->profile(1)->nameText(), "player1");
        ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
        EXPECT_TRUE(holdsNumber(c.progress(), 2.0f));
        break;
    }
    case LinkedNameWriter::kDataStore: {
        XMLDataStore store("chest", folder.c_str());
        store.clear();
        store.setValue("gold", "1|12");
        ASSERT_TRUE(store.save());
        XMLDataStore loaded("chest", folder.c_str());
        ASSERT_TRUE(loaded.load());
        EXPECT_STREQ(loaded.root().child("gold").attribute("data").value(), "1|12");
        break;
    }
    case LinkedNameWriter::kOptions:
        c.fixture.game->saveOptions();
        EXPECT_EQ(testsupport::readFile(c.fixture.optionsFile()).compare(0, 13, "fullscreen=1\r"), 0);
        break;
    case LinkedNameWriter::kLog:
        logMessage("Test: before the log file opens");
        ASSERT_TRUE(logOpenFile((folder + "/log.txt").c_str()));
        logMessage("Test: after the log file opened");
        EXPECT_NE(testsupport::readFile(folder + "/log.txt").find("before the log file opens"), std::string::npos);
        EXPECT_NE(testsupport::readFile(folder + "/log.txt").find("after the log file opened"), std::string::npos);
        break;
    case LinkedNameWriter::kWriteTest:
        EXPECT_TRUE(c.fixture.game->checkStateFolder());
        break;
    }
}

} // namespace

// No file the game writes follows a link: a symbolic link (a dangling one
// too) or a hard link planted at any name the game writes in its state
// folder leaves the file outside with its bytes (nothing made where a
// dangling one leads), the game's file is written whole, and a link found
// where a file is made afresh is logged as removed.
TEST(HoProfileFilesTest, NoFileTheGameWritesFollowsALink)
{
    const LinkedName names[] = {
        {LinkedNameWriter::kBinaryGame, "profile_player1_main.temp.tmp", true},
        {LinkedNameWriter::kBinaryGame, "profile_player1_main.temp", false},
        {LinkedNameWriter::kBinaryGame, "profile_player1_main.sav", false},
        {LinkedNameWriter::kBinaryGame, "profile_player1_main.bak", false},
        {LinkedNameWriter::kBinaryGame, "profiles.sav.tmp", true},
        {LinkedNameWriter::kBinaryGame, "profiles.sav", false},
        {LinkedNameWriter::kXmlGame, "profile_player1_main/global.sav.tmp", true},
        {LinkedNameWriter::kXmlGame, "profile_player1_main/global.sav", false},
        {LinkedNameWriter::kXmlGame, "profile_player1_main/hall.sav.tmp", true},
        {LinkedNameWriter::kXmlGame, "profile_player1_main/hall.sav", false},
        {LinkedNameWriter::kXmlGame, "profile_player1_main/save.commit.tmp", true},
        {LinkedNameWriter::kXmlGame, "profile_player1_main/save.commit", false},
        {LinkedNameWriter::kXmlGame, "profiles/global.sav.tmp", true},
        {LinkedNameWriter::kXmlGame, "profiles/global.sav", false},
        {LinkedNameWriter::kDataStore, "chest_store.xml.tmp", true},
        {LinkedNameWriter::kDataStore, "chest_store.xml", false},
        {LinkedNameWriter::kOptions, "options.cfg.temp", true},
        {LinkedNameWriter::kOptions, "options.cfg", false},
        {LinkedNameWriter::kLog, "log.txt", true},
        {LinkedNameWriter::kWriteTest, "write-test.temp", true},
    };
    const std::string outsideBytes = "the player's own file, outside the state folder\n";
    // Each writer with a link at each of its names at once, each leading to
    // a file of its own outside.
    for (LinkedNameWriter writer : {LinkedNameWriter::kBinaryGame, LinkedNameWriter::kXmlGame,
                                    LinkedNameWriter::kDataStore, LinkedNameWriter::kOptions, LinkedNameWriter::kLog,
                                    LinkedNameWriter::kWriteTest})
        for (PlantedLink link : {PlantedLink::kSymbolic, PlantedLink::kHard, PlantedLink::kDangling}) {
            SCOPED_TRACE("writer " + std::to_string(static_cast<int>(writer)) + ", link " +
                         std::to_string(static_cast<int>(link)));
            testsupport::TempDir state;
            testsupport::TempDir outside;
            {
                SavesContent c(state.str(), writer == LinkedNameWriter::kXmlGame ? "serialization.xml=1\n" : "");
                const fs::path folder = linkedNameFolder(c, writer);
                for (size_t i = 0; i < std::size(names); ++i) {
                    if (names[i].writer != writer)
                        continue;
                    const fs::path at = folder / names[i].name;
                    const fs::path victim = outside / ("victim" + std::to_string(i));
                    testsupport::writeFile(victim, outsideBytes);
                    fs::create_directories(at.parent_path());
                    if (link == PlantedLink::kHard)
                        fs::create_hard_link(victim, at);
                    else
                        fs::create_symlink(link == PlantedLink::kSymbolic ? victim : outside / "nowhere", at);
                }
                writeThroughLinkedName(c, writer);
                const std::string log =
                    logEarlyBuffer() +
                    (writer == LinkedNameWriter::kLog ? testsupport::readFile(folder / "log.txt") : std::string());
                for (size_t i = 0; i < std::size(names); ++i) {
                    if (names[i].writer != writer)
                        continue;
                    SCOPED_TRACE(names[i].name);
                    const fs::path at = folder / names[i].name;
                    EXPECT_EQ(testsupport::readFile(outside / ("victim" + std::to_string(i))), outsideBytes);
                    if (!names[i].created)
                        continue;
                    // Or, in an XML game's folder, the clean-up of a save cut
                    // short removed it as one of its temporaries.
                    const std::string clearedIn = "a save in '" + at.parent_path().string() +
                                                  "' that was cut short before it was made are removed";
                    EXPECT_TRUE(log.find("'" + at.string() + "' is a") != std::string::npos ||
                                log.find(clearedIn) != std::string::npos)
                        << log;
                    // A name made afresh holds the game's own file, or nothing.
                    EXPECT_TRUE(!fs::exists(fs::symlink_status(at)) ||
                                (fs::is_regular_file(fs::symlink_status(at)) && fs::hard_link_count(at) == 1));
                }
                EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "nowhere")));
            }
            logOpenFile(nullptr);
            logReset();
        }
}

namespace {

// A name a save makes or renames its new file to before the file is in
// place: a temporary of the game's.
struct ProfileFilesTemporaryName {
    bool xml;
    const char* name; // in the state folder
};

const ProfileFilesTemporaryName kProfileFilesTemporaryNames[] = {
    {false, "profile_player1_main.temp.tmp"},
    {false, "profile_player1_main.temp"},
    {false, "profiles.sav.tmp"},
    {true, "profile_player1_main/save.commit.tmp"},
    {true, "profile_player1_main/global.sav.tmp"},
    {true, "profile_player1_main/hall.sav.tmp"},
    {true, "profiles/global.sav.tmp"},
};

// One start of the game: the saved game taken up (its progress answered,
// -1 when there was none), the hall's progress set (unless below 0) and the
// game and the profile list saved, everything on the disk when it returns;
// the start's log lines in *log.
float profileFilesStartAndSave(const std::string& state, bool xml, float progress, std::string* log = nullptr)
{
    SavesContent c(state, xml ? "serialization.xml=1\n" : "");
    c.content->loadProfilesList();
    float found = -1.0f;
    if (c.content->profile(1)->nameText() != nullptr) {
        c.selectProfile(1);
        EXPECT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
        found = c.progress()->isNumber() ? c.progress()->payload.number : -1.0f;
    } else {
        nameProfiles(c, 1);
        c.selectProfile(1);
    }
    if (progress >= 0.0f) {
        c.progress()->setNumber(progress);
        c.hall->changed = true;
        c.content->saveProfile(true);
        c.content->saveProfilesList();
        c.settle();
    }
    if (log != nullptr)
        *log = logEarlyBuffer();
    return found;
}

// Every write of a file fails as a disk that answers an error.
class ProfileFilesFailingWrites : public platform::FaultInjectingSaveFiles {
public:
    bool write(File*, const void*, std::size_t) override
    {
        setLastError("Input/output error");
        return false;
    }
};

} // namespace

// A folder standing at a temporary's name (what a player's tool or a
// crashed copy could leave) made every save there fail for good, without a
// word: two starts in a row both began at the old save. It is set aside,
// kept whole beside the save, and the save lands; the log names it, and
// since nothing was lost the player is not troubled.
TEST(HoProfileFilesTest, AFolderAtATemporarysNameIsSetAsideAndTheNextStartBeginsAtTheNewSave)
{
    for (const ProfileFilesTemporaryName& at : kProfileFilesTemporaryNames) {
        SCOPED_TRACE(at.name);
        testsupport::TempDir state;
        ASSERT_EQ(profileFilesStartAndSave(state.str(), at.xml, 1.0f), -1.0f) << "a new game";
        const fs::path folder = state / at.name;
        testsupport::writeFile(folder / "inside.txt", "the player's own");
        resetSaveTrouble();
        std::string log;
        EXPECT_EQ(profileFilesStartAndSave(state.str(), at.xml, 2.0f, &log), 1.0f)
            << "the first start takes up the old save";
        EXPECT_EQ(profileFilesStartAndSave(state.str(), at.xml, -1.0f), 2.0f) << "the next begins at the new save";
        EXPECT_EQ(testsupport::readFile(folder.string() + ".damaged/inside.txt"), "the player's own");
        EXPECT_FALSE(fs::is_directory(fs::symlink_status(folder)));
        EXPECT_NE(log.find("Save: '" + folder.string() + "' is a folder"), std::string::npos) << log;
        EXPECT_FALSE(takeSaveTroubleToTell().has_value()) << "nothing lost, nothing to tell";
        logReset();
    }
}

// A save that fails, for whatever reason, is told to the player once,
// naming what was in the way or the file that failed and why: a folder at a
// temporary's name that cannot be set aside, the disk answering an error
// while a file is written.
TEST(HoProfileFilesTest, ASaveThatFailsForAnyReasonIsToldOnceNamingTheFile)
{
    for (const ProfileFilesTemporaryName& at : kProfileFilesTemporaryNames) {
        SCOPED_TRACE(at.name);
        testsupport::TempDir state;
        ASSERT_EQ(profileFilesStartAndSave(state.str(), at.xml, 1.0f), -1.0f);
        const fs::path folder = state / at.name;
        testsupport::writeFile(folder / "inside.txt", "the player's own");
        resetSaveTrouble();
        {
            savetest::RefusingSaveFiles unmovable(std::string(), folder.string());
            profileFilesStartAndSave(state.str(), at.xml, 2.0f);
        }
        std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(saveTroubleReason(*notice, state.str()),
                  std::string("\"") + at.name + "\" is a folder, not a saved file");
        EXPECT_EQ(testsupport::readFile(folder / "inside.txt"), "the player's own");
        EXPECT_FALSE(takeSaveTroubleToTell().has_value()) << "told once";
        logReset();
    }
    // The disk answers an error to every write: the first file the writer
    // tried is named. The game's save and the profile list are queued one
    // after the other, so which one the writer meets first depends on when
    // its thread wakes: either is a right answer, a file of another save
    // or none is not.
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        testsupport::TempDir state;
        ASSERT_EQ(profileFilesStartAndSave(state.str(), xml, 1.0f), -1.0f);
        resetSaveTrouble();
        {
            ProfileFilesFailingWrites failing;
            platform::setSaveFiles(&failing);
            profileFilesStartAndSave(state.str(), xml, 2.0f);
            platform::setSaveFiles(nullptr);
        }
        std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_TRUE(notice.has_value());
        const std::string reason = saveTroubleReason(*notice, state.str());
        const std::string tail = ".tmp\" cannot be written: Input/output error";
        ASSERT_GT(reason.size(), tail.size() + 1) << reason;
        EXPECT_EQ(reason.substr(reason.size() - tail.size()), tail) << reason;
        const std::string named = reason.substr(1, reason.size() - tail.size() - 1);
        const std::set<std::string> written =
            xml ? std::set<std::string>{"profiles/global.sav", "profile_player1_main/tasks_data.sav"}
                : std::set<std::string>{"profiles.sav", "profile_player1_main.temp"};
        EXPECT_TRUE(written.count(named) == 1) << reason;
        // A new process: the XML saves the writer kept to go with the next
        // are gone with it.
        HoSaveWriter::shared()->discard({state.str()});
        EXPECT_EQ(profileFilesStartAndSave(state.str(), xml, -1.0f), 1.0f) << "the save before is whole";
        logReset();
    }
}

namespace {

// The hall's group "keepsakes" holds the door; the attic, another room, has
// a lamp and the HUD a bag.
struct KeepsakesContent {
    explicit KeepsakesContent(const std::string& folder) : c(folder, "serialization.xml=1\n")
    {
        nameProfiles(c, 1);
        c.selectProfile(1);
        attic = c.add("attic");
        lamp = addElement(attic, "lamp");
        bag = addElement(c.content->hudScene, "bag");
        keepsakes = new ESceneGroup();
        keepsakes->initialize(c.hall, "keepsakes");
        keepsakes->members.append(c.door);
        c.hall->addGroup(keepsakes);
    }
    static ESceneElement* addElement(HoScene* scene, const char* name)
    {
        auto* element = new ESceneElement();
        element->initialize(scene, name);
        return scene->addElement(element);
    }
    std::vector<ESceneElement*> members() const
    {
        return std::vector<ESceneElement*>(keepsakes->members.begin(), keepsakes->members.end());
    }
    // The attic unloaded: the lamp leaves the group, which is drawn and
    // commanded with the door and the bag.
    void unloadTheAtticAndUseTheKeepsakes()
    {
        attic->unload();
        EXPECT_EQ(members(), (std::vector<ESceneElement*>{c.door, bag}));
        c.hall->draw(1.0f, keepsakes, false);
        runHallScript(c, "init {\n hide $$keepsakes\n}\n");
        EXPECT_FALSE(c.door->visible);
        EXPECT_FALSE(bag->visible);
    }

    SavesContent c;
    HoScene* attic = nullptr;
    ESceneElement* lamp = nullptr;
    ESceneElement* bag = nullptr;
    ESceneGroup* keepsakes = nullptr;
};

} // namespace

// "group_add" puts the attic's lamp and the HUD's bag in a group of the hall:
// an XML save and a start bring both back in the group. In both runs the
// attic then unloads and the group goes on without the lamp.
TEST(HoProfileFilesTest, XmlGroupsKeepMembersOfOtherScenesAcrossARestart)
{
    testsupport::TempDir state;
    {
        KeepsakesContent game(state.str());
        HoScriptContext* hall = game.c.hall->scriptContext;
        hall->getVariable(intern("#lamp"))->value->setObject(game.lamp, vtElement);
        hall->getVariable(intern("#bag"))->value->setObject(game.bag, vtElement);
        // The variables let the elements go: a later script runs this block
        // again.
        runHallScript(game.c, "init {\n group_add #lamp $$keepsakes\n group_add #bag $$keepsakes\n"
                              " set #lamp 0\n set #bag 0\n}\n");
        ASSERT_EQ(game.members(), (std::vector<ESceneElement*>{game.c.door, game.lamp, game.bag}));
        game.c.hall->changed = true;
        ASSERT_TRUE(game.c.content->saveProfile(true));
        game.unloadTheAtticAndUseTheKeepsakes();
    }
    KeepsakesContent game(state.str());
    game.c.content->loadProfilesList();
    ASSERT_TRUE(game.c.content->loadProfileFile(game.c.files().savedGamePath(1, "main").c_str()));
    EXPECT_EQ(game.members(), (std::vector<ESceneElement*>{game.c.door, game.lamp, game.bag}));
    EXPECT_TRUE(game.keepsakes->changed);
    game.unloadTheAtticAndUseTheKeepsakes();
}

// A child saves the progress counter again and again and is killed at a
// random moment; each time the save left behind loads whole and holds the
// last or the previous counter.
TEST(HoProfileFilesTest, KilledWhileSavingTheLastOrPreviousSaveLoads)
{
    testsupport::TempDir state;
    const std::string path = state.str() + "/game.sav";
    std::mt19937 random(28);
    auto bytesOf = [](int32_t counter) {
        HoBinarySaveArchive archive;
        archive.beginWrite();
        archive.transferInt(&counter);
        // A body of some size, so that a kill may fall inside a write.
        for (int32_t i = 0; i < 2000; ++i)
            archive.transferInt(&counter);
        return archive.bytes();
    };
    auto counterIn = [&](int32_t& counter) {
        // Killed before the first save was whole: no save yet.
        if (recoverRotatedSave(path) == SaveRecovery::kNothing) {
            counter = 0;
            return true;
        }
        HoBinarySaveArchive archive;
        if (!archive.openForRead(path) || !archive.transferInt(&counter))
            return false;
        for (int32_t i = 0; i < 2000; ++i) {
            int32_t copy = 0;
            if (!archive.transferInt(&copy) || copy != counter)
                return false;
        }
        return archive.remaining() == 0;
    };
    int32_t last = 0;
    // 1,000 rounds; under the address sanitizer each fork of the test program
    // costs about 0.1 s, so a sanitized build runs 100 (HO_CRASH_ROUNDS asks
    // for any count).
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kDefaultRounds = 100;
#else
    constexpr int kDefaultRounds = 1000;
#endif
    const char* asked = std::getenv("HO_CRASH_ROUNDS");
    const int kRounds = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : kDefaultRounds;
    for (int round = 0; round < kRounds; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            for (int32_t counter = last + 1;; ++counter) {
                writeRotatedSave(path, bytesOf(counter));
                // Reports each finished save.
                if (write(pipeEnds[1], &counter, sizeof counter) != sizeof counter)
                    _exit(1);
            }
        }
        close(pipeEnds[1]);
        usleep(static_cast<useconds_t>(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        int32_t reported = last;
        int32_t value = 0;
        while (read(pipeEnds[0], &value, sizeof value) == sizeof value)
            reported = value;
        close(pipeEnds[0]);
        int32_t loaded = -1;
        ASSERT_TRUE(counterIn(loaded)) << "round " << round;
        // The save reported last, or one more that finished unreported.
        EXPECT_TRUE(loaded == reported || loaded == reported + 1) << "round " << round << ": " << loaded;
        last = loaded;
    }
}

TEST(HoProfileFilesTest, ScriptsReachProfilesThroughTheNativeFunctions)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 5);
    c.selectProfile(1);
    HoScriptContext* system = c.content->getSystemScene()->scriptContext;
    system->parseScriptText("fun pick {\n call select_profile 2\n set #&stars 9\n"
                            " call check_profile_name PLAYER3\n}\n"
                            "fun unknown {\n call check_profile_name nobody\n}\n"
                            "fun drop {\n call delete_profile 3\n}\n"
                            "fun drop_current {\n call delete_profile\n}\n",
                            nullptr, "game", false);
    system->runPreInit();
    system->runInit();
    auto run = [&](const char* name) { system->getFunction(intern(name))->call(true); };

    run("pick");
    EXPECT_EQ(c.content->currentProfileNumber(), 2);
    EXPECT_TRUE(holdsNumber(c.content->profile(2)->getVariable("#&stars")->value, 9.0f));
    EXPECT_EQ(c.content->profile(1)->variables().findByName(intern("#&stars"))->value->type, vtNone);
    EXPECT_TRUE(holdsNumber(c.system("##duplicated_profile"), 1.0f)) << "names compare without case";
    run("unknown");
    EXPECT_TRUE(holdsNumber(c.system("##duplicated_profile"), 0.0f));

    run("drop");
    EXPECT_STREQ(c.content->profile(3)->nameText(), "player4");
    EXPECT_STREQ(c.content->profile(2)->nameText(), "player2") << "the argument, not the index, chose";
    run("drop_current");
    EXPECT_STREQ(c.content->profile(2)->nameText(), "player4");
}

// A content that goes away with its files still queued neither waits for
// them nor loses them: the next content loads them from the queue, and they
// reach the disk afterwards; in both forms.
TEST(HoProfileFilesTest, AContentGoneWithFilesQueuedLeavesThemToTheNextContent)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        const std::string cfg = xml ? "serialization.xml=1\n" : "";
        testsupport::TempDir state;
        std::string path;
        {
            PausedSharedWriter paused;
            {
                SavesContent c(state.str(), cfg);
                nameProfiles(c, 1);
                c.selectProfile(1);
                c.progress()->setNumber(5.0f);
                c.hall->changed = true;
                ASSERT_TRUE(c.content->saveProfile(true));
                path = c.files().savedGamePath(1, "main");
                // Destroying the content must not wait for the paused writer.
            }
            const std::string onDisk = xml ? path + "/global.sav" : path;
            EXPECT_FALSE(fs::exists(onDisk)) << "still queued";
            SavesContent next(state.str(), cfg);
            next.content->loadProfilesList();
            EXPECT_STREQ(next.content->profile(1)->nameText(), "player1") << "the queued list was read";
            ASSERT_TRUE(next.content->loadProfileFile(path.c_str()));
            EXPECT_TRUE(holdsNumber(next.progress(), 5.0f)) << "the queued save was read";
        }
        HoSaveWriter::shared()->waitUntilIdle();
        EXPECT_TRUE(fs::exists(xml ? path + "/global.sav" : path));
        EXPECT_TRUE(fs::exists(state / (xml ? "profiles/global.sav" : "profiles.sav")));
    }
}

// An XML save records each changed gameplay scene's tasks in the saved
// game's "tasks_data.sav"; a start reads it back into the scene's task
// records (from the queue while it waits there) and links the tasks to
// them. A damaged file is set aside and leaves the records empty.
TEST(HoProfileFilesTest, TasksDataIsSavedRestoredAndSetAsideWhenDamaged)
{
    testsupport::TempDir state;
    const std::string cfg = "serialization.xml=1\n";
    const std::string path = state.str() + "/profile_player1_main/tasks_data.sav";
    {
        SavesContent c(state.str(), cfg);
        runHallTasksScript(c);
        nameProfiles(c, 1);
        c.selectProfile(1);
        c.door->visible = false; // hidden and not pro-active: never hinted
        c.hall->changed = true;
        ASSERT_TRUE(c.content->saveProfile(true));
        EXPECT_EQ(c.files().tasksDataPath("player1"), path);
        EXPECT_TRUE(c.hall->skipStarted);
    }
    std::string text;
    ASSERT_TRUE(readSaveZip(path, text));
    EXPECT_NE(text.find("<Scene RootSceneName=\"hall\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<hall SkipStarted=\"1\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<Task Name=\"open_door\" States=\"2\" ElementsNoHintable=\"1\" TaskType=\"1\""),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("peek"), std::string::npos) << "actions are not summarised";

    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "from the queue" : "from the disk");
        std::unique_ptr<PausedSharedWriter> paused;
        if (queued) {
            paused = std::make_unique<PausedSharedWriter>();
            HoSaveWriter::shared()->enqueue(path, profileFilesTasksText("<Scene RootSceneName=\"hall\"><hall>"
                                                                "<Task Name=\"open_door\" States=\"4\"/>"
                                                                "</hall></Scene>"),
                                            nullptr);
        }
        SavesContent c(state.str(), cfg);
        runHallTasksScript(c);
        ASSERT_TRUE(c.content->readTasksData("player1"));
        c.files().restoreSceneTasks();
        ETaskInfo* info = c.hall->findTaskInfo(intern("open_door"));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->stateText, queued ? "4" : "2");
        EXPECT_EQ(info->noHintText, queued ? "0" : "1");
        EXPECT_EQ(c.hall->skipStarted, !queued);
        EXPECT_EQ(c.hall->scriptContext->getTask(intern("open_door"))->taskInfo, info) << "the task is linked";
    }

    HoSaveWriter::shared()->waitUntilIdle();
    testsupport::writeFile(path, "PK\x03\x04 not a whole archive");
    SavesContent c(state.str(), cfg);
    EXPECT_FALSE(c.content->readTasksData("player1")) << "no default tasks data either";
    EXPECT_TRUE(fs::exists(path + ".damaged"));
    EXPECT_TRUE(c.content->tasksData().document_element().first_child().empty());
    c.files().restoreSceneTasks();
    EXPECT_EQ(c.hall->findTaskInfo(intern("open_door")), nullptr);
}

namespace {

HoSound* profileFilesTheme(SavesContent& c)
{
    return getSound(c.core->getResourceManager(), "data/music/theme", false);
}

// A zoom zone of the hall, set up, for the mini-scene stacks.
HoScene* profileFilesZone(SavesContent& c, const char* name, bool zoomZone)
{
    HoScene* zone = c.add(name);
    zone->isZoomZone = zoomZone;
    zone->parent = c.hall;
    zone->setup();
    return zone;
}

} // namespace

// The HUD message's timing and the playing music come back with a saved
// game in both forms; the music is asked for only when another one plays
// and the restored scene is not a cutscene.
TEST(HoProfileFilesTest, HudMessageAndMusicComeBackInBothForms)
{
    struct Case {
        const char* name;
        bool cutscene;
        bool samePlaying;
        bool request;
    } cases[] = {
        {"another music plays", false, false, true},
        {"the scene is a cutscene", true, false, false},
        {"the same music plays", false, true, false},
    };
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        testsupport::TempDir state;
        int32_t savedElapsed = 0;
        {
            SavesContent c(state.str(), cfg);
            nameProfiles(c, 1);
            c.selectProfile(1);
            c.content->music = profileFilesTheme(c);
            c.content->musicVolume = 0.625f;
            c.content->showHudMessage(nullptr, 300, false);
            for (int tick = 0; tick < 120; ++tick)
                c.content->updateHudMessage();
            savedElapsed = c.content->hudMessage().elapsed();
            ASSERT_TRUE(c.content->hudMessage().active());
            c.hall->changed = true;
            ASSERT_TRUE(c.content->saveProfile(true));
            c.content->music = nullptr;
        }
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(cfg) + test.name);
            SavesContent c(state.str(), cfg);
            c.content->loadProfilesList();
            c.hall->isCutscene = test.cutscene;
            HoSound* theme = profileFilesTheme(c);
            if (test.samePlaying)
                c.content->music = theme;
            ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
            EXPECT_EQ(c.content->sceneStack().getPendingScene(), c.hall);
            EXPECT_TRUE(c.content->hudMessage().active());
            EXPECT_EQ(c.content->hudMessage().duration(), 300);
            EXPECT_EQ(c.content->hudMessage().elapsed(), savedElapsed);
            EXPECT_EQ(c.content->isMusicChangeRequested(), test.request);
            EXPECT_EQ(c.content->requestedMusic(), test.request ? theme : nullptr);
            EXPECT_FLOAT_EQ(c.content->musicVolume, test.samePlaying ? 0.625f : 0.0f);
            EXPECT_EQ(theme->referenceCount(), 0) << "the request holds no reference";
            c.content->music = nullptr;
        }
    }
}

// Each stack saves its first open zoom zone that is not closing, after an
// empty info element for every record passed over; none while a scene change
// is pending. A restored game reopens the zone with its portal once the
// player is back in its scene.
TEST(HoProfileFilesTest, OpenZoomZonesAreSavedAfterEmptyInfosAndReopened)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        SCOPED_TRACE(cfg);
        const bool xml = cfg[0] != '\0';
        testsupport::TempDir state;
        {
            SavesContent c(state.str(), cfg);
            nameProfiles(c, 1);
            c.selectProfile(1);
            c.content->sceneStack().openMiniScene(profileFilesZone(c, "map", false), nullptr, false);
            c.content->sceneStack().openMiniScene(profileFilesZone(c, "safe", true), c.door, false);
            c.content->sceneStack().openMiniScene(profileFilesZone(c, "drawer", true), nullptr, false);
            ASSERT_EQ(c.content->sceneStack().lowerStack().count(), 3);
            ASSERT_TRUE(c.content->saveProfile(true));
            c.settle();
            if (xml) {
                std::string text;
                ASSERT_TRUE(readSaveZip(c.files().savedGamePath(1, "main") + "/global.sav", text));
                EXPECT_NE(text.find("<MINI_SCENE_BOTTOM>\n\t\t<MiniSceneBottomInfo />\n\t\t<MiniSceneBottomInfo>\n"
                                    "\t\t\t<MiniSceneName value=\"safe\" />\n"
                                    "\t\t\t<MiniScenePortal value=\"door\" />\n"
                                    "\t\t</MiniSceneBottomInfo>\n\t</MINI_SCENE_BOTTOM>"),
                          std::string::npos)
                    << text;
                EXPECT_NE(text.find("<MINI_SCENE_TOP />"), std::string::npos) << text;

                // While a scene change is pending every record is passed over.
                c.content->sceneStack().setPendingScene(c.hall);
                ASSERT_TRUE(c.content->saveProfile(true));
                c.content->sceneStack().setPendingScene(nullptr);
                c.settle();
                ASSERT_TRUE(readSaveZip(c.files().savedGamePath(1, "main") + "/global.sav", text));
                EXPECT_NE(text.find("<MINI_SCENE_BOTTOM>\n\t\t<MiniSceneBottomInfo />\n\t\t<MiniSceneBottomInfo />\n"
                                    "\t\t<MiniSceneBottomInfo />\n\t</MINI_SCENE_BOTTOM>"),
                          std::string::npos)
                    << text;
                ASSERT_TRUE(c.content->saveProfile(true));
            }
        }
        SavesContent c(state.str(), cfg);
        HoScene* safe = profileFilesZone(c, "safe", true);
        c.content->loadProfilesList();
        ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
        EXPECT_EQ(c.content->sceneStack().getZoomZoneToReopen(), safe);
    }
}

// A binary saved game with a record of an unknown kind fails to load and
// says why, although nothing follows the tag.
TEST(HoProfileFilesTest, AnUnknownRecordKindFailsTheBinaryLoad)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    HoHostSaveLinks links(*c.content);
    HoBinarySaveArchive archive(&links);
    ASSERT_TRUE(archive.beginWrite());
    ASSERT_TRUE(c.files().transferContentBinary(archive));
    uint8_t tag = 'Z';
    ASSERT_TRUE(archive.transferByte(&tag));
    const std::string path = state.str() + "/unknown.sav";
    testsupport::writeFile(path, std::string(archive.bytes().begin(), archive.bytes().end()));
    logReset();
    EXPECT_FALSE(c.files().loadBinaryFile(path));
    EXPECT_NE(logEarlyBuffer().find("Unknown serialization type"), std::string::npos);
}

namespace {

// Queues a timer in the scene's script that sets "#progress" to 9.
void profileFilesQueueTimer(HoScene* scene)
{
    HoScriptContext* script = scene->scriptContext;
    script->parseScriptText("fun later {\n after 5 {\n  set #progress 9\n }\n}\n", nullptr, scene->name, false);
    script->runPreInit();
    script->runInit();
    script->getFunction(intern("later"))->call(false);
    ASSERT_EQ(script->timedClosures().count(), 1);
}

} // namespace

// A save that is not forced waits for an idle content; what waits to run in
// the scenes is run first in the binary form (the file keeps no
// continuation), so there it never holds a save back.
TEST(HoProfileFilesTest, SavesWaitForAnIdleContentAndSettleItFirst)
{
    struct Case {
        const char* name;
        void (*arrange)(SavesContent& c);
        bool savesBinary;
        bool savesXml;
    } cases[] = {
        {"idle", [](SavesContent&) {}, true, true},
        {"a mini scene opening",
         [](SavesContent& c) { c.content->sceneStack().openMiniScene(profileFilesZone(c, "safe", true), nullptr, false); },
         false, false},
        {"a task of the scene running",
         [](SavesContent& c) {
             runHallTasksScript(c);
             c.hall->scriptContext->getTask(intern("open_door"))->state = 4;
         },
         false, false},
        {"saving disabled", [](SavesContent& c) { c.system("##save_disabled")->setNumber(1.0f); }, false, false},
        {"a timer waits in the scene", [](SavesContent& c) { profileFilesQueueTimer(c.hall); }, true, false},
        {"a timer waits in an open mini scene",
         [](SavesContent& c) {
             HoScene* safe = profileFilesZone(c, "safe", true);
             c.content->sceneStack().openMiniScene(safe, nullptr, false);
             for (int tick = 0; tick < 100; ++tick)
                 c.content->sceneStack().updateMiniScenes();
             ASSERT_EQ(c.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kShown);
             profileFilesQueueTimer(safe);
         },
         true, false},
    };
    for (const Case& test : cases)
        for (const char* cfg : {"", "serialization.xml=1\n"}) {
            SCOPED_TRACE(std::string(test.name) + " " + cfg);
            testsupport::TempDir state;
            SavesContent c(state.str(), cfg);
            nameProfiles(c, 1);
            c.selectProfile(1);
            test.arrange(c);
            const bool saves = cfg[0] == '\0' ? test.savesBinary : test.savesXml;
            EXPECT_EQ(c.content->saveProfile(false), saves);
            EXPECT_TRUE(c.content->saveProfile(true)) << "a forced save goes ahead";
        }
}

// Before the binary form is written the scene's timers run (their effect is
// saved), the carried element goes back and a drag ends.
TEST(HoProfileFilesTest, ABinarySaveRunsWhatWaitsAndPutsBackWhatIsCarried)
{
    testsupport::TempDir state;
    {
        SavesContent c(state.str());
        nameProfiles(c, 1);
        c.selectProfile(1);
        profileFilesQueueTimer(c.hall);
        c.content->clickState().setHeldElement(c.door);
        c.content->clickState().setMovedElement(c.door);
        ASSERT_TRUE(c.content->saveProfile(true));
        EXPECT_EQ(c.hall->scriptContext->timedClosures().count(), 0);
        EXPECT_TRUE(holdsNumber(c.progress(), 9.0f));
        EXPECT_EQ(c.content->clickState().heldElement(), nullptr);
        EXPECT_EQ(c.content->clickState().movedElement(), nullptr);
    }
    SavesContent c(state.str());
    c.content->loadProfilesList();
    ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 9.0f));
}

// After a load the display flags tell this machine again, whatever a script
// made of them.
TEST(HoProfileFilesTest, ALoadSetsTheDisplayFlagsOfThisMachine)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        SCOPED_TRACE(cfg);
        testsupport::TempDir state;
        SavesContent c(state.str(), cfg);
        nameProfiles(c, 1);
        c.selectProfile(1);
        ASSERT_TRUE(c.content->saveProfile(true));
        c.system("##hd_support")->setNumber(7.0f);
        c.system("##widescreen")->setNumber(7.0f);
        ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
        HoGameShell* game = c.core->getGame();
        EXPECT_TRUE(holdsNumber(c.system("##hd_support"), game->supportsHdTextures() ? 1.0f : 0.0f));
        EXPECT_TRUE(holdsNumber(c.system("##widescreen"), game->isEffectiveWideScreen() ? 1.0f : 0.0f));
    }
}

// "load_profile" fills the content loaded and not yet switched to with the
// current profile's saved game of that content; a target whose saved game
// is damaged (and has no backup) is deleted and the slot emptied.
TEST(HoProfileFilesTest, LoadProfileFillsTheContentWaitingToBeSwitchedTo)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 1);
    c.selectProfile(1);
    c.content->saveProfilesList();
    HoScriptContext* system = c.content->getSystemScene()->scriptContext;
    system->parseScriptText("fun take {\n call load_profile\n}\n", nullptr, "game", false);
    system->runPreInit();
    system->runInit();

    // Nothing waits to be switched to: nothing happens, and a menu calling
    // it early hears nothing.
    c.progress()->setNumber(3.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    c.progress()->setNumber(0.0f);
    HoScriptSignal* loaded = c.hall->scriptContext->getSignal(intern("profile_loaded"));
    loaded->fired = false;
    system->getFunction(intern("take"))->call(true);
    EXPECT_TRUE(holdsNumber(c.progress(), 0.0f)) << "the caller's own game stays where it is";
    EXPECT_FALSE(loaded->fired);

    std::vector<std::unique_ptr<HoScene>> bonusScenes;
    auto* bonus = new HoContent(c.core.get(), "data/bonus", intern("bonus"));
    auto addBonusScene = [&](const char* name) {
        auto scene = std::make_unique<HoScene>(bonus);
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(bonus, scene.get());
        bonus->addScene(scene->name, scene.get());
        bonusScenes.push_back(std::move(scene));
        return bonusScenes.back().get();
    };
    bonus->setSystemScene(addBonusScene("bonus_game"));
    HoScene* garden = addBonusScene("garden");
    garden->isGameplay = true;
    for (auto& scene : bonusScenes)
        scene->setup();
    bonus->bindBuiltins();
    bonus->initProfiles();
    bonus->loadProfilesList();
    bonus->setCurrentScene(garden);
    EValue* progress = garden->scriptContext->getVariable(intern("#progress"))->value;
    progress->setNumber(4.0f);
    ASSERT_TRUE(bonus->saveProfile(true));
    progress->setNumber(0.0f);
    c.settle();

    c.core->setLoadingContent(bonus);
    system->getFunction(intern("take"))->call(true);
    EXPECT_TRUE(holdsNumber(progress, 4.0f)) << "the waiting content took up its game";
    EXPECT_FALSE(holdsNumber(c.progress(), 4.0f));
    EXPECT_EQ(c.core->getLoadingContent(), bonus);

    testsupport::writeFile(state / "profile_player1_bonus.sav", "not a saved game");
    system->getFunction(intern("take"))->call(true);
    EXPECT_EQ(c.core->getLoadingContent(), nullptr) << "the failed content is gone";
    EXPECT_TRUE(fs::exists(state / "profile_player1_bonus.sav.damaged"));
}

namespace {

// The text of a saved XML file, and the file written again with a text.
std::string profileFilesZipText(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(readSaveZip(path, text)) << path;
    return text;
}

// Player 1's XML game saved with progress 6 and the hall changed, by a
// content that then ends; the saved game's folder.
std::string savedXmlGameOfPlayerOne(const std::string& stateFolder)
{
    SavesContent c(stateFolder, "serialization.xml=1\n");
    nameProfiles(c, 1);
    c.selectProfile(1);
    c.progress()->setNumber(6.0f);
    c.hall->changed = true;
    EXPECT_TRUE(c.content->saveProfile(true));
    c.settle();
    return c.files().savedGamePath(1, "main");
}

} // namespace

namespace {

// The system scene's "wipe": the script call that deletes the current
// profile's saved game of the content "main".
void addProfileFilesWipe(SavesContent& c)
{
    HoScriptContext* system = c.content->getSystemScene()->scriptContext;
    system->parseScriptText("fun wipe {\n call delete_savegame main\n}\n", nullptr, "game", false);
    system->runPreInit();
    system->runInit();
}

void runProfileFilesWipe(SavesContent& c)
{
    c.content->getSystemScene()->scriptContext->getFunction("wipe")->call(true);
}

// Player 1's game of "main" saved with the progress 1, 2 ... count, each
// written before the next, and "wipe" added: the bytes of each save, by
// its progress.
std::vector<std::string> profileFilesSavesToWipe(SavesContent& c, int count)
{
    nameProfiles(c, 1);
    c.selectProfile(1);
    addProfileFilesWipe(c);
    const std::string path = c.files().savedGamePath(1, "main");
    std::vector<std::string> saves(size_t(count) + 1);
    for (int progress = 1; progress <= count; ++progress) {
        c.progress()->setNumber(float(progress));
        EXPECT_TRUE(c.content->saveProfile(true));
        c.settle();
        saves[size_t(progress)] = testsupport::readFile(path);
    }
    return saves;
}

// The hall's progress after a load of the game at path into a content
// whose progress was -1 (which stays for a new game).
float profileFilesLoadedProgress(SavesContent& c, const std::string& path)
{
    c.progress()->setNumber(-1.0f);
    EXPECT_TRUE(c.content->loadProfileFile(path.c_str()));
    return c.progress()->isNumber() ? c.progress()->payload.number : -2.0f;
}

// A gate a step of the save writer waits at until it is let through.
class ProfileFilesGate {
public:
    void enter()
    {
        if (!m_entered.exchange(true))
            m_enteredPromise.set_value();
        m_through.wait();
    }
    void waitUntilEntered() { m_enteredFuture.wait(); }
    void letThrough()
    {
        if (!m_letThrough.exchange(true))
            m_release.set_value();
    }

private:
    std::atomic<bool> m_entered{false};
    std::promise<void> m_enteredPromise;
    std::future<void> m_enteredFuture = m_enteredPromise.get_future();
    std::promise<void> m_release;
    std::shared_future<void> m_through = m_release.get_future().share();
    std::atomic<bool> m_letThrough{false};
};

// The system's save files with two gates: before one chosen file is
// created, and after a rename puts a file at one chosen name.
class ProfileFilesGatedWrites : public platform::FaultInjectingSaveFiles {
public:
    ProfileFilesGatedWrites(std::string createdFile, std::string renamedTo)
        : m_createdFile(std::move(createdFile)), m_renamedTo(std::move(renamedTo))
    {
        platform::setSaveFiles(this);
    }
    ~ProfileFilesGatedWrites() override
    {
        beforeCreate.letThrough();
        afterRename.letThrough();
        HoSaveWriter::shared()->waitUntilIdle();
        platform::setSaveFiles(nullptr);
    }
    ProfileFilesGatedWrites(const ProfileFilesGatedWrites&) = delete;
    ProfileFilesGatedWrites& operator=(const ProfileFilesGatedWrites&) = delete;
    File* create(const std::string& path) override
    {
        if (path == m_createdFile)
            beforeCreate.enter();
        return FaultInjectingSaveFiles::create(path);
    }
    bool rename(const std::string& from, const std::string& to) override
    {
        const bool renamed = FaultInjectingSaveFiles::rename(from, to);
        if (renamed && to == m_renamedTo)
            afterRename.enter();
        return renamed;
    }

    ProfileFilesGate beforeCreate;
    ProfileFilesGate afterRename;

private:
    std::string m_createdFile;
    std::string m_renamedTo;
};

} // namespace

// A script deletes the saved game ("delete_savegame" with the content's
// name) and the game is stopped at any step of it: the next load finds the
// save it would have loaded before, or nothing (a new game), never an older
// one from the backup; run to its end, nothing of the game is left. The
// game lies as a save with its backup, as a crash between the rotation's
// two renames left it, or as one before them.
TEST(HoProfileFilesTest, ADeletionStoppedAtAnyStepNeverBringsBackAnOlderSave)
{
    testsupport::TempDir state;
    savetest::StoppingSaveFiles stopping;
    SavesContent c(state.str());
    const std::vector<std::string> saves = profileFilesSavesToWipe(c, 3);
    const std::string path = c.files().savedGamePath(1, "main");
    const std::string names[] = {path, SaveRotation(path).temporary(), SaveRotation(path).backup()};
    struct Lying {
        const char* name;
        int saved[3]; // the progress in ".sav", ".temp", ".bak"; 0: no file
        float loads;  // what a load took up before the deletion
    };
    const Lying cases[] = {
        {"a save with its backup", {3, 0, 2}, 3.0f},
        {"stopped between the renames", {0, 3, 2}, 3.0f},
        {"stopped before the renames", {2, 3, 1}, 2.0f},
    };
    for (const Lying& lying : cases) {
        for (int stop = 1;; ++stop) {
            SCOPED_TRACE(std::string(lying.name) + ", stopped at step " + std::to_string(stop));
            for (int i = 0; i < 3; ++i) {
                fs::remove(names[i]);
                if (lying.saved[i] != 0)
                    testsupport::writeFile(names[i], saves[size_t(lying.saved[i])]);
            }
            stopping.stopAt(stop);
            runProfileFilesWipe(c);
            const bool ended = stopping.steps() < stop;
            stopping.stopAt(0);
            const float loaded = profileFilesLoadedProgress(c, path);
            if (ended) {
                EXPECT_EQ(loaded, -1.0f) << "a new game";
                for (const std::string& name : names)
                    EXPECT_FALSE(fs::exists(name)) << name;
                break;
            }
            EXPECT_TRUE(loaded == lying.loads || loaded == -1.0f) << loaded;
        }
    }
}

// The writer is writing the game's next save when a script deletes the game:
// the deletion waits for that write and removes what it put in place, so the
// next load finds nothing, not the backup, even right after the call; a
// save after it starts afresh.
TEST(HoProfileFilesTest, ADeletedGameWhoseSaveIsBeingWrittenStaysDeleted)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    profileFilesSavesToWipe(c, 2);
    const std::string path = c.files().savedGamePath(1, "main");
    ASSERT_TRUE(fs::exists(SaveRotation(path).backup()));
    {
        // The writer stops before it writes the new save's temporary, and
        // again once the new save is in place, before anything else.
        ProfileFilesGatedWrites gates(SaveRotation(path).temporary() + ".tmp", path);
        c.progress()->setNumber(3.0f);
        ASSERT_TRUE(c.content->saveProfile(true));
        gates.beforeCreate.waitUntilEntered();
        // A deletion that waits for the write is let through whole after a
        // while; one that returns at once leaves the writer at its second
        // stop, the new save in place.
        std::atomic<bool> deleted{false};
        std::thread opener([&] {
            for (int i = 0; i < 200 && !deleted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gates.beforeCreate.letThrough();
            if (!deleted)
                gates.afterRename.letThrough();
        });
        runProfileFilesWipe(c);
        deleted = true;
        opener.join();
        gates.afterRename.waitUntilEntered();
        // The menu loads the game right after the deletion: a new game.
        EXPECT_EQ(profileFilesLoadedProgress(c, path), -1.0f) << "a write under way brought the game back";
    }
    c.settle();
    for (const std::string& name : {path, SaveRotation(path).temporary(), SaveRotation(path).backup()})
        EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_EQ(profileFilesLoadedProgress(c, path), -1.0f) << "a new game";
    c.progress()->setNumber(4.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    EXPECT_EQ(profileFilesLoadedProgress(c, path), 4.0f);
    EXPECT_FALSE(fs::exists(SaveRotation(path).backup())) << "the first save of a new game";
}

// A saved XML file that does not parse (a cut file) is set aside and nothing
// of it is applied, not even what parsed before the fault: a damaged
// "global.sav" fails the load (and its whole folder goes aside), a damaged
// scene file leaves that scene as it was and the rest loads.
TEST(HoProfileFilesTest, ACutXmlSaveIsSetAsideAndNothingOfItIsApplied)
{
    struct Case {
        const char* file;
        bool loads;
        const char* aside; // where the damaged file is kept, under the state folder
    } cases[] = {
        {"global.sav", false, "profile_player1_main.damaged/global.sav.damaged"},
        {"hall.sav", true, "profile_player1_main/hall.sav.damaged"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        testsupport::TempDir state;
        const std::string path = savedXmlGameOfPlayerOne(state.str());
        const std::string file = path + "/" + test.file;
        const std::string text = profileFilesZipText(file);
        ASSERT_NE(text.find("hall"), std::string::npos) << text;
        ASSERT_TRUE(writeSaveZip(file, text.substr(0, text.rfind("</"))));

        SavesContent c(state.str(), "serialization.xml=1\n");
        c.content->loadProfilesList();
        EXPECT_EQ(c.content->loadProfileFile(path.c_str()), test.loads);
        EXPECT_EQ(c.content->sceneStack().getPendingScene(), test.loads ? c.hall : nullptr);
        EXPECT_FALSE(holdsNumber(c.progress(), 6.0f)) << "the cut scene state is not applied";
        EXPECT_EQ(holdsNumber(c.system("##hud_deserialized"), 1.0f), test.loads);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(profileFilesZipText((state / test.aside).string()), text.substr(0, text.rfind("</")))
            << "nothing is lost";
        logReset();
    }
}

namespace {

// The ways an XML saved game's "global.sav" comes to the disk damaged.
enum class XmlGlobalDamage { kCut, kRandomBytes, kDamagedEntry, kNotXml };

void damageXmlGlobalFile(const std::string& file, XmlGlobalDamage damage)
{
    std::string bytes = testsupport::readFile(file);
    switch (damage) {
    case XmlGlobalDamage::kCut:
        bytes.resize(bytes.size() / 2);
        break;
    case XmlGlobalDamage::kRandomBytes: {
        std::mt19937 random(11);
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        break;
    }
    case XmlGlobalDamage::kDamagedEntry:
        // A byte of the deflated "data.xml", after its 30-byte local header
        // and its 8-byte name: the zip opens, the entry does not read.
        bytes[30 + 8 + 4] ^= 0xFF;
        break;
    case XmlGlobalDamage::kNotXml:
        ASSERT_TRUE(writeSaveZip(file, "<CONTENT name=\"main\"><MainScene type=\"scene_ref\" value="));
        return;
    }
    testsupport::writeFile(file, bytes);
}

} // namespace

// A damaged "global.sav" of an XML saved game costs nothing of its folder:
// the content that was to take it up goes, the caller hears
// "corrupted_profile", and the whole folder is set aside with its scene
// files as they were. The new game starts in a folder of its own: its saves
// write over nothing of the old one, and no file of the old one is read
// into it (a scene the new game has not changed has no file there).
TEST(HoProfileFilesTest, ADamagedXmlGlobalFileSetsTheWholeSavedGameAside)
{
    const struct {
        const char* name;
        XmlGlobalDamage damage;
    } cases[] = {
        {"cut", XmlGlobalDamage::kCut},
        {"random bytes", XmlGlobalDamage::kRandomBytes},
        {"a zip whose entry is damaged", XmlGlobalDamage::kDamagedEntry},
        {"a text that does not parse", XmlGlobalDamage::kNotXml},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::TempDir state;
        const std::string path = savedXmlGameOfPlayerOne(state.str());
        const std::string hall = testsupport::readFile(path + "/hall.sav");
        ASSERT_FALSE(hall.empty());
        damageXmlGlobalFile(path + "/global.sav", test.damage);
        const std::string global = testsupport::readFile(path + "/global.sav");

        SavesContent c(state.str(), "serialization.xml=1\n");
        c.content->loadProfilesList();
        ASSERT_EQ(c.content->currentProfileNumber(), 1);
        HoScriptContext* system = c.content->getSystemScene()->scriptContext;
        system->parseScriptText("fun take {\n call load_profile\n}\n", nullptr, "game", false);
        system->runPreInit();
        system->runInit();
        // The content waiting to be switched to: "main" again, built anew.
        std::vector<std::unique_ptr<HoScene>> targetScenes;
        auto* target = new HoContent(c.core.get(), "data/main", intern("main"));
        for (const char* name : {"game", "hall", "hud"}) {
            auto scene = std::make_unique<HoScene>(target);
            scene->initialize(intern(name), intern("data/test"));
            scene->scriptContext = new HoScriptContext(target, scene.get());
            target->addScene(scene->name, scene.get());
            targetScenes.push_back(std::move(scene));
        }
        target->setSystemScene(targetScenes[0].get());
        targetScenes[1]->isGameplay = true;
        for (auto& scene : targetScenes)
            scene->setup();
        target->bindBuiltins();
        target->initProfiles();
        c.core->setLoadingContent(target);
        c.content->setActiveScene(c.hall);
        HoScriptSignal* corrupted = c.hall->scriptContext->getSignal(intern("corrupted_profile"));
        corrupted->fired = false;
        system->getFunction(intern("take"))->call(true);

        EXPECT_EQ(c.core->getLoadingContent(), nullptr) << "the content that failed is gone";
        EXPECT_TRUE(corrupted->fired);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(testsupport::readFile(path + ".damaged/hall.sav"), hall) << "the scene's state is kept whole";
        EXPECT_EQ(testsupport::readFile(path + ".damaged/global.sav.damaged"), global) << "nothing is lost";

        // The new game, its hall not changed yet, saves.
        c.hall->changed = false;
        ASSERT_TRUE(c.content->saveProfile(true));
        c.settle();
        EXPECT_TRUE(fs::exists(path + "/global.sav"));
        EXPECT_FALSE(fs::exists(path + "/hall.sav")) << "nothing of the old game in the new one's folder";
        EXPECT_EQ(testsupport::readFile(path + ".damaged/hall.sav"), hall) << "nothing written over the old one";
        logReset();
    }
}

// A saved file larger than any real save is refused by its size before
// any of it is read or inflated, logged, and counts as damaged: a binary
// saved game (its backup then takes its place), an XML "global.sav" larger
// on the disk, and a "global.sav" of some 64 KB whose "data.xml" inflates
// past the limit (a zip bomb, made here from spaces).
TEST(HoProfileFilesTest, ASavedFileLargerThanAnyRealSaveIsRefusedAsDamaged)
{
    const uint64_t oversized = kMaxSavedFileBytes + (uint64_t(1) << 20);
    const struct {
        const char* name;
        bool xml;
        bool bomb; // else a file of the oversized length (sparse)
        const char* logged;
    } cases[] = {
        {"a binary saved game", false, false, "it is 65.0 MB, more than the 64.0 MB a saved file may have"},
        {"an XML global file", true, false, "it is 65.0 MB, more than the 64.0 MB a saved file may have"},
        {"an XML global file that inflates past the limit", true, true,
         "its \"data.xml\" inflates to 65.0 MB, more than the 64.0 MB a saved file may have"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::TempDir state;
        std::string path;
        if (test.xml) {
            path = savedXmlGameOfPlayerOne(state.str());
        } else {
            SavesContent c(state.str());
            nameProfiles(c, 1);
            c.selectProfile(1);
            c.progress()->setNumber(3.0f);
            ASSERT_TRUE(c.content->saveProfile(true));
            c.settle();
            path = c.files().savedGamePath(1, "main");
            fs::rename(path, SaveRotation(path).backup());
        }
        const std::string file = test.xml ? path + "/global.sav" : path;
        if (test.bomb) {
            std::string text = "<CONTENT name=\"main\">";
            text.resize(oversized - 10, ' ');
            text += "</CONTENT>";
            const std::string zip = makeSaveZip(text);
            ASSERT_LT(zip.size(), size_t(1) << 20) << "a small file";
            testsupport::writeFile(file, zip);
        } else {
            testsupport::writeFile(file, "");
            fs::resize_file(file, oversized);
        }

        SavesContent c(state.str(), test.xml ? "serialization.xml=1\n" : "");
        c.content->loadProfilesList();
        c.selectProfile(1);
        logReset();
        EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
        EXPECT_NE(logEarlyBuffer().find("Save: the saved file '" + file + "' cannot be read: " + test.logged),
                  std::string::npos)
            << logEarlyBuffer();
        if (test.xml) {
            EXPECT_TRUE(fs::exists(path + ".damaged/global.sav.damaged"));
        } else {
            EXPECT_EQ(fs::file_size(path + ".damaged"), oversized);
            ASSERT_TRUE(c.content->loadProfileFile(path.c_str())) << "the backup took its place";
            EXPECT_TRUE(holdsNumber(c.progress(), 3.0f));
        }
        logReset();
    }
}

// A content's first XML save starts from what the saved game's folder holds
// (its archive, made when the content started, opens the folder then): a
// damaged scene file left unchanged by the save is set aside. After a load
// the archive is the load's: the save reads nothing again.
TEST(HoProfileFilesTest, AContentsFirstXmlSaveReadsTheFolderUnlessALoadOpenedIt)
{
    for (bool loadFirst : {false, true}) {
        SCOPED_TRACE(loadFirst);
        testsupport::TempDir state;
        const std::string path = savedXmlGameOfPlayerOne(state.str());
        const std::string saved = profileFilesZipText(path + "/hall.sav");
        const std::string hall = path + "/hall.sav";
        const std::string cut = saved.substr(0, saved.rfind("</"));

        SavesContent c(state.str(), "serialization.xml=1\n");
        c.content->loadProfilesList();
        c.selectProfile(1);
        if (loadFirst) {
            ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
            EXPECT_TRUE(holdsNumber(c.progress(), 6.0f));
        }
        ASSERT_TRUE(writeSaveZip(hall, cut));
        c.hall->changed = false;
        ASSERT_TRUE(c.content->saveProfile(true));
        c.settle();
        EXPECT_EQ(fs::exists(hall + ".damaged"), !loadFirst);
        EXPECT_EQ(profileFilesZipText(loadFirst ? hall : hall + ".damaged"), cut) << "nothing is lost";
        EXPECT_TRUE(fs::exists(path + "/global.sav"));
        logReset();
    }
}

// A cut XML profile list changes no profile with what it parsed: it is set
// aside like a damaged binary list, the profiles start over and the saved
// games (folders) are set aside whole beside it.
TEST(HoProfileFilesTest, ACutXmlProfileListIsSetAside)
{
    testsupport::TempDir state;
    std::string list;
    std::string savedGame;
    {
        SavesContent c(state.str(), "serialization.xml=1\n");
        nameProfiles(c, 2);
        c.selectProfile(1);
        c.content->profileVariable(intern("#&coins"))->value->setNumber(30.0f);
        c.selectProfile(2);
        c.hall->changed = true;
        ASSERT_TRUE(c.content->saveProfile(true));
        c.settle();
        list = c.files().profileListPath() + "/global.sav";
        savedGame = c.files().savedGamePath(2, "main");
    }
    const std::string text = profileFilesZipText(list);
    const size_t entity = text.find("#&amp;coins");
    ASSERT_NE(entity, std::string::npos) << text;
    ASSERT_TRUE(writeSaveZip(list, text.substr(0, entity + 5)));

    SavesContent c(state.str(), "serialization.xml=1\n");
    c.content->getSystemScene()->scriptContext->parseScriptText(
        "fun on_corrupted_profiles_list {\n add #corrupted 1\n}\n", nullptr, "game", false);
    c.content->getSystemScene()->scriptContext->runPreInit();
    c.content->getSystemScene()->scriptContext->runInit();
    c.content->loadProfilesList();
    EXPECT_EQ(c.content->currentProfileNumber(), 0);
    EXPECT_EQ(c.content->profile(1)->nameText(), nullptr);
    for (HoScriptVariable* variable : c.content->profile(1)->variables())
        EXPECT_STRNE(variable->name, "#&amp") << "no variable comes from the cut text";
    EXPECT_TRUE(holdsNumber(c.system("#corrupted"), 1.0f));
    EXPECT_FALSE(fs::exists(list));
    EXPECT_TRUE(fs::exists(list + ".damaged"));
    EXPECT_FALSE(fs::exists(savedGame)) << "no new profile named like the old takes it up";
    EXPECT_TRUE(fs::exists(savedGame + ".damaged/global.sav")) << "no saved game is deleted";
    logReset();
}

// A binary saved game whose last tag fails its check ends there like a file
// that ends: the whole state before it is applied, the load succeeds, the
// file stays and the log says what was left unread. A damaged tag with a
// record after it is damage inside the file: the load fails and the file is
// set aside.
TEST(HoProfileFilesTest, ABinarySaveEndingInADamagedTagLoads)
{
    const struct {
        const char* name;
        bool recordAfter;
    } cases[] = {{"the last tag", false}, {"a tag with a record after it", true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::TempDir state;
        SavesContent c(state.str());
        nameProfiles(c, 1);
        c.selectProfile(1);
        c.progress()->setNumber(5.0f);
        HoHostSaveLinks links(*c.content);
        HoBinarySaveArchive archive(&links);
        ASSERT_TRUE(archive.beginWrite());
        ASSERT_TRUE(c.files().transferContentBinary(archive));
        const size_t tagAt = archive.bytes().size();
        uint8_t tag = 'K';
        ASSERT_TRUE(archive.transferByte(&tag));
        if (test.recordAfter) {
            const char* item = intern("door");
            ASSERT_TRUE(archive.transferString(&item));
        }
        std::string bytes(archive.bytes().begin(), archive.bytes().end());
        bytes[tagAt + 1] ^= 0x01; // the tag's check byte
        const std::string path = c.files().savedGamePath(1, "main");
        testsupport::writeFile(path, bytes);
        c.progress()->setNumber(0.0f);

        logReset();
        if (test.recordAfter) {
            EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
            EXPECT_EQ(testsupport::readFile(path + ".damaged"), bytes);
            EXPECT_NE(logEarlyBuffer().find("a damaged record tag with 12 bytes after it"), std::string::npos)
                << logEarlyBuffer();
            continue;
        }
        EXPECT_TRUE(c.content->loadProfileFile(path.c_str()));
        EXPECT_TRUE(holdsNumber(c.progress(), 5.0f));
        EXPECT_TRUE(holdsNumber(c.system("##hud_deserialized"), 1.0f));
        EXPECT_EQ(testsupport::readFile(path), bytes);
        EXPECT_FALSE(fs::exists(path + ".damaged"));
        EXPECT_NE(logEarlyBuffer().find("2 bytes were left unread"), std::string::npos) << logEarlyBuffer();
        logReset();
    }
}

namespace {

// The system's save files, except that nothing can be set aside: every
// rename that may not replace fails.
class ProfileFilesNothingSetAside : public platform::FaultInjectingSaveFiles {
public:
    ProfileFilesNothingSetAside() { platform::setSaveFiles(this); }
    ~ProfileFilesNothingSetAside() override { platform::setSaveFiles(nullptr); }
    bool renameNoReplace(const std::string&, const std::string&) override
    {
        setLastError("no rename here", platform::SaveTrouble::kOther);
        return false;
    }
};

} // namespace

// A damaged binary saved game that cannot be set aside stays where it lies,
// untouched: the next try goes on from its backup, read where it lies, and
// the saves after it take the backup's name, never the damaged file's. A
// later start (a new process) that can set it aside puts the newest save
// in its place.
TEST(HoProfileFilesTest, ADamagedSaveThatCannotBeSetAsideKeepsItsPlace)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 1);
    c.selectProfile(1);
    const std::string path = c.files().savedGamePath(1, "main");
    const std::string backup = SaveRotation(path).backup();
    c.progress()->setNumber(1.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    fs::rename(path, backup);
    testsupport::writeFile(path, "not a saved game");
    resetSaveTrouble();
    {
        ProfileFilesNothingSetAside files;
        c.progress()->setNumber(0.0f);
        EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
        const HoContentSaves::FailedLoad failed = c.content->saves()->lastFailedLoad();
        EXPECT_FALSE(failed.setAside);
        EXPECT_TRUE(failed.kept);
        EXPECT_TRUE(failed.backupNext);
        ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
        EXPECT_TRUE(holdsNumber(c.progress(), 1.0f)) << "the backup, read where it lies";
        for (float progress : {2.0f, 3.0f}) {
            c.progress()->setNumber(progress);
            ASSERT_TRUE(c.content->saveProfile(true));
            c.settle();
        }
    }
    EXPECT_EQ(testsupport::readFile(path), "not a saved game");
    EXPECT_FALSE(fs::exists(SaveRotation(path).temporary()));
    EXPECT_FALSE(takeSaveTroubleToTell().has_value()) << "the game saves: nothing to tell";
    c.progress()->setNumber(0.0f);
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 3.0f));

    releaseDamagedSaveFile(path);
    EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(c.content->saves()->lastFailedLoad().setAside);
    EXPECT_EQ(testsupport::readFile(path + ".damaged"), "not a saved game");
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 3.0f)) << "the newest save took the damaged file's place";
    logReset();
}

// When neither the damaged saved game nor its damaged backup can be set
// aside, both stay as they are: the game starts anew, its saves write over
// neither, and the player hears once that the game cannot save. A damaged
// profile list that cannot be set aside is likewise never written over,
// nor read again in this process: the profiles named since stand.
TEST(HoProfileFilesTest, DamagedFilesThatCannotBeSetAsideAreNeverWrittenOver)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 1);
    c.selectProfile(1);
    c.progress()->setNumber(4.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    const std::string path = c.files().savedGamePath(1, "main");
    const std::string list = c.files().profileListPath();
    const std::string game = testsupport::readFile(path);
    const std::string cutGame = game.substr(0, game.size() / 2);
    const std::string cutBackup = game.substr(0, game.size() / 3);
    testsupport::writeFile(path, cutGame);
    testsupport::writeFile(SaveRotation(path).backup(), cutBackup);
    resetSaveTrouble();
    ProfileFilesNothingSetAside files;
    c.progress()->setNumber(0.0f);
    EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(c.content->saves()->lastFailedLoad().backupNext);
    EXPECT_FALSE(c.content->loadProfileFile(path.c_str())) << "the backup is damaged too";
    EXPECT_TRUE(c.content->saves()->lastFailedLoad().kept);
    EXPECT_FALSE(c.content->saves()->lastFailedLoad().backupNext);
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str())) << "a new game";
    c.progress()->setNumber(5.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    EXPECT_EQ(testsupport::readFile(path), cutGame);
    EXPECT_EQ(testsupport::readFile(SaveRotation(path).backup()), cutBackup);
    std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->heldFile, path);

    std::string bytes = testsupport::readFile(list);
    bytes[17] ^= 0x33;
    testsupport::writeFile(list, bytes);
    resetSaveTrouble();
    c.content->loadProfilesList();
    EXPECT_EQ(c.content->profile(1)->nameText(), nullptr);
    c.content->profile(1)->setNameText("newcomer");
    c.content->saveProfilesList();
    c.settle();
    EXPECT_EQ(testsupport::readFile(list), bytes);
    notice = takeSaveTroubleToTell();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->heldFile, list);
    c.content->loadProfilesList();
    EXPECT_STREQ(c.content->profile(1)->nameText(), "newcomer");
    for (const std::string& held : {path, SaveRotation(path).backup(), list})
        releaseDamagedSaveFile(held);
    resetSaveTrouble();
    logReset();
}

// A damaged XML saved game whose folder cannot be set aside is held where
// it lies, as a damaged binary saved game is: the load applies nothing, the
// damaged "global.sav" stays beside the old game's scene files, the new
// game's saves write nothing into the folder (the player hears it once),
// and nothing of it is read again in this process, neither a scene nor the
// tasks summary. A later start that can set the folder aside does, and the
// new game saves into a folder of its own. A damaged XML profile list that
// cannot be set aside is likewise never written over nor read again.
TEST(HoProfileFilesTest, ADamagedXmlGameThatCannotBeSetAsideIsHeldWhereItLies)
{
    testsupport::TempDir state;
    const std::string path = savedXmlGameOfPlayerOne(state.str());
    damageXmlGlobalFile(path + "/global.sav", XmlGlobalDamage::kCut);
    const std::map<std::string, std::string> before = savetest::folderFiles(path);
    SavesContent c(state.str(), "serialization.xml=1\n");
    c.content->loadProfilesList();
    c.selectProfile(1);
    resetSaveTrouble();
    {
        ProfileFilesNothingSetAside files;
        EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
        EXPECT_TRUE(c.content->saves()->lastFailedLoad().kept);
        EXPECT_FALSE(c.content->saves()->lastFailedLoad().setAside);
        for (float progress : {1.0f, 2.0f}) {
            c.progress()->setNumber(progress);
            c.hall->changed = true;
            c.content->saveProfile(true);
            c.settle();
        }
        EXPECT_EQ(savetest::folderFiles(path), before) << "nothing written into the folder, nothing moved";
        std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->heldFolder);
        EXPECT_EQ(saveTroubleReason(*notice, state.str()),
                  "the damaged saved game \"profile_player1_main\" cannot be set aside, and the game does not write "
                  "into it");
        c.progress()->setNumber(0.0f);
        EXPECT_TRUE(c.content->loadProfileFile(path.c_str())) << "a new game: nothing is read";
        EXPECT_TRUE(holdsNumber(c.progress(), 0.0f));
        EXPECT_FALSE(c.files().loadTasksData("player1"));
        EXPECT_EQ(savetest::folderFiles(path), before);
    }

    // The hold is the process's alone: a later start tries again.
    releaseDamagedSaveFile(path);
    EXPECT_FALSE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(c.content->saves()->lastFailedLoad().setAside);
    EXPECT_EQ(testsupport::readFile(path + ".damaged/global.sav.damaged"), before.at("global.sav"));
    EXPECT_EQ(testsupport::readFile(path + ".damaged/hall.sav"), before.at("hall.sav"));
    c.hall->changed = false;
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    EXPECT_TRUE(fs::exists(path + "/global.sav"));
    EXPECT_FALSE(fs::exists(path + "/hall.sav")) << "nothing of the old game in the new one's folder";

    const std::string list = c.files().profileListPath() + "/global.sav";
    std::string cutList = testsupport::readFile(list);
    cutList.resize(cutList.size() / 2);
    testsupport::writeFile(list, cutList);
    resetSaveTrouble();
    {
        ProfileFilesNothingSetAside files;
        c.content->loadProfilesList();
        EXPECT_EQ(c.content->profile(1)->nameText(), nullptr);
        c.content->profile(1)->setNameText("newcomer");
        c.content->saveProfilesList();
        c.settle();
        EXPECT_EQ(testsupport::readFile(list), cutList);
        std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->heldFile, list);
        c.content->loadProfilesList();
        EXPECT_STREQ(c.content->profile(1)->nameText(), "newcomer");
    }
    releaseDamagedSaveFile(list);
    resetSaveTrouble();
    logReset();
}

// A saved mini scene names its scene and portal in child elements (as this
// code writes them) or in attributes of the info element; both reopen it.
TEST(HoProfileFilesTest, SavedMiniScenesReadAsElementsOrAttributes)
{
    struct Case {
        const char* name;
        const char* stacks;
    } cases[] = {
        {"elements", "<MINI_SCENE_BOTTOM><MiniSceneBottomInfo/><MiniSceneBottomInfo>"
                     "<MiniSceneName value='safe'/><MiniScenePortal value='door'/>"
                     "</MiniSceneBottomInfo></MINI_SCENE_BOTTOM>"},
        {"attributes", "<MINI_SCENE_BOTTOM><MiniSceneBottomInfo/>"
                       "<MiniSceneBottomInfo MiniSceneName='safe' MiniScenePortal='door'/></MINI_SCENE_BOTTOM>"},
        {"attributes above", "<MINI_SCENE_TOP><MiniSceneTopInfo MiniSceneName='safe' MiniScenePortal='door'/>"
                             "</MINI_SCENE_TOP>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::TempDir state;
        SavesContent c(state.str(), "serialization.xml=1\n");
        HoScene* safe = profileFilesZone(c, "safe", true);
        nameProfiles(c, 1);
        const std::string folder = c.files().savedGamePath(1, "main");
        fs::create_directories(folder);
        ASSERT_TRUE(writeSaveZip(folder + "/global.sav",
                                 std::string("<CONTENT name='main'><MainScene type='scene_ref' value='hall'/>") +
                                     test.stacks + "</CONTENT>"));
        ASSERT_TRUE(c.content->loadProfileFile(folder.c_str()));
        EXPECT_EQ(c.content->sceneStack().getZoomZoneToReopen(), safe);
        EXPECT_EQ(c.content->sceneStack().getZoomZoneOpener(), c.door);
    }
}

// The saved music volume is the level the restored music settles at, also
// when the restore asks for the music (which starts from silence).
TEST(HoProfileFilesTest, ARestoredMusicSettlesAtItsSavedVolume)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        for (bool playing : {false, true}) {
            SCOPED_TRACE(std::string(cfg) + (playing ? "the saved music plays" : "the saved music is asked for"));
            testsupport::TempDir state;
            {
                SavesContent c(state.str(), cfg);
                nameProfiles(c, 1);
                c.selectProfile(1);
                c.content->music = profileFilesTheme(c);
                c.content->musicVolume = 0.5f;
                c.hall->changed = true;
                ASSERT_TRUE(c.content->saveProfile(true));
                c.content->music = nullptr;
            }
            SavesContent c(state.str(), cfg);
            c.content->loadProfilesList();
            c.core->getGame()->setOptionNumber(kOptionMusic, 0.8f);
            HoSound* theme = profileFilesTheme(c);
            if (playing) {
                c.core->getResourceManager()->retain(theme);
                c.content->music = theme;
                c.content->musicVolume = 0.8f;
            }
            ASSERT_TRUE(c.content->loadProfileFile(c.files().savedGamePath(1, "main").c_str()));
            EXPECT_EQ(c.content->isMusicChangeRequested(), !playing);
            for (int tick = 0; tick < 400; ++tick)
                c.content->updateMusic();
            EXPECT_EQ(c.content->music, theme);
            EXPECT_NEAR(c.content->musicVolume, 0.5f, 1e-4f);
        }
    }
}

namespace {

// The hall's game in full: an item in play and one not, the strip, an open
// zoom zone reached through the door, the message, the music, a loaded
// scene of a lazily loaded family, a variable and the door's state. The
// zone and the attic belong to the content's catalogue (made here, not
// restored).
struct RoundTripContent {
    RoundTripContent(const std::string& folder, const char* cfg) : c(folder, cfg)
    {
        // Every profile named: the names are saved with the system scene,
        // and an entry without a value would come back as a missing one.
        nameProfiles(c, HoContent::kProfileCount);
        c.selectProfile(1);
        key = new HoInventoryItem(c.content.get(), intern("key"), 0);
        lamp = new HoInventoryItem(c.content.get(), intern("lamp"), 0);
        c.content->inventoryItems.append(key);
        c.content->inventoryItems.append(lamp);
        // The content gives an item its piece counts (both together); the
        // lamp is not in play.
        key->maxCountValue.setNumber(3.0f);
        key->totalCountValue.setNumber(3.0f);
        safe = profileFilesZone(c, "safe", true);
        HoScene* attic = c.add("attic");
        attic->isGameplay = true;
        attic->isFamilyMember = true;
        HoSceneFamilies::markLoaded(*attic, true);
        attic->setup();
        theme = profileFilesTheme(c);
    }
    // The state the first game plays into.
    void play()
    {
        key->countValue.setNumber(2.0f);
        c.content->addToInventory(key);
        c.content->sceneStack().openMiniScene(safe, c.door, false);
        c.content->showHudMessage(nullptr, 300, false);
        for (int tick = 0; tick < 40; ++tick)
            c.content->updateHudMessage();
        c.core->getResourceManager()->retain(theme);
        c.content->music = theme;
        c.content->musicVolume = 0.5f;
        c.progress()->setNumber(7.0f);
        // What every load sets.
        c.system("##hud_deserialized")->setNumber(1.0f);
        c.door->stateTouched = true;
        c.door->visible = false;
    }
    // What a restored game does once it has entered its scene: the zone
    // goes back on the stack.
    void enterRestoredScene()
    {
        HoSceneStack& stack = c.content->sceneStack();
        ASSERT_EQ(stack.getPendingScene(), c.hall);
        ASSERT_EQ(stack.getZoomZoneToReopen(), safe);
        stack.setPendingScene(nullptr);
        stack.openMiniScene(safe, stack.getZoomZoneOpener(), false);
    }
    void markChanged()
    {
        for (auto& scene : c.scenes)
            scene->changed = true;
    }
    // Every file of the saved game: its text (XML) or its bytes after the
    // two random header words (binary).
    std::map<std::string, std::string> savedFiles()
    {
        c.settle();
        std::map<std::string, std::string> files;
        const std::string path = c.files().savedGamePath(1, "main");
        if (!c.content->usesXmlSerialization()) {
            const std::string bytes = testsupport::readFile(path);
            files[path] = bytes.size() > 10 ? bytes.substr(10) : bytes;
            return files;
        }
        for (const auto& entry : fs::directory_iterator(path)) {
            std::string text;
            EXPECT_TRUE(readSaveZip(entry.path().string(), text)) << entry.path();
            files[entry.path().filename().string()] = text;
        }
        return files;
    }

    SavesContent c;
    HoInventoryItem* key = nullptr;
    HoInventoryItem* lamp = nullptr;
    HoScene* safe = nullptr;
    HoSound* theme = nullptr;
};

} // namespace

// A saved game loaded into a new run and saved again gives the same files,
// byte for byte, in both forms: the content's one routine per form reads
// everything it writes.
TEST(HoProfileFilesTest, ASavedGameLoadedAndSavedAgainIsTheSame)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        SCOPED_TRACE(cfg);
        testsupport::TempDir state;
        std::map<std::string, std::string> first;
        {
            RoundTripContent game(state.str(), cfg);
            game.play();
            game.markChanged();
            ASSERT_TRUE(game.c.content->saveProfile(true));
            first = game.savedFiles();
            game.c.content->music = nullptr;
        }
        ASSERT_FALSE(first.empty());
        if (cfg[0] != '\0') {
            const std::string& global = first["global.sav"];
            for (const char* part : {"<item type=\"inventoryItem\" name=\"key\">", "<MiniSceneName value=\"safe\" />",
                                     "<LoadedScene SceneName=\"attic\" />", "<Music type=\"sound\" value=\"",
                                     "<PICKED_INVENTORY_ITEM>\n\t\t<value type=\"string\" value=\"key\" />"})
                EXPECT_NE(global.find(part), std::string::npos) << part << "\n" << global;
            EXPECT_EQ(global.find("\"lamp\""), std::string::npos) << "an item out of play is not saved";
        }

        RoundTripContent game(state.str(), cfg);
        // The saved music plays already, so the load takes its volume at once.
        game.c.core->getResourceManager()->retain(game.theme);
        game.c.content->music = game.theme;
        game.c.content->loadProfilesList();
        ASSERT_TRUE(game.c.content->loadProfileFile(game.c.files().savedGamePath(1, "main").c_str()));
        EXPECT_TRUE(holdsNumber(game.c.progress(), 7.0f));
        EXPECT_FALSE(game.c.door->visible);
        game.enterRestoredScene();
        game.markChanged();
        ASSERT_TRUE(game.c.content->saveProfile(true));
        const std::map<std::string, std::string> second = game.savedFiles();
        game.c.content->music = nullptr;
        ASSERT_EQ(first.size(), second.size());
        for (const auto& [name, contents] : first) {
            auto again = second.find(name);
            ASSERT_NE(again, second.end()) << name;
            EXPECT_EQ(contents, again->second) << name;
        }
    }
}

// The data stores' save version is the system scene's "#SAVE_VERSION"
// truncated toward zero: 1 while there is no such variable, 0 while it holds
// no number.
TEST(HoProfileFilesTest, TheSaveVersionIsTheSystemScenesNumber)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    EXPECT_EQ(currentContentSaveVersion(), 1) << "no variable";
    struct Case {
        const char* name;
        void (*set)(EValue*);
        int expected;
    } cases[] = {
        {"a number", [](EValue* v) { v->setNumber(3.9f); }, 3},
        {"a negative number", [](EValue* v) { v->setNumber(-2.5f); }, -2},
        {"a huge number", [](EValue* v) { v->setNumber(1e12f); }, INT_MAX},
        {"a text", [](EValue* v) { v->setText(intern("4")); }, 0},
        {"nothing", [](EValue* v) { v->clear(); }, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.set(c.system("#SAVE_VERSION"));
        EXPECT_EQ(currentContentSaveVersion(), test.expected);
    }
}

// The save that follows "complete" writes the profile list also when the
// game itself is not saved (a single-play room): the profiles' own
// variables are kept.
TEST(HoProfileFilesTest, TheIdleSaveWritesTheProfileListAlsoWhenTheGameIsNot)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        SCOPED_TRACE(cfg);
        testsupport::TempDir state;
        std::string gamePath;
        {
            SavesContent c(state.str(), cfg);
            nameProfiles(c, 1);
            c.selectProfile(1);
            gamePath = c.files().savedGamePath(1, "main");
            c.hall->scriptContext->getVariable(intern("#singleplay"))->value->setNumber(1.0f);
            c.content->profileVariable(intern("#&coins"))->value->setNumber(5.0f);
            c.content->requestSceneSave(c.hall);
            c.content->autoSaveWhenIdle();
            c.settle();
            EXPECT_FALSE(fs::exists(gamePath)) << "a single-play room saves no game";
        }
        SavesContent c(state.str(), cfg);
        c.content->loadProfilesList();
        EXPECT_STREQ(c.content->profile(1)->nameText(), "player1");
        EXPECT_TRUE(holdsNumber(c.content->profile(1)->getVariable("#&coins")->value, 5.0f));
    }
}

// A saved game whose scene the content no longer has keeps the scene the
// content was about to go to, in both forms.
TEST(HoProfileFilesTest, AnUnknownSavedSceneKeepsThePendingScene)
{
    for (const char* cfg : {"", "serialization.xml=1\n"}) {
        SCOPED_TRACE(cfg);
        testsupport::TempDir state;
        SavesContent c(state.str(), cfg);
        nameProfiles(c, 1);
        c.selectProfile(1);
        const std::string path = c.files().savedGamePath(1, "main");
        if (cfg[0] == '\0') {
            HoBinarySaveArchive archive;
            ASSERT_TRUE(archive.beginWrite());
            const char* gone = "gone";
            const char* noMusic = nullptr;
            uint8_t active = 0;
            int32_t zero = 0;
            float volume = 0.0f;
            ASSERT_TRUE(archive.transferString(&gone) && archive.transferByte(&active) &&
                        archive.transferInt(&zero) && archive.transferInt(&zero) &&
                        archive.transferString(&noMusic) && archive.transferFloat(&volume));
            testsupport::writeFile(path, std::string(archive.bytes().begin(), archive.bytes().end()));
        } else {
            fs::create_directories(path);
            ASSERT_TRUE(writeSaveZip(path + "/global.sav",
                                     "<CONTENT name='main'><MainScene type='scene_ref' value='gone'/></CONTENT>"));
        }
        c.content->sceneStack().setPendingScene(c.hall);
        ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
        EXPECT_EQ(c.content->sceneStack().getPendingScene(), c.hall);
    }
}

// A binary state that cannot be written whole (a text longer than a chunk
// holds) is not saved: the save answers false, and the previous game and
// profile list stay as they were.
TEST(HoProfileFilesTest, ABinaryStateThatCannotBeWrittenWholeIsNotSaved)
{
    testsupport::TempDir state;
    SavesContent c(state.str());
    nameProfiles(c, 1);
    c.selectProfile(1);
    c.progress()->setNumber(1.0f);
    ASSERT_TRUE(c.content->saveProfile(true));
    c.settle();
    const std::string path = c.files().savedGamePath(1, "main");
    const std::string list = c.files().profileListPath();
    const std::string savedBefore = testsupport::readFile(path);
    const std::string listBefore = testsupport::readFile(list);
    c.progress()->setText(intern(std::string(70000, 'x').c_str()));
    c.content->profile(1)->setNameText("renamed");
    EXPECT_FALSE(c.content->saveProfile(true));
    c.settle();
    EXPECT_EQ(testsupport::readFile(path), savedBefore);
    EXPECT_EQ(testsupport::readFile(list), listBefore);
    c.content->profile(1)->setNameText("player1");
    c.progress()->setNumber(0.0f);
    ASSERT_TRUE(c.content->loadProfileFile(path.c_str()));
    EXPECT_TRUE(holdsNumber(c.progress(), 1.0f));
}

namespace {

// Player 1's XML game at one moment: the current scene and the progress of
// the hall and of the cellar (a second gameplay scene), all changed.
void profileFilesPlayMoment(SavesContent& c, HoScene* current, float progress)
{
    c.content->setCurrentScene(current);
    c.progress()->setNumber(progress);
    HoScene* cellar = c.content->findScene(intern("cellar"));
    cellar->scriptContext->getVariable(intern("#progress"))->value->setNumber(progress);
    c.hall->changed = true;
    cellar->changed = true;
}

HoScene* profileFilesCellar(SavesContent& c)
{
    HoScene* cellar = c.add("cellar");
    cellar->isGameplay = true;
    cellar->setup();
    return cellar;
}

} // namespace

// The process killed at any step of writing an XML save (the disk keeps
// what the steps before it did, nothing after): the next load finds the
// previous save whole or the new one whole, file for file and byte for
// byte, and loads the one it finds; nothing of the save cut short is left
// in the folder.
TEST(HoProfileFilesTest, AnXmlSaveStoppedAtAnyStepLeavesOneSaveWhole)
{
    using Files = std::map<std::string, std::string>;
    testsupport::TempDir state;
    savetest::StoppingSaveFiles stopping;
    SavesContent c(state.str(), "serialization.xml=1\n");
    HoScene* cellar = profileFilesCellar(c);
    EValue* cellarProgress = cellar->scriptContext->getVariable(intern("#progress"))->value;
    nameProfiles(c, 1);
    c.selectProfile(1);
    const std::string folder = c.files().savedGamePath(1, "main");
    // The two saves in full, and the steps of writing the second.
    // The writer takes the files once the save has queued them all, so the
    // steps come in the same order every time.
    auto save = [&] {
        PausedSharedWriter paused;
        ASSERT_TRUE(c.content->saveProfile(true));
    };
    profileFilesPlayMoment(c, c.hall, 1.0f);
    save();
    c.settle();
    const Files previous = savetest::folderFiles(folder);
    stopping.stopAt(0);
    profileFilesPlayMoment(c, cellar, 2.0f);
    save();
    c.settle();
    const int steps = stopping.steps();
    const Files next = savetest::folderFiles(folder);
    ASSERT_EQ(previous.size(), 4u); // "global.sav", both rooms, "tasks_data.sav"
    ASSERT_NE(previous, next);
    ASSERT_GT(steps, 8);
    int foundPrevious = 0;
    int foundNext = 0;
    for (int stop = 1; stop <= steps + 1; ++stop) {
        SCOPED_TRACE("stopped at step " + std::to_string(stop) + " of " + std::to_string(steps));
        fs::remove_all(folder);
        for (const auto& [name, bytes] : previous)
            testsupport::writeFile(fs::path(folder) / name, bytes);
        stopping.stopAt(stop);
        profileFilesPlayMoment(c, cellar, 2.0f);
        save();
        c.settle();
        stopping.stopAt(0);
        // The next load, of a game played on meanwhile.
        c.progress()->setNumber(0.0f);
        cellarProgress->setNumber(0.0f);
        ASSERT_TRUE(c.content->loadProfileFile(folder.c_str()));
        const Files found = savetest::folderFiles(folder);
        EXPECT_TRUE(found == previous || found == next);
        const bool isNext = found == next;
        (isNext ? foundNext : foundPrevious)++;
        EXPECT_EQ(c.content->sceneStack().getPendingScene(), isNext ? cellar : c.hall);
        EXPECT_TRUE(holdsNumber(c.progress(), isNext ? 2.0f : 1.0f));
        EXPECT_TRUE(holdsNumber(cellarProgress, isNext ? 2.0f : 1.0f));
        // The loaded game is not entered: the next save is of the moment.
        c.content->sceneStack().setPendingScene(nullptr);
    }
    // Early stops keep the previous save, late ones the new.
    EXPECT_GT(foundPrevious, 0);
    EXPECT_GT(foundNext, 0);
    logReset();
}
