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

namespace {

// The index's hash: eight bytes a step, spread over all 64 bits so that the
// top bits pick a place. Any short text costs two multiplications.
inline uint64_t load64(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline uint64_t load32(const char* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline uint64_t mix(uint64_t hash, uint64_t word)
{
    hash = (hash ^ word) * 0xbf58476d1ce4e5b9ull;
    return hash ^ (hash >> 31);
}

uint64_t indexHash(const char* text, size_t length)
{
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    const char* end = text + length;
    if (length >= 8) {
        for (; end - text > 8; text += 8)
            hash = mix(hash, load64(text));
        // The last eight bytes, overlapping the previous word if need be.
        hash = mix(hash, load64(end - 8));
    } else if (length >= 4) {
        hash = mix(hash, load32(text) | load32(end - 4) << 32);
    } else if (length > 0) {
        hash = mix(hash, uint64_t(uint8_t(text[0])) | uint64_t(uint8_t(text[length / 2])) << 8 |
                             uint64_t(uint8_t(end[-1])) << 16);
    }
    hash *= 0x94d049bb133111ebull;
    return hash ^ (hash >> 29);
}

constexpr uint32_t kInitialIndexBits = 10;

} // namespace

HoStringTable::HoStringTable()
{
    auto* index = new Index;
    index->shift = 64 - kInitialIndexBits;
    index->mask = (uint64_t(1) << kInitialIndexBits) - 1;
    index->slots = new Slot[index->mask + 1]();
    index->older = nullptr;
    m_index.store(index, std::memory_order_relaxed);
}

HoStringTable::~HoStringTable()
{
    for (Index* index = m_index.load(std::memory_order_relaxed); index != nullptr;) {
        Index* older = index->older;
        delete[] index->slots;
        delete index;
        index = older;
    }
    m_chunks.deleteAll();
    m_largeTexts.deleteAllArrays();
}

HoStringTableEntry* HoStringTable::findStringTableEntry(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    return find(text, indexHash(text, std::strlen(text)));
}

HoStringTableEntry* HoStringTable::find(const char* text, uint64_t hash) const
{
    // The acquires pair with the releases that published the index and each
    // entry: what a reader reaches was complete before it was published. A
    // reader holding an older index finds what was added before it grew.
    const Index* index = m_index.load(std::memory_order_acquire);
    for (uint64_t place = hash >> index->shift;; place = (place + 1) & index->mask) {
        const Slot& slot = index->slots[place];
        HoStringTableEntry* entry = slot.entry.load(std::memory_order_acquire);
        if (entry == nullptr)
            return nullptr;
        if (slot.hash == hash && std::strcmp(entry->text, text) == 0)
            return entry;
    }
}

const char* HoStringTable::addStringTableEntry(const char* text)
{
    if (text == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    return addLocked(text, indexHash(text, std::strlen(text)));
}

const char* HoStringTable::addLocked(const char* text, uint64_t hash)
{
    // Growing first keeps the table unchanged when memory runs out.
    if ((m_usedSlots + 1) * 2 > m_index.load(std::memory_order_relaxed)->mask + 1)
        growLocked();
    HoStringTableEntry* entry = m_entries.allocate();
    entry->text = text;
    Index* index = m_index.load(std::memory_order_relaxed);
    for (uint64_t place = hash >> index->shift;; place = (place + 1) & index->mask) {
        Slot& slot = index->slots[place];
        HoStringTableEntry* present = slot.entry.load(std::memory_order_relaxed);
        if (present == nullptr) {
            // The hash is in place before the entry makes the place used.
            slot.hash = hash;
            slot.entry.store(entry, std::memory_order_release);
            ++m_usedSlots;
            break;
        }
        if (slot.hash == hash && std::strcmp(present->text, text) == 0) {
            slot.entry.store(entry, std::memory_order_release);
            break;
        }
    }
    m_count.fetch_add(1, std::memory_order_relaxed);
    return text;
}

void HoStringTable::growLocked()
{
    const Index* current = m_index.load(std::memory_order_relaxed);
    auto* grown = new Index;
    grown->shift = current->shift - 1;
    grown->mask = current->mask * 2 + 1;
    try {
        grown->slots = new Slot[grown->mask + 1]();
    } catch (...) {
        delete grown;
        throw;
    }
    grown->older = const_cast<Index*>(current);
    for (uint64_t i = 0; i <= current->mask; ++i) {
        HoStringTableEntry* entry = current->slots[i].entry.load(std::memory_order_relaxed);
        if (entry == nullptr)
            continue;
        const uint64_t hash = current->slots[i].hash;
        uint64_t place = hash >> grown->shift;
        while (grown->slots[place].entry.load(std::memory_order_relaxed) != nullptr)
            place = (place + 1) & grown->mask;
        grown->slots[place].hash = hash;
        grown->slots[place].entry.store(entry, std::memory_order_relaxed);
    }
    m_index.store(grown, std::memory_order_release);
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
    const uint64_t hash = indexHash(text, std::strlen(text));
    if (HoStringTableEntry* entry = find(text, hash))
        return entry->text;
    // Look again under the lock: another thread may have added the text since.
    std::lock_guard<std::mutex> guard(m_lock);
    if (HoStringTableEntry* entry = find(text, hash))
        return entry->text;
    return addLocked(storeLocked(text), hash);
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
    for (int32_t i = 0, count = registeredNameCount(); i < count; ++i) {
        const uint64_t hash = indexHash(names[i], std::strlen(names[i]));
        if (find(names[i], hash) == nullptr)
            addLocked(names[i], hash);
    }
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

const char* internName(const char* text)
{
    return gameStringTable().internString(text);
}
