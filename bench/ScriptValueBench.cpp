// What it costs a script to read values naming elements and groups, which
// are checked on every read for an element or group that went with its
// scene (the value's stamp against the object's, EObjectStamps.h), each
// beside the same loop over numbers:
//   ElementRead: `set #x #e` with #e naming an element, against
//   NumberRead:  `set #x #n` with #n a number;
//   GroupLoop:   `for_each #m $$row` over a group of 100 elements (the loop
//                checks the group each round and gives #m the member,
//                stamp and all), against
//   NumberLoop:  `for #m 0 99` with the same body.
// Every loop runs 1,000,000 steps, so one iteration's time in milliseconds
// is the time of one step in nanoseconds.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

namespace {

const char* const kScript = R"(
fun &element_read {
 set #i 0
 while #i < 1000000 {
  add #i 1
  set #x #e
 }
}
fun &number_read {
 set #i 0
 while #i < 1000000 {
  add #i 1
  set #x #n
 }
}
fun &group_loop {
 for #k 1 10000 {
  for_each #m $$row {
   set #x #m
  }
 }
}
fun &number_loop {
 for #k 1 10000 {
  for #m 0 99 {
   set #x #m
  }
 }
}
)";

class ValueBenchHost : public HoScriptHost {
public:
    void deliverError(const char* text) override { std::fprintf(stderr, "script error: %s\n", text); }
};

class ValueBenchScene {
public:
    ValueBenchScene()
    {
        m_scene.initialize(gameStringTable().internString("bench"), "data/scenes/bench");
        m_scene.scriptContext = new HoScriptContext(&m_host, &m_scene);
        auto* row = new ESceneGroup();
        row->initialize(&m_scene, "row");
        for (int i = 0; i < 100; ++i) {
            auto* element = new ESceneElement();
            const std::string name = "e" + std::to_string(i);
            element->initialize(&m_scene, name.c_str());
            m_scene.addElement(element);
            row->members.append(element);
        }
        m_scene.addGroup(row);
        HoScriptContext* context = m_scene.scriptContext;
        context->parseScriptText(kScript, nullptr, "bench", false);
        context->runPreInit();
        context->runInit();
        *context->getVariable(gameStringTable().internString("#e"))->value = row->members[0]->selfValue;
        context->getVariable(gameStringTable().internString("#n"))->value->setNumber(1.0f);
    }
    void run(const char* function)
    {
        // A million rounds are far beyond the runaway guard of a game step.
        m_host.whileBudget = INT64_MAX;
        m_scene.scriptContext->getFunction(function)->call(true);
        if (m_host.scriptError)
            throw std::runtime_error("script error");
    }

private:
    ValueBenchHost m_host;
    HoScene m_scene;
};

ValueBenchScene& benchScene()
{
    static ValueBenchScene& scene = *new ValueBenchScene();
    return scene;
}

void runLoop(benchmark::State& state, const char* function)
{
    ValueBenchScene& scene = benchScene();
    for (auto _ : state)
        scene.run(function);
}

void BM_ScriptElementRead(benchmark::State& state) { runLoop(state, "element_read"); }
void BM_ScriptNumberRead(benchmark::State& state) { runLoop(state, "number_read"); }
void BM_ScriptGroupLoop(benchmark::State& state) { runLoop(state, "group_loop"); }
void BM_ScriptNumberLoop(benchmark::State& state) { runLoop(state, "number_loop"); }

} // namespace

BENCHMARK(BM_ScriptElementRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNumberRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptGroupLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNumberLoop)->Unit(benchmark::kMillisecond);
