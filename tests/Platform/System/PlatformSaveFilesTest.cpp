#include "Platform/System/PlatformSaveFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"

namespace {

// What stands at the name a file or folder is renamed to.
enum class NoReplaceTarget { kNothing, kFile, kEmptyFolder, kDanglingLink, kLinkToAFile };

void makeNoReplaceTarget(const std::filesystem::path& at, NoReplaceTarget target)
{
    switch (target) {
    case NoReplaceTarget::kNothing:
        break;
    case NoReplaceTarget::kFile:
        testsupport::writeFile(at, "already there");
        break;
    case NoReplaceTarget::kEmptyFolder:
        std::filesystem::create_directory(at);
        break;
    case NoReplaceTarget::kDanglingLink:
        std::filesystem::create_symlink(at.parent_path() / "nowhere", at);
        break;
    case NoReplaceTarget::kLinkToAFile:
        testsupport::writeFile(at.parent_path() / "linked", "linked");
        std::filesystem::create_symlink(at.parent_path() / "linked", at);
        break;
    }
}

} // namespace

// A rename that may not replace anything takes the name only while nothing
// has it: not a file, an empty folder (which a plain rename of a folder
// replaces), a dangling link or a link. A taken name is told apart from
// other failures, and neither side changes. The system's way and the one
// for filesystems without a no-replace rename behave alike, for files and
// for folders.
TEST(PlatformSaveFilesTest, ARenameThatMayNotReplaceTakesOnlyAFreeName)
{
    const struct {
        const char* name;
        NoReplaceTarget target;
    } cases[] = {
        {"a free name", NoReplaceTarget::kNothing},
        {"a file", NoReplaceTarget::kFile},
        {"an empty folder", NoReplaceTarget::kEmptyFolder},
        {"a dangling link", NoReplaceTarget::kDanglingLink},
        {"a link to a file", NoReplaceTarget::kLinkToAFile},
    };
    using Rename = std::function<bool(const std::string&, const std::string&)>;
    const Rename bySystem = [](const std::string& from, const std::string& to) {
        return platform::systemSaveFiles().renameNoReplace(from, to);
    };
    const struct {
        const char* name;
        Rename rename;
    } ways[] = {
        {"the system's", bySystem},
        {"by hand", platform::SaveFiles::renameNoReplaceByHand},
    };
    for (const auto& way : ways) {
        for (bool folder : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(way.name) + (folder ? ", a folder onto " : ", a file onto ") + c.name);
                testsupport::TempDir dir;
                const std::filesystem::path from = dir / "damaged";
                const std::filesystem::path to = dir / "damaged.aside";
                if (folder)
                    testsupport::writeFile(from / "inside", "kept");
                else
                    testsupport::writeFile(from, "kept");
                makeNoReplaceTarget(to, c.target);
                const bool free = c.target == NoReplaceTarget::kNothing;
                EXPECT_EQ(way.rename(from.string(), to.string()), free);
                const std::filesystem::path moved = free ? to : from;
                EXPECT_EQ(testsupport::readFile(folder ? moved / "inside" : moved), "kept");
                EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(from)), !free);
                if (free)
                    continue;
                EXPECT_EQ(platform::SaveFiles::lastTrouble(), platform::SaveTrouble::kNameTaken);
                switch (c.target) {
                case NoReplaceTarget::kFile:
                    EXPECT_EQ(testsupport::readFile(to), "already there");
                    break;
                case NoReplaceTarget::kEmptyFolder:
                    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(to)));
                    EXPECT_TRUE(std::filesystem::is_empty(to));
                    break;
                default:
                    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(to)));
                    break;
                }
            }
        }
        // A failure of another kind is not a taken name.
        testsupport::TempDir dir;
        EXPECT_FALSE(way.rename((dir / "missing").string(), (dir / "aside").string())) << way.name;
        EXPECT_NE(platform::SaveFiles::lastTrouble(), platform::SaveTrouble::kNameTaken) << way.name;
    }
}

// A file is made afresh whatever stands at its name: a link is removed, not
// followed (nothing made where a dangling one leads), a file with other
// links loses only this name, a pipe is removed rather than waited on; what
// was removed is told once. A plain file of its own is replaced without a
// word, and a folder is left with the creation failing.
TEST(PlatformSaveFilesTest, AFileIsMadeAfreshWhateverStandsAtItsName)
{
    using platform::SaveFoundAtName;
    enum class AtName { kNothing, kOwnFile, kLink, kDanglingLink, kHardLink, kPipe, kFolder };
    const struct {
        const char* name;
        AtName at;
        SaveFoundAtName found;
    } cases[] = {
        {"nothing", AtName::kNothing, SaveFoundAtName::kNothing},
        {"a file of its own", AtName::kOwnFile, SaveFoundAtName::kNothing},
        {"a link to a file", AtName::kLink, SaveFoundAtName::kLink},
        {"a dangling link", AtName::kDanglingLink, SaveFoundAtName::kLink},
        {"a hard link", AtName::kHardLink, SaveFoundAtName::kLinkedFile},
        {"a pipe", AtName::kPipe, SaveFoundAtName::kOther},
        {"a folder", AtName::kFolder, SaveFoundAtName::kNothing},
    };
    namespace fs = std::filesystem;
    for (bool throughTheDoor : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughTheDoor ? " (create)" : " (createAfresh)"));
            testsupport::TempDir dir;
            const fs::path at = dir / "save.tmp";
            const fs::path outside = dir / "outside";
            testsupport::writeFile(outside, "outside");
            switch (c.at) {
            case AtName::kNothing:
                break;
            case AtName::kOwnFile:
                testsupport::writeFile(at, "an old save, longer than the new");
                break;
            case AtName::kLink:
                fs::create_symlink(outside, at);
                break;
            case AtName::kDanglingLink:
                fs::create_symlink(dir / "nowhere", at);
                break;
            case AtName::kHardLink:
                fs::create_hard_link(outside, at);
                break;
            case AtName::kPipe:
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
                break;
            case AtName::kFolder:
                fs::create_directory(at);
                break;
            }
            bool made = false;
            int error = 0;
            if (throughTheDoor) {
                platform::SaveFiles& files = platform::systemSaveFiles();
                platform::SaveFiles::File* file = files.create(at.string());
                error = errno;
                if (file != nullptr)
                    made = files.write(file, "new", 3) && files.close(file);
            } else {
                std::FILE* file = platform::SaveFiles::createAfresh(at.string());
                error = errno;
                if (file != nullptr) {
                    made = std::fwrite("new", 1, 3, file) == 3;
                    made = std::fclose(file) == 0 && made;
                }
            }
            EXPECT_EQ(platform::SaveFiles::takeFoundAtName(), c.found);
            EXPECT_EQ(platform::SaveFiles::takeFoundAtName(), SaveFoundAtName::kNothing) << "told once";
            EXPECT_EQ(testsupport::readFile(outside), "outside");
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
            if (c.at == AtName::kFolder) {
                EXPECT_FALSE(made);
                EXPECT_EQ(error, EISDIR);
                EXPECT_NE(platform::SaveFiles::lastError().find("save.tmp"), std::string::npos);
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
                continue;
            }
            EXPECT_TRUE(made);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
            EXPECT_EQ(fs::hard_link_count(at), 1u);
            EXPECT_EQ(testsupport::readFile(at), "new");
        }
}

// Removing a tree takes away what stands at the path and everything in it,
// a link as the link: a folder and a file outside that links in it lead to
// keep their bytes, a dangling link goes without a trace where it led, and
// nothing at the path counts as done. A folder that cannot be emptied fails
// with the reason naming the entry that stayed.
TEST(PlatformSaveFilesTest, ARemovedTreeTakesItsLinksNotWhatTheyLeadTo)
{
    namespace fs = std::filesystem;
    testsupport::TempDir root;
    testsupport::writeFile(root / "outside" / "kept.txt", "outside");
    testsupport::writeFile(root / "outside.txt", "outside file");
    const fs::path tree = root / "profile_p_main";
    testsupport::writeFile(tree / "global.sav", "g");
    testsupport::writeFile(tree / "deep" / "er" / "hall.sav", "h");
    fs::create_directory_symlink(root / "outside", tree / "linked_folder");
    fs::create_symlink(root / "outside.txt", tree / "linked_file");
    fs::create_symlink(root / "nowhere", tree / "dangling");
    fs::create_directory_symlink(root / "outside", root / "link_at_the_path");
    platform::SaveFiles& files = platform::systemSaveFiles();
    EXPECT_TRUE(files.removeTree(tree.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(files.removeTree((root / "link_at_the_path").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link_at_the_path")));
    EXPECT_TRUE(files.removeTree((root / "missing").string()));
    EXPECT_EQ(testsupport::readFile(root / "outside" / "kept.txt"), "outside");
    EXPECT_EQ(testsupport::readFile(root / "outside.txt"), "outside file");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "nowhere")));

    // A folder in it that may not be changed keeps what it holds.
    testsupport::writeFile(tree / "locked" / "inside.sav", "i");
    testsupport::writeFile(tree / "loose.sav", "l");
    fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((tree / "locked").c_str(), W_OK) == 0) {
        fs::permissions(tree / "locked", fs::perms::owner_all);
        return; // the superuser removes it anyway
    }
    EXPECT_FALSE(files.removeTree(tree.string()));
    EXPECT_NE(platform::SaveFiles::lastError().find((tree / "locked" / "inside.sav").string()), std::string::npos)
        << platform::SaveFiles::lastError();
    EXPECT_TRUE(fs::exists(tree / "locked" / "inside.sav"));
    EXPECT_FALSE(fs::exists(tree / "loose.sav")) << "what can go goes";
    fs::permissions(tree / "locked", fs::perms::owner_all);
}

// Reading takes only a plain file, or a link leading to one (a read writes
// nothing through it), and never waits on what stands at the name: a named
// pipe nobody writes into, a socket, a device, a folder or a link leading
// nowhere or to a pipe is told as no file, with what it is; a file larger
// than the limit is refused by its size before a byte is read. A run that
// waits here on a pipe would hang: the pipe's other end is never opened.
TEST(PlatformSaveFilesTest, OnlyAPlainFileIsReadAndNothingIsWaitedOn)
{
    namespace fs = std::filesystem;
    using platform::SaveRead;
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "plain", "saved bytes");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir.path() / "plain", dir.path() / "link to plain");
    fs::create_symlink(dir.path() / "pipe", dir.path() / "link to pipe");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    struct Case {
        const char* name;
        uint64_t limit;
        SaveRead::Result result;
        const char* bytes;    // when read
        const char* notAFile; // what it is, when no file
    };
    const Case cases[] = {
        {"plain", UINT64_MAX, SaveRead::kRead, "saved bytes", ""},
        {"plain", 11, SaveRead::kRead, "saved bytes", ""},
        {"plain", 10, SaveRead::kTooLarge, "", ""},
        {"link to plain", UINT64_MAX, SaveRead::kRead, "saved bytes", ""},
        {"missing", UINT64_MAX, SaveRead::kMissing, "", ""},
        {"missing/inside", UINT64_MAX, SaveRead::kMissing, "", ""},
        {"pipe", UINT64_MAX, SaveRead::kNotAFile, "", "a named pipe"},
        {"link to pipe", UINT64_MAX, SaveRead::kNotAFile, "", "a named pipe"},
        {"folder", UINT64_MAX, SaveRead::kNotAFile, "", "a folder"},
        {"dangling", UINT64_MAX, SaveRead::kNotAFile, "", "a link that leads nowhere"},
        {"/dev/zero", UINT64_MAX, SaveRead::kNotAFile, "", "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.name[0] == '/' ? std::string(c.name) : (dir.path() / c.name).string();
        std::string out = "left over";
        SaveRead read;
        {
            testsupport::HangWatchdog watchdog("reading " + path);
            read = platform::systemSaveFiles().readAll(path, out, c.limit);
        }
        EXPECT_EQ(read.result, c.result) << platform::SaveFiles::lastError();
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(read.notAFile, c.notAFile);
        if (c.result == SaveRead::kTooLarge) {
            EXPECT_EQ(read.size, 11u);
        }
        if (c.result == SaveRead::kNotAFile) {
            EXPECT_NE(platform::SaveFiles::lastError().find("'" + path + "': it is " + std::string(c.notAFile) +
                                                            ", not a plain file"),
                      std::string::npos)
                << platform::SaveFiles::lastError();
        }
    }
    EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe")) << "nothing is changed";
}
