/*
 * Checks the text encoding layer from single characters up to whole texts: decoding and encoding
 * at a position, counting, editing in place, converting UTF-8 to other encodings and collecting
 * the characters a set of texts uses. Encodings are plain numbers: 0 is single bytes, 1 UTF-8, 2
 * and 3 UTF-16 in machine order, 4 UTF-16 with swapped bytes, 5 UTF-32, and -1 stands for the
 * process-wide default. Positions and lengths count units of the encoding, not bytes, while edit
 * indexes and conversion counts are in characters. Most behaviour is laid down in tables of cases
 * that a parameterised test walks through. Tests that change the default encoding use a fixture
 * that puts it back.
 */
#include "Engine/Text/KTextEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Texts are built as raw bytes so every encoding and byte order can be
// written down exactly.
std::vector<uint8_t> units16(std::initializer_list<uint16_t> units)
{
    std::vector<uint8_t> bytes;
    for (uint16_t u : units) {
        // Copied with memcpy so that the bytes keep the machine's own order, which is what
        // encodings 2 and 3 read. The caller supplies the terminating zero unit itself.
        uint8_t b[2];
        std::memcpy(b, &u, 2);
        bytes.insert(bytes.end(), b, b + 2);
    }
    return bytes;
}

std::vector<uint8_t> units32(std::initializer_list<uint32_t> units)
{
    std::vector<uint8_t> bytes;
    for (uint32_t u : units) {
        uint8_t b[4];
        std::memcpy(b, &u, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

// Keeps zero bytes inside the string, so the cases can append their terminator with + '\0'.
std::vector<uint8_t> bytes8(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Turns a machine-order unit into the form encoding 4 stores: 0xD83D becomes 0x3DD8.
uint16_t swap16(uint16_t u) { return uint16_t((u >> 8) | (u << 8)); }

// Restores the process-wide default encoding after each test.
class TextEncodingTest : public ::testing::Test {
protected:
    // The default is shared by the whole process and is also changed by buildCharacterSet, so
    // tests that store to it or build a set need this fixture.
    void SetUp() override { m_saved = defaultTextEncoding.load(); }
    void TearDown() override { defaultTextEncoding.store(m_saved); }

private:
    int m_saved = 0;
};

// One expected call of decodeCharacter: the code point it returns and where it leaves the
// position. A code point of 0 means that the terminator, or going backward the start, was reached.
struct Step {
    uint32_t codePoint;
    int32_t position; // after the call
};

// A text and the calls made on it one after another. The start and the positions are in units of
// the encoding, so for UTF-16 the position 3 lies six bytes in.
struct DecodeCase {
    const char* name;
    int encoding;
    std::vector<uint8_t> text; // with its terminator
    int32_t start;
    bool forward;
    std::vector<Step> steps;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The position left by one call is the start of the next, so a wrong advance shows in the steps
// after it as well.
TEST_P(DecodeTest, StepsThroughText)
{
    const DecodeCase& c = GetParam();
    // Each text is exactly as long as its bytes, so a read past the
    // terminator shows as an overrun under AddressSanitizer.
    int32_t position = c.start;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const uint32_t codePoint = decodeCharacter(c.encoding, c.text.data(), position, c.forward);
        EXPECT_EQ(codePoint, c.steps[i].codePoint) << c.name << " step " << i;
        EXPECT_EQ(position, c.steps[i].position) << c.name << " step " << i;
    }
}

// Going forward, the position also moves past the terminator: the five reads of "utf8 forms" end
// at 1, 3, 6, 10 and 11. Going backward, it stays at 0 once the start is reached. A UTF-8 sequence
// is put together from the low bits of its bytes: E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
// The same sum explains the unchecked follower: C3 41 gives 0xC0 + 0x01 = 0xC1.
const std::vector<DecodeCase> kDecodeCases = {
    // Encoding 0: every byte is its own code point.
    {"bytes", 0, bytes8(std::string("a\xE9\xFF", 3) + '\0'), 0, true, {{0x61, 1}, {0xE9, 2}, {0xFF, 3}, {0, 4}}},
    {"bytes back", 0, bytes8(std::string("a\xE9", 2) + '\0'), 2, false, {{0xE9, 1}, {0x61, 0}, {0, 0}}},
    // UTF-8, well formed, 1 to 4 bytes.
    {"utf8 forms", 1, bytes8(std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") + '\0'), 0, true,
     {{0x61, 1}, {0xE9, 3}, {0x20AC, 6}, {0x1F600, 10}, {0, 11}}},
    // A sequence cut short by the terminator ends the text.
    {"utf8 cut two", 1, {0x61, 0xC3, 0x00}, 0, true, {{0x61, 1}, {0, 3}}},
    // The read stops at the zero byte instead of running past the terminator;
    // the position moves by the length the lead byte announced all the same.
    {"utf8 cut three", 1, {0xE2, 0x00}, 0, true, {{0, 3}}},
    {"utf8 cut four", 1, {0xF0, 0x9F, 0x00}, 0, true, {{0, 4}}},
    {"utf8 cut four early", 1, {0x61, 0xF0, 0x00}, 0, true, {{0x61, 1}, {0, 5}}},
    // Stray continuation and invalid lead bytes are their own values.
    {"utf8 stray", 1, {0x80, 0x41, 0xBF, 0xF8, 0xFF, 0x00}, 0, true,
     {{0x80, 1}, {0x41, 2}, {0xBF, 3}, {0xF8, 4}, {0xFF, 5}, {0, 6}}},
    // Overlong forms and surrogates decode as they stand.
    {"utf8 overlong", 1, {0xC0, 0xAF, 0xE0, 0x80, 0xAF, 0xF0, 0x80, 0x80, 0xAF, 0x00}, 0, true,
     {{0x2F, 2}, {0x2F, 5}, {0x2F, 9}}},
    {"utf8 surrogate", 1, {0xED, 0xA0, 0x80, 0x00}, 0, true, {{0xD800, 3}, {0, 4}}},
    {"utf8 above max", 1, {0xF7, 0xBF, 0xBF, 0xBF, 0x00}, 0, true, {{0x1FFFFF, 4}}},
    // Following bytes are not checked: any non-zero byte gives its low bits.
    {"utf8 bad follower", 1, {0xC3, 0x41, 0x00}, 0, true, {{0xC1, 2}, {0, 3}}},
    {"utf8 back", 1, {0x61, 0xC3, 0xA9, 0x00}, 3, false, {{0xE9, 1}, {0x61, 0}, {0, 0}}},
    {"utf8 back four", 1, bytes8(std::string("\xF0\x9F\x98\x80z") + '\0'), 5, false, {{0x7A, 4}, {0x1F600, 0}}},
    // Backward never steps before the start, even over continuation bytes.
    {"utf8 back stray", 1, {0x80, 0x80, 0x00}, 2, false, {{0x80, 0}, {0, 0}}},
    // UTF-16 in machine order (2 and 3 alike).
    {"utf16 pair", 3, units16({0xD800, 0xDC00, 0x0061, 0}), 0, true, {{0x10000, 2}, {0x61, 3}, {0, 4}}},
    {"wide pair", 2, units16({0xDBFF, 0xDFFF, 0}), 0, true, {{0x10FFFF, 2}, {0, 3}}},
    {"utf16 lone high", 3, units16({0xD800, 0x0041, 0}), 0, true, {{0xD800, 1}, {0x41, 2}, {0, 3}}},
    {"utf16 high at end", 3, units16({0xD800, 0}), 0, true, {{0xD800, 1}, {0, 2}}},
    {"utf16 lone low", 3, units16({0xDC00, 0xD800, 0}), 0, true, {{0xDC00, 1}, {0xD800, 2}}},
    {"utf16 back", 3, units16({0xD800, 0xDC00, 0x0061, 0}), 3, false, {{0x61, 2}, {0x10000, 0}, {0, 0}}},
    {"utf16 back lone low", 3, units16({0xDC00, 0x0061, 0}), 2, false, {{0x61, 1}, {0xDC00, 0}}},
    {"utf16 back reversed", 3, units16({0xDC00, 0xD800, 0}), 2, false, {{0xD800, 1}, {0xDC00, 0}}},
    // Encoding 4: every unit byte-swapped.
    {"swapped", 4, units16({swap16(0xD83D), swap16(0xDE00), swap16(0x00E9), 0}), 0, true,
     {{0x1F600, 2}, {0xE9, 3}, {0, 4}}},
    {"swapped back", 4, units16({swap16(0xD800), swap16(0xDC00), swap16(0x0061), 0}), 3, false,
     {{0x61, 2}, {0x10000, 0}}},
    // Machine-order UTF-16 read as swapped gives the swapped values.
    {"swapped misread", 4, units16({0x0061, 0}), 0, true, {{0x6100, 1}, {0, 2}}},
    // UTF-32: every unit as it is, unchecked.
    {"utf32", 5, units32({0x1F600, 0x110000, 0xD800, 0}), 0, true, {{0x1F600, 1}, {0x110000, 2}, {0xD800, 3}, {0, 4}}},
    {"utf32 back", 5, units32({0x61, 0x62, 0}), 2, false, {{0x62, 1}, {0x61, 0}, {0, 0}}},
    // A number that names no encoding reads nothing.
    {"unknown", 9, {0x61, 0x00}, 0, true, {{0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Table, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "utf8 cut two" becomes "utf8_cut_two". Names must also
                             // stay distinct after the change.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The bytes one character should turn into, and how many units the position should advance. The
// two differ for wide encodings: a surrogate pair is four bytes but two units.
struct EncodeCase {
    int encoding;
    uint32_t codePoint;
    std::vector<uint8_t> expected;
    int32_t units;
};

// Runs the table of single characters through encodeCharacter.
class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesUnitsAndAdvances)
{
    const EncodeCase& c = GetParam();
    std::vector<uint8_t> buffer(16, 0xAA);
    // Starts at unit 1 rather than 0, so the test shows that the position is scaled by the unit
    // size (in UTF-32 the character lands in bytes 4 to 7) and that the unit before it is left
    // alone.
    int32_t position = 1;
    encodeCharacter(buffer.data(), position, c.codePoint, c.encoding);
    const int unit = textEncodingUnitSize(c.encoding);
    EXPECT_EQ(position, 1 + c.units);
    std::vector<uint8_t> written(buffer.begin() + unit, buffer.begin() + unit + c.expected.size());
    EXPECT_EQ(written, c.expected) << "encoding " << c.encoding << " U+" << std::hex << c.codePoint;
    // Nothing beyond the character (no terminator) and nothing before it.
    for (std::size_t i = 0; i < std::size_t(unit); ++i)
        EXPECT_EQ(buffer[i], 0xAA);
    // No terminator is added: a caller that builds a text must have a zero unit behind it already
    // or write one.
    EXPECT_EQ(buffer[unit + c.expected.size()], 0xAA);
}

// The UTF-8 values sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800,
// 0xFFFF and 0x10000. What an encoding cannot hold becomes '?': above 0xFF for bytes, above
// 0x10FFFF for UTF-8 and UTF-16. Surrogates are written as they stand, and UTF-32 takes any value.
// For a pair, 0x10000 is taken off first: 0x10FFFF leaves 0xFFFFF, whose halves of ten bits give
// 0xDBFF and 0xDFFF. An unknown encoding writes nothing and does not advance.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeTest,
    ::testing::Values(
        EncodeCase{0, 0x41, {0x41}, 1}, EncodeCase{0, 0xFF, {0xFF}, 1}, EncodeCase{0, 0x100, {'?'}, 1},
        EncodeCase{1, 0x7F, {0x7F}, 1}, EncodeCase{1, 0x80, {0xC2, 0x80}, 2}, EncodeCase{1, 0x7FF, {0xDF, 0xBF}, 2},
        EncodeCase{1, 0x800, {0xE0, 0xA0, 0x80}, 3}, EncodeCase{1, 0xFFFF, {0xEF, 0xBF, 0xBF}, 3},
        EncodeCase{1, 0xD800, {0xED, 0xA0, 0x80}, 3}, EncodeCase{1, 0x10000, {0xF0, 0x90, 0x80, 0x80}, 4},
        EncodeCase{1, 0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}, 4}, EncodeCase{1, 0x110000, {'?'}, 1},
        EncodeCase{2, 0x00E9, units16({0x00E9}), 1}, EncodeCase{3, 0xDC00, units16({0xDC00}), 1},
        EncodeCase{2, 0x10000, units16({0xD800, 0xDC00}), 2}, EncodeCase{3, 0x10FFFF, units16({0xDBFF, 0xDFFF}), 2},
        EncodeCase{3, 0x110000, units16({0x003F}), 1}, EncodeCase{4, 0x0041, units16({0x4100}), 1},
        EncodeCase{4, 0x10000, units16({0x00D8, 0x00DC}), 2}, EncodeCase{4, 0xFFFFFFFF, units16({0x3F00}), 1},
        EncodeCase{5, 0x1F600, units32({0x1F600}), 1}, EncodeCase{5, 0xFFFFFFFF, units32({0xFFFFFFFF}), 1},
        EncodeCase{9, 0x41, {}, 0}));

// The same two bytes are two characters as single bytes and one as UTF-8, so the results show
// which default was used. The default is looked up at each call, not once.
TEST_F(TextEncodingTest, MinusOneMeansTheDefaultEncoding)
{
    const std::vector<uint8_t> text = {0xC3, 0xA9, 0x00};
    int32_t position = 0;
    defaultTextEncoding.store(0);
    EXPECT_EQ(decodeCharacter(-1, text.data(), position), 0xC3u);
    EXPECT_EQ(countCharacters(text.data(), -1), 2);
    defaultTextEncoding.store(1);
    // The first decoding moved the position, so it goes back to the start.
    position = 0;
    EXPECT_EQ(decodeCharacter(-1, text.data(), position), 0xE9u);
    EXPECT_EQ(countCharacters(text.data(), -1), 1);
    EXPECT_EQ(resolveTextEncoding(-1), 1);
    EXPECT_EQ(resolveTextEncoding(4), 4);
}

// One text measured in both ways: characters, and units up to the terminator, which is not
// counted.
struct CountCase {
    int encoding;
    std::vector<uint8_t> text;
    int32_t characters;
    int32_t units;
};

class CountTest : public ::testing::TestWithParam<CountCase> {};

// Both functions find the end by the zero unit alone, so the text must have one.
TEST_P(CountTest, CountsCharactersAndUnits)
{
    const CountCase& c = GetParam();
    EXPECT_EQ(countCharacters(c.text.data(), c.encoding), c.characters);
    EXPECT_EQ(textLengthInUnits(c.text.data(), c.encoding), c.units);
}

// Counting does not decode. In UTF-8 it leaves out continuation bytes, and in UTF-16 low
// surrogates, wherever they stand. For ill-formed text the count can therefore differ from the
// number of characters decodeCharacter returns: DC00 D800 counts as one, but decodes in two steps.
INSTANTIATE_TEST_SUITE_P(
    Table, CountTest,
    ::testing::Values(CountCase{0, {0xC3, 0xA9, 0x61, 0}, 3, 3}, CountCase{1, {0xC3, 0xA9, 0x61, 0}, 2, 3},
                      // Stray continuation bytes are not counted; a cut lead is.
                      CountCase{1, {0x80, 0x80, 0xC3, 0}, 1, 3}, CountCase{1, {0}, 0, 0},
                      CountCase{3, units16({0xD800, 0xDC00, 0x0061, 0}), 2, 3},
                      CountCase{2, units16({0xDC00, 0xD800, 0}), 1, 2},
                      CountCase{4, units16({swap16(0xD800), swap16(0xDC00), swap16(0x61), 0}), 2, 3},
                      // Read unswapped, 0x00D8 is no high surrogate.
                      CountCase{3, units16({swap16(0xD800), swap16(0xDC00), 0}), 2, 2},
                      CountCase{5, units32({0xD800, 0x110000, 0}), 2, 2}));

TEST(TextEncoding, NullTextCountsNothing)
{
    // A null text measures as empty in both functions.
    EXPECT_EQ(countCharacters(nullptr, 1), 0);
    EXPECT_EQ(textLengthInUnits(nullptr, 3), 0);
}

// A text in its 256-byte edit buffer.
struct EditBuffer {
    // Aligned to four bytes so that the buffer can hold UTF-32 units.
    alignas(4) uint8_t bytes[256];
    explicit EditBuffer(const std::vector<uint8_t>& text)
    {
        // The fill marks what an edit must not touch. It is not zero, so a stray terminator would
        // show too.
        std::memset(bytes, 0xEE, sizeof bytes);
        std::memcpy(bytes, text.data(), text.size());
    }
    // Reads up to the first zero byte, so it suits only the encodings with one-byte units.
    std::string str() const { return reinterpret_cast<const char*>(bytes); }
};

// An edit and its result. The index counts characters, and the code point matters only when
// inserting.
struct EditCase {
    const char* name;
    int encoding;
    std::vector<uint8_t> before;
    bool insert;
    int32_t index;
    uint32_t codePoint;
    std::vector<uint8_t> after; // with its terminator
};

class EditTest : public ::testing::TestWithParam<EditCase> {};

// Compares the terminator as well as the characters, since an edit has to move it along with the
// text.
TEST_P(EditTest, EditsInPlace)
{
    const EditCase& c = GetParam();
    EditBuffer buffer(c.before);
    if (c.insert)
        insertCharacter(c.encoding, buffer.bytes, c.index, c.codePoint);
    else
        deleteCharacter(c.encoding, buffer.bytes, c.index);
    EXPECT_EQ(std::vector<uint8_t>(buffer.bytes, buffer.bytes + c.after.size()), c.after) << c.name;
    // Nothing written past the edited text's terminator.
    const std::size_t written = std::max(c.before.size(), c.after.size());
    // Starts after the longer of the two texts: a deletion may leave old bytes behind the new
    // terminator, so only what lies past both must still hold the fill.
    for (std::size_t i = written; i < sizeof buffer.bytes; ++i)
        ASSERT_EQ(buffer.bytes[i], 0xEE) << c.name << " byte " << i;
}

const std::vector<EditCase> kEditCases = {
    {"utf8 insert middle", 1, bytes8(std::string("ab") + '\0'), true, 1, 0xE9, bytes8(std::string("a\xC3\xA9") + "b" + '\0')},
    {"utf8 insert front", 1, bytes8(std::string("ab") + '\0'), true, 0, 0x20AC, bytes8(std::string("\xE2\x82\xAC") + "ab" + '\0')},
    {"utf8 append", 1, bytes8(std::string("\xC3\xA9") + '\0'), true, 1, 0x7A, bytes8(std::string("\xC3\xA9z") + '\0')},
    {"utf8 insert beyond", 1, bytes8(std::string("ab") + '\0'), true, 3, 0x7A, bytes8(std::string("ab") + '\0')},
    {"utf8 insert negative", 1, bytes8(std::string("ab") + '\0'), true, -1, 0x7A, bytes8(std::string("ab") + '\0')},
    {"utf8 delete multibyte", 1, bytes8(std::string("a\xC3\xA9") + "b" + '\0'), false, 1, 0, bytes8(std::string("ab") + '\0')},
    {"utf8 delete last", 1, bytes8(std::string("ab") + '\0'), false, 1, 0, bytes8(std::string("a") + '\0')},
    {"utf8 delete at count", 1, bytes8(std::string("ab") + '\0'), false, 2, 0, bytes8(std::string("ab") + '\0')},
    {"utf8 delete beyond", 1, bytes8(std::string("ab") + '\0'), false, 5, 0, bytes8(std::string("ab") + '\0')},
    {"utf8 delete negative", 1, bytes8(std::string("ab") + '\0'), false, -2, 0, bytes8(std::string("ab") + '\0')},
    {"bytes insert", 0, bytes8(std::string("ab") + '\0'), true, 2, 0x20AC, bytes8(std::string("ab?") + '\0')},
    {"utf16 insert pair", 3, units16({0x61, 0}), true, 0, 0x1F600, units16({0xD83D, 0xDE00, 0x61, 0})},
    {"utf16 insert after pair", 2, units16({0xD83D, 0xDE00, 0}), true, 1, 0x62, units16({0xD83D, 0xDE00, 0x62, 0})},
    {"utf16 delete pair", 3, units16({0x61, 0xD83D, 0xDE00, 0x62, 0}), false, 1, 0, units16({0x61, 0x62, 0})},
    {"swapped insert", 4, units16({swap16(0x61), 0}), true, 1, 0x10000, units16({swap16(0x61), 0x00D8, 0x00DC, 0})},
    {"swapped delete", 4, units16({swap16(0xD800), swap16(0xDC00), swap16(0x61), 0}), false, 0, 0, units16({swap16(0x61), 0})},
    {"utf32 insert", 5, units32({0x61, 0}), true, 0, 0x1F600, units32({0x1F600, 0x61, 0})},
    {"utf32 delete", 5, units32({0x61, 0x62, 0}), false, 0, 0, units32({0x62, 0})},
};

INSTANTIATE_TEST_SUITE_P(Table, EditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The limit is in bytes and includes the terminator, whatever the encoding. An insertion that
// would pass it is dropped as a whole, and the text stays as it was.
TEST(TextEncoding, InsertKeepsTheTextWithin254Bytes)
{
    // 253 bytes of text (254 with the terminator): nothing fits.
    EditBuffer full(bytes8(std::string(253, 'x') + '\0'));
    insertCharacter(1, full.bytes, 0, 'a');
    EXPECT_EQ(full.str(), std::string(253, 'x'));

    // 252 bytes: a one-byte character fits, a two-byte one does not.
    EditBuffer roomy(bytes8(std::string(252, 'x') + '\0'));
    // 252 bytes of text, two for the character and one for the terminator make 255, one too many.
    insertCharacter(1, roomy.bytes, 252, 0xE9);
    EXPECT_EQ(roomy.str(), std::string(252, 'x'));
    // 252 + 1 + 1 = 254 just reaches the limit.
    insertCharacter(1, roomy.bytes, 252, 'a');
    EXPECT_EQ(roomy.str(), std::string(252, 'x') + "a");
    // Index 254 is the first byte past the limit, so it must still hold the fill.
    EXPECT_EQ(roomy.bytes[254], 0xEE);

    // UTF-16: 126 units + terminator are 254 bytes.
    std::vector<uint8_t> wide(126 * 2, 0);
    for (int i = 0; i < 126; ++i)
        wide[std::size_t(i) * 2] = 'w';
    // Two zero bytes make up one UTF-16 terminator.
    wide.push_back(0);
    wide.push_back(0);
    EditBuffer wideFull(wide);
    insertCharacter(3, wideFull.bytes, 0, 'a');
    EXPECT_EQ(textLengthInUnits(wideFull.bytes, 3), 126);
    EXPECT_EQ(wideFull.bytes[0], 'w');
}

// Builds "helo", inserts an 'l' at 3, appends U+00E9 at 5 and removes the first character. U+00E9
// is used because even encoding 0 can hold it, so a single expected result serves all six
// encodings.
TEST(TextEncoding, InsertAndDeleteRoundTripEveryEncoding)
{
    for (int encoding = 0; encoding <= 5; ++encoding) {
        // Zeroed beforehand because encodeCharacter writes no terminator; the edits below need one
        // to find the end of the text.
        alignas(4) uint8_t buffer[256] = {};
        const uint32_t text[] = {'h', 'e', 'l', 'o'};
        int32_t position = 0;
        for (uint32_t c : text)
            encodeCharacter(buffer, position, c, encoding);
        insertCharacter(encoding, buffer, 3, 'l');
        EXPECT_EQ(countCharacters(buffer, encoding), 5) << encoding;
        insertCharacter(encoding, buffer, 5, 0xE9);
        deleteCharacter(encoding, buffer, 0);
        std::vector<uint32_t> read;
        position = 0;
        // The loop ends at the terminator, which decodes as 0.
        while (uint32_t c = decodeCharacter(encoding, buffer, position))
            read.push_back(c);
        EXPECT_EQ(read, (std::vector<uint32_t>{'e', 'l', 'l', 'o', 0xE9})) << encoding;
    }
}

// Text that is wanted whole and in UTF-8 is not copied: the result points at the caller's own
// string, which must therefore stay alive as long as the result is used.
TEST(TextEncoding, ConvertToUtf8GivesTheInputItself)
{
    const char* text = "h\xC3\xA9llo";
    KConvertedText converted = convertUtf8ToEncoding(text, 1);
    EXPECT_EQ(converted.data(), text);
    // Length is in units, here bytes: the accented letter takes two of the six.
    EXPECT_EQ(converted.lengthInUnits(), 6);
    KConvertedText all = convertUtf8PrefixToEncoding(text, kConversionAllCharacters, 1);
    EXPECT_EQ(all.data(), text);
    // A null text gives a null result rather than an empty text, so callers must be ready for a
    // null data().
    EXPECT_EQ(convertUtf8ToEncoding(nullptr, 3).data(), nullptr);
    EXPECT_EQ(convertUtf8PrefixToEncoding(nullptr, 3, 1).data(), nullptr);
}

// The count is in characters of the source text, and kConversionAllCharacters asks for the whole
// of it.
struct ConvertCase {
    const char* name;
    std::string text;
    int32_t count;
    int encoding;
    std::vector<uint8_t> expected; // with its terminator
};

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

// For conversions that need storage of their own: another encoding, or a prefix, which has to end
// in a terminator the source does not have at that place.
TEST_P(ConvertTest, ConvertsIntoOwnBuffer)
{
    const ConvertCase& c = GetParam();
    KConvertedText converted = convertUtf8PrefixToEncoding(c.text.c_str(), c.count, c.encoding);
    ASSERT_NE(converted.data(), nullptr);
    EXPECT_NE(converted.data(), c.text.c_str());
    const auto* data = reinterpret_cast<const uint8_t*>(converted.data());
    EXPECT_EQ(std::vector<uint8_t>(data, data + c.expected.size()), c.expected) << c.name;
    // The lower bound of 1 is for the unknown encoding, whose expected result is a single zero
    // byte: (0 + 1) * 1 = 1.
    const int unit = std::max(1, textEncodingUnitSize(c.encoding));
    EXPECT_EQ(std::size_t(converted.lengthInUnits() + 1) * std::size_t(unit), c.expected.size());
}

// A count of 1 on a character outside the basic plane gives two UTF-16 units, since a character is
// never split. A count of zero or below gives an empty, terminated text, except for the constant
// that means all characters. U+0100 has no single-byte form and becomes '?'. An unknown encoding
// also gives an empty text, not a null one.
const std::vector<ConvertCase> kConvertCases = {
    {"utf32", "ab", kConversionAllCharacters, 5, units32({0x61, 0x62, 0})},
    {"utf8 prefix", "abcdef", 3, 1, bytes8(std::string("abc") + '\0')},
    {"utf8 prefix multibyte", "\xC3\xA9\xE2\x82\xAC!", 2, 1, bytes8(std::string("\xC3\xA9\xE2\x82\xAC") + '\0')},
    {"zero count", "abc", 0, 3, units16({0})},
    {"negative count", "abc", -5, 1, {0}},
    {"bytes", "a\xC3\xA9\xC4\x80", kConversionAllCharacters, 0, {0x61, 0xE9, '?', 0}},
    {"wide", "\xF0\x9F\x98\x80z", kConversionAllCharacters, 2, units16({0xD83D, 0xDE00, 0x7A, 0})},
    {"swapped", "a\xC3\xA9", kConversionAllCharacters, 4, units16({0x6100, 0xE900, 0})},
    {"utf16 prefix pair", "\xF0\x9F\x98\x80z", 1, 3, units16({0xD83D, 0xDE00, 0})},
    // A sequence cut short by the terminator ends the conversion.
    {"cut sequence", "a\xE2\x82", kConversionAllCharacters, 5, units32({0x61, 0})},
    {"stray byte", "\x80" "a", kConversionAllCharacters, 3, units16({0x80, 0x61, 0})},
    {"unknown encoding", "abc", kConversionAllCharacters, 9, {0}},
};

INSTANTIATE_TEST_SUITE_P(Table, ConvertTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The result holds at most 65536 bytes with its terminator, and longer text is cut without an
// error. That makes 65535 characters in single bytes, and 16383 in UTF-32, as (16383 + 1) * 4 =
// 65536.
TEST(TextEncoding, ConversionStopsAtItsLimit)
{
    const std::string big(70000, 'a');
    KConvertedText bytes = convertUtf8ToEncoding(big.c_str(), 0);
    EXPECT_EQ(bytes.lengthInUnits(), 65535);
    EXPECT_EQ(std::strlen(bytes.data()), 65535u);

    KConvertedText wide = convertUtf8ToEncoding(big.c_str(), 5);
    EXPECT_EQ(wide.lengthInUnits(), 16383);

    // A surrogate pair that would not fit whole is left out.
    const std::string tail = std::string(32766, 'a') + "\xF0\x90\x80\x80";
    // UTF-16 has room for 32767 units before the terminator. After 32766 letters one unit is free,
    // but the pair needs two, so the text ends there instead of on half a character.
    KConvertedText utf16 = convertUtf8ToEncoding(tail.c_str(), 3);
    EXPECT_EQ(utf16.lengthInUnits(), 32766);
    EXPECT_EQ(countCharacters(utf16.data(), 3), 32766);

    // A count beyond the limit converts as much as fits.
    const std::string huge(1000005, 'a');
    // UTF-8 to UTF-8 with a count takes the copying path, so the limit applies here, although
    // whole UTF-8 text is passed through without one.
    KConvertedText prefix = convertUtf8PrefixToEncoding(huge.c_str(), 2000000, 1);
    EXPECT_EQ(prefix.lengthInUnits(), 65535);
}

// A short and a long text are both moved, by construction and by assignment, so the result does
// not depend on size. The text must be readable from the new object, and a moved-from object
// answers null.
TEST(TextEncoding, ConvertedTextSurvivesMoves)
{
    KConvertedText shortText = convertUtf8ToEncoding("abc", 3);
    KConvertedText longText = convertUtf8ToEncoding(std::string(1000, 'z').c_str(), 3);
    KConvertedText moved(std::move(shortText));
    EXPECT_EQ(shortText.data(), nullptr);
    KConvertedText target;
    target = std::move(longText);
    EXPECT_EQ(countCharacters(moved.data(), 3), 3);
    EXPECT_EQ(countCharacters(target.data(), 3), 1000);
    int32_t position = 0;
    EXPECT_EQ(decodeCharacter(3, moved.data(), position), 0x61u);
    // Assigns over an object that already holds the long text; the short one must replace it
    // completely.
    target = std::move(moved);
    EXPECT_EQ(countCharacters(target.data(), 3), 3);
}

// Two conversions at once must not share storage.
TEST(TextEncoding, ConversionsOnTwoThreadsKeepTheirResults)
{
    // Decodes the result right after converting, while the other thread goes on converting. With a
    // shared buffer, letters of the other text or a wrong length would turn up sooner or later.
    // The outcome goes into a flag, and the main thread reads it after the join.
    auto work = [](char letter, int encoding, bool* ok) {
        const std::string text(300, letter);
        for (int i = 0; i < 2000; ++i) {
            KConvertedText converted = convertUtf8ToEncoding(text.c_str(), encoding);
            int32_t position = 0;
            int count = 0;
            while (uint32_t c = decodeCharacter(encoding, converted.data(), position)) {
                if (c != uint32_t(letter)) {
                    *ok = false;
                    return;
                }
                ++count;
            }
            if (count != 300) {
                *ok = false;
                return;
            }
        }
    };
    bool ok1 = true, ok2 = true;
    std::thread t1(work, 'x', 3, &ok1);
    // The same encoding with a different letter, so both threads take the same path and a mix-up
    // can be told from the text.
    std::thread t2(work, 'y', 3, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// The basics are the code points 32 to 127, 96 of them, and U+FFFD, which makes 97. Index 95 is
// therefore 127.
TEST_F(TextEncodingTest, CharacterSetWithoutTextsHoldsTheBasics)
{
    defaultTextEncoding.store(0);
    EXPECT_TRUE(buildCharacterSet(0, nullptr));
    // Building a set also switches the default encoding to UTF-8, whatever it was before.
    EXPECT_EQ(defaultTextEncoding.load(), 1);
    KCharacterSet set = getCharacterSet();
    ASSERT_EQ(set.codePoints.size(), 97u);
    EXPECT_EQ(set.codePoints.front(), 32u);
    EXPECT_EQ(set.codePoints[95], 127u);
    EXPECT_EQ(set.codePoints.back(), 0xFFFDu);
    // The pages match a division by 2048: U+FFFD is 65533, which falls on page 31. Only pages that
    // hold a character are counted.
    EXPECT_EQ(set.pageCount, 2); // page 0 and page 31
}

// Three characters are new, so 97 + 3 = 100. U+00E9 and U+4E2D sort in before U+FFFD, and U+1F600
// comes after it, so the replacement character is not always the last entry.
TEST_F(TextEncodingTest, CharacterSetCollectsNewCharactersSorted)
{
    // Controls, U+FEFF, U+FFFD, code points above U+10FFFF and repeats are
    // skipped; a null entry is skipped.
    const char* texts[] = {"\xE4\xB8\xAD\xC3\xA9\t\xEF\xBB\xBF" "a", nullptr,
                           "\xC3\xA9\xEF\xBF\xBD\xF7\xBF\xBF\xBF\xF0\x9F\x98\x80"};
    EXPECT_TRUE(buildCharacterSet(3, texts));
    KCharacterSet set = getCharacterSet();
    ASSERT_EQ(set.codePoints.size(), 100u);
    EXPECT_EQ(set.codePoints[96], 0xE9u);
    EXPECT_EQ(set.codePoints[97], 0x4E2Du);
    EXPECT_EQ(set.codePoints[98], 0xFFFDu);
    EXPECT_EQ(set.codePoints[99], 0x1F600u);
    EXPECT_TRUE(std::is_sorted(set.codePoints.begin(), set.codePoints.end()));
    EXPECT_EQ(set.pageCount, 4); // 0, 9 (U+4E2D), 31, 62
}

// With 97 places taken by the basics, 4096 - 97 = 3999 are left, one fewer than the text needs.
// The result is then false, but the set is still usable: it holds what fitted.
TEST_F(TextEncodingTest, CharacterSetReportsWhatDoesNotFit)
{
    // 4000 distinct CJK characters plus the 97 basics exceed 4096 entries.
    std::string text;
    for (uint32_t c = 0x4E00; c < 0x4E00 + 4000; ++c) {
        char bytes[4];
        int32_t position = 0;
        encodeCharacter(bytes, position, c, 1);
        // The encoded bytes have no terminator; the position, which started at 0, is their length.
        text.append(bytes, std::size_t(position));
    }
    const char* texts[] = {text.c_str()};
    defaultTextEncoding.store(0);
    EXPECT_FALSE(buildCharacterSet(1, texts));
    EXPECT_EQ(defaultTextEncoding.load(), 1);
    KCharacterSet set = getCharacterSet();
    EXPECT_EQ(set.codePoints.size(), 4096u);
    // U+FFFD keeps its place even when the set overflows.
    EXPECT_EQ(set.codePoints.back(), 0xFFFDu);
    // Entries 0 to 95 are the basics below the CJK range, so the last of the 3999 characters sits
    // at 96 + 3998 = 4094.
    EXPECT_EQ(set.codePoints[4094], 0x4E00u + 3998); // the first 3999 made it

    // Exactly full is still complete.
    const std::string fits = text.substr(0, 3999 * 3);
    const char* fitting[] = {fits.c_str()};
    // Each of these characters takes three bytes of UTF-8, so the text was cut between two
    // characters. This also shows that a new build replaces the earlier set instead of adding to
    // it.
    EXPECT_TRUE(buildCharacterSet(1, fitting));
    EXPECT_EQ(getCharacterSet().codePoints.size(), 4096u);
}

} // namespace
