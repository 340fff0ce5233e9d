/*
 * Shakes a two-layer model in stages and carries a player who stands on it. OnBeat advances
 * m_Stage when a request is pending; in stages 1 and 2 Update runs timers that alternate the
 * phases of the shaking, first on layer 0 and then on both layers together. Starting a phase also
 * shakes the camera. Independently, OnCollision notes where a touched body was, and the Carry at
 * the end of the next Update moves the player by the distance the body has gone since.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_owner.h"

#include "kavu/animation/kavu_animation.h"

namespace game
{

namespace
{

// For a unit normal this admits contacts within about 26 degrees of straight up.
constexpr f32 kQuakeOnTop = 0.9f;

bool HasQuakeLayer(const CAsset& asset, u32 layer)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr && actor->IsModelLoaded() && layer < actor->GetLayerCount();
}

} // namespace

CAssetQuake::CAssetQuake() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
}

void CAssetQuake::Init()
{
    // Blended apart from the unmarked animations of the model.
    const u32 marked[2][2] = {{START01, SHAKE01}, {START02, SHAKE02}};
    for (u32 layer = 0; layer < 2; ++layer)
    {
        for (u32 animation : marked[layer])
        {
            Kavu::CAnimation* instance =
                HasQuakeLayer(*this, layer) ? GetActor()->GetLayer(layer)->FindInstance(animation) : nullptr;
            if (instance != nullptr)
            {
                instance->SetLayer(true);
            }
        }
    }
    m_ReferenceX = 0.0f;
    m_ReferenceZ = 0.0f;
}

void CAssetQuake::ShakeCamera()
{
    ++m_Shakes;
    if (CAssetCamera* camera = LevelCameraAsset())
    {
        camera->StartQuake(false);
    }
}

// Replaces the whole record, so a seek or freeze from the earlier animation is forgotten; Seek and
// Freeze must therefore come after this call. The record is kept even when the model lacks the
// layer.
void CAssetQuake::StartOnLayer(u32 layer, u32 animation)
{
    m_Layers[layer] = SLayerLook();
    m_Layers[layer].m_Animation = animation;
    if (HasQuakeLayer(*this, layer))
    {
        GetActor()->StopAnimation(layer, 0);
        GetActor()->PlayAnimation(layer, animation, false, 1.0f, 0);
    }
}

void CAssetQuake::Seek(u32 layer, s32 ms)
{
    m_Layers[layer].m_SeekMs = ms;
    if (HasQuakeLayer(*this, layer))
    {
        GetActor()->SetAnimationTime(layer, ms);
    }
}

void CAssetQuake::Freeze(u32 layer)
{
    m_Layers[layer].m_Frozen = true;
    if (HasQuakeLayer(*this, layer))
    {
        GetActor()->PauseAnimation(layer);
    }
}

void CAssetQuake::SetLayersPaused(bool paused)
{
    for (u32 layer = 0; layer < 2; ++layer)
    {
        if (!HasQuakeLayer(*this, layer))
        {
            continue;
        }
        if (paused)
        {
            GetActor()->PauseAnimation(layer);
        }
        else
        {
            GetActor()->ResumeAnimation(layer);
        }
    }
}

void CAssetQuake::SetPhase(s32 phase)
{
    ShakeCamera();
    switch (phase)
    {
    case 1:
        StartOnLayer(0, START01);
        m_PhaseA = 1;
        m_TimerA = 0;
        break;
    case 2:
    case 3:
        StartOnLayer(0, SHAKE01);
        Seek(0, phase == 2 ? 1000 : 3000);
        m_PhaseA = phase;
        m_TimerA = 0;
        break;
    case 4:
        StartOnLayer(1, START02);
        m_PhaseB = 4;
        m_TimerB = 0;
        break;
    case 5:
    case 6:
    {
        // Counter-phase swaps the half layer 0 plays against layer 1's.
        const bool firstHalf = (phase == 5) != m_CounterPhase;
        // Without counter-phase, phase 5 starts both layers at 1000. With it, phase 5 puts layer 0
        // at 3000 and layer 1 at 1000, and phase 6 the other way round. m_PhaseA records the half,
        // so that UpdateSecondStage knows whether to freeze layer 0.
        StartOnLayer(0, SHAKE01);
        Seek(0, firstHalf ? 1000 : 3000);
        m_PhaseA = firstHalf ? 2 : 3;
        StartOnLayer(1, SHAKE02);
        Seek(1, phase == 5 ? 1000 : 3000);
        m_PhaseB = phase;
        m_TimerA = 0;
        m_TimerB = 0;
        break;
    }
    default:
        break;
    }
}

// A request waits for step 0 or 8 and is used up there, so one request moves one stage. The third
// just shakes the camera and leads to stage 3, where Update runs neither of the two timer methods.
void CAssetQuake::OnBeat(u32 step)
{
    if (!m_Pending || (step != 0 && step != 8))
    {
        return;
    }
    m_Pending = false;
    if (m_Stage == 0)
    {
        SetPhase(1);
    }
    else if (m_Stage == 1)
    {
        // Remembers which half layer 0 is in now: if it is phase 3, phase 5 will later start it at
        // 3000 against layer 1 at 1000.
        m_CounterPhase = m_PhaseA == 3;
        ShakeCamera();
        StartOnLayer(1, START02);
        m_PhaseB = 4;
        m_TimerB = 0;
    }
    else if (m_Stage == 2)
    {
        ShakeCamera();
    }
    ++m_Stage;
}

// Phases 1 and 3 both lead to phase 2, and phase 2 leads back to 3. A new phase starts its timer
// at 0, so the time by which a frame overshoots is dropped.
void CAssetQuake::UpdateFirstStage(u32 dtMs)
{
    if (m_PhaseA == 1 || m_PhaseA == 3)
    {
        if (m_TimerA < PHASE_MS)
        {
            m_TimerA += dtMs;
            if (m_TimerA >= PHASE_MS)
            {
                SetPhase(2);
            }
        }
        return;
    }
    if (m_PhaseA != 2)
    {
        return;
    }
    if (m_TimerA < HALF_MS)
    {
        m_TimerA += dtMs;
        if (m_TimerA >= HALF_MS)
        {
            // Seeking before the freeze makes the held pose the one at 2000 ms, whatever time the
            // layer had reached.
            Seek(0, 2000);
            Freeze(0);
        }
    }
    else if (m_TimerA < PHASE_MS)
    {
        m_TimerA += dtMs;
        if (m_TimerA >= PHASE_MS)
        {
            ShakeCamera();
            StartOnLayer(0, SHAKE01);
            Seek(0, 3000);
            m_PhaseA = 3;
            m_TimerA = 0;
        }
    }
}

// m_TimerB paces both layers here. At the half mark a layer in its first half is frozen: without
// counter-phase both stop in phase 5 and neither in phase 6; with it, layer 1 stops in phase 5 and
// layer 0 in phase 6.
void CAssetQuake::UpdateSecondStage(u32 dtMs)
{
    if (m_PhaseB == 4)
    {
        if (m_TimerB < PHASE_MS)
        {
            m_TimerB += dtMs;
            if (m_TimerB >= PHASE_MS)
            {
                SetPhase(5);
            }
        }
        return;
    }
    if (m_PhaseB != 5 && m_PhaseB != 6)
    {
        return;
    }
    if (m_TimerB < HALF_MS)
    {
        m_TimerB += dtMs;
        if (m_TimerB >= HALF_MS)
        {
            if (m_PhaseA == 2)
            {
                Freeze(0);
            }
            if (m_PhaseB == 5)
            {
                Freeze(1);
            }
        }
    }
    else if (m_TimerB < PHASE_MS)
    {
        m_TimerB += dtMs;
        if (m_TimerB >= PHASE_MS)
        {
            SetPhase(m_PhaseB == 5 ? 6 : 5);
        }
    }
}

void CAssetQuake::Update(u32 dtMs)
{
    if (m_Stage == 1)
    {
        UpdateFirstStage(dtMs);
    }
    else if (m_Stage == 2)
    {
        UpdateSecondStage(dtMs);
    }
    Carry();
}

bool CAssetQuake::OnCollision(CContactInfo& contact)
{
    // A recorded body blocks further contacts until Carry clears it, so the first position seen
    // stays the reference.
    if (contact.m_Kind == eContactEnd || m_CarriedBody != nullptr)
    {
        return true;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    const bool onTop = contact.m_PointCount > 0 && contact.m_Points[0].m_Normal.z > kQuakeOnTop;
    if (player == nullptr || !onTop || player->GetState() == PlayerState::Dead || contact.m_SelfBody == nullptr ||
        contact.m_SelfBody->m_Body == nullptr)
    {
        return true;
    }
    m_CarriedBody = contact.m_SelfBody;
    const b2Vec2 at = m_CarriedBody->m_Body->GetPosition();
    m_ReferenceX = at.x;
    m_ReferenceZ = at.y;
    return true;
}

void CAssetQuake::Carry()
{
    if (m_CarriedBody == nullptr)
    {
        return;
    }
    SBodyRecord* body = m_CarriedBody;
    // Cleared before the checks, so the next contact can be recorded even if this body is gone.
    m_CarriedBody = nullptr;
    if (body->m_Body == nullptr)
    {
        return;
    }
    const b2Vec2 at = body->m_Body->GetPosition();
    // Box2D's y is the game's z: a body noted at (4, 2) and now at (4, 2.25) gives a delta of 0 in
    // x and 0.25 in z.
    m_FollowDelta = CKVector3(at.x - m_ReferenceX, 0.0f, at.y - m_ReferenceZ);
    m_FollowExtra = at.y + CARRY_LIFT;
    if (CAssetPlayer* player = LevelPlayer())
    {
        ++m_Carries;
        CarryPlayer(*player);
    }
}

// Off both lists, the timers stand still and a pending request waits until Enable joins them
// again.
void CAssetQuake::Disable(u32 cullCategory)
{
    (void)cullCategory;
    SetLayersPaused(true);
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveBeats(*this);
    LeaveUpdateList(*this);
}

void CAssetQuake::Enable(u32 cullCategory)
{
    (void)cullCategory;
    SetLayersPaused(false);
    ShowObjectModel(*this, true);
    EnableObjectBody(*this, true);
    JoinBeats(*this);
    JoinUpdateList(*this);
}

} // namespace game
