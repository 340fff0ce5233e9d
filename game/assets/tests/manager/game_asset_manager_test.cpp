// The asset manager: the steps of a frame in order, the snapshots of its
// lists, update-list changes during a pass, priority order, culling with a
// camera of the test, the destroy queue, teardown and deletion notices.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/ops/game_ops.h"

#include "tests/support/game_asset_fixtures.h"
#include "tests/support/game_recording_assets.h"

#include "kavu/scene/kavu_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

using game::CAsset;
using game::CAssetManager;
using test_assets::Log;
using test_assets::LogOf;
using Strings = std::vector<std::string>;

// Raised by the destructor of CAssetHooked alone; the other test classes do not count. It outlives
// a test, so SetUp, or a test without the fixture, has to set it back to 0.
int g_Deleted = 0;

Strings Join(std::initializer_list<Strings> parts)
{
    Strings out;
    for (const Strings& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A recorder that runs a hook in its Update and its OnDestroy, draws on the
// HUD and may be culled.
class CAssetHooked final : public test_assets::CAssetRecorder
{
    JX_ASSET_CLASS(CAssetHooked, test_assets::CAssetRecorder)

public:
    ~CAssetHooked() override { ++g_Deleted; }
    void Update(u32 dtMs) override
    {
        // The base logs the update before the hook runs, so the entry for this asset precedes
        // anything the hook causes.
        CAssetRecorder::Update(dtMs);
        if (m_OnUpdate)
            m_OnUpdate();
    }
    // Empty unless a test sets it. Update checks it first, because calling an empty std::function
    // throws.
    std::function<void()> m_OnUpdate;
};
JX_REGISTER_ASSET_CLASS(CAssetHooked);

class CAssetWithActor final : public test_assets::CAssetRecorder
{
    JX_ASSET_CLASS(CAssetWithActor, test_assets::CAssetRecorder)

public:
    CAssetWithActor() { SetActor(AddComponent<game::CComponentActor>()); }
};
JX_REGISTER_ASSET_CLASS(CAssetWithActor);

class CAssetCullable final : public test_assets::CAssetRecorder
{
    JX_ASSET_CLASS(CAssetCullable, test_assets::CAssetRecorder)

public:
    CAssetCullable()
    {
        m_NeverCulled = false;
        // Bits 1 and 2 together, so the asset joins both cull lists, the ones fetched with
        // GetCullList(1) and GetCullList(2).
        m_CullingCategories = 3;
        // Nearly a point, so the position alone decides whether the asset is inside a frustum.
        m_BoxHalfExtents = CKVector3(0.01f, 0.01f, 0.01f);
    }
};
JX_REGISTER_ASSET_CLASS(CAssetCullable);

// Keeps the addresses and, separately, the class names. The names have to be taken during the
// notice; afterwards the stored pointers serve for comparison and must not be dereferenced.
class CDeletionRecorder final : public game::IAssetDeletionListener
{
public:
    void OnAssetDeleted(CAsset* asset) override
    {
        m_Deleted.push_back(asset);
        // The asset is still whole when the notice comes.
        m_Names.push_back(asset->GetStoredClassName());
    }
    std::vector<CAsset*> m_Deleted;
    Strings m_Names;
};

class AssetManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log().clear();
        g_Deleted = 0;
    }

    // Creates through the manager by class name, so T has to be registered under T::CLASS_NAME for
    // the cast to be right. The name is given after creation; an unknown class gives null, which
    // is passed on to the caller.
    template <class T> T* Create(const std::string& name, const CKVector3& at = CKVector3())
    {
        T* asset = static_cast<T*>(m_Manager.CreateAsset(T::CLASS_NAME, at, CKQuaternion(), true));
        if (asset != nullptr)
            asset->SetName(name);
        return asset;
    }
    // A full frame is Update followed by PostUpdate with the same time step. Tests that look at
    // one half call the manager directly.
    void Frame(u32 dtMs = 16)
    {
        m_Manager.Update(dtMs);
        m_Manager.PostUpdate(dtMs);
    }

    // Declared ahead of the manager, so the data is set up before the manager is built and is
    // still there while the manager is destroyed.
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
};

TEST_F(AssetManager, AFrameRunsItsStepsInOrder)
{
    auto* a = Create<CAssetHooked>("first");
    auto* doomed = Create<CAssetHooked>("doomed");
    auto* actor = Create<CAssetWithActor>("actor");
    ASSERT_TRUE(a && doomed && actor);
    m_Manager.RequestDestroy(doomed);
    // Requested twice on purpose: the asset must still be deleted once, which the g_Deleted check
    // below confirms.
    m_Manager.RequestDestroy(doomed);
    Log().clear();
    m_Manager.Update(16);
    EXPECT_EQ((Strings{"first/behaviour.OnEnable", "first/component.Update", "first.PreUpdate", "first.Update",
                       "first/behaviour.Tick", "first/behaviour.Update"}),
              LogOf("first"));
    const Strings all = Log();
    // Position of an entry in the log. A missing entry gives the log's size, past every real
    // index, so it fails a check in which it should come first.
    const auto at = [&](const std::string& e) { return std::find(all.begin(), all.end(), e) - all.begin(); };
    // Enable pass, components and PreUpdate, updates, the step, disable
    // pass, the queue, then the late pass.
    EXPECT_LT(at("actor/behaviour.OnEnable"), at("first/component.Update"));
    EXPECT_LT(at("actor/component.Update"), at("first.Update"));
    // The destroy queue is handled after the updates and before the late pass, so "doomed" goes
    // between the two.
    EXPECT_LT(at("actor.Update"), at("doomed/component.OnDestroy"));
    EXPECT_LT(at("doomed/component.OnDestroy"), at("actor.LateUpdate"));
    EXPECT_EQ(1, g_Deleted);
    // "first" and "actor" remain; the doomed asset left the list within the same Update.
    EXPECT_EQ(2u, m_Manager.GetAssets().GetCount());
    EXPECT_FALSE(m_Manager.IsFirstUpdate());
    // PostUpdate: components, the asset, then its enabled behaviours.
    Log().clear();
    m_Manager.PostUpdate(16);
    EXPECT_EQ((Strings{"actor/component.PostUpdate", "actor.PostUpdate", "actor/behaviour.PostUpdate"}),
              LogOf("actor"));
}

TEST_F(AssetManager, CreatedAssetsWaitForTheNextFrameAndSpawnedOnesJoinThen)
{
    auto* maker = Create<CAssetHooked>("maker");
    CAssetHooked* made = nullptr;
    CAsset* spawned = nullptr;
    maker->m_OnUpdate = [&]()
    {
        // The hook runs again in the second frame; without this guard it would create another pair
        // and spoil the counts.
        if (made != nullptr)
            return;
        made = Create<CAssetHooked>("made");
        // Unlike the created asset, which goes on the update list, a spawned one waits among the
        // pending spawns until the next frame.
        spawned = m_Manager.SpawnAsset("CAssetHooked", CKVector3(), CKQuaternion());
        static_cast<CAssetHooked*>(spawned)->SetName("spawned");
    };
    Frame();
    ASSERT_TRUE(made && spawned);
    // "maker" and "made": the created asset is already listed, though it gets no update in the
    // frame that made it.
    EXPECT_EQ(2u, m_Manager.GetUpdateList().GetCount());
    EXPECT_EQ(1u, m_Manager.GetPendingSpawns().GetCount());
    EXPECT_TRUE(LogOf("made.Update").empty());
    EXPECT_TRUE(LogOf("spawned.Update").empty());
    // A spawned asset was initialised at once.
    EXPECT_TRUE(spawned->IsInitialised());
    Frame();
    EXPECT_EQ(1u, LogOf("made.Update").size());
    EXPECT_EQ(1u, LogOf("spawned.Update").size());
    EXPECT_EQ(0u, m_Manager.GetPendingSpawns().GetCount());
    EXPECT_EQ(3u, m_Manager.GetAssets().GetCount());
}

TEST_F(AssetManager, UpdateListChangesDuringAPassApplyRemovalsFirst)
{
    auto* on = Create<CAssetHooked>("on");
    auto* off = Create<CAssetHooked>("off");
    // Outside a pass the removal takes effect at once, leaving just "on".
    m_Manager.UnregisterFromUpdate(off);
    ASSERT_EQ(1u, m_Manager.GetUpdateList().GetCount());
    on->m_OnUpdate = [&]()
    {
        // These four calls are held back until the pass ends, then all removals are applied before
        // any addition. "on" is removed and added again; for "off" the removal finds nothing and
        // the addition follows, so it ends up listed although its last call was a removal.
        m_Manager.UnregisterFromUpdate(on);
        m_Manager.RegisterForUpdate(on);
        m_Manager.RegisterForUpdate(off);
        m_Manager.UnregisterFromUpdate(off);
        // Nothing changes while the pass runs.
        EXPECT_EQ(1u, m_Manager.GetUpdateList().GetCount());
    };
    m_Manager.Update(16);
    const auto& list = m_Manager.GetUpdateList();
    EXPECT_EQ(2u, list.GetCount());
    EXPECT_TRUE(list.Contains(on));
    EXPECT_TRUE(list.Contains(off));
    EXPECT_TRUE(LogOf("off.Update").empty());
    // Outside a pass a removal of an asset not on the list does nothing.
    m_Manager.UnregisterFromUpdate(off);
    m_Manager.UnregisterFromUpdate(off);
    EXPECT_EQ(1u, list.GetCount());
}

TEST_F(AssetManager, ListedAssetsAreSortedByPriorityHighestFirst)
{
    // The description gives the class a default priority of 5, which the listed element below,
    // having no settings of its own, has to pick up.
    m_Data.AddDescriptions("<root><asset type=\"CAssetCullable\"><settings>"
                           "<setting name=\"priority\" type=\"int\" value=\"5\"/></settings></asset></root>");
    std::string text = "<level>";
    const int priorities[] = {1, -1, 7, 3, 7, 0};
    for (int p : priorities)
        text += "<asset type=\"CAssetHooked\"><settings><setting name=\"priority\" type=\"int\" value=\"" +
                std::to_string(p) + "\"/></settings></asset>";
    text += "<asset type=\"CAssetCullable\"/><asset type=\"CNoSuchClass\"/></level>";
    test_assets::SDocument list = test_assets::Compile(text);
    m_Manager.LoadAssets(list.Root());
    m_Manager.BuildCategoryLists();
    // Six hooked assets and the cullable one; the element with the unknown class adds nothing and
    // does not stop the load.
    ASSERT_EQ(7u, m_Manager.GetAssets().GetCount());
    for (const CKArray<CAsset*>* l :
         {&m_Manager.GetAssets(), &m_Manager.GetUpdateList(), &m_Manager.GetBehaviourAssets()})
    {
        std::vector<u32> order;
        for (CAsset* a : *l)
            order.push_back(a->m_Priority);
        // Unsigned: -1 is the highest.
        EXPECT_EQ((std::vector<u32>{0xFFFFFFFFu, 7, 7, 5, 3, 1, 0}), order);
    }
}

// Adds a camera in its default pose, looking along +z, as the asset at (0, 0, 5) staying in view
// shows. Aspect 1 gives the frustum the same opening sideways and upwards.
class AssetCulling : public AssetManager
{
protected:
    void SetUp() override
    {
        AssetManager::SetUp();
        m_Camera.GetFrustum().SetAspect(1.0f);
        m_Camera.GetFrustum().UpdateProjection();
        m_Camera.GetFrustum().UpdatePlanes();
        m_Manager.SetCullingCamera(&m_Camera);
    }
    Kavu::CCamera m_Camera;
};

TEST_F(AssetCulling, EachCategoryTestsItsOwnFrustum)
{
    // 39 degrees off the view axis: outside the 70-degree frustum, inside the
    // 90-degree one; 76 degrees: outside both.
    auto* side = Create<CAssetCullable>("side", CKVector3(4, 0, 5));
    auto* out = Create<CAssetCullable>("out", CKVector3(20, 0, 5));
    auto* ahead = Create<CAssetCullable>("ahead", CKVector3(0, 0, 5));
    ASSERT_TRUE(side && out && ahead);
    ASSERT_EQ(3u, m_Manager.GetCullList(1)->GetCount());
    ASSERT_EQ(3u, m_Manager.GetCullList(2)->GetCount());
    m_Manager.Update(16);
    // Just the first list drops it, so category 1 has the narrower frustum and category 2 the
    // wider one.
    EXPECT_EQ((Strings{"side.Disable1"}), LogOf("side.Disable"));
    EXPECT_EQ((Strings{"out.Disable1", "out.Disable2"}), LogOf("out.Disable"));
    EXPECT_TRUE(LogOf("ahead.Disable").empty());
    EXPECT_TRUE(out->m_Culled);
    // Back in view: enabled with the list's bit.
    out->SetPosition(CKVector3(0, 0, 5));
    Log().clear();
    m_Manager.Update(16);
    EXPECT_EQ((Strings{"out.Enable1", "out.Enable2"}), LogOf("out.Enable"));
    // Destroyed, it leaves both lists.
    m_Manager.RequestDestroy(out);
    // The request alone changes no list; the asset leaves the cull lists when this Update works
    // through the queue.
    m_Manager.Update(16);
    EXPECT_EQ(2u, m_Manager.GetCullList(1)->GetCount());
    EXPECT_EQ(2u, m_Manager.GetCullList(2)->GetCount());
}

TEST_F(AssetCulling, WindowsSweepInSlicesAndStandStillWithoutACameraOrTime)
{
    // Behind the camera, so each asset that gets tested is disabled and the log counts the tests.
    // With 25 assets a window of 20 cannot cover the list in one frame.
    for (int i = 0; i < 25; ++i)
        Create<CAssetCullable>("c" + std::to_string(i), CKVector3(100, 0, -5));
    m_Manager.Update(16);
    // The first window (0, 20), then slices of trunc(16 / 16.67 * 20) = 19.
    EXPECT_EQ(20, std::count_if(Log().begin(), Log().end(),
                                [](const std::string& e) { return e.find(".Disable1") != std::string::npos; }));
    // Windows are indexed from 0, while the lists are fetched by category bit. The end of 39 lies
    // past the 25 entries, so a window's end is no valid index by itself.
    EXPECT_EQ(20u, m_Manager.GetCullWindow(0).m_Start);
    EXPECT_EQ(39u, m_Manager.GetCullWindow(0).m_End);
    // Tests the rest from index 20. The window reached the end of the list, so the next one starts
    // over at 0 with a slice of 19.
    m_Manager.Update(16);
    EXPECT_EQ(0u, m_Manager.GetCullWindow(0).m_Start);
    EXPECT_EQ(19u, m_Manager.GetCullWindow(0).m_End);
    // No time: a slice of nothing.
    m_Manager.Update(16);
    // The third update moved the window on to start at 19. The first frame without time uses that
    // up and wraps to 0 with length 0; the second one stays there.
    m_Manager.Update(0);
    m_Manager.Update(0);
    EXPECT_EQ(0u, m_Manager.GetCullWindow(1).m_Start);
    EXPECT_EQ(0u, m_Manager.GetCullWindow(1).m_End);
    // No camera: nothing is tested and the windows stay.
    m_Manager.SetCullingCamera(nullptr);
    m_Manager.Update(16);
    // With a camera, 16 ms would have moved the end to 19.
    EXPECT_EQ(0u, m_Manager.GetCullWindow(1).m_End);
}

TEST_F(AssetCulling, CullAllTestsWholeListsAndUncullAllBringsEveryoneBack)
{
    for (int i = 0; i < 25; ++i)
        Create<CAssetCullable>("c" + std::to_string(i), CKVector3(100, 0, -5));
    // Works on whole lists at once, so all 25 are disabled in both lists while the sliding windows
    // keep their initial range of 0 to 20.
    m_Manager.CullAll();
    // Counts over the entire log, whichever asset wrote the entry. The log is not cleared here, so
    // the enable and disable counts are told apart by their text.
    const auto count = [](const char* what)
    {
        return std::count_if(Log().begin(), Log().end(),
                             [&](const std::string& e) { return e.find(what) != std::string::npos; });
    };
    EXPECT_EQ(25, count(".Disable1"));
    EXPECT_EQ(25, count(".Disable2"));
    EXPECT_EQ(0u, m_Manager.GetCullWindow(0).m_Start);
    EXPECT_EQ(20u, m_Manager.GetCullWindow(0).m_End);
    EXPECT_TRUE(m_Manager.m_CullingEnabled);
    m_Manager.UncullAll();
    EXPECT_EQ(25, count(".Enable1"));
    EXPECT_EQ(25, count(".Enable2"));
    for (CAsset* a : m_Manager.GetAssets())
        EXPECT_FALSE(a->m_Culled);
}

TEST_F(AssetManager, AListedAssetTakesItsIdsFromItsElement)
{
    test_assets::SDocument list = test_assets::Compile("<level><asset type=\"CAssetHooked\" ID=\"12:3\"/>"
                                                       "<asset type=\"CAssetHooked\" ID=\"\"/></level>");
    m_Manager.LoadAssets(list.Root());
    ASSERT_EQ(2u, m_Manager.GetAssets().GetCount());
    // Both assets have the same priority, so they stay in the order of the document and index 0 is
    // the one with "12:3".
    CAsset* named = m_Manager.GetAssets()[0];
    CAsset* unnamed = m_Manager.GetAssets()[1];
    // The asset id is the number after the colon; the low network id comes from parsing the whole
    // string.
    EXPECT_EQ(3u, named->GetAssetId());
    EXPECT_EQ(game::ParseAssetId("12:3"), named->GetNetworkIdLow());
    EXPECT_EQ(0u, named->GetNetworkIdHigh());
    EXPECT_EQ(named, game::FindNetworkObject(named->GetNetworkIdLow()));
    EXPECT_EQ(0u, unnamed->GetAssetId());
    // An empty ID leaves the asset id at 0, yet the asset still gets a network id, with the high
    // word set, unlike the listed one.
    EXPECT_EQ(0xFFFF0001u, unnamed->GetNetworkIdLow());
    EXPECT_EQ(0x0000FFFFu, unnamed->GetNetworkIdHigh());
}

TEST_F(AssetManager, AQueueThatGrowsWhileProcessedIsEmptiedAndEveryoneIsTold)
{
    CDeletionRecorder notices;
    m_Manager.Subscribe(&notices);
    auto* pulse = Create<CAssetHooked>("pulse");
    auto* indicator = Create<CAssetHooked>("indicator");
    auto* rider = Create<CAssetHooked>("rider");
    auto* child = Create<CAssetHooked>("child");
    // Two kinds of link to the doomed asset: the rider is attached to it, the child is owned by
    // it. Neither may go with it, and both links must be null afterwards.
    rider->AttachTo(pulse, nullptr);
    pulse->AddChild(child);
    // The pulse's component queues the indicator when it goes.
    struct CQueuer final : game::CComponent
    {
        using CComponent::CComponent;
        // Runs while the manager is working through its destroy queue, so the queue grows under
        // the loop.
        void OnDestroy() override { CAssetManager::GetInstance()->RequestDestroy(m_Other); }
        CAsset* m_Other = nullptr;
    };
    pulse->AddComponent<CQueuer>()->m_Other = indicator;
    m_Manager.RequestDestroy(pulse);
    m_Manager.Update(16);
    EXPECT_EQ(2, g_Deleted);
    // The indicator, queued midway, is deleted in the same Update and after the pulse. The
    // pointers are stale by now and are compared by address only.
    EXPECT_EQ((std::vector<CAsset*>{pulse, indicator}), notices.m_Deleted);
    EXPECT_EQ((Strings{"CAssetHooked", "CAssetHooked"}), notices.m_Names);
    EXPECT_EQ(nullptr, rider->GetAttachedTo());
    EXPECT_EQ(nullptr, child->GetOwnerAsset());
    EXPECT_EQ(2u, m_Manager.GetAssets().GetCount());
    // The listener is a local and dies before the fixture's manager, which tells its subscribers
    // about deletions in its own teardown too.
    m_Manager.Unsubscribe(&notices);
}

TEST_F(AssetManager, AnAssetQueuedAgainAfterItsDeletionIsNotDeletedTwice)
{
    g_Deleted = 0;
    auto* indicator = Create<CAssetHooked>("indicator");
    auto* owner = Create<CAssetHooked>("owner");
    // The owner queues the indicator when it goes, a frame after the
    // indicator went.
    struct CQueuer final : game::CComponent
    {
        using CComponent::CComponent;
        void OnDestroy() override { CAssetManager::GetInstance()->RequestDestroy(m_Other); }
        CAsset* m_Other = nullptr;
    };
    // m_Other keeps the indicator's address past its deletion, so the later request names an asset
    // that the manager no longer has.
    owner->AddComponent<CQueuer>()->m_Other = indicator;
    m_Manager.RequestDestroy(indicator);
    Frame();
    m_Manager.RequestDestroy(owner);
    Frame();
    // One deletion each; a repeated one would make it three.
    EXPECT_EQ(2, g_Deleted);
    EXPECT_EQ(0u, m_Manager.GetAssets().GetCount());
}

TEST(AssetManagerTeardown, DeletesListedAndPendingAssetsAndTellsSubscribers)
{
    g_Deleted = 0;
    // Declared outside the block, because the manager's destructor still sends notices to it.
    CDeletionRecorder notices;
    {
        CAssetManager manager;
        manager.Subscribe(&notices);
        manager.CreateAsset("CAssetHooked", CKVector3(), CKQuaternion(), true);
        manager.SpawnAsset("CAssetHooked", CKVector3(), CKQuaternion());
        manager.SpawnAsset("CAssetHooked", CKVector3(), CKQuaternion());
        EXPECT_EQ(CAssetManager::GetInstance(), &manager);
    }
    // One listed asset and two spawned ones that never saw a frame: teardown has to cover the
    // pending list as well.
    EXPECT_EQ(3, g_Deleted);
    EXPECT_EQ(3u, notices.m_Deleted.size());
    EXPECT_EQ(nullptr, CAssetManager::GetInstance());
}

TEST_F(AssetManager, PauseResumeAndTheDrawingPassesReachTheirAssets)
{
    auto* a = Create<CAssetHooked>("a");
    a->m_DrawsHud = true;
    m_Manager.ResumeAll();
    // Nothing was paused, so a resume is not passed on. The second ResumeAll below is ignored for
    // the same reason.
    EXPECT_TRUE(LogOf("a.Resume").empty());
    m_Manager.PauseAll();
    m_Manager.ResumeAll();
    m_Manager.ResumeAll();
    EXPECT_EQ((Strings{"a.Pause", "a.Resume"}), Join({LogOf("a.P"), LogOf("a.R")}));
    EXPECT_FALSE(m_Manager.IsPaused());
    m_Manager.InitAllAssets();
    m_Manager.StartAllAssets();
    // No frame runs in this test, so the short filters catch nothing but these calls. Joining by
    // filter checks the order inside each group, not between the groups.
    EXPECT_EQ((Strings{"a.OnLevelLoaded", "a/behaviour.OnLevelLoaded", "a.Start", "a/behaviour.Start"}),
              Join({LogOf("a.O"), LogOf("a/behaviour.O"), LogOf("a.S"), LogOf("a/behaviour.S")}));
    EXPECT_EQ(a, m_Manager.FindByNetworkId(a->GetNetworkIdLow(), a->GetNetworkIdHigh()));
    EXPECT_EQ(nullptr, m_Manager.FindByNetworkId(1, 2));
}

} // namespace
