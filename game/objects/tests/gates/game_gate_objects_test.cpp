// The tuners, the universe changer and its indicator, the checkpoints and
// the timer relay in a small level at 120 bpm with fixed 10 ms frames from
// an injected frame source: the game's own descriptions, and the models of
// the packages written into the level's data root by the scene writer, as
// the build writes them.
#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/settings/game_settings.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace gate_tests
{

using namespace game;
using test_assets::CLevelWorld;

// Opens in binary so the bytes arrive unaltered. A missing or empty file records a failure that
// names the path but does not stop the test; the caller then goes on with an empty string.
std::string ReadData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// Uses EXPECT because gtest's fatal ASSERT needs a function returning void. After a parse error
// the caller therefore still receives a scene, with the parser's message in the test log.
JxScene::SScene SceneOf(const std::string& path)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(ReadData(path), &scene, &error)) << path << ": " << error;
    return scene;
}

// The value goes into the attribute unescaped, so it must not hold quotes, ampersands or angle
// brackets.
std::string Setting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// Objects stand on the x axis with y and z at 0, which lets the tests read a node's offset
// straight from an indicator's world z. Without settings the whole settings element is left out,
// so the object keeps its defaults.
std::string Asset(const char* type, const char* id, f32 x, const std::string& settings = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x
        << "\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">";
    if (!settings.empty())
    {
        out << "<settings>" << settings << "</settings>";
    }
    out << "</asset>";
    return out.str();
}

// The contact keeps a pointer to the asset, so it must not be used once the level that owns the
// asset is gone. The remaining fields are zeroed.
CContactInfo TriggerOf(CAsset& other)
{
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = &other;
    return contact;
}

using Colour = std::array<f32, 4>;

// Holds the engine managers, a data root with the generated model files and at most one level. A
// test calls Load, fetches objects with Get, and then either calls them directly or advances time
// with Frame. Declaration order matters: members are destroyed in reverse, so the level and
// resources come after the managers they are used with.
class GateObjects : public ::testing::Test
{
protected:
    static constexpr u32 kFrameMs = 10;

    GateObjects()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        for (const char* file : {"common.xml", "beat_objects.xml", "gate_objects.xml"})
        {
            m_World.m_Data.AddDescriptions(ReadData(std::string("common/assets/descriptions/") + file));
        }
        // The animation list decides two things: which banks are written, and whether the model
        // gets a compiled description at all. The universe changer's model has no animations and
        // so gets neither.
        const struct
        {
            const char* m_Model;
            std::vector<const char*> m_Animations;
        } models[] = {
            {"obj_activable_indicator", {"loop", "downscale"}},
            {"obj_checkpoint", {"off", "load", "switch_off_kcaiiikaoaaa"}},
            {"obj_universe_changer", {}},
            {"obj_loopbox", {"off", "on", "bad", "disable"}},
        };
        for (const auto& m : models)
        {
            const std::string model = m.m_Model;
            const std::string out = "common/assets/objects/" + model + "/";
            const JxScene::SScene scene = SceneOf("packages/scenes/objects/" + model + ".xml");
            // Model and geometry files come from the same parsed scene, so the two cannot
            // disagree.
            m_World.m_Root.Write(out + model + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + model + ".geo", JxScene::WriteGeo(scene));
            for (const char* animation : m.m_Animations)
            {
                const JxScene::SScene bank =
                    SceneOf("packages/scenes/objects/anims/" + model + "_" + animation + ".xml");
                // The source name carries the model as a prefix, the output does not:
                // obj_checkpoint_load.xml becomes anims/load.ani in the model's own folder.
                m_World.m_Root.Write(out + "anims/" + animation + ".ani", JxScene::WriteAni(bank));
            }
            if (!m.m_Animations.empty())
            {
                m_World.WriteCompiled(out + model + ".xmc",
                                      ReadData("packages/data/common/assets/objects/" + model + "/" + model + ".xml"));
            }
        }
        m_Resources = std::make_unique<C3DResourceManager>();
        // Reads m_FrameMs at the time of the call, so a test that changes the frame length changes
        // this source with it: 10 gives 0.01 s. It captures the fixture, which is why the
        // destructor clears it.
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
    }
    // The level goes first, while the resource manager still exists, then the resources. The frame
    // source is cleared last because m_World outlives this body and would otherwise keep a
    // callback into a fixture that is being destroyed.
    ~GateObjects() override
    {
        m_Level.reset();
        m_Resources.reset();
        m_World.m_Services.m_FrameSource = nullptr;
    }

    // The background at 120 bpm, the player (2:2) at x, then the objects.
    CLevel& Load(const std::string& objects, f32 playerX = -200.0f)
    {
        // Written by hand because Asset fixes z at 0 and the player stands at z 1.
        std::ostringstream player;
        player << "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"" << playerX
               << "\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>";
        // The map file is rewritten on each call, so a test can load several different levels one
        // after another. The given objects follow the background and the player.
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "gates", "level.xmc"),
                              "<level>" +
                                  Asset("CAssetBackgroundPhysic", "1", 0,
                                        Setting("bpm", "int", "120") + Setting("beat_marging", "int", "100") +
                                            Setting("music_id", "string", "TMUS")) +
                                  player.str() + objects + "</level>");
        m_World.Select('A', 0);
        // The new level is constructed before the assignment deletes an old one. Tests that load
        // in a loop reset m_Level first, so two levels never exist side by side.
        m_Level = std::make_unique<CLevel>();
        // Loading has to be finished when Enter returns, as no frame is run before the check.
        // OnLoaded comes after it, and only then is the level handed to the test.
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    // The id must exist in the loaded level. T may be the object's own class or a base: the loop
    // box is fetched as CAsset, and elsewhere as CAssetPulse.
    template <class T> T& Get(const char* id) const
    {
        CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0);
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << id;
        return *static_cast<T*>(asset);
    }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    // One step of the level's clock. Both phases get the same length, so n frames advance the
    // level by n times m_FrameMs.
    void Frame()
    {
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
    }
    void Frames(u32 count)
    {
        for (u32 i = 0; i < count; ++i)
        {
            Frame();
        }
    }
    size_t Count(const std::string& entry) const { return m_World.m_Services.Count(entry); }
    // An asset without an actor counts as not shown.
    static bool Shown(const CAsset& asset) { return asset.GetActor() != nullptr && asset.GetActor()->IsVisible(); }

    // "DiffuseColor" of the first material of the model's first entity.
    static Colour DiffuseOf(const CAsset& asset)
    {
        // Stays at -1 when any link of the chain is missing: actor, model, entity, material or
        // parameter. Tests compare with -1 to tell "no such colour" from a real one such as black.
        Colour colour{-1.0f, -1.0f, -1.0f, -1.0f};
        const Kavu::CActor* model = asset.GetActor() != nullptr ? asset.GetActor()->GetModel() : nullptr;
        Kavu::CEntity* entity = model != nullptr ? model->GetEntity(0) : nullptr;
        Kavu::IMaterial* material =
            entity != nullptr && entity->GetMaterialCount() > 0 ? Kavu::FindMaterial(entity->GetMaterial(0)) : nullptr;
        const Kavu::CParameter* parameter =
            material != nullptr ? material->GetSettings().FindByHash(KCRC32::Hash("DiffuseColor")) : nullptr;
        if (parameter != nullptr)
        {
            // Copies four floats, so the parameter has to hold at least four components.
            std::memcpy(colour.data(), material->GetSettings().GetValue(*parameter), sizeof colour);
        }
        return colour;
    }
    // The table supplies three channels and alpha is always 1. The index is not checked here, so
    // it must be a row of the table; the tests use 0 to 2.
    static Colour UniverseColour(u32 universe)
    {
        return {UNIVERSE_COLOURS[universe][0], UNIVERSE_COLOURS[universe][1], UNIVERSE_COLOURS[universe][2], 1.0f};
    }

    // Declared first and so destroyed last: the data root and the services outlive the managers
    // and the level.
    CLevelWorld m_World{{{'A', {"gates"}}}};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::unique_ptr<CLevel> m_Level;
    // Not constant, so a test can run frames of 0 ms. It feeds both the level's updates and the
    // frame source.
    u32 m_FrameMs = kFrameMs;
};

// ---- tuners --------------------------------------------------------------------------

TEST_F(GateObjects, TunersMoveLinearlyWhileHeldAndClampToTheEnds)
{
    // The speed is text because it goes into the level file; an empty string means the setting is
    // not written. With the default speed, 454 frames give 454 * 0.01 * 0.22 = 0.9988, and the
    // 455th would give 1.001, which is clamped to 1.
    const struct
    {
        const char* m_Name;
        const char* m_Type;
        const char* m_Speed;
        u32 m_FrameMs;
        // Frames of holding up, then the value before and after the last.
        u32 m_Frames;
        f32 m_Before;
        f32 m_After;
    } cases[] = {
        // 0.22 a second: 1.0 after 4.55 s, 454 frames still short of it.
        {"default speed", "CAssetTuner", "", 10, 455, 0.9988f, 1.0f},
        {"activable tuner", "CAssetActivableTuner", "", 10, 455, 0.9988f, 1.0f},
        {"speed 0", "CAssetTuner", "0", 10, 1000, 0.0f, 0.0f},
        {"frames of 0 ms", "CAssetTuner", "", 0, 1000, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const std::string speed = *c.m_Speed != 0 ? Setting("speed_tune", "float", c.m_Speed) : "";
        Load(Asset(c.m_Type, "30:30", 10, speed));
        // A cross-cast: the interface is reached from the asset's dynamic type, so both tuner
        // classes are driven through the same calls.
        IPlayerTuner* tuner = dynamic_cast<IPlayerTuner*>(&Get<CAsset>("30:30"));
        ASSERT_NE(tuner, nullptr);
        // Both classes have an m_Value, but the asset is only known as CAsset here, so the class
        // id picks the cast.
        auto value = [&]
        {
            CAsset& asset = Get<CAsset>("30:30");
            return asset.IsA(CAssetTuner::CLASS_ID) ? static_cast<CAssetTuner&>(asset).m_Value
                                                    : static_cast<CAssetActivableTuner&>(asset).m_Value;
        };
        // Changed only after the load. The 0 ms case is last in the table, so every level in this
        // test is still loaded with 10 ms frames.
        m_FrameMs = c.m_FrameMs;
        tuner->TunePlayer(true);
        // Stops one frame short of the end, so that the clamping frame can be looked at alone.
        Frames(c.m_Frames - 1);
        EXPECT_NEAR(value(), c.m_Before, 1e-3f);
        EXPECT_LT(value(), 1.0f);
        Frame();
        EXPECT_FLOAT_EQ(value(), c.m_After);
        // Held on to 10 s it stays; held down as long it is back at 0 exactly.
        Frames(1000 - c.m_Frames);
        // Exact on purpose: a value held against the end must not creep past it or jitter. The
        // cases that already ran 1000 frames add none here.
        EXPECT_EQ(value(), c.m_After);
        tuner->ReleasePlayerTune();
        Frames(10);
        EXPECT_EQ(value(), c.m_After) << "released, nothing moves";
        tuner->TunePlayer(false);
        // The way down from 1 takes about 4.55 s, so the rest of the 10 s presses against the
        // lower end, and the exact 0 shows that it is clamped too.
        Frames(1000);
        EXPECT_EQ(value(), 0.0f);
        // Drops the level before the next case loads its own, and with it the tuner pointer of
        // this round.
        m_Level.reset();
    }
}

TEST_F(GateObjects, TheSettingsOfATunerAreRead)
{
    Load(Asset("CAssetTuner", "30:30", 10,
               Setting("speed_tune", "float", "0.5") + Setting("use_horizontal_tune", "bool", "false")));
    auto& tuner = Get<CAssetTuner>("30:30");
    EXPECT_FLOAT_EQ(tuner.m_SpeedTune, 0.5f);
    EXPECT_FALSE(tuner.m_UseHorizontalTune);
    // Not in the level's settings, so this is the default.
    EXPECT_TRUE(tuner.m_Tunable);
}

// The player has two tuner slots with the newer one in A. Entering 30:30 and then 31:31 leaves A
// at 31:31 and B at 30:30; entering 32:32 while both are taken must leave that pair alone.
TEST_F(GateObjects, AThirdTunerDoesNotChangeWhichTunersThePlayerDrives)
{
    Load(Asset("CAssetTuner", "30:30", 10) + Asset("CAssetTuner", "31:31", 12) + Asset("CAssetTuner", "32:32", 14));
    CContactInfo first = TriggerOf(Get<CAsset>("30:30"));
    CContactInfo second = TriggerOf(Get<CAsset>("31:31"));
    CContactInfo third = TriggerOf(Get<CAsset>("32:32"));
    Player().OnEnterTrigger(first);
    Player().OnEnterTrigger(second);
    Player().OnEnterTrigger(third);
    EXPECT_EQ(Player().m_TunerA, &Get<CAsset>("31:31"));
    EXPECT_EQ(Player().m_TunerB, &Get<CAsset>("30:30"));
}

// ---- universe changer ----------------------------------------------------------------

TEST_F(GateObjects, TheChangerSwitchesTheLevelAndBlendsItsIndicatorInOneSecond)
{
    // The changer belongs to universe 1 while the level starts in 0, so the first switch has
    // somewhere to go.
    CLevel& level = Load(Asset("CAssetUniverseChanger", "40:40", 10, Setting("universe_changer", "int", "1")));
    auto& changer = Get<CAssetUniverseChanger>("40:40");
    ASSERT_NE(changer.m_Indicator, nullptr) << "the model's dummy_activable";
    CAsset& indicator = *changer.m_Indicator;
    EXPECT_EQ(changer.m_Current, 1);
    EXPECT_EQ(changer.m_Initial, 1);
    EXPECT_EQ(DiffuseOf(indicator), UniverseColour(1)) << "Start tints it";
    // The changer stands at z 0, so the 2.5 is the offset of the model's node.
    EXPECT_NEAR(indicator.GetWorldPosition().z, 2.5f, 1e-4f);

    ASSERT_EQ(level.m_Universe, 0);
    // The argument is the universe being left. The level moves to the changer's own universe, and
    // the indicator blends from that universe's colour to the colour of the one left behind, here
    // from 1 to 0.
    EXPECT_TRUE(changer.SwitchTo(level.m_Universe));
    EXPECT_EQ(level.m_Universe, 1);
    EXPECT_EQ(Count("sfx SWAP"), 1u);
    EXPECT_EQ(changer.m_Current, 1) << "the base keeps its universe";
    ASSERT_TRUE(changer.m_Blending);
    // 50 frames of 10 ms are 500 of the 1000 ms, so each channel should be the mean of both
    // colours.
    Frames(50);
    const Colour half = DiffuseOf(indicator);
    for (u32 i = 0; i < 3; ++i)
    {
        // One frame moves a channel by at most a hundredth of its range if the colours lie between
        // 0 and 1, so 0.011 allows for being about one frame off.
        EXPECT_NEAR(half[i], 0.5f * (UNIVERSE_COLOURS[1][i] + UNIVERSE_COLOURS[0][i]), 0.011f) << i;
    }
    Frames(49);
    EXPECT_TRUE(changer.m_Blending) << "990 ms";
    Frame();
    EXPECT_FALSE(changer.m_Blending);
    // The elapsed time rests at the blend's length.
    EXPECT_EQ(changer.m_BlendElapsed, 1000u);
    // Compared exactly, so the last step has to land on the target colour itself and not on a
    // rounded value beside it.
    EXPECT_EQ(DiffuseOf(indicator), UniverseColour(0)) << "exactly the end at 1000 ms";

    // Into the universe the level is in already: nothing at all.
    EXPECT_FALSE(changer.SwitchTo(level.m_Universe));
    EXPECT_EQ(Count("sfx SWAP"), 1u);
    EXPECT_FALSE(changer.m_Blending);
}

// A reset starts a blend even if the changer never left its initial universe. Both ends are then
// the same colour, and the comparison is exact in all 100 frames: interpolating between equal ends
// must not disturb the value or flash another colour.
TEST_F(GateObjects, ResettingAChangerAtItsInitialUniverseBlendsToTheSameColour)
{
    Load(Asset("CAssetUniverseChanger", "40:40", 10, Setting("universe_changer", "int", "2")));
    auto& changer = Get<CAssetUniverseChanger>("40:40");
    ASSERT_NE(changer.m_Indicator, nullptr);
    changer.ResetUniverse();
    EXPECT_TRUE(changer.m_Blending);
    EXPECT_EQ(changer.m_Current, 2);
    for (u32 i = 0; i < 100; ++i)
    {
        Frame();
        // ASSERT ends the test at the first wrong frame; the streamed index tells which one.
        ASSERT_EQ(DiffuseOf(*changer.m_Indicator), UniverseColour(2)) << i;
    }
    EXPECT_FALSE(changer.m_Blending);
}

// One value above the valid range and one below it. The indicator still exists, but there is no
// colour to tint it with, and SwitchTo must refuse before it touches the level, the sound or the
// blend.
TEST_F(GateObjects, AChangerOfAUniverseThatDoesNotExistSwitchesNothing)
{
    CLevel& level = Load(Asset("CAssetUniverseChanger", "40:40", 10, Setting("universe_changer", "int", "3")) +
                         Asset("CAssetUniverseChanger", "41:41", 20, Setting("universe_changer", "int", "-1")));
    for (const char* id : {"40:40", "41:41"})
    {
        SCOPED_TRACE(id);
        auto& changer = Get<CAssetUniverseChanger>(id);
        ASSERT_NE(changer.m_Indicator, nullptr);
        // Since DiffuseOf gives -1 for a missing parameter, an alpha of 1 also shows that the
        // material was found and still has a colour.
        EXPECT_EQ(DiffuseOf(*changer.m_Indicator)[3], 1.0f) << "Start wrote no colour";
        EXPECT_FALSE(changer.SwitchTo(level.m_Universe));
        EXPECT_FALSE(changer.m_Blending);
    }
    EXPECT_EQ(level.m_Universe, 0);
    EXPECT_EQ(Count("sfx SWAP"), 0u);
}

// The changer is a local object outside the level's manager, so the test makes the Init, Start and
// Update calls itself. The empty level provides the universe that SwitchTo changes. The local is
// destroyed before the fixture tears the level down.
TEST_F(GateObjects, AChangerWithoutItsNodeHasNoIndicatorButStillBlends)
{
    Load("");
    CAssetUniverseChanger bare;
    bare.Init();
    EXPECT_EQ(bare.m_Indicator, nullptr);
    // Set by hand because no settings were read. It must differ from the level's universe 0, or
    // SwitchTo would do nothing.
    bare.m_Current = 1;
    bare.Start();
    EXPECT_TRUE(bare.SwitchTo(0));
    // A single step as long as the whole blend has to finish it, not just start it.
    bare.Update(1000);
    EXPECT_FALSE(bare.m_Blending);
    EXPECT_EQ(bare.m_BlendElapsed, 1000u);
}

// ---- indicator -----------------------------------------------------------------------

TEST_F(GateObjects, TheIndicatorLoopsShrinksHidesAndComesBack)
{
    Load(Asset("CAssetUniverseChanger", "40:40", 10));
    auto* indicator = AssetAs<CAssetActivableIndicator>(Get<CAssetUniverseChanger>("40:40").m_Indicator);
    ASSERT_NE(indicator, nullptr);
    const u32 loop = CAssetActivableIndicator::LOOP_ANIMATION;
    const u32 downscale = CAssetActivableIndicator::DOWNSCALE_ANIMATION;
    CAssetManager& manager = *m_Level->GetAssetManager();
    // Asks the manager's list itself. The steps below compare it with the indicator's own
    // m_OnUpdateList flag, since the two must agree.
    auto onList = [&] { return manager.GetUpdateList().Contains(indicator); };

    // Created and never touched: initialised once, looping, off the list.
    EXPECT_TRUE(indicator->IsInitialised());
    EXPECT_EQ(Layer0Animation(*indicator), loop);
    EXPECT_TRUE(indicator->m_Looping);
    EXPECT_FALSE(onList());

    // The rows run in order on one indicator, so each starts from the state the previous row left;
    // inserting or moving a row changes what the later ones should expect.
    const struct
    {
        const char* m_Step;
        std::function<void()> m_Do;
        u32 m_Animation;
        bool m_Looping;
        // Independent of m_Looping: StartLoop during a downscale changes the animation but leaves
        // this set, and the indicator stays on the update list. It clears once the downscale
        // animation has played out, which also hides the indicator and takes it off the list.
        bool m_Downscaling;
        // Being enabled by culling is not enough: after the downscale has run out, Enable leaves
        // the indicator hidden until StartLoop is called. While it loops, Disable and Enable hide
        // and show it.
        bool m_Shown;
        bool m_OnList;
    } steps[] = {
        {"downscale", [&] { indicator->StartDownscale(); }, downscale, false, true, true, true},
        {"downscale again", [&] { indicator->StartDownscale(); }, downscale, false, true, true, true},
        {"loop while shrinking", [&] { indicator->StartLoop(); }, loop, true, true, true, true},
        {"a second later, still looping", [&] { Frames(100); }, loop, true, true, true, true},
        {"downscale runs out", [&] { indicator->StartDownscale(), Frames(100); }, downscale, false, false, false,
         false},
        {"culling enables it", [&] { indicator->Enable(1); }, downscale, false, false, false, false},
        {"loop again", [&] { indicator->StartLoop(); }, loop, true, false, true, false},
        {"culled", [&] { indicator->Disable(1); }, loop, true, false, false, false},
        {"back in view", [&] { indicator->Enable(1); }, loop, true, false, true, false},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.m_Step);
        s.m_Do();
        EXPECT_EQ(Layer0Animation(*indicator), s.m_Animation);
        EXPECT_EQ(indicator->m_Looping, s.m_Looping);
        EXPECT_EQ(indicator->m_Downscaling, s.m_Downscaling);
        EXPECT_EQ(Shown(*indicator), s.m_Shown);
        EXPECT_EQ(onList(), s.m_OnList);
        EXPECT_EQ(indicator->m_OnUpdateList, s.m_OnList);
    }
}

// The step table above only asks whether the list contains the indicator, which would also hold if
// it were listed twice. Here the entries are counted.
TEST_F(GateObjects, ASecondDownscaleRegistersTheIndicatorOnce)
{
    Load(Asset("CAssetUniverseChanger", "40:40", 10));
    auto* indicator = AssetAs<CAssetActivableIndicator>(Get<CAssetUniverseChanger>("40:40").m_Indicator);
    ASSERT_NE(indicator, nullptr);
    indicator->StartDownscale();
    indicator->StartDownscale();
    const CKArray<CAsset*>& updates = m_Level->GetAssetManager()->GetUpdateList();
    EXPECT_EQ(std::count(updates.begin(), updates.end(), indicator), 1);
    EXPECT_EQ(Layer0Animation(*indicator), CAssetActivableIndicator::DOWNSCALE_ANIMATION);
    EXPECT_TRUE(indicator->m_Downscaling);
}

TEST_F(GateObjects, SetColorOnAMaterialWithoutDiffuseColourChangesNothing)
{
    // The loop box's materials show textures and have no colour.
    Load(Asset("CAssetLoop", "21:21", 20));
    CAsset& loop = Get<CAsset>("21:21");
    // A free-standing indicator whose material is pointed at the loop box by hand, in place of a
    // model of its own.
    CAssetActivableIndicator marker;
    marker.m_Material.FindFirst(loop.GetActor());
    // Without a found material SetColor would have nothing to work on, and the check at the end
    // would prove nothing.
    ASSERT_TRUE(marker.m_Material.IsFound());
    const f32 red[4] = {1, 0, 0, 1};
    marker.SetColor(red);
    EXPECT_EQ(DiffuseOf(loop)[0], -1.0f) << "no parameter was added";
}

// The marker is held by the pulse base class, so the loop box is fetched as CAssetPulse. The owner
// is at x 20 and z 0; the marker shares its x, and the 3 in z is the node's offset.
TEST_F(GateObjects, APulseObjectGetsItsMarkerAtItsNode)
{
    Load(Asset("CAssetLoop", "21:21", 20));
    auto& loop = Get<CAssetPulse>("21:21");
    auto* indicator = AssetAs<CAssetActivableIndicator>(loop.m_Indicator);
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->IsInitialised());
    EXPECT_EQ(Layer0Animation(*indicator), CAssetActivableIndicator::LOOP_ANIMATION);
    EXPECT_NEAR(indicator->GetWorldPosition().x, 20.0f, 1e-4f);
    EXPECT_NEAR(indicator->GetWorldPosition().z, 3.0f, 1e-4f);
    EXPECT_NE(DiffuseOf(*indicator)[0], -1.0f) << "its material was found";
}

// Owner and indicator deleted in either order, and the level torn down with
// both: the indicator is deleted once (ASan sees any second delete).
TEST_F(GateObjects, OwnerAndIndicatorAreDeletedOnceInEitherOrder)
{
    // Each case loads a fresh level and deletes two kinds of owner in turn, the changer and the
    // loop box, each together with its indicator.
    const struct
    {
        const char* m_Name;
        bool m_IndicatorFirst;
        // Both requests are made with no frame between them, so both objects are waiting when the
        // next frame runs.
        bool m_Together;
    } cases[] = {
        {"owner first", false, false},
        {"indicator first", true, false},
        {"both queued, indicator first", true, true},
        {"both queued, owner first", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Load(Asset("CAssetUniverseChanger", "40:40", 10) + Asset("CAssetLoop", "21:21", 20));
        CAssetManager& manager = *m_Level->GetAssetManager();
        for (const char* id : {"40:40", "21:21"})
        {
            CAsset* owner = &Get<CAsset>(id);
            // Each class has its own m_Indicator, so the class id decides the cast.
            CAsset* indicator = owner->IsA(CAssetPulse::CLASS_ID)
                                    ? static_cast<CAssetPulse*>(owner)->m_Indicator
                                    : static_cast<CAssetUniverseChanger*>(owner)->m_Indicator;
            ASSERT_NE(indicator, nullptr);
            const u32 before = manager.GetAssets().GetCount();
            CAsset* first = c.m_IndicatorFirst ? indicator : owner;
            CAsset* second = c.m_IndicatorFirst ? owner : indicator;
            // Only queues the asset; the deletion happens in a later frame. That is why the order
            // of requests and frames makes the cases differ.
            manager.RequestDestroy(first);
            if (!c.m_Together)
            {
                Frame();
            }
            if (!c.m_Together && c.m_IndicatorFirst)
            {
                // The owner forgot it on its deletion.
                const bool forgotten = owner->IsA(CAssetPulse::CLASS_ID)
                                           ? static_cast<CAssetPulse*>(owner)->m_Indicator == nullptr
                                           : static_cast<CAssetUniverseChanger*>(owner)->m_Indicator == nullptr;
                EXPECT_TRUE(forgotten);
            }
            // With the owner deleted first and alone, no second request is made: the owner has to
            // take its indicator along, and that pointer must not be used any more.
            if (c.m_Together || c.m_IndicatorFirst)
            {
                manager.RequestDestroy(second);
            }
            // Two frames leave room for a deletion that is itself queued while the first frame
            // deletes the other object.
            Frame();
            Frame();
            // Owner and indicator are both gone and nothing else is.
            EXPECT_EQ(manager.GetAssets().GetCount(), before - 2) << id;
        }
        m_Level.reset();
    }
    // Teardown with owners and indicators alive, in list order and not.
    Load(Asset("CAssetUniverseChanger", "40:40", 10) + Asset("CAssetLoop", "21:21", 20) +
         Asset("CAssetUniverseChanger", "41:41", 30));
    // No frame follows, so the teardown meets an indicator whose destruction is requested but not
    // yet carried out.
    m_Level->GetAssetManager()->RequestDestroy(Get<CAssetUniverseChanger>("41:41").m_Indicator);
    m_Level.reset();
}

// ---- checkpoints ---------------------------------------------------------------------

TEST_F(GateObjects, CheckpointsTakenInTurnSwitchEachOtherOff)
{
    // No frame is run in this test: the contacts and activations are direct calls, so the sounds
    // and animations come from the steps alone.
    CLevel& level =
        Load(Asset("CAssetCheckpoint", "50:50", 10) + Asset("CAssetActivableCheckpoint", "51:51", 20), -5.0f);
    auto& a = Get<CAssetCheckpoint>("50:50");
    auto& b = Get<CAssetActivableCheckpoint>("51:51");
    const u32 idle = CAssetCheckpoint::IDLE_ANIMATION;
    const u32 load = CAssetCheckpoint::LOAD_ANIMATION;
    const u32 off = CAssetCheckpoint::OFF_ANIMATION;
    EXPECT_EQ(off, KCRC32::Hash("switch_off_kcaiiikaoaaa")) << "the model's name for the key";
    EXPECT_EQ(Layer0Animation(a), idle);
    EXPECT_EQ(Layer0Animation(b), idle);

    CContactInfo player = TriggerOf(Player());
    // Checkpoint B serves as the asset that is not the player.
    CContactInfo other = TriggerOf(b);
    // The rows build on each other. Taking a checkpoint plays its load animation and switches the
    // previous one off; taking the current one again changes nothing and makes no sound. One that
    // was switched off can be taken again, as the last row does with A.
    const struct
    {
        const char* m_Step;
        std::function<void()> m_Do;
        CAsset* m_Current;
        u32 m_A;
        u32 m_B;
        // The total since the test began, not the sounds of this step.
        size_t m_Sounds;
    } steps[] = {
        {"another asset walks into A", [&] { a.OnTriggerEnter(other); }, nullptr, idle, idle, 0},
        {"the player walks into A", [&] { a.OnTriggerEnter(player); }, &a, load, idle, 1},
        {"and again", [&] { a.OnTriggerEnter(player); }, &a, load, idle, 1},
        {"B is activated", [&] { b.Activate(); }, &b, off, load, 2},
        {"B again", [&] { b.ActivatedBy(&a); }, &b, off, load, 2},
        {"A again", [&] { a.OnTriggerEnter(player); }, &a, load, off, 3},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.m_Step);
        s.m_Do();
        EXPECT_EQ(level.m_Checkpoint, s.m_Current);
        EXPECT_EQ(Layer0Animation(a), s.m_A);
        EXPECT_EQ(Layer0Animation(b), s.m_B);
        EXPECT_EQ(Count("sfx CHPT"), s.m_Sounds);
    }
    EXPECT_TRUE(b.IsActive()) << "stays set";
    // The last step went back to A at x 10, so the respawn point must have moved back from B at x
    // 20.
    EXPECT_NEAR(Player().m_RespawnPosition.x, 10.0f, 1e-4f);
}

// The checkpoint is a local without model or level entry. Being taken must not depend on an
// animation that can be played; Layer0Animation gives 0 for it.
TEST_F(GateObjects, ACheckpointWithoutAModelIsTakenWithItsSound)
{
    CLevel& level = Load("");
    CAssetActivableCheckpoint bare;
    bare.Init();
    bare.Activate();
    EXPECT_EQ(level.m_Checkpoint, &bare);
    EXPECT_EQ(Count("sfx CHPT"), 1u);
    EXPECT_EQ(Layer0Animation(bare), 0u);
    // The level outlives the local checkpoint, so its pointer is cleared before the checkpoint
    // goes out of scope.
    level.SetCheckpoint(nullptr);
}

// Both kinds are hidden and shown alike. The trigger is checked on the walked-in kind, which must
// not be taken while it is culled.
TEST_F(GateObjects, CullingHidesACheckpointAndSwitchesItsTriggerOff)
{
    Load(Asset("CAssetCheckpoint", "50:50", 10) + Asset("CAssetActivableCheckpoint", "51:51", 20));
    auto& a = Get<CAssetCheckpoint>("50:50");
    auto& b = Get<CAssetActivableCheckpoint>("51:51");
    a.Disable(1);
    b.Disable(1);
    EXPECT_FALSE(Shown(a));
    EXPECT_FALSE(Shown(b));
    EXPECT_FALSE(a.GetTrigger()->IsEnabled());
    a.Enable(1);
    b.Enable(1);
    EXPECT_TRUE(Shown(a));
    EXPECT_TRUE(Shown(b));
    EXPECT_TRUE(a.GetTrigger()->IsEnabled());
}

// The changer moves the level from 0 to 2 and its indicator ends in colour 0. The checkpoint then
// stores universe 2, and the level is moved on to 1. Restoring must bring back 2, and also reset
// the changer so that its indicator returns to colour 2.
TEST_F(GateObjects, ARespawnReturnsToTheCheckpointsUniverse)
{
    CLevel& level = Load(Asset("CAssetActivableCheckpoint", "51:51", 20) +
                         Asset("CAssetUniverseChanger", "40:40", 10, Setting("universe_changer", "int", "2")));
    auto& changer = Get<CAssetUniverseChanger>("40:40");
    ASSERT_NE(changer.m_Indicator, nullptr);
    ASSERT_TRUE(changer.SwitchTo(level.m_Universe));
    // 100 frames are the full second of the blend, so the indicator is at rest before the
    // checkpoint is taken.
    Frames(100);
    EXPECT_EQ(DiffuseOf(*changer.m_Indicator), UniverseColour(0)) << "the colour the level left";
    Get<CAssetActivableCheckpoint>("51:51").Activate();
    EXPECT_EQ(level.m_CheckpointUniverse, 2);
    // Moves the level without the changer, so the stored universe and the current one differ
    // before the restore.
    level.ChangeUniverse(nullptr, 1);

    level.RestoreCheckpointState();
    EXPECT_EQ(level.m_Universe, 2);
    EXPECT_TRUE(changer.m_Blending);
    EXPECT_EQ(changer.m_Current, 2);
    Frames(100);
    EXPECT_EQ(DiffuseOf(*changer.m_Indicator), UniverseColour(2));
}

// Taking a checkpoint flashes the theme's glitch for a second: the glitch in
// 'A' and 'Z', the dub glitch in 'B', nothing elsewhere.
TEST(CheckpointFlash, TheThemeDecidesWhichGlitchFlashes)
{
    // Runs without the fixture and its level: the render interface, display, post-process engine
    // and settings are created here, before the manager that is initialised on top of them.
    Kavu::CRenderInterface renderInterface;
    Kavu::CDisplay display;
    KavuHD::CPostProcessManager engine;
    CGameSettings settings;
    CPostProcessManager post;
    post.Init();
    const struct
    {
        char m_Theme;
        bool m_Glitch;
        bool m_GlitchDub;
    } cases[] = {{'D', false, false}, {'A', true, false}, {'B', false, true}, {'Z', true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Theme);
        settings.SetThemeLetter(c.m_Theme);
        // The previous theme may have left a glitch on, so both are switched off before each case.
        post.GetGlitch()->SetEnabled(false);
        post.GetGlitchDub()->SetEnabled(false);
        CAssetCheckpoint walked;
        CAssetActivableCheckpoint activated;
        for (CAsset* checkpoint : {static_cast<CAsset*>(&walked), static_cast<CAsset*>(&activated)})
        {
            // ShowActivation is called on the concrete objects, as the loop variable is only a
            // CAsset pointer.
            if (checkpoint == &walked)
            {
                walked.ShowActivation();
            }
            else
            {
                activated.ShowActivation();
            }
            EXPECT_EQ(post.GetGlitch()->IsEnabled(), c.m_Glitch);
            EXPECT_EQ(post.GetGlitchDub()->IsEnabled(), c.m_GlitchDub);
            // 'D' comes first: nothing has set the timer yet.
            EXPECT_EQ(post.GetGlitchTimer(), c.m_Glitch || c.m_GlitchDub ? 1000 : 0);
        }
    }
}

// ---- timer ---------------------------------------------------------------------------

TEST_F(GateObjects, TheTimerActivatesAndDeactivatesItsListAfterItsDelays)
{
    // Four ids, of which two are activables. The player 2:2 exists but is of another class, and
    // 99:99 does not exist; the list must drop both.
    const std::string targets = Setting("activable_asset", "asset_list", "60:60;61:61;2:2;99:99");
    const struct
    {
        const char* m_Name;
        const char* m_Time;
        const char* m_TimeDeactivate;
        // ms from Activate to the targets' activation, from Deactivate to
        // their deactivation.
        u32 m_ActivatedAfter;
        // A delay costs one frame more than its length, because the frame on which the count
        // reaches it does not fire yet: 300 gives 310. Without a delay, deactivation happens
        // inside the call itself and takes 0 ms, while activation still waits for the next frame.
        u32 m_DeactivatedAfter;
    } cases[] = {
        {"no delays", "0", "0", 10, 0},
        {"one second", "1000", "0", 1010, 0},
        {"both delays", "200", "300", 210, 310},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Load(Asset("CAssetActivable", "60:60", 10) + Asset("CAssetActivable", "61:61", 12) +
             Asset("CAssetTimerActivable", "70:70", 14,
                   targets + Setting("time", "int", c.m_Time) + Setting("time_deactivate", "int", c.m_TimeDeactivate)));
        auto& timer = Get<CAssetTimerActivable>("70:70");
        auto& first = Get<CAssetActivable>("60:60");
        auto& second = Get<CAssetActivable>("61:61");
        EXPECT_EQ(timer.m_Targets.GetCount(), 2u) << "the player and an unknown id are no activables";
        // Runs frames until both targets have the wanted state and returns the time this took, 0
        // if they had it already. The 5000 ms limit ends the loop if a target never changes, and
        // the comparison with the expected time then fails.
        auto until = [&](bool active)
        {
            u32 ms = 0;
            for (; ms < 5000 && (first.IsActive() != active || second.IsActive() != active); ms += kFrameMs)
            {
                Frame();
            }
            return ms;
        };
        timer.ActivatedBy(&first);
        EXPECT_FALSE(first.IsActive()) << "never inside Activate";
        EXPECT_EQ(until(true), c.m_ActivatedAfter);
        EXPECT_FALSE(timer.m_OnUpdateList);
        timer.Deactivate();
        EXPECT_EQ(until(false), c.m_DeactivatedAfter);
        // Half a second more, to show that no leftover activation switches the targets on again.
        Frames(50);
        EXPECT_FALSE(first.IsActive() || second.IsActive());
        m_Level.reset();
    }
}

// The second call comes at 500 ms. If the count went on from there, the target would be active
// some 510 ms later; instead it is still off after another 1000 ms and comes on with the frame
// after that.
TEST_F(GateObjects, ASecondActivationRestartsTheTimersCount)
{
    Load(Asset("CAssetActivable", "60:60", 10) +
         Asset("CAssetTimerActivable", "70:70", 14,
               Setting("activable_asset", "asset_list", "60:60") + Setting("time", "int", "1000")));
    auto& timer = Get<CAssetTimerActivable>("70:70");
    auto& target = Get<CAssetActivable>("60:60");
    timer.Activate();
    Frames(50);
    timer.Activate();
    Frames(100);
    EXPECT_FALSE(target.IsActive()) << "1000 ms after the second call, not yet";
    Frame();
    EXPECT_TRUE(target.IsActive());
}

// Without time_deactivate, Deactivate acts at once on the target but does not cancel the
// activation under way. It sets that count back to the start: the target comes on 101 frames after
// Deactivate, not 101 frames after Activate.
TEST_F(GateObjects, AnImmediateDeactivationKeepsTheRestartedActivationPending)
{
    Load(Asset("CAssetActivable", "60:60", 10) +
         Asset("CAssetTimerActivable", "70:70", 14,
               Setting("activable_asset", "asset_list", "60:60") + Setting("time", "int", "1000")));
    auto& timer = Get<CAssetTimerActivable>("70:70");
    auto& target = Get<CAssetActivable>("60:60");
    // Switched on directly, so that the timer's immediate deactivation has a visible effect.
    target.Activate();
    timer.Activate();
    Frames(50);
    timer.Deactivate();
    EXPECT_FALSE(target.IsActive()) << "at once";
    EXPECT_TRUE(timer.m_OnUpdateList);
    EXPECT_TRUE(timer.m_Activating);
    Frames(100);
    EXPECT_FALSE(target.IsActive());
    Frame();
    EXPECT_TRUE(target.IsActive()) << "the restarted count passed the time";
}

} // namespace gate_tests
