/*
 * Moves two kinds of platform between two fixed points and turns their place on the way into sound
 * volumes. Contacts set a flag that the player stands on top; the next PreUpdate reads it,
 * advances the trip, offers the platform to the player as carrier and then clears the flag. The
 * fader cursor sinks under the player and climbs back without one. The slider knob moves along its
 * slot under a player on top of it, or by itself after a respawn, and passes its value on to its
 * synced knobs.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_carrier_choice.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include <algorithm>

namespace game
{

namespace
{

// For a unit normal this allows a tilt of about 26 degrees from straight up.
constexpr f32 kOnTopNormal = 0.9f;

const CCursorCrossFade::SKeys kFaderKeys = {{"id_sfx_top", "id_sfx_bottom"},
                                            {"top_sound_max_volume", "bottom_sound_max_volume"}};
const CCursorCrossFade::SKeys kKnobKeys = {{"id_sfx_start", "id_sfx_end"},
                                           {"start_sound_max_volume", "end_sound_max_volume"}};

bool InTransition()
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr && level->GetClock().IsInTransition();
}

// The player standing on the receiver, alive; null otherwise. The normals
// point up to it: the first point's, or with anyPoint the first that does.
CAssetPlayer* PlayerOnTop(const CContactInfo& contact, bool anyPoint)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || player->GetState() == PlayerState::Dead)
    {
        return nullptr;
    }
    // One point decides unless anyPoint is set; then the points are searched up to the array's
    // size, whatever count the contact reports.
    const s32 points =
        anyPoint ? std::min(contact.m_PointCount, s32(CContactInfo::MAX_POINTS)) : std::min(contact.m_PointCount, 1);
    for (s32 i = 0; i < points; ++i)
    {
        if (contact.m_Points[i].m_Normal.z > kOnTopNormal)
        {
            return player;
        }
    }
    return nullptr;
}

// The volume the level's sound effects play at (1 without an audio manager).
f32 SoundEffectVolume()
{
    const CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->GetUserVolume(CAudioManager::eChannelEffects) *
                                  audio->GetBaseVolume(CAudioManager::eChannelEffects)
                            : 1.0f;
}

void StopKnob(CAsset& asset, CKVector2& written)
{
    written = CKVector2();
    if (CComponentPhysic* physic = asset.GetPhysic())
    {
        physic->SetLinearVelocity(written);
    }
}

// The height a carried player stands at once the knob has made the
// frame's move (the world matrix brought up to date first).
f32 CarryHeightOf(CAsset& asset, f32 rise, f32 lift)
{
    Kavu::CNode& node = asset.GetNode();
    node.UpdateWorldMatrix();
    // The node still stands where the frame began, so the caller's rise is added: a node at 4 with
    // a rise of 0.2 gives 4.2 plus the lift.
    return node.GetWorldPosition().z + rise + lift;
}

} // namespace

// ---- fader cursor ----------------------------------------------------------------------

CAssetCursor::CAssetCursor() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetCursor::Init()
{
    CAssetNeedToFollow::Init();
    m_Sounds.CollectMixingVolumes();
    m_Sounds.Read(*this, kFaderKeys);
    m_OffsetZ = GetSettingFloat(KCRC32::Hash("offset_z"), m_OffsetZ);
    m_SpeedUp = GetSettingFloat(KCRC32::Hash("speed_up"), m_SpeedUp);
    m_SpeedDown = GetSettingFloat(KCRC32::Hash("speed_down"), m_SpeedDown);
    m_Top = GetWorldPosition();
    m_TravelStart = m_TravelTarget = m_Top;
    // The sign of offset_z doesn't matter: 3 and -3 both put the bottom 3 below the top.
    m_Bottom = m_Top - CKVector3(0.0f, 0.0f, std::fabs(m_OffsetZ));
}

void CAssetCursor::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
    // Left on, a kinematic body would go on moving while culled.
    StopKnob(*this, m_Velocity);
}

void CAssetCursor::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

bool CAssetCursor::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind == eContactEnd || InTransition())
    {
        return true;
    }
    if (PlayerOnTop(contact, true) != nullptr)
    {
        m_PlayerOnTop = true;
    }
    return true;
}

void CAssetCursor::CarryPlayer(CAssetPlayer& player)
{
    OfferCarrier(player, *this, m_TravelTarget.z - m_TravelStart.z);
}

void CAssetCursor::PreUpdate(u32 dtMs)
{
    if (m_Culled)
    {
        return;
    }
    CAssetPlayer* player = LevelPlayer();
    // Three cases: with nobody on top the trip goes up; with a player on top and no
    // m_GroundSpecial it goes down; with m_GroundSpecial set the last trip is kept.
    if (!m_PlayerOnTop)
    {
        m_TravelTarget = m_Top;
        m_TravelStart = m_Bottom;
    }
    else if (player == nullptr || !player->m_GroundSpecial)
    {
        m_TravelTarget = m_Bottom;
        m_TravelStart = m_Top;
    }
    const CKVector3 old = GetWorldPosition();
    CKVector3 at = old;
    // A dash holds the cursor: at stays equal to old, so the follow delta and the body's velocity
    // come out as 0.
    const bool dashing = player != nullptr && player->GetState() == PlayerState::Dash;
    if ((m_TravelTarget - old).Length() > 0.0f && !dashing)
    {
        m_Speed = m_PlayerOnTop ? m_SpeedDown : m_SpeedUp;
        bool arrived = false;
        at = Advance(old, dtMs, arrived);
        m_PreviousValue = m_Value;
        // 0 at the top and 1 at the bottom: with the top at 10 and the bottom at 6, a cursor at 9
        // gives 0.25.
        m_Value = CursorValue(at, m_Top, (m_TravelTarget - m_TravelStart).Length());
        if (m_Value != m_PreviousValue)
        {
            m_Sounds.Apply(m_Value);
        }
    }
    m_FollowDelta = at - old;
    // Must come before StepMover, which may place the node on the new point; the move would then
    // be counted twice in the height.
    m_FollowExtra = CarryHeightOf(*this, m_FollowDelta.z, CARRY_LIFT);
    if (m_PlayerOnTop && player != nullptr)
    {
        CarryPlayer(*player);
    }
    // Cleared once the frame has used it, so a contact has to set it again before the next
    // PreUpdate or the cursor turns back up.
    m_PlayerOnTop = false;
    m_Velocity = StepMover(*this, old, at, dtMs);
}

// ---- slider knob -----------------------------------------------------------------------

CAssetCursorPulsable::CAssetCursorPulsable() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetCursorPulsable::Init()
{
    CAssetTuner::Init();
    LeaveBeats(*this);
    m_OffsetX = GetSettingFloat(KCRC32::Hash("offset_x"), m_OffsetX);
    m_OffsetZ = GetSettingFloat(KCRC32::Hash("offset_z"), m_OffsetZ);
    m_Sounds.CollectMixingVolumes();
    m_Loop.m_Code = SoundCodeSetting(*this, KCRC32::Hash("id_loop_sfx"));
    m_Synced.Resolve(*this, KCRC32::Hash("cursors_to_sync"));
    m_Sounds.Read(*this, kKnobKeys);
    m_Home = GetWorldPosition();
    // The trip starts at home too: a respawn before the knob was ever held
    // finds it where its trip began.
    m_TravelStart = m_TravelTarget = m_Home;
    m_Far = m_Home + CKVector3(m_OffsetX, 0.0f, m_OffsetZ);
    m_Length = (m_Far - m_Home).Length();
    // A speed equal to the length makes a full trip last one second, whatever the offsets: 3 and 4
    // give a length of 5 and a speed of 5.
    m_Speed = m_Length;
}

void CAssetCursorPulsable::Start()
{
    if (!m_Culled && m_Loop.m_Handle == 0)
    {
        StartLoop();
    }
    // Slide applies the volumes while the knob travels, so the mix for the resting place has to be
    // set here.
    m_Sounds.Apply(m_Value);
}

void CAssetCursorPulsable::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, false);
    LeaveUpdateList(*this);
    m_Loop.Stop();
}

void CAssetCursorPulsable::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, true);
    JoinUpdateList(*this);
    StartLoop();
}

void CAssetCursorPulsable::OnLevelMusicRestart()
{
    if (m_Culled)
    {
        return;
    }
    m_Loop.Stop();
    ++m_Loop.m_Restarts;
    StartLoop();
}

void CAssetCursorPulsable::StartLoop()
{
    m_Loop.Stop();
    // The new loop starts silent, and the remembered fade has to say so, or FadeLoop could take a
    // wanted volume for one already asked.
    m_LoopVolume = 0.0f;
    m_LoopFadeMs = 0;
    CAudioManager* audio = CAudioManager::GetInstance();
    if (m_Loop.m_Code != 0 && audio != nullptr)
    {
        m_Loop.m_Handle = audio->PlayLoopAtVolume(m_Loop.m_Code, 0.0f);
    }
}

void CAssetCursorPulsable::FadeLoop(f32 volume, u32 fadeMs)
{
    // Asked once: a fade asked again every frame would start over each time.
    if (volume == m_LoopVolume)
    {
        return;
    }
    m_LoopVolume = volume;
    m_LoopFadeMs = fadeMs;
    CKSoundWorldXA2* world = ObjectSoundWorld();
    CKSoundInstance* instance =
        world != nullptr && m_Loop.m_Handle != 0 ? world->GetInstance(m_Loop.m_Handle) : nullptr;
    if (instance != nullptr)
    {
        instance->FadeTo(fadeMs, volume);
    }
}

void CAssetCursorPulsable::Hold(bool up)
{
    CAssetTuner::Hold(up);
    CLevel* level = CLevel::GetInstance();
    m_HeldCheckpoint = level != nullptr ? level->m_Checkpoint : nullptr;
}

bool CAssetCursorPulsable::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind == eContactEnd)
    {
        return true;
    }
    if (PlayerOnTop(contact, false) != nullptr)
    {
        m_PlayerOnTop = true;
        m_Tunable = true;
    }
    // Clears m_Tunable unless a contact since the last PreUpdate found the player on top, so a
    // second contact in the same frame doesn't undo the first.
    if (!m_PlayerOnTop)
    {
        m_Tunable = false;
    }
    return true;
}

void CAssetCursorPulsable::ChooseDirection(bool towardsFar)
{
    m_TravelTarget = towardsFar ? m_Far : m_Home;
    m_TravelStart = towardsFar ? m_Home : m_Far;
    // Synced knobs get the same direction between their own ends; one on its way back after a
    // respawn keeps its trip.
    m_Synced.ForEach<CAssetCursorPulsable>(
        [towardsFar](CAssetCursorPulsable& knob)
        {
            if (!knob.m_AutoReturn)
            {
                knob.m_TravelTarget = towardsFar ? knob.m_Far : knob.m_Home;
                knob.m_TravelStart = towardsFar ? knob.m_Home : knob.m_Far;
            }
        });
}

CKVector3 CAssetCursorPulsable::Slide(u32 dtMs)
{
    const CKVector3 old = GetWorldPosition();
    CKVector3 at = old;
    if ((m_TravelTarget - old).Length() > 0.0f)
    {
        bool arrived = false;
        at = Advance(old, dtMs, arrived);
        if (arrived)
        {
            m_AutoReturn = false;
            FadeLoop(0.0f, LOOP_OUT_MS);
        }
        m_Value = CursorValue(at, m_Home, (m_TravelTarget - m_TravelStart).Length());
        m_Sounds.Apply(m_Value);
        const f32 value = m_Value;
        // The value is shared, not the step, so a synced knob of another length stands at the same
        // fraction: 0.5 is the middle of either slot.
        m_Synced.ForEach<CAssetCursorPulsable>([value, arrived](CAssetCursorPulsable& knob)
                                               { knob.SetValue(value, arrived); });
    }
    else
    {
        // Already on the target: a return with nothing left to travel ends here, and the knob can
        // rest again.
        m_AutoReturn = false;
    }
    m_FollowDelta = at - old;
    m_FollowExtra = CarryHeightOf(*this, m_FollowDelta.z, CARRY_LIFT);
    return at;
}

void CAssetCursorPulsable::PreUpdate(u32 dtMs)
{
    // Being held isn't enough to slide: it chooses the direction and sounds the loop, while a
    // player on top or a return makes the move.
    const bool moving = m_PlayerOnTop || m_AutoReturn;
    if (m_Culled || (!m_Held && !moving))
    {
        FadeLoop(0.0f, LOOP_OUT_MS);
        m_PlayerOnTop = false;
        StopKnob(*this, m_Velocity);
        return;
    }
    if (m_Held)
    {
        const bool horizontal = m_UseHorizontalTune;
        const f32 home = horizontal ? m_Home.x : m_Home.z;
        const f32 far = horizontal ? m_Far.x : m_Far.z;
        // Up means towards the greater coordinate. With home at 2 and far at 6, up goes far and
        // down goes home; with far at -4 it is the other way round. Equal coordinates lead home
        // both ways.
        ChooseDirection(m_Up ? home < far : home > far);
    }
    // The loop sounds while a held knob still has a way to go.
    const bool underWay = (m_TravelTarget - GetWorldPosition()).Length() > 0.0f;
    if (m_Held && underWay)
    {
        FadeLoop(SoundEffectVolume(), LOOP_IN_MS);
    }
    else
    {
        FadeLoop(0.0f, LOOP_OUT_MS);
    }
    const CKVector3 old = GetWorldPosition();
    const CKVector3 at = moving ? Slide(dtMs) : old;
    CAssetPlayer* player = m_PlayerOnTop ? LevelPlayer() : nullptr;
    if (player != nullptr)
    {
        OfferCarrier(*player, *this, m_TravelTarget.z - m_TravelStart.z);
    }
    m_PlayerOnTop = false;
    m_Velocity = StepMover(*this, old, at, dtMs);
}

void CAssetCursorPulsable::SetValue(f32 value, bool arrived)
{
    // A knob returning by itself ignores its partners, which would otherwise pull it off its trip.
    if (m_AutoReturn)
    {
        return;
    }
    if (arrived)
    {
        FadeLoop(0.0f, LOOP_OUT_MS);
    }
    m_Value = value;
    m_Sounds.Apply(m_Value);
    // Placed, not stepped: its own frame may already have run, and could
    // not stop a body it set moving.
    SetPosition(m_Home + (m_Far - m_Home) * value);
    StopKnob(*this, m_Velocity);
}

void CAssetCursorPulsable::ResetOnRespawn()
{
    const CLevel* level = CLevel::GetInstance();
    const CAsset* checkpoint = level != nullptr ? level->m_Checkpoint : nullptr;
    // No return when the checkpoint has changed since the last hold, or when the knob is still
    // near the start of its trip. Two null checkpoints count as the same.
    if (checkpoint != m_HeldCheckpoint || (GetWorldPosition() - m_TravelStart).Length() <= RETURN_DISTANCE)
    {
        return;
    }
    // The ends are set here whichever way the last trip went; m_AutoReturn then lets PreUpdate
    // slide the knob home without a player on it.
    m_TravelStart = m_Far;
    m_TravelTarget = m_Home;
    m_AutoReturn = true;
    m_PlayerOnTop = false;
    m_Tunable = false;
}

} // namespace game
