/*
 * Decides where the camera stands each frame. The push methods select a mode and its parameters,
 * ComputeTarget turns these and the followed position into a goal, and Update steps towards it,
 * then adds shake and sway and clamps x. The stack stores targets without their parameters, so a
 * target that comes back to the top has to push itself again through RetakeCamera. m_LastOffset
 * links one frame to the next: it holds the shake and sway to subtract before the following step.
 * The bounds and screen-edge calculations use no rig state.
 */
#include "jx_assets/camera/game_camera_rig.h"

#include <algorithm>
#include <cmath>

namespace game
{

void CCameraRig::Push(ICameraTarget* target, CameraMode mode, float camY, float distToMaxSpeed, float coeffSpeedY,
                      bool noTransition)
{
    m_Mode = mode;
    m_CamPosY = camY;
    m_DistToMaxSpeed = distToMaxSpeed;
    m_CoeffSpeedY = coeffSpeedY;
    m_NoTransition = noTransition;
    // A full stack drops its oldest entry.
    if (m_TargetStack.size() >= kMaxTargets)
    {
        m_TargetStack.erase(m_TargetStack.begin());
    }
    m_TargetStack.push_back(target);
    m_CurrentTarget = target;
    // Has to follow the assignment above, as it overrides the caller's choice: the first target is
    // reached by a jump, not a glide.
    if (m_FirstTarget)
    {
        m_NoTransition = true;
        m_FirstTarget = false;
    }
}

void CCameraRig::PushFollowTarget(ICameraTarget* target, float camY, float offsetX, float offsetZ,
                                  bool checkOrientation, float distToMaxSpeed, float coeffSpeedY, bool noTransition)
{
    // Each push method sets just the fields that ComputeTarget uses in its mode; the others keep
    // older values without effect.
    m_OffsetX = offsetX;
    m_OffsetZ = offsetZ;
    m_CheckOrientation = checkOrientation;
    Push(target, CameraFollow, camY, distToMaxSpeed, coeffSpeedY, noTransition);
}

void CCameraRig::PushFollowTargetFixedZ(ICameraTarget* target, float fixedZ, float camY, float offsetX,
                                        bool checkOrientation, float distToMaxSpeed, float coeffSpeedY,
                                        bool noTransition)
{
    m_FixedZ = fixedZ;
    m_OffsetX = offsetX;
    m_CheckOrientation = checkOrientation;
    Push(target, CameraFollowFixedZ, camY, distToMaxSpeed, coeffSpeedY, noTransition);
}

void CCameraRig::PushFollowTargetFixedX(ICameraTarget* target, float fixedX, float camY, float offsetZ,
                                        float distToMaxSpeed, float coeffSpeedY, bool noTransition)
{
    m_FixedX = fixedX;
    m_OffsetZ = offsetZ;
    Push(target, CameraFollowFixedX, camY, distToMaxSpeed, coeffSpeedY, noTransition);
}

void CCameraRig::PushFixedTarget(ICameraTarget* target, float x, float z, float camY, float distToMaxSpeed,
                                 float coeffSpeedY, bool noTransition)
{
    m_FixedX = x;
    m_FixedZ = z;
    Push(target, CameraFixed, camY, distToMaxSpeed, coeffSpeedY, noTransition);
}

void CCameraRig::PopCameraTarget(ICameraTarget* target)
{
    auto it = std::find(m_TargetStack.begin(), m_TargetStack.end(), target);
    if (it != m_TargetStack.end())
    {
        m_TargetStack.erase(it);
    }
    // Removing a target that is not in control leaves mode and parameters untouched.
    if (target != m_CurrentTarget)
    {
        return;
    }
    if (!m_TargetStack.empty())
    {
        ICameraTarget* below = m_TargetStack.back();
        // Taken off because RetakeCamera pushes it back, and it would otherwise be listed twice.
        // With A below B, popping B removes A for a moment, then A's own push restores it with its
        // mode and parameters.
        m_TargetStack.pop_back();
        m_CurrentTarget = below;
        below->RetakeCamera();
        return;
    }
    // With no target left, the plain follow returns. The speed parameters are not touched here;
    // ResetSpeeds restores them when the camera arrives.
    m_Mode = CameraFollow;
    m_CamPosY = kDefaultCamPosY;
    m_CurrentTarget = nullptr;
    m_OffsetX = 0.0f;
    m_OffsetZ = 0.0f;
}

// Only compares the pointer and calls nothing on the target or on the one below it. The mode and
// its parameters stay in force.
void CCameraRig::Forget(ICameraTarget* target)
{
    m_TargetStack.erase(std::remove(m_TargetStack.begin(), m_TargetStack.end(), target), m_TargetStack.end());
    if (m_CurrentTarget == target)
    {
        m_CurrentTarget = nullptr;
    }
}

CKVector3 CCameraRig::ComputeTarget(const SCameraFrameInput& in) const
{
    // Raises the goal in proportion to the camera's distance: m_CamPosY -16 gives 1.5 * 16 / 25 =
    // 0.96.
    const CKVector3 lift(0.0f, 0.0f, 1.5f * std::fabs(m_CamPosY) / 25.0f);
    // The offset goes ahead of the followed asset: 3 becomes -3 when it faces left, unless
    // m_CheckOrientation is off.
    const float sx = (m_CheckOrientation && in.m_FacingLeft) ? -m_OffsetX : m_OffsetX;
    const CKVector3 p = in.m_Followed;
    switch (m_Mode)
    {
    case CameraFollowFixedZ:
    {
        CKVector3 t = p + lift + CKVector3(sx, m_CamPosY, 0.0f);
        t.z = m_FixedZ;
        return t;
    }
    case CameraFollowFixedX:
    {
        CKVector3 t = p + lift + CKVector3(0.0f, m_CamPosY, m_OffsetZ);
        t.x = m_FixedX;
        return t;
    }
    case CameraFixed:
        return CKVector3(m_FixedX, m_CamPosY, m_FixedZ);
    case CameraFollowNode:
        return in.m_FollowNode;
    case CameraFollow:
    default:
        return p + lift + CKVector3(sx, m_CamPosY, m_OffsetZ);
    }
}

// A target's own speed values last only until the camera reaches its goal; from then on these
// defaults apply.
void CCameraRig::ResetSpeeds()
{
    m_CoeffSpeedY = 1.0f;
    m_DistToMaxSpeed = 18.0f;
}

CKVector3 CCameraRig::StepTowardsTarget(const CKVector3& position, float t4)
{
    // Last frame's shake and sway are taken out first, or they would add up in the path and make
    // the camera drift.
    const CKVector3 prev = position - m_LastOffset;
    const CKVector3 d = m_Target - prev;
    const float len = d.Length();
    if (len < 0.00001f)
    {
        ResetSpeeds();
        return m_Target;
    }
    if (len < 0.04f)
    {
        ResetSpeeds();
    }
    // A distance to full speed of 0 or less means full speed at once.
    const float share = m_DistToMaxSpeed > 0.0f ? std::min(len, m_DistToMaxSpeed) / m_DistToMaxSpeed : 1.0f;
    // The camera slows as it gets near: with m_DistToMaxSpeed 18, a distance of 9 gives a speed
    // halfway between minimum and maximum.
    const float speed = m_MinSpeed + (m_MaxSpeed - m_MinSpeed) * share;
    // t4 is four times the frame's milliseconds, so speed 10 over 16 ms gives 10 * 64 / 1000 =
    // 0.64 units.
    const float step = speed * t4 / 1000.0f;
    // A step longer than the remaining distance would overshoot, so the goal itself is returned.
    if (len < step)
    {
        ResetSpeeds();
        return m_Target;
    }
    const CKVector3 n = d * (1.0f / len);
    return prev + CKVector3(n.x * step, n.y * step * m_CoeffSpeedY, n.z * step);
}

CKVector3 CCameraRig::Update(const SCameraFrameInput& in)
{
    static const float kSway[4][2] = {{-0.02f, -0.02f}, {-0.02f, 0.02f}, {0.02f, 0.02f}, {0.02f, -0.02f}};
    const float t4 = 4.0f * float(in.m_FrameMs);
    m_Target = ComputeTarget(in);
    const CKVector3 s = in.m_Shake;
    CKVector3 w;
    if (in.m_SwayAllowed && m_Mode != CameraFollowNode)
    {
        // The mask wraps the phase over the four rows: phase 5 uses row 1, (-0.02, 0.02). The y
        // part is zero, so the sway does not alter the zoom.
        w = CKVector3(kSway[m_SwayPhase & 3][0], 0.0f, kSway[m_SwayPhase & 3][1]);
    }
    CKVector3 p;
    if (m_NoTransition)
    {
        p = m_Target + s + w;
        m_LastOffset = CKVector3();
        // The jump serves one frame; later frames step again.
        m_NoTransition = false;
    }
    else if (m_Mode == CameraFollowNode)
    {
        p = StepTowardsTarget(in.m_Position, t4) + s;
        m_LastOffset = CKVector3();
    }
    else if (m_OffsetsEnabled)
    {
        const CKVector3 step = StepTowardsTarget(in.m_Position, t4);
        // Must come after StepTowardsTarget, which still needs the offset of the previous frame.
        m_LastOffset = s + w;
        p = step + m_LastOffset;
    }
    else
    {
        p = StepTowardsTarget(in.m_Position, t4);
        m_LastOffset = CKVector3();
    }
    if (m_ClampX)
    {
        p.x = std::min(std::max(p.x, m_ClampMinX), m_ClampMaxX);
    }
    return p;
}

SOrthoBounds CCameraRig::OrthoBounds(float k, float aspect)
{
    // Written as a negated test so that NaN is replaced as well as zero and negative values; the
    // same goes for aspect.
    if (!(k > 0.0f))
    {
        k = 1.0f;
    }
    if (!(aspect > 0.0f))
    {
        aspect = 16.0f / 9.0f;
    }
    // Up to 16:9 the half width stays 18 and the height varies: 4:3 gives 13.5 at k = 1. Wider
    // displays keep the half height at 10.125 and widen instead: aspect 2 gives a half width of
    // 20.25.
    const float h = aspect > 1.7777778f ? aspect * 18.0f * 0.5625f : 18.0f;
    return {-h * k, h * k / aspect, h * k, -h * k / aspect};
}

// Works in screen coordinates from 0 to 1. Returns true for a point in view, pulled onto that
// range, and false for one outside it or behind the camera.
bool ClampToScreenEdge(float u, float v, bool behind, float& outU, float& outV)
{
    // A point on the border comes through the projection a rounding off.
    const float slack = 0.00001f;
    if (!behind && u >= -slack && u <= 1.0f + slack && v >= -slack && v <= 1.0f + slack)
    {
        outU = std::min(std::max(u, 0.0f), 1.0f);
        outV = std::min(std::max(v, 0.0f), 1.0f);
        return true;
    }
    // A point behind the camera is mirrored through the screen centre.
    float ru = behind ? 1.0f - u : u;
    float rv = behind ? 1.0f - v : v;
    const float cu = 0.5f, cv = 0.5f;
    const float du = ru - cu, dv = rv - cv;
    const float edges[4][4] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}};
    float hitU = ru, hitV = rv;
    for (const auto& e : edges)
    {
        const float eu = e[2] - e[0], ev = e[3] - e[1];
        // centre + s * d = e0 + t * e
        const float det = du * (-ev) - dv * (-eu);
        // The line from the centre runs parallel to this edge, so there is no crossing and the
        // division below must not happen.
        if (std::fabs(det) <= 0.00001f)
        {
            continue;
        }
        const float bu = e[0] - cu, bv = e[1] - cv;
        const float s = (bu * (-ev) - bv * (-eu)) / det;
        const float t = (du * bv - dv * bu) / det;
        // For u 1.5, v 0.5 the right edge gives s = 0.5 and t = 0.5, so the result is (1, 0.5).
        // The left edge gives s = -0.5, a crossing on the opposite side, and is rejected.
        if (t > 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f)
        {
            hitU = e[0] + t * eu;
            hitV = e[1] + t * ev;
        }
    }
    outU = hitU;
    outV = hitV;
    return false;
}

} // namespace game
