#include "Saves/HoXmlTextWriter.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/System/KLog.h"

namespace {

// ---- the recorded form ----
//
// Operations, one byte each, then their operands: a name is a 16-bit id (or
// 0xFFFF and a 32-bit id), a text a 32-bit length and its bytes, numbers
// their little-endian bytes.
enum Op : uint8_t {
    kOpOpen = 1,       // name: a child of the open element, left open
    kOpAttribute,      // name, text
    kOpClose,          // closes the open element
    kOpChar,           // name, 32-bit signed
    kOpInt,            // name, 32-bit signed
    kOpFloat,          // name, 32-bit float
    kOpBool,           // name, one byte (0 or 1)
    kOpTime,           // name, 64-bit signed
    kOpString,         // name, text
    kOpNullString,     // name
    kOpValue,          // name, 32-bit kind, one byte (1: a kind name follows, 0: none), the kind name,
                       // 32-bit length (below 0: none)
};

constexpr uint16_t kLongNameId = 0xFFFF;
constexpr uint32_t kFirstLongId = 0xFFFE;

template <typename T> void putRaw(std::string& ops, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    ops.append(bytes, sizeof(T));
}

template <typename T> T takeRaw(const char*& at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    at += sizeof(T);
    return value;
}

// ---- printing ----

// Bytes that an attribute value cannot hold as they are: "&", "<", '"' and
// the control characters (tab and line ends included, which a reader would
// turn into spaces).
struct AttributeEscapes {
    bool special[256] = {};
    constexpr AttributeEscapes()
    {
        for (int c = 0; c < 32; ++c)
            special[c] = true;
        special[static_cast<unsigned char>('&')] = true;
        special[static_cast<unsigned char>('<')] = true;
        special[static_cast<unsigned char>('"')] = true;
    }
};
constexpr AttributeEscapes kAttributeEscapes;

void appendEscaped(std::string& text, const char* value, size_t length)
{
    const auto* at = reinterpret_cast<const unsigned char*>(value);
    const unsigned char* end = at + length;
    while (at < end) {
        const unsigned char* plain = at;
        while (at < end && !kAttributeEscapes.special[*at])
            ++at;
        text.append(reinterpret_cast<const char*>(plain), static_cast<size_t>(at - plain));
        if (at == end)
            return;
        switch (*at) {
        case '&': text.append("&amp;"); break;
        case '<': text.append("&lt;"); break;
        case '"': text.append("&quot;"); break;
        default: {
            const char reference[] = {'&', '#', static_cast<char>('0' + *at / 10), static_cast<char>('0' + *at % 10),
                                      ';'};
            text.append(reference, sizeof(reference));
            break;
        }
        }
        ++at;
    }
}

void appendInteger(std::string& text, int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, static_cast<size_t>(result.ptr - digits));
}

// "%g" of the float widened to double. Whole numbers below a million (most
// saved numbers) are their digits in that form; the rest goes to snprintf.
void appendFloat(std::string& text, float value)
{
    if (value > -1e6f && value < 1e6f && value == std::trunc(value) && !(value == 0.0f && std::signbit(value))) {
        appendInteger(text, static_cast<int64_t>(value));
        return;
    }
    char digits[48];
    const int length = std::snprintf(digits, sizeof digits, "%g", static_cast<double>(value));
    text.append(digits, static_cast<size_t>(length));
}

class TapePrinter {
public:
    TapePrinter(const std::string& names, const std::vector<uint32_t>& offsets, std::string& text)
        : m_names(names), m_offsets(offsets), m_text(text)
    {
    }

    void run(const std::string& ops)
    {
        const char* at = ops.data();
        const char* end = at + ops.size();
        while (at < end) {
            const auto op = static_cast<Op>(*at++);
            switch (op) {
            case kOpOpen:
                open(takeName(at));
                break;
            case kOpAttribute: {
                const uint32_t name = takeName(at);
                attribute(name);
                text(at);
                m_text.push_back('"');
                break;
            }
            case kOpClose:
                close();
                break;
            case kOpChar:
                scalar(at, "char");
                appendInteger(m_text, takeRaw<int32_t>(at));
                endScalar();
                break;
            case kOpInt:
                scalar(at, "int");
                appendInteger(m_text, takeRaw<int32_t>(at));
                endScalar();
                break;
            case kOpFloat:
                scalar(at, "float");
                appendFloat(m_text, takeRaw<float>(at));
                endScalar();
                break;
            case kOpBool:
                scalar(at, "bool");
                m_text.append(takeRaw<uint8_t>(at) != 0 ? "true" : "false");
                endScalar();
                break;
            case kOpTime:
                scalar(at, "time");
                appendInteger(m_text, takeRaw<int64_t>(at));
                endScalar();
                break;
            case kOpString:
                scalar(at, "string");
                text(at);
                endScalar();
                break;
            case kOpNullString:
                open(takeName(at));
                m_text.append(" type=\"string\"");
                close();
                break;
            case kOpValue: {
                open(takeName(at));
                const auto kind = takeRaw<uint32_t>(at);
                const bool named = takeRaw<uint8_t>(at) != 0;
                const uint32_t kindName = named ? takeName(at) : 0;
                const auto length = takeRaw<int32_t>(at);
                m_text.append(" evalue_type2=\"");
                appendInteger(m_text, kind);
                m_text.append("\" type=\"evalue\"");
                if (named) {
                    m_text.append(" evalue_type=\"");
                    appendName(kindName);
                    m_text.push_back('"');
                }
                if (length >= 0) {
                    m_text.append(" array_lenght=\"");
                    appendInteger(m_text, length);
                    m_text.push_back('"');
                }
                break;
            }
            default:
                // Nothing else is ever recorded.
                return;
            }
        }
        while (!m_open.empty())
            close();
    }

private:
    struct Frame {
        uint32_t name;
        bool startTagOpen;
    };

    uint32_t takeName(const char*& at)
    {
        const auto id = takeRaw<uint16_t>(at);
        return id == kLongNameId ? takeRaw<uint32_t>(at) : id;
    }
    void appendName(uint32_t id)
    {
        const uint32_t begin = m_offsets[id];
        const uint32_t end = id + 1 < m_offsets.size() ? m_offsets[id + 1] : static_cast<uint32_t>(m_names.size());
        m_text.append(m_names.data() + begin, end - begin - 1);
    }
    void text(const char*& at)
    {
        const auto length = takeRaw<uint32_t>(at);
        appendEscaped(m_text, at, length);
        at += length;
    }
    void open(uint32_t name)
    {
        if (!m_open.empty() && m_open.back().startTagOpen) {
            m_text.append(">\n");
            m_open.back().startTagOpen = false;
        }
        m_text.append(m_open.size(), '\t');
        m_text.push_back('<');
        appendName(name);
        m_open.push_back(Frame{name, true});
    }
    void close()
    {
        const Frame top = m_open.back();
        m_open.pop_back();
        if (top.startTagOpen) {
            m_text.append(" />\n");
            return;
        }
        m_text.append(m_open.size(), '\t');
        m_text.append("</");
        appendName(top.name);
        m_text.append(">\n");
    }
    void attribute(uint32_t name)
    {
        m_text.push_back(' ');
        appendName(name);
        m_text.append("=\"");
    }
    // <name type="kind" value=" ... then endScalar.
    void scalar(const char*& at, const char* kind)
    {
        const uint32_t name = takeName(at);
        if (!m_open.empty() && m_open.back().startTagOpen) {
            m_text.append(">\n");
            m_open.back().startTagOpen = false;
        }
        m_text.append(m_open.size(), '\t');
        m_text.push_back('<');
        appendName(name);
        m_text.append(" type=\"");
        m_text.append(kind);
        m_text.append("\" value=\"");
    }
    void endScalar() { m_text.append("\" />\n"); }

    const std::string& m_names;
    const std::vector<uint32_t>& m_offsets;
    std::string& m_text;
    std::vector<Frame> m_open;
};

} // namespace

// ---- HoXmlNode ----

HoXmlNode::AttributeSlot::~AttributeSlot()
{
    if (!m_given && m_writer != nullptr)
        m_writer->appendAttribute(m_serial, m_name, "");
}

HoXmlNode::AttributeSlot& HoXmlNode::AttributeSlot::operator=(const char* value)
{
    if (m_writer != nullptr && !m_given)
        m_writer->appendAttribute(m_serial, m_name, value != nullptr ? value : "");
    m_given = true;
    return *this;
}

HoXmlNode HoXmlNode::append_child(const char* name) const
{
    if (m_writer == nullptr) {
        if (m_node)
            logMessage("Saved XML appended to a loaded document: nothing is written");
        return HoXmlNode();
    }
    return m_writer->appendChild(m_serial, name);
}

// ---- HoXmlTape ----

std::string HoXmlTape::print() const
{
    std::string text;
    printTo(text);
    return text;
}

void HoXmlTape::printTo(std::string& text) const
{
    // A saved game prints to about eight times its recorded bytes.
    text.reserve(text.size() + m_ops.size() * 8);
    TapePrinter(m_names, m_nameOffsets, text).run(m_ops);
}

// ---- HoXmlTextWriter ----

HoXmlTextWriter::HoXmlTextWriter() : m_nameSlots(256, NameSlot{nullptr, 0, 0})
{
    reset();
}

void HoXmlTextWriter::reset()
{
    m_tape.m_ops.clear();
    m_tape.m_names.clear();
    m_tape.m_nameOffsets.clear();
    // A writer records about as much each time: one allocation instead of a
    // chain of growing copies.
    if (m_tape.m_ops.capacity() < m_lastOpsSize)
        m_tape.m_ops.reserve(m_lastOpsSize + m_lastOpsSize / 8);
    ++m_generation;
    m_namesInSlots = 0;
    m_namesByText.clear();
    m_open.clear();
    m_open.push_back(Open{m_nextSerial++, false});
    m_faulty = false;
}

void HoXmlTextWriter::markFault()
{
    if (!m_faulty)
        logMessage("Saved XML appended out of document order: part of the state is missing");
    m_faulty = true;
}

uint32_t HoXmlTextWriter::nameId(const char* name)
{
    const size_t mask = m_nameSlots.size() - 1;
    size_t index = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    for (;;) {
        NameSlot& slot = m_nameSlots[index];
        if (slot.generation != m_generation)
            break;
        if (slot.pointer == name) {
            if (std::strcmp(m_tape.m_names.data() + m_tape.m_nameOffsets[slot.id], name) == 0)
                return slot.id;
            // The address holds another text now (a name built in a buffer).
            auto known = m_namesByText.find(name);
            if (known == m_namesByText.end()) {
                const auto id = static_cast<uint32_t>(m_tape.m_nameOffsets.size());
                m_tape.m_nameOffsets.push_back(static_cast<uint32_t>(m_tape.m_names.size()));
                m_tape.m_names.append(name).push_back('\0');
                known = m_namesByText.emplace(name, id).first;
            }
            slot.id = known->second;
            return slot.id;
        }
        index = (index + 1) & mask;
    }
    // A new address: a name seen at another address keeps its id.
    uint32_t id;
    auto known = m_namesByText.find(name);
    if (known != m_namesByText.end()) {
        id = known->second;
    } else {
        id = static_cast<uint32_t>(m_tape.m_nameOffsets.size());
        m_tape.m_nameOffsets.push_back(static_cast<uint32_t>(m_tape.m_names.size()));
        m_tape.m_names.append(name).push_back('\0');
        m_namesByText.emplace(name, id);
    }
    if ((m_namesInSlots + 1) * 2 > m_nameSlots.size()) {
        // Grown: the slots start over empty (every name is found again by
        // its text the next time its address comes).
        m_nameSlots.assign(m_nameSlots.size() * 2, NameSlot{nullptr, 0, 0});
        m_namesInSlots = 0;
        const size_t grownMask = m_nameSlots.size() - 1;
        index = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 40) & grownMask;
        while (m_nameSlots[index].generation == m_generation)
            index = (index + 1) & grownMask;
    }
    m_nameSlots[index] = NameSlot{name, id, m_generation};
    ++m_namesInSlots;
    return id;
}

void HoXmlTextWriter::putName(const char* name)
{
    const uint32_t id = nameId(name != nullptr ? name : "");
    if (id < kFirstLongId) {
        putRaw(m_tape.m_ops, static_cast<uint16_t>(id));
    } else {
        putRaw(m_tape.m_ops, kLongNameId);
        putRaw(m_tape.m_ops, id);
    }
}

void HoXmlTextWriter::putText(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    putRaw(m_tape.m_ops, static_cast<uint32_t>(length));
    m_tape.m_ops.append(text != nullptr ? text : "", length);
}

void HoXmlTextWriter::closeTop()
{
    m_open.pop_back();
    m_tape.m_ops.push_back(static_cast<char>(kOpClose));
}

bool HoXmlTextWriter::openParent(uint32_t parentSerial)
{
    if (m_open.back().serial != parentSerial) {
        size_t parent = m_open.size();
        while (parent > 0 && m_open[parent - 1].serial != parentSerial)
            --parent;
        if (parent == 0) {
            markFault();
            return false;
        }
        while (m_open.size() > parent)
            closeTop();
    }
    m_open.back().startTagOpen = false;
    return true;
}

HoXmlTape HoXmlTextWriter::takeTape()
{
    while (m_open.size() > 1)
        closeTop();
    HoXmlTape tape = std::move(m_tape);
    m_tape = HoXmlTape();
    m_lastOpsSize = tape.m_ops.size();
    reset();
    return tape;
}

std::string HoXmlTextWriter::closedText() const
{
    // The printer closes what is still open.
    return m_tape.print();
}

HoXmlNode HoXmlTextWriter::appendChild(uint32_t parentSerial, const char* name)
{
    if (!openParent(parentSerial))
        return HoXmlNode();
    m_tape.m_ops.push_back(static_cast<char>(kOpOpen));
    putName(name);
    m_open.push_back(Open{m_nextSerial++, true});
    return HoXmlNode(this, m_open.back().serial);
}

void HoXmlTextWriter::appendAttribute(uint32_t serial, const char* name, const char* value)
{
    const Open& top = m_open.back();
    if (m_open.size() < 2 || top.serial != serial || !top.startTagOpen) {
        markFault();
        return;
    }
    m_tape.m_ops.push_back(static_cast<char>(kOpAttribute));
    putName(name);
    putText(value);
}

void HoXmlTextWriter::appendScalar(uint32_t parentSerial, const char* name, Scalar kind, const ScalarValue& value)
{
    if (!openParent(parentSerial))
        return;
    std::string& ops = m_tape.m_ops;
    switch (kind) {
    case Scalar::kChar:
        ops.push_back(static_cast<char>(kOpChar));
        putName(name);
        putRaw(ops, static_cast<int32_t>(value.integer));
        break;
    case Scalar::kInt:
        ops.push_back(static_cast<char>(kOpInt));
        putName(name);
        putRaw(ops, static_cast<int32_t>(value.integer));
        break;
    case Scalar::kFloat:
        ops.push_back(static_cast<char>(kOpFloat));
        putName(name);
        putRaw(ops, value.number);
        break;
    case Scalar::kBool:
        ops.push_back(static_cast<char>(kOpBool));
        putName(name);
        putRaw(ops, static_cast<uint8_t>(value.integer != 0 ? 1 : 0));
        break;
    case Scalar::kTime:
        ops.push_back(static_cast<char>(kOpTime));
        putName(name);
        putRaw(ops, value.integer);
        break;
    case Scalar::kString:
        ops.push_back(static_cast<char>(value.text != nullptr ? kOpString : kOpNullString));
        putName(name);
        if (value.text != nullptr)
            putText(value.text);
        break;
    }
}

HoXmlNode HoXmlTextWriter::appendValueElement(uint32_t parentSerial, const char* name, uint32_t kind,
                                              const char* kindName, int32_t length)
{
    if (!openParent(parentSerial))
        return HoXmlNode();
    std::string& ops = m_tape.m_ops;
    ops.push_back(static_cast<char>(kOpValue));
    putName(name);
    putRaw(ops, kind);
    putRaw(ops, static_cast<uint8_t>(kindName != nullptr ? 1 : 0));
    if (kindName != nullptr)
        putName(kindName);
    putRaw(ops, length);
    // The start tag stays open for attributes, as any element's does.
    m_open.push_back(Open{m_nextSerial++, true});
    return HoXmlNode(this, m_open.back().serial);
}
