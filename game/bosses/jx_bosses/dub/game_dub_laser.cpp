/*
 * Runs the boss's laser phase as a loop of states counted in beats, and the shots it drops. OnBeat
 * makes the transitions: opening, sweep to one side, rest, shots, stun, walk back, then opening
 * again. Update does the movement of the current state, so its timing has to agree with the beat
 * counts. The beam's trigger is live from StartOpening to EndSweep. Shots come from a pool, fly by
 * themselves after Drop and send their kills through the phase's KillPlayer, so beam and shots
 * share one respawn rule and one way of giving the boss a hit back.
 */
#include "jx_bosses/dub/game_dub_laser.h"

#include "jx_bosses/dub/game_dub_stage.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossDubLaserShot);

// Reading the registration variable ties a caller to this object file, so the shot's registration
// survives linking from a static library.
u32 LinkDubLaserClasses()
{
    return s_RegisteredCAssetBossDubLaserShot;
}

namespace
{

constexpr f32 kLaserHalfPi = 1.57079632679f;
constexpr f32 kLaserShotY = 10.0f;
constexpr f32 kLaserShotTop = 8.0f;
// Tolerance in seconds on the flight time, so that rounding in the summed frame times does not
// delay the arrival by a frame.
constexpr f32 kLaserArrived = 0.00001f;

// A missing actor counts as finished, which lets the states that wait on layer 2 move on.
bool LaserLayerFinished(const CAsset& asset, u32 layer)
{
    const CComponentActor* actor = asset.GetActor();
    return actor == nullptr || actor->IsAnimationFinished(layer);
}

void LaserPlay(CAsset& asset, u32 layer, u32 name, bool loop, f32 speed = 1.0f, s32 startMs = 0)
{
    if (CComponentActor* actor = asset.GetActor())
    {
        actor->PlayAnimation(layer, name, loop, speed, startMs);
    }
}

void LaserStopLayer(CAsset& asset, u32 layer, s32 fadeMs)
{
    if (CComponentActor* actor = asset.GetActor())
    {
        actor->StopAnimation(layer, fadeMs);
    }
}

// The effect's root node (the emitters' parent), null without one.
Kavu::CNode* LaserEffectRoot(u32 id)
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    return effect != nullptr ? effect->GetRoot() : nullptr;
}

} // namespace

// ---- the laser phase -----------------------------------------------------------------

CDubBossPhase1::CDubBossPhase1(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossDub*>(owner)) {}

// Creates an effect and hangs it on a model node, turned about the x axis. If the node or the root
// is missing, the id is still returned but the effect stays unattached; without a particle system
// the id is 0.
u32 CDubBossPhase1::PlayLayerEffect(const char* path, u32 nodeHash, f32 angle, const CComponentActor* model)
{
    IParticleInstances* instances = GetParticleInstances();
    Kavu::CNode* root = nullptr;
    const u32 id = instances != nullptr ? instances->CreateInstance(path, CKVector3(), &root) : 0;
    Kavu::CNode* node = model != nullptr ? model->FindModelNode(nodeHash) : nullptr;
    if (id == 0 || node == nullptr || root == nullptr)
    {
        return id;
    }
    root->SetParent(node, false);
    CKQuaternion turn;
    turn.SetAxisAngle(CKVector3(1.0f, 0.0f, 0.0f), angle);
    root->GetLocalTransformer().SetRotation(turn);
    root->SetTransformDirty();
    // Emission is on while the root is hidden, so ShowLasers has nothing but visibility to change.
    SetObjectEffectEmission(id, 1.0f);
    root->SetVisible(false, true);
    return id;
}

void CDubBossPhase1::Init()
{
    if (CAssetManager* manager = ObjectAssetManager())
    {
        m_Shots.Fill(*manager, "CAssetBossDubLaserShot", POOL_SIZE);
    }
    const CComponentActor* model = m_TypedOwner->GetActor();
    m_BlastFx = PlayLayerEffect(BLAST_EFFECT, KCRC32StringNoCase("dummy_fx_sol"), -kLaserHalfPi, model);
    // The offset and the scale come after PlayLayerEffect, once the root hangs on its node.
    if (Kavu::CNode* root = LaserEffectRoot(m_BlastFx))
    {
        root->SetPosition(CKVector3(0.0f, -1.6f, 0.0f));
    }
    if (Kavu::CActorParticleSystemPyro* blast = FindObjectEffect(m_BlastFx))
    {
        blast->SetScale(1.5f);
    }
    m_BeamFx = PlayLayerEffect(BEAM_EFFECT, KCRC32StringNoCase("dummy_fx_laser_particules"), kLaserHalfPi, model);
}

void CDubBossPhase1::ShowLasers(bool shown)
{
    // Remembers the wanted state even if neither effect can be found.
    m_LasersShown = shown;
    for (u32 id : {m_BlastFx, m_BeamFx})
    {
        if (Kavu::CNode* root = LaserEffectRoot(id))
        {
            root->SetVisible(shown, true);
        }
    }
}

void CDubBossPhase1::OnEnter()
{
    m_State = eWaiting;
    m_HitsLeft = CAssetBossDub::MAX_HITS;
    m_Timer = 0;
    m_TypedOwner->SetPosition(CKVector3());
    PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
    m_StunReached = false;
    // The trigger stays off until StartOpening, so touching the boss's beam area during the first
    // wait does nothing.
    EnableObjectTrigger(*m_TypedOwner, false);
    m_Defeated = false;
    m_BeatCount = 0;
    m_BeamTime = 0;
    m_PlayerInBeam = false;
}

// Reached from the first wait and from the walk back. Clearing m_BeamTime gives the player a new
// grace period, needed because the trigger is live from here while the lasers are not shown until
// the sweep.
void CDubBossPhase1::StartOpening()
{
    LaserPlay(*m_TypedOwner, 2, L3_OPENING, false);
    m_State = eOpening;
    m_BeatCount = 0;
    m_BeamTime = 0;
    EnableObjectTrigger(*m_TypedOwner, true);
}

// Puts the boss exactly on the end point, since the beat that ends the sweep may come before
// Update has finished moving it. Also undoes what the opening and the sweep switched on: lasers,
// trigger and camera shake.
void CDubBossPhase1::EndSweep(f32 x)
{
    m_TypedOwner->SetPosition(CKVector3(x, 0.0f, 0.0f));
    PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
    LaserPlay(*m_TypedOwner, 2, CAssetBossDub::L3_LASER_OFF, false);
    ShowLasers(false);
    m_State = eResting;
    m_BeatCount = 0;
    EnableObjectTrigger(*m_TypedOwner, false);
    if (CAssetCamera* camera = DubStage::Camera())
    {
        camera->StopShake();
    }
}

// The shot falls straight down at the boss's current x, from height 8 to 0. With an empty pool the
// drop animation plays without a shot.
void CDubBossPhase1::DropShot()
{
    const CKVector3 at = m_TypedOwner->GetWorldPosition();
    if (CAssetBossDubLaserShot* shot = m_Shots.Take(at))
    {
        shot->Drop(this, CKVector3(at.x, kLaserShotY, kLaserShotTop), CKVector3(at.x, kLaserShotY, 0.0f));
    }
    LaserStopLayer(*m_TypedOwner, 2, 0);
    LaserPlay(*m_TypedOwner, 2, L3_DROP, false, 2.5f);
}

void CDubBossPhase1::OnBeat()
{
    // OnCollision just notes the defeat, and the change of phase waits for the next beat.
    // Returning at once keeps this phase from acting on that beat too.
    if (m_Defeated)
    {
        m_Defeated = false;
        m_TypedOwner->SetPhase(CAssetBossDub::ePhaseEggs);
        return;
    }
    // Counted before the switch and set to 0 on a change of state, so a test for 8 matches the
    // eighth beat of the state.
    ++m_BeatCount;
    switch (m_State)
    {
    case eWaiting:
        if (m_BeatCount == 8)
        {
            StartOpening();
        }
        break;
    case eOpening:
        if (m_BeatCount == 3)
        {
            // The quake goes on through the sweep until EndSweep stops it.
            if (CAssetCamera* camera = DubStage::Camera())
            {
                camera->StartQuake(false);
                camera->SetShakeAmplitude(0.5f);
            }
        }
        // The opening lasts as long as its animation, but the end is looked for on beats, so the
        // sweep starts on one.
        if (LaserLayerFinished(*m_TypedOwner, 2))
        {
            CAssetPlayer* player = LevelPlayer();
            // The sweep goes towards the player's side: x = -3 sends it left, while 0 or a missing
            // player sends it right.
            const bool left = player != nullptr && player->GetWorldPosition().x < 0.0f;
            m_State = left ? eSweepLeft : eSweepRight;
            PlayOnLayer0(*m_TypedOwner, left ? CAssetBossDub::L1_WALK_L : CAssetBossDub::L1_WALK_R, true);
            ShowLasers(true);
            LaserPlay(*m_TypedOwner, 2, L3_LASER_ON, false);
            m_Timer = 0;
            m_BeatCount = 0;
        }
        break;
    case eSweepRight:
    case eSweepLeft:
        // Has to match the sweep time in Update, which is also four beats.
        if (m_BeatCount == 4)
        {
            EndSweep(m_State == eSweepRight ? SWEEP_X : -SWEEP_X);
        }
        break;
    case eResting:
        if (m_BeatCount == 4)
        {
            PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
            m_State = eDropping;
            m_TypedOwner->SetWalkState(CAssetBossDub::eStanding);
            m_BeatCount = 0;
        }
        break;
    case eDropping:
        // Beats 1, 3, 5 and 7 drop a shot, four in all, and beat 8 ends the state.
        if (m_BeatCount % 2 == 1)
        {
            DropShot();
        }
        if (m_BeatCount == 8)
        {
            PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
            m_TypedOwner->SetWalkState(CAssetBossDub::eStanding);
            m_TypedOwner->ResetWalkTimer();
            m_State = eStunned;
            m_Timer = 0;
            m_BeatCount = 0;
            // The grid is down for the stun, the state in which a dash counts, and comes back up
            // when the boss starts its return.
            m_TypedOwner->SetGridActive(false);
        }
        break;
    case eStunned:
        // The sixteen beats include the walk to the stun point.
        if (m_BeatCount == 16)
        {
            m_StunReached = false;
            m_TypedOwner->SetWalkState(CAssetBossDub::eStanding);
            m_State = eReturning;
            PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
            m_BeatCount = 0;
            m_TypedOwner->SetGridActive(true);
        }
        break;
    case eReturning:
        if (m_BeatCount == 4)
        {
            // The loop goes straight back to the opening; the eight-beat wait belongs to entering
            // the phase.
            StartOpening();
        }
        break;
    default:
        break;
    }
}

void CDubBossPhase1::Update(u32 dtMs)
{
    const u32 sweep = u32(4.0f * DubStage::BeatPeriod());
    switch (m_State)
    {
    case eSweepRight:
    case eSweepLeft:
        if (m_Timer < sweep)
        {
            // At 500 ms a beat the sweep takes 2000 ms, so after 500 ms f is 0.25 and the boss is
            // a quarter of the way out. The minimum keeps f from passing 1 when the closing beat
            // comes late.
            m_Timer = std::min(m_Timer + dtMs, sweep);
            const f32 f = f32(m_Timer) / f32(sweep);
            m_TypedOwner->SetPosition(CKVector3((m_State == eSweepRight ? SWEEP_X : -SWEEP_X) * f, 0.0f, 0.0f));
        }
        break;
    case eResting:
        if (LaserLayerFinished(*m_TypedOwner, 2))
        {
            CComponentActor* actor = m_TypedOwner->GetActor();
            // Once the laser-off animation has run out, the closing one follows. The name test
            // keeps a finished closing animation from being started again on each frame.
            if (actor != nullptr && actor->GetLayerAnimation(2) != L3_CLOSING)
            {
                actor->PlayAnimation(2, L3_CLOSING, false, 1.0f, 0);
            }
        }
        break;
    case eDropping:
        // Following the player is what aims the shots, because DropShot uses the boss's own x.
        // Without a player the boss stays where it is.
        if (CAssetPlayer* player = LevelPlayer())
        {
            m_TypedOwner->WalkTo(player->GetWorldPosition(), 18.0f, dtMs, true, 1);
        }
        break;
    case eStunned:
        UpdateStunned(dtMs);
        break;
    case eOpening:
        m_BeamTime += dtMs;
        // Catches a player who entered the beam during the grace period and is still inside when
        // it ends. OnTriggerEnter has already run for that player and did no more than set the
        // flag.
        if (m_BeamTime >= BEAM_DELAY_MS && m_PlayerInBeam)
        {
            KillPlayer();
        }
        break;
    case eReturning:
        m_TypedOwner->WalkTo(CKVector3(), 12.0f, dtMs, false, 1);
        break;
    default:
        break;
    }
}

void CDubBossPhase1::UpdateStunned(u32 dtMs)
{
    m_Timer += dtMs;
    if (!m_StunReached)
    {
        // Picks the stun point on the side where the boss already stands, with 0 counting as
        // right, so the walk does not cross the centre.
        const bool right = m_TypedOwner->GetWorldPosition().x >= 0.0f;
        if (m_TypedOwner->WalkTo(CKVector3(right ? STUN_X : -STUN_X, 0.0f, 0.0f), 12.0f, dtMs, false, 1))
        {
            LaserStopLayer(*m_TypedOwner, 0, 200);
            PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_STUN, true);
            m_StunReached = true;
        }
        return;
    }
    // The stun animation loops, so a finished layer 0 is the one-shot hit animation from
    // OnCollision. The stun resumes at m_Timer, which has run since the state began, walk
    // included.
    if (HasLayer0(*m_TypedOwner) && IsLayer0Finished(*m_TypedOwner))
    {
        PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_STUN, true, s32(m_Timer));
    }
}

void CDubBossPhase1::GiveHitBack()
{
    // Capped at the starting number, so repeated deaths cannot add extra hits.
    if (m_HitsLeft < CAssetBossDub::MAX_HITS)
    {
        ++m_HitsLeft;
    }
}

void CDubBossPhase1::KillPlayer()
{
    CAssetPlayer* player = LevelPlayer();
    if (player == nullptr)
    {
        return;
    }
    // The player comes back on the other side of the centre: killed at x = -3, placed at 12.
    const f32 x = player->GetWorldPosition().x < 0.0f ? 12.0f : -12.0f;
    // The boss gains a hit only if the kill is reported as done. The shots come through here too,
    // so their kills count the same way.
    if (CAssetBossDub::KillPlayerAt(*player, CKVector3(x, 0.0f, 0.5f)))
    {
        GiveHitBack();
    }
}

void CDubBossPhase1::OnTriggerEnter(CContactInfo& contact)
{
    if (!IsEnabled() || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    // Entering during the grace period is just remembered and left to Update. Later in the
    // opening, or during the sweep, touching the beam kills at once.
    if (m_State == eOpening && m_BeamTime < BEAM_DELAY_MS)
    {
        m_PlayerInBeam = true;
        return;
    }
    KillPlayer();
}

void CDubBossPhase1::OnTriggerExit(CContactInfo& contact)
{
    if (IsEnabled() && PlayerOfContact(contact) != nullptr)
    {
        // Leaving before the grace period ends cancels the pending kill.
        m_PlayerInBeam = false;
    }
}

bool CDubBossPhase1::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (!IsEnabled() || contact.m_Kind != eContactBegin || player == nullptr)
    {
        return true;
    }
    if (player->GetState() == PlayerState::Dash && m_State == eStunned)
    {
        DubStage::Shake(1.5f);
        PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_HIT, false);
        DubStage::PlaySfx("BIP1");
        // Starting from four, three dashes bring the count to 1. The fourth leaves it there and
        // raises the flag, which OnBeat turns into the change of phase.
        if (m_HitsLeft <= 1)
        {
            m_Defeated = true;
        }
        else
        {
            --m_HitsLeft;
        }
    }
    // A contact without points gives 0 here, which throws the player towards negative x.
    const f32 nx = contact.m_PointCount > 0 ? contact.m_Points[0].m_Normal.x : 0.0f;
    player->Launch(nx >= 1.0f ? 28.0f : -28.0f, 20.0f);
    return true;
}

void CDubBossPhase1::Pause()
{
    if (m_TypedOwner->m_Culled)
    {
        return;
    }
    for (u32 id : {m_BlastFx, m_BeamFx})
    {
        PauseObjectEffect(id, true);
    }
    if (CComponentActor* actor = m_TypedOwner->GetActor())
    {
        // Covers layers 0 to 2, or fewer when the actor does not have three.
        for (u32 layer = 0; layer < 3 && layer < actor->GetLayerCount(); ++layer)
        {
            actor->PauseAnimation(layer);
        }
    }
}

void CDubBossPhase1::Resume()
{
    if (m_TypedOwner->m_Culled)
    {
        return;
    }
    for (u32 id : {m_BlastFx, m_BeamFx})
    {
        PauseObjectEffect(id, false);
    }
    if (CComponentActor* actor = m_TypedOwner->GetActor())
    {
        for (u32 layer = 0; layer < 3 && layer < actor->GetLayerCount(); ++layer)
        {
            actor->ResumeAnimation(layer);
        }
    }
}

// ---- the laser shots ------------------------------------------------------------------

CAssetBossDubLaserShot::CAssetBossDubLaserShot()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

CAssetBossDubLaserShot::~CAssetBossDubLaserShot()
{
    StopObjectEffect(m_BlastFx);
}

void CAssetBossDubLaserShot::Init()
{
    // Without a speed setting the value is 0, and Update then leaves the shot where it is.
    m_Speed = GetSettingFloat(KCRC32::Hash("speed"), 0.0f);
    const CKVector3 local = GetLocalPosition();
    m_Start = m_End = CKVector3(local.x, local.y, kLaserShotY);
    m_FlightTime = 0.0f;
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    m_Ball = model != nullptr ? CActorSequenceModel(model).FindAnimation("laser_ball") : nullptr;
    if (m_Ball != nullptr)
    {
        m_Ball->Play(0, false);
    }
}

// Clears what an earlier use of the pooled shot may have left: flight time, explosion and the
// spread flag. The speed read in Init is kept.
void CAssetBossDubLaserShot::Drop(CDubBossPhase1* owner, const CKVector3& start, const CKVector3& end)
{
    m_Owner = owner;
    m_Start = start;
    m_End = end;
    m_FlightTime = 0.0f;
    m_ExplodeTimer = 0;
    m_Exploded = false;
    m_PlayerInSpread = false;
    SetPosition(start);
    m_TriggerPositionDirty = true;
}

// Turns the flying shot into a spreading blast. From here the core no longer kills and the spread
// does, until SPREAD_MS has passed.
void CAssetBossDubLaserShot::Explode()
{
    DubStage::Shake(0.5f);
    m_ExplodeTimer = 0;
    m_Exploded = true;
    m_BlastFx = *SpawnPyroEffectAt("boss_ball_blast", GetWorldPosition());
    if (Kavu::CActorParticleSystemPyro* blast = FindObjectEffect(m_BlastFx))
    {
        blast->SetScale(0.6f);
    }
    m_FlightTime = 0.0f;
}

void CAssetBossDubLaserShot::KillPlayer()
{
    // A shot that has not been dropped by a phase has no owner and cannot kill.
    if (m_Owner != nullptr)
    {
        m_Owner->KillPlayer();
    }
}

void CAssetBossDubLaserShot::Update(u32 dtMs)
{
    if (!m_Exploded)
    {
        // Also guards the division below against a speed of 0.
        if (m_Speed <= 0.0f)
        {
            return;
        }
        const f32 flight = FLIGHT_LENGTH / m_Speed;
        if (m_FlightTime >= flight)
        {
            return;
        }
        m_FlightTime += f32(dtMs) / 1000.0f;
        // Explode comes before any further move, so the blast appears at the position of the
        // previous step.
        if (m_FlightTime >= flight - kLaserArrived)
        {
            Explode();
            return;
        }
        // Worked out from the start point instead of added up, so uneven frames do not build up an
        // error. Halfway through the flight a shot from height 8 is at 4.
        SetPosition(m_Start + (m_End - m_Start) * (m_FlightTime / flight));
        m_TriggerPositionDirty = true;
        return;
    }
    if (m_ExplodeTimer >= SPREAD_MS)
    {
        return;
    }
    // Tested on each update of the blast, so a player who walks into it late is hit as well as one
    // who stood there when it began.
    if (m_PlayerInSpread)
    {
        KillPlayer();
    }
    // The clamp makes the equality test below hold whatever the frame length.
    m_ExplodeTimer = std::min(m_ExplodeTimer + dtMs, SPREAD_MS);
    if (m_ExplodeTimer == SPREAD_MS)
    {
        m_ExplodeTimer = 0;
        m_Exploded = false;
        DisableAll();
    }
}

void CAssetBossDubLaserShot::OnTriggerEnter(CContactInfo& contact)
{
    CComponentTrigger* trigger = GetTrigger();
    if (PlayerOfContact(contact) == nullptr || trigger == nullptr)
    {
        return;
    }
    // The spread just records the player, who can stand there unharmed while the shot is in
    // flight; the core kills on touch. The null test keeps a contact without a body from matching
    // a null result of FindBody.
    if (contact.m_SelfBody != nullptr && contact.m_SelfBody == trigger->FindBody("spread"))
    {
        m_PlayerInSpread = true;
    }
    else if (contact.m_SelfBody != nullptr && contact.m_SelfBody == trigger->FindBody("core") && !m_Exploded)
    {
        KillPlayer();
    }
}

void CAssetBossDubLaserShot::OnTriggerExit(CContactInfo& contact)
{
    CComponentTrigger* trigger = GetTrigger();
    // Leaving the core needs no handling, since its kill happens on entry and leaves no flag
    // behind.
    if (PlayerOfContact(contact) != nullptr && trigger != nullptr && contact.m_SelfBody != nullptr &&
        contact.m_SelfBody == trigger->FindBody("spread"))
    {
        m_PlayerInSpread = false;
    }
}

void CAssetBossDubLaserShot::Pause()
{
    if (m_Ball != nullptr && m_Ball->IsPlaying())
    {
        m_Ball->Pause();
    }
    PauseObjectEffect(m_BlastFx, true);
}

void CAssetBossDubLaserShot::Resume()
{
    // Resumes the animation only from the paused state, so one that had already ended is not
    // started again.
    if (m_Ball != nullptr && m_Ball->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        m_Ball->Resume();
    }
    PauseObjectEffect(m_BlastFx, false);
}

} // namespace game
