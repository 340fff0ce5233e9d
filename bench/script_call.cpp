// A bound method called from Lua 10^6 times, against a plain C function
// registered with lua_pushcfunction that does the same work (find the object
// behind argument 1, add argument 2 to its counter). BM_ScriptCall_Ratio
// times both in each iteration and reports bound time / plain time, and the
// bound method looked up once before the loop / plain time.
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
        luaL_loadstring(L, "local c = game.CBenchCounter.Get() for i = 1, 1000000 do c:Add(1) end");
        m_Bound = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_loadstring(L, "local c = game.CBenchCounter.Get() local add = PlainAdd\n"
                           "for i = 1, 1000000 do add(c, 1) end");
        m_Plain = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_loadstring(L, "local c = game.CBenchCounter.Get() local add = c.Add\n"
                           "for i = 1, 1000000 do add(c, 1) end");
        m_Cached = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void Run(int chunk)
    {
        lua_State* L = m_State->GetLuaState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_call(L, 0, 0);
    }
    KScript::CScriptState* m_State;
    int m_Bound;
    int m_Plain;
    int m_Cached;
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
        b.Run(b.m_Bound);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ScriptCall_Plain(benchmark::State& state)
{
    SBench& b = Bench();
    for (auto _ : state)
    {
        b.Run(b.m_Plain);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ScriptCall_Ratio(benchmark::State& state)
{
    SBench& b = Bench();
    double bound = 0.0;
    double plain = 0.0;
    double cached = 0.0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        b.Run(b.m_Bound);
        auto t1 = std::chrono::steady_clock::now();
        b.Run(b.m_Plain);
        auto t2 = std::chrono::steady_clock::now();
        b.Run(b.m_Cached);
        auto t3 = std::chrono::steady_clock::now();
        bound += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
        cached += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["bound_over_plain"] = bound / plain;
    // The method looked up once: the dispatch and its checks alone.
    state.counters["cached_over_plain"] = cached / plain;
}

} // namespace

BENCHMARK(BM_ScriptCall_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCall_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCall_Ratio)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
