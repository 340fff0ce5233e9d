/*
 * Turns interleaved 16-bit samples into a RIFF/WAVE image in memory, as PCM or MS ADPCM, and
 * generates sine and click signals as such samples. WavWrite gets the chunk list from
 * WavMakeChunks and hands it to RiffWrite, which adds ids, sizes and padding. The samples are
 * encoded before the format chunk is built, because encoding also rejects the ADPCM block sizes
 * that FormatChunk could not divide by. Each ADPCM block stands alone: ChooseCoder returns a
 * starting state, AdpcmEncode writes it as the block header, then runs it over the remaining
 * frames.
 */
#include "wav/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Weights of the last two decoded samples in 1/256 units, so {512, -256} extends a straight line:
// 2 * s1 - s2. FormatChunk writes the same table into the file, and blocks refer to it by index.
const s16 kAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

namespace
{
// Step growth in 1/256 units, indexed by the nibble's four bits, so entries 8 to 15 belong to -8
// to -1. Small codes shrink the step to about 0.9 of its size; -8 triples it.
const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

s32 Clamp16(s32 v)
{
    return std::min<s32>(32767, std::max<s32>(-32768, v));
}

// One channel's coding state through a block.
struct SChannelCoder
{
    // m_S1 is the newest decoded sample and m_S2 the one before it. They hold decoded values, not
    // the input, so coding errors feed into the next prediction exactly as they do in playback.
    s32 m_Coef1 = 0, m_Coef2 = 0;
    s32 m_Delta = 16;
    s32 m_S1 = 0, m_S2 = 0;

    // The nibble for x, advancing the state as the decoder will.
    u8 Encode(s32 x)
    {
        s32 predicted = (m_S1 * m_Coef1 + m_S2 * m_Coef2) >> 8;
        s32 diff = x - predicted;
        // Divides rounding to nearest, on magnitudes so that both signs round alike. With s1 =
        // 100, weights {256, 0} and step 16, x = 150 gives a difference of 50, code 3 and decoded
        // value 148.
        s32 e = diff >= 0 ? (diff + m_Delta / 2) / m_Delta : -((-diff + m_Delta / 2) / m_Delta);
        e = std::min(7, std::max(-8, e));
        s32 s = Clamp16(predicted + e * m_Delta);
        m_S2 = m_S1;
        m_S1 = s;
        // The floor of 16 keeps the step from shrinking to zero, which would break the next
        // division: 230 * 16 >> 8 is 14, so it stays 16.
        m_Delta = std::max(16, (kAdapt[e & 15] * m_Delta) >> 8);
        return u8(e & 15);
    }
};

const s16& Sample(const std::vector<s16>& samples, u32 frame, u32 frames, u16 channels, u16 c)
{
    // Frames past the end repeat the last one, which fills the second header sample when a block
    // has a single frame. There must be at least one frame, or frames - 1 wraps.
    return samples[size_t(std::min(frame, frames - 1)) * channels + c];
}

// The coder (predictor, first delta) that codes one channel of a block with
// the least squared error.
SChannelCoder ChooseCoder(const std::vector<s16>& samples, u32 first, u32 count, u32 frames, u16 channels, u16 c,
                          u8& predictor)
{
    SChannelCoder best;
    double bestError = -1;
    for (u8 p = 0; p < 7; ++p)
    {
        // Nine doubling steps for each of seven predictors make 63 trial encodings of the block
        // per channel.
        for (s32 delta = 16; delta <= 4096; delta *= 2)
        {
            SChannelCoder coder;
            coder.m_Coef1 = kAdpcmCoefficients[p][0];
            coder.m_Coef2 = kAdpcmCoefficients[p][1];
            coder.m_Delta = delta;
            // The older frame goes into m_S2 and the newer into m_S1, so coding proper begins at
            // the third frame.
            coder.m_S2 = Sample(samples, first, frames, channels, c);
            coder.m_S1 = Sample(samples, first + 1, frames, channels, c);
            // Encode changes the coder, but the block header needs the state before the first
            // nibble, so a copy is kept for the result.
            SChannelCoder start = coder;
            double error = 0;
            for (u32 i = 2; i < count; ++i)
            {
                s32 x = Sample(samples, first + i, frames, channels, c);
                coder.Encode(x);
                double d = double(x - coder.m_S1);
                error += d * d;
            }
            // The negative start value accepts the first trial. Ties keep the earlier one, so a
            // block of only two frames, with no error to measure, takes predictor 0 and step 16.
            if (bestError < 0 || error < bestError)
            {
                bestError = error;
                best = start;
                predictor = p;
            }
        }
    }
    return best;
}
} // namespace

void WavPut16(std::vector<u8>& out, u32 value)
{
    out.push_back(u8(value));
    out.push_back(u8(value >> 8));
}

void WavPut32(std::vector<u8>& out, u32 value)
{
    WavPut16(out, value & 0xFFFF);
    WavPut16(out, value >> 16);
}

u32 AdpcmFramesPerBlock(u16 channels, u16 blockAlign)
{
    // Each channel's header takes 7 bytes: predictor 1, step 2, two samples 4. At least one byte
    // of nibbles must follow; otherwise the result is 0, which callers treat as an invalid layout.
    if (channels < 1 || channels > 2 || blockAlign < 7u * channels + 1)
        return 0;
    // Two frames sit in the header and each further byte holds two nibbles. Mono with 256 bytes
    // gives 2 + 249 * 2 = 500 frames; stereo with 512 bytes also gives 500.
    return 2 + (u32(blockAlign) - 7u * channels) * 2 / channels;
}

bool AdpcmEncode(const std::vector<s16>& samples, u16 channels, u16 blockAlign, std::vector<u8>& out)
{
    u32 perBlock = AdpcmFramesPerBlock(channels, blockAlign);
    if (perBlock == 0)
        return false;
    u32 frames = u32(samples.size() / channels);
    for (u32 first = 0; first < frames; first += perBlock)
    {
        // The last block may be short and is not padded to blockAlign, but its header still needs
        // two frames.
        u32 count = std::max<u32>(2, std::min(perBlock, frames - first));
        SChannelCoder coders[2];
        u8 predictors[2] = {};
        for (u16 c = 0; c < channels; ++c)
            coders[c] = ChooseCoder(samples, first, count, frames, channels, c, predictors[c]);
        // Header fields are grouped by kind, not by channel: both predictors, both steps, both
        // newer samples, then both older ones. They must be written before Encode alters the
        // coders.
        for (u16 c = 0; c < channels; ++c)
            out.push_back(predictors[c]);
        for (u16 c = 0; c < channels; ++c)
            WavPut16(out, u32(coders[c].m_Delta));
        for (u16 c = 0; c < channels; ++c)
            WavPut16(out, u32(u16(coders[c].m_S1)));
        for (u16 c = 0; c < channels; ++c)
            WavPut16(out, u32(u16(coders[c].m_S2)));
        bool high = true;
        for (u32 i = 2; i < count; ++i)
        {
            for (u16 c = 0; c < channels; ++c)
            {
                u8 nibble = coders[c].Encode(Sample(samples, first + i, frames, channels, c));
                // The earlier nibble takes the high half of the byte. In stereo the first channel
                // is therefore high and the second low; in mono, successive frames share a byte.
                if (high)
                    out.push_back(u8(nibble << 4));
                else
                    out.back() |= nibble;
                high = !high;
            }
        }
    }
    return true;
}

std::vector<u8> RiffWrite(const char* formType, const std::vector<SRiffChunk>& chunks)
{
    std::vector<u8> body(formType, formType + 4);
    for (const SRiffChunk& chunk : chunks)
    {
        body.insert(body.end(), chunk.m_Id.begin(), chunk.m_Id.begin() + 4);
        // A negative m_Size means the real data size; any other value is written as given, while
        // the data itself stays whole. The pad byte that keeps chunks at even offsets is not
        // counted.
        WavPut32(body, chunk.m_Size < 0 ? u32(chunk.m_Data.size()) : u32(chunk.m_Size));
        body.insert(body.end(), chunk.m_Data.begin(), chunk.m_Data.end());
        if (chunk.m_Data.size() & 1)
            body.push_back(0);
    }
    std::vector<u8> out = {'R', 'I', 'F', 'F'};
    WavPut32(out, u32(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

namespace
{
std::vector<u8> FormatChunk(const SWavSpec& spec)
{
    std::vector<u8> fmt;
    bool adpcm = spec.m_Encoding == EWavEncoding::MsAdpcm;
    u32 blockAlign = adpcm ? spec.m_BlockAlign : u32(spec.m_Channels) * (spec.m_Bits / 8);
    u32 perBlock = adpcm ? AdpcmFramesPerBlock(spec.m_Channels, spec.m_BlockAlign) : 1;
    WavPut16(fmt, adpcm ? 2 : 1);
    WavPut16(fmt, spec.m_Channels);
    WavPut32(fmt, spec.m_Rate);
    // Average bytes per second, multiplied in 64 bits to avoid overflow. Mono ADPCM at 44100 Hz
    // with 256-byte blocks of 500 frames gives 22579.
    WavPut32(fmt, u32(u64(spec.m_Rate) * blockAlign / perBlock));
    WavPut16(fmt, blockAlign);
    WavPut16(fmt, adpcm ? 4 : spec.m_Bits);
    if (!adpcm)
        return fmt;
    // Size of the extension that follows: two 16-bit fields plus seven pairs of 4 bytes, 32 in
    // all.
    WavPut16(fmt, 4 + 4 * 7);
    WavPut16(fmt, perBlock);
    WavPut16(fmt, 7);
    for (const auto& pair : kAdpcmCoefficients)
    {
        WavPut16(fmt, u32(u16(pair[0])));
        WavPut16(fmt, u32(u16(pair[1])));
    }
    return fmt;
}

std::vector<u8> SmplChunk(const SWavSpec& spec)
{
    std::vector<u8> d;
    WavPut32(d, 0);                         // manufacturer
    WavPut32(d, 0);                         // product
    WavPut32(d, 1000000000u / spec.m_Rate); // sample period, ns
    WavPut32(d, 60);                        // unity note
    for (int i = 0; i < 3; ++i)
        WavPut32(d, 0); // pitch fraction, SMPTE format and offset
    WavPut32(d, 1);     // loops
    WavPut32(d, 0);     // sampler data
    WavPut32(d, 0);     // cue id
    WavPut32(d, 0);     // forward loop
    WavPut32(d, spec.m_LoopStart);
    // The end is the last frame played, not one past it: start 100 and length 50 give 149.
    // WsmpChunk stores the length instead.
    WavPut32(d, spec.m_LoopStart + spec.m_LoopLength - 1);
    WavPut32(d, 0); // fraction
    WavPut32(d, 0); // endless
    return d;
}

std::vector<u8> WsmpChunk(const SWavSpec& spec)
{
    std::vector<u8> d;
    WavPut32(d, 20); // header size
    WavPut16(d, 60); // unity note
    WavPut16(d, 0);  // fine tune
    WavPut32(d, 0);  // gain
    WavPut32(d, 0);  // options
    WavPut32(d, 1);  // loops
    WavPut32(d, 16); // record size
    WavPut32(d, 0);  // forward loop
    WavPut32(d, spec.m_LoopStart);
    WavPut32(d, spec.m_LoopLength);
    return d;
}

std::vector<u8> LsmpChunk(const SWavSpec& spec)
{
    std::vector<u8> d(28, 0);
    WavPut32(d, 1); // byte 28: loop count
    WavPut32(d, spec.m_LoopStart);
    WavPut32(d, spec.m_LoopStart + spec.m_LoopLength - 1);
    return d;
}

std::vector<u8> ListChunk(const std::string& name)
{
    std::vector<u8> d = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
    std::string text = name;
    text.push_back('\0');
    // The size counts the terminating zero but not the padding: "ab" is stored as size 3 followed
    // by one pad byte.
    WavPut32(d, u32(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    if (text.size() & 1)
        d.push_back(0);
    return d;
}

bool PcmData(const SWavSpec& spec, const std::vector<s16>& samples, std::vector<u8>& data)
{
    for (s16 s : samples)
    {
        if (spec.m_Bits == 8)
            data.push_back(u8((s >> 8) + 128));
        else
            WavPut16(data, u32(u16(s)));
    }
    return true;
}
} // namespace

bool WavMakeChunks(const SWavSpec& spec, const std::vector<s16>& samples, std::vector<SRiffChunk>& chunks)
{
    bool adpcm = spec.m_Encoding == EWavEncoding::MsAdpcm;
    if (spec.m_Channels < 1 || spec.m_Channels > 2 || spec.m_Rate == 0 || samples.size() % spec.m_Channels != 0)
        return false;
    if (!adpcm && spec.m_Bits != 8 && spec.m_Bits != 16)
        return false;
    std::vector<u8> data;
    // Encoding goes into a local buffer, so a failure here leaves the caller's chunks untouched.
    if (adpcm ? !AdpcmEncode(samples, spec.m_Channels, spec.m_BlockAlign, data) : !PcmData(spec, samples, data))
        return false;
    chunks.clear();
    chunks.push_back({"fmt ", FormatChunk(spec)});
    if (adpcm)
    {
        std::vector<u8> fact;
        // The frame count tells a reader where the sound ends, which block sizes alone may not
        // show.
        WavPut32(fact, u32(samples.size() / spec.m_Channels));
        chunks.push_back({"fact", fact});
    }
    if (!spec.m_ListName.empty())
        chunks.push_back({"LIST", ListChunk(spec.m_ListName)});
    // Setting the low bit makes the size odd, so 4 becomes 5 and RiffWrite has to add a pad byte.
    if (spec.m_OddChunkSize != 0)
        chunks.push_back({"junk", std::vector<u8>(spec.m_OddChunkSize | 1, 0xA5)});
    if (spec.m_LoopChunks & WAV_LOOP_SMPL)
        chunks.push_back({"smpl", SmplChunk(spec)});
    if (spec.m_LoopChunks & WAV_LOOP_WSMP)
        chunks.push_back({"wsmp", WsmpChunk(spec)});
    if (spec.m_LoopChunks & WAV_LOOP_LSMP)
        chunks.push_back({"lsmp", LsmpChunk(spec)});
    chunks.push_back({"data", std::move(data)});
    return true;
}

bool WavWrite(const SWavSpec& spec, const std::vector<s16>& samples, std::vector<u8>& out)
{
    std::vector<SRiffChunk> chunks;
    if (!WavMakeChunks(spec, samples, chunks))
        return false;
    out = RiffWrite("WAVE", chunks);
    return true;
}

std::vector<s16> WavSine(u32 frames, u16 channels, u32 rate, double hz, double amplitude)
{
    std::vector<s16> out;
    out.reserve(size_t(frames) * channels);
    const double kTwoPi = 6.283185307179586;
    for (u32 i = 0; i < frames; ++i)
    {
        for (u16 c = 0; c < channels; ++c)
        {
            // The second channel runs a quarter turn ahead of the first, so the two differ.
            double phase = kTwoPi * hz * i / rate + c * kTwoPi / 4;
            out.push_back(s16(std::lround(std::sin(phase) * amplitude * 32767.0)));
        }
    }
    return out;
}

u32 WavClickFrames(double bpm, u32 beats, u32 rate)
{
    return u32(std::llround(double(beats) * 60.0 * rate / bpm));
}

std::vector<s16> WavClicks(double bpm, u32 beats, u16 channels, u32 rate, double amplitude)
{
    const u32 frames = WavClickFrames(bpm, beats, rate);
    std::vector<s16> out(size_t(frames) * channels, 0);
    const u32 clickFrames = std::max<u32>(1, rate / 100);
    const double kTwoPi = 6.283185307179586;
    for (u32 k = 0; k < beats; ++k)
    {
        // Each start is rounded from the beat number rather than by adding a rounded interval, so
        // errors do not build up. At 128 bpm and 44100 Hz, beat 8 falls on 165375, whereas eight
        // steps of 20672 would reach 165376.
        const u32 start = WavClickFrames(bpm, k, rate);
        for (u32 i = 0; i < clickFrames && start + i < frames; ++i)
        {
            // Starts at its peak so the onset is the beat's first frame.
            const double fade = 1.0 - double(i) / clickFrames;
            const double value = std::cos(kTwoPi * 1000.0 * i / rate) * fade * amplitude * 32767.0;
            for (u16 c = 0; c < channels; ++c)
                out[(size_t(start) + i) * channels + c] = s16(std::lround(value));
        }
    }
    return out;
}
