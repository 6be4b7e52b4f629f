#include "Saves/HoXmlRecord.h"

#include <cstring>

namespace {

uint32_t nameHash(const char* name)
{
    uint32_t hash = 2166136261u;
    for (const auto* at = reinterpret_cast<const unsigned char*>(name); *at != 0; ++at)
        hash = (hash ^ *at) * 16777619u;
    return hash;
}

constexpr uint32_t kFirstMask = 15;

} // namespace

HoXmlRecord::HoXmlRecord(pugi::xml_node parent) : m_parent(parent), m_mask(kFirstMask)
{
    for (uint32_t i = 0; i <= m_mask; ++i)
        m_slots[i] = Slot{nullptr, 0};
    uint32_t held = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        // Text has no name, and no key matches it.
        const char* name = child.name();
        if (name[0] == '\0')
            continue;
        if ((held + 1) * 2 > m_mask + 1) {
            if (m_mask + 1 == kSlots)
                return; // too many to index: pugixml looks them up
            grow();
        }
        if (place(child.internal_object(), nameHash(name), name))
            ++held;
    }
    m_indexed = true;
}

bool HoXmlRecord::place(pugi::xml_node_struct* node, uint32_t hash, const char* name)
{
    for (uint32_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        Slot& slot = m_slots[index];
        if (slot.node == nullptr) {
            slot = Slot{node, hash};
            return true;
        }
        // A later child of a name already held is never the first one.
        if (slot.hash == hash && std::strcmp(pugi::xml_node(slot.node).name(), name) == 0)
            return false;
    }
}

void HoXmlRecord::grow()
{
    // The held children move to a table twice the size, in the order they
    // came (slots keep no order, but names in them are all different).
    Slot held[kSlots / 2];
    uint32_t count = 0;
    for (uint32_t i = 0; i <= m_mask; ++i)
        if (m_slots[i].node != nullptr)
            held[count++] = m_slots[i];
    m_mask = m_mask * 2 + 1;
    for (uint32_t i = 0; i <= m_mask; ++i)
        m_slots[i] = Slot{nullptr, 0};
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t index = held[i].hash & m_mask;; index = (index + 1) & m_mask)
            if (m_slots[index].node == nullptr) {
                m_slots[index] = held[i];
                break;
            }
}

pugi::xml_node HoXmlRecord::child(const char* key) const
{
    if (!m_indexed)
        return m_parent.child(key);
    const uint32_t hash = nameHash(key);
    for (uint32_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const Slot& slot = m_slots[index];
        if (slot.node == nullptr)
            return pugi::xml_node();
        if (slot.hash == hash) {
            pugi::xml_node found(slot.node);
            if (std::strcmp(found.name(), key) == 0)
                return found;
        }
    }
}
