/*
 * Checks how Lua classes and native test classes behave inside a script state, and in what order
 * native registrars are sorted. Each ClassModel test runs Lua text in a fresh state, made after
 * the test classes are registered, and judges the value that comes back through True, Text or
 * Number. The ClassRegistrars tests need no state: SortNodes turns name and parent pairs into
 * registrars, sorts them, and compares the linked list with what the callbacks recorded. Those
 * callbacks share the vector of FillOrder, which outlives a test and so is cleared before a
 * sequence is compared.
 */
#include "jx_script/binding/jx_script_registrar.h"
#include "tests/support/script_test_classes.h"
#include "tests/support/script_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace KScript;
using namespace ScriptTest;

namespace
{

class ClassModel : public ScriptFiles
{
protected:
    // Registration has to come before the state is made, because creating a state runs the class
    // registrars that are known at that moment.
    void SetUp() override
    {
        ScriptFiles::SetUp();
        RegisterTestClasses();
        m_State = std::make_unique<CScriptState>(KMemory::GetCurrentAllocator());
    }
    // The state is closed before the base fixture undoes its own set-up.
    void TearDown() override
    {
        m_State.reset();
        ScriptFiles::TearDown();
    }

    // A chunk that fails to compile or run yields nil, so the type check stops a broken script
    // from passing as a plain false.
    bool True(const char* text)
    {
        CScriptValue v;
        RunScriptString(text, m_State.get(), v);
        EXPECT_EQ(v.GetType(), CScriptValue::eBoolean) << text;
        return v.GetBoolean();
    }
    // Copies the text while v, which owns it, is still alive; a result that is not a string gives
    // an empty text.
    std::string Text(const char* text)
    {
        CScriptValue v;
        return RunScriptString(text, m_State.get(), v).GetString();
    }
    // A failed chunk gives 0, so the callers expect values other than 0.
    f64 Number(const char* text)
    {
        CScriptValue v;
        return RunScriptString(text, m_State.get(), v).GetNumber();
    }

    std::unique_ptr<CScriptState> m_State;
};

} // namespace

TEST_F(ClassModel, BootstrapDefinesTheClassModelTables)
{
    EXPECT_TRUE(True("return type(gObjTable) == 'table' and type(gUserDataVarTable) == 'table'"));
    EXPECT_TRUE(True("local c = newCClass() return c.__instmetatable.__index == c"));
    EXPECT_TRUE(True("return type(KLUA_REGISTER_LUA_CLASS) == 'function' and type(CreateLuaObject) == 'function'"
                     " and type(DoFile) == 'function' and type(Cast) == 'function'"));
    lua_State* L = m_State->GetLuaState();
    // A reference from the Lua registry is only real from 0 up; LUA_REFNIL and LUA_NOREF are
    // negative.
    ASSERT_GE(m_State->GetUserDataVarTableRef(), 0);
    ASSERT_GE(m_State->GetObjectTableRef(), 0);
    // Both routes to the table are pushed and compared raw, so the registry reference and the
    // global must be one and the same table.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_State->GetUserDataVarTableRef());
    lua_getfield(L, LUA_GLOBALSINDEX, "gUserDataVarTable");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
}

TEST_F(ClassModel, LuaClassesAreRegisteredOnce)
{
    // The comparison is by identity: a second registration that built a new table would lose
    // whatever had been added to the first.
    EXPECT_TRUE(True("KLUA_REGISTER_LUA_CLASS('Plain', '') local first = Plain\n"
                     "KLUA_REGISTER_LUA_CLASS('Plain', '') return first == Plain"));
    EXPECT_TRUE(True("local m = getmetatable(Plain) return next(m) == nil and Plain.__instmetatable.__oldindex == nil"
                     " and Plain.__classname == 'Plain'"));
    EXPECT_EQ(Text("return KLUA_REGISTER_LUA_CLASS('Other', 'Plain')"), "Plain") << "the last argument comes back";
    // A class name that is a number registers nothing, neither under the number nor under its
    // text, and the argument still comes back.
    EXPECT_EQ(Number("return KLUA_REGISTER_LUA_CLASS(5)"), 5.0);
    EXPECT_TRUE(True("return rawget(_G, '5') == nil and rawget(_G, 5) == nil"));

    lua_State* L = m_State->GetLuaState();
    // One class exists already and the other does not; both calls must leave the Lua stack as they
    // found it.
    EnsureLuaClass(L, "Plain", "");
    EnsureLuaClass(L, "Fresh", "");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(True("return type(Fresh) == 'table' and Fresh.__classname == 'Fresh'"));
}

// A wheel of radius 7 has diameter 14, and GetValue adds 2 for the 16 expected below. Lookup is
// shared with the native base, while the instance metatable and its table at index 2 belong to
// Wheel alone.
TEST_F(ClassModel, LuaClassesDeriveFromNativeClasses)
{
    const char* setup = "KLUA_REGISTER_LUA_CLASS('Wheel', 'game__CTestCircle')\n"
                        "function Wheel:Diameter() return 2 * self:GetRadius() end\n";
    CScriptValue v;
    RunScriptString(setup, m_State.get(), v);
    EXPECT_TRUE(True("local base = game.CTestCircle.__instmetatable local own = Wheel.__instmetatable\n"
                     "return own.__index == base.__index and own.__newindex == base.__newindex\n"
                     " and own.__oldindex == Wheel and own[2][1] == 1 and own[2] ~= base[2]\n"
                     " and getmetatable(Wheel).__call == getmetatable(game.CTestCircle).__call"));
    // Calling the Lua class makes a native circle with the Lua class's metatable.
    EXPECT_EQ(Number("local w = Wheel(7) return w:Diameter() + w:GetValue()"), 16.0);
    EXPECT_TRUE(True("local w = Wheel(7) return getmetatable(w) == Wheel.__instmetatable and w:GetKind() == 'circle'"));
    EXPECT_TRUE(True("local w = Wheel(7) w.note = 'kept' return w.note == 'kept'"));
    // Three wheels were made above, one in each chunk, and none is reachable once its chunk has
    // ended, so a full collection accounts for exactly three.
    int destroyed = CTestShape::s_Destroyed;
    RunScriptString("collectgarbage()", m_State.get(), v);
    EXPECT_EQ(CTestShape::s_Destroyed, destroyed + 3) << "instances of Lua-derived classes are destroyed";
    // The entries must go with their instances, also for the wheel that was given a note.
    EXPECT_TRUE(True("return next(gUserDataVarTable) == nil"));
}

TEST_F(ClassModel, CreateLuaObjectSetsTheMetatableAndRunsTheConstructor)
{
    CScriptValue v;
    // The constructor is the field that bears the class's own name. Foo has a function there; Bar
    // has the number 3, which must be passed over without an error while the metatable is still
    // set.
    RunScriptString("KLUA_REGISTER_LUA_CLASS('Foo', '') function Foo.Foo(self) self.made = true end\n"
                    "KLUA_REGISTER_LUA_CLASS('Bar', '') Bar.Bar = 3",
                    m_State.get(), v);
    EXPECT_TRUE(True("local o = CreateLuaObject(Foo, {}) return o.made == true and getmetatable(o) == Foo"));
    EXPECT_TRUE(True("local o = CreateLuaObject(Bar, {}) return o.made == nil and getmetatable(o) == Bar"));
    // A table that is no class leaves the object untouched, and without usable arguments the last
    // one is simply handed back.
    EXPECT_TRUE(True("local o = {} return CreateLuaObject({}, o) == o and getmetatable(o) == nil"));
    EXPECT_EQ(Number("return CreateLuaObject(4, 5)"), 5.0);
    // All strings in Lua share one metatable, so setting it for this one would change every string
    // in the state.
    EXPECT_TRUE(True("CreateLuaObject(Bar, 'text') return getmetatable('text').__index == string"))
        << "a string never gets a class as metatable";
}

TEST_F(ClassModel, CastMakesAnInstanceOfTheNamedClass)
{
    // The kind is still that of the circle, as the cast changes the class seen by Lua and not the
    // native object.
    EXPECT_EQ(Text("local c = game.CTestRegistry.GetCircle(1) return Cast(c, 'game__CTestShape'):GetKind()"), "circle");
    // Both tables hold the same value at index 1; only the metatable differs, being the one of the
    // class named in the cast.
    EXPECT_TRUE(True("local c = game.CTestRegistry.GetCircle(1) local s = Cast(c, 'game__CTestShape')\n"
                     "return s[1] == c[1] and getmetatable(s) == game.CTestShape.__instmetatable"));
    // Each of these answers nil instead of raising an error: a global that is no class, an unknown
    // name, a name that is a number, a source that is no object, and no name at all.
    EXPECT_TRUE(True("local c = game.CTestRegistry.GetCircle(1)\n"
                     "NotAClass = 5 return Cast(c, 'NotAClass') == nil and Cast(c, 'Missing') == nil\n"
                     " and Cast(c, 3) == nil and Cast(true, 'game__CTestShape') == nil and Cast(c) == nil"));

    // A number is taken as a whole 64-bit address.
    lua_State* L = m_State->GetLuaState();
    // The address needs more than 32 bits, so a cut to 32 would show, and it stays below 2^53, so
    // a Lua number holds it exactly. The chunk runs directly because its table must stay on the
    // stack.
    ASSERT_EQ(luaL_dostring(L, "return Cast(0x123456789ABC, 'game__CTestShape')"), 0);
    ASSERT_TRUE(lua_istable(L, -1));
    EXPECT_EQ(GetObjectFromArgument(L, -1), reinterpret_cast<void*>(uptr(0x123456789ABCull)));
    lua_settop(L, 0);
}

TEST_F(ClassModel, DoFileRunsOnTheCallingThread)
{
    // The global counts the runs, which shows below that each call executes the file afresh.
    Write("lib/util.lua", "loaded = (loaded or 0) + 1 return 'first', 'last'");
    Write("lib/broken.lua", "error('broken file')");
    EXPECT_EQ(Text("return DoFile('lib/util.lua')"), "last");
    EXPECT_EQ(Text("return DoFile('lib/missing.lua')"), "lib/missing.lua");
    // The error text arrives as an ordinary result. Had the error been raised through the chunk,
    // Text would have given an empty string.
    EXPECT_NE(Text("return DoFile('lib/broken.lua')").find("broken file"), std::string::npos);
    EXPECT_EQ(Number("return DoFile(12)"), 12.0);
    EXPECT_EQ(Text("return coroutine.wrap(function() return DoFile('lib/util.lua') end)()"), "last");
    // One direct call and one inside the coroutine, both working on the same globals.
    EXPECT_EQ(Number("return loaded"), 2.0);
    // Running a file through DoFile does not enter it in the state's list of loaded scripts.
    EXPECT_FALSE(m_State->IsScriptLoaded("lib/util.lua"));
    EXPECT_EQ(lua_gettop(m_State->GetLuaState()), 0);
}

// ---------------------------------------------------------------------------
// The registrar sort.

namespace
{

// The callbacks are plain function pointers and can carry no data, so they meet in this one
// vector.
std::vector<int>& FillOrder()
{
    static std::vector<int> order;
    return order;
}

// N is the registration number, counted from 1. Calls with fill 0 are not recorded.
template <int N> void RecordFill(lua_State*, const char*, int fill)
{
    if (fill != 0)
    {
        FillOrder().push_back(N);
    }
}
// The minus sign keeps a reset apart from a fill of the same class.
template <int N> void CountReset(int)
{
    FillOrder().push_back(-N);
}

// Names join their parts with two underscores while parents use the C++ spelling, so the sort has
// to match game__CAsset with game::CAsset.
struct SNode
{
    const char* m_Name;
    const char* m_Parent;
};

// Each index gives its own instance of the two callbacks, so the class at index 0 records 1. The
// count must not exceed the number of indices.
template <size_t... I>
std::vector<LuaClassRegistrar> MakeNodes(const SNode* nodes, size_t count, std::index_sequence<I...>)
{
    std::vector<LuaClassRegistrar> out;
    const LuaRegisterCallback callbacks[] = {&RecordFill<int(I) + 1>...};
    const LuaResetCallback resets[] = {&CountReset<int(I) + 1>...};
    for (size_t i = 0; i < count; ++i)
    {
        out.push_back(LuaClassRegistrar{nodes[i].m_Name, nodes[i].m_Parent, callbacks[i], resets[i], nullptr, nullptr});
    }
    return out;
}

std::vector<int> SortNodes(const SNode* nodes, size_t count)
{
    // The registrars stay linked after this function returns and are walked again on release, so
    // they cannot live in a local vector.
    static std::vector<LuaClassRegistrar> storage;
    // There are 24 callbacks; the longest list below has 22 classes.
    storage = MakeNodes(nodes, count, std::make_index_sequence<24>{});
    std::vector<LuaClassRegistrar*> table;
    for (LuaClassRegistrar& r : storage)
    {
        table.push_back(&r);
    }
    SetClassRegistrars(table.data(), u32(table.size()));
    FillOrder().clear();
    SortClassRegistrars();
    std::vector<int> listed;
    // The head is no class itself, so the walk starts behind it. The distance from the start of
    // the storage gives back the registration number.
    for (LuaClassRegistrar* r = GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        listed.push_back(int(r - storage.data()) + 1);
    }
    EXPECT_EQ(listed, FillOrder()) << "the fill pass runs in list order";
    return listed;
}

} // namespace

TEST(ClassRegistrars, SortPutsParentsFirstInTheGamesOrder)
{
    const SNode game[] = {
        {"game__CGame", ""},
        {"game__CAsset", ""},
        {"game__CMenuState", ""},
        {"game__CDefaultLuaInterface", ""},
        {"game__COutroVideoState", ""},
        {"game__COutroState", ""},
        {"game__CLevel", ""},
        {"game__CAssetBossDisco", "game::CAssetActivable"},
        {"game__CAssetBossDub", "game::CAssetActivable"},
        {"game__CAssetBossElectro", "game::CAssetActivable"},
        {"game__CAssetMetronome", "game::CAssetPulse"},
        {"game__CRTCPlayer", ""},
        {"game__CAssetActivable", "game::CAsset"},
        {"game__CAssetPulse", "game::CAssetRhythmic"},
        {"game__CAssetRhythmic", "game::CAsset"},
        {"game__CAssetTunable", "game::CAsset"},
        {"game__CAssetVideoSpriteActor", "game::CAsset"},
        {"game__CActivableManager", ""},
        {"game__CAssetLuaScript", "game::CAssetActivable"},
        {"game__CMetronomeManager", ""},
        {"game__CVideoSpriteActorManager", ""},
        {"game__CAssetPlayer", "game::CAsset"},
    };
    // Registration number of the class at each place after sorting.
    const std::vector<int> sorted = {1, 2, 3, 4, 5, 6, 7, 13, 9, 10, 15, 12, 8, 14, 11, 16, 17, 18, 19, 20, 21, 22};
    // The numbers match exchanging a child with its later parent: 8 with 13, 11 with 14, 14 with
    // 15, and then 11 with 14 again, now at the places the earlier exchanges gave them.
    EXPECT_EQ(SortNodes(game, JX_ARRAY_COUNT(game)), sorted);

    FillOrder().clear();
    ReleaseClassRegistrars();
    std::vector<int> resets;
    for (int n : sorted)
    {
        resets.push_back(-n);
    }
    EXPECT_EQ(FillOrder(), resets) << "every class is reset once, in list order";
    EXPECT_EQ(GetLuaClassFunctionMap().GetSize(), 0u);
}

TEST(ClassRegistrars, NamespacesAndParentsMoveForwardAndCyclesEnd)
{
    // Both earlier classes depend on the third. The page names no parent, so only its own name
    // ties it to CMenu.
    const SNode nested[] = {{"game__CMenu__CPage", ""}, {"game__CItem", "game::CMenu"}, {"game__CMenu", ""}};
    std::vector<int> order = SortNodes(nested, JX_ARRAY_COUNT(nested));
    auto place = [&](int n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(place(3), place(1)) << "an enclosing class comes before its nested class";
    EXPECT_LT(place(3), place(2)) << "a parent comes before its child";

    const SNode cycle[] = {{"game__CA", "game::CB"}, {"game__CB", "game::CA"}, {"game__CC", "game::CA"}};
    order = SortNodes(cycle, JX_ARRAY_COUNT(cycle));
    // No order inside a cycle is promised, so only membership is compared.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "a cycle of parent names still ends with every class listed";

    // A class that names itself as parent must neither loop nor move.
    const SNode self[] = {{"game__CSelf", "game::CSelf"}, {"game__COther", ""}};
    EXPECT_EQ(SortNodes(self, JX_ARRAY_COUNT(self)), (std::vector<int>{1, 2}));
}

TEST(ClassRegistrars, ReleaseWithoutASortOnlyEmptiesTheMap)
{
    // An earlier test may have left a sorted list behind; the head must be empty at the end all
    // the same.
    SetClassRegistrars(nullptr, 0);
    ReleaseClassRegistrars();
    EXPECT_EQ(GetLuaClassFunctionMap().GetSize(), 0u);
    EXPECT_EQ(GetLuaClassFunctionMap().GetCount(), 0u);
    EXPECT_EQ(GetClassRegistrarList()->m_Next, nullptr);
}
