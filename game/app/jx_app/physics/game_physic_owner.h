// What the physics world, its contact listener and the 2-D shadow rays know
// of the objects that own bodies. The game's assets implement these
// interfaces in a library above this one; nothing here knows them.
//
//   CPhysicOwner      the asset side: its class test, the collision and
//                     trigger notifications, the immediate-contact flag and
//                     the physics component that holds its bodies
//   CPhysicBodySet    the component side: the bodies it made (each with a
//                     body record as its user data), the trigger test and
//                     the collision hook
//   CPhysicOwnerList  the owners of the running level, in their order
//   CPhysicContactRules  the game's rules that switch contacts off between
//                     owners of given classes before they are reported
//
// A record names the body set that owns the body. A set that goes away first
// takes its records out of the contact queue and clears them; its bodies are
// destroyed with it while the world accepts changes, and a body that
// outlives it (destroyed inside the physics step) keeps its cleared record:
// such a body stops colliding at its next contact end.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

class b2Body;
class b2Contact;

namespace game
{

class CPhysicBodySet;
struct CContactInfo;

class CPhysicOwner
{
public:
    CPhysicOwner() = default;
    virtual ~CPhysicOwner() = default;
    CPhysicOwner(const CPhysicOwner&) = delete;
    CPhysicOwner& operator=(const CPhysicOwner&) = delete;

    // True for the owner's own class id and those of its bases.
    virtual bool IsA(u32 classId) const = 0;
    // The owner's own collision hook, then its behaviours'; false (a veto of
    // the contact) when any of them refuses it.
    virtual bool NotifyCollision(CContactInfo& contact) = 0;
    // Something began, keeps or stopped touching this owner's trigger.
    virtual void NotifyTriggerEnter(CContactInfo& contact) = 0;
    virtual void NotifyTriggerStay(CContactInfo& contact) = 0;
    virtual void NotifyTriggerExit(CContactInfo& contact) = 0;
    // This owner began, keeps or stopped touching another owner's trigger.
    virtual void NotifyEnterTrigger(CContactInfo& contact) = 0;
    virtual void NotifyStayInTrigger(CContactInfo& contact) = 0;
    virtual void NotifyExitTrigger(CContactInfo& contact) = 0;

    // The set whose first body is the owner's main body (null without one).
    CPhysicBodySet* GetPhysicBodies() const { return m_PhysicBodies; }
    void SetPhysicBodies(CPhysicBodySet* bodies) { m_PhysicBodies = bodies; }

    // Set: notified inside the physics step. Clear: notified from the
    // contact queue after the sub-step, when the world accepts changes.
    u8 m_ImmediateContact = 1;

private:
    CPhysicBodySet* m_PhysicBodies = nullptr;
};

struct SBodyRecord
{
    // A set may keep records of a type of its own and hand them to the
    // physics manager to free (ReleaseBodyRecord).
    virtual ~SBodyRecord() = default;

    // Null once the set is gone.
    CPhysicBodySet* m_Component = nullptr;
    b2Body* m_Body = nullptr;
};

class CPhysicBodySet
{
public:
    explicit CPhysicBodySet(CPhysicOwner* owner) : m_PhysicOwner(owner) {}
    virtual ~CPhysicBodySet();
    CPhysicBodySet(const CPhysicBodySet&) = delete;
    CPhysicBodySet& operator=(const CPhysicBodySet&) = delete;

    virtual bool IsTrigger() const { return false; }
    // A contact with points (or within the owner), before the owner's own
    // NotifyCollision.
    virtual void OnCollision(CContactInfo& contact) { (void)contact; }

    CPhysicOwner* GetPhysicOwner() const { return m_PhysicOwner; }
    // Makes the body this set's: its user data becomes a new record.
    SBodyRecord* AddBody(b2Body* body);
    // A set that keeps records of its own answers them here.
    virtual u32 GetBodyCount() const { return u32(m_Bodies.size()); }
    virtual SBodyRecord* GetBodyRecord(u32 index) const { return index < m_Bodies.size() ? m_Bodies[index] : nullptr; }
    b2Body* GetBody(u32 index) const;

    // Written by the contact listener: the first normal impulse of the last
    // solved contact.
    f32 m_LastContactImpulse = 0.0f;

private:
    CPhysicOwner* m_PhysicOwner;
    std::vector<SBodyRecord*> m_Bodies;
};

// The owners of the running level: the physics manager wakes their bodies
// and finds them at a point. Constructing one makes it the current list.
class CPhysicOwnerList
{
public:
    CPhysicOwnerList();
    virtual ~CPhysicOwnerList();
    CPhysicOwnerList(const CPhysicOwnerList&) = delete;
    CPhysicOwnerList& operator=(const CPhysicOwnerList&) = delete;

    static CPhysicOwnerList* GetCurrent();

    virtual u32 GetPhysicOwnerCount() const = 0;
    virtual CPhysicOwner* GetPhysicOwner(u32 index) const = 0;
};

// Rules run on a contact before it is reported; true stops it (the rule has
// switched the contact off or dealt with it). Installed by the game for as
// long as it runs; none installed: every contact is reported.
class CPhysicContactRules
{
public:
    virtual ~CPhysicContactRules() = default;
    virtual bool OnBeginContact(b2Contact* contact, CPhysicOwner* a, CPhysicOwner* b) = 0;
    virtual bool OnPreSolve(b2Contact* contact, CPhysicOwner* a, CPhysicOwner* b) = 0;

    static CPhysicContactRules* GetCurrent();
    // Returns the rules it replaces.
    static CPhysicContactRules* SetCurrent(CPhysicContactRules* rules);
};

} // namespace game
