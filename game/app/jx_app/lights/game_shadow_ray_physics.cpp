/*
 * Sends a light's ray through the physics manager and turns each reported hit into the light's own
 * hit record. RayCast wraps the light's callback in a relay on the stack, the manager reports to
 * the relay, and the relay returns the light's answer to the manager.
 */
#include "jx_app/lights/game_shadow_ray_physics.h"

#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

namespace
{

constexpr u32 PLAYER_CLASS_ID = KCRC32::Hash("CAssetPlayer");
constexpr u32 GROUND_TILE_CLASS_ID = KCRC32::Hash("CAssetGroundTile");

class CShadowRayRelay final : public IPhysicRayCallback
{
public:
    explicit CShadowRayRelay(IShadowRayCallback& light) : m_Light(light) {}

    f32 ReportHit(const SPhysicRayHit& hit) override
    {
        SShadowRayHit shadow;
        shadow.m_Point = hit.m_Point;
        shadow.m_Normal = hit.m_Normal;
        shadow.m_Fraction = hit.m_Fraction;
        shadow.m_Sensor = hit.m_Sensor;
        shadow.m_Owner = hit.m_Asset;
        // A hit without an asset leaves both class answers as SShadowRayHit constructs them.
        if (hit.m_Asset != nullptr)
        {
            shadow.m_OwnerIsPlayer = hit.m_Asset->IsA(PLAYER_CLASS_ID);
            shadow.m_OwnerIsGroundTile = hit.m_Asset->IsA(GROUND_TILE_CLASS_ID);
        }
        return m_Light.ReportHit(shadow);
    }

private:
    IShadowRayCallback& m_Light;
};

} // namespace

void CPhysicShadowRayWorld::RayCast(IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to)
{
    // The live manager is looked up on each cast, so the static world below can exist before it.
    // With no manager the callback hears nothing.
    const CPhysicManager* physics = m_Physics != nullptr ? m_Physics : CPhysicManager::GetInstance();
    if (physics == nullptr)
    {
        return;
    }
    CShadowRayRelay relay(callback);
    physics->RayCast(from, to, relay);
}

CPhysicShadowRayWorld& CPhysicShadowRayWorld::GetGameWorld()
{
    static CPhysicShadowRayWorld world;
    return world;
}

} // namespace game
