// game::CPhysicContactReport: the contact listener of the physics world. It
// turns Box2D's contact callbacks into notifications of the owners and their
// body sets, runs the game's contact rules (CPhysicContactRules) first, and
// queues the
// notifications of assets that must not be told inside the world step (the
// queue is dispatched after every sub-step).
//
// Points and normals are in the 3-D plane of the world: a Box2D vector
// (x, y) is stored as (x, 0, y). A record's normal points from the notified
// side towards the other side.
#pragma once

#include "jx_app/physics/game_box2d.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CPhysicBodySet;
class CPhysicOwner;
struct SBodyRecord;

enum EContactKind : s32
{
    eContactBegin = 0,
    // Reported from PreSolve, every step while touching.
    eContactStay = 1,
    eContactEnd = 2,
};

// One side's view of one contact.
struct CContactInfo
{
    static constexpr u32 MAX_POINTS = 4;

    struct SPoint
    {
        CKVector3 m_Position;
        CKVector3 m_Normal;
    };

    CPhysicBodySet* m_Self;
    CPhysicBodySet* m_Other;
    SBodyRecord* m_SelfBody;
    SBodyRecord* m_OtherBody;
    CPhysicOwner* m_OtherAsset;
    s32 m_PointCount;
    SPoint m_Points[MAX_POINTS];
    s32 m_Kind;
};

class CPhysicContactReport : public b2ContactListener
{
public:
    static constexpr u32 QUEUE_SIZE = 1024;

    CPhysicContactReport();
    ~CPhysicContactReport() override;
    CPhysicContactReport(const CPhysicContactReport&) = delete;
    CPhysicContactReport& operator=(const CPhysicContactReport&) = delete;

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    virtual void OnReport(void* argument) { (void)argument; }

    // Notifies for every queued record, then empties the queue.
    void DispatchContacts();
    // Empties the queue without notifying.
    void ClearContacts();
    // Takes every queued record of the component out of the queue (it is
    // going away), also while the queue is being dispatched.
    void PurgeComponent(const CPhysicBodySet* component);

    u32 GetQueuedCount() const { return m_Queue.GetCount(); }
    const CContactInfo& GetQueued(u32 index) const { return m_Queue[index]; }

private:
    struct SSide;
    struct SPair;
    static bool ResolvePair(b2Contact* contact, SPair& pair);
    // No notification of the pair took one of its components away.
    static bool AreSidesIntact(const SPair& pair);
    // Both sides, A first; false when either vetoed.
    bool ReportPair(b2Contact* contact, const SPair& pair, s32 kind);
    bool QueueContact(b2Contact* contact, const SSide& self, const SSide& other, s32 kind, bool firstSide);
    static void FillContactInfo(b2Contact* contact, const SSide& self, const SSide& other, s32 kind, bool firstSide,
                                CContactInfo& info);
    bool DispatchContact(CContactInfo& info);

    CKArray<CContactInfo> m_Queue;
};

} // namespace game
