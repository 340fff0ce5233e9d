// One level frame with 200 active Lua-script objects, each with an update
// snippet of its own, against the same 200 snippets run through
// RunScriptString in a plain loop on the level's Lua state.
//
// BM_LuaScriptFrameVsRunScriptString: an A level entered from a list written
// to a temporary data root (120 beats a minute, a player, the 200 objects),
// the game's classes bound in the level's state, every object activated
// before the timing. Ours: one level frame of 16 ms (Update and PostUpdate),
// in which each object sets thisScript, "TimeIncrement" and runs its
// snippet. Peer: the 200 snippets alone. "x_plain" = our time / the peer's;
// the work counter is what the snippets added up in the run.
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_lua_script.h"

#include "jx_assets/manager/game_asset_manager.h"

#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr u32 kLuaObjects = 200;
constexpr u32 kLuaFrameMs = 16;

std::string LuaSnippet(u32 i)
{
    const std::string name = "s" + std::to_string(i);
    return name + " = (" + name + " or 0) + TimeIncrement";
}

std::string LuaBenchList()
{
    std::string list = "<level><asset type=\"CAssetBackgroundPhysic\"><settings>"
                       "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings></asset>"
                       "<asset type=\"CAssetPlayer\" pos_x=\"2\" pos_z=\"1\" rot_w=\"1\"/>";
    for (u32 i = 0; i < kLuaObjects; ++i)
    {
        list += "<asset type=\"CAssetLuaScript\" ID=\"50:" + std::to_string(i + 1) +
                "\" rot_w=\"1\"><settings><setting name=\"update_script\" type=\"script\" value=\"" + LuaSnippet(i) +
                "\"/></settings></asset>";
    }
    return list + "</level>";
}

f64 LuaGlobal(KScript::CScriptState& state, const char* text)
{
    KScript::CScriptValue value;
    KScript::RunScriptString(text, &state, value);
    return value.GetNumber();
}

void BM_LuaScriptFrameVsRunScriptString(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    KScript::InstallGameClasses();
    KScript::SortClassRegistrars();
    {
        JxBench::CBenchLevel bench("jx_bench_lua", 'A', 0, LuaBenchList(), kLuaFrameMs / 1000.0);
        game::CLevel& level = bench.Level();
        KScript::CScriptState* script = level.GetScript();
        u32 active = 0;
        for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
        {
            if (asset->IsA(game::CAssetLuaScript::CLASS_ID))
            {
                static_cast<game::CAssetLuaScript*>(asset)->Activate();
                active += asset->m_OnUpdateList ? 1 : 0;
            }
        }
        std::vector<std::string> snippets;
        for (u32 i = 0; i < kLuaObjects; ++i)
        {
            snippets.push_back(LuaSnippet(i));
        }
        level.Update(kLuaFrameMs);
        level.PostUpdate(kLuaFrameMs);
        if (script == nullptr || active != kLuaObjects || LuaGlobal(*script, "return s0") != kLuaFrameMs)
        {
            state.SkipWithError("the level does not update 200 active Lua-script objects");
        }
        JxBench::SSideBySide times;
        for (auto _ : state)
        {
            times.Run(
                [&]
                {
                    level.Update(kLuaFrameMs);
                    level.PostUpdate(kLuaFrameMs);
                },
                [&]
                {
                    KScript::CScriptValue ignored;
                    for (const std::string& snippet : snippets)
                    {
                        KScript::RunScriptString(snippet.c_str(), script, ignored);
                    }
                });
        }
        times.ReportTime(state, "x_plain");
        if (script != nullptr)
        {
            state.counters["work"] = LuaGlobal(*script, "return s0 + s199");
        }
    }
    KScript::ReleaseClassRegistrars();
    game::CAssetFactory::GetInstance()->Clear();
}

} // namespace

BENCHMARK(BM_LuaScriptFrameVsRunScriptString)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
