#pragma once

// Splits one line of text into tokens.
//
// Tokens are separated by runs of the separator character (a space unless
// set) and of characters below 32, where characters compare as signed: bytes
// 0x80-0xFF separate tokens too. A token longer than kMaxTokenLength
// characters is cut to its first kMaxTokenLength; the rest of its run is
// skipped. The tokenizer does not own the text it reads; the text must
// outlive its use. Not thread-safe.

#include <cstdint>

class TextTokenStream;

class TextTokenizer {
public:
    static constexpr int32_t kMaxTokenLength = 1023;

    TextTokenizer() = default;
    explicit TextTokenizer(const char* text, char separator = ' ');
    ~TextTokenizer();
    TextTokenizer(const TextTokenizer&) = delete;
    TextTokenizer& operator=(const TextTokenizer&) = delete;

    // Points the tokenizer at a text (null allowed) and rewinds it.
    void setText(const char* text);
    void setSeparator(char separator) { m_separator = separator; }
    char separator() const { return m_separator; }

    // Reads the next token into token(). False when the text holds no further
    // token; token() then keeps the last token read.
    bool nextToken();
    const char* token() const { return m_token; }

    // The next token through parseDecimalInt, or `defaultValue` when no token
    // is left.
    int32_t nextInt(int32_t defaultValue);

    // Reads a range pair "a [b] [: c [d]]" (":" a token of its own), every
    // number times `scale`, into out[0..3]: out[0] = a, out[1] = b (else a),
    // out[2] = c (else out[0]), out[3] = d (else c, or out[1] when there is
    // no c). Leaves `out` untouched when no token is left.
    void readRangePair(float scale, float out[4]);

    // Reads "c1 [c2]" as colour channels 0-255 into out[0] = c1 / 255 and
    // out[1] = c2 / 255 (else out[0]). Leaves `out` untouched when no token
    // is left.
    void readColorRange(float out[2]);

private:
    friend class TextTokenStream;

    char m_separator = ' ';
    const char* m_text = nullptr;
    int32_t m_position = 0;
    char m_token[kMaxTokenLength + 1] = {};
};
