/*
 * Decides in each frame how loud one sound must be and drives its voice through the Voice
 * functions of a derived class. SetParams comes before Start, as it fixes the volume, the slots
 * and whether the sound has a position. Update then moves the fade, the position and the final
 * volume, in that order, and hands the result on through UpdateVoice. A fade changes the volume in
 * m_Params itself, so ComputeVolume needs to know nothing of fades.
 */
#include "jx_platform/sound/jx_sound_instance.h"

#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_math_private.h"
#include "jx_platform/sound/jx_sound_world.h"

CKSoundInstance::CKSoundInstance(CKSoundWorld* world, CKSoundData* data)
    : m_World(world), m_SoundFX(nullptr), m_RequestedVolume(1.0f), m_Handle(0), m_Data(data),
      m_SpeakerMode(data->GetSpeakerMode()), m_FinalVolume(1.0f), m_Positional(false), m_FadeTarget(0.0f),
      m_FadeSpeed(0.0f), m_Prepared(false), m_Running(false), m_Fading(false), m_Paused(false), m_StopAfterFade(false)
{
    m_Data->AddInstance();
}

CKSoundInstance::~CKSoundInstance()
{
    // Counted out first, so that the test below sees only the instances that are left. The voice
    // cannot be stopped from here, because the derived part with the Voice functions is already
    // destroyed.
    m_Data->RemoveInstance();
    if (m_Data->GetInstanceCount() == 0 && m_Data->GetReferenceCount() == 0)
        m_World->OnDataUnused(m_Data);
}

void CKSoundInstance::SetParams(const CKSoundPlayParams& params, const CKVector3* position)
{
    m_Params = params;
    m_Params.m_Volume = KSoundMath::Clamp01(params.m_Volume);
    if (m_Params.m_ReverbSlot == KSOUND_SLOT_DEFAULT)
        m_Params.m_ReverbSlot = m_World->GetDefaultReverbSlot();
    if (m_Params.m_EchoSlot == KSOUND_SLOT_DEFAULT)
        m_Params.m_EchoSlot = m_World->GetDefaultEchoSlot();
    m_Positional = position != nullptr;
    if (position != nullptr)
    {
        m_LastPosition = *position;
        m_Position = *position;
        m_Velocity = CKVector3();
    }
    m_Fading = false;
}

void CKSoundInstance::ComputeVolume()
{
    if (m_World->IsSilenced())
    {
        m_FinalVolume = 0.0f;
        return;
    }
    f32 volume = m_Params.m_Volume;
    if (m_Positional)
    {
        // A negative minimum or a maximum below 1 takes the world's value. In between, the volume
        // falls in a straight line: min 10, max 50 and distance 20 keep 1 - 10/40 = 0.75 of it.
        // The division is reached only with min < d < max, so never with a zero divisor.
        f32 min = m_Params.m_MinDistance < 0.0f ? m_World->GetAttenuationMin() : m_Params.m_MinDistance;
        f32 max = m_Params.m_MaxDistance < 1.0f ? m_World->GetAttenuationScale() : m_Params.m_MaxDistance;
        f32 d = (m_LastPosition - m_World->GetListenerPosition()).Length();
        if (d <= min)
            volume = m_Params.m_Volume;
        else if (d >= max)
            volume = 0.0f;
        else
            volume *= KSoundMath::Clamp01(1.0f - (d - min) / (max - min));
    }
    m_FinalVolume = KSoundMath::Clamp01(m_World->GetMasterVolume() * volume);
}

bool CKSoundInstance::Start()
{
    m_Paused = false;
    m_Fading = false;
    m_StopAfterFade = false;
    ComputeVolume();
    if (m_Params.m_StopWhenSilent && m_FinalVolume < KSOUND_SILENCE)
        return false;
    if (!VoiceStart())
        return false;
    // Cleared only after the voice has started: when the start fails, a prepared instance stays
    // prepared and StopNow still stops its voice.
    m_Prepared = false;
    m_Running = true;
    UpdateVoice();
    return true;
}

void CKSoundInstance::SetVolume(f32 volume)
{
    m_Params.m_Volume = KSoundMath::Clamp01(volume);
    m_Fading = false;
}

void CKSoundInstance::FadeTo(u32 ms, f32 target)
{
    m_StopAfterFade = false;
    if (ms == 0)
    {
        SetVolume(target);
        return;
    }
    m_FadeTarget = KSoundMath::Clamp01(target);
    m_Fading = true;
    // Volume per second: 1.0 to 0.0 in 500 ms gives -2.0, so a frame of 16 ms takes off 0.032.
    m_FadeSpeed = (target - m_Params.m_Volume) / (f32(ms) * 0.001f);
}

void CKSoundInstance::StopNow()
{
    if (m_Running || m_Prepared)
        VoiceStop();
    m_Running = false;
    m_Prepared = false;
}

void CKSoundInstance::Stop(u32 fadeMs)
{
    if (fadeMs > 0 && m_Params.m_Volume >= KSOUND_SILENCE && VoiceIsRunning())
    {
        FadeTo(fadeMs, 0.0f);
        if (m_Paused)
            Resume();
        // Set last, because FadeTo clears it. The resume is needed since Update holds the fade of
        // a paused instance.
        m_StopAfterFade = true;
        return;
    }
    StopNow();
}

bool CKSoundInstance::IsFinished()
{
    if (m_Prepared)
        return false;
    if (!m_Running)
        return true;
    // Asking has an effect: a voice found to have ended is stopped here.
    if (!m_Paused && !VoiceIsAlive())
    {
        VoiceStop();
        m_Running = false;
        return true;
    }
    return false;
}

void CKSoundInstance::Prepare()
{
    if (m_Prepared || m_Running)
        return;
    VoicePrepare();
    m_Prepared = true;
}

bool CKSoundInstance::Pause()
{
    if (m_Paused)
        return true;
    if (!m_Running || !VoicePause())
        return false;
    m_Paused = true;
    return true;
}

bool CKSoundInstance::Resume()
{
    if (!m_Paused)
        return true;
    if (!m_Running || !VoiceResume())
        return false;
    m_Paused = false;
    m_LastPosition = m_Position;
    m_Velocity = CKVector3();
    ComputeVolume();
    UpdateVoice();
    return true;
}

void CKSoundInstance::Update(f32 seconds)
{
    if (!m_Running)
        return;
    if (m_Fading)
    {
        if (!m_Paused && VoiceIsRunning())
        {
            f32 v = m_Params.m_Volume + m_FadeSpeed * seconds;
            if ((m_FadeSpeed >= 0.0f && v >= m_FadeTarget) || (m_FadeSpeed < 0.0f && v <= m_FadeTarget))
            {
                v = m_FadeTarget;
                m_Fading = false;
            }
            m_Params.m_Volume = KSoundMath::Clamp01(v);
        }
        if (!m_Fading && m_StopAfterFade)
        {
            StopNow();
            return;
        }
    }
    else if (m_StopAfterFade)
    {
        // SetVolume ended the fade of a pending stop; the stop still takes place.
        StopNow();
        return;
    }
    if (m_Positional)
    {
        // Must precede ComputeVolume, which measures the distance from m_LastPosition.
        m_Velocity = seconds > 0.0f ? (m_Position - m_LastPosition) * (1.0f / seconds) : CKVector3();
        m_LastPosition = m_Position;
    }
    if (m_Paused)
        return;
    ComputeVolume();
    if (m_Params.m_StopWhenSilent && m_FinalVolume < KSOUND_SILENCE)
    {
        StopNow();
        return;
    }
    UpdateVoice();
    if (!m_Paused && !VoiceIsAlive())
        StopNow();
}
