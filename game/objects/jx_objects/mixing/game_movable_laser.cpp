/*
 * Runs a beam emitter that either slides between two points or swings through an angle, both
 * started by the beat mask. OnBeat only sets a trip or a swing going; PreUpdate slides the
 * emitter, Update works out where the uncut beam ends and gives the light its position, and
 * PostUpdate reads back how far the light reached and acts on what it struck. m_BeamEnd and
 * m_VisibleLength carry results between these steps, so PostUpdate relies on Update having run
 * first. The current universe selects the beam's kind, which decides the texture, the burn and the
 * effect on players and obstacles.
 */
#include "jx_objects/mixing/game_movable_laser.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/mixing/game_universe_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/ops/game_ops.h"

#include "jx_player/actions/game_player_actions.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetMovableLaser);

u32 LinkMovableLaserClass()
{
    return s_RegisteredCAssetMovableLaser;
}

namespace
{

constexpr f32 kSwingPi = 3.14159265f;
constexpr f32 kDegrees = kSwingPi / 180.0f;
constexpr f32 kFacingNormal = 0.9f;

// A universe type as read: one outside 0..2 is a physic beam.
u8 LaserTypeSetting(const CAsset& laser, u32 key)
{
    const s32 type = laser.GetSettingInt(key, eLaserMusic);
    return type >= eLaserMusic && type <= eLaserDeath ? u8(type) : u8(eLaserPhysic);
}

} // namespace

CAssetMovableLaser::CAssetMovableLaser()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_OnUpdateList = true;
    // Cleared by the first bounds computation.
    m_RefreshBoundsBeforeCulling = true;
}

CAssetMovableLaser::~CAssetMovableLaser()
{
    if (m_Light != nullptr)
    {
        m_Light->Destroy();
    }
}

void CAssetMovableLaser::Init()
{
    CAssetRhythmic::Init();
    // Enable hands the pending universe to SetUniverse, so it starts equal to the current one;
    // otherwise the first enable could switch the beam to universe 0.
    m_PendingUniverse = m_Universe;
    m_HitSound = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
    m_Length = GetSettingFloat(KCRC32::Hash("length"), 20.0f);
    static const char* const keys[3] = {"universe0_type", "universe1_type", "universe2_type"};
    for (u32 u = 0; u < 3; ++u)
    {
        m_Types[u] = LaserTypeSetting(*this, KCRC32::Hash(keys[u]));
    }
    const u64 cd = GetSettingId(KCRC32::Hash("cd"));
    m_CD = cd != 0 ? FindAssetAs<CAssetCD>(cd) : nullptr;
    m_OffsetX = GetSettingFloat(KCRC32StringNoCase("offset_x"), 0.0f);
    m_OffsetZ = GetSettingFloat(KCRC32StringNoCase("offset_z"), 0.0f);
    m_Translating = GetSettingBool(KCRC32::Hash("do_translation"), false);
    // Sliding wins when the data asks for both, so Swing and the trip never move the same laser.
    m_Rotating = !m_Translating && GetSettingBool(KCRC32::Hash("do_rotation"), false);
    m_AngleStart = GetSettingFloat(KCRC32::Hash("angle_start"), 0.0f);
    m_AngleToDo = GetSettingFloat(KCRC32::Hash("angle_to_do"), 0.0f);
    m_StartFirstPosition = GetSettingBool(KCRC32::Hash("start_first_position"), true);
    // A laser that does not start at its first position begins at the far end, so its first swing
    // runs backwards.
    m_SwingBack = !m_StartFirstPosition;

    m_Position = GetLocalPosition();
    m_Yaw = QuaternionToEuler(GetPlacedRotation()).y;
    // The check keeps a repeated Init from creating a second light. The light's angle lags the
    // beam's by a quarter turn, here and in Swing.
    if (m_Light == nullptr)
    {
        m_Light = CreateLaserLight(*this, m_Length, m_Position.x, m_Position.z, m_Yaw - kSwingPi / 2.0f);
    }
    m_Hit.Watch(m_Light);

    m_PointA = m_Position;
    m_PointB = m_PointA + CKVector3(m_OffsetX, 0.0f, m_OffsetZ);
    // With both ends at home the trip has no distance to cover until OnBeat departs.
    m_Trip.m_TravelStart = m_Trip.m_TravelTarget = m_PointA;

    m_Death.Load();
    m_Death.Park();
    // Textured by universe 0's kind whatever the level's universe.
    ShowType(TypeOf(0));
    // Update recomputes the end only for a sliding laser and Swing only during a swing, so a still
    // laser keeps this value.
    m_BeamEnd = LaserBeamEnd(m_Position, LaserDirection(m_Yaw), m_Length);
}

void CAssetMovableLaser::ShowType(u8 type)
{
    m_TextureName = LASER_TEXTURES[type < 3 ? type : u8(eLaserPhysic)];
    if (m_Light != nullptr)
    {
        m_Light->SetTexture(m_TextureName);
    }
    // A burn only a death beam shows, culled or not.
    m_Death.Show(type == eLaserDeath && !m_Culled);
}

void CAssetMovableLaser::OnBeat(u32 step)
{
    // The mask repeats every 16 steps: step 18 reads entry 2.
    const bool set = m_BeatMask[step & 15];
    const f32 beat = BeatTripSeconds(1.0f);
    if (m_Translating)
    {
        // The phase makes only a change in the mask start a trip. For set, set, clear the laser
        // leaves on the first step, ignores the second and returns on the third.
        if (set && m_Phase == PHASE_A)
        {
            m_Trip.Depart(m_PointA, m_PointB, beat);
            m_Phase = PHASE_B;
        }
        else if (!set && m_Phase == PHASE_B)
        {
            m_Trip.Depart(m_PointB, m_PointA, beat);
            m_Phase = PHASE_A;
        }
        return;
    }
    if (!m_Rotating)
    {
        return;
    }
    // m_SwingBack starts as the opposite of m_StartFirstPosition, so under either setting the
    // first swing waits for a set step, the next for a clear one, and so on in turn.
    const bool start = m_StartFirstPosition ? set != m_SwingBack : set == m_SwingBack;
    if (start)
    {
        m_Swinging = true;
        // Degrees per second: 90 degrees over a beat of 0.5 s gives 180. A beat of no length gives
        // speed 0 instead of a division by zero.
        m_SwingSpeed = beat > 0.0f ? m_AngleToDo / beat : 0.0f;
    }
}

void CAssetMovableLaser::PreUpdate(u32 dtMs)
{
    if (m_Culled || !m_Translating || m_Trip.IsAtRest(m_Position))
    {
        return;
    }
    bool arrived = false;
    m_Position = m_Trip.Advance(m_Position, dtMs, arrived);
    SetPosition(m_Position);
}

void CAssetMovableLaser::Update(u32 dtMs)
{
    if (!m_Active)
    {
        return;
    }
    m_Death.KeepPlaying();
    if (m_Translating)
    {
        m_BeamEnd = LaserBeamEnd(m_Position, LaserDirection(m_Yaw), m_Length);
    }
    if (m_Rotating && m_Swinging)
    {
        Swing(dtMs);
    }
    if (m_Light != nullptr)
    {
        m_Light->SetPosition(m_Position.x, m_Position.z);
    }
}

void CAssetMovableLaser::Swing(u32 dtMs)
{
    m_SwingAngle += m_SwingSpeed * f32(dtMs) / 1000.0f;
    // Magnitudes are compared because m_AngleToDo may be negative, in which case speed and angle
    // both run below zero.
    const bool done = std::fabs(m_SwingAngle) >= std::fabs(m_AngleToDo);
    if (done)
    {
        m_SwingAngle = m_AngleToDo;
        m_Swinging = false;
    }
    // m_SwingAngle counts up from zero in both directions. With a start of 0 and 90 to do, a
    // progress of 30 gives 30 on the way out and 60 on the way back.
    m_CurrentAngle = m_SwingBack ? m_AngleStart + m_AngleToDo - m_SwingAngle : m_AngleStart + m_SwingAngle;
    // The progress is cleared and the direction flipped only after the final angle has been taken
    // from them; done earlier, the beam would jump to the wrong end.
    if (done)
    {
        m_SwingAngle = 0.0f;
        m_SwingBack = !m_SwingBack;
    }
    // The x axis turned about the depth axis: the beam stays in the play
    // plane, along the light's own direction (cos, sin) in x-z.
    const f32 radians = m_CurrentAngle * kDegrees;
    CKQuaternion turn;
    turn.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), -radians);
    m_BeamEnd =
        CKVector3(m_Position.x + std::cos(radians) * m_Length, 0.0f, m_Position.z + std::sin(radians) * m_Length);
    if (m_Light != nullptr)
    {
        m_Light->SetDirection(radians - kSwingPi / 2.0f);
    }
    SetRotation(turn);
}

void CAssetMovableLaser::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    // Must be read before m_VisibleLength is overwritten, since the music below reacts to the
    // change between the two frames.
    const bool wasWhole = IsWhole();
    // A fraction of exactly 1 gives back m_Length unchanged, which is what lets IsWhole compare
    // with ==. Without a light the beam always counts as whole.
    const f32 fraction = m_Light != nullptr ? m_Light->GetClosestFraction() : 1.0f;
    m_VisibleLength = fraction * m_Length;
    const u8 type = CurrentType();
    if (type == eLaserDeath)
    {
        const CKVector3 d = m_BeamEnd - m_Position;
        // The burn sits where the beam is cut: from x 10 to an end at x 30, a fraction of 0.25
        // puts it at x 15.
        m_Death.Place(CKVector3(m_Position.x + d.x * fraction, m_Position.y, m_Position.z + d.z * fraction));
    }
    else
    {
        m_Death.Park();
    }
    // The stem follows the beam's edges: it starts when the beam becomes whole and stops when
    // something cuts it. m_VisibleLength starts at 0, so the first uncut frame starts it.
    if (m_CD != nullptr && wasWhole != IsWhole())
    {
        if (IsWhole())
        {
            m_CD->StartUniverseSound(m_Universe);
        }
        else
        {
            m_CD->StopUniverseSound(m_Universe);
        }
    }
    CAsset* hit = m_Hit.Nearest();
    CAssetObstacleDestroyable* obstacle = AssetAs<CAssetObstacleDestroyable>(hit);
    if (obstacle != nullptr && type == eLaserMusic)
    {
        obstacle->Break();
    }
    HitPlayer(hit);
    TurnDeathEffect();
}

void CAssetMovableLaser::HitPlayer(CAsset* hit)
{
    CAssetPlayer* player = AssetAs<CAssetPlayer>(hit);
    if (player == nullptr)
    {
        return;
    }
    const u8 type = CurrentType();
    if (type == eLaserDeath)
    {
        KillPlayerOnce(*player);
    }
    else if (type == eLaserMusic && m_HitSound != 0)
    {
        GetPlayerActionHost().PlaySound(m_HitSound, 1.0f);
    }
}

void CAssetMovableLaser::TurnDeathEffect()
{
    if (m_Light == nullptr)
    {
        return;
    }
    // A normal leaning between the axes, such as (0.7, 0.7), passes none of the tests and leaves
    // the last facing in place.
    const CKVector2 n = m_Light->GetClosestNormal();
    if (n.y > kFacingNormal)
    {
        m_DeathFacing = 0;
    }
    else if (n.y < -kFacingNormal)
    {
        m_DeathFacing = 2;
    }
    else if (n.x > kFacingNormal)
    {
        m_DeathFacing = 1;
    }
    else if (n.x < -kFacingNormal)
    {
        m_DeathFacing = 3;
    }
    static const f32 turns[4] = {0.0f, kSwingPi / 2.0f, kSwingPi, -kSwingPi / 2.0f};
    m_Death.Turn(turns[m_DeathFacing & 3]);
}

void CAssetMovableLaser::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player != nullptr && CurrentType() == eLaserDeath)
    {
        KillPlayerOnce(*player);
    }
}

void CAssetMovableLaser::SwitchStems(u8 from, u8 to)
{
    if (m_CD == nullptr)
    {
        return;
    }
    m_CD->StopUniverseSound(from);
    // A cut beam stays silent after the switch; PostUpdate starts the new stem once the beam is
    // whole again. ResetUniverse passes the same universe twice to restart its stem.
    if (IsWhole())
    {
        m_CD->StartUniverseSound(to);
    }
}

void CAssetMovableLaser::SetUniverse(u8 universe)
{
    // Kept in every case: the universe taken back after a cull is the
    // level's last one, not the one of the last switch made while culled.
    m_PendingUniverse = universe;
    if (m_Culled || universe == m_Universe)
    {
        return;
    }
    const u8 old = m_Universe;
    m_Universe = universe;
    ShowType(CurrentType());
    SwitchStems(old, universe);
}

void CAssetMovableLaser::ResetUniverse()
{
    ShowType(CurrentType());
    SwitchStems(m_Universe, m_Universe);
}

void CAssetMovableLaser::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveUpdateList(*this);
    m_Death.Park();
    m_Death.Stop();
    m_Death.Show(false);
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(false);
    }
}

void CAssetMovableLaser::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(true);
    }
    m_Death.Play();
    // Shown here as well because SetUniverse returns early when the universe did not change, and
    // ShowType would then not run.
    m_Death.Show(CurrentType() == eLaserDeath);
    EnableObjectTrigger(*this, true);
    ShowObjectModel(*this, true);
    SetUniverse(m_PendingUniverse);
}

void CAssetMovableLaser::ComputeBounds()
{
    // The beam reaches well away from the emitter, so its end has to be part of the bounds used
    // for culling.
    m_Bounds.AddPoint(m_BeamEnd);
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetMovableLaser::Pause()
{
    m_Death.Pause();
}

void CAssetMovableLaser::Resume()
{
    m_Death.Stop();
    m_Death.Play();
}

} // namespace game
