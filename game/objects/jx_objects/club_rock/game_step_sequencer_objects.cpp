/*
 * Implements a dance puzzle: figures switched on and off by pulses, and a gatekeeper whose body
 * blocks the way until three groups each have a figure on. A pulse flips a figure and reports the
 * new state to the gatekeeper, which keeps a count per group. While on, a figure dances on its own
 * beat steps and Update returns it to idle afterwards. When the last empty group gets a figure,
 * the gatekeeper steps back, loses its body and activates a snake system; when a group empties
 * again, it returns. The counts are right only if each flip is reported once.
 */
#include "jx_objects/club_rock/game_club_rock_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/animation/kavu_animation.h"

#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetStepSequencer);
JX_REGISTER_ASSET_CLASS(CAssetBailerStepSequencer);

// One call pulls in the registrations of this file and, through the nested calls, those of the
// snake, rocker and propulsor files.
u32 LinkClubRockObjectClasses()
{
    return s_RegisteredCAssetStepSequencer ^ s_RegisteredCAssetBailerStepSequencer ^ LinkSnakeObjectClasses() ^
           LinkRockerObjectClasses() ^ LinkPropulsorObjectClasses();
}

namespace
{

constexpr s32 kSequencerHeadbangFadeMs = 50;

std::string SequencerName(const char* format, u8 index)
{
    char text[100];
    std::snprintf(text, sizeof(text), format, int(index));
    return text;
}

} // namespace

// ---- figure ---------------------------------------------------------------------------

CAssetStepSequencer::CAssetStepSequencer()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_StaticBody = true;
    m_RefreshBoundsBeforeCulling = false;
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
}

CAssetStepSequencer::~CAssetStepSequencer() = default;

// The value is cut to 8 bits before the limits apply: 0 becomes 1, while -1 turns into 255 and
// then into FIGURES.
u8 CAssetStepSequencer::ClampIndex(s32 index)
{
    const u8 value = u8(index);
    return value == 0 ? 1 : (value > FIGURES ? FIGURES : value);
}

// Indices 1 and 2 form group 1, 3 to 6 group 2, and the rest group 3. DancesOn splits at the same
// places, so change both together.
u8 CAssetStepSequencer::GroupOf(u8 index)
{
    return index <= 2 ? 1 : (index <= 6 ? 2 : 3);
}

// Figures of group 1 dance every 2 steps, group 2 every 4 and group 3 every 8, shifted by their
// place in the group. Figure 5 dances on steps 2, 6, 10 and 14, figure 9 on steps 2 and 10.
bool CAssetStepSequencer::DancesOn(u8 index, u32 step)
{
    if (step >= 16)
    {
        return false;
    }
    if (index <= 2)
    {
        return step % 2 == u32(index - 1);
    }
    if (index <= 6)
    {
        return step % 4 == u32(index - 3);
    }
    return step % 8 == u32(index - 7);
}

void CAssetStepSequencer::Init()
{
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_Index = ClampIndex(GetSettingInt(KCRC32StringNoCase("index"), 1));
    if (CComponentActor* actor = GetActor())
    {
        // The model depends on the index and must be loaded before the lookups below, which search
        // it for names such as dance03.
        actor->ReloadModel(SequencerName(MODEL, m_Index).c_str(), nullptr, 1, true);
    }
    m_DanceAnimation = ClubModelAnimation(*this, SequencerName("dance%02d", m_Index).c_str());
    m_IdleOnAnimation = ClubModelAnimation(*this, SequencerName("idle_on%02d", m_Index).c_str());
    m_IdleAnimation = ClubModelAnimation(*this, SequencerName("idle%02d", m_Index).c_str());
    CAssetPulse::Init();
    PlayClubAnimation(m_IdleAnimation, 0);
    m_Bailer = FindAssetAs<CAssetBailerStepSequencer>(GetSettingId(KCRC32StringNoCase("bailer"), 0));
}

void CAssetStepSequencer::OnPulse()
{
    // A figure without its gatekeeper still dances; it reports to nobody.
    if (m_Bailer != nullptr)
    {
        // Sent before m_On flips, so the negation passes the state the figure is about to take.
        m_Bailer->ReportFigure(!m_On, GroupOf(m_Index));
    }
    if (m_On)
    {
        StopClubAnimation(m_DanceAnimation);
        StopClubAnimation(m_IdleOnAnimation);
        PlayClubAnimation(m_IdleAnimation, 0);
        m_On = false;
        return;
    }
    StopClubAnimation(m_IdleAnimation);
    PlayClubAnimation(m_IdleOnAnimation, 0);
    m_On = true;
}

void CAssetStepSequencer::OnBeat(u32 step)
{
    if (!m_On || !DancesOn(m_Index, step))
    {
        return;
    }
    StopClubAnimation(m_IdleOnAnimation);
    StopClubAnimation(m_IdleAnimation);
    PlayClubAnimation(m_DanceAnimation, 1);
    // The dance is played with a count of 1; this flag lets Update notice its end and go back to
    // an idle animation.
    m_ReturnToIdle = true;
    m_SoundHandle = ClubRockSounds().Play(m_SoundCode, 1.0f);
}

void CAssetStepSequencer::Update(u32 dtMs)
{
    (void)dtMs;
    if (!m_ReturnToIdle || IsClubAnimationRunning(m_DanceAnimation))
    {
        return;
    }
    m_ReturnToIdle = false;
    // Chosen when the dance ends, so a pulse that arrived in the meantime is respected.
    PlayClubAnimation(m_On ? m_IdleOnAnimation : m_IdleAnimation, 0);
}

void CAssetStepSequencer::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    StopClubAnimation(m_DanceAnimation);
    StopClubAnimation(m_IdleOnAnimation);
    StopClubAnimation(m_IdleAnimation);
}

void CAssetStepSequencer::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    PlayClubAnimation(m_IdleAnimation, 0);
    // Does nothing if the figure is still listed, which it can be because Disable does not remove
    // it.
    JoinUpdateList(*this);
}

void CAssetStepSequencer::Pause()
{
    // The sound is paused even for a culled figure; its animations are left alone.
    ClubRockSounds().Pause(m_SoundHandle);
    if (m_Culled)
    {
        return;
    }
    for (Kavu::CAnimation* animation : {m_DanceAnimation, m_IdleOnAnimation, m_IdleAnimation})
    {
        if (IsClubAnimationRunning(animation))
        {
            animation->Pause();
        }
    }
}

void CAssetStepSequencer::Resume()
{
    ClubRockSounds().Resume(m_SoundHandle);
    if (m_Culled)
    {
        return;
    }
    if (Kavu::CAnimation* idle = m_On ? m_IdleOnAnimation : m_IdleAnimation)
    {
        idle->Resume();
    }
}

// Resets the timing but not m_On. Changing m_On here without a report would leave the gatekeeper's
// counts out of step.
void CAssetStepSequencer::OnLevelCheckpointRestore()
{
    m_Stopped = false;
    m_Timer = 0;
    m_Step = 0;
}

// ---- gatekeeper -----------------------------------------------------------------------

CAssetBailerStepSequencer::CAssetBailerStepSequencer()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_StaticBody = true;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_NeverCulled = false;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetBailerStepSequencer::Init()
{
    CAssetRhythmic::Init();
    m_GroupCounts[0] = m_GroupCounts[1] = m_GroupCounts[2] = 0;
    if (CComponentActor* actor = GetActor())
    {
        if (Kavu::CNode* root = actor->GetModelRoot())
        {
            // The scale is written straight into the local transformer, so the node is marked
            // dirty afterwards.
            root->GetLocalTransformer().SetScale(CKVector3(1.25f, 1.25f, 1.25f));
            root->SetTransformDirty();
        }
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.5f));
    }
    m_Snake = FindAssetAs<CAssetSnakeSystem>(GetSettingId(KCRC32StringNoCase("snake_to_activate"), 0));
}

// One figure per group is enough to open the way; the achievement in ReportFigure asks for full
// groups.
bool CAssetBailerStepSequencer::AllGroupsOn() const
{
    return m_GroupCounts[0] > 0 && m_GroupCounts[1] > 0 && m_GroupCounts[2] > 0;
}

bool CAssetBailerStepSequencer::IsBodyOn() const
{
    const CComponentPhysic* physic = GetPhysic();
    return physic != nullptr && physic->IsEnabled();
}

void CAssetBailerStepSequencer::PlayBack(f32 speed)
{
    if (HasLayer0(*this))
    {
        GetActor()->PlayAnimation(0, BACK, false, speed, 0);
    }
}

// Updates the count and then compares it with the body, which serves as the record of whether the
// way is closed. From counts 1, 0, 1 a report of true for group 2 gives 1, 1, 1 and opens. A later
// false for that group makes it 0 and closes again. A group outside 1 to 3 changes no count.
void CAssetBailerStepSequencer::ReportFigure(bool on, u8 group)
{
    if (group >= 1 && group <= 3)
    {
        // A report without its earlier counterpart never wraps a count: a
        // count below 0 would read as a dancing group.
        u8& count = m_GroupCounts[group - 1];
        if (on && count < 255)
        {
            ++count;
        }
        else if (!on && count > 0)
        {
            --count;
        }
    }
    if (m_GroupCounts[0] == GROUP_SIZES[0] && m_GroupCounts[1] == GROUP_SIZES[1] && m_GroupCounts[2] == GROUP_SIZES[2])
    {
        IPlayerActionHost& host = GetPlayerActionHost();
        if (!host.IsAchievementUnlocked(ACHIEVEMENT))
        {
            host.UnlockAchievement(ACHIEVEMENT);
        }
    }
    if (IsBodyOn())
    {
        if (!AllGroupsOn())
        {
            return;
        }
        // The body is not disabled here but in the next Update, so it is still solid when this
        // call returns.
        m_SwitchOffBody = true;
        PlayBack(1.0f);
        m_Open = true;
        m_Opening = true;
        if (m_Snake != nullptr)
        {
            m_Snake->Activate();
        }
        return;
    }
    if (AllGroupsOn())
    {
        return;
    }
    EnableObjectBody(*this, true);
    // Update took the gatekeeper off the list when the way opened. It has to return, or the idle
    // animation would not follow the closing one.
    JoinUpdateList(*this);
    PlayBack(-1.0f);
    m_Open = false;
}

void CAssetBailerStepSequencer::Update(u32 dtMs)
{
    (void)dtMs;
    // Completes the opening. After leaving the list no further updates come, and OnBeat drives the
    // animation from then on.
    if (m_SwitchOffBody)
    {
        m_SwitchOffBody = false;
        EnableObjectBody(*this, false);
        LeaveUpdateList(*this);
    }
    if (HasLayer0(*this) && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, IDLE, false);
    }
}

// Only the start of a contact with the player counts, so leaning on the body does not launch the
// player again and again. Once the reject animation ends, Update puts the idle back.
bool CAssetBailerStepSequencer::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || contact.m_Kind != eContactBegin)
    {
        return true;
    }
    StopLayer0(*this);
    PlayOnLayer0(*this, REJECT, false);
    player->Launch(REJECT_X, REJECT_Z);
    return true;
}

void CAssetBailerStepSequencer::OnBeat(u32 step)
{
    if (!m_Open)
    {
        return;
    }
    // Holds back the headbang until the opening animation has ended. The beat that finds it
    // finished only clears the flag, so the first headbang comes on a later even step.
    if (m_Opening)
    {
        if (IsLayer0Finished(*this))
        {
            m_Opening = false;
        }
        return;
    }
    if (step % 2 != 0 || !HasLayer0(*this))
    {
        return;
    }
    GetActor()->StopAnimation(0, kSequencerHeadbangFadeMs);
    PlayOnLayer0(*this, HEADBANG, false);
}

void CAssetBailerStepSequencer::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetBailerStepSequencer::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    // An open way stays open when the object comes back into range, and without a body it needs no
    // updates.
    if (!AllGroupsOn())
    {
        EnableObjectBody(*this, true);
    }
    if (IsBodyOn())
    {
        JoinUpdateList(*this);
    }
}

} // namespace game
