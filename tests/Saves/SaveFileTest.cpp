#include "Saves/SaveFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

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

// A failed save is handed out to be told once a game, whatever its
// trouble: one the player can mend (a full disk, a folder gone, no right to
// write) in those words, any other (an I/O error) naming the file that
// failed and the system's reason. Nothing is handed out after the start-up
// warning was given.
TEST(SaveFileTest, AFailedSaveIsHandedOutOnceAGameWhateverItsTrouble)
{
    using platform::SaveTrouble;
    struct Case {
        SaveTrouble trouble;
        const char* reason; // as the player reads it
    };
    const Case cases[] = {
        {SaveTrouble::kDiskFull, "the disk is full"},
        {SaveTrouble::kNoFolder, "it does not exist and cannot be made"},
        {SaveTrouble::kNoRight, "the game may not write there"},
        {SaveTrouble::kOther, "\"game.sav.tmp\" cannot be written: injected failure"},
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
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->path, path);
        EXPECT_EQ(notice->trouble, c.trouble);
        EXPECT_EQ(saveTroubleReason(*notice, folder.str()), c.reason);
        // Failing again: told once is enough.
        injected.files.failAt(Step::kCreate, 1, SaveTrouble::kDiskFull);
        EXPECT_FALSE(writeSaveFile(path, "x"));
        EXPECT_FALSE(takeSaveTroubleToTell().has_value());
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

namespace {

// What stands at a name a damaged file could be set aside to.
enum class AsideObstacle { kFile, kFolder, kDanglingLink };

void placeAsideObstacle(const std::filesystem::path& at, AsideObstacle obstacle)
{
    switch (obstacle) {
    case AsideObstacle::kFile:
        testsupport::writeFile(at, "set aside before");
        break;
    case AsideObstacle::kFolder:
        testsupport::writeFile(at / "inside", "set aside before");
        break;
    case AsideObstacle::kDanglingLink:
        std::filesystem::create_symlink(at.parent_path() / "nowhere", at);
        break;
    }
}

// Makes a file at the name of the first rename that may not replace, as if
// it appeared between a look and the rename.
class AsideNameTakenMeanwhile : public platform::FaultInjectingSaveFiles {
public:
    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        if (!m_done) {
            m_done = true;
            testsupport::writeFile(to, "appeared meanwhile");
        }
        return FaultInjectingSaveFiles::renameNoReplace(from, to);
    }

private:
    bool m_done = false;
};

} // namespace

// A damaged file, or folder, goes aside to the first name of ".damaged",
// ".damaged.2", ... that nothing has: what is there already (a file or a
// folder set aside before, a link) stays as it is, whichever the caller,
// and so does a file that takes a name at the last moment.
TEST(SaveFileTest, AFileSetAsideNeverReplacesAnything)
{
    using Obstacle = AsideObstacle;
    const struct {
        const char* name;
        bool folder; // a folder is set aside (an XML saved game)
        std::vector<std::pair<const char*, Obstacle>> there;
        const char* aside;
    } cases[] = {
        {"a free name", false, {}, ".damaged"},
        {"a file set aside before", false, {{".damaged", Obstacle::kFile}}, ".damaged.2"},
        {"a folder in the way", false, {{".damaged", Obstacle::kFolder}}, ".damaged.2"},
        {"a dangling link and another file",
         false,
         {{".damaged", Obstacle::kDanglingLink}, {".damaged.2", Obstacle::kFile}},
         ".damaged.3"},
        {"a folder onto a folder set aside before", true, {{".damaged", Obstacle::kFolder}}, ".damaged.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        const std::filesystem::path path = folder / "profile_a_main.sav";
        testsupport::writeFile(c.folder ? path / "global.sav" : path, "damaged");
        for (const auto& [suffix, obstacle] : c.there)
            placeAsideObstacle(path.string() + suffix, obstacle);
        logReset();
        ASSERT_TRUE(setSaveFileAside(path.string()));
        const std::string aside = path.string() + c.aside;
        EXPECT_EQ(testsupport::readFile(c.folder ? aside + "/global.sav" : aside), "damaged");
        EXPECT_FALSE(std::filesystem::exists(path));
        for (const auto& [suffix, obstacle] : c.there) {
            const std::filesystem::path at = path.string() + suffix;
            if (obstacle == Obstacle::kDanglingLink) {
                EXPECT_TRUE(std::filesystem::is_symlink(at)) << suffix;
            } else {
                EXPECT_EQ(testsupport::readFile(obstacle == Obstacle::kFolder ? at / "inside" : at), "set aside before")
                    << suffix;
            }
        }
        EXPECT_NE(logEarlyBuffer().find("was set aside as '" + aside + "'"), std::string::npos) << logEarlyBuffer();
    }
    // A file appearing at the free name just before the rename is passed
    // over like one there before.
    testsupport::TempDir folder;
    const std::string path = (folder / "profiles.sav").string();
    testsupport::writeFile(path, "damaged");
    AsideNameTakenMeanwhile files;
    platform::setSaveFiles(&files);
    EXPECT_TRUE(setSaveFileAside(path));
    platform::setSaveFiles(nullptr);
    EXPECT_EQ(testsupport::readFile(path + ".damaged"), "appeared meanwhile");
    EXPECT_EQ(testsupport::readFile(path + ".damaged.2"), "damaged");
    // A rename that fails otherwise leaves the file where it is.
    testsupport::writeFile(path, "damaged again");
    InjectedSaveFiles injected;
    injected.files.failAt(Step::kRenameNoReplace, 1);
    logReset();
    EXPECT_FALSE(setSaveFileAside(path));
    EXPECT_EQ(testsupport::readFile(path), "damaged again");
    EXPECT_FALSE(std::filesystem::exists(path + ".damaged.3"));
    EXPECT_NE(logEarlyBuffer().find("Save: cannot set the damaged file '" + path + "' aside: injected failure"),
              std::string::npos);
    logReset();
}

// A damaged file held where it lies is never written over nor moved. A
// save kept in turns goes around it: with the ".sav" held the new save
// takes the backup's name, with the ".bak" held it replaces the ".sav"
// directly; with both held, as for a plain file held, nothing is written,
// and the player hears once that the game cannot save there.
TEST(SaveFileTest, AHeldDamagedFileIsNeverWrittenOver)
{
    const struct {
        const char* name;
        bool lastHeld;
        bool backupHeld;
        const char* sav; // what ".sav" and ".bak" hold after the save of "new"
        const char* bak;
    } cases[] = {
        {"nothing held", false, false, "new", "last"},
        {"the .sav held", true, false, "last", "new"},
        {"the .bak held", false, true, "new", "previous"},
        {"both held", true, true, "last", "previous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        const std::string path = (folder / "profile_a_main.sav").string();
        testsupport::writeFile(path, "last");
        testsupport::writeFile(SaveRotation(path).backup(), "previous");
        if (c.lastHeld)
            holdDamagedSaveFile(path);
        if (c.backupHeld)
            holdDamagedSaveFile(SaveRotation(path).backup());
        resetSaveTrouble();
        const bool refused = c.lastHeld && c.backupHeld;
        EXPECT_EQ(writeRotatedSave(path, std::string("new")), !refused);
        EXPECT_EQ(testsupport::readFile(path), c.sav);
        EXPECT_EQ(testsupport::readFile(SaveRotation(path).backup()), c.bak);
        EXPECT_FALSE(std::filesystem::exists(SaveRotation(path).temporary()));
        const std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_EQ(notice.has_value(), refused);
        if (notice) {
            EXPECT_EQ(notice->heldFile, path);
            EXPECT_EQ(saveTroubleReason(*notice, folder.str()),
                      "the damaged file \"profile_a_main.sav\" cannot be set aside, and the game does not write "
                      "over it");
        }
        releaseDamagedSaveFile(path);
        releaseDamagedSaveFile(SaveRotation(path).backup());
    }
    // A plain file (the profile list) held: no write replaces it until the
    // player removes it.
    testsupport::TempDir folder;
    const std::string list = (folder / "profiles.sav").string();
    testsupport::writeFile(list, "damaged");
    holdDamagedSaveFile(list);
    resetSaveTrouble();
    logReset();
    EXPECT_FALSE(writeSaveFile(list, "new list"));
    EXPECT_EQ(testsupport::readFile(list), "damaged");
    EXPECT_FALSE(std::filesystem::exists(list + ".tmp"));
    const std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->heldFile, list);
    EXPECT_NE(logEarlyBuffer().find("Save: cannot write '" + list + "': the damaged file '" + list +
                                    "' could not be set aside, and nothing is written over it"),
              std::string::npos)
        << logEarlyBuffer();
    releaseDamagedSaveFile(list);
    EXPECT_TRUE(writeSaveFile(list, "new list"));
    EXPECT_EQ(testsupport::readFile(list), "new list");
    resetSaveTrouble();
    logReset();
}
