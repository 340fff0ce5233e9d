/*
 * Runs voice lines on top of the sound world, tying each voice id to a table entry that holds the
 * stream data and the handle of the playing sound. A line is either played at once or prepared
 * first and started later under the same id. Update, called from the world's own update, frees an
 * entry once its sound is gone and completes pauses after their fade. Until Init has filled the
 * table, every request for a line returns 0.
 */
#include "jx_platform/sound/jx_sound_voice.h"

#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_math_private.h"
#include "jx_platform/sound/jx_sound_world.h"

#include <cstdio>
#include <cstring>

CKSoundVoiceManager::CKSoundVoiceManager(CKSoundWorld* world) : m_World(world), m_Volume(1.0f), m_NextId(1)
{
    m_Folder[0] = '\0';
}

// Clear calls back into the world, so the world and its sound data must still be alive;
// CKSoundWorld::Shutdown deletes this manager before the data table for that reason.
CKSoundVoiceManager::~CKSoundVoiceManager()
{
    for (CKSoundVoiceEntry& entry : m_Entries)
        Clear(entry);
}

void CKSoundVoiceManager::Init()
{
    for (CKSoundVoiceEntry& entry : m_Entries)
        Clear(entry);
    m_Entries.ResetWithCount(1, 1, 1);
    std::strcpy(m_Folder, "/common/audio/voices/en");
}

CKSoundVoiceEntry* CKSoundVoiceManager::Find(u32 id) const
{
    const u32 n = m_Entries.GetCount();
    if (id == 0 || n == 0)
        return nullptr;
    // An id can live only in slot id % n. Comparing the full id rejects an old one whose slot now
    // holds a later line.
    CKSoundVoiceEntry& entry = const_cast<CKSoundVoiceEntry&>(m_Entries[id % n]);
    return entry.m_Id == id ? &entry : nullptr;
}

// Stops the sound before giving back its data, then resets the entry, whose zero id marks it free.
// Also works on an entry that is only half filled, since null data is ignored by ReleaseSoundData.
void CKSoundVoiceManager::Clear(CKSoundVoiceEntry& entry)
{
    if (entry.m_Handle != 0)
        m_World->StopSound(entry.m_Handle, 0);
    m_World->ReleaseSoundData(entry.m_Data, true);
    entry = CKSoundVoiceEntry();
}

CKSoundVoiceEntry* CKSoundVoiceManager::Allocate(const char* name)
{
    const u32 n = m_Entries.GetCount();
    // A name cut to fit would name another file.
    if (name == nullptr || std::strlen(name) >= KSOUND_VOICE_NAME_SIZE || n == 0)
        return nullptr;
    for (u32 i = 0; i < n; ++i)
    {
        // Id and slot advance together, so the id given below is found again by Find. With one
        // entry and m_NextId at 5, slot 0 is tried for id 5; if it is busy, no line is allocated.
        CKSoundVoiceEntry& entry = m_Entries[(m_NextId + i) % n];
        if (entry.m_Id != 0)
            continue;
        entry.m_Id = m_NextId + i;
        entry.m_Paused = false;
        entry.m_Handle = 0;
        std::strcpy(entry.m_Name, name);
        char path[sizeof(m_Folder)];
        const int length = std::snprintf(path, sizeof(path), "%s/%s.wav", m_Folder, name);
        // snprintf returns the length it needed, so a path that was cut is not loaded; m_Data
        // stays null and the check below fails the request.
        if (length > 0 && length < int(sizeof(path)))
            entry.m_Data = m_World->LoadSoundData(path, eSoundDataStream);
        if (entry.m_Data == nullptr)
        {
            Clear(entry);
            return nullptr;
        }
        entry.m_Data->SetSpeakerMode(eSpeakerCentre);
        // Advanced only on success: an id whose load failed was not handed out and can be used
        // again.
        m_NextId = entry.m_Id + 1;
        return &entry;
    }
    return nullptr;
}

// The negative priority keeps a line from being stolen and lets it take the slot of any sound with
// a priority of 0 or more.
CKSoundPlayParams CKSoundVoiceManager::Params(s32 reverbSlot) const
{
    CKSoundPlayParams params;
    params.m_Loop = 0;
    params.m_EffectSends = 1;
    params.m_StopWhenSilent = 0;
    params.m_Priority = -1;
    params.m_Pitch = 1.0f;
    params.m_Volume = m_Volume;
    params.m_ReverbSlot = reverbSlot;
    params.m_EchoSlot = KSOUND_SLOT_DEFAULT;
    return params;
}

u32 CKSoundVoiceManager::PlayVoice(const char* name)
{
    CKSoundVoiceEntry* entry = Allocate(name);
    if (entry == nullptr)
        return 0;
    entry->m_Handle = m_World->PlaySound(Params(KSOUND_SLOT_NONE), nullptr, entry->m_Data);
    entry->m_Prepared = false;
    if (entry->m_Handle != 0)
        return entry->m_Id;
    Clear(*entry);
    return 0;
}

// Opens the stream without starting it. The entry stays taken until the line is played and ends,
// is stopped, or its stream dies.
u32 CKSoundVoiceManager::PrepareVoice(const char* name)
{
    CKSoundVoiceEntry* entry = Allocate(name);
    if (entry == nullptr)
        return 0;
    entry->m_Handle = m_World->PrepareStream(entry->m_Data);
    if (entry->m_Handle == 0)
    {
        Clear(*entry);
        return 0;
    }
    entry->m_Prepared = true;
    return entry->m_Id;
}

bool CKSoundVoiceManager::IsVoiceReady(u32 id)
{
    CKSoundVoiceEntry* entry = Find(id);
    return entry != nullptr && m_World->IsSoundReady(entry->m_Handle);
}

bool CKSoundVoiceManager::PlayPreparedVoice(u32 id, s32 reverbSlot)
{
    CKSoundVoiceEntry* entry = Find(id);
    // m_Prepared is cleared on success, so a prepared line can be started only once.
    if (entry == nullptr || !entry->m_Prepared)
        return false;
    const CKSoundPlayParams params = Params(reverbSlot);
    // After a failed restart the old instance is no longer in the world's table, so a new one is
    // started from the same data. The handle changes but the voice id stays valid.
    if (!m_World->RestartSound(entry->m_Handle, params))
        entry->m_Handle = m_World->PlaySound(params, nullptr, entry->m_Data);
    if (entry->m_Handle == 0)
    {
        Clear(*entry);
        return false;
    }
    entry->m_Prepared = false;
    return true;
}

void CKSoundVoiceManager::StopVoice(u32 id)
{
    CKSoundVoiceEntry* entry = Find(id);
    if (entry == nullptr)
        return;
    if (entry->m_Handle != 0)
    {
        m_World->StopSound(entry->m_Handle, 0);
        // If the instance outlives the stop, the entry keeps its data and id; Update clears it
        // when the instance has gone.
        if (m_World->GetInstance(entry->m_Handle) != nullptr)
            return;
    }
    Clear(*entry);
}

void CKSoundVoiceManager::StopAllVoices()
{
    for (CKSoundVoiceEntry& entry : m_Entries)
    {
        if (entry.m_Id != 0)
            StopVoice(entry.m_Id);
    }
}

// Only begins the fade to silence; Update pauses the sound itself when the fade is over. The line
// counts as paused from here on, so a second call returns false.
bool CKSoundVoiceManager::PauseVoice(u32 id)
{
    CKSoundVoiceEntry* entry = Find(id);
    if (entry == nullptr || entry->m_Paused)
        return false;
    if (CKSoundInstance* instance = m_World->GetInstance(entry->m_Handle))
        instance->FadeTo(KSOUND_VOICE_FADE_MS, 0.0f);
    entry->m_PausingMs = 0;
    entry->m_Pausing = entry->m_Paused = true;
    return true;
}

void CKSoundVoiceManager::ResumeVoice(u32 id)
{
    CKSoundVoiceEntry* entry = Find(id);
    if (entry == nullptr || !entry->m_Paused)
        return;
    if (CKSoundInstance* instance = m_World->GetInstance(entry->m_Handle))
        instance->FadeTo(KSOUND_VOICE_FADE_MS, m_Volume);
    m_World->ResumeSound(entry->m_Handle);
    // Dropping m_Pausing also cancels a pause still in its fade, which Update would otherwise
    // carry out.
    entry->m_Paused = entry->m_Pausing = false;
}

void CKSoundVoiceManager::PauseAllVoices()
{
    for (CKSoundVoiceEntry& entry : m_Entries)
    {
        if (entry.m_Id != 0)
            PauseVoice(entry.m_Id);
    }
}

void CKSoundVoiceManager::ResumeAllVoices()
{
    for (CKSoundVoiceEntry& entry : m_Entries)
    {
        if (entry.m_Id != 0)
            ResumeVoice(entry.m_Id);
    }
}

bool CKSoundVoiceManager::IsVoicePlaying(u32 id)
{
    CKSoundVoiceEntry* entry = Find(id);
    return entry != nullptr && m_World->IsSoundRunning(entry->m_Handle);
}

// The level is kept even when no line is playing, and Params gives it to the next one.
void CKSoundVoiceManager::SetVolume(f32 volume)
{
    m_Volume = KSoundMath::Clamp01(volume);
    for (CKSoundVoiceEntry& entry : m_Entries)
    {
        CKSoundInstance* instance = entry.m_Id != 0 ? m_World->GetInstance(entry.m_Handle) : nullptr;
        if (instance != nullptr)
            instance->SetVolume(m_Volume);
    }
}

// Runs before the world deletes finished instances in the same pass, so the entry of a line that
// ends there is freed one update later.
void CKSoundVoiceManager::Update(u32 elapsedMs)
{
    for (CKSoundVoiceEntry& entry : m_Entries)
    {
        if (entry.m_Handle == 0)
            continue;
        CKSoundInstance* instance = m_World->GetInstance(entry.m_Handle);
        // A prepared line whose file could not be opened never becomes ready:
        // its stream channel has ended, so the entry is free again.
        if (instance == nullptr || (entry.m_Prepared && !m_World->IsSoundAlive(entry.m_Handle)))
        {
            Clear(entry);
            continue;
        }
        if (!entry.m_Pausing)
            continue;
        entry.m_PausingMs += elapsedMs;
        if (!instance->IsFading())
        {
            entry.m_Pausing = false;
            m_World->PauseSound(entry.m_Handle);
        }
    }
}
