// The spider hunter and the nest that lets one out.
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"

#include <cmath>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetSpiderHunter);
JX_REGISTER_ASSET_CLASS(CAssetSpiderHunterNest);

// The returned value has no meaning of its own. Reading both registration variables gives other
// units a reason to reference this one, since a linker may drop an unreferenced object of a static
// library together with its registrations.
u32 LinkSpiderHunterClasses()
{
    return s_RegisteredCAssetSpiderHunter ^ s_RegisteredCAssetSpiderHunterNest;
}

namespace
{

constexpr u32 kHunterIdle = KCRC32::Hash("idle");
constexpr u32 kHunterWalkRight = KCRC32::Hash("walk_right");
constexpr u32 kHunterWalkLeft = KCRC32::Hash("walk_left");
constexpr u32 kHunterRunRight = KCRC32::Hash("run_right");
constexpr u32 kHunterRunLeft = KCRC32::Hash("run_left");
constexpr u32 kHunterAttackRight = KCRC32::Hash("attackR");
constexpr u32 kHunterAttackLeft = KCRC32::Hash("attackL");
constexpr u32 kHunterDestroy = KCRC32::Hash("destroy");
constexpr u32 kHunterDashLeft = KCRC32::Hash("dashL");
constexpr u32 kHunterDashRight = KCRC32::Hash("dashR");
constexpr u32 kHunterStun = KCRC32::Hash("stun");
constexpr u32 kHunterScared = KCRC32::Hash("scared");
constexpr u32 kHunterAlert = KCRC32::Hash("alert");
constexpr u32 kHunterFall = KCRC32::Hash("fall");
constexpr u32 kHunterEclosion = KCRC32::Hash("eclosion");
constexpr u32 kBackgroundPhysic = KCRC32::Hash("CAssetBackgroundPhysic");
constexpr u32 kGroundTile = KCRC32::Hash("CAssetGroundTile");
// Both colours are packed as alpha, red, green, blue: the walk has FF, 14, F7, FF, an opaque cyan,
// and the hunt an opaque white.
constexpr u32 kHunterWalkColour = 0xFF14F7FFu;
constexpr u32 kHunterHuntColour = 0xFFFFFFFFu;
const char* const kHunterParts[3] = {"box02", "plane05", "sphere_head"};

// Gives null when there is no actor, when the model is not loaded or when no node has the name, so
// callers test the result before they use it. The name is hashed without regard to case.
Kavu::CNode* HunterNode(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    Kavu::CActor* model = actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
    return model != nullptr ? model->FindNodeByCrc(KCRC32StringNoCase(name)) : nullptr;
}

void ScaleModelRoot(CAsset& asset, f32 scale)
{
    CComponentActor* actor = asset.GetActor();
    if (Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(scale, scale, scale));
        root->SetTransformDirty();
    }
}

// A body with fixed rotation cannot be tipped over by contacts. Init and Release both call this
// right after they enable the body.
void FixHunterRotation(CAsset& asset)
{
    CComponentPhysic* physic = asset.GetPhysic();
    if (b2Body* body = physic != nullptr ? physic->GetMainBody() : nullptr)
    {
        body->SetFixedRotation(true);
    }
}

// Brings a value nearer to zero by amount without passing it: 4.472 less 2.528 gives 1.944, and
// the next call gives 0 instead of -0.584. A value of 0 takes the second branch and stays 0 for
// any amount that is not negative.
f32 TowardZero(f32 value, f32 amount)
{
    if (value > 0.0f)
    {
        return value - amount < 0.0f ? 0.0f : value - amount;
    }
    return value + amount > 0.0f ? 0.0f : value + amount;
}

// A new generator is seeded from the counter for each draw, so hunters share no random state and
// the order in which they draw does not matter.
u32 HunterDraw(u32 n)
{
    CObjectRandom random;
    random.SeedFromCounter();
    return random.Index(n);
}

} // namespace

// ---- hunter -------------------------------------------------------------------------------

CAssetSpiderHunter::CAssetSpiderHunter()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = 1;
}

// The effects are held by id only, so they are stopped here, or they could go on playing after
// their hunter is gone.
CAssetSpiderHunter::~CAssetSpiderHunter()
{
    StopObjectEffect(m_EnergyEffect);
    StopObjectEffect(m_DeathEffect);
}

// Shared by Init and Release. The nest hands over its own hunting and idle distances, but speeds
// and durations come from the hunter's own settings in both cases. Speeds are in units per second,
// durations in milliseconds.
void CAssetSpiderHunter::ReadSpeedsAndDurations()
{
    m_HuntSpeed = GetSettingFloat(KCRC32StringNoCase("speed_hunt"), 12.0f);
    m_IdleSpeed = GetSettingFloat(KCRC32StringNoCase("speed_idle"), 7.0f);
    m_AlertedDuration = u32(GetSettingInt(KCRC32StringNoCase("duration_alerted"), 1500));
    m_StunnedDuration = u32(GetSettingInt(KCRC32StringNoCase("duration_stunned"), 1000));
}

void CAssetSpiderHunter::Init()
{
    CAssetRhythmic::Init();
    EnableObjectBody(*this, true);
    FixHunterRotation(*this);
    m_Player = LevelPlayer();
    m_Home = GetWorldPosition();
    ReadSpeedsAndDurations();
    m_HuntingRight = GetSettingFloat(KCRC32StringNoCase("dist_max_hunting_right"), 8.0f);
    m_HuntingLeft = GetSettingFloat(KCRC32StringNoCase("dist_max_hunting_left"), 8.0f);
    m_IdleRight = GetSettingFloat(KCRC32StringNoCase("dist_max_idle_right"), 12.0f);
    m_IdleLeft = GetSettingFloat(KCRC32StringNoCase("dist_max_idle_left"), 12.0f);
    ScaleModelRoot(*this, 2.0f);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.0f));
    }
    Play(kHunterIdle, true);
    if (Kavu::CNode* node = HunterNode(*this, EFFECT_NODE))
    {
        m_EnergyEffect = *SpawnPyroEffectAt(ENERGY_EFFECT, CKVector3(), node);
        if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EnergyEffect))
        {
            if (Kavu::CNode* root = effect->GetRoot())
            {
                root->GetLocalTransformer().SetScale(CKVector3(0.6f, 0.6f, 0.6f));
                root->SetTransformDirty();
            }
        }
        SetEnergy(0.0f);
    }
    // m_Hatching is still false on this path, so a hunter placed in the level goes idle at its
    // first ground contact, without the one skipped frame that Release arranges.
    m_State = STATE_DROPPING;
}

bool CAssetSpiderHunter::IsPlayerDead() const
{
    return m_Player != nullptr && m_Player->GetState() == PlayerState::Dead;
}

void CAssetSpiderHunter::SetEnergy(f32 emission)
{
    SetObjectEffectEmission(m_EnergyEffect, emission);
}

void CAssetSpiderHunter::SetEnergyColour(u32 argb)
{
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EnergyEffect))
    {
        effect->SetColor(argb);
    }
}

void CAssetSpiderHunter::ShowEffects(bool shown)
{
    for (u32 id : {m_EnergyEffect, m_DeathEffect})
    {
        PauseObjectEffect(id, !shown);
        if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id))
        {
            effect->SetVisible(shown);
        }
    }
}

void CAssetSpiderHunter::ShowParts(bool shown)
{
    for (u32 i = 0; i < (shown ? 2u : 3u); ++i)
    {
        if (Kavu::CNode* node = HunterNode(*this, kHunterParts[i]))
        {
            node->SetVisible(shown, true);
        }
    }
}

// Runs once per death, because SetState refuses every change once the state is STATE_DYING. The
// test is "at least" and not "equal", so if the achievement is still locked after the tenth kill,
// a later kill unlocks it.
void CAssetSpiderHunter::CountKill()
{
    CLevel* level = CLevel::GetInstance();
    if (level == nullptr)
    {
        return;
    }
    u32& killed = level->m_Mode.m_KilledHunters;
    ++killed;
    IPlayerActionHost& host = GetPlayerActionHost();
    if (killed >= KILLS_FOR_ACHIEVEMENT && !host.IsAchievementUnlocked(ACHIEVEMENT))
    {
        host.UnlockAchievement(ACHIEVEMENT);
    }
}

f32 CAssetSpiderHunter::PatrolTarget(u32 r)
{
    if (m_RightContact)
    {
        m_GoRight = true;
    }
    else if (m_LeftContact)
    {
        m_GoRight = false;
    }
    else
    {
        m_GoRight = !m_GoRight;
    }
    // Works in tenths of a unit: a distance of 12.0 gives n = 120, and a draw of r = 457 gives 457
    // % 120 = 97, an offset of 9.7. A distance under 0.1 makes n zero, and the test keeps the
    // modulo from dividing by it.
    const u32 n = u32(10.0f * (m_GoRight ? m_IdleLeft : m_IdleRight));
    const f32 offset = n != 0 ? f32(r % n) / 10.0f : 0.0f;
    f32 target = m_GoRight ? m_Home.x + offset : m_Home.x - offset;
    // Short walks are stretched to PATROL_MIN: an offset of 1.2 becomes 2.5. The clamp below comes
    // last and wins, so with an idle distance of 1.0 on that side the target ends 1.0 from home,
    // not 2.5.
    if (std::fabs(target - m_Home.x) < PATROL_MIN)
    {
        target = target < m_Home.x ? m_Home.x - PATROL_MIN : m_Home.x + PATROL_MIN;
    }
    const f32 low = m_Home.x - m_IdleLeft;
    const f32 high = m_Home.x + m_IdleRight;
    return target < low ? low : (target > high ? high : target);
}

// Dying is final here, and a knocked-off hunter can only go on to dying. Nothing checks whether
// the state is new, so setting the current state again runs its entry again, for example
// restarting the idle timer and drawing a new duration. Release and Enable write m_State directly
// and so pass by both the refusal and the entry work.
void CAssetSpiderHunter::SetState(s32 state)
{
    if (m_State == STATE_DYING || (m_State == STATE_KNOCKED_OFF && state != STATE_DYING))
    {
        return;
    }
    m_State = state;
    EnterState(state);
}

// Holds the work done once per entry, while UpdateState does the work of each frame. States that
// need no preparation, such as scared or knocked off, fall to the default and keep the velocity
// they had.
void CAssetSpiderHunter::EnterState(s32 state)
{
    const CKVector3 at = GetWorldPosition();
    const CKVector3 player = m_Player != nullptr ? m_Player->GetWorldPosition() : at;
    switch (state)
    {
    case STATE_IDLE:
        m_Velocity = CKVector2(0.0f, 0.0f);
        Play(kHunterIdle, true);
        SetEnergy(0.0f);
        m_IdleTimer = 0;
        m_IdleDuration = 500 + HunterDraw(3000);
        break;
    case STATE_WALK:
        SetEnergy(0.2f);
        SetEnergyColour(kHunterWalkColour);
        m_Target = at;
        m_Target.x = PatrolTarget(HunterDraw(0xFFFFFFFFu));
        break;
    // The velocity is left alone, so a hunter that spots the player during a walk keeps its
    // horizontal speed until the hunt begins.
    case STATE_ALERTED:
        m_StateTimer = 0;
        SetEnergy(0.0f);
        break;
    case STATE_HUNT:
        Play(player.x >= at.x ? kHunterRunRight : kHunterRunLeft, true);
        SetEnergy(0.4f);
        SetEnergyColour(kHunterHuntColour);
        break;
    case STATE_DYING:
        CountKill();
        GetPlayerActionHost().PlaySound(DEATH_SOUND, 1.0f);
        SetEnergy(0.0f);
        Play(kHunterDestroy, false);
        ShowParts(false);
        if (Kavu::CNode* node = HunterNode(*this, EFFECT_NODE))
        {
            // The node's world matrix may still hold an earlier pose, so it is brought up to date
            // before its position is read. The explosion is placed at that point in the world and
            // is not attached to the node.
            node->UpdateWorldMatrix();
            m_DeathEffect = *SpawnPyroEffectAt(DEATH_EFFECT, node->GetWorldPosition());
            Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_DeathEffect);
            if (Kavu::CNode* root = effect != nullptr ? effect->GetRoot() : nullptr)
            {
                CKQuaternion quarter;
                // A quarter turn, pi / 2 radians, about the z axis.
                quarter.SetAxisAngle(CKVector3(0.0f, 0.0f, 1.0f), 1.5707964f);
                root->GetLocalTransformer().SetRotation(quarter);
                root->SetTransformDirty();
            }
        }
        break;
    case STATE_STUNNED:
    {
        GetPlayerActionHost().PlaySound(STUN_SOUND, 1.0f);
        m_StateTimer = 0;
        m_Velocity = CKVector2(0.0f, 0.0f);
        // The push goes away from the player: a hunter at x = 3 with the player at x = 5 dashes
        // left with an impulse of -1800. UpdateStunned then reads the velocity back from the body,
        // so that the push is not overwritten by the zero set above.
        const bool leftOfPlayer = at.x < player.x;
        Play(leftOfPlayer ? kHunterDashLeft : kHunterDashRight, false);
        if (CComponentPhysic* physic = GetPhysic())
        {
            physic->ApplyLinearImpulse(CKVector2(leftOfPlayer ? -STUN_IMPULSE : STUN_IMPULSE, 0.0f));
        }
        break;
    }
    case STATE_LOST:
        m_Velocity = CKVector2(0.0f, 0.0f);
        m_AlertTimer = 0;
        Play(kHunterAlert, true);
        break;
    default:
        break;
    }
}

void CAssetSpiderHunter::OnTriggerEnter(CContactInfo& contact)
{
    if (m_State == STATE_DYING || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    // Contacts are counted because the player can touch the trigger with more than one at a time.
    // The player stays seen until the last of them has ended.
    ++m_SightCount;
    m_PlayerSeen = true;
}

void CAssetSpiderHunter::OnTriggerExit(CContactInfo& contact)
{
    if (m_State == STATE_DYING || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    --m_SightCount;
    if (m_SightCount <= 0)
    {
        m_PlayerSeen = false;
    }
}

// Collects what the next Update needs: ground below and walls to either side. Update clears these
// flags when it is done, so a contact has to be reported again for each frame in which it should
// count.
bool CAssetSpiderHunter::OnCollision(CContactInfo& contact)
{
    if (contact.m_SelfBody == nullptr || contact.m_PointCount <= 0)
    {
        return true;
    }
    // A knocked-off hunter dies at the first contact that has a point, whatever it touches, be it
    // ground, wall or player.
    if (m_State == STATE_KNOCKED_OFF)
    {
        SetState(STATE_DYING);
    }
    // With the sign turned, the normal points from the other body toward the hunter: z near 1
    // means ground below, x near -1 something to the right, x near 1 something to the left. The
    // limit of 0.9 leaves out slopes steeper than about 26 degrees from the axis.
    const CKVector3 n = contact.m_Points[0].m_Normal * -1.0f;
    CAsset* other = contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr;
    const bool isPlayer = PlayerOfContact(contact) != nullptr;
    const bool ground = other != nullptr && (other->IsA(kBackgroundPhysic) || other->IsA(kGroundTile)) && n.z > 0.9f;
    // While m_Hatching is set, this branch does not count ground, so a hunter just released to
    // drop cannot land on a contact reported before its first dropping frame.
    if (ground && !m_Hatching)
    {
        m_Grounded = true;
        m_AirTimer = 0;
    }
    if (other != nullptr && other->IsA(kBackgroundPhysic) && n.z > 0.9f && contact.m_PointCount == 1)
    {
        m_Grounded = true;
        m_Velocity.y = 0.0f;
        m_AirTimer = 0;
    }
    // The player is left out, since these flags mean a blocked way. UpdateHunt would otherwise
    // treat the player's own body as a wall and attack it from there.
    if (!isPlayer && n.x < -0.9f)
    {
        m_RightContact = true;
    }
    if (!isPlayer && n.x > 0.9f)
    {
        m_LeftContact = true;
    }
    const IContactSpiderHunter* hunter = ContactSpiderHunterOf(other);
    const bool stunnedHunter = hunter != nullptr && hunter->GetHunterState() == STATE_STUNNED;
    if (m_State == STATE_STUNNED && std::fabs(n.x) > 0.9f && !isPlayer && !stunnedHunter)
    {
        m_Velocity.x = 0.0f;
        m_Velocity.y = m_Velocity.y > 0.0f ? 0.0f : m_Velocity.y;
    }
    return true;
}

void CAssetSpiderHunter::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    // The request is repeated each frame and simply ceases when the hunter leaves these two
    // states; there is no call to end it.
    if ((m_State == STATE_ALERTED || m_State == STATE_HUNT) && m_Player != nullptr)
    {
        m_Player->RequestSpiLoop();
    }
}

void CAssetSpiderHunter::OnBeat(u32 step)
{
    (void)step;
    // Completes the walk that UpdateState asks for when the idle time is over, so a patrol that
    // follows idling begins on a beat.
    if (m_WalkPending)
    {
        m_WalkPending = false;
        SetState(STATE_WALK);
    }
}

void CAssetSpiderHunter::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveUpdateList(*this);
    LeaveBeats(*this);
    EnableObjectTrigger(*this, false);
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetAngularVelocity(0.0f);
    }
    m_Velocity = CKVector2(0.0f, 0.0f);
    EnableObjectBody(*this, false);
    ShowObjectModel(*this, false);
    StopLayer0(*this);
    ShowEffects(false);
    // Ordinary states fall back to idle when culled, which also draws a new idle duration. Dying,
    // scared, hatching and dropping are kept, so that Enable can let them go on where they were.
    // This comes after StopLayer0 because entering idle starts an animation.
    if (m_State != STATE_DYING && m_State != STATE_SCARED && m_State != STATE_HATCHING && m_State != STATE_DROPPING)
    {
        SetState(STATE_IDLE);
    }
}

void CAssetSpiderHunter::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
    JoinBeats(*this);
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetAngularVelocity(0.0f);
    }
    if (m_State != STATE_DYING)
    {
        EnableObjectTrigger(*this, true);
        EnableObjectBody(*this, true);
        ShowObjectModel(*this, true);
        if (m_State != STATE_HATCHING && m_State != STATE_DROPPING)
        {
            Play(kHunterIdle, true);
        }
        ShowEffects(true);
    }
    m_Velocity = CKVector2(0.0f, 0.0f);
    m_AirTimer = 0;
    if (m_State != STATE_DYING && m_State != STATE_SCARED && m_State != STATE_HATCHING && m_State != STATE_DROPPING)
    {
        // Written directly, so a hunter culled while knocked off also comes back idle; SetState
        // would have refused that change.
        m_State = STATE_IDLE;
    }
}

void CAssetSpiderHunter::Pause()
{
    // Disable has already stopped the animation and paused the effects of a culled hunter. Resume
    // makes the same test, or it would set the effects of a hidden hunter going again.
    if (m_Culled)
    {
        return;
    }
    PauseLayer0(*this);
    PauseObjectEffect(m_EnergyEffect, true);
    PauseObjectEffect(m_DeathEffect, true);
}

void CAssetSpiderHunter::Resume()
{
    if (m_Culled)
    {
        return;
    }
    ResumeLayer0(*this);
    PauseObjectEffect(m_EnergyEffect, false);
    PauseObjectEffect(m_DeathEffect, false);
}

// Puts the hunter at the nest's exit and makes that point its home, so patrol and hunting limits
// are measured from there and not from where Init found it.
void CAssetSpiderHunter::Release(const CKVector3& position, f32 huntingRight, f32 huntingLeft, f32 idleRight,
                                 f32 idleLeft, s32 state)
{
    SetPosition(position);
    m_PhysicsPositionDirty = true;
    m_HuntingRight = huntingRight;
    m_HuntingLeft = huntingLeft;
    m_IdleRight = idleRight;
    m_IdleLeft = idleLeft;
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, -0.1f, 0.0f));
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.0f));
    }
    EnableObjectBody(*this, true);
    FixHunterRotation(*this);
    m_Player = LevelPlayer();
    m_Home = position;
    ShowParts(true);
    ReadSpeedsAndDurations();
    ScaleModelRoot(*this, 2.0f);
    // Set without SetState, so the new state is taken whatever the hunter was doing before, dying
    // included. The entry work is skipped, and the lines below do what these two states need.
    m_State = state;
    m_Hatching = state == STATE_DROPPING;
    m_Grounded = false;
    m_Velocity = CKVector2(0.0f, 0.0f);
    StopLayer0(*this);
    Play(state == STATE_DROPPING ? kHunterFall : kHunterEclosion, false);
    JoinBeats(*this);
}

// For the first 500 ms of updates only the timer runs. After that each frame checks the fall, lets
// the state choose m_Velocity, and hands it to the body. The order matters: m_Grounded and the
// side contacts were set by OnCollision since the last frame and must be read by UpdateState
// before they are cleared.
void CAssetSpiderHunter::Update(u32 dtMs)
{
    if (m_StartTimer < START_DELAY_MS)
    {
        m_StartTimer += dtMs;
        return;
    }
    const bool airborneState = m_State == STATE_DYING || m_State == STATE_KNOCKED_OFF || m_State == STATE_HATCHING ||
                               m_State == STATE_DROPPING;
    // More than 250 ms without ground contact counts as pushed off an edge. At 16 ms a frame that
    // is the sixteenth frame, at 256 ms. States that are airborne by nature, or already falling or
    // dying, are excepted.
    if (!m_Grounded && !airborneState)
    {
        m_AirTimer += dtMs;
        if (m_AirTimer > AIR_MS)
        {
            SetState(STATE_KNOCKED_OFF);
        }
    }
    else if (m_Grounded)
    {
        m_Velocity.y = 0.0f;
        m_AirTimer = 0;
    }
    UpdateState(dtMs);
    m_Grounded = false;
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetLinearVelocity(m_Velocity);
        physic->WakeBodies();
    }
    m_LeftContact = false;
    m_RightContact = false;
}

void CAssetSpiderHunter::UpdateState(u32 dtMs)
{
    switch (m_State)
    {
    case STATE_IDLE:
        if (m_PlayerSeen)
        {
            SetState(IsPlayerDead() ? STATE_SCARED : STATE_ALERTED);
            return;
        }
        m_IdleTimer += dtMs;
        if (m_IdleTimer > m_IdleDuration)
        {
            // Only a request: OnBeat makes the change. Until a beat comes, the hunter stays idle
            // and the flag is set again each frame.
            m_WalkPending = true;
        }
        // At 16 ms this is about -8.5, set afresh and not summed. It presses the hunter to the
        // ground, which keeps renewing the contact that m_Grounded depends on.
        m_Velocity = CKVector2(0.0f, -0.53f * f32(dtMs));
        break;
    case STATE_WALK:
        UpdateWalk(dtMs);
        break;
    case STATE_ALERTED:
        m_StateTimer += dtMs;
        if (m_StateTimer > ALERT_MS)
        {
            SetState(STATE_HUNT);
        }
        break;
    case STATE_HUNT:
        UpdateHunt(dtMs);
        break;
    case STATE_DYING:
        // Death can start inside OnCollision, so the body and trigger are switched off here, in
        // the next update, and not while the contact is being handled. The model stays until the
        // destroy animation has ended.
        EnableObjectBody(*this, false);
        EnableObjectTrigger(*this, false);
        if (IsLayer0Finished(*this))
        {
            ShowObjectModel(*this, false);
        }
        break;
    case STATE_STUNNED:
        UpdateStunned(dtMs);
        break;
    case STATE_SCARED:
        UpdateScared(dtMs);
        break;
    case STATE_LOST:
        if (m_PlayerSeen)
        {
            SetState(STATE_ALERTED);
            return;
        }
        m_AlertTimer += dtMs;
        if (m_AlertTimer > m_AlertedDuration)
        {
            SetState(STATE_WALK);
        }
        break;
    case STATE_KNOCKED_OFF:
        UpdateKnockedOff(dtMs);
        break;
    case STATE_HATCHING:
        if (IsLayer0Finished(*this))
        {
            EnableObjectBody(*this, true);
            SetState(STATE_IDLE);
        }
        break;
    case STATE_DROPPING:
        // The first frame after Release only lifts the block on ground contacts. From the next one
        // the hunter falls faster each frame, about 1.5 more at 16 ms, until a contact grounds it.
        if (m_Hatching)
        {
            m_Hatching = false;
        }
        else if (m_Grounded)
        {
            SetState(STATE_IDLE);
        }
        else
        {
            m_Velocity.x = 0.0f;
            m_Velocity.y -= 0.094f * f32(dtMs);
        }
        break;
    default:
        break;
    }
}

// One step is speed times the frame time: 12 units per second over 16 ms is 0.192. A target within
// one step is taken exactly, since moving at full speed would overshoot it and make the hunter
// swing back and forth. The dirty flag marks that the position was set here and not by the
// physics.
bool CAssetSpiderHunter::MoveToTarget(f32 speed, u32 dtMs)
{
    const CKVector3 at = GetWorldPosition();
    const f32 dx = m_Target.x - at.x;
    const f32 step = speed * f32(dtMs) / 1000.0f;
    if (std::fabs(dx) <= step)
    {
        SetPosition(CKVector3(m_Target.x, at.y, at.z));
        m_PhysicsPositionDirty = true;
        m_Velocity = CKVector2(0.0f, 0.0f);
        return true;
    }
    m_Velocity.x = dx > 0.0f ? speed : -speed;
    m_Velocity.y = -0.063f * f32(dtMs);
    return false;
}

void CAssetSpiderHunter::UpdateWalk(u32 dtMs)
{
    if (m_PlayerSeen)
    {
        SetState(IsPlayerDead() ? STATE_SCARED : STATE_ALERTED);
        return;
    }
    const CKVector3 at = GetWorldPosition();
    // Reached one frame after MoveToTarget snaps to the target, as the snap leaves x equal to it.
    // The tolerance absorbs rounding.
    if (std::fabs(m_Target.x - at.x) <= 0.00001f)
    {
        SetState(STATE_IDLE);
        return;
    }
    Play(m_Target.x > at.x ? kHunterWalkRight : kHunterWalkLeft, true);
    if (MoveToTarget(m_IdleSpeed, dtMs))
    {
        SetEnergy(0.0f);
    }
}

// A wall between hunter and player gives the attack animation. Otherwise the target is held within
// the hunting distances from home: with home at 0, a right distance of 8 and the player at 11, the
// target is 8. At x = 5 the hunter still runs; from 7.5 on it attacks from the limit.
void CAssetSpiderHunter::UpdateHunt(u32 dtMs)
{
    if (!m_PlayerSeen || m_Player == nullptr)
    {
        SetState(STATE_LOST);
        return;
    }
    const CKVector3 at = GetWorldPosition();
    const CKVector3 player = m_Player->GetWorldPosition();
    m_Target = player;
    u32 animation = 0;
    m_AtHuntLimit = false;
    if (m_RightContact && player.x > at.x)
    {
        animation = kHunterAttackRight;
    }
    else if (m_LeftContact && player.x < at.x)
    {
        animation = kHunterAttackLeft;
    }
    else
    {
        const f32 low = m_Home.x - m_HuntingLeft;
        const f32 high = m_Home.x + m_HuntingRight;
        if (m_Target.x < low || m_Target.x > high)
        {
            m_Target.x = m_Target.x < low ? low : high;
            m_AtHuntLimit = true;
        }
        else
        {
            animation = player.x >= at.x ? kHunterRunRight : kHunterRunLeft;
        }
    }
    if (m_AtHuntLimit && std::fabs(m_Target.x - at.x) <= 0.5f)
    {
        animation = player.x < at.x ? kHunterAttackLeft : kHunterAttackRight;
        SetEnergy(0.0f);
    }
    if (animation == 0)
    {
        animation = m_Target.x >= at.x ? kHunterRunRight : kHunterRunLeft;
    }
    // Reaching the player's x makes the hunter idle in place. At the limit the attack animation
    // chosen above is kept.
    if (MoveToTarget(m_HuntSpeed, dtMs) && !m_AtHuntLimit)
    {
        animation = kHunterIdle;
    }
    Play(animation, true);
}

void CAssetSpiderHunter::UpdateStunned(u32 dtMs)
{
    const u32 before = m_StateTimer;
    m_StateTimer += dtMs;
    // True in exactly one frame, the one that crosses 200 ms, whatever the frame length: 192 to
    // 208 passes, 208 to 224 does not.
    if (before < 200 && m_StateTimer >= 200)
    {
        Play(kHunterStun, false);
        SetEnergy(0.0f);
    }
    if (m_StateTimer < 250)
    {
        if (const CComponentPhysic* physic = GetPhysic())
        {
            m_Velocity = physic->GetLinearVelocity();
        }
        m_Velocity.y -= 0.55f * f32(dtMs);
    }
    else if (m_StateTimer + 250 > m_StunnedDuration)
    {
        SetState(STATE_IDLE);
    }
    else
    {
        m_Velocity = CKVector2(0.0f, 0.0f);
    }
}

void CAssetSpiderHunter::UpdateScared(u32 dtMs)
{
    const CKVector3 at = GetWorldPosition();
    const CKVector3 player = m_Player != nullptr ? m_Player->GetWorldPosition() : at;
    const bool right = player.x <= at.x;
    // Flight may go 0.7 beyond the hunting limit: with home at 0 and a distance of 8 to the right
    // it ends at 8.7. There, or at a wall, the hunter stops and cowers. Without a player, both
    // positions are equal and it flees right.
    const f32 limit = right ? m_Home.x + m_HuntingRight + 0.7f : m_Home.x - m_HuntingLeft - 0.7f;
    const bool atLimit = right ? at.x >= limit : at.x <= limit;
    if (atLimit || (right ? m_RightContact : m_LeftContact))
    {
        Play(kHunterScared, true);
        SetEnergy(0.0f);
        m_Velocity.x = 0.0f;
        return;
    }
    Play(right ? kHunterRunRight : kHunterRunLeft, true);
    SetEnergy(0.2f);
    m_Target = at;
    m_Target.x = limit;
    MoveToTarget(1.3f * m_HuntSpeed, dtMs);
}

// The fall builds up by 8.8 per 16 ms frame while sideways speed fades by about 2.5. OnCollision
// ends it.
void CAssetSpiderHunter::UpdateKnockedOff(u32 dtMs)
{
    m_Velocity.y -= 0.55f * f32(dtMs);
    m_Velocity.x = TowardZero(m_Velocity.x, 0.158f * f32(dtMs));
}

// ---- nest ---------------------------------------------------------------------------------

CAssetSpiderHunterNest::CAssetSpiderHunterNest()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, true);
}

// Mixes both halves of the counter and keeps two bits: with high 0x00010000 and low 6 the sum is
// 7, which gives index 3. Overflow of the sum does no harm, as only the lowest bits are used.
u32 CAssetSpiderHunterNest::ModelIndex(u64 counter)
{
    const u32 high = u32(counter >> 32);
    const u32 low = u32(counter);
    return (low + (high >> 16)) & 3u;
}

void CAssetSpiderHunterNest::Init()
{
    m_HuntingRight = GetSettingFloat(KCRC32StringNoCase("dist_max_hunting_right"), 8.0f);
    m_HuntingLeft = GetSettingFloat(KCRC32StringNoCase("dist_max_hunting_left"), 8.0f);
    m_IdleRight = GetSettingFloat(KCRC32StringNoCase("dist_max_idle_right"), 12.0f);
    m_IdleLeft = GetSettingFloat(KCRC32StringNoCase("dist_max_idle_left"), 12.0f);
    m_OnGround = GetSettingBool(KCRC32StringNoCase("on_ground"), true);
    // The index is 0 to 3 but the names count from 1, so index 2 gives "eggs_hunter_03" for both
    // model and animation. The two must use the same number.
    m_ModelIndex = ModelIndex(ObjectCounter());
    char name[96];
    std::snprintf(name, sizeof name, ANIMATION, m_ModelIndex + 1);
    m_EggAnimation = KCRC32StringNoCase(name);
    if (CComponentActor* actor = GetActor())
    {
        char path[128];
        std::snprintf(path, sizeof path, MODEL, m_ModelIndex + 1);
        actor->ReloadModel(path, nullptr, CComponentActor::MODEL_RENDER_FLAGS, false);
        actor->SetOffset(CKVector3(0.0f, 5.0f, 0.0f));
    }
    if (!m_OnGround)
    {
        CKQuaternion half;
        half.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), 3.14159265f);
        SetRotation(half);
    }
    m_Hunter = FindAssetAs<CAssetSpiderHunter>(GetSettingId(KCRC32StringNoCase("spider"), 0));
}

void CAssetSpiderHunterNest::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = true;
    }
}

void CAssetSpiderHunterNest::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = false;
    }
}

void CAssetSpiderHunterNest::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetSpiderHunterNest::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // A nest that opened for a dead player is not shown or updated again once it has been culled.
    if (m_Opened)
    {
        return;
    }
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

void CAssetSpiderHunterNest::Pause()
{
    const CComponentActor* actor = GetActor();
    // Only a running egg animation is paused, and m_PausedByUs records it, so Resume does not
    // start a layer that was stopped for another reason.
    if (HasLayer0(*this) && !IsLayer0Finished(*this) && actor->GetLayerAnimation(0) == m_EggAnimation)
    {
        PauseLayer0(*this);
        m_PausedByUs = true;
    }
}

void CAssetSpiderHunterNest::Resume()
{
    if (m_PausedByUs)
    {
        ResumeLayer0(*this);
        m_PausedByUs = false;
    }
}

// The release waits for the next beat. Further calls change nothing, and a nest that has released
// or opened cannot be activated again.
void CAssetSpiderHunterNest::Activate()
{
    if (!m_Opened && !m_Released)
    {
        m_ActivationPending = true;
    }
}

void CAssetSpiderHunterNest::OnBeat(u32 step)
{
    (void)step;
    if (!m_ActivationPending)
    {
        return;
    }
    m_Released = true;
    m_ActivationPending = false;
    PlayOnLayer0(*this, m_EggAnimation, false);
    // The egg still opens when the "spider" setting names no hunter; nothing comes out.
    if (m_Hunter == nullptr)
    {
        return;
    }
    // A nest on the ground lets the hunter out 0.7 above itself to hatch, a hanging one 0.7 below
    // to drop.
    const f32 lift = m_OnGround ? RELEASE_HEIGHT : -RELEASE_HEIGHT;
    const CKVector3 at = GetWorldPosition() + CKVector3(0.0f, 0.0f, lift);
    m_Hunter->Release(at, m_HuntingRight, m_HuntingLeft, m_IdleRight, m_IdleLeft,
                      m_OnGround ? CAssetSpiderHunter::STATE_HATCHING : CAssetSpiderHunter::STATE_DROPPING);
}

void CAssetSpiderHunterNest::Update(u32 dtMs)
{
    (void)dtMs;
    const CAssetPlayer* player = LevelPlayer();
    const bool playerDead = player != nullptr && player->GetState() == PlayerState::Dead;
    // Opens the egg without a hunter when the player lies dead inside the trigger. The tests keep
    // this and the activated release from both happening to one nest.
    if (playerDead && m_PlayerInside && !m_ActivationPending && !m_Released && !m_Opened)
    {
        m_Opened = true;
        PlayOnLayer0(*this, m_EggAnimation, false);
    }
}

} // namespace game
