// game::CAssetCamera: the one orthographic camera a level is seen through.
// The level creates it (class "CAssetCamera") and sets the asset it follows;
// every frame, after every other asset, it steps towards the target of the
// current camera mode, adds the shake of its small animated model
// ("common/assets/camera/camera_shake.dae", node "dummy_cam") and the
// four-beat sway, and zooms its orthographic bounds with its depth.
//
// Its motion state is the running level's camera rig (the placed camera
// objects push onto the same stack); without a running level it keeps a rig
// of its own.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/camera/game_camera_rig.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/registry/game_class_registry.h"

namespace Kavu
{
class CNode;
}

namespace game
{

class CComponentCamera;

class CAssetCamera : public CAsset, public ILevelCamera
{
    JX_ASSET_CLASS(CAssetCamera, CAsset)

public:
    static constexpr const char* SHAKE_MODEL = "common/assets/camera/camera_shake.dae";
    static constexpr const char* SHAKE_NODE = "dummy_cam";
    static constexpr u32 SHAKE_ANIM = 0x0A511D02u;
    static constexpr u32 SHORT_SHAKE_ANIM = 0xBF362D4Cu;
    static constexpr u32 QUAKE_ANIM = KCRC32::Hash("quake");
    static constexpr u32 LITTLE_SHAKE_ANIM = KCRC32::Hash("little_shake");
    static constexpr u32 TREMBLE_ANIM = KCRC32::Hash("tremble");
    static constexpr f32 SHAKE_FACTOR = 10.0f;
    static constexpr f32 START_DISTANCE = 16.0f;

    CAssetCamera();

    void Init() override;
    void Start() override;
    void LateUpdate(u32 dtMs) override;
    // The level's player, right after the level made the camera.
    void SetLevelTarget(CAsset* player) override { m_Followed = player; }

    // ---- the target stack (camera objects only; other assets are refused) ----
    void PushFollowTarget(CAsset* target, f32 camY, f32 offsetX, f32 offsetZ, bool checkOrientation, f32 distToMaxSpeed,
                          f32 coeffSpeedY, bool noTransition);
    void PushFollowTargetFixedZ(CAsset* target, f32 fixedZ, f32 camY, f32 offsetX, bool checkOrientation,
                                f32 distToMaxSpeed, f32 coeffSpeedY, bool noTransition);
    void PushFollowTargetFixedX(CAsset* target, f32 fixedX, f32 camY, f32 offsetZ, f32 distToMaxSpeed, f32 coeffSpeedY,
                                bool noTransition);
    void PushFixedTarget(CAsset* target, f32 x, f32 z, f32 camY, f32 distToMaxSpeed, f32 coeffSpeedY,
                         bool noTransition);
    void PopCameraTarget(CAsset* target);
    // Nothing for an id that names no asset of the running manager.
    void PopCameraTargetById(u32 low, u32 high);

    // ---- shakes ----
    void StartShake() { Shake(SHAKE_ANIM, false); }
    void StartQuake(bool loop) { Shake(QUAKE_ANIM, loop); }
    void StartLittleShake() { Shake(LITTLE_SHAKE_ANIM, false); }
    void StartShortShake() { Shake(SHORT_SHAKE_ANIM, false); }
    void StartSecondaryShake();
    void StopShake();

    // ---- direct controls ----
    // m_Target and the position become m_FollowNode's world position.
    void SnapToTarget();
    void SetClampX(f32 minX, f32 maxX);
    // The factor of the shake offsets.
    void SetShakeAmplitude(f32 amplitude) { GetRig().m_ShakeScale = amplitude; }
    void SetOffsetsEnabled(bool enabled) { GetRig().m_OffsetsEnabled = enabled; }
    void AdvanceSway() { GetRig().AdvanceSway(); }

    CCameraRig& GetRig();
    CComponentCamera* GetCameraComponent() const { return m_CameraComponent; }
    // The orthographic bounds at zoom k on the display's aspect ratio.
    void ApplyOrthoBounds(f32 k);

    // Set by the level right after creating the camera; must outlive it
    // while the mode follows it.
    CAsset* m_Followed = nullptr;
    Kavu::CNode* m_FollowNode = nullptr;
    bool m_Shaking = false;
    bool m_SecondaryShaking = false;
    Kavu::CNode* m_ShakeNode = nullptr;

private:
    void Shake(u32 animation, bool loop);
    void StopShakeLayer();
    CKVector3 ShakeOffset();
    void FillFrameInput(SCameraFrameInput& in, u32 dtMs);

    CComponentCamera* m_CameraComponent = nullptr;
    CComponentActor* m_ShakeModel = nullptr;
    CCameraRig m_OwnRig;
};

// The display's aspect ratio (width over height of the render area; the
// display view's ratio without a display).
f32 CurrentAspectRatio();

// Keeps the class (and its registration) in programs that link the level.
u32 LinkCameraAssetClass();

} // namespace game
