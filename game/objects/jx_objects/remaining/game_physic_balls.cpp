/*
 * A spawner releases balls at intervals, and a receptacle swallows them to fill a gauge that ends
 * the level. Spawner and ball point at each other until Capture breaks the link, which frees a
 * place for a new ball. The gauge drives the needle, the glow, the sound loops and the node
 * groups, and it drains when no ball has arrived for a while. Once it overflows, Fill starts the
 * ending and Update hands over to UpdateEnd, which activates the exit when the explosion animation
 * is finished.
 */
#include "jx_objects/remaining/game_physic_balls.h"

#include "jx_objects/common/game_object_random.h"
#include "jx_objects/electro/game_rtc_end.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/game/game.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/scene/kavu_node.h"

#include <algorithm>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetPhysicBall);
JX_REGISTER_ASSET_CLASS(CAssetSpawnerPhysicBalls);
JX_REGISTER_ASSET_CLASS(CAssetPhysicsBallReceptacle);

u32 LinkPhysicBallClasses()
{
    return s_RegisteredCAssetPhysicBall ^ s_RegisteredCAssetSpawnerPhysicBalls ^
           s_RegisteredCAssetPhysicsBallReceptacle;
}

namespace
{

constexpr f32 kBallDegreesToRadians = 3.14159265f / 180.0f;
constexpr u32 kBallDiffuseColour = KCRC32::Hash("DiffuseColor");

// Code 0 stands for no sound: nothing is played and 0 is returned.
u32 BallSound(u32 code)
{
    return code != 0 ? GetPlayerActionHost().PlaySound(code, 1.0f) : 0;
}

// Culled on the given list with bounds computed once.
void BallCulling(CAsset& asset, u32 list)
{
    asset.m_NeverCulled = false;
    asset.m_RefreshBoundsBeforeCulling = false;
    asset.m_CullingCategories = list;
}

} // namespace

// ---- ball -----------------------------------------------------------------------------

CAssetPhysicBall::CAssetPhysicBall()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, MODEL_OFFSET_Y, 0.0f));
    }
    // Its model follows its rolling body every frame: no sync-once.
    BallCulling(*this, CAssetManager::CATEGORY_NEAR);
}

// Starts the flight to the capture point. The ball leaves its spawner now rather than at its
// destruction, so the spawner's list no longer holds it when it is destroyed and the place is free
// at once. Clearing the pointer prevents a second release.
void CAssetPhysicBall::Capture()
{
    m_Captured = true;
    m_CaptureMs = 0;
    if (m_Spawner != nullptr)
    {
        m_Spawner->ReleaseBall(this);
        m_Spawner = nullptr;
    }
}

void CAssetPhysicBall::FlyToCapturePoint(u32 dtMs)
{
    const CKVector3 target(CAPTURE_POINT[0], CAPTURE_POINT[1], CAPTURE_POINT[2]);
    const CKVector3 position = GetWorldPosition();
    const CKVector3 way = target - position;
    const f32 distance = way.Length();
    const f32 step = CAPTURE_SPEED * f32(dtMs) / 1000.0f;
    // A ball closer than one step lands exactly on the target, which avoids overshooting and also
    // a division by zero at distance 0. If CAPTURE_SPEED were 10, a 20 ms frame would give a step
    // of 0.2, and a ball 1 unit away would cover a fifth of the way.
    SetPosition(distance <= step ? target : position + way * (step / distance));
    m_PhysicsRotationDirty = true;
}

void CAssetPhysicBall::Update(u32 dtMs)
{
    if (m_Captured)
    {
        // The body is switched off while captured, so that the simulation does not move the ball
        // against the flight.
        EnableObjectBody(*this, false);
        FlyToCapturePoint(dtMs);
        m_CaptureMs += dtMs;
        if (m_CaptureMs > CAPTURE_MS)
        {
            // Cleared so that destruction is requested only once, even if another update follows.
            m_Captured = false;
            if (CAssetManager* manager = ObjectAssetManager())
            {
                manager->RequestDestroy(this);
            }
        }
    }
    CComponentPhysic* physic = GetPhysic();
    if (physic == nullptr || physic->GetMainBody() == nullptr)
    {
        return;
    }
    CKVector2 velocity = physic->GetLinearVelocity();
    // Only upward speed is limited; falling and sideways speeds pass unchanged. With a limit of 5,
    // a y of 8 becomes 5 and a y of -12 stays.
    velocity.y = std::min(velocity.y, MAX_RISE_SPEED);
    physic->SetLinearVelocity(velocity);
}

// ---- spawner --------------------------------------------------------------------------

CAssetSpawnerPhysicBalls::CAssetSpawnerPhysicBalls()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

void CAssetSpawnerPhysicBalls::Init()
{
    CAssetActivable::Init();
    // A byte, as the alive count it is compared with.
    m_Maximum = u8(std::clamp(GetSettingInt(KCRC32StringNoCase("nb_balls_max"), m_Maximum), 0, 255));
    // A negative interval becomes 0, which lets a ball out at every update with a nonzero time
    // step while there is room.
    m_IntervalMs = u32(std::max(GetSettingInt(KCRC32StringNoCase("duration_between_spawn"), s32(m_IntervalMs)), 0));
    m_PipeAnimation = ModelAnimation(*this, PIPE_ANIMATION);
    // The body stays off until the first update after activation.
    EnableObjectBody(*this, false);
}

void CAssetSpawnerPhysicBalls::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    PlayModelAnimation(m_PipeAnimation, PIPE_ANIMATION_LOOPS);
    // Activation only asks for the body; the next Update enables it. If the spawner is culled
    // before that, the request waits until it is back on the list.
    m_EnableBodies = true;
    JoinUpdateList(*this);
}

void CAssetSpawnerPhysicBalls::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    // The active flag is kept, and Enable uses it to decide whether to rejoin the list.
    LeaveUpdateList(*this);
}

void CAssetSpawnerPhysicBalls::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    if (m_Active)
    {
        JoinUpdateList(*this);
    }
}

void CAssetSpawnerPhysicBalls::Update(u32 dtMs)
{
    if (m_EnableBodies)
    {
        m_EnableBodies = false;
        EnableObjectBody(*this, true);
    }
    // The timer stands still while the maximum is reached. It was set to 0 by the spawn that
    // reached it, so a full interval passes after a ball is released. A maximum of 0 spawns
    // nothing.
    if (m_Alive >= m_Maximum)
    {
        return;
    }
    m_SpawnMs += dtMs;
    // The interval has to be exceeded: at 1000 ms with 16 ms frames, 62 frames give 992 and the
    // 63rd gives 1008 and spawns. The extra 8 ms are dropped by the reset.
    if (m_SpawnMs <= m_IntervalMs)
    {
        return;
    }
    // Reset before spawning, so a failed spawn is tried again after another interval, not on the
    // next frame.
    m_SpawnMs = 0;
    SpawnBall();
}

void CAssetSpawnerPhysicBalls::SpawnBall()
{
    CAssetManager* manager = ObjectAssetManager();
    CAsset* spawned =
        manager != nullptr ? manager->SpawnAsset(BALL_CLASS, GetWorldPosition(), CKQuaternion()) : nullptr;
    CAssetPhysicBall* ball = AssetAs<CAssetPhysicBall>(spawned);
    if (ball == nullptr)
    {
        return;
    }
    // The pointer and the list entry belong together: Capture uses the pointer to have the entry
    // removed.
    ball->m_Spawner = this;
    m_Balls.PushBack(ball);
    CObjectRandom counter;
    counter.SeedFromCounter();
    const u32 roll = counter.Index(100);
    if (CComponentPhysic* physic = ball->GetPhysic())
    {
        // A sideways kick from the roll: 0 gives -5, 50 gives 0 and 99 gives 4.9, so balls scatter
        // to both sides.
        physic->ApplyImpulse(CKVector3(f32(roll) / 10.0f - 5.0f, 0.0f, 0.0f));
    }
    if (m_Alive < 0xFF)
    {
        ++m_Alive;
    }
}

void CAssetSpawnerPhysicBalls::ReleaseBall(CAssetPhysicBall* ball)
{
    m_Balls.RemoveSwap(ball);
    // Stays at 0 instead of wrapping to 255, which would count as full and stop the spawning.
    if (m_Alive > 0)
    {
        --m_Alive;
    }
}

// Pushes the balls within PUSH_RANGE of the player sideways. Captured balls have already left the
// list and are not affected.
void CAssetSpawnerPhysicBalls::PushBalls()
{
    CAssetPlayer* player = LevelPlayer();
    if (!m_Active || player == nullptr)
    {
        return;
    }
    const CKVector3 from = player->GetWorldPosition();
    for (CAssetPhysicBall* ball : m_Balls)
    {
        CComponentPhysic* physic = ball->GetPhysic();
        const CKVector3 at = ball->GetWorldPosition();
        const f32 distance = (from - at).Length();
        if (physic == nullptr || distance >= PUSH_RANGE)
        {
            continue;
        }
        // The push grows with distance. For a player at x 5 and a ball at x 2 on the same height,
        // the distance is 3 and the impulse is -3 times PUSH_FACTOR, away from the player. With
        // equal x the push goes towards positive x.
        const f32 push = PUSH_FACTOR * distance;
        physic->ApplyLinearImpulse(CKVector2(from.x > at.x ? -push : push, 0.0f));
    }
}

// ---- receptacle -----------------------------------------------------------------------

CAssetPhysicsBallReceptacle::CAssetPhysicsBallReceptacle()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    BallCulling(*this, CAssetManager::CATEGORY_FAR);
}

CAssetPhysicsBallReceptacle::~CAssetPhysicsBallReceptacle()
{
    StopObjectEffect(m_VortexEffect);
    StopObjectEffect(m_BallEffect);
}

// Null without an actor or without such a node; callers use this as their test for both.
Kavu::CNode* CAssetPhysicsBallReceptacle::Node(const char* name) const
{
    const CComponentActor* actor = GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

void CAssetPhysicsBallReceptacle::Start()
{
    m_Spawner = FindAssetAs<CAssetSpawnerPhysicBalls>(GetSettingId(KCRC32::Hash("spawner"), 0));
    PlayOnLayer0(*this, IDLE, true);
    if (Kavu::CNode* node = Node("dummy_fx01"))
    {
        m_VortexEffect = *SpawnPyroEffectAt(VORTEX_EFFECT, CKVector3(), node);
        SetObjectEffectEmission(m_VortexEffect, 1.0f);
    }
    if (Kavu::CNode* node = Node("dummy_fx02"))
    {
        m_BallEffect = *SpawnPyroEffectAt(BALL_EFFECT, CKVector3(), node);
        SetObjectEffectEmission(m_BallEffect, 1.0f);
    }
    const char* loops[LOOP_COUNT] = {"id_sfx_0_25", "id_sfx_25_50", "id_sfx_50_75", "id_sfx_75_100"};
    for (u32 i = 0; i < LOOP_COUNT; ++i)
    {
        m_Loops[i].m_Code = SoundCodeSetting(*this, KCRC32::Hash(loops[i]));
        m_Loops[i].m_Volume = 0.0f;
    }
    const char* oneShots[3] = {"id_sfx_oneshot_25", "id_sfx_oneshot_50", "id_sfx_oneshot_75"};
    for (u32 i = 0; i < 3; ++i)
    {
        m_OneShots[i] = SoundCodeSetting(*this, KCRC32::Hash(oneShots[i]));
    }
    // Needs the sound codes and zero volumes set above. The loops run from the start, and
    // RaiseStages only fades them in.
    StartLoopsSilent();
    m_Glow.FindByEntity(GetActor(), "glow");
    HideAllGroups();
}

void CAssetPhysicsBallReceptacle::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPhysicBall* ball =
        AssetAs<CAssetPhysicBall>(contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr);
    if (ball != nullptr)
    {
        TakeBall(*ball);
    }
}

// Returns whether the ball was accepted. Each accepted ball restarts the wait before the gauge
// drains.
bool CAssetPhysicsBallReceptacle::TakeBall(CAssetPhysicBall& ball)
{
    // A ball already on its way out is not counted twice.
    if (m_Full || ball.IsCaptured())
    {
        return false;
    }
    m_SinceBallMs = 0;
    m_Gauge += GAUGE_PER_BALL;
    // Exactly full is not enough. If GAUGE_FULL were 100 and each ball gave 10, ten quick balls
    // would reach 100 and the eleventh would trigger Fill.
    if (m_Gauge > GAUGE_FULL)
    {
        m_Gauge = GAUGE_FULL;
        Fill();
    }
    ball.Capture();
    if (!m_Full)
    {
        RaiseStages();
    }
    return true;
}

// Begins the ending. With m_Full set, TakeBall refuses further balls, the gauge stops draining and
// Update runs UpdateEnd, which waits for the explosion animation started here.
void CAssetPhysicsBallReceptacle::Fill()
{
    m_Full = true;
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->SetHidden(true);
        BlockPlayer(*player, 0);
    }
    PlayOnLayer0(*this, EXPLOSION, false);
    BallSound(RtcEnd::Code("RTC1"));
    RtcEnd::TakeOverCamera(*this);
    RtcEnd::StartScreenOverlay(OVERLAY_MS);
    StopObjectEffect(m_VortexEffect);
    SetGlow(0.0f);
}

void CAssetPhysicsBallReceptacle::RaiseStages()
{
    const f32 volume = ObjectEffectsVolume();
    if (m_Stage == STAGE_EMPTY && m_Gauge > 0.0f)
    {
        m_Stage = 0;
        m_Loops[0].FadeTo(volume, FADE_IN_MS);
        ShowGroup(0, true);
    }
    const f32 thresholds[3] = {25.0f, 50.0f, 75.0f};
    // Going upwards lets one ball pass several stages: from stage 0, a gauge of 55 exceeds 25 and
    // 50 and ends at stage 2, playing both one-shots. Lower loops keep sounding, so the stages add
    // up.
    for (u8 stage = 0; stage < 3; ++stage)
    {
        if (m_Stage == stage && m_Gauge > thresholds[stage])
        {
            m_Stage = u8(stage + 1);
            m_Loops[stage + 1].FadeTo(volume, FADE_IN_MS);
            BallSound(m_OneShots[stage]);
            ShowGroup(stage + 1u, true);
        }
    }
}

void CAssetPhysicsBallReceptacle::LowerStages()
{
    // From the top down, so that one long frame passes every stage it drops
    // through.
    const f32 thresholds[3] = {25.0f, 50.0f, 75.0f};
    for (u8 stage = 3; stage > 0; --stage)
    {
        // The counterpart of the strict test in RaiseStages: a gauge of exactly 25 belongs to
        // stage 0, so the two cannot flip back and forth. From stage 2, a drop to 20 passes 50 and
        // then 25 and ends at stage 0.
        if (m_Stage == stage && m_Gauge <= thresholds[stage - 1])
        {
            m_Stage = u8(stage - 1);
            m_Loops[stage].FadeTo(0.0f, FADE_OUT_MS);
            ShowGroup(stage, false);
        }
    }
    // The exact comparison works because Update clamps the drained gauge to 0.
    if (m_Stage != STAGE_EMPTY && m_Gauge == 0.0f)
    {
        m_Stage = STAGE_EMPTY;
        m_Loops[0].FadeTo(0.0f, FADE_OUT_MS);
        ShowGroup(0, false);
    }
}

// Group 0..2 is A..C; stage 3 has no group of its own.
void CAssetPhysicsBallReceptacle::ShowGroup(u32 group, bool shown)
{
    if (group >= 3)
    {
        return;
    }
    CComponentActor* actor = GetActor();
    // Each group runs from its own entry up to, but not including, the next group's entry, so the
    // table needs one entry more than there are groups.
    for (u32 i = GROUP_RANGES[group]; i < GROUP_RANGES[group + 1]; ++i)
    {
        // The wanted state is recorded even if the model lacks the node.
        m_GroupShown[i] = shown;
        if (actor != nullptr && Node(GROUPS[i]) != nullptr)
        {
            actor->SetNodeVisible(GROUPS[i], shown);
        }
    }
}

void CAssetPhysicsBallReceptacle::HideAllGroups()
{
    for (u32 group = 0; group < 3; ++group)
    {
        ShowGroup(group, false);
    }
}

void CAssetPhysicsBallReceptacle::StartLoopsSilent()
{
    for (SObjectLoop& loop : m_Loops)
    {
        loop.Restart(GetWorldPosition());
    }
}

void CAssetPhysicsBallReceptacle::StopLoops()
{
    for (SObjectLoop& loop : m_Loops)
    {
        loop.Stop();
    }
}

void CAssetPhysicsBallReceptacle::SetGlow(f32 alpha)
{
    m_Glow.SetVector4(kBallDiffuseColour, 1.0f, 1.0f, 1.0f, alpha);
}

void CAssetPhysicsBallReceptacle::TurnEntity(const char* name, f32 degrees)
{
    // A node found here also proves that the actor exists, which the unchecked GetActor call below
    // relies on.
    if (Node(name) == nullptr)
    {
        return;
    }
    CKQuaternion turn;
    turn.SetAxisAngle(CKVector3(0.0f, 0.0f, 1.0f), degrees * kBallDegreesToRadians);
    GetActor()->SetNodeRotation(name, turn);
}

void CAssetPhysicsBallReceptacle::Update(u32 dtMs)
{
    // Stops at the largest value; wrapping to a small one would interrupt the draining.
    m_SinceBallMs = m_SinceBallMs > 0xFFFFFFFFu - dtMs ? 0xFFFFFFFFu : m_SinceBallMs + dtMs;
    if (m_SinceBallMs > DRAIN_AFTER_MS && !m_Full)
    {
        m_Gauge = std::max(m_Gauge - DRAIN_PER_SECOND * f32(dtMs) / 1000.0f, 0.0f);
    }
    // Placed before the full test so that the needle also shows the full gauge during the ending.
    TurnEntity("jauge", NEEDLE_TURN_DEGREES * m_Gauge / GAUGE_FULL);
    if (m_Full)
    {
        UpdateEnd(dtMs);
        return;
    }
    if (CGame* game = CGame::GetInstance())
    {
        char line[48];
        std::snprintf(line, sizeof line, "PERCENT: %f", double(m_Gauge));
        game->AddDebugLine(line);
    }
    LowerStages();
    // Runs opposite to the gauge: 180 degrees when empty, 90 at half and 0 when full.
    TurnEntity("load", 180.0f - 180.0f * m_Gauge / GAUGE_FULL);
    // The alpha is cut down to whole steps of 1/255: a half-full gauge gives 127.5, then 127, so
    // about 0.498.
    SetGlow(f32(s32(m_Gauge / GAUGE_FULL * 255.0f)) / 255.0f);
}

void CAssetPhysicsBallReceptacle::UpdateEnd(u32 dtMs)
{
    m_EndMs = m_EndMs > 0xFFFFFFFFu - dtMs ? 0xFFFFFFFFu : m_EndMs + dtMs;
    // This part waits until EXPLOSION_AFTER_MS has been exceeded, then runs once: it places the
    // explosion and silences the loops.
    if (m_EndPending)
    {
        if (m_EndMs <= EXPLOSION_AFTER_MS)
        {
            return;
        }
        m_EndPending = false;
        if (Kavu::CNode* node = Node("dummy_fx02"))
        {
            // Refreshes the matrix first, since the effect is placed at the world position read
            // from it and is not attached to the node like those in Start.
            node->UpdateWorldMatrix();
            m_ExplosionEffect = *SpawnPyroEffectAt(EXPLOSION_EFFECT, node->GetWorldPosition());
        }
        StopLoops();
    }
    // Every frame from here on: the exit ends the level once.
    CAssetManager* manager = ObjectAssetManager();
    CAssetActivable* exit = AssetAs<CAssetActivable>(manager != nullptr ? FindExit(*manager) : nullptr);
    if (exit != nullptr && IsLayer0Finished(*this))
    {
        exit->Activate();
    }
}

void CAssetPhysicsBallReceptacle::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    // Off the list, neither the drain nor the ending's timer advances while the object is culled.
    LeaveUpdateList(*this);
    StopLoops();
    PauseLayer0(*this);
}

void CAssetPhysicsBallReceptacle::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
    StartLoopsSilent();
    HideAllGroups();
    ResumeLayer0(*this);
}

void CAssetPhysicsBallReceptacle::Pause()
{
    PauseLayer0(*this);
    PauseObjectEffect(m_VortexEffect, true);
    PauseObjectEffect(m_BallEffect, true);
    PauseObjectEffect(m_ExplosionEffect, true);
}

void CAssetPhysicsBallReceptacle::Resume()
{
    ResumeLayer0(*this);
    PauseObjectEffect(m_VortexEffect, false);
    PauseObjectEffect(m_BallEffect, false);
    PauseObjectEffect(m_ExplosionEffect, false);
}

} // namespace game
