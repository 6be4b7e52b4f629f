/*
 * Checks the archive that serves loose files straight from a folder on disk. Each test gets a
 * fresh temporary tree with the archive rooted at its Game folder, asks for files by name through
 * hasFile, openFile and the load helper, and compares contents, info or result codes. A file and a
 * sibling folder lie beside the root, so the tests can tell a name that escapes it from one that
 * is merely missing.
 */
#include "Engine/Archive/KResourceArchiveDirect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string upperCased(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class DirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data = m_dir / "Game";
        writeFile(m_data / "Data/Scenes/Room1.PNG", "picture");
        writeFile(m_data / "Data/readme.txt", "read me");
        writeFile(m_data / "empty.cfg", "");
        // These two lie outside the root. Game2 begins with the same letters as Game, so a check
        // that only compared the start of the path text would let it through.
        writeFile(m_dir / "outside.txt", "secret");
        writeFile(m_dir / "Game2/other.txt", "other");
        m_archive = std::make_unique<KResourceArchiveDirect>(m_data.string() + "/");
    }

    // Takes over the buffer loadFile hands out and frees it with delete[]. A failed load and an
    // empty file both give an empty string, so only ok tells them apart.
    std::string load(const std::string& name, bool* ok)
    {
        char* data = nullptr;
        uint32_t size = 0;
        *ok = m_archive->loadFile(name.c_str(), &data, &size);
        if (!*ok)
            return {};
        std::unique_ptr<char[]> owned(data);
        // size does not count the closing zero, so the buffer holds size + 1 bytes.
        EXPECT_EQ(data[size], 0);
        return std::string(data, size);
    }

    TempDir m_dir;
    std::filesystem::path m_data;
    std::unique_ptr<KResourceArchiveDirect> m_archive;
};

TEST_F(DirectTest, FindsFilesWhateverTheirCase)
{
    const std::string data = m_data.string();
    const char* found[] = {"Data/Scenes/Room1.PNG", "data/scenes/room1.png", "DATA\\SCENES\\ROOM1.png",
                           "./Data//Scenes/Room1.PNG", "data/readme.txt", "Data/README.TXT"};
    for (const char* name : found) {
        EXPECT_TRUE(m_archive->hasFile(name, nullptr)) << name;
        EXPECT_TRUE(m_archive->hasFile((data + "/" + name).c_str(), nullptr)) << name;
        std::unique_ptr<KResourceFile> file(m_archive->openFile(name));
        EXPECT_NE(file, nullptr) << name;
    }
    // The data folder itself may be named in another case, as on the
    // authoring system.
    EXPECT_TRUE(m_archive->hasFile((upperCased(data) + "/data/readme.txt").c_str(), nullptr));
    bool ok = false;
    EXPECT_EQ(load("DATA/scenes/ROOM1.png", &ok), "picture");
    EXPECT_FALSE(m_archive->hasFile("data/scenes/room2.png", nullptr));
    // readme.txt is a file, so nothing can lie below it.
    EXPECT_FALSE(m_archive->hasFile("data/readme.txt/x", nullptr));
}

TEST_F(DirectTest, ExactCaseWinsThenTheSmallestName)
{
    // The two names differ only in case, so this needs a file system that keeps both; elsewhere
    // the second write would replace the first.
    writeFile(m_data / "twins/a.txt", "small a");
    writeFile(m_data / "twins/A.txt", "capital A");
    bool ok = false;
    EXPECT_EQ(load("twins/a.txt", &ok), "small a");
    EXPECT_EQ(load("twins/A.txt", &ok), "capital A");
    // Neither matches exactly: the smallest name ("A.txt") answers.
    EXPECT_EQ(load("TWINS/a.TXT", &ok), "capital A");
}

TEST_F(DirectTest, NamesNeverLeaveTheDataFolder)
{
    const std::string data = m_data.string();
    const std::string refused[] = {
        "../outside.txt",
        "data/../../outside.txt",
        "data/../data/readme.txt", // any ".." is refused
        "..\\outside.txt",
        (m_dir / "outside.txt").string(),
        data + "2/other.txt", // a sibling whose name starts like the data folder
        data + "/../outside.txt",
        "/etc/passwd",
    };
    for (const std::string& name : refused) {
        EXPECT_FALSE(m_archive->hasFile(name.c_str(), nullptr)) << name;
        EXPECT_EQ(m_archive->openFile(name.c_str()), nullptr) << name;
        bool ok = true;
        load(name, &ok);
        EXPECT_FALSE(ok) << name;
    }
}

TEST_F(DirectTest, AllowedFolders)
{
    const std::string other = (m_dir / "Game2").string();
    EXPECT_FALSE(m_archive->hasFile((other + "/other.txt").c_str(), nullptr));
    m_archive->allowFolder(other);
    EXPECT_TRUE(m_archive->hasFile((other + "/other.txt").c_str(), nullptr));
    // Allowing a folder does not lift the ban on "..", even below that folder.
    EXPECT_FALSE(m_archive->hasFile((other + "/../outside.txt").c_str(), nullptr));
    m_archive->allowFolder("relative/folder"); // ignored: only absolute folders
    EXPECT_FALSE(m_archive->hasFile("relative/folder", nullptr));
}

TEST_F(DirectTest, InfoOfFilesAndFolders)
{
    std::filesystem::last_write_time(m_data / "Data/readme.txt",
                                     std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000))));
    ResourceFileInfo info;
    ASSERT_TRUE(m_archive->hasFile("data/readme.txt", &info));
    EXPECT_FALSE(info.isFolder);
    EXPECT_FALSE(info.inArchive);
    EXPECT_EQ(info.size, 7u);
    EXPECT_EQ(info.modificationTime, 1600000000);

    // info still holds the values of readme.txt, so the size of 0 shows that a folder overwrites
    // the earlier 7.
    ASSERT_TRUE(m_archive->hasFile("data/scenes", &info));
    EXPECT_TRUE(info.isFolder);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(m_archive->openFile("data/scenes"), nullptr);
    bool ok = true;
    load("data/scenes", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(DirectTest, EmptyFile)
{
    bool ok = false;
    EXPECT_EQ(load("EMPTY.cfg", &ok), "");
    EXPECT_TRUE(ok);
    std::unique_ptr<KResourceFile> file(m_archive->openFile("empty.cfg"));
    ASSERT_NE(file, nullptr);
    char byte;
    // 1002 is the answer when fewer bytes are left than were asked for, here 0 of 1.
    EXPECT_EQ(file->read(&byte, 1), 1002);
}

TEST_F(DirectTest, NeitherOpensNorLists)
{
    EXPECT_EQ(m_archive->openArchive("x.zip", 0, nullptr), 1000);
    int calls = 0;
    // The data folder does exist and holds files, yet the listing succeeds without one call to the
    // callback.
    EXPECT_TRUE(m_archive->listFolder("data", [](const char*, bool, void* user) {
        ++*static_cast<int*>(user);
        return true;
    }, &calls));
    EXPECT_EQ(calls, 0);
}

} // namespace
