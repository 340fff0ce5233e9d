// The asset: its life (children and attachments on destroy, EnableAll and
// DisableAll, PostLoad and FinishInit once), loading from a description and
// a level-list element (component matching, behaviour switches, placement,
// the path), a behaviour's timeline over frames, and the contact fan-out.
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_asset_factory.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "tests/support/game_asset_fixtures.h"
#include "tests/support/game_recording_assets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CAsset;
using test_assets::CAssetRecorder;
using test_assets::Log;
using test_assets::LogOf;
using Strings = std::vector<std::string>;

// Holds two components of one class and two behaviours, so the tests can tell which of several
// equals an element or an event reaches.
class CTwoParts final : public CAsset
{
    JX_ASSET_CLASS(CTwoParts, CAsset)

public:
    CTwoParts()
    {
        // The order of these calls is the order in which elements are matched and events are sent.
        // The names mark the log entries.
        m_First = AddComponent<test_assets::CRecordingComponent>();
        m_Second = AddComponent<test_assets::CRecordingComponent>();
        m_First->m_Name = "first";
        m_Second->m_Name = "second";
        m_BehaviourA = AddComponent<test_assets::CRecordingBehaviour>();
        m_BehaviourB = AddComponent<test_assets::CRecordingBehaviour>();
        m_BehaviourA->m_Name = "a";
        m_BehaviourB->m_Name = "b";
    }
    test_assets::CRecordingComponent* m_First;
    test_assets::CRecordingComponent* m_Second;
    test_assets::CRecordingBehaviour* m_BehaviourA;
    test_assets::CRecordingBehaviour* m_BehaviourB;
};
// Make creates the class through its id, which needs this registration.
JX_REGISTER_ASSET_CLASS(CTwoParts);

class Assets : public ::testing::Test
{
protected:
    // The log is shared by the recording classes and outlives a test, so each test starts by
    // emptying it.
    void SetUp() override { Log().clear(); }

    template <class T> std::unique_ptr<T> Make()
    {
        // Creates the object by its class id and hands it to the test, which owns it. No
        // components are loaded yet; tests that need them call LoadComponents or LoadInstance
        // themselves.
        return std::unique_ptr<T>(static_cast<T*>(game::CreateObject(T::CLASS_ID, 0, 0, true)));
    }

    test_assets::CAssetDataScope m_Data;
};

TEST_F(Assets, DestroyingAnOwnerOrAParentLeavesTheOthersUnlinked)
{
    auto owner = Make<CAsset>();
    auto child = Make<CAsset>();
    auto other = Make<CAsset>();
    ASSERT_TRUE(owner->AddChild(child.get()));
    ASSERT_TRUE(owner->AddChild(other.get()));
    // A child that is already there is refused, not listed twice.
    EXPECT_FALSE(owner->AddChild(child.get()));
    // A dying child takes itself off its owner's list, and the remaining one moves up to index 0.
    child.reset();
    EXPECT_EQ(1u, owner->GetChildCount());
    EXPECT_EQ(other.get(), owner->GetChild(0));
    // The owner does not destroy its children. The other asset still belongs to the test and just
    // loses its link.
    owner.reset();
    EXPECT_EQ(nullptr, other->GetOwnerAsset());

    auto parent = Make<CAsset>();
    auto rider = Make<CAsset>();
    // A node name the parent lacks is no error: the rider hangs on the parent's own node instead.
    rider->AttachTo(parent.get(), "no such node");
    EXPECT_EQ(parent.get(), rider->GetAttachedTo());
    EXPECT_EQ(&parent->GetNode(), rider->GetNode().GetParent());
    ASSERT_EQ(1u, parent->GetAttachmentCount());
    parent.reset();
    EXPECT_EQ(nullptr, rider->GetAttachedTo());
    // The scene node must let go too, or it would point at a node that was destroyed with the
    // parent.
    EXPECT_EQ(nullptr, rider->GetNode().GetParent());
}

TEST_F(Assets, DetachingTakesTheEntryOutOfTheParentsAttachments)
{
    auto parent = Make<CAsset>();
    auto a = Make<CAsset>();
    auto b = Make<CAsset>();
    a->AttachTo(parent.get(), nullptr);
    b->AttachTo(parent.get(), nullptr);
    a->Detach();
    ASSERT_EQ(1u, parent->GetAttachmentCount());
    EXPECT_EQ(b.get(), parent->GetAttachment(0));
    EXPECT_EQ(nullptr, a->GetAttachedTo());
    // Attaching again first detaches.
    b->AttachTo(a.get(), nullptr);
    EXPECT_EQ(0u, parent->GetAttachmentCount());
    EXPECT_EQ(1u, a->GetAttachmentCount());
}

TEST_F(Assets, EnableAllTwiceJoinsTheUpdateListOnceAndDisableAllLeavesIt)
{
    game::CAssetManager manager;
    CAsset* asset = manager.CreateAsset("CAsset", CKVector3(), CKQuaternion(), true);
    ASSERT_NE(nullptr, asset);
    ASSERT_EQ(1u, manager.GetUpdateList().GetCount());
    asset->DisableAll();
    EXPECT_TRUE(asset->m_Disabled);
    EXPECT_FALSE(asset->m_OnUpdateList);
    EXPECT_EQ(0u, manager.GetUpdateList().GetCount());
    // A second call finds the asset already off the list and must change nothing.
    asset->DisableAll();
    EXPECT_EQ(0u, manager.GetUpdateList().GetCount());
    asset->EnableAll();
    // m_OnUpdateList tells whether the asset has joined. A second entry would have the asset
    // updated twice in a frame.
    asset->EnableAll();
    EXPECT_FALSE(asset->m_Disabled);
    EXPECT_EQ(1u, manager.GetUpdateList().GetCount());
}

TEST_F(Assets, CreatedAndListedAssetsRunPostLoadOnceAndInitOnlyOnce)
{
    m_Data.AddDescriptions("<root><asset type=\"CAssetRecorder\">"
                           "<component type=\"CRecordingComponent\"/></asset></root>");
    game::CAssetManager manager;
    // With false as the last argument creation stops after PostLoad, and Init waits for the
    // FinishInit call below.
    CAsset* created = manager.CreateAsset("CAssetRecorder", CKVector3(), CKQuaternion(), false);
    ASSERT_NE(nullptr, created);
    // The behaviour has no element in the description and is loaded with null. Attach follows once
    // both parts are loaded, and the asset's PostLoad runs before its component's.
    EXPECT_EQ((Strings{"asset/component.Load", "asset/behaviour.LoadNull", "asset/component.Attach", "asset.PostLoad",
                       "asset/component.PostLoad"}),
              Log());
    Log().clear();
    created->FinishInit();
    // The second call adds nothing to the log, so callers need not track whether Init has already
    // run.
    created->FinishInit();
    EXPECT_EQ((Strings{"asset.Init", "asset/behaviour.Init"}), Log());

    Log().clear();
    test_assets::SDocument list = test_assets::Compile("<level><asset type=\"CAssetRecorder\">"
                                                       "<component type=\"CRecordingComponent\"/>"
                                                       "</asset></level>");
    manager.LoadAssets(list.Root());
    // A listed asset gets the same steps, with LoadInstance for the level's element placed between
    // Attach and PostLoad.
    EXPECT_EQ((Strings{"asset/component.Load", "asset/behaviour.LoadNull", "asset/component.Attach",
                       "asset/component.LoadInstance", "asset.PostLoad", "asset/component.PostLoad"}),
              Log());
}

TEST_F(Assets, ComponentElementsGoToTheFirstComponentOfTheirClass)
{
    m_Data.AddDescriptions("<root><asset type=\"CTwoParts\">"
                           "<component type=\"CRecordingComponent\"/><component type=\"CRecordingComponent\"/>"
                           "<component type=\"CComponentBehavior\" enabled=\"false\"/>"
                           "<component type=\"CUnknownPart\"/></asset></root>");
    auto asset = Make<CTwoParts>();
    // The description also names a class the asset has no component for; that element is passed
    // over.
    asset->LoadComponents(game::CAssetFactory::GetInstance()->FindDescription(CTwoParts::CLASS_ID), false);
    // Both elements go to the first match, so the second component has none left and is loaded
    // with null. A description cannot address two components of one class separately.
    EXPECT_EQ(2, asset->m_First->m_Loads);
    EXPECT_EQ(0, asset->m_Second->m_Loads);
    EXPECT_EQ(1, asset->m_Second->m_NullLoads);
    // Behaviours share one class id: the element reaches the first only.
    EXPECT_FALSE(asset->m_BehaviourA->m_Enabled);
    // The last frame's flag is cleared along with the switch, so a behaviour that starts off has
    // no change to announce as OnDisable.
    EXPECT_FALSE(asset->m_BehaviourA->m_EnabledLastFrame);
    EXPECT_TRUE(asset->m_BehaviourB->m_Enabled);
    // Behaviours have an index of their own, counted from 0 although two plain components were
    // added before them.
    ASSERT_EQ(2u, asset->GetBehaviourCount());
    EXPECT_EQ(asset->m_BehaviourA, asset->GetBehaviour(0));
    EXPECT_EQ(0u, LogOf("a.PostLoad").size());
}

TEST_F(Assets, APlacedInstanceMapsItsPathAndKeepsAZeroRotationOutOfTheNode)
{
    // Two meshes with three shapes each. The shape with a single vertex has no end point and gives
    // no segment, which leaves 2 * 2 = 4.
    std::string shapes;
    for (int i = 0; i < 2; ++i)
        shapes += "<mesh2D><shape><vertex x=\"" + std::to_string(i) +
                  "\" y=\"1\"/><vertex x=\"2\" y=\"3\"/></shape>"
                  "<shape><vertex x=\"4\" y=\"5\"/><vertex x=\"6\" y=\"7\"/></shape>"
                  "<shape><vertex x=\"9\" y=\"9\"/></shape></mesh2D>";
    test_assets::SDocument element =
        test_assets::Compile("<asset type=\"CAsset\" pos_x=\"1\" pos_y=\"2\" pos_z=\"3\" scale_y=\"2\">"
                             "<circle radius=\"3\" color_r=\"16\" color_b=\"1\"/><box y=\"4\"/><path>" +
                             shapes + "</path></asset>");
    auto asset = Make<CAsset>();
    asset->LoadInstance(element.Root());
    // The element has no rotation, which reads as a quaternion of four zeros. It is kept as the
    // placed rotation but must not reach the node, where such a quaternion is no valid turn.
    const CKQuaternion& placed = asset->GetPlacedRotation();
    EXPECT_TRUE(placed.x == 0 && placed.y == 0 && placed.z == 0 && placed.w == 0);
    asset->GetNode().UpdateWorldMatrix();
    const CKMatrix4x3& world = asset->GetNode().GetWorldMatrix();
    for (f32 v : world.m)
        EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(CKVector3(1, 2, 3), asset->GetWorldPosition());
    // Scales that are not given are 1; just y was set.
    EXPECT_EQ(CKVector3(1, 2, 1), asset->m_Scale);
    EXPECT_EQ(3.0f, asset->m_Radius);
    // Red 16 is 0x10 and blue 1 is 0x01. Green is absent and stays at 0xFF, as does the alpha byte
    // in front.
    EXPECT_EQ(0xFF10FF01u, asset->m_Colour);
    // The given 4 is taken as a half extent as it stands, while the missing sides default to 0.5.
    EXPECT_EQ(CKVector3(0.5f, 4.0f, 0.5f), asset->m_BoxHalfExtents);
    ASSERT_EQ(4u, asset->GetPathSegmentCount());
    ASSERT_EQ(4u, asset->GetPathPointCount());
    // A vertex's x and y become x and z, with 0 for the depth.
    EXPECT_EQ(CKVector3(0, 0, 1), asset->GetPathSegment(0).m_Start);
    EXPECT_EQ(CKVector3(2, 0, 3), asset->GetPathSegment(0).m_End);
    // Segments run on across meshes: this is the first one of the second mesh, whose first vertex
    // has x = 1.
    EXPECT_EQ(CKVector3(1, 0, 1), asset->GetPathSegment(2).m_Start);
    EXPECT_EQ(CKVector3(6, 0, 7), asset->GetPathPoint(3));
}

TEST_F(Assets, APathKeepsItsFirst128Segments)
{
    std::string shapes;
    // The start's x is the shape's number, so the check below can tell which segments were kept.
    for (int i = 0; i < 130; ++i)
        shapes += "<shape><vertex x=\"" + std::to_string(i) + "\"/><vertex/></shape>";
    test_assets::SDocument element =
        test_assets::Compile("<asset><path><mesh2D>" + shapes + "</mesh2D></path></asset>");
    auto asset = Make<CAsset>();
    asset->LoadInstance(element.Root());
    ASSERT_EQ(CAsset::MAX_PATH_SEGMENTS, asset->GetPathSegmentCount());
    // Segment 127 still comes from shape 127, so the surplus shapes 128 and 129 were dropped and
    // did not overwrite earlier ones.
    EXPECT_EQ(127.0f, asset->GetPathSegment(127).m_Start.x);
}

TEST_F(Assets, ABehavioursTimelineFollowsItsSwitchFromFrameToFrame)
{
    game::CAssetManager manager;
    auto* asset =
        static_cast<CAssetRecorder*>(manager.CreateAsset("CAssetRecorder", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(nullptr, asset);
    test_assets::CRecordingBehaviour* b = asset->m_Behaviour;
    // Both flags are cleared so that the first frame sees a behaviour that has been off for some
    // time, not one that was just switched off.
    b->m_Enabled = b->m_EnabledLastFrame = false;
    // Runs one whole frame and returns the behaviour's entries. The log is emptied first, so
    // whatever SetEnabled wrote before the frame does not show in the result.
    const auto frame = [&]()
    {
        Log().clear();
        manager.Update(16);
        manager.PostUpdate(16);
        return LogOf("asset/behaviour.");
    };
    // Tick comes even while the behaviour is off; Update and PostUpdate do not.
    EXPECT_EQ((Strings{"asset/behaviour.Tick"}), frame());
    b->SetEnabled(true);
    // Switched on: notified at the next enable pass, updated from the frame
    // after the PostUpdate that saw it on.
    EXPECT_EQ((Strings{"asset/behaviour.OnEnable", "asset/behaviour.Tick"}), frame());
    EXPECT_EQ((Strings{"asset/behaviour.Tick", "asset/behaviour.Update", "asset/behaviour.PostUpdate"}), frame());
    // Off and on again within a frame: OnExit and OnEnter, no notification.
    Log().clear();
    b->SetEnabled(false);
    b->SetEnabled(true);
    // The switch is already on, so this call logs nothing.
    b->SetEnabled(true);
    // SetEnabled sends these two itself, within the call. OnEnable and OnDisable wait for the
    // frame and compare with the last frame's state, which has not changed here.
    EXPECT_EQ((Strings{"asset/behaviour.OnExit", "asset/behaviour.OnEnter"}), Log());
    EXPECT_EQ((Strings{"asset/behaviour.Tick", "asset/behaviour.Update", "asset/behaviour.PostUpdate"}), frame());
    // Off: no update at once, OnDisable after the step.
    b->SetEnabled(false);
    EXPECT_EQ((Strings{"asset/behaviour.Tick", "asset/behaviour.OnDisable"}), frame());
    // Each update shifts the input record once.
    asset->GetInputRecord().SetDown(3, true);
    frame();
    // The frame moved the current state of key 3 into the previous one.
    EXPECT_TRUE(asset->GetInputRecord().WasDown(3));
    EXPECT_FALSE(asset->GetInputRecord().WasPressed(3));
    asset->GetInputRecord().Reset();
    EXPECT_FALSE(asset->GetInputRecord().IsDown(3));
    // Frozen: the components go on, the asset and its behaviours stop.
    asset->m_Frozen = true;
    frame();
    // The filter covers the asset, its component and its behaviour, so the result also shows that
    // the behaviour's Tick has stopped.
    EXPECT_EQ((Strings{"asset/component.Update", "asset/component.PostUpdate"}), LogOf("asset"));
}

TEST_F(Assets, OneVetoRefusesTheContactAndEveryoneIsStillTold)
{
    auto asset = Make<CTwoParts>();
    // Null stands for an asset without a description; the parts are loaded without an element.
    asset->LoadComponents(nullptr, false);
    game::CContactInfo contact = {};
    EXPECT_TRUE(asset->NotifyCollision(contact));
    asset->m_BehaviourA->m_Accept = false;
    Log().clear();
    // The answers are combined, but the loop does not stop at the first refusal: b is told even
    // though a has already said no.
    EXPECT_FALSE(asset->NotifyCollision(contact));
    EXPECT_EQ((Strings{"a.OnCollision", "b.OnCollision"}), Log());
    // Disabled behaviours get the events too.
    asset->m_BehaviourB->m_Enabled = false;
    // The enabled switch governs the frame updates, not the events, so a behaviour that is off
    // must be ready to receive these.
    Log().clear();
    asset->NotifyTriggerEnter(contact);
    asset->NotifyAnimationEvent(1, 2, 3, 4);
    EXPECT_EQ((Strings{"a.OnTriggerEnter", "b.OnTriggerEnter", "a.OnAnimationEvent", "b.OnAnimationEvent"}), Log());

    auto recorder = Make<CAssetRecorder>();
    recorder->LoadComponents(nullptr, false);
    recorder->m_Accept = false;
    Log().clear();
    // The asset itself is asked before its behaviours, and its own refusal does not keep the
    // contact from them either.
    EXPECT_FALSE(recorder->NotifyCollision(contact));
    EXPECT_EQ((Strings{"asset.OnCollision", "asset/behaviour.OnCollision"}), Log());
}

TEST_F(Assets, AnAssetTakesAtMost64Components)
{
    auto asset = Make<CAsset>();
    for (u32 i = 0; i < CAsset::MAX_COMPONENTS; ++i)
        ASSERT_NE(nullptr, asset->AddComponent<game::CComponent>());
    // The component past the limit is refused with null and the count stays put, so code that adds
    // components without a fixed bound has to check the result.
    EXPECT_EQ(nullptr, asset->AddComponent<game::CComponent>());
    EXPECT_EQ(CAsset::MAX_COMPONENTS, asset->GetComponentCount());
}

} // namespace
