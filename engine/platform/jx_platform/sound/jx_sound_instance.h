// One playing (or prepared) sound: the caller's play parameters, shared sound
// data, its own volume fade and 3-D position, and the decisions of each frame
// about what the platform voice must do. Main thread only.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "jx_platform/sound/jx_sound_types.h"

class CKSoundData;
class CKSoundFX;
class CKSoundWorld;

class CKSoundInstance
{
public:
    CKSoundInstance(CKSoundWorld* world, CKSoundData* data);
    virtual ~CKSoundInstance();
    // The constructor and destructor count the instance in its data, so a copy would upset that
    // count.
    CKSoundInstance(const CKSoundInstance&) = delete;
    CKSoundInstance& operator=(const CKSoundInstance&) = delete;

    // Fades advance only while this is true, and Stop fades only then; otherwise it stops at once.
    virtual bool VoiceIsRunning() = 0;
    // False tells Update and IsFinished that an unpaused voice has ended and is to be stopped.
    virtual bool VoiceIsAlive() = 0;
    virtual bool VoiceStart() = 0;
    // Also called for an instance that was prepared but never started.
    virtual void VoiceStop() = 0;
    virtual bool VoicePause() = 0;
    virtual bool VoiceResume() = 0;
    virtual void UpdateVoice() = 0;
    virtual void VoicePrepare() = 0;
    virtual bool VoiceIsReady() = 0;

    void SetParams(const CKSoundPlayParams& params, const CKVector3* position = nullptr);
    void SetVolume(f32 volume);
    void FadeTo(u32 ms, f32 target);
    // Heard from the next Update or Resume on, which copies it to m_LastPosition.
    void SetPosition(const CKVector3& position) { m_Position = position; }
    bool Start();
    void StopNow();
    void Stop(u32 fadeMs);
    void Prepare();
    bool Pause();
    bool Resume();
    bool IsFinished();
    void Update(f32 seconds);
    void ComputeVolume();

    u32 GetHandle() const { return m_Handle; }
    void SetHandle(u32 handle) { m_Handle = handle; }
    const CKSoundPlayParams& GetParams() const { return m_Params; }
    CKSoundData* GetData() const { return m_Data; }
    CKSoundFX* GetSoundFX() const { return m_SoundFX; }
    void SetSoundFX(CKSoundFX* fx) { m_SoundFX = fx; }
    f32 GetRequestedVolume() const { return m_RequestedVolume; }
    void SetRequestedVolume(f32 volume) { m_RequestedVolume = volume; }
    s32 GetSpeakerMode() const { return m_SpeakerMode; }
    f32 GetVolume() const { return m_Params.m_Volume; }
    f32 GetFinalVolume() const { return m_FinalVolume; }
    bool IsPositional() const { return m_Positional; }
    const CKVector3& GetPosition() const { return m_Position; }
    const CKVector3& GetLastPosition() const { return m_LastPosition; }
    const CKVector3& GetVelocity() const { return m_Velocity; }
    bool IsPrepared() const { return m_Prepared; }
    bool IsRunning() const { return m_Running; }
    bool IsFading() const { return m_Fading; }
    bool IsPaused() const { return m_Paused; }
    bool IsStopAfterFade() const { return m_StopAfterFade; }
    f32 GetFadeTarget() const { return m_FadeTarget; }
    f32 GetFadeSpeed() const { return m_FadeSpeed; }
    // Continues a fade taken over from before a restart.
    void SetFade(f32 target, f32 speed)
    {
        m_FadeTarget = target;
        m_FadeSpeed = speed;
        m_Fading = true;
    }
    // Marks a running instance whose voice ended as no longer running.
    void SetRunning(bool running) { m_Running = running; }

protected:
    CKSoundWorld* m_World;
    CKSoundFX* m_SoundFX;
    // Only kept for the callers; ComputeVolume does not read it.
    f32 m_RequestedVolume;
    u32 m_Handle;
    // m_Volume in here is the current volume within 0..1, which a running fade overwrites in each
    // update.
    CKSoundPlayParams m_Params;
    CKSoundData* m_Data;
    s32 m_SpeakerMode;
    f32 m_FinalVolume;
    bool m_Positional;
    // The position as of the last update; distance and velocity are taken from it.
    CKVector3 m_LastPosition;
    CKVector3 m_Position;
    CKVector3 m_Velocity;
    f32 m_FadeTarget;
    // Volume change per second; the sign tells Update on which side of the target the fade ends.
    f32 m_FadeSpeed;
    // Prepare does nothing on a running instance, and a successful Start trades this flag for
    // m_Running.
    bool m_Prepared;
    bool m_Running;
    bool m_Fading;
    // The instance still counts as running while paused.
    bool m_Paused;
    // Makes Update stop the instance as soon as no fade is running. Start and FadeTo clear it, so
    // a new fade calls off a pending stop.
    bool m_StopAfterFade;
};
