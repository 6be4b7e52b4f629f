#pragma once

#include <cstdint>

#include <pugixml.hpp>

// The children of one loaded record (an element's saved fields, say), found
// by name: the names are read once, when the record is opened, and each
// look-up after that compares one name. child(key) gives what
// pugi::xml_node::child(key) gives: the first child of that name in document
// order, or a null node. A record of more children than it indexes finds the
// rest by pugixml's own look-up.
class HoXmlRecord {
public:
    HoXmlRecord() = default;
    explicit HoXmlRecord(pugi::xml_node parent);

    pugi::xml_node child(const char* key) const;
    pugi::xml_node node() const { return m_parent; }

private:
    static constexpr uint32_t kSlots = 128; // a power of two; at most half are held
    struct Slot {
        pugi::xml_node_struct* node;
        uint32_t hash;
    };

    bool place(pugi::xml_node_struct* node, uint32_t hash, const char* name);
    void grow();

    pugi::xml_node m_parent;
    bool m_indexed = false;
    uint32_t m_mask = 0;
    // Only the first m_mask + 1 are in use (and cleared).
    Slot m_slots[kSlots];
};
