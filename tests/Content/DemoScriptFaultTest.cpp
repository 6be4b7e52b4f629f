// The demo game with a broken hall script: random bytes, a script cut off
// inside a block, an endless loop, blocks nested 100,000 deep and a fault
// that recurs every step. The game starts and plays on, shows nothing of
// it on the screen, and its log names each fault and the script it is in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"
#include "TestSupport.h"

namespace {

using testsupport::HeadlessPlayer;

const char* const kFaultHallScript = "data/main/scenes/hall/hall.script";

// Bytes 1..255 from a fixed seed (a zero byte would end the text early).
std::string faultRandomBytes(size_t count)
{
    std::string bytes;
    uint32_t state = 12345u;
    while (bytes.size() < count) {
        state = state * 1103515245u + 12345u;
        const char byte = static_cast<char>((state >> 16) & 0xFF);
        if (byte != 0)
            bytes += byte;
    }
    return bytes;
}

std::string faultDemoHall()
{
    return testsupport::readFile(testsupport::sourceDir() / "demo" / kFaultHallScript);
}

// The hall's own script cut off after its first lines, inside "init".
std::string faultCutHall()
{
    const std::string hall = faultDemoHall();
    const size_t cut = hall.find(" set #visits 0");
    return cut == std::string::npos ? std::string() : hall.substr(0, cut);
}

std::string faultNestedBlocks(int depth)
{
    std::string text = "init {\n";
    for (int i = 0; i < depth; ++i)
        text += "if 1 = 1 {\n";
    for (int i = 0; i < depth; ++i)
        text += "}\n";
    return text + "}\n";
}

struct FaultCase {
    const char* name;
    std::function<std::string()> script;
    // The log line that names the fault: the hall's script, its line and
    // the message.
    const char* logged;
    // Whether that line comes once (random bytes give many unknown words).
    bool once;
};

TEST(DemoScriptFaultTest, ABrokenHallScriptIsLoggedAndTheGamePlaysOn)
{
    const FaultCase cases[] = {
        {"random bytes", [] { return faultRandomBytes(4096); }, ": Unknown command", false},
        {"cut inside a block", faultCutHall, ": Expected }", true},
        {"an endless loop", [] { return "init {\n set #spins 0\n while 1 = 1 {\n  add #spins 1\n }\n}\n"; },
         "Error in script hall, line 3: Script stopped after 2000000 commands in one step (endless loop?)", true},
        {"blocks nested 100,000 deep", [] { return faultNestedBlocks(100000); },
         "Error in script hall, line 128: Blocks nested deeper than 128", true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir game;
        testsupport::copyDemo(game.path() / "demo");
        const std::string script = c.script();
        ASSERT_FALSE(script.empty());
        testsupport::writeFile(game.path() / "demo" / kFaultHallScript, script);

        HeadlessPlayer player(game.path() / "demo");
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.frames(30)) << "the game plays on";
        EXPECT_EQ(player.currentSceneName(), "hall");
        const std::vector<std::string> lines = player.logLines(c.logged);
        if (c.once) {
            EXPECT_EQ(lines.size(), 1u) << player.log();
        } else {
            EXPECT_FALSE(lines.empty()) << player.log();
        }
        // Every report names the hall's script, also where a stray "}"
        // stopped the reading.
        for (const std::string& line : player.logLines("Error in script"))
            EXPECT_NE(line.find("Error in script hall, line "), std::string::npos) << line;
        EXPECT_TRUE(player.fixture().messages.messages.empty()) << "nothing reaches the screen";
    }
}

// A fault in the hall's handler list comes back every logic step: the log
// holds its text once, then its count.
TEST(DemoScriptFaultTest, AFaultOfEveryStepIsLoggedOnceWithItsCount)
{
    testsupport::TempDir game;
    testsupport::copyDemo(game.path() / "demo");
    testsupport::writeFile(game.path() / "demo" / kFaultHallScript,
                           faultDemoHall() + "\ncount_array #n\n");
    HeadlessPlayer player(game.path() / "demo");
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.runFor(1500));
    const std::string fault = "Error: ERROR: Make sure you entered the correct parameters";
    EXPECT_EQ(player.logLines(fault).size(), 3u) << player.log();
    EXPECT_TRUE(player.logHas(fault + " (reported 10 times)"));
    EXPECT_TRUE(player.logHas(fault + " (reported 100 times)"));
    EXPECT_FALSE(player.logHas(fault + " (reported 1000 times)"));
    EXPECT_EQ(player.number("#visits"), 1.0f) << "the hall's own script still runs";
}

} // namespace
