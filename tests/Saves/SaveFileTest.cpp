#include "Saves/SaveFile.h"

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "TestSupport.h"

using Step = platform::FaultInjectingSaveFiles::Step;

namespace {

// Installs a fault-injecting file layer for the test's life.
struct InjectedSaveFiles {
    platform::FaultInjectingSaveFiles files;
    InjectedSaveFiles() { platform::setSaveFiles(&files); }
    ~InjectedSaveFiles() { platform::setSaveFiles(nullptr); }
};

} // namespace

TEST(SaveFileTest, WritesThroughATemporaryFileRenamedOverTheOld)
{
    testsupport::TempDir folder;
    std::string path = (folder / "game.sav").string();
    testsupport::writeFile(path, "old");
    InjectedSaveFiles injected;
    ASSERT_TRUE(writeSaveFile(path, "new"));
    EXPECT_EQ(testsupport::readFile(path), "new");
    EXPECT_EQ(injected.files.renames(), path + ".tmp>" + path + "\n");
    EXPECT_EQ(injected.files.calls(Step::kSync), 1);
    EXPECT_EQ(injected.files.calls(Step::kSyncFolder), 1);
}

TEST(SaveFileTest, AFailureAtAnyStepKeepsThePreviousFileAndIsLogged)
{
    const Step steps[] = {Step::kCreate, Step::kWrite, Step::kFlush, Step::kSync, Step::kClose, Step::kRename};
    for (Step step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        testsupport::TempDir folder;
        std::string path = (folder / "game.sav").string();
        testsupport::writeFile(path, "previous");
        InjectedSaveFiles injected;
        injected.files.failAt(step, 1);
        logReset();
        EXPECT_FALSE(writeSaveFile(path, std::string(5000000, 'n'))); // two pieces of writing
        EXPECT_EQ(testsupport::readFile(path), "previous");
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        EXPECT_NE(logEarlyBuffer().find("Save: cannot write '" + path + "': injected failure"), std::string::npos);
    }
    // The second piece of a large write fails as surely as the first.
    testsupport::TempDir folder;
    std::string path = (folder / "game.sav").string();
    testsupport::writeFile(path, "previous");
    InjectedSaveFiles injected;
    injected.files.failAt(Step::kWrite, 2);
    EXPECT_FALSE(writeSaveFile(path, std::string(5000000, 'n')));
    EXPECT_EQ(testsupport::readFile(path), "previous");
    logReset();
}

TEST(SaveFileTest, AFolderThatCannotBeSyncedIsReported)
{
    testsupport::TempDir folder;
    std::string path = (folder / "game.sav").string();
    InjectedSaveFiles injected;
    injected.files.failAt(Step::kSyncFolder, 1);
    EXPECT_FALSE(writeSaveFile(path, "new"));
    EXPECT_EQ(testsupport::readFile(path), "new"); // in place, but not known to be durable
    logReset();
}

TEST(SaveFileTest, MissingFolderFailsWithoutTouchingAnything)
{
    testsupport::TempDir folder;
    EXPECT_FALSE(writeSaveFile((folder / "no" / "game.sav").string(), "x"));
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
    logReset();
}
