/*
 * Runs the disco boss's second phase as a cycle of jumps, idles and rests. Update advances the
 * timers and, once a jump or break is over, only queues the next move in a pending flag;
 * OnBeatStep carries it out on a fitting beat step, so without beats the boss stays in its
 * pre-jump loop. Contacts decide between hurting the boss and crushing the player, and both change
 * m_HitsLeft, from which the music layers follow. OnEnter has to run first, since it sets the hit
 * count and starts the first jump.
 */
#include "jx_bosses/disco/game_disco_phase2.h"

#include "jx_bosses/disco/game_boss_disco.h"
#include "jx_bosses/disco/game_disco_boss_stage.h"
#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"

namespace game
{

namespace
{

constexpr u32 kPhase2Idle[3] = {KCRC32::Hash("p2_idleL"), KCRC32::Hash("p2_idleM"), KCRC32::Hash("p2_idleR")};
constexpr u32 kPhase2Rest[3] = {KCRC32::Hash("p2_idleL2"), KCRC32::Hash("p2_idleM2"), KCRC32::Hash("p2_idleR2")};
constexpr u32 kPhase2PreJump[3] = {KCRC32::Hash("p2_idleL3"), KCRC32::Hash("p2_idleM3"), KCRC32::Hash("p2_idleR3")};
constexpr u32 kPhase2Hit[3] = {KCRC32::Hash("p2_hit_L"), KCRC32::Hash("p2_hit"), KCRC32::Hash("p2_hit_R")};
constexpr u32 kPhase2HitsKey = KCRC32::Hash("phase_2_nb_hit");

// The animation tables are indexed through this: a station outside 0 to 2 falls back to the middle
// instead of reading past the array.
u32 Phase2Station(u32 station)
{
    return station < 3 ? station : 1;
}

void Phase2StartLayer(u32 code)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelAddAmbientSound(*level, code, 2000, 1.0f, false);
    }
}

void Phase2StopLayer(u32 code)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelStopAmbientSound(*level, code, 2000, true);
    }
}

} // namespace

u32 CDiscoBossPhase2::IdleAnimation(u32 station)
{
    return kPhase2Idle[Phase2Station(station)];
}

u32 CDiscoBossPhase2::RestAnimation(u32 station)
{
    return kPhase2Rest[Phase2Station(station)];
}

u32 CDiscoBossPhase2::PreJumpAnimation(u32 station)
{
    return kPhase2PreJump[Phase2Station(station)];
}

u32 CDiscoBossPhase2::HitAnimation(u32 station)
{
    return kPhase2Hit[Phase2Station(station)];
}

CDiscoBossPhase2::CDiscoBossPhase2(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossDisco*>(owner)) {}

void CDiscoBossPhase2::OnEnter()
{
    m_State = eIdle;
    const s32 start = m_TypedOwner->m_Phase2Start;
    m_Position = start == 0 ? 0 : (start == 2 ? 2 : 1);
    m_JumpCount = 0;
    // Raises m_JumpCount to 1 and sets eJumping, so the phase opens in mid-jump from the starting
    // station.
    Jump();
    // A negative count would wrap into a fight without end.
    const s32 hits = m_TypedOwner->GetSettingInt(kPhase2HitsKey, DEFAULT_HITS);
    m_HitsLeft = m_MaxHits = hits > 0 ? u32(hits) : 0;
    // Makes UpdateJump add a second jump before the first idle. The full cycle is two jumps, idle,
    // one jump, idle, two jumps, rest.
    m_JumpAgain = true;
    m_JumpTimer = 0;
    m_LandingDone = false;
    m_TouchTimer = 0;
    m_JumpPending = m_IdlePending = m_RestPending = false;
    m_Layer6On = m_Layer7On = false;
    if (CComponentPhysic* physic = m_TypedOwner->GetPhysic())
    {
        physic->SetBodyEnabled(physic->FindBody("dummy_colision_R"), true);
        physic->SetBodyEnabled(physic->FindBody("dummy_colision_L"), true);
        physic->SetBodyEnabled(physic->FindBody("dummy_colision_body"), true);
        physic->SetBodyEnabled(physic->FindBody("body2"), false);
    }
}

// m_Position becomes the destination at take-off, while m_PrevPosition keeps the origin; Crush
// needs both to tell which half the jump covers.
void CDiscoBossPhase2::Jump()
{
    ++m_JumpCount;
    m_LandingDone = false;
    m_JumpTimer = 0;
    m_State = eJumping;
    const f32 px = DiscoStage::PlayerX();
    QteStage::PlaySfx("BJ01");
    m_PrevPosition = m_Position;
    // Counts only in the middle, where x is 0: a player at 5 draws the boss to station 2, one at
    // -5 to station 0, and exactly 0 goes right. From either side the boss returns to the middle.
    const bool right = StationX(m_Position) <= px;
    u32 animation = JUMP_LM;
    switch (m_Position)
    {
    case 0:
        animation = JUMP_LM;
        m_Position = 1;
        break;
    case 2:
        animation = JUMP_RM;
        m_Position = 1;
        break;
    default:
        animation = right ? JUMP_MR : JUMP_ML;
        m_Position = right ? 2 : 0;
        break;
    }
    DiscoStage::Play(*m_TypedOwner, animation);
}

void CDiscoBossPhase2::Idle()
{
    StopLayer0(*m_TypedOwner);
    QteStage::PlaySfx("BVU1");
    const u32 animation = IdleAnimation(m_Position);
    DiscoStage::Play(*m_TypedOwner, animation);
    // The timer, not the layer, ends the idle, because a hit animation can replace this one before
    // the break is over.
    m_IdleLength = DiscoStage::AnimationLength(*m_TypedOwner, animation);
    m_State = eIdle;
    m_IdleTimer = 0;
    DiscoStage::SetAmbientVolume("ZIC5", 0.0f, 100);
}

void CDiscoBossPhase2::Rest()
{
    StopLayer0(*m_TypedOwner);
    m_RestTimer = 0;
    const u32 animation = RestAnimation(m_Position);
    DiscoStage::Play(*m_TypedOwner, animation);
    m_RestLength = DiscoStage::AnimationLength(*m_TypedOwner, animation);
    QteStage::PlaySfx("BVU2");
    m_State = eResting;
    m_JumpCount = 0;
    DiscoStage::SetAmbientVolume("ZIC5", 0.0f, 100);
}

void CDiscoBossPhase2::StartPreJump()
{
    const u32 animation = PreJumpAnimation(m_Position);
    // UpdateIdle and UpdateRest call this on each update until the beat releases the jump; the
    // early return keeps the loop from restarting every time.
    if (DiscoStage::CurrentAnimation(*m_TypedOwner) == animation)
    {
        return;
    }
    DiscoStage::StopLayer(*m_TypedOwner, 200);
    DiscoStage::Play(*m_TypedOwner, animation, true);
}

// A jump waits for an even step, an idle for a multiple of four, and a rest takes the next step.
// Queued just after step 5, a jump starts at 6, an idle at 8 and a rest at 6.
void CDiscoBossPhase2::OnBeatStep(u32 step)
{
    if (m_JumpPending && step % 2 == 0)
    {
        DiscoStage::StopLayer(*m_TypedOwner, 125);
        m_JumpPending = false;
        Jump();
    }
    if (m_IdlePending && step % 4 == 0)
    {
        DiscoStage::StopLayer(*m_TypedOwner, 125);
        m_IdlePending = false;
        Idle();
    }
    if (m_RestPending)
    {
        DiscoStage::StopLayer(*m_TypedOwner, 125);
        m_RestPending = false;
        Rest();
    }
}

void CDiscoBossPhase2::UpdateMusicLayers()
{
    static constexpr u32 kZic6 = (u32('Z') << 24) | (u32('I') << 16) | (u32('C') << 8) | u32('6');
    static constexpr u32 kZic7 = (u32('Z') << 24) | (u32('I') << 16) | (u32('C') << 8) | u32('7');
    // The divisor is 30 whatever the setting says, so the layers follow absolute counts: 10 hits
    // left give 0.667 and want the first layer, 11 give 0.633 and do not; 5 give 0.833 and want
    // the second, 6 give 0.8. A hit regained in Crush can fall back under a threshold, hence the
    // stops.
    const f32 r = 1.0f - f32(m_HitsLeft) / 30.0f;
    const bool want6 = r >= 0.66f;
    const bool want7 = r >= 0.82f;
    if (m_Layer7On && !want7)
    {
        Phase2StopLayer(kZic7);
        m_Layer7On = false;
    }
    if (m_Layer6On && !want6)
    {
        Phase2StopLayer(kZic6);
        m_Layer6On = false;
    }
    if (want6 && !m_Layer6On)
    {
        Phase2StartLayer(kZic6);
        m_Layer6On = true;
    }
    if (want7 && !m_Layer7On)
    {
        Phase2StartLayer(kZic7);
        m_Layer7On = true;
    }
}

void CDiscoBossPhase2::Update(u32 dtMs)
{
    UpdateMusicLayers();
    m_TypedOwner->TrackPlayerWithHead();
    // Held at 1000 so it cannot overflow; OnCollision takes the full value as the sign that a jump
    // has lasted long enough to crush.
    m_TouchTimer = m_TouchTimer + dtMs < TOUCH_MAX_MS ? m_TouchTimer + dtMs : TOUCH_MAX_MS;
    switch (m_State)
    {
    case eIdle:
        UpdateIdle(dtMs);
        break;
    case eJumping:
        UpdateJump(dtMs);
        break;
    case eResting:
        UpdateRest(dtMs);
        break;
    default:
        break;
    }
}

void CDiscoBossPhase2::UpdateIdle(u32 dtMs)
{
    if (m_IdlePending)
    {
        return;
    }
    m_IdleTimer += s32(dtMs);
    if (m_IdleTimer >= m_IdleLength)
    {
        DiscoStage::SetAmbientVolume("ZIC5", 1.0f, 100);
        // m_IdleTimer stays past the end, so this branch repeats until the beat step and the touch
        // time starts counting only at take-off.
        m_TouchTimer = 0;
        m_JumpPending = true;
        StartPreJump();
    }
    else if (DiscoStage::IsLayerFinished(*m_TypedOwner))
    {
        DiscoStage::StopLayer(*m_TypedOwner, 200);
        // Reached when a hit animation ends before the break does; m_IdleTimer is handed over so
        // the idle rejoins at the break's own time.
        DiscoStage::Play(*m_TypedOwner, IdleAnimation(m_Position), false, m_IdleTimer);
    }
}

void CDiscoBossPhase2::UpdateRest(u32 dtMs)
{
    if (m_RestPending)
    {
        return;
    }
    m_RestTimer += s32(dtMs);
    if (m_RestTimer >= m_RestLength)
    {
        m_TouchTimer = 0;
        m_JumpAgain = true;
        m_JumpPending = true;
        StartPreJump();
        DiscoStage::SetAmbientVolume("ZIC5", 1.0f, 100);
    }
    else if (DiscoStage::IsLayerFinished(*m_TypedOwner))
    {
        DiscoStage::StopLayer(*m_TypedOwner, 200);
        DiscoStage::Play(*m_TypedOwner, RestAnimation(m_Position), false, m_RestTimer);
    }
}

void CDiscoBossPhase2::UpdateJump(u32 dtMs)
{
    m_JumpTimer += dtMs;
    // Fires once per jump: m_LandingDone blocks it until the next Jump, although the timer
    // restarts from 0 here.
    if (!m_LandingDone && m_JumpTimer >= LANDING_MS)
    {
        if (CAssetCamera* camera = DiscoStage::Camera())
        {
            camera->StartShake();
        }
        m_TypedOwner->PlayFallingRocks(0);
        m_LandingDone = true;
        m_JumpTimer = 0;
        if (m_PlayerUnder)
        {
            Crush();
        }
    }
    if (m_JumpPending || !DiscoStage::IsLayerFinished(*m_TypedOwner))
    {
        return;
    }
    if (m_JumpAgain)
    {
        // After the first jump another is queued; after the second the count drops to 0, which
        // leads to the idle branch below. Later jumps then count 1 (idle), 2 (jump again) and 3
        // (rest).
        if (m_JumpCount < 2)
        {
            StartPreJump();
            m_TouchTimer = 0;
            m_JumpPending = true;
            return;
        }
        m_JumpCount = 0;
        m_JumpAgain = false;
    }
    StartPreJump();
    if (m_JumpCount == 3)
    {
        m_RestPending = true;
    }
    else if (m_JumpCount == 2)
    {
        m_TouchTimer = 0;
        m_JumpPending = true;
    }
    else
    {
        m_IdlePending = true;
    }
}

void CDiscoBossPhase2::Crush()
{
    // A jump from station 1 to 0 stays in the left half and passes 12; one from 1 to 2 passes -12.
    const bool leftHalf = m_PrevPosition <= 1 && m_Position <= 1;
    if (DiscoStage::KillAt(leftHalf ? 12.0f : -12.0f))
    {
        m_TypedOwner->StartRefillDelay();
        if (m_HitsLeft < m_MaxHits)
        {
            ++m_HitsLeft;
        }
    }
    // Done even when KillAt reports no kill. In mid-jump the current jump no longer counts, so two
    // more follow before the next idle.
    m_JumpCount = 0;
    m_JumpAgain = true;
}

void CDiscoBossPhase2::Hit(bool sustained)
{
    DiscoStage::StopLayer(*m_TypedOwner, 200);
    QteStage::PlaySfx("BIP1");
    DiscoStage::Play(*m_TypedOwner, HitAnimation(m_Position));
    // State and break timer are left alone, so the boss can be hit again in the same break. If the
    // phase began with 0 hits, the first hit goes straight to the defeat, and the check below
    // keeps the unsigned count from wrapping.
    if (m_HitsLeft > 1)
    {
        if (sustained)
        {
            m_TypedOwner->PlayFallingRocks(0);
        }
        if (CAssetCamera* camera = DiscoStage::Camera())
        {
            camera->StartShake();
        }
        --m_HitsLeft;
        return;
    }
    if (m_HitsLeft > 0)
    {
        --m_HitsLeft;
    }
    m_TypedOwner->PlayFallingRocks(2);
    if (CAssetCamera* camera = DiscoStage::Camera())
    {
        camera->StartSecondaryShake();
    }
    m_TypedOwner->m_Phase2Start = m_Position;
    m_TypedOwner->SetPhase(CAssetBossDisco::ePhaseDefeated);
}

void CDiscoBossPhase2::Knockback(f32 hx)
{
    if (hx > 0.0f)
    {
        DiscoStage::Launch(40.0f, 20.0f);
    }
    else if (hx < 0.0f)
    {
        DiscoStage::Launch(-40.0f, 20.0f);
    }
}

bool CDiscoBossPhase2::OnCollision(CContactInfo& contact)
{
    if (!IsEnabled() || PlayerOfContact(contact) == nullptr || contact.m_PointCount < 1)
    {
        return true;
    }
    const f32 up1 = contact.m_Points[0].m_Normal.z;
    const bool two = contact.m_PointCount > 1;
    const f32 up2 = two ? contact.m_Points[1].m_Normal.z : 0.0f;
    const f32 hx = contact.m_Points[0].m_Normal.x;
    const bool dashing = DiscoStage::IsPlayerIn(s32(PlayerState::Dash));
    const bool hittable = m_State == eIdle || m_State == eResting;
    if (contact.m_Kind == eContactStay)
    {
        // These contacts can hurt the boss but do not crush. A dash started while already touching
        // it is caught here, as the begin contact is over by then.
        if (m_State != eJumping && up1 > -1.0f && (!two || up2 > -1.0f) && dashing)
        {
            if (hittable)
            {
                Hit(true);
            }
            Knockback(hx);
        }
        return true;
    }
    if (contact.m_Kind != eContactBegin)
    {
        return true;
    }
    const bool landingOn =
        !DiscoStage::IsLayerFinished(*m_TypedOwner) && m_State == eJumping && m_TouchTimer >= TOUCH_MAX_MS;
    // Tested before the dash, so dashing does not save a player from a landing or from a contact
    // whose normal points straight down.
    if (landingOn || up1 <= -1.0f || (two && up2 <= -1.0f))
    {
        Crush();
        return false;
    }
    if (!dashing)
    {
        return false;
    }
    // While an idle or rest is still queued the state remains eJumping, so a dash only knocks the
    // player back until the beat opens the break.
    if (hittable)
    {
        Hit(false);
    }
    Knockback(hx);
    return false;
}

void CDiscoBossPhase2::OnTriggerEnter(CContactInfo& contact)
{
    if (IsEnabled() && PlayerOfContact(contact) != nullptr)
    {
        // Read by UpdateJump at the moment of landing: a player who has left the trigger by then
        // is not crushed by it.
        m_PlayerUnder = true;
    }
}

void CDiscoBossPhase2::OnTriggerExit(CContactInfo& contact)
{
    if (IsEnabled() && PlayerOfContact(contact) != nullptr)
    {
        m_PlayerUnder = false;
    }
}

} // namespace game
