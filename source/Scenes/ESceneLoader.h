#pragma once

// The scene-file buffer: one scene file in its binary form, read from the
// data files (archives first, then the data folder), or converted in memory
// from the text form.
//
// Binary form: records of 32-bit words, little-endian. Each record is a tag
// word (the tag character in its first byte), an alternative word (the index
// of the signature alternative in its first byte), then the fields of that
// alternative: `i` a 32-bit integer, `f` a 32-bit float, `s` a length byte L
// (at most 127), L bytes of UTF-8 text, a zero byte and padding to the next
// multiple of 4. A tag outside the schema table has no fields.
//
// Text form: one record per line, the tag character, blanks, then the fields
// as text.
//
// Every reader checks the field against the end of the data: a field that
// does not fit, a string without its terminator or longer than 127 bytes, or
// an alternative the tag does not have marks the buffer damaged; the reader
// then stops. Other signs of a damaged file (an empty file, binary bytes in
// the text form, a last line cut off, a record of an unknown tag in the
// binary form) are noted while reading goes on as before; damageReport()
// puts the first of them and the stop into one reason for the file's
// damaged-file line. Not thread-safe; one buffer per load.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Framework/FileBuffer.h"

// One row of the schema table: the tag and its field signature ("if,f":
// alternatives separated by ',', ':' after a type for a ':'-separated text
// field).
struct ESceneSchemaRow {
    char tag;
    const char* signature;
};

// The 38 rows in table order.
const ESceneSchemaRow* sceneSchemaTable();
constexpr int32_t kSceneSchemaRows = 38;
// The row of a tag, or null.
const ESceneSchemaRow* findSceneSchemaRow(char tag);
// The field types of alternative `alternative` of a row ("s", "i" ...,
// without the ':' marks); empty when the row has no such alternative.
std::string sceneSchemaAlternative(const ESceneSchemaRow* row, int32_t alternative);
int32_t sceneSchemaAlternativeCount(const ESceneSchemaRow* row);

// The longest text a string field holds.
constexpr int32_t kSceneStringMaxLength = 127;
// Field text kept from one line of the text form.
constexpr int32_t kSceneFieldTextMaxLength = 255;

class ESceneLoader {
public:
    ESceneLoader() = default;
    virtual ~ESceneLoader();
    ESceneLoader(const ESceneLoader&) = delete;
    ESceneLoader& operator=(const ESceneLoader&) = delete;

    // Reads the scene file at `path` (a data path ending ".scene"): the binary
    // form at `path` + "b" when that file exists, else the text form at
    // `path`, converted. False when neither can be read. An empty binary
    // form, or one whose size is no whole number of words, is noted.
    virtual bool load(const char* path);
    // Replaces the loaded text with its binary form. Always succeeds. An
    // empty text, binary bytes in it, a text that gives no record and what
    // the conversion notes (convertSceneText) are noted.
    virtual bool convertText();

    // Takes a copy of data as the loaded block (binary or, before
    // convertText, text).
    void setData(const void* data, int32_t size);

    // Field readers at the read position. Each advances past the field and
    // returns true, or marks the buffer damaged and returns false (the
    // position then stays).
    bool readInt(int32_t& value);
    bool readFloat(float& value);
    // The string's text, valid while the buffer lives.
    bool readString(const char*& text);
    // The string's text interned (an existing interned name, else a new one).
    bool readName(const char*& name);
    // The record header: tag and alternative.
    bool readHeader(char& tag, int32_t& alternative);

    int32_t size() const { return m_size; }
    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    int32_t remaining() const { return size() - m_position; }
    const uint8_t* data() const { return m_bytes; }
    bool atEnd() const { return m_position >= size(); }

    // Set by a reader that met a field that does not fit, a bad string or an
    // alternative the tag does not have; `damageReason` tells which and
    // `damageAt` the byte of the record or field where reading stopped.
    bool damaged() const { return m_damaged; }
    const char* damageReason() const { return m_damageReason; }
    int32_t damageAt() const { return m_damageAt; }
    // `cutShort`: the data ends inside the record.
    void markDamaged(const char* reason, int32_t at, bool cutShort = false);

    // Keeps the first sign of damage that does not stop the reading (a
    // short lower-case reason: "it is empty").
    void noteProblem(const std::string& reason);
    const std::string& problem() const { return m_problem; }
    // What is wrong with the file, for "Data: the file '...' is damaged:
    // ...": the first problem noted, then where reading stopped, if it did;
    // empty when neither happened.
    std::string damageReport() const;
    // The file that load() read: the binary form's path or the text form's;
    // empty for data set by setData.
    const std::string& sourcePath() const { return m_sourcePath; }

    // Frees the data; size and position 0; forgets the damage, the problem
    // and the source path.
    void clear();

private:
    void releaseData();

    // The binary form is read in place from the file's buffer; a converted
    // text form lives in m_converted. m_bytes points to the one in use.
    FileBuffer m_file;
    std::vector<uint8_t> m_converted;
    const uint8_t* m_bytes = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    bool m_damaged = false;
    bool m_cutShort = false;
    const char* m_damageReason = "";
    int32_t m_damageAt = 0;
    std::string m_problem;
    std::string m_sourcePath;
};

// Appends one text-form line's record to `out` in binary form (`tag` and the
// line's field text). Lines of the conversion that produce no record are not
// passed here. Used by convertText and the scene converter tool. A text
// longer than a string field holds is cut; `problem`, when given and still
// empty, then tells so.
void appendSceneRecord(std::vector<uint8_t>& out, char tag, std::string_view fieldText,
                       std::string* problem = nullptr);

// The binary form of a whole text-form file. `problem`, when given and still
// empty, receives the first sign of damage the conversion meets: a text cut
// to fit its field, or a last line that would give a record but has no line
// break, so that it is lost ("it is cut short: ...").
std::vector<uint8_t> convertSceneText(std::string_view text, std::string* problem = nullptr);
