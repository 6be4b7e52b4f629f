/*
 * Turns JSON text into a tree of JsonValue nodes and answers typed look-ups on that tree.
 * parseJson clears the result and hands the text to a Parser, a recursive descent reader:
 * parseValue picks a routine by the next byte, and arrays and objects call it again for their
 * children. The routines share one cursor, m_pos, and move it past what they accept. The first
 * failure is recorded and handed up through the callers as false, which ends the parse. The
 * getters all go through get and return the caller's fallback when a member is missing or has an
 * unsuitable type.
 */
#include "Platform/Spine/SpineJson.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::spine {

const JsonValue* JsonValue::get(std::string_view name) const
{
    if (type != Type::Object)
        return nullptr;
    // The parser keeps repeated names, and this scan in file order lets the first one win: for
    // {"a":1,"a":2} the result is 1.
    for (const auto& member : members)
        if (member.first == name)
            return &member.second;
    return nullptr;
}

float JsonValue::getFloat(std::string_view name, float fallback) const
{
    const JsonValue* v = get(name);
    // There is no conversion from text: a member holding the string "1.5" yields the fallback, not
    // 1.5.
    if (v == nullptr || v->type != Type::Number)
        return fallback;
    return static_cast<float>(v->number);
}

int JsonValue::getInt(std::string_view name, int fallback) const
{
    const JsonValue* v = get(name);
    // Casting a double outside the range of int is undefined behaviour, so such values take the
    // fallback before the cast is reached. Fractions inside the range are cut toward zero: 2.9
    // gives 2 and -2.9 gives -2.
    if (v == nullptr || v->type != Type::Number || !std::isfinite(v->number) || v->number > 2147483647.0 ||
        v->number < -2147483648.0)
        return fallback;
    return static_cast<int>(v->number);
}

bool JsonValue::getBool(std::string_view name, bool fallback) const
{
    const JsonValue* v = get(name);
    if (v == nullptr)
        return fallback;
    if (v->type == Type::Bool)
        return v->boolean;
    // Flags written as numbers are accepted too: 0 is false, anything else true.
    if (v->type == Type::Number)
        return v->number != 0;
    return fallback;
}

std::string JsonValue::getString(std::string_view name, std::string_view fallback) const
{
    const JsonValue* v = get(name);
    if (v == nullptr || v->type != Type::String)
        return std::string(fallback);
    return v->text;
}

namespace {

// Serves a single parseDocument call, since the cursor and the failure flag are not reset. No
// routine moves m_pos beyond m_size, so the unsigned differences m_size - m_pos used in the length
// checks cannot wrap around.
class Parser {
public:
    Parser(const char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool parseDocument(JsonValue& out, std::string& error)
    {
        skipSpace();
        // After the value only white space may follow. The comma operator skips that space first,
        // and fail returns false, so its negation makes leftover text such as the 2 in "1 2" take
        // the error branch.
        if (!parseValue(out, 0) || (skipSpace(), m_pos != m_size && !m_failed && !fail("text after the value"))) {
            error = m_error + " at byte " + std::to_string(m_pos);
            return false;
        }
        if (m_failed) {
            error = m_error + " at byte " + std::to_string(m_pos);
            return false;
        }
        return true;
    }

private:
    bool fail(const char* reason)
    {
        // Only the first reason is kept. Returning false lets callers write "return fail(...)" and
        // stop in one step.
        if (!m_failed) {
            m_failed = true;
            m_error = reason;
        }
        return false;
    }

    bool atEnd() const { return m_pos >= m_size; }
    // Gives a zero byte at the end instead of reading past the text. A zero byte can also occur in
    // the text itself, so atEnd is what tells the two apart.
    char peek() const { return m_pos < m_size ? m_data[m_pos] : '\0'; }

    void skipSpace()
    {
        while (m_pos < m_size) {
            char c = m_data[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++m_pos;
            else
                break;
        }
    }

    bool expectWord(const char* word)
    {
        std::size_t n = std::strlen(word);
        // The length is compared first so that memcmp stays inside the text. Letters after the
        // word are not looked at here: in [truex] the word is accepted and the array then rejects
        // the x.
        if (m_size - m_pos < n || std::memcmp(m_data + m_pos, word, n) != 0)
            return fail("unknown word");
        m_pos += n;
        return true;
    }

    // The outermost value has depth 0 and containers pass depth + 1 to their children, so the
    // check below bounds the recursion.
    bool parseValue(JsonValue& out, int depth)
    {
        if (depth > kSpineJsonMaxDepth)
            return fail("nesting too deep");
        if (atEnd())
            return fail("unexpected end of text");
        switch (peek()) {
        case '{': return parseObject(out, depth);
        case '[': return parseArray(out, depth);
        case '"': out.type = JsonValue::Type::String; return parseString(out.text);
        case 't': out.type = JsonValue::Type::Bool; out.boolean = true; return expectWord("true");
        case 'f': out.type = JsonValue::Type::Bool; out.boolean = false; return expectWord("false");
        case 'n': out.type = JsonValue::Type::Null; return expectWord("null");
        // Anything that starts no other kind of value ends up here, stray punctuation included;
        // parseNumber rejects it when it finds no number character.
        default: return parseNumber(out);
        }
    }

    bool parseObject(JsonValue& out, int depth)
    {
        out.type = JsonValue::Type::Object;
        ++m_pos; // '{'
        skipSpace();
        if (peek() == '}' && !atEnd()) {
            ++m_pos;
            return true;
        }
        // Each round reads one name, colon and value. After a comma the loop insists on another
        // name, so a trailing comma as in {"a":1,} is an error.
        for (;;) {
            skipSpace();
            if (peek() != '"' || atEnd())
                return fail("expected a member name");
            std::string name;
            if (!parseString(name))
                return false;
            skipSpace();
            if (peek() != ':' || atEnd())
                return fail("expected ':'");
            ++m_pos;
            skipSpace();
            // The member is stored first and its value is parsed in place, which avoids copying
            // subtrees. The reference stays valid because nested calls grow the child's own
            // vectors, not this one.
            out.members.push_back(JsonMember{std::move(name), JsonValue{}});
            if (!parseValue(out.members.back().second, depth + 1))
                return false;
            skipSpace();
            if (atEnd())
                return fail("unexpected end of text");
            char c = m_data[m_pos++];
            if (c == '}')
                return true;
            if (c != ',')
                return fail("expected ',' or '}'");
        }
    }

    bool parseArray(JsonValue& out, int depth)
    {
        out.type = JsonValue::Type::Array;
        ++m_pos; // '['
        skipSpace();
        if (peek() == ']' && !atEnd()) {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            // As with object members, the element is parsed in place. After a trailing comma as in
            // [1,] parseValue meets the ']' and fails.
            out.items.emplace_back();
            if (!parseValue(out.items.back(), depth + 1))
                return false;
            skipSpace();
            if (atEnd())
                return fail("unexpected end of text");
            char c = m_data[m_pos++];
            if (c == ']')
                return true;
            if (c != ',')
                return fail("expected ',' or ']'");
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(unsigned& value)
    {
        // Checked once for all four digits, so the loop can read without testing for the end.
        if (m_size - m_pos < 4)
            return fail("short \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hexDigit(m_data[m_pos++]);
            if (d < 0)
                return fail("bad \\u escape");
            value = value * 16 + static_cast<unsigned>(d);
        }
        return true;
    }

    static void appendUtf8(std::string& out, unsigned cp)
    {
        // The lead byte carries the top bits and each further byte six more. U+20AC takes the
        // three-byte branch and becomes E2 82 AC.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool parseString(std::string& out)
    {
        ++m_pos; // '"'
        for (;;) {
            if (atEnd())
                return fail("unterminated string");
            char c = m_data[m_pos++];
            if (c == '"')
                return true;
            // Bytes other than quote and backslash are copied unchanged, so UTF-8 in the file
            // passes through as it is.
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return fail("unterminated string");
            char e = m_data[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!readHex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && m_size - m_pos >= 6 && m_data[m_pos] == '\\' &&
                    m_data[m_pos + 1] == 'u') {
                    std::size_t keep = m_pos;
                    m_pos += 2;
                    unsigned low = 0;
                    if (!readHex4(low))
                        return false;
                    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the
                    // second escape is no low half, the cursor returns to its backslash so that it
                    // is read again as a character of its own.
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_pos = keep;
                }
                // A half left without its partner has no valid UTF-8 form, so the replacement
                // character U+FFFD stands in for it.
                if (cp >= 0xD800 && cp < 0xE000)
                    cp = 0xFFFD;
                appendUtf8(out, cp);
                break;
            }
            default: return fail("bad escape");
            }
        }
    }

    bool parseNumber(JsonValue& out)
    {
        // The number is copied out, so the conversion never reads past the
        // given text.
        char buffer[64];
        std::size_t n = 0;
        while (m_pos < m_size) {
            char c = m_data[m_pos];
            bool part = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
            if (!part)
                break;
            // One place is kept for the closing zero, which limits a number to 63 characters.
            if (n + 1 >= sizeof buffer)
                return fail("number too long");
            buffer[n++] = c;
            ++m_pos;
        }
        if (n == 0)
            return fail("unexpected character");
        buffer[n] = '\0';
        char* end = nullptr;
        double value = std::strtod(buffer, &end);
        // The loop above collects number characters in any order, and strtod decides whether they
        // form a number. For "1-2" it stops after the 1, so end falls short and the text is
        // refused.
        if (end != buffer + n)
            return fail("bad number");
        // A value too large for a double, such as 1e999, comes back from strtod as infinity.
        if (!std::isfinite(value))
            return fail("number out of range");
        out.type = JsonValue::Type::Number;
        out.number = value;
        return true;
    }

    const char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_failed = false;
    std::string m_error;
};

} // namespace

bool parseJson(const char* data, std::size_t size, JsonValue& out, std::string& error)
{
    // Clears what an earlier parse left, since the parser appends to the vectors and strings it
    // finds. After a failure, out may hold the part read so far.
    out = JsonValue{};
    // A null pointer with size 0 passes on as an empty text and fails in the parser with
    // "unexpected end of text".
    if (data == nullptr && size != 0) {
        error = "no text";
        return false;
    }
    Parser parser(data, size);
    return parser.parseDocument(out, error);
}

} // namespace platform::spine
