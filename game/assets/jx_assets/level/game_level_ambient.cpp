/*
 * Keeps the level's running loops in three parallel lists, where one index gives the same sound's
 * handle, code and base volume. Entries come in through Append and leave through an erase at one
 * index of all three lists, so their lengths stay equal. Where there is no sound output or the
 * handle is 0, the sound call is skipped.
 */
#include "jx_assets/level/game_level_ambient.h"

namespace game
{

void CLevelAmbientSounds::Append(u32 handle, u32 code, float volume)
{
    m_Handles.push_back(handle);
    m_Codes.push_back(code);
    m_Volumes.push_back(volume);
}

bool CLevelAmbientSounds::AddAmbient(u32 code, u32 fadeMs, float volume)
{
    if (m_Out == nullptr || m_Handles.size() >= kMaxEntries)
    {
        return false;
    }
    const u32 handle = m_Out->PlayLoop(code, 0.0f);
    if (handle == 0)
    {
        return false;
    }
    m_Out->SetVolume(handle, volume, fadeMs);
    // The list keeps the instance's base volume; the requested volume went to SetVolume as the
    // target of the fade.
    Append(handle, code, m_Out->GetBaseVolume(handle));
    return true;
}

void CLevelAmbientSounds::AddRecorded(u32 code, u32 fadeMs, float volume)
{
    if (m_Handles.size() >= kMaxEntries)
    {
        return;
    }
    u32 handle = 0;
    float base = 1.0f;
    if (m_Out != nullptr && code != 0)
    {
        // Without a fade the loop starts at its full volume, since SetVolume is then not called.
        handle = m_Out->PlayLoop(code, fadeMs > 0 ? 0.0f : volume);
        if (handle != 0)
        {
            if (fadeMs > 0)
            {
                m_Out->SetVolume(handle, volume, fadeMs);
            }
            base = m_Out->GetBaseVolume(handle);
        }
    }
    Append(handle, code, base);
}

u32 CLevelAmbientSounds::RemoveAmbient(u32 code, u32 fadeMs, bool keepPlaying)
{
    for (size_t i = 0; i < m_Codes.size(); ++i)
    {
        if (m_Codes[i] != code)
        {
            continue;
        }
        const u32 handle = m_Handles[i];
        m_Handles.erase(m_Handles.begin() + std::ptrdiff_t(i));
        m_Codes.erase(m_Codes.begin() + std::ptrdiff_t(i));
        m_Volumes.erase(m_Volumes.begin() + std::ptrdiff_t(i));
        // The search ends at the first match, so when a code is listed twice the second loop stays
        // listed and keeps playing.
        if (!keepPlaying && handle != 0 && m_Out != nullptr)
        {
            m_Out->Stop(handle, fadeMs);
        }
        return handle;
    }
    return 0;
}

bool CLevelAmbientSounds::AdoptLoop(u32 handle, u32 code, float baseVolume)
{
    if (m_Handles.size() >= kMaxEntries)
    {
        return false;
    }
    Append(handle, code, baseVolume);
    return true;
}

u32 CLevelAmbientSounds::FindAmbient(u32 code) const
{
    for (size_t i = 0; i < m_Codes.size(); ++i)
    {
        if (m_Codes[i] == code)
        {
            return m_Handles[i];
        }
    }
    return 0;
}

void CLevelAmbientSounds::StopAll(u32 fadeMs)
{
    // The entries stay in the lists, and FindAmbient still returns their handles until Clear runs.
    for (u32 handle : m_Handles)
    {
        if (handle != 0 && m_Out != nullptr)
        {
            m_Out->Stop(handle, fadeMs);
        }
    }
}

void CLevelAmbientSounds::Clear()
{
    m_Handles.clear();
    m_Codes.clear();
    m_Volumes.clear();
}

u32 CLevelAmbientSounds::PlaySoundOnce(u32 code, float volume)
{
    return m_Out != nullptr && code != 0 ? m_Out->PlayOnce(code, volume) : 0;
}

void CLevelAmbientSounds::StopSoundHandle(u32 handle, u32 fadeMs)
{
    if (handle != 0 && m_Out != nullptr)
    {
        m_Out->Stop(handle, fadeMs);
    }
}

void CLevelAmbientSounds::StopLevelLoops(u32 fadeMs, bool clear)
{
    // The stop has to come first, because it reads the handles that Clear drops.
    StopAll(fadeMs);
    if (clear)
    {
        Clear();
    }
}

} // namespace game
