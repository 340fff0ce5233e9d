// game::CComponentPhysicBase: the physics component of an asset, and
// game::SBodyRecord, the user data of every Box2D body a component makes.
//
// A record names the component that owns the body. A component that goes
// away first takes its records out of the contact queue and clears them;
// its bodies are destroyed with it while the world accepts changes, and a
// body that outlives it (destroyed inside the physics step) keeps its
// cleared record: such a body stops colliding at its next contact end.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

class b2Body;

namespace game
{

class CAsset;
class CComponentPhysicBase;
struct CContactInfo;

struct SBodyRecord
{
    // Null once the component is gone.
    CComponentPhysicBase* m_Component = nullptr;
    b2Body* m_Body = nullptr;
};

class CComponentPhysicBase
{
public:
    explicit CComponentPhysicBase(CAsset* owner) : m_Owner(owner) {}
    virtual ~CComponentPhysicBase();
    CComponentPhysicBase(const CComponentPhysicBase&) = delete;
    CComponentPhysicBase& operator=(const CComponentPhysicBase&) = delete;

    virtual bool IsTrigger() const { return false; }
    // A contact with points (or within the asset), before the asset's own
    // NotifyCollision.
    virtual void OnCollision(CContactInfo& contact) { (void)contact; }

    CAsset* GetOwner() const { return m_Owner; }
    // Makes the body this component's: its user data becomes a new record.
    SBodyRecord* AddBody(b2Body* body);
    u32 GetBodyCount() const { return u32(m_Bodies.size()); }
    SBodyRecord* GetBodyRecord(u32 index) const { return index < m_Bodies.size() ? m_Bodies[index] : nullptr; }
    b2Body* GetBody(u32 index) const;

    // Written by the contact listener: the first normal impulse of the last
    // solved contact.
    f32 m_LastContactImpulse = 0.0f;

private:
    CAsset* m_Owner;
    std::vector<SBodyRecord*> m_Bodies;
};

} // namespace game
