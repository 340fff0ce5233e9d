// Owners of bodies for the tests of the physics world and the shadow rays:
// an owner of a given class id (and its bases) that answers every
// notification with nothing, and an owner list the physics manager walks.
#pragma once

#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/names/jx_crc32.h"

#include <initializer_list>
#include <vector>

namespace test_physics
{

class CFakeOwner : public game::CPhysicOwner
{
public:
    explicit CFakeOwner(std::initializer_list<const char*> classes = {"CAsset"})
    {
        for (const char* name : classes)
            m_Classes.push_back(KCRC32String(name));
    }

    bool IsA(u32 classId) const override
    {
        for (u32 c : m_Classes)
            if (c == classId)
                return true;
        return false;
    }
    bool NotifyCollision(game::CContactInfo&) override { return true; }
    void NotifyTriggerEnter(game::CContactInfo&) override {}
    void NotifyTriggerStay(game::CContactInfo&) override {}
    void NotifyTriggerExit(game::CContactInfo&) override {}
    void NotifyEnterTrigger(game::CContactInfo&) override {}
    void NotifyStayInTrigger(game::CContactInfo&) override {}
    void NotifyExitTrigger(game::CContactInfo&) override {}

private:
    std::vector<u32> m_Classes;
};

class CFakeOwnerList final : public game::CPhysicOwnerList
{
public:
    u32 GetPhysicOwnerCount() const override { return u32(m_Owners.size()); }
    game::CPhysicOwner* GetPhysicOwner(u32 index) const override { return m_Owners[index]; }

    std::vector<game::CPhysicOwner*> m_Owners;
};

} // namespace test_physics
