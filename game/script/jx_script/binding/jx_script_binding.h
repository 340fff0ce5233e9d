// LuaBinding<T>: the one class-binding template.
//
// A class becomes visible to Lua by specialising LuaClass<T>:
//
//   template <> struct KScript::LuaClass<CShape>
//   {
//       static constexpr const char* kNamespace = "game";
//       static constexpr const char* kName = "CShape";
//       static constexpr const char* kParent = "";       // or "game::CBase"
//       static void Declare(KScript::LuaDeclarer<CShape>& d)
//       {
//           d.Method<&CShape::GetArea>("GetArea");
//           d.StaticMethod<&CShape::Find>("Find");
//           d.Property<&CShape::m_Colour>("colour");
//       }
//   };
//
// and listing LuaBinding<CShape>::GetRegistrar() in the program's registrar
// table. Each declaration is one line: the argument checks and conversions of
// its thunk come from the C++ signature (LuaValue, and bound-class pointers
// through their own binding).
//
// The method, property and constructor tables are process-wide and built
// once by the registrar sort; every script state gets its own class table,
// instance metatable and namespace entry.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script/state/jx_script_value.h"

#include <lua.hpp>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace KScript
{

// A thunk returns how many Lua results it reports. The object argument is the native instance for
// methods, null for static functions and operators, and raw unconstructed memory for constructors.
typedef int (*LuaThunk)(lua_State* L, void* object);
// A check looks at the whole stack from position 1, so whatever is not an argument, such as the
// instance or the class table, has to be removed before it runs.
typedef bool (*LuaCheck)(lua_State* L);
// Unlike a thunk, an accessor returns no count: a getter leaves its value on top of the stack and
// the metamethod that called it returns 1, while a setter reads its value from position 3.
typedef void (*LuaAccessor)(lua_State* L, void* object);

// One overload of a method or operator. CreateClass puts the address of such entries into Lua
// closures, so the array holding them must neither move nor be freed while a state can still call
// those closures.
struct LuaMethodEntry
{
    // Kept as the pointer it was given, so the text must live as long as the tables; the string
    // literals used in Declare do.
    const char* m_Name;
    LuaThunk m_Call;
    LuaCheck m_Check;
};

struct LuaConstructorEntry
{
    const char* m_Name;
    uptr m_Reserved;
    LuaThunk m_Call;
    LuaCheck m_Check;
};

// The key is KCRC32String of the method name and the value holds the overloads of that name in
// declaration order, which is also the order FindOverload tries them in.
typedef CKHashMap<u32, CKArray<LuaMethodEntry>> LuaMethodMap;

// The values index s_Operators, and eLuaOpCount gives that array its size, so a new operator goes
// before it and also needs its metamethod set in CreateClass.
enum ELuaOperator : u32
{
    eLuaOpAdd,
    eLuaOpSub,
    eLuaOpMul,
    eLuaOpDiv,
    eLuaOpConcat,
    eLuaOpUnm,
    eLuaOpEq,
    eLuaOpCount,
};

template <class T> struct LuaClass;
template <class T> class LuaBinding;

// Pointers to bound classes travel as instances.
template <class U> struct LuaValue<U*, std::enable_if_t<std::is_class<U>::value>>
{
    static void Push(lua_State* L, U* v) { LuaBinding<std::remove_cv_t<U>>::PushObjectOrNil(L, v); }
    // Get gives null for nil, so a bound function with a pointer parameter has to expect null.
    static U* Get(lua_State* L, int i) { return LuaBinding<std::remove_cv_t<U>>::ToObject(L, i); }
    // This accepts an instance of any bound class, so overloads that differ only in the class of a
    // pointer parameter are not told apart here: the first one declared takes the call. Get looks
    // at the class afterwards and gives null for a full userdata of an unrelated one.
    static bool Check(lua_State* L, int i) { return LuaBinding<std::remove_cv_t<U>>::CheckObjectOrNil(L, i); }
};

namespace Detail
{

// Strips the reference first and const second, so a parameter declared const float& uses
// LuaValue<float>. In the opposite order the const behind the reference would stay.
template <class A> using Plain = std::remove_cv_t<std::remove_reference_t<A>>;

template <class... A, size_t... I> bool CheckArgs(lua_State* L, std::index_sequence<I...>)
{
    return lua_gettop(L) == int(sizeof...(A)) && (LuaValue<Plain<A>>::Check(L, int(I) + 1) && ...);
}

// Takes the call as a function object so that a void result can be treated apart: there is no
// value to hand to Push in that case.
template <class R> struct PushResult
{
    template <class F> static void Run(lua_State* L, F&& f) { LuaValue<Plain<R>>::Push(L, f()); }
};
template <> struct PushResult<void>
{
    // Nothing is pushed for void, though the thunks still return 1. LuaBinding::Results makes up
    // for that when the stack is empty.
    template <class F> static void Run(lua_State*, F&& f) { f(); }
};

// Declared without a body, so a function type that no specialisation matches stops the build. In
// C++17 noexcept is part of the function type, so a noexcept function matches none of those below.
template <class F> struct Signature;

// Static methods and free functions: every argument comes from Lua.
template <class R, class... A> struct Signature<R (*)(A...)>
{
    // Read by the static_asserts in LuaDeclarer, which keep member functions and plain functions
    // in their own kinds of declaration.
    static constexpr bool kMember = false;
    static bool Check(lua_State* L) { return CheckArgs<A...>(L, std::index_sequence_for<A...>{}); }
    // T plays no part here; it is present so that every signature's Call has the same template
    // form and LuaDeclarer can name them all alike.
    template <auto F, class T> static int Call(lua_State* L, void*)
    {
        Invoke<F>(L, std::index_sequence_for<A...>{});
        // The count is 1 even for a void function. Called with the single argument 5, such a
        // function leaves 5 on top and Lua receives it as the result; called with no arguments, it
        // gets a nil from Results.
        return 1;
    }
    template <auto F, size_t... I> static void Invoke(lua_State* L, std::index_sequence<I...>)
    {
        (void)L;
        // The explicit return type keeps a reference result a reference; a lambda without it would
        // return a copy. C++ leaves the evaluation order of the arguments open, so each Get must
        // leave the stack positions as they were.
        PushResult<R>::Run(L, [&]() -> R { return F(LuaValue<Plain<A>>::Get(L, int(I) + 1)...); });
    }
};

template <class C, class R, class... A> struct MemberSignature
{
    static constexpr bool kMember = true;
    static bool Check(lua_State* L) { return CheckArgs<A...>(L, std::index_sequence_for<A...>{}); }
    template <auto F, class T> static int Call(lua_State* L, void* object)
    {
        // The address was stored as that of a T, so it has to become a T* first and only then
        // convert to the class that declares the function. Casting straight from void* would skip
        // the offset of a base that does not start at the beginning of T.
        C* self = static_cast<T*>(object);
        Invoke<F>(L, self, std::index_sequence_for<A...>{});
        return 1;
    }
    template <auto F, size_t... I> static void Invoke(lua_State* L, C* self, std::index_sequence<I...>)
    {
        (void)L;
        PushResult<R>::Run(L, [&]() -> R { return (self->*F)(LuaValue<Plain<A>>::Get(L, int(I) + 1)...); });
    }
};

// Functions called as methods: the object is their first parameter, or (for
// services that need no object) they take none of it.
template <class F> struct ObjectSignature;
// The leading object pointer is left out of the pack, so Check counts only the arguments written
// in the Lua call, after CallMethod has removed the instance.
template <class C, class R, class... A> struct ObjectSignature<R (*)(C*, A...)>
{
    static bool Check(lua_State* L) { return CheckArgs<A...>(L, std::index_sequence_for<A...>{}); }
    template <auto F, class T> static int Call(lua_State* L, void* object)
    {
        // Goes through T* first for the same reason as in MemberSignature: the implicit conversion
        // to the parameter's class then applies any base offset.
        C* self = static_cast<T*>(object);
        Invoke<F>(L, self, std::index_sequence_for<A...>{});
        return 1;
    }
    template <auto F, size_t... I> static void Invoke(lua_State* L, C* self, std::index_sequence<I...>)
    {
        (void)L;
        PushResult<R>::Run(L, [&]() -> R { return F(self, LuaValue<Plain<A>>::Get(L, int(I) + 1)...); });
    }
};

// Classes backed by one live object (a singleton, a running state) name it
// with LuaClass<T>::LiveObject(); their instances are checked against it.
template <class T, class = void> struct HasLiveObject : std::false_type
{
};
// Chosen when the expression LuaClass<T>::LiveObject() compiles. A specialisation therefore opts
// in by defining that function, and CallMethod picks its branch at compile time.
template <class T> struct HasLiveObject<T, std::void_t<decltype(LuaClass<T>::LiveObject())>> : std::true_type
{
};

template <class C, class R, class... A> struct Signature<R (C::*)(A...)> : MemberSignature<C, R, A...>
{
};
// The class is passed on as const, so self is a pointer to const, which is all a const member
// function needs.
template <class C, class R, class... A> struct Signature<R (C::*)(A...) const> : MemberSignature<const C, R, A...>
{
};

// Accessors of properties: member data, getter/setter member functions, or
// for static properties plain functions. The new value is argument 3 (the
// table or instance, the key, the value).
template <auto F, class T, class = void> struct Getter;
// The three conditions on F exclude one another: data member pointer, member function pointer,
// ordinary pointer. A nullptr fits none of them, so MakeGetter has to sort it out beforehand.
template <auto F, class T> struct Getter<F, T, std::enable_if_t<std::is_member_object_pointer<decltype(F)>::value>>
{
    static void Get(lua_State* L, void* object)
    {
        // Bound by reference so that the member is not copied before Push sees it.
        auto& value = static_cast<T*>(object)->*F;
        LuaValue<Plain<decltype(value)>>::Push(L, value);
    }
};
template <auto F, class T> struct Getter<F, T, std::enable_if_t<std::is_member_function_pointer<decltype(F)>::value>>
{
    // The getter runs without its Check. On entry the instance is at position 1 and the key at
    // position 2, so a getter should have no parameters: they would be read from those slots.
    static void Get(lua_State* L, void* object) { Signature<decltype(F)>::template Call<F, T>(L, object); }
};
template <auto F, class T> struct Getter<F, T, std::enable_if_t<std::is_pointer<decltype(F)>::value>>
{
    static void Get(lua_State* L, void*) { Signature<decltype(F)>::template Call<F, T>(L, nullptr); }
};

// Matches setters that return void and take one parameter; any other shape leaves the type
// incomplete and the build fails. Plain makes a setter taking a const reference read its value by
// the bare type.
template <class F> struct SetterArg;
template <class C, class V> struct SetterArg<void (C::*)(V)>
{
    using Type = Plain<V>;
};
template <class V> struct SetterArg<void (*)(V)>
{
    using Type = Plain<V>;
};

template <auto F, class T, class = void> struct Setter;
template <auto F, class T> struct Setter<F, T, std::enable_if_t<std::is_member_object_pointer<decltype(F)>::value>>
{
    static void Set(lua_State* L, void* object)
    {
        auto& value = static_cast<T*>(object)->*F;
        // No check runs before a setter, so what a value of the wrong type becomes is decided by
        // LuaValue's Get for the member's type.
        value = LuaValue<Plain<decltype(value)>>::Get(L, 3);
    }
};
template <auto F, class T> struct Setter<F, T, std::enable_if_t<std::is_member_function_pointer<decltype(F)>::value>>
{
    static void Set(lua_State* L, void* object)
    {
        using V = typename SetterArg<decltype(F)>::Type;
        (static_cast<T*>(object)->*F)(LuaValue<V>::Get(L, 3));
    }
};
template <auto F, class T> struct Setter<F, T, std::enable_if_t<std::is_pointer<decltype(F)>::value>>
{
    static void Set(lua_State* L, void*)
    {
        using V = typename SetterArg<decltype(F)>::Type;
        F(LuaValue<V>::Get(L, 3));
    }
};

// The branch is discarded at compile time, so Getter is never instantiated for nullptr. A null
// accessor is what the metamethods later test for.
template <auto F, class T> constexpr LuaAccessor MakeGetter()
{
    if constexpr (std::is_same<decltype(F), std::nullptr_t>::value)
    {
        return nullptr;
    }
    else
    {
        return &Getter<F, T>::Get;
    }
}
// A null setter makes the property read-only: InstanceNewIndex and ClassNewIndex drop the
// assignment and do not store a plain field under that name.
template <auto F, class T> constexpr LuaAccessor MakeSetter()
{
    if constexpr (std::is_same<decltype(F), std::nullptr_t>::value)
    {
        return nullptr;
    }
    else
    {
        return &Setter<F, T>::Set;
    }
}

template <class T, class... A> struct Constructor
{
    static bool Check(lua_State* L) { return CheckArgs<A...>(L, std::index_sequence_for<A...>{}); }
    // Returns 0 because the result, the userdata itself, is already on the stack; CreateInstance
    // returns it.
    static int Call(lua_State* L, void* memory)
    {
        Make(L, memory, std::index_sequence_for<A...>{});
        return 0;
    }
    template <size_t... I> static void Make(lua_State* L, void* memory, std::index_sequence<I...>)
    {
        (void)L;
        // By now the new userdata lies above the arguments, so these still start at position 1.
        new (memory) T(LuaValue<Plain<A>>::Get(L, int(I) + 1)...);
    }
};

// Full userdata instances: the object first (its address is the userdata's),
// then a tail that says which binding made it and whether it was constructed.
struct SInstanceTail
{
    static constexpr u32 MAGIC = 0x4C554442; // "LUDB"
    // The s_Info of the binding that made the userdata. UserdataObject compares it with its own
    // class before handing out the address.
    const LuaClassInfo* m_Class;
    // Destroys the object as the type it was made with. InstanceGc goes through this pointer and
    // not through its own T, so it needs no knowledge of which binding made the userdata.
    void (*m_Destroy)(void* object);
    u32 m_Magic;
    // 0 from allocation until the constructor has returned, and 0 again just before destruction.
    // While it is 0 the object bytes are neither handed out nor destroyed.
    u32 m_Constructed;
};

template <class T> struct SInstanceBox
{
    // Must stay the first member: lua_touserdata returns the address of the block, and
    // UserdataObject casts it directly to T*.
    alignas(T) unsigned char m_Object[sizeof(T)];
    SInstanceTail m_Tail;
};

// The tail of a full userdata made by a binding, or null.
inline SInstanceTail* InstanceTail(lua_State* L, int index)
{
    // Callers make sure beforehand that the value is a full userdata. Userdata made by other
    // libraries also come through here and are told apart by size and mark.
    size_t size = lua_objlen(L, index);
    if (size < sizeof(SInstanceTail))
    {
        return nullptr;
    }
    unsigned char* bytes = static_cast<unsigned char*>(lua_touserdata(L, index));
    // The tail is found from the end, so the size of T need not be known. With 64-bit pointers the
    // tail takes 24 bytes, so in a userdata of 72 bytes it starts at byte 48.
    SInstanceTail* tail = reinterpret_cast<SInstanceTail*>(bytes + size - sizeof(SInstanceTail));
    return tail->m_Magic == SInstanceTail::MAGIC ? tail : nullptr;
}

inline int AbsIndex(lua_State* L, int index)
{
    // Call this before pushing anything. With five values on the stack, -1 becomes 5 and -2
    // becomes 4; positive indices and pseudo-indices such as LUA_REGISTRYINDEX stay as they are.
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

} // namespace Detail

// Collects a class's declarations: once to count them, once to fill the tables.
template <class T> class LuaDeclarer
{
public:
    // Declare runs once with fill false and once with fill true, so it must make the same
    // declarations both times: the first run sizes the tables that the second one fills.
    explicit LuaDeclarer(bool fill) : m_Fill(fill) {}

    // An instance method: a member function of T (or of a base of T).
    template <auto F> void Method(const char* name)
    {
        using S = Detail::Signature<decltype(F)>;
        static_assert(S::kMember, "Method takes a member function; use StaticMethod for plain functions");
        // F is a template argument, so each bound function gets a thunk of its own and the entry
        // needs no pointer to the bound function.
        RawMethod(name, &S::template Call<F, T>, &S::Check);
    }
    // An instance method that is a plain function: F(T* object, args...).
    template <auto F> void ObjectMethod(const char* name)
    {
        using S = Detail::ObjectSignature<decltype(F)>;
        RawMethod(name, &S::template Call<F, T>, &S::Check);
    }
    // An instance method whose operation needs no object: F(args...).
    template <auto F> void ServiceMethod(const char* name)
    {
        using S = Detail::Signature<decltype(F)>;
        static_assert(!S::kMember, "ServiceMethod takes a plain or static function");
        // Goes through CallMethod like any instance method: argument 1 is taken off and a call
        // without an object still answers nil. Only then is the object ignored.
        RawMethod(name, &S::template Call<F, T>, &S::Check);
    }
    // Meant for dot calls. With a colon the class table would be argument 1 and would count as an
    // argument in the check.
    template <auto F> void StaticMethod(const char* name)
    {
        using S = Detail::Signature<decltype(F)>;
        static_assert(!S::kMember, "StaticMethod takes a plain or static function");
        RawStaticMethod(name, &S::template Call<F, T>, &S::Check);
    }
    // Member data, or a getter and a setter (nullptr for none).
    template <auto G, auto S = G> void Property(const char* name, bool proxy = false)
    {
        // The setter defaults to the getter, which suits member data: one pointer gives both
        // directions. A getter function needs its setter or an explicit nullptr beside it, since
        // SetterArg has no match for a function without a parameter.
        RawProperty(name, Detail::MakeGetter<G, T>(), Detail::MakeSetter<S, T>(), proxy);
    }
    // Here the setter defaults to nullptr, so a static property is read-only unless a setter is
    // named. Both accessors must be plain functions, as there is no instance to apply a member
    // pointer to.
    template <auto G, auto S = nullptr> void StaticProperty(const char* name, bool proxy = false)
    {
        RawStaticProperty(name, Detail::MakeGetter<G, T>(), Detail::MakeSetter<S, T>(), proxy);
    }
    // A field that reads as its own name and ignores assignments.
    void Placeholder(const char* name) { RawProperty(name, nullptr, nullptr, false); }
    // Constructors are not counted in the first pass, because Fill sets their list up with fixed
    // figures. Order matters: CreateInstance takes the first one whose check accepts the
    // arguments, and the name has no part in that choice.
    template <class... A> void Constructor(const char* name = "")
    {
        if (m_Fill)
        {
            LuaBinding<T>::AddConstructor(name, 0, &Detail::Constructor<T, A...>::Call,
                                          &Detail::Constructor<T, A...>::Check);
        }
    }

    void RawMethod(const char* name, LuaThunk call, LuaCheck check)
    {
        // Both arms of the conditional must be void, hence the cast around the increment.
        // Overloads count one by one: three declarations under two names count as 3.
        m_Fill ? LuaBinding<T>::AddMethod(name, call, check) : void(++LuaBinding<T>::s_Counts.m_Methods);
    }
    void RawStaticMethod(const char* name, LuaThunk call, LuaCheck check)
    {
        m_Fill ? LuaBinding<T>::AddStaticMethod(name, call, check) : void(++LuaBinding<T>::s_Counts.m_StaticMethods);
    }
    void RawProperty(const char* name, LuaAccessor getter, LuaAccessor setter, bool proxy)
    {
        m_Fill ? LuaBinding<T>::AddProperty(name, getter, setter, proxy) : void(++LuaBinding<T>::s_Counts.m_Properties);
    }
    void RawStaticProperty(const char* name, LuaAccessor getter, LuaAccessor setter, bool proxy)
    {
        m_Fill ? LuaBinding<T>::AddStaticProperty(name, getter, setter, proxy)
               : void(++LuaBinding<T>::s_Counts.m_StaticProperties);
    }
    // Nothing is removed from the stack for an operator, so call and check see the operands
    // themselves as arguments and get no separate object.
    void RawOperator(ELuaOperator op, const char* name, LuaThunk call, LuaCheck check)
    {
        if (m_Fill)
        {
            LuaBinding<T>::AddOperator(op, name, call, check);
        }
    }

private:
    bool m_Fill;
};

template <class T> class LuaBinding
{
public:
    // Filled by the counting pass and used by Fill to size the tables. The figures count
    // declarations, so with overloads they exceed the number of distinct names.
    struct SCounts
    {
        u32 m_Methods;
        u32 m_StaticMethods;
        u32 m_Properties;
        u32 m_StaticProperties;
    };

    static const char* GetLuaName()
    {
        // Static storage starts zeroed, so an empty first byte means the name is not built yet.
        // That also lets the initialiser of s_Info call this function during program start,
        // whatever the order of initialisation.
        static char name[256];
        if (name[0] == '\0')
        {
            char qualified[256];
            std::strncpy(qualified, LuaClass<T>::kNamespace, sizeof(qualified) - 1);
            // strncpy writes no terminator when the source fills the space. This last byte also
            // ends the finished name, because the second strncpy stops one short of it.
            qualified[sizeof(qualified) - 1] = '\0';
            size_t used = std::strlen(qualified);
            if (used != 0 && used + 2 < sizeof(qualified))
            {
                // Copies three bytes so that the terminator goes along. For the namespace "game",
                // used goes from 4 to 6 and the class name is written from there, giving
                // "game__CShape". Without a namespace no separator is added.
                std::memcpy(qualified + used, "__", 3);
                used += 2;
            }
            std::strncpy(qualified + used, LuaClass<T>::kName, sizeof(qualified) - 1 - used);
            LuaConvertClassName(qualified, name, sizeof(name));
        }
        return name;
    }

    static LuaClassRegistrar* GetRegistrar()
    {
        // A function-local static, so the pointer put into the registrar table is the same on each
        // call.
        static LuaClassRegistrar registrar = {GetLuaName(), LuaClass<T>::kParent, &Register, &Reset, nullptr, &s_Info};
        return &registrar;
    }
    static const LuaClassInfo* GetClassInfo() { return &s_Info; }

    // Serves two phases. With fill set it builds the process-wide tables and ignores L; with fill
    // 0 and a state it creates the class in that state. The fill has to come first, since
    // CreateClass reads the tables.
    static void Register(lua_State* L, const char*, int fill)
    {
        if (fill != 0)
        {
            Fill();
        }
        else if (L != nullptr)
        {
            CreateClass(L);
        }
    }

    static void Reset(int)
    {
        // Frees what the closures of CreateClass point into, so no state may call this class's
        // methods afterwards. The s_Info record is left alone because instance tails and registry
        // keys still use its address. A new fill is needed before the next CreateClass.
        s_Constructors.Free();
        s_Counts = SCounts{};
        for (CKArray<LuaMethodEntry>& list : s_Operators)
        {
            list.Free();
        }
        s_Methods.Release();
        s_MethodList.Free();
        s_StaticMethods.Release();
        s_Properties.Release();
        s_StaticProperties.Release();
    }

    // ------------------------------------------------------------------
    // Table builders (used by the fill through LuaDeclarer).

    static void AddMethod(const char* name, LuaThunk call, LuaCheck check)
    {
        // Each method goes to two places: the map by name, where FindOverload searches, and the
        // flat list, from which CreateClass makes one closure per entry.
        CKArray<LuaMethodEntry>* overloads = OverloadsFor(s_Methods, name);
        LuaMethodEntry entry = {name, call, check};
        if (overloads != nullptr)
        {
            overloads->PushBack(entry);
        }
        s_MethodList.PushBack(entry);
    }
    static void AddStaticMethod(const char* name, LuaThunk call, LuaCheck check)
    {
        // Static methods have no flat list. CreateClass binds the first overload of each name and
        // the others are reached through FindOverload.
        CKArray<LuaMethodEntry>* overloads = OverloadsFor(s_StaticMethods, name);
        if (overloads != nullptr)
        {
            overloads->PushBack(LuaMethodEntry{name, call, check});
        }
    }
    static void AddProperty(const char* name, LuaAccessor getter, LuaAccessor setter, bool proxy)
    {
        // Properties are found by the CRC of their name alone, the same hash the metamethods
        // compute from the key. When no slot is given, the property is left out.
        if (LuaPropertyEntry* slot = s_Properties.Insert(KCRC32String(name)))
        {
            *slot = LuaPropertyEntry{name, getter, setter, proxy ? 1u : 0u};
        }
    }
    static void AddStaticProperty(const char* name, LuaAccessor getter, LuaAccessor setter, bool proxy)
    {
        if (LuaPropertyEntry* slot = s_StaticProperties.Insert(KCRC32String(name)))
        {
            *slot = LuaPropertyEntry{name, getter, setter, proxy ? 1u : 0u};
        }
    }
    static void AddConstructor(const char* name, uptr reserved, LuaThunk call, LuaCheck check)
    {
        s_Constructors.PushBack(LuaConstructorEntry{name, reserved, call, check});
    }
    static void AddOperator(ELuaOperator op, const char* name, LuaThunk call, LuaCheck check)
    {
        // Keeps the index within s_Operators; eLuaOpCount itself is refused.
        if (op < eLuaOpCount)
        {
            s_Operators[op].PushBack(LuaMethodEntry{name, call, check});
        }
    }

    // ------------------------------------------------------------------
    // Objects and instances.

    // A new table instance {[1] = light userdata} with this class's instance
    // metatable in L's script state.
    static int PushObject(lua_State* L, T* object) { return PushAddress(L, object); }
    // The same for an object handed out as a T whatever its own class (a
    // registry's element): the address is stored, never used as a T here.
    static int PushAddress(lua_State* L, void* object)
    {
        // The table only refers to the object and does not own it, so collecting the table
        // destroys nothing. Each push makes a new table, even for the same object, which is why
        // Equal compares native addresses.
        lua_createtable(L, 1, 0);
        lua_pushlightuserdata(L, object);
        lua_rawseti(L, -2, 1);
        PushInstanceMetatable(L);
        // Without CreateClass in this state the registry holds no metatable. The nil is popped
        // then, so that the table is left on top either way.
        if (lua_istable(L, -1))
        {
            lua_setmetatable(L, -2);
        }
        else
        {
            lua_pop(L, 1);
        }
        return 1;
    }
    static void PushObjectOrNil(lua_State* L, T* object)
    {
        if (object == nullptr)
        {
            lua_pushnil(L);
            return;
        }
        PushObject(L, object);
    }
    // An instance of any bound class.
    static bool IsObject(lua_State* L, int index)
    {
        // Made absolute first, because the pushes below would shift a relative index.
        index = Detail::AbsIndex(L, index);
        int type = lua_type(L, index);
        // lua_getmetatable pushes nothing when there is no metatable, so this early return leaves
        // the stack as it was. The type test comes first because other types, strings for one, can
        // have metatables too.
        if ((type != LUA_TTABLE && type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA) || !lua_getmetatable(L, index))
        {
            return false;
        }
        // Element 2 of an instance metatable is its table of marks, and CreateClass sets mark 1 in
        // it for each bound class. That pair is what identifies an instance here.
        lua_rawgeti(L, -1, 2);
        bool result = false;
        if (lua_istable(L, -1))
        {
            lua_rawgeti(L, -1, 1);
            result = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return result;
    }
    static bool CheckObjectOrNil(lua_State* L, int index) { return lua_isnil(L, index) || IsObject(L, index); }
    // The object behind an instance of T (or of a class derived from T in
    // Lua); null for nil and for anything else.
    static T* ToObject(lua_State* L, int index) { return lua_isnil(L, index) ? nullptr : CheckedObject(L, index); }

    // The native object behind argument index, as GetObjectFromArgument
    // finds it, except that a full userdata (directly or as element 1 of a
    // table) must be a constructed instance made by this binding or by the
    // binding of a Lua descendant. A light userdata is an object of the game
    // and is taken as it is.
    static T* CheckedObject(lua_State* L, int index)
    {
        index = Detail::AbsIndex(L, index);
        return CheckedObject(L, index, lua_type(L, index));
    }
    // The same for a value at an absolute index whose type is known.
    static T* CheckedObject(lua_State* L, int index, int type)
    {
        if (type != LUA_TTABLE)
        {
            return UserdataObject(L, index);
        }
        // A raw read, so that a table without element 1 does not start InstanceIndex. The missing
        // element reads as nil and ends as a null object.
        lua_rawgeti(L, index, 1);
        T* object = UserdataObject(L, -1);
        // The address stays valid after the pop, because the table still holds a full userdata
        // found there.
        lua_pop(L, 1);
        return object;
    }

    // ------------------------------------------------------------------
    // Dispatch.

    static int CallMethod(lua_State* L)
    {
        // Argument 1 is the instance only when there is one: a dot call with
        // no arguments leaves the stack alone, and the call is refused.
        T* object = nullptr;
        const int type = lua_type(L, 1);
        if (type != LUA_TNONE)
        {
            object = CheckedObject(L, 1, type);
            // Moves the arguments down so that they start at position 1, as Check and Get expect.
            // For shape:SetSize(3, 4) the stack of three becomes 3, 4 and the count is 2.
            lua_remove(L, 1);
        }
        if constexpr (Detail::HasLiveObject<T>::value)
        {
            object = ResolveLiveObject(object);
        }
        if (object == nullptr)
        {
            lua_pushnil(L);
            return 1;
        }
        // The upvalue is the address of an entry in s_MethodList, put there by CreateClass.
        const LuaMethodEntry* own = static_cast<const LuaMethodEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
        // The bound overload is tried first, so a method without overloads needs no hash or map
        // look-up. The others are searched only when its check fails.
        const LuaMethodEntry* entry = own->m_Check(L) ? own : FindOverload(s_Methods, own->m_Name, L);
        // When no overload accepts the arguments, the bound one runs with them as they are, and
        // each Get decides what an unsuitable value turns into.
        return Results(L, (entry != nullptr ? entry : own)->m_Call(L, object));
    }

    // An instance of the live object is that object; no object (a dot call,
    // the class table, anything but an instance) is the live object too; an
    // instance kept after its object went (or of another object) is refused,
    // never dereferenced.
    static T* ResolveLiveObject(T* found)
    {
        // A null live object is passed on as null, and CallMethod then answers nil.
        T* live = LuaClass<T>::LiveObject();
        return found == nullptr || found == live ? live : nullptr;
    }

    static int CallStaticMethod(lua_State* L)
    {
        // No instance is removed here: all stack values are arguments, and the thunk gets a null
        // object.
        const LuaMethodEntry* own = static_cast<const LuaMethodEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
        const LuaMethodEntry* entry = own->m_Check(L) ? own : FindOverload(s_StaticMethods, own->m_Name, L);
        return Results(L, (entry != nullptr ? entry : own)->m_Call(L, nullptr));
    }

    // A thunk that pushed nothing reports the value on top of the stack; on
    // an empty stack that is nil rather than a slot below the call.
    static int Results(lua_State* L, int count)
    {
        for (int top = lua_gettop(L); top < count; ++top)
        {
            lua_pushnil(L);
        }
        return count;
    }

    // The first entry whose check accepts the operands is run and the search stops, so declaration
    // order decides between entries that both match.
    static int CallOperator(const CKArray<LuaMethodEntry>& list, lua_State* L)
    {
        for (u32 i = 0; i < list.GetCount(); ++i)
        {
            if (list[i].m_Check(L))
            {
                list[i].m_Call(L, nullptr);
                break;
            }
        }
        return 1;
    }

    static const LuaPropertyEntry* FindStaticProperty(const char* name)
    {
        return s_StaticProperties.FindValue(KCRC32String(name));
    }
    static const LuaPropertyEntry* FindProperty(const char* name) { return s_Properties.FindValue(KCRC32String(name)); }

    static const SCounts& GetCounts() { return s_Counts; }
    static const LuaMethodMap& GetMethods() { return s_Methods; }
    static const CKArray<LuaMethodEntry>& GetMethodList() { return s_MethodList; }
    static const LuaMethodMap& GetStaticMethods() { return s_StaticMethods; }
    static const LuaPropertyMap& GetProperties() { return s_Properties; }
    static const CKArray<LuaConstructorEntry>& GetConstructors() { return s_Constructors; }

    // Copies this class's properties into a child's map (keys it lacks).
    static void InheritProperties(LuaPropertyMap& target)
    {
        // The copied accessors cast the object to this class, while the child passes the address
        // of its own type as a void*. So this class must lie at the start of the child's objects.
        // Entries the child declared itself are kept.
        s_Properties.ForEach(
            [&](u32 key, const LuaPropertyEntry& entry)
            {
                if (!target.Contains(key))
                {
                    if (LuaPropertyEntry* slot = target.Insert(key))
                    {
                        *slot = entry;
                    }
                }
            });
    }

private:
    friend class LuaDeclarer<T>;

    static void Fill()
    {
        s_Constructors.Reset(10, 10000);
        // The counting pass only adds, so without this zeroing a second fill would double the
        // figures.
        s_Counts = SCounts{};
        for (CKArray<LuaMethodEntry>& list : s_Operators)
        {
            list.Reset(1, 10000);
        }
        // The first pass has to finish before the maps are sized, and the sizing has to come
        // before the second pass stores anything.
        LuaDeclarer<T> counter(false);
        LuaClass<T>::Declare(counter);
        ResetMethodMap(s_Methods, s_Counts.m_Methods);
        s_MethodList.Free();
        s_MethodList.Reset(s_Counts.m_Methods, s_Counts.m_Methods);
        ResetMethodMap(s_StaticMethods, s_Counts.m_StaticMethods);
        // Unlike the static properties, this map also takes in entries of the parent later,
        // through ApplyParentProperties, so it can end up holding more than the count.
        s_Properties.Init(s_Counts.m_Properties, 10000);
        s_StaticProperties.Init(s_Counts.m_StaticProperties, s_Counts.m_StaticProperties);
        LuaDeclarer<T> filler(true);
        LuaClass<T>::Declare(filler);
    }

    static void ResetMethodMap(LuaMethodMap& map, u32 count)
    {
        // A class can be filled again, so old entries go before the map is set up with the new
        // count.
        map.Release();
        map.Init(count, count);
    }

    // Finds the list for a name or starts an empty one. The result is null when the map gives no
    // slot, and both callers test for that.
    static CKArray<LuaMethodEntry>* OverloadsFor(LuaMethodMap& map, const char* name)
    {
        u32 key = KCRC32String(name);
        if (CKArray<LuaMethodEntry>* found = map.FindValue(key))
        {
            return found;
        }
        CKArray<LuaMethodEntry>* overloads = map.Insert(key);
        if (overloads != nullptr)
        {
            overloads->Reset(1, 10000);
        }
        return overloads;
    }

    static const LuaMethodEntry* FindOverload(const LuaMethodMap& map, const char* name, lua_State* L)
    {
        if (map.IsEmpty())
        {
            return nullptr;
        }
        const CKArray<LuaMethodEntry>* overloads = map.FindValue(KCRC32String(name));
        // The null test is part of the loop condition, so a name without a list simply falls
        // through to null.
        for (u32 i = 0; overloads != nullptr && i < overloads->GetCount(); ++i)
        {
            if ((*overloads)[i].m_Check(L))
            {
                return &(*overloads)[i];
            }
        }
        return nullptr;
    }

    // Registry key of this class's instance metatable in each state.
    static void* MetatableKey() { return &s_Info; }

    // Pushes this class's instance metatable of L's state (nil when none).
    static void PushInstanceMetatable(lua_State* L)
    {
        // The key is the address of this binding's s_Info, which is unique to the class and cannot
        // clash with the string or integer keys others use in the registry.
        lua_pushlightuserdata(L, MetatableKey());
        lua_rawget(L, LUA_REGISTRYINDEX);
    }

    static T* UserdataObject(lua_State* L, int index)
    {
        int type = lua_type(L, index);
        if (type == LUA_TLIGHTUSERDATA)
        {
            return static_cast<T*>(lua_touserdata(L, index));
        }
        if (type != LUA_TUSERDATA)
        {
            return nullptr;
        }
        Detail::SInstanceTail* tail = Detail::InstanceTail(L, index);
        // Three things are refused: userdata without this tail, objects not yet constructed or
        // already destroyed, and objects made by a class unrelated to this one. The tail's class
        // is the first argument, so an instance of a descendant passes where this class is wanted.
        if (tail == nullptr || tail->m_Constructed == 0 || !LuaClassIsA(tail->m_Class, &s_Info))
        {
            return nullptr;
        }
        return static_cast<T*>(lua_touserdata(L, index));
    }

    // ------------------------------------------------------------------
    // Class creation in one state.

    static void SetFunction(lua_State* L, int table, const char* field, lua_CFunction f)
    {
        // The function is pushed before the table is used, so a relative table index would be off
        // by one. Callers pass an absolute index.
        lua_pushcfunction(L, f);
        lua_setfield(L, table, field);
    }

    static void CopyParentMarks(lua_State* L, const char* parent, int marks)
    {
        // Several values can remain at each level of the tests below; restoring this top removes
        // them all on any path.
        int top = lua_gettop(L);
        lua_getfield(L, LUA_GLOBALSINDEX, parent);
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "__instmetatable");
            if (lua_istable(L, -1))
            {
                // Marks pass from parent to child through element 2 of the parent's instance
                // metatable. The parent class must already exist in this state, otherwise there is
                // nothing to copy.
                lua_rawgeti(L, -1, 2);
                if (lua_istable(L, -1))
                {
                    lua_pushnil(L);
                    while (lua_next(L, -2) != 0)
                    {
                        // lua_next leaves key and value. The key is copied and moved under the
                        // value, giving key, key, value; lua_rawset takes the upper two and the
                        // remaining key drives the next lua_next.
                        lua_pushvalue(L, -2);
                        lua_insert(L, -2);
                        lua_rawset(L, marks);
                    }
                }
            }
        }
        lua_settop(L, top);
    }

    static void CreateClass(lua_State* L)
    {
        const char* name = GetLuaName();
        char parent[256];
        LuaConvertClassName(LuaClass<T>::kParent, parent, sizeof(parent));
        const int top = lua_gettop(L);

        // The class table as the bootstrap's newCClass makes it, sized for
        // its methods and fields at once (its instance metatable is the one
        // made below): growing it method by method rebuilt it at every power
        // of two, for every class of every new state.
        lua_getfield(L, LUA_GLOBALSINDEX, "newCClass");
        // newCClass is only looked for, not called. A state without it has not been prepared for
        // classes, and nothing is created there.
        const bool canCreate = lua_isfunction(L, -1);
        lua_settop(L, top);
        if (!canCreate)
        {
            return;
        }
        // The 3 extra slots are for "__ParentName", "__CreateFunction" and "__instmetatable".
        lua_createtable(L, 0, int(s_MethodList.GetCount() + s_StaticMethods.GetCount()) + 3);
        const int cls = lua_gettop(L);
        lua_pushvalue(L, cls);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
        lua_pushstring(L, parent);
        lua_setfield(L, cls, "__ParentName");
        SetFunction(L, cls, "__CreateFunction", &CreateFunction);

        // The class's metatable: calls make instances, and names it lacks
        // come from its Lua parent when it has one.
        lua_createtable(L, 0, 4);
        SetFunction(L, lua_gettop(L), "__call", &ClassCall);
        if (parent[0] != '\0')
        {
            lua_getfield(L, LUA_GLOBALSINDEX, parent);
            // This needs the parent's class table already in the globals, so parents must be
            // created before their children. If it is missing, the class is made without a look-up
            // chain to it.
            if (lua_istable(L, -1))
            {
                lua_setfield(L, -2, "__index");
            }
            else
            {
                lua_pop(L, 1);
            }
        }
        lua_setmetatable(L, cls);

        // The instance metatable: the accessors, the marks, seven operators and
        // "__gc".
        lua_createtable(L, 0, 12);
        // The twelve slots are the three index fields, element 2 with the marks, seven operators
        // and "__gc".
        const int inst = lua_gettop(L);
        lua_pushlightuserdata(L, MetatableKey());
        lua_pushvalue(L, inst);
        // From here on PushInstanceMetatable can find the metatable, and PushAddress gives it to
        // instances in this state.
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushvalue(L, cls);
        // InstanceIndex looks up methods through this field, and the class table's own metatable
        // carries the search on to the parents.
        lua_setfield(L, inst, "__oldindex");
        // Every instance look-up reads "__oldindex": the name goes with the
        // function, so that a look-up does not hash it again.
        lua_pushstring(L, "__oldindex");
        lua_pushcclosure(L, &InstanceIndex, 1);
        lua_setfield(L, inst, "__index");
        SetFunction(L, inst, "__newindex", &InstanceNewIndex);

        lua_newtable(L);
        const int marks = lua_gettop(L);
        lua_pushnumber(L, 1);
        // The mark that IsObject tests; its presence counts, not its value.
        lua_rawseti(L, marks, 1);
        if (parent[0] != '\0')
        {
            CopyParentMarks(L, parent, marks);
        }
        // CopyParentMarks restores the stack, so the marks table is on top again and this call
        // both stores and pops it.
        lua_rawseti(L, inst, 2);
        lua_pushvalue(L, inst);
        lua_setfield(L, cls, "__instmetatable");

        s_StaticMethods.ForEach(
            [&](u32, const CKArray<LuaMethodEntry>& overloads)
            {
                if (overloads.GetCount() == 0)
                {
                    return;
                }
                lua_pushstring(L, overloads[0].m_Name);
                // The entry belongs to the process-wide table and is shared by the closures of
                // every state, so the upvalue is a plain address with nothing to free.
                lua_pushlightuserdata(L, const_cast<LuaMethodEntry*>(&overloads[0]));
                lua_pushcclosure(L, &CallStaticMethod, 1);
                lua_settable(L, cls);
            });
        // Runs after the static methods, so an instance method replaces a static one of the same
        // name. Among overloads the last declared ends up in the class table, and its closure
        // reaches the others through FindOverload.
        for (u32 i = 0; i < s_MethodList.GetCount(); ++i)
        {
            lua_pushstring(L, s_MethodList[i].m_Name);
            lua_pushlightuserdata(L, &s_MethodList[i]);
            lua_pushcclosure(L, &CallMethod, 1);
            lua_settable(L, cls);
        }

        // Adds to the process-wide property map, not to this state. Repeating it for another state
        // changes nothing, since keys already present are skipped.
        ApplyParentProperties(parent);

        // Lua does not tell a metamethod which operator called it, so each one gets its own
        // instantiation.
        SetFunction(L, inst, "__add", &OperatorFunction<eLuaOpAdd>);
        SetFunction(L, inst, "__sub", &OperatorFunction<eLuaOpSub>);
        SetFunction(L, inst, "__mul", &OperatorFunction<eLuaOpMul>);
        SetFunction(L, inst, "__div", &OperatorFunction<eLuaOpDiv>);
        SetFunction(L, inst, "__concat", &OperatorFunction<eLuaOpConcat>);
        SetFunction(L, inst, "__unm", &OperatorFunction<eLuaOpUnm>);
        SetFunction(L, inst, "__eq", &Equal);

        // The index functions of the class go in only now, after its methods are stored, so those
        // writes went straight into the table and not through ClassNewIndex.
        if (lua_getmetatable(L, cls))
        {
            const int meta = lua_gettop(L);
            SetFunction(L, meta, "__newindex", &ClassNewIndex);
            lua_getfield(L, meta, "__index");
            // ClassIndex is about to take the place of "__index", so the parent table set earlier
            // moves to "__staticindex", where ClassIndex looks for it. Without a parent this
            // stores nil.
            lua_setfield(L, meta, "__staticindex");
            SetFunction(L, meta, "__index", &ClassIndex);
            lua_pop(L, 1);
        }

        CreateNamespaces(L, name, cls);
        SetFunction(L, inst, "__gc", &InstanceGc);
        lua_settop(L, top);
    }

    // "a__b__C": globals a (table), a.b (table), a.b.C = the class table.
    static void CreateNamespaces(lua_State* L, const char* name, int cls)
    {
        const char* start = name;
        // For "game__CShape" the first round takes "game", finds or creates that table in the
        // globals and moves start to "CShape". No separator is left, so the loop ends and the
        // class table is stored as game.CShape.
        const char* split = std::strstr(start, "__");
        if (split == nullptr)
        {
            return;
        }
        const int top = lua_gettop(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        while (split != nullptr)
        {
            const int container = lua_gettop(L);
            lua_pushlstring(L, start, size_t(split - start));
            // The look-up consumes one copy of the key; the other stays for storing a new table
            // when the name is free.
            lua_pushvalue(L, -1);
            lua_rawget(L, container);
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, container);
            }
            // Removes the key, leaving the found or new table on top as the container of the next
            // round.
            lua_remove(L, -2);
            // The name is already used for something that is not a table. It is left untouched and
            // the class stays reachable through its full global name.
            if (!lua_istable(L, -1))
            {
                lua_settop(L, top);
                return;
            }
            start = split + 2;
            split = std::strstr(start, "__");
        }
        lua_pushstring(L, start);
        lua_pushvalue(L, cls);
        lua_rawset(L, -3);
        lua_settop(L, top);
    }

    static void ApplyParentProperties(const char* parent)
    {
        // Maps the CRC of a class's Lua name to its InheritProperties. A child knows its parent
        // only by name, so this is how it reaches the parent's typed property map.
        CKHashMap<u32, LuaInheritFunction>& functions = GetLuaClassFunctionMap();
        if (parent[0] != '\0')
        {
            if (LuaInheritFunction* inherit = functions.FindValue(KCRC32String(parent)))
            {
                (*inherit)(s_Properties);
            }
        }
        // Entered after the parent's properties were taken over. A grandchild created later thus
        // receives the whole chain from its direct parent.
        u32 own = KCRC32String(GetLuaName());
        if (!functions.Contains(own))
        {
            if (LuaInheritFunction* slot = functions.Insert(own))
            {
                *slot = &InheritProperties;
            }
        }
    }

    // ------------------------------------------------------------------
    // Metamethods.

    static int ClassCall(lua_State* L)
    {
        if (!lua_istable(L, 1))
        {
            return 1;
        }
        // lua_getfield follows metatables, so a table that inherits from a class table finds the
        // native creator as well.
        lua_getfield(L, 1, "__CreateFunction");
        lua_CFunction create = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
        lua_pop(L, 1);
        // A direct C call on the same stack: the class table is still argument 1 and the
        // constructor's arguments follow it.
        return create != nullptr ? create(L) : 1;
    }

    static int CreateFunction(lua_State* L)
    {
        if (!lua_istable(L, 1))
        {
            lua_pushnil(L);
            return 1;
        }
        // Set when the table being called carries no "__classname" string, which means the native
        // class itself. Otherwise the name chosen by the script decides the metatable of the new
        // instance.
        const LuaClassInfo* info = nullptr;
        char name[256] = {0};
        lua_getfield(L, 1, "__classname");
        if (lua_type(L, -1) == LUA_TSTRING)
        {
            // Copied because the string may be collected once it is popped. The buffer starts
            // zeroed and the last byte is not written, so a long name is cut but still terminated.
            std::strncpy(name, lua_tostring(L, -1), sizeof(name) - 1);
        }
        else
        {
            info = &s_Info;
        }
        lua_pop(L, 1);
        return CreateInstance(L, info != nullptr ? nullptr : name);
    }

    // Calling a class table makes a userdata only when a constructor accepts
    // the arguments; otherwise the answer is nil and nothing is made.
    static int CreateInstance(lua_State* L, const char* scriptClass)
    {
        // Takes the class table off so that the constructor's arguments start at position 1 for
        // the checks.
        lua_remove(L, 1);
        const LuaConstructorEntry* constructor = nullptr;
        for (u32 i = 0; i < s_Constructors.GetCount() && constructor == nullptr; ++i)
        {
            if (s_Constructors[i].m_Check(L))
            {
                constructor = &s_Constructors[i];
            }
        }
        if (constructor == nullptr)
        {
            lua_pushnil(L);
            return 1;
        }
        Detail::SInstanceBox<T>* box = NewUserdata(L, scriptClass);
        CScriptState* state = CScriptState::FromLua(L);
        // The state's allocator is in force only around the constructor, and the pop depends on
        // the push having succeeded, so that the two stay paired.
        bool pushed = state != nullptr && KMemory::PushAllocator(state->GetAllocator());
        constructor->m_Call(L, box->m_Object);
        if (pushed)
        {
            KMemory::PopAllocator();
        }
        // Set only after the constructor has returned. If it leaves through a Lua error, the flag
        // stays 0 and InstanceGc does not run a destructor on an unfinished object.
        box->m_Tail.m_Constructed = 1;
        return 1;
    }

    static Detail::SInstanceBox<T>* NewUserdata(lua_State* L, const char* scriptClass)
    {
        // InstanceTail counts back from the end of the block, so no padding may follow the tail.
        // With 64-bit pointers, a 16-byte class aligned to 16 puts the tail at 16 to 40 while the
        // box is rounded up to 48, and the build stops here.
        static_assert(offsetof(Detail::SInstanceBox<T>, m_Tail) + sizeof(Detail::SInstanceTail) ==
                          sizeof(Detail::SInstanceBox<T>),
                      "the tail ends the instance");
        void* memory = lua_newuserdata(L, sizeof(Detail::SInstanceBox<T>));
        Detail::SInstanceBox<T>* box = static_cast<Detail::SInstanceBox<T>*>(memory);
        // Written before any further Lua call, with the constructed flag at 0, so a collection in
        // between finds a valid tail and destroys nothing.
        box->m_Tail = Detail::SInstanceTail{&s_Info, &Destroy, Detail::SInstanceTail::MAGIC, 0};
        const int ud = lua_gettop(L);
        if (scriptClass != nullptr)
        {
            // An instance of a class written in Lua gets that class's own instance metatable, so
            // its methods are found first.
            lua_getfield(L, LUA_GLOBALSINDEX, scriptClass);
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "__instmetatable");
                if (lua_istable(L, -1))
                {
                    // A class derived in Lua copies its base's accessors but
                    // not "__gc": without it the native object would never be
                    // destroyed.
                    lua_getfield(L, -1, "__gc");
                    bool hasGc = !lua_isnil(L, -1);
                    lua_pop(L, 1);
                    if (!hasGc)
                    {
                        SetFunction(L, lua_gettop(L), "__gc", &InstanceGc);
                    }
                    lua_pushvalue(L, -1);
                    lua_setmetatable(L, ud);
                }
            }
        }
        else
        {
            PushInstanceMetatable(L);
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, -1);
                lua_setmetatable(L, ud);
            }
        }
        // Drops everything pushed for the metatable, so that the userdata is on top when
        // CreateInstance returns it.
        lua_settop(L, ud);
        return box;
    }

    static int InstanceGc(lua_State* L)
    {
        // Scripts can reach this function through the metatable and call it with any value, so the
        // type is tested first.
        if (lua_type(L, 1) != LUA_TUSERDATA)
        {
            return 0;
        }
        PushVariableKey(L, 1);
        if (PushVariableTable(L))
        {
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            // Removes the fields stored under this address. Lua can give the same address to a
            // later userdata, which would otherwise start out with the old fields.
            lua_rawset(L, -3);
        }
        lua_settop(L, 1);
        Detail::SInstanceTail* tail = Detail::InstanceTail(L, 1);
        if (tail != nullptr && tail->m_Constructed != 0 && tail->m_Destroy != nullptr)
        {
            // Cleared before the destructor runs, so a second call of "__gc" does not destroy the
            // object again, and later look-ups get null.
            tail->m_Constructed = 0;
            tail->m_Destroy(lua_touserdata(L, 1));
        }
        return 0;
    }

    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

    // The variable table of userdata instances (gUserDataVarTable).
    static bool PushVariableTable(lua_State* L)
    {
        CScriptState* state = CScriptState::FromLua(L);
        // A negative reference stands for no table, as with LUA_NOREF. On true exactly one value
        // has been pushed, on false none, and the callers' stack offsets depend on it.
        if (state == nullptr || state->GetUserDataVarTableRef() < 0)
        {
            return false;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, state->GetUserDataVarTableRef());
        if (lua_istable(L, -1))
        {
            return true;
        }
        lua_pop(L, 1);
        return false;
    }
    static void PushVariableKey(lua_State* L, int index)
    {
        // The key is the address as a number and not the userdata itself, so the table does not
        // keep the instance alive. A double holds it exactly up to 2 to the power of 53.
        lua_pushnumber(L, lua_Number(reinterpret_cast<uptr>(lua_touserdata(L, index))));
    }

    // Number keys name the same field as their text ("5" and 5).
    static void KeyToText(lua_State* L)
    {
        if (lua_type(L, 2) == LUA_TNUMBER)
        {
            // lua_tostring converts the number in place, so position 2 holds the string from here
            // on.
            lua_tostring(L, 2);
        }
    }

    static int InstanceIndex(lua_State* L)
    {
        const int keyType = lua_type(L, 2);
        if (keyType == LUA_TNUMBER)
        {
            lua_tostring(L, 2);
        }
        const int type = lua_type(L, 1);
        const bool instance = type == LUA_TTABLE || type == LUA_TUSERDATA;
        // The type was taken before the conversion, so a number key still shows as LUA_TNUMBER.
        // Properties come before the class table and hide a method of the same name.
        if (instance && !s_Properties.IsEmpty() && (keyType == LUA_TSTRING || keyType == LUA_TNUMBER))
        {
            const char* key = lua_tostring(L, 2);
            if (const LuaPropertyEntry* entry = s_Properties.FindValue(KCRC32String(key)))
            {
                T* object = CheckedObject(L, 1);
                if (entry->m_Proxy != 0)
                {
                    // A proxy puts off the access: it remembers the entry and the object, and the
                    // accessor runs when a field of the proxy is read or written. A new proxy is
                    // made on each read.
                    lua_newtable(L);
                    lua_pushlightuserdata(L, const_cast<LuaPropertyEntry*>(entry));
                    lua_setfield(L, -2, "__value");
                    // A null object is stored as a null address. ReadProxy returns it as null, and
                    // both proxy functions then skip the accessor.
                    lua_pushlightuserdata(L, object);
                    lua_setfield(L, -2, "__pointer");
                    lua_newtable(L);
                    SetFunction(L, lua_gettop(L), "__index", &PropertyProxyIndex);
                    SetFunction(L, lua_gettop(L), "__newindex", &PropertyProxyNewIndex);
                    lua_setmetatable(L, -2);
                    return 1;
                }
                if (entry->m_Getter != nullptr)
                {
                    if (object == nullptr)
                    {
                        lua_pushnil(L);
                        return 1;
                    }
                    entry->m_Getter(L, object);
                }
                // With no getter nothing was pushed, so the top of the stack is still the key.
                // That is how a placeholder reads as its own name.
                return 1;
            }
        }
        if (instance && lua_getmetatable(L, 1))
        {
            // The field name, interned once: the closure's upvalue.
            lua_pushvalue(L, lua_upvalueindex(1));
            // Reads "__oldindex" from the metatable, which gives the class table. The look-up of
            // the key in it is not raw, so it goes on through ClassIndex to static properties and
            // parents.
            lua_gettable(L, -2);
            if (lua_type(L, -1) == LUA_TTABLE)
            {
                lua_pushvalue(L, 2);
                lua_gettable(L, -2);
            }
            else
            {
                lua_pushnil(L);
            }
        }
        else
        {
            lua_pushnil(L);
        }
        if (lua_type(L, -1) == LUA_TNIL)
        {
            lua_pop(L, 1);
            if (type == LUA_TTABLE)
            {
                lua_pushvalue(L, 2);
                // Lua calls "__index" only after the table lacks the original key, but a number
                // has become text since. For obj[5] this finds the field that InstanceNewIndex
                // stored as "5".
                lua_rawget(L, 1);
            }
            else if (type == LUA_TUSERDATA && PushVariableTable(L))
            {
                PushVariableKey(L, 1);
                // Userdata have no fields of their own, so the variable table holds one table of
                // fields per instance. Because the class was asked first, a class member wins over
                // such a field.
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    lua_pushvalue(L, 2);
                    lua_rawget(L, -2);
                }
                else
                {
                    lua_pushnil(L);
                }
            }
            else
            {
                lua_pushnil(L);
            }
        }
        return 1;
    }

    static int InstanceNewIndex(lua_State* L)
    {
        KeyToText(L);
        int type = lua_type(L, 1);
        if (type != LUA_TTABLE && type != LUA_TUSERDATA)
        {
            return 0;
        }
        if (!s_Properties.IsEmpty() && lua_isstring(L, 2))
        {
            const char* key = lua_tostring(L, 2);
            if (const LuaPropertyEntry* entry = s_Properties.FindValue(KCRC32String(key)))
            {
                T* object = CheckedObject(L, 1);
                if (entry->m_Setter != nullptr && object != nullptr)
                {
                    // The stack still holds instance, key and value as Lua passed them, so the
                    // setter finds its value at position 3.
                    entry->m_Setter(L, object);
                }
                // Returns even when nothing was set, so the name of a property never becomes an
                // ordinary field that would hide it.
                return 0;
            }
        }
        // Lua raises an error when a value is stored under nil; such an assignment is ignored
        // here.
        if (lua_isnil(L, 2))
        {
            return 0;
        }
        if (type == LUA_TTABLE)
        {
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            // Raw, because an ordinary assignment would come back to this function.
            lua_rawset(L, 1);
            return 0;
        }
        if (!PushVariableTable(L))
        {
            return 0;
        }
        const int vars = lua_gettop(L);
        PushVariableKey(L, 1);
        lua_rawget(L, vars);
        // The table of fields is made on the first assignment. It is stored under the instance's
        // address and one copy stays on top for the write below.
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_newtable(L);
            PushVariableKey(L, 1);
            lua_pushvalue(L, -2);
            lua_rawset(L, vars);
        }
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        return 0;
    }

    static int ClassIndex(lua_State* L)
    {
        if (lua_isstring(L, 2))
        {
            // lua_isstring is true for numbers as well, and lua_tostring turns the key into text
            // in place. Only this class's own static properties are searched here.
            if (const LuaPropertyEntry* entry = FindStaticProperty(lua_tostring(L, 2)))
            {
                if (entry->m_Proxy != 0)
                {
                    lua_newtable(L);
                    // The static proxy remembers the accessor addresses and not the entry, and
                    // StaticProxy later looks for them in the map.
                    lua_pushlightuserdata(L, reinterpret_cast<void*>(entry->m_Getter));
                    lua_setfield(L, -2, "__getvalue");
                    lua_pushlightuserdata(L, reinterpret_cast<void*>(entry->m_Setter));
                    lua_setfield(L, -2, "__setvalue");
                    lua_newtable(L);
                    SetFunction(L, lua_gettop(L), "__index", &StaticPropertyProxyIndex);
                    SetFunction(L, lua_gettop(L), "__newindex", &StaticPropertyProxyNewIndex);
                    lua_setmetatable(L, -2);
                }
                else if (entry->m_Getter != nullptr)
                {
                    entry->m_Getter(L, nullptr);
                }
                else
                {
                    lua_pushnil(L);
                }
                return 1;
            }
        }
        if (lua_getmetatable(L, 1))
        {
            lua_getfield(L, -1, "__staticindex");
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, 2);
                // Not a raw read: the parent's own ClassIndex runs, so static properties and
                // methods are found at any depth.
                lua_gettable(L, -2);
                return 1;
            }
        }
        lua_pushnil(L);
        return 1;
    }

    static int ClassNewIndex(lua_State* L)
    {
        if (lua_isstring(L, 2))
        {
            if (const LuaPropertyEntry* entry = FindStaticProperty(lua_tostring(L, 2)))
            {
                if (entry->m_Setter != nullptr)
                {
                    entry->m_Setter(L, nullptr);
                }
                // An assignment to a static property without a setter ends here and does not
                // create a field in the class table.
                return 0;
            }
        }
        if (lua_istable(L, 1) && !lua_isnil(L, 2))
        {
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_rawset(L, 1);
        }
        return 0;
    }

    // A proxy keeps the property and the object; an object that is not a
    // constructed instance of this class is refused when the proxy was made.
    static int PropertyProxyIndex(lua_State* L)
    {
        const LuaPropertyEntry* entry = nullptr;
        void* object = nullptr;
        ReadProxy(L, &entry, &object);
        if (entry != nullptr && entry->m_Getter != nullptr && object != nullptr)
        {
            // The getter runs with the proxy at position 1 and the requested key at position 2.
            entry->m_Getter(L, object);
        }
        return 1;
    }
    static int PropertyProxyNewIndex(lua_State* L)
    {
        const LuaPropertyEntry* entry = nullptr;
        void* object = nullptr;
        ReadProxy(L, &entry, &object);
        if (entry != nullptr && entry->m_Setter != nullptr && object != nullptr)
        {
            // Proxy, key and value lie where an instance assignment has them, so the same setter
            // works and reads position 3.
            entry->m_Setter(L, object);
        }
        return 1;
    }
    static void ReadProxy(lua_State* L, const LuaPropertyEntry** entry, void** object)
    {
        if (!lua_istable(L, 1))
        {
            return;
        }
        lua_getfield(L, 1, "__value");
        lua_getfield(L, 1, "__pointer");
        // Two fields were pushed, so "__value" is at -2 and "__pointer" at -1. Anything but a
        // light userdata counts as null.
        void* value = lua_type(L, -2) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -2) : nullptr;
        *object = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
        lua_pop(L, 2);
        *entry = KnownProperty(value);
    }
    // Only entries of this class's own map are trusted.
    static const LuaPropertyEntry* KnownProperty(const void* value)
    {
        const LuaPropertyEntry* found = nullptr;
        // The address from the proxy is only compared with those of the map's entries, never
        // dereferenced, so a value that is not an entry of this class gives null.
        s_Properties.ForEach(
            [&](u32, const LuaPropertyEntry& entry)
            {
                if (&entry == value)
                {
                    found = &entry;
                }
            });
        return found;
    }
    static int StaticPropertyProxyIndex(lua_State* L) { return StaticProxy(L, "__getvalue", true); }
    static int StaticPropertyProxyNewIndex(lua_State* L) { return StaticProxy(L, "__setvalue", false); }
    static int StaticProxy(lua_State* L, const char* field, bool getter)
    {
        if (!lua_istable(L, 1))
        {
            return 1;
        }
        lua_getfield(L, 1, field);
        void* function = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
        lua_pop(L, 1);
        // Runs an accessor only if its address belongs to one of this class's static properties.
        s_StaticProperties.ForEach(
            [&](u32, const LuaPropertyEntry& entry)
            {
                LuaAccessor accessor = getter ? entry.m_Getter : entry.m_Setter;
                if (function != nullptr && reinterpret_cast<void*>(accessor) == function)
                {
                    accessor(L, nullptr);
                    // ForEach goes on after a match, and two properties may share an accessor;
                    // clearing the address prevents a second call.
                    function = nullptr;
                }
            });
        return 1;
    }

    template <ELuaOperator OP> static int OperatorFunction(lua_State* L) { return CallOperator(s_Operators[OP], L); }

    // Two instances are equal when they stand for the same native object.
    static int Equal(lua_State* L)
    {
        // A declared equality operator that accepts both operands takes precedence over the
        // comparison of addresses.
        const CKArray<LuaMethodEntry>& list = s_Operators[eLuaOpEq];
        for (u32 i = 0; i < list.GetCount(); ++i)
        {
            if (list[i].m_Check(L))
            {
                list[i].m_Call(L, nullptr);
                return 1;
            }
        }
        // Two tables pushed separately for one object are equal this way. Lua consults "__eq" only
        // for two values of the same type, so a table instance and a userdata instance compare as
        // different without coming here.
        lua_pushboolean(L, GetObjectFromArgument(L, 1) == GetObjectFromArgument(L, 2));
        return 1;
    }

public:
    // Public because LuaDeclarer's counting pass raises the figures directly.
    static inline SCounts s_Counts = {};

private:
    // Its address is the identity of the class: instance tails point to it, LuaClassIsA compares
    // with it and MetatableKey uses it as the registry key.
    static inline LuaClassInfo s_Info = {GetLuaName(), nullptr};
    static inline CKArray<LuaConstructorEntry> s_Constructors;
    static inline CKArray<LuaMethodEntry> s_Operators[eLuaOpCount];
    static inline LuaMethodMap s_Methods;
    // CreateClass hands the addresses of these elements to closures, so the list must not change
    // between a fill and the next Reset.
    static inline CKArray<LuaMethodEntry> s_MethodList;
    static inline LuaMethodMap s_StaticMethods;
    static inline LuaPropertyMap s_Properties;
    static inline LuaPropertyMap s_StaticProperties;
};

} // namespace KScript
