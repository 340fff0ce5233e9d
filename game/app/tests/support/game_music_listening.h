// What the program's music must sound like in a capture of its output
// (game_listening.h): a stretch of a level is music on the level's beat
// grid (its onsets repeat at the beat period), spread over the octave bands
// as music is, at a loudness that carries the level and leaves the effects
// room; and a stem or a layer is heard where it should be, which is found by
// looking for a stretch of the capture in the loop's rendering (the music
// pipeline's WAV file, JX_MUSIC_RENDER_DIR).
#pragma once

#include "tests/support/game_listening.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace JxMusicListening
{

using namespace JxListening;

// The loudness of a level's music, dBFS RMS of the channels' average: the
// scores render near -18 and play at half level (streams.xml), near -24;
// the effects and the stems add to it (the levels measure -21 to -26).
constexpr double kQuietestDb = -32.0;
constexpr double kLoudestDb = -15.0;
// A score's onsets repeat at its beat less exactly than clicks do (notes
// between the beats, fills, the player's sounds over them): the
// autocorrelation of the flux at the beat is past this, where a stretch of
// sound without a beat stays near 0.
constexpr double kBeatStrength = 0.3;
// A stretch of the capture found in a loop's rendering (BestCorrelation,
// twice differenced, Presence below): a loop heard under the others scores
// past kHeard and well above one that does not play, which stays below
// kNotHeard (the menu's layers and A6's stems measure 0.45 to 0.92 heard,
// 0.02 to 0.14 not).
constexpr double kHeard = 0.35;
constexpr double kNotHeard = 0.25;
constexpr double kHeardOverOther = 2.5;

// The stretch [from, to) seconds of the capture is music on a beat of
// beatSeconds.
inline void ExpectMusicOnBeat(const SCapture& capture, double from, double to, double beatSeconds,
                              const std::string& what)
{
    SCOPED_TRACE(what);
    const std::vector<float> x = capture.MonoSeconds(from, to);
    ASSERT_GE(x.size(), size_t(2 * kRate)) << "the capture ends at " << capture.Seconds() << " s";
    const double db = RmsDb(x);
    EXPECT_GT(db, kQuietestDb);
    EXPECT_LT(db, kLoudestDb);
    const SPeriod beat = OnsetPeriod(x, 0.6 * beatSeconds, 1.4 * beatSeconds);
    EXPECT_NEAR(beatSeconds, beat.m_Seconds, 0.02 * beatSeconds);
    EXPECT_GT(beat.m_Strength, kBeatStrength);
    // Music fills the bands from the bass to the cymbals (62.5 Hz to 8 kHz),
    // none of them holding most of it.
    const std::array<double, kOctaveBands> bands = OctaveBandEnergy(x);
    double total = 0.0, loudest = 0.0;
    for (size_t b = 1; b <= 7; ++b)
    {
        total += bands[b];
        loudest = std::max(loudest, bands[b]);
    }
    size_t filled = 0;
    for (size_t b = 1; b <= 7; ++b)
        filled += bands[b] > loudest * 1e-3 ? 1 : 0;
    EXPECT_EQ(7u, filled) << "bands within 30 dB of the loudest, 62.5 Hz to 8 kHz";
    EXPECT_LT(loudest, 0.6 * total) << "the loudest band's share";
}

// A rendering of the music pipeline, its channels averaged; empty when it
// does not read (a 16-bit PCM WAVE file, mono or stereo).
inline std::vector<float> ReadRendering(const std::string& name)
{
    std::ifstream in(std::string(JX_MUSIC_RENDER_DIR) + "/" + name + ".wav", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32At = [&bytes](size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    uint16_t channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = u32At(at + 4);
        if (size > bytes.size() - at - 8)
            break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            std::memcpy(&channels, bytes.data() + at + 10, 2);
            std::memcpy(&bits, bytes.data() + at + 22, 2);
        }
        if (std::memcmp(bytes.data() + at, "data", 4) == 0 && bits == 16 && (channels == 1 || channels == 2))
        {
            std::vector<float> out(size / 2 / channels);
            for (size_t i = 0; i < out.size(); ++i)
            {
                float sum = 0.0f;
                for (uint16_t c = 0; c < channels; ++c)
                {
                    int16_t v = 0;
                    std::memcpy(&v, bytes.data() + at + 8 + 2 * (i * channels + c), 2);
                    sum += float(v) / 32768.0f;
                }
                out[i] = sum / float(channels);
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// How much of the stretch [from, to) seconds of the capture (at most 2 s of
// it) the loop rendered as `name` accounts for, wherever the loop stood:
// near 1 where it plays alone, well above 0 under other sounds, near 0 where
// it does not play.
inline double Presence(const SCapture& capture, double from, double to, const std::string& name)
{
    std::vector<float> loop = ReadRendering(name);
    EXPECT_GE(loop.size(), size_t(2 * kRate)) << name;
    if (loop.size() < size_t(2 * kRate))
        return 0.0;
    loop.reserve(loop.size() * 2);
    loop.insert(loop.end(), loop.begin(), loop.end());
    return BestCorrelation(capture.MonoSeconds(from, std::min(to, from + 2.0)), loop, 2, 2);
}

// Of two loops, the first plays in the stretch and the second does not.
inline void ExpectHeardNotOther(const SCapture& capture, double from, double to, const std::string& heard,
                                const std::string& other)
{
    SCOPED_TRACE(heard + " over " + other + " from " + std::to_string(from) + " s");
    const double yes = Presence(capture, from, to, heard), no = Presence(capture, from, to, other);
    EXPECT_GT(yes, kHeard);
    EXPECT_LT(no, kNotHeard);
    EXPECT_GT(yes, kHeardOverOther * no);
}

} // namespace JxMusicListening
