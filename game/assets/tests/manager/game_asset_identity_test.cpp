// Class identity of the bound bases against the CRC-32 of their names, the
// IsA tests by fixed id, the exact-class queries (a variant is not its base
// there), the activable indicator of an unregistered class, and a singleton
// destroyed twice.
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_asset_fixtures.h"

#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

// Stand-ins under the names the fixed ids are taken from (local to this
// program, so the real classes can land later).
namespace game
{
namespace
{
class CAssetElevator : public CAssetActivable
{
    JX_ASSET_CLASS(CAssetElevator, CAssetActivable)
};
JX_REGISTER_ASSET_CLASS(CAssetElevator);

class CAssetSpiderWeb : public CAsset
{
    JX_ASSET_CLASS(CAssetSpiderWeb, CAsset)
};
JX_REGISTER_ASSET_CLASS(CAssetSpiderWeb);

// A variant: IsA says spider web, its own class id is not.
class CKindsTestWebVariant : public CAssetSpiderWeb
{
    JX_ASSET_CLASS(CKindsTestWebVariant, CAssetSpiderWeb)
};
JX_REGISTER_ASSET_CLASS(CKindsTestWebVariant);

// A player variant: IsA the player, its own class id another.
class CKindsTestPlayerVariant : public CAsset
{
public:
    static CAsset* Create() { return new CKindsTestPlayerVariant(); }
    u32 GetClassId() const override { return KCRC32::Hash("CKindsTestPlayerVariant"); }
    const char* GetClassName() const override { return "CKindsTestPlayerVariant"; }
    bool IsA(u32 classId) const override { return classId == AssetClass::kPlayer || CAsset::IsA(classId); }
};
const u32 s_RegisteredKindsTestPlayerVariant =
    CClassRegistry::Register("CKindsTestPlayerVariant", &CKindsTestPlayerVariant::Create);
} // namespace
} // namespace game

namespace
{

using namespace game;

TEST(AssetKinds, ClassIdsAreTheCrcOfTheirNames)
{
    struct SRow
    {
        const char* m_Name;
        u32 m_Id;
        u32 m_Fixed;
    };
    const SRow rows[] = {
        {"CAssetRhythmic", CAssetRhythmic::CLASS_ID, 0x73D15274u},
        {"CAssetActivable", CAssetActivable::CLASS_ID, 0xB0B2693Fu},
        {"CAssetPulse", CAssetPulse::CLASS_ID, 0xEB6CF5A9u},
        {"CAssetTunable", KCRC32::Hash("CAssetTunable"), 0x768BB73Eu},
        {"CAssetVideoSpriteActor", AssetClass::kVideoSpriteActor, 0xE9D9632Bu},
        {"CAssetLuaScript", KCRC32::Hash("CAssetLuaScript"), 0x011053ABu},
        {"CAssetPlayer", KCRC32::Hash("CAssetPlayer"), 0x51E520DCu},
    };
    for (const SRow& row : rows)
    {
        EXPECT_EQ(KCRC32String(row.m_Name), row.m_Fixed) << row.m_Name;
        EXPECT_EQ(row.m_Id, row.m_Fixed) << row.m_Name;
    }
    CAssetPulse pulse;
    EXPECT_STREQ(pulse.GetClassName(), "CAssetPulse");
    for (u32 id : {CAssetPulse::CLASS_ID, CAssetRhythmic::CLASS_ID, CAssetNeedToFollow::CLASS_ID, CAsset::CLASS_ID})
        EXPECT_TRUE(pulse.IsA(id)) << std::hex << id;
    EXPECT_FALSE(pulse.IsA(CAssetActivable::CLASS_ID));
}

TEST(AssetKinds, IsATestsByFixedId)
{
    CAssetElevator elevator;
    CAssetRhythmic rhythmic;
    EXPECT_TRUE(IsAsset(&elevator));
    EXPECT_TRUE(IsElevatorAsset(&elevator));
    EXPECT_TRUE(IsActivableAsset(&elevator));
    EXPECT_FALSE(IsElevatorAsset(&rhythmic));
    EXPECT_FALSE(IsActivableAsset(&rhythmic));
    EXPECT_FALSE(IsCursorAsset(&elevator));
    EXPECT_FALSE(IsBossDiscoAsset(&rhythmic));
    EXPECT_FALSE(IsAsset(nullptr));
    EXPECT_FALSE(IsElevatorAsset(nullptr));
}

class AssetKindsInManager : public ::testing::Test
{
protected:
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    CAsset* Make(const char* name) { return m_Manager.CreateAsset(name, CKVector3(), CKQuaternion(), false); }
};

TEST_F(AssetKindsInManager, ExactClassQueriesSkipVariantsAndCollectAppends)
{
    EXPECT_EQ(FindFirstSpiderWeb(m_Manager), nullptr);
    CAsset* variant = Make("CKindsTestWebVariant");
    EXPECT_EQ(FindFirstSpiderWeb(m_Manager), nullptr);
    CAsset* first = Make("CAssetSpiderWeb");
    Make("CAssetSpiderWeb");
    EXPECT_EQ(FindFirstSpiderWeb(m_Manager), first);
    EXPECT_EQ(FindFirstGreenScreenMiniGame(m_Manager), nullptr);
    EXPECT_EQ(FindFirstSpawnerPhysicBalls(m_Manager), nullptr);

    // A level whose only player is a variant: the exact collection is empty.
    Make("CKindsTestPlayerVariant");
    CKArray<CAsset*> players;
    CollectPlayersExact(players, m_Manager);
    EXPECT_EQ(players.GetCount(), 0u);
    CollectPlayers(players, m_Manager);
    EXPECT_EQ(players.GetCount(), 1u);

    // Collections append to what the array holds.
    CKArray<CAsset*> elevators;
    elevators.PushBack(variant);
    CAsset* elevator = Make("CAssetElevator");
    CollectElevators(elevators, m_Manager);
    CollectElevators(elevators, m_Manager);
    ASSERT_EQ(elevators.GetCount(), 3u);
    EXPECT_EQ(elevators[0], variant);
    EXPECT_EQ(elevators[1], elevator);
    EXPECT_EQ(elevators[2], elevator);
}

TEST_F(AssetKindsInManager, IndicatorOfAnUnregisteredClassIsNull)
{
    const u32 before = m_Manager.GetAssets().GetCount();
    EXPECT_EQ(m_Manager.CreateActivableIndicator(CKVector3(1, 2, 3), CKQuaternion()), nullptr);
    EXPECT_EQ(m_Manager.GetAssets().GetCount(), before);
}

TEST(AssetKinds, DestroyInstanceWithoutAnInstanceLeavesItNull)
{
    CAssetManager::DestroyInstance();
    EXPECT_EQ(CAssetManager::GetInstance(), nullptr);
    CAssetManager::DestroyInstance();
    EXPECT_EQ(CAssetManager::GetInstance(), nullptr);
}

} // namespace
