// Cost of a call through the generated glue against a plain lua_CFunction that
// does the same work, both driven by the same Lua loop.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

// Times Lua loops that call either the bound engine functions or hand-written C functions reaching
// the same engine code. One State per benchmark opens both sets of bindings and points both at a
// single probe object. RunLoop compiles the body into a global function, sets lifetime tracking
// for the run, times the calls and turns tracking back on. Results of value calls are dropped by
// the script, so their collection is part of the measured cost.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bindingprobe.h"
#include "bindings/opener.h"
#include "bindings/scriptlifetime.h"
#include "core/time.h"

int tolua_bindingprobe_open(lua_State* L);

namespace
{
    constexpr int LoopCount = 10000;

    // The scripts call this with a colon, so argument 1 is the PlainTime table itself; the check
    // stands for the self test of a bound static call.
    int PlainGetCurrent(lua_State* L)
    {
        if (!lua_istable(L, 1)) return luaL_error(L, "bad self");
        lua_pushnumber(L, Orvane::Time::GetCurrent());
        return 1;
    }

    // The userdata stores only a pointer to the probe and does not own it, which is why the
    // PlainProbe metatable has no __gc.
    int PlainSetPosition(lua_State* L)
    {
        auto* probe = static_cast<Orvane::BindingProbe*>(*static_cast<void**>(luaL_checkudata(L, 1, "PlainProbe")));
        probe->SetPosition(float(luaL_checknumber(L, 2)));
        return 0;
    }

    // Copies the position to the heap and hands it to Lua in a PlainVec3 box, whose __gc,
    // PlainCollect, deletes the copy.
    int PlainGetPosition(lua_State* L)
    {
        auto* probe = static_cast<Orvane::BindingProbe*>(*static_cast<void**>(luaL_checkudata(L, 1, "PlainProbe")));
        auto* result = new Orvane::Vec3(probe->GetPosition());
        *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = result;
        luaL_getmetatable(L, "PlainVec3");
        lua_setmetatable(L, -2);
        return 1;
    }

    int PlainCollect(lua_State* L)
    {
        delete *static_cast<Orvane::Vec3**>(lua_touserdata(L, 1));
        return 0;
    }

    // Holds the Lua state and the one probe that both the global probe and the global plain refer
    // to.
    struct State
    {
        lua_State* L = luaL_newstate();
        Orvane::BindingProbe probe;

        State()
        {
            luaL_openlibs(L);
            tolua_Orvane_open(L);
            tolua_bindingprobe_open(L);
            // The plain twins: a table of functions and a typed userdata.
            luaL_newmetatable(L, "PlainVec3");
            lua_pushcfunction(L, PlainCollect);
            lua_setfield(L, -2, "__gc");
            lua_pop(L, 1);
            // The metatable stays on the stack while a method table is filled above it; the last
            // setfield stores that table as __index and pops it, so plain:SetPosition finds its
            // function there.
            luaL_newmetatable(L, "PlainProbe");
            lua_newtable(L);
            lua_pushcfunction(L, PlainSetPosition);
            lua_setfield(L, -2, "SetPosition");
            lua_pushcfunction(L, PlainGetPosition);
            lua_setfield(L, -2, "GetPosition");
            lua_setfield(L, -2, "__index");
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushcfunction(L, PlainGetCurrent);
            lua_setfield(L, -2, "GetCurrent");
            lua_setglobal(L, "PlainTime");
            *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &probe;
            luaL_getmetatable(L, "PlainProbe");
            lua_setmetatable(L, -2);
            lua_setglobal(L, "plain");
            Orvane::ScriptLifetime::AddObjectType("BindingProbe");
            // The bound side gets the same probe as the plain userdata, so both method pairs work
            // on one object.
            Orvane::ScriptLifetime::PushUserType(L, &probe, "BindingProbe");
            lua_setglobal(L, "probe");
        }
        ~State()
        {
            // The destructor body runs before the members are destroyed, so the probe is still
            // alive while lua_close runs the remaining finalizers.
            lua_close(L);
        }

        lua_State* Load(const char* body)
        {
            std::string code = std::string("return function() for i = 1, ") + std::to_string(LoopCount) + " do " + body + " end end";
            luaL_loadstring(L, code.c_str());
            // The loaded chunk only returns the loop function; this call runs the chunk once, and
            // the function it leaves on the stack becomes the global loop. The body may use i, as
            // the SetPosition calls do.
            lua_call(L, 0, 1);
            lua_setglobal(L, "loop");
            return L;
        }
    };

    void RunLoop(benchmark::State& state, const char* body, bool tracking = true)
    {
        State lua;
        // Tracking changes only after the State is built, so its setup does not run under the
        // value chosen for this benchmark.
        Orvane::ScriptLifetime::SetTracking(tracking);
        lua_State* L = lua.Load(body);
        for (auto _ : state)
        {
            lua_getglobal(L, "loop");
            lua_call(L, 0, 0);
        }
        // The setting is not tied to one State, so it is restored here for the benchmarks that
        // follow.
        Orvane::ScriptLifetime::SetTracking(true);
        state.SetItemsProcessed(state.iterations() * LoopCount);
        state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations()) * LoopCount,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

static void BM_StaticCall(benchmark::State& state) { RunLoop(state, "Time:GetCurrent()"); }
static void BM_StaticCall_Plain(benchmark::State& state) { RunLoop(state, "PlainTime:GetCurrent()"); }
static void BM_MethodCall(benchmark::State& state) { RunLoop(state, "probe:SetPosition(i)"); }
static void BM_MethodCall_Plain(benchmark::State& state) { RunLoop(state, "plain:SetPosition(i)"); }
static void BM_ValueResult(benchmark::State& state) { RunLoop(state, "probe:GetPosition()"); }
// The same body as BM_ValueResult; the difference between the two is what tracking costs per
// returned value.
static void BM_ValueResult_Untracked(benchmark::State& state) { RunLoop(state, "probe:GetPosition()", false); }
static void BM_ValueResult_Plain(benchmark::State& state) { RunLoop(state, "plain:GetPosition()"); }

BENCHMARK(BM_StaticCall);
BENCHMARK(BM_StaticCall_Plain);
BENCHMARK(BM_MethodCall);
BENCHMARK(BM_MethodCall_Plain);
BENCHMARK(BM_ValueResult);
BENCHMARK(BM_ValueResult_Untracked);
BENCHMARK(BM_ValueResult_Plain);

ORVANE_BENCH_TARGET("BM_ValueResult", "BM_ValueResult_Plain", Orvane::Bench::Target::AtMost, 2.5);
