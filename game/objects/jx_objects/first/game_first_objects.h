// Level objects of the first families as the level and the player use them:
// piano keys, one-shot rockers, step sequencers, the green screen mini
// game, snakes, disco girls, spot bars, bumpers, the crowd and rock
// propulsor triggers (the spotlight chain has a header of its own).
#pragma once

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/first/game_spot_objects.h"

#include "jx_assets/level/game_level_hooks.h"

namespace game
{

class CAssetPianoKey : public CAsset, public ILevelPendingSound
{
public:
    JX_ASSET_CLASS(CAssetPianoKey, CAsset)

public:
    // When a sound is pending: the flag clears and the sound plays at 1.0.
    void PlayPendingSound() override;

    u32 m_Sound = 0;
    bool m_SoundPending = false;
    u32 m_SoundHandle = 0;
};

class CAssetRockerOneshot : public CAsset, public ILevelCheckpointRestore
{
public:
    JX_ASSET_CLASS(CAssetRockerOneshot, CAsset)

public:
    // Back to idle: no attack running and not active; a dead rocker stays dead.
    virtual void ResetRocker();
    void OnLevelCheckpointRestore() override { ResetRocker(); }

    bool m_Active = false;
    bool m_Attacking = false;
    bool m_Dead = false;
};

class CAssetStepSequencer : public CAssetPulse, public ILevelCheckpointRestore
{
public:
    JX_ASSET_CLASS(CAssetStepSequencer, CAssetPulse)

public:
    void OnLevelCheckpointRestore() override;

    bool m_Stopped = false;
    u32 m_Timer = 0;
    u32 m_Step = 0;
};

class CAssetGreenScreenMiniGame : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetGreenScreenMiniGame, CAssetActivable)

public:
    // The level's script methods show, hide, activate and deactivate it.
    void SetStageVisible(bool visible);

    bool m_Visible = true;
};

class CAssetSnakeSystem : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetSnakeSystem, CAssetActivable)

public:
    // A pooled square snake and snake death zone of the level (null when
    // no level runs or its pool is empty).
    CAsset* TakeSquareSnake(const CKVector3& at);
    CAsset* TakeSnakeDeathZone(const CKVector3& at);
};

class CAssetDiscoGirl : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetDiscoGirl, CAssetPulse)

public:
    // As the player's BlockInputsPlayer: blocked for ms, idle time 0.
    void BlockPlayer(CAssetPlayer& player, s32 ms) { player.BlockInputsPlayer(ms); }
};

class CAssetSpotBar : public CAsset, public IPlayerCarrier
{
public:
    JX_ASSET_CLASS(CAssetSpotBar, CAsset)

public:
    CKVector3 GetCarryDelta() const override { return m_FrameDelta; }
    f32 GetCarryHeight() const override { return m_WorldHeight; }
    // While it carries the player it is the player's spot-bar carrier.
    void CarryPlayer(CAssetPlayer& player) { player.SetCarrierSpotBar(this); }

    CKVector3 m_FrameDelta;
    f32 m_WorldHeight = 0.0f;
};

class CAssetBumper : public CAsset, public IPlayerBumper
{
public:
    JX_ASSET_CLASS(CAssetBumper, CAsset)

public:
    static constexpr u32 BOUNCES_FOR_ACHIEVEMENT = 5;

    // The player flies off with the velocity, not launched, in Fall.
    void ThrowPlayer(CAssetPlayer& player, const CKVector3& velocity);
    // On contact: the player's last bumper, one bounce more in a row.
    void OnPlayerContact(CAssetPlayer& player);

    // The player stands on other ground again.
    void ResetBouncesInARow() override { m_BouncesInARow = 0; }

    u32 m_BouncesInARow = 0;
    bool m_AchievementDue = false;
};

class CAssetOrientedBumper : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetOrientedBumper, CAsset)

public:
    // The player flies off with the velocity, launched, its next landing
    // suppressed, in Fall.
    void ThrowPlayer(CAssetPlayer& player, const CKVector3& velocity);
};

class CAssetCrowd : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetCrowd, CAsset)

public:
    void ThrowPlayer(CAssetPlayer& player) { player.SetState(PlayerState::Fall); }
};

class CAssetRockPropulsorTrigger : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetRockPropulsorTrigger, CAsset)

public:
    // Every frame the player is inside, it is in the propulsor.
    void OnTriggerEnter(CContactInfo& contact) override { HoldPlayer(contact); }
    void OnTriggerStay(CContactInfo& contact) override { HoldPlayer(contact); }

private:
    void HoldPlayer(const CContactInfo& contact);
};

} // namespace game
