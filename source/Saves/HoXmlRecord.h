#pragma once

#include <cstddef>
#include <cstdint>

#include <pugixml.hpp>

// The children of one loaded record (an element's saved fields, say), found
// by name. child(key) gives what pugi::xml_node::child(key) gives: the first
// child of that name in document order, or a null node.
//
// A record is saved by one routine and loaded by the same routine, so its
// look-ups mostly come in the order of its children: each one starts where
// the one before stopped, and usually finds its child there with a single
// comparison. A child found further on (a few children ahead) is taken when
// no child passed before can bear its name: the record keeps a filter of the
// names it passed, and a name the filter may hold, or a key not found ahead,
// is looked up by pugixml from the first child. A damaged or hand-edited
// record (children out of order, missing, repeated or extra) reads the same,
// only slower.
class HoXmlRecord {
public:
    HoXmlRecord() = default;
    explicit HoXmlRecord(pugi::xml_node parent);

    // Logically const: the look-ups only move where the next one starts.
    pugi::xml_node child(const char* key) const;
    pugi::xml_node node() const { return m_parent; }

    // Whether two names are the same text; where the key's text ends when
    // they are (null otherwise).
    static const char* sameName(const char* name, const char* key)
    {
        for (; *name == *key; ++name, ++key)
            if (*key == '\0')
                return key;
        return nullptr;
    }

private:
    static constexpr int kLookAhead = 8;       // children a look-up walks before pugixml's look-up
    static constexpr uint32_t kFilterBits = 1024; // a power of two

    // Two bit positions below kFilterBits drawn from a name.
    struct NameBits {
        uint32_t first;
        uint32_t second;
    };
    static NameBits nameBits(const char* name, size_t length);
    // Whether the filter may hold the name already; it holds it afterwards.
    bool passAndCheck(NameBits bits) const;

    pugi::xml_node m_parent;
    // The first child the look-ups have not passed.
    mutable pugi::xml_node m_next;
    // Each passed child's name sets two bits.
    mutable uint64_t m_passed[kFilterBits / 64] = {};
};
