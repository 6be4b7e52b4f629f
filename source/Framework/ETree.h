#pragma once

#include "Framework/EArray.h"

// ETree<T>: a tree of references to objects, walked depth first, each node
// before its children. A node refers to its value (never owned, never
// deleted) and owns its child nodes. A root is usually a local object of the
// walking code with a null value; every other node is made by addChild.
//
// Nothing locks: a tree is built and walked by one thread.
template <typename T>
class ETree {
public:
    explicit ETree(T* value = nullptr) : m_value(value) {}
    ETree(const ETree&) = delete;
    ETree& operator=(const ETree&) = delete;

    // Deletes every node below this one; the values are left alone.
    ~ETree() { m_children.deleteAll(); }

    // Makes a node for the value, appends it to the children and returns it.
    // The node belongs to this one.
    ETree* addChild(T* value)
    {
        auto* child = new ETree(value);
        try {
            m_children.append(child);
        } catch (...) {
            delete child;
            throw;
        }
        return child;
    }

    // Calls value->function() on every value of the subtree, this node first,
    // then each child's subtree in order. Nodes with a null value are passed
    // over (their children are still walked). Children added during the walk
    // are walked too.
    template <typename R>
    void forEach(R (T::*function)())
    {
        if (m_value != nullptr)
            (m_value->*function)();
        for (int32_t i = 0; i < m_children.count(); ++i)
            m_children[i]->forEach(function);
    }

    // The same walk, calling (value->*member)->function() instead: `member` is
    // the field of T that points to the M object to call. Every value's field
    // must point to an object.
    template <typename M, typename R>
    void forEachMember(R (M::*function)(), M* T::*member)
    {
        if (m_value != nullptr)
            ((m_value->*member)->*function)();
        for (int32_t i = 0; i < m_children.count(); ++i)
            m_children[i]->forEachMember(function, member);
    }

    T* value() const { return m_value; }
    const EArray<ETree*, 0>& children() const { return m_children; }

private:
    T* m_value;
    EArray<ETree*, 0> m_children;
};
