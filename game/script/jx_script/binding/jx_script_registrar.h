// Class registrars: one node per class exposed to Lua. The program hands the
// nodes over in one table of a fixed order (SetClassRegistrars); the sort puts
// Lua parents (and enclosing namespaces) before the classes that need them
// and builds every class's process-wide tables once; each new script state
// then creates the classes in list order.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"

struct lua_State;

namespace KScript
{

struct LuaPropertyEntry
{
    const char* m_Name;
    void (*m_Getter)(lua_State* L, void* object);
    void (*m_Setter)(lua_State* L, void* object);
    u32 m_Proxy;
};
typedef CKHashMap<u32, LuaPropertyEntry> LuaPropertyMap;

// Native identity of a bound class, shared by all states: full userdata
// instances carry it, and its parent (the class named by the Lua parent name)
// tells which bindings may use such an instance.
struct LuaClassInfo
{
    const char* m_LuaName;
    const LuaClassInfo* m_Parent;
};
// True when info is target or one of its Lua ancestors is.
bool LuaClassIsA(const LuaClassInfo* info, const LuaClassInfo* target);

typedef void (*LuaRegisterCallback)(lua_State* L, const char* nameSpace, int fill);
typedef void (*LuaResetCallback)(int unused);
typedef void (*LuaInheritFunction)(LuaPropertyMap& target);

struct LuaClassRegistrar
{
    const char* m_LuaName;
    const char* m_ParentName;
    LuaRegisterCallback m_Register;
    LuaResetCallback m_Reset;
    LuaClassRegistrar* m_Next;
    LuaClassInfo* m_Info;
};

// The sentinel of the list; the first class is its m_Next.
LuaClassRegistrar* GetClassRegistrarList();
// Replaces the list with the given nodes in table order.
void SetClassRegistrars(LuaClassRegistrar* const* table, u32 count);
// Parents first (with a guard against cycles of parent names), then the fill
// pass: every class builds its process-wide tables.
void SortClassRegistrars();
// Every class frees its tables; the function map is emptied and freed.
void ReleaseClassRegistrars();
// Calls every register callback with (L, "", 0).
void CreateRegisteredClasses(lua_State* L);

// CRC-32 of a class's Lua name -> the class's property inheritance.
CKHashMap<u32, LuaInheritFunction>& GetLuaClassFunctionMap();

// Copies a qualified name with every ':' made '_' into a buffer of size bytes;
// an empty result when it does not fit.
void LuaConvertClassName(const char* name, char* out, u32 size);

} // namespace KScript
