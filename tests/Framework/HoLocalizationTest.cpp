/*
 * Checks how HoLocalization turns one XML document, either a spreadsheet workbook or a keyed
 * LOCALIZATION file, into a table of keys and values, and how look-ups hand those texts out in
 * different encodings. Tests that care where the file comes from put it into a mounted package and
 * call load(); the others pass a buffer straight to readLocalization(). Texts are stored as UTF-8
 * and are returned directly for that encoding, while other encodings give a converted copy that
 * lasts until the same thread looks up again. The last group loads the character sets of the
 * configuration file, which also switches the default text encoding shared by the whole process.
 */
#include "Framework/HoLocalization.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Engine/System/KLog.h"
#include "Engine/Text/KTextEncoding.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "TextsPackage.h"

namespace {

using testsupport::TextsPackage;

// A spreadsheet as an office program saves it, with the quirks the reader
// must handle: a comment row, a row with a key only, a row without cells, a
// repeated key, styled cells and a column declaration before the rows.
const char* const kSpreadsheet = R"(<?xml version="1.0"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <Worksheet ss:Name="Texts">
  <Table ss:ExpandedColumnCount="3" ss:ExpandedRowCount="8">
   <Column ss:Width="120"/>
   <Row><Cell><Data ss:Type="String">hello</Data></Cell><Cell ss:StyleID="s1"><Data ss:Type="String">Hello, player</Data></Cell><Cell><Data ss:Type="String">ignored third cell</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">;comment</Data></Cell><Cell><Data ss:Type="String">not a text</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">key_only</Data></Cell></Row>
   <Row></Row>
   <Row><Cell><Data ss:Type="String">cafe</Data></Cell><Cell><Data ss:Type="String">Caf&#233; &amp; cr&#232;me &#x4E2D;</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">hello</Data></Cell><Cell><Data ss:Type="String">second hello</Data></Cell></Row>
   <Row><Cell/><Cell><Data ss:Type="String">value of a cell without data</Data></Cell></Row>
  </Table>
 </Worksheet>
 <Worksheet ss:Name="Other">
  <Table><Row><Cell><Data>other_sheet</Data></Cell><Cell><Data>never read</Data></Cell></Row></Table>
 </Worksheet>
</Workbook>
)";

// The keyed form of the table. An empty TEXT_KEY is still a key and makes an entry, while an
// element without TEXT_KEY makes none; a missing TEXT_VALUE gives an empty string. Several tests
// below depend on the exact keys, on the repeated "hello" and on the length of the opening lines,
// so edits here reach further than one test.
const char* const kKeyed = R"(<?xml version="1.0" encoding="utf-8"?>
<LOCALIZATION>
  <HEADER>before the first text</HEADER>
  <TEXT><TEXT_KEY>hello</TEXT_KEY><TEXT_VALUE>Hello, player</TEXT_VALUE></TEXT>
  <TEXT><TEXT_KEY>no_value</TEXT_KEY></TEXT>
  <TEXT><TEXT_VALUE>no key: skipped</TEXT_VALUE></TEXT>
  <TEXT><TEXT_KEY>;note</TEXT_KEY><TEXT_VALUE>comment</TEXT_VALUE></TEXT>
  <TEXT><TEXT_KEY></TEXT_KEY><TEXT_VALUE>empty key</TEXT_VALUE></TEXT>
  <ITEM><TEXT_KEY>other_element</TEXT_KEY><TEXT_VALUE>any element after the first TEXT counts</TEXT_VALUE></ITEM>
  <TEXT><TEXT_KEY>multi</TEXT_KEY><TEXT_VALUE>line one
line two</TEXT_VALUE></TEXT>
  <TEXT><TEXT_KEY>hello</TEXT_KEY><TEXT_VALUE>second hello</TEXT_VALUE></TEXT>
</LOCALIZATION>
)";

// Copies the pointers of each entry into strings, so that a comparison with an expected list goes
// by content and not by address. Order and repeated keys are kept, which a map would lose.
std::vector<std::pair<std::string, std::string>> entriesOf(const HoLocalization& localization)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const HoLocalizationEntry* entry : localization.entries())
        result.emplace_back(entry->key, entry->value);
    return result;
}

// Shared fixture: a package to fill with files, an empty table, and the process-wide state, log
// and default encoding, that one test must not leave changed for the next.
class HoLocalizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
        // Tests search the early log buffer for messages, so lines of earlier tests must be gone.
        logReset();
        // Some tests store another default encoding, and loading character sets changes it as
        // well; TearDown puts this value back.
        m_savedEncoding = defaultTextEncoding.load();
    }
    void TearDown() override
    {
        defaultTextEncoding.store(m_savedEncoding);
        logReset();
    }

    // Mounts the package, then reads the table through the data files.
    void load()
    {
        // The mount has to come first, because loadLocalization() looks for its file among the
        // mounted data. Tests therefore add their files before they call load().
        ASSERT_TRUE(package.mount());
        localization.loadLocalization();
    }

    // Members are built in this order and destroyed in reverse, so the package exists before the
    // table and outlives it.
    TextsPackage package;
    HoLocalization localization;
    int m_savedEncoding = 0;
};

TEST_F(HoLocalizationTest, SpreadsheetRowsBecomeEntriesInFileOrder)
{
    package.add("data/texts/Localization.xml", kSpreadsheet);
    load();
    // The seven rows of the first sheet give six entries, as only the row whose key starts with
    // ';' is dropped. A row without cells becomes an empty key with an empty value, and a cell
    // without data still counts as the first cell, so the text after it remains a value. Character
    // references arrive decoded: &#x4E2D; becomes the UTF-8 bytes E4 B8 AD.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"hello", "Hello, player"},
        {"key_only", ""},
        {"", ""},
        {"cafe", "Caf\xC3\xA9 & cr\xC3\xA8me \xE4\xB8\xAD"},
        {"hello", "second hello"},
        {"", "value of a cell without data"},
    };
    EXPECT_EQ(entriesOf(localization), expected);
    // Two entries have this key; the look-up gives the earlier one.
    EXPECT_STREQ(localization.getLocalizedText("hello", kTextEncodingUtf8), "Hello, player");
    // Only the first worksheet is read, so a key from the second one is unknown.
    EXPECT_EQ(localization.getLocalizedText("other_sheet", kTextEncodingUtf8), nullptr);
    EXPECT_EQ(localization.getLocalizedText(";comment", kTextEncodingUtf8), nullptr);
    EXPECT_EQ(localization.entries().growStep(), HoLocalization::kTableGrowStep);
}

TEST_F(HoLocalizationTest, KeyedTextsBecomeEntriesInFileOrder)
{
    package.add("data/texts/Localization.xml", kKeyed);
    load();
    // Nine elements under the root give six entries: the HEADER before the first TEXT, the TEXT
    // without a key and the ";note" comment are left out. The line break inside "multi" is kept as
    // part of the value.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"hello", "Hello, player"},
        {"no_value", ""},
        {"", "empty key"},
        {"other_element", "any element after the first TEXT counts"},
        {"multi", "line one\nline two"},
        {"hello", "second hello"},
    };
    EXPECT_EQ(entriesOf(localization), expected);
}

TEST_F(HoLocalizationTest, KeysAndValuesAreInterned)
{
    package.add("data/texts/Localization.xml", kKeyed);
    load();
    const HoLocalizationEntry* entry = localization.findEntry("hello");
    ASSERT_NE(entry, nullptr);
    // These compare addresses, not characters: equal text in another buffer would fail. The entry
    // must point at the very string that the string table returns for the same text.
    EXPECT_EQ(entry->key, gameStringTable().internString("hello"));
    EXPECT_EQ(entry->value, gameStringTable().internString("Hello, player"));
    // The first of two equal keys is found.
    EXPECT_EQ(entry, localization.entries()[0]);
}

// Which of the four places is read when several hold a table.
struct PlaceCase {
    const char* name;
    std::vector<const char*> present; // each holds a table whose value names its file
    const char* expected;             // the value read, or null for an empty table
};

// Runs the fixture above once for each PlaceCase.
class HoLocalizationPlaceTest : public HoLocalizationTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(HoLocalizationPlaceTest, TheFirstExistingFileIsRead)
{
    // Each file carries its own path as the value of "from", so the text that is read tells which
    // file was chosen.
    for (const char* path : GetParam().present)
        package.add(path, std::string("<LOCALIZATION><TEXT><TEXT_KEY>from</TEXT_KEY><TEXT_VALUE>") + path +
                              "</TEXT_VALUE></TEXT></LOCALIZATION>");
    load();
    const char* found = localization.getLocalizedText("from", kTextEncodingUtf8);
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(found, nullptr);
        // A null look-up alone could also mean a table with other keys; the count shows that there
        // are no entries at all.
        EXPECT_EQ(localization.entryCount(), 0);
    } else {
        EXPECT_STREQ(found, GetParam().expected);
    }
}

// The cases pin the order: XML in data/texts, XML in the root, then .loc in data/texts, .loc in
// the root. The extension ranks above the folder, as "root_xml_before_loc" shows: the root's XML
// wins although data/texts holds a .loc file.
INSTANTIATE_TEST_SUITE_P(
    Places, HoLocalizationPlaceTest,
    ::testing::Values(
        PlaceCase{"all", {"data/texts/Localization.xml", "Localization.xml", "data/texts/Localization.loc", "Localization.loc"},
                  "data/texts/Localization.xml"},
        PlaceCase{"root_xml_before_loc", {"Localization.xml", "data/texts/Localization.loc"}, "Localization.xml"},
        PlaceCase{"texts_loc", {"data/texts/Localization.loc", "Localization.loc"}, "data/texts/Localization.loc"},
        PlaceCase{"root_loc", {"Localization.loc"}, "Localization.loc"},
        // Data files are matched without regard to case.
        PlaceCase{"other_case", {"DATA/Texts/localization.XML"}, "DATA/Texts/localization.XML"},
        PlaceCase{"none", {}, nullptr}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Bad files leave an empty table, say why in the log and never crash.
struct BadFileCase {
    const char* name;
    std::string bytes;
    const char* logged; // a part of the log line
};

// Runs the fixture once for each BadFileCase, with the bytes stored under the place that is
// searched first.
class HoLocalizationBadFileTest : public HoLocalizationTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(HoLocalizationBadFileTest, LeavesAnEmptyTable)
{
    package.add("data/texts/Localization.xml", GetParam().bytes);
    load();
    EXPECT_EQ(localization.entryCount(), 0);
    EXPECT_EQ(localization.getLocalizedText("hello", kTextEncodingUtf8), nullptr);
    // The whole log is streamed on failure, so a changed message can be read from the test output.
    EXPECT_NE(logEarlyBuffer().find(GetParam().logged), std::string::npos) << logEarlyBuffer();
}

// The first four inputs fail as XML; the last two are well-formed but hold no table. Cutting
// kKeyed at 150 bytes ends it inside the first value, after "Hello, pl", with its elements still
// open. The binary case passes its length of 9 because a plain C string would end at the first
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Files, HoLocalizationBadFileTest,
    ::testing::Values(
        BadFileCase{"empty", "", "Localization: data/texts/Localization.xml is not valid XML"},
        BadFileCase{"cut_short", std::string(kKeyed).substr(0, 150), "is not valid XML"},
        BadFileCase{"binary", std::string("PK\x03\x04\0\0\xff\xfe\x01", 9), "is not valid XML"},
        BadFileCase{"unclosed_tags", "<LOCALIZATION><TEXT><TEXT_KEY>a</TEXT></LOCALIZATION>", "is not valid XML"},
        BadFileCase{"other_document", "<html><body>nothing</body></html>",
                    "has neither a Workbook table nor a LOCALIZATION element"},
        BadFileCase{"workbook_without_table", "<Workbook><Worksheet/></Workbook>",
                    "has neither a Workbook table nor a LOCALIZATION element"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST_F(HoLocalizationTest, ABadFileEmptiesATableReadBefore)
{
    // The first read must succeed and leave entries, or the empty table at the end would prove
    // nothing. The second input is a lone opening tag of 14 bytes: the failed read drops the old
    // entries instead of keeping them.
    ASSERT_TRUE(localization.readLocalization(kKeyed, std::strlen(kKeyed), "first"));
    ASSERT_GT(localization.entryCount(), 0);
    EXPECT_FALSE(localization.readLocalization("<LOCALIZATION>", 14, "second"));
    EXPECT_EQ(localization.entryCount(), 0);
    EXPECT_EQ(localization.getLocalizedText("hello", kTextEncodingUtf8), nullptr);
}

TEST_F(HoLocalizationTest, ReadsUtf16FilesByTheirByteOrderMark)
{
    // The text has no XML declaration, so the byte order mark is the only sign of its encoding.
    const std::string text = "<LOCALIZATION><TEXT><TEXT_KEY>k</TEXT_KEY><TEXT_VALUE>\xC3\xA9t\xC3\xA9</TEXT_VALUE></TEXT></LOCALIZATION>";
    // Little-endian UTF-16 with its mark, as Windows editors save "Unicode".
    std::u16string wide = u"\uFEFF";
    int32_t position = 0;
    // decodeCharacter() moves position past each character and gives 0 at the end of the string.
    // One char16_t per character is enough, since this text has nothing above U+FFFF that would
    // need a surrogate pair.
    for (uint32_t c; (c = decodeCharacter(kTextEncodingUtf8, text.c_str(), position)) != 0;)
        wide.push_back(char16_t(c));
    std::string bytes;
    for (char16_t unit : wide) {
        // Low byte first: the mark U+FEFF is written as FF FE, and U+00E9 as E9 00.
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    package.add("data/texts/Localization.xml", bytes);
    load();
    // The table holds UTF-8 whatever the file used, so the two-byte units come back as C3 A9.
    EXPECT_STREQ(localization.getLocalizedText("k", kTextEncodingUtf8), "\xC3\xA9t\xC3\xA9");
}

TEST_F(HoLocalizationTest, LookUpsWithoutAnEntryGiveNull)
{
    ASSERT_TRUE(localization.readLocalization(kKeyed, std::strlen(kKeyed), "keyed"));
    EXPECT_EQ(localization.getLocalizedText(nullptr, kTextEncodingUtf8), nullptr);
    // A key nobody interned is not added to the name table by looking it up.
    const char* unknown = "hoLocalizationTest.never.interned.key";
    EXPECT_EQ(localization.getLocalizedText(unknown, kTextEncodingUtf16), nullptr);
    // This key must not be interned anywhere else in the test program, or the check fails although
    // the look-up added nothing.
    EXPECT_EQ(gameStringTable().findStringTableEntry(unknown), nullptr);
    // An interned name that is no key of the table.
    gameStringTable().internString("hoLocalizationTest.interned.elsewhere");
    EXPECT_EQ(localization.getLocalizedText("hoLocalizationTest.interned.elsewhere", kTextEncodingUtf8), nullptr);
    // The empty key is a key like any other.
    EXPECT_STREQ(localization.getLocalizedText("", kTextEncodingUtf8), "empty key");
}

TEST_F(HoLocalizationTest, Utf8LookUpsReturnTheStoredTextItself)
{
    ASSERT_TRUE(localization.readLocalization(kSpreadsheet, std::strlen(kSpreadsheet), "sheet"));
    const char* stored = localization.findEntry("cafe")->value;
    // Compares addresses: a UTF-8 look-up hands out the stored pointer without converting or
    // copying.
    EXPECT_EQ(localization.getLocalizedText("cafe", kTextEncodingUtf8), stored);
    // The default encoding is consulted at the look-up, so storing UTF-8 now is enough to get the
    // stored pointer here too.
    defaultTextEncoding.store(kTextEncodingUtf8);
    EXPECT_EQ(localization.getLocalizedText("cafe", kTextEncodingDefault), stored);
}

TEST_F(HoLocalizationTest, OtherEncodingsReturnAConvertedCopy)
{
    ASSERT_TRUE(localization.readLocalization(kSpreadsheet, std::strlen(kSpreadsheet), "sheet"));
    // "Café & crème 中"
    const std::u16string wide = u"Caf\u00E9 & cr\u00E8me \u4E2D";

    const char* utf16 = localization.getLocalizedText("cafe", kTextEncodingUtf16);
    ASSERT_NE(utf16, nullptr);
    // The extra unit brings the terminator into the comparison: 14 characters and the zero make 15
    // units, or 30 bytes. Each result is checked before the next look-up, which may replace it.
    EXPECT_EQ(std::memcmp(utf16, wide.c_str(), (wide.size() + 1) * 2), 0);

    // The wide encoding gives the same two-byte units as UTF-16.
    const char* platformWide = localization.getLocalizedText("cafe", kTextEncodingWide);
    EXPECT_EQ(std::memcmp(platformWide, wide.c_str(), (wide.size() + 1) * 2), 0);

    // Single bytes: what does not fit into one byte becomes '?'.
    EXPECT_STREQ(localization.getLocalizedText("cafe", kTextEncodingBytes), "Caf\xE9 & cr\xE8me ?");

    const char* utf32 = localization.getLocalizedText("cafe", kTextEncodingUtf32);
    std::u32string expected32 = U"Caf\u00E9 & cr\u00E8me \u4E2D";
    // Four bytes per character here: 15 units with the terminator, or 60 bytes.
    EXPECT_EQ(std::memcmp(utf32, expected32.c_str(), (expected32.size() + 1) * 4), 0);

    // -1 follows the default encoding, here single bytes.
    defaultTextEncoding.store(kTextEncodingBytes);
    EXPECT_STREQ(localization.getLocalizedText("hello", kTextEncodingDefault), "Hello, player");
}

// The converted result belongs to the calling thread: the content loader
// thread's look-ups never overwrite a text the main thread is drawing.
TEST_F(HoLocalizationTest, ConvertedTextsOfTwoThreadsStayApart)
{
    ASSERT_TRUE(localization.readLocalization(kKeyed, std::strlen(kKeyed), "keyed"));
    const std::u16string hello = u"Hello, player";
    // This pointer is held, without another look-up on this thread, until the loader thread has
    // finished its hundred conversions.
    const char* mainResult = localization.getLocalizedText("hello", kTextEncodingUtf16);
    ASSERT_NE(mainResult, nullptr);

    std::u16string loaderSaw;
    std::thread loader([&] {
        for (int i = 0; i < 100; ++i) {
            const char* text = localization.getLocalizedText("multi", kTextEncodingUtf16);
            loaderSaw.assign(reinterpret_cast<const char16_t*>(text));
        }
    });
    // The join comes before loaderSaw is read, so the two threads never use that string at the
    // same time.
    loader.join();

    EXPECT_EQ(loaderSaw, u"line one\nline two");
    EXPECT_EQ(std::memcmp(mainResult, hello.c_str(), (hello.size() + 1) * 2), 0);
    // Within one thread the result lasts until that thread's next look-up.
    const char* again = localization.getLocalizedText("no_value", kTextEncodingUtf16);
    // "no_value" has an empty value: the result is a valid text with only its terminator, not
    // null.
    EXPECT_EQ(reinterpret_cast<const char16_t*>(again)[0], u'\0');
}

TEST_F(HoLocalizationTest, ConcurrentLookUpsInSeveralEncodings)
{
    ASSERT_TRUE(localization.readLocalization(kSpreadsheet, std::strlen(kSpreadsheet), "sheet"));
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so the counters need no
    // lock. They are compared after all threads have joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            const int encoding = t % 2 == 0 ? kTextEncodingUtf16 : kTextEncodingBytes;
            for (int i = 0; i < 2000; ++i) {
                const char* text = localization.getLocalizedText(i % 2 ? "cafe" : "hello", encoding);
                // Takes the first three characters in either encoding. In little-endian UTF-16
                // "Hel" is 48 00 65 00 6C 00, so the letters are at offsets 0, 2 and 4. Both texts
                // start with three ASCII letters, which keeps this valid for "cafe" as well.
                const std::string first = encoding == kTextEncodingBytes ? std::string(text, 3)
                                                                         : std::string{text[0], text[2], text[4]};
                if (first != (i % 2 ? "Caf" : "Hel"))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(HoLocalizationTest, LongTextsAreCutAtTheConversionLimit)
{
    const std::string longValue(40000, 'x');
    const std::string xml = "<LOCALIZATION><TEXT><TEXT_KEY>long</TEXT_KEY><TEXT_VALUE>" + longValue +
                            "</TEXT_VALUE></TEXT></LOCALIZATION>";
    ASSERT_TRUE(localization.readLocalization(xml.data(), xml.size(), "long"));
    // The limit applies to converted copies only; the stored text keeps its 40,000 characters.
    EXPECT_EQ(std::strlen(localization.getLocalizedText("long", kTextEncodingUtf8)), longValue.size());
    // 40,000 characters need 80,002 bytes in UTF-16: the copy stops at 64 KB.
    const char16_t* wide = reinterpret_cast<const char16_t*>(localization.getLocalizedText("long", kTextEncodingUtf16));
    // Half the byte limit is the number of units, less one for the terminator: 65,536 / 2 - 1 =
    // 32,767 characters remain, and the cut text still ends in zero.
    EXPECT_EQ(std::char_traits<char16_t>::length(wide), kConversionLimitBytes / 2 - 1);
}

// Character sets of "data/texts/Localization.cfg".
class HoLocalizationCharacterSetTest : public HoLocalizationTest {
protected:
    // Mounts the package, then loads the sets through a new manager and passes on the result. The
    // mount is checked with EXPECT because ASSERT macros need a function that returns void.
    bool loadSets()
    {
        EXPECT_TRUE(package.mount());
        manager = std::make_unique<HoResourceManager>();
        return localization.loadCharacterSets(manager.get());
    }
    // A member of the derived fixture, so it outlives loadSets() but is destroyed before the table
    // and the package.
    std::unique_ptr<HoResourceManager> manager;
};

TEST_F(HoLocalizationCharacterSetTest, SetsAreReadUpToTheFirstMissingNumber)
{
    package.add("data/texts/Localization.cfg", "characters1=abc\xC3\xA9\xE4\xB8\xAD\ncharacters3=xyz\n");
    // Starts from another encoding, so that the check for UTF-8 below shows a change made by the
    // loading.
    defaultTextEncoding.store(kTextEncodingBytes);
    EXPECT_TRUE(loadSets());
    // "characters3" is in the file but is not reached, because number 2 is missing.
    EXPECT_EQ(localization.characterSets(), std::vector<std::string>{"abc\xC3\xA9\xE4\xB8\xAD"});
    // The log counts characters, not bytes: these five take eight bytes in UTF-8.
    EXPECT_NE(logEarlyBuffer().find("Number of characters #1: 5\n"), std::string::npos) << logEarlyBuffer();
    EXPECT_EQ(logEarlyBuffer().find("Number of characters #2"), std::string::npos);
    EXPECT_EQ(defaultTextEncoding.load(), kTextEncodingUtf8);
    // 32..127, the two characters beyond ASCII and U+FFFD, in code order.
    const KCharacterSet set = getCharacterSet();
    // 96 codes from 32 to 127, two more characters and U+FFFD make 99. The letters a, b and c are
    // in the ASCII range already and add nothing.
    ASSERT_EQ(set.codePoints.size(), 99u);
    EXPECT_EQ(set.codePoints[95], 127u);
    EXPECT_EQ(set.codePoints[96], 0xE9u);
    EXPECT_EQ(set.codePoints[97], 0x4E2Du);
    EXPECT_EQ(set.codePoints[98], 0xFFFDu);
}

TEST_F(HoLocalizationCharacterSetTest, SeveralSetsAreLoggedInOrder)
{
    package.add("data/texts/Localization.cfg", "; character sets\ncharacters2=\xD0\x96\xD0\x97\ncharacters1=ab\n");
    EXPECT_TRUE(loadSets());
    // The file lists number 2 first; the sets are ordered by their number, not by their line. The
    // second set is two characters in four bytes, hence the count of 2 in the log.
    EXPECT_EQ(localization.characterSets(), (std::vector<std::string>{"ab", "\xD0\x96\xD0\x97"}));
    const std::string log = logEarlyBuffer();
    const size_t first = log.find("Number of characters #1: 2\n");
    const size_t second = log.find("Number of characters #2: 2\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
}

TEST_F(HoLocalizationCharacterSetTest, WithoutTheFileTheSetIsPrintableAscii)
{
    defaultTextEncoding.store(kTextEncodingBytes);
    EXPECT_TRUE(loadSets());
    ASSERT_EQ(localization.characterSets().size(), 1u);
    const std::string& ascii = localization.characterSets()[0];
    // Space to '~' is 32 to 126, which is 95 characters.
    ASSERT_EQ(ascii.size(), 95u);
    EXPECT_EQ(ascii.front(), ' ');
    EXPECT_EQ(ascii.back(), '~');
    EXPECT_EQ(logEarlyBuffer().find("Number of characters"), std::string::npos);
    // One more than the ASCII set at each end of the work: code 127 and U+FFFD are added to the
    // 95, giving 97.
    EXPECT_EQ(getCharacterSet().codePoints.size(), 97u);
    EXPECT_EQ(defaultTextEncoding.load(), kTextEncodingUtf8);
}

TEST_F(HoLocalizationCharacterSetTest, WithoutAManagerTheSetIsPrintableAscii)
{
    // A null manager counts as success and gives the same fallback as a missing file.
    EXPECT_TRUE(localization.loadCharacterSets(nullptr));
    ASSERT_EQ(localization.characterSets().size(), 1u);
    EXPECT_EQ(localization.characterSets()[0].size(), 95u);
}

TEST_F(HoLocalizationCharacterSetTest, TooManyCharactersAreReportedNotKept)
{
    // 5000 distinct CJK characters: more than the 4096 the set keeps.
    std::string many;
    for (uint32_t c = 0x4E00; c < 0x4E00 + 5000; ++c) {
        char units[4];
        // Starts at 0 for each character, since encodeCharacter() writes at this offset and moves
        // it on. Every character in this range takes three bytes, so the four-byte buffer is
        // enough.
        int32_t length = 0;
        encodeCharacter(units, length, c, kTextEncodingUtf8);
        many.append(units, size_t(length));
    }
    package.add("data/texts/Localization.cfg", "characters1=" + many + "\n");
    // The result is false, yet the load is not undone: the log gives the full count of 5000, the
    // set is filled to its limit and the default encoding still becomes UTF-8.
    EXPECT_FALSE(loadSets());
    EXPECT_NE(logEarlyBuffer().find("Number of characters #1: 5000"), std::string::npos);
    EXPECT_EQ(getCharacterSet().codePoints.size(), kCharacterSetMax);
    EXPECT_EQ(defaultTextEncoding.load(), kTextEncodingUtf8);
}

} // namespace
