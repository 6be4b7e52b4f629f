#pragma once

// Reads a text as a stream of space-separated tokens, line by line, with
// braces split off as tokens of their own: "abc{def}" yields "abc", "{",
// "def" and "}". After the last token of every line (and for an empty line)
// nextToken returns true once with no token: the end-of-line mark.
// Not thread-safe.

#include <cstdint>
#include <memory>

#include "Framework/TextLineReader.h"
#include "Framework/TextTokenizer.h"

class TextTokenStream {
public:
    // Keeps its own copy of `text` (null allowed: an empty stream).
    explicit TextTokenStream(const char* text = nullptr);
    ~TextTokenStream();
    TextTokenStream(const TextTokenStream&) = delete;
    TextTokenStream& operator=(const TextTokenStream&) = delete;

    // Moves to the next token. False at the end of the text; true with a null
    // token() at the end of each line.
    bool nextToken();

    // The current token, valid until the next call; null before the first
    // call and at an end-of-line mark.
    const char* token() const { return m_token; }

    // Lines read so far (the line of the current token).
    int32_t lineNumber() const { return m_reader ? m_reader->lineNumber() : 0; }

private:
    std::unique_ptr<TextLineReader> m_reader;
    std::unique_ptr<TextTokenizer> m_tokenizer;
    const char* m_token = nullptr;
    // Where a brace was cut off inside the tokenizer's buffer (null: none
    // pending), and the character that the cut replaced.
    char* m_splitPoint = nullptr;
    char m_savedCharacter = 0;
    bool m_needsLine = true;
};
