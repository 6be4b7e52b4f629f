#pragma once

// A content of named things for the save archives: scenes, and per kind the
// things they hold, records the links find by name. An element or a group is
// a real scene element or group, since a value naming one carries its stamp
// (EObjectStamps.h); every other thing is its plain record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Saves/HoSaveLinks.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"

struct FakeSaveThing {
    int32_t kind;
    const char* name;
    FakeSaveThing* scene; // the holding scene, or null
    std::unique_ptr<ESceneElement> element; // the element of an element thing
    std::unique_ptr<ESceneGroup> group;     // the group of a group thing

    // What a value or a reference naming the thing points at.
    void* object()
    {
        if (element != nullptr)
            return element.get();
        if (group != nullptr)
            return group.get();
        return this;
    }
};

class FakeSaveLinks : public HoSaveLinks {
public:
    FakeSaveThing* add(int32_t kind, const char* name, FakeSaveThing* scene = nullptr)
    {
        auto thing = std::make_unique<FakeSaveThing>();
        thing->kind = kind;
        thing->name = gameStringTable().internString(name);
        thing->scene = scene;
        if (kind == vtElement)
            thing->element = std::make_unique<ESceneElement>();
        else if (kind == vtGroup)
            thing->group = std::make_unique<ESceneGroup>();
        m_things.push_back(std::move(thing));
        return m_things.back().get();
    }

    // The thing whose object `target` is.
    FakeSaveThing* thingOf(const void* target)
    {
        for (auto& thing : m_things)
            if (thing->object() == target)
                return thing.get();
        return nullptr;
    }

    // An archive asks only for things that are alive.
    const char* nameOf(int32_t, const void* target) override
    {
        FakeSaveThing* thing = thingOf(target);
        if (thing == nullptr) {
            ADD_FAILURE() << "the name of something gone was asked for";
            return nullptr;
        }
        return thing->name;
    }
    void* sceneOf(int32_t, const void* target) override
    {
        FakeSaveThing* thing = thingOf(target);
        if (thing == nullptr) {
            ADD_FAILURE() << "the scene of something gone was asked for";
            return nullptr;
        }
        return thing->scene;
    }
    void* find(int32_t kind, void* scene, const char* name) override
    {
        for (auto& thing : m_things)
            if (thing->kind == kind && thing->scene == scene && std::strcmp(thing->name, name) == 0)
                return thing->object();
        // Functions, tasks and signals are made on demand, as a script context does.
        if (scene != nullptr && (kind == vtFunction || kind == vtTask || kind == vtSignal))
            return add(kind, name, static_cast<FakeSaveThing*>(scene))->object();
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

    // The element (vtElement) or the group (vtGroup) named by a value held
    // alone and by an array's one entry, then gone with its scene.
    struct GoneValues {
        EValue held;
        EValue list;
    };
    GoneValues valuesOfAGoneThing(int32_t kind)
    {
        FakeSaveThing* thing = kind == vtElement ? door : books;
        GoneValues values;
        values.held = EValue::makeObject(thing->object(), kind);
        EValueArray* array = links.newArray();
        EValue* entry = links.newValue();
        *entry = values.held;
        array->append(entry);
        values.list = EValue::makeObject(array, vtArray);
        thing->element.reset();
        thing->group.reset();
        return values;
    }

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
            push(EValue::makeObject(thing->object(), thing->kind));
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
