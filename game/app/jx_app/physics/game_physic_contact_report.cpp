/*
 * Turns Box2D's contact callbacks into notifications, one for each side of the contact. A callback
 * resolves both fixtures to their records, components and owners; begin and pre-solve then let the
 * current rules take the contact over. If both owners want immediate contact, a side is notified
 * on the spot and may veto; otherwise its record waits in the queue for DispatchContacts.
 * Notifications may release components, so the sides are checked again between calls and queued
 * records are purged in place.
 */
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_app/physics/game_physic_owner.h"

#include <cmath>
#include <cstring>

namespace game
{

// The chain from a fixture to its owner, as it stood when the callback began. m_Component is a
// copy on purpose: AreSidesIntact compares it with what the record names later.
struct CPhysicContactReport::SSide
{
    b2Fixture* m_Fixture = nullptr;
    SBodyRecord* m_Record = nullptr;
    CPhysicBodySet* m_Component = nullptr;
    CPhysicOwner* m_Asset = nullptr;
};

struct CPhysicContactReport::SPair
{
    SSide m_A;
    SSide m_B;
};

namespace
{

CKVector3 ToPlane(const b2Vec2& v)
{
    return CKVector3(v.x, 0.0f, v.y);
}

} // namespace

// The queue takes its whole room at its first record and keeps it: records
// never move while a dispatch holds one (a notification may queue more), and
// a world whose contacts are all immediate, or who has none, takes none.
CPhysicContactReport::CPhysicContactReport() = default;

CPhysicContactReport::~CPhysicContactReport()
{
    m_Queue.Free();
}

// Succeeds when both sides lead to an owner. On failure the sides are filled only in part, so
// callers must not use the pair.
bool CPhysicContactReport::ResolvePair(b2Contact* contact, SPair& pair)
{
    SSide* sides[2] = {&pair.m_A, &pair.m_B};
    b2Fixture* fixtures[2] = {contact->GetFixtureA(), contact->GetFixtureB()};
    for (u32 i = 0; i < 2; ++i)
    {
        SSide& side = *sides[i];
        side.m_Fixture = fixtures[i];
        side.m_Record = GetBodyRecord(fixtures[i]->GetBody());
        side.m_Component = side.m_Record != nullptr ? side.m_Record->m_Component : nullptr;
        side.m_Asset = side.m_Component != nullptr ? side.m_Component->GetPhysicOwner() : nullptr;
        if (side.m_Asset == nullptr)
        {
            return false;
        }
    }
    return true;
}

// Releasing a component clears m_Component in its record, which no longer matches the copy. During
// a step the record itself can still be read, because its deletion is deferred with that of its
// body.
bool CPhysicContactReport::AreSidesIntact(const SPair& pair)
{
    return pair.m_A.m_Record->m_Component == pair.m_A.m_Component &&
           pair.m_B.m_Record->m_Component == pair.m_B.m_Component;
}

// A veto by the first side ends the report before the second is told. If a component went away
// instead, the answer is true: nobody vetoed, so the contact stays enabled.
bool CPhysicContactReport::ReportPair(b2Contact* contact, const SPair& pair, s32 kind)
{
    if (!QueueContact(contact, pair.m_A, pair.m_B, kind, true))
    {
        return false;
    }
    // The first side's notification may have taken a component away.
    return !AreSidesIntact(pair) || QueueContact(contact, pair.m_B, pair.m_A, kind, false);
}

void CPhysicContactReport::BeginContact(b2Contact* contact)
{
    SPair pair;
    CPhysicContactRules* rules = CPhysicContactRules::GetCurrent();
    if (!ResolvePair(contact, pair) ||
        (rules != nullptr && rules->OnBeginContact(contact, pair.m_A.m_Asset, pair.m_B.m_Asset)))
    {
        return;
    }
    if (!ReportPair(contact, pair, eContactBegin))
    {
        // Box2D enables a contact again at its next update, so a veto holds for the current step
        // and PreSolve has to repeat it.
        contact->SetEnabled(false);
    }
}

void CPhysicContactReport::PreSolve(b2Contact* contact, const b2Manifold*)
{
    SPair pair;
    CPhysicContactRules* rules = CPhysicContactRules::GetCurrent();
    if (!ResolvePair(contact, pair) ||
        (rules != nullptr && rules->OnPreSolve(contact, pair.m_A.m_Asset, pair.m_B.m_Asset)))
    {
        return;
    }
    if (!ReportPair(contact, pair, eContactStay))
    {
        contact->SetEnabled(false);
    }
}

void CPhysicContactReport::EndContact(b2Contact* contact)
{
    // A body without a record (the level's collision mesh) is left alone; a
    // record cleared by a component that went away stops its fixture
    // colliding.
    bool orphan = false;
    for (b2Fixture* fixture : {contact->GetFixtureA(), contact->GetFixtureB()})
    {
        const SBodyRecord* record = GetBodyRecord(fixture->GetBody());
        if (record != nullptr && record->m_Component == nullptr)
        {
            b2Filter filter = fixture->GetFilterData();
            // With no mask bit left, Box2D's default filter rejects the pair unless both fixtures
            // share a non-zero group index.
            filter.maskBits = 0;
            fixture->SetFilterData(filter);
            orphan = true;
        }
    }
    SPair pair;
    if (orphan || !ResolvePair(contact, pair))
    {
        return;
    }
    // Both sides are told; a veto means nothing at the end.
    QueueContact(contact, pair.m_A, pair.m_B, eContactEnd, true);
    if (AreSidesIntact(pair))
    {
        QueueContact(contact, pair.m_B, pair.m_A, eContactEnd, false);
    }
}

void CPhysicContactReport::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    SPair pair;
    if (!ResolvePair(contact, pair))
    {
        return;
    }
    // The impulse of the first manifold point stands for the whole contact and is the same for
    // both sides. A component with several contacts keeps that of the one solved last.
    pair.m_A.m_Component->m_LastContactImpulse = impulse->normalImpulses[0];
    pair.m_B.m_Component->m_LastContactImpulse = impulse->normalImpulses[0];
}

bool CPhysicContactReport::QueueContact(b2Contact* contact, const SSide& self, const SSide& other, s32 kind,
                                        bool firstSide)
{
    // One owner that is not immediate is enough to defer both sides. A queued notification cannot
    // veto, so the queueing path answers true.
    if (self.m_Asset->m_ImmediateContact && other.m_Asset->m_ImmediateContact)
    {
        CContactInfo info;
        FillContactInfo(contact, self, other, kind, firstSide, info);
        return DispatchContact(info);
    }
    // A full queue drops the record, and the contact goes on as accepted.
    if (m_Queue.GetCount() >= QUEUE_SIZE)
    {
        return true;
    }
    if (m_Queue.GetCapacity() == 0)
    {
        m_Queue.Init(QUEUE_SIZE, QUEUE_SIZE);
    }
    CContactInfo* info = m_Queue.AddNew();
    FillContactInfo(contact, self, other, kind, firstSide, *info);
    return true;
}

void CPhysicContactReport::FillContactInfo(b2Contact* contact, const SSide& self, const SSide& other, s32 kind,
                                           bool firstSide, CContactInfo& info)
{
    info = CContactInfo();
    info.m_Self = self.m_Component;
    info.m_Other = other.m_Component;
    info.m_SelfBody = self.m_Record;
    info.m_OtherBody = other.m_Record;
    info.m_OtherAsset = other.m_Asset;
    info.m_Kind = kind;
    b2WorldManifold world;
    // For a manifold without points, as sensors have, Box2D leaves world unset. The loop below
    // then does not run and nothing reads it.
    contact->GetWorldManifold(&world);
    const s32 count = contact->GetManifold()->pointCount;
    // Box2D's normal points from fixture A to B. A normal (0, 1) is thus stored as (0, 0, 1) for
    // A's record and (0, 0, -1) for B's.
    const f32 sign = firstSide ? 1.0f : -1.0f;
    for (s32 i = 0; i < count && info.m_PointCount < s32(CContactInfo::MAX_POINTS); ++i)
    {
        CContactInfo::SPoint& point = info.m_Points[info.m_PointCount++];
        point.m_Position = ToPlane(world.points[i]);
        const CKVector3 normal = ToPlane(world.normal);
        point.m_Normal = CKVector3(normal.x * sign, normal.y * sign, normal.z * sign);
    }
}

bool CPhysicContactReport::DispatchContact(CContactInfo& info)
{
    CPhysicBodySet* self = info.m_Self;
    if (self == nullptr || info.m_Other == nullptr)
    {
        return true;
    }
    CPhysicOwner* asset = self->GetPhysicOwner();
    // Records with points, or between two bodies of one owner, count as collisions. Others are
    // trigger events, told in two roles: as the trigger that was entered, and as the one entering
    // the other side's trigger. Both apply when both sides are triggers.
    if (info.m_PointCount > 0 || asset == info.m_Other->GetPhysicOwner())
    {
        self->OnCollision(info);
        // OnCollision may have released the component of a queued record, which PurgeComponent
        // then blanks in place. The owner is not called in that case.
        if (info.m_Self == nullptr)
        {
            return true;
        }
        return asset->NotifyCollision(info);
    }
    if (self->IsTrigger())
    {
        switch (info.m_Kind)
        {
        case eContactBegin:
            asset->NotifyTriggerEnter(info);
            break;
        case eContactStay:
            asset->NotifyTriggerStay(info);
            break;
        default:
            asset->NotifyTriggerExit(info);
            break;
        }
    }
    // Tested again because the trigger notification above may have purged the record.
    if (info.m_Self == nullptr || info.m_Other == nullptr || !info.m_Other->IsTrigger())
    {
        return true;
    }
    switch (info.m_Kind)
    {
    case eContactBegin:
        asset->NotifyEnterTrigger(info);
        break;
    case eContactStay:
        asset->NotifyStayInTrigger(info);
        break;
    default:
        asset->NotifyExitTrigger(info);
        break;
    }
    return true;
}

void CPhysicContactReport::DispatchContacts()
{
    // The count is read anew each time, so records queued by a notification are dispatched in this
    // same pass. The answer is ignored: the step is over and a veto would come too late.
    for (u32 i = 0; i < m_Queue.GetCount(); ++i)
    {
        DispatchContact(m_Queue[i]);
    }
    ClearContacts();
}

void CPhysicContactReport::ClearContacts()
{
    for (CContactInfo& info : m_Queue)
    {
        info.m_PointCount = 0;
    }
    m_Queue.Clear();
}

void CPhysicContactReport::PurgeComponent(const CPhysicBodySet* component)
{
    // Records stay in place (a running dispatch walks them by index): a
    // purged one names no component and is skipped.
    for (CContactInfo& info : m_Queue)
    {
        if (info.m_Self == component || info.m_Other == component)
        {
            info.m_Self = nullptr;
            info.m_Other = nullptr;
            info.m_SelfBody = nullptr;
            info.m_OtherBody = nullptr;
            info.m_OtherAsset = nullptr;
        }
    }
}

} // namespace game
