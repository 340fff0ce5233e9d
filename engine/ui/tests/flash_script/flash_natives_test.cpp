// The natives a movie's script calls: the Lua chunks they build and run in
// the player's script state, their results, the localised texts, the
// engine textures they put into movie bitmaps, and their refusals.
#include "jx_core/memory/jx_memory.h"
#include "jx_script/state/jx_script_state.h"
#include "tests/support/flash_test_support.h"
#include "ui/flash_render/jx_flash_render_handler.h"
#include "ui/flash_script/jx_flash_natives.h"

#include <cmath>

namespace Swf = JxHost::Swf;

namespace
{

// Gives each test a fresh Lua state and, through Call, one player of natives.swf bound to it.
// Tests change or read Lua's side with Lua() and the movie's side with Call(), both on the same
// state.
class FlashNatives : public flashtest::CFlashFixture
{
protected:
    void SetUp() override
    {
        flashtest::CFlashFixture::SetUp();
        m_State.reset(new KScript::CScriptState(KMemory::GetCurrentAllocator()));
        // echo hands its arguments back, which shows what reached Lua. touch counts its runs, so a
        // test can tell a chunk that was refused from one that ran and gave nothing useful.
        Lua("echo = function(...) return ... end "
            "first = function(a) return a end "
            "calls = 0 "
            "touch = function() calls = calls + 1 return calls end");
    }
    void TearDown() override
    {
        // The players were given a bare pointer to the script state, so they have to go before it
        // does.
        m_Players.clear();
        m_State.reset();
        flashtest::CFlashFixture::TearDown();
    }
    KScript::CScriptValue Lua(const std::string& text)
    {
        KScript::CScriptValue value;
        KScript::RunScriptString(text.c_str(), m_State.get(), value);
        return value;
    }
    // A native called as the movie of a player on this state would.
    Swf::Value Call(Swf::NativeFunctionPtr fn, std::vector<Swf::Value> args, bool withPlayer = true)
    {
        // The player is made at the first call and kept for the rest of the test. That happens
        // even when withPlayer is false, so m_Player can be used after any Call.
        if (m_Player == nullptr)
        {
            m_Player = &Player("natives.swf", m_State.get());
        }
        Swf::NativeCall call;
        call.m_Player = withPlayer ? m_Player->GetKitPlayer() : nullptr;
        call.m_Args = std::move(args);
        fn(call);
        return call.m_Result;
    }
    void LoadEnglish()
    {
        const char* run = std::getenv("JX_RUN_DIR");
        // A failed assertion here leaves LoadEnglish only. The calling test goes on, and its text
        // lookups then fail as well.
        ASSERT_NE(nullptr, run);
        m_Root.Copy(std::string(run) + "/common/localization/en.lng", "common/localization/en.lng");
        ASSERT_NE(0u, TextManager().LoadTextFile("common/localization/en.lng"));
    }

    std::unique_ptr<KScript::CScriptState> m_State;
    CKFlashPlayer* m_Player = nullptr;
};

TEST_F(FlashNatives, LuaFuncWritesItsCallInLuasOwnQuoting)
{
    struct SCase
    {
        const char* m_Name;
        std::vector<Swf::Value> m_Args;
        const char* m_Chunk; // null: refused
    };
    // The limits apply twice: one argument of 501 characters is refused, and so are two of 300,
    // each short enough alone but over 500 once joined into one call. In strings a line feed
    // becomes a backslash and a real line end, while a carriage return becomes \r.
    const SCase cases[] = {
        {"number, string, boolean", {"f", 1, "a", true}, "return f(1.000000,\"a\",true)"},
        {"no arguments", {"f"}, "return f()"},
        {"others are nil", {"f", Swf::Value(), Swf::Value::Null()}, "return f(nil,nil)"},
        {"quote and backslash", {"f", "a\"b\\c"}, "return f(\"a\\\"b\\\\c\")"},
        {"line ends", {"f", "a\nb\rc"}, "return f(\"a\\\nb\\rc\")"},
        {"a method of an instance",
         {"game.CMenuState.GetInstance():SetWorld", 2},
         "return game.CMenuState.GetInstance():SetWorld(2.000000)"},
        {"name not a string", {3, 1}, nullptr},
        {"argument over 500", {"f", std::string(501, 'a')}, nullptr},
        {"call over 500", {"f", std::string(300, 'a'), std::string(300, 'b')}, nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string chunk;
        EXPECT_EQ(c.m_Chunk != nullptr, CKFlashNatives::BuildCall(c.m_Args, &chunk));
        if (c.m_Chunk != nullptr)
        {
            EXPECT_EQ(c.m_Chunk, chunk);
        }
    }
    // A refused call gives 0, unlike a chunk that ran and failed, which leaves the result
    // undefined.
    EXPECT_TRUE(Call(&CKFlashNatives::LuaFunc, {}) == Swf::Value(0));
}

TEST_F(FlashNatives, StringArgumentsReachLuaAsTheyStand)
{
    // Texts that would change the chunk if pasted in bare: the second one would close the string
    // and the call and start a statement of its own. echo must return each of them unchanged.
    for (const char* text : {"a\"b\\c", "\") os.exit(1) --", "\\\"", "two\nlines", "tab\there"})
    {
        SCOPED_TRACE(text);
        const Swf::Value result = Call(&CKFlashNatives::LuaFunc, {"echo", text});
        ASSERT_TRUE(result.IsString());
        EXPECT_EQ(text, result.ToString());
    }
    EXPECT_TRUE(Call(&CKFlashNatives::LuaFunc, {"echo", 2.5}) == Swf::Value(2.5));
    EXPECT_TRUE(Call(&CKFlashNatives::LuaFunc, {"echo", false}) == Swf::Value(false));
    // A nil result leaves the result undefined; a chunk that fails too.
    EXPECT_TRUE(Call(&CKFlashNatives::LuaFunc, {"echo"}).IsUndefined());
    EXPECT_TRUE(Call(&CKFlashNatives::LuaFunc, {"no_such_function", 1}).IsUndefined());
}

TEST_F(FlashNatives, LuaSetAssignsTheValueAsAnExpression)
{
    Lua("y = 7 x = 0");
    // The text "y" is written into the assignment as Lua code, so x becomes the value of the
    // variable y, 7, and not the letter.
    Call(&CKFlashNatives::LuaSet, {"x", "y"});
    EXPECT_EQ(7.0, Lua("return x").GetNumber());
    Call(&CKFlashNatives::LuaSet, {"x", 1.5});
    EXPECT_EQ(1.5, Lua("return x").GetNumber());
    Call(&CKFlashNatives::LuaSet, {"x", true});
    EXPECT_TRUE(Lua("return x").GetBoolean());
    // Another kind of value runs nothing.
    Call(&CKFlashNatives::LuaSet, {"x", Swf::Value::Null()});
    // x is still true from the assignment before, which shows that null did not run as an
    // assignment of nil.
    EXPECT_TRUE(Lua("return x").GetBoolean());
    struct SCase
    {
        const char* m_Name;
        std::vector<Swf::Value> m_Args;
    };
    // Each of these is refused with 0 before anything is assigned: too few arguments, a name that
    // is no string, and a name or a value one character over 500. The check after the loop finds x
    // still true.
    for (const SCase& c :
         {SCase{"one argument", {"x"}}, SCase{"name not a string", {1, 2}},
          SCase{"name over 500", {std::string(501, 'x'), 1}}, SCase{"value over 500", {"x", std::string(501, '1')}}})
    {
        SCOPED_TRACE(c.m_Name);
        EXPECT_TRUE(Call(&CKFlashNatives::LuaSet, c.m_Args) == Swf::Value(0));
    }
    EXPECT_TRUE(Lua("return x").GetBoolean());
}

TEST_F(FlashNatives, LuaGetGivesLuasValueOrZero)
{
    struct SCase
    {
        const char* m_Expression;
        Swf::Value m_Result;
    };
    // A text that reads as a number is expected back as that number, while other texts stay texts.
    // A table, nil and an error all give 0, where LuaFunc leaves the result undefined for nil and
    // for errors.
    const SCase cases[] = {
        {"1 + 2", Swf::Value(3)},      {"'12'", Swf::Value(12)}, {"'twelve'", Swf::Value("twelve")},
        {"1 < 2", Swf::Value(true)},   {"{}", Swf::Value(0)},    {"nil", Swf::Value(0)},
        {"error('x')", Swf::Value(0)},
    };
    for (const SCase& c : cases)
    {
        EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {c.m_Expression}) == c.m_Result) << c.m_Expression;
    }
    // 1024 characters run; 1025 do not.
    const std::string at = "touch()" + std::string(1024 - 7, ' ');
    EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {at}) == Swf::Value(1));
    EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {at + " "}) == Swf::Value(0));
    // The counter stands at 1, so the expression with one more space was refused before it ran,
    // not merely answered with 0.
    EXPECT_EQ(1.0, Lua("return calls").GetNumber());
    EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {42}) == Swf::Value(0));
    EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {}) == Swf::Value(0));
}

TEST_F(FlashNatives, WithoutPlayerOrStateTheyGiveZero)
{
    EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {"touch()"}, false) == Swf::Value(0));
    EXPECT_TRUE(Call(&CKFlashNatives::LuaFunc, {"touch"}, false) == Swf::Value(0));
    EXPECT_TRUE(Call(&CKFlashNatives::LuaSet, {"x", 1}, false) == Swf::Value(0));
    // Now the player is there but has no script state. m_Player is already set, because the calls
    // above created it although they passed no player on.
    m_Player->SetScriptState(nullptr);
    EXPECT_TRUE(Call(&CKFlashNatives::LuaGet, {"touch()"}) == Swf::Value(0));
    EXPECT_EQ(0.0, Lua("return calls").GetNumber());
    // The one native here that needs neither player nor state.
    EXPECT_TRUE(Call(&CKFlashNatives::IsOnRuntime, {}, false) == Swf::Value(true));
}

TEST_F(FlashNatives, GetJxtIdTakesANumberOrAHexadecimalText)
{
    LoadEnglish();
    EXPECT_TRUE(Call(&CKFlashNatives::GetJxtId, {"0x1037001"}) == Swf::Value("Play"));
    EXPECT_TRUE(Call(&CKFlashNatives::GetJxtId, {f64(0x1037001)}) == Swf::Value("Play"));
    // The fraction is dropped, not rounded: with 0.75 added the number still finds the same text.
    EXPECT_TRUE(Call(&CKFlashNatives::GetJxtId, {f64(0x1037001) + 0.75}) == Swf::Value("Play"));
    // Digits without the 0x prefix are not taken as an id. NaN and 1e300 fit no integer id, and
    // the last is a usable number that still gives no text.
    for (const Swf::Value& nothing :
         {Swf::Value("1037001"), Swf::Value(std::nan("")), Swf::Value(1e300), Swf::Value(f64(0x1037999))})
    {
        EXPECT_TRUE(Call(&CKFlashNatives::GetJxtId, {nothing}).IsUndefined()) << nothing.ToString();
    }
    EXPECT_TRUE(Call(&CKFlashNatives::GetJxtId, {}).IsUndefined());
}

TEST_F(FlashNatives, AMovieReachesThemOnItsGlobalAndItsRootClip)
{
    // The texts have to be loaded before the movie's first frame runs, since its script looks one
    // up and keeps the result in r_text.
    LoadEnglish();
    CKFlashPlayer& player = Player("natives.swf", m_State.get());
    ASSERT_NE(nullptr, player.GetRoot());
    for (u32 i = 0; i < CKFlashNatives::COUNT; ++i)
    {
        Swf::Value global, variable;
        const char* name = CKFlashNatives::GetTable()[i].m_Name;
        EXPECT_TRUE(player.GetKitPlayer()->Global()->GetMember(name, global) && global.ToObject()->IsFunction())
            << name;
        EXPECT_TRUE(player.GetRoot()->RootClip()->GetMember(name, variable)) << name;
    }
    // Runs the first frame's script, which calls the natives and leaves their results in the r_
    // variables read below.
    player.Update(0);
    Swf::Clip* root = player.GetRoot()->RootClip();
    const auto var = [&](const char* name)
    {
        Swf::Value v;
        root->GetMember(name, v);
        return v;
    };
    EXPECT_TRUE(var("r_runtime") == Swf::Value(true));
    EXPECT_TRUE(var("r_sum") == Swf::Value(3));
    EXPECT_TRUE(var("r_echo") == Swf::Value("a\"b\\c"));
    EXPECT_TRUE(var("r_text") == Swf::Value("Play"));
    // The movie set this variable through its player. Reading it with Lua() works because both use
    // the state passed to Player above.
    EXPECT_EQ(1.0, Lua("return set_by_movie").GetNumber());
}

TEST_F(FlashNatives, TextureHandlesBelowTheFolderBecomeTextureNames)
{
    struct SCase
    {
        const char* m_Handle;
        const char* m_Folder;
        const char* m_Name;
    };
    // The folder is matched without regard to case or slash direction, and everything up to its
    // end becomes "./", so a drive and leading folders vanish too. Extensions are then removed,
    // both of them for a.bmp.png. A handle without the folder keeps its extension, as logo.png
    // does.
    const SCase cases[] = {
        {"/menus/flash/textures/logo.png", "/menus/flash/", "./textures/logo"},
        {"C:\\data\\MENUS\\FLASH\\Textures\\Back.TGA", "/menus/flash/", "./Textures/Back"},
        {"/menus/flash/a.bmp.png", "/menus/flash/", "./a"},
        {"logo.png", "/menus/flash/", "logo.png"},
        {"logo", "", "logo"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.m_Name, CKFlashNatives::TextureName(c.m_Handle, c.m_Folder)) << c.m_Handle;
    }
}

TEST_F(FlashNatives, LoadTexPutsTheNamedTextureIntoTheClipsBitmap)
{
    Kavu::TTextureHandle logo;
    // Created before the movie reaches frame 2, so that the name the movie asks for already has a
    // texture behind it.
    m_Textures->CreateEmptyTexture("logo", false, 8, 8, Kavu::CTexture::eFormatARGB32, &logo);
    CKFlashPlayer& player = Player("clip3d.swf", m_State.get());
    ASSERT_NE(nullptr, player.GetRoot());
    render_handler_kavu* handler = CKFlashPlayer::GetRenderHandler();
    player.Update(0);
    const u32 counted = handler->GetBitmapCount();
    player.Update(34); // frame 2 calls load_tex_from_flash
    Swf::Value picture;
    ASSERT_TRUE(player.GetRoot()->RootClip()->GetMember("picture", picture));
    // Null for a missing clip, for a clip without a bitmap fill and for another kind of bitmap, so
    // the single assertion after it covers all three.
    auto* bitmap = dynamic_cast<bitmap_info_kavu*>(
        picture.ToObject() != nullptr ? static_cast<Swf::Clip*>(picture.ToObject())->FirstShapeBitmap() : nullptr);
    ASSERT_NE(nullptr, bitmap);
    EXPECT_EQ(logo.GetDescriptor(), bitmap->GetTexture().GetDescriptor());
    // Made for the call (the kit makes a fill's bitmap when it is first
    // asked for), then no longer counted by the handler.
    EXPECT_FALSE(bitmap->IsRegistered());
    EXPECT_EQ(counted, handler->GetBitmapCount());
    // A clip without a bitmap fill, or no clip: nothing happens.
    Swf::NativeCall call;
    call.m_Player = player.GetKitPlayer();
    Swf::Value model;
    player.GetRoot()->RootClip()->GetMember("model", model);
    call.m_Args = {model};
    CKFlashNatives::LoadTexture(call);
    call.m_Args = {Swf::Value(12)};
    CKFlashNatives::LoadTexture(call);
    EXPECT_EQ(counted, handler->GetBitmapCount());
    EXPECT_EQ(logo.GetDescriptor(), bitmap->GetTexture().GetDescriptor());
}

} // namespace
