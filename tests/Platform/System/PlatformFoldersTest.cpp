/*
 * Checks folder lookup, creation and listing, and file opening, on the real filesystem.
 * Environment variables are set through scoped objects and files are made in temporary folders, so
 * the tests do not depend on the user's own folders.
 */
#include "Platform/System/PlatformFolders.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(PlatformFoldersTest, UserFoldersFollowTheXdgVariables)
{
    struct Case {
        const char* dataHome;
        const char* documents;
        std::string expectedData;
        std::string expectedDocuments;
    };
    // An XDG variable counts only when it holds an absolute path. An unset or relative one is
    // passed over, and the folder is built from HOME instead.
    const std::vector<Case> cases = {
        {"/x/data", "/x/docs", "/x/data", "/x/docs"},
        {nullptr, nullptr, "/home/player/.local/share", "/home/player/Documents"},
        {"", "", "/home/player/.local/share", "/home/player/Documents"},
        {"relative", "also/relative", "/home/player/.local/share", "/home/player/Documents"},
    };
    // Fixing HOME makes the fallback paths predictable on any machine.
    ScopedEnv home("HOME", "/home/player");
    for (const Case& c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        ScopedEnv documents("XDG_DOCUMENTS_DIR", c.documents);
        EXPECT_EQ(platform::applicationDataFolder(), c.expectedData);
        EXPECT_EQ(platform::documentsFolder(), c.expectedDocuments);
    }
}

TEST(PlatformFoldersTest, CreateFoldersMakesTheMissingParents)
{
    TempDir dir;
    const std::string deep = (dir / "a/b/c").string();
    EXPECT_TRUE(platform::createFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // A folder that already exists counts as success, so callers may ask again without checking
    // first.
    EXPECT_TRUE(platform::createFolders(deep));

    testsupport::writeFile(dir / "file", "x");
    // A plain file at the name, or in the middle of the path, is a failure and not an existing
    // folder.
    EXPECT_FALSE(platform::createFolders((dir / "file").string()));
    EXPECT_FALSE(platform::createFolders((dir / "file/sub").string()));
    EXPECT_FALSE(platform::createFolders(""));
}

TEST(PlatformFoldersTest, CurrentFolderIsTheWorkingFolder)
{
    EXPECT_EQ(platform::currentFolder(), std::filesystem::current_path().string());
}

TEST(PlatformFoldersTest, OpenFileIgnoresTheTextModeLetter)
{
    TempDir dir;
    const std::string path = (dir / "options.cfg").string();
    // The "t" is not a standard mode letter on Linux; the file has to open for writing all the
    // same and keep the exact bytes.
    std::FILE* file = platform::openFile(path.c_str(), "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("music=0.750\n", file);
    std::fclose(file);
    EXPECT_EQ(testsupport::readFile(path), "music=0.750\n");
    EXPECT_EQ(platform::openFile(nullptr, "r"), nullptr);
}

TEST(PlatformFoldersTest, ListFolderReportsFoldersBehindLinksToo)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    testsupport::writeFile(dir / "file.txt", "x");
    std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
    // Keying by name makes the comparison independent of the order in which entries are listed.
    std::map<std::string, bool> entries;
    EXPECT_TRUE(platform::listFolder(dir.str().c_str(), [&](const char* name, bool isFolder) {
        entries[name] = isFolder;
        return true;
    }));
    // The link is judged by what it leads to, so "linked" is a folder. The "." and ".." entries
    // are passed on too, and callers that walk a tree must skip them.
    const std::map<std::string, bool> expected = {
        {".", true}, {"..", true}, {"real", true}, {"linked", true}, {"file.txt", false}};
    EXPECT_EQ(entries, expected);
    EXPECT_FALSE(platform::listFolder((dir / "missing").c_str(), [](const char*, bool) { return true; }));
}

} // namespace
