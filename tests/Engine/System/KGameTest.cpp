/*
 * Drives KGame through a scripted window and a small concrete game, and checks its frame stepping,
 * window ownership, built-in strings, state path and fatal file error. A test sets the window's
 * frame time, calls beginFrame and reads back the step count and the time still owed. The fixture
 * empties the log and fixes its clock around each test, so whole log lines can be compared. The
 * state path tests point XDG_DATA_HOME at a temporary folder, and the fatal error runs in a child
 * process because it ends the program.
 */
#include "Engine/System/KGame.h"

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Platform/System/PlatformMessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::ScopedEnv;

// A window that reports the frame times a test scripts.
class ScriptedWindow : public KGameWindow {
public:
    // The flag belongs to the test and has to outlive the window, which sets it on destruction.
    explicit ScriptedWindow(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~ScriptedWindow() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    void processEvents() override { ++eventPasses; }
    double getFrameTime() override { return frameTime; }

    double frameTime = 16.67;
    int eventPasses = 0;

private:
    bool* m_deleted;
};

class TestGame : public KGame {
public:
    const char* getGameName() override { return "Test Game"; }
    const char* getSafeGameName() override { return safeName.c_str(); }
    const char* getCompanyFolder() override { return company.c_str(); }
    const char* getGameVersion() override { return "1.0"; }
    void run() override {}

    // Public so that a test can change the names before createStatePath reads them.
    std::string safeName = "TestGame";
    std::string company = "Tarvok";
};

// Gives the "09:05:07" that the expected log lines start with.
std::tm gameClockTime()
{
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

class KGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        logSetClock(gameClockTime);
    }
    void TearDown() override { logReset(); }
};

TEST_F(KGameTest, FrameStepsCarryTheRemainderAndClampStalls)
{
    struct Frame {
        double frameTime;
        int steps;
        double accumulator;
    };
    // Each row continues from the row before.
    const Frame frames[] = {
        {16.67, 1, -6.67},
        {16.67, 2, -3.34},
        {0.0, 0, -3.34},
        {7.0, 1, -0.34},
        {5.0, 0, -5.34},
        {1000.0, 20, 0.0}, // a stall owes at most 200 ms
        {195.0, 19, -5.0},
        {250.0, 20, 0.0}, // the clamp applies to the whole debt
        {9.99, 0, -9.99},
        {0.02, 1, -0.01},
        {-30.0, 0, 29.99}, // a frame time below 0 owes nothing
        {35.0, 0, -5.01},
    };
    TestGame game;
    auto* window = new ScriptedWindow;
    game.setWindow(window);
    int frameNumber = 0;
    for (const Frame& frame : frames) {
        window->frameTime = frame.frameTime;
        game.beginFrame();
        ++frameNumber;
        EXPECT_EQ(game.getStepCount(), frame.steps) << "frame " << frameNumber;
        EXPECT_NEAR(game.getAccumulator(), frame.accumulator, 1e-9) << "frame " << frameNumber;
        // The last frame time is the raw value from the window, even where the debt was clamped.
        EXPECT_EQ(game.getLastFrameTime(), frame.frameTime);
        EXPECT_EQ(window->eventPasses, frameNumber);
    }
}

TEST_F(KGameTest, SixtyFramesOfSixtyHertzGiveAboutOneSecondOfSteps)
{
    TestGame game;
    auto* window = new ScriptedWindow;
    window->frameTime = 1000.0 / 60.0;
    game.setWindow(window);
    int total = 0;
    // 600 frames of 16.67 ms are 10 seconds, or 1000 steps of 10 ms; rounding may leave the last
    // step just short, hence 999. Less than 10 ms is carried over, so a frame owes under 26.67 ms
    // and runs one or two steps.
    for (int i = 0; i < 600; ++i) {
        game.beginFrame();
        total += game.getStepCount();
        ASSERT_GE(game.getStepCount(), 1);
        ASSERT_LE(game.getStepCount(), 2);
        ASSERT_GT(game.getAccumulator(), -10.0);
        ASSERT_LE(game.getAccumulator(), 0.0);
    }
    EXPECT_GE(total, 999);
    EXPECT_LE(total, 1000);
}

TEST_F(KGameTest, WithoutAWindowTheStepCountStays)
{
    TestGame game;
    auto* window = new ScriptedWindow;
    window->frameTime = 30.0;
    game.setWindow(window);
    game.beginFrame();
    EXPECT_EQ(game.getStepCount(), 3);
    // With no window there is no frame time to read, so beginFrame leaves the 3 steps of the 30 ms
    // frame in place.
    game.setWindow(nullptr);
    game.beginFrame();
    EXPECT_EQ(game.getStepCount(), 3);
}

TEST_F(KGameTest, ResetForgetsOwedTime)
{
    TestGame game;
    auto* window = new ScriptedWindow;
    window->frameTime = 15.0;
    game.setWindow(window);
    game.beginFrame();
    EXPECT_EQ(game.getAccumulator(), -5.0);
    // Without the reset, the 5 ms still owed and the next 5 ms would add up to a full step.
    game.resetAccumulator();
    window->frameTime = 5.0;
    game.beginFrame();
    EXPECT_EQ(game.getStepCount(), 0);
}

TEST_F(KGameTest, TheGameOwnsItsWindowAndIsTheCurrentGame)
{
    bool deleted = false;
    {
        TestGame game;
        EXPECT_EQ(KGame::current(), &game);
        // The window must come from new, since the game deletes it; the inner scope ends the game
        // so that both effects can be seen.
        game.setWindow(new ScriptedWindow(&deleted));
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(KGame::current(), nullptr);
}

TEST_F(KGameTest, BuiltinStrings)
{
    TestGame game;
    const std::vector<std::pair<const char*, const char*>> table = {
        {"BUILTIN_ERR_FILE", "Error opening file: %s"},
        {"BUILTIN_REPORT_CAPTION", "Crash report"},
        {"BUILTIN_ASSERTION", "Assertion failed at %s:%d"},
        {"BUILTIN_CRASH", "Exception 0x%08x (%s)"},
        {"BUILTIN_CRASH_PARAM", "Exception data: 0x%08x"},
        {"BUILTIN_REPORT_BODY", "OS: %s\nRenderer: %s\n\nStack trace:"},
        {"BUILTIN_REPORT_SEND", "Report to developer"},
        {"BUILTIN_REPORT_QUIT", "Quit"},
        {"BUILTIN_REPORT_EMAIL_SUBJECT", "%s crash report"},
    };
    for (const auto& [identifier, text] : table)
        EXPECT_STREQ(game.getBuiltinString(identifier), text);
    // Checked before the failing lookup, to show that known identifiers log nothing.
    EXPECT_EQ(logEarlyBuffer(), "");

    // Identifiers are matched by case; a miss returns null and leaves a log line.
    EXPECT_EQ(game.getBuiltinString("builtin_report_quit"), nullptr);
    EXPECT_EQ(logEarlyBuffer(), "09:05:07: Game: unknown built-in string ID 'builtin_report_quit'\n");
}

TEST_F(KGameTest, StatePathIsBuiltAndCreatedUnderTheApplicationDataFolder)
{
    testsupport::TempDir home;
    // The share folder does not exist yet, so createStatePath has to make the parent folders too.
    ScopedEnv data("XDG_DATA_HOME", (home.str() + "/share").c_str());
    TestGame game;
    game.createStatePath();
    const std::string expected = home.str() + "/share/Tarvok/TestGame";
    EXPECT_EQ(std::string(game.getStatePath()), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(logEarlyBuffer(), "09:05:07: Game: state path is " + expected + "\n");
}

TEST_F(KGameTest, NamesFromTheGameDataCannotLeadTheStatePathElsewhere)
{
    testsupport::TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home.str() + "/share").c_str());
    struct Case {
        const char* company;
        const char* safeName;
        const char* expected;
    };
    // Slashes and backslashes become underscores, and a name that is just ".." becomes "__". Dots
    // inside a longer name stay, because without separators "../../escape" is one plain folder
    // name. An empty safe name leaves the company folder with a closing slash.
    const Case cases[] = {
        {"Tarvok", "../../escape", "/share/Tarvok/.._.._escape"},
        {"..", "..", "/share/__/__"},
        {"a/b", "c\\d", "/share/a_b/c_d"},
        {"Tarvok", "", "/share/Tarvok/"},
    };
    for (const Case& c : cases) {
        TestGame game;
        game.company = c.company;
        game.safeName = c.safeName;
        game.createStatePath();
        EXPECT_EQ(std::string(game.getStatePath()), home.str() + c.expected);
    }
}

TEST_F(KGameTest, FatalFileErrorShowsTheDialogAndExitsWithFailure)
{
    // The statement runs in a child process, which must exit with code 1 and print "checked" to
    // stderr.
    EXPECT_EXIT(
        {
            platform::RecordingMessageBox box;
            platform::setMessageBox(&box);
            TestGame game;
            logReset();
            logSetClock(gameClockTime);
            // The dialog and the log are checked on the way out.
            static platform::RecordingMessageBox* seen = &box;
            std::atexit([] {
                // Runs inside exit(), which does not unwind the stack, so the box that seen points
                // to is still alive. The static pointer is needed because an atexit handler cannot
                // capture. The log line must be the first in the buffer, hence the comparison with
                // 0.
                bool ok = seen->messages.size() == 1 && seen->messages[0].caption == "Test Game" &&
                          seen->messages[0].text == "Error opening file: data/missing.png" &&
                          seen->messages[0].buttonText == "Quit" &&
                          logEarlyBuffer().find("09:05:07: Game: error opening file: data/missing.png\n") == 0;
                std::fputs(ok ? "checked" : "mismatch", stderr);
            });
            game.fatalFileError("data/missing.png");
        },
        testing::ExitedWithCode(1), "checked");
}

} // namespace
