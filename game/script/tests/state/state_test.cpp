/*
 * Follows a script state from creation through running text and files, failed allocations and
 * closing to the fatal exits that end the process. Lua text goes through RunScriptString, which
 * hands back the last result, and files go through RunFile or RunScriptFile; many checks then make
 * sure that the Lua stack is as it should be. The print callback, the state map, the registrars
 * and the fatal handler are shared by the whole process, so a test puts its change back or makes
 * it in the child process of a death test.
 */
#include "jx_core/string/jx_string_format.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_fatal.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script/state/jx_script_value.h"
#include "tests/support/script_test_support.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

using namespace KScript;
using namespace ScriptTest;

namespace
{

// A script and the value expected from it; the number or text that does not apply is 0 or empty.
struct SScriptCase
{
    const char* m_Text;
    CScriptValue::EType m_Type;
    f64 m_Number;
    const char* m_String;
};

std::unique_ptr<CScriptState> NewState()
{
    return std::make_unique<CScriptState>(KMemory::GetCurrentAllocator());
}

std::string RunText(CScriptState& state, const char* text)
{
    CScriptValue v;
    return RunScriptString(text, &state, v).GetString();
}

} // namespace

TEST(ScriptState, RunScriptStringConvertsTheLastResultAndEmptiesTheStack)
{
    // Text that reads as a number arrives as a number, a table has no counterpart and becomes nil,
    // and of several results the last one wins. Failing to compile and failing to run look the
    // same to the caller.
    const SScriptCase cases[] = {
        {"return 5", CScriptValue::eNumber, 5.0, ""},
        {"return '12'", CScriptValue::eNumber, 12.0, ""},
        {"return true", CScriptValue::eBoolean, 0.0, ""},
        {"return false", CScriptValue::eBoolean, 0.0, ""},
        {"return 'some text'", CScriptValue::eString, 0.0, "some text"},
        {"return {}", CScriptValue::eNil, 0.0, ""},
        {"local x = 1", CScriptValue::eNil, 0.0, ""},
        {"return 1, 'two'", CScriptValue::eString, 0.0, "two"},
        {"return 'two', 1", CScriptValue::eNumber, 1.0, ""},
        {"return (", CScriptValue::eNil, 0.0, ""},
        {"error('boom')", CScriptValue::eNil, 0.0, ""},
        {"error(7)", CScriptValue::eNil, 0.0, ""},
    };
    auto state = NewState();
    // One state serves all cases, so anything left behind by one would disturb the next.
    for (const SScriptCase& c : cases)
    {
        CScriptValue v;
        RunScriptString(c.m_Text, state.get(), v);
        EXPECT_EQ(v.GetType(), c.m_Type) << c.m_Text;
        EXPECT_EQ(v.GetNumber(), c.m_Number) << c.m_Text;
        EXPECT_STREQ(v.GetString(), c.m_String) << c.m_Text;
        EXPECT_EQ(lua_gettop(state->GetLuaState()), 0) << c.m_Text;
    }
    CScriptValue t;
    EXPECT_TRUE(RunScriptString("return true", state.get(), t).GetBoolean());
}

TEST(ScriptState, ScriptValueCopiesOwnTheirText)
{
    CScriptValue a("first");
    CScriptValue b(a);
    CScriptValue c(f64(3));
    c = a;
    // Replacing the source shows that both copies hold text of their own.
    a = CScriptValue(true);
    EXPECT_STREQ(b.GetString(), "first");
    EXPECT_STREQ(c.GetString(), "first");
    // Self-assignment must not free the text before copying it.
    c = c;
    EXPECT_STREQ(c.GetString(), "first");
    // Null makes an empty string, not a nil value.
    CScriptValue empty(static_cast<const char*>(nullptr));
    EXPECT_EQ(empty.GetType(), CScriptValue::eString);
    EXPECT_STREQ(empty.GetString(), "");
}

TEST(ScriptState, OnlyTheReducedLibrariesAreOpen)
{
    auto state = NewState();
    const char* present[] = {"string", "table", "math", "debug", "coroutine", "pairs", "pcall"};
    const char* absent[] = {"io", "os", "package", "require", "loadlib"};
    for (const char* name : present)
    {
        EXPECT_EQ(RunText(*state, (std::string("return type(") + name + ")").c_str()) != "nil", true) << name;
        CScriptValue v;
        EXPECT_FALSE(RunScriptString((std::string("return ") + name + " == nil").c_str(), state.get(), v).GetBoolean())
            << name;
    }
    for (const char* name : absent)
    {
        CScriptValue v;
        // Reading an undefined global gives nil without an error, so an unopened library makes the
        // comparison true.
        EXPECT_TRUE(RunScriptString((std::string("return ") + name + " == nil").c_str(), state.get(), v).GetBoolean())
            << name;
    }
}

TEST(ScriptState, PrintHandsEachArgumentToTheCallback)
{
    auto state = NewState();
    // The list is shared between tests and may hold texts from an earlier one.
    PrintedTexts().clear();
    CScriptValue v;
    RunScriptString("print('a', 1, nil)", state.get(), v);
    EXPECT_TRUE(PrintedTexts().empty()) << "a new state discards printed text";

    SetLuaPrintCallback(CollectPrint);
    RunScriptString("print('text', 1, nil)", state.get(), v);
    EXPECT_EQ(PrintedTexts(), (std::vector<std::string>{"text", "1", "nil"}));

    // The message is the second result of pcall and therefore the last, which is the one RunText
    // returns.
    EXPECT_EQ(RunText(*state, "local ok, e = pcall(print, setmetatable({}, {__tostring = function() return {} end}))\n"
                              "return e"),
              "'tostring' must return a string to 'print'");
    SetLuaPrintCallback(nullptr);
    RunScriptString("print('unseen')", state.get(), v);
    // The three texts collected earlier are still there and nothing was added once the callback
    // was gone.
    EXPECT_EQ(PrintedTexts().size(), 3u);
}

TEST(ScriptState, ValueConversionsAreChecked)
{
    const f64 inf = std::numeric_limits<f64>::infinity();
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct SCase
    {
        f64 m_In;
        s32 m_S32;
        u32 m_U32;
        u8 m_U8;
    };
    // Fractions are cut towards zero and NaN gives 0. Signed results clamp, while unsigned ones
    // keep the low bits: 4294967301 is 2^32 + 5, so s32 gets its maximum and u32 gets 5. Huge
    // values act as if first clamped to a signed 64-bit integer, whose low bits are all ones at
    // the top and all zeros at the bottom.
    const SCase cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, 0xFFFFFFFEu, 0xFE},
        {-1.0, -1, 0xFFFFFFFFu, 0xFF},
        {4294967301.0, INT32_MAX, 5u, 5},
        {nan, 0, 0u, 0},
        {inf, INT32_MAX, 0xFFFFFFFFu, 0xFF},
        {-inf, INT32_MIN, 0u, 0},
        {1e300, INT32_MAX, 0xFFFFFFFFu, 0xFF},
        {-1e300, INT32_MIN, 0u, 0},
    };
    auto state = NewState();
    lua_State* L = state->GetLuaState();
    for (const SCase& c : cases)
    {
        lua_pushnumber(L, c.m_In);
        EXPECT_EQ(LuaValue<s32>::Get(L, -1), c.m_S32) << c.m_In;
        EXPECT_EQ(LuaValue<u32>::Get(L, -1), c.m_U32) << c.m_In;
        EXPECT_EQ(LuaValue<u8>::Get(L, -1), c.m_U8) << c.m_In;
        lua_pop(L, 1);
    }
    // Lua converts between numbers and numeric text, so this one value passes both checks; a
    // boolean is never converted.
    lua_pushstring(L, "12");
    EXPECT_TRUE(LuaValue<s32>::Check(L, -1));
    EXPECT_TRUE(LuaValue<const char*>::Check(L, -1));
    EXPECT_FALSE(LuaValue<bool>::Check(L, -1));
    lua_pushstring(L, "x");
    EXPECT_FALSE(LuaValue<f32>::Check(L, -1));
    // A value that fails the check still reads as 0.
    EXPECT_EQ(LuaValue<s32>::Get(L, -1), 0);
    lua_settop(L, 0);
    // This is 2^63, which a path through a signed integer would turn negative.
    LuaValue<u64>::Push(L, 0x8000000000000000ull);
    EXPECT_EQ(lua_tonumber(L, -1), 9223372036854775808.0);
    lua_settop(L, 0);
}

TEST(ScriptState, FunctionCacheKeepsTheFirstFlag)
{
    auto state = NewState();
    // A function counts as available until something else is recorded.
    EXPECT_TRUE(state->IsFunctionAvailable("Menu", "Open"));
    EXPECT_FALSE(state->RecordFunctionAvailable("Menu", "Open", false));
    EXPECT_FALSE(state->IsFunctionAvailable("Menu", "Open"));
    // The call returns the flag that is stored, so a later true neither replaces the first false
    // nor comes back.
    EXPECT_FALSE(state->RecordFunctionAvailable("Menu", "Open", true));
    EXPECT_FALSE(state->IsFunctionAvailable("Menu", "Open"));
    EXPECT_TRUE(state->IsFunctionAvailable("Menu", "Close"));
}

TEST(ScriptState, StateMapKeysOnTheWholePointer)
{
    // Fake keys (never dereferenced) that differ only above bit 32.
    lua_State* a = reinterpret_cast<lua_State*>(uptr(0x100001000ull));
    // The low 32 bits of both keys are 0x1000, so a key cut to 32 bits would mix the two states
    // up.
    lua_State* b = reinterpret_cast<lua_State*>(uptr(0x200001000ull));
    CScriptState* sa = reinterpret_cast<CScriptState*>(uptr(0x10));
    CScriptState* sb = reinterpret_cast<CScriptState*>(uptr(0x20));
    // The map is shared by all states of the process, so the test compares with the count it
    // found.
    u32 before = CScriptStateMap::GetCount();
    ASSERT_TRUE(CScriptStateMap::Insert(a, sa));
    ASSERT_TRUE(CScriptStateMap::Insert(b, sb));
    EXPECT_EQ(CScriptStateMap::Lookup(a), sa);
    EXPECT_EQ(CScriptStateMap::Lookup(b), sb);
    CScriptStateMap::Remove(a);
    EXPECT_EQ(CScriptStateMap::Lookup(a), nullptr);
    EXPECT_EQ(CScriptStateMap::Lookup(b), sb);
    CScriptStateMap::Remove(b);
    // Removing a key that is already gone must leave the count alone.
    CScriptStateMap::Remove(b);
    EXPECT_EQ(CScriptStateMap::GetCount(), before);

    // Fixed results for one letter and for a whole sentence, so any change to the mixing steps
    // shows up.
    EXPECT_EQ(OneAtATimeHash("a", 1), 0xCA2E9442u);
    const char fox[] = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(OneAtATimeHash(fox, u32(std::strlen(fox))), 0x519E91F5u);
}

TEST(ScriptState, StatesAreRegisteredWhileOpen)
{
    auto state = NewState();
    lua_State* L = state->GetLuaState();
    EXPECT_EQ(CScriptStateMap::Lookup(L), state.get());
    EXPECT_EQ(CScriptState::FromLua(L), state.get());
    // A coroutine has a lua_State pointer of its own, different from the one the state was entered
    // under.
    lua_State* thread = lua_newthread(L);
    EXPECT_EQ(CScriptState::FromLua(thread), state.get()) << "a coroutine finds its state";
    lua_settop(L, 0);
    state->Close();
    EXPECT_EQ(state->GetLuaState(), nullptr);
    // The pointer serves only as a key here, as its Lua state has been closed.
    EXPECT_EQ(CScriptStateMap::Lookup(L), nullptr);
    // A second Close finds nothing to do.
    state->Close();
}

TEST(ScriptState, AllocatorFailuresKeepTheOldBlock)
{
    // Declared before the state so that it is destroyed after it.
    CFailingAllocator allocator;
    CScriptState state(&allocator);
    EXPECT_GT(allocator.m_Allocs, 0u) << "the Lua state allocates through its allocator";

    // Blocks above the pool's sizes come from the allocator one by one.
    constexpr size_t kBig = CScriptBlockPool::MAX_BLOCK_SIZE + 64;
    // A null block with old size 0 asks for new memory, as in Lua's allocator contract.
    void* block = CScriptState::LuaAlloc(&state, nullptr, 0, kBig);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, kBig);
    allocator.m_Fail = true;
    EXPECT_EQ(CScriptState::LuaAlloc(&state, block, kBig, 2 * kBig), nullptr) << "a failed growth answers null";
    EXPECT_EQ(static_cast<u8*>(block)[kBig - 1], 0x5A) << "and keeps the old block";
    // Lua takes it for granted that shrinking cannot fail, so null is no permitted answer here.
    EXPECT_EQ(CScriptState::LuaAlloc(&state, block, kBig, kBig - 16), block) << "a failed shrink keeps the old block";
    EXPECT_EQ(CScriptState::LuaAlloc(&state, nullptr, 0, kBig), nullptr);
    allocator.m_Fail = false;
    void* moved = CScriptState::LuaAlloc(&state, block, kBig, 2 * kBig);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(static_cast<u8*>(moved)[kBig - 1], 0x5A);
    // Into the pool and out of it again, the bytes going along.
    void* small = CScriptState::LuaAlloc(&state, moved, 2 * kBig, 64);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(static_cast<u8*>(small)[63], 0x5A);
    void* grown = CScriptState::LuaAlloc(&state, small, 64, kBig);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<u8*>(grown)[63], 0x5A);
    // A new size of 0 frees the block and answers null.
    EXPECT_EQ(CScriptState::LuaAlloc(&state, grown, kBig, 0), nullptr);

    // Out of memory inside a chunk is an ordinary failed run.
    CScriptValue v;
    // The table is made while memory can still be had, so the failure comes later, while the loop
    // fills it.
    RunScriptString("big = {}", &state, v);
    allocator.m_Fail = true;
    RunScriptString("for i = 1, 100000 do big[i] = tostring(i) end return 1", &state, v);
    EXPECT_TRUE(v.IsNil());
    allocator.m_Fail = false;
    // Once the table is dropped and collected, the same state runs on as usual.
    EXPECT_EQ(RunScriptString("big = nil collectgarbage() return 2", &state, v).GetNumber(), 2.0);
    EXPECT_EQ(lua_gettop(state.GetLuaState()), 0);
}

TEST(ScriptState, MemoryLimitFailsAllocationsLikeOutOfMemory)
{
    auto state = NewState();
    EXPECT_GT(state->GetMemoryUsed(), 0u);
    // The limit leaves 1 MiB of room: the 4 MiB string cannot fit, the one of 1024 bytes can, and
    // a limit of 0 then lifts the bound again.
    state->SetMemoryLimit(state->GetMemoryUsed() + (1u << 20));
    CScriptValue v;
    EXPECT_TRUE(RunScriptString("return #string.rep('x', 4 * 1024 * 1024)", state.get(), v).IsNil());
    EXPECT_EQ(RunScriptString("return #string.rep('x', 1024)", state.get(), v).GetNumber(), 1024.0);
    state->SetMemoryLimit(0);
    EXPECT_EQ(RunScriptString("return #string.rep('x', 4 * 1024 * 1024)", state.get(), v).GetNumber(), 4194304.0);
}

TEST(ScriptState, FormatterForPathsIsBounded)
{
    char buffer[260];
    // The filling leaves no zero byte in the buffer, so the terminator must come from the
    // formatter.
    std::memset(buffer, 'x', sizeof(buffer));
    std::string longText(400, 'a');
    // The folder and slash take 7 characters, leaving 252 for the long name.
    EXPECT_EQ(KStrFormat260(buffer, "%s/%s", "folder", longText.c_str()), 259u);
    EXPECT_EQ(std::strlen(buffer), 259u);
    EXPECT_EQ(std::string(buffer, 7), "folder/");
}

using ScriptStateFiles = ScriptFiles;

TEST_F(ScriptStateFiles, RunFileRecordsSuccessesOnlyAndLeavesTheStackAlone)
{
    Write("scripts/ok.lua", "counter = (counter or 0) + 1 return 42");
    Write("scripts/bad.lua", "this is not lua");
    auto state = NewState();
    EXPECT_FALSE(state->RunFile(nullptr));

    std::unique_ptr<CKFile> bad(Open("scripts/bad.lua"));
    ASSERT_NE(bad, nullptr);
    // Text that does not compile counts as a failed run and is not entered in the list.
    EXPECT_FALSE(state->RunFile(bad.get()));
    EXPECT_EQ(state->GetLoadedScriptCount(), 0u);

    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<CKFile> ok(Open("scripts/ok.lua"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(state->RunFile(ok.get()));
        EXPECT_EQ(lua_gettop(state->GetLuaState()), 0);
    }
    EXPECT_EQ(state->GetLoadedScriptCount(), 2u) << "a file run twice is entered twice";
    EXPECT_TRUE(state->IsScriptLoaded("scripts/ok.lua"));
    // The path is brought into one form before it is looked up, so backslashes and a dot folder
    // make no difference.
    EXPECT_TRUE(state->IsScriptLoaded("scripts\\.\\ok.lua"));
    CScriptValue v;
    // The file returned 42, which must not turn up as the result of a chunk that returns nothing.
    EXPECT_TRUE(RunScriptString("x = 1", state.get(), v).IsNil()) << "no stale result of the file";
    EXPECT_EQ(RunScriptString("return counter", state.get(), v).GetNumber(), 2.0);

    // A file held whole in memory runs from its buffer.
    std::unique_ptr<CKFile> cached(Open("scripts/ok.lua", KFILE_FLAG_CACHE));
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(state->RunFile(cached.get()));
    EXPECT_EQ(RunScriptString("return counter", state.get(), v).GetNumber(), 3.0);
}

TEST_F(ScriptStateFiles, RunScriptFileLeavesResultsAndNamesTheChunkAfterTheFile)
{
    Write("deep/fail.lua", "\n error('boom')");
    Write("deep/two.lua", "return 1, 'two'");
    auto state = NewState();
    lua_State* L = state->GetLuaState();
    std::unique_ptr<CKFile> fail(Open("deep/fail.lua"));
    EXPECT_NE(RunScriptFile(fail.get(), L), 0);
    // A failed run leaves its message on the stack, and the caller has to clear it.
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("fail.lua\"]:2: boom"), std::string::npos) << lua_tostring(L, -1);
    lua_settop(L, 0);
    std::unique_ptr<CKFile> two(Open("deep/two.lua"));
    EXPECT_EQ(RunScriptFile(two.get(), L), 0);
    // Both results stay for the caller, whereas RunFile leaves none.
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
    EXPECT_EQ(RunScriptFile(nullptr, L), LUA_ERRFILE);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptStateFiles, FolderSearchRunsTheFirstFoundOnce)
{
    Write("a/first.lua", "ran = (ran or '') .. 'a'");
    Write("b/first.lua", "ran = (ran or '') .. 'b'");
    Write("b/second.lua", "ran = (ran or '') .. 'B'");
    auto state = NewState();
    EXPECT_TRUE(state->AddScriptFolder("a"));
    EXPECT_TRUE(state->AddScriptFolder("b"));
    // Only folder b has this file, which adds B. The next name is found in a first and adds a; its
    // second request is skipped and the unknown name does nothing, hence Ba.
    state->RunFileFromFolders("second.lua");
    state->RunFileFromFolders("first.lua");
    state->RunFileFromFolders("first.lua");
    state->RunFileFromFolders("missing.lua");
    EXPECT_EQ(RunText(*state, "return ran"), "Ba");
    EXPECT_TRUE(state->IsScriptLoaded("a/first.lua"));
    EXPECT_FALSE(state->IsScriptLoaded("b/first.lua"));
}

TEST_F(ScriptStateFiles, BoundedListsRefuseExtras)
{
    Write("one.lua", "n = (n or 0) + 1");
    auto state = NewState();
    for (u32 i = 0; i < CScriptState::MAX_SCRIPT_FOLDERS; ++i)
    {
        // The same folder is accepted again and again, so a repeated entry uses up a place as
        // well.
        EXPECT_TRUE(state->AddScriptFolder("f"));
    }
    EXPECT_FALSE(state->AddScriptFolder("one too many"));
    EXPECT_EQ(state->GetScriptFolderCount(), CScriptState::MAX_SCRIPT_FOLDERS);

    std::unique_ptr<CKFile> file(Open("one.lua", KFILE_FLAG_CACHE));
    ASSERT_NE(file, nullptr);
    for (u32 i = 0; i < CScriptState::MAX_LOADED_SCRIPTS + 3; ++i)
    {
        // The runs beyond the limit still succeed: they are merely not listed, and the counter
        // reaches the limit plus 3.
        ASSERT_TRUE(state->RunFile(file.get()));
    }
    EXPECT_EQ(state->GetLoadedScriptCount(), CScriptState::MAX_LOADED_SCRIPTS);
    CScriptValue v;
    EXPECT_EQ(RunScriptString("return n", state.get(), v).GetNumber(), f64(CScriptState::MAX_LOADED_SCRIPTS + 3));
}

// ---------------------------------------------------------------------------
// The fatal path.

namespace
{
// Exit code 7 tells this handler apart from the default one, and the text goes to standard error,
// where the death test looks for it.
void ExitSeven(const char* message)
{
    std::fprintf(stderr, "handled: %s\n", message);
    std::_Exit(7);
}

int RaiseInClassCreation(lua_State* L)
{
    return luaL_error(L, "no room for the class");
}
// Raises the error only when called with fill 0 and a live state, and through lua_call, which
// catches nothing and lets it travel on to the caller.
void FailingRegister(lua_State* L, const char*, int fill)
{
    if (fill == 0 && L != nullptr)
    {
        lua_pushcfunction(L, RaiseInClassCreation);
        lua_call(L, 0, 0);
    }
}
// Both objects are static because they are read later, when the next state is made.
void InstallFailingRegistrar()
{
    static LuaClassRegistrar failing = {"game__CFailing", "", FailingRegister, nullptr, nullptr, nullptr};
    static LuaClassRegistrar* table[] = {&failing};
    SetClassRegistrars(table, 1);
}
} // namespace

TEST(ScriptStateDeathTest, FatalDefaultsToStandardErrorAndExitMinusOne)
{
    // This style starts the test program anew for the child, so threads of the parent are no
    // concern.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is -1, of which the system passes on only the low 8 bits, 255.
    EXPECT_EXIT(Fatal("script: something broke"), ::testing::ExitedWithCode(255), "script: something broke");
    EXPECT_EXIT(
        {
            SetFatalHandler(ExitSeven);
            Fatal("replaced");
        },
        ::testing::ExitedWithCode(7), "handled: replaced");
}

TEST(ScriptStateDeathTest, AFullStateMapFailsStateCreation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::unique_ptr<CScriptState>> states;
            while (CScriptStateMap::GetCount() < CScriptStateMap::MAX_STATES)
            {
                // The vector keeps each state open, and with it its place in the map, until one
                // more than the maximum is asked for.
                states.push_back(NewState());
            }
            states.push_back(NewState());
        },
        ::testing::ExitedWithCode(255), "too many script states");
}

TEST(ScriptStateDeathTest, UnprotectedErrorsAndClassCreationErrorsAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call is made outside any protected call, so the error can only end in the state's panic
    // path.
    EXPECT_EXIT(
        {
            auto state = NewState();
            lua_State* L = state->GetLuaState();
            lua_pushnil(L);
            lua_call(L, 0, 0);
        },
        ::testing::ExitedWithCode(255), "unprotected Lua error: attempt to call a nil value");
    // The registrar is replaced in the child process alone, so other tests keep theirs.
    EXPECT_EXIT(
        {
            InstallFailingRegistrar();
            NewState();
        },
        ::testing::ExitedWithCode(255), "cannot create the script classes: no room for the class");
}
