/*
 * Plays looping ambient sounds at an object's position or at a model node it follows. One class
 * holds a single loop; the other runs three loops at once and makes the one of the current
 * universe audible. Init fills in the loops, Start activates them unless the setting says no, and
 * m_Active then records that sound is wanted while culling stops and restarts it. Update moves the
 * object and its sounds with the followed node.
 */
#include "jx_objects/sound/game_sound_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/audio/game_audio_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/scene/kavu_node.h"

namespace game
{

namespace
{

const u32 kAmbientFollowKey = KCRC32StringNoCase("asset_to_follow");
const u32 kAmbientNodeKey = KCRC32StringNoCase("node_name");
const u32 kAmbientVolumeKey = KCRC32StringNoCase("volume");
const u32 kAmbientStartKey = KCRC32StringNoCase("start_on_create");

CKVector3 NodeWorldPosition(Kavu::CNode& node)
{
    // The node may have moved since its matrix was last computed, so the matrix is refreshed
    // before the position is read.
    node.UpdateWorldMatrix();
    return node.GetWorldPosition();
}

void MoveAmbientSound(u32 handle, const CKVector3& at)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    if (handle != 0 && audio != nullptr)
    {
        audio->SetSoundPosition(handle, at);
    }
}

// What both ambiences are for culling: a fixed box of the circle radius.
void SetAmbientCulling(CAsset& asset)
{
    asset.m_NeverCulled = false;
    asset.m_RefreshBoundsBeforeCulling = false;
    asset.m_CullingCategories = 1;
}

} // namespace

// Null makes the owner play at its own position, as when there is no asset to follow, no actor or
// no model. An empty node name picks the model's root.
Kavu::CNode* FollowedSoundNode(const CGameObject& owner)
{
    CAsset* followed = FindAssetByReference(owner.GetSettingId(kAmbientFollowKey, 0));
    const CComponentActor* actor = followed != nullptr ? followed->GetActor() : nullptr;
    if (actor == nullptr || actor->GetModel() == nullptr)
    {
        return nullptr;
    }
    const char* name = owner.GetSettingString(kAmbientNodeKey, "");
    return name[0] == '\0' ? actor->GetModelRoot() : actor->FindModelNode(KCRC32StringNoCase(name));
}

// ---- ambient sound --------------------------------------------------------------------

CAssetAmbientSound::CAssetAmbientSound()
{
    SetAmbientCulling(*this);
}

CAssetAmbientSound::~CAssetAmbientSound()
{
    m_Loop.Stop();
}

void CAssetAmbientSound::ComputeBounds()
{
    // A radius of 10 gives half sizes of 10, 1 and 10, a box of 20 by 2 by 20 around the circle.
    m_Bounds.m_HalfSize = CKVector3(m_Radius, 1.0f, m_Radius);
}

void CAssetAmbientSound::Init()
{
    LeaveBeats(*this);
    m_FollowedNode = FollowedSoundNode(*this);
    m_Loop.m_Code = SoundCodeSetting(*this, KCRC32StringNoCase("sound_id"));
    m_Volume = GetSettingFloat(kAmbientVolumeKey, 1.0f);
    m_Loop.m_Volume = m_Volume;
    m_Loop.m_Range = ObjectLoopRange(m_Radius);
}

void CAssetAmbientSound::Start()
{
    if (GetSettingBool(kAmbientStartKey, true))
    {
        Activate();
        return;
    }
    LeaveUpdateList(*this);
}

CKVector3 CAssetAmbientSound::SoundPosition()
{
    return m_FollowedNode != nullptr ? NodeWorldPosition(*m_FollowedNode) : GetWorldPosition();
}

void CAssetAmbientSound::StartLoop()
{
    m_Loop.Restart(SoundPosition());
}

// Updates are only needed to track a node; a sound in a fixed place stays off the list. If the
// object is culled, the loop is not started here and m_Active tells Enable to do it.
void CAssetAmbientSound::Activate()
{
    m_Active = true;
    if (m_FollowedNode != nullptr)
    {
        JoinUpdateList(*this);
    }
    else
    {
        LeaveUpdateList(*this);
    }
    if (m_Culled)
    {
        return;
    }
    StartLoop();
}

void CAssetAmbientSound::Deactivate()
{
    if (m_Active)
    {
        m_Loop.Stop();
    }
    LeaveUpdateList(*this);
    m_Active = false;
}

void CAssetAmbientSound::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        m_Loop.Stop();
    }
}

void CAssetAmbientSound::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        StartLoop();
    }
}

void CAssetAmbientSound::Update(u32 dtMs)
{
    // Only a dtMs of exactly LONG_FRAME_MS restarts the loop; other values pass by.
    if (dtMs == LONG_FRAME_MS && m_Active)
    {
        RestartSound();
    }
    if (!m_Active || m_FollowedNode == nullptr)
    {
        return;
    }
    const CKVector3 at = NodeWorldPosition(*m_FollowedNode);
    SetPosition(at);
    MoveAmbientSound(m_Loop.m_Handle, at);
}

void CAssetAmbientSound::RestartSound()
{
    // A handle of 0 means there is no loop to restart, and this call must not begin one.
    if (m_Active && m_Loop.m_Handle != 0)
    {
        StartLoop();
    }
}

void CAssetAmbientSound::OnTransition()
{
    if (m_Active && m_Loop.m_Handle != 0)
    {
        PauseObjectSound(m_Loop.m_Handle, true);
    }
}

// ---- ambient sound per universe -------------------------------------------------------

CAssetAmbientSoundUniverse::CAssetAmbientSoundUniverse()
{
    SetAmbientCulling(*this);
}

CAssetAmbientSoundUniverse::~CAssetAmbientSoundUniverse()
{
    StopLoops();
}

void CAssetAmbientSoundUniverse::ComputeBounds()
{
    m_Bounds.m_HalfSize = CKVector3(m_Radius, 1.0f, m_Radius);
}

void CAssetAmbientSoundUniverse::Init()
{
    static const u32 keys[UNIVERSES] = {KCRC32StringNoCase("sound_id_universe_1"),
                                        KCRC32StringNoCase("sound_id_universe_2"),
                                        KCRC32StringNoCase("sound_id_universe_3")};
    LeaveBeats(*this);
    m_FollowedNode = FollowedSoundNode(*this);
    m_Volume = GetSettingFloat(kAmbientVolumeKey, 1.0f);
    const f32 range = ObjectLoopRange(m_Radius);
    for (u32 u = 0; u < UNIVERSES; ++u)
    {
        m_Loops[u].m_Code = SoundCodeSetting(*this, keys[u]);
        m_Loops[u].m_Range = range;
        // All three loops begin silent; FadeUniverse is what raises one.
        m_Loops[u].m_Volume = 0.0f;
    }
}

void CAssetAmbientSoundUniverse::Start()
{
    if (GetSettingBool(kAmbientStartKey, true))
    {
        Activate();
        return;
    }
    LeaveUpdateList(*this);
}

f32 CAssetAmbientSoundUniverse::GetAudibleVolume() const
{
    // A volume of 0.5 with the effects volume at 0.5 gives 0.25.
    return m_Volume * ObjectEffectsVolume();
}

CKVector3 CAssetAmbientSoundUniverse::SoundPosition()
{
    return m_FollowedNode != nullptr ? NodeWorldPosition(*m_FollowedNode) : GetWorldPosition();
}

void CAssetAmbientSoundUniverse::StopLoops()
{
    for (SObjectLoop& loop : m_Loops)
    {
        loop.Stop();
    }
}

// Starts all three loops at the same point, silent ones included, then fades in the current
// universe. With the others already running, SetUniverse needs nothing but two fades.
void CAssetAmbientSoundUniverse::StartLoops()
{
    const CKVector3 at = SoundPosition();
    for (SObjectLoop& loop : m_Loops)
    {
        loop.Restart(at);
    }
    FadeUniverse(m_Universe, GetAudibleVolume());
}

void CAssetAmbientSoundUniverse::FadeUniverse(u8 universe, f32 volume) const
{
    // Guards the array index; a number past the last universe does nothing.
    if (universe < UNIVERSES)
    {
        m_Loops[universe].FadeTo(volume, FADE_MS);
    }
}

void CAssetAmbientSoundUniverse::RestartSounds()
{
    if (m_Active && !m_Culled)
    {
        StartLoops();
    }
}

void CAssetAmbientSoundUniverse::Activate()
{
    m_Active = true;
    if (m_FollowedNode != nullptr)
    {
        JoinUpdateList(*this);
    }
    else
    {
        LeaveUpdateList(*this);
    }
    if (!m_Culled)
    {
        StartLoops();
    }
}

void CAssetAmbientSoundUniverse::Deactivate()
{
    if (m_Active)
    {
        StopLoops();
    }
    LeaveUpdateList(*this);
    m_Active = false;
}

void CAssetAmbientSoundUniverse::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        StopLoops();
    }
}

void CAssetAmbientSoundUniverse::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // Must come before StartLoops, which fades in m_Universe. A change made while culled takes
    // effect here.
    m_Universe = m_PendingUniverse;
    if (m_Active)
    {
        StartLoops();
    }
}

void CAssetAmbientSoundUniverse::Update(u32 dtMs)
{
    if (dtMs == CAssetAmbientSound::LONG_FRAME_MS)
    {
        RestartSounds();
    }
    if (!m_Active || m_FollowedNode == nullptr)
    {
        return;
    }
    const CKVector3 at = NodeWorldPosition(*m_FollowedNode);
    SetPosition(at);
    // The silent loops move too, so that a later fade brings them in at the right place.
    for (const SObjectLoop& loop : m_Loops)
    {
        MoveAmbientSound(loop.m_Handle, at);
    }
}

void CAssetAmbientSoundUniverse::SetUniverse(u8 universe)
{
    // Only the three universes have loops.
    if (universe >= UNIVERSES)
    {
        return;
    }
    // Kept also while in view, so that Enable takes the universe the level
    // is in and never an older one.
    m_PendingUniverse = universe;
    if (m_Culled || universe == m_Universe)
    {
        return;
    }
    // The old loop must be faded before m_Universe is overwritten. Going from 0 to 2 takes loop 0
    // down to silence and brings loop 2 up to the audible volume, both over FADE_MS, so the two
    // cross.
    FadeUniverse(m_Universe, 0.0f);
    m_Universe = universe;
    FadeUniverse(universe, GetAudibleVolume());
}

void CAssetAmbientSoundUniverse::OnTransition()
{
    if (!m_Active)
    {
        return;
    }
    // The loops are paused, not stopped, and m_Active stays set, so RestartSounds can start them
    // again.
    for (const SObjectLoop& loop : m_Loops)
    {
        PauseObjectSound(loop.m_Handle, true);
    }
}

} // namespace game
