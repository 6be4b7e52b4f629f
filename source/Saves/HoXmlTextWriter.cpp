#include "Saves/HoXmlTextWriter.h"

#include <cstring>

#include "Engine/System/KLog.h"

namespace {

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

void appendEscaped(std::string& text, const char* value)
{
    const auto* at = reinterpret_cast<const unsigned char*>(value);
    for (;;) {
        const unsigned char* plain = at;
        while (*at != 0 && !kAttributeEscapes.special[*at])
            ++at;
        text.append(reinterpret_cast<const char*>(plain), static_cast<size_t>(at - plain));
        switch (*at) {
        case 0: return;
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

// ---- HoXmlTextWriter ----

HoXmlTextWriter::HoXmlTextWriter() { reset(); }

void HoXmlTextWriter::reset()
{
    m_text.clear();
    // A writer fills about as much text each time: one allocation instead of
    // a chain of growing copies.
    if (m_text.capacity() < m_lastLength)
        m_text.reserve(m_lastLength + m_lastLength / 8);
    m_open.clear();
    m_open.push_back(Open{m_nextSerial++, 0, 0, false});
    m_faulty = false;
}

void HoXmlTextWriter::markFault()
{
    if (!m_faulty)
        logMessage("Saved XML appended out of document order: part of the state is missing");
    m_faulty = true;
}

void HoXmlTextWriter::closeTop(std::string& text, std::vector<Open>& open)
{
    const Open top = open.back();
    open.pop_back();
    if (top.startTagOpen) {
        text.append(" />\n");
        return;
    }
    text.append(open.size() - 1, '\t');
    // The name is copied from the start tag, reserved first so that it stays put.
    text.reserve(text.size() + top.nameLength + 4);
    text.append("</");
    text.append(text.data() + top.nameOffset, top.nameLength);
    text.append(">\n");
}

HoXmlNode HoXmlTextWriter::appendChild(uint32_t parentSerial, const char* name)
{
    size_t parent = m_open.size();
    while (parent > 0 && m_open[parent - 1].serial != parentSerial)
        --parent;
    if (parent == 0) {
        markFault();
        return HoXmlNode();
    }
    while (m_open.size() > parent)
        closeTop(m_text, m_open);
    Open& owner = m_open.back();
    if (owner.startTagOpen) {
        m_text.append(">\n");
        owner.startTagOpen = false;
    }
    m_text.append(m_open.size() - 1, '\t');
    m_text.push_back('<');
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    const auto offset = static_cast<uint32_t>(m_text.size());
    m_text.append(name != nullptr ? name : "", length);
    m_open.push_back(Open{m_nextSerial++, offset, static_cast<uint32_t>(length), true});
    return HoXmlNode(this, m_open.back().serial);
}

void HoXmlTextWriter::appendAttribute(uint32_t serial, const char* name, const char* value)
{
    const Open& top = m_open.back();
    if (m_open.size() < 2 || top.serial != serial || !top.startTagOpen) {
        markFault();
        return;
    }
    m_text.push_back(' ');
    m_text.append(name != nullptr ? name : "");
    m_text.append("=\"");
    appendEscaped(m_text, value);
    m_text.push_back('"');
}

std::string HoXmlTextWriter::finish()
{
    while (m_open.size() > 1)
        closeTop(m_text, m_open);
    std::string text = std::move(m_text);
    m_text = std::string();
    m_lastLength = text.size();
    reset();
    return text;
}

std::string HoXmlTextWriter::closedText() const
{
    std::string text = m_text;
    std::vector<Open> open = m_open;
    while (open.size() > 1)
        closeTop(text, open);
    return text;
}
