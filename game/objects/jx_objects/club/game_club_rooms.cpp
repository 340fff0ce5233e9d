/*
 * Runs the set pieces of the club: rooms whose doors open one at a time within a group, girls who
 * walk to a set place, a bailer who pushes the player back until enough girls have arrived, and a
 * crowd that throws him. Rooms and girls react to OnPulse, the bailer and the crowd to contacts.
 * Girls and bailer hold each other from Init: a girl reports through GirlArrived, and the bailer
 * later sends his girls off with WalkAway. The end of an animation on layer 0 moves girls and
 * bailer to their next step, so Update must keep running until then. Disable and Enable hide and
 * restore an object without losing its progress.
 */
#include "jx_objects/club/game_club_objects.h"

#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/rtc/game_rtc_player.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_player/actions/game_player_actions.h"
#include "jx_player/record/game_asset_player.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetVipRoomBase);
JX_REGISTER_ASSET_CLASS(CAssetVipRoom);
JX_REGISTER_ASSET_CLASS(CAssetVipRoom1);
JX_REGISTER_ASSET_CLASS(CAssetVipRoom2);
JX_REGISTER_ASSET_CLASS(CAssetDiscoGirl);
JX_REGISTER_ASSET_CLASS(CAssetDiscoGirlBlue);
JX_REGISTER_ASSET_CLASS(CAssetDiscoGirlOrange);
JX_REGISTER_ASSET_CLASS(CAssetDiscoGirlYellow);
JX_REGISTER_ASSET_CLASS(CAssetLvl32Bailer);
JX_REGISTER_ASSET_CLASS(CAssetCrowd);

u32 LinkClubMiniGameClasses();
u32 LinkClubGroundClasses();

// The combined value means nothing in itself. Naming each registration and calling the other two
// link functions ties these object files into the program, so a class registered above needs its
// term here as well.
u32 LinkClubObjectClasses()
{
    return s_RegisteredCAssetVipRoomBase ^ s_RegisteredCAssetVipRoom ^ s_RegisteredCAssetVipRoom1 ^
           s_RegisteredCAssetVipRoom2 ^ s_RegisteredCAssetDiscoGirl ^ s_RegisteredCAssetDiscoGirlBlue ^
           s_RegisteredCAssetDiscoGirlOrange ^ s_RegisteredCAssetDiscoGirlYellow ^ s_RegisteredCAssetLvl32Bailer ^
           s_RegisteredCAssetCrowd ^ LinkClubMiniGameClasses() ^ LinkClubGroundClasses();
}

namespace
{

// The player's input blocked or given back: flag, idle time 0.
void ClubBlockPlayer(bool blocked)
{
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->BlockPlayerInput(blocked);
    }
}

void ClubPlayCutScene(const char* name)
{
    CLevel* level = CLevel::GetInstance();
    // Without a running level or a cut scene player the request is dropped, and callers need no
    // check of their own.
    CRTCPlayer* cutScenes = level != nullptr ? level->GetCutScenePlayer() : nullptr;
    if (cutScenes != nullptr)
    {
        cutScenes->Play(name);
    }
}

} // namespace

// ---- VIP rooms ------------------------------------------------------------------------

CAssetVipRoomBase::CAssetVipRoomBase()
{
    // The base sets only the culling. Each concrete room adds its own actor and trigger.
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

CAssetVipRoom::CAssetVipRoom()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

CAssetVipRoom1::CAssetVipRoom1()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

CAssetVipRoom2::CAssetVipRoom2()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetVipRoomBase::Init()
{
    CAssetPulse::Init();
    LeaveBeats(*this);
    PlayOnLayer0(*this, OFF, true);
    // Only rooms join the group and only activables are switched: an id of
    // another class counts as missing.
    CObjectAssetList rooms;
    rooms.Resolve(*this, KCRC32StringNoCase("vip_rooms"));
    // The group keeps one slot per listed id, and a slot stays null when its id names no room.
    // Loops over m_Group must therefore test for null.
    m_Group.ResetWithCount(rooms.GetCount(), rooms.GetCount(), rooms.GetCount());
    for (u32 i = 0; i < rooms.GetCount(); ++i)
    {
        m_Group[i] = AssetAs<CAssetVipRoomBase>(rooms.Get(i));
    }
    const u64 linked = GetSettingId(KCRC32StringNoCase("lua_to_activate"));
    m_Linked = linked != 0 ? FindAssetAs<CAssetActivable>(linked) : nullptr;
    PlayOnLayer0(*this, CLOSE, false);
}

// With finalPose the animation starts at its own length, so the door stands in its end position at
// once. Otherwise, or without an actor, it starts at 0 and the movement is seen.
void CAssetVipRoomBase::ShowDoor(u32 animation, bool finalPose)
{
    StopLayer0(*this);
    const CComponentActor* actor = GetActor();
    const s32 start = finalPose && actor != nullptr ? actor->GetAnimationLength(animation) : 0;
    PlayOnLayer0(*this, animation, false, start);
}

void CAssetVipRoomBase::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    StopLayer0(*this);
    EnableObjectTrigger(*this, true);
    JoinPulses(*this);
    // The door is put straight into its end pose, so a room that comes back into range does not
    // replay its opening or closing.
    ShowDoor(m_Open ? OPEN : CLOSE, true);
}

void CAssetVipRoomBase::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    StopLayer0(*this);
    LeavePulses(*this);
}

void CAssetVipRoomBase::OnPulse()
{
    // An open room ignores further pulses until a pulse on another room of its group closes it.
    if (m_Open)
    {
        return;
    }
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    m_Open = true;
    ShowDoor(OPEN, false);
    if (m_Linked != nullptr)
    {
        m_Linked->Activate();
    }
    // Set before the loop, and Close leaves it alone, so visits add up over the whole group
    // although only one door is open at a time.
    m_Visited = true;
    bool allVisited = true;
    // Closes the other rooms and checks their visits in the same pass. A room must not list
    // itself, since it would close again in the pulse that opened it. If the group is empty or has
    // only null slots, allVisited stays true and the first pulse is enough for the achievement.
    for (CAssetVipRoomBase* room : m_Group)
    {
        if (room == nullptr)
        {
            continue;
        }
        room->Close();
        allVisited = allVisited && room->m_Visited;
    }
    IPlayerActionHost& host = GetPlayerActionHost();
    if (allVisited && !host.IsAchievementUnlocked(kAchievement))
    {
        host.UnlockAchievement(kAchievement);
    }
}

// Does nothing on a closed room, so OnPulse can call it on the whole group without switching off
// linked objects or replaying doors that are already shut.
void CAssetVipRoomBase::Close()
{
    if (!m_Open)
    {
        return;
    }
    if (m_Linked != nullptr)
    {
        m_Linked->Deactivate();
    }
    m_Open = false;
    if (auto* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
    {
        // OnPulse shrank the indicator. Looping it again shows that the room can be pulsed once
        // more.
        indicator->StartLoop();
    }
    ShowDoor(CLOSE, false);
}

// ---- disco girls ----------------------------------------------------------------------

CAssetDiscoGirl::CAssetDiscoGirl()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
    // The bounds also take in m_Place, which is only known after Init, so they are refreshed
    // before culling uses them.
    m_RefreshBoundsBeforeCulling = true;
}

void CAssetDiscoGirl::Init()
{
    CAssetPulse::Init();
    LeaveBeats(*this);
    PlayOnLayer0(*this, IDLE, true);
    m_FadeInMs = GetSettingInt(KCRC32StringNoCase("fade_in"), 0);
    m_AmbientCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_ambient"));
    m_PulseCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_pulse"));
    const u64 bailer = GetSettingId(KCRC32StringNoCase("bailer"));
    m_Bailer = bailer != 0 ? FindAssetAs<CAssetLvl32Bailer>(bailer) : nullptr;
    // A girl of no colour keeps her own place.
    m_Place = GetLocalPosition();
}

void CAssetDiscoGirlBlue::Init()
{
    // The base Init must run first: it writes the girl's own position into m_Place, which would
    // otherwise replace the fixed one. The three colours stand 2 units apart along x, at 68, 70
    // and 72.
    CAssetDiscoGirl::Init();
    m_Place = CKVector3(68.0f, 0.0f, -2.5f);
}

void CAssetDiscoGirlOrange::Init()
{
    CAssetDiscoGirl::Init();
    m_Place = CKVector3(70.0f, 0.0f, -2.5f);
}

void CAssetDiscoGirlYellow::Init()
{
    CAssetDiscoGirl::Init();
    m_Place = CKVector3(72.0f, 0.0f, -2.5f);
}

// Adds the destination to the bounds, so they cover both the place where she waits and the one
// where Arrive puts her.
void CAssetDiscoGirl::ExtendBounds()
{
    m_Bounds.AddPoint(m_Place);
}

void CAssetDiscoGirl::OnPulse()
{
    // Only a waiting girl reacts. A second pulse would restart the cheer and could make her
    // arrive, and be counted, twice.
    if (m_State != eWaiting)
    {
        return;
    }
    m_State = eCheering;
    StopLayer0(*this);
    PlayOnLayer0(*this, HAPPY, false);
    if (m_AmbientCode != 0)
    {
        // A negative fade_in is raised to 0 first. Cast directly, -1 would become a fade of
        // 4294967295 ms.
        StartMusicLayer(m_AmbientCode, u32(std::max(0, m_FadeInMs)), 1.0f);
    }
    // Input stays blocked through the cheer and the walk, until Arrive gives it back.
    ClubBlockPlayer(true);
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    GetPlayerActionHost().PlaySound(m_PulseCode, 1.0f);
}

void CAssetDiscoGirl::Arrive()
{
    m_State = eArrived;
    StopLayer0(*this);
    PlayOnLayer0(*this, IDLE, true);
    // Nothing here moves the asset while WALK plays. It is set to its destination in one step,
    // together with the change to the idle animation.
    SetPosition(m_Place);
    if (m_Bailer != nullptr)
    {
        m_Bailer->GirlArrived();
    }
    ClubBlockPlayer(false);
}

// Each finished animation leads to the next state: cheering to walking, walking to Arrive, leaving
// to hidden. In the waiting and arrived states nothing happens.
void CAssetDiscoGirl::Update(u32 dtMs)
{
    (void)dtMs;
    if (!IsLayer0Finished(*this))
    {
        return;
    }
    switch (m_State)
    {
    case eCheering:
        m_State = eWalking;
        StopLayer0(*this);
        PlayOnLayer0(*this, WALK, false);
        break;
    case eWalking:
        Arrive();
        break;
    case eLeaving:
        ShowObjectModel(*this, false);
        ClubBlockPlayer(false);
        // The state stays eLeaving, so leaving the update list is what keeps this branch from
        // running again on the finished walk.
        LeaveUpdateList(*this);
        break;
    default:
        break;
    }
}

// Called by the bailer when he opens the way. Input is blocked until Update sees the walk end.
void CAssetDiscoGirl::WalkAway()
{
    m_State = eLeaving;
    StopLayer0(*this);
    PlayOnLayer0(*this, WALK, false);
    ClubBlockPlayer(true);
}

void CAssetDiscoGirl::Disable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, false);
    ShowObjectModel(*this, false);
    StopLayer0(*this);
}

void CAssetDiscoGirl::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // A girl who has been sent away stays hidden, even when her place comes back into range.
    if (m_State == eLeaving)
    {
        return;
    }
    EnableObjectTrigger(*this, true);
    ShowObjectModel(*this, true);
    PlayOnLayer0(*this, IDLE, true);
}

void CAssetDiscoGirl::Pause()
{
    // Disable has already stopped layer 0 of a culled girl, so there is nothing to pause or
    // resume.
    if (!m_Culled)
    {
        PauseLayer0(*this);
    }
}

void CAssetDiscoGirl::Resume()
{
    if (!m_Culled)
    {
        ResumeLayer0(*this);
    }
}

// ---- the level 3-2 bailer -------------------------------------------------------------

CAssetLvl32Bailer::CAssetLvl32Bailer()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
    m_Girls.Reset(kMaxGirls, kMaxGirls);
}

void CAssetLvl32Bailer::Init()
{
    // Played once, not looped. Update starts it again whenever layer 0 has finished, which is also
    // how PUSH returns to idle.
    PlayOnLayer0(*this, IDLE, false);
    if (CComponentActor* actor = GetActor())
    {
        if (Kavu::CNode* root = actor->GetModelRoot())
        {
            root->GetLocalTransformer().SetScale(CKVector3(1.25f, 1.25f, 1.25f));
            // The scale is written directly into the node's local transformer, so the node has to
            // be told that its transform changed.
            root->SetTransformDirty();
        }
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.5f));
    }
    const CAssetManager* manager = ObjectAssetManager();
    if (manager == nullptr)
    {
        return;
    }
    // The first three girls of the level; a fourth is never sent away.
    for (CAsset* asset : manager->GetAssets())
    {
        if (auto* girl = AssetAs<CAssetDiscoGirl>(asset))
        {
            m_Girls.PushBack(girl);
        }
    }
}

void CAssetLvl32Bailer::GirlArrived()
{
    // Holding the count at 255 keeps it from wrapping to 0, which OnCollision reads as no girl
    // having arrived yet.
    if (m_GirlCounter == 255)
    {
        return;
    }
    ++m_GirlCounter;
    // Tested after the increment, so the arrival that brings the count to kMaxGirls makes the
    // bailer ready. Nothing here takes m_Ready back.
    if (m_GirlCounter == kMaxGirls)
    {
        m_Ready = true;
    }
}

bool CAssetLvl32Bailer::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    // Only the start of a contact counts, so leaning against the bailer gives one push and not one
    // per report.
    if (player == nullptr || contact.m_Kind != eContactBegin)
    {
        return true;
    }
    StopLayer0(*this);
    PlayOnLayer0(*this, PUSH, false);
    player->Launch(kPushSpeedX, kPushSpeedZ);
    // Before the first arrival each push plays "bailer" and is not counted. With one girl there,
    // the next push finds m_PushCounter at 0 and plays "bailer2", and later ones play "bailer3".
    if (m_GirlCounter == 0)
    {
        ClubPlayCutScene("bailer");
        return true;
    }
    const bool first = m_PushCounter == 0;
    if (m_PushCounter < 255)
    {
        ++m_PushCounter;
    }
    ClubPlayCutScene(first ? "bailer2" : "bailer3");
    return true;
}

void CAssetLvl32Bailer::OnTriggerEnter(CContactInfo& contact)
{
    const CComponentPhysic* physic = GetPhysic();
    // The body must still be enabled. Update switches it off after the opening, so later entries
    // into the trigger do not open the way a second time.
    if (PlayerOfContact(contact) == nullptr || physic == nullptr || !physic->IsEnabled() || !m_Ready)
    {
        return;
    }
    // Only a request: the body is switched off in the next Update, outside the contact callback.
    m_OpenRequested = true;
    PlayOnLayer0(*this, WELCOME, false);
    for (CAssetDiscoGirl* girl : m_Girls)
    {
        girl->WalkAway();
    }
    ClubPlayCutScene("bailerok");
    m_Opened = true;
    if (CLevel* level = CLevel::GetInstance())
    {
        const u8 steps[4] = {4, 8, 12, 255};
        LevelStartTransition(*level, JxFourCC('Z', 'I', 'C', '5'), JxFourCC('Z', 'I', 'C', '4'),
                             JxFourCC('T', 'R', 'A', '1'), steps);
    }
}

void CAssetLvl32Bailer::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_OpenRequested)
    {
        m_OpenRequested = false;
        EnableObjectBody(*this, false);
        // From here on OnBeat chooses the animations. If Update kept running, it would put IDLE in
        // place of the dance.
        LeaveUpdateList(*this);
    }
    if (IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, IDLE, false);
    }
}

void CAssetLvl32Bailer::OnBeat(u32 step)
{
    (void)step;
    // Waits for the welcome to end, then starts the looping dance. The finished check also keeps
    // later beats from restarting a dance that is still playing.
    if (m_Opened && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, DANCE, true);
    }
}

void CAssetLvl32Bailer::Disable(u32 cullCategory)
{
    (void)cullCategory;
    const CComponentPhysic* physic = GetPhysic();
    // Must be read before the body is switched off below. Enable uses it to tell a bailer who
    // still blocks the way from one who has opened it.
    m_BodyEnabled = physic != nullptr && physic->IsEnabled();
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetLvl32Bailer::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    // Once the way is open, the body stays off and Update stays out, but the model and trigger
    // still return.
    if (!m_BodyEnabled)
    {
        return;
    }
    EnableObjectBody(*this, true);
    JoinUpdateList(*this);
}

// ---- the crowd ------------------------------------------------------------------------

CAssetCrowd::CAssetCrowd()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
    m_OnUpdateList = true;
}

// Starts the dance at the given time and clears the pause mark. The start is counted even when the
// model has no animation.
void CAssetCrowd::StartDance(s32 timeMs)
{
    ++m_DanceStarts;
    m_DanceTimeMs = timeMs;
    m_DancePaused = false;
    if (m_Animation == nullptr)
    {
        return;
    }
    m_Animation->Play(0, false);
    if (timeMs != 0)
    {
        m_Animation->SetTime(timeMs);
    }
}

void CAssetCrowd::Init()
{
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
    if (model != nullptr)
    {
        CActorSequenceModel sequences(model);
        // Stays null without a loaded model, so each use of m_Animation has to check it.
        m_Animation = sequences.FindAnimation(ANIMATION);
    }
    StartDance(0);
}

void CAssetCrowd::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        // Only noted here. PostUpdate does the throwing for as long as the flag is set.
        m_PlayerInside = true;
    }
}

void CAssetCrowd::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = false;
    }
}

void CAssetCrowd::ThrowPlayer(CAssetPlayer& player)
{
    player.SetState(PlayerState::Fall);
    player.StopTrailEffect();
    // Set after the state change, so this is the velocity he leaves with, whatever he had before.
    player.m_Velocity = CKVector3(kThrowX, 0.0f, kThrowZ);
    player.m_Launched = false;
}

void CAssetCrowd::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    CAssetPlayer* player = LevelPlayer();
    // Repeated on each update while he is inside, so the player cannot steer or brake against the
    // crowd until the exit contact clears the flag.
    if (m_PlayerInside && player != nullptr)
    {
        ThrowPlayer(*player);
    }
}

void CAssetCrowd::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    const CBeatClock* clock = RunningLevelClock();
    // Takes the clock's beat position as the animation time, so a crowd coming back into range
    // joins the music where it is now. Without a running clock it starts at 0.
    StartDance(clock != nullptr ? s32(clock->GetBeatPosition()) : 0);
    JoinUpdateList(*this);
}

void CAssetCrowd::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    // A paused dance counts as well, or it would stay paused on the hidden model.
    if (m_Animation != nullptr &&
        (m_Animation->IsPlaying() || m_Animation->GetState() == Kavu::CAnimation::STATE_PAUSED))
    {
        m_Animation->StopNow();
    }
    LeaveUpdateList(*this);
}

void CAssetCrowd::Pause()
{
    if (m_Culled)
    {
        return;
    }
    m_DancePaused = true;
    if (m_Animation != nullptr)
    {
        m_Animation->Pause();
    }
}

void CAssetCrowd::Resume()
{
    if (!m_Culled)
    {
        // Starts the dance over from time 0 instead of continuing from where Pause held it.
        StartDance(0);
    }
}

} // namespace game
