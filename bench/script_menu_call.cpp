// The menus' commonest kind of call, "GetMainVolume" on an instance of
// game.CDefaultLuaInterface (the object taken from the instance, checked
// against the live menu services, the argument check, the thunk), against a
// plain function registered with lua_pushcfunction that reads the same value
// from the save object, each called 10^6 times from Lua side by side:
//   bound_x_plain   the bound method's time / the plain function's
//   cached_x_plain  the bound method looked up once before the loop (what is
//                   left is the closure, the liveness check and the thunk)
// Run with --benchmark_repetitions=9 and read the median.
#include "bench_side_by_side.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/save/game_save_object.h"
#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kCalls = 1000000;

int PlainGetMainVolume(lua_State* L)
{
    const game::CDefaultSaveObject* save = game::CDefaultSaveObject::GetInstance();
    lua_pushnumber(L, save != nullptr ? save->GetEffectsVolume() : 0.0f);
    return 1;
}

struct SMenuBench
{
    SMenuBench()
    {
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        m_Save = std::make_unique<game::CDefaultSaveObject>();
        m_Menu = std::make_unique<game::CDefaultLuaInterface>();
        m_State = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
        lua_State* L = m_State->GetLuaState();
        lua_pushcfunction(L, PlainGetMainVolume);
        lua_setfield(L, LUA_GLOBALSINDEX, "PlainGetMainVolume");
        const char* chunks[3] = {
            "local i = game.CDefaultLuaInterface.GetInstance() local v = 0\n"
            "for k = 1, 1000000 do v = i:GetMainVolume() end return v",
            "local i = game.CDefaultLuaInterface.GetInstance() local get = PlainGetMainVolume local v = 0\n"
            "for k = 1, 1000000 do v = get(i) end return v",
            "local i = game.CDefaultLuaInterface.GetInstance() local get = i.GetMainVolume local v = 0\n"
            "for k = 1, 1000000 do v = get(i) end return v",
        };
        for (int i = 0; i < 3; ++i)
        {
            luaL_loadstring(L, chunks[i]);
            m_Chunks[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    f64 Run(int chunk)
    {
        lua_State* L = m_State->GetLuaState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Chunks[chunk]);
        lua_call(L, 0, 1);
        const f64 v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    std::unique_ptr<game::CDefaultSaveObject> m_Save;
    std::unique_ptr<game::CDefaultLuaInterface> m_Menu;
    std::unique_ptr<KScript::CScriptState> m_State;
    int m_Chunks[3] = {};
};

SMenuBench& MenuBench()
{
    static SMenuBench bench;
    return bench;
}

void BM_MenuCall_Ratio(benchmark::State& state)
{
    SMenuBench& b = MenuBench();
    JxBench::SSideBySide sides, cached;
    f64 bound = 0, plain = 0, direct = 0;
    for (auto _ : state)
    {
        sides.Run([&] { bound = b.Run(0); }, [&] { plain = b.Run(1); });
        cached.Run([&] { direct = b.Run(2); }, [&] { plain = b.Run(1); });
    }
    if (bound != plain || direct != plain)
    {
        state.SkipWithError("the two calls read different values");
        return;
    }
    cached.ReportTime(state, "cached_x_plain");
    sides.ReportTime(state, "bound_x_plain");
    state.SetItemsProcessed(state.iterations() * kCalls);
}

} // namespace

BENCHMARK(BM_MenuCall_Ratio)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
