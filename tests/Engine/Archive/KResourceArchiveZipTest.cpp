/*
 * Packs known files with real tools at run time, then checks that the archive reader gives the
 * same bytes back. The path through a test is: write files into a temporary folder, run zip, 7zz
 * or Python's zipfile over them, open the result with openArchive, and compare what loadFile,
 * openFile, hasFile or listFolder answer. Damaged packages are made by changing or cutting the
 * bytes of a good one. Two things outlive a test's own objects, the early log buffer and the TZ
 * variable, so a test that reads the log resets it first and the time zone is put back by a
 * destructor.
 */
#include "Engine/Archive/KResourceArchiveZip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/System/KLog.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Fixes the local time zone (with daylight saving) for the test's lifetime;
// the zip tool inherits it.
class FixedTimeZone {
public:
    // The rule is in POSIX form, where the sign counts west of Greenwich: CET-1 is UTC+1, and CEST
    // runs from the last Sunday of March to the last Sunday of October.
    FixedTimeZone()
    {
        const char* old = std::getenv("TZ");
        // Kept apart from the text because a TZ that is set but empty is not the same as one that
        // is unset; the destructor has to restore whichever it was.
        m_hadOld = old != nullptr;
        // The text is copied before setenv runs, since the pointer from getenv may no longer be
        // valid once the variable changes.
        if (old)
            m_old = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // The C library keeps its own copy of the zone, so it has to read TZ again after each
        // change, here and in the destructor.
        tzset();
    }
    ~FixedTimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

// Mixes text that compresses well with 64-byte runs of noise that do not. The same size and seed
// give the same bytes on each call, as the standard fixes the output of mt19937; the tests rely on
// this when they build the expected bytes anew.
std::string mixedBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        if (random() % 2)
            text += "the quick brown fox jumps over the lazy dog " + std::to_string(random() % 100) + "\n";
        else
            for (int i = 0; i < 64; ++i)
                text += static_cast<char>(random());
    }
    // The last piece usually runs past the wanted size, so the text is cut to it exactly.
    text.resize(size);
    return text;
}

// The files every Info-ZIP fixture holds, under the folder "data".
std::map<std::string, std::string> sampleFiles()
{
    // Built anew on each call: one call supplies the bytes written to disk and a later one the
    // bytes compared with, so nothing here may vary between calls. The set covers an empty file, a
    // long run of one byte, and noise.bin, whose first byte is zero, so code that took the
    // contents for a C string would lose all of it.
    return {
        {"data/readme.txt", "hello archive\n"},
        {"data/empty.cfg", ""},
        {"data/sounds/click.ogg", mixedBytes(70000, 1)},
        {"data/scenes/Room1.scene", std::string(5000, 'x')},
        {"data/noise.bin", mixedBytes(3000, 2).substr(0, 0) + std::string(1, '\0') + mixedBytes(4096, 3)},
    };
}

// Returns the folder above "data", not "data" itself: a tool run there stores names such as
// "data/readme.txt", which are the keys of sampleFiles().
std::filesystem::path writeSamples(const TempDir& dir)
{
    const auto source = dir / "src";
    for (const auto& [name, bytes] : sampleFiles())
        writeFile(source / name, bytes);
    return source;
}

// An empty result means either an empty file or a failure, so callers look at ok to tell them
// apart. Tests that expect a failure start with ok set to true, which shows that the call really
// cleared it.
std::string load(KResourceArchive& archive, const char* name, bool* ok)
{
    char* data = nullptr;
    uint32_t size = 0;
    *ok = archive.loadFile(name, &data, &size);
    if (!*ok)
        return {};
    // The caller owns the buffer, which came from new[]. It holds one byte more than size, a
    // terminating zero that is not counted, so reading data[size] is within bounds.
    std::unique_ptr<char[]> owned(data);
    EXPECT_EQ(data[size], 0);
    return std::string(data, size);
}

// Expects one read call to deliver everything: read returns 0 when the full count was there. A
// size of 0 must succeed as well, which the empty sample file relies on.
std::string readWhole(KResourceFile& file, int32_t size)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(file.read(bytes.data(), static_cast<uint32_t>(size)), 0);
    return bytes;
}

bool haveZipTools()
{
    return haveTool("zip") && haveTool("/usr/bin/python3");
}

// One way of writing the sample files into "pack.zip".
struct ZipToolCase {
    const char* label;
    const char* command;  // run in the samples' folder; "FILES" stands for their names
    const char* password; // given to openArchive
};

class ZipToolTest : public ::testing::TestWithParam<ZipToolCase> {};

// Asks for each sample file in three ways, as a whole buffer, as an open file and as directory
// information, and all three must agree with the bytes that were packed.
TEST_P(ZipToolTest, LoadsAndOpensEveryFile)
{
    const ZipToolCase& c = GetParam();
    // The first word of the command is the program, so "7zz a -tzip ..." gives "7zz"; a case is
    // skipped on its own when just its tool is absent.
    const std::string tool = std::string(c.command).substr(0, std::string(c.command).find(' '));
    if (!haveTool(tool))
        HO_SKIP_WITHOUT_TOOL() << tool << " not installed";
    TempDir dir;
    const auto source = writeSamples(dir);
    // The names go into the command unquoted, which works because no sample name holds a space or
    // a character special to the shell.
    std::string files;
    for (const auto& [name, bytes] : sampleFiles())
        files += " " + name;
    std::string command = c.command;
    // Commands that pack the whole folder have no "FILES" and run as they are. The 5 is the length
    // of that word.
    if (command.find("FILES") != std::string::npos)
        command.replace(command.find("FILES"), 5, files);
    ASSERT_EQ(runCommand(command, source), 0) << command;

    KResourceArchiveZip archive;
    // The samples' folder is also where the tool ran, so that is where pack.zip lies.
    ASSERT_EQ(archive.openArchive((source / "pack.zip").c_str(), 0, c.password), 0);
    for (const auto& [name, bytes] : sampleFiles()) {
        bool ok = false;
        EXPECT_EQ(load(archive, name.c_str(), &ok), bytes) << name;
        EXPECT_TRUE(ok) << name;
        std::unique_ptr<KResourceFile> file(archive.openFile(name.c_str()));
        EXPECT_NE(file, nullptr) << name;
        // The check above does not end the test on a null file, so that the remaining names are
        // still tried; the read therefore needs its own guard.
        if (file) {
            EXPECT_EQ(readWhole(*file, static_cast<int32_t>(bytes.size())), bytes) << name;
        }
        ResourceFileInfo info;
        EXPECT_TRUE(archive.hasFile(name.c_str(), &info)) << name;
        EXPECT_FALSE(info.isFolder);
        EXPECT_TRUE(info.inArchive);
        EXPECT_EQ(info.size, bytes.size());
    }
}

// Info-ZIP writes encrypted entries with the sizes after the data (the check
// byte comes from the time); 7-Zip writes them with the sizes first (the check
// byte comes from the CRC).
INSTANTIATE_TEST_SUITE_P(Kinds, ZipToolTest,
                         ::testing::Values(ZipToolCase{"deflated", "zip -q -r pack.zip data", ""},
                                           ZipToolCase{"stored", "zip -q -r -0 pack.zip data", nullptr},
                                           ZipToolCase{"plainWithPassword", "zip -q -r pack.zip data", "unused"},
                                           ZipToolCase{"deflatedPassword", "zip -q -r -P secret pack.zip data", "secret"},
                                           ZipToolCase{"storedPassword", "zip -q -r -0 -P secret pack.zip data", "secret"},
                                           ZipToolCase{"streamedPassword", "zip -q -r -P secret - data > pack.zip", "secret"},
                                           ZipToolCase{"sevenZipPassword", "7zz a -tzip -psecret -mem=ZipCrypto -mx=5 pack.zip FILES > /dev/null", "secret"},
                                           ZipToolCase{"sevenZipStoredPassword", "7zz a -tzip -psecret -mem=ZipCrypto -mx=0 pack.zip FILES > /dev/null", "secret"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Opening succeeds even with a wrong password, because a zip encrypts the entries' data but not
// the directory: names can be looked up, and the refusal comes when an entry is loaded or opened.
TEST(KResourceArchiveZip, WrongOrMissingPasswordFailsCleanly)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    TempDir dir;
    const auto source = writeSamples(dir);
    const std::string target = (dir / "locked.zip").string();
    ASSERT_EQ(runCommand("zip -q -r -P secret " + shellQuote(target) + " data", source), 0);

    // Besides a plainly wrong password and an empty one, this tries the right one with a character
    // added and with another case, so neither a prefix nor a case-blind match may pass.
    for (const char* password : {"wrong", "", "secret2", "Secret"}) {
        KResourceArchiveZip archive;
        ASSERT_EQ(archive.openArchive(target.c_str(), 0, password), 0);
        EXPECT_TRUE(archive.hasFile("data/readme.txt", nullptr));
        for (const auto& [name, bytes] : sampleFiles()) {
            if (bytes.empty())
                continue; // an empty entry has no data to protect
            bool ok = true;
            load(archive, name.c_str(), &ok);
            EXPECT_FALSE(ok) << password << " " << name;
            EXPECT_EQ(archive.openFile(name.c_str()), nullptr);
        }
    }
}

TEST(KResourceArchiveZip, FolderEntriesAndCase)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    TempDir dir;
    const auto source = writeSamples(dir);
    const std::string target = (dir / "pack.zip").string();
    ASSERT_EQ(runCommand("zip -q -r " + shellQuote(target) + " data", source), 0);
    KResourceArchiveZip archive;
    ASSERT_EQ(archive.openArchive(target.c_str(), 0, nullptr), 0);

    ResourceFileInfo info;
    // A folder's own record is found only under its stored name, slash included, and is reported
    // as an ordinary entry rather than a folder. It has no contents to hand out, so both openFile
    // and loadFile turn it down.
    ASSERT_TRUE(archive.hasFile("data/sounds/", &info));
    EXPECT_FALSE(info.isFolder);
    EXPECT_TRUE(info.inArchive);
    EXPECT_FALSE(archive.hasFile("data/sounds", nullptr));
    EXPECT_EQ(archive.openFile("data/sounds/"), nullptr);
    bool ok = true;
    load(archive, "data/sounds/", &ok);
    EXPECT_FALSE(ok);

    // Case and the kind of slash do not matter in a lookup, but the whole name must match: a name
    // one letter short fails, and a leading slash is not dropped.
    EXPECT_TRUE(archive.hasFile("DATA/Scenes/room1.SCENE", nullptr));
    EXPECT_TRUE(archive.hasFile("data\\scenes\\room1.scene", nullptr));
    EXPECT_FALSE(archive.hasFile("data/scenes/room1.scen", nullptr));
    EXPECT_FALSE(archive.hasFile("/data/readme.txt", nullptr));
}

TEST(KResourceArchiveZip, DosTimesReadAsLocalTime)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    // Must stand before the commands below: touch reads its dates in this zone and zip writes
    // local times from it, both through the inherited TZ.
    FixedTimeZone zone;
    TempDir dir;
    writeFile(dir / "src/summer.txt", "s");
    writeFile(dir / "src/winter.txt", "w");
    ASSERT_EQ(runCommand("touch -d '2021-07-04 12:34:56' summer.txt && touch -d '2021-01-15 08:00:01' winter.txt", dir / "src"), 0);
    const std::string target = (dir / "times.zip").string();
    // The -X option leaves out the extra fields, which would carry the time in UTC, so the DOS
    // time is all the reader has to go by.
    ASSERT_EQ(runCommand("zip -q -X " + shellQuote(target) + " summer.txt winter.txt", dir / "src"), 0);

    KResourceArchiveZip archive;
    ASSERT_EQ(archive.openArchive(target.c_str(), 0, nullptr), 0);
    ResourceFileInfo info;
    ASSERT_TRUE(archive.hasFile("summer.txt", &info));
    // Summer time is two hours ahead of UTC, so 12:34:56 becomes 10:34:56; the winter date below
    // is only one hour ahead. A reader using one fixed offset would get one of the two wrong.
    EXPECT_EQ(info.modificationTime, 1625394896); // 10:34:56 UTC
    ASSERT_TRUE(archive.hasFile("winter.txt", &info));
    EXPECT_EQ(info.modificationTime, 1610694002); // 07:00:02 UTC: DOS times hold even seconds, zip rounds up
}

TEST(KResourceArchiveZip, ListFolder)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    TempDir dir;
    const auto source = writeSamples(dir);
    // Shares its first four letters with the folder "data", so a listing that compared the prefix
    // without the slash would wrongly take it in.
    writeFile(source / "database.txt", "not inside data");
    const std::string target = (dir / "pack.zip").string();
    ASSERT_EQ(runCommand("zip -q -r " + shellQuote(target) + " data database.txt", source), 0);
    KResourceArchiveZip archive;
    ASSERT_EQ(archive.openArchive(target.c_str(), 0, nullptr), 0);

    using Listing = std::map<std::string, bool>;
    // The callback gets its target through the user pointer, as it captures nothing. Returning
    // true asks for the next name.
    auto collect = [](const char* name, bool isFolder, void* user) {
        (*static_cast<Listing*>(user))[name] = isFolder;
        return true;
    };
    // The folder may be named with or without its closing slash, in any case and with a backslash.
    for (const char* folder : {"data", "data/", "DATA\\"}) {
        Listing listing;
        EXPECT_TRUE(archive.listFolder(folder, collect, &listing));
        // Names are relative to the folder and only one level deep: "data/scenes/Room1.scene"
        // shows up as the folder "scenes/", with a slash at its end.
        EXPECT_EQ(listing, (Listing{{"readme.txt", false}, {"empty.cfg", false}, {"noise.bin", false},
                                    {"sounds/", true}, {"scenes/", true}}))
            << folder;
    }
    Listing top;
    // An empty name lists the top level, where everything under "data" folds into a single
    // "data/".
    EXPECT_TRUE(archive.listFolder("", collect, &top));
    EXPECT_EQ(top, (Listing{{"data/", true}, {"database.txt", false}}));

    int calls = 0;
    auto stopAtFirst = [](const char*, bool, void* user) {
        ++*static_cast<int*>(user);
        return false;
    };
    // A callback that returns false ends the walk at once, and listFolder passes that on as its
    // own false.
    EXPECT_FALSE(archive.listFolder("data/", stopAtFirst, &calls));
    EXPECT_EQ(calls, 1);
}

// Python's zipfile writes what Info-ZIP cannot be asked for: names that differ
// only in case, over-long names, an archive without entries.
TEST(KResourceArchiveZip, PythonMadeCases)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "python3 not installed";
    TempDir dir;
    const std::string script =
        "import zipfile, sys\n"
        "with zipfile.ZipFile(sys.argv[1] + '/case.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('Data/Same.txt', 'first')\n"
        "    z.writestr('data/same.txt', 'second')\n"
        "    z.writestr('folder/', '')\n"
        "    z.writestr('Folder/', 'file after a folder of the same name')\n"
        "    z.writestr('n' * 300, 'long')\n"
        "    z.writestr('stored.txt', 'plain', compress_type=zipfile.ZIP_STORED)\n"
        "zipfile.ZipFile(sys.argv[1] + '/empty.zip', 'w').close()\n";
    writeFile(dir / "make.py", script);
    ASSERT_EQ(runCommand("/usr/bin/python3 make.py " + shellQuote(dir.str()), dir.path()), 0);

    KResourceArchiveZip archive;
    ASSERT_EQ(archive.openArchive((dir / "case.zip").c_str(), 0, nullptr), 0);
    // Records are counted as stored: the two pairs of names that differ only in case make four of
    // the six.
    EXPECT_EQ(archive.entryCount(), 6);
    bool ok = false;
    // Of two names equal but for case the earlier record answers, even when the request is spelled
    // exactly like the later one.
    EXPECT_EQ(load(archive, "DATA/SAME.TXT", &ok), "first");
    EXPECT_EQ(load(archive, "data/same.txt", &ok), "first");
    EXPECT_EQ(load(archive, "stored.txt", &ok), "plain");

    // Names are cut to 259 characters, and so are the requests.
    ResourceFileInfo info;
    EXPECT_TRUE(archive.hasFile(std::string(259, 'n').c_str(), &info));
    EXPECT_EQ(info.size, 4u);
    // The request of 300 letters is cut to 259 just like the stored name, so the two still meet,
    // while 258 letters are a different name.
    EXPECT_EQ(load(archive, std::string(300, 'N').c_str(), &ok), "long");
    EXPECT_FALSE(archive.hasFile(std::string(258, 'n').c_str(), nullptr));

    KResourceArchiveZip empty;
    // An archive without entries opens with 0, unlike a damaged one, and then finds nothing, not
    // even the empty name.
    EXPECT_EQ(empty.openArchive((dir / "empty.zip").c_str(), 0, nullptr), 0);
    EXPECT_EQ(empty.entryCount(), 0);
    EXPECT_FALSE(empty.hasFile("", nullptr));
    EXPECT_FALSE(empty.hasFile("anything", nullptr));
}

TEST(KResourceArchiveZip, EmptyEntryLoadsAsTerminatedEmptyBuffer)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    TempDir dir;
    writeSamples(dir);
    for (const char* options : {"", "-P secret"}) {
        // Gives e.zip and ep.zip. The names must differ, because zip adds to a package that
        // already exists instead of starting a new one.
        const std::string target = (dir / (std::string("e") + (options[0] ? "p" : "") + ".zip")).string();
        ASSERT_EQ(runCommand("zip -q -r " + std::string(options) + " " + shellQuote(target) + " data", dir / "src"), 0);
        KResourceArchiveZip archive;
        ASSERT_EQ(archive.openArchive(target.c_str(), 0, "secret"), 0);
        char* data = nullptr;
        // Starts at a value that is not the answer, so the test notices if loadFile leaves the
        // size unset for an empty entry.
        uint32_t size = 99;
        ASSERT_TRUE(archive.loadFile("data/empty.cfg", &data, &size)) << options;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(data[0], 0);
        delete[] data;
        std::unique_ptr<KResourceFile> file(archive.openFile("data/empty.cfg"));
        ASSERT_NE(file, nullptr);
        char byte = 'x';
        // Reading past the end returns 1002 and clears the part of the buffer it could not fill,
        // so the 'x' becomes zero.
        EXPECT_EQ(file->read(&byte, 1), 1002);
        EXPECT_EQ(byte, 0);
    }
}

TEST(KResourceArchiveZip, MissingAndDamagedArchives)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    TempDir dir;
    const auto source = writeSamples(dir);
    const auto good = dir / "good.zip";
    ASSERT_EQ(runCommand("zip -q -r " + shellQuote(good.string()) + " data", source), 0);
    const std::string bytes = readFile(good);

    // One object serves for all the attempts below, so a failed openArchive must leave it fit to
    // open the next package.
    KResourceArchiveZip archive;
    EXPECT_EQ(archive.openArchive((dir / "missing.zip").c_str(), 0, nullptr), 1004);
    EXPECT_EQ(archive.openArchive(nullptr, 0, nullptr), 1004);
    EXPECT_EQ(archive.openArchive(dir.str().c_str(), 0, nullptr), 1004); // a folder

    // Cut before the end of the central directory: not a zip any more.
    writeFile(dir / "truncated.zip", bytes.substr(0, bytes.size() - 30));
    EXPECT_EQ(archive.openArchive((dir / "truncated.zip").c_str(), 0, nullptr), 1004);
    writeFile(dir / "half.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(archive.openArchive((dir / "half.zip").c_str(), 0, nullptr), 1004);
    writeFile(dir / "text.zip", "just some text, no archive at all");
    EXPECT_EQ(archive.openArchive((dir / "text.zip").c_str(), 0, nullptr), 1004);

    // A damaged directory record ends the walk: the entries before it stay.
    std::string damaged = bytes;
    // These four bytes begin each record of the central directory. The first hit is the record of
    // "data/", which zip -r stores first; the search goes on 4 bytes later to find the second,
    // whose signature is then spoiled.
    size_t second = damaged.find("PK\x01\x02");
    ASSERT_NE(second, std::string::npos);
    second = damaged.find("PK\x01\x02", second + 4);
    ASSERT_NE(second, std::string::npos);
    damaged[second + 2] = 'X';
    writeFile(dir / "directory.zip", damaged);
    ASSERT_EQ(archive.openArchive((dir / "directory.zip").c_str(), 0, nullptr), 0);
    EXPECT_EQ(archive.entryCount(), 1);
    EXPECT_TRUE(archive.hasFile("data/", nullptr));

    // Damaged entry data fails the CRC (or the inflater), never a crash.
    std::string corrupt = bytes;
    const std::string payload = sampleFiles()["data/sounds/click.ogg"];
    // The first hit is the name in the local header, ahead of the entry's data; the directory at
    // the end repeats it. The name is 21 bytes long and the extra field after it is short, so 200
    // bytes on lies well inside the compressed data.
    const size_t local = corrupt.find("data/sounds/click.ogg");
    ASSERT_NE(local, std::string::npos);
    for (size_t i = local + 200; i < local + 260; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    writeFile(dir / "data.zip", corrupt);
    ASSERT_EQ(archive.openArchive((dir / "data.zip").c_str(), 0, nullptr), 0);
    bool ok = true;
    load(archive, "data/sounds/click.ogg", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(archive.openFile("data/sounds/click.ogg"), nullptr);
    // Damage stays with its entry: the others in the same package still load.
    EXPECT_EQ(load(archive, "data/readme.txt", &ok), "hello archive\n");
}

// A directory that claims an entry far larger than its data could inflate to
// is refused before anything is allocated.
TEST(KResourceArchiveZip, ImplausibleSizesAreRefused)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "python3 not installed";
    TempDir dir;
    // Offset 24 of a directory record holds the uncompressed size. The script raises it to nearly
    // 4 GB for an entry of five bytes, while deflate can expand data only about a thousandfold.
    const std::string script =
        "import zipfile, struct, sys\n"
        "path = sys.argv[1] + '/big.zip'\n"
        "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('big.bin', 'small')\n"
        "data = bytearray(open(path, 'rb').read())\n"
        "at = data.find(b'PK\\x01\\x02')\n"
        "struct.pack_into('<I', data, at + 24, 0xFFFFFFF0)\n"
        "open(path, 'wb').write(data)\n";
    writeFile(dir / "make.py", script);
    ASSERT_EQ(runCommand("/usr/bin/python3 make.py " + shellQuote(dir.str()), dir.path()), 0);
    KResourceArchiveZip archive;
    ASSERT_EQ(archive.openArchive((dir / "big.zip").c_str(), 0, nullptr), 0);
    ResourceFileInfo info;
    EXPECT_TRUE(archive.hasFile("big.bin", &info));
    // The lookup passes on the size the directory claims, unchecked; only loading or opening
    // compares it with the data.
    EXPECT_EQ(info.size, 0xFFFFFFF0u);
    bool ok = true;
    load(archive, "big.bin", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(archive.openFile("big.bin"), nullptr);
}

// An entry that is found but cannot be read is logged by its name and the
// archive's, with the reason; the password never appears.
TEST(KResourceArchiveZip, DamagedEntriesAreLoggedByName)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip or python3 not installed";
    TempDir dir;
    writeFile(dir / "src/data/locked.txt", std::string(400, 'k'));
    // Stored rather than deflated, so a changed byte reaches the CRC check instead of upsetting
    // the inflater. This has to run before the script, which appends its own entries to the same
    // package.
    ASSERT_EQ(runCommand("zip -q -0 -P secret ../pack.zip data/locked.txt", dir / "src"), 0);
    // Python damages one entry each way: a stored byte (the CRC), the first
    // deflate byte (an invalid block type), a directory size (implausible),
    // and a byte of the encrypted entry (the CRC after decryption).
    const std::string script =
        "import zipfile, struct, sys\n"
        "path = sys.argv[1] + '/pack.zip'\n"
        "with zipfile.ZipFile(path, 'a') as z:\n"
        "    z.writestr('data/room.png', 'P' * 300, compress_type=zipfile.ZIP_STORED)\n"
        "    z.writestr('data/room.script', 'on_click { }\\n' * 50, compress_type=zipfile.ZIP_DEFLATED)\n"
        "    z.writestr('data/big.bin', 'small', compress_type=zipfile.ZIP_DEFLATED)\n"
        "    z.writestr('data/fine.txt', 'fine', compress_type=zipfile.ZIP_DEFLATED)\n"
        "    infos = {i.filename: i for i in z.infolist()}\n"
        "data = bytearray(open(path, 'rb').read())\n"
        "def start(info):\n"
        "    at = info.header_offset\n"
        "    n, e = struct.unpack_from('<HH', data, at + 26)\n"
        "    return at + 30 + n + e\n"
        "data[start(infos['data/room.png']) + 100] ^= 0x01\n"
        "data[start(infos['data/room.script'])] = 0x07\n"
        "data[start(infos['data/locked.txt']) + 12 + 50] ^= 0x01\n"
        "name = b'data/big.bin'\n"
        "at = data.find(b'PK\\x01\\x02')\n"
        "while data[at + 46:at + 46 + len(name)] != name:\n"
        "    at = data.find(b'PK\\x01\\x02', at + 4)\n"
        "struct.pack_into('<I', data, at + 24, 0xFFFFFFF0)\n"
        "open(path, 'wb').write(data)\n";
    writeFile(dir / "make.py", script);
    ASSERT_EQ(runCommand("/usr/bin/python3 make.py " + shellQuote(dir.str()), dir.path()), 0);

    logReset();
    const std::string pack = (dir / "pack.zip").string();
    KResourceArchiveZip archive;
    ASSERT_EQ(archive.openArchive(pack.c_str(), 0, "secret"), 0);
    bool ok = false;
    EXPECT_EQ(load(archive, "data/fine.txt", &ok), "fine");
    EXPECT_EQ(logEarlyBuffer(), ""); // the password fits and nothing failed yet

    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"data/room.png", "its CRC does not match"},
        {"data/room.script", "its compressed data is damaged"},
        {"data/big.bin", "its sizes do not fit the archive"},
        {"data/locked.txt", "its CRC does not match"},
    };
    // Loading and opening must each write the line themselves, which is why the log is emptied
    // between the two calls.
    for (const Case& c : cases) {
        const std::string line = "Resource: cannot read '" + std::string(c.name) + "' in archive '" + pack + "': " +
                                 c.reason + "\n";
        logReset();
        load(archive, c.name, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(logEarlyBuffer().find(line), std::string::npos) << logEarlyBuffer();
        logReset();
        EXPECT_EQ(archive.openFile(c.name), nullptr) << c.name;
        EXPECT_NE(logEarlyBuffer().find(line), std::string::npos) << logEarlyBuffer();
    }
    logReset();
    EXPECT_FALSE(archive.hasFile("data/missing.txt", nullptr));
    load(archive, "data/missing.txt", &ok);
    EXPECT_EQ(logEarlyBuffer(), ""); // a name the archive lacks is no failure
}

TEST(KResourceArchiveZip, ReopeningDropsThePreviousArchive)
{
    if (!haveZipTools())
        HO_SKIP_WITHOUT_TOOL() << "zip not installed";
    TempDir dir;
    writeFile(dir / "a/one.txt", "1");
    writeFile(dir / "b/two.txt", "2");
    ASSERT_EQ(runCommand("zip -q ../one.zip one.txt", dir / "a"), 0);
    ASSERT_EQ(runCommand("zip -q -P pw ../two.zip two.txt", dir / "b"), 0);
    KResourceArchiveZip archive;
    // The locked package is opened first with its password, and then the same object opens
    // another: the entries of the first must be gone, not joined with the new ones.
    ASSERT_EQ(archive.openArchive((dir / "two.zip").c_str(), 0, "pw"), 0);
    ASSERT_EQ(archive.openArchive((dir / "one.zip").c_str(), 0, nullptr), 0);
    EXPECT_FALSE(archive.hasFile("two.txt", nullptr));
    bool ok = false;
    EXPECT_EQ(load(archive, "one.txt", &ok), "1");
    // The password went with the archive.
    ASSERT_EQ(archive.openArchive((dir / "two.zip").c_str(), 0, nullptr), 0);
    // Had the earlier "pw" survived in the object, this entry would load although no password was
    // given this time.
    load(archive, "two.txt", &ok);
    EXPECT_FALSE(ok);
}

} // namespace
