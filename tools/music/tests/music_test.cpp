// The music pipeline's steps: the scores' render lines, the MIDI reader, the
// joined file's timing and the cut of a rendering into seamless loops.
#include "music/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using JxMusic::SSegment;
using JxMusic::STune;

void PutVlqTo(std::vector<u8>& out, u32 v)
{
    std::vector<u8> bytes = {u8(v & 0x7F)};
    while ((v >>= 7) != 0)
        bytes.insert(bytes.begin(), u8(0x80 | (v & 0x7F)));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A track of (delta, bytes) events, ended after endDelta.
std::vector<u8> Track(const std::vector<std::pair<u32, std::vector<u8>>>& events, u32 endDelta)
{
    std::vector<u8> body;
    for (const auto& e : events)
    {
        PutVlqTo(body, e.first);
        body.insert(body.end(), e.second.begin(), e.second.end());
    }
    PutVlqTo(body, endDelta);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    std::vector<u8> track = {
        'M', 'T', 'r', 'k', u8(body.size() >> 24), u8(body.size() >> 16), u8(body.size() >> 8), u8(body.size())};
    track.insert(track.end(), body.begin(), body.end());
    return track;
}

std::vector<u8> Midi(const std::vector<std::vector<u8>>& tracks, u16 ppq = 480)
{
    std::vector<u8> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, u8(tracks.size()), u8(ppq >> 8), u8(ppq)};
    for (const auto& t : tracks)
        file.insert(file.end(), t.begin(), t.end());
    return file;
}

// abc2midi's shape: a tempo track that ends early, and a voice of quarter
// notes (middle C and E) that lasts the given beats, 26 ticks over.
std::vector<u8> AbcLike(u32 tempoUs, u32 beats)
{
    const std::vector<u8> tempo = {0xFF, 0x51, 0x03, u8(tempoUs >> 16), u8(tempoUs >> 8), u8(tempoUs)};
    std::vector<std::pair<u32, std::vector<u8>>> voice = {{1, {0xC0, 38}}};
    for (u32 b = 0; b < beats; ++b)
    {
        const u8 key = b % 2 ? 64 : 60;
        voice.push_back({b == 0 ? 0u : 1u, {0x90, key, 100}});
        voice.push_back({479, {0x80, key, 0}});
    }
    return Midi({Track({{0, tempo}}, 100), Track(voice, 26)});
}

struct SParsed
{
    std::vector<JxMusic::SMidiEvent> m_Events;
    std::vector<double> m_Ends;
    double m_Tempo = 0;
};

SParsed Parse(const std::vector<u8>& bytes)
{
    SParsed p;
    std::string error;
    EXPECT_TRUE(JxMusic::ReadMidi(bytes, &p.m_Events, &p.m_Tempo, &p.m_Ends, &error)) << error;
    return p;
}
} // namespace

TEST(MusicScore, RenderLinesAndTheirMistakes)
{
    std::vector<STune> tunes;
    std::string error;
    ASSERT_TRUE(JxMusic::ReadScore("% a score\nX:1\nT:a\n%sw name=loop_a beats=16 mono rms=-20\nK:C\nC|\n"
                                   "X:7\n%sw name=sting beats=4 once tail=1500 peak=-3\n"
                                   "X:9\nT:not rendered\n",
                                   &tunes, &error))
        << error;
    ASSERT_EQ(tunes.size(), 2u);
    EXPECT_EQ(tunes[0].m_Number, 1u);
    EXPECT_EQ(tunes[0].m_Name, "loop_a");
    EXPECT_EQ(tunes[0].m_Beats, 16);
    EXPECT_TRUE(tunes[0].m_Mono);
    EXPECT_FALSE(tunes[0].m_Once);
    EXPECT_EQ(tunes[0].m_RmsDb, -20);
    EXPECT_EQ(tunes[1].m_Number, 7u);
    EXPECT_TRUE(tunes[1].m_Once);
    EXPECT_EQ(tunes[1].m_TailMs, 1500);
    EXPECT_EQ(tunes[1].m_PeakDb, -3);

    const char* bad[] = {
        "%sw name=a beats=4\n",                               // before any tune
        "X:1\n%sw name=a\n",                                  // no beats
        "X:1\n%sw beats=4\n",                                 // no name
        "X:1\n%sw name=a beats=4 loud\n",                     // unknown word
        "X:1\n%sw name=a beats=4\nX:2\n%sw name=a beats=4\n", // a name twice
        "X:1\n%sw name=a beats=4\n%sw name=b beats=4\n",      // two lines a tune
        "X:1\nT:nothing rendered\n",
    };
    for (const char* text : bad)
    {
        std::vector<STune> none;
        EXPECT_FALSE(JxMusic::ReadScore(text, &none, &error)) << text;
    }
}

TEST(MusicMidi, TimesThroughTheTempoAndVoiceEnds)
{
    const SParsed p = Parse(AbcLike(468750, 4)); // 128 a minute
    EXPECT_EQ(p.m_Tempo, 468750);
    ASSERT_EQ(p.m_Events.size(), 9u);
    EXPECT_NEAR(p.m_Events[1].m_Us, 1 * 468750.0 / 480, 1e-6); // the first note, one tick in
    EXPECT_NEAR(p.m_Events[3].m_Us, 481 * 468750.0 / 480, 1e-6);
    // Only the voice's end counts, not the tempo track's.
    ASSERT_EQ(p.m_Ends.size(), 1u);
    EXPECT_NEAR(p.m_Ends[0], (4 * 480 + 26) * 468750.0 / 480, 1e-6);

    // Running status, and a tempo change half-way.
    const std::vector<u8> tempo = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000
    const std::vector<u8> slower = {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}; // 1000000
    const SParsed q = Parse(Midi(
        {Track({{0, tempo}, {480, slower}}, 0), Track({{0, {0x90, 60, 90}}, {960, {60, 0}}, {0, {62, 90}}}, 480)}));
    ASSERT_EQ(q.m_Events.size(), 3u);
    EXPECT_EQ(q.m_Events[1].m_Bytes, (std::vector<u8>{0x90, 60, 0}));
    EXPECT_NEAR(q.m_Events[1].m_Us, 500000 + 1000000, 1e-6);

    std::vector<JxMusic::SMidiEvent> events;
    std::vector<double> ends;
    double t = 0;
    std::string error;
    std::vector<u8> cut = AbcLike(500000, 4);
    cut.resize(cut.size() - 10);
    EXPECT_FALSE(JxMusic::ReadMidi(cut, &events, &t, &ends, &error));
    EXPECT_FALSE(
        JxMusic::ReadMidi({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0xE7, 0x28}, &events, &t, &ends, &error))
        << "SMPTE time is refused";
    EXPECT_FALSE(JxMusic::ReadMidi(Midi({Track({{0, {60, 90}}}, 0)}), &events, &t, &ends, &error))
        << "data without a status";
}

TEST(MusicJoin, LoopsAndOneShotsOnTheFourMillisecondGrid)
{
    std::vector<STune> tunes(2);
    tunes[0].m_Name = "loop";
    tunes[0].m_Beats = 16; // 7500 ms at 128 a minute
    tunes[1].m_Name = "sting";
    tunes[1].m_Beats = 4; // 2000 ms at 120
    tunes[1].m_Once = true;
    tunes[1].m_TailMs = 700;
    std::vector<u8> joined;
    std::vector<SSegment> segments;
    std::string error;
    ASSERT_TRUE(JxMusic::JoinTunes(tunes, {AbcLike(468750, 16), AbcLike(500000, 4)}, &joined, &segments, &error))
        << error;
    ASSERT_EQ(segments.size(), 2u);
    // The loop keeps its second pass, after three seconds of its first.
    EXPECT_EQ(segments[0].m_StartMs, 3000u);
    EXPECT_EQ(segments[0].m_LengthMs, 7500u);
    EXPECT_EQ(segments[0].m_FadeMs, 0u);
    EXPECT_EQ(segments[1].m_LengthMs, 2700u);
    EXPECT_EQ(segments[1].m_FadeMs, 700u);
    EXPECT_EQ(segments[1].m_StartMs % 4, 0u);
    EXPECT_GE(segments[1].m_StartMs, 3000u + 7500u + 1000u);

    // One tick a millisecond; every note of the loop's second pass sits
    // exactly one loop after its first, the first pass only from its last
    // three seconds.
    const SParsed p = Parse(joined);
    EXPECT_EQ(p.m_Tempo, 1000000);
    std::vector<double> ons;
    for (const auto& e : p.m_Events)
        if ((e.m_Bytes[0] & 0xF0) == 0x90 && e.m_Bytes[2] > 0)
            ons.push_back(e.m_Us / 1000.0);
    ASSERT_GE(ons.size(), 16u + 6u + 4u);
    // Whatever the rounding, pass 2 repeats pass 1 one loop later.
    std::vector<double> pass1, pass2;
    for (double t : ons)
    {
        // A note still sounding where the first pass is cut in starts at its
        // very beginning.
        if (t > 0 && t < 3000)
            pass1.push_back(t);
        else if (t >= 3000 && t < 10500)
            pass2.push_back(t);
    }
    ASSERT_EQ(pass2.size(), 16u);
    ASSERT_FALSE(pass1.empty());
    for (size_t i = 0; i < pass1.size(); ++i)
        EXPECT_EQ(pass1[i] + 7500, pass2[pass2.size() - pass1.size() + i]) << i;

    // A loop off the grid, a voice of the wrong length, a note past the beats.
    tunes.resize(1);
    tunes[0].m_Beats = 15;
    segments.clear();
    EXPECT_FALSE(JxMusic::JoinTunes(tunes, {AbcLike(468750, 15)}, &joined, &segments, &error));
    tunes[0].m_Beats = 8;
    EXPECT_FALSE(JxMusic::JoinTunes(tunes, {AbcLike(500000, 6)}, &joined, &segments, &error)) << "short voice";
    tunes[0].m_Beats = 4;
    EXPECT_FALSE(JxMusic::JoinTunes(tunes, {AbcLike(500000, 8)}, &joined, &segments, &error)) << "long voice";
}

TEST(MusicCut, LoudnessPeakMonoAndFade)
{
    // Two seconds of a stereo rendering at 48 kHz: a 100 Hz sine, left at
    // 0.5, right at 0.25.
    std::vector<float> rendering;
    for (int i = 0; i < 96000; ++i)
    {
        const float s = float(std::sin(2 * 3.14159265358979 * 100 * i / 48000.0));
        rendering.push_back(0.5f * s);
        rendering.push_back(0.25f * s);
    }
    SSegment s;
    s.m_Name = "a";
    s.m_StartMs = 500;
    s.m_LengthMs = 1000;
    s.m_RmsDb = -20;
    s.m_PeakDb = -1;
    std::vector<s16> out;
    u16 channels = 0;
    std::string error;
    ASSERT_TRUE(JxMusic::CutSegment(rendering, 2, s, &out, &channels, &error)) << error;
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(out.size(), 96000u);
    double sum = 0;
    for (s16 v : out)
        sum += double(v) * v;
    EXPECT_NEAR(20 * std::log10(std::sqrt(sum / out.size()) / 32767), -20, 0.05);

    // Mono, louder than its peak allows: the peak wins.
    s.m_Mono = true;
    s.m_RmsDb = -1;
    s.m_PeakDb = -6;
    s.m_FadeMs = 100;
    ASSERT_TRUE(JxMusic::CutSegment(rendering, 2, s, &out, &channels, &error)) << error;
    EXPECT_EQ(channels, 1);
    ASSERT_EQ(out.size(), 48000u);
    int peak = 0;
    for (s16 v : out)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_NEAR(20 * std::log10(peak / 32767.0), -6, 0.05);
    EXPECT_EQ(out.back(), 0) << "the fade ends in silence";

    s.m_StartMs = 1500;
    EXPECT_FALSE(JxMusic::CutSegment(rendering, 2, s, &out, &channels, &error)) << "past the rendering";
    s.m_StartMs = 0;
    EXPECT_FALSE(JxMusic::CutSegment(std::vector<float>(96000 * 2, 0.0f), 2, s, &out, &channels, &error)) << "silence";

    std::vector<SSegment> plan;
    ASSERT_TRUE(JxMusic::ReadPlan(JxMusic::WritePlan({s, s}), &plan, &error)) << error;
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].m_Name, "a");
    EXPECT_EQ(plan[1].m_FadeMs, 100u);
    EXPECT_TRUE(plan[1].m_Mono);
    EXPECT_EQ(plan[1].m_PeakDb, -6);
    EXPECT_FALSE(JxMusic::ReadPlan("a 1 2\n", &plan, &error));
}
