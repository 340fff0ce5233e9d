// The listening helpers of the program's tests on made-up sound: clicks on
// a beat give their period, a steady tone none; a stretch of sound is found
// again under another sound and not in a different one; a tone raises its
// octave band; full-scale samples count as clipped; the capture file reads
// back what was written.
#include "tests/support/game_listening.h"

#include "test_common/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{

using namespace JxListening;

// Clicks (10 ms of a decaying 1 kHz tone) every period seconds.
std::vector<float> Clicks(double seconds, double period, float amplitude = 0.6f)
{
    std::vector<float> x(FrameAt(seconds), 0.0f);
    for (double at = 0.0; at < seconds; at += period)
        for (size_t i = 0; i < 480 && FrameAt(at) + i < x.size(); ++i)
            x[FrameAt(at) + i] += amplitude * float((1.0 - i / 480.0) * std::cos(2.0 * kPi * 1000.0 * i / kRate));
    return x;
}

std::vector<float> Tone(double seconds, double hz, float amplitude)
{
    std::vector<float> x(FrameAt(seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * float(std::sin(2.0 * kPi * hz * double(i) / kRate));
    return x;
}

std::vector<float> Sum(std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

TEST(Listening, ClicksOnABeatRepeatAtItsPeriodAndASteadyToneDoesNot)
{
    const SPeriod beat = OnsetPeriod(Clicks(2.0, 0.46875), 0.3, 0.7);
    EXPECT_NEAR(0.46875, beat.m_Seconds, 0.005);
    EXPECT_GT(beat.m_Strength, 0.7);
    EXPECT_EQ(0.0, OnsetPeriod(Tone(2.0, 220.0, 0.3f), 0.3, 0.7).m_Strength);
}

TEST(Listening, AStretchIsFoundUnderAnotherSoundButNotInADifferentOne)
{
    const std::vector<float> music = Sum(Clicks(2.0, 0.5), Tone(2.0, 110.0, 0.2f));
    const std::vector<float> part(music.begin() + FrameAt(1.0), music.begin() + FrameAt(1.5));
    // The same music on under a loud held tone is still found in it.
    EXPECT_GT(BestCorrelation(part, Sum(music, Tone(2.0, 196.0, 0.5f)), 4, 2), 0.8);
    // Two other tones alone are not.
    EXPECT_LT(BestCorrelation(part, Sum(Tone(2.0, 196.0, 0.5f), Tone(2.0, 220.0, 0.5f)), 4, 2), 0.1);
    EXPECT_EQ(0.0, BestCorrelation(part, std::vector<float>(FrameAt(2.0), 0.0f), 4, 2));
}

TEST(Listening, AToneRaisesItsOctaveBand)
{
    const std::vector<float> music = Clicks(0.5, 0.25);
    const std::array<double, kOctaveBands> before = OctaveBandEnergy(music);
    const std::array<double, kOctaveBands> after = OctaveBandEnergy(Sum(music, Tone(0.5, 660.0, 0.3f)));
    EXPECT_GT(LargestBandRiseDb(before, after), 6.0);
    // 660 Hz is in the band [500, 1000) Hz, the fifth from 31.25 Hz.
    EXPECT_GT(after[4], 4.0 * before[4]);
    EXPECT_LT(LargestBandRiseDb(LouderBands(before, after), after), 0.01);
}

TEST(Listening, FullScaleSamplesCountAsClipped)
{
    SCapture capture;
    capture.m_Samples = {0.5f, -0.5f, 1.0f, -0.9f, -1.0f, 0.999f};
    EXPECT_EQ(3u, CountClipped(capture));
    EXPECT_NEAR(20.0 * std::log10(0.5), RmsDb({0.5f, -0.5f}), 1e-6);
    EXPECT_EQ(-200.0, RmsDb({0.0f}));
}

TEST(Listening, TheCaptureReadsBackAndItsMarkersAreFound)
{
    const std::filesystem::path folder = JxTestSupport::MakeTempFolder("jx_listening");
    ASSERT_FALSE(folder.empty());
    const std::vector<float> written = {0.25f, -0.25f, 0.5f, -0.5f, 0.75f};
    {
        std::ofstream out(folder / "a.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size() * sizeof(float)));
    }
    SCapture capture;
    ASSERT_TRUE(ReadCapture((folder / "a.raw").string(), &capture));
    EXPECT_EQ(2u, capture.Frames()); // the half frame is left out
    EXPECT_EQ(std::vector<float>({0.0f, 0.0f}), capture.Mono(0, 2));
    EXPECT_TRUE(WriteWav16((folder / "a.wav").string(), capture, 0, 2));
    EXPECT_EQ(44u + 8u, std::filesystem::file_size(folder / "a.wav"));
    EXPECT_FALSE(ReadCapture((folder / "none.raw").string(), &capture));
    std::filesystem::remove_all(folder);

    const std::string output = "test run: audio LEVE at 768\nx\ntest run: audio MENU at 9600\n"
                               "test run: audio LEVE at 48000\n";
    size_t frame = 0;
    ASSERT_TRUE(FindMarker(output, "LEVE", 1, &frame));
    EXPECT_EQ(48000u, frame);
    ASSERT_TRUE(FindMarker(output, "MENU", 0, &frame));
    EXPECT_EQ(9600u, frame);
    EXPECT_FALSE(FindMarker(output, "MENU", 1, &frame));
}

} // namespace
