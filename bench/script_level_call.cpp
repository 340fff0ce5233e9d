// "StartTransitionWithTempoLua" of game.CLevel, the name with eight
// overloads, against a method of one overload taking the same arguments and
// running the same level operation, each called 10^5 times from Lua side by
// side on a constructed level:
//   seven_x_single  seven arguments: the bound entry (the last of the eight)
//                   accepts at once
//   six_x_single    six arguments with a text third: the bound entry's check
//                   fails and the walk over the overloads in order finds the
//                   seventh
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_side_by_side.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/settings/game_settings_block.h"
#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/level/script_level.h"
#include "jx_script_classes/registry/script_classes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace game
{
// One overload per name, the same conversions and operation as the level's.
class CBenchLevelPeer
{
public:
    static CBenchLevelPeer* GetInstance()
    {
        // The peer holds no state. It only gives Lua an object to call methods on, and the work is
        // done on the level.
        static CBenchLevelPeer peer;
        return &peer;
    }
};
} // namespace game

namespace
{

// The peer argument is unused: the function looks up the live level, turns the three texts into
// four-character codes and starts the transition. With no level or a null text it does nothing.
void PeerTransition(game::CBenchLevelPeer*, const char* loop1, const char* loop2, const char* sound, u8 s1, u8 s2,
                    u8 s3, u8 s4)
{
    game::CLevel* level = game::CLevel::GetInstance();
    if (level == nullptr || loop1 == nullptr || loop2 == nullptr || sound == nullptr)
    {
        return;
    }
    const u8 steps[4] = {s1, s2, s3, s4};
    game::LevelStartTransition(*level, game::StringToFourCC(loop1), game::StringToFourCC(loop2),
                               game::StringToFourCC(sound), steps);
}
void PeerTransitionSix(game::CBenchLevelPeer* peer, const char* loop1, const char* loop2, const char* sound, u8 s1,
                       u8 s2, u8 s3)
{
    // The six-argument form fills in 255 as the fourth step, which the benchmark later expects as
    // 0xFF in the top byte.
    PeerTransition(peer, loop1, loop2, sound, s1, s2, s3, 255);
}

} // namespace

// Binds the peer under the "game" namespace. Its methods are free functions that take the object
// as their first parameter, hence ObjectMethod rather than Method.
template <> struct KScript::LuaClass<game::CBenchLevelPeer>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CBenchLevelPeer";
    static constexpr const char* kParent = "";
    static game::CBenchLevelPeer* LiveObject() { return game::CBenchLevelPeer::GetInstance(); }
    static void Declare(LuaDeclarer<game::CBenchLevelPeer>& d)
    {
        d.StaticMethod<&game::CBenchLevelPeer::GetInstance>("GetInstance");
        d.ObjectMethod<&PeerTransition>("Seven");
        d.ObjectMethod<&PeerTransitionSix>("Six");
    }
};

namespace
{

// Has to equal the 100000 written in the Lua chunks, or the reported items per second are wrong.
constexpr int kCalls = 100000;

struct SLevelCallBench
{
    // The order matters: the class table is complete and sorted before the script state is
    // created, and the level exists before a chunk asks for its instance.
    SLevelCallBench()
    {
        u32 count = 0;
        KScript::LuaClassRegistrar* const* table = KScript::GetGameClassRegistrars(&count);
        // The game's table is copied so that the peer's registrar can be added to it.
        m_Table.assign(table, table + count);
        m_Table.push_back(KScript::LuaBinding<game::CBenchLevelPeer>::GetRegistrar());
        // The registry is given a pointer into m_Table, so the vector is a member and must not
        // grow after this.
        KScript::SetClassRegistrars(m_Table.data(), u32(m_Table.size()));
        KScript::SortClassRegistrars();
        m_Level = std::make_unique<game::CLevel>();
        m_State = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
        lua_State* L = m_State->GetLuaState();
        // Chunks come in pairs, the level's call and then the peer's with the same arguments: 0
        // and 1 pass seven, 2 and 3 pass six. Each fetches its object once before the loop, so the
        // lookup hardly counts.
        const char* chunks[4] = {
            "local l = game.CLevel.GetInstance() for k = 1, 100000 do\n"
            "l:StartTransitionWithTempoLua('LOOP', 'SEC2', 'SWAP', 1, 2, 3, 4) end",
            "local p = game.CBenchLevelPeer.GetInstance() for k = 1, 100000 do\n"
            "p:Seven('LOOP', 'SEC2', 'SWAP', 1, 2, 3, 4) end",
            "local l = game.CLevel.GetInstance() for k = 1, 100000 do\n"
            "l:StartTransitionWithTempoLua('LOOP', 'SEC2', 'SWAP', 1, 2, 3) end",
            "local p = game.CBenchLevelPeer.GetInstance() for k = 1, 100000 do\n"
            "p:Six('LOOP', 'SEC2', 'SWAP', 1, 2, 3) end",
        };
        for (int i = 0; i < 4; ++i)
        {
            // Compiled once and kept in the Lua registry, so that Run times the calls and not the
            // parsing.
            luaL_loadstring(L, chunks[i]);
            m_Chunks[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    // The start steps the level holds after the chunk.
    u32 Run(int chunk)
    {
        lua_State* L = m_State->GetLuaState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Chunks[chunk]);
        // The call is unprotected, so a script error is not caught here.
        lua_call(L, 0, 0);
        const u8* steps = m_Level->GetClock().GetStartSteps();
        // Packs the four steps with the first in the lowest byte: 1, 2, 3, 4 gives 0x04030201 and
        // 1, 2, 3, 255 gives 0xFF030201. Each is widened before its shift, as 255 << 24 would not
        // fit an int.
        return u32(steps[0]) | u32(steps[1]) << 8 | u32(steps[2]) << 16 | u32(steps[3]) << 24;
    }
    std::vector<KScript::LuaClassRegistrar*> m_Table;
    std::unique_ptr<game::CLevel> m_Level;
    // Declared after the table and the level, so it is destroyed before them.
    std::unique_ptr<KScript::CScriptState> m_State;
    int m_Chunks[4] = {};
};

SLevelCallBench& LevelCallBench()
{
    // One bench serves both benchmarks, so the classes are registered and the level is made only
    // once.
    static SLevelCallBench bench;
    return bench;
}

void BM_StartTransitionWithTempoLua_SevenArguments(benchmark::State& state)
{
    SLevelCallBench& b = LevelCallBench();
    JxBench::SSideBySide sides;
    u32 ours = 0, peer = 0;
    for (auto _ : state)
    {
        // Both sides run in every iteration, so a change in machine speed affects the two alike.
        sides.Run([&] { ours = b.Run(0); }, [&] { peer = b.Run(1); });
    }
    // Compares what the last iteration left behind. Equality alone would also pass if neither call
    // had reached the level, so the expected value is checked as well.
    if (ours != peer || ours != 0x04030201u)
    {
        state.SkipWithError("the two calls left different requests");
        return;
    }
    sides.ReportTime(state, "seven_x_single");
    // Counts one side's calls, though each iteration runs both chunks.
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_StartTransitionWithTempoLua_SixArgumentsWalk(benchmark::State& state)
{
    SLevelCallBench& b = LevelCallBench();
    JxBench::SSideBySide sides;
    u32 ours = 0, peer = 0;
    for (auto _ : state)
    {
        sides.Run([&] { ours = b.Run(2); }, [&] { peer = b.Run(3); });
    }
    // The top byte is 255 because no fourth step is passed. This shows that the walk ended at an
    // overload that fills it in just as PeerTransitionSix does.
    if (ours != peer || ours != 0xFF030201u)
    {
        state.SkipWithError("the two calls left different requests");
        return;
    }
    sides.ReportTime(state, "six_x_single");
    state.SetItemsProcessed(state.iterations() * kCalls);
}

} // namespace

// Each benchmark runs its own peer, so the two can run alone or in any order, interleaved
// repetitions included.
BENCHMARK(BM_StartTransitionWithTempoLua_SevenArguments)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
BENCHMARK(BM_StartTransitionWithTempoLua_SixArgumentsWalk)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
