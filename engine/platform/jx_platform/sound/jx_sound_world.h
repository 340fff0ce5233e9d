// The sound world: the engine's one entry point for audio. It owns the table
// of 64 instance slots named by handles (handle mod 64 = slot, 0 = none), the
// table of loaded sound data, the listener, the master volume, the distance
// defaults, the speaker bleeding levels and the reverb and echo presets.
// Everything that touches the device goes through the virtual operations a
// platform world implements (CKSoundWorldXA2).
//
// Main thread: construction, Init, Update and every play and control call.
// The instance-table lock serialises the update pass, StopSound and StopAll.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/sound/jx_sound_types.h"

class CKSoundData;
class CKSoundDirectData;
class CKSoundFX;
class CKSoundFXManager;
class CKSoundStreamManager;
class CKSoundVoiceManager;
class CKXmlNode;
class CKSoundInstance;
class CKSoundMemoryData;
class CKSoundStreamData;

class CKSoundWorld : public CKSingleton<CKSoundWorld>
{
public:
    CKSoundWorld();
    ~CKSoundWorld() override;

    bool Init();
    void Shutdown();
    void Update(const CKVector3& position, const CKVector3& side, const CKVector3& front, u32 elapsedMs);

    u32 PlaySound(const CKSoundPlayParams& params, const CKVector3* position, CKSoundData* data);
    u32 PlaySoundData(CKSoundData* data, f32 volume, bool loop);
    u32 PrepareStream(CKSoundData* data);
    bool RestartSound(u32 handle, const CKSoundPlayParams& params);
    void StopSound(u32 handle, u32 fadeMs);
    bool PauseSound(u32 handle);
    bool ResumeSound(u32 handle);
    void StopAll();
    void PauseAll();
    void ResumeAll();
    CKSoundInstance* GetInstance(u32 handle) const;
    void SetSoundPosition(u32 handle, const CKVector3& position);
    bool IsSoundRunning(u32 handle);
    bool IsSoundAlive(u32 handle);
    bool IsSoundPaused(u32 handle) const;
    bool IsSoundReady(u32 handle);
    bool IsFXPlaying(const CKSoundFX* fx) const;

    CKSoundData* LoadSoundData(const char* path, s32 kind);
    void ReleaseSoundData(CKSoundData* data, bool stopInstances);
    void RemoveSoundData(CKSoundData* data);
    u32 GetSoundDataCount() const { return m_DataTable.GetCount(); }

    // The mixing defaults and effect presets of the audio configuration
    // document; false, reading nothing, when the world is not ready.
    bool LoadConfig(const CKXmlNode* root);
    // Left and right gains of a point for a plain stereo pan around the listener.
    void ComputeStereoPan(const CKVector3& point, f32 volume, f32& left, f32& right) const;
    // Pushed audio for the video player: not entered in the data table;
    // released with ReleaseSoundData. Null when the table is full.
    CKSoundDirectData* CreateVideoAudioData(bool stereo, f32 sampleRate);

    void SetReverbPreset(s32 slot, const CKSoundReverbPreset& preset);
    const CKSoundReverbPreset* GetReverbPreset(s32 slot) const;
    void SetEchoPreset(s32 slot, const CKSoundEchoPreset& preset);
    const CKSoundEchoPreset* GetEchoPreset(s32 slot) const;
    void SetDefaultReverbSlot(s32 slot) { m_DefaultReverbSlot = slot; }
    s32 GetDefaultReverbSlot() const { return m_DefaultReverbSlot; }
    void SetDefaultEchoSlot(s32 slot) { m_DefaultEchoSlot = slot; }
    s32 GetDefaultEchoSlot() const { return m_DefaultEchoSlot; }
    void EnableEffects(bool enabled);
    bool AreEffectsEnabled() const { return m_EffectsEnabled; }
    void SetFilterCutoff(f32 hz);
    f32 GetFilterCutoff() const { return m_FilterCutoff; }

    bool IsReady() const { return m_Ready; }
    u32 GetDeviceFlags() const { return m_DeviceFlags; }
    bool IsSilenced() const { return m_Silenced; }
    void SetSilenced(bool silenced) { m_Silenced = silenced; }
    f32 GetMasterVolume() const { return m_MasterVolume; }
    void SetMasterVolume(f32 volume) { m_MasterVolume = volume; }
    // The dialogue volume the configuration gives the voice lines.
    f32 GetVoiceVolume() const { return m_VoiceVolume; }
    void SetVoiceVolume(f32 volume) { m_VoiceVolume = volume; }
    f32 GetAttenuationMin() const { return m_AttenuationMin; }
    void SetAttenuationMin(f32 min) { m_AttenuationMin = min < 0 ? 0 : min; }
    f32 GetAttenuationScale() const { return m_AttenuationScale; }
    void SetAttenuationScale(f32 scale) { m_AttenuationScale = scale < 1 ? 1 : scale; }
    f32 GetBleedFront() const { return m_BleedFront; }
    f32 GetBleedRear() const { return m_BleedRear; }
    f32 GetBleedLFE() const { return m_BleedLFE; }
    void SetBleeding(f32 front, f32 rear, f32 lfe);
    void SetListenerHeight(f32 height);
    // The configured listener height (listener pos_y).
    f32 GetListenerHeight() const { return m_ListenerHeight; }
    const CKVector3& GetListenerPosition() const { return m_ListenerPosition; }
    const CKVector3& GetListenerVelocity() const { return m_ListenerVelocity; }
    const CKVector3& GetListenerSide() const { return m_ListenerSide; }
    const CKVector3& GetListenerFront() const { return m_ListenerFront; }
    const CKVector3& GetListenerCross() const { return m_ListenerCross; }
    u32 GetNextHandle() const { return m_NextHandle; }
    CKSoundInstance* GetSlot(u32 slot) const { return slot < KSOUND_INSTANCE_SLOTS ? m_Instances[slot] : nullptr; }

    // Created by Init, deleted by Shutdown.
    CKSoundFXManager* GetFXManager() const { return m_FXManager; }
    CKSoundStreamManager* GetStreamManager() const { return m_StreamManager; }
    CKSoundVoiceManager* GetVoiceManager() const { return m_VoiceManager; }

    // The instance destructor's way back: the data lost its last user.
    void OnDataUnused(CKSoundData* data);

protected:
    virtual void ApplyEffectsEnabled(bool enabled) = 0;
    virtual void ApplyReverbPreset(s32 slot, const CKSoundReverbPreset& preset) = 0;
    virtual void ApplyEchoPreset(s32 slot, const CKSoundEchoPreset& preset) = 0;
    virtual void ApplyFilterCutoff(f32 hz);
    virtual void UpdateListener() = 0;
    virtual void PostUpdate() = 0;
    virtual CKSoundInstance* CreateInstance(CKSoundData* data) = 0;
    virtual CKSoundMemoryData* CreateMemoryData() = 0;
    virtual CKSoundStreamData* CreateStreamData() = 0;
    virtual CKSoundDirectData* CreateDirectData();
    virtual bool InitDevice() = 0;
    virtual void ShutdownDevice() = 0;

    // A free slot and its handle for a sound of this priority, stealing a
    // less important instance when every slot is taken; 0 when none.
    u32 AllocateSlot(s32 priority);
    void FreeSlot(u32 slot);
    void DeleteInstance(u32 slot);
    // Instance of a handle, or null when its slot holds another.
    CKSoundInstance* Find(u32 handle) const;
    bool StealSlot(s32 priority, u32& slot);
    u32 TakeHandle(u64 handle);
    void LoadReverbPresets(const CKXmlNode* root);
    void LoadEchoPresets(const CKXmlNode* root);

    bool m_Ready;
    u32 m_DeviceFlags;
    bool m_Silenced;
    f32 m_MasterVolume;
    f32 m_VoiceVolume;
    bool m_FirstListenerUpdate;
    CKVector3 m_ListenerPosition;
    CKVector3 m_ListenerVelocity;
    CKVector3 m_ListenerSide;
    CKVector3 m_ListenerFront;
    CKVector3 m_ListenerCross;
    f32 m_ListenerHeight;
    bool m_UseListenerHeight;
    f32 m_AttenuationMin;
    f32 m_AttenuationScale;
    f32 m_BleedFront;
    f32 m_BleedRear;
    f32 m_BleedLFE;
    f32 m_FilterCutoff;
    u32 m_NextHandle;
    CKArray<CKSoundData*> m_DataTable;
    CKSoundInstance* m_Instances[KSOUND_INSTANCE_SLOTS];
    KSystem::CMutex m_Lock;
    CKSoundReverbPreset m_ReverbPresets[KSOUND_PRESET_SLOTS];
    CKSoundEchoPreset m_EchoPresets[KSOUND_PRESET_SLOTS];
    bool m_EffectsEnabled;
    s32 m_DefaultReverbSlot;
    s32 m_DefaultEchoSlot;
    CKSoundFXManager* m_FXManager;
    CKSoundStreamManager* m_StreamManager;
    CKSoundVoiceManager* m_VoiceManager;
};
