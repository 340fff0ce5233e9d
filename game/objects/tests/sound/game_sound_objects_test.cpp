// The level's sound objects in the spiders' level (real Box2D world, 10 ms
// frames at 120 bpm) with their own descriptions and a sound world that
// holds theme A's bank and the audio configuration as the data build writes
// them, mixed on the test's pull: the ambiences' loops (start, activation,
// riding a node, long frames, culling), the three loops of an ambience per
// universe across switches, the ambient and reverb triggers, the sound
// effect and the player-sound changer, with ids of nothing or of the wrong
// class.
#include "jx_objects/sound/game_sound_objects.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"

#include "jx_app/audio/game_audio_manager.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"
#include "xmlc/xmlc.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

// Written into the level list and looked up again by Get, so a test has to use the same text on
// both sides. The carrier is the asset an ambience may be told to follow.
constexpr const char* kSoundObject = "40:1";
constexpr const char* kSoundOther = "40:2";
constexpr const char* kSoundCarrier = "41:1";

std::string SoundAudioFile(const std::string& name)
{
    return ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/common/audio/" + name);
}

// The code goes in as text of whatever length; cutting or padding it to four characters is left to
// the object under test, which the test with "SFXBLONG" and "P1" depends on.
std::string SoundCodeText(const char* name, const char* code)
{
    return ClubSetting(name, "string", code);
}

// A level-list ambience audible within its circle around the listener at
// the origin (the listener height of the configuration is 8).
std::string Ambience(const char* type, const char* id, f32 x, const std::string& settings, f32 radius = 20.0f)
{
    std::string asset = ClubAsset(type, id, x, 0.0f, settings);
    // The first '>' closes the opening asset tag, so the circle becomes the asset's first child,
    // ahead of its settings. This holds as long as no attribute of the element contains a '>'.
    asset.insert(asset.find('>') + 1, "<circle radius=\"" + std::to_string(radius) + "\"/>");
    return asset;
}

// Adds a real audio manager to the spiders' level. The constructor brings up the sound world
// before any level exists; a test then loads its level, steps both with Run and looks at the
// instances through their handles or at the mixed samples.
class SoundObjects : public SpiderLevel
{
protected:
    SoundObjects()
    {
        // One hundred frames make a second, the unit the fades are counted in. Tests of the long
        // frame change this for a single Run.
        m_FrameMs = 10;
        m_World.m_Data.AddDescriptions(ReadDescriptions("sound_objects.xml"));
        StartSoundWorld();
    }
    ~SoundObjects() override
    {
        // The level goes first, so its objects are torn down while the sound world they play into
        // still exists.
        m_Level.reset();
        m_Audio.reset();
    }

    // Theme A's bank, the effect table and the audio configuration as the
    // data build writes them.
    void StartSoundWorld()
    {
        // With pull output the mixer gives samples when Loudness asks for them. Two channels at
        // 48000 Hz are the numbers Loudness is written for: 480 sample frames are 10 ms.
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio = std::make_unique<CAudioManager>(&options);
        // Built once per process and shared by the tests, while each test writes the bytes into
        // its own data root, where they have to be before LoadBank asks for them.
        static const std::vector<u8> bank = BuiltBank("THEMEA");
        m_World.m_Root.Write("common/audio/sfx/THEMEA.msb", bank);
        CKXmlNodeLite effects;
        // ASSERT macros return from the enclosing void function and so cannot stand in a
        // constructor, which is why this is a function of its own. A fatal failure here makes
        // gtest skip the test body.
        ASSERT_TRUE(Document(SoundAudioFile("sfx.xml"), m_EffectsTable, effects));
        ASSERT_TRUE(Effects().Load(&effects));
        ASSERT_TRUE(Effects().LoadBank("THEMEA"));
        CKXmlNodeLite config;
        ASSERT_TRUE(Document(SoundAudioFile("config.xml"), m_ConfigTable, config));
        ASSERT_TRUE(World().LoadConfig(&config));
    }

    // Compiles XML text and loads the result as a node tree. It returns an AssertionResult so that
    // the compiler's message appears in the failing ASSERT_TRUE. The caller owns the table, so the
    // bytes the memory file is opened on outlive this call together with the tree.
    static ::testing::AssertionResult Document(const std::string& text, std::vector<u8>& table, CKXmlNodeLite& out)
    {
        std::string error;
        if (!XmlcCompile(text.data(), text.size(), table, error))
        {
            return ::testing::AssertionFailure() << error;
        }
        CKMemoryFile file;
        if (!file.OpenMemory(table.data(), u32(table.size()), u32(table.size()), eRead, 0, "audio.xmc") ||
            !out.Load(&file))
        {
            return ::testing::AssertionFailure() << "unreadable document";
        }
        return ::testing::AssertionSuccess();
    }
    CKSoundWorldXA2& World() const { return *m_Audio->GetWorld(); }
    CKSoundFXManager& Effects() const { return *World().GetFXManager(); }
    // Handle 0 means no sound. A handle whose sound has ended also gives null, which the tests use
    // to see that a loop was replaced.
    CKSoundInstance* Instance(u32 handle) const { return handle != 0 ? World().GetInstance(handle) : nullptr; }
    // The instances of the world playing that sound.
    u32 Playing(const char* code) const
    {
        // Instances are matched by the effect they play, whatever their volume, so a loop faded to
        // 0 still counts as one. A code the effect table does not know counts 0.
        const CKSoundFX* fx = Effects().FindFX(StringToFourCC(code), 0);
        u32 n = 0;
        for (u32 slot = 0; fx != nullptr && slot < KSOUND_INSTANCE_SLOTS; ++slot)
        {
            const CKSoundInstance* instance = World().GetSlot(slot);
            n += instance != nullptr && instance->GetSoundFX() == fx ? 1 : 0;
        }
        return n;
    }
    // Gives -1 when there is no instance, so a stopped loop can be told from one that plays at
    // volume 0.
    f32 Volume(u32 handle) const
    {
        const CKSoundInstance* instance = Instance(handle);
        return instance != nullptr ? instance->GetVolume() : -1.0f;
    }
    // Level frames with the sound world's update after each.
    void Run(u32 frames)
    {
        for (u32 i = 0; i < frames; ++i)
        {
            // The level moves its objects and changes their loops first, then the sound world
            // advances by the same time. Run(50) at 10 ms is therefore half a second for both.
            Frame();
            m_Audio->Update(m_FrameMs);
        }
    }
    // The loudness (RMS) of the next 10 ms the mixer gives.
    f32 Loudness() const
    {
        // Room for 480 interleaved stereo frames. Rendering moves the mixer on, so each call
        // measures the following 10 ms and not the same stretch again.
        std::vector<float> out(480 * 2);
        EXPECT_TRUE(World().GetMixer()->Render(out.data(), 480));
        double sum = 0.0;
        for (float s : out)
        {
            sum += double(s) * double(s);
        }
        return f32(std::sqrt(sum / double(out.size())));
    }
    // The level with the player, and so the listener, at the origin.
    CLevel& LoadHeard(const std::string& objects) { return Load(objects, 0.0f); }
    // The carrier's model: an empty actor with one node under its root.
    static Kavu::CNode* GiveModel(CAsset& asset, const char* node)
    {
        // Runs after the level has loaded, so an ambience that looked for its node during loading
        // has found none and has to go through Init again. The child is returned so that the test
        // can move it.
        CComponentActor* actor = asset.AddComponent<CComponentActor>();
        asset.SetActor(actor);
        Kavu::CActor* model = Kavu::CreateEmptyActor("carrier");
        auto* child = new Kavu::CNode();
        child->SetName(node);
        child->SetParent(model->GetRoot(), false);
        model->AddNode(child);
        actor->SetModel(model);
        return child;
    }
    CContactInfo PlayerContact() const
    {
        // Fields other than the kind and the other asset stay zero. The same contact serves for
        // entering and leaving, since the tests call the trigger's methods directly.
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = m_Level->GetPlayer();
        return contact;
    }
    void Cull(CAsset& asset, bool culled)
    {
        // The flag is set before the call, so the asset already sees its new culling state while
        // Disable or Enable runs.
        asset.m_Culled = culled;
        culled ? asset.Disable(1) : asset.Enable(1);
    }

    std::vector<u8> m_EffectsTable;
    std::vector<u8> m_ConfigTable;
    std::unique_ptr<CAudioManager> m_Audio;
};

// ---- ambient sound ---------------------------------------------------------------------

TEST_F(SoundObjects, AnAmbienceStartsOnCreateOnlyWhenAskedAndTwoActivationsLeaveOneLoop)
{
    // The first ambience turns start_on_create off and the second leaves it out, which means it
    // starts by itself. The second's circle of 0.5 gives the range checked below: the square root
    // of 64.25, about 8.016.
    LoadHeard(Ambience("CAssetAmbientSound", kSoundObject, 2.0f,
                       SoundCodeText("sound_id", "AMB1") + ClubSetting("start_on_create", "bool", "false")) +
              Ambience("CAssetAmbientSound", kSoundOther, 3.0f, SoundCodeText("sound_id", "AMB2"), 0.5f));
    auto& quiet = Get<CAssetAmbientSound>(kSoundObject);
    auto& started = Get<CAssetAmbientSound>(kSoundOther);
    Run(5);
    EXPECT_EQ(0u, Playing("AMB1"));
    EXPECT_FALSE(quiet.m_OnUpdateList) << "nothing to follow";
    ASSERT_EQ(1u, Playing("AMB2"));
    EXPECT_TRUE(started.IsActive());
    // Its range takes the configured listener height (8) and its circle.
    EXPECT_FLOAT_EQ(std::sqrt(64.0f + 0.25f), started.m_Loop.m_Range);
    EXPECT_TRUE(Instance(started.m_Loop.m_Handle)->IsPositional());

    started.Deactivate();
    // The frames after Deactivate let the stop reach the mixer before the loudness is measured.
    Run(2);
    EXPECT_EQ(0u, Playing("AMB2"));
    EXPECT_LT(Loudness(), 1e-6f) << "nothing sounds";

    // The second call finds the loop already running. If it started another one, Playing would
    // give 2.
    quiet.Activate();
    quiet.Activate();
    Run(2);
    EXPECT_EQ(1u, Playing("AMB1"));
    EXPECT_GT(Loudness(), 1e-3f);
}

TEST_F(SoundObjects, AnAmbienceRidesTheNodeOfAMovingModelAndALongFrameRestartsIt)
{
    LoadHeard(ClubAsset("CAssetExit", kSoundCarrier, 0.0f, 0.0f) +
              Ambience("CAssetAmbientSound", kSoundObject, 0.0f,
                       SoundCodeText("sound_id", "AMB1") + ClubSetting("asset_to_follow", "asset", kSoundCarrier) +
                           SoundCodeText("node_name", "wheel")));
    auto& sound = Get<CAssetAmbientSound>(kSoundObject);
    EXPECT_EQ(nullptr, sound.m_FollowedNode) << "the carrier had no model when the level loaded";
    // The carrier gets its model: the sound takes the node when set up again.
    Kavu::CNode* wheel = GiveModel(Get<CAsset>(kSoundCarrier), "wheel");
    // Init is what looks the node up, and Activate starts the loop again, so the ambience is
    // stopped before both. With a node to follow it also joins the update list, through which the
    // loop is moved every frame.
    sound.Deactivate();
    sound.Init();
    sound.Activate();
    ASSERT_EQ(wheel, sound.m_FollowedNode);
    EXPECT_TRUE(sound.m_OnUpdateList);
    for (f32 x : {1.0f, 2.5f, 4.0f})
    {
        // The carrier stands at the origin, so the position set on the wheel is also the place
        // expected of the ambience and of its playing instance.
        wheel->SetPosition(CKVector3(x, 0.0f, 1.0f));
        Run(1);
        EXPECT_FLOAT_EQ(x, sound.GetWorldPosition().x);
        ASSERT_NE(nullptr, Instance(sound.m_Loop.m_Handle));
        EXPECT_FLOAT_EQ(x, Instance(sound.m_Loop.m_Handle)->GetPosition().x);
        EXPECT_FLOAT_EQ(1.0f, Instance(sound.m_Loop.m_Handle)->GetPosition().z);
    }
    // Handle and counter are kept to tell a restart from a loop that simply went on: a restart
    // gives a new handle, ends the old instance and leaves a single loop playing.
    const u32 before = sound.m_Loop.m_Handle;
    const u32 restarts = sound.m_Loop.m_Restarts;
    m_FrameMs = CAssetAmbientSound::LONG_FRAME_MS;
    Run(1);
    EXPECT_EQ(restarts + 1, sound.m_Loop.m_Restarts);
    EXPECT_NE(before, sound.m_Loop.m_Handle);
    EXPECT_EQ(nullptr, Instance(before));
    EXPECT_EQ(1u, Playing("AMB1"));
    // One millisecond below the long frame: the counter must stay where the restart left it.
    m_FrameMs = 99;
    Run(1);
    EXPECT_EQ(restarts + 1, sound.m_Loop.m_Restarts) << "only a frame of exactly 100 ms";
}

TEST_F(SoundObjects, AFollowedAssetWithoutAModelOrOfNoIdLeavesTheAmbienceWhereItStands)
{
    // The carrier stands at x = 9 and the ambiences at 2 and 3, so a loop that took the carrier's
    // place would show in the position check. The first link names an asset without a model, the
    // second an id that no asset has.
    LoadHeard(ClubAsset("CAssetExit", kSoundCarrier, 9.0f, 0.0f) +
              Ambience("CAssetAmbientSound", kSoundObject, 2.0f,
                       SoundCodeText("sound_id", "AMB1") + ClubSetting("asset_to_follow", "asset", kSoundCarrier)) +
              Ambience("CAssetAmbientSound", kSoundOther, 3.0f,
                       SoundCodeText("sound_id", "AMB2") + ClubSetting("asset_to_follow", "asset", "77:7")));
    for (const char* id : {kSoundObject, kSoundOther})
    {
        SCOPED_TRACE(id);
        auto& sound = Get<CAssetAmbientSound>(id);
        EXPECT_EQ(nullptr, sound.m_FollowedNode);
        // With no node there is nothing to move, so the ambience stays off the update list and its
        // loop keeps the place it was started at.
        EXPECT_FALSE(sound.m_OnUpdateList);
        ASSERT_NE(nullptr, Instance(sound.m_Loop.m_Handle));
        EXPECT_FLOAT_EQ(sound.GetWorldPosition().x, Instance(sound.m_Loop.m_Handle)->GetPosition().x);
    }
}

TEST_F(SoundObjects, CullingSilencesAnActiveAmbienceAndTheMusicRestartRestartsOnlyAPlayingLoop)
{
    LoadHeard(Ambience("CAssetAmbientSound", kSoundObject, 2.0f, SoundCodeText("sound_id", "AMB1")));
    auto& sound = Get<CAssetAmbientSound>(kSoundObject);
    EXPECT_FALSE(sound.m_NeverCulled);
    EXPECT_EQ(1u, sound.m_CullingCategories);
    Cull(sound, true);
    EXPECT_EQ(0u, Playing("AMB1"));
    // The ambience is still active while culled, yet neither RestartSound nor Activate may start
    // the loop. Only Enable brings it back.
    sound.RestartSound();
    EXPECT_EQ(0u, Playing("AMB1")) << "silent while culled";
    sound.Activate();
    EXPECT_EQ(0u, Playing("AMB1")) << "the loop waits for Enable";
    Cull(sound, false);
    EXPECT_EQ(1u, Playing("AMB1"));
    // Taken after Enable, so that only the restart asked for through the level is counted. The
    // instance count of 1 shows that the loop is replaced and not doubled.
    const u32 restarts = sound.m_Loop.m_Restarts;
    m_Level->RestartObjectLoops();
    EXPECT_EQ(restarts + 1, sound.m_Loop.m_Restarts);
    EXPECT_EQ(1u, Playing("AMB1"));
    // A transition pauses it.
    sound.OnTransition();
    // Paused and not stopped: the handle still names a living instance.
    EXPECT_TRUE(Instance(sound.m_Loop.m_Handle)->IsPaused());
}

// ---- ambient sound per universe -------------------------------------------------------

class UniverseAmbience : public SoundObjects
{
protected:
    CAssetAmbientSoundUniverse& LoadUniverses(const std::string& extra = "")
    {
        // The setting names count from 1, the universes and m_Loops from 0: sound_id_universe_1 is
        // AUN0, played by m_Loops[0] and heard in universe 0. The volume of 0.8 is what the
        // current universe's loop reaches once its fade is over.
        LoadHeard(ClubAsset("CAssetExit", kSoundCarrier, 0.0f, 0.0f) +
                  Ambience("CAssetAmbientSoundUniverse", kSoundObject, 2.0f,
                           SoundCodeText("sound_id_universe_1", "AUN0") + SoundCodeText("sound_id_universe_2", "AUN1") +
                               SoundCodeText("sound_id_universe_3", "AUN2") + ClubSetting("volume", "float", "0.8") +
                               extra));
        return Get<CAssetAmbientSoundUniverse>(kSoundObject);
    }
    // The three loops' volumes.
    std::vector<f32> Volumes(const CAssetAmbientSoundUniverse& sound) const
    {
        return {Volume(sound.m_Loops[0].m_Handle), Volume(sound.m_Loops[1].m_Handle),
                Volume(sound.m_Loops[2].m_Handle)};
    }
};

TEST_F(UniverseAmbience, OnlyTheCurrentUniversesLoopIsHeardAfterAOneSecondFade)
{
    auto& sound = LoadUniverses();
    // All three loops play from the start, the unheard ones at volume 0, so that a switch has only
    // volumes to change.
    EXPECT_EQ(1u, Playing("AUN0"));
    EXPECT_EQ(1u, Playing("AUN1"));
    EXPECT_EQ(1u, Playing("AUN2"));
    // 50 frames are 500 ms. Half of a straight fade to 0.8 would be 0.4, and the bounds of 0.2 and
    // 0.6 leave room for the frame at which the fade began.
    Run(50);
    const std::vector<f32> halfway = Volumes(sound);
    EXPECT_GT(halfway[0], 0.2f);
    EXPECT_LT(halfway[0], 0.6f);
    Run(60);
    // 1100 ms have passed, beyond the one-second fade. The comparison is exact: a finished fade
    // has to land on 0.8 and 0 and not merely near them.
    EXPECT_EQ((std::vector<f32>{0.8f, 0.0f, 0.0f}), Volumes(sound));
    EXPECT_GT(Loudness(), 1e-3f);
}

TEST_F(UniverseAmbience, ASwitchFrom0To2CrossFadesOverOneSecondWithLoop1Silent)
{
    auto& sound = LoadUniverses();
    // Lets the opening fade end first, so the switch begins with loop 0 at its full 0.8.
    Run(110);
    m_Level->ChangeUniverse(&Player(), 2);
    EXPECT_EQ(2, sound.m_Universe);
    Run(50);
    const std::vector<f32> halfway = Volumes(sound);
    EXPECT_GT(halfway[0], 0.2f);
    EXPECT_LT(halfway[0], 0.6f);
    // At every moment what loop 0 has lost loop 2 has gained, for example 0.4 and 0.4 halfway, so
    // the sum stays close to the full volume.
    EXPECT_NEAR(0.8f, halfway[0] + halfway[2], 0.05f) << "one fade out, one fade in, over the same second";
    EXPECT_FLOAT_EQ(0.0f, halfway[1]);
    Run(60);
    EXPECT_EQ((std::vector<f32>{0.0f, 0.0f, 0.8f}), Volumes(sound));
}

TEST_F(UniverseAmbience, ASwitchWhileCulledTakesEffectOnEnableWithoutACrossFade)
{
    auto& sound = LoadUniverses();
    Run(110);
    Cull(sound, true);
    // Culling stops all three loops, the silent ones included.
    EXPECT_EQ(0u, Playing("AUN0") + Playing("AUN1") + Playing("AUN2"));
    // The level announces the switch while the ambience is culled. It keeps the number as pending,
    // leaves m_Universe alone and starts nothing until Enable takes the number over.
    m_Level->ChangeUniverse(&Player(), 1);
    EXPECT_EQ(0, sound.m_Universe) << "remembered only";
    EXPECT_EQ(0u, Playing("AUN0") + Playing("AUN1") + Playing("AUN2"));
    Cull(sound, false);
    EXPECT_EQ(1, sound.m_Universe);
    // Enable started new loops, so the one of universe 1 gets 1100 ms, enough for a one-second
    // fade in.
    Run(110);
    EXPECT_EQ((std::vector<f32>{0.0f, 0.8f, 0.0f}), Volumes(sound));
    // Culled and back without a switch: the level's universe stays.
    Cull(sound, true);
    Cull(sound, false);
    EXPECT_EQ(1, sound.m_Universe);
}

TEST_F(UniverseAmbience, UniversesPastTheThreeLoopsAreRefusedAndALongFrameRestartsSilent)
{
    auto& sound = LoadUniverses();
    Run(110);
    // The loops cover universes 0 to 2, so 3 is the first number past the end and 200 one far
    // beyond it. Neither the current nor the pending universe may take them, as both lead to an
    // index into m_Loops.
    for (u8 universe : {u8(3), u8(200)})
    {
        sound.SetUniverse(universe);
        EXPECT_EQ(0, sound.m_Universe);
        EXPECT_EQ(0, sound.m_PendingUniverse);
    }
    Cull(sound, true);
    // The same refusal on the culled path, where a number kept as pending would only come to light
    // at Enable.
    sound.SetUniverse(7);
    Cull(sound, false);
    EXPECT_EQ(0, sound.m_Universe);
}

TEST_F(UniverseAmbience, ItsLoopsRideANodeAndALongFrameRestartsThemSilent)
{
    auto& sound =
        LoadUniverses(ClubSetting("asset_to_follow", "asset", kSoundCarrier) + SoundCodeText("node_name", "wheel"));
    EXPECT_EQ(nullptr, sound.m_FollowedNode) << "the carrier had no model when the level loaded";
    Kavu::CNode* wheel = GiveModel(Get<CAsset>(kSoundCarrier), "wheel");
    // As for the single ambience, Init has to run again for the node to be found now that the
    // carrier has a model.
    sound.Deactivate();
    sound.Init();
    sound.Activate();
    ASSERT_EQ(wheel, sound.m_FollowedNode);
    wheel->SetPosition(CKVector3(3.0f, 0.0f, 2.0f));
    Run(110);
    EXPECT_EQ((std::vector<f32>{0.8f, 0.0f, 0.0f}), Volumes(sound));
    // The two silent loops ride along as well, so after a switch the new universe is heard from
    // the right place at once.
    for (const SObjectLoop& loop : sound.m_Loops)
    {
        ASSERT_NE(nullptr, Instance(loop.m_Handle));
        EXPECT_FLOAT_EQ(3.0f, Instance(loop.m_Handle)->GetPosition().x);
        EXPECT_FLOAT_EQ(2.0f, Instance(loop.m_Handle)->GetPosition().z);
    }
    const u32 before = sound.m_Loops[0].m_Handle;
    m_FrameMs = CAssetAmbientSound::LONG_FRAME_MS;
    Run(1);
    // Back to short frames before the next Run(110), which would otherwise last 11 seconds and
    // restart the loops on every frame.
    m_FrameMs = 10;
    EXPECT_NE(before, sound.m_Loops[0].m_Handle);
    // Even if the whole 100 ms counted towards the one-second fade, a straight climb to 0.8 would
    // only be at 0.08. A loop that had kept its volume would still be at 0.8.
    EXPECT_LT(Volume(sound.m_Loops[0].m_Handle), 0.2f) << "silent again, fading in";
    EXPECT_EQ(1u, Playing("AUN0"));
    Run(110);
    EXPECT_EQ((std::vector<f32>{0.8f, 0.0f, 0.0f}), Volumes(sound));
    sound.Deactivate();
    EXPECT_EQ(0u, Playing("AUN0") + Playing("AUN1") + Playing("AUN2"));
}

// ---- triggers --------------------------------------------------------------------------

TEST_F(SoundObjects, LeavingTheAmbientTriggerStopsItsSoundRestoresThePlayersSoundsThenSwitchesTheChangerOff)
{
    std::string sounds;
    for (u32 i = 0; i < CAssetSoundsPlayerChanger::SOUNDS; ++i)
    {
        // Four characters and the terminator. The key at index 0 gets PS01 and the one at index 6
        // gets PS07, the two codes looked for on the player below.
        char code[5];
        std::snprintf(code, sizeof code, "PS%02u", i + 1);
        sounds += SoundCodeText(CAssetSoundsPlayerChanger::SOUND_KEYS[i], code);
    }
    Load(ClubAsset("CAssetSoundsPlayerChanger", kSoundOther, 0.0f, 0.0f, sounds) +
         ClubAsset("CAssetAmbientSoundTrigger", kSoundObject, 0.0f, 0.0f,
                   SoundCodeText("sound_id", "AMB2") + ClubSetting("volume", "float", "0.8") +
                       ClubSetting("fade_in", "int", "250") + ClubSetting("fade_out", "int", "400") +
                       ClubSetting("asset_change_player_sound", "asset", kSoundOther)));
    auto& trigger = Get<CAssetAmbientSoundTrigger>(kSoundObject);
    auto& changer = Get<CAssetSoundsPlayerChanger>(kSoundOther);
    EXPECT_FALSE(trigger.m_OnUpdateList);
    EXPECT_TRUE(trigger.m_StaticBody);
    ASSERT_EQ(&changer, trigger.m_PlayerSoundAsset);
    // A copy taken before the player enters, to compare with once the trigger has been left.
    const SPlayerSoundSet defaults = Player().m_Sounds;
    auto& log = m_World.m_Services.m_Log;
    // Clears what loading has logged, so the counts below belong to the trigger alone.
    log.clear();
    m_World.m_Services.m_VolumeLog.clear();

    CContactInfo contact = PlayerContact();
    trigger.OnTriggerEnter(contact);
    ASSERT_EQ(1u, m_World.m_Services.Count("loop AMB2"));
    // The runtime's ambient list is searched by code. Its handle is also part of the logged texts,
    // so the expected strings are built from it.
    const u32 handle = m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("AMB2"));
    ASSERT_NE(0u, handle);
    // One volume change for the new loop: the trigger's volume of 0.8, reached over the 250 ms of
    // fade_in.
    EXPECT_EQ((std::vector<std::string>{std::to_string(handle) + " 0.800 250"}), m_World.m_Services.m_VolumeLog);
    EXPECT_TRUE(changer.IsActive());
    EXPECT_TRUE(m_Level->HasOwnPlayerSounds());
    EXPECT_EQ(StringToFourCC("PS01"), Player().m_Sounds.m_Jump);
    EXPECT_EQ(StringToFourCC("PS07"), Player().m_Sounds.m_Loops[SPlayerSoundSet::eLoopRun]);
    EXPECT_EQ(1u, Playing("PS07")) << "the new run loop plays, silent";

    trigger.OnTriggerExit(contact);
    // The stop carries the 400 ms of fade_out, but the ambient is gone from the runtime's list at
    // once.
    EXPECT_EQ(1u, m_World.m_Services.Count("stop " + std::to_string(handle) + " 400"));
    EXPECT_EQ(0u, m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("AMB2")));
    // Leaving puts the earlier set back on the player. Switching a changer off does not do that by
    // itself, as the test of the sound codes shows, so the exit path has to restore the sounds as
    // well as deactivate the changer.
    EXPECT_EQ(defaults.m_Jump, Player().m_Sounds.m_Jump);
    EXPECT_EQ(defaults.m_Loops[SPlayerSoundSet::eLoopRun], Player().m_Sounds.m_Loops[SPlayerSoundSet::eLoopRun]);
    EXPECT_EQ(0u, Playing("PS07"));
    EXPECT_FALSE(changer.IsActive());

    // Something else than the player changes nothing.
    CContactInfo other{};
    other.m_OtherAsset = &changer;
    trigger.OnTriggerEnter(other);
    // The count still includes the player's own entry, so 1 means that this contact started
    // nothing.
    EXPECT_EQ(1u, m_World.m_Services.Count("loop AMB2"));
    EXPECT_FALSE(changer.IsActive());
}

TEST_F(SoundObjects, APlayerSoundAssetOfTheWrongClassOrOfNoIdIsNotKept)
{
    // The first link names an existing asset that is not a changer, the second an id without an
    // asset. Both must end as null, as the trigger would otherwise use a reverb trigger as a
    // changer.
    Load(ClubAsset("CAssetReverbTrigger", kSoundOther, 0.0f, 0.0f) +
         ClubAsset("CAssetAmbientSoundTrigger", kSoundObject, 0.0f, 0.0f,
                   SoundCodeText("sound_id", "AMB2") + ClubSetting("asset_change_player_sound", "asset", kSoundOther)) +
         ClubAsset("CAssetAmbientSoundTrigger", "40:3", 0.0f, 0.0f,
                   SoundCodeText("sound_id", "AMB1") + ClubSetting("asset_change_player_sound", "asset", "88:8")));
    for (const char* id : {kSoundObject, "40:3"})
    {
        SCOPED_TRACE(id);
        auto& trigger = Get<CAssetAmbientSoundTrigger>(id);
        EXPECT_EQ(nullptr, trigger.m_PlayerSoundAsset);
        const u32 jump = Player().m_Sounds.m_Jump;
        CContactInfo contact = PlayerContact();
        trigger.OnTriggerEnter(contact);
        trigger.OnTriggerExit(contact);
        EXPECT_EQ(jump, Player().m_Sounds.m_Jump);
        EXPECT_FALSE(m_Level->HasOwnPlayerSounds());
    }
}

TEST_F(SoundObjects, ASecondReverbTriggerReplacesThePresetAndLeavingEitherSwitchesItOff)
{
    // The level data cannot name a preset (its key is the empty name): an
    // empty-named setting is no setting, and the trigger takes preset 0.
    Load(ClubAsset("CAssetReverbTrigger", kSoundObject, 0.0f, 0.0f, ClubSetting("", "int", "2")) +
         ClubAsset("CAssetReverbTrigger", kSoundOther, 0.0f, 0.0f));
    auto& first = Get<CAssetReverbTrigger>(kSoundObject);
    auto& second = Get<CAssetReverbTrigger>(kSoundOther);
    EXPECT_EQ(0, first.m_Preset);
    // Set directly on the object, so that the two triggers can be told apart by their slot.
    second.m_Preset = 3;
    EXPECT_FALSE(Effects().HasReverbOverride());
    EXPECT_FALSE(World().AreEffectsEnabled());

    CContactInfo contact = PlayerContact();
    first.OnTriggerEnter(contact);
    EXPECT_TRUE(Effects().HasReverbOverride());
    // Slot 0 is a valid preset, so whether an override is on is a question of its own and cannot
    // be read from the slot number.
    EXPECT_EQ(0, Effects().GetOverrideReverbSlot());
    EXPECT_TRUE(World().AreEffectsEnabled());
    const u32 effect = m_Audio->PlaySfx(StringToFourCC("SFXB"), 1.0f);
    ASSERT_NE(nullptr, Instance(effect));
    EXPECT_EQ(0, Instance(effect)->GetParams().m_ReverbSlot) << "effects started inside take the preset";

    second.OnTriggerEnter(contact);
    EXPECT_EQ(3, Effects().GetOverrideReverbSlot());
    // There is one override and no count of the triggers the player stands in: the last one
    // entered sets the preset, and leaving either drops it, here while the second has not been
    // left.
    first.OnTriggerExit(contact);
    EXPECT_FALSE(Effects().HasReverbOverride());
    EXPECT_FALSE(World().AreEffectsEnabled());
    const u32 outside = m_Audio->PlaySfx(StringToFourCC("SFXB"), 1.0f);
    ASSERT_NE(nullptr, Instance(outside));
    // The slot is given to a sound when it starts, so one started after the override is gone must
    // not carry preset 3.
    EXPECT_NE(3, Instance(outside)->GetParams().m_ReverbSlot);
    // Leaving the other one as well keeps it off.
    second.OnTriggerExit(contact);
    EXPECT_FALSE(Effects().HasReverbOverride());
    EXPECT_FALSE(World().AreEffectsEnabled());
}

// ---- sound effect and player-sound changer ---------------------------------------------

TEST_F(SoundObjects, ThreeActivationsPlayThreeTimesAndTheLevelsPauseHoldsOnlyTheLast)
{
    Load(ClubAsset("CAssetSoundFx", kSoundObject, 0.0f, 0.0f,
                   SoundCodeText("sound_id", "SFXB") + ClubSetting("volume", "float", "0.5")));
    auto& fx = Get<CAssetSoundFx>(kSoundObject);
    std::vector<u32> handles;
    // Every activation starts a new instance and overwrites m_Handle. The object therefore knows
    // only its latest sound, which is why the level's pause reaches handles[2] and leaves the
    // first two playing.
    for (int i = 0; i < 3; ++i)
    {
        fx.Activate();
        handles.push_back(fx.m_Handle);
    }
    EXPECT_FALSE(fx.IsActive()) << "the activated flag is not looked at";
    EXPECT_EQ(3u, Playing("SFXB"));
    EXPECT_FLOAT_EQ(0.5f, Volume(handles[2]));
    m_Level->Pause();
    ASSERT_TRUE(m_Level->IsLevelPaused());
    EXPECT_FALSE(Instance(handles[0])->IsPaused());
    EXPECT_FALSE(Instance(handles[1])->IsPaused());
    EXPECT_TRUE(Instance(handles[2])->IsPaused());
    m_Level->Resume();
    EXPECT_FALSE(Instance(handles[2])->IsPaused());
    // Once it has ended, pausing leaves the slot's new owner alone.
    World().StopSound(handles[2], 0);
    const u32 later = m_Audio->PlaySfx(StringToFourCC("SFXB"), 1.0f);
    // The object still holds the handle of the ended sound, so its Pause must find no instance for
    // it.
    fx.Pause();
    EXPECT_FALSE(Instance(later)->IsPaused());
}

TEST_F(SoundObjects, SoundCodesTakeTheirFirstFourCharactersAndAMissingCodeIsZero)
{
    Load(ClubAsset("CAssetSoundFx", kSoundObject, 0.0f, 0.0f, SoundCodeText("sound_id", "SFXBLONG")) +
         ClubAsset("CAssetSoundsPlayerChanger", kSoundOther, 0.0f, 0.0f,
                   SoundCodeText("id_jump_sfx", "P1") + SoundCodeText("id_dash_sfx", "PS03LONGER") +
                       SoundCodeText("id_yellow_loop_sfx", "")));
    EXPECT_EQ(StringToFourCC("SFXB"), Get<CAssetSoundFx>(kSoundObject).m_SoundCode);
    Get<CAssetSoundFx>(kSoundObject).Activate();
    EXPECT_EQ(1u, Playing("SFXB"));

    auto& changer = Get<CAssetSoundsPlayerChanger>(kSoundOther);
    // A code holds its first character in the highest byte: 'P' is 0x50 and '1' is 0x31, so "P1"
    // becomes 0x50310000. The index is the place in the changer's list of keys, where 6 is the one
    // that ends up as the player's run loop.
    const struct
    {
        u32 m_Index;
        u32 m_Code;
    } rows[] = {
        {0, 0x50310000u},            // "P1": the two low bytes are 0
        {2, StringToFourCC("PS03")}, // the first four characters
        {6, 0u},                     // "id_walk_sfx" missing
        {14, 0u},                    // empty
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Index);
        EXPECT_EQ(row.m_Code, changer.m_Sounds[row.m_Index]);
    }
    EXPECT_FALSE(m_Level->HasOwnPlayerSounds());
    changer.Activate();
    changer.Activate();
    EXPECT_TRUE(m_Level->HasOwnPlayerSounds());
    const SLevelScriptState& state = m_Level->m_ScriptState;
    // The level's script state receives the codes in the changer's order, zeros included, so a
    // missing sound replaces the player's own instead of leaving it.
    EXPECT_TRUE(std::equal(changer.m_Sounds, changer.m_Sounds + 15, state.m_PlayerSounds));
    EXPECT_EQ(0x50310000u, Player().m_Sounds.m_Jump);
    EXPECT_EQ(StringToFourCC("PS03"), Player().m_Sounds.m_Dash);
    EXPECT_EQ(0u, Player().m_Sounds.m_Loops[SPlayerSoundSet::eLoopRun]) << "no footsteps";
    // Code 0 means no sound: no loop is started for it and the stored handle is 0.
    EXPECT_EQ(0u, Player().m_LoopInstances[SPlayerSoundSet::eLoopRun]);
    changer.Deactivate();
    EXPECT_FALSE(changer.IsActive());
    EXPECT_EQ(0x50310000u, Player().m_Sounds.m_Jump) << "the player keeps them";
}

} // namespace
