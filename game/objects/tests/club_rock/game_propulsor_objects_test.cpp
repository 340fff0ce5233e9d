// The rock propulsors in the club rock test level: waves that fly their run
// along -x and hold the player while he is inside, the two speakers, the
// guitarist stunned once by a dash into its glasses, and waves whose run or
// speed would never end.
#include "tests/support/game_club_rock_fixture.h"

#include "jx_assets/physic/game_component_physic_base.h"

#include "jx_app/physics/game_box2d.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

// Waves are driven by hand through Fire and PreUpdate in most tests, so that a single wave can be
// followed; only the speaker test lets the level's own beats launch them.
class PropulsorObjects : public ClubRockLevel
{
protected:
    // A guitarist "30:30" and its two speakers "31:31" (speaker 1 at
    // (8.7, 0, -1.2), so its waves start at (10, 0, 0)) and "32:32".
    void LoadStage(const std::string& waveDescription = "")
    {
        // The last propulsor, "33:33", names "31:31" as its guitarist, which is an asset of the
        // wrong class. It covers the case of an id that resolves but cannot be used.
        const std::string guitarist = ClubSetting("guitarist", "asset", "30:30");
        const std::string everyBeat = ClubSetting("tempo", "string", ClubMask({0}));
        Load(ClubAsset("CAssetRockPropulsorGuitarist", "30:30", 0.0f, 0.0f) +
                 ClubAsset("CAssetRockPropulsor", "31:31", 8.7f, -1.2f, guitarist + everyBeat) +
                 ClubAsset("CAssetRockPropulsor", "32:32", 0.0f, 0.0f,
                           guitarist + everyBeat + ClubSetting("id_speaker", "int", "2")) +
                 ClubAsset("CAssetRockPropulsor", "33:33", 0.0f, 0.0f,
                           ClubSetting("guitarist", "asset", "31:31") + everyBeat),
             waveDescription);
    }
    // Clearing the last wave first means that a pointer found afterwards comes from this beat and
    // not from an earlier one. Step 0 is the one step on the mask the stage gives its speakers.
    CAssetRockPropulsorTrigger& Fire(const char* propulsor)
    {
        auto& speaker = Get<CAssetRockPropulsor>(propulsor);
        speaker.m_LastWave = nullptr;
        speaker.OnBeat(0);
        EXPECT_NE(speaker.m_LastWave, nullptr);
        return *speaker.m_LastWave;
    }
    // Waves launched so far (each makes its effect).
    size_t Waves() const { return m_Effects.m_Created.size(); }
};

// The run is 30 units long, from 10 to -20. At speed 7 a frame covers 0.07, and 30 / 0.07 is about
// 428.6: after 428 frames the wave is at -19.96, and frame 429 takes it to the end.
TEST_F(PropulsorObjects, AWaveFromTenFliesToMinusTwentyAtSevenAndEndsOnTheFrameThatReachesIt)
{
    LoadStage();
    CAssetRockPropulsorTrigger& wave = Fire("31:31");
    EXPECT_FLOAT_EQ(wave.m_Start.x, 10.0f);
    EXPECT_FLOAT_EQ(wave.m_Start.z, 0.0f);
    EXPECT_FLOAT_EQ(wave.m_End.x, -20.0f);
    EXPECT_FLOAT_EQ(wave.m_Speed, 7.0f);
    ASSERT_FALSE(m_Effects.m_Created.empty());
    EXPECT_EQ(KCRC32String(m_Effects.m_Created.back().c_str()), CAssetRockPropulsorTrigger::EFFECT_KEY);
    f32 lastX = wave.GetLocalPosition().x;
    u32 frames = 0;
    // The cap of 1000 frames lets a wave that never asks for its destruction fail on the frame
    // count instead of looping forever.
    for (; frames < 1000 && !wave.IsDestroyRequested(); ++frames)
    {
        // Taken before the update, so after the loop it holds the place the wave had before its
        // last frame. Together with the final position it proves that the wave ended neither early
        // nor a frame late.
        lastX = wave.GetLocalPosition().x;
        wave.PreUpdate(kFrameMs);
        const CKVector3 at = wave.GetLocalPosition();
        ASSERT_FLOAT_EQ(at.y, CAssetRockPropulsorTrigger::HEIGHT);
        ASSERT_FLOAT_EQ(at.z, 0.0f);
    }
    EXPECT_GT(lastX, -20.0f);
    EXPECT_LE(wave.GetLocalPosition().x, -20.0f + 1e-4f);
    EXPECT_EQ(frames, 429u) << "30 units at 0.07 a frame";
}

// Speaker 1 stands at (8.7, -1.2) in x and z and launches from (10, 0), an offset of 1.3 and 1.2.
// Speaker 2 stands at the origin and launches from (1.3, 0.35), so the id changes the z offset but
// not the x offset.
TEST_F(PropulsorObjects, SpeakersLaunchAtTheirHeightAndTheGuitaristPlaysTheirChords)
{
    LoadStage();
    auto& one = Get<CAssetRockPropulsor>("31:31");
    auto& two = Get<CAssetRockPropulsor>("32:32");
    EXPECT_EQ(one.m_Guitarist, &Get<CAssetRockPropulsorGuitarist>("30:30"));
    EXPECT_EQ(two.m_SpeakerId, 2u);
    const CKVector3 first = Fire("31:31").m_Start;
    const CKVector3 second = Fire("32:32").m_Start;
    EXPECT_FLOAT_EQ(first.x, 10.0f);
    EXPECT_FLOAT_EQ(first.z, 0.0f);
    EXPECT_FLOAT_EQ(second.x, 1.3f);
    EXPECT_FLOAT_EQ(second.z, 0.35f);

    // On the level's beats: one wave per speaker on each mask beat.
    const size_t before = Waves();
    // All three propulsors have step 0 on their mask, so the bar's first beat adds three waves,
    // the one without a guitarist included.
    ToBarStart();
    EXPECT_EQ(Waves(), before + 3) << "a speaker whose guitarist id names a propulsor has none, and still sends";
    EXPECT_EQ(Get<CAssetRockPropulsor>("33:33").m_Guitarist, nullptr);
    NextBeat();
    EXPECT_EQ(Waves(), before + 3) << "step 1 is not on the mask";
}

TEST_F(PropulsorObjects, ThePlayerInsideAWaveHasTheFlagEveryFrameUntilHeLeaves)
{
    LoadStage();
    CAssetRockPropulsorTrigger& wave = Fire("31:31");
    CContactInfo contact = PlayerContact();
    // The contact is handed to the wave directly, so the test does not depend on the physics
    // finding the overlap.
    wave.NotifyTriggerEnter(contact);
    for (int i = 0; i < 3; ++i)
    {
        // The flag is cleared before each update, so finding it set shows that the wave renews it
        // every frame rather than once on entry.
        Player().m_InPropulsor = false;
        wave.PreUpdate(kFrameMs);
        EXPECT_TRUE(Player().m_InPropulsor) << i;
    }
    CContactInfo leaves = PlayerContact(eContactEnd);
    wave.NotifyTriggerExit(leaves);
    Player().m_InPropulsor = false;
    wave.PreUpdate(kFrameMs);
    EXPECT_FALSE(Player().m_InPropulsor);
}

// A stun needs both the dash state and a contact with the glasses' own shape. The test offers each
// condition alone, then both together, then both again to show that a second hit does nothing
// more.
TEST_F(PropulsorObjects, ADashIntoTheGlassesStunsOnceAndSilencesTheSpeakers)
{
    LoadStage();
    auto& guitarist = Get<CAssetRockPropulsorGuitarist>("30:30");
    ASSERT_NE(guitarist.m_Lunette, nullptr);
    CPhysicBody* body = guitarist.GetPhysic()->FindBody("body");
    ASSERT_NE(body, nullptr);

    // Two contacts that differ just in the guitarist's shape: the glasses and the body.
    CContactInfo glasses = PlayerContact(eContactBegin, guitarist.m_Lunette);
    CContactInfo other = PlayerContact(eContactBegin, body);
    Player().SetState(PlayerState::Run);
    EXPECT_TRUE(guitarist.NotifyCollision(glasses));
    EXPECT_FALSE(guitarist.IsStunned()) << "touching the glasses without a dash";
    Player().SetState(PlayerState::Dash);
    EXPECT_TRUE(guitarist.NotifyCollision(other));
    EXPECT_FALSE(guitarist.IsStunned()) << "a dash into its body";
    EXPECT_TRUE(guitarist.NotifyCollision(glasses));
    EXPECT_TRUE(guitarist.IsStunned());
    EXPECT_TRUE(guitarist.NotifyCollision(glasses));
    // The call list is compared whole, so a second stun sound or any other sound would fail here.
    EXPECT_EQ(m_Sounds.m_Calls, std::vector<std::string>{"play FX07"}) << "one stun";

    // The glasses' body is looked at after an update, by which time it must be inactive.
    guitarist.Update(kFrameMs);
    ASSERT_NE(guitarist.m_Lunette->m_Body, nullptr);
    EXPECT_FALSE(IsBodyActive(guitarist.m_Lunette->m_Body)) << "the glasses are off after the stun";
    const size_t before = Waves();
    for (const char* speaker : {"31:31", "32:32"})
    {
        auto& propulsor = Get<CAssetRockPropulsor>(speaker);
        // Both checks are needed: no new wave may be remembered by the speaker, and the effect
        // count must stay the same, which rules out a wave that was launched but not recorded.
        propulsor.m_LastWave = nullptr;
        propulsor.OnBeat(0);
        EXPECT_EQ(propulsor.m_LastWave, nullptr) << speaker;
    }
    EXPECT_EQ(Waves(), before);
}

// A length of 0 puts the end on the start, and a speed of 0 never reaches an end. Either way the
// wave must ask for its destruction at once instead of living on.
TEST_F(PropulsorObjects, AWaveWithoutRunOrSpeedEndsOnItsFirstUpdateWithoutMoving)
{
    for (const char* setting : {"wave_length_egageaccamee", "speed"})
    {
        SCOPED_TRACE(setting);
        // Each setting needs a level of its own, because the description is read while the level
        // loads; the old one is released before the next is built.
        m_Level.reset();
        LoadStage("<descriptions><asset type=\"CAssetRockPropulsorTrigger\"><settings>" +
                  ClubSetting(setting, "float", "0") + "</settings></asset></descriptions>");
        CAssetRockPropulsorTrigger& wave = Fire("31:31");
        wave.PreUpdate(kFrameMs);
        EXPECT_TRUE(wave.IsDestroyRequested());
        const CKVector3 at = wave.GetLocalPosition();
        // A run of length 0 has no direction, and normalising it would divide by zero. The check
        // for NaN catches such a result before it can spread into the position.
        EXPECT_FALSE(std::isnan(at.x) || std::isnan(at.z));
        EXPECT_FLOAT_EQ(at.x, 10.0f);
    }
}

TEST_F(PropulsorObjects, AGuitaristWithoutGlassesIsNeverStunnedAndKeepsPlaying)
{
    // This description gives the guitarist a single shape, the body, so the lookup of the glasses
    // finds nothing and the pointer stays null.
    Load(ClubAsset("CAssetRockPropulsorGuitarist", "30:30", 0.0f, 0.0f),
         "<descriptions><asset type=\"CAssetRockPropulsorGuitarist\"><component type=\"CComponentPhysic\">"
         "<mode name=\"g\"><shape name=\"body\" type=\"box\" size_x=\"2\" size_y=\"1\" size_z=\"4\" "
         "is_static=\"true\"/></mode></component></asset></descriptions>");
    auto& guitarist = Get<CAssetRockPropulsorGuitarist>("30:30");
    EXPECT_EQ(guitarist.m_Lunette, nullptr);
    Player().SetState(PlayerState::Dash);
    CContactInfo contact = PlayerContact(eContactBegin, guitarist.GetPhysic()->FindBody("body"));
    guitarist.NotifyCollision(contact);
    guitarist.Update(kFrameMs);
    EXPECT_FALSE(guitarist.IsStunned());
}

} // namespace
