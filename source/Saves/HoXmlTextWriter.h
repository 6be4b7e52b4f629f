#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

class HoXmlTextWriter;

// A node of an XML saved game, as the saving and loading routines hold it.
//
// Loading: a node of the parsed document; child, children, attribute and the
// rest read it as pugixml does.
//
// Saving: a handle to an element of a HoXmlTextWriter, which prints the text
// as the routines append. Children are appended in document order: a child
// appended to an element closes every element opened after it, and an
// attribute goes only to the element opened last, before its first child.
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

// Prints one XML document as its elements and attributes are appended, in the
// form of printSaveXml: no declaration, one element a line indented by tabs,
// "<name />" for an element without children, attribute values escaped ("&",
// "<", '"' and control characters as character references).
class HoXmlTextWriter {
public:
    HoXmlTextWriter();
    HoXmlTextWriter(const HoXmlTextWriter&) = delete;
    HoXmlTextWriter& operator=(const HoXmlTextWriter&) = delete;

    // The document itself: its children are the top elements.
    HoXmlNode root() { return HoXmlNode(this, m_open.front().serial); }
    // Empties the text; handles given before no longer write.
    void reset();
    // True when an element was appended since the last reset.
    bool hasContent() const { return !m_text.empty(); }
    // True when a handle was used out of document order since the last reset.
    bool faulty() const { return m_faulty; }
    // Closes every open element and hands the text over; the writer is empty
    // afterwards, its next text reserved as long as this one.
    std::string finish();
    // The text so far with every open element closed; the writer goes on.
    std::string closedText() const;

    HoXmlNode appendChild(uint32_t parentSerial, const char* name);
    void appendAttribute(uint32_t serial, const char* name, const char* value);

private:
    struct Open {
        uint32_t serial;
        uint32_t nameOffset; // where the name stands in the text (after "<")
        uint32_t nameLength;
        bool startTagOpen;
    };
    static void closeTop(std::string& text, std::vector<Open>& open);
    void markFault();

    std::string m_text;
    std::vector<Open> m_open; // the document, then the open elements
    uint32_t m_nextSerial = 1;
    size_t m_lastLength = 0; // of the text finish handed over last
    bool m_faulty = false;
};
