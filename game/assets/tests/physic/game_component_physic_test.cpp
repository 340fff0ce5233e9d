// The physic and trigger components over a real world: modes, main bodies,
// categories and masks, body kinds, SetMode carry-over, enabling, ground
// contact by the normal's angle, node driving, the slab split of large
// meshes, the ghost edge of boxes, the maxima, and handlers that change
// bodies while the world is in its step.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CAsset;
using game::CComponentPhysic;
using game::CComponentTrigger;
using game::CPhysicBody;

// An asset whose collision hook runs a test's code.
class CHookAsset : public CAsset
{
public:
    // A non-empty handler runs inside the call that reports the contact, so it may run while the
    // world is in its step. The result is true with or without a handler.
    bool OnCollision(game::CContactInfo& contact) override
    {
        (void)contact;
        if (m_OnCollision)
        {
            m_OnCollision();
        }
        return true;
    }
    // Empty by default, and then skipped. Handlers here capture test locals by reference, so the
    // world must not be stepped once those locals are gone.
    std::function<void()> m_OnCollision;
};

// Box2D keeps a body's fixtures in a linked list, so the list is walked to its null end. The body
// must not be null.
s32 FixtureCount(const b2Body* body)
{
    s32 n = 0;
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        ++n;
    }
    return n;
}

// Returns the root even when parsing fails, since EXPECT_TRUE notes the failure and goes on. The
// caller owns the tree; in calls such as Load(ParseXml(xml).get()) it is freed as soon as that
// statement ends.
std::unique_ptr<CKXmlNodeRaw> ParseXml(const std::string& xml)
{
    std::string text(xml);
    // Lets the tests write attributes in single quotes without escaping. It swaps each one in the
    // text, so a value can't contain an apostrophe.
    std::replace(text.begin(), text.end(), '\'', '"');
    auto root = std::make_unique<CKXmlNodeRaw>();
    EXPECT_TRUE(root->Parse(CKStrUTF8(text.c_str())));
    return root;
}

// Gives each test its own physics world and a list of assets. The helpers build a component the
// same way every time: add it, register it with its asset, load the XML, then PostLoad.
class PhysicComponents : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a world that
    // failed to start.
    void SetUp() override { ASSERT_TRUE(m_Physics.Init()); }

    // The position is set before a component is added, so PostLoad already finds the owner in its
    // place. The reference stays good while further assets are added, because the vector moves the
    // pointers and not the assets.
    CHookAsset& NewAsset(const CKVector3& position = CKVector3())
    {
        m_Assets.push_back(std::make_unique<CHookAsset>());
        m_Assets.back()->SetPosition(position);
        return *m_Assets.back();
    }
    CComponentPhysic* Physic(CAsset& asset, const std::string& xml)
    {
        CComponentPhysic* physic = asset.AddComponent<CComponentPhysic>();
        // Registering is separate from adding: AddComponent is followed by SetPhysic so that the
        // asset knows which component is its physic one.
        asset.SetPhysic(physic);
        physic->Load(ParseXml(xml).get());
        // Puts the bodies on the owner, so code that checks positions after this helper sees the
        // owner's place and not the world origin.
        physic->PostLoad();
        return physic;
    }
    // The same order as for Physic, with the asset's trigger slot in place of its physic slot.
    CComponentTrigger* Trigger(CAsset& asset, const std::string& xml)
    {
        CComponentTrigger* trigger = asset.AddComponent<CComponentTrigger>();
        asset.SetTrigger(trigger);
        trigger->Load(ParseXml(xml).get());
        trigger->PostLoad();
        return trigger;
    }
    // A model for the asset with one node of that name under its root.
    static Kavu::CNode* ModelNode(CAsset& asset, const char* model, const char* node)
    {
        // The tests call this before they load the physic component, so the node is there when
        // bodies are matched to nodes by name. The returned node can be moved by a test to play
        // the part of an animation.
        game::CComponentActor* actor = asset.AddComponent<game::CComponentActor>();
        asset.SetActor(actor);
        Kavu::CActor* actorModel = Kavu::CreateEmptyActor(model);
        Kavu::CNode* child = new Kavu::CNode();
        child->SetName(node);
        child->SetParent(actorModel->GetRoot(), false);
        actorModel->AddNode(child);
        actor->SetModel(actorModel);
        return child;
    }
    // Gives null for an unknown name. Most callers use the result at once, so a missing body there
    // ends the test program and not just one check.
    static b2Body* BodyOf(const game::CComponentPhysicBase& component, const char* name)
    {
        const CPhysicBody* record = component.FindBody(name);
        return record != nullptr ? record->m_Body : nullptr;
    }

    // Declared before the assets because members are destroyed in reverse order: the components
    // give up their bodies while the world still exists.
    game::CPhysicManager m_Physics;
    std::vector<std::unique_ptr<CHookAsset>> m_Assets;
};

TEST_F(PhysicComponents, ModesHoldTheirBodiesMainBodiesAndFilters)
{
    CAsset& asset = NewAsset(CKVector3(2.0f, 0.0f, 1.0f));
    // Three modes with different defaults: walk takes its group from the component, fly has its
    // own group and names its main body, and puppet follows the model and asks for no main body.
    CComponentPhysic* physic =
        Physic(asset, "<component group='Player'>"
                      "<mode name='walk'>"
                      "<shape name='body' type='box' density='2' friction='0.4' use_ghost_edges='false'/>"
                      "<shape name='feet' type='sphere' group='Particles' is_static='true'/>"
                      "<shape name='float' type='sphere' use_gravity='false'/>"
                      "<shape name='back_mesh_0' type='sphere'/><shape name='Back_Mesh_0' type='sphere'/>"
                      "<shape name='twice' type='sphere' group='Unknown'/><shape name='twice' type='prism'/>"
                      "<shape name='nothing' type='cone'/>"
                      "</mode>"
                      "<mode name='fly' master='wing' group='Default'><shape name='first' type='sphere'/>"
                      "<shape name='wing' type='player' controller='true'/></mode>"
                      "<mode name='puppet' attached_mode='master_3d' use_master_shape='false'>"
                      "<shape name='arm' type='box'/></mode>"
                      "</component>");
    ASSERT_EQ(3u, physic->GetModeCount());
    // With nothing else chosen, the first mode in the XML is the current one after loading. Mode
    // names are matched by exact case, unlike most body names.
    ASSERT_EQ(physic->FindMode("walk"), physic->GetCurrentMode());
    EXPECT_EQ(nullptr, physic->FindMode("WALK"));
    // back_mesh_0 only in its exact case; the unknown type makes no body.
    EXPECT_EQ(nullptr, physic->FindBody("nothing"));
    EXPECT_NE(nullptr, physic->FindBody("back_mesh_0"));
    // Of the eight shapes in walk, six have a body: the unknown type and one of the two back mesh
    // spellings drop out, while both shapes called twice count. With two in fly and one in puppet
    // the component has 9.
    EXPECT_EQ(6u, physic->FindMode("walk")->m_Bodies.size());
    EXPECT_EQ(9u, physic->GetBodyCount());
    // Without a master attribute the main body is the mode's first shape, here also found under
    // another case. In fly the master attribute picks wing although it comes second.
    EXPECT_EQ(physic->FindBody("BODY"), physic->FindMode("walk")->m_MainBody);
    EXPECT_EQ(physic->FindBody("wing"), physic->FindMode("fly")->m_MainBody);
    EXPECT_EQ(nullptr, physic->FindMode("puppet")->m_MainBody);
    EXPECT_TRUE(physic->HasMaster3D());

    // The group comes from the shape if it has one, else from the mode, else from the component:
    // feet is Particles (4), wing is Default (1), body and arm are Player (2). Box2D needs each
    // side's mask to hold the other's category, so Player meets Default (2 & 7 and 1 & 1 are both
    // set) but not Particles (4 & 1 is 0).
    const struct
    {
        const char* m_Name;
        b2BodyType m_Type;
        u16 m_Category;
        u16 m_Mask;
        s32 m_Kind;
    } bodies[] = {
        {"body", b2_dynamicBody, 2, 1, game::ePhysicKindPolygon},
        {"feet", b2_staticBody, 4, 1, game::ePhysicKindCircle},
        {"wing", b2_dynamicBody, 1, 7, game::ePhysicKindPolygon},
        {"arm", b2_kinematicBody, 2, 1, game::ePhysicKindOther},
    };
    for (const auto& b : bodies)
    {
        SCOPED_TRACE(b.m_Name);
        const CPhysicBody* record = physic->FindBody(b.m_Name);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(b.m_Type, record->m_Body->GetType());
        // Just the first fixture is read. The box body, with ghost edges turned off, is a plain
        // polygon; the box arm leaves that attribute out and gets the kind Other.
        const b2Filter& filter = record->m_Body->GetFixtureList()->GetFilterData();
        EXPECT_EQ(b.m_Category, filter.categoryBits);
        EXPECT_EQ(b.m_Mask, filter.maskBits);
        EXPECT_EQ(b.m_Kind, record->m_Kind);
        EXPECT_EQ(s32(b.m_Category), record->m_Category);
    }
    // Placed on the owner by PostLoad.
    EXPECT_FLOAT_EQ(2.0f, BodyOf(*physic, "body")->GetPosition().x);
    // The owner's z is the body's y: the owner at (2, 0, 1) puts the body at (2, 1). The owner's y
    // is the depth axis and has no place in the 2D world.
    EXPECT_FLOAT_EQ(1.0f, BodyOf(*physic, "body")->GetPosition().y);
    EXPECT_FLOAT_EQ(2.0f, BodyOf(*physic, "body")->GetFixtureList()->GetDensity());
    // No gravity: density 0 (Box2D's mass 1), the gravity scale untouched.
    const CPhysicBody* floating = physic->FindBody("float");
    EXPECT_TRUE(floating->m_NoGravity);
    EXPECT_FLOAT_EQ(1.0f, floating->m_Body->GetMass());
    EXPECT_FLOAT_EQ(1.0f, floating->m_Body->GetGravityScale());
    // A name twice: both live, the later is found.
    EXPECT_EQ(game::ePhysicKindPolygon, physic->FindBody("twice")->m_Kind);
    const b2Body* wing = BodyOf(*physic, "wing");
    // A shape of type player with controller='true' becomes a bullet, which Box2D also sweeps
    // against moving bodies. It can't turn or fall asleep.
    EXPECT_TRUE(wing->IsBullet());
    EXPECT_TRUE(wing->IsFixedRotation());
    EXPECT_FALSE(wing->IsSleepingAllowed());
    // The modes not chosen are off.
    EXPECT_FALSE(game::IsBodyActive(wing));
    EXPECT_FALSE(physic->FindBody("wing")->m_Enabled);
    EXPECT_TRUE(game::IsBodyActive(BodyOf(*physic, "body")));
}

TEST_F(PhysicComponents, SetModeCarriesTheMainBodyOverAndSwitchesTheOthersOff)
{
    CAsset& asset = NewAsset();
    CComponentPhysic* physic = Physic(asset, "<component><mode name='a'><shape name='ma' type='sphere'/></mode>"
                                             "<mode name='b'><shape name='mb' type='sphere' use_gravity='false'/>"
                                             "<shape name='extra' type='sphere'/></mode>"
                                             "</component>");
    // Moves the main body of the current mode and refreshes the cached position in the same call,
    // without an Update or a step.
    physic->SetPosition2D(CKVector2(3.0f, 4.0f));
    EXPECT_FLOAT_EQ(3.0f, physic->GetCachedPosition().x);
    physic->SetMode("b");
    ASSERT_EQ(physic->FindMode("b"), physic->GetCurrentMode());
    // The new main body takes the old one's place (3, 4). Having no gravity does not exempt it
    // here, though it does when a component is enabled.
    EXPECT_FLOAT_EQ(3.0f, BodyOf(*physic, "mb")->GetPosition().x);
    EXPECT_FLOAT_EQ(4.0f, BodyOf(*physic, "mb")->GetPosition().y);
    EXPECT_FALSE(game::IsBodyActive(BodyOf(*physic, "ma")));
    EXPECT_TRUE(game::IsBodyActive(BodyOf(*physic, "extra")));
    // A name no mode has: everything off, the mode kept.
    physic->SetMode("none");
    // The current mode pointer still names b although its bodies are off, so a current mode does
    // not prove that anything is active.
    EXPECT_EQ(physic->FindMode("b"), physic->GetCurrentMode());
    EXPECT_FALSE(game::IsBodyActive(BodyOf(*physic, "mb")));
    EXPECT_FALSE(game::IsBodyActive(BodyOf(*physic, "ma")));
}

TEST_F(PhysicComponents, ADisabledComponentStartsOffAndEnablingPutsItsBodiesOnTheOwner)
{
    CAsset& asset = NewAsset(CKVector3(5.0f, 0.0f, 6.0f));
    CComponentPhysic* physic =
        Physic(asset, "<component enabled='false'><mode name='m'><shape name='box' type='sphere'/>"
                      "<shape name='light' type='sphere' use_gravity='false'/></mode></component>");
    b2Body* box = BodyOf(*physic, "box");
    b2Body* light = BodyOf(*physic, "light");
    // The bodies are made by loading even when the component starts disabled; they are just kept
    // inactive, so they can be found and changed.
    EXPECT_FALSE(physic->IsEnabled());
    EXPECT_FALSE(game::IsBodyActive(box));
    EXPECT_FALSE(game::IsBodyActive(light));
    // Both bodies are put far from the owner, and box also gets speed and damping, so that each
    // thing enabling resets differs from its reset value beforehand.
    box->SetTransform(b2Vec2(-9.0f, -9.0f), 0.0f);
    light->SetTransform(b2Vec2(-9.0f, -9.0f), 0.0f);
    box->SetLinearVelocity(b2Vec2(3.0f, 3.0f));
    box->SetLinearDamping(2.0f);
    // The owner moves from (5, 6) to (7, 8) while the component is off. This tells the owner's
    // present place from the place stored at load.
    asset.SetPosition(CKVector3(7.0f, 0.0f, 8.0f));
    physic->SetEnabled(true);
    EXPECT_TRUE(game::IsBodyActive(box));
    EXPECT_FLOAT_EQ(7.0f, box->GetPosition().x);
    EXPECT_FLOAT_EQ(8.0f, box->GetPosition().y);
    // Speed and damping from before are dropped, so a body does not start again with motion left
    // over from when it was off.
    EXPECT_FLOAT_EQ(0.0f, box->GetLinearVelocity().x);
    EXPECT_FLOAT_EQ(0.0f, box->GetLinearDamping());
    // A body without gravity stays where it is.
    EXPECT_TRUE(game::IsBodyActive(light));
    EXPECT_FLOAT_EQ(-9.0f, light->GetPosition().x);
    // The same value again does nothing, even after a body was switched.
    physic->SetBodyEnabled(physic->FindBody("light"), false);
    physic->SetEnabled(true);
    EXPECT_FALSE(game::IsBodyActive(light));
}

TEST_F(PhysicComponents, GroundContactNeedsANormalWithin63DegreesOfTheVertical)
{
    CAsset& asset = NewAsset();
    CAsset& ground = NewAsset();
    CAsset& ghost = NewAsset();
    CComponentPhysic* physic =
        Physic(asset, "<component><mode name='m'><shape name='b' type='sphere'/></mode></component>");
    Physic(ground, "<component><mode name='m'><shape name='g' type='sphere' is_static='true'/></mode></component>");
    const f32 degrees = 3.14159265f / 180.0f;
    // The two slopes lie on either side of the limit: the vertical part of the normal is 0.5 at 60
    // degrees and 0.42 at 65, with about 0.45 at 63. The last two cases are perfectly upright, so
    // only the contact kind or the other asset can turn them down.
    const struct
    {
        const char* m_Name;
        f32 m_Angle;
        CAsset* m_Other;
        s32 m_Kind;
        bool m_Ground;
    } cases[] = {
        {"60 degrees", 60.0f, &ground, game::eContactBegin, true},
        {"65 degrees", 65.0f, &ground, game::eContactBegin, false},
        {"straight up, continuing", 0.0f, &ground, game::eContactStay, true},
        {"straight up, ending", 0.0f, &ground, game::eContactEnd, false},
        {"an asset without a physic component", 0.0f, &ghost, game::eContactBegin, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The flag stays set until it is cleared, so a case that passes would otherwise hide a
        // failure in the next one.
        physic->ClearGroundContact();
        game::CContactInfo contact = {};
        contact.m_Self = physic;
        contact.m_OtherAsset = c.m_Other;
        contact.m_Kind = c.m_Kind;
        // Two points, the first with a zero normal. That point must neither count as ground nor
        // end the search, since the second one holds the angle under test.
        contact.m_PointCount = 2;
        // The normal points from this body to the other: down and aside.
        contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, 0.0f);
        const f32 a = c.m_Angle * degrees;
        // At 60 degrees this is (-0.87, 0, -0.5): it points down because the ground lies below the
        // body.
        contact.m_Points[1].m_Normal = CKVector3(-std::sin(a), 0.0f, -std::cos(a));
        physic->OnCollision(contact);
        EXPECT_EQ(c.m_Ground, physic->HasGroundContact());
    }
    // A callback decides alone, once a frame.
    static u32 s_Calls = 0;
    physic->SetCollisionCallback([](CComponentPhysic*, game::CContactInfo&) { return ++s_Calls > 0; });
    physic->ClearGroundContact();
    game::CContactInfo contact = {};
    // This asset has no physic component and the contact has no points, so the built-in rule would
    // say no. A ground contact here can come only from the callback.
    contact.m_OtherAsset = &ghost;
    physic->OnCollision(contact);
    physic->OnCollision(contact);
    EXPECT_TRUE(physic->HasGroundContact());
    // The first call set the flag, so the second one did not ask the callback again.
    // ClearGroundContact is what opens the next frame's question.
    EXPECT_EQ(1u, s_Calls);
}

TEST_F(PhysicComponents, AMasterPhysicModeDrivesTheModelNodesOfItsBodies)
{
    CAsset& asset = NewAsset(CKVector3(10.0f, 0.0f, 0.0f));
    Kavu::CNode* arm = ModelNode(asset, "puppet", "arm");
    // The first mode is empty, so ragdoll does not start at load but through SetMode, which is
    // where the body is put onto its node.
    CComponentPhysic* physic =
        Physic(asset, "<component><mode name='rest'/><mode name='ragdoll' attached_mode='master_physic'>"
                      "<shape name='arm' type='sphere' use_gravity='false'/></mode></component>");
    // The body goes onto its node when the mode starts.
    physic->SetMode("ragdoll");
    b2Body* body = BodyOf(*physic, "arm");
    EXPECT_FLOAT_EQ(10.0f, body->GetPosition().x);
    body->SetTransform(b2Vec2(12.0f, 3.0f), 0.0f);
    physic->Update(16);
    // The node's position is relative to the owner: the body at x 12 less the owner at x 10 gives
    // 2. The body's y of 3 becomes the node's z.
    EXPECT_NEAR(2.0f, arm->GetPosition().x, 1e-5f);
    EXPECT_NEAR(3.0f, arm->GetPosition().z, 1e-5f);
    // Back to the other mode: the node returns to its rest pose.
    physic->SetMode("rest");
    EXPECT_FLOAT_EQ(0.0f, arm->GetPosition().x);
}

TEST_F(PhysicComponents, AMaster3DModeKeepsItsBodiesOnTheirNodes)
{
    CAsset& asset = NewAsset(CKVector3(1.0f, 0.0f, 2.0f));
    Kavu::CNode* hook = ModelNode(asset, "crane", "hook");
    // The shape Hook finds the node hook by its own name in spite of the case. The shape other has
    // no node of that name and falls back to node_name.
    CComponentPhysic* physic = Physic(asset, "<component><mode name='m' attached_mode='master_3d'>"
                                             "<shape name='Hook' type='sphere'/><shape name='other' type='sphere'"
                                             " node_name='hook' no_rotation='true'/></mode></component>");
    EXPECT_EQ(b2_kinematicBody, BodyOf(*physic, "hook")->GetType());
    hook->SetPosition(CKVector3(3.0f, 0.0f, 4.0f));
    // In this mode the flow is from node to body: the node at (3, 4) in the owner's space plus the
    // owner at (1, 2) puts both bodies at (4, 6).
    physic->Update(16);
    // By its own name (any case), else its node name.
    for (const char* name : {"hook", "other"})
    {
        SCOPED_TRACE(name);
        EXPECT_FLOAT_EQ(4.0f, BodyOf(*physic, name)->GetPosition().x);
        EXPECT_FLOAT_EQ(6.0f, BodyOf(*physic, name)->GetPosition().y);
    }
}

TEST_F(PhysicComponents, AMaster3DMainBodyOnAnOffsetNodeCarriesItsOwnerOnlyAsFarAsTheBodyMoves)
{
    // A platform whose box hangs on a model node half its height above the
    // owner's point.
    CAsset& asset = NewAsset(CKVector3(1.0f, 0.0f, 2.0f));
    Kavu::CNode* slab = ModelNode(asset, "platform", "slab");
    slab->SetPosition(CKVector3(0.0f, 0.0f, 0.25f));
    CComponentPhysic* physic =
        Physic(asset, "<component><mode name='m' attached_mode='master_3d'>"
                      "<shape name='slab' type='box' size_x='2' size_z='0.25' is_static='true'/></mode></component>");
    b2Body* body = physic->GetMainBody();
    ASSERT_NE(nullptr, body);
    // The master_3d mode overrides is_static='true': a static body could not be moved by its
    // velocity later in the test.
    ASSERT_EQ(b2_kinematicBody, body->GetType());
    // Standing still: frame after frame the owner stays put and the body
    // on its node.
    for (int frame = 0; frame < 3; ++frame)
    {
        physic->Update(16);
        asset.SyncPhysicBody();
    }
    EXPECT_NEAR(2.0f, asset.GetWorldPosition().z, 1e-5f);
    EXPECT_NEAR(2.25f, body->GetPosition().y, 1e-5f);
    // Stepped: the owner goes as far as the body, once.
    physic->Update(16);
    // A speed of 5 over a step of 100 ms moves the body by 0.5, so the owner goes from 2 to 2.5
    // and the body from 2.25 to 2.75.
    physic->SetLinearVelocity(CKVector2(0.0f, 5.0f));
    asset.SyncPhysicBody();
    m_Physics.Step(100);
    asset.SyncPhysicBody();
    physic->SetLinearVelocity(CKVector2());
    // A further frame at zero speed checks that the same 0.5 is not added again once Update has
    // put the body back on its node.
    physic->Update(16);
    asset.SyncPhysicBody();
    EXPECT_NEAR(2.5f, asset.GetWorldPosition().z, 1e-4f);
    EXPECT_NEAR(2.75f, body->GetPosition().y, 1e-4f);
    // Placed: the body goes onto the node, not onto the owner's point.
    asset.SetPosition(CKVector3(4.0f, 0.0f, 3.0f));
    // The owner was moved by hand, so this sync runs the other way: the body follows to 3 + 0.25,
    // and the owner must not be pulled up by that offset.
    asset.SyncPhysicBody();
    EXPECT_NEAR(3.25f, body->GetPosition().y, 1e-5f);
    EXPECT_NEAR(3.0f, asset.GetWorldPosition().z, 1e-5f);
    EXPECT_NEAR(4.0f, asset.GetWorldPosition().x, 1e-5f);
}

TEST_F(PhysicComponents, TheCachedRotationTurnsBackIntoTheBodyAngle)
{
    CAsset& asset = NewAsset();
    CComponentPhysic* physic =
        Physic(asset, "<component><mode name='m'><shape name='b' type='box' use_ghost_edges='false'/></mode>"
                      "</component>");
    b2Body* body = physic->GetMainBody();
    body->SetTransform(body->GetPosition(), 0.3f);
    // Stores the 0.3 turn. Setting the body back to 0 afterwards leaves the cache alone, so the
    // angle checked below must have come through the cached quaternion; a wrong sign would give
    // -0.3.
    physic->CacheBodyTransform();
    body->SetTransform(body->GetPosition(), 0.0f);
    physic->SetRotation(physic->GetCachedRotation());
    EXPECT_NEAR(0.3f, body->GetAngle(), 1e-5f);
    // The owner's turn about the depth axis becomes the body's angle.
    CAsset& turned = NewAsset();
    CKQuaternion q;
    // The sign flips: a positive turn about y takes x towards -z, while a positive body angle
    // takes x towards the body's y, which is the owner's z.
    q.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), -0.5f);
    turned.SetRotation(q);
    CComponentPhysic* other =
        Physic(turned, "<component><mode name='m'><shape name='b' type='sphere'/></mode></component>");
    EXPECT_NEAR(0.5f, other->GetMainBody()->GetAngle(), 1e-5f);
}

// Needs a count of at least 3, because the first three triangles are written in any case.
std::string MeshXml(u32 triangles)
{
    // Six points over x 0 to 101; three counter-clockwise triangles, the
    // rest clockwise copies that count but make nothing.
    std::string xml = "<component><mode name='m'><shape name='floor' type='mesh' is_static='true'>"
                      "<point index='0' x='0' z='0'/><point index='1' x='1' z='0'/>"
                      "<point index='2' x='50' z='0'/><point index='3' x='51' z='0'/>"
                      "<point index='4' x='100' z='0'/><point index='5' x='101' z='0'/>"
                      "<point index='6' x='0.5' z='1'/><point index='7' x='50.5' z='1'/>"
                      "<point index='8' x='100.5' z='1'/>"
                      "<triangle index0='0' index1='1' index2='6'/>"
                      "<triangle index0='2' index1='3' index2='7'/>"
                      "<triangle index0='4' index1='5' index2='8'/>";
    // The padding raises the triangle count without adding fixtures: the points 0, 6, 1 run
    // clockwise and are left out when the mesh is built.
    for (u32 i = 3; i < triangles; ++i)
    {
        xml += "<triangle index0='0' index1='6' index2='1'/>";
    }
    return xml + "</shape></mode></component>";
}

TEST_F(PhysicComponents, MeshesOverAHundredThousandTrianglesAreCutIntoSlabsAlongX)
{
    CAsset& whole = NewAsset();
    // Exactly 100000 triangles is still one body under the shape's own name; one more triangle
    // below starts the cutting.
    CComponentPhysic* one = Physic(whole, MeshXml(100000));
    ASSERT_EQ(1u, one->GetBodyCount());
    EXPECT_EQ(3, FixtureCount(one->FindBody("floor")->m_Body));

    CAsset& cut = NewAsset();
    CComponentPhysic* slabs = Physic(cut, MeshXml(100001));
    // x from -1 to 102 in twelve slabs: the middle triangle crosses the
    // border of slabs 5 and 6 and goes into both.
    std::vector<std::string> names;
    for (u32 i = 0; i < slabs->GetBodyCount(); ++i)
    {
        names.push_back(slabs->GetPhysicBody(i)->m_Name);
        // Slabs without a usable triangle get no body. The clockwise copies lie in slab 0 and
        // still add nothing to its one fixture.
        EXPECT_EQ(1, FixtureCount(slabs->GetPhysicBody(i)->m_Body));
    }
    // A slab is 103 / 12 = 8.58 wide, so slab 5 ends at -1 + 6 * 8.58 = 50.5, inside the triangle
    // from 50 to 51. The names keep the slab number, so they have gaps.
    EXPECT_EQ((std::vector<std::string>{"floor_0", "floor_5", "floor_6", "floor_11"}), names);
    EXPECT_EQ(slabs->FindBody("floor_0"), slabs->GetCurrentMode()->m_Bodies[0]);
}

TEST_F(PhysicComponents, TheBoxLidIsLandedOnFromAboveAndNeverStopsABodyFromBelow)
{
    CAsset& ground = NewAsset();
    // The sizes are half extents: the box reaches from -2 to 2 along x and from -1 to 1 in height.
    Physic(ground, "<component><mode name='m'><shape name='g' type='box' is_static='true' size_x='2' size_z='1'/>"
                   "</mode></component>");
    CAsset& faller = NewAsset(CKVector3(0.5f, 0.0f, 3.0f));
    CComponentPhysic* above = Physic(faller, "<component><mode name='m'><shape name='f' type='sphere' radius='0.25'/>"
                                             "</mode></component>");
    CAsset& riser = NewAsset(CKVector3(-1.0f, 0.0f, -3.0f));
    CComponentPhysic* below = Physic(riser, "<component><mode name='m'><shape name='r' type='sphere' radius='0.25'/>"
                                            "</mode></component>");
    // Without gravity the riser keeps its speed of 6 until it hits something. In the 1.92 s
    // simulated below it would climb about 11.5 from -3 and end far above the box if nothing
    // stopped it.
    below->GetMainBody()->SetGravityScale(0.0f);
    below->SetLinearVelocity(CKVector2(0.0f, 6.0f));
    for (u32 i = 0; i < 120; ++i)
    {
        m_Physics.Step(16);
    }
    // On the lid, 0.02 above the box top (and the circle's skin).
    EXPECT_NEAR(1.02f + 0.25f, above->GetMainBody()->GetPosition().y, 0.02f);
    // From below the box itself stops it, under its bottom.
    EXPECT_LT(below->GetMainBody()->GetPosition().y, -1.0f - 0.2f);
}

TEST_F(PhysicComponents, HandlersInsideTheStepChangeBodiesRightAfterIt)
{
    CHookAsset& ground = NewAsset();
    Physic(ground, "<component><mode name='m'><shape name='g' type='box' is_static='true' size_x='5'/></mode>"
                   "</component>");
    CHookAsset& faller = NewAsset(CKVector3(0.0f, 0.0f, 1.3f));
    CComponentPhysic* physic =
        Physic(faller, "<component><mode name='a'><shape name='fa' type='sphere' radius='0.25'/></mode>"
                       "<mode name='b'><shape name='fb' type='sphere' radius='0.25'/></mode></component>");
    CHookAsset& spawned = NewAsset(CKVector3(20.0f, 0.0f, 0.0f));
    // Added but not loaded yet: its Load comes from inside the step, and PostLoad is not called on
    // it at all.
    CComponentPhysic* late = spawned.AddComponent<CComponentPhysic>();
    spawned.SetPhysic(late);
    bool locked = false;
    u32 pending = 0;
    faller.m_OnCollision = [&]()
    {
        // Further contacts must not repeat the changes. The flag is set from the world's own lock
        // state, so it also proves that the handler ran inside the step.
        if (locked)
            return;
        locked = m_Physics.IsWorldLocked();
        // Box2D does not allow bodies to be made, moved or switched while its world is locked, so
        // these calls leave requests that are carried out in order when the step is over.
        physic->SetMode("b");
        physic->SetPosition2D(CKVector2(-4.0f, 6.0f));
        // The XML tree is freed at the end of this statement, before the waiting request is
        // carried out, so a queued body must not point into the XML.
        late->Load(ParseXml("<component><mode name='m'><shape name='s' type='box'/></mode></component>").get());
        pending = m_Physics.GetPendingRequestCount();
    };
    // Stops after the step in which the contact came, so the checks below see what that same Step
    // call left behind, with no later step to help.
    for (u32 i = 0; i < 30 && !locked; ++i)
    {
        m_Physics.Step(16);
    }
    ASSERT_TRUE(locked);
    EXPECT_GT(pending, 0u);
    EXPECT_EQ(0u, m_Physics.GetPendingRequestCount());
    EXPECT_FALSE(game::IsBodyActive(BodyOf(*physic, "fa")));
    EXPECT_TRUE(game::IsBodyActive(BodyOf(*physic, "fb")));
    EXPECT_NEAR(-4.0f, BodyOf(*physic, "fb")->GetPosition().x, 0.05f);
    // The component loaded inside the step has its body and main body now.
    ASSERT_NE(nullptr, late->FindBody("s"));
    // The main body could not be set while loading, as the body did not exist yet; it is filled in
    // when the request runs.
    EXPECT_EQ(late->FindBody("s"), late->GetCurrentMode()->m_MainBody);
    // The way back from the Box2D body to its component must hold for late bodies too, since it
    // leads from a bare b2Body to its owner.
    EXPECT_EQ(late, game::GetBodyRecord(late->FindBody("s")->m_Body)->m_Component);
}

TEST_F(PhysicComponents, TriggerBoxesAndSwitching)
{
    CAsset& asset = NewAsset();
    CComponentTrigger* trigger =
        Trigger(asset, "<component><mode name='zone'><shape name='z' type='box' size_y='2'/></mode></component>");
    // The box joins the current mode next to the shape from the XML. Both added boxes get the same
    // name, so a search by name gives the later one and the first is reachable through this
    // pointer.
    CPhysicBody* first = trigger->AddTriggerBox(CKVector3(0.5f, 0.5f, 1.5f));
    CPhysicBody* second = trigger->AddTriggerBox(CKVector3(1.0f, 1.0f, 1.0f));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(second, trigger->FindBody("trigger_box"));
    EXPECT_EQ(3u, trigger->GetBodyCount());
    EXPECT_EQ(3u, trigger->FindMode("zone")->m_Bodies.size());
    EXPECT_TRUE(first->m_Body->GetFixtureList()->IsSensor());
    EXPECT_EQ(b2_staticBody, first->m_Body->GetType());
    // A box as the level objects use it: not a sensor, also here.
    EXPECT_FALSE(
        trigger->AddBox(CKVector3(), CKVector3(1.0f, 1.0f, 1.0f), "wall")->m_Body->GetFixtureList()->IsSensor());
    // One zero size is enough for a refusal: null comes back and no body is made.
    EXPECT_EQ(nullptr, trigger->AddTriggerBox(CKVector3(0.0f, 1.0f, 1.0f)));

    trigger->SetEnabled(false);
    EXPECT_FALSE(game::IsBodyActive(first->m_Body));
    EXPECT_FALSE(game::IsBodyActive(trigger->FindBody("z")->m_Body));
    // One body is switched on behind the component's back. The repeated SetEnabled(false) is no
    // change for the component, so that body stays on.
    game::SetBodyActive(first->m_Body, true);
    trigger->SetEnabled(false);
    EXPECT_TRUE(game::IsBodyActive(first->m_Body));
    trigger->SetEnabled(true);
    EXPECT_TRUE(game::IsBodyActive(trigger->FindBody("z")->m_Body));
}

// Box2D aborts when a dynamic body's turning inertia about its centre of mass
// comes out at or below zero: the mass of a box a ten-thousandth thick,
// taken about a corner, cancels out in float. Such a shape makes no body;
// the others stand.
TEST_F(PhysicComponents, AShapeThatLeavesADynamicBodyNoTurningInertiaMakesNoBody)
{
    CAsset& asset = NewAsset();
    // The shapes thin and fixed have the same measures and differ only in is_static, so the
    // refusal of thin can be put down to the body being dynamic.
    CComponentPhysic* physic =
        Physic(asset, "<component><mode name='m'>"
                      "<shape name='thin' type='capsule' radius='0.0001' size_z='0.0001'/>"
                      "<shape name='box' type='box' size_z='0.5'/>"
                      "<shape name='fixed' type='capsule' radius='0.0001' size_z='0.0001' is_static='true'/>"
                      "</mode></component>");
    EXPECT_EQ(nullptr, physic->FindBody("thin"));
    const b2Body* box = BodyOf(*physic, "box");
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(b2_dynamicBody, box->GetType());
    EXPECT_GT(box->GetInertia(), 0.0f);
    EXPECT_NE(nullptr, physic->FindBody("fixed")) << "a static body has no inertia to lose";
    EXPECT_EQ(2u, physic->GetBodyCount());
}

TEST_F(PhysicComponents, BodiesGoWithTheirComponentAndPastTheMaximumAreRefused)
{
    // Counted first, so that the checks measure the difference and don't depend on what the world
    // holds by itself.
    const s32 before = m_Physics.GetWorld()->GetBodyCount();
    {
        // A local asset and not one from NewAsset, so it is destroyed at the closing brace, while
        // the world is still there to be counted.
        CAsset asset;
        std::string xml = "<component><mode name='m'>";
        // The <= writes one shape more than the maximum, and exactly that one must be refused
        // while the rest stay.
        for (u32 i = 0; i <= CComponentPhysic::MAX_BODIES; ++i)
        {
            xml += "<shape type='sphere' is_static='true'/>";
        }
        CComponentPhysic* physic = asset.AddComponent<CComponentPhysic>();
        // Load alone makes the bodies; PostLoad isn't needed for them to exist in the world.
        physic->Load(ParseXml(xml + "</mode></component>").get());
        EXPECT_EQ(CComponentPhysic::MAX_BODIES, physic->GetBodyCount());
        EXPECT_EQ(before + s32(CComponentPhysic::MAX_BODIES), m_Physics.GetWorld()->GetBodyCount());
    }
    EXPECT_EQ(before, m_Physics.GetWorld()->GetBodyCount());
}

} // namespace
