/*
 * Builds the mixer graph that sounds play through and turns a sound's volume, speaker mode or
 * position into output matrices. InitDevice creates the master, the submixes and the stream
 * channels, then starts the thread that runs the channels; ShutdownDevice ends that thread before
 * it takes the rest down. A memory sound gets its targets from BuildSends, opens a source voice on
 * them, computes its levels in 2-D or 3-D and pushes them with ApplyOutputMatrices, again on each
 * UpdateVoice. The raw voice pointers belong to the mixer and mean nothing once it is gone.
 */
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "host/audio/mixer.h"
#include "host/audio/pan3d.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"
#include "jx_platform/sound/jx_music_clock.h"
#include "jx_platform/sound/jx_sound_channel_xa2.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_math_private.h"

#include <cmath>

using namespace JxHost::Audio;

namespace
{
constexpr int kSubmixChannels = 6;
// Bit in CKSoundSends::m_Flags; VoiceStart turns it into the boolean of the mixer's Send.
constexpr u32 kSendUseFilter = 0x80;
// Looped sounds start on a multiple of this many frames.
constexpr u32 kLoopAlign = 128;

// Row per destination channel; source channels FL, FR, C, LFE, RL, RR.
const f32 kIdentity6[36] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                            0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
// Left = FL + C + RL and right = FR + C + RR; the LFE column is zero in both rows, so a stereo
// output drops that channel.
const f32 kDownmix62[12] = {1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1};
// Reverb return, 2 -> 6: FL <- L, FR <- R, C <- L + R, RL <- L, RR <- R.
const f32 kReverbReturn[12] = {1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1};

Vec3 ToVec(const CKVector3& v)
{
    return Vec3{v.x, v.y, v.z};
}

} // namespace

// Fills out and returns whether the mixer accepts it. When the input is not playable the function
// returns before it touches out.
bool KSoundToMixerFormat(const SKWaveFormat& in, WaveFormat& out)
{
    if (!KSoundIsPlayableFormat(in))
        return false;
    out = WaveFormat();
    out.m_Channels = in.m_Channels;
    // The clamp comes before the cast, so a huge unsigned rate cannot turn negative; anything
    // above 200000 reaches IsValidFormat as 200001.
    out.m_Rate = s32(in.m_SamplesPerSec > 200000 ? 200001 : in.m_SamplesPerSec);
    out.m_BlockAlign = in.m_BlockAlign;
    if (in.m_FormatTag == KWAVE_FORMAT_PCM)
    {
        out.m_Encoding = Encoding::Pcm;
        out.m_Bits = in.m_BitsPerSample;
    }
    else
    {
        out.m_Encoding = Encoding::MsAdpcm;
        out.m_Bits = 4;
        out.m_FramesPerBlock = in.m_SamplesPerBlock;
        out.m_CoefCount = in.m_CoefficientCount;
        // The copy stops at KWAVE_MAX_COEFFICIENTS, whatever count the wave header gives.
        for (u32 i = 0; i < in.m_CoefficientCount && i < KWAVE_MAX_COEFFICIENTS; ++i)
        {
            out.m_Coef[i][0] = in.m_Coefficients[i][0];
            out.m_Coef[i][1] = in.m_Coefficients[i][1];
        }
    }
    return IsValidFormat(out);
}

CKSoundWorldXA2::CKSoundWorldXA2()
    : m_Options(new MixerOptions()), m_SoundThreadEnabled(true), m_Master(nullptr), m_MainSubmix(nullptr),
      m_FilteredSubmix(nullptr), m_ReverbVoices(), m_EchoVoices(), m_OutputChannels(0), m_SampleRate(0),
      m_UseInnerRadius(false), m_HasLFE(false)
{
}

CKSoundWorldXA2::~CKSoundWorldXA2()
{
    // Has to be called from this destructor: once the base destructor runs, virtual calls no
    // longer reach this class's ShutdownDevice.
    Shutdown();
}

void CKSoundWorldXA2::SetMixerOptions(const MixerOptions& options)
{
    *m_Options = options;
}

bool CKSoundWorldXA2::RenderOutput(f32* out, u32 frames)
{
    return m_Mixer != nullptr && m_Mixer->Render(out, s32(frames));
}

// Null both for a slot out of range and for a slot that has no voice, so callers need one test
// only.
Voice* CKSoundWorldXA2::GetReverbVoice(s32 slot) const
{
    return KSoundMath::IsPresetSlot(slot) ? m_ReverbVoices[slot] : nullptr;
}

// Needs m_OutputChannels to be set. InitDevice allows 2 or 6 there, the two widths that have a
// matrix.
bool CKSoundWorldXA2::SetDownmix(Voice* submix)
{
    return submix->SetOutputMatrix(nullptr, kSubmixChannels, m_OutputChannels,
                                   m_OutputChannels == 6 ? kIdentity6 : kDownmix62);
}

// The order matters: the master takes the channel count and rate worked out from the device, the
// submixes reuse them, and the reverb voices need a submix to send to. A false return undoes
// nothing here; releasing what was built is left to ShutdownDevice.
bool CKSoundWorldXA2::InitDevice()
{
    m_Mixer.reset(new Mixer());
    if (!m_Mixer->Open(*m_Options))
        return false;
    DeviceInfo device = m_Mixer->QueryDevice();
    if (device.m_Channels < 2)
        return false;
    // Between 2 and 5 device channels give a stereo output, 6 or more give six. The rate is held
    // to 20000..48000, so a device at 96000 is mixed at 48000.
    m_OutputChannels = device.m_Channels < 6 ? 2 : 6;
    m_SampleRate = device.m_Rate < 20000 ? 20000 : (device.m_Rate > 48000 ? 48000 : device.m_Rate);
    m_Master = m_Mixer->CreateMaster(m_OutputChannels, m_SampleRate);
    if (m_Master == nullptr)
        return false;
    if (m_DeviceFlags & KSOUND_DEVICE_FILTERED)
    {
        SubmixDesc filtered;
        filtered.m_InChannels = kSubmixChannels;
        filtered.m_Rate = m_SampleRate;
        filtered.m_UseFilter = true;
        filtered.m_Stage = 2;
        m_FilteredSubmix = m_Mixer->CreateSubmix(filtered);
        if (m_FilteredSubmix == nullptr || !SetDownmix(m_FilteredSubmix))
            return false;
    }
    SubmixDesc main;
    main.m_InChannels = kSubmixChannels;
    main.m_Rate = m_SampleRate;
    // The reverb submixes run at stage 0 and send to the filtered submix if there is one,
    // otherwise to this one. Their target therefore has the higher stage in both cases: 2 for the
    // filtered submix, or 1 for the main submix when it stands alone.
    main.m_Stage = m_FilteredSubmix != nullptr ? 0 : 1;
    m_MainSubmix = m_Mixer->CreateSubmix(main);
    if (m_MainSubmix == nullptr || !SetDownmix(m_MainSubmix))
        return false;
    if (m_FilteredSubmix != nullptr)
        ApplyFilterCutoff(m_FilterCutoff);
    // The result is ignored on purpose of control flow: without reverb voices BuildSends leaves
    // the reverb send out and the world still starts.
    if (m_DeviceFlags & KSOUND_DEVICE_EFFECTS)
        CreateReverbVoices();
    m_HasLFE = device.m_HasLfe;
    m_3DPosition = CKVector3();
    m_3DVelocity = CKVector3();
    // A valid orientation for the panner until the first UpdateListener replaces it.
    m_3DFront = CKVector3(1, 0, 0);
    m_3DTop = CKVector3(0, 0, 1);
    // The channels must exist before the thread starts, because its passes walk this array.
    m_Channels.reset(new CKSoundChannelXA2[KSOUND_STREAM_CHANNELS]);
    if (m_SoundThreadEnabled)
    {
        m_SoundThread.reset(new CKSoundChannelUpdaterXA2(this));
        if (!m_SoundThread->Start())
            return false;
    }
    return true;
}

void CKSoundWorldXA2::RunChannelPass()
{
    if (m_Channels == nullptr)
        return;
    for (u32 i = 0; i < KSOUND_STREAM_CHANNELS; ++i)
        m_Channels[i].Pass(this);
}

// Runs at least one pass, even with a timeout of 0, and tests the time only after finding a
// channel that still waits. Without channels nothing can wait, so the answer is true.
bool CKSoundWorldXA2::RunChannelPassesUntilFed(u32 timeoutMs)
{
    if (m_Channels == nullptr)
        return true;
    const s64 frequency = KSystem::GetTimerFrequency();
    const s64 start = KSystem::GetTicks();
    for (;;)
    {
        RunChannelPass();
        bool waiting = false;
        for (u32 i = 0; i < KSOUND_STREAM_CHANNELS && !waiting; ++i)
            waiting = m_Channels[i].IsWaitingForFile();
        if (!waiting)
            return true;
        // Ticks to milliseconds: with a timer of 10000000 ticks a second, 500000 ticks are 500000
        // * 1000 / 10000000 = 50 ms.
        if ((KSystem::GetTicks() - start) * 1000 / frequency >= s64(timeoutMs))
            return false;
        KSystem::YieldThread();
    }
}

void CKSoundWorldXA2::CloseChannels()
{
    if (m_Channels == nullptr)
        return;
    for (u32 i = 0; i < KSOUND_STREAM_CHANNELS; ++i)
        m_Channels[i].Close(this);
}

CKSoundChannelXA2* CKSoundWorldXA2::GetChannel(u32 index) const
{
    return m_Channels != nullptr && index < KSOUND_STREAM_CHANNELS ? &m_Channels[index] : nullptr;
}

// All or nothing: if one slot fails, the voices of the earlier slots are destroyed too, so the
// table is either full or empty.
bool CKSoundWorldXA2::CreateReverbVoices()
{
    Voice* target = m_FilteredSubmix != nullptr ? m_FilteredSubmix : m_MainSubmix;
    for (s32 slot = 0; slot < s32(KSOUND_PRESET_SLOTS); ++slot)
    {
        SubmixDesc reverb;
        reverb.m_InChannels = 2;
        reverb.m_Rate = m_SampleRate;
        reverb.m_Stage = 0;
        reverb.m_Sends = {Send{target, false}};
        reverb.m_Reverb = true;
        reverb.m_EffectEnabled = true;
        reverb.m_EffectOutChannels = 2;
        Voice* voice = m_Mixer->CreateSubmix(reverb);
        if (voice == nullptr || !voice->SetOutputMatrix(target, 2, kSubmixChannels, kReverbReturn))
        {
            // This voice is not in the table yet, so DestroyReverbVoices would miss it.
            if (voice != nullptr)
                m_Mixer->Destroy(voice);
            DestroyReverbVoices();
            return false;
        }
        // Stored before the preset is applied, because ApplyReverbPreset finds the voice through
        // this table and does nothing for an empty slot.
        m_ReverbVoices[slot] = voice;
        ApplyReverbPreset(slot, *GetReverbPreset(slot));
    }
    // The voices are created with the effect on; this brings them in line with a setting made
    // before they existed.
    ApplyEffectsEnabled(m_EffectsEnabled);
    return true;
}

void CKSoundWorldXA2::DestroyReverbVoices()
{
    for (Voice*& voice : m_ReverbVoices)
    {
        if (voice != nullptr && m_Mixer != nullptr)
            m_Mixer->Destroy(voice);
        // The loop variable is a reference, so this clears the table entry and a second call finds
        // nothing to destroy.
        voice = nullptr;
    }
}

void CKSoundWorldXA2::ShutdownDevice()
{
    // The thread closes the channels as it ends; without it they close here.
    if (m_SoundThread != nullptr)
        m_SoundThread->Stop(true);
    else
        CloseChannels();
    // The updater goes before the channels it works on, and both go before the mixer that their
    // voices belong to.
    m_SoundThread.reset();
    m_Channels.reset();
    DestroyReverbVoices();
    for (Voice*& voice : m_EchoVoices)
        voice = nullptr;
    if (m_Mixer != nullptr)
        m_Mixer->Close();
    m_Mixer.reset();
    // These voices are not destroyed one by one; they go with the mixer, and the pointers are
    // cleared so that the getters do not hand out dead ones.
    m_MainSubmix = nullptr;
    m_FilteredSubmix = nullptr;
    m_Master = nullptr;
}

void CKSoundWorldXA2::ApplyEffectsEnabled(bool enabled)
{
    for (Voice* voice : m_ReverbVoices)
    {
        if (voice == nullptr)
            continue;
        voice->SetEffectEnabled(enabled);
        // Sources keep their sends to the reverb submix while effects are off, so its volume is
        // zeroed as well to keep that signal out of the mix.
        voice->SetVolume(enabled ? 1.0f : 0.0f);
    }
}

// Does nothing while the slot has no voice; CreateReverbVoices applies the stored preset later.
// The four level fields are gains and are converted to millibels, while the others pass through
// unchanged.
void CKSoundWorldXA2::ApplyReverbPreset(s32 slot, const CKSoundReverbPreset& preset)
{
    Voice* voice = GetReverbVoice(slot);
    if (voice == nullptr)
        return;
    ReverbParams p;
    // Fully wet: the dry sound already reaches the mix through the source's own main send and
    // would otherwise be heard twice.
    p.m_WetDryMix = 100.0f;
    p.m_Room = KSoundGainToMillibels(preset.m_Room);
    p.m_RoomHf = KSoundGainToMillibels(preset.m_RoomHF);
    p.m_RoomRolloff = preset.m_RoomRolloff;
    p.m_DecayTime = preset.m_DecayTime;
    p.m_DecayHfRatio = preset.m_DecayHFRatio;
    p.m_Reflections = KSoundGainToMillibels(preset.m_Reflections);
    p.m_ReflectionsDelay = preset.m_ReflectionsDelay;
    p.m_Reverb = KSoundGainToMillibels(preset.m_Reverb);
    p.m_ReverbDelay = preset.m_ReverbDelay;
    p.m_Diffusion = preset.m_Diffusion;
    p.m_Density = preset.m_Density;
    p.m_HfReference = preset.m_HFReference;
    voice->SetReverbParams(p);
}

void CKSoundWorldXA2::ApplyEchoPreset(s32, const CKSoundEchoPreset&)
{
    // No echo submix is ever created: echo presets are stored only.
}

// The coefficient depends on m_SampleRate, so a cutoff set before the device is open has no effect
// here; InitDevice applies m_FilterCutoff once the filtered submix exists.
void CKSoundWorldXA2::ApplyFilterCutoff(f32 hz)
{
    if (m_FilteredSubmix != nullptr)
        m_FilteredSubmix->SetLowPass(LowPassCoefficient(hz, m_SampleRate), 1.0f);
}

void CKSoundWorldXA2::UpdateListener()
{
    m_3DPosition = m_ListenerPosition;
    m_3DVelocity = m_ListenerVelocity;
    m_3DFront = m_ListenerFront;
    // The operand order decides up from down: front (1,0,0) and side (0,1,0) give (0,0,1), the top
    // that InitDevice starts with.
    m_3DTop = m_ListenerFront.Cross(m_ListenerSide);
}

void CKSoundWorldXA2::PostUpdate()
{
    if (m_Channels == nullptr)
        return;
    // Finished channels let go of their data and go back to idle.
    for (u32 i = 0; i < KSOUND_STREAM_CHANNELS; ++i)
    {
        CKSoundChannelXA2& channel = m_Channels[i];
        // The state test and the reset happen under one hold of the channel's lock, so no other
        // holder can change the request between them.
        KSystem::CMutexScope guard(channel.GetLock());
        if (channel.Request().m_ReportedState == eChannelFinished)
        {
            channel.Request().m_Data = nullptr;
            channel.Request().m_Request = eChannelRequestNone;
        }
    }
}

// Any kind other than memory takes the first free stream channel. The result is null when all
// channels are busy or none were created, so the caller must be ready for that.
CKSoundInstance* CKSoundWorldXA2::CreateInstance(CKSoundData* data)
{
    if (data->GetKind() == eSoundDataMemory)
        return new CKSoundInstanceMemoryXA2(this, static_cast<CKSoundMemoryDataXA2*>(data));
    if (m_Channels == nullptr)
        return nullptr;
    for (u32 i = 0; i < KSOUND_STREAM_CHANNELS; ++i)
    {
        if (m_Channels[i].IsFree())
            return new CKSoundInstanceStreamXA2(this, data, &m_Channels[i]);
    }
    return nullptr;
}

CKSoundDirectData* CKSoundWorldXA2::CreateDirectData()
{
    return new CKSoundDirectDataXA2();
}

CKSoundMemoryData* CKSoundWorldXA2::CreateMemoryData()
{
    return new CKSoundMemoryDataXA2();
}

CKSoundStreamData* CKSoundWorldXA2::CreateStreamData()
{
    return new CKSoundStreamData();
}

// Fills the targets but leaves out.m_Levels alone. The main, echo and reverb entries are added at
// most once each, which fits the three-element arrays. With effects on, a filtered submix and a
// voice in reverb slot 2, the list is the filtered submix with flags 0, then that reverb voice
// with kSendUseFilter.
void CKSoundWorldXA2::BuildSends(s32 echoSlot, s32 reverbSlot, bool effectSends, CKSoundSends& out) const
{
    out.m_Count = 0;
    out.m_Reverb = nullptr;
    out.m_Echo = nullptr;
    auto add = [&out](Voice* target, u32 flags)
    {
        out.m_Targets[out.m_Count] = target;
        out.m_Flags[out.m_Count] = flags;
        ++out.m_Count;
    };
    // Without effect sends the sound skips the low-pass submix as well as the reverb.
    if (!effectSends)
    {
        out.m_Main = m_MainSubmix;
        add(m_MainSubmix, 0);
        return;
    }
    out.m_Main =
        (m_DeviceFlags & KSOUND_DEVICE_FILTERED) && m_FilteredSubmix != nullptr ? m_FilteredSubmix : m_MainSubmix;
    add(out.m_Main, 0);
    if (KSoundMath::IsPresetSlot(echoSlot) && m_EchoVoices[echoSlot] != nullptr)
    {
        out.m_Echo = m_EchoVoices[echoSlot];
        add(out.m_Echo, kSendUseFilter);
    }
    if (KSoundMath::IsPresetSlot(reverbSlot) && m_ReverbVoices[reverbSlot] != nullptr)
    {
        out.m_Reverb = m_ReverbVoices[reverbSlot];
        add(out.m_Reverb, kSendUseFilter);
    }
}

void CKSoundWorldXA2::Compute2DLevels(s32 speakerMode, s32 channels, f32 v, f32 ratio, CKSoundMixLevels& out) const
{
    const f32 bleed[3] = {m_BleedFront, m_BleedRear, m_BleedLFE};
    Compute2DLevels(speakerMode, channels, v, ratio, bleed, out);
}

void CKSoundWorldXA2::Compute2DLevels(s32 speakerMode, s32 channels, f32 v, f32 ratio, const f32 bleed[3],
                                      CKSoundMixLevels& out) const
{
    Compute2DTableLevels(speakerMode, channels, v, ratio, bleed, out);
    // On six channels nothing is folded, so the table levels stand as they are.
    if (m_OutputChannels == 2)
        FitStereoFoldDown(channels, v, out);
}

// Mirrors the sums of kDownmix62, which is why LFE is not counted, though it is scaled with the
// rest. Example: a mono centre sound with v = 1 and front bleed 0.5 has FL = FR = 0.5 and C = 1,
// so each side gets 1.5; the scale 1 / 1.5 gives 0.333 and 0.667, which add up to 1 again.
void CKSoundWorldXA2::FitStereoFoldDown(s32 channels, f32 v, CKSoundMixLevels& out)
{
    f32* L = out.m_Speakers;
    // A stereo source sends both its channels to the centre.
    const f32 centre = L[CKSoundMixLevels::eC] * (channels == 2 ? 2.0f : 1.0f);
    const f32 left = std::fabs(L[CKSoundMixLevels::eFL]) + std::fabs(centre) + std::fabs(L[CKSoundMixLevels::eRL]);
    const f32 right = std::fabs(L[CKSoundMixLevels::eFR]) + std::fabs(centre) + std::fabs(L[CKSoundMixLevels::eRR]);
    const f32 most = left > right ? left : right;
    // Levels are only ever lowered. The negated test also returns when the sum is not a number,
    // and a zero volume never gets as far as the division.
    if (!(most > v) || v <= 0.0f)
        return;
    const f32 scale = v / most;
    for (f32& level : out.m_Speakers)
        level *= scale;
}

// Front bleed spills a mono centre sound into FL and FR, but a stereo one into C, since its full
// level stays in front. A mode and channel count that match no branch leave the speaker levels
// already in out, while m_Send and m_Ratio are still set.
void CKSoundWorldXA2::Compute2DTableLevels(s32 speakerMode, s32 channels, f32 v, f32 ratio, const f32 bleed[3],
                                           CKSoundMixLevels& out)
{
    f32* L = out.m_Speakers;
    f32 f = bleed[0] * v;
    auto set = [L](f32 fl, f32 fr, f32 c, f32 lfe, f32 rl, f32 rr)
    {
        const f32 levels[6] = {fl, fr, c, lfe, rl, rr};
        for (int i = 0; i < 6; ++i)
            L[i] = levels[i];
    };
    if (speakerMode == eSpeakerFront)
        set(v, v, 0, 0, 0, 0);
    else if (speakerMode == eSpeakerCentre && channels == 1)
        set(f, f, v, 0, 0, 0);
    else if (speakerMode == eSpeakerCentre && channels == 2)
        set(v, v, f, 0, 0, 0);
    else if (speakerMode == eSpeakerSurround)
        set(v, v, 0, bleed[2] * v, bleed[1] * v, bleed[1] * v);
    out.m_Send = v;
    out.m_Ratio = ratio;
}

void CKSoundWorldXA2::Compute3DLevels(const CKVector3& position, const CKVector3& velocity, f32 v, f32 ratio,
                                      CKSoundMixLevels& out) const
{
    Listener3D listener;
    listener.m_Position = ToVec(m_3DPosition);
    listener.m_Velocity = ToVec(m_3DVelocity);
    listener.m_Front = ToVec(m_3DFront);
    listener.m_Top = ToVec(m_3DTop);
    Emitter3D emitter;
    emitter.m_Position = ToVec(position);
    emitter.m_Velocity = ToVec(velocity);
    emitter.m_InnerRadius = m_UseInnerRadius ? 2.0f : 0.0f;
    Pan3DOptions options;
    options.m_Lfe = m_HasLFE;
    Pan3DResult r = Pan3D(listener, emitter, m_OutputChannels, options);
    // The panner's coefficients count only up to the output width; the rest are zeroed. On stereo
    // the sound thus lies in FL and FR alone, which the downmix passes straight through, so no
    // fold-down fit is needed.
    for (int i = 0; i < CKSoundMixLevels::eSpeakers; ++i)
        out.m_Speakers[i] = (i < m_OutputChannels ? r.m_Coef[i] : 0.0f) * v;
    // A positioned sound feeds the reverb at half its volume (0.8 gives 0.4), where the 2-D levels
    // send all of it.
    out.m_Send = 0.5f * v;
    out.m_Ratio = ratio * r.m_Doppler;
}

// Matrices have a row per destination and a column per source channel. A mono voice can use the
// six levels directly as its single column. Other channel counts than 1 and 2 set no matrix at
// all.
void CKSoundWorldXA2::ApplyOutputMatrices(SourceVoice* voice, s32 channels, const CKSoundSends& sends) const
{
    const f32* L = sends.m_Levels.m_Speakers;
    const f32 send = sends.m_Levels.m_Send;
    if (channels == 1)
    {
        voice->SetOutputMatrix(sends.m_Main, 1, kSubmixChannels, L);
        const f32 reverb[2] = {send, send};
        if (sends.m_Reverb != nullptr)
            voice->SetOutputMatrix(sends.m_Reverb, 1, 2, reverb);
    }
    else if (channels == 2)
    {
        // The left channel feeds FL and RL, the right one FR and RR, and both feed C and LFE.
        const f32 m[12] = {L[0], 0, 0, L[1], L[2], L[2], L[3], L[3], L[4], 0, 0, L[5]};
        voice->SetOutputMatrix(sends.m_Main, 2, kSubmixChannels, m);
        const f32 reverb[4] = {send, 0, 0, send};
        if (sends.m_Reverb != nullptr)
            voice->SetOutputMatrix(sends.m_Reverb, 2, 2, reverb);
    }
}

CKSoundInstanceMemoryXA2::CKSoundInstanceMemoryXA2(CKSoundWorldXA2* world, CKSoundMemoryDataXA2* data)
    : CKSoundInstance(world, data), m_WorldXA2(world), m_MemoryData(data), m_Voice(nullptr), m_VoiceChannels(0),
      m_PlayBegin(0)
{
}

CKSoundInstanceMemoryXA2::~CKSoundInstanceMemoryXA2()
{
    // Done here because the base destructor can no longer reach this override.
    VoiceStop();
}

// Builds a new voice on every start. The data and format are checked first, so a start refused
// there leaves an earlier voice untouched; after that the old voice is destroyed, and a later
// failure leaves the instance with none.
bool CKSoundInstanceMemoryXA2::VoiceStart()
{
    WaveFormat format;
    Mixer* mixer = m_WorldXA2->GetMixer();
    if (mixer == nullptr || m_MemoryData->GetAudioSize() == 0 ||
        !KSoundToMixerFormat(m_MemoryData->GetFormat(), format))
        return false;
    VoiceStop();
    m_WorldXA2->BuildSends(m_Params.m_EchoSlot, m_Params.m_ReverbSlot, m_Params.m_EffectSends != 0, m_Sends);
    std::vector<Send> sends;
    for (u32 i = 0; i < m_Sends.m_Count; ++i)
        sends.push_back(Send{m_Sends.m_Targets[i], (m_Sends.m_Flags[i] & kSendUseFilter) != 0});
    m_Voice = mixer->CreateSource(format, KSoundMath::kMaxFrequencyRatio, sends, false);
    if (m_Voice == nullptr)
        return false;
    Buffer buffer;
    buffer.m_Data = m_MemoryData->GetAudio();
    buffer.m_Bytes = m_MemoryData->GetAudioSize();
    buffer.m_EndOfStream = true;
    m_PlayBegin = 0;
    if (m_Params.m_Loop)
    {
        // Start where the music clock stands within the sound, so loops keep
        // step with the music.
        u32 frames = FrameCount(format, buffer.m_Bytes);
        u32 bytesPerSecond = m_MemoryData->GetFormat().m_AvgBytesPerSec;
        f64 length = bytesPerSecond != 0 ? f64(buffer.m_Bytes) / bytesPerSecond : 0.0;
        f64 clock = game::MusicClock;
        f64 at = length > 0.0 && clock > 0.0 ? std::fmod(clock, length) : 0.0;
        // Example: a 4 s loop at 44100 Hz with the clock at 10 s gives at = 2 s, or frame 88200,
        // rounded down to 689 * 128 = 88192.
        u64 begin = u64(at * format.m_Rate) / kLoopAlign * kLoopAlign;
        // The length comes from the average byte rate and may not match the frame count exactly;
        // the remainder keeps the start inside the sound.
        m_PlayBegin = frames != 0 ? u32(begin % frames) : 0;
        buffer.m_PlayBegin = m_PlayBegin;
        buffer.m_LoopCount = kLoopForever;
    }
    if (!m_Voice->Submit(buffer))
    {
        VoiceStop();
        return false;
    }
    // UpdateVoice chooses panning and matrix shape by this count, so it must be set before the
    // call below.
    m_VoiceChannels = format.m_Channels;
    // The levels are in place before the first pass that plays the voice.
    ComputeVolume();
    UpdateVoice();
    m_Voice->Start();
    return true;
}

void CKSoundInstanceMemoryXA2::VoiceStop()
{
    if (m_Voice == nullptr)
        return;
    m_Voice->Stop();
    if (Mixer* mixer = m_WorldXA2->GetMixer())
        mixer->Destroy(m_Voice);
    m_Voice = nullptr;
}

// Goes by buffers still queued, not by whether the voice is started.
bool CKSoundInstanceMemoryXA2::VoiceIsRunning()
{
    return m_Voice != nullptr && m_Voice->GetState().m_Queued > 0;
}

bool CKSoundInstanceMemoryXA2::VoiceIsAlive()
{
    return VoiceIsRunning();
}

bool CKSoundInstanceMemoryXA2::VoicePause()
{
    if (m_Voice == nullptr)
        return false;
    m_Voice->Stop();
    // Loudness lives in the output matrices, so the voice volume serves as a mute of 0 or 1.
    // UpdateVoice leaves it alone, and a paused sound stays silent through updates until
    // VoiceResume sets it back.
    m_Voice->SetVolume(0.0f);
    return true;
}

bool CKSoundInstanceMemoryXA2::VoiceResume()
{
    if (m_Voice == nullptr)
        return false;
    m_Voice->Start();
    m_Voice->SetVolume(1.0f);
    if (!m_Params.m_Loop)
        m_Voice->ExitLoop();
    return true;
}

void CKSoundInstanceMemoryXA2::UpdateVoice()
{
    if (m_Voice == nullptr)
        return;
    // Lets a sound whose loop flag is cleared while it plays leave its endless loop and run to its
    // end.
    if (!m_Params.m_Loop)
        m_Voice->ExitLoop();
    // Only mono voices are panned; a stereo sound with a position is still mixed by its speaker
    // mode.
    if (m_VoiceChannels == 1 && m_Positional)
        m_WorldXA2->Compute3DLevels(m_Position, m_Velocity, m_FinalVolume, m_Params.m_Pitch, m_Sends.m_Levels);
    else
        m_WorldXA2->Compute2DLevels(m_SpeakerMode, m_VoiceChannels, m_FinalVolume, m_Params.m_Pitch, m_Sends.m_Levels);
    // For a panned sound the ratio is pitch times Doppler, so it has to be set again as the sound
    // or listener moves.
    m_Voice->SetFrequencyRatio(m_Sends.m_Levels.m_Ratio);
    m_WorldXA2->ApplyOutputMatrices(m_Voice, m_VoiceChannels, m_Sends);
}
