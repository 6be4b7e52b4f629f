#pragma once

// Stamps of the objects a script value may name that can go while values
// still name them: the elements and groups of a scene, which go when the
// scene is unloaded or rebuilt while a variable of another scene, an array
// entry, a loop variable or a captured value still holds them.
//
// Such an object takes a stamp when it is made and gives it back when it is
// destroyed; a value naming it carries the stamp (EValue::stamp). A value
// whose stamp no longer belongs to its object names something gone, and is
// read as none. A stamp is a slot of a process-wide table and the slot's use
// count: a slot given back is taken again only after every other free slot
// (first in, first out), and then with a new count, so an old value never
// passes for a new object made at the same address.
//
// Issuing and giving back lock (scenes are built on loader threads too);
// the check reads the table without a lock.

#include <cstdint>

// A stamp for a new object; never 0. Past the table's room (some four
// million objects alive at once) it gives 0, which no check passes: values
// of such an object read as none.
uint32_t issueObjectStamp(const void* object);

// The object goes: its stamp no longer passes. 0 is ignored.
void retireObjectStamp(uint32_t stamp);

// Whether `stamp` still belongs to `object`.
bool objectStampHolds(uint32_t stamp, const void* object);

// The stamp a value of `kind` takes when it is set to `object` (EValue::
// setObject): the layer that owns the objects installs how they keep their
// stamp (the scene layer, for elements and groups). A kind without a reader
// gives 0; only element and group values are checked (EValue::namesGone).
using EObjectStampReader = uint32_t (*)(const void* object);
void installObjectStampReader(int32_t kind, EObjectStampReader reader);
uint32_t readObjectStamp(int32_t kind, const void* object);

// The stamp an object holds for its life: taken when the object is made (a
// copy takes a new one), given back when it is destroyed.
class EObjectStamp {
public:
    explicit EObjectStamp(const void* owner) : m_value(issueObjectStamp(owner)) {}
    ~EObjectStamp() { retireObjectStamp(m_value); }
    EObjectStamp(const EObjectStamp&) = delete;
    EObjectStamp& operator=(const EObjectStamp&) = delete;

    uint32_t value() const { return m_value; }

private:
    uint32_t m_value;
};
