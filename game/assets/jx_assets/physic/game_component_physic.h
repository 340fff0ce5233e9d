// game::CComponentPhysicBase: the components that own Box2D bodies (the
// physic component and the trigger component). Each is a component of its
// asset and the asset's body set for the physics world (CPhysicBodySet):
// every body it makes carries a body record as its user data.
//
// game::CComponentPhysic drives the asset's main body; game::CComponentTrigger
// owns its trigger boxes. What the asset's frame passes use of them is here.
#pragma once

#include "jx_assets/component/game_component.h"

#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAsset;

// How one body follows its asset (read by the trigger synchronisation).
struct SBodyAttachment
{
    static constexpr u32 MODE_MASTER_3D = 2;

    u32 m_Mode = 0;
    // Node of the asset's model to follow in mode MODE_MASTER_3D: by the
    // body's name hash, else by the node-name hash, else the model's root.
    u32 m_NameHash = 0;
    u32 m_NodeHash = 0;
    bool m_NoRotation = false;
};

class CComponentPhysicBase : public CComponent, public CPhysicBodySet
{
    JX_COMPONENT_CLASS(CComponentPhysicBase, CComponent)

public:
    explicit CComponentPhysicBase(CAsset* owner);
    ~CComponentPhysicBase() override = default;

    // How body number index follows the asset.
    virtual SBodyAttachment GetBodyAttachment(u32 index) const
    {
        (void)index;
        return SBodyAttachment();
    }
    // Moves body number index to the physics-plane position and angle.
    void MoveBody(u32 index, const CKVector2& position, f32 angle);
    // Switches every body on or off.
    void SetBodiesEnabled(bool enabled);
};

class CComponentPhysic : public CComponentPhysicBase
{
    JX_COMPONENT_CLASS(CComponentPhysic, CComponentPhysicBase)

public:
    explicit CComponentPhysic(CAsset* owner);

    // Refreshes the cached position and rotation from the main body.
    void CacheBodyTransform();
    const CKVector2& GetCachedPosition() const { return m_CachedPosition; }
    const CKQuaternion& GetCachedRotation() const { return m_CachedRotation; }
    // The main body to the world position's (x, z) / to the rotation's turn
    // about the depth axis.
    void SetPosition(const CKVector3& worldPosition);
    void SetRotation(const CKQuaternion& rotation);
    void SetEnabled(bool enabled) { SetBodiesEnabled(enabled); }

    bool m_GroundContact = false;

private:
    CKVector2 m_CachedPosition;
    CKQuaternion m_CachedRotation;
};

class CComponentTrigger : public CComponentPhysicBase
{
    JX_COMPONENT_CLASS(CComponentTrigger, CComponentPhysicBase)

public:
    explicit CComponentTrigger(CAsset* owner);

    bool IsTrigger() const override { return true; }
    void SetEnabled(bool enabled) { SetBodiesEnabled(enabled); }
};

} // namespace game
