/*
 * Keeps flight records in a running list and reuses recycled ones newest first.
 */
#include "Content/HoPickingRecords.h"

HoPickingAnimation* HoPickingRecords::take()
{
    HoPickingAnimation* record = m_freeList;
    // The head moves on before the record is cleared, because clearing wipes nextFree.
    if (record != nullptr)
        m_freeList = record->nextFree;
    else
        record = m_pool.allocate();
    *record = HoPickingAnimation{};
    m_running.append(record);
    return record;
}

HoPickingAnimation* HoPickingRecords::removeAt(int32_t index)
{
    return m_running.removeAtUnordered(index);
}

void HoPickingRecords::recycle(HoPickingAnimation* record)
{
    record->nextFree = m_freeList;
    m_freeList = record;
}
