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

// A save whose folder went away while the game ran makes it again, with
// every folder on the way to it; one whose way is blocked by a file fails,
// leaves the file alone and names it for the player.
TEST(SaveFileTest, AMissingFolderIsMadeAgainWithTheWholePath)
{
    struct Case {
        const char* name;
        const char* path;    // below the test's folder
        const char* blocker; // a file standing on the way, or null
        bool written;
    };
    const Case cases[] = {
        {"the folder", "state/game.sav", nullptr, true},
        {"the folder and its parents", "a/b/state/game.sav", nullptr, true},
        {"a file on the way", "a/b/state/game.sav", "a/b", false},
        {"a file in the folder's place", "profile_player_main/global.sav", "profile_player_main", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        resetSaveTrouble();
        logReset();
        if (c.blocker != nullptr)
            testsupport::writeFile(folder / c.blocker, "a file");
        const std::string path = (folder / c.path).string();
        EXPECT_EQ(writeSaveFile(path, "x"), c.written);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        const std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        EXPECT_EQ(notice.has_value(), !c.written);
        if (c.written) {
            EXPECT_EQ(testsupport::readFile(path), "x");
        } else {
            EXPECT_EQ(testsupport::readFile(folder / c.blocker), "a file");
            ASSERT_TRUE(notice.has_value());
            EXPECT_EQ(notice->fileInTheWay, (folder / c.blocker).string());
            EXPECT_EQ(saveTroubleReason(*notice, folder.str()),
                      std::string("the file \"") + c.blocker + "\" stands where a folder of that name should be");
            EXPECT_NE(logEarlyBuffer().find("Save: the file '" + (folder / c.blocker).string() +
                                              "' stands where a folder of that name should be"),
                      std::string::npos);
        }
        logReset();
    }
    resetSaveTrouble();
}

// A failure the player can mend (a full disk, a folder gone, no right to
// write) is handed out to be told once a game; others are only logged, and
// nothing is handed out after the start-up warning was given.
TEST(SaveFileTest, AFailureThePlayerCanMendIsHandedOutOnceAGame)
{
    using platform::SaveTrouble;
    struct Case {
        SaveTrouble trouble;
        bool handedOut;
    };
    const Case cases[] = {
        {SaveTrouble::kDiskFull, true},
        {SaveTrouble::kNoFolder, true},
        {SaveTrouble::kNoRight, true},
        {SaveTrouble::kOther, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.trouble));
        testsupport::TempDir folder;
        const std::string path = (folder / "game.sav").string();
        InjectedSaveFiles injected;
        resetSaveTrouble();
        injected.files.failAt(Step::kWrite, 1, c.trouble);
        EXPECT_FALSE(writeSaveFile(path, "x"));
        std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_EQ(notice.has_value(), c.handedOut);
        if (notice) {
            EXPECT_EQ(notice->path, path);
            EXPECT_EQ(notice->trouble, c.trouble);
        }
        // Failing again: told once is enough.
        injected.files.failAt(Step::kCreate, 1, SaveTrouble::kDiskFull);
        EXPECT_FALSE(writeSaveFile(path, "x"));
        EXPECT_EQ(takeSaveTroubleToTell().has_value(), !c.handedOut);
    }
    // The rotation's renames count as well.
    testsupport::TempDir folder;
    const std::string path = (folder / "game.sav").string();
    testsupport::writeFile(path, "old");
    InjectedSaveFiles injected;
    resetSaveTrouble();
    injected.files.failAt(Step::kRename, 2, SaveTrouble::kNoRight);
    EXPECT_FALSE(writeRotatedSave(path, std::string("new")));
    std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->trouble, SaveTrouble::kNoRight);
    // After the start-up warning nothing more is handed out.
    resetSaveTrouble();
    markSaveTroubleTold();
    injected.files.failAt(Step::kCreate, 1, SaveTrouble::kDiskFull);
    EXPECT_FALSE(writeSaveFile(path, "x"));
    EXPECT_FALSE(takeSaveTroubleToTell().has_value());
    resetSaveTrouble();
    logReset();
}
