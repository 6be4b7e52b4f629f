#pragma once

// Text encodings: stepping through a text one code point at a time, writing
// code points, counting characters, editing short texts in place and
// converting UTF-8 text into another encoding.
//
// Encodings are named by number (kTextEncoding*). Inside the system all text
// is UTF-8; the others exist for callers that name them. Wherever an encoding
// is an argument, -1 means `defaultTextEncoding`.
//
// A position is a signed count of units from the start of the text: bytes for
// encodings 0 and 1, 16-bit units for 2 to 4, 32-bit units for 5. A character
// index counts code points. The code point 0 is the end of the text; every
// text ends with one zero unit of its encoding's width.
//
// Texts are read unit by unit without any alignment requirement.
//
// Threads: every function may run on any thread. Conversions return their
// result in a buffer of the call's own (KConvertedText), so two conversions
// never share storage. The character set is built once at start-up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int kTextEncodingDefault = -1;
constexpr int kTextEncodingBytes = 0;        // each byte is the code point 0-255
constexpr int kTextEncodingUtf8 = 1;
constexpr int kTextEncodingWide = 2;         // the platform's wide text: UTF-16, machine order
constexpr int kTextEncodingUtf16 = 3;        // UTF-16, machine order
constexpr int kTextEncodingUtf16Swapped = 4; // UTF-16, each unit byte-swapped
constexpr int kTextEncodingUtf32 = 5;        // machine order

// The encoding that -1 stands for: 0 when the program starts, 1 (UTF-8) once
// `buildCharacterSet` has run. Every text operation reads it when called.
extern std::atomic<int> defaultTextEncoding;

// -1 becomes `defaultTextEncoding`; any other value is returned as it is.
int resolveTextEncoding(int encoding);

// Width in bytes of one unit of an encoding (1, 2 or 4); 0 for a number that
// names no encoding.
int textEncodingUnitSize(int encoding);

// Reads the character at `position` (forward) or the one before it
// (backward) and moves `position` past it (forward) or onto its first unit
// (backward). Returns 0 at the terminator; forward, the position then moves
// past the terminator. Malformed UTF-8 is read, never rejected: a stray
// continuation or invalid lead byte is its own value, overlong forms and
// surrogates decode as they stand, and a sequence cut short by the
// terminator reads as 0 with the position just past that zero byte. Lone
// UTF-16 surrogates are returned as they are. Stepping backward from
// position 0 (or less) returns 0 and leaves the position. An unknown
// encoding returns 0 and leaves the position.
uint32_t decodeCharacter(int encoding, const void* text, int32_t& position, bool forward = true);

// Writes `codePoint` at `position` (in units of the encoding) and advances the
// position by the units written: at most 4 bytes (UTF-8), 2 units (UTF-16) or
// 1 unit. Writes no terminator. A code point the encoding cannot hold is
// written as "?". An unknown encoding writes nothing.
void encodeCharacter(void* buffer, int32_t& position, uint32_t codePoint, int encoding);

// Number of characters before the terminator: bytes that are not UTF-8
// continuation bytes, 16-bit units that are not high surrogates. A null text
// counts 0.
int32_t countCharacters(const void* text, int encoding);

// Number of units before the terminator. A null text counts 0.
int32_t textLengthInUnits(const void* text, int encoding);

// Edits a text in place inside its 256-byte buffer. Inserting puts the code
// point before the character at `index` (an index equal to the character
// count appends); it changes nothing when the index is negative or beyond the
// text, or when the edited text with its terminator would need more than 254
// bytes. Deleting removes the character at `index`; a negative index or one
// at or beyond the character count changes nothing.
void insertCharacter(int encoding, void* text, int32_t index, uint32_t codePoint);
void deleteCharacter(int encoding, void* text, int32_t index);

// The result of a conversion from UTF-8. It owns its converted units (ended
// by one zero unit of the encoding's width), except when nothing had to be
// converted: then it points at the caller's own text, which must outlive it.
// Move-only; moving keeps data() valid only through the object moved to.
class KConvertedText {
public:
    KConvertedText() = default;
    KConvertedText(KConvertedText&& other) noexcept;
    KConvertedText& operator=(KConvertedText&& other) noexcept;
    KConvertedText(const KConvertedText&) = delete;
    KConvertedText& operator=(const KConvertedText&) = delete;

    // The text in its encoding; null when the input was null.
    const char* data() const { return m_text; }
    // Units before the terminator.
    int32_t lengthInUnits() const { return m_length; }
    int encoding() const { return m_encoding; }

private:
    friend KConvertedText convertUtf8PrefixToEncoding(const char* text, int32_t count, int encoding);

    static constexpr std::size_t kInlineBytes = 256;

    const char* m_text = nullptr;
    int32_t m_length = 0;
    int m_encoding = kTextEncodingUtf8;
    // Short results live inline, so drawing a short text converts without
    // touching the heap.
    alignas(4) char m_inline[kInlineBytes] = {};
    std::unique_ptr<char[]> m_heap;
};

// Largest converted text in bytes, terminator included. A longer conversion
// ends after the last whole character that fits.
constexpr std::size_t kConversionLimitBytes = 65536;
// Most characters a conversion takes; also the count that means "all".
constexpr int32_t kConversionAllCharacters = 1000000;

// Converts UTF-8 text into `encoding`. A null text gives a null result.
// UTF-8 (1) gives the input itself, uncopied.
KConvertedText convertUtf8ToEncoding(const char* text, int encoding);

// The first `count` characters of `text` in `encoding` (0 or less: an empty
// text). Only UTF-8 with the count kConversionAllCharacters returns the input
// itself; otherwise it is copied, so a UTF-8 prefix is a truncated copy.
KConvertedText convertUtf8PrefixToEncoding(const char* text, int32_t count, int encoding);

// The characters the bitmap fonts must cover.
struct KCharacterSet {
    std::vector<uint32_t> codePoints; // ascending, at most kCharacterSetMax
    int32_t pageCount = 0;            // distinct values of code point / 2048
};

constexpr std::size_t kCharacterSetMax = 4096;

// Collects the characters of `count` UTF-8 texts (null entries are skipped)
// into the character set, after U+FFFD and the codes 32 to 127, and makes
// UTF-8 the default encoding. False when more distinct characters were given
// than fit; the default encoding is set all the same.
bool buildCharacterSet(int32_t count, const char* const* texts);

// A copy of the character set last built (empty before).
KCharacterSet getCharacterSet();
