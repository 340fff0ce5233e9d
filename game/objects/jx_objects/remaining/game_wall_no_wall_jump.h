// A wall the player cannot wall-jump from (the player's contact rules know
// it by its class). Its body "box" stays off unless "physx_active_at_start"
// is set; Activate switches the physics and the box on at the next update.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

namespace game
{

class CPhysicBody;

class CAssetWallNoWallJump : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetWallNoWallJump, CAssetActivable)

public:
    static constexpr u32 ACTIVE_AT_START = KCRC32::Hash("physx_active_at_start");

    CAssetWallNoWallJump();

    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;

    bool IsSwitchPending() const { return m_SwitchPending; }
    // The body "box" is on (false without one).
    bool IsBoxOn() const;

private:
    CPhysicBody* Box() const;

    bool m_SwitchPending = false;
    // Put on the update list by Activate only, for the switch.
    bool m_JoinedForSwitch = false;
};

u32 LinkWallNoWallJumpClass();

} // namespace game
