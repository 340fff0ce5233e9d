// Voice lines: one streamed voice at a time, by name from the voice folder,
// at the voice volume, without reverb, on the centre speaker. A new line
// starts only once the previous one has finished or been stopped; voice ids
// never repeat. Main thread only.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/sound/jx_sound_types.h"

class CKSoundData;
class CKSoundWorld;

constexpr u32 KSOUND_VOICE_NAME_SIZE = 32;
constexpr u32 KSOUND_VOICE_FADE_MS = 200;

class CKSoundVoiceEntry
{
public:
    u32 m_Id = 0;
    char m_Name[KSOUND_VOICE_NAME_SIZE] = {};
    CKSoundData* m_Data = nullptr;
    u32 m_Handle = 0;
    bool m_Paused = false;
    bool m_Pausing = false;
    bool m_Prepared = false;
    u32 m_PausingMs = 0;
};

class CKSoundVoiceManager : public CKSingleton<CKSoundVoiceManager>
{
public:
    explicit CKSoundVoiceManager(CKSoundWorld* world);
    ~CKSoundVoiceManager() override;

    void Init();
    u32 PlayVoice(const char* name);
    u32 PrepareVoice(const char* name);
    bool IsVoiceReady(u32 id);
    bool PlayPreparedVoice(u32 id, s32 reverbSlot);
    void StopVoice(u32 id);
    void StopAllVoices();
    bool PauseVoice(u32 id);
    void ResumeVoice(u32 id);
    void PauseAllVoices();
    void ResumeAllVoices();
    bool IsVoiceValid(u32 id) const { return Find(id) != nullptr; }
    bool IsVoicePlaying(u32 id);
    void SetVolume(f32 volume);
    f32 GetVolume() const { return m_Volume; }
    void Update(u32 elapsedMs);

    const char* GetFolder() const { return m_Folder; }
    u32 GetNextId() const { return m_NextId; }
    const CKSoundVoiceEntry* GetEntry(u32 id) const { return Find(id); }

private:
    CKSoundVoiceEntry* Find(u32 id) const;
    CKSoundVoiceEntry* Allocate(const char* name);
    void Clear(CKSoundVoiceEntry& entry);
    CKSoundPlayParams Params(s32 reverbSlot) const;

    CKSoundWorld* m_World;
    char m_Folder[260];
    f32 m_Volume;
    u32 m_NextId;
    CKArray<CKSoundVoiceEntry> m_Entries;
};
