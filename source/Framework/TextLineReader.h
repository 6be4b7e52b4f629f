#pragma once

// Reads a text line by line from a private copy.
//
// CR LF, CR alone and LF alone each end one line; an empty line between two
// line ends is returned as an empty line. A line longer than kMaxLineLength
// characters is cut to its first kMaxLineLength; the rest of it is skipped.
// Not thread-safe; one reader per thread.

#include <cstdint>
#include <memory>

class TextLineReader {
public:
    static constexpr int32_t kMaxLineLength = 16384;

    TextLineReader() = default;
    ~TextLineReader() = default;
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    // Replaces the copy with a copy of `text` (null allowed: no text) and
    // rewinds to the first line; the line counter starts again at 0.
    void setText(const char* text);

    // Reads the next line into line(). False at the end of the text (the line
    // is then empty); a last line without a line end is still returned.
    bool readLine();

    // The line last read, without its line end; valid until the next
    // readLine or setText.
    const char* line() const { return m_line; }
    char* line() { return m_line; }
    int32_t lineLength() const { return m_lineLength; }

    // Lines read since setText (1 after the first line).
    int32_t lineNumber() const { return m_lineCount; }

private:
    std::unique_ptr<char[]> m_text;
    int32_t m_position = 0;
    char m_previous = 0;
    int32_t m_lineCount = 0;
    int32_t m_lineLength = 0;
    char m_line[kMaxLineLength + 1] = {};
};
