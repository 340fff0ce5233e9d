/*
 * Drives the Lua class binding from both sides: small scripts run in a fresh script state, and
 * their results are compared with native objects and counters reached through CTestRegistry. The
 * fixture fills the class tables, creates the state, and turns script results into C++ values
 * through Run and its three typed wrappers. Objects and statics of the test classes outlive a
 * state, so tests compare counters as differences and put back shared values that other tests
 * read. Tests that release or replace the registrar list need care with order: the class list must
 * be in place before a state is constructed from it.
 */
#include "tests/support/script_test_classes.h"
#include "tests/support/script_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace KScript;
using namespace ScriptTest;

namespace
{

class Binding : public ::testing::Test
{
protected:
    // Registration comes first because the state's constructor creates its Lua classes from what
    // is registered by then. Each test gets new Lua globals, but the native test objects carry
    // over.
    void SetUp() override
    {
        RegisterTestClasses();
        m_State = std::make_unique<CScriptState>(KMemory::GetCurrentAllocator());
    }

    // A script error comes back as nil, as does a script that returns nothing, so the number and
    // text wrappers then read 0.0 and the empty text. The stack check requires a level of 0, so a
    // test that uses the stack directly has to clear it before its next Run.
    CScriptValue Run(const char* text)
    {
        CScriptValue v;
        RunScriptString(text, m_State.get(), v);
        EXPECT_EQ(lua_gettop(m_State->GetLuaState()), 0) << text;
        return v;
    }
    // The type is checked as well as the value, so that a failed script, which gives nil, is not
    // taken for an honest false.
    bool True(const char* text)
    {
        CScriptValue v = Run(text);
        EXPECT_EQ(v.GetType(), CScriptValue::eBoolean) << text;
        return v.GetBoolean();
    }
    // GetString points into the temporary value that Run returns. Copying it into a std::string in
    // the same expression keeps the text valid after that temporary is destroyed.
    std::string Text(const char* text) { return Run(text).GetString(); }
    f64 Number(const char* text) { return Run(text).GetNumber(); }

    std::unique_ptr<CScriptState> m_State;
};

} // namespace

TEST_F(Binding, ClassTablesLiveInTheirNamespace)
{
    // The same table is reachable by two routes: as a field of the namespace table and as a global
    // named namespace, two underscores, class.
    EXPECT_TRUE(True("return game.CTestCircle == game__CTestCircle and game.CTestShape == game__CTestShape"));
    EXPECT_EQ(Text("return game.CTestCircle.__ParentName"), "game__CTestShape");
    EXPECT_EQ(Text("return game.CTestShape.__ParentName"), "");
    // Static lookup reaches the parent through __staticindex in the class table's metatable; a
    // class without a parent has no such link.
    EXPECT_TRUE(True("return getmetatable(game.CTestCircle).__staticindex == game.CTestShape"
                     " and getmetatable(game.CTestShape).__staticindex == nil"));
    EXPECT_TRUE(True("return game.CTestRegistry.nothing == nil"));
}

TEST_F(Binding, StaticMethodsPushTableInstancesOfTheDeclaredClass)
{
    lua_State* L = m_State->GetLuaState();
    // luaL_dostring leaves the returned instance on the stack, where GetObjectFromArgument can
    // read the native pointer from element 1 of its table.
    ASSERT_EQ(luaL_dostring(L, "return game.CTestRegistry.GetShape(2)"), 0);
    EXPECT_EQ(GetObjectFromArgument(L, -1), CTestRegistry::GetShape(2));
    lua_settop(L, 0);
    // The metatable follows the declared return type, a shape, while GetKind still answers for the
    // native object, a circle.
    EXPECT_TRUE(True("local s = game.CTestRegistry.GetShape(2)\n"
                     "return getmetatable(s) == game.CTestShape.__instmetatable and s:GetKind() == 'circle'"));
    EXPECT_TRUE(True("return game.CTestRegistry.GetShape(7) == nil"));
    EXPECT_TRUE(True("local a, b = game.CTestRegistry.GetCircle(1), game.CTestRegistry.GetCircle(1)\n"
                     "return a ~= nil and not rawequal(a, b)"));
    // Pushing the same native object twice gives two tables, so a field written to one is absent
    // from the other.
    EXPECT_TRUE(True("local a = game.CTestRegistry.GetCircle(1) a.note = 1 a[7] = 2\n"
                     "return a.note == 1 and game.CTestRegistry.GetCircle(1).note == nil"));
    // Called with a colon, the class table is argument 1: the exact-count
    // check fails and the only overload runs with the arguments as they are.
    EXPECT_EQ(Number("return game.CTestRegistry:GetCount()"), 3.0);
    // The class table sits in the index position and reads as the number 0, so this fetches circle
    // 0, whose radius is 10, and the 2 is not used as the index.
    EXPECT_EQ(Number("return game.CTestRegistry:GetCircle(2):GetRadius()"), 10.0);
}

TEST_F(Binding, OverloadsAreChosenByTheirChecks)
{
    EXPECT_EQ(Text("return game.CTestRegistry.GetCircle(0):Pick(5)"), "number");
    EXPECT_EQ(Text("return game.CTestRegistry.GetCircle(0):Pick('5')"), "number") << "numeric strings pass";
    // The text 'a' fails the number check, so the choice moves past the numeric overload.
    EXPECT_EQ(Text("return game.CTestRegistry.GetCircle(0):Pick('a', true)"), "text");
    EXPECT_EQ(Text("return game.CTestRegistry.GetCircle(0):Pick()"), "none") << "the last registration runs";
    // A wrong argument still runs the thunk: the text reads as 0.
    EXPECT_EQ(Number("local c = game.CTestCircle(4) c:SetRadius('abc') return c:GetRadius()"), 0.0);
    // Both arguments truncate toward zero: 2.9 becomes 2 and -1.5 becomes -1, giving 1. Rounding
    // down would give 2 - 2 = 0.
    EXPECT_EQ(Number("return game.CTestRegistry.GetCircle(0):AddInts(2.9, -1.5)"), 1.0);
    // -1 passes through a signed 64-bit integer and keeps its low 32 bits, 0xFFFFFFFF, which is
    // 4294967295.
    EXPECT_EQ(Number("return game.CTestRegistry.GetCircle(0):AsUnsigned(-1)"), 4294967295.0);
    // 513 is 2 * 256 + 1, so keeping the low eight bits leaves 1.
    EXPECT_EQ(Number("return game.CTestRegistry.GetCircle(0):AsByte(513)"), 1.0);
    // A thunk without result reports the value on top of the stack.
    EXPECT_EQ(Number("return game.CTestRegistry.GetCircle(0):Touch(5)"), 5.0);
    EXPECT_TRUE(True("return select('#', game.CTestRegistry.GetCircle(0):Touch()) == 1"));
}

TEST_F(Binding, InstanceMethodsRefuseCallsWithoutTheirObject)
{
    // Circle 0 is shared with other tests that touch it, so its count is remembered here and
    // compared at the end; a refused call must not reach the native method.
    int touches = CTestRegistry::GetCircle(0)->m_Touches;
    // A refused call gives nil and must leave the caller's locals alone, hence the sum 1 + 2 = 3.
    EXPECT_TRUE(True("local a, b = 1, 2 local r = game.CTestCircle.Touch() return r == nil and a + b == 3"));
    EXPECT_TRUE(True("return game.CTestCircle.GetRadius(5) == nil and game.CTestCircle.GetRadius({}) == nil"));
    EXPECT_TRUE(True("return game.CTestShape.GetValue(game.CTestRegistry.GetCircle(0)) == 2"));
    // Objects of the game (light userdata) are taken as they are.
    EXPECT_EQ(Number("return game.CTestCircle.GetRadius({game.CTestRegistry.GetCircle(0)[1]})"), 10.0);
    // A userdata that no binding made is refused even with a circle's metatable.
    EXPECT_TRUE(True("local p = newproxy(true) debug.setmetatable(p, game.CTestCircle.__instmetatable)\n"
                     "local t = setmetatable({p}, game.CTestCircle.__instmetatable)\n"
                     "return p:GetRadius() == nil and t:GetRadius() == nil and p.radius == nil"));
    // Script-made instances are checked against the class that made them.
    EXPECT_TRUE(True("local c = game.CTestCircle(3) return game.CTestShape.GetValue(c) == 2"
                     " and game.CTestCircle.GetRadius({c}) == 3"));
    EXPECT_EQ(CTestRegistry::GetCircle(0)->m_Touches, touches);
}

TEST_F(Binding, IsObjectAcceptsInstancesOfEveryBoundClass)
{
    lua_State* L = m_State->GetLuaState();
    // The stack is filled in a fixed order that the indices below rely on: 1 a shape, 2 an
    // instance with a null object, 3 a plain table, 4 nil, 5 a number, 6 a userdata made by a
    // script.
    LuaBinding<CTestShape>::PushObject(L, CTestRegistry::GetShape(0));
    LuaBinding<CTestRegistry>::PushObject(L, nullptr);
    lua_newtable(L);
    lua_pushnil(L);
    lua_pushnumber(L, 3);
    ASSERT_EQ(luaL_dostring(L, "return game.CTestCircle(2)"), 0);
    // Index 1 holds a shape, yet the circle's binding accepts it: IsObject asks whether the value
    // is a bound instance, not whether it is of this class.
    EXPECT_TRUE(LuaBinding<CTestCircle>::IsObject(L, 1));
    EXPECT_TRUE(LuaBinding<CTestCircle>::IsObject(L, 2));
    EXPECT_FALSE(LuaBinding<CTestCircle>::IsObject(L, 3));
    EXPECT_FALSE(LuaBinding<CTestCircle>::IsObject(L, 4));
    EXPECT_TRUE(LuaBinding<CTestCircle>::CheckObjectOrNil(L, 4));
    EXPECT_FALSE(LuaBinding<CTestCircle>::CheckObjectOrNil(L, 5));
    EXPECT_TRUE(LuaBinding<CTestCircle>::IsObject(L, 6));
    EXPECT_EQ(lua_gettop(L), 6);
    // For an instance made by a script, the object pointer equals the address of the userdata
    // block itself.
    EXPECT_EQ(LuaBinding<CTestShape>::ToObject(L, 6), lua_touserdata(L, 6));
    EXPECT_EQ(LuaBinding<CTestShape>::ToObject(L, 4), nullptr);
    lua_settop(L, 0);
    EXPECT_EQ(Text("return game.CTestRegistry.Describe(game.CTestRegistry.GetShape(1))"), "circle");
    EXPECT_EQ(Text("return game.CTestRegistry.Describe(nil)"), "nothing");
    // A plain table passes no object to the native function, so it is described just as nil is.
    EXPECT_EQ(Text("return game.CTestRegistry.Describe({})"), "nothing");
}

TEST_F(Binding, PropertiesWithAndWithoutProxy)
{
    // Writing through the native pointer and reading from Lua, then the reverse, shows that
    // properties work on the object itself and not on a copy.
    CTestCircle* c = CTestRegistry::GetCircle(2);
    c->m_Radius = 30.0;
    c->m_Value = 4.0;
    EXPECT_EQ(Number("return game.CTestRegistry.GetCircle(2).radius"), 30.0);
    Run("local c = game.CTestRegistry.GetCircle(2) c.radius = 31 c.visible = false");
    EXPECT_EQ(c->m_Radius, 31.0);
    EXPECT_FALSE(c->m_Visible);
    EXPECT_FALSE(True("return game.CTestRegistry.GetCircle(2).visible"));
    // "value" is the shape's proxy property, inherited by the circle.
    EXPECT_TRUE(True("local p = game.CTestRegistry.GetCircle(2).value return type(p) == 'table' and p.any == 4"));
    Run("local p = game.CTestRegistry.GetCircle(2).value p.any = 9");
    EXPECT_EQ(c->m_Value, 9.0);
    EXPECT_EQ(Number("return game.CTestRegistry.GetShape(2).value.x"), 9.0);
    // A forged proxy entry is not called: the key on top comes back.
    EXPECT_TRUE(True("local p = game.CTestRegistry.GetCircle(2).value rawset(p, '__value', p.__pointer)\n"
                     "return p.any == 'any'"));

    EXPECT_EQ(Number("return game.CTestRegistry.scale"), 1.5);
    Run("game.CTestRegistry.scale = 2.5");
    EXPECT_EQ(CTestRegistry::s_Scale, 2.5);
    EXPECT_TRUE(True("local p = game.CTestRegistry.scaleProxy return type(p) == 'table' and p.x == 2.5"));
    Run("game.CTestRegistry.scaleProxy.x = 3");
    EXPECT_EQ(CTestRegistry::s_Scale, 3.0);
    // A name that is not a static property is stored as an ordinary field of the class table.
    Run("game.CTestRegistry.other = 'kept'");
    EXPECT_TRUE(True("return rawget(game.CTestRegistry, 'other') == 'kept'"));
    // The scale is static and outlives the state. It goes back to 1.5, the value this test itself
    // expects to find when it first reads it.
    CTestRegistry::s_Scale = 1.5;
    c->m_Visible = true;
}

TEST_F(Binding, PlaceholderReadsAsItsNameAndIgnoresAssignments)
{
    EXPECT_EQ(Text("return game.CTestRegistry.GetCircle(1).__dummy"), "__dummy");
    // The same holds for a userdata instance: the assigned 5 is not kept as a variable, and the
    // read still gives the name.
    EXPECT_EQ(Text("local c = game.CTestCircle(1) c.__dummy = 5 return c.__dummy"), "__dummy");
    EXPECT_TRUE(True("local c = game.CTestRegistry.GetCircle(1) c.__dummy = 5 return rawget(c, '__dummy') == nil"));
}

TEST_F(Binding, ChildrenFindTheirParentsMethods)
{
    // GetValue is registered on the shape. The result is 2 after the constructor taking one number
    // and 1 after the default one, so it also tells which constructor ran.
    EXPECT_EQ(Number("return game.CTestCircle(5):GetValue()"), 2.0);
    EXPECT_TRUE(True("return game.CTestCircle.GetValue == game.CTestShape.GetValue"));
    EXPECT_TRUE(True("local c = game.CTestRegistry.GetCircle(0) return c:AsShape():GetKind() == 'circle'"
                     " and getmetatable(c:AsShape()) == game.CTestShape.__instmetatable"));
}

TEST_F(Binding, CreationNeedsAnAcceptingConstructor)
{
    // The counters run across tests, so the checks below compare differences. Destruction is
    // counted in the shape, the circle's parent.
    int constructed = CTestCircle::s_Constructed;
    int destroyed = CTestShape::s_Destroyed;
    EXPECT_TRUE(True("return game.CTestShape() == nil and game.CTestShape(1) == nil"));
    // Constructors differ from methods here: when no check accepts the arguments, the last
    // registration is not run and the result is nil.
    EXPECT_TRUE(True("return game.CTestCircle({}) == nil and game.CTestCircle.__CreateFunction(4) == nil"));
    Run("collectgarbage()");
    EXPECT_EQ(CTestShape::s_Destroyed, destroyed) << "nothing unconstructed is destroyed";
    EXPECT_EQ(CTestCircle::s_Constructed, constructed);

    EXPECT_EQ(Number("return game.CTestCircle():GetValue()"), 1.0);
    EXPECT_EQ(Number("return game.CTestCircle(6):GetRadius()"), 6.0);
    EXPECT_EQ(Text("return game.CTestCircle(6, 'rim'):GetName()"), "rim");
    EXPECT_EQ(Text("return type(game.CTestCircle(1))"), "userdata");
    // The four circles made above are unreachable once their scripts have returned, so a full
    // collection moves both counters by four.
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(CTestCircle::s_Constructed, constructed + 4);
    EXPECT_EQ(CTestShape::s_Destroyed, destroyed + 4);
}

TEST_F(Binding, EqualityComparesTheNativeObjects)
{
    EXPECT_TRUE(True("return game.CTestRegistry.GetCircle(1) == game.CTestRegistry.GetCircle(1)"));
    EXPECT_TRUE(True("return game.CTestRegistry.GetCircle(1) ~= game.CTestRegistry.GetCircle(2)"));
    // Two circles with equal contents are still different, because the comparison is of addresses.
    EXPECT_TRUE(True("local a, b = game.CTestCircle(1), game.CTestCircle(1) return a ~= b and a == a"));
    EXPECT_TRUE(True("return game.CTestRegistry.GetShape(1) ~= game.CTestRegistry.GetCircle(1)"))
        << "instances of two classes never reach __eq";
    // The arithmetic handlers give back the value on top of the stack. For a + b that is b; Lua
    // 5.1 passes the operand of a unary minus twice, so -a gives a.
    EXPECT_TRUE(True("local a, b = game.CTestRegistry.GetCircle(0), game.CTestRegistry.GetCircle(2)\n"
                     "return rawequal(a + b, b) and rawequal(-a, a)"));
}

TEST_F(Binding, UserdataVariablesLiveUntilCollection)
{
    // A Lua userdata has no fields of its own, so these variables live in gUserDataVarTable. The
    // key 5 and the key '5' name the same variable, and bound properties such as radius still work
    // beside them.
    EXPECT_TRUE(True("local c = game.CTestCircle(2) c.extra = 5 c[5] = 'five'\n"
                     "return c.extra == 5 and c['5'] == 'five' and c[5] == 'five' and c.radius == 2"));
    Run("collectgarbage()");
    EXPECT_TRUE(True("return next(gUserDataVarTable) == nil"));
    // The global held keeps the instance reachable, so its entry stays in the table.
    EXPECT_TRUE(True("held = game.CTestCircle(2) held.extra = 1 return next(gUserDataVarTable) ~= nil"));
}

TEST_F(Binding, HostFunctionsWorkInsideCoroutines)
{
    // The yielded value is the stored variable plus the radius, 5 + 3 = 8. Both the creation and
    // the variable access run on the coroutine's own lua_State.
    EXPECT_EQ(Number("return coroutine.wrap(function()\n"
                     "  local c = game.CTestCircle(3) c.extra = 5 coroutine.yield(c.extra + c:GetRadius())\n"
                     "end)()"),
              8.0);
    EXPECT_EQ(Text("return coroutine.wrap(function()\n"
                   "  KLUA_REGISTER_LUA_CLASS('Spun', 'game__CTestCircle') return Spun(2):GetKind()\n"
                   "end)()"),
              "circle");
    // The instance is created on a thread that is then dropped itself; its variables must still be
    // removed when it is collected.
    EXPECT_TRUE(True("local co = coroutine.create(function() local c = game.CTestCircle(1) c.v = 1 end)\n"
                     "coroutine.resume(co) co = nil collectgarbage() return next(gUserDataVarTable) == nil"));
}

TEST_F(Binding, ClosingAStateDestroysItsInstancesWhileTheStateIsFound)
{
    int destroyed = CTestShape::s_Destroyed;
    // The finalizer of the proxy runs during the close, creates a circle and stores 40 + 2 = 42 in
    // the scale, but only if the state is still registered at that moment.
    Run("keep = { game.CTestCircle(1), game.CTestCircle(2) } keep[1].tag = 'a'\n"
        "local p = newproxy(true) keep.p = p\n"
        "getmetatable(p).__gc = function()\n"
        "  local c = game.CTestCircle(40) c.extra = 2\n"
        "  if game.CTestRegistry.IsStateRegistered() then game.CTestRegistry.scale = c:GetRadius() + c.extra end\n"
        "end");
    m_State->Close();
    EXPECT_EQ(CTestRegistry::s_Scale, 42.0) << "collection during close still reaches the state";
    // Lua 5.1 runs no finalizer for what a finalizer makes during the close.
    EXPECT_EQ(CTestShape::s_Destroyed, destroyed + 2);
    CTestRegistry::s_Scale = 1.5;
}

TEST_F(Binding, InstanceMetatablesBelongToEachState)
{
    // Two states made with the classes created in different orders (so their
    // registry references differ): each state's instances get that state's
    // metatables. The tables are filled already; only the list order changes.
    LuaClassRegistrar* reordered[] = {LuaBinding<CTestRegistry>::GetRegistrar(), LuaBinding<CTestShape>::GetRegistrar(),
                                      LuaBinding<CTestCircle>::GetRegistrar()};
    SetClassRegistrars(reordered, 3);
    // Both states are alive at once and share the static tables of each binding class, so a
    // metatable reference kept per class instead of per state would fit just one of them.
    CScriptState other(KMemory::GetCurrentAllocator());
    const char* check = "return getmetatable(game.CTestRegistry.GetCircle(0)) == game.CTestCircle.__instmetatable"
                        " and getmetatable(game.CTestRegistry.GetShape(0)) == game.CTestShape.__instmetatable";
    CScriptValue v;
    EXPECT_TRUE(RunScriptString(check, &other, v).GetBoolean());
    // Asking the first state again after the second was created shows that creating the second did
    // not replace what the first uses.
    EXPECT_TRUE(True(check));
}

TEST_F(Binding, ResetEmptiesTheTablesAndAFillRebuildsThem)
{
    using B = LuaBinding<CTestCircle>;
    // Seven registrations give six names, because Pick is registered twice: the list counts
    // registrations and the map counts names.
    EXPECT_EQ(B::GetCounts().m_Methods, 7u);
    EXPECT_EQ(B::GetMethodList().GetCount(), 7u);
    EXPECT_EQ(B::GetMethods().GetCount(), 6u) << "two registrations of Pick share one node";
    EXPECT_EQ(B::GetMethods().FindValue(KCRC32String("Pick"))->GetCount(), 2u);
    EXPECT_EQ(B::GetConstructors().GetCount(), 3u);
    EXPECT_NE(B::FindProperty("value"), nullptr) << "inherited from the shape when the class was created";
    // The state goes before the class tables it was built from are released.
    m_State.reset();

    ReleaseClassRegistrars();
    EXPECT_EQ(B::GetCounts().m_Methods, 0u);
    EXPECT_EQ(B::GetMethods().GetSize(), 0u);
    EXPECT_EQ(B::GetMethodList().GetCount(), 0u);
    EXPECT_EQ(B::GetConstructors().GetCount(), 0u);
    EXPECT_EQ(B::FindProperty("radius"), nullptr);
    EXPECT_EQ(LuaBinding<CTestRegistry>::GetMethods().GetSize(), 0u) << "no instance methods, no storage";

    RegisterTestClasses();
    // The second call must add nothing: the counts below equal those of a single fill.
    RegisterTestClasses();
    EXPECT_EQ(B::GetMethodList().GetCount(), 7u);
    EXPECT_EQ(B::GetMethods().GetCount(), 6u);
    EXPECT_EQ(B::GetProperties().GetCount(), 3u);
    EXPECT_EQ(B::GetConstructors().GetCount(), 3u);
    CScriptState again(KMemory::GetCurrentAllocator());
    CScriptValue v;
    EXPECT_EQ(RunScriptString("return game.CTestCircle(3):GetRadius()", &again, v).GetNumber(), 3.0);
}

namespace
{
// A class outside the shape family, with a member value of 5 that the script reads back to prove
// that calls on its own instances work.
struct CTestOther
{
    f64 GetWeight() const { return m_Weight; }
    f64 m_Weight = 5.0;
};
} // namespace

// C++ requires this specialization to be declared before any use that would instantiate the
// general template for CTestOther. The empty parent name makes it a root class.
template <> struct KScript::LuaClass<CTestOther>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CTestOther";
    static constexpr const char* kParent = "";
    static void Declare(LuaDeclarer<CTestOther>& d)
    {
        // Without a registered constructor, calling the class from a script would give nil and
        // there would be no instance to test with.
        d.Constructor<>();
        d.Method<&CTestOther::GetWeight>("GetWeight");
    }
};

TEST_F(Binding, ScriptMadeInstancesOfUnrelatedClassesAreRefused)
{
    // The fixture's state was built from the previous list, so it is dropped and a new one is made
    // after the list with the fourth class is set and sorted.
    m_State.reset();
    u32 count = 0;
    LuaClassRegistrar** family = TestRegistrars(&count);
    LuaClassRegistrar* table[] = {family[0], family[1], family[2], LuaBinding<CTestOther>::GetRegistrar()};
    SetClassRegistrars(table, 4);
    SortClassRegistrars();
    m_State = std::make_unique<CScriptState>(KMemory::GetCurrentAllocator());
    // Refusal is checked in both directions, for an instance wrapped in a table, and against the
    // shape, so being a script-made userdata is not enough for an unrelated class.
    EXPECT_TRUE(True("local o, c = game.CTestOther(), game.CTestCircle(2)\n"
                     "return o:GetWeight() == 5 and game.CTestCircle.GetRadius(o) == nil\n"
                     " and game.CTestOther.GetWeight(c) == nil and game.CTestOther.GetWeight({c}) == nil\n"
                     " and game.CTestShape.GetValue(o) == nil"));
}
