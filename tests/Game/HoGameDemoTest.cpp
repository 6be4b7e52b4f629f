// The demo game played end to end: the real program in demo/, headless,
// through its splash logos to the core's start-up, ended by the frame limit.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

using testsupport::readFile;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

using testsupport::gameProgram;

TEST(HoGameDemoTest, TheDemoStartsShowsItsSplashAndReachesTheCore)
{
    std::filesystem::path game = gameProgram();
    if (game.empty() || !std::filesystem::exists(game))
        HO_SKIP_WITHOUT_TOOL() << "hogame is not built";
    TempDir temp;
    std::filesystem::path demo = testsupport::demoFolder();
    std::string out = (temp / "console.txt").string();
    // Four logos of 4000 ms at 60 frames a second take 960 frames; the core
    // starts in the frame after.
    int status = runCommand("XDG_DATA_HOME=" + shellQuote(temp.str()) +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HO_QUIT_AFTER_FRAMES=1000 " +
                                shellQuote(game.string()) + " > " + shellQuote(out) + " 2>&1",
                            demo);
    EXPECT_EQ(status, 0);

    std::filesystem::path state = temp.path() / "Tarvok" / "LanternKeep";
    std::string log = readFile(state / "log.txt");
    for (const char* line : {"System: running on ", "System: data path is ", "Game: state path is ",
                             "D3D9: creating ", "D3D9: game window successfully created",
                             "Number of characters #1: 95", "D3D9: cleaned up"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_LT(log.find("Game: state path is "), log.find("D3D9: creating ")) << "the state folder comes first";
    EXPECT_LT(log.find("D3D9: creating "), log.find("Number of characters #1")) << "the core comes after the splash";

    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.find(", ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find(", FAILED"), std::string::npos) << line;
        EXPECT_EQ(line.find("Loading error"), std::string::npos) << line;
    }
    // The console got the same lines.
    EXPECT_NE(readFile(out).find("Game: state path is "), std::string::npos);
    // The options file is written at exit.
    EXPECT_NE(readFile(state / "options.cfg").find("hd_graphics="), std::string::npos);
}

} // namespace
