// A small bound class family for the script tests and the fuzz target:
// a base shape without constructors, a circle that scripts can create, and a
// registry of static functions that hands out the program's own circles.
#pragma once

#include "jx_script/binding/jx_script_binding.h"

#include <cstring>

namespace ScriptTest
{

class CTestShape
{
public:
    CTestShape() = default;
    explicit CTestShape(f64 value) : m_Value(value) {}
    virtual ~CTestShape() { ++s_Destroyed; }

    f64 GetValue() const { return m_Value; }
    void SetValue(f64 value) { m_Value = value; }
    virtual const char* GetKind() const { return "shape"; }
    // Wraps like the 32-bit machine arithmetic scripts were written against.
    s32 AddInts(s32 a, s32 b) const { return s32(u32(a) + u32(b)); }
    u32 AsUnsigned(u32 v) const { return v; }
    u8 AsByte(u8 v) const { return v; }

    f64 m_Value = 0.0;
    static inline int s_Destroyed = 0;
};

class CTestCircle : public CTestShape
{
public:
    CTestCircle() : CTestShape(1.0) { ++s_Constructed; }
    explicit CTestCircle(f64 radius) : CTestShape(2.0), m_Radius(radius) { ++s_Constructed; }
    CTestCircle(f64 radius, const char* name) : CTestShape(3.0), m_Radius(radius)
    {
        std::strncpy(m_Name, name != nullptr ? name : "", sizeof(m_Name) - 1);
        ++s_Constructed;
    }

    const char* GetKind() const override { return "circle"; }
    f64 GetRadius() const { return m_Radius; }
    void SetRadius(f64 radius) { m_Radius = radius; }
    const char* GetName() const { return m_Name; }
    // Two overloads of one name, told apart by their checks.
    const char* PickNumber(f64) const { return "number"; }
    const char* PickText(const char* text, bool) const { return text != nullptr ? "text" : "none"; }
    // Nothing to push: the caller gets what lies on top of the stack.
    void Touch() { ++m_Touches; }
    CTestShape* AsShape() { return this; }

    f64 m_Radius = 0.0;
    bool m_Visible = true;
    int m_Touches = 0;
    char m_Name[16] = {0};
    static inline int s_Constructed = 0;
};

class CTestRegistry
{
public:
    static constexpr s32 COUNT = 3;
    static CTestCircle* Circles()
    {
        static CTestCircle circles[COUNT] = {CTestCircle(10.0), CTestCircle(20.0), CTestCircle(30.0)};
        return circles;
    }
    static CTestShape* GetShape(s32 index) { return index >= 0 && index < COUNT ? &Circles()[index] : nullptr; }
    static CTestCircle* GetCircle(s32 index) { return index >= 0 && index < COUNT ? &Circles()[index] : nullptr; }
    static s32 GetCount() { return COUNT; }
    static const char* Describe(CTestShape* shape) { return shape != nullptr ? shape->GetKind() : "nothing"; }
    static f64 GetScale() { return s_Scale; }
    static void SetScale(f64 scale) { s_Scale = scale; }

    static inline f64 s_Scale = 1.5;
};

// The family in its fixed registration order: the circle first, so the sort
// has to move its parent before it.
inline KScript::LuaClassRegistrar** TestRegistrars(u32* count);

} // namespace ScriptTest

template <> struct KScript::LuaClass<ScriptTest::CTestShape>
{
    using T = ScriptTest::CTestShape;
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CTestShape";
    static constexpr const char* kParent = "";
    static void Declare(LuaDeclarer<T>& d)
    {
        d.Method<&T::GetValue>("GetValue");
        d.Method<&T::SetValue>("SetValue");
        d.Method<&T::GetKind>("GetKind");
        d.Method<&T::AddInts>("AddInts");
        d.Method<&T::AsUnsigned>("AsUnsigned");
        d.Method<&T::AsByte>("AsByte");
        d.Property<&T::m_Value>("value", true);
    }
};

template <> struct KScript::LuaClass<ScriptTest::CTestCircle>
{
    using T = ScriptTest::CTestCircle;
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CTestCircle";
    static constexpr const char* kParent = "game::CTestShape";
    static void Declare(LuaDeclarer<T>& d)
    {
        d.Constructor<>();
        d.Constructor<f64>();
        d.Constructor<f64, const char*>();
        d.Method<&T::GetRadius>("GetRadius");
        d.Method<&T::SetRadius>("SetRadius");
        d.Method<&T::GetName>("GetName");
        d.Method<&T::PickNumber>("Pick");
        d.Method<&T::PickText>("Pick");
        d.Method<&T::Touch>("Touch");
        d.Method<&T::AsShape>("AsShape");
        d.Property<&T::GetRadius, &T::SetRadius>("radius");
        d.Property<&T::m_Visible>("visible");
        d.Placeholder("__dummy");
    }
};

template <> struct KScript::LuaClass<ScriptTest::CTestRegistry>
{
    using T = ScriptTest::CTestRegistry;
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CTestRegistry";
    static constexpr const char* kParent = "";
    static void Declare(LuaDeclarer<T>& d)
    {
        d.StaticMethod<&T::GetShape>("GetShape");
        d.StaticMethod<&T::GetCircle>("GetCircle");
        d.StaticMethod<&T::GetCount>("GetCount");
        d.StaticMethod<&T::Describe>("Describe");
        d.StaticProperty<&T::GetScale, &T::SetScale>("scale");
        d.StaticProperty<&T::GetScale, &T::SetScale>("scaleProxy", true);
        d.RawStaticMethod("IsStateRegistered", &IsStateRegistered, &AnyArguments);
    }
    // Whether the calling Lua state is still a registered script state.
    static int IsStateRegistered(lua_State* L, void*)
    {
        lua_pushboolean(L, KScript::CScriptStateMap::Lookup(L) != nullptr);
        return 1;
    }
    static bool AnyArguments(lua_State*) { return true; }
};

namespace ScriptTest
{

inline KScript::LuaClassRegistrar** TestRegistrars(u32* count)
{
    static KScript::LuaClassRegistrar* table[] = {
        KScript::LuaBinding<CTestCircle>::GetRegistrar(),
        KScript::LuaBinding<CTestShape>::GetRegistrar(),
        KScript::LuaBinding<CTestRegistry>::GetRegistrar(),
    };
    *count = JX_ARRAY_COUNT(table);
    return table;
}

// Registers, sorts and fills the family.
inline void RegisterTestClasses()
{
    u32 count = 0;
    KScript::LuaClassRegistrar** table = TestRegistrars(&count);
    KScript::SetClassRegistrars(table, count);
    KScript::SortClassRegistrars();
}

} // namespace ScriptTest
