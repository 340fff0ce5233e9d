/*
 * Runs a boss chase as a sequence of phases, each lasting as long as the animation on the
 * scroller's layer 0. Init starts the first phase with the player locked and the camera on the
 * model's node; Update polls the layer and moves on through StartRun and StartEnd, then activates
 * the level's exit. StartRun also sets off the background's collapse, the quake and the follower
 * found in Init. The web is independent of the phases and acts on the player through its own
 * trigger.
 */
#include "jx_objects/remaining/game_boss_scroller.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "kavu/animation/kavu_animation.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossScroller);
JX_REGISTER_ASSET_CLASS(CAssetBossScrollerBackground);
JX_REGISTER_ASSET_CLASS(CAssetBossScrollerFixWeb);

// Combines the three registration results so that one call refers to all the classes registered
// here.
u32 LinkBossScrollerClasses()
{
    return s_RegisteredCAssetBossScroller ^ s_RegisteredCAssetBossScrollerBackground ^
           s_RegisteredCAssetBossScrollerFixWeb;
}

namespace
{

constexpr u32 kScrollerOnce = 1;

// Paused only what runs; resumed only what was paused, so that a pause never
// starts an animation that has not begun.
void PauseScrollerAnimation(Kavu::CAnimation* animation)
{
    if (IsModelAnimationRunning(animation))
    {
        animation->Pause();
    }
}

void ResumeScrollerAnimation(Kavu::CAnimation* animation)
{
    if (animation != nullptr && animation->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        animation->Resume();
    }
}

void LockScrollerPlayer(bool locked)
{
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->BlockPlayerInput(locked);
    }
}

} // namespace

// ---- the background ------------------------------------------------------------------

CAssetBossScrollerBackground::CAssetBossScrollerBackground()
{
    SetActor(AddComponent<CComponentActor>());
}

void CAssetBossScrollerBackground::Init()
{
    m_Animation = ModelAnimation(*this, ANIMATION);
}

// Marked as started even if the model has no such animation, so IsStarted reports the request and
// not the playback.
void CAssetBossScrollerBackground::StartDestruction()
{
    m_Started = true;
    PlayModelAnimation(m_Animation, kScrollerOnce);
}

void CAssetBossScrollerBackground::Pause()
{
    PauseScrollerAnimation(m_Animation);
}

void CAssetBossScrollerBackground::Resume()
{
    ResumeScrollerAnimation(m_Animation);
}

// ---- the scroller --------------------------------------------------------------------

CAssetBossScroller::CAssetBossScroller()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_RefreshBoundsBeforeCulling = false;
    m_StaticBody = true;
    m_DrawsHud = true;
}

void CAssetBossScroller::Init()
{
    m_Phase = ePhaseStart;
    PlayOnLayer0(*this, START_ANIMATION, false);
    LockScrollerPlayer(true);
    // The background and the follower are looked up once and kept for StartRun, which skips
    // whichever was not found.
    m_Background =
        FindAssetAs<CAssetBossScrollerBackground>(GetSettingId(KCRC32StringNoCase("scroller_background"), 0));
    CAssetCamera* camera = LevelCameraAsset();
    Kavu::CNode* node = GetActor() != nullptr ? GetActor()->FindDummyCam() : nullptr;
    if (camera != nullptr && node != nullptr)
    {
        camera->m_FollowNode = node;
        camera->GetRig().m_Mode = CameraFollowNode;
        // Snapping comes last because it needs the node and the mode set above; the camera then
        // begins on the target instead of travelling to it.
        camera->SnapToTarget();
    }
    m_Follower = FindAssetAs<CAssetActivable>(GetSettingId(KCRC32StringNoCase("follow_camera"), 0));
}

void CAssetBossScroller::StartRun()
{
    m_Phase = ePhaseRun;
    if (HasLayer0(*this))
    {
        // The start animation is faded out over 700 ms while the run animation takes over the same
        // layer. The check skips this for an object without a layer, where GetActor() might have
        // nothing to stop.
        GetActor()->StopAnimation(0, START_FADE_OUT_MS);
    }
    PlayOnLayer0(*this, RUN_ANIMATION, false);
    LockScrollerPlayer(false);
    if (m_Background != nullptr)
    {
        m_Background->StartDestruction();
    }
    if (CAssetCamera* camera = LevelCameraAsset())
    {
        camera->StartQuake(true);
        camera->SetShakeAmplitude(QUAKE_FACTOR);
    }
    if (m_Follower != nullptr)
    {
        m_Follower->Activate();
    }
}

void CAssetBossScroller::StartEnd()
{
    m_Phase = ePhaseEnd;
    PlayOnLayer0(*this, END_ANIMATION, false);
    LockScrollerPlayer(false);
    if (CAssetCamera* camera = LevelCameraAsset())
    {
        camera->StartQuake(false);
    }
}

// The phases are tested in order with separate ifs, so one call can pass through several of them.
// An object without a layer goes from start to run to end and activates the exit in its first
// update.
void CAssetBossScroller::Update(u32 dtMs)
{
    (void)dtMs;
    // Without a layer nothing plays: the phases follow each other at once.
    if (m_Phase == ePhaseStart && IsLayer0Finished(*this))
    {
        StartRun();
    }
    if (m_Phase == ePhaseRun && IsLayer0Finished(*this))
    {
        StartEnd();
    }
    if (m_Phase != ePhaseEnd || !IsLayer0Finished(*this))
    {
        return;
    }
    CAssetManager* manager = ObjectAssetManager();
    auto* exit = manager != nullptr ? AssetAs<CAssetActivable>(FindExit(*manager)) : nullptr;
    // The end phase is never left, so this point is reached on every later update; the test keeps
    // an exit that is already active from being activated again.
    if (exit != nullptr && !exit->IsActive())
    {
        exit->Activate();
    }
}

void CAssetBossScroller::OnTriggerEnter(CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        KillPlayerOnce(*player);
    }
}

void CAssetBossScroller::Pause()
{
    PauseLayer0(*this);
}

void CAssetBossScroller::Resume()
{
    ResumeLayer0(*this);
}

// ---- the fix web ---------------------------------------------------------------------

CAssetBossScrollerFixWeb::CAssetBossScrollerFixWeb()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetBossScrollerFixWeb::Init()
{
    m_Animation = ModelAnimation(*this, ANIMATION);
}

void CAssetBossScrollerFixWeb::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    // Counted on every entry, while the animation below is started only by the first: a player
    // entering twice adds two webs.
    ++player->m_WebCount;
    if (!m_Active)
    {
        m_Active = true;
        PlayModelAnimation(m_Animation, kScrollerOnce);
    }
}

void CAssetBossScrollerFixWeb::OnTriggerExit(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    // The position is taken at the moment of leaving, so the pin lies where the contact ended and
    // not at the web's centre.
    player->m_Pinned = true;
    player->m_PinPosition = player->GetWorldPosition();
}

void CAssetBossScrollerFixWeb::Update(u32 dtMs)
{
    (void)dtMs;
    // Each playback runs once and is started again here when it has ended, which repeats it
    // without a looping play. Nothing happens before the first touch, and the null test keeps a
    // model without the animation from asking for a playback on every update.
    if (m_Active && m_Animation != nullptr && !IsModelAnimationRunning(m_Animation))
    {
        PlayModelAnimation(m_Animation, kScrollerOnce);
    }
}

void CAssetBossScrollerFixWeb::Pause()
{
    PauseScrollerAnimation(m_Animation);
}

void CAssetBossScrollerFixWeb::Resume()
{
    ResumeScrollerAnimation(m_Animation);
}

} // namespace game
