/*
 * Checks the tar reader: which records it makes from an archive, which names find them, how reads
 * end, and how damaged input is refused or cut short. Tests on the TarTest fixture pack real files
 * with the tar tool and are skipped without it; the plain tests mostly build archives byte by byte
 * with craftedHeader and craftedFile. The archive is written to a temporary folder and opened,
 * then result code, entry count, contents or log text are compared. The log outlives a single
 * test, so it is reset around searches.
 */
#include "Engine/Archive/KResourceArchiveTar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Writes the checksum of the header block at the start of `bytes`.
void setChecksum(std::string& bytes)
{
    // The checksum field at 148 to 155 counts as eight spaces, since the sum cannot include its
    // own digits. The largest sum is 504 * 255 + 8 * 32 = 128776, octal 373410, so six digits are
    // enough.
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(bytes[i]);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    bytes.replace(148, 7, std::string(checksum, 6) + '\0');
}

// One 512-byte header written by hand, for the cases no tool writes. sizeField
// is the size's text as it stands in the header (e.g. a negative number).
std::string craftedHeader(const std::string& name, const std::string& sizeField, char type)
{
    std::string block(512, '\0');
    // A name of 100 characters or more fills the field and leaves no NUL behind it.
    block.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    block.replace(100, 7, "0000644");
    block.replace(124, std::min<size_t>(sizeField.size(), 12), sizeField.substr(0, 12));
    block.replace(136, 11, "14000000000");
    block[156] = type;
    block.replace(257, 6, std::string("ustar\0", 6));
    block.replace(263, 2, "00");
    // Comes last, as the sum covers the fields set above; whoever changes the block afterwards
    // must call setChecksum again.
    setChecksum(block);
    return block;
}

// Gives 11 digits, so 5 becomes 00000000005. The NUL that ends the 12-byte size field comes from
// the zero-filled block.
std::string octal(size_t value)
{
    char text[12];
    std::snprintf(text, sizeof text, "%011zo", value);
    return text;
}

// A crafted file record: header and data padded to whole blocks.
std::string craftedFile(const std::string& name, const std::string& data)
{
    std::string record = craftedHeader(name, octal(data.size()), '0') + data;
    // Rounds up to whole blocks: 5 data bytes give 517, then (517 + 511) / 512 = 2 blocks, 1024
    // bytes. Empty data stays at the one header block.
    record.resize((record.size() + 511) / 512 * 512, '\0');
    return record;
}

const std::string kZeroBlock(512, '\0');

std::string load(KResourceArchive& archive, const std::string& name, bool* ok)
{
    char* data = nullptr;
    uint32_t size = 0;
    *ok = archive.loadFile(name.c_str(), &data, &size);
    if (!*ok)
        return {};
    std::unique_ptr<char[]> owned(data);
    EXPECT_EQ(data[size], 0);
    return std::string(data, size);
}

using testsupport::logHolds;

class TarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("tar"))
            HO_SKIP_WITHOUT_TOOL() << "tar not installed";
        logReset();
    }
    void TearDown() override { logReset(); }

    // Packs from inside src, so the entries carry relative names. Each call writes the same
    // test.tar over the last one, and options and files reach the shell as they are, so unusual
    // names need shellQuote first.
    std::string makeTar(const std::string& options, const std::string& files)
    {
        const std::string target = (m_dir / "test.tar").string();
        EXPECT_EQ(runCommand("tar -cf " + shellQuote(target) + " " + options + " " + files, m_dir / "src"), 0);
        return target;
    }

    TempDir m_dir;
};

TEST_F(TarTest, UstarPrefixFoldersAndLinks)
{
    // 5 + 60 + 1 + 60 + 4 = 130 characters, more than the 100 of the name field, so ustar must
    // split it into prefix and name. The first 66 characters, used below, are its folder with the
    // slash.
    const std::string deep = "data/" + std::string(60, 'd') + "/" + std::string(60, 'f') + ".txt";
    writeFile(m_dir / "src" / deep, "deep file");
    writeFile(m_dir / "src/data/a.txt", "alpha");
    ASSERT_EQ(runCommand("ln -s a.txt data/link.txt && ln data/a.txt data/hard.txt", m_dir / "src"), 0);
    // Named one by one so that a.txt comes before its hard link.
    const std::string path = makeTar("--format=ustar --no-recursion",
                                     "data data/a.txt data/hard.txt data/link.txt " + deep.substr(0, 66) + " " + deep);

    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, "ignored"), 0);
    bool ok = false;
    EXPECT_EQ(load(archive, deep, &ok), "deep file");
    EXPECT_EQ(load(archive, "DATA/A.TXT", &ok), "alpha");
    EXPECT_FALSE(archive.hasFile("data/link.txt", nullptr)); // a symbolic link
    EXPECT_FALSE(archive.hasFile("data/hard.txt", nullptr)); // the second name of a hard link

    ResourceFileInfo info;
    // Folders are recorded with their closing slash; without it the name finds nothing, as checked
    // below.
    ASSERT_TRUE(archive.hasFile("data/", &info));
    EXPECT_TRUE(info.isFolder);
    EXPECT_TRUE(info.inArchive);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(archive.openFile("data/"), nullptr);
    load(archive, "data/", &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(archive.hasFile("data", nullptr));

    ASSERT_TRUE(archive.hasFile(deep.c_str(), &info));
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(info.size, 9u);
    EXPECT_TRUE(logHolds("Resource: added archive '" + path + "' with "));
}

TEST_F(TarTest, GnuLongNamesApplyToTheNextHeaderOnly)
{
    // 159 characters do not fit the name field, so tar writes the name as a record of its own
    // ahead of the file's header. That extra record is not counted as an entry. If the long name
    // stayed in force, short.txt could not be found.
    const std::string longName = "data/" + std::string(150, 'L') + ".txt";
    writeFile(m_dir / "src" / longName, "long");
    writeFile(m_dir / "src/data/short.txt", "short");
    const std::string path = makeTar("--format=gnu", shellQuote(longName) + " data/short.txt");

    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(archive.entryCount(), 2);
    bool ok = false;
    EXPECT_EQ(load(archive, longName, &ok), "long");
    EXPECT_EQ(load(archive, "data/short.txt", &ok), "short");
    EXPECT_TRUE(logHolds("with 2 entries"));
}

TEST_F(TarTest, HugeNamesAreCut)
{
    // Three folders of 200 characters: a long name of more than 600.
    const std::string huge = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    writeFile(m_dir / "src" / huge, "huge");
    const std::string path = makeTar("--format=gnu", shellQuote(huge));
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    ResourceFileInfo info;
    // The 602-character name is kept as its first 255 characters: the 200 of a, a slash and 54 of
    // b. The uncut name finds nothing.
    ASSERT_TRUE(archive.hasFile(huge.substr(0, 255).c_str(), &info));
    EXPECT_EQ(info.size, 4u);
    EXPECT_FALSE(archive.hasFile(huge.c_str(), nullptr));
}

TEST_F(TarTest, EntryCountWordInTheLog)
{
    writeFile(m_dir / "src/one.txt", "1");
    writeFile(m_dir / "src/two.txt", "2");
    const std::string one = makeTar("", "one.txt");
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(one.c_str(), 0, nullptr), 0);
    EXPECT_TRUE(logHolds("Resource: added archive '" + one + "' with 1 entry\n"));
    logReset();
    const std::string two = makeTar("", "one.txt two.txt");
    // The same object opens a second archive, and the count is 2, not 1 + 2 = 3.
    ASSERT_EQ(archive.openArchive(two.c_str(), 0, nullptr), 0);
    EXPECT_TRUE(logHolds("Resource: added archive '" + two + "' with 2 entries\n"));
}

TEST_F(TarTest, ReadsClipAtTheEntryEnd)
{
    writeFile(m_dir / "src/a.bin", "0123456789");
    writeFile(m_dir / "src/b.bin", "BBBBBBBBBB");
    const std::string path = makeTar("", "a.bin b.bin");
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    std::unique_ptr<KResourceFile> file(archive.openFile("a.bin"));
    ASSERT_NE(file, nullptr);
    // Origin 2 counts from the entry's end, so the position is 10 - 4 = 6.
    ASSERT_EQ(file->seek(2, -4), 0);
    std::string buffer(10, '#');
    // Only 4 of the 10 bytes are left. They are copied, the rest of the buffer stays untouched,
    // and 1002 reports the short read instead of running on into b.bin's record.
    EXPECT_EQ(file->read(buffer.data(), 10), 1002);
    EXPECT_EQ(buffer, "6789######");
    int32_t position = 0;
    EXPECT_EQ(file->tell(&position), 0);
    // The position moves by the count asked for, 6 + 10 = 16, not by the 4 bytes copied.
    EXPECT_EQ(position, 16);
}

TEST_F(TarTest, EmptyFileLoads)
{
    writeFile(m_dir / "src/empty.cfg", "");
    const std::string path = makeTar("", "empty.cfg");
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    bool ok = false;
    EXPECT_EQ(load(archive, "empty.cfg", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(TarTest, ListFolder)
{
    writeFile(m_dir / "src/data/a.txt", "a");
    writeFile(m_dir / "src/data/sub/b.txt", "b");
    const std::string path = makeTar("", "data");
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    std::map<std::string, bool> listing;
    auto collect = [](const char* name, bool isFolder, void* user) {
        (*static_cast<std::map<std::string, bool>*>(user))[name] = isFolder;
        return true;
    };
    EXPECT_TRUE(archive.listFolder("data", collect, &listing));
    // Names come relative to the folder asked for, a subfolder ends in a slash, and b.txt inside
    // sub is left out.
    EXPECT_EQ(listing, (std::map<std::string, bool>{{"a.txt", false}, {"sub/", true}}));
}

// A truncated archive: the record whose data runs past the end is not made.
TEST_F(TarTest, TruncatedArchiveKeepsTheEarlierRecords)
{
    writeFile(m_dir / "src/first.txt", "first");
    writeFile(m_dir / "src/second.bin", std::string(5000, 's'));
    const std::string path = makeTar("", "first.txt second.bin");
    const std::string bytes = readFile(path);
    // Keeps first.txt whole (header and one data block, 1024 bytes), the header of second.bin
    // (512) and 2048 of its 5000 data bytes. Opening still succeeds, with a warning in the log.
    writeFile(path, bytes.substr(0, 1024 + 512 + 2048));
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(archive.entryCount(), 1);
    bool ok = false;
    EXPECT_EQ(load(archive, "first.txt", &ok), "first");
    EXPECT_FALSE(archive.hasFile("second.bin", nullptr));
    EXPECT_TRUE(logHolds("Resource: archive '" + path + "' seems to be invalid, WARNING"));
}

TEST(KResourceArchiveTar, NegativeSizeEndsTheWalkWithoutARecord)
{
    logReset();
    TempDir dir;
    const auto path = dir / "negative.tar";
    // The size field reads as -1, from which no next header can be placed. The walk therefore ends
    // there, and the intact after.txt behind it is not reached.
    writeFile(path, craftedFile("good.txt", "good") + craftedHeader("bad.txt", "-0000000001", '0') +
                        craftedFile("after.txt", "after") + kZeroBlock + kZeroBlock);
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(archive.entryCount(), 1);
    EXPECT_FALSE(archive.hasFile("bad.txt", nullptr));
    EXPECT_EQ(archive.openFile("bad.txt"), nullptr);
    EXPECT_FALSE(archive.hasFile("after.txt", nullptr));
    bool ok = false;
    EXPECT_EQ(load(archive, "good.txt", &ok), "good");
    EXPECT_TRUE(logHolds("Resource: archive '" + path.string() + "' seems to be invalid, WARNING"));
    EXPECT_TRUE(logHolds("with 1 entry\n"));
    logReset();
}

// Headers are taken only when their checksum holds: a damaged first header
// means the file is no tar at all, a damaged later one ends the archive.
TEST(KResourceArchiveTar, HeaderChecksums)
{
    const std::string first = craftedFile("first.txt", "first");
    const std::string second = craftedFile("second.txt", "second");
    // Flips one bit of a copy, which moves the sum by 32 and leaves the stored checksum alone.
    auto damaged = [](std::string record, size_t at) {
        record[at] ^= 0x20;
        return record;
    };
    // A header summed as signed bytes (older writers) is a header too.
    std::string signedSum = craftedFile("\xE9t\xE9.txt", "summer");
    {
        // Each 0xE9 counts as 233 unsigned but as -23 signed, so the two in the name make this sum
        // 512 lower than the one craftedFile stored.
        int sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<signed char>(signedSum[i]);
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%06o", sum);
        signedSum.replace(148, 7, std::string(checksum, 6) + '\0');
    }
    struct Case {
        const char* label;
        std::string bytes;
        int result;
        int records;
        bool warned;
    };
    // A bad first header gives 1004 without the warning, even with a good record behind it; the
    // warning belongs to archives that opened and then broke off. A zero block in front does not
    // excuse a damaged header.
    const Case cases[] = {
        {"intact", first + second + kZeroBlock + kZeroBlock, 0, 2, false},
        {"first name damaged", damaged(first, 3) + second, 1004, 0, false},
        {"first checksum blank", [&] { std::string b = first; b.replace(148, 8, 8, ' '); return b; }(), 1004, 0, false},
        {"second size damaged", first + damaged(second, 130), 0, 1, true},
        {"zero block then damage", kZeroBlock + damaged(first, 0), 1004, 0, false},
        {"signed sum", signedSum + kZeroBlock + kZeroBlock, 0, 1, false},
    };
    for (const Case& c : cases) {
        logReset();
        TempDir dir;
        const auto path = dir / "t.tar";
        writeFile(path, c.bytes);
        KResourceArchiveTar archive;
        EXPECT_EQ(archive.openArchive(path.c_str(), 0, nullptr), c.result) << c.label;
        EXPECT_EQ(archive.entryCount(), c.records) << c.label;
        EXPECT_EQ(logHolds("Resource: archive '" + path.string() + "' seems to be invalid, WARNING"), c.warned)
            << c.label;
        // Only an archive that opened says so.
        EXPECT_EQ(logHolds("Resource: added archive"), c.result == 0) << c.label;
    }
    logReset();
}

TEST(KResourceArchiveTar, ZeroBlocks)
{
    struct Case {
        const char* label;
        std::string bytes;
        int result;
        int records;
    };
    // One zero block is skipped and two in a row end the walk, but a missing end marker is no
    // error. Two zero blocks alone open as an empty archive, while 0 or 100 bytes cannot hold one
    // header block and give 1004.
    const Case cases[] = {
        {"lone zero block continues", craftedFile("a", "1") + kZeroBlock + craftedFile("b", "2") + kZeroBlock + kZeroBlock, 0, 2},
        {"two zero blocks end", craftedFile("a", "1") + kZeroBlock + kZeroBlock + craftedFile("b", "2"), 0, 1},
        {"zero block first", kZeroBlock + craftedFile("a", "1"), 0, 1},
        {"no end marker", craftedFile("a", "1") + craftedFile("b", "2"), 0, 2},
        {"only zero blocks", kZeroBlock + kZeroBlock, 0, 0},
        {"empty file", "", 1004, 0},
        {"short header", std::string(100, 'x'), 1004, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / "t.tar", c.bytes);
        KResourceArchiveTar archive;
        EXPECT_EQ(archive.openArchive((dir / "t.tar").c_str(), 0, nullptr), c.result) << c.label;
        EXPECT_EQ(archive.entryCount(), c.records) << c.label;
    }
    logReset();
}

TEST(KResourceArchiveTar, FieldsWithoutTerminators)
{
    // Name and prefix fill their fields; the long-name record holds no NUL.
    std::string header = craftedFile(std::string(100, 'n'), "x");
    // Offset 345 is the ustar prefix, 155 bytes long. craftedFile has already summed the header,
    // so the checksum must be written again.
    header.replace(345, 155, std::string(155, 'p'));
    setChecksum(header);
    const std::string longName(300, 'L');
    std::string bytes = header + craftedHeader("././@LongLink", octal(longName.size()), 'L') + longName;
    // The bytes so far are 1024 + 512 + 300 = 1836, padded to 2048 so that the next header starts
    // on a block boundary.
    bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
    bytes += craftedFile("short", "y") + kZeroBlock + kZeroBlock;
    TempDir dir;
    writeFile(dir / "t.tar", bytes);
    KResourceArchiveTar archive;
    ASSERT_EQ(archive.openArchive((dir / "t.tar").c_str(), 0, nullptr), 0);
    EXPECT_EQ(archive.entryCount(), 2);
    // 155 + 1 + 100 = 256 characters, one more than a record keeps, so the last n is cut.
    const std::string joined = (std::string(155, 'p') + "/" + std::string(100, 'n')).substr(0, 255);
    bool ok = false;
    EXPECT_EQ(load(archive, joined, &ok), "x");
    EXPECT_EQ(load(archive, std::string(255, 'L'), &ok), "y");
    logReset();
}

TEST(KResourceArchiveTar, GarbageNeverCrashes)
{
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(512 * (1 + random() % 8), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        if (round % 2) {
            // Plausible fields over garbage: a type, an octal size, a magic
            // and a checksum that holds.
            bytes[156] = "0125L"[random() % 5];
            bytes.replace(124, 11, octal(random() % 4000));
            bytes.replace(257, 6, std::string("ustar\0", 6));
            setChecksum(bytes);
        }
        TempDir dir;
        writeFile(dir / "g.tar", bytes);
        KResourceArchiveTar archive;
        // Plain garbage is no tar; a first header that holds opens.
        ASSERT_EQ(archive.openArchive((dir / "g.tar").c_str(), 0, nullptr), round % 2 ? 0 : 1004) << round;
        for (int i = 0; i < archive.entryCount(); ++i) {
            // Every record can be loaded: it lies inside the file.
            archive.listFolder("", [](const char* name, bool, void* user) {
                // The lambda captures nothing, so the archive comes in through user. load checks
                // the closing zero of what it reads.
                bool ok = false;
                load(*static_cast<KResourceArchiveTar*>(user), name, &ok);
                return true;
            }, &archive);
        }
    }
    logReset();
}

TEST(KResourceArchiveTar, MissingFile)
{
    TempDir dir;
    KResourceArchiveTar archive;
    // 1003 stands for a path that gives no file to read, 1004 for a file that is no tar.
    EXPECT_EQ(archive.openArchive((dir / "missing.tar").c_str(), 0, nullptr), 1003);
    EXPECT_EQ(archive.openArchive(nullptr, 0, nullptr), 1003);
    EXPECT_EQ(archive.openArchive(dir.str().c_str(), 0, nullptr), 1003); // a folder
    EXPECT_FALSE(archive.hasFile("", nullptr));
}

// A file opened from the archive keeps reading after the archive is gone.
TEST(KResourceArchiveTar, OpenFileOutlivesItsArchive)
{
    TempDir dir;
    writeFile(dir / "t.tar", craftedFile("a.txt", "kept") + kZeroBlock + kZeroBlock);
    auto archive = std::make_unique<KResourceArchiveTar>();
    ASSERT_EQ(archive->openArchive((dir / "t.tar").c_str(), 0, nullptr), 0);
    std::unique_ptr<KResourceFile> file(archive->openFile("A.TXT"));
    ASSERT_NE(file, nullptr);
    // The opened file must own what it reads from; anything borrowed from the archive would be
    // gone here.
    archive.reset();
    char text[4];
    EXPECT_EQ(file->read(text, 4), 0);
    EXPECT_EQ(std::string(text, 4), "kept");
    logReset();
}

} // namespace
