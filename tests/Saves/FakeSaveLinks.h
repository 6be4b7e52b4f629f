#pragma once

// A content of named things for the save archives: scenes, and per kind the
// things they hold, all plain records the links find by name.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Saves/HoSaveLinks.h"

struct FakeSaveThing {
    int32_t kind;
    const char* name;
    FakeSaveThing* scene; // the holding scene, or null
};

class FakeSaveLinks : public HoSaveLinks {
public:
    FakeSaveThing* add(int32_t kind, const char* name, FakeSaveThing* scene = nullptr)
    {
        m_things.push_back(std::make_unique<FakeSaveThing>(
            FakeSaveThing{kind, gameStringTable().internString(name), scene}));
        return m_things.back().get();
    }

    const char* nameOf(int32_t, const void* target) override
    {
        return static_cast<const FakeSaveThing*>(target)->name;
    }
    void* sceneOf(int32_t, const void* target) override
    {
        return static_cast<const FakeSaveThing*>(target)->scene;
    }
    void* find(int32_t kind, void* scene, const char* name) override
    {
        for (auto& thing : m_things)
            if (thing->kind == kind && thing->scene == scene && std::strcmp(thing->name, name) == 0)
                return thing.get();
        // Functions, tasks and signals are made on demand, as a script context does.
        if (scene != nullptr && (kind == vtFunction || kind == vtTask || kind == vtSignal))
            return add(kind, name, static_cast<FakeSaveThing*>(scene));
        return nullptr;
    }
    EValueArray* newArray() override
    {
        m_arrays.push_back(std::make_unique<EValueArray>());
        return m_arrays.back().get();
    }
    EValue* newValue() override
    {
        m_values.push_back(std::make_unique<EValue>());
        return m_values.back().get();
    }
    std::vector<const char*> sceneNames() override
    {
        std::vector<const char*> names;
        for (auto& thing : m_things)
            if (thing->kind == vtScene)
                names.push_back(thing->name);
        return names;
    }
    bool sceneFilesWritable(void* scene) override
    {
        return std::find(m_unloaded.begin(), m_unloaded.end(), scene) == m_unloaded.end();
    }
    void markUnloaded(FakeSaveThing* scene) { m_unloaded.push_back(scene); }

private:
    std::vector<std::unique_ptr<FakeSaveThing>> m_things;
    std::vector<std::unique_ptr<EValueArray>> m_arrays;
    std::vector<std::unique_ptr<EValue>> m_values;
    std::vector<void*> m_unloaded;
};

// A content with one thing of every reference kind, and a value of every
// stored kind built over it.
struct FakeSaveContent {
    FakeSaveLinks links;
    FakeSaveThing* hall = links.add(vtScene, "hall");
    FakeSaveThing* attic = links.add(vtScene, "attic");
    FakeSaveThing* door = links.add(vtElement, "door", hall);
    FakeSaveThing* books = links.add(vtGroup, "books", attic);
    FakeSaveThing* key = links.add(vtInventoryItem, "key");
    FakeSaveThing* creak = links.add(vtSound, "creak");
    FakeSaveThing* open = links.add(vtFunction, "open", hall);
    FakeSaveThing* search = links.add(vtTask, "search", attic);
    FakeSaveThing* done = links.add(vtSignal, "done", hall);

    // An array holding one value of every stored kind, a null entry and a
    // nested array.
    EValue everyKind()
    {
        EValueArray* array = links.newArray();
        auto push = [&](EValue value) {
            EValue* slot = links.newValue();
            *slot = value;
            array->append(slot);
        };
        push(EValue());
        push(EValue::makeNumber(3.5f));
        push(EValue::makeNumber(-0.001234f));
        push(EValue::makeText(gameStringTable().internString("a \"quoted\" <text> & more")));
        push(EValue::makeText(gameStringTable().internString("")));
        push(EValue::makeText(nullptr));
        for (FakeSaveThing* thing : {door, books, hall, key, creak, open, search, done})
            push(EValue::makeObject(thing, thing->kind));
        push(EValue::makeObject(nullptr, vtElement));
        array->append(nullptr);
        EValue time;
        time.setTime(0x123456789AULL);
        push(time);
        EValueArray* inner = links.newArray();
        inner->append(nullptr);
        EValue* two = links.newValue();
        *two = EValue::makeNumber(2);
        inner->append(two);
        push(EValue::makeObject(inner, vtArray));
        return EValue::makeObject(array, vtArray);
    }

    // An array whose two entries are the array itself.
    EValue arrayHoldingItself()
    {
        EValueArray* loop = links.newArray();
        EValue* self = links.newValue();
        *self = EValue::makeObject(loop, vtArray);
        loop->append(self);
        loop->append(self);
        return EValue::makeObject(loop, vtArray);
    }
};
