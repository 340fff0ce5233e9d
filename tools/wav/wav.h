// The WAV writer: RIFF WAVE files with 8- or 16-bit PCM or MS-ADPCM data
// (our own encoder), optional "smpl", "wsmp" and "lsmp" loop chunks, a LIST
// chunk and an odd-sized chunk with its pad byte, plus a plain RIFF builder
// for files made chunk by chunk (other form types, foreign format tags,
// broken sizes).
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

enum class EWavEncoding
{
    Pcm,
    MsAdpcm,
};

// Which loop chunks carry SWavSpec::m_LoopStart/m_LoopLength (bit mask).
enum : u32
{
    WAV_LOOP_SMPL = 1,
    WAV_LOOP_WSMP = 2,
    WAV_LOOP_LSMP = 4,
};

struct SWavSpec
{
    EWavEncoding m_Encoding = EWavEncoding::Pcm;
    u16 m_Channels = 1; // 1 or 2
    u32 m_Rate = 22050;
    u16 m_Bits = 16;        // PCM: 8 (unsigned) or 16
    u16 m_BlockAlign = 256; // MS-ADPCM bytes per block
    // Loop in frames, written into the chunks named by m_LoopChunks.
    u32 m_LoopChunks = 0;
    u32 m_LoopStart = 0;
    u32 m_LoopLength = 0;
    // A "LIST" chunk ("INFO" with an "INAM" name) between "fmt " and "data".
    std::string m_ListName;
    // An odd-sized "junk" chunk of this many bytes (and its pad) before "data".
    u32 m_OddChunkSize = 0;
};

struct SRiffChunk
{
    std::string m_Id; // four characters
    std::vector<u8> m_Data;
    // Size written in the header; -1 = the data's size. The data is written
    // as it is, with a pad byte when its size is odd.
    s64 m_Size = -1;
};

// Little-endian helpers for building chunk bodies.
void WavPut16(std::vector<u8>& out, u32 value);
void WavPut32(std::vector<u8>& out, u32 value);

// "RIFF", the size of everything after it, the form type, the chunks.
std::vector<u8> RiffWrite(const char* formType, const std::vector<SRiffChunk>& chunks);

// The chunks of a WAVE file for interleaved 16-bit samples (8-bit PCM keeps
// the high byte, offset to unsigned). False when the description cannot be written
// (channels, bits, block align).
bool WavMakeChunks(const SWavSpec& spec, const std::vector<s16>& samples, std::vector<SRiffChunk>& chunks);
bool WavWrite(const SWavSpec& spec, const std::vector<s16>& samples, std::vector<u8>& out);

// The MS-ADPCM coding of interleaved samples: blocks of blockAlign bytes, the
// last one holding only the frames left. Uses the seven standard
// coefficient pairs.
u32 AdpcmFramesPerBlock(u16 channels, u16 blockAlign);
bool AdpcmEncode(const std::vector<s16>& samples, u16 channels, u16 blockAlign, std::vector<u8>& out);
extern const s16 kAdpcmCoefficients[7][2];

// A test signal: a sine of the given frequency and amplitude (0..1),
// identical on every channel but shifted by a quarter period per channel.
std::vector<s16> WavSine(u32 frames, u16 channels, u32 rate, double hz, double amplitude);
// A click track of whole beats: beat k starts at frame round(k * 60 * rate /
// bpm) with a 10 ms click (a 1 kHz sine fading out, the same on every
// channel), silence after it; the track lasts exactly the given beats.
u32 WavClickFrames(double bpm, u32 beats, u32 rate);
std::vector<s16> WavClicks(double bpm, u32 beats, u16 channels, u32 rate, double amplitude);

// A WAVE file read whole: interleaved samples as floats in -1..1 from PCM
// (8, 16, 24, 32 bits) or float (32, 64 bits) data, the extensible format
// included. False with the reason for anything else.
struct SWavAudio
{
    u32 m_Rate = 0;
    u16 m_Channels = 0;
    std::vector<float> m_Samples;
};
bool WavRead(const std::vector<u8>& bytes, SWavAudio* out, std::string* error);
// Floats to 16-bit samples, rounded, limited to +-32767.
std::vector<s16> WavTo16(const std::vector<float>& samples);
