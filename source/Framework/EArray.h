#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// EArray<T, n>: the list type of the game layer.
//
// - Storage grows by a fixed step (10 unless setGrowStep says otherwise), never
//   by doubling. Growth may move the block: a pointer into items() is invalid
//   after any operation that can grow.
// - The block is raw C-heap memory; slots are moved by byte copy and no
//   constructor or destructor ever runs for a slot, so T must be a pointer or
//   plain data (trivially copyable and trivially destructible).
// - Every slot at or past count() reads as zero: grown slots are zero-filled,
//   a slot opened by insertAt/appendSlot/setAt reads zero until the caller
//   stores into it, and the slot a removal vacates is cleared.
// - The array never deletes its items, except in deleteAll(). `n` only chooses
//   how deleteAll() releases pointer items: 0 single-object delete, 1 array
//   delete.
// - Nothing locks: an array is used from one thread or under its owner's lock.
// - Allocation failure throws std::bad_alloc and leaves the array unchanged.
template <typename T, int n = 0>
class EArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "EArray holds pointers or plain data only");
    static_assert(n == 0 || n == 1, "n is 0 (delete) or 1 (delete[])");

public:
    using value_type = T;

    EArray() = default;
    EArray(const EArray&) = delete;
    EArray& operator=(const EArray&) = delete;

    // Frees the block. Items are not deleted.
    virtual ~EArray() { freeBlock(); }

    // The number of slots added per growth; must be at least 1 (smaller values
    // are taken as 1). The next growth uses it.
    virtual void setGrowStep(int32_t step) { m_growStep = step < 1 ? 1 : step; }

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    int32_t growStep() const { return m_growStep; }
    bool isEmpty() const { return m_count == 0; }

    // The block of capacity() slots; null while the capacity is 0.
    T* items() { return m_items; }
    const T* items() const { return m_items; }

    // Slot access without a bounds check; index must be below capacity().
    T& operator[](int32_t index) { return m_items[index]; }
    const T& operator[](int32_t index) const { return m_items[index]; }

    // Slot access with a check: T{} (null) for an index outside 0..count-1.
    T at(int32_t index) const
    {
        return index >= 0 && index < m_count ? m_items[index] : T{};
    }

    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    // Opens slot `index`: grows when needed, moves the items at index..count-1
    // up by one, and leaves the opened slot zero for the caller to fill. The
    // count becomes max(count + 1, index + 1). A negative index does nothing.
    void insertAt(int32_t index)
    {
        if (index < 0)
            return;
        growFor(index);
        if (index < m_count) {
            std::memmove(static_cast<void*>(m_items + index + 1), m_items + index,
                         sizeof(T) * static_cast<size_t>(m_count - index));
            std::memset(static_cast<void*>(m_items + index), 0, sizeof(T));
        }
        raiseCount(index);
    }

    // Stores the item in a new slot at the end and returns it.
    T append(T item)
    {
        int32_t index = m_count;
        insertAt(index);
        m_items[index] = item;
        return item;
    }

    // Grows and raises the count like insertAt, but never moves items; callers
    // pass count() and store the item there.
    void appendSlot(int32_t index)
    {
        if (index < 0)
            return;
        growFor(index);
        raiseCount(index);
    }

    // Stores the item at `index` (not negative), opening the slot first when
    // index >= count(); whatever the slot held is replaced.
    void setAt(int32_t index, T item)
    {
        if (index < 0)
            return;
        if (index >= m_count)
            insertAt(index);
        m_items[index] = item;
    }

    // Appends the item unless a slot below count() already holds it.
    void addUnique(T item)
    {
        if (indexOf(item) < 0)
            append(item);
    }

    // The first slot below count() holding the item, or -1.
    int32_t indexOf(T item) const
    {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_items[i] == item)
                return i;
        return -1;
    }

    // Removes the first slot holding the item, keeping the order of the rest.
    // Returns the item, or null (T{}) when the array does not hold it.
    T remove(T item)
    {
        int32_t index = indexOf(item);
        if (index < 0)
            return T{};
        return removeAt(index);
    }

    // Removes the item at the index, keeping the order of the rest; null
    // (T{}) for an index outside 0..count-1.
    T removeAt(int32_t index)
    {
        if (index < 0 || index >= m_count)
            return T{};
        T item = m_items[index];
        --m_count;
        std::memmove(static_cast<void*>(m_items + index), m_items + index + 1,
                     sizeof(T) * static_cast<size_t>(m_count - index));
        std::memset(static_cast<void*>(m_items + m_count), 0, sizeof(T));
        return item;
    }

    // Removes the item at the index by moving the last item into the hole;
    // the order is not kept. Null (T{}) for an index outside 0..count-1.
    T removeAtUnordered(int32_t index)
    {
        if (index < 0 || index >= m_count)
            return T{};
        T item = m_items[index];
        --m_count;
        if (index != m_count)
            m_items[index] = m_items[m_count];
        std::memset(static_cast<void*>(m_items + m_count), 0, sizeof(T));
        return item;
    }

    // Frees the block; the growth step is kept and the array stays usable.
    // Items are not deleted.
    void clear() { freeBlock(); }

    // Deletes every non-null item below count() (delete for n = 0, delete[]
    // for n = 1), then frees the block like clear().
    void deleteAll()
        requires std::is_pointer_v<T>
    {
        for (int32_t i = 0; i < m_count; ++i) {
            T item = m_items[i];
            m_items[i] = nullptr;
            if (item == nullptr)
                continue;
            if constexpr (n == 0)
                delete item;
            else
                delete[] item;
        }
        freeBlock();
    }

    // The name of deleteAll() for arrays of arrays.
    void deleteAllArrays()
        requires(std::is_pointer_v<T> && n == 1)
    {
        deleteAll();
    }

private:
    // Makes room for slot `index` and for one more item: grows by whole steps
    // when the index lies past the block or the array is full.
    void growFor(int32_t index)
    {
        if (index < m_capacity && m_count < m_capacity)
            return;
        int64_t step = m_growStep < 1 ? 1 : m_growStep;
        int64_t capacity = int64_t(m_capacity) + step;
        if (capacity <= index)
            capacity += ((int64_t(index) - capacity) / step + 1) * step;
        if (capacity > INT32_MAX || size_t(capacity) > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* block = std::realloc(static_cast<void*>(m_items), sizeof(T) * size_t(capacity));
        if (block == nullptr)
            throw std::bad_alloc();
        m_items = static_cast<T*>(block);
        std::memset(static_cast<void*>(m_items + m_capacity), 0,
                    sizeof(T) * size_t(capacity - m_capacity));
        m_capacity = int32_t(capacity);
    }

    void raiseCount(int32_t index) { m_count = index + 1 > m_count + 1 ? index + 1 : m_count + 1; }

    void freeBlock()
    {
        std::free(static_cast<void*>(m_items));
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    int32_t m_count = 0;
    int32_t m_growStep = 10;
    int32_t m_capacity = 0;
    T* m_items = nullptr;
};

// A forward cursor over an EArray of pointers. A new cursor stands before the
// first slot: the first next() yields slot 0. The count is read at each step,
// so items appended during the walk are visited.
template <typename T, int n = 0>
class EArrayIterator {
public:
    explicit EArrayIterator(const EArray<T, n>* array) : m_array(array) {}

    // Moves to the next slot; false once the index reaches the count.
    bool next()
    {
        ++m_index;
        if (m_array == nullptr || m_index >= m_array->count())
            return false;
        m_item = (*m_array)[m_index];
        return true;
    }

    T item() const { return m_item; }
    int32_t index() const { return m_index; }

private:
    const EArray<T, n>* m_array;
    int32_t m_index = -1;
    T m_item{};
};
