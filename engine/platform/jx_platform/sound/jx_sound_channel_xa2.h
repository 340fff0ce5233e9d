// Stream channels: six per device world. A stream or direct-audio instance
// binds to a free channel and drives it through a small request record; the
// sound thread ("SoundThread") services every channel about every 9 ms: it
// opens the file asynchronously, parses the wave header, keeps four 64 KB
// buffers filled, creates the source voice and keeps at most two buffers
// queued on it. Pushed audio is drained from its rings in 15 ms portions.
//
// Locks: the channel lock guards the request record; the direct data's own
// lock is taken inside it, never around it. The mixer's lock is innermost.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_event.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/system/jx_thread.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "jx_platform/sound/jx_wave_reader.h"

class CKAsyncFile;
class CKSoundData;

constexpr u32 KSOUND_STREAM_CHANNELS = 6;
constexpr u32 KSOUND_STREAM_BUFFERS = 4;
constexpr u32 KSOUND_STREAM_BUFFER_SIZE = 0x10000;
constexpr u32 KSOUND_STREAM_HEADER_SIZE = 512;
// Failed attempts (with the asynchronous files' back-off between them) after
// which a stream that cannot be opened or read ends as at its end.
constexpr u32 KSOUND_STREAM_RETRY_LIMIT = 8;
constexpr u32 KSOUND_THREAD_PERIOD_MS = 9;

enum EKSoundChannelRequest : s32
{
    eChannelRequestNone = 0,
    eChannelRequestOpen = 1,
    eChannelRequestPlay = 2,
    eChannelRequestStop = 3,
    eChannelRequestPause = 4,
};

enum EKSoundChannelState : s32
{
    eChannelIdle = 0,
    eChannelOpening = 1,
    eChannelHeader = 2,
    eChannelBuffering = 3, // also what opening and header are reported as
    eChannelReady = 4,
    eChannelPaused = 5,
    eChannelPlaying = 6,
    eChannelFinished = 7,
};

class CKSoundChannelXA2
{
public:
    struct SRequest
    {
        CKSoundData* m_Data = nullptr;
        s32 m_Request = eChannelRequestNone;
        s32 m_ReportedState = eChannelIdle;
        char m_Path[KPATH_MAX] = {};
        u32 m_DataFlags = 0;
        s32 m_SpeakerMode = eSpeakerSurround;
        s32 m_ReverbSlot = KSOUND_SLOT_DEFAULT;
        s32 m_EchoSlot = KSOUND_SLOT_DEFAULT;
        bool m_Loop = false;
        bool m_EffectSends = true;
        bool m_Direct = false;
        f32 m_SampleRate = 44100.0f;
        f32 m_Volume = 0.0f;
        // The world's speaker bleeding, copied with the volume.
        f32 m_Bleed[3] = {0.5f, 0.4f, 0.7f};
        u32 m_OpenSerial = 0;
    };

    CKSoundChannelXA2();
    ~CKSoundChannelXA2();
    CKSoundChannelXA2(const CKSoundChannelXA2&) = delete;
    CKSoundChannelXA2& operator=(const CKSoundChannelXA2&) = delete;

    // Main thread.
    void Open(CKSoundData* data);
    KSystem::CMutex& GetLock() { return m_Lock; }
    SRequest& Request() { return m_Request; }
    bool IsFree();
    s32 GetReportedState();
    CKSoundData* GetData();

    // Sound thread.
    void Pass(CKSoundWorldXA2* world);
    void Close(CKSoundWorldXA2* world);

    // Sound-thread state, for tests and tools that run the passes themselves.
    s32 GetState() const { return m_State; }
    u32 GetChunkSize() const { return m_ChunkSize; }
    u32 GetVoiceQueued() const;
    bool IsEndSubmitted() const { return m_EndSubmitted; }
    // True while the channel waits for its file: opening it, prefetching, or
    // playing a file stream with fewer than two buffers in its voice before
    // its end. A caller that pulls the output faster than the sound thread's
    // pace runs passes until no channel waits, so that the output does not
    // depend on how fast the files are read.
    bool IsWaitingForFile() const;
    const SKWaveFormat& GetFormat() const { return m_Format; }

private:
    enum EAction
    {
        eActionNone = 0,
        eActionOpen = 2,
        eActionHeader = 3,
        eActionPrefetch = 4,
        eActionPause = 5,
        eActionPlay = 6,
        eActionClose = 7,
    };

    void TakeRequest(CKSoundWorldXA2* world);
    bool Step(CKSoundWorldXA2* world);
    void OpenStream();
    void ReadHeader();
    bool IsPrefetched() const;
    bool StartVoice(CKSoundWorldXA2* world);
    bool CreateVoice(CKSoundWorldXA2* world);
    void ApplyLevels(CKSoundWorldXA2* world);
    void ReadStream();
    bool ParseHeader();
    bool HasGivenUp();
    bool ReadBuffer();
    void FillDirect(bool starving);
    void Submit();
    void ReleaseFinishedBuffers();
    void Reset();
    u8* BufferData(u32 index) { return m_Block.GetData() + index * KSOUND_STREAM_BUFFER_SIZE; }

    KSystem::CMutex m_Lock;
    SRequest m_Request;
    SRequest m_Copy;
    u32 m_SeenSerial;

    // Owned by the sound thread.
    s32 m_State;
    s32 m_Action;
    CKAsyncFile* m_File;
    u32 m_DataSize;
    u32 m_DataOffset;
    u32 m_Position;
    CKArray<u8> m_Block;
    u32 m_BufferBytes[KSOUND_STREAM_BUFFERS];
    u32 m_BufferFlags[KSOUND_STREAM_BUFFERS];
    u32 m_ChunkSize;
    u32 m_MinChunk;
    u32 m_ReadIndex;   // buffer the next read fills
    u32 m_SubmitIndex; // buffer submitted next
    u32 m_Filled;      // filled, not yet submitted
    u32 m_InVoice;     // submitted, not yet played out
    bool m_Reading;
    bool m_HeaderPending;
    bool m_End;
    bool m_EndSubmitted;
    bool m_DirectFilled;
    u8 m_Header[KSOUND_STREAM_HEADER_SIZE];
    u32 m_HeaderCount;
    bool m_FormatParsed;
    SKWaveFormat m_Format;
    JxHost::Audio::SourceVoice* m_Voice;
    s32 m_VoiceChannels;
    CKSoundSends m_Sends;
};

// The sound thread: one pass over the world's channels about every 9 ms.
class CKSoundChannelUpdaterXA2 : public KSystem::CThread
{
public:
    explicit CKSoundChannelUpdaterXA2(CKSoundWorldXA2* world);
    ~CKSoundChannelUpdaterXA2() override;

    bool Start();
    void Run(u32 argument) override;
    void OnStopRequest() override;
    u64 GetPasses() const { return m_Passes.load(std::memory_order_relaxed); }

private:
    CKSoundWorldXA2* m_World;
    KSystem::CEvent m_Wake;
    std::atomic<u64> m_Passes;
};

// A streamed or pushed sound on a stream channel.
class CKSoundInstanceStreamXA2 : public CKSoundInstance
{
public:
    CKSoundInstanceStreamXA2(CKSoundWorldXA2* world, CKSoundData* data, CKSoundChannelXA2* channel);
    ~CKSoundInstanceStreamXA2() override;

    bool VoiceIsRunning() override;
    bool VoiceIsAlive() override;
    bool VoiceStart() override;
    void VoiceStop() override;
    bool VoicePause() override;
    bool VoiceResume() override;
    void UpdateVoice() override;
    void VoicePrepare() override;
    bool VoiceIsReady() override;

    CKSoundChannelXA2* GetChannel() const { return m_Channel; }

private:
    // Forgets the channel once it plays another sound's data.
    bool HoldsChannel();
    void SetRequest(s32 request);

    CKSoundChannelXA2* m_Channel;
};
