/*
 * Links bodies to the set that owns them and holds the current owner list and contact rules in two
 * file-level pointers. AddBody creates the link and the set's destructor takes it apart; the
 * pointers are plain and own nothing.
 */
#include "jx_app/physics/game_physic_owner.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

namespace game
{

namespace
{
CPhysicOwnerList* s_CurrentOwnerList = nullptr;
CPhysicContactRules* s_CurrentContactRules = nullptr;
} // namespace

CPhysicBodySet::~CPhysicBodySet()
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (physics != nullptr)
    {
        // Must come before the loop, so that the contact report has dropped this set before its
        // records are released.
        physics->GetContactReport().PurgeComponent(this);
    }
    for (SBodyRecord* record : m_Bodies)
    {
        if (physics != nullptr)
        {
            physics->ReleaseBodyRecord(record);
            continue;
        }
        if (record->m_Body != nullptr)
        {
            // Without a manager the body may live on, so its user data is cleared before the
            // record it points to is deleted.
            SetBodyRecord(record->m_Body, nullptr);
        }
        delete record;
    }
}

SBodyRecord* CPhysicBodySet::AddBody(b2Body* body)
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

b2Body* CPhysicBodySet::GetBody(u32 index) const
{
    const SBodyRecord* record = GetBodyRecord(index);
    return record != nullptr ? record->m_Body : nullptr;
}

CPhysicOwnerList::CPhysicOwnerList()
{
    s_CurrentOwnerList = this;
}

CPhysicOwnerList::~CPhysicOwnerList()
{
    // A list built later may already be current; destroying the older one must not clear it.
    if (s_CurrentOwnerList == this)
    {
        s_CurrentOwnerList = nullptr;
    }
}

CPhysicOwnerList* CPhysicOwnerList::GetCurrent()
{
    return s_CurrentOwnerList;
}

CPhysicContactRules* CPhysicContactRules::GetCurrent()
{
    return s_CurrentContactRules;
}

CPhysicContactRules* CPhysicContactRules::SetCurrent(CPhysicContactRules* rules)
{
    CPhysicContactRules* previous = s_CurrentContactRules;
    s_CurrentContactRules = rules;
    return previous;
}

} // namespace game
