// game::CAssetContactRules: the game's contact rules between the player and
// breakables, movable platforms, dancing and sound grounds and spiders. A
// ground pound breaks or crushes what it may, a player rising through a
// still or falling platform passes through it, and some spiders never block
// the player. The asset manager installs them for its lifetime.
#pragma once

#include "jx_app/physics/game_physic_owner.h"

namespace game
{

class CAssetContactRules final : public CPhysicContactRules
{
public:
    bool OnBeginContact(b2Contact* contact, CPhysicOwner* ownerA, CPhysicOwner* ownerB) override;
    bool OnPreSolve(b2Contact* contact, CPhysicOwner* ownerA, CPhysicOwner* ownerB) override;
};

} // namespace game
