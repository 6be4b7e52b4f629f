#include "Saves/HoXmlRecord.h"

#include <cstring>

HoXmlRecord::HoXmlRecord(pugi::xml_node parent) : m_parent(parent), m_next(parent.first_child()) {}

HoXmlRecord::NameBits HoXmlRecord::nameBits(const char* name, size_t length)
{
    // The length and three characters: the field names of one record mostly
    // differ in their length or their end.
    const auto* text = reinterpret_cast<const unsigned char*>(name);
    const uint64_t packed = static_cast<uint64_t>(length) | static_cast<uint64_t>(text[0]) << 16 |
                            static_cast<uint64_t>(text[length / 2]) << 24 |
                            static_cast<uint64_t>(text[length - 1]) << 32;
    const uint64_t mixed = packed * 0x9E3779B97F4A7C15ull;
    return {static_cast<uint32_t>(mixed >> 54) & (kFilterBits - 1),
            static_cast<uint32_t>(mixed >> 40) & (kFilterBits - 1)};
}

bool HoXmlRecord::passAndCheck(NameBits bits) const
{
    uint64_t& first = m_passed[bits.first / 64];
    uint64_t& second = m_passed[bits.second / 64];
    const uint64_t firstBit = uint64_t{1} << (bits.first % 64);
    const uint64_t secondBit = uint64_t{1} << (bits.second % 64);
    const bool held = (first & firstBit) != 0 && (second & secondBit) != 0;
    first |= firstBit;
    second |= secondBit;
    return held;
}

pugi::xml_node HoXmlRecord::child(const char* key) const
{
    // The usual case: the key names the child where the last look-up stopped.
    pugi::xml_node candidate = m_next;
    const char* name = candidate.name(); // "" for text and past the last child
    if (name[0] == key[0] && name[0] != '\0') {
        if (const char* end = sameName(name, key)) {
            m_next = candidate.next_sibling();
            // Every child before it was passed: a name the filter may hold
            // may belong to one of them.
            return passAndCheck(nameBits(key, static_cast<size_t>(end - key))) ? m_parent.child(key) : candidate;
        }
    }
    // No child is named "" (text has no name and is never found).
    if (key[0] == '\0')
        return m_parent.child(key);
    // A few children further on; the names walked past are all different
    // from the key.
    const char* skipped[kLookAhead];
    int skippedCount = 0;
    for (int step = 0; step < kLookAhead; ++step) {
        if (name[0] == '\0') {
            if (!candidate)
                break;
        } else if (sameName(name, key) == nullptr) {
            skipped[skippedCount++] = name;
        } else {
            const size_t length = std::strlen(key);
            const bool earlierMayExist = passAndCheck(nameBits(key, length));
            for (int i = 0; i < skippedCount; ++i)
                passAndCheck(nameBits(skipped[i], std::strlen(skipped[i])));
            m_next = candidate.next_sibling();
            return earlierMayExist ? m_parent.child(key) : candidate;
        }
        candidate = candidate.next_sibling();
        name = candidate.name();
    }
    return m_parent.child(key);
}
