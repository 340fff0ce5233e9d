// game::CComponentPhysic: the physic component of level objects and the
// player. Over the bodies and modes of game::CComponentPhysicBase it picks
// the active mode, switches bodies on and off, moves and turns the mode's
// main body for its owner (the owner copies it back into its node every
// frame through CacheBodyTransform), sets velocities and impulses, lets a
// "master_physic" mode drive the model's nodes, and keeps whether the last
// step put the body on something (ground contact).
#pragma once

#include "jx_assets/physic/game_component_physic_base.h"

namespace game
{

class CComponentPhysic : public CComponentPhysicBase
{
    JX_COMPONENT_CLASS(CComponentPhysic, CComponent)

public:
    // Within about 63 degrees of the vertical a contact counts as ground.
    static constexpr f32 GROUND_NORMAL_MIN = 0.45f;

    // Decides ground contact in place of the normals (the player's).
    using TCollisionCallback = bool (*)(CComponentPhysic* component, CContactInfo& contact);

    explicit CComponentPhysic(CAsset* owner) : CComponentPhysicBase(owner) {}

    void Load(const CKXmlNode* element) override;
    void Update(u32 frameTime) override;
    void OnCollision(CContactInfo& contact) override;

    void SetMode(const char* name);
    CPhysicMode* GetCurrentMode() const { return m_CurrentMode; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }
    void SetBodyEnabled(CPhysicBody* record, bool enabled);
    void SetUseGravity(bool use);
    void WakeBodies();

    CKVector2 GetLinearVelocity() const;
    void SetLinearVelocity(const CKVector2& velocity);
    void SetLinearVelocity3D(const CKVector3& velocity) { SetLinearVelocity(CKVector2(velocity.x, velocity.z)); }
    f32 GetAngularVelocity() const;
    void SetAngularVelocity(f32 velocity);
    void SetDamping(f32 linear, f32 angular);
    void ApplyImpulse(const CKVector3& impulse) { ApplyLinearImpulse(CKVector2(impulse.x, impulse.z)); }
    void ApplyLinearImpulse(const CKVector2& impulse);
    void SetPosition(const CKVector3& position) { SetPosition2D(CKVector2(position.x, position.z)); }
    void SetPosition2D(const CKVector2& position);
    void SetRotation(const CKQuaternion& rotation);
    void CacheBodyTransform();
    const CKVector2& GetCachedPosition() const { return m_CachedPosition; }
    const CKQuaternion& GetCachedRotation() const { return m_CachedRotation; }

    bool HasGroundContact() const { return m_GroundContact; }
    void ClearGroundContact() { m_GroundContact = false; }
    // Whether the last step put the body on something; the manager clears
    // it before each step.
    bool m_GroundContact = false;
    void SetCollisionCallback(TCollisionCallback callback) { m_CollisionCallback = callback; }

    // The main body of the current mode (null without one).
    b2Body* GetMainBody() const;

protected:
    void OnDefaultMode(CPhysicMode* mode) override
    {
        if (m_CurrentMode == nullptr)
        {
            m_CurrentMode = mode;
        }
    }

private:
    void DriveModelNodes(Kavu::CNode* node);
    // The node back to its rest pose, or onto its body.
    static void RestNode(Kavu::CNode* node);
    void PlaceOnNode(CPhysicBody& record, Kavu::CNode& node);
    // How far the current mode's node-kept main body stands from the owner.
    CKVector2 MainNodeOffset() const;

    CKVector2 m_CachedPosition;
    CKQuaternion m_CachedRotation;
    bool m_Enabled = true;
    CPhysicMode* m_CurrentMode = nullptr;
    TCollisionCallback m_CollisionCallback = nullptr;
};

} // namespace game

// The asset's passes use both components through this header.
#include "jx_assets/physic/game_component_trigger.h"
