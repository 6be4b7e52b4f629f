#pragma once

#include "Framework/EArray.h"

// The interned name an item of an ENamedArray carries. The default reads, in
// this order of preference, a member function `name()`, a field `m_name` or a
// field `name` of the item; a type whose name lives elsewhere specialises this
// template.
template <typename T>
struct ENamedArrayKey {
    static const char* of(const T* item)
    {
        if constexpr (requires { item->name(); })
            return item->name();
        else if constexpr (requires { item->m_name; })
            return item->m_name;
        else
            return item->name;
    }
};

template <typename P>
class ENamedArray;

// ENamedArray<T*>: an EArray<T*, 0> whose items each carry an interned name
// (a pointer from the name table, see HoStringTable.h). Lookups compare that
// pointer, never the characters: the caller interns the name first, and an
// uninterned copy of the same text is not found.
template <typename T>
class ENamedArray<T*> : public EArray<T*, 0> {
public:
    // The first item whose name is the same pointer as `name`, or null.
    T* findByName(const char* name) const
    {
        for (int32_t i = 0; i < this->count(); ++i) {
            T* item = (*this)[i];
            if (item != nullptr && ENamedArrayKey<T>::of(item) == name)
                return item;
        }
        return nullptr;
    }
};
