#pragma once

#include <cstdint>

#include "Framework/EArray.h"

// The number of objects in one block of a pool.
constexpr int32_t kEProducerBufferSize = 100;

// One block of a pool: 100 objects, all constructed when the block is made,
// handed out strictly from the front (objects[0 .. used-1] are in use).
template <typename T>
struct EProducerBuffer {
    T objects[kEProducerBufferSize];
    int32_t used = 0;
};

// EProducer<T>: an arena of objects of one type.
//
// Objects come from blocks of 100 (or, for a request of more than 100, from an
// array of their own) and are never given back one by one: every object lives
// until the pool is destroyed, which destroys all objects of every block,
// handed out or not. Objects of one request are consecutive.
//
// Objects are value-initialised when their block is made: types with a
// default constructor run it, plain types start zeroed.
//
// Nothing locks: a pool is used by the thread of its owner or under the
// owner's lock.
template <typename T>
class EProducer {
public:
    EProducer()
    {
        m_buffers.setGrowStep(1);
        m_separateArrays.setGrowStep(1);
    }
    EProducer(const EProducer&) = delete;
    EProducer& operator=(const EProducer&) = delete;

    virtual ~EProducer()
    {
        m_buffers.deleteAll();
        m_separateArrays.deleteAllArrays();
    }

    // The growth step of the block list (at least 1).
    virtual void setGrowStep(int32_t step) { m_buffers.setGrowStep(step); }

    // One object: from the newest block with room (blocks are scanned from the
    // last to the first), else from a new block.
    T* allocate()
    {
        for (int32_t i = m_buffers.count() - 1; i >= 0; --i) {
            EProducerBuffer<T>* buffer = m_buffers[i];
            if (buffer->used < kEProducerBufferSize)
                return &buffer->objects[buffer->used++];
        }
        EProducerBuffer<T>* buffer = newBuffer();
        buffer->used = 1;
        return &buffer->objects[0];
    }

    // `count` consecutive objects. More than 100 get an array of their own;
    // otherwise they come from the newest block where they fit, else from a new
    // block. A request for 0 returns where the next object of the newest block
    // would be and takes nothing. Null for a negative count.
    T* allocateArray(int32_t count)
    {
        if (count > kEProducerBufferSize) {
            T* array = new T[size_t(count)]();
            m_separateArrays.append(array);
            return array;
        }
        return allocateInBuffer(count);
    }

    // `count` consecutive objects from a block, never from an array of their
    // own. Null for a count outside 0..100.
    T* allocateInBuffer(int32_t count)
    {
        if (count < 0 || count > kEProducerBufferSize)
            return nullptr;
        for (int32_t i = m_buffers.count() - 1; i >= 0; --i) {
            EProducerBuffer<T>* buffer = m_buffers[i];
            if (buffer->used + count <= kEProducerBufferSize) {
                T* result = buffer->objects + buffer->used;
                buffer->used += count;
                return result;
            }
        }
        EProducerBuffer<T>* buffer = newBuffer();
        buffer->used = count;
        return buffer->objects;
    }

    // The blocks in order of creation, and the arrays of more than 100.
    const EArray<EProducerBuffer<T>*, 0>& buffers() const { return m_buffers; }
    const EArray<T*, 1>& separateArrays() const { return m_separateArrays; }

private:
    EProducerBuffer<T>* newBuffer()
    {
        auto* buffer = new EProducerBuffer<T>();
        try {
            m_buffers.append(buffer);
        } catch (...) {
            delete buffer;
            throw;
        }
        return buffer;
    }

    EArray<EProducerBuffer<T>*, 0> m_buffers;
    EArray<T*, 1> m_separateArrays;
};

// A recycling list kept beside a pool by an owner that reuses pool objects.
// The list is kept apart from the objects, so a given-back object keeps its
// contents (a virtual table included) untouched; the taker reinitialises what
// it takes. Last given back, first taken.
template <typename T>
class ERecyclingList {
public:
    ERecyclingList() { m_free.setGrowStep(kEProducerBufferSize); }

    // A given-back object when there is one, else a new one from the pool.
    T* take(EProducer<T>& pool)
    {
        if (m_free.count() > 0)
            return m_free.removeAt(m_free.count() - 1);
        return pool.allocate();
    }

    // Puts a pool object on the list; it must come from the pool that later
    // takes it, and must not be on the list already.
    void giveBack(T* object)
    {
        if (object != nullptr)
            m_free.append(object);
    }

    int32_t count() const { return m_free.count(); }

private:
    EArray<T*, 0> m_free;
};
