// The spiders manager over spawners of the spiders' test level: its delays
// and counts, the second spider, activation, and what it does with bad
// lists, an empty pool and a generator stuck on one value.
#include "tests/support/game_spider_level.h"

namespace
{

using namespace game;
using namespace test_objects;

// The tests act as the clock: they load a manager over a row of spawners, activate it, feed it
// update times and compare its live count with what the level's pool has given out.
class SpidersManager : public SpiderLevel
{
protected:
    // Spawners 20:1 .. 2N:1 and the manager 10:1 over the list given.
    CAssetSpidersManager& LoadManager(const std::string& settings, u32 spawners = 1, const std::string& list = "")
    {
        std::string objects;
        std::string ids;
        for (u32 i = 0; i < spawners; ++i)
        {
            const std::string id = std::to_string(20 + i) + ":1";
            // Spawners stand 10 apart along x, so a spider's position tells which one hatched it.
            objects += ClubAsset("CAssetSpawnerSpiderElectric", id.c_str(), 10.0f * f32(i), 6.0f);
            // Joins the ids with semicolons: two spawners give 20:1;21:1.
            ids += (i > 0 ? ";" : "") + id;
        }
        // An empty list argument means the generated ids, so a manager without the setting has to
        // be loaded directly, as one test does.
        Load(objects + ClubAsset("CAssetSpidersManager", "10:1", 0.0f, 0.0f,
                                 ClubSetting("spawners", "asset_list", list.empty() ? ids : list) + settings));
        return Get<CAssetSpidersManager>("10:1");
    }
    u32 Used() const { return CLevel::kSpiderPoolCount - FreeSpiders(); }
    // The update times (ms since Activate) at which the live count rose.
    std::vector<u32> SpawnTimes(CAssetSpidersManager& manager, u32 forMs, u32 dtMs = 16)
    {
        // Looks for a change of the count, so it is meant for spans in which no spider goes. Two
        // spiders hatched by one attempt give a single time.
        std::vector<u32> times;
        // Starts from the present count, so that a later call in the same test reports only new
        // spiders.
        u8 live = manager.m_LiveSpiders;
        for (u32 t = dtMs; t <= forMs; t += dtMs)
        {
            manager.Update(dtMs);
            if (manager.m_LiveSpiders != live)
            {
                times.push_back(t);
                live = manager.m_LiveSpiders;
            }
        }
        return times;
    }
};

TEST_F(SpidersManager, TheDelayIs90To109PercentOfTheTimer)
{
    const struct
    {
        s32 m_Timer;
        u32 m_Value;
        // The value is taken modulo 20 and added to 90 percent: 39 leaves 19, so 109 percent of
        // 500 is 545. A timer of 7 loses nothing at 90 percent, as the 0.7 to take off vanishes in
        // whole numbers.
        u32 m_Delay;
    } rows[] = {{500, 0, 450}, {500, 10, 500}, {500, 19, 545}, {500, 39, 545}, {1000, 3, 930}, {0, 7, 0}, {7, 0, 7}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(CAssetSpidersManager::DrawDelay(row.m_Timer, row.m_Value), row.m_Delay)
            << row.m_Timer << " " << row.m_Value;
    }
}

TEST_F(SpidersManager, WithTheDefaultsASpiderHatchesAtOnceThenOneADelayUntilThreeLive)
{
    CAssetSpidersManager& manager = LoadManager("");
    EXPECT_EQ(manager.m_Maximum, 3);
    EXPECT_EQ(manager.m_Timer, 500);
    EXPECT_EQ(manager.m_TwoSpiderChance, 0);
    manager.Update(16);
    EXPECT_EQ(Used(), 0u) << "inactive";
    manager.Activate();
    // Three spiders need little more than 1100 ms at the longest delays, so the rest of the 3000
    // shows that no fourth one follows.
    const std::vector<u32> times = SpawnTimes(manager, 3000);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 16u) << "the first update after Activate";
    for (u32 i = 1; i < times.size(); ++i)
    {
        EXPECT_GE(times[i] - times[i - 1], 450u);
        // A spider can hatch only on an update, so the wait may run over the delay by up to one 16
        // ms step: a delay of 450 is first passed at 464.
        EXPECT_LE(times[i] - times[i - 1], 545u + 16u);
    }
    EXPECT_EQ(manager.m_LiveSpiders, 3);
    EXPECT_EQ(Used(), 3u);
    EXPECT_EQ(m_Level->m_Mode.m_ActiveSpiders, 3u);
    // A spider gone: the next attempt, a delay after the last, hatches one.
    manager.OnSpiderExploded();
    // The longest wait is 545 ms plus one update, so 600 ms must hold an attempt; it brings the
    // count back to 3, which rules out a second.
    EXPECT_EQ(SpawnTimes(manager, 600).size(), 1u);
}

TEST_F(SpidersManager, FullChanceTakesBothSpawnersEveryTimeAndOneSpawnerNeverTwice)
{
    const struct
    {
        u32 m_Spawners;
        std::vector<u8> m_Counts; // after each attempt
    } rows[] = {
        // At maximum 3 only a count of exactly 3 skips: 2, 4, 6, ... until
        // the pool of 15 runs out, and only real spawns count.
        {2, {2, 4, 6, 8, 10, 12, 14, 15, 15}},
        {1, {1, 2, 3, 3}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Spawners);
        m_Level.reset();
        CAssetSpidersManager& manager =
            LoadManager(ClubSetting("prct_spawn_two_spiders", "int", "100"), row.m_Spawners);
        manager.Activate();
        for (u32 i = 0; i < row.m_Counts.size(); ++i)
        {
            // Makes the attempt due whatever delay was drawn. The 1 ms that follows matters, since
            // an update of 0 ms attempts nothing.
            manager.m_Elapsed = manager.m_NextDelay;
            manager.Update(1);
            EXPECT_EQ(manager.m_LiveSpiders, row.m_Counts[i]) << "attempt " << i;
        }
        // The pool agrees with the live count, so an attempt that found no free spider was not
        // counted.
        EXPECT_EQ(Used(), u32(row.m_Counts.back()));
    }
}

TEST_F(SpidersManager, TwoSpawnersAtFullChanceUseBothInEitherOrder)
{
    // The maximum of 100 keeps the limit out of the way, and five pairs need only 10 of the 15
    // spiders in the pool.
    CAssetSpidersManager& manager = LoadManager(
        ClubSetting("prct_spawn_two_spiders", "int", "100") + ClubSetting("nb_spiders_max", "int", "100"), 2);
    manager.Activate();
    for (u32 i = 0; i < 5; ++i)
    {
        manager.m_Elapsed = manager.m_NextDelay;
        manager.Update(1);
    }
    u32 atFirst = 0;
    for (CAssetSpiderElectric* spider : LiveSpiders())
    {
        // The spawners are at x 0 and 10, so 5 splits them. Five on the near side out of ten
        // leaves five for the other.
        atFirst += spider->GetWorldPosition().x < 5.0f ? 1 : 0;
    }
    EXPECT_EQ(atFirst, 5u) << "one spider of each pair at each spawner";
    EXPECT_EQ(LiveSpiders().size(), 10u);
}

TEST_F(SpidersManager, ActivationsAreCountedAndADeactivateAtZeroStaysAtZero)
{
    CAssetSpidersManager& manager = LoadManager("");
    manager.Activate();
    manager.Activate();
    manager.Deactivate();
    EXPECT_TRUE(manager.IsActive());
    manager.Deactivate();
    EXPECT_FALSE(manager.IsActive());
    manager.Deactivate();
    // Were the count to fall to -1, the next Activate would only bring it back to 0 and the
    // manager would stay off.
    EXPECT_EQ(manager.m_ActivationCount, 0);
    // A later Activate is balanced by one Deactivate, and spawns at once.
    manager.Activate();
    EXPECT_EQ(SpawnTimes(manager, 16).size(), 1u);
    manager.Deactivate();
    EXPECT_FALSE(manager.IsActive());
    // The 2000 ms span several delays, so silence here means inactive and not merely waiting.
    EXPECT_EQ(SpawnTimes(manager, 2000).size(), 0u);
}

TEST_F(SpidersManager, ATimerOf0AttemptsOnEveryUpdateThatTakesTime)
{
    CAssetSpidersManager& manager =
        LoadManager(ClubSetting("timer_between_two_spiders", "int", "0") + ClubSetting("nb_spiders_max", "int", "5"));
    manager.Activate();
    manager.Update(16);
    // The rest of the test relies on this: with no delay left, only the length of the update
    // decides whether an attempt is made.
    ASSERT_EQ(manager.m_NextDelay, 0u);
    manager.Update(0);
    EXPECT_EQ(manager.m_LiveSpiders, 1) << "a 0 ms update passes no delay";
    manager.Update(1);
    manager.Update(1);
    EXPECT_EQ(manager.m_LiveSpiders, 3);
}

TEST_F(SpidersManager, ListsOfNoSpawnersNamesOfOtherClassesAndMissingIdsSpawnNothing)
{
    for (const char* list : {";", "2:2", "99:9", "2:2;99:9"})
    {
        SCOPED_TRACE(list);
        m_Level.reset();
        CAssetSpidersManager& manager = LoadManager("", 1, list);
        manager.Activate();
        // Ten forced attempts, so that a bad entry picked by chance on a later draw would also
        // show.
        for (u32 i = 0; i < 10; ++i)
        {
            manager.m_Elapsed = manager.m_NextDelay;
            manager.Update(1);
        }
        EXPECT_EQ(manager.m_LiveSpiders, 0);
        EXPECT_EQ(Used(), 0u);
    }
    m_Level.reset();
    // Loaded without LoadManager, which would write a spawners setting; here the manager has none
    // at all.
    Load(ClubAsset("CAssetSpidersManager", "10:1", 0.0f, 0.0f));
    auto& empty = Get<CAssetSpidersManager>("10:1");
    empty.Activate();
    empty.Update(16);
    EXPECT_EQ(empty.m_LiveSpiders, 0);
}

TEST_F(SpidersManager, AGeneratorStuckOnZeroTakesTheNextSpawnerForTheSecondSpider)
{
    // Set before the load, unlike in the web's tests, because the manager's generator already
    // holds its seed once loaded, as the check of GetS0 shows.
    SpiderCounter() = 0;
    CAssetSpidersManager& manager = LoadManager(ClubSetting("prct_spawn_two_spiders", "int", "100"), 3);
    ASSERT_EQ(manager.m_Random.GetS0(), 0u);
    manager.Activate();
    manager.Update(16);
    // With every draw the same, drawing again could never find a different spawner, so the second
    // spider must come from a fallback that ends.
    EXPECT_EQ(manager.m_LiveSpiders, 2);
    std::vector<f32> xs;
    for (CAssetSpiderElectric* spider : LiveSpiders())
    {
        xs.push_back(spider->GetWorldPosition().x);
    }
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_FLOAT_EQ(xs[0], 0.0f);
    // The first pick is the spawner at x 0 and the second its neighbour in the list at 10; the
    // third, at 20, stays unused.
    EXPECT_FLOAT_EQ(xs[1], 10.0f);
}

} // namespace
