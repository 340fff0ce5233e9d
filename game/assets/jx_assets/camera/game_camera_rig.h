// The level camera's motion, apart from the asset that carries it: the stack
// of camera objects that have taken the camera, the target point of each
// mode, the smoothed step towards it with shake and four-beat sway, and the
// orthographic bounds that zoom with the distance to the play plane.
// Coordinates: x along the level, y the depth (the camera at negative y), z up.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include <vector>

namespace game
{

enum CameraMode : u32
{
    CameraFollow = 0,
    CameraFollowFixedZ = 1,
    CameraFollowFixedX = 2,
    CameraFixed = 3,
    CameraFollowNode = 6,
};

// A camera object on the stack: when it becomes current again after a pop,
// it is marked inactive and activated, which pushes it anew.
class ICameraTarget
{
public:
    virtual void RetakeCamera() = 0;

protected:
    ~ICameraTarget() = default;
};

// The frustum's orthographic rectangle.
struct SOrthoBounds
{
    float m_Left, m_Top, m_Right, m_Bottom;
};

// What one frame of the camera reads of the world.
struct SCameraFrameInput
{
    u32 m_FrameMs = 0;
    CKVector3 m_Position;       // the camera asset's world position
    bool m_HasFollowed = false; // a followed asset exists
    CKVector3 m_Followed;       // its local position
    bool m_FacingLeft = false;  // the player faces left
    CKVector3 m_FollowNode;     // the followed node's world position
    CKVector3 m_Shake;          // the shake offset (zero without shake)
    bool m_SwayAllowed = true;  // no followed asset, or it is neither held nor blocked
};

class CCameraRig
{
public:
    static constexpr u32 kMaxTargets = 10;
    static constexpr float kDefaultCamPosY = -32.0f;

    // Pushes: the mode and parameters in force, the object on top.
    void PushFollowTarget(ICameraTarget* target, float camY, float offsetX, float offsetZ, bool checkOrientation,
                          float distToMaxSpeed, float coeffSpeedY, bool noTransition);
    void PushFollowTargetFixedZ(ICameraTarget* target, float fixedZ, float camY, float offsetX, bool checkOrientation,
                                float distToMaxSpeed, float coeffSpeedY, bool noTransition);
    void PushFollowTargetFixedX(ICameraTarget* target, float fixedX, float camY, float offsetZ, float distToMaxSpeed,
                                float coeffSpeedY, bool noTransition);
    void PushFixedTarget(ICameraTarget* target, float x, float z, float camY, float distToMaxSpeed, float coeffSpeedY,
                         bool noTransition);
    // Removes the object, keeping the order of the others; when it was the
    // current one, the one below takes the camera again, or the default
    // follow returns.
    void PopCameraTarget(ICameraTarget* target);
    // A deleted object leaves the stack without retaking anything.
    void Forget(ICameraTarget* target);
    void AdvanceSway() { m_SwayPhase = u8((m_SwayPhase + 1) & 3); }

    // One frame: the target point, the step towards it with the offsets;
    // answers the new position, clamped in x when asked.
    CKVector3 Update(const SCameraFrameInput& in);
    CKVector3 ComputeTarget(const SCameraFrameInput& in) const;

    // The orthographic rectangle at zoom k on a screen of this aspect ratio;
    // k <= 0 (a camera at or behind the play plane) counts as 1.
    static SOrthoBounds OrthoBounds(float k, float aspect);
    // The zoom of the first frame, from the camera's own depth after the
    // level placed it 16 in front of the followed asset.
    static float StartZoom(float cameraY) { return cameraY * -0.0625f; }
    static float FrameZoom(float cameraY) { return cameraY / -30.0f; }

    CameraMode m_Mode = CameraFollow;
    float m_CamPosY = kDefaultCamPosY;
    CKVector3 m_Target;
    float m_MinSpeed = 0.01f;
    float m_MaxSpeed = 65.0f;
    float m_DistToMaxSpeed = 18.0f;
    float m_FixedZ = 0.0f;
    float m_FixedX = 0.0f;
    u8 m_SwayPhase = 0;
    float m_OffsetX = 0.0f;
    float m_OffsetZ = 0.0f;
    bool m_CheckOrientation = false;
    bool m_NoTransition = false;
    bool m_OffsetsEnabled = true;
    float m_CoeffSpeedY = 1.0f;
    CKVector3 m_LastOffset;
    bool m_ClampX = false;
    float m_ClampMinX = 0.0f;
    float m_ClampMaxX = 0.0f;
    float m_ShakeScale = 1.0f;
    bool m_FirstTarget = true;

    ICameraTarget* GetCurrentTarget() const { return m_CurrentTarget; }
    const std::vector<ICameraTarget*>& GetTargetStack() const { return m_TargetStack; }

private:
    void Push(ICameraTarget* target, CameraMode mode, float camY, float distToMaxSpeed, float coeffSpeedY,
              bool noTransition);
    CKVector3 StepTowardsTarget(const CKVector3& position, float t4);
    void ResetSpeeds();

    std::vector<ICameraTarget*> m_TargetStack;
    ICameraTarget* m_CurrentTarget = nullptr;
};

// Where an indicator for a projected point goes: (u, v) are its screen
// coordinates (0..1) and behind tells that it lies behind the camera. On
// screen and in front: (u, v) clamped, true. Otherwise the point where the
// ray from the screen centre towards it (mirrored through the centre when
// behind) leaves the screen, false.
bool ClampToScreenEdge(float u, float v, bool behind, float& outU, float& outV);

} // namespace game
