// The bass speaker and the round button in the spiders' level (real Box2D
// world, 10 ms frames at 120 bpm) with their own descriptions and models,
// written as the packages' build writes them, and a sound world that holds
// theme A's bank: the launch by the tuned level, the ring's rise and fade,
// the ambient loop's volume, the knob's gauge, cross-fade, tunables and
// turning loop, their Lua class on the real objects, and models or lists
// that lack what the objects look for.
#include "jx_objects/electro/game_electro_objects.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_script_classes/registry/script_classes.h"

#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_factory.h"
#include "xmlc/xmlc.h"

#include <cmath>
#include <cstring>

namespace
{

using namespace game;
using namespace test_objects;

constexpr f32 kBassX = 10.0f;
// The speaker's top, where a player lands.
constexpr f32 kBassTop = 1.5f;

std::string AudioSource(const std::string& name)
{
    return ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/common/audio/" + name);
}

class TunableLevel : public SpiderLevel
{
protected:
    TunableLevel()
    {
        // The tests below count in 10 ms frames: 40 of them make the bass's 400 ms animation, 50
        // make a beat, and one moves the button's value by 0.01 at speed_tune 1.
        m_FrameMs = 10;
        m_World.m_Data.AddDescriptions(ReadDescriptions("tunable_objects.xml"));
        const std::string scenes = std::string(JX_PACKAGE_SCENES_DIR) + "/tunable/";
        WriteScene(ReadObjectTestFile(scenes + "bass/bass.xml"), "common/assets/bass/bass");
        WriteScene(ReadObjectTestFile(scenes + "round_button/round_button.xml"),
                   "common/assets/round_button/round_button");
        // The scenes are already on disk at this point, and the sound world follows last, so both
        // are in place before a test loads its level.
        m_Resources = std::make_unique<C3DResourceManager>();
        StartSoundWorld();
    }
    ~TunableLevel() override
    {
        // The level is dropped first because its objects hold sound loops and models that live in
        // the other two. Resources and sound follow once nothing in the level uses them.
        m_Level.reset();
        m_Resources.reset();
        m_Audio.reset();
    }
    void WriteScene(const std::string& text, const std::string& out)
    {
        ASSERT_TRUE(WriteObjectTestScene(m_World.m_Root, text, out));
    }
    // The game's effect table and theme A's bank as the data build writes it.
    void StartSoundWorld()
    {
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio = std::make_unique<CAudioManager>(&options);
        // Made once: writing the bank's tones is most of a test's time.
        static const std::vector<u8> bank = BuiltBank("THEMEA");
        // The bank's bytes are shared by all tests of the run, but every fixture writes them into
        // its own data root.
        m_World.m_Root.Write("common/audio/sfx/THEMEA.msb", bank);
        const std::string text = AudioSource("sfx.xml");
        std::string error;
        // The table is compiled into a member, and the memory file below is opened directly on
        // those bytes. They must not be changed or freed while the document is being loaded from
        // them.
        ASSERT_TRUE(XmlcCompile(text.data(), text.size(), m_Table, error)) << error;
        CKMemoryFile file;
        ASSERT_TRUE(file.OpenMemory(m_Table.data(), u32(m_Table.size()), u32(m_Table.size()), eRead, 0, "sfx.xmc"));
        CKXmlNodeLite document;
        ASSERT_TRUE(document.Load(&file));
        ASSERT_TRUE(Effects().Load(&document));
        ASSERT_TRUE(Effects().LoadBank("THEMEA"));
    }
    CKSoundFXManager& Effects() const { return *m_Audio->GetWorld()->GetFXManager(); }
    // Handle 0 means that no sound was started and gives null without asking the sound world. A
    // handle whose sound has been stopped gives null too, which is how the tests tell that a loop
    // has ended.
    CKSoundInstance* Instance(u32 handle) const
    {
        return handle != 0 ? m_Audio->GetWorld()->GetInstance(handle) : nullptr;
    }

    static std::string BassSettings(std::initializer_list<u32> steps, const std::string& extra = "")
    {
        return ClubSetting("tempo", "rythm", ClubMask(steps)) + ClubSetting("id_sfx", "string", "BAS1") +
               ClubSetting("ambient_id", "string", "BAS2") + extra;
    }
    // A bass of the masked steps at x 10 with the player standing on it
    // (or far from it), past the count-in, just before step 0's beat.
    CAssetBass& LoadBass(std::initializer_list<u32> steps, bool playerOnTop = true)
    {
        // The player starts 0.1 above the membrane and settles on it during the count-in. At x -60
        // it is far from the speaker, for tests that only watch the animation or the sound.
        Load(ClubAsset("CAssetBass", "31:1", kBassX, 0.0f, BassSettings(steps)), playerOnTop ? kBassX : -60.0f,
             playerOnTop ? kBassTop + 0.1f : 0.1f);
        auto& bass = Get<CAssetBass>("31:1");
        // Stops inside step 15, so the next beat dispatched is that of step 0. EXPECT is used
        // because a fatal check cannot stand in a function that returns a value.
        EXPECT_TRUE(FramesUntil([&] { return !m_Level->GetClock().IsCountingIn() && Step() == 15; }, 4000));
        return bass;
    }
    u32 Step() const { return u32(m_Level->GetClock().GetBeatCounter()) & 15u; }
    // Frames up to and with the one that dispatches the next beat.
    void ToNextBeat()
    {
        const s32 beat = m_Level->GetClock().GetBeatCounter();
        // 100 frames are 1000 ms, two beats, so the limit is reached only if the clock stands
        // still.
        FramesUntil([&] { return m_Level->GetClock().GetBeatCounter() != beat; }, 100);
    }

    static Kavu::CNode* Node(const CAsset& asset, const char* name)
    {
        return asset.GetActor()->FindModelNode(KCRC32StringNoCase(name));
    }
    // Follows the chain from entity to first material to named parameter and returns null as soon
    // as a link is missing. The result is the parameter's raw bytes, so the caller has to know the
    // type: four floats for DiffuseColor, one byte for UseAlpha and Alpha.
    static const u8* Parameter(const CAsset& asset, const char* entity, const char* name)
    {
        auto* node = static_cast<Kavu::CEntity*>(asset.GetActor()->GetModel()->FindEntity(entity));
        Kavu::IMaterial* material =
            node != nullptr && node->GetMaterialCount() != 0 ? Kavu::FindMaterial(node->GetMaterial(0)) : nullptr;
        const Kavu::CParameter* p =
            material != nullptr ? material->GetSettings().FindByHash(KCRC32::Hash(name)) : nullptr;
        return p != nullptr ? material->GetSettings().GetValue(*p) : nullptr;
    }
    static f32 RingAlpha(const CAsset& bass)
    {
        const u8* colour = Parameter(bass, "wave", "DiffuseColor");
        // The start value of -1 lies outside the range of an alpha, so a ring or parameter that is
        // not found cannot pass for an invisible ring with alpha 0.
        f32 rgba[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        if (colour != nullptr)
        {
            // Copied bytewise, because the value comes as plain bytes with no promise that they
            // are aligned for floats.
            std::memcpy(rgba, colour, sizeof rgba);
        }
        return rgba[3];
    }
    static CKVector3 PositionOf(Kavu::CNode* node)
    {
        CKVector3 at;
        node->GetLocalTransformer().GetPosition(at);
        return at;
    }
    static f32 ScaleOf(Kavu::CNode* node)
    {
        CKVector3 scale;
        node->GetLocalTransformer().GetScale(scale);
        // Only the x axis is returned, so a change of scale along y or z alone would go unnoticed
        // here.
        return scale.x;
    }

    // The managers come before m_Resources, which makes them older than the resource manager and
    // lets them outlive it. The destructor clears the level, the resources and the sound by hand
    // before any member is destroyed.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::vector<u8> m_Table;
    std::unique_ptr<CAudioManager> m_Audio;
};

// ---- bass -----------------------------------------------------------------------------

class Bass : public TunableLevel
{
};

// The expected speeds are 50 times the launch factor of the level: 0.25 has the factor 0.5 and
// gives 25, 0.1 has 0.2 and gives 10, and 0.5 has 0.7 and gives 35. The same pairs are checked
// without a level in the next test.
TEST_F(Bass, APlayerOnItAtAMaskedBeatLeavesUpwardsAtTheTunedShareOfTheTopSpeed)
{
    const struct
    {
        f32 m_Level;
        f32 m_Speed;
    } cases[] = {{1.0f, 50.0f}, {0.25f, 25.0f}, {0.1f, 10.0f}, {0.5f, 35.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Level);
        auto& bass = LoadBass({0});
        EXPECT_FLOAT_EQ(1.0f, bass.GetCurrentLevel()) << "Init sets full strength";
        // Set before the beat, because the speed is worked out from the level when the beat throws
        // the player. Init has put the level at 1, so without this call each case would launch at
        // 50.
        bass.ChangeLevel(c.m_Level);
        ASSERT_EQ(PlayerState::Idle, Player().GetState()) << "standing on the membrane";
        ToNextBeat();
        EXPECT_EQ(PlayerState::Fall, Player().GetState());
        // The player's own update of that frame has pulled one frame of
        // gravity off already: the next frame tells how much.
        const f32 afterBeat = Player().m_Velocity.z;
        Frame();
        // With g lost per frame, the first reading is v - g and the second v - 2g, so twice the
        // first minus the second is v again. If a frame took 0.5 from a launch at 50, the readings
        // would be 49.5 and 49, and 99 - 49 gives 50.
        EXPECT_NEAR(c.m_Speed, 2.0f * afterBeat - Player().m_Velocity.z, 1e-3f);
        Frames(5);
        EXPECT_GT(Player().GetWorldPosition().z, kBassTop + 0.2f) << "in the air";
        m_Level.reset();
    }
}

TEST(BassLaunch, TheFactorRisesContinuouslyThroughItsFourSegments)
{
    // The last point shows that the factor is not held at 1: a level of 2 gives 1.6, a launch
    // faster than the top speed of level 1.
    const f32 points[][2] = {{0.0f, 0.0f},   {0.1f, 0.2f}, {0.25f, 0.5f}, {0.5f, 0.7f},
                             {0.75f, 0.85f}, {1.0f, 1.0f}, {2.0f, 1.6f}};
    for (const auto& p : points)
    {
        EXPECT_NEAR(p[1], CAssetBass::LaunchFactor(p[0]), 1e-6f) << p[0];
    }
    // Looks for a jump where two segments meet. Between the listed points the factor climbs by at
    // most 2 per unit of level, so a step of 0.0001 should change it by about 0.0002, well within
    // the 0.001 allowed.
    for (f32 level : {0.25f, 0.5f, 0.75f})
    {
        EXPECT_NEAR(CAssetBass::LaunchFactor(level), CAssetBass::LaunchFactor(level + 1e-4f), 1e-3f) << level;
    }
}

TEST_F(Bass, AnUnmaskedBeatAZeroLevelOrABeatWithNobodyThrowsNoOne)
{
    auto& bass = LoadBass({4});
    ToNextBeat();
    EXPECT_EQ(PlayerState::Idle, Player().GetState()) << "step 0 is not in the mask";
    EXPECT_FALSE(bass.m_Animating) << "nor does it animate";
    // At level 0 the masked beat still starts the animation, but the player stays where it is. The
    // mask decides whether the bass reacts at all and the level how strongly it throws.
    bass.ChangeLevel(0.0f);
    // 400 frames are eight beats, twice what is needed to get from step 0 to step 4.
    FramesUntil([&] { return Step() == 4; }, 400);
    EXPECT_EQ(PlayerState::Idle, Player().GetState()) << "level 0";
    EXPECT_TRUE(bass.m_Animating);
    m_Level.reset();

    auto& alone = LoadBass({0}, false);
    // Put by hand into the state of a stopped animation with 300 ms on it. A value below 20 after
    // the beat can then only come from a restart at 0, followed by at most one frame.
    alone.m_AnimElapsed = 300;
    alone.m_Animating = false;
    ToNextBeat();
    EXPECT_TRUE(alone.m_Animating) << "the beat restarts the animation only";
    EXPECT_LT(alone.m_AnimElapsed, 20u);
    EXPECT_EQ(PlayerState::Idle, Player().GetState());
}

TEST_F(Bass, TheRingRisesAndFadesInIntegerStepsOfAlphaOver400MsAndTheMembraneSettles)
{
    auto& bass = LoadBass({0}, false);
    Kavu::CNode* wave = Node(bass, "wave");
    Kavu::CNode* tympan = Node(bass, "tympan");
    ASSERT_NE(nullptr, wave);
    ASSERT_NE(nullptr, tympan);
    ToNextBeat();
    const u32 start = bass.m_AnimElapsed;
    // The elapsed time grows by 10 ms a frame, so it meets 200 exactly. The expected values below
    // hold only for that instant, hence the assertion that follows.
    FramesUntil([&] { return bass.m_AnimElapsed >= 200; }, 40);
    ASSERT_EQ(200u, bass.m_AnimElapsed) << "started at " << start;
    // At 200 ms the alpha is 255 - 200 × 255 / 400 = 127.5, cut to the whole number 127 before it
    // is divided by 255. A plain 0.5 would not match.
    EXPECT_FLOAT_EQ(127.0f / 255.0f, RingAlpha(bass));
    const u8* useAlpha = Parameter(bass, "wave", "UseAlpha");
    const u8* alpha = Parameter(bass, "wave", "Alpha");
    ASSERT_NE(nullptr, useAlpha);
    ASSERT_NE(nullptr, alpha);
    // The ring can only fade if its material blends, so both flags must be on in addition to the
    // alpha in the colour.
    EXPECT_EQ(1, *useAlpha);
    EXPECT_EQ(1, *alpha);
    // 50 × 25 / 82 units over 400 ms: half of it at 200 ms.
    EXPECT_NEAR(50.0f * 25.0f / 82.0f / 2.0f, PositionOf(wave).z, 1e-4f);
    // Halfway through, the membrane has half of its extra 0.35, a scale of 1.175.
    EXPECT_NEAR(1.0f + 0.35f / 2.0f, ScaleOf(tympan), 1e-5f);
    // 300 ms more take the time past the end at 400. The elapsed time must stop at ANIMATION_MS
    // instead of running on, with the ring at alpha 0 and the membrane back at its own size.
    Frames(30);
    EXPECT_FALSE(bass.m_Animating);
    EXPECT_EQ(CAssetBass::ANIMATION_MS, bass.m_AnimElapsed);
    EXPECT_FLOAT_EQ(0.0f, RingAlpha(bass)) << "invisible after 400 ms";
    EXPECT_FLOAT_EQ(1.0f, ScaleOf(tympan));
}

TEST_F(Bass, TwoBeats200MsApartRestartTheAnimationFromTheBeginning)
{
    auto& bass = LoadBass({0, 1}, false);
    Kavu::CNode* wave = Node(bass, "wave");
    ASSERT_NE(nullptr, wave);
    ToNextBeat();
    FramesUntil([&] { return bass.m_AnimElapsed >= 200; }, 40);
    ASSERT_GT(PositionOf(wave).z, 1.0f);
    // Beats of the clock are 500 ms apart, longer than the whole animation, so the second one is
    // given by hand while the first is still running.
    bass.OnBeat(1);
    EXPECT_EQ(0u, bass.m_AnimElapsed);
    // Checked before any further frame, so the beat itself has to put the ring back and must not
    // leave that to the next update.
    EXPECT_FLOAT_EQ(0.0f, PositionOf(wave).z) << "back to rest at the beat";
    Frame();
    EXPECT_EQ(10u, bass.m_AnimElapsed);
    // After one frame the alpha is 255 - 10 × 255 / 400 = 248.625, cut to 248.
    EXPECT_FLOAT_EQ(f32(s32(255.0f - 10.0f * 255.0f / 400.0f)) / 255.0f, RingAlpha(bass));
}

TEST_F(Bass, ItsAmbientLoopPlaysFromTheMusicStartAtTheLevelTimesTheEffectsVolume)
{
    auto& bass = LoadBass({0}, false);
    EXPECT_EQ(0u, bass.m_Loop.m_Handle) << "silent until the music starts or it is enabled";
    // The loop starts with the music and not with the level: LoadBass has already run through the
    // count-in and most of a bar without a sound. Resetting the beat clock is what makes the bass
    // begin it.
    m_Level->GetClock().ResetBeatClock();
    CKSoundInstance* loop = Instance(bass.m_Loop.m_Handle);
    ASSERT_NE(nullptr, loop) << "restarted with the music";
    EXPECT_TRUE(loop->GetParams().m_Loop);
    EXPECT_FLOAT_EQ(1.0f, loop->GetVolume());
    bass.ChangeLevel(0.25f);
    // The volume is brought up to date in the bass's update, so a change of level or of the
    // effects' volume is heard one frame later. Both multiply: 0.25 × 0.5 = 0.125.
    Frame();
    EXPECT_FLOAT_EQ(0.25f, loop->GetVolume());
    Effects().SetVolume(0.5f);
    Frame();
    EXPECT_FLOAT_EQ(0.125f, loop->GetVolume());

    // The handle is kept aside because the bass may change its own when it stops the loop, and the
    // check needs the instance that was playing.
    const u32 first = bass.m_Loop.m_Handle;
    bass.Disable(2);
    EXPECT_EQ(nullptr, Instance(first)) << "stopped at once";
    // A restart of the sound must respect the disabled state, since otherwise a culled bass would
    // be heard again. The later Enable starts the loop on its own.
    bass.RestartSound();
    EXPECT_EQ(0u, bass.m_Loop.m_Handle) << "a disabled bass stays silent";
    bass.Enable(2);
    EXPECT_NE(nullptr, Instance(bass.m_Loop.m_Handle));
}

TEST_F(Bass, AModelWithoutTheRingItsMaterialOrTheMembraneStillThrowsThePlayer)
{
    const struct
    {
        const char* m_Name;
        const char* m_Scene;
    } models[] = {
        {"no model", nullptr},
        {"the cabinet only",
         "<scene><mesh name=\"c\"><box size=\"4 4 1\"/></mesh><actor name=\"bass\"><node name=\"root\" id=\"1\">"
         "<node class=\"KENT\" name=\"cabinet\" mesh=\"c\" id=\"2\"/></node></actor></scene>"},
        {"a ring that is no mesh",
         "<scene><mesh name=\"c\"><box size=\"4 4 1\"/></mesh><actor name=\"bass\"><node name=\"root\" id=\"1\">"
         "<node class=\"KENT\" name=\"cabinet\" mesh=\"c\" id=\"2\"/><node name=\"wave\" id=\"3\"/></node></actor>"
         "</scene>"},
    };
    for (const auto& m : models)
    {
        SCOPED_TRACE(m.m_Name);
        // Removes the model written by the constructor or by the previous case before the level
        // loads. With no scene given, nothing replaces it and the bass has to do without a model.
        std::filesystem::remove(m_World.m_Root.Os("common/assets/bass/bass.kwo"));
        if (m.m_Scene != nullptr)
        {
            WriteScene(m.m_Scene, "common/assets/bass/bass");
        }
        auto& bass = LoadBass({0});
        ToNextBeat();
        // 450 ms, a little more than the animation lasts. Its time must run out even when there is
        // no ring or membrane to move, and the player must have been thrown all the same.
        Frames(45);
        EXPECT_FALSE(bass.m_Animating);
        EXPECT_GT(Player().GetWorldPosition().z, kBassTop + 1.0f);
        m_Level.reset();
    }
}

TEST_F(Bass, EverySoundTheTunableObjectsPlayIsInThemeAsBank)
{
    for (const char* id : {"EXPU", "BAS1", "BAS2", "RBT1", "RBL1", "RBR1"})
    {
        // A handle other than 0 means that the code was found in the effect table and its sound in
        // the loaded bank. The unknown code after the loop shows that PlaySfx does answer 0 when
        // it finds nothing.
        EXPECT_NE(0u, m_Audio->PlaySfx(StringToFourCC(id), 0.0f)) << id;
    }
    EXPECT_EQ(0u, m_Audio->PlaySfx(StringToFourCC("BAS9"), 0.0f)) << "a code of no sound plays nothing";
}

// ---- round button ---------------------------------------------------------------------

class RoundButton : public TunableLevel
{
protected:
    // The button 32:1 (ambient sounds RBL1 and RBR1 at 0.8 and 0.6 at most)
    // driving the basses 31:1 and 31:2 through a missing id and a second
    // button, 32:2, which is no tunable object.
    CAssetRoundButton& LoadButton(const std::string& extra)
    {
        // The missing id and the second button stand between the two basses in the list, so 31:2
        // follows the knob only if the walk goes on after entries it cannot tune.
        const std::string button =
            ClubSetting("tunable_assets", "asset_list", "31:1;99:9;32:2;31:2") +
            ClubSetting("id_sfx_left", "string", "RBL1") + ClubSetting("id_sfx_right", "string", "RBR1") +
            ClubSetting("left_sound_max_volume", "float", "0.8") +
            ClubSetting("right_sound_max_volume", "float", "0.6") + ClubSetting("id_loop_sfx", "string", "RBT1") +
            ClubSetting("speed_tune", "float", "1") + extra;
        Load(ClubAsset("CAssetBass", "31:1", 20.0f, 0.0f, BassSettings({0})) +
             ClubAsset("CAssetBass", "31:2", 30.0f, 0.0f, BassSettings({0})) +
             ClubAsset("CAssetRoundButton", "32:1", 40.0f, 0.0f, button) +
             ClubAsset("CAssetRoundButton", "32:2", 50.0f, 0.0f, ClubSetting("default_value", "float", "0.6")));
        return Get<CAssetRoundButton>("32:1");
    }
    // The level's two ambient sounds start; their handles.
    std::pair<u32, u32> StartAmbient()
    {
        CLevelAmbientSounds& ambient = m_Level->GetRuntime()->GetAmbient();
        EXPECT_TRUE(ambient.AddAmbient(StringToFourCC("RBL1"), 0, 1.0f));
        EXPECT_TRUE(ambient.AddAmbient(StringToFourCC("RBR1"), 0, 1.0f));
        // Emptied after both sounds have been added, so the entries read later come from the
        // button alone and not from starting the sounds.
        m_World.m_Services.m_VolumeLog.clear();
        return {ambient.FindAmbient(StringToFourCC("RBL1")), ambient.FindAmbient(StringToFourCC("RBR1"))};
    }
    // Hands out the log and leaves it empty, so each call returns just the changes made since the
    // previous one.
    std::vector<std::string> TakeVolumes() { return std::exchange(m_World.m_Services.m_VolumeLog, {}); }
    // Has to match the text the service logs, character by character. Three decimals hide float
    // rounding: 0.7 × 0.8 is written as 0.560.
    static std::string VolumeEntry(u32 handle, f32 volume)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%u %.3f 0", handle, double(volume));
        return text;
    }
    static f32 GaugeAngle(const CAsset& button)
    {
        CKQuaternion turn;
        // For a turn by an angle a about z the quaternion has z = sin(a/2) and w = cos(a/2), so
        // twice the arc tangent of the two gives a back. The node is used without a check, so the
        // model must contain it.
        Node(button, "jauge")->GetLocalTransformer().GetRotation(turn);
        // About the up axis only.
        return 2.0f * std::atan2(turn.z, turn.w);
    }
};

TEST_F(RoundButton, ItsDefaultValueSetsTheCrossFadeTheGaugeAndEveryTunableItListsAtStart)
{
    auto& button = LoadButton(ClubSetting("default_value", "float", "0.3"));
    auto& other = Get<CAssetRoundButton>("32:2");
    // No frame has run since the load, so the value must have reached both basses while the level
    // was starting.
    EXPECT_FLOAT_EQ(0.3f, Get<CAssetBass>("31:1").GetCurrentLevel());
    EXPECT_FLOAT_EQ(0.3f, Get<CAssetBass>("31:2").GetCurrentLevel()) << "after a missing id and a button";
    EXPECT_FLOAT_EQ(0.6f, other.m_Value) << "no tunable object: left as it is";
    EXPECT_FALSE(other.m_Held);
    ASSERT_NE(nullptr, Node(button, "jauge"));
    EXPECT_NEAR(0.3f * CAssetRoundButton::GAUGE_TURN, GaugeAngle(button), 1e-5f);

    // The level's sounds had not started at load; the level's start
    // applies the value again.
    const auto [left, right] = StartAmbient();
    Frame();
    EXPECT_TRUE(TakeVolumes().empty()) << "not held: nothing re-applied";
    button.Start();
    // The two sounds share the value in opposite directions, each scaled by its own maximum: left
    // (1 - 0.3) × 0.8 = 0.56 and right 0.3 × 0.6 = 0.18. The left one is set first, and the order
    // matters to the comparison.
    EXPECT_EQ((std::vector<std::string>{VolumeEntry(left, 0.7f * 0.8f), VolumeEntry(right, 0.3f * 0.6f)}),
              TakeVolumes());
    button.Enable(1);
    EXPECT_EQ(2u, TakeVolumes().size()) << "and every Enable";
}

TEST_F(RoundButton, HeldUpToOneTheLoopFadesInWhileTurningAndOutOnTheFirstFrameAtOne)
{
    auto& button = LoadButton(ClubSetting("default_value", "float", "0.3"));
    const auto [left, right] = StartAmbient();
    // Enable is what starts the turning loop, at volume 0. Holding the knob then only fades a
    // sound that is already playing.
    button.Enable(1);
    CKSoundInstance* loop = Instance(button.m_Loop.m_Handle);
    ASSERT_NE(nullptr, loop);
    EXPECT_FLOAT_EQ(0.0f, loop->GetVolume()) << "started silent";
    button.TunePlayer(true);
    Frame();
    EXPECT_TRUE(loop->IsFading());
    EXPECT_FLOAT_EQ(1.0f, loop->GetFadeTarget()) << "the effects' volume";
    // One frame of 10 ms at speed_tune 1 adds 0.01 to the default 0.3, and the second bass gets
    // the new value in the same frame.
    EXPECT_FLOAT_EQ(0.31f, Get<CAssetBass>("31:2").GetCurrentLevel());
    // From 0.31 it takes about 69 more frames to reach 1. The condition is checked after each
    // frame, so the lines below see the very first frame with the full value.
    ASSERT_TRUE(FramesUntil([&] { return button.m_Value >= 1.0f; }, 100));
    EXPECT_FALSE(loop->IsFading() && loop->GetFadeTarget() > 0.0f) << "faded out at 1";
    EXPECT_FLOAT_EQ(0.0f, loop->GetFadeTarget());
    const std::vector<std::string> volumes = TakeVolumes();
    ASSERT_GE(volumes.size(), 2u);
    // Only the last two entries count, as each held frame logs its own pair. At 1 the left sound
    // is silent and the right one is at its maximum of 0.6.
    EXPECT_EQ(VolumeEntry(left, 0.0f), volumes[volumes.size() - 2]);
    EXPECT_EQ(VolumeEntry(right, 0.6f), volumes.back());
    EXPECT_FLOAT_EQ(1.0f, Get<CAssetBass>("31:1").GetCurrentLevel());
    EXPECT_NEAR(CAssetRoundButton::GAUGE_TURN, GaugeAngle(button), 1e-5f);
    // Once released, the button stops applying its value, so the next frame leaves the log empty.
    button.ReleasePlayerTune();
    Frame();
    EXPECT_TRUE(TakeVolumes().empty());
}

TEST_F(RoundButton, HoldingDownAtZeroKeepsTheLoopSilent)
{
    auto& button = LoadButton("");
    button.Enable(1);
    CKSoundInstance* loop = Instance(button.m_Loop.m_Handle);
    ASSERT_NE(nullptr, loop);
    // The value is already at its lower end and has nowhere to go. Holding the knob must then
    // neither push it below 0 nor fade in the loop, because nothing is turning.
    button.TunePlayer(false);
    for (int i = 0; i < 20; ++i)
    {
        Frame();
        ASSERT_FLOAT_EQ(0.0f, button.m_Value);
        ASSERT_FLOAT_EQ(0.0f, loop->GetVolume());
        ASSERT_TRUE(!loop->IsFading() || loop->GetFadeTarget() == 0.0f) << i;
    }
    button.Disable(1);
    EXPECT_EQ(nullptr, Instance(button.m_Loop.m_Handle)) << "stopped at once";
}

// ---- the Lua class on the real objects ------------------------------------------------

class TunableScript : public TunableLevel
{
protected:
    TunableScript()
    {
        // The classes are installed and sorted before any level is loaded, so that the level's
        // script can use them from the start.
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        // Written to the place of the map's script before Load. It defines Tunable(id), which
        // fetches an object by its id and casts it by class name, and which the test's script
        // lines build on.
        m_World.WriteText(test_assets::CLevelWorld::MapFile('A', "electro", "script.lua"),
                          "function Tunable(id) return Cast(game.CActivableManager.GetInstance():GetActivable(id), "
                          "'game__CAssetTunable') end\n");
    }
    ~TunableScript() override
    {
        // The level with its script state has to go before the class registrars are released, and
        // only afterwards do the base class and its managers follow.
        m_Level.reset();
        KScript::ReleaseClassRegistrars();
    }
    // Runs in the loaded level's own script state, so Load must come first. The test asserts that
    // the script exists before it calls this.
    KScript::CScriptValue Run(const std::string& text)
    {
        KScript::CScriptValue value;
        KScript::RunScriptString(text.c_str(), m_Level->GetScript(), value);
        return value;
    }
};

TEST_F(TunableScript, ALevelScriptTunesABassAndReadsAPlainTunableAtZero)
{
    Load(ClubAsset("CAssetBass", "31:1", kBassX, 0.0f, BassSettings({0})) +
         ClubAsset("CAssetTunable", "31:2", 20.0f, 0.0f) + ClubAsset("CAssetRoundButton", "32:1", 40.0f, 0.0f));
    ASSERT_NE(nullptr, m_Level->GetScript());
    auto& plain = Get<CAssetTunable>("31:2");
    EXPECT_TRUE(plain.IsA(CAssetRhythmic::CLASS_ID));
    EXPECT_TRUE(plain.IsA(CAssetNeedToFollow::CLASS_ID));
    EXPECT_FALSE(plain.IsA(CAssetActivable::CLASS_ID));
    EXPECT_EQ(0x768BB73Eu, plain.GetClassId());
    // A plain tunable keeps no level of its own to speak of and reads as 0, while the bass beside
    // it reads the 1 that its Init sets.
    EXPECT_EQ(0.0, Run("return Tunable('31:2'):GetCurrentLevel()").GetNumber());
    EXPECT_EQ(1.0, Run("return Tunable('31:1'):GetCurrentLevel()").GetNumber());
    Run("Tunable('31:1'):ChangeLevel(0.1)");
    auto& bass = Get<CAssetBass>("31:1");
    EXPECT_EQ(0.1f, bass.GetCurrentLevel());
    // Lua numbers are doubles but the level is stored as a 32-bit float. What comes back is 0.1f
    // widened to a double, slightly more than 0.1, so a comparison with 0.1 itself would fail.
    EXPECT_EQ(f64(0.1f), Run("return Tunable('31:1'):GetCurrentLevel()").GetNumber());
    EXPECT_EQ(f64(plain.GetAssetId()), Run("return Tunable('31:2'):GetAssetID()").GetNumber());
    // A round button is no tunable object, whatever a script casts it to.
    Run("Tunable('32:1'):ChangeLevel(0.5)");
    EXPECT_FLOAT_EQ(0.0f, Get<CAssetRoundButton>("32:1").m_Value);
    // The script's cast does not turn the button into a tunable: setting a level leaves its value
    // at 0, and reading one gives nil, not a number.
    EXPECT_TRUE(Run("return Tunable('32:1'):GetCurrentLevel()").IsNil());
}

} // namespace
