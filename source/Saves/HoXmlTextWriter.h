#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

class HoXmlTextWriter;

// A node of an XML saved game, as the saving and loading routines hold it.
//
// Loading: a node of the parsed document; child, children, attribute and the
// rest read it as pugixml does.
//
// Saving: a handle to an element of a HoXmlTextWriter, which records the
// document as the routines append. Children are appended in document order:
// a child appended to an element closes every element opened after it, and
// an attribute goes only to the element opened last, before its first child.
// A handle used out of that order writes nothing and marks the text faulty.
class HoXmlNode {
public:
    // The value given to an attribute appended while saving; an attribute
    // never given one is written empty.
    class AttributeSlot {
    public:
        AttributeSlot(HoXmlTextWriter* writer, uint32_t serial, const char* name)
            : m_writer(writer), m_serial(serial), m_name(name)
        {
        }
        AttributeSlot(const AttributeSlot&) = delete;
        AttributeSlot& operator=(const AttributeSlot&) = delete;
        ~AttributeSlot();
        AttributeSlot& operator=(const char* value);

    private:
        HoXmlTextWriter* m_writer;
        uint32_t m_serial;
        const char* m_name;
        bool m_given = false;
    };

    HoXmlNode() = default;
    HoXmlNode(pugi::xml_node node) : m_node(node) {} // NOLINT: a loaded node stands for itself
    HoXmlNode(HoXmlTextWriter* writer, uint32_t serial) : m_writer(writer), m_serial(serial) {}

    explicit operator bool() const { return m_writer != nullptr || static_cast<bool>(m_node); }
    bool isWritten() const { return m_writer != nullptr; }
    // The writer and the element of a node being saved (null and 0 otherwise).
    HoXmlTextWriter* writer() const { return m_writer; }
    uint32_t serial() const { return m_serial; }
    // The loaded node (null while saving).
    pugi::xml_node loaded() const { return m_node; }
    bool operator==(const HoXmlNode& other) const
    {
        return m_writer == other.m_writer && m_serial == other.m_serial && m_node == other.m_node;
    }

    // Saving.
    HoXmlNode append_child(const char* name) const;
    AttributeSlot append_attribute(const char* name) const { return AttributeSlot(m_writer, m_serial, name); }

    // Loading (null results while saving).
    pugi::xml_node child(const char* name) const { return m_node.child(name); }
    pugi::xml_node first_child() const { return m_node.first_child(); }
    pugi::xml_node next_sibling() const { return m_node.next_sibling(); }
    pugi::xml_attribute attribute(const char* name) const { return m_node.attribute(name); }
    pugi::xml_object_range<pugi::xml_node_iterator> children() const { return m_node.children(); }
    pugi::xml_object_range<pugi::xml_named_node_iterator> children(const char* name) const
    {
        return m_node.children(name);
    }
    const char* name() const { return m_node.name(); }

private:
    pugi::xml_node m_node;
    HoXmlTextWriter* m_writer = nullptr;
    uint32_t m_serial = 0;
};

// Prints elements in the form of a saved game (printSaveXml's: one element a
// line indented by tabs, "<name />" for an element without children,
// attribute values escaped). Both the tape's operations and the records
// (HoXmlTextWriter::beginRecord) print through it, so the two give the same
// bytes for the same values.
class HoXmlPrinter {
public:
    explicit HoXmlPrinter(std::string& text) : m_text(text) {}

    // A child of the open element, left open for attributes and children.
    void open(const char* name, size_t length);
    void open(const char* name) { open(name, std::strlen(name)); }
    // An attribute of the element opened last, before its first child.
    void attribute(const char* name, const char* value, size_t length);
    void attribute(const char* name, const char* value) { attribute(name, value, std::strlen(value)); }
    void close();
    // Closes every element left open.
    void closeAll();

    // Elements holding one scalar: <name type="<kind>" value="<value>" />.
    // integer: kind "char", "int" or "time", the value as "%d" / "%lld".
    void integer(const char* name, const char* kind, int64_t value);
    // "float": "%g" of the float widened to double.
    void number(const char* name, float value);
    // "bool": "true" or "false".
    void flag(const char* name, bool value);
    // "string": the text escaped; a null text: <name type="string" />.
    void string(const char* name, const char* text, size_t length);
    // A script value's element, left open for its payload:
    // <name evalue_type2="<kind>" type="evalue"[ evalue_type="<kindName>"][ array_lenght="<length>"]
    // (kindName null: no "evalue_type"; length below 0: no "array_lenght").
    void valueElement(const char* name, size_t nameLength, uint32_t kind, const char* kindName, int32_t length);

private:
    struct Frame {
        const char* name;
        uint32_t length;
        bool startTagOpen;
    };
    void beginLine();
    void scalarStart(const char* name, size_t length, const char* kind);

    std::string& m_text;
    std::vector<Frame> m_open;
};

// Reads a record's bytes back in the order they were put (see
// HoXmlTextWriter::beginRecord).
class HoXmlRecordReader {
public:
    HoXmlRecordReader(const char* at, const char* end) : m_at(at), m_end(end) {}
    template <typename T> T take()
    {
        T value{};
        if (static_cast<size_t>(m_end - m_at) >= sizeof(T)) {
            std::memcpy(&value, m_at, sizeof(T));
            m_at += sizeof(T);
        } else {
            m_at = m_end;
        }
        return value;
    }
    // A text put with putRecordText: its bytes (not terminated) and length;
    // null for a null text.
    const char* takeText(size_t& length);

private:
    const char* m_at;
    const char* m_end;
};

// Puts a record's values: numbers and plain structures as their bytes, texts
// as a length and their bytes (the length one byte below 254, else 254 and
// 32 bits; a null text is the one byte 255).
template <typename T> void putRecordValue(std::string& record, const T& value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    record.append(bytes, sizeof(T));
}
void putRecordText(std::string& record, const char* text);

// Puts a record's values as putRecordValue and putRecordText do, gathered in
// a buffer of its own and appended to the record a few hundred bytes at a
// time (an element's record is some thirty values). Appends what it holds
// when destroyed or flushed.
class HoXmlRecordWriter {
public:
    explicit HoXmlRecordWriter(std::string& record) : m_record(record) {}
    ~HoXmlRecordWriter() { flush(); }
    HoXmlRecordWriter(const HoXmlRecordWriter&) = delete;
    HoXmlRecordWriter& operator=(const HoXmlRecordWriter&) = delete;

    template <typename T> void put(const T& value)
    {
        static_assert(sizeof(T) <= kRoom);
        if (sizeof(T) > kRoom - m_used)
            flush();
        std::memcpy(m_bytes + m_used, &value, sizeof(T));
        m_used += sizeof(T);
    }
    void putText(const char* text);
    // Where the next value goes in the record.
    size_t position() const { return m_record.size() + m_used; }
    // Writes over what was put at a position before (a count known only at
    // the end).
    template <typename T> void putAt(size_t position, const T& value)
    {
        flush();
        std::memcpy(m_record.data() + position, &value, sizeof(T));
    }
    void flush()
    {
        m_record.append(m_bytes, m_used);
        m_used = 0;
    }

private:
    static constexpr size_t kRoom = 512;
    std::string& m_record;
    size_t m_used = 0;
    char m_bytes[kRoom];
};

// Prints a record (a run of whole elements) from its bytes.
using HoXmlRecordPrint = void (*)(HoXmlPrinter& printer, HoXmlRecordReader& record);

// A saved XML document as plain values: what was appended, in order, with a
// copy of every name and text and numbers in their binary form. It holds no
// pointer into the state it came from, so it can be printed on any thread
// (the save writer's) while the game goes on. Immutable once handed over.
//
// Printed in the form of printSaveXml: no declaration, one element a line
// indented by tabs, "<name />" for an element without children, attribute
// values escaped ("&", "<", '"' and control characters as character
// references), numbers as "%d", "%u", "%g" and "%lld" print them.
class HoXmlTape {
public:
    HoXmlTape() = default;
    HoXmlTape(HoXmlTape&&) = default;
    HoXmlTape& operator=(HoXmlTape&&) = default;
    // Gives its buffer to the stock for the next recordings (see
    // HoXmlTextWriter::stockBuffer), on whichever thread it goes.
    ~HoXmlTape();
    bool empty() const { return m_ops.empty(); }
    // Bytes held (the recorded operations and the names).
    size_t size() const { return m_ops.size() + m_names.size(); }
    std::string print() const;
    // Appends the printed document to text.
    void printTo(std::string& text) const;

private:
    friend class HoXmlTextWriter;
    std::string m_ops;
    // Every name used, each once, each ended by a terminator.
    std::string m_names;
    std::vector<uint32_t> m_nameOffsets;
};

// Records one XML document as its elements and attributes are appended (see
// HoXmlNode), into a HoXmlTape.
//
// Besides plain elements and attributes it records whole value elements in
// one step (appendScalar, appendValueElement): an element with its "type"
// and "value" attributes and no child, or a script value's element. These
// are what a saved game is made of, so the recording stays a few bytes per
// value; the printing happens when the tape is printed.
class HoXmlTextWriter {
public:
    HoXmlTextWriter();
    HoXmlTextWriter(const HoXmlTextWriter&) = delete;
    HoXmlTextWriter& operator=(const HoXmlTextWriter&) = delete;

    // The document itself: its children are the top elements.
    HoXmlNode root() { return HoXmlNode(this, m_open.front().serial); }
    // Empties the text; handles given before no longer write.
    void reset();
    // The same without taking room for the next recording: reset takes it
    // when that one begins, by when the memory of the tapes printed
    // meanwhile is free again.
    void clear() { clearTape(); }
    // A buffer whose memory is mapped (reserved and written once: by
    // another thread ahead of the first recordings, or by a recording whose
    // tape was printed and went): a recording that needs room takes the
    // smallest stocked one large enough instead of memory it would fault in
    // page by page. Each is taken once; the stock holds at most 64 MB, or
    // the limit raised (more is freed). Any thread.
    static void stockBuffer(std::string buffer);
    static size_t stockedBytes();
    // Frees what the stock holds.
    static void dropStock();
    // Lets the stock hold that many bytes when that is more than it may.
    static void raiseStockLimit(size_t bytes);
    // Smaller buffers are not worth stocking.
    static constexpr size_t kSmallestStocked = 16384;
    // True when an element was appended since the last reset.
    bool hasContent() const { return !m_tape.empty(); }
    // True when a handle was used out of document order since the last reset.
    bool faulty() const { return m_faulty; }
    // Closes every open element and hands the recorded document over; the
    // writer is empty afterwards (reset reserves its next tape as long as
    // this one).
    HoXmlTape takeTape();
    // The same, printed.
    std::string finish() { return takeTape().print(); }
    // The text so far with every open element closed; the writer goes on.
    std::string closedText() const;

    HoXmlNode appendChild(uint32_t parentSerial, const char* name);
    void appendAttribute(uint32_t serial, const char* name, const char* value);

    // The value kinds of appendScalar: each prints
    // <name type="<kind>" value="<value>" /> ("string" without "value" for a
    // null text).
    enum class Scalar : uint8_t {
        kChar,   // "char": an int as "%d"
        kInt,    // "int": "%d"
        kFloat,  // "float": "%g" of the float widened to double
        kBool,   // "bool": "true" or "false"
        kTime,   // "time": a 64-bit signed number
        kString, // "string": the text (text null: no "value")
    };
    struct ScalarValue {
        int64_t integer = 0;       // kChar, kInt, kBool (0 or 1), kTime
        float number = 0.0f;       // kFloat
        const char* text = nullptr; // kString
    };
    // An element without children holding one scalar.
    void appendScalar(uint32_t parentSerial, const char* name, Scalar kind, const ScalarValue& value);
    // A script value's element, left open for its payload:
    // <name evalue_type2="<kind>" type="evalue"[ evalue_type="<kindName>"][ array_lenght="<length>"]>
    // (kindName null: no "evalue_type"; length below 0: no "array_lenght").
    HoXmlNode appendValueElement(uint32_t parentSerial, const char* name, uint32_t kind, const char* kindName,
                                 int32_t length);
    // A record: whole elements under parentSerial, kept as the bytes the
    // caller puts into the returned text (putRecordValue, putRecordText) and
    // printed by print from them when the tape is printed. A record holds
    // copies, never pointers into the state, so the state may change at once.
    // Null (nothing recorded, the text faulty) when parentSerial is not open.
    // Every beginRecord is followed by endRecord before the next append.
    std::string* beginRecord(uint32_t parentSerial, HoXmlRecordPrint print);
    void endRecord();
    // Makes room for about that many more recorded bytes at once (a first
    // save would otherwise grow its tapes step by step).
    void reserve(size_t bytes);

private:
    struct Open {
        uint32_t serial;
        bool startTagOpen;
    };
    // The element a child of parentSerial goes under: the elements opened
    // after it are closed; false (a fault) when it is not open.
    bool openParent(uint32_t parentSerial);
    void closeTop();
    void clearTape();
    void markFault();
    void putName(const char* name);
    void putText(const char* text);
    uint32_t nameId(const char* name);

    HoXmlTape m_tape;
    std::vector<Open> m_open; // the document, then the open elements
    uint32_t m_nextSerial = 1;
    size_t m_lastOpsSize = 0;
    size_t m_recordStart = 0;
    bool m_faulty = false;
    // Names by the address they were given at, checked against their text
    // (an address may hold another text later); names by text behind it.
    // Both tables are kept from one recording to the next (a slot of an
    // older generation is empty), so a recording allocates nothing for
    // its names but their text.
    struct NameSlot {
        const char* pointer;
        uint32_t id;
        uint32_t generation;
    };
    struct TextSlot {
        uint32_t hash;
        uint32_t id;
        uint32_t generation;
    };
    // The id of a name by its text; a new id when it is new.
    uint32_t nameIdByText(const char* name);
    static constexpr size_t kFirstNameSlots = 64; // a power of two; grown as needed
    std::vector<NameSlot> m_nameSlots;
    std::vector<TextSlot> m_textSlots;
    uint32_t m_generation = 1;
    uint32_t m_namesInSlots = 0;
};
