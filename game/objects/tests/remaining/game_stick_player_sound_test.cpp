// The stick-player sound puzzle in the spiders' level (real Box2D floor,
// 10 ms frames at 120 bpm: 500 ms beats) with the game's descriptions and
// the trigger's model as the packages' build writes it. The player is placed
// in and out of the triggers by contact reports as the physics sends them;
// one-shot sounds are the recorded action-host calls.
#include "jx_objects/remaining/game_door.h"
#include "jx_objects/remaining/game_stick_player_sound.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/settings/game_settings.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "xmlc/xmlc.h"

#include <cmath>

namespace test_objects
{
namespace
{

using namespace game;

// Folder, scene, compiled xml and the prefix of the animation sources are all built from this one
// name.
constexpr const char* kStickModel = "obj_stick_player_sound";
constexpr const char* kStickSystem = "140:1";
constexpr const char* kStickDoor = "141:1";

// The steps are the beats of the 16-step bar on which the trigger validates, turned into a mask
// for the "tempo" setting. The system is a parameter so that a test can name something that is no
// system.
std::string StickTrigger(const char* id, f32 x, std::initializer_list<u32> steps, const std::string& extra = "",
                         const char* system = kStickSystem)
{
    return ClubAsset("CAssetStickPlayerSoundTrigger", id, x, 0.0f,
                     ClubSetting("stick_player_sound_trigger", "asset", system) +
                         ClubSetting("tempo", "rythm", ClubMask(steps)) + extra);
}

// The door comes with the system even when toActivate names other things, so each test can check
// whether it was opened. The required count is passed as text and may be more than the triggers
// present.
std::string StickSystem(u32 required, const std::string& toActivate = kStickDoor)
{
    return ClubAsset("CAssetStickPlayerSoundSystem", kStickSystem, 0.0f, 0.0f,
                     ClubSetting("nb_validation_acciaimeikee", "int", std::to_string(required)) +
                         ClubSetting("id_sfx_validation", "string", "STOK") +
                         ClubSetting("activable_asset", "asset_list", toActivate)) +
           ClubAsset("CAssetDoor", kStickDoor, 30.0f, 0.0f);
}

// As in the ball fixture, files and managers are set up once per test and LoadPuzzle builds the
// level. Time is counted in beats: tests enter a trigger, wait with ToStep for its beat and then
// look at what was validated.
class StickPuzzle : public SpiderLevel
{
protected:
    StickPuzzle()
    {
        // At 500 ms a beat this makes 50 frames, so the waits of 60 frames below cover one beat
        // and a little more.
        m_FrameMs = 10;
        for (const char* name : {"passage_objects.xml", "stick_player_sound_objects.xml"})
        {
            m_World.m_Data.AddDescriptions(ReadDescriptions(name));
        }
        const std::string scenes = std::string(JX_PACKAGE_SCENES_DIR) + "/objects/";
        const std::string folder = std::string("common/assets/objects/") + kStickModel + "/";
        EXPECT_TRUE(WriteObjectTestScene(m_World.m_Root, ReadObjectTestFile(scenes + kStickModel + ".xml"),
                                         folder + kStickModel));
        // The animation sources carry the model's name as a prefix, but they are written without
        // it: obj_stick_player_sound_glow.xml becomes anims/glow.
        for (const char* anim : {"warmup", "play", "glow", "glow_off"})
        {
            EXPECT_TRUE(WriteObjectTestScene(m_World.m_Root,
                                             ReadObjectTestFile(scenes + "anims/" + kStickModel + "_" + anim + ".xml"),
                                             folder + "anims/" + anim));
        }
        m_World.WriteCompiled(folder + kStickModel + ".xmc", ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" +
                                                                                folder + kStickModel + ".xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~StickPuzzle() override
    {
        // The level belongs to the base class and would outlive the members here, so it is
        // released by hand while the resources are still there.
        m_Level.reset();
        m_Resources.reset();
    }

    // The objects near the player (x 0), past the count-in, right after the
    // beat of step 0.
    void LoadPuzzle(const std::string& objects)
    {
        // Some tests load once per case; the old level is gone before the next is built.
        m_Level.reset();
        Load(objects, 0.0f, 0.1f);
        HoldPlayer(0.0f, 0.1f);
        // A fixed starting point: the next beat is step 1, and a trigger on a later step is still
        // between its beats. If the step is not reached, the assert leaves this function only and
        // the test goes on.
        ASSERT_TRUE(ToStep(0));
    }
    // The counter keeps rising and the step is its low four bits: beat 15 is step 15, beat 16 is
    // step 0 again and beat 17 is step 1.
    u32 Step() const { return u32(m_Level->GetClock().GetBeatCounter()) & 15u; }
    // The beat must change after the call, so asking for the step it is already on waits a whole
    // round of 16 beats, 800 frames, and does not return at once. The limit of 4000 frames allows
    // five rounds. On return the beat has just been dispatched.
    bool ToStep(u32 step)
    {
        const s32 beat = m_Level->GetClock().GetBeatCounter();
        return FramesUntil(
            [&] {
                return !m_Level->GetClock().IsCountingIn() && m_Level->GetClock().GetBeatCounter() != beat &&
                       Step() == step;
            },
            4000);
    }
    CAssetStickPlayerSoundTrigger& Trigger(const char* id) const { return Get<CAssetStickPlayerSoundTrigger>(id); }
    CAssetStickPlayerSoundSystem& System() const { return Get<CAssetStickPlayerSoundSystem>(kStickSystem); }
    CContactInfo Touch() const
    {
        CContactInfo contact{};
        contact.m_OtherAsset = m_Level->GetPlayer();
        return contact;
    }
    void Enter(CAssetStickPlayerSoundTrigger& trigger) const
    {
        // The report goes straight to the handler and the player is not moved, so the trigger's
        // own record of who is inside is what counts for the test.
        CContactInfo contact = Touch();
        trigger.OnTriggerEnter(contact);
    }
    void Exit(CAssetStickPlayerSoundTrigger& trigger) const
    {
        CContactInfo contact = Touch();
        // The same report with the kind of an ended contact.
        contact.m_Kind = eContactEnd;
        trigger.OnTriggerExit(contact);
    }
    static bool GlowHidden(const CAssetStickPlayerSoundTrigger& trigger)
    {
        return trigger.GetActor()->IsNodeHidden("glow");
    }
    static bool TriggerOn(const CAsset& asset)
    {
        // An asset without a trigger component counts as off.
        return asset.GetTrigger() != nullptr && asset.GetTrigger()->IsEnabled();
    }

    // Declared ahead of m_Resources, so they are there before it is created and are destroyed
    // after it.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(StickPuzzle, TheThirdValidationCompletesAtTheNextPulseTickAndItsSoundPlaysOnTheFollowingBeat)
{
    // The system's list names the door, a trigger (no activable) and nothing.
    LoadPuzzle(StickSystem(3, std::string(kStickDoor) + ";142:1;99:9") +
               StickTrigger("142:1", 2.0f, {1}, ClubSetting("id_sfx", "string", "STV1")) +
               StickTrigger("142:2", 4.0f, {3}, ClubSetting("id_sfx", "string", "STV2")) +
               StickTrigger("142:3", 6.0f, {5}, ClubSetting("id_sfx", "string", "STV3")));
    auto& door = Get<CAssetDoor>(kStickDoor);
    // The triggers find the system through their own setting and register with it. Being named in
    // the system's list of things to activate, as 142:1 is, does not add one twice.
    ASSERT_EQ(3u, System().m_Triggers.GetCount());
    ASSERT_NE(nullptr, Trigger("142:1").m_GlowEntity) << "the model's glow entity";
    for (const char* id : {"142:1", "142:2", "142:3"})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Trigger(id).m_Disabled);
        EXPECT_TRUE(GlowHidden(Trigger(id))) << "hidden at start";
    }
    // The steps follow one another within a single round and leave a beat between them, so each
    // trigger can be entered after the one before it has been left.
    const struct
    {
        const char* m_Id;
        u32 m_Step;
        const char* m_Sound;
    } validations[] = {{"142:1", 1, "STV1"}, {"142:2", 3, "STV2"}, {"142:3", 5, "STV3"}};
    u8 count = 0;
    for (const auto& v : validations)
    {
        SCOPED_TRACE(v.m_Id);
        auto& trigger = Trigger(v.m_Id);
        // Entering lights the glow but validates nothing; that happens when the trigger's beat
        // comes while the player is inside.
        Enter(trigger);
        EXPECT_FALSE(GlowHidden(trigger)) << "lit while the player is in it";
        ASSERT_TRUE(ToStep(v.m_Step));
        EXPECT_TRUE(trigger.m_Validated);
        EXPECT_EQ(1u, Count(v.m_Sound));
        // The count rises with the beat itself, although completion is only looked at on a later
        // tick.
        EXPECT_EQ(++count, System().m_ValidatedCount);
        Exit(trigger);
        EXPECT_FALSE(GlowHidden(trigger)) << "a validated trigger keeps glowing";
    }
    // The beat of the third validation has been dispatched: the set is not
    // complete until the pulse tick after it.
    EXPECT_FALSE(System().m_Done);
    EXPECT_FALSE(door.IsActive());
    // The beat is noted to show that completion comes from the pulse tick: the wait may last 60
    // frames, but the counter must not have moved.
    const s32 beat = m_Level->GetClock().GetBeatCounter();
    ASSERT_TRUE(FramesUntil([&] { return System().m_Done; }, 60));
    EXPECT_EQ(beat, m_Level->GetClock().GetBeatCounter()) << "completed within the same beat";
    EXPECT_TRUE(door.IsActive());
    EXPECT_EQ(0u, Count("STOK")) << "the sound waits for the next beat";
    for (const char* id : {"142:1", "142:2", "142:3"})
    {
        SCOPED_TRACE(id);
        // Completion finishes all the triggers of the set and switches them off, so they can no
        // longer be entered or validated.
        EXPECT_TRUE(Trigger(id).m_Finished);
        EXPECT_FALSE(TriggerOn(Trigger(id)));
    }
    // Filled, then draining as the fever does (one frame of it here).
    EXPECT_GT(Player().m_FeverLevel, 0.95f);
    // The third trigger was on step 5, so step 6 is the first beat after the completion.
    ASSERT_TRUE(ToStep(6));
    EXPECT_EQ(1u, Count("STOK"));
    ASSERT_TRUE(ToStep(7));
    EXPECT_EQ(1u, Count("STOK")) << "once";
}

TEST_F(StickPuzzle, ANeedResetTriggerResetsTheCountAtThePulseTickUnlessTheSetCompletes)
{
    // The second trigger needs the player on its beat. In the first case he is elsewhere and the
    // count is reset; in the second he is inside, the second validation completes the set and
    // nothing is reset.
    const struct
    {
        bool m_Inside;
        bool m_Done;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Inside);
        // The host's record belongs to the fixture and not to the level, so it is cleared for each
        // case.
        m_Host.m_Sounds.clear();
        LoadPuzzle(StickSystem(2) + StickTrigger("142:1", 2.0f, {1}) +
                   StickTrigger("142:2", 4.0f, {3}, ClubSetting("need_reset", "bool", "true")));
        auto& first = Trigger("142:1");
        auto& resetter = Trigger("142:2");
        Enter(first);
        ASSERT_TRUE(ToStep(1));
        // The player leaves before step 3, so after a reset nothing keeps the first trigger's glow
        // lit.
        Exit(first);
        ASSERT_TRUE(first.m_Validated);
        if (c.m_Inside)
        {
            Enter(resetter);
        }
        ASSERT_TRUE(ToStep(3));
        EXPECT_EQ(!c.m_Inside, resetter.m_Missed);
        // Ends on either outcome: the set is done or the reset has been carried out. Waiting for
        // one of them alone would use up the limit in the other case.
        ASSERT_TRUE(FramesUntil([&] { return System().m_Done || !System().m_ResetRequested; }, 60));
        EXPECT_EQ(c.m_Done, System().m_Done);
        EXPECT_EQ(c.m_Done, first.m_Finished);
        EXPECT_EQ(c.m_Done, Get<CAssetDoor>(kStickDoor).IsActive());
        if (!c.m_Done)
        {
            EXPECT_EQ(0u, System().m_ValidatedCount);
            EXPECT_FALSE(first.m_Validated);
            EXPECT_TRUE(GlowHidden(first)) << "the player is elsewhere";
            // The miss mark lasts 200 ms.
            Frames(25);
            EXPECT_FALSE(resetter.m_Missed);
            // Validated again from the start of the count.
            Enter(first);
            ASSERT_TRUE(ToStep(1));
            EXPECT_EQ(1u, System().m_ValidatedCount);
        }
    }
}

TEST_F(StickPuzzle, AFirstStickTriggerHoldsThePlayerBetweenItsBeatsButNeverInTimeAttack)
{
    // The trigger is the same in both cases. Time attack leaves the speed factor at 1, while story
    // lowers it to the slowdown ratio of 0.5.
    const struct
    {
        EGameMode m_Mode;
        f32 m_Held;
    } cases[] = {{eGameModeStory, 0.5f}, {eGameModeTimeAttack, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.m_Mode));
        LoadPuzzle(StickSystem(2) + StickTrigger("142:1", 2.0f, {4},
                                                 ClubSetting("first_stick", "bool", "true") +
                                                     ClubSetting("slowdown_ratio", "float", "0.5")));
        // Set after loading and before entering, so the trigger has to ask for the mode at the
        // moment it would hold the player.
        m_World.m_Settings->m_GameMode = c.m_Mode;
        auto& trigger = Trigger("142:1");
        Enter(trigger);
        // The level is just past step 0 and the trigger is on step 4, so the player enters while
        // it holds.
        EXPECT_FLOAT_EQ(c.m_Held, Player().m_SpeedFactor) << "entered between its beats";
        ASSERT_TRUE(ToStep(4));
        EXPECT_FLOAT_EQ(1.0f, Player().m_SpeedFactor) << "free on its beat";
        ASSERT_TRUE(ToStep(5));
        EXPECT_FLOAT_EQ(c.m_Held, Player().m_SpeedFactor) << "held again after it";
        // Leaving must give the speed back at once, without waiting for a beat, or the player
        // would stay slow outside the trigger.
        Exit(trigger);
        EXPECT_FLOAT_EQ(1.0f, Player().m_SpeedFactor);
        // The settings belong to the world and survive the level, so the mode is put back by hand.
        m_World.m_Settings->m_GameMode = eGameModeStory;
    }
}

TEST_F(StickPuzzle, ADashIntoAHoldingTriggerIsCancelledUnlessItsBeatIsNext)
{
    // Entering happens right after step 0. With its beat on step 4 the trigger holds: the dash
    // turns into a fall and the speed drops to 0.25, the ratio used when none is set. With its
    // beat on step 1, the next one, both the dash and the speed are left alone.
    const struct
    {
        u32 m_Step;
        PlayerState m_After;
        f32 m_Speed;
    } cases[] = {{4, PlayerState::Fall, 0.25f}, {1, PlayerState::Dash, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Step);
        LoadPuzzle(StickSystem(2) +
                   StickTrigger("142:1", 2.0f, {c.m_Step}, ClubSetting("first_stick", "bool", "true")));
        // The state is written directly, so no dash has to be played through to reach the trigger.
        Player().m_State = PlayerState::Dash;
        Enter(Trigger("142:1"));
        EXPECT_EQ(c.m_After, Player().GetState());
        EXPECT_FLOAT_EQ(c.m_Speed, Player().m_SpeedFactor);
        EXPECT_TRUE(Trigger("142:1").m_Inside);
    }
}

TEST_F(StickPuzzle, ATriggerWithoutItsSystemValidatesAndGlowsButCountsNowhere)
{
    // Its setting names nothing, itself, the door, and the player.
    const char* systems[] = {"99:9", "142:1", kStickDoor, "2:2"};
    for (const char* named : systems)
    {
        SCOPED_TRACE(named);
        m_Host.m_Sounds.clear();
        // The system requires a single validation, so if this trigger were counted the set would
        // complete and the door would open.
        LoadPuzzle(StickSystem(1) + StickTrigger("142:1", 2.0f, {1}, ClubSetting("id_sfx", "string", "STV1"), named));
        auto& trigger = Trigger("142:1");
        EXPECT_EQ(nullptr, trigger.m_System);
        EXPECT_EQ(0u, System().m_Triggers.GetCount());
        Enter(trigger);
        ASSERT_TRUE(ToStep(1));
        EXPECT_TRUE(trigger.m_Validated);
        EXPECT_FALSE(GlowHidden(trigger));
        EXPECT_EQ(1u, Count("STV1"));
        Exit(trigger);
        EXPECT_FALSE(GlowHidden(trigger)) << "validated";
        // One more beat lets the pulse tick after the validation pass, so a late completion would
        // show up here as well.
        ASSERT_TRUE(ToStep(2));
        EXPECT_EQ(0u, System().m_ValidatedCount);
        EXPECT_FALSE(System().m_Done);
        EXPECT_FALSE(Get<CAssetDoor>(kStickDoor).IsActive());
    }
}

TEST_F(StickPuzzle, TheSystemRefusesTriggersPastItsHundred)
{
    std::string triggers;
    // Two more than the limit, which tells refusing the surplus apart from merely stopping at a
    // full list.
    const u32 count = CAssetStickPlayerSoundSystem::MAX_TRIGGERS + 2;
    for (u32 i = 1; i <= count; ++i)
    {
        triggers += StickTrigger(("150:" + std::to_string(i)).c_str(), 2.0f, {1});
    }
    LoadPuzzle(StickSystem(1) + triggers);
    EXPECT_EQ(CAssetStickPlayerSoundSystem::MAX_TRIGGERS, System().m_Triggers.GetCount());
    // The assets start in the manager's order: whichever two came last are
    // outside the count.
    std::vector<CAssetStickPlayerSoundTrigger*> refused;
    for (u32 i = 1; i <= count; ++i)
    {
        auto& trigger = Trigger(("150:" + std::to_string(i)).c_str());
        // A refused trigger is known by its null system, so it cannot report to a system that does
        // not list it.
        if (trigger.m_System == nullptr)
        {
            refused.push_back(&trigger);
        }
    }
    ASSERT_EQ(2u, refused.size());
    // A refused one still validates, outside the count.
    Enter(*refused[0]);
    // The required count is 1, so a single validation that was counted would be enough; the count
    // staying 0 shows that the refused trigger reports nowhere.
    ASSERT_TRUE(ToStep(1));
    EXPECT_TRUE(refused[0]->m_Validated);
    EXPECT_EQ(0u, System().m_ValidatedCount);
}

TEST_F(StickPuzzle, TwoValidationsOnOneBeatPastTheCountStillComplete)
{
    // Both triggers share step 1, so the count goes from 0 to 2 before the pulse tick looks at it.
    // Completion must therefore accept a count at or above the required 1; a test for equality
    // would miss it for good.
    LoadPuzzle(StickSystem(1) + StickTrigger("142:1", 2.0f, {1}) + StickTrigger("142:2", 4.0f, {1}));
    Enter(Trigger("142:1"));
    Enter(Trigger("142:2"));
    ASSERT_TRUE(ToStep(1));
    EXPECT_EQ(2u, System().m_ValidatedCount);
    ASSERT_TRUE(FramesUntil([&] { return System().m_Done; }, 60));
    EXPECT_TRUE(Get<CAssetDoor>(kStickDoor).IsActive());
}

TEST_F(StickPuzzle, ACulledTriggerSkipsItsBeatsAndAValidatedOneGlowsAgainWhenBack)
{
    LoadPuzzle(StickSystem(2) + StickTrigger("142:1", 2.0f, {1}) + StickTrigger("142:2", 4.0f, {3}));
    auto& first = Trigger("142:1");
    // Called directly, as the culling of the near category would. The trigger is switched off and
    // leaves the beat registry.
    first.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(TriggerOn(first));
    EXPECT_TRUE(GlowHidden(first));
    // The contact is still delivered while the trigger is off. Its beat passes without validating,
    // but the player remains noted as inside.
    Enter(first);
    ASSERT_TRUE(ToStep(1));
    EXPECT_FALSE(first.m_Validated) << "out of the beat registry";
    first.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(TriggerOn(first));
    // The level is on step 1 already, so this waits for the next round. No new Enter is needed:
    // the earlier one still holds when the trigger is back.
    ASSERT_TRUE(ToStep(1));
    EXPECT_TRUE(first.m_Validated);
    Exit(first);
    first.Disable(CAssetManager::CATEGORY_NEAR);
    // The glow goes out with the trigger, so Enable has to light it again from the validated mark;
    // the player has left and cannot be the reason.
    first.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(GlowHidden(first)) << "validated: lit again when back";
    // The second validation completes the set, which moves the first trigger from validated to
    // finished before it is culled once more.
    Enter(Trigger("142:2"));
    ASSERT_TRUE(ToStep(3));
    ASSERT_TRUE(FramesUntil([&] { return System().m_Done; }, 60));
    first.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(GlowHidden(first));
    first.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(GlowHidden(first)) << "a finished trigger glows when it comes back";
}

TEST_F(StickPuzzle, ARequiredCountPastAByteIsHeldAtItsMostNotWrapped)
{
    // Wrapped into a byte, 256 would become 0 and the puzzle would be solved with nothing done,
    // while -1 would become 255. The setting is held at 255 and 0 instead.
    const struct
    {
        s32 m_Setting;
        u8 m_Required;
    } cases[] = {{256, 255}, {-1, 0}, {3, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Setting);
        // Built without StickSystem, so there is no door, no list and no trigger: the required
        // count alone decides.
        LoadPuzzle(ClubAsset("CAssetStickPlayerSoundSystem", kStickSystem, 0.0f, 0.0f,
                             ClubSetting("nb_validation_acciaimeikee", "int", std::to_string(c.m_Setting))));
        EXPECT_EQ(c.m_Required, System().m_RequiredCount);
        // Nothing to validate: only a count of 0 completes.
        EXPECT_EQ(c.m_Required == 0, System().m_Done);
    }
}

// ---- the loops, in a sound world holding theme A's bank ------------------------------------

std::string StickAudioSource(const std::string& name)
{
    return ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/common/audio/" + name);
}

// A class of its own so that the tests above run without a sound world and only those about the
// loops pay for one.
class StickPuzzleSounds : public StickPuzzle
{
protected:
    StickPuzzleSounds()
    {
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio = std::make_unique<CAudioManager>(&options);
        // Static, so the bank is built once for all the fixtures of this class.
        static const std::vector<u8> bank = BuiltBank("THEMEA");
        m_World.m_Root.Write("common/audio/sfx/THEMEA.msb", bank);
        const std::string text = StickAudioSource("sfx.xml");
        std::string error;
        // EXPECT and not ASSERT, because a constructor cannot return a value-less failure; the
        // later steps run even if an earlier one has failed.
        EXPECT_TRUE(XmlcCompile(text.data(), text.size(), m_Table, error)) << error;
        CKMemoryFile file;
        EXPECT_TRUE(file.OpenMemory(m_Table.data(), u32(m_Table.size()), u32(m_Table.size()), eRead, 0, "sfx.xmc"));
        CKXmlNodeLite document;
        EXPECT_TRUE(document.Load(&file));
        EXPECT_TRUE(Effects().Load(&document));
        EXPECT_TRUE(Effects().LoadBank("THEMEA"));
    }
    ~StickPuzzleSounds() override
    {
        // This destructor runs before that of StickPuzzle. The level is released here already,
        // because its loops need the sound world that goes next; the base's own reset then finds
        // nothing left to do.
        m_Level.reset();
        m_Audio.reset();
    }
    CKSoundFXManager& Effects() const { return *m_Audio->GetWorld()->GetFXManager(); }
    // Null for handle 0 and for a handle whose sound has been stopped, so a null result is how the
    // test below recognises a stopped loop.
    CKSoundInstance* Instance(u32 handle) const
    {
        return handle != 0 ? m_Audio->GetWorld()->GetInstance(handle) : nullptr;
    }

    std::vector<u8> m_Table;
    std::unique_ptr<CAudioManager> m_Audio;
};

TEST_F(StickPuzzleSounds, EachTriggerLoopsItsSoundWhereItStandsUntilTheSetCompletes)
{
    // One trigger and a required count of 1, so its single beat completes the set and ends the
    // loop.
    LoadPuzzle(StickSystem(1) +
               StickTrigger("142:1", 2.0f, {1},
                            ClubSetting("id_sfx_loop", "string", "STL1") + ClubSetting("radius", "float", "4")));
    auto& trigger = Trigger("142:1");
    CKSoundInstance* loop = Instance(trigger.m_Loop.m_Handle);
    ASSERT_NE(nullptr, loop) << "started with the level";
    EXPECT_TRUE(loop->GetParams().m_Loop);
    EXPECT_TRUE(loop->IsPositional());
    EXPECT_FLOAT_EQ(2.0f, loop->GetPosition().x);
    const f32 h = m_Audio->GetWorld()->GetListenerHeight();
    // The radius is measured along the level, while the listener stands at height h from it, so
    // the range is the long side of a right triangle. With the radius 4 that is sqrt(h * h + 16);
    // a height of 3 would give 5.
    EXPECT_FLOAT_EQ(std::sqrt(h * h + 16.0f), trigger.m_Loop.m_Range);

    // The old handle is copied first, because the restart stores a new one in the same place. The
    // old must then lead to nothing and the new to a playing instance.
    const u32 first = trigger.m_Loop.m_Handle;
    trigger.RestartSound();
    EXPECT_EQ(nullptr, Instance(first)) << "the music restart stops it at once";
    ASSERT_NE(nullptr, Instance(trigger.m_Loop.m_Handle));

    Enter(trigger);
    ASSERT_TRUE(ToStep(1));
    // Read again after the restart, so that it is the current loop whose end is checked.
    const u32 last = trigger.m_Loop.m_Handle;
    ASSERT_TRUE(FramesUntil([&] { return System().m_Done; }, 60));
    EXPECT_EQ(nullptr, Instance(last)) << "the completed set stops every loop at once";
    // The handle is cleared as well, so a later stop or restart does not work with a sound that is
    // gone.
    EXPECT_EQ(0u, trigger.m_Loop.m_Handle);
}

} // namespace
} // namespace test_objects
