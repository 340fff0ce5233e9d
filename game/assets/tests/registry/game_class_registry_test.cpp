// Class ids and the registry, CreateObject's network ids and counters, the
// network-object map and the component keys.
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/component/game_component.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/registry/game_class_registry.h"
#include "jx_assets/registry/game_game_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using game::CAsset;

// A class whose IsA forgets CAsset: CreateObject must refuse its objects.
class CNotAnAsset final : public CAsset
{
public:
    // Hands out a raw pointer that the caller has to delete. Together with the destructor's
    // counter this shows whether a refused object was really freed.
    static CAsset* Create()
    {
        ++s_Created;
        return new CNotAnAsset();
    }
    ~CNotAnAsset() override { ++s_Destroyed; }
    bool IsA(u32) const override { return false; }
    // The counters are shared by the whole process, so a test has to reset them before it reads
    // them.
    static int s_Created;
    static int s_Destroyed;
};
int CNotAnAsset::s_Created = 0;
int CNotAnAsset::s_Destroyed = 0;

// Its constructor adds three components, which gives the key test the component numbers 1, 2 and 3
// to look up.
class CAssetWithThree final : public CAsset
{
    JX_ASSET_CLASS(CAssetWithThree, CAsset)

public:
    CAssetWithThree()
    {
        for (int i = 0; i < 3; ++i)
            AddComponent<game::CComponent>();
    }
};

// Registration runs while the program's static objects are set up, before any test. The id is kept
// here because the class has no JX_ASSET_CLASS of its own, so its CLASS_ID would be the one
// inherited from CAsset.
const u32 s_NotAnAssetId = game::CClassRegistry::Register("CNotAnAsset", &CNotAnAsset::Create);
JX_REGISTER_ASSET_CLASS(CAssetWithThree);

// Takes ownership of what CreateObject returns, so a test may stop at any ASSERT without leaking
// the asset. A refused class gives an empty pointer.
std::unique_ptr<CAsset> Make(u32 classId, u32 low, u32 high, bool assign)
{
    return std::unique_ptr<CAsset>(game::CreateObject(classId, low, high, assign));
}

TEST(ClassRegistry, IdsAreTheNameHashAndThePlainAssetHasItsDefaults)
{
    EXPECT_EQ(KCRC32String("CAsset"), CAsset::CLASS_ID);
    std::unique_ptr<CAsset> asset = Make(CAsset::CLASS_ID, 0, 0, true);
    ASSERT_NE(nullptr, asset);
    EXPECT_STREQ("CAsset", asset->GetStoredClassName());
    EXPECT_EQ(0u, asset->GetComponentCount());
    EXPECT_EQ(CKVector3(0.5f, 0.5f, 0.5f), asset->m_BoxHalfExtents);
    EXPECT_EQ(0.5f, asset->m_Radius);
    EXPECT_EQ(0xFFFFFFFFu, asset->m_Colour);
    EXPECT_EQ(CKVector3(1.0f, 1.0f, 1.0f), asset->m_Scale);
    EXPECT_TRUE(asset->IsA(CAsset::CLASS_ID));
    EXPECT_FALSE(asset->IsA(KCRC32String("CGameObject")));
    EXPECT_FALSE(asset->IsActivable());
    EXPECT_EQ(asset->GetClassId(), asset->GetNetworkClassId());
    // Its description block is its class.
    EXPECT_EQ(CAsset::CLASS_ID, asset->GetDescriptionBlockId());
}

TEST(ClassRegistry, UnregisteredAndNonAssetClassesMakeNothingAndLeaveTheCountersAlone)
{
    // Two different values that are not the starting ones, so a counter that moved, was reset or
    // was swapped with the other shows up at the end.
    game::SetNetworkIdCounters(7, 9);
    EXPECT_EQ(nullptr, Make(KCRC32String("CNoSuchClass"), 0, 0, true));
    CNotAnAsset::s_Created = CNotAnAsset::s_Destroyed = 0;
    // The class is found and its object is made, because IsA can be asked of an object alone. It
    // must then be deleted again, hence one creation and one destruction.
    EXPECT_EQ(nullptr, Make(s_NotAnAssetId, 0, 0, true));
    EXPECT_EQ(1, CNotAnAsset::s_Created);
    EXPECT_EQ(1, CNotAnAsset::s_Destroyed);
    EXPECT_EQ(7u, game::GetListIdCounter());
    EXPECT_EQ(9u, game::GetSpawnIdCounter());
}

TEST(ClassRegistry, NetworkIdsComeFromTheListOrTheSpawnCounterOrTheCaller)
{
    // With both id words 0, the flag picks the counter: true the list counter with high word
    // 0xFFFF, false the spawn counter with high word 0. The low word is the counter OR 0xFFFF0000,
    // so 2 gives 0xFFFF0002 and 0xFFFFFFFF stays as it is. One non-zero word is enough to make the
    // id a given one, and then neither counter moves.
    const struct
    {
        u32 m_ListCounter, m_SpawnCounter;
        u32 m_Low, m_High;
        bool m_Assign;
        u32 m_WantLow, m_WantHigh, m_NextList, m_NextSpawn;
    } cases[] = {
        {1, 1, 0, 0, true, 0xFFFF0001u, 0x0000FFFFu, 2, 1},
        {2, 1, 0, 0, true, 0xFFFF0002u, 0x0000FFFFu, 3, 1},
        {1, 1, 0, 0, false, 0xFFFF0001u, 0, 1, 2},
        // The wrap: the counter's last value, then 1 (never 0).
        {0xFFFFFFFFu, 5, 0, 0, true, 0xFFFFFFFFu, 0x0000FFFFu, 1, 5},
        {5, 0xFFFFFFFFu, 0, 0, false, 0xFFFFFFFFu, 0, 5, 1},
        // A given id is used as it is, a low word of 0 included.
        {3, 3, 0, 42, true, 0, 42, 3, 3},
        {3, 3, 17, 0, false, 17, 0, 3, 3},
    };
    for (const auto& c : cases)
    {
        // The counters are global and the row before has moved them, so every row sets its own
        // start.
        game::SetNetworkIdCounters(c.m_ListCounter, c.m_SpawnCounter);
        std::unique_ptr<CAsset> asset = Make(CAsset::CLASS_ID, c.m_Low, c.m_High, c.m_Assign);
        ASSERT_NE(nullptr, asset);
        EXPECT_EQ(c.m_WantLow, asset->GetNetworkIdLow()) << c.m_ListCounter << "/" << c.m_SpawnCounter;
        EXPECT_EQ(c.m_WantHigh, asset->GetNetworkIdHigh());
        EXPECT_EQ(c.m_NextList, game::GetListIdCounter());
        EXPECT_EQ(c.m_NextSpawn, game::GetSpawnIdCounter());
    }
}

TEST(ClassRegistry, TheManagerRestartsTheCountersForCreateAndSpawn)
{
    // Values far from 1 prove that the restart comes from the manager: without it the first asset
    // would get 0xFFFF0028.
    game::SetNetworkIdCounters(40, 50);
    game::CAssetManager manager;
    CAsset* a = manager.CreateAsset("CAsset", CKVector3(), CKQuaternion(), false);
    CAsset* b = manager.CreateAsset("CAsset", CKVector3(), CKQuaternion(), false);
    // The spawn counter runs on its own, so the spawned asset gets the same low word as the first
    // created one. The high word, 0 against 0xFFFF, is what keeps the two ids apart.
    CAsset* s = manager.SpawnAsset("CAsset", CKVector3(), CKQuaternion());
    ASSERT_TRUE(a && b && s);
    EXPECT_EQ(0xFFFF0001u, a->GetNetworkIdLow());
    EXPECT_EQ(0x0000FFFFu, a->GetNetworkIdHigh());
    EXPECT_EQ(0xFFFF0002u, b->GetNetworkIdLow());
    EXPECT_EQ(0xFFFF0001u, s->GetNetworkIdLow());
    EXPECT_EQ(0u, s->GetNetworkIdHigh());
    EXPECT_EQ(nullptr, manager.CreateAsset("CNoSuchClass", CKVector3(), CKQuaternion(), true));
    EXPECT_EQ(nullptr, manager.SpawnAsset("CNoSuchClass", CKVector3(), CKQuaternion()));
}

TEST(ClassRegistry, ComponentKeysCarryTheirNumberInTheHighWord)
{
    // The id 5:0 is given, so the last argument has no effect and the keys below can be worked out
    // by hand.
    std::unique_ptr<CAsset> asset = Make(CAssetWithThree::CLASS_ID, 5, 0, false);
    ASSERT_NE(nullptr, asset);
    ASSERT_EQ(3u, asset->GetComponentCount());
    // One call enters the asset under its plain id and its components under the keys derived from
    // it.
    game::RegisterNetworkKeys(asset.get(), 5, 0);
    EXPECT_EQ(asset.get(), game::FindNetworkObject(5));
    for (u32 i = 0; i < 3; ++i)
    {
        // The component number sits in the top 16 bits and counts from 1, which leaves 0 for the
        // asset itself. Component 0 of asset 5 has the key 0x0001000000000005.
        const u64 key = (u64((i + 1) << 16) << 32) | 5;
        EXPECT_EQ(asset->GetComponent(i), game::FindNetworkObject(key)) << i;
    }
    // A component's description block is its owner's class XOR its own.
    EXPECT_EQ(CAssetWithThree::CLASS_ID ^ game::CComponent::CLASS_ID, asset->GetComponent(0)->GetDescriptionBlockId());
}

TEST(ClassRegistry, ComponentsAnswerTheirOwnClassAndTheirBases)
{
    // The owner is declared first and therefore destroyed last, so it outlives the two components
    // that point to it.
    CAsset owner;
    game::CComponent plain(&owner);
    game::CComponentBehavior behaviour(&owner);
    EXPECT_TRUE(plain.IsA(game::CComponent::CLASS_ID));
    EXPECT_FALSE(plain.IsA(game::CComponentBehavior::CLASS_ID));
    EXPECT_TRUE(behaviour.IsA(game::CComponentBehavior::CLASS_ID));
    EXPECT_TRUE(behaviour.IsA(game::CComponent::CLASS_ID));
    EXPECT_FALSE(behaviour.IsA(CAsset::CLASS_ID));
    EXPECT_STREQ("CComponentBehavior", behaviour.GetClassName());
    EXPECT_EQ(0u, behaviour.GetNetworkClassId());
    EXPECT_FALSE(plain.IsBehaviour());
    EXPECT_TRUE(behaviour.IsBehaviour());
    EXPECT_TRUE(behaviour.m_Enabled && behaviour.m_EnabledLastFrame && !behaviour.m_EnableNotified);
    EXPECT_EQ(&owner, behaviour.GetOwner());
}

TEST(NetworkObjects, RekeyingDropsTheOldKeyAndDestructionTheLastOne)
{
    // Objects from elsewhere in the process may already be in the map, so the test compares
    // against this count and not against 0.
    const u32 before = game::GetNetworkObjectCount();
    {
        // The inner block ends the object's life before the last two checks, which is how its
        // destructor is tested.
        game::CGameObject object;
        EXPECT_FALSE(object.IsNetworkRegistered());
        ASSERT_TRUE(object.SetNetworkKey(0x100000001ull));
        // The second key replaces the first instead of adding to it, so the map grows by one entry
        // in total.
        ASSERT_TRUE(object.SetNetworkKey(0x200000002ull));
        EXPECT_EQ(nullptr, game::FindNetworkObject(0x100000001ull));
        EXPECT_EQ(&object, game::FindNetworkObject(0x200000002ull));
        EXPECT_EQ(before + 1, game::GetNetworkObjectCount());
    }
    EXPECT_EQ(nullptr, game::FindNetworkObject(0x200000002ull));
    EXPECT_EQ(before, game::GetNetworkObjectCount());
}

TEST(NetworkObjects, TheMapGrowsToItsMaximumAndRefusesTheRest)
{
    const u32 before = game::GetNetworkObjectCount();
    // The map is shared, so the keys already present reduce what can still be added. One object
    // more than that is made to be refused.
    const u32 room = game::CNetworkObject::MAX_NETWORK_KEYS - before;
    std::unique_ptr<game::CGameObject[]> objects(new game::CGameObject[room + 1]);
    for (u32 i = 0; i < room; ++i)
        ASSERT_TRUE(objects[i].SetNetworkKey(0x7700000000ull + i)) << i;
    EXPECT_FALSE(objects[room].SetNetworkKey(0x7800000000ull));
    EXPECT_FALSE(objects[room].IsNetworkRegistered());
    // A lookup from the middle of the range must still work when the map is full.
    EXPECT_EQ(&objects[room / 2], game::FindNetworkObject(0x7700000000ull + room / 2));
}

TEST(ClassRegistry, ARegistryRefusesTheClassBeyondItsSizeAndTheGameStaysBelowIt)
{
    // The process's registry holds every class linked in; reaching the size
    // would refuse the game's own classes.
    EXPECT_LT(game::CClassRegistry::Get().GetCount(), game::CClassRegistry::SIZE);
    // A registry of its own is filled here, so the process's registry keeps its free places.
    std::unique_ptr<game::CClassRegistry> registry(new game::CClassRegistry());
    for (u32 i = 0; i < game::CClassRegistry::SIZE; ++i)
        ASSERT_TRUE(registry->Insert(KCRC32String(("CTest" + std::to_string(i)).c_str()), &CAsset::Create));
    EXPECT_TRUE(registry->IsFull());
    EXPECT_FALSE(registry->Insert(KCRC32String("COneTooMany"), &CAsset::Create));
    EXPECT_EQ(nullptr, registry->Find(KCRC32String("COneTooMany")));
    // This name exists if SIZE is at least 300, so the check also fixes a lower bound for the
    // size.
    EXPECT_EQ(&CAsset::Create, registry->Find(KCRC32String("CTest299")));
    // A later registration of an id shadows the earlier one.
    game::CClassRegistry shadow;
    shadow.Insert(7, &CAsset::Create);
    shadow.Insert(7, &CNotAnAsset::Create);
    EXPECT_EQ(&CNotAnAsset::Create, shadow.Find(7));
    // An id that was never inserted must find nothing, even though 7 has two entries.
    EXPECT_EQ(nullptr, shadow.Find(307));
}

} // namespace
