// game::CAsset: a level object as the physics world and the renderer see it.
// Assets are made by the asset factory and updated through the asset
// manager; what the contact listener and the lights need of them is here:
// the class test, the immediate-contact flag, the physics component and the
// collision and trigger notifications.
//
// A class id is the CRC-32 of the class name. IsA answers true for the
// asset's own class and every base class, so a test for a base class holds
// for its subclasses.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CComponentPhysicBase;
struct CContactInfo;
struct CTriggerContact;

class CAsset
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAsset");

    CAsset() = default;
    virtual ~CAsset() = default;
    CAsset(const CAsset&) = delete;
    CAsset& operator=(const CAsset&) = delete;

    virtual bool IsA(u32 classId) const { return classId == CLASS_ID; }

    // The asset's own collision hook, then its behaviours'; false (a veto
    // of the contact) when any of them refuses it.
    virtual bool NotifyCollision(CContactInfo& contact);
    // Something began, keeps or stopped touching this asset's trigger.
    virtual void NotifyTriggerEnter(const CTriggerContact& contact);
    virtual void NotifyTriggerStay(const CTriggerContact& contact);
    virtual void NotifyTriggerExit(const CTriggerContact& contact);
    // This asset began, keeps or stopped touching another asset's trigger.
    virtual void NotifyEnterTrigger(const CTriggerContact& contact);
    virtual void NotifyStayInTrigger(const CTriggerContact& contact);
    virtual void NotifyExitTrigger(const CTriggerContact& contact);
    // Debug shapes (on the game thread).
    virtual void DebugDraw() {}

    CComponentPhysicBase* GetPhysicComponent() const { return m_PhysicComponent; }
    void SetPhysicComponent(CComponentPhysicBase* component) { m_PhysicComponent = component; }

    // Set: notified inside the physics step. Clear: notified from the
    // contact queue after the sub-step, when the world accepts changes.
    u8 m_ImmediateContact = 1;

private:
    CComponentPhysicBase* m_PhysicComponent = nullptr;
};

} // namespace game
