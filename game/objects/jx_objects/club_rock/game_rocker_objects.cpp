/*
 * Club figures that kill the player on touch, in two families. Looping rockers repeat one move and
 * are deadly at any time. One-shot rockers idle until Activate, wait for the next half beat or
 * beat, then attack, burst and vanish until Reset readies them again. Their common base handles
 * loading, timing, contact and culling, and its Update calls the UpdateAttack of the class for
 * one, two or three figures. Init has to come first, since it loads the model and finds the
 * animations and nodes that the later steps use.
 */
#include "jx_objects/club_rock/game_club_rock_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"

#include <cstring>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetRocker);
JX_REGISTER_ASSET_CLASS(CAssetRockerDash);
JX_REGISTER_ASSET_CLASS(CAssetRockerJump);
JX_REGISTER_ASSET_CLASS(CAssetRockerPingPong);
JX_REGISTER_ASSET_CLASS(CAssetRockerPogot);
JX_REGISTER_ASSET_CLASS(CAssetRocker05Jump);
JX_REGISTER_ASSET_CLASS(CAssetRocker06JumpDash);
JX_REGISTER_ASSET_CLASS(CAssetRocker07Dash);
JX_REGISTER_ASSET_CLASS(CAssetRocker08JumpDash);
JX_REGISTER_ASSET_CLASS(CAssetRocker09DoubleJump);
JX_REGISTER_ASSET_CLASS(CAssetRocker10HeadBang);
JX_REGISTER_ASSET_CLASS(CAssetRockerOneshot);
JX_REGISTER_ASSET_CLASS(CAssetTwoRockersOneshot);
JX_REGISTER_ASSET_CLASS(CAssetThreeRockersOneshot);

u32 LinkRockerObjectClasses()
{
    return s_RegisteredCAssetRocker ^ s_RegisteredCAssetRockerDash ^ s_RegisteredCAssetRockerJump ^
           s_RegisteredCAssetRockerPingPong ^ s_RegisteredCAssetRockerPogot ^ s_RegisteredCAssetRocker05Jump ^
           s_RegisteredCAssetRocker06JumpDash ^ s_RegisteredCAssetRocker07Dash ^ s_RegisteredCAssetRocker08JumpDash ^
           s_RegisteredCAssetRocker09DoubleJump ^ s_RegisteredCAssetRocker10HeadBang ^ s_RegisteredCAssetRockerOneshot ^
           s_RegisteredCAssetTwoRockersOneshot ^ s_RegisteredCAssetThreeRockersOneshot;
}

namespace
{

constexpr f32 kRockerQuarterTurn = 1.5707964f;

// Null when there is no actor or the actor has no model, so callers test the result.
Kavu::CActor* RockerModel(const CAsset& asset)
{
    CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->GetModel() : nullptr;
}

CBeatClock* RockerClock()
{
    return RunningLevelClock();
}

void RockerSetEntitiesVisible(CKArray<Kavu::CNode*>& entities, bool visible)
{
    for (Kavu::CNode* entity : entities)
    {
        entity->SetVisible(visible, true);
    }
}

} // namespace

// ---- looping rockers ------------------------------------------------------------------

CAssetRocker::CAssetRocker()
{
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
}

// The constructor adds no components, so a looping rocker has neither model nor trigger until this
// has run.
void CAssetRocker::AddParts()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

// The animation is kept in m_Animation because Pause and Resume act on that pointer.
void CAssetRocker::PlayMove(const char* animation)
{
    m_Animation = ClubModelAnimation(*this, animation);
    PlayClubAnimation(m_Animation, 0);
}

// There is no test for a dangerous moment here, unlike in the one-shot rockers: every touch by the
// player kills.
void CAssetRocker::OnTriggerEnter(CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        player->KillPlayer();
    }
}

void CAssetRocker::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    LeaveUpdateList(*this);
}

void CAssetRocker::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
}

void CAssetRocker::Pause()
{
    if (IsClubAnimationRunning(m_Animation))
    {
        m_Animation->Pause();
    }
}

void CAssetRocker::Resume()
{
    if (m_Animation != nullptr)
    {
        m_Animation->Resume();
    }
}

// ---- one-shot rockers -------------------------------------------------------------------

CRockerOneshotCommon::CRockerOneshotCommon(u32 figures) : m_Figures(figures)
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
}

// Only a bare file name passes: "rocker_a" is accepted, while "../rocker_a", "sub/rocker_a" and
// "c:rocker_a" are refused. Init skips the load for a refused or empty name.
bool CRockerOneshotCommon::IsSafeModelName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find(':') == std::string::npos;
}

// Splits a list at semicolons and keeps the entities the model knows. "arm;;leg" gives "arm", an
// empty piece and "leg"; the empty piece and unknown names are skipped. The array is reset first,
// so it ends up empty when there is no model or list.
void CRockerOneshotCommon::CollectEntities(const CAsset& asset, const char* list, CKArray<Kavu::CNode*>& entities)
{
    entities.Reset(5, MAX_ENTITIES);
    Kavu::CActor* model = RockerModel(asset);
    if (model == nullptr || list == nullptr)
    {
        return;
    }
    const std::string all(list);
    size_t from = 0;
    // The last piece sets from to one past the size, which ends the loop. Equality is allowed so
    // that a trailing semicolon simply yields an empty piece. A full array drops the remaining
    // names.
    while (from <= all.size() && !entities.IsFull())
    {
        size_t end = all.find(';', from);
        if (end == std::string::npos)
        {
            end = all.size();
        }
        const std::string piece = all.substr(from, end - from);
        from = end + 1;
        if (Kavu::CNode* entity = piece.empty() ? nullptr : model->FindEntity(piece.c_str()))
        {
            entities.PushBack(entity);
        }
    }
}

void CRockerOneshotCommon::Init()
{
    CAssetRhythmic::Init();
    m_IdleName = GetSettingString(KCRC32StringNoCase("dae_anim_idle"), "");
    m_AttackName = GetSettingString(KCRC32StringNoCase("dae_anim_attack"), "");
    CComponentActor* actor = GetActor();
    // Level data never reaches a path outside the rockers' folder.
    if (actor != nullptr && IsSafeModelName(m_AttackName))
    {
        const std::string attack = std::string(MODEL_FOLDER) + m_AttackName + ".dae";
        // The attack file supplies the model itself, so this comes before every lookup below;
        // pointers taken from the previous model would not belong to this one.
        actor->ReloadModel(attack.c_str(), nullptr, 1, m_Figures > 1);
    }
    m_AttackAnimation = ClubModelAnimation(*this, m_AttackName.c_str());
    Kavu::CActor* model = RockerModel(*this);
    if (model != nullptr && IsSafeModelName(m_IdleName))
    {
        const std::string idle = std::string(MODEL_FOLDER) + m_IdleName + ".dae";
        // The idle animation comes from a second file and is added to the model just loaded, so it
        // can only be looked up after this call.
        Kavu::LoadActorAnimations(model, idle.c_str());
    }
    // m_Figures must not exceed 3, the number of nodes Burst accepts; the derived classes pass 1,
    // 2 and 3. A node that is not found stays null, and Burst then uses the rocker's own position.
    for (u32 i = 0; i < m_Figures; ++i)
    {
        m_FxNodes[i] = model != nullptr ? model->FindNodeByCrc(KCRC32StringNoCase(FX_NODES[i])) : nullptr;
    }
    m_IdleAnimation = ClubModelAnimation(*this, m_IdleName.c_str());
    PlayClubAnimation(m_IdleAnimation, 0);
    m_EffectId = 0;
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
}

// Arms the attack for the nearest coming half beat or beat. With a period of 500, a call at
// position 100 waits for 250, and a call at 300 waits for the next beat. Further calls are ignored
// until Reset clears m_Active.
void CRockerOneshotCommon::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    if (IsHalfBeatReached())
    {
        m_AttackOnBeat = true;
    }
    else
    {
        m_AttackOnHalfBeat = true;
    }
}

// Without a running clock this is false, so Activate arms the half-beat start, which then waits
// until a clock exists.
bool CRockerOneshotCommon::IsHalfBeatReached() const
{
    const CBeatClock* clock = RockerClock();
    return clock != nullptr && clock->GetBeatPosition() >= clock->GetBeatPeriod() / 2;
}

void CRockerOneshotCommon::StartAttack()
{
    // Both flags are cleared, so one activation starts one attack whichever of them led here.
    m_AttackOnBeat = false;
    m_AttackOnHalfBeat = false;
    StopClubAnimation(m_IdleAnimation);
    PlayClubAnimation(m_AttackAnimation, 1);
    // Reset may have left the model hidden, so it is shown again here.
    ShowObjectModel(*this, true);
    m_AttackStarting = true;
    m_Dead = false;
    m_Attacking = true;
    m_Timer = 0;
    m_Phase = 0;
    // The handle is kept so that a killing touch can stop the sound.
    m_SoundHandle = ClubRockSounds().Play(m_SoundCode, 1.0f);
}

void CRockerOneshotCommon::OnBeat(u32 step)
{
    (void)step;
    if (m_AttackOnBeat)
    {
        StartAttack();
    }
}

void CRockerOneshotCommon::Update(u32 dtMs)
{
    // The running attack advances before a half-beat start is tested, so an attack begun below
    // does not have this frame's time added to it.
    UpdateAttack(dtMs);
    if (m_AttackOnHalfBeat && IsHalfBeatReached())
    {
        StartAttack();
    }
    if (m_AttackStarting)
    {
        m_AttackStarting = false;
    }
}

// The burst is counted even when no particle system is there to show it.
void CRockerOneshotCommon::Burst(u32 figure)
{
    ++m_Bursts;
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        return;
    }
    Kavu::CNode* root = nullptr;
    const u32 id = instances->CreateInstance(BURST_EFFECT, CKVector3(0.0f, 0.0f, 0.0f), &root);
    // An id of 0 means no effect was created, and m_EffectId keeps its earlier value.
    if (id == 0)
    {
        return;
    }
    m_EffectId = id;
    if (root == nullptr)
    {
        return;
    }
    // Without its node the figure bursts where the rocker stands.
    Kavu::CNode* node = figure < 3 ? m_FxNodes[figure] : nullptr;
    if (node != nullptr)
    {
        // The node's world matrix is refreshed so that the burst appears where the figure is now.
        node->UpdateWorldMatrix();
    }
    root->SetPosition(node != nullptr ? node->GetWorldPosition() : GetWorldPosition());
    // The effect is turned by 90 degrees about the x axis.
    CKQuaternion quarter;
    quarter.SetAxisAngle(CKVector3(1.0f, 0.0f, 0.0f), kRockerQuarterTurn);
    root->GetLocalTransformer().SetRotation(quarter);
    root->SetTransformDirty();
}

// Touching a one-shot rocker outside its dangerous time does nothing. A kill bursts the touched
// figure at once and stops the sound, but leaves the attack's timer and phase as they are.
void CRockerOneshotCommon::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || !IsDangerous())
    {
        return;
    }
    player->KillPlayer();
    // A body of another type becomes null in the cast, and FigureOfBox has to cope with that.
    Burst(FigureOfBox(dynamic_cast<const CPhysicBody*>(contact.m_SelfBody)));
    ClubRockSounds().Stop(m_SoundHandle);
}

void CRockerOneshotCommon::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    LeaveUpdateList(*this);
    StopClubAnimation(m_IdleAnimation);
    StopClubAnimation(m_AttackAnimation);
}

void CRockerOneshotCommon::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // The derived class decides whether the model returns with culling, so a figure that should
    // stay hidden is not brought back.
    if (ShowsModelWhenEnabled())
    {
        ShowObjectModel(*this, true);
    }
    // Disable stopped both animations, so the idle has to be started afresh.
    PlayClubAnimation(m_IdleAnimation, 0);
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
}

// By default only layer 0 and the latest effect are held; the one-figure class replaces this to
// handle its animations and sound separately.
void CRockerOneshotCommon::PauseParts(bool paused)
{
    paused ? PauseLayer0(*this) : ResumeLayer0(*this);
    PauseObjectEffect(m_EffectId, paused);
}

void CRockerOneshotCommon::Pause()
{
    if (!m_Culled)
    {
        PauseParts(true);
    }
}

void CRockerOneshotCommon::Resume()
{
    if (!m_Culled)
    {
        PauseParts(false);
    }
}

// ---- one figure -----------------------------------------------------------------------

CAssetRockerOneshot::CAssetRockerOneshot() : CRockerOneshotCommon(1) {}

CAssetRockerOneshot::~CAssetRockerOneshot()
{
    StopObjectEffect(m_EffectId);
}

// A single figure has no timer: its attack lasts as long as its animation, then it bursts, shakes
// the camera and disappears.
void CAssetRockerOneshot::UpdateAttack(u32 dtMs)
{
    (void)dtMs;
    // A model without the attack animation has ended its attack at once.
    if (!m_Attacking || IsClubAnimationRunning(m_AttackAnimation))
    {
        return;
    }
    Burst(0);
    CLevel* level = CLevel::GetInstance();
    if (auto* camera = level != nullptr ? dynamic_cast<CAssetCamera*>(level->GetCamera()) : nullptr)
    {
        camera->StartLittleShake();
    }
    ShowObjectModel(*this, false);
    m_Dead = true;
    // Clearing this makes the burst happen once, since later updates return at the top.
    m_Attacking = false;
}

void CAssetRockerOneshot::PauseParts(bool paused)
{
    if (paused)
    {
        // Both animations are tested because the idle and the attack may be running together.
        for (Kavu::CAnimation* animation : {m_AttackAnimation, m_IdleAnimation})
        {
            if (IsClubAnimationRunning(animation))
            {
                animation->Pause();
            }
        }
        PauseObjectEffect(m_EffectId, true);
        ClubRockSounds().Pause(m_SoundHandle);
        return;
    }
    // Only the animation that fits the present state resumes, so the idle does not start moving
    // again in the middle of an attack.
    Kavu::CAnimation* running = m_Attacking ? m_AttackAnimation : m_IdleAnimation;
    if (running != nullptr)
    {
        running->Resume();
    }
    PauseObjectEffect(m_EffectId, false);
    ClubRockSounds().Resume(m_SoundHandle);
}

namespace
{

void RockerRewindAttack(Kavu::CAnimation* attack)
{
    if (attack == nullptr)
    {
        return;
    }
    // The time is set back and applied with a zero step before the animation stops, so that the
    // model does not keep the attack's last pose.
    attack->SetTime(0);
    attack->Update(0);
    if (IsClubAnimationRunning(attack))
    {
        attack->StopNow();
    }
}

} // namespace

void CAssetRockerOneshot::Reset()
{
    RockerRewindAttack(m_AttackAnimation);
    PlayClubAnimation(m_IdleAnimation, 0);
    // With no idle to play, the rocker stays hidden until StartAttack shows it.
    ShowObjectModel(*this, m_IdleAnimation != nullptr);
    m_Attacking = false;
    // From here on Activate is accepted again.
    m_Active = false;
}

// ---- two figures ----------------------------------------------------------------------

CAssetTwoRockersOneshot::CAssetTwoRockersOneshot() : CRockerOneshotCommon(2)
{
    m_FirstRockerEntities.Reset(5, MAX_ENTITIES);
}

void CAssetTwoRockersOneshot::Init()
{
    CRockerOneshotCommon::Init();
    // The base Init has to run first because it may replace the model in which these entities are
    // looked up.
    CollectEntities(*this, GetSettingString(KCRC32StringNoCase("entity_first_rocker"), ""), m_FirstRockerEntities);
    // Both times count from the start of the attack, not from one burst to the next. A negative
    // setting turns into a huge unsigned value, so -1 would put the burst off by 4294967295 ms.
    m_TimeFirstFx = u32(GetSettingInt(KCRC32StringNoCase("time_first_fx"), 500));
    m_TimeSecondFx = u32(GetSettingInt(KCRC32StringNoCase("time_second_fx"), 1000));
}

// A null body or any name other than FIRST_BOX counts as the second figure.
u32 CAssetTwoRockersOneshot::FigureOfBox(const CPhysicBody* box) const
{
    return box != nullptr && box->m_Name == FIRST_BOX ? 0 : 1;
}

// One call advances at most one phase. With the default times, a single frame of 1200 ms bursts
// the first figure, and the second follows on the next update.
void CAssetTwoRockersOneshot::UpdateAttack(u32 dtMs)
{
    if (!m_Attacking)
    {
        return;
    }
    m_Timer += dtMs;
    if (m_Phase == 0 && m_Timer >= m_TimeFirstFx)
    {
        m_Phase = 1;
        Burst(0);
        // Only the first figure's entities are hidden; the second goes on attacking in the same
        // model.
        RockerSetEntitiesVisible(m_FirstRockerEntities, false);
    }
    else if (m_Phase == 1 && m_Timer >= m_TimeSecondFx)
    {
        m_Phase = 2;
        Burst(1);
        // The last burst hides the whole model, so the second figure needs no entity list of its
        // own.
        ShowObjectModel(*this, false);
        m_Dead = true;
        m_Attacking = false;
    }
}

void CAssetTwoRockersOneshot::Reset()
{
    RockerRewindAttack(m_AttackAnimation);
    PlayClubAnimation(m_IdleAnimation, 0);
    if (m_IdleAnimation == nullptr)
    {
        ShowObjectModel(*this, false);
    }
    // The figure that burst stands again for the next attack.
    RockerSetEntitiesVisible(m_FirstRockerEntities, true);
    m_Dead = false;
    m_Active = false;
    m_Attacking = false;
    m_Phase = 0;
    m_Timer = 0;
}

// ---- three figures --------------------------------------------------------------------

CAssetThreeRockersOneshot::CAssetThreeRockersOneshot() : CRockerOneshotCommon(3)
{
    m_FirstRockerEntities.Reset(5, MAX_ENTITIES);
    m_SecondRockerEntities.Reset(5, MAX_ENTITIES);
}

void CAssetThreeRockersOneshot::Init()
{
    CRockerOneshotCommon::Init();
    CollectEntities(*this, GetSettingString(KCRC32StringNoCase("entity_first_rocker"), ""), m_FirstRockerEntities);
    CollectEntities(*this, GetSettingString(KCRC32StringNoCase("entity_second_rocker"), ""), m_SecondRockerEntities);
    m_TimeFirstFx = u32(GetSettingInt(KCRC32StringNoCase("time_first_fx"), 500));
    m_TimeSecondFx = u32(GetSettingInt(KCRC32StringNoCase("time_second_fx"), 1000));
    m_TimeThirdFx = u32(GetSettingInt(KCRC32StringNoCase("time_third_fx"), 1500));
}

// The first two figures are recognised by the names of their effect nodes; anything else, null
// included, is the third.
u32 CAssetThreeRockersOneshot::FigureOfBox(const CPhysicBody* box) const
{
    if (box != nullptr && box->m_Name == FX_NODES[0])
    {
        return 0;
    }
    return box != nullptr && box->m_Name == FX_NODES[1] ? 1 : 2;
}

// The default bursts come at 500, 1000 and 1500 ms, one phase per call. Phase 3 matches no branch,
// so nothing more bursts until StartAttack or Reset sets the phase back to 0.
void CAssetThreeRockersOneshot::UpdateAttack(u32 dtMs)
{
    if (!m_Attacking)
    {
        return;
    }
    m_Timer += dtMs;
    if (m_Phase == 0 && m_Timer >= m_TimeFirstFx)
    {
        m_Phase = 1;
        Burst(0);
        RockerSetEntitiesVisible(m_FirstRockerEntities, false);
    }
    else if (m_Phase == 1 && m_Timer >= m_TimeSecondFx)
    {
        m_Phase = 2;
        Burst(1);
        RockerSetEntitiesVisible(m_SecondRockerEntities, false);
    }
    else if (m_Phase == 2 && m_Timer >= m_TimeThirdFx)
    {
        m_Phase = 3;
        Burst(2);
        ShowObjectModel(*this, false);
        m_Dead = true;
    }
}

// Both entity groups hidden during the attack are shown again, otherwise the next attack would
// start with figures absent. Phase and timer return to zero along with them.
void CAssetThreeRockersOneshot::Reset()
{
    RockerRewindAttack(m_AttackAnimation);
    PlayClubAnimation(m_IdleAnimation, 0);
    if (m_IdleAnimation == nullptr)
    {
        ShowObjectModel(*this, false);
    }
    RockerSetEntitiesVisible(m_FirstRockerEntities, true);
    RockerSetEntitiesVisible(m_SecondRockerEntities, true);
    m_Active = false;
    m_Phase = 0;
    m_Timer = 0;
    m_Attacking = false;
}

} // namespace game
