#include "Engine/System/KStateFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "TestSupport.h"

namespace {

using StateFileStep = platform::FaultInjectingSaveFiles::Step;

// Installs a fault-injecting door for the test's life.
struct StateFileInjectedDoor {
    platform::FaultInjectingSaveFiles files;
    StateFileInjectedDoor() { platform::setSaveFiles(&files); }
    ~StateFileInjectedDoor() { platform::setSaveFiles(nullptr); }
};

} // namespace

// A state file that is no saved game (the options, a configuration written
// back) goes through the save files' door step by step, as a save does: a
// temporary written, flushed and synced, renamed over the file, the folder
// synced. A failure at any step keeps the file before whole and leaves no
// temporary; one at the folder's sync leaves the new file in place but is
// answered as a failure.
TEST(KStateFileTest, AStateFileIsWrittenWholeThroughTheDoorAndAFailedStepKeepsTheOldFile)
{
    struct Case {
        StateFileStep step;
        bool newInPlace;
    };
    const Case cases[] = {
        {StateFileStep::kCount, true},       {StateFileStep::kCreate, false}, {StateFileStep::kWrite, false},
        {StateFileStep::kFlush, false},      {StateFileStep::kSync, false},   {StateFileStep::kClose, false},
        {StateFileStep::kRename, false},     {StateFileStep::kSyncFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        testsupport::TempDir folder;
        const std::string path = (folder / "options.cfg").string();
        testsupport::writeFile(path, "old\r\n");
        StateFileInjectedDoor door;
        door.files.failAt(c.step, c.step == StateFileStep::kCount ? 0 : 1);
        std::string failure;
        const bool written = writeStateFile(path, "new\r\n", "Test", "the test file", &failure);
        const bool failed = c.step != StateFileStep::kCount;
        EXPECT_EQ(written, !failed);
        EXPECT_EQ(failure, failed ? "injected failure" : "");
        EXPECT_EQ(testsupport::readFile(path), c.newInPlace ? "new\r\n" : "old\r\n");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".temp")));
        if (!failed) {
            EXPECT_EQ(door.files.calls(StateFileStep::kSync), 1);
            EXPECT_EQ(door.files.calls(StateFileStep::kSyncFolder), 1);
            EXPECT_EQ(door.files.renames(), path + ".temp>" + path + "\n");
        }
    }
}

// Nothing stands at the temporary's name that the write goes through: a
// link there is removed (the file it leads to keeps its bytes) and logged.
TEST(KStateFileTest, ALinkAtTheTemporaryIsRemovedNotWrittenThrough)
{
    testsupport::TempDir folder;
    const std::string path = (folder / "textures.cfg").string();
    testsupport::writeFile(folder / "outside.txt", "the player's own");
    std::filesystem::create_symlink(folder / "outside.txt", path + ".temp");
    logReset();
    ASSERT_TRUE(writeStateFile(path, "a=1\n", "Configuration", "the configuration"));
    EXPECT_EQ(testsupport::readFile(path), "a=1\n");
    EXPECT_EQ(testsupport::readFile(folder / "outside.txt"), "the player's own");
    EXPECT_NE(logEarlyBuffer().find("Configuration: '" + path +
                                    ".temp' is a link and stands in the way of the configuration: it is removed"),
              std::string::npos)
        << logEarlyBuffer();
    logReset();
}
