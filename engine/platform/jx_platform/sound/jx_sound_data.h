// Sound data: loaded once per path and kind, shared by reference count, kept
// in the sound world's data table. The plain memory and stream classes load
// nothing; the world uses them when its device did not open.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_platform/sound/jx_sound_types.h"
#include "jx_platform/sound/jx_wave_reader.h"

#include <atomic>

constexpr u32 KSOUND_NAME_SIZE = 32;

enum : u32
{
    KSOUND_DATA_BACKGROUND_MUSIC = 1u << 1,
    KSOUND_DATA_STEREO = 1u << 8,
};

class CKSoundData
{
public:
    explicit CKSoundData(s32 kind);
    virtual ~CKSoundData();
    CKSoundData(const CKSoundData&) = delete;
    CKSoundData& operator=(const CKSoundData&) = delete;

    u32 GetFlags() const { return m_Flags; }
    void SetFlags(u32 flags) { m_Flags = flags; }
    const char* GetName() const { return m_Name; }
    // The file's base name, cut to 31 characters.
    void SetNameFromPath(const char* path);
    s32 GetKind() const { return m_Kind; }
    s32 GetSpeakerMode() const { return m_SpeakerMode; }
    void SetSpeakerMode(s32 mode) { m_SpeakerMode = mode; }
    u32 GetKey() const { return m_Key; }
    void SetKey(u32 key) { m_Key = key; }
    u16 GetReferenceCount() const { return m_ReferenceCount; }
    void SetReferenceCount(u16 count) { m_ReferenceCount = count; }
    u16 GetInstanceCount() const { return m_InstanceCount; }
    void AddInstance() { ++m_InstanceCount; }
    void RemoveInstance() { --m_InstanceCount; }

protected:
    u32 m_Flags;
    char m_Name[KSOUND_NAME_SIZE];
    s32 m_Kind;
    s32 m_SpeakerMode;
    u32 m_Key;
    u16 m_ReferenceCount;
    u16 m_InstanceCount;
};

class CKSoundMemoryData : public CKSoundData
{
public:
    CKSoundMemoryData() : CKSoundData(eSoundDataMemory) {}
    virtual bool Load(const char* path);
};

class CKSoundStreamData : public CKSoundData
{
public:
    CKSoundStreamData();
    // Keeps the path and the name; a stream channel opens the file when the
    // sound starts.
    virtual bool Load(const char* path);
    const char* GetPath() const { return m_Path; }

protected:
    char m_Path[KPATH_MAX];
};

// Memory data read whole from a wave file: PCM or MS-ADPCM.
class CKSoundMemoryDataXA2 : public CKSoundMemoryData
{
public:
    bool Load(const char* path) override;

    const SKWaveFormat& GetFormat() const { return m_Format; }
    const u8* GetAudio() const { return m_Audio.GetData(); }
    u32 GetAudioSize() const { return m_Audio.GetCount(); }

private:
    SKWaveFormat m_Format = {};
    CKArray<u8> m_Audio;
};

// A byte ring: writes and reads of n bytes succeed whole or not at all and
// wrap at the end of the storage.
class CKSoundByteRing
{
public:
    void Allocate(u32 capacity);
    void Free();
    bool Write(const void* bytes, u32 n);
    bool Read(void* out, u32 n);
    u32 GetCapacity() const { return m_Storage.GetCount(); }
    u32 GetUsed() const { return m_Used; }
    u32 GetFree() const { return GetCapacity() - m_Used; }

private:
    CKArray<u8> m_Storage;
    u32 m_Used = 0;
    u32 m_ReadPosition = 0;
    u32 m_WritePosition = 0;
};

enum EKSoundSampleFormat : s32
{
    eSampleFormat8 = 1,
    eSampleFormat16 = 2,
    eSampleFormat32 = 3,
};

// Audio pushed by a producer thread (the video player) and drained by the
// sound thread. Stereo frames go either to one interleaved ring or, split by
// channel, to two rings (first channel in ring B). A push that does not fit
// fails without writing anything: what is queued keeps playing, the caller
// may retry, and the drop is counted.
class CKSoundDirectData : public CKSoundData
{
public:
    CKSoundDirectData();
    ~CKSoundDirectData() override;

    void Init(bool stereo, f32 sampleRate);
    // Interleaved frames of the sample format, n bytes.
    virtual bool PushFrames(const void* bytes, u32 n);
    virtual bool PushBytes(const void* bytes, u32 n);
    virtual u32 GetRingSize() const { return 0x100000; }
    virtual bool HasSeparateRings() const { return true; }

    // Consumer side: n bytes or nothing.
    bool PopBytes(void* out, u32 n);
    bool PopFrames(void* out, u32 n);
    u32 GetQueuedBytes();
    u32 GetQueuedSampleCount();
    u32 GetDroppedPushes() const { return m_DroppedPushes.load(std::memory_order_relaxed); }

    bool IsStereo() const { return (m_Flags & KSOUND_DATA_STEREO) != 0; }
    s32 GetSampleFormat() const { return m_SampleFormat; }
    u32 GetSampleSize() const;
    f32 GetSampleRate() const { return m_SampleRate; }

private:
    bool Dropped();

    s32 m_SampleFormat;
    bool m_Separate;
    CKSoundByteRing m_RingA;
    CKSoundByteRing m_RingB;
    f32 m_SampleRate;
    KSystem::CMutex m_Lock;
    std::atomic<u32> m_DroppedPushes;
};

// The device world's pushed audio: one interleaved ring.
class CKSoundDirectDataXA2 : public CKSoundDirectData
{
public:
    bool HasSeparateRings() const override { return false; }
};

// True when a format read from a file can be played: PCM (8 or 16 bits,
// block align matching) or MS-ADPCM with a sane block geometry, 1 or more
// channels, a rate, a block align.
bool KSoundIsPlayableFormat(const SKWaveFormat& format);
