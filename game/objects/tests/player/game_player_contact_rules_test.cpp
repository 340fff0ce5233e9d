// The player's contact rules against the level objects they name, one row
// a rule: what the contact answers and what it does to the player and the
// object.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/electro/game_spider_objects.h"
#include "jx_objects/first/game_first_objects.h"
#include "jx_objects/remaining/game_level_configurators.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_wall_no_wall_jump.h"

#include "jx_assets/background/game_asset_background_physic.h"
#include "jx_assets/physic/game_contact_assets.h"
#include "jx_assets/physic/game_contact_rules.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_owner.h"
#include "jx_app/settings/game_settings.h"

#include "tests/support/game_asset_fixtures.h"
#include "tests/support/game_small_spider_double.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using namespace game;

// A body set that reports itself as a trigger and changes nothing else; the trigger test below
// puts it on the other side of a contact.
class CTriggerSide final : public CPhysicBodySet
{
public:
    explicit CTriggerSide(CPhysicOwner* owner) : CPhysicBodySet(owner) {}
    bool IsTrigger() const override { return true; }
};

// n is the direction from the other object towards the player (the negated
// point normal); the point sits at height z.
CContactInfo Contact(CAsset& other, const CKVector3& n, f32 z = 5.0f)
{
    // One contact point is filled in and the rest is zeroed. m_Other therefore stays null, and a
    // test that needs a body set on the other side has to set it afterwards.
    CContactInfo contact{};
    contact.m_Kind = eContactStay;
    contact.m_OtherAsset = &other;
    contact.m_PointCount = 1;
    // The report's normal points the other way from n: FROM_BELOW, (0, 0, 1), is stored as (0, 0,
    // -1).
    contact.m_Points[0].m_Normal = -n;
    contact.m_Points[0].m_Position = CKVector3(0.0f, 0.0f, z);
    return contact;
}

// The names tell where the object lies, the vectors where it pushes the player: an object below
// pushes up, one above pushes down.
const CKVector3 FROM_BELOW(0.0f, 0.0f, 1.0f);
const CKVector3 kContactFromAbove(0.0f, 0.0f, -1.0f);
// The object lies to the player's right: the player is pushed left.
const CKVector3 WALL_RIGHT(-1.0f, 0.0f, 0.0f);
const CKVector3 WALL_LEFT(1.0f, 0.0f, 0.0f);

// One rule: the object to build, the state and facing of the player, the contact, and what is
// expected of them afterwards.
struct SRow
{
    const char* m_Rule;
    // A factory and not an object, so that the table can be written in one piece while the loop
    // builds the object when it reaches the row.
    std::function<CAsset*()> m_Make;
    PlayerState m_State;
    s8 m_Facing;
    CKVector3 m_N;
    // Besides the expected answer this picks the height of the contact point: 5, the player's own
    // height, for a refused row and 4 for an accepted one.
    bool m_Accepted;
    // May be null, in which case the row checks nothing but the answer.
    std::function<void(CAssetPlayer&, CAsset&)> m_Check;
    // Stands last with a default, so a row names its kind only when it needs eContactBegin.
    s32 m_Kind = eContactStay;
};

// Returns a closure that creates a new T at each call and runs the setup on it, if there is one.
// The caller owns the object.
template <class T> std::function<CAsset*()> Make(std::function<void(T&)> setup = nullptr)
{
    return [setup]
    {
        auto* asset = new T();
        if (setup)
        {
            setup(*asset);
        }
        return asset;
    };
}

// The cast is not checked, so this is for the rows that build a hunter. The state is compared as a
// plain number.
s32 Hunter(CAsset& a)
{
    return static_cast<CAssetSpiderHunter&>(a).m_State;
}

TEST(PlayerContactRules, OneRowARule)
{
    // Builds a hunter already in the given state, so a row can start from 5, the stunned state,
    // without a first dash to bring it there.
    auto hunterIn = [](s32 state) { return Make<CAssetSpiderHunter>([state](auto& h) { h.m_State = state; }); };
    const SRow rows[] = {
        {"edge point at the player's own height", Make<CAssetBackgroundPhysic>(), PlayerState::Run, 1,
         CKVector3(0.995f, 0.0f, 0.0f), false, nullptr},
        {"small spider vetoed", Make<test_assets::CDubBossPhase3SmallSpider>(), PlayerState::Run, 1, FROM_BELOW, false,
         nullptr},
        {"hunter pounded", hunterIn(0), PlayerState::GroundPound, 1, FROM_BELOW, true,
         [](CAssetPlayer&, CAsset& o) { EXPECT_EQ(Hunter(o), 4); }},
        {"hunter dashed into its front: stunned, the dash ends", hunterIn(0), PlayerState::Dash, 1, WALL_RIGHT, true,
         [](CAssetPlayer& p, CAsset& o)
         {
             // From 0 the dash into the front leads to 5. The next row starts at 5 and a second
             // dash leads to 4, the state a pound reaches at once.
             EXPECT_EQ(Hunter(o), 5);
             EXPECT_EQ(p.m_State, PlayerState::Idle);
         }},
        {"stunned hunter dashed again: out", hunterIn(5), PlayerState::Dash, -1, WALL_LEFT, true,
         [](CAssetPlayer&, CAsset& o) { EXPECT_EQ(Hunter(o), 4); }},
        {"hunter dashed from behind kills and resets it", hunterIn(2), PlayerState::Dash, -1, WALL_RIGHT, true,
         [](CAssetPlayer&, CAsset& o) { EXPECT_EQ(Hunter(o), 0); }},
        {"hunter touched running kills, except in its state 10", hunterIn(10), PlayerState::Run, 1, WALL_RIGHT, true,
         [](CAssetPlayer&, CAsset& o) { EXPECT_EQ(Hunter(o), 10); }},
        {"stunned hunter is harmless", hunterIn(5), PlayerState::Run, 1, WALL_RIGHT, true,
         [](CAssetPlayer&, CAsset& o) { EXPECT_EQ(Hunter(o), 5); }},
        {"breakable of two hits pounded: cracked, still standing",
         Make<CAssetBreakable>([](auto& b) { b.m_HitsLeft = 2; }), PlayerState::GroundPound, 1, FROM_BELOW, true,
         [](CAssetPlayer&, CAsset& o)
         {
             // The hit is counted at the contact's begin, so 2 becomes 1. Two rows further down
             // the same platform gets an eContactStay report instead and keeps its 2, which stops
             // one pound from taking a hit at each report.
             EXPECT_EQ(static_cast<CAssetBreakable&>(o).m_HitsLeft, 1);
             EXPECT_TRUE(static_cast<CAssetBreakable&>(o).m_Intact);
         },
         eContactBegin},
        {"breakable of its last hit pounded: broken", Make<CAssetBreakable>(), PlayerState::GroundPound, 1, FROM_BELOW,
         true,
         [](CAssetPlayer&, CAsset& o)
         {
             // A platform built without a setup has one hit left, so this pound takes it to the
             // end. The break shows as two flags: no longer intact, and a break pending.
             EXPECT_FALSE(static_cast<CAssetBreakable&>(o).m_Intact);
             EXPECT_TRUE(static_cast<CAssetBreakable&>(o).m_BreakPending);
         },
         eContactBegin},
        {"breakable under a pound, a later report of the contact: one hit only",
         Make<CAssetBreakable>([](auto& b) { b.m_HitsLeft = 2; }), PlayerState::GroundPound, 1, FROM_BELOW, true,
         [](CAssetPlayer&, CAsset& o) { EXPECT_EQ(static_cast<CAssetBreakable&>(o).m_HitsLeft, 2); }},
        {"dancing ground showing its on look bounces the pound",
         Make<CAssetDancingGround>([](auto& g) { g.m_OnShown = true; }), PlayerState::GroundPound, 1, FROM_BELOW, true,
         [](CAssetPlayer& p, CAsset& o)
         {
             auto& ground = static_cast<CAssetDancingGround&>(o);
             EXPECT_EQ(p.m_State, PlayerState::Fall);
             // The bounce replaces the falling speed of -3 that the loop sets. The state becomes
             // Fall even though the player now moves upwards.
             EXPECT_FLOAT_EQ(p.m_Velocity.z, 42.0f);
             EXPECT_FALSE(ground.IsOnShown()) << "the bounce shows the off look";
             // After a bounce the ground waits on its off look and is not gone. The next row shows
             // that a ground on its off look breaks under a pound.
             EXPECT_TRUE(ground.m_Waiting);
             EXPECT_FALSE(ground.IsGone());
         }},
        {"dancing ground on its off look breaks under the pound", Make<CAssetDancingGround>(), PlayerState::GroundPound,
         1, FROM_BELOW, true,
         [](CAssetPlayer&, CAsset& o)
         {
             EXPECT_TRUE(static_cast<CAssetDancingGround&>(o).IsGone());
             EXPECT_TRUE(static_cast<CAssetDancingGround&>(o).IsBreakRequested());
         }},
        {"breakable wall dashed into its front breaks", Make<CAssetBreakableWall>(), PlayerState::Dash, 1, WALL_RIGHT,
         true,
         [](CAssetPlayer& p, CAsset& o)
         {
             EXPECT_TRUE(static_cast<CAssetBreakableWall&>(o).m_BreakPending);
             // A wall that breaks is not kept as one to slide on or jump from, although the
             // contact is the same WALL_RIGHT that gives side 1 in the next row.
             EXPECT_EQ(p.m_WallSide, 0);
         }},
        {"breakable wall touched is remembered and slid on", Make<CAssetBreakableWall>(), PlayerState::Fall, -1,
         WALL_RIGHT, true,
         [](CAssetPlayer& p, CAsset& o)
         {
             EXPECT_EQ(p.m_WallContact, &o);
             // The side has the opposite sign of n.x: n is (-1, 0, 0) for a wall on the right,
             // which gives 1. The player faces -1 here, so the side follows the contact and not
             // the facing.
             EXPECT_EQ(p.m_WallSide, 1);
             EXPECT_FALSE(static_cast<CAssetBreakableWall&>(o).m_BreakPending);
         }},
        {"wall to the left", Make<CAssetBackgroundPhysic>(), PlayerState::Fall, 1, WALL_LEFT, true,
         [](CAssetPlayer& p, CAsset&)
         {
             // The mirror of the row before: n.x is 1, so the side is -1, while the facing is 1.
             EXPECT_EQ(p.m_WallSide, -1);
             // The background stops a fall against its side.
             EXPECT_FLOAT_EQ(p.m_Velocity.x, 0.0f);
             // The sideways speed goes from 4 to 0, but the fall keeps its -3: a wall must not
             // hold the player up.
             EXPECT_FLOAT_EQ(p.m_Velocity.z, -3.0f);
         }},
        {"a no-wall-jump wall gives no wall jump", Make<CAssetWallNoWallJump>(), PlayerState::Fall, 1, WALL_RIGHT, true,
         [](CAssetPlayer& p, CAsset&) { EXPECT_EQ(p.m_WallSide, 0); }},
        {"a ball gives no wall jump and is accepted", Make<CAssetPhysicBall>(), PlayerState::Run, 1, WALL_RIGHT, true,
         [](CAssetPlayer& p, CAsset&) { EXPECT_EQ(p.m_WallSide, 0); }},
        {"a ceiling ends the rise", Make<CAssetBackgroundPhysic>(), PlayerState::Jump, 1, kContactFromAbove, true,
         [](CAssetPlayer& p, CAsset&)
         {
             // The loop starts the player in jump phase 2, so 3 is a change made by this contact.
             EXPECT_EQ(p.m_JumpPhase, 3u);
             EXPECT_FLOAT_EQ(p.m_Velocity.z, 0.0f);
         }},
        {"falling onto the background stops the fall", Make<CAssetBackgroundPhysic>(), PlayerState::Fall, 1, FROM_BELOW,
         true,
         [](CAssetPlayer& p, CAsset&)
         {
             // The ground takes the speed along its normal and no more: z goes from -3 to 0 and x
             // keeps its 4.
             EXPECT_FLOAT_EQ(p.m_Velocity.z, 0.0f);
             EXPECT_FLOAT_EQ(p.m_Velocity.x, 4.0f);
             EXPECT_TRUE(p.m_GroundSpecial);
             // The contact itself does not end the fall. The change to Idle comes with
             // CheckLanding, which the pound landing test below calls.
             EXPECT_EQ(p.m_State, PlayerState::Fall);
         }},
        {"a ground tile is the level's own ground", Make<CAssetGroundTile>(), PlayerState::Fall, 1, FROM_BELOW, true,
         [](CAssetPlayer& p, CAsset&) { EXPECT_TRUE(p.m_GroundSpecial); }},
    };
    // Player and object are built anew for each row, so neither state nor velocity is carried from
    // one rule to the next.
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_Rule);
        CAssetPlayer player;
        // Height 5 is the reference for the contact points that the loop places at 4 or at 5.
        player.SetPosition(CKVector3(0.0f, 0.0f, 5.0f));
        player.m_State = row.m_State;
        player.m_JumpPhase = 2;
        player.m_Facing = row.m_Facing;
        // Both parts differ from zero, so a check can tell which of them a contact has cleared.
        player.m_Velocity = CKVector3(4.0f, 0.0f, -3.0f);
        std::unique_ptr<CAsset> other(row.m_Make());
        // Off the player's height, so that only the first row is an edge.
        CContactInfo contact = Contact(*other, row.m_N, row.m_Accepted ? 4.0f : 5.0f);
        // Contact writes eContactStay, so the row's own kind has to be set before the report is
        // given to the player.
        contact.m_Kind = row.m_Kind;
        EXPECT_EQ(player.OnCollision(contact), row.m_Accepted);
        if (row.m_Check)
        {
            row.m_Check(player, *other);
        }
    }
}

TEST(PlayerContactRules, TriggerContactsAreAcceptedUntouched)
{
    // Takes the small spider that the table above shows as vetoed. Once its side of the contact is
    // a trigger, the same asset is accepted.
    CAssetPlayer player;
    test_assets::CDubBossPhase3SmallSpider spider;
    CTriggerSide side(&spider);
    CContactInfo contact = Contact(spider, WALL_RIGHT);
    // The contact holds a plain pointer, so the side must live until OnCollision has returned.
    contact.m_Other = &side;
    EXPECT_TRUE(player.OnCollision(contact));
    // WALL_RIGHT from a solid object gives side 1, so 0 shows that the wall rule was not applied.
    EXPECT_EQ(player.m_WallSide, 0);
}

TEST(PlayerPoundLanding, TheBallSpawnerHearsOfItInThemeBLevelOneOnly)
{
    // Comes first, because the spawner below is created from its class name.
    LinkObjectClasses();
    test_assets::CAssetDataScope data;
    CAssetManager manager;
    CGameSettings settings;
    auto& spawner = static_cast<CAssetSpawnerPhysicBalls&>(
        *manager.CreateAsset("CAssetSpawnerPhysicBalls", CKVector3(), CKQuaternion(), true));
    CAssetPlayer player;
    // A player built by hand gets its physic component here. The rows set the ground contact on it
    // before the landing is checked.
    player.SetPhysic(player.AddComponent<CComponentPhysic>());
    // The first row meets all three conditions; each of the others breaks one of them: the state,
    // the level, the theme.
    const struct
    {
        char m_Theme;
        s32 m_Level;
        PlayerState m_State;
        u32 m_Heard;
    } rows[] = {
        {'B', 1, PlayerState::GroundPound, 1},
        {'B', 1, PlayerState::Fall, 0},
        {'B', 2, PlayerState::GroundPound, 0},
        {'A', 1, PlayerState::GroundPound, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.m_Theme << row.m_Level << " state " << int(row.m_State));
        settings.SetThemeLetter(row.m_Theme);
        settings.m_CurrentLevel = row.m_Level;
        // Spawner and player are shared by all rows, so the count is reset and the state set again
        // before each landing.
        spawner.m_PoundLandings = 0;
        player.m_State = row.m_State;
        // Falling speed and ground contact together set up the landing; without them the row would
        // test no landing at all.
        player.m_Velocity = CKVector3(0.0f, 0.0f, -5.0f);
        player.GetPhysic()->m_GroundContact = true;
        player.CheckLanding();
        EXPECT_EQ(spawner.m_PoundLandings, row.m_Heard);
        // Holds in every row: whether the spawner hears of it or not, the landing itself ends in
        // Idle.
        EXPECT_EQ(player.m_State, PlayerState::Idle);
    }
}

// The physics filter's rows on the breakable platform, with the real
// platform and player: the last hit of a pound breaks it at the contact's
// begin and lets the player through; the broken platform stops no pound.
TEST(PlayerContactRules, TheFilterBreaksAPoundedPlatformOnItsLastHitOnly)
{
    // m_Handled serves for several expectations below: the filter's answer, the contact switched
    // off, the platform broken and its break pending go together.
    const struct
    {
        const char* m_Name;
        u8 m_HitsLeft;
        PlayerState m_State;
        bool m_Handled;
    } rows[] = {
        {"last hit, pounding: broken, the contact off", 1, PlayerState::GroundPound, true},
        {"two hits, pounding: left to the player", 2, PlayerState::GroundPound, false},
        {"last hit, falling: solid", 1, PlayerState::Fall, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        b2World world(b2Vec2(0.0f, 0.0f));
        b2BodyDef definition;
        b2Body* a = world.CreateBody(&definition);
        // The definition is used again for the second body. The first was created static, the
        // default, and Box2D makes no contact between two static bodies.
        definition.type = b2_dynamicBody;
        // Boxes of half size 0.5 with centres 0.9 apart overlap by 0.1, so the step finds them
        // touching.
        definition.position.Set(0.0f, 0.9f);
        b2Body* b = world.CreateBody(&definition);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        a->CreateFixture(&box, 1.0f);
        b->CreateFixture(&box, 1.0f);
        // Box2D creates its contacts during a step; before it the contact list is empty.
        world.Step(0.016f, 1, 1);
        b2Contact* contact = world.GetContactList();
        // An assertion and not an expectation, because the pointer is used right below.
        ASSERT_NE(contact, nullptr);
        // Platform and player have no tie to the two bodies. The rules get them as arguments, and
        // the contact is there to be switched on or off.
        CAssetBreakable platform;
        platform.m_HitsLeft = row.m_HitsLeft;
        CAssetPlayer player;
        player.m_State = row.m_State;
        CAssetContactRules rules;
        // With two hits left the filter leaves the platform alone, and the player's own rule
        // counts the hit, as the row of the cracked platform shows. A fall is not handled, even on
        // the last hit.
        EXPECT_EQ(rules.OnBeginContact(contact, &platform, &player), row.m_Handled);
        EXPECT_EQ(contact->IsEnabled(), !row.m_Handled);
        EXPECT_EQ(platform.IsIntact(), !row.m_Handled);
        EXPECT_EQ(platform.m_BreakPending, row.m_Handled);
        // The next steps of a broken platform let the pound through.
        EXPECT_EQ(rules.OnPreSolve(contact, &platform, &player),
                  row.m_Handled && row.m_State == PlayerState::GroundPound);
    }
}

} // namespace
