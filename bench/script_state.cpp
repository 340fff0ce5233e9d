// Script states against bare Lua states, side by side in each iteration:
//   create_x_bare  a CScriptState made and closed (libraries, bootstrap
//                  chunk, host functions, one bound class): its time / that
//                  of a bare state (luaL_newstate on the C library's heap,
//                  the same five libraries opened, closed);
//   churn_x_bare   a chunk that makes and drops short strings and small
//                  tables, as game scripts do every frame, run in an open
//                  script state / in an open bare state.
#include "bench_side_by_side.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"

#include <benchmark/benchmark.h>

namespace
{

struct CBenchShape
{
    f64 GetValue() const { return m_Value; }
    void SetValue(f64 value) { m_Value = value; }
    f64 m_Value = 0.0;
};

} // namespace

template <> struct KScript::LuaClass<CBenchShape>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CBenchShape";
    static constexpr const char* kParent = "";
    static void Declare(LuaDeclarer<CBenchShape>& d)
    {
        d.Constructor<>();
        d.Method<&CBenchShape::GetValue>("GetValue");
        d.Method<&CBenchShape::SetValue>("SetValue");
        d.Property<&CBenchShape::m_Value>("value");
    }
};

namespace
{

const char kChurn[] = "local t = {}\n"
                      "for i = 1, 20000 do\n"
                      "    local name = 'item' .. i\n"
                      "    t[i % 64 + 1] = {name = name, x = i, y = -i}\n"
                      "end\n"
                      "return #t";

lua_State* NewBareState()
{
    lua_State* L = luaL_newstate();
    const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_string, luaopen_math, luaopen_debug};
    for (lua_CFunction open : libraries)
    {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    return L;
}

void RegisterClasses()
{
    static bool done = false;
    if (!done)
    {
        KScript::LuaClassRegistrar* table[] = {KScript::LuaBinding<CBenchShape>::GetRegistrar()};
        KScript::SetClassRegistrars(table, 1);
        KScript::SortClassRegistrars();
        done = true;
    }
}

void RunChunk(lua_State* L, const char* text)
{
    luaL_loadstring(L, text);
    lua_call(L, 0, 0);
}

void BM_ScriptState_Create_Ratio(benchmark::State& state)
{
    RegisterClasses();
    JxBench::SSideBySide sides;
    for (auto _ : state)
    {
        sides.Run([] { KScript::CScriptState s(KMemory::GetCurrentAllocator()); }, [] { lua_close(NewBareState()); });
    }
    sides.ReportTime(state, "create_x_bare");
}

void BM_ScriptState_Churn_Ratio(benchmark::State& state)
{
    RegisterClasses();
    KScript::CScriptState ours(KMemory::GetCurrentAllocator());
    lua_State* bare = NewBareState();
    JxBench::SSideBySide sides;
    for (auto _ : state)
    {
        sides.Run([&] { RunChunk(ours.GetLuaState(), kChurn); }, [&] { RunChunk(bare, kChurn); });
    }
    lua_close(bare);
    sides.ReportTime(state, "churn_x_bare");
}

} // namespace

BENCHMARK(BM_ScriptState_Create_Ratio)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK(BM_ScriptState_Churn_Ratio)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
