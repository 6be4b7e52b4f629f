#include "Framework/HoStringTable.h"

#include <cstring>

uint32_t hashString(const char* text)
{
    if (text == nullptr)
        return 0;
    // Lengths are 32-bit, as in the data the hash was designed for.
    uint32_t length = uint32_t(std::strlen(text));
    uint32_t hash = length;
    uint32_t step = (length >> 5) | 1;
    uint32_t characters = length / step;
    for (uint32_t i = 0; i < characters; ++i) {
        int32_t c = static_cast<signed char>(text[i]);
        hash ^= (hash << 5) + (hash >> 2) + uint32_t(c);
    }
    return hash;
}

HoStringTable::HoStringTable()
{
    for (auto& head : m_buckets)
        head.store(nullptr, std::memory_order_relaxed);
}

HoStringTable::~HoStringTable()
{
    m_chunks.deleteAll();
    m_largeTexts.deleteAllArrays();
}

HoStringTableEntry* HoStringTable::findStringTableEntry(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    // The acquire pairs with the release that published the head; every entry
    // reachable from it was complete before it was published.
    uint32_t hash = hashString(text);
    HoStringTableEntry* entry = m_buckets[hash % kHoStringTableBuckets].load(std::memory_order_acquire);
    for (; entry != nullptr; entry = entry->next)
        if (entry->hash == hash && std::strcmp(entry->text, text) == 0)
            return entry;
    return nullptr;
}

const char* HoStringTable::addStringTableEntry(const char* text)
{
    if (text == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    return addLocked(text);
}

const char* HoStringTable::addLocked(const char* text)
{
    uint32_t hash = hashString(text);
    std::atomic<HoStringTableEntry*>& head = m_buckets[hash % kHoStringTableBuckets];
    HoStringTableEntry* entry = m_entries.allocate();
    entry->text = text;
    entry->hash = hash;
    entry->next = head.load(std::memory_order_relaxed);
    head.store(entry, std::memory_order_release);
    m_count.fetch_add(1, std::memory_order_relaxed);
    return text;
}

const char* HoStringTable::storeString(const char* text)
{
    if (text == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    return storeLocked(text);
}

const char* HoStringTable::storeLocked(const char* text)
{
    size_t length = std::strlen(text);
    // A chunk takes a text when used + length + 1 stays below the chunk size,
    // so a text of kHoStringChunkSize - 1 bytes or more never fits one.
    if (length + 1 >= size_t(kHoStringChunkSize)) {
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
        m_largeTexts.append(copy);
        return copy;
    }
    int32_t size = int32_t(length) + 1;
    // The used counts are scanned in their own contiguous list: reading each
    // chunk's count would touch a new 64 KB chunk per step.
    int32_t index = 0;
    while (index < m_chunkUsed.count() && m_chunkUsed[index] + size >= kHoStringChunkSize)
        ++index;
    if (index == m_chunks.count()) {
        auto* chunk = new EStringBufferInstance();
        try {
            m_chunks.append(chunk);
            m_chunkUsed.append(0);
        } catch (...) {
            if (m_chunks.count() > index)
                m_chunks.removeAt(index);
            delete chunk;
            throw;
        }
    }
    EStringBufferInstance* chunk = m_chunks[index];
    char* copy = chunk->text + chunk->used;
    std::memcpy(copy, text, size_t(size));
    chunk->used += size;
    m_chunkUsed[index] = chunk->used;
    return copy;
}

const char* HoStringTable::internString(const char* text)
{
    if (text == nullptr)
        return nullptr;
    if (HoStringTableEntry* entry = findStringTableEntry(text))
        return entry->text;
    // Look again under the lock: another thread may have added the text since.
    std::lock_guard<std::mutex> guard(m_lock);
    if (HoStringTableEntry* entry = findStringTableEntry(text))
        return entry->text;
    return addLocked(storeLocked(text));
}

void HoStringTable::registerNames()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_namesRegistered)
        return;
    m_namesRegistered = true;
    const char* const* names = registeredNames();
    // A name interned before this (a key of the first configuration files
    // read) keeps its pointer: shadowing it with the literal would make every
    // key stored under the earlier pointer unfindable.
    for (int32_t i = 0, count = registeredNameCount(); i < count; ++i)
        if (findStringTableEntry(names[i]) == nullptr)
            addLocked(names[i]);
}

int32_t HoStringTable::chunkCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chunks.count();
}

HoStringTable& gameStringTable()
{
    // Never destroyed: interned pointers stay valid during static destruction.
    static HoStringTable* table = new HoStringTable();
    return *table;
}
