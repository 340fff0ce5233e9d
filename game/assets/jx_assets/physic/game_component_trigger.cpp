/*
 * Adds a box sensor to an asset at run time and switches the asset's sensor bodies on or off
 * through the physics manager, keeping each record's flag in step with its body.
 */
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_manager.h"

namespace game
{

CPhysicBody* CComponentTrigger::AddTriggerBox(const CKVector3& halfSize)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // The maximum is tested before a body is made, since AddBody would destroy a body past it.
    if (physics == nullptr || physics->GetWorld() == nullptr || physics->IsWorldLocked() ||
        GetBodyCount() >= MAX_BODIES)
    {
        return nullptr;
    }
    // The plans are thrown away: AddPolygon serves here only to test the corners, and the real
    // fixture comes from SetAsBox below.
    std::vector<SFixturePlan> plans;
    b2FixtureDef fixture;
    fixture.isSensor = true;
    const b2Vec2 corners[4] = {b2Vec2(-halfSize.x, -halfSize.z), b2Vec2(halfSize.x, -halfSize.z),
                               b2Vec2(halfSize.x, halfSize.z), b2Vec2(-halfSize.x, halfSize.z)};
    // A zone of no extent would be an inverted polygon.
    if (!(halfSize.x > 0.0f) || !(halfSize.z > 0.0f) || !CPhysicShapes::AddPolygon(corners, 4, fixture, plans))
    {
        return nullptr;
    }
    b2BodyDef definition;
    b2Body* body = physics->GetWorld()->CreateBody(&definition);
    b2PolygonShape box;
    box.SetAsBox(halfSize.x, halfSize.z, b2Vec2(0.0f, 0.0f), 0.0f);
    fixture.shape = &box;
    body->CreateFixture(&fixture);
    return AddBody(body, "trigger_box", "", 1, CKVector2(0.0f, 0.0f));
}

void CComponentTrigger::SetEnabled(bool enabled)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (enabled != m_Enabled && physics != nullptr)
    {
        for (u32 i = 0; i < GetBodyCount(); ++i)
        {
            CPhysicBody* record = GetPhysicBody(i);
            // Each record keeps its own state, so a body already in the wanted state is left
            // alone.
            if (record->m_Enabled != enabled && record->m_Body != nullptr)
            {
                physics->SetBodyEnabled(record->m_Body, enabled);
                record->m_Enabled = enabled;
            }
        }
    }
    m_Enabled = enabled;
}

} // namespace game
