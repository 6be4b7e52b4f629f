/*
 * Reads and writes zero-terminated text in single-byte, UTF-8, UTF-16 and UTF-32 form, one code
 * point at a time, and builds counting, in-place edits and conversion on top of that. An edit
 * decodes its way from the start to the wanted character, then shifts the rest of the text by that
 * character's width. A conversion decodes UTF-8, encodes each code point into a small scratch area
 * and copies it out only when it fits whole. Encoding -1 is looked up in a shared atomic default,
 * which building the character set switches to UTF-8, so the same call can read a text differently
 * before and after that step. The character set itself sits behind a mutex and is handed out as a
 * copy.
 */
#include "Engine/Text/KTextEncoding.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <mutex>

// Atomic because one thread may store it while others resolve -1. Relaxed access is enough: it
// guards no other data, and the character set has its own lock.
std::atomic<int> defaultTextEncoding{kTextEncodingBytes};

namespace {

constexpr uint32_t kQuestionMark = 0x3F;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// The buffer that an in-place edit works in; the edited text with its
// terminator never takes more than kEditLimitBytes of it.
constexpr int32_t kEditLimitBytes = 254;

// Units are read and written through memcpy: texts reach us as byte pointers
// with no alignment promise.
inline uint8_t byteAt(const void* text, int32_t position)
{
    return static_cast<const uint8_t*>(text)[position];
}

inline uint16_t unit16At(const void* text, int32_t position, bool swapped)
{
    uint16_t unit;
    std::memcpy(&unit, static_cast<const char*>(text) + std::size_t(position) * 2, 2);
    // Swapping exchanges the two bytes, so a unit read as 0x4100 becomes 0x0041, the letter A.
    return swapped ? uint16_t((unit >> 8) | (unit << 8)) : unit;
}

inline uint32_t unit32At(const void* text, int32_t position)
{
    uint32_t unit;
    std::memcpy(&unit, static_cast<const char*>(text) + std::size_t(position) * 4, 4);
    return unit;
}

// The position counts 16-bit units, not bytes, and the value is cut to its low 16 bits, so callers
// split larger code points first.
inline void putUnit16(void* buffer, int32_t& position, uint32_t value, bool swapped)
{
    uint16_t unit = uint16_t(value);
    if (swapped)
        unit = uint16_t((unit >> 8) | (unit << 8));
    std::memcpy(static_cast<char*>(buffer) + std::size_t(position) * 2, &unit, 2);
    ++position;
}

inline bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Both halves must already be checked as surrogates, otherwise the unsigned subtractions wrap.
// Example: D83D and DE00 leave 0x3D and 0x200, which combine to 0xF600, and adding 0x10000 gives
// U+1F600.
inline uint32_t joinSurrogates(uint32_t high, uint32_t low)
{
    return (((high - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
}

// Forward UTF-8 read. The bytes after the lead are taken for their low six
// bits without further checks; a zero among them ends the text. Reading stops
// at that zero, never past the terminator, but the position still moves by the
// sequence's whole length, as the lead byte announced it.
uint32_t decodeUtf8Forward(const void* text, int32_t& position)
{
    const uint32_t lead = byteAt(text, position);
    int following;
    uint32_t value;
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        following = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        following = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        following = 3;
        value = lead & 0x07;
    } else {
        ++position;
        return lead;
    }
    for (int i = 1; i <= following; ++i) {
        const uint8_t byte = byteAt(text, position + i);
        if (byte == 0) {
            position += following + 1;
            return 0;
        }
        // Each following byte adds six bits. For E2 82 AC the lead leaves 2, the second byte makes
        // it 0x82 and the third 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    position += following + 1;
    return value;
}

uint32_t decodeUtf16(const void* text, int32_t& position, bool forward, bool swapped)
{
    if (forward) {
        const uint32_t unit = unit16At(text, position, swapped);
        ++position;
        if (isHighSurrogate(unit)) {
            // Reading one unit further stays inside the text: a high surrogate is not zero, so at
            // worst this is the terminator, which is no low surrogate and is left for the next
            // call.
            const uint32_t next = unit16At(text, position, swapped);
            if (isLowSurrogate(next)) {
                ++position;
                return joinSurrogates(unit, next);
            }
        }
        return unit;
    }
    // Backward, the position lies just past the wanted unit, so it is lowered before reading. This
    // relies on decodeCharacter having turned away position 0.
    --position;
    const uint32_t unit = unit16At(text, position, swapped);
    // The position test keeps a low surrogate at the very start from making the code read before
    // the text.
    if (isLowSurrogate(unit) && position > 0) {
        const uint32_t before = unit16At(text, position - 1, swapped);
        if (isHighSurrogate(before)) {
            --position;
            return joinSurrogates(before, unit);
        }
    }
    return unit;
}

// Walks `index` characters forward; the position of that character, or -1
// when the text ends first.
int32_t positionOfIndex(int encoding, const void* text, int32_t index)
{
    int32_t position = 0;
    for (int32_t i = 0; i < index; ++i) {
        // Only stepping over the terminator fails. In "ab", index 2 yields position 2, the
        // terminator, which lets an insertion append; index 3 yields -1.
        if (decodeCharacter(encoding, text, position, true) == 0)
            return -1;
    }
    return position;
}

struct CharacterSetState {
    std::mutex lock;
    KCharacterSet set;
};

// The state is constructed on first use, which C++ makes thread-safe, so it does not depend on the
// order in which static objects are initialised.
CharacterSetState& characterSetState()
{
    static CharacterSetState state;
    return state;
}

} // namespace

int resolveTextEncoding(int encoding)
{
    return encoding == kTextEncodingDefault ? defaultTextEncoding.load(std::memory_order_relaxed) : encoding;
}

// The editing and conversion functions test for the result 0 to recognise an unknown encoding
// before they multiply or divide by the size.
int textEncodingUnitSize(int encoding)
{
    switch (resolveTextEncoding(encoding)) {
    case kTextEncodingBytes:
    case kTextEncodingUtf8:
        return 1;
    case kTextEncodingWide:
    case kTextEncodingUtf16:
    case kTextEncodingUtf16Swapped:
        return 2;
    case kTextEncodingUtf32:
        return 4;
    default:
        return 0;
    }
}

uint32_t decodeCharacter(int encoding, const void* text, int32_t& position, bool forward)
{
    encoding = resolveTextEncoding(encoding);
    // Stepping back from the start would read before the text.
    if (position < 0 || (!forward && position == 0))
        return 0;
    switch (encoding) {
    case kTextEncodingBytes:
        if (forward)
            return byteAt(text, position++);
        return byteAt(text, --position);
    case kTextEncodingUtf8: {
        if (forward)
            return decodeUtf8Forward(text, position);
        // Steps back over continuation bytes to the lead, then decodes forward from there. The
        // forward movement goes into `ahead`, so `position` can end on the first byte. With C3 A9
        // and position 2, start falls to 0, the value is 0xE9 and the position becomes 0.
        int32_t start = position - 1;
        while (start > 0 && isContinuation(byteAt(text, start)))
            --start;
        int32_t ahead = start;
        const uint32_t value = decodeUtf8Forward(text, ahead);
        position = start;
        return value;
    }
    case kTextEncodingWide:
    case kTextEncodingUtf16:
        return decodeUtf16(text, position, forward, false);
    case kTextEncodingUtf16Swapped:
        return decodeUtf16(text, position, forward, true);
    case kTextEncodingUtf32:
        if (forward)
            return unit32At(text, position++);
        return unit32At(text, --position);
    default:
        return 0;
    }
}

// There is no bounds check: the caller must have room for four bytes at the position, the largest
// character in any of these encodings.
void encodeCharacter(void* buffer, int32_t& position, uint32_t codePoint, int encoding)
{
    encoding = resolveTextEncoding(encoding);
    switch (encoding) {
    case kTextEncodingBytes: {
        auto* bytes = static_cast<uint8_t*>(buffer);
        bytes[position++] = uint8_t(codePoint < 0x100 ? codePoint : kQuestionMark);
        return;
    }
    case kTextEncodingUtf8: {
        auto* bytes = static_cast<uint8_t*>(buffer);
        if (codePoint < 0x80) {
            bytes[position++] = uint8_t(codePoint);
        } else if (codePoint < 0x800) {
            // For U+00E9 the upper bits are 3 and the lower six are 0x29, giving C3 A9.
            bytes[position++] = uint8_t(0xC0 | (codePoint >> 6));
            bytes[position++] = uint8_t(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            // Surrogate values also fall into this range and are written as ordinary three-byte
            // forms, which the decoder reads back unchanged.
            bytes[position++] = uint8_t(0xE0 | (codePoint >> 12));
            bytes[position++] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[position++] = uint8_t(0x80 | (codePoint & 0x3F));
        } else if (codePoint <= kMaxCodePoint) {
            bytes[position++] = uint8_t(0xF0 | (codePoint >> 18));
            bytes[position++] = uint8_t(0x80 | ((codePoint >> 12) & 0x3F));
            bytes[position++] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[position++] = uint8_t(0x80 | (codePoint & 0x3F));
        } else {
            bytes[position++] = uint8_t(kQuestionMark);
        }
        return;
    }
    case kTextEncodingWide:
    case kTextEncodingUtf16:
    case kTextEncodingUtf16Swapped: {
        const bool swapped = encoding == kTextEncodingUtf16Swapped;
        if (codePoint < 0x10000) {
            putUnit16(buffer, position, codePoint, swapped);
        } else if (codePoint <= kMaxCodePoint) {
            // U+1F600 less 0x10000 is 0xF600, whose upper ten bits are 0x3D, so the first unit is
            // D83D. The second needs no subtraction, because 0x10000 has no bits in the low ten:
            // 0x200 gives DE00.
            putUnit16(buffer, position, 0xD800 + (((codePoint - 0x10000) >> 10) & 0x3FF), swapped);
            putUnit16(buffer, position, 0xDC00 + (codePoint & 0x3FF), swapped);
        } else {
            putUnit16(buffer, position, kQuestionMark, swapped);
        }
        return;
    }
    case kTextEncodingUtf32:
        std::memcpy(static_cast<char*>(buffer) + std::size_t(position) * 4, &codePoint, 4);
        ++position;
        return;
    default:
        return;
    }
}

int32_t countCharacters(const void* text, int encoding)
{
    if (!text)
        return 0;
    encoding = resolveTextEncoding(encoding);
    int32_t count = 0;
    switch (encoding) {
    case kTextEncodingBytes:
        return int32_t(std::strlen(static_cast<const char*>(text)));
    case kTextEncodingUtf8:
        for (int32_t i = 0; byteAt(text, i) != 0; ++i) {
            if (!isContinuation(byteAt(text, i)))
                ++count;
        }
        return count;
    case kTextEncodingWide:
    case kTextEncodingUtf16:
    case kTextEncodingUtf16Swapped: {
        const bool swapped = encoding == kTextEncodingUtf16Swapped;
        for (int32_t i = 0;; ++i) {
            const uint32_t unit = unit16At(text, i, swapped);
            if (unit == 0)
                return count;
            // A pair is counted at its low half, so the letter a followed by U+1F600 is three
            // units but two characters.
            if (!isHighSurrogate(unit))
                ++count;
        }
    }
    case kTextEncodingUtf32:
        // Every unit is one character here, so the count also serves as the read position.
        while (unit32At(text, count) != 0)
            ++count;
        return count;
    default:
        return 0;
    }
}

int32_t textLengthInUnits(const void* text, int encoding)
{
    if (!text)
        return 0;
    int32_t length = 0;
    switch (textEncodingUnitSize(encoding)) {
    case 1:
        return int32_t(std::strlen(static_cast<const char*>(text)));
    case 2:
        // Byte order does not matter when looking for zero, so swapped text is measured without
        // swapping.
        while (unit16At(text, length, false) != 0)
            ++length;
        return length;
    case 4:
        while (unit32At(text, length) != 0)
            ++length;
        return length;
    default:
        return 0;
    }
}

void insertCharacter(int encoding, void* text, int32_t index, uint32_t codePoint)
{
    // Resolved once, so that the lookup, the length and the encoding below agree even if the
    // default changes during the call.
    encoding = resolveTextEncoding(encoding);
    const int unitSize = textEncodingUnitSize(encoding);
    if (!text || unitSize == 0 || index < 0)
        return;
    const int32_t at = positionOfIndex(encoding, text, index);
    if (at < 0)
        return;
    // The terminator is included, so the move below carries it along with the tail.
    const int32_t sizeBytes = (textLengthInUnits(text, encoding) + 1) * unitSize;

    alignas(4) char scratch[8];
    int32_t units = 0;
    encodeCharacter(scratch, units, codePoint, encoding);
    const int32_t newBytes = units * unitSize;
    // Tested before anything is written, so a refused insertion leaves the text untouched. A text
    // of 251 bytes with its terminator can still take a three-byte character; one of 252 cannot.
    if (sizeBytes + newBytes > kEditLimitBytes)
        return;

    char* bytes = static_cast<char*>(text);
    const int32_t atBytes = at * unitSize;
    // The tail must move before the gap is filled, and the ranges can overlap, hence memmove.
    // Inserting b at index 1 of "ac" moves two bytes, the c and the terminator, up by one.
    std::memmove(bytes + atBytes + newBytes, bytes + atBytes, std::size_t(sizeBytes - atBytes));
    std::memcpy(bytes + atBytes, scratch, std::size_t(newBytes));
}

void deleteCharacter(int encoding, void* text, int32_t index)
{
    encoding = resolveTextEncoding(encoding);
    const int unitSize = textEncodingUnitSize(encoding);
    if (!text || unitSize == 0 || index < 0)
        return;
    const int32_t at = positionOfIndex(encoding, text, index);
    if (at < 0)
        return;
    // Decoding from a copy of the position finds where the character ends, so a multi-byte
    // character or a surrogate pair is removed whole.
    int32_t next = at;
    if (decodeCharacter(encoding, text, next, true) == 0)
        return; // at the terminator (or a sequence cut short by it)
    const int32_t sizeBytes = (textLengthInUnits(text, encoding) + 1) * unitSize;
    char* bytes = static_cast<char*>(text);
    // In UTF-8 text of the bytes 61 C3 A9 62 00, deleting index 1 has at = 1 and next = 3, so the
    // last two bytes move down to offset 1. The text only shrinks, so no limit is tested.
    std::memmove(bytes + at * unitSize, bytes + next * unitSize, std::size_t(sizeBytes - next * unitSize));
}

KConvertedText::KConvertedText(KConvertedText&& other) noexcept
{
    *this = std::move(other);
}

KConvertedText& KConvertedText::operator=(KConvertedText&& other) noexcept
{
    if (this == &other)
        return *this;
    m_length = other.m_length;
    m_encoding = other.m_encoding;
    m_heap = std::move(other.m_heap);
    // A short result points into its own object, so the bytes are copied and the pointer is aimed
    // at this object's array; copying the pointer alone would leave it inside the source. A heap
    // or borrowed pointer stays valid as it is, since the block does not move.
    if (other.m_text == other.m_inline) {
        std::memcpy(m_inline, other.m_inline, sizeof m_inline);
        m_text = m_inline;
    } else {
        m_text = other.m_text;
    }
    // The source is left with a null text, so it no longer refers to storage it has given up.
    other.m_text = nullptr;
    other.m_length = 0;
    return *this;
}

KConvertedText convertUtf8ToEncoding(const char* text, int encoding)
{
    return convertUtf8PrefixToEncoding(text, kConversionAllCharacters, encoding);
}

KConvertedText convertUtf8PrefixToEncoding(const char* text, int32_t count, int encoding)
{
    KConvertedText result;
    encoding = resolveTextEncoding(encoding);
    result.m_encoding = encoding;
    if (!text)
        return result;
    // The only path that borrows the caller's text. It is taken after -1 is resolved, so a default
    // of UTF-8 gets here too.
    if (encoding == kTextEncodingUtf8 && count == kConversionAllCharacters) {
        result.m_text = text;
        result.m_length = int32_t(std::strlen(text));
        return result;
    }
    int unitSize = textEncodingUnitSize(encoding);
    if (unitSize == 0) {
        // An unknown encoding converts to an empty text.
        unitSize = 1;
        count = 0;
    }
    // A negative count passes through; it is treated as zero in the size below and the loop then
    // does not run.
    count = std::min(count, kConversionAllCharacters);

    // Each input byte yields at most one code point, and one input byte never
    // grows into more than one unit (a surrogate pair comes from four bytes);
    // a character takes at most 4 bytes in any encoding.
    const std::size_t inputBytes = std::strlen(text);
    const std::size_t bodyBytes =
        std::min(inputBytes * std::size_t(unitSize), std::size_t(std::max(count, 0)) * 4);
    // "abc" to UTF-32 without a count limit needs 12 bytes plus 4 for the terminator. Exactly 256
    // bytes still fit inline.
    const std::size_t needed = std::min(kConversionLimitBytes, bodyBytes + std::size_t(unitSize));
    char* out = result.m_inline;
    if (needed > KConvertedText::kInlineBytes) {
        result.m_heap = std::make_unique<char[]>(needed);
        out = result.m_heap.get();
    }
    // At the upper limit UTF-16 gets 32768 units, of which 32767 can hold text.
    const int32_t limitUnits = int32_t(needed / std::size_t(unitSize));

    int32_t readPosition = 0;
    int32_t units = 0;
    alignas(4) char scratch[8];
    for (int32_t i = 0; i < count; ++i) {
        // The input is named as UTF-8 outright, independent of the default encoding.
        const uint32_t codePoint = decodeCharacter(kTextEncodingUtf8, text, readPosition, true);
        if (codePoint == 0)
            break;
        int32_t written = 0;
        encodeCharacter(scratch, written, codePoint, encoding);
        // Keep room for the terminator; a character that does not fit whole
        // ends the conversion.
        if (units + written + 1 > limitUnits)
            break;
        std::memcpy(out + std::size_t(units) * unitSize, scratch, std::size_t(written) * unitSize);
        units += written;
    }
    // Clears one full unit, for which the loop kept room. An empty conversion therefore has a
    // non-null, terminated text, unlike a null input.
    std::memset(out + std::size_t(units) * unitSize, 0, std::size_t(unitSize));
    result.m_text = out;
    result.m_length = units;
    return result;
}

bool buildCharacterSet(int32_t count, const char* const* texts)
{
    KCharacterSet set;
    set.codePoints.reserve(kCharacterSetMax);
    // Remembers every code point already listed.
    auto seen = std::make_unique<std::bitset<kMaxCodePoint + 1>>();
    // Tests neither for space nor for duplicates; the loop over the texts does both before calling
    // it.
    auto add = [&](uint32_t codePoint) {
        set.codePoints.push_back(codePoint);
        seen->set(codePoint);
    };
    // These 97 entries go in first, so the given texts can never crowd them out; 3999 places
    // remain.
    add(0xFFFD);
    for (uint32_t c = 32; c <= 127; ++c)
        add(c);

    bool complete = true;
    for (int32_t t = 0; texts && t < count; ++t) {
        const char* text = texts[t];
        if (!text)
            continue;
        int32_t position = 0;
        for (;;) {
            const uint32_t codePoint = decodeCharacter(kTextEncodingUtf8, text, position, true);
            if (codePoint == 0)
                break;
            // The range test must come before the bit lookup: a four-byte form can decode to as
            // much as 0x1FFFFF, for which the bitset's test would throw. U+FFFD is already listed.
            if (codePoint < 32 || codePoint > kMaxCodePoint || codePoint == 0xFEFF || codePoint == 0xFFFD)
                continue;
            // Duplicates are dropped before the size test, so repeating a listed character in a
            // full set does not make the result false.
            if (seen->test(codePoint))
                continue;
            if (set.codePoints.size() < kCharacterSetMax)
                add(codePoint);
            else
                complete = false;
        }
    }

    // The page count needs this order: code points of one page become neighbours, so each change
    // of page is a new page.
    std::sort(set.codePoints.begin(), set.codePoints.end());
    // No page can equal this start value, as the highest is 543. With no texts given, the pages
    // are 0 and 31, so the count is 2.
    uint32_t lastPage = UINT32_MAX;
    for (uint32_t codePoint : set.codePoints) {
        if (codePoint / 2048 != lastPage) {
            lastPage = codePoint / 2048;
            ++set.pageCount;
        }
    }
    {
        // The set is built locally and the lock is held only for the move, so a reader gets either
        // the previous set or the complete new one.
        CharacterSetState& state = characterSetState();
        std::lock_guard<std::mutex> guard(state.lock);
        state.set = std::move(set);
    }
    defaultTextEncoding.store(kTextEncodingUtf8, std::memory_order_relaxed);
    return complete;
}

KCharacterSet getCharacterSet()
{
    CharacterSetState& state = characterSetState();
    std::lock_guard<std::mutex> guard(state.lock);
    // The copy is made while the lock is held, so the caller's set is unaffected by a later
    // rebuild.
    return state.set;
}
