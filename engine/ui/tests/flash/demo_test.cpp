// The demo menu end to end, on the headless device and the build's run
// folder: the game's fonts and texts, the movie, its Lua side, item list and
// texture dictionary, the 3-D model. Key presses page the menu and the Lua
// side records what was confirmed; the French database changes the texts;
// the frame's pixels show the localised title; the model clip loads the
// model as an actor of the scene, draws it where the clip stands, and the
// player's teardown frees it.
#include "host/swf/swf_text.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu/world/kavu_scene.h"
#include "tests/support/flash_test_support.h"
#include "tests/support/render_device_test_support.h"
#include "ui/flash_render/jx_flash_render_handler.h"
#include "ui/flash_script/jx_flash_3d_kavu.h"
#include "ui/font/jx_text_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Swf = JxHost::Swf;

namespace
{
using rdtest::SImage;

constexpr u32 DemoW = 640, DemoH = 360;
constexpr u8 KEY_LEFT = 5, KEY_RIGHT = 6, KEY_UP = 7, KEY_DOWN = 8, KEY_CONFIRM = 13, KEY_BACK = 14;

// The engine keys the test holds down this frame, by Flash key.
s32 sKeyState[256] = {};
s32 PollKey(s32, s32 engineKey)
{
    return sKeyState[engineKey & 255];
}

class FlashDemo : public uitest::CHiddenDisplayTest<DemoW, DemoH>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_Ready);
        const char* run = std::getenv("JX_RUN_DIR");
        ASSERT_NE(nullptr, run);
        m_Previous = KGetDataRoot();
        KSetDataRoot((std::string("Z:") + run + "/").c_str());
        std::fill(std::begin(sKeyState), std::end(sKeyState), 0);
        // What the game installs with its display: 3-D clips over its scene.
        m_Installed3D = CKFlash3DKavuScene::InstallIfNone();
    }
    void TearDown() override
    {
        m_Player.reset();
        if (m_Installed3D)
        {
            CKFlash3DKavuScene::Uninstall();
        }
        if (m_Textures != nullptr)
        {
            Kavu::CTextureDictionaryManager::GetInstance()->Release(m_Textures);
        }
        m_Texts.reset();
        m_State.reset();
        s_Display->SyncGPU();
        KSetDataRoot(m_Previous.c_str());
    }
    // What the menu state sets up, then the movie's first two frames.
    void Start(const char* language)
    {
        m_Texts.reset(); // one text manager at a time: it is the singleton
        m_Texts.reset(new CKTextManager());
        char path[64];
        std::snprintf(path, sizeof path, "common/localization/%s.lng", language);
        ASSERT_NE(0u, m_Texts->LoadTextFile(path));
        CKTextFontStyle charset;
        m_Buttons = m_Texts->LoadFont("buttons", 30, &charset);
        ASSERT_NE(0u, m_Buttons);
        ASSERT_TRUE(m_Texts->LoadFontFile("Bad Mofo_black", nullptr));
        m_Textures = Kavu::CTextureDictionaryManager::GetInstance()->Load("menus/flash/textures");
        ASSERT_NE(nullptr, m_Textures);

        m_State.reset(new KScript::CScriptState(KMemory::GetCurrentAllocator()));
        std::unique_ptr<CKFile> script(KFileOpen("menus/flash/demo.lua", eRead));
        ASSERT_TRUE(m_State->RunFile(script.get()));

        m_Player.reset(new CKFlashPlayer());
        m_Player->Init("/menus/flash/", m_State.get());
        m_Player->SetFolder("/menus/flash/");
        ASSERT_NE(nullptr, m_Player->LoadMovie("demo.swf"));
        m_Player->AddEngineFont(m_Buttons);
        m_Player->SetMouseActive(false);
        CKFlashKeyBindings& keys = m_Player->GetKeyBindings();
        keys.SetPollCallback(0, &PollKey);
        for (u8 k : {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_CONFIRM, KEY_BACK})
        {
            keys.AddBinding(k, 0, k, 500, 150);
        }
        m_Player->Update(0);
        m_Player->Update(34);
    }
    // One press and release, a frame each.
    void Press(u8 key)
    {
        sKeyState[key] = CKFlashKeyBindings::ePressed;
        m_Player->Update(16);
        sKeyState[key] = CKFlashKeyBindings::eReleased;
        m_Player->Update(16);
        sKeyState[key] = CKFlashKeyBindings::eNothing;
    }
    Swf::EditText* Field(const char* name)
    {
        Swf::Value v;
        m_Player->GetRoot()->RootClip()->GetMember(name, v);
        return dynamic_cast<Swf::EditText*>(v.ToObject());
    }
    std::string Shown(const char* name)
    {
        Swf::EditText* field = Field(name);
        return field != nullptr ? field->ShownText() : "<no field>";
    }
    std::vector<std::string> Labels() { return {Shown("field0"), Shown("field1"), Shown("field2"), Shown("field3")}; }
    std::string Lua(const char* expression)
    {
        KScript::CScriptValue value;
        KScript::RunScriptString(expression, m_State.get(), value);
        return value.GetType() == KScript::CScriptValue::eNumber ? std::to_string(s64(value.GetNumber()))
                                                                 : value.GetString();
    }
    SImage Frame()
    {
        s_Display->SetClearColor(0xFF000000u);
        s_Display->BeginFrame();
        s_Display->Begin2D();
        m_Player->Render();
        s_Display->End2D();
        s_Display->EndFrame();
        SImage front;
        Kavu::SubmitRenderCommand<rdtest::CRunRenderCommand>(
            [&]
            {
                rdtest::Gfx::Device* device = s_Display->GetRenderInterface()->GetDevice();
                rdtest::Gfx::Ref<rdtest::Gfx::Surface> plain;
                if (device->CreateOffscreenPlainSurface(DemoW, DemoH, rdtest::Gfx::Format::A8R8G8B8, &plain) ==
                        rdtest::Gfx::Ok &&
                    device->GetFrontBufferData(plain.Get()) == rdtest::Gfx::Ok)
                {
                    front = rdtest::ReadPlain(plain.Get(), DemoW, DemoH);
                }
            });
        s_Display->SyncGPU();
        return front;
    }
    struct SInk
    {
        s32 m_Left = -1, m_Right = -1;
        u32 m_Pixels = 0;
    };
    // The bright pixels of the title's band (the logo at x 540 and on left
    // out): their left and right end and their number.
    static SInk TitleInk(const SImage& image)
    {
        SInk ink;
        for (u32 y = 16; y < 80; ++y)
        {
            for (u32 x = 0; x < 530; ++x)
            {
                if (((image.At(x, y) >> 8) & 0xFF) > 128)
                {
                    ink.m_Left = ink.m_Left < 0 || s32(x) < ink.m_Left ? s32(x) : ink.m_Left;
                    ink.m_Right = s32(x) > ink.m_Right ? s32(x) : ink.m_Right;
                    ++ink.m_Pixels;
                }
            }
        }
        return ink;
    }
    // The pixels over half coverage of the text's glyphs as FreeType renders
    // the title's face at 48 pixels.
    static u32 FreeTypeInk(const std::string& utf8)
    {
        const std::string path = std::string(std::getenv("JX_RUN_DIR")) + "/common/fonts/bad_mofo_black.ttf";
        FT_Library library;
        FT_Face face;
        u32 count = 0;
        if (FT_Init_FreeType(&library) != 0)
        {
            return 0;
        }
        if (FT_New_Face(library, path.c_str(), 0, &face) == 0)
        {
            FT_Set_Pixel_Sizes(face, 48, 48);
            for (size_t i = 0; i < utf8.size(); ++i)
            {
                if (FT_Load_Char(face, u8(utf8[i]), FT_LOAD_RENDER) != 0)
                {
                    continue;
                }
                const FT_Bitmap& b = face->glyph->bitmap;
                for (u32 y = 0; y < b.rows; ++y)
                {
                    for (u32 x = 0; x < b.width; ++x)
                    {
                        count += b.buffer[y * b.pitch + x] > 128 ? 1 : 0;
                    }
                }
            }
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return count;
    }
    // The ink width the text takes in the title's engine font, as the
    // layout places its glyphs (advances, no kerning).
    s32 InkWidth(const std::string& text)
    {
        CKTextFontStyle style;
        const CKTextFont* font = m_Texts->FindFont("Bad Mofo_black", 48, &style);
        EXPECT_NE(nullptr, font);
        if (font == nullptr)
        {
            return 0;
        }
        s32 pen = 0, left = 1 << 20, right = 0;
        for (char c : text)
        {
            const CKTextGlyph* g = font->FindGlyph(u8(c));
            left = std::min(left, pen + g->GetLeft());
            right = std::max(right, pen + g->GetLeft() + s32(g->GetWidth()));
            pen += g->GetAdvance();
        }
        return right - left;
    }

    // The scene's actors now.
    static u32 Actors() { return Kavu::CScene::GetInstance()->GetActorCount(); }
    // The clip named "model" and the 3-D object its m_KavuMesh names.
    Swf::Clip* ModelClip()
    {
        Swf::Value v;
        m_Player->GetRoot()->RootClip()->GetMember("model", v);
        Swf::Character* character = dynamic_cast<Swf::Character*>(v.ToObject());
        return character != nullptr ? character->AsClip() : nullptr;
    }

    std::string m_Previous;
    bool m_Installed3D = false;
    std::unique_ptr<CKTextManager> m_Texts;
    std::unique_ptr<KScript::CScriptState> m_State;
    std::unique_ptr<CKFlashPlayer> m_Player;
    Kavu::CTextureDictionary* m_Textures = nullptr;
    u32 m_Buttons = 0;
};

TEST_F(FlashDemo, KeysPageTheMenuAndLuaRecordsWhatWasConfirmed)
{
    Start("en");
    EXPECT_EQ((std::vector<std::string>{"Play", "Options", "Credits", "Quit"}), Labels());
    EXPECT_NE(std::string::npos, Shown("title").find(">Play</font>"));

    Press(KEY_DOWN);
    Press(KEY_CONFIRM); // "Options" opens its page
    EXPECT_EQ((std::vector<std::string>{"Low", "Medium", "High", ""}), Labels());
    EXPECT_NE(std::string::npos, Shown("title").find(">Options</font>"));
    EXPECT_EQ("1", Lua("return demo.page"));
    Press(KEY_DOWN);
    Press(KEY_DOWN);
    Press(KEY_CONFIRM);
    Press(KEY_BACK);
    EXPECT_EQ("Play", Labels()[0]);
    EXPECT_EQ("0", Lua("return demo.page"));
    Press(KEY_UP); // from the first item round to the last
    Press(KEY_CONFIRM);
    Press(KEY_RIGHT);
    EXPECT_EQ("Low", Labels()[0]);
    Press(KEY_LEFT);
    EXPECT_EQ("Play", Labels()[0]);
    EXPECT_EQ("3", Lua("return #demo.selections"));
    EXPECT_EQ("0:1:x1037002 1:2:x2806006 0:3:x1037004", Lua("return table.concat(demo.selections, ' ')"));
}

TEST_F(FlashDemo, TheFrenchDatabaseChangesTheTexts)
{
    Start("fr");
    EXPECT_EQ((std::vector<std::string>{"Jouer", "Options", "Crédits", "Quitter"}), Labels());
    Press(KEY_DOWN);
    Press(KEY_CONFIRM);
    EXPECT_EQ((std::vector<std::string>{"Basse", "Moyenne", "Élevée", ""}), Labels());
}

TEST_F(FlashDemo, TheFrameShowsTheLocalisedTitleTheKeyCapsAndTheLogo)
{
    Start("en");
    const SImage english = Frame();
    ASSERT_EQ(DemoW, english.m_Width);
    // The title is drawn right after the highlight, a Flash primitive: its
    // glyphs keep their shapes (as many bright pixels as FreeType's own
    // bitmaps have) and their places.
    const SInk en = TitleInk(english);
    ASSERT_GE(en.m_Left, 0);
    EXPECT_NEAR(InkWidth("Play"), en.m_Right - en.m_Left + 1, 3);
    EXPECT_NEAR(f64(FreeTypeInk("Play")), f64(en.m_Pixels), 0.08 * f64(FreeTypeInk("Play")));
    // The logo's bitmap shows the dictionary's texture.
    Swf::Value logo;
    m_Player->GetRoot()->RootClip()->GetMember("logo", logo);
    auto* bitmap = dynamic_cast<bitmap_info_kavu*>(static_cast<Swf::Clip*>(logo.ToObject())->FirstShapeBitmap());
    ASSERT_NE(nullptr, bitmap);
    ASSERT_NE(nullptr, bitmap->GetTexture().GetDescriptor());
    EXPECT_STREQ("demo_logo", bitmap->GetTexture().GetDescriptor()->GetName());
    EXPECT_TRUE(m_Textures->Contains(bitmap->GetTexture().GetDescriptor()));
    // Key caps from the "buttons" sheet at y 310: ink below the items.
    u32 caps = 0;
    for (u32 y = 310; y < 345; ++y)
    {
        for (u32 x = 40; x < 140; ++x)
        {
            caps += ((english.At(x, y) >> 8) & 0xFF) > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(caps, 100u);

    m_Player.reset();
    Kavu::CTextureDictionaryManager::GetInstance()->Release(m_Textures);
    m_Textures = nullptr;
    Start("fr");
    const SInk fr = TitleInk(Frame());
    ASSERT_GE(fr.m_Left, 0);
    EXPECT_NEAR(InkWidth("Jouer"), fr.m_Right - fr.m_Left + 1, 3);
    EXPECT_NEAR(f64(FreeTypeInk("Jouer")), f64(fr.m_Pixels), 0.08 * f64(FreeTypeInk("Jouer")));
}

TEST_F(FlashDemo, TheModelClipLoadsTheModelDrawsItWhereTheClipStandsAndTheTeardownFreesIt)
{
    ASSERT_NE(nullptr, Kavu::CScene::GetInstance());
    const u32 before = Actors();
    Start("en");
    Swf::Clip* clip = ModelClip();
    ASSERT_NE(nullptr, clip);
    Swf::Value id;
    ASSERT_TRUE(clip->GetMember("m_KavuMesh", id));
    CKFlash3DObject* object = m_Player->Find3DObject(id.ToNumber());
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(1u, m_Player->Get3DObjectCount());
    // The ".dae" name below the movie's folder is the data root's model,
    // loaded as an actor with its geometry: the plinth's and the cube's box.
    EXPECT_EQ("./models/demo_model.dae", object->GetModelPath());
    ASSERT_TRUE(object->HasActor());
    EXPECT_EQ(before + 1, Actors());
    EXPECT_NEAR(0.8f, object->GetBounds().m_HalfSize.x, 1e-4f);
    EXPECT_NEAR(0.6f, object->GetBounds().m_HalfSize.y, 1e-4f);
    EXPECT_NEAR(0.8f, object->GetBounds().m_HalfSize.z, 1e-4f);
    EXPECT_TRUE(clip->Visible());

    const u32 draws = KavuDx9::GetGeometryDrawCount();
    const SImage image = Frame();
    ASSERT_EQ(DemoW, image.m_Width);
    // Its two entities reached the device and drew the model upright in
    // the clip's 160 x 160 at (460, 110), whose own fill is clear: the
    // unit cube 100 pixels wide (the clip spans the plinth's 1.6) centred
    // over the plinth, the menu's background beside the cube and below.
    EXPECT_EQ(2u, KavuDx9::GetGeometryDrawCount() - draws);
    const u32 background = image.At(455, 180); // left of the clip
    const auto lit = [&](u32 x, u32 y) { return !rdtest::Near(image.At(x, y), background, 24); };
    struct SPoint
    {
        u32 m_X, m_Y;
        bool m_Model;
    };
    const SPoint points[] = {
        {540, 190, true},  // the cube's middle
        {495, 145, true},  // its upper left corner
        {585, 235, true},  // its lower right corner
        {470, 250, true},  // the plinth's left end
        {610, 250, true},  // its right end
        {475, 180, false}, // beside the cube, inside the clip
        {605, 180, false}, //
        {540, 130, false}, // above the cube
        {540, 265, false}, // below the plinth
    };
    for (const SPoint& p : points)
    {
        EXPECT_EQ(p.m_Model, lit(p.m_X, p.m_Y)) << p.m_X << ", " << p.m_Y << ": " << std::hex << image.At(p.m_X, p.m_Y);
    }

    m_Player.reset();
    EXPECT_EQ(before, Actors());
}

} // namespace
