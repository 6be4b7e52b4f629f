/*
 * Scans a borrowed text from m_position and copies each token into m_token, where the number
 * readers parse it. They all go through nextToken, so they use up tokens and overwrite the last
 * one. setText rewinds but keeps the separator.
 */
#include "Framework/TextTokenizer.h"

#include <cstring>

#include "Framework/ParseDecimal.h"

namespace {

// Characters compare as signed: bytes 0x80-0xFF count as below 32.
inline bool isSeparator(char c, char separator)
{
    return static_cast<signed char>(c) < 32 || c == separator;
}

constexpr float kColorScale = 0.003921569f; // 1 / 255

} // namespace

TextTokenizer::TextTokenizer(const char* text, char separator)
    : m_separator(separator), m_text(text)
{
}

TextTokenizer::~TextTokenizer()
{
    m_text = nullptr;
}

void TextTokenizer::setText(const char* text)
{
    m_text = text;
    m_position = 0;
}

bool TextTokenizer::nextToken()
{
    if (!m_text || m_text[m_position] == 0)
        return false;
    // The terminator (0) is below 32, so it stops every scan here too.
    while (m_text[m_position] != 0 && isSeparator(m_text[m_position], m_separator))
        ++m_position;
    if (m_text[m_position] == 0)
        return false;
    int32_t length = 0;
    while (m_text[m_position] != 0 && !isSeparator(m_text[m_position], m_separator)) {
        // Characters past the limit are still stepped over, so the rest of a long token is not
        // read as another one.
        if (length < kMaxTokenLength)
            m_token[length++] = m_text[m_position];
        ++m_position;
    }
    m_token[length] = 0;
    // The terminator is not stepped over: the next call must find it there to return false.
    if (m_text[m_position] != 0)
        ++m_position; // the separator that ended the token
    return true;
}

int32_t TextTokenizer::nextInt(int32_t defaultValue)
{
    return nextToken() ? parseDecimalInt(m_token) : defaultValue;
}

void TextTokenizer::readRangePair(float scale, float out[4])
{
    if (!nextToken())
        return;
    out[0] = parseDecimalFloat(m_token) * scale;
    if (!nextToken()) {
        out[1] = out[2] = out[3] = out[0];
        return;
    }
    if (std::strcmp(m_token, ":") == 0) {
        out[1] = out[0];
    } else {
        out[1] = parseDecimalFloat(m_token) * scale;
        // The token that fails this test is used up: "1 2 3" at scale 1 gives 1, 2, 1, 2, and the
        // 3 is gone for later reads.
        if (!nextToken() || std::strcmp(m_token, ":") != 0) {
            out[2] = out[0];
            out[3] = out[1];
            return;
        }
    }
    if (!nextToken()) {
        out[2] = out[0];
        out[3] = out[1];
        return;
    }
    out[2] = parseDecimalFloat(m_token) * scale;
    // At scale 1, "5 : 7" ends as 5, 5, 7, 7 and "1 2 : 3" as 1, 2, 3, 3.
    out[3] = nextToken() ? parseDecimalFloat(m_token) * scale : out[2];
}

void TextTokenizer::readColorRange(float out[2])
{
    if (!nextToken())
        return;
    // A lone "255" gives about 1 in both places.
    out[0] = parseDecimalFloat(m_token) * kColorScale;
    out[1] = nextToken() ? parseDecimalFloat(m_token) * kColorScale : out[0];
}
