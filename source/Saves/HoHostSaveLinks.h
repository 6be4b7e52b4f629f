#pragma once

#include "Framework/EProducer.h"
#include "Saves/HoSaveLinks.h"

class HoScriptHost;

// The save archives' links over the scenes of a script host (the content, or
// a test's host): scenes by name, elements and groups inside them, script
// records found or made in their contexts, inventory items of the playing
// content and sounds of the host's resource manager. Loaded values and
// arrays come from pools that live as long as the links.
class HoHostSaveLinks : public HoSaveLinks {
public:
    explicit HoHostSaveLinks(HoScriptHost& host) : m_host(host) {}

    const char* nameOf(int32_t kind, const void* target) override;
    void* sceneOf(int32_t kind, const void* target) override;
    void* find(int32_t kind, void* scene, const char* name) override;
    EValueArray* newArray() override;
    EValue* newValue() override;
    std::vector<const char*> sceneNames() override;
    bool sceneFilesWritable(void* scene) override;

private:
    HoScriptHost& m_host;
    EProducer<EValue> m_values;
};
