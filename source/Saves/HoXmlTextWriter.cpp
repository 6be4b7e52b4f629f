/*
 * Records an XML document as a compact run of binary operations and turns that run into indented
 * text later. Each append goes through openParent, which finds the parent by its serial and closes
 * whatever was opened after it, then adds an operation byte and operands. takeTape moves the
 * recording out; TapePrinter replays it into a HoXmlPrinter, the one place where markup is
 * produced, for plain operations and records alike. Operation buffers circulate: a destroyed tape
 * gives its large buffer to a process-wide stock under a mutex, and reset and reserve take from
 * it. Operand order must agree between the append methods and TapePrinter::run.
 */
#include "Saves/HoXmlTextWriter.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Engine/System/KLog.h"

namespace {

// ---- the recorded form ----
//
// Operations, one byte each, then their operands: a name is a 16-bit id (or
// 0xFFFF and a 32-bit id), a text a 32-bit length and its bytes, numbers
// their little-endian bytes.
enum Op : uint8_t {
    // Counting starts at 1, so a zero byte matches no operation and ends the printing in run's
    // default case.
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
    kOpRecord,         // the record's printing function, 32-bit length, the record's bytes
};

constexpr uint16_t kLongNameId = 0xFFFF;
// Ids below this fit the short form. Id 65533 takes two bytes; id 65534 takes the 0xFFFF mark and
// four more, six in all. The mark itself can therefore never be read as a short id.
constexpr uint32_t kFirstLongId = 0xFFFE;

// Copies the object's bytes as they lie in memory, so T must be trivially copyable. Operands
// follow each other without padding, which is why both directions use memcpy instead of a cast
// pointer that could be misaligned.
template <typename T> void putRaw(std::string& ops, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    ops.append(bytes, sizeof(T));
}

// Reads one operand and moves the cursor past it. There is no end check here: the caller must know
// from the operation that sizeof(T) bytes follow, with the same T that was put.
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
    // Built at compile time. Bytes from 128 up are not marked, so UTF-8 sequences pass through
    // unchanged, as do ">" and the apostrophe, which a double-quoted value may hold.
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
    // Unsigned, because a byte of 128 or more held in a signed char would index the table below
    // zero.
    const auto* at = reinterpret_cast<const unsigned char*>(value);
    const unsigned char* end = at + length;
    while (at < end) {
        // Runs of plain bytes are appended in one piece; only the special byte that ends a run is
        // handled by itself.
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
            // Only control characters below 32 arrive here, so two decimal digits are enough: a
            // tab (9) becomes "&#09;" and a line feed (10) becomes "&#10;".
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
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so to_chars cannot run
    // out of room and its error code needs no check. It writes no terminator; the length comes
    // from the returned pointer.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, static_cast<size_t>(result.ptr - digits));
}

// "%g" of the float widened to double. Whole numbers below a million (most
// saved numbers) are their digits in that form; the rest goes to snprintf.
void appendFloat(std::string& text, float value)
{
    // The limit follows "%g" and its six significant digits: 999999 prints as its digits, but
    // 1000000 prints as "1e+06". Negative zero is left out because "%g" gives "-0" where the
    // integer path would give "0". NaN fails the comparisons and infinities the range, so both go
    // to snprintf, and the cast to int64_t stays in range.
    if (value > -1e6f && value < 1e6f && value == std::trunc(value) && !(value == 0.0f && std::signbit(value))) {
        appendInteger(text, static_cast<int64_t>(value));
        return;
    }
    char digits[48];
    const int length = std::snprintf(digits, sizeof digits, "%g", static_cast<double>(value));
    text.append(digits, static_cast<size_t>(length));
}

// Replays one tape. It keeps references to the tape's names and offsets and to the output text,
// and the printer's open frames point into the names, so none of the tape may change during a run.
class TapePrinter {
public:
    TapePrinter(const std::string& names, const std::vector<uint32_t>& offsets, std::string& text)
        : m_names(names), m_offsets(offsets), m_printer(text)
    {
    }

    void run(const std::string& ops)
    {
        const char* at = ops.data();
        const char* end = at + ops.size();
        while (at < end) {
            const auto op = static_cast<Op>(*at++);
            switch (op) {
            case kOpOpen: {
                const Name name = takeName(at);
                m_printer.open(name.text, name.length);
                break;
            }
            case kOpAttribute: {
                const Name name = takeName(at);
                const auto length = takeRaw<uint32_t>(at);
                // The text is passed as a pointer into the operations, without a copy or a
                // terminator, so its length must go along; the cursor moves past it afterwards.
                m_printer.attribute(name.text, at, length);
                at += length;
                break;
            }
            case kOpClose:
                m_printer.close();
                break;
            case kOpChar:
            case kOpInt: {
                // The name is read in a statement of its own because call arguments have no fixed
                // order of evaluation, and both reads move the same cursor.
                const Name name = takeName(at);
                m_printer.integer(name.text, op == kOpChar ? "char" : "int", takeRaw<int32_t>(at));
                break;
            }
            case kOpFloat: {
                const Name name = takeName(at);
                m_printer.number(name.text, takeRaw<float>(at));
                break;
            }
            case kOpBool: {
                const Name name = takeName(at);
                m_printer.flag(name.text, takeRaw<uint8_t>(at) != 0);
                break;
            }
            case kOpTime: {
                const Name name = takeName(at);
                m_printer.integer(name.text, "time", takeRaw<int64_t>(at));
                break;
            }
            case kOpString: {
                const Name name = takeName(at);
                const auto length = takeRaw<uint32_t>(at);
                m_printer.string(name.text, at, length);
                at += length;
                break;
            }
            case kOpNullString:
                m_printer.string(takeName(at).text, nullptr, 0);
                break;
            case kOpValue: {
                const Name name = takeName(at);
                const auto kind = takeRaw<uint32_t>(at);
                const bool named = takeRaw<uint8_t>(at) != 0;
                // The kind name is present only when the flag byte says so; reading it regardless
                // would consume the length that follows.
                const char* kindName = named ? takeName(at).text : nullptr;
                const auto length = takeRaw<int32_t>(at);
                m_printer.valueElement(name.text, name.length, kind, kindName, length);
                break;
            }
            case kOpRecord: {
                const auto print = takeRaw<HoXmlRecordPrint>(at);
                const auto length = takeRaw<uint32_t>(at);
                // The reader is bounded by the record's length, and the cursor later moves by that
                // length however much the function consumed. A printing function that reads too
                // few or too many values therefore cannot shift the operations after the record.
                HoXmlRecordReader record(at, at + length);
                print(m_printer, record);
                at += length;
                break;
            }
            default:
                // Nothing else is ever recorded.
                return;
            }
        }
        // A tape handed over by takeTape has its close operations already; one printed in
        // mid-recording by closedText still has open elements, which are closed here.
        m_printer.closeAll();
    }

private:
    struct Name {
        const char* text;
        size_t length;
    };
    Name takeName(const char*& at)
    {
        const auto raw = takeRaw<uint16_t>(at);
        const uint32_t id = raw == kLongNameId ? takeRaw<uint32_t>(at) : raw;
        // A name ends where the next one begins, or at the end of the names for the last id, less
        // its terminator. With the names "a" and "bc" stored at offsets 0 and 2, id 1 runs from 2
        // to 5 and has length 5 - 2 - 1 = 2.
        const uint32_t begin = m_offsets[id];
        const uint32_t end = id + 1 < m_offsets.size() ? m_offsets[id + 1] : static_cast<uint32_t>(m_names.size());
        return Name{m_names.data() + begin, end - begin - 1};
    }

    const std::string& m_names;
    const std::vector<uint32_t>& m_offsets;
    HoXmlPrinter m_printer;
};

// Buffers mapped ahead for the first recordings (HoXmlTextWriter::stockBuffer).
class BufferStock {
public:
    void add(std::string&& buffer)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_bytes + buffer.capacity() > m_limit)
            return; // freed by the caller, after the lock
        // The total counts capacities, not sizes, since the memory held is what the limit is
        // about; take subtracts by the same measure.
        m_bytes += buffer.capacity();
        m_buffers.push_back(std::move(buffer));
        m_any.store(true, std::memory_order_relaxed);
    }
    // The smallest stocked buffer of at least that capacity (emptied), or
    // none (an empty string, whose capacity is below it).
    std::string take(size_t atLeast)
    {
        // Only a hint that spares the lock while the stock is empty. A stale value does no harm: a
        // false one costs a fresh allocation, and a true one is checked again under the lock.
        if (!m_any.load(std::memory_order_relaxed))
            return std::string();
        std::lock_guard<std::mutex> hold(m_lock);
        // An index equal to the size means that none was found. The smallest fit keeps large
        // buffers for large requests: of 64, 128 and 256 KB, a request for 100 KB takes the 128.
        size_t best = m_buffers.size();
        for (size_t i = 0; i < m_buffers.size(); ++i)
            if (m_buffers[i].capacity() >= atLeast &&
                (best == m_buffers.size() || m_buffers[i].capacity() < m_buffers[best].capacity()))
                best = i;
        if (best == m_buffers.size())
            return std::string();
        std::string buffer = std::move(m_buffers[best]);
        m_buffers.erase(m_buffers.begin() + static_cast<std::ptrdiff_t>(best));
        m_bytes -= buffer.capacity();
        m_any.store(!m_buffers.empty(), std::memory_order_relaxed);
        buffer.clear();
        return buffer;
    }
    size_t bytes() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bytes;
    }
    void drop()
    {
        // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
        // mutex is released first and other threads do not wait while the memory is freed.
        std::vector<std::string> dropped;
        std::lock_guard<std::mutex> hold(m_lock);
        dropped.swap(m_buffers); // freed after the lock
        m_bytes = 0;
        m_any.store(false, std::memory_order_relaxed);
    }
    void raiseLimit(size_t bytes)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_limit = std::max(m_limit, bytes);
    }

private:
    static constexpr size_t kMostBytes = size_t{64} << 20;
    size_t m_limit = kMostBytes; // under m_lock
    mutable std::mutex m_lock;
    std::vector<std::string> m_buffers;
    size_t m_bytes = 0;
    std::atomic<bool> m_any{false};
};

BufferStock& bufferStock()
{
    // Never deleted, so a tape destroyed while the program's static objects go down can still hand
    // its buffer over.
    static auto* stock = new BufferStock(); // outlives every writer
    return *stock;
}

} // namespace

void HoXmlTextWriter::stockBuffer(std::string buffer)
{
    if (buffer.capacity() != 0)
        bufferStock().add(std::move(buffer));
}

size_t HoXmlTextWriter::stockedBytes() { return bufferStock().bytes(); }

void HoXmlTextWriter::dropStock() { bufferStock().drop(); }

void HoXmlTextWriter::raiseStockLimit(size_t bytes) { bufferStock().raiseLimit(bytes); }

// ---- HoXmlPrinter ----

void HoXmlPrinter::beginLine()
{
    // A start tag is left unfinished until it is known whether the element has children. The first
    // child ends it here with ">"; without one, close ends it with " />".
    if (!m_open.empty() && m_open.back().startTagOpen) {
        m_text.append(">\n");
        m_open.back().startTagOpen = false;
    }
    // The indent is the number of open elements, so top elements get no tab. A new element must
    // join m_open only after this.
    m_text.append(m_open.size(), '\t');
    m_text.push_back('<');
}

void HoXmlPrinter::open(const char* name, size_t length)
{
    beginLine();
    m_text.append(name, length);
    // The frame keeps the pointer, not a copy, so the name must stay valid until the element is
    // closed.
    m_open.push_back(Frame{name, static_cast<uint32_t>(length), true});
}

// Appends directly after the last output without checking that a start tag is open. Only the value
// is escaped; the name goes out as it is.
void HoXmlPrinter::attribute(const char* name, const char* value, size_t length)
{
    m_text.push_back(' ');
    m_text.append(name);
    m_text.append("=\"");
    appendEscaped(m_text, value, length);
    m_text.push_back('"');
}

void HoXmlPrinter::close()
{
    if (m_open.empty())
        return;
    const Frame top = m_open.back();
    m_open.pop_back();
    if (top.startTagOpen) {
        m_text.append(" />\n");
        return;
    }
    // The element has already been popped, so the count is again its own depth and the end tag
    // lines up with its start tag.
    m_text.append(m_open.size(), '\t');
    m_text.append("</");
    m_text.append(top.name, top.length);
    m_text.append(">\n");
}

void HoXmlPrinter::closeAll()
{
    while (!m_open.empty())
        close();
}

// Begins an element but pushes no frame, so each caller must finish it with the closing quote and
// " />" itself.
void HoXmlPrinter::scalarStart(const char* name, size_t length, const char* kind)
{
    beginLine();
    m_text.append(name, length);
    m_text.append(" type=\"");
    m_text.append(kind);
    m_text.append("\" value=\"");
}

void HoXmlPrinter::integer(const char* name, const char* kind, int64_t value)
{
    scalarStart(name, std::strlen(name), kind);
    appendInteger(m_text, value);
    m_text.append("\" />\n");
}

void HoXmlPrinter::number(const char* name, float value)
{
    scalarStart(name, std::strlen(name), "float");
    appendFloat(m_text, value);
    m_text.append("\" />\n");
}

void HoXmlPrinter::flag(const char* name, bool value)
{
    scalarStart(name, std::strlen(name), "bool");
    m_text.append(value ? "true" : "false");
    m_text.append("\" />\n");
}

void HoXmlPrinter::string(const char* name, const char* text, size_t length)
{
    // Null and empty stay distinct in the output: an empty text goes on to print value="", a null
    // one has no value attribute.
    if (text == nullptr) {
        beginLine();
        m_text.append(name);
        m_text.append(" type=\"string\" />\n");
        return;
    }
    scalarStart(name, std::strlen(name), "string");
    appendEscaped(m_text, text, length);
    m_text.append("\" />\n");
}

void HoXmlPrinter::valueElement(const char* name, size_t nameLength, uint32_t kind, const char* kindName,
                                int32_t length)
{
    open(name, nameLength);
    m_text.append(" evalue_type2=\"");
    // The unsigned kind widens to 64 bits before printing, so values above 2147483647 do not turn
    // negative.
    appendInteger(m_text, kind);
    m_text.append("\" type=\"evalue\"");
    if (kindName != nullptr) {
        m_text.append(" evalue_type=\"");
        m_text.append(kindName);
        m_text.push_back('"');
    }
    if (length >= 0) {
        m_text.append(" array_lenght=\"");
        appendInteger(m_text, length);
        m_text.push_back('"');
    }
}

// ---- records ----

namespace {

constexpr uint8_t kLongTextMark = 254; // a 32-bit length follows
constexpr uint8_t kNullTextMark = 255;

} // namespace

// Returns a pointer into the record's own bytes, valid as long as those are. The length is cut to
// what is left in the record. Past the end, take yields a mark of 0, so the result is an empty
// text and not a null one.
const char* HoXmlRecordReader::takeText(size_t& length)
{
    const auto mark = take<uint8_t>();
    if (mark == kNullTextMark) {
        length = 0;
        return nullptr;
    }
    const size_t stored = mark == kLongTextMark ? take<uint32_t>() : mark;
    length = std::min(stored, static_cast<size_t>(m_end - m_at));
    const char* text = m_at;
    m_at += length;
    return text;
}

void putRecordText(std::string& record, const char* text)
{
    // The writer's destructor appends the bytes before this function returns. A second writer
    // still holding values for the same record must be flushed first, or its earlier values would
    // land after this text.
    HoXmlRecordWriter writer(record);
    writer.putText(text);
}

void HoXmlRecordWriter::putText(const char* text)
{
    if (text == nullptr) {
        put(kNullTextMark);
        return;
    }
    const size_t length = std::strlen(text);
    // A length of 253 takes one byte; 254 takes the mark and four bytes, five in all, because 254
    // and 255 are marks.
    if (length < kLongTextMark) {
        put(static_cast<uint8_t>(length));
    } else {
        put(kLongTextMark);
        put(static_cast<uint32_t>(length));
    }
    // Checked after the length was put, since that may itself have flushed. A text too long for
    // the room left goes straight to the record, and flushing first keeps its length ahead of it.
    if (length > kRoom - m_used) {
        flush();
        m_record.append(text, length);
        return;
    }
    std::memcpy(m_bytes + m_used, text, length);
    m_used += length;
}

// ---- HoXmlNode ----

HoXmlNode::AttributeSlot::~AttributeSlot()
{
    // Runs at the end of the statement that called append_attribute, unless the slot was kept in a
    // variable. The name is held as a pointer until then and must still be valid.
    if (!m_given && m_writer != nullptr)
        m_writer->appendAttribute(m_serial, m_name, "");
}

HoXmlNode::AttributeSlot& HoXmlNode::AttributeSlot::operator=(const char* value)
{
    // Only the first value given counts; later assignments are ignored, because the attribute is
    // already on the tape.
    if (m_writer != nullptr && !m_given)
        m_writer->appendAttribute(m_serial, m_name, value != nullptr ? value : "");
    m_given = true;
    return *this;
}

HoXmlNode HoXmlNode::append_child(const char* name) const
{
    // A null handle, such as a refused append returns, accepts further appends silently. The
    // subtree under a misplaced element is thus dropped as a whole, without a message for each of
    // its parts.
    if (m_writer == nullptr) {
        if (m_node)
            logMessage("Saved XML appended to a loaded document: nothing is written");
        return HoXmlNode();
    }
    return m_writer->appendChild(m_serial, name);
}

// ---- HoXmlTape ----

HoXmlTape::~HoXmlTape()
{
    // Its pages are mapped: the next recordings take them.
    if (m_ops.capacity() >= HoXmlTextWriter::kSmallestStocked)
        HoXmlTextWriter::stockBuffer(std::move(m_ops));
}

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
    // Printing only reads the tape, so it can be repeated, or done in mid-recording.
    TapePrinter(m_names, m_nameOffsets, text).run(m_ops);
}

// ---- HoXmlTextWriter ----

HoXmlTextWriter::HoXmlTextWriter()
    : m_nameSlots(kFirstNameSlots, NameSlot{nullptr, 0, 0}), m_textSlots(kFirstNameSlots, TextSlot{0, 0, 0})
{
    m_open.reserve(16);
    // Needed for more than room: it puts the document's own entry on m_open, which root and
    // openParent expect to be there.
    reset();
}

void HoXmlTextWriter::reset()
{
    clearTape();
    // A writer records about as much each time: one buffer instead of a
    // chain of growing copies, a stocked one when there is one (the buffers
    // of printed tapes come back to the stock, their pages mapped), else
    // new room.
    const size_t wanted = m_lastOpsSize + m_lastOpsSize / 8;
    // The buffer at hand is good enough when it holds the last size, even without the extra
    // eighth. After a recording of 800000 bytes, 900000 are asked for only if the capacity is
    // below 800000. A new writer has a last size of 0 and reserves nothing.
    if (m_tape.m_ops.capacity() >= m_lastOpsSize)
        return;
    std::string stocked = bufferStock().take(wanted);
    if (stocked.capacity() >= wanted)
        m_tape.m_ops.swap(stocked);
    else
        m_tape.m_ops.reserve(wanted);
    // After the swap this is the writer's former buffer, too small for this recording but perhaps
    // of use to another.
    if (stocked.capacity() >= kSmallestStocked)
        stockBuffer(std::move(stocked));
}

void HoXmlTextWriter::clearTape()
{
    m_tape.m_ops.clear();
    m_tape.m_names.clear();
    m_tape.m_nameOffsets.clear();
    // Empties both name tables at once without touching them, since a slot counts only if it
    // carries the current generation. Unused slots hold 0, and the count starts at 1.
    ++m_generation;
    m_namesInSlots = 0;
    m_open.clear();
    // Serials are not restarted between recordings, so a handle from an earlier one matches no
    // open element and is reported as a fault instead of writing into the new document.
    m_open.push_back(Open{m_nextSerial++, false});
    m_faulty = false;
}

void HoXmlTextWriter::markFault()
{
    // One message for each recording, however many appends are refused. The flag is cleared with
    // the tape, so faulty() has to be asked before takeTape.
    if (!m_faulty)
        logMessage("Saved XML appended out of document order: part of the state is missing");
    m_faulty = true;
}

namespace {

// The 32-bit FNV-1a hash of the name's bytes; the unsigned multiplication wraps by definition.
uint32_t nameHash(const char* name, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<uint8_t>(name[i])) * 16777619u;
    return hash;
}

} // namespace

uint32_t HoXmlTextWriter::nameIdByText(const char* name)
{
    const size_t length = std::strlen(name);
    const uint32_t hash = nameHash(name, length);
    size_t mask = m_textSlots.size() - 1;
    size_t index = hash & mask;
    // Linear probing, with the mask relying on a power-of-two size. Slots are not removed within a
    // generation, and at least half stay empty, so the first empty slot proves the name is new and
    // ends the loop.
    for (;; index = (index + 1) & mask) {
        const TextSlot& slot = m_textSlots[index];
        if (slot.generation != m_generation)
            break;
        if (slot.hash == hash && std::strcmp(m_tape.m_names.data() + m_tape.m_nameOffsets[slot.id], name) == 0)
            return slot.id;
    }
    const auto id = static_cast<uint32_t>(m_tape.m_nameOffsets.size());
    // The offset is taken before the name is appended, and its place in the vector is the id.
    m_tape.m_nameOffsets.push_back(static_cast<uint32_t>(m_tape.m_names.size()));
    m_tape.m_names.append(name, length).push_back('\0');
    // The table stays at most half full: with 64 slots, ids 0 to 31 go in directly, and id 32 (33
    // * 2 = 66) makes it grow to 128.
    if ((size_t{id} + 1) * 2 <= m_textSlots.size()) {
        m_textSlots[index] = TextSlot{hash, id, m_generation};
        return id;
    }
    // Grown: every name of the recording goes into the larger table.
    m_textSlots.assign(m_textSlots.size() * 2, TextSlot{0, 0, 0});
    mask = m_textSlots.size() - 1;
    // Includes the new name, whose index in the old table no longer applies. All names differ, so
    // a free slot is enough and no texts are compared.
    for (uint32_t each = 0; each <= id; ++each) {
        const char* text = m_tape.m_names.data() + m_tape.m_nameOffsets[each];
        const uint32_t eachHash = nameHash(text, std::strlen(text));
        size_t at = eachHash & mask;
        while (m_textSlots[at].generation == m_generation)
            at = (at + 1) & mask;
        m_textSlots[at] = TextSlot{eachHash, each, m_generation};
    }
    return id;
}

uint32_t HoXmlTextWriter::nameId(const char* name)
{
    const size_t mask = m_nameSlots.size() - 1;
    // The multiplication spreads addresses that differ only in a few low bits, and the shift keeps
    // the top 24 bits of the product, the best mixed ones.
    size_t index = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    for (;;) {
        // The reference stays valid across the call to nameIdByText below, which changes the text
        // table and the tape's names but not these slots.
        NameSlot& slot = m_nameSlots[index];
        if (slot.generation != m_generation)
            break;
        if (slot.pointer == name) {
            if (std::strcmp(m_tape.m_names.data() + m_tape.m_nameOffsets[slot.id], name) == 0)
                return slot.id;
            // The address holds another text now (a name built in a buffer).
            slot.id = nameIdByText(name);
            return slot.id;
        }
        index = (index + 1) & mask;
    }
    // A new address: a name seen at another address keeps its id.
    const uint32_t id = nameIdByText(name);
    if ((m_namesInSlots + 1) * 2 > m_nameSlots.size()) {
        // Grown: the slots start over empty (every name is found again by
        // its text the next time its address comes).
        m_nameSlots.assign(m_nameSlots.size() * 2, NameSlot{nullptr, 0, 0});
        m_namesInSlots = 0;
        const size_t grownMask = m_nameSlots.size() - 1;
        // The mask has changed, so the index found in the smaller table must be computed again.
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
    // The document's entry must never be popped: takeTape stops at one entry, and openParent stops
    // at the parent it found.
    m_open.pop_back();
    m_tape.m_ops.push_back(static_cast<char>(kOpClose));
}

bool HoXmlTextWriter::openParent(uint32_t parentSerial)
{
    if (m_open.back().serial != parentSerial) {
        size_t parent = m_open.size();
        // Searches from the innermost element outwards. With serials 1, 2, 5 and 7 open and parent
        // 2, the search stops at 2 entries, and elements 7 and 5 are closed in that order. When
        // nothing matches, nothing is closed.
        while (parent > 0 && m_open[parent - 1].serial != parentSerial)
            --parent;
        if (parent == 0) {
            markFault();
            return false;
        }
        while (m_open.size() > parent)
            closeTop();
    }
    // From now on the parent has content, so a later attribute for it is refused.
    m_open.back().startTagOpen = false;
    return true;
}

HoXmlTape HoXmlTextWriter::takeTape()
{
    while (m_open.size() > 1)
        closeTop();
    HoXmlTape tape = std::move(m_tape);
    m_tape = HoXmlTape();
    // Remembered for the next reset, and read before clearTape empties what is left.
    m_lastOpsSize = tape.m_ops.size();
    // The next recording takes its buffer when it begins (reset), by when
    // the tapes printed meanwhile have given theirs back.
    clearTape();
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
    // The document's entry takes no attributes, hence at least two entries. The element must also
    // be the last one opened and have no child yet.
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
    // No entry is pushed on m_open: a scalar is complete in one operation and gives no handle.
    // Only the value's field that belongs to the kind is read.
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
        // Null gets an operation of its own, because putText records null and empty alike.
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
    // Kept in the name table like an element name, so a kind that recurs costs only its id.
    if (kindName != nullptr)
        putName(kindName);
    putRaw(ops, length);
    // The start tag stays open for attributes, as any element's does.
    m_open.push_back(Open{m_nextSerial++, true});
    return HoXmlNode(this, m_open.back().serial);
}

std::string* HoXmlTextWriter::beginRecord(uint32_t parentSerial, HoXmlRecordPrint print)
{
    if (!openParent(parentSerial))
        return nullptr;
    std::string& ops = m_tape.m_ops;
    ops.push_back(static_cast<char>(kOpRecord));
    putRaw(ops, print);
    // Kept as an offset, since the buffer may move while the record grows. The zero put next holds
    // the place of the length until endRecord knows it.
    m_recordStart = ops.size();
    putRaw(ops, uint32_t{0});
    return &ops;
}

void HoXmlTextWriter::endRecord()
{
    std::string& ops = m_tape.m_ops;
    // With the length field at 100 and the tape now 160 bytes long, the record has 160 - 100 - 4 =
    // 56 bytes. A HoXmlRecordWriter on the record must have been flushed or destroyed by now, or
    // its last values would fall outside this length.
    const auto length = static_cast<uint32_t>(ops.size() - m_recordStart - sizeof(uint32_t));
    std::memcpy(ops.data() + m_recordStart, &length, sizeof length);
}

void HoXmlTextWriter::reserve(size_t bytes)
{
    std::string& ops = m_tape.m_ops;
    if (ops.capacity() - ops.size() >= bytes)
        return;
    // (An empty string has room of its own for a few bytes: "none" is any
    // buffer smaller than asked for.)
    std::string stocked = bufferStock().take(ops.size() + bytes);
    if (stocked.capacity() >= ops.size() + bytes) {
        // The stocked buffer comes empty, so the recording so far is copied in before the swap.
        // Offsets into the tape, and the pointer that beginRecord returned, remain valid, because
        // the string object stays the same.
        stocked.append(ops);
        ops.swap(stocked);
        // The smaller buffer is stocked in turn.
        stocked.clear();
        if (stocked.capacity() >= kSmallestStocked)
            stockBuffer(std::move(stocked));
        return;
    }
    ops.reserve(ops.size() + bytes);
}
