/*
 * Feeds lines from the reader to the tokenizer and splits braces off the tokens. Tokens are not
 * copied: they point into the tokenizer's buffer, where a terminator written over one character
 * makes the cut. The next call restores that character and goes on from it before the tokenizer is
 * asked again.
 */
#include "Framework/TextTokenStream.h"

#include <cstring>

TextTokenStream::TextTokenStream(const char* text)
    : m_reader(std::make_unique<TextLineReader>()), m_tokenizer(std::make_unique<TextTokenizer>())
{
    m_reader->setText(text);
}

TextTokenStream::~TextTokenStream() = default;

bool TextTokenStream::nextToken()
{
    m_token = nullptr;
    char* token;
    if (m_splitPoint) {
        *m_splitPoint = m_savedCharacter;
        token = m_splitPoint;
        m_splitPoint = nullptr;
    } else {
        if (!m_reader || !m_tokenizer)
            return false;
        if (m_needsLine) {
            if (!m_reader->readLine())
                return false;
            m_tokenizer->setText(m_reader->line());
            m_tokenizer->setSeparator(' ');
            m_needsLine = false;
        }
        if (!m_tokenizer->nextToken()) {
            m_needsLine = true;
            return true; // the end-of-line mark
        }
        token = m_tokenizer->m_token;
    }

    m_token = token;
    if (*token == 0)
        return true;
    char* brace = std::strpbrk(token, "{}");
    if (!brace)
        return true;
    // A leading brace is a token alone; otherwise the text before the brace is.
    char* split = brace == token ? brace + 1 : brace;
    // A brace at the very end leaves nothing to cut, so no empty token follows. "{def}" gives "{",
    // then "def", then "}".
    if (*split != 0) {
        m_savedCharacter = *split;
        *split = 0;
        m_splitPoint = split;
    }
    return true;
}
