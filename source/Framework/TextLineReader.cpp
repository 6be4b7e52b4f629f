/*
 * Cuts a private copy of a text into lines, one character at a time. setText copies and rewinds,
 * and readLine then goes on from m_position. m_previous outlives each call, so a CR LF that falls
 * across two calls still ends one line.
 */
#include "Framework/TextLineReader.h"

#include <cstring>

void TextLineReader::setText(const char* text)
{
    m_text.reset();
    if (text) {
        const std::size_t length = std::strlen(text);
        m_text = std::make_unique<char[]>(length + 1);
        std::memcpy(m_text.get(), text, length + 1);
    }
    m_position = 0;
    m_previous = 0;
    m_lineCount = 0;
    m_lineLength = 0;
    m_line[0] = 0;
}

bool TextLineReader::readLine()
{
    m_lineLength = 0;
    m_line[0] = 0;
    if (!m_text || m_text[m_position] == 0)
        return false;
    for (;;) {
        const char c = m_text[m_position];
        if (c == 0)
            break;
        ++m_position;
        const char previous = m_previous;
        m_previous = c;
        if (c == '\n' && previous == '\r')
            continue; // the second half of CR LF
        if (c == '\r' || c == '\n') {
            m_line[m_lineLength] = 0;
            ++m_lineCount;
            return true;
        }
        if (m_lineLength < kMaxLineLength)
            m_line[m_lineLength++] = c;
    }
    m_line[m_lineLength] = 0;
    // With "a\r\n" the second call meets only the leftover LF, so it ends here without counting a
    // line.
    if (m_lineLength == 0)
        return false;
    ++m_lineCount;
    return true;
}
