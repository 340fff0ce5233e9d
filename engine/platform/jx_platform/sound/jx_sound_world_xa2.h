// The sound world on the host mixer: a master voice, a main submix and a
// low-pass filtered submix (six channels each, mixed down to the device's two
// or six), four reverb submixes, memory instances on source voices with send
// matrices, and 3-D levels with Doppler from the host panner.
#pragma once

#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world.h"

#include <memory>

namespace JxHost::Audio
{
class Mixer;
class SourceVoice;
class Voice;
struct MixerOptions;
struct WaveFormat;
} // namespace JxHost::Audio

class CKSoundChannelUpdaterXA2;
class CKSoundChannelXA2;
class CKSoundMemoryDataXA2;
struct SKWaveFormat;

// Up to three sends of a source voice, the voices chosen for it and its levels.
class CKSoundSends
{
public:
    JxHost::Audio::Voice* m_Targets[3] = {};
    u32 m_Flags[3] = {};
    u32 m_Count = 0;
    JxHost::Audio::Voice* m_Main = nullptr;
    JxHost::Audio::Voice* m_Reverb = nullptr;
    JxHost::Audio::Voice* m_Echo = nullptr;
    CKSoundMixLevels m_Levels;
};

class CKSoundWorldXA2 : public CKSoundWorld
{
public:
    CKSoundWorldXA2();
    ~CKSoundWorldXA2() override;

    // Mixer output chosen before Init: the SDL device (default), or pulled by
    // the caller with a given device description (tests, tools).
    void SetMixerOptions(const JxHost::Audio::MixerOptions& options);
    // Chosen before Init: without the sound thread the caller runs the
    // channel passes itself (RunChannelPass), on one thread at a time.
    void SetSoundThreadEnabled(bool enabled) { m_SoundThreadEnabled = enabled; }
    // One pass over the stream channels (the sound thread's work).
    void RunChannelPass();
    // Without the sound thread: passes until no channel waits for its file
    // (or timeoutMs of wall time have gone); true if none waits.
    bool RunChannelPassesUntilFed(u32 timeoutMs);
    // Closes every channel's stream and voice (the sound thread's last work).
    void CloseChannels();
    CKSoundChannelXA2* GetChannel(u32 index) const;
    const CKSoundChannelUpdaterXA2* GetSoundThread() const { return m_SoundThread.get(); }
    // Pull output only: mixes frames of interleaved output channels.
    bool RenderOutput(f32* out, u32 frames);

    JxHost::Audio::Mixer* GetMixer() const { return m_Mixer.get(); }
    s32 GetOutputChannels() const { return m_OutputChannels; }
    s32 GetSampleRate() const { return m_SampleRate; }
    bool HasLFE() const { return m_HasLFE; }
    JxHost::Audio::Voice* GetMainSubmix() const { return m_MainSubmix; }
    JxHost::Audio::Voice* GetFilteredSubmix() const { return m_FilteredSubmix; }
    JxHost::Audio::Voice* GetReverbVoice(s32 slot) const;

    // The send list for a source voice.
    void BuildSends(s32 echoSlot, s32 reverbSlot, bool effectSends, CKSoundSends& out) const;
    // Levels of a sound mixed without position.
    void Compute2DLevels(s32 speakerMode, s32 channels, f32 volume, f32 ratio, CKSoundMixLevels& out) const;
    // The same with given front, rear and LFE bleeding levels, before the
    // fold-down (the streams' levels).
    void Compute2DLevels(s32 speakerMode, s32 channels, f32 volume, f32 ratio, const f32 bleed[3],
                         CKSoundMixLevels& out) const;
    // The levels of the table, whatever the output.
    static void Compute2DTableLevels(s32 speakerMode, s32 channels, f32 volume, f32 ratio, const f32 bleed[3],
                                     CKSoundMixLevels& out);
    // On a stereo output the submixes fold centre and rear into the front
    // (left = FL + C + RL): the levels of a sound of that many channels are
    // scaled so that no output gets more than the sound's volume.
    static void FitStereoFoldDown(s32 channels, f32 volume, CKSoundMixLevels& out);
    // Levels of a mono sound at a position, moving with a velocity.
    void Compute3DLevels(const CKVector3& position, const CKVector3& velocity, f32 volume, f32 ratio,
                         CKSoundMixLevels& out) const;
    // Pushes the levels into the output matrices of a voice of 1 or 2 channels.
    void ApplyOutputMatrices(JxHost::Audio::SourceVoice* voice, s32 channels, const CKSoundSends& sends) const;

protected:
    void ApplyEffectsEnabled(bool enabled) override;
    void ApplyReverbPreset(s32 slot, const CKSoundReverbPreset& preset) override;
    void ApplyEchoPreset(s32 slot, const CKSoundEchoPreset& preset) override;
    void ApplyFilterCutoff(f32 hz) override;
    void UpdateListener() override;
    void PostUpdate() override;
    CKSoundInstance* CreateInstance(CKSoundData* data) override;
    CKSoundMemoryData* CreateMemoryData() override;
    CKSoundStreamData* CreateStreamData() override;
    CKSoundDirectData* CreateDirectData() override;
    bool InitDevice() override;
    void ShutdownDevice() override;

private:
    bool CreateReverbVoices();
    void DestroyReverbVoices();
    bool SetDownmix(JxHost::Audio::Voice* submix);

    std::unique_ptr<JxHost::Audio::Mixer> m_Mixer;
    std::unique_ptr<JxHost::Audio::MixerOptions> m_Options;
    bool m_SoundThreadEnabled;
    std::unique_ptr<CKSoundChannelXA2[]> m_Channels;
    std::unique_ptr<CKSoundChannelUpdaterXA2> m_SoundThread;
    JxHost::Audio::Voice* m_Master;
    JxHost::Audio::Voice* m_MainSubmix;
    JxHost::Audio::Voice* m_FilteredSubmix;
    JxHost::Audio::Voice* m_ReverbVoices[KSOUND_PRESET_SLOTS];
    JxHost::Audio::Voice* m_EchoVoices[KSOUND_PRESET_SLOTS];
    s32 m_OutputChannels;
    s32 m_SampleRate;
    bool m_UseInnerRadius;
    bool m_HasLFE;
    // The listener as the panner sees it.
    CKVector3 m_3DPosition;
    CKVector3 m_3DVelocity;
    CKVector3 m_3DFront;
    CKVector3 m_3DTop;
};

// A memory sound on one source voice: all its bytes in one buffer, looping
// forever from the music clock's position when the sound loops.
class CKSoundInstanceMemoryXA2 : public CKSoundInstance
{
public:
    CKSoundInstanceMemoryXA2(CKSoundWorldXA2* world, CKSoundMemoryDataXA2* data);
    ~CKSoundInstanceMemoryXA2() override;

    bool VoiceIsRunning() override;
    bool VoiceIsAlive() override;
    bool VoiceStart() override;
    void VoiceStop() override;
    bool VoicePause() override;
    bool VoiceResume() override;
    void UpdateVoice() override;
    void VoicePrepare() override {}
    bool VoiceIsReady() override { return true; }

    JxHost::Audio::SourceVoice* GetVoice() const { return m_Voice; }
    const CKSoundSends& GetSends() const { return m_Sends; }
    // The first frame played when the sound started (loops follow the music clock).
    u32 GetPlayBegin() const { return m_PlayBegin; }

private:
    CKSoundWorldXA2* m_WorldXA2;
    CKSoundMemoryDataXA2* m_MemoryData;
    JxHost::Audio::SourceVoice* m_Voice;
    s32 m_VoiceChannels;
    u32 m_PlayBegin;
    CKSoundSends m_Sends;
};

// The host mixer's sample format for a format read from a wave file.
bool KSoundToMixerFormat(const SKWaveFormat& in, JxHost::Audio::WaveFormat& out);
