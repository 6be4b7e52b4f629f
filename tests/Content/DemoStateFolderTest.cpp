#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"
#include "Platform/System/PlatformMessageBox.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoSaveWriter.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HeadlessPlayer;
using demogame::RestartedDemo;

// The state folder of the demo played in a form, copied into `into`: the
// candle lit (it flies into the bar), the library entered and the hall
// again, so that every saved file holds the candle. Empty when it could not
// be played.
fs::path playStateFolderDemo(bool xml, const fs::path& into)
{
    RestartedDemo demo(xml);
    {
        HeadlessPlayer player(demo.gameFolder());
        if (!player.start() || !player.waitUntilIdle() || !player.clickElement("candle") || !player.runFor(600) ||
            !player.waitUntilIdle() || !player.clickElement("door") || !player.waitUntilIdle() ||
            !player.clickElement("arrow_back") || !player.waitUntilIdle() || player.currentSceneName() != "hall")
            return fs::path();
        HoSaveWriter::shared()->waitUntilIdle();
    }
    const fs::path state = into / (xml ? "xml" : "binary");
    fs::copy(demo.state.path(), state, fs::copy_options::recursive);
    return state;
}

// Both forms' played state folders, played once for the process.
const fs::path& stateFolderPlayedDemo(bool xml)
{
    static const testsupport::TempDir kept;
    static const fs::path binary = playStateFolderDemo(false, kept.path());
    static const fs::path inXml = playStateFolderDemo(true, kept.path());
    return xml ? inXml : binary;
}

// What a test puts at a saved file's name instead of the file.
enum class StateFolderOddThing { kPipe, kDevice, kSocket, kFolder, kTwoGigabytes, kLinkToPipe, kLinkToZero, kDangling };

const char* stateFolderOddName(StateFolderOddThing thing)
{
    switch (thing) {
    case StateFolderOddThing::kPipe: return "a named pipe";
    case StateFolderOddThing::kDevice: return "a device";
    case StateFolderOddThing::kSocket: return "a socket";
    case StateFolderOddThing::kFolder: return "a folder";
    case StateFolderOddThing::kTwoGigabytes: return "a file of 2 GB";
    case StateFolderOddThing::kLinkToPipe: return "a link to a named pipe";
    case StateFolderOddThing::kLinkToZero: return "a link to /dev/zero";
    case StateFolderOddThing::kDangling: return "a link that leads nowhere";
    }
    return "";
}

// The system's save files, except that the file at one name reads as a
// device until it is moved away: a test cannot make a real one without the
// right to.
class StateFolderDeviceAt : public platform::FaultInjectingSaveFiles {
public:
    explicit StateFolderDeviceAt(std::string path) : m_path(std::move(path)) { platform::setSaveFiles(this); }
    ~StateFolderDeviceAt() override { platform::setSaveFiles(nullptr); }
    StateFolderDeviceAt(const StateFolderDeviceAt&) = delete;
    StateFolderDeviceAt& operator=(const StateFolderDeviceAt&) = delete;
    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        const bool moved = FaultInjectingSaveFiles::renameNoReplace(from, to);
        if (moved && from == m_path)
            m_path.clear();
        return moved;
    }
    platform::SaveRead readAll(const std::string& path, std::string& out, uint64_t maxBytes) override
    {
        if (path != m_path)
            return FaultInjectingSaveFiles::readAll(path, out, maxBytes);
        out.clear();
        platform::SaveRead read;
        read.result = platform::SaveRead::kNotAFile;
        read.notAFile = "a device";
        return read;
    }

private:
    std::string m_path;
};

// Makes the thing at `at` (its folder made first); things a link leads to
// go into `elsewhere`, outside the state folder.
void plantStateFolderOddThing(StateFolderOddThing thing, const fs::path& at, const fs::path& elsewhere)
{
    fs::remove_all(at);
    fs::create_directories(at.parent_path());
    switch (thing) {
    case StateFolderOddThing::kPipe:
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        break;
    case StateFolderOddThing::kDevice:
        // A plain file the door reads as a device (StateFolderDeviceAt).
        testsupport::writeFile(at, "a device");
        break;
    case StateFolderOddThing::kSocket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(at.string().size(), sizeof address.sun_path) << at;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket, 0);
        const int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(socket);
        ASSERT_EQ(bound, 0);
        break;
    }
    case StateFolderOddThing::kFolder:
        testsupport::writeFile(at / "inside.txt", "the player's own");
        break;
    case StateFolderOddThing::kTwoGigabytes:
        testsupport::writeFile(at, "");
        fs::resize_file(at, uint64_t(2) << 30);
        break;
    case StateFolderOddThing::kLinkToPipe: {
        const fs::path pipe = elsewhere / "pipe";
        fs::create_directories(elsewhere);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        fs::create_symlink(pipe, at);
        break;
    }
    case StateFolderOddThing::kLinkToZero:
        fs::create_symlink("/dev/zero", at);
        break;
    case StateFolderOddThing::kDangling:
        fs::create_symlink(elsewhere / "nowhere", at);
        break;
    }
}

// Every entry under the folder whose name says it was set aside.
std::vector<std::string> stateFolderSetAside(const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find(".damaged") != std::string::npos) {
            // By its path below the folder; a link is not followed.
            found.push_back(it->path().string().substr(folder.string().size() + 1));
            it.disable_recursion_pending();
        }
    }
    return found;
}

} // namespace

// Something at the name of the profile list or of a saved game's global
// file that is no saved file the game wrote (a named pipe, a device, a
// socket, a folder, a file of 2 GB, a link to a pipe or to /dev/zero, a
// link leading nowhere) says nothing of the saves beside it. The start
// sets it aside alone, under a ".damaged" name of its own (the thing as it
// was), names it in the log, and plays on from the intact saves as it does
// when the name is free: the player finds the candle lit, and, where the
// bar is kept beside it, in the bar. The player is told once, in a
// "Loading error." box, which file could not be read and where it went. A
// room entered then saves without a word, and the saved game beside it is
// never set aside. The XML game's global file is tried with its rooms
// loaded lazily too, whose files are read as they are entered.
TEST(DemoStateFolderTest, OneOddFileNeverCostsTheSavedGame)
{
    struct Case {
        bool xml;
        const char* name; // in the state folder
        StateFolderOddThing thing;
        bool lazy;
        bool barKept; // the bar is read from another file than the odd one's
    };
    using Odd = StateFolderOddThing;
    const Case cases[] = {
        {false, "profiles.sav", Odd::kPipe, false, true},
        {false, "profiles.sav", Odd::kDevice, false, true},
        {false, "profiles.sav", Odd::kSocket, false, true},
        {false, "profiles.sav", Odd::kFolder, false, true},
        {false, "profiles.sav", Odd::kTwoGigabytes, false, true},
        {false, "profiles.sav", Odd::kLinkToZero, false, true},
        {false, "profiles.sav", Odd::kDangling, false, true},
        {false, "profile_Player_main.sav", Odd::kLinkToPipe, false, true},
        {true, "profiles/global.sav", Odd::kPipe, false, true},
        {true, "profiles/global.sav", Odd::kFolder, false, true},
        {true, "profiles/global.sav", Odd::kLinkToPipe, false, true},
        {true, "profiles/global.sav", Odd::kDangling, false, true},
        {true, "profile_Player_main/global.sav", Odd::kPipe, false, false},
        {true, "profile_Player_main/global.sav", Odd::kDevice, true, false},
        {true, "profile_Player_main/global.sav", Odd::kSocket, true, false},
        {true, "profile_Player_main/global.sav", Odd::kFolder, false, false},
        {true, "profile_Player_main/global.sav", Odd::kTwoGigabytes, true, false},
        {true, "profile_Player_main/global.sav", Odd::kLinkToZero, false, false},
        {true, "profile_Player_main/global.sav", Odd::kDangling, true, false},
    };
    const fs::path& binaryState = stateFolderPlayedDemo(false);
    const fs::path& xmlState = stateFolderPlayedDemo(true);
    ASSERT_FALSE(binaryState.empty());
    ASSERT_FALSE(xmlState.empty());
    for (const Case& c : cases) {
        const std::string label = std::string(c.xml ? "XML " : "binary ") + c.name + ", " +
                                  stateFolderOddName(c.thing) + (c.lazy ? ", rooms loaded lazily" : "");
        SCOPED_TRACE(label);
        RestartedDemo demo(c.xml);
        if (c.lazy && !testsupport::demoLazyLoad()) {
            const fs::path config = demo.gameFolder() / "data/game.cfg";
            testsupport::writeFile(config, testsupport::readFile(config) + "\nlazy_load=1\n");
        }
        fs::remove_all(demo.state.path());
        fs::copy(c.xml ? xmlState : binaryState, demo.state.path(), fs::copy_options::recursive);
        const fs::path at = demo.state.path() / c.name;
        testsupport::TempDir elsewhere;
        ASSERT_NO_FATAL_FAILURE(plantStateFolderOddThing(c.thing, at, elsewhere.path()));
        const fs::file_type planted = fs::symlink_status(at).type();
        {
            std::unique_ptr<StateFolderDeviceAt> device;
            if (c.thing == Odd::kDevice)
                device = std::make_unique<StateFolderDeviceAt>(at.string());
            HeadlessPlayer player(demo.gameFolder());
            {
                testsupport::HangWatchdog watchdog("the start of the demo with " + label);
                ASSERT_TRUE(player.start()) << player.failure();
                ASSERT_TRUE(player.waitUntilIdle());
            }
            EXPECT_EQ(stateFolderSetAside(demo.state.path()), std::vector<std::string>{std::string(c.name) + ".damaged"})
                << "set aside alone";
            EXPECT_EQ(fs::symlink_status(at.string() + ".damaged").type(), planted) << "as it was";
            EXPECT_NE(player.log().find(at.string()), std::string::npos) << "named in the log";
            // Played on from the intact saves (the hall looked into as the
            // player finds it, when its family is away).
            player.loadFamily("hall");
            EXPECT_EQ(player.number("#candle_lit", "hall"), 2.0f);
            if (c.barKept) {
                EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"});
            }
            ASSERT_TRUE(player.frames(2));
            const std::vector<platform::RecordingMessageBox::Message>& told = player.fixture().messages.messages;
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].caption, "Loading error.");
            // The file by its name in its folder (the game's state folder
            // is elsewhere in a test).
            const std::string file = at.filename().string();
            EXPECT_NE(told[0].text.find("Part of your saved game could not be read in the game's folder\n" +
                                        at.parent_path().string() + "\n(\"" + file + "\": it is "),
                      std::string::npos)
                << told[0].text;
            EXPECT_NE(told[0].text.find("It was set aside as \"" + file + ".damaged\""), std::string::npos)
                << told[0].text;
            // A room entered saves, without a word (the backup holds the
            // player in the library).
            const bool inTheHall = player.currentSceneName() == "hall";
            ASSERT_TRUE(player.clickElement(inTheHall ? "door" : "arrow_back"));
            ASSERT_TRUE(player.waitUntilIdle());
            ASSERT_EQ(player.currentSceneName(), inTheHall ? "library" : "hall");
            HoSaveWriter::shared()->waitUntilIdle();
            ASSERT_TRUE(player.frames(2));
            EXPECT_EQ(told.size(), 1u) << "the saves go on";
            demogame::expectNoScriptErrors(player);
        }
        EXPECT_EQ(stateFolderSetAside(demo.state.path()), std::vector<std::string>{std::string(c.name) + ".damaged"});
    }
}
