#include "Engine/Archive/KResourceArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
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
    // The lines say that the package password does not open the package,
    // and why when the game has none.
    struct Case {
        const char* password;
        std::string archiveReason;
        std::string entryReason;
    };
    const std::string refused = "the package password does not open it";
    for (const Case& c :
         {Case{"wrong-one", refused + ": its files were locked with another password", refused},
          Case{nullptr, refused + ": its files are locked with a password and none is set (HO_PACKAGE_PASSWORD)",
               refused + " (none is set)"},
          Case{"", refused + ": its files are locked with a password and none is set (HO_PACKAGE_PASSWORD)",
               refused + " (none is set)"}}) {
        logReset();
        ASSERT_EQ(addResourceArchive(pack.c_str(), c.password), 0);
        EXPECT_NE(logEarlyBuffer().find("Resource: cannot decrypt archive '" + pack + "': " + c.archiveReason + "\n"),
                  std::string::npos)
            << logEarlyBuffer();
        EXPECT_EQ(loaded("data/x.png"), "from folder");
        EXPECT_NE(logEarlyBuffer().find("Resource: cannot decrypt 'data/x.png' in archive '" + pack + "': " +
                                        c.entryReason + "\n"),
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
    // Missing is all there is to say of it.
    EXPECT_EQ(logEarlyBuffer().find("is there"), std::string::npos) << logEarlyBuffer();
    EXPECT_EQ(logEarlyBuffer().find("pw"), std::string::npos); // the password is never logged
    EXPECT_EQ(loaded("data/x.png"), "from folder");

    // A package the game may ship without says nothing when it is not there.
    logReset();
    EXPECT_EQ(addResourceArchive(missing.c_str(), "pw", true), 1004);
    EXPECT_EQ(logEarlyBuffer(), "");
}

// An entry named above the package or by an absolute path would answer for a
// file outside the data folder (the state folder's options, say): it is left
// out, and one line names the package and the entry.
TEST_F(LayerTest, EntriesNamedOutsideThePackageAreLeftOut)
{
    if (!haveTool("/usr/bin/python3"))
        HO_SKIP_WITHOUT_TOOL() << "python3 not installed";
    const std::string state = (m_dir / "state/options.cfg").string();
    writeFile(m_dir / "make.py",
              "import io, sys, tarfile, zipfile\n"
              "names = ['data/fine.cfg', '../outside.cfg', sys.argv[1], 'data/../../up.cfg']\n"
              "with zipfile.ZipFile('pack.zip', 'w') as z:\n"
              "    for name in names:\n"
              "        z.writestr(name, 'from ' + name)\n"
              "with tarfile.open('pack.tar', 'w') as t:\n"
              "    for name in names:\n"
              "        info = tarfile.TarInfo(name)\n"
              "        data = ('from ' + name).encode()\n"
              "        info.size = len(data)\n"
              "        t.addfile(info, io.BytesIO(data))\n");
    ASSERT_EQ(runCommand("/usr/bin/python3 make.py " + shellQuote(state), m_dir.path()), 0);
    for (const char* kind : {"pack.zip", "pack.tar"}) {
        SCOPED_TRACE(kind);
        logReset();
        const std::string pack = (m_dir / kind).string();
        ASSERT_EQ(addResourceArchive(pack.c_str(), nullptr), 0);
        ASSERT_EQ(addResourceArchive(pack.c_str(), nullptr), 0);
        EXPECT_EQ(loaded("data/fine.cfg"), "from data/fine.cfg");
        const std::string outsides[] = {"../outside.cfg", m_data + "/../outside.cfg", state, "data/../../up.cfg"};
        for (const std::string& outside : outsides) {
            EXPECT_FALSE(resourceExists(outside.c_str(), nullptr)) << outside;
            bool ok = true;
            EXPECT_EQ(loaded(outside, &ok), "") << outside;
            EXPECT_FALSE(ok) << outside;
            ResourceReader reader;
            EXPECT_NE(reader.open(outside.c_str()), 0) << outside;
        }
        const std::string line = "Data: the file '" + pack +
                                 "' is damaged: its entries '../outside.cfg' and 2 more leave the package; they are "
                                 "left out\n";
        const std::string log = logEarlyBuffer();
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << "once, however often it is mounted\n" << log;
        removeResourceArchives();
    }
}

// A package cut short, empty, of random bytes or with a damaged directory or
// header is neither a zip nor a tar: it is not mounted (it used to mount as a
// tar of garbage records). Its one line says that the file is there and what
// is wrong with it; it is not called missing.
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
    // The end record's offset of the directory pointing past the file.
    std::string badEndRecord = bytes;
    const size_t endRecord = badEndRecord.rfind("PK\x05\x06");
    ASSERT_NE(endRecord, std::string::npos);
    badEndRecord.replace(endRecord + 16, 4, "\xff\xff\xff\x7f");
    // A tar whose first header has one name byte changed after its checksum
    // was written.
    writeFile(m_dir / "tarsrc/data/x.png", "from tar");
    const std::string tarPath = (m_dir / "pack.tar").string();
    ASSERT_EQ(runCommand("tar -cf " + shellQuote(tarPath) + " data", m_dir / "tarsrc"), 0);
    std::string badTar = readFile(tarPath);
    badTar[0] = 'D';

    const std::string thereButUnreadable =
        "Resource: the package '" + pack + "' is there, but the game cannot read it: ";
    const std::string again = "; build or copy the package again\n";
    struct Case {
        const char* label;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"end cut off", bytes.substr(0, bytes.size() - 40),
         "it begins as a zip package, but the directory at its end is missing (the file was probably cut short "
         "while it was copied)" + again},
        {"cut in half", bytes.substr(0, bytes.size() / 2),
         "it begins as a zip package, but the directory at its end is missing (the file was probably cut short "
         "while it was copied)" + again},
        {"end record damaged", badEndRecord,
         "it begins as a zip package, but the directory at its end is damaged" + again},
        {"tar header checksum", badTar,
         "it begins as a tar package, but its first header is damaged (its checksum does not match)" + again},
        {"empty", "", "it is empty (0 bytes)" + again},
        {"a few bytes", "hello", "it is too short to be a package (5 bytes)" + again},
        {"random bytes", noise, "it is neither a zip nor a tar package (4096 bytes of something else)\n"},
    };
    for (const Case& c : cases) {
        logReset();
        writeFile(pack, c.bytes);
        EXPECT_EQ(addResourceArchive(pack.c_str(), nullptr), 1004) << c.label;
        const std::string log = logEarlyBuffer();
        EXPECT_EQ(log.find("missing archive"), std::string::npos) << c.label << "\n" << log;
        EXPECT_NE(log.find(thereButUnreadable + c.reason), std::string::npos) << c.label << "\n" << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.label << "\n" << log;
        EXPECT_EQ(log.find("added archive"), std::string::npos) << c.label;
        EXPECT_EQ(loaded("data/x.png"), "from folder") << c.label;
        removeResourceArchives();
    }

    // A folder in the package's place.
    logReset();
    const std::string folder = (m_dir / "folder.pak").string();
    std::filesystem::create_directories(folder);
    EXPECT_EQ(addResourceArchive(folder.c_str(), nullptr), 1004);
    const std::string log = logEarlyBuffer();
    EXPECT_NE(log.find("Resource: the package '" + folder +
                       "' is there, but the game cannot read it: it is a folder, not a package file\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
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
