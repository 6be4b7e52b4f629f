#pragma once

// Bases of the engine classes.
//
// KObjectBase gives every engine object a virtual destructor, so an owner may
// delete it through a base pointer.
//
// KObjectListable is a plain intrusive list node. A listable class keeps one
// process-wide list of its live objects (KObjectList): its constructor appends
// the object at the tail, its destructor unlinks it. Owners walk the list from
// head to tail, so the object added first is met first. Lists take no lock:
// each is used from one thread.

class KObjectBase {
public:
    KObjectBase() = default;
    virtual ~KObjectBase() = default;

    KObjectBase(const KObjectBase&) = delete;
    KObjectBase& operator=(const KObjectBase&) = delete;
};

class KObjectListable : public KObjectBase {
public:
    KObjectListable* m_next = nullptr;
    KObjectListable* m_previous = nullptr;
};

// A list of listable objects: count, head, tail. It does not own its objects.
// T derives from KObjectListable; an object is in at most one list at a time.
template <class T>
class KObjectList {
public:
    T* head() const { return static_cast<T*>(m_head); }
    T* tail() const { return static_cast<T*>(m_tail); }
    int count() const { return m_count; }

    static T* next(const T* object) { return static_cast<T*>(object->m_next); }
    static T* previous(const T* object) { return static_cast<T*>(object->m_previous); }

    void append(T* object)
    {
        KObjectListable* node = object;
        node->m_next = nullptr;
        node->m_previous = m_tail;
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
    }

    // Unlinks an object of this list; an object that is not linked (no
    // neighbours and not the head) is left alone.
    void remove(T* object)
    {
        KObjectListable* node = object;
        if (!node->m_previous && m_head != node)
            return;
        if (node->m_previous)
            node->m_previous->m_next = node->m_next;
        else
            m_head = node->m_next;
        if (node->m_next)
            node->m_next->m_previous = node->m_previous;
        else
            m_tail = node->m_previous;
        node->m_next = nullptr;
        node->m_previous = nullptr;
        --m_count;
    }

private:
    KObjectListable* m_head = nullptr;
    KObjectListable* m_tail = nullptr;
    int m_count = 0;
};
