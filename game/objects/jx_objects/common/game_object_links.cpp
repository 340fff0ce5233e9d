/*
 * Finds the player behind a contact and the running level's beat clock, and drives an object's
 * looping sound. A loop is held only as a handle into the audio manager's sound world: Restart
 * stores it, Stop clears it, and the volume and playing queries look the instance up through it on
 * each call. Without a level, audio manager or sound world, the functions fall back to null, 0 or
 * full volume.
 */
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include <cmath>

namespace game
{

CAssetPlayer* PlayerOfContact(const CContactInfo& contact)
{
    return contact.m_OtherAsset != nullptr ? AsPlayer(AssetOf(contact.m_OtherAsset)) : nullptr;
}

CBeatClock* RunningLevelClock()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    return level != nullptr ? &level->GetClock() : nullptr;
}

f32 ObjectLoopRange(f32 radius)
{
    // With listener height 30 and radius 40 the range is 50; with no sound world the height counts
    // as 0 and a positive radius is returned unchanged.
    CAudioManager* audio = CAudioManager::GetInstance();
    const CKSoundWorldXA2* world = audio != nullptr ? audio->GetWorld() : nullptr;
    const f32 h = world != nullptr ? world->GetListenerHeight() : 0.0f;
    return std::sqrt(h * h + radius * radius);
}

void SObjectLoop::Stop()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    if (m_Handle != 0 && audio != nullptr && audio->GetWorld() != nullptr)
    {
        audio->GetWorld()->StopSound(m_Handle, 0);
    }
    // Cleared even when there was no world to stop the sound in, so a stale handle is never used
    // again.
    m_Handle = 0;
}

void SObjectLoop::Restart(const CKVector3& position)
{
    Stop();
    // Counted before the checks below, so a restart that starts no sound still counts; the handle
    // is then 0 from Stop.
    ++m_Restarts;
    CAudioManager* audio = CAudioManager::GetInstance();
    if (m_Code == 0 || audio == nullptr)
    {
        return;
    }
    // With a range of 0 or less the loop is not positional and the position is ignored.
    m_Handle = m_Range > 0.0f ? audio->PlayLoop3DAtVolume(m_Code, position, m_Range, m_Volume)
                              : audio->PlayLoopAtVolume(m_Code, m_Volume);
}

namespace
{

CKSoundInstance* LoopInstance(u32 handle)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return handle != 0 && audio != nullptr && audio->GetWorld() != nullptr ? audio->GetWorld()->GetInstance(handle)
                                                                           : nullptr;
}

} // namespace

bool SObjectLoop::IsPlaying() const
{
    return LoopInstance(m_Handle) != nullptr;
}

void SObjectLoop::SetVolume(f32 volume) const
{
    if (CKSoundInstance* instance = LoopInstance(m_Handle))
    {
        // m_Volume stays as it was, so the next Restart begins at that volume and not at this one.
        instance->SetVolume(volume);
    }
}

void SObjectLoop::FadeTo(f32 volume, u32 ms) const
{
    if (CKSoundInstance* instance = LoopInstance(m_Handle))
    {
        instance->FadeTo(ms, volume);
    }
}

f32 ObjectEffectsVolume()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    const CKSoundFXManager* effects =
        audio != nullptr && audio->GetWorld() != nullptr ? audio->GetWorld()->GetFXManager() : nullptr;
    return effects != nullptr ? effects->GetVolume() : 1.0f;
}

} // namespace game
