// Any bytes as a movie: served from memory at a path of a data root of its
// own (as a package held in memory serves a file), opened through the file
// adaptor and played by a CKFlashPlayer with the real adaptors on a
// recording display (render handler, bitmaps, glyph provider, text hooks,
// key bindings, the natives into a Lua state whose running time and memory
// are bounded; the SWF player's instructions a block and its instances
// too), a few Update and Render steps, then torn down.
#include "fuzz_input_provider.h"
#include "host/swf/swf_action.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_display.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "tests/support/kavu_render_recording.h"
#include "ui/flash/jx_flash_player.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// Lua chunks the movie runs stop after about 20,000 instructions.
constexpr int HOOK_STEP = 100;
constexpr int HOOK_BUDGET = 200;
constexpr uptr MEMORY_LIMIT = 1u << 20;
int sHookCalls = 0;

void InstructionLimit(lua_State* L, lua_Debug*)
{
    if (++sHookCalls > HOOK_BUDGET)
    {
        sHookCalls = HOOK_BUDGET;
        lua_sethook(L, InstructionLimit, LUA_MASKCOUNT, 1);
        luaL_error(L, "instruction limit");
    }
}

s32 PollKey(s32, s32 engineKey)
{
    // Each key pressed, held, released and left, a frame each, the keys out
    // of step: presses, repeats and two keys in one frame.
    static u32 frame = 0;
    static const s32 cycle[] = {CKFlashKeyBindings::ePressed, CKFlashKeyBindings::eHeld, CKFlashKeyBindings::eReleased,
                                CKFlashKeyBindings::eNothing};
    return cycle[(++frame + u32(engineKey)) & 3];
}

struct SWorld
{
    SWorld()
    {
        // An empty folder, in memory where the system has it: what a movie
        // loads beside itself is looked up there.
        std::string dir = "/tmp";
        for (const char* base : {"/dev/shm/jx_fuzz_flash_XXXXXX", "/tmp/jx_fuzz_flash_XXXXXX"})
        {
            std::string pattern = base;
            if (mkdtemp(pattern.data()) != nullptr)
            {
                dir = pattern;
                break;
            }
        }
        m_Folder = dir + "/";
        KSetDataRoot(("Z:" + m_Folder).c_str());
        m_Input.reset(new CFuzzInputProvider("m.swf"));
        KFileSetProvider(m_Input.get());
        m_Ri.m_BackBufferWidth = 640;
        m_Ri.m_BackBufferHeight = 360;
        m_Textures = new KavuDx9::CTextureManager();
        m_Display = new Kavu::CDisplay();
        m_Display->Init(0);
        std::atexit(&SWorld::RemoveFolder);
    }
    // The data root's folder goes when the process ends.
    static void RemoveFolder();

    // A player whose movie did not load ran nothing (no Lua, no action) and
    // is as a new one: the next input takes it, with its script state, since
    // building both was the largest part of an input that stops early. One
    // that played is replaced at the end of its input, so that the input's
    // allocations and frees still pair up for libFuzzer's leak check.
    void NewPlayer()
    {
        m_Player.reset();
        m_State.reset();
        m_State.reset(new KScript::CScriptState(KMemory::GetCurrentAllocator()));
        m_Player.reset(new CKFlashPlayer());
        m_Player->Init("/", m_State.get());
        // A few blocks of a few thousand instructions reach what a million
        // do; at the kit's own limit an endless loop costs a second an input.
        if (JxHost::Swf::Player* kit = m_Player->GetKitPlayer())
        {
            JxHost::Swf::ActionLimits limits;
            limits.m_Instructions = 2000;
            limits.m_StringBytes = 64u << 10;
            kit->GetInterpreter().SetLimits(limits);
            kit->SetInstanceLimit(512);
        }
        m_Player->SetFolder("/");
    }

    std::unique_ptr<CFuzzInputProvider> m_Input;
    std::unique_ptr<KScript::CScriptState> m_State;
    std::unique_ptr<CKFlashPlayer> m_Player; // goes before its state

    Kavu::CRenderDataFactory m_Factory;
    Kavu::CRecordingRenderInterface m_Ri;
    Kavu::CTextureManager* m_Textures = nullptr; // kept for the process
    Kavu::CDisplay* m_Display = nullptr;
    std::string m_Folder;
};

SWorld* sWorld = nullptr;

void SWorld::RemoveFolder()
{
    if (sWorld != nullptr)
    {
        std::remove(sWorld->m_Folder.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SWorld* world = sWorld = new SWorld();
    world->m_Ri.ClearRecords();
    world->m_Input->SetInput(data, size);

    if (world->m_Player == nullptr)
    {
        world->NewPlayer();
    }
    KScript::CScriptState& state = *world->m_State;
    CKFlashPlayer& player = *world->m_Player;
    state.SetMemoryLimit(state.GetMemoryUsed() + MEMORY_LIMIT);
    sHookCalls = 0;
    lua_sethook(state.GetLuaState(), InstructionLimit, LUA_MASKCOUNT, HOOK_STEP);
    const bool played = player.LoadMovie("m.swf") != nullptr;
    if (played)
    {
        CKFlashKeyBindings& keys = player.GetKeyBindings();
        keys.SetPollCallback(0, &PollKey);
        for (u8 k = 5; k <= 14; ++k)
        {
            keys.AddBinding(k, 0, k, 40, 16);
        }
        for (u32 step = 0; step < 4; ++step)
        {
            player.Update(step == 0 ? 0 : 34);
            player.Render();
        }
    }
    lua_sethook(state.GetLuaState(), nullptr, 0, 0);
    if (played)
    {
        world->NewPlayer();
    }
    // As the game's frame does: textures the movie let go are destroyed (on
    // the render side), and the records go, so that an input leaves nothing
    // behind (one that does is run again for libFuzzer's leak check).
    world->m_Textures->FlushDeferredDestroyList();
    world->m_Ri.FlushGPU(true);
    world->m_Ri.ClearRecords();
    return 0;
}
