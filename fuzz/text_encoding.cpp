// Fuzzes the text encodings: stepping forward and backward through arbitrary
// bytes in every encoding, in-place edits, and conversions from UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Text/KTextEncoding.h"

namespace {

// Decodes the whole text both ways; positions must stay inside it, apart from
// a UTF-8 sequence cut short by the terminator, which moves the position by
// the length its lead announced (at most four bytes from inside the text).
void walk(int encoding, const void* text)
{
    const int32_t length = textLengthInUnits(text, encoding);
    int32_t position = 0;
    for (int32_t steps = 0;; ++steps) {
        const uint32_t codePoint = decodeCharacter(encoding, text, position, true);
        if (position < 0 || position > length + 4 || steps > length + 1)
            __builtin_trap();
        if (codePoint == 0)
            break;
    }
    position = length;
    while (position > 0) {
        const int32_t before = position;
        decodeCharacter(encoding, text, position, false);
        if (position < 0 || position >= before)
            __builtin_trap();
    }
    (void)countCharacters(text, encoding);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int encoding = data[0] % 6;
    const int32_t index = data[1] % 64;
    data += 2;
    size -= 2;

    // The bytes as a text of every encoding: four zero bytes end any of them.
    std::vector<uint8_t> text(data, data + size);
    text.resize((size + 3) / 4 * 4 + 4, 0);
    for (int e = 0; e <= 5; ++e)
        walk(e, text.data());

    // In-place edits inside a 256-byte buffer.
    alignas(4) uint8_t edit[256] = {};
    std::memcpy(edit, data, size < 248 ? size : 248);
    insertCharacter(encoding, edit, index, 0x1F600);
    insertCharacter(encoding, edit, index / 2, size ? data[size - 1] : 'x');
    deleteCharacter(encoding, edit, index / 3);
    if (encoding <= 1 && textLengthInUnits(edit, encoding) > 253)
        __builtin_trap();
    walk(encoding, edit);

    // UTF-8 into every encoding; UTF-32 keeps every code point as decoded.
    const char* utf8 = reinterpret_cast<const char*>(text.data());
    for (int e = 0; e <= 5; ++e) {
        KConvertedText converted = convertUtf8PrefixToEncoding(utf8, index * 3 - 10, e);
        walk(e, converted.data());
    }
    KConvertedText wide = convertUtf8ToEncoding(utf8, kTextEncodingUtf32);
    int32_t from = 0;
    int32_t to = 0;
    for (;;) {
        const uint32_t expected = decodeCharacter(kTextEncodingUtf8, utf8, from, true);
        const uint32_t got = decodeCharacter(kTextEncodingUtf32, wide.data(), to, true);
        if (got == 0)
            break; // the end, or the conversion's limit
        if (got != expected)
            __builtin_trap();
    }
    return 0;
}
