// A player for the asset model's own tests: an asset of the class name
// "CAssetPlayer" (the id the contact rules and the frame passes test) with
// the contact side the rules reach. The real player lives in game/player.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/physic/game_contact_player.h"

namespace test_player
{

class CAssetPlayer : public game::CAsset, public game::IContactPlayer
{
public:
    JX_ASSET_CLASS(CAssetPlayer, game::CAsset)

    enum EState : s32
    {
        eStateIdle,
        eStateRun,
        eStateJump,
        eStateFall,
        eStateGroundPound,
    };

    bool IsGroundPounding() const override { return m_State == eStateGroundPound; }
    CKVector3 GetContactVelocity() const override { return m_Velocity; }
    bool HasSuperPower() const override { return m_SuperPower != 0; }
    void MarkSlamHit() override { m_SlamHit = 1; }

    s32 m_State = eStateIdle;
    CKVector3 m_Velocity;
    u8 m_SlamHit = 0;
    u8 m_SuperPower = 0;
};

} // namespace test_player
