// The node and its bodies: a physic body drives the node (and is moved by
// it when the node was set), trigger bodies follow their nodes, DisableAll
// and EnableAll switch the components, and static bodies leave the
// manager's lists after the first frame.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_contact_assets.h"
#include "tests/support/game_contact_player_double.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

#include "tests/support/game_asset_fixtures.h"

#include "kavu/actor/kavu_actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using game::CAsset;

// Gives the two trigger bodies different attachments, so one asset covers both cases.
class CLockedTrigger final : public game::CComponentTrigger
{
public:
    using CComponentTrigger::CComponentTrigger;
    game::SBodyAttachment GetBodyAttachment(u32 index) const override
    {
        game::SBodyAttachment attachment;
        // Body 1 keeps its angle while it follows the node; body 0 takes the node's turn as well.
        attachment.m_NoRotation = index == 1;
        return attachment;
    }
};

class CAssetBodies final : public CAsset
{
    JX_ASSET_CLASS(CAssetBodies, CAsset)

public:
    CAssetBodies()
    {
        // Adding a component and giving it its role are separate steps. GetPhysic, GetTrigger and
        // GetActor are what the tests use to reach the three parts.
        SetPhysic(AddComponent<game::CComponentPhysic>());
        SetTrigger(AddComponent<CLockedTrigger>());
        SetActor(AddComponent<game::CComponentActor>());
    }
};
// Lets the manager create this class from its name, as Make does.
JX_REGISTER_ASSET_CLASS(CAssetBodies);

// The player keeps only its turn about the up axis.
class CPlayerBodies final : public test_player::CAssetPlayer
{
public:
    CPlayerBodies() { SetPhysic(AddComponent<game::CComponentPhysic>()); }
};

class AssetBodies : public ::testing::Test
{
protected:
    // The physics world has to exist before Body can create anything in it.
    void SetUp() override { ASSERT_TRUE(m_Physics.Init()); }

    // Makes a unit square, since SetAsBox takes half sizes. Gravity is switched off so that a body
    // moves for no other reason than the synchronisation or a test's own call. The plane's x and y
    // are the node's x and z.
    b2Body* Body(const b2Vec2& at, f32 angle, b2BodyType type = b2_dynamicBody)
    {
        b2BodyDef definition;
        definition.type = type;
        definition.position = at;
        definition.angle = angle;
        definition.gravityScale = 0.0f;
        b2Body* body = m_Physics.GetWorld()->CreateBody(&definition);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        body->CreateFixture(&box, 1.0f);
        return body;
    }
    // The node starts at the origin while the body stands at the given place, so the two disagree
    // at first. Which one wins at the first synchronisation depends on the asset's dirty flags.
    CAssetBodies* Make(const b2Vec2& at, f32 angle)
    {
        auto* asset =
            static_cast<CAssetBodies*>(m_Manager.CreateAsset("CAssetBodies", CKVector3(), CKQuaternion(), true));
        // A model, which the actor needs to be visible.
        asset->GetActor()->SetModel(Kavu::CreateEmptyActor("bodies"));
        asset->GetPhysic()->AddBody(Body(at, angle));
        // Two static trigger bodies: by its index the first turns with the node and the second
        // does not.
        asset->GetTrigger()->AddBody(Body(b2Vec2(0, 0), 0, b2_staticBody));
        asset->GetTrigger()->AddBody(Body(b2Vec2(0, 0), 0, b2_staticBody));
        return asset;
    }
    static CKQuaternion NodeRotation(CAsset& asset)
    {
        CKQuaternion q;
        asset.GetNode().GetLocalTransformer().GetRotation(q);
        return q;
    }

    // The physics manager comes first and is therefore destroyed last, so the world still exists
    // while the asset manager and the bodies' owners are torn down.
    game::CPhysicManager m_Physics;
    test_assets::CAssetDataScope m_Data;
    game::CAssetManager m_Manager;
};

TEST_F(AssetBodies, AStillBodyLeavesTheNodesRotationAndATurnedOneSetsIt)
{
    CAssetBodies* still = Make(b2Vec2(2, 3), 0.0f);
    // With these flags set the node would be written to the body. Clearing them makes the body the
    // source, which is the direction tested here.
    still->m_PhysicsPositionDirty = still->m_PhysicsRotationDirty = false;
    still->m_Depth = 7.0f;
    still->GetNode().GetLocalTransformer().SetRotation(CKQuaternion(0, 0, 0.6f, 0.8f));
    still->SyncPhysicBody();
    // The body's (2, 3) goes to the node's x and z, and the asset's depth of 7 fills y.
    EXPECT_EQ(CKVector3(2, 7, 3), still->GetNode().GetPosition());
    EXPECT_EQ(CKQuaternion(0, 0, 0.6f, 0.8f), NodeRotation(*still));
    // The node has moved, so the trigger bodies are now behind and are marked for their own
    // synchronisation.
    EXPECT_TRUE(still->m_TriggerPositionDirty);

    CAssetBodies* turned = Make(b2Vec2(0, 0), 1.0f);
    turned->m_PhysicsPositionDirty = turned->m_PhysicsRotationDirty = false;
    turned->SyncPhysicBody();
    const CKQuaternion q = NodeRotation(*turned);
    // A body angle turns the node by minus that angle about the depth axis.
    EXPECT_NEAR(-std::sin(0.5f), q.y, 1e-6f);
    // A quaternion holds half the angle: 1 radian gives cos(0.5), about 0.878, for w, and y is
    // about -0.479.
    EXPECT_NEAR(std::cos(0.5f), q.w, 1e-6f);
    EXPECT_EQ(q, turned->m_BodyRotationSeen);
    EXPECT_TRUE(turned->m_TriggerRotationDirty);
}

TEST_F(AssetBodies, APlayerKeepsOnlyItsTurnAboutTheUpAxis)
{
    CPlayerBodies player;
    player.GetPhysic()->AddBody(Body(b2Vec2(0, 0), 1.0f));
    // A turn about the up axis and one about the depth axis.
    const f32 half = 0.3f;
    // Half of 0.3 means a turn of 0.6 radians about the up axis, which here is z. The body adds 1
    // radian about the depth axis y, and the x and y parts must be gone afterwards.
    player.GetNode().GetLocalTransformer().SetRotation(CKQuaternion(0, 0, std::sin(half), std::cos(half)));
    player.SyncPhysicBody();
    const CKQuaternion q = NodeRotation(player);
    EXPECT_NEAR(0.0f, q.x, 1e-5f);
    EXPECT_NEAR(0.0f, q.y, 1e-5f);
    // Signs are dropped because a quaternion and its negative are the same rotation; both sides
    // are about 0.296.
    EXPECT_NEAR(std::fabs(std::sin(half)), std::fabs(q.z), 1e-5f);
}

TEST_F(AssetBodies, MovingTheNodeMovesTheBodyAtTheNextSynchronisation)
{
    CAssetBodies* asset = Make(b2Vec2(0, 0), 0.0f);
    // The first pass settles what creation left dirty, so that the move below is the one change to
    // carry over.
    asset->SyncPhysicBody();
    asset->SetPosition(CKVector3(3, 0, 4));
    // SetPosition touches the node alone. The body stays where it was until the next
    // synchronisation.
    EXPECT_EQ(b2Vec2(0, 0), asset->GetPhysic()->GetBody(0)->GetPosition());
    asset->SyncPhysicBody();
    EXPECT_EQ(b2Vec2(3, 4), asset->GetPhysic()->GetBody(0)->GetPosition());
    EXPECT_FALSE(asset->m_PhysicsPositionDirty);
    // The next synchronisation reads the body where it went.
    asset->SyncPhysicBody();
    EXPECT_EQ(CKVector3(3, 0, 4), asset->GetNode().GetPosition());
}

TEST_F(AssetBodies, TriggerBodiesFollowTheNodeWithOrWithoutItsTurn)
{
    CAssetBodies* asset = Make(b2Vec2(0, 0), 0.0f);
    asset->SetPosition(CKVector3(5, 1, 6));
    asset->SyncTriggerBoxes();
    // Without a turn of the node even the body that follows rotation stays at 0.
    EXPECT_NEAR(0.0f, asset->GetTrigger()->GetBody(0)->GetAngle(), 1e-6f);
    // A quarter turn about the depth axis.
    asset->SetRotation(CKQuaternion(0, std::sin(0.7853982f), 0, std::cos(0.7853982f)));
    asset->SyncTriggerBoxes();
    const b2Body* turning = asset->GetTrigger()->GetBody(0);
    const b2Body* locked = asset->GetTrigger()->GetBody(1);
    EXPECT_NEAR(5.0f, turning->GetPosition().x, 1e-5f);
    EXPECT_NEAR(6.0f, turning->GetPosition().y, 1e-5f);
    EXPECT_NEAR(6.0f, locked->GetPosition().y, 1e-5f);
    // Compared exactly, since this angle is not computed from the node but left out of the change.
    EXPECT_EQ(0.0f, locked->GetAngle());
    // The node's up axis turned onto x: a quarter turn back in the plane.
    EXPECT_NEAR(-1.5707964f, turning->GetAngle(), 1e-5f);
    EXPECT_FALSE(asset->m_TriggerPositionDirty);
    EXPECT_FALSE(asset->m_TriggerRotationDirty);
    // Nothing dirty: nothing moves.
    asset->GetTrigger()->MoveBody(1, CKVector2(9, 9), 0.0f);
    asset->SyncTriggerBoxes();
    EXPECT_EQ(b2Vec2(9, 9), locked->GetPosition());
}

TEST_F(AssetBodies, DisableAllSwitchesModelAndBodiesOffAndEnableAllBackOn)
{
    CAssetBodies* asset = Make(b2Vec2(0, 0), 0.0f);
    asset->DisableAll();
    EXPECT_FALSE(asset->GetActor()->IsVisible());
    EXPECT_FALSE(game::IsBodyActive(asset->GetPhysic()->GetBody(0)));
    EXPECT_FALSE(game::IsBodyActive(asset->GetTrigger()->GetBody(1)));
    // Besides switching its parts off, a disabled asset leaves the update list, so the manager no
    // longer steps it.
    EXPECT_FALSE(m_Manager.GetUpdateList().Contains(asset));
    asset->EnableAll();
    EXPECT_TRUE(asset->GetActor()->IsVisible());
    EXPECT_TRUE(game::IsBodyActive(asset->GetPhysic()->GetBody(0)));
    EXPECT_TRUE(m_Manager.GetUpdateList().Contains(asset));
}

TEST_F(AssetBodies, StaticBodiesAreSynchronisedInTheFirstFrameOnly)
{
    CAssetBodies* moving = Make(b2Vec2(0, 0), 0.0f);
    CAssetBodies* fixed = Make(b2Vec2(1, 0), 0.0f);
    // Set before the first frame. The asset is still on both lists at this point and is taken off
    // during the Update below.
    fixed->m_StaticBody = true;
    ASSERT_EQ(2u, m_Manager.GetPhysicAssets().GetCount());
    m_Manager.Update(16);
    // The asset leaves after its first synchronisation, so a static body is still placed once
    // before it is forgotten.
    EXPECT_EQ(1u, m_Manager.GetPhysicAssets().GetCount());
    EXPECT_EQ(1u, m_Manager.GetTriggerAssets().GetCount());
    EXPECT_EQ(moving, m_Manager.GetPhysicAssets()[0]);
    // Later frames leave it.
    moving->m_StaticBody = true;
    m_Manager.Update(16);
    EXPECT_EQ(1u, m_Manager.GetPhysicAssets().GetCount());
}

} // namespace
