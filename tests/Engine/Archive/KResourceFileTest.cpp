/*
 * Checks the bytes, result codes and positions that reads, seeks and tells give for an entry held
 * in memory, an entry inside a shared archive file and a plain file on disk. The first two run
 * through one table of read positions over the same ten bytes, so each row states where they agree
 * and where they differ. The plain file has tests of its own, since it refuses a position before
 * the start.
 */
#include "Engine/Archive/KResourceFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TestSupport.h"

using namespace testsupport;

namespace {

std::unique_ptr<KResourceFileZip> zipFile(const std::string& bytes)
{
    // The buffer has one byte more than the entry, and the size handed on leaves that byte out.
    std::unique_ptr<char[]> data(new char[bytes.size() + 1]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return std::make_unique<KResourceFileZip>(std::move(data), static_cast<int32_t>(bytes.size()));
}

// One read at a position: what lands in a buffer prefilled with '#'.
struct ReadCase {
    int32_t position;
    uint32_t count;
    std::string zipBytes; // what a zip entry gives, and its result
    int zipResult;
    std::string tarBytes; // what a tar entry gives, and its result
    int tarResult;
    // In each row this is position plus count, even when the read runs short: 6 + 10 = 16 in an
    // entry of ten bytes.
    int32_t positionAfter;
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

// A '#' left in the returned string marks a byte the read did not write, which tells it from a
// zero that was written.
std::string readAt(KResourceFile& file, int32_t position, uint32_t count, int* result)
{
    EXPECT_EQ(file.seek(0, position), 0);
    std::string buffer(count, '#');
    *result = file.read(buffer.data(), count);
    return buffer;
}

const std::string kData = "0123456789"; // the entry's bytes in every case

TEST_P(ReadTest, ZipEntryInMemory)
{
    const ReadCase& c = GetParam();
    auto file = zipFile(kData);
    int result = -1;
    EXPECT_EQ(readAt(*file, c.position, c.count, &result), c.zipBytes);
    EXPECT_EQ(result, c.zipResult);
    int32_t position = 0;
    EXPECT_EQ(file->tell(&position), 0);
    EXPECT_EQ(position, c.positionAfter);
}

TEST_P(ReadTest, TarEntryInItsArchive)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    // The entry sits between other bytes of the archive file, which must never
    // show through.
    writeFile(dir / "a.tar", "HEAD" + kData + "TAIL");
    auto shared = std::make_shared<KResourceArchiveFile>(std::fopen((dir / "a.tar").c_str(), "rb"));
    // Offset 4 skips HEAD. Position -3 would fall on archive offset 1, inside HEAD, so that row
    // must give zeros there and not "EAD".
    KResourceFileTar file(shared, 4, static_cast<int32_t>(kData.size()));
    int result = -1;
    EXPECT_EQ(readAt(file, c.position, c.count, &result), c.tarBytes);
    EXPECT_EQ(result, c.tarResult);
    int32_t position = 0;
    EXPECT_EQ(file.tell(&position), 0);
    EXPECT_EQ(position, c.positionAfter);
}

const std::string Z(size_t n) { return std::string(n, '\0'); }

// A memory entry gives 1002 when a read of at least one byte starts at or past the end; the
// archive entry gives it as soon as one wanted byte lies past the end.
INSTANTIATE_TEST_SUITE_P(
    Positions, ReadTest,
    ::testing::Values(
        ReadCase{0, 10, kData, 0, kData, 0, 10},
        ReadCase{3, 4, "3456", 0, "3456", 0, 7},
        ReadCase{6, 10, "6789" + Z(6), 0, "6789######", 1002, 16},  // past the end
        ReadCase{10, 3, Z(3), 1002, "###", 1002, 13},               // at the end
        ReadCase{10, 0, "", 0, "", 0, 10},
        ReadCase{-3, 5, Z(3) + "01", 0, Z(3) + "01", 0, 2},         // before the start
        ReadCase{-5, 3, Z(3), 0, Z(3), 0, -2},                      // wholly before the start
        ReadCase{-2, 14, Z(2) + kData + Z(2), 0, Z(2) + kData + "##", 1002, 12},
        ReadCase{40, 2, Z(2), 1002, "##", 1002, 42}));

TEST(KResourceFileZip, SeekFromEachOrigin)
{
    auto file = zipFile(kData);
    int32_t position = 0;
    EXPECT_EQ(file->seek(0, 4), 0);
    EXPECT_EQ(file->seek(1, 3), 0);
    EXPECT_EQ(file->tell(&position), 0);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(file->seek(2, -1), 0);
    EXPECT_EQ(file->tell(&position), 0);
    EXPECT_EQ(position, 9);
    // No bounds: the position may lie anywhere; arithmetic wraps, never overflows.
    EXPECT_EQ(file->seek(0, INT32_MAX), 0);
    // INT32_MAX + 10 wraps to -2147483639, which is before the start, so the read puts a zero over
    // the 'x'.
    EXPECT_EQ(file->seek(1, 10), 0);
    char byte = 'x';
    file->read(&byte, 1);
    EXPECT_EQ(byte, 0);
}

TEST(KResourceFileTar, WithoutArchiveFile)
{
    KResourceFileTar file(nullptr, 0, 10);
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 4), 1000);
}

TEST(KResourceFileDirect, ReadsSeeksAndTells)
{
    TempDir dir;
    writeFile(dir / "f.bin", kData);
    KResourceFileDirect file(std::fopen((dir / "f.bin").c_str(), "rb"));
    char buffer[10];
    EXPECT_EQ(file.read(buffer, 4), 0);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.seek(1, 2), 0);
    int32_t position = 0;
    EXPECT_EQ(file.tell(&position), 0);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(file.read(buffer, 10), 1002); // runs short
    EXPECT_EQ(file.seek(2, -2), 0);
    EXPECT_EQ(file.read(buffer, 2), 0);
    EXPECT_EQ(std::string(buffer, 2), "89");
    // A target before the start is refused here, as is the origin 7 below.
    EXPECT_EQ(file.seek(0, -1), 1002);
    EXPECT_EQ(file.seek(7, 0), 1002);
}

TEST(KResourceFileDirect, WithoutFile)
{
    KResourceFileDirect file(nullptr);
    char buffer[2];
    int32_t position = 0;
    // A read of no bytes succeeds even without a file, while the other calls report 1002.
    EXPECT_EQ(file.read(buffer, 0), 0);
    EXPECT_EQ(file.read(buffer, 2), 1002);
    EXPECT_EQ(file.seek(0, 0), 1002);
    EXPECT_EQ(file.tell(&position), 1002);
}

} // namespace
