#pragma once

#include <cstdint>

#include "Content/HoPickingAnimation.h"
#include "Framework/EArray.h"
#include "Framework/EProducer.h"

// The records of a content's picking flights: each is taken cleared from the
// free list or the pool and listed as running; a record taken out of the
// list goes back to the free list once its effects are given back. Records
// are never deleted one by one: they live as long as this object. The list
// keeps start order except that a removal moves the last record into the
// gap. Main thread only.
class HoPickingRecords {
public:
    HoPickingRecords() = default;
    HoPickingRecords(const HoPickingRecords&) = delete;
    HoPickingRecords& operator=(const HoPickingRecords&) = delete;

    // A cleared record, appended to the running list.
    HoPickingAnimation* take();
    int32_t count() const { return m_running.count(); }
    // The running record at an index, or null outside the list.
    HoPickingAnimation* at(int32_t index) const
    {
        return index >= 0 && index < m_running.count() ? m_running[index] : nullptr;
    }
    // Takes the record at an index out of the running list (the last one
    // takes its place) and returns it.
    HoPickingAnimation* removeAt(int32_t index);
    // Puts a record that left the running list on the free list.
    void recycle(HoPickingAnimation* record);

    HoPickingAnimation* const* begin() const { return m_running.begin(); }
    HoPickingAnimation* const* end() const { return m_running.end(); }

private:
    EProducer<HoPickingAnimation> m_pool;
    HoPickingAnimation* m_freeList = nullptr;
    EArray<HoPickingAnimation*> m_running;
};
