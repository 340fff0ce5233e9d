/*
 * Holds the audio that sounds play from, in three forms: a wave file read whole into memory, a
 * path kept for streaming, and byte rings filled while the sound plays. The wave and stream forms
 * are filled by Load, which also takes the name from the path. The pushed form needs Init first to
 * lay out its rings; pushes and pops then move bytes through them under one lock. The reference
 * and instance counts are plain numbers here: no object deletes itself when they reach zero.
 */
#include "jx_platform/sound/jx_sound_data.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "host/audio/audio_format.h"

#include <cstring>

CKSoundData::CKSoundData(s32 kind)
    : m_Flags(0), m_Kind(kind), m_SpeakerMode(eSpeakerSurround), m_Key(0), m_ReferenceCount(0), m_InstanceCount(0)
{
    m_Name[0] = '\0';
}

CKSoundData::~CKSoundData() = default;

void CKSoundData::SetNameFromPath(const char* path)
{
    char base[KPATH_MAX];
    KPathGetBaseName(path, base, sizeof(base));
    std::strncpy(m_Name, base, KSOUND_NAME_SIZE - 1);
    // strncpy writes no terminator when the base name fills the space it is given, so the last
    // byte is set by hand.
    m_Name[KSOUND_NAME_SIZE - 1] = '\0';
}

// Reports success without touching the object, so a sound can count as loaded with no audio behind
// it.
bool CKSoundMemoryData::Load(const char*)
{
    return true;
}

CKSoundStreamData::CKSoundStreamData() : CKSoundData(eSoundDataStream)
{
    m_Path[0] = '\0';
}

bool CKSoundStreamData::Load(const char* path)
{
    // The terminator has to fit too. A path that is too long leaves the earlier path and name in
    // place.
    if (std::strlen(path) >= sizeof(m_Path))
        return false;
    std::strcpy(m_Path, path);
    SetNameFromPath(path);
    return true;
}

bool KSoundIsPlayableFormat(const SKWaveFormat& f)
{
    if (f.m_Channels == 0 || f.m_SamplesPerSec == 0 || f.m_BlockAlign == 0)
        return false;
    if (f.m_FormatTag == KWAVE_FORMAT_PCM)
    {
        // The block align must be exactly one sample for each channel: 16-bit stereo needs 2 * 2 =
        // 4 bytes.
        return (f.m_BitsPerSample == 8 || f.m_BitsPerSample == 16 || f.m_BitsPerSample == 24 ||
                f.m_BitsPerSample == 32) &&
               f.m_BlockAlign == u32(f.m_Channels) * (f.m_BitsPerSample / 8);
    }
    if (f.m_FormatTag != KWAVE_FORMAT_ADPCM || f.m_Channels > 2 || f.m_CoefficientCount == 0)
        return false;
    u32 head = 7u * f.m_Channels;
    // The first test also keeps the unsigned subtraction below from wrapping around.
    if (f.m_BlockAlign < head || f.m_SamplesPerBlock < 2)
        return false;
    // The block head carries two samples per channel, and each byte after it two more samples. A
    // mono block of 256 bytes therefore holds at most 2 + 249 * 2 = 500 samples; a header that
    // claims more is refused.
    return f.m_SamplesPerBlock <= 2 + (u32(f.m_BlockAlign) - head) * 2 / f.m_Channels;
}

bool CKSoundMemoryDataXA2::Load(const char* path)
{
    // The old audio goes first, so a failed load leaves the object without audio.
    m_Audio.Free();
    CKWaveReader reader;
    SKWaveFormat format = {};
    // Filled just to learn whether the mixer can take the format; the converted result is not
    // kept.
    JxHost::Audio::WaveFormat mixerFormat;
    if (!reader.Open(path) || !reader.ReadFormat(&format) || !KSoundToMixerFormat(format, mixerFormat))
        return false;
    u32 size = reader.GetDataSize();
    // The claimed size must be in the file before anything is allocated for it.
    if (size == 0 || !reader.IsDataComplete())
        return false;
    m_Audio.AllocateZeroed(size);
    if (!reader.ReadData(size, m_Audio.GetData()))
    {
        m_Audio.Free();
        return false;
    }
    m_Format = format;
    SetNameFromPath(path);
    return true;
}

void CKSoundByteRing::Allocate(u32 capacity)
{
    m_Storage.AllocateZeroed(capacity);
    m_Used = m_ReadPosition = m_WritePosition = 0;
}

void CKSoundByteRing::Free()
{
    m_Storage.Free();
    m_Used = m_ReadPosition = m_WritePosition = 0;
}

bool CKSoundByteRing::Write(const void* bytes, u32 n)
{
    if (GetFree() < n)
        return false;
    const u32 capacity = GetCapacity();
    // Copies up to the end of the storage, then the rest from its start. With capacity 8, write
    // position 6 and n = 5, two bytes go to the end, three to the front, and the position becomes
    // 3.
    const u32 first = n < capacity - m_WritePosition ? n : capacity - m_WritePosition;
    std::memcpy(m_Storage.GetData() + m_WritePosition, bytes, first);
    std::memcpy(m_Storage.GetData(), static_cast<const u8*>(bytes) + first, n - first);
    // A write of zero bytes passes the room check even on an unallocated ring, where the modulo
    // would divide by zero.
    m_WritePosition = capacity != 0 ? (m_WritePosition + n) % capacity : 0;
    m_Used += n;
    return true;
}

bool CKSoundByteRing::Read(void* out, u32 n)
{
    if (m_Used < n)
        return false;
    const u32 capacity = GetCapacity();
    const u32 first = n < capacity - m_ReadPosition ? n : capacity - m_ReadPosition;
    std::memcpy(out, m_Storage.GetData() + m_ReadPosition, first);
    std::memcpy(static_cast<u8*>(out) + first, m_Storage.GetData(), n - first);
    m_ReadPosition = capacity != 0 ? (m_ReadPosition + n) % capacity : 0;
    m_Used -= n;
    return true;
}

CKSoundDirectData::CKSoundDirectData()
    : CKSoundData(eSoundDataDirect), m_SampleFormat(eSampleFormat16), m_Separate(false), m_SampleRate(44100.0f),
      m_DroppedPushes(0)
{
    m_Lock.Create();
}

CKSoundDirectData::~CKSoundDirectData()
{
    m_Lock.Destroy();
}

// Calls virtual functions to choose the layout, so it has to run on the finished object. Whatever
// was queued before is discarded.
void CKSoundDirectData::Init(bool stereo, f32 sampleRate)
{
    KSystem::CMutexScope guard(m_Lock);
    m_SampleRate = sampleRate;
    m_SampleFormat = eSampleFormat16;
    const u32 size = GetRingSize();
    m_Separate = false;
    m_RingB.Free();
    if (stereo)
    {
        m_Flags |= KSOUND_DATA_STEREO;
        m_Separate = HasSeparateRings();
        // The interleaved ring carries both channels and gets twice the size, so either layout
        // holds the same amount of stereo audio.
        m_RingA.Allocate(m_Separate ? size : 2 * size);
        if (m_Separate)
            m_RingB.Allocate(size);
    }
    else
    {
        m_Flags &= ~KSOUND_DATA_STEREO;
        m_RingA.Allocate(size);
    }
}

u32 CKSoundDirectData::GetSampleSize() const
{
    return m_SampleFormat == eSampleFormat8 ? 1 : (m_SampleFormat == eSampleFormat32 ? 4 : 2);
}

// Returns false so that a push can end in "Write(...) || Dropped()": the drop is counted just when
// the write fails. Relaxed order is enough, since no other data depends on the counter.
bool CKSoundDirectData::Dropped()
{
    m_DroppedPushes.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool CKSoundDirectData::PushBytes(const void* bytes, u32 n)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_RingA.Write(bytes, n) || Dropped();
}

bool CKSoundDirectData::PushFrames(const void* bytes, u32 n)
{
    KSystem::CMutexScope guard(m_Lock);
    if (!m_Separate)
        return m_RingA.Write(bytes, n) || Dropped();
    const u32 sample = GetSampleSize();
    const u32 frames = n / (2 * sample);
    const u32 room = m_RingA.GetFree() < m_RingB.GetFree() ? m_RingA.GetFree() : m_RingB.GetFree();
    // Each ring takes half of n. Checking the fuller ring before the loop means no write in it can
    // fail halfway and put the channels out of step. The 64-bit product cannot overflow.
    if (u64(room) * 2 < n)
        return Dropped();
    const u8* p = static_cast<const u8*>(bytes);
    for (u32 i = 0; i < frames; ++i, p += 2 * sample)
    {
        m_RingB.Write(p, sample);
        m_RingA.Write(p + sample, sample);
    }
    return true;
}

bool CKSoundDirectData::PopBytes(void* out, u32 n)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_RingA.Read(out, n);
}

bool CKSoundDirectData::PopFrames(void* out, u32 n)
{
    KSystem::CMutexScope guard(m_Lock);
    if (!m_Separate)
        return m_RingA.Read(out, n);
    const u32 sample = GetSampleSize();
    const u32 frames = n / (2 * sample);
    // Both rings must hold the whole request before a byte is taken, or the channels would drift
    // apart.
    if (m_RingA.GetUsed() < frames * sample || m_RingB.GetUsed() < frames * sample)
        return false;
    u8* p = static_cast<u8*>(out);
    for (u32 i = 0; i < frames; ++i, p += 2 * sample)
    {
        m_RingB.Read(p, sample);
        m_RingA.Read(p + sample, sample);
    }
    return true;
}

u32 CKSoundDirectData::GetQueuedBytes()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_RingA.GetUsed() + m_RingB.GetUsed();
}

u32 CKSoundDirectData::GetQueuedSampleCount()
{
    // In stereo the result counts frames: 4096 queued bytes of 16-bit stereo are 2048 samples, or
    // 1024 frames.
    u32 samples = GetQueuedBytes() / GetSampleSize();
    return IsStereo() ? samples / 2 : samples;
}
