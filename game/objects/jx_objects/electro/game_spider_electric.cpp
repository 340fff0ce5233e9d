// The electric spider, its spawner and the sight callback its rays use.
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"

#include <cmath>

namespace game
{

// Takes spiders from the level's pool, runs them at the player and blows them up on contact, after
// a set running time or when a neighbour explodes. Spawn hands a spider to Hatch, which only marks
// it for a reset; the next Update does the reset and the spider hatches, then runs, falling first
// if it has no ground. Update casts the sight ray and PostUpdate reads it, moves the body and
// carries out explosions over several frames. Two lists link touching spiders, one on either side,
// and must change together. A finished spider drops its links before it is disabled.
JX_REGISTER_ASSET_CLASS(CAssetSpawnerSpiderElectric);
JX_REGISTER_ASSET_CLASS(CAssetSpiderElectric);

u32 LinkSpiderElectricClasses()
{
    return s_RegisteredCAssetSpawnerSpiderElectric ^ s_RegisteredCAssetSpiderElectric;
}

namespace
{

// SpiderPerFrame divides this by the frame's seconds: a 16 ms frame takes 0.06 / 0.016 = 3.75 off
// the vertical velocity, a 32 ms frame 1.875.
constexpr f32 kSpiderFallPerSecond = 0.06f;
constexpr f32 kSpiderSinkPerSecond = 0.006f;
constexpr f32 kSpiderAimEpsilon = 0.00001f;

// value / s for a frame of s seconds; a 0 ms frame adds nothing.
f32 SpiderPerFrame(f32 value, f32 s)
{
    return s > 0.0f ? value / s : 0.0f;
}

bool IsPlayerDown(const CAssetPlayer& player)
{
    return player.GetState() == PlayerState::Dead;
}

void SpiderKill(CAssetPlayer* player)
{
    // Several spiders can reach the player in one frame; the check keeps a dead player from being
    // killed again.
    if (player != nullptr && !IsPlayerDown(*player))
    {
        player->KillPlayer();
    }
}

b2Body* SpiderBody(const CAsset& asset)
{
    const CComponentPhysic* physic = asset.GetPhysic();
    return physic != nullptr ? physic->GetMainBody() : nullptr;
}

// Level count of live electric spiders, never below 0.
void CountLevelSpider(s32 delta)
{
    CLevel* level = CLevel::GetInstance();
    if (level == nullptr)
    {
        return;
    }
    u32& count = level->m_Mode.m_ActiveSpiders;
    if (delta > 0)
    {
        ++count;
    }
    else if (count > 0)
    {
        --count;
    }
}

bool IsSpiderTriggerBox(const SBodyRecord* record)
{
    // The cast gives null for a null record and for a record of another type, and both count as
    // "not the trigger box".
    const auto* body = dynamic_cast<const CPhysicBody*>(record);
    return body != nullptr && body->m_NameHash == KCRC32StringNoCase(CAssetSpiderElectric::TRIGGER_BOX);
}

// "object…" in any letter case.
bool StartsWithObject(const char* name)
{
    static const char kPrefix[] = "object";
    for (u32 i = 0; kPrefix[i] != 0; ++i)
    {
        // A null name reads as an empty one. A name that is too short fails at its terminator, so
        // nothing past its end is read: "Object01" matches, "obj" stops at index 3.
        const char c = name != nullptr ? name[i] : 0;
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kPrefix[i])
        {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- sight ------------------------------------------------------------------------------

f32 CAssetSpiderElectricCallback::ReportHit(const SPhysicRayHit& hit)
{
    // The return values follow Box2D's ray-cast callback: -1 ignores the shape, the hit's fraction
    // cuts the ray off there and 1 lets it go on at full length. Sensors and hits behind the best
    // one so far are ignored.
    if (hit.m_Sensor || hit.m_Fraction > m_Best)
    {
        return -1.0f;
    }
    CAsset* asset = hit.m_Body != nullptr ? AssetOf(hit.m_Asset) : nullptr;
    if (asset == nullptr)
    {
        return hit.m_Fraction;
    }
    // Spiders do not block the view, which also keeps the ray from ending at the spider that casts
    // it.
    if (asset->IsA(CAssetSpiderElectric::CLASS_ID))
    {
        return 1.0f;
    }
    // Box2D reports hits in no fixed order, so a nearer asset overrides an earlier answer: a
    // player at 0.8 sets the result to true, a crate then found at 0.5 sets it to false.
    m_Best = hit.m_Fraction;
    m_Result = AsPlayer(asset) != nullptr;
    return hit.m_Fraction;
}

// The outcome stays in the callback until its Reset. Without a physics manager nothing is cast and
// the old outcome stands.
void CAssetSpiderElectricCallback::Cast(const CKVector2& from, const CKVector2& to)
{
    if (const CPhysicManager* physics = CPhysicManager::GetInstance())
    {
        physics->RayCast(from, to, *this);
    }
}

// ---- spawner ----------------------------------------------------------------------------

CAssetSpawnerSpiderElectric::CAssetSpawnerSpiderElectric()
{
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, 1, true);
}

void CAssetSpawnerSpiderElectric::Init()
{
    m_GoRight = GetSettingBool(KCRC32StringNoCase("go_right"), true);
    m_AlwaysTrack = GetSettingBool(KCRC32StringNoCase("always_track"), false);
    m_OnGround = GetSettingBool(KCRC32StringNoCase("is_on_ground"), false);
}

void CAssetSpawnerSpiderElectric::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetSpawnerSpiderElectric::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

bool CAssetSpawnerSpiderElectric::Spawn(CAssetSpidersManager* owner)
{
    // The egg animation plays even when the pool has no spider to give and the call returns false.
    PlayOnLayer0(*this, EGGS, true);
    CLevel* level = CLevel::GetInstance();
    auto* spider = AssetAs<CAssetSpiderElectric>(
        level != nullptr ? level->GetSpiderElectricPool().Take(GetWorldPosition()) : nullptr);
    if (spider == nullptr)
    {
        return false;
    }
    // Only a ground spawner launches its spider, to the side go_right picks. Reset and
    // UpdateHatching take a launch of all zeros to mean a spider that sinks out without physics.
    const CKVector3 launch = m_OnGround ? CKVector3(m_GoRight ? LAUNCH_X : -LAUNCH_X, 0.0f, LAUNCH_Z) : CKVector3();
    spider->Hatch(owner, m_AlwaysTrack, launch);
    // PostUpdateExploding takes this one off again, so a spider must go through it for the level's
    // count to come out right.
    CountLevelSpider(1);
    return true;
}

// ---- spider -----------------------------------------------------------------------------

CAssetSpiderElectric::CAssetSpiderElectric()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_CullingCategories = 2;
    m_OnUpdateList = true;
    // Both lists have a fixed capacity; OnTriggerEnter checks for room before it adds a link.
    m_Touched.Reset(MAX_TOUCHING, MAX_TOUCHING);
    m_Touching.Reset(MAX_TOUCHING, MAX_TOUCHING);
}

void CAssetSpiderElectric::Hatch(CAssetSpidersManager* owner, bool alwaysTrack, const CKVector3& launch)
{
    // The model stays hidden until Reset shows it, so the pose from the spider's last life is not
    // seen.
    ShowObjectModel(*this, false);
    m_Owner = owner;
    m_AlwaysTrack = alwaysTrack;
    PlayOnLayer0(*this, IDLE, true);
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    if (model != nullptr)
    {
        for (Kavu::CNode* entity : model->GetEntities())
        {
            if (entity != nullptr && StartsWithObject(entity->GetName()))
            {
                entity->SetVisible(false, false);
            }
        }
    }
    // Only stored here: Reset applies it as an impulse in the next Update and must leave it, the
    // owner and the tracking flag untouched.
    m_Launch = launch;
    // However the spider left the level (a blast, or the level taking it
    // back), it starts over.
    m_ResetPending = true;
}

void CAssetSpiderElectric::Init()
{
    m_ResetPending = true;
    if (b2Body* body = SpiderBody(*this))
    {
        body->SetFixedRotation(true);
    }
}

void CAssetSpiderElectric::Pause()
{
    PauseLayer0(*this);
    PauseObjectEffect(m_ExplosionEffect, true);
}

void CAssetSpiderElectric::Resume()
{
    ResumeLayer0(*this);
    PauseObjectEffect(m_ExplosionEffect, false);
}

bool CAssetSpiderElectric::IsInTouched(const CAssetSpiderElectric* spider) const
{
    for (const CAssetSpiderElectric* s : m_Touched)
    {
        if (s == spider)
        {
            return true;
        }
    }
    return false;
}

bool CAssetSpiderElectric::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player != nullptr)
    {
        // Contact with the body kills at once, wherever the trigger box is. Explode does nothing
        // if the blast is already under way.
        SpiderKill(player);
        Explode();
    }
    return true;
}

void CAssetSpiderElectric::OnTriggerEnter(CContactInfo& contact)
{
    if (m_State == STATE_DYING || m_State == STATE_EXPLODING)
    {
        return;
    }
    if (PlayerOfContact(contact) != nullptr)
    {
        // Only the trigger box records the player as near; ExplodeAtTheEndOfTheRun uses the flag
        // to decide whether its blast kills him.
        m_PlayerInTrigger = m_PlayerInTrigger || IsSpiderTriggerBox(contact.m_SelfBody);
        return;
    }
    auto* other =
        AssetAs<CAssetSpiderElectric>(contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr);
    // The link is made only if both lists have room, since half a link would leave one spider
    // pointing at another that cannot remove itself. The IsInTouched test keeps entries unique
    // when several shapes overlap.
    if (other == nullptr || other == this || IsInTouched(other) || m_Touched.IsFull() || other->m_Touching.IsFull())
    {
        return;
    }
    m_Touched.PushBack(other);
    other->m_Touching.PushBack(this);
}

// Removes both halves of the link: the other spider from this one's list and this one from the
// other's. Entries are unique, so the search stops at the first match; a missing entry changes
// nothing. The swap removal does not keep the order.
void CAssetSpiderElectric::RemoveTouch(CAssetSpiderElectric* other)
{
    for (u32 i = 0; i < m_Touched.GetCount(); ++i)
    {
        if (m_Touched[i] == other)
        {
            m_Touched.RemoveAtSwap(i);
            break;
        }
    }
    for (u32 i = 0; i < other->m_Touching.GetCount(); ++i)
    {
        if (other->m_Touching[i] == this)
        {
            other->m_Touching.RemoveAtSwap(i);
            break;
        }
    }
}

void CAssetSpiderElectric::OnTriggerExit(CContactInfo& contact)
{
    // A dying spider keeps its links until PostUpdate drops them at the end of the animation.
    if (m_State == STATE_DYING)
    {
        return;
    }
    if (PlayerOfContact(contact) != nullptr)
    {
        if (IsSpiderTriggerBox(contact.m_SelfBody))
        {
            m_PlayerInTrigger = false;
        }
        return;
    }
    auto* other =
        AssetAs<CAssetSpiderElectric>(contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr);
    if (other != nullptr && IsInTouched(other))
    {
        RemoveTouch(other);
    }
}

// Only changes the state; PostUpdate does the blast. Neighbours that set each other off therefore
// do not recurse, and the early return ends the chain when two spiders touch each other.
void CAssetSpiderElectric::Explode()
{
    if (m_State == STATE_DYING || m_State == STATE_EXPLODING)
    {
        return;
    }
    PlayOnLayer0(*this, EXPLOSION, false);
    m_State = STATE_EXPLODING;
    m_SecondPhase = false;
}

void CAssetSpiderElectric::Reset()
{
    m_ResetPending = false;
    m_Speed = BASE_SPEED;
    m_StateTimer = 0;
    m_PlayerInTrigger = false;
    m_State = STATE_HATCHING;
    m_Touched.Clear();
    m_Touching.Clear();
    m_Velocity = CKVector2(0.0f, 0.0f);
    CComponentPhysic* physic = GetPhysic();
    const bool launched = m_Launch.x != 0.0f || m_Launch.y != 0.0f || m_Launch.z != 0.0f;
    // A spider without a launch hatches with its body switched off and starts HATCH_LIFT higher,
    // from where UpdateHatching lowers it. Its velocities are cleared first because a pooled body
    // may still carry the old ones. A launched spider is moved by physics from the start.
    if (!launched)
    {
        if (physic != nullptr)
        {
            physic->SetAngularVelocity(0.0f);
            physic->SetLinearVelocity(CKVector2(0.0f, 0.0f));
            physic->SetEnabled(false);
            physic->WakeBodies();
        }
        SetPosition(GetLocalPosition() + CKVector3(0.0f, 0.0f, HATCH_LIFT));
    }
    else if (physic != nullptr)
    {
        physic->SetEnabled(true);
        physic->WakeBodies();
        physic->ApplyImpulse(m_Launch);
    }
    m_Direction = CKVector3(1.0f, 0.0f, 0.0f);
    m_PhysicsPositionDirty = true;
    m_SecondPhase = false;
    m_AimTimer = 0;
    m_RanBlind = false;
    CObjectRandom random;
    random.SeedFromCounter();
    // Spreads the speeds so that spiders hatched together do not run in step: a roll of 0 gives
    // BASE_SPEED - 3, 150 gives BASE_SPEED - 1.5 and 299 gives BASE_SPEED - 0.01.
    m_Speed = BASE_SPEED + f32(random.Next() % 300) / 100.0f - 3.0f;
    PlayOnLayer0(*this, IDLE, true);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, 30.0f, 0.0f));
    }
    ShowObjectModel(*this, true);
}

bool CAssetSpiderElectric::HasGroundContact() const
{
    const CComponentPhysic* physic = GetPhysic();
    return physic != nullptr && physic->HasGroundContact();
}

void CAssetSpiderElectric::Update(u32 dtMs)
{
    (void)dtMs;
    // The reset comes first, so a reused spider is hatching again before its old state can cast a
    // ray.
    if (m_ResetPending)
    {
        Reset();
    }
    CAssetPlayer* player = LevelPlayer();
    if (m_State != STATE_RUNNING || player == nullptr)
    {
        return;
    }
    const CKVector3 from = GetLocalPosition();
    const CKVector3 to = player->GetWorldPosition();
    // UpdateRunning reads and clears this result in PostUpdate; nothing else clears it, so the two
    // must stay paired.
    m_Callback.Cast(CKVector2(from.x, from.z), CKVector2(to.x, to.z));
}

void CAssetSpiderElectric::SetBodyVelocity()
{
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetLinearVelocity(m_Velocity);
    }
}

void CAssetSpiderElectric::PostUpdateExploding()
{
    if (GetLevelServices() != nullptr)
    {
        GetLevelServices()->SyncGpu();
    }
    // Runs once in a spider's life, because the state moves on to dying at the end. The player is
    // not looked at here: a blast from contact or from a neighbour does not use the trigger box.
    if (m_Owner != nullptr)
    {
        m_Owner->OnSpiderExploded();
    }
    CountLevelSpider(-1);
    // A copy: an exploded spider's own lists are left as they are.
    CKArray<CAssetSpiderElectric*> touched;
    touched.Reset(MAX_TOUCHING, MAX_TOUCHING);
    for (CAssetSpiderElectric* spider : m_Touched)
    {
        touched.PushBack(spider);
    }
    // The neighbours only change state here; their own blasts follow in their later PostUpdate
    // calls, so a chain spreads over several frames.
    for (CAssetSpiderElectric* spider : touched)
    {
        spider->Explode();
    }
    touched.FreeStorage();
    const CKVector3 at = GetWorldPosition();
    m_ExplosionEffect = *SpawnPyroEffectAt(EXPLOSION_EFFECT, at);
    GetPlayerActionHost().PlaySound(EXPLOSION_SOUND, 1.0f);
    m_State = STATE_DYING;
}

void CAssetSpiderElectric::PostUpdate(u32 dtMs)
{
    // An explosion takes two calls: the first turns the body off and sets the flag, the next does
    // the blast.
    if (m_State == STATE_EXPLODING && m_SecondPhase)
    {
        PostUpdateExploding();
        return;
    }
    if (m_State == STATE_EXPLODING)
    {
        m_SecondPhase = true;
        EnableObjectBody(*this, false);
    }
    else if (m_State == STATE_DYING)
    {
        // The spider stays out of the pool's reach until its explosion animation has ended.
        if (IsLayer0Finished(*this))
        {
            // Back in the pool it touches no one: a neighbour's old list
            // would blow it up again once it hatches anew.
            DropTouches(false);
            DisableAll();
            m_ResetPending = true;
        }
        return;
    }
    const f32 s = f32(dtMs) / 1000.0f;
    const bool onGround = HasGroundContact();
    if (b2Body* body = SpiderBody(*this))
    {
        body->SetFixedRotation(true);
    }
    if (m_State == STATE_HATCHING)
    {
        UpdateHatching(dtMs, s);
    }
    else if (m_State == STATE_FALLING)
    {
        // On landing the fall is still applied for this frame; the ground check at the end of
        // PostUpdate then clears the vertical speed, and running starts in the next call.
        if (onGround)
        {
            m_State = STATE_RUNNING;
        }
        m_Velocity.x = 0.0f;
        m_Velocity.y -= SpiderPerFrame(kSpiderFallPerSecond, s);
        SetBodyVelocity();
    }
    else if (m_State == STATE_RUNNING)
    {
        UpdateRunning(dtMs, s, onGround);
    }
    // Asked again because the state's step may have switched the body on. Without the clearing,
    // the fall speed would build up while the spider stands.
    if (HasGroundContact())
    {
        m_Velocity.y = 0.0f;
    }
}

void CAssetSpiderElectric::UpdateHatching(u32 dtMs, f32 s)
{
    CComponentActor* actor = GetActor();
    if (Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(0.5f, 0.5f, 0.5f));
        root->SetTransformDirty();
    }
    m_StateTimer += dtMs;
    const bool launched = m_Launch.x != 0.0f || m_Launch.y != 0.0f || m_Launch.z != 0.0f;
    // With its body off, a spider that was not launched is lowered by hand: a 16 ms frame moves it
    // down by 0.006 / 0.016 = 0.375. The fall speed gathered meanwhile is not given to the body
    // until the spider falls.
    if (!launched)
    {
        m_Velocity.y -= SpiderPerFrame(kSpiderFallPerSecond, s);
        SetPosition(GetLocalPosition() - CKVector3(0.0f, 0.0f, SpiderPerFrame(kSpiderSinkPerSecond, s)));
    }
    if (m_StateTimer <= HATCH_MS)
    {
        return;
    }
    if (actor != nullptr)
    {
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.0f));
    }
    // Reset switched the body off only for a spider without a launch, so only that one needs it
    // back, and before the ground contact is asked for.
    if (!launched)
    {
        EnableObjectBody(*this, true);
    }
    m_StateTimer = 0;
    m_State = HasGroundContact() ? STATE_RUNNING : STATE_FALLING;
    PlayOnLayer0(*this, IDLE, false);
}

// Keeps the body's own vertical speed and replaces the horizontal one. Reset points the direction
// to +x, so a spider that has never aimed runs right; later it keeps the direction Aim left
// behind.
void CAssetSpiderElectric::RunStraight(f32 s, bool onGround)
{
    const CComponentPhysic* physic = GetPhysic();
    m_Velocity = physic != nullptr ? physic->GetLinearVelocity() : m_Velocity;
    m_Velocity.x = m_Direction.x * m_Speed;
    PlayOnLayer0(*this, m_Velocity.x >= 0.0f ? RUN_RIGHT : RUN_LEFT, true);
    if (!onGround)
    {
        m_Velocity.y -= SpiderPerFrame(kSpiderFallPerSecond, s);
    }
    SetBodyVelocity();
}

void CAssetSpiderElectric::Aim(u32 dtMs, bool onGround)
{
    const CComponentPhysic* physic = GetPhysic();
    m_Velocity = physic != nullptr ? physic->GetLinearVelocity() : m_Velocity;
    CAssetPlayer* player = LevelPlayer();
    if (player == nullptr)
    {
        // Without a target the body keeps its velocity, as it also does in the early return below.
        return;
    }
    m_Target = player->GetWorldPosition();
    const CKVector3 at = GetWorldPosition();
    const CKVector3 toTarget = m_Target - at;
    if (toTarget.Length() <= kSpiderAimEpsilon)
    {
        PlayOnLayer0(*this, IDLE, true);
        return;
    }
    PlayOnLayer0(*this, at.x < m_Target.x ? RUN_RIGHT : RUN_LEFT, true);
    CKVector3 d(m_Target.x - at.x, m_Target.y, 0.0f);
    const f32 length = d.Length();
    m_Direction.x = length > 0.0f ? d.x / length : 0.0f;
    // In the air the spider steers at half speed.
    const f32 speed = onGround ? m_Speed : m_Speed * 0.5f;
    const f32 step = std::fabs(m_Direction.x * speed * f32(dtMs) / 1000.0f);
    const f32 remaining = std::fabs(m_Target.x - at.x) - step;
    // Stops when fewer than two steps are left, so the spider does not run past the player and
    // turn back and forth. With a step of 1, a distance of 1.5 leaves 0.5 and stops; a distance of
    // 3 leaves 2 and runs on.
    if (remaining < step)
    {
        m_Velocity.x = 0.0f;
        PlayOnLayer0(*this, IDLE, true);
    }
    else
    {
        // |step| / s, kept finite for a 0 ms frame.
        const f32 perSecond = std::fabs(m_Direction.x) * speed;
        m_Velocity.x = m_Target.x > at.x ? perSecond : -perSecond;
    }
    if (!onGround)
    {
        m_Velocity.y -= SpiderPerFrame(kSpiderFallPerSecond, f32(dtMs) / 1000.0f);
    }
    SetBodyVelocity();
}

void CAssetSpiderElectric::UpdateRunning(u32 dtMs, f32 s, bool onGround)
{
    m_SeesPlayer = m_Callback.m_Result;
    m_Callback.Reset();
    if (!m_SeesPlayer && !m_AlwaysTrack)
    {
        // Losing sight for a single frame starts the aiming delay over.
        m_AimTimer = 0;
        RunStraight(s, onGround);
        m_RanBlind = true;
    }
    else
    {
        m_AimTimer += dtMs;
        // A spider that has run blind must see the player for more than AIM_MS without a break
        // before it turns to him, and runs straight until then. One that saw him from its first
        // running frame, or that always tracks, aims at once.
        if (m_AimTimer > AIM_MS || !m_RanBlind || m_AlwaysTrack)
        {
            Aim(dtMs, onGround);
        }
        else
        {
            RunStraight(s, onGround);
        }
    }
    m_StateTimer += dtMs;
    // The timer was cleared at the end of hatching and does not advance while falling, so only
    // running time counts.
    if (m_StateTimer > RUN_MS)
    {
        ExplodeAtTheEndOfTheRun();
    }
}

void CAssetSpiderElectric::ExplodeAtTheEndOfTheRun()
{
    m_StateTimer = 0;
    // Sets the state itself instead of calling Explode, because this blast also kills a player in
    // the trigger box and hides the model at once. PostUpdate then goes through both explosion
    // steps as usual.
    m_State = STATE_EXPLODING;
    PlayOnLayer0(*this, EXPLOSION, false);
    if (m_PlayerInTrigger)
    {
        SpiderKill(LevelPlayer());
    }
    ShowObjectModel(*this, false);
    m_Velocity = CKVector2(0.0f, 0.0f);
    SetBodyVelocity();
    GetPlayerActionHost().PlaySound(EXPLOSION_SOUND, 1.0f);
    // Sets the neighbours off now and empties the lists, so PostUpdateExploding normally finds
    // none left to explode.
    DropTouches(true);
    m_SecondPhase = false;
}

void CAssetSpiderElectric::DropTouches(bool explodeTouched)
{
    while (!m_Touching.IsEmpty())
    {
        // The call also takes the caller out of this spider's m_Touching, so the list shrinks by
        // one each time and the loop ends.
        m_Touching[0]->RemoveTouch(this);
    }
    while (!m_Touched.IsEmpty())
    {
        // Fetched before the link is removed, as the entry is gone afterwards. Only spiders in
        // m_Touched are set off; those in m_Touching are merely unlinked.
        CAssetSpiderElectric* other = m_Touched[m_Touched.GetCount() - 1];
        RemoveTouch(other);
        if (explodeTouched)
        {
            other->Explode();
        }
    }
}

} // namespace game
