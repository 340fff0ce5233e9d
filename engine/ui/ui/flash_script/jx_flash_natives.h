// The native functions every movie of a CKFlashPlayer gets, on its _global
// object and as variables of its root clip: Lua reads, writes and calls in
// the player's script state, localised texts, Flash 3-D objects and engine
// textures in movie bitmaps. They never fail loudly: missing state, wrong
// argument kinds and over-long texts give the number 0 or leave the result
// undefined.
#pragma once

#include "host/swf/swf_value.h"
#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{
class Root;
}
} // namespace JxHost

struct SKFlashNative
{
    const char* m_Name;
    JxHost::Swf::NativeFunctionPtr m_Function;
};

class CKFlashNatives
{
public:
    static constexpr u32 COUNT = 10;
    // Longest expression lua_get runs; longest name, value or argument of
    // lua_set and lua_func, and longest call lua_func builds.
    static constexpr u32 MAX_EXPRESSION = 1024;
    static constexpr u32 MAX_TEXT = 500;

    // In registration order.
    static const SKFlashNative* GetTable() { return s_Table; }
    static void Register(JxHost::Swf::Root& root);

    static void LuaGet(JxHost::Swf::NativeCall& call);
    static void LuaSet(JxHost::Swf::NativeCall& call);
    static void LuaFunc(JxHost::Swf::NativeCall& call);
    static void GetJxtId(JxHost::Swf::NativeCall& call);
    static void Load3D(JxHost::Swf::NativeCall& call);
    static void Unload3D(JxHost::Swf::NativeCall& call);
    static void Update3D(JxHost::Swf::NativeCall& call);
    static void LoadTexture(JxHost::Swf::NativeCall& call);
    static void UnloadTexture(JxHost::Swf::NativeCall& call);
    static void IsOnRuntime(JxHost::Swf::NativeCall& call);

    // The chunk lua_func runs for its arguments (function name first); false
    // when the name is no string or a text is too long.
    static bool BuildCall(const std::vector<JxHost::Swf::Value>& args, std::string* out);
    // A Lua string literal of text, escaped as Lua's %q writes it.
    static std::string QuoteLua(const std::string& text);
    // A number as "%f" writes it.
    static std::string FormatNumber(f64 value);
    // The engine texture name a movie's "m_TextureHandle" stands for: below
    // the folder, "./" + the rest with '/' and without image extensions.
    static std::string TextureName(const std::string& handle, const char* folder);

private:
    static const SKFlashNative s_Table[COUNT];
};
