// The script language against two embedded peers, Lua 5.4 and Tcl 8.6, on
// the same four loops of 1,000,000 steps each:
//   Empty: a while loop that only counts;
//   Loop:  a while loop with an add and an if;
//   Call:  calls of a small function (adds its argument to a total);
//   Array: reads and writes of array entries (100 entries, each
//          incremented 10,000 times).
// Each language runs its loops as it is written idiomatically: our script as
// scene script text, Lua as a function with local variables, Tcl as procs
// (byte-compiled). One benchmark iteration is one whole loop of 1,000,000
// steps, so its time in milliseconds is the time of one step in
// nanoseconds.
// Runaway: a function that calls itself without end, run until the language
// stops it (ours: "Function calls nested too deeply"; Lua: "stack overflow";
// Tcl: "too many nested evaluations"). One iteration is one whole runaway;
// the counter "levels" tells how deep it went.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include <tcl.h>

#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

namespace {

constexpr int64_t kSteps = 1000000;

const char* const kScript = R"(
fun &loop_empty {
 set #i 0
 while #i < 1000000 {
  add #i 1
 }
}
fun &loop_while {
 set #i 0
 set #s 0
 while #i < 1000000 {
  add #i 1
  if #i > 500000 {
   add #s 1
  }
 }
}
fun &small %a {
 add #total %a
}
fun &loop_call {
 set #i 0
 set #total 0
 while #i < 1000000 {
  add #i 1
  call &small 1
 }
}
fun &runaway_reset {
 set #levels 0
}
fun &runaway {
 add #levels 1
 call &runaway
}
fun &loop_array {
 for #j 0 99 {
  set #a[#j] 0
 }
 for #k 1 10000 {
  for #j 0 99 {
   add #a[#j] 1
  }
 }
}
)";

const char* const kLua = R"(
function loop_empty()
  local i = 0
  while i < 1000000 do
    i = i + 1
  end
  return i
end
function loop_while()
  local i, s = 0, 0
  while i < 1000000 do
    i = i + 1
    if i > 500000 then
      s = s + 1
    end
  end
  return s
end
local total = 0
local function small(a)
  total = total + a
end
function loop_call()
  local i = 0
  total = 0
  while i < 1000000 do
    i = i + 1
    small(1)
  end
  return total
end
local levels = 0
local function runaway()
  levels = levels + 1
  runaway()
end
function runaway_levels()
  levels = 0
  if pcall(runaway) then
    return -1
  end
  return levels
end
function loop_array()
  local a = {}
  for j = 1, 100 do a[j] = 0 end
  for k = 1, 10000 do
    for j = 1, 100 do
      a[j] = a[j] + 1
    end
  end
  return a[100]
end
)";

const char* const kTcl = R"(
proc loop_empty {} {
  set i 0
  while {$i < 1000000} {
    incr i
  }
  return $i
}
proc loop_while {} {
  set i 0
  set s 0
  while {$i < 1000000} {
    incr i
    if {$i > 500000} {
      incr s
    }
  }
  return $s
}
proc small {a} {
  global total
  incr total $a
}
proc loop_call {} {
  global total
  set total 0
  set i 0
  while {$i < 1000000} {
    incr i
    small 1
  }
  return $total
}
proc runaway {} {
  global levels
  incr levels
  runaway
}
proc runaway_levels {} {
  global levels
  set levels 0
  if {![catch {runaway}]} {
    return -1
  }
  return $levels
}
proc loop_array {} {
  set a [lrepeat 100 0]
  for {set k 0} {$k < 10000} {incr k} {
    for {set j 0} {$j < 100} {incr j} {
      lset a $j [expr {[lindex $a $j] + 1}]
    }
  }
  return [lindex $a 99]
}
)";

// A host that fails loudly on a script error (a broken benchmark script
// must not be timed).
class BenchHost : public HoScriptHost {
public:
    void deliverError(const char* text) override
    {
        if (expectError)
            lastError = text;
        else
            std::fprintf(stderr, "script error: %s\n", text);
    }
    bool expectError = false;
    std::string lastError;
};

class ScriptPeer {
public:
    ScriptPeer()
    {
        m_scene.initialize(gameStringTable().internString("bench"), "data/scenes/bench");
        m_scene.scriptContext = new HoScriptContext(&m_host, &m_scene);
        m_scene.scriptContext->parseScriptText(kScript, nullptr, "bench", false);
        m_scene.scriptContext->runPreInit();
        m_scene.scriptContext->runInit();
    }
    void run(const char* function)
    {
        HoScriptFunction* f = m_scene.scriptContext->getFunction(function);
        // A million rounds are far beyond the runaway guard that protects a
        // game step, so the guard of "while" is lifted.
        m_host.whileBudget = INT64_MAX;
        f->call(true);
        if (m_host.scriptError)
            throw std::runtime_error("script error");
    }
    // Runs a function that must end with the script error `error`; false
    // when it ends otherwise.
    bool runToError(const char* function, const char* error)
    {
        m_host.expectError = true;
        m_host.scriptError = false;
        m_host.lastError.clear();
        m_scene.scriptContext->getFunction(function)->call(true);
        m_host.expectError = false;
        const bool stopped = m_host.scriptError && m_host.lastError.find(error) != std::string::npos;
        // The error is expected: the next run starts clean.
        m_host.scriptError = false;
        return stopped;
    }
    float number(const char* name) { return m_scene.scriptContext->getVariable(name)->value->numberOr(-1.0f); }

private:
    BenchHost m_host;
    HoScene m_scene;
};

class LuaPeer {
public:
    LuaPeer() : m_state(luaL_newstate())
    {
        luaL_openlibs(m_state);
        if (luaL_dostring(m_state, kLua) != LUA_OK)
            throw std::runtime_error(lua_tostring(m_state, -1));
    }
    ~LuaPeer() { lua_close(m_state); }
    LuaPeer(const LuaPeer&) = delete;
    LuaPeer& operator=(const LuaPeer&) = delete;
    lua_Number run(const char* function)
    {
        lua_getglobal(m_state, function);
        if (lua_pcall(m_state, 0, 1, 0) != LUA_OK)
            throw std::runtime_error(lua_tostring(m_state, -1));
        lua_Number result = lua_tonumber(m_state, -1);
        lua_pop(m_state, 1);
        return result;
    }

private:
    lua_State* m_state;
};

class TclPeer {
public:
    TclPeer() : m_interp(createInterp())
    {
        if (Tcl_Eval(m_interp, kTcl) != TCL_OK)
            throw std::runtime_error(Tcl_GetStringResult(m_interp));
    }
    ~TclPeer() { Tcl_DeleteInterp(m_interp); }
    TclPeer(const TclPeer&) = delete;
    TclPeer& operator=(const TclPeer&) = delete;
    std::string run(const char* command)
    {
        if (Tcl_Eval(m_interp, command) != TCL_OK)
            throw std::runtime_error(Tcl_GetStringResult(m_interp));
        return Tcl_GetStringResult(m_interp);
    }

private:
    static Tcl_Interp* createInterp()
    {
        static const bool initialised = [] {
            Tcl_FindExecutable(nullptr);
            return true;
        }();
        (void)initialised;
        return Tcl_CreateInterp();
    }

    Tcl_Interp* m_interp;
};

template <typename Run>
void timeLoop(benchmark::State& state, Run run)
{
    for (auto _ : state)
        run();
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_ScriptLoopEmpty(benchmark::State& state)
{
    ScriptPeer peer;
    timeLoop(state, [&] { peer.run("loop_empty"); });
    if (peer.number("#i") != 1000000.0f)
        state.SkipWithError("wrong result");
}
void BM_LuaLoopEmpty(benchmark::State& state)
{
    LuaPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_empty")); });
}
void BM_TclLoopEmpty(benchmark::State& state)
{
    TclPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_empty")); });
}

void BM_ScriptLoopWhile(benchmark::State& state)
{
    ScriptPeer peer;
    timeLoop(state, [&] { peer.run("loop_while"); });
    if (peer.number("#s") != 500000.0f)
        state.SkipWithError("wrong result");
}
void BM_LuaLoopWhile(benchmark::State& state)
{
    LuaPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_while")); });
}
void BM_TclLoopWhile(benchmark::State& state)
{
    TclPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_while")); });
}

void BM_ScriptLoopCall(benchmark::State& state)
{
    ScriptPeer peer;
    timeLoop(state, [&] { peer.run("loop_call"); });
    if (peer.number("#total") != 1000000.0f)
        state.SkipWithError("wrong result");
}
void BM_LuaLoopCall(benchmark::State& state)
{
    LuaPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_call")); });
}
void BM_TclLoopCall(benchmark::State& state)
{
    TclPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_call")); });
}

void BM_ScriptLoopArray(benchmark::State& state)
{
    ScriptPeer peer;
    timeLoop(state, [&] { peer.run("loop_array"); });
}
void BM_LuaLoopArray(benchmark::State& state)
{
    LuaPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_array")); });
}
void BM_TclLoopArray(benchmark::State& state)
{
    TclPeer peer;
    timeLoop(state, [&] { benchmark::DoNotOptimize(peer.run("loop_array")); });
}

void BM_ScriptRunaway(benchmark::State& state)
{
    ScriptPeer peer;
    for (auto _ : state) {
        peer.run("runaway_reset");
        if (!peer.runToError("runaway", "Function calls nested too deeply"))
            state.SkipWithError("the runaway did not stop with its error");
    }
    state.counters["levels"] = peer.number("#levels");
}
void BM_LuaRunaway(benchmark::State& state)
{
    LuaPeer peer;
    lua_Number levels = 0;
    for (auto _ : state)
        levels = peer.run("runaway_levels");
    if (levels < 0)
        state.SkipWithError("the runaway did not stop");
    state.counters["levels"] = static_cast<double>(levels);
}
void BM_TclRunaway(benchmark::State& state)
{
    TclPeer peer;
    std::string levels;
    for (auto _ : state)
        levels = peer.run("runaway_levels");
    if (levels == "-1")
        state.SkipWithError("the runaway did not stop");
    state.counters["levels"] = std::stod(levels);
}

} // namespace

BENCHMARK(BM_ScriptLoopEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TclLoopEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoopWhile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopWhile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TclLoopWhile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoopCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TclLoopCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoopArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TclLoopArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptRunaway)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaRunaway)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TclRunaway)->Unit(benchmark::kMillisecond);
