/*
 * Moves the level's view once per frame: LateUpdate gathers the followed asset's position, the
 * follow node and the shake offset into one input, lets the camera rig compute the next position,
 * moves there and derives the orthographic bounds from the new depth. The target stack, clamp and
 * shake scale live in the rig that GetRig picks, so pushes made here and by placed camera objects
 * meet in one state while a level runs. Shakes are animations on a hidden model whose node
 * translation is read as an offset; Init has to find that node first.
 */
#include "jx_assets/camera/game_asset_camera.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_camera_followed.h"
#include "jx_assets/camera/game_component_camera.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetCamera);

// Reading the registration variable makes the caller depend on this object file, so a linker that
// picks files from a static library takes this one in.
u32 LinkCameraAssetClass()
{
    return s_RegisteredCAssetCamera;
}

namespace
{

// Primary and secondary shakes play on this same layer, so starting one replaces the other.
constexpr u32 kShakeLayer = 0;
constexpr u32 kLookAxisX = 0;

} // namespace

f32 CurrentAspectRatio()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display != nullptr)
    {
        const u32 width = display->GetWidth();
        const u32 height = display->GetHeight();
        // A side of 0 or 1 counts as no usable size, which also rules out a division by zero; the
        // display view's ratio is used then. A 1920 by 1080 display gives about 1.78.
        if (width > 1 && height > 1)
        {
            return f32(width) / f32(height);
        }
    }
    return Kavu::GetDisplayView().m_AspectRatio;
}

CAssetCamera::CAssetCamera()
{
    m_CameraComponent = AddComponent<CComponentCamera>();
    SetCamera(m_CameraComponent);
    m_ShakeModel = AddComponent<CComponentActor>();
    SetActor(m_ShakeModel);
}

// The level is looked up at every call, so settings written to m_OwnRig while no level runs do not
// carry over to the level's rig.
CCameraRig& CAssetCamera::GetRig()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    return level != nullptr ? level->GetCameraRig() : m_OwnRig;
}

void CAssetCamera::Init()
{
    if (m_ShakeModel == nullptr)
    {
        return;
    }
    m_ShakeModel->ReloadModel(SHAKE_MODEL, nullptr, 1, true);
    // Only the motion of the model's node is used, so the model itself is hidden. If no model was
    // loaded, m_ShakeNode stays null and ShakeOffset gives a default vector.
    m_ShakeModel->SetVisible(false);
    m_ShakeNode = m_ShakeModel->GetModel() != nullptr ? m_ShakeModel->FindDummyCam() : nullptr;
}

void CAssetCamera::Start()
{
    if (m_CameraComponent != nullptr)
    {
        m_CameraComponent->MakeCurrent();
    }
    if (m_Followed != nullptr)
    {
        // The start lies START_DISTANCE back along y, with x and z kept: a followed asset at (3,
        // 0, 2) puts the camera at (3, -16, 2).
        const CKVector3 f = m_Followed->GetWorldPosition();
        SetPosition(f - CKVector3(0.0f, START_DISTANCE, 0.0f));
        GetNode().LookAt(f, kLookAxisX, false);
        m_PhysicsRotationDirty = true;
    }
    // The zoom of the first frame comes from where the camera stands, so a
    // followed asset at depth 0 still gives a view (k = 1), never k <= 0.
    ApplyOrthoBounds(CCameraRig::StartZoom(GetWorldPosition().y));
}

void CAssetCamera::ApplyOrthoBounds(f32 k)
{
    Kavu::CCamera* camera = m_CameraComponent != nullptr ? m_CameraComponent->GetCamera() : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    const SOrthoBounds b = CCameraRig::OrthoBounds(k, CurrentAspectRatio());
    Kavu::CFrustum& frustum = camera->GetFrustum();
    // Projection and planes depend on the bounds, so both are refreshed after every change, in
    // this order.
    frustum.SetOrthoBounds(b.m_Left, b.m_Top, b.m_Right, b.m_Bottom);
    frustum.UpdateProjection();
    frustum.UpdatePlanes();
}

// ---- target stack --------------------------------------------------------------

void CAssetCamera::PushFollowTarget(CAsset* target, f32 camY, f32 offsetX, f32 offsetZ, bool checkOrientation,
                                    f32 distToMaxSpeed, f32 coeffSpeedY, bool noTransition)
{
    // A target for which CameraTargetOf gives null is ignored, and the rig keeps its stack and
    // mode. The other pushes and PopCameraTarget follow the same rule.
    if (ICameraTarget* t = CameraTargetOf(target))
    {
        GetRig().PushFollowTarget(t, camY, offsetX, offsetZ, checkOrientation, distToMaxSpeed, coeffSpeedY,
                                  noTransition);
    }
}

void CAssetCamera::PushFollowTargetFixedZ(CAsset* target, f32 fixedZ, f32 camY, f32 offsetX, bool checkOrientation,
                                          f32 distToMaxSpeed, f32 coeffSpeedY, bool noTransition)
{
    if (ICameraTarget* t = CameraTargetOf(target))
    {
        GetRig().PushFollowTargetFixedZ(t, fixedZ, camY, offsetX, checkOrientation, distToMaxSpeed, coeffSpeedY,
                                        noTransition);
    }
}

void CAssetCamera::PushFollowTargetFixedX(CAsset* target, f32 fixedX, f32 camY, f32 offsetZ, f32 distToMaxSpeed,
                                          f32 coeffSpeedY, bool noTransition)
{
    if (ICameraTarget* t = CameraTargetOf(target))
    {
        GetRig().PushFollowTargetFixedX(t, fixedX, camY, offsetZ, distToMaxSpeed, coeffSpeedY, noTransition);
    }
}

void CAssetCamera::PushFixedTarget(CAsset* target, f32 x, f32 z, f32 camY, f32 distToMaxSpeed, f32 coeffSpeedY,
                                   bool noTransition)
{
    if (ICameraTarget* t = CameraTargetOf(target))
    {
        GetRig().PushFixedTarget(t, x, z, camY, distToMaxSpeed, coeffSpeedY, noTransition);
    }
}

void CAssetCamera::PopCameraTarget(CAsset* target)
{
    if (ICameraTarget* t = CameraTargetOf(target))
    {
        GetRig().PopCameraTarget(t);
    }
}

// Goes through PopCameraTarget, so an asset that is found but is no camera target changes nothing
// either.
void CAssetCamera::PopCameraTargetById(u32 low, u32 high)
{
    CAssetManager* manager = CAssetManager::GetInstance();
    if (manager == nullptr)
    {
        return;
    }
    if (CAsset* target = manager->FindByNetworkId(low, high))
    {
        PopCameraTarget(target);
    }
}

// ---- shakes ------------------------------------------------------------------------

void CAssetCamera::StopShakeLayer()
{
    if (m_ShakeModel != nullptr)
    {
        m_ShakeModel->StopAnimation(kShakeLayer, 0);
    }
}

void CAssetCamera::Shake(u32 animation, bool loop)
{
    // Set even when no model can play; the next LateUpdate recomputes the flag from the state of
    // the shake layer.
    m_Shaking = true;
    if (m_ShakeModel == nullptr || m_ShakeModel->GetModel() == nullptr || m_ShakeModel->GetLayerCount() == 0)
    {
        return;
    }
    StopShakeLayer();
    m_ShakeModel->PlayAnimation(kShakeLayer, animation, loop, 1.0f, 0);
}

// Plays the tremble once, without looping. LateUpdate watches for its end, then stops the layer
// and clears m_SecondaryShaking.
void CAssetCamera::StartSecondaryShake()
{
    m_SecondaryShaking = true;
    if (m_ShakeModel == nullptr || m_ShakeModel->GetModel() == nullptr || m_ShakeModel->GetLayerCount() == 0)
    {
        return;
    }
    StopShakeLayer();
    m_ShakeModel->PlayAnimation(kShakeLayer, TREMBLE_ANIM, false, 1.0f, 0);
}

// m_SecondaryShaking is left alone here; LateUpdate clears it once the layer reports its animation
// finished.
void CAssetCamera::StopShake()
{
    m_Shaking = false;
    StopShakeLayer();
}

CKVector3 CAssetCamera::ShakeOffset()
{
    if (m_ShakeNode == nullptr)
    {
        return CKVector3();
    }
    // The local matrix is brought up to date before its translation is read. With SHAKE_FACTOR 10
    // and a shake scale of 1, a node translation of 0.05 moves the camera by 0.5.
    m_ShakeNode->UpdateLocalMatrix();
    return m_ShakeNode->GetLocalMatrix().GetTranslation() * (SHAKE_FACTOR * GetRig().m_ShakeScale);
}

// ---- direct controls -----------------------------------------------------------------

void CAssetCamera::SnapToTarget()
{
    if (m_FollowNode == nullptr)
    {
        return;
    }
    m_FollowNode->UpdateWorldMatrix();
    CCameraRig& rig = GetRig();
    // The rig's next Update computes m_Target afresh from its mode, so outside CameraFollowNode
    // the camera then heads back to that mode's target.
    rig.m_Target = m_FollowNode->GetWorldPosition();
    SetPosition(rig.m_Target);
}

// Switches the clamp on for each following rig update, where it limits x after shake and sway were
// added. Keep minX at or below maxX: with the two swapped, x is always maxX.
void CAssetCamera::SetClampX(f32 minX, f32 maxX)
{
    CCameraRig& rig = GetRig();
    rig.m_ClampX = true;
    rig.m_ClampMinX = minX;
    rig.m_ClampMaxX = maxX;
}

// ---- the frame -----------------------------------------------------------------------

void CAssetCamera::FillFrameInput(SCameraFrameInput& in, u32 dtMs)
{
    in.m_FrameMs = dtMs;
    in.m_Position = GetWorldPosition();
    in.m_HasFollowed = m_Followed != nullptr;
    // The cast gives null both for no followed asset and for one without the interface, so the two
    // flags below need only this one test.
    const auto* followed = dynamic_cast<const ICameraFollowed*>(m_Followed);
    if (m_Followed != nullptr)
    {
        in.m_Followed = m_Followed->GetLocalPosition();
    }
    in.m_FacingLeft = followed != nullptr && followed->IsFacingLeft();
    if (m_FollowNode != nullptr)
    {
        m_FollowNode->UpdateWorldMatrix();
        in.m_FollowNode = m_FollowNode->GetWorldPosition();
    }
    const bool blocked = followed != nullptr && followed->IsInputBlocked();
    // Without a followed asset the sway runs; with one, it rests while the asset is held or its
    // input is blocked.
    in.m_SwayAllowed = m_Followed == nullptr || (!m_Followed->IsHeld() && !blocked);
}

void CAssetCamera::LateUpdate(u32 dtMs)
{
    // Derived from the animation each frame, so a shake that has run out stops adding its offset
    // without a call to StopShake.
    m_Shaking = m_ShakeModel != nullptr && !m_ShakeModel->IsAnimationFinished(kShakeLayer);
    SCameraFrameInput in;
    FillFrameInput(in, dtMs);
    if (m_Shaking)
    {
        in.m_Shake = ShakeOffset();
    }
    if (m_SecondaryShaking)
    {
        if (m_ShakeModel == nullptr || m_ShakeModel->IsAnimationFinished(kShakeLayer))
        {
            StopShakeLayer();
            m_SecondaryShaking = false;
        }
        else
        {
            // Assigned, not added: with both flags set the offset is the same one and must not
            // count twice.
            in.m_Shake = ShakeOffset();
        }
    }
    CCameraRig& rig = GetRig();
    const CKVector3 p = rig.Update(in);
    SetPosition(p);
    // The zoom is taken from the position just computed, so depth and bounds belong to the same
    // frame.
    ApplyOrthoBounds(CCameraRig::FrameZoom(p.y));
}

} // namespace game
