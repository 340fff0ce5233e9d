#include "jx_assets/physic/game_component_physic.h"

#include "jx_assets/asset/game_asset.h"

#include "jx_app/physics/game_box2d.h"

#include <cmath>

namespace game
{

CComponentPhysicBase::CComponentPhysicBase(CAsset* owner) : CComponent(owner), CPhysicBodySet(owner) {}

void CComponentPhysicBase::MoveBody(u32 index, const CKVector2& position, f32 angle)
{
    if (b2Body* body = GetBody(index))
    {
        body->SetTransform(b2Vec2(position.x, position.y), angle);
    }
}

void CComponentPhysicBase::SetBodiesEnabled(bool enabled)
{
    for (u32 i = 0; i < GetBodyCount(); ++i)
    {
        if (b2Body* body = GetBody(i))
        {
            SetBodyActive(body, enabled);
        }
    }
}

CComponentPhysic::CComponentPhysic(CAsset* owner) : CComponentPhysicBase(owner) {}

void CComponentPhysic::CacheBodyTransform()
{
    const b2Body* body = GetBody(0);
    if (body == nullptr)
    {
        return;
    }
    const b2Vec2& p = body->GetPosition();
    m_CachedPosition = CKVector2(p.x, p.y);
    // The body's angle turns the node about the depth axis (0, 1, 0).
    const f32 half = 0.5f * body->GetAngle();
    m_CachedRotation = CKQuaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
}

void CComponentPhysic::SetPosition(const CKVector3& worldPosition)
{
    if (b2Body* body = GetBody(0))
    {
        body->SetTransform(b2Vec2(worldPosition.x, worldPosition.z), body->GetAngle());
    }
}

void CComponentPhysic::SetRotation(const CKQuaternion& rotation)
{
    if (b2Body* body = GetBody(0))
    {
        const f32 angle = 2.0f * std::atan2(rotation.y, rotation.w);
        body->SetTransform(body->GetPosition(), angle);
    }
}

CComponentTrigger::CComponentTrigger(CAsset* owner) : CComponentPhysicBase(owner) {}

} // namespace game
