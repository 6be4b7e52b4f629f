#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Framework/EArray.h"
#include "Framework/EProducer.h"

// Interned names.
//
// Every key of the game layer (configuration keys, property, element, group
// and scene names, script variables and commands, content and resource names)
// is stored once in the game's name table and handled from then on as the
// pointer to that one stored text: two keys are equal exactly when their
// pointers are equal. Interned texts never move and are never freed while the
// table lives (the game's table lives until the process ends).
//
// Typical use:
//   const char* key = internName(text);                        // find or add
//   if (HoStringTableEntry* e = gameStringTable().findStringTableEntry(text))
//       key = e->text;                                          // find only
//
// Threads: every operation may be called from any thread (the main thread and
// the content loader thread intern at the same time). Look-ups take no lock;
// adding and storing take the table lock.

// The bytes of text in one string chunk. A text of kHoStringChunkSize - 1
// bytes or more (with its terminator) gets an allocation of its own.
constexpr int32_t kHoStringChunkSize = 65536;

// The hash of a text: h = length; step = (length >> 5) | 1; the first
// length / step characters, one after another, each fold in as
// h ^= (h << 5) + (h >> 2) + c, with c a signed byte (128-255 negative). Texts
// of 64 bytes or more are hashed only by their first part. 0 for null. The
// resource manager's index buckets its names by it.
uint32_t hashString(const char* text);

// One interned text. Entries are set before they are published and never
// change afterwards; they live as long as the table.
struct HoStringTableEntry {
    const char* text;
};

// 64 KB of stored texts followed by the count of bytes used.
struct EStringBufferInstance {
    char text[kHoStringChunkSize];
    int32_t used;
};

class HoStringTable {
public:
    HoStringTable();
    ~HoStringTable();
    HoStringTable(const HoStringTable&) = delete;
    HoStringTable& operator=(const HoStringTable&) = delete;

    // The entry of a text (compared byte for byte, case-sensitive), or null.
    // When a text was added twice the newer entry is found. Takes no lock.
    // The table grows with its texts, so a look-up stays about one probe.
    HoStringTableEntry* findStringTableEntry(const char* text) const;
    // The interned pointer of a text that is already in the table, or null;
    // never adds the text (lookups by a name nothing interned find nothing).
    const char* findInterned(const char* text) const
    {
        HoStringTableEntry* entry = findStringTableEntry(text);
        return entry != nullptr ? entry->text : nullptr;
    }

    // Adds the given pointer itself as a new entry and returns it; the text
    // must stay valid as long as the table. An entry of the same text that was
    // there before is shadowed: look-ups find the new one. Null is ignored.
    const char* addStringTableEntry(const char* text);

    // A copy of the text that lives as long as the table (null for null).
    // Copies go into 64 KB chunks; a longer text gets its own allocation.
    const char* storeString(const char* text);

    // The interned pointer of a text: the stored entry's text when there is
    // one, else a stored copy that is added. Two threads interning the same new
    // text at the same time get the same pointer. Null for null.
    const char* internString(const char* text);

    // Adds the program's fixed names (registeredNames()), in their order, as
    // entries whose texts are the literals themselves. Runs once per table; a
    // second call does nothing. A name already interned keeps its earlier
    // pointer (an interned pointer never changes); call it before anything
    // else interns these texts.
    //
    // Afterwards internString("picked") returns registeredNames()[0]. Code
    // that compares an interned name with a fixed name compares it with
    // internString of the text (or with registeredNames()); a literal written
    // in another file is not guaranteed to share the registered address.
    void registerNames();

    int32_t entryCount() const { return m_count.load(std::memory_order_relaxed); }
    int32_t chunkCount() const;

    // The fixed names in their registration order, and their number.
    static const char* const* registeredNames();
    static int32_t registeredNameCount();

private:
    // One place of the open-addressed index: an entry and its text's hash.
    // A place is empty until its entry is published, and then holds an entry
    // of that text for good (a newer entry of the text may replace it).
    struct Slot {
        std::atomic<HoStringTableEntry*> entry;
        uint64_t hash;
    };
    // The index: a power-of-two count of places, at most half of them used.
    // It grows by doubling into a new index; readers that still hold an older
    // one finish their look-up there, so older ones are kept until the table
    // is destroyed (together they are smaller than the newest).
    struct Index {
        uint32_t shift; // 64 - log2(capacity): a hash's home is hash >> shift
        uint64_t mask;  // capacity - 1
        Slot* slots;
        Index* older;   // the index this one replaced, or null
    };

    HoStringTableEntry* find(const char* text, uint64_t hash) const;
    // Callers hold m_lock.
    const char* addLocked(const char* text, uint64_t hash);
    const char* storeLocked(const char* text);
    void growLocked();

    std::atomic<Index*> m_index{nullptr};
    uint64_t m_usedSlots = 0;
    std::atomic<int32_t> m_count{0};
    EProducer<HoStringTableEntry> m_entries;
    EArray<EStringBufferInstance*, 0> m_chunks;
    EArray<int32_t, 0> m_chunkUsed; // each chunk's used count, in chunk order
    EArray<char*, 1> m_largeTexts;
    bool m_namesRegistered = false;
    mutable std::mutex m_lock;
};

// The process-wide name table, which the game object owns and forwards to.
// Created on first use; lives until the process ends.
HoStringTable& gameStringTable();

// The game table's interned pointer of a text (find or add); null for null.
const char* internName(const char* text);
