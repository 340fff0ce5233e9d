// The level-wide registries: the instance while one lives, the maximum, the
// index bounds and the removal of a deleted asset.
#include "jx_assets/level/game_level_registries.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The registries only hold pointers: distinct addresses stand for assets.
std::vector<game::CAsset*> StandIns(size_t count)
{
    static char s_Bytes[2048];
    std::vector<game::CAsset*> out;
    for (size_t i = 0; i < count; ++i)
    {
        out.push_back(reinterpret_cast<game::CAsset*>(&s_Bytes[i]));
    }
    return out;
}

TEST(LevelRegistries, InstanceOnlyWhileOneLives)
{
    EXPECT_EQ(game::CMetronomeManager::GetInstance(), nullptr);
    {
        game::CMetronomeManager metronomes;
        game::CActivableManager activables;
        EXPECT_EQ(game::CMetronomeManager::GetInstance(), &metronomes);
        EXPECT_EQ(game::CActivableManager::GetInstance(), &activables);
        EXPECT_EQ(game::CVideoSpriteActorManager::GetInstance(), nullptr);
        // No metronome in the level: count 0, index 0 gives nothing.
        EXPECT_EQ(metronomes.GetCount(), 0u);
        EXPECT_EQ(metronomes.Get(0), nullptr);
    }
    EXPECT_EQ(game::CMetronomeManager::GetInstance(), nullptr);
    EXPECT_EQ(game::CActivableManager::GetInstance(), nullptr);
}

TEST(LevelRegistries, MaximumIndexBoundsAndDeletedAssets)
{
    const std::vector<game::CAsset*> assets = StandIns(1001);
    game::CActivableManager activables;
    game::CMetronomeManager metronomes;
    u32 taken = 0;
    for (game::CAsset* a : assets)
    {
        taken += activables.Add(a) ? 1 : 0;
        metronomes.Add(a);
    }
    EXPECT_EQ(taken, 1000u);
    EXPECT_EQ(metronomes.GetCount(), 50u);
    EXPECT_EQ(activables.Get(999), assets[999]);
    EXPECT_EQ(activables.Get(1000), nullptr);
    EXPECT_EQ(activables.Get(-1), nullptr);
    activables.Remove(assets[0]);
    EXPECT_EQ(activables.GetCount(), 999u);
    EXPECT_EQ(activables.Get(0), assets[1]);
    EXPECT_FALSE(activables.Add(nullptr));
}

} // namespace
