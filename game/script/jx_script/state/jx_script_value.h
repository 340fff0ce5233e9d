// Conversions between native values and the Lua stack: one push, one get and
// one check per native type. The call thunks of the class binding derive
// their argument checks and conversions from these.
//
// Numbers reach integers through a checked conversion: NaN gives 0 and values
// outside the 64-bit range saturate before the narrowing the type asks for
// (signed 32-bit saturates, unsigned types keep their low bits, so -1 still
// reads as 0xFFFFFFFF).
#pragma once

#include "jx_core/base/jx_types.h"

#include <lua.hpp>

#include <string>
#include <type_traits>

namespace KScript
{

// Truncates toward zero; NaN gives 0, out-of-range values saturate.
s64 LuaNumberToS64(f64 value);
s32 LuaNumberToS32(f64 value);

template <class T, class Enable = void> struct LuaValue;

template <> struct LuaValue<bool>
{
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
};

template <> struct LuaValue<s32>
{
    static void Push(lua_State* L, s32 v) { lua_pushnumber(L, lua_Number(v)); }
    static s32 Get(lua_State* L, int i) { return LuaNumberToS32(lua_tonumber(L, i)); }
    static bool Check(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
};

template <> struct LuaValue<u32>
{
    static void Push(lua_State* L, u32 v) { lua_pushnumber(L, lua_Number(v)); }
    static u32 Get(lua_State* L, int i) { return u32(u64(LuaNumberToS64(lua_tonumber(L, i)))); }
    static bool Check(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
};

template <> struct LuaValue<u8>
{
    static void Push(lua_State* L, u8 v) { lua_pushnumber(L, lua_Number(v)); }
    static u8 Get(lua_State* L, int i) { return u8(u64(LuaNumberToS64(lua_tonumber(L, i)))); }
    static bool Check(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
};

template <> struct LuaValue<u64>
{
    static void Push(lua_State* L, u64 v) { lua_pushnumber(L, lua_Number(v)); }
    static u64 Get(lua_State* L, int i) { return u64(LuaNumberToS64(lua_tonumber(L, i))); }
    static bool Check(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
};

template <> struct LuaValue<f32>
{
    static void Push(lua_State* L, f32 v) { lua_pushnumber(L, lua_Number(v)); }
    static f32 Get(lua_State* L, int i) { return f32(lua_tonumber(L, i)); }
    static bool Check(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
};

template <> struct LuaValue<f64>
{
    static void Push(lua_State* L, f64 v) { lua_pushnumber(L, v); }
    static f64 Get(lua_State* L, int i) { return lua_tonumber(L, i); }
    static bool Check(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
};

// The text stays owned by Lua: valid while the value is on the stack.
template <> struct LuaValue<const char*>
{
    static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
    static const char* Get(lua_State* L, int i) { return lua_tolstring(L, i, nullptr); }
    static bool Check(lua_State* L, int i) { return lua_isstring(L, i) != 0; }
};

// Texts handed back by value (copied into Lua when pushed).
template <> struct LuaValue<std::string>
{
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static std::string Get(lua_State* L, int i)
    {
        size_t size = 0;
        const char* text = lua_tolstring(L, i, &size);
        return text != nullptr ? std::string(text, size) : std::string();
    }
    static bool Check(lua_State* L, int i) { return lua_isstring(L, i) != 0; }
};

} // namespace KScript
