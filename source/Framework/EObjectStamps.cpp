#include "Framework/EObjectStamps.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace {

// A stamp: the slot in its low bits, the slot's use count above them.
constexpr uint32_t kSlotBits = 22;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1u;
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunkCount = 1u << (kSlotBits - kChunkBits);
// Slots given back are taken again only once this many wait, so that a slot
// comes back late and seldom.
constexpr size_t kFreeSlotsBeforeReuse = 16384;

struct StampSlot {
    std::atomic<const void*> object{nullptr};
    std::atomic<uint32_t> stamp{0};
};

// The table's chunks: made under the table's lock and never freed, so a
// check reads them without one. Set before any code runs (all null), so a
// check needs no guard of a first use.
constinit std::atomic<StampSlot*> stampChunks[kChunkCount] = {};

struct StampTable {
    std::mutex lock;
    std::deque<uint32_t> freeSlots;
    // Slot 0 is never used: no stamp is 0.
    uint32_t nextSlot = 1;
};

StampTable& stampTable()
{
    static StampTable& table = *new StampTable();
    return table;
}

EObjectStampReader stampReaders[32] = {};

} // namespace

uint32_t issueObjectStamp(const void* object)
{
    StampTable& table = stampTable();
    std::lock_guard<std::mutex> hold(table.lock);
    uint32_t slot = 0;
    if (table.freeSlots.size() >= kFreeSlotsBeforeReuse || (table.nextSlot > kSlotMask && !table.freeSlots.empty())) {
        slot = table.freeSlots.front();
        table.freeSlots.pop_front();
    } else if (table.nextSlot <= kSlotMask) {
        slot = table.nextSlot++;
    } else {
        return 0;
    }
    std::atomic<StampSlot*>& chunkPointer = stampChunks[slot >> kChunkBits];
    StampSlot* chunk = chunkPointer.load(std::memory_order_relaxed);
    if (chunk == nullptr) {
        chunk = new StampSlot[kChunkSize];
        chunkPointer.store(chunk, std::memory_order_release);
    }
    StampSlot& entry = chunk[slot & (kChunkSize - 1u)];
    const uint32_t uses = (entry.stamp.load(std::memory_order_relaxed) >> kSlotBits) + 1u;
    const uint32_t stamp = slot | (uses << kSlotBits);
    entry.object.store(object, std::memory_order_relaxed);
    entry.stamp.store(stamp, std::memory_order_release);
    return stamp;
}

void retireObjectStamp(uint32_t stamp)
{
    if (stamp == 0)
        return;
    StampTable& table = stampTable();
    const uint32_t slot = stamp & kSlotMask;
    std::lock_guard<std::mutex> hold(table.lock);
    StampSlot* chunk = stampChunks[slot >> kChunkBits].load(std::memory_order_relaxed);
    if (chunk == nullptr)
        return;
    StampSlot& entry = chunk[slot & (kChunkSize - 1u)];
    if (entry.stamp.load(std::memory_order_relaxed) != stamp)
        return;
    // The use count stays, so the slot's next stamp differs from this one.
    entry.object.store(nullptr, std::memory_order_relaxed);
    entry.stamp.store(stamp & ~kSlotMask, std::memory_order_release);
    table.freeSlots.push_back(slot);
}

bool objectStampHolds(uint32_t stamp, const void* object)
{
    const uint32_t slot = stamp & kSlotMask;
    if (slot == 0)
        return false;
    const StampSlot* chunk = stampChunks[slot >> kChunkBits].load(std::memory_order_acquire);
    if (chunk == nullptr)
        return false;
    const StampSlot& entry = chunk[slot & (kChunkSize - 1u)];
    return entry.stamp.load(std::memory_order_acquire) == stamp && entry.object.load(std::memory_order_relaxed) == object;
}

void installObjectStampReader(int32_t kind, EObjectStampReader reader)
{
    if (kind >= 0 && kind < 32)
        stampReaders[kind] = reader;
}

uint32_t readObjectStamp(int32_t kind, const void* object)
{
    if (object == nullptr || kind < 0 || kind >= 32 || stampReaders[kind] == nullptr)
        return 0;
    return stampReaders[kind](object);
}
