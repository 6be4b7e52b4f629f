/*
 * Turns scene files into one stream of binary records and reads that stream field by field. load()
 * tries the binary file first and otherwise converts the text file, so the read methods meet a
 * single format: a tag word, an alternative word, then the fields, padded to 4-byte units. The
 * schema table drives both the conversion and the header check. A noted problem is only reported,
 * while damage makes every later read fail until clear(); the first of each kind is kept. Callers
 * read a header, then the fields of the alternative it names, in order.
 */
#include "Scenes/ESceneLoader.h"

#include <cstdio>
#include <cstring>

#include "Engine/System/KDamagedFile.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"

namespace {

// In a signature i is an integer, f a float and s a text; a comma divides alternatives, and a
// colon marks a field that ends at a colon in the text form. Records store the index of their
// alternative, so reordering alternatives changes how existing binary files are read.
const ESceneSchemaRow kRows[kSceneSchemaRows] = {
    {'O', "s"},  {'p', "fiif"}, {'T', "iffiffii"}, {'P', "s"}, {'I', "s"}, {'m', "i"}, {'f', "f"},
    {'s', "i"},  {'d', "f"},    {'w', "f"},        {'h', "f"}, {'W', "f"}, {'H', "f"}, {'U', "f"},
    {'V', "f"},  {'q', "i"},    {'Q', "i"},        {'u', "f"}, {'v', "f"}, {'F', "s"}, {'X', "i"},
    {'Y', "i"},  {'Z', "i"},    {'R', "i"},        {'S', "i"}, {'A', "i"}, {'B', "i"}, {'r', "i"},
    {'g', "i"},  {'b', "i"},    {'E', "i"},        {'K', "if,f"}, {'t', "s"}, {'G', "iifffiifiiii"},
    {'C', "s:i:i,s"}, {'c', "s"}, {'L', "s"}, {'D', "iffifffiifffiiffi"},
};

// The signature text of one alternative, ':' marks included.
std::string_view rawAlternative(const ESceneSchemaRow* row, int32_t alternative)
{
    std::string_view signature(row->signature);
    for (int32_t i = 0; i < alternative; ++i) {
        size_t comma = signature.find(',');
        if (comma == std::string_view::npos)
            return {};
        signature.remove_prefix(comma + 1);
    }
    return signature.substr(0, signature.find(','));
}

void putWord(std::vector<uint8_t>& out, uint32_t word)
{
    out.push_back(static_cast<uint8_t>(word));
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word >> 16));
    out.push_back(static_cast<uint8_t>(word >> 24));
}

uint32_t getWord(const uint8_t* p)
{
    // Low byte first, as putWord() writes it, whatever the machine's own order. Widening to
    // unsigned before the shift keeps a top byte of 128 or more out of an int's sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to its first byte
    // and drops it whole: with limit 127, a two-byte character at bytes 126 and 127 gives a cut at
    // 126.
    size_t end = limit;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Keeps the first problem of a file.
void noteFirst(std::string* problem, const std::string& reason)
{
    if (problem != nullptr && problem->empty())
        *problem = reason;
}

// The start of a text for a log line: its first 40 bytes, "..." after a cut.
std::string quoteStart(std::string_view text)
{
    std::string start(cutUtf8(text, 40));
    return "'" + start + (start.size() < text.size() ? "...'" : "'");
}

void putString(std::vector<uint8_t>& out, std::string_view text, std::string* problem)
{
    if (text.size() > size_t(kSceneStringMaxLength)) {
        noteFirst(problem, "its text " + quoteStart(text) + " of " + std::to_string(text.size()) +
                               " bytes is longer than " + std::to_string(kSceneStringMaxLength) +
                               " bytes; it is cut to " + std::to_string(kSceneStringMaxLength));
        text = cutUtf8(text, kSceneStringMaxLength);
    }
    // The layout is a length byte, the text, a zero byte, then zeros up to a multiple of 4: "box"
    // takes 5 bytes and is padded to 8. The padding counts from the start of out, so a record has
    // to begin at a multiple of 4.
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// Reads the fields of a text-form line. Tokens end at the separator or at a
// control character (bytes below 32; bytes from 128 up belong to UTF-8 text
// and are kept); leading separators are skipped.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : m_text(text) {}

    bool nextToken(char separator, std::string_view& token)
    {
        // A run of separators counts as one, so the text form can't express an empty field.
        while (m_position < m_text.size() && isBreak(m_text[m_position], separator))
            ++m_position;
        if (m_position >= m_text.size())
            return false;
        size_t start = m_position;
        while (m_position < m_text.size() && !isBreak(m_text[m_position], separator))
            ++m_position;
        token = m_text.substr(start, m_position - start);
        // The separator that ended the token belongs to it, so that a ':'
        // field leaves the next field (read with its own separator) clean.
        if (m_position < m_text.size() && m_text[m_position] == separator)
            ++m_position;
        return true;
    }

private:
    // Without the cast, a signed char would make UTF-8 bytes negative and they would count as
    // control characters.
    static bool isBreak(char c, char separator) { return c == separator || static_cast<uint8_t>(c) < 32; }

    std::string_view m_text;
    size_t m_position = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsNumber(std::string_view token)
{
    if (token.empty())
        return false;
    if (isDigit(token[0]))
        return true;
    // Only the start is tested: "-3" and "3x" pass, while ".5", "+3" and a lone "-" make the
    // alternative fail.
    return token[0] == '-' && token.size() > 1 && isDigit(token[1]);
}

// Writes one alternative's fields; false at the first field that fails (its
// slot and the rest are then written as zeros).
bool writeAlternative(std::vector<uint8_t>& out, char tag, std::string_view signature, std::string_view fieldText,
                      std::string* problem)
{
    FieldReader reader(fieldText);
    bool failed = false;
    for (size_t i = 0; i < signature.size(); ++i) {
        char type = signature[i];
        if (type == ':')
            continue;
        // In "s:i:i" the first two fields end at a colon and the last at a space, so "my box:3:4"
        // gives the text "my box", then 3 and 4.
        char separator = (i + 1 < signature.size() && signature[i + 1] == ':') ? ':' : ' ';
        std::string_view token;
        if (!failed) {
            bool have = reader.nextToken(separator, token);
            if (type == 's') {
                if (tag == 'I')
                    token = fieldText;
                else if (!have)
                    failed = true;
            } else if (!have || !startsNumber(token)) {
                failed = true;
            }
        }
        if (failed) {
            // A failed field still fills a slot of its own type, so the record keeps a layout the
            // read methods can follow.
            if (type == 's')
                putString(out, {}, nullptr);
            else
                putWord(out, 0);
            continue;
        }
        if (type == 's') {
            putString(out, token, problem);
        } else {
            // The parsers take a C string, and a token is a view with no zero byte at its end.
            std::string number(token);
            if (type == 'i') {
                putWord(out, static_cast<uint32_t>(parseDecimalInt(number.c_str())));
            } else {
                float value = parseDecimalFloat(number.c_str());
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                putWord(out, bits);
            }
        }
    }
    return !failed;
}

} // namespace

const ESceneSchemaRow* sceneSchemaTable()
{
    return kRows;
}

const ESceneSchemaRow* findSceneSchemaRow(char tag)
{
    for (const ESceneSchemaRow& row : kRows)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

int32_t sceneSchemaAlternativeCount(const ESceneSchemaRow* row)
{
    if (row == nullptr)
        return 0;
    int32_t count = 1;
    for (const char* p = row->signature; *p != '\0'; ++p)
        if (*p == ',')
            ++count;
    return count;
}

std::string sceneSchemaAlternative(const ESceneSchemaRow* row, int32_t alternative)
{
    if (row == nullptr || alternative < 0 || alternative >= sceneSchemaAlternativeCount(row))
        return {};
    std::string types;
    // Colons matter only to the text form, so "s:i:i" becomes "sii".
    for (char c : rawAlternative(row, alternative))
        if (c != ':')
            types += c;
    return types;
}

void appendSceneRecord(std::vector<uint8_t>& out, char tag, std::string_view fieldText, std::string* problem)
{
    const ESceneSchemaRow* row = findSceneSchemaRow(tag);
    // A line with an unknown tag adds nothing and is not reported.
    if (row == nullptr)
        return;
    if (fieldText.size() > size_t(kSceneFieldTextMaxLength))
        fieldText = fieldText.substr(0, kSceneFieldTextMaxLength);
    const size_t start = out.size();
    const int32_t alternatives = sceneSchemaAlternativeCount(row);
    for (int32_t alternative = 0; alternative < alternatives; ++alternative) {
        // Alternatives are tried in order, and each try first drops what the last one wrote. For
        // tag K with "0.5", alternative 0 gets its integer but finds no second field; alternative
        // 1 then stores 0.5, 12 bytes with the header.
        out.resize(start);
        putWord(out, static_cast<uint8_t>(tag));
        putWord(out, static_cast<uint32_t>(alternative));
        if (writeAlternative(out, tag, rawAlternative(row, alternative), fieldText, problem))
            return;
    }
    // The last alternative failed: its zeroed fields stay.
}

std::vector<uint8_t> convertSceneText(std::string_view text, std::string* problem)
{
    std::vector<uint8_t> out;
    out.reserve(1024);
    size_t position = 0;
    while (position < text.size()) {
        // Blanks and line breaks before the tag.
        while (position < text.size() &&
               (text[position] == ' ' || text[position] == '\t' || text[position] == '\r' || text[position] == '\n'))
            ++position;
        if (position >= text.size())
            break;
        const char tag = text[position++];
        size_t end = position;
        // Stopping at either break character also handles CR LF: the LF is skipped as a blank
        // before the next tag.
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        size_t fieldStart = position;
        while (fieldStart < end && (text[fieldStart] == ' ' || text[fieldStart] == '\t'))
            ++fieldStart;
        // The last line counts only when a line break ends it: one that starts
        // as a record is the sign of a file cut short.
        if (end >= text.size()) {
            if (findSceneSchemaRow(tag) != nullptr)
                noteFirst(problem, "it is cut short: its last line " + quoteStart(text.substr(position - 1)) +
                                       " has no line break, so it is not read");
            break;
        }
        // A tag with nothing after it makes no record.
        if (fieldStart < end)
            appendSceneRecord(out, tag, text.substr(fieldStart, end - fieldStart), problem);
        position = end;
    }
    return out;
}

ESceneLoader::~ESceneLoader() = default;

void ESceneLoader::clear()
{
    releaseData();
    m_damaged = false;
    m_cutShort = false;
    m_damageReason = "";
    m_damageAt = 0;
    m_problem.clear();
    m_sourcePath.clear();
}

void ESceneLoader::releaseData()
{
    m_converted.clear();
    m_converted.shrink_to_fit();
    FileBuffer empty;
    // The swap leaves m_file empty and moves the old buffer into a local that ends with this
    // function.
    std::swap(m_file.data, empty.data);
    std::swap(m_file.size, empty.size);
    m_bytes = nullptr;
    m_size = 0;
    m_position = 0;
}

void ESceneLoader::setData(const void* data, int32_t size)
{
    // The old data is released before the new is copied, so data must not point into this loader.
    // It may be null when size is 0.
    clear();
    if (size < 0)
        size = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_converted.assign(bytes, bytes + size);
    m_bytes = m_converted.data();
    m_size = size;
}

bool ESceneLoader::load(const char* path)
{
    if (path == nullptr)
        return false;
    // A null path returns before this and leaves the loaded data alone; files that can't be read
    // leave the loader empty.
    clear();
    std::string binaryPath = std::string(path) + "b";
    // The binary name is the whole text name plus b, as in scene.txt and scene.txtb, and it wins
    // when both exist. Its problems are only noted, and load() still returns true.
    if (m_file.readFile(binaryPath.c_str())) {
        m_bytes = reinterpret_cast<const uint8_t*>(m_file.data);
        m_size = m_file.size;
        m_sourcePath = binaryPath;
        // Every record is a whole number of 32-bit words.
        if (m_size == 0)
            noteProblem("it is empty");
        else if (m_size % 4 != 0)
            noteProblem("it is cut short: its size, " + std::to_string(m_size) +
                        " bytes, is no whole number of 4-byte words");
        return true;
    }
    if (!m_file.readFile(path))
        return false;
    m_bytes = reinterpret_cast<const uint8_t*>(m_file.data);
    m_size = m_file.size;
    m_sourcePath = path;
    return convertText();
}

bool ESceneLoader::convertText()
{
    const std::string_view text(reinterpret_cast<const char*>(m_bytes), size_t(m_size));
    if (text.empty())
        noteProblem("it is empty");
    else
        noteProblem(binaryTextProblem(text));
    std::string problem;
    std::vector<uint8_t> converted = convertSceneText(text, &problem);
    // An empty reason leaves m_problem empty, so results are passed on untested. As the first
    // reason is kept, the order of these calls decides which one is reported.
    noteProblem(problem);
    if (converted.empty() && !text.empty())
        noteProblem("it holds no scene record");
    // The text view still points into m_file, so the release has to wait until the conversion and
    // the last use of text are over.
    releaseData();
    m_converted = std::move(converted);
    m_bytes = m_converted.data();
    m_size = static_cast<int32_t>(m_converted.size());
    return true;
}

void ESceneLoader::markDamaged(const char* reason, int32_t at, bool cutShort)
{
    // Reads that follow the first damage come here again; the test keeps the reason and place
    // where it began.
    if (!m_damaged) {
        m_damaged = true;
        m_damageReason = reason;
        m_damageAt = at;
        m_cutShort = cutShort;
    }
}

void ESceneLoader::noteProblem(const std::string& reason)
{
    if (m_problem.empty())
        m_problem = reason;
}

std::string ESceneLoader::damageReport() const
{
    const std::string at = "at byte " + std::to_string(m_damageAt);
    if (!m_problem.empty())
        return m_damaged ? m_problem + "; reading stopped " + at + " (" + m_damageReason + ")" : m_problem;
    if (!m_damaged)
        return std::string();
    return std::string(m_cutShort ? "it is cut short: " : "") + at + " " + m_damageReason + "; reading stopped there";
}

bool ESceneLoader::readInt(int32_t& value)
{
    // A failed read neither moves m_position nor touches value, and later reads fail too, so
    // checking the last of a series shows whether any failed.
    if (m_damaged || remaining() < 4) {
        markDamaged("a number runs past the end of the data", m_position, true);
        return false;
    }
    value = static_cast<int32_t>(getWord(m_bytes + m_position));
    m_position += 4;
    return true;
}

bool ESceneLoader::readFloat(float& value)
{
    int32_t bits = 0;
    if (!readInt(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool ESceneLoader::readString(const char*& text)
{
    if (m_damaged || remaining() < 2) {
        markDamaged("a text runs past the end of the data", m_position, true);
        return false;
    }
    const int32_t length = m_bytes[m_position];
    if (length > kSceneStringMaxLength) {
        markDamaged("a text is longer than 127 bytes", m_position);
        return false;
    }
    // The 2 stands for the length byte and the zero byte. Testing this first keeps the look at the
    // zero byte inside the data.
    if (remaining() < length + 2) {
        markDamaged("a text runs past the end of the data", m_position, true);
        return false;
    }
    if (m_bytes[m_position + 1 + length] != 0) {
        markDamaged("a text lacks the zero byte that ends it", m_position);
        return false;
    }
    // The pointer goes into the loaded data itself, without a copy, and is valid only until that
    // data is released.
    text = reinterpret_cast<const char*>(m_bytes + m_position + 1);
    // Rounds the field up to whole words: length 2 gives 4 bytes, length 3 gives 8.
    int32_t fieldSize = (length + 2 + 3) & ~3;
    // The last text's padding may be missing; the position then stops at the end of the data
    // instead of passing it.
    m_position = fieldSize <= remaining() ? m_position + fieldSize : m_size;
    return true;
}

bool ESceneLoader::readName(const char*& name)
{
    const char* text = nullptr;
    if (!readString(text))
        return false;
    // The name comes from the string table, so unlike the text of readString() it does not point
    // into the loaded data.
    name = gameStringTable().internString(text);
    return true;
}

bool ESceneLoader::readHeader(char& tag, int32_t& alternative)
{
    if (m_damaged || remaining() < 8) {
        markDamaged("a record header runs past the end of the data", m_position, true);
        return false;
    }
    const int32_t start = m_position;
    tag = static_cast<char>(m_bytes[m_position]);
    alternative = m_bytes[m_position + 4];
    m_position += 8;
    const ESceneSchemaRow* row = findSceneSchemaRow(tag);
    if (row != nullptr && alternative >= sceneSchemaAlternativeCount(row)) {
        // m_position has already moved past the header, so the saved start is what points the
        // report at the record.
        markDamaged("a record names an alternative its tag does not have", start);
        return false;
    }
    // Only the schema's tags are ever written: another one is no record of
    // any writer. It has no fields, as the format says; reading goes on.
    if (row == nullptr) {
        char what[80];
        // Going through an unsigned byte keeps a tag of 128 or more at two hex digits; a negative
        // char would print with leading Fs.
        std::snprintf(what, sizeof what, "its record at byte %d has the tag 0x%02X, which no record has",
                      static_cast<int>(start), static_cast<unsigned>(static_cast<uint8_t>(tag)));
        noteProblem(what);
    }
    return true;
}
