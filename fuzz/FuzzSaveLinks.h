#pragma once

// A small content for the save fuzz targets: the scenes "hall" and "attic",
// each holding an element, a group, a function, a task and a signal named
// "a", plus the inventory item and the sound "a". Everything the loads
// allocate is freed with the object. The elements and groups are real ones,
// since a value naming one carries its stamp (EObjectStamps.h).

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Saves/HoSaveLinks.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"

class FuzzSaveLinks : public HoSaveLinks {
public:
    FuzzSaveLinks()
    {
        for (const char* scene : {"hall", "attic"}) {
            Thing* owner = add(vtScene, scene, nullptr);
            for (int32_t kind : {vtElement, vtGroup, vtFunction, vtTask, vtSignal})
                add(kind, "a", owner);
        }
        add(vtInventoryItem, "a", nullptr);
        add(vtSound, "a", nullptr);
    }

    const char* nameOf(int32_t, const void* target) override { return thingOf(target)->name; }
    void* sceneOf(int32_t, const void* target) override { return thingOf(target)->scene; }
    void* find(int32_t kind, void* scene, const char* name) override
    {
        for (auto& thing : m_things)
            if (thing->kind == kind && thing->scene == scene && std::strcmp(thing->name, name) == 0)
                return thing->object();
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
    std::vector<const char*> sceneNames() override { return {}; }
    // Frees what the loads allocated.
    void forgetValues()
    {
        m_arrays.clear();
        m_values.clear();
    }
    bool sceneFilesWritable(void*) override { return true; }

private:
    struct Thing {
        int32_t kind;
        const char* name;
        Thing* scene;
        std::unique_ptr<ESceneElement> element; // of an element thing
        std::unique_ptr<ESceneGroup> group;     // of a group thing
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
    Thing* add(int32_t kind, const char* name, Thing* scene)
    {
        auto thing = std::make_unique<Thing>();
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
    // The thing a value's object belongs to: archives ask only for things
    // they found, and anything else is a fault the fuzzer should see.
    Thing* thingOf(const void* target)
    {
        for (auto& thing : m_things)
            if (thing->object() == target)
                return thing.get();
        std::abort();
    }
    std::vector<std::unique_ptr<Thing>> m_things;
    std::vector<std::unique_ptr<EValueArray>> m_arrays;
    std::vector<std::unique_ptr<EValue>> m_values;
};
