#pragma once

#include "Framework/ENamedArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

// One named value of a property bag. Whatever the value refers to is owned
// elsewhere. A value fresh from the bag's pool is of kind none.
struct ENamedValue {
    EValue value;
    const char* name; // interned (HoStringTable.h)
};

// EPropertiesArray: the bag of named values that scenes, elements, script
// functions, tasks, signals, script objects and inventory items carry. Values
// are found by interned name and created on demand from the bag's own pool;
// they live as long as the bag (clear() keeps them for reuse).
//
// Nothing locks: a bag is used by the thread that owns its owner.
class EPropertiesArray {
public:
    EPropertiesArray();
    EPropertiesArray(const EPropertiesArray&) = delete;
    EPropertiesArray& operator=(const EPropertiesArray&) = delete;
    virtual ~EPropertiesArray();

    // The first value whose name is the same pointer as `name` (the caller
    // interns the name first). When there is none: with `create`, a new value
    // of kind none named `name`, appended at the end; without, null.
    ENamedValue* findValue(const char* name, bool create);

    // Forgets every value; their records are reused by later findValue calls.
    void clear();

    // The values in order of first use.
    const ENamedArray<ENamedValue*>& values() const { return m_values; }

private:
    EProducer<ENamedValue> m_pool;
    ENamedArray<ENamedValue*> m_values;
    EArray<ENamedValue*, 0> m_spare;
};
