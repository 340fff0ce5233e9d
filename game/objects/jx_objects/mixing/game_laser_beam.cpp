/*
 * Gives laser emitters their geometry, light, burn effect and hit test. An emitter's yaw is
 * reduced to one of four directions, from which the far end of the beam follows. The burn effect
 * does nothing visible until Load has found its model, and its placing calls tolerate a missing
 * actor. The hit test needs Watch first: it ties a light to the level's deletion notices, so
 * Nearest can refuse an asset deleted since the light's last ray pass.
 */
#include "jx_objects/mixing/game_laser_beam.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"

#include <cmath>

namespace game
{

namespace
{

constexpr f32 kBeamPi = 3.14159265f;
constexpr f32 kYawTolerance = 0.1f;

} // namespace

// The yaw is not wrapped: 1.5 lies 0.071 from pi/2 and gives eLaserPlusZ, while a full turn of 2
// pi gives no direction. Half a turn is tested with both signs because either angle points along
// -x.
u8 LaserDirection(f32 yaw)
{
    if (std::fabs(yaw) < kYawTolerance)
    {
        return eLaserPlusX;
    }
    if (std::fabs(yaw + kBeamPi / 2.0f) < kYawTolerance)
    {
        return eLaserMinusZ;
    }
    if (std::fabs(yaw - kBeamPi / 2.0f) < kYawTolerance)
    {
        return eLaserPlusZ;
    }
    if (std::fabs(yaw - kBeamPi) < kYawTolerance || std::fabs(yaw + kBeamPi) < kYawTolerance)
    {
        return eLaserMinusX;
    }
    return eLaserNoDirection;
}

CKVector2 LaserDirectionVector(u8 direction)
{
    switch (direction)
    {
    case eLaserPlusX:
        return CKVector2(1.0f, 0.0f);
    case eLaserMinusZ:
        return CKVector2(0.0f, -1.0f);
    case eLaserPlusZ:
        return CKVector2(0.0f, 1.0f);
    case eLaserMinusX:
        return CKVector2(-1.0f, 0.0f);
    default:
        return CKVector2(0.0f, 0.0f);
    }
}

// The second component of the direction is z, not height. From (2, 5, 3) along eLaserMinusZ with
// length 10 the end is (2, 0, -7); the start's height is dropped.
CKVector3 LaserBeamEnd(const CKVector3& at, u8 direction, f32 length)
{
    const CKVector2 d = LaserDirectionVector(direction);
    return CKVector3(at.x + d.x * length, 0.0f, at.z + d.y * length);
}

CShadow2DBeamLight* CreateLaserLight(const CAsset& owner, f32 length, f32 x, f32 z, f32 angle)
{
    CRenderer* renderer = CRenderer::GetInstance();
    CShadow2DLightManager* lights = renderer != nullptr ? renderer->GetLightManagerA() : nullptr;
    if (lights == nullptr)
    {
        return nullptr;
    }
    // Static, so the colour stays valid after the call even if the light holds on to the pointer.
    static const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CShadow2DBeamLight* light = new CShadow2DBeamLight(lights, white, length, x, z, LASER_BEAM_WIDTH, angle);
    light->SetEnabled(true);
    light->SetOwnerAsset(&owner);
    return light;
}

// ---- death effect ----------------------------------------------------------------------

CLaserDeathEffect::~CLaserDeathEffect()
{
    // The effect owns its actor and takes it out of the scene before deleting it, so the scene is
    // not left with a freed actor.
    if (m_Actor != nullptr)
    {
        m_Actor->RemoveFromScene();
        delete m_Actor;
    }
}

void CLaserDeathEffect::Load()
{
    if (m_Actor != nullptr)
    {
        return;
    }
    m_Actor = Kavu::LoadActorWithResources(MODEL);
    // m_Actor stays null after a failed load, so a later Load tries again.
    if (m_Actor == nullptr)
    {
        return;
    }
    m_Actor->AddToScene(nullptr);
    m_Animation = CActorSequenceModel(m_Actor).FindAnimation(ANIMATION);
    PlayModelAnimation(m_Animation, 0);
}

void CLaserDeathEffect::Show(bool shown)
{
    if (m_Actor != nullptr)
    {
        m_Actor->SetVisible(shown);
    }
}

void CLaserDeathEffect::Place(const CKVector3& at)
{
    Kavu::CNode* root = m_Actor != nullptr ? m_Actor->GetRoot() : nullptr;
    if (root != nullptr)
    {
        root->SetPosition(at);
        root->SetTransformDirty();
    }
}

CKVector3 CLaserDeathEffect::GetPosition() const
{
    const Kavu::CNode* root = m_Actor != nullptr ? m_Actor->GetRoot() : nullptr;
    // Without a model the effect reports the parked spot, the same answer as one that is loaded
    // but unused.
    return root != nullptr ? root->GetPosition() : CKVector3(PARKED, PARKED, PARKED);
}

// Sets the angle instead of adding to it: two calls with 1.0 leave the root at 1 radian, not 2.
void CLaserDeathEffect::Turn(f32 radians)
{
    Kavu::CNode* root = m_Actor != nullptr ? m_Actor->GetRoot() : nullptr;
    if (root == nullptr)
    {
        return;
    }
    CKQuaternion turn;
    turn.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), radians);
    root->GetLocalTransformer().SetRotation(turn);
    root->SetTransformDirty();
}

void CLaserDeathEffect::Play()
{
    PlayModelAnimation(m_Animation, 0);
}

void CLaserDeathEffect::Stop()
{
    StopModelAnimation(m_Animation);
}

void CLaserDeathEffect::Pause()
{
    if (IsModelAnimationRunning(m_Animation))
    {
        m_Animation->Pause();
    }
}

// Can be called every frame, since an animation that is already running is left alone.
void CLaserDeathEffect::KeepPlaying()
{
    if (m_Animation != nullptr && !IsModelAnimationRunning(m_Animation))
    {
        m_Animation->Resume();
    }
}

// ---- beam hit --------------------------------------------------------------------------

CLaserBeamHit::~CLaserBeamHit()
{
    // The manager holds a pointer to this listener, so it must be withdrawn before the object
    // goes. The manager therefore has to outlive the hit.
    if (m_Notices != nullptr)
    {
        m_Notices->Unsubscribe(this);
    }
}

void CLaserBeamHit::Watch(const CShadow2DBeamLight* light)
{
    m_Light = light;
    // Subscribes on the first call that finds a manager; a call without one leaves m_Notices null,
    // so the next Watch tries again. Later calls only change the light.
    if (m_Notices == nullptr && (m_Notices = ObjectAssetManager()) != nullptr)
    {
        m_Notices->Subscribe(this);
    }
}

void CLaserBeamHit::OnAssetDeleted(CAsset* asset)
{
    // Compared, never read: the rays ran before the frame's destroy queue.
    if (m_Light != nullptr && m_Light->GetClosestAsset() != nullptr &&
        m_Light->GetClosestAsset() == static_cast<CPhysicOwner*>(asset))
    {
        // Keeps the pass number instead of clearing the light's hit. If the hit of pass 41 is
        // deleted, Nearest answers null until the light counts pass 42.
        m_DeletedInPass = m_Light->GetUpdates();
    }
}

CAsset* CLaserBeamHit::Nearest() const
{
    CPhysicOwner* owner = m_Light != nullptr ? m_Light->GetClosestAsset() : nullptr;
    // Order matters: a non-null owner proves m_Light is set, which lets the last test read it.
    // Without notices a deletion would go unheard, so no hit is reported at all.
    if (owner == nullptr || m_Notices == nullptr || m_DeletedInPass == m_Light->GetUpdates())
    {
        return nullptr;
    }
    // Found by this pass and not deleted since: still one of the level's
    // assets (the physics world's owners are assets).
    return AssetOf(owner);
}

} // namespace game
