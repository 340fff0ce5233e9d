// The resampler against a plain model of the played frame
// sequence, corrupt ADPCM arithmetic, and the loop exit near a loop joint.
#include <gtest/gtest.h>

#include <vector>

#include "host/audio/tests/support/audio_test_util.h"
#include "host/base/host_types.h"

using namespace JxHost::Audio;
using namespace JxHost::Audio::TestSupport;

namespace
{

// A tiny deterministic generator (the tests must not depend on the C library's).
struct Lcg
{
    u32 m_S;
    u32 Next() { return m_S = m_S * 1664525u + 1013904223u; }
    int Below(int n) { return static_cast<int>((Next() >> 8) % static_cast<u32>(n)); }
};

struct ModelBuffer
{
    std::vector<s16> m_Samples; // interleaved
    u32 m_PlayBegin = 0, m_PlayEnd = 0, m_LoopBegin = 0, m_LoopEnd = 0;
    int m_LoopCount = 0;
};

// The frames a queue plays, in order: each buffer from its play begin, its
// loop region repeated loop_count times, then on to its play end.
std::vector<s16> Expand(const std::vector<ModelBuffer>& q, int ch)
{
    std::vector<s16> seq;
    for (const ModelBuffer& b : q)
    {
        u32 cur = b.m_PlayBegin;
        int loops = b.m_LoopCount;
        for (;;)
        {
            if (loops > 0 && cur == b.m_LoopEnd)
            {
                cur = b.m_LoopBegin;
                --loops;
            }
            if (cur >= b.m_PlayEnd)
                break;
            for (int c = 0; c < ch; ++c)
                seq.push_back(b.m_Samples[cur * ch + c]);
            ++cur;
        }
    }
    return seq;
}

// Sample bytes of one buffer in 16-bit or 24-bit PCM (the 24-bit copy holds
// the same values shifted up, so both convert to the same floats).
std::vector<u8> Encode(const std::vector<s16>& s, int bits)
{
    std::vector<u8> out;
    for (s16 v : s)
    {
        const u16 u = static_cast<u16>(v);
        if (bits == 24)
            out.push_back(0);
        out.push_back(static_cast<u8>(u & 0xFF));
        out.push_back(static_cast<u8>(u >> 8));
    }
    return out;
}

// Random queues, ratios changed between passes and stops between passes:
// every output frame must be the linear interpolation of the model sequence
// at the exact position, for both the 16-bit fast path and the general path.
TEST(Resampler, MatchesTheModelOverRandomQueuesRatiosAndStops)
{
    const float kRatios[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 0.015625f * 77, 0.015625f * 101};
    const int kRates[] = {48000, 44100, 22050};
    for (u32 seed = 1; seed <= 60; ++seed)
    {
        Lcg g{seed};
        const int ch = 1 + g.Below(2);
        const int rate = kRates[g.Below(3)];
        const int pass = 480;
        // The queue: 1..5 buffers of 3..400 frames, some with counted loops.
        std::vector<ModelBuffer> q(1 + g.Below(5));
        int next = 1;
        for (ModelBuffer& b : q)
        {
            const u32 frames = 3 + g.Below(398);
            for (u32 i = 0; i < frames * ch; ++i)
                b.m_Samples.push_back(static_cast<s16>(next++ * (g.Below(2) ? 1 : -1)));
            b.m_PlayBegin = g.Below(static_cast<int>(frames) / 2);
            b.m_PlayEnd = frames - g.Below(static_cast<int>(frames - b.m_PlayBegin) / 2);
            if (g.Below(2))
            {
                b.m_LoopEnd = b.m_PlayBegin + 1 + g.Below(static_cast<int>(b.m_PlayEnd - b.m_PlayBegin));
                b.m_LoopBegin = g.Below(static_cast<int>(b.m_LoopEnd));
                b.m_LoopCount = 1 + g.Below(4);
            }
        }
        const std::vector<s16> seq = Expand(q, ch);
        const std::size_t len = seq.size() / ch;

        for (int bits : {16, 24})
        {
            auto m = PullMixer(ch, 48000, pass);
            WaveFormat f = Pcm16(ch, rate);
            f.m_Bits = bits;
            f.m_BlockAlign = ch * bits / 8;
            SourceVoice* s = m->CreateSource(f, 2.0f, {}, false);
            ASSERT_TRUE(s);
            std::vector<std::vector<u8>> bytes;
            bytes.reserve(q.size());
            for (std::size_t i = 0; i < q.size(); ++i)
            {
                const ModelBuffer& b = q[i];
                bytes.push_back(Encode(b.m_Samples, bits));
                Buffer x;
                x.m_Data = bytes.back().data();
                x.m_Bytes = static_cast<u32>(bytes.back().size());
                x.m_EndOfStream = i + 1 == q.size();
                x.m_PlayBegin = b.m_PlayBegin;
                x.m_PlayLength = b.m_PlayEnd - b.m_PlayBegin;
                if (b.m_LoopCount)
                {
                    x.m_LoopBegin = b.m_LoopBegin;
                    x.m_LoopLength = b.m_LoopEnd - b.m_LoopBegin;
                    x.m_LoopCount = static_cast<u8>(b.m_LoopCount);
                }
                ASSERT_TRUE(s->Submit(x)) << seed;
            }
            Lcg h{seed * 7919u};
            const u64 one = static_cast<u64>(48000) << 20;
            u64 pos = 0; // source frames × one
            s->Start();
            for (int p = 0; p < 12; ++p)
            {
                const float r = kRatios[h.Below(8)];
                const bool stopped = h.Below(5) == 0;
                s->SetFrequencyRatio(r);
                if (stopped)
                    s->Stop();
                const u64 step = static_cast<u64>(r * (1u << 20)) * static_cast<u64>(rate);
                const std::vector<float> out = Pull(*m, pass, ch);
                for (int n = 0; n < pass; ++n)
                {
                    for (int c = 0; c < ch; ++c)
                    {
                        float want = 0.0f;
                        const u64 k = pos / one, frac = pos % one;
                        if (!stopped && k < len)
                        {
                            const float a = seq[k * ch + c] * (1.0f / 32768.0f);
                            const float b = k + 1 < len ? seq[(k + 1) * ch + c] * (1.0f / 32768.0f) : 0.0f;
                            const float t =
                                static_cast<float>(static_cast<double>(frac) * (1.0 / static_cast<double>(one)));
                            want = frac == 0 ? a : a + (b - a) * t;
                        }
                        ASSERT_EQ(out[n * ch + c], want) << "seed " << seed << " bits " << bits << " pass " << p
                                                         << " frame " << n << " ch " << c << " pos " << k << "/" << len;
                    }
                    if (!stopped)
                        pos += step;
                }
                if (stopped)
                    s->Start();
            }
            const u64 consumed = pos / one;
            EXPECT_EQ(s->GetState().m_FramesPlayed, consumed < len ? consumed : len) << seed;
        }
    }
}

// A voice whose stream ended and is fed again starts the new buffer on its
// first frame: no fraction or skipped frames carried over from the old one,
// and the frame count holds only frames that existed.
TEST(Resampler, StreamAfterTheEndStartsOnItsFirstFrame)
{
    auto m = PullMixer(1);
    SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2.0f, {}, false);
    auto a = Ramp16(101, 1), b = Ramp16(480, 1001);
    ASSERT_TRUE(s->Submit(Whole(a)));
    s->SetFrequencyRatio(1.5f);
    s->Start();
    PullInts(*m, 480);
    EXPECT_EQ(s->GetState().m_FramesPlayed, 101u);
    EXPECT_EQ(s->GetState().m_Ended, 1u);
    ASSERT_TRUE(s->Submit(Whole(b)));
    s->SetFrequencyRatio(1.0f);
    auto out = PullInts(*m, 480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(out[i], 1001 + i) << i;
    EXPECT_EQ(s->GetState().m_FramesPlayed, 101u + 480u);
}

// ExitLoop between passes: the loop pass under way finishes, then play runs
// on to the play end. Small loops and ratios below one (a 22 kHz sound on a
// 48 kHz device) put pass ends on the last loop frame after the interpolation
// has read the loop start ahead: that pass must still end the loop. When the next position has
// already reached the loop start but nothing of the new pass has been played,
// leaving there or after that pass are both taken.
TEST(SourceQueue, ExitLoopFinishesThePassUnderWay)
{
    const float kRatios[] = {0.75f, 1.25f, 0.015625f * 19, 0.015625f * 77, 0.015625f * 37};
    int readAhead = 0;
    for (u32 seed = 1; seed <= 200; ++seed)
    {
        Lcg g{seed};
        const int pass = 32 + g.Below(64);
        const u32 frames = 40 + g.Below(40);
        const u32 lb = 1 + g.Below(10), le = lb + 2 + g.Below(12);
        const float r = kRatios[g.Below(5)];
        auto m = PullMixer(1, 48000, pass);
        SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2.0f, {}, false);
        auto data = Ramp16(static_cast<int>(frames));
        Buffer b = Whole(data);
        b.m_LoopBegin = lb;
        b.m_LoopLength = le - lb;
        b.m_LoopCount = kLoopForever;
        ASSERT_TRUE(s->Submit(b));
        s->SetFrequencyRatio(r);
        s->Start();
        // The played frames: 0..le-1, then the loop again and again.
        std::vector<int> seq;
        for (u32 f = 0; f < le; ++f)
            seq.push_back(static_cast<int>(f) + 1);
        while (seq.size() < 4000)
            for (u32 f = lb; f < le; ++f)
                seq.push_back(static_cast<int>(f) + 1);
        const u64 one = static_cast<u64>(48000) << 20;
        const u64 step = static_cast<u64>(r * (1u << 20)) * 48000u;
        auto at = [&](const std::vector<int>& q, u64 pos)
        {
            const u64 k = pos / one, frac = pos % one;
            if (k >= q.size())
                return 0.0f;
            const float a = q[k] * (1.0f / 32768.0f);
            const float c = k + 1 < q.size() ? q[k + 1] * (1.0f / 32768.0f) : 0.0f;
            const float t = static_cast<float>(static_cast<double>(frac) * (1.0 / static_cast<double>(one)));
            return frac == 0 ? a : a + (c - a) * t;
        };
        u64 pos = 0;
        const int exitPass = 1 + g.Below(6);
        for (int p = 0; p < exitPass; ++p)
        {
            const std::vector<float> out = Pull(*m, pass, 1);
            for (int n = 0; n < pass; ++n, pos += step)
                ASSERT_EQ(out[n], at(seq, pos)) << "seed " << seed;
        }
        // The first loop pass end past the last position played.
        u64 end = le;
        while (end * one <= pos - step)
            end += le - lb;
        std::vector<std::vector<int>> allowed;
        for (u64 cut : {end, end + (le - lb)})
        {
            std::vector<int> q(seq.begin(), seq.begin() + static_cast<long>(cut));
            for (u32 f = le; f < frames; ++f)
                q.push_back(static_cast<int>(f) + 1);
            allowed.push_back(q);
            if (pos < end * one)
                break; // still inside the pass: only its end
        }
        if (pos < end * one && end * one - pos < one && pos % one != 0)
            ++readAhead;
        s->ExitLoop();
        const std::vector<float> out = Pull(*m, 4 * pass, 1);
        bool matched = false;
        for (const auto& q : allowed)
        {
            bool same = true;
            u64 x = pos;
            for (int n = 0; n < 4 * pass && same; ++n, x += step)
                same = out[n] == at(q, x);
            matched |= same;
        }
        EXPECT_TRUE(matched) << "seed " << seed << " exit at frame " << pos / one << " of loop pass ending at " << end;
    }
    EXPECT_GT(readAhead, 0); // the read-ahead case was met
}

// Corrupt ADPCM data: extreme coefficients and history samples, and codes
// that grow the delta on every nibble, must decode without signed overflow
// (the sanitizer build aborts on one) and stay clamped to 16 bits.
TEST(AdpcmDecoder, ExtremeCoefficientsAndRunawayDeltaStayInRange)
{
    WaveFormat f;
    f.m_Encoding = Encoding::MsAdpcm;
    f.m_Channels = 1;
    f.m_Rate = 22050;
    f.m_Bits = 4;
    f.m_BlockAlign = 7 + 64;
    f.m_FramesPerBlock = 2 + 64 * 2;
    f.m_CoefCount = 2;
    f.m_Coef[0][0] = -32768, f.m_Coef[0][1] = -32768;
    f.m_Coef[1][0] = 32767, f.m_Coef[1][1] = 32767;
    ASSERT_TRUE(IsValidFormat(f));
    for (int pred : {0, 1})
    {
        for (int delta : {-32768, 32767})
        {
            std::vector<u8> b{static_cast<u8>(pred)};
            const u16 d = static_cast<u16>(delta);
            b.push_back(d & 0xFF), b.push_back(d >> 8);
            b.push_back(0x00), b.push_back(0x80); // s1 = -32768
            b.push_back(0x00), b.push_back(0x80); // s2 = -32768
            b.resize(f.m_BlockAlign, 0x88);       // code 8 (-8): adaptation × 3 each time
            std::vector<s16> out(f.m_FramesPerBlock);
            ASSERT_EQ(DecodeAdpcmBlock(f, b.data(), static_cast<u32>(b.size()), out.data()), f.m_FramesPerBlock);
            // Predictor 0 with both history samples at -32768 predicts +2^23 and
            // the first step clamps to the top; predictor 1 predicts the bottom.
            EXPECT_EQ(out[2], pred == 0 ? 32767 : -32768) << pred << " " << delta;
            for (s16 v : out)
                EXPECT_TRUE(v >= -32768 && v <= 32767);
        }
    }
}

} // namespace
