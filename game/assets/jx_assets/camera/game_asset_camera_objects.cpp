/*
 * Lets placed objects take and release the level camera through the target stack of the level's
 * rig. Init reads the parameters from the settings, Activate pushes the object with them and
 * Deactivate pops it, while m_Active keeps repeated calls from pushing or popping twice. When the
 * object above is popped, the rig calls RetakeCamera, and the object pushes itself again, since
 * the rig holds the parameters of one target at a time.
 */
#include "jx_assets/camera/game_asset_camera_objects.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level_runtime.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetFixedCamera);
JX_REGISTER_ASSET_CLASS(CAssetFollowCamera);

u32 LinkCameraObjectClasses()
{
    // The level camera comes with them: the level creates it by name.
    return s_RegisteredCAssetFixedCamera ^ s_RegisteredCAssetFollowCamera ^ LinkCameraAssetClass();
}

namespace
{

CCameraRig* LevelCameraRig()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    return level != nullptr ? &level->GetCameraRig() : nullptr;
}

// Camera objects take no beats: the rhythmic Init is not run.
void LeaveBeatRegistry(CAssetRhythmic* self)
{
    if (CLevelRuntime* level = CLevelRuntime::GetInstance())
    {
        level->GetClock().UnregisterRhythmic(self);
    }
}

} // namespace

void CAssetFixedCamera::Init()
{
    LeaveBeatRegistry(this);
    // The fallbacks equal the member initialisers in the header; keep the two in step.
    m_CamPosY = GetSettingFloat(KCRC32::Hash("cam_pos_y"), -16.0f);
    m_NoTransition = GetSettingBool(KCRC32::Hash("no_transition"), false);
    m_DistToMaxSpeed = GetSettingFloat(KCRC32::Hash("dist_to_max_speed"), 18.0f);
    m_CoeffSpeedY = GetSettingFloat(KCRC32::Hash("coeff_speed_cam_y"), 1.0f);
}

void CAssetFixedCamera::Activate()
{
    CCameraRig* rig = LevelCameraRig();
    // Without a level the object stays inactive, so a later Activate can still push it.
    if (m_Active || rig == nullptr)
    {
        return;
    }
    m_Active = true;
    // The position is read at activation: moving the object afterwards does not move the view
    // until it is pushed again. Its y is not used; m_CamPosY takes that place.
    const CKVector3 p = GetWorldPosition();
    rig->PushFixedTarget(this, p.x, p.z, m_CamPosY, m_DistToMaxSpeed, m_CoeffSpeedY, m_NoTransition);
}

void CAssetFixedCamera::Deactivate()
{
    CCameraRig* rig = LevelCameraRig();
    if (!m_Active)
    {
        return;
    }
    // Cleared even when the level is gone, so the object can be activated again later.
    m_Active = false;
    if (rig != nullptr)
    {
        rig->PopCameraTarget(this);
    }
}

void CAssetFixedCamera::RetakeCamera()
{
    // The rig has already taken this object off its stack, but m_Active is still true; left so,
    // Activate would return without pushing.
    m_Active = false;
    Activate();
}

void CAssetFollowCamera::Init()
{
    LeaveBeatRegistry(this);
    m_CamPosY = GetSettingFloat(KCRC32::Hash("cam_pos_y"), -16.0f);
    m_NoTransition = GetSettingBool(KCRC32::Hash("no_transition"), false);
    m_DistToMaxSpeed = GetSettingFloat(KCRC32::Hash("dist_to_max_speed"), 18.0f);
    m_CoeffSpeedY = GetSettingFloat(KCRC32::Hash("coeff_speed_cam_y"), 1.0f);
    m_LockX = GetSettingBool(KCRC32::Hash("lock_x"), false);
    m_LockZ = GetSettingBool(KCRC32::Hash("lock_z"), false);
    m_OffsetX = GetSettingFloat(KCRC32::Hash("offset_x"), 0.0f);
    m_OffsetZ = GetSettingFloat(KCRC32::Hash("offset_z"), 0.0f);
    m_CheckOrientation = GetSettingBool(KCRC32::Hash("check_orientation_offset_x"), true);
}

void CAssetFollowCamera::Activate()
{
    CCameraRig* rig = LevelCameraRig();
    if (m_Active || rig == nullptr)
    {
        return;
    }
    m_Active = true;
    const CKVector3 p = GetLocalPosition();
    // Tested first, so with both locks set only x is fixed. An object at x 10 with m_OffsetX 2
    // holds the camera at x 12, while z follows with m_OffsetZ.
    if (m_LockX)
    {
        rig->PushFollowTargetFixedX(this, p.x + m_OffsetX, m_CamPosY, m_OffsetZ, m_DistToMaxSpeed, m_CoeffSpeedY,
                                    m_NoTransition);
        return;
    }
    if (m_LockZ)
    {
        rig->PushFollowTargetFixedZ(this, p.z + m_OffsetZ, m_CamPosY, m_OffsetX, m_CheckOrientation, m_DistToMaxSpeed,
                                    m_CoeffSpeedY, m_NoTransition);
        return;
    }
    // With no lock the object's own position plays no part; it only lends its parameters to the
    // follow.
    rig->PushFollowTarget(this, m_CamPosY, m_OffsetX, m_OffsetZ, m_CheckOrientation, m_DistToMaxSpeed, m_CoeffSpeedY,
                          m_NoTransition);
}

void CAssetFollowCamera::Deactivate()
{
    CCameraRig* rig = LevelCameraRig();
    if (!m_Active)
    {
        return;
    }
    m_Active = false;
    if (rig != nullptr)
    {
        rig->PopCameraTarget(this);
    }
}

void CAssetFollowCamera::RetakeCamera()
{
    // As for the fixed camera, this lets Activate push again, which also reads the locked
    // coordinate anew.
    m_Active = false;
    Activate();
}

} // namespace game
