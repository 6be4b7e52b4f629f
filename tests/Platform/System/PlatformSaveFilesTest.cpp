#include "Platform/System/PlatformSaveFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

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
