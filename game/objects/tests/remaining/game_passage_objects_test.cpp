/*
 * Checks the objects that block, open or punish a way through the level: bodies that can be
 * switched, the wall, the door and the death zones. Each test writes its assets as level text with
 * the small helpers, loads them through GateLevel and then drives them by hand with switches,
 * culling calls, beats or made-up contacts. The results are read from the Box2D bodies, the update
 * list and the player's state. Many changes are only requested at the call and carried out at the
 * object's next update or at the end of the physics step, so the place of each frame or step
 * before a check matters.
 */
#include "jx_objects/remaining/game_activable_physic.h"
#include "jx_objects/remaining/game_alternative_death_zone.h"
#include "jx_objects/remaining/game_death_zone.h"
#include "jx_objects/remaining/game_door.h"
#include "jx_objects/remaining/game_wall_no_wall_jump.h"

#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "tests/support/game_gate_level.h"

#include <gtest/gtest.h>

namespace test_objects
{
namespace
{

using namespace game;

// Places the asset on the x axis with no rotation. Whatever is passed as inner goes between the
// tags as it is, so settings must already be wrapped in their settings element.
std::string GateAsset(const char* type, const char* id, f32 x, const std::string& inner = "")
{
    return std::string("<asset type=\"") + type + "\" ID=\"" + id + "\" pos_x=\"" + std::to_string(x) +
           "\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">" + inner + "</asset>";
}

// The x and z values are half sizes and become the width and height of the flat physics box:
// Box(4, 0.5) ends as a half size of (4, 0.5). The y value plays no part there and is fixed at 1.
std::string Box(f32 x, f32 z)
{
    return "<box x=\"" + std::to_string(x) + "\" y=\"1\" z=\"" + std::to_string(z) + "\"/>";
}

// Returns a complete settings element with a single entry. An asset that needs several settings
// has to join ClubSetting texts inside one element instead.
std::string BoolSetting(const char* name, bool value)
{
    return std::string("<settings>") + ClubSetting(name, "bool", value ? "true" : "false") + "</settings>";
}

// True only if the component is enabled, has at least one body and each body is enabled in Box2D
// too. A false result can therefore also mean no component, no body, or only some bodies on.
bool BodiesOn(const CAsset& asset)
{
    const CComponentPhysic* physic = asset.GetPhysic();
    if (physic == nullptr || !physic->IsEnabled())
    {
        return false;
    }
    for (u32 i = 0; i < physic->GetBodyCount(); ++i)
    {
        const CPhysicBody* body = physic->GetPhysicBody(i);
        if (body->m_Body == nullptr || !body->m_Body->IsEnabled())
        {
            return false;
        }
    }
    return physic->GetBodyCount() > 0;
}

class PassageObjects : public GateLevel
{
};

// ---- activable bodies --------------------------------------------------------------

TEST_F(PassageObjects, ActivableBodiesFlipAwayFromTheirStartAtTheNextUpdateOnly)
{
    // Active means the opposite of the start state, not simply "on": bodies that start on are
    // switched off by an activation, and bodies that start off are switched on. Both starts go
    // through the same steps.
    for (const bool atStart : {false, true})
    {
        SCOPED_TRACE(atStart ? "on at start" : "off at start");
        Load(GateAsset("CAssetActivablePhysic", "10:10", -70.0f, BoolSetting("physic_enable_at_start", atStart)));
        auto& bridge = Get<CAssetActivablePhysic>("10:10");
        Frame();
        EXPECT_EQ(atStart, BodiesOn(bridge));
        EXPECT_FALSE(bridge.m_OnUpdateList);

        bridge.Activate();
        EXPECT_TRUE(bridge.IsChangePending());
        EXPECT_EQ(atStart, BodiesOn(bridge)) << "nothing changes before the update";
        Frame();
        EXPECT_EQ(!atStart, BodiesOn(bridge));
        EXPECT_FALSE(bridge.m_OnUpdateList) << "it leaves the update list again";

        // Both before one update: the last request holds.
        bridge.Deactivate();
        bridge.Activate();
        bridge.Deactivate();
        Frame();
        EXPECT_EQ(atStart, BodiesOn(bridge));
    }
}

TEST_F(PassageObjects, TheCollisionBoxTakesTheLevelBoxAndCollidesAtItsNewSize)
{
    Load(GateAsset("CAssetActivablePhysic", "10:10", -70.0f,
                   BoolSetting("physic_enable_at_start", true) + Box(4.0f, 0.5f)));
    auto& bridge = Get<CAssetActivablePhysic>("10:10");
    Frame();
    CPhysicBody* collision = bridge.GetPhysic()->FindBody("collision");
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(CKVector2(4.0f, 0.5f), collision->m_BoxHalfSize);
    const b2Fixture* fixture = collision->m_Body->GetFixtureList();
    ASSERT_NE(fixture, nullptr);
    u32 polygons = 0;
    // Walks all fixtures of the body, because a reshape that added a second box would pass the
    // touch checks below and show only in this count.
    for (const b2Fixture* f = fixture; f != nullptr; f = f->GetNext())
    {
        polygons += f->GetType() == b2Shape::e_polygon ? 1 : 0;
    }
    EXPECT_EQ(1u, polygons) << "the box was replaced, not added to";
    // Box2D frees a fixture's shape together with the fixture, so the record must point to the new
    // shape after the replacement or it would hold a dead pointer.
    EXPECT_EQ(collision->m_Shape, fixture->GetShape());
    EXPECT_FLOAT_EQ(0.2f, fixture->GetFriction()) << "the old fixture's friction";
    EXPECT_EQ(collision, GetBodyRecord(collision->m_Body)) << "the body keeps its record";

    // 3 units out: only the new size reaches it (the description's box is 1).
    const b2Vec2 at = collision->m_Body->GetPosition();
    b2Body* probe = Probe(at.x + 3.0f, at.y);
    StepWorld();
    EXPECT_TRUE(Touches(probe, collision->m_Body));
    // The half width is 4, so a probe at 4.5 lies past the edge. Together with the probe at 3 this
    // pins the new size from both sides.
    b2Body* beyond = Probe(at.x + 4.5f, at.y);
    StepWorld();
    EXPECT_FALSE(Touches(beyond, collision->m_Body));
    probe->GetWorld()->DestroyBody(probe);
    beyond->GetWorld()->DestroyBody(beyond);
}

TEST_F(PassageObjects, ABodyThatIsNoBoxKeepsItsShape)
{
    Load("");
    // A component built by hand, so that a body with a circle can be recorded under the name
    // "collision", which no asset of these tests would provide.
    CComponentPhysic physic(&Player());
    b2World* world = CPhysicManager::GetInstance()->GetWorld();
    b2BodyDef definition;
    b2Body* body = world->CreateBody(&definition);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(&circle, 0.0f);
    CPhysicBody* record = physic.AddBody(body, "collision", "", 1, CKVector2(0.0f, 0.0f));
    ASSERT_NE(record, nullptr);
    // Refusal is reported by false and leaves the fixture as it was. A null record is refused the
    // same way, so a caller may pass on the result of a failed FindBody.
    EXPECT_FALSE(physic.ReshapeBox(record, CKVector2(4.0f, 4.0f)));
    EXPECT_EQ(b2Shape::e_circle, body->GetFixtureList()->GetType());
    EXPECT_FALSE(physic.ReshapeBox(nullptr, CKVector2(4.0f, 4.0f)));
}

TEST_F(PassageObjects, AReshapeAskedInsideTheStepWaitsForItsEnd)
{
    Load(GateAsset("CAssetDeathZone", "20:20", -70.0f, Box(1.0f, 1.0f)));
    auto& zone = Get<CAssetDeathZone>("20:20");
    Frame();
    CPhysicBody* box = zone.GetTrigger()->GetPhysicBody(0);
    ASSERT_NE(box, nullptr);

    // A contact handler asks: the world is locked.
    struct SListener : b2ContactListener
    {
        CAssetDeathZone* m_Zone = nullptr;
        // The listener that was installed before. Contacts are handed on to it so the game still
        // handles them as usual during the step.
        b2ContactListener* m_Next = nullptr;
        u32 m_Pending = 0;
        void BeginContact(b2Contact* contact) override
        {
            // Box2D doesn't allow fixtures to be created or destroyed while it steps, so the
            // resize can only be queued here. The count is read straight afterwards to catch the
            // request while it is still waiting.
            m_Zone->SetBoxSize(CKVector3(5.0f, 1.0f, 0.5f));
            m_Pending = CPhysicManager::GetInstance()->GetPendingRequestCount();
            m_Next->BeginContact(contact);
        }
    };
    b2World* world = CPhysicManager::GetInstance()->GetWorld();
    SListener listener;
    listener.m_Zone = &zone;
    listener.m_Next = world->GetContactManager().m_contactListener;
    world->SetContactListener(&listener);
    const b2Vec2 at = box->m_Body->GetPosition();
    // Placed at the centre of the zone's box, so the next step is certain to begin a contact and
    // call the listener.
    b2Body* probe = Probe(at.x, at.y);
    CPhysicManager::GetInstance()->Step(16);
    // The listener is a local of this test, so the world must get its former one back before the
    // test ends.
    world->SetContactListener(listener.m_Next);
    EXPECT_GE(listener.m_Pending, 1u);
    EXPECT_EQ(0u, CPhysicManager::GetInstance()->GetPendingRequestCount());
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(box->m_Body->GetFixtureList()->GetShape());
    // Corner 1 of a Box2D box lies on the right-hand side, so its distance in x from the centroid
    // is the half width, 5, wherever the box sits on its body.
    EXPECT_FLOAT_EQ(5.0f, shape->m_vertices[1].x - shape->m_centroid.x);
    EXPECT_EQ(box->m_Shape, box->m_Body->GetFixtureList()->GetShape());
    EXPECT_TRUE(box->m_Body->GetFixtureList()->IsSensor()) << "the sensor flag is kept";
    world->DestroyBody(probe);
}

// ---- no-wall-jump wall ---------------------------------------------------------------

TEST_F(PassageObjects, WallSwitchesOnItsNextUpdateAndCullingRespectsItsState)
{
    // The second wall has no start setting and so begins inactive, which gives the culling checks
    // one wall of each state.
    Load(GateAsset("CAssetWallNoWallJump", "30:30", -72.0f,
                   BoolSetting("physx_active_at_start", true) + Box(0.5f, 3.0f)) +
         GateAsset("CAssetWallNoWallJump", "31:31", -65.0f, Box(0.5f, 3.0f)));
    auto& active = Get<CAssetWallNoWallJump>("30:30");
    auto& inactive = Get<CAssetWallNoWallJump>("31:31");
    EXPECT_TRUE(active.IsEnablePending()) << "made active at start, it waits for its first update";
    EXPECT_TRUE(active.m_OnUpdateList);
    EXPECT_FALSE(inactive.IsBoxOn());
    Frame();
    EXPECT_TRUE(active.IsBoxOn());
    EXPECT_FALSE(active.IsSwitchPending());
    EXPECT_FALSE(active.m_OnUpdateList);

    // Unlike a switch, culling works at once, without a frame in between. Coming back into view
    // restores the box only for a wall whose state is active.
    active.Disable(2);
    EXPECT_FALSE(active.IsBoxOn()) << "culled, it loses its body at once";
    active.Enable(2);
    EXPECT_TRUE(active.IsBoxOn());
    inactive.Enable(2);
    EXPECT_FALSE(inactive.IsBoxOn()) << "an inactive wall stays without body";

    // Both before one update: the enable first, then the disable.
    inactive.Activate();
    inactive.Deactivate();
    Frame();
    EXPECT_FALSE(inactive.IsBoxOn());
    inactive.Activate();
    Frame();
    EXPECT_TRUE(inactive.IsBoxOn());
}

// ---- door ---------------------------------------------------------------------------

TEST_F(PassageObjects, DoorOpensOnceAndADeactivatedDoorClosesOnlyBackInView)
{
    Load(GateAsset("CAssetDoor", "40:40", -70.0f));
    auto& door = Get<CAssetDoor>("40:40");
    Frame();
    EXPECT_TRUE(BodiesOn(door));
    EXPECT_EQ(CKVector3(0.0f, 2.0f, 0.0f), door.GetActor()->GetOffset());

    door.Activate();
    EXPECT_TRUE(door.IsActive());
    EXPECT_FALSE(BodiesOn(door));
    // The bodies are switched on by hand behind the door's back. If the second activation did its
    // work again it would switch them off, so finding them still on proves that it did nothing.
    // The open state is put back afterwards.
    door.GetPhysic()->SetEnabled(true);
    door.Activate();
    EXPECT_TRUE(BodiesOn(door)) << "a second activation changes nothing";
    door.GetPhysic()->SetEnabled(false);

    door.Deactivate();
    Frames(3);
    EXPECT_FALSE(BodiesOn(door)) << "deactivated in view, it stays open";
    // Culling the door and bringing it back is what finally closes it: the bodies return with
    // Enable itself, before any further frame, and the door is on the update list again.
    door.Disable(1);
    EXPECT_FALSE(door.m_OnUpdateList);
    door.Enable(1);
    EXPECT_TRUE(BodiesOn(door));
    EXPECT_TRUE(door.m_OnUpdateList);
}

// ---- death zones ------------------------------------------------------------------------

TEST_F(PassageObjects, AlternativeZoneKillsOnlyAfterItsMarkedStepAndNotInATransition)
{
    Load(GateAsset("CAssetAlternativeDeathZone", "50:50", -70.0f,
                   "<settings>" + ClubSetting("tempo", "string", "true") + "</settings>" + Box(2.0f, 2.0f)));
    auto& zone = Get<CAssetAlternativeDeathZone>("50:50");
    Frame();
    ASSERT_GT(zone.GetTrigger()->GetBodyCount(), 0u);
    // One made-up contact with the player serves all cases, so entering and leaving don't depend
    // on where the player stands.
    CContactInfo contact = ContactWith(Player());

    struct SCase
    {
        const char* m_Name;
        u32 m_Step;
        bool m_Enters;
        bool m_Leaves;
        bool m_Dies;
    };
    const SCase cases[] = {
        {"inside on step 0 dies", 0, true, false, true},
        {"inside on step 1 is safe", 1, true, false, false},
        {"inside on step 15 is safe", 15, true, false, false},
        {"leaving before the update is safe", 0, true, true, false},
        {"outside on step 0 is safe", 0, false, false, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // An earlier case may have killed the player, so each one starts by setting the state back
        // to idle.
        Player().SetState(PlayerState::Idle);
        zone.OnBeat(c.m_Step);
        if (c.m_Enters)
        {
            zone.OnTriggerEnter(contact);
        }
        if (c.m_Leaves)
        {
            zone.OnTriggerExit(contact);
        }
        // The kill happens here and not on entering. That is why a player who enters on step 0 and
        // leaves before this update survives.
        zone.Update(16);
        EXPECT_EQ(c.m_Dies, Player().GetState() == PlayerState::Dead);
        // Empties the zone for the next case. Where the player has already left, or never entered,
        // this extra exit must do no harm.
        zone.OnTriggerExit(contact);
    }

    const u8 steps[4] = {0, 0, 0, 0};
    m_Level->GetClock().StartTransition(0, 0, 0, steps);
    ASSERT_TRUE(m_Level->GetClock().IsInTransition());
    // Step 0 is the one that killed in the first case, so only the transition can be what keeps
    // the zone harmless now.
    zone.OnBeat(0);
    EXPECT_FALSE(zone.IsDeadly()) << "no beat is deadly in a transition";
}

TEST_F(PassageObjects, DeathZoneKillsThePlayerExplodesSpidersAndLeavesOthers)
{
    Load(GateAsset("CAssetDeathZone", "20:20", -70.0f, Box(1.0f, 1.0f)) + GateAsset("CAssetDoor", "40:40", -60.0f));
    auto& zone = Get<CAssetDeathZone>("20:20");
    Frame();
    EXPECT_FALSE(zone.m_OnUpdateList) << "following nothing, it never updates";
    EXPECT_EQ(nullptr, zone.GetFollowedNode());

    auto& door = Get<CAssetDoor>("40:40");
    CContactInfo other = ContactWith(door);
    zone.OnTriggerEnter(other);
    EXPECT_FALSE(door.IsActive());
    EXPECT_TRUE(BodiesOn(door)) << "another asset is not affected";

    // The pool may be empty in a level without spiders. The null then stops the test at the
    // assertion instead of failing on the access.
    CAssetSpiderElectric* spider = m_Level->GetSpiderElectricPool().GetCount() > 0
                                       ? static_cast<CAssetSpiderElectric*>(m_Level->GetSpiderElectricPool().Get(0))
                                       : nullptr;
    ASSERT_NE(spider, nullptr);
    CContactInfo withSpider = ContactWith(*spider);
    zone.OnTriggerEnter(withSpider);
    EXPECT_EQ(CAssetSpiderElectric::STATE_EXPLODING, spider->m_State);

    CContactInfo withPlayer = ContactWith(Player());
    zone.OnTriggerEnter(withPlayer);
    EXPECT_EQ(PlayerState::Dead, Player().GetState());
    // Three contacts were handed in, yet the counter stands at one: neither the door nor the
    // exploding spider counts as a kill.
    EXPECT_EQ(1u, zone.GetKills());
}

TEST_F(PassageObjects, ZoneFollowingAMissingNodeStaysWhereTheListPutIt)
{
    // The setting names a node the level doesn't contain. The zone must treat this like no setting
    // at all: no followed node, no place on the update list, and its x still at -70 after five
    // frames.
    Load(GateAsset("CAssetDeathZone", "20:20", -70.0f,
                   "<settings>" + ClubSetting("level_dae_node_to_follow", "string", "no_such_node") + "</settings>"));
    auto& zone = Get<CAssetDeathZone>("20:20");
    Frames(5);
    EXPECT_EQ(nullptr, zone.GetFollowedNode());
    EXPECT_FALSE(zone.m_OnUpdateList);
    EXPECT_FLOAT_EQ(-70.0f, zone.GetWorldPosition().x);
    zone.Disable(1);
    zone.Enable(1);
    EXPECT_FALSE(zone.m_OnUpdateList) << "culling does not make it follow";
}

TEST_F(PassageObjects, SetBoxSizeResizesTheBoxOrMakesOne)
{
    Load(GateAsset("CAssetDeathZone", "20:20", -70.0f, Box(1.0f, 1.0f)));
    auto& zone = Get<CAssetDeathZone>("20:20");
    Frame();
    CComponentTrigger* trigger = zone.GetTrigger();
    ASSERT_EQ(1u, trigger->GetBodyCount());
    zone.SetBoxSize(CKVector3(3.0f, 1.0f, 0.5f));
    EXPECT_EQ(1u, trigger->GetBodyCount()) << "resized, not added";
    const b2Body* body = trigger->GetPhysicBody(0)->m_Body;
    // At 2.5 the probe is outside the old half width of 1 and inside the new one of 3, so a touch
    // can come only from the resized box.
    b2Body* probe = Probe(body->GetPosition().x + 2.5f, body->GetPosition().y);
    StepWorld();
    EXPECT_TRUE(Touches(probe, body)) << "the new size touches";
    probe->GetWorld()->DestroyBody(probe);

    // Without a body (its box was of no size) the box is made now.
    CAssetDeathZone loose;
    // A zone made without the level, with a box of no size, has no body to resize. SetBoxSize then
    // has to create the first one and store the new half extents.
    loose.m_BoxHalfExtents = CKVector3(0.0f, 0.0f, 0.0f);
    loose.SetBoxSize(CKVector3(2.0f, 1.0f, 2.0f));
    EXPECT_EQ(1u, loose.GetTrigger()->GetBodyCount());
    EXPECT_EQ(CKVector3(2.0f, 1.0f, 2.0f), loose.m_BoxHalfExtents);
}

TEST_F(PassageObjects, InTheDubLevelWithoutItsBossAZoneDeathCountsNothing)
{
    Load(GateAsset("CAssetDeathZone", "20:20", -70.0f, Box(1.0f, 1.0f)), 'D');
    auto& zone = Get<CAssetDeathZone>("20:20");
    Frame();
    CContactInfo withPlayer = ContactWith(Player());
    zone.OnTriggerEnter(withPlayer);
    // The absent boss must not get in the way of the death itself: the player dies and the zone's
    // own counter still rises.
    EXPECT_EQ(PlayerState::Dead, Player().GetState());
    EXPECT_EQ(1u, zone.GetKills());
}

TEST_F(PassageObjects, MeshZoneKillsOnlyThePlayerAndCullingSwitchesItsShapes)
{
    Load(GateAsset("CAssetDeathZoneMesh", "60:60", -70.0f) + GateAsset("CAssetDoor", "40:40", -60.0f));
    auto& zone = Get<CAssetDeathZoneMesh>("60:60");
    Frame();
    ASSERT_EQ(1u, zone.GetTrigger()->GetBodyCount()) << "its description's shapes";
    EXPECT_FALSE(zone.m_OnUpdateList);
    auto& door = Get<CAssetDoor>("40:40");
    CContactInfo other = ContactWith(door);
    zone.OnTriggerEnter(other);
    EXPECT_TRUE(BodiesOn(door));

    zone.Activate();
    EXPECT_TRUE(zone.GetTrigger()->IsEnabled()) << "activation does not switch it";
    zone.Disable(1);
    EXPECT_FALSE(zone.GetTrigger()->IsEnabled());
    zone.Enable(1);
    EXPECT_TRUE(zone.GetTrigger()->IsEnabled());

    // The zone stands at x -70, but its bounds must reach a point 60 units away at x -10. Bounds
    // drawn tightly around the position would fail here.
    zone.UpdateBounds();
    EXPECT_TRUE(zone.m_Bounds.ContainsPoint(CKVector3(-10.0f, 0.0f, 0.0f)));

    CContactInfo withPlayer = ContactWith(Player());
    // No update follows: unlike the alternative zone, this one kills on the contact itself.
    zone.OnTriggerEnter(withPlayer);
    EXPECT_EQ(PlayerState::Dead, Player().GetState());
}

} // namespace
} // namespace test_objects
