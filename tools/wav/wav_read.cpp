/*
 * Decodes a WAVE file held in memory to interleaved floats, and turns floats into 16-bit samples.
 * WavRead walks the chunks, notes where the format and data bodies lie, checks the format, and
 * then has SampleAt decode one sample after another. The output is written once all checks have
 * passed, so a refused file leaves it as it was.
 */
#include "wav/wav.h"

#include <cstring>

namespace
{
u32 Get16(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8;
}

u32 Get32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

constexpr u32 kTagPcm = 1;
constexpr u32 kTagFloat = 3;
constexpr u32 kTagExtensible = 0xFFFE;

// Relies on WavRead having accepted this pair of tag and bits, and on bits / 8 readable bytes at
// p.
float SampleAt(const u8* p, u32 tag, u32 bits)
{
    if (tag == kTagFloat && bits == 32)
    {
        float f;
        // Copied rather than cast, since p need not be aligned for a float.
        std::memcpy(&f, p, 4);
        return f;
    }
    if (tag == kTagFloat)
    {
        double d;
        std::memcpy(&d, p, 8);
        return float(d);
    }
    switch (bits)
    {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 0xC0 = 192 gives 64 / 128 = 0.5.
        return (float(p[0]) - 128.0f) / 128.0f;
    case 16:
        return float(s16(u16(Get16(p)))) / 32768.0f;
    case 24:
        // The three bytes go into the top of the word, so their sign bit becomes the word's: 00 00
        // 40 is 0x40000000, or 0.5.
        return float(s32(u32(p[0]) << 8 | u32(p[1]) << 16 | u32(p[2]) << 24)) / 2147483648.0f;
    default:
        return float(s32(Get32(p))) / 2147483648.0f;
    }
}
} // namespace

bool WavRead(const std::vector<u8>& bytes, SWavAudio* out, std::string* error)
{
    auto fail = [&](const char* why)
    {
        *error = why;
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    const u8* fmt = nullptr;
    u32 fmtSize = 0;
    const u8* data = nullptr;
    u32 dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const u32 size = Get32(&bytes[at + 4]);
        const size_t body = at + 8;
        // A data chunk whose size runs past the end (a writer that never came
        // back to fix it) holds what is there.
        const u32 avail = u32(std::min<size_t>(size, bytes.size() - body));
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0)
        {
            fmt = &bytes[body];
            fmtSize = avail;
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            data = &bytes[body];
            dataSize = avail;
        }
        // An odd body is followed by a pad byte, so a size of 3 moves on by 4.
        at = body + size + (size & 1);
    }
    if (fmt == nullptr || fmtSize < 16 || data == nullptr)
        return fail("a WAVE file needs its \"fmt \" and \"data\" chunks");
    u32 tag = Get16(fmt);
    const u32 channels = Get16(fmt + 2);
    const u32 rate = Get32(fmt + 4);
    const u32 bits = Get16(fmt + 14);
    if (tag == kTagExtensible)
    {
        // The sub-format starts at byte 24 and its first two bytes hold the real tag, hence 26.
        if (fmtSize < 26)
            return fail("an extensible format chunk too short for its sub-format");
        tag = Get16(fmt + 24);
    }
    const bool pcm = tag == kTagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = tag == kTagFloat && (bits == 32 || bits == 64);
    if (!pcm && !flt)
        return fail("only PCM (8, 16, 24, 32 bits) and float (32, 64 bits) samples are read");
    if (channels == 0 || channels > 8 || rate == 0)
        return fail("a channel count of 1 to 8 and a sample rate are needed");
    const u32 step = bits / 8;
    // The division drops an incomplete last frame: 7 bytes of 16-bit stereo give 1 frame.
    const u32 frames = dataSize / (step * channels);
    out->m_Rate = rate;
    out->m_Channels = u16(channels);
    out->m_Samples.resize(size_t(frames) * channels);
    for (size_t i = 0; i < out->m_Samples.size(); ++i)
        out->m_Samples[i] = SampleAt(data + i * step, tag, bits);
    return true;
}

std::vector<s16> WavTo16(const std::vector<float>& samples)
{
    std::vector<s16> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const float v = samples[i] * 32767.0f;
        // The cast cuts towards zero, so half a step is added away from zero first: 0.5 becomes
        // 16383.5, then 16384.
        out[i] = s16(v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : s32(v >= 0 ? v + 0.5f : v - 0.5f));
    }
    return out;
}
