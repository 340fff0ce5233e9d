// A bound method called from Lua 10^6 times, against a plain C function
// registered with lua_pushcfunction that does the same work (find the object
// behind argument 1, add argument 2 to its counter), all timed side by side
// in each iteration of BM_ScriptCall_Ratio:
//   bound_x_plain   c:Add(1) through LuaBinding<T>: its time / the plain call's;
//   cached_x_plain  the bound method looked up once before the loop;
//   floor_x_plain   the limit of any binding whose instance metatable keeps a
//                   host function as "__index" (properties, userdata fields and
//                   classes derived in Lua need one): the plain function
//                   reached through an "__index" function that only pushes it.
#include "bench_side_by_side.h"
#include "jx_script/binding/jx_script_binding.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

struct CBenchCounter
{
    void Add(f64 amount) { m_Total += amount; }
    static CBenchCounter* Get()
    {
        static CBenchCounter counter;
        return &counter;
    }
    f64 m_Total = 0.0;
};

} // namespace

template <> struct KScript::LuaClass<CBenchCounter>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CBenchCounter";
    static constexpr const char* kParent = "";
    static void Declare(LuaDeclarer<CBenchCounter>& d)
    {
        d.Method<&CBenchCounter::Add>("Add");
        d.StaticMethod<&CBenchCounter::Get>("Get");
    }
};

namespace
{

constexpr int kCalls = 1000000;

int PlainAdd(lua_State* L)
{
    CBenchCounter* counter = static_cast<CBenchCounter*>(KScript::GetObjectFromArgument(L, 1));
    if (counter != nullptr && lua_isnumber(L, 2))
    {
        counter->Add(lua_tonumber(L, 2));
    }
    return 0;
}

// The least an "__index" function can do: answer the method it holds.
int FloorIndex(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

enum EChunk
{
    kBound,
    kPlain,
    kCached,
    kFloor,
    kChunkCount
};

struct SBench
{
    SBench()
    {
        KScript::LuaClassRegistrar* table[] = {KScript::LuaBinding<CBenchCounter>::GetRegistrar()};
        KScript::SetClassRegistrars(table, 1);
        KScript::SortClassRegistrars();
        m_State = new KScript::CScriptState(KMemory::GetCurrentAllocator());
        lua_State* L = m_State->GetLuaState();
        lua_pushcfunction(L, PlainAdd);
        lua_setfield(L, LUA_GLOBALSINDEX, "PlainAdd");
        // floor = {counter} whose metatable's "__index" answers PlainAdd.
        lua_createtable(L, 1, 0);
        lua_pushlightuserdata(L, CBenchCounter::Get());
        lua_rawseti(L, -2, 1);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, PlainAdd);
        lua_pushcclosure(L, FloorIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setfield(L, LUA_GLOBALSINDEX, "floor");
        const char* chunks[kChunkCount] = {
            "local c = game.CBenchCounter.Get() for i = 1, 1000000 do c:Add(1) end",
            "local c = game.CBenchCounter.Get() local add = PlainAdd\n"
            "for i = 1, 1000000 do add(c, 1) end",
            "local c = game.CBenchCounter.Get() local add = c.Add\n"
            "for i = 1, 1000000 do add(c, 1) end",
            "local c = floor for i = 1, 1000000 do c:Add(1) end",
        };
        for (int i = 0; i < kChunkCount; ++i)
        {
            luaL_loadstring(L, chunks[i]);
            m_Chunks[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    void Run(int chunk)
    {
        lua_State* L = m_State->GetLuaState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Chunks[chunk]);
        lua_call(L, 0, 0);
    }
    KScript::CScriptState* m_State;
    int m_Chunks[kChunkCount];
};

SBench& Bench()
{
    static SBench bench;
    return bench;
}

void BM_ScriptCall_Bound(benchmark::State& state)
{
    SBench& b = Bench();
    for (auto _ : state)
    {
        b.Run(kBound);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ScriptCall_Plain(benchmark::State& state)
{
    SBench& b = Bench();
    for (auto _ : state)
    {
        b.Run(kPlain);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ScriptCall_Ratio(benchmark::State& state)
{
    SBench& b = Bench();
    double seconds[kChunkCount] = {};
    int first = 0;
    for (auto _ : state)
    {
        // Each chunk in turn goes first, so that none always runs cold.
        for (int k = 0; k < kChunkCount; ++k)
        {
            const int chunk = (first + k) % kChunkCount;
            seconds[chunk] += JxBench::Seconds([&] { b.Run(chunk); });
        }
        first = (first + 1) % kChunkCount;
    }
    state.counters["bound_x_plain"] = seconds[kBound] / seconds[kPlain];
    state.counters["cached_x_plain"] = seconds[kCached] / seconds[kPlain];
    state.counters["floor_x_plain"] = seconds[kFloor] / seconds[kPlain];
    state.counters["plain_ns"] = seconds[kPlain] * 1e9 / (double(state.iterations()) * kCalls);
}

} // namespace

BENCHMARK(BM_ScriptCall_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCall_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCall_Ratio)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
