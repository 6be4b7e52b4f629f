/*
 * Checks how readFile brings a whole file into memory, from a mounted resource archive or from the
 * data folder, and what it leaves in the buffer. A successful read sets data, size and position
 * afresh and puts a zero byte after the contents, while a missing file leaves earlier contents
 * alone. Each test works in its own ScopedDataFolder: folder.write makes the file and folder.data
 * gives the path to ask for. The limit test also uses the log as evidence of whether an archive
 * entry was unpacked.
 */
#include "Framework/FileBuffer.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KLog.h"
#include "TestSupport.h"

namespace {

using testsupport::ScopedDataFolder;

// Takes the length from size and not from the final zero, so a wrong size shows up as different
// text.
std::string contents(const FileBuffer& buffer) { return std::string(buffer.data, size_t(buffer.size)); }

TEST(FileBufferTest, ReadsAWholeDataFileWithAFinalZero)
{
    ScopedDataFolder folder;
    std::string bytes = "line one\r\nline two\0after zero";
    bytes += std::string(5000, 'x');
    folder.write("data/a.txt", bytes);

    FileBuffer buffer;
    // A leftover position shows that a successful read goes back to 0.
    buffer.position = 17;
    ASSERT_TRUE(buffer.readFile(folder.data("data/a.txt").c_str()));
    EXPECT_EQ(buffer.size, int32_t(bytes.size()));
    EXPECT_EQ(buffer.position, 0);
    EXPECT_EQ(contents(buffer), bytes);
    EXPECT_EQ(buffer.data[buffer.size], 0);
}

TEST(FileBufferTest, EmptyFileGivesOneZeroByte)
{
    ScopedDataFolder folder;
    folder.write("empty.cfg", "");
    FileBuffer buffer;
    ASSERT_TRUE(buffer.readFile(folder.data("empty.cfg").c_str()));
    EXPECT_EQ(buffer.size, 0);
    // Size 0 alone does not tell an empty file from a buffer that never read anything; data does,
    // as it is null only in the second case.
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.data[0], 0);
}

TEST(FileBufferTest, MissingFileLeavesTheBufferAsItWas)
{
    ScopedDataFolder folder;
    FileBuffer buffer;
    EXPECT_FALSE(buffer.readFile(folder.data("missing.cfg").c_str()));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0);

    folder.write("present.cfg", "abc");
    ASSERT_TRUE(buffer.readFile(folder.data("present.cfg").c_str()));
    // The address is kept as well as the text, so a failed read may not even replace the memory
    // with an equal copy.
    char* before = buffer.data;
    buffer.position = 2;
    EXPECT_FALSE(buffer.readFile(folder.data("missing.cfg").c_str()));
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(contents(buffer), "abc");
    EXPECT_EQ(buffer.position, 2);
    EXPECT_FALSE(buffer.readFile(nullptr));
}

TEST(FileBufferTest, FolderNamesMatchWithoutCase)
{
    ScopedDataFolder folder;
    // Both folders and the file name differ in case from the path asked for below.
    folder.write("Data/Scenes/Intro.CFG", "x=1");
    FileBuffer buffer;
    ASSERT_TRUE(buffer.readFile(folder.data("data/scenes/intro.cfg").c_str()));
    EXPECT_EQ(contents(buffer), "x=1");
}

TEST(FileBufferTest, APackageBeatsTheDataFolder)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    ScopedDataFolder folder;
    testsupport::TempDir staging;
    // The entry carries the same data path as the loose file.
    testsupport::writeFile(staging / (folder.name() + "/data/a.txt"), "from the package");
    // zip runs inside the staging folder, so the entry names begin with folder.name() and not with
    // the path of the temporary folder.
    ASSERT_EQ(testsupport::runCommand("zip -q -r " + testsupport::shellQuote(folder.file("p.pak").string()) + " " +
                                          testsupport::shellQuote(folder.name()),
                                      staging.path()),
              0);
    // The same path now exists twice with different text, so the contents tell which source
    // answered.
    folder.write("data/a.txt", "from the folder");
    folder.write("data/only-here.txt", "loose");

    ASSERT_EQ(addResourceArchive(folder.file("p.pak").c_str(), ""), 0);
    FileBuffer buffer;
    ASSERT_TRUE(buffer.readFile(folder.data("data/a.txt").c_str()));
    EXPECT_EQ(contents(buffer), "from the package");
    // What the package lacks still comes from the folder.
    ASSERT_TRUE(buffer.readFile(folder.data("data/only-here.txt").c_str()));
    EXPECT_EQ(contents(buffer), "loose");
}

// A file past the limit is refused before it is read: a packed one is never
// unpacked (its damaged data would otherwise have been logged), and the size
// found is told for the log line.
TEST(FileBufferTest, AFileOverTheLimitIsRefusedBeforeItIsRead)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    ScopedDataFolder folder;
    testsupport::TempDir staging;
    testsupport::writeFile(staging / (folder.name() + "/packed.xml"), std::string(5000, 'p'));
    // -0 stores the data uncompressed, so the run of p can be found in the archive and changed in
    // place.
    ASSERT_EQ(testsupport::runCommand("zip -q -0 -r " + testsupport::shellQuote(folder.file("p.pak").string()) + " " +
                                          testsupport::shellQuote(folder.name()),
                                      staging.path()),
              0);
    // The stored entry's data changed after its CRC was written.
    std::string package = testsupport::readFile(folder.file("p.pak"));
    // Changing one byte keeps the length and offsets of the entry but breaks its checksum, so an
    // attempt to unpack it leaves a message in the log.
    const size_t data = package.find("pppp");
    ASSERT_NE(data, std::string::npos);
    package[data] = 'q';
    testsupport::writeFile(folder.file("p.pak"), package);
    ASSERT_EQ(addResourceArchive(folder.file("p.pak").c_str(), ""), 0);
    folder.write("loose.xml", std::string(5000, 'l'));
    folder.write("small.xml", std::string(4096, 's'));

    struct Case {
        const char* name;
        uint32_t limit;
        bool read;
        uint64_t found;
    };
    // The limit is inclusive: 4096 bytes pass a limit of 4096, while 5000 are refused with
    // foundSize 5000. A missing file fails too, but with foundSize 0 and tooLarge false, so a
    // caller can tell the two failures apart.
    const Case cases[] = {
        {"loose.xml", 4096, false, 5000},
        {"packed.xml", 4096, false, 5000},
        {"small.xml", 4096, true, 4096},
        {"missing.xml", 4096, false, 0},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty log, so a message can only come from that case.
        logReset();
        FileBuffer buffer;
        EXPECT_EQ(buffer.readFile(folder.data(c.name).c_str(), c.limit), c.read) << c.name;
        EXPECT_EQ(buffer.tooLarge, !c.read && c.found > 0) << c.name;
        EXPECT_EQ(buffer.foundSize, c.found) << c.name;
        EXPECT_EQ(logEarlyBuffer().find("cannot read"), std::string::npos) << c.name << ": nothing was unpacked\n"
                                                                          << logEarlyBuffer();
    }
    // Without a limit the damaged entry is unpacked, and says so.
    logReset();
    FileBuffer buffer;
    buffer.readFile(folder.data("packed.xml").c_str());
    EXPECT_NE(logEarlyBuffer().find("Resource: cannot read '" + folder.name() + "/packed.xml' in archive"),
              std::string::npos)
        << logEarlyBuffer();

    EXPECT_EQ(fileSizeText(312), "312 bytes");
    EXPECT_EQ(fileSizeText(20u << 10), "20 KB");
    // Half a megabyte is 1 << 19 bytes, which gives the .5; the whole number of kilobytes above is
    // printed without a decimal.
    EXPECT_EQ(fileSizeText((20u << 20) + (1u << 19)), "20.5 MB");
}

// A file that announces more bytes than it gives (files of the kernel's
// settings folder report a size of one page and hold a few bytes).
TEST(FileBufferTest, AShortReadReportsTheBytesReadAndZeroesTheRest)
{
    const std::filesystem::path source = "/sys/devices/system/cpu/online";
    std::error_code error;
    // Runs only where this file exists and reports more than 64 bytes. The overloads with an error
    // code keep a missing path from throwing.
    if (!std::filesystem::is_regular_file(source, error) || std::filesystem::file_size(source, error) <= 64)
        GTEST_SKIP() << "no file that reads shorter than its size";
    const std::string real = testsupport::readFile(source);
    ASSERT_LT(real.size(), size_t(std::filesystem::file_size(source)));

    ScopedDataFolder folder;
    // The link makes the system file reachable under a data path, so it goes through the same
    // reading code as the others.
    std::filesystem::create_symlink(source, folder.file("short.txt"));
    FileBuffer buffer;
    ASSERT_TRUE(buffer.readFile(folder.data("short.txt").c_str()));
    EXPECT_EQ(buffer.size, int32_t(real.size()));
    EXPECT_EQ(contents(buffer), real);
    // Everything past the data, up to the announced size, is zero.
    const size_t announced = size_t(std::filesystem::file_size(source));
    // The bound is inclusive because one more byte follows the announced size. With 4 bytes read
    // out of 4096 announced, indexes 4 to 4096 are checked.
    for (size_t i = real.size(); i <= announced; ++i)
        ASSERT_EQ(buffer.data[i], 0) << i;
}

TEST(FileBufferTest, TwoThreadsReadAtOnce)
{
    ScopedDataFolder folder;
    std::string first(100000, 'a');
    std::string second(70000, 'b');
    folder.write("one.bin", first);
    folder.write("two.bin", second);
    // Runs on both threads with a new buffer in each round. The result goes to a flag of its own
    // for each thread, so the two never write to the same variable.
    auto work = [&](const std::string& name, const std::string& expected, bool* ok) {
        *ok = true;
        for (int i = 0; i < 50; ++i) {
            FileBuffer buffer;
            if (!buffer.readFile(folder.data(name).c_str()) || contents(buffer) != expected)
                *ok = false;
        }
    };
    bool ok1 = false, ok2 = false;
    std::thread other(work, "two.bin", second, &ok2);
    work("one.bin", first, &ok1);
    // ok2 may be read only after the join, which also puts the other thread's last write before
    // the check.
    other.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

} // namespace
