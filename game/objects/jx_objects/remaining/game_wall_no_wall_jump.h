// A wall the player cannot wall-jump from (the player's contact rules know
// it by its class). Its body "box" comes from the level-list box unless the
// description already gives one. Switches asked for by Activate and
// Deactivate wait for the next update, so that none lands inside a physics
// step; culling switches the body at once.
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

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    bool IsSwitchPending() const { return m_EnablePending || m_DisablePending; }
    bool IsEnablePending() const { return m_EnablePending; }
    // The body "box" is on (false without one).
    bool IsBoxOn() const;

private:
    CPhysicBody* Box() const;
    void SwitchBox(bool on);
    void AskForUpdate();

    bool m_EnablePending = false;
    bool m_DisablePending = false;
};

u32 LinkWallNoWallJumpClass();

} // namespace game
