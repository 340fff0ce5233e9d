// Sample formats of source voices: PCM conversion and MS-ADPCM decoding.
#pragma once

#include "host/base/host_types.h"

namespace JxHost::Audio
{

enum class Encoding
{
    Pcm,
    Float,
    MsAdpcm
};

struct WaveFormat
{
    Encoding m_Encoding = Encoding::Pcm;
    int m_Channels = 0;
    int m_Rate = 0;
    int m_Bits = 16;          // PCM: 8 (unsigned), 16, 24, 32; Float: 32; ADPCM: 4
    int m_BlockAlign = 0;     // bytes per frame (PCM/Float) or per block (ADPCM)
    int m_FramesPerBlock = 0; // ADPCM only
    int m_CoefCount = 0;      // ADPCM only, 1..10
    s16 m_Coef[10][2] = {};
};

// The format's own adaptation table.
extern const int kAdpcmAdapt[16];

// True when the format can be decoded: channel and rate ranges, sample sizes,
// block geometry and coefficient count.
bool IsValidFormat(const WaveFormat& f);

// Frames held by `bytes` bytes of data in format f (a trailing partial ADPCM
// block counts the frames its bytes hold; a partial PCM frame is dropped).
u32 FrameCount(const WaveFormat& f, u32 bytes);

// Frames that one ADPCM block of `bytes` bytes yields (at most frames per block).
int AdpcmBlockFrames(const WaveFormat& f, u32 bytes);

// Decodes one ADPCM block of `bytes` bytes (bytes <= block align) into out
// (interleaved, room for frames_per_block × channels). Returns the frames
// written. A channel whose predictor index lies outside the coefficient table
// decodes to silence. Never reads past `bytes`.
int DecodeAdpcmBlock(const WaveFormat& f, const u8* block, u32 bytes, s16* out);

// Converts frame `frame` of PCM or float data to channels floats in -1..1.
void ConvertPcmFrame(const WaveFormat& f, const u8* data, u32 frame, float* out);

// Converts `count` frames from frame `first` on, interleaved into out (room
// for count × channels floats): the values ConvertPcmFrame gives frame by
// frame, made a block at a time.
void ConvertPcmFrames(const WaveFormat& f, const u8* data, u32 first, u32 count, float* out);

} // namespace JxHost::Audio
