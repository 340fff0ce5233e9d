// The flash panel in a small level with the game's own description, model
// and "panel_dash" movies (built from their .swft texts as the data build
// does), played by the real Flash player on a display whose back end
// records the render-to-texture calls and the Flash primitives in between.
// A pad and a keyboard of the test's own stand behind the input manager.
#include "jx_objects/remaining/game_flash_panel.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "host/swf/swf_clip.h"
#include "host/swf/swf_player.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_platform/input/jx_controller.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_flash_draw_state.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/texture/kavu_texture.h"
#include "scene/scene.h"
#include "swfmake/swfmake.h"
#include "ui/flash/jx_flash_player.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace flash_panel_test
{

using namespace game;

// Every Frame() call advances the level by this step, so frame counts in the tests read as time:
// Frames(20) is 200 ms. The frame source set up in the fixture returns the same step in seconds,
// 0.01.
constexpr u32 kPanelFrameMs = 10;
// The plates of the two "panel_dash" movies (ARGB) and of the test's own.
constexpr u32 kPadPlate = 0xD01F5FBFu;
constexpr u32 kKeyboardPlate = 0xD0BF6F1Fu;
// Must agree with the fill of the green movies written in the shared-target test: their text gives
// RGBA, #20c040ff, while this constant puts the alpha first.
constexpr u32 kGreenPlate = 0xFF20C040u;

// Reads a whole file below the data directory as bytes. A missing or empty file fails the
// expectation with its path, but the test goes on with an empty string, so later failures may stem
// from this one.
std::string PanelData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// Compiles movie text into the bytes of a .swf with default options. A build error is reported
// with the compiler's own message and does not stop the test.
std::string PanelMovie(const std::string& source)
{
    std::string bytes, error;
    EXPECT_TRUE(JxSwfMake::BuildMovie(source, JxSwfMake::SOptions(), &bytes, &error)) << error;
    return bytes;
}

// Makes the level element of one panel at a fixed place. The strings go into the XML without
// escaping, so an id or movie name must not hold quotes, ampersands or angle brackets.
std::string PanelAsset(const char* id, const std::string& movie, f32 width = 1.0f, f32 height = 1.0f)
{
    std::ostringstream out;
    out << "<asset type=\"CAssetFlashPanel\" ID=\"" << id
        << "\" pos_x=\"0\" pos_y=\"0\" pos_z=\"2\" rot_w=\"1\"><settings>"
        << "<setting name=\"movie_name\" type=\"string\" value=\"" << movie << "\"/>"
        << "<setting name=\"width\" type=\"float\" value=\"" << width << "\"/>"
        << "<setting name=\"height\" type=\"float\" value=\"" << height << "\"/></settings></asset>";
    return out.str();
}

// What reached the back end: each render-to-texture with its target and the
// clear colour it cleared with, and the colours of the Flash primitives
// drawn inside it (or outside any).
class CPanelRenderInterface final : public Kavu::CRenderInterface
{
public:
    // One begin/end pair as the back end saw it. The target is a borrowed pointer used only for
    // comparison, and the colours form a set, so repeated primitives collapse and a count is
    // either 0 or 1.
    struct SPass
    {
        const Kavu::CTexture* m_Target = nullptr;
        bool m_Clear = false;
        u32 m_ClearColour = 0;
        std::set<u32> m_Colours;
        bool m_Ended = false;
    };

    // The clear colour is copied from the base class's current value at this moment. The panel
    // puts the old colour back later, so reading it after the frame would show the restored one
    // and not the one the pass used.
    void BeginRenderToTexture(Kavu::CTextureHandle* texture, bool clear) override
    {
        m_Passes.push_back({texture != nullptr ? texture->GetTexture() : nullptr, clear, m_ClearColour, {}, false});
        m_Open = true;
    }
    // Marks the latest pass as ended, which assumes that passes do not nest. An end with no pass
    // before it leaves the list alone.
    void EndRenderToTexture(bool clearDepth) override
    {
        (void)clearDepth;
        if (!m_Passes.empty())
        {
            m_Passes.back().m_Ended = true;
        }
        m_Open = false;
    }
    // The primitive arrives as an untyped pointer and is read as a Flash draw state, so callers
    // must pass that type. Its colour goes to the open pass, or to m_Outside when none is open,
    // which lets a test prove that nothing was drawn straight to the screen.
    void FlashDrawPrimitive(const void* primitive, u32 kind, const Kavu::SSpriteVertex* vertices, u32 count) override
    {
        (void)kind;
        (void)vertices;
        (void)count;
        const u32 colour = static_cast<const Kavu::SFlashDrawState*>(primitive)->m_Colour;
        if (m_Open && !m_Passes.empty())
        {
            m_Passes.back().m_Colours.insert(colour);
        }
        else
        {
            m_Outside.insert(colour);
        }
    }
    u32 GetBackBufferWidth() override { return 1280; }
    u32 GetBackBufferHeight() override { return 720; }

    std::vector<SPass> m_Passes;
    std::set<u32> m_Outside;
    bool m_Open = false;
};

// A pad whose 32 keys are bound one to one, so an id in a test is both the index into m_Held and
// the key the game asks for.
class CPanelPad final : public CKPadController
{
public:
    CPanelPad()
    {
        InitKeys(32, 32);
        for (u32 id = 0; id < 32; ++id)
        {
            BindKey(id, id);
        }
    }
    u32 GetPadKind() const override { return 2; }
    // Held flags are only sampled here, as full or zero pressure. Setting m_Held changes nothing
    // for the game until the next update of the input manager.
    void Update(u32 elapsed) override
    {
        for (u32 id = 0; id < 32; ++id)
        {
            UpdateKey(id, elapsed, m_Held[id] ? 1.0f : 0.0f);
        }
    }
    bool m_Held[32] = {};
};

// Works like the pad, but with 256 keys, enough for the ids above 200 that the key test presses.
class CPanelKeyboard final : public CKKeyboardController
{
public:
    CPanelKeyboard()
    {
        InitKeys(256, 256);
        for (u32 id = 0; id < 256; ++id)
        {
            BindKey(id, id);
        }
    }
    void Update(u32 elapsed) override
    {
        for (u32 id = 0; id < 256; ++id)
        {
            UpdateKey(id, elapsed, m_Held[id] ? 1.0f : 0.0f);
        }
    }
    bool m_Held[256] = {};
};

// Offers one pad and one keyboard, both at index 0; other indices or kinds give null. The pad is
// marked connected from the start.
class CPanelInput final : public CKInput
{
public:
    CPanelInput() { m_Pad.SetConnected(true); }
    CKController* GetController(u32 index, u32 kind) const override
    {
        // The lookup is const in the base class but hands out controllers that can be changed,
        // hence the cast. The controllers stay owned by this object.
        auto* self = const_cast<CPanelInput*>(this);
        if (kind == KCONTROLLER_PAD && index == 0)
        {
            return &self->m_Pad;
        }
        return kind == KCONTROLLER_KEYBOARD && index == 0 ? &self->m_Keyboard : nullptr;
    }
    void Update(u32 elapsed) override
    {
        m_Pad.Update(elapsed);
        m_Keyboard.Update(elapsed);
    }
    CPanelPad m_Pad;
    CPanelKeyboard m_Keyboard;
};

// Builds everything a level with panels needs short of the level itself. A test writes any extra
// movies first, then calls Load, fetches its panels with Panel and steps time with Frame or
// Frames.
class FlashPanel : public ::testing::Test
{
protected:
    FlashPanel()
    {
        // Classes and descriptions have to be in place before Load, because the level's XML names
        // its assets by type string alone.
        LinkPlayerClass();
        LinkObjectClasses();
        for (const char* file : {"common.xml", "players.xml", "flash_panels.xml"})
        {
            m_World.m_Data.AddDescriptions(PanelData(std::string("common/assets/descriptions/") + file));
        }
        JxScene::SScene scene;
        std::string error;
        EXPECT_TRUE(JxScene::ParseScene(PanelData("packages/scenes/objects/obj_flash_panel.xml"), &scene, &error))
            << error;
        const std::string model = "common/assets/objects/obj_flash_panel/obj_flash_panel";
        // The model is written as the two files made from one scene, so that the panel has a real
        // actor and material whose alpha the tests can read.
        m_World.m_Root.Write(model + ".kwo", JxScene::WriteKwo(scene));
        m_World.m_Root.Write(model + ".geo", JxScene::WriteGeo(scene));
        for (const char* movie : {"panel_dash_xbox", "panel_dash_pc"})
        {
            WriteMovie(std::string(movie) + ".swf", PanelData(std::string("menus/flash/src/") + movie + ".swft"));
        }
        m_Resources = std::make_unique<C3DResourceManager>();
        m_World.m_Services.m_FrameSource = [] { return kPanelFrameMs / 1000.0; };
        // The panels share one target under this fixed name. It is created before any level is
        // loaded, and the handle is kept so that tests can compare it with the target of each
        // recorded pass.
        m_Textures.CreateRenderTargetTexture(CAssetFlashPanel::RENDER_TARGET, false, 640, 360,
                                             Kavu::CTexture::eFormatARGB32, false, false, &m_Target);
        m_Display = std::make_unique<Kavu::CDisplay>();
        auto input = std::make_unique<CPanelInput>();
        // The raw pointer must be taken before the move below, which empties the local owner. It
        // stays valid as long as m_Input lives.
        m_Devices = input.get();
        m_Input = std::make_unique<CInputManager>(std::move(input));
    }
    // The level goes first, then the resource manager, while the display, the input manager and
    // the other managers still exist; these are destroyed only after this body, as members.
    ~FlashPanel() override
    {
        m_Level.reset();
        m_Resources.reset();
        m_World.m_Services.m_FrameSource = nullptr;
    }

    void WriteMovie(const std::string& file, const std::string& source)
    {
        m_World.m_Root.Write(std::string("menus/flash/") + file, PanelMovie(source));
    }
    // Loads a level holding background physics, a player and the given panels. Ids 1 and 2:2 are
    // taken here, so panels need others. The area letter and level name must match those given to
    // m_World, whose first level Select picks.
    CLevel& Load(const std::string& objects)
    {
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "panels", "level.xmc"),
                              "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" "
                              "pos_z=\"0\" rot_w=\"1\"><settings><setting name=\"bpm\" type=\"int\" value=\"120\"/>"
                              "<setting name=\"music_id\" type=\"string\" value=\"TMUS\"/></settings></asset>"
                              "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"-200\" pos_y=\"0\" pos_z=\"1\" "
                              "rot_w=\"1\"/>" +
                                  objects + "</level>");
        m_World.Select('A', 0);
        m_Level = std::make_unique<CLevel>();
        // Entering loads the level, and OnLoaded follows only afterwards; tests get the level back
        // ready for its first update.
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    // Finds a panel by the id text used in PanelAsset. Load must have run and the id must name a
    // panel, since the result is handed back as a reference.
    CAssetFlashPanel& Panel(const char* id) const
    {
        CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0);
        EXPECT_TRUE(asset != nullptr && asset->IsA(CAssetFlashPanel::CLASS_ID)) << id;
        return *static_cast<CAssetFlashPanel*>(asset);
    }
    // One frame of the game: update, post-update, the scene pass.
    void Frame()
    {
        // The order matters to the tests: drawing comes last, so what a draw changes is acted on
        // by the update of the next frame. The input manager is not updated here; tests that press
        // keys do that themselves.
        m_Level->Update(kPanelFrameMs);
        m_Level->PostUpdate(kPanelFrameMs);
        m_Level->Render(1);
    }
    void Frames(u32 count)
    {
        for (u32 i = 0; i < count; ++i)
        {
            Frame();
        }
    }
    // The game's input manager learns which device was used last: one press
    // of the jump action on the pad or on the keyboard.
    void UseDevice(u32 device)
    {
        // The ids come from the game's own binding for jump, not from constants, and the two
        // assertions keep them inside the m_Held arrays.
        const u32 button = m_Input->GetPadButton(eActionJump);
        const u32 key = m_Input->GetKey(eActionJump, false);
        ASSERT_LT(button, 32u);
        ASSERT_LT(key, 256u);
        bool& held = device == CAssetFlashPanel::DEVICE_PAD ? m_Devices->m_Pad.m_Held[button]
                                                            : m_Devices->m_Keyboard.m_Held[key];
        // Press, update, query, release, update. The query's answer is dropped, as it is made for
        // what it leaves in the manager. The second update lets the release through, so that no
        // key stays down for the test, and the last device must survive it.
        held = true;
        m_Input->Update(kPanelFrameMs);
        m_Input->WasActionPressed(eActionJump);
        held = false;
        m_Input->Update(kPanelFrameMs);
        ASSERT_EQ(m_Input->IsKeyboardUsedLast(), device == CAssetFlashPanel::DEVICE_KEYBOARD);
    }
    // Visibility of the actor only: a panel that has faded to alpha 0 still counts as shown until
    // its model is hidden.
    static bool Shown(const CAsset& asset) { return asset.GetActor() != nullptr && asset.GetActor()->IsVisible(); }
    // "DiffuseColor" of the model's first material (-1s without one).
    static std::array<f32, 4> DiffuseOf(const CAsset& asset)
    {
        // The start value of -1 cannot be confused with a real alpha, so a panel without model,
        // material or parameter fails a check for 0 instead of passing it.
        std::array<f32, 4> colour{-1.0f, -1.0f, -1.0f, -1.0f};
        const Kavu::CActor* model = asset.GetActor() != nullptr ? asset.GetActor()->GetModel() : nullptr;
        Kavu::CEntity* entity = model != nullptr ? model->GetEntity(0) : nullptr;
        Kavu::IMaterial* material =
            entity != nullptr && entity->GetMaterialCount() > 0 ? Kavu::FindMaterial(entity->GetMaterial(0)) : nullptr;
        const Kavu::CParameter* parameter =
            material != nullptr ? material->GetSettings().FindByHash(KCRC32::Hash("DiffuseColor")) : nullptr;
        if (parameter != nullptr)
        {
            // Copies four floats, red to alpha, so the parameter has to be a four-component one.
            std::memcpy(colour.data(), material->GetSettings().GetValue(*parameter), sizeof colour);
        }
        return colour;
    }
    static f32 AlphaOf(const CAsset& asset) { return DiffuseOf(asset)[3]; }

    // Members are destroyed in reverse order, so this declaration order is part of the teardown.
    // The world comes first and therefore outlives all the others.
    CLevelWorld m_World{{{'A', {"panels"}}}};
    // Before the materials, which hold the target until they go; the
    // textures' deferred deletions run once all of them have gone.
    CPanelRenderInterface m_Ri;
    // Sits between the render interface and the texture manager: its destructor runs after
    // textures and materials are gone and before m_Ri is, which is the one moment when the flush
    // can finish their deletions.
    struct SPanelFlush
    {
        CPanelRenderInterface& m_Ri;
        ~SPanelFlush() { m_Ri.FlushGPU(true); }
    } m_Flush{m_Ri};
    Kavu::CTextureManager m_Textures;
    Kavu::TTextureHandle m_Target;
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::unique_ptr<Kavu::CDisplay> m_Display;
    // Not owned: it points into the input object held by m_Input, for setting the held flags.
    CPanelInput* m_Devices = nullptr;
    std::unique_ptr<CInputManager> m_Input;
    std::unique_ptr<CLevel> m_Level;
};

TEST(FlashPanelNames, TheExtensionGivesWayToTheSuffixAndLongNamesLoadNothing)
{
    // Seven characters short of the limit: "_pc.swf" has seven and just fits, while "_xbox.swf"
    // has nine and goes over by two.
    const std::string fits(CAssetFlashPanel::MAX_PATH_LENGTH - 7, 'p');
    // The dotted folder name checks that only a dot after the last slash counts as an extension.
    // An empty name gives an empty file, not a bare suffix, and the 400-letter name is too long
    // even once its extension is dropped.
    const struct
    {
        std::string m_Name;
        const char* m_Suffix;
        std::string m_File;
    } cases[] = {
        {"panel_dash.swf", "_xbox.swf", "panel_dash_xbox.swf"},
        {"panel_dash", "_pc.swf", "panel_dash_pc.swf"},
        {"tips/panel.v2/dash", "_pc.swf", "tips/panel.v2/dash_pc.swf"},
        {"", "_xbox.swf", ""},
        // The longest name: 259 characters with the keyboard suffix, too
        // long with the pad's.
        {fits, "_pc.swf", fits + "_pc.swf"},
        {fits, "_xbox.swf", ""},
        {std::string(400, 'x') + ".swf", "_pc.swf", ""},
    };
    for (const auto& c : cases)
    {
        // Cut to 40 characters so that the very long names do not flood the failure output.
        SCOPED_TRACE(c.m_Name.substr(0, 40));
        EXPECT_EQ(CAssetFlashPanel::MovieFileName(c.m_Name.c_str(), c.m_Suffix), c.m_File);
    }
}

TEST_F(FlashPanel, ASwfNameLoadsBothMoviesFromTheMenusFolderHiddenAndScaled)
{
    Load(PanelAsset("70:1", "panel_dash.swf", 4.0f, 2.25f));
    CAssetFlashPanel& panel = Panel("70:1");
    for (u32 device : {CAssetFlashPanel::DEVICE_PAD, CAssetFlashPanel::DEVICE_KEYBOARD})
    {
        SCOPED_TRACE(device);
        ASSERT_NE(panel.GetRoot(device), nullptr);
        EXPECT_EQ(std::string(panel.GetPlayer(device)->GetFolder()), CAssetFlashPanel::MOVIE_FOLDER);
        f32 x = -1, y = -1, w = 0, h = 0;
        panel.GetPlayer(device)->GetViewport(&x, &y, &w, &h);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(w, 640.0f);
        EXPECT_EQ(h, 360.5f);
    }
    EXPECT_EQ(panel.GetMovieFile(CAssetFlashPanel::DEVICE_PAD), "panel_dash_xbox.swf");
    EXPECT_EQ(panel.GetMovieFile(CAssetFlashPanel::DEVICE_KEYBOARD), "panel_dash_pc.swf");
    EXPECT_FALSE(Shown(panel));
    EXPECT_EQ(AlphaOf(panel), 0.0f) << "Start clears the colour's alpha";
    Kavu::CNode* root = panel.GetActor()->GetModelRoot();
    ASSERT_NE(root, nullptr);
    // The panel's width goes to the scale's x and its height to z, with y left at 1. The viewport
    // checked above stays the same whatever the size of the panel.
    CKVector3 scale;
    root->GetLocalTransformer().GetScale(scale);
    EXPECT_EQ(scale.x, 4.0f);
    EXPECT_EQ(scale.y, 1.0f);
    EXPECT_EQ(scale.z, 2.25f);
    // The size of the panel's key table; a binding added or removed there changes this number.
    EXPECT_EQ(panel.GetPlayer(CAssetFlashPanel::DEVICE_PAD)->GetKeyBindings().GetBindingCount(), 27u);

    // Nothing is drawn before the activation; after it, the model shows
    // once the movie has been drawn into the shared target.
    Frames(3);
    EXPECT_TRUE(m_Ri.m_Passes.empty());
    // Used before the activation, so that the first drawing already comes from the keyboard movie
    // and its plate colour can be expected below.
    UseDevice(CAssetFlashPanel::DEVICE_KEYBOARD);
    panel.Activate();
    Frame();
    ASSERT_EQ(m_Ri.m_Passes.size(), 1u);
    EXPECT_EQ(m_Ri.m_Passes[0].m_Target, m_Target.GetTexture());
    EXPECT_TRUE(m_Ri.m_Passes[0].m_Clear);
    EXPECT_EQ(m_Ri.m_Passes[0].m_ClearColour, 0u) << "cleared to transparent black";
    EXPECT_TRUE(m_Ri.m_Passes[0].m_Ended);
    EXPECT_EQ(m_Ri.m_Passes[0].m_Colours.count(kKeyboardPlate), 1u);
    EXPECT_TRUE(m_Ri.m_Outside.empty());
    EXPECT_TRUE(panel.IsRendered());
    EXPECT_FALSE(Shown(panel)) << "shown at the update after the first drawing";
    // The first frame updated before it drew, so it could not yet know of the drawing. This second
    // update sees it and makes the model visible.
    Frame();
    EXPECT_TRUE(Shown(panel));
}

TEST_F(FlashPanel, APadPressSwitchesToThePadMovieAtTheFrameReached)
{
    Load(PanelAsset("70:1", "panel_dash"));
    CAssetFlashPanel& panel = Panel("70:1");
    UseDevice(CAssetFlashPanel::DEVICE_KEYBOARD);
    panel.Activate();
    // The movies run at 8 frames a second: 300 ms reach their third frame.
    Frames(30);
    JxHost::Swf::Root* keyboard = panel.GetRoot(CAssetFlashPanel::DEVICE_KEYBOARD);
    JxHost::Swf::Root* pad = panel.GetRoot(CAssetFlashPanel::DEVICE_PAD);
    ASSERT_EQ(panel.GetShownDevice(), CAssetFlashPanel::DEVICE_KEYBOARD);
    // CurrentFrame counts from zero. At 125 ms a frame, 300 ms make two full steps, which gives
    // index 2.
    const int reached = keyboard->CurrentFrame();
    ASSERT_EQ(reached, 2);
    EXPECT_EQ(pad->CurrentFrame(), 0) << "only the shown movie runs";

    UseDevice(CAssetFlashPanel::DEVICE_PAD);
    // Forgets the passes of the first 30 frames, so that the single pass counted below is the one
    // after the switch.
    m_Ri.m_Passes.clear();
    // The frame is taken apart here to look at the switch before anything is drawn. The extra 10
    // ms bring the movie to 310 ms, short of the next step at 375, so the frame number must be
    // carried over unchanged.
    m_Level->Update(kPanelFrameMs);
    EXPECT_EQ(panel.GetShownDevice(), CAssetFlashPanel::DEVICE_PAD);
    EXPECT_EQ(pad->CurrentFrame(), reached);
    m_Level->PostUpdate(kPanelFrameMs);
    m_Level->Render(1);
    ASSERT_EQ(m_Ri.m_Passes.size(), 1u);
    EXPECT_EQ(m_Ri.m_Passes[0].m_Colours.count(kPadPlate), 1u);
    EXPECT_EQ(m_Ri.m_Passes[0].m_Colours.count(kKeyboardPlate), 0u);
}

TEST_F(FlashPanel, DeactivatedAfter200MsItFadesOutFromTheOpacityReached)
{
    Load(PanelAsset("70:1", "panel_dash"));
    CAssetFlashPanel& panel = Panel("70:1");
    panel.Activate();
    Frames(20);
    // The fade takes 500 ms, so 200 ms give 200 / 500 = 0.4.
    EXPECT_NEAR(AlphaOf(panel), 0.4f, 1e-5f);
    ASSERT_TRUE(Shown(panel));

    panel.Deactivate();
    // This is what was missing from full opacity, 1 - 0.4. Fading out goes at the same pace, 10 /
    // 500 = 0.02 a frame, so the next frame gives 0.38 and the twentieth reaches 0.
    EXPECT_NEAR(panel.GetFade(), 0.6f, 1e-5f);
    Frame();
    EXPECT_NEAR(AlphaOf(panel), 0.38f, 1e-5f) << "down from 0.4, not from 1";
    Frames(19);
    EXPECT_NEAR(AlphaOf(panel), 0.0f, 1e-5f) << "transparent 200 ms on";
    EXPECT_TRUE(Shown(panel)) << "the model goes at 500 ms";
    // With the 20 frames already run this makes 49, or 490 ms. The panel has to stay on the update
    // list up to here, and the next frame, at 500 ms, both hides it and takes it off.
    Frames(29);
    EXPECT_TRUE(Shown(panel));
    EXPECT_TRUE(panel.m_OnUpdateList);
    Frame();
    EXPECT_FALSE(Shown(panel));
    EXPECT_FALSE(panel.m_OnUpdateList);
    EXPECT_EQ(panel.GetFadeOutTime(), CAssetFlashPanel::FADE_MS);

    // Activated again, it fades in anew and its movie runs again.
    panel.Activate();
    EXPECT_TRUE(panel.m_OnUpdateList);
    JxHost::Swf::Root* movie = panel.GetRoot(panel.GetShownDevice());
    // Checked before any frame runs: the movie already stands at its start. The 200 ms that follow
    // pass one step of 125 ms, and an alpha of 0.4 shows that nothing of the old fade-out is
    // carried over.
    EXPECT_EQ(movie->CurrentFrame(), 0);
    Frames(20);
    EXPECT_NEAR(AlphaOf(panel), 0.4f, 1e-5f);
    EXPECT_TRUE(Shown(panel));
    EXPECT_GT(movie->CurrentFrame(), 0);
}

TEST_F(FlashPanel, TheLastPanelDrawnHoldsTheSharedTarget)
{
    // Both devices get the same green movie, so the expected colour of this panel does not depend
    // on which one is shown.
    WriteMovie("panel_green_xbox.swf", "movie 64x64 version 8\nshape 1\n  fill solid #20c040ff\n  rect 0 0 64 64\n"
                                       "end\nframe\n  place 1 depth 1\nshow\n");
    WriteMovie("panel_green_pc.swf", "movie 64x64 version 8\nshape 1\n  fill solid #20c040ff\n  rect 0 0 64 64\n"
                                     "end\nframe\n  place 1 depth 1\nshow\n");
    Load(PanelAsset("70:1", "panel_dash") + PanelAsset("70:2", "panel_green.swf") + PanelAsset("70:3", "panel_dash"));
    Panel("70:1").Activate();
    Panel("70:2").Activate();
    // Any colour other than transparent black would do: it makes the panels' own clear colour and
    // its restoration distinguishable.
    m_Display->SetClearColor(0xFF102030u);
    Frame();

    // The inactive third panel draws nothing; each active one, in the
    // level's order, clears the target and draws its movie: the last one
    // drawn is what the texture keeps.
    ASSERT_EQ(m_Ri.m_Passes.size(), 2u);
    // The expected order is read from the level's list, not assumed from the ids. No device has
    // been used in this test, and the panels then show the pad movie, hence the pad plate.
    std::vector<u32> plates;
    for (CAsset* asset : m_Level->GetList(CLevel::eFlashPanels))
    {
        if (static_cast<CAssetFlashPanel*>(asset)->IsActive())
        {
            plates.push_back(asset == &Panel("70:2") ? kGreenPlate : kPadPlate);
        }
    }
    // The loop below finds the other panel's plate with 1 - i, which works for exactly two.
    ASSERT_EQ(plates.size(), 2u);
    for (size_t i = 0; i < plates.size(); ++i)
    {
        const auto& pass = m_Ri.m_Passes[i];
        EXPECT_EQ(pass.m_Target, m_Target.GetTexture());
        EXPECT_TRUE(pass.m_Clear);
        EXPECT_EQ(pass.m_ClearColour, 0u);
        EXPECT_TRUE(pass.m_Ended);
        EXPECT_EQ(pass.m_Colours.count(plates[i]), 1u) << i;
        EXPECT_EQ(pass.m_Colours.count(plates[1 - i]), 0u) << i;
    }
    EXPECT_EQ(m_Display->GetClearColor(), 0xFF102030u) << "the clear colour is given back";
    // The restored colour has to reach the render interface too, not only the display's own copy.
    EXPECT_EQ(m_Ri.m_ClearColour, 0xFF102030u);
}

// A movie that keeps the code of the last key it got in "code".
constexpr const char* kPanelKeyMovie = R"(movie 64x64 version 8
frame
  actions
    set code = 0
    push "keys" 0
    initobject
    setvariable
    push "keys"
    getvariable
    push "onKeyDown"
    function ()
      push "code" 0 "Key"
      getvariable
      push "getCode"
      callmethod
      setvariable
    end
    setmember
    push "keys"
    getvariable
    push 1 "Key"
    getvariable
    push "addListener"
    callmethod
    pop
    stop
  end
show
)";

// Kind 0 binds buttons of the first pad, kind 1 keys of the keyboard: a
// press reaches the shown movie as the table's Flash key, and an id bound
// for the other device does nothing.
TEST_F(FlashPanel, PadButtonsAndKeyboardKeysReachTheShownMovieAsTheirFlashKeys)
{
    // One script serves both devices, so the result can be read from whichever movie is shown.
    WriteMovie("panel_keys_xbox.swf", kPanelKeyMovie);
    WriteMovie("panel_keys_pc.swf", kPanelKeyMovie);
    Load(PanelAsset("70:1", "panel_keys"));
    CAssetFlashPanel& panel = Panel("70:1");
    panel.Activate();
    // Gives the shown movie's script its turn, so that its key listener stands before the first
    // press.
    Frame();
    // Pad button 7 and keyboard key 203 both arrive as Flash key 3, so ids are looked up per
    // device. The last row presses 13 on the keyboard, which is bound only for the pad, and
    // expects the reset value 0 to remain.
    const struct
    {
        u32 m_Device;
        u32 m_Id;
        f64 m_FlashKey; // 0: none arrives
    } cases[] = {
        {CAssetFlashPanel::DEVICE_PAD, 13, 13},       {CAssetFlashPanel::DEVICE_PAD, 22, 22},
        {CAssetFlashPanel::DEVICE_PAD, 7, 3},         {CAssetFlashPanel::DEVICE_PAD, 6, 2},
        {CAssetFlashPanel::DEVICE_KEYBOARD, 200, 1},  {CAssetFlashPanel::DEVICE_KEYBOARD, 203, 3},
        {CAssetFlashPanel::DEVICE_KEYBOARD, 206, 19}, {CAssetFlashPanel::DEVICE_KEYBOARD, 13, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_Device) + ":" + std::to_string(c.m_Id));
        for (u32 device : {CAssetFlashPanel::DEVICE_PAD, CAssetFlashPanel::DEVICE_KEYBOARD})
        {
            ASSERT_NE(panel.GetRoot(device), nullptr);
            // Cleared in both movies, because a press may change which one is shown and a code
            // left from an earlier case would look like a fresh one.
            panel.GetRoot(device)->RootClip()->SetMember("code", JxHost::Swf::Value(0.0));
        }
        bool& held = c.m_Device == CAssetFlashPanel::DEVICE_PAD ? m_Devices->m_Pad.m_Held[c.m_Id]
                                                                : m_Devices->m_Keyboard.m_Held[c.m_Id];
        // The input manager is updated before the frame, so the panel finds the press when it
        // updates. The release gets its own update and frame, leaving nothing held for the next
        // case; the script listens for key-down only, so the release does not alter the code.
        held = true;
        m_Input->Update(kPanelFrameMs);
        Frame();
        held = false;
        m_Input->Update(kPanelFrameMs);
        Frame();
        JxHost::Swf::Value code;
        ASSERT_TRUE(panel.GetRoot(panel.GetShownDevice())->RootClip()->GetMember("code", code));
        EXPECT_TRUE(code == JxHost::Swf::Value(c.m_FlashKey));
    }
}

// A movie name too long for the path, a missing movie, a file that is no
// movie and a movie of version 10: the panel keeps no player, activates,
// fades and deactivates as ever, but never draws and never shows.
TEST_F(FlashPanel, APanelWithoutItsMovieSkipsTheMovieAndNeverShows)
{
    // These files exist, so the failure comes from their content, unlike that of panel_missing.
    m_World.m_Root.Write("menus/flash/panel_text_xbox.swf", "not a movie at all");
    m_World.m_Root.Write("menus/flash/panel_text_pc.swf", "not a movie at all");
    const std::string v10 = "movie 64x64 version 10\nshape 1\n  fill solid #ffffffff\n  rect 0 0 8 8\nend\nframe\n"
                            "  place 1 depth 1\nshow\n";
    WriteMovie("panel_v10_xbox.swf", v10);
    WriteMovie("panel_v10_pc.swf", v10);
    // Dropping the extension still leaves 300 characters, over the limit with either suffix. The
    // fifth panel below covers the empty name.
    const std::string tooLong = std::string(300, 'd') + ".swf";
    Load(PanelAsset("71:1", tooLong) + PanelAsset("71:2", "panel_missing") + PanelAsset("71:3", "panel_text.swf") +
         PanelAsset("71:4", "panel_v10") + PanelAsset("71:5", ""));
    const char* ids[] = {"71:1", "71:2", "71:3", "71:4", "71:5"};
    for (const char* id : ids)
    {
        CAssetFlashPanel& panel = Panel(id);
        EXPECT_EQ(panel.GetRoot(CAssetFlashPanel::DEVICE_PAD), nullptr) << id;
        EXPECT_EQ(panel.GetRoot(CAssetFlashPanel::DEVICE_KEYBOARD), nullptr) << id;
        EXPECT_EQ(panel.GetPlayer(CAssetFlashPanel::DEVICE_KEYBOARD), nullptr) << id;
        panel.Activate();
        EXPECT_FALSE(panel.IsDrawn()) << id;
    }
    UseDevice(CAssetFlashPanel::DEVICE_PAD);
    // 600 ms, longer than the whole fade-in, so a panel that merely showed late would be caught.
    // The device is still followed although there is no movie to switch.
    Frames(60);
    for (const char* id : ids)
    {
        CAssetFlashPanel& panel = Panel(id);
        EXPECT_TRUE(panel.IsActive()) << id;
        EXPECT_FALSE(panel.IsRendered()) << id;
        EXPECT_FALSE(Shown(panel)) << id;
        EXPECT_EQ(panel.GetShownDevice(), CAssetFlashPanel::DEVICE_PAD) << id;
        // Called directly as well, outside the level's render pass: without a player it must
        // neither open a pass nor draw, which the empty records below confirm.
        panel.DrawOverlay();
        panel.Deactivate();
    }
    // Again longer than the 500 ms fade, so each panel also goes through the end of its fade-out
    // without a movie.
    Frames(60);
    EXPECT_TRUE(m_Ri.m_Passes.empty());
    EXPECT_TRUE(m_Ri.m_Outside.empty());
    for (const char* id : ids)
    {
        EXPECT_FALSE(Shown(Panel(id))) << id;
    }
}

} // namespace flash_panel_test
