/*
 * Checks wave formats, counts the frames in a run of bytes, and turns PCM, float and MS-ADPCM data
 * into samples. PCM and float frames go straight to interleaved floats, singly or in runs that
 * give the same values, while ADPCM is decoded a block at a time to 16-bit samples that the caller
 * scales. The functions keep no state between calls and lean on a format that passed the validity
 * check, because its channel count sizes loops and divisions. Integer samples are built from
 * little-endian bytes by shifts, so their alignment does not matter.
 */
#include "host/audio/audio_format.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JxHost::Audio
{

// Indexed by the raw nibble, in units of 1/256: nibble 0 scales the delta by 230/256 and shrinks
// it, nibble 8, which stands for -8, triples it with 768.
const int kAdpcmAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

namespace
{

inline s16 Rd16(const u8* p)
{
    // The detour through u16 and s16 restores the sign: bytes FF FF combine to 65535 and come out
    // as -1.
    return static_cast<s16>(static_cast<u16>(p[0] | (p[1] << 8)));
}

// Largest delta kept: far beyond what a valid stream reaches (its steps stay
// within the 16-bit range), small enough that 768 × delta fits an int.
constexpr int kMaxDelta = 0x7FFFFFFF / 768;

} // namespace

bool IsValidFormat(const WaveFormat& f)
{
    if (f.m_Channels < 1 || f.m_Channels > 8)
        return false;
    if (f.m_Rate < 1000 || f.m_Rate > 200000)
        return false;
    switch (f.m_Encoding)
    {
    case Encoding::Pcm:
        if (f.m_Bits != 8 && f.m_Bits != 16 && f.m_Bits != 24 && f.m_Bits != 32)
            return false;
        // Padding is refused: 16-bit stereo must have a block align of exactly 4.
        return f.m_BlockAlign == f.m_Channels * f.m_Bits / 8;
    case Encoding::Float:
        return f.m_Bits == 32 && f.m_BlockAlign == f.m_Channels * 4;
    case Encoding::MsAdpcm:
    {
        // The decoder keeps its state in arrays of two channels.
        if (f.m_Channels > 2)
            return false;
        // The block head takes 7 bytes per channel: a predictor index, a 16-bit delta and two
        // 16-bit samples.
        if (f.m_BlockAlign < 7 * f.m_Channels)
            return false;
        if (f.m_FramesPerBlock < 2)
            return false;
        // The head itself holds two frames, and each byte after it two nibbles, one nibble per
        // channel and frame. A stereo block of 512 bytes gives 2 + 498 * 2 / 2 = 500 frames at
        // most.
        const long most = 2 + static_cast<long>(f.m_BlockAlign - 7 * f.m_Channels) * 2 / f.m_Channels;
        if (f.m_FramesPerBlock > most)
            return false;
        return f.m_CoefCount >= 1 && f.m_CoefCount <= 10;
    }
    }
    return false;
}

int AdpcmBlockFrames(const WaveFormat& f, u32 bytes)
{
    const u32 head = 7u * static_cast<u32>(f.m_Channels);
    if (bytes < head)
        return 0;
    // The check above keeps the unsigned subtraction from wrapping. A mono tail of 17 bytes yields
    // 2 + 10 * 2 = 22 frames.
    const u64 n = 2 + static_cast<u64>(bytes - head) * 2 / f.m_Channels;
    return n < static_cast<u64>(f.m_FramesPerBlock) ? static_cast<int>(n) : f.m_FramesPerBlock;
}

u32 FrameCount(const WaveFormat& f, u32 bytes)
{
    if (f.m_BlockAlign <= 0)
        return 0;
    const u32 ba = static_cast<u32>(f.m_BlockAlign);
    if (f.m_Encoding != Encoding::MsAdpcm)
        return bytes / ba;
    // Counted in 64 bits, since each byte can hold two frames, then held at the largest u32. A
    // remainder of zero adds nothing, being shorter than a head.
    const u64 full = static_cast<u64>(bytes / ba) * f.m_FramesPerBlock;
    const u64 total = full + AdpcmBlockFrames(f, bytes % ba);
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(total);
}

int DecodeAdpcmBlock(const WaveFormat& f, const u8* block, u32 bytes, s16* out)
{
    const int ch = f.m_Channels;
    const int frames = AdpcmBlockFrames(f, bytes);
    if (frames == 0)
        return 0;
    int c1[2], c2[2], delta[2], s1[2], s2[2];
    bool mute[2] = {false, false};
    for (int c = 0; c < ch; ++c)
    {
        const int pred = block[c];
        if (pred >= f.m_CoefCount)
        {
            // A muted channel still runs through the decoding loop with zero coefficients; only
            // its output is forced to zero, so the other channel keeps its own nibbles.
            mute[c] = true;
            c1[c] = c2[c] = 0;
        }
        else
        {
            c1[c] = f.m_Coef[pred][0];
            c2[c] = f.m_Coef[pred][1];
        }
        // The head is grouped by field, not by channel. In stereo the predictors sit at bytes 0
        // and 1, the deltas at 2 and 4, the newer samples at 6 and 8, the older ones at 10 and 12.
        delta[c] = Rd16(block + ch + 2 * c);
        s1[c] = Rd16(block + 3 * ch + 2 * c);
        s2[c] = Rd16(block + 5 * ch + 2 * c);
    }
    for (int c = 0; c < ch; ++c)
    {
        // The second stored sample is the older one, so it plays first.
        out[c] = mute[c] ? 0 : static_cast<s16>(s2[c]);
        if (frames > 1)
            out[ch + c] = mute[c] ? 0 : static_cast<s16>(s1[c]);
    }
    const u8* p = block + 7 * ch;
    const int codes = (frames - 2) * ch; // nibbles to decode, all within bytes
    for (int i = 0; i < codes; ++i)
    {
        // The high nibble comes first; in stereo it belongs to channel 0 and the low one to
        // channel 1.
        const int nib = (i & 1) ? (p[i >> 1] & 0x0F) : (p[i >> 1] >> 4);
        const int c = ch == 2 ? (i & 1) : 0;
        const int e = nib >= 8 ? nib - 16 : nib;
        // 16-bit samples times 16-bit coefficients can overflow an int when
        // summed, and a corrupt block can grow the delta without bound: work in
        // 64 bits and hold the delta where the next step cannot overflow.
        const s64 pr = (static_cast<s64>(s1[c]) * c1[c] + static_cast<s64>(s2[c]) * c2[c]) >> 8;
        const s64 sv = pr + static_cast<s64>(e) * delta[c];
        const int s = sv < -32768 ? -32768 : (sv > 32767 ? 32767 : static_cast<int>(sv));
        int d = static_cast<int>((static_cast<s64>(kAdpcmAdapt[nib]) * delta[c]) >> 8);
        // The floor of 16 keeps the delta from sinking to zero, where no factor could raise it
        // again: 230 * 16 >> 8 is 14 and becomes 16.
        delta[c] = d < 16 ? 16 : (d > kMaxDelta ? kMaxDelta : d);
        s2[c] = s1[c];
        s1[c] = s;
        out[2 * ch + i] = mute[c] ? 0 : static_cast<s16>(s);
    }
    return frames;
}

void ConvertPcmFrame(const WaveFormat& f, const u8* data, u32 frame, float* out)
{
    const u8* p = data + static_cast<std::size_t>(frame) * f.m_BlockAlign;
    const int ch = f.m_Channels;
    if (f.m_Encoding == Encoding::Float)
    {
        std::memcpy(out, p, sizeof(float) * ch);
        return;
    }
    switch (f.m_Bits)
    {
    case 8:
        for (int c = 0; c < ch; ++c)
            out[c] = (static_cast<int>(p[c]) - 128) * (1.0f / 128.0f);
        break;
    case 16:
        for (int c = 0; c < ch; ++c)
            out[c] = Rd16(p + 2 * c) * (1.0f / 32768.0f);
        break;
    case 24:
        for (int c = 0; c < ch; ++c)
        {
            const u8* q = p + 3 * c;
            // The three bytes fill the top of the word so that the shift down by 8 carries the
            // sign: FF FF FF gives -1.
            const s32 v = static_cast<s32>(static_cast<u32>(q[0] << 8) | (static_cast<u32>(q[1]) << 16) |
                                           (static_cast<u32>(q[2]) << 24)) >>
                          8;
            out[c] = static_cast<float>(v) * (1.0f / 8388608.0f);
        }
        break;
    default:
        for (int c = 0; c < ch; ++c)
        {
            const u8* q = p + 4 * c;
            const s32 v = static_cast<s32>(static_cast<u32>(q[0]) | (static_cast<u32>(q[1]) << 8) |
                                           (static_cast<u32>(q[2]) << 16) | (static_cast<u32>(q[3]) << 24));
            out[c] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
        }
        break;
    }
}

namespace
{
// 16-bit samples to floats, n of them.
void Convert16(const u8* p, std::size_t n, float* out)
{
    // Shared by both loops: with 19 samples the vector loop takes 16 and the plain one the last 3.
    std::size_t i = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    for (; i + 8 <= n; i += 8)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        // Each sample into the top half of a 32-bit lane, then shifted down
        // with its sign.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
#endif
    for (; i < n; ++i)
        out[i] = Rd16(p + 2 * i) * (1.0f / 32768.0f);
}
} // namespace

void ConvertPcmFrames(const WaveFormat& f, const u8* data, u32 first, u32 count, float* out)
{
    const int ch = f.m_Channels;
    const u8* p = data + static_cast<std::size_t>(first) * f.m_BlockAlign;
    const std::size_t samples = static_cast<std::size_t>(count) * ch;
    // Frames without padding are one run of samples.
    const bool packed = f.m_BlockAlign == ch * (f.m_Bits / 8);
    if (packed && f.m_Encoding == Encoding::Pcm && f.m_Bits == 16)
    {
        Convert16(p, samples, out);
        return;
    }
    if (packed && f.m_Encoding == Encoding::Float)
    {
        std::memcpy(out, p, samples * sizeof(float));
        return;
    }
    for (u32 i = 0; i < count; ++i)
        ConvertPcmFrame(f, data, first + i, out + static_cast<std::size_t>(i) * ch);
}

} // namespace JxHost::Audio
