// The game program (source/main.cpp) run as a process on a copy of the demo:
// its exit code and what it tells the console, on a display of each kind the
// machine can give and with another copy already running.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

using testsupport::readFile;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using testsupport::gameProgram;

class GameProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(gameProgram()))
            HO_SKIP_WITHOUT_TOOL() << "hogame is not built";
        testsupport::copyDemo(demo);
    }

    // Runs the game in the demo's copy with the given environment and
    // command prefix; returns its exit code (-1 when it did not exit).
    // The leak checker runs with no suppression file: the game's own
    // suppressions must do.
    int play(const std::string& environment, const std::string& prefix = "")
    {
        const std::string command = "env -u LSAN_OPTIONS XDG_DATA_HOME=" + shellQuote(temp.str()) +
                                    " SDL_AUDIODRIVER=dummy " + environment + " " + prefix + " " +
                                    shellQuote(gameProgram().string()) + " > " +
                                    shellQuote((temp / "console.txt").string()) + " 2>&1";
        return runCommand(command, demo);
    }
    std::string console() const { return readFile(temp / "console.txt"); }

    TempDir temp;
    std::filesystem::path demo = temp / "demo";
};

TEST_F(GameProgramTest, ANormalRunEndsWithZeroOnEveryDisplay)
{
    struct Case {
        const char* name;
        const char* environment;
        const char* prefix;
        const char* tool; // needed to run the case
    };
    // Without a display SDL's offscreen driver stands in; under Xvfb the
    // game meets an X server as on a desktop.
    const Case cases[] = {
        {"offscreen", "SDL_VIDEODRIVER=offscreen", "", "env"},
        {"X display", "", "xvfb-run -a -s '-screen 0 1280x1024x24'", "xvfb-run"},
    };
    for (const Case& c : cases) {
        if (!testsupport::haveTool(c.tool))
            continue;
        const int code = play(std::string(c.environment) + " HO_QUIT_AFTER_FRAMES=5", c.prefix);
        const std::string out = console();
        if (out.find("D3D9: game window successfully created") == std::string::npos) {
            ADD_FAILURE() << c.name << ": no window\n" << out;
            continue;
        }
        EXPECT_EQ(code, 0) << c.name << "\n" << out;
        EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << c.name << "\n" << out;
    }
}

TEST_F(GameProgramTest, NothingToPlayEndsWithOneAndTheMessageReachesTheConsole)
{
    // A damaged copy: the content list is empty. Without the splash
    // pictures the core starts after 4000 ms of frames (240 at 60 a
    // second), and only the core looks for what there is to play: a run
    // whose frame limit ends it during the splash is a normal run.
    writeFile(demo / "data" / "content.cfg", "");
    std::filesystem::remove_all(demo / "splash");
    std::filesystem::remove_all(demo / "data" / "splash");
    struct Case {
        int frames;
        int exitCode;
    };
    for (const Case& c : {Case{2000, 1}, Case{60, 0}}) {
        const int code = play("SDL_VIDEODRIVER=dummy HO_QUIT_AFTER_FRAMES=" + std::to_string(c.frames));
        const std::string out = console();
        EXPECT_EQ(code, c.exitCode) << c.frames << " frames\n" << out;
        EXPECT_EQ(out.find("Loading error: No content to load") != std::string::npos, c.exitCode == 1)
            << c.frames << " frames\n" << out;
        // The dummy display has no message box: the box's text goes to the
        // console instead.
        EXPECT_EQ(out.find("Loading error.: No content to load") != std::string::npos, c.exitCode == 1)
            << c.frames << " frames\n" << out;
    }
}

TEST_F(GameProgramTest, WithoutADisplayOnlyAFrameLimitLetsTheGamePlay)
{
    if (!testsupport::haveTool("timeout"))
        HO_SKIP_WITHOUT_TOOL() << "timeout is not installed";
    // The drivers SDL falls back on without a display (offscreen) or is
    // told to use (dummy) show nothing: without a frame limit nobody could
    // see or close the game, so it says so and ends. A game that plays on
    // anyway is stopped after a minute (exit 124). The empty driver is SDL's
    // own choice on a machine with neither an X nor a Wayland display.
    for (const char* driver : {"offscreen", "dummy", ""}) {
        const int code = play(std::string("DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR= SDL_VIDEODRIVER=") + driver +
                                  " HO_QUIT_AFTER_FRAMES=",
                              "timeout 60");
        const std::string out = console();
        EXPECT_EQ(code, 1) << driver << "\n" << out;
        EXPECT_NE(out.find("Loading error: there is no display to show the game on (HO_QUIT_AFTER_FRAMES=N plays N "
                           "frames without one)"),
                  std::string::npos)
            << driver << "\n" << out;
        EXPECT_EQ(out.find("game window successfully created"), std::string::npos) << driver << "\n" << out;
        // Nothing that a library prints while SDL looks for a display.
        EXPECT_EQ(out.find("XDG_RUNTIME_DIR"), std::string::npos) << driver << "\n" << out;
        EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << driver << "\n" << out;
    }
}

TEST_F(GameProgramTest, ASecondCopyEndsWithTwoAndSaysWhy)
{
    if (!testsupport::haveTool("flock"))
        HO_SKIP_WITHOUT_TOOL() << "flock is not installed";
    const std::filesystem::path state = temp / "Tarvok" / "LanternKeep";
    std::filesystem::create_directories(state);
    const std::string lockFile = (state / "__nirvo_wclass_LanternKeep__.lock").string();
    const std::string ready = (temp / "held").string();
    const std::string release = (temp / "release").string();
    // Another process holds the instance lock, as a running game does, until
    // this copy has ended (at most a minute, so a failed test leaves nothing
    // behind).
    ASSERT_EQ(runCommand("(flock -x " + shellQuote(lockFile) + " -c 'touch " + shellQuote(ready) +
                         "; for i in $(seq 600); do [ -e " + shellQuote(release) +
                         " ] && break; sleep 0.1; done' &) ; for i in $(seq 50); do [ -e " + shellQuote(ready) +
                         " ] && exit 0; sleep 0.1; done; exit 1"),
              0);
    const int code = play("SDL_VIDEODRIVER=dummy HO_QUIT_AFTER_FRAMES=5");
    writeFile(release, "");
    const std::string out = console();
    EXPECT_EQ(code, 2) << out;
    EXPECT_NE(out.find("Game: another copy of Lantern Keep is running; this one ends"), std::string::npos) << out;
    EXPECT_EQ(out.find("D3D9: creating"), std::string::npos) << "no window\n" << out;
}

// A named pipe at the profile list's name, in either save form, once held
// the start on a black screen: the binary form until a signal, the XML form
// even past SIGTERM. The start now reads past it (the pipe is set aside and
// named), and SIGTERM then ends the game as closing its window does. A game
// that does not end within half a minute of the signal is killed (exit 99);
// one that never gets past the pipe gets the signal after a minute all the
// same.
TEST_F(GameProgramTest, SigtermEndsAGameWhoseProfileListIsAPipe)
{
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        const std::filesystem::path state = temp / "Tarvok" / "LanternKeep";
        std::filesystem::remove_all(state);
        const std::filesystem::path list = state / (xml ? "profiles/global.sav" : "profiles.sav");
        std::filesystem::create_directories(list.parent_path());
        ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
        if (xml)
            writeFile(demo / "data" / "game.cfg", readFile(demo / "data" / "game.cfg") + "\nserialization.xml=1\n");
        const std::string consoleFile = shellQuote((temp / "console.txt").string());
        const std::string command =
            "env -u LSAN_OPTIONS XDG_DATA_HOME=" + shellQuote(temp.str()) +
            " SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen HO_QUIT_AFTER_FRAMES=1000000 " +
            shellQuote(gameProgram().string()) + " > " + consoleFile +
            " 2>&1 & pid=$!; for i in $(seq 600); do grep -q 'not a plain file' " + consoleFile +
            " && break; sleep 0.1; done; sleep 1; kill -TERM $pid; for i in $(seq 300); do kill -0 $pid 2>/dev/null "
            "|| break; sleep 0.1; done; if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; exit 99; fi; "
            "wait $pid";
        const int code = runCommand(command, demo);
        const std::string out = console();
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("Save: the saved file '" + list.string() + "' cannot be read: it is a named pipe, not a "
                           "plain file"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(list.string() + ".damaged"))) << out;
        EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
    }
}

} // namespace
