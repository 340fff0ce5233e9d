/*
 * Moves a lift between its starting place and a point "distance" above it. OnPulse starts the
 * climb, PreUpdate does the moving frame by frame, and Reset clears m_Moving so that PreUpdate
 * heads home instead. m_Moving stays true while the lift waits at the top, so it means "sent up"
 * rather than "in motion". OnCollision marks a standing player, and the next PreUpdate uses that
 * mark to offer the lift as carrier.
 */
#include "jx_objects/electro/game_elevator.h"

#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_contact_report.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetElevator);

u32 LinkElevatorClass()
{
    return s_RegisteredCAssetElevator;
}

namespace
{

const u32 kElevatorSound = StringToFourCC("ASS9");

} // namespace

CAssetElevator::CAssetElevator()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetElevator::Init()
{
    CAssetPulse::Init();
    LeaveBeats(*this);
    const f32 distance = GetSettingFloat(KCRC32::Hash("distance"), 50.0f);
    // The place at Init is home for good: both ends of the trip derive from it, and GetCarryHeight
    // reports its z.
    m_Start = GetWorldPosition();
    m_Top = m_Start + CKVector3(0.0f, 0.0f, distance);
    m_Speed = GetSettingFloat(KCRC32::Hash("speed"), 10.0f);
    m_ReturnSpeed = GetSettingFloat(KCRC32::Hash("speed_reset"), 40.0f);
    if (HasLayer0(*this))
    {
        CComponentActor* actor = GetActor();
        actor->GetLayer(0)->PlayOnLayer(actor->GetAnimationDescription(), OFF, true, 1.0f, 0);
    }
}

void CAssetElevator::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetElevator::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

bool CAssetElevator::OnCollision(CContactInfo& contact)
{
    const u32 points = contact.m_PointCount > 0 ? u32(contact.m_PointCount) : 0;
    // A negative point count was turned into 0 above, and the index also stops at MAX_POINTS, so a
    // larger reported count can't run past the array.
    for (u32 i = 0; i < points && i < CContactInfo::MAX_POINTS; ++i)
    {
        // For a unit normal, z above 0.9 means within about 26 degrees of straight up, so touching
        // the side doesn't count as standing. Contacts before the pulse are ignored too.
        if (m_Moving && PlayerOfContact(contact) != nullptr && contact.m_Points[i].m_Normal.z > 0.9f)
        {
            m_PlayerOnTop = true;
        }
    }
    return true;
}

void CAssetElevator::OnPulse()
{
    // Not pulsable while it returns, whoever delivers the pulse.
    if (m_Moving || !m_Pulsable)
    {
        return;
    }
    if (CLevel* level = CLevel::GetInstance())
    {
        level->GetClock().ResetBeatClock();
        LevelAddAmbientSound(*level, kElevatorSound, START_FADE_MS, 1.0f, false);
    }
    // From here further pulses are refused through the climb, the wait at the top and the way
    // back, since PreUpdate sets m_Pulsable again only when it snaps the lift to its start.
    m_Moving = true;
    m_Pulsable = false;
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
}

void CAssetElevator::Reset()
{
    m_Moving = false;
    m_PlayerOnTop = false;
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelStopAmbientSound(*level, kElevatorSound, RESET_FADE_MS, false);
    }
}

void CAssetElevator::CarryPlayer(CAssetPlayer& player)
{
    if (m_PlayerOnTop)
    {
        player.SetCarrierElevator(this);
    }
}

// Gives the next place without stopping at the target, so the caller must clamp it. At speed 10 a
// 16 ms frame moves 0.16 units. The two points must differ, as the direction comes from
// normalizing their difference; PreUpdate's EPSILON tests see to that. m_Velocity is overwritten
// as a side effect.
CKVector3 CAssetElevator::Step(const CKVector3& from, const CKVector3& to, f32 speed, u32 dtMs)
{
    CKVector3 dir = to - from;
    dir.Normalize();
    m_Velocity = CKVector2(speed * dir.x, speed * dir.z);
    return from + dir * (speed * f32(dtMs) * 0.001f);
}

void CAssetElevator::PreUpdate(u32 dtMs)
{
    if (CAssetPlayer* player = m_PlayerOnTop ? LevelPlayer() : nullptr)
    {
        CarryPlayer(*player);
    }
    const CKVector3 p = GetWorldPosition();
    CKVector3 next = p;
    bool moved = false;
    if (m_Moving && (m_Top - p).Length() > EPSILON)
    {
        next = Step(p, m_Top, m_Speed, dtMs);
        // Overshoot shows as a distance from the start that reaches the full trip length. With
        // start 0 and top 50, a step from 49.9 to 50.06 is set back to 50, and later frames then
        // fail the EPSILON test and rest there.
        if ((next - m_Start).Length() >= (m_Top - m_Start).Length())
        {
            next = m_Top;
            if (CLevel* level = CLevel::GetInstance())
            {
                LevelStopAmbientSound(*level, kElevatorSound, ARRIVAL_FADE_MS, true);
            }
        }
        moved = true;
    }
    else if (!m_Moving && (m_Start - p).Length() > EPSILON)
    {
        next = Step(p, m_Start, m_ReturnSpeed, dtMs);
        if ((next - m_Top).Length() > (m_Start - m_Top).Length())
        {
            next = m_Start;
            m_Pulsable = true;
            if (auto* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
            {
                indicator->StartLoop();
            }
        }
        moved = true;
    }
    if (moved)
    {
        if (CComponentPhysic* physic = GetPhysic())
        {
            physic->SetLinearVelocity(m_Velocity);
        }
        SetPosition(next);
    }
    // Taken after the clamp, so GetCarryDelta hands over the distance really covered, and zero on
    // a resting frame.
    m_Movement = next - p;
    // The mark lasts one frame; a contact has to renew it, or the player who stepped off would
    // still be carried.
    m_PlayerOnTop = false;
}

} // namespace game
