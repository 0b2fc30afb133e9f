// Value arithmetic through the script API against the same arithmetic on
// plain Lua numbers and tables, all driven by the same Lua loop; plus a check
// that the boxes made by a long run of additions are all given back.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// Each timing creates a fresh Lua state whose globals hold the operands in engine and plain forms,
// compiles a short body into a global function named loop, and times calls to it from C++. Setup
// and compilation stay outside the timed region, while garbage collection triggered by the body
// falls inside it. Load must come before Call, because Call runs whatever the global loop holds.
// The memory case uses the same state class but compares heap and resident size around a long run.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bindings/opener.h"
#include "math/vec3.h"

namespace
{
    // Each timed iteration runs this many Lua steps, so the cost of entering Lua from C++ is
    // spread thin over them.
    constexpr int Steps = 10000;

    // The plain twin of a Vec3 value: a userdata box with hand-written
    // __add and __gc, no argument checks beyond the metatable.
    Orvane::Vec3* PlainBox(lua_State* L, int index)
    {
        // The userdata holds a pointer, hence the double indirection. luaL_checkudata raises a Lua
        // error if the metatable differs, so a mismatched operand never reaches the dereference.
        return *static_cast<Orvane::Vec3**>(luaL_checkudata(L, index, "PlainVec3Box"));
    }

    // Computes the sum into a new heap Vec3 and returns a box that owns it; PlainCollect frees it
    // once Lua drops the box.
    int PlainAdd(lua_State* L)
    {
        auto* result = new Orvane::Vec3(*PlainBox(L, 1) + *PlainBox(L, 2));
        *static_cast<Orvane::Vec3**>(lua_newuserdata(L, sizeof(Orvane::Vec3*))) = result;
        // The pointer is stored before the metatable is attached, so __gc cannot run on a box
        // whose content is not yet set.
        luaL_getmetatable(L, "PlainVec3Box");
        lua_setmetatable(L, -2);
        return 1;
    }

    // Runs as __gc, once for each box, and frees the Vec3 that PlainAdd or PlainNew allocated.
    int PlainCollect(lua_State* L)
    {
        delete *static_cast<Orvane::Vec3**>(lua_touserdata(L, 1));
        return 0;
    }

    int PlainNew(lua_State* L)
    {
        auto* v = new Orvane::Vec3(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)));
        *static_cast<Orvane::Vec3**>(lua_newuserdata(L, sizeof(Orvane::Vec3*))) = v;
        luaL_getmetatable(L, "PlainVec3Box");
        lua_setmetatable(L, -2);
        return 1;
    }

    class MathState
    {
    public:
        MathState()
        {
            // L is already open here, since its member initializer runs before the constructor
            // body.
            luaL_openlibs(L);
            tolua_Orvane_open(L);
            // The metatable must be registered before the script below calls PlainVec3, because
            // PlainNew looks it up by name.
            luaL_newmetatable(L, "PlainVec3Box");
            lua_pushcfunction(L, PlainAdd);
            lua_setfield(L, -2, "__add");
            lua_pushcfunction(L, PlainCollect);
            lua_setfield(L, -2, "__gc");
            lua_pop(L, 1);
            lua_register(L, "PlainVec3", PlainNew);
            // The operands are globals, so a loop body pays a table lookup for each use: two for a
            // + b, six for the plain numbers. In mul the second matrix's rows weight the first
            // one's rows; with pn's leading 2, row 0 of the result is {2, 4, 6, 8} and the other
            // rows equal pm's.
            Do("pa, pb = PlainVec3(1, 2, 3), PlainVec3(4, 5, 6) "
               "a, b = Vec3(1, 2, 3), Vec3(4, 5, 6) "
               "ax, ay, az, bx, by, bz = 1, 2, 3, 4, 5, 6 "
               "ta, tb = {x = 1, y = 2, z = 3}, {x = 4, y = 5, z = 6} "
               "m, n = Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,1), Mat4(2) "
               "pm, pn = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,1}, {2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1} "
               "function mul(p, q) local r = {} "
               "  for row = 0, 3 do for col = 1, 4 do local s = 0 "
               "    for k = 0, 3 do s = s + q[row * 4 + k + 1] * p[k * 4 + col] end "
               "    r[row * 4 + col] = s end end return r end");
        }
        ~MathState() { lua_close(L); }
        MathState(const MathState&) = delete;
        MathState& operator=(const MathState&) = delete;

        bool Do(const std::string& code)
        {
            if (luaL_dostring(L, code.c_str()) == 0) return true;
            std::fprintf(stderr, "Error: %s\n", lua_tostring(L, -1));
            // Popping the message keeps the stack level after a failed chunk.
            lua_pop(L, 1);
            return false;
        }

        // Compiles `body` into a loop of `count` steps, kept as the global loop.
        void Load(const std::string& body, long count)
        {
            // With the body "local v = a + b" and a count of 10000 this gives "loop = function()
            // for i = 1, 10000 do local v = a + b end end".
            Do("loop = function() for i = 1, " + std::to_string(count) + " do " + body + " end end");
        }

        void Call()
        {
            lua_getglobal(L, "loop");
            // The call is unprotected, so the loaded body has to run without raising an error.
            lua_call(L, 0, 0);
        }

        double LuaKilobytes()
        {
            // The first full collection runs the __gc handlers; the memory of those userdata is
            // released only by the next one, hence two.
            lua_gc(L, LUA_GCCOLLECT, 0);
            lua_gc(L, LUA_GCCOLLECT, 0);
            // Lua reports whole kilobytes and the remaining bytes separately: 300 and 512 give
            // 300.5.
            return lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0;
        }

    private:
        lua_State* L = luaL_newstate();
    };

    void RunLoop(benchmark::State& state, const char* body)
    {
        MathState lua;
        lua.Load(body, Steps);
        for (auto _ : state) lua.Call();
        state.SetItemsProcessed(state.iterations() * Steps);
        // Rate plus invert turns the step count into seconds per step: 1,000,000 steps in 0.05 s
        // give 50 ns.
        state.counters["ns_per_step"] = benchmark::Counter(double(state.iterations()) * Steps,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    double ResidentMegabytes()
    {
        long pages = 0, resident = 0;
        FILE* file = std::fopen("/proc/self/statm", "r");
        // Without a readable statm the result is 0 on both sides of a run, so the resident growth
        // is 0 and only the Lua heap bound decides.
        if (file == nullptr) return 0.0;
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
        // The second statm field counts pages: 25,600 pages of 4,096 bytes are 100 MB.
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
}

static void BM_LuaVec3Add(benchmark::State& state) { RunLoop(state, "local v = a + b"); }
static void BM_LuaVec3Add_PlainNumbers(benchmark::State& state)
{
    RunLoop(state, "local x, y, z = ax + bx, ay + by, az + bz");
}
static void BM_LuaVec3Add_PlainTable(benchmark::State& state)
{
    RunLoop(state, "local v = {x = ta.x + tb.x, y = ta.y + tb.y, z = ta.z + tb.z}");
}
// The closest twin of the engine value: it also allocates a userdata and a Vec3 per step and frees
// them through __gc.
static void BM_LuaVec3Add_PlainBox(benchmark::State& state) { RunLoop(state, "local v = pa + pb"); }
static void BM_LuaMat4Multiply(benchmark::State& state) { RunLoop(state, "local r = m * n"); }
static void BM_LuaMat4Multiply_PlainTable(benchmark::State& state) { RunLoop(state, "local r = mul(pm, pn)"); }

// Ten million additions, each leaving a box for the collector: Lua's heap and
// the process's resident size must end where they started (generous bounds).
static void BM_LuaVec3AddMemoryFlat(benchmark::State& state)
{
    constexpr long Additions = 10000000;
    MathState lua;
    lua.Load("local v = a + b", Additions / 10);
    // Warm up: the runtime's tables grow to their working size first.
    lua.Call();
    // Each Call makes 1,000,000 additions, so the warm-up is two million and the measured run
    // below ten million.
    lua.Call();
    for (auto _ : state)
    {
        // The Lua heap is read first because that reading also collects; the resident size is then
        // taken without leftover garbage, here and after the run.
        const double luaBefore = lua.LuaKilobytes();
        const double rssBefore = ResidentMegabytes();
        for (int round = 0; round < 10; ++round) lua.Call();
        const double luaGrowth = lua.LuaKilobytes() - luaBefore;
        const double rssGrowth = ResidentMegabytes() - rssBefore;
        state.counters["lua_kb_growth"] = luaGrowth;
        state.counters["rss_mb_growth"] = rssGrowth;
        // Ten million boxes left alive at even 8 bytes each would be about 78,000 KB, far beyond
        // the 16,384 KB allowed.
        if (luaGrowth > 16384.0 || rssGrowth > 64.0)
        {
            state.SkipWithError("value boxes pile up: memory grew over a run of additions");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Additions);
}

BENCHMARK(BM_LuaVec3Add);
BENCHMARK(BM_LuaVec3Add_PlainNumbers);
BENCHMARK(BM_LuaVec3Add_PlainTable);
BENCHMARK(BM_LuaVec3Add_PlainBox);
BENCHMARK(BM_LuaMat4Multiply);
BENCHMARK(BM_LuaMat4Multiply_PlainTable);
// One iteration is already a full run of ten million additions, so the library is kept from
// choosing a count of its own.
BENCHMARK(BM_LuaVec3AddMemoryFlat)->Iterations(1)->Unit(benchmark::kMillisecond);

ORVANE_BENCH_TARGET("BM_LuaVec3Add", "BM_LuaVec3Add_PlainBox", Orvane::Bench::Target::AtMost, 2.5);
