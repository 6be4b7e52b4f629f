#include "Saves/SaveFolderCommit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "Engine/System/KLog.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoTasksDataDocument.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveStopSupport.h"
#include "Saves/SaveZipFile.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using FolderCommitFiles = std::map<std::string, std::string>;

// The files of a save as the commit takes them.
std::vector<SaveFolderFile> folderCommitList(const FolderCommitFiles& files)
{
    std::vector<SaveFolderFile> list;
    for (const auto& [name, bytes] : files)
        list.push_back(SaveFolderFile{name, bytes});
    return list;
}

// A folder's files after a save of some of them over it.
FolderCommitFiles folderCommitOver(FolderCommitFiles base, const FolderCommitFiles& save)
{
    for (const auto& [name, bytes] : save)
        base[name] = bytes;
    return base;
}

void folderCommitPlace(const fs::path& folder, const FolderCommitFiles& files)
{
    for (const auto& [name, bytes] : files)
        testsupport::writeFile(folder / name, bytes);
}

} // namespace

// A save stopped at any step (a process killed there: the disk keeps what
// the steps before did) leaves, once the folder is opened again, the
// previous save whole or the new one whole, and nothing of the other. A save
// written next into the folder without opening it first finishes or clears
// the one cut short itself: the two never mix. The first save of a folder
// leaves nothing or itself.
TEST(SaveFolderCommitTest, AStopAtAnyStepLeavesThePreviousSaveOrTheNewOneWhole)
{
    const FolderCommitFiles earlier = {
        {"global.sav", "global 1"}, {"hall.sav", "hall 1"}, {"cellar.sav", "cellar 1"}, {"tasks_data.sav", "tasks 1"}};
    // The hall did not change: its file stays.
    const FolderCommitFiles save = {{"global.sav", "global 2"}, {"cellar.sav", "cellar 2"}, {"tasks_data.sav", "tasks 2"}};
    const FolderCommitFiles later = {{"global.sav", "global 3"}, {"hall.sav", "hall 3"}, {"tasks_data.sav", "tasks 3"}};
    struct Case {
        const char* name;
        FolderCommitFiles before; // empty: the folder does not exist yet
    } cases[] = {{"the first save", {}}, {"a save over an earlier one", earlier}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FolderCommitFiles after = folderCommitOver(test.before, save);
        savetest::StoppingSaveFiles stopping;
        int steps = 0;
        {
            testsupport::TempDir root;
            const fs::path folder = root / "profile_player_main";
            folderCommitPlace(folder, test.before);
            ASSERT_TRUE(writeSaveFolder(folder.string(), folderCommitList(save)));
            steps = stopping.steps();
            ASSERT_EQ(savetest::folderFiles(folder), after);
        }
        int kept = 0;
        int made = 0;
        for (int stop = 1; stop <= steps + 1; ++stop) {
            SCOPED_TRACE("stopped at step " + std::to_string(stop) + " of " + std::to_string(steps));
            testsupport::TempDir root;
            const fs::path opened = root / "opened";
            const fs::path saved = root / "saved";
            for (const fs::path& folder : {opened, saved}) {
                folderCommitPlace(folder, test.before);
                stopping.stopAt(stop);
                writeSaveFolder(folder.string(), folderCommitList(save));
                stopping.stopAt(0);
            }
            recoverSaveFolder(opened.string());
            const FolderCommitFiles found = savetest::folderFiles(opened);
            EXPECT_TRUE(found == test.before || found == after);
            (found == after ? made : kept)++;
            ASSERT_TRUE(writeSaveFolder(saved.string(), folderCommitList(later)));
            EXPECT_EQ(savetest::folderFiles(saved), folderCommitOver(found, later));
        }
        EXPECT_GT(kept, 0);
        EXPECT_GT(made, 0);
    }
    logReset();
}

namespace {

// A whole record naming "global.sav" and "hall.sav" and then as many other
// names (of files that are not there) as make it exactly that long.
std::string folderCommitRecordOfSize(size_t bytes)
{
    const std::string named = "global.sav\nhall.sav\n";
    for (size_t others = 1;; ++others) {
        const std::string header = "save commit 1 " + std::to_string(others + 2) + "\n";
        const size_t fixed = header.size() + named.size() + std::string("end\n").size();
        if (fixed + others * 256 < bytes)
            continue;
        std::string record = header + named;
        size_t left = bytes - fixed;
        for (size_t i = 0; i < others; ++i) {
            const size_t line = left / (others - i);
            const std::string name = "other" + std::to_string(i) + "_";
            record += name + std::string(line - 1 - name.size() - 4, 'x') + ".sav\n";
            left -= line;
        }
        return record + "end\n";
    }
}

} // namespace

// Opening a folder follows a commit record only when it reads whole, is no
// larger than the bound and names only the plain ".sav" names a save
// writes (isSavedFileName, the rule the writing follows); any other
// is set aside (an older one kept) and its save taken as never made: its
// temporaries go, the files in place stay, and nothing it names is touched,
// also through a link in the folder. Only the temporaries of saves are
// removed, never another file.
TEST(SaveFolderCommitTest, OnlyAWholeRecordOfPlainNamesIsFollowed)
{
    struct Case {
        const char* name;
        std::string record;
        bool followed;
    } cases[] = {
        {"whole", "save commit 1 2\nglobal.sav\nhall.sav\nend\n", true},
        {"cut", "save commit 1 2\nglobal.sav\nhall.sav\n", false},
        {"miscounted", "save commit 1 3\nglobal.sav\nhall.sav\nend\n", false},
        {"a path out of the folder", "save commit 1 2\nglobal.sav\n../outside.sav\nend\n", false},
        {"an absolute path", "save commit 1 2\nglobal.sav\n/tmp/outside.sav\nend\n", false},
        {"a path through a link in the folder", "save commit 1 2\nglobal.sav\nlnk/victim.sav\nend\n", false},
        {"a path below the folder", "save commit 1 2\nglobal.sav\nsub/hall.sav\nend\n", false},
        {"the parent folder", "save commit 1 2\nglobal.sav\n..\nend\n", false},
        {"an empty name", "save commit 1 3\nglobal.sav\nhall.sav\n\nend\n", false},
        {"a control character", "save commit 1 2\nglobal.sav\nhall\x01.sav\nend\n", false},
        // A save writes only ".sav" files: the player's own file is never
        // put over by its temporary.
        {"a file no save writes", "save commit 1 2\nglobal.sav\nnotes.txt\nend\n", false},
        {"as large as a record may be", folderCommitRecordOfSize(kMaxSaveCommitRecordBytes), true},
        {"larger", folderCommitRecordOfSize(kMaxSaveCommitRecordBytes + 1), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(test.record.size() > kMaxSaveCommitRecordBytes, std::string(test.name) == "larger");
        testsupport::TempDir root;
        const fs::path folder = root / "game";
        folderCommitPlace(folder, {{"global.sav", "old global"}, {"hall.sav", "old hall"}, {"notes.txt.tmp", "mine"}});
        folderCommitPlace(folder, {{"global.sav.tmp", "new global"}, {"hall.sav.tmp", "new hall"},
                                   {kSaveCommitRecord, test.record}, {"save.commit.tmp", "cut"},
                                   {"save.commit.damaged", "older"}});
        folderCommitPlace(folder / "sub", {{"hall.sav", "sub's"}, {"hall.sav.tmp", "sub's temporary"}});
        testsupport::writeFile(root / "outside.sav.tmp", "not the game's");
        folderCommitPlace(root / "outside", {{"victim.sav", "victim"}, {"victim.sav.tmp", "its temporary"}});
        fs::create_directory_symlink(root / "outside", folder / "lnk");
        logReset();
        EXPECT_EQ(recoverSaveFolder(folder.string()),
                  test.followed ? SaveFolderState::kCompleted : SaveFolderState::kCleared);
        FolderCommitFiles expected = {{"notes.txt.tmp", "mine"},
                                      {"save.commit.damaged", "older"},
                                      {"sub/hall.sav", "sub's"},
                                      {"sub/hall.sav.tmp", "sub's temporary"}};
        expected["global.sav"] = test.followed ? "new global" : "old global";
        expected["hall.sav"] = test.followed ? "new hall" : "old hall";
        if (!test.followed) {
            expected[std::string(kSaveCommitRecord) + ".damaged.2"] = test.record;
            EXPECT_NE(logEarlyBuffer().find("Save: the commit record '" + (folder / kSaveCommitRecord).string() +
                                            "' is damaged: "),
                      std::string::npos)
                << logEarlyBuffer();
        }
        EXPECT_EQ(savetest::folderFiles(folder), expected);
        EXPECT_EQ(testsupport::readFile(root / "outside.sav.tmp"), "not the game's");
        EXPECT_FALSE(fs::exists(root / "outside.sav"));
        EXPECT_EQ(savetest::folderFiles(root / "outside"),
                  (FolderCommitFiles{{"victim.sav", "victim"}, {"victim.sav.tmp", "its temporary"}}));
        EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kWhole);
        logReset();
    }
    // Nor does a save write such a name, nor one whose temporary the
    // opening would not know as a save's (any but "<name>.sav").
    testsupport::TempDir root;
    EXPECT_FALSE(writeSaveFolder(root.str(), {SaveFolderFile{"global.sav", "g"}, SaveFolderFile{"sub/hall.sav", "h"}}));
    EXPECT_FALSE(writeSaveFolder(root.str(), {SaveFolderFile{"global.sav", "g"}, SaveFolderFile{"notes.txt", "n"}}));
    EXPECT_TRUE(savetest::folderFiles(root.path()).empty());
    logReset();
}

namespace {

// The system's files with faults to inject, counting what is read whole;
// installed for its life.
class FolderCommitFaults : public platform::FaultInjectingSaveFiles {
public:
    FolderCommitFaults() { platform::setSaveFiles(this); }
    ~FolderCommitFaults() override { platform::setSaveFiles(nullptr); }
    FolderCommitFaults(const FolderCommitFaults&) = delete;
    FolderCommitFaults& operator=(const FolderCommitFaults&) = delete;

    platform::SaveRead readAll(const std::string& path, std::string& out, uint64_t maxBytes = UINT64_MAX) override
    {
        ++reads;
        return platform::FaultInjectingSaveFiles::readAll(path, out, maxBytes);
    }
    int reads = 0;
};

} // namespace

// A record of 180 MB (once two million names froze the start for seconds) is
// refused by its size without a byte of it read, said so, and set aside.
TEST(SaveFolderCommitTest, AHugeRecordIsRefusedByItsSizeUnread)
{
    testsupport::TempDir root;
    const fs::path folder = root / "game";
    folderCommitPlace(folder, {{"global.sav", "old global"}, {"global.sav.tmp", "new global"}});
    const fs::path record = folder / kSaveCommitRecord;
    testsupport::writeFile(record, "save commit 1 1\nglobal.sav\nend\n");
    fs::resize_file(record, uint64_t(180) << 20); // sparse: takes no room
    FolderCommitFaults counter;
    logReset();
    EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kCleared);
    EXPECT_EQ(counter.reads, 0);
    EXPECT_NE(logEarlyBuffer().find("Save: the commit record '" + record.string() +
                                    "' is damaged: it is 180.0 MB, more than the 64 KB a commit record may have"),
              std::string::npos)
        << logEarlyBuffer();
    EXPECT_EQ(fs::file_size(record.string() + ".damaged"), uint64_t(180) << 20);
    EXPECT_EQ(testsupport::readFile(folder / "global.sav"), "old global");
    EXPECT_FALSE(fs::exists(record));
    logReset();
}

// A committed save that cannot be completed (a temporary that is a folder
// or a link, a saved file that is a link), found by the opening of its
// folder or by the next save, is set aside whole: nothing it names is
// renamed, nothing outside the folder is touched, the folder holds the save
// before it, the player is told once, and the next save reaches the disk
// whole.
TEST(SaveFolderCommitTest, ASaveThatCannotBeCompletedIsSetAsideAndToldOnce)
{
    struct Case {
        std::string stray;
        bool opened;
    } cases[] = {{"a temporary that is a folder", true},
                 {"a temporary that is a folder", false},
                 {"a temporary that is a link", true},
                 {"a saved file that is a link", true}};
    for (const auto& [stray, opened] : cases) {
        SCOPED_TRACE(stray + (opened ? ", the folder opened" : ", found by the next save"));
        testsupport::TempDir root;
        const fs::path folder = root / "profile_player_main";
        folderCommitPlace(folder, {{"global.sav", "global 1"},
                                   {"global.sav.tmp", "global 2"},
                                   {"cellar.sav", "cellar 1"},
                                   {kSaveCommitRecord, "save commit 1 2\nglobal.sav\nhall.sav\nend\n"}});
        testsupport::writeFile(root / "outside.sav", "outside");
        std::string strayName = "hall.sav.tmp";
        std::string problem = "is a link, not a saved file";
        if (stray == "a temporary that is a folder") {
            testsupport::writeFile(folder / "hall.sav.tmp" / "inside", "inside");
            problem = "is a folder, not a saved file";
        } else if (stray == "a temporary that is a link") {
            fs::create_symlink(root / "outside.sav", folder / "hall.sav.tmp");
        } else {
            testsupport::writeFile(folder / "hall.sav.tmp", "hall 2");
            fs::create_symlink(root / "outside.sav", folder / "hall.sav");
            strayName = "hall.sav";
        }
        if (!fs::is_symlink(folder / "hall.sav"))
            testsupport::writeFile(folder / "hall.sav", "hall 1");
        resetSaveTrouble();
        logReset();
        if (opened) {
            EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kSetAside);
            EXPECT_EQ(testsupport::readFile(folder / "global.sav"), "global 1");
            EXPECT_EQ(fs::exists(folder / "hall.sav"), strayName != "hall.sav");
            EXPECT_EQ(testsupport::readFile(folder / "global.sav.tmp.damaged"), "global 2");
            EXPECT_EQ(fs::symlink_status(folder / (strayName + ".damaged")).type(),
                      stray == "a temporary that is a folder" ? fs::file_type::directory : fs::file_type::symlink);
        }
        EXPECT_TRUE(writeSaveFolder(folder.string(), {SaveFolderFile{"global.sav", "global 3"},
                                                      SaveFolderFile{"hall.sav", "hall 3"}}));
        EXPECT_EQ(savetest::folderFiles(folder).count("global.sav.tmp"), 0u);
        EXPECT_EQ(testsupport::readFile(folder / "global.sav"), "global 3");
        EXPECT_EQ(testsupport::readFile(folder / "hall.sav"), "hall 3");
        EXPECT_EQ(testsupport::readFile(folder / "cellar.sav"), "cellar 1");
        EXPECT_EQ(testsupport::readFile(folder / "save.commit.damaged"),
                  "save commit 1 2\nglobal.sav\nhall.sav\nend\n");
        EXPECT_FALSE(fs::exists(folder / kSaveCommitRecord));
        EXPECT_EQ(testsupport::readFile(root / "outside.sav"), "outside");
        EXPECT_NE(logEarlyBuffer().find("Save: the save in '" + folder.string() +
                                        "' that was cut short cannot be completed: '" +
                                        (folder / strayName).string() + "' " + problem),
                  std::string::npos)
            << logEarlyBuffer();
        const std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->setAside);
        EXPECT_EQ(saveTroubleReason(*notice, root.str()), "\"profile_player_main/" + strayName + "\" " + problem);
        EXPECT_TRUE(writeSaveFolder(folder.string(), {SaveFolderFile{"global.sav", "global 4"},
                                                      SaveFolderFile{"cellar.sav", "cellar 4"}}));
        EXPECT_EQ(testsupport::readFile(folder / "hall.sav"), "hall 3");
        EXPECT_FALSE(takeSaveTroubleToTell().has_value());
    }
    resetSaveTrouble();
    logReset();
}

// A rename refused while a committed save is put in place keeps the record
// (the save was made): the player is told once, later saves wait for it,
// and once the renames go through again the next save finishes it first
// and reaches the disk whole.
TEST(SaveFolderCommitTest, ARefusedRenameIsToldOnceAndTheNextSaveFinishesTheRecord)
{
    using Step = platform::FaultInjectingSaveFiles::Step;
    testsupport::TempDir root;
    const fs::path folder = root / "profile_player_main";
    const std::string record = "save commit 1 2\nglobal.sav\nhall.sav\nend\n";
    folderCommitPlace(folder, {{"global.sav", "global 1"}, {"hall.sav", "hall 1"}, {"global.sav.tmp", "global 2"},
                               {"hall.sav.tmp", "hall 2"}, {kSaveCommitRecord, record}});
    FolderCommitFaults faults;
    resetSaveTrouble();
    faults.failAt(Step::kRename, 2, platform::SaveTrouble::kNoRight);
    EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kStuck);
    EXPECT_EQ(testsupport::readFile(folder / kSaveCommitRecord), record);
    std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
    ASSERT_TRUE(notice.has_value());
    EXPECT_FALSE(notice->setAside);
    EXPECT_EQ(notice->path, (folder / "hall.sav").string());
    EXPECT_EQ(notice->trouble, platform::SaveTrouble::kNoRight);
    faults.failAt(Step::kRename, 1, platform::SaveTrouble::kOther);
    const std::vector<SaveFolderFile> later = {SaveFolderFile{"global.sav", "global 3"},
                                               SaveFolderFile{"cellar.sav", "cellar 3"}};
    EXPECT_FALSE(writeSaveFolder(folder.string(), later));
    EXPECT_FALSE(takeSaveTroubleToTell().has_value());
    faults.failAt(Step::kRename, 0);
    EXPECT_TRUE(writeSaveFolder(folder.string(), later));
    EXPECT_EQ(savetest::folderFiles(folder),
              (FolderCommitFiles{{"global.sav", "global 3"}, {"hall.sav", "hall 2"}, {"cellar.sav", "cellar 3"}}));
    resetSaveTrouble();
    logReset();
}

namespace {

// What the documents of a saved folder hold, as a load reads them: the
// global file's "n", then each scene's and the tasks summary's.
std::string folderCommitReadBack(const fs::path& folder)
{
    HoXmlSaveArchive archive(nullptr, nullptr);
    archive.openForLoad(folder.string(), false);
    std::string read = archive.globalDocument().child("Save").attribute("n").as_string("-");
    for (const char* scene : {"hall", "cellar"})
        read += std::string(" ") + archive.sceneDocument(scene).child("Scene").attribute("n").as_string("-");
    HoTasksDataDocument tasks;
    tasks.load((folder / "tasks_data.sav").string(), false);
    return read + " " + tasks.document().child("Content").attribute("n").as_string("-");
}

} // namespace

// A save made but not put in place, because the rename over one of its
// files is refused, is read whole while its record waits: every file the
// record names from its temporary until it is renamed, the files it does
// not name from their own names, never the new global file beside the old
// hall. Once the renames go through again, opening the folder finishes the
// save, which reads the same. A record that could not be completed (a
// temporary that is a folder) or a damaged one is never read through.
TEST(SaveFolderCommitTest, ASaveWhoseRenameIsRefusedIsReadWholeFromItsTemporaries)
{
    testsupport::TempDir root;
    const fs::path folder = root / "profile_player_main";
    auto zip = [](const std::string& element, int n) {
        return makeSaveZip("<" + element + " n=\"" + std::to_string(n) + "\" />\n");
    };
    const std::string record = "save commit 1 3\nglobal.sav\nhall.sav\ntasks_data.sav\nend\n";
    folderCommitPlace(folder, {{"global.sav", zip("Save", 1)},
                               {"hall.sav", zip("Scene", 1)},
                               {"cellar.sav", zip("Scene", 1)},
                               {"tasks_data.sav", zip("Content", 1)},
                               {"global.sav.tmp", zip("Save", 2)},
                               {"hall.sav.tmp", zip("Scene", 2)},
                               {"tasks_data.sav.tmp", zip("Content", 2)},
                               {kSaveCommitRecord, record}});
    resetSaveTrouble();
    logReset();
    {
        savetest::RefusingSaveFiles refused((folder / "hall.sav").string());
        EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kStuck);
        ASSERT_FALSE(fs::exists(folder / "global.sav.tmp")) << "the global file went in place before the refusal";
        ASSERT_TRUE(fs::exists(folder / "hall.sav.tmp"));
        EXPECT_EQ(committedSavedFile((folder / "global.sav").string()), (folder / "global.sav").string());
        EXPECT_EQ(committedSavedFile((folder / "hall.sav").string()), (folder / "hall.sav.tmp").string());
        EXPECT_EQ(committedSavedFile((folder / "cellar.sav").string()), (folder / "cellar.sav").string());
        EXPECT_EQ(folderCommitReadBack(folder), "2 2 1 2");
        EXPECT_TRUE(takeSaveTroubleToTell().has_value());
    }
    EXPECT_EQ(folderCommitReadBack(folder), "2 2 1 2") << "the save finished by the opening";
    EXPECT_FALSE(fs::exists(folder / kSaveCommitRecord));

    // Records whose save does not count: the folder's own files are read.
    for (const bool stray : {true, false}) {
        SCOPED_TRACE(stray ? "a temporary that is a folder" : "a damaged record");
        testsupport::TempDir other;
        const fs::path kept = other / "game";
        folderCommitPlace(kept, {{"global.sav", "global 1"}, {"global.sav.tmp", "global 2"}});
        if (stray)
            fs::create_directories(kept / "hall.sav.tmp");
        testsupport::writeFile(kept / kSaveCommitRecord,
                               stray ? record : "save commit 1 2\nglobal.sav\nhall.sav\n");
        EXPECT_EQ(committedSavedFile((kept / "global.sav").string()), (kept / "global.sav").string());
    }
    resetSaveTrouble();
    logReset();
}

// A save folder that is a link is not the game's own: nothing in it is
// renamed, removed or written, and the player is told. A folder reached
// through a link above it (the state folder kept elsewhere) is used as any.
TEST(SaveFolderCommitTest, ASaveFolderThatIsALinkIsLeftAlone)
{
    testsupport::TempDir root;
    const fs::path elsewhere = root / "elsewhere";
    folderCommitPlace(elsewhere, {{"global.sav", "global 1"}, {"global.sav.tmp", "global 2"},
                                  {kSaveCommitRecord, "save commit 1 1\nglobal.sav\nend\n"},
                                  {"hall.sav.tmp", "left over"}});
    const FolderCommitFiles before = savetest::folderFiles(elsewhere);
    fs::create_directories(root / "state");
    const fs::path linked = root / "state" / "profile_player_main";
    fs::create_directory_symlink(elsewhere, linked);
    resetSaveTrouble();
    logReset();
    EXPECT_EQ(recoverSaveFolder(linked.string()), SaveFolderState::kStuck);
    EXPECT_FALSE(writeSaveFolder(linked.string(), {SaveFolderFile{"global.sav", "global 3"},
                                                   SaveFolderFile{"hall.sav", "hall 3"}}));
    EXPECT_FALSE(writeSaveFolder(linked.string(), {SaveFolderFile{"global.sav", "global 3"}}));
    EXPECT_EQ(savetest::folderFiles(elsewhere), before);
    const std::optional<SaveTroubleNotice> notice = takeSaveTroubleToTell();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(saveTroubleReason(*notice, (root / "state").string()),
              "\"profile_player_main\" is a link, not a folder of the game's own");

    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "state-link");
    const FolderCommitFiles save = {{"global.sav", "g"}, {"hall.sav", "h"}};
    EXPECT_TRUE(writeSaveFolder((root / "state-link" / "profile_player_main").string(), folderCommitList(save)));
    EXPECT_EQ(savetest::folderFiles(root / "real" / "profile_player_main"), save);
    resetSaveTrouble();
    logReset();
}

// A save sets aside what stands where its files or their temporaries go and
// is not a plain file: it never writes through a link (one leading nowhere
// yet among them), and a folder in its way does not stop it for good.
TEST(SaveFolderCommitTest, ASaveSetsAsideWhatStandsInItsWay)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "a save of one file" : "a save of two files");
        testsupport::TempDir root;
        const fs::path folder = root / "game";
        testsupport::writeFile(folder / "hall.sav" / "inside", "inside");
        fs::create_symlink(root / "made-outside.sav", folder / "hall.sav.tmp");
        fs::create_symlink(root / "made-outside.sav", folder / "global.sav.tmp");
        FolderCommitFiles save = {{"hall.sav", "hall 2"}};
        if (!single)
            save["global.sav"] = "global 2";
        logReset();
        ASSERT_TRUE(writeSaveFolder(folder.string(), folderCommitList(save)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "made-outside.sav")));
        EXPECT_EQ(testsupport::readFile(folder / "hall.sav"), "hall 2");
        if (!single) {
            EXPECT_EQ(testsupport::readFile(folder / "global.sav"), "global 2");
        }
        EXPECT_EQ(testsupport::readFile(folder / "hall.sav.damaged" / "inside"), "inside");
        EXPECT_TRUE(fs::is_symlink(folder / "hall.sav.tmp.damaged"));
        EXPECT_NE(logEarlyBuffer().find("Save: '" + (folder / "hall.sav").string() +
                                        "' is a folder, not a saved file and stands in the way of a save"),
                  std::string::npos)
            << logEarlyBuffer();
    }
    logReset();
}

// A folder that does not exist is whole; a save into it makes it with the
// folders on the way, and leaves exactly its files.
TEST(SaveFolderCommitTest, ASaveMakesItsFolderAndLeavesOnlyItsFiles)
{
    testsupport::TempDir root;
    const fs::path folder = root / "state" / "profile_player_main";
    EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kWhole);
    const FolderCommitFiles save = {{"global.sav", "g"}, {"hall.sav", "h"}};
    ASSERT_TRUE(writeSaveFolder(folder.string(), folderCommitList(save)));
    EXPECT_EQ(savetest::folderFiles(folder), save);
}

namespace {

// What a killed saver's folder held when opened: the save's number, and
// whether every scene file is the one its save names (0: no save yet).
struct FolderCommitOpened {
    int save = 0;
    bool whole = true;
};

FolderCommitOpened folderCommitOpen(const std::string& folder)
{
    FolderCommitOpened opened;
    HoXmlSaveArchive archive(nullptr, nullptr);
    archive.openForLoad(folder, false); // the game's way in: settles the folder first
    const pugi::xml_node save = archive.globalDocument().child("Save");
    if (!save)
        return opened;
    opened.save = save.attribute("n").as_int();
    for (const char* scene : {"hall", "cellar"}) {
        const pugi::xml_node written = archive.sceneDocument(scene).child("Scene");
        if (written.attribute("n").as_int() != save.attribute(scene).as_int())
            opened.whole = false;
    }
    return opened;
}

} // namespace

// A child saves a game folder again and again through the save writer, each
// save changing one scene or both, and is killed (SIGKILL) at a random
// moment. Opened afterwards, the folder holds the last save the child saw
// written or the one after it, every scene file the one that save names.
// HO_CRASH_ROUNDS asks for any number of rounds and prints what was found
// (tools/kill-xml-saves.sh).
TEST(SaveFolderCommitTest, KilledWhileSavingTheFolderHoldsOneSaveWhole)
{
    testsupport::TempDir state;
    const std::string folder = state.str() + "/profile_player_main";
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kDefaultRounds = 8;
#else
    constexpr int kDefaultRounds = 30;
#endif
    const char* asked = std::getenv("HO_CRASH_ROUNDS");
    const int rounds = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : kDefaultRounds;
    std::mt19937 random(41);
    int last = 0;
    int lastHall = 0;
    int lastCellar = 0;
    int foundPrevious = 0;
    int foundNext = 0;
    int mixed = 0;
    for (int round = 0; round < rounds; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const unsigned seed = random();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            std::mt19937 changes(seed);
            HoSaveWriter writer;
            int hall = lastHall;
            int cellar = lastCellar;
            for (int n = last + 1;; ++n) {
                HoFolderSave save(folder);
                const unsigned changed = changes() % 3; // the hall, the cellar or both
                if (changed != 1) {
                    hall = n;
                    save.add(folder + "/hall.sav", "<Scene n=\"" + std::to_string(n) + "\" />\n", nullptr);
                }
                if (changed != 0) {
                    cellar = n;
                    save.add(folder + "/cellar.sav", "<Scene n=\"" + std::to_string(n) + "\" />\n", nullptr);
                }
                save.add(folder + "/global.sav",
                         "<Save n=\"" + std::to_string(n) + "\" hall=\"" + std::to_string(hall) + "\" cellar=\"" +
                             std::to_string(cellar) + "\" />\n",
                         nullptr);
                writer.enqueue(std::move(save));
                writer.waitUntilIdle();
                // Reports each save once written.
                if (write(pipeEnds[1], &n, sizeof n) != sizeof n)
                    _exit(1);
            }
        }
        close(pipeEnds[1]);
        // The child takes a moment to start; then it is mostly inside a
        // save, waiting for the disk.
        usleep(static_cast<useconds_t>(20000 + random() % 200000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        int reported = last;
        int value = 0;
        while (read(pipeEnds[0], &value, sizeof value) == sizeof value)
            reported = value;
        close(pipeEnds[0]);
        const FolderCommitOpened opened = folderCommitOpen(folder);
        EXPECT_TRUE(opened.whole) << "round " << round << ": save " << opened.save;
        EXPECT_TRUE(opened.save == reported || opened.save == reported + 1)
            << "round " << round << ": " << opened.save << " after " << reported;
        if (!opened.whole)
            ++mixed;
        else
            (opened.save == reported ? foundPrevious : foundNext)++;
        last = opened.save;
        HoXmlSaveArchive archive(nullptr, nullptr);
        archive.openForLoad(folder, false);
        lastHall = archive.globalDocument().child("Save").attribute("hall").as_int();
        lastCellar = archive.globalDocument().child("Save").attribute("cellar").as_int();
        EXPECT_TRUE(std::filesystem::exists(folder + "/global.sav") || last == 0);
    }
    if (asked != nullptr)
        std::printf("killed while saving %d times: the save reported last whole %d times, the one after it whole "
                    "%d times, mixed %d times\n",
                    rounds, foundPrevious, foundNext, mixed);
    logReset();
}

// A save of a single file (the profile list, a game whose scenes did not
// change) also finishes a save cut short first: a record left behind would
// otherwise put its older files over the new one at the next opening.
TEST(SaveFolderCommitTest, ASaveOfOneFileFinishesAnEarlierSaveFirst)
{
    testsupport::TempDir root;
    const fs::path folder = root / "game";
    folderCommitPlace(folder, {{"global.sav", "global 1"}, {"hall.sav", "hall 1"}, {"global.sav.tmp", "global 2"},
                               {"hall.sav.tmp", "hall 2"},
                               {kSaveCommitRecord, "save commit 1 2\nglobal.sav\nhall.sav\nend\n"}});
    ASSERT_TRUE(writeSaveFolder(folder.string(), {SaveFolderFile{"global.sav", "global 3"}}));
    const FolderCommitFiles expected = {{"global.sav", "global 3"}, {"hall.sav", "hall 2"}};
    EXPECT_EQ(savetest::folderFiles(folder), expected);
    EXPECT_EQ(recoverSaveFolder(folder.string()), SaveFolderState::kWhole);
    EXPECT_EQ(savetest::folderFiles(folder), expected);
    logReset();
}
