#include "Saves/SaveZipFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"

namespace {

uint32_t saveZipLittleEndian(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

} // namespace

// A ".sav" zip holds one deflated "data.xml" without extra fields or comment,
// its date and time fields zero in the local and in the central header.
TEST(SaveZipFileTest, OneDeflatedEntryWithZeroDateAndTime)
{
    const std::string text = "<CONTENT name=\"main\">\n\t<MainScene type=\"scene_ref\" value=\"hall\" />\n</CONTENT>\n";
    const std::string bytes = makeSaveZip(text);
    ASSERT_GE(bytes.size(), 22u);

    // The end record (no comment) gives the central directory.
    const size_t end = bytes.size() - 22;
    ASSERT_EQ(saveZipLittleEndian(bytes, end, 4), 0x06054b50u);
    EXPECT_EQ(saveZipLittleEndian(bytes, end + 10, 2), 1u) << "entries";
    EXPECT_EQ(saveZipLittleEndian(bytes, end + 20, 2), 0u) << "comment length";
    const size_t central = saveZipLittleEndian(bytes, end + 16, 4);

    struct Header {
        const char* name;
        size_t at;
        uint32_t signature;
        size_t method;   // offset of the method field
        size_t nameSize; // offset of the name length; the extra length follows
    };
    const Header headers[] = {
        {"local", 0, 0x04034b50u, 8, 26},
        {"central", central, 0x02014b50u, 10, 28},
    };
    for (const Header& header : headers) {
        SCOPED_TRACE(header.name);
        ASSERT_EQ(saveZipLittleEndian(bytes, header.at, 4), header.signature);
        EXPECT_EQ(saveZipLittleEndian(bytes, header.at + header.method, 2), 8u) << "deflate";
        EXPECT_EQ(saveZipLittleEndian(bytes, header.at + header.method + 2, 2), 0u) << "time";
        EXPECT_EQ(saveZipLittleEndian(bytes, header.at + header.method + 4, 2), 0u) << "date";
        EXPECT_EQ(saveZipLittleEndian(bytes, header.at + header.nameSize, 2), 8u);
        EXPECT_EQ(saveZipLittleEndian(bytes, header.at + header.nameSize + 2, 2), 0u) << "extra length";
    }
    EXPECT_EQ(saveZipLittleEndian(bytes, central + 32, 2), 0u) << "entry comment length";
    EXPECT_EQ(bytes.substr(30, 8), "data.xml");

    testsupport::TempDir folder;
    const std::string path = (folder / "global.sav").string();
    ASSERT_TRUE(writeSaveZip(path, text));
    EXPECT_EQ(testsupport::readFile(path), bytes);
    std::string read;
    ASSERT_TRUE(readSaveZip(path, read));
    EXPECT_EQ(read, text);
}
