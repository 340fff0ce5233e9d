/*
 * Gives movie scripts a set of native functions: running Lua, looking up texts, creating and
 * updating 3-D objects, and putting textures into bitmap fills. Register publishes the table, and
 * from then on a call arrives with its player, whose user pointer leads to the engine's player and
 * so to the Lua state and the 3-D objects. For Lua, movie values are written out as source text,
 * run, and the result is turned back into a movie value. A call with missing or unsuitable
 * arguments raises no error; its result is zero or stays as it was.
 */
#include "ui/flash_script/jx_flash_natives.h"

#include "host/swf/swf_clip.h"
#include "host/swf/swf_player.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_script/state/jx_script_state.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/flash_render/jx_flash_render_handler.h"
#include "ui/flash_script/jx_flash_3d.h"
#include "ui/text/jx_text_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace Swf = JxHost::Swf;

namespace
{

CKFlashPlayer* PlayerOf(const Swf::NativeCall& call)
{
    // The cast from the user pointer is unchecked, so whoever creates the movie player must store
    // a CKFlashPlayer there.
    return call.m_Player != nullptr ? static_cast<CKFlashPlayer*>(call.m_Player->UserPointer()) : nullptr;
}

KScript::CScriptState* StateOf(const Swf::NativeCall& call)
{
    CKFlashPlayer* player = PlayerOf(call);
    return player != nullptr ? player->GetScriptState() : nullptr;
}

// A Lua result as the movie gets it; nil gives undefined.
Swf::Value ToValue(const KScript::CScriptValue& value)
{
    switch (value.GetType())
    {
    case KScript::CScriptValue::eBoolean:
        return Swf::Value(value.GetBoolean());
    case KScript::CScriptValue::eNumber:
        return Swf::Value(value.GetNumber());
    case KScript::CScriptValue::eString:
        return Swf::Value(value.GetString());
    // Tables, functions and other Lua types have no counterpart here and become undefined too.
    default:
        return Swf::Value();
    }
}

Swf::Clip* ClipOf(const Swf::Value& value)
{
    // Null passes through the cast, so a value that is no object, or a character that is no clip,
    // ends as null.
    auto* character = dynamic_cast<Swf::Character*>(value.ToObject());
    return character != nullptr ? character->AsClip() : nullptr;
}

std::string Lower(std::string text)
{
    for (char& c : text)
    {
        // The cast to u8 matters: tolower is undefined for negative values, which bytes above 127
        // become where char is signed.
        c = char(std::tolower(u8(c)));
    }
    return text;
}

} // namespace

// COUNT must match the entries: a spare slot would be null, and Register would publish it all the
// same.
const SKFlashNative CKFlashNatives::s_Table[COUNT] = {
    {"lua_get", &CKFlashNatives::LuaGet},
    {"lua_set", &CKFlashNatives::LuaSet},
    {"lua_func", &CKFlashNatives::LuaFunc},
    {"get_jxtid", &CKFlashNatives::GetJxtId},
    {"load_3D_from_flash", &CKFlashNatives::Load3D},
    {"unload_3D_from_flash", &CKFlashNatives::Unload3D},
    {"update_3D_from_flash", &CKFlashNatives::Update3D},
    {"load_tex_from_flash", &CKFlashNatives::LoadTexture},
    {"unload_tex_from_flash", &CKFlashNatives::UnloadTexture},
    {"is_on_runtime", &CKFlashNatives::IsOnRuntime},
};

void CKFlashNatives::Register(Swf::Root& root)
{
    Swf::Player* player = root.GetPlayer();
    for (const SKFlashNative& native : s_Table)
    {
        // One function object serves both the global object and the root clip. Without a root clip
        // at this time, only the global object gets it.
        const Swf::Value fn(new Swf::NativeFunction(native.m_Function));
        if (player != nullptr)
        {
            player->Global()->SetMember(native.m_Name, fn);
        }
        if (root.RootClip() != nullptr)
        {
            root.RootClip()->SetMember(native.m_Name, fn);
        }
    }
}

// Makes a Lua string literal that reads back as the same bytes. A newline stays raw behind a
// backslash, which Lua accepts, while a raw carriage return would be read as a newline and so is
// spelled out. The zero byte takes three digits so that a digit after it is not drawn into the
// escape: zero then "7" gives \0007, not \07.
std::string CKFlashNatives::QuoteLua(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        switch (c)
        {
        case '"':
        case '\\':
        case '\n':
            out += '\\';
            out += c;
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\000";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string CKFlashNatives::FormatNumber(f64 value)
{
    // The longest finite value has 309 digits, a point, six decimals and a sign, 317 characters,
    // so it fits. Decimals past the sixth are lost: 0.0000001 becomes "0.000000".
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

void CKFlashNatives::LuaGet(Swf::NativeCall& call)
{
    // Set first, so that a refused call and a nil result both give the movie 0, unlike LuaFunc,
    // where nil gives undefined.
    call.m_Result = Swf::Value(0);
    KScript::CScriptState* state = StateOf(call);
    if (state == nullptr || call.m_Args.empty() || !call.m_Args[0].IsString() ||
        call.m_Args[0].StringSize() > MAX_EXPRESSION)
    {
        return;
    }
    KScript::CScriptValue value;
    // The prefix turns an expression into a chunk with a result: "hero.hp" runs as "return
    // hero.hp".
    KScript::RunScriptString(("return " + call.m_Args[0].ToString()).c_str(), state, value);
    if (!value.IsNil())
    {
        call.m_Result = ToValue(value);
    }
}

// Runs an assignment: "hero.hp" with the number 5 becomes "hero.hp = 5.000000". A string value is
// pasted without quotes, so "other.hp" copies that variable, and literal text must bring its own
// quotes.
void CKFlashNatives::LuaSet(Swf::NativeCall& call)
{
    KScript::CScriptState* state = StateOf(call);
    if (state == nullptr || call.m_Args.size() < 2 || !call.m_Args[0].IsString() ||
        call.m_Args[0].StringSize() > MAX_TEXT || call.m_Args[1].StringSize() > MAX_TEXT)
    {
        call.m_Result = Swf::Value(0);
        return;
    }
    const Swf::Value& value = call.m_Args[1];
    std::string text;
    switch (value.GetType())
    {
    case Swf::Value::eString:
        text = value.ToString(); // a Lua expression, on purpose
        break;
    case Swf::Value::eNumber:
        text = FormatNumber(value.ToNumber());
        break;
    case Swf::Value::eBoolean:
        text = value.ToBoolean() ? "true" : "false";
        break;
    default:
        // Null, undefined and objects run nothing and leave the variable alone; the string "nil"
        // clears it.
        return;
    }
    KScript::CScriptValue ignored;
    KScript::RunScriptString((call.m_Args[0].ToString() + " = " + text).c_str(), state, ignored);
}

// Writes the call as Lua source: "add", 2, "x", true gives return add(2.000000,"x",true). Unlike
// LuaSet it quotes strings, so they arrive as text. On false, out is untouched.
bool CKFlashNatives::BuildCall(const std::vector<Swf::Value>& args, std::string* out)
{
    if (args.empty() || !args[0].IsString() || args[0].StringSize() > MAX_TEXT)
    {
        return false;
    }
    std::string text = "return " + args[0].ToString() + "(";
    for (size_t i = 1; i < args.size(); ++i)
    {
        const Swf::Value& a = args[i];
        if (a.StringSize() > MAX_TEXT)
        {
            return false;
        }
        text += i > 1 ? "," : "";
        switch (a.GetType())
        {
        case Swf::Value::eString:
            text += QuoteLua(a.ToString());
            break;
        case Swf::Value::eNumber:
            text += FormatNumber(a.ToNumber());
            break;
        case Swf::Value::eBoolean:
            text += a.ToBoolean() ? "true" : "false";
            break;
        default:
            // An unsupported argument still fills its place, so the ones after it keep their
            // positions.
            text += "nil";
        }
        // Checked in the loop as well as at the end, so a long argument list stops early; the last
        // check counts the closing bracket.
        if (text.size() > MAX_TEXT)
        {
            return false;
        }
    }
    text += ")";
    if (text.size() > MAX_TEXT)
    {
        return false;
    }
    *out = std::move(text);
    return true;
}

void CKFlashNatives::LuaFunc(Swf::NativeCall& call)
{
    KScript::CScriptState* state = StateOf(call);
    std::string text;
    if (state == nullptr || !BuildCall(call.m_Args, &text))
    {
        call.m_Result = Swf::Value(0);
        return;
    }
    KScript::CScriptValue value;
    KScript::RunScriptString(text.c_str(), state, value);
    call.m_Result = ToValue(value);
}

void CKFlashNatives::GetJxtId(Swf::NativeCall& call)
{
    CKTextManager* texts = CKTextManager::GetInstance();
    if (texts == nullptr || call.m_Args.empty())
    {
        return;
    }
    const Swf::Value& a = call.m_Args[0];
    u32 id = 0;
    if (a.IsNumber())
    {
        const f64 n = a.ToNumber();
        // The range test comes before the cast because converting a double that does not fit is
        // undefined. Fractions are dropped and negatives wrap: -1 becomes 4294967295.
        id = std::isfinite(n) && std::fabs(n) < 4294967296.0 ? u32(s64(n)) : 0;
    }
    else
    {
        unsigned value = 0;
        // The prefix is required: "0x1F" gives 31, while "1F" gives 0.
        id = std::sscanf(a.ToString().c_str(), "0x%x", &value) == 1 ? u32(value) : 0;
    }
    CKStrUTF8 text;
    // An empty text counts as missing and leaves the result unset.
    if (texts->GetText(text, id, 0) && text.GetByteCount() != 0)
    {
        call.m_Result = Swf::Value(std::string(text.GetText(), text.GetByteCount()));
    }
}

void CKFlashNatives::Load3D(Swf::NativeCall& call)
{
    CKFlashPlayer* player = PlayerOf(call);
    Swf::Clip* clip = call.m_Args.empty() ? nullptr : ClipOf(call.m_Args[0]);
    if (player == nullptr || clip == nullptr)
    {
        return;
    }
    if (CKFlash3DObject* object = player->Create3DObject(clip))
    {
        // The script needs this id later, as the second argument of update_3D_from_flash.
        call.m_Result = Swf::Value(f64(object->GetId()));
    }
}

void CKFlashNatives::Unload3D(Swf::NativeCall& call)
{
    (void)call;
}

void CKFlashNatives::Update3D(Swf::NativeCall& call)
{
    CKFlashPlayer* player = PlayerOf(call);
    if (player == nullptr || call.m_Args.size() < 2)
    {
        return;
    }
    if (CKFlash3DObject* object = player->Find3DObject(call.m_Args[1].ToNumber()))
    {
        object->Update();
    }
}

// Turns a file path into a texture name relative to the folder, ignoring case:
// "C:\Game\UI\Icons\Sword.PNG" with folder "game/ui/" gives "./Icons/Sword". A path outside the
// folder comes back unchanged, backslashes and extension included.
std::string CKFlashNatives::TextureName(const std::string& handle, const char* folder)
{
    std::string text = handle;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string wanted = Lower(folder != nullptr ? folder : "");
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    // An empty folder would match at position 0 of any path, so it counts as not found. Lowering
    // keeps the length, so the position also holds in the original text.
    const size_t at = wanted.empty() ? std::string::npos : Lower(text).find(wanted);
    if (at == std::string::npos)
    {
        return handle;
    }
    std::string name = "./" + text.substr(at + wanted.size());
    for (const char* extension : {".png", ".bmp", ".tga"})
    {
        // Removes the extension wherever it occurs, not just at the end. The search runs on a
        // fresh lowered copy because each erase shifts the text; 4 is the length of all three
        // extensions.
        for (size_t found = Lower(name).find(extension); found != std::string::npos;
             found = Lower(name).find(extension))
        {
            name.erase(found, 4);
        }
    }
    return name;
}

void CKFlashNatives::LoadTexture(Swf::NativeCall& call)
{
    CKFlashPlayer* player = PlayerOf(call);
    Swf::Clip* clip = call.m_Args.empty() ? nullptr : ClipOf(call.m_Args[0]);
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (player == nullptr || clip == nullptr || textures == nullptr)
    {
        return;
    }
    // Only a bitmap fill the handler made takes a texture.
    auto* bitmap = dynamic_cast<bitmap_info_kavu*>(clip->FirstShapeBitmap());
    Swf::Value handle;
    // The clip must already have m_TextureHandle when the movie makes this call; without it the
    // fill keeps what it has.
    if (bitmap == nullptr || !clip->GetMember("m_TextureHandle", handle))
    {
        return;
    }
    const std::string name = TextureName(handle.ToString(), player->GetInitFolder());
    Kavu::TTextureHandle texture;
    textures->GetTextureHandle(name.c_str(), &texture);
    bitmap->SetTexture(texture);
    if (render_handler_kavu* handler = CKFlashPlayer::GetRenderHandler())
    {
        handler->ReleaseBitmap(bitmap);
    }
}

void CKFlashNatives::UnloadTexture(Swf::NativeCall& call)
{
    (void)call;
}

void CKFlashNatives::IsOnRuntime(Swf::NativeCall& call)
{
    call.m_Result = Swf::Value(true);
}
