// The tape reels and the parasite speakers in a small level at 120 bpm
// (500 ms beats, 10 ms frames): where a reel stands frame by frame over a
// bar, its trip at 20 units a second, the corrupt reels' arrivals, the
// kills, and the speakers' laser step by step; a laser coming on over a
// player in a real physics world.
#include "jx_objects/mixing/game_mixing_objects.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_spider_level.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/physic/game_component_trigger.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

constexpr f32 kHomeX = 10.0f;
constexpr f32 kHomeZ = 2.0f;
// This is kHomeX plus the 3.3 that ReelOffset() writes as offset_x, so 10 + 3.3 = 13.3. The two
// must change together, since the tests compare the reels' far end with this constant.
constexpr f32 kAwayX = 13.3f;

class MixingHazards : public ClubRockLevel
{
protected:
    // One object "30:30" at (10, 0, 2) with the mask and further settings.
    template <class T> T& LoadOne(const char* type, std::initializer_list<u32> steps, const std::string& more = "")
    {
        // The steps become the rhythm mask of the object's "tempo" setting and whatever is in more
        // is appended as further settings. A test that loads several cases drops the level between
        // them, so the reference returned here must be fetched anew for every case.
        Load(ClubAsset(type, "30:30", kHomeX, kHomeZ, ClubSetting("tempo", "rythm", ClubMask(steps)) + more));
        return Get<T>("30:30");
    }
    std::string ReelOffset() const { return ClubSetting("offset_x", "float", "3.3"); }
    CAssetCamera& Camera() const { return *AssetAs<CAssetCamera>(m_Level->GetCamera()); }
    // Frames up to and with the next dispatched beat; every frame's x and
    // whether a corrupt reel arrived away in it (its effect and shake).
    struct SFrame
    {
        u32 m_Step;
        f32 m_X;
        f32 m_Y;
        bool m_Arrived;
    };
    // Lets RunBar take plain and corrupt reels alike: the cast gives null for a plain reel, whose
    // count is then 0 before and after each frame, so m_Arrived stays false for it.
    static u32 Arrivals(CAsset& reel)
    {
        auto* corrupt = dynamic_cast<CBobineCorrupt*>(&reel);
        return corrupt != nullptr ? corrupt->m_Arrivals : 0;
    }
    // Records 16 beats, one entry per frame. The frame that changes the beat counter is stored
    // before the inner loop breaks, so it is the first entry of the new step. A second call goes
    // on from there without a gap. The limit of 100 frames is 1000 ms, twice a beat, and only
    // keeps a stopped clock from looping forever.
    std::vector<SFrame> RunBar(CAsset& reel)
    {
        std::vector<SFrame> frames;
        for (u32 beat = 0; beat < 16; ++beat)
        {
            const s32 counter = Clock().GetBeatCounter();
            for (int i = 0; i < 100; ++i)
            {
                // Read before the frame, so that a difference afterwards belongs to this very
                // frame and not to an earlier arrival.
                const u32 arrivals = Arrivals(reel);
                Frame();
                const CKVector3 at = reel.GetLocalPosition();
                frames.push_back({Step(), at.x, at.y, Arrivals(reel) != arrivals});
                if (Clock().GetBeatCounter() != counter)
                {
                    break;
                }
            }
        }
        return frames;
    }
};

TEST_F(MixingHazards, AReelStandsWhereItsMaskSaysAndTravelsAtConstantSpeedBetween)
{
    // The three masks cover both directions of travel, a reel that goes away and then stays there,
    // and one that never leaves home.
    const struct
    {
        const char* m_Name;
        std::initializer_list<u32> m_Steps;
    } cases[] = {
        {"only step 0", {0}},
        {"every step", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"no step", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        auto& reel = LoadOne<CAssetBobine>("CAssetBobine", c.m_Steps, ReelOffset());
        bool mask[16] = {};
        for (u32 s : c.m_Steps)
        {
            mask[s] = true;
        }
        ToBarStart();
        // The bar after: 20 units a second is 0.2 a frame, the last one clamped.
        const std::vector<SFrame> frames = RunBar(reel);
        // A bar is 16 beats of 50 frames, about 800 entries. Asking for more than 720 leaves some
        // slack, yet makes sure the checks in the loop below really run over a whole bar.
        ASSERT_GT(frames.size(), 16u * 45u);
        u32 framesInBeat = 0;
        for (size_t i = 1; i < frames.size(); ++i)
        {
            const SFrame& f = frames[i];
            // Starts again at 0 on the first frame of each new step, so the value 20 stands for 20
            // frames, or 200 ms, after the beat was dispatched.
            framesInBeat = f.m_Step == frames[i - 1].m_Step ? framesInBeat + 1 : 0;
            ASSERT_FLOAT_EQ(f.m_Y, CAssetBobineBase::DEPTH) << i;
            const f32 dx = std::fabs(f.m_X - frames[i - 1].m_X);
            const bool atEnd = std::fabs(f.m_X - kHomeX) < 1e-4f || std::fabs(f.m_X - kAwayX) < 1e-4f;
            // Three kinds of movement are allowed: resting, a full 0.2, or a shorter move that
            // lands on one of the ends. The 3.3 units take 16 full frames, which make 3.2, and a
            // 17th frame that covers the last 0.1.
            ASSERT_TRUE(dx < 1e-4f || std::fabs(dx - 0.2f) < 1e-4f || (atEnd && dx < 0.2f)) << i << " dx " << dx;
            if (framesInBeat == 20)
            {
                // 200 ms into the beat every trip of 165 ms has ended.
                EXPECT_NEAR(f.m_X, mask[f.m_Step] ? kAwayX : kHomeX, 1e-4f) << "step " << f.m_Step;
            }
        }
        m_Level.reset();
    }
}

TEST_F(MixingHazards, ATripLastsAThirdOfABeatAtTwentyUnitsASecond)
{
    auto& reel = LoadOne<CAssetBobine>("CAssetBobine", {0}, ReelOffset());
    EXPECT_FLOAT_EQ(reel.m_Home.x, kHomeX);
    EXPECT_FLOAT_EQ(reel.m_Away.x, kAwayX);
    EXPECT_FLOAT_EQ(reel.m_Away.y, CAssetBobineBase::DEPTH);
    // Beats and updates are called by hand here, without running level frames, so that the elapsed
    // times are exactly those passed in.
    reel.OnBeat(0);
    EXPECT_EQ(reel.m_Side, CAssetBobineBase::SIDE_AWAY);
    EXPECT_NEAR(reel.m_Speed, 20.0f, 1e-3f) << "3.3 units in 165 ms";
    reel.Update(100);
    // 100 ms at 20 units a second are 2 units. A second update of 100 ms would end at 4 units,
    // past the trip's 3.3, which is why the next position is the end itself and not 14.
    EXPECT_NEAR(reel.GetLocalPosition().x, kHomeX + 2.0f, 1e-4f);
    EXPECT_NEAR(reel.GetLocalPosition().z, kHomeZ, 1e-4f);
    reel.Update(100);
    EXPECT_FLOAT_EQ(reel.GetLocalPosition().x, kAwayX) << "the second frame clamps on B";
    EXPECT_TRUE(reel.m_ArrivedAway);
    // A reversal halfway starts where the reel is, at the full trip's speed.
    reel.OnBeat(1);
    // Step 1 is not in the mask, so the reel has turned back from B. 50 ms at 20 units a second
    // bring it 1 unit closer to home, to 12.3.
    reel.Update(50);
    EXPECT_NEAR(reel.GetLocalPosition().x, kAwayX - 1.0f, 1e-4f);
    reel.OnBeat(2);
    EXPECT_EQ(reel.m_Side, CAssetBobineBase::SIDE_HOME) << "a clear step keeps it going home";
}

TEST_F(MixingHazards, AReelWithoutOffsetNeverMovesNorArrives)
{
    auto& reel = LoadOne<CAssetBobineCorrupt14x15>("CAssetBobineCorrupt14x15", {0});
    // Step 0 is in the mask, so the beat does ask for a trip. Without offset_x both ends share the
    // same x and z, the speed comes out as 0, and the update must neither move the reel nor count
    // an arrival.
    reel.OnBeat(0);
    EXPECT_FLOAT_EQ(reel.m_Speed, 0.0f);
    reel.Update(100);
    const CKVector3 at = reel.GetLocalPosition();
    EXPECT_FLOAT_EQ(at.x, kHomeX);
    EXPECT_FLOAT_EQ(at.z, kHomeZ);
    EXPECT_FLOAT_EQ(at.y, CAssetBobineBase::DEPTH);
    EXPECT_EQ(reel.m_Arrivals, 0u) << "a trip of no length is never made";
}

TEST_F(MixingHazards, ACorruptReelArrivesOncePerTripAwayAndNeverAtHome)
{
    auto& reel = LoadOne<CAssetBobineCorrupt15x5>("CAssetBobineCorrupt15x5", {0}, ReelOffset());
    EXPECT_EQ(reel.m_EffectName, "yolo");
    EXPECT_FLOAT_EQ(reel.m_EffectPosition.y, CAssetBobineBase::DEPTH);
    ToBarStart();
    // Both baselines are taken after ToBarStart, because the frames run to get there may already
    // contain trips of their own. Only the differences are compared below.
    const size_t effectsBefore = m_Effects.m_Created.size();
    const u32 arrivalsBefore = reel.m_Arrivals;
    std::vector<SFrame> frames = RunBar(reel);
    const std::vector<SFrame> second = RunBar(reel);
    // Two bars joined hold the whole cycle: the trip out in step 0, the rest at B, the way home
    // from step 1 on, and the next trip out. An arrival wrongly counted at rest or at home would
    // raise the sum above 2.
    frames.insert(frames.end(), second.begin(), second.end());
    u32 arrivals = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i].m_Arrived)
        {
            ++arrivals;
            EXPECT_FLOAT_EQ(frames[i].m_X, kAwayX) << "only on reaching B";
            EXPECT_EQ(frames[i].m_Step, 0u);
        }
    }
    EXPECT_EQ(arrivals, 2u) << "one per bar, none while it rests at B nor on reaching A";
    EXPECT_EQ(reel.m_Arrivals - arrivalsBefore, 2u);
    ASSERT_EQ(m_Effects.m_Created.size(), effectsBefore + 2);
    // The path is built from the effect name "yolo" checked above, between a fixed folder and
    // extension.
    EXPECT_EQ(m_Effects.m_Created.back(), "common/vfx/pyro/yolo.pyro");
    EXPECT_NE(reel.m_Effect, 0u);
}

TEST_F(MixingHazards, CorruptReelsWithoutAnEffectStillShakeAndDefaultsDiffer)
{
    auto& reel = LoadOne<CAssetBobineCorrupt20x8>("CAssetBobineCorrupt20x8", {0}, ReelOffset());
    EXPECT_EQ(reel.m_EffectName, "");
    EXPECT_EQ(reel.m_CullingCategories, CAssetManager::CATEGORY_NEAR);
    m_Effects.m_NextId = 0;
    // Cleared first, so that finding it set afterwards can only be due to the trip made here.
    Camera().m_Shaking = false;
    reel.OnBeat(0);
    // One update is enough for the whole trip: 200 ms would cover 4 units and the trip has 3.3, so
    // the arrival falls into this single call.
    reel.Update(200);
    EXPECT_TRUE(Camera().m_Shaking);
    EXPECT_EQ(reel.m_Arrivals, 1u);
}

TEST_F(MixingHazards, AReelKillsThePlayerOnContactAtRestAsWhenMoving)
{
    auto& reel = LoadOne<CAssetBobine>("CAssetBobine", {}, ReelOffset());
    ASSERT_TRUE(reel.GetTrigger() != nullptr);
    const u32 fails = Player().m_FailCount;
    CContactInfo other = PlayerContact();
    // The contact differs from the player's own only in the other asset, so the unchanged fail
    // count shows that the reel decides by that asset.
    other.m_OtherAsset = m_Level->GetCamera();
    reel.NotifyTriggerEnter(other);
    EXPECT_EQ(Player().m_FailCount, fails) << "only the player";
    CContactInfo contact = PlayerContact();
    reel.NotifyTriggerEnter(contact);
    EXPECT_EQ(Player().m_FailCount, fails + 1);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
}

TEST_F(MixingHazards, AReelOnItsOwnOrCulledNeitherMovesNorHearsBeats)
{
    auto& base = LoadOne<CAssetBobineBase>("CAssetBobineBase", {0}, ReelOffset());
    EXPECT_EQ(base.GetActor(), nullptr);
    base.Disable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(base.m_OnUpdateList);
    // Pausing and resuming while culled, on a reel that has no actor, must simply return. The
    // Enable that follows has to put it back on the update list as usual.
    base.Pause();
    base.Resume();
    base.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_TRUE(base.m_OnUpdateList);
    const u32 registered = Clock().GetRhythmicCount();
    base.Disable(CAssetManager::CATEGORY_MIDDLE);
    // The number of rhythmic objects is read only after a frame has run, both after the Disable
    // and after the Enable. The update list, in contrast, is checked right after the calls above.
    Frame();
    EXPECT_EQ(Clock().GetRhythmicCount(), registered - 1);
    base.Enable(CAssetManager::CATEGORY_MIDDLE);
    Frame();
    EXPECT_EQ(Clock().GetRhythmicCount(), registered);
}

TEST_F(MixingHazards, TheParasiteLaserIsOnFromAMaskedBeatToTheNextUnmaskedOne)
{
    const struct
    {
        const char* m_Name;
        std::initializer_list<u32> m_Steps;
    } cases[] = {
        {"only step 0", {0}},
        {"every step", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"no step", {}},
        {"steps 3 and 4", {3, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        auto& speaker = LoadOne<CAssetParasiteSpeakerTypeB>("CAssetParasiteSpeakerTypeB", c.m_Steps);
        bool mask[16] = {};
        for (u32 s : c.m_Steps)
        {
            mask[s] = true;
        }
        ToBarStart();
        for (u32 beat = 0; beat < 16; ++beat)
        {
            // Checked once in every step of the bar, just after its beat. The trigger has to agree
            // with the laser each time. With steps 3 and 4 masked, the laser must stay on across
            // the beat between them and go off at step 5.
            EXPECT_EQ(speaker.IsLaserOn(), mask[Step()]) << "step " << Step();
            EXPECT_EQ(speaker.GetTrigger()->IsEnabled(), mask[Step()]) << "step " << Step();
            NextBeat();
        }
        m_Level.reset();
    }
}

TEST_F(MixingHazards, AParasiteSpeakerKillsOnlyThePlayerAndArmsAtOnceWhenEnabledInAMaskedStep)
{
    auto& speaker = LoadOne<CAssetParasiteSpeakerTypeA>("CAssetParasiteSpeakerTypeA", {0, 1, 2, 3});
    ToBarStart();
    // The bar starts in step 0, inside the masked run 0 to 3. Disable must disarm the trigger even
    // there, and Enable must arm it from the current step instead of waiting for the next beat.
    speaker.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(speaker.GetTrigger()->IsEnabled());
    speaker.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(speaker.GetTrigger()->IsEnabled()) << "step " << Step();
    const u32 fails = Player().m_FailCount;
    CContactInfo contact = PlayerContact();
    speaker.NotifyTriggerEnter(contact);
    EXPECT_EQ(Player().m_FailCount, fails + 1);
    // Step 4 is the first step outside the mask, where the same Disable and Enable pair must leave
    // the trigger off.
    while (Step() != 4)
    {
        NextBeat();
    }
    speaker.Disable(CAssetManager::CATEGORY_NEAR);
    speaker.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(speaker.GetTrigger()->IsEnabled()) << "an unmasked step leaves it unarmed";
}

TEST_F(MixingHazards, APlacedSpeakerBaseOnlyKeepsItsBeats)
{
    auto& base = LoadOne<CAssetParasiteSpeakerBase>("CAssetParasiteSpeakerBase", {0});
    EXPECT_EQ(base.GetActor(), nullptr);
    EXPECT_EQ(base.GetTrigger(), nullptr);
    EXPECT_FALSE(base.m_OnUpdateList);
    ToBarStart();
    EXPECT_TRUE(base.IsLaserOn());
    // With neither actor nor trigger there is nothing for these calls to act on. They are made to
    // show that they return on such an object.
    base.Start();
    base.Pause();
    base.Resume();
}

// The level's own physics: the player's body on the floor, the laser's
// trigger switched on over it by the beat, its enter reported by the world.
class ParasiteBeam : public SpiderLevel
{
protected:
    // The descriptions have to be in the world's data before a test calls Load, which builds the
    // speaker from them.
    ParasiteBeam() { m_World.m_Data.AddDescriptions(ReadDescriptions("hazard_objects.xml")); }
    // The low four bits give the step in the bar: counter 35 gives 3. A negative counter also
    // lands in 0 to 15, with -1 giving 15, so a wait for a step must ask IsCountingIn() as well.
    u32 Step() const { return u32(m_Level->GetClock().GetBeatCounter()) & 15u; }
};

TEST_F(ParasiteBeam, APlayerAlreadyUnderTheLaserWhenItComesOnIsKilledOneBesideItIsNot)
{
    const struct
    {
        const char* m_Name;
        std::initializer_list<u32> m_Steps;
        f32 m_PlayerX;
        s32 m_Fails;
    } cases[] = {
        {"under the laser", {4}, 10.0f, 1},
        {"beside it", {4}, 12.0f, 0},
        {"under a laser of no step", {}, 10.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The laser at x 10 reaches the floor on the case's steps; the
        // player stands there from the level's start, the laser off.
        Load(ClubAsset("CAssetParasiteSpeakerTypeA", "30:1", 10.0f, 10.0f,
                       ClubSetting("tempo", "rythm", ClubMask(c.m_Steps))),
             c.m_PlayerX, 0.1f);
        auto& speaker = Get<CAssetParasiteSpeakerTypeA>("30:1");
        // Step 3 is the last one before the laser's step 4. The extra frames after it leave the
        // player time to come down from z 0.1 and stand still, so that nothing but the trigger
        // changes afterwards.
        ASSERT_TRUE(FramesUntil([&] { return !m_Level->GetClock().IsCountingIn() && Step() == 3; }, 4000));
        Frames(10);
        ASSERT_FALSE(speaker.IsLaserOn());
        EXPECT_FALSE(speaker.GetTrigger()->IsEnabled());
        EXPECT_EQ(Player().GetState(), PlayerState::Idle) << "standing on the floor";
        EXPECT_NEAR(Player().GetWorldPosition().x, c.m_PlayerX, 0.01f);
        // Zero fails before the beat ties the count checked below to the laser coming on.
        EXPECT_EQ(Player().GetFailCount(), 0);
        FramesUntil([&] { return Step() == 4; }, 40);
        // The player does not move, so the contact arises from the trigger being switched on
        // around a resting body. The world reports it while it steps, hence a few frames beyond
        // the beat.
        Frames(3);
        EXPECT_EQ(Player().GetFailCount(), c.m_Fails);
        m_Level.reset();
    }
}

} // namespace
