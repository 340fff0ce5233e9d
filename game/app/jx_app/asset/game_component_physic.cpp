/*
 * Ties Box2D bodies to their component through a record kept as each body's user data, and undoes
 * the tie when the component is destroyed.
 */
#include "jx_app/asset/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

namespace game
{

CComponentPhysicBase::~CComponentPhysicBase()
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (physics != nullptr)
    {
        physics->GetContactReport().PurgeComponent(this);
    }
    for (SBodyRecord* record : m_Bodies)
    {
        if (physics != nullptr)
        {
            // The manager takes the record over, so it must not be deleted here as well.
            physics->ReleaseBodyRecord(record);
            continue;
        }
        // The record is about to be deleted, so a body still set must stop pointing at it first.
        if (record->m_Body != nullptr)
        {
            SetBodyRecord(record->m_Body, nullptr);
        }
        delete record;
    }
}

SBodyRecord* CComponentPhysicBase::AddBody(b2Body* body)
{
    if (body == nullptr)
    {
        return nullptr;
    }
    SBodyRecord* record = new SBodyRecord();
    record->m_Component = this;
    record->m_Body = body;
    SetBodyRecord(body, record);
    m_Bodies.push_back(record);
    return record;
}

b2Body* CComponentPhysicBase::GetBody(u32 index) const
{
    const SBodyRecord* record = GetBodyRecord(index);
    return record != nullptr ? record->m_Body : nullptr;
}

} // namespace game
