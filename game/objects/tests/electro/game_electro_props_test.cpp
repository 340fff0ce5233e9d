// The props of the electro levels 1-2 and 1-3 in small level lists loaded
// through the level's own loading, on 10 ms frames at 120 bpm, with their
// own models: the packages' scenes and layer tables written into the level's
// data root as the build writes them. The power station over pulses and
// pulse ticks, its lights and list; the upward checkpoints; the eggs and
// webs the player touches; the song webs' four models; the level 1-3
// scenery's one-off animations.
#include "jx_objects/electro/game_lvl12_props.h"
#include "jx_objects/electro/game_lvl13_props.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"

#include <cmath>
#include <functional>

namespace
{

using namespace game;
using namespace test_objects;

// Tests the electro props by loading short asset lists, sending the props pulses, beats, contacts,
// activations and culling, and comparing animations, recorded sounds, hidden nodes and player
// state. The ElectroProps fixture first writes the models, animations and layer tables into the
// test world's data root, because a Load afterwards reads them from there. PowerStation adds a
// station with a list of targets on top of it. Sounds gather in a log that TakeSounds empties, so
// a check covers what was played since the last take. The final test needs no level and checks the
// sound table against the built bank.
const std::string kElectroPropScenes = std::string(JX_DATA_DIR) + "/packages/scenes/";
const std::string kElectroPropData = std::string(JX_DATA_DIR) + "/packages/data/";

class ElectroProps : public ClubRockLevel
{
protected:
    ElectroProps()
    {
        // The object descriptions and models go into the world here, before a test calls Load. A
        // test that needs a changed model writes it again over this one, also before loading.
        m_World.m_Data.AddDescriptions(ReadDescriptions("gate_objects.xml"));
        m_World.m_Data.AddDescriptions(ReadDescriptions("electro_props.xml"));
        for (const char* model :
             {"lvl12_egg_glow/lvl12_egg_glow", "lvl12_fix_web/lvl12_fix_web", "lvl12_song_web/web01",
              "lvl12_song_web/web02", "lvl12_song_web/web03", "lvl12_song_web/web04"})
        {
            WriteProp(std::string("int_details/") + model);
        }
        WriteLayeredProp("lvl12_power_station", {"diode00", "diode01", "diode02", "diode03", "diode04"});
        WriteLayeredProp("lvl13_intro", {"fall", "idle"});
        WriteLayeredProp("lvl13_destruct", {"idle1", "broke", "idle2"});
        const std::string checkpoint = "common/assets/objects/obj_checkpoint/";
        WriteScene(ReadObjectTestFile(kElectroPropScenes + "objects/obj_checkpoint.xml"),
                   checkpoint + "obj_checkpoint");
        for (const char* animation : {"off", "load", "switch_off_kcaiiikaoaaa"})
        {
            WriteScene(ReadObjectTestFile(kElectroPropScenes + "objects/anims/obj_checkpoint_" + animation + ".xml"),
                       checkpoint + "anims/" + animation);
        }
        m_World.WriteCompiled(checkpoint + "obj_checkpoint.xmc",
                              ReadObjectTestFile(kElectroPropData + checkpoint + "obj_checkpoint.xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~ElectroProps() override
    {
        // The level has to go while the resource manager and the Kavu managers still exist, since
        // its actors hold models made through them. Without this line the members of this class
        // would be destroyed first, because C++ destroys a derived class's members before its
        // base's, and the level belongs to the base.
        m_Level.reset();
        m_Resources.reset();
    }

    // gtest's fatal assertions need a function returning void and cannot stand in a constructor,
    // so the constructor's writes come through here. A failure is recorded and ends this call
    // only; the writes after it still run.
    void WriteScene(const std::string& text, const std::string& out)
    {
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }
    // A model holding its own animations.
    void WriteProp(const std::string& rel)
    {
        WriteScene(ReadObjectTestFile(kElectroPropScenes + "props/" + rel + ".xml"), "common/assets/" + rel);
    }
    // A model with its animations on layers; the model's text may be
    // changed first.
    void WriteLayeredProp(const std::string& model, const std::vector<std::string>& animations,
                          const std::function<void(std::string&)>& edit = nullptr)
    {
        const std::string rel = "int_details/" + model + "/";
        std::string text = ReadObjectTestFile(kElectroPropScenes + "props/" + rel + model + ".xml");
        // Runs on the text before it is turned into a scene, so a test can rename a node and get a
        // model that lacks it.
        if (edit)
        {
            edit(text);
        }
        WriteScene(text, "common/assets/" + rel + model);
        for (const std::string& animation : animations)
        {
            WriteScene(ReadObjectTestFile(kElectroPropScenes + "props/" + rel + "anims/" + animation + ".xml"),
                       "common/assets/" + rel + "anims/" + animation);
        }
        // The layer table goes next to the model under the same name with the ending xmc;
        // WriteProp writes no such table.
        m_World.WriteCompiled("common/assets/" + rel + model + ".xmc",
                              ReadObjectTestFile(kElectroPropData + "common/assets/" + rel + model + ".xml"));
    }

    // Returns the calls logged so far and leaves the log empty. A test calls it without using the
    // result to drop sounds it does not want to check.
    std::vector<std::string> TakeSounds() { return std::exchange(m_Sounds.m_Calls, {}); }
    // Null when the asset has no actor, the actor no layer 0 or the layer no current animation.
    // The pointer is to what plays now: a test that starts another animation asks again.
    static Kavu::CAnimation* Layer0Instance(const CAsset& asset)
    {
        CAnimationLayer* layer = asset.GetActor() != nullptr ? asset.GetActor()->GetLayer(0) : nullptr;
        return layer != nullptr ? layer->GetCurrentInstance() : nullptr;
    }
    static bool Layer0Looping(const CAsset& asset)
    {
        return HasLayer0(asset) && asset.GetActor()->GetLayer(0)->IsLooping();
    }
    bool InBeats(CAssetRhythmic& asset) const
    {
        for (u32 i = 0; i < Clock().GetRhythmicCount(); ++i)
        {
            // The cast gives the address of the asset's IBeatReceiver part, which with several
            // bases can differ from the address of the asset itself.
            if (Clock().GetRhythmic(i) == static_cast<IBeatReceiver*>(&asset))
            {
                return true;
            }
        }
        return false;
    }
    void Frames(u32 n)
    {
        for (u32 i = 0; i < n; ++i)
        {
            Frame();
        }
    }
    // Tests the condition before each frame, so one that already holds costs no frame. It is
    // called once more for the result, so it should have no side effects, and success on the very
    // last frame still counts. The default of 1000 frames is 10 seconds.
    template <class F> bool FramesUntil(F&& done, u32 n = 1000)
    {
        for (u32 i = 0; i < n && !done(); ++i)
        {
            Frame();
        }
        return done();
    }
    // A contact that begins with some other asset and not with the player, for checking that a
    // prop ignores it.
    CContactInfo ContactOf(CAsset& other) const
    {
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = &other;
        return contact;
    }

    Kavu::CScene m_Scene;
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    // Declared last, so it is also destroyed before the scene and the managers above, even without
    // the reset in the destructor.
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// ---- the power station -------------------------------------------------------------------

const u32 kStationDiode[5] = {KCRC32::Hash("diode00"), KCRC32::Hash("diode01"), KCRC32::Hash("diode02"),
                              KCRC32::Hash("diode03"), KCRC32::Hash("diode04")};

// Adds the station with its list, and a reader for its four lights.
class PowerStation : public ElectroProps
{
protected:
    // The station 70:1 at x 10 with its list: the activable 71:1, an id that
    // names nothing, the player (no activable) and the destruction prop 71:2.
    CAssetLvl12PowerStation& LoadStation(const std::string& extra = "")
    {
        Load(ClubAsset("CAssetActivable", "71:1", 30.0f, 0.0f) + ClubAsset("CAssetLvl13Destruct", "71:2", 40.0f, 0.0f) +
             ClubAsset("CAssetLvl12PowerStation", "70:1", 10.0f, 0.0f,
                       ClubSetting("activable_asset", "asset_list", "71:1;99:9;2:2;71:2") +
                           ClubSetting("sound_id", "string", "STLP") + extra));
        return Get<CAssetLvl12PowerStation>("70:1");
    }
    // The result is in the order green01, green02, red01, red02, true for shown. It asks whether a
    // name is hidden, so a light that the model lacks reads as shown.
    static std::vector<bool> Lights(const CAsset& asset)
    {
        std::vector<bool> shown;
        for (const char* name : {"green01", "green02", "red01", "red02"})
        {
            shown.push_back(!asset.GetActor()->IsNodeHidden(name));
        }
        return shown;
    }
};

TEST_F(PowerStation, PulsesOnEvenTicksLightADiodeEachAndOddTicksResetIt)
{
    auto& station = LoadStation();
    ASSERT_TRUE(HasLayer0(station));
    EXPECT_EQ(kStationDiode[0], Layer0Animation(station));
    EXPECT_TRUE(Layer0Looping(station));
    EXPECT_EQ(std::vector<std::string>{"loop3d STLP 10 0"}, TakeSounds()) << "started with the level";
    auto pulse = [&] { station.OnPulse(); };
    auto tick = [&] { station.OnPulseTick(); };
    auto failed = [&] { static_cast<IPlayerPulseFailure&>(station).OnPlayerPulseFailed(); };
    // The steps run on one station and build on each other. Pulses on tick 0 raise the progress to
    // 1 and 2, a pulse on tick 1 resets it, and after tick 2 pulses count again. The player's
    // failed pulse resets it too, on an even tick. The last three pulses leave it at 3, one short
    // of done.
    const struct
    {
        const char* m_Step;
        std::function<void()> m_Do;
        u32 m_Progress;
        // The diode shown, and whether it loops (a tick shows none).
        bool m_Shows;
        bool m_Looping;
        std::vector<std::string> m_Sounds;
    } steps[] = {
        {"a pulse on tick 0", pulse, 1, true, false, {"play HEB1"}},
        {"a second pulse within the same beat", pulse, 2, true, false, {"play HEB1"}},
        {"tick 1", tick, 2, false, false, {}},
        {"a pulse on an odd tick resets", pulse, 0, true, true, {"play RES1"}},
        {"tick 2", tick, 0, false, false, {}},
        {"pulse", pulse, 1, true, false, {"play HEB1"}},
        {"the player's failed pulse resets", failed, 0, true, true, {"play RES1"}},
        {"pulse", pulse, 1, true, false, {"play HEB1"}},
        {"pulse", pulse, 2, true, false, {"play HEB1"}},
        {"pulse", pulse, 3, true, false, {"play HEB1"}},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.m_Step);
        s.m_Do();
        EXPECT_EQ(s.m_Progress, station.m_Progress);
        if (s.m_Shows)
        {
            // A reset goes back to entry 0, which loops; a lit diode plays once. The tick rows
            // skip this check.
            EXPECT_EQ(kStationDiode[s.m_Progress], Layer0Animation(station));
            EXPECT_EQ(s.m_Looping, Layer0Looping(station));
        }
        EXPECT_EQ(s.m_Sounds, TakeSounds());
        EXPECT_FALSE(station.m_Done);
        EXPECT_FALSE(Get<CAssetActivable>("71:1").IsActive());
    }

    // The fourth diode: done, the list switched, silent and closed for good.
    station.OnPulse();
    EXPECT_EQ(4u, station.m_Progress);
    EXPECT_EQ(kStationDiode[4], Layer0Animation(station));
    EXPECT_TRUE(station.m_Done);
    // The last charge sounds first and then the station's loop is stopped.
    EXPECT_EQ((std::vector<std::string>{"play HEB1", "stop 1"}), TakeSounds());
    EXPECT_FALSE(station.m_Pulsable);
    EXPECT_FALSE(BodyOn(station));
    EXPECT_TRUE(Get<CAssetActivable>("71:1").IsActive()) << "past a missing id and a non-activable entry";
    // This is the last entry of the list, behind 99:9 and 2:2, so the station went through the
    // whole list instead of ending at an entry it could not use.
    EXPECT_EQ(CAssetLvl13Destruct::BROKE, Layer0Animation(Get<CAssetLvl13Destruct>("71:2")));
    EXPECT_EQ((std::vector<bool>{true, false, false, true}), Lights(station));
    // Beats 0, 1 and 2 cover both parities, which would swap the lights of a station still
    // charging, and the ticks change the parity between the pulses.
    for (int i = 0; i < 3; ++i)
    {
        station.OnPulseTick();
        station.OnPulse();
        station.OnBeat(u32(i));
        failed();
    }
    EXPECT_EQ(4u, station.m_Progress);
    EXPECT_EQ(kStationDiode[4], Layer0Animation(station)) << "not even the player's failed pulse resets it";
    EXPECT_EQ((std::vector<bool>{true, false, false, true}), Lights(station));
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(PowerStation, TheLevelsPulseTicksDecideWhichPulsesCount)
{
    auto& station = LoadStation();
    ToBarStart();
    // Pulses right after each beat's tick: every other beat a diode, the
    // others a reset.
    std::vector<u32> progress;
    for (int beat = 0; beat < 4; ++beat)
    {
        NextBeat();
        // The pulse must come after the beat's tick, or it would still count for the tick before.
        // The limit of 100 frames is one second, two beats at 120 bpm.
        ASSERT_TRUE(FramesUntil([&] { return !Clock().IsPulseTickPending(); }, 100));
        station.OnPulse();
        progress.push_back(station.m_Progress);
    }
    // The number of ticks before the bar's start is not fixed here, so either parity may come
    // first. What must hold is the alternation: a pulse lights one diode and the next, one tick
    // later, resets to 0.
    EXPECT_TRUE(progress == (std::vector<u32>{1, 0, 1, 0}) || progress == (std::vector<u32>{0, 1, 0, 1}))
        << progress[0] << progress[1] << progress[2] << progress[3];
}

TEST_F(PowerStation, TheLightsSwapOnOddAndEvenBeatsAndAMissingLightIsSkipped)
{
    // Replaces the station's model written by the fixture, and so has to come before LoadStation.
    WriteLayeredProp("lvl12_power_station", {"diode00"},
                     [](std::string& text)
                     {
                         const size_t at = text.find("name=\"red02\"");
                         ASSERT_NE(at, std::string::npos);
                         // The 12 characters are name="red02" with its quotes. The new name has
                         // the same length, and a lookup of red02 then finds nothing.
                         text.replace(at, 12, "name=\"red99\"");
                     });
    auto& station = LoadStation();
    ASSERT_NE(nullptr, station.GetActor()->FindModelNode(KCRC32StringNoCase("green01")));
    ASSERT_EQ(nullptr, station.GetActor()->FindModelNode(KCRC32StringNoCase("red02")));
    // Odd steps hide green02 and red01, even steps hide green01 and red02. As red02 is missing
    // here, an even step leaves three lights reading as shown. Steps 15 and 0 follow each other at
    // the bar's end and still swap.
    const struct
    {
        u32 m_Step;
        std::vector<bool> m_Shown;
    } beats[] = {{1, {true, false, false, true}},
                 {2, {false, true, true, true}},
                 {15, {true, false, false, true}},
                 {0, {false, true, true, true}}};
    for (const auto& b : beats)
    {
        SCOPED_TRACE(b.m_Step);
        station.OnBeat(b.m_Step);
        EXPECT_EQ(b.m_Shown, Lights(station)) << "red02 is absent: never hidden";
    }
    // The last beat was step 0, an even one, which would hide two nodes in a full model.
    EXPECT_EQ(1u, station.GetActor()->GetHiddenNodeCount()) << "green01 alone: the absent red02 is skipped";
}

TEST_F(PowerStation, ItsLoopFollowsCullingUntilItIsDoneAndItsRadiusReachesTheListener)
{
    // Set before loading, because the loop starts with the level and its range is worked out from
    // this height.
    m_Sounds.m_ListenerHeight = 3.0f;
    auto& station = LoadStation(ClubSetting("radius", "float", "4"));
    // The radius reaches over the height difference: 4 along the ground and 3 up give the square
    // root of 16 + 9, which is 5.
    EXPECT_FLOAT_EQ(5.0f, station.m_SoundRadius);
    EXPECT_FLOAT_EQ(5.0f, m_Sounds.m_Range);
    station.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(Shown(station));
    station.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(Shown(station));
    station.Enable(CAssetManager::CATEGORY_NEAR);
    // The three calls are the start at loading, the stop from Disable and the start from the first
    // Enable. The second Enable adds none.
    EXPECT_EQ((std::vector<std::string>{"loop3d STLP 10 0", "stop 1", "loop3d STLP 10 0"}), TakeSounds())
        << "a playing loop is not started twice";

    // Puts a diode's animation on layer 0 and counts as the first of the four pulses; the loop
    // further down gives the other three.
    station.OnPulse();
    Kavu::CAnimation* diode = Layer0Instance(station);
    ASSERT_NE(nullptr, diode);
    station.Pause();
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, diode->GetState());
    station.Resume();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, diode->GetState());

    for (int i = 0; i < 3; ++i)
    {
        station.OnPulse();
    }
    ASSERT_TRUE(station.m_Done);
    // Drops the charge sounds and the final stop, so that the check below sees only what culling
    // does to a done station.
    TakeSounds();
    station.Disable(CAssetManager::CATEGORY_NEAR);
    station.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(TakeSounds().empty()) << "a done station stays silent";
}

TEST_F(PowerStation, WithoutASoundCodeOrAListItStillCharges)
{
    Load(ClubAsset("CAssetLvl12PowerStation", "70:1", 10.0f, 0.0f));
    auto& station = Get<CAssetLvl12PowerStation>("70:1");
    for (int i = 0; i < 4; ++i)
    {
        station.OnPulse();
    }
    EXPECT_TRUE(station.m_Done);
    // No sounds were taken before, so this covers the time since loading: no loop was started
    // without a code, and none is stopped at the end.
    EXPECT_EQ(std::vector<std::string>(4, "play HEB1"), TakeSounds());
}

// ---- the level 1-2 checkpoints -----------------------------------------------------------

TEST_F(ElectroProps, ALevel12CheckpointIsTakenOnlyAboveTheLevel12CheckpointInUse)
{
    // The second number is the height: 10 for the low one, 20 for the high one and for 80:3, and 5
    // for the plain checkpoint, below the other three.
    CLevel& level = Load(ClubAsset("CAssetCheckpointL12", "80:1", 10.0f, 10.0f) +
                         ClubAsset("CAssetCheckpointL12", "80:2", 20.0f, 20.0f) +
                         ClubAsset("CAssetCheckpointL12", "80:3", 30.0f, 20.0f) +
                         ClubAsset("CAssetCheckpoint", "80:4", 40.0f, 5.0f));
    auto& low = Get<CAssetCheckpointL12>("80:1");
    auto& high = Get<CAssetCheckpointL12>("80:2");
    auto& level20 = Get<CAssetCheckpointL12>("80:3");
    auto& plain = Get<CAssetCheckpoint>("80:4");
    EXPECT_TRUE(low.IsA(CAssetCheckpoint::CLASS_ID));
    EXPECT_EQ(CAssetCheckpoint::IDLE_ANIMATION, Layer0Animation(low));
    auto touch = [this](CAsset& checkpoint)
    {
        CContactInfo contact = PlayerContact();
        checkpoint.OnTriggerEnter(contact);
    };
    auto kill = [this]
    {
        Player().KillPlayer();
        // Waits for the player to come back to life, as the touch that follows has to come from a
        // living one.
        ASSERT_TRUE(FramesUntil([this] { return Player().GetState() != PlayerState::Dead; }, 1000));
    };
    const u32 load = CAssetCheckpoint::LOAD_ANIMATION;
    const u32 off = CAssetCheckpoint::OFF_ANIMATION;
    const u32 idle = CAssetCheckpoint::IDLE_ANIMATION;
    // One running sequence. The low one at 10 is taken while none is in use, then the high one at
    // 20; from there 10 is refused, even after a death, and so is the equal 20. The plain
    // checkpoint is taken although it lies at 5. With a plain one in use the height rule does not
    // apply, and the low one is taken again.
    const struct
    {
        const char* m_Step;
        std::function<void()> m_Do;
        CAsset* m_Current;
        // The total of checkpoint sounds since loading, so a refused touch repeats the number of
        // the step before.
        size_t m_Sounds;
        u32 m_Low;
        u32 m_High;
    } steps[] = {
        {"another asset touches the low one",
         [&]
         {
             CContactInfo c = ContactOf(high);
             low.OnTriggerEnter(c);
         },
         nullptr, 0, idle, idle},
        {"the player takes the low one", [&] { touch(low); }, &low, 1, load, idle},
        {"and again", [&] { touch(low); }, &low, 1, load, idle},
        {"the high one", [&] { touch(high); }, &high, 2, off, load},
        {"back down", [&] { touch(low); }, &high, 2, off, load},
        {"after a death",
         [&]
         {
             kill();
             touch(low);
         },
         &high, 2, off, load},
        {"one as high is not higher", [&] { touch(level20); }, &high, 2, off, load},
        {"a plain checkpoint follows its own rule", [&] { touch(plain); }, &plain, 3, off, off},
        {"above a plain one, a low one is taken", [&] { touch(low); }, &low, 4, load, off},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.m_Step);
        s.m_Do();
        EXPECT_EQ(s.m_Current, level.m_Checkpoint);
        EXPECT_EQ(s.m_Sounds, m_World.m_Services.Count("sfx CHPT"));
        EXPECT_EQ(s.m_Low, Layer0Animation(low));
        EXPECT_EQ(s.m_High, Layer0Animation(high));
    }
    // The respawn point belongs to the low checkpoint at x 10, the last one taken.
    EXPECT_NEAR(10.0f, Player().m_RespawnPosition.x, 1e-4f);
    EXPECT_FALSE(Layer0Looping(low)) << "\"load\" plays once";
}

// ---- eggs and fixed webs -----------------------------------------------------------------

TEST_F(ElectroProps, AFixedWebTouchedTwiceCountsTwiceAndMustBeLeftTwiceAnEggCountsNothing)
{
    Load(ClubAsset("CAssetLvl12FixWeb", "81:1", 10.0f, 5.0f) + ClubAsset("CAssetLvl12EggGlow", "81:2", 20.0f, 5.0f));
    // The counts expected after two touches and two exits. The web adds and removes one per
    // contact; the egg leaves the player's count at 0 throughout.
    const struct
    {
        const char* m_Id;
        std::vector<s32> m_Counts;
    } props[] = {{"81:1", {1, 2, 1, 0}}, {"81:2", {0, 0, 0, 0}}};
    for (const auto& p : props)
    {
        SCOPED_TRACE(p.m_Id);
        CAsset& prop = Get<CAsset>(p.m_Id);
        // The two props share this base, so one loop can read the glow state of both. The cast is
        // not checked at run time and relies on the ids listed above.
        auto& glow = static_cast<CAssetLvl12Glow&>(prop);
        ASSERT_NE(nullptr, glow.GetGlow());
        CContactInfo first = PlayerContact();
        CContactInfo second = PlayerContact();
        // Takes the other prop of the pair as the asset that touches.
        CContactInfo other = ContactOf(Get<CAsset>(props[0].m_Id == p.m_Id ? props[1].m_Id : props[0].m_Id));
        prop.OnTriggerEnter(other);
        EXPECT_FALSE(glow.m_Glowing) << "only the player";
        const std::function<void()> moves[] = {[&] { prop.OnTriggerEnter(first); },
                                               [&] { prop.OnTriggerEnter(second); }, [&] { prop.OnTriggerExit(first); },
                                               [&] { prop.OnTriggerExit(second); }};
        for (size_t i = 0; i < std::size(moves); ++i)
        {
            moves[i]();
            EXPECT_EQ(p.m_Counts[i], Player().m_WebCount) << i;
            // Holds after the last exit as well: leaving only marks the glow to end, and its round
            // still has to finish.
            EXPECT_TRUE(glow.m_Glowing);
        }
        EXPECT_TRUE(glow.m_Leaving);
        // An exit by something other than the player must not bring the count below 0.
        prop.OnTriggerExit(other);
        EXPECT_EQ(0, Player().m_WebCount);
    }
}

TEST_F(ElectroProps, TheGlowReplaysWhileThePlayerStaysAndEndsWithTheLastRoundOnceItLeaves)
{
    Load(ClubAsset("CAssetLvl12EggGlow", "81:2", 20.0f, 5.0f));
    auto& egg = Get<CAssetLvl12EggGlow>("81:2");
    // The same instance is used through the whole test: a replay restarts it, so the pointer can
    // be kept.
    Kavu::CAnimation* glow = egg.GetGlow();
    ASSERT_NE(nullptr, glow);
    EXPECT_FALSE(IsModelAnimationRunning(glow)) << "still until touched";
    CContactInfo contact = PlayerContact();
    egg.OnTriggerEnter(contact);
    EXPECT_TRUE(IsModelAnimationRunning(glow));
    // Ended while the player stays: the next update plays it again.
    glow->StopNow();
    Frame();
    EXPECT_TRUE(IsModelAnimationRunning(glow));
    egg.OnTriggerExit(contact);
    Frame();
    EXPECT_TRUE(egg.m_Glowing) << "the round under way finishes";
    // Stopping by hand stands for the end of a round. The player has left by now, so the next
    // update ends the glow, where before it played it again.
    glow->StopNow();
    Frame();
    EXPECT_FALSE(egg.m_Glowing);
    EXPECT_FALSE(egg.m_Leaving);
    // One more frame, to show that an ended glow is not started again by a later update.
    Frame();
    EXPECT_FALSE(IsModelAnimationRunning(glow));
    // Back before the round ends: it keeps glowing.
    egg.OnTriggerEnter(contact);
    egg.OnTriggerExit(contact);
    // Coming back takes the leaving mark away, so the end of the round below leads to a replay and
    // not to the end of the glow.
    egg.OnTriggerEnter(contact);
    glow->StopNow();
    Frame();
    EXPECT_TRUE(egg.m_Glowing);
    EXPECT_TRUE(IsModelAnimationRunning(glow));
}

TEST_F(ElectroProps, PausingAndCullingHoldTheGlowAndCullingLeavesTheUpdateList)
{
    Load(ClubAsset("CAssetLvl12FixWeb", "81:1", 10.0f, 5.0f) + ClubAsset("CAssetLvl12EggGlow", "81:2", 20.0f, 5.0f));
    for (const char* id : {"81:1", "81:2"})
    {
        SCOPED_TRACE(id);
        auto& prop = Get<CAssetLvl12Glow>(id);
        EXPECT_EQ(CAssetManager::CATEGORY_FAR, prop.m_CullingCategories);
        Kavu::CAnimation* glow = prop.GetGlow();
        prop.Pause();
        EXPECT_EQ(Kavu::CAnimation::STATE_STOPPED, glow->GetState()) << "nothing to pause before a touch";
        CContactInfo contact = PlayerContact();
        prop.OnTriggerEnter(contact);
        prop.Pause();
        EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, glow->GetState());
        // The update replays a glow that has ended, so it has to tell an ended animation from a
        // paused one.
        Frame();
        EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, glow->GetState()) << "a paused glow is not replayed";
        prop.Resume();
        EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, glow->GetState());
        // Culling pauses the glow and takes the prop off the update list, and Enable undoes both.
        // A glow already touched goes on from where it was held.
        prop.Disable(CAssetManager::CATEGORY_FAR);
        EXPECT_FALSE(Shown(prop));
        EXPECT_FALSE(prop.m_OnUpdateList);
        EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, glow->GetState());
        prop.Enable(CAssetManager::CATEGORY_FAR);
        EXPECT_TRUE(Shown(prop));
        EXPECT_TRUE(prop.m_OnUpdateList);
        EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, glow->GetState());
        // Undoes the touch, so that the web's count does not stay on the player for the next prop.
        prop.OnTriggerExit(contact);
    }
}

// ---- song webs ---------------------------------------------------------------------------

TEST_F(ElectroProps, IdDaePicksOneOfTheFourWebsClampedAtBothEnds)
{
    // The number is clamped to 1 to 4 and is 1 without a setting: "0" and "-7" give 1, "5" gives
    // 4. The two longest values are the ends of the 32-bit range, and each lands on the nearer
    // limit.
    const struct
    {
        const char* m_Id;
        const char* m_IdDae;
        u32 m_Model;
    } webs[] = {{"82:1", nullptr, 1}, {"82:2", "0", 1},          {"82:3", "-7", 1},
                {"82:4", "2", 2},     {"82:5", "3", 3},          {"82:6", "4", 4},
                {"82:7", "5", 4},     {"82:8", "2147483647", 4}, {"82:9", "-2147483648", 1}};
    std::string list;
    for (const auto& w : webs)
    {
        list += ClubAsset("CAssetLvl12SongWeb", w.m_Id, 10.0f, 5.0f,
                          w.m_IdDae != nullptr ? ClubSetting("id_dae", "int", w.m_IdDae) : "");
    }
    Load(list);
    for (const auto& w : webs)
    {
        SCOPED_TRACE(w.m_IdDae != nullptr ? w.m_IdDae : "default");
        auto& web = Get<CAssetLvl12SongWeb>(w.m_Id);
        EXPECT_EQ(w.m_Model, web.m_ModelNumber);
        ASSERT_NE(nullptr, web.GetActor()->GetModel());
        Kavu::CAnimation* animation = web.GetWebAnimation();
        ASSERT_NE(nullptr, animation) << "the model's own \"web0" << w.m_Model << "\"";
        // Asks for a number other than the web's own: 1 looks for web02 and 4 wraps round to
        // web01. Its absence shows that the model of another web was not loaded.
        EXPECT_EQ(nullptr, ModelAnimation(web, ("web0" + std::to_string(w.m_Model % 4 + 1)).c_str()));
    }
}

TEST_F(ElectroProps, ATouchedSongWebSoundsAndPlaysItsAnimationFromTheStart)
{
    Load(ClubAsset("CAssetLvl12SongWeb", "82:1", 10.0f, 5.0f,
                   ClubSetting("id_sfx", "string", "SW03") + ClubSetting("id_dae", "int", "3")) +
         ClubAsset("CAssetLvl12SongWeb", "82:2", 20.0f, 5.0f));
    auto& web = Get<CAssetLvl12SongWeb>("82:1");
    Kavu::CAnimation* animation = web.GetWebAnimation();
    ASSERT_NE(nullptr, animation);
    TakeSounds();
    CContactInfo other = ContactOf(Get<CAsset>("82:2"));
    web.OnTriggerEnter(other);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_FALSE(IsModelAnimationRunning(animation));
    CContactInfo contact = PlayerContact();
    web.OnTriggerEnter(contact);
    EXPECT_EQ(std::vector<std::string>{"play SW03"}, TakeSounds());
    EXPECT_TRUE(IsModelAnimationRunning(animation));
    // Moves the animation on by hand, so that its time is above 0 and a restart can be seen as a
    // step back.
    animation->Update(100);
    const s32 later = animation->GetLocalTime();
    ASSERT_GT(later, 0);
    // A second touch without an exit between them: it sounds and starts the animation again.
    web.OnTriggerEnter(contact);
    EXPECT_LT(animation->GetLocalTime(), later) << "from its start again";
    EXPECT_EQ(std::vector<std::string>{"play SW03"}, TakeSounds());
    web.Pause();
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, animation->GetState());
    web.Resume();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, animation->GetState());
    web.Disable(CAssetManager::CATEGORY_FAR);
    EXPECT_FALSE(Shown(web));
    web.Enable(CAssetManager::CATEGORY_FAR);
    EXPECT_TRUE(Shown(web));

    // The one without a code only plays its animation.
    auto& silent = Get<CAssetLvl12SongWeb>("82:2");
    silent.OnTriggerEnter(contact);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_TRUE(IsModelAnimationRunning(silent.GetWebAnimation()));
}

// ---- level 1-3 scenery ---------------------------------------------------------------------

TEST_F(ElectroProps, Level13PropsPlayTheirOneOffOnceThenLoopAndAgainAfterADeactivation)
{
    Load(ClubAsset("CAssetLvl13Intro", "90:1", 10.0f, 0.0f) + ClubAsset("CAssetLvl13Destruct", "90:2", 20.0f, 0.0f));
    // For the intro m_Idle is 0, which means that no layer animation runs before the activation.
    // The destruct prop loops IDLE1 until then.
    const struct
    {
        const char* m_Id;
        u32 m_Idle;
        u32 m_Once;
        u32 m_Loop;
    } props[] = {{"90:1", 0, CAssetLvl13Intro::FALL, CAssetLvl13Intro::IDLE},
                 {"90:2", CAssetLvl13Destruct::IDLE1, CAssetLvl13Destruct::BROKE, CAssetLvl13Destruct::IDLE2}};
    for (const auto& p : props)
    {
        SCOPED_TRACE(p.m_Id);
        auto& prop = Get<CAssetActivable>(p.m_Id);
        ASSERT_TRUE(HasLayer0(prop));
        EXPECT_FALSE(InBeats(prop)) << "it takes no beats";
        EXPECT_EQ(CAssetManager::CATEGORY_MIDDLE, prop.m_CullingCategories);
        EXPECT_EQ(p.m_Idle, Layer0Animation(prop)) << "the intro keeps its model's pose";
        EXPECT_EQ(p.m_Idle != 0, Layer0Looping(prop));
        Frames(20);
        EXPECT_EQ(p.m_Idle, Layer0Animation(prop)) << "nothing happens before the activation";

        // The second round starts from the loop left by the first. It shows that Deactivate alone
        // makes the prop ready to play its one-off again.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            prop.Activate();
            EXPECT_TRUE(prop.IsActive());
            EXPECT_EQ(p.m_Once, Layer0Animation(prop));
            EXPECT_FALSE(Layer0Looping(prop));
            // Lets the one-off run for 100 ms, so that a restart by the calls below would show as
            // a smaller time.
            Frames(10);
            const s32 time = prop.GetActor()->GetAnimationTime(0);
            ASSERT_GT(time, 0);
            prop.Activate();
            // The two ways of activating must both leave a running one-off alone. No frame passes
            // in between, so the time may be equal.
            prop.ActivatedBy(nullptr);
            EXPECT_GE(prop.GetActor()->GetAnimationTime(0), time) << "a second activation does not restart it";
            // Allows 5 seconds for the one-off to end; the change to the loop comes from the
            // prop's own update.
            ASSERT_TRUE(FramesUntil([&] { return Layer0Animation(prop) == p.m_Loop; }, 500));
            EXPECT_TRUE(Layer0Looping(prop));
            Frames(150);
            EXPECT_EQ(p.m_Loop, Layer0Animation(prop)) << "the loop stays";
            prop.Deactivate();
            EXPECT_FALSE(prop.IsActive());
        }
    }
}

TEST_F(ElectroProps, Level13PropsPauseOnlyOnceActivatedAndCullingOnlyHidesThem)
{
    Load(ClubAsset("CAssetLvl13Destruct", "90:2", 20.0f, 0.0f));
    auto& prop = Get<CAssetLvl13Destruct>("90:2");
    Kavu::CAnimation* idle = Layer0Instance(prop);
    ASSERT_NE(nullptr, idle);
    // Before the activation Pause does not reach the animation, so the idle loop is still playing
    // after it.
    prop.Pause();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, idle->GetState()) << "idle1 plays on before the activation";
    prop.Resume();
    prop.Activate();
    Kavu::CAnimation* broke = Layer0Instance(prop);
    ASSERT_NE(nullptr, broke);
    prop.Pause();
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, broke->GetState());
    const s32 time = prop.GetActor()->GetAnimationTime(0);
    // 300 ms of frames in which the time must stand still. A prop that took a stopped clock for a
    // finished animation would already have gone on to IDLE2.
    Frames(30);
    EXPECT_EQ(time, prop.GetActor()->GetAnimationTime(0));
    EXPECT_EQ(CAssetLvl13Destruct::BROKE, Layer0Animation(prop)) << "a paused one-off has not finished";
    prop.Resume();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, broke->GetState());
    prop.Disable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(Shown(prop));
    // Unlike the eggs and webs, a culled prop stays on the update list, so its one-off can still
    // go over to the loop while hidden.
    EXPECT_TRUE(prop.m_OnUpdateList);
    prop.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_TRUE(Shown(prop));
}

TEST_F(ElectroProps, Level13PropsWithoutAModelTakeActivationsAndPlayNothing)
{
    // A level without listed assets. The prop below is made by the test itself and has no model,
    // so each call has to do without an actor.
    Load("");
    CAssetLvl13Intro bare;
    bare.Init();
    bare.Activate();
    bare.Update(10);
    bare.Pause();
    bare.Resume();
    EXPECT_TRUE(bare.IsActive());
    // No animation is started, yet the activation above is still recorded.
    EXPECT_EQ(0u, Layer0Animation(bare));
}

// ---- data --------------------------------------------------------------------------------

TEST(ElectroPropsData, EverySoundThePropsPlayIsInThemeAsBank)
{
    const std::string audio = kElectroPropData + "common/audio/";
    const std::string table = ReadObjectTestFile(audio + "sfx.xml");
    const std::set<std::string> bank = BuiltBankSounds("THEMEA");
    const size_t themeA = table.find("<hdbank name=\"THEMEA\">");
    ASSERT_NE(themeA, std::string::npos);
    // The part of the table that belongs to the THEMEA bank, from its opening tag to the next
    // closing one.
    const std::string themeCategories = table.substr(themeA, table.find("</hdbank>", themeA) - themeA);
    for (u32 code :
         {CAssetLvl12PowerStation::CHARGE_SOUND, CAssetLvl12PowerStation::RESET_SOUND, StringToFourCC("CHPT")})
    {
        const std::string id = ClubCode(code);
        SCOPED_TRACE(id);
        // Expects the sound's data element right behind its opening tag, with file as the first
        // attribute. A table laid out differently fails here even if it holds the sound.
        const size_t sound = table.find("<sound id=\"" + id + "\"><data file=\"");
        ASSERT_NE(sound, std::string::npos);
        EXPECT_EQ(table.find("<sound id=\"" + id + "\"", sound + 1), std::string::npos) << "one entry";
        // The 6 skips file=" and leaves the start of the name, which runs to the next quote.
        const size_t file = table.find("file=\"", sound) + 6;
        const std::string name = table.substr(file, table.find('"', file) - file);
        EXPECT_EQ(1u, bank.count(name)) << name;
        // Searches backwards, so it finds the category opened last before the sound, the one that
        // holds it. The 14 skips the tag up to the first character of the id, of which four are
        // taken.
        const size_t category = table.rfind("<category id=\"", sound) + 14;
        // Being in the bank is not enough: the bank's entry must also list the category of the
        // sound.
        EXPECT_NE(themeCategories.find("<category id=\"" + table.substr(category, 4) + "\"/>"), std::string::npos);
    }
}

} // namespace
