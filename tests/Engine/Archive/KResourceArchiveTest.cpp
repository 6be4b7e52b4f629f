#include "Engine/Archive/KResourceArchive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Engine/System/KLog.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string loaded(const std::string& path, bool* ok)
{
    char* data = nullptr;
    uint32_t size = 0;
    *ok = loadResource(path.c_str(), &data, &size);
    if (!*ok)
        return {};
    std::unique_ptr<char[]> owned(data);
    EXPECT_EQ(data[size], 0);
    return std::string(data, size);
}

std::string loaded(const std::string& path)
{
    bool ok = false;
    return loaded(path, &ok);
}

// A data folder of its own for each test; the system's is restored after.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("zip") || !haveTool("tar"))
            HO_SKIP_WITHOUT_TOOL() << "zip or tar not installed";
        logReset();
        m_data = (m_dir / "Game").string();
        writeFile(m_dir / "Game/data/x.png", "from folder");
        writeFile(m_dir / "Game/data/only_folder.txt", "folder only");
        writeFile(m_dir / "Game/empty.cfg", "");
        createFilesystemArchive(m_data.c_str());
    }
    void TearDown() override
    {
        shutdownResources();
        createFilesystemArchive();
        logReset();
    }

    // A zip in the temporary folder holding name -> text.
    std::string makeZip(const std::string& zipName, const std::string& name, const std::string& text,
                        const std::string& options = "")
    {
        const auto source = m_dir / ("src-" + zipName);
        writeFile(source / name, text);
        const std::string path = (m_dir / zipName).string();
        EXPECT_EQ(runCommand("zip -q -r " + options + " " + shellQuote(path) + " .", source), 0);
        return path;
    }

    TempDir m_dir;
    std::string m_data;
};

TEST_F(LayerTest, FirstMountedArchiveAnswers)
{
    const std::string first = makeZip("first.zip", "data/x.png", "from first");
    const std::string second = makeZip("second.zip", "data/x.png", "from second");
    EXPECT_EQ(loaded("data/x.png"), "from folder");
    ASSERT_EQ(addResourceArchive(first.c_str(), nullptr), 0);
    ASSERT_EQ(addResourceArchive(second.c_str(), nullptr), 0);
    EXPECT_EQ(loaded("data/x.png"), "from first");
    ResourceFileInfo info;
    ASSERT_TRUE(resourceExists("data/x.png", &info));
    EXPECT_TRUE(info.inArchive);
    EXPECT_EQ(info.size, 10u);
    // A file only the data folder holds is still found there.
    EXPECT_EQ(loaded("data/only_folder.txt"), "folder only");
    ASSERT_TRUE(resourceExists("data/only_folder.txt", &info));
    EXPECT_FALSE(info.inArchive);

    removeResourceArchives();
    EXPECT_EQ(loaded("data/x.png"), "from folder");
}

TEST_F(LayerTest, PasswordProtectedPackage)
{
    // Several entries, so that a wrong password is told apart for sure (each
    // entry's check byte lets one wrong password in 256 through).
    for (const char* name : {"data/a.cfg", "data/b.cfg", "data/c.cfg"})
        writeFile(m_dir / "src-data.pak" / name, name);
    const std::string pack = makeZip("data.pak", "data/x.png", "from package", "-P secret");
    ASSERT_EQ(addResourceArchive(pack.c_str(), "secret"), 0);
    EXPECT_EQ(loaded("data/x.png"), "from package");
    EXPECT_EQ(logEarlyBuffer().find("cannot decrypt"), std::string::npos);
    removeResourceArchives();

    // With a wrong or no password the archive says it cannot be decrypted, and
    // each entry asked for says so by name; the entry is treated as missing,
    // so the data folder answers.
    struct Case {
        const char* password;
        std::string reason;
    };
    for (const Case& c : {Case{"wrong-one", "the password does not match"}, Case{nullptr, "no password is set"},
                          Case{"", "no password is set"}}) {
        logReset();
        ASSERT_EQ(addResourceArchive(pack.c_str(), c.password), 0);
        EXPECT_NE(logEarlyBuffer().find("Resource: cannot decrypt archive '" + pack + "': " + c.reason + "\n"),
                  std::string::npos)
            << logEarlyBuffer();
        EXPECT_EQ(loaded("data/x.png"), "from folder");
        EXPECT_NE(logEarlyBuffer().find("Resource: cannot decrypt 'data/x.png' in archive '" + pack + "': " +
                                        c.reason + "\n"),
                  std::string::npos)
            << logEarlyBuffer();
        EXPECT_EQ(logEarlyBuffer().find("wrong-one"), std::string::npos); // never the password
        removeResourceArchives();
    }
}

TEST_F(LayerTest, DataPathPrefix)
{
    const std::string pack = makeZip("p.zip", "data/x.png", "from package");
    ASSERT_EQ(addResourceArchive(pack.c_str(), nullptr), 0);
    // The data path in another case, then '\', ':' or '/', is dropped.
    for (const std::string& path : {upper(m_data) + "\\data\\x.png", m_data + ":data/x.png", m_data + "/data/x.png"})
        EXPECT_EQ(loaded(path), "from package") << path;
    // A longer folder name that merely starts like the data path is not it.
    EXPECT_FALSE(resourceExists((m_data + "data/x.png").c_str(), nullptr));

    // Not in any archive: the data folder is asked with the whole path.
    ResourceFileInfo info;
    ASSERT_TRUE(resourceExists((upper(m_data) + "\\data\\only_folder.txt").c_str(), &info));
    EXPECT_FALSE(info.inArchive);
    EXPECT_EQ(loaded(m_data + "\\data\\only_folder.txt"), "folder only");
}

TEST_F(LayerTest, TarArchivesMountToo)
{
    writeFile(m_dir / "tarsrc/data/x.png", "from tar");
    const std::string tar = (m_dir / "pack.tar").string();
    ASSERT_EQ(runCommand("tar -cf " + shellQuote(tar) + " data", m_dir / "tarsrc"), 0);
    ASSERT_EQ(addResourceArchive(tar.c_str(), "ignored"), 0);
    EXPECT_EQ(loaded("DATA/X.PNG"), "from tar");
    ResourceReader reader;
    ASSERT_EQ(reader.open("data/x.png"), 0);
    char text[8];
    EXPECT_EQ(reader.file()->read(text, 8), 0);
    EXPECT_EQ(std::string(text, 8), "from tar");
}

TEST_F(LayerTest, MissingArchiveIsLogged)
{
    const std::string missing = (m_dir / "missing.pak").string();
    EXPECT_EQ(addResourceArchive(missing.c_str(), "pw"), 1004);
    EXPECT_NE(logEarlyBuffer().find("Resource: missing archive '" + missing + "'\n"), std::string::npos);
    EXPECT_EQ(logEarlyBuffer().find("pw"), std::string::npos); // the password is never logged
    EXPECT_EQ(loaded("data/x.png"), "from folder");
}

// A package cut short, empty or of random bytes is neither a zip nor a tar:
// it is not mounted (it used to mount as a tar of garbage records).
TEST_F(LayerTest, DamagedPackageIsNotMounted)
{
    const std::string pack = makeZip("p.zip", "data/x.png", std::string(3000, 'z') + "from package");
    const std::string bytes = readFile(pack);
    std::string noise(4096, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"end cut off", bytes.substr(0, bytes.size() - 40)},
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"empty", ""},
        {"random bytes", noise},
    };
    for (const Case& c : cases) {
        logReset();
        writeFile(pack, c.bytes);
        EXPECT_EQ(addResourceArchive(pack.c_str(), nullptr), 1004) << c.label;
        EXPECT_NE(logEarlyBuffer().find("Resource: missing archive '" + pack + "'\n"), std::string::npos) << c.label;
        EXPECT_EQ(logEarlyBuffer().find("added archive"), std::string::npos) << c.label;
        EXPECT_EQ(loaded("data/x.png"), "from folder") << c.label;
        removeResourceArchives();
    }
}

TEST_F(LayerTest, EmptyZipMountsAndAnswersNothing)
{
    ASSERT_TRUE(haveTool("/usr/bin/python3"));
    const std::string empty = (m_dir / "empty.zip").string();
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1], 'w').close()\" " +
                         shellQuote(empty)), 0);
    ASSERT_EQ(addResourceArchive(empty.c_str(), nullptr), 0);
    EXPECT_EQ(loaded("data/x.png"), "from folder");
}

TEST_F(LayerTest, NotFoundNeverLogs)
{
    const std::string pack = makeZip("p.zip", "data/x.png", "from package");
    ASSERT_EQ(addResourceArchive(pack.c_str(), nullptr), 0);
    logReset();
    bool ok = true;
    loaded("data/nothing.png", &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(resourceExists("data/nothing.png", nullptr));
    ResourceReader reader;
    EXPECT_EQ(reader.open("data/nothing.png"), 1003);
    EXPECT_EQ(reader.file(), nullptr);
    EXPECT_TRUE(resourceExists("data/x.png", nullptr));
    EXPECT_EQ(logEarlyBuffer(), "");
}

TEST_F(LayerTest, ReaderHoldsOneFile)
{
    ResourceReader reader;
    ASSERT_EQ(reader.open("data/x.png"), 0);
    ASSERT_NE(reader.file(), nullptr);
    int32_t position = -1;
    EXPECT_EQ(reader.file()->seek(2, 0), 0);
    EXPECT_EQ(reader.file()->tell(&position), 0);
    EXPECT_EQ(position, 11);
    // Opening a missing file drops the one held.
    EXPECT_EQ(reader.open("data/none.png"), 1003);
    EXPECT_EQ(reader.file(), nullptr);
    ASSERT_EQ(reader.open("empty.cfg"), 0);
    reader.close();
    EXPECT_EQ(reader.file(), nullptr);
}

TEST_F(LayerTest, EmptyFileLoads)
{
    bool ok = false;
    EXPECT_EQ(loaded("empty.cfg", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(LayerTest, ShutdownTwiceIsHarmless)
{
    shutdownResources();
    shutdownResources();
    EXPECT_FALSE(resourceExists("data/x.png", nullptr));
    ResourceReader reader;
    EXPECT_EQ(reader.open("data/x.png"), 1003);
}

// The content loader reads while the main thread mounts and unmounts: every
// read sees either the package or the data folder, whole.
TEST_F(LayerTest, LoaderReadsWhileMainThreadMounts)
{
    const std::string pack = makeZip("p.zip", "data/x.png", "from package", "-P secret");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread loader([&] {
        while (!stop) {
            const std::string text = loaded("data/x.png");
            if (text != "from package" && text != "from folder")
                ++wrong;
            ResourceReader reader;
            if (reader.open("DATA\\X.PNG") != 0)
                ++wrong;
            ++reads;
        }
    });
    for (int round = 0; round < 200; ++round) {
        addResourceArchive(pack.c_str(), "secret");
        if (round % 3 == 0)
            removeResourceArchives();
    }
    removeResourceArchives();
    while (reads < 50)
        std::this_thread::yield();
    stop = true;
    loader.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
