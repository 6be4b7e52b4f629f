/*
 * Checks that a damaged file is logged once for each pair of name and reason, and that binary
 * bytes are told from text with the first bad byte named.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"

TEST(KDamagedFileTest, EachFileAndReasonIsLoggedOnceUntilTheLogIsReset)
{
    logDamagedFile("data/a.cfg", "it is cut short");
    logDamagedFile("data/a.cfg", "it is cut short");
    logDamagedFile("data/a.cfg", "a number is out of range");
    logDamagedFile("data/b.cfg", "it is cut short");
    EXPECT_EQ(testsupport::logCount("Data: the file 'data/a.cfg' is damaged: it is cut short\n"), 1u);
    EXPECT_EQ(testsupport::logCount("Data: the file 'data/a.cfg' is damaged: a number is out of range\n"), 1u);
    EXPECT_EQ(testsupport::logCount("Data: the file 'data/b.cfg' is damaged: it is cut short\n"), 1u);

    // The reset forgets the pairs already reported as well as the log text, so the same report
    // appears once more.
    logReset();
    logDamagedFile("data/a.cfg", "it is cut short");
    EXPECT_EQ(testsupport::logCount("'data/a.cfg' is damaged: it is cut short"), 1u);
}

TEST(KDamagedFileTest, BinaryBytesAreToldFromText)
{
    // Control bytes such as tab, form feed and 0x1A pass as text, and so do bytes above 0x7F that
    // are not valid UTF-8. Zero bytes pass only in the rows that open with a UTF-16 byte order
    // mark. Rows holding zeros give their length, since a plain literal would end at the first
    // one; in the 8-byte row "key=1" and its line feed fill offsets 0 to 5, so the first zero is
    // at 6.
    const struct {
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"", ""},
        {"key=value\r\n\tother = 2\f\v\x1A", ""},
        {"caf\xC3\xA9 \xE9t\xE9\n", ""},
        {std::string("\xFF\xFE" "a\0b\0", 6), ""},
        {std::string("\xFE\xFF\0a\0b", 6), ""},
        {std::string("key=1\n\0\0", 8), "it holds binary data where text is expected (the byte 0x00 at offset 6)"},
        {"ab\x07", "it holds binary data where text is expected (the byte 0x07 at offset 2)"},
        {"\x1B[0m", "it holds binary data where text is expected (the byte 0x1B at offset 0)"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(binaryTextProblem(test.bytes), test.problem) << test.bytes;
}
