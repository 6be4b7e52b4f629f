/*
 * Turns a text font descriptor and its numbered page pictures into the glyph records, lookup
 * tables and page graphics of one face. Control runs down a chain: load resolves the descriptor
 * path, readDescriptor fetches the bytes, parseDescriptor checks the header and reads the glyph
 * lines, and buildGlyphTables indexes the records; after that loadPage fills one slot per page.
 * All of them write straight into the face, and its old records and tables are dropped before the
 * new text is judged. Helpers at the top read numbers within explicit bounds, since the
 * descriptor's bytes need not end in a zero.
 */
#include "Engine/Text/TrueTextLoader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTrueText.h"

namespace {

constexpr char kMarker[7] = {'%', 'k', 't', 'e', 'x', 't', ' '};
constexpr int32_t kFormatVersion = 2;
constexpr std::size_t kLineMax = 255;
// The shortest glyph line: ten one-character numbers and nine separators.
constexpr std::size_t kShortestGlyphLine = 19;
constexpr int kMaxNumberDigits = 9;

// The same characters as isspace in the C locale, but independent of the locale and well defined
// for negative char values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Reads one decimal integer as the descriptor's "%ld" does on the target:
// blanks skipped, an optional sign, at least one digit; values beyond the
// 32-bit range are held at its limits.
bool readLong(const char*& p, const char* end, int32_t& value)
{
    // Works on a copy, so a failed read leaves both p and value as they were.
    const char* s = p;
    while (s < end && isBlank(*s))
        ++s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    if (s >= end || *s < '0' || *s > '9')
        return false;
    int64_t magnitude = 0;
    while (s < end && *s >= '0' && *s <= '9') {
        // Growth stops once the magnitude has passed 2^32, while the remaining digits are still
        // consumed so that p ends behind the whole number. The largest value reached is
        // 42949672969, far inside 64 bits; "-3000000000" ends up as -2147483648.
        if (magnitude <= INT64_C(0x100000000))
            magnitude = magnitude * 10 + (*s - '0');
        ++s;
    }
    int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        result = INT32_MAX;
    if (result < INT32_MIN)
        result = INT32_MIN;
    value = static_cast<int32_t>(result);
    p = s;
    return true;
}

// The low 16 bits of a value, signed, as the descriptor's rectangle and
// advance fields are kept.
float low16(int32_t value) { return static_cast<float>(static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF)); }

constexpr int32_t kMetricMin = -32768;
constexpr int32_t kMetricMax = 32767;

bool beyondMetricRange(int32_t value) { return value < kMetricMin || value > kMetricMax; }
int32_t clampMetric(int32_t value) { return std::clamp(value, kMetricMin, kMetricMax); }

} // namespace

bool nextPageFileName(char* name)
{
    const std::size_t length = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    const std::size_t stemEnd = dot ? static_cast<std::size_t>(dot - name) : length;
    // Walks back over the digits in front of the extension: for "font_3_9.png" stemEnd is 8 and
    // digitsStart 7, so only the 9 is replaced and the length grows from 12 to 13.
    std::size_t digitsStart = stemEnd;
    while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9')
        --digitsStart;

    // The old number may have any number of digits; a value that no longer
    // fits nine digits after the increment is refused rather than formatted
    // into a longer field.
    uint64_t oldNumber = 1;
    if (digitsStart < stemEnd) {
        oldNumber = 0;
        for (std::size_t i = digitsStart; i < stemEnd; ++i) {
            oldNumber = oldNumber * 10 + static_cast<uint64_t>(name[i] - '0');
            // Tested after each digit, so the value before a multiplication is at most 999999999
            // and the 64-bit number cannot overflow, however many digits the name has.
            if (oldNumber > 999999999)
                return false;
        }
    }
    char digits[16];
    const int digitCount = std::snprintf(digits, sizeof digits, "%" PRIu64, oldNumber + 1);
    // 999999999 passes the loop above but has ten digits after the increment, and is refused here.
    if (digitCount <= 0 || digitCount > kMaxNumberDigits)
        return false;
    const std::size_t newLength = length - (stemEnd - digitsStart) + static_cast<std::size_t>(digitCount);
    if (newLength > kPageNameMax)
        return false;
    // Move the extension and the terminator, then write the number.
    std::memmove(name + digitsStart + digitCount, name + stemEnd, length - stemEnd + 1);
    // The tail had to move first, or a longer number would overwrite the dot. The two ranges of
    // that move can overlap, hence memmove there and memcpy only here.
    std::memcpy(name + digitsStart, digits, static_cast<std::size_t>(digitCount));
    return true;
}

bool TrueTextLoader::load(const char* descriptorPath, const char* firstPagePath)
{
    if (!m_face || !descriptorPath || !firstPagePath)
        return false;
    char resolved[kSharedPathSize];
    resolveDataPath(descriptorPath, resolved, sizeof resolved);
    int32_t pageCount = 0;
    int32_t glyphCount = 0;
    if (!readDescriptor(resolved, pageCount, glyphCount))
        return false;

    std::snprintf(m_pageName, sizeof m_pageName, "%s", firstPagePath);
    // A page count of zero or less loads no picture and still succeeds. A count above
    // KTrueText::kPageCount fails at the first page without a slot, because loadPage refuses it.
    for (int32_t page = 0; page < pageCount; ++page) {
        if (page > 0)
            nextPageFileName(m_pageName);
        // m_pageName stays relative to the data folder, as nextPageFileName has to raise the plain
        // name; the resolved path is made anew for each page.
        resolveDataPath(m_pageName, resolved, sizeof resolved);
        if (!loadPage(resolved, page))
            return false;
    }
    return true;
}

bool TrueTextLoader::readDescriptor(const char* path, int32_t& pageCount, int32_t& glyphCount)
{
    if (!m_face)
        return false;
    m_face->m_glyphs.reset();
    m_face->m_glyphCount = 0;
    buildGlyphTables(nullptr);
    char* data = nullptr;
    uint32_t size = 0;
    if (!path || !loadResource(path, &data, &size)) {
        logMessage("Font: cannot read '%s', ERROR", path ? path : "");
        return false;
    }
    // Owns the buffer from here on, so it is freed whichever way the parse returns.
    std::unique_ptr<char[]> bytes(data);
    return parseDescriptor(path, bytes.get(), size, pageCount, glyphCount);
}

bool TrueTextLoader::parseDescriptor(const char* name, const char* data, std::size_t size, int32_t& pageCount,
                                     int32_t& glyphCount)
{
    if (!m_face)
        return false;
    buildGlyphTables(nullptr);
    if (!name)
        name = "";
    // Eight bytes are the marker and at least one more, so the comparison stays inside the data.
    if (!data || size < 8 || std::memcmp(data, kMarker, sizeof kMarker) != 0) {
        logMessage("Font: '%s' is not a ktext font, ERROR", name);
        return false;
    }
    const char* const end = data + size;
    const char* p = data + sizeof kMarker;
    int32_t version = 0;
    int32_t pages = 0;
    int32_t count = 0;
    if (!readLong(p, end, version) || !readLong(p, end, pages) || !readLong(p, end, count)) {
        logMessage("Font: '%s' has no version, page count and glyph count, ERROR", name);
        return false;
    }
    if (version != kFormatVersion) {
        logMessage("Font: '%s' has version %" PRId32 ", not 2, ERROR", name, version);
        return false;
    }

    // The rest of the first line is ignored.
    p = data + sizeof kMarker;
    // The three header numbers may have been read across line ends, which count as blanks, so the
    // search for the end of the first line starts again right behind the marker.
    while (p < end && !isLineEnd(*p))
        ++p;
    // A whole run of CR and LF is taken at once, so CRLF endings and empty lines do not count as
    // glyph lines.
    while (p < end && isLineEnd(*p))
        ++p;

    // Every glyph line takes at least kShortestGlyphLine characters and a
    // line end (the last may lack it): a count the rest of the file cannot
    // hold is refused before anything is sized by it.
    const std::size_t remaining = static_cast<std::size_t>(end - p);
    // The added 1 stands for the line end the last line may lack: 19 characters left allow one
    // glyph, 38 still one, 39 two.
    if (count < 0 || static_cast<std::size_t>(count) > (remaining + 1) / (kShortestGlyphLine + 1)) {
        logMessage("Font: '%s' announces %" PRId32 " glyphs, more than it holds, ERROR", name, count);
        return false;
    }

    // One record more than announced leaves room for the closing record with code 0.
    auto glyphs = std::make_unique<KTrueTextGlyph[]>(static_cast<std::size_t>(count) + 1);
    int32_t linesRead = 0;
    int32_t badPages = 0;
    int32_t badMetrics = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (p >= end)
            break;
        // Only the first kLineMax characters of a line are read; the rest of
        // a longer line is passed over with it.
        char line[kLineMax + 1];
        std::size_t length = 0;
        while (p < end && length < kLineMax && !isLineEnd(*p))
            line[length++] = *p++;
        line[length] = '\0';
        while (p < end && !isLineEnd(*p))
            ++p;
        while (p < end && isLineEnd(*p))
            ++p;
        ++linesRead;

        int32_t values[10] = {};
        const char* q = line;
        const char* lineEnd = line + length;
        int parsed = 0;
        // Stops at the first thing that is not a number. The fields behind it keep the zeros they
        // were set to, so a short line still makes a record.
        while (parsed < 10 && readLong(q, lineEnd, values[parsed]))
            ++parsed;

        KTrueTextGlyph& glyph = glyphs[i];
        glyph.code = values[0];
        // Rectangle and advance wrap instead of being clamped as the offsets are: 65535 becomes -1
        // and 40000 becomes -25536.
        glyph.left = low16(values[1]);
        glyph.top = low16(values[2]);
        glyph.right = low16(values[3]);
        glyph.bottom = low16(values[4]);
        glyph.advance = low16(values[5]);
        // The line height and the offsets are held within the 16-bit range
        // of the other metrics, so that measures made from them stay far
        // from the integer limits.
        const bool outside = beyondMetricRange(values[6]) || beyondMetricRange(values[8]) ||
                             beyondMetricRange(values[9]);
        if (outside)
            ++badMetrics;
        // Line height belongs to the face, not the glyph, so the last line with at least seven
        // numbers decides it; shorter lines must not set it to zero.
        if (parsed >= 7)
            m_face->m_lineHeight = clampMetric(values[6]);
        glyph.page = values[7];
        glyph.xOffset = static_cast<float>(clampMetric(values[8]));
        glyph.yOffset = static_cast<float>(clampMetric(values[9]));
        if (glyph.page < 0 || glyph.page >= KTrueText::kPageCount)
            ++badPages;
    }
    if (linesRead < count)
        logMessage("Font: '%s' ends after %" PRId32 " of %" PRId32 " glyph lines, WARNING", name, linesRead, count);
    if (badPages > 0)
        logMessage("Font: '%s' has %" PRId32 " glyphs on pages outside 0-15; they are not drawn, WARNING", name,
                   badPages);
    if (badMetrics > 0)
        logMessage("Font: '%s' has %" PRId32 " glyph lines with a line height or offset outside -32768 to 32767; "
                   "they are held at the limits, WARNING",
                   name, badMetrics);
    // Closes the records where reading stopped, which can be before count. linesRead is at most
    // count, so the index is inside the array.
    glyphs[linesRead].code = 0;
    buildGlyphTables(std::move(glyphs));
    // The results are written on success only, and glyphCount is the announced number, even if
    // fewer lines were read.
    pageCount = pages;
    glyphCount = count;
    return true;
}

// Splits each code into a block (the upper bits) and an entry (the lower kBlockBits bits). Every
// run of neighbouring records with the same block gets one table, so records should be grouped by
// block: a block that comes back later gets a second table.
void TrueTextLoader::buildGlyphTables(std::unique_ptr<KTrueTextGlyph[]> glyphs)
{
    KTrueText& face = *m_face;
    face.m_tables.clear();
    face.m_blocks.clear();
    face.m_glyphs = std::move(glyphs);
    face.m_glyphCount = 0;
    if (!face.m_glyphs)
        return;
    int32_t count = 0;
    // A code of 0 ends the records wherever it stands, so records behind such a line are not
    // indexed.
    while (face.m_glyphs[count].code != 0)
        ++count;
    face.m_glyphCount = count;

    // Runs are counted first so that both vectors get their final size in one allocation.
    int32_t runs = 0;
    for (int32_t k = 0; k < count; ++k)
        if (k == 0 || (face.m_glyphs[k].code >> KTrueText::kBlockBits)
                          != (face.m_glyphs[k - 1].code >> KTrueText::kBlockBits))
            ++runs;
    face.m_blocks.reserve(static_cast<std::size_t>(runs));
    face.m_tables.reserve(static_cast<std::size_t>(runs));
    int32_t* table = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t block = face.m_glyphs[k].code >> KTrueText::kBlockBits;
        if (k == 0 || block != (face.m_glyphs[k - 1].code >> KTrueText::kBlockBits)) {
            face.m_blocks.push_back(block);
            face.m_tables.push_back(std::make_unique<int32_t[]>(KTrueText::kBlockSize));
            table = face.m_tables.back().get();
        }
        // Entries hold the record index plus one, because make_unique zeroes the table and 0 has
        // to mean "no glyph". If a code occurs twice in a run, the later record wins.
        table[face.m_glyphs[k].code & (KTrueText::kBlockSize - 1)] = k + 1;
    }
}

bool TrueTextLoader::loadPage(const char* path, int32_t page)
{
    if (!m_face || page < 0 || page >= KTrueText::kPageCount)
        return false;
    // The old picture goes before the new one is tried, so a failed load does not bring it back.
    delete m_face->m_pages[page];
    m_face->m_pages[page] = createGraphic();
    KGraphic* graphic = m_face->m_pages[page];
    if (!graphic)
        return false;
    graphic->setTextureQuality(true);
    const bool loaded = graphic->loadPicture(path, KGraphic::kLoadDecodeAndUpload);
    // Set even when the picture failed to load, since the graphic stays in its slot either way.
    graphic->setBlitColor(m_face->m_color[0], m_face->m_color[1], m_face->m_color[2], m_face->m_color[3]);
    graphic->setAlphaMode(m_face->m_alphaMode);
    return loaded;
}
