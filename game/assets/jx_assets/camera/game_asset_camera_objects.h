// The camera objects level designers place: when activated (by a trigger, a
// cut-scene or a script) one takes the level camera with its own
// parameters, when deactivated it gives it back to the one below it or to
// the default follow. They take no beats and are never updated.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/camera/game_camera_rig.h"

namespace game
{

class CAssetFixedCamera : public CAssetActivable, public ICameraTarget
{
    JX_ASSET_CLASS(CAssetFixedCamera, CAssetActivable)

public:
    CAssetFixedCamera() { m_OnUpdateList = false; }
    void Init() override;
    void Activate() override;
    void Deactivate() override;
    void RetakeCamera() override;

    float m_CamPosY = -16.0f;
    bool m_NoTransition = false;
    float m_DistToMaxSpeed = 18.0f;
    float m_CoeffSpeedY = 1.0f;
};

class CAssetFollowCamera : public CAssetActivable, public ICameraTarget
{
    JX_ASSET_CLASS(CAssetFollowCamera, CAssetActivable)

public:
    CAssetFollowCamera() { m_OnUpdateList = false; }
    void Init() override;
    void Activate() override;
    void Deactivate() override;
    void RetakeCamera() override;

    float m_CamPosY = -16.0f;
    bool m_NoTransition = false;
    float m_DistToMaxSpeed = 18.0f;
    float m_CoeffSpeedY = 1.0f;
    bool m_LockX = false;
    bool m_LockZ = false;
    float m_OffsetX = 0.0f;
    float m_OffsetZ = 0.0f;
    bool m_CheckOrientation = true;
};

// Keeps the two classes (and their registrations) in programs that link the level.
u32 LinkCameraObjectClasses();

} // namespace game
