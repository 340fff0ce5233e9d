/*
 * Runs the boss phase built around falling eggs, along with the eggs and the spiders that hatch
 * from them. OnBeat decides when a run begins and to which side, while Update moves the boss frame
 * by frame and handles the drop, the wait and the stun. Eggs and spiders come from the phase's own
 * pools, and the phase passes itself along as their owner: DropEgg gives it to the egg, Hatch to
 * the spider. Through that pointer a deadly egg or spider gives the boss a hit back. Drop and
 * Activate just arm a pooled object, which resets itself on its next Update.
 */
#include "jx_bosses/dub/game_dub_eggs.h"

#include "jx_bosses/dub/game_dub_stage.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CDubBossPhase3Egg);
JX_REGISTER_ASSET_CLASS(CDubBossPhase3SmallSpider);

// Reading both registration variables ties a caller to this object file, so linking from a static
// library keeps the two registrations.
u32 LinkDubEggClasses()
{
    return s_RegisteredCDubBossPhase3Egg ^ s_RegisteredCDubBossPhase3SmallSpider;
}

namespace
{

constexpr u32 kEggAnimationHash = KCRC32::Hash("egg");
constexpr f32 kEggToCentreSpeed = 16.0f;
// The full width of a run, from -RUN_X to RUN_X: 20 + 20.
constexpr f32 kEggRunDistance = 40.0f;
// From one end of the run at 20 to the stun point at -10 on the other side is 30 units.
constexpr f32 kEggStunDistance = 30.0f;
constexpr f32 kEggDropSpeed = 2.0f;
constexpr f32 kSpiderScale = 2.0f;
constexpr f32 kSpiderSphereScale = 0.6f;

// The respawn point 14 units from the centre, away from the run's target.
CKVector3 EggRespawn(const CDubBossPhase3* owner)
{
    // A run to the right end at 20 puts the player back at -14. Without an owner the side counts
    // as left and the point is +14.
    const bool right = owner != nullptr && owner->IsRightSide();
    return CKVector3(right ? -CDubBossPhase3Egg::RESPAWN_X : CDubBossPhase3Egg::RESPAWN_X, 0.0f, 0.5f);
}

// The boss regains a hit only when KillPlayerAt returns true.
void EggKill(CDubBossPhase3* owner, CAssetPlayer& player)
{
    if (CAssetBossDub::KillPlayerAt(player, EggRespawn(owner)) && owner != nullptr)
    {
        owner->GiveHitBack();
    }
}

// The effect is looked up by id on each call instead of being held as a pointer, so an id that
// finds nothing moves nothing.
void EggPlaceEffect(u32 id, const CKVector3& at)
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    if (Kavu::CNode* root = effect != nullptr ? effect->GetRoot() : nullptr)
    {
        root->SetPosition(at);
    }
}

} // namespace

// ---- the egg phase ---------------------------------------------------------------------

CDubBossPhase3::CDubBossPhase3(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossDub*>(owner)) {}

void CDubBossPhase3::Init()
{
    if (CAssetManager* manager = ObjectAssetManager())
    {
        // A cycle drops seven eggs but the pool holds four, so eggs have to come back through
        // DisableAll before the later drops.
        m_Eggs.Fill(*manager, "CDubBossPhase3Egg", POOL_SIZE);
        m_Spiders.Fill(*manager, "CDubBossPhase3SmallSpider", POOL_SIZE);
    }
}

void CDubBossPhase3::OnEnter()
{
    m_StunReached = false;
    m_EggsDropped = 0;
    m_State = eToCentre;
    m_Timer = 0;
    m_HitsLeft = CAssetBossDub::MAX_HITS;
    // The first run flips this, so it goes to the right.
    m_RightSide = false;
    if (!m_TypedOwner->IsGridActive())
    {
        m_TypedOwner->SetGridActive(true);
    }
    DubStage::StopAmbients(100);
    DubStage::StartTransition("ZIC2", "TRA1");
    PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
    // Keeps OnBeat from starting the first run until Update has seen the boss reach the centre
    // again.
    m_AtCentre = false;
}

void CDubBossPhase3::OnBeat(u8 step)
{
    const CBeatClock* clock = DubStage::Clock();
    const bool inTransition = clock != nullptr && clock->IsWaitingStartStep();
    // The first run needs the walk to the centre finished and the clock past its start step. A
    // missing clock counts as no transition.
    if (m_State == eToCentre && !inTransition && m_AtCentre)
    {
        m_RightSide = !m_RightSide;
        m_State = eRunning;
        // Leaving here matters when step is a multiple of 4: the state is already eRunning, so the
        // test below would pass and flip the side straight back.
        return;
    }
    // Steps 0, 4, 8 and so on send the boss to the other side, from eWaiting but also in the
    // middle of a run or a drop. With seven eggs out the beats are ignored, which lets Update
    // finish the drop and go through the wait into the stun.
    if (m_EggsDropped < EGGS_PER_CYCLE && m_State != eToCentre && m_State != eStunned && step % 4 == 0)
    {
        m_State = eRunning;
        m_RightSide = !m_RightSide;
    }
}

void CDubBossPhase3::DropEgg()
{
    CComponentActor* actor = m_TypedOwner->GetActor();
    // With the boss at height 0 an egg falls 7.5 units at 15 units/s, which takes half a second.
    const CKVector3 at = m_TypedOwner->GetWorldPosition() + CKVector3(0.0f, 0.0f, EGG_HEIGHT);
    if (CDubBossPhase3Egg* egg = m_Eggs.Take(at))
    {
        egg->Drop(this);
    }
    if (actor != nullptr)
    {
        actor->StopAnimation(2, 0);
        actor->PlayAnimation(2, L3_DROP, false, kEggDropSpeed, 0);
    }
    // Counted even when the pool had no egg to give, so a cycle still ends after seven drops.
    ++m_EggsDropped;
    m_State = eDropping;
}

void CDubBossPhase3::UpdateRunning()
{
    const f32 period = f32(DubStage::WholeBeatPeriod());
    // The period is in milliseconds, so period * 0.003 is three beats in seconds. At 500 ms a beat
    // the speed is 40 / 1.5, about 26.7 units/s. The first run starts at the centre and is half as
    // long.
    const f32 speed = kEggRunDistance / (period * 0.003f);
    const CKVector3 target(m_RightSide ? RUN_X : -RUN_X, 0.0f, 0.0f);
    if (m_TypedOwner->WalkTo(target, speed, m_Dt, false, 2))
    {
        DropEgg();
    }
}

u32 CDubBossPhase3::StunRestartTime() const
{
    // At 500 ms a beat the step back is 2000 ms, so a timer of 5000 gives 3000. A timer of 1500
    // gives 0, where the unsigned subtraction would wrap to a huge value.
    const u32 back = STUN_RESTART_BEATS * DubStage::WholeBeatPeriod();
    return m_Timer > back ? m_Timer - back : 0;
}

// First walks the boss to the stun point, then keeps the stun animation going between hits.
// m_Timer is not cleared on the way in from eWaiting, so the twenty beats take in that wait as
// well as the walk.
void CDubBossPhase3::UpdateStunned(u32 dtMs)
{
    m_Timer += dtMs;
    const u32 period = DubStage::WholeBeatPeriod();
    if (m_Timer >= STUN_BEATS * period)
    {
        // With the egg count at 0, eWaiting holds the boss until OnBeat starts the next cycle on a
        // step divisible by 4.
        m_State = eWaiting;
        m_Timer = 0;
        if (!m_TypedOwner->IsGridActive())
        {
            m_TypedOwner->SetGridActive(true);
        }
        return;
    }
    if (!m_StunReached)
    {
        // Four beats for 30 units: at 500 ms a beat this is 30 / 2 = 15 units/s.
        const f32 speed = kEggStunDistance / (f32(period) * 0.004f);
        const CKVector3 target(m_RightSide ? STUN_X : -STUN_X, 0.0f, 0.0f);
        if (m_TypedOwner->WalkTo(target, speed, dtMs, false, 1))
        {
            // The grid stays up during the walk and goes down on arrival.
            m_TypedOwner->SetGridActive(false);
            if (CComponentActor* actor = m_TypedOwner->GetActor())
            {
                actor->StopAnimation(0, 250);
            }
            PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_STUN, true);
            m_StunReached = true;
        }
        return;
    }
    // The stun animation loops, so a finished layer 0 means that the one-shot hit animation from
    // OnCollision has ended.
    if (HasLayer0(*m_TypedOwner) && IsLayer0Finished(*m_TypedOwner))
    {
        PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_STUN, true, s32(StunRestartTime()));
    }
}

void CDubBossPhase3::Update(u32 dtMs)
{
    // Stored before the switch because UpdateRunning takes no argument and reads it from here.
    m_Dt = dtMs;
    switch (m_State)
    {
    case eToCentre:
        if (m_TypedOwner->WalkTo(CKVector3(), kEggToCentreSpeed, dtMs, false, 1))
        {
            // Arrival just raises a flag; OnBeat starts the run, so it begins on a beat.
            m_AtCentre = true;
        }
        break;
    case eRunning:
        UpdateRunning();
        break;
    case eDropping:
        // A missing actor counts as a finished animation, otherwise the phase would stay in
        // eDropping after the seventh egg.
        if (m_TypedOwner->GetActor() == nullptr || m_TypedOwner->GetActor()->IsAnimationFinished(2))
        {
            m_State = eWaiting;
            m_Timer = 0;
            PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, false);
            // Readies the next stun, whose walk runs while this is false.
            m_StunReached = false;
        }
        break;
    case eWaiting:
        m_Timer += dtMs;
        // After the seventh drop the boss waits one beat and turns round, so a last run to 20
        // leads to the stun point at -10. With fewer eggs the timer has no effect and OnBeat ends
        // the wait.
        if (m_Timer >= u32(DubStage::BeatPeriod()) && m_EggsDropped == EGGS_PER_CYCLE)
        {
            m_EggsDropped = 0;
            m_RightSide = !m_RightSide;
            m_State = eStunned;
        }
        break;
    case eStunned:
        UpdateStunned(dtMs);
        break;
    default:
        break;
    }
}

// Returns true for contacts it ignores and false for a player contact it acts on. The player is
// thrown off in each state, but a dash costs the boss a hit only during the stun.
bool CDubBossPhase3::OnCollision(CContactInfo& contact)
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
        // Starting from four, three dashes bring the count to 1 and the fourth ends the phase.
        if (m_HitsLeft < 2)
        {
            m_HitsLeft = 0;
            m_TypedOwner->SetPhase(CAssetBossDub::ePhaseDefeated);
        }
        else
        {
            --m_HitsLeft;
        }
    }
    const f32 nx = contact.m_PointCount > 0 ? contact.m_Points[0].m_Normal.x : 0.0f;
    player->Launch(nx >= 1.0f ? 28.0f : -28.0f, 20.0f);
    return false;
}

void CDubBossPhase3::GiveHitBack()
{
    // The maximum is a ceiling, so player deaths cannot make the boss tougher than at the start.
    if (m_HitsLeft < CAssetBossDub::MAX_HITS)
    {
        ++m_HitsLeft;
    }
}

// ---- the eggs -----------------------------------------------------------------------------

CDubBossPhase3Egg::CDubBossPhase3Egg()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetActor(AddComponent<CComponentActor>());
}

CDubBossPhase3Egg::~CDubBossPhase3Egg()
{
    StopObjectEffect(m_FallFx);
    StopObjectEffect(m_BlowFx);
}

void CDubBossPhase3Egg::Init()
{
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    // Stays null without a model. The egg then counts as done hatching on the update after Hatch.
    m_EggAnim = model != nullptr ? CActorSequenceModel(model).FindAnimation("egg") : nullptr;
}

void CDubBossPhase3Egg::Drop(CDubBossPhase3* owner)
{
    m_Owner = owner;
    m_JustSpawned = true;
    if (m_EggAnim != nullptr)
    {
        // Play followed by Pause holds the animation still until Hatch plays it.
        m_EggAnim->Play(1, false);
        m_EggAnim->Pause();
    }
}

bool CDubBossPhase3Egg::IsEggAnimationRunning() const
{
    return m_EggAnim != nullptr && m_EggAnim->IsPlaying();
}

void CDubBossPhase3Egg::Update(u32 dtMs)
{
    if (m_JustSpawned)
    {
        // A reused egg may still be in eHatching from its last use, so the state is set back
        // before the switch. The same call then takes the first falling step.
        m_State = eFalling;
        IParticleInstances* instances = GetParticleInstances();
        Kavu::CNode* root = nullptr;
        m_FallFx = instances != nullptr ? instances->CreateInstance(FALL_EFFECT, CKVector3(), &root) : 0;
        CComponentActor* actor = GetActor();
        if (root != nullptr && actor != nullptr && actor->GetModelRoot() != nullptr)
        {
            root->SetPosition(GetWorldPosition());
        }
        m_JustSpawned = false;
        if (m_EggAnim != nullptr)
        {
            m_EggAnim->Play(1, false);
            m_EggAnim->Pause();
        }
    }
    switch (m_State)
    {
    case eFalling:
        UpdateFalling(dtMs);
        break;
    // UpdateFalling sets eLanded, and the spider comes out one update later.
    case eLanded:
        Hatch();
        break;
    case eHatching:
        if (!IsEggAnimationRunning())
        {
            DisableAll();
        }
        break;
    default:
        break;
    }
}

void CDubBossPhase3Egg::UpdateFalling(u32 dtMs)
{
    const CKVector3 before = GetWorldPosition();
    // A 16 ms frame moves the egg 0.24 units. A step that reaches 0 or would pass below it is cut
    // off there and counts as the landing.
    CKVector3 next = before - CKVector3(0.0f, 0.0f, FALL_SPEED * f32(dtMs) / 1000.0f);
    if (next.z <= 0.0f)
    {
        next.z = 0.0f;
        DubStage::Shake(0.5f);
        m_State = eLanded;
        // Placed from the height before the last step, not the clamped one: an egg last at 0.1
        // gets its effect at -0.2.
        m_BlowFx = *SpawnPyroEffectAt("boss_eggs_blow", before - CKVector3(0.0f, 0.0f, BLOW_DROP));
    }
    CComponentActor* actor = GetActor();
    if (actor != nullptr && actor->GetModelRoot() != nullptr)
    {
        EggPlaceEffect(m_FallFx, next);
    }
    SetPosition(next);
    m_TriggerPositionDirty = true;
}

// With no owner or an empty spider pool no spider appears, but the egg still plays its animation
// and is then disabled.
void CDubBossPhase3Egg::Hatch()
{
    m_State = eHatching;
    if (m_EggAnim != nullptr)
    {
        m_EggAnim->Play(1, false);
    }
    if (m_Owner != nullptr)
    {
        if (CDubBossPhase3SmallSpider* spider = m_Owner->GetSpiders().Take(GetWorldPosition()))
        {
            spider->Activate(m_Owner);
        }
    }
    if (Kavu::CActorParticleSystemPyro* fall = FindObjectEffect(m_FallFx))
    {
        fall->StopEmission();
    }
}

void CDubBossPhase3Egg::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    StopObjectEffect(m_FallFx);
    StopObjectEffect(m_BlowFx);
    // A dash breaks the egg without harm to the player. The egg is disabled either way, so one
    // touched in the air does not hatch.
    if (player->GetState() != PlayerState::Dash)
    {
        EggKill(m_Owner, *player);
    }
    DisableAll();
}

void CDubBossPhase3Egg::Pause()
{
    if (m_Disabled)
    {
        return;
    }
    PauseObjectEffect(m_FallFx, true);
    // A falling egg has its animation held already and has not yet made its blow effect, so
    // pausing the fall effect is enough.
    if (m_State != eFalling)
    {
        if (IsEggAnimationRunning())
        {
            m_EggAnim->Pause();
        }
        PauseObjectEffect(m_BlowFx, true);
    }
}

void CDubBossPhase3Egg::Resume()
{
    if (m_Disabled)
    {
        return;
    }
    PauseObjectEffect(m_FallFx, false);
    // The animation is also in the paused state during the fall. Without this test, resuming the
    // game would start the hatching in mid-air.
    if (m_State != eFalling)
    {
        if (m_EggAnim != nullptr && m_EggAnim->GetState() == Kavu::CAnimation::STATE_PAUSED)
        {
            m_EggAnim->Resume();
        }
        PauseObjectEffect(m_BlowFx, false);
    }
}

// ---- the small spiders ------------------------------------------------------------------

CDubBossPhase3SmallSpider::CDubBossPhase3SmallSpider()
{
    SetPhysic(AddComponent<CComponentPhysic>());
    SetActor(AddComponent<CComponentActor>());
}

CDubBossPhase3SmallSpider::~CDubBossPhase3SmallSpider()
{
    SetObjectEffectEmission(m_SphereFx, 0.0f);
}

void CDubBossPhase3SmallSpider::Init()
{
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, -0.1f, 0.0f));
        if (Kavu::CNode* root = actor->GetModelRoot())
        {
            root->GetLocalTransformer().SetScale(CKVector3(kSpiderScale, kSpiderScale, kSpiderScale));
            root->SetTransformDirty();
        }
    }
    if (CComponentPhysic* physic = GetPhysic())
    {
        if (b2Body* body = physic->GetMainBody())
        {
            // Collisions can push the body but not turn it.
            body->SetFixedRotation(true);
            body->ResetMassData();
        }
        physic->SetUseGravity(true);
    }
    IParticleInstances* instances = GetParticleInstances();
    Kavu::CNode* root = nullptr;
    // The sphere is created once per spider. Its emission is the switch: 1 in StartRun, 0 once the
    // spider is alerted or given back.
    m_SphereFx = instances != nullptr ? instances->CreateInstance(SPHERE_EFFECT, CKVector3(), &root) : 0;
    CComponentActor* actor = GetActor();
    Kavu::CNode* node = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_fx")) : nullptr;
    if (node != nullptr && root != nullptr)
    {
        root->SetParent(node, false);
        if (Kavu::CActorParticleSystemPyro* sphere = FindObjectEffect(m_SphereFx))
        {
            sphere->SetScale(kSpiderSphereScale);
            sphere->SetColor(ORANGE);
        }
        SetObjectEffectEmission(m_SphereFx, 0.0f);
    }
}

void CDubBossPhase3SmallSpider::Activate(CDubBossPhase3* owner)
{
    m_Owner = owner;
    m_Activate = true;
}

void CDubBossPhase3SmallSpider::StartRun()
{
    CObjectMaterial glow;
    glow.FindByEntity(GetActor(), "glow");
    // ORANGE as fractions of 255: 0x95 is 149, giving 0.584, and 0x1B is 27, giving 0.106.
    glow.SetVector4(KCRC32::Hash("DiffuseColor"), 1.0f, 0.584f, 0.106f, 1.0f);
    m_Alerted = false;
    m_LifeTime = 0;
    CAssetBossDub* boss = m_Owner != nullptr ? m_Owner->GetBoss() : nullptr;
    CAssetPlayer* player = LevelPlayer();
    const f32 bossX = boss != nullptr ? boss->GetWorldPosition().x : 0.0f;
    const f32 playerX = player != nullptr ? player->GetWorldPosition().x : 0.0f;
    // The direction goes from the boss to the player, not from the spider, and stays fixed for the
    // run. Boss at 20 and player at 5 give -1, as do equal positions.
    m_Direction = bossX < playerX ? 1.0f : -1.0f;
    StopLayer0(*this);
    if (HasLayer0(*this))
    {
        GetActor()->PlayAnimation(0, m_Direction < 0.0f ? RUN_LEFT : RUN_RIGHT, true, RUN_ANIMATION_SPEED, 0);
    }
    SetObjectEffectEmission(m_SphereFx, 1.0f);
    m_Activate = false;
}

void CDubBossPhase3SmallSpider::Update(u32 dtMs)
{
    if (m_Activate)
    {
        StartRun();
    }
    if (!m_Alerted)
    {
        CAssetPlayer* player = LevelPlayer();
        const CKVector3 at = GetWorldPosition();
        // A missing player is taken to be at the spider itself, which is not ahead, so the spider
        // goes straight to the alert.
        const f32 playerX = player != nullptr ? player->GetWorldPosition().x : at.x;
        const bool ahead = m_Direction > 0.0f ? playerX > at.x : playerX < at.x;
        if (ahead)
        {
            SetPosition(at + CKVector3(m_Direction * RUN_SPEED * f32(dtMs) / 1000.0f, 0.0f, 0.0f));
            m_PhysicsPositionDirty = true;
        }
        else
        {
            // Cleared again only by StartRun, so the spider does not take up the chase if the
            // player moves on.
            m_Alerted = true;
            PlayOnLayer0(*this, ALERT, true);
            SetObjectEffectEmission(m_SphereFx, 0.0f);
        }
    }
    m_LifeTime += dtMs;
    // The time keeps counting through the alert, so stopping early does not put off the explosion.
    if (m_LifeTime > LIFE_MS)
    {
        m_Activate = true;
        GiveBack();
    }
}

void CDubBossPhase3SmallSpider::ShowExplosion()
{
    ++m_Explosions;
    // The id is kept so that Pause and Resume can reach the explosion after the spider is
    // disabled.
    m_ExplosionFx = *SpawnPyroEffectAt("spider_explosion", GetWorldPosition());
    if (Kavu::CActorParticleSystemPyro* explosion = FindObjectEffect(m_ExplosionFx))
    {
        explosion->SetColor(ORANGE);
    }
    DubStage::PlaySfx("SPEX");
}

void CDubBossPhase3SmallSpider::GiveBack()
{
    SetObjectEffectEmission(m_SphereFx, 0.0f);
    ShowExplosion();
    DisableAll();
}

void CDubBossPhase3SmallSpider::Explode()
{
    // Keeps a spider that is already disabled from exploding a second time.
    if (!m_Disabled)
    {
        GiveBack();
    }
}

bool CDubBossPhase3SmallSpider::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (contact.m_Kind != eContactBegin || player == nullptr)
    {
        return player == nullptr;
    }
    const PlayerState state = player->GetState();
    // A ground pound protects the player here as a dash does, unlike with the egg. The spider
    // explodes in either case.
    if (state != PlayerState::Dash && state != PlayerState::GroundPound)
    {
        EggKill(m_Owner, *player);
    }
    m_Activate = true;
    GiveBack();
    return false;
}

void CDubBossPhase3SmallSpider::Pause()
{
    // Done before the disabled test because the explosion is spawned just as GiveBack disables the
    // spider.
    PauseObjectEffect(m_ExplosionFx, true);
    if (m_Disabled)
    {
        return;
    }
    PauseLayer0(*this);
    PauseObjectEffect(m_SphereFx, true);
}

void CDubBossPhase3SmallSpider::Resume()
{
    PauseObjectEffect(m_ExplosionFx, false);
    if (m_Disabled)
    {
        return;
    }
    ResumeLayer0(*this);
    PauseObjectEffect(m_SphereFx, false);
}

} // namespace game
