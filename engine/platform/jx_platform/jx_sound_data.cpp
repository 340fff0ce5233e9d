/*
 * Loads sound data in two ways: a stream keeps only its path, while the XA2 memory kind reads the
 * whole wave into m_Audio once its format and size have passed. KSoundIsPlayableFormat judges PCM
 * and ADPCM from the header fields alone.
 */
#include "jx_platform/jx_sound_data.h"

#include "jx_core/jx_file.h"
#include "jx_core/jx_file_path.h"
#include "jx_platform/jx_sound_world_xa2.h"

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
    // strncpy writes no terminator when the name fills the space.
    m_Name[KSOUND_NAME_SIZE - 1] = '\0';
}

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
    // A path that does not fit with its terminator is refused, not cut, since a shortened path
    // would name another file.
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
        return (f.m_BitsPerSample == 8 || f.m_BitsPerSample == 16) &&
               f.m_BlockAlign == u32(f.m_Channels) * (f.m_BitsPerSample / 8);
    }
    if (f.m_FormatTag != KWAVE_FORMAT_ADPCM || f.m_Channels > 2 || f.m_CoefficientCount == 0)
        return false;
    u32 head = 7u * f.m_Channels;
    if (f.m_BlockAlign < head || f.m_SamplesPerBlock < 2)
        return false;
    // Each channel has a 7-byte block header holding two samples, and every later byte holds two
    // more. A mono block of 256 bytes allows 2 + 249 * 2 = 500. The check above keeps the
    // subtraction from wrapping.
    return f.m_SamplesPerBlock <= 2 + (u32(f.m_BlockAlign) - head) * 2 / f.m_Channels;
}

bool CKSoundMemoryDataXA2::Load(const char* path)
{
    // Earlier samples are dropped first, so a failed load leaves no audio behind.
    m_Audio.Free();
    CKWaveReader reader;
    SKWaveFormat format = {};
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
