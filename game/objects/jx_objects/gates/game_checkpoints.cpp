/*
 * Makes an object the level's current checkpoint, either when the player walks into its trigger or
 * when something activates it. Both classes go through the same helpers: the activation look is
 * shown, the level is told, and the sound's handle is kept for Pause and Resume. The level holds
 * which checkpoint is current, and both classes compare themselves with it so that taking the same
 * one twice replays nothing.
 */
#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/settings/game_settings.h"

#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetCheckpoint);
JX_REGISTER_ASSET_CLASS(CAssetActivableCheckpoint);

u32 LinkCheckpointClasses()
{
    // Combining the two values reads both registrations, so one call refers to both classes.
    return s_RegisteredCAssetCheckpoint ^ s_RegisteredCAssetActivableCheckpoint;
}

namespace
{

constexpr u32 kCheckpointSound = 0x43485054u; // "CHPT"
constexpr u32 kThemeCEntityFlag = 0x1000000u;
constexpr s32 kFlashMs = 1000;

char CheckpointTheme()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    // Without settings the letter is 0, which matches no theme, so the model keeps its plain
    // flags.
    return settings != nullptr ? settings->GetThemeLetter() : 0;
}

void InitCheckpointModel(CAsset& checkpoint)
{
    PlayOnLayer0(checkpoint, CAssetCheckpoint::IDLE_ANIMATION, true);
    CComponentActor* actor = checkpoint.GetActor();
    if (actor != nullptr && CheckpointTheme() == 'C')
    {
        actor->SetEntityFlags(kThemeCEntityFlag);
    }
}

// "load" and the glitch of the theme ('A' and 'Z' the glitch, 'B' the dub
// glitch, others none), skipped while the post-processes are not made.
void ShowCheckpointActivation(CAsset& checkpoint)
{
    PlayOnLayer0(checkpoint, CAssetCheckpoint::LOAD_ANIMATION, false);
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    // Both effects must exist whatever the theme, since the choice between them is not made here.
    if (post != nullptr && post->GetGlitch() != nullptr && post->GetGlitchDub() != nullptr)
    {
        post->StartGlitch(kFlashMs);
    }
}

// The level's checkpoint becomes this one (its look shown first), then
// "CHPT"; the handle of the sound.
u32 TakeCheckpoint(CAsset& checkpoint)
{
    CLevel* level = CLevel::GetInstance();
    if (level == nullptr)
    {
        // A handle of 0 stands for no sound; ResumeCheckpointSound tests for it.
        return 0;
    }
    level->SetCheckpoint(&checkpoint);
    return level->PlaySoundOnce(kCheckpointSound, 1.0f);
}

// The sound world pauses "CHPT"; the audio manager resumes it.
void ResumeCheckpointSound(u32 handle)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    CKSoundWorldXA2* world = ObjectSoundWorld();
    // The sound plays once and may have ended during the pause, so the handle is looked up in the
    // sound world before it is resumed.
    if (handle != 0 && audio != nullptr && world != nullptr && world->GetInstance(handle) != nullptr)
    {
        audio->ResumeSound(handle);
    }
}

bool IsCurrentCheckpoint(const CAsset& checkpoint)
{
    const CLevel* level = CLevel::GetInstance();
    // Compares addresses, so the answer is about this very object. With no level, no checkpoint is
    // current.
    return level != nullptr && level->m_Checkpoint == &checkpoint;
}

} // namespace

// ---- walked-in checkpoint ----------------------------------------------------------------

CAssetCheckpoint::CAssetCheckpoint()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetCheckpoint::Init()
{
    InitCheckpointModel(*this);
}

void CAssetCheckpoint::OnTriggerEnter(CContactInfo& contact)
{
    // Contacts of anything but the player are ignored. Walking back into the current checkpoint is
    // ignored too, so neither the animation nor the sound starts again until another checkpoint
    // has been taken.
    if (PlayerOfContact(contact) == nullptr || IsCurrentCheckpoint(*this))
    {
        return;
    }
    ShowActivation();
    m_SoundHandle = TakeCheckpoint(*this);
}

void CAssetCheckpoint::ShowActivation()
{
    ShowCheckpointActivation(*this);
}

void CAssetCheckpoint::ShowDeactivation()
{
    PlayOnLayer0(*this, OFF_ANIMATION, false);
}

void CAssetCheckpoint::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    // The trigger goes with the model, so a culled checkpoint cannot be taken by contact; Enable
    // restores both.
    EnableObjectTrigger(*this, false);
}

void CAssetCheckpoint::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
}

void CAssetCheckpoint::Pause()
{
    PauseObjectSound(m_SoundHandle, true);
}

void CAssetCheckpoint::Resume()
{
    ResumeCheckpointSound(m_SoundHandle);
}

// ---- activated checkpoint ----------------------------------------------------------------

CAssetActivableCheckpoint::CAssetActivableCheckpoint()
{
    SetActor(AddComponent<CComponentActor>());
}

void CAssetActivableCheckpoint::Init()
{
    InitCheckpointModel(*this);
    // This checkpoint is taken through Activate and needs no beat calls.
    LeaveBeats(*this);
}

void CAssetActivableCheckpoint::Activate()
{
    // Set before the early return, so a checkpoint that is already current still counts as active.
    m_Active = true;
    if (IsCurrentCheckpoint(*this))
    {
        return;
    }
    ShowActivation();
    m_SoundHandle = TakeCheckpoint(*this);
}

void CAssetActivableCheckpoint::ShowActivation()
{
    ShowCheckpointActivation(*this);
}

void CAssetActivableCheckpoint::ShowDeactivation()
{
    PlayOnLayer0(*this, OFF_ANIMATION, false);
}

void CAssetActivableCheckpoint::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // There is no trigger to switch off here, and Activate does not look at visibility, so a
    // hidden checkpoint can still be taken.
    ShowObjectModel(*this, false);
}

void CAssetActivableCheckpoint::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
}

void CAssetActivableCheckpoint::Pause()
{
    PauseObjectSound(m_SoundHandle, true);
}

void CAssetActivableCheckpoint::Resume()
{
    ResumeCheckpointSound(m_SoundHandle);
}

} // namespace game
