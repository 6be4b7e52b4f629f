// Parses arbitrary bytes as a scene script, binds it, runs its start-up
// stages and then a few logic steps of the script passes, against a small
// scene (two elements, a group, a second scene and a system scene). Every
// command with a handler runs for real, and the elements' effects step.
//
// One input gets a limit of work far below what a game step may do, so that
// endless loops and runaway recursion end quickly and the fuzzer keeps its
// pace.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

namespace {

constexpr int32_t kBudgetPerInput = 200000;
constexpr int kSteps = 8;

// Errors are part of the input's normal outcome; keep them out of the log.
class QuietHost : public HoScriptHost {
public:
    void deliverError(const char*) override {}
    HoScene* findScene(const char* name) override
    {
        for (HoScene* scene : scenes)
            if (scene != nullptr && scene->name == name)
                return scene;
        return nullptr;
    }
    HoScene* systemScene() override { return scenes[0]; }
    int32_t sceneCount() override { return 3; }
    HoScene* sceneAt(int32_t index) override { return index >= 0 && index < 3 ? scenes[index] : nullptr; }
    int32_t transitionState() override { return 1; }

    HoScene* scenes[3] = {nullptr, nullptr, nullptr};
};

const char* intern(const char* text)
{
    return gameStringTable().internString(text);
}

// An element with a drawn centre, as the geometry commands read it.
class PlacedElement : public ESceneElement {
public:
    EValue* getProperty(const char* name) override
    {
        static const char* const cx = intern("cx");
        static const char* const cy = intern("cy");
        if (name == cx)
            return &centreX;
        if (name == cy)
            return &centreY;
        return ESceneElement::getProperty(name);
    }
    EValue centreX;
    EValue centreY;
};

ESceneElement* addElement(HoScene& scene, const char* name, float cx, float cy)
{
    auto* element = new PlacedElement();
    element->initialize(&scene, name);
    element->centreX.setNumber(cx);
    element->centreY.setNumber(cy);
    return scene.addElement(element);
}

void makeScene(QuietHost& host, HoScene& scene, const char* name)
{
    scene.initialize(intern(name), "data/scenes/fuzz");
    scene.scriptContext = new HoScriptContext(&host, &scene);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    buildSineTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string script(reinterpret_cast<const char*>(data), size);
    QuietHost host;
    HoScene system;
    HoScene hall;
    HoScene fuzz;
    host.scenes[0] = &system;
    host.scenes[1] = &hall;
    host.scenes[2] = &fuzz;
    system.isSystem = true;
    makeScene(host, system, "system");
    makeScene(host, hall, "hall");
    makeScene(host, fuzz, "fuzz");
    ESceneElement* door = addElement(fuzz, "door", 10.0f, 20.0f);
    ESceneElement* lamp = addElement(fuzz, "lamp", -5.0f, 7.5f);
    addElement(hall, "chair", 1.0f, 2.0f);
    auto* group = new ESceneGroup();
    group->initialize(&fuzz, "lights");
    group->members.append(door);
    group->members.append(lamp);
    fuzz.addGroup(group);

    HoScriptContext* context = fuzz.scriptContext;
    {
        HoScriptRunScope input(&host);
        host.workLimit = kBudgetPerInput;
        context->parseScriptText(script.c_str(), nullptr, "fuzz", false);
        context->runPreInit();
        context->runInit();
        for (int step = 0; step < kSteps && !host.budgetSpent; ++step) {
            context->tickTimedClosures();
            context->tickSignals();
            context->resumeSignalWaits();
            context->evaluateHandlers();
            context->endTickSignals();
            // The effects the script started take their steps.
            for (ESceneElement* element : fuzz.elements)
                if (element != nullptr)
                    element->tickEffects();
        }
    }
    // Effects hold closures of the contexts: they go first.
    for (ESceneElement* element : fuzz.elements)
        deleteElementEffects(element);
    // The scenes' contexts go before the scenes (their values live in the
    // scenes' pools).
    for (int i = 2; i >= 0; --i) {
        delete host.scenes[i]->scriptContext;
        host.scenes[i]->scriptContext = nullptr;
    }
    return 0;
}
