// Reverb: impulse responses of the approximate room, through the mixer where
// the graph matters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/audio/reverb.h"
#include "host/audio/tests/support/audio_test_util.h"

using namespace JxHost::Audio;
using namespace JxHost::Audio::TestSupport;

namespace
{

// Feeds one unit sample per channel at frame 0, then silence, and returns the interleaved stereo
// output. The reverb works in place, in blocks of 10 ms (480 frames at 48 kHz), with a shorter
// last block if frames is not a multiple.
std::vector<float> Impulse(Reverb& r, int frames, int rate = 48000)
{
    std::vector<float> lr(2 * static_cast<std::size_t>(frames), 0.0f);
    lr[0] = lr[1] = 1.0f;
    const int block = rate / 100;
    for (int i = 0; i < frames; i += block)
        r.Process(lr.data() + 2 * i, std::min(block, frames - i));
    return lr;
}

// T60 from the backward-integrated energy, fitted between -5 and -35 dB.
double T60(const std::vector<float>& lr, int rate)
{
    const std::size_t n = lr.size() / 2;
    // edc[i] is the energy of both channels from frame i to the end. The extra last entry stays
    // zero and starts the backward sum.
    std::vector<double> edc(n + 1, 0.0);
    for (std::size_t i = n; i-- > 0;)
        edc[i] = edc[i + 1] + double(lr[2 * i]) * lr[2 * i] + double(lr[2 * i + 1]) * lr[2 * i + 1];
    const double total = edc[0];
    double t5 = -1, t35 = -1;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The tiny offset keeps the logarithm finite where no energy is left. A wholly silent
        // response gives 0 / 0, which fails both comparisons, so the function returns -1.
        const double db = 10 * std::log10(edc[i] / total + 1e-300);
        if (t5 < 0 && db <= -5)
            t5 = double(i) / rate;
        if (t35 < 0 && db <= -35)
        {
            t35 = double(i) / rate;
            break;
        }
    }
    if (t5 < 0 || t35 < 0)
        return -1;
    // For example, -5 dB at 0.1 s and -35 dB at 1.1 s give 2 s.
    return (t35 - t5) * 2.0; // 30 dB measured, 60 dB asked
}

// Simple one-pole split of a stereo signal into low (< ~500 Hz) and high parts.
void Split(const std::vector<float>& lr, std::vector<float>& lo, std::vector<float>& hi, int rate)
{
    const double a = std::exp(-2 * M_PI * 500.0 / rate);
    double s[2] = {0, 0}, h[2] = {0, 0}, px[2] = {0, 0};
    // The high band starts at 6 kHz, not at 500 Hz, so the two outputs do not add up to the input.
    const double b = std::exp(-2 * M_PI * 6000.0 / rate);
    lo.resize(lr.size());
    hi.resize(lr.size());
    for (std::size_t i = 0; i < lr.size(); ++i)
    {
        // Samples are interleaved, so the low bit picks the channel and each channel keeps its own
        // filter state.
        const int c = i & 1;
        s[c] = (1 - a) * lr[i] + a * s[c];
        lo[i] = static_cast<float>(s[c]);
        h[c] = b * (h[c] + lr[i] - px[c]); // one-pole high-pass
        px[c] = lr[i];
        hi[i] = static_cast<float>(h[c]);
    }
}

TEST(Reverb, DefaultPresetIsSilentBeforeTheReflectionsDelay)
{
    Reverb r(48000);
    ReverbParams p; // the default preset: reflections delay 50 ms
    r.SetParams(p);
    auto ir = Impulse(r, 48000);
    // 50 ms at 48 kHz is 2400 frames.
    const int delay = static_cast<int>(p.m_ReflectionsDelay * 48000);
    for (int i = 0; i < delay; ++i)
        ASSERT_EQ(ir[2 * i], 0.0f) << i;
    double e = 0;
    for (int i = delay; i < delay + 2000; ++i)
        e += std::fabs(ir[2 * i]);
    EXPECT_GT(e, 0.0);
    // Left and right differ (two tap sets, two sign patterns).
    bool differ = false;
    for (std::size_t i = 0; i < ir.size() / 2; ++i)
        differ |= ir[2 * i] != ir[2 * i + 1];
    EXPECT_TRUE(differ);
}

TEST(Reverb, DecayTimeIsMet)
{
    for (float t : {1.3f, 4.0f})
    {
        Reverb r(48000);
        ReverbParams p;
        p.m_DecayTime = t;
        // Highs decay at the same rate as the rest, so the whole signal has one slope to measure.
        p.m_DecayHfRatio = 1.0f;
        p.m_RoomHf = 0;
        r.SetParams(p);
        // One and a half decay times reach about -90 dB, so cutting the tail there hardly moves
        // the -35 dB point.
        auto ir = Impulse(r, static_cast<int>(48000 * t * 1.5f));
        const double m = T60(ir, 48000);
        EXPECT_NEAR(m, t, 0.25 * t) << "decay " << t;
    }
}

TEST(Reverb, HighsDecayFasterAtRatioHalf)
{
    Reverb r(48000);
    ReverbParams p;
    p.m_DecayTime = 2.0f;
    p.m_DecayHfRatio = 0.5f;
    p.m_RoomHf = 0;
    r.SetParams(p);
    auto ir = Impulse(r, 48000 * 3);
    std::vector<float> lo, hi;
    Split(ir, lo, hi, 48000);
    const double tl = T60(lo, 48000), th = T60(hi, 48000);
    // T60 returns -1 when it finds no decay, and a th of -1 would pass the last comparison
    // unnoticed.
    EXPECT_GT(tl, 0);
    EXPECT_GT(th, 0);
    // A ratio of 0.5 is asked for, but one-pole filters let the bands overlap, so 0.8 leaves room.
    EXPECT_LT(th, 0.8 * tl);
}

TEST(Reverb, RoomAtMinimumIsSilent)
{
    Reverb r(48000);
    ReverbParams p;
    p.m_Room = -10000;
    r.SetParams(p);
    auto ir = Impulse(r, 24000);
    // Exact zero is required, so a merely very small gain would fail.
    for (float v : ir)
        ASSERT_EQ(v, 0.0f);
}

TEST(Reverb, LongestDecayAtFullLevelStaysBounded)
{
    Reverb r(48000);
    ReverbParams p;
    p.m_Room = p.m_Reverb = p.m_Reflections = p.m_RoomHf = 0;
    p.m_DecayTime = 20.0f;
    p.m_DecayHfRatio = 2.0f;
    r.SetParams(p);
    std::vector<float> buf(2 * 480);
    unsigned seed = 1;
    float peak = 0;
    // Each pass is 10 ms: one second of noise, then 60 seconds of silence in which a growing
    // feedback loop would show up in the peak.
    for (int pass = 0; pass < 100 * 61; ++pass)
    {
        for (int i = 0; i < 960; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            // Maps 16 random bits to the range from -1 to just under 1.
            buf[i] = pass < 100 ? ((seed >> 9) & 0xFFFF) / 32768.0f - 1.0f : 0.0f;
        }
        r.Process(buf.data(), 480);
        for (float v : buf)
        {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
    }
    EXPECT_LT(peak, 20.0f);
    EXPECT_GT(std::fabs(buf[959]) + std::fabs(buf[958]) + std::fabs(buf[500]), 0.0f); // still ringing
}

TEST(Reverb, DisabledPassesThroughAndEnablingStartsClean)
{
    auto m = PullMixer(2);
    Voice* rev = m->CreateSubmix(MakeReverb(true));
    ASSERT_TRUE(rev);
    std::vector<s16> pcm(2 * 4800);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<s16>((i * 37) % 2000 - 1000);
    auto bytes = Bytes16(pcm);
    SourceVoice* s = m->CreateSource(Pcm16(2, 48000), 2, {{rev, true}}, false);
    s->Submit(Whole(bytes));
    s->Start();
    auto wet = Pull(*m, 480, 2);
    EXPECT_EQ(wet[0], 0.0f); // nothing before the reflections delay
    ASSERT_TRUE(rev->SetEffectEnabled(false));
    auto dry = Pull(*m, 480, 2);
    // The offset of 960 samples is the first pass: the source kept advancing through the reverb,
    // and the bypass adds neither delay, gain nor tail.
    for (int i = 0; i < 960; ++i)
        ASSERT_EQ(dry[i], pcm[960 + i] / 32768.0f) << i;
    ASSERT_TRUE(rev->SetEffectEnabled(true)); // the lines start empty again
    auto again = Pull(*m, 480, 2);
    // This pass is 480 frames, shorter than the 2400-frame reflections delay, so it is silent
    // although the source is still playing.
    for (int i = 0; i < 960; ++i)
        ASSERT_EQ(again[i], 0.0f) << i;
    ReverbParams p;
    EXPECT_TRUE(rev->SetReverbParams(p));
    // The source voice was created without a reverb, so both reverb calls on it are refused.
    EXPECT_FALSE(s->SetReverbParams(p));
    EXPECT_FALSE(s->SetEffectEnabled(true));
}

} // namespace
