// Fuzz target: arbitrary Lua text run in a script state with the test class
// family bound. An instruction-count hook bounds the running time and a byte
// bound the memory. The harness takes away what hands scripts raw addresses
// or the file system (Cast, DoFile, the debug hook) and bounds pattern
// lengths, whose matching in Lua 5.1 recurses once per pattern item.
#include "../tests/support/script_test_classes.h"

#include "jx_script/state/jx_script_state.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

// The hook runs every HOOK_STEP instructions and ends the chunk after
// HOOK_BUDGET runs or TIME_LIMIT, whichever comes first: one instruction can
// start C work (a concatenation, a library call) of up to the memory bound,
// so the count alone does not bound the time, and the clock is read often.
// Ten thousand instructions and a megabyte reach what a million and 4 MiB
// do; those made an endless loop cost about a second of every run.
constexpr int HOOK_STEP = 10;
constexpr int HOOK_BUDGET = 1000; // about 10,000 instructions
constexpr double TIME_LIMIT = 0.005;
constexpr uptr MEMORY_LIMIT = 1u << 20;

int sHookCalls = 0;
std::chrono::steady_clock::time_point sStart;

void InstructionLimit(lua_State* L, lua_Debug*)
{
    bool late = std::chrono::duration<double>(std::chrono::steady_clock::now() - sStart).count() > TIME_LIMIT;
    if (++sHookCalls > HOOK_BUDGET || late)
    {
        // Every later instruction fails too, so no pcall loop outlives it.
        sHookCalls = HOOK_BUDGET;
        lua_sethook(L, InstructionLimit, LUA_MASKCOUNT, 1);
        luaL_error(L, "instruction limit");
    }
}

const char kHarness[] = "Cast = nil DoFile = nil debug.sethook = nil debug.gethook = nil\n"
                        "for _, name in ipairs({'find', 'match', 'gmatch', 'gsub'}) do\n"
                        "    local f = string[name]\n"
                        "    string[name] = function(s, p, ...)\n"
                        "        if type(p) == 'string' and #p > 64 then error('pattern too long') end\n"
                        "        return f(s, p, ...)\n"
                        "    end\n"
                        "end\n"
                        "local rep = string.rep\n"
                        "string.rep = function(s, n) if type(n) == 'number' and n > 1e5 then error('too long') end\n"
                        "    return rep(s, n) end\n";

bool Setup()
{
    ScriptTest::RegisterTestClasses();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Setup();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    KScript::CScriptState state(KMemory::GetCurrentAllocator());
    lua_State* L = state.GetLuaState();
    KScript::CScriptValue value;
    KScript::RunScriptString(kHarness, &state, value);
    state.SetMemoryLimit(state.GetMemoryUsed() + MEMORY_LIMIT);
    sHookCalls = 0;
    sStart = std::chrono::steady_clock::now();
    lua_sethook(L, InstructionLimit, LUA_MASKCOUNT, HOOK_STEP);
    KScript::RunScriptString(text.c_str(), &state, value);
    value.GetString();
    // The final collection runs with the hook off: finalizers are native.
    lua_sethook(L, nullptr, 0, 0);
    state.CollectGarbage();
    return 0;
}
