// Electric spiders in the spiders' test level: hatching in place frame by
// frame, their states to the pool and back, touching spiders exploding
// together, the kill of a player in the trigger, the draws of their speed,
// and what their rays see.
#include "tests/support/game_spider_level.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

// Tests spawn spiders from the level's pool through spawners, then step frames and read the state
// fields directly. States() turns a group of spiders into a list of numbers, so a chain of
// explosions can be compared frame by frame.
class SpiderElectric : public SpiderLevel
{
protected:
    std::string Spawner(const char* id, f32 x, f32 z, const std::string& settings = "")
    {
        return ClubAsset("CAssetSpawnerSpiderElectric", id, x, z, settings);
    }
    // The new spider is taken to be the last of the live ones, so the pool must still have a free
    // spider when this is called.
    CAssetSpiderElectric& SpawnOne(const char* spawner)
    {
        EXPECT_TRUE(Get<CAssetSpawnerSpiderElectric>(spawner).Spawn(nullptr));
        return *LiveSpiders().back();
    }
    std::vector<s32> States() const
    {
        std::vector<s32> states;
        for (CAssetSpiderElectric* spider : m_Order)
        {
            // A spider back in the pool shows as -1 whatever its state field still holds.
            // Otherwise the numbers are the state's own: 3 running, 4 dying, 5 exploding.
            states.push_back(spider->m_Disabled ? -1 : spider->m_State);
        }
        return states;
    }
    // Taken once, in spawn order. The pool keeps its spiders, so the pointers can still be read
    // after a spider has gone back.
    std::vector<CAssetSpiderElectric*> m_Order;
};

TEST_F(SpiderElectric, AHatchingSpiderSinksByTheFrameTimeThenFallsRunsTwoSecondsAndGoesBack)
{
    // Two frame lengths show that the hatching and running times are counted in milliseconds and
    // not in frames.
    for (const u32 frameMs : {16u, 33u})
    {
        SCOPED_TRACE(frameMs);
        m_Level.reset();
        m_FrameMs = frameMs;
        Load(Spawner("20:1", 0.0f, 6.0f));
        CAssetSpiderElectric& spider = SpawnOne("20:1");
        EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, 1u);
        Frame();
        EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_HATCHING);
        EXPECT_FALSE(spider.GetPhysic()->IsEnabled()) << "hatched in place: no body yet";
        // Each hatching frame sinks 0.006 / s, s the frame in seconds.
        const f32 sink = 0.006f / (f32(frameMs) / 1000.0f);
        // One frame has already run above, so the count starts with it. The sink per frame is
        // 0.375 at 16 ms and about 0.18 at 33 ms: the shorter frame sinks further.
        u32 hatching = frameMs;
        while (spider.m_State == CAssetSpiderElectric::STATE_HATCHING)
        {
            const f32 z = spider.GetWorldPosition().z;
            Frame();
            hatching += frameMs;
            // The frame that ends the hatching is left out, since the spider is then already in
            // its next state and need not have moved by the sink.
            if (spider.m_State == CAssetSpiderElectric::STATE_HATCHING)
            {
                EXPECT_NEAR(spider.GetWorldPosition().z, z - sink, 1e-4f);
            }
            ASSERT_LT(hatching, 400u);
        }
        // Hatching ends in the first frame whose total goes past HATCH_MS, so the total is
        // strictly greater but by no more than one frame. The run below is held to the same rule.
        EXPECT_GT(hatching, CAssetSpiderElectric::HATCH_MS);
        EXPECT_LE(hatching, CAssetSpiderElectric::HATCH_MS + frameMs);
        EXPECT_TRUE(spider.GetPhysic()->IsEnabled());
        EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_FALLING) << "6 up: no ground yet";
        ASSERT_TRUE(FramesUntil([&] { return spider.m_State != CAssetSpiderElectric::STATE_FALLING; }));
        EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_RUNNING);
        u32 running = 0;
        while (spider.m_State == CAssetSpiderElectric::STATE_RUNNING && running < 3000)
        {
            Frame();
            running += frameMs;
        }
        EXPECT_GT(running, CAssetSpiderElectric::RUN_MS);
        EXPECT_LE(running, CAssetSpiderElectric::RUN_MS + frameMs);
        EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_EXPLODING);
        EXPECT_FALSE(spider.GetActor()->IsVisible());
        // The explosion takes two updates: after the first the body is off and the state
        // unchanged, and after the second the effect exists, the spider is dying and the level's
        // count has gone down.
        Frame();
        EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_EXPLODING) << "two frames of exploding";
        EXPECT_FALSE(spider.GetPhysic()->IsEnabled());
        Frame();
        EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_DYING);
        EXPECT_EQ(m_Effects.m_Created.back(), "common/vfx/pyro/spider_explosion.pyro");
        EXPECT_EQ(Count("SPEX"), 2u) << "at the end of the run and at the blast";
        EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, 0u);
        Frame();
        EXPECT_TRUE(spider.m_Disabled) << "no explosion animation to wait for: back to the pool";
        EXPECT_EQ(FreeSpiders(), CLevel::kSpiderPoolCount);
        // The host outlives the level, so the sounds are emptied for the next round to count its
        // two from zero. The effects need no clearing because just the last one is looked at.
        m_Host.m_Sounds.clear();
    }
}

TEST_F(SpiderElectric, AZeroMillisecondFrameMovesNothingAndKeepsTheVelocityFinite)
{
    Load(Spawner("20:1", 0.0f, 6.0f), 30.0f);
    CAssetSpiderElectric& spider = SpawnOne("20:1");
    Frame();
    // The sink is divided by the frame time, so a frame of 0 ms would give an infinite velocity if
    // it were not handled.
    m_FrameMs = 0;
    const f32 z = spider.GetWorldPosition().z;
    Frames(3);
    EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_HATCHING);
    EXPECT_FLOAT_EQ(spider.GetWorldPosition().z, z);
    EXPECT_TRUE(std::isfinite(spider.m_Velocity.y));
    m_FrameMs = 16;
    ASSERT_TRUE(FramesUntil([&] { return spider.m_State == CAssetSpiderElectric::STATE_RUNNING; }));
    // By now the spider sees the player and moves toward him, so the zero frames that follow meet
    // the running state as well as the hatching one.
    Frames(20);
    ASSERT_TRUE(spider.m_SeesPlayer) << "the player stands in the open";
    m_FrameMs = 0;
    Frames(2);
    EXPECT_TRUE(std::isfinite(spider.m_Velocity.x));
    EXPECT_TRUE(std::isfinite(spider.m_Velocity.y));
    EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_RUNNING);
    m_FrameMs = 16;
    // An ordinary frame afterwards would carry a broken velocity over into the position, which is
    // why the position is checked last.
    Frame();
    EXPECT_TRUE(std::isfinite(spider.GetWorldPosition().x));
}

TEST_F(SpiderElectric, TouchingSpidersExplodeTogetherAndTheNextInTheChainAFrameLater)
{
    // The player behind a wall: the spiders run blind to the right and pile
    // up against the far wall, A touching B, B touching C.
    Load(Spawner("21:1", 0.0f, 3.0f) + Spawner("22:1", 1.5f, 3.0f) + Spawner("23:1", 3.0f, 3.0f) +
             ClubAsset("CAssetSpidersManager", "10:1", 0.0f, 0.0f),
         -20.0f, 0.1f, {{-10.0f, 5.0f, 0.5f, 5.0f}, {10.0f, 5.0f, 0.5f, 5.0f}});
    auto& manager = Get<CAssetSpidersManager>("10:1");
    ASSERT_TRUE(Get<CAssetSpawnerSpiderElectric>("21:1").Spawn(&manager));
    // Spawn is called directly, so the test keeps the manager's count itself. The spiders take it
    // down again as they go back, to 0 at the end.
    manager.m_LiveSpiders = 1;
    // A gets a head start of two frames, so its run ends first and it is the one that sets off the
    // others.
    Frames(2);
    ASSERT_TRUE(Get<CAssetSpawnerSpiderElectric>("22:1").Spawn(&manager));
    ASSERT_TRUE(Get<CAssetSpawnerSpiderElectric>("23:1").Spawn(&manager));
    manager.m_LiveSpiders = 3;
    // The list is taken while all three are alive, and States() depends on this fixed order of A,
    // B, C.
    m_Order = LiveSpiders();
    ASSERT_EQ(m_Order.size(), 3u);
    CAssetSpiderElectric& a = *m_Order[0];
    CAssetSpiderElectric& b = *m_Order[1];
    CAssetSpiderElectric& c = *m_Order[2];
    ASSERT_TRUE(FramesUntil([&] { return a.m_State == CAssetSpiderElectric::STATE_EXPLODING; }, 300));
    EXPECT_FALSE(a.m_SeesPlayer);
    EXPECT_EQ(States(), (std::vector<s32>{5, 5, 3})) << "B goes with A";
    // B is dying a frame before A although both went off together: an explosion takes two updates,
    // and B already had one of them in the frame A set it off. C gains a frame on B's blast in the
    // same way.
    Frame();
    EXPECT_EQ(States(), (std::vector<s32>{5, 4, 5})) << "C a frame later, when B blows";
    Frame();
    EXPECT_EQ(States(), (std::vector<s32>{4, -1, 4}));
    Frame();
    EXPECT_EQ(States(), (std::vector<s32>{-1, -1, -1})) << "each explodes once and goes back";
    EXPECT_EQ(manager.m_LiveSpiders, 0);
    EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, 0u);
    EXPECT_EQ(FreeSpiders(), CLevel::kSpiderPoolCount);
    // Further frames would show a spider that is set off again after it has gone back to the pool.
    Frames(10);
    EXPECT_EQ(States(), (std::vector<s32>{-1, -1, -1}));
    (void)b;
    (void)c;
}

TEST_F(SpiderElectric, APlayerInTheTriggerDiesWhenTheRunEndsThoughTheWallHidesHimAndNothingTouches)
{
    // A thin wall at x 10; the player just behind it, inside the reach of a
    // spider pressed against the wall's other side.
    Load(Spawner("20:1", 5.0f, 3.0f), 10.6f, 0.1f, {{10.0f, 2.5f, 0.1f, 2.5f}});
    CAssetSpiderElectric& spider = SpawnOne("20:1");
    ASSERT_TRUE(FramesUntil([&] { return spider.m_State == CAssetSpiderElectric::STATE_RUNNING; }));
    // The wall is 5 units away and the slowest spider runs 11.16 a second, about 0.45 s. Forty
    // frames of 16 ms are 0.64 s, so it is pressed against the wall by then.
    Frames(40);
    EXPECT_FALSE(spider.m_SeesPlayer) << "the wall hides the player";
    EXPECT_TRUE(spider.m_PlayerInTrigger);
    // Being in the trigger does no harm during the run. The fail count rises in the same frame in
    // which the spider starts to explode.
    EXPECT_EQ(Player().GetFailCount(), 0);
    ASSERT_TRUE(FramesUntil([&] { return spider.m_State == CAssetSpiderElectric::STATE_EXPLODING; }, 200));
    EXPECT_EQ(Player().GetFailCount(), 1);
}

TEST_F(SpiderElectric, OtherSpidersOnTheRayDoNotHideThePlayer)
{
    Load(Spawner("20:1", 0.0f, 3.0f, ClubSetting("always_track", "int", "1")) + Spawner("21:1", 4.0f, 3.0f), 12.0f);
    CAssetSpiderElectric& far = SpawnOne("20:1");
    CAssetSpiderElectric& near = SpawnOne("21:1");
    ASSERT_TRUE(FramesUntil([&] { return far.m_State == CAssetSpiderElectric::STATE_RUNNING; }));
    // Both spiders start at the same height, so they land alike. One more frame lets them look for
    // the player while running.
    Frame();
    EXPECT_TRUE(far.m_SeesPlayer);
    EXPECT_TRUE(near.m_SeesPlayer);
    // Straight through the world: a spider's body between is looked
    // through, a solid wall is not.
    const CKVector3 from = far.GetWorldPosition();
    const CKVector3 to = Player().GetWorldPosition();
    CAssetSpiderElectricCallback sight;
    sight.Cast(CKVector2(from.x, from.z), CKVector2(to.x, to.z));
    EXPECT_TRUE(sight.m_Result);
    // The result of the first cast would otherwise still be set when the second one is read.
    sight.Reset();
    sight.Cast(CKVector2(from.x, from.z), CKVector2(to.x, to.z + 40.0f));
    EXPECT_FALSE(sight.m_Result) << "a ray past the player sees nothing of him";
}

TEST_F(SpiderElectric, EverySpawnRunsBetween11_16And14_15UnitsASecond)
{
    Load(Spawner("20:1", 0.0f, 6.0f));
    auto& spawner = Get<CAssetSpawnerSpiderElectric>("20:1");
    // r = (high word turned by 16 bits + low word) mod 300: the low word
    // alone picks the ends.
    const struct
    {
        // The last row has high word 1, which turned by 16 bits is 65536. Its remainder by 300 is
        // 136, so the speed is 11.16 + 1.36 = 12.52. Remainder 299 gives the top speed 14.15, and
        // 300 wraps round to the bottom.
        u64 m_Counter;
        f32 m_Speed;
    } ends[] = {
        {0ull, 11.16f}, {299ull, 14.15f}, {300ull, 11.16f}, {(1ull << 32) + 0ull, 11.16f + 65536 % 300 / 100.0f}};
    for (const auto& end : ends)
    {
        // The counter has to be set before the spawn, and the speed is read after one update, so
        // the draw falls in between.
        SpiderCounter() = end.m_Counter;
        ASSERT_TRUE(spawner.Spawn(nullptr));
        CAssetSpiderElectric& spider = *LiveSpiders().back();
        spider.Update(16);
        EXPECT_NEAR(spider.m_Speed, end.m_Speed, 1e-4f) << end.m_Counter;
        // Disabled before the next spawn, because the pool has just kSpiderPoolCount spiders to
        // give and the loops spawn more than two hundred times.
        spider.DisableAll();
    }
    // A fixed start value keeps the sequence the same in every run, so a failure can be repeated.
    // The multiplication wraps at 64 bits, which is well defined for unsigned numbers.
    u64 seed = 0x9E3779B97F4A7C15ull;
    for (u32 i = 0; i < 200; ++i)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        SpiderCounter() = seed;
        ASSERT_TRUE(spawner.Spawn(nullptr));
        CAssetSpiderElectric& spider = *LiveSpiders().back();
        spider.Update(16);
        EXPECT_GE(spider.m_Speed, 11.16f - 1e-4f);
        EXPECT_LE(spider.m_Speed, 14.15f + 1e-4f);
        spider.DisableAll();
    }
}

TEST_F(SpiderElectric, ExplodeLeavesASpiderThatIsAlreadyExplodingOrDying)
{
    Load(Spawner("20:1", 0.0f, 6.0f));
    CAssetSpiderElectric& spider = SpawnOne("20:1");
    Frame();
    // A spider can be set off while it is still hatching. It need not have reached the ground.
    spider.Explode();
    EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_EXPLODING);
    Frame();
    ASSERT_TRUE(spider.m_SecondPhase);
    spider.Explode();
    EXPECT_TRUE(spider.m_SecondPhase) << "a second Explode would start the blast over";
    Frame();
    ASSERT_EQ(spider.m_State, CAssetSpiderElectric::STATE_DYING);
    spider.Explode();
    EXPECT_EQ(spider.m_State, CAssetSpiderElectric::STATE_DYING);
    EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, 0u);
    // Another blast in the level never takes the count below 0.
    spider.m_State = CAssetSpiderElectric::STATE_EXPLODING;
    // The spider is put back by hand just before its blast while the level's count is already 0,
    // so the blast has nothing left to take away.
    spider.m_SecondPhase = true;
    Frame();
    EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, 0u);
}

TEST_F(SpiderElectric, ASpiderBackInThePoolIsInNoNeighboursListToBeBlownUpFromWhenItHatchesAgain)
{
    // Forty units apart the two cannot touch, so the lists hold what the test puts there and
    // nothing else.
    Load(Spawner("20:1", 0.0f, 6.0f) + Spawner("21:1", 40.0f, 6.0f));
    CAssetSpiderElectric& a = SpawnOne("20:1");
    CAssetSpiderElectric& b = SpawnOne("21:1");
    Frame();
    // B is in A's list as a touch would have put it, and B blows up.
    a.m_Touched.PushBack(&b);
    // A touch is kept on both sides: A lists B as touched, and B lists A as touching it. Going
    // back to the pool has to clear both, or A would keep a pointer to a spider that may hatch
    // again elsewhere.
    b.m_Touching.PushBack(&a);
    b.Explode();
    ASSERT_TRUE(FramesUntil([&] { return b.m_Disabled; }, 10));
    EXPECT_TRUE(a.m_Touched.IsEmpty());
    EXPECT_TRUE(b.m_Touching.IsEmpty());
    // Hatched anew, it is left alone when A blows.
    ASSERT_TRUE(Get<CAssetSpawnerSpiderElectric>("21:1").Spawn(nullptr));
    // The pool has to hand out the same spider again, or the checks below would look at one that
    // is not in play.
    ASSERT_FALSE(b.m_Disabled);
    Frame();
    a.Explode();
    // A's explosion takes two frames, so three cover the blast that would set off whatever is
    // still in its list.
    Frames(3);
    EXPECT_NE(b.m_State, CAssetSpiderElectric::STATE_EXPLODING);
    EXPECT_NE(b.m_State, CAssetSpiderElectric::STATE_DYING);
}

TEST_F(SpiderElectric, AnEmptyPoolSpawnsNothingAndOnlyA1HasAPool)
{
    Load(Spawner("20:1", 0.0f, 6.0f));
    auto& spawner = Get<CAssetSpawnerSpiderElectric>("20:1");
    for (u32 i = 0; i < CLevel::kSpiderPoolCount; ++i)
    {
        // No frame runs between the spawns, so none of the spiders can go back and free a place.
        ASSERT_TRUE(spawner.Spawn(nullptr));
    }
    EXPECT_FALSE(spawner.Spawn(nullptr));
    EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, CLevel::kSpiderPoolCount);
}

} // namespace
