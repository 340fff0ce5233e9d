// Music streams: every stream of "streams.xmc" by its four-character id, and
// three music channels on which playing a stream cross-fades it with the one
// that was there. A stream turns play, pause, stop and volume requests into
// fades of its current instance; the manager's update stops or pauses what
// has faded out and starts what waits. Main thread only.
#pragma once

#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/sound/jx_sound_types.h"

class CKSoundData;
class CKSoundStreamManager;
class CKSoundWorld;
class CKXmlNode;

constexpr u32 KSOUND_MUSIC_CHANNELS = 3;
constexpr u32 KSOUND_PATH_SIZE = 260;
// The shortest fade-out of a stopping stream, and the main channel's.
constexpr u32 KSOUND_STREAM_STOP_FADE_MS = 200;
constexpr u32 KSOUND_STREAM_CANCEL_FADE_MS = 500;

class CKSoundStream
{
public:
    CKSoundStream(CKSoundStreamManager* manager, CKSoundData* data);
    virtual ~CKSoundStream();
    CKSoundStream(const CKSoundStream&) = delete;
    CKSoundStream& operator=(const CKSoundStream&) = delete;

    bool Play(f32 volume, u32 fadeMs);
    void Pause(u32 fadeMs);
    void Stop(u32 fadeMs);
    void Reset();
    void CancelFade();
    void Prepare();
    void SetVolume(f32 volume, u32 fadeMs);
    void Update();
    bool IsPlaying() const { return m_Playing; }
    bool IsFading() const;
    f32 GetVolume() const { return m_Volume; }
    // volume × base volume × the manager's music volume, within 0..1.
    f32 GetEffectiveVolume() const;

    void SetLoop(bool loop) { m_Loop = loop; }
    bool IsLooping() const { return m_Loop; }
    void SetBaseVolume(f32 volume) { m_BaseVolume = volume; }
    f32 GetBaseVolume() const { return m_BaseVolume; }
    void SetId(u32 id) { m_Id = id; }
    u32 GetId() const { return m_Id; }
    CKSoundData* GetData() const { return m_Data; }
    u32 GetHandle() const { return m_Handle; }
    bool IsPaused() const { return m_Paused; }
    bool IsPausing() const { return m_Pausing; }
    bool IsStopping() const { return m_Stopping; }
    bool IsPrepared() const { return m_Prepared; }
    bool IsStarted() const { return m_Started; }

private:
    CKSoundWorld* World() const;
    void FadeInstance(u32 fadeMs, f32 target);

    CKSoundStreamManager* m_Manager;
    bool m_Loop;
    bool m_Paused;
    bool m_Started;
    bool m_Playing;
    bool m_Prepared;
    bool m_Stopping;
    bool m_Pausing;
    CKSoundData* m_Data;
    u32 m_Handle;
    f32 m_BaseVolume;
    f32 m_Volume;
    u32 m_Id;
};

class CKSoundStreamChannel
{
public:
    CKSoundStream* m_Requested = nullptr;
    CKSoundStream* m_Current = nullptr;
    u32 m_FadeInMs = 0;
    f32 m_Volume = 1.0f;
};

class CKSoundStreamManager : public CKSingleton<CKSoundStreamManager>
{
public:
    explicit CKSoundStreamManager(CKSoundWorld* world);
    ~CKSoundStreamManager() override;

    // The streams of "streams.xmc"; false when an element was skipped (its
    // data could not be made, or its id was taken already).
    bool Load(const CKXmlNode* root);
    void Update();

    void PlayStream(u32 id, f32 volume, u32 fadeInMs);
    void PlayStreamOnChannel(u32 channel, u32 id, f32 volume, u32 fadeOutMs, u32 fadeInMs);
    void StopMusic(u32 fadeMs);
    void PauseMusic(u32 fadeMs);
    void ResumeMusic(u32 fadeMs);
    bool IsMusicBusy() const;
    f32 GetMusicVolume() const;
    bool IsChannelPlaying(u32 channel) const;

    void Pause(u32 fadeMs);
    void Resume(u32 fadeMs);
    void StopAll();
    void StopStream(u32 id);
    void SetVolume(f32 volume);
    f32 GetVolume() const { return m_MusicVolume; }
    f32 GetFileVolume() const { return m_FileVolume; }
    bool IsPaused() const { return m_Paused; }

    CKSoundStream* FindStream(u32 id) const;
    // The stream whose current instance the handle names (0 names none).
    CKSoundStream* FindStreamByHandle(u32 handle) const;
    // The channel that plays or waits to play the stream, or the first with
    // neither a playing nor a requested stream; -1 when there is none.
    s32 FindChannelOf(const CKSoundStream* stream) const;
    s32 FindFreeChannel() const;
    // The channel's stream stopped with the fade and its request forgotten:
    // nothing starts on it afterwards.
    void StopChannel(u32 channel, u32 fadeMs);
    u32 GetStreamCount() const { return m_Streams.GetCount(); }
    const CKSoundStreamChannel* GetChannel(u32 channel) const
    {
        return channel < KSOUND_MUSIC_CHANNELS ? &m_Channels[channel] : nullptr;
    }
    CKSoundWorld* GetWorld() const { return m_World; }

private:
    void DestroyStreams();
    // Stops what the channel plays and starts the stream when nothing has to
    // fade out first; true when it started.
    bool StartOnChannel(CKSoundStreamChannel& channel, CKSoundStream* stream, u32 fadeOutMs, bool prepare);
    void Request(CKSoundStreamChannel& channel, CKSoundStream* stream);

    CKSoundWorld* m_World;
    bool m_Paused;
    f32 m_MusicVolume;
    f32 m_FileVolume;
    CKHashMap<u32, CKSoundStream*> m_Streams;
    u32 m_ChannelCount;
    CKSoundStreamChannel m_Channels[KSOUND_MUSIC_CHANNELS];
};
