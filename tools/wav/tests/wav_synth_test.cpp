// The effect synthesiser's recipes: lengths, pitches and sweeps, the peak it
// normalises to, loops that join their start, deterministic noise, and the
// recipes it refuses; the WAV reader the music pipeline cuts with.
#include "wav/wav.h"
#include "wav/wav_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr u32 kRate = 48000;

std::vector<float> Render(const std::string& recipe)
{
    std::vector<float> out;
    std::string error;
    EXPECT_TRUE(SynthRender(recipe, kRate, &out, &error)) << recipe << ": " << error;
    return out;
}

float Peak(const std::vector<float>& x)
{
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// The frequency of a plain tone between two times, from its rising zero
// crossings.
double Frequency(const std::vector<float>& x, double fromMs, double toMs)
{
    const size_t from = size_t(fromMs * kRate / 1000), to = std::min(x.size(), size_t(toMs * kRate / 1000));
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
        {
            if (count++ == 0)
                first = i;
            last = i;
        }
    return count < 2 ? 0.0 : double(count - 1) * kRate / double(last - first);
}

TEST(WavSynth, LengthsPitchesSweepsAndThePeak)
{
    // A sound lasts its len, else its longest layer's envelope.
    EXPECT_EQ(kRate / 4, Render("len=250 | sine f=440").size());
    EXPECT_EQ(size_t(kRate * 0.306), Render("| sine f=440 a=1 d=300 r=5").size());
    EXPECT_EQ(kRate / 2, Render("| sine f=440 a=1 d=100 | noise t=400 len=100").size());

    const std::vector<float> a4 = Render("len=500 | sine f=A4");
    EXPECT_NEAR(440.0, Frequency(a4, 50, 450), 1.0);
    EXPECT_NEAR(261.63, Frequency(Render("len=500 | sine f=C4"), 50, 450), 1.0);
    // A pitch sweep goes from one pitch to the other over its time.
    const std::vector<float> sweep = Render("len=1000 | sine f=200>800 sweep=1000");
    EXPECT_NEAR(200.0, Frequency(sweep, 0, 60), 15.0);
    EXPECT_NEAR(800.0, Frequency(sweep, 940, 1000), 40.0);
    // An arpeggio steps by semitones: an octave up after its first step.
    const std::vector<float> arp = Render("len=400 | sine f=220 arp=0,12:200");
    EXPECT_NEAR(220.0, Frequency(arp, 20, 180), 2.0);
    EXPECT_NEAR(440.0, Frequency(arp, 220, 380), 3.0);

    // Normalised to -3 dBFS, or to the recipe's peak.
    EXPECT_NEAR(std::pow(10.0, -3.0 / 20), Peak(a4), 0.002);
    EXPECT_NEAR(std::pow(10.0, -12.0 / 20), Peak(Render("peak=-12 len=300 | saw f=110 | noise g=0.5")), 0.002);

    // The envelope: a decay of 100 ms is 60 dB down at its end.
    const std::vector<float> hit = Render("len=300 | sine f=1000 a=1 d=100");
    EXPECT_LT(Peak(std::vector<float>(hit.begin() + kRate / 10 + 100, hit.end())), Peak(hit) * 0.002f);
}

TEST(WavSynth, ALoopJoinsItsStartAndNoiseRepeatsItsSeed)
{
    // The end runs into the start with no larger step than the sound's own.
    for (const char* recipe : {"len=1000 loop | saw f=97 lp=800 | noise g=0.3", "len=500 loop | pink trem=3:0.5",
                               "len=750 loop xfade=50 | square f=61 duty=0.3 | sine f=1234"})
    {
        SCOPED_TRACE(recipe);
        const std::vector<float> x = Render(recipe);
        float largest = 0;
        for (size_t i = 1; i < x.size(); ++i)
            largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
        EXPECT_LE(std::fabs(x.front() - x.back()), largest);
    }
    EXPECT_EQ(Render("len=100 | noise"), Render("len=100 | noise"));
    EXPECT_NE(Render("len=100 seed=1 | noise"), Render("len=100 seed=2 | noise"));
}

TEST(WavSynth, RecipesThatDoNotMakeASoundAreRefused)
{
    const struct
    {
        const char* m_Recipe;
        const char* m_Reason;
    } cases[] = {
        {"len=100", "at least one layer"},      {"| buzz f=440", "must start with a wave"},
        {"| sine a=10", "needs a pitch"},       {"| sine f=440 colour=red", "bad setting 'colour=red'"},
        {"| sine f=H4", "bad setting 'f=H4'"},  {"speed=2 | sine f=440", "bad setting 'speed=2'"},
        {"len=100 | sine f=440 g=0", "silent"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Recipe);
        std::vector<float> out;
        std::string error;
        EXPECT_FALSE(SynthRender(c.m_Recipe, kRate, &out, &error));
        EXPECT_NE(error.find(c.m_Reason), std::string::npos) << error;
    }
    double hz = 0;
    EXPECT_TRUE(SynthParsePitch("Eb5", &hz));
    EXPECT_NEAR(622.25, hz, 0.01);
    EXPECT_TRUE(SynthParsePitch("C#-1", &hz));
    EXPECT_NEAR(8.66, hz, 0.01);
    for (const char* bad : {"", "X4", "C", "C10", "440Hz"})
        EXPECT_FALSE(SynthParsePitch(bad, &hz)) << bad;
}

// A WAVE file of one format, its samples given as bytes.
std::vector<u8> WaveFile(u16 format, u16 channels, u16 bits, const std::vector<u8>& data)
{
    std::vector<u8> b;
    auto put = [&b](u32 v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(u8(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(u32(36 + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(format, 2);
    put(channels, 2);
    put(kRate, 4);
    put(kRate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(u32(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(WavRead, PcmAndFloatSamplesReadAsFloats)
{
    SWavSpec spec;
    spec.m_Channels = 2;
    spec.m_Rate = kRate;
    std::vector<u8> pcm16;
    ASSERT_TRUE(WavWrite(spec, {16384, -32768, 0, 32767}, pcm16));
    SWavAudio audio;
    std::string error;
    ASSERT_TRUE(WavRead(pcm16, &audio, &error)) << error;
    EXPECT_EQ(kRate, audio.m_Rate);
    EXPECT_EQ(2, audio.m_Channels);
    EXPECT_EQ((std::vector<float>{0.5f, -1.0f, 0.0f, 32767.0f / 32768}), audio.m_Samples);

    const float half = -0.5f;
    std::vector<u8> bytes(4);
    std::memcpy(bytes.data(), &half, 4);
    ASSERT_TRUE(WavRead(WaveFile(3, 1, 32, bytes), &audio, &error)) << error;
    EXPECT_EQ(std::vector<float>{-0.5f}, audio.m_Samples);
    ASSERT_TRUE(WavRead(WaveFile(1, 1, 24, {0x00, 0x00, 0x40}), &audio, &error)) << error;
    EXPECT_EQ(std::vector<float>{0.5f}, audio.m_Samples);
    ASSERT_TRUE(WavRead(WaveFile(1, 1, 8, {0x00, 0xC0}), &audio, &error)) << error;
    EXPECT_EQ((std::vector<float>{-1.0f, 0.5f}), audio.m_Samples);

    // What it cannot read: another coding, a cut file, not a WAVE file.
    EXPECT_FALSE(WavRead(WaveFile(2, 1, 4, {0, 0}), &audio, &error));
    std::vector<u8> cut = pcm16;
    cut.resize(30);
    EXPECT_FALSE(WavRead(cut, &audio, &error));
    EXPECT_FALSE(WavRead(std::vector<u8>(64, 'x'), &audio, &error));
    EXPECT_EQ((std::vector<s16>{32767, -32767, 16384, 0}), WavTo16({1.5f, -2.0f, 0.5f, 0.0f}));
}

} // namespace
