// The contact listener in a real Box2D world with asset doubles: the rules
// of breakables, movable platforms, dancing and sound grounds and spiders,
// trigger enter and exit pairs, immediate and queued vetoes, the impulses,
// the full queue, and the level body and purged records.
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_contact_assets.h"
#include "jx_assets/physic/game_contact_rules.h"
#include "tests/support/game_contact_player_double.h"
#include "tests/support/game_small_spider_double.h"

#include "jx_app/physics/game_physic_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CContactInfo;
using game::CPhysicManager;

// Who touched whose trigger.
struct STriggerSides
{
    game::SBodyRecord* m_Intruder;
    game::SBodyRecord* m_Trigger;
};

// All CLogged assets append to this one log, in the order they are notified. It outlives a single
// test, so SetUp clears it, and a test that starts a second scene must clear it again or the old
// entries are counted too.
std::vector<std::string> g_ContactLog;

// Any kind that is neither begin nor stay reads as "end", so an unexpected value shows up in the
// log under that name.
const char* KindName(s32 kind)
{
    return kind == game::eContactBegin ? "begin" : kind == game::eContactStay ? "stay" : "end";
}

// The trigger flag belongs to the component and is separate from the sensor flag of the Box2D
// fixture. A test that wants a working trigger sets both through Add.
class CLoggedComponent final : public game::CComponentPhysicBase
{
public:
    CLoggedComponent(game::CAsset* owner, bool trigger) : CComponentPhysicBase(owner), m_Trigger(trigger) {}
    bool IsTrigger() const override { return m_Trigger; }
    bool m_Trigger;
};

// An asset of class Base that logs its notifications under its name.
template <class Base> class CLogged final : public Base
{
public:
    explicit CLogged(const char* name) : m_Name(name) {}

    // The order inside matters: the entry is logged, the contact copied, the handler run, and only
    // then the answer given. A handler can therefore read m_LastContact of the notification it is
    // running in. Returning false is the veto.
    bool NotifyCollision(CContactInfo& contact) override
    {
        g_ContactLog.push_back(m_Name + " collision " + KindName(contact.m_Kind));
        // This is a copy of the structure, but the component and asset pointers in it still refer
        // to the live objects and are worth reading only while those exist.
        m_LastContact = contact;
        if (m_OnCollision)
        {
            m_OnCollision();
        }
        return !m_Veto;
    }
    // The owner of the trigger is this side; the intruder the other.
    void NotifyTriggerEnter(CContactInfo& c) override { Log("trigger-enter", {c.m_OtherBody, c.m_SelfBody}); }
    // For the three trigger notifications the own body is the trigger, so the other body goes
    // first as the intruder.
    void NotifyTriggerStay(CContactInfo& c) override { Log("trigger-stay", {c.m_OtherBody, c.m_SelfBody}); }
    void NotifyTriggerExit(CContactInfo& c) override { Log("trigger-exit", {c.m_OtherBody, c.m_SelfBody}); }
    // Here the asset is the intruder, so its own body goes first. Both partners of one overlap
    // thus store the same pair: with a player in a trigger, each holds the player's record as
    // m_Intruder and the trigger's as m_Trigger.
    void NotifyEnterTrigger(CContactInfo& c) override { Log("enter-trigger", {c.m_SelfBody, c.m_OtherBody}); }
    void NotifyStayInTrigger(CContactInfo& c) override { Log("stay-in-trigger", {c.m_SelfBody, c.m_OtherBody}); }
    void NotifyExitTrigger(CContactInfo& c) override { Log("exit-trigger", {c.m_SelfBody, c.m_OtherBody}); }

    // Only the latest pair of sides is kept, whichever of the six notifications brought it; the
    // log keeps the full sequence.
    void Log(const char* what, const STriggerSides& sides)
    {
        m_LastTrigger = sides;
        g_ContactLog.push_back(m_Name + " " + what);
    }

    std::string m_Name;
    bool m_Veto = false;
    // Runs on every collision notification, begin and stay alike, so a handler that must act once
    // has to guard itself.
    std::function<void()> m_OnCollision;
    CContactInfo m_LastContact = {};
    STriggerSides m_LastTrigger = {};
};

// The dancing ground as the rules see it: its on look, and what it was asked.
class CDancingGroundDouble : public game::CAsset, public game::IContactDancingGround
{
public:
    // The class id of the interface is answered here and everything else is left to CAsset, so the
    // double still passes for a plain asset. The other doubles below follow the same pattern.
    bool IsA(u32 classId) const override
    {
        return classId == game::IContactDancingGround::CLASS_ID || game::CAsset::IsA(classId);
    }
    bool IsOnShown() const override { return m_OnShown; }
    // Counted so that a test can show the rules leave bouncing alone.
    void Bounce() override { ++m_Bounces; }
    void Break() override { ++m_Breaks; }
    bool m_OnShown = false;
    int m_Bounces = 0;
    int m_Breaks = 0;
};

// The spiders as the rules see them: their class and their state.
class CSpiderElectricDouble : public game::CAsset, public game::IContactSpiderElectric
{
public:
    bool IsA(u32 classId) const override
    {
        return classId == game::IContactSpiderElectric::CLASS_ID || game::CAsset::IsA(classId);
    }
    s32 GetSpiderState() const override { return 3; }
};

class CSpiderHunterDouble : public game::CAsset, public game::IContactSpiderHunter
{
public:
    bool IsA(u32 classId) const override
    {
        return classId == game::IContactSpiderHunter::CLASS_ID || game::CAsset::IsA(classId);
    }
    s32 GetHunterState() const override { return m_State; }
    void SetHunterState(s32 state) override { m_State = state; }
    s32 m_State = 0;
};

// The breakable platform as the rules see it: its hits, and its breaks.
class CBreakableDouble : public game::CAsset, public game::IContactBreakable
{
public:
    bool IsA(u32 classId) const override
    {
        return classId == game::IContactBreakable::CLASS_ID || game::CAsset::IsA(classId);
    }
    u32 GetHitsLeft() const override { return m_HitsLeft; }
    bool IsIntact() const override { return m_HitsLeft > 0; }
    // The count is unsigned, so it stops at zero instead of wrapping: 2 goes to 1, 1 to 0, and 0
    // stays 0. IsIntact turns false on the step from 1 to 0.
    void Break() override { m_HitsLeft = m_HitsLeft > 0 ? m_HitsLeft - 1 : 0; }
    u32 m_HitsLeft = 2;
};

// The movable platform as the one-way rule sees it: its displacement.
class CMovablePlatformDouble : public game::CAsset, public game::IContactMovablePlatform
{
public:
    bool IsA(u32 classId) const override
    {
        return classId == game::IContactMovablePlatform::CLASS_ID || game::CAsset::IsA(classId);
    }
    CKVector3 GetPlatformVelocity() const override { return m_Velocity; }
    CKVector3 m_Velocity;
};

// One object of a scene. It owns the asset and the component; the body and the record are plain
// pointers that must not be used once the component has been destroyed and its body taken away.
struct SThing
{
    std::unique_ptr<game::CAsset> m_Asset;
    // Declared after the asset on purpose: members are destroyed in reverse order, so the
    // component goes first, while the owner it was built with still exists.
    std::unique_ptr<CLoggedComponent> m_Component;
    b2Body* m_Body = nullptr;
    game::SBodyRecord* m_Record = nullptr;
};

// Each test builds a scene with Add, sets the doubles' state, calls Step and then reads the log,
// the contacts and the bodies. Things are numbered in the order they were added. To build a second
// scene in the same test, clear m_Things, reset the world and clear the log, in that order.
class PhysicContacts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ContactLog.clear();
        // The current rules are shared by the whole process, so the former ones are kept and put
        // back in TearDown.
        m_PreviousRules = game::CPhysicContactRules::SetCurrent(&m_Rules);
        ASSERT_TRUE(m_Physics.Init());
    }
    void TearDown() override
    {
        // Components first, while the world is there to take their bodies.
        m_Things.clear();
        // m_Rules dies with the fixture, so the shared pointer must stop referring to it before
        // then.
        game::CPhysicContactRules::SetCurrent(m_PreviousRules);
    }
    game::CAssetContactRules m_Rules;
    game::CPhysicContactRules* m_PreviousRules = nullptr;

    // Builds a box of half height 0.5 and the asset behind it. The full contact height of two
    // boxes is 1.0, so one placed at y 0.9 above another at y 0 starts 0.1 deep and touches it in
    // the first step. The returned reference is to a heap object and survives later calls, until
    // m_Things is cleared.
    template <class T>
    CLogged<T>& Add(const char* name, const b2Vec2& position, b2BodyType type, bool sensor = false,
                    bool trigger = false, f32 halfWidth = 0.5f)
    {
        SThing thing;
        // The typed pointer is kept beside the owning one because SThing stores only the base
        // class, while the caller needs the members of the double.
        CLogged<T>* asset = new CLogged<T>(name);
        thing.m_Asset.reset(asset);
        thing.m_Component.reset(new CLoggedComponent(asset, trigger));
        // Ties the asset to its component; the component already got its owner in the constructor,
        // so the link now runs both ways.
        asset->SetPhysicBodies(thing.m_Component.get());
        b2BodyDef definition;
        definition.type = type;
        definition.position = position;
        // Without rotation the boxes stay upright under contact, which keeps the normals along the
        // vertical for the tests that check them.
        definition.fixedRotation = true;
        thing.m_Body = m_Physics.GetWorld()->CreateBody(&definition);
        b2PolygonShape box;
        box.SetAsBox(halfWidth, 0.5f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.isSensor = sensor;
        thing.m_Body->CreateFixture(&fixture);
        thing.m_Record = thing.m_Component->AddBody(thing.m_Body);
        m_Things.push_back(std::move(thing));
        return *asset;
    }
    // The index is the order of the Add calls since the last clear. The reference points into the
    // vector, so a further Add may invalidate it.
    SThing& Thing(size_t index) { return m_Things[index]; }

    // Box2D decides which fixture becomes A, so both orders are tried. A contact exists as soon as
    // the bounding boxes overlap, so finding one does not prove that the shapes touch. The pointer
    // belongs to the world and should be looked up again after a step or a reset.
    const b2Contact* ContactBetween(const b2Body* a, const b2Body* b) const
    {
        for (const b2Contact* c = m_Physics.GetWorld()->GetContactList(); c != nullptr; c = c->GetNext())
        {
            const b2Body* x = c->GetFixtureA()->GetBody();
            const b2Body* y = c->GetFixtureB()->GetBody();
            if ((x == a && y == b) || (x == b && y == a))
                return c;
        }
        return nullptr;
    }
    // Compares whole entries, name included, so two assets of the same name in one scene are
    // counted together.
    static size_t Count(const std::string& entry)
    {
        size_t n = 0;
        for (const std::string& e : g_ContactLog)
            n += e == entry ? 1 : 0;
        return n;
    }

    CPhysicManager m_Physics;
    // Declared after m_Physics, so that it would be destroyed before the world in any case.
    std::vector<SThing> m_Things;
};

// Breaking needs both conditions at once: one hit left and a player in the ground pound state.
// When it happens the player gets its slam hit, the contact is disabled so that it passes through,
// and neither side hears of a collision. In the two other rows the contact behaves as an ordinary
// one and each side gets one begin.
TEST_F(PhysicContacts, ABreakableBreaksOnlyOnItsLastHitUnderAGroundPound)
{
    const struct
    {
        u8 m_HitsLeft;
        s32 m_PlayerState;
        bool m_Broken;
    } cases[] = {
        {2, test_player::CAssetPlayer::eStateGroundPound, false},
        {1, test_player::CAssetPlayer::eStateGroundPound, true},
        {1, test_player::CAssetPlayer::eStateJump, false},
    };
    for (const auto& c : cases)
    {
        // The components have to let go of their bodies before Reset replaces the scene; the other
        // way round they would hold bodies that are gone.
        m_Things.clear();
        ASSERT_TRUE(m_Physics.Reset());
        g_ContactLog.clear();
        auto& breakable = Add<CBreakableDouble>("breakable", b2Vec2(0.0f, 0.0f), b2_staticBody);
        auto& player = Add<test_player::CAssetPlayer>("player", b2Vec2(0.0f, 0.9f), b2_dynamicBody);
        breakable.m_HitsLeft = c.m_HitsLeft;
        player.m_State = c.m_PlayerState;
        m_Physics.Step(16);
        // std::to_string promotes the u8 to an integer, so the message shows the digit; streamed
        // directly, the value would print as a character.
        const std::string what = "hits " + std::to_string(c.m_HitsLeft) + ", state " + std::to_string(c.m_PlayerState);
        EXPECT_EQ(c.m_Broken, !breakable.IsIntact()) << what;
        EXPECT_EQ(c.m_Broken, player.m_SlamHit == 1) << what;
        EXPECT_EQ(c.m_Broken ? 0u : 1u, Count("breakable collision begin")) << what;
        EXPECT_EQ(c.m_Broken ? 0u : 1u, Count("player collision begin")) << what;
        const b2Contact* contact = ContactBetween(Thing(0).m_Body, Thing(1).m_Body);
        ASSERT_NE(nullptr, contact) << what;
        EXPECT_EQ(!c.m_Broken, contact->IsEnabled()) << what;
    }
}

TEST_F(PhysicContacts, APlayerRisesThroughAStillPlatformAndLandsWhenFalling)
{
    // The two passes differ in nothing but the sign of the player's velocity, so that alone
    // decides between passing and landing.
    for (const f32 vertical : {0.5f, -0.5f})
    {
        m_Things.clear();
        ASSERT_TRUE(m_Physics.Reset());
        g_ContactLog.clear();
        Add<CMovablePlatformDouble>("platform", b2Vec2(0.0f, 0.0f), b2_kinematicBody, false, false, 3.0f);
        auto& player = Add<test_player::CAssetPlayer>("player", b2Vec2(0.0f, 0.95f), b2_dynamicBody);
        // The asset's vertical is z, while the bodies use y for it. The velocity is set on the
        // asset only; the body itself starts at rest.
        player.m_Velocity = CKVector3(0.0f, 0.0f, vertical);
        m_Physics.Step(16);
        const b2Contact* contact = ContactBetween(Thing(0).m_Body, Thing(1).m_Body);
        ASSERT_NE(nullptr, contact);
        if (vertical > 0.0f)
        {
            // A one-way pass is silent: neither the platform nor the player is notified.
            EXPECT_TRUE(g_ContactLog.empty());
            EXPECT_FALSE(contact->IsEnabled());
        }
        else
        {
            EXPECT_EQ(1u, Count("platform collision begin"));
            EXPECT_EQ(1u, Count("player collision begin"));
            EXPECT_TRUE(contact->IsEnabled());
        }
    }
}

TEST_F(PhysicContacts, GroundsAreCrushedOrBrokenByAGroundPoundUnderTheirFlag)
{
    // One flag drives both grounds, with opposite results. With false the dancing ground breaks
    // and the sound ground holds; with true the dancing ground holds and the sound ground breaks.
    // The pairs stand 10 apart, so they cannot touch each other.
    for (const bool flag : {false, true})
    {
        m_Things.clear();
        ASSERT_TRUE(m_Physics.Reset());
        auto& dancing = Add<CDancingGroundDouble>("dancing", b2Vec2(0.0f, 0.0f), b2_staticBody);
        auto& sound = Add<game::CAssetSoundGround>("sound", b2Vec2(10.0f, 0.0f), b2_staticBody);
        auto& p1 = Add<test_player::CAssetPlayer>("p1", b2Vec2(0.0f, 0.9f), b2_dynamicBody);
        auto& p2 = Add<test_player::CAssetPlayer>("p2", b2Vec2(10.0f, 0.9f), b2_dynamicBody);
        dancing.m_OnShown = flag;
        sound.m_Open = flag;
        p1.m_State = p2.m_State = test_player::CAssetPlayer::eStateGroundPound;
        m_Physics.Step(16);
        // A dancing ground withstands while its on look shows; a sound ground
        // breaks only when open.
        EXPECT_EQ(!flag, dancing.m_Breaks == 1);
        EXPECT_EQ(0, dancing.m_Bounces) << "the player's collision bounces, not the rules";
        EXPECT_EQ(!flag, p1.m_SlamHit == 1);
        EXPECT_EQ(flag, sound.m_Broken == 1);
        // Unlike the dancing ground, a breaking sound ground gives the player no slam hit.
        EXPECT_EQ(0, p2.m_SlamHit);
        // A contact stays enabled exactly where the ground held: things 0 and 2 are the dancing
        // pair, 1 and 3 the sound pair.
        EXPECT_EQ(flag, ContactBetween(Thing(0).m_Body, Thing(2).m_Body)->IsEnabled());
        EXPECT_EQ(!flag, ContactBetween(Thing(1).m_Body, Thing(3).m_Body)->IsEnabled());
    }
}

// Three separate pairs, 10 apart: things 0 to 2 are the spiders and 3 to 5 the players above them.
// All three contacts end up disabled, but a disabled contact does not mean silence, and the log
// counts tell the cases apart.
TEST_F(PhysicContacts, SpidersLetThePlayerThroughButAreStillReported)
{
    auto& spider = Add<CSpiderElectricDouble>("electric", b2Vec2(0.0f, 0.0f), b2_staticBody);
    auto& small = Add<test_assets::CDubBossPhase3SmallSpider>("small", b2Vec2(10.0f, 0.0f), b2_staticBody);
    auto& hunter = Add<CSpiderHunterDouble>("hunter", b2Vec2(20.0f, 0.0f), b2_staticBody);
    auto& p1 = Add<test_player::CAssetPlayer>("p1", b2Vec2(0.0f, 0.9f), b2_dynamicBody);
    Add<test_player::CAssetPlayer>("p2", b2Vec2(10.0f, 0.9f), b2_dynamicBody);
    auto& p3 = Add<test_player::CAssetPlayer>("p3", b2Vec2(20.0f, 0.9f), b2_dynamicBody);
    (void)spider;
    (void)small;
    (void)p1;
    // The hunter case needs this state together with the super power set on its player, p3.
    hunter.m_State = game::IContactSpiderHunter::STATE_POUNDABLE;
    p3.m_SuperPower = 1;
    m_Physics.Step(16);
    EXPECT_FALSE(ContactBetween(Thing(0).m_Body, Thing(3).m_Body)->IsEnabled());
    EXPECT_FALSE(ContactBetween(Thing(1).m_Body, Thing(4).m_Body)->IsEnabled());
    EXPECT_FALSE(ContactBetween(Thing(2).m_Body, Thing(5).m_Body)->IsEnabled());
    EXPECT_EQ(1u, Count("electric collision stay"));
    EXPECT_EQ(1u, Count("small collision begin"));
    EXPECT_EQ(1u, Count("small collision stay"));
    // The hunter's contact is begun, then passed over while the super power lasts.
    EXPECT_EQ(1u, Count("hunter collision begin"));
    EXPECT_EQ(0u, Count("hunter collision stay"));
}

TEST_F(PhysicContacts, ATriggerAndItsIntruderGetEnterAndExitPairs)
{
    auto& trigger = Add<game::CAsset>("trigger", b2Vec2(0.0f, 0.0f), b2_staticBody, true, true);
    auto& player = Add<test_player::CAssetPlayer>("player", b2Vec2(0.0f, 0.5f), b2_dynamicBody);
    // A sensor does not hold anything up, so gravity is switched off to keep the player where it
    // was placed.
    Thing(1).m_Body->SetGravityScale(0.0f);
    m_Physics.Step(16);
    // The total matters as much as the two entries: it rules out stay and collision notifications
    // in the step of the entry.
    EXPECT_EQ(2u, g_ContactLog.size());
    EXPECT_EQ(1u, Count("trigger trigger-enter"));
    EXPECT_EQ(1u, Count("player enter-trigger"));
    EXPECT_EQ(Thing(1).m_Record, trigger.m_LastTrigger.m_Intruder);
    EXPECT_EQ(Thing(0).m_Record, trigger.m_LastTrigger.m_Trigger);
    EXPECT_EQ(Thing(1).m_Record, player.m_LastTrigger.m_Intruder);
    EXPECT_EQ(Thing(0).m_Record, player.m_LastTrigger.m_Trigger);

    g_ContactLog.clear();
    // At a distance of 10 the boxes, which reach 1.0 together, are clearly apart, so the next step
    // ends the contact. Moving the body directly is allowed here because no step is running.
    Thing(1).m_Body->SetTransform(b2Vec2(0.0f, 10.0f), 0.0f);
    m_Physics.Step(16);
    EXPECT_EQ(2u, g_ContactLog.size());
    EXPECT_EQ(1u, Count("trigger trigger-exit"));
    EXPECT_EQ(1u, Count("player exit-trigger"));
    EXPECT_EQ(Thing(1).m_Record, trigger.m_LastTrigger.m_Intruder);
}

// The same scene is run twice with a ground that vetoes. In the first run the notification is
// immediate and the veto disables the contact; in the second it is queued, and the answer comes
// too late to change the contact.
TEST_F(PhysicContacts, AVetoDisablesTheContactAtOnceButNotFromTheQueue)
{
    auto& ground = Add<game::CAsset>("ground", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 3.0f);
    auto& box = Add<game::CAsset>("box", b2Vec2(0.0f, 0.95f), b2_dynamicBody);
    ground.m_Veto = true;
    m_Physics.Step(16);
    const b2Contact* contact = ContactBetween(Thing(0).m_Body, Thing(1).m_Body);
    ASSERT_NE(nullptr, contact);
    EXPECT_FALSE(contact->IsEnabled());
    // The ground vetoed side A or B: the box heard of it only when it came first.
    EXPECT_EQ(1u, Count("ground collision begin"));
    const CContactInfo& seen = ground.m_LastContact;
    EXPECT_EQ(Thing(0).m_Component.get(), seen.m_Self);
    EXPECT_EQ(Thing(1).m_Component.get(), seen.m_Other);
    EXPECT_EQ(&box, seen.m_OtherAsset);
    // A fatal check, because the next lines read the first point.
    ASSERT_GT(seen.m_PointCount, 0);
    // The normal points from the ground towards the box, in the x-z plane.
    EXPECT_NEAR(1.0f, seen.m_Points[0].m_Normal.z, 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, seen.m_Points[0].m_Normal.y);

    m_Things.clear();
    ASSERT_TRUE(m_Physics.Reset());
    g_ContactLog.clear();
    auto& ground2 = Add<game::CAsset>("ground", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 3.0f);
    auto& box2 = Add<game::CAsset>("box", b2Vec2(0.0f, 0.95f), b2_dynamicBody);
    ground2.m_Veto = true;
    // Setting this on the box alone is enough: the ground keeps its default, yet its veto no
    // longer disables the contact.
    box2.m_ImmediateContact = 0;
    m_Physics.Step(16);
    contact = ContactBetween(Thing(0).m_Body, Thing(1).m_Body);
    ASSERT_NE(nullptr, contact);
    EXPECT_TRUE(contact->IsEnabled());
    EXPECT_EQ(1u, Count("ground collision begin"));
    EXPECT_EQ(1u, Count("box collision begin"));
    EXPECT_EQ(1u, Count("box collision stay"));
    // The queue is already empty when Step returns, so the dispatch is part of the step.
    EXPECT_EQ(0u, m_Physics.GetContactReport().GetQueuedCount());
    // An impulse exists because the contact stayed enabled and the solver had to push the boxes
    // apart. Both components receive the same figure.
    EXPECT_GT(Thing(1).m_Component->m_LastContactImpulse, 0.0f);
    EXPECT_EQ(Thing(1).m_Component->m_LastContactImpulse, Thing(0).m_Component->m_LastContactImpulse);
    EXPECT_GT(box2.m_LastContact.m_PointCount, 0);
    // Each side sees the normal pointing from itself to the other: +1 in z for the ground in the
    // first run, -1 for the box here.
    EXPECT_NEAR(-1.0f, box2.m_LastContact.m_Points[0].m_Normal.z, 1e-5f);
}

// The scene must produce more records than the queue holds. Those beyond the limit are dropped
// rather than making it grow, and each record held gives one log entry, so the log size equals
// QUEUE_SIZE.
TEST_F(PhysicContacts, TheQueueHoldsAtMost1024RecordsBetweenDispatches)
{
    auto& ground = Add<game::CAsset>("ground", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 50.0f);
    ground.m_ImmediateContact = 0;
    // The boxes are 1 wide and 0.3 apart, so each overlaps its next three neighbours: 299 + 298 +
    // 297 = 894 pairs. With the 300 pairs on the ground that is 1194, so one record per pair would
    // already overflow. The last box stands at 44.7, still above the ground, which reaches to 50.
    for (s32 i = 0; i < 300; ++i)
    {
        Add<game::CAsset>("box", b2Vec2(-45.0f + 0.3f * f32(i), 0.9f), b2_dynamicBody).m_ImmediateContact = 0;
    }
    m_Physics.Step(16);
    EXPECT_EQ(size_t(game::CPhysicContactReport::QUEUE_SIZE), g_ContactLog.size());
    EXPECT_EQ(0u, m_Physics.GetContactReport().GetQueuedCount());
}

// The floor of a collision mesh has no record: the player leaving it must
// not switch it off.
TEST_F(PhysicContacts, TheLevelFloorStillCollidesAfterThePlayerLeavesIt)
{
    // The floor is created directly in the world instead of through Add, so it has neither
    // component nor record.
    const b2BodyDef floorDefinition;
    b2Body* floor = m_Physics.GetWorld()->CreateBody(&floorDefinition);
    b2PolygonShape box;
    box.SetAsBox(20.0f, 0.5f);
    b2Fixture* floorFixture = floor->CreateFixture(&box, 0.0f);
    Add<test_player::CAssetPlayer>("player", b2Vec2(0.0f, 2.0f), b2_dynamicBody);
    b2Body* player = Thing(0).m_Body;
    for (s32 i = 0; i < 60; ++i)
        m_Physics.Step(16);
    // At rest the centre is at 1.0: the floor's top at 0.5 plus the player's half height of 0.5.
    EXPECT_NEAR(1.0f, player->GetPosition().y, 0.05f);
    // Resting, it fell asleep: lifted, it is woken as the game does.
    player->SetTransform(b2Vec2(0.0f, 8.0f), 0.0f);
    player->SetAwake(true);
    m_Physics.Step(16);
    // Makes sure the contact really ended, since the checks after it are about what the end of a
    // contact leaves behind.
    ASSERT_EQ(nullptr, ContactBetween(floor, player));
    // 0xFFFF is Box2D's default mask, which collides with every category; a cleared mask would let
    // the player fall through in the second drop.
    EXPECT_EQ(0xFFFF, floorFixture->GetFilterData().maskBits);
    for (s32 i = 0; i < 120; ++i)
        m_Physics.Step(16);
    EXPECT_NEAR(1.0f, player->GetPosition().y, 0.05f);
}

// A component destroyed inside the step leaves its body with a cleared
// record; that body stops colliding when its contact ends.
// A component that goes away inside the step (its handler runs while the
// world is locked) has its body destroyed right after the step.
TEST_F(PhysicContacts, ABodyLeftByItsComponentInsideTheStepIsDestroyedRightAfterIt)
{
    auto& ground = Add<game::CAsset>("ground", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 3.0f);
    Add<game::CAsset>("box", b2Vec2(0.0f, 0.95f), b2_dynamicBody);
    u32 pendingInside = 0;
    // The world is locked here, so destroying the component can only file a request for its body,
    // and the count is read before the step ends to catch it waiting. Should the handler run
    // again, resetting an empty pointer does nothing.
    ground.m_OnCollision = [this, &pendingInside]()
    {
        Thing(1).m_Component.reset();
        pendingInside = m_Physics.GetPendingRequestCount();
    };
    m_Physics.Step(16);
    ASSERT_EQ(nullptr, Thing(1).m_Component);
    EXPECT_EQ(1u, pendingInside);
    EXPECT_EQ(0u, m_Physics.GetPendingRequestCount());
    // Only the ground is left. Thing(1).m_Body now points to a destroyed body and must not be
    // used.
    EXPECT_EQ(1, m_Physics.GetWorld()->GetBodyCount());
    EXPECT_EQ(0xFFFF, Thing(0).m_Body->GetFixtureList()->GetFilterData().maskBits);
    m_Physics.Step(16);
    // A second step shows that the request was carried out once and left nothing behind for later.
    EXPECT_EQ(1, m_Physics.GetWorld()->GetBodyCount());
}

// Body changes asked by a handler inside the step wait for its end and
// apply in the order asked; a request on a body destroyed before it is
// dropped; outside the step they apply at once.
TEST_F(PhysicContacts, BodyChangesInsideTheStepApplyInOrderRightAfterIt)
{
    auto& ground = Add<game::CAsset>("ground", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 3.0f);
    Add<game::CAsset>("box", b2Vec2(0.0f, 0.95f), b2_dynamicBody);
    // A body definition is static by default, so this body and the one created in the handler stay
    // where they are put.
    b2BodyDef loose;
    loose.position.Set(20.0f, 0.0f);
    b2Body* doomed = m_Physics.GetWorld()->CreateBody(&loose);
    b2Body* box = Thing(1).m_Body;
    b2Body* created = nullptr;
    bool lockedInside = false;
    b2Vec2 seenInside(0.0f, 0.0f);
    // Captures the test's locals by reference, so no step may run after the test body has
    // returned.
    ground.m_OnCollision = [&]()
    {
        // The flag doubles as a run-once guard; a second pass would file all the requests again.
        if (lockedInside)
            return;
        lockedInside = m_Physics.IsWorldLocked();
        m_Physics.SetBodyTransform(box, b2Vec2(5.0f, 5.0f), 0.0f);
        // Two moves of the same body prove the order: the later one must win, leaving the box at
        // (7, 6) with angle 0.5.
        m_Physics.SetBodyTransform(box, b2Vec2(7.0f, 6.0f), 0.5f);
        m_Physics.SetBodyEnabled(box, false);
        m_Physics.DestroyBody(doomed);
        // Filed after the destruction of the same body, so applying it would touch freed memory;
        // it has to be dropped.
        m_Physics.SetBodyTransform(doomed, b2Vec2(1.0f, 1.0f), 0.0f);
        b2BodyDef definition;
        definition.position.Set(-3.0f, 2.0f);
        // The new body cannot be returned while the world is locked, so it is handed to the
        // callback. The last argument names the owner under which the request can be cancelled.
        m_Physics.CreateBody(
            definition, [&created](b2Body* body) { created = body; }, this);
        // Read after all the requests were made: the box must still be near x 0, not at 5 or 7.
        seenInside = box->GetPosition();
    };
    m_Physics.Step(16);
    ASSERT_TRUE(lockedInside);
    EXPECT_NEAR(0.0f, seenInside.x, 0.01f);
    EXPECT_EQ(0u, m_Physics.GetPendingRequestCount());
    EXPECT_FLOAT_EQ(7.0f, box->GetPosition().x);
    EXPECT_FLOAT_EQ(6.0f, box->GetPosition().y);
    EXPECT_FLOAT_EQ(0.5f, box->GetAngle());
    EXPECT_FALSE(game::IsBodyActive(box));
    ASSERT_NE(nullptr, created);
    EXPECT_FLOAT_EQ(-3.0f, created->GetPosition().x);
    // Three bodies at the start, less the doomed one, plus the created one.
    EXPECT_EQ(3, m_Physics.GetWorld()->GetBodyCount());
    // Unlocked: at once.
    m_Physics.SetBodyEnabled(box, true);
    EXPECT_TRUE(game::IsBodyActive(box));
    EXPECT_EQ(0u, m_Physics.GetPendingRequestCount());
}

// A creation whose owner went away before the step ended is dropped.
TEST_F(PhysicContacts, ACancelledCreationIsNeverBuilt)
{
    auto& ground = Add<game::CAsset>("ground", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 3.0f);
    Add<game::CAsset>("box", b2Vec2(0.0f, 0.95f), b2_dynamicBody);
    // Only the address serves, as the owner's identity; the value is never read.
    int owner = 0;
    bool built = false;
    ground.m_OnCollision = [&]()
    {
        m_Physics.CreateBody(
            b2BodyDef(), [&built](b2Body*) { built = true; }, &owner);
        // Cancels by owner within the same step, before the creation could be carried out, so the
        // callback must not run either.
        m_Physics.CancelRequests(&owner);
    };
    m_Physics.Step(16);
    EXPECT_FALSE(built);
    EXPECT_EQ(2, m_Physics.GetWorld()->GetBodyCount());
}

// Queued records of a component that an earlier record's notification
// destroyed are never dispatched.
TEST_F(PhysicContacts, RecordsOfADestroyedComponentAreNeverDispatched)
{
    // The boxes span -1.5 to -0.5 and 0.5 to 1.5, so both rest on a without touching each other,
    // and the only pairs are a with b and a with c.
    auto& a = Add<game::CAsset>("a", b2Vec2(0.0f, 0.0f), b2_staticBody, false, false, 3.0f);
    auto& b = Add<game::CAsset>("b", b2Vec2(-1.0f, 0.95f), b2_dynamicBody);
    Add<game::CAsset>("c", b2Vec2(1.0f, 0.95f), b2_dynamicBody);
    a.m_ImmediateContact = 0;
    // At its first notification a takes away the component of the box it is
    // not told about, whose records wait further down the queue.
    game::CAsset* partner = nullptr;
    a.m_OnCollision = [&]()
    {
        // Only the first notification takes a component away; otherwise the surviving box would be
        // at risk on a later one.
        if (partner != nullptr)
            return;
        // Relies on NotifyCollision storing the contact before it calls the handler.
        partner = game::AssetOf(a.m_LastContact.m_OtherAsset);
        // Index 1 is b and 2 is c, so this picks the box that a was not told about.
        Thing(partner == &b ? 2 : 1).m_Component.reset();
    };
    m_Physics.Step(16);
    ASSERT_NE(nullptr, partner);
    // Which box comes first depends on the order in which Box2D reports the contacts, so the names
    // are worked out from what happened.
    const std::string gone = partner == &b ? "c" : "b";
    EXPECT_EQ(0u, Count(gone + " collision begin"));
    EXPECT_EQ(0u, Count(gone + " collision stay"));
    // The survivors' pair is told on both sides, a begin and a stay each.
    const std::string kept = gone == "b" ? "c" : "b";
    EXPECT_EQ(1u, Count(kept + " collision begin"));
    EXPECT_EQ(1u, Count(kept + " collision stay"));
    // Had the records of the lost box been dispatched, a would have heard of two begins and two
    // stays.
    EXPECT_EQ(1u, Count("a collision begin"));
    EXPECT_EQ(1u, Count("a collision stay"));
    EXPECT_EQ(0u, m_Physics.GetContactReport().GetQueuedCount());
}

} // namespace
